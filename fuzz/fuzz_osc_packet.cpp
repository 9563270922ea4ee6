// The OSC packet path on arbitrary datagrams: the layout check, oscpack's parser and the
// dispatcher, straight into a scratch record (no socket, no queue). Commands are refused there
// (the dispatcher is not open), so what is exercised is the parsing, the conversions and the
// settings writes: every string stays terminated and nothing is thrown out of the packet path.
#include <cmath>

#include "fuzz_support.h"
#include "net/osc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  GVdata* d = gvFuzzRecord();
  // A copy of exactly `size` bytes, so that any read past the datagram is caught.
  std::vector<char> packet(bytes, bytes + size);
  unsigned long from = size > 0 && (bytes[0] & 1) ? 0x0a000001ul : 0x7f000001ul;  // remote or local
  gvOscPacket(d, packet.data(), packet.size(), from, 9000, true);
  if (strnlen(d->io.url, sizeof d->io.url) >= sizeof d->io.url) abort();
  for (float c : d->io.window.background_rgba)
    if (!std::isfinite(c)) abort();  // the network never writes a NaN or an infinity
  return 0;
}
