// FileViz state of the global record: the walk in progress (run lifetime; the nodes it makes
// belong to the scene).
#pragma once

#include <atomic>
#include <memory>
#include <string>

struct GVfileVizJob;

struct GVfileviz {
  std::atomic<bool> running{false};  // a walk is in progress (one at a time)
  std::atomic<bool> stop{false};     // the main thread asks the walk to end early
  std::atomic<long> seen{0};         // entries listed by the walk in progress
  long made = 0;                     // nodes made from them so far (main thread)
  long longTitles = 0;               // tags of this walk cut to the bare name (the first is posted)
  double lastNote = 0.0;             // clock of the last progress line (main thread)
  double started = 0.0;              // clock at the start of the walk (main thread)
  std::string folder;                // the folder walked (main thread)
  std::shared_ptr<GVfileVizJob> active;  // the walk whose batches wait for frames (main thread)
};
