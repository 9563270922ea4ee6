// [SECTION] Tag commit
// [SECTION] Selection
// [SECTION] Creation and deletion
// [SECTION] Help box
// [SECTION] The executor
// [SECTION] Menu item arguments
// The console's command language: one typed line becomes control commands, active-node changes
// and selection flags. Scene changes go through gvCtrlCommand or gvSetActiveNode; the
// executor adds parsing, a few loops over nodes and its messages.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "console/console_where.h"
#include "console/dbconsole.h"
#include "core/data.h"
#include "core/helpers.h"
#include "core/msg.h"
#include "ctrl/commands.h"
#include "ctrl/mouse.h"  // gvCtrlToolText
#include "db/dbscene.h"
#include "render/camera.h"
#include "render/textbox.h"
#include "scene/map.h"
#include "scene/node.h"
#include "scene/tree.h"

static void gvPost8(GVdata* data, const char* text) { gvPostMsg(data, text, kGVmsgLevelConsole); }

// "%0.20s" messages show the first 20 characters of the whole line; "%s" ones the whole line,
// which the terminal gets in full and the queue cut to its 255 characters.
static void gvPostLine(GVdata* data, const char* format, const char* line) {
  char text[kGVconsoleInputMax + 128];
  snprintf(text, sizeof text, format, line);
  gvPost8(data, text);
}

// A prefix test, not a word test: "select" also begins with "sel", and "newest" with "new".
// Callers therefore put a blank into the word, check what follows it, or order their tests so that
// the longer word comes first.
static bool gvBegins(const char* text, const char* word) { return strncmp(text, word, strlen(word)) == 0; }

// A node by a typed id: ids outside the table, or above the last one handed out, have none.
static GVnode* gvNodeByTypedId(GVdata* data, long long id) {
  const GVmap& m = data->map;
  // The id arrives as a 64-bit number, so a huge typed value fails the range test here instead of
  // wrapping into a valid index. The result is also null when the slot itself is empty, so callers
  // must test it.
  if (id < 0 || id >= kGVnodeMax || id > m.nodeIdCounter || !m.nodeById) return nullptr;
  return m.nodeById[id];
}

// The highest id that can hold a node: the scans stop there instead of at the table's end.
static int gvLastIdInUse(GVdata* data) {
  int last = data->map.nodeIdCounter;
  // The result is an inclusive index into nodeById, so loops run with "<=". A counter at or past
  // the table size gives kGVnodeMax - 1, a negative one gives 0.
  return last >= kGVnodeMax ? kGVnodeMax - 1 : last < 0 ? 0 : last;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Tag commit
// ---------------------------------------------------------------------------------------------

void gvConsoleTagCommit(GVconsole* c, GVdata* data) {
  data = gvData(data);
  if (!c || !data) return;
  GVnode* n = data->map.active;
  if (!gvNodeTagOwn(n, data)) {
    gvPostMsg(data, "err 7895 - no tag to take the line", kGVmsgLevelError);
    return;
  }
  c->input[kGVconsoleInputMax] = '\0';
  gvSetTextBox(n->tag, c->input);  // the first 333 characters
  n->tag->titled = 1;
  if (n->record_id == 0) n->record_id = n->id;
  n->tag->record_id = n->record_id;
  n->tag->table_id = n->table_id;
  if (n->tag_mode == 0) {
    n->tag_mode = 1;
    n->tag->size = 1;
    gvMeasureTextBox(n->tag);
  }
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Selection
// ---------------------------------------------------------------------------------------------

static void gvSelectIdRange(GVdata* data, const char* line, const char* p, int length) {
  int first = 0, last = 0;
  // The count picks the case: 0 is unreadable input, 1 a single id, more than 1 a pair such as
  // "42:99". A negative count ends in the last branch, which makes the current camera active.
  int count = gvParseRange(&first, p, &last, length);
  if (count == 0) {
    gvPostLine(data, "Unknown Range: %0.20s", line);
    return;
  }
  GVmap& m = data->map;
  if (count == 1) {
    GVnode* n = gvNodeByTypedId(data, first);
    if (n) n->selected = 1;
    gvSetActiveNode(n, data);  // no node: currentCam
  } else if (count > 1) {
    // The loop bound is cut to the ids in use. With "42:99" and 60 as the highest id handed out,
    // ids 42 to 60 are visited. When first lies above top, nothing is marked.
    int top = last < gvLastIdInUse(data) ? last : gvLastIdInUse(data);
    for (int id = first; id <= top; id++) {
      GVnode* n = m.nodeById[id];
      // Empty slots and HUD nodes inside the range are passed over. Flags set earlier are not
      // cleared here.
      if (n && n->type != kGVnodeTypeHud) n->selected = 1;
    }
    gvSetActiveNode(gvNodeByTypedId(data, last), data);
  } else {
    gvSetActiveNode(m.currentCam, data);
  }
  gvSetCameraTarget(data);
}

static void gvSelectBranch(GVdata* data, const char* line, const char* p, const char* end) {
  const char* q = p + 7;  // after "branch" and one separator, as in "branch=1"
  if (q > end) q = end;
  bool digit = q < end && isdigit((unsigned char)q[0]);
  bool blankDigit = q + 1 < end && q[0] == ' ' && isdigit((unsigned char)q[1]);
  if (!digit && !blankDigit && q < end) q++;
  int length = (int)(end - q);
  int first = 0, last = 0;
  int count = gvParseRange(&first, q, &last, length);
  if (count == 0) {
    gvPostLine(data, "Unknown Range: %0.20s", line);
    return;
  }
  GVmap& m = data->map;
  GVnode* lastMatch = nullptr;
  int top = gvLastIdInUse(data);
  for (int id = 0; id <= top; id++) {
    GVnode* n = m.nodeById[id];
    if (!n || n->type == kGVnodeTypeHud || id == 0) continue;
    if (n->branch_level >= first && n->branch_level <= last) {
      n->selected = 1;
      lastMatch = n;
    }
  }
  if (lastMatch) gvSetActiveNode(lastMatch, data);
  gvSetCameraTarget(data);
}

static void gvSelect(GVdata* data, const char* line, int keyword, int length) {
  // The keyword length includes its blank, 7 for "select " and 4 for "sel ", so p starts at the
  // argument. The tests below are prefix tests, taken in order.
  const char* p = line + keyword;
  const char* end = line + length;
  GVmap& m = data->map;
  if (gvBegins(p, "all") || gvBegins(p, "*")) {
    gvCtrlCommand(kGVcmdSelectAll, data);
  } else if (gvBegins(p, "none")) {
    gvCtrlCommand(kGVcmdClearAll, data);
  } else if (gvBegins(p, "firs")) {
    // The count is compared first because roots[kGVrootFirstData] is a data root only when the
    // list reaches past that index; otherwise null is passed on.
    gvSetActiveNode(m.nodeRootCount > kGVrootFirstData ? m.roots[kGVrootFirstData] : nullptr, data);
  } else if (gvBegins(p, "last")) {
    // This takes the end of the whole root list. With no pin tree present, that is one of the
    // roots below kGVrootFirstData.
    gvSetActiveNode(m.nodeRootCount > 0 ? m.roots[m.nodeRootCount - 1] : nullptr, data);
  } else if (gvBegins(p, "parent")) {
    gvCtrlCommand(kGVcmdParent, data);
  } else if (gvBegins(p, "child")) {
    gvCtrlCommand(kGVcmdChild, data);
  } else if (gvBegins(p, "not") || gvBegins(p, "!")) {
    gvPost8(data, "parsing under construction: err 'not'");
  } else if (gvBegins(p, "or") || gvBegins(p, "||")) {
    gvPost8(data, "parsing under construction: 'or'");
  } else if (gvBegins(p, "and") || gvBegins(p, "&")) {
    gvPost8(data, "parsing under construction: 'and'");
  } else if (gvStartsWithDigit(p, (int)(end - p) < 4 ? (int)(end - p) : 4)) {
    gvSelectIdRange(data, line, p, (int)(end - p));
  } else if (gvBegins(p, "branch")) {
    gvSelectBranch(data, line, p, end);
  } else {
    gvPostLine(data, "Unknown: %0.20s", line);
  }
  // Reached after each of the branches above, unknown words included, so whichever node is active
  // by now ends up flagged as selected.
  if (m.active) m.active->selected = 1;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Creation and deletion
// ---------------------------------------------------------------------------------------------

static void gvNew(GVdata* data, const char* line, int length) {
  int rootIndex = data->map.activeRootIndex;
  // The caller has already matched "new", so a length of 3 means the bare word. The comparison
  // with "new pin" is exact, while the grid and camera forms accept any ending.
  if (length == 3 || strcmp(line, "new pin") == 0) {
    // kGVcmdNew is sent without saying what to create, so the matching kind is switched to first.
    // The switch is skipped when the active root already fits; for pins that is any index from
    // kGVrootFirstData up.
    if (rootIndex < kGVrootFirstData) gvCtrlCommand(kGVcmdGlyph, data);
  } else if (gvBegins(line, "new grid")) {
    if (rootIndex != kGVrootGrid) gvCtrlCommand(kGVcmdGrid, data);
  } else if (gvBegins(line, "new came")) {
    if (rootIndex != kGVrootCamera) gvCtrlCommand(kGVcmdCamera, data);
  } else {
    gvPostLine(data, "Unknown Parameter: %0.20s", line);
    // Returns before kGVcmdNew, so a mistyped line such as "new gird" or "newest" creates nothing.
    return;
  }
  gvCtrlCommand(kGVcmdNew, data);
}

// Every pin tree, one root at a time from the end of the root list and reported as the delete
// command reports it; then the scene reset, as on every path that empties the scene: the scene
// fields (selection, find, record card, table key, hide level ...) return to their start values,
// and the trees of the start-up roots stay whole (cameras and grids the user hung there). Refused while a file loads, before anything goes: its rows
// would land in the scene being emptied. A delete that removes nothing (a locked tree) ends the
// loop instead of repeating for ever, and the scene stays as the deletes left it.
static void gvDeleteAll(GVdata* data) {
  if (gvSceneBusy(data)) return;
  GVmap& m = data->map;
  while (m.nodeRootCount > kGVrootFirstData) {
    int before = m.nodeRootCount;
    gvSetActiveNode(m.roots[before - 1], data);
    gvCtrlCommand(kGVcmdDelete, data);
    if (m.nodeRootCount >= before) {
      gvPostMsgf(data, kGVmsgLevelError, "err 7441 - del all stopped: a tree was not deleted, %d roots left",
                 m.nodeRootCount);
      return;
    }
  }
  if (!gvSceneReset(data, kGVsceneKeepStartTrees)) return;
  gvCtrlToolText(data);  // the active node is the root camera again
  gvSetCameraTarget(data);
}

// Only the words delete: "del", "delete", each alone or with "all" or "*". Trailing blanks are
// allowed; anything else after the word is an unknown parameter, and a longer word ("delta")
// is no deletion at all. Returns false when the line is not a deletion.
static bool gvDelete(GVdata* data, const char* line, int length) {
  // "delete" must be tested before "del", its own prefix. The other way round, "delete" would give
  // a word length of 3, the next character would be "e", and the line would be refused as a
  // deletion.
  int word = gvBegins(line, "delete") ? 6 : gvBegins(line, "del") ? 3 : 0;
  if (!word || (line[word] && line[word] != ' ' && line[word] != '\t')) return false;
  const char* p = line + word;
  while (*p == ' ' || *p == '\t') p++;
  const char* e = line + length;
  while (e > p && (e[-1] == ' ' || e[-1] == '\t')) e--;
  // Both ends are trimmed by now: "del  all " leaves n = 3 on "all". Checking the length along
  // with the text keeps "allx" from passing as "all".
  size_t n = (size_t)(e - p);
  if (n == 0) {
    gvCtrlCommand(kGVcmdDelete, data);
  } else if ((n == 3 && strncmp(p, "all", 3) == 0) || (n == 1 && *p == '*')) {
    gvDeleteAll(data);
  } else {
    gvPostLine(data, "Unknown Parameter: %0.20s", line);
  }
  // True also after an unknown parameter, since the line has been answered. The executor uses this
  // call as a condition in its chain, and false there would add an "Unknown Command" message.
  return true;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Help box
// ---------------------------------------------------------------------------------------------

static const char* const kGVhelpRule = "+-------------------------------------------------------------------+";
static const char* const kGVhelpBlank = "|                                                                   |";

static const char* const kGVhelpBox[] = {
    "+---------------------- Command Console Help -----------------------+",
    "| Console commands can be used to create, select and modify, etc... |",
    "| Some commands have shortcuts and accept multiple parameters.      |",
    kGVhelpRule,
    kGVhelpBlank,
    "| new           - create default pin node                           |",
    "| new grid      - create grid or can specify 'camera'               |",
    "| delete        - delete current item                               |",
    "| del all       - delete all (pin) nodes using shortcut 'del'       |",
    kGVhelpBlank,
    "| pick 22       - pick a specific node without selecting it         |",
    kGVhelpBlank,
    "| select all    - select all (pin) nodes                            |",
    "| sel all       - select all (pin) nodes using shortcut 'sel'       |",
    "| sel none      - clear selection                                   |",
    "| sel first     - first, last, parent, or child                     |",
    "| sel 42        - specify a node by record_id                       |",
    "| sel 42:99     - select a range of nodes by record_id              |",
    kGVhelpBlank,
    "| sel branch=1   - all nodes with branch_level = 1                  |",
    "| sel branch=1:3 - all nodes with branch_level = 1 to 3             |",
    kGVhelpBlank,
    "| sel where state=AK      - a table's rows by value: = != < <= > >= |",
    "| sel where a>1 and b~\"x\" - ~ contains; and, or, ( ); any case      |",
    "| hide where COND, show all - hide the matching pins, show them all |",
    "| find TEXT     - select and frame the nodes whose title holds TEXT |",
    "| find          - the camera on to the following match              |",
    "| card, card off - the active node's whole record beside it, or not |",
    kGVhelpBlank,
    "| lod on, lod off - small far glyphs drawn cheap, or all in full    |",
    "| fit, fit sel  - frame the whole scene, or the selection (Home)    |",
    "| axes on, off  - the table's axes and colour key (the ' key)       |",
    kGVhelpBlank,
    "| open PATH     - open a file as L does (CSV folder or a full path) |",
    kGVhelpBlank,
    "| gitviz        - visualize issues from github                      |",
    kGVhelpBlank,
    kGVhelpRule,
};

static void gvHelp(GVdata* data) {
  data->io.console.level = 3;  // the panel shows 40 lines
  for (const char* line : kGVhelpBox) gvPost8(data, line);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] The executor
// ---------------------------------------------------------------------------------------------

void gvConsoleExecute(GVconsole* c, GVdata* data) {
  data = gvData(data);
  if (!c || !data) return;
  gvUpdateTouch(data);
  c->input[kGVconsoleInputMax] = '\0';
  const char* line = c->input;
  // The typed text ends at its terminator wherever the cursor was left.
  int length = (int)strlen(line);

  if (data->io.mouse.tool == kGVtoolTextTag) {
    gvConsoleTagCommit(c, data);
  } else if (gvBegins(line, "csv ")) {
    gvTermWrite("\n-----CSV-----\n");
    gvdbConsoleCsv(c, data, line + 4);  // a database's node table to a CSV file
  } else if (strcmp(line, "lod on") == 0 || strcmp(line, "lod off") == 0) {
    data->io.window.lod = line[5] == 'n' ? 1 : 0;  // the same switch as VESK_LOD
    gvPost8(data, data->io.window.lod ? "level of detail on" : "level of detail off");
  } else if (gvBegins(line, "lod")) {
    gvPostLine(data, "warn 7432 - lod takes on or off: %s", line);
  } else if (strcmp(line, "fit") == 0 || strcmp(line, "fit sel") == 0) {
    gvCtrlCommand(line[3] ? kGVcmdFitSelection : kGVcmdFit, data);
  } else if (gvBegins(line, "fit")) {
    gvPostLine(data, "warn 7433 - fit takes nothing or sel: %s", line);
  } else if (strcmp(line, "axes on") == 0 || strcmp(line, "axes off") == 0) {
    if ((line[6] == 'n') != (data->io.window.dataAxes != 0)) gvCtrlCommand(kGVcmdDataAxes, data);
    else gvPost8(data, data->io.window.dataAxes ? "axes and key: on" : "axes and key: off");
  } else if (gvBegins(line, "axes")) {
    gvPostLine(data, "warn 7434 - axes takes on or off: %s", line);
  } else if (gvBegins(line, "gitviz")) {
    gvCtrlCommand(kGVcmdGitViz, data);
  } else if (strcmp(line, "open") == 0 || gvBegins(line, "open ") || gvBegins(line, "open\t")) {
    gvFileOpenTyped(data, line + 4);  // what L opens, through the same path
  } else if (gvBegins(line, "pick ")) {
    const char* p = line + 5;
    if (isdigit((unsigned char)*p)) {
      long long id = gvParseInt64(p);
      GVnode* n = gvNodeByTypedId(data, id);
      if (!n) gvPostLine(data, "warn 7430 - no node with that id: %s", line);
      gvSetActiveNode(n, data);  // no node: currentCam
      gvSetCameraTarget(data);
    } else {
      gvPostLine(data, "Unknown: %0.20s", line);
    }
  } else if (gvConsoleWhere(data, line)) {
    // sel where, hide where, show all, find
  } else if (gvBegins(line, "select ")) {
    gvSelect(data, line, 7, length);
  } else if (gvBegins(line, "sel ")) {
    gvSelect(data, line, 4, length);
  } else if (gvBegins(line, "new")) {
    gvNew(data, line, length);
  } else if (gvDelete(data, line, length)) {
    // done
  } else if (gvBegins(line, "help") || gvBegins(line, "?")) {
    gvHelp(data);
  } else {
    gvPostLine(data, "Unknown Command: %0.20s", line);
  }
  gvConsolePrompt(c, data);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Menu item arguments
// ---------------------------------------------------------------------------------------------

void gvMenuItemName(const char* itemText, char* out, int outSize) {
  if (!out || outSize <= 0) return;
  // Set before the checks that follow, so a null item or one with fewer than two bars yields an
  // empty name rather than old contents.
  out[0] = '\0';
  if (!itemText) return;
  // "|  12 | name   | info..." : the name is the second column, blanks trimmed.
  const char* p = strchr(itemText, '|');
  p = p ? strchr(p + 1, '|') : nullptr;
  if (!p) return;
  p++;
  while (*p == ' ') p++;
  const char* e = strchr(p, '|');
  // Without a third bar the name runs to the end of the text.
  if (!e) e = p + strlen(p);
  while (e > p && e[-1] == ' ') e--;
  // A name too long for the buffer is cut to outSize - 1 characters, leaving room for the
  // terminator.
  int n = (int)(e - p) < outSize - 1 ? (int)(e - p) : outSize - 1;
  memcpy(out, p, (size_t)n);
  out[n] = '\0';
}

const char* gvConsoleMenuItem(const char* arg, GVconsole* c, GVdata* data) {
  data = gvData(data);
  if (!c || !c->menu || !arg) return nullptr;
  static char name[kGVmsgLengthMax];  // main thread only; valid until the next call
  GVmenu& m = *c->menu;
  // Keeps the count inside the item array: slot 0 is unused and the highest index is
  // kGVmenuItemMax - 1.
  int count = m.count < 0 ? 0 : m.count >= kGVmenuItemMax ? kGVmenuItemMax - 1 : m.count;
  if (isdigit((unsigned char)arg[0])) {
    for (const char* p = arg; *p; p++) {
      // A leading digit commits the argument to being a number, so a name such as "2nd_world" is
      // refused here and can be chosen only by its item number.
      if (!isdigit((unsigned char)*p)) {
        gvPost8(data, "unknown menu item # or database name");
        gvConsoleRetry(c, data);
        return nullptr;
      }
    }
    long long n = gvParseInt64(arg);
    if (n < 1 || n > count) {
      char text[kGVmsgLengthMax];
      snprintf(text, sizeof text, "item# %lld not in range: 1 - %d", n, count);
      gvPost8(data, text);
      // The retry echoes the typed line and marks it selected; in menu mode the text stays in the
      // input, ready to be replaced or edited.
      gvConsoleRetry(c, data);
      return nullptr;
    }
    gvMenuItemName(m.item[n], name, sizeof name);
    return name;
  }
  const char* found = nullptr;
  for (int i = 1; i <= count; i++) {
    gvMenuItemName(m.item[i], name, sizeof name);
    // The loop does not stop at a match, so among items with equal names the last one wins. The
    // comparison is case-sensitive.
    if (strcmp(name, arg) == 0) found = m.item[i];
  }
  if (found) {
    // The name buffer served as scratch space for the whole scan and now holds the last item's
    // name, so the match is extracted again.
    gvMenuItemName(found, name, sizeof name);
    return name;
  }
  char text[kGVmsgLengthMax];
  snprintf(text, sizeof text, "%s Not Found: %s", m.nameTitle ? m.nameTitle : "", arg);
  gvPost8(data, text);
  gvConsoleRetry(c, data);
  return nullptr;
}
