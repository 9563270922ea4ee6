// OSC connection settings.
#pragma once

struct GVosc {  // (run)
  char txAddress[64] = "127.0.0.1";
  char rxAddress[64] = "127.0.0.1";
  int txPort = 0;
  int rxPort = 0;
};
