// Image helpers of the drawing tests: box-downsampling, comparison with a small baseline within
// a tolerance (actual and difference images written when it fails), and TIFF/PNG reading.
#pragma once

#include <FreeImage.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

namespace vt {

struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;  // rows bottom-up, as GL and FreeImage keep them
  const uint8_t* at(int x, int y) const { return &rgba[((size_t)y * w + x) * 4]; }
};

// Mean of each factor x factor block.
inline Image downsample(const Image& in, int factor) {
  Image out;
  out.w = in.w / factor;
  out.h = in.h / factor;
  out.rgba.assign((size_t)out.w * out.h * 4, 0);
  for (int y = 0; y < out.h; y++)
    for (int x = 0; x < out.w; x++)
      for (int c = 0; c < 4; c++) {
        int sum = 0;
        for (int j = 0; j < factor; j++)
          for (int i = 0; i < factor; i++) sum += in.at(x * factor + i, y * factor + j)[c];
        out.rgba[((size_t)y * out.w + x) * 4 + c] = (uint8_t)(sum / (factor * factor));
      }
  return out;
}

inline bool saveImage(const Image& img, const std::string& path) {
  FIBITMAP* dib = FreeImage_Allocate(img.w, img.h, 32, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
  if (!dib) return false;
  for (int y = 0; y < img.h; y++) {
    BYTE* row = FreeImage_GetScanLine(dib, y);
    for (int x = 0; x < img.w; x++) {
      const uint8_t* p = img.at(x, y);
      row[x * 4 + FI_RGBA_RED] = p[0];
      row[x * 4 + FI_RGBA_GREEN] = p[1];
      row[x * 4 + FI_RGBA_BLUE] = p[2];
      row[x * 4 + FI_RGBA_ALPHA] = p[3];
    }
  }
  bool ok = FreeImage_Save(FreeImage_GetFIFFromFilename(path.c_str()), dib, path.c_str(), 0);
  FreeImage_Unload(dib);
  return ok;
}

// FreeImage's TIFF reader has libtiff complain on standard error about tags it does not know;
// the complaints are not the test's output.
struct QuietStderr {
  int saved = -1;
  QuietStderr() {
    fflush(stderr);
    saved = dup(2);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 2);
      close(null);
    }
  }
  ~QuietStderr() {
    if (saved >= 0) {
      dup2(saved, 2);
      close(saved);
    }
  }
};

// Any image FreeImage reads, as 8-bit RGBA.
inline bool loadImage(const std::string& path, Image* img, unsigned* bitsPerPixel = nullptr) {
  FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path.c_str(), 0);
  if (fif == FIF_UNKNOWN) return false;
  FIBITMAP* src = nullptr;
  {
    QuietStderr quiet;
    src = FreeImage_Load(fif, path.c_str(), 0);
  }
  if (!src) return false;
  if (bitsPerPixel) *bitsPerPixel = FreeImage_GetBPP(src);
  FIBITMAP* dib = FreeImage_ConvertTo32Bits(src);
  FreeImage_Unload(src);
  if (!dib) return false;
  img->w = (int)FreeImage_GetWidth(dib);
  img->h = (int)FreeImage_GetHeight(dib);
  img->rgba.assign((size_t)img->w * img->h * 4, 0);
  for (int y = 0; y < img->h; y++) {
    const BYTE* row = FreeImage_GetScanLine(dib, y);
    for (int x = 0; x < img->w; x++) {
      uint8_t* p = &img->rgba[((size_t)y * img->w + x) * 4];
      p[0] = row[x * 4 + FI_RGBA_RED];
      p[1] = row[x * 4 + FI_RGBA_GREEN];
      p[2] = row[x * 4 + FI_RGBA_BLUE];
      p[3] = row[x * 4 + FI_RGBA_ALPHA];
    }
  }
  FreeImage_Unload(dib);
  return true;
}

// Compares RGB with a tolerance: a mean difference up to meanMax and at most `outliers` of the
// pixels above pixelMax. On failure writes actual.png and diff.png and says where.
inline ::testing::AssertionResult matchesBaseline(const Image& actual, const std::string& baseline, double meanMax,
                                                  int pixelMax, double outliers) {
  if (getenv("VT_WRITE_BASELINES")) saveImage(actual, baseline);
  Image want;
  if (!loadImage(baseline, &want)) return ::testing::AssertionFailure() << "no baseline " << baseline;
  if (want.w != actual.w || want.h != actual.h)
    return ::testing::AssertionFailure() << "size " << actual.w << "x" << actual.h << " vs " << want.w << "x" << want.h;
  Image diff = actual;
  double sum = 0;
  int over = 0;
  for (size_t i = 0; i < actual.rgba.size(); i += 4) {
    int worst = 0;
    for (int c = 0; c < 3; c++) {
      int e = std::abs((int)actual.rgba[i + c] - (int)want.rgba[i + c]);
      sum += e;
      worst = e > worst ? e : worst;
      diff.rgba[i + c] = (uint8_t)(e * 4 > 255 ? 255 : e * 4);
    }
    diff.rgba[i + 3] = 255;
    if (worst > pixelMax) over++;
  }
  double mean = sum / (actual.rgba.size() / 4 * 3);
  double share = (double)over / (actual.rgba.size() / 4);
  if (mean <= meanMax && share <= outliers) return ::testing::AssertionSuccess();
  std::string dir = tempDir("render-diff");
  saveImage(actual, dir + "/actual.png");
  saveImage(diff, dir + "/diff.png");
  return ::testing::AssertionFailure() << "mean difference " << mean << ", " << share * 100 << "% pixels off; see "
                                       << dir << "/actual.png and diff.png";
}

}  // namespace vt
