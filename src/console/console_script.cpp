// VESK_CONSOLE=FILE: the lines of FILE typed into the console one per frame from the first
// frame on, key by key, so that a script sees exactly what a person at the keyboard would:
// the echo, the messages, the prompts. Blank lines and lines starting with '#' are skipped.
// While a file loads the script waits, so a line can ask about the table the line before opened.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "core/data.h"
#include "core/msg.h"

constexpr long kGVscriptBytesMax = 16L * 1024 * 1024;

bool gvConsoleScriptLoad(GVdata* data, const char* path) {
  data = gvData(data);
  if (!data) return false;
  GVconsoleScript& s = data->io.console.script;
  s.loaded = true;
  s.lines.clear();
  s.next = 0;
  s.openedConsole = false;
  FILE* f = path && *path ? fopen(path, "rb") : nullptr;
  if (!f) {
    gvPostMsgf(data, kGVmsgLevelError, "err 7400 - VESK_CONSOLE: cannot read %.200s: %s", path ? path : "",
               strerror(errno ? errno : ENOENT));
    return false;
  }
  std::string text;
  char buf[65536];
  size_t n;
  bool tooBig = false;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
    text.append(buf, n);
    if ((long)text.size() > kGVscriptBytesMax) {
      tooBig = true;
      break;
    }
  }
  bool failed = ferror(f) != 0;
  fclose(f);
  if (failed || tooBig) {
    gvPostMsgf(data, kGVmsgLevelError, "err 7401 - VESK_CONSOLE: %s: %.200s", tooBig ? "larger than 16 MiB" : "read error",
               path);
    return false;
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    s.lines.push_back(text.substr(start, end - start));
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') end++;
    start = end + 1;
  }
  gvTermPrintf("VESK_CONSOLE: %zu lines from %s\n", s.lines.size(), path);
  return true;
}

static bool gvScriptSkip(const std::string& line) {
  size_t i = line.find_first_not_of(" \t");
  return i == std::string::npos || line[i] == '#';
}

void gvConsoleScriptStep(GVdata* data) {
  data = gvData(data);
  if (!data) return;
  GVconsole& c = data->io.console;
  GVconsoleScript& s = c.script;
  if (!s.loaded) {
    s.loaded = true;
    const char* path = getenv("VESK_CONSOLE");
    if (!path || !*path) return;
    if (!gvConsoleScriptLoad(data, path)) return;
  }
  while (s.next < s.lines.size() && gvScriptSkip(s.lines[s.next])) s.next++;
  if (s.next >= s.lines.size()) return;
  if (gvFileDialogBusy(data)) return;  // the desktop chooser is up: the script waits as keys do
  if (data->io.files.loading.load() > 0) return;  // a file coming in: the next line waits for it, as a person would
  const std::string& line = s.lines[s.next++];
  if (c.mode == kGVconsoleModeOff) {  // Enter opens the console, as at the keyboard
    gvConsoleCmd(&c, data);
    s.openedConsole = true;
  }
  for (unsigned char ch : line) gvConsoleKey(data, ch, kGVconsoleKeyCharType);
  gvConsoleKey(data, 13, kGVconsoleKeyCharType);
  while (s.next < s.lines.size() && gvScriptSkip(s.lines[s.next])) s.next++;
  if (s.next >= s.lines.size()) {
    gvTermPrintf("VESK_CONSOLE: done\n");
    if (s.openedConsole && c.mode != kGVconsoleModeOff) gvConsoleKey(data, 27, kGVconsoleKeyCharType);
  }
}
