// Database scenes: saving the scene into a database (new, or an update that replaces the node
// table atomically), loading one back, the load update, CSV export of a node table, stored-node
// changes and drops; and the database console of the console's menu mode.
//
// The statements of a save, load, update or export run on a worker thread with a connection of
// its own; rows reach the scene through the main-thread queue and the window keeps drawing.
// Everything declared here is main thread only unless it says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "db/db_data.h"

struct GVdata;

constexpr int kGVdbChunkMax = 65535;     // characters of row text in one INSERT
constexpr int kGVdbBatchRows = 16384;    // rows handed to the main thread at once
constexpr const char* kGVdbNodeTable = "node_tbl";
constexpr const char* kGVdbTagTable = "tag_tbl";
constexpr const char* kGVdbChMapTable = "chMap_tbl";
// An update fills this table and renames it into place; the previous table is kept under the
// second name until the rename is done.
constexpr const char* kGVdbStageTable = "node_tbl_stage";
constexpr const char* kGVdbPrevTable = "node_tbl_prev";

// ---- Scene rows and chunks (save.cpp) ----------------------------------------------------------
// One node's row as the database stores it: the node table file's columns, values sanitised
// (NaN 0, infinities the largest float), no line end. out holds kGVnodeRowMax. Any thread that
// may read the node.
int gvdbWriteRow(const struct GVnode* n, char* out);
// The rows of every node of the scene in node-table file order, in one text: row i is
// text[offset[i], offset[i+1]). Main thread.
struct GVdbSceneRows {
  std::string text;
  std::vector<size_t> offset;  // count + 1 entries
  std::vector<int> ids;        // scene id of each row's node
  size_t count() const { return ids.size(); }
};
bool gvdbSceneRows(GVdata* data, GVdbSceneRows* rows);
// Runs of consecutive rows of at most kGVdbChunkMax characters (a longer single row alone).
struct GVdbChunk {
  size_t first = 0, rows = 0, chars = 0;
};
std::vector<GVdbChunk> gvdbChunkRows(const GVdbSceneRows& rows);
// "INSERT INTO `table` VALUES(row),(row)..." for one chunk.
std::string gvdbInsertStatement(const char* table, const GVdbSceneRows& rows, const GVdbChunk& chunk);

// ---- Saving (save.cpp) -------------------------------------------------------------------------
void gvdbSaveNew(GVdata* data);
// Starts the save of the scene as `name` on host: an existing database of that name is updated.
// Returns the item (the save goes on in the background), or null when it could not start.
GVdbItem* gvdbSaveAs(GVdata* data, GVdbHost* host, const char* name);
int gvdbSaveUpdate(GVdbItem* item, GVdata* data);  // 0 started, 5407, or a start error
int gvdbPushScene(const char* name, GVdata* data);  // the update of the active database
// False when it was refused (a read-only server): nothing dropped, the item kept.
bool gvdbDropDatabase(GVdata* data, GVdbItem* item);
// SET and SELECT of the console: the typed terms parsed against the node columns. 0 when the
// statement ran; 5640 when the text was refused (nothing reached the server).
int gvdbUpdateSet(const char* text, GVdata* data);
int gvdbUpdateSelect(const char* condition, GVdata* data);
// The parsers behind them (tests): the SQL clause written into out, or false with a reason.
bool gvdbParseSet(const char* text, std::string* out, std::string* why);
bool gvdbParseWhere(const char* text, std::string* out, std::string* why);
bool gvdbIsNodeColumn(const char* name, size_t length);
bool gvdbProtectedName(const char* name);

// ---- Loading, load updates, CSV export (load.cpp) ----------------------------------------------
int gvdbLoadItem(int item, GVdata* data);
int gvdbLoad(GVdbItem* item, GVdata* data);
int gvdbRequestUpdate(GVdata* data);
void gvdbServiceUpdate(GVdata* data);               // per frame
int gvdbLoadUpdate(GVdata* data);
int gvdbSaveCSV(GVdata* data, GVdbTable* table, const char* name);

// ---- The worker (job.cpp) ----------------------------------------------------------------------
// True while a save, load, update or export runs.
bool gvdbJobBusy(GVdata* data);
// Stops a running job (shutdown) and waits for its thread.
void gvdbJobStop(GVdbs* dbs);
// The last job's outcome, for callers that wait (tests, scripts): 0 ok, else its error number.
struct GVdbJobStatus {
  bool running = false;
  int result = 0;
  long long rowsDone = 0, rowsAll = 0;
  int finished = 0;  // jobs finished since start
};
GVdbJobStatus gvdbJobStatus(GVdata* data);
