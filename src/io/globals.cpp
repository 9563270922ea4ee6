// [SECTION] The built-in settings lists
// [SECTION] Building the lists
// [SECTION] Reading a map file
// [SECTION] Window settings
// [SECTION] Start-up
//
// A settings row reaches its setting by element name; what it may write there is decided by the
// setting's own type, never by the type tag in the file, and every copy is bounded by the
// setting's size. The database password is never printed.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/data.h"
#include "core/helpers.h"
#include "core/msg.h"
#include "core/os.h"
#include "core/writer.h"
#include "io/io.h"

// ------------------------------------------------------------------------------------------------
// [SECTION] The built-in settings lists
// ------------------------------------------------------------------------------------------------

namespace {

// Where a row's value lives and how many bytes it holds.
struct GVplace {
  void* value;
  int size;
};
using GVresolve = GVplace (*)(GVdata* d);

template <typename T>
GVplace gvAt(T& field) {
  return {static_cast<void*>(&field), (int)sizeof field};
}

struct GVitemRow {
  const char* mapPath;
  int itemId;
  const char* element;
  const char* tag;
  int type;
  int code;
  int permissions;
  GVresolve value;
  const char* oscAddress;   // "" for settings; "*device" builds the first browser address
  const char* oscTag;
  int oscItemId;
};

GVplace gvNone(GVdata*) { return {nullptr, 0}; }

const GVitemRow kGVglobalsRows[] = {
    {"gv", 0, "null", "i", 28, 139, 0, gvNone, "", "", 0},
    {"gv_gl", 1, "alpha_mode", "i", 28, 140, 0, [](GVdata* d) { return gvAt(d->io.window.alpha_mode); }, "", "", 0},
    {"gv_gl", 1, "background_rgba", "ffff", 46, 143, 0, [](GVdata* d) { return gvAt(d->io.window.background_rgba); }, "", "", 0},
    {"gv_gl", 1, "fullscreen", "i", 28, 142, 0, [](GVdata* d) { return gvAt(d->io.window.fullscreen); }, "", "", 0},
    {"gv_gl", 1, "window_size_xy", "ii", 36, 152, 0, [](GVdata* d) { return gvAt(d->io.window.window_size_xy); }, "", "", 0},
    {"gv_gl", 1, "position_xy", "ii", 36, 111, 0, [](GVdata* d) { return gvAt(d->io.window.position_xy); }, "", "", 0},
    {"gv_gl", 1, "hud_level", "i", 28, 155, 0, [](GVdata* d) { return gvAt(d->io.console.level); }, "", "", 0},
    {"gv_gl", 1, "subsample", "i", 28, 148, 0, [](GVdata* d) { return gvAt(d->io.window.subsample); }, "", "", 0},
    {"gv_mouse", 1, "tool", "i", 28, 170, 0, [](GVdata* d) { return gvAt(d->io.mouse.tool); }, "", "", 0},
    {"gv_mouse", 1, "cam_mode", "i", 28, 169, 0, [](GVdata* d) { return gvAt(d->io.mouse.cam_mode); }, "", "", 0},
    {"gv_mouse", 1, "pick_mode", "i", 28, 168, 0, [](GVdata* d) { return gvAt(d->io.mouse.pick_mode); }, "", "", 0},
    {"gv_db", 1, "host_ip", "s", 47, 157, 0, [](GVdata* d) { return gvAt(d->io.files.db.host_ip); }, "", "", 0},
    {"gv_db", 1, "user", "s", 47, 158, 0, [](GVdata* d) { return gvAt(d->io.files.db.user); }, "", "", 0},
    {"gv_db", 1, "password", "s", 47, 159, 0, [](GVdata* d) { return gvAt(d->io.files.db.password); }, "", "", 0},
    {"gv_db", 1, "db_type", "s", 47, 160, 0, [](GVdata* d) { return gvAt(d->io.files.db.db_type); }, "", "", 0},
    {"gv_osc", 1, "tx_ip", "s", 47, 161, 0, [](GVdata* d) { return gvAt(d->io.osc.txAddress); }, "", "", 0},
    {"gv_osc", 1, "rx_ip", "s", 47, 162, 0, [](GVdata* d) { return gvAt(d->io.osc.rxAddress); }, "", "", 0},
    {"gv_osc", 1, "tx_port", "i", 28, 163, 0, [](GVdata* d) { return gvAt(d->io.osc.txPort); }, "", "", 0},
    {"gv_osc", 1, "rx_port", "i", 28, 164, 0, [](GVdata* d) { return gvAt(d->io.osc.rxPort); }, "", "", 0},
    {"gv_browser", 1, "url", "s", 47, 165, 0, [](GVdata* d) { return gvAt(d->io.url); }, "", "", 0},
    {"gv_git", 1, "repo", "s", 47, 166, 0, [](GVdata* d) { return gvAt(d->io.repo); }, "", "", 0},
    {"gv_key", 1, "layout", "i", 28, 167, 0, [](GVdata* d) { return gvAt(d->io.keyboard.layout); }, "", "", 0},
    {"gv_globals", 1, "item_count", "i", 28, 171, 1, [](GVdata* d) { return gvAt(d->io.files.registry.globalsItemCount); }, "", "", 0},
};
constexpr int kGVglobalsRowCount = sizeof kGVglobalsRows / sizeof kGVglobalsRows[0];  // 23

GVplace gvUrl(GVdata* d) { return gvAt(d->io.url); }
GVplace gvBack(GVdata* d) { return gvAt(d->io.window.background_rgba); }
template <int K>
GVplace gvBackPart(GVdata* d) {
  return {static_cast<void*>(&d->io.window.background_rgba[K]), (int)sizeof(float)};
}

#define GV_CMD(name, code, address) {"gv_cmd", code, name, "i", 1, kGVelementCommand, 0, gvNone, address, "f", 0}
const GVitemRow kGVoscRows[] = {
    {"osc", 0, "null", "", 28, 139, 0, gvNone, "/gv/null", "i", 0},
    GV_CMD("increase_x", kGVcmdCamera, "/2/push1"),
    GV_CMD("decrease_x", kGVcmdSelectToggle, "/2/push2"),
    GV_CMD("increase_y", kGVcmdGrid, "/2/push3"),
    GV_CMD("decrease_y", kGVcmdGlyph, "/2/push4"),
    GV_CMD("increase_z", kGVcmdColorPrev, "/2/push5"),
    GV_CMD("decrease_z", kGVcmdColorNext, "/2/push6"),
    GV_CMD("fullscreen", kGVcmdFullscreen, "/2/push7"),
    GV_CMD("rotate_y_right", kGVcmdTextureNext, "/2/push8"),
    GV_CMD("rotate_x_up", kGVcmdAlphaDown, "/2/push9"),
    GV_CMD("rotate_x_down", kGVcmdAlphaMode, "/2/push10"),
    GV_CMD("rotate_z_ccw", kGVcmdHide, "/2/push11"),
    GV_CMD("rotate_z_cw", kGVcmdAlphaUp, "/2/push12"),
    GV_CMD("new", kGVcmdNew, "/2/push13"),
    GV_CMD("topo", kGVcmdTopoNext, "/2/push14"),
    GV_CMD("geometry", kGVcmdGeometryNext, "/2/push15"),
    GV_CMD("delete", kGVcmdDelete, "/2/push16"),
    {"gv_browser", 1, "/gv/browser/1/url", "s", 47, 165, 0, gvUrl, "*device", "s", 0},
    {"osc_gv", 1, "/gv/browser/1/url", "s", 47, 165, 0, gvUrl, "/mrmr/textinput/7", "s", 0},
    {"gv_globals", 1, "browser_url", "s", 47, 165, 0, gvUrl, "/gv/io/browser_url", "s", 1},
    {"gv_gl", 1, "back_color_rgba", "ffff", 46, 143, 0, gvBack, "/3/xy", "ff", 0},
    {"gv_gl", 1, "back_color_r", "f", 27, 144, 0, gvBackPart<0>, "/1/fader1", "f", 0},
    {"gv_gl", 1, "back_color_g", "f", 27, 145, 0, gvBackPart<1>, "/1/fader2", "f", 0},
    {"gv_gl", 1, "back_color_b", "f", 27, 146, 0, gvBackPart<2>, "/1/fader3", "f", 0},
    {"gv_gl", 1, "back_color_a", "f", 27, 147, 0, gvBackPart<3>, "/1/fader4", "f", 0},
    // Receiver settings: no OSC address, so only the globals file and "-n" reach them.
    {"gv_osc", 1, "osc_sender_check", "i", 28, 172, 0, [](GVdata* d) { return gvAt(d->io.osc.senderCheck); }, "", "", 0},
    {"gv_osc", 1, "osc_remote_url", "i", 28, 173, 0, [](GVdata* d) { return gvAt(d->io.osc.remoteUrl); }, "", "", 0},
    {"gv_osc", 1, "osc_trace", "i", 28, 174, 0, [](GVdata* d) { return gvAt(d->io.osc.trace); }, "", "", 0},
    {"gv_osc", 1, "item_count", "i", 28, 171, 1, gvNone, "", "", 0},  // the list's own count: not copied
};
#undef GV_CMD
constexpr int kGVoscRowCount = sizeof kGVoscRows / sizeof kGVoscRows[0];  // 29

constexpr int kGVpasswordElement = 159;

}  // namespace

// ------------------------------------------------------------------------------------------------
// [SECTION] Building the lists
// ------------------------------------------------------------------------------------------------

static void gvFreeItems(GVmapItem* items, int count) {
  if (!items) return;
  for (int i = 0; i < count; i++) {
    GVmapItem& it = items[i];
    char* texts[] = {it.mapPath, it.elementName, it.typeTag, it.oscMapPath, it.oscAddress,
                     it.oscTypeTag, it.name, it.description, it.note};
    for (char* t : texts) free(t);
  }
  free(items);
}

GVmapRegistry::~GVmapRegistry() {
  gvFreeItems(globals, globalsCount + 1);
  gvFreeItems(osc, oscCount);
}

// Copies rows into a new list; false when memory is short.
static bool gvBuildItems(GVdata* data, const GVitemRow* rows, int count, bool osc, GVmapItem** out) {
  GVmapItem* items = static_cast<GVmapItem*>(calloc((size_t)count, sizeof(GVmapItem)));
  if (!items) return false;
  bool ok = true;
  auto dup = [&](const char* s) {
    char* c = gvNewStrcpy(s ? s : "", data);
    if (!c) ok = false;
    return c;
  };
  for (int i = 0; i < count; i++) {
    const GVitemRow& r = rows[i];
    GVmapItem& it = items[i];
    GVplace p = r.value(data);
    it.value = p.value;
    it.valueSize = p.size;
    it.type = r.type;
    it.element = r.code;
    it.permissions = r.permissions;
    it.itemId = r.itemId;
    it.oscItemId = r.oscItemId;
    it.mapPath = dup(r.mapPath);
    it.elementName = dup(r.element);
    it.typeTag = dup(r.tag);
    it.oscMapPath = dup(osc ? "osc" : "");
    if (strcmp(r.oscAddress, "*device") == 0) {
      char address[128];
      snprintf(address, sizeof address, "/mrmr/textinput/7/%s", data->io.files.oscDevice);
      it.oscAddress = dup(address);
    } else {
      it.oscAddress = dup(r.oscAddress);
    }
    it.oscTypeTag = dup(r.oscTag);
    it.name = dup("");
    it.description = dup("");
    it.note = dup("");
  }
  if (!ok) {
    gvFreeItems(items, count);
    return false;
  }
  *out = items;
  return true;
}

void gvInitMapItems(GVdata* data) {
  data = gvData(data);
  GVmapRegistry& r = data->io.files.registry;
  gvMapDescInit(data);
  gvTermPrintf("table map count: %d\n", r.mapTypeCount);
  gvFreeItems(r.globals, r.globalsCount + 1);
  gvFreeItems(r.osc, r.oscCount);
  r.globals = r.osc = nullptr;
  r.globalsCount = r.oscCount = 0;

  int globalsRows = kGVglobalsRowCount - 1;  // the rows after the leading "null" row
  int oscRows = kGVoscRowCount - 1;          // without the trailing count row
  gvTermPrintf("globals map rows: %d\n", globalsRows);
  gvTermPrintf("osc map rows: %d\n", oscRows);
  r.globalsItemCount = globalsRows;
  if (!gvBuildItems(data, kGVglobalsRows, kGVglobalsRowCount, false, &r.globals)) {
    gvTermWrite("err 8787 - malloc failed, globals map items\n");
    exit(8787);
  }
  r.globalsCount = globalsRows;
  if (!gvBuildItems(data, kGVoscRows, oscRows, true, &r.osc)) {
    gvTermWrite("err 8788 - malloc failed, osc map items\n");
    exit(8788);
  }
  r.oscCount = oscRows;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Reading a map file
// ------------------------------------------------------------------------------------------------

namespace {
struct GVwindowBefore {
  bool valid = false;
  int fullscreen = 0;
  int x = 0, y = 0, w = 0, h = 0;
};
thread_local GVwindowBefore gWindowBefore;  // the window as it was before the file was read

// The text between the row's quotes of a field starting at s (a doubled quote is one quote),
// bounded; s may also be an unquoted field.
int gvFieldText(const char* s, char* out, int max) {
  const char* c = s;
  return gvReadQuotedField(out, &c, max);
}
}  // namespace

// One setting from its value text, by the setting's own type tag. Returns false when skipped.
static bool gvStoreValue(GVdata* data, GVmapItem* item, const char* value, bool privateFile) {
  const char* tag = item->typeTag ? item->typeTag : "";
  if (!item->value || item->type == kGVtypeCommand) {
    gvTermPrintf("warn 8335 - %.40s has no setting to read, row skipped\n", item->elementName);
    return false;
  }
  if (item->element == kGVpasswordElement) {
    // A secret is read only from a file that no one else can read.
    if (!privateFile && *value) {
      gvPostMsg(data, "warn 8336 - password ignored: the globals file is readable by others (chmod 600)",
                kGVmsgLevelError);
      return false;
    }
    int n = snprintf(static_cast<char*>(item->value), (size_t)item->valueSize, "%s", value);
    (void)n;
    gvTermWrite(" (password not shown)\n");
    return true;
  }
  // The values read, one line printed whole: another thread's message never lands inside it.
  char shown[256];
  size_t at = 0;
  auto show = [&](const char* fmt, auto v) {
    if (at >= sizeof shown - 1) return;
    int n = snprintf(shown + at, sizeof shown - at, fmt, v);
    if (n > 0) at = std::min(sizeof shown - 1, at + (size_t)n);
  };
  const char* c = value;
  char* bytes = static_cast<char*>(item->value);
  int used = 0;
  for (const char* t = tag; *t; t++) {
    if (*t == 'i') {
      if (used + (int)sizeof(int) > item->valueSize) break;  // more letters than the setting holds
      int v = gvParseInt(c);
      memcpy(bytes + used, &v, sizeof v);
      used += (int)sizeof v;
      show(" %d", v);
      const char* comma = strchr(c, ',');
      c = comma ? comma + 1 : c + strlen(c);
    } else if (*t == 'f') {
      if (used + (int)sizeof(float) > item->valueSize) break;
      float v = gvParseFloatNext(&c);
      memcpy(bytes + used, &v, sizeof v);
      used += (int)sizeof v;
      show(" %f", (double)v);
    } else if (*t == 's') {
      snprintf(bytes, (size_t)item->valueSize, "%s", value);
      show(" %.20s", value);
      break;
    }
  }
  shown[at] = '\0';
  gvTermPrintf("%s\n", shown);
  return true;
}

int gvMapSetFromText(GVdata* data, const char* element, const char* tag, const char* value) {
  data = gvData(data);
  GVmapItem* item = element ? gvMapElementToItem(element, data) : nullptr;
  if (!item) return 1;
  if (!tag || strcmp(tag, item->typeTag ? item->typeTag : "") != 0) return 2;
  if (!item->value || item->type == kGVtypeCommand || item->element == kGVpasswordElement) return 3;
  char text[kGVmaxPath + 1];
  int maxValue = item->type == kGVtypeString && item->valueSize > 0 ? item->valueSize - 1 : kGVmaxPath;
  if (maxValue > kGVmaxPath) maxValue = kGVmaxPath;
  snprintf(text, (size_t)maxValue + 1, "%s", value ? value : "");
  return gvStoreValue(data, item, text, false) ? 0 : 3;
}

bool gvReadMapFile(const char* path, GVdata* data) {
  data = gvData(data);
  char* buf = static_cast<char*>(gvMalloc(data, kGVfileBlockSize + 1));
  if (!buf) return false;
  // Read on the main thread: a named pipe or a device there would stop the program, so only a
  // regular file is read (the open itself never waits).
  int fd = gvOpenFileRead(data, path);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    gvPostMsgf(data, kGVmsgLevelError, "err 8314 - not a regular file, not read: %.240s", path);
    close(fd);
    fd = -1;
  }
  FILE* f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
  if (!f) {
    if (fd >= 0) close(fd);
    free(buf);
    return false;
  }
  bool privateFile = (st.st_mode & 077) == 0;
  int n = (int)fread(buf, 1, kGVfileBlockSize, f);
  fclose(f);
  if (n <= 0) {
    gvTermWrite(" warn 7218 - empty file\n");
    free(buf);
    return false;
  }
  buf[n] = '\0';
  int bom = gvByteOrderMark(buf, n);  // as spreadsheet programs save UTF-8 text
  const char* text = gvSkipSpace(buf + bom, n - bom);
  if (!text) {
    gvPostMsg(data, "err 8311 - file buffer is blank", kGVmsgLevelError);
    free(buf);
    return false;
  }
  int mapType = gvMapTypeFromKey(text, data);
  int end = n;
  while (end > (int)(text - buf) && buf[end - 1] != '\r' && buf[end - 1] != '\n') end--;
  if (end <= (int)(text - buf)) {
    gvTermWrite("err 8312 - no EOL in file chunk\n");
    free(buf);
    return false;
  }
  buf[end] = '\0';  // only complete lines are read
  if (mapType == kGVmapGlobals) {
    GVwindow& w = data->io.window;
    gWindowBefore = {true, w.fullscreen, w.position_xy[0], w.position_xy[1], w.width, w.height};
  }

  int rows = 0;
  const char* p = text + gvNextLine(text, (int)(buf + end - text));
  const char* stop = buf + end;
  char value[kGVmaxPath + 1];
  while (p < stop) {
    const char* lineEnd = p;
    while (lineEnd < stop && *lineEnd != '\r' && *lineEnd != '\n') lineEnd++;
    const char* next = lineEnd;
    if (next < stop && *next == '\r') next++;
    if (next < stop && *next == '\n') next++;
    bool lastRow = next >= stop;
    if (lineEnd == p) {
      p = next;
      continue;
    }
    // The starts of the first nine fields.
    const char* field[9] = {};
    int count = 0;
    field[count++] = p;
    for (const char* s = p; s < lineEnd && count < 9; s++)
      if (*s == ',') field[count++] = s + 1;
    rows++;
    if (count < 9) {
      gvTermPrintf("warn 8325 - settings row with %d of 9 fields skipped\n", count);
      p = next;
      continue;
    }
    std::string line(p, (size_t)(lineEnd - p));
    auto at = [&](int k) { return line.c_str() + (field[k] - p); };
    char element[kGVmapNameCompareMax + 2];
    char tag[16];
    gvFieldText(at(3), element, (int)sizeof element - 1);
    gvFieldText(at(4), tag, (int)sizeof tag - 1);
    GVmapItem* item = gvMapElementToItem(element, data);
    if (!item) {
      if (!lastRow) gvTermWrite("warn 8324 - unknown gvMapItemPtr element\n");
      p = next;
      continue;
    }
    if (strcmp(tag, item->typeTag ? item->typeTag : "") != 0) {
      gvTermPrintf("warn 8334 - %.40s expects type \"%s\", row has \"%.10s\": skipped\n", element, item->typeTag, tag);
      p = next;
      continue;
    }
    if (!strchr("ifs", tag[0]) || tag[0] == '\0') {
      gvTermPrintf("err 8333 - unknown type tag: %.20s\n", tag);
      p = next;
      continue;
    }
    // The value: the ninth field to the end of the row, its quotes taken off.
    int maxValue = item->type == kGVtypeString && item->valueSize > 0 ? item->valueSize - 1 : kGVmaxPath;
    if (maxValue > kGVmaxPath) maxValue = kGVmaxPath;
    gvFieldText(at(8), value, maxValue);
    gvStoreValue(data, item, value, privateFile);
    p = next;
  }
  free(buf);
  if (mapType == kGVmapGlobals) {
    gvApplyWindowGlobals(data);
    // The file may have chosen the tool: the HUD's tool line follows it like the lit button.
    if (data->io.files.hooks.toolText) data->io.files.hooks.toolText(data);
  }
  gWindowBefore.valid = false;
  return rows > 0;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Window settings
// ------------------------------------------------------------------------------------------------

// A size past the GL viewport limit brings the driver down and one past 65535 is refused by X;
// a window larger than the screen or placed off it cannot be reached. Without a screen or a
// context yet (headless), the smallest viewport limit GL drivers give stands in.
constexpr int kGVwindowSizeFallback = 16384;

static int gvWindowLimit(int screen, int viewport) {
  int limit = kGVwindowSizeFallback;
  if (screen > 0) limit = screen;
  if (viewport > 0 && viewport < limit) limit = viewport;
  return limit;
}

bool gvFitWindowGlobals(GVdata* data) {
  data = gvData(data);
  GVwindow& w = data->io.window;
  int fit[2], at[2];
  bool resized = false, moved = false;
  for (int k = 0; k < 2; k++) {
    int limit = gvWindowLimit(w.screen_wh[k], w.maxViewport[k]);
    fit[k] = std::min(std::max(w.window_size_xy[k], 1), limit);
    int room = (w.screen_wh[k] > 0 ? w.screen_wh[k] : kGVwindowSizeFallback) - fit[k];
    at[k] = std::min(std::max(w.position_xy[k], 0), std::max(room, 0));
    resized |= fit[k] != w.window_size_xy[k];
    moved |= at[k] != w.position_xy[k];
  }
  if (resized)
    gvPostMsgf(data, kGVmsgLevelWarning, "warn 4221 - window size %d x %d does not fit, %d x %d used",
               w.window_size_xy[0], w.window_size_xy[1], fit[0], fit[1]);
  if (moved)
    gvPostMsgf(data, kGVmsgLevelWarning,
               "warn 4222 - window position %d, %d leaves the window off the screen, %d, %d used", w.position_xy[0],
               w.position_xy[1], at[0], at[1]);
  for (int k = 0; k < 2; k++) {
    w.window_size_xy[k] = fit[k];
    w.position_xy[k] = at[k];
  }
  return resized || moved;
}

void gvApplyWindowGlobals(GVdata* data) {
  data = gvData(data);
  if (data->ctrl.consoleOnly) return;  // before the window exists it is made from the settings
  GVwindow& w = data->io.window;
  gvTermPrintf("fullscreen: %d  pos_x: %d  pos_y: %d  width: %d  height: %d\n", w.fullscreen, w.position_xy[0],
               w.position_xy[1], w.window_size_xy[0], w.window_size_xy[1]);
  GVwindowBefore now = gWindowBefore;
  if (!now.valid) now = {true, w.fullscreen, w.position_xy[0], w.position_xy[1], w.width, w.height};
  GVioHooks& h = data->io.files.hooks;
  if (w.fullscreen == now.fullscreen) {
    if (w.position_xy[0] == now.x && w.position_xy[1] == now.y && w.window_size_xy[0] == now.w &&
        w.window_size_xy[1] == now.h)
      return;
    gvFitWindowGlobals(data);
    w.width = w.window_size_xy[0];
    w.height = w.window_size_xy[1];
    if (h.windowPlace) h.windowPlace(data, w.position_xy[0], w.position_xy[1], w.width, w.height);
    return;
  }
  if (!w.fullscreen) {  // leaving full screen for the window the file describes
    gvFitWindowGlobals(data);
    for (int k = 0; k < 2; k++) {
      w.restore_xy[k] = w.position_xy[k];
      w.restore_wh[k] = w.window_size_xy[k];
    }
  }
  // The fullscreen command toggles both the window and the setting.
  w.fullscreen = now.fullscreen;
  if (h.command) h.command(data, kGVcmdFullscreen);
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Start-up
// ------------------------------------------------------------------------------------------------

static bool gvFileThere(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

void gvLoadGlobals(GVdata* data) {
  data = gvData(data);
  gvInitMapItems(data);
  char path[kGVmaxPath + 32];
  snprintf(path, sizeof path, "%sveskglobals.csv", data->io.files.csvPath);
  if (gvFileThere(path)) {
    if (gvReadMapFile(path, data)) {
      gvTermPrintf("Loaded %s\n\n", path);
    } else {
      // A damaged file is the user's to mend: it is never replaced by the defaults.
      gvPostMsgf(data, kGVmsgLevelError, "err 8313 - %.200s not read, built-in settings kept", path);
    }
  } else {
    // A fresh tree: the folder the file belongs in.
    char usr[kGVmaxPath + 8];
    snprintf(usr, sizeof usr, "%susr", data->io.files.appPath);
    mkdir(usr, 0755);
    mkdir(data->io.files.csvPath, 0755);
    if (gvSaveMapFile("vesk", data, kGVmapGlobals) > 0) gvTermPrintf("Saved %s\n", path);
  }
  // The password may also come from the environment, which no file shows.
  const char* env = getenv("VESK_DB_PASSWORD");
  if (env && *env) snprintf(data->io.files.db.password, sizeof data->io.files.db.password, "%s", env);
}

void gvGlobalsLoad(GVdata* data) { gvLoadGlobals(data); }
