// [SECTION] One row
// [SECTION] Subtrees and chunks
// [SECTION] The file
//
// Rows are formatted straight into the writer's buffer, which is flushed whenever it holds a
// chunk, so a root with any number of descendants fits. Walks use an explicit stack: a deep
// chain of nodes must not exhaust the thread's stack.
#include <cstring>
#include <vector>

#include "core/data.h"
#include "core/msg.h"
#include "io/io.h"
#include "io/noderow.h"
#include "io/writer.h"
#include "scene/node.h"

// ------------------------------------------------------------------------------------------------
// [SECTION] One row
// ------------------------------------------------------------------------------------------------

namespace {
struct GVrowOut {
  char* p;
  inline void i(int v) { p += gvFormatInt(p, v); *p++ = ','; }
  inline void f(float v) { p += gvFormatFloat(p, v); *p++ = ','; }
  inline void i3(const int* v) { i(v[0]); i(v[1]); i(v[2]); }
  inline void f3(const float* v) { f(v[0]); f(v[1]); f(v[2]); }
};
}  // namespace

int gvWriteNodeRow(GVnode* n, char* out, GVdata* data) {
  (void)data;
  if (!n || !out) return 0;
  GVrowOut o{out};
  const GVnode* far = n->type == kGVnodeTypeLink ? n->child[0] : nullptr;
  o.i(n->id);
  o.i(n->type);
  o.i(n->id);  // the data column
  o.i(n->selected);
  o.i(n->parent ? n->parent->id : 0);
  o.i(n->branch_level);
  o.i(far ? far->id : 0);
  o.i(n->child_index);
  o.i(n->child_count);
  o.i(n->ch_input_id);
  o.i(n->ch_output_id);
  o.i(n->ch_last_updated);
  o.i(n->average);
  o.i(n->samples);
  o.f3(n->aux_a);
  o.f3(n->aux_b);
  o.f(n->color_shift);
  for (int k = 0; k < 4; k++) o.f(n->rotate_vec[k]);
  o.f3(n->scale);
  o.f3(n->translate);
  o.f3(n->tag_offset);
  o.f3(n->rotate_rate);
  o.f3(n->rotate);
  o.f3(n->scale_rate);
  o.f3(n->translate_rate);
  o.f3(n->translate_vec);
  o.i(n->shader);
  o.i(n->geometry);
  o.f(n->line_width);
  o.f(n->point_size);
  o.f(n->ratio);
  o.i(n->color_index);
  for (int k = 0; k < 4; k++) o.i(n->color[k]);
  o.i(n->color_fade);
  o.i(n->texture_id);
  o.i(n->hide);
  o.i(n->freeze);
  o.i(n->topo);
  o.i(n->facet);
  o.i3(n->auto_zoom);
  o.i3(n->trigger_hi);
  o.i3(n->trigger_lo);
  o.f3(n->set_hi);
  o.f3(n->set_lo);
  o.f3(n->proximity);
  o.i3(n->proximity_mode);
  o.i3(n->segments);
  o.i(n->tag_mode);
  o.i(n->format_id);
  o.i(n->table_id);
  o.p += gvFormatInt64(o.p, (long long)n->record_id);
  *o.p++ = ',';
  o.p += gvFormatInt(o.p, kGVnodeSizeMarker);
  *o.p++ = '\r';
  *o.p++ = '\n';
  return (int)(o.p - out);
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Subtrees and chunks
// ------------------------------------------------------------------------------------------------

static bool gvWriteRow(GVfileWriter* w, GVnode* n, GVdata* data, long long* chars) {
  char* room = gvWriterRoom(w, kGVnodeRowMax);
  if (!room) return false;
  int len = gvWriteNodeRow(n, room, data);
  gvWriterCommit(w, (size_t)len);
  *chars += len;
  return true;
}

static bool gvSkipped(const GVnode* n, bool selectedOnly) { return selectedOnly && !n->selected; }

int gvWriteNodeSubtree(GVfileWriter* w, GVnode* node, GVdata* data) {
  data = gvData(data);
  if (!w || !node) return 0;
  bool sel = data->io.files.selectedOnly != 0;
  if (gvSkipped(node, sel)) return 0;
  long long chars = 0;
  if (node->branch_level > 0 && !gvWriteRow(w, node, data, &chars)) return (int)chars;
  struct Frame {
    GVnode* n;
    int next;
  };
  std::vector<Frame> stack;
  stack.push_back({node, 0});
  // A damaged tree with a loop must not write forever: no scene holds more rows than this.
  long long budget = 2LL * kGVnodeMax;
  while (!stack.empty()) {
    Frame& f = stack.back();
    GVnode* n = f.n;
    // A link's element 0 is its far end, not a child: links have no children to walk.
    if (n->type == kGVnodeTypeLink || f.next >= n->child_count) {
      stack.pop_back();
      continue;
    }
    GVnode* c = n->child[f.next++];
    if (!c || gvSkipped(c, sel)) continue;
    if (c->type == kGVnodeTypeLink && c->child[0] == n) continue;  // held by its far end
    if (--budget < 0) {
      gvPostMsg(data, "err 4223 - node tree has a loop, file not complete", kGVmsgLevelError);
      w->failed = true;
      break;
    }
    if (c->branch_level > 0 && !gvWriteRow(w, c, data, &chars)) break;
    stack.push_back({c, 0});
  }
  return chars > 0x7fffffff ? 0x7fffffff : (int)chars;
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
    int n = gvMapNodeHeader(data, header, sizeof header);
    // the header's own line break is written as the rows' CR LF
    if (n > 0 && header[n - 1] == '\n') {
      header[n - 1] = '\r';
      header[n++] = '\n';
    }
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
  return chars > 0x7fffffff ? 0x7fffffff : (int)chars;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] The file
// ------------------------------------------------------------------------------------------------

int gvWriteNodeFile(GVdata* data, const char* path) {
  data = gvData(data);
  GVfileWriter w;
  GVwriteResult opened = gvWriterOpen(&w, data, path, kGVwriteBufferSize, kGVnodeRowMax);
  GVfilePaths& f = data->io.files;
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
  w.progress = true;
  gvTermWrite("Writing...");
  int position = 0;
  while (gvWriteNodeChunk(data, &w, &position) > 0 && !w.failed) {
  }
  GVwriteResult r = gvWriterFinish(&w);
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
