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
#include <string>

#include "core/data.h"
#include "core/helpers.h"
#include "core/msg.h"
#include "io/io.h"
#include "io/parallel.h"
#include "scene/idmap.h"
#include "scene/node.h"
#include "scene/nodechunk.h"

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

// One column of each kind, and an array of them.
static inline void gvReadColumn(GVcolInt, const char** c, int& v) { v = gvParseIntNext(c); }
static inline void gvReadColumn(GVcolFloat, const char** c, float& v) { v = gvParseFloatNext(c); }
static inline void gvReadColumn(GVcolByte, const char** c, unsigned char& v) {
  v = (unsigned char)(gvParseIntNext(c) & 0xFF);
}
static inline void gvReadColumn(GVcolTrunc, const char** c, int& v) { v = gvFloatToInt(gvParseFloatNext(c)); }
static inline void gvReadColumn(GVcolInt64, const char** c, int64_t& v) { v = gvParseInt64Next(c); }
template <class Kind, class T, size_t N>
static inline void gvReadColumn(Kind kind, const char** c, T (&v)[N]) {
  for (size_t k = 0; k < N; k++) gvReadColumn(kind, c, v[k]);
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
#define GV_READ_COLUMN(kind, field, count, apply, out) gvReadColumn(GVcol##kind{}, &c, r->field);
  GV_NODE_COLUMNS(GV_READ_COLUMN)
#undef GV_READ_COLUMN
  const char* limit = text + (length > 0 ? length : 0);
  if (c > limit) c = limit;
  if (end) *end = gvLineAfter(c, limit);
  return r->size == kGVnodeSizeMarker ? 0 : -1;
}

namespace {
// Columns handed over one by one, each terminated for the scanners in a buffer of its own.
struct GVcolumnTexts {
  const char* const* texts = nullptr;
  const unsigned long* lengths = nullptr;
  int count = 0;
  int at = 0;
  std::string text;
  const char* next() {
    int k = at++;
    if (k >= count || !texts || !lengths || !texts[k] || lengths[k] == 0) return "0";
    text.assign(texts[k], lengths[k]);
    return text.c_str();
  }
};
template <class Kind, class T>
inline void gvTakeColumn(Kind kind, GVcolumnTexts& c, T& v) {
  const char* p = c.next();
  gvReadColumn(kind, &p, v);
}
template <class Kind, class T, size_t N>
inline void gvTakeColumn(Kind kind, GVcolumnTexts& c, T (&v)[N]) {
  for (size_t k = 0; k < N; k++) gvTakeColumn(kind, c, v[k]);
}
}  // namespace

void gvNodeRowFromColumns(const char* const* texts, const unsigned long* lengths, int count, GVnodeRow* r) {
  GVcolumnTexts c;
  c.texts = texts;
  c.lengths = lengths;
  c.count = count;
#define GV_TAKE_COLUMN(kind, field, count, apply, out) gvTakeColumn(GVcol##kind{}, c, r->field);
  GV_NODE_COLUMNS(GV_TAKE_COLUMN)
#undef GV_TAKE_COLUMN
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

template <class T>
static inline void gvCopyColumn(T& to, const T& from) {
  to = from;
}
template <class T, size_t N>
static inline void gvCopyColumn(T (&to)[N], const T (&from)[N]) {
  for (size_t k = 0; k < N; k++) to[k] = from[k];
}
// Any bit off the default (a -0.0 is kept as read, not taken for the record's zero).
template <class T>
static inline bool gvColumnSet(const T& v, const T& byDefault) {
  return memcmp(&v, &byDefault, sizeof v) != 0;
}

void gvGeometryCodeFields(GVnode* n, int code) {
  n->extGeometryId = code;
  if (code < kGVgeometryModelFirst) n->geometry = code;
}

void gvGeometryCodeScene(GVdata* data, GVnode* n, int code) {
  if (code < kGVgeometryModelFirst) return;
  GVioHooks& h = data->io.files.hooks;
  int g = h.modelGeometry ? h.modelGeometry(data, code) : 0;
  if (g > 0) n->geometry = g;
  if (h.geometrySyncAdd) h.geometrySyncAdd(data, n->id);
}

// The row's own fields into its node: nothing here reads the scene, so a node built off the
// main thread gets them there.
static void gvRowFields(GVnode* n, const GVnodeRow& r) {
  bool rare = n->rare != nullptr;  // a record already there takes the row's defaults too
  const GVnodeRare& byDefault = gvNodeRareOf(nullptr);
#define GV_COPY_Copy(field) gvCopyColumn(n->field, r.field);
#define GV_COPY_Own(field)
#define GV_COPY_Rare(field) rare = rare || gvColumnSet(r.field, byDefault.field);
#define GV_COPY_COLUMN(kind, field, count, apply, out) GV_COPY_##apply(field)
  GV_NODE_COLUMNS(GV_COPY_COLUMN)
#undef GV_COPY_Rare
#undef GV_COPY_Copy
  GVnodeRare* x = rare ? gvNodeRareFor(n) : nullptr;
#define GV_COPY_Rare(field) gvCopyColumn(x->field, r.field);
#define GV_COPY_Copy(field)
  if (x) {
    GV_NODE_COLUMNS(GV_COPY_COLUMN)
  }
#undef GV_COPY_COLUMN
#undef GV_COPY_Rare
#undef GV_COPY_Own
#undef GV_COPY_Copy
  gvGeometryCodeFields(n, r.geometry);
  // Texture numbers are the textures file's ids: resolved once that file has loaded.
  n->extTextureId = r.texture_id;
  gvClampIndices(n);
}

// The rest, on the main thread: the waits for the models and textures files and the fix-ups
// that read the node's place. waitTexture: the row's texture code waits for the textures file.
static void gvRowScene(GVdata* data, GVnode* n, const GVnodeRow& r, bool waitTexture) {
  GVioHooks& h = data->io.files.hooks;
  gvGeometryCodeScene(data, n, r.geometry);
  if (waitTexture && r.texture_id != 0 && h.textureSyncAdd) h.textureSyncAdd(data, n->id);

  // Fix-ups of older tables; also for a row that failed its size check, whose node stays in
  // the scene with what was read.
  if (n->type == kGVnodeTypePin && n->topo == kGVtopoDefault) {
    if (!n->parent) {
      n->topo = kGVtopoPin;
    } else {
      int pt = n->parent->topo;
      n->topo = (pt == kGVtopoDefault || pt == kGVtopoTorus || pt == kGVtopoPin) ? kGVtopoTorus : kGVtopoPin;
    }
  }
  if (n->type == kGVnodeTypeGrid)
    for (int k = 0; k < 3; k++)
      if (n->aux_a[k] == 0.0f) n->aux_a[k] = 30.0f;
}

GVnode* gvApplyNodeRow(GVdata* data, const GVnodeRow& r) {
  data = gvData(data);
  // Node types are 0..7 in a table: HUD items (8) are built by the program, never read.
  if (r.type >= kGVnodeTypeHud) {
    gvTermPrintf("err 4840 - id: %d type: %d unknown\n", r.id, r.type);
    return nullptr;
  }
  GVnode* n = gvMapNodeFromRow(data, r.branch_level, r.id, r.type, r.parent_id);
  if (!n) return nullptr;
  gvRowFields(n, r);
  gvRowScene(data, n, r, true);
  // A link names its far end by column 7 (also after a failed size check): the orphan pass
  // attaches it there.
  if (n->type == kGVnodeTypeLink) n->child_index = r.child_id;
  return n;
}

void gvUpdateNodeRow(GVdata* data, GVnode* n, const GVnodeRow& r) {
  data = gvData(data);
  // Only a texture code the node did not have waits: an unchanged one is in place already.
  bool newTexture = r.texture_id != n->extTextureId;
  gvRowFields(n, r);
  gvRowScene(data, n, r, newTexture);
  if (n->child_index < 0 || n->child_index >= n->child_count)
    n->child_index = n->child_count > 0 ? n->child_count - 1 : 0;
}

bool gvRowBuildable(const GVnodeRow& r) { return r.type == kGVnodeTypePin; }

void gvFillBuiltNode(GVnode* n, const GVnodeRow& r) { gvRowFields(n, r); }

GVnode* gvApplyBuiltRow(GVdata* data, const GVnodeRow& r, GVnode* built) {
  data = gvData(data);
  GVnode* n = gvMapNodeFromBuiltRow(data, r.branch_level, r.id, r.parent_id, built);
  if (!n) {
    gvNodeDiscardBuilt(data, built);
    return nullptr;
  }
  gvRowScene(data, n, r, true);
  return n;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Blocks
// ------------------------------------------------------------------------------------------------

GVnodeRows::~GVnodeRows() {
  free(rows);
  free(built);
  gvNodeChunkFree(chunk);
}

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
  GVtextBox* (*newTag)();
  bool build;
};


// The nodes of a part's pin rows in a chunk of its own, slot after slot in row order. Without the
// memory the rows make their nodes on the main thread.
void gvBuildPart(GVnodeRows& r, GVtextBox* (*newTag)()) {
  int pins = 0;
  for (int k = 0; k < r.count; k++) pins += gvRowBuildable(r.rows[k]) ? 1 : 0;
  if (pins == 0) return;
  if (r.builtCap < r.count) {
    free(r.built);
    r.built = static_cast<GVnode**>(malloc(sizeof(GVnode*) * (size_t)r.count));
    r.builtCap = r.built ? r.count : 0;
    if (!r.built) return;
  }
  r.chunk = gvNodeChunkNew(pins, newTag);
  if (!r.chunk) return;
  if (newTag) gvHeapReserve((size_t)pins * 512);  // their tags
  int slot = 0;
  for (int k = 0; k < r.count; k++) {
    GVnode* n = nullptr;
    if (gvRowBuildable(r.rows[k])) {
      n = gvNodeBuildPin(r.chunk, slot++);
      if (n) gvFillBuiltNode(n, r.rows[k]);
    }
    r.built[k] = n;
  }
  r.builtCount = r.count;
}

void gvParseJob(void* arg, int job) {
  GVstretches* s = static_cast<GVstretches*>(arg);
  GVnodeRows& r = s->out->parts[job];
  gvParseStretch(s->from[job], s->from[job + 1], &r);
  if (s->build) gvBuildPart(r, s->newTag);
}
}  // namespace

void gvParseNodeBlock(const char* block, int length, int fileType, GVnodeBatch* out, int parts, GVdata* buildFor) {
  for (GVnodeRows& r : out->parts) {
    gvNodeChunkFree(r.chunk);  // a batch handed back unapplied (a cancelled load)
    r.chunk = nullptr;
    r.builtCount = 0;
  }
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
  s.build = buildFor != nullptr;
  s.newTag = nullptr;  // a node table's rows carry no titles: a pin's "id: N" is written when drawn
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

int gvApplyNodeBatch(GVdata* data, GVnodeBatch& b) {
  data = gvData(data);
  gvTermPrintf("File Version %d Contents: %s\n", b.fileType, b.head);
  gvTermWrite("Processing Nodes...\n");
  // The built nodes join the scene's storage first: each is then linked or handed back.
  bool adopted[kGVnodeBatchParts] = {};
  for (int part = 0; part < b.partCount; part++) {
    GVnodeRows& rows = b.parts[part];
    if (!rows.chunk) continue;
    adopted[part] = gvNodeChunkAdopt(data, rows.chunk);
    if (!adopted[part]) gvNodeChunkFree(rows.chunk);  // their rows make their nodes here
    rows.chunk = nullptr;
  }
  int count = 0;
  int i = 0;  // row number within the block
  GVnode* last = nullptr;
  bool lastNull = false;
  for (int part = 0; part < b.partCount; part++) {
    GVnodeRows& rows = b.parts[part];
    bool built = adopted[part];
    for (int k = 0; k < rows.count; k++, i++) {
      if (k == rows.sizeErrorAt) gvTermPrintf("err 4257 - unexpected end line size: %d\n", b.blockLength);
      GVnode* n;
      if (built && k < rows.builtCount && gvRowBuildable(rows.rows[k])) {
        n = gvApplyBuiltRow(data, rows.rows[k], rows.built[k]);
        rows.built[k] = nullptr;
      } else {
        n = gvApplyNodeRow(data, rows.rows[k]);
      }
      lastNull = n == nullptr;
      if (n) {
        count++;
        last = n;
        if (i < 3) gvRowSummary(n);
      } else if (i < 3) {
        gvTermWrite("err 2441 - gvLoadMapFile node is null\n");
      }
    }
    if (rows.sizeErrorAt >= 0) break;  // the rest of the block is not read
  }
  for (int part = 0; part < b.partCount; part++) {
    GVnodeRows& rows = b.parts[part];
    if (adopted[part])  // the parts after a size failure, and rows that made no node
      for (int k = 0; k < rows.builtCount; k++) gvNodeDiscardBuilt(data, rows.built[k]);
    rows.builtCount = 0;
  }
  if (lastNull) {
    gvPostMsg(data, "err 2350 - last node loaded from file is NULL", kGVmsgLevelError);
  } else if (count > 3 && last) {
    // The rows between the first three and the last as one line of their own: a long block
    // leaves no line open for another thread's message to land in.
    gvTermPrintf("... %d rows\n", i);
    gvRowSummary(last);
  }
  return count;
}

GVnode* gvReadNodeRow(const char* row, int length, int fileType, int* status, const char** rowEnd, GVdata* data) {
  GVnodeRow r;
  int s = gvParseNodeRow(row, length, &r, rowEnd);
  if (status) *status = s;
  if (s == -1) gvTermPrintf("err 4257 - unexpected end line size: %d\n", length);
  (void)fileType;  // every source makes the same node
  return gvApplyNodeRow(data, r);
}

int gvLoadMapFile(const char* block, int length, int fileType, GVdata* data) {
  GVnodeBatch b;
  gvParseNodeBlock(block, length, fileType, &b);
  return gvApplyNodeBatch(data, b);
}
