// The top of the program: start-up stages, hook wiring, the frame cycle and shutdown.
#pragma once

struct GVdata;

GVdata* gvAppInit(int argc, char** argv);  // stage 1: help check, banner, record, defaults
void gvSubsystemsInit(GVdata* data);       // stage 2: subsystems that need the defaults
bool gvWindowInit(GVdata* data);           // stage 3: freeglut, the window and GL resources
void gvRegisterCallbacks();
void gvDisplayLoop();                      // the display callback: one call is one frame
void gvUpdateFrame(GVdata* data);          // per-frame update at the start of each frame
// The main-thread events of a frame: all queued ones, and while a load runs, the ones that keep
// coming within the frame's load budget.
void gvDrainFrameEvents(GVdata* data);
void gvFramePace(GVdata* data);            // sleeps what is left of the frame period
void gvToggleFullscreen(GVdata* data);
// Every upward call of the program (scene, files, control and OS layer into the areas above
// them) is assigned here, once, at start-up. Tests that build a record call it too.
void gvWireHooks(GVdata* data);
// The window's share of those hooks; each does nothing until the window exists.
void gvWinShowCursor(int show);
void gvWinSetCursorPos(int x, int y);
void gvWinPlace(GVdata* data, int x, int y, int w, int h);
// Releases the record with everything every area keeps in it (scene, tables, queues).
void gvRecordFree(GVdata* data);
void gvRunMainLoop(GVdata* data);          // until the window closes or the frame limit is reached
bool gvShutdown(GVdata* data);             // false when a thread still uses the record
void gvRuntimeTreeInit(GVdata* data);     // usr/ folders beside the program
int gvMain(int argc, char** argv);         // the whole program; returns its exit code

// Milliseconds to sleep after a frame that took `elapsed` seconds (truncated; 0 when late).
int gvPaceSleepMs(double elapsed, double targetPeriod);
// Frames displayed since the command line's load ended (since start when it loaded nothing).
long long gvBatchFrame(const GVdata* data);
// VESK_TIMEOUT: the limit in seconds from its text (0 for none or a bad value, with a warning).
double gvTimeoutFrom(const char* text);
// True once a VESK_TIMEOUT limit has passed since start.
bool gvTimeoutPassed(const GVdata* data);
// VESK_FRAMES: the frame limit from its text (0 for none or a bad value, with a warning).
long long gvFrameLimitFrom(const char* text);
// VESK_FLY: world units a frame, from its text (0 for none or a bad value, with a warning).
float gvFlySpeedFrom(const char* text);
