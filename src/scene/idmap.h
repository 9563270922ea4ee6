// The load-time id map: stored ids of a node table (file or database) to the nodes made for
// them, the rows waiting for a parent or a far end, and the record tags loaded with a table.
// Main thread only (loaders stage rows and hand them over).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct GVdata;
struct GVnode;

constexpr int kGVstoredIdMax = 4002199;  // stored ids run 1..kGVstoredIdMax
constexpr int kGVmapMsgMax = 6;          // orphan-pass lines per load

// Empties the file-id table, the orphan lists and the row count.
void gvMapSortClear(GVdata* data);
// Records a loaded node under its stored id; rows under the null node and links wait.
void gvMapSortAdd(GVnode* node, GVdata* data, int storedId, int storedParentId);
// The node for one table row: a reused fixed node or a new one in its place. Null at the node
// capacity, for a stored id outside 1..kGVstoredIdMax and for an unknown root type.
GVnode* gvMapNodeFromRow(GVdata* data, int branchLevel, int storedId, int type, int storedParentId);
// The same for a pin row that comes with its node built off the main thread (gvNodeNewBuilt;
// built null: its storage failed). Returns built, or null when the row makes no node (the caller
// keeps the built node then).
GVnode* gvMapNodeFromBuiltRow(GVdata* data, int branchLevel, int storedId, int storedParentId, GVnode* built);
// After the last row: attaches the waiting rows and links, or deletes them with a warning.
void gvMapResolveOrphans(GVdata* data);
// The node made for a stored id, or null (out of range or not in this load).
GVnode* gvMapNodeByStoredId(GVdata* data, int storedId);

// branch_level of node and its subtree from the parent chain.
void gvSetBranchLevels(GVnode* node);

// A record of the tags table: the title of the data record a node stands for.
struct GVrecordTag {
  int id;
  int table_id;
  int64_t record_id;
  int titleLength;     // title length + 1
  char* description;   // owned (malloc), or null
  int size;            // 384
  char title[334];     // at most 333 characters; last, so that a written tag can give back the rest
};

// A cleared tag, or null (with the terminal line) when memory is short.
GVrecordTag* gvNewTag();
// A written tag's block cut to its title (a million titles of 20 characters keep 64 bytes each,
// not 400): the title must not grow afterwards. Returns the tag (moved, or as it was when the
// allocator keeps the block).
GVrecordTag* gvTagFit(GVrecordTag* tag);
void gvFreeTag(GVrecordTag* tag);
// Adds a tag to the record tag list, keyed by its table_id and record_id as they are now (fill
// them first): a tag with the same key is replaced and freed. True when the list took the tag;
// false (full list, no memory) leaves it with the caller.
bool gvAddTag(GVdata* data, GVrecordTag* tag);
// Asks the processor for the hash slot of a key (a hint only): one who adds many tags issues it
// a few tags ahead, so that gvAddTag and the first gvFindTag find the slot cached.
void gvTagPrefetch(GVdata* data, int tableId, int64_t recordId);
// The listed tag with this key, or null.
GVrecordTag* gvFindTag(GVdata* data, int tableId, int64_t recordId);
// Takes the listed tags keyed as these nodes are (their table_id and record_id as they are now)
// out of the list: the records of nodes about to be deleted. The rest keep their order. With
// taken they are handed over there (free them with gvFreeTag, on any thread: a million frees are
// slow), else freed here. Returns how many went.
int gvRemoveTagsOf(GVdata* data, GVnode* const* nodes, size_t count, std::vector<GVrecordTag*>* taken = nullptr);
// Frees every listed tag and empties both lists.
void gvTagListClear(GVdata* data);
