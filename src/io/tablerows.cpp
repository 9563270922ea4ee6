// Rows of a loaded table read again. One row is read from its offset in blocks until the CSV
// reader has one whole record, so a row costs what it holds, whatever the size of the table.
#include "io/tablerows.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "io/csvread.h"

namespace {
// Indexed by kind and null until gvTableReadersSet fills them. No lock guards them, so readers
// must be set before other threads read tables.
GVtableRowFn gRowReaders[kGVtableKinds] = {};
GVtableAllFn gAllReaders[kGVtableKinds] = {};

// Closes the descriptor on every return path. It must not be copied, or both copies would close
// the same descriptor.
struct GVfd {
  int fd = -1;
  ~GVfd() {
    if (fd >= 0) close(fd);
  }
};

// Opens the file and checks it is the one loaded.
int gvOpenLoaded(const GVtableFile& file, std::string* why) {
  // O_NONBLOCK keeps the open from hanging when a pipe now sits at the path; the S_ISREG test then
  // refuses it.
  int fd = open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *why = errno == ENOENT ? "gone since it was loaded" : std::string("not readable: ") + strerror(errno);
    return -1;
  }
  struct stat info;
  // Asks the open descriptor, not the path, so the file checked is the one read even if the path
  // is replaced meanwhile.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    *why = "no longer a file";
    return -1;
  }
  long long mtime = (long long)info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
  // Row offsets hold only for the very bytes that were loaded, so a different size or modification
  // time refuses the file.
  if ((long long)info.st_size != file.size || mtime != file.mtimeNs) {
    close(fd);
    *why = "changed since it was loaded";
    return -1;
  }
  // The caller now owns the descriptor and has to close it.
  return fd;
}

// Repeats a read that a signal interrupted. It may return fewer bytes than asked, and 0 at the end
// of the file, so callers advance by the result.
ssize_t gvReadAt(int fd, char* buf, size_t n, off_t at) {
  for (;;) {
    ssize_t r = pread(fd, buf, n, at);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

bool gvCsvRow(const GVtableFile& file, uint64_t at, std::vector<std::pair<std::string, std::string>>* fields,
              std::string* why) {
  GVfd f;
  f.fd = gvOpenLoaded(file, why);
  if (f.fd < 0) return false;
  // Size and file were just found to agree, so an offset from here on lies past the last byte.
  if (at >= (uint64_t)file.size) {
    *why = "no row at that place";
    return false;
  }
  GVcsvReader r;
  // Separator and width come from the load, since the header line that would give the width isn't
  // read here.
  r.sep = file.sep;
  r.columns = (int)file.columns.size();
  r.started = true;  // mid-file: no byte-order mark
  std::vector<char> buf(kGVrowReadBlock);
  uint64_t pos = at;
  // A record is done once the reader keeps or skips one; its bounds are the reader's own limits.
  while (r.kept == 0 && r.skipped == 0) {
    ssize_t n = gvReadAt(f.fd, buf.data(), buf.size(), (off_t)pos);
    if (n < 0) {
      *why = std::string("not readable: ") + strerror(errno);
      return false;
    }
    if (n == 0) {
      // The last record may lack a line break; finishing the reader completes it.
      gvCsvFinish(&r);
      break;
    }
    gvCsvFeed(&r, buf.data(), (size_t)n);
    pos += (uint64_t)n;
  }
  if (r.kept == 0) {
    // Finds the first fault counted, starting at 1. The search stops at the last index without
    // testing it, so it can't run off the array.
    int fault = 1;
    while (fault < kGVcsvFaultCount - 1 && r.faults[fault] == 0) fault++;
    *why = r.skipped ? std::string("its row is unreadable: ") + gvCsvFaultText(fault) : "no row at that place";
    return false;
  }
  // Cleared only now, so a failed read leaves the caller's fields as they were. A block may hold
  // further records; just record 0 is taken.
  fields->clear();
  for (int c = 0; c < r.columns; c++) fields->emplace_back(file.columns[(size_t)c], gvCsvField(&r, 0, c));
  return true;
}

bool gvCsvAll(const GVtableFile& file, int jobs, GVcsvReader* store, std::vector<uint64_t>* at, std::string* why) {
  GVfd f;
  f.fd = gvOpenLoaded(file, why);
  if (f.fd < 0) return false;
  GVcsvReader& r = *store;
  r.sep = file.sep;
  // Makes the reader note where each record starts, which becomes *at below.
  r.keepAt = true;
  r.text.reserve((size_t)file.size + (size_t)file.size / 8 + 4096);
  constexpr size_t kBlock = 8u << 20;
  std::vector<char> buf(kBlock);
  off_t pos = 0;
  for (;;) {
    ssize_t n = gvReadAt(f.fd, buf.data(), buf.size(), pos);
    if (n < 0) {
      *why = std::string("not readable: ") + strerror(errno);
      return false;
    }
    if (n == 0) break;
    size_t from = 0;
    // Goes line by line until the width is known, so a header that spans several lines, or is
    // longer than a block, still works.
    while (r.columns <= 0 && from < (size_t)n) {  // the header alone first: the parts need its width
      const void* lf = memchr(buf.data() + from, '\n', (size_t)n - from);
      size_t to = lf ? (size_t)(static_cast<const char*>(lf) - buf.data()) + 1 : (size_t)n;
      gvCsvFeed(&r, buf.data() + from, to - from);
      from = to;
    }
    gvCsvFeedParts(&r, buf.data() + from, (size_t)n - from, jobs);
    pos += n;
  }
  gvCsvFinish(&r);
  // The header counts as a kept record, so zero means not even that was read.
  if (r.kept == 0) {
    *why = "no header line could be read";
    return false;
  }
  // Drops the header's offset, so at[k] belongs to data row k, which is record k + 1 of the store.
  at->assign(r.recordAt.begin() + 1, r.recordAt.end());
  // Swapping with an empty vector gives the memory back; clear() would keep it.
  std::vector<uint64_t>().swap(r.recordAt);
  return true;
}
}  // namespace

void gvTableReadersSet(int kind, GVtableRowFn row, GVtableAllFn all) {
  // CSV is handled directly by the functions below, so its slot can't be set; a kind out of range
  // is ignored.
  if (kind <= kGVtableCsv || kind >= kGVtableKinds) return;
  gRowReaders[kind] = row;
  gAllReaders[kind] = all;
}

// Returns 0 when the file is still the one loaded, else 1 with the reason. The answer holds for
// this moment only, so the CSV readers check again when they open it.
int gvTableFileCheck(const GVtableFile& file, std::string* why) {
  int fd = gvOpenLoaded(file, why);
  if (fd < 0) return 1;
  close(fd);
  return 0;
}

bool gvTableRowRead(const GVtableFile& file, uint64_t at, std::vector<std::pair<std::string, std::string>>* fields,
                    std::string* why) {
  if (file.kind == kGVtableCsv) return gvCsvRow(file, at, fields, why);
  // The range is tested before the lookup, and a kind with no reader set ends in the message
  // below.
  if (file.kind > 0 && file.kind < kGVtableKinds && gRowReaders[file.kind])
    return gRowReaders[file.kind](file, at, fields, why);
  *why = "no reader for its kind";
  return false;
}

bool gvTableReadAll(const GVtableFile& file, int jobs, GVcsvReader* store, std::vector<uint64_t>* at,
                    std::string* why) {
  if (file.kind == kGVtableCsv) return gvCsvAll(file, jobs, store, at, why);
  if (file.kind > 0 && file.kind < kGVtableKinds && gAllReaders[file.kind])
    return gAllReaders[file.kind](file, jobs, store, at, why);
  *why = "no reader for its kind";
  return false;
}
