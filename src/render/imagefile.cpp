// [SECTION] The image libraries' messages
// [SECTION] Opening and measuring
// [SECTION] Decoding
// [SECTION] Writing TIFF files
#include "render/imagefile.h"

#include <FreeImage.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/data.h"
#include "core/msg.h"
#include "core/writer.h"

// ---------------------------------------------------------------------------------------------
// [SECTION] The image libraries' messages
// ---------------------------------------------------------------------------------------------
// FreeImage reports through its output-message hook; its TIFF reader also makes libtiff print
// a line for every EXIF tag the installed libtiff does not know, even in files without EXIF.
// Both go to the message path at the never-shown level: our own numbered lines say what failed.

static void DLL_CALLCONV gvFreeImageMessage(FREE_IMAGE_FORMAT fif, const char* text) {
  char line[kGVmsgLengthMax];
  snprintf(line, sizeof line, "FreeImage %d: %.200s", (int)fif, text ? text : "");
  gvPostMsg(nullptr, line, kGVmsgLevelNever);
}

typedef void (*GVtiffHandler)(const char* module, const char* fmt, va_list ap);
typedef GVtiffHandler (*GVtiffSetHandler)(GVtiffHandler);

static void gvTiffMessage(const char* module, const char* fmt, va_list ap) {
  char text[kGVmsgLengthMax], line[kGVmsgLengthMax];
  vsnprintf(text, sizeof text, fmt ? fmt : "", ap);
  snprintf(line, sizeof line, "libtiff %.40s: %.200s", module ? module : "", text);
  gvPostMsg(nullptr, line, kGVmsgLevelNever);
}

void gvImageLibInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    FreeImage_SetOutputMessage(gvFreeImageMessage);
    // libtiff comes in with FreeImage; it is reached by name so that building needs no headers
    // of its own. Without it there is nothing to quiet.
    const char* const kSetters[] = {"TIFFSetErrorHandler", "TIFFSetWarningHandler"};
    for (const char* name : kSetters)
      if (void* sym = dlsym(RTLD_DEFAULT, name)) reinterpret_cast<GVtiffSetHandler>(sym)(gvTiffMessage);
  });
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Opening and measuring
// ---------------------------------------------------------------------------------------------

int gvImageFileOpen(GVdata* data, const char* path) {
  if (!path || !*path) return -1;
  // Checked before opening (opening a pipe for reading waits for a writer) and again on the
  // descriptor, which cannot be swapped underneath: only regular files are decoded.
  struct stat st;
  if (stat(path, &st) != 0) {
    gvPostMsgf(data, kGVmsgLevelError, "err 4498 - image file not readable: %.200s: %.40s", path, strerror(errno));
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    gvPostMsgf(data, kGVmsgLevelError, "err 4497 - not a regular file, not opened: %.200s", path);
    return -1;
  }
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    gvPostMsgf(data, kGVmsgLevelError, "err 4498 - image file not readable: %.200s: %.40s", path, strerror(errno));
    return -1;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    gvPostMsgf(data, kGVmsgLevelError, "err 4497 - not a regular file, not opened: %.200s", path);
    return -1;
  }
  // Regular files never block; the flag is dropped so reads behave as usual.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool gvImageSizeOk(GVdata* data, long long w, long long h, int maxSide, const char* path) {
  bool sideOk = maxSide <= 0 || (w <= maxSide && h <= maxSide);
  if (w > 0 && h > 0 && sideOk && w * h <= kGVimagePixelMax) return true;
  gvPostMsgf(data, kGVmsgLevelError, "err 4495 - image too large: %lldx%lld (at most %dx%d, %lld pixels): %.200s", w,
             h, maxSide, maxSide, kGVimagePixelMax, path ? path : "");
  return false;
}

bool gvDdsHeaderSize(const unsigned char* buf, size_t len, long long* w, long long* h) {
  if (!buf || len < 20 || memcmp(buf, "DDS ", 4) != 0) return false;
  auto u32 = [&](size_t at) {
    return (unsigned long)buf[at] | (unsigned long)buf[at + 1] << 8 | (unsigned long)buf[at + 2] << 16 |
           (unsigned long)buf[at + 3] << 24;
  };
  *h = (long long)u32(12);
  *w = (long long)u32(16);
  return true;
}

unsigned char* gvImageReadAll(GVdata* data, const char* path, size_t* len) {
  *len = 0;
  int fd = gvImageFileOpen(data, path);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size <= 0 || st.st_size > kGVimageFileMax) {
    close(fd);
    gvPostMsgf(data, kGVmsgLevelError, "err 4498 - image file not readable: %.200s: %.40s", path, "size");
    return nullptr;
  }
  size_t want = (size_t)st.st_size, got = 0;
  unsigned char* buf = static_cast<unsigned char*>(malloc(want));
  while (buf && got < want) {
    ssize_t n = read(fd, buf + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += (size_t)n;
  }
  close(fd);
  if (!buf || got == 0) {
    free(buf);
    gvPostMsgf(data, kGVmsgLevelError, "err 4498 - image file not readable: %.200s: %.40s", path, "read");
    return nullptr;
  }
  *len = got;
  return buf;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Decoding
// ---------------------------------------------------------------------------------------------

static unsigned DLL_CALLCONV gvFileRead(void* buffer, unsigned size, unsigned count, fi_handle h) {
  return (unsigned)fread(buffer, size, count, static_cast<FILE*>(h));
}
static unsigned DLL_CALLCONV gvFileWriteNone(void*, unsigned, unsigned, fi_handle) { return 0; }
static int DLL_CALLCONV gvFileSeek(fi_handle h, long offset, int origin) {
  return fseek(static_cast<FILE*>(h), offset, origin);
}
static long DLL_CALLCONV gvFileTell(fi_handle h) { return ftell(static_cast<FILE*>(h)); }

FIBITMAP* gvImageDecode(GVdata* data, const char* path, int maxSide, int* refused) {
  *refused = 0;
  gvImageLibInit();
  int fd = gvImageFileOpen(data, path);
  if (fd < 0) {
    *refused = 4497;
    return nullptr;
  }
  FILE* f = fdopen(fd, "rb");
  if (!f) {
    close(fd);
    *refused = 4498;
    return nullptr;
  }
  FreeImageIO io = {gvFileRead, gvFileWriteNone, gvFileSeek, gvFileTell};
  FIBITMAP* dib = nullptr;
  FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromHandle(&io, (fi_handle)f, 0);
  if (fif != FIF_UNKNOWN && FreeImage_FIFSupportsReading(fif)) {
    // The header first: a few bytes can claim gigapixels.
    bool sized = true;
    if (FreeImage_FIFSupportsNoPixels(fif)) {
      fseek(f, 0, SEEK_SET);
      FIBITMAP* head = FreeImage_LoadFromHandle(fif, &io, (fi_handle)f, FIF_LOAD_NOPIXELS);
      if (head) {
        sized = gvImageSizeOk(data, FreeImage_GetWidth(head), FreeImage_GetHeight(head), maxSide, path);
        FreeImage_Unload(head);
      }
    }
    if (sized) {
      fseek(f, 0, SEEK_SET);
      dib = FreeImage_LoadFromHandle(fif, &io, (fi_handle)f, 0);
      // Formats without a header-only load are measured once decoded, before any upload.
      if (dib && !gvImageSizeOk(data, FreeImage_GetWidth(dib), FreeImage_GetHeight(dib), maxSide, path)) sized = false;
    }
    if (!sized) {
      if (dib) FreeImage_Unload(dib);
      dib = nullptr;
      *refused = 4495;
    }
  }
  fclose(f);
  return dib;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Writing TIFF files
// ---------------------------------------------------------------------------------------------

int gvWriteTiff(GVdata* data, const unsigned char* bgra, int w, int h, const char* file) {
  data = gvData(data);
  if (!bgra || w <= 0 || h <= 0 || !file || !*file) return -2;
  gvImageLibInit();
  FIBITMAP* dib = FreeImage_ConvertFromRawBits(const_cast<BYTE*>(bgra), w, h, w * 4, 32, 0xFF0000, 0x00FF00,
                                               0x0000FF, FALSE);
  if (!dib) return -2;
  // Encoded in memory, then written like the CSV files: nothing touches the target until the
  // whole file is on the disk.
  FIMEMORY* mem = FreeImage_OpenMemory();
  bool encoded = mem && FreeImage_SaveToMemory(FIF_TIFF, dib, mem, 0);
  FreeImage_Unload(dib);
  BYTE* bytes = nullptr;
  DWORD size = 0;
  if (encoded) encoded = FreeImage_AcquireMemory(mem, &bytes, &size) && bytes && size > 0;
  int result = -2;
  if (encoded) {
    GVfileWriter out;
    if (gvWriterOpen(&out, data, file, 4096, 0) == kGVwriteOk && gvWriterWrite(&out, (const char*)bytes, size) &&
        gvWriterFinish(&out) == kGVwriteOk)
      result = 0;
  }
  if (mem) FreeImage_CloseMemory(mem);
  return result;
}
