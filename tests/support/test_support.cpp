/*
 * Runs child programs for tests and turns what they print into strings and lines that a test can
 * check. runProcess returns a child's output as text, splitLines cuts it up, and the screenshot
 * and numbered-line filters work on those lines. privateCopy puts a binary into a directory made
 * by tempDir, and XServer supplies the display to run it on. TermCapture instead covers code
 * inside the test process, by swapping the log sink.
 */
#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/msg.h"

extern char** environ;

namespace vt {

// Unset, empty, "0" and "false" mean no. The comparison is case-sensitive, so "False" counts as
// CI.
bool inCI() {
  const char* ci = getenv("CI");
  return ci && *ci && strcmp(ci, "0") != 0 && strcmp(ci, "false") != 0;
}

#if defined(__SANITIZE_THREAD__)
constexpr double kSanitizerTimeScale = 10.0;
#elif defined(__SANITIZE_ADDRESS__)
constexpr double kSanitizerTimeScale = 4.0;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// This test sits in a nested #if because a preprocessor without __has_feature could not parse the
// call, even behind a false defined().
constexpr double kSanitizerTimeScale = 10.0;
#elif __has_feature(address_sanitizer)
constexpr double kSanitizerTimeScale = 4.0;
#else
constexpr double kSanitizerTimeScale = 1.0;
#endif
#else
constexpr double kSanitizerTimeScale = 1.0;
#endif

double timeScale() {
  // Worked out once, on the first call; later changes to the environment have no effect.
  static const double scale = [] {
    const char* s = getenv("VESK_TEST_TIME_SCALE");
    if (s && *s) {
      double v = 0;
      const char* end = s + strlen(s);
      auto r = std::from_chars(s, end, v);
      // The whole string must be a number in range: "2.5" is taken, while "2x" (end not reached)
      // and "0.5" (below 1) fall back to the build's own scale.
      if (r.ec == std::errc() && r.ptr == end && v >= 1.0 && v <= 100.0) return v;
    }
    return kSanitizerTimeScale;
  }();
  return scale;
}

TermCapture::TermCapture() {
  file_ = tmpfile();
  previous_ = gvSetTermSink(file_);
}

TermCapture::~TermCapture() {
  // The sink is put back before the file is closed, so the log never points at a closed stream.
  // Nested captures must end in reverse order.
  gvSetTermSink(previous_ == stdout ? nullptr : previous_);
  if (file_) fclose(file_);
}

std::string TermCapture::text() {
  if (!file_) return {};
  fflush(file_);
  long end = ftell(file_);
  std::string s((size_t)(end > 0 ? end : 0), '\0');
  rewind(file_);
  size_t got = fread(s.data(), 1, s.size(), file_);
  s.resize(got);
  // C requires a reposition between reading and writing one stream; going to the end also makes
  // later log text append.
  fseek(file_, 0, SEEK_END);
  return s;
}

void TermCapture::clear() {
  if (!file_) return;
  fflush(file_);
  if (ftruncate(fileno(file_), 0) != 0) return;
  // Truncating does not move the write position; without this the next output would land after a
  // gap of NUL bytes.
  rewind(file_);
}

static void setNonBlock(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads both output pipes in turn until each ends or time runs out. If a pipe or the fork fails,
// the result keeps its defaults; a failed execve shows as exit code 127.
ProcResult runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::string& input, double timeoutSeconds) {
  ProcResult r;
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) return r;

  // The child's environment: ours, less the removed names, plus the added ones.
  std::vector<std::string> envs;
  for (char** e = environ; *e; e++) {
    std::string kv = *e;
    std::string name = kv.substr(0, kv.find('='));
    bool overridden = false;
    for (const std::string& x : env)
      if (x.substr(0, x.find('=')) == name) overridden = true;
    if (!overridden) envs.push_back(kv);
  }
  // "A=1" has its '=' at 1 and its last index is 2, so it is added; "A=" has both at 1, so it only
  // removed the inherited A above.
  for (const std::string& x : env)
    if (x.find('=') != x.size() - 1) envs.push_back(x);
  // These pointers refer into argv and envs, so they are taken only once envs has stopped growing.
  std::vector<char*> cargv, cenv;
  for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (std::string& e : envs) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The child must drop its copy of in[1] as well, or its standard input would never reach end
    // of file.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    execve(cargv[0], cargv.data(), cenv.data());
    // _exit skips the exit handlers and stdio buffers inherited from the test process.
    _exit(127);
  }
  // The parent's copies of the write ends must go, or the reads below would never return 0.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A child that exits without reading its input would otherwise kill the test process through
  // SIGPIPE. The setting applies to the whole process and stays.
  signal(SIGPIPE, SIG_IGN);
  if (!input.empty() && write(in[1], input.data(), input.size()) < 0) { /* child may not read */ }
  close(in[1]);
  // Each pass reads both pipes whatever poll reported, so a blocking read on a quiet one would
  // stall the other and the time limit.
  setNonBlock(out[0]);
  setNonBlock(err[0]);

  auto start = std::chrono::steady_clock::now();
  bool outOpen = true, errOpen = true;
  char buf[65536];
  while (outOpen || errOpen) {
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (waited > timeoutSeconds) {
      r.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    // Waking at least every 100 ms lets the time limit be checked while the child is silent.
    poll(fds, 2, 100);
    for (int k = 0; k < 2; k++) {
      bool& open = k == 0 ? outOpen : errOpen;
      if (!open) continue;
      ssize_t n = read(fds[k].fd, buf, sizeof buf);
      if (n > 0) (k == 0 ? r.out : r.err).append(buf, (size_t)n);
      else if (n == 0) open = false;
    }
  }
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // After a timeout exitCode stays -1, even if the child managed to exit just before the kill.
  if (WIFEXITED(status) && !r.timedOut) r.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

std::vector<std::string> screenshots(const std::string& out) {
  const std::string tag = "Save Screenshot: ";
  std::vector<std::string> files;
  for (const std::string& line : splitLines(out))
    if (line.rfind(tag, 0) == 0) files.push_back(line.substr(tag.size()));
  return files;
}

std::string screenshot(const std::string& out) {
  std::vector<std::string> files = screenshots(out);
  return files.empty() ? std::string() : files[0];
}

// "a\r\n\nb\n" gives "a", "" and "b": blank lines are kept, but a final line end adds no extra
// line.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

std::vector<std::string> numberedLines(const std::string& out) {
  std::vector<std::string> lines;
  for (const std::string& line : vt::splitLines(out)) {
    // Leading spaces are ignored for the match but stay in the returned line.
    size_t at = line.find_first_not_of(' ');
    if (at != std::string::npos && (line.compare(at, 4, "err ") == 0 || line.compare(at, 5, "warn ") == 0))
      lines.push_back(line);
  }
  return lines;
}

int findLine(const std::vector<std::string>& lines, const std::string& needle, int from) {
  for (int i = from < 0 ? 0 : from; i < (int)lines.size(); i++)
    if (lines[i].find(needle) != std::string::npos) return i;
  return -1;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string tempDir(const std::string& tag) {
  const char* base = getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/vesk-" + tag + "-XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable, NUL-terminated buffer.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  char* made = mkdtemp(buf.data());
  return made ? std::string(made) : std::string();
}

std::string privateCopy(const std::string& binary, const std::string& tag) {
  std::string dir = tempDir(tag);
  if (dir.empty()) return "";
  std::error_code ec;
  std::string exe = dir + "/vesk";
  std::filesystem::copy_file(binary, exe, ec);
  if (ec) return "";
  for (const char* sub : {"usr/csv", "usr/images", "usr/global/images", "usr/global/models", "usr/gitviz/images"})
    std::filesystem::create_directories(dir + "/" + sub, ec);
  return ec ? "" : exe;
}

XServer::~XServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

// Xvfb inherits the pipe's write end, picks a display itself and writes its number there: "99\n"
// becomes ":99".
bool XServer::start(int width, int height) {
  if (!haveProgram("Xvfb")) return false;
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::string fd = std::to_string(fds[1]);
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(fds[0]);
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
           "-noreset", (char*)nullptr);
    _exit(127);
  }
  // With this copy closed, a server that dies early ends the read at once instead of after 20
  // seconds.
  close(fds[1]);
  // Stored before the number arrives, so the destructor also stops a server whose start failed.
  pid_ = pid;
  std::string number;
  char ch;
  pollfd p = {fds[0], POLLIN, 0};
  auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    if (poll(&p, 1, 200) <= 0) continue;
    ssize_t n = read(fds[0], &ch, 1);
    if (n <= 0) break;
    if (ch == '\n') break;
    number += ch;
  }
  close(fds[0]);
  if (number.empty()) return false;
  display_ = ":" + number;
  return true;
}

std::string programPath(const char* name) {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "";
  size_t pos = 0;
  // For "/bin:/usr/bin" the positions are 0, 5 and then 14, which is past the size of 13 and ends
  // the search; the first executable match wins.
  while (pos <= dirs.size()) {
    size_t end = dirs.find(':', pos);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(pos, end - pos) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    pos = end + 1;
  }
  return "";
}

bool haveProgram(const char* name) { return !programPath(name).empty(); }

bool isNoDatabaseLine(const std::string& line) {
  // Whole lines are compared, including the trailing space of the last text.
  return line == "err 5468 - failed to connect DB server" || line == "err 5466 - failed to connect DB server" ||
         line == "err 5466 - gvdbConnect host->funcSet is NULL ";
}

}  // namespace vt
