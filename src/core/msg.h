// Posting status and error lines: always to the terminal, once the window exists also to the
// message queue that the frame flushes into the console ring.
#pragma once

#include <cstdio>

struct GVdata;

// Message levels. Only two change what happens (Never, Console); the others behave alike and
// say what kind of line it is.
constexpr int kGVmsgLevelError = 1;
constexpr int kGVmsgLevelWarning = 2;  // load-time repairs (orphans, links), locked deletes
constexpr int kGVmsgLevelNever = 3;    // never posted
constexpr int kGVmsgLevelStatus = 7;   // ordinary status lines
constexpr int kGVmsgLevelConsole = 8;  // enters the console even while the database menu is up
// Levels 9, 11, 12 and 13 are status lines too and behave exactly like 7: use kGVmsgLevelStatus.
constexpr int kGVconsoleModeMenu = 4;

void gvPostMsg(GVdata* data, const char* text, int level);
// printf-style convenience: formats into one bounded line, then posts it.
void gvPostMsgf(GVdata* data, int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void gvFlushMsgQueue(GVdata* data);

// The terminal: every log line goes through here (standard output unless a test redirects it).
void gvTermPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void gvTermWrite(const char* text);    // text as is, no format
FILE* gvSetTermSink(FILE* sink);       // returns the previous sink; null restores standard output
