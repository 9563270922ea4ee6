// The desktop's own file chooser as a child process (zenity), started without a shell and read
// without blocking the window: the caller waits for the answer on a worker thread.
#pragma once

#include <mutex>
#include <string>

// A running chooser. `lock` keeps a kill from reaching a process id that has been reaped.
struct GVosChild {
  std::mutex lock;
  int pid = 0;   // 0: none
  int fd = -1;   // read end of its standard output
};

// Exit statuses of gvosChildWait besides the chooser's own (0 chosen, 1 cancelled).
constexpr int kGVchildFailed = 255;  // could not run, or ended by a signal

// File dialog kinds. Open: kGVdialogOpen only says the chosen path, kGVdialogOpenLoad also loads
// it; kind 5 opens as kGVdialogOpen does. Save: kGVdialogSave saves the scene set named after the
// chosen path; kinds 4, 6 and 7 save as it does.
enum : int { kGVdialogOpen = 1, kGVdialogOpenLoad = 2, kGVdialogSave = 3 };
inline bool gvDialogOpens(int kind) { return kind == kGVdialogOpen || kind == kGVdialogOpenLoad || kind == 5; }
inline bool gvDialogSaves(int kind) { return kind == kGVdialogSave || kind == 4 || kind == 6 || kind == 7; }

// Starts the chooser for an open or save dialog kind in `initialDir`.
// False (why in `error`) when no chooser can be started: none on PATH, no display for it.
bool gvosChooserStart(GVosChild* child, int kind, const char* initialDir, std::string* error);
// Blocks until the chooser ends (worker thread): its first output line in `answer`, its status.
int gvosChildWait(GVosChild* child, std::string* answer);
// Ends the chooser if it is still running (any thread).
void gvosChildKill(GVosChild* child);
