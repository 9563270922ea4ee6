// The operating-system layer: everything that differs between platforms, behind one function
// set kept in the record. This build implements it for Linux (POSIX, /proc, dlopen, termios).
#pragma once

#include <cstdint>
#include <ctime>

struct GVdata;

using GVthreadFn = void (*)(void* arg);

// One slot per operation, in this order.
struct GVos {
  void (*getAppPath)(char* buf, int* len);
  void (*getModulePath)(char* buf, int* len);
  void (*setCWD)(const char* path);
  int (*fileDialog)(char* buf, const char* initialDir, int kind, GVdata* data);
  void (*showCursor)(int show);
  void (*setCursorPos)(int x, int y);
  double (*getTime)();
  void (*updateTime)(GVdata* data);
  void (*sleep)(double seconds);
  int (*timeStamp)(char* buf);
  unsigned long (*beginThread)(GVthreadFn fn, void* arg);
  void (*endThread)();
  void* (*loadLibrary)(const char* name);
  void* (*getSymbol)(void* lib, const char* name);
};

GVos* gvosNew();            // allocated zeroed; null on failure
void gvosInit(GVos* os);    // fills the slots
void gvosFree(GVos* os);

void gvosGetAppPath(char* buf, int* len);     // buf holds at least kGVappPathMax bytes
void gvosGetModulePath(char* buf, int* len);  // program directory, separator kept; prints "CWD Path: "
void gvosSetCWD(const char* path);
// The answer goes to buf, which holds at least kGVdialogPathMax bytes (a longer path is refused).
// Here a terminal dialog: one line from standard input; end of input or an empty line cancels.
constexpr int kGVdialogPathMax = 260;
int gvosFileDialog(char* buf, const char* initialDir, int kind, GVdata* data);
void gvosShowCursor(int show);
void gvosSetCursorPos(int x, int y);
// The cursor needs freeglut, which only the window code may use: it installs these two hooks
// once the window exists. Without them the cursor operations do nothing.
void gvosSetCursorHooks(void (*show)(int), void (*setPos)(int, int));
double gvosGetTime();
void gvosUpdateTime(GVdata* data);
void gvosSleep(double seconds);
int gvosTimeStamp(char* buf);                 // buf holds at least 32 bytes
unsigned long gvosBeginThread(GVthreadFn fn, void* arg);
void gvosEndThread();
void* gvosLoadLibrary(const char* name);
void* gvosGetSymbol(void* lib, const char* name);

// Directory walking. The walk record belongs to its caller (gvosFreeFind).
struct GVosFind {
  void* entry = nullptr;        // current directory entry (struct dirent*)
  void* handle = nullptr;       // DIR*
  const char* name = nullptr;   // current entry's name
  int isDirectory = 0;
  uint32_t sizeLow = 0, sizeHigh = 0;
  char dir[4096] = {};          // the directory being listed
  char pattern[256] = {};       // glob pattern of the entries ("*.*" matches every name)
};

GVosFind* gvosNewFind(GVdata* data);
void gvosFreeFind(GVosFind* find);
int gvosFindFirstFile(GVosFind* find, const char* dir, const char* pattern);  // 1, 0 or -1
int gvosFindNextFile(GVosFind* find);
bool gvosFileExists(const char* dir, const char* name);
// Makes a directory and any missing parents (mode 0755). True when it exists afterwards.
bool gvosMakeDirs(const char* path);

// Pieces of the above that tests reach without the process's own state.
int gvosModuleDirFrom(const char* exePath, int exeLen, char* buf, int bufSize);  // -> length
int gvosTimeStampAt(char* buf, const struct tm* local);
long gvosSleepMs(double seconds);  // the milliseconds gvosSleep sleeps (negative -> 0)

// The terminal: one key press without echo; -1 at end of input or when there is no input.
int gvosReadKey();
