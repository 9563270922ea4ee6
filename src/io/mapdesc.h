// The data map: constant descriptor tables of every persistent record (map types, node, camera,
// grid, pin, tag, channel-map and colour fields, element types), the settings item record and
// the lookups over them. The tables never change after start-up; any thread may read them.
#pragma once

#include <cstddef>
#include <cstdint>

struct GVdata;
struct GVnode;

// One entry of a descriptor table.
struct GVmapDesc {
  int32_t element;           // code of the field (0 in the map-type table)
  int32_t type;              // element type code (the map-type code in the map-type table)
  const char* name;          // column or record name
  const char* description;   // free text, "" unless stated
};

// Element type codes.
enum : int {
  kGVtypeCommand = 1,        // a settings item that triggers a command
  kGVtypeNodeRef = 3,        // pointer to another node, stored as its id
  kGVtypeFloat = 27,
  kGVtypeInt = 28,
  kGVtypeBool = 30,
  kGVtypeUbyte = 32,
  kGVtypeText = 33,          // title or description string
  kGVtypeBoolXYZ = 34,
  kGVtypeBoolXYZS = 35,
  kGVtypeIntXY = 36,
  kGVtypeIntXYZ = 37,
  kGVtypeFloatXY = 39,
  kGVtypeFloatXYZ = 40,
  kGVtypeFloatXYZA = 41,
  kGVtypeFloatXYZS = 42,
  kGVtypeIntRGB = 43,
  kGVtypeUbyteRGBA = 44,
  kGVtypeFloatRGB = 45,
  kGVtypeFloatRGBA = 46,
  kGVtypeString = 47,        // character array
  kGVtypeGLboolean = 48,
  kGVtypeGLubyte = 49,
  kGVtypeGLint = 50,
  kGVtypeGLfloat = 51,
};

// Map types, also the loader's file-type codes.
enum : int {
  kGVmapNull = 0,
  kGVmapGlobals = 35,
  kGVmapNode = 36,
  kGVmapTag = 37,
  kGVmapChannel = 38,
  kGVmapTrack = 39,
  kGVmapGL = 40,
  kGVmapModels = 41,
  kGVmapTextures = 42,
  kGVmapCSV = 43,
  kGVmapJSON = 44,
  kGVmapXML = 45,
  kGVmapKML = 46,
  kGVmapOSC = 47,
  kGVmapSNMP = 48,
};

// Table codes by which other subsystems (the database layer) ask for a field table.
enum : int {
  kGVtableElementTypes = 5,
  kGVtableNode = 10,
  kGVtableTag = 11,
  kGVtableCamera = 23,
  kGVtableGrid = 24,
  kGVtablePin = 25,
  kGVtableChMap = 26,
};

constexpr int kGVelementCommand = 4351;  // element code of a settings item that issues a command
constexpr int kGVelementTextureId = 86;
constexpr int kGVnodeFieldCount = 52;
constexpr int kGVnodeColumnCount = 94;
constexpr int kGVmapNameCompareMax = 261;  // element names and OSC addresses compare this far

// A named, typed setting or OSC binding.
struct GVmapItem {
  void* value;               // the mapped field inside the record; null for "null" and command rows
  int type;                  // element type code (27, 28, 36, 46, 47, or 1 for a command)
  int element;               // element code (139..171, or 4351)
  int permissions;           // 0 settings, 1 the trailing "item_count" row
  char* mapPath;             // "gv_gl", "gv_db", "osc" ...
  int itemId;                // 1 for settings, the command code for command rows, 0 for "null"
  char* elementName;         // name by which the globals file addresses the setting
  char* typeTag;             // one letter per component: "i", "ff", "s"
  char* oscMapPath;          // "osc" for OSC items
  int oscItemId;
  char* oscAddress;          // pattern matched against incoming OSC messages
  char* oscTypeTag;
  char* name;
  char* description;
  char* note;
  int valueSize;             // bytes the value holds: how far a read may write (strings: buffer size)
};

// Tables and their entry counts (the map-type table's count excludes its "count" entry).
extern const GVmapDesc kGVmapTypeTable[];
extern const GVmapDesc kGVelementTypeTable[];
extern const GVmapDesc kGVnodeFieldTable[];
extern const GVmapDesc kGVcameraFieldTable[];
extern const GVmapDesc kGVgridFieldTable[];
extern const GVmapDesc kGVpinFieldTable[];
extern const GVmapDesc kGVtagFieldTable[];
extern const GVmapDesc kGVchMapFieldTable[];
extern const GVmapDesc kGVcolorFieldTable[];
// The field table of a table code and its length; null (count 0) for any other code.
const GVmapDesc* gvMapFieldTable(int tableCode, int* count);

// Fills the registry pointers and the descriptor index (codes 5, 10, 23, 24, 25); counts the
// map-type table. Safe to call again.
void gvMapDescInit(GVdata* data);

// The node table's header line into out (at most outSize bytes, terminated); returns the
// characters written, 0 for a null buffer or one too small for the whole line.
int gvMapNodeHeader(GVdata* data, char* out, size_t outSize);
// The item's value as text into out (bounded; terminated). Returns out.
char* gvMapItemValueText(const GVmapItem* item, char* out, size_t outSize);
// Value pointer of the first item with this element name, or null.
void* gvMapElementToPtr(const char* name, GVdata* data);
// The item itself (same search); null when none.
GVmapItem* gvMapElementToItem(const char* name, GVdata* data);
GVmapItem* gvMapAddressToItem(const char* address, GVdata* data);
const char* gvMapTypeName(GVdata* data, int mapType);   // null when unknown
int gvMapTypeFromKey(const char* key, GVdata* data);    // 0 when not a native key
bool gvSetNodeElement(GVdata* data, const void* value, GVnode* node, int element);
