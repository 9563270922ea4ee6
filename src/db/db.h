// The database layer: the client library bound at run time, hosts, the ping thread, statement
// builders and column definitions; the database list, USE, tables and their recognition.
// Error results are the numbers of the messages printed.
#pragma once

#include <cstddef>

#include "db/db_data.h"

struct GVdata;
struct GVmenu;

// The program's entry points (start-up stages, frame, shutdown).
void gvDbDefaults(GVdata* data);       // the registry at start: host 1 and the scratch active item
void gvDbInit(GVdata* data);           // gvdbInit
void gvDbPendingUpdate(GVdata* data);  // per frame: apply a pending database update
// gvdbShutdown; false when the database thread did not stop (the record must then stay).
bool gvDbShutdown(GVdata* data);

// ---- Hosts, binding, connecting, pinging, shutdown ----------------------------------------
void gvdbInit(GVdata* data);
// The main-thread handler of database results (the start-up connects, a read job's steps).
struct GVdbResultEvent;
void gvdbResult(GVdata* data, GVdbResultEvent& ev);
void gvMysqlLoad(GVdata* data);
GVdbFuncSet* gvdbNewFuncSet(GVdbs* dbs);
int gvMysqlHook(GVdbFuncSet* set, void* library);
void gvdbAttachFuncSets(GVdbs* dbs);
GVdbHost* gvdbAddHost(GVdbs* dbs);                 // next slot, or null (5548, 5549)
int gvdbConnect(GVdbHost* host);
void gvdbConnectHosts(GVdbs* dbs, GVdata* data);
void gvdbPingThread(void* dbs);
void gvdbPingHost(GVdbHost* host);                 // one ping round for one host (the thread's step)
bool gvdbShutdown(GVdata* data);
int gvdbCheckHost(GVdbHost* host);
int gvdbCheckItem(GVdbItem* item);
GVdbHost* gvdbGetConnectedHost(GVdbs* dbs);
int gvMysqlInitConnOptions(GVdbFuncSet* set, GVmysql* conn);
// The member a connection reached: 0 accepts writes, 1 read_only, 2 super_read_only, -1 unknown
// (the query failed). Any thread holding the connection.
int gvdbReadOnlyOf(GVdbFuncSet* f, GVmysql* conn);
// On the main thread before a write (what: "save", "update", "drop"): true, after posting the
// numbered refusal naming the member, when host's connection reached a read-only member.
bool gvdbRefuseReadOnly(GVdata* data, GVdbHost* host, const char* what);
// Splits one member of a host address list ("a", "a:3307", "[::1]:3307") into address and port.
bool gvdbSplitAddress(const char* member, int defaultPort, char* addr, size_t addrSize, int* port);

// Holds a host's lock for a sequence of client calls. The main thread gives up after
// kGVdbLockWaitMs ("err 5533"); `ok` says whether the lock is held.
struct GVdbHold {
  explicit GVdbHold(GVdbHost* host);
  ~GVdbHold();
  GVdbHold(const GVdbHold&) = delete;
  GVdbHold& operator=(const GVdbHold&) = delete;
  GVdbHost* host;
  bool ok;
};

inline unsigned gvdbErrnoOf(GVdbFuncSet* f, GVmysql* conn) {
  return f && f->mysql_errno && conn ? f->mysql_errno(conn) : 0u;
}
inline const char* gvdbErrorOf(GVdbFuncSet* f, GVmysql* conn) {
  const char* e = f && f->mysql_error && conn ? f->mysql_error(conn) : nullptr;
  return e ? e : "";
}

// ---- Statements (each a new text the caller frees, or null) ---------------------------------
// An identifier in backticks with any backtick inside doubled, appended to out; false when it
// does not fit.
bool gvdbQuoteIdent(const char* name, char* out, size_t outSize);
// A text literal in single quotes, escaped by the connection's character set when a connection
// is given, else by the plain rules (backslash before \0 \n \r \\ ' " and ^Z).
bool gvdbQuoteText(GVdbHost* host, const char* text, char* out, size_t outSize);
// A database name typed or made by the user: 1..64 characters, no control characters, no path
// separators, no "..", not only dots or blanks. Names the server lists are used as they are.
bool gvdbNameIsSafe(const char* name);
char* gvMysqlStatementInsert(const char* table, const char* values);
char* gvMysqlStatementInsertRows(const char* table, const char* const* rows, int rowCount);
char* gvMysqlStatementCreateDatabase(const char* name);
char* gvMysqlStatementCreateTable(const char* table, const char* columns);
char* gvMysqlStatementUse(const char* name);
char* gvMysqlStatementShow(const char* what);
char* gvMysqlStatementShowFields(const char* table);
char* gvMysqlStatementDrop(GVdbs* dbs, const char* kind, const char* name);
char* gvMysqlStatementSelect(const char* table);
char* gvMysqlStatementTruncate(const char* table);
char* gvMysqlStatementUpdate(const char* table);
char* gvdbGetFieldsDesc(int tableCode, GVdata* data);
// A column list written the way tables are recognised: lower case, "int" as "int(10)". A new
// text the caller frees.
char* gvdbNormalisedColumns(const char* text);
// Buffers of the layer that are still live (DROP statements, scratch records).
void gvdbTrack(GVdbs* dbs, void* buffer);
void gvdbRelease(GVdbs* dbs, void* buffer);        // frees it and takes it off the list

// ---- Database list and tables ----------------------------------------------------------------
void gvdbRefreshDatabaseList(GVdbs* dbs);
int gvdbClearDatabaseList(GVdbs* dbs);
int gvdbShowDatabases(GVdbHost* host);
int gvdbAddHostDatabases(GVdbHost* host, GVdbs* dbs);
GVdbItem* gvdbAddItem(GVdbs* dbs, const char* name, GVdbHost* host);
GVdbItem* gvdbFindOrAddItem(GVdbs* dbs, const char* name, GVdbHost* host);
void gvdbFreeItem(GVdbItem* item);
void gvdbFreeTables(GVdbItem* item);
// The database menu: item[i] (1..count) is "|%4.0d.| %-33s| %-23s|%10d |" for dbList[i]; the
// texts belong to the caller (free()). Returns count, or -1 (5555, 5558).
int gvdbMenuItems(GVdata* data, char** item, int itemMax, char** nameTitle, char** infoTitle);
// The database menu in the console's menu record (its texts stay the layer's, until the next
// build or shutdown); item i is database dbList[i]. Null on failure.
GVmenu* gvdbGetMenu(GVmenu* menu, GVdata* data);
void gvdbFreeMenu(GVdbs* dbs);
GVdbItem* gvdbGetByNameAndHost(const char* name, GVdbHost* host, GVdbs* dbs);
GVdbItem* gvdbGetByName(const char* name, GVdata* data);
int gvdbUse(GVdbItem* item, GVdata* data);
int gvdbShowTables(GVdbHost* host);
int gvdbGetTbls(GVdbHost* host, GVdbItem* item);
int gvdbSetTables(GVdbHost* host, GVdbItem* item);
int gvdbShowFields(GVdbHost* host, GVdbTable* table);
int gvdbSetFields(GVdbTable* table, GVdbHost* host);
GVdbTable* gvdbFindNodeTbl(GVdata* data, GVdbItem* item);
GVdbTable* gvdbFindTagTbl(GVdata* data, GVdbItem* item);
int gvdbSelectTable(GVdbTable* table, GVdata* data);
int gvdbQuery(GVdbItem* item, const char* statement);
