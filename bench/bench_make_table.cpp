// Writes a node table of root pins on a square field, or of trees of pins, for the
// whole-program benchmark: bench_make_table PATH ROWS [TREE]. TREE is the size of each tree
// (1: lone root pins, the default; 100: a root pin with 99 child pins). TREE "plain" writes a
// plain table of titled stations instead (the plain-table benchmark's rows).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_util.h"
#include "io/io.h"
#include "io/mapdesc.h"
#include "scene/node.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: bench_make_table PATH ROWS [TREE]\n");
    return 2;
  }
  long long rows = atoll(argv[2]);
  if (argc > 3 && strcmp(argv[3], "plain") == 0) {
    long long bytes = 0;
    if (rows <= 0 || !writeStationTable(argv[1], rows, &bytes)) return rows <= 0 ? 2 : 1;
    return 0;
  }
  int tree = argc > 3 ? atoi(argv[3]) : 1;
  if (rows <= 0 || tree <= 0) return 2;
  FILE* f = fopen(argv[1], "wb");
  if (!f) {
    perror(argv[1]);
    return 1;
  }
  std::vector<char> buf(1 << 24);
  size_t len = 0;
  char header[2048];
  int hn = gvMapNodeHeader(nullptr, header, sizeof header);
  header[hn - 1] = '\r';
  header[hn++] = '\n';
  fwrite(header, 1, (size_t)hn, f);
  GVnode node{}, parent{};
  long long trees = (rows + tree - 1) / tree;
  long long side = (long long)std::ceil(std::sqrt((double)trees));
  const float field = 360.0f;  // the main grid's extent
  float step = field / (float)side;
  unsigned seed = 1;
  auto rnd = [&](float lo, float hi) {
    seed = seed * 1103515245u + 12345u;
    return lo + (hi - lo) * (float)((seed >> 8) & 0xFFFF) / 65535.0f;
  };
  int id = 8;
  long long written = 0;
  for (long long t = 0; t < trees && written < rows; t++) {
    long long children = std::min<long long>(tree - 1, rows - written - 1);
    int rootId = id;
    for (long long k = 0; k <= children; k++) {
      if (len + 4096 > buf.size()) {
        fwrite(buf.data(), 1, len, f);
        len = 0;
      }
      gvInitNode(&node);
      node.id = id++;
      node.type = kGVnodeTypePin;
      node.topo = kGVtopoPin;
      node.geometry = 16;
      node.color_index = (int)(t % 20);
      gvSetIndexColor(&node.color_index, node.color);
      node.record_id = node.id;
      if (k == 0) {
        node.parent = nullptr;
        node.branch_level = 0;
        node.child_count = (int)children;
        node.child_index = children > 0 ? (int)children - 1 : 0;
        node.translate[0] = -0.5f * field + step * (0.5f + (float)(t % side));
        node.translate[1] = -0.5f * field + step * (0.5f + (float)(t / side));
      } else {
        parent.id = rootId;
        node.parent = &parent;
        node.branch_level = 1;
        node.translate[0] = rnd(0, 360);
        node.translate[1] = rnd(0, 180);
        node.scale[0] = node.scale[1] = node.scale[2] = 0.3f;
      }
      len += (size_t)gvWriteNodeRow(&node, buf.data() + len, nullptr);
      node.child_count = 0;  // the inline child storage is not ours to walk
      written++;
    }
  }
  fwrite(buf.data(), 1, len, f);
  fclose(f);
  printf("%lld rows in %lld trees\n", written, trees);
  return 0;
}
