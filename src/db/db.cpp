// Database registry.
#include "db/db.h"

#include "core/data.h"

// Puts the registry in its idle state, not running and with no active database; shutdown clears
// only running.
void gvDbDefaults(GVdata* data) {
  data->io.db.running = false;
  data->io.db.activeDb = 0;
}
void gvDbInit(GVdata* data) { (void)data; }           // client binding
void gvDbPendingUpdate(GVdata* data) { (void)data; }  // pending update
void gvDbShutdown(GVdata* data) { data->io.db.running = false; }
