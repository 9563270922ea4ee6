// A JSON table's rows read again. The file is checked to be the one loaded (its size and time)
// before a locator is trusted: an offset into another file would name another record.
#include "io/jsonrows.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "io/csvread.h"
#include "io/jsonread.h"
#include "io/plaintable.h"
#include "io/tablerows.h"

// With table columns a, b, c and a record keyed c, x, a, the fields come out as a, c, x: b is
// passed over and x goes last. On false, fields keeps what the caller had in it.
bool gvJsonTableRow(const GVtableFile& file, uint64_t at, std::vector<std::pair<std::string, std::string>>* fields,
                    std::string* why) {
  if (gvTableFileCheck(file, why) != 0) return false;
  std::vector<std::pair<std::string, std::string>> own;
  if (!gvJsonReadRecord(file.path.c_str(), at, &own, why)) return false;
  std::unordered_map<std::string, size_t> index;
  // emplace keeps the first index of a name; a repeat would stay unmarked in used and be appended
  // with the leftover keys.
  for (size_t i = 0; i < own.size(); i++) index.emplace(own[i].first, i);
  std::vector<char> used(own.size(), 0);
  fields->clear();
  for (const std::string& col : file.columns) {
    auto it = index.find(col);
    if (it == index.end()) continue;  // a key this record does not have
    fields->push_back(own[it->second]);
    used[it->second] = 1;
  }
  for (size_t i = 0; i < own.size(); i++)
    if (!used[i]) fields->push_back(own[i]);
  return true;
}

bool gvJsonTableAll(const GVtableFile& file, int jobs, GVcsvReader* store, std::vector<uint64_t>* at,
                    std::string* why) {
  if (gvTableFileCheck(file, why) != 0) return false;
  int fd = open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = std::string("not readable: ") + strerror(errno);
    return false;
  }
  // onFault stays null, so records skipped in this pass are not reported one by one.
  GVjsonReader r;
  r.lines = gvPlainJsonExt(file.path.c_str()) == kGVplainJsonLines;
  constexpr size_t kBlock = 8u << 20;
  std::vector<char> buf(kBlock);
  for (;;) {
    ssize_t n = read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = std::string("not readable: ") + strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    // A block may end inside a record; r carries the open part over, so one reader must take all
    // blocks in file order.
    gvJsonFeed(&r, buf.data(), (size_t)n, jobs);
  }
  close(fd);
  gvJsonFinish(&r, store);
  // Past this test at is replaced; on false it is untouched, though store has already been through
  // gvJsonFinish.
  if (!r.notRecords.empty() || store->kept == 0) {
    *why = r.notRecords.empty() ? "no records could be read" : "it holds " + r.notRecords;
    return false;
  }
  *at = std::move(r.offset);
  return true;
}
