// The geometry of grids and links as plain functions, so that what is drawn is tested without
// a window; grid.cpp issues it.
#pragma once

#include <vector>

#include "render/matrix.h"

struct GVnode;

constexpr int kGVgridCellsMax = 100000;  // cells per axis drawn; beyond this a grid draws no lines
constexpr int kGVgridLayersMax = 10000;
constexpr float kGVlinkLengthMin = 1e-6f;  // shorter links have no direction: no connector

struct GVgridLine {
  float a[3], b[3];
  bool highlight;  // the active grid's outline and centre lines
};

// Rectangle of a grid: segments x * aux_a x by segments y * aux_a y.
void gvGridSize(const GVnode* g, float* w, float* d);
// Every line of a grid in its own frame (origin at the rectangle's corner), layer by layer; with
// highlight the outline and the two centre lines of each layer come first. False (no lines) for
// negative or absurd segment counts.
bool gvGridLineSet(const GVnode* g, bool highlight, std::vector<GVgridLine>& out);
// The connector frame of a link from a to b: local z from -1 to 1 runs from a to b, x and y are
// scaled by ratio. False (frame undefined) for ends closer than kGVlinkLengthMin.
bool gvLinkMatrix(const float a[3], const float b[3], float ratio, GVmat4& out);
