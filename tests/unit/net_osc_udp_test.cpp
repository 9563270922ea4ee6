// The OSC listeners over real UDP on 127.0.0.1: sockets, the bind address, the sender check, the
// hand-over to the main thread, and a flood of malformed datagrams. Runs under ThreadSanitizer.
#include <errno.h>
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "ctrl_fixture.h"
#include "io/io.h"
#include "net/osc.h"
#include "osc_send.h"

namespace {

using vt::OscArg;

// A test sets the OSC options in the record, calls start(), and sends datagrams with tx from the
// test thread. The listener receives them and counts them, which heard() watches. Their effect on
// the settings appears once gvMainDrain runs on the test thread, which pump() does repeatedly.
// Teardown stops the listeners while the record they use still exists.
class OscUdp : public CtrlTest {
 protected:
  void SetUp() override {
    CtrlTest::SetUp();
    vt::TermCapture quiet;
    gvInitMapItems(d);
    gvOscDefaults(d);
    // Picked afresh for each test, so a fixed port already in use on the machine cannot disturb
    // the result.
    port = vt::freeUdpPort();
    ASSERT_GT(port, 0);
    d->io.osc.rxPort = port;
    d->io.window.width = 960;
    d->io.window.height = 540;
  }
  void TearDown() override {
    {
      // The inner block ends this capture before the base class tears down. Stopping comes before
      // draining, so that no listener can queue more work behind the last drain.
      vt::TermCapture quiet;
      gvOscStop(d);
      gvMainDrain(d);
    }
    CtrlTest::TearDown();
  }
  std::string start() {
    vt::TermCapture cap;
    gvOscStart(d);
    // Flushed before the text is read, so that messages still in the queue are part of the
    // returned string.
    gvFlushMsgQueue(d);
    return cap.text();
  }
  // Drains the main-thread queue until `done` holds or two seconds pass.
  template <typename F>
  bool pump(F done) {
    // 2000 rounds with a 1 ms sleep give the two seconds. The condition is tested after each
    // drain, so a message that is already queued succeeds without sleeping.
    for (int k = 0; k < 2000; k++) {
      gvMainDrain(d);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  // Waits until the listener has handled `n` datagrams in all (received, malformed or refused).
  bool heard(long long n) {
    // Nothing is drained here, so a test can see that a datagram has arrived while its effect is
    // still pending. The counters add up since the start, so `n` is a total and not an increment.
    GVosc& o = d->io.osc;
    for (int k = 0; k < 2000; k++) {
      if (o.received + o.malformed + o.refused >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  int port = 0;
  vt::OscSender tx;
};

// The local address of UDP sockets on `port`, as /proc/net/udp lists them ("0100007F" 127.0.0.1).
static std::vector<std::string> udpBindings(int port) {
  std::vector<std::string> out;
  std::ifstream f("/proc/net/udp");
  std::string line;
  // Holds a colon, four hex digits and the terminator: port 8080 gives ":1F90".
  char want[8];
  snprintf(want, sizeof want, ":%04X", port);
  while (std::getline(f, line)) {
    // The first colon ends the slot number, and the address starts after one more space, hence +
    // 2. The heading line has no colon and is skipped.
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string local = line.substr(colon + 2, 13);  // "0100007F:1F90"
    if (local.size() == 13 && local.substr(8) == want) out.push_back(local.substr(0, 8));
  }
  return out;
}

TEST_F(OscUdp, AMessageIsAppliedByTheNextDrainNotByTheListener) {
  ASSERT_TRUE(tx.ok());
  std::string out = start();
  EXPECT_NE(out.find("OSC listener port RX: " + std::to_string(port) + "  TX: 0"), std::string::npos) << out;
  ASSERT_EQ(gvOscListenerCount(), 1);
  ASSERT_TRUE(tx.send(port, vt::oscMessage("/1/fader2", {OscArg::F(0.5f)})));
  ASSERT_TRUE(heard(1));
  // Reading the setting is free of races here: heard() did not drain, and the value changes on
  // this thread.
  EXPECT_EQ(d->io.window.background_rgba[1], 0.0f);  // received, not yet applied
  EXPECT_TRUE(pump([&] { return d->io.window.background_rgba[1] == 0.5f; }));
  ASSERT_TRUE(tx.send(port, vt::oscMessage("/2/push1", {OscArg::I(1)})));
  EXPECT_TRUE(pump([&] { return d->io.mouse.pick_mode == kGVpickCamera; }));
}

TEST_F(OscUdp, ARepeatedPortOpensOneSocketAndAppliesOnce) {
  d->io.osc.connectionCount = 2;
  GVoscConnection* second = gvOscConnection(d, 1);
  ASSERT_NE(second, nullptr);
  second->rxPort = port;
  // The send port differs, so the receive port is what makes the two connections collide.
  second->txPort = 7000;
  std::string out = start();
  EXPECT_NE(out.find("err 3231 - OSC redundant RX port: " + std::to_string(port)), std::string::npos) << out;
  EXPECT_EQ(gvOscListenerCount(), 1);
  // Both connections refer to listener 0, the one that was opened for the first of them.
  EXPECT_EQ(d->io.osc.listener, 0);
  EXPECT_EQ(second->listener, 0);
  EXPECT_EQ(udpBindings(port).size(), 1u);
  ASSERT_TRUE(tx.send(port, vt::oscMessage("/1/fader1", {OscArg::F(0.25f)})));
  EXPECT_TRUE(pump([&] { return d->io.osc.applied.load() >= 1; }));
  // Leaves time for a second, unwanted application of the same message to turn up before the count
  // is checked for exactly 1.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  gvMainDrain(d);
  EXPECT_EQ(d->io.osc.applied.load(), 1);
}

TEST_F(OscUdp, BindsTheReceiveAddressAndNothingListensOnPortZero) {
  start();
  // The kernel prints the address as a little-endian word, so the bytes 7F 00 00 01 appear
  // reversed as 0100007F.
  EXPECT_EQ(udpBindings(port), std::vector<std::string>{"0100007F"});  // 127.0.0.1, not every interface
  gvOscStop(d);
  EXPECT_TRUE(udpBindings(port).empty());

  snprintf(d->io.osc.rxAddress, sizeof d->io.osc.rxAddress, "%s", "0");  // asked for: every interface
  start();
  EXPECT_EQ(udpBindings(port), std::vector<std::string>{"00000000"});
  gvOscStop(d);

  // To bind(), port 0 would mean any free port; here it has to mean that no listener is opened.
  d->io.osc.rxPort = 0;
  std::string out = start();
  EXPECT_EQ(gvOscListenerCount(), 0);
  EXPECT_NE(out.find("OSC listener off: rx_port 0"), std::string::npos) << out;
}

TEST_F(OscUdp, APortTakenOrAnAddressNotOursIsANumberedError) {
  vt::OscSender holder;
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A plain socket without address reuse holds the port, so the listener's own bind must fail.
  ASSERT_EQ(bind(fd, (sockaddr*)&a, sizeof a), 0);
  std::string out = start();
  // Closed once start() has tried, so the second attempt below fails because of the address text
  // and not because of the port.
  close(fd);
  EXPECT_NE(out.find("err 3232 - OSC cannot listen on 127.0.0.1:" + std::to_string(port)), std::string::npos) << out;
  EXPECT_EQ(gvOscListenerCount(), 0);
  EXPECT_EQ(d->io.osc.listener, -1);
  snprintf(d->io.osc.rxAddress, sizeof d->io.osc.rxAddress, "%s", "not-an-address");
  out = start();
  EXPECT_NE(out.find("err 3235 - OSC receive address is not an IPv4 address: not-an-address"), std::string::npos);
}

TEST_F(OscUdp, TheSenderCheckAcceptsOnlyTheSendAddress) {
  vt::OscSender other("127.0.0.2");
  VT_REQUIRE(other.ok(), "cannot bind a socket to 127.0.0.2");
  d->io.osc.senderCheck = 1;
  snprintf(d->io.osc.txAddress, sizeof d->io.osc.txAddress, "%s", "127.0.0.2");
  start();
  ASSERT_TRUE(tx.send(port, vt::oscMessage("/1/fader3", {OscArg::F(0.5f)})));  // from 127.0.0.1
  ASSERT_TRUE(heard(1));
  EXPECT_EQ(d->io.osc.refused.load(), 1);
  ASSERT_TRUE(other.send(port, vt::oscMessage("/1/fader3", {OscArg::F(0.75f)})));
  EXPECT_TRUE(pump([&] { return d->io.window.background_rgba[2] == 0.75f; }));
  // The refused datagram is not counted as received: two were sent, one ended in `refused` and one
  // here.
  EXPECT_EQ(d->io.osc.received.load(), 1);
}

// Random and damaged datagrams, a hundred thousand of them: the listener survives, the scene and
// the settings stay as they were, and a sound message afterwards still gets through.
TEST_F(OscUdp, AHundredThousandRandomDatagramsChangeNothing) {
  GVnode* a = root();
  child(a);
  activate(a);
  // A value other than zero, so that a reset of the colour would show up in the comparison below.
  d->io.window.background_rgba[0] = 0.3f;
  int nodes = d->map.nodeCount, roots = d->map.nodeRootCount;
  GVnode* active = d->map.active;
  float back[4];
  memcpy(back, d->io.window.background_rgba, sizeof back);
  std::string url = d->io.url;
  int pick = d->io.mouse.pick_mode, cam = d->io.mouse.cam_mode;

  vt::TermCapture cap;  // the log goes to a file, not the test's output
  // Called directly because start() ends its capture on return, while this one has to last through
  // the whole flood.
  gvOscStart(d);
  // The fixed seed makes the run send the same bytes each time, so a failure can be repeated.
  std::mt19937 rng(1234);
  int sent = 0;
  for (int k = 0; k < 100000; k++) {
    std::string b = vt::oscDamagedDatagram(rng);
    if (tx.send(port, b)) sent++;
    // Makes 200 short pauses in the flood, in which the queue is emptied and the listener can
    // catch up.
    if (k % 500 == 0) {
      gvMainDrain(d);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  gvMainDrain(d);
  EXPECT_EQ(sent, 100000);
  // Well below 100000, because UDP may drop datagrams when the receive buffer is full even though
  // the send succeeded.
  EXPECT_GT(d->io.osc.malformed.load(), 40000);
  EXPECT_EQ(d->io.osc.applied.load(), 0);
  EXPECT_EQ(d->map.nodeCount, nodes);
  EXPECT_EQ(d->map.nodeRootCount, roots);
  EXPECT_EQ(d->map.active, active);
  EXPECT_EQ(memcmp(back, d->io.window.background_rgba, sizeof back), 0);
  EXPECT_EQ(url, d->io.url);
  EXPECT_EQ(d->io.mouse.pick_mode, pick);
  EXPECT_EQ(d->io.mouse.cam_mode, cam);
  // Still listening.
  ASSERT_TRUE(tx.send(port, vt::oscMessage("/2/push1", {OscArg::F(1.0f)})));
  EXPECT_TRUE(pump([&] { return d->io.mouse.pick_mode == kGVpickCamera; }));
  // Reported, but not line by line.
  int lines = 0;
  // rfind with position 0 tests whether the line starts with the text; the resulting bool adds 0
  // or 1.
  for (const std::string& line : vt::splitLines(cap.text())) lines += line.rfind("err 3236", 0) == 0;
  EXPECT_GT(lines, 0);
  // More than 40000 malformed datagrams must yield fewer than 200 lines, so the reports have to be
  // limited.
  EXPECT_LT(lines, 200);
}

// A datagram over 4 KiB arrives whole: a 5,000-byte bundle of fader messages, the last wins.
TEST_F(OscUdp, AFiveThousandByteDatagramArrivesWhole) {
  std::vector<std::string> parts;
  for (int k = 0; k < 207; k++) parts.push_back(vt::oscMessage("/1/fader3", {OscArg::F((float)k / 1000.0f)}));
  std::string big = vt::oscBundle(parts);
  ASSERT_GT(big.size(), 4096u);
  vt::TermCapture cap;
  gvOscStart(d);
  ASSERT_TRUE(tx.send(port, big));
  EXPECT_TRUE(pump([&] { return d->io.osc.applied.load() >= 207; })) << cap.text();
  EXPECT_EQ(d->io.window.background_rgba[2], 0.206f);
  EXPECT_EQ(d->io.osc.malformed.load(), 0);
  EXPECT_EQ(cap.text().find("err 3236"), std::string::npos) << cap.text();
}

// A flood of "new" over UDP, frame by frame as the program runs them: no line per message, at
// most the allowance of nodes a frame, and the drops said in a line now and then, not each.
TEST_F(OscUdp, AFloodOfNewMakesAFewNodesAFrameAndNoLinePerMessage) {
  vt::TermCapture cap;
  gvOscStart(d);
  const int kSent = 3000;
  std::string msg = vt::oscMessage("/2/push13", {OscArg::F(1.0f)});
  int nodes = d->map.nodeCount;
  int frames = 0;
  long long worst = 0;
  GVosc& o = d->io.osc;
  auto frame = [&] {
    long long before = o.applied.load();
    gvOscFrame(d);
    gvMainDrain(d);
    gvFlushMsgQueue(d);
    worst = std::max(worst, o.applied.load() - before);
    frames++;
  };
  for (int k = 0; k < kSent; k++) {
    ASSERT_TRUE(tx.send(port, msg));
    if (k % 100 == 99) {
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (int k = 0; k < 5; k++) frame();
  o.createReportTime -= 2.0;  // the next report is due
  frame();
  EXPECT_GT(o.received.load(), kSent / 2);  // a flood did arrive
  EXPECT_EQ(worst, kGVoscCreatePerFrame);
  EXPECT_EQ(o.applied.load() + o.createDroppedTotal, o.received.load());
  EXPECT_LE(o.applied.load(), frames * kGVoscCreatePerFrame);
  EXPECT_GT(d->map.nodeCount, nodes);
  std::string out = cap.text();
  for (const char* perMessage : {"RX OSC", "OSC elementB", "OSC Address"})
    EXPECT_EQ(out.find(perMessage), std::string::npos) << perMessage;
  int dropLines = 0, lines = 0;
  for (const std::string& line : vt::splitLines(out)) {
    lines++;
    dropLines += line.rfind("warn 3243 - OSC: ", 0) == 0;
  }
  EXPECT_GE(dropLines, 2);
  EXPECT_LE(dropLines, 3);
  // What is left: the listener line, each applied "new"'s own report and the drop counts.
  EXPECT_LE(lines, 1 + (int)o.applied.load() + dropLines) << out.substr(0, 2000);
}

// A datagram to a port: true when the kernel refused it (nothing listens there any more).
static bool refusedOn(int port) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons((uint16_t)port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool refused = false;
  if (connect(fd, (sockaddr*)&to, sizeof to) == 0) {
    std::string b = vt::oscMessage("/1/fader1", {OscArg::F(0.5f)});
    for (int k = 0; k < 20 && !refused; k++) {
      if (send(fd, b.data(), b.size(), 0) < 0 && errno == ECONNREFUSED) refused = true;
      pollfd p{fd, POLLIN, 0};
      char c;
      if (!refused && poll(&p, 1, 50) > 0 && recv(fd, &c, 1, MSG_DONTWAIT) < 0 && errno == ECONNREFUSED) refused = true;
    }
  }
  close(fd);
  return refused;
}

// The interrupt key: the listeners close their sockets and say so in one line; the port is free
// and a sender is refused; the next interrupt is the default one again.
TEST_F(OscUdp, CtrlCClosesTheListenersAndSaysSo) {
  d->io.osc.connectionCount = 2;
  GVoscConnection* second = gvOscConnection(d, 1);
  int port2 = vt::freeUdpPort();
  ASSERT_GT(port2, 0);
  second->rxPort = port2;
  vt::TermCapture cap;
  gvOscStart(d);
  ASSERT_EQ(gvOscOpenSockets(), 2);
  ASSERT_TRUE(tx.send(port, vt::oscMessage("/1/fader1", {OscArg::F(0.25f)})));
  ASSERT_TRUE(pump([&] { return d->io.window.background_rgba[0] == 0.25f; }));
  struct sigaction now;
  sigaction(SIGINT, nullptr, &now);
  ASSERT_EQ(now.sa_handler, gvOscInterrupt);
  raise(SIGINT);
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  for (int k = 0; k < 2000 && gvOscOpenSockets() > 0; k++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(gvOscOpenSockets(), 0);
  EXPECT_TRUE(udpBindings(port).empty());
  EXPECT_TRUE(udpBindings(port2).empty());
  EXPECT_TRUE(refusedOn(port));
  gvFlushMsgQueue(d);
  std::string out = cap.text();
  std::string said = "OSC stopped by Ctrl-C: receive ports " + std::to_string(port) + ", " + std::to_string(port2) +
                     " closed, nothing more is heard; Ctrl-C again ends the program\n";
  EXPECT_NE(out.find(said), std::string::npos) << out;
  EXPECT_EQ(out.find("OSC stopped by Ctrl-C", out.find(said) + 1), std::string::npos) << out;  // one line
  gvOscStop(d);  // after the interrupt: nothing left to close
  EXPECT_EQ(gvOscListenerCount(), 0);
}

TEST_F(OscUdp, StopEndsTheThreadsAndStartOpensAgain) {
  for (int round = 0; round < 3; round++) {
    start();
    ASSERT_EQ(gvOscListenerCount(), 1) << round;
    // The value changes with the round (0.1, 0.2, 0.3), so what an earlier round left behind
    // cannot satisfy the wait. The check repeats the same float expression, which makes exact
    // equality valid.
    ASSERT_TRUE(tx.send(port, vt::oscMessage("/1/fader4", {OscArg::F(0.1f * (float)(round + 1))})));
    EXPECT_TRUE(pump([&] { return d->io.window.background_rgba[3] == 0.1f * (float)(round + 1); })) << round;
    vt::TermCapture quiet;
    gvOscStop(d);
    EXPECT_EQ(gvOscListenerCount(), 0);
    EXPECT_EQ(d->io.osc.listener, -1);
  }
}

}  // namespace
