// The node-table reader on arbitrary text: a block of rows (as the loader hands them over) into
// the scene, then the orphan pass. The scene must stay sound whatever the rows say.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  GVdata* d = gvFuzzRecord();
  std::vector<char> text = gvFuzzText(bytes, size);
  int type = 0, cls = 0;
  // The header detection sees the input first, as on a real load.
  int pos = gvFileTypeByHeader(text.data(), &type, &cls, (int)size, d);
  if (pos < 0 || pos > (int)size) abort();
  gvMapSortClear(d);
  gvLoadMapFile(text.data() + pos, (int)size - pos, kGVmapNode, d);
  gvMapResolveOrphans(d);
  // Every row written back must fit a row buffer.
  for (int id = 1; id <= d->map.nodeIdCounter && id < kGVnodeMax; id++) {
    GVnode* n = d->map.nodeById[id];
    if (!n) continue;
    char row[4096 + 64];
    if (gvWriteNodeRow(n, row, d) > 4096) abort();
  }
  gvFuzzResetScene(d);
  return 0;
}
