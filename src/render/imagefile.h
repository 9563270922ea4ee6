// Image files on disk, without GL: opened only when they are regular files (a named pipe or a
// device never blocks the program), measured from their header before any pixel is decoded,
// written as TIFF through the safe writer, and the image libraries' own chatter kept off the
// terminal.
#pragma once

#include <cstddef>

struct FIBITMAP;
struct GVdata;

// Images above this many pixels are refused before decoding (16384 x 8192, 512 MiB as RGBA).
constexpr long long kGVimagePixelMax = 1LL << 27;
constexpr long long kGVimageFileMax = 1LL << 30;  // bytes read whole (DDS files)

// Once per process: FreeImage's and libtiff's messages go to the message path (never shown).
void gvImageLibInit();

// A descriptor for reading `path`, or -1 with the message posted ("err 4497", "err 4498").
int gvImageFileOpen(GVdata* data, const char* path);
// True when w x h fits under maxSide per side (0: no side limit) and kGVimagePixelMax;
// otherwise posts "err 4495".
bool gvImageSizeOk(GVdata* data, long long w, long long h, int maxSide, const char* path);
// The decoded bitmap, or null: *refused gets the number of the message posted (a file that is
// no image FreeImage knows gives null with *refused 0 and no message).
FIBITMAP* gvImageDecode(GVdata* data, const char* path, int maxSide, int* refused);
// The whole file in a malloc'd buffer (caller frees), or null with the message posted.
unsigned char* gvImageReadAll(GVdata* data, const char* path, size_t* len);
// Width and height from a DDS header; false when the buffer holds none.
bool gvDdsHeaderSize(const unsigned char* buf, size_t len, long long* w, long long* h);
// w x h pixels, 4 bytes each (B, G, R, A), rows bottom-up, as a TIFF at `file`: a temporary
// file beside it, synced and renamed over it, so a failure leaves the old file as it was and a
// symbolic link of that name is replaced, not followed. 0, or -2 on failure.
int gvWriteTiff(GVdata* data, const unsigned char* bgra, int w, int h, const char* file);
