// [SECTION] Scene sets
// [SECTION] File commands and the open dialog
//
// A set is five CSV files in the CSV folder that share a name, plus a thumbnail: the set name
// becomes part of every path, so only plain names are accepted.
#include <cstdio>
#include <cstring>

#include "core/data.h"
#include "core/msg.h"
#include "core/os.h"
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

long long gvSaveSceneSet(GVdata* data, const char* set) {
  data = gvData(data);
  if (!gvSetNameValid(data, set)) return 0;
  // While a file loads the scene is only part of what it will be: saved now, a set loaded a
  // moment ago would be overwritten by its own first rows.
  if (gvLoadsInProgress(data) > 0) {
    gvPostMsgf(data, kGVmsgLevelError, "err 4551 - a file is still loading, set not saved: %.60s", set);
    return 0;
  }
  long long total = 0;
  // Each file stands alone: one that fails does not stop the others.
  const long long written[] = {gvSaveMapFileFiltered(set, data, kGVmapGlobals, false),
                               gvSaveMapFile(set, data, kGVmapNode), gvSaveMapFile(set, data, kGVmapTag),
                               gvSaveMapFile(set, data, kGVmapTextures), gvSaveMapFile(set, data, kGVmapModels)};
  bool whole = true;
  for (long long n : written) {
    total += n;
    whole &= n > 0;
  }
  // The thumbnail shows a set that is on the disk: none for a set whose files failed.
  if (whole) {
    char shot[kGVmaxPath];
    snprintf(shot, sizeof shot, "usr/images/%s", set);
    GVioHooks& h = data->io.files.hooks;
    if (h.thumbnailRequest) h.thumbnailRequest(data, shot);  // drawn and saved by the next frame
    else gvPostMsg(data, "warn 4554 - no window, the set is saved without its thumbnail", kGVmsgLevelWarning);
  } else {
    gvPostMsgf(data, kGVmsgLevelError, "err 4553 - set %.60s not saved whole: no thumbnail", set);
  }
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
    gvFileOpen(data, path);
  }
  f.loading.fetch_sub(1);
  return 0;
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
  int chosen = gvosFileDialog(path, start, 1, data);
  if (wasFullscreen && h.command) h.command(data, kGVcmdFullscreen);
  if (chosen && path[0]) gvFileOpen(data, path);
  else gvPostMsg(data, "File Dialog Cancelled", kGVmsgLevelStatus);
}
