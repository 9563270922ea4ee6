// Allocation and first initialisation of the global data record.
#pragma once

struct GVdata;

// Allocates the record (all fields at their built-in defaults) and its main-thread queue.
// Null when memory is short; nothing else is allocated then.
GVdata* gvRecordNew();
// Releases the record and every start-up array it owns.
void gvRecordFree(GVdata* data);

void gvMsgQueueClear(GVdata* data);
// Allocates and zeroes the scene tables (root list, node-by-id, id map). Returns 0 on success
// or the number of the failing allocation's message (the caller ends the process).
int gvMapInit(GVdata* data);
// Releases the scene tables.
void gvMapFree(GVdata* data);
