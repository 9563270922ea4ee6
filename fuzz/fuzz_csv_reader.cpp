// The plain-table field reader on arbitrary bytes: read whole and read in pieces cut where the
// input says, the same records and faults; every kept record as wide as the header, every field
// within its limit, every record's offset the same however the text is cut.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io/csvread.h"

namespace {
struct Seen {
  std::vector<long long> faults;
};
void note(void* user, int fault, long long record, long long line, long long) {
  Seen* s = static_cast<Seen*>(user);
  s->faults.push_back(fault * 1000003LL + record * 31 + line);
}

std::string readAll(const uint8_t* bytes, size_t size, char sep, size_t step, Seen* seen) {
  GVcsvReader r;
  r.keepAt = true;
  r.sep = sep;
  r.onFault = note;
  r.user = seen;
  const char* text = reinterpret_cast<const char*>(bytes);
  for (size_t from = 0; from < size; from += step) gvCsvFeed(&r, text + from, std::min(step, size - from));
  gvCsvFinish(&r);
  std::string out;
  for (long long k = 0; k < r.kept; k++) {
    int n = gvCsvFieldCount(&r, k);
    if (r.columns > 0 && n != r.columns) abort();
    for (int c = 0; c < n; c++) {
      const char* f = gvCsvField(&r, k, c);
      size_t len = strlen(f);
      if (len > (size_t)kGVcsvFieldMax) abort();
      out.append(f, len);
      out += '\x1f';
    }
    out += '\x1e';
    if (r.recordAt.size() != (size_t)r.kept || r.recordAt[(size_t)k] > size) abort();
    out += std::to_string(r.recordAt[(size_t)k]);
  }
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  char sep = size && (bytes[0] & 1) ? '\t' : ',';
  size_t step = size ? 1 + bytes[size - 1] % 61 : 1;
  Seen whole, pieces;
  std::string a = readAll(bytes, size, sep, size ? size : 1, &whole);
  std::string b = readAll(bytes, size, sep, step, &pieces);
  if (a != b || whole.faults != pieces.faults) abort();
  return 0;
}
