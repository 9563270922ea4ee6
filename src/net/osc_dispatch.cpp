// [SECTION] Pure pieces
// [SECTION] Refusals
// [SECTION] Dispatch
//
// Mapping a received message onto the OSC list: command items issue commands, the XY pad drives
// the background and the mouse, other items take the message's arguments as their setting. Runs
// on the main thread (the listeners post here); arguments are converted to what the item holds,
// and a message whose arguments do not fit its item is refused rather than copied bit for bit.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/data.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "core/os.h"
#include "ctrl/commands.h"
#include "ctrl/mouse.h"
#include "io/mapdesc.h"
#include "net/osc.h"

constexpr int kGVelementBrowserUrl = 165;  // the record browser's base URL
constexpr int kGVoscRejectLinesPerSecond = 3;

// ------------------------------------------------------------------------------------------------
// [SECTION] Pure pieces
// ------------------------------------------------------------------------------------------------

int gvOscCommandFor(int itemCode, float value) {
  bool on = value != 0.0f;
  if (itemCode == kGVcmdSelectAll) return on ? kGVcmdSelectAll : kGVcmdClearAll;
  // The motion codes come in pairs: the even code starts a rate, the odd one after it stops it.
  if (itemCode >= kGVcmdMoveXPos && itemCode <= kGVcmdScaleRate && (itemCode - kGVcmdMoveXPos) % 2 == 0)
    return on ? itemCode : itemCode + 1;
  return on ? itemCode : 0;
}

bool gvOscCreates(int code) {
  return code == kGVcmdNew || code == kGVcmdDemoGlyph || code == kGVcmdDemoLattice || code == kGVcmdDemoPin;
}

static float gvHueToRgb(float p, float q, float t) {
  if (t < 0.0f) t += 1.0f;
  if (t > 1.0f) t -= 1.0f;
  if (t < 1.0f / 6.0f) return p + (q - p) * 6.0f * t;
  if (t < 0.5f) return q;
  if (t < 2.0f / 3.0f) return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
  return p;
}

static float gvClamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

void gvOscHslToRgb(float h, float s, float l, float rgb[3]) {
  h = h - std::floor(h);  // the hue wheel wraps
  s = gvClamp01(s);
  l = gvClamp01(l);
  if (s == 0.0f) {
    rgb[0] = rgb[1] = rgb[2] = l;
    return;
  }
  float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
  float p = 2.0f * l - q;
  rgb[0] = gvHueToRgb(p, q, h + 1.0f / 3.0f);
  rgb[1] = gvHueToRgb(p, q, h);
  rgb[2] = gvHueToRgb(p, q, h - 1.0f / 3.0f);
}

// An address as it may be shown: control characters from the network never reach the terminal.
static void gvOscShown(const char* in, char* out, size_t size) {
  size_t n = 0;
  for (; in && *in && n + 1 < size; in++) out[n++] = (unsigned char)*in < 0x20 || *in == 0x7f ? '?' : *in;
  out[n] = '\0';
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Refusals
// ------------------------------------------------------------------------------------------------

static int gvOscRefuse(GVdata* data, const char* address, const char* fmt, const char* detail) {
  GVosc& o = data->io.osc;
  o.refused++;
  double now = gvosGetTime();
  if (o.rejectWindowStart < 0 || now - o.rejectWindowStart >= 1.0) {
    if (o.rejectQuiet > 0)
      gvPostMsgf(data, kGVmsgLevelError, "warn 3242 - %lld more OSC messages refused", o.rejectQuiet);
    o.rejectWindowStart = now;
    o.rejectLines = 0;
    o.rejectQuiet = 0;
  }
  if (o.rejectLines >= kGVoscRejectLinesPerSecond) {
    o.rejectQuiet++;
    return kGVoscRejected;
  }
  o.rejectLines++;
  char shown[96];
  gvOscShown(address, shown, sizeof shown);
  char why[160];
  snprintf(why, sizeof why, fmt, detail);
  gvPostMsgf(data, kGVmsgLevelError, "warn 3241 - OSC %s refused: %s", shown, why);
  return kGVoscRejected;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Dispatch
// ------------------------------------------------------------------------------------------------

// An argument as a number: floats as they are, ints converted; NaN and infinities are no values.
static bool gvOscNumber(const GVoscArg& a, float* out) {
  float v;
  if (a.tag == 'f') v = (float)a.f;
  else if (a.tag == 'i') v = (float)(int32_t)a.i;
  else return false;
  if (!std::isfinite(v)) return false;
  *out = v;
  return true;
}

static int gvOscToInt(float v, float lo, float hi) {
  if (!(v > lo)) return (int)lo;
  if (!(v < hi)) return (int)hi;
  return (int)std::lround(v);
}

// A line per message is a trace: only with osc_trace, so that a busy sender fills no log.
static void gvOscLog(GVdata* data, const char* address) {
  int level = data->io.osc.logLevel;
  if (level == 0 || !data->io.osc.trace) return;
  char shown[300];
  gvOscShown(address, shown, sizeof shown);
  gvPostMsgf(data, level, "RX OSC : %s", shown);
}

// The XY pad: hue and lightness of the background, and the mouse dragged across the window.
static void gvOscXYPad(GVdata* data, const GVmapItem* item, float x, float y) {
  GVosc& o = data->io.osc;
  float dx = x - o.xyPrev[0], dy = y - o.xyPrev[1];
  o.xyPrev[0] = x;
  o.xyPrev[1] = y;
  GVwindow& w = data->io.window;
  gvPostMsgf(data, kGVmsgLevelStatus, "%s: %d", item->elementName, w.subsample);
  float rgb[3];
  gvOscHslToRgb(x, 1.0f, y, rgb);
  w.background_rgba[0] = rgb[0];
  w.background_rgba[1] = rgb[1];
  w.background_rgba[2] = rgb[2];
  w.background_rgba[3] = 1.0f;
  GVmouse& m = data->io.mouse;
  if (m.cam_mode == 0) m.cam_mode = kGVcamModeLeftEdit;
  const float lim = 1.0e6f;  // far outside any window, well inside an int
  int mx = gvOscToInt((float)w.width * x * 1.5f, -lim, lim);
  int my = gvOscToInt((float)w.height * y * 1.5f, -lim, lim);
  if (dx < -0.1f || dx > 0.1f || dy < -0.1f || dy > 0.15f) {
    // A jump, not a drag: as if the button had just gone down here.
    m.x = mx;
    m.y = my;
    m.dx = m.dy = 0.0f;
    m.dragLength = 0.0f;
    w.nav.accumX = w.nav.accumY = 0.0f;
  }
  gvMouseMotionAt(data, mx, my);
}

// Writes the arguments into the item's setting, each converted to the component's own type.
static int gvOscSetting(GVdata* data, GVmapItem* item, const char* address, const char* tags, const GVoscArg* args,
                        int n, int flags) {
  const char* want = item->oscTypeTag ? item->oscTypeTag : "";
  const char* holds = item->typeTag && *item->typeTag ? item->typeTag : want;
  if ((int)strlen(want) != n) return gvOscRefuse(data, address, "type tags \"%.20s\" do not fit the item", tags);
  for (int k = 0; k < n; k++) {
    bool numeric = want[k] == 'f' || want[k] == 'i';
    bool ok = numeric ? (tags[k] == 'f' || tags[k] == 'i') : tags[k] == want[k];
    if (!ok) return gvOscRefuse(data, address, "type tags \"%.20s\" do not fit the item", tags);
  }
  if (item->element == kGVelementBrowserUrl && (flags & kGVoscFromRemote) && !data->io.osc.remoteUrl)
    return gvOscRefuse(data, address, "%s", "the browser URL is set from this host only (osc_remote_url)");
  // Check every value before writing any, so that a refused message changes nothing.
  float values[kGVoscArgMax];
  for (int k = 0; k < n; k++)
    if (want[k] != 's' && !gvOscNumber(args[k], &values[k]))
      return gvOscRefuse(data, address, "%s", "a value is not a finite number");
  char* bytes = static_cast<char*>(item->value);
  int used = 0;
  for (int k = 0; k < n; k++) {
    char as = holds[k] ? holds[k] : want[k];
    if (want[k] == 's') {
      if (item->type != kGVtypeString || used != 0) break;
      snprintf(bytes, (size_t)item->valueSize, "%s", args[k].s.c_str());
      break;
    }
    if (used + 4 > item->valueSize) break;  // more values than the setting holds
    if (as == 'i') {
      int32_t v = gvOscToInt(values[k], -2147483520.0f, 2147483520.0f);
      memcpy(bytes + used, &v, sizeof v);
    } else {
      memcpy(bytes + used, &values[k], sizeof(float));
    }
    used += 4;
  }
  return kGVoscApplied;
}

int gvOscDispatch(GVdata* data, const char* address, const char* tags, const void* const* argv, int flags) {
  if (!tags) tags = "";
  int n = (int)strnlen(tags, kGVoscArgMax + 1);
  if (n > kGVoscArgMax) n = kGVoscArgMax + 1;  // refused below, after the address is looked up
  std::vector<GVoscArg> args((size_t)n);
  for (int k = 0; k < n; k++) {
    GVoscArg& a = args[(size_t)k];
    const void* v = argv ? argv[k] : nullptr;
    a.tag = v ? tags[k] : 'N';  // a tag without its value holds nothing
    if (!v) continue;
    if (a.tag == 'f') {
      float f;
      memcpy(&f, v, sizeof f);
      a.f = f;
    } else if (a.tag == 'i') {
      int32_t i;
      memcpy(&i, v, sizeof i);
      a.i = i;
    } else if (a.tag == 's') {
      a.s = static_cast<const char*>(v);
    }
  }
  return gvOscDispatchMessage(data, address, args.data(), n, flags);
}

int gvOscDispatchMessage(GVdata* data, const char* address, const GVoscArg* args, int n, int flags) {
  GV_MAIN_THREAD_ONLY("gvOscDispatch");
  data = gvData(data);
  if (!data || !address || !*address) return kGVoscUnknown;
  GVmapItem* item = gvMapAddressToItem(address, data);
  // Items without an address of their own are settings, never reached from the network.
  if (!item || !item->oscAddress || !*item->oscAddress) return kGVoscUnknown;
  if (n > kGVoscArgMax) return gvOscRefuse(data, address, "%s", "more than 256 arguments");
  if (n < 0 || !args) n = 0;
  char tags[kGVoscArgMax + 1];  // for the refusal lines
  for (int k = 0; k < n; k++) tags[k] = args[k].tag ? args[k].tag : '?';
  tags[n] = '\0';
  GVosc& o = data->io.osc;
  int result = kGVoscApplied;
  const char* want = item->oscTypeTag ? item->oscTypeTag : "";

  if (item->element == kGVelementCommand) {
    float value = 0.0f;
    if (n != 1 || !gvOscNumber(args[0], &value))
      return gvOscRefuse(data, address, "type tags \"%.20s\": a command takes one number", tags);
    int code = gvOscCommandFor(item->itemId, value);
    if (code && gvOscCreates(code)) {
      // A sender can press "new" far faster than a scene can take nodes: a few a frame.
      if (o.createdThisFrame >= kGVoscCreatePerFrame) {
        o.createDropped++;
        o.createDroppedTotal++;
        return kGVoscDropped;
      }
      o.createdThisFrame++;
    }
    if (code) gvCtrlCommand(code, data);
  } else if (strlen(want) == 2 && item->type == kGVtypeFloatRGBA) {
    float x = 0.0f, y = 0.0f;
    if (n != 2 || !gvOscNumber(args[0], &x) || !gvOscNumber(args[1], &y))
      return gvOscRefuse(data, address, "type tags \"%.20s\": the XY pad takes two numbers", tags);
    gvOscXYPad(data, item, x, y);
  } else if (!item->value || item->valueSize <= 0) {
    return kGVoscIgnored;
  } else {
    result = gvOscSetting(data, item, address, tags, args, n, flags);
    if (result != kGVoscApplied) return result;
  }
  o.applied++;
  gvOscLog(data, address);
  return result;
}

void gvOscFrame(GVdata* data) {
  data = gvData(data);
  if (!data) return;
  GVosc& o = data->io.osc;
  o.createdThisFrame = 0;
  if (o.createDropped <= 0) return;
  double now = gvosGetTime();
  if (o.createReportTime >= 0 && now - o.createReportTime < 1.0) return;
  gvPostMsgf(data, kGVmsgLevelError, "warn 3243 - OSC: %lld node-making commands dropped (at most %d a frame)",
             o.createDropped, kGVoscCreatePerFrame);
  o.createDropped = 0;
  o.createReportTime = now;
}
