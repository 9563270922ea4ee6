// OSC connections.
#include "net/osc.h"

#include <cstdio>

#include "core/data.h"

void gvOscDefaults(GVdata* data) {
  GVosc& o = data->io.osc;
  snprintf(o.txAddress, sizeof o.txAddress, "%s", "127.0.0.1");
  snprintf(o.rxAddress, sizeof o.rxAddress, "%s", "127.0.0.1");
  o.txPort = o.rxPort = 0;
}
void gvOscStart(GVdata* data) { (void)data; }  // listener start
void gvOscStop(GVdata* data) { (void)data; }   // listener stop
