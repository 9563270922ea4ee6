// [SECTION] Parsing rows
// [SECTION] Rows into the scene
// [SECTION] Blocks
//
// Columns are positional: the header's names are never interpreted. Parsing reads in place with
// the helpers' scanners, which never pass a line end, so a short row reads zeros for its missing
// fields instead of reading into the next row.
#include "io/noderow.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/data.h"
#include "core/helpers.h"
#include "core/msg.h"
#include "io/io.h"
#include "io/parallel.h"
#include "render/textures.h"
#include "scene/idmap.h"
#include "scene/node.h"

// ------------------------------------------------------------------------------------------------
// [SECTION] Parsing rows
// ------------------------------------------------------------------------------------------------

// Columns written as integers but read as floats: truncated, and kept inside int's range so the
// conversion is defined for any text.
static int gvFloatToInt(float f) {
  if (!(f == f)) return 0;
  if (f >= 2147483648.0f) return INT_MAX;
  if (f <= -2147483648.0f) return INT_MIN;
  return (int)f;
}

static inline void gvInts(const char** c, int* v, int n) {
  for (int k = 0; k < n; k++) v[k] = gvParseIntNext(c);
}
static inline void gvFloats(const char** c, float* v, int n) {
  for (int k = 0; k < n; k++) v[k] = gvParseFloatNext(c);
}

// Start of the next line after p (LF, or CR with an optional LF), at most end.
static const char* gvLineAfter(const char* p, const char* end) {
  while (p < end && *p != '\n' && *p != '\r') p++;
  if (p < end && *p == '\r') {
    p++;
    if (p < end && *p == '\n') p++;
  } else if (p < end) {
    p++;
  }
  return p;
}

int gvParseNodeRow(const char* text, int length, GVnodeRow* r, const char** end) {
  const char* c = text;
  int ignored;
  r->id = gvParseIntNext(&c);
  r->type = gvParseIntNext(&c);
  ignored = gvParseIntNext(&c);  // data: the id again
  r->selected = gvParseIntNext(&c);
  r->parent_id = gvParseIntNext(&c);
  r->branch_level = gvParseIntNext(&c);
  r->child_id = gvParseIntNext(&c);
  r->child_index = gvParseIntNext(&c);
  ignored = gvParseIntNext(&c);  // child_count: the children themselves count
  (void)ignored;
  r->ch_input_id = gvParseIntNext(&c);
  r->ch_output_id = gvParseIntNext(&c);
  r->ch_last_updated = gvParseIntNext(&c);
  r->average = gvParseIntNext(&c);
  r->samples = gvParseIntNext(&c);
  gvFloats(&c, r->aux_a, 3);
  gvFloats(&c, r->aux_b, 3);
  r->color_shift = gvParseFloatNext(&c);
  gvFloats(&c, r->rotate_vec, 4);
  gvFloats(&c, r->scale, 3);
  gvFloats(&c, r->translate, 3);
  gvFloats(&c, r->tag_offset, 3);
  gvFloats(&c, r->rotate_rate, 3);
  gvFloats(&c, r->rotate, 3);
  gvFloats(&c, r->scale_rate, 3);
  gvFloats(&c, r->translate_rate, 3);
  gvFloats(&c, r->translate_vec, 3);
  r->shader = gvParseIntNext(&c);
  r->geometry = gvParseIntNext(&c);
  r->line_width = gvParseFloatNext(&c);
  r->point_size = gvParseFloatNext(&c);
  r->ratio = gvParseFloatNext(&c);
  r->color_index = gvParseIntNext(&c);
  for (int k = 0; k < 4; k++) r->color[k] = (unsigned char)(gvParseIntNext(&c) & 0xFF);
  r->color_fade = gvParseIntNext(&c);
  r->texture_id = gvParseIntNext(&c);
  r->hide = (unsigned char)(gvParseIntNext(&c) & 0xFF);
  r->freeze = (unsigned char)(gvParseIntNext(&c) & 0xFF);
  r->topo = gvParseIntNext(&c);
  r->facet = gvParseIntNext(&c);
  gvInts(&c, r->auto_zoom, 3);
  gvInts(&c, r->trigger_hi, 3);
  gvInts(&c, r->trigger_lo, 3);
  gvFloats(&c, r->set_hi, 3);
  gvFloats(&c, r->set_lo, 3);
  gvFloats(&c, r->proximity, 3);
  for (int k = 0; k < 3; k++) r->proximity_mode[k] = gvFloatToInt(gvParseFloatNext(&c));
  for (int k = 0; k < 3; k++) r->segments[k] = gvFloatToInt(gvParseFloatNext(&c));
  r->tag_mode = gvParseIntNext(&c);
  r->format_id = gvParseIntNext(&c);
  r->table_id = gvParseIntNext(&c);
  r->record_id = gvParseInt64Next(&c);
  r->size = gvParseIntNext(&c);
  const char* limit = text + (length > 0 ? length : 0);
  if (c > limit) c = limit;
  if (end) *end = gvLineAfter(c, limit);
  return r->size == kGVnodeSizeMarker ? 0 : -1;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Rows into the scene
// ------------------------------------------------------------------------------------------------

static int gvClamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Values that later index tables or bound loops are kept inside their ranges.
static void gvClampIndices(GVnode* n) {
  n->topo = gvClamp(n->topo, 0, kGVtopoCount - 1);
  n->facet = gvClamp(n->facet, 0, kGVindexModeMax);
  n->shader = gvClamp(n->shader, 0, kGVindexModeMax);
  n->tag_mode = gvClamp(n->tag_mode, 0, kGVindexModeMax);
  for (int k = 0; k < 3; k++) n->segments[k] = gvClamp(n->segments[k], 0, kGVsegmentsMax);
}

static void gvCopy3(float* d, const float* s) { d[0] = s[0], d[1] = s[1], d[2] = s[2]; }
static void gvCopy3(int* d, const int* s) { d[0] = s[0], d[1] = s[1], d[2] = s[2]; }

GVnode* gvApplyNodeRow(GVdata* data, const GVnodeRow& r, int fileType) {
  data = gvData(data);
  // Node types are 0..7 in a table: HUD items (8) are built by the program, never read.
  if (r.type >= kGVnodeTypeHud) {
    gvTermPrintf("err 4840 - id: %d type: %d unknown\n", r.id, r.type);
    return nullptr;
  }
  GVnode* n = gvMapNodeFromRow(data, r.branch_level, r.id, r.type, r.parent_id, fileType);
  if (!n) return nullptr;
  n->selected = r.selected;
  n->child_index = r.child_index;  // checked against the children once the load is resolved
  n->ch_input_id = r.ch_input_id;
  n->ch_output_id = r.ch_output_id;
  n->ch_last_updated = r.ch_last_updated;
  n->average = r.average;
  n->samples = r.samples;
  gvCopy3(n->aux_a, r.aux_a);
  gvCopy3(n->aux_b, r.aux_b);
  n->color_shift = r.color_shift;
  for (int k = 0; k < 4; k++) n->rotate_vec[k] = r.rotate_vec[k];
  gvCopy3(n->scale, r.scale);
  gvCopy3(n->translate, r.translate);
  gvCopy3(n->tag_offset, r.tag_offset);
  gvCopy3(n->rotate_rate, r.rotate_rate);
  gvCopy3(n->rotate, r.rotate);
  gvCopy3(n->scale_rate, r.scale_rate);
  gvCopy3(n->translate_rate, r.translate_rate);
  gvCopy3(n->translate_vec, r.translate_vec);
  n->shader = r.shader;
  // Built-in shapes apply at once; model numbers wait for the models file, through the map.
  n->extGeometryId = r.geometry;
  if (r.geometry < kGVgeometryModelFirst) {
    n->geometry = r.geometry;
  } else {
    GVioHooks& h = data->io.files.hooks;
    int g = h.modelGeometry ? h.modelGeometry(data, r.geometry) : 0;
    if (g > 0) n->geometry = g;
    if (h.geometrySyncAdd) h.geometrySyncAdd(data, n->id);
  }
  n->line_width = r.line_width;
  n->point_size = r.point_size;
  n->ratio = r.ratio;
  n->color_index = r.color_index;
  for (int k = 0; k < 4; k++) n->color[k] = r.color[k];
  n->color_fade = r.color_fade;
  // Texture numbers are the textures file's ids: resolved once that file has loaded.
  n->extTextureId = r.texture_id;
  if (r.texture_id != 0) gvTextureSyncAdd(data, n->id);
  n->hide = r.hide;
  n->freeze = r.freeze;
  n->topo = r.topo;
  n->facet = r.facet;
  gvCopy3(n->auto_zoom, r.auto_zoom);
  gvCopy3(n->trigger_hi, r.trigger_hi);
  gvCopy3(n->trigger_lo, r.trigger_lo);
  gvCopy3(n->set_hi, r.set_hi);
  gvCopy3(n->set_lo, r.set_lo);
  gvCopy3(n->proximity, r.proximity);
  gvCopy3(n->proximity_mode, r.proximity_mode);
  gvCopy3(n->segments, r.segments);
  n->tag_mode = r.tag_mode;
  n->format_id = r.format_id;
  n->table_id = r.table_id;
  n->record_id = r.record_id;
  gvClampIndices(n);

  // Fix-ups of older tables; also for a row that failed its size check, whose node stays in
  // the scene with what was read (a link must still name its far end by column 7).
  if (n->type == kGVnodeTypePin && n->topo == kGVtopoDefault) {
    if (!n->parent) {
      n->topo = kGVtopoPin;
    } else {
      int pt = n->parent->topo;
      n->topo = (pt == kGVtopoDefault || pt == kGVtopoTorus || pt == kGVtopoPin) ? kGVtopoTorus : kGVtopoPin;
    }
  }
  if (n->type == kGVnodeTypeLink) n->child_index = r.child_id;  // the far end, for the orphan pass
  if (n->type == kGVnodeTypeGrid)
    for (int k = 0; k < 3; k++)
      if (n->aux_a[k] == 0.0f) n->aux_a[k] = 30.0f;
  return n;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Blocks
// ------------------------------------------------------------------------------------------------

GVnodeRows::~GVnodeRows() { free(rows); }

int GVnodeBatch::rowCount() const {
  int n = 0;
  for (int i = 0; i < partCount; i++) n += parts[i].count;
  return n;
}

static bool gvRowsRoom(GVnodeRows* r) {
  if (r->count < r->cap) return true;
  int cap = r->cap ? r->cap * 2 : 1024;
  GVnodeRow* grown = static_cast<GVnodeRow*>(gvTryRealloc(r->rows, sizeof(GVnodeRow) * (size_t)cap));
  if (!grown) return false;
  r->rows = grown;
  r->cap = cap;
  return true;
}

// One stretch of complete rows into r.
static void gvParseStretch(const char* p, const char* end, GVnodeRows* r) {
  r->count = 0;
  r->sizeErrorAt = -1;
  while (p < end) {
    if (*p == '\r' || *p == '\n') {  // an empty line holds no row
      p++;
      continue;
    }
    if (!gvRowsRoom(r)) {
      gvTermWrite("err 2442 - malloc failed, node rows\n");
      r->sizeErrorAt = r->count - 1;
      return;
    }
    const char* next = nullptr;
    int status = gvParseNodeRow(p, (int)(end - p), &r->rows[r->count++], &next);
    if (status == -1) {
      r->sizeErrorAt = r->count - 1;
      return;
    }
    p = next > p ? next : end;
  }
}

namespace {
struct GVstretches {
  const char* from[kGVnodeBatchParts + 1];
  GVnodeBatch* out;
};
void gvParseJob(void* arg, int job) {
  GVstretches* s = static_cast<GVstretches*>(arg);
  gvParseStretch(s->from[job], s->from[job + 1], &s->out->parts[job]);
}
}  // namespace

void gvParseNodeBlock(const char* block, int length, int fileType, GVnodeBatch* out, int parts) {
  out->fileType = fileType;
  out->blockLength = length;
  const char* p = block;
  const char* end = block + (length > 0 ? length : 0);
  // A continuation block begins at the previous block's last line end.
  if (p < end && (*p == '\r' || *p == '\n')) p = (*p == '\r' && p + 1 < end && p[1] == '\n') ? p + 2 : p + 1;
  size_t headLen = (size_t)(end - p) < 40 ? (size_t)(end - p) : 40;
  memcpy(out->head, p, headLen);
  out->head[headLen] = '\0';
  if (parts < 1) parts = 1;
  if (parts > kGVnodeBatchParts) parts = kGVnodeBatchParts;
  if (end - p < 65536) parts = 1;  // small blocks are not worth the threads
  // Stretches end at line ends: each cut moves forward to just past the next line break.
  GVstretches s;
  s.out = out;
  s.from[0] = p;
  for (int k = 1; k < parts; k++) {
    const char* c = p + (end - p) * k / parts;
    if (c < s.from[k - 1]) c = s.from[k - 1];
    while (c < end && *c != '\n' && *c != '\r') c++;
    if (c < end && *c == '\r') c++;
    if (c < end && *c == '\n') c++;
    s.from[k] = c;
  }
  s.from[parts] = end;
  out->partCount = parts;
  gvParallelRun(parts, gvParseJob, &s);
}

static void gvRowSummary(const GVnode* n) {
  gvTermPrintf("node_id: %d  type: %d  level: %d  color_id: %d  record_id: %lld\n", n->id, n->type, n->branch_level,
               n->color_index, (long long)n->record_id);
}

int gvApplyNodeBatch(GVdata* data, const GVnodeBatch& b) {
  data = gvData(data);
  gvTermPrintf("File Version %d Contents: %s\n", b.fileType, b.head);
  gvTermWrite("Processing Nodes...\n");
  int count = 0;
  int i = 0;  // row number within the block
  GVnode* last = nullptr;
  bool lastNull = false;
  for (int part = 0; part < b.partCount; part++) {
    const GVnodeRows& rows = b.parts[part];
    for (int k = 0; k < rows.count; k++, i++) {
      if (k == rows.sizeErrorAt) gvTermPrintf("err 4257 - unexpected end line size: %d\n", b.blockLength);
      GVnode* n = gvApplyNodeRow(data, rows.rows[k], b.fileType);
      lastNull = n == nullptr;
      if (n) {
        count++;
        last = n;
        if (i < 3) gvRowSummary(n);
      } else if (i < 3) {
        gvTermWrite("err 2441 - gvLoadMapFile node is null\n");
      }
      if (i == 3) gvTermWrite("... ");
      else if (i > 3 && i % 1000 == 0) gvTermPrintf("%d ", i);
    }
    if (rows.sizeErrorAt >= 0) break;  // the rest of the block is not read
  }
  if (lastNull) {
    gvPostMsg(data, "err 2350 - last node loaded from file is NULL", kGVmsgLevelError);
  } else if (count > 3 && last) {
    gvTermWrite("\n");
    gvRowSummary(last);
  }
  return count;
}

GVnode* gvReadNodeRow(const char* row, int length, int fileType, int* status, const char** rowEnd, GVdata* data) {
  GVnodeRow r;
  int s = gvParseNodeRow(row, length, &r, rowEnd);
  if (status) *status = s;
  if (s == -1) gvTermPrintf("err 4257 - unexpected end line size: %d\n", length);
  return gvApplyNodeRow(data, r, fileType);
}

int gvLoadMapFile(const char* block, int length, int fileType, GVdata* data) {
  GVnodeBatch b;
  gvParseNodeBlock(block, length, fileType, &b);
  return gvApplyNodeBatch(data, b);
}
