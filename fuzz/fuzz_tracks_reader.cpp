// The tracks reader on arbitrary text: whole lines of any length, fields split at commas with
// quotes dropped, the header capped, and rows stored into real columns (when the header is
// narrow enough to make them quickly), every field beyond the column count ignored.
#include <cmath>

#include "channel/channel.h"
#include "channel/channel_data.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  GVdata* d = gvFuzzRecord();
  FILE* f = fmemopen(const_cast<uint8_t*>(size ? bytes : (const uint8_t*)""), size ? size : 1, "rb");
  if (!f) return 0;
  GVlineReader r;
  r.file = f;
  std::vector<char*> fields((size_t)kGVtrackHeaderMax);
  long n = gvTrackReadLine(&r);
  if (n < 0) {
    fclose(f);
    return 0;
  }
  if ((long)strlen(r.buf) > n) abort();
  int total = gvTrackSplit(r.buf, fields.data(), kGVtrackHeaderMax);
  int count = total < kGVtrackHeaderMax ? total : kGVtrackHeaderMax;
  if (count < 1) abort();
  GVtrackColumns cols;
  if (count <= 8 && gvCreateTracks(count, &cols, d)) {
    int slot = 0;
    while (gvTrackReadLine(&r) >= 0) {
      int k = gvTrackSplit(r.buf, fields.data(), count);
      gvTrackStoreRow(&cols, slot, fields.data(), k);
      for (int c = 0; c < count; c++)
        if ((unsigned char)(cols.intTracks[c][slot] & 0xff) != cols.byteTracks[c][slot]) abort();
      slot = (slot + 1) % kGVtrackRows;
    }
    gvFreeTracks(&cols);
  } else {
    while (gvTrackReadLine(&r) >= 0) gvTrackSplit(r.buf, fields.data(), count);
  }
  fclose(f);
  return 0;
}
