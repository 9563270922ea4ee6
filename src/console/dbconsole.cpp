// [SECTION] The menu
// [SECTION] Commands
//
// The database console: the console's menu mode filled with the databases the hosts offer, and
// the one-line commands of its prompt. Typed names reach the server only quoted, typed terms
// only after they were parsed against the node columns; protected names never reach it.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/dbconsole.h"
#include "core/data.h"
#include "core/helpers.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "ctrl/commands.h"
#include "db/db.h"
#include "db/dbscene.h"

// Fills the console's menu record with the database list and runs the lines typed at its prompt.
// gvdbConsoleOpen builds the menu and stores two callbacks in the console: one loads a picked
// item, the other hands a typed line to gvdbConsoleCommand. That function checks the active
// database's host, then picks a handler by the line's first word; a line that matches no word is
// tried as an item number. The handlers share the console record and the database list with its
// active item, so a USE in one command decides what the next one works on.
static void gvdbPost8(GVdata* data, const char* text) { gvPostMsg(data, text, kGVmsgLevelConsole); }

// ------------------------------------------------------------------------------------------------
// [SECTION] The menu
// ------------------------------------------------------------------------------------------------

namespace {
// The database menu in the console's menu record; false when there is none.
bool gvdbConsoleMenuBuild(GVconsole* c, GVdata* data) {
  // c->menu is set only after the store was filled, so a failed build leaves the pointer as it
  // was.
  if (!gvdbGetMenu(&c->menuStore, data)) return false;
  c->menu = &c->menuStore;
  return true;
}

void gvdbMenuItemFn(int item, GVdata* data) { gvdbLoadItem(item, data); }
void gvdbMenuCommandFn(GVconsole* c, GVdata* data) { gvdbConsoleCommand(c, data); }

// An active item with an empty name counts as no active database.
bool gvdbHasActive(GVdata* data) {
  GVdbItem* a = data->io.db.active;
  return a && a->name[0];
}

bool gvdbBegins(const char* text, const char* word) { return strncmp(text, word, strlen(word)) == 0; }

// Slot 0 of dbList is not offered: with dbCount 4 the valid numbers are 1 to 3.
int gvdbItemCount(GVdata* data) { return data->io.db.dbCount - 1; }

void gvdbUnknown(GVconsole* c, GVdata* data, bool retry) {
  char text[kGVmsgLengthMax];
  snprintf(text, sizeof text, "unknown command or item # (range 1 to %d)", gvdbItemCount(data));
  gvdbPost8(data, text);
  if (retry) gvConsoleRetry(c, data);
  else gvConsoleNewLine(c, data);
}

// Whether a database holds a recognised node table (USE changes the active database; the one
// before is made active again).
bool gvdbHoldsNodeTable(GVdata* data, GVdbItem* item) {
  // The name is copied, not pointed to, because the USE below may overwrite activeName.
  GVdbs& dbs = data->io.db;
  std::string before = dbs.activeName;
  GVdbItem* beforeItem = dbs.active;
  bool found = false;
  // The steps depend on each other: tables are listed only after USE succeeded and searched only
  // after the listing did. A failure at any step reads as "no node table".
  if (gvdbUse(item, data) == 0 && gvdbGetTbls(item->host, item) == 0) found = gvdbFindNodeTbl(data, item) != nullptr;
  // When the item was already the active database there is nothing to put back.
  if (before != item->name) {
    GVdbItem* prev = before.empty() ? nullptr : gvdbGetByName(before.c_str(), data);
    if (prev) {
      gvdbUse(prev, data);
    } else {
      // No USE is possible here, so only the record is restored. With no name before, the old
      // pointer returns; with a name that is no longer listed, active becomes null and
      // gvdbHasActive then answers false.
      dbs.active = before.empty() ? beforeItem : nullptr;
      snprintf(dbs.activeName, sizeof dbs.activeName, "%s", before.c_str());
    }
  }
  return found;
}
}  // namespace

void gvdbConsoleOpen(GVdata* data) {
  data = gvData(data);
  if (!data) return;
  GVconsole* c = &data->io.console;
  if (!gvdbConsoleMenuBuild(c, data)) {
    gvTermWrite("err 5517 - null console->menu \n");
    return;
  }
  // The callbacks are set before the menu is shown, since gvdbConsoleItem loads a pick through
  // menuItemFn and skips the load when it is null.
  c->menuItemFn = gvdbMenuItemFn;
  c->menuCommandFn = gvdbMenuCommandFn;
  c->page = 0;
  c->mode = kGVconsoleModeMenu;
  c->input[0] = '\0';
  c->cursor = 0;
  gvConsoleMenu(c, data);
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Commands
// ------------------------------------------------------------------------------------------------

void gvdbConsoleCsv(GVconsole* c, GVdata* data, const char* arg) {
  data = gvData(data);
  GVdbs& dbs = data->io.db;
  // A name wins over a number: a database called "3" is taken before item 3 of the list.
  GVdbItem* item = gvdbGetByName(arg, data);
  if (!item) {
    char* end = nullptr;
    long n = strtol(arg, &end, 10);
    if (end != arg && n >= 1 && n <= gvdbItemCount(data) && dbs.dbList[n]) {
      item = dbs.dbList[n];
    } else {
      gvdbUnknown(c, data, false);
      return;
    }
  }
  char text[kGVmsgLengthMax];
  // Checked before USE, so a protected database is refused without any query from here.
  if (gvdbProtectedName(item->name)) {
    gvdbPost8(data, "Command Blocked : Protected DB");
    gvConsoleNewLine(c, data);
    return;
  }
  snprintf(text, sizeof text, "Saving CSV file : %.64s.csv", item->name);
  gvdbPost8(data, text);
  // The prompt moves on before the work starts, so the failure paths below only post their text
  // and return.
  gvConsoleNewLine(c, data);
  if (gvdbUse(item, data) != 0) {
    gvTermWrite("USE query failed\n");
    snprintf(text, sizeof text, "Saving CSV file %.64s.csv failed", item->name);
    gvdbPost8(data, text);
    return;
  }
  if (gvdbGetTbls(item->host, item) != 0) {
    gvTermWrite("gvdbGetTbls failed\n");
    return;
  }
  GVdbTable* table = gvdbFindNodeTbl(data, item);
  if (!table) {
    gvTermWrite("gvdbFindNodeTbl failed\n");
    snprintf(text, sizeof text, "Saving CSV file %.64s.csv failed: no node table", item->name);
    gvdbPost8(data, text);
    return;
  }
  int rc = gvdbSaveCSV(data, table, item->name);
  if (rc != 0) gvTermPrintf("err : %d\n", rc);
}

// Runs SET or SEL on the active database; text is what follows the command word. SEL echoes its
// statement before running it, SET only once the update succeeded. A zero result asks for a scene
// update, and the prompt advances in each case.
static void gvdbConsoleSet(GVconsole* c, GVdata* data, const char* text, bool select) {
  if (!gvdbHasActive(data)) {
    gvdbPost8(data, "No Active DB - LOAD, SAVE or USE to set Active DB");
    gvConsoleNewLine(c, data);
    return;
  }
  char line[kGVmsgLengthMax];
  int rc;
  if (select) {
    gvdbPost8(data, "UPDATE node_tbl");
    gvdbPost8(data, "SET selected=1");
    snprintf(line, sizeof line, "WHERE %.240s", text);
    gvdbPost8(data, line);
    rc = gvdbUpdateSelect(text, data);
  } else {
    rc = gvdbUpdateSet(text, data);
    if (rc == 0) {
      gvdbPost8(data, "UPDATE node_tbl");
      snprintf(line, sizeof line, "SET %.240s", text);
      gvdbPost8(data, line);
    }
  }
  if (rc == 0) gvdbRequestUpdate(data);
  else if (rc != 5640 && rc != 5474) gvPostMsgf(data, kGVmsgLevelConsole, "err 5642 - UPDATE failed code: %d", rc);
  gvConsoleNewLine(c, data);
}

// Without a name, the active database is updated, or a new one saved when none is active. With a
// name, a connected host is needed and the protected check comes first.
static void gvdbConsoleSave(GVconsole* c, GVdata* data, const char* line) {
  GVdbs& dbs = data->io.db;
  if (strcmp(line, "save") == 0 || strcmp(line, "save ") == 0) {
    if (gvdbHasActive(data)) gvdbSaveUpdate(dbs.active, data);
    else gvdbSaveNew(data);
    gvConsoleNewLine(c, data);
    return;
  }
  const char* name = line + 5;
  char text[kGVmsgLengthMax];
  if (gvdbProtectedName(name)) {
    snprintf(text, sizeof text, "SAVE %.64s COMMAND BLOCKED - protected server DB", name);
    gvdbPost8(data, text);
    gvConsoleRetry(c, data);
    return;
  }
  GVdbHost* host = gvdbGetConnectedHost(&dbs);
  if (!host) {
    gvdbPost8(data, "err 5401 - no host connection, cannot save DB");
  } else {
    snprintf(text, sizeof text, "Saving New Database %.64s", name);
    gvdbPost8(data, text);
    // The save goes on in the background; its end posts "Done Saving!" or what failed.
    if (!gvdbSaveAs(data, host, name)) {
      snprintf(text, sizeof text, "err 5402 - failed to Save DB: %.64s", name);
      gvdbPost8(data, text);
    }
  }
  gvConsoleNewLine(c, data);
}

static void gvdbConsoleDrop(GVconsole* c, GVdata* data, const char* arg) {
  const char* resolved = gvConsoleMenuItem(arg, c, data);
  if (!resolved) return;
  // Copied because the name is printed again after the item was dropped and the menu record
  // rebuilt.
  std::string name = resolved;
  char text[kGVmsgLengthMax];
  if (gvdbProtectedName(name.c_str())) {
    snprintf(text, sizeof text, "DROP %.64s COMMAND BLOCKED - protected server DB", name.c_str());
    gvdbPost8(data, text);
    gvConsoleRetry(c, data);
    return;
  }
  GVdbItem* item = gvdbGetByName(name.c_str(), data);
  if (!item || gvdbCheckItem(item) != 0) {
    gvdbPost8(data, "database item name not found");
    gvConsoleRetry(c, data);
    return;
  }
  // Only scene databases: one this program can load, never any other the login sees.
  if (!gvdbHoldsNodeTable(data, item)) {
    snprintf(text, sizeof text, "DROP %.64s COMMAND BLOCKED - not a scene database", name.c_str());
    gvdbPost8(data, text);
    gvConsoleRetry(c, data);
    return;
  }
  // Reached only when the name is not protected, the item was found and checked, and it holds a
  // node table. Keep those tests ahead of this call, as it cannot be undone from here.
  if (!gvdbDropDatabase(data, item)) {
    gvConsoleRetry(c, data);
    return;
  }
  // The list has changed, so the menu is built anew before it is drawn; when that fails the
  // console closes.
  if (!gvdbConsoleMenuBuild(c, data)) {
    gvConsoleExit(c, data);
    return;
  }
  gvConsoleMenu(c, data);
  snprintf(text, sizeof text, "DROP %.64s", name.c_str());
  gvdbPost8(data, text);
  gvdbPost8(data, "Database Destroyed!");
  gvConsoleNewLine(c, data);
}

static void gvdbConsoleItem(GVconsole* c, GVdata* data, const char* line) {
  GVdbs& dbs = data->io.db;
  bool digits = *line != '\0';
  for (const char* p = line; *p; p++)
    if (!isdigit((unsigned char)*p)) digits = false;
  // At most eight digits are parsed, so the value, up to 99999999, fits an int. Longer, empty or
  // non-numeric lines become 0 and fail the range test below.
  int n = digits && strlen(line) < 9 ? gvParseInt(line) : 0;
  int count = c->menu ? c->menu->count : 0;
  // The number must lie within both the menu shown and the database list, which are separate
  // records.
  if (n < 1 || n > count || n >= dbs.dbCount || !dbs.dbList[n]) {
    gvdbUnknown(c, data, true);
    return;
  }
  char text[kGVmsgLengthMax];
  snprintf(text, sizeof text, "item %.240s", c->menu->item[n] ? c->menu->item[n] : "");
  gvdbPost8(data, text);
  // The console closes whether or not USE succeeds; the load runs only after a successful USE.
  c->mode = kGVconsoleModeOff;
  c->inputActive = 0;
  GVdbItem* item = dbs.dbList[n];
  if (gvdbUse(item, data) == 0 && c->menuItemFn) c->menuItemFn(n, data);
  gvConsoleNewLine(c, data);
  // Cleared again so that input ends inactive whatever the calls since the first clearing did.
  c->inputActive = 0;
  gvPostMsg(data, "Exit Console - Keyboard: Game Mode", kGVmsgLevelStatus);
}

void gvdbConsoleCommand(GVconsole* c, GVdata* data) {
  GV_MAIN_THREAD_ONLY("gvdbConsoleCommand");
  data = gvData(data);
  if (!c || !data) return;
  c->input[kGVconsoleInputMax] = '\0';
  char* line = c->input;
  // Only the command word is lowered: "DROP MyDb" becomes "drop MyDb", and the name keeps its
  // case.
  for (char* p = line; *p && *p != ' '; p++) *p = (char)tolower((unsigned char)*p);

  GVdbs& dbs = data->io.db;
  // Without an active database this check is skipped, and "exit" passes even when no host is
  // connected, so the console can still be left.
  if (gvdbHasActive(data) && !gvdbBegins(line, "exit")) {
    GVdbHost* host = gvdbGetConnectedHost(&dbs);
    if (!host || !dbs.active->host || !dbs.active->host->conn) {
      if (host) {
        dbs.active->host = host;  // another connected host serves it
      } else {
        gvTermWrite("Host not connected\n");
        gvdbPost8(data, ">");
        // The typed line is discarded, not run, and an empty prompt is shown.
        c->input[0] = '\0';
        c->cursorCol = 1;
        c->cursor = 0;
        gvConsolePrompt(c, data);
        return;
      }
    }
  }

  if (gvdbBegins(line, "exit")) {
    gvConsoleExit(c, data);
  } else if (gvdbBegins(line, "set ")) {
    gvdbConsoleSet(c, data, line + 4, false);
  } else if (gvdbBegins(line, "sel ") || gvdbBegins(line, "select ")) {
    // The offset skips the word and its blank: 4 characters for "sel ", 7 for "select ".
    gvdbConsoleSet(c, data, line + (gvdbBegins(line, "sel ") ? 4 : 7), true);
  } else if (gvdbBegins(line, "csv ")) {
    gvdbConsoleCsv(c, data, line + 4);
  } else if (gvdbBegins(line, "use ")) {
    GVdbItem* item = gvdbGetByName(line + 4, data);
    if (!item) {
      gvdbPost8(data, "database item name not found");
      gvConsoleRetry(c, data);
    } else {
      gvdbUse(item, data);
    }
  } else if (gvdbBegins(line, "gitviz")) {
    gvCtrlCommand(kGVcmdGitViz, data);
  } else if (gvdbBegins(line, "save")) {
    gvdbConsoleSave(c, data, line);
  } else if (gvdbBegins(line, "drop ")) {
    gvdbConsoleDrop(c, data, line + 5);
  } else {
    gvdbConsoleItem(c, data, line);
  }
}
