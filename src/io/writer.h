// Writing files safely: a buffered writer that fills a temporary file beside the target and
// renames it into place only when every byte went out and the file closed cleanly, so a failed
// save never destroys the previous good file. Also the number formatters the table writers use
// (byte-identical to printf's "%d", "%lld" and "%f").
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct GVdata;

constexpr size_t kGVwriteBufferSize = 67108864;  // node tables: 64 MiB
constexpr size_t kGVmapBufferSize = 8388608;     // other map files: 8 MiB
constexpr size_t kGVwriteChunk = 8388608;        // one write per chunk of at least 8 MiB
constexpr int kGVfileNameMax = 259;              // longest path gvOpenFile accepts

// Failures of a save, each reported with its own numbered line by the writer.
enum GVwriteResult { kGVwriteOk = 0, kGVwriteNoMemory, kGVwriteOpenFailed, kGVwriteShort, kGVwriteCloseFailed,
                     kGVwriteRenameFailed, kGVwriteEmpty, kGVwriteOverflow };

struct GVfileWriter {
  GVdata* data = nullptr;
  char* buf = nullptr;
  size_t cap = 0;            // buffer bytes
  size_t len = 0;            // bytes waiting in the buffer
  size_t reserve = 0;        // a flush happens before the free space drops below this
  int fd = -1;
  long long total = 0;       // bytes handed to the file so far
  int chunks = 0;            // writes issued
  bool failed = false;       // a write failed: nothing more goes out, finish() reports it
  bool progress = false;     // print "." per chunk (8 MiB) written and "-" between chunks
  bool sync = true;          // the data reaches the disk before the rename
  long long nextMark = 0;    // total at which the next progress mark is due
  char path[4096] = {};      // the target
  char temp[4096] = {};      // the file being filled

  GVfileWriter() = default;
  GVfileWriter(const GVfileWriter&) = delete;
  GVfileWriter& operator=(const GVfileWriter&) = delete;
  ~GVfileWriter();           // an unfinished writer removes its temporary file
};

// Validates the path (gvOpenFile's rules and messages), takes a buffer of bufSize bytes and
// creates the temporary file. private_: owner-only permissions (files that may hold a secret).
GVwriteResult gvWriterOpen(GVfileWriter* w, GVdata* data, const char* path, size_t bufSize, size_t reserve,
                           bool private_ = false);
// Room for at least `need` more bytes, flushing first when the buffer is too full. Null once a
// write has failed.
char* gvWriterRoom(GVfileWriter* w, size_t need);
void gvWriterCommit(GVfileWriter* w, size_t n);  // n bytes of the room were filled
bool gvWriterPut(GVfileWriter* w, const char* text, size_t n);
bool gvWriterFlush(GVfileWriter* w);
// Text straight from the caller's buffer (after whatever waits in the writer's own).
bool gvWriterWrite(GVfileWriter* w, const char* text, size_t n);
// Last flush, close and rename. Anything but kGVwriteOk leaves the target as it was.
GVwriteResult gvWriterFinish(GVfileWriter* w);
void gvWriterAbort(GVfileWriter* w);

// Number text, no terminator; each returns the characters written.
int gvFormatInt(char* out, int v);                // "%d"
int gvFormatInt64(char* out, long long v);        // "%lld"
int gvFormatFloat(char* out, float v);            // "%f" of the float promoted to double
constexpr int kGVfloatTextMax = 48;               // "%f" of -FLT_MAX
// Quoted text as the CSV files store it: a double quote is doubled, a line break becomes a
// blank, so no title can end its field or its row early. Writes the quotes too; returns the
// characters written (at most 2 * strlen + 2), bounded by outSize.
int gvQuoteText(char* out, size_t outSize, const char* text);
