// The one hand-over from worker threads to the main thread: a small locked queue of
// self-contained events, drained at the start of every frame. Nothing but the main thread
// touches the scene, GL or freeglut; workers post here instead.
#pragma once

#include <functional>

struct GVdata;
struct GVmainQueue;

using GVmainEvent = std::function<void(GVdata*)>;

constexpr int kGVmainQueueMax = 65536;  // events waiting at once; more are dropped with a warning

// Any thread. Returns false (and prints a warning) when the queue is full or missing.
bool gvMainPost(GVdata* data, GVmainEvent event);
// Main thread, once per frame: runs the events queued so far in order; events they post wait
// for the next frame. Returns how many ran.
int gvMainDrain(GVdata* data);
int gvMainPending(GVdata* data);

// The main thread is the one that called gvMainThreadMark (start-up does).
void gvMainThreadMark();
bool gvIsMainThread();

// Allocation of the queue itself, owned by the record.
GVmainQueue* gvMainQueueNew();
void gvMainQueueFree(GVmainQueue* q);
