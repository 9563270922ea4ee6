// [SECTION] Selecting and hiding by value
// [SECTION] Find
// Console lines that ask the loaded table: "sel where COND", "hide where COND", "show all",
// "find TEXT" and "find". The rows are read again from the table's file (io/tablerows.h) and the
// condition (io/rowfilter.h) is evaluated on worker threads; only the flags of the matching pins
// change, here on the main thread. A fault says what and where, and changes nothing.
#include "console/console_where.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/data.h"
#include "core/msg.h"
#include "ctrl/card.h"
#include "ctrl/commands.h"
#include "io/csvread.h"
#include "io/parallel.h"
#include "io/plaintable.h"
#include "io/rowfilter.h"
#include "io/tablerows.h"
#include "render/card.h"
#include "render/fit.h"
#include "scene/node.h"
#include "scene/tree.h"

// ------------------------------------------------------------------------------------------------
// [SECTION] Selecting and hiding by value
// ------------------------------------------------------------------------------------------------

namespace {
enum : int { kWhereSelect = 0, kWhereHide = 1 };

int gvLastId(GVdata* data) {
  int last = data->map.nodeIdCounter;
  return last >= kGVnodeMax ? kGVnodeMax - 1 : last < 0 ? 0 : last;
}

// Clears the selection of every node but the HUD's, as "sel none" does for the data trees.
void gvSelectNone(GVdata* data) {
  GVmap& m = data->map;
  int last = gvLastId(data);
  for (int id = 1; id <= last && m.nodeById; id++)
    if (GVnode* n = m.nodeById[id]) n->selected = n->type == kGVnodeTypeHud ? n->selected : 0;
}

std::string gvShortText(const char* s) {
  std::string t(s);
  if (t.size() > 80) t = t.substr(0, 77) + "...";
  return t;
}

void gvWhere(GVdata* data, int what, const char* cond, const char* word) {
  std::shared_ptr<const GVtableFile> file;
  const std::vector<int>* ids = nullptr;
  const std::vector<uint64_t>* at = nullptr;
  if (!gvPlainLastTable(data, &file, &ids, &at)) {
    gvPostMsgf(data, kGVmsgLevelError, "err 4952 - %s where needs a loaded table: open a .csv or .tsv first", word);
    return;
  }
  GVfilter f;
  std::string error;
  if (!gvFilterParse(cond, file->columns, &f, &error)) {
    bool column = error.compare(0, 10, "no column ") == 0;
    gvPostMsgf(data, kGVmsgLevelError, "err %d - %s where %.80s: %.300s, nothing changed", column ? 4950 : 4951, word,
               gvShortText(cond).c_str(), error.c_str());
    return;
  }
  GVcsvReader store;
  std::vector<uint64_t> rowsAt;
  std::string why;
  const int jobs = std::max(1, std::min(kGVworkersMax, gvWorkerCount()));
  if (!gvTableReadAll(*file, jobs, &store, &rowsAt, &why)) {
    gvPostMsgf(data, kGVmsgLevelError, "err 4953 - table %.120s %.120s, nothing changed (load it again)",
               file->name.c_str(), why.c_str());
    return;
  }
  std::vector<uint8_t> match;
  long long rows = gvFilterRows(f, store, jobs, &match);
  long long total = store.kept > 0 ? store.kept - 1 : 0;
  // The pins by their rows' places in the file (both lists in file order for an unsorted table too).
  GVmap& m = data->map;
  if (what == kWhereSelect) gvSelectNone(data);
  long long pins = 0;
  GVnode* first = nullptr;
  for (size_t i = 0; i < ids->size(); i++) {
    uint64_t a = (*at)[i];
    if (a == kGVrowNone) continue;
    auto it = std::lower_bound(rowsAt.begin(), rowsAt.end(), a);
    if (it == rowsAt.end() || *it != a || !match[(size_t)(it - rowsAt.begin())]) continue;
    int id = (*ids)[i];
    GVnode* n = id > 0 && id < kGVnodeMax && m.nodeById ? m.nodeById[id] : nullptr;
    if (!n || n->table_id != file->tableId) continue;
    if (what == kWhereSelect) n->selected = 1;
    else n->hide = 1;
    if (!first) first = n;
    pins++;
  }
  if (what == kWhereSelect && first) gvSetActiveNode(first, data);
  gvUpdateTouch(data);
  gvPostMsgf(data, kGVmsgLevelStatus, "%s where %.80s: %lld of %lld rows of %.120s, %lld pins %s", word,
             gvShortText(cond).c_str(), rows, total, file->name.c_str(), pins,
             what == kWhereSelect ? "selected" : "hidden");
}

void gvShowAll(GVdata* data) {
  GVmap& m = data->map;
  long long shown = 0;
  int last = gvLastId(data);
  for (int id = 1; id <= last && m.nodeById; id++) {
    GVnode* n = m.nodeById[id];
    if (!n || n->type == kGVnodeTypeHud || !n->hide) continue;
    n->hide = 0;
    shown++;
  }
  gvUpdateTouch(data);
  gvPostMsgf(data, kGVmsgLevelStatus, "show all: %lld hidden nodes shown", shown);
}
}  // namespace

// ------------------------------------------------------------------------------------------------
// [SECTION] Find
// ------------------------------------------------------------------------------------------------

namespace {
char gvLow(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

bool gvCellHas(const char* cell, const std::string& low);

bool gvTitleHas(GVdata* data, const GVnode* n, const std::string& low) {
  return gvCellHas(gvNodeTitle(data, n).c_str(), low);
}

bool gvCellHas(const char* cell, const std::string& low) {
  size_t n = strlen(cell);
  for (size_t i = 0; i + low.size() <= n; i++) {
    size_t k = 0;
    while (k < low.size() && gvLow(cell[i + k]) == low[k]) k++;
    if (k == low.size()) return true;
  }
  return false;
}

// A table's pin is titled by one column; its other cells name it too (an airport's code is its
// title, its name a cell): the pins whose rows hold the text join the matches.
void gvFindInRows(GVdata* data, const std::string& low, std::vector<int>* found) {
  std::shared_ptr<const GVtableFile> file;
  const std::vector<int>* ids = nullptr;
  const std::vector<uint64_t>* at = nullptr;
  if (!gvPlainLastTable(data, &file, &ids, &at)) return;
  GVcsvReader store;
  std::vector<uint64_t> rowsAt;
  std::string why;
  const int jobs = std::max(1, std::min(kGVworkersMax, gvWorkerCount()));
  if (!gvTableReadAll(*file, jobs, &store, &rowsAt, &why)) {
    gvPostMsgf(data, kGVmsgLevelError, "warn 4954 - find: table %.120s %.120s, only titles searched",
               file->name.c_str(), why.c_str());
    return;
  }
  std::vector<uint8_t> hit(rowsAt.size(), 0);
  for (long long r = 0; r + 1 < store.kept && (size_t)r < hit.size(); r++)
    for (int c = 0; c < store.columns && !hit[(size_t)r]; c++) hit[(size_t)r] = gvCellHas(gvCsvField(&store, r + 1, c), low);
  GVmap& m = data->map;
  size_t titled = found->size();
  for (size_t i = 0; i < ids->size(); i++) {
    uint64_t a = (*at)[i];
    if (a == kGVrowNone) continue;
    auto it = std::lower_bound(rowsAt.begin(), rowsAt.end(), a);
    if (it == rowsAt.end() || *it != a || !hit[(size_t)(it - rowsAt.begin())]) continue;
    int id = (*ids)[i];
    if (id > 0 && id < kGVnodeMax && m.nodeById && m.nodeById[id]) found->push_back(id);
  }
  if (found->size() > titled) {
    std::sort(found->begin(), found->end());
    found->erase(std::unique(found->begin(), found->end()), found->end());
  }
}

// The camera glides to one match, close enough to read it.
void gvFindStep(GVdata* data) {
  GVconsole& c = data->io.console;
  GVmap& m = data->map;
  size_t tries = c.findIds.size();
  while (tries-- > 0) {
    if (c.findNext >= c.findIds.size()) c.findNext = 0;
    int id = c.findIds[c.findNext++];
    GVnode* n = m.nodeById && id > 0 && id < kGVnodeMax ? m.nodeById[id] : nullptr;
    if (!n) continue;
    GVbox box;
    gvTreeBox(data, n, &box);
    gvSetActiveNode(n, data);
    gvCameraFrameBox(data, box);
    gvPostMsgf(data, kGVmsgLevelStatus, "find: %d of %d, %.120s", (int)c.findNext, (int)c.findIds.size(),
               gvNodeTitle(data, n).c_str());
    return;
  }
  gvPostMsg(data, "find: nothing to step to, find TEXT first", kGVmsgLevelStatus);
}

void gvFind(GVdata* data, const char* text) {
  GVconsole& c = data->io.console;
  std::string low;
  for (const char* p = text; *p; p++) low += gvLow(*p);
  while (!low.empty() && (low.back() == ' ' || low.back() == '\t')) low.pop_back();
  if (low.size() >= 2 && low.front() == '"' && low.back() == '"') low = low.substr(1, low.size() - 2);
  if (low.empty()) {
    gvFindStep(data);
    return;
  }
  GVmap& m = data->map;
  std::vector<int> found;
  int last = gvLastId(data);
  for (int id = 1; id <= last && m.nodeById; id++) {
    GVnode* n = m.nodeById[id];
    if (!n || n->type == kGVnodeTypeHud || n->type == kGVnodeTypeCamera || n->type == kGVnodeTypeGrid) continue;
    if (gvTitleHas(data, n, low)) found.push_back(id);
  }
  gvFindInRows(data, low, &found);
  if (found.empty()) {
    gvPostMsgf(data, kGVmsgLevelStatus, "find %.80s: no node's title holds it, the selection is kept", text);
    return;
  }
  gvSelectNone(data);
  for (int id : found) m.nodeById[id]->selected = 1;
  gvSetActiveNode(m.nodeById[found[0]], data);
  c.findIds.swap(found);
  c.findNext = 1;  // the next step goes on from the first
  gvUpdateTouch(data);
  gvPostMsgf(data, kGVmsgLevelStatus, "find %.80s: %d %s", text, (int)c.findIds.size(),
             c.findIds.size() == 1 ? "node" : "nodes");
  gvCtrlCommand(kGVcmdFitSelection, data);
}

// "where" and one blank or more after the command word; the condition's start, null when the
// line is not that (it may be shorter than the word).
const char* gvAfterWhere(const char* line, const char* word) {
  size_t n = strlen(word);
  if (strncmp(line, word, n) != 0) return nullptr;
  const char* p = line + n;
  if (*p != ' ' && *p != '\t') return nullptr;
  while (*p == ' ' || *p == '\t') p++;
  if (strncmp(p, "where", 5) != 0 || (p[5] != ' ' && p[5] != '\t' && p[5] != '\0')) return nullptr;
  p += 5;
  while (*p == ' ' || *p == '\t') p++;
  return p;
}
}  // namespace

bool gvConsoleWhere(GVdata* data, const char* line) {
  data = gvData(data);
  if (!data || !line) return false;
  const char* cond = nullptr;
  if ((cond = gvAfterWhere(line, "sel")) || (cond = gvAfterWhere(line, "select"))) {
    gvWhere(data, kWhereSelect, cond, "sel");
  } else if ((cond = gvAfterWhere(line, "hide"))) {
    gvWhere(data, kWhereHide, cond, "hide");
  } else if (strcmp(line, "show all") == 0) {
    gvShowAll(data);
  } else if (strcmp(line, "card") == 0) {
    // The active node's card, as a pick on it shows (for the keyboard and for scripts).
    GVnode* a = data->map.active;
    if (!a || a == data->map.currentCam || a->type == kGVnodeTypeHud) gvPostMsg(data, "card: pick a node first", kGVmsgLevelStatus);
    else gvCardForNode(data, a);
  } else if (strcmp(line, "card off") == 0) {
    gvCardClose(data);
  } else if (strcmp(line, "find") == 0) {
    gvFindStep(data);
  } else if (strncmp(line, "find ", 5) == 0 || strncmp(line, "find\t", 5) == 0) {
    const char* p = line + 5;
    while (*p == ' ' || *p == '\t') p++;
    gvFind(data, p);
  } else {
    return false;
  }
  return true;
}
