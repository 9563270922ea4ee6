// Allocation and first initialisation of the global data record.
#pragma once

struct GVdata;

// Allocates the record (all fields at their built-in defaults) and its main-thread queue.
// Null when memory is short; nothing else is allocated then.
GVdata* gvRecordNew();
// Releases the main-thread queue and the record itself; what the areas above the floor keep in
// it is theirs to release first (gvRecordFree does both).
void gvRecordDelete(GVdata* data);

void gvMsgQueueClear(GVdata* data);
