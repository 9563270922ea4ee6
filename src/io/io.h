// Files: paths below the application directory, the node table and the other CSV formats, the
// threaded loader, the globals file and scene file sets. No GL here: images go to the texture
// code, thumbnails to the screenshot code.
//
// Threads: the loader threads only read and parse; everything that changes the scene or the
// settings runs on the main thread (handed over with the typed posts of core/mainq.h). Functions below are main
// thread only unless they say otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "io/io_data.h"
#include "io/mapdesc.h"

struct GVdata;
struct GVnode;
struct GVfileWriter;
struct GVrecordTag;
struct GVloadState;
struct GVnodeBatchEvent;
struct GVtagBatchEvent;
struct GVloadStepEvent;

constexpr int kGVfileBlockSize = 8388608;  // loader block and carry buffer
constexpr int kGVtagTitleMax = 333;

// File categories by extension.
enum : int {
  kGVcatNone = 0, kGVcatExecutable = 2, kGVcatSource = 3, kGVcatImage = 4, kGVcatTable = 5,
  kGVcatText = 6, kGVcatMarkup = 7, kGVcatModel = 8, kGVcatAudio = 9, kGVcatVideo = 11,
};

// ---- Start-up, paths (paths.cpp) --------------------------------------------------------------

void gvFilePathsInit(GVdata* data);               // application directory and usr/ folders
void gvGlobalsLoad(GVdata* data);                 // start-up stage 2: gvLoadGlobals
// Shutdown, before the record goes: loaders stop at their next block or wait; waits for their
// threads (at most `seconds`). Events they left in the main queue do nothing once it has run.
// False when a loader is still running: the record must then not be released.
bool gvFilesShutdown(GVdata* data, double seconds = 5.0);
// The loader's main-thread events (wired as the queue's handlers).
void gvLoaderNodeBatch(GVdata* data, GVnodeBatchEvent& ev);
void gvLoaderTagBatch(GVdata* data, GVtagBatchEvent& ev);
void gvLoaderStep(GVdata* data, GVloadStepEvent& ev);

// The file name of a path: what follows its last separator ("/" or "\"), bounded. Nothing is
// written (a line is printed) for an empty path or a name without an extension.
void gvPathFileName(const char* path, char* out, size_t outSize);
// folder + name for the first of the application, user (working), CSV and images folders that
// holds the file; "" when none does. The text is the caller's (free()).
char* gvPathFind(GVdata* data, const char* name);
// application folder + name; "" (with a message) when it would be cut. The caller frees.
char* gvPathAbsolute(const char* name, GVdata* data);
// The rest of path after the application folder (letter case ignored), else "". The caller frees.
char* gvPathRelative(const char* path, GVdata* data);
// A bare file name: not empty, no "/" or "\", not "." or "..", no ".." inside, no control
// characters. Names read from files or typed as set names must pass before they become paths.
bool gvNameIsPlain(const char* name);
void gvNodeDescribe(GVnode* node, GVdata* data);
// The title and description a node shows (its own tag, else its record tag); false when none.
bool gvNodeTagTitle(GVdata* data, const GVnode* node, const char** title, const char** desc);
int gvNodeDescribeText(const GVnode* node, GVdata* data, char* out, size_t outSize);

// ---- Writing files (nodewrite.cpp; opening them: core/writer.h) ------------------------------

// The node table: 1 when it was written (and renamed into place), 0 on any failure, the
// previous file then being untouched. Selected-only while data->io.files.selectedOnly is set.
int gvWriteNodeFile(GVdata* data, const char* path);
// The same into keep, sealed but not renamed: the caller places it (gvWriterPlace) or lets it go.
int gvWriteNodeFileTo(GVdata* data, const char* path, GVfileWriter* keep);
// Roots from *position on (0: the header first) until more than one chunk was written;
// returns the characters written, *position one past the last root visited.
int gvWriteNodeChunk(GVdata* data, GVfileWriter* out, int* position);
// One row with its CR LF into out, which holds at least kGVnodeRowMax (4096) bytes. Any thread
// that may read the node (the database writer too).
int gvWriteNodeRow(GVnode* node, char* out, GVdata* data);
// The node (unless it is a root) and its descendants.
int gvWriteNodeSubtree(GVfileWriter* out, GVnode* node, GVdata* data);

// ---- Reading node tables (noderead.cpp) -------------------------------------------------------

// A block of complete rows into the scene at once; returns the nodes made.
int gvLoadMapFile(const char* block, int length, int fileType, GVdata* data);
// One row into the scene; *status -1 when its size column is not 420.
GVnode* gvReadNodeRow(const char* row, int length, int fileType, int* status, const char** rowEnd, GVdata* data);

// ---- File types and the loader (filetype.cpp, loader.cpp) ------------------------------------

// Opens any file by its extension: images become the active node's texture (GL: main thread),
// CSV tables load on a loader thread, 3D models do nothing here. 0, or 1 when the load request
// could not be made.
int gvFileOpen(GVdata* data, const char* path);
// The same for paths that came from outside data (a node's tag, a visualizer): a globals file is
// refused, since it would change the settings.
int gvFileOpenUntrusted(GVdata* data, const char* path);
// A set's node table: once it has loaded, the set's tag file is read too (and reported when it
// is missing). Any node table named "<set>node.csv" opened the other ways reads a tag file that
// lies beside it the same way.
int gvFileOpenSetNodes(GVdata* data, const char* path);
// The tag file that goes with a set's node table ("…/vesk0001node.csv" → "…/vesk0001tag.csv");
// false when the path does not name one.
bool gvSetTagFileOf(GVdata* data, const char* nodePath, char* out, size_t outSize);
int gvFileTypeByExt(int* category, const char* path, GVdata* data);                   // any thread
// The kinds of file an open takes, for the message that refuses the others: "tables .csv .tsv
// and images .bmp .gif ... and 27 more". Any thread.
const char* gvFileKindsOpened();
int gvFileTypeByHeader(const char* text, int* type, int* fileClass, int length, GVdata* data);  // any thread
// True when text starts with one of this program's own table headers (blanks and a byte-order
// mark skipped): such a file is never taken for anyone's plain table. Quiet. Any thread.
bool gvOwnHeader(const char* text, int length);
// 3 when text starts with the UTF-8 byte-order mark, else 0. Any thread.
int gvByteOrderMark(const char* text, int length);

// The load status of one file.
struct GVloadStatus {
  int type = 0;                 // file-type code
  int rows = 0;                 // rows read
  GVloadState* state = nullptr;  // the loader's shared state (null: apply at once)
};
// Complete rows of the status's type to their reader. With a loader state the rows are staged and
// handed to the main thread; without one they are applied now (main thread).
int gvCSVtoC(const char* block, GVdata* data, int length, GVloadStatus* status);
void gvLoadSync(GVdata* data, GVloadStatus* status);
void gvSortTags(GVdata* data, GVloadStatus* status);
// Loads in progress (the count the texture and model resolution wait for). Any thread.
int gvLoadsInProgress(GVdata* data);
// Rows in a file of fileBytes from the rows and bytes read so far (what was read when unknown).
long gvEstimateRows(long long fileBytes, long long parsedBytes, long parsedRows);

// ---- Tags, models and textures files (tagfile.cpp) -------------------------------------------

// A field at *cursor: quoted (to a quote followed by a comma or the row's end; a doubled quote
// is one quote; an unclosed quote ends with its row) or plain (to the next comma or the row's
// end). At most max characters copied; out holds max + 1. The cursor moves past the whole field
// and its comma.
int gvReadQuotedField(char* out, const char** cursor, int max);
int gvLoadTagCSV(const char* block, int length, GVdata* data);     // tags read (added to the list)
int gvLoadModelCSV(const char* block, int length, GVdata* data);   // rows to the models reader
int gvLoadTextureCSV(const char* block, int length, GVdata* data); // rows to gvTextureNew

// ---- Globals and map files (globals.cpp, mapfile.cpp) ----------------------------------------

void gvInitMapItems(GVdata* data);          // ends the process (8787, 8788) when memory is short
void gvLoadGlobals(GVdata* data);
bool gvReadMapFile(const char* path, GVdata* data);
// One setting by element name from its value text, read as a globals-file row reads it (the row's
// type tag must be the setting's own). 0 set; 1 no such setting; 2 another type; 3 not settable.
int gvMapSetFromText(GVdata* data, const char* element, const char* tag, const char* value);
// The text of a map-type table (35 globals, 37 tags, 41 models, 42 textures) into buf; returns
// the characters, or 0 (unknown type, or the text does not fit).
int gvMapTableText(GVdata* data, char* buf, size_t bufSize, int mapType);
// CSV folder + name + map-type name + ".csv"; returns the bytes written, 0 when nothing was
// saved (the previous file then stays).
long long gvSaveMapFile(const char* name, GVdata* data, int mapType);
// withSecrets false (the globals of a scene set): the database password is written empty.
long long gvSaveMapFileFiltered(const char* name, GVdata* data, int mapType, bool withSecrets);
// The same with keep: the file is written and sealed in keep's temporary, not yet in place.
long long gvSaveMapFileTo(const char* name, GVdata* data, int mapType, bool withSecrets, GVfileWriter* keep);
void gvApplyWindowGlobals(GVdata* data);
// Fits the window size and position settings to the screen and the GL viewport limit (as far as
// they are known) with a warning for each one changed; true when anything changed.
bool gvFitWindowGlobals(GVdata* data);

// ---- Scene sets (sceneset.cpp) ----------------------------------------------------------------

// Set names: "vesk0001" ... or a time stamp; refused unless a plain name.
long long gvSaveSceneSet(GVdata* data, const char* set);
int gvLoadSceneSet(const char* set, GVdata* data);
void gvFileOpenDialog(GVdata* data);
// The file commands: set 1..3 saved (save true) or loaded; 0 saves a time-stamped set.
long long gvFileSetCommand(GVdata* data, int set, bool save);
