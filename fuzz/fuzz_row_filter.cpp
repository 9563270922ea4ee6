// The condition parser of sel where / hide where on arbitrary bytes: the first line is the
// condition, the rest a table under a fixed header. A condition parses or says why (never both);
// a parsed one reads only the table's columns and matches the same rows one at a time and on
// worker threads.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "io/csvread.h"
#include "io/rowfilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static const std::vector<std::string> columns = {"state", "income", "name", "when", "Median Income", "a.b"};
  std::string_view all(reinterpret_cast<const char*>(bytes), size);
  size_t nl = all.find('\n');
  std::string_view cond = all.substr(0, nl);
  GVfilter f;
  std::string error;
  bool ok = gvFilterParse(cond, columns, &f, &error);
  if (ok != error.empty()) abort();
  if (!ok) {
    if (!f.steps.empty() || !f.terms.empty()) abort();
    return 0;
  }
  if (f.steps.empty() || f.terms.size() > (size_t)kGVfilterTermsMax) abort();
  for (const GVfilterTerm& t : f.terms)
    if (t.column < 0 || t.column >= (int)columns.size()) abort();
  // Postfix: the steps leave exactly one value.
  int depth = 0;
  for (const GVfilterStep& s : f.steps) {
    depth += s.term >= 0 ? 1 : -1;
    if (depth < 1) abort();
  }
  if (depth != 1) abort();
  std::string table = "state,income,name,when,Median Income,a.b\n";
  if (nl != std::string_view::npos) table.append(all.substr(nl + 1));
  GVcsvReader store;
  gvCsvFeed(&store, table.data(), table.size());
  gvCsvFinish(&store);
  std::vector<uint8_t> match;
  long long n = gvFilterRows(f, store, 3, &match);
  long long again = 0;
  for (long long r = 1; r < store.kept; r++) {
    const char* cells[6];
    for (int c = 0; c < 6; c++) cells[c] = gvCsvField(&store, r, c);
    bool m = gvFilterMatch(f, cells);
    if (m != (match[(size_t)(r - 1)] != 0)) abort();
    again += m;
  }
  if (n != again) abort();
  return 0;
}
