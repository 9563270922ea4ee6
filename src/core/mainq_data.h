// The events worker threads hand to the main thread, one record per kind, and the handlers that
// apply them there. Each record owns its payload; the queue moves it, the handler reads it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct GVdata;
struct GVloadState;  // one file load (io/loader.cpp)
struct GVnodeBatch;  // node rows parsed by a loader (io/noderow.h)
struct GVtagBatch;   // tag rows parsed by a loader (io/tagfile.h)
struct GVplainLoad;  // anyone's table, read whole by a loader (io/plaintable.cpp)

// A command code with the modifiers it was issued with (kGVmod... bits).
struct GVcommandEvent {
  int code = 0;
  int mods = 0;
};

// A key release the key map applies at the start of the next frame unless the same key is
// pressed again first (its ticket no longer matches then).
struct GVkeyEvent {
  int number = 0;
  unsigned ticket = 0;
};

// Parsed rows of one block of a node table or a tag file, and the load they belong to.
struct GVnodeBatchEvent {
  std::shared_ptr<GVloadState> load;
  std::shared_ptr<GVnodeBatch> batch;
  long rows = 0;
};
struct GVtagBatchEvent {
  std::shared_ptr<GVloadState> load;
  std::shared_ptr<GVtagBatch> batch;
  long rows = 0;
};

// The other steps of a file load that must happen on the main thread.
enum GVloadStep {
  kGVloadStepClearIds = 1,  // a node table starts: the id map is cleared
  kGVloadStepRows,          // rows of a models or textures file (rows, mapType)
  kGVloadStepSettings,      // a settings (globals) file: read it here
  kGVloadStepEnd,           // the load's totals and post-load sync (totals: print and sync)
  kGVloadStepSyncTags,      // tags to nodes, asked for by a thread that may not draw them
  kGVloadStepTable,         // a plain table's pins: its groups, rows [from, to), or its end (part)
};
struct GVloadStepEvent {
  int step = 0;
  std::shared_ptr<GVloadState> load;  // null for kGVloadStepSyncTags and kGVloadStepClearIds
  std::shared_ptr<std::vector<std::string>> rows;
  int mapType = 0;
  bool totals = false;
  std::shared_ptr<GVplainLoad> table;  // kGVloadStepTable
  int part = 0;                        // kGVplainPart...
  size_t from = 0, to = 0;
};

// One received OSC message: its address pattern and its arguments by type tag.
struct GVoscArg {
  char tag = 0;            // 'i' int32, 'h' int64, 'f' float32, 'd' float64, 's'/'S' string,
                           // 'b' blob, 'T'/'F' true/false, 'N' nil, 'I' impulse, 't' time tag
  int64_t i = 0;           // i, h, t (and 1/0 for T/F)
  double f = 0.0;          // f, d
  std::string s;           // s, S
  std::vector<uint8_t> blob;
};
struct GVoscEvent {
  std::string address;     // "/vesk/..."
  std::vector<GVoscArg> args;
  uint32_t sender = 0;     // sender's IPv4 address, host order
  int senderPort = 0;
  int listenPort = 0;      // the local port it arrived on
};

// How far a GitViz fetch has come: a page joined (pages and issues so far), or a page that was
// not a list of issues (paging ends with what came before).
struct GVgitvizProgressEvent {
  int pages = 0;
  int issues = 0;
  bool notJson = false;
  std::string errorText;   // notJson: what the JSON reader said
  int errorLine = 0;
};

// A GitViz fetch has ended: its issues, users and avatars (nothing is built when it failed).
struct GVgithubStore;  // viz/github.h
struct GVgitvizEvent {
  std::shared_ptr<GVgithubStore> store;
  bool failed = false;     // a page request failed
  int pages = 0;
  int avatars = 0;
};

// The answer of a file chooser: which dialog it belongs to, the chooser's exit status (0 chosen,
// 1 cancelled, others failed) and the chosen path.
struct GVdialogEvent {
  int token = 0;
  int status = 0;
  std::string path;
};

// A database result: the start-up connects are done, or a step of a running read job.
struct GVdbRows;  // a read job's rows for the scene (db/dbjob.h)
enum GVdbResultKind {
  kGVdbResultConnected = 1,  // the start-up connects are done (no rows)
  kGVdbResultReadBegin,      // every row of a load arrived: the stored scene replaces the shown one
  kGVdbResultRows,           // node rows or tags of a load, or node rows of a load update
};
struct GVdbResultEvent {
  int kind = 0;
  std::shared_ptr<GVdbRows> rows;  // the job and its rows; null for kGVdbResultConnected
};

// A step of the track loader: a new tracks file's columns put in place (the loader waits for
// it), or, without columns, every node re-subscribed to the channel map.
struct GVtrackSwitch;  // channel/tracks.cpp
struct GVtrackEvent {
  std::shared_ptr<GVtrackSwitch> columns;
};

// Entries listed by a FileViz walk, or its end (no batch).
struct GVfileVizJob;    // one walk (viz/fileviz.cpp)
struct GVfileVizBatch;  // entries it listed
struct GVfileVizEvent {
  std::shared_ptr<GVfileVizJob> job;
  std::shared_ptr<GVfileVizBatch> batch;  // null: the walk has ended
  int listed = 0;                         // at the end: 1 when the top folder could be listed
};

// Every kind of event, once: X(handler, event type, name in messages, edits the scene). The
// queue's variant, the handler table and the kind names all come from this list, so a kind
// cannot lack its handler slot or have two. Commands and key releases end in the dispatcher,
// which says itself whether the scene was touched; every other handler edits it.
#define GV_MAIN_EVENTS(X)                                          \
  X(command, const GVcommandEvent, "command", false)               \
  X(key, const GVkeyEvent, "key", false)                           \
  X(nodeBatch, GVnodeBatchEvent, "node batch", true)               \
  X(tagBatch, GVtagBatchEvent, "tag batch", true)                  \
  X(loadStep, GVloadStepEvent, "load step", true)                  \
  X(osc, GVoscEvent, "OSC", true)                                  \
  X(gitvizProgress, GVgitvizProgressEvent, "GitViz progress", true) \
  X(gitviz, GVgitvizEvent, "GitViz", true)                         \
  X(dbResult, GVdbResultEvent, "database", true)                   \
  X(dialog, GVdialogEvent, "dialog", true)                         \
  X(track, GVtrackEvent, "track", true)                            \
  X(fileViz, GVfileVizEvent, "FileViz", true)

// The main-thread handler of each kind: one each, assigned by gvWireHooks. A kind without a
// handler is dropped with a warning.
struct GVmainHandlers {  // (run) wired once by gvWireHooks
#define GV_MAIN_HANDLER(name, Event, text, edits) void (*name)(GVdata* data, Event& ev) = nullptr;
  GV_MAIN_EVENTS(GV_MAIN_HANDLER)
#undef GV_MAIN_HANDLER
};
