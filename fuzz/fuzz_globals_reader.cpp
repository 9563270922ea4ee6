// The globals-file reader on arbitrary files: every row may only write into its own setting.
#include <unistd.h>

#include "fuzz_support.h"

namespace {
// The reader takes a path: one scratch file per run, removed at exit.
struct ScratchFile {
  char path[64];
  ScratchFile() { snprintf(path, sizeof path, "/tmp/vesk-fuzz-globals-%d.csv", (int)getpid()); }
  ~ScratchFile() { unlink(path); }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  GVdata* d = gvFuzzRecord();
  static ScratchFile scratch;
  const char* path = scratch.path;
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
