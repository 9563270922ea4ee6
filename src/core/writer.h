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

// A file opened after its name passed the length rule ("warn 7249 - invalid fileName"), with
// "warn 7888 - could not open file: " when it cannot be.
FILE* gvOpenFile(GVdata* data, const char* path, const char* mode);
// A descriptor for reading that never blocks the open (a named pipe without a writer) nor a
// read (O_NONBLOCK: the caller waits in poll()); -1 with the same lines as gvOpenFile. Any thread.
int gvOpenFileRead(GVdata* data, const char* path);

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
  bool lineOpen = false;     // the progress line waits for its end (gvWriterEndLine)
  bool sealed = false;       // written, synced and closed: the temporary waits to be put in place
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
// The two halves of gvWriterFinish, for files that must replace their targets together: Seal
// flushes, syncs and closes, keeping the temporary (removed on failure, or by the destructor
// when it is never placed); Place renames a sealed temporary over its target.
GVwriteResult gvWriterSeal(GVfileWriter* w);
GVwriteResult gvWriterPlace(GVfileWriter* w);
// Puts n sealed writers in place in the order given. When one cannot be, those already placed
// get their previous files back (or go, where there was none) and every temporary is removed,
// so the targets are either all new or all as they were. True when all were placed.
bool gvWriterPlaceAll(GVfileWriter* const* writers, int n);
void gvWriterAbort(GVfileWriter* w);

// The progress line of a save: "Writing..." now, its end (and a "." when no chunk mark was
// printed) at gvWriterEndLine, which a failure calls before it says what went wrong.
void gvWriterProgress(GVfileWriter* w);
void gvWriterEndLine(GVfileWriter* w);

// A save killed half way leaves its temporary (target + ".tmp<pid>_<n>") behind. Removes, in
// folder, the temporaries of the targets named (null: every "*.csv" target) whose writing
// process no longer runs; the own process counts as gone when ownIsGone (at start-up, before
// any save of this run). Returns the files removed, each said with a warning.
int gvRemoveStaleTemps(GVdata* data, const char* folder, const char* const* targets, int count, bool ownIsGone);
// The pid a temporary's name carries after "<target>.tmp", or -1 when it is not one.
long gvTempOwner(const char* name, const char* target);

// Failure points for tests of what a failed save leaves behind: every writer whose target ends
// with suffix fails at that stage as a full or failing disk would, until cleared (kGVfaultNone).
enum GVwriteFault { kGVfaultNone = 0, kGVfaultOpen, kGVfaultWrite, kGVfaultSync, kGVfaultRename };
void gvWriterSetFault(const char* suffix, GVwriteFault stage);

// Number text, no terminator; each returns the characters written.
int gvFormatInt(char* out, int v);                // "%d"
int gvFormatInt64(char* out, long long v);        // "%lld"
int gvFormatFloat(char* out, float v);            // "%f" of the float promoted to double
constexpr int kGVfloatTextMax = 48;               // "%f" of -FLT_MAX
// Quoted text as the CSV files store it: a double quote is doubled, a line break becomes a
// blank, so no title can end its field or its row early. Writes the quotes too; returns the
// characters written (at most 2 * strlen + 2), bounded by outSize.
int gvQuoteText(char* out, size_t outSize, const char* text);
