// The unpacked JSON tree: a parsed jansson value converted into plain records (objects of
// name/value pairs, arrays of values) that the issue reader walks by index. Strings are
// references into the jansson value, which the tree keeps alive. Sizes are bounded; what lies
// beyond a bound is left out and counted.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct json_t;

constexpr int kGVjsonPairsMax = 256;    // name/value pairs read from one object (issues have ~30)
constexpr int kGVjsonArrayMax = 4096;   // elements read from one array (a root of 2000 issues and more)
constexpr int kGVjsonDepthMax = 32;     // nesting read; deeper values are left out

enum GVjsonType : int {
  kGVjsonNone = 0,     // JSON null, or a value left out
  kGVjsonObject,
  kGVjsonArray,
  kGVjsonString,
  kGVjsonInteger,
  kGVjsonReal,
  kGVjsonTrue,
  kGVjsonFalse,
};

struct GVjsonObject;
struct GVjsonArray;

struct GVjsonValue {
  int type = kGVjsonNone;
  union {
    GVjsonObject* object;
    GVjsonArray* array;
    const char* string;
    int64_t integer;
    double real;
  };
  GVjsonValue() : integer(0) {}
};

struct GVjsonPair {
  const char* name;
  GVjsonValue value;
};

struct GVjsonObject {
  int numNameValuePairs = 0;
  GVjsonPair* pairs = nullptr;
};

struct GVjsonArray {
  int count = 0;
  GVjsonValue* elements = nullptr;
};

// Owns the jansson value and every record made from it.
struct GVjsonTree {
  GVjsonValue root;
  json_t* source = nullptr;
  int leftOut = 0;                 // pairs, elements and values beyond the bounds
  std::vector<std::unique_ptr<unsigned char[]>> blocks;
  size_t blockUsed = 0, blockSize = 0;
  GVjsonTree() = default;
  GVjsonTree(const GVjsonTree&) = delete;
  GVjsonTree& operator=(const GVjsonTree&) = delete;
  ~GVjsonTree();
};

// Converts source (the tree takes the caller's reference) into tree. False when source is
// null. The root type says what it was: an object root yields an object, an array an array.
bool gvJSONunpackRoot(GVjsonTree* tree, json_t* source);

// The index of the pair named name (exact compare), or -1.
int gvJSONfindName(const GVjsonObject* object, const char* name);
// The value of the named pair, or null when the object is null or has no such pair.
const GVjsonValue* gvJSONget(const GVjsonObject* object, const char* name);
// Typed reads of a named pair: a missing pair, a null and a value of another type all read as
// the fallback ("" for texts), so that callers never dereference a null.
const char* gvJSONtext(const GVjsonObject* object, const char* name);
int64_t gvJSONinteger(const GVjsonObject* object, const char* name, int64_t fallback);
bool gvJSONflag(const GVjsonObject* object, const char* name);
const GVjsonObject* gvJSONobject(const GVjsonObject* object, const char* name);
const GVjsonArray* gvJSONarray(const GVjsonObject* object, const char* name);
// A string pair that is present and not null.
bool gvJSONhasText(const GVjsonObject* object, const char* name);
