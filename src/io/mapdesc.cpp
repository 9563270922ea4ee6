// [SECTION] Descriptor tables
// [SECTION] Registry
// [SECTION] Header line and value text
// [SECTION] Lookups
//
// The tables are the column order of every file and database table built from them: never
// reorder an entry. Reads only constant data and the settings lists, so any thread may call
// the lookups once start-up has built the lists.
#include "io/mapdesc.h"

#include <cstdio>
#include <cstring>

#include "core/data.h"
#include "core/msg.h"
#include "io/io_data.h"
#include "scene/node.h"

// ------------------------------------------------------------------------------------------------
// [SECTION] Descriptor tables
// ------------------------------------------------------------------------------------------------

// Ends with the "count" entry that gvMapDescInit counts up to.
const GVmapDesc kGVmapTypeTable[] = {
    {0, kGVmapNull, "null", ""},
    {0, kGVmapGlobals, "globals", ""},
    {0, kGVmapNode, "node", ""},
    {0, kGVmapTag, "tag", ""},
    {0, kGVmapChannel, "channel", ""},
    {0, kGVmapTrack, "track", ""},
    {0, kGVmapGL, "gl", ""},
    {0, kGVmapCSV, "csv", ""},
    {0, kGVmapJSON, "json", ""},
    {0, kGVmapModels, "models", "Models data descriptor"},
    {0, kGVmapTextures, "textures", "Textures data descriptor"},
    {0, 52, "count", ""},
};

// Gives names to element type codes; the element column is 0 throughout. Codes 1, 3, 33, 36, 43
// and 47 have no entry, although the node table uses 3 for parent_id and child_id and the tag
// table uses 33, so a search here must cope with a code that is not found.
const GVmapDesc kGVelementTypeTable[] = {
    {0, 27, "float", ""},       {0, 28, "int", ""},          {0, 32, "ubyte", ""},
    {0, 30, "bool", ""},        {0, 48, "GLboolean", ""},    {0, 49, "GLubyte", ""},
    {0, 50, "GLint", ""},       {0, 51, "GLfloat", ""},      {0, 41, "GVfloatXYZA", ""},
    {0, 42, "GVfloatXYZS", ""}, {0, 46, "GVfloatRGBA", ""},  {0, 45, "GVfloatRGB", ""},
    {0, 37, "GVintXYZ", ""},    {0, 44, "GVubyteRGBA", ""},  {0, 35, "GVboolXYZS", ""},
    {0, 34, "GVboolXYZ", ""},   {0, 39, "GVfloatXY", ""},    {0, 40, "GVfloatXYZ", ""},
};
constexpr int kGVelementTypeCount = sizeof kGVelementTypeTable / sizeof kGVelementTypeTable[0];

// One entry is one field, which may be several columns in a file. The 52 fields become 94 columns
// in gvMapNodeHeader: the 18 three-part fields add 36, and rotate_vec and color add three each.
const GVmapDesc kGVnodeFieldTable[] = {
    {52, 28, "id", ""},           {53, 28, "type", ""},           {54, 28, "data", ""},
    {55, 28, "selected", ""},     {56, 3, "parent_id", ""},       {57, 28, "branch_level", ""},
    {58, 3, "child_id", ""},      {59, 28, "child_index", ""},    {60, 28, "child_count", ""},
    {61, 28, "ch_input_id", ""},  {62, 28, "ch_output_id", ""},   {63, 28, "ch_last_updated", ""},
    {64, 28, "average", ""},      {65, 28, "samples", ""},        {66, 37, "aux_a", ""},
    {67, 37, "aux_b", ""},        {68, 27, "color_shift", ""},    {69, 42, "rotate_vec", ""},
    {70, 40, "scale", ""},        {71, 40, "translate", ""},      {72, 40, "tag_offset", ""},
    {73, 40, "rotate_rate", ""},  {74, 40, "rotate", ""},         {75, 40, "scale_rate", ""},
    {76, 40, "translate_rate", ""}, {77, 40, "translate_vec", ""}, {78, 28, "shader", ""},
    {79, 28, "geometry", ""},     {80, 27, "line_width", ""},     {81, 27, "point_size", ""},
    {82, 27, "ratio", ""},        {83, 28, "color_index", ""},    {84, 44, "color", ""},
    {85, 28, "color_fade", ""},   {86, 28, "texture_id", ""},     {87, 30, "hide", ""},
    {88, 30, "freeze", ""},       {89, 28, "topo", ""},           {90, 28, "facet", ""},
    {91, 37, "auto_zoom", ""},    {92, 37, "trigger_hi", ""},     {93, 37, "trigger_lo", ""},
    {94, 40, "set_hi", ""},       {95, 40, "set_lo", ""},         {96, 40, "proximity", ""},
    {97, 37, "proximity_mode", ""}, {98, 37, "segments", ""},     {99, 28, "tag_mode", ""},
    {100, 28, "format_id", ""},   {101, 28, "table_id", ""},      {102, 28, "record_id", ""},
    {172, 28, "size", ""},
};
// gvMapNodeHeader loops up to kGVnodeFieldCount and uses it to tell the last column, so a count
// larger than the table would read past its end and a smaller one would drop fields.
static_assert(sizeof kGVnodeFieldTable / sizeof kGVnodeFieldTable[0] == kGVnodeFieldCount, "node fields");

// Fields that also exist on nodes keep the node table's codes (52, 53, 172). The codes have gaps,
// here from 110 to 112 and from 117 to 172, so an entry must be found by scanning and not by
// subtracting 52 from its code.
const GVmapDesc kGVcameraFieldTable[] = {
    {52, 28, "id", ""},          {53, 28, "type", ""},        {103, 28, "format", ""},
    {104, 28, "interlaced", ""}, {105, 28, "stereo_3d", ""},  {106, 27, "aspect_ratio", ""},
    {107, 27, "fps", ""},        {108, 28, "color_space", ""}, {109, 28, "width", ""},
    {110, 28, "height", ""},     {112, 27, "fov", ""},        {113, 27, "clip_near", ""},
    {114, 27, "clip_far", ""},   {115, 27, "aperture", ""},   {116, 27, "exposure", ""},
    {117, 28, "sensor_type", ""}, {172, 28, "size", ""},
};

const GVmapDesc kGVgridFieldTable[] = {
    {52, 28, "id", ""}, {53, 28, "type", ""}, {98, 37, "segments", ""}, {118, 30, "overlay", ""}, {172, 28, "size", ""},
};

const GVmapDesc kGVpinFieldTable[] = {
    {52, 28, "id", ""},            {53, 28, "type", ""},           {119, 27, "inner_radius", ""},
    {120, 27, "outer_radius", ""}, {121, 28, "radius_ratio", ""},  {122, 28, "screen_size", ""},
    {123, 28, "slices", ""},       {124, 28, "stacks", ""},        {125, 40, "translate_tex", ""},
    {126, 40, "scale_tex", ""},    {127, 42, "rotate_tex", ""},    {172, 28, "size", ""},
};

// The same column order as the rows gvTagText writes, where the first column is headed gv_tag_id
// instead of id.
const GVmapDesc kGVtagFieldTable[] = {
    {52, 28, "id", ""}, {102, 28, "record_id", ""}, {101, 28, "table_id", ""},
    {128, 33, "title", ""}, {129, 33, "description", ""},
};

const GVmapDesc kGVchMapFieldTable[] = {
    {52, 28, "id", ""},          {130, 28, "channel_id", ""},      {131, 28, "track_id", ""},
    {132, 33, "attribute", ""},  {133, 28, "track_table_id", ""},  {134, 28, "ch_map_table_id", ""},
    {102, 28, "record_id", ""},
};

const GVmapDesc kGVcolorFieldTable[] = {
    {52, 28, "id", ""}, {102, 28, "red", ""}, {101, 28, "green", ""}, {128, 28, "blue", ""}, {129, 28, "alpha", ""},
};

// Takes the array by reference, so the length comes from its type. A plain pointer, such as one of
// the registry's, does not compile here instead of giving a wrong count.
template <size_t N>
constexpr int gvCountOf(const GVmapDesc (&)[N]) { return (int)N; }

// Maps a table code to a constant table that the caller must not free. Both results are set
// together in the switch, so an unknown code leaves the null table and the zero count in step. The
// colour and map-type tables have no code here and are reached through the registry.
const GVmapDesc* gvMapFieldTable(int tableCode, int* count) {
  const GVmapDesc* t = nullptr;
  int n = 0;
  switch (tableCode) {
    case kGVtableElementTypes: t = kGVelementTypeTable; n = kGVelementTypeCount; break;
    case kGVtableNode: t = kGVnodeFieldTable; n = gvCountOf(kGVnodeFieldTable); break;
    case kGVtableTag: t = kGVtagFieldTable; n = gvCountOf(kGVtagFieldTable); break;
    case kGVtableCamera: t = kGVcameraFieldTable; n = gvCountOf(kGVcameraFieldTable); break;
    case kGVtableGrid: t = kGVgridFieldTable; n = gvCountOf(kGVgridFieldTable); break;
    case kGVtablePin: t = kGVpinFieldTable; n = gvCountOf(kGVpinFieldTable); break;
    case kGVtableChMap: t = kGVchMapFieldTable; n = gvCountOf(kGVchMapFieldTable); break;
    default: break;
  }
  // A caller that needs just the table may pass null for count.
  if (count) *count = n;
  return t;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Registry
// ------------------------------------------------------------------------------------------------

void gvMapDescInit(GVdata* data) {
  // Every registry pointer set below refers to a constant table, so a repeated call stores the
  // same values and releases nothing.
  data = gvData(data);
  if (!data) return;
  GVmapRegistry& r = data->io.files.registry;
  r.elementTypes = kGVelementTypeTable;
  r.nodeFields = kGVnodeFieldTable;
  r.cameraFields = kGVcameraFieldTable;
  r.gridFields = kGVgridFieldTable;
  r.pinFields = kGVpinFieldTable;
  r.tagFields = kGVtagFieldTable;
  r.chMapFields = kGVchMapFieldTable;
  r.colorFields = kGVcolorFieldTable;
  r.mapTypes = kGVmapTypeTable;
  // The "count" entry is what stops this loop; without it the loop would run off the table. With
  // the present table n ends at 11, the eleven real map types from "null" to "textures".
  int n = 0;
  while (strcmp(kGVmapTypeTable[n].name, "count") != 0) n++;
  r.mapTypeCount = n;
  // The index is addressed directly by table code, so it needs at least 26 slots for the highest
  // code used, 25. The tag and channel-map tables are not entered; gvMapFieldTable does return
  // them.
  const GVmapDesc** index = data->map.descIndex;
  index[kGVtableElementTypes] = kGVelementTypeTable;
  index[kGVtableNode] = kGVnodeFieldTable;
  index[kGVtableCamera] = kGVcameraFieldTable;
  index[kGVtableGrid] = kGVgridFieldTable;
  index[kGVtablePin] = kGVpinFieldTable;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Header line and value text
// ------------------------------------------------------------------------------------------------

// The column names of one descriptor entry, by its type code.
static int gvColumnNames(const GVmapDesc& d, char* out, size_t size) {
  // Multi-part types get one suffixed name per component, so "scale" with type 40 gives
  // "scale_x,scale_y,scale_z" and "color" with type 44 gives "color_r,color_g,color_b,color_a".
  // The result is snprintf's: the length the whole text needs, even if it was cut to size.
  const char* s = d.name;
  switch (d.type) {
    case 34: case 37: case 40: return snprintf(out, size, "%s_x,%s_y,%s_z", s, s, s);
    case 35: case 42: return snprintf(out, size, "%s_x,%s_y,%s_z,%s_s", s, s, s, s);
    case 41: return snprintf(out, size, "%s_x,%s_y,%s_z,%s_a", s, s, s, s);
    case 43: case 45: return snprintf(out, size, "%s_r,%s_g,%s_b", s, s, s);
    case 44: case 46: return snprintf(out, size, "%s_r,%s_g,%s_b,%s_a", s, s, s, s);
    // Every other code is a single column under the bare name, including 36 and 39, which have no
    // suffix case.
    default: return snprintf(out, size, "%s", s);
  }
}

// Writes all 94 names or nothing. The text comes from the constant table alone, so it works before
// gvMapDescInit has run.
int gvMapNodeHeader(GVdata* data, char* out, size_t outSize) {
  (void)data;
  if (!out || outSize == 0) return 0;
  size_t len = 0;
  for (int i = 0; i < kGVnodeFieldCount; i++) {
    // The copy below trusts n, which would exceed the buffer if a name list had been cut. The
    // longest one now, for rotate_vec, has 51 characters; a much longer field name would need a
    // larger buffer.
    char cols[256];
    int n = gvColumnNames(kGVnodeFieldTable[i], cols, sizeof cols);
    // the separator (or the line end) after these columns must fit as well, with the terminator
    if (n < 0 || len + (size_t)n + 2 > outSize) {
      // Earlier columns may already be in out, so the text is emptied to keep a caller from using
      // half a header.
      out[0] = '\0';
      return 0;
    }
    memcpy(out + len, cols, (size_t)n);
    len += (size_t)n;
    // The comma follows every field but the last, whose place is taken by the line end. This is a
    // bare newline, whereas the tables in mapfile.cpp end their lines with "\r\n".
    out[len++] = i + 1 < kGVnodeFieldCount ? ',' : '\n';
  }
  out[len] = '\0';
  return (int)len;
}

char* gvMapItemValueText(const GVmapItem* item, char* out, size_t outSize) {
  if (!out || outSize == 0) return out;
  out[0] = '\0';
  if (!item) return out;
  // Three views of the same bytes; the type code decides which one is read. The item's type must
  // therefore match what value points to, because apart from strings no case checks valueSize.
  const void* v = item->value;
  const int* i = static_cast<const int*>(v);
  const float* f = static_cast<const float*>(v);
  const unsigned char* b = static_cast<const unsigned char*>(v);
  int type = item->type;
  if (!v && type != kGVtypeCommand) type = -1;  // nothing to read: the unknown-type text
  switch (type) {
    // Command rows carry no value, so their text is a fixed "1" and the pointer is not touched.
    case kGVtypeCommand: snprintf(out, outSize, "1"); break;
    // "%f" prints six decimals: 0.5 becomes "0.500000", and a magnitude below 0.0000005 is written
    // as zero.
    case kGVtypeFloat: snprintf(out, outSize, "%f", (double)f[0]); break;
    case kGVtypeInt: snprintf(out, outSize, "%d", i[0]); break;
    case kGVtypeIntXY: snprintf(out, outSize, "%d,%d", i[0], i[1]); break;
    case kGVtypeIntXYZ: snprintf(out, outSize, "%d,%d,%d", i[0], i[1], i[2]); break;
    case kGVtypeFloatXY: snprintf(out, outSize, "%f,%f", (double)f[0], (double)f[1]); break;
    case kGVtypeFloatXYZ: snprintf(out, outSize, "%f,%f,%f", (double)f[0], (double)f[1], (double)f[2]); break;
    // The unsigned view matters: a component of 255 prints as 255, where a signed char would give
    // -1.
    case kGVtypeUbyteRGBA: snprintf(out, outSize, "%d,%d,%d,%d", b[0], b[1], b[2], b[3]); break;
    case kGVtypeFloatRGBA:
      snprintf(out, outSize, "%f,%f,%f,%f", (double)f[0], (double)f[1], (double)f[2], (double)f[3]);
      break;
    case kGVtypeString: {
      // bounded by the setting's own size: the buffer need not hold a terminator in reach
      size_t cap = item->valueSize > 0 ? (size_t)item->valueSize : 0;
      // The precision stops the read at the first terminator or at valueSize, whichever comes
      // first. A size of 0 or less gives an empty text, and outSize may shorten the result
      // further.
      snprintf(out, outSize, "%.*s", (int)strnlen(static_cast<const char*>(v), cap), static_cast<const char*>(v));
      break;
    }
    // Also reached by types that have a code but no case here, such as bool (30) and ubyte (32).
    default: snprintf(out, outSize, "22"); break;
  }
  return out;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Lookups
// ------------------------------------------------------------------------------------------------

static bool gvNameEquals(const char* a, const char* b) {
  // A null on either side is no match, so rows without a name are passed over. Names that agree in
  // their first 261 characters count as equal.
  return a && b && strncmp(a, b, kGVmapNameCompareMax) == 0;
}

// The first match wins, and settings are searched before OSC items, so a name present in both
// lists yields the setting. The result points into the live list: writing through it changes the
// setting, and the caller must not free it.
GVmapItem* gvMapElementToItem(const char* name, GVdata* data) {
  data = gvData(data);
  if (!data) return nullptr;
  const GVmapRegistry& r = data->io.files.registry;
  // The globals list from its second row to its last settings row: the leading "null" row and
  // the trailing "item_count" row take no part. Then the OSC list, which holds no count row.
  if (r.globals)
    for (int k = 1; k < r.globalsCount; k++)
      if (gvNameEquals(name, r.globals[k].elementName)) return &r.globals[k];
  if (r.osc)
    for (int k = 0; k < r.oscCount; k++)
      if (gvNameEquals(name, r.osc[k].elementName)) return &r.osc[k];
  return nullptr;
}

void* gvMapElementToPtr(const char* name, GVdata* data) {
  if (!name) {
    gvTermWrite(" err 4426 - gvMapElementToPtr str is NULL\n");
    return nullptr;
  }
  GVmapItem* item = gvMapElementToItem(name, data);
  // Null has two meanings here: no such item, or an item whose value is null, as command rows
  // have. A caller that must tell them apart uses gvMapElementToItem.
  return item ? item->value : nullptr;
}

// Finds the item bound to an incoming OSC address, settings first and then OSC items. The
// comparison is literal, so a wildcard character in a stored address matches just itself.
GVmapItem* gvMapAddressToItem(const char* address, GVdata* data) {
  data = gvData(data);
  if (!address) {
    gvTermWrite("err 4430 - gvMapElementToPtr str is NULL\n");
    return nullptr;
  }
  if (!data) return nullptr;
  const GVmapRegistry& r = data->io.files.registry;
  if (r.globals)
    for (int k = 0; k < r.globalsCount; k++) {
      const char* a = r.globals[k].oscAddress;
      // Settings without an OSC binding may hold an empty address; skipping them keeps an empty
      // incoming address from matching the first such row.
      if (a && *a && gvNameEquals(address, a)) return &r.globals[k];
    }
  // The lookup's lines are a trace of every received message: only with osc_trace.
  bool trace = data->io.osc.trace != 0;
  if (r.osc)
    for (int k = 0; k < r.oscCount; k++) {
      if (trace) gvTermPrintf("OSC elementB: %s\n", r.osc[k].oscAddress ? r.osc[k].oscAddress : "");
      if (gvNameEquals(address, r.osc[k].oscAddress)) return &r.osc[k];
    }
  // Reached when nothing matched, so the trace ends with the address that found no item.
  if (trace) {
    char shown[262];  // the address came from the network: no control characters to the terminal
    size_t n = 0;
    // Keeps at most 261 characters, as many as the comparison looks at. The unsigned cast leaves
    // bytes from 0x80 up alone, which a signed char would make negative and so turn into '?'.
    for (const char* a = address; *a && n + 1 < sizeof shown; a++) shown[n++] = (unsigned char)*a < 0x20 || *a == 0x7f ? '?' : *a;
    shown[n] = '\0';
    gvTermPrintf("OSC Address: %s\n", shown);
  }
  return nullptr;
}

const char* gvMapTypeName(GVdata* data, int mapType) {
  data = gvData(data);
  // Before gvMapDescInit has run the stored count is 0, so the table's own length less its "count"
  // entry is used. Either way type 52 is not a map type to this lookup.
  int count = data && data->io.files.registry.mapTypeCount > 0 ? data->io.files.registry.mapTypeCount
                                                               : gvCountOf(kGVmapTypeTable) - 1;
  for (int k = 0; k < count; k++)
    if (kGVmapTypeTable[k].type == mapType) return kGVmapTypeTable[k].name;
  // Codes defined in the header but absent from the table end here too: XML, KML, OSC and SNMP.
  gvPostMsg(data, " err 4427 - unknown mapType", kGVmsgLevelError);
  return nullptr;
}

int gvMapTypeFromKey(const char* key, GVdata* data) {
  // A key without the prefix is not an error: the node header starts with "id" and returns 0 with
  // no message.
  if (!key || strncmp(key, "gv_", 3) != 0) return 0;
  // For "gv_tag_id,record_id" the rest is "tag_id,record_id", which matches "tag_id" and gives 37.
  const char* rest = key + 3;
  struct Key {
    const char* text;
    int type;
  };
  static const Key keys[] = {
      {"globals_id", kGVmapGlobals}, {"node_id", kGVmapNode}, {"tag_id", kGVmapTag},
      {"map_id", kGVmapCSV},         {"osc_id", kGVmapOSC},   {"json_id", kGVmapJSON},
      {"snmp_id", kGVmapSNMP},       {"kml_id", kGVmapKML},   {"xml_id", kGVmapXML},
      {"_id", 1},
  };
  // Each key compares only its own length: a longer first column still matches.
  for (const Key& k : keys)
    if (strncmp(rest, k.text, strlen(k.text)) == 0) return k.type;
  gvPostMsgf(gvData(data), kGVmsgLevelError, "err 7822 - unknown native mapType: %.20s...", rest);
  return 0;
}

bool gvSetNodeElement(GVdata* data, const void* value, GVnode* node, int element) {
  data = gvData(data);
  // Texture id (86) is the one element that can be set. The value is read as an int, so the caller
  // must pass a pointer to one.
  if (element != kGVelementTextureId || !value || !node) {
    gvPostMsg(data, "err 4486 - unknown node element", kGVmsgLevelError);
    return false;
  }
  node->texture_id = *static_cast<const int*>(value);
  return true;
}
