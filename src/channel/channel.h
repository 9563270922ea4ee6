// Channels: tracks files streamed by the track loader into a ring of rows, stepped by the frame
// and copied into the node fields that subscribed through the channel map. No GL. Everything
// but the loader thread runs on the main thread.
#pragma once

#include <atomic>
#include <cstdio>

struct GVdata;
struct GVnode;
struct GVchMap;
struct GVpropMap;
struct GVtrackColumns;
struct GVtrackEvent;

// ---- Start-up, frame and shutdown (tracks.cpp) -------------------------------------------------

void gvChannelsDefaults(GVdata* data);  // the channel state's initial values (no allocation)
void gvChannelsInit(GVdata* data);      // gvInitCh
void gvChannelStep(GVdata* data);       // gvChUpdate
// Every field at its initial value, the channel map and the property maps empty; allocates the
// tables once. Posts "err 7657 - malloc failed, gvInitCh" when the header array cannot be made.
void gvInitCh(GVdata* data);
// Stops the track loader (waits up to `seconds`) and closes what it reads. Before the record goes;
// false when the loader did not stop (it may still use the record).
bool gvChShutdown(GVdata* data, double seconds = 5.0);

// ---- Tracks (tracks.cpp) -------------------------------------------------------------------------

// Opens the tracks file; on success hands it to the track loader (starting it when none runs).
// A file that cannot be opened leaves the tracks and the source as they were. 0 on success.
int gvChLoadTracks(const char* path, GVdata* data);
// Three column-pointer arrays of count + 1 (null-terminated) and three zeroed columns of
// kGVtrackRows per track into out. False (everything freed, "err 2944"/"err 2945") on failure.
bool gvCreateTracks(int count, GVtrackColumns* out, GVdata* data);
void gvFreeTracks(GVtrackColumns* cols);
// A private copy of name at index of the header names, a null after it.
bool gvSaveHeader(GVdata* data, const char* name, int index);
bool gvChLoaderRunning(GVdata* data);
// Per frame: steps the read index by one row when the period has passed, then applies it.
void gvChUpdate(GVdata* data);
// Writes the current row into every mapped field (when a new row is current).
void gvChApply(GVdata* data);
// Toggles the pause and restarts the clock now; returns the new pause state.
int gvChPause(GVdata* data);
long long gvChNow(GVdata* data);  // the channel clock, ms

// The tracks reader's pieces (any thread; the fuzz target and the loader share them). A reader
// takes its text from a stream, or from a descriptor read in chunks: a pipe is waited on with
// poll() and the wait ends when *cancel is raised, so that a stalled source never holds a thread.
struct GVlineReader {
  FILE* file = nullptr;
  int fd = -1;
  bool waitFirst = false;                    // fd is not a regular file: poll before reading
  const std::atomic<bool>* cancel = nullptr; // ends waits (read as the end of the text)
  const std::atomic<bool>* yield = nullptr;  // the same, for a source handed over meanwhile
  char* buf = nullptr;  // the current line, NUL-terminated, quotes and apostrophes dropped
  long cap = 0;
  long skipped = 0;     // lines longer than kGVtrackLineMax skipped so far
  char* chunk = nullptr;
  int chunkLen = 0, chunkPos = 0;
  GVlineReader() = default;
  GVlineReader(const GVlineReader&) = delete;
  GVlineReader& operator=(const GVlineReader&) = delete;
  ~GVlineReader();      // frees the buffers, leaves the stream or descriptor open
};
// A descriptor opened for reading without blocking (a pipe with no writer yet does not stop the
// caller), or -1 with the open's message.
int gvChOpenRead(GVdata* data, const char* path);
// The next non-empty line (LF, CR or CR LF ends one), whole; its length, -1 at the end.
long gvTrackReadLine(GVlineReader* r);
// Splits line in place at commas; the first `max` field starts go to fields. Returns how many
// fields the line has (which may be more than max).
int gvTrackSplit(char* line, char** fields, int max);
// One sample row into slot of the columns: fields beyond the column count are ignored, missing
// ones are 0. Integer (and its low byte) and floating-point conversions of each field.
void gvTrackStoreRow(const GVtrackColumns* cols, int slot, char** fields, int fieldCount);

// ---- Channel map and subscription (chmap.cpp) ------------------------------------------------------

// Index of a channel attribute name (exact case) in the attribute table, -1 when unknown.
int gvChAttributeIndex(const char* name);
int gvChAttributeCount();
const char* gvChAttributeName(int index);
// Kind (kGVchKindFloat/Byte/Int) and the field's address in node.
int gvChAttributeKind(int index);
void* gvChAttributeAddress(int index, GVnode* node);

// Appends the rows of a channel map file to the map. Quiet when the file cannot be opened;
// "err 4588 - Invalid VeskChMap file" (map unchanged) for a header without 7 fields.
void gvLoadChMap(const char* path, GVdata* data);
// The same rows read into any map (the set loader reads into a fresh one); false when the
// file did not open or its header is not a channel map's.
bool gvChReadMapFile(const char* path, GVchMap* map, GVdata* data);
// Reads channel map text (rows after the header) from a stream; used by the file reader and
// the fuzz target. False for a header without 7 fields.
bool gvChReadMapStream(FILE* f, GVchMap* map, GVdata* data);
// Writes the map: header and one row per entry, CR LF ends; the previous file stays when the
// save fails. 0 on success.
int gvSaveChMap(const char* path, GVdata* data);
// One entry appended; false when the map is full.
bool gvChMapAdd(GVchMap* map, int channelId, int track, const char* attribute);
void gvChMapClear(GVchMap* map);
// Tracks file, channel map (replacing the map) and re-subscription of the current channel set.
void gvChLoadSet(GVdata* data);
// Empties the property maps and subscribes every node (roots in order, children first).
void gvChSyncMap(GVdata* data);
// The main-thread handler of the track loader's events: new columns put in place (unless the
// loader gave up waiting), or a re-subscription asked for by another thread.
void gvChTrackEvent(GVdata* data, GVtrackEvent& ev);
void gvChSubscribeNode(GVnode* node, GVdata* data);
void gvChMapProperty(GVdata* data, int track, const char* attribute, GVnode* node);
// Removes the entries of map whose address lies in [first, end), keeping the others in order.
void gvChUnmapNode(GVpropMap* map, const void* first, const void* end);
// All three maps for one node record.
void gvChUnmapNodeAll(GVnode* node, GVdata* data);
// Smallest channel id above channelId (0: none); previous: for 0 the largest, else the largest
// below (0: none).
int gvChGetChannelAfter(GVchMap* map, int channelId);
int gvChGetChannelBefore(GVchMap* map, int channelId);
// Channel commands: unmap, then unless frozen move to the next (direction > 0) or previous
// channel and subscribe. Returns true when the node's channel was stepped.
bool gvChStepNode(GVnode* node, int direction, GVdata* data);
// The scene's hook before a node is freed: its entries are marked and swept before the next write.
void gvChNodeReleased(GVnode* node, GVdata* data);
// Entries of released nodes out of the maps (before anything writes through them).
void gvChSweepDead(GVdata* data);
int gvChPropCount(GVdata* data, int kind);
