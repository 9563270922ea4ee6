// The globals-file reader on arbitrary files: every row may only write into its own setting.
#include <unistd.h>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  GVdata* d = gvFuzzRecord();
  static char path[64] = {};
  if (!path[0]) snprintf(path, sizeof path, "/tmp/vesk-fuzz-globals-%d.csv", (int)getpid());
  FILE* f = fopen(path, "wb");
  if (!f) return 0;
  fwrite(bytes, 1, size, f);
  fclose(f);
  gvReadMapFile(path, d);
  // Strings stay terminated within their buffers.
  if (strnlen(d->io.url, sizeof d->io.url) >= sizeof d->io.url) abort();
  if (strnlen(d->io.osc.txAddress, sizeof d->io.osc.txAddress) >= sizeof d->io.osc.txAddress) abort();
  if (strnlen(d->io.files.db.password, sizeof d->io.files.db.password) >= sizeof d->io.files.db.password) abort();
  return 0;
}
