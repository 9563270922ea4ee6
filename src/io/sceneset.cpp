// [SECTION] Scene sets
// [SECTION] File commands and the open dialog
//
// A set is five CSV files in the CSV folder that share a name, plus a thumbnail: the set name
// becomes part of every path, so only plain names are accepted.
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/data.h"
#include "core/msg.h"
#include "core/os.h"
#include "core/os_dialog.h"
#include "core/writer.h"
#include "io/io.h"
#include "scene/map.h"

// ------------------------------------------------------------------------------------------------
// [SECTION] Scene sets
// ------------------------------------------------------------------------------------------------

static bool gvSetNameValid(GVdata* data, const char* set) {
  if (!gvNameIsPlain(set) || strlen(set) >= 200) {
    gvPostMsgf(data, kGVmsgLevelError, "err 4548 - not a scene set name: %.60s", set ? set : "");
    return false;
  }
  if (!data->io.files.csvPath[0]) {
    gvPostMsg(data, "err 4550 - no CSV folder set", kGVmsgLevelError);
    return false;
  }
  return true;
}

// The files of a set in the order they are written; the node table is the one a load starts from,
// so it replaces its old file last.
namespace {
struct GVsetFile {
  int type;
  bool secrets;
};
constexpr GVsetFile kGVsetFiles[] = {{kGVmapGlobals, false}, {kGVmapNode, true}, {kGVmapTag, true},
                                     {kGVmapTextures, true}, {kGVmapModels, true}};
constexpr int kGVsetFileCount = (int)(sizeof kGVsetFiles / sizeof kGVsetFiles[0]);
constexpr int kGVsetPlaceOrder[kGVsetFileCount] = {0, 2, 3, 4, 1};
}  // namespace

// The file names of a set ("vesk0001node.csv" ...), in kGVsetFiles order.
static void gvSetFileNames(GVdata* data, const char* set, std::string (&names)[kGVsetFileCount]) {
  for (int k = 0; k < kGVsetFileCount; k++)
    names[k] = std::string(set) + gvMapTypeName(data, kGVsetFiles[k].type) + ".csv";
}

// A folder (or anything but a file) where a file of the set goes cannot be replaced: found now,
// before minutes of writing.
static bool gvSetTargetsFree(GVdata* data, const char* set, const std::string (&names)[kGVsetFileCount]) {
  for (const std::string& name : names) {
    std::string path = std::string(data->io.files.csvPath) + name;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      gvPostMsgf(data, kGVmsgLevelError, "err 4555 - %.200s is not a file, set %.60s not saved", path.c_str(), set);
      return false;
    }
  }
  return true;
}

long long gvSaveSceneSet(GVdata* data, const char* set) {
  data = gvData(data);
  if (!gvSetNameValid(data, set)) return 0;
  // While a file loads the scene is only part of what it will be: saved now, a set loaded a
  // moment ago would be overwritten by its own first rows.
  if (gvLoadsInProgress(data) > 0) {
    gvPostMsgf(data, kGVmsgLevelError, "err 4551 - a file is still loading, set not saved: %.60s", set);
    return 0;
  }
  std::string names[kGVsetFileCount];
  gvSetFileNames(data, set, names);
  const char* targets[kGVsetFileCount];
  for (int k = 0; k < kGVsetFileCount; k++) targets[k] = names[k].c_str();
  gvRemoveStaleTemps(data, data->io.files.csvPath, targets, kGVsetFileCount, false);
  if (!gvSetTargetsFree(data, set, names)) return 0;

  // Every file goes to its temporary first; only a set written whole replaces the old one, so a
  // failure (or a kill) at any point leaves the previous set as it was.
  GVfileWriter files[kGVsetFileCount];
  long long total = 0;
  bool whole = true;
  for (int k = 0; k < kGVsetFileCount && whole; k++) {
    long long n = gvSaveMapFileTo(set, data, kGVsetFiles[k].type, kGVsetFiles[k].secrets, &files[k]);
    total += n;
    whole = n > 0 && files[k].sealed;
  }
  if (whole) {
    GVfileWriter* order[kGVsetFileCount];
    for (int k = 0; k < kGVsetFileCount; k++) order[k] = &files[kGVsetPlaceOrder[k]];
    whole = gvWriterPlaceAll(order, kGVsetFileCount);
  }
  if (!whole) {
    gvPostMsgf(data, kGVmsgLevelError, "err 4553 - set %.60s not saved, its files are as they were", set);
    return 0;  // the writers take their temporaries with them
  }
  // The thumbnail shows a set that is on the disk.
  char shot[kGVmaxPath];
  snprintf(shot, sizeof shot, "usr/images/%s", set);
  GVioHooks& h = data->io.files.hooks;
  if (h.thumbnailRequest) h.thumbnailRequest(data, shot);  // drawn and saved by the next frame
  else gvPostMsg(data, "warn 4554 - no window, the set is saved without its thumbnail", kGVmsgLevelWarning);
  return total;
}

int gvLoadSceneSet(const char* set, GVdata* data) {
  data = gvData(data);
  if (!gvSetNameValid(data, set)) return 0;
  if (!gvSceneReset(data)) return 0;  // the set replaces the scene; refused while a load runs
  GVfilePaths& f = data->io.files;
  // Held over the three starts, so the texture and model resolution never sees a gap between them.
  f.loading.fetch_add(1);
  const int types[] = {kGVmapModels, kGVmapTextures, kGVmapNode};
  for (int type : types) {
    char path[kGVmaxPath + 256];
    snprintf(path, sizeof path, "%s%s%s.csv", f.csvPath, set, gvMapTypeName(data, type));
    gvPostMsgf(data, kGVmsgLevelStatus, "Loading: %.240s", path);
    // The node table's load reads the set's tag file once it has ended (gvSetTagFileOf).
    if (type == kGVmapNode) gvFileOpenSetNodes(data, path);
    else gvFileOpen(data, path);
  }
  f.loading.fetch_sub(1);
  return 0;
}

bool gvSetTagFileOf(GVdata* data, const char* nodePath, char* out, size_t outSize) {
  data = gvData(data);
  const char* nodeName = gvMapTypeName(data, kGVmapNode);
  const char* tagName = gvMapTypeName(data, kGVmapTag);
  if (!nodePath || !nodeName || !tagName || !out || outSize == 0) return false;
  std::string suffix = std::string(nodeName) + ".csv";
  size_t n = strlen(nodePath), k = suffix.size();
  if (n <= k || strcasecmp(nodePath + n - k, suffix.c_str()) != 0) return false;
  const char* slash = strrchr(nodePath, '/');
  const char* name = slash ? slash + 1 : nodePath;
  if (name >= nodePath + n - k) return false;  // "node.csv" alone names no set
  int len = snprintf(out, outSize, "%.*s%s.csv", (int)(n - k), nodePath, tagName);
  return len > 0 && (size_t)len < outSize;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] File commands and the open dialog
// ------------------------------------------------------------------------------------------------

long long gvFileSetCommand(GVdata* data, int set, bool save) {
  data = gvData(data);
  char name[32];
  if (set >= 1 && set <= 3) {
    snprintf(name, sizeof name, "vesk%04d", set);
  } else if (set == 0) {
    if (gvosTimeStamp(name) <= 0) {
      gvPostMsg(data, "err 4549 - no local time for the set name", kGVmsgLevelError);
      return 0;
    }
  } else {
    return 0;
  }
  if (save) return gvSaveSceneSet(data, name);
  gvLoadSceneSet(name, data);
  return 0;
}

void gvFileOpenDialog(GVdata* data) {
  data = gvData(data);
  GVfilePaths& f = data->io.files;
  GVioHooks& h = data->io.files.hooks;
  const char* start = f.dialogOpened ? nullptr : f.csvPath;
  f.dialogOpened = 1;
  bool wasFullscreen = data->io.window.fullscreen != 0;
  if (wasFullscreen && h.command) h.command(data, kGVcmdFullscreen);
  char path[kGVdialogPathMax] = {};
  int chosen = gvosFileDialog(path, start, kGVdialogOpen, data);
  if (wasFullscreen && h.command) h.command(data, kGVcmdFullscreen);
  if (chosen && path[0]) gvFileOpen(data, path);
  else gvPostMsg(data, "File Dialog Cancelled", kGVmsgLevelStatus);
}
