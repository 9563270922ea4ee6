// The data map: the node header, value texts, the settings lookups and map-type keys.
#include <cstring>
#include <string>

#include "io_test_util.h"

// Pins down the text and table contents that the map code hands out, so a renamed column, a moved
// row or a changed type code fails here. The first two tests call the header and field-table
// functions without any shared state. The MapItems tests work on the fixture's `d`, reading its
// registry and index, formatting values that point into its window settings, and looking rows up
// by name or address. Error paths are checked through captured terminal text as well as return
// values.
static const char* kHeader =
    "id,type,data,selected,parent_id,branch_level,child_id,child_index,child_count,ch_input_id,ch_output_id,"
    "ch_last_updated,average,samples,aux_a_x,aux_a_y,aux_a_z,aux_b_x,aux_b_y,aux_b_z,color_shift,rotate_vec_x,"
    "rotate_vec_y,rotate_vec_z,rotate_vec_s,scale_x,scale_y,scale_z,translate_x,translate_y,translate_z,"
    "tag_offset_x,tag_offset_y,tag_offset_z,rotate_rate_x,rotate_rate_y,rotate_rate_z,rotate_x,rotate_y,rotate_z,"
    "scale_rate_x,scale_rate_y,scale_rate_z,translate_rate_x,translate_rate_y,translate_rate_z,translate_vec_x,"
    "translate_vec_y,translate_vec_z,shader,geometry,line_width,point_size,ratio,color_index,color_r,color_g,"
    "color_b,color_a,color_fade,texture_id,hide,freeze,topo,facet,auto_zoom_x,auto_zoom_y,auto_zoom_z,"
    "trigger_hi_x,trigger_hi_y,trigger_hi_z,trigger_lo_x,trigger_lo_y,trigger_lo_z,set_hi_x,set_hi_y,set_hi_z,"
    "set_lo_x,set_lo_y,set_lo_z,proximity_x,proximity_y,proximity_z,proximity_mode_x,proximity_mode_y,"
    "proximity_mode_z,segments_x,segments_y,segments_z,tag_mode,format_id,table_id,record_id,size\n";

TEST(MapDesc, NodeHeaderIsTheExactLineOf94Names) {
  char buf[2048];
  int n = gvMapNodeHeader(nullptr, buf, sizeof buf);
  // Building the string from n checks the returned length along with the text; n counts the
  // closing newline but no terminator.
  EXPECT_EQ(std::string(buf, (size_t)n), kHeader);
  int commas = 0;
  for (int i = 0; i < n; i++) commas += buf[i] == ',';
  // Commas only separate names, so 93 of them mean 94 columns.
  EXPECT_EQ(commas + 1, 94);
  EXPECT_EQ(gvMapNodeHeader(nullptr, nullptr, 100), 0);
  EXPECT_EQ(gvMapNodeHeader(nullptr, buf, 100), 0);  // too small: nothing half-written
  EXPECT_EQ(buf[0], '\0');
}

TEST(MapDesc, FieldTablesKeepTheirOrderAndCounts) {
  struct Case { int code, count; const char* first; const char* last; } cases[] = {
      {kGVtableNode, 52, "id", "size"},        {kGVtableCamera, 17, "id", "size"}, {kGVtableGrid, 5, "id", "size"},
      {kGVtablePin, 12, "id", "size"},         {kGVtableTag, 5, "id", "description"},
      {kGVtableChMap, 7, "id", "record_id"},   {kGVtableElementTypes, 18, "float", "GVfloatXYZ"},
  };
  for (const Case& c : cases) {
    int count = 0;
    const GVmapDesc* t = gvMapFieldTable(c.code, &count);
    // An assert rather than an expect, because the lines below dereference t and index it by
    // count.
    ASSERT_NE(t, nullptr) << c.code;
    EXPECT_EQ(count, c.count) << c.code;
    EXPECT_STREQ(t[0].name, c.first);
    EXPECT_STREQ(t[count - 1].name, c.last);
  }
  // Starts at 1 so that the 0 expected below can only come from the call, which must clear the
  // count for an unknown code.
  int count = 1;
  EXPECT_EQ(gvMapFieldTable(12, &count), nullptr);
  EXPECT_EQ(count, 0);
}

// Adds nothing to IoTest; it only gives these tests their own suite name.
class MapItems : public IoTest {};

TEST_F(MapItems, RegistryCountsAndIndex) {
  const GVmapRegistry& r = d->io.files.registry;
  EXPECT_EQ(r.mapTypeCount, 11);
  EXPECT_EQ(r.globalsCount, 22);
  EXPECT_EQ(r.oscCount, 28);  // the 25 built-in bindings and the three receiver settings
  // Compares addresses, so the index has to point at the shared tables themselves and not at
  // copies.
  EXPECT_EQ(d->map.descIndex[10], kGVnodeFieldTable);
  EXPECT_EQ(d->map.descIndex[5], kGVelementTypeTable);
  EXPECT_EQ(d->map.descIndex[11], nullptr);  // only 5, 10, 23, 24, 25 are indexed
  // Row 0 is a leading row, so a count of 22 still makes index 22 valid, and the count row sits
  // there.
  EXPECT_STREQ(r.globals[22].elementName, "item_count");
  EXPECT_EQ(r.globals[22].permissions, 1);
  EXPECT_STREQ(r.osc[24].elementName, "back_color_a");
  EXPECT_STREQ(r.osc[17].oscAddress, "/mrmr/textinput/7/ipad");
  EXPECT_EQ(r.osc[19].oscItemId, 1);
}

TEST_F(MapItems, ValueTextByTypeCode) {
  GVwindow& w = d->io.window;
  w.background_rgba[0] = 0.25f;
  w.window_size_xy[0] = 1280;
  w.window_size_xy[1] = 720;
  int three[3] = {1, 2, 3};
  unsigned char rgba[4] = {1, 2, 3, 255};
  float two[2] = {1.5f, -2};
  char s[16] = "abc";
  // The type code alone picks how the pointer is read: 36 takes two ints, 37 three, 44 four bytes,
  // 46 four floats. Type 1 gives "1" even with a null value, while 45 and 99 give "22" whatever
  // the value holds.
  struct Case { int type; void* v; const char* text; } cases[] = {
      {1, nullptr, "1"},           {27, &w.background_rgba[0], "0.250000"},
      {36, w.window_size_xy, "1280,720"}, {37, three, "1,2,3"}, {39, two, "1.500000,-2.000000"},
      {44, rgba, "1,2,3,255"},     {46, w.background_rgba, "0.250000,0.000000,0.000000,1.000000"},
      {47, s, "abc"},              {45, three, "22"},  {99, three, "22"},
  };
  for (const Case& c : cases) {
    GVmapItem item = {};
    item.type = c.type;
    item.value = c.v;
    item.valueSize = (int)sizeof s;
    char out[128];
    EXPECT_STREQ(gvMapItemValueText(&item, out, sizeof out), c.text) << c.type;
  }
  char small[4];
  GVmapItem item = {};
  item.type = 46;
  item.value = w.background_rgba;
  // Three characters and the terminator fill the four bytes, so "0.250000" is cut to "0.2".
  EXPECT_STREQ(gvMapItemValueText(&item, small, sizeof small), "0.2");  // bounded by the buffer
}

TEST_F(MapItems, ElementAndAddressLookups) {
  EXPECT_EQ(gvMapElementToPtr("rx_port", d), &d->io.osc.rxPort);
  EXPECT_EQ(gvMapElementToPtr("back_color_g", d), &d->io.window.background_rgba[1]);  // OSC list too
  EXPECT_EQ(gvMapElementToPtr("item_count", d), nullptr);   // both count rows excluded
  EXPECT_EQ(gvMapElementToItem("item_count", d), nullptr);
  GVmapItem* null = gvMapElementToItem("null", d);          // the OSC list's leading row
  ASSERT_NE(null, nullptr);
  EXPECT_EQ(null, &d->io.files.registry.osc[0]);
  // The row exists but its value is null, so a null pointer result does not by itself prove that a
  // name is absent; the item lookup tells the two apart.
  EXPECT_EQ(null->value, nullptr);
  {
    vt::TermCapture cap;
    EXPECT_EQ(gvMapElementToPtr(nullptr, d), nullptr);
    EXPECT_NE(cap.text().find(" err 4426 - gvMapElementToPtr str is NULL"), std::string::npos);
  }
  // Names compare over 261 characters at most.
  GVmapItem& url = d->io.files.registry.globals[19];
  std::string longName(300, 'q');
  // The name is a heap string owned by the row, so it is freed first and replaced with another
  // malloc block from strdup.
  free(url.elementName);
  url.elementName = strdup(longName.c_str());
  std::string other = longName.substr(0, 261) + "different tail";
  EXPECT_EQ(gvMapElementToPtr(other.c_str(), d), d->io.url);
  // With 260 characters the strings differ at the 261st, where one ends and the other still has a
  // q, so the match fails. The 261-character prefix above matches despite its different tail.
  EXPECT_EQ(gvMapElementToPtr(longName.substr(0, 260).c_str(), d), nullptr);

  vt::TermCapture cap;
  GVmapItem* fader = gvMapAddressToItem("/1/fader3", d);
  ASSERT_NE(fader, nullptr);
  EXPECT_STREQ(fader->elementName, "back_color_b");
  EXPECT_EQ(gvMapAddressToItem("/no/such", d), nullptr);
  EXPECT_EQ(cap.text(), "");  // the lookup is quiet unless osc_trace asks for its lines
  // Must follow the empty-text check, since the capture accumulates and the trace lines would stay
  // in it.
  d->io.osc.trace = 1;
  EXPECT_EQ(gvMapAddressToItem("/no/such", d), nullptr);
  EXPECT_NE(cap.text().find("OSC elementB: /2/push13\n"), std::string::npos);
  EXPECT_NE(cap.text().find("OSC Address: /no/such"), std::string::npos);
  EXPECT_EQ(gvMapAddressToItem(nullptr, d), nullptr);
  EXPECT_NE(cap.text().find("err 4430 - gvMapElementToPtr str is NULL"), std::string::npos);
}

TEST_F(MapItems, MapTypeKeysAndNames) {
  // Keys match on their beginning, so "gv_globals_idextra" still gives 35 and a whole header line
  // such as "gv_tag_id,record_id" gives 37. An empty name between prefix and suffix gives 1, and a
  // key that is not recognised gives 0.
  struct Case { const char* key; int type; } cases[] = {
      {"gv_globals_id", 35}, {"gv_globals_idextra", 35}, {"gv_node_id", 36}, {"gv_tag_id,record_id", 37},
      {"gv_map_id", 43},     {"gv_osc_id", 47},          {"gv_json_id", 44}, {"gv_snmp_id", 48},
      {"gv_kml_id", 46},     {"gv_xml_id", 45},          {"gv__id", 1},      {"globals_id", 0},
      {"gv_bogus", 0},       {"", 0},
  };
  vt::TermCapture cap;
  for (const Case& c : cases) EXPECT_EQ(gvMapTypeFromKey(c.key, d), c.type) << c.key;
  EXPECT_NE(cap.text().find("err 7822 - unknown native mapType: bogus..."), std::string::npos);
  EXPECT_EQ(cap.text().find("globals_id..."), std::string::npos);  // without the prefix: silent
  EXPECT_STREQ(gvMapTypeName(d, 36), "node");
  EXPECT_STREQ(gvMapTypeName(d, 41), "models");
  EXPECT_STREQ(gvMapTypeName(d, 42), "textures");
  // The key lookup does return 47 for "gv_osc_id", so a valid type code can still have no name and
  // callers need to handle null.
  EXPECT_EQ(gvMapTypeName(d, 47), nullptr);  // no name-table entry
  EXPECT_NE(cap.text().find(" err 4427 - unknown mapType"), std::string::npos);
}

TEST_F(MapItems, SetNodeElementOnlyTexture) {
  GVnode* p = pin();
  int v = 7;
  EXPECT_TRUE(gvSetNodeElement(d, &v, p, kGVelementTextureId));
  EXPECT_EQ(p->texture_id, 7);
  vt::TermCapture cap;
  EXPECT_FALSE(gvSetNodeElement(d, &v, p, 79));
  // v holds 7, so an unchanged 16 shows that the refused call did not write it here.
  EXPECT_EQ(p->geometry, 16);
  EXPECT_NE(cap.text().find("err 4486 - unknown node element"), std::string::npos);
}
