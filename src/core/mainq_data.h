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
  std::string sender;      // sender's address, "a.b.c.d"
  int senderPort = 0;
  int listenPort = 0;      // the local port it arrived on
};

// A finished web fetch. `done` runs on the main thread with the page; `user` is the caller's.
struct GVpageEvent {
  std::string url;
  long status = 0;         // HTTP status, 0 when no response came
  std::string body;
  std::string error;       // the transfer's own error text, empty on success
  void (*done)(GVdata* data, GVpageEvent& page) = nullptr;
  std::shared_ptr<void> user;
};

// The answer of a file chooser: which dialog it belongs to, the chooser's exit status (0 chosen,
// 1 cancelled, others failed) and the chosen path; `done` applies it on the main thread.
struct GVdialogEvent {
  int token = 0;
  int status = 0;
  std::string path;
  void (*done)(GVdata* data, GVdialogEvent& answer) = nullptr;
};

// A database result: an opaque payload and the main-thread step that applies it.
struct GVdbResultEvent {
  void (*apply)(GVdata* data, void* payload) = nullptr;
  std::shared_ptr<void> payload;
};

// A step of the track loader that must happen on the main thread (a new tracks file's columns
// put in place, a re-subscription asked for elsewhere): its own step and payload.
struct GVtrackEvent {
  void (*apply)(GVdata* data, void* payload) = nullptr;
  std::shared_ptr<void> payload;
};

// Entries listed by a FileViz walk, or its end (no batch), applied by the walk's own step.
struct GVfileVizJob;    // one walk (viz/fileviz.cpp)
struct GVfileVizBatch;  // entries it listed
struct GVfileVizEvent {
  std::shared_ptr<GVfileVizJob> job;
  std::shared_ptr<GVfileVizBatch> batch;  // null: the walk has ended
  int listed = 0;                         // at the end: 1 when the top folder could be listed
  void (*apply)(GVdata* data, GVfileVizEvent& ev) = nullptr;
};

// The main-thread handler of each kind that names no step of its own (page, dialog, database,
// track and FileViz events carry theirs). Assigned by gvWireHooks; a kind without a handler is
// dropped with a warning.
struct GVmainHandlers {  // (run) wired once by gvWireHooks
  void (*command)(GVdata* data, const GVcommandEvent& ev) = nullptr;
  void (*key)(GVdata* data, const GVkeyEvent& ev) = nullptr;
  void (*nodeBatch)(GVdata* data, GVnodeBatchEvent& ev) = nullptr;
  void (*tagBatch)(GVdata* data, GVtagBatchEvent& ev) = nullptr;
  void (*loadStep)(GVdata* data, GVloadStepEvent& ev) = nullptr;
  void (*osc)(GVdata* data, GVoscEvent& ev) = nullptr;
};
