// Node table text for tests and benchmarks: the header line as the writer prints it and rows
// built from the fields a test cares about.
#pragma once

#include <cstdio>
#include <string>

#include "io/io.h"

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
};

inline std::string nodeRow(const RowFields& r, const char* eol = "\r\n") {
  char buf[4096];
  snprintf(buf, sizeof buf,
           "%d,%d,%d,%d,%d,%d,%d,0,0,0,0,0,0,1,%f,%f,%f,0.000000,0.000000,0.000000,0.000000,"
           "0.000000,0.000000,1.000000,0.000000,%f,%f,%f,%f,%f,%f,"
           "0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,"
           "0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,"
           "%d,%d,1.000000,0.000000,0.100000,%d,%d,%d,%d,%d,0,%d,0,0,%d,%d,0,0,0,0,0,0,0,0,1,"
           "0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0,0,0,"
           "%d,%d,%d,%d,0,%d,%lld,%d%s",
           r.id, r.type, r.id, r.selected, r.parent, r.level, r.childId, (double)r.auxA, (double)r.auxA,
           (double)r.auxA, (double)r.scale, (double)r.scale, (double)r.scale, (double)r.tx, (double)r.ty, (double)r.tz, r.shader, r.geometry, r.colorIndex,
           r.color[0], r.color[1], r.color[2], r.color[3], r.textureId, r.topo, r.facet, r.segX, r.segY, r.segZ, r.tagMode, r.tableId, r.recordId, r.size, eol);
  return buf;
}
