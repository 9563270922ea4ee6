// Node table text for tests and benchmarks, from printf and independent of the writer: the
// header line as the writer prints it, rows built from the fields a caller cares about, and the
// row of a whole node.
#pragma once

#include <cstdio>
#include <string>

#include "io/io.h"
#include "scene/node.h"

// The node table's header line as the writer prints it.
inline std::string nodeHeader() {
  char h[2048];
  int n = gvMapNodeHeader(nullptr, h, sizeof h);
  std::string s(h, (size_t)n);
  s.back() = '\r';
  return s + "\n";
}

// One node row: the fields a test cares about, everything else at the writer's defaults of a
// plain pin.
struct RowFields {
  int id = 0, type = 5, parent = 0, level = 0, childId = 0;
  int topo = 5, geometry = 16, colorIndex = 0, textureId = 0, shader = 0, tagMode = 0, facet = 0;
  long long recordId = 0;
  int tableId = 0;
  float tx = 0, ty = 0, tz = 0;
  int size = 420;
  int segX = 16, segY = 16, segZ = 0;
  float auxA = 0;
  int selected = 0;
  float scale = 1;
  int color[4] = {50, 101, 101, 255};
  int childCount = 0;
  float rotate[3] = {0, 0, 0};
};

inline std::string nodeRow(const RowFields& r, const char* eol = "\r\n") {
  char buf[4096];
  snprintf(buf, sizeof buf,
           "%d,%d,%d,%d,%d,%d,%d,0,%d,0,0,0,0,1,%f,%f,%f,0.000000,0.000000,0.000000,0.000000,"
           "0.000000,0.000000,1.000000,0.000000,%f,%f,%f,%f,%f,%f,"
           "0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,%f,%f,%f,"
           "0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,"
           "%d,%d,1.000000,0.000000,0.100000,%d,%d,%d,%d,%d,0,%d,0,0,%d,%d,0,0,0,0,0,0,0,0,1,"
           "0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0,0,0,"
           "%d,%d,%d,%d,0,%d,%lld,%d%s",
           r.id, r.type, r.id, r.selected, r.parent, r.level, r.childId, r.childCount, (double)r.auxA,
           (double)r.auxA, (double)r.auxA, (double)r.scale, (double)r.scale, (double)r.scale, (double)r.tx,
           (double)r.ty, (double)r.tz, (double)r.rotate[0], (double)r.rotate[1], (double)r.rotate[2], r.shader,
           r.geometry, r.colorIndex, r.color[0], r.color[1], r.color[2], r.color[3], r.textureId, r.topo, r.facet,
           r.segX, r.segY, r.segZ, r.tagMode, r.tableId, r.recordId, r.size, eol);
  return buf;
}

// printf's own text of a node's row: the reference the writer must equal byte for byte.
inline std::string printfRow(const GVnode* n) {
  std::string s;
  char b[128];
  auto i = [&](long long v) { snprintf(b, sizeof b, "%lld,", v); s += b; };
  auto f = [&](float v) { snprintf(b, sizeof b, "%f,", (double)v); s += b; };
  const GVnode* far = n->type == kGVnodeTypeLink ? n->child[0] : nullptr;
  i(n->id); i(n->type); i(n->id); i(n->selected); i(n->parent ? n->parent->id : 0); i(n->branch_level);
  i(far ? far->id : 0); i(n->child_index); i(n->child_count); i(n->ch_input_id); i(gvNodeRareOf(n).ch_output_id);
  i(gvNodeRareOf(n).ch_last_updated); i(n->average); i(n->samples);
  for (float v : n->aux_a) f(v);
  for (float v : gvNodeRareOf(n).aux_b) f(v);
  f(n->color_shift);
  for (float v : gvNodeRareOf(n).rotate_vec) f(v);
  for (const float* v : {n->scale, n->translate, n->tag_offset, n->rotate_rate, n->rotate, n->scale_rate,
                         n->translate_rate, gvNodeRareOf(n).translate_vec})
    for (int k = 0; k < 3; k++) f(v[k]);
  i(n->shader); i(n->geometry); f(n->line_width); f(n->point_size); f(n->ratio); i(n->color_index);
  for (unsigned char c : n->color) i(c);
  i(gvNodeRareOf(n).color_fade); i(n->texture_id); i(n->hide); i(n->freeze); i(n->topo); i(n->facet);
  for (const int* v : {gvNodeRareOf(n).auto_zoom, n->trigger_hi, n->trigger_lo})
    for (int k = 0; k < 3; k++) i(v[k]);
  for (const float* v : {n->set_hi, n->set_lo, gvNodeRareOf(n).proximity})
    for (int k = 0; k < 3; k++) f(v[k]);
  for (const int* v : {gvNodeRareOf(n).proximity_mode, n->segments})
    for (int k = 0; k < 3; k++) i(v[k]);
  i(n->tag_mode); i(n->format_id); i(n->table_id);
  snprintf(b, sizeof b, "%lld,%d\r\n", (long long)n->record_id, n->size);
  return s + b;
}
