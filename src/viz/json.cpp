// The unpacked JSON tree: conversion from jansson and lookups by name. Records are carved from
// blocks the tree owns, so a page of a few hundred issues costs a handful of allocations.
#include "viz/json.h"

#include <jansson.h>

#include <cstring>
#include <new>

// Turns a parsed jansson value into a tree of plain records and answers lookups by name.
// gvJSONunpackRoot takes over the caller's reference and starts gvUnpack, which hands objects and
// arrays to their converters and is called back by them for the nested values. Records lie in the
// tree's blocks while names and strings point into the jansson value, so nothing read from the
// tree may be used once it is destroyed. The typed getters go through gvJSONget and give a
// fallback for a missing pair or another type.
GVjsonTree::~GVjsonTree() {
  if (source) json_decref(source);
}

static void* gvJsonAlloc(GVjsonTree* t, size_t bytes) {
  // Sizes are rounded up to a multiple of 16 so that the next record stays aligned: 24 becomes 39
  // & ~15 = 32.
  bytes = (bytes + 15) & ~(size_t)15;
  // A request that does not fit starts a new block and leaves the rest of the current one unused;
  // one above 65536 bytes gets a block of its own size. Existing blocks are not moved, so earlier
  // records keep their addresses.
  if (t->blocks.empty() || t->blockUsed + bytes > t->blockSize) {
    size_t size = bytes > 65536 ? bytes : 65536;
    unsigned char* block = new (std::nothrow) unsigned char[size];
    if (!block) return nullptr;
    t->blocks.emplace_back(block);
    t->blockUsed = 0;
    t->blockSize = size;
  }
  void* p = t->blocks.back().get() + t->blockUsed;
  t->blockUsed += bytes;
  return p;
}

static void gvUnpack(GVjsonTree* t, json_t* j, GVjsonValue* out, int depth);

static void gvUnpackObject(GVjsonTree* t, json_t* j, GVjsonValue* out, int depth) {
  size_t size = json_object_size(j);
  int n = size > (size_t)kGVjsonPairsMax ? kGVjsonPairsMax : (int)size;
  // An object of 300 pairs keeps 256 and adds 44 to leftOut.
  if (size > (size_t)n) t->leftOut += (int)(size - (size_t)n);
  GVjsonObject* o = static_cast<GVjsonObject*>(gvJsonAlloc(t, sizeof(GVjsonObject)));
  GVjsonPair* pairs = n ? static_cast<GVjsonPair*>(gvJsonAlloc(t, sizeof(GVjsonPair) * (size_t)n)) : nullptr;
  if (!o || (n && !pairs)) {
    // out keeps the kGVjsonNone that gvUnpack gave it, so readers see no value rather than a
    // half-built object.
    t->leftOut++;
    return;
  }
  o->numNameValuePairs = 0;
  o->pairs = pairs;
  const char* key;
  json_t* value;
  json_object_foreach(j, key, value) {
    if (o->numNameValuePairs >= n) break;
    GVjsonPair* p = new (&pairs[o->numNameValuePairs++]) GVjsonPair();
    p->name = key;
    gvUnpack(t, value, &p->value, depth + 1);
  }
  out->type = kGVjsonObject;
  out->object = o;
}

static void gvUnpackArray(GVjsonTree* t, json_t* j, GVjsonValue* out, int depth) {
  size_t size = json_array_size(j);
  int n = size > (size_t)kGVjsonArrayMax ? kGVjsonArrayMax : (int)size;
  if (size > (size_t)n) t->leftOut += (int)(size - (size_t)n);
  GVjsonArray* a = static_cast<GVjsonArray*>(gvJsonAlloc(t, sizeof(GVjsonArray)));
  GVjsonValue* elements = n ? static_cast<GVjsonValue*>(gvJsonAlloc(t, sizeof(GVjsonValue) * (size_t)n)) : nullptr;
  if (!a || (n && !elements)) {
    t->leftOut++;
    return;
  }
  a->count = n;
  a->elements = elements;
  for (int i = 0; i < n; i++) {
    new (&elements[i]) GVjsonValue();
    gvUnpack(t, json_array_get(j, (size_t)i), &elements[i], depth + 1);
  }
  out->type = kGVjsonArray;
  out->array = a;
}

static void gvUnpack(GVjsonTree* t, json_t* j, GVjsonValue* out, int depth) {
  out->type = kGVjsonNone;
  out->integer = 0;
  if (!j) return;
  // The root is at depth 0, so depth 32 is still read and a value at depth 33 is counted and stays
  // kGVjsonNone. The bound also limits the recursion.
  if (depth > kGVjsonDepthMax) {
    t->leftOut++;
    return;
  }
  switch (json_typeof(j)) {
    case JSON_OBJECT: gvUnpackObject(t, j, out, depth); break;
    case JSON_ARRAY: gvUnpackArray(t, j, out, depth); break;
    case JSON_STRING:
      out->type = kGVjsonString;
      out->string = json_string_value(j);
      break;
    case JSON_INTEGER:
      out->type = kGVjsonInteger;
      out->integer = (int64_t)json_integer_value(j);
      break;
    case JSON_REAL:
      out->type = kGVjsonReal;
      out->real = json_real_value(j);
      break;
    case JSON_TRUE: out->type = kGVjsonTrue; break;
    case JSON_FALSE: out->type = kGVjsonFalse; break;
    default: break;  // null: no value
  }
}

bool gvJSONunpackRoot(GVjsonTree* tree, json_t* source) {
  if (!tree || !source) return false;
  // Converting into a used tree releases the previous source, so names and strings taken from it
  // earlier must no longer be used.
  if (tree->source) json_decref(tree->source);
  tree->source = source;
  tree->leftOut = 0;
  gvUnpack(tree, source, &tree->root, 0);
  return true;
}

int gvJSONfindName(const GVjsonObject* object, const char* name) {
  if (!object || !name) return -1;
  for (int i = 0; i < object->numNameValuePairs; i++)
    if (object->pairs[i].name && strcmp(object->pairs[i].name, name) == 0) return i;
  return -1;
}

const GVjsonValue* gvJSONget(const GVjsonObject* object, const char* name) {
  int i = gvJSONfindName(object, name);
  return i < 0 ? nullptr : &object->pairs[i].value;
}

// An empty result can mean an empty text, a missing pair or another type; gvJSONhasText tells the
// first from the others.
const char* gvJSONtext(const GVjsonObject* object, const char* name) {
  const GVjsonValue* v = gvJSONget(object, name);
  return v && v->type == kGVjsonString && v->string ? v->string : "";
}

bool gvJSONhasText(const GVjsonObject* object, const char* name) {
  const GVjsonValue* v = gvJSONget(object, name);
  return v && v->type == kGVjsonString && v->string;
}

int64_t gvJSONinteger(const GVjsonObject* object, const char* name, int64_t fallback) {
  const GVjsonValue* v = gvJSONget(object, name);
  return v && v->type == kGVjsonInteger ? v->integer : fallback;
}

bool gvJSONflag(const GVjsonObject* object, const char* name) {
  const GVjsonValue* v = gvJSONget(object, name);
  return v && v->type == kGVjsonTrue;
}

const GVjsonObject* gvJSONobject(const GVjsonObject* object, const char* name) {
  const GVjsonValue* v = gvJSONget(object, name);
  return v && v->type == kGVjsonObject ? v->object : nullptr;
}

const GVjsonArray* gvJSONarray(const GVjsonObject* object, const char* name) {
  const GVjsonValue* v = gvJSONget(object, name);
  return v && v->type == kGVjsonArray ? v->array : nullptr;
}
