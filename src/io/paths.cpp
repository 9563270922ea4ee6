// [SECTION] Folders
// [SECTION] Path utilities
// [SECTION] Node description
//
// Every path this program builds from outside text (set names, names read from files) goes
// through gvNameIsPlain or is confined to the folders below the application directory.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/data.h"
#include "core/helpers.h"
#include "core/msg.h"
#include "core/os.h"
#include "core/writer.h"
#include "io/io.h"
#include "scene/idmap.h"
#include "scene/node.h"

// ------------------------------------------------------------------------------------------------
// [SECTION] Folders
// ------------------------------------------------------------------------------------------------

void gvFilePathsInit(GVdata* data) {
  data = gvData(data);
  GVfilePaths& f = data->io.files;
  char app[kGVappPathMax] = {};
  int len = 0;
  gvosGetAppPath(app, &len);
  snprintf(f.appPath, sizeof f.appPath, "%s", app);
  snprintf(f.csvPath, sizeof f.csvPath, "%susr/csv/", app);
  snprintf(f.imagePath, sizeof f.imagePath, "%susr/images/", app);
  f.loading = 0;
  // Saves killed half way leave their temporaries; nothing of this run has been saved yet.
  gvRemoveStaleTemps(data, f.csvPath, nullptr, 0, true);
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Path utilities
// ------------------------------------------------------------------------------------------------

static inline bool gvIsSeparator(char c) { return c == '/' || c == '\\'; }

bool gvNameIsPlain(const char* name) {
  if (!name || !*name) return false;
  if (strcmp(name, ".") == 0 || strstr(name, "..")) return false;
  for (const char* s = name; *s; s++) {
    unsigned char c = (unsigned char)*s;
    if (gvIsSeparator((char)c) || c < 0x20 || c == 0x7f) return false;
  }
  return strlen(name) < 256;
}

// A relative path whose every part is plain: no root, no "." or ".." parts.
static bool gvRelativeIsConfined(const char* name) {
  if (!name || !*name || gvIsSeparator(name[0])) return false;
  const char* s = name;
  while (*s) {
    const char* e = s;
    while (*e && !gvIsSeparator(*e)) e++;
    size_t n = (size_t)(e - s);
    if (n == 0 || (n == 1 && s[0] == '.') || (n == 2 && s[0] == '.' && s[1] == '.')) return false;
    s = *e ? e + 1 : e;
  }
  return true;
}

void gvPathFileName(const char* path, char* out, size_t outSize) {
  if (!path || !*path) {
    gvTermWrite("String has zero length\n");
    return;
  }
  // The name starts after the last separator (either kind): a dot in a folder name is not the
  // file's extension.
  const char* name = path;
  for (const char* s = path; *s; s++)
    if (gvIsSeparator(*s)) name = s + 1;
  if (!strchr(name, '.')) {
    gvTermWrite("file does not have extension\n");
    return;
  }
  if (out && outSize) snprintf(out, outSize, "%s", name);
}

char* gvPathFind(GVdata* data, const char* name) {
  data = gvData(data);
  if (!data || !name || !*name || !gvRelativeIsConfined(name)) return gvNewStrcpy("", data);
  GVfilePaths& f = data->io.files;
  const char* folders[] = {f.appPath, "", f.csvPath, f.imagePath};
  for (const char* dir : folders) {
    char path[kGVmaxPath];
    int n = snprintf(path, sizeof path, "%s%s", dir, name);
    if (n < 0 || n >= (int)sizeof path) continue;
    // The working folder is "" here: it is asked for as "./".
    if (*dir ? gvosFileExists(dir, name) : gvosFileExists("./", name)) return gvNewStrcpy(path, data);
  }
  return gvNewStrcpy("", data);
}

char* gvPathAbsolute(const char* name, GVdata* data) {
  data = gvData(data);
  char path[256];
  int n = snprintf(path, sizeof path, "%s%s", data ? data->io.files.appPath : "", name ? name : "");
  if (n < 0 || n >= (int)sizeof path) {
    // A cut path would name another file: refused.
    gvPostMsgf(data, kGVmsgLevelError, "err 2342 - path longer than 255 characters: %.60s...", name ? name : "");
    return gvNewStrcpy("", data);
  }
  return gvNewStrcpy(path, data);
}

char* gvPathRelative(const char* path, GVdata* data) {
  data = gvData(data);
  const char* app = data ? data->io.files.appPath : "";
  size_t n = strlen(app);
  if (!path || n == 0 || strncasecmp(path, app, n) != 0) return gvNewStrcpy("", data);
  return gvNewStrcpy(path + n, data);
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Node description
// ------------------------------------------------------------------------------------------------

// The title a node shows: its own tag's, else the record tag of its table and record id.
bool gvNodeTagTitle(GVdata* data, const GVnode* node, const char** title, const char** desc) {
  *title = "";
  *desc = "";
  if (!node) return false;
  GVioHooks& h = data->io.files.hooks;
  if (h.nodeTagText && h.nodeTagText(data, node, title, desc)) {
    if (!*title) *title = "";
    if (!*desc) *desc = "";
    return true;
  }
  const GVrecordTag* t = node->record_id ? gvFindTag(data, node->table_id, node->record_id) : nullptr;
  if (!t) return false;
  *title = t->title;
  *desc = t->description ? t->description : "";
  return true;
}

int gvNodeDescribeText(const GVnode* n, GVdata* data, char* out, size_t outSize) {
  data = gvData(data);
  if (!n || !out || outSize == 0) return 0;
  const char* word;
  if (n->type == kGVnodeTypeLink) word = "edge";
  else if (n->child_count == 0) word = n->branch_level > 0 ? "leaf" : "solo";
  else word = n->branch_level > 0 ? "branch" : "root";
  const char* kind = "";
  switch (n->type) {
    case kGVnodeTypeCamera: kind = " cam "; break;
    case kGVnodeTypeGrid: kind = " grid"; break;
    case kGVnodeTypePin: kind = " pin "; break;
    case kGVnodeTypeLink: kind = " link"; break;
    default: break;
  }
  char text[32];
  snprintf(text, sizeof text, "%-7s%s", word, kind);
  if (n->record_id != 0) {
    const char *title, *desc;
    gvNodeTagTitle(data, n, &title, &desc);
    return snprintf(out, outSize, "%s level: %-3d id: %-6d rec: %-6lld tag: %.200s", text, n->branch_level + 1, n->id,
                    (long long)n->record_id, title);
  }
  return snprintf(out, outSize, "%s level: %-3d id: %-6d", text, n->branch_level + 1, n->id);
}

void gvNodeDescribe(GVnode* node, GVdata* data) {
  char line[kGVmsgLengthMax];
  if (gvNodeDescribeText(node, data, line, sizeof line) > 0) gvPostMsg(data, line, kGVmsgLevelStatus);
}
