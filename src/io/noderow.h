// The node table's rows: parsing a row into a plain record (any thread, touches no scene) and
// applying it to the scene (main thread). The loader parses blocks on its own thread and hands
// the parsed rows to the main thread in batches.
#pragma once

#include <cstdint>
#include <vector>

struct GVdata;
struct GVnode;

constexpr int kGVnodeRowMax = 4096;     // longest row the writer can produce, line break included
constexpr int kGVsegmentsMax = 1024;    // tessellation and grid cell counts read from a file
constexpr int kGVindexModeMax = 6;      // shader, tag_mode, facet: 0..6

// One parsed row: the 94 columns in file order (child_count and the data column are read and
// not kept).
struct GVnodeRow {
  int id, type, selected, parent_id, branch_level, child_id, child_index;
  int ch_input_id, ch_output_id, ch_last_updated, average, samples;
  float aux_a[3], aux_b[3];
  float color_shift;
  float rotate_vec[4];
  float scale[3], translate[3], tag_offset[3], rotate_rate[3], rotate[3], scale_rate[3];
  float translate_rate[3], translate_vec[3];
  int shader, geometry;
  float line_width, point_size, ratio;
  int color_index;
  unsigned char color[4];
  int color_fade, texture_id;
  unsigned char hide, freeze;
  int topo, facet;
  int auto_zoom[3], trigger_hi[3], trigger_lo[3];
  float set_hi[3], set_lo[3], proximity[3];
  int proximity_mode[3], segments[3];
  int tag_mode, format_id, table_id;
  int64_t record_id;
  int size;
};

// Parses the row at text (NUL-terminated somewhere at or after the row's end). Returns 0, or -1
// when the size column is not 420 (the fields read so far are kept). *end receives the start of
// the next line, at most text + length.
int gvParseNodeRow(const char* text, int length, GVnodeRow* row, const char** end);

// Creates (or reuses) the row's node through the id map and fills it, with the read fix-ups.
// Main thread. Null when the row makes no node (capacity, bad id, refused type).
GVnode* gvApplyNodeRow(GVdata* data, const GVnodeRow& row, int fileType);

// Parsed rows in one buffer of their own (malloc'd, grown by doubling; never value-initialised:
// the parser writes every field).
struct GVnodeRows {
  GVnodeRow* rows = nullptr;
  int count = 0;
  int cap = 0;
  int sizeErrorAt = -1;                // index of the row that failed the size check, -1 none
  GVnodeRows() = default;
  GVnodeRows(const GVnodeRows&) = delete;
  GVnodeRows& operator=(const GVnodeRows&) = delete;
  ~GVnodeRows();
};

constexpr int kGVnodeBatchParts = 4;

// A block's parsed rows, in up to four parts parsed side by side, with what the block's messages
// need. The parts are consecutive stretches of the block, in order.
struct GVnodeBatch {
  int fileType = 36;
  char head[41] = {};                  // first 40 characters of the block, for the version line
  GVnodeRows parts[kGVnodeBatchParts];
  int partCount = 0;
  int blockLength = 0;                 // for the size message
  int rowCount() const;
};

// The rows of a block of complete rows (a leading line break skipped; empty lines skipped; stops
// after a row that fails the size check). parts > 1 parses stretches of the block on that many
// threads (the loader thread's work); any thread, touches no scene.
void gvParseNodeBlock(const char* block, int length, int fileType, GVnodeBatch* out, int parts = 1);
// Main thread: the batch's nodes enter the scene, with the progress and error lines. Returns
// the nodes made.
int gvApplyNodeBatch(GVdata* data, const GVnodeBatch& batch);
