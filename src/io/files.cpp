// File paths and the entry to the file loader.
#include <cstdio>

#include "core/data.h"
#include "core/msg.h"
#include "core/os.h"
#include "io/io.h"

void gvFilePathsInit(GVdata* data) {
  GVfilePaths& f = data->io.files;
  // Zeroed, so if no path is written the folders below become relative, such as usr/csv/.
  char app[kGVappPathMax] = {};
  int len = 0;
  gvosGetAppPath(app, &len);
  snprintf(f.appPath, sizeof f.appPath, "%s", app);
  // Nothing is put between the two parts, so app must already end in a separator.
  snprintf(f.csvPath, sizeof f.csvPath, "%susr/csv/", app);
  snprintf(f.imagePath, sizeof f.imagePath, "%susr/images/", app);
  f.loading = 0;
}

void gvGlobalsLoad(GVdata* data) { (void)data; }  // globals file read

int gvFileOpen(GVdata* data, const char* path) {
  // %s needs a real string, hence the empty one for null.
  gvPostMsgf(data, 1, "err 3300 - file loading is not available yet: %.200s", path ? path : "");
  return 0;
}
