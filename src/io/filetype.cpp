// [SECTION] Extensions
// [SECTION] Header lines
//
// What a file is: its category and format by the extension, and its table type by the first
// line. Pure functions over text; any thread.
#include <cctype>
#include <cstring>
#include <string>

#include "core/data.h"
#include "core/helpers.h"
#include "core/msg.h"
#include "io/io.h"
#include "io/mapdesc.h"

// ------------------------------------------------------------------------------------------------
// [SECTION] Extensions
// ------------------------------------------------------------------------------------------------

namespace {
struct GVext {
  const char* ext;
  int format;
  int category;
};

// In the order they are compared: the first match decides.
const GVext kGVextTable[] = {
    // images
    {"dds", 66, kGVcatImage}, {"bmp", 64, kGVcatImage}, {"gif", 69, kGVcatImage}, {"jpg", 75, kGVcatImage},
    {"jpeg", 75, kGVcatImage}, {"png", 89, kGVcatImage}, {"jp2", 73, kGVcatImage}, {"psd", 92, kGVcatImage},
    {"raw", 94, kGVcatImage}, {"tga", 96, kGVcatImage}, {"tif", 97, kGVcatImage}, {"tiff", 97, kGVcatImage},
    {"cut", 65, kGVcatImage}, {"exr", 67, kGVcatImage}, {"rfg3", 68, kGVcatImage}, {"hdr", 70, kGVcatImage},
    {"ico", 71, kGVcatImage}, {"iff", 72, kGVcatImage}, {"jng", 76, kGVcatImage}, {"ms-photo", 77, kGVcatImage},
    {"koa", 78, kGVcatImage}, {"mng", 80, kGVcatImage}, {"pcx", 84, kGVcatImage}, {"pbm", 81, kGVcatImage},
    {"pgm", 81, kGVcatImage}, {"ppm", 81, kGVcatImage}, {"pict", 86, kGVcatImage}, {"ras", 93, kGVcatImage},
    {"sgi", 95, kGVcatImage}, {"wbmp", 98, kGVcatImage}, {"webp", 99, kGVcatImage}, {"xbm", 100, kGVcatImage},
    {"xpm", 101, kGVcatImage},
    // tables
    {"csv", 12, kGVcatTable}, {"tsv", 12, kGVcatTable},
    // source code
    {"h", 7, kGVcatSource}, {"c", 8, kGVcatSource}, {"cpp", 9, kGVcatSource}, {"py", 10, kGVcatSource},
    {"pyc", 11, kGVcatSource}, {"pyd", 11, kGVcatSource}, {"pyo", 11, kGVcatSource},
    // text, markup, executables
    {"txt", 13, kGVcatText}, {"xml", 14, kGVcatMarkup}, {"json", 15, kGVcatMarkup},
    {"exe", 1, kGVcatExecutable}, {"dll", 2, kGVcatExecutable},
    // 3D models
    {"kml", 59, kGVcatModel}, {"dae", 16, kGVcatModel}, {"obj", 17, kGVcatModel}, {"stl", 18, kGVcatModel},
    {"ply", 19, kGVcatModel}, {"fbx", 20, kGVcatModel}, {"gltf", 21, kGVcatModel}, {"glb", 21, kGVcatModel},
    {"blend", 22, kGVcatModel}, {"3ds", 23, kGVcatModel}, {"ase", 24, kGVcatModel}, {"ifc", 25, kGVcatModel},
    {"xgl", 26, kGVcatModel}, {"zgl", 26, kGVcatModel}, {"dxf", 27, kGVcatModel}, {"lwo", 28, kGVcatModel},
    {"lws", 29, kGVcatModel}, {"lxo", 30, kGVcatModel}, {"x", 31, kGVcatModel}, {"ac", 32, kGVcatModel},
    {"ms3d", 33, kGVcatModel}, {"cob", 34, kGVcatModel}, {"bvh", 35, kGVcatModel}, {"csm", 36, kGVcatModel},
    {"irrmesh", 38, kGVcatModel}, {"irr", 39, kGVcatModel}, {"mdl", 40, kGVcatModel}, {"md2", 41, kGVcatModel},
    {"md3", 42, kGVcatModel}, {"pk3", 43, kGVcatModel}, {"mdc", 44, kGVcatModel}, {"md5", 45, kGVcatModel},
    {"smd", 46, kGVcatModel}, {"vta", 46, kGVcatModel}, {"ogex", 47, kGVcatModel}, {"3d", 48, kGVcatModel},
    {"b3d", 49, kGVcatModel}, {"q3d", 50, kGVcatModel}, {"q3s", 50, kGVcatModel}, {"nff", 51, kGVcatModel},
    {"off", 53, kGVcatModel}, {"praw", 54, kGVcatModel}, {"ter", 55, kGVcatModel}, {"3mdl", 56, kGVcatModel},
    {"hmp", 57, kGVcatModel}, {"nod", 58, kGVcatModel},
    // audio, video
    {"aif", 60, kGVcatAudio}, {"aiff", 60, kGVcatAudio}, {"mxf", 106, kGVcatVideo},
};

constexpr int kGVextBufferMax = 265;  // the lower-cased extension; longer ones are not recognised
}  // namespace

int gvFileTypeByExt(int* category, const char* path, GVdata* data) {
  if (!path) return 0;
  if (strnlen(path, kGVmaxPath) >= (size_t)kGVmaxPath) {
    gvPostMsg(gvData(data), "err 2341 - kGVmaxPath exceeded", kGVmsgLevelError);
    return 0;
  }
  const char* dot = strrchr(path, '.');
  if (!dot) return 0;  // the category stays as the caller set it
  char ext[kGVextBufferMax];
  size_t n = strlen(dot + 1);
  if (category) *category = 0;
  if (n >= sizeof ext) return 0;
  for (size_t i = 0; i <= n; i++) ext[i] = (char)tolower((unsigned char)dot[1 + i]);
  for (const GVext& e : kGVextTable) {
    if (strcmp(ext, e.ext) == 0) {
      if (category) *category = e.category;
      return e.format;
    }
  }
  return 0;
}

const char* gvFileKindsOpened() {
  // Built once from the table above, so the message never names a kind the open would refuse;
  // of the images only the common ones are named, the rest counted (a message holds 255 bytes).
  static const std::string kinds = [] {
    static const char* const kNamed[] = {"png", "jpg", "bmp", "gif", "tga", "tif"};
    std::string tables, images;
    int others = 0;
    for (const GVext& e : kGVextTable) {
      if (e.category == kGVcatTable) tables += std::string(" .") + e.ext;
      if (e.category != kGVcatImage) continue;
      bool named = false;
      for (const char* n : kNamed) named = named || strcmp(n, e.ext) == 0;
      if (named) images += std::string(" .") + e.ext;
      else others++;
    }
    tables += " .json .ndjson .jsonl";  // JSON records open as tables (io/jsonread.h)
    return "tables" + tables + " and images" + images + " and " + std::to_string(others) + " more";
  }();
  return kinds.c_str();
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Header lines
// ------------------------------------------------------------------------------------------------

int gvByteOrderMark(const char* text, int length) {
  return text && length >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
}

static bool gvHeaderBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

static const char kGVtexturesHeader[] = "gv_texture_id,type,file_name,path";

// The textures file of a set without textures is its header line alone, shorter than the
// 40 characters any other table needs: that one short text is a table too.
static bool gvHeaderOnlyTextures(const char* text, int length) {
  int pos = 0;
  while (pos < length && gvHeaderBlank(text[pos])) pos++;
  int n = (int)sizeof kGVtexturesHeader - 1;
  if (length - pos < n || strncmp(text + pos, kGVtexturesHeader, (size_t)n) != 0) return false;
  for (pos += n; pos < length; pos++)
    if (!gvHeaderBlank(text[pos])) return false;
  return true;
}

namespace {
struct GVheader {
  const char* start;
  const char* message;
  int type;
  bool echo;  // the first 39 characters follow the message
};
const GVheader kGVheaders[] = {
    {"id,record_id,table_id,title,description", "CSV Tag File Ver: 1", kGVmapTag, true},
    {"gv_tag_id,record_id,table_id,title,description", "CSV Tag File Ver: 1", kGVmapTag, true},
    {"id,type,data,selected,parent", "CSV node table", kGVmapNode, true},
    {"id,channel_id,track_id,attribute,track_table_id", "CSV Channel Map File Ver: 1", kGVmapChannel, true},
    {"track_id,", "CSV Tracks File Ver: 1", kGVmapTrack, true},
    {"gv_globals_id,", "CSV Globals File Ver: 1", kGVmapGlobals, true},
    {"gv_geo_id,", "CSV models file", kGVmapModels, false},
    {"gv_texture_id,", "CSV textures file", kGVmapTextures, false},
};
// The channel map as the program writes it: not opened through the loader, and not anyone's table.
const char kGVchMapHeader[] = "id,channel_id,track,attribute";
}  // namespace

bool gvOwnHeader(const char* text, int length) {
  if (!text) return false;
  int pos = gvByteOrderMark(text, length);
  while (pos < length && gvHeaderBlank(text[pos])) pos++;
  const char* h = text + pos;
  int left = length - pos;
  for (const GVheader& e : kGVheaders) {
    int n = (int)strlen(e.start);
    if (n <= left && strncmp(h, e.start, (size_t)n) == 0) return true;
  }
  int n = (int)sizeof kGVchMapHeader - 1;
  return n <= left && strncmp(h, kGVchMapHeader, (size_t)n) == 0;
}

int gvFileTypeByHeader(const char* text, int* type, int* fileClass, int length, GVdata* data) {
  data = gvData(data);
  if (type) *type = 0;
  if (fileClass) *fileClass = 0;
  // Spreadsheet programs start UTF-8 text with a byte-order mark: it is not part of the header.
  int pos = gvByteOrderMark(text, length);
  if (!text || (length - pos < 40 && !gvHeaderOnlyTextures(text + pos, length - pos))) {
    gvPostMsg(data, "err 3459 - unknown file type", kGVmsgLevelError);
    return 0;
  }
  while (pos < length && gvHeaderBlank(text[pos])) pos++;
  const char* h = text + pos;
  int left = length - pos;
  for (const GVheader& e : kGVheaders) {
    int n = (int)strlen(e.start);
    if (n > left || strncmp(h, e.start, (size_t)n) != 0) continue;
    if (e.echo) gvTermPrintf("%s\n%.39s\n", e.message, h);
    else gvTermPrintf("%s\n", e.message);
    if (type) *type = e.type;
    if (fileClass) *fileClass = 12;
    return pos + gvNextLine(h, left);
  }
  return pos;
}
