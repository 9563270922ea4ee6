// Console entry points used by the spine, and the command line.
#pragma once

struct GVdata;

void gvConsoleInit(GVdata* data);
void gvConsoleTagEditRefresh(GVdata* data);  // per frame in tag-edit mode

// Start-up check of the first argument: "-v" prints the version and exits 0; "?", "/?", "-?" and
// "help" show the help pages. Returns only when start-up is to continue.
void gvHelpCheck(char** argv);
// The help pages on the terminal, keys from gvosReadKey. Returns 0 to continue start-up, or 1
// when Esc (or end of input) asked to end the process.
int gvHelpScreen();
// The first-frame pass over the arguments.
void gvCommandLine(GVdata* data, int argc, char** argv);
