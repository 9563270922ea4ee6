// The scene's tables in the record (root list, node-by-id, id map) and the scene reset.
#pragma once

struct GVdata;

// Allocates and zeroes the scene tables (root list, node-by-id, id map). Returns 0 on success
// or the number of the failing allocation's message (the caller ends the process).
int gvMapInit(GVdata* data);
// Releases the scene tables.
void gvMapFree(GVdata* data);
