#pragma once
struct GVdata;
void gvOscDefaults(GVdata* data);  // connection defaults: both addresses 127.0.0.1, ports 0
void gvOscStart(GVdata* data);     // receive listeners
void gvOscStop(GVdata* data);      // stop and join the listeners
