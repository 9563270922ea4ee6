// Memory and text helpers: a reporting allocation, a string duplicate and the in-place number
// and line scanners every table reader uses. The scanners never allocate and never read past
// the terminator of their text: block readers terminate each block.
#pragma once

#include <cstddef>
#include <cstdint>

struct GVdata;

void* gvMalloc(GVdata* data, size_t size);
char* gvNewStrcpy(const char* text, GVdata* data);  // caller frees with free()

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
