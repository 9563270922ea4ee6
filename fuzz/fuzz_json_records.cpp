// The JSON-records reader on arbitrary bytes, as an array file and as one object a line: read
// whole and read in pieces cut where the input says, the same store, faults and findings; every
// kept record as wide as the header, every cell within its limit, an offset per record.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io/csvread.h"
#include "io/jsonread.h"

namespace {
void note(void* user, int fault, long long record, long long line, long long column, const char* what) {
  std::string* s = static_cast<std::string*>(user);
  *s += std::to_string(fault) + ":" + std::to_string(record) + ":" + std::to_string(line) + ":" +
        std::to_string(column) + ":" + what + "\n";
}

std::string readAll(const uint8_t* bytes, size_t size, bool lines, size_t step, int jobs) {
  GVjsonReader r;
  std::string out;
  r.lines = lines;
  r.onFault = note;
  r.user = &out;
  const char* text = reinterpret_cast<const char*>(bytes);
  for (size_t from = 0; from < size; from += step) gvJsonFeed(&r, text + from, std::min(step, size - from), jobs);
  GVcsvReader store;
  gvJsonFinish(&r, &store);
  if (store.kept > 0 && (size_t)(store.kept - 1) != r.offset.size()) abort();
  if (store.kept > 0 && (long long)r.offset.size() != r.kept) abort();
  for (size_t k = 0; k < r.offset.size(); k++)
    if (r.offset[k] >= size || (k > 0 && r.offset[k] <= r.offset[k - 1])) abort();
  for (long long k = 0; k < store.kept; k++) {
    if (gvCsvFieldCount(&store, k) != store.columns) abort();
    for (int c = 0; c < store.columns; c++) {
      const char* f = gvCsvField(&store, k, c);
      size_t len = strlen(f);
      if (k > 0 && len > (size_t)kGVjsonValueMax) abort();
      out.append(f, len);
      out += '\x1f';
    }
    out += '\x1e';
  }
  out += "|" + r.notRecords + "|" + r.unfinished + "|" + r.trailing + "|" + std::to_string(r.duplicates) + "|" +
         r.duplicateKey + "|" + std::to_string(r.cutValues) + "|" + r.cutColumn + "|" + std::to_string(r.skipped) +
         "|" + std::to_string(r.missingCommas);
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  bool lines = size % 2 == 1;
  size_t step = size ? 1 + bytes[size - 1] % 61 : 1;
  std::string a = readAll(bytes, size, lines, size ? size : 1, 1);
  std::string b = readAll(bytes, size, lines, step, 4);
  if (a != b) abort();
  return 0;
}
