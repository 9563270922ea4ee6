// The explicit stack of gvWalk (scene/walk.h), apart so that records can hold one without the
// walk's templates.
#pragma once

#include <cstdlib>

struct GVnode;

// One level of an explicit depth-first walk.
struct GVwalkFrame {
  GVnode* node;
  int next;  // next child slot to visit
};

// Grown by doubling to the deepest walk and kept; freed by its owner's destructor or
// gvWalkStackFree.
struct GVwalkStack {
  GVwalkFrame* frames = nullptr;
  int max = 0;
  GVwalkStack() = default;
  GVwalkStack(const GVwalkStack&) = delete;
  GVwalkStack& operator=(const GVwalkStack&) = delete;
  ~GVwalkStack() { free(frames); }
};

// Room for depth frames at least; false (the stack as it was) when memory is short.
bool gvWalkStackGrow(GVwalkStack& s, int depth);
void gvWalkStackFree(GVwalkStack& s);

constexpr int kGVwalkPrefetchAhead = 16;
// A node's two hot cache lines.
inline void gvWalkPrefetch(const GVnode* n) {
  __builtin_prefetch(n);
  __builtin_prefetch(reinterpret_cast<const char*>(n) + 64);
}
