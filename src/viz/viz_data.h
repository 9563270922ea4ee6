// GitViz, JSON and HTTP client state.
#pragma once

#include <atomic>

struct GVgitviz {  // (run)
  std::atomic<bool> requestPending{false};
};

struct GVjson {  // (run)
  void* root = nullptr;
};

struct GVhttp {  // (run)
  void* lib = nullptr;                 // run-time bound client library handle
};
