// The one hand-over from worker threads to the main thread: a small locked queue of typed,
// self-contained events (core/mainq_data.h), drained at the start of every frame. Nothing but
// the main thread touches the scene, GL or freeglut; workers post here instead, through one
// post function per kind.
#pragma once

#include "core/mainq_data.h"

struct GVdata;
struct GVmainQueue;

constexpr int kGVmainQueueMax = 65536;  // events waiting at once; more are dropped with a warning

// Any thread. Each returns false (and prints a warning) when the queue is full or missing; the
// event is dropped then. The record may be null for the data reference.
// Each kind runs on the main thread with the handler of the same name (GVmainHandlers).
bool gvPostCommand(GVdata* data, int code, int mods);               // command
bool gvPostKeyRelease(GVdata* data, int number, unsigned ticket);   // key
bool gvPostNodeBatch(GVdata* data, GVnodeBatchEvent ev);            // nodeBatch
bool gvPostTagBatch(GVdata* data, GVtagBatchEvent ev);              // tagBatch
bool gvPostLoadStep(GVdata* data, GVloadStepEvent ev);              // loadStep
bool gvPostOsc(GVdata* data, GVoscEvent ev);                        // osc
bool gvPostGitvizProgress(GVdata* data, GVgitvizProgressEvent ev);  // gitvizProgress
bool gvPostGitviz(GVdata* data, GVgitvizEvent ev);                  // gitviz
bool gvPostDbResult(GVdata* data, GVdbResultEvent ev);              // dbResult
bool gvPostDialog(GVdata* data, GVdialogEvent ev);                  // dialog
bool gvPostTrack(GVdata* data, GVtrackEvent ev);                    // track
bool gvPostFileViz(GVdata* data, GVfileVizEvent ev);                // fileViz

// The kinds of event, in the order of GV_MAIN_EVENTS: their count, the name of kind k (null
// outside 0..count-1), and whether handlers has the handler of kind k.
int gvMainEventKinds();
const char* gvMainEventName(int kind);
bool gvMainHandlerSet(const GVmainHandlers& handlers, int kind);

// Main thread, once per frame: runs the events queued so far in order; events they post wait
// for the next frame. Returns how many ran (dropped ones included).
int gvMainDrain(GVdata* data);
int gvMainPending(GVdata* data);
// Main thread: waits up to `seconds` for an event to be queued; true when one waits.
bool gvMainWait(GVdata* data, double seconds);

// The main thread is the one that called gvMainThreadMark (start-up does; so do the tests'
// records). Before any mark every thread counts as the main thread.
void gvMainThreadMark();
bool gvIsMainThread();

// Functions that touch the scene, GL or freeglut state that they run on the main thread. In
// builds with VESK_THREAD_CHECKS (all but release builds) a call from another thread prints
// what was called and where, and aborts, so the tests and ThreadSanitizer runs catch it at once.
[[noreturn]] void gvMainThreadViolation(const char* what, const char* file, int line);
#if defined(VESK_THREAD_CHECKS) && VESK_THREAD_CHECKS
#define GV_MAIN_THREAD_ONLY(what) \
  ((void)(gvIsMainThread() || (gvMainThreadViolation((what), __FILE__, __LINE__), false)))
#else
#define GV_MAIN_THREAD_ONLY(what) ((void)0)
#endif

// Allocation of the queue itself, owned by the record.
GVmainQueue* gvMainQueueNew();
void gvMainQueueFree(GVmainQueue* q);
