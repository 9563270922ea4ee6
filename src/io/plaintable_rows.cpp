// The main thread's half: a table's rows become pins and groups, replacing what its last load made.
#include "io/plaintable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <charconv>
#include <cmath>
#include <cfloat>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/data.h"
#include "core/helpers.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "core/os.h"
#include "io/csvread.h"
#include "io/io.h"
#include "io/jsonread.h"
#include "io/noderow.h"
#include "io/parallel.h"
#include "io/plaintable_internal.h"
#include "io/tablekey.h"
#include "render/textbox_data.h"
#include "scene/idmap.h"
#include "scene/node.h"
#include "scene/nodechunk.h"
#include "scene/tree.h"

// ------------------------------------------------------------------------------------------------
// [SECTION] Rows into the scene (main thread)
// ------------------------------------------------------------------------------------------------


GVgridSpan gvGridSpan(GVdata* data) {
  GVgridSpan s = {{-180, -90, 0}, {180, 90, 90}};
  GVnode* g = data->map.roots && data->map.nodeRootCount > kGVrootGrid ? data->map.roots[kGVrootGrid] : nullptr;
  if (!g || g->type != kGVnodeTypeGrid) return s;
  float w = (float)g->segments[0] * g->aux_a[0] * g->scale[0];
  float d = (float)g->segments[1] * g->aux_a[1] * g->scale[1];
  float h = g->segments[2] > 0 ? (float)g->segments[2] * g->aux_a[2] * g->scale[2] : d / 2;
  if (!(w > 0) || !(d > 0)) return s;
  s.lo[0] = g->translate[0] - w / 2;
  s.hi[0] = g->translate[0] + w / 2;
  s.lo[1] = g->translate[1] - d / 2;
  s.hi[1] = g->translate[1] + d / 2;
  s.lo[2] = g->translate[2];
  s.hi[2] = g->translate[2] + h;
  return s;
}

namespace {

int gvClampInt(float v, int lo, int hi) {
  if (!(v == v)) return lo;
  double r = std::floor((double)v + 0.5);
  return r < lo ? lo : r > hi ? hi : (int)r;
}

void gvStoreAttr(GVdata* data, GVnode* n, const GVplainOut& o, float v, const GVgridSpan& grid) {
  const GVplainAttr& a = kGVplainAttrs[o.attr];
  char* field = reinterpret_cast<char*>(n) + a.offset;
  if (o.mode == kGVplainDefault && a.target >= kToGridX && a.target <= kToGridZ) {
    int k = a.target - kToGridX;
    v = grid.lo[k] + v * (grid.hi[k] - grid.lo[k]);
  }
  switch (a.kind) {
    case kAttrFloat: memcpy(field, &v, sizeof v); return;
    case kAttrByte: *reinterpret_cast<unsigned char*>(field) = (unsigned char)gvClampInt(v, 0, 255); return;
    default: break;
  }
  int* f = reinterpret_cast<int*>(field);
  if (f == &n->color_index) {
    int index = gvClampInt(v, 0, 0x7FFFFFFF);
    n->color_index = index;
    gvSetIndexColor(&n->color_index, n->color);
    if (o.mode == kGVplainPalette && index >= kGVpaletteSize) gvKeyColor(index, n->color);  // a colour of its own
  } else if (f == &n->topo) {
    n->topo = gvClampInt(v, 0, kGVtopoCount - 1);
    int geo = gvTopoGeometry(n->topo, n->parent == nullptr);
    if (geo >= 0) n->geometry = geo;
    gvSetTagOffset(n);
  } else if (f == &n->geometry) {
    // As a node table reads it; codes between the shapes and the models name nothing: the last shape.
    int g = gvClampInt(v, 0, 0x7FFFFFFF);
    if (g < kGVgeometryModelFirst) g = std::min(g, 19);  // the built-in shapes are 0..19
    gvGeometryCodeFields(n, g);
    gvGeometryCodeScene(data, n, g);
    gvSetTagOffset(n);
  } else if (f == &n->texture_id) {
    n->extTextureId = gvClampInt(v, 0, 0x7FFFFFFF);
    GVioHooks& h = data->io.files.hooks;
    if (n->extTextureId && h.textureSyncAdd) h.textureSyncAdd(data, n->id);
  } else if (f == &n->facet || f == &n->shader || f == &n->tag_mode) {
    *f = gvClampInt(v, 0, 6);
  } else if (f == &n->selected) {
    *f = gvClampInt(v, 0, 1);
  } else {
    *f = gvClampInt(v, 0, 0x7FFFFFFF);
  }
}

bool gvTakeTag(GVdata* data, GVrecordTag** slot) {
  GVrecordTag* t = *slot;
  if (!t) return false;
  *slot = nullptr;
  if (gvAddTag(data, t)) return true;
  gvFreeTag(t);
  return false;
}

// The node's tag is made once its ids are set: the nodes are made without the tag of creation,
// so each gets its tag once instead of an id tag first and its title after.
void gvFinishNode(GVdata* data, GVnode* n, int tableId, int64_t recordId) {
  n->table_id = tableId;
  n->record_id = recordId;
  n->worldPos[0] = n->translate[0];
  n->worldPos[1] = n->translate[1];
  n->worldPos[2] = n->translate[2] + 5.0f;
  if (data->map.hooks.setNodeTag) data->map.hooks.setNodeTag(n, data);
}

// Record tags out of the scene, freed off the main thread.
void gvFreeTagsThread(void* arg) {
  auto* tags = static_cast<std::vector<GVrecordTag*>*>(arg);
  for (GVrecordTag* t : *tags) gvFreeTag(t);
  delete tags;
}
}  // namespace

GVplainTables::Entry* gvTableEntry(GVdata* data, const GVplainLoad* L) {
  GVplainTables* t = data->io.files.plainTables.get();
  if (!t || L->entry >= t->list.size() || t->list[L->entry].serial != L->serial) return nullptr;
  return &t->list[L->entry];
}

namespace {

// A load of a table already loaded this run replaces what the earlier one made: its rows and
// group roots are deleted as the delete command would (with anything below them that came from
// them), and so are their record tags, so the new mapping is all that shows. Nodes of others
// hung below them (made by the user, or by another file) are moved to the root list and kept.
// Runs once the new rows are read and mapped: a load that fails before that keeps the old pins.
void gvPlainReplace(GVdata* data, GVplainLoad* L) {
  GVfilePaths& f = data->io.files;
  if (!f.plainTables) f.plainTables = std::make_shared<GVplainTables>();
  GVplainTables& t = *f.plainTables;
  size_t e = 0;
  while (e < t.list.size() && t.list[e].key != L->key) e++;
  bool again = e < t.list.size();
  if (!again) {
    t.list.emplace_back();
    t.list.back().key = L->key;
  }
  GVplainTables::Entry& entry = t.list[e];
  L->entry = e;
  L->serial = entry.serial = ++t.serials;  // an earlier load still coming in stops here
  entry.file = L->file;
  if (!again) return;
  GVmap& m = data->map;
  std::vector<GVnode*> made;
  made.reserve(entry.ids.size());
  int last = m.nodeIdCounter < kGVnodeMax ? m.nodeIdCounter : kGVnodeMax - 1;
  std::vector<unsigned char> mine((size_t)last + 1, 0);
  for (int id : entry.ids) {
    GVnode* n = id > 0 && id <= last ? m.nodeById[id] : nullptr;
    if (!n || mine[(size_t)id]) continue;
    mine[(size_t)id] = 1;
    made.push_back(n);
  }
  std::vector<int>().swap(entry.ids);
  std::vector<uint64_t>().swap(entry.at);
  std::vector<GVnode*> others;
  for (GVnode* n : made)
    for (int i = 0; i < n->child_count; i++) {
      GVnode* c = n->child[i];
      if (c && c->parent == n && c->type != kGVnodeTypeLink && !mine[(size_t)c->id]) others.push_back(c);
    }
  for (GVnode* c : others) gvNodeReparent(data, c, nullptr);
  auto* gone = new (std::nothrow) std::vector<GVrecordTag*>();
  int tags = gvRemoveTagsOf(data, made.data(), made.size(), gone);
  if (gone && gvosBeginThread(gvFreeTagsThread, gone) == 0) gvFreeTagsThread(gone);
  int removed = gvNodesDelete(data, made.data(), made.size());
  gvUpdateTouch(data);
  gvPostMsgf(data, kGVmsgLevelStatus, "table %.120s loaded again: %d nodes and %d tags of the last load replaced",
             L->name.c_str(), removed, tags);
  if (!others.empty())
    gvPostMsgf(data, kGVmsgLevelStatus, "table %.120s: %d nodes below its old pins kept as roots", L->name.c_str(),
               (int)others.size());
}
}  // namespace


void gvApplyGroups(GVdata* data, GVplainLoad* L) {
  gvPlainReplace(data, L);
  GVplainTables::Entry* entry = gvTableEntry(data, L);
  if (entry) {
    entry->ids.reserve(L->groupName.size() + L->order.size());
    entry->at.reserve(L->groupName.size() + L->order.size());
  }
  GVgridSpan grid = gvGridSpan(data);
  L->groupNode.assign(L->groupName.size(), nullptr);
  for (size_t g = 0; g < L->groupName.size(); g++) {
    GVnode* n = gvNodeNewUntagged(nullptr, data, kGVnodeTypePin);
    if (!n) {
      L->failed++;
      continue;
    }
    for (int k = 0; k < 3; k++) {
      float v = L->groupPos[k][g];
      if (v == v) n->translate[k] = grid.lo[k] + v * (grid.hi[k] - grid.lo[k]);
    }
    gvTakeTag(data, &L->groupTag[g]);
    gvFinishNode(data, n, L->tableId, L->groupRecord[g]);
    if (entry) {
      entry->ids.push_back(n->id);
      entry->at.push_back(kGVrowNone);
    }
    L->groupNode[g] = n;
    if (!L->firstRoot) L->firstRoot = n;
  }
}

// Rows order[from, to) become pins.
void gvApplyRows(GVdata* data, GVplainLoad* L, size_t from, size_t to) {
  // The batch's built pins join the scene's node storage; each is linked below or handed back.
  GVnodeChunk* chunk = nullptr;
  size_t batch = from / (size_t)kGVplainBatchRows;
  if (batch < L->chunk.size()) std::swap(chunk, L->chunk[batch]);
  GVplainTables::Entry* entry = gvTableEntry(data, L);
  if (!entry) {  // a later load of the same table took over
    gvNodeChunkFree(chunk);
    return;
  }
  bool built = chunk && gvNodeChunkAdopt(data, chunk);
  if (chunk && !built) gvNodeChunkFree(chunk);  // the rows make their nodes here
  GVgridSpan grid = gvGridSpan(data);
  bool trees = !L->parentRow.empty();
  if (trees && L->nodeOfRow.empty()) L->nodeOfRow.assign((size_t)L->rows, nullptr);
  // Each record tag goes in just before its pin, whose tag call looks it up again at once; the
  // tags and their hash slots (found from the row's key) are far apart in a large table, so both
  // are fetched a few rows ahead.
  const bool tagged = !L->rowTag.empty();
  constexpr size_t kAhead = 8;
  auto tagOf = [&](size_t i) { return i < to ? L->rowTag[(size_t)L->order[i]] : nullptr; };
  auto slotAhead = [&](size_t i) {
    if (i < to) gvTagPrefetch(data, L->tableId, L->recordId[(size_t)L->order[i]]);
  };
  if (tagged) {
    for (size_t i = from; i < from + kAhead && i < to; i++) {
      __builtin_prefetch(tagOf(i));
      slotAhead(i);
    }
  }
  for (size_t i = from; i < to; i++) {
    if (tagged) {
      if (GVrecordTag* t = tagOf(i + kAhead)) __builtin_prefetch(t);
      slotAhead(i + kAhead);
      gvTakeTag(data, &L->rowTag[(size_t)L->order[i]]);
    }
    int r = L->order[i];
    GVnode* parent = nullptr;
    if (trees && L->parentRow[(size_t)r] >= 0) parent = L->nodeOfRow[(size_t)L->parentRow[(size_t)r]];
    if (!parent && !L->groupOf.empty() && L->groupOf[(size_t)r] >= 0) parent = L->groupNode[(size_t)L->groupOf[(size_t)r]];
    GVnode* b = nullptr;
    if (built) std::swap(b, L->built[i]);
    if (data->map.nodeCount >= kGVnodeMax || data->map.nodeIdCounter >= kGVnodeMax - 1) {
      gvNodeDiscardBuilt(data, b);
      L->failed++;  // said once, at the end of the table
      continue;
    }
    GVnode* n = built ? gvNodeNewBuiltUntagged(parent, data, b) : gvNodeNewUntagged(parent, data, kGVnodeTypePin);
    if (!n) {
      if (built) gvNodeDiscardBuilt(data, b);
      L->failed++;
      continue;
    }
    for (const GVplainOut& o : L->outs) {
      float v = o.value[(size_t)r];
      if (v != v) continue;
      // Positions scaled to the grid place roots; a child keeps its place on its parent's shape.
      int target = kGVplainAttrs[o.attr].target;
      if (parent && o.mode == kGVplainDefault && target >= kToGridX && target <= kToGridZ) continue;
      gvStoreAttr(data, n, o, v, grid);
    }
    gvFinishNode(data, n, L->tableId, L->recordId[(size_t)r]);
    entry->ids.push_back(n->id);
    entry->at.push_back((size_t)r < L->rowAt.size() ? L->rowAt[(size_t)r] : kGVrowNone);
    if (trees) L->nodeOfRow[(size_t)r] = n;
    if (!parent && !L->firstRoot) L->firstRoot = n;
    L->made++;
  }
}
