// [SECTION] Tag texts
// [SECTION] Sync with the record tags
// [SECTION] The per-frame tag list
// Text tags: each node's label (a text box the node owns), its text from the record tags or the
// node's ids, and the per-frame list of tags the HUD pass draws.
#include <GL/freeglut.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>  // madvise: huge pages for the sync's scratch

#include "core/data.h"
#include "core/helpers.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "render/hud.h"
#include "render/render.h"
#include "scene/scene.h"

// ---------------------------------------------------------------------------------------------
// [SECTION] Tag texts
// ---------------------------------------------------------------------------------------------

// The text of a tag: the record's title (record tags are keyed by table and record id, so the
// lookup is a hash probe), else the record id, else the node id. A title typed for this very
// record survives a refresh: there is no record tag to take it from again.
// The box holds text as gvSetTextBox would store it (cut at the box's length).
static bool gvBoxHolds(const char* held, const char* text) {
  if (!text) text = "";
  size_t n = strnlen(text, kGVtextBoxMax);
  return strnlen(held, kGVtextBoxMax + 1) == n && memcmp(held, text, n) == 0;
}

// prefix then the decimal value, as "%s%" PRId64 would write it; every new node's tag is
// written this way, so it skips the formatter's parsing of a format string.
int gvTagIdText(char* out, const char* prefix, int64_t value) {
  int at = 0;
  while (prefix[at]) {
    out[at] = prefix[at];
    at++;
  }
  uint64_t u = value < 0 ? 0 - (uint64_t)value : (uint64_t)value;
  if (value < 0) out[at++] = '-';
  char digits[20];
  int d = 0;
  do {
    digits[d++] = (char)('0' + u % 10);
    u /= 10;
  } while (u);
  while (d) out[at++] = digits[--d];
  out[at] = '\0';
  return at;
}

// Writes the node's tag text from its record (or its own id); false when the box already held
// exactly that, so that a sync rewrites and measures only the tags that changed.
static bool gvTagTextFrom(GVnode* n, const GVrecordTag* rec) {
  GVtextBox* box = n->tag;
  bool sameKey = box->record_id == n->record_id && box->table_id == n->table_id;
  if (!rec && box->titled && sameKey) return false;
  if (rec && box->titled && sameKey && gvBoxHolds(box->text, rec->title) &&
      gvBoxHolds(gvTextBoxDescription(box), rec->description))
    return false;
  char text[64];
  if (!rec) {
    if (n->record_id) gvTagIdText(text, "record: ", n->record_id);
    else gvTagIdText(text, "id: ", n->id);
    if (!box->titled && sameKey && gvBoxHolds(box->text, text) && !*gvTextBoxDescription(box)) return false;
  }
  box->record_id = n->record_id;
  box->table_id = n->table_id;
  if (rec) {
    gvSetTextBox(box, rec->title);
    box->titled = 1;
    if (!gvTextBoxSetDescription(&n->tag, rec->description))
      gvTermWrite("err 2986 - malloc failed, tag description not kept\n");
    return true;
  }
  gvSetTextBox(box, text);
  box->titled = 0;
  gvTextBoxSetDescription(&n->tag, nullptr);
  return true;
}

static bool gvTagText(GVnode* n, GVdata* data) {
  return gvTagTextFrom(n, n->record_id ? gvFindTag(data, n->table_id, n->record_id) : nullptr);
}

// A box made for a node, its size from the node's mode; null (with the terminal line) when
// memory is short.
static GVtextBox* gvTagBoxNew(GVnode* node) {
  GVtextBox* box = gvTextBoxNew();
  if (!box) {
    gvTermWrite("err 2984 - malloc failed, text tag\n");
    return nullptr;
  }
  box->size = node->tag_mode;
  return box;
}

// A box whose text is only the node's ids is not kept: that text is written when drawn or
// asked for (gvNodeTagBox), so a million nodes hold no box.
static void gvTagDropGenerated(GVnode* node) {
  if (node->tag && !node->tag->titled && node->type != kGVnodeTypeHud) {
    free(node->tag);
    node->tag = nullptr;
  }
}

// The record a node without a box of its own shows: its key's entry in the record tags.
static const GVrecordTag* gvShownRecord(GVdata* data, const GVnode* node) {
  return data && node->record_id ? gvFindTag(data, node->table_id, node->record_id) : nullptr;
}

void gvSetNodeTag(GVnode* node, GVdata* data) {
  data = gvData(data);
  if (!node || !data) return;
  bool hud = node->type == kGVnodeTypeHud;
  if (!node->tag) {
    // A node's record title and its ids are written when drawn or asked for (gvNodeTagBox).
    if (!hud) return;
    node->tag = gvTagBoxNew(node);
    if (node->tag) gvTagTextFrom(node, nullptr);  // its id until the HUD pass writes its text
    return;
  }
  // The size first, so that a text written now is measured once, at its own size.
  node->tag->size = node->tag_mode;
  // HUD panels keep their texts: the HUD pass writes them
  bool measured = !hud && gvTagText(node, data);
  if (!measured) gvMeasureTextBox(node->tag);
  gvTagDropGenerated(node);
}

// A box and room for a description right after it, as gvTextBoxDescription reads one.
struct GVtagShown {
  GVtextBox box;
  char desc[kGVtextBoxMax + 1];
};
static_assert(offsetof(GVtagShown, desc) == sizeof(GVtextBox), "the description follows the box");

// What a node without a box shows, written into one box a thread.
static const GVtextBox* gvTagShown(GVdata* data, const GVnode* node) {
  static thread_local GVtagShown shown;
  GVtextBox* box = &shown.box;
  gvTextBoxInit(box);
  box->size = node->tag_mode;
  box->record_id = node->record_id;
  box->table_id = node->table_id;
  if (const GVrecordTag* rec = gvShownRecord(data, node)) {
    gvSetTextBox(box, rec->title);
    box->titled = 1;
    size_t n = rec->description ? strnlen(rec->description, kGVtextBoxMax) : 0;
    memcpy(shown.desc, rec->description ? rec->description : "", n);
    shown.desc[n] = '\0';
    box->descCapacity = (int32_t)sizeof shown.desc;
    return box;
  }
  char text[64];
  if (node->record_id) gvTagIdText(text, "record: ", node->record_id);
  else gvTagIdText(text, "id: ", node->id);
  gvSetTextBox(box, text);
  return box;
}

const GVtextBox* gvNodeTagBox(const GVnode* node, GVdata* data) {
  if (!node) return nullptr;
  if (node->tag || node->type == kGVnodeTypeHud) return node->tag;
  return gvTagShown(gvData(data), node);
}

GVtextBox* gvNodeTagOwn(GVnode* node, GVdata* data) {
  if (!node) return nullptr;
  if (node->tag) return node->tag;
  node->tag = gvAllocFault() ? nullptr : gvTagBoxNew(node);  // counted: the tests' fault seam
  if (!node->tag) {
    gvTermWrite("err 2984 - malloc failed, text tag\n");
    return nullptr;
  }
  gvTagTextFrom(node, gvShownRecord(gvData(data), node));  // what it showed: the edit starts there
  return node->tag;
}

bool gvTagSetTitle(GVnode* node, const char* title) {
  if (!gvNodeTagOwn(node, nullptr)) return false;
  gvSetTextBox(node->tag, title);
  node->tag->titled = 1;
  node->tag->record_id = node->record_id;
  node->tag->table_id = node->table_id;
  return true;
}

bool gvNodeTagText(GVdata* data, const GVnode* node, const char** title, const char** desc) {
  if (!node) return false;
  const GVtextBox* box = node->tag ? node->tag : node->type == kGVnodeTypeHud ? nullptr : gvTagShown(gvData(data), node);
  if (!box || !box->titled) return false;
  *title = box->text;
  *desc = gvTextBoxDescription(box);
  return true;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Sync with the record tags
// ---------------------------------------------------------------------------------------------

// A key of the merge: (table_id, record_id) as one unsigned number of up to 96 bits, hi:lo,
// and where it came from (node id or list slot). The table id is offset by the smallest one
// and placed above the record id, itself offset by the smallest record id, so that unsigned
// order on hi:lo is the signed order on (table_id, record_id) and the key has as few
// significant bits as the ids in the scene need.
struct GVtagKey {
  uint64_t lo;
  uint32_t hi;
  int32_t index;
};

static inline bool gvKeySame(const GVtagKey& a, const GVtagKey& b) { return a.lo == b.lo && a.hi == b.hi; }
static inline bool gvKeyBefore(const GVtagKey& a, const GVtagKey& b) {
  return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo;
}

// The ranges of the raw ids, over both sides, and the packing they allow.
struct GVtagKeyRange {
  int32_t tableMin = INT32_MAX, tableMax = INT32_MIN;
  int64_t recordMin = INT64_MAX, recordMax = INT64_MIN;
  void add(int32_t table, int64_t record) {
    tableMin = std::min(tableMin, table);
    tableMax = std::max(tableMax, table);
    recordMin = std::min(recordMin, record);
    recordMax = std::max(recordMax, record);
  }
};

static int gvBitWidth(uint64_t v) { return v ? 64 - __builtin_clzll(v) : 0; }

// Rewrites the raw keys (lo = record id, hi = table id) as offsets packed into hi:lo.
// Returns the key's significant bits (0..96).
static int gvPackKeys(GVtagKey* keys, size_t n, const GVtagKeyRange& r) {
  uint64_t recordSpan = (uint64_t)r.recordMax - (uint64_t)r.recordMin;
  uint32_t tableSpan = (uint32_t)r.tableMax - (uint32_t)r.tableMin;
  int rb = gvBitWidth(recordSpan);
  int tb = gvBitWidth(tableSpan);
  for (size_t i = 0; i < n; i++) {
    uint64_t rec = keys[i].lo - (uint64_t)r.recordMin;
    uint64_t tab = (uint32_t)keys[i].hi - (uint32_t)r.tableMin;
    if (rb == 64) {
      keys[i].lo = rec;
      keys[i].hi = (uint32_t)tab;
    } else {
      keys[i].lo = rec | (tab << rb);
      keys[i].hi = rb ? (uint32_t)(tab >> (64 - rb)) : 0;
    }
  }
  return rb + tb;
}

// Bits [at, at + width) of the key, width at most 16.
static inline uint32_t gvKeyDigit(const GVtagKey& k, int at, uint32_t mask) {
  if (at >= 64) return (k.hi >> (at - 64)) & mask;
  uint64_t v = k.lo >> at;
  if (at > 32) v |= (uint64_t)k.hi << (64 - at);  // the digit may straddle the two words
  return (uint32_t)v & mask;
}

constexpr int kGVdigitBits = 11;  // 2,048 counters a pass: they stay in the first-level cache
constexpr int kGVdigitCount = 1 << kGVdigitBits;
constexpr int kGVpassMax = (96 + kGVdigitBits - 1) / kGVdigitBits;

// Least-significant-digit radix sort of packed keys, with spare room for n keys: stable, so
// equal keys keep the order they were collected in (ids ascending, the list order). One read
// counts every digit; a digit that is the same in every key costs no pass. Returns where the
// sorted keys are (keys or spare).
static GVtagKey* gvRadixSort(GVtagKey* keys, GVtagKey* spare, size_t n, int bits) {
  if (n < 2 || bits == 0) return keys;
  int passes = (bits + kGVdigitBits - 1) / kGVdigitBits;
  int width = (bits + passes - 1) / passes;  // the same work spread over equal digits
  uint32_t mask = (1u << width) - 1;
  uint32_t counts[kGVpassMax][kGVdigitCount];
  memset(counts, 0, sizeof(uint32_t) * kGVdigitCount * (size_t)passes);
  for (size_t i = 0; i < n; i++)
    for (int p = 0; p < passes; p++) counts[p][gvKeyDigit(keys[i], p * width, mask)]++;
  GVtagKey* from = keys;
  GVtagKey* to = spare;
  for (int p = 0; p < passes; p++) {
    uint32_t* c = counts[p];
    if (c[gvKeyDigit(from[0], p * width, mask)] == n) continue;  // all alike: order unchanged
    uint32_t sum = 0;
    for (uint32_t d = 0; d <= mask; d++) {
      uint32_t k = c[d];
      c[d] = sum;
      sum += k;
    }
    int at = p * width;
    for (size_t i = 0; i < n; i++) {
      const GVtagKey& k = from[i];
      to[c[gvKeyDigit(k, at, mask)]++] = k;
    }
    std::swap(from, to);
  }
  return from;
}

// Scratch for one sync: tens of megabytes touched once, so in huge pages where the kernel
// allows (a fault per 2 MiB instead of per 4 KiB).
constexpr size_t kGVhugePage = (size_t)2 << 20;
static unsigned char* gvScratchNew(size_t bytes) {
  if (gvAllocFault()) return nullptr;  // the tests' fault seam
  size_t rounded = (bytes + kGVhugePage - 1) & ~(kGVhugePage - 1);
  void* p = aligned_alloc(kGVhugePage, rounded);
#ifdef MADV_HUGEPAGE
  if (p) madvise(p, rounded, MADV_HUGEPAGE);  // advice only: ignored where not supported
#endif
  return static_cast<unsigned char*>(p);
}

// The nodes and the record tags each sorted once by (table_id, record_id), then merged: one
// pass over both instead of a lookup per node, and the first record in list order for a key.
void gvSyncTags(GVdata* data) {
  data = gvData(data);
  if (!data) return;
  if (!gvIsMainThread()) {  // texts are drawn by the main thread: rewrite them there
    GVloadStepEvent ev;
    ev.step = kGVloadStepSyncTags;
    gvPostLoadStep(data, std::move(ev));
    return;
  }
  GVmap& m = data->map;
  m.tagsReady = false;
  m.nodesReady = false;
  if (!m.nodeById) return;
  int last = m.nodeIdCounter < kGVnodeMax ? m.nodeIdCounter : kGVnodeMax - 1;
  int records = m.recordTags ? m.recordTagCount : 0;
  size_t slots = (size_t)last + 1;
  // The keys of the nodes with a record id and of the records, room for the sort, then the
  // record each node matched (list slot + 1, by node id: the texts are written in id order,
  // the order nodes and their tags lie in memory).
  size_t keyBytes = sizeof(GVtagKey) * (slots + (size_t)records);
  size_t spareBytes = sizeof(GVtagKey) * std::max(slots, (size_t)records);
  size_t bytes = keyBytes + spareBytes + sizeof(int32_t) * slots;
  unsigned char* block = gvScratchNew(bytes);
  if (!block) {
    gvPostMsg(data, "err 1010 - malloc failed default", kGVmsgLevelError);
    gvTermPrintf("err 1010 - malloc failed at size: %zu\n", bytes);
    return;
  }
  GVtagKey* nodeKeys = reinterpret_cast<GVtagKey*>(block);
  GVtagKey* spare = reinterpret_cast<GVtagKey*>(block + keyBytes);
  int32_t* match = reinterpret_cast<int32_t*>(block + keyBytes + spareBytes);
  memset(match, 0, sizeof(int32_t) * slots);
  GVtagKeyRange range;
  size_t nodeCount = 0;
  constexpr int kAhead = 8;  // the key fields are on a node's first and fourth lines
  for (int id = 0; id <= last; id++) {
    if (id + kAhead <= last && m.nodeById[id + kAhead]) {
      const GVnode* a = m.nodeById[id + kAhead];
      __builtin_prefetch(&a->type);
      __builtin_prefetch(&a->record_id);
    }
    const GVnode* n = m.nodeById[id];
    if (!n || n->type == kGVnodeTypeHud || !n->record_id) continue;
    nodeKeys[nodeCount++] = {(uint64_t)n->record_id, (uint32_t)n->table_id, id};
    range.add(n->table_id, n->record_id);
  }
  GVtagKey* recKeys = nodeKeys + nodeCount;
  size_t recCount = 0;
  for (int i = 0; i < records; i++) {
    if (i + kAhead < records && m.recordTags[i + kAhead]) __builtin_prefetch(&m.recordTags[i + kAhead]->record_id);
    const GVrecordTag* t = m.recordTags[i];
    if (!t) {
      gvTermWrite("err 2985 - gvSetNodeTag null tag in recordList\n");
      continue;
    }
    recKeys[recCount++] = {(uint64_t)t->record_id, (uint32_t)t->table_id, i};
    range.add(t->table_id, t->record_id);
  }
  if (nodeCount && recCount) {
    int bits = gvPackKeys(nodeKeys, nodeCount + recCount, range);
    GVtagKey* nodeSorted = gvRadixSort(nodeKeys, spare, nodeCount, bits);
    if (nodeSorted != nodeKeys) memcpy(nodeKeys, nodeSorted, sizeof(GVtagKey) * nodeCount);
    GVtagKey* recSorted = gvRadixSort(recKeys, spare, recCount, bits);
    for (size_t k = 0, r = 0; k < nodeCount; k++) {
      const GVtagKey& nk = nodeKeys[k];
      while (r < recCount && gvKeyBefore(recSorted[r], nk)) r++;
      if (r == recCount) break;
      if (gvKeySame(recSorted[r], nk)) match[nk.index] = recSorted[r].index + 1;
    }
  }
  int count = 0;
  constexpr int kNear = 16, kFar = 32;  // two steps ahead: node and record first, then their texts
  for (int id = 0; id <= last; id++) {
    if (id + kFar <= last) {
      const GVnode* a = m.nodeById[id + kFar];
      if (a) {
        __builtin_prefetch(&a->type);
        __builtin_prefetch(&a->tag);
        __builtin_prefetch(&a->record_id);
      }
      if (match[id + kFar]) __builtin_prefetch(&m.recordTags[match[id + kFar] - 1]);
    }
    if (id + kNear <= last) {
      const GVnode* a = m.nodeById[id + kNear];
      if (a && a->tag) {
        __builtin_prefetch(a->tag);
        __builtin_prefetch(&a->tag->record_id);
      }
      if (match[id + kNear]) {
        const GVrecordTag* t = m.recordTags[match[id + kNear] - 1];
        __builtin_prefetch(t);
        __builtin_prefetch(t->title + 40);
        __builtin_prefetch(&t->description);
      }
    }
    GVnode* n = m.nodeById[id];
    if (!n || n->type == kGVnodeTypeHud) continue;  // HUD panels keep their texts
    count++;
    const GVrecordTag* rec = match[id] ? m.recordTags[match[id] - 1] : nullptr;
    if (!n->tag) {
      // Its ids or its record's title are written when drawn or asked for: a box only where
      // the list holds a record the lookup would not find (a key listed twice past gvAddTag).
      if (!rec || gvFindTag(data, n->table_id, n->record_id) == rec) continue;
      n->tag = gvTagBoxNew(n);
      if (n->tag) gvTagTextFrom(n, rec);
      continue;
    }
    bool resized = n->tag->size != n->tag_mode;
    n->tag->size = n->tag_mode;
    // A rewritten text is measured as it is written; an unchanged one only on a new size.
    if (!gvTagTextFrom(n, rec) && resized) gvMeasureTextBox(n->tag);
    gvTagDropGenerated(n);
  }
  free(block);
  gvTermPrintf("tag count J: %d\n", count);
}

void gvTagsInit(GVdata* data) {
  data = gvData(data);
  data->io.hud.tagCount = 0;
  GVmap& m = data->map;
  if (!m.nodeById) return;
  int last = m.nodeIdCounter < kGVnodeMax ? m.nodeIdCounter : kGVnodeMax - 1;
  for (int id = 0; id <= last; id++)  // the default scene is made before the hook exists
    if (m.nodeById[id] && !m.nodeById[id]->tag) gvSetNodeTag(m.nodeById[id], data);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] The per-frame tag list
// ---------------------------------------------------------------------------------------------

void gvTagListBegin(GVdata* data) { gvData(data)->io.hud.tagCount = 0; }

void gvOfferTag(GVdata* data, GVnode* node) {
  data = gvData(data);
  GVhud& h = data->io.hud;
  if (!node || h.tagCount >= kGVtagNodeMax) return;
  const GVwindow& w = data->io.window;
  const float* s = node->screenPos;
  // Written as "within" so that a NaN position is never listed.
  if (!(s[2] >= 0.0f && s[2] <= 1.0f)) return;
  if (!(s[0] >= 0.0f && s[0] <= (float)w.width)) return;
  if (!(s[1] >= 0.0f && s[1] <= (float)w.height)) return;
  h.tagList[h.tagCount++] = node;
}

void gvDrawTags(GVdata* data) {
  data = gvData(data);
  GVhud& h = data->io.hud;
  const GVwindow& w = data->io.window;
  if (!w.glOff) {
    glPushMatrix();
    glTranslatef(-0.5f * (float)w.width, -0.5f * (float)w.height, 0.0f);
    for (int i = 0; i < h.tagCount; i++) {
      GVnode* n = h.tagList[i];
      if (!n) {
        gvTermWrite("err 4901 - null node in text tags list\n");
        continue;
      }
      glPushMatrix();
      glTranslatef(n->screenPos[0], n->screenPos[1], 0.0f);
      gvDrawHudNode(n, data);
      glPopMatrix();
    }
    glPopMatrix();
  }
  h.tagCount = 0;
}
