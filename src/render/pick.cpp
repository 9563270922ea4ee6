// [SECTION] The identity pass
// [SECTION] Node summaries
#include "render/pick.h"

#include <GL/gl.h>

#include <cinttypes>
#include <cstdio>

#include "core/data.h"
#include "core/msg.h"
#include "render/draw_math.h"
#include "render/render.h"
#include "render/textbox.h"
#include "scene/node.h"

// ---------------------------------------------------------------------------------------------
// [SECTION] The identity pass
// ---------------------------------------------------------------------------------------------

int gvPickDecode(const unsigned char rgba[4]) {
  int id = gvIdentityId(rgba);
  return id >= 0 && id < kGVnodeMax ? id : 0;
}

// Ids are read back exactly only from 8 bits a channel; say so once when the buffer has fewer.
static void gvCheckColorDepth(GVdata* data) {
  static bool checked = false;
  if (checked) return;
  checked = true;
  GLint r = 0, g = 0, b = 0;
  glGetIntegerv(GL_RED_BITS, &r);
  glGetIntegerv(GL_GREEN_BITS, &g);
  glGetIntegerv(GL_BLUE_BITS, &b);
  if (r < 8 || g < 8 || b < 8)
    gvPostMsgf(data, kGVmsgLevelError, "warn 7431 - colour buffer has %d/%d/%d bits, picking needs 8 a channel", (int)r, (int)g,
               (int)b);
}

int gvPickPass(GVdata* data, int x, int y) {
  data = gvData(data);
  if (!data) return 0;
  GVwindow& w = data->io.window;
  // glReadPixels outside the window leaves the buffer as it was: such a click hits nothing.
  if (x < 0 || y < 0 || x >= w.width || y >= w.height) return 0;
  if (w.glOff) return 0;
  gvCheckColorDepth(data);
  // Only the pixel under the cursor is needed: the scissor keeps the clears and every fragment
  // of the pass to it, so the pass costs the vertex work of a frame and almost no fill.
  glScissor(x, y, 1, 1);
  glEnable(GL_SCISSOR_TEST);
  w.picking = 1;
  gvDrawFrame(data);
  w.picking = 0;
  unsigned char rgba[4] = {0, 0, 0, 0};
  glReadBuffer(w.stereo ? GL_BACK_LEFT : GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glDisable(GL_SCISSOR_TEST);
  // The next displayed frame redraws the whole back buffer; the scene state is set again there.
  return gvPickDecode(rgba);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Node summaries
// ---------------------------------------------------------------------------------------------

static const char* gvSummaryKind(const GVnode* n) {
  if (n->type == kGVnodeTypeLink) return "edge";
  bool root = n->branch_level <= 0;
  if (n->child_count <= 0) return root ? "solo" : "leaf";
  return root ? "root" : "branch";
}

static const char* gvSummaryType(int type) {
  switch (type) {
    case kGVnodeTypeCamera: return " cam ";
    case kGVnodeTypeGrid: return " grid";
    case kGVnodeTypePin: return " pin ";
    case kGVnodeTypeLink: return " link";
    default: return "";
  }
}

void gvNodeSummary(const GVnode* n, char* out, int outSize) {
  if (!out || outSize <= 0) return;
  out[0] = '\0';
  if (!n) return;
  int len = snprintf(out, (size_t)outSize, "%-7s%s level: %-3d id: %-6d", gvSummaryKind(n), gvSummaryType(n->type),
                     n->branch_level + 1, n->id);
  if (n->record_id == 0 || len < 0 || len >= outSize) return;
  // Titles run to 333 characters: the line is cut to its buffer, never overrun.
  const char* title = n->tag ? n->tag->text : "";
  snprintf(out + len, (size_t)(outSize - len), " rec: %-6" PRId64 " tag: %s", n->record_id, title);
}

void gvPostNodeSummary(GVnode* node, GVdata* data) {
  data = gvData(data);
  if (!node || !data) return;
  char line[kGVsummaryMax];
  gvNodeSummary(node, line, sizeof line);
  gvPostMsg(data, line, kGVmsgLevelStatus);
}
