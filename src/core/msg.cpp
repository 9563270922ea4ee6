// Message queue and terminal log.
#include "core/msg.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "core/data.h"

static std::atomic<FILE*> gTermSink{nullptr};
static std::mutex gTermLock;  // lines from several threads never interleave mid-line

static FILE* gvTerm() {
  FILE* f = gTermSink.load(std::memory_order_acquire);
  return f ? f : stdout;
}

FILE* gvSetTermSink(FILE* sink) {
  FILE* old = gTermSink.exchange(sink);
  return old ? old : stdout;
}

void gvTermPrintf(const char* fmt, ...) {
  std::lock_guard<std::mutex> hold(gTermLock);
  va_list ap;
  va_start(ap, fmt);
  vfprintf(gvTerm(), fmt, ap);
  va_end(ap);
}

void gvTermWrite(const char* text) {
  std::lock_guard<std::mutex> hold(gTermLock);
  fputs(text, gvTerm());
}

static void gvTermLine(const char* text) { gvTermPrintf("%s\n", text); }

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
