// The files area of the global record: folders, the data-map registry (descriptor tables and
// the settings lists), the settings that have no other home yet, the loaders' shared counters
// and the calls the file code makes into subsystems built on top of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/constants.h"

struct GVdata;
struct GVnode;
struct GVmapDesc;
struct GVmapItem;
struct GVtableKey;     // the last plain table's axes and key (io/tablekey.h)
struct GVplainTables;  // the plain tables loaded this run and the nodes each made (io/plaintable.cpp)

// Descriptor tables and the two settings lists. The tables are constant; the item lists are
// built at start-up (gvInitMapItems) and live for the run: their texts are private heap copies
// released with the record.
struct GVmapRegistry {                 // (run)
  const GVmapDesc* elementTypes = nullptr;  // element-type name table (table code 5)
  const GVmapDesc* nodeFields = nullptr;    // 10
  const GVmapDesc* cameraFields = nullptr;  // 23
  const GVmapDesc* gridFields = nullptr;    // 24
  const GVmapDesc* pinFields = nullptr;     // 25
  const GVmapDesc* tagFields = nullptr;     // 11
  const GVmapDesc* chMapFields = nullptr;   // 26
  const GVmapDesc* colorFields = nullptr;
  const GVmapDesc* mapTypes = nullptr;      // map-type table
  int mapTypeCount = 0;                     // 11, counted up to its "count" entry
  GVmapItem* globals = nullptr;             // globals list, its "item_count" row included
  int globalsCount = 0;                     // 22: rows after the leading "null" row
  GVmapItem* osc = nullptr;                 // OSC list, without its count row
  int oscCount = 0;                         // 28: 25 bindings, 3 receiver settings
  int globalsItemCount = 22;                // the value the "item_count" row reaches

  GVmapRegistry() = default;
  GVmapRegistry(const GVmapRegistry&) = delete;
  GVmapRegistry& operator=(const GVmapRegistry&) = delete;
  ~GVmapRegistry();                          // frees the item lists and their texts
};

// The database host settings the globals file reaches ("gv_db" rows). The database layer takes
// its first host's address, login and type from here when it connects.
struct GVdbSettings {                  // (run)
  char host_ip[kGVmaxPath] = "127.0.0.1";
  char user[256] = "root";
  char password[256] = "";             // never printed; left out of scene-set globals files
  char db_type[64] = "mysql";
};

// One used slot of the model list, as the models file stores it.
struct GVmodelRow {
  int geometryId = 0;                  // external geometry id (1000 and up)
  int textureId = 0;
  float center[3] = {};
  float rotate[3] = {};
  float scale[3] = {1, 1, 1};
  char objectName[64] = {};
  char fileName[256] = {};
};

// One used entry of the texture list, as the textures file stores it.
struct GVtextureRow {
  int extId = 0;                       // id used in scene files
  int name = 0;                        // the texture's own id once loaded, 0 before
  char folder[256] = {};               // directory, with its trailing separator
  char fileName[276] = {};             // file name without directory
};

// Calls into subsystems above the file code (drawing, models, tags, channels, commands and the
// window). Each is optional: a null entry means that step is skipped (headless runs, tests, or a
// subsystem not there yet). All are called on the main thread.
struct GVioHooks {                     // (run) wired once by gvWireHooks
  void (*syncTags)(GVdata* data) = nullptr;                        // node tags from the record tags
  void (*channelSubscribe)(GVdata* data) = nullptr;                // every node to its channels again
  void (*toolText)(GVdata* data) = nullptr;                        // refresh the HUD tool line
  void (*command)(GVdata* data, int code) = nullptr;               // the command dispatcher (full screen)
  void (*windowPlace)(GVdata* data, int x, int y, int w, int h) = nullptr;  // reshape, resize and move
  void (*modelRow)(GVdata* data, const char* row) = nullptr;       // one models-file row
  int (*modelGeometry)(GVdata* data, int extGeometryId) = nullptr; // loaded model's geometry id, 0 none
  void (*geometrySyncAdd)(GVdata* data, int nodeId) = nullptr;     // node waits for the models file
  bool (*modelSlot)(GVdata* data, int slot, GVmodelRow* out) = nullptr;  // slots 0..1999 for saving
  void (*textureRow)(GVdata* data, const char* row) = nullptr;     // one textures-file row
  void (*textureSyncAdd)(GVdata* data, int nodeId) = nullptr;      // node waits for the textures file
  // Texture-list entry `slot` (1..) for saving: 1 filled in, 0 an unused entry, -1 past the list.
  int (*textureSlot)(GVdata* data, int slot, GVtextureRow* out) = nullptr;
  void (*tableLoaded)(GVdata* data, int mapType) = nullptr;        // a models or textures file is in
  int (*imageOpen)(GVdata* data, const char* path) = nullptr;      // an image file as a texture, 0 none
  void (*thumbnailRequest)(GVdata* data, const char* baseName) = nullptr;  // drawn and saved next frame
  // The node's tag title and description for the tag file; false when the node has no tag of
  // its own (then the record tag list is asked).
  bool (*nodeTagText)(GVdata* data, const GVnode* node, const char** title, const char** desc) = nullptr;
  // The camera glides to frame the data roots with ids from firstId (render/fit.h); false: not framed.
  bool (*frameNodes)(GVdata* data, int firstId) = nullptr;
};

// The node or tag table load in progress as the window shows it (main thread only).
struct GVloadProgress {
  bool active = false;
  long done = 0;            // rows that entered the record
  long total = 0;           // rows in the file, estimated from its size and the rows read so far
  double rate = 0.0;        // rows a second since the load began
  double start = 0.0;       // clock at the start of the load, s
  double lastLine = 0.0;    // clock of the last progress line in the console
};

// The axes and key of the scene's last plain table (gvSceneReset assigns a fresh one).
struct GVfilesScene {
  std::shared_ptr<const GVtableKey> tableKey;  // main thread: the last table's axes and key (io/tablekey.h)
};

struct GVfilePaths : GVfilesScene {    // (run) but for GVfilesScene
  char appPath[kGVmaxPath] = {};       // application directory, separator kept
  char csvPath[kGVmaxPath] = {};       // <app>/usr/csv/
  char imagePath[kGVmaxPath] = {};     // <app>/usr/images/
  std::atomic<int> loading{0};         // loads in progress (a count: several loaders may run)
  std::atomic<int> loaderThreads{0};   // loader threads alive
  std::atomic<bool> cancel{false};     // shutdown: loaders stop at the next block
  int cancelFd = -1;                   // eventfd signalled with the cancel flag: wakes waiting reads
  std::atomic<bool> nodeLoadBusy{false};  // a node table is loading: the next one waits its turn
  long long csvBytesWritten = 0;       // bytes written by the last node-table save
  int selectedOnly = 0;                // raised while "Save Selected Items" writes a node table
  int syncOnSave = 1;                  // saved files reach the disk before they replace the old ones
  int dialogOpened = 0;                // the first open dialog of the run starts in the CSV folder
  char oscDevice[64] = "ipad";         // ends the first browser OSC address
  GVloadProgress progress;
  std::shared_ptr<GVplainTables> plainTables;  // main thread: what a reload of a table replaces
  int frameFromId = 0;                 // main thread: the first id the loads now running can make; framed when they end
  GVmapRegistry registry;
  GVdbSettings db;
  GVioHooks hooks;

  GVfilePaths() = default;
  GVfilePaths(const GVfilePaths&) = delete;
  GVfilePaths& operator=(const GVfilePaths&) = delete;
  ~GVfilePaths();                      // closes the cancel descriptor
};
