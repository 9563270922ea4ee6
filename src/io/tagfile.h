// The tag, models and textures readers split into a parsing half (any thread) and a half that
// changes the record (main thread), as the node table's.
#pragma once

#include <string>
#include <vector>

struct GVdata;
struct GVrecordTag;

struct GVtagBatch {
  std::vector<GVrecordTag*> tags;      // owned until applied; a null entry: the row made no tag
  GVtagBatch() = default;
  GVtagBatch(const GVtagBatch&) = delete;
  GVtagBatch& operator=(const GVtagBatch&) = delete;
  ~GVtagBatch();                       // frees tags never applied
};

void gvParseTagBlock(const char* block, int length, GVtagBatch* out);
int gvApplyTagBatch(GVdata* data, GVtagBatch* batch);  // the list takes the tags; returns tags added

// Rows of a models or textures file as separate texts (line breaks removed).
void gvSplitRows(const char* block, int length, std::vector<std::string>* rows);
int gvApplyModelRows(GVdata* data, const std::vector<std::string>& rows);
int gvApplyTextureRows(GVdata* data, const std::vector<std::string>& rows);
