// The operating-system layer: program directory, directory walk, file checks, clock,
// sleep, time stamp, threads, libraries, the terminal dialog and the key reader.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "app/app.h"
#include "core/data.h"
#include "core/os.h"
#include "core/record.h"
#include "scene/map.h"
#include "test_support.h"

namespace {

// Removes a temp tree when the test ends, however it ends.
struct TreeGuard {
  // An empty path means there is nothing to remove, as when no temp directory could be made.
  std::string path;
  ~TreeGuard() {
    // Selects the overload of remove_all that reports errors through `ec`; an exception leaving a
    // destructor would end the program.
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

// The stream closes on return, so the file has its full size by the time a test lists it.
void writeFile(const std::string& path, size_t bytes) {
  std::ofstream f(path, std::ios::binary);
  f << std::string(bytes, 'x');
}

// Counts matching lines, not matches: a line that holds the text twice adds one.
int countLines(const std::string& text, const std::string& needle) {
  int n = 0;
  for (const std::string& l : vt::splitLines(text))
    if (l.find(needle) != std::string::npos) n++;
  return n;
}

// Feeds `input` to standard input (fd 0) for the lifetime of the object, then puts fd 0 back.
class StdinFeed {
 public:
  explicit StdinFeed(const std::string& input) {
    // A second descriptor for the original input, kept so that the destructor can put it back.
    saved_ = dup(0);
    int p[2];
    if (pipe(p) != 0) return;
    // The whole input is written before anybody reads, so it must fit into the pipe's buffer or
    // this call would block. The longest input used here is 10001 bytes.
    if (!input.empty() && write(p[1], input.data(), input.size()) != (ssize_t)input.size()) {}
    // With the write end closed, a reader gets end of input after the last byte instead of waiting
    // for more.
    close(p[1]);
    dup2(p[0], 0);
    close(p[0]);
  }
  ~StdinFeed() {
    if (saved_ >= 0) {
      dup2(saved_, 0);
      close(saved_);
    }
  }
  bool ok() const { return saved_ >= 0; }
 private:
  int saved_ = -1;
};

// What one listing entry is compared by; size is the two 32-bit halves joined into one number.
struct Listed {
  int isDirectory;
  unsigned long long size;
};

// Lists dir with pattern; returns name -> attributes; `first` receives FindFirstFile's result.
std::map<std::string, Listed> listDir(const std::string& dir, const char* pattern, int* first) {
  std::map<std::string, Listed> out;
  GVosFind* f = gvosNewFind(nullptr);
  EXPECT_NE(f, nullptr);
  if (!f) return out;
  int r = gvosFindFirstFile(f, dir.c_str(), pattern);
  if (first) *first = r;
  // The result is 1 when an entry was found, 0 when there is none and -1 on failure. The first
  // call has already filled in an entry, hence do-while: a plain while would lose it.
  if (r == 1) {
    do {
      EXPECT_NE(f->name, nullptr);
      EXPECT_EQ(out.count(f->name), 0u) << "listed twice: " << f->name;
      // The high half is widened before the shift, because shifting a 32-bit value by 32 bits is
      // undefined. High 1 and low 1 << 30 give 5 GiB.
      out[f->name] = {f->isDirectory, ((unsigned long long)f->sizeHigh << 32) | f->sizeLow};
    } while (gvosFindNextFile(f));
  }
  gvosFreeFind(f);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Function set

TEST(OsSet, NewIsZeroedAndInitFillsEverySlot) {
  GVos* os = gvosNew();
  ASSERT_NE(os, nullptr);
  EXPECT_EQ(os->getAppPath, nullptr);
  EXPECT_EQ(os->getSymbol, nullptr);
  gvosInit(os);
  // Comparing addresses also catches a slot that was filled with the wrong function, which a test
  // for null would miss.
  EXPECT_EQ(os->getAppPath, &gvosGetAppPath);
  EXPECT_EQ(os->getModulePath, &gvosGetModulePath);
  EXPECT_EQ(os->setCWD, &gvosSetCWD);
  EXPECT_EQ(os->fileDialog, &gvosFileDialog);
  EXPECT_EQ(os->showCursor, &gvosShowCursor);
  EXPECT_EQ(os->setCursorPos, &gvosSetCursorPos);
  EXPECT_EQ(os->getTime, &gvosGetTime);
  EXPECT_EQ(os->updateTime, &gvosUpdateTime);
  EXPECT_EQ(os->sleep, &gvosSleep);
  EXPECT_EQ(os->timeStamp, &gvosTimeStamp);
  EXPECT_EQ(os->beginThread, &gvosBeginThread);
  EXPECT_EQ(os->endThread, &gvosEndThread);
  EXPECT_EQ(os->loadLibrary, &gvosLoadLibrary);
  EXPECT_EQ(os->getSymbol, &gvosGetSymbol);
  gvosInit(nullptr);  // harmless
  gvosFree(os);
  gvosFree(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Program directory

TEST(OsModulePath, CutBackKeepsTheSeparator) {
  // The directory is everything up to and including the last slash. A name without a slash has no
  // directory, so the result is empty text with length 0.
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"/opt/app/bin/prog", "/opt/app/bin/"},
      {"/prog", "/"},
      {"/opt/app/bin/", "/opt/app/bin/"},
      {"prog", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    char buf[kGVappPathMax];
    // Filled with a visible character, so the string comparison passes only if the function writes
    // the terminator itself.
    memset(buf, '#', sizeof buf);
    int n = gvosModuleDirFrom(c.in.data(), (int)c.in.size(), buf, sizeof buf);
    EXPECT_EQ(n, (int)c.want.size()) << c.in;
    EXPECT_STREQ(buf, c.want.c_str()) << c.in;
  }
}

// The input is 34 bytes, each character followed by a zero byte. Dropping the zero bytes gives the
// 17 narrow characters, which are then cut back to 13.
TEST(OsModulePath, TwoByteCharactersKeepEverySecondByte) {
  const std::string narrow = "/opt/app/bin/prog";
  std::string wide;
  for (char ch : narrow) {
    wide.push_back(ch);
    wide.push_back('\0');
  }
  char buf[kGVappPathMax];
  int n = gvosModuleDirFrom(wide.data(), (int)wide.size(), buf, sizeof buf);
  EXPECT_EQ(n, 13);
  EXPECT_STREQ(buf, "/opt/app/bin/");
  // One byte only: not two-byte text even though nothing follows.
  char one[1] = {'/'};
  EXPECT_EQ(gvosModuleDirFrom(one, 1, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "/");
}

TEST(OsModulePath, DirectoryThatDoesNotFitIsFailureNotTruncation) {
  char buf[8];
  // The directory needs 13 bytes and a terminator. With 8 available the call fails and leaves
  // empty text, so a caller cannot mistake half a path for a real one.
  EXPECT_EQ(gvosModuleDirFrom("/opt/app/bin/prog", 17, buf, sizeof buf), -1);
  EXPECT_STREQ(buf, "");
  char fit[14];
  EXPECT_EQ(gvosModuleDirFrom("/opt/app/bin/prog", 17, fit, sizeof fit), 13);  // exactly fits
  EXPECT_STREQ(fit, "/opt/app/bin/");
  // The same buffer declared one byte smaller: the 13 characters would fit, but not the
  // terminator.
  EXPECT_EQ(gvosModuleDirFrom("/opt/app/bin/prog", 17, fit, 13), -1);
  EXPECT_EQ(gvosModuleDirFrom(nullptr, 3, buf, sizeof buf), -1);
  EXPECT_EQ(gvosModuleDirFrom("/a", 2, nullptr, 0), -1);
}

TEST(OsModulePath, IsTheDirectoryOfThisProgramAndPrintedOnce) {
  char exe[4096];
  // readlink does not terminate its result, so one byte is held back for the zero written below.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = '\0';
  std::string want(exe);
  // The + 1 keeps the final slash, as the functions under test do.
  want = want.substr(0, want.rfind('/') + 1);

  char mod[kGVappPathMax];
  int modLen = -1;
  {
    vt::TermCapture cap;
    gvosGetModulePath(mod, &modLen);
    EXPECT_EQ(countLines(cap.text(), "CWD Path: " + want), 1) << cap.text();
  }
  EXPECT_STREQ(mod, want.c_str());
  EXPECT_EQ(modLen, (int)want.size());

  vt::TermCapture cap;
  char app[kGVappPathMax];
  int len = -1;
  // The second call must deliver the same path and length although it does not print the line
  // again.
  gvosGetAppPath(app, &len);
  gvosGetAppPath(app, &len);
  EXPECT_STREQ(app, want.c_str());
  EXPECT_EQ(len, (int)want.size());
  // Computed once per process: at most one line here (none if an earlier test computed it).
  EXPECT_LE(countLines(cap.text(), "CWD Path: "), 1);
}

TEST(OsSetCWD, ChangesDirectoryAndPrintsSuccess) {
  std::string dir = vt::tempDir("os-cwd");
  TreeGuard guard{dir};
  ASSERT_FALSE(dir.empty());
  // The working directory belongs to the whole process, so it is saved here and restored at the
  // end for the tests that follow.
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  {
    vt::TermCapture cap;
    gvosSetCWD(dir.c_str());
    char now[4096];
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    // getcwd returns a path with links resolved, so the expected path must be resolved too in case
    // the temp directory lies behind a link.
    char real[4096];
    ASSERT_NE(realpath(dir.c_str(), real), nullptr);
    EXPECT_STREQ(now, real);
    EXPECT_NE(cap.text().find("SetCWD: 1\n"), std::string::npos) << cap.text();
    cap.clear();
    gvosSetCWD((dir + "/missing").c_str());
    EXPECT_NE(cap.text().find("SetCWD: 0\n"), std::string::npos) << cap.text();
  }
  ASSERT_EQ(chdir(before), 0);
  rmdir(dir.c_str());
}

// ---------------------------------------------------------------------------------------------
// Directory walk

TEST(OsFind, DirectoryWithOnlyDotEntriesGivesZero) {
  std::string dir = vt::tempDir("os-empty");
  TreeGuard guard{dir};
  ASSERT_FALSE(dir.empty());
  vt::TermCapture cap;
  GVosFind* f = gvosNewFind(nullptr);
  ASSERT_NE(f, nullptr);
  // 0 means the directory was read and held nothing to report, in contrast to -1 for one that
  // cannot be opened.
  EXPECT_EQ(gvosFindFirstFile(f, dir.c_str(), nullptr), 0);
  EXPECT_EQ(gvosFindNextFile(f), 0);
  EXPECT_EQ(gvosFindFirstFile(f, dir.c_str(), "*.*"), 0);
  gvosFreeFind(f);
  EXPECT_EQ(cap.text().find("err"), std::string::npos) << cap.text();
  rmdir(dir.c_str());
}

TEST(OsFind, MissingDirectoryPrints7357) {
  // The guard owns the existing parent; the path searched below it is never created.
  TreeGuard guard{vt::tempDir("os-missing")};
  std::string dir = guard.path + "/not-here";
  vt::TermCapture cap;
  GVosFind* f = gvosNewFind(nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(gvosFindFirstFile(f, dir.c_str(), nullptr), -1);
  // After a failed first call the next call reports the end, so a caller's loop stops by itself.
  EXPECT_EQ(gvosFindNextFile(f), 0);
  gvosFreeFind(f);
  EXPECT_NE(cap.text().find("err 7357 - INVALID_HANDLE_VALUE path: " + dir + "\n"), std::string::npos)
      << cap.text();
}

TEST(OsFind, ListsFilesAndFoldersWithSizesNeverDotEntries) {
  std::string dir = vt::tempDir("os-list");
  TreeGuard guard{dir};
  ASSERT_FALSE(dir.empty());
  writeFile(dir + "/a.csv", 10);
  writeFile(dir + "/b.txt", 0);
  writeFile(dir + "/noext", 3);
  writeFile(dir + "/.hidden", 7);
  ASSERT_EQ(mkdir((dir + "/sub1").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir + "/sub2.d").c_str(), 0755), 0);
  writeFile(dir + "/sub1/inner.csv", 5);
  // Link targets are relative to the folder that holds the link, so these two point to a.csv and
  // sub1 beside them.
  ASSERT_EQ(symlink("a.csv", (dir + "/link.csv").c_str()), 0);
  ASSERT_EQ(symlink("sub1", (dir + "/linkdir").c_str()), 0);

  std::map<std::string, Listed> want = {
      {"a.csv", {0, 10}}, {"b.txt", {0, 0}},     {"noext", {0, 3}},    {".hidden", {0, 7}},
      {"sub1", {1, 0}},   {"sub2.d", {1, 0}},    {"link.csv", {0, 10}},  // a link: its target's size
      {"linkdir", {0, 0}},                                                // never walked into
  };
  // All three patterns mean every entry. "*.*" must also return names without a dot, such as noext
  // and sub1, which strict glob matching would leave out.
  for (const char* pattern : {(const char*)nullptr, "*.*", "*"}) {
    // A value that is not among the results 1, 0 and -1, so a result that was never stored is
    // noticed.
    int first = -9;
    auto got = listDir(dir, pattern, &first);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(got.count("."), 0u);
    EXPECT_EQ(got.count(".."), 0u);
    ASSERT_EQ(got.size(), want.size()) << (pattern ? pattern : "(null)");
    for (auto& [name, w] : want) {
      ASSERT_EQ(got.count(name), 1u) << name;
      EXPECT_EQ(got[name].isDirectory, w.isDirectory) << name;
      EXPECT_EQ(got[name].size, w.size) << name;
    }
  }

  int first = -9;
  auto csv = listDir(dir, "*.csv", &first);
  EXPECT_EQ(first, 1);
  // a.csv and the link to it; sub1/inner.csv also ends in .csv but lies one level down, and a
  // listing does not descend.
  EXPECT_EQ(csv.size(), 2u);
  EXPECT_EQ(csv.count("a.csv"), 1u);
  EXPECT_EQ(csv.count("link.csv"), 1u);

  // ".*" would match "." and ".." by glob rules; they are still never returned.
  auto dots = listDir(dir, ".*", &first);
  EXPECT_EQ(first, 1);
  ASSERT_EQ(dots.size(), 1u);
  EXPECT_EQ(dots.count(".hidden"), 1u);

  // A pattern with a subfolder lists that subfolder.
  auto inner = listDir(dir, "sub1/*.csv", &first);
  EXPECT_EQ(first, 1);
  ASSERT_EQ(inner.size(), 1u);
  // The entry's name comes without the "sub1/" prefix that was part of the pattern.
  EXPECT_EQ(inner["inner.csv"].size, 5u);

  // Nothing matching: no entries, not an error.
  auto none = listDir(dir, "*.png", &first);
  EXPECT_EQ(first, 0);
  EXPECT_TRUE(none.empty());
}

TEST(OsFind, SizeAbove4GiBSplitsIntoHighAndLow) {
  std::string dir = vt::tempDir("os-big");
  TreeGuard guard{dir};
  ASSERT_FALSE(dir.empty());
  std::string path = dir + "/big.bin";
  int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // The cast comes first because 5 << 30 does not fit into an int. 5 GiB is one times 4 GiB plus 1
  // GiB, hence the expected high half 1 and low half 1 << 30.
  const off_t size = (off_t)5 << 30;  // sparse: 5 GiB without using the space
  int rc = ftruncate(fd, size);
  close(fd);
  if (rc != 0) GTEST_SKIP() << "the temp file system refuses a 5 GiB sparse file";
  GVosFind* f = gvosNewFind(nullptr);
  ASSERT_EQ(gvosFindFirstFile(f, dir.c_str(), nullptr), 1);
  EXPECT_STREQ(f->name, "big.bin");
  EXPECT_EQ(f->sizeHigh, 1u);
  EXPECT_EQ(f->sizeLow, 1u << 30);
  EXPECT_EQ(gvosFindNextFile(f), 0);
  gvosFreeFind(f);
  unlink(path.c_str());
  rmdir(dir.c_str());
}

TEST(OsFind, RecursiveWalkEnds) {
  // Three levels with several entries each; the walk must visit each folder exactly once.
  std::string root = vt::tempDir("os-walk");
  TreeGuard guard{root};
  ASSERT_FALSE(root.empty());
  ASSERT_EQ(mkdir((root + "/a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root + "/a/b").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root + "/c").c_str(), 0755), 0);
  writeFile(root + "/a/b/f1", 1);
  writeFile(root + "/c/f2", 2);
  ASSERT_EQ(symlink("..", (root + "/a/up").c_str()), 0);  // a cycle if links were followed
  std::set<std::string> seen;
  int entries = 0;
  // A std::function, captured by reference, lets the lambda call itself by name.
  std::function<void(const std::string&)> walk = [&](const std::string& dir) {
    // A failed ASSERT leaves just the current call of the lambda; the callers further up go on
    // with their own entries.
    ASSERT_TRUE(seen.insert(dir).second) << "visited twice: " << dir;
    // Bounds the walk, so that a followed cycle ends in a failure and not in endless recursion.
    ASSERT_LT(entries, 100);
    // Each level has its own search record, so listing a subfolder does not disturb the position
    // in its parent.
    GVosFind* f = gvosNewFind(nullptr);
    if (gvosFindFirstFile(f, dir.c_str(), "*.*") == 1) {
      do {
        entries++;
        // The link a/up is reported with isDirectory 0, so it counts as an entry but is not
        // entered.
        if (f->isDirectory) walk(dir + "/" + f->name);
      } while (gvosFindNextFile(f));
    }
    gvosFreeFind(f);
  };
  walk(root);
  EXPECT_EQ(seen.size(), 4u);  // root, a, a/b, c
  EXPECT_EQ(entries, 6);       // a, c, a/b, a/up, a/b/f1, c/f2
}

TEST(OsFind, SearchTextTooLongIsFailure) {
  // 4205 characters of directory text here and a 300-character pattern further down must both fail
  // with the same error number instead of being cut short.
  std::string dir = "/tmp/" + std::string(4200, 'd');
  vt::TermCapture cap;
  GVosFind* f = gvosNewFind(nullptr);
  EXPECT_EQ(gvosFindFirstFile(f, dir.c_str(), nullptr), -1);
  EXPECT_NE(cap.text().find("err 7359"), std::string::npos) << cap.text();
  cap.clear();
  std::string pattern(300, '*');
  EXPECT_EQ(gvosFindFirstFile(f, "/tmp", pattern.c_str()), -1);
  EXPECT_NE(cap.text().find("err 7359"), std::string::npos) << cap.text();
  EXPECT_EQ(gvosFindFirstFile(nullptr, "/tmp", nullptr), -1);
  gvosFreeFind(f);
  gvosFreeFind(nullptr);
}

TEST(OsFind, NewRecordIsCleared) {
  GVosFind* f = gvosNewFind(nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->handle, nullptr);
  EXPECT_EQ(f->name, nullptr);
  EXPECT_EQ(f->isDirectory, 0);
  EXPECT_EQ(f->sizeLow, 0u);
  EXPECT_EQ(f->sizeHigh, 0u);
  // No search has been started on this record, which must count as having no further entry.
  EXPECT_EQ(gvosFindNextFile(f), 0);
  gvosFreeFind(f);
}

TEST(OsFileExists, DirectoryTextImmediatelyFollowedByName) {
  std::string dir = vt::tempDir("os-exists");
  TreeGuard guard{dir};
  ASSERT_FALSE(dir.empty());
  writeFile(dir + "/f.csv", 1);
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
  // The two texts are joined as they stand, so the directory has to bring its own slash. Without
  // it the name tested would be the directory's name run together with "f.csv".
  std::string slash = dir + "/";
  EXPECT_TRUE(gvosFileExists(slash.c_str(), "f.csv"));
  EXPECT_TRUE(gvosFileExists(slash.c_str(), "sub"));      // any existing entry
  EXPECT_FALSE(gvosFileExists(slash.c_str(), "g.csv"));
  EXPECT_FALSE(gvosFileExists(dir.c_str(), "f.csv"));      // "%s%s": no separator added
  EXPECT_FALSE(gvosFileExists("", "f.csv"));
  EXPECT_FALSE(gvosFileExists(nullptr, "f.csv"));
  // The joined text names an existing file, yet the answer is false, because the first part must
  // itself be a directory.
  EXPECT_FALSE(gvosFileExists((dir + "/f.csv").c_str(), ""));  // not a directory
  EXPECT_FALSE(gvosFileExists((dir + "/missing/").c_str(), "f.csv"));
  std::string longName(5000, 'n');
  // A joined path that is too long counts as not found.
  EXPECT_FALSE(gvosFileExists(slash.c_str(), longName.c_str()));
}

// ---------------------------------------------------------------------------------------------
// Clock, sleep, time stamp

TEST(OsTime, ClockIsMonotonicSeconds) {
  double a = gvosGetTime();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  double b = gvosGetTime();
  EXPECT_GT(a, 0.0);
  // One millisecond of tolerance on the lower bound; the wide upper bound allows for a heavily
  // loaded machine.
  EXPECT_GE(b - a, 0.019);
  EXPECT_LT(b - a, 5.0);
}

TEST(OsTime, UpdateTimeStartsThenMeasuresDelta) {
  GVdata* data = gvRecordNew();
  ASSERT_NE(data, nullptr);
  GVtiming& t = data->io.timing;
  // Zero marks a clock that has not started: the first tick then sets startTime and frameTime to
  // the same moment and leaves deltaTime alone.
  t.startTime = 0.0;
  double before = gvosGetTime();
  gvosUpdateTime(data);
  EXPECT_GE(t.startTime, before);
  EXPECT_EQ(t.frameTime, t.startTime);
  EXPECT_DOUBLE_EQ(t.deltaTime, 1.0 / 60.0);  // untouched by the first tick
  double start = t.startTime;
  // Moving the last frame back in time makes the second tick measure at least 0.5 s without any
  // sleeping in the test.
  t.frameTime -= 0.5;  // pretend the last frame ended half a second ago
  double prev = t.frameTime;
  gvosUpdateTime(data);
  // Later ticks keep the start time; just the frame time moves on, and the delta is the distance
  // between two frame times.
  EXPECT_EQ(t.startTime, start);
  EXPECT_GE(t.deltaTime, 0.5);
  EXPECT_LT(t.deltaTime, 5.0);
  EXPECT_DOUBLE_EQ(t.deltaTime, t.frameTime - prev);
  gvRecordFree(data);
}

TEST(OsTime, SleepMillisecondsTruncate) {
  // Seconds become whole milliseconds with the fraction dropped: 0.0166 s is 16.6 ms and gives 16,
  // and 0.0009 s gives 0. Negative values and NaN give 0 as well.
  struct Case {
    double s;
    long ms;
  } cases[] = {{0.0166, 16}, {1.0, 1000}, {0.0009, 0}, {0.0, 0}, {-1.0, 0}, {-0.0166, 0},
               {NAN, 0},     {2.5, 2500}};
  for (const Case& c : cases) EXPECT_EQ(gvosSleepMs(c.s), c.ms) << c.s;
  EXPECT_GT(gvosSleepMs(1e300), 0);  // huge: clamped, not undefined
}

TEST(OsTime, SleepSleepsAndNegativeDoesNot) {
  double a = gvosGetTime();
  gvosSleep(0.02);
  double b = gvosGetTime();
  EXPECT_GE(b - a, 0.0195);
  gvosSleep(-10.0);
  gvosSleep(NAN);
  // Covers both calls above: if the sign of -10 were dropped, the sleep would last ten seconds and
  // break this bound.
  EXPECT_LT(gvosGetTime() - b, 0.5);
}

TEST(OsTime, StampOfAGivenLocalTime) {
  struct tm t = {};
  // struct tm counts years from 1900 and months from 0, hence the subtractions. The fields all
  // differ, so two swapped ones would show in the text.
  t.tm_year = 2021 - 1900;
  t.tm_mon = 3 - 1;
  t.tm_mday = 4;
  t.tm_hour = 5;
  t.tm_min = 6;
  t.tm_sec = 7;
  char buf[32];
  // Four letters plus six two-digit fields make 16 characters; year, month, day, hour, minute and
  // second are padded with zeros.
  EXPECT_EQ(gvosTimeStampAt(buf, &t), 16);
  EXPECT_STREQ(buf, "vesk210304050607");
  t.tm_year = 2099 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 59;
  EXPECT_EQ(gvosTimeStampAt(buf, &t), 16);
  EXPECT_STREQ(buf, "vesk991231235959");
  // Without a time the length is 0 and the buffer is emptied, so the stamp from the call before
  // does not remain.
  EXPECT_EQ(gvosTimeStampAt(buf, nullptr), 0);
  EXPECT_STREQ(buf, "");
}

TEST(OsTime, StampOfNow) {
  char buf[32];
  int n = gvosTimeStamp(buf);
  ASSERT_EQ(n, 16);
  EXPECT_EQ(std::string(buf, 4), "vesk");
  // The current time is unknown to the test, so only the form is checked: twelve digits after the
  // prefix.
  for (int i = 4; i < 16; i++) EXPECT_TRUE(buf[i] >= '0' && buf[i] <= '9') << buf;
}

// ---------------------------------------------------------------------------------------------
// Threads and libraries

namespace {
std::atomic<int> gThreadRan{0};
std::atomic<int> gThreadAfterEnd{0};
// The argument must point to a std::atomic<int> that stays alive until the thread has stored its
// value.
void setFlag(void* arg) { static_cast<std::atomic<int>*>(arg)->store(42); }
void endEarly(void*) {
  // Set before the thread ends itself, so the test knows that this point was reached and can then
  // watch the second flag.
  gThreadRan.store(1);
  gvosEndThread();
  gThreadAfterEnd.store(1);  // never reached
}
bool waitFor(const std::atomic<int>& v, int want) {
  // Up to 500 waits of 10 ms, about five seconds. The load after the loop decides, so a value that
  // arrives during the last sleep still counts.
  for (int i = 0; i < 500 && v.load() != want; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return v.load() == want;
}
}  // namespace

TEST(OsThread, RunsTheFunctionDetached) {
  std::atomic<int> flag{0};
  // The flag lives on this test's stack and the thread cannot be joined, so the wait below is also
  // what keeps the flag alive until the thread has written to it.
  unsigned long id = gvosBeginThread(setFlag, &flag);
  EXPECT_NE(id, 0u);
  EXPECT_TRUE(waitFor(flag, 42));
  // 0 is the failure value, here for a missing function; a started thread has an id other than 0.
  EXPECT_EQ(gvosBeginThread(nullptr, nullptr), 0u);
}

TEST(OsThread, EndThreadEndsOnlyTheCaller) {
  ASSERT_NE(gvosBeginThread(endEarly, nullptr), 0u);
  EXPECT_TRUE(waitFor(gThreadRan, 1));
  // Gives the thread time to reach its second store in case it was not ended. That the test gets
  // this far shows that the process went on.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(gThreadAfterEnd.load(), 0);
}

TEST(OsLibrary, LoadsASystemLibraryAndFindsASymbol) {
  vt::TermCapture cap;
  // A bare file name without a slash is looked up by the dynamic loader in its usual places.
  void* lib = gvosLoadLibrary("libm.so.6");
  ASSERT_NE(lib, nullptr) << cap.text();
  using CosFn = double (*)(double);
  CosFn fn = reinterpret_cast<CosFn>(gvosGetSymbol(lib, "cos"));
  ASSERT_NE(fn, nullptr);
  // Calling the function shows that the address really is cos and not merely something other than
  // null.
  EXPECT_DOUBLE_EQ(fn(0.0), 1.0);
  EXPECT_EQ(gvosGetSymbol(lib, "vesk_no_such_symbol"), nullptr);
  EXPECT_EQ(gvosGetSymbol(nullptr, "cos"), nullptr);
  EXPECT_EQ(gvosGetSymbol(lib, nullptr), nullptr);
  // An unknown symbol and null arguments give null quietly; no error line is printed for them.
  EXPECT_EQ(cap.text().find("err"), std::string::npos) << cap.text();
}

TEST(OsLibrary, MissingLibraryIsReported) {
  vt::TermCapture cap;
  EXPECT_EQ(gvosLoadLibrary("libvesk-no-such-library.so.9"), nullptr);
  EXPECT_NE(cap.text().find("err 9933 - failed to load library: libvesk-no-such-library.so.9\n"),
            std::string::npos)
      << cap.text();
  cap.clear();
  EXPECT_EQ(gvosLoadLibrary(nullptr), nullptr);
  EXPECT_EQ(gvosLoadLibrary(""), nullptr);
  // Null and empty names are reported just like a library that is not found, with one line for
  // each call.
  EXPECT_EQ(countLines(cap.text(), "err 9933"), 2);
}

TEST(OsLibrary, RelativePathsAreRefused) {
  // Even when the file is there: a copy of a real library in the current directory.
  std::string dir = vt::tempDir("os-lib");
  TreeGuard guard{dir};
  ASSERT_FALSE(dir.empty());
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  ASSERT_EQ(mkdir("lib", 0755), 0);
  vt::TermCapture cap;
  // These names contain a slash but do not start with one, so dlopen would resolve them against
  // the current directory. The refusal prints the same error as a failed load.
  for (const char* name : {"./libm.so.6", "lib/libm.so.6", "../libm.so.6"}) {
    cap.clear();
    EXPECT_EQ(gvosLoadLibrary(name), nullptr) << name;
    EXPECT_NE(cap.text().find(std::string("err 9933 - failed to load library: ") + name),
              std::string::npos)
        << cap.text();
  }
  // Restored before the folders are removed, so the process is not left in a directory that no
  // longer exists.
  ASSERT_EQ(chdir(before), 0);
  rmdir((dir + "/lib").c_str());
  rmdir(dir.c_str());
}

// ---------------------------------------------------------------------------------------------
// Cursor hooks

namespace {
// -1 stands for "hook not called"; the test passes other values to tell a call from none.
int gShown = -1, gPosX = -1, gPosY = -1;
void showHook(int s) { gShown = s; }
void posHook(int x, int y) {
  gPosX = x;
  gPosY = y;
}
}  // namespace

TEST(OsCursor, WithoutHooksNothingHappensWithHooksTheyAreCalled) {
  gShown = gPosX = gPosY = -1;
  // Null hooks mean none are installed, and the two cursor calls must then do nothing.
  gvosSetCursorHooks(nullptr, nullptr);
  gvosShowCursor(1);
  gvosSetCursorPos(3, 4);
  EXPECT_EQ(gShown, -1);
  gvosSetCursorHooks(showHook, posHook);
  gvosShowCursor(0);
  gvosSetCursorPos(3, 4);
  EXPECT_EQ(gShown, 0);
  EXPECT_EQ(gPosX, 3);
  EXPECT_EQ(gPosY, 4);
  // The hooks outlast this test, so they are taken out again before other tests run.
  gvosSetCursorHooks(nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Terminal file dialog and key reader

class OsDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = vt::tempDir("os-dialog");
    // The guard is a member, so the tree is removed with the fixture even if an assertion below
    // ends the setup.
    guard.path = dir;
    ASSERT_FALSE(dir.empty());
    writeFile(dir + "/scene.csv", 4);
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    memset(buf, 0, sizeof buf);
  }
  // Asks the dialog with `input` as the typed text. The feed lasts for this one call, so standard
  // input is back in place when the result is checked.
  int ask(const std::string& input, int kind, const char* initial = nullptr) {
    StdinFeed feed(input);
    EXPECT_TRUE(feed.ok());
    return gvosFileDialog(buf, initial ? initial : dir.c_str(), kind, nullptr);
  }
  std::string dir;
  TreeGuard guard;
  char buf[kGVdialogPathMax];
};

TEST_F(OsDialog, OpenExistingFileRelativeToInitialDirectory) {
  // Kinds 1, 2 and 5 open a file; 3, 4, 6 and 7, tested further down, save one.
  for (int kind : {1, 2, 5}) {
    vt::TermCapture cap;
    // Cleared in each round, so the path from the previous kind cannot pass for a new answer.
    memset(buf, 0, sizeof buf);
    EXPECT_EQ(ask("scene.csv\n", kind), 1) << kind;
    std::string want = dir + "/scene.csv";
    EXPECT_STREQ(buf, want.c_str());
    auto lines = vt::splitLines(cap.text());
    EXPECT_GE(vt::findLine(lines, "Open file: "), 0) << cap.text();
    EXPECT_GE(vt::findLine(lines, dir), 0) << cap.text();  // the initial directory is shown
    EXPECT_GE(vt::findLine(lines, "Open: " + want), 0) << cap.text();
  }
}

TEST_F(OsDialog, OpenAbsolutePathAndTrimmedAnswer) {
  vt::TermCapture cap;
  std::string want = dir + "/scene.csv";
  // Blanks before the path and the blank and carriage return after it are dropped. As the path is
  // absolute, the initial directory does not matter, even one that does not exist.
  EXPECT_EQ(ask("  " + want + " \r\n", 1, "/nonexistent-initial"), 1);
  EXPECT_STREQ(buf, want.c_str());
}

TEST_F(OsDialog, OpenMissingFileOrFolderCancels) {
  vt::TermCapture cap;
  EXPECT_EQ(ask("nothing.csv\n", 1), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(cap.text().find("Open: "), std::string::npos) << cap.text();
  // A folder exists but cannot be opened as a file, so it cancels like a missing name.
  EXPECT_EQ(ask("sub\n", 1), 0);
  EXPECT_STREQ(buf, "");
}

TEST_F(OsDialog, EndOfInputOrEmptyLineCancels) {
  vt::TermCapture cap;
  // Three ways to give no answer: end of input, an empty line, and a line that is empty once its
  // blanks are trimmed.
  EXPECT_EQ(ask("", 1), 0);
  EXPECT_EQ(ask("\n", 2), 0);
  EXPECT_EQ(ask("   \n", 5), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(cap.text().find("Open: "), std::string::npos) << cap.text();
}

TEST_F(OsDialog, ReadsOnlyOneLine) {
  vt::TermCapture cap;
  // Reading through a buffered stream would take the 'q' along with the first line. The dialog
  // must leave it in the descriptor, where gvosReadKey picks it up.
  StdinFeed feed("scene.csv\nq");
  EXPECT_EQ(gvosFileDialog(buf, dir.c_str(), 1, nullptr), 1);
  EXPECT_EQ(gvosReadKey(), 'q');  // the rest is still there for the next reader
  EXPECT_EQ(gvosReadKey(), -1);
}

TEST_F(OsDialog, TooLongPathCancels) {
  vt::TermCapture cap;
  std::string name(300, 'n');
  EXPECT_EQ(ask(name + "\n", 1), 0);
  // Kind 3 saves, so the length limit is checked on that path as well as on the open path.
  EXPECT_EQ(ask(name + "\n", 3), 0);
  std::string huge(10000, 'h');
  EXPECT_EQ(ask(huge + "\n", 1), 0);
  EXPECT_STREQ(buf, "");
}

TEST_F(OsDialog, SaveNeedsAnExistingFolder) {
  for (int kind : {3, 4, 6, 7}) {
    vt::TermCapture cap;
    memset(buf, 0, sizeof buf);
    // The file need not exist when saving; what has to exist is the folder it goes into.
    EXPECT_EQ(ask("sub/new.csv\n", kind), 1) << kind;
    EXPECT_STREQ(buf, (dir + "/sub/new.csv").c_str());
    auto lines = vt::splitLines(cap.text());
    EXPECT_GE(vt::findLine(lines, "Save File Dialog Function Called"), 0) << cap.text();
    EXPECT_GE(vt::findLine(lines, "Save file: "), 0) << cap.text();
    EXPECT_LT(vt::findLine(lines, "Save Returned False"), 0) << cap.text();
  }
  vt::TermCapture cap;
  EXPECT_EQ(ask("scene.csv\n", 3), 1);  // an existing file may be chosen (overwritten by the caller)
  // A folder that is missing, an existing folder given as the file, a path that ends in a slash,
  // an empty line, and end of input.
  for (const char* bad : {"missing/new.csv\n", "sub\n", "sub/\n", "\n", ""}) {
    cap.clear();
    memset(buf, 0, sizeof buf);
    EXPECT_EQ(ask(bad, 3), 0) << bad;
    EXPECT_STREQ(buf, "");
    // The newline in front requires the message to stand on a line of its own.
    EXPECT_NE(cap.text().find("\nSave Returned False\n"), std::string::npos) << bad << cap.text();
  }
}

TEST_F(OsDialog, UnknownKindIsNoDialog) {
  vt::TermCapture cap;
  // 0 and 8 lie just outside the valid kinds 1 to 7. Nothing may be printed for them, not even the
  // prompt.
  EXPECT_EQ(ask("scene.csv\n", 0), 0);
  EXPECT_EQ(ask("scene.csv\n", 8), 0);
  EXPECT_EQ(gvosFileDialog(nullptr, dir.c_str(), 1, nullptr), 0);
  EXPECT_EQ(cap.text(), "");
}

TEST(OsReadKey, OneByteThenEndOfInput) {
  // The literal is split because a hex escape takes as many hex digits as follow, and 'a' is one
  // of them.
  StdinFeed feed("\x1b" "a");
  ASSERT_TRUE(feed.ok());
  EXPECT_EQ(gvosReadKey(), 27);
  EXPECT_EQ(gvosReadKey(), 'a');
  EXPECT_EQ(gvosReadKey(), -1);
  // End of input is repeatable: asking once more gives -1 again and does not block.
  EXPECT_EQ(gvosReadKey(), -1);
}

TEST(OsReadKey, HighBytesAreNotNegative) {
  StdinFeed feed("\xff");
  // Taken as a signed char, 0xff would come back as -1 and look like end of input.
  EXPECT_EQ(gvosReadKey(), 255);
}

TEST(OsReadKey, TerminalIsReadRawWithoutEchoAndRestored) {
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  VT_REQUIRE(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0, "no pseudo-terminal");
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  struct termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  // The terminal must start in line mode with echo on; otherwise the checks for raw reading and
  // restoring would prove nothing.
  ASSERT_TRUE(before.c_lflag & ICANON);
  ASSERT_TRUE(before.c_lflag & ECHO);
  int saved = dup(0);
  ASSERT_EQ(dup2(slave, 0), 0);
  // The key arrives while the reader waits: in canonical mode a lone 'k' would not be delivered.
  std::thread typist([master] {
    // The delay lets the reader change the terminal mode and start waiting before the key is
    // typed.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (write(master, "k", 1) != 1) {}
  });
  int key = gvosReadKey();
  typist.join();
  struct termios after;
  // Read while fd 0 is still the pseudo-terminal, then compared with the state from before the key
  // was read.
  int got = tcgetattr(0, &after);
  // Standard input is put back before the checks, because a failing ASSERT would return and leave
  // it redirected.
  dup2(saved, 0);
  close(saved);
  EXPECT_EQ(key, 'k');
  ASSERT_EQ(got, 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  // Nothing echoed back to the terminal.
  pollfd p = {master, POLLIN, 0};
  // An echoed 'k' would become readable on the master side; 0 means nothing arrived within 50 ms.
  EXPECT_EQ(poll(&p, 1, 50), 0);
  close(slave);
  close(master);
}

TEST(OsMakeDirs, MakesMissingParentsAndAcceptsExisting) {
  std::string root = vt::tempDir("mkdirs");
  ASSERT_FALSE(root.empty());
  // None of the three levels below the root exists yet, so a single mkdir would not be enough.
  std::string deep = root + "/usr/global/models";
  EXPECT_TRUE(gvosMakeDirs(deep.c_str()));
  EXPECT_TRUE(gvosMakeDirs(deep.c_str()));  // already there
  std::string file = root + "/plain";
  FILE* f = fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_FALSE(gvosMakeDirs((file + "/below").c_str()));  // a file stands in the way
  // Existing is not sufficient: the path has to be a directory, and this one is a plain file.
  EXPECT_FALSE(gvosMakeDirs(file.c_str()));
  EXPECT_FALSE(gvosMakeDirs(""));
  std::string cmd = "rm -rf '" + root + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
}
