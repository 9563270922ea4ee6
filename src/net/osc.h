// The OSC receiver: UDP listeners on the connections' receive ports, and the dispatcher that maps
// a received message's address onto a command or a setting. The listener threads only parse and
// copy; every message is applied on the main thread at the start of the next frame.
#pragma once

#include <cstddef>

struct GVdata;
struct GVmapItem;
struct GVoscConnection;
struct GVoscEvent;

void gvOscDefaults(GVdata* data);  // one connection, both addresses 127.0.0.1, ports 0
// Opens a listener per distinct receive port and starts one thread per socket. Called once.
void gvOscStart(GVdata* data);
// Breaks every receive loop, joins the threads and closes the sockets.
void gvOscStop(GVdata* data);
// Connection k (0 the first, the settings' own), or null.
GVoscConnection* gvOscConnection(GVdata* data, int k);

// The connection's listener: an existing one when its receive port is already in the table
// ("err 3231 - OSC redundant RX port: %d"), else a new socket bound to its receive address.
// Returns the listener index, or -1 (nothing listens: port 0, or the socket could not be bound).
int gvOscAddListener(GVoscConnection* connection, GVdata* data);
// The receive loop of listener `index` until gvOscStop (or the interrupt key) breaks it.
void gvOscListenThread(int index);
int gvOscListenerCount();  // listeners started (their sockets may have been closed by the interrupt key)
int gvOscOpenSockets();    // receive sockets still open
// The interrupt key's handler (SIGINT): breaks every receive loop; each closes its socket, and the
// last one posts one line saying so. The handler then gives SIGINT back to its default.
extern "C" void gvOscInterrupt(int);

// [SECTION] Dispatch (main thread)

// What a message did.
enum : int {
  kGVoscApplied = 0,   // a command issued (or nothing for a release value) or a setting written
  kGVoscUnknown = 1,   // no item has that address
  kGVoscRejected = 2,  // the arguments do not fit the item (type tags, values), or not allowed
  kGVoscIgnored = 3,   // an item with nothing to reach ("/gv/null")
  kGVoscDropped = 4,   // a node-making command over the frame's limit
};
// Flags of a message's origin.
constexpr int kGVoscFromRemote = 1;  // the sender is on another host

// Maps one message onto its item. `tags` holds one letter per argument; argv[k] points at the
// k-th argument: a float for 'f', an int32 for 'i', a terminated string for 's', null otherwise.
int gvOscDispatch(GVdata* data, const char* address, const char* tags, const void* const* argv, int flags = 0);
// The same for a message as received, its arguments typed (a value of another kind than 'f',
// 'i' or 's' is no number and no text).
struct GVoscArg;
int gvOscDispatchMessage(GVdata* data, const char* address, const GVoscArg* args, int count, int flags = 0);
// The command a command item issues for a control value: press and release pairs for the motion
// codes, select all / clear all for 4262, the code itself on non-zero otherwise; 0 for none.
int gvOscCommandFor(int itemCode, float value);
// True for the commands that make nodes; the network may apply kGVoscCreatePerFrame of them a frame.
bool gvOscCreates(int code);
// Main thread, at the start of every frame: a new frame's allowance of node-making commands, and
// the count of those dropped since the last report, posted at most once a second.
void gvOscFrame(GVdata* data);
// Standard HSL to RGB, all components 0..1 (hue wraps).
void gvOscHslToRgb(float h, float s, float l, float rgb[3]);

// The main-thread handler of a received message (wired into the queue's handlers), and the
// same without the queue's bookkeeping.
void gvOscReceived(GVdata* data, GVoscEvent& ev);
void gvOscApply(GVdata* data, const GVoscEvent& ev);

// [SECTION] Packets (any thread)

// Parses one datagram as oscpack does for a socket and hands its messages to the main-thread
// queue (or, with `direct`, dispatches them at once: main thread only). Malformed datagrams are
// counted and reported at a bounded rate, never thrown. Returns the messages it found.
int gvOscPacket(GVdata* data, const char* bytes, size_t size, unsigned long peerAddress, int peerPort,
                bool direct = false);
