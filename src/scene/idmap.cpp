// [SECTION] Load tables
// [SECTION] Rows to nodes
// [SECTION] The orphan pass
// [SECTION] Branch levels
// [SECTION] Record tags
#include "scene/idmap.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/data.h"
#include "core/msg.h"
#include "scene/scene_internal.h"
#include "scene/tree.h"
#include "scene/walk.h"

// [SECTION] Load tables

static bool gvStoredIdValid(int id) { return id >= 1 && id <= kGVstoredIdMax; }

// Run before a load, this forgets the ids of the previous one. fileIdMax and orphanCount tell how
// much of the tables to zero, so they are read first and set to 0 only after the memsets; the
// other order would leave old node pointers behind for the next load to find.
void gvMapSortClear(GVdata* data) {
  data = gvData(data);
  if (!data) return;
  GVmap& m = data->map;
  // Only the part a load used: a full clear would touch 32 MB for a handful of rows.
  int top = m.fileIdMax < kGVnodeMax ? m.fileIdMax : kGVnodeMax - 1;
  if (m.fileIdTable) memset(m.fileIdTable, 0, sizeof(GVnode*) * (size_t)(top + 1));
  m.fileIdMax = 0;
  int used = m.orphanCount;
  if (used > kGVnodeMax) used = kGVnodeMax;
  if (m.orphanIds && used > 0) memset(m.orphanIds, 0, sizeof(int) * (size_t)used);
  if (m.orphanParentIds && used > 0) memset(m.orphanParentIds, 0, sizeof(int) * (size_t)used);
  if (m.orphanNodeIds && used > 0) memset(m.orphanNodeIds, 0, sizeof(int) * (size_t)used);
  m.orphanCount = 0;
  m.linkOrphanCount = 0;
  m.rowCount = 0;
}

// Bounds-checked lookup: a stored id taken raw from a row may be passed, since 0, a negative or a
// too large one gives null just as an unused id does.
GVnode* gvMapNodeByStoredId(GVdata* data, int storedId) {
  data = gvData(data);
  if (!data || !data->map.fileIdTable || !gvStoredIdValid(storedId)) return nullptr;
  return data->map.fileIdTable[storedId];
}

// Enters the node in the id table and, where its place is not final yet, in three parallel orphan
// lists: entry i of each describes the same waiting row. gvMapResolveOrphans works these off after
// the last row.
void gvMapSortAdd(GVnode* node, GVdata* data, int storedId, int storedParentId) {
  data = gvData(data);
  if (!node || !data || !data->map.fileIdTable) return;
  GVmap& m = data->map;
  if (!gvStoredIdValid(storedId)) {
    gvTermPrintf("err 4833 - id: %d out of range, gvMapSortAdd()\n", storedId);
    return;
  }
  // A repeated stored id is accepted and the last row wins: later lookups by that id, as a parent
  // or as a link's far end, reach the newer node.
  if (m.fileIdTable[storedId]) gvTermPrintf("warning 4834 - id: %d previously used in table, overwriting\n", storedId);
  m.fileIdTable[storedId] = node;
  // The high-water mark gvMapSortClear relies on; an entry written above it would survive the
  // clear.
  if (storedId > m.fileIdMax) m.fileIdMax = storedId;
  node->fileId = storedId;

  bool link = node->type == kGVnodeTypeLink;
  // Roots and nodes already under a real parent are finished here. A link waits even when its
  // parent was found, because its far end may be a row still to come.
  if (!link && !(node->parent && gvIsNullNode(data, node->parent))) return;
  // This list is allocated when the first row has to wait, unlike the other two, which the scene's
  // table setup makes.
  if (!m.orphanNodeIds) m.orphanNodeIds = static_cast<int*>(calloc(kGVnodeMax, sizeof(int)));
  if (m.orphanCount >= kGVnodeMax - 1 || !m.orphanIds || !m.orphanParentIds || !m.orphanNodeIds) {
    gvTermWrite("err 4835 - kGVnodeMax node limit exceeded\n");
    return;
  }
  if (m.orphanCount < 5) {
    if (link) gvTermPrintf("link id: %d   parent_id: %d\n", storedId, storedParentId);
    else gvTermPrintf("orphan node id: %d   parent_id: %d\n", storedId, storedParentId);
  }
  // The entry keeps the real id of its node as well: a later row with the same stored id
  // takes over the table entry, and this row must still be resolved as itself.
  m.orphanIds[m.orphanCount] = storedId;
  m.orphanParentIds[m.orphanCount] = storedParentId;
  m.orphanNodeIds[m.orphanCount] = node->id;
  m.orphanCount++;
  if (link) m.linkOrphanCount++;
}

// [SECTION] Rows to nodes

// Parent by stored id; unknown ids give the null node, so the row waits.
static GVnode* gvMapFindParent(GVdata* data, int storedParentId) {
  // Ids above the range get a line of their own; the lookup below gives null for them as well, so
  // such a row goes under the null node like one whose parent has not been read yet.
  if (storedParentId > kGVstoredIdMax)
    gvTermPrintf("err 4834 - id: %d out of range, gvMapSortAdd()\n", storedParentId);
  GVnode* p = gvMapNodeByStoredId(data, storedParentId);
  return p ? p : data->map.roots[kGVrootNull];
}

// Returns the existing root at this index when it has the expected type, so loading a table does
// not add a second camera or grid root beside the start-up one. A missing or different root leads
// to a new node.
static GVnode* gvMapRoot(GVdata* data, int index, int type) {
  GVmap& m = data->map;
  GVnode* r = index < m.nodeRootCount ? m.roots[index] : nullptr;
  if (r && r->type == type) return r;
  return gvNodeNew(nullptr, data, type);
}

// A new node for a row: made here, or the pin built for it when the row came with one.
static GVnode* gvMapNew(GVdata* data, GVnode* parent, int type, bool built, GVnode* node) {
  return built ? gvNodeNewBuilt(parent, data, node) : gvNodeNew(parent, data, type);
}

// Common path of both row entry points: count the row, check the limits, choose or create the
// node, then record it through gvMapSortAdd. A null result means nothing was recorded, and a
// prebuilt pin then still belongs to the caller.
static GVnode* gvMapNodeMake(GVdata* data, int branchLevel, int storedId, int type, int storedParentId, bool built,
                             GVnode* node) {
  data = gvData(data);
  if (!data || !data->map.roots || !data->map.fileIdTable) return nullptr;
  GVmap& m = data->map;
  // Counted before any check, so rowCount includes the rows that are refused below.
  m.rowCount++;
  if (m.nodeCount >= kGVnodeMax) return nullptr;
  // Checked before anything is created: a row that cannot be recorded makes no node.
  if (!gvStoredIdValid(storedId)) {
    gvTermPrintf("err 4833 - id: %d out of range, gvMapSortAdd()\n", storedId);
    return nullptr;
  }

  GVnode* made = nullptr;
  // Level 0 rows are roots and their parent id is not looked up. The null, camera and grid roots
  // may be reused; a pin root is created for each row.
  if (branchLevel <= 0) {
    switch (type) {
      case kGVnodeTypeNull:
        // Stored id 1 stands for the scene's own null root; a null row with another id gets a node
        // of its own.
        made = storedId == 1 ? gvMapRoot(data, kGVrootNull, kGVnodeTypeNull) : gvNodeNew(nullptr, data, type);
        break;
      case kGVnodeTypeCamera: made = gvMapRoot(data, kGVrootCamera, kGVnodeTypeCamera); break;
      case kGVnodeTypePin: made = gvMapNew(data, nullptr, type, built, node); break;
      case kGVnodeTypeGrid: made = gvMapRoot(data, kGVrootGrid, kGVnodeTypeGrid); break;
      default:
        gvTermPrintf("err 4840 - id: %d type: %d unknown\n", storedId, type);
        return nullptr;
    }
  } else {
    GVnode* parent = gvMapFindParent(data, storedParentId);
    if (!parent) {  // no null node to wait under (no default scene)
      gvTermPrintf("err 4843 - id: %d parent_id: %d has no place to wait\n", storedId, storedParentId);
      return nullptr;
    }
    if (branchLevel == 1 && type == kGVnodeTypeCamera) {
      GVnode* camRoot = m.nodeRootCount > kGVrootCamera ? m.roots[kGVrootCamera] : nullptr;
      if (camRoot && camRoot->type != kGVnodeTypeCamera) camRoot = nullptr;
      if (!camRoot) camRoot = parent;
      // Stored ids 3 to 6 map to children 0 to 3 of the camera root, so these rows reuse the
      // cameras already there. Id 4 gives slot 1; with three children, id 6 gives slot 3, which
      // fails the count test, and a new camera is made.
      int slot = storedId - 3;
      if (storedId >= 3 && storedId <= 6 && slot < camRoot->child_count && camRoot->child[slot] &&
          camRoot->child[slot]->type == kGVnodeTypeCamera)
        made = camRoot->child[slot];
      else
        made = gvNodeNew(camRoot, data, type);
    } else {
      // When the parent is unknown so far, parent is the null node here, and that is what makes
      // gvMapSortAdd queue the row.
      made = gvMapNew(data, parent, type, built, node);
    }
  }
  if (!made) return nullptr;
  gvMapSortAdd(made, data, storedId, storedParentId);
  return made;
}

GVnode* gvMapNodeFromRow(GVdata* data, int branchLevel, int storedId, int type, int storedParentId) {
  return gvMapNodeMake(data, branchLevel, storedId, type, storedParentId, false, nullptr);
}

// The type is fixed to pin because only pin rows come with a node already built; built may be
// null, which the flag passed along keeps apart from a row without one.
GVnode* gvMapNodeFromBuiltRow(GVdata* data, int branchLevel, int storedId, int storedParentId, GVnode* built) {
  return gvMapNodeMake(data, branchLevel, storedId, kGVnodeTypePin, storedParentId, true, built);
}

// [SECTION] The orphan pass

static void gvMapDrop(GVdata* data, GVnode* node) {
  // As the delete command does; a failed row is removed even where a delete would be refused.
  gvNodeRemoveImpl(data, node, true, true, true);
}

// Second half of a load, once all stored ids are known. If row 12 names parent 40 and row 40 comes
// later, 12 was put under the null node and is moved to 40 here; if 40 never came, 12 is deleted.
// Links also get their far end attached.
void gvMapResolveOrphans(GVdata* data) {
  data = gvData(data);
  if (!data || !data->map.fileIdTable || !data->map.orphanIds) return;
  GVmap& m = data->map;
  int count = m.orphanCount;
  for (int i = 0; i < count; i++) {
    // Limits messages by position in the list, not by how many were posted: entries 0 to 5 may
    // report, later ones are handled silently.
    bool say = i < kGVmapMsgMax;
    int sid = m.orphanIds[i];
    int spid = m.orphanParentIds[i];
    GVnode* node = nullptr;
    if (m.orphanNodeIds) {
      // Goes by the node's real id, as two rows may share a stored id and the id table knows only
      // the later one.
      int real = m.orphanNodeIds[i];
      if (real > 0 && real < kGVnodeMax) node = m.nodeById[real];
    } else {
      node = gvMapNodeByStoredId(data, sid);
    }
    if (!node) continue;  // already released with an earlier entry's subtree
    GVnode* parent = gvMapNodeByStoredId(data, spid);

    if (!parent) {
      gvMapDrop(data, node);
      if (say) gvPostMsgf(data, kGVmsgLevelError, "warn 4836 - orphan id: %d  missing parent_id: %d", sid, spid);
      continue;
    }

    if (node->type == kGVnodeTypeLink) {
      // While a link waits, child_index carries the stored id of its far end. It is read once and
      // zeroed, so that it is an ordinary child index again before the link is moved or deleted.
      int farId = node->child_index;
      node->child_index = 0;
      GVnode* far = gvMapNodeByStoredId(data, farId);
      if (!far) {
        gvMapDrop(data, node);
        if (say) gvPostMsgf(data, kGVmsgLevelWarning, "warn 4837 - link id: %d  missing child_id: %d", sid, farId);
        continue;
      }
      // Moved to end A first, then attached to end B: moving a link takes it out of end A's
      // array only, so the far end keeps it.
      if (parent != node->parent) {
        if (gvIsNullNode(data, parent)) {
          gvMapDrop(data, node);
          if (say) gvPostMsgf(data, kGVmsgLevelWarning, "warn 4839 - del orphan id: %d   parent_id: %d", sid, spid);
          continue;
        }
        if (far == parent || gvNodeMove(data, node, parent) != kGVmoveDone) {
          gvMapDrop(data, node);
          if (say) gvPostMsgf(data, kGVmsgLevelWarning, "warn 4838 - cant attach link id: %d", sid);
          continue;
        }
        if (say) gvPostMsgf(data, kGVmsgLevelWarning, "orphan id: %d attached to parent_id: %d", sid, spid);
      }
      // A link may not join a node to itself, nor end on another link. This also covers links that
      // needed no move above.
      if (far == node->parent || far->type == kGVnodeTypeLink) {
        gvMapDrop(data, node);
        if (say) gvPostMsgf(data, kGVmsgLevelWarning, "warn 4838 - cant attach link id: %d", sid);
        continue;
      }
      node->child[0] = far;
      if (!gvNodeAttach(data, node, far)) {
        // The end is cleared before the drop, so the removal does not meet a far node that never
        // took the link in.
        node->child[0] = nullptr;
        gvMapDrop(data, node);
        if (say) gvPostMsgf(data, kGVmsgLevelWarning, "warn 4838 - cant attach link id: %d", sid);
      }
      continue;
    }

    if (gvIsNullNode(data, parent)) {
      gvMapDrop(data, node);
      if (say) gvPostMsgf(data, kGVmsgLevelWarning, "warn 4839 - del orphan id: %d   parent_id: %d", sid, spid);
      continue;
    }
    GVmoveResult r = gvNodeMove(data, node, parent);
    // Happens when rows name each other as parents: with 12 under 13 and 13 under 12, the first
    // entry moves 12 below 13, then moving 13 below 12 is refused and 13 is deleted.
    if (r == kGVmoveLoop) {
      gvMapDrop(data, node);
      if (say) gvPostMsgf(data, kGVmsgLevelWarning, "warn 4841 - orphan id: %d  parent_id: %d would close a loop, deleted", sid, spid);
      continue;
    }
    if (r != kGVmoveDone) {
      gvMapDrop(data, node);
      if (say) gvPostMsgf(data, kGVmsgLevelWarning, "warn 4842 - cant attach orphan id: %d to parent_id: %d, deleted", sid, spid);
      continue;
    }
    if (say) gvPostMsgf(data, kGVmsgLevelWarning, "orphan id: %d attached to parent_id: %d", sid, spid);
  }
  m.orphanCount = 0;  // resolved once: a second call finds nothing to do
}

// [SECTION] Branch levels

void gvSetBranchLevels(GVnode* node) {
  if (!node) return;
  node->branch_level = node->parent ? node->parent->branch_level + 1 : 0;
  GVwalkStack stack;
  // end A owns a link's level; a damaged tree that loops is left part done
  gvWalkPre(stack, node, 0, [](GVnode* n, GVnode* holder) {
    if (holder) n->branch_level = holder->branch_level + 1;
    return kGVwalkEnter;
  });
}

// [SECTION] Record tags

constexpr int kGVtagHashSize = 1 << 22;  // more than twice kGVtagMax: short probes
constexpr int kGVtagCountMax = kGVtagMax - 1;

GVrecordTag* gvNewTag() {
  GVrecordTag* t = static_cast<GVrecordTag*>(calloc(1, sizeof(GVrecordTag)));
  if (!t) {
    gvTermWrite("err 4279 - malloc failed to create gvNewTag\n");
    return nullptr;
  }
  // Holds a fixed number and is not updated when gvTagFit shrinks the block, so it does not tell
  // the allocated size.
  t->size = 384;
  return t;
}

// Keeps the block up to the title's terminator. With 8-byte pointers title starts at byte 36, so
// 20 characters need 36 + 21 = 57 bytes. Afterwards the tag must not be copied as a whole struct,
// since the end of the title array is no longer allocated. The old pointer must be replaced by the
// result.
GVrecordTag* gvTagFit(GVrecordTag* tag) {
  if (!tag) return nullptr;
  // The bounded length copes with a title that fills the array without a terminator: it is cut at
  // 333 characters.
  size_t n = strnlen(tag->title, sizeof tag->title - 1);
  tag->title[n] = '\0';
  void* fitted = realloc(tag, offsetof(GVrecordTag, title) + n + 1);
  return fitted ? static_cast<GVrecordTag*>(fitted) : tag;
}

void gvFreeTag(GVrecordTag* tag) {
  if (!tag) return;
  free(tag->description);
  free(tag);
}

// Multiplying the table id before the xor keeps pairs such as (1, 2) and (2, 1) apart. The shifts
// and multiplications spread the key over all bits, so consecutive record ids do not crowd
// neighbouring slots once the mask keeps the low 22.
static uint32_t gvTagHash(int tableId, int64_t recordId) {
  uint64_t x = (uint64_t)recordId ^ ((uint64_t)(uint32_t)tableId * 0x9E3779B97F4A7C15ull);
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return (uint32_t)x & (kGVtagHashSize - 1);
}

// Creates whichever tag tables are missing. After a partial failure the ones that were allocated
// stay, and the next call tries only the others.
static bool gvTagListsReady(GVdata* data) {
  GVmap& m = data->map;
  if (!m.recordTags) m.recordTags = static_cast<GVrecordTag**>(calloc(kGVtagMax, sizeof(GVrecordTag*)));
  if (!m.sortTags) m.sortTags = static_cast<GVrecordTag**>(calloc(kGVtagMax, sizeof(GVrecordTag*)));
  if (!m.recordTagHash) m.recordTagHash = static_cast<int*>(calloc(kGVtagHashSize, sizeof(int)));
  if (m.recordTags && m.sortTags && m.recordTagHash) return true;
  gvPostMsg(data, "err 4844 - malloc failed, record tag list", kGVmsgLevelError);
  return false;
}

// Hash slot holding the key, or the empty slot where it would go.
static int gvTagProbe(const GVmap& m, int tableId, int64_t recordId) {
  uint32_t h = gvTagHash(tableId, recordId);
  for (;;) {
    int e = m.recordTagHash[h];
    if (e == 0) return (int)h;
    const GVrecordTag* t = m.recordTags[e - 1];
    if (t && t->table_id == tableId && t->record_id == recordId) return (int)h;
    h = (h + 1) & (kGVtagHashSize - 1);
  }
}

bool gvAddTag(GVdata* data, GVrecordTag* tag) {
  data = gvData(data);
  if (!data || !tag) return false;
  GVmap& m = data->map;
  if (m.recordTagCount >= kGVtagCountMax) {
    gvPostMsg(data, "error 4834 - kGVtagMax exceeded", kGVmsgLevelError);
    return false;
  }
  if (!gvTagListsReady(data)) return false;
  int h = gvTagProbe(m, tag->table_id, tag->record_id);
  int e = m.recordTagHash[h];
  if (e != 0) {
    // Same record again: the new tag takes the old one's slot in both lists.
    GVrecordTag* old = m.recordTags[e - 1];
    // The key is unchanged, so the hash entry stays valid and only the pointers are swapped. The
    // old tag is freed after both lists have let go of it, and not at all when the same tag is
    // added twice.
    m.recordTags[e - 1] = tag;
    m.sortTags[e - 1] = tag;
    if (old != tag) gvFreeTag(old);
    return true;
  }
  int slot = m.recordTagCount++;
  m.recordTags[slot] = tag;
  m.sortTags[slot] = tag;
  m.sortTagCount = m.recordTagCount;
  // Index plus 1: the first tag, in slot 0, is stored as 1.
  m.recordTagHash[h] = slot + 1;
  return true;
}

// Uses data as given, without going through gvData, so it must not be null here. Before the first
// tag is added there is no hash table and nothing is done.
void gvTagPrefetch(GVdata* data, int tableId, int64_t recordId) {
  const GVmap& m = data->map;
  if (m.recordTagHash) __builtin_prefetch(&m.recordTagHash[gvTagHash(tableId, recordId)], 1);
}

GVrecordTag* gvFindTag(GVdata* data, int tableId, int64_t recordId) {
  data = gvData(data);
  if (!data || !data->map.recordTagHash || !data->map.recordTags) return nullptr;
  int e = data->map.recordTagHash[gvTagProbe(data->map, tableId, recordId)];
  return e ? data->map.recordTags[e - 1] : nullptr;
}

// recordTags owns the tags and sortTags holds the same pointers, so only the first is freed
// through. The tables themselves stay allocated for the next load.
void gvTagListClear(GVdata* data) {
  data = gvData(data);
  if (!data) return;
  GVmap& m = data->map;
  if (m.recordTags) {
    for (int i = 0; i < m.recordTagCount; i++) {
      gvFreeTag(m.recordTags[i]);
      m.recordTags[i] = nullptr;
    }
  }
  if (m.sortTags) memset(m.sortTags, 0, sizeof(GVrecordTag*) * (size_t)m.sortTagCount);
  if (m.recordTagHash) memset(m.recordTagHash, 0, sizeof(int) * kGVtagHashSize);
  m.recordTagCount = 0;
  m.sortTagCount = 0;
}

// Works in two passes: the nodes' tags are first only marked, then the list is compacted and the
// hash rebuilt. Emptying hash slots during the search would cut probe chains and hide tags stored
// further along.
int gvRemoveTagsOf(GVdata* data, GVnode* const* nodes, size_t count, std::vector<GVrecordTag*>* taken) {
  data = gvData(data);
  if (!data || !nodes) return 0;
  GVmap& m = data->map;
  if (!m.recordTags || !m.recordTagHash || m.recordTagCount == 0) return 0;
  std::vector<unsigned char> gone((size_t)m.recordTagCount, 0);
  int removed = 0;
  constexpr size_t kAhead = 8;  // slots fetched this many nodes ahead: a million of them lie far apart
  for (size_t i = 0; i < count; i++) {
    if (i + kAhead < count && nodes[i + kAhead])
      __builtin_prefetch(&m.recordTagHash[gvTagHash(nodes[i + kAhead]->table_id, nodes[i + kAhead]->record_id)]);
    const GVnode* n = nodes[i];
    if (!n) continue;
    int e = m.recordTagHash[gvTagProbe(m, n->table_id, n->record_id)];
    // Skips nodes without a tag, and a second node with the same key, so a tag is counted and
    // handed over once.
    if (e == 0 || gone[(size_t)e - 1]) continue;
    gone[(size_t)e - 1] = 1;
    removed++;
  }
  if (removed == 0) return 0;
  // w is the next free place and never passes i, so the list closes up in place. With A, B, C, D
  // and B gone, C and D move to slots 1 and 2 and w ends at 3; C's hash entry changes from 3 to 2.
  int w = 0;
  for (int i = 0; i < m.recordTagCount; i++) {
    GVrecordTag* t = m.recordTags[i];
    if (gone[(size_t)i]) {
      if (taken) taken->push_back(t);
      else gvFreeTag(t);
      continue;
    }
    m.recordTags[w++] = t;
  }
  for (int i = w; i < m.recordTagCount; i++) m.recordTags[i] = nullptr;
  m.recordTagCount = w;
  // Open addressing keeps no holes: the kept tags are hashed again in their new slots.
  memset(m.recordTagHash, 0, sizeof(int) * kGVtagHashSize);
  for (int i = 0; i < w; i++) {
    // sortTags is refilled in recordTags order, so any different order it had is lost.
    if (m.sortTags) m.sortTags[i] = m.recordTags[i];
    if (m.recordTags[i]) m.recordTagHash[gvTagProbe(m, m.recordTags[i]->table_id, m.recordTags[i]->record_id)] = i + 1;
  }
  if (m.sortTags)
    for (int i = w; i < m.sortTagCount; i++) m.sortTags[i] = nullptr;
  m.sortTagCount = w;
  return removed;
}
