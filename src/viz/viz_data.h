// GitViz, JSON and HTTP client state.
#pragma once

#include <atomic>

struct GVgitviz {
  std::atomic<bool> requestPending{false};
};

struct GVjson {
  void* root = nullptr;
};

struct GVhttp {
  void* lib = nullptr;                 // run-time bound client library handle
};
