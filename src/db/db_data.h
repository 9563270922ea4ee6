// Database registry: hosts, the database list, table sets and the running flag.
#pragma once

#include <atomic>

struct GVdbRegistry {  // (run)
  std::atomic<bool> running{false};
  int activeDb = 0;
};
