// Node property commands and the motion rates, acting on one node (the active node).
//
// [SECTION] Motion rates
// [SECTION] Geometry and topology cycles
// [SECTION] Limits
// [SECTION] The property handler
#include <cstdio>
#include <cstring>

#include "channel/channel.h"
#include "core/data.h"
#include "core/msg.h"
#include "ctrl/commands.h"
#include "render/models.h"
#include "render/textures.h"
#include "scene/node.h"
#include "scene/scene.h"

// [SECTION] Motion rates

struct GVrateCode {
  int code;    // the "set" code; its "stop" code is code + 1
  int rotate;  // 0 translate_rate, 1 rotate_rate
  // Index into the three-element rate array: 0 is x, 1 is y, 2 is z.
  int axis;
  // Gives the direction of the motion and also tells the stop code which motion it may end.
  int sign;
};

// Rows are found by code, so their order does not matter, but the code after each one must stay
// reserved for its stop.
static const GVrateCode kGVrateCodes[] = {
    {kGVcmdMoveXPos, 0, 0, +1}, {kGVcmdMoveXNeg, 0, 0, -1}, {kGVcmdMoveYPos, 0, 1, +1},
    {kGVcmdMoveYNeg, 0, 1, -1}, {kGVcmdMoveZPos, 0, 2, +1}, {kGVcmdMoveZNeg, 0, 2, -1},
    {kGVcmdTurnYNeg, 1, 1, -1}, {kGVcmdTurnYPos, 1, 1, +1}, {kGVcmdTurnXPos, 1, 0, +1},
    {kGVcmdTurnXNeg, 1, 0, -1}, {kGVcmdTurnZNeg, 1, 2, -1}, {kGVcmdTurnZPos, 1, 2, +1},
};

// With Alt held the translation keys turn instead: 4280..4291 -> these codes.
static const int kGValtTurn[12] = {4294, 4295, 4292, 4293, 4298, 4299, 4296, 4297, 4302, 4303, 4300, 4301};

// Fixed step for scaling; the slow and fast navigation speeds do not apply to it.
constexpr float kGVscaleRateStep = 0.003f;

// Sets or clears a rate on the node and does not move it here. A set code stores a signed step in
// one axis of translate_rate or rotate_rate, and its stop code sets that back to zero. Codes that
// match no row have no effect.
void gvCmdNavigate(int code, GVnode* node, GVdata* data) {
  data = gvData(data);
  if (!node) return;
  GVmap& m = data->map;
  // In camera pick mode just the current camera may be steered, so a command for another node is
  // dropped.
  if (data->io.mouse.pick_mode == kGVpickCamera && node != m.currentCam) return;
  float step = gvCmdShift(data) ? data->ctrl.navFast : data->ctrl.navSlow;
  // Set codes map to set codes and stop codes to stop codes: 4280 becomes 4294 and 4281 becomes
  // 4295. The range check also keeps the table index within 0 to 11.
  if (gvCmdAlt(data) && code >= kGVcmdMoveXPos && code <= kGVcmdMoveZNegStop) code = kGValtTurn[code - kGVcmdMoveXPos];

  if (code == kGVcmdScaleRate) {
    const int* ax = data->io.window.axes;
    // Axes that are switched off keep the scale rate they have.
    for (int i = 0; i < 3; i++)
      if (ax[i]) node->scale_rate[i] = gvCmdShift(data) ? -kGVscaleRateStep : kGVscaleRateStep;
    return;
  }
  if (code == kGVcmdScaleRateStop) {
    // All three axes are stopped, not just the enabled ones, because the axis choice may have
    // changed since the scaling began.
    node->scale_rate[0] = node->scale_rate[1] = node->scale_rate[2] = 0.0f;
    return;
  }
  for (const GVrateCode& r : kGVrateCodes) {
    if (code != r.code && code != r.code + 1) continue;
    // A reference to the one rate this row controls, so the assignments below write into the node.
    float& rate = (r.rotate ? node->rotate_rate : node->translate_rate)[r.axis];
    if (code == r.code) rate = (float)r.sign * step;
    else if ((r.sign > 0 && rate > 0.0f) || (r.sign < 0 && rate < 0.0f)) rate = 0.0f;  // the opposite key keeps its motion
    return;
  }
}

// [SECTION] Geometry and topology cycles

constexpr int kGVgeometryPrimitiveLast = 20;
constexpr int kGVcolorWhite = 19;

// Keeps the colour index and texture id for gvRestoreLook. Nothing is saved when no rare record
// can be had for the node.
static void gvSaveLook(GVnode* n) {
  GVnodeRare* x = gvNodeRareFor(n);
  if (!x) return;
  x->savedColorIndex = n->color_index;
  x->savedTextureId = n->texture_id;
}

static void gvRestoreLook(GVnode* n) {
  const GVnodeRare& x = gvNodeRareOf(n);
  n->color_index = x.savedColorIndex;
  n->texture_id = x.savedTextureId;
  // The colour index alone was saved, so the stored colour has to be rebuilt from it.
  gvSetIndexColor(&n->color_index, n->color);
}

// The look must be saved before the colour index is overwritten; the caller sets the model's
// texture later for the same reason.
static void gvEnterModels(GVnode* n, int geometry) {
  gvSaveLook(n);
  n->geometry = geometry;
  n->color_index = kGVcolorWhite;
  gvSetIndexColor(&n->color_index, n->color);
}

// Through the primitives and then the models that actually loaded (a failed import leaves a
// gap in the ids). The saved look is put back only when leaving the model range: a node that
// never showed a model keeps its own colour and texture.
static void gvGeometryStep(GVnode* n, bool back, GVdata* data) {
  int g = n->geometry;
  if (!back) {
    if (g >= kGVgeometryModelFirst) {
      // A result of 0 means no further loaded model in this direction, so the cycle goes on to
      // primitive 0 with the old look restored. Moving from one model to the next saves nothing,
      // which keeps the look from before the first model.
      int next = gvModelStep(data, g, 1);
      if (next) {
        g = next;
      } else {
        g = 0;
        gvRestoreLook(n);
      }
    } else if (++g > kGVgeometryPrimitiveLast) {
      // Starting one below the first model id lets the step find the first model that loaded. From
      // primitive 20 the cycle goes there, or straight to 0 if no model loaded.
      int first = gvModelStep(data, kGVgeometryModelFirst - 1, 1);
      if (first) gvEnterModels(n, first);
      g = first ? first : 0;
    }
  } else {
    if (g >= kGVgeometryModelFirst) {
      int prev = gvModelStep(data, g, -1);
      if (prev) {
        g = prev;
      } else {
        g = kGVgeometryPrimitiveLast;
        gvRestoreLook(n);
      }
    } else if (--g < 0) {
      // The mirror case: stepping back from primitive 0 starts one past the last model id, and
      // falls to primitive 20 if no model loaded.
      int last = gvModelStep(data, kGVgeometryModelLast + 1, -1);
      if (last) gvEnterModels(n, last);
      g = last ? last : kGVgeometryPrimitiveLast;
    }
  }
  n->geometry = g;
  if (g >= kGVgeometryModelFirst) {
    // A model without a texture of its own leaves the node's texture as it is.
    int tex = gvModelTexture(data, g);
    if (tex) n->texture_id = tex;
  }
  // Runs last because it takes nothing but the node, which must already hold its new geometry.
  gvSetTagOffset(n);
}

constexpr int kGVtopoCycleFirst = 1;
constexpr int kGVtopoCycleLast = 12;

// The topology keys cycle cube .. zcylinder; 0 and 13..17 (set by files and the console) enter
// the cycle at its first or last entry.
static void gvTopoStep(GVnode* n, int dir, GVdata* data) {
  int t = n->topo;
  // A value outside the cycle jumps to an end without also stepping: 15 goes to 1 forwards and to
  // 12 backwards. Inside it, 12 + 1 wraps to 1 and 1 - 1 wraps to 12.
  if (t < kGVtopoCycleFirst || t > kGVtopoCycleLast) t = dir > 0 ? kGVtopoCycleFirst : kGVtopoCycleLast;
  else t += dir;
  if (t > kGVtopoCycleLast) t = kGVtopoCycleFirst;
  if (t < kGVtopoCycleFirst) t = kGVtopoCycleLast;
  n->topo = t;
  gvSetTopo(n, data);
}

// [SECTION] Limits

static void gvLimitSet(GVnode* n, bool upper, GVdata* data) {
  const char* head = upper ? "Set Upper Limit " : "Set Lower Limit ";
  int* trig = upper ? n->trigger_hi : n->trigger_lo;
  if (gvCmdShift(data)) {
    // Shift clears the triggers on all three axes whatever the axis choice; the limit values
    // themselves stay stored.
    trig[0] = trig[1] = trig[2] = 0;
    gvPostMsgf(data, kGVmsgLevelStatus, "%sOFF", head);
    return;
  }
  float* set = upper ? n->set_hi : n->set_lo;
  const int* ax = data->io.window.axes;
  static const char* const kFmt[3] = {"x: %f   ", "y: %f   ", "z: %f   "};
  char line[256];
  int len = snprintf(line, sizeof line, "%s", head);
  for (int i = 0; i < 3; i++) {
    // A disabled axis keeps its earlier trigger and limit. An enabled one takes the node's present
    // position as its limit.
    if (!ax[i]) continue;
    trig[i] = 1;
    set[i] = n->translate[i];
    // snprintf returns the length it wanted to write, so len can pass the buffer size. The check
    // then skips further writes and keeps the unsigned subtraction from wrapping around.
    if (len < (int)sizeof line) len += snprintf(line + len, sizeof line - (size_t)len, kFmt[i], (double)set[i]);
  }
  gvPostMsg(data, line, kGVmsgLevelStatus);
}

static void gvLimitOff(GVnode* n, bool upper, GVdata* data) {
  int* trig = upper ? n->trigger_hi : n->trigger_lo;
  trig[0] = trig[1] = trig[2] = 0;
  gvPostMsg(data, upper ? "Set Upper Limit OFF" : "Set Lower Limit OFF", kGVmsgLevelStatus);
}

// [SECTION] The property handler

// A frozen node stays off its channel until it thaws.
static void gvCmdChannelResubscribe(GVnode* node, GVdata* data) {
  // Unmapping comes first so that a thawed node is subscribed afresh. The freeze flag must already
  // hold its new value when this is called.
  gvChUnmapNodeAll(node, data);
  if (node->freeze) return;
  gvChSubscribeNode(node, data);
}

static void gvTagRefresh(GVnode* n, GVdata* data) {
  if (data->map.hooks.setNodeTag) data->map.hooks.setNodeTag(n, data);
}

static void gvPostColor(const GVnode* n, GVdata* data) {
  gvPostMsgf(data, kGVmsgLevelStatus, "color index:%5d RGB: %3d %3d %3d", n->color_index, n->color[0], n->color[1], n->color[2]);
}

static void gvStepUpTo5(float* v) {
  *v += 1.0f;
  // Counts 4, 5, 0; a fractional 4.5 also goes to 0, since 5.5 is past the limit.
  if (*v > 5.0f) *v = 0.0f;
}

void gvCmdProperty(int code, GVnode* n, GVdata* data) {
  data = gvData(data);
  if (!n) return;
  bool shift = gvCmdShift(data);
  const int* ax = data->io.window.axes;
  switch (code) {
    case kGVcmdTagMode:
      n->tag_mode++;
      // Modes run 0 to 6, and a value from outside that range restarts at 0.
      if (n->tag_mode >= 7 || n->tag_mode < 0) n->tag_mode = 0;
      gvTagRefresh(n, data);
      gvPostMsgf(data, kGVmsgLevelStatus, "tag mode: %d", n->tag_mode);
      break;
    case kGVcmdChannelPrev:
    case kGVcmdChannelNext:
      if (gvChStepNode(n, code == kGVcmdChannelNext ? 1 : -1, data))
        gvPostMsgf(data, kGVmsgLevelStatus, "channel: %d", n->ch_input_id);
      break;
    case kGVcmdColorNext:
    case kGVcmdColorPrev:
      n->color_index += code == kGVcmdColorNext ? 1 : -1;
      // The index goes in by address without a bounds check here, and the message prints the value
      // as this call leaves it.
      gvSetIndexColor(&n->color_index, n->color);
      gvPostColor(n, data);
      break;
    case kGVcmdAlphaUp:
      // From 246 up, adding 10 would overflow the unsigned char and turn an opaque node nearly
      // transparent; 245 still reaches 255 exactly.
      n->color[3] = n->color[3] >= 246 ? 255 : (unsigned char)(n->color[3] + 10);
      gvPostMsgf(data, kGVmsgLevelStatus, "alpha: %d", n->color[3]);
      break;
    case kGVcmdAlphaDown:
      n->color[3] = n->color[3] <= 9 ? 0 : (unsigned char)(n->color[3] - 10);
      gvPostMsgf(data, kGVmsgLevelStatus, "alpha: %d", n->color[3]);
      break;
    case kGVcmdTextureNext:
    case kGVcmdTexturePrev: {
      // Shift reverses the "next" key, while the "previous" key goes backwards with or without it.
      int dir = (code == kGVcmdTextureNext && !shift) ? 1 : -1;
      n->texture_id = gvTextureCycle(data, n->texture_id, dir);
      gvPostMsgf(data, kGVmsgLevelStatus, "textureID: %d", n->texture_id);
      break;
    }
    case kGVcmdFreeze:
      n->freeze = !n->freeze;
      // A channel id of 0 means there is no subscription to renew.
      if (n->ch_input_id) gvCmdChannelResubscribe(n, data);
      gvPostMsg(data, n->freeze ? "freeze" : "unfreeze", kGVmsgLevelStatus);
      break;
    case kGVcmdHide:
      n->hide = !n->hide;
      gvPostMsg(data, n->hide ? "Hide" : "Un-Hide", kGVmsgLevelStatus);
      break;
    case kGVcmdClearLimits:
      // Only the triggers are cleared, so the stored limit values survive.
      memset(n->trigger_lo, 0, sizeof n->trigger_lo);
      memset(n->trigger_hi, 0, sizeof n->trigger_hi);
      gvPostMsg(data, "Clear Limits", kGVmsgLevelStatus);
      break;
    case kGVcmdPointSize:
      gvStepUpTo5(&n->point_size);
      break;
    case kGVcmdLineWidth:
      gvStepUpTo5(&n->line_width);
      break;
    case kGVcmdSegments:
      for (int i = 0; i < 3; i++) {
        if (!ax[i]) continue;
        if (shift) {
          // Counts stop at zero on the way down, separately for each enabled axis.
          if (n->segments[i] > 0) n->segments[i]--;
        } else {
          n->segments[i]++;
        }
      }
      gvPostMsgf(data, kGVmsgLevelStatus, "segments x: %d   y: %d   z: %d", n->segments[0], n->segments[1], n->segments[2]);
      break;
    case kGVcmdShader:
      n->shader += shift ? -1 : 1;
      if (n->shader > 6) n->shader = 0;
      if (n->shader < 0) n->shader = 6;
      break;
    case kGVcmdGeometryNext:
      gvGeometryStep(n, shift, data);
      gvPostMsgf(data, kGVmsgLevelStatus, "geometry: %d", n->geometry);
      break;
    case kGVcmdGeometryPrev:
      n->geometry--;
      if (n->geometry < 0) n->geometry = 16;
      gvPostMsgf(data, kGVmsgLevelStatus, "geometry: %d", n->geometry);
      break;
    case kGVcmdTopoNext:
      if (gvCmdAlt(data)) {
        n->facet++;
        // Facets run 1 to 6: after 6 comes 1, and a stored 0 or negative value also ends up at 1
        // or is raised to it.
        if (n->facet >= 7 || n->facet < 1) n->facet = 1;
        gvPostMsgf(data, kGVmsgLevelStatus, "facet: %d", n->facet);
      } else {
        gvTopoStep(n, shift ? -1 : 1, data);
      }
      break;
    case kGVcmdTopoPrev:
      gvTopoStep(n, -1, data);
      break;
    case kGVcmdLowerLimit: gvLimitSet(n, false, data); break;
    case kGVcmdLowerLimitOff: gvLimitOff(n, false, data); break;
    case kGVcmdUpperLimit: gvLimitSet(n, true, data); break;
    case kGVcmdUpperLimitOff: gvLimitOff(n, true, data); break;
    case kGVcmdRatio:
      n->ratio += shift ? -0.01f : 0.01f;
      // Holds the ratio between 0.01 and 1.0, so repeated presses stop at an end instead of
      // wrapping, and it never reaches zero.
      if (n->ratio < 0.01f) n->ratio = 0.01f;
      if (n->ratio > 1.0f) n->ratio = 1.0f;
      gvPostMsgf(data, kGVmsgLevelStatus, "ratio: %f", (double)n->ratio);
      break;
    default:  // 4331, 4332 and 4341 have no effect
      break;
  }
}
