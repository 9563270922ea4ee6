// The options that set up settings and connections: "-n", "-p" and "-o".
#pragma once

struct GVdata;

// Applies "-n" (any setting by element name), "-p" (send and receive ports) and "-o" (both
// addresses and ports) over what the globals file set. Start-up runs it after the globals file
// and before the OSC listeners start and the window opens; the first-frame pass only traces them.
// The first "-p" or "-o" sets the first connection, each further one adds a connection.
void gvCommandLineSettings(GVdata* data, int argc, char** argv);

// "-n" in its one-argument form, "mapPath,item,element,type,value" (the value may hold commas).
bool gvIsMapItemCsv(const char* arg);
