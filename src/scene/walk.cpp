// The walk's stack; the walk itself is a template in walk.h.
#include "scene/walk.h"

#include <cstdlib>

bool gvWalkStackGrow(GVwalkStack& s, int depth) {
  if (depth <= s.max) return true;
  int max = s.max ? s.max : 256;
  while (max < depth) max = max > (1 << 29) ? depth : max * 2;
  GVwalkFrame* grown = static_cast<GVwalkFrame*>(realloc(s.frames, sizeof(GVwalkFrame) * (size_t)max));
  if (!grown) return false;
  s.frames = grown;
  s.max = max;
  return true;
}

void gvWalkStackFree(GVwalkStack& s) {
  free(s.frames);
  s.frames = nullptr;
  s.max = 0;
}
