// [SECTION] Tag texts
// [SECTION] Sync with the record tags
// [SECTION] The per-frame tag list
// Text tags: each node's label (a text box the node owns), its text from the record tags or the
// node's ids, and the per-frame list of tags the HUD pass draws.
#include <GL/freeglut.h>

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "core/data.h"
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
    if (n->record_id) snprintf(text, sizeof text, "record: %" PRId64, n->record_id);
    else snprintf(text, sizeof text, "id: %d", n->id);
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

static void gvTagText(GVnode* n, GVdata* data) {
  gvTagTextFrom(n, n->record_id ? gvFindTag(data, n->table_id, n->record_id) : nullptr);
}

void gvSetNodeTag(GVnode* node, GVdata* data) {
  data = gvData(data);
  if (!node || !data) return;
  if (!node->tag) {
    node->tag = gvTextBoxNew();
    if (!node->tag) {
      gvTermWrite("err 2984 - malloc failed, text tag\n");
      return;
    }
    gvTagText(node, data);
  } else if (node->type != kGVnodeTypeHud) {
    gvTagText(node, data);  // HUD panels keep their texts: the HUD pass writes them
  }
  node->tag->size = node->tag_mode;
  gvMeasureTextBox(node->tag);
}

bool gvTagSetTitle(GVnode* node, const char* title) {
  if (!node || !node->tag) return false;
  gvSetTextBox(node->tag, title);
  node->tag->titled = 1;
  node->tag->record_id = node->record_id;
  node->tag->table_id = node->table_id;
  return true;
}

bool gvNodeTagText(GVdata* data, const GVnode* node, const char** title, const char** desc) {
  (void)data;
  if (!node || !node->tag || !node->tag->titled) return false;
  *title = node->tag->text;
  *desc = gvTextBoxDescription(node->tag);
  return true;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Sync with the record tags
// ---------------------------------------------------------------------------------------------

// A key of the merge: (table_id, record_id) and where it came from (node id or list slot).
struct GVtagKey {
  int64_t record;
  int32_t table;
  int32_t index;
};

struct GVkeyLess {  // a type, not a function pointer: the sort inlines it
  bool operator()(const GVtagKey& a, const GVtagKey& b) const {
    if (a.table != b.table) return a.table < b.table;
    if (a.record != b.record) return a.record < b.record;
    return a.index < b.index;  // equal keys in list order: the first listed record wins
  }
};

// The nodes and the record tags each sorted by (table_id, record_id), then merged: one pass
// over both instead of a lookup per node, and the first record in list order for a key.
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
  // Keys of the nodes with a record id and of the records, then the record each node matched
  // (by node id, so that the texts are written in id order: nodes and their tags lie in memory
  // roughly in that order).
  size_t keyBytes = sizeof(GVtagKey) * (slots + (size_t)records);
  size_t bytes = keyBytes + sizeof(const GVrecordTag*) * slots;
  unsigned char* block = static_cast<unsigned char*>(malloc(bytes));
  if (!block) {
    gvPostMsg(data, "err 1010 - malloc failed default", kGVmsgLevelError);
    gvTermPrintf("err 1010 - malloc failed at size: %zu\n", bytes);
    return;
  }
  GVtagKey* nodeKeys = reinterpret_cast<GVtagKey*>(block);
  const GVrecordTag** match = reinterpret_cast<const GVrecordTag**>(block + keyBytes);
  int nodeCount = 0;
  for (int id = 0; id <= last; id++) {
    match[id] = nullptr;
    const GVnode* n = m.nodeById[id];
    if (n && n->type != kGVnodeTypeHud && n->record_id) nodeKeys[nodeCount++] = {n->record_id, n->table_id, id};
  }
  GVtagKey* recKeys = nodeKeys + nodeCount;
  int recCount = 0;
  for (int i = 0; i < records; i++) {
    const GVrecordTag* t = m.recordTags[i];
    if (!t) {
      gvTermWrite("err 2985 - gvSetNodeTag null tag in recordList\n");
      continue;
    }
    recKeys[recCount++] = {t->record_id, t->table_id, i};
  }
  std::sort(nodeKeys, nodeKeys + nodeCount, GVkeyLess());
  std::sort(recKeys, recKeys + recCount, GVkeyLess());
  for (int k = 0, r = 0; k < nodeCount; k++) {
    const GVtagKey& nk = nodeKeys[k];
    while (r < recCount && (recKeys[r].table < nk.table || (recKeys[r].table == nk.table && recKeys[r].record < nk.record)))
      r++;
    if (r < recCount && recKeys[r].table == nk.table && recKeys[r].record == nk.record)
      match[nk.index] = m.recordTags[recKeys[r].index];
  }
  int count = 0;
  for (int id = 0; id <= last; id++) {
    GVnode* n = m.nodeById[id];
    if (!n || n->type == kGVnodeTypeHud) continue;  // HUD panels keep their texts
    count++;
    if (!n->tag) {
      gvSetNodeTag(n, data);  // made now; its lookup finds the same record
      continue;
    }
    if (!gvTagTextFrom(n, match[id]) && n->tag->size == n->tag_mode) continue;  // unchanged: no copy, no measure
    n->tag->size = n->tag_mode;
    gvMeasureTextBox(n->tag);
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
