// [SECTION] Attributes: the node fields a channel can drive
// [SECTION] The channel map and its index
// [SECTION] Channel map files
// [SECTION] Subscription and the property maps
// [SECTION] Channel sets and channel commands
//
// A channel map entry says: on channel c, track column t drives attribute a. A node listening
// on channel c (its ch_input_id) subscribes by turning each entry of c into a property-map entry
// (the address of its field and the column), which the frame then writes every step.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "channel/channel.h"
#include "core/data.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "core/writer.h"
#include "io/io.h"
#include "scene/node.h"
#include "scene/tree.h"

// ------------------------------------------------------------------------------------------------
// [SECTION] Attributes: the node fields a channel can drive
// ------------------------------------------------------------------------------------------------

namespace {
// Ties a name from a channel map file to a place in a node. A name is looked up once for its table
// index, and that index with a node then gives the kind and the address to write to.
struct GVchAttribute {
  const char* name;
  int kind;
  size_t offset;
};
}  // namespace

// Makes three float rows from one field, which must hold at least three floats in a row:
// "translate" gives translate_x, translate_y and translate_z at offsets of 0, 1 and 2 floats into
// the field.
#define GV_ATTR3(prefix, field)                                                       \
  {prefix "_x", kGVchKindFloat, offsetof(GVnode, field)},                             \
      {prefix "_y", kGVchKindFloat, offsetof(GVnode, field) + sizeof(float)},         \
      {prefix "_z", kGVchKindFloat, offsetof(GVnode, field) + 2 * sizeof(float)}

// The kind must match the real type of the field, because the property maps keep only an untyped
// address. The names are those written in channel map files and may differ from the field's:
// "interval" drives samples.
static const GVchAttribute kGVchAttributes[] = {
    GV_ATTR3("translate", translate),
    GV_ATTR3("rotate", rotate),
    GV_ATTR3("scale", scale),
    GV_ATTR3("tag_offset", tag_offset),
    GV_ATTR3("translate_rate", translate_rate),
    GV_ATTR3("rotate_rate", rotate_rate),
    GV_ATTR3("scale_rate", scale_rate),
    {"ratio", kGVchKindFloat, offsetof(GVnode, ratio)},
    {"color_shift", kGVchKindFloat, offsetof(GVnode, color_shift)},
    {"lineWidth", kGVchKindFloat, offsetof(GVnode, line_width)},
    {"pointSize", kGVchKindFloat, offsetof(GVnode, point_size)},
    {"color_r", kGVchKindByte, offsetof(GVnode, color)},
    {"color_g", kGVchKindByte, offsetof(GVnode, color) + 1},
    {"color_b", kGVchKindByte, offsetof(GVnode, color) + 2},
    {"color_a", kGVchKindByte, offsetof(GVnode, color) + 3},
    {"hide", kGVchKindByte, offsetof(GVnode, hide)},
    {"geometry", kGVchKindInt, offsetof(GVnode, geometry)},
    {"topo", kGVchKindInt, offsetof(GVnode, topo)},
    {"facet", kGVchKindInt, offsetof(GVnode, facet)},
    {"color_index", kGVchKindInt, offsetof(GVnode, color_index)},
    {"texture_id", kGVchKindInt, offsetof(GVnode, texture_id)},
    {"tag_mode", kGVchKindInt, offsetof(GVnode, tag_mode)},
    {"selected", kGVchKindInt, offsetof(GVnode, selected)},
    {"shader", kGVchKindInt, offsetof(GVnode, shader)},
    {"average", kGVchKindInt, offsetof(GVnode, average)},
    {"interval", kGVchKindInt, offsetof(GVnode, samples)},
};
#undef GV_ATTR3

constexpr int kGVchAttributeCount = (int)(sizeof kGVchAttributes / sizeof kGVchAttributes[0]);

int gvChAttributeCount() { return kGVchAttributeCount; }

// Exact-case linear search. gvChMapAdd keeps the result in the entry, so subscribing nodes from
// the map compares no strings.
int gvChAttributeIndex(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < kGVchAttributeCount; i++)
    if (strcmp(kGVchAttributes[i].name, name) == 0) return i;
  return -1;
}

// An index out of range gives an empty string, not null, so the result can be printed as it is.
const char* gvChAttributeName(int index) {
  return index >= 0 && index < kGVchAttributeCount ? kGVchAttributes[index].name : "";
}

int gvChAttributeKind(int index) {
  return index >= 0 && index < kGVchAttributeCount ? kGVchAttributes[index].kind : -1;
}

// The address points into the node record itself, so an entry holding it must leave the property
// maps before anything writes through it once the node is gone.
void* gvChAttributeAddress(int index, GVnode* node) {
  if (!node || index < 0 || index >= kGVchAttributeCount) return nullptr;
  return reinterpret_cast<char*>(node) + kGVchAttributes[index].offset;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] The channel map and its index
// ------------------------------------------------------------------------------------------------

void gvChMapClear(GVchMap* map) {
  // Frees the attribute copies but keeps the arrays, so the map can be filled again at once.
  if (!map) return;
  if (map->entries)
    for (int i = 0; i < map->count; i++) {
      free(map->entries[i].attribute);
      map->entries[i].attribute = nullptr;
    }
  map->count = 0;
  map->indexStale = true;
}

bool gvChMapAdd(GVchMap* map, int channelId, int track, const char* attribute) {
  // A full map is refused here and left unchanged; the copy below is also made before count goes
  // up, so a failed allocation leaves no half-filled entry.
  if (!map || !map->entries || map->count >= kGVchMapMax) return false;
  // A null attribute is stored as an empty string, and a name longer than kGVchAttributeMax is cut
  // to that length.
  size_t n = strnlen(attribute ? attribute : "", kGVchAttributeMax);
  char* copy = static_cast<char*>(malloc(n + 1));
  if (!copy) return false;
  memcpy(copy, attribute ? attribute : "", n);
  copy[n] = '\0';
  GVchMapEntry& e = map->entries[map->count++];
  e.channelId = channelId;
  e.track = track;
  e.attribute = copy;
  // An unknown name gives -1 but the entry is still stored, so it is written back by a save and
  // reported when a node subscribes to it.
  e.attr = gvChAttributeIndex(copy);
  map->indexStale = true;
  return true;
}

// Rebuilds the lookup arrays when the map has changed since the last lookup. Entries on channels
// 3, 1, 3 give byChannel 1, 0, 2 and channelIds 1, 3, 3. False means the map lacks an array and
// cannot be searched.
static bool gvChMapIndex(GVchMap* map) {
  if (!map || !map->entries || !map->byChannel || !map->channelIds) return false;
  if (!map->indexStale) return true;
  for (int i = 0; i < map->count; i++) map->byChannel[i] = i;
  const GVchMapEntry* e = map->entries;
  // The sort must be stable: entries of one channel keep their map order, and where two drive the
  // same field the later one wins.
  std::stable_sort(map->byChannel, map->byChannel + map->count,
                   [e](int a, int b) { return e[a].channelId < e[b].channelId; });
  for (int i = 0; i < map->count; i++) map->channelIds[i] = e[map->byChannel[i]].channelId;
  map->indexStale = false;
  return true;
}

// The positions (in byChannel) of the entries of one channel: [*first, *last). The ids are
// searched in their own contiguous array, which stays in cache across a whole re-subscription.
static void gvChMapRange(GVchMap* map, int channelId, int* first, int* last) {
  *first = *last = 0;
  // The count is tested before ids[0] and ids[n - 1] are read below; an empty map leaves the empty
  // range 0, 0.
  if (!gvChMapIndex(map) || map->count == 0) return;
  const int* ids = map->channelIds;
  int n = map->count;
  if (channelId < ids[0] || channelId > ids[n - 1]) return;
  const int* lo = std::lower_bound(ids, ids + n, channelId);
  if (lo == ids + n || *lo != channelId) return;
  // With ids 1, 3, 3, channel 3 gives the range 1 to 3, its end excluded; channel 2 finds 3 at the
  // lower bound and stays empty.
  const int* hi = std::upper_bound(lo, ids + n, channelId);
  *first = (int)(lo - ids);
  *last = (int)(hi - ids);
}

int gvChGetChannelAfter(GVchMap* map, int channelId) {
  if (!gvChMapIndex(map) || map->count == 0) return 0;
  const int* ids = map->channelIds;
  // The upper bound passes over every entry of the current channel. With ids 1, 3, 3, the channel
  // after 1 is 3, and after 3 it is 0 for none.
  const int* hi = std::upper_bound(ids, ids + map->count, channelId);
  return hi == ids + map->count ? 0 : *hi;
}

int gvChGetChannelBefore(GVchMap* map, int channelId) {
  if (!gvChMapIndex(map) || map->count == 0) return 0;
  const int* ids = map->channelIds;
  // Zero stands for no channel, so stepping back from it starts at the largest id.
  if (channelId == 0) return ids[map->count - 1];
  // The current channel need not be in the map: with ids 1, 3, 3, both 2 and 3 lead back to 1.
  const int* lo = std::lower_bound(ids, ids + map->count, channelId);
  return lo == ids ? 0 : *(lo - 1);
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Channel map files
// ------------------------------------------------------------------------------------------------

static const char* const kGVchMapHeader = "id,channel_id,track,attribute,track_table_id,ch_map_table_id,record_id";
constexpr int kGVchMapColumns = 7;

// Text without a leading number gives 0 and anything after the digits is ignored, so "12ab" is 12.
// Values beyond int are held at its limits instead of wrapping.
static int gvChMapInt(const char* s) {
  long v = strtol(s, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return (int)v;
}

bool gvChReadMapStream(FILE* f, GVchMap* map, GVdata* data) {
  data = gvData(data);
  GVlineReader r;
  r.file = f;
  char* fields[kGVchMapColumns + 1] = {};
  // Room for one field more than the header has. The split returns the full number of fields, so a
  // header that is too long is told apart from a right one, and an empty file counts as 0 fields.
  int total = gvTrackReadLine(&r) < 0 ? 0 : gvTrackSplit(r.buf, fields, kGVchMapColumns + 1);
  // Only the number of fields is checked, not their names.
  if (total != kGVchMapColumns) {
    gvPostMsg(data, "err 4588 - Invalid VeskChMap file", kGVmsgLevelError);
    return false;
  }
  int row = 0, dropped = 0;
  while (gvTrackReadLine(&r) >= 0) {
    // Counts the lines the reader returns after the header; empty lines are not among them, so
    // this can differ from the line number in an editor.
    row++;
    int n = gvTrackSplit(r.buf, fields, kGVchMapColumns + 1);
    // Fields 1 to 3 are used, so four are enough: "1,5,2,translate_x" maps track 2 of channel 5.
    // Pointers past the row's own fields would still be those of an earlier row.
    if (n < 4) {
      gvTermPrintf("warn 4590 - channel map row %d has %d fields, skipped\n", row, n);
      continue;
    }
    int channel = gvChMapInt(fields[1]);
    int track = gvChMapInt(fields[2]);
    // The limit is what a tracks file may name at most, not the columns of the file loaded now,
    // since the map can be read before its tracks are in place.
    if (track < 0 || track >= kGVtrackHeaderMax) {
      gvPostMsgf(data, kGVmsgLevelError, "err 4591 - channel map row %d: track %d is not a column (0..%d), skipped",
                 row, track, kGVtrackHeaderMax - 1);
      continue;
    }
    // Tested before the add, so that a false result from gvChMapAdd below can be reported as a
    // failed allocation. Reading goes on to count the rows left out.
    if (map->count >= kGVchMapMax) {
      dropped++;
      continue;
    }
    if (!gvChMapAdd(map, channel, track, fields[3])) {
      gvPostMsg(data, "err 4593 - malloc failed, gvLoadChMap", kGVmsgLevelError);
      // The rows stored so far stay in the map, and the function still returns true.
      break;
    }
    gvTermPrintf("Mapped track offset %d to attribute %s\n", track, map->entries[map->count - 1].attribute);
  }
  if (dropped) gvPostMsgf(data, kGVmsgLevelError, "warn 4592 - kGVchMapMax hit, %d rows not stored", dropped);
  return true;
}

bool gvChReadMapFile(const char* path, GVchMap* map, GVdata* data) {
  data = gvData(data);
  gvTermPrintf("gvLoadChMap %s\n", path ? path : "");
  if (!map || !map->entries) return false;
  // Read on the main thread: only a regular file, so that a pipe cannot stop the frame.
  int fd = gvChOpenRead(data, path);
  if (fd < 0) return false;
  struct stat info;
  // The check is made on the open descriptor, so the file tested is the very one that is read.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    gvPostMsgf(data, kGVmsgLevelError, "err 4595 - channel map is not a regular file: %.200s", path);
    return false;
  }
  FILE* f = fdopen(fd, "r");
  // Until fdopen succeeds the descriptor has to be closed by hand; afterwards fclose closes it
  // with the stream.
  if (!f) {
    close(fd);
    return false;
  }
  bool ok = gvChReadMapStream(f, map, data);
  int rc = fclose(f);
  if (rc != 0) gvTermPrintf(" err 4286 - file close result: %d\n", rc);
  return ok;
}

void gvLoadChMap(const char* path, GVdata* data) {
  data = gvData(data);
  // Appends to the map in use and subscribes nobody: nodes get the new rows at their next
  // subscription or gvChSyncMap.
  gvChReadMapFile(path, &data->io.channels.map, data);
}

int gvSaveChMap(const char* path, GVdata* data) {
  data = gvData(data);
  const GVchMap& map = data->io.channels.map;
  GVfileWriter w;
  if (gvWriterOpen(&w, data, path, 1 << 20, 512) != kGVwriteOk) return 1;
  gvWriterPut(&w, kGVchMapHeader, strlen(kGVchMapHeader));
  gvWriterPut(&w, "\r\n", 2);
  // Six ints of up to 11 characters, six commas, CR LF and the terminator take 75 characters, so
  // 128 beyond the longest attribute is enough.
  char row[kGVchAttributeMax + 128];
  for (int i = 0; i < map.count; i++) {
    const GVchMapEntry& e = map.entries[i];
    // The first and last columns are numbered afresh from 1 in map order and the two table ids are
    // written as 0; the reader above uses none of these four.
    int n = snprintf(row, sizeof row, "%d,%d,%d,%s,%d,%d,%d\r\n", i + 1, e.channelId, e.track,
                     e.attribute ? e.attribute : "", 0, 0, i + 1);
    if (n > 0) gvWriterPut(&w, row, (size_t)(n < (int)sizeof row ? n : (int)sizeof row - 1));
  }
  if (gvWriterFinish(&w) != kGVwriteOk) return 1;
  gvTermPrintf("Saved %s\n", path);
  return 0;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Subscription and the property maps
// ------------------------------------------------------------------------------------------------

// Mapping lines are many at scale (one per node and entry): the first ones of a frame print.
static bool gvChTrace(GVchannels& c) {
  // A mapped field asks for two lines, so from a count of 0 the first 50 mappings are printed and
  // the rest are only counted.
  if (c.traceLines < kGVchTraceMax) {
    c.traceLines++;
    return true;
  }
  c.traceDropped++;
  return false;
}

static GVpropMap* gvChKindMap(GVchannels& c, int kind) {
  switch (kind) {
    case kGVchKindFloat: return &c.floatMap;
    case kGVchKindByte: return &c.byteMap;
    case kGVchKindInt: return &c.intMap;
    default: return nullptr;
  }
}

// Entries of released nodes are included until they have been swept.
int gvChPropCount(GVdata* data, int kind) {
  data = gvData(data);
  GVpropMap* m = gvChKindMap(data->io.channels, kind);
  return m ? m->count : 0;
}

static void gvChMapPropertyAt(GVdata* data, int track, int attr, const char* attribute, GVnode* node) {
  GVchannels& c = data->io.channels;
  if (gvChTrace(c)) gvTermPrintf("Map trackOffset %d to property %s\n", track, attribute);
  if (attr < 0) {
    if (gvChTrace(c)) gvTermPrintf("unknown property '%s'\n", attribute);
    return;
  }
  int kind = gvChAttributeKind(attr);
  GVpropMap* m = gvChKindMap(c, kind);
  if (!m || !m->entries) return;
  // The warning is given once until fullReported is reset, as one full map could otherwise repeat
  // it for every further field.
  if (m->count >= kGVpropMapMax) {
    if (!c.fullReported) gvPostMsg(data, "warn 6151 - kGVpropMapMax hit, further channel mappings ignored", kGVmsgLevelError);
    c.fullReported = true;
    return;
  }
  void* address = gvChAttributeAddress(attr, node);
  // Appended without looking for duplicates, so a node must be unmapped before it subscribes
  // again. The id is kept in the entry so that the sweep can recognise it without reading the
  // node.
  m->entries[m->count++] = GVpropEntry{address, track, node->id};
  // Lets gvChUnmapNodeAll skip nodes that have nothing mapped. Ids outside the table get no flag
  // and are searched for each time.
  if (c.nodeFlags && node->id > 0 && node->id < kGVnodeMax) c.nodeFlags[node->id] |= kGVchNodeSubscribed;
  // The order must follow the kGVchKind values, which index this table.
  static const char* const kKindName[kGVchKindCount] = {"float", "uchar", "int"};
  if (gvChTrace(c))
    gvTermPrintf("mapping %s trackOffset %d to memory address %p\n", kKindName[kind], track, address);
}

void gvChMapProperty(GVdata* data, int track, const char* attribute, GVnode* node) {
  data = gvData(data);
  if (!node) return;
  gvChMapPropertyAt(data, track, gvChAttributeIndex(attribute), attribute ? attribute : "", node);
}

static void gvChSubscribeAt(GVnode* node, GVdata* data, long long now) {
  GVchannels& c = data->io.channels;
  c.nextStepTime = now;  // playback starts with the first subscriber
  int first = 0, last = 0;
  gvChMapRange(&c.map, node->ch_input_id, &first, &last);
  // A channel that is not in the map gives an empty range, so nothing is mapped, though the clock
  // has been set all the same.
  for (int i = first; i < last; i++) {
    const GVchMapEntry& e = c.map.entries[c.map.byChannel[i]];
    gvChMapPropertyAt(data, e.track, e.attr, e.attribute, node);
  }
}

void gvChSubscribeNode(GVnode* node, GVdata* data) {
  GV_MAIN_THREAD_ONLY("gvChSubscribeNode");
  data = gvData(data);
  // A ch_input_id of 0 means the node listens to no channel, and the playback clock is left alone.
  if (!node || node->ch_input_id == 0) return;
  gvChSubscribeAt(node, data, gvChNow(data));
}

// Keeps the entries `keep` says yes to, in order; returns how many went.
template <typename Keep>
static int gvChCompact(GVpropMap* map, Keep keep) {
  if (!map || !map->entries) return 0;
  int out = 0;
  // Compacts in place: out never passes i, so no entry is overwritten before it is read. Dropping
  // B from A, B, C leaves A, C and one zeroed entry.
  for (int i = 0; i < map->count; i++)
    if (keep(map->entries[i])) map->entries[out++] = map->entries[i];
  int gone = map->count - out;
  if (gone) memset(map->entries + out, 0, sizeof(GVpropEntry) * (size_t)gone);
  map->count = out;
  return gone;
}

// Selects by address and not by node id, so the range may be one record or any other stretch of
// memory; the end is excluded.
void gvChUnmapNode(GVpropMap* map, const void* first, const void* end) {
  const char* lo = static_cast<const char*>(first);
  const char* hi = static_cast<const char*>(end);
  gvChCompact(map, [lo, hi](const GVpropEntry& e) {
    const char* a = static_cast<const char*>(e.address);
    return !(a >= lo && a < hi);
  });
}

void gvChUnmapNodeAll(GVnode* node, GVdata* data) {
  GV_MAIN_THREAD_ONLY("gvChUnmapNodeAll");
  data = gvData(data);
  if (!node) return;
  GVchannels& c = data->io.channels;
  bool known = c.nodeFlags && node->id > 0 && node->id < kGVnodeMax;
  // Saves a scan of three maps of up to kGVpropMapMax entries each. A node without a usable flag
  // is scanned for in any case.
  if (known && !(c.nodeFlags[node->id] & kGVchNodeSubscribed)) return;  // nothing of it is mapped
  for (GVpropMap* m : {&c.floatMap, &c.byteMap, &c.intMap}) gvChUnmapNode(m, node, node + 1);
  // Drops the dead mark along with the subscribed one, as no entry of this node is left to sweep.
  if (known) c.nodeFlags[node->id] = 0;
}

void gvChSweepDead(GVdata* data) {
  data = gvData(data);
  GVchannels& c = data->io.channels;
  c.deadPending = false;
  if (!c.nodeFlags) return;
  const uint8_t* flags = c.nodeFlags;
  for (GVpropMap* m : {&c.floatMap, &c.byteMap, &c.intMap})
    gvChCompact(m, [flags](const GVpropEntry& e) {
      return !(e.nodeId > 0 && e.nodeId < kGVnodeMax && (flags[e.nodeId] & kGVchNodeDead));
    });
}

void gvChSyncMap(GVdata* data) {
  data = gvData(data);
  // The frame writes through the property maps: they are rebuilt only between its steps.
  if (!gvIsMainThread()) {
    // On another thread this only queues the request, so the maps are not yet rebuilt when the
    // call returns.
    if (!gvPostTrack(data, GVtrackEvent{}))  // no columns: a re-subscription
      gvPostMsg(data, "err 6152 - channel re-subscription not handed to the main thread", kGVmsgLevelError);
    return;
  }
  GVchannels& c = data->io.channels;
  for (GVpropMap* m : {&c.floatMap, &c.byteMap, &c.intMap}) {
    if (m->entries && m->count) memset(m->entries, 0, sizeof(GVpropEntry) * (size_t)m->count);
    m->count = 0;
  }
  if (c.nodeFlags) {
    // Clears the flags up to the id counter instead of the whole table, held to the table's last
    // index.
    int last = data->map.nodeIdCounter < kGVnodeMax ? data->map.nodeIdCounter : kGVnodeMax - 1;
    if (last >= 0) memset(c.nodeFlags, 0, (size_t)last + 1);
  }
  c.deadPending = false;
  c.fullReported = false;
  if (c.map.count > 0) {
    // One clock reading for the whole pass: every subscriber would set the same time.
    struct Pass {
      // The traversal takes a plain callback and one pointer, so the record and the time travel
      // together in this struct.
      GVdata* data;
      long long now;
    } pass{data, gvChNow(data)};
    for (int i = 0; i < data->map.nodeRootCount; i++)
      gvTraverseSubtree(data->map.roots[i], [](GVnode* n, void* user) {
        auto* p = static_cast<Pass*>(user);
        if (n->ch_input_id != 0) gvChSubscribeAt(n, p->data, p->now);
      }, &pass);
  }
  gvTermPrintf("channel fields mapped: %d float, %d byte, %d int\n", c.floatMap.count, c.byteMap.count,
               c.intMap.count);
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Channel sets and channel commands
// ------------------------------------------------------------------------------------------------

static bool gvChSetPath(GVdata* data, char* out, size_t size, const char* kind) {
  int n = snprintf(out, size, "%s%s%04d.csv", data->io.files.csvPath, kind, data->io.channels.channelSet);
  // A path that did not fit is refused, since a cut one could name another file. Set 1 with the
  // kind "veskch" ends in veskch0001.csv.
  return n > 0 && (size_t)n < size;
}

void gvChLoadSet(GVdata* data) {
  GV_MAIN_THREAD_ONLY("gvChLoadSet");
  data = gvData(data);
  GVchannels& c = data->io.channels;
  char path[kGVmaxPath + 32];
  // The result is not looked at: the map below is read even if the tracks could not be opened. On
  // success the loader works on its own and its columns arrive later as a track event.
  if (gvChSetPath(data, path, sizeof path, "veskch")) gvChLoadTracks(path, data);
  // The set's map replaces the one in use, and only once it has been read.
  GVchMap fresh;
  // This map gets no index arrays: it is only filled and never searched.
  fresh.entries = static_cast<GVchMapEntry*>(calloc(kGVchMapMax, sizeof(GVchMapEntry)));
  if (!fresh.entries) {
    gvPostMsg(data, "err 4594 - malloc failed, gvChLoadSet", kGVmsgLevelError);
  } else if (gvChSetPath(data, path, sizeof path, "veskchmap") && gvChReadMapFile(path, &fresh, data)) {
    gvChMapClear(&c.map);
    // Only the entry arrays change places. The index arrays stay with the map in use and must be
    // marked stale, while the old array is freed through fresh below.
    std::swap(c.map.entries, fresh.entries);
    c.map.count = fresh.count;
    fresh.count = 0;
    c.map.indexStale = true;
  } else {
    // Frees the attribute copies of any rows that were read; the array itself goes just below, on
    // every path.
    gvChMapClear(&fresh);
  }
  free(fresh.entries);
  fresh.entries = nullptr;
  // Runs even when the new map could not be read, so the nodes are then subscribed again from the
  // old one.
  gvChSyncMap(data);
}

bool gvChStepNode(GVnode* node, int direction, GVdata* data) {
  GV_MAIN_THREAD_ONLY("gvChStepNode");
  data = gvData(data);
  if (!node) return false;
  // Must come before the channel changes, or the old channel's entries would go on writing to the
  // node. A frozen node loses its entries too but keeps its channel number.
  gvChUnmapNodeAll(node, data);
  if (node->freeze) return false;
  GVchMap* map = &data->io.channels.map;
  // Stepping goes round through 0: with channels 1 and 3, forward steps give 0, 1, 3, 0. At 0 the
  // subscription below does nothing and the node rests unmapped, yet the step still counts as
  // made.
  node->ch_input_id = direction > 0 ? gvChGetChannelAfter(map, node->ch_input_id)
                                    : gvChGetChannelBefore(map, node->ch_input_id);
  gvChSubscribeNode(node, data);
  return true;
}
