// The node table's rows: parsing a row into a plain record (any thread, touches no scene) and
// applying it to the scene (main thread). The loader parses blocks on its own thread and hands
// the parsed rows to the main thread in batches.
#pragma once

#include <cstdint>
#include <vector>

#include "io/mapdesc.h"

struct GVdata;
struct GVnode;
struct GVnodeChunk;

constexpr int kGVnodeRowMax = 4096;     // longest row the writer can produce, line break included
constexpr int kGVsegmentsMax = 1024;    // tessellation and grid cell counts read from a file
constexpr int kGVindexModeMax = 6;      // shader, tag_mode, facet: 0..6

// [SECTION] The columns
// The node table's 94 columns in file order, described once: the parser, the row record, the
// writer and apply all come from this list. Columns are positional; the header's names are
// never interpreted. X(kind, field, count, apply, out):
//   kind   how the column is read: Int, Float, Byte (an int kept as a byte), Trunc (written as an
//          int, read as a float and truncated), Int64
//   field  the GVnodeRow field; count > 1 makes it an array covering that many columns
//   apply  Copy: apply copies it to the node's field of the same name; Rare: to the field of
//          that name in the node's GVnodeRare record (made only when a row's value is not the
//          default); Own: apply's own
//          code (or the column is read and not kept)
//   out    what the writer prints, from the node n
#define GV_NODE_COLUMNS(X)                                        \
  X(Int, id, 1, Own, n->id)                                       \
  X(Int, type, 1, Own, n->type)                                   \
  X(Int, data, 1, Own, n->id)                                     \
  X(Int, selected, 1, Copy, n->selected)                          \
  X(Int, parent_id, 1, Own, gvRowParentId(n))                     \
  X(Int, branch_level, 1, Own, n->branch_level)                   \
  X(Int, child_id, 1, Own, gvRowFarEndId(n))                      \
  X(Int, child_index, 1, Copy, n->child_index)                    \
  X(Int, child_count, 1, Own, n->child_count)                     \
  X(Int, ch_input_id, 1, Copy, n->ch_input_id)                    \
  X(Int, ch_output_id, 1, Rare, gvNodeRareOf(n).ch_output_id)     \
  X(Int, ch_last_updated, 1, Rare, gvNodeRareOf(n).ch_last_updated) \
  X(Int, average, 1, Copy, n->average)                            \
  X(Int, samples, 1, Copy, n->samples)                            \
  X(Float, aux_a, 3, Copy, n->aux_a)                              \
  X(Float, aux_b, 3, Rare, gvNodeRareOf(n).aux_b)                 \
  X(Float, color_shift, 1, Copy, n->color_shift)                  \
  X(Float, rotate_vec, 4, Rare, gvNodeRareOf(n).rotate_vec)       \
  X(Float, scale, 3, Copy, n->scale)                              \
  X(Float, translate, 3, Copy, n->translate)                      \
  X(Float, tag_offset, 3, Copy, n->tag_offset)                    \
  X(Float, rotate_rate, 3, Copy, n->rotate_rate)                  \
  X(Float, rotate, 3, Copy, n->rotate)                            \
  X(Float, scale_rate, 3, Copy, n->scale_rate)                    \
  X(Float, translate_rate, 3, Copy, n->translate_rate)            \
  X(Float, translate_vec, 3, Rare, gvNodeRareOf(n).translate_vec) \
  X(Int, shader, 1, Copy, n->shader)                              \
  X(Int, geometry, 1, Own, n->geometry)                           \
  X(Float, line_width, 1, Copy, n->line_width)                    \
  X(Float, point_size, 1, Copy, n->point_size)                    \
  X(Float, ratio, 1, Copy, n->ratio)                              \
  X(Int, color_index, 1, Copy, n->color_index)                    \
  X(Byte, color, 4, Copy, n->color)                               \
  X(Int, color_fade, 1, Rare, gvNodeRareOf(n).color_fade)         \
  X(Int, texture_id, 1, Own, n->texture_id)                       \
  X(Byte, hide, 1, Copy, n->hide)                                 \
  X(Byte, freeze, 1, Copy, n->freeze)                             \
  X(Int, topo, 1, Copy, n->topo)                                  \
  X(Int, facet, 1, Copy, n->facet)                                \
  X(Int, auto_zoom, 3, Rare, gvNodeRareOf(n).auto_zoom)           \
  X(Int, trigger_hi, 3, Copy, n->trigger_hi)                      \
  X(Int, trigger_lo, 3, Copy, n->trigger_lo)                      \
  X(Float, set_hi, 3, Copy, n->set_hi)                            \
  X(Float, set_lo, 3, Copy, n->set_lo)                            \
  X(Float, proximity, 3, Rare, gvNodeRareOf(n).proximity)         \
  X(Trunc, proximity_mode, 3, Rare, gvNodeRareOf(n).proximity_mode) \
  X(Trunc, segments, 3, Copy, n->segments)                        \
  X(Int, tag_mode, 1, Copy, n->tag_mode)                          \
  X(Int, format_id, 1, Copy, n->format_id)                        \
  X(Int, table_id, 1, Copy, n->table_id)                          \
  X(Int64, record_id, 1, Copy, n->record_id)                      \
  X(Int, size, 1, Own, kGVnodeSizeMarker)

// Column kinds, as tags, and the type a row keeps for each.
struct GVcolInt {};
struct GVcolFloat {};
struct GVcolByte {};
struct GVcolTrunc {};
struct GVcolInt64 {};
template <class Kind> struct GVcolValue;
template <> struct GVcolValue<GVcolInt> { using type = int; };
template <> struct GVcolValue<GVcolFloat> { using type = float; };
template <> struct GVcolValue<GVcolByte> { using type = unsigned char; };
template <> struct GVcolValue<GVcolTrunc> { using type = int; };
template <> struct GVcolValue<GVcolInt64> { using type = int64_t; };
template <class T, int Count> struct GVcolField { using type = T[Count]; };
template <class T> struct GVcolField<T, 1> { using type = T; };

// One parsed row: every column in file order (data, child_count and size are read and not kept
// in the node).
struct GVnodeRow {
#define GV_ROW_FIELD(kind, field, count, apply, out) \
  typename GVcolField<typename GVcolValue<GVcol##kind>::type, count>::type field;
  GV_NODE_COLUMNS(GV_ROW_FIELD)
#undef GV_ROW_FIELD
};

#define GV_COLUMN_COUNT(kind, field, count, apply, out) +count
static_assert(0 GV_NODE_COLUMNS(GV_COLUMN_COUNT) == 94, "a node table row has 94 columns");
#undef GV_COLUMN_COUNT

// Parses the row at text (NUL-terminated somewhere at or after the row's end). Returns 0, or -1
// when the size column is not 420 (the fields read so far are kept). *end receives the start of
// the next line, at most text + length.
int gvParseNodeRow(const char* text, int length, GVnodeRow* row, const char** end);

// The row of a table whose columns come one by one (a database result): texts with their
// lengths, each column read alone as the parser reads it in a line; a null or empty text, and
// a column past count, read as 0. Any thread, touches no scene.
void gvNodeRowFromColumns(const char* const* texts, const unsigned long* lengths, int count, GVnodeRow* row);

// Creates (or reuses) the row's node through the id map and fills it, with the read fix-ups.
// Main thread. Null when the row makes no node (capacity, bad id, refused type).
GVnode* gvApplyNodeRow(GVdata* data, const GVnodeRow& row);
// A load update: the row's fields into a node already in the scene (its id, type and place
// stay), with the same clamps and fix-ups; the child index stays inside its children. A new
// texture code waits for the textures file as a loaded row's does. Main thread.
void gvUpdateNodeRow(GVdata* data, GVnode* node, const GVnodeRow& row);

// A geometry code read from a file (a node table, a plain table), in the same two halves: a
// built-in shape (below kGVgeometryModelFirst) applies at once; a model code is kept as the
// node's external geometry id and becomes the model's geometry through the models map, at once
// when that model has loaded, else when the models file has (the node waits for it).
void gvGeometryCodeFields(GVnode* node, int code);         // any thread
void gvGeometryCodeScene(GVdata* data, GVnode* node, int code);  // main thread

// Rows split in two halves for nodes built off the main thread. Fill: any thread, the row's
// fields into a node just built for it (what needs no scene). Apply: main thread, the node into
// the scene and the rest of gvApplyNodeRow; the same node, fields and lines as gvApplyNodeRow.
// Only pin rows are built so (gvRowBuildable); built null means its storage failed. Returns
// the node, or null when the row makes no node (a built node is then handed back to storage).
bool gvRowBuildable(const GVnodeRow& row);
void gvFillBuiltNode(GVnode* node, const GVnodeRow& row);
GVnode* gvApplyBuiltRow(GVdata* data, const GVnodeRow& row, GVnode* built);

// Parsed rows in one buffer of their own (malloc'd, grown by doubling; never value-initialised:
// the parser writes every field).
struct GVnodeRows {
  GVnodeRow* rows = nullptr;
  int count = 0;
  int cap = 0;
  int sizeErrorAt = -1;                // index of the row that failed the size check, -1 none
  // Nodes built for the rows off the main thread, one entry a row (builtCount of them; 0: none
  // built). Buildable rows hold their node, or null when its storage failed; others hold null.
  GVnode** built = nullptr;
  int builtCount = 0;
  int builtCap = 0;
  GVnodeChunk* chunk = nullptr;        // their storage until the main thread adopts it
  GVnodeRows() = default;
  GVnodeRows(const GVnodeRows&) = delete;
  GVnodeRows& operator=(const GVnodeRows&) = delete;
  ~GVnodeRows();                       // a chunk never adopted is freed with its nodes
};

constexpr int kGVnodeBatchParts = 12;

// A block's parsed rows, in up to twelve parts parsed side by side, with what the block's messages
// need. The parts are consecutive stretches of the block, in order.
struct GVnodeBatch {
  int fileType = kGVmapNode;
  char head[41] = {};                  // first 40 characters of the block, for the version line
  GVnodeRows parts[kGVnodeBatchParts];
  int partCount = 0;
  int blockLength = 0;                 // for the size message
  int rowCount() const;
};

// The rows of a block of complete rows (a leading line break skipped; empty lines skipped; stops
// after a row that fails the size check). parts > 1 parses stretches of the block on that many
// threads (the loader thread's work); buildFor: those threads also build the nodes of the pin
// rows for that record's scene, each part in a chunk of fresh storage of its own (only the
// record's run-wired hooks are read). Any thread, touches no scene.
void gvParseNodeBlock(const char* block, int length, int fileType, GVnodeBatch* out, int parts = 1,
                      GVdata* buildFor = nullptr);
// Main thread: the batch's nodes enter the scene, with the progress and error lines; its chunks
// are adopted (or freed). Returns the nodes made.
int gvApplyNodeBatch(GVdata* data, GVnodeBatch& batch);
