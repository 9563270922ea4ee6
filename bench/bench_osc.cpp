// OSC messages received and applied on loopback, with the sender in the same run:
//   vesk  the program's listener (layout check, oscpack parse, copy to the main-thread queue) and
//         the dispatcher applying each message at the next frame (frames every 16.7 ms)
//   bare  a bare oscpack receive loop on the same traffic (parse, read the float, count)
// Traffic: "/1/fader2" with one float, paced at 10,000/s and 50,000/s, then as fast as the sender
// can go. Goals: at least 50,000 messages a second, none lost at 10,000 a second.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <oscpack/ip/UdpSocket.h>
#include <oscpack/osc/OscPacketListener.h>
#include <oscpack/osc/OscReceivedElements.h>

#include "bench_util.h"
#include "app/app.h"
#include "console/console.h"
#include "core/data.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "core/record.h"
#include "io/io.h"
#include "net/osc.h"
#include "scene/map.h"

namespace {


// The datagram, encoded by hand: address, ",f", a big-endian float.
std::string faderMessage(float v) {
  std::string out("/1/fader2\0\0\0,f\0\0", 16);
  uint32_t bits;
  memcpy(&bits, &v, 4);
  for (int s = 24; s >= 0; s -= 8) out.push_back((char)((bits >> s) & 0xff));
  return out;
}

int freePort() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, (sockaddr*)&a, sizeof a) == 0 && getsockname(fd, (sockaddr*)&a, &len) == 0) port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// Sends n messages to 127.0.0.1:port at `rate` a second (0: as fast as it can).
void sendTraffic(int port, int n, double rate) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons((uint16_t)port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string msg[2] = {faderMessage(0.25f), faderMessage(0.75f)};
  auto t0 = Clock::now();
  for (int k = 0; k < n;) {
    int due = rate > 0 ? (int)(since(t0) * rate) + 1 : n;
    for (; k < n && k < due; k++) sendto(fd, msg[k & 1].data(), msg[k & 1].size(), 0, (sockaddr*)&to, sizeof to);
    if (rate > 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  close(fd);
}

struct Result {
  double perSecond = 0.0;
  long long lost = 0;
};

// [SECTION] Baseline: oscpack's own receive loop and a listener that reads the float.
class BareListener : public osc::OscPacketListener {
 public:
  std::atomic<long long> count{0};
  float last = 0.0f;
 protected:
  void ProcessMessage(const osc::ReceivedMessage& m, const IpEndpointName&) override {
    try {
      osc::ReceivedMessageArgumentStream args = m.ArgumentStream();
      float v;
      args >> v >> osc::EndMessage;
      last = v;
      count++;
    } catch (const osc::Exception&) {
    }
  }
};

Result runBare(int n, double rate) {
  int port = freePort();
  BareListener listener;
  UdpListeningReceiveSocket socket(IpEndpointName("127.0.0.1", port), &listener);
  std::thread loop([&] { socket.Run(); });
  auto t0 = Clock::now();
  std::thread sender(sendTraffic, port, n, rate);
  double lastChange = 0.0;
  long long seen = 0;
  while (listener.count < n) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (listener.count != seen) {
      seen = listener.count;
      lastChange = since(t0);
    } else if (since(t0) - lastChange > 0.3) {
      break;
    }
  }
  double t = since(t0);
  sender.join();
  socket.AsynchronousBreak();
  loop.join();
  Result r;
  r.lost = n - listener.count;
  r.perSecond = (double)listener.count / (listener.count >= n ? t : lastChange);
  return r;
}

// [SECTION] The program's listener and dispatcher.
GVdata* benchRecord() {
  static GVdata* d = [] {
    gvSetTermSink(fopen("/dev/null", "w"));
    GVdata* r = gvRecordNew();
    if (!r || gvMapInit(r) != 0) abort();
    gvDataRef = r;
    gvMainThreadMark();
    gvWireHooks(r);  // the OSC handler of the main-thread queue, as start-up wires it
    r->ctrl.consoleOnly = false;
    gvInitMapItems(r);
    return r;
  }();
  return d;
}

Result runVesk(int n, double rate, int logLevel) {
  GVdata* d = benchRecord();
  gvOscDefaults(d);
  int port = freePort();
  d->io.osc.rxPort = port;
  d->io.osc.logLevel = logLevel;
  d->io.osc.trace = logLevel != 0;  // the per-message line is a trace: on only when measured
  d->io.osc.applied = 0;
  gvOscStart(d);
  auto t0 = Clock::now();
  std::thread sender(sendTraffic, port, n, rate);
  double lastChange = 0.0, frame = 1.0 / 60.0;
  long long seen = 0;
  for (int f = 1; d->io.osc.applied < n; f++) {
    gvMainDrain(d);  // the frame: queued messages applied, then the console flush
    gvFlushMsgQueue(d);
    if (d->io.osc.applied != seen) {
      seen = d->io.osc.applied;
      lastChange = since(t0);
    } else if (since(t0) - lastChange > 0.3) {
      break;
    }
    double wait = f * frame - since(t0);
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
  }
  double t = since(t0);
  sender.join();
  gvOscStop(d);
  gvMainDrain(d);
  Result r;
  long long applied = d->io.osc.applied;
  r.lost = n - applied;
  r.perSecond = (double)applied / (applied >= n ? t : lastChange);
  return r;
}

void BM_OscReceiveApply(benchmark::State& state) {
  double rate = (double)state.range(0);
  int logLevel = (int)state.range(1);
  int n = rate > 0 && rate <= 10000 ? 20000 : 100000;
  Result vesk, bare;
  for (auto _ : state) {
    bare = runBare(n, rate);
    vesk = runVesk(n, rate, logLevel);
  }
  state.counters["vesk_msgs_per_s"] = vesk.perSecond;
  state.counters["bare_msgs_per_s"] = bare.perSecond;
  state.counters["vesk_lost"] = (double)vesk.lost;
  state.counters["bare_lost"] = (double)bare.lost;
  state.counters["ratio"] = vesk.perSecond / bare.perSecond;
  printf("  %s, log level %d, %d messages: vesk %.0f/s (%lld lost) vs bare oscpack %.0f/s (%lld lost): ratio %.2f\n",
         rate > 0 ? (std::to_string((int)rate) + "/s").c_str() : "unpaced", logLevel, n, vesk.perSecond, vesk.lost,
         bare.perSecond, bare.lost, vesk.perSecond / bare.perSecond);
  fflush(stdout);
}
BENCHMARK(BM_OscReceiveApply)
    ->ArgsProduct({{10000, 50000, 0}, {14, 0}})
    ->ArgNames({"rate", "log"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
