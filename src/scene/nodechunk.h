// Nodes made off the main thread. A worker takes a chunk of fresh node storage sized for the
// nodes it will make and builds each one there as gvNodeNew would before linking it: defaults,
// type and type record, the record in the chunk as well. The worker touches that memory first
// (in huge pages where the kernel allows), so the main thread pays neither the page faults nor
// an allocation per node. The main thread adopts the chunk into the scene's node storage, then
// links each node it keeps (gvNodeNewBuilt) and hands back each one it does not keep
// (gvNodeDiscardBuilt). A chunk that never reaches the main thread is freed whole.
#pragma once

struct GVdata;
struct GVnode;
struct GVnodeChunk;
struct GVtextBox;

// Any thread. Room for `nodes` pins; newTag (may be null) gives each built node a blank tag for
// the main thread to fill. Null when the memory is not there.
GVnodeChunk* gvNodeChunkNew(int nodes, GVtextBox* (*newTag)());
// Any thread: the chunk with every node built in it and not adopted. Null is allowed.
void gvNodeChunkFree(GVnodeChunk* chunk);
int gvNodeChunkCapacity(const GVnodeChunk* chunk);
// Any thread: slot `index` built as a new pin (gvInitNode, type, gvInitNodePinIn, a blank tag;
// no id, no place in the scene). Null when the slot is out of range or its storage fails (the fault seam
// counts each node). Workers may build disjoint slots of one chunk at the same time.
GVnode* gvNodeBuildPin(GVnodeChunk* chunk, int index);
// Main thread: the chunk's storage joins the scene's node storage and the chunk record is gone;
// its built nodes are freed with the scene like any other. False (the chunk still the caller's)
// when the storage list cannot grow.
bool gvNodeChunkAdopt(GVdata* data, GVnodeChunk* chunk);
// Main thread, after adoption: a built node that was not linked goes back to the node storage.
void gvNodeDiscardBuilt(GVdata* data, GVnode* node);
