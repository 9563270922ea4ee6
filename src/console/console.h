// The on-screen console: line editor, menus, console commands, scripts, file dialogs and the
// command line. Main thread only (the file dialog's reader thread posts through the main queue).
#pragma once

#include "console/console_data.h"

struct GVdata;

void gvConsoleTagEditRefresh(GVdata* data);  // per frame in tag-edit mode

// [SECTION] Line editor and menus (console.cpp). A null console means the record's own.
void gvConsoleCmd(GVconsole* console, GVdata* data);     // open or re-enter (kGVcmdConsole)
void gvConsoleBanner(GVconsole* console, GVdata* data);
void gvConsoleMenu(GVconsole* console, GVdata* data);
void gvConsoleKey(GVdata* data, int key, int type);      // type 5 character, 7 navigation code
void gvConsolePrompt(GVconsole* console, GVdata* data);
void gvConsoleNewLine(GVconsole* console, GVdata* data);
void gvConsoleRetry(GVconsole* console, GVdata* data);
void gvConsoleShowInput(GVconsole* console, GVdata* data);
void gvConsoleClear(GVconsole* console, GVdata* data);
void gvConsoleExit(GVconsole* console, GVdata* data);    // leave from the menu prompt
void gvConsoleLeave(GVconsole* console, GVdata* data);   // Esc: "Leave Console", "Keyboard: Game Mode"
// Replaces the input line (bounded to kGVconsoleInputMax) and puts the cursor at its end.
void gvConsoleSetInput(GVconsole* console, const char* text);

// [SECTION] Commands (console_exec.cpp)
void gvConsoleExecute(GVconsole* console, GVdata* data);
// A menu item argument (a number or a name) -> the item's name, or null after a retry.
const char* gvConsoleMenuItem(const char* arg, GVconsole* console, GVdata* data);
// The line being edited into the active node's tag (Enter with the Text Tag tool, picking).
void gvConsoleTagCommit(GVconsole* console, GVdata* data);
// The name part of a menu item line ("|  12 | name   | ..." -> "name"); out holds outSize.
void gvMenuItemName(const char* itemText, char* out, int outSize);

// [SECTION] Scripts (console_script.cpp)
// Once per frame after the command-line pass: the next line of the VESK_CONSOLE file.
void gvConsoleScriptStep(GVdata* data);
// Loads a script (tests; the frame step reads VESK_CONSOLE itself). False when unreadable.
bool gvConsoleScriptLoad(GVdata* data, const char* path);

// [SECTION] File dialogs (file_dialog.cpp)
// Kinds 1, 2, 5 open and 3, 4, 6, 7 save. Never waits: the answer arrives on a later frame.
// Kind 2 loads the chosen file, kinds 3..7 save the scene set named after it, kind 1 only
// reports it. False when a dialog is already open.
bool gvFileDialogStart(GVdata* data, int kind);
// While a dialog is open the key map waits; true (and says so once) when the key is held back.
bool gvFileDialogBusy(GVdata* data);
// The in-window chooser, whether or not a desktop chooser exists.
bool gvFileChooserOpen(GVdata* data, int kind);
// The answer of a dialog (main thread): 0 chosen, 1 cancelled, other codes: the chooser failed.
void gvFileDialogDone(GVdata* data, int token, int status, const char* path);
// The main-thread handler of a desktop chooser's answer (gvFileDialogDone).
struct GVdialogEvent;
void gvFileDialogAnswer(GVdata* data, GVdialogEvent& ev);
// "open PATH" at the console: the file as if chosen in the open dialog of L (loaded by its kind).
// A relative path is taken from the current folder, else from the CSV folder. False when nothing
// was opened (reported).
bool gvFileOpenTyped(GVdata* data, const char* typed);
// Shutdown: a chooser still open is ended.
void gvConsoleShutdown(GVdata* data);

// Start-up check of the first argument: "-v" prints the version and exits 0; "?", "/?", "-?" and
// "help" show the help pages. Returns only when start-up is to continue.
void gvHelpCheck(char** argv);
// The help pages on the terminal, keys from gvosReadKey. Returns 0 to continue start-up, or 1
// when Esc (or end of input) asked to end the process.
int gvHelpScreen();
// The first-frame pass over the arguments.
void gvCommandLine(GVdata* data, int argc, char** argv);
