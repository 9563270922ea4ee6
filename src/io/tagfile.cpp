// [SECTION] Quoted fields
// [SECTION] Tag rows
// [SECTION] Models and textures rows
#include "io/tagfile.h"

#include <cstring>

#include "core/data.h"
#include "core/helpers.h"
#include "core/msg.h"
#include "io/io.h"
#include "scene/idmap.h"

// ------------------------------------------------------------------------------------------------
// [SECTION] Quoted fields
// ------------------------------------------------------------------------------------------------

static inline bool gvRowEnd(char c) { return c == '\0' || c == '\r' || c == '\n'; }

// Stores at most max characters plus a terminator, so out needs max + 1 bytes; a null out skips
// the field and returns 0. The cursor ends at the start of the next field: from "a ""b""",7 the
// text stored is a "b", the result is 5 and the cursor stands on the 7.
int gvReadQuotedField(char* out, const char** cursor, int max) {
  if (!cursor || !*cursor) {
    if (out && max >= 0) out[0] = '\0';
    return 0;
  }
  const char* s = *cursor;
  int n = 0;
  // Text beyond max is dropped but the scan goes on, so a field cut short still leaves the cursor
  // at the next one.
  auto put = [&](char c) {
    if (n < max && out) out[n++] = c;
  };
  if (*s == '"') {
    // A quote followed by a comma or by the end of the row closes the field; a doubled quote is
    // one quote of the text (the writer doubles them); any other quote is taken as it stands.
    for (s++; *s; s++) {
      if (*s == '"') {
        if (s[1] == '"') {
          put('"');
          s++;
          continue;
        }
        if (s[1] == ',' || gvRowEnd(s[1])) {
          s++;
          break;
        }
        put('"');
        continue;
      }
      if (*s == '\r' || *s == '\n') break;  // an unclosed quote ends with its row
      put(*s);
    }
  } else {
    for (; *s && *s != ',' && !gvRowEnd(*s); s++) put(*s);
  }
  // Only a comma is consumed. A row break stays under the cursor, so reading past the last field
  // gives empty text and never runs into the next row.
  if (*s == ',') s++;
  *cursor = s;
  if (out && max >= 0) out[n] = '\0';
  return n;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Tag rows
// ------------------------------------------------------------------------------------------------

GVtagBatch::~GVtagBatch() {
  // gvApplyTagBatch sets each entry to null as it takes it, so a tag handed on is not freed again
  // here.
  for (GVrecordTag* t : tags) gvFreeTag(t);
}

// Steps over one line break, with CR LF counted as one; a CR as the last byte is taken alone,
// without looking past end.
static const char* gvSkipLeadingBreak(const char* p, const char* end) {
  if (p < end && *p == '\r') return (p + 1 < end && p[1] == '\n') ? p + 2 : p + 1;
  if (p < end && *p == '\n') return p + 1;
  return p;
}

// gvReadQuotedField gets no end pointer and stops only at a NUL, a comma or a row break, so the
// block needs a terminator after its last byte.
void gvParseTagBlock(const char* block, int length, GVtagBatch* out) {
  const char* end = block + (length > 0 ? length : 0);
  const char* p = gvSkipLeadingBreak(block, end);
  while (p < end) {
    if (*p == '\r' || *p == '\n') {  // an empty line holds no tag
      p++;
      continue;
    }
    GVrecordTag* t = gvNewTag();
    const char* c = p;
    if (t) {
      t->id = gvParseIntNext(&c);
      t->record_id = gvParseInt64Next(&c);
      t->table_id = gvParseIntNext(&c);
      // The title is limited by the bytes left in the block as well as by kGVtagTitleMax; left is
      // negative if the cursor has passed end, which gives 0.
      int left = (int)(end - c);
      int max = left < kGVtagTitleMax ? (left > 0 ? left : 0) : kGVtagTitleMax;
      int len = gvReadQuotedField(t->title, &c, max);
      // The length counts the terminator: a title of "abc" gives 4.
      t->titleLength = len + 1;
      t = gvTagFit(t);
    }
    // A null goes in too, so that gvApplyTagBatch reports the row that made no tag.
    out->tags.push_back(t);
    // the description column is not read: on to the next row
    while (c < end && *c != '\r' && *c != '\n') c++;
    p = gvSkipLeadingBreak(c, end);
  }
}

int gvApplyTagBatch(GVdata* data, GVtagBatch* b) {
  data = gvData(data);
  int count = 0;
  GVrecordTag* last = nullptr;
  int lastId = 0;
  long long lastRecord = 0;
  int lastTable = 0;
  char lastTitle[16] = {};
  bool lineOpen = false;  // "... " and the ids of every 1000th tag share one line
  for (size_t i = 0; i < b->tags.size(); i++) {
    GVrecordTag* t = b->tags[i];
    // Ownership leaves the batch before the tag is added or freed, so the destructor cannot free
    // it a second time.
    b->tags[i] = nullptr;
    if (!t) {
      if (lineOpen) gvTermWrite("\n");
      lineOpen = false;
      gvTermWrite("err 2340 - record tag is null\n");
      continue;
    }
    // Progress goes by position in the batch: 2500 tags print the first three in full, then "... "
    // and the ids at 1000 and 2000.
    if (i < 3)
      gvTermPrintf("id: %d  record_id: %lld table_id: %d tag: %.12s \n", t->id, (long long)t->record_id, t->table_id,
                   t->title);
    else if (i == 3 || i % 1000 == 0) {
      if (i == 3) gvTermWrite("... ");
      else gvTermPrintf("%d ", t->id);
      lineOpen = true;
    }
    // Copied before gvAddTag, since a refused tag is freed and the closing line is printed after
    // the loop.
    lastId = t->id;
    lastRecord = (long long)t->record_id;
    lastTable = t->table_id;
    snprintf(lastTitle, sizeof lastTitle, "%.12s", t->title);
    if (!gvAddTag(data, t)) {
      gvFreeTag(t);  // the list is full or short of memory: it said so
      continue;
    }
    last = t;
    count++;
  }
  if (lineOpen) gvTermWrite("\n");
  if (last && count > 3)
    gvTermPrintf("id: %d  record_id: %lld table_id: %d tag: %.12s desc: %.8s\n", lastId, lastRecord, lastTable,
                 lastTitle, "");
  gvTermPrintf("Tag Count: %d\n", count);
  return count;
}

int gvLoadTagCSV(const char* block, int length, GVdata* data) {
  GVtagBatch b;
  gvParseTagBlock(block, length, &b);
  return gvApplyTagBatch(data, &b);
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Models and textures rows
// ------------------------------------------------------------------------------------------------

void gvSplitRows(const char* block, int length, std::vector<std::string>* rows) {
  const char* end = block + (length > 0 ? length : 0);
  const char* p = gvSkipLeadingBreak(block, end);
  while (p < end) {
    const char* e = p;
    while (e < end && *e != '\r' && *e != '\n' && *e != '\0') e++;
    if (e > p) rows->emplace_back(p, (size_t)(e - p));
    while (e < end && *e != '\r' && *e != '\n') e++;  // past a NUL: the rest of the line is noise
    p = gvSkipLeadingBreak(e, end);
  }
}

int gvApplyModelRows(GVdata* data, const std::vector<std::string>& rows) {
  data = gvData(data);
  GVioHooks& h = data->io.files.hooks;
  // Without a reader, an empty file passes silently; only rows that would be lost are reported.
  if (!h.modelRow && !rows.empty()) {
    gvPostMsgf(data, kGVmsgLevelError, "warn 4981 - no models reader, %d rows not read", (int)rows.size());
    return 0;
  }
  for (size_t i = 0; i < rows.size(); i++) {
    // The text belongs to rows, so the pointer is good only while that vector lives unchanged.
    h.modelRow(data, rows[i].c_str());
    if (i == 2) gvTermWrite("... ");
  }
  return 0;
}

int gvApplyTextureRows(GVdata* data, const std::vector<std::string>& rows) {
  data = gvData(data);
  GVioHooks& h = data->io.files.hooks;
  // The same rule as for models, with the texture hook and its own warning number.
  if (!h.textureRow && !rows.empty()) {
    gvPostMsgf(data, kGVmsgLevelError, "warn 4982 - no textures reader, %d rows not read", (int)rows.size());
    return 0;
  }
  for (size_t i = 0; i < rows.size(); i++) {
    h.textureRow(data, rows[i].c_str());
    if (i == 2) gvTermWrite("... ");
  }
  return 0;
}

int gvLoadModelCSV(const char* block, int length, GVdata* data) {
  std::vector<std::string> rows;
  gvSplitRows(block, length, &rows);
  return gvApplyModelRows(data, rows);
}

int gvLoadTextureCSV(const char* block, int length, GVdata* data) {
  std::vector<std::string> rows;
  gvSplitRows(block, length, &rows);
  return gvApplyTextureRows(data, rows);
}
