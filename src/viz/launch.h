// Opening a node's record outside the program: its web page, its file with the default
// application, or a table file into the scene. Targets come from tags that any loaded file or
// web page may carry, so only http/https URLs and existing local files are opened, and the
// launcher receives the target as one argument, never through a shell.
#pragma once

#include <cstdint>

struct GVdata;
struct GVnode;

constexpr int kGVlaunchTargetMax = 2048;  // bytes of a target (URL or path), terminator included

// Open record: the active node's link, web page or issue page. Posts "start <target>".
void gvOpenRecord(GVdata* data);
// Open record file: a tag title holding an absolute path (a drive letter, or "/"): tables load
// into the scene, executables start only when allowed, anything else goes to the launcher.
bool gvOpenRecordFile(GVdata* data);
// True when the title names a local path that gvOpenRecordFile handles.
bool gvTitleIsPath(const char* title);

// Pieces that tests reach without a window.
// The target of a node's record (the rules of open record, before checking it); false with a
// message number in *err (0: nothing to open, no message) when there is none.
bool gvRecordTarget(GVdata* data, const GVnode* node, char* out, int outSize, int* err);
// 0 when the target may be opened (http/https URL, or an existing local file or folder), else
// the number of the message that refuses it. A local path is made absolute in place.
int gvLaunchCheck(GVdata* data, char* target, int targetSize);
// Starts argv[0] (searched on PATH) with argv, no shell, on a short-lived thread that reaps it.
// False when the thread could not be started.
bool gvLaunchDetached(const char* const* argv);
