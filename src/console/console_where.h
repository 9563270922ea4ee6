// Asking the loaded table from the console: "sel where COND" (also "select where"), "hide where
// COND", "show all", "find TEXT" (select and frame the nodes whose title holds TEXT, any case)
// and "find" (the camera to the next match); "card" shows the active node's record card as a
// pick does, "card off" puts it away. Main thread.
#pragma once

struct GVdata;

// Runs the line when it is one of these and returns true; false leaves it to the executor.
bool gvConsoleWhere(GVdata* data, const char* line);
