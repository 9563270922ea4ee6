// [SECTION] One row
// [SECTION] Subtrees and chunks
// [SECTION] The file
//
// Rows are formatted straight into the writer's buffer, which is flushed whenever it holds a
// chunk, so a root with any number of descendants fits. Walks use an explicit stack: a deep
// chain of nodes must not exhaust the thread's stack.
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "core/data.h"
#include "core/helpers.h"
#include "core/msg.h"
#include "core/writer.h"
#include "io/io.h"
#include "io/noderow.h"
#include "io/parallel.h"
#include "scene/node.h"
#include "scene/walk.h"

// ------------------------------------------------------------------------------------------------
// [SECTION] One row
// ------------------------------------------------------------------------------------------------

namespace {
struct GVrowOut {
  char* p;
  inline void put(GVcolInt, int v) { p += gvFormatInt(p, v); *p++ = ','; }
  inline void put(GVcolTrunc, int v) { p += gvFormatInt(p, v); *p++ = ','; }
  inline void put(GVcolByte, unsigned char v) { p += gvFormatInt(p, v); *p++ = ','; }
  inline void put(GVcolFloat, float v) { p += gvFormatFloat(p, v); *p++ = ','; }
  inline void put(GVcolInt64, int64_t v) { p += gvFormatInt64(p, (long long)v); *p++ = ','; }
  // Arrays column by column, unrolled: the row is formatted for every node of a save.
  template <class Kind, class T, size_t N, size_t... K>
  inline void putEach(Kind kind, const T (&v)[N], std::index_sequence<K...>) {
    (put(kind, v[K]), ...);
  }
  template <class Kind, class T, size_t N>
  inline void put(Kind kind, const T (&v)[N]) {
    putEach(kind, v, std::make_index_sequence<N>());
  }
};

inline int gvRowParentId(const GVnode* n) { return n->parent ? n->parent->id : 0; }
// A link's far end is its child slot 0.
inline int gvRowFarEndId(const GVnode* n) {
  return n->type == kGVnodeTypeLink && n->child[0] ? n->child[0]->id : 0;
}
}  // namespace

int gvWriteNodeRow(GVnode* n, char* out, GVdata* data) {
  (void)data;
  if (!n || !out) return 0;
  GVrowOut o{out};
#define GV_WRITE_COLUMN(kind, field, count, apply, value) o.put(GVcol##kind{}, value);
  GV_NODE_COLUMNS(GV_WRITE_COLUMN)
#undef GV_WRITE_COLUMN
  o.p[-1] = '\r';  // the last column ends the row instead of a comma
  *o.p++ = '\n';
  return (int)(o.p - out);
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Subtrees and chunks
// ------------------------------------------------------------------------------------------------

static bool gvSkipped(const GVnode* n, bool selectedOnly) { return selectedOnly && !n->selected; }

// The nodes of a subtree in file order (the node itself unless it is a root, then depth first,
// children in child order), handed to emit until it returns false. Returns false when stopped.
template <typename Emit>
static bool gvWalkSubtree(GVnode* node, bool sel, GVdata* data, Emit emit) {
  GVwalkStack stack;
  GVwalkEnd end = gvWalkPre(stack, node, 0, [&](GVnode* n, GVnode*) {
    if (gvSkipped(n, sel)) return kGVwalkPrune;
    if (n->branch_level > 0 && !emit(n)) return kGVwalkStop;
    return kGVwalkEnter;
  });
  if (end == kGVwalkLoop) gvPostMsg(data, "err 4223 - node tree has a loop, file not complete", kGVmsgLevelError);
  if (end == kGVwalkNoMemory) gvPostMsg(data, "err 4227 - out of memory, file not complete", kGVmsgLevelError);
  return end == kGVwalkDone;
}

static bool gvWriteRow(GVfileWriter* w, GVnode* n, GVdata* data, long long* chars) {
  char* room = gvWriterRoom(w, kGVnodeRowMax);
  if (!room) return false;
  int len = gvWriteNodeRow(n, room, data);
  gvWriterCommit(w, (size_t)len);
  *chars += len;
  return true;
}

static int gvClampChars(long long chars) { return chars > 0x7fffffff ? 0x7fffffff : (int)chars; }

int gvWriteNodeSubtree(GVfileWriter* w, GVnode* node, GVdata* data) {
  data = gvData(data);
  if (!w || !node) return 0;
  long long chars = 0;
  bool whole = gvWalkSubtree(node, data->io.files.selectedOnly != 0, data,
                             [&](GVnode* n) { return gvWriteRow(w, n, data, &chars); });
  if (!whole) w->failed = true;
  return gvClampChars(chars);
}

static int gvHeaderLine(GVdata* data, char* out, size_t size) {
  int n = gvMapNodeHeader(data, out, size - 1);
  // the header's own line break is written as the rows' CR LF
  if (n > 0 && out[n - 1] == '\n') {
    out[n - 1] = '\r';
    out[n++] = '\n';
  }
  return n;
}

int gvWriteNodeChunk(GVdata* data, GVfileWriter* w, int* position) {
  data = gvData(data);
  if (!w || !position || !data->map.roots) return 0;
  GVmap& m = data->map;
  bool sel = data->io.files.selectedOnly != 0;
  long long chars = 0;
  int i = *position;
  if (i == 0) {
    char header[2048];
    int n = gvHeaderLine(data, header, sizeof header);
    if (!gvWriterPut(w, header, (size_t)n)) return 0;
    chars += n;
  }
  for (; i < m.nodeRootCount && !w->failed; i++) {
    GVnode* root = m.roots[i];
    if (!root || root->type == kGVnodeTypeHud || gvSkipped(root, sel)) continue;
    if (!gvWriteRow(w, root, data, &chars)) break;
    if (root->child_count > 0) chars += gvWriteNodeSubtree(w, root, data);
    if (chars > (long long)kGVwriteChunk) {
      i++;
      break;
    }
  }
  *position = i;
  return gvClampChars(chars);
}

// ------------------------------------------------------------------------------------------------
// [SECTION] The file
// ------------------------------------------------------------------------------------------------
// The file is the header and the rows of every written node in file order. The rows are
// formatted in parts side by side (the scene does not change during a save: the main thread is
// here), each part into a buffer that holds its rows at their longest, and written in order.

constexpr int kGVrowsPerPart = 4096;

namespace {
struct GVformatParts {
  GVnode** nodes = nullptr;
  int first = 0;   // first node of this round
  int count = 0;   // nodes in this round
  char* buf[kGVworkersMax] = {};
  size_t len[kGVworkersMax] = {};
  GVdata* data = nullptr;
};

void gvFormatPart(void* arg, int part) {
  GVformatParts* f = static_cast<GVformatParts*>(arg);
  int from = f->first + part * kGVrowsPerPart;
  int to = from + kGVrowsPerPart;
  if (to > f->first + f->count) to = f->first + f->count;
  char* p = f->buf[part];
  for (int i = from; i < to; i++) p += gvWriteNodeRow(f->nodes[i], p, f->data);
  f->len[part] = (size_t)(p - f->buf[part]);
}
}  // namespace

// Every node the file holds, in file order; false when the walk stopped (a loop).
static bool gvFileOrder(GVdata* data, std::vector<GVnode*>* out) {
  GVmap& m = data->map;
  bool sel = data->io.files.selectedOnly != 0;
  out->reserve((size_t)m.nodeCount);
  for (int i = 0; i < m.nodeRootCount; i++) {
    GVnode* root = m.roots[i];
    if (!root || root->type == kGVnodeTypeHud || gvSkipped(root, sel)) continue;
    out->push_back(root);
    if (root->child_count > 0 && !gvWalkSubtree(root, sel, data, [&](GVnode* n) {
          out->push_back(n);
          return true;
        }))
      return false;
  }
  return true;
}

static bool gvWriteRows(GVdata* data, GVfileWriter* w, std::vector<GVnode*>& nodes) {
  int workers = gvWorkerCount();
  GVformatParts f;
  f.nodes = nodes.data();
  f.data = data;
  bool ok = true;
  for (int k = 0; k < workers && ok; k++) {
    f.buf[k] = static_cast<char*>(gvTryMalloc((size_t)kGVrowsPerPart * kGVnodeRowMax));
    ok = f.buf[k] != nullptr;
  }
  if (ok) {
    const int total = (int)nodes.size();
    for (f.first = 0; f.first < total && !w->failed; f.first += f.count) {
      f.count = total - f.first;
      if (f.count > workers * kGVrowsPerPart) f.count = workers * kGVrowsPerPart;
      int parts = (f.count + kGVrowsPerPart - 1) / kGVrowsPerPart;
      gvParallelRun(parts, gvFormatPart, &f);
      for (int k = 0; k < parts && !w->failed; k++) gvWriterWrite(w, f.buf[k], f.len[k]);
    }
  }
  for (char* b : f.buf) free(b);
  return ok;
}

int gvWriteNodeFileTo(GVdata* data, const char* path, GVfileWriter* keep) {
  data = gvData(data);
  GVfilePaths& f = data->io.files;
  std::vector<GVnode*> nodes;
  GVfileWriter own;
  GVfileWriter& w = keep ? *keep : own;
  GVwriteResult opened = gvWriterOpen(&w, data, path, 1 << 20, 0);
  if (opened == kGVwriteNoMemory) {
    gvTermWrite("4214 error - malloc failed, cannot write file\n");
    f.selectedOnly = 0;
    return 0;
  }
  if (opened != kGVwriteOk) {
    gvTermWrite("err 4215 - file open failed, cannot write file\n");
    f.selectedOnly = 0;
    return 0;
  }
  gvWriterProgress(&w);
  bool walked = gvFileOrder(data, &nodes);
  char header[2048];
  int n = gvHeaderLine(data, header, sizeof header);
  gvWriterPut(&w, header, (size_t)n);
  if (!walked) {
    w.failed = true;
  } else if (!gvWriteRows(data, &w, nodes)) {
    gvWriterAbort(&w);  // ends the progress line
    gvTermWrite("4214 error - malloc failed, cannot write file\n");
    f.selectedOnly = 0;
    return 0;
  }
  // Kept writers are placed by the caller, with the files they go with.
  GVwriteResult r = keep ? gvWriterSeal(&w) : gvWriterFinish(&w);
  f.selectedOnly = 0;
  f.csvBytesWritten = r == kGVwriteOk ? w.total : 0;
  switch (r) {
    case kGVwriteOk:
      gvTermPrintf("Bytes Written: %lld\n\n", w.total);
      return 1;
    case kGVwriteEmpty:
      gvTermWrite("err 4216 - file write failure, zero bytes written\n");
      return 0;
    case kGVwriteCloseFailed:
      gvTermWrite("err 4217 - file close failed, return: -1\n");
      return 0;
    default:  // the writer has said what failed; the previous file is untouched
      gvPostMsgf(data, kGVmsgLevelError, "err 4224 - node table not saved: %.200s", path);
      return 0;
  }
}

int gvWriteNodeFile(GVdata* data, const char* path) { return gvWriteNodeFileTo(data, path, nullptr); }
