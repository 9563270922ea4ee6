// [SECTION] Statements on a host
// [SECTION] The database list
// [SECTION] Items and lookups
// [SECTION] The menu
// [SECTION] USE
// [SECTION] Tables and their fields
// [SECTION] Recognising the node and tag tables
//
// Main thread only. Every sequence of client calls on a connection holds the host's lock, which
// the pinger shares; names from the server enter statements quoted.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/console_data.h"
#include "core/data.h"
#include "core/helpers.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "db/db.h"
#include "io/mapdesc.h"

// ------------------------------------------------------------------------------------------------
// [SECTION] Statements on a host
// ------------------------------------------------------------------------------------------------

// One statement on a host whose lock the caller holds. 0, or 5576 after printing the error.
static int gvdbRun(GVdbHost* host, const char* statement) {
  GVdbFuncSet* f = host->funcSet;
  // conn is atomic and shared with the pinger, so it is read once: the null test, the query and
  // the error text then all concern the same handle.
  GVmysql* conn = host->conn;
  // A missing connection or an unbound library gives 5576 with nothing printed; the message below
  // is for a statement that was sent and failed.
  if (!conn || !f || !f->mysql_query) return 5576;
  if (f->mysql_query(conn, statement) != 0) {
    gvTermPrintf("%s err: %u - %s\n", host->type, gvdbErrnoOf(f, conn), gvdbErrorOf(f, conn));
    return 5576;
  }
  return 0;
}

// The lock is re-entrant, so gvdbUse and gvdbSelectTable can call this while holding it. A
// statement that yields rows leaves them pending on the connection, so a caller that wants them
// must hold the host itself from before this call until the result is stored.
int gvdbQuery(GVdbItem* item, const char* statement) {
  if (!item || !item->host || !statement) return 5576;
  GVdbHold hold(item->host);
  if (!hold.ok) return 5533;
  // Checked under the lock, because the pinger may change the connection's state until the lock is
  // held.
  if (gvdbCheckHost(item->host) != 0) return 5576;
  return gvdbRun(item->host, statement);
}

// A stored result's row count, bounded for our counters.
static int gvdbRowCount(GVdbFuncSet* f, GVmysqlRes* res) {
  unsigned long long n = f->mysql_num_rows ? f->mysql_num_rows(res) : 0;
  // The count is clamped, not wrapped: 3000000000 rows read as 2147483647, where a plain cast to
  // int would give a negative number.
  return n > 0x7fffffffULL ? 0x7fffffff : (int)n;
}

// Takes the pending result over into client memory, after which the connection is free for other
// statements while the rows are read. Null means the store failed or the statement produced no
// result set, which is also how an earlier failed query shows up here.
static GVmysqlRes* gvdbStore(GVdbHost* host) {
  GVdbFuncSet* f = host->funcSet;
  GVmysqlRes* res = f->mysql_store_result ? f->mysql_store_result(host->conn) : nullptr;
  if (!res) {
    gvTermWrite("err 5565 - gvdbSetFields failed to store result \n");
    gvTermPrintf("%s err: %u - %s\n", host->type, gvdbErrnoOf(f, host->conn), gvdbErrorOf(f, host->conn));
  }
  return res;
}

// Tested before a result is stored, so that the fetch loops can call these five without checking
// each one, and a stored result can surely be freed.
static bool gvdbResultUsable(GVdbFuncSet* f) {
  return f->mysql_num_fields && f->mysql_num_rows && f->mysql_fetch_row && f->mysql_fetch_lengths &&
         f->mysql_free_result;
}

// The result of the statement just run, with `fields` columns and at least one row; the caller
// frees it. Returns 0, or the code of the line it printed.
static int gvdbStoreRows(GVdbHost* host, unsigned fields, GVmysqlRes** resOut, int* rowsOut) {
  GVdbFuncSet* f = host->funcSet;
  if (!gvdbResultUsable(f)) return 5565;
  GVmysqlRes* res = gvdbStore(host);
  if (!res) return 5565;
  // The column count tells whether the pending result belongs to the expected statement: 1 for the
  // database and table lists, 6 for a table's fields.
  if (f->mysql_num_fields(res) != fields) {
    gvTermPrintf("err 5566 - numFields != %d \n", (int)fields);
    f->mysql_free_result(res);
    return 5566;
  }
  int rows = gvdbRowCount(f, res);
  // An empty result counts as an error, so a database without tables ends in 5567. The outputs are
  // set only on success; on the failure paths the result is freed here and the caller has nothing
  // to release.
  if (rows < 1) {
    gvTermWrite("err 5567 - gvdbGetList numRows < 1 \n");
    f->mysql_free_result(res);
    return 5567;
  }
  *resOut = res;
  *rowsOut = rows;
  return 0;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] The database list
// ------------------------------------------------------------------------------------------------

int gvdbShowDatabases(GVdbHost* host) {
  // On success the list is left pending on the connection. gvdbAddHostDatabases, which calls this
  // inside its own hold, collects it before the lock is let go.
  if (gvdbCheckHost(host) != 0) return 5504;
  GVdbHold hold(host);
  if (!hold.ok) return 5533;
  char* s = gvMysqlStatementShow("DATABASES");
  if (!s) return 5575;
  gvTermPrintf("host: %.24s  query: %s\n", host->ip, s);
  int rc = gvdbRun(host, s);
  free(s);
  return rc;
}

int gvdbAddHostDatabases(GVdbHost* host, GVdbs* dbs) {
  if (!dbs) {
    gvTermWrite("err 5501 - null core dbs structure \n");
    return 5501;
  }
  // Tested once before locking, so that a host already known to be unusable fails at once instead
  // of costing a wait for the lock.
  int rc = gvdbCheckHost(host);
  if (rc != 0) return rc;
  // Held from the statement to the last row. If it were released between the two, a ping could run
  // on the connection while the result is still pending.
  GVdbHold hold(host);
  if (!hold.ok) return 5533;
  if (gvdbCheckHost(host) != 0) return 5504;  // the pinger may have dropped it meanwhile
  rc = gvdbShowDatabases(host);
  if (rc != 0) return rc;
  GVdbFuncSet* f = host->funcSet;
  GVmysqlRes* res = nullptr;
  int rows = 0;
  if (int code = gvdbStoreRows(host, 1, &res, &rows); code != 0) return code;
  // Counts the rows the server reported, including names that are skipped below, so it can be
  // larger than the number of items added.
  host->dbCount = rows;
  gvTermPrintf("host: %.32s  databases: %d\n", host->ip, rows);
  int listed = 0;
  for (int r = 0; r < rows; r++) {
    GVmysqlRow row = f->mysql_fetch_row(res);
    if (!row) break;
    // The lengths describe the row fetched last, so they are read again for each row.
    unsigned long* lengths = f->mysql_fetch_lengths(res);
    if (!lengths) {
      gvTermWrite("err 5469 - DB function fetch_lengths failed \n");
      f->mysql_free_result(res);
      return 5469;
    }
    if (!row[0]) continue;
    // One byte is kept for the terminator: a name of 256 bytes fits, one of 257 is skipped. A name
    // with a zero byte inside is skipped too, since as a C string it would end early and stand for
    // a different database.
    if (lengths[0] >= (unsigned long)kGVdbNameMax || memchr(row[0], '\0', lengths[0])) {
      gvTermPrintf("warn 5570 - database name too long, not listed: %.40s...\n", row[0]);
      continue;
    }
    char name[kGVdbNameMax];
    memcpy(name, row[0], lengths[0]);
    name[lengths[0]] = '\0';
    // The first three names get a line each and the rest a dot: five databases print three lines
    // and two dots.
    if (listed < 3) gvTermPrintf("add DB: %s\n", name);
    else gvTermWrite(".");
    listed++;
    GVdbItem* item = gvdbFindOrAddItem(dbs, name, host);
    // A refresh has cleared the active pointer along with the old items; the remembered name finds
    // the new item. With an empty activeName the pointer is left alone.
    if (item && dbs->activeName[0] && !strcmp(name, dbs->activeName)) dbs->active = item;
  }
  if (listed > 3) gvTermWrite("\n");  // the line of dots ends
  f->mysql_free_result(res);
  return 0;
}

int gvdbClearDatabaseList(GVdbs* dbs) {
  if (!dbs) {
    gvTermWrite("err 5409 - gvdbClearDatabaseList given null pGVdbs \n");
    return 1;
  }
  // Walks all the slots, slot 0 included, whatever dbCount says. The start-up scratch item is not
  // in this list, so it is not freed here and an active pointer to it stays valid.
  for (int i = 0; i < kGVdbMax; i++) {
    if (!dbs->dbList[i]) continue;
    // The active item goes with the list: a refresh finds it again by name, or there is none.
    if (dbs->active == dbs->dbList[i]) dbs->active = nullptr;
    gvdbFreeItem(dbs->dbList[i]);
    dbs->dbList[i] = nullptr;
  }
  // Counting restarts at 1 because slot 0 is reserved; the next item added goes into slot 1.
  dbs->dbCount = 1;
  return 0;
}

void gvdbRefreshDatabaseList(GVdbs* dbs) {
  GV_MAIN_THREAD_ONLY("gvdbRefreshDatabaseList");
  if (!dbs) {
    gvTermWrite("err 5580 - gvdbRefreshDatabaseList given null pGVdbs ptr \n");
    return;
  }
  // This frees the listed items together with their tables, so GVdbItem and GVdbTable pointers
  // taken from the list before a refresh are dead afterwards. Look them up again by name.
  gvdbClearDatabaseList(dbs);
  for (int i = 1; i < dbs->hostCount; i++) {
    GVdbHost* host = dbs->hosts[i];
    if (!host) {
      gvTermWrite("err 5505 - null host in hosts list \n");
      continue;
    }
    if (!host->conn) {
      gvTermPrintf("ignoring host: %s - not connnected\n", host->ip);
      continue;
    }
    // A host that fails is reported and the loop goes on, so one bad server does not hide the
    // databases of the others.
    int rc = gvdbAddHostDatabases(host, dbs);
    if (rc != 0) gvTermPrintf("err 5506 - failed to add host databases code: %d\n", rc);
  }
  for (int i = 1; i < dbs->dbCount; i++) gvdbCheckItem(dbs->dbList[i]);
  gvTermWrite("Database List Updated!\n");
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Items and lookups
// ------------------------------------------------------------------------------------------------

void gvdbFreeTables(GVdbItem* item) {
  if (!item) return;
  // Goes through all the slots instead of stopping at tableCount: when an allocation fails in
  // gvdbSetTables, this runs on tables that are not yet counted.
  for (int t = 0; t < kGVdbTableMax; t++) {
    GVdbTable* table = item->tables[t];
    if (!table) continue;
    // A field whose text could not be copied sits in its slot without being included in
    // fieldCount, so the whole array is searched. The texts come from malloc and the records from
    // new, hence free and delete side by side.
    for (int k = 0; k < kGVdbFieldMax; k++) {
      if (!table->fields[k]) continue;
      free(table->fields[k]->name);
      free(table->fields[k]->type);
      delete table->fields[k];
    }
    free(table->name);
    free(table->columns);
    delete table;
    item->tables[t] = nullptr;
  }
  item->tableCount = 0;
}

// Releases the item's own memory only. The caller must clear the dbList slot and any active
// pointer to it, as gvdbClearDatabaseList does; the host is borrowed and stays.
void gvdbFreeItem(GVdbItem* item) {
  if (!item) return;
  gvdbFreeTables(item);
  free(item->idMap);
  delete item;
}

GVdbItem* gvdbAddItem(GVdbs* dbs, const char* name, GVdbHost* host) {
  if (!dbs || !name) return nullptr;
  // The last usable slot is kGVdbMax - 1: at dbCount 4095 one more item fits, and at 4096 the next
  // is refused.
  if (dbs->dbCount > kGVdbMax - 1) {
    gvTermWrite("err 5582 - kGVdbMax hit \n");
    return nullptr;
  }
  GVdbItem* item = new (std::nothrow) GVdbItem();
  if (!item) {
    gvTermWrite("err 5512 - malloc failed db->dbList[i] \n");
    return nullptr;
  }
  // The id is the slot the item is about to take, so it is set before dbCount moves on.
  item->id = dbs->dbCount;
  snprintf(item->name, sizeof item->name, "%s", name);
  item->host = host;
  dbs->dbList[dbs->dbCount++] = item;
  return item;
}

GVdbItem* gvdbFindOrAddItem(GVdbs* dbs, const char* name, GVdbHost* host) {
  if (!dbs || !name || !host) return nullptr;
  for (int i = 1; i < dbs->dbCount; i++) {
    GVdbItem* item = dbs->dbList[i];
    // Hosts are compared by address text, not by pointer, so two host records with the same text
    // share one item, which then uses the host passed last.
    if (item && item->host && !strcmp(item->host->ip, host->ip) && !strcmp(item->name, name)) {
      item->host = host;
      return item;
    }
  }
  return gvdbAddItem(dbs, name, host);
}

GVdbItem* gvdbGetByNameAndHost(const char* name, GVdbHost* host, GVdbs* dbs) {
  if (!name || !host || !dbs) {
    gvTermWrite("err 5406 - gvdbGetByNameAndHost has null element \n");
    return nullptr;
  }
  for (int i = 1; i < dbs->dbCount; i++) {
    GVdbItem* item = dbs->dbList[i];
    // The check comes before item->host is read below; an item that fails it is passed over as if
    // it were not listed.
    if (!item || gvdbCheckItem(item) != 0) continue;
    if (!strcmp(item->host->ip, host->ip) && !strcmp(item->name, name)) return item;
  }
  return nullptr;
}

GVdbItem* gvdbGetByName(const char* name, GVdata* data) {
  data = gvData(data);
  if (!data || !name) return nullptr;
  GVdbs* dbs = &data->io.db;
  GVdbItem* active = dbs->active;
  // Two passes decide between equal names. With "shop" on hosts 1 and 2 and the active database on
  // host 2, the first pass returns host 2's item. Without an active host, or with no match there,
  // the first "shop" in list order is returned.
  if (active && active->host) {
    for (int i = 1; i < dbs->dbCount; i++) {
      GVdbItem* item = dbs->dbList[i];
      if (item && item->host && !strcmp(item->host->ip, active->host->ip) && !strcmp(item->name, name))
        return item;
    }
  }
  for (int i = 1; i < dbs->dbCount; i++) {
    GVdbItem* item = dbs->dbList[i];
    if (item && !strcmp(item->name, name)) return item;
  }
  return nullptr;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] The menu
// ------------------------------------------------------------------------------------------------

int gvdbMenuItems(GVdata* data, char** item, int itemMax, char** nameTitle, char** infoTitle) {
  data = gvData(data);
  if (!data || !item || !nameTitle || !infoTitle) {
    gvPostMsg(data, "err 5555 - gvdbGetMenu 'dbs' is null", kGVmsgLevelError);
    return -1;
  }
  GVdbs* dbs = &data->io.db;
  // Runs the list statement on the connected hosts and replaces the items, so building a menu also
  // invalidates item pointers held by the caller.
  gvdbRefreshDatabaseList(dbs);
  *nameTitle = gvNewStrcpy("Database", data);
  *infoTitle = gvNewStrcpy("Location               |   Nodes", data);
  if (!*nameTitle || !*infoTitle) {
    free(*nameTitle);
    free(*infoTitle);
    *nameTitle = *infoTitle = nullptr;
    gvTermWrite("err 5558 - gvdbGetMenu failed to allocate gvNewStrcpy \n");
    return -1;
  }
  int count = 0;
  // The menu index is the dbList index, which lets a chosen entry be used directly as a slot
  // number. That is why the loop stops at a gap or a failed copy instead of skipping it: entries 1
  // to count are all filled.
  for (int i = 1; i < dbs->dbCount && i < itemMax; i++) {
    GVdbItem* db = dbs->dbList[i];
    if (!db || !db->host) {
      gvPostMsg(data, "err 5559 - NULL element in dbList", kGVmsgLevelError);
      break;
    }
    char line[kGVdbNameMax + kGVmaxPath + 64];
    // The widths are minimums, so a longer name or address widens the line and is not cut to its
    // column. Item 7 starts with "|   7.|".
    snprintf(line, sizeof line, "|%4.0d.| %-33s| %-23s|%10d |", i, db->name, db->host->ip, db->nodeCount);
    // The slot's previous text is freed, so the array passed in must hold null or heap pointers,
    // not uninitialised values.
    free(item[i]);
    item[i] = gvNewStrcpy(line, data);
    if (!item[i]) break;
    count = i;
  }
  gvPostMsg(data, "Updated DB Menu List!", kGVmsgLevelStatus);
  return count;
}

void gvdbFreeMenu(GVdbs* dbs) {
  if (!dbs) return;
  // Pointers are nulled as they are freed, so calling this twice does no harm. A menu record still
  // showing these texts has to be reset first, as gvdbGetMenu does.
  for (int i = 0; i < kGVdbMax; i++) {
    free(dbs->menuItems[i]);
    dbs->menuItems[i] = nullptr;
  }
  free(dbs->menuNameTitle);
  free(dbs->menuInfoTitle);
  dbs->menuNameTitle = dbs->menuInfoTitle = nullptr;
  dbs->menuCount = 0;
}

GVmenu* gvdbGetMenu(GVmenu* menu, GVdata* data) {
  data = gvData(data);
  if (!data || !menu) {
    gvPostMsg(data, "err 5555 - gvdbGetMenu 'dbs' is null", kGVmsgLevelError);
    return nullptr;
  }
  GVdbs* dbs = &data->io.db;
  // The console may still show the old texts: the new menu is built before they go.
  static_assert(kGVmenuItemMax >= kGVdbMax, "the menu holds every database");
  // Must start out null, because gvdbMenuItems frees whatever a slot holds before filling it.
  char* items[kGVdbMax] = {};
  char *nameTitle = nullptr, *infoTitle = nullptr;
  int count = gvdbMenuItems(data, items, kGVdbMax, &nameTitle, &infoTitle);
  // Nothing has been replaced at this point, so after a failure the console still shows the
  // previous menu with its texts intact.
  if (count < 0) return nullptr;
  *menu = GVmenu();
  // Comes after the menu record was emptied, so that the record does not point at the texts being
  // freed.
  gvdbFreeMenu(dbs);
  for (int i = 1; i <= count; i++) {
    // Both arrays point at the same text. The registry owns it and gvdbFreeMenu frees it; the menu
    // record must not.
    dbs->menuItems[i] = items[i];
    menu->item[i] = items[i];
  }
  dbs->menuNameTitle = nameTitle;
  dbs->menuInfoTitle = infoTitle;
  dbs->menuCount = count;
  menu->nameTitle = nameTitle;
  menu->infoTitle = infoTitle;
  menu->count = count;
  return menu;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] USE
// ------------------------------------------------------------------------------------------------

int gvdbUse(GVdbItem* item, GVdata* data) {
  GV_MAIN_THREAD_ONLY("gvdbUse");
  data = gvData(data);
  if (gvdbCheckItem(item) != 0) return gvdbCheckItem(item);
  char* s = gvMysqlStatementUse(item->name);
  if (!s) return 1;
  gvTermPrintf("query: %s\n", s);
  // Spans the USE and the update of dbInUse, so that the recorded name and the connection's real
  // selection change together. gvdbQuery takes the same lock again inside it.
  GVdbHold hold(item->host);
  if (!hold.ok) {
    free(s);
    return 5533;
  }
  int rc = gvdbQuery(item, s);
  free(s);
  if (rc != 0) return rc;
  // Recorded only after the server accepted the USE; gvdbSelectTable compares against it to decide
  // whether another USE is needed.
  snprintf(item->host->dbInUse, sizeof item->host->dbInUse, "%s", item->name);
  // With no program record to be had, the connection's database still changes while the active
  // database stays as it was.
  if (data) {
    GVdbs* dbs = &data->io.db;
    snprintf(dbs->activeName, sizeof dbs->activeName, "%s", item->name);
    dbs->active = gvdbGetByName(dbs->activeName, data);
  }
  gvTermPrintf("Active Database is now %s\n", item->name);
  return 0;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Tables and their fields
// ------------------------------------------------------------------------------------------------

static char* gvdbCopyValue(const char* value, unsigned long length) {
  // The extra byte makes a zero-length value an empty string, so a null return means just one
  // thing: out of memory.
  char* out = static_cast<char*>(malloc((size_t)length + 1));
  if (!out) return nullptr;
  if (length) memcpy(out, value, length);
  out[length] = '\0';
  return out;
}

int gvdbShowTables(GVdbHost* host) {
  int rc = gvdbCheckHost(host);
  if (rc != 0) return rc;
  GVdbHold hold(host);
  if (!hold.ok) return 5533;
  char* s = gvMysqlStatementShow("TABLES");
  if (!s) return 5575;
  gvTermPrintf("host: %.24s  query: %s\n", host->ip, s);
  gvdbRun(host, s);  // a failure shows as the missing result below
  free(s);
  return 0;
}

// Leaves a six-column result pending, which gvdbSetFields must collect before another statement
// runs on this connection.
int gvdbShowFields(GVdbHost* host, GVdbTable* table) {
  int rc = gvdbCheckHost(host);
  if (rc != 0) return rc;
  if (!table || !table->name) return 5576;
  GVdbHold hold(host);
  if (!hold.ok) return 5533;
  char* s = gvMysqlStatementShowFields(table->name);
  if (!s) return 5575;
  gvTermPrintf("host: %.24s  query: %s\n", host->ip, s);
  rc = gvdbRun(host, s);
  free(s);
  if (rc != 0) {
    gvTermWrite("Show Fields query failed\n");
    return 5576;
  }
  return 0;
}

int gvdbSetFields(GVdbTable* table, GVdbHost* host) {
  if (!table || gvdbCheckHost(host) != 0) return 5504;
  GVdbHold hold(host);
  if (!hold.ok) return 5533;
  GVdbFuncSet* f = host->funcSet;
  GVmysqlRes* res = nullptr;
  int rows = 0;
  // SHOW FIELDS returns Field, Type, Null, Key, Default and Extra; the first two are kept.
  if (int code = gvdbStoreRows(host, 6, &res, &rows); code != 0) return code;
  // Columns past the array's 101 slots are dropped without a message, so fieldCount can be lower
  // than the table's real column count.
  if (rows > kGVdbFieldMax) rows = kGVdbFieldMax;
  int rc = 0;
  // Grows by one after both texts of a field are copied, so after an error it covers only complete
  // fields.
  table->fieldCount = 0;
  for (int k = 0; k < rows && rc == 0; k++) {
    GVmysqlRow row = f->mysql_fetch_row(res);
    if (!row) break;
    unsigned long* lengths = f->mysql_fetch_lengths(res);
    if (!lengths) {
      gvTermWrite("err 5470 - DB function fetch_lengths failed \n");
      rc = 5470;
      break;
    }
    // A second call on the same table reuses its field records, which is why the old texts are
    // freed before new ones are stored.
    GVdbField* field = table->fields[k] ? table->fields[k] : new (std::nothrow) GVdbField();
    if (!field) {
      gvTermPrintf("failed to allocate tbl->fields[%d]\n", k);
      rc = 8730;
      break;
    }
    // Stored before the texts are copied, so that gvdbFreeTables can find and free the record if a
    // copy fails.
    table->fields[k] = field;
    free(field->name);
    free(field->type);
    // SQL NULL reads as empty.
    field->name = gvdbCopyValue(row[0] ? row[0] : "", row[0] ? lengths[0] : 0);
    field->type = gvdbCopyValue(row[1] ? row[1] : "", row[1] ? lengths[1] : 0);
    if (!field->name || !field->type) {
      gvTermWrite("MALLOC FAILED\n");
      rc = 1283;
      break;
    }
    table->fieldCount = k + 1;
  }
  if (rc == 0) gvTermPrintf("host: %.32s  fields: %d\n", host->ip, table->fieldCount);
  f->mysql_free_result(res);
  return rc;
}

int gvdbSetTables(GVdbHost* host, GVdbItem* item) {
  if (!item || gvdbCheckHost(host) != 0) return 5504;
  GVdbHold hold(host);
  if (!hold.ok) return 5533;
  GVdbFuncSet* f = host->funcSet;
  GVmysqlRes* res = nullptr;
  int rows = 0;
  // Comes before the old tables are freed: if the list cannot be read, the item keeps the tables
  // it had.
  if (int code = gvdbStoreRows(host, 1, &res, &rows); code != 0) return code;
  // Tables past the first 128 are not recorded, so they cannot be recognised later either.
  if (rows > kGVdbTableMax) rows = kGVdbTableMax;
  gvdbFreeTables(item);  // tables found before are replaced, not leaked
  for (int t = 0; t < rows; t++) {
    item->tables[t] = new (std::nothrow) GVdbTable();
    if (!item->tables[t]) {
      gvTermWrite("Malloc Failed\n");
      gvdbFreeTables(item);
      f->mysql_free_result(res);
      return 2893;
    }
    item->tables[t]->id = t;
    item->tables[t]->db = item;
  }
  // Set once all the records exist, so tableCount does not cover an empty slot even if the loop
  // below gives up early.
  item->tableCount = rows;
  gvTermPrintf("host: %.32s  tables: %d\n", host->ip, rows);
  for (int t = 0; t < rows; t++) {
    GVmysqlRow row = f->mysql_fetch_row(res);
    unsigned long* lengths = row ? f->mysql_fetch_lengths(res) : nullptr;
    GVdbTable* table = item->tables[t];
    table->name = (row && lengths && row[0]) ? gvdbCopyValue(row[0], lengths[0]) : nullptr;
    // Runs a new statement for each table while the table list is still being read. This works
    // because that list was stored whole in client memory and no longer occupies the connection.
    if (!table->name || gvdbShowFields(host, table) != 0 || gvdbSetFields(table, host) != 0) {
      gvTermWrite("Error Occurred, freeing result\n");
      f->mysql_free_result(res);
      // The tables stay on the item: those before the failure are complete, and those after it
      // have no name and no fields.
      return 9036;
    }
  }
  f->mysql_free_result(res);
  return 0;
}

int gvdbGetTbls(GVdbHost* host, GVdbItem* item) {
  if (!item) return 5581;
  int rc = gvdbCheckHost(host);
  if (rc != 0) return rc;
  // One hold around both steps, since gvdbSetTables collects the result that gvdbShowTables leaves
  // pending.
  GVdbHold hold(host);
  if (!hold.ok) return 5533;
  // The tables listed are those of the database selected on the connection (gvdbUse first).
  rc = gvdbShowTables(host);
  if (rc != 0) return rc;
  rc = gvdbSetTables(host, item);
  if (rc != 0) gvTermWrite("gvdbSetTables failed\n");
  return rc;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Recognising the node and tag tables
// ------------------------------------------------------------------------------------------------

// The column lists a table of ours may carry: the current one, and those written before reals
// were stored as double and aux_a/aux_b as reals (float columns, int aux) and before record ids
// were 64-bit (an int column). Each in the normalised form.
static std::vector<std::string> gvdbAcceptedLayouts(const char* want) {
  auto replaceAll = [](std::string s, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text cannot loop for ever.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
    return s;
  };
  std::vector<std::string> out;
  std::string cur = want;
  std::string old = replaceAll(cur, " double", " float");
  // Depends on the step above having run: it looks for " float". So "aux_a_x double" first becomes
  // "aux_a_x float" and then "aux_a_x int(10)".
  for (const char* aux : {"aux_a", "aux_b"})
    for (const char* axis : {"_x", "_y", "_z"})
      old = replaceAll(old, std::string(aux) + axis + " float", std::string(aux) + axis + " int(10)");
  // Gives up to four layouts: current and old reals, each with a 64-bit and an int record id. A
  // list without a bigint(20) record_id adds no narrow variant.
  for (const std::string& s : {cur, old}) {
    out.push_back(s);
    std::string narrow = replaceAll(s, "record_id bigint(20)", "record_id int(10)");
    if (narrow != s) out.push_back(narrow);
  }
  return out;
}

static GVdbTable* gvdbFindTable(GVdata* data, GVdbItem* item, int tableCode) {
  if (!item) return nullptr;
  GVdbFuncSet* f = item->host ? item->host->funcSet : nullptr;
  char* desc = f && f->fieldsDesc ? f->fieldsDesc(tableCode, data) : gvdbGetFieldsDesc(tableCode, data);
  // The wanted list and the one read from the server go through the same normaliser, so a plain
  // string comparison is enough to match them.
  char* want = gvdbNormalisedColumns(desc);
  free(desc);
  if (!want) return nullptr;
  std::vector<std::string> layouts = gvdbAcceptedLayouts(want);
  free(want);
  // The table of the usual name first; an update's staging and previous tables never (they
  // hold the same columns and may be left by an update that was cut off).
  const char* usual = tableCode == kGVtableNode ? "node_tbl" : "tag_tbl";
  GVdbTable* found = nullptr;
  for (int t = 0; t < item->tableCount; t++) {
    GVdbTable* table = item->tables[t];
    if (!table) {
      gvTermWrite("Table is NULL\n");
      continue;
    }
    const char* name = table->name ? table->name : "";
    if (!strcmp(name, "node_tbl_stage") || !strcmp(name, "node_tbl_prev")) continue;
    // Rebuilds the column list in the form of a definition: fields "a" of type "int(10)" and "b"
    // of type "text" give "a int(10),b text". Order counts, so the same columns in another order
    // do not match.
    std::string cols;
    for (int k = 0; k < table->fieldCount; k++) {
      GVdbField* field = table->fields[k];
      if (!field) continue;
      if (!cols.empty()) cols += ',';
      cols += field->name ? field->name : "";
      cols += ' ';
      cols += field->type ? field->type : "";
    }
    char* have = gvdbNormalisedColumns(cols.c_str());
    bool match = false;
    for (const std::string& l : layouts)
      if (have && l == have) match = true;
    free(have);
    if (!match) continue;
    // The usual name wins wherever it stands in the list; otherwise the first match does. With
    // matching tables "old_nodes" and "node_tbl" the result is "node_tbl", and without the latter
    // it is "old_nodes".
    if (!strcmp(name, usual)) return table;
    if (!found) found = table;
  }
  return found;
}

// Searches only what gvdbGetTbls has recorded on the item, without asking the server. The table
// returned belongs to the item and is gone after the next gvdbSetTables or list refresh.
GVdbTable* gvdbFindNodeTbl(GVdata* data, GVdbItem* item) { return gvdbFindTable(data, item, kGVtableNode); }
GVdbTable* gvdbFindTagTbl(GVdata* data, GVdbItem* item) { return gvdbFindTable(data, item, kGVtableTag); }

int gvdbSelectTable(GVdbTable* table, GVdata* data) {
  if (!table || !table->db || !table->name) return 2;
  GVdbItem* item = table->db;
  if (!item->host) return gvdbCheckItem(item);
  // Keeps the database selection and the SELECT together. It ends on return with the rows still
  // pending, so a caller that fetches them needs a hold of its own around this call.
  GVdbHold hold(item->host);
  if (!hold.ok) return 5533;
  // The SELECT gets the table's name alone, so the right database must be selected on the
  // connection first; the USE is skipped when it already is.
  if (strcmp(item->name, item->host->dbInUse) != 0) {
    int rc = gvdbUse(item, data);
    if (rc != 0) return rc;
  }
  char* s = gvMysqlStatementSelect(table->name);
  if (!s) return 2;
  gvTermPrintf("query: %s\n", s);
  int rc = gvdbCheckItem(item);
  if (rc != 0) {
    gvTermPrintf("err : %d\n", rc);
    free(s);
    return rc;
  }
  rc = gvdbQuery(item, s);
  free(s);
  if (rc != 0) gvTermWrite("gvdbSelectTable query failed\n");
  return rc;
}
