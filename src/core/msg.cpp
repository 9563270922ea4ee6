// Message queue and terminal log.
#include "core/msg.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/data.h"

static std::atomic<FILE*> gTermSink{nullptr};
static std::mutex gTermLock;  // lines from several threads never interleave mid-line

static FILE* gvTerm() {
  FILE* f = gTermSink.load(std::memory_order_acquire);
  return f ? f : stdout;
}

// Under the line lock: once this returns no thread is still writing to the old sink, which its
// owner may then close.
FILE* gvSetTermSink(FILE* sink) {
  std::lock_guard<std::mutex> hold(gTermLock);
  FILE* old = gTermSink.exchange(sink);
  return old ? old : stdout;
}

// Text from files, peers and the database reaches the terminal through here, so control bytes
// are shown escaped (\x1b) instead of acting: ESC[2J would clear the screen, ESC]0;...BEL
// retitle it. Tab passes, and line feeds pass where `feeds` allows them: everywhere (a format's
// own line breaks cannot be told from its arguments'), or only as the trailing run a posted line
// ends with. C1 controls pass neither as UTF-8 (C2 80..9F) nor as lone bytes (80..9F), which
// 8-bit terminals obey; other bytes, valid UTF-8 or not, are printed as they are.
enum GVfeeds { kGVfeedsAll, kGVfeedsTrailing };

static size_t gvUtf8Length(const unsigned char* s, size_t n) {  // 0: not a valid sequence
  unsigned char b = s[0];
  size_t len = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  if (len == 0 || len > n) return 0;
  for (size_t k = 1; k < len; k++)
    if ((s[k] & 0xC0) != 0x80) return 0;
  if ((b == 0xE0 && s[1] < 0xA0) || (b == 0xED && s[1] > 0x9F) || (b == 0xF0 && s[1] < 0x90) ||
      (b == 0xF4 && s[1] > 0x8F))
    return 0;  // overlong, surrogate or beyond U+10FFFF
  return len;
}

static void gvTermEmit(FILE* f, const char* text, size_t n, GVfeeds feeds) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  size_t tail = n;  // the trailing line feeds start here
  if (feeds == kGVfeedsTrailing)
    while (tail > 0 && s[tail - 1] == '\n') tail--;
  size_t run = 0, i = 0;  // s[run..i) is printed as it is
  auto escape = [&](size_t count) {
    if (i > run) fwrite(s + run, 1, i - run, f);
    for (size_t k = 0; k < count; k++) fprintf(f, "\\x%02x", s[i + k]);
    i += count;
    run = i;
  };
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x20 || b == 0x7F) {
      bool passes = b == '\t' || (b == '\n' && (feeds == kGVfeedsAll || i >= tail));
      if (passes) i++;
      else escape(1);
    } else if (b < 0x80) {
      i++;
    } else if (size_t len = gvUtf8Length(s + i, n - i)) {
      if (b == 0xC2 && s[i + 1] <= 0x9F) escape(2);  // U+0080..U+009F
      else i += len;
    } else if (b <= 0x9F) {
      escape(1);
    } else {
      i++;
    }
  }
  if (n > run) fwrite(s + run, 1, n - run, f);
}

void gvTermPrintf(const char* fmt, ...) {
  char line[2048];
  va_list ap, again;
  va_start(ap, fmt);
  va_copy(again, ap);
  int n = vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  char* text = line;
  if (n >= (int)sizeof line) {  // rare: long listings; formatted whole, never cut
    char* whole = static_cast<char*>(malloc((size_t)n + 1));
    if (whole) {
      vsnprintf(whole, (size_t)n + 1, fmt, again);
      text = whole;
    } else {
      n = (int)sizeof line - 1;  // no memory: the first part
    }
  }
  va_end(again);
  if (n > 0) {
    std::lock_guard<std::mutex> hold(gTermLock);
    gvTermEmit(gvTerm(), text, (size_t)n, kGVfeedsAll);
  }
  if (text != line) free(text);
}

void gvTermWrite(const char* text) {
  std::lock_guard<std::mutex> hold(gTermLock);
  gvTermEmit(gvTerm(), text, strlen(text), kGVfeedsAll);
}

// A posted line: one line of its own, so a line feed inside it comes from the data.
static void gvTermLine(const char* text) {
  std::lock_guard<std::mutex> hold(gTermLock);
  FILE* f = gvTerm();
  gvTermEmit(f, text, strlen(text), kGVfeedsTrailing);
  fputc('\n', f);
}

void gvPostMsg(GVdata* data, const char* text, int level) {
  if (!text) text = "";
  data = gvData(data);
  if (level == kGVmsgLevelNever) return;
  if (!data) {  // before the record exists there is only the terminal
    gvTermLine(text);
    return;
  }
  GVio& io = data->io;
  // A command applied to many nodes reports for its first five only.
  if (io.cmdNodeCount.load(std::memory_order_relaxed) > 5) return;
  if (data->ctrl.consoleOnly.load(std::memory_order_acquire)) {
    gvTermLine(text);
    return;
  }

  GVmsgQueue& q = io.msg;
  std::lock_guard<std::mutex> hold(q.lock);
  // The database menu keeps ordinary lines out of the console; decide before taking a slot so
  // that no slot is left holding stale text for the next flush.
  if (io.console.mode.load(std::memory_order_relaxed) == kGVconsoleModeMenu &&
      level != kGVmsgLevelConsole) {
    gvTermLine(text);
    return;
  }
  q.index++;
  if (q.index >= kGVmsgQueMax) {
    gvTermWrite("WARNING 8888 - kGVmsgQueMax discarding messages\n");
    q.index = 1;
  } else {
    gvTermLine(text);
  }
  size_t len = strlen(text);
  if (len >= kGVmsgLengthMax - 1) gvTermPrintf("err 8889 - kGVmsgLengthMax exceeded: %.30s\n", text);
  if (len > kGVmsgLengthMax - 1) len = kGVmsgLengthMax - 1;
  memcpy(q.slots[q.index], text, len);
  q.slots[q.index][len] = '\0';
}

void gvPostMsgf(GVdata* data, int level, const char* fmt, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  gvPostMsg(data, line, level);
}

void gvFlushMsgQueue(GVdata* data) {
  data = gvData(data);
  if (!data) return;
  GVmsgQueue& q = data->io.msg;
  GVconsole& con = data->io.console;
  std::lock_guard<std::mutex> hold(q.lock);
  if (q.index <= 0) return;
  for (int i = 1; i <= q.index; i++) {
    con.lineIndex++;
    if (con.lineIndex >= kGVconsoleLines) con.lineIndex = 0;
    char* line = con.lines[con.lineIndex];
    size_t n = strnlen(q.slots[i], kGVconsoleLineWidth);
    memcpy(line, q.slots[i], n);
    line[n] = '\0';
  }
  q.index = 0;
}
