// Capacities and fixed values of the whole program. Every limit lives here once.
#pragma once

#include <cstddef>

// Version 0.208.1, printed as "Vesk v0.208.1".
constexpr const char* kGVappName = "Vesk";
constexpr int kGVversionMajor = 0;
constexpr int kGVversionMinor = 208;
constexpr int kGVversionPatch = 1;

// Table ids of the GitViz builder's tags: no plain table is given one, so an old GitViz set (whose
// nodes carry no format mark) is still told from a table by its ids.
constexpr int kGVtableIdGitvizFirst = 42424242;
constexpr int kGVtableIdGitvizLast = 42424255;

constexpr int kGVnodeMax = 4002200;      // nodes alive at once; ids run 0..kGVnodeMax-1
constexpr int kGVnodeRootMax = 4002200;  // entries of the root list
constexpr int kGVlinkQueMax = 4002200;   // entries of each link queue
constexpr int kGVmsgQueMax = 250;        // message queue slots (slot 0 is never written)
constexpr int kGVmsgLengthMax = 256;     // bytes per message slot, terminator included
constexpr int kGVtagMax = 2097128;       // record tags
constexpr int kGVtagNodeMax = 16383;     // nodes in the text-tag list

constexpr int kGVconsoleLines = 40;      // console ring lines
constexpr int kGVconsoleLineWidth = 80;  // characters per console line (plus terminator)
constexpr int kGVconsoleInputMax = 4096;

constexpr int kGVtoolMax = 256;          // control-area tool slots
constexpr int kGVdescIndexMax = 4096;    // map descriptor index entries
constexpr int kGVmaxPath = 4096;         // path, url and repo buffers; longer paths are refused
constexpr int kGVappPathMax = 256;       // application directory buffer

constexpr double kGVtargetFps = 60.0;
// While a load runs, a frame applies its hand-overs for up to this long, then draws.
constexpr double kGVloadBudgetSeconds = 0.05;
constexpr double kGVloadWaitSeconds = 0.004;  // how long that frame waits for the next hand-over
