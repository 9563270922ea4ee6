// OSC connections and the receiver's counters (the io area's OSC section).
#pragma once

#include <atomic>
#include <cstddef>

constexpr int kGVoscConnectionMax = 16;   // connections: the globals file's, then one per extra -p/-o
constexpr int kGVoscListenerMax = 256;    // receive sockets of the process
constexpr int kGVoscArgMax = 256;         // arguments read from one message
constexpr int kGVoscLogLevel = 14;        // level of the "RX OSC" line (0: not posted)
constexpr int kGVoscInFlightMax = 16384;  // messages waiting for the main thread; more are dropped
constexpr size_t kGVoscDatagramMax = 65507;  // the largest UDP payload over IPv4
constexpr int kGVoscCreatePerFrame = 4;     // network commands that make nodes, applied per frame

// One connection: where packets come from and go to. An address "0" is "any": as a receive
// address it binds every interface, as a send address it takes the first sender heard.
struct GVoscConnection {
  int listener = -1;                   // index in the listener table, -1 before start (run)
  char txAddress[64] = "127.0.0.1";    // send address (persistent key "tx_ip")
  char rxAddress[64] = "127.0.0.1";    // receive address (persistent key "rx_ip")
  int txPort = 0;                      // send port (persistent key "tx_port")
  int rxPort = 0;                      // receive port (persistent key "rx_port"); 0: no listener
};

// What gvOscDefaults returns to its start value besides the connections.
struct GVoscOptions {
  int connectionCount = 1;             // connections in use, the first included (run)
  int logLevel = kGVoscLogLevel;       // "RX OSC : %s" posted at this level, 0 silent (run)
  int senderCheck = 0;                 // 1: packets only from a connection's send address (persistent key "osc_sender_check")
  int remoteUrl = 0;                   // 1: peers on other hosts may set the browser URL (persistent key "osc_remote_url")
  int trace = 0;                       // 1: a line per message: its address, the item lookup (persistent key "osc_trace")
  float xyPrev[2] = {};                // the XY pad's last position (run)
};

// The first connection's fields are the OSC section's own (the settings reach them by name);
// further connections follow in `more`.
struct GVosc : GVoscConnection, GVoscOptions {
  GVoscConnection more[kGVoscConnectionMax - 1];
  std::atomic<long long> received{0};  // messages handed to the main thread (run)
  std::atomic<long long> applied{0};   // messages that reached a command or a setting (run)
  std::atomic<long long> malformed{0}; // datagrams that did not parse (run)
  std::atomic<long long> refused{0};   // messages refused: sender, type tags, dropped by a full queue (run)
  std::atomic<int> inFlight{0};        // messages posted to the main thread and not yet applied (run)
  double rejectWindowStart = -1.0;     // rate limit of the refusal lines: start of the second counted (frame)
  int rejectLines = 0;                 // lines posted in that second
  long long rejectQuiet = 0;           // refusals not shown since
  int createdThisFrame = 0;            // node-making commands applied in this frame (frame)
  long long createDropped = 0;         // node-making commands dropped since the last report (frame)
  long long createDroppedTotal = 0;    // and in the whole run (run)
  double createReportTime = -1.0;      // when the last dropped-count line was posted (frame)
};
