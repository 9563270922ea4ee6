// [SECTION] Starting and ending a dialog
// [SECTION] The answer
// [SECTION] The in-window chooser
// Open and save dialogs that never stop the window: the desktop's chooser runs as a child
// process whose answer a worker thread reads and hands to the main thread through the main
// queue; where none can run, a chooser on the console's paged menu lists the CSV folder (and
// the image folders for textures) and takes an item number, a marked item or a typed path.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "core/data.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "core/os.h"
#include "ctrl/commands.h"
#include "io/io.h"


// Follows symbolic links, so a link to a regular file counts. A null or empty path, a folder, a
// device and a path that stat cannot reach all give false.
static bool gvIsFile(const char* path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

static bool gvIsDir(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The result has no trailing slash except for the root: "/x/y/a.csv" gives "/x/y", "/a.csv" gives
// "/", and a bare "a.csv" gives ".". Callers that need a prefix add the slash themselves.
static std::string gvDirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The kill comes first because the reader sits in gvosChildWait until the child ends. The join is
// needed too: destroying a std::thread that is still joinable terminates the process.
GVfileDialog::~GVfileDialog() {
  gvosChildKill(&child);
  if (reader.joinable()) reader.join();
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Starting and ending a dialog
// ---------------------------------------------------------------------------------------------

static bool gvChooserInWindow(GVdata* data);

// Returns the record to idle, where kind 0 means no dialog. The token, lastDir and the reader are
// left alone, and a caller that still needs the kind must copy it first.
static void gvDialogEnd(GVdata* data) {
  GVfileDialog& d = data->io.console.dialog;
  if (d.inWindow) {  // the menu held pointers into the lists below
    data->io.console.menuStore = GVmenu();
    data->io.console.menuCommandFn = nullptr;
  }
  d.kind = 0;
  d.inWindow = false;
  d.names.clear();
  d.lines.clear();
  // Set only when gvDialogBegin left full screen, so a run that was windowed before the dialog
  // stays windowed.
  if (d.restoreFullscreen) {
    d.restoreFullscreen = false;
    gvCtrlCommand(kGVcmdFullscreen, data);
  }
}

// Must run before dialogOpened is set for the current request, or the first dialog would not be
// seen as the first. A typed open fills lastDir but leaves that flag alone.
static std::string gvStartDir(GVdata* data) {
  GVfilePaths& f = data->io.files;
  GVfileDialog& d = data->io.console.dialog;
  // The first dialog of the run starts in the CSV folder; later ones where the last file was.
  if (!f.dialogOpened || d.lastDir.empty()) return f.csvPath;
  return d.lastDir;
}

// Claims the single dialog record for one request. After true, every path has to reach
// gvDialogEnd, since a kind left set refuses all later dialogs.
static bool gvDialogBegin(GVdata* data, int kind) {
  GVfileDialog& d = data->io.console.dialog;
  if (d.kind) {
    gvPostMsg(data, "warn 7450 - a file dialog is already open", kGVmsgLevelStatus);
    return false;
  }
  // gvFileDialogStart assigns a new thread to this member, and assigning over a joinable
  // std::thread terminates the process.
  if (d.reader.joinable()) d.reader.join();  // the last chooser's reader has posted its answer
  d.kind = kind;
  // A fresh number for each dialog lets gvFileDialogDone tell this dialog's answer from a late one
  // still waiting in the queue.
  d.token++;
  d.busyPosted = false;
  if (data->io.window.fullscreen) {  // the chooser needs the desktop
    gvCtrlCommand(kGVcmdFullscreen, data);
    d.restoreFullscreen = true;
  }
  if (gvDialogSaves(kind)) gvTermWrite("\nSave File Dialog Function Called\n");
  return true;
}

// Returns as soon as a chooser is up; the choice arrives later through gvFileDialogDone. False
// means an unknown kind, a dialog already open, or an in-window chooser that could not take the
// console.
bool gvFileDialogStart(GVdata* data, int kind) {
  data = gvData(data);
  if (!data || (!gvDialogOpens(kind) && !gvDialogSaves(kind))) return false;
  if (!gvDialogBegin(data, kind)) return false;
  GVfileDialog& d = data->io.console.dialog;
  std::string dir = gvStartDir(data);
  data->io.files.dialogOpened = 1;
  std::string why;
  // When the child cannot start, no reader thread is made, and the request goes on in the window
  // under the same kind and token.
  if (!gvosChooserStart(&d.child, kind, dir.c_str(), &why)) {
    gvPostMsgf(data, kGVmsgLevelStatus, "warn 7451 - no desktop file chooser (%s): choose in the console", why.c_str());
    return gvChooserInWindow(data);
  }
  // Copied on the main thread so that the worker never reads d.token, which belongs to the main
  // thread.
  int token = d.token;
  GVosChild* child = &d.child;
  // The worker only waits on the child and posts the event; dialog state, messages and loading
  // stay with the main thread. Its captured pointers stay valid because the data record never
  // moves and the reader is joined before the dialog record goes.
  d.reader = std::thread([data, child, token] {
    GVdialogEvent ev;
    ev.token = token;
    ev.status = gvosChildWait(child, &ev.path);
    gvPostDialog(data, std::move(ev));
  });
  return true;
}

// Goes straight to the in-window chooser, with no child process and no reader thread. The answer
// still ends in gvFileDialogDone, called from gvChooserLine.
bool gvFileChooserOpen(GVdata* data, int kind) {
  data = gvData(data);
  if (!data || (!gvDialogOpens(kind) && !gvDialogSaves(kind))) return false;
  if (!gvDialogBegin(data, kind)) return false;
  data->io.files.dialogOpened = 1;
  return gvChooserInWindow(data);
}

// True only while the desktop chooser is up. The in-window chooser needs the keys itself, so it
// does not count as busy. The notice is posted once per dialog, however often this is asked.
bool gvFileDialogBusy(GVdata* data) {
  data = gvData(data);
  if (!data) return false;
  GVfileDialog& d = data->io.console.dialog;
  if (!d.kind || d.inWindow) return false;
  if (!d.busyPosted) gvPostMsg(data, "File Dialog Open - keys wait until it closes", kGVmsgLevelStatus);
  d.busyPosted = true;
  return true;
}

// Ending the child releases the reader, which still posts its event before it finishes, so the
// main queue must exist until this returns.
void gvConsoleShutdown(GVdata* data) {
  data = gvData(data);
  if (!data) return;
  GVfileDialog& d = data->io.console.dialog;
  gvosChildKill(&d.child);
  if (d.reader.joinable()) d.reader.join();
}

// ---------------------------------------------------------------------------------------------
// [SECTION] The answer
// ---------------------------------------------------------------------------------------------

// A save answer names a scene set: the file name without ".csv" and without the map-type
// name a set's files end in, so that choosing vesk0001node.csv saves the set vesk0001.
static std::string gvSetNameOf(const std::string& path) {
  std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  // The size test keeps a file named just ".csv" from becoming an empty name.
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".csv") == 0) name.resize(name.size() - 4);
  static const char* const kSuffix[] = {"globals", "node", "tag", "textures", "models"};
  // At most one suffix goes, and never the whole name: "mynodetag" becomes "mynode", while "node"
  // stays "node".
  for (const char* s : kSuffix) {
    size_t n = strlen(s);
    if (name.size() > n && name.compare(name.size() - n, n, s) == 0) {
      name.resize(name.size() - n);
      break;
    }
  }
  return name;
}

// Only the set name taken from the path reaches gvSaveSceneSet. A folder in the path does not
// redirect the save; if it differs from the CSV folder the user is warned.
static void gvDialogSave(GVdata* data, const std::string& path) {
  std::string name = gvSetNameOf(path);
  // An empty name comes from a path that ends in a slash.
  if (name.empty() || name.size() > 200 || name.find_first_of("\"\\") != std::string::npos) {
    gvPostMsgf(data, kGVmsgLevelError, "err 7457 - not a scene set name: %.80s", path.c_str());
    gvTermWrite("\nSave Returned False\n");
    return;
  }
  std::string csv = data->io.files.csvPath;
  // The slash is added back because csvPath ends in one. The comparison is by text, so another
  // spelling of the same folder also brings the warning.
  std::string dir = gvDirOf(path) + "/";
  if (path.find('/') != std::string::npos && dir != csv)
    gvPostMsgf(data, kGVmsgLevelStatus, "warn 7458 - scene sets are saved in the CSV folder: %.120s", csv.c_str());
  gvPostMsgf(data, kGVmsgLevelStatus, "Save: %s", name.c_str());
  gvSaveSceneSet(data, name.c_str());
}

// A file chosen to open: said, and loaded by its kind (tables, images, models) when asked.
static bool gvOpenChosen(GVdata* data, const std::string& chosen, bool load) {
  // Tested here as well because a listed or chosen file can vanish before the answer is handled.
  if (!gvIsFile(chosen.c_str())) {
    gvPostMsgf(data, kGVmsgLevelError, "err 7453 - not a file: %.200s", chosen.c_str());
    return false;
  }
  gvPostMsgf(data, kGVmsgLevelStatus, "Open: %s", chosen.c_str());
  // With load false, naming the file is the whole job and counts as success; otherwise a 0 from
  // gvFileOpen means it loaded.
  return !load || gvFileOpen(data, chosen.c_str()) == 0;
}

void gvFileDialogAnswer(GVdata* data, GVdialogEvent& ev) { gvFileDialogDone(data, ev.token, ev.status, ev.path.c_str()); }

// The common end of both choosers, on the main thread. Status 0 carries a path, 1 is a cancel, and
// any other value means that the desktop chooser failed.
void gvFileDialogDone(GVdata* data, int token, int status, const char* path) {
  data = gvData(data);
  if (!data) return;
  GVfileDialog& d = data->io.console.dialog;
  if (!d.kind || token != d.token) return;  // an answer to a dialog that has ended
  if (d.reader.joinable()) d.reader.join();
  // Kind and path are copied before gvDialogEnd, which zeroes the kind and clears the lists.
  int kind = d.kind;
  std::string chosen = path ? path : "";
  // The inWindow test keeps a failure from reopening the chooser that reported it. The dialog is
  // not ended here: kind, token and the full-screen mark carry over, so the in-window answer still
  // matches.
  if (status != 0 && status != 1 && !d.inWindow) {
    // The chooser could not show itself (no display for it, a broken install): same request,
    // in the window.
    gvPostMsgf(data, kGVmsgLevelStatus, "warn 7452 - the desktop file chooser failed (status %d): choose in the console", status);
    gvChooserInWindow(data);
    return;
  }
  gvDialogEnd(data);
  // A chooser that reports success without a path is treated as a cancel.
  if (status != 0 || chosen.empty()) {
    if (gvDialogSaves(kind)) gvTermWrite("\nSave Returned False\n");
    gvPostMsg(data, "File Dialog Cancelled", kGVmsgLevelStatus);
    return;
  }
  // The limit leaves one byte for a terminator. A refused path does not change lastDir.
  if (chosen.size() >= (size_t)kGVdialogPathMax) {
    gvPostMsgf(data, kGVmsgLevelError, "err 7459 - path longer than %d characters: %.60s...", kGVdialogPathMax - 1,
               chosen.c_str());
    return;
  }
  d.lastDir = gvDirOf(chosen);
  if (gvDialogSaves(kind)) {
    if (!gvIsDir(d.lastDir)) {
      gvPostMsgf(data, kGVmsgLevelError, "err 7460 - no such folder: %.200s", d.lastDir.c_str());
      gvTermWrite("\nSave Returned False\n");
      return;
    }
    gvDialogSave(data, chosen);
    return;
  }
  // Other open kinds only report the chosen path; nothing is loaded for them.
  gvOpenChosen(data, chosen, kind == kGVdialogOpenLoad);
}

bool gvFileOpenTyped(GVdata* data, const char* typed) {
  data = gvData(data);
  if (!data) return false;
  std::string path = typed ? typed : "";
  size_t b = path.find_first_not_of(" \t"), e = path.find_last_not_of(" \t");
  path = b == std::string::npos ? std::string() : path.substr(b, e - b + 1);
  // At least two characters are required, so a lone quote is not taken as both ends of a pair.
  // Blanks inside the quotes survive, as the trimming came before.
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
  if (path.empty()) {
    gvPostMsg(data, "warn 7457 - open takes a file: a name in the CSV folder or a path", kGVmsgLevelConsole);
    return false;
  }
  // As the in-window chooser takes a typed name: a path from here or the root, else a name in
  // the CSV folder.
  if (path[0] != '/' && !gvIsFile(path.c_str())) {
    // Reached only when the name is no file relative to the working directory, so a file there
    // wins over one of the same name in the CSV folder.
    std::string inCsv = std::string(data->io.files.csvPath) + path;
    if (gvIsFile(inCsv.c_str())) path = inCsv;
  }
  if (!gvIsFile(path.c_str())) {
    gvPostMsgf(data, kGVmsgLevelError, "err 7456 - no such file: %.200s", path.c_str());
    return false;
  }
  if (path.size() >= (size_t)kGVdialogPathMax) {
    gvPostMsgf(data, kGVmsgLevelError, "err 7459 - path longer than %d characters: %.60s...", kGVdialogPathMax - 1,
               path.c_str());
    return false;
  }
  data->io.console.dialog.lastDir = gvDirOf(path);
  return gvOpenChosen(data, path, true);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] The in-window chooser
// ---------------------------------------------------------------------------------------------

static const char* const kGVchooserHelp[] = {
    "| Up/down arrows mark a file, Enter on an empty line takes the marked file    |",
    "| or type an item #, a file name or a full path and press Enter; Esc cancels  |",
};
static const char* const kGVchooserSaveHelp[] = {
    "| Type a set name (vesk0004), a file name or a full path and press Enter      |",
    "| or an item # to save over that set; 'Esc' cancels                           |",
};

// Appends to the list, sorted within this folder only, so folders keep the order they were asked
// in. The folder must end in a slash, since names are joined to it directly. Subfolders and names
// starting with a dot are left out.
static void gvListFolder(GVdata* data, const std::string& dir, std::vector<std::string>* out) {
  GVosFind* find = gvosNewFind(data);
  if (!find) return;
  std::vector<std::string> names;
  if (gvosFindFirstFile(find, dir.c_str(), nullptr) == 1) {
    do {
      if (find->name && !find->isDirectory && find->name[0] != '.') names.push_back(find->name);
    } while (gvosFindNextFile(find));
  }
  gvosFreeFind(find);
  std::sort(names.begin(), names.end());
  for (auto& n : names) out->push_back(dir + n);
}

// For display only: with an application path of "/opt/vesk/", "/opt/vesk/csv/" shows as "csv/".
// Paths outside it are returned whole.
static std::string gvAppRelative(GVdata* data, const std::string& path) {
  std::string app = data->io.files.appPath;
  if (!app.empty() && path.compare(0, app.size(), app) == 0) return path.substr(app.size());
  return path;
}

static void gvChooserLine(GVconsole* c, GVdata* data);

static bool gvChooserInWindow(GVdata* data) {
  GVconsole& c = data->io.console;
  GVfileDialog& d = c.dialog;
  // Another menu owns the console's menu fields, and taking them over would break it. The request
  // is dropped through gvDialogEnd so that later dialogs are not refused.
  if (c.mode == kGVconsoleModeMenu && !d.inWindow) {
    gvPostMsg(data, "warn 7454 - leave the console menu before choosing a file", kGVmsgLevelConsole);
    gvDialogEnd(data);
    return false;
  }
  const GVfilePaths& f = data->io.files;
  std::vector<std::string> dirs = {f.csvPath};
  if (gvDialogOpens(d.kind)) {
    dirs.push_back(f.imagePath);
    dirs.push_back(std::string(f.appPath) + "usr/global/images/");
  }
  d.names.clear();
  for (auto& dir : dirs)
    if (!dir.empty()) gvListFolder(data, dir, &d.names);
  // Item 0 is unused, which leaves kGVmenuItemMax - 1 places. The CSV folder is listed first, so
  // the image folders lose entries first.
  if ((int)d.names.size() > kGVmenuItemMax - 1) d.names.resize(kGVmenuItemMax - 1);
  d.lines.clear();
  for (size_t i = 0; i < d.names.size(); i++) {
    const std::string& p = d.names[i];
    std::string name = p.substr(p.rfind('/') + 1);
    std::string folder = gvAppRelative(data, gvDirOf(p) + "/");
    struct stat st;
    // A file that cannot be examined is still listed, with size 0.
    long long size = stat(p.c_str(), &st) == 0 ? (long long)st.st_size : 0;
    char info[64];
    // Units change at ten of the next one and round down: 10000 stays in bytes, while 20000 shows
    // as 19 KB.
    if (size >= 10 * 1024 * 1024) snprintf(info, sizeof info, "%-20.20s %9lld MB", folder.c_str(), size >> 20);
    else if (size >= 10 * 1024) snprintf(info, sizeof info, "%-20.20s %9lld KB", folder.c_str(), size >> 10);
    else snprintf(info, sizeof info, "%-20.20s %9lld B ", folder.c_str(), size);
    char line[kGVmsgLengthMax];
    // With a number of up to three digits the row is 79 characters, within the console's 80.
    // Longer names are cut only here; d.names keeps the full path.
    snprintf(line, sizeof line, "| %3d | %-33.33s| %-35.35s|", (int)i + 1, name.c_str(), info);
    d.lines.push_back(line);
  }
  d.status = "folder: " + gvAppRelative(data, f.csvPath);
  bool save = gvDialogSaves(d.kind);

  GVmenu& m = c.menuStore;
  m = GVmenu();
  // Pointers are taken only after d.lines is complete, because growing the vector can move its
  // strings. From here on the lists must not change while the menu shows them.
  for (size_t i = 0; i < d.lines.size(); i++) m.item[i + 1] = d.lines[i].c_str();
  m.count = (int)d.lines.size();
  m.nameTitle = "File";
  m.infoTitle = "Folder                  Size";
  m.title = save ? "|                                  Save File                                  |"
                 : "|                                  Open File                                  |";
  const char* const* help = save ? kGVchooserSaveHelp : kGVchooserHelp;
  m.helpCount = 2;
  for (int i = 0; i < 2; i++) m.help[i] = help[i];
  m.status = d.status.c_str();
  m.hint = save ? "...Type a name or item # - 'down-arrow' for next page - 'Esc' cancels"
                : "...Arrows mark a file - Enter takes it - or type # or path - 'Esc' cancels";
  // A save starts with no marked item, so Enter on an empty line cannot pick an existing set to
  // overwrite.
  m.marker = !save && m.count > 0 ? 1 : 0;
  c.menu = &c.menuStore;
  c.menuCommandFn = gvChooserLine;
  c.menuItemFn = nullptr;
  c.page = 0;
  c.selectAll = 0;
  c.mode = kGVconsoleModeMenu;
  d.inWindow = true;
  gvConsoleMenu(&c, data);
  return true;
}

// The line typed at the chooser's prompt: nothing (the marked file), "exit", an item number,
// or a file name or path.
static void gvChooserLine(GVconsole* c, GVdata* data) {
  GVfileDialog& d = c->dialog;
  std::string line = c->input;
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  size_t lead = line.find_first_not_of(" \t");
  line = lead == std::string::npos ? std::string() : line.substr(lead);
  const GVmenu& m = *c->menu;
  bool save = gvDialogSaves(d.kind);
  std::string path;
  if (line.empty()) {
    // A marker of 0 means a save or an empty list, so the prompt stays open instead of answering.
    if (m.marker < 1 || m.marker > (int)d.names.size()) {
      gvPostMsg(data, save ? "type a set name or an item #" : "no file to open here: type a path", kGVmsgLevelConsole);
      gvConsoleNewLine(c, data);
      return;
    }
    path = d.names[(size_t)m.marker - 1];
  } else if (line == "exit") {
    // The console leaves the menu before gvFileDialogDone, which resets the menu record that
    // c->menu points to. The current token makes the cancel count.
    gvConsoleExit(c, data);
    gvFileDialogDone(data, d.token, 1, "");
    return;
  } else if (line.find_first_not_of("0123456789") == std::string::npos) {
    // More than six digits become 0, which the range test refuses, so atoll cannot overflow. A
    // file whose name is all digits needs a path, such as "./123".
    long long n = line.size() > 6 ? 0 : atoll(line.c_str());
    if (n < 1 || n > (long long)d.names.size()) {
      gvPostMsgf(data, kGVmsgLevelConsole, "item# %lld not in range: 1 - %d", n, (int)d.names.size());
      gvConsoleRetry(c, data);
      return;
    }
    // A copy, because gvFileDialogDone clears d.names before it uses the path.
    path = d.names[(size_t)n - 1];
  } else {
    // A relative name is always joined to the CSV folder; unlike gvFileOpenTyped, the working
    // directory is not tried.
    path = line[0] == '/' ? line : std::string(data->io.files.csvPath) + line;
    // A save may name a set that does not exist yet. For an open, catching the mistake here lets
    // the user retype it with the dialog still up.
    if (!save && !gvIsFile(path.c_str())) {
      gvPostMsgf(data, kGVmsgLevelConsole, "err 7456 - no such file: %.200s", path.c_str());
      gvConsoleRetry(c, data);
      return;
    }
  }
  gvConsoleExit(c, data);
  gvFileDialogDone(data, d.token, 0, path.c_str());
}
