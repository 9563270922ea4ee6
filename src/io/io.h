// Files: the paths below the application directory, the globals file and the loader.
#pragma once
struct GVdata;
void gvFilePathsInit(GVdata* data);               // application directory and usr/ folders
void gvGlobalsLoad(GVdata* data);                 // veskglobals.csv overrides the defaults
int gvFileOpen(GVdata* data, const char* path);   // 1 when a load was started
