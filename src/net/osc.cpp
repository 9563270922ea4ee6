// [SECTION] Connections
// [SECTION] Reports at a bounded rate
// [SECTION] The packet listener
// [SECTION] The listener table
// [SECTION] Start and stop
//
// The OSC listeners. oscpack parses; the sockets and their receive loop are ours (datagrams up
// to the UDP limit, sockets the interrupt key can close). This file adds what the network asks
// of it: a bind to the configured address, an optional sender check, every parse exception
// caught where oscpack raises it, and a copy of each message for the main thread.
// Nothing here touches the scene, GL or freeglut.
#include "net/osc.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <oscpack/ip/IpEndpointName.h>
#include <oscpack/osc/OscException.h>
#include <oscpack/osc/OscPacketListener.h>
#include <oscpack/osc/OscReceivedElements.h>

#include "core/data.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "core/os.h"

// ------------------------------------------------------------------------------------------------
// [SECTION] Connections
// ------------------------------------------------------------------------------------------------

void gvOscDefaults(GVdata* data) {
  data = gvData(data);
  GVosc& o = data->io.osc;
  GVoscConnection fresh;
  static_cast<GVoscConnection&>(o) = fresh;
  for (GVoscConnection& c : o.more) c = fresh;
  static_cast<GVoscOptions&>(o) = GVoscOptions{};
}

GVoscConnection* gvOscConnection(GVdata* data, int k) {
  data = gvData(data);
  if (!data || k < 0 || k >= data->io.osc.connectionCount || k >= kGVoscConnectionMax) return nullptr;
  return k == 0 ? static_cast<GVoscConnection*>(&data->io.osc) : &data->io.osc.more[k - 1];
}

// An IPv4 address in host order from "a.b.c.d", "localhost", or "0" / "0.0.0.0" (any). No name
// lookups: a listener never waits on a resolver.
static bool gvOscAddress(const char* text, unsigned long* out, bool* any) {
  *any = false;
  if (!text || !*text) return false;
  if (strcmp(text, "0") == 0 || strcmp(text, "0.0.0.0") == 0) {
    *any = true;
    *out = 0;
    return true;
  }
  if (strcmp(text, "localhost") == 0) text = "127.0.0.1";
  in_addr a;
  if (inet_pton(AF_INET, text, &a) != 1) return false;
  *out = ntohl(a.s_addr);
  return true;
}

static bool gvOscIsLoopback(unsigned long address) { return (address >> 24) == 127; }

static void gvOscAddressText(unsigned long address, char* out, size_t size) {
  snprintf(out, size, "%lu.%lu.%lu.%lu", (address >> 24) & 255, (address >> 16) & 255, (address >> 8) & 255,
           address & 255);
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Reports at a bounded rate
// ------------------------------------------------------------------------------------------------

namespace {

// A few lines a second; what is held back is summed up in the next line that gets through.
struct GVoscLimiter {
  double windowStart = -1.0;
  int lines = 0;
  long long quiet = 0;
  static constexpr int kLinesPerSecond = 3;

  // True when a line may be shown now; *heldBack receives the count to mention first.
  bool allow(double now, long long* heldBack) {
    *heldBack = 0;
    if (windowStart < 0 || now - windowStart >= 1.0) {
      windowStart = now;
      lines = 0;
      *heldBack = quiet;
      quiet = 0;
    }
    if (lines < kLinesPerSecond) {
      lines++;
      return true;
    }
    quiet++;
    return false;
  }
  long long takeQuiet() {
    long long q = quiet;
    quiet = 0;
    return q;
  }
};

}  // namespace

// The message as received: its sender decides whether it comes from this host.
void gvOscApply(GVdata* data, const GVoscEvent& ev) {
  int flags = gvOscIsLoopback(ev.sender) ? 0 : kGVoscFromRemote;
  gvOscDispatchMessage(data, ev.address.c_str(), ev.args.data(), (int)ev.args.size(), flags);
}

void gvOscReceived(GVdata* data, GVoscEvent& ev) {
  data = gvData(data);
  data->io.osc.inFlight--;
  gvOscApply(data, ev);
}

// ------------------------------------------------------------------------------------------------
// [SECTION] The packet listener
// ------------------------------------------------------------------------------------------------

// The OSC 1.0 layout of one datagram, checked before oscpack reads it: oscpack 1.1.0 loops
// forever on a bundle element size of 0xfffffffc (its 32-bit "4 + size" wraps to 0) and does
// not stop at a blob whose size runs past the end. Null when sound, else what is wrong.
static const char* gvOscStringEnd(const unsigned char* p, const unsigned char* end, const unsigned char** next) {
  const unsigned char* c = p;
  while (c < end && *c) c++;
  if (c >= end) return "unterminated string";
  size_t len = (size_t)(c - p) + 1;
  size_t padded = (len + 3) & ~(size_t)3;
  if (padded > (size_t)(end - p)) return "string padding past the end";
  // oscpack looks for the terminator only in the last byte of each group of four, so the
  // padding must be NULs, as OSC 1.0 has it, or the two would read different strings.
  for (size_t k = len; k < padded; k++)
    if (p[k]) return "string padding not NUL";
  *next = p + padded;
  return nullptr;
}

static uint32_t gvOscBig32(const unsigned char* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

static const char* gvOscCheck(const unsigned char* p, size_t size, int depth) {
  if (size == 0) return "empty element";
  if (size % 4) return "size not a multiple of four";
  const unsigned char* end = p + size;
  if (p[0] == '#') {
    if (depth >= 8) return "bundles nested too deep";
    if (size < 16 || memcmp(p, "#bundle", 8) != 0) return "bad bundle header";
    const unsigned char* e = p + 16;
    while (e < end) {
      if (end - e < 4) return "bundle element size cut short";
      uint32_t n = gvOscBig32(e);
      e += 4;
      if ((uint64_t)n > (uint64_t)(end - e)) return "bundle element past the end";
      if (const char* why = gvOscCheck(e, n, depth + 1)) return why;
      e += n;
    }
    return nullptr;
  }
  const unsigned char* c = p;
  if (const char* why = gvOscStringEnd(p, end, &c)) return why;
  if (c == end) return nullptr;  // no type tags: no arguments
  if (*c != ',') return "type tags do not begin with ','";
  const unsigned char* tags = c + 1;
  const unsigned char* a = nullptr;
  if (gvOscStringEnd(c, end, &a)) return "unterminated type tags";
  int count = 0;
  for (const unsigned char* t = tags; *t; t++) {
    if (++count > kGVoscArgMax) return "more than 256 arguments";
    size_t need = 0;
    switch (*t) {
      case 'i': case 'f': case 'c': case 'r': case 'm': need = 4; break;
      case 'h': case 't': case 'd': need = 8; break;
      case 'T': case 'F': case 'N': case 'I': need = 0; break;
      case 's': case 'S':
        if (gvOscStringEnd(a, end, &a)) return "string argument cut short";
        continue;
      case 'b': {
        if (end - a < 4) return "blob size cut short";
        uint64_t n = ((uint64_t)gvOscBig32(a) + 3) & ~(uint64_t)3;
        a += 4;
        if (n > (uint64_t)(end - a)) return "blob past the end";
        a += n;
        continue;
      }
      default: return "unknown type tag";
    }
    if ((size_t)(end - a) < need) return "arguments past the end";
    a += need;
  }
  return nullptr;
}

class OscVeskPacketListener : public osc::OscPacketListener {
 public:
  OscVeskPacketListener(GVdata* data, int port, bool direct) : data_(data), port_(port), direct_(direct) {}

  // The allowed senders when the sender check is on (host order); an empty list allows all.
  std::vector<unsigned long> senders;
  bool anySender = false;  // a connection on this socket has the send address "0"
  bool checkSenders = false;
  unsigned long lastAddress = 0;  // the remote endpoint of the last datagram
  int lastPort = -1;
  long long datagrams = 0, malformed = 0, refused = 0;
  int found = 0;  // messages found in the current datagram

  void ProcessPacket(const char* data, int size, const IpEndpointName& remote) override {
    datagrams++;
    found = 0;
    lastAddress = remote.address;
    lastPort = remote.port;
    if (checkSenders && !senderAllowed(remote.address)) {
      refused++;
      data_->io.osc.refused++;
      char from[32];
      gvOscAddressText(remote.address, from, sizeof from);
      report(refuseLimit_, "warn 3238 - OSC port %d: datagram from %s refused: not a configured sender", from);
      return;
    }
    if (size <= 0) return;
    if ((size_t)size > kGVoscDatagramMax) {  // only a buffer handed in can be longer than UDP carries
      char why[64];
      snprintf(why, sizeof why, "too long (at most %zu bytes)", kGVoscDatagramMax);
      badDatagram(size, remote, why);
      return;
    }
    if (const char* why = gvOscCheck(reinterpret_cast<const unsigned char*>(data), (size_t)size, 0)) {
      badDatagram(size, remote, why);
      return;
    }
    try {
      osc::OscPacketListener::ProcessPacket(data, size, remote);
    } catch (const osc::Exception& e) {
      badDatagram(size, remote, e.what());
    } catch (const std::exception& e) {
      badDatagram(size, remote, e.what());
    }
  }

  // Every periodic tick says what the limiter held back.
  void TimerExpired() {
    long long q = malformedLimit_.takeQuiet();
    if (q > 0)
      gvPostMsgf(data_, kGVmsgLevelError, "warn 3237 - OSC port %d: %lld more malformed datagrams dropped", port_, q);
    q = refuseLimit_.takeQuiet();
    if (q > 0) gvPostMsgf(data_, kGVmsgLevelError, "warn 3237 - OSC port %d: %lld more datagrams refused", port_, q);
  }

 protected:
  void ProcessMessage(const osc::ReceivedMessage& m, const IpEndpointName& remote) override {
    const char* address = m.AddressPattern();
    try {
      GVoscEvent ev;
      ev.address.assign(address, strnlen(address, 1024));
      unsigned long count = m.ArgumentCount();
      if (count > (unsigned long)kGVoscArgMax) throw osc::ExcessArgumentException("more than 256 arguments");
      ev.args.resize(count);
      unsigned long k = 0;
      for (auto a = m.ArgumentsBegin(); a != m.ArgumentsEnd() && k < count; ++a, ++k) {
        GVoscArg& v = ev.args[k];
        v.tag = a->TypeTag();
        switch (v.tag) {
          case 'f': v.f = a->AsFloat(); break;
          case 'i': v.i = a->AsInt32(); break;
          case 's': v.s = a->AsString(); break;
          case 'S': v.s = a->AsSymbol(); break;
          case 'h': v.i = (int64_t)a->AsInt64(); break;
          case 'd': v.f = a->AsDouble(); break;
          case 'T': v.i = 1; break;
          default: break;  // read nothing: the dispatcher takes numbers and strings only
        }
      }
      ev.args.resize(k);
      ev.sender = (uint32_t)remote.address;
      ev.senderPort = remote.port;
      ev.listenPort = port_;
      found++;
      hand(std::move(ev));
    } catch (const osc::Exception& e) {
      malformed++;
      data_->io.osc.malformed++;
      long long held = 0;
      if (malformedLimit_.allow(gvosGetTime(), &held)) {
        if (held > 0)
          gvTermPrintf("warn 3237 - OSC port %d: %lld more malformed datagrams dropped\n", port_, held);
        gvTermPrintf("error while parsing message: %.200s: %s\n", address, e.what());
      }
    }
    fflush(stdout);
  }

 private:
  bool senderAllowed(unsigned long address) const {
    if (anySender) return true;
    for (unsigned long s : senders)
      if (s == address) return true;
    return false;
  }

  void report(GVoscLimiter& limit, const char* fmt, const char* from) {
    long long held = 0;
    if (!limit.allow(gvosGetTime(), &held)) return;
    if (held > 0) gvPostMsgf(data_, kGVmsgLevelError, "warn 3237 - OSC port %d: %lld more dropped", port_, held);
    gvPostMsgf(data_, kGVmsgLevelError, fmt, port_, from);
  }

  void badDatagram(int size, const IpEndpointName& remote, const char* what) {
    malformed++;
    data_->io.osc.malformed++;
    long long held = 0;
    if (!malformedLimit_.allow(gvosGetTime(), &held)) return;
    if (held > 0)
      gvPostMsgf(data_, kGVmsgLevelError, "warn 3237 - OSC port %d: %lld more malformed datagrams dropped", port_, held);
    char from[32];
    gvOscAddressText(remote.address, from, sizeof from);
    std::string text = what ? what : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    gvPostMsgf(data_, kGVmsgLevelError, "err 3236 - OSC port %d: malformed datagram from %s:%d (%d bytes): %.80s", port_,
               from, remote.port, size, text.c_str());
  }

  void hand(GVoscEvent&& ev) {
    GVosc& o = data_->io.osc;
    if (direct_) {
      gvOscApply(data_, ev);
      return;
    }
    // A sender faster than the frame is dropped here, before it can crowd out other hand-overs.
    if (o.inFlight.load(std::memory_order_relaxed) >= kGVoscInFlightMax) {
      o.refused++;
      refused++;
      char from[32];
      gvOscAddressText(ev.sender, from, sizeof from);
      report(refuseLimit_, "warn 3239 - OSC port %d: messages arrive faster than they are applied, dropped (from %s)",
             from);
      return;
    }
    o.inFlight++;
    o.received++;
    if (!gvPostOsc(data_, std::move(ev))) {
      o.inFlight--;
      o.received--;
      o.refused++;
    }
  }

  GVdata* data_;
  int port_;
  bool direct_;
  GVoscLimiter malformedLimit_, refuseLimit_;
};

int gvOscPacket(GVdata* data, const char* bytes, size_t size, unsigned long peerAddress, int peerPort, bool direct) {
  data = gvData(data);
  if (!data || !bytes) return 0;
  // The receive loop never hands over an empty datagram; a longer one than UDP carries is
  // reported as too long.
  if (size == 0 || size > (size_t)INT32_MAX) return 0;
  OscVeskPacketListener listener(data, 0, direct);
  listener.ProcessPacket(bytes, (int)size, IpEndpointName(peerAddress, peerPort));
  return listener.found;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] The listener table
// ------------------------------------------------------------------------------------------------

// The sockets are plain POSIX UDP sockets with a receive loop of our own: oscpack's loop reads
// into a 4 KiB buffer, which cuts longer datagrams, and gives no way to close a socket from the
// interrupt key. oscpack still parses every datagram.
namespace {
struct GVoscSlot {
  int rxPort = 0;
  int txPort = 0;
  std::atomic<int> fd{-1};       // the UDP socket; -1 once closed
  int wake[2] = {-1, -1};        // a byte written here breaks the receive loop (signal-safe)
  OscVeskPacketListener* listener = nullptr;
  std::thread thread;
  std::atomic<bool> ended{false};  // the receive loop has returned
};
GVoscSlot gSlots[kGVoscListenerMax];  // process-wide; written only while starting and stopping
std::atomic<int> gSlotCount{0};
std::atomic<int> gOpenSockets{0};     // sockets not yet closed
std::atomic<bool> gInterrupted{false};  // the interrupt key stopped listening
std::mutex gSlotLock;
struct sigaction gPreviousInt;
bool gIntInstalled = false;
GVdata* gIntData = nullptr;           // where the interrupt's one line is posted

// True for the call that closed the last open socket.
bool gvOscCloseSocket(GVoscSlot& s) {
  int fd = s.fd.exchange(-1);
  if (fd < 0) return false;
  close(fd);
  return gOpenSockets.fetch_sub(1) == 1;
}
}  // namespace

int gvOscListenerCount() { return gSlotCount; }

int gvOscOpenSockets() { return gOpenSockets; }

int gvOscAddListener(GVoscConnection* c, GVdata* data) {
  data = gvData(data);
  if (!c || !data) return -1;
  c->listener = -1;
  if (c->rxPort == 0) return -1;  // no receive port: nothing listens
  if (c->rxPort < 0 || c->rxPort > 65535) {
    gvPostMsgf(data, kGVmsgLevelError, "err 3233 - OSC receive port out of range: %d", c->rxPort);
    return -1;
  }
  int count = gSlotCount;
  for (int k = 0; k < count; k++)
    if (gSlots[k].rxPort == c->rxPort) {
      gvTermPrintf("err 3231 - OSC redundant RX port: %d\n", c->rxPort);
      c->listener = k;
      return k;
    }
  if (count >= kGVoscListenerMax) {
    gvPostMsg(data, "err 3234 - kGVoscListenerMax hit, no OSC listener", kGVmsgLevelError);
    return -1;
  }
  unsigned long address = 0;
  bool any = false;
  if (!gvOscAddress(c->rxAddress, &address, &any)) {
    gvPostMsgf(data, kGVmsgLevelError, "err 3235 - OSC receive address is not an IPv4 address: %.40s", c->rxAddress);
    return -1;
  }
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int wake[2] = {-1, -1};
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons((uint16_t)c->rxPort);
  at.sin_addr.s_addr = htonl(any ? INADDR_ANY : (uint32_t)address);
  const char* step = "socket";
  bool ok = fd >= 0;
  if (ok) {
    step = "bind";
    ok = bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
  }
  if (ok) {
    step = "pipe";
    ok = pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0;
  }
  if (!ok) {
    int e = errno;
    gvPostMsgf(data, kGVmsgLevelError, "err 3232 - OSC cannot listen on %.40s:%d: %s: %s", c->rxAddress, c->rxPort,
               step, strerror(e));
    if (fd >= 0) close(fd);
    return -1;
  }
  // Room for a burst of datagrams while the loop is busy handing the last ones over.
  int room = 1 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  GVoscSlot& s = gSlots[count];
  s.rxPort = c->rxPort;
  s.txPort = c->txPort;
  s.fd = fd;
  s.wake[0] = wake[0];
  s.wake[1] = wake[1];
  s.listener = new OscVeskPacketListener(data, c->rxPort, false);
  s.ended = false;
  gOpenSockets++;
  gSlotCount = count + 1;
  c->listener = count;
  return count;
}

// The last listener to close after the interrupt key says so, once.
static void gvOscInterruptClosed(GVoscSlot& s) {
  // Decided by the count each close leaves, so two loops closing at once cannot both say it.
  if (!gvOscCloseSocket(s)) return;
  char ports[200];
  int n = 0;
  ports[0] = '\0';
  int count = gSlotCount;
  for (int k = 0; k < count && n < (int)sizeof ports - 8; k++)
    n += snprintf(ports + n, sizeof ports - (size_t)n, "%s%d", k ? ", " : "", gSlots[k].rxPort);
  gvPostMsgf(gIntData, kGVmsgLevelStatus,
             "OSC stopped by Ctrl-C: receive port%s %s closed, nothing more is heard; Ctrl-C again ends the program",
             count > 1 ? "s" : "", ports);
}

void gvOscListenThread(int index) {
  if (index < 0 || index >= gSlotCount || gSlots[index].fd < 0) return;
  GVoscSlot& s = gSlots[index];
  // One byte more than UDP carries: with MSG_TRUNC the kernel reports a datagram's full size.
  std::vector<char> buffer(kGVoscDatagramMax + 1);
  double nextTick = gvosGetTime() + 1.0;
  for (;;) {
    pollfd p[2] = {{s.fd.load(), POLLIN, 0}, {s.wake[0], POLLIN, 0}};
    double left = nextTick - gvosGetTime();
    int r = poll(p, 2, left <= 0.0 ? 0 : (int)(left * 1000.0) + 1);
    if (r < 0 && errno != EINTR) {
      gvTermPrintf("err 3240 - OSC port %d: receive loop ended: %s\n", s.rxPort, strerror(errno));
      break;
    }
    if (r > 0 && p[1].revents) break;
    if (r > 0 && (p[0].revents & POLLIN)) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = recvfrom(s.fd, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&from), &len);
      if (n > 0) {
        IpEndpointName remote(ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
        s.listener->ProcessPacket(buffer.data(), n > (ssize_t)INT32_MAX ? INT32_MAX : (int)n, remote);
      }
    }
    if (gvosGetTime() >= nextTick) {
      s.listener->TimerExpired();
      nextTick = gvosGetTime() + 1.0;
    }
  }
  s.ended = true;
  if (gInterrupted) gvOscInterruptClosed(s);
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Start and stop
// ------------------------------------------------------------------------------------------------

// The console's interrupt key stops listening: every receive loop is broken and closes its
// socket, so a sender is refused from then on instead of filling a buffer nobody reads. The
// next interrupt ends the program as usual.
extern "C" void gvOscInterrupt(int) {
  int saved = errno;
  gInterrupted = true;
  int count = gSlotCount;
  for (int k = 0; k < count; k++)
    if (gSlots[k].wake[1] >= 0) {
      char b = 1;
      ssize_t w = write(gSlots[k].wake[1], &b, 1);  // signal-safe
      (void)w;
    }
  signal(SIGINT, SIG_DFL);
  errno = saved;
}

void gvOscStart(GVdata* data) {
  data = gvData(data);
  if (!data) return;
  std::lock_guard<std::mutex> hold(gSlotLock);
  GVosc& o = data->io.osc;
  int first = gSlotCount;
  // Every connection first, so that a socket shared by two is complete before its loop runs.
  for (int k = 0; k < o.connectionCount && k < kGVoscConnectionMax; k++) {
    GVoscConnection* c = gvOscConnection(data, k);
    int index = gvOscAddListener(c, data);
    if (index < 0) {
      if (c->rxPort == 0) gvPostMsgf(data, kGVmsgLevelStatus, "OSC listener off: rx_port 0  TX: %d", c->txPort);
      continue;
    }
    // The sender check takes the send addresses of every connection on this socket.
    OscVeskPacketListener* l = gSlots[index].listener;
    unsigned long tx = 0;
    bool any = false;
    if (!gvOscAddress(c->txAddress, &tx, &any))
      gvPostMsgf(data, kGVmsgLevelError, "err 3235 - OSC send address is not an IPv4 address: %.40s", c->txAddress);
    else if (any) l->anySender = true;
    else l->senders.push_back(tx);
    l->checkSenders = o.senderCheck != 0;
    gvPostMsgf(data, kGVmsgLevelStatus, "OSC listener port RX: %d  TX: %d", c->rxPort, c->txPort);
  }
  int count = gSlotCount;
  for (int k = first; k < count; k++) gSlots[k].thread = std::thread(gvOscListenThread, k);
  if (count > first && !gIntInstalled) {
    gInterrupted = false;
    gIntData = data;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = gvOscInterrupt;
    sigemptyset(&sa.sa_mask);
    gIntInstalled = sigaction(SIGINT, &sa, &gPreviousInt) == 0;
  }
}

void gvOscStop(GVdata* data) {
  data = gvData(data);
  std::lock_guard<std::mutex> hold(gSlotLock);
  if (gIntInstalled) {
    // The interrupt handler has put the default back itself once it ran.
    if (!gInterrupted) sigaction(SIGINT, &gPreviousInt, nullptr);
    gIntInstalled = false;
  }
  int count = gSlotCount;
  for (int k = 0; k < count; k++) {
    GVoscSlot& s = gSlots[k];
    if (s.thread.joinable()) {
      char b = 1;
      ssize_t w = write(s.wake[1], &b, 1);  // a byte left in the pipe is never lost
      (void)w;
      s.thread.join();
    }
    if (s.listener && s.listener->malformed + s.listener->refused > 0)
      gvTermPrintf("OSC port %d: %lld datagrams, %lld malformed, %lld refused\n", s.rxPort, s.listener->datagrams,
                   s.listener->malformed, s.listener->refused);
    gvOscCloseSocket(s);
    for (int& w : s.wake) {
      if (w >= 0) close(w);
      w = -1;
    }
    delete s.listener;
    s.listener = nullptr;
    s.rxPort = s.txPort = 0;
    s.ended = false;
  }
  if (data && data->io.osc.createDroppedTotal > 0)
    gvTermPrintf("OSC: %lld node-making commands dropped in all (at most %d a frame)\n",
                 data->io.osc.createDroppedTotal, kGVoscCreatePerFrame);
  gSlotCount = 0;
  gInterrupted = false;
  gIntData = nullptr;
  if (data)
    for (int k = 0; k < data->io.osc.connectionCount; k++)
      if (GVoscConnection* c = gvOscConnection(data, k)) c->listener = -1;
}
