// The console record.
#include "console/console.h"

#include <cstring>

#include "core/data.h"

void gvConsoleInit(GVdata* data) {
  GVconsole& c = data->io.console;
  c.level = 0;
  c.mode = 0;
  c.lineCount = kGVconsoleLines;
  c.lineWidth = kGVconsoleLineWidth;
  c.lineIndex = 0;
  memset(c.lines, 0, sizeof c.lines);
}

void gvConsoleTagEditRefresh(GVdata* data) { (void)data; }  // tag being edited -> scene
