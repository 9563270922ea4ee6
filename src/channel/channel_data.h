// Channel store: the ring of track rows that the track loader fills, the property maps that the
// frame writes through, and the channel map that says which track drives which node field.
//
// Threads: the track loader writes the columns of the ring, the write index and the data size;
// the main thread writes everything else (the read index included) and reads the columns. The
// indices are atomics: the loader publishes a row with a release store of the write index after
// the row's values, the frame publishes a slot as free with a release store of the read index.
// Replacing the columns (a new tracks file) happens on the main thread while the loader waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

struct GVdata;
struct GVtrackLoader;

constexpr int kGVtrackRows = 65535;          // rows in the ring, per column
constexpr int kGVtrackHeaderMax = 1000;      // columns a tracks file may name
constexpr int kGVtrackReadStart = 65534;     // read index before the first row is shown
constexpr int kGVpropMapMax = 500000;        // entries of each property map
constexpr int kGVchMapMax = 50000;           // channel map entries
constexpr int kGVchAttributeMax = 255;       // characters kept of an attribute name
constexpr long kGVtrackLineMax = 16L << 20;  // longest line read; longer ones are skipped whole
constexpr long long kGVchIdleMs = 31536000000LL;  // one year: no step until a node subscribes
constexpr int kGVchTraceMax = 100;           // mapping trace lines printed per frame

// Value kinds of the property maps.
enum : int { kGVchKindFloat = 0, kGVchKindByte = 1, kGVchKindInt = 2, kGVchKindCount = 3 };

// One fed node field: where to write and which track column to read.
struct GVpropEntry {
  void* address;   // a float, byte or int field of a live node
  int track;       // column index
  int nodeId;      // the node the field belongs to (dead-node sweep)
};

// A property map: entries kept contiguous in subscription order (a later entry on the same
// field wins each step).
struct GVpropMap {
  GVpropEntry* entries = nullptr;  // kGVpropMapMax
  int count = 0;
};

// One channel map entry: on channel `channelId`, track column `track` drives `attribute`.
struct GVchMapEntry {
  int channelId;
  int track;
  char* attribute;  // private copy
  int attr;         // index in the attribute table, -1 when the name is not one
};

struct GVchMap {
  GVchMapEntry* entries = nullptr;  // kGVchMapMax
  int count = 0;
  // Entry positions ordered by channel id (then map order): subscription and next/previous
  // channel look channels up here instead of scanning the map. Rebuilt when stale.
  int* byChannel = nullptr;         // kGVchMapMax
  int* channelIds = nullptr;        // kGVchMapMax: the channel id at each byChannel position
  bool indexStale = true;
};

// The columns of a loaded tracks file: every value three ways, each column kGVtrackRows long.
struct GVtrackColumns {
  int count = 0;
  float** floatTracks = nullptr;          // count + 1 pointers, null-terminated
  unsigned char** byteTracks = nullptr;
  int** intTracks = nullptr;
};

// The stepping settings gvChannelsDefaults returns to their start values.
struct GVchannelsStep {
  int channelSet = 1;                            // veskch%04d.csv and veskchmap%04d.csv
  int period = 60;                               // clock ms between steps
  unsigned char updated = 1;                     // a new row is current and must be applied
  unsigned char paused = 0;                      // no stepping, no applying
};

struct GVchannels : GVchannelsStep {  // (run; the property maps point into the scene and are rebuilt with it)
  GVchannels() = default;
  GVchannels(const GVchannels&) = delete;
  GVchannels& operator=(const GVchannels&) = delete;
  ~GVchannels();                                 // stops the loader, frees what gvInitCh made

  std::atomic<int> readIndex{kGVtrackReadStart}; // row shown now (main thread writes)
  std::atomic<int> writeIndex{0};                // next row the loader fills (loader writes)
  std::atomic<int> dataSize{1};                  // valid rows in the ring, 1..kGVtrackRows (loader)
  long long nextStepTime = 0;                    // clock ms of the next step
  int trackCount = 0;                            // columns of the loaded tracks file
  char** headerNames = nullptr;                  // kGVtrackHeaderMax + 1, null-terminated copies
  float** floatTracks = nullptr;                 // trackCount + 1 column pointers, or null
  unsigned char** byteTracks = nullptr;
  int** intTracks = nullptr;
  std::atomic<int> sourceState{0};               // 1 file, 0 none (no live source here)
  char* sourcePath = nullptr;                    // the file the loader reads (main thread's copy)

  GVpropMap floatMap, byteMap, intMap;           // filled by subscription, written by gvChApply
  GVchMap map;

  long long (*clockMs)(GVdata* data) = nullptr;  // ms clock; null: the OS clock (tests inject one)
  uint8_t* nodeFlags = nullptr;                  // kGVnodeMax, by node id: kGVchNodeSubscribed/Dead
  bool deadPending = false;                      // released nodes whose entries are still mapped
  bool fullReported = false;                     // kGVpropMapMax hit was said this frame
  int traceLines = 0;                            // mapping trace lines printed this frame
  int traceDropped = 0;                          // and those left out
  GVtrackLoader* loader = nullptr;               // the loader's hand-over slot and flags
};

constexpr uint8_t kGVchNodeSubscribed = 1;  // the node has property-map entries
constexpr uint8_t kGVchNodeDead = 2;        // released; its entries go at the next sweep
