// [SECTION] Record, banners and prompts
// [SECTION] Echo of the input line
// [SECTION] Keys
// [SECTION] Menu pages
// The console's line editor: the input line, its echo into the line ring, the banners, the
// paged menu and text tag editing. Everything it shows goes through the message queue; the
// only direct writes into the ring are the echo of the line being typed.
#include "console/console.h"
#include "console/dbconsole.h"
#include "db/dbscene.h"

#include <cstdio>
#include <cstring>

#include "core/data.h"
#include "core/msg.h"
#include "ctrl/commands.h"
#include "render/textbox.h"
#include "scene/node.h"

static const char* const kGVmenuRule = "+-----------------------------------------------------------------------------+";

// The database console's box, shown by a menu that brings no help of its own.
static const char* const kGVdbMenuTitle = "|                         Database Command Console                            |";
static const char* const kGVdbMenuHelp[] = {
    "| LOAD [name or #] load or sync update from DB    LOAD vesk_world             |",
    "| CSV  [name or #] Save a DB node table to CSV    CSV  vesk_world             |",
    "| SAVE [name or #] update or create new DB        SAVE my_vesk                |",
    "| DROP [name or #] will destroy a DB forever      DROP 42                     |",
    "| SYNC [name or #] update from DB at RATE [secs]  SYNC my_vesk RATE 3.5       |",
    "| AUTO [name or #] save scene to DB RATE          AUTO my_vesk RATE 15        |",
    "| USE  [name or #] switches Active DB             USE my_vesk                 |",
    "| SELECT nodes using WHERE syntax                 SEL branch_level=0, type=5  |",
    "| SET [fields] WHERE [conditions]                 SET topo=7 WHERE selected=1 |",
};

// Rows the echo may take: the ring less the separator above the input and one line of output,
// so that a very long line never runs into its own echo.
constexpr int kGVechoRowsMax = kGVconsoleLines - 4;
constexpr int kGVinputTypeMax = kGVconsoleInputMax - 2;  // a typed character at 4094 or beyond is ignored

// ---------------------------------------------------------------------------------------------
// [SECTION] Record, banners and prompts
// ---------------------------------------------------------------------------------------------

static GVnode* gvEditNode(GVdata* data) { return data->map.active; }

static void gvPost8(GVdata* data, const char* text) { gvPostMsg(data, text, kGVmsgLevelConsole); }

void gvConsoleSetInput(GVconsole* c, const char* text) {
  if (!c) return;
  size_t n = text ? strnlen(text, kGVconsoleInputMax) : 0;
  if (n) memcpy(c->input, text, n);
  c->input[n] = '\0';
  c->input[kGVconsoleInputMax] = '\0';
  c->cursor = (int)n;
}

void gvConsoleClear(GVconsole* c, GVdata* data) {
  (void)data;
  if (!c) return;
  c->cursor = 0;
  memset(c->input, 0, sizeof c->input);
  c->cursorRow = c->cursorCol = 0;
  c->echoRows = 1;
  c->echoIndex = -1;
  for (int i = 0; i < kGVconsoleLines; i++) c->lines[i][0] = '\0';
}

void gvConsolePrompt(GVconsole* c, GVdata* data) {
  data = gvData(data);
  if (!c || !data) return;
  c->prompts++;
  int mode = c->mode;
  if (mode == kGVconsoleModeTagEdit) {
    GVnode* n = gvEditNode(data);
    const GVtextBox* shown = gvNodeTagBox(n, data);
    if (!shown) {
      if (!c->noTagPosted) gvPostMsg(data, "err 7894 - no tag", kGVmsgLevelError);
      c->noTagPosted = 1;
    } else if (strnlen(shown->text, kGVtextBoxMax + 1) >= (size_t)kGVconsoleInputMax) {
      gvPostMsg(data, "err 7373 - title exceeds kGVconsoleInputMax", kGVmsgLevelError);
    } else {
      gvConsoleSetInput(c, shown->text);
    }
    c->selectAll = 1;
    c->inputActive = 1;
    gvConsoleShowInput(c, data);
  } else if (mode == kGVconsoleModeCommand) {
    gvPost8(data, ">");
    c->input[0] = '\0';
    c->cursor = 0;
    c->inputActive = 1;
    gvConsoleShowInput(c, data);
  }
}

void gvConsoleBanner(GVconsole* c, GVdata* data) {
  data = gvData(data);
  if (!c) {
    gvPostMsg(data, "err 4284 - null console ptr, gvConsoleMenu", kGVmsgLevelError);
    return;
  }
  gvConsoleClear(c, data);
  int mode = c->mode;
  if (mode == kGVconsoleModeCommand) {
    gvPost8(data, "+------------------------ COMMAND CONSOLE --------------------------+");
    gvPost8(data, "+------- Type 'help' and press Enter to get list of commands -------+");
  } else if (mode == kGVconsoleModeTagEdit) {
    gvPost8(data, "+------------------------- TEXT TAG EDIT ---------------------------+");
  } else {
    gvPost8(data, "+---------------------------- CONSOLE ------------------------------+");
  }
  gvPost8(data, ">");
  gvConsolePrompt(c, data);
}

void gvConsoleCmd(GVconsole* c, GVdata* data) {
  data = gvData(data);
  if (!c) {
    gvPostMsg(data, "err 4284 - null console ptr, gvConsoleCmd", kGVmsgLevelError);
    return;
  }
  if (c->mode == kGVconsoleModeMenu) return;  // the menu keeps the keyboard until it is left
  if (data->io.mouse.tool == kGVtoolTextTag) {
    data->map.prevActive = data->map.active;
    c->mode = kGVconsoleModeTagEdit;
    c->inputActive = 1;
  }
  if (c->mode == kGVconsoleModeTagEdit) c->selectAll = 1;
  else c->mode = kGVconsoleModeCommand;
  gvConsoleBanner(c, data);
}

void gvConsoleNewLine(GVconsole* c, GVdata* data) {
  data = gvData(data);
  if (!c) return;
  gvPost8(data, ">");
  c->input[0] = '\0';
  c->cursor = 0;
  c->cursorCol = 1;
  gvConsolePrompt(c, data);
}

void gvConsoleRetry(GVconsole* c, GVdata* data) {
  data = gvData(data);
  if (!c) return;
  char line[kGVmsgLengthMax];
  snprintf(line, sizeof line, ">%.254s", c->input);  // the queue keeps 255 characters anyway
  gvPost8(data, line);
  c->selectAll = 1;
  gvConsolePrompt(c, data);
}

void gvConsoleExit(GVconsole* c, GVdata* data) {
  data = gvData(data);
  if (!c) return;
  c->mode = kGVconsoleModeOff;
  c->inputActive = 0;
  gvPostMsg(data, "Exit Console Mode", kGVmsgLevelStatus);
  gvPostMsg(data, "Keyboard: Game Mode", kGVmsgLevelStatus);
}

void gvConsoleLeave(GVconsole* c, GVdata* data) {
  data = gvData(data);
  if (!c) return;
  c->mode = kGVconsoleModeOff;
  c->inputActive = 0;
  gvPostMsg(data, "Leave Console", kGVmsgLevelStatus);
  gvPostMsg(data, "Keyboard: Game Mode", kGVmsgLevelStatus);
}

void gvConsoleTagEditRefresh(GVdata* data) {
  data = gvData(data);
  if (data && data->io.console.mode == kGVconsoleModeTagEdit) gvConsoleShowInput(&data->io.console, data);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Echo of the input line
// ---------------------------------------------------------------------------------------------

static int gvRing(int index) { return ((index % kGVconsoleLines) + kGVconsoleLines) % kGVconsoleLines; }

static void gvRingSet(GVconsole* c, int index, const char* text, int n) {
  char* line = c->lines[gvRing(index)];
  if (n > kGVconsoleLineWidth) n = kGVconsoleLineWidth;
  if (n > 0) memcpy(line, text, (size_t)n);
  line[n < 0 ? 0 : n] = '\0';
}

// Row j of the echo: ">" and the first 79 characters, then 80 characters a row.
static void gvEchoRow(GVconsole* c, int index, int row, int length) {
  char text[kGVconsoleLineWidth + 1];
  int n = 0;
  int from = row == 0 ? 0 : row * kGVconsoleLineWidth - 1;
  if (row == 0) text[n++] = '>';
  while (n < kGVconsoleLineWidth && from < length) text[n++] = c->input[from++];
  gvRingSet(c, index, text, n);
}

void gvConsoleShowInput(GVconsole* c, GVdata* data) {
  data = gvData(data);
  if (!c || !data || c->mode == kGVconsoleModeOff) return;
  c->input[kGVconsoleInputMax] = '\0';
  int length = (int)strlen(c->input);
  if (c->cursor < 0) c->cursor = 0;
  if (c->cursor > length) c->cursor = length;

  GVtextBox* tag = nullptr;
  if (c->mode == kGVconsoleModeTagEdit) {
    GVnode* n = gvEditNode(data);
    tag = gvNodeTagOwn(n, data);  // the typed line is the node's own text from now on
    if (!tag) {
      if (!c->noTagPosted) gvPostMsg(data, "err 7894 - no tag", kGVmsgLevelError);
      c->noTagPosted = 1;  // said once, not every frame
    } else {
      c->noTagPosted = 0;
      if (strncmp(tag->text, c->input, kGVtextBoxMax) != 0 || tag->length > length) gvSetTextBox(tag, c->input);
      tag->titled = 1;
    }
  }

  // The line takes E + 1 rows; a line longer than the ring can hold shows the rows around the
  // cursor, so that the echo never overwrites itself.
  int extra = (length + 1) / kGVconsoleLineWidth;
  int total = extra + 1;
  int shown = total < kGVechoRowsMax ? total : kGVechoRowsMax;
  int cursorRowIdx = (c->cursor + 1) / kGVconsoleLineWidth;
  int first = total - shown;
  if (cursorRowIdx < first) first = cursorRowIdx;

  // The echo owns the last lines of the ring: it starts on the prompt line posted last and
  // takes a fresh line for each further row, so it never writes over the log above it. When
  // lines were flushed in below it since, the old rows are left as prompts and the echo moves
  // to the bottom again.
  bool moved = c->echoIndex >= 0 &&
               (c->echoIndex != c->lineIndex || strcmp(c->lines[gvRing(c->lineIndex)], c->echoText) != 0);
  int rows = c->echoIndex >= 0 ? c->echoRows : 1;
  if (moved) {
    if (strcmp(c->lines[gvRing(c->echoIndex)], c->echoText) == 0)
      for (int k = 0; k < c->echoRows && k < kGVechoRowsMax; k++) gvRingSet(c, c->echoIndex - k, ">", 1);
    const char* newestLine = c->lines[gvRing(c->lineIndex)];
    if (newestLine[0] != '>' && newestLine[0] != '\0') {  // a message, not a prompt: the echo goes below it
      c->lineIndex = gvRing(c->lineIndex + 1);
      c->lines[c->lineIndex][0] = '\0';
    }
    rows = 1;
  }
  for (; rows < shown; rows++) {  // growing: fresh lines at the bottom
    c->lineIndex = gvRing(c->lineIndex + 1);
    c->lines[c->lineIndex][0] = '\0';
  }
  if (rows > shown) c->lineIndex = gvRing(c->lineIndex - (rows - shown));  // shrinking: give them back
  int newest = c->lineIndex;
  for (int k = 0; k < shown; k++) gvEchoRow(c, newest - (shown - 1 - k), first + k, length);
  if (tag) {
    char line[32];
    int n = snprintf(line, sizeof line, ">record_id: %d", (int)(uint32_t)(uint64_t)tag->record_id);
    gvRingSet(c, newest - shown, line, n);
  }
  c->echoIndex = newest;
  snprintf(c->echoText, sizeof c->echoText, "%s", c->lines[newest]);
  c->echoRows = shown;
  // The marker sits on the cursor's own row; column 1 is the first character after ">".
  c->cursorRow = (first + shown - 1) - cursorRowIdx;
  c->cursorCol = (c->cursor + 1) % kGVconsoleLineWidth;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Keys
// ---------------------------------------------------------------------------------------------

static void gvBackspace(GVconsole* c) {
  if (c->cursor <= 0) return;
  int length = (int)strlen(c->input);
  if (c->selectAll) {
    c->input[0] = '\0';
    c->cursor = 0;
    return;
  }
  if (c->cursor >= length) {
    c->input[length - 1] = '\0';
  } else {
    memmove(c->input + c->cursor - 1, c->input + c->cursor, (size_t)(length - c->cursor + 1));
  }
  c->cursor--;
}

static void gvDeleteForward(GVconsole* c) {
  int length = (int)strlen(c->input);
  if (c->selectAll) {
    c->input[0] = '\0';
    c->cursor = 0;
    return;
  }
  if (c->cursor < length) memmove(c->input + c->cursor, c->input + c->cursor + 1, (size_t)(length - c->cursor));
}

static void gvInsert(GVconsole* c, char ch) {
  int length = (int)strlen(c->input);
  if (c->cursor >= length) {
    c->input[length] = ch;
    c->input[length + 1] = '\0';
  } else {
    int move = length - c->cursor;  // the last character falls off at position 4095
    if (length >= kGVconsoleInputMax) move--;
    memmove(c->input + c->cursor + 1, c->input + c->cursor, (size_t)move);
    c->input[c->cursor] = ch;
    int end = length + 1 < kGVconsoleInputMax ? length + 1 : kGVconsoleInputMax;
    c->input[end] = '\0';
  }
  c->cursor++;
}

// The line as typed goes to the log whole before what it does, as a terminal shows it (the ring
// keeps only its prompt).
static void gvEchoTyped(GVconsole* c) {
  c->input[kGVconsoleInputMax] = '\0';
  gvTermPrintf(">%s\n", c->input);
}

static void gvMenuLine(GVconsole* c, GVdata* data) {
  gvEchoTyped(c);
  unsigned before = c->prompts;
  if (c->menuCommandFn) c->menuCommandFn(c, data);
  else gvdbConsoleCommand(c, data);  // no receiver of its own: the database console
  // Each receiver starts the next prompt; one that did not (a command that only reports) would
  // leave its line in the input, and the next one typed would be glued to it.
  if (c->mode == kGVconsoleModeMenu && c->prompts == before) gvConsoleNewLine(c, data);
}

static void gvRunTyped(GVconsole* c, GVdata* data) {
  if (c->mode == kGVconsoleModeCommand && data->io.mouse.tool != kGVtoolTextTag) gvEchoTyped(c);
  gvConsoleExecute(c, data);
}

static void gvEnter(GVconsole* c, GVdata* data) {
  int mode = c->mode;
  if (mode == kGVconsoleModeCommand || mode == kGVconsoleModeTagEdit) gvRunTyped(c, data);
  else if (mode == kGVconsoleModeMenu) gvMenuLine(c, data);
}

static void gvMenuStep(GVconsole* c, GVdata* data, int step) {
  GVmenu* m = c->menu;
  if (m && m->marker > 0 && m->count > 0) {  // the chooser: the marker moves, the page follows
    int k = m->marker + step;
    if (k > m->count) k = 1;
    if (k < 1) k = m->count;
    m->marker = k;
    c->page = (k - 1) / kGVmenuPageItems;
  } else {
    c->page += step;
    if (c->page < 0) c->page = m && m->count > 0 ? (m->count - 1) / kGVmenuPageItems : 0;
  }
  gvConsoleMenu(c, data);
}

static void gvCursorLeft(GVconsole* c, GVdata* data) {
  if (c->selectAll && !data->io.keyboard.shift) c->cursor = 0;
  else if (c->cursor > 0) c->cursor--;
}

void gvConsoleKey(GVdata* data, int key, int type) {
  data = gvData(data);
  if (!data) return;
  GVconsole* c = &data->io.console;
  int mode = c->mode;
  if (type == kGVconsoleKeyCharType) {
    switch (key) {
      case 8:
        gvBackspace(c);
        gvConsoleShowInput(c, data);
        break;
      case 127:  // Delete: the character under the cursor
        gvDeleteForward(c);
        gvConsoleShowInput(c, data);
        break;
      case 13:
        c->selectAll = 0;
        gvEnter(c, data);  // the receiver starts the next prompt (and may select it)
        return;
      case 27: {
        bool chooser = c->dialog.inWindow;
        gvConsoleLeave(c, data);
        c->selectAll = 0;
        if (chooser) gvFileDialogDone(data, c->dialog.token, 1, "");
        return;
      }
      default: {
        if (key < 32 || key > 255) break;  // control characters (Ctrl+letter, Tab) type nothing
        if (c->selectAll) gvBackspace(c);
        if (c->cursor >= kGVinputTypeMax) return;  // full: ignored, the selection stays
        gvInsert(c, (char)key);
        gvConsoleShowInput(c, data);
        break;
      }
    }
  } else if (type == kGVconsoleKeyNavType) {
    switch (key) {
      case kGVconsoleNavLeft:
        gvCursorLeft(c, data);
        gvConsoleShowInput(c, data);
        break;
      case kGVconsoleNavRight:
        c->cursor++;
        gvConsoleShowInput(c, data);
        break;
      case kGVconsoleNavDown:
      case kGVconsoleNavUp:
        if (mode == kGVconsoleModeCommand) {
          c->selectAll = 0;
          gvRunTyped(c, data);
          return;
        }
        if (mode == kGVconsoleModeTagEdit) {
          if (key == kGVconsoleNavDown) c->cursor++;
          else gvCursorLeft(c, data);
          gvConsoleShowInput(c, data);
        } else if (mode == kGVconsoleModeMenu) {
          gvMenuStep(c, data, key == kGVconsoleNavDown ? 1 : -1);
        }
        break;
      default: break;
    }
  }
  c->selectAll = 0;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Menu pages
// ---------------------------------------------------------------------------------------------

void gvConsoleMenu(GVconsole* c, GVdata* data) {
  data = gvData(data);
  if (!c || !c->menu) {
    gvPostMsg(data, "err 4284 - null console ptr, gvConsoleMenu", kGVmsgLevelError);
    return;
  }
  const GVmenu& m = *c->menu;
  int count = m.count < 0 ? 0 : m.count >= kGVmenuItemMax ? kGVmenuItemMax - 1 : m.count;
  if (c->page < 0 || c->page > (count - 1) / kGVmenuPageItems) c->page = 0;
  gvConsoleClear(c, data);
  int from = kGVmenuPageItems * c->page + 1;
  int to = from + kGVmenuPageItems - 1;
  if (to > count) to = count;

  char status[kGVmsgLengthMax];
  if (m.status) snprintf(status, sizeof status, "%s", m.status);
  else snprintf(status, sizeof status, "%s", !data->io.db.active || !data->io.db.active->name[0] ? "No Active DB - load, save or use to make ACTIVE" : "");

  char line[2 * kGVmsgLengthMax];
  gvPost8(data, "'Esc' to exit console");
  gvPost8(data, kGVmenuRule);
  gvPost8(data, m.title ? m.title : kGVdbMenuTitle);
  gvPost8(data, kGVmenuRule);
  if (m.title) {
    for (int i = 0; i < m.helpCount && i < kGVmenuHelpMax; i++) gvPost8(data, m.help[i] ? m.help[i] : "");
  } else {
    for (const char* h : kGVdbMenuHelp) gvPost8(data, h);
  }
  gvPost8(data, kGVmenuRule);
  snprintf(line, sizeof line, "|   # | %-33s| %-35s|", m.nameTitle ? m.nameTitle : "", m.infoTitle ? m.infoTitle : "");
  gvPost8(data, line);
  gvPost8(data, "+-----+----------------------------------+------------------------+-----------+");
  for (int i = from; i <= to; i++) {
    const char* text = m.item[i] ? m.item[i] : "";
    if (m.marker == i) {  // the chooser's marked item: its first character becomes '>'
      snprintf(line, sizeof line, ">%s", *text ? text + 1 : "");
      gvPost8(data, line);
    } else {
      gvPost8(data, text);
    }
  }
  gvPost8(data, kGVmenuRule);
  snprintf(line, sizeof line, "| items %3d to %-3d (of %-3d) | %-47.200s |", from, to, count, status);
  gvPost8(data, line);
  gvPost8(data, kGVmenuRule);
  gvPost8(data, "");
  gvPost8(data, m.hint ? m.hint : "...Enter item # or command - Press 'down-arrow' for next page - 'Esc' to exit");
  gvPost8(data, ">");
  c->inputActive = 1;
  c->cursorCol = 1;
  gvConsolePrompt(c, data);
}
