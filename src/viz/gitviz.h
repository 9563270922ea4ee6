// GitViz: a GitHub repository's issues as glyphs. The GitViz command raises the request; the
// next frame starts a fetch thread (gitviz_fetch.cpp) and the window keeps drawing while pages
// arrive; the finished fetch is built into the scene on the main thread in one frame.
#pragma once

#include <cstdint>
#include <memory>

struct GVdata;
struct GVgitviz;
struct GVgithubStore;
struct GVnode;

// Settings from the environment: VESK_GITHUB_API (scheme and host of the API) and
// VESK_GITHUB_PER_PAGE (1..100).
void gvGitvizSettings(GVdata* data);
// The GitViz command: "Fetching GitViz Issues" and the request raised; without libcurl it says
// so and changes nothing. False when nothing was requested.
bool gvGitvizRequest(GVdata* data);
// Per frame (main thread): a raised request starts the fetch thread.
void gvGitViz(GVdata* data);
// Starts the fetch thread now; false (reported) when it cannot run.
bool gvGitvizStart(GVdata* data);
// Stops a running fetch (bounded wait) and releases the HTTP client. False when the thread did
// not stop in time: the record must then outlive it.
bool gvGitvizShutdown(GVdata* data, double seconds = 5.0);

// Main thread: the fetch thread's result. A failed fetch drops its pages; otherwise the issues
// replace the scene as glyphs.
void gvGitvizFetched(GVdata* data, std::shared_ptr<GVgithubStore> store, bool failed, int pages, int avatars);
// The main-thread handlers of the fetch thread's events: how far it has come (the progress
// line and the JSON reader's last error), and its end (gvGitvizFetched).
struct GVgitvizProgressEvent;
struct GVgitvizEvent;
void gvGitvizProgress(GVdata* data, GVgitvizProgressEvent& ev);
void gvGitvizResult(GVdata* data, GVgitvizEvent& ev);
// Replaces the scene by one glyph per issue of the store; the number of glyphs built, -1 when
// the scene could not be replaced (a file is loading).
int gvGitvizBuild(GVdata* data, const std::shared_ptr<GVgithubStore>& store);
// True for a node of a GitViz glyph: marked by the builder (kGVgitvizFormat), or, in a set saved
// before nodes were marked (format 0), carrying one of the GitViz tag table ids.
bool gvIsGitvizNode(const GVnode* node);
// One issue's glyph (root pin, author, assignee and label pins, their tags). False when the
// node capacity stopped it.
bool gvGithubGlyph(GVgithubStore* store, int index, GVdata* data, long long now);
