// The tag-file reader and its quoted fields on arbitrary text.
#include "fuzz_support.h"
#include "scene/idmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  GVdata* d = gvFuzzRecord();
  std::vector<char> text = gvFuzzText(bytes, size);
  gvLoadTagCSV(text.data(), (int)size, d);
  for (int i = 0; i < d->map.recordTagCount; i++) {
    GVrecordTag* t = d->map.recordTags[i];
    if (!t || strnlen(t->title, sizeof t->title) >= sizeof t->title) abort();
  }
  gvTagListClear(d);
  // The field reader alone, with every maximum up to the title's.
  const char* cursor = text.data();
  char out[334];
  int max = size ? bytes[0] % 334 : 0;
  while (*cursor) {
    const char* before = cursor;
    int n = gvReadQuotedField(out, &cursor, max);
    if (n > max || out[n] != '\0') abort();
    if (cursor == before) cursor++;  // a line end: the caller steps over it
  }
  return 0;
}
