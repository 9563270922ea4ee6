// Memory and text helpers: a reporting allocation, a string duplicate and the in-place number
// and line scanners every table reader uses. The scanners never allocate and never read past
// the terminator of their text: block readers terminate each block.
#pragma once

#include <cstddef>
#include <cstdint>

struct GVdata;

void* gvMalloc(GVdata* data, size_t size);

// Allocation fault seam. gvMalloc, the node pool, the loader's row batches and block buffers,
// child arrays and the writers' buffers count their allocations here; once a test arms the
// countdown, the nth of them fails as if memory had run out. Off unless armed; any thread.
void gvAllocFailAt(int n);   // the nth counted allocation from now fails, once; 0 disarms
bool gvAllocArmed();         // armed and the failing allocation not reached yet
bool gvAllocFault();         // counts one allocation: true when it is the one to fail
void* gvTryMalloc(size_t size);              // malloc through the seam, no message
void gvHeapReserve(size_t bytes);            // grow this thread's heap for many small allocations to come
void* gvTryRealloc(void* mem, size_t size);  // realloc through the seam; mem kept on failure
char* gvNewStrcpy(const char* text, GVdata* data);  // caller frees with free()

// A whole number of zero or more from an environment setting (unset or empty: 0). Anything else
// prints "warn <warnCode> - <name> is not <what>: <text>" and gives 0.
long long gvEnvCount(const char* text, const char* name, int warnCode, const char* what);

int gvParseInt(const char* text);
int64_t gvParseInt64(const char* text);
int gvParseIntNext(const char** cursor);
int64_t gvParseInt64Next(const char** cursor);
float gvParseFloatNext(const char** cursor);

const char* gvSkipSpace(const char* text, int length);
int gvNextLine(const char* text, int length);
int gvLastLineBreak(int position, const char* text);
bool gvStartsWithDigit(const char* text, int length);
int gvParseRange(int* first, const char* text, int* last, int length);
