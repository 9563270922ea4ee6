// [SECTION] Names, rows and folders (no GL)
// [SECTION] Decoding and uploading
// [SECTION] The texture list
// [SECTION] Start-up scan of the image folders
// [SECTION] Textures files: registration and per-frame resolution
#include "render/textures.h"

#include <FreeImage.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <SOIL/SOIL.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/data.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "core/os.h"
#include "render/imagefile.h"
#include "render/render.h"
#include "scene/node.h"

static const char* const kGVuserImages = "usr/images/";
static const char* const kGVglobalImages = "usr/global/images/";

// ---------------------------------------------------------------------------------------------
// [SECTION] Names, rows and folders (no GL)
// ---------------------------------------------------------------------------------------------

static const char* gvExtOf(const char* path) {
  const char* dot = strrchr(path, '.');
  const char* sep = strrchr(path, '/');
  if (!dot || (sep && dot < sep)) return "";
  return dot + 1;
}

static bool gvExtIs(const char* ext, const char* want) { return strcasecmp(ext, want) == 0; }

bool gvIsImageFile(const char* path) {
  static const char* const kImageExt[] = {
      "dds", "bmp", "gif",  "jpg", "jpeg", "png", "jp2",  "psd",      "raw", "tga", "tif", "tiff",
      "cut", "exr", "rfg3", "hdr", "ico",  "iff", "jng",  "ms-photo", "koa", "mng", "pcx", "pbm",
      "pgm", "ppm", "pict", "ras", "sgi",  "wbmp", "webp", "xbm",     "xpm"};
  if (!path) return false;
  const char* ext = gvExtOf(path);
  if (!*ext) return false;
  for (const char* e : kImageExt)
    if (gvExtIs(ext, e)) return true;
  return false;
}

bool gvIsMapJpeg(const char* name) {
  if (!name || strncasecmp(name, "map", 3) != 0) return false;
  const char* ext = gvExtOf(name);
  return gvExtIs(ext, "jpg") || gvExtIs(ext, "jpeg");
}

bool gvIsOwnShotName(const char* name) {
  if (!name || strncmp(name, "vesk", 4) != 0) return false;
  const char* p = name + 4;
  int digits = 0;
  while (isdigit((unsigned char)p[digits])) digits++;
  if (digits != 4 && digits != 12) return false;
  p += digits;
  if (digits == 12 && *p == '_') {  // a second screenshot within the same second
    int more = 0;
    while (isdigit((unsigned char)p[1 + more])) more++;
    if (more == 0) return false;
    p += 1 + more;
  }
  return strcmp(p, ".tiff") == 0;
}

bool gvTextureNameIsPlain(const char* name) {
  if (!name || !*name) return false;
  if (strchr(name, '/') || strchr(name, '\\') || strchr(name, ':')) return false;
  if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
  for (const char* p = name; *p; p++)
    if ((unsigned char)*p < 32) return false;
  return true;
}

int gvTextureRowParse(const char* row, int* extId, char* fileName, int fileNameSize) {
  if (!row || !extId || !fileName || fileNameSize < 1) return 4305;
  fileName[0] = '\0';
  const char* p = row;
  while (*p == '\r' || *p == '\n' || *p == ' ') p++;
  char* end = nullptr;
  long id = strtol(p, &end, 10);
  if (end == p || *end != ',') return 4305;
  *extId = (id < -1000000 || id > 1000000) ? -1 : (int)id;
  p = end + 1;
  strtol(p, &end, 10);  // the type column, not used
  if (*end != ',') return 4305;
  p = end + 1;
  // The name: quoted up to a quote followed by a comma (or the row's end), else up to a comma.
  int n = 0;
  const int nameMax = std::min(fileNameSize - 1, 200);
  if (*p == '"') {
    p++;
    while (*p && !(p[0] == '"' && (p[1] == ',' || p[1] == '\0' || p[1] == '\r' || p[1] == '\n'))) {
      if (n >= nameMax) return 4306;
      fileName[n++] = *p++;
    }
  } else {
    while (*p && *p != ',' && *p != '\r' && *p != '\n') {
      if (n >= nameMax) return 4306;
      fileName[n++] = *p++;
    }
  }
  fileName[n] = '\0';
  if (*extId < 0 || *extId >= kGVextTextureMax) return 4307;
  if (!gvTextureNameIsPlain(fileName)) return 4308;
  return 0;
}

// Directory (with its separator) and file name of a path; false when either does not fit.
static bool gvSplitPath(const char* path, char* dir, int dirSize, char* file, int fileSize) {
  const char* slash = strrchr(path, '/');
  const char* back = strrchr(path, '\\');
  if (back && (!slash || back > slash)) slash = back;
  const char* name = slash ? slash + 1 : path;
  size_t nameLen = strlen(name), dirLen = (size_t)(name - path);
  if (nameLen >= (size_t)fileSize || dirLen >= (size_t)dirSize) return false;
  memcpy(file, name, nameLen + 1);
  memcpy(dir, path, dirLen);
  dir[dirLen] = '\0';
  return true;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Decoding and uploading
// ---------------------------------------------------------------------------------------------

static void gvClearGLErrors() {
  for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; i++) {
  }
}

// Uploads a decoded bitmap (consumed) as a new texture: 24 and 32 bits as they are, anything
// else converted to 32 bits first. `what` names the image in messages.
static int gvBitmapToTexture(FIBITMAP* dib, const char* what, GVdata* data) {
  if (!dib) return 0;
  unsigned bpp = FreeImage_GetBPP(dib);
  if (FreeImage_GetImageType(dib) != FIT_BITMAP || (bpp != 24 && bpp != 32)) {
    FIBITMAP* converted = FreeImage_ConvertTo32Bits(dib);  // 16-bit, paletted, grey ...
    FreeImage_Unload(dib);
    if (!converted) return 0;
    dib = converted;
    bpp = 32;
  }
  int w = (int)FreeImage_GetWidth(dib), h = (int)FreeImage_GetHeight(dib);
  BYTE* bits = FreeImage_GetBits(dib);
  if (w <= 0 || h <= 0 || !bits) {
    FreeImage_Unload(dib);
    return 0;
  }
  gvClearGLErrors();  // only this upload's errors count
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);  // FreeImage rows are padded to 4 bytes
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  bool rgb = bpp == 24;
  glTexImage2D(GL_TEXTURE_2D, 0, rgb ? GL_RGB : GL_RGBA, w, h, 0, rgb ? GL_BGR_EXT : GL_BGRA_EXT,
               GL_UNSIGNED_BYTE, bits);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  GLenum err = glGetError();
  if (err != GL_NO_ERROR || tex == 0) {
    gvPostMsgf(data, kGVmsgLevelError, "err 4494 - GL err: %d  image file: %.200s", (int)err, what);
    if (tex) glDeleteTextures(1, &tex);
    tex = 0;
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  FreeImage_Unload(dib);
  return (int)tex;
}

int gvImageToTexture(const char* path, GVdata* data) {
  GV_MAIN_THREAD_ONLY("gvImageToTexture");
  data = gvData(data);
  if (!path || !*path) return 0;
  int refused = 0;
  FIBITMAP* dib = gvImageDecode(data, path, data->io.textures.maxTextureSize, &refused);
  return gvBitmapToTexture(dib, path, data);
}

int gvImageBytesToTexture(GVdata* data, const unsigned char* bytes, size_t len, const char* what) {
  GV_MAIN_THREAD_ONLY("gvImageBytesToTexture");
  data = gvData(data);
  if (!bytes || len == 0 || len > (size_t)kGVimageFileMax || len > 0xFFFFFFFFu) return 0;
  gvImageLibInit();
  FIMEMORY* mem = FreeImage_OpenMemory(const_cast<BYTE*>(bytes), (DWORD)len);
  if (!mem) return 0;
  FIBITMAP* dib = nullptr;
  const int maxSide = data->io.textures.maxTextureSize;
  FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromMemory(mem, 0);
  if (fif != FIF_UNKNOWN && FreeImage_FIFSupportsReading(fif)) {
    bool sized = true;
    if (FreeImage_FIFSupportsNoPixels(fif)) {  // the header first: a few bytes can claim gigapixels
      FIBITMAP* head = FreeImage_LoadFromMemory(fif, mem, FIF_LOAD_NOPIXELS);
      if (head) {
        sized = gvImageSizeOk(data, FreeImage_GetWidth(head), FreeImage_GetHeight(head), maxSide, what);
        FreeImage_Unload(head);
      }
      FreeImage_SeekMemory(mem, 0, SEEK_SET);
    }
    if (sized) dib = FreeImage_LoadFromMemory(fif, mem, 0);
    if (dib && !gvImageSizeOk(data, FreeImage_GetWidth(dib), FreeImage_GetHeight(dib), maxSide, what)) {
      FreeImage_Unload(dib);
      dib = nullptr;
    }
  }
  FreeImage_CloseMemory(mem);
  return gvBitmapToTexture(dib, what, data);
}

int gvTexelsToTexture(GVdata* data, const unsigned char* bgra, int w, int h, const char* what) {
  GV_MAIN_THREAD_ONLY("gvTexelsToTexture");
  data = gvData(data);
  if (!bgra || w <= 0 || h <= 0 || !gvImageSizeOk(data, w, h, data->io.textures.maxTextureSize, what)) return 0;
  // Top row first, as the texels come; the bitmap (and GL) want the bottom row first.
  FIBITMAP* dib = FreeImage_ConvertFromRawBits(const_cast<BYTE*>(bgra), w, h, w * 4, 32, 0xFF0000, 0xFF00, 0xFF, TRUE);
  return gvBitmapToTexture(dib, what, data);
}

static int gvDdsToTexture(const char* path, GVdata* data) {
  size_t len = 0;
  unsigned char* buf = gvImageReadAll(data, path, &len);
  if (!buf) return 0;
  long long w = 0, h = 0;
  if (len > (size_t)INT32_MAX || !gvDdsHeaderSize(buf, len, &w, &h) ||
      !gvImageSizeOk(data, w, h, data->io.textures.maxTextureSize, path)) {
    free(buf);
    return 0;
  }
  gvClearGLErrors();
  unsigned tex = SOIL_load_OGL_texture_from_memory(buf, (int)len, SOIL_LOAD_AUTO, SOIL_CREATE_NEW_ID,
                                                   SOIL_FLAG_DDS_LOAD_DIRECT);
  free(buf);
  if (tex && glGetError() != GL_NO_ERROR) {
    GLuint t = tex;
    glDeleteTextures(1, &t);
    tex = 0;
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  return (int)tex;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] The texture list
// ---------------------------------------------------------------------------------------------

GVtexEntry* gvTexlistSearchFile(GVdata* data, const char* fileName) {
  data = gvData(data);
  if (!fileName || !*fileName) return nullptr;
  GVtextures& t = data->io.textures;
  for (int i = 1; i <= t.entryCount && i < kGVtextureMax; i++)
    if (strcmp(t.list[i].file, fileName) == 0) return &t.list[i];
  return nullptr;
}

// The next free entry, or null (with the capacity message) when the list is full.
static GVtexEntry* gvTexEntryNew(GVdata* data) {
  GVtextures& t = data->io.textures;
  if (t.entryCount + 1 >= kGVtextureMax) {
    gvPostMsg(data, "err 4309 - kGVtextureMax hit", kGVmsgLevelError);
    return nullptr;
  }
  GVtexEntry* e = &t.list[++t.entryCount];
  *e = GVtexEntry();
  return e;
}

// Loads path into `entry` (a registered row), or into a new entry when entry is null.
static int gvLoadTextureInto(const char* path, GVdata* data, GVtexEntry* entry) {
  GV_MAIN_THREAD_ONLY("gvLoadTexture");
  data = gvData(data);
  if (!path || !*path) return 0;
  GVtextures& t = data->io.textures;
  gvTermPrintf("gvLoadTexture filePath : %s\n", path);
  char full[kGVmaxPath];
  int n = path[0] != '/' ? snprintf(full, sizeof full, "%s%s", data->io.files.appPath, path)
                         : snprintf(full, sizeof full, "%s", path);
  if (n < 0 || n >= (int)sizeof full) {
    gvTermPrintf("err 4303 - texture path too long: %.200s\n", path);
    return 0;
  }
  if (path[0] != '/') gvTermPrintf("absolute path is %s\n", full);
  char dir[kGVtexturePathMax], file[kGVtextureFileMax];
  if (!gvSplitPath(full, dir, sizeof dir, file, sizeof file)) {
    gvTermPrintf("err 4303 - texture path too long: %.200s\n", full);
    return 0;
  }
  GVtexEntry* known = gvTexlistSearchFile(data, file);
  if (known && known != entry && known->name > 0) {
    gvTermWrite("----235 found texture 235----\n");
    return known->name;
  }
  if (!entry && t.entryCount + 1 >= kGVtextureMax) {
    gvPostMsg(data, "err 4309 - kGVtextureMax hit", kGVmsgLevelError);
    return 0;
  }
  int name = gvExtIs(gvExtOf(full), "dds") ? gvDdsToTexture(full, data) : gvImageToTexture(full, data);
  if (name <= 0) {
    gvTermPrintf("err 4301 - failed to load image: %s\n", full);
    return 0;
  }
  if (!entry) entry = gvTexEntryNew(data);
  if (!entry) {  // cannot happen after the check above; keep the list and GL consistent anyway
    GLuint n = (GLuint)name;
    glDeleteTextures(1, &n);
    return 0;
  }
  t.textureCount++;
  entry->loaded = 1;
  entry->name = name;
  snprintf(entry->file, sizeof entry->file, "%s", file);
  snprintf(entry->path, sizeof entry->path, "%s", dir);
  gvTermPrintf("textureCount:%d\n", t.textureCount);
  return name;
}

int gvLoadTexture(const char* path, GVdata* data) { return gvLoadTextureInto(path, data, nullptr); }

int gvLoadImage(GVdata* data, const char* path) {
  data = gvData(data);
  GVtextures& t = data->io.textures;
  // An image worn by a node needs an entry, so that a saved set's textures file names it.
  char dir[kGVtexturePathMax], file[kGVtextureFileMax];
  bool split = path && *path && gvSplitPath(path, dir, sizeof dir, file, sizeof file);
  if (split) {
    for (int i = 1; i <= t.entryCount && i < kGVtextureMax; i++) {
      const GVtexEntry& e = t.list[i];
      if (e.loaded == 1 && e.name > 0 && strcmp(e.file, file) == 0 && strcmp(e.path, dir) == 0) return e.name;
    }
  }
  int name = (split && t.entryCount + 1 < kGVtextureMax) ? gvImageToTexture(path, data) : 0;
  if (name > 0) {
    GVtexEntry* e = gvTexEntryNew(data);
    if (!e) {
      GLuint n = (GLuint)name;
      glDeleteTextures(1, &n);
      return 0;
    }
    t.mappingCount++;
    t.textureCount++;
    e->loaded = 1;
    e->name = name;
    snprintf(e->file, sizeof e->file, "%s", file);
    snprintf(e->path, sizeof e->path, "%s", dir);
    return name;
  }
  if (split && t.entryCount + 1 >= kGVtextureMax) gvPostMsg(data, "err 4309 - kGVtextureMax hit", kGVmsgLevelError);
  if (gvIsImageFile(path)) {
    gvTermWrite("\n");
    gvPostMsg(data, "err 4332 - failed to load image:", kGVmsgLevelError);
    gvPostMsgf(data, kGVmsgLevelError, "%.240s", path ? path : "");
  }
  return 0;
}

int gvTextureCycle(GVdata* data, int current, int step) {
  data = gvData(data);
  GVtextures& t = data->io.textures;
  // Distinct loaded names in list order, with 0 (no texture) in front.
  int names[kGVtextureMax];
  int n = 0;
  names[n++] = 0;
  for (int i = 1; i <= t.entryCount && i < kGVtextureMax; i++) {
    int name = t.list[i].loaded == 1 ? t.list[i].name : 0;
    if (name <= 0) continue;
    bool seen = false;
    for (int k = 1; k < n && !seen; k++) seen = names[k] == name;
    if (!seen) names[n++] = name;
  }
  int at = 0;
  for (int k = 0; k < n; k++)
    if (names[k] == current) at = k;
  int next = ((at + (step >= 0 ? 1 : -1)) % n + n) % n;
  return names[next];
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Start-up scan of the image folders
// ---------------------------------------------------------------------------------------------

// Names of the files (not directories) of dir, sorted so that the load order is reproducible.
static std::vector<std::string> gvListFiles(GVdata* data, const char* dir) {
  std::vector<std::string> names;
  GVosFind* find = gvosNewFind(data);
  if (!find) return names;
  for (int more = gvosFindFirstFile(find, dir, "*.*"); more == 1; more = gvosFindNextFile(find))
    if (!find->isDirectory && find->name) names.emplace_back(find->name);
  gvosFreeFind(find);
  std::sort(names.begin(), names.end());
  return names;
}

// A picture this program wrote into the user images: a screenshot, or the thumbnail of a set
// (numbered, or named and present in the CSV folder). Such files are not scanned as textures;
// a textures file that names one still loads it.
static bool gvIsOwnPicture(GVdata* data, const char* name) {
  if (gvIsOwnShotName(name)) return true;
  size_t n = strlen(name);
  if (n <= 5 || strcmp(name + n - 5, ".tiff") != 0 || !data->io.files.csvPath[0]) return false;
  std::string set(name, n - 5);
  if (!gvTextureNameIsPlain(set.c_str())) return false;
  return gvosFileExists(data->io.files.csvPath, (set + "node.csv").c_str()) != 0;
}

static void gvPrintScanned(int seen, const char* name) {
  if (seen < 5) gvTermPrintf("%.70s\n", name);
  else if (seen < 100 || seen % 100 == 0) gvTermWrite(".");
}

static void gvPrintScanDone(GVdata* data) {
  gvTermWrite(data->io.textures.textureCount > 0 ? "\nDone Loading Textures\n\n" : "No Textures Found!!!\n\n");
}

void gvInitTextures(GVdata* data) {
  data = gvData(data);
  GVtextures& t = data->io.textures;
  // A new GL context owns none of the old textures: the whole list starts again.
  for (GVtexEntry& e : t.list) e = GVtexEntry();
  for (GVtexEntry*& m : t.extMapMe) m = nullptr;
  t.textureCount = t.mappingCount = t.entryCount = 0;
  static_cast<GVtexturesScene&>(t) = GVtexturesScene{};  // no node waits for a texture now

  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  t.maxTextureSize = maxSize;
  gvTermPrintf("\nMax Texture Size: %dx%d\n", maxSize, maxSize);
  gvTermWrite("Loading Textures...\n");

  // User images: the map images first, so that the first of them is texture 1 (the main grid's).
  char dir[kGVmaxPath];
  if (snprintf(dir, sizeof dir, "%s%s", data->io.files.appPath, kGVuserImages) >= (int)sizeof dir) return;
  std::vector<std::string> files = gvListFiles(data, dir);
  int seen = 0;
  for (int pass = 0; pass < 2; pass++) {
    for (const std::string& name : files) {
      if (gvIsMapJpeg(name.c_str()) != (pass == 0)) continue;
      if (pass == 1 && gvIsOwnPicture(data, name.c_str())) continue;
      gvPrintScanned(seen++, name.c_str());
      std::string rel = std::string(kGVuserImages) + name;
      gvLoadTexture(rel.c_str(), data);
    }
  }
  gvPrintScanDone(data);

  gvTermPrintf("\nMax Texture Size: %dx%d\n", maxSize, maxSize);
  gvTermWrite("Loading Textures...\n");
  gvTermPrintf("App Path : %s\n", data->io.files.appPath);
  if (snprintf(dir, sizeof dir, "%s%s", data->io.files.appPath, kGVglobalImages) >= (int)sizeof dir) return;
  files = gvListFiles(data, dir);
  seen = 0;
  for (const std::string& name : files) {
    if (gvIsMapJpeg(name.c_str())) continue;
    gvPrintScanned(seen++, name.c_str());
    if (!gvIsImageFile(name.c_str())) continue;
    std::string full = std::string(dir) + name;
    gvLoadTexture(full.c_str(), data);
  }
  gvPrintScanDone(data);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Textures files: registration and per-frame resolution
// ---------------------------------------------------------------------------------------------

void gvTextureNew(const char* row, GVdata* data) {
  data = gvData(data);
  GVtextures& t = data->io.textures;
  gvTermWrite("99 gvTextureNew\n");
  int extId = -1;
  char name[kGVtextureFileMax];
  int refused = gvTextureRowParse(row, &extId, name, sizeof name);
  gvTermPrintf("Ext Id is %d\n", extId);
  gvTermPrintf("extId is %d\n", extId);
  gvTermPrintf("gvTextureNewFilenameB :: extId is %d\n", extId);
  switch (refused) {
    case 0: break;
    case 4307: gvPostMsgf(data, kGVmsgLevelError, "err 4307 - texture id out of range 0..99: %d", extId); return;
    case 4308: gvPostMsgf(data, kGVmsgLevelError, "err 4308 - texture name is not a plain file name: %.200s", name); return;
    case 4306: gvPostMsg(data, "err 4306 - texture file name longer than 200 characters", kGVmsgLevelError); return;
    default: gvPostMsg(data, "err 4305 - malformed textures row", kGVmsgLevelError); return;
  }
  if (!strchr(name, '.')) gvTermWrite("texture file has no extension, cannot load\n");

  GVtexEntry* e = gvTexlistSearchFile(data, name);
  if (e) {
    gvTermWrite("Found a match\n");
    t.extMapMe[extId] = e;
    return;
  }
  e = t.extMapMe[extId];
  if (e) {
    gvTermWrite("777777777777777 The External Texture id is already in the extMapMe\n");
    // The entry now names another image: it is loaded afresh (the old texture stays for the
    // nodes that wear it).
    e->loaded = 0;
    e->name = 0;
    e->retries = 0;
  } else {
    e = gvTexEntryNew(data);
    if (!e) return;
    t.mappingCount++;
    gvTermPrintf("texmap count : %d\n", t.mappingCount);
    e->extId = extId;
    t.extMapMe[extId] = e;
  }
  snprintf(e->file, sizeof e->file, "%s", name);
  snprintf(e->path, sizeof e->path, "%s", kGVglobalImages);
}

void gvTextureSyncAdd(GVdata* data, int nodeId) {
  data = gvData(data);
  data->io.textures.nodeSyncList.push_back(nodeId);
}

// After a failed load: the image folder that has the file, relative to the application folder.
static const char* gvFindImageFolder(GVdata* data, const char* name) {
  static const char* const kFolders[] = {kGVuserImages, kGVglobalImages};
  for (const char* folder : kFolders) {
    char dir[kGVmaxPath];
    snprintf(dir, sizeof dir, "%s%s", data->io.files.appPath, folder);
    if (gvosFileExists(dir, name)) return folder;
  }
  return nullptr;
}

static void gvResolveEntries(GVdata* data) {
  GVtextures& t = data->io.textures;
  for (int i = 1; i <= t.entryCount && i < kGVtextureMax; i++) {
    GVtexEntry& e = t.list[i];
    if (e.name != 0 || e.loaded != 0 || !e.file[0] || !e.path[0] || e.retries >= kGVtextureRetryMax) continue;
    gvTermPrintf("Loading extTexId : %d -- intTexId : %d --\n", e.extId, 0);
    gvTermPrintf("%s\n%s\n", e.path, e.file);
    char path[kGVmaxPath];
    snprintf(path, sizeof path, "%s%s", e.path, e.file);
    gvTermPrintf("Texture filepath:%s\n", path);
    int name = gvLoadTextureInto(path, data, &e);
    if (name > 0) {
      e.name = name;
      e.loaded = 1;
      t.syncNeeded = 1;
      continue;
    }
    e.loaded = 0;
    if (++e.retries >= kGVtextureRetryMax) {
      gvPostMsgf(data, kGVmsgLevelError, "err 4302 - texture not loaded, giving up: %.200s", e.file);
      continue;
    }
    const char* folder = gvFindImageFolder(data, e.file);
    if (folder) snprintf(e.path, sizeof e.path, "%s", folder);  // retried there next frame
  }
}

static void gvSyncNodeTextures(GVdata* data) {
  GVtextures& t = data->io.textures;
  gvTermPrintf("12321311111111111111111111 time to sync the texlist :: %d\n", (int)t.nodeSyncList.size());
  for (size_t i = 0; i < t.nodeSyncList.size(); i++) {
    int id = t.nodeSyncList[i];
    if (id < 0) continue;  // mapped in an earlier frame
    gvTermPrintf("(syncTexList) node id : %d\n", id);
    gvTermPrintf("nodeTexSyncList[%d] :: %d\n", (int)i, id);
    GVnode* node = (id < kGVnodeMax && data->map.nodeById) ? data->map.nodeById[id] : nullptr;
    if (!node) {
      gvTermWrite("invalid node\n");
      continue;
    }
    int ext = node->extTextureId;
    gvTermPrintf("tmpNode->extTextureId:%d\n", ext);
    GVtexEntry* e = (ext >= 0 && ext < kGVextTextureMax) ? t.extMapMe[ext] : nullptr;
    gvTermPrintf("data->io.gl.extMapMe[tmpNode->extTextureId] : %p\n", (void*)e);
    if (!e) continue;
    gvTermWrite("mapping exists\n");
    if (e->name <= 0) {
      if (e->retries >= kGVtextureRetryMax) continue;  // given up: the node keeps its texture
      gvTermWrite("texture is not loaded\n");
      return;  // the flag stays set: this list is finished in a later frame
    }
    node->texture_id = e->name;
    gvTermPrintf("transform to textureId %d\n", e->name);
    t.nodeSyncList[i] = -1;
  }
  // Every node of the pass has seen the map; only now are its slots released.
  for (GVtexEntry*& m : t.extMapMe) m = nullptr;
  t.nodeSyncList.clear();
  t.syncNeeded = 0;
}

void gvSyncTextures(GVdata* data) {
  GV_MAIN_THREAD_ONLY("gvSyncTextures");
  data = gvData(data);
  GVtextures& t = data->io.textures;
  if (data->io.files.loading > 0) {
    if (!t.loadingNoted) gvTermWrite("file is loading\n");  // once per load, not once per frame
    t.loadingNoted = 1;
    return;
  }
  t.loadingNoted = 0;
  // A textures file has been read: its nodes are mapped even when every image it names was
  // already loaded (then nothing below loads and nothing else would raise the flag).
  if (t.pending.exchange(false) && !t.nodeSyncList.empty()) t.syncNeeded = 1;
  gvResolveEntries(data);
  if (t.syncNeeded && data->io.files.loading == 0) gvSyncNodeTextures(data);
}
