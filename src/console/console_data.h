// The console record: the line ring the message flush writes into, the input line and its
// cursor, the mode, the paged menu and the file dialog in progress. Run lifetime: nothing here
// points into the scene except the menu texts, which belong to whoever built the menu.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/constants.h"
#include "core/os_dialog.h"
#include "ctrl/ctrl_data.h"

struct GVdata;
struct GVconsole;

constexpr int kGVmenuItemMax = 4096;   // menu item slots; slot 0 holds nothing
constexpr int kGVmenuPageItems = 20;   // items shown per menu page
constexpr int kGVmenuHelpMax = 12;     // help lines a menu may bring

// Console modes.
constexpr int kGVconsoleModeOff = 0;
constexpr int kGVconsoleModeCommand = 1;
constexpr int kGVconsoleModeTagEdit = 2;
// kGVconsoleModeMenu (4) is in core/msg.h: the message queue looks at it.

// Key event types of gvConsoleKey and the navigation codes the arrows become (their key numbers).
constexpr int kGVconsoleKeyCharType = 5;
constexpr int kGVconsoleKeyNavType = 7;
constexpr int kGVconsoleNavLeft = kGVkeyNumberLeft;
constexpr int kGVconsoleNavRight = kGVkeyNumberRight;
constexpr int kGVconsoleNavDown = kGVkeyNumberDown;
constexpr int kGVconsoleNavUp = kGVkeyNumberUp;

// A paged menu. The database console fills it with its list; the in-window file chooser with
// the files of a folder. The title, help and status texts are optional: null means the
// database console's own.
struct GVmenu {
  const char* item[kGVmenuItemMax] = {};  // item[1..count]: preformatted item lines
  const char* nameTitle = "";             // heading of the first column
  const char* infoTitle = "";             // heading of the remaining columns
  int count = 0;
  const char* title = nullptr;            // boxed title line (79 characters)
  const char* help[kGVmenuHelpMax] = {};  // help lines under the title
  int helpCount = 0;
  const char* status = nullptr;           // footer status text
  const char* hint = nullptr;             // line under the footer
  int marker = 0;                         // 1..count: the item the arrows move (0: arrows page)
};

// A file dialog in progress: the desktop's chooser run as a child process and read on a worker
// thread, or the in-window chooser on the console's menu. Main thread only, except `child`.
struct GVfileDialog {
  int kind = 0;                           // 0 none; 1, 2, 5 open; 3, 4, 6, 7 save
  int token = 0;                          // which dialog an answer belongs to
  bool inWindow = false;                  // the in-window chooser is up (console menu mode)
  bool restoreFullscreen = false;         // full screen was left for the dialog
  bool busyPosted = false;                // "keys wait" was said for this dialog
  GVosChild child;                        // the desktop chooser while it runs
  std::thread reader;                     // reads the chooser's answer
  std::string lastDir;                    // folder of the last chosen file
  std::vector<std::string> names;         // in-window chooser: full paths of the items
  std::vector<std::string> lines;         // and their menu lines
  std::string status;

  GVfileDialog() = default;
  GVfileDialog(const GVfileDialog&) = delete;
  GVfileDialog& operator=(const GVfileDialog&) = delete;
  ~GVfileDialog();                        // ends a chooser still running and waits for its reader
};

// VESK_CONSOLE: lines fed to the console one per frame, as if typed.
struct GVconsoleScript {
  bool loaded = false;                    // the variable has been looked at
  bool openedConsole = false;             // the script opened the console and closes it at the end
  size_t next = 0;                        // next line to run
  std::vector<std::string> lines;
};

using GVmenuItemFn = void (*)(int item, GVdata* data);
using GVmenuCommandFn = void (*)(GVconsole* console, GVdata* data);

// The last find (gvSceneReset assigns a fresh one): its matches are nodes of the scene.
struct GVconsoleScene {
  std::vector<int> findIds;            // the last find's matches, by node id, in id order
  size_t findNext = 0;                 // the match `find` alone steps to next
};

struct GVconsole : GVconsoleScene {  // (run) but for GVconsoleScene
  // Panel geometry and colours, drawn by the HUD.
  float screenXY[2] = {5.0f, 5.0f};    // panel's lower-left corner, pixels from the window's lower left
  unsigned char textColor[4] = {255, 255, 255, 180};
  unsigned char boxColor[4] = {0, 0, 0, 64};
  float boxWidth = 734.0f;             // pixels
  float boxHeight = 53.0f;
  int level = 0;                       // hud_level: how many log lines the panel shows (0..5)
  std::atomic<int> mode{0};            // 0 off, 1 command, 2 tag edit, 4 menu; read by posting threads
  GVmenuItemFn menuItemFn = nullptr;   // a menu item chosen (the database loader)
  GVmenuCommandFn menuCommandFn = nullptr;  // Enter at the menu prompt (null: the database console)
  GVmenu menuStore;                    // the menu record `menu` normally points at
  GVmenu* menu = &menuStore;           // the menu shown in menu mode
  int page = 0;                        // menu page shown, from 0
  int selectAll = 0;                   // 1: the whole input line is selected (drawn highlighted)
  int cursorRow = 0, cursorCol = 0;    // cursor marker: row 0 the newest line, column 1 after the prompt
  unsigned char inputActive = 0;       // 1 while an input line is edited (the cursor is drawn)
  int lineCount = kGVconsoleLines;
  int lineWidth = kGVconsoleLineWidth;
  int lineIndex = 0;                   // newest line of the ring
  int cursor = 0;                      // edit position in input, 0..strlen(input)
  int echoRows = 1;                    // ring lines the input echo used last time
  int echoIndex = -1;                  // ring line of the echo's last row (-1: none since the clear)
  char echoText[kGVconsoleLineWidth + 1] = {};  // what that line was given, to see a flush pass it
  int noTagPosted = 0;                 // tag edit without a tag has been reported
  unsigned prompts = 0;                // prompts started so far: a menu line that started none gets one
  char input[kGVconsoleInputMax + 1] = {};
  char lines[kGVconsoleLines][kGVconsoleLineWidth + 1] = {};
  GVfileDialog dialog;
  GVconsoleScript script;
  std::atomic<bool> cmdLinePending{true};  // (run) the first frame runs the command-line pass, then never again

  GVconsole() = default;
  GVconsole(const GVconsole&) = delete;
  GVconsole& operator=(const GVconsole&) = delete;
};
