// Node record and types: the default scene, per-type defaults, palette, topologies, presets.
#include <climits>
#include <cstring>

#include "scene_test_util.h"

TEST_F(SceneTest, DefaultSceneHasTheFixedRootsAndIds) {
  startScene();
  GVmap& m = d->map;
  ASSERT_EQ(m.nodeRootCount, 4);
  EXPECT_EQ(m.nodeCount, 7);
  // In this table a parentId of 0 stands for no parent, and a root of -1 marks a node that is not
  // in the root list.
  struct Row { int id; int type; int parentId; int root; } rows[] = {
      {1, kGVnodeTypeNull, 0, 0}, {2, kGVnodeTypeCamera, 0, 1}, {3, kGVnodeTypeCamera, 2, -1},
      {4, kGVnodeTypeCamera, 2, -1}, {5, kGVnodeTypeCamera, 2, -1}, {6, kGVnodeTypeGrid, 0, 2},
      {7, kGVnodeTypeHud, 0, 3},
  };
  for (const Row& r : rows) {
    GVnode* n = byId(r.id);
    ASSERT_NE(n, nullptr) << r.id;
    EXPECT_EQ(n->type, r.type) << r.id;
    EXPECT_EQ(n->parent ? n->parent->id : 0, r.parentId) << r.id;
    if (r.root >= 0) {
      EXPECT_EQ(m.roots[r.root], n) << r.id;
    }
  }
  GVnode* cam = m.roots[1];
  ASSERT_EQ(cam->child_count, 3);
  // The camera root's child_index is 2, the index of the last of its three children.
  EXPECT_EQ(cam->child_index, 2);
  EXPECT_EQ(m.currentCam, cam);
  EXPECT_EQ(m.active, cam);
  EXPECT_EQ(m.activeRootIndex, 1);
  EXPECT_EQ(m.roots[2]->texture_id, 1);
  EXPECT_EQ(m.roots[3]->tag_mode, 1);
  EXPECT_EQ(sceneProblems(d), "");

  // Poses of the root camera and presets 1..3 on its children.
  struct Pose { int id; float t[3]; float r[3]; } poses[] = {
      {2, {-27, -25, 9}, {75, 30, 0}},   {3, {-0.5f, 0, 571.75f}, {0, 0, 0}},
      {4, {0, -90, 7}, {90, 0, 0}},      {5, {85, 0, 7}, {90, -90, 0}},
  };
  for (const Pose& p : poses) {
    GVnode* n = byId(p.id);
    for (int i = 0; i < 3; i++) {
      EXPECT_FLOAT_EQ(n->translate[i], p.t[i]) << p.id << " axis " << i;
      EXPECT_FLOAT_EQ(n->rotate[i], p.r[i]) << p.id << " axis " << i;
    }
    // The fixed cameras have this trigger off, unlike a new pin, where it is 1.
    EXPECT_EQ(n->trigger_lo[2], 0);
    // data is an untyped pointer, so the record type is asserted before the cast; reading another
    // record as a camera would run past its end.
    ASSERT_EQ(gvNodeDataType(n), kGVnodeTypeCamera);
    EXPECT_EQ(static_cast<GVcamera*>(n->data)->id, p.id);
  }
  // A second call changes nothing.
  gvDefaultScene(d);
  // The HUD root is made through its own call, so that one is repeated as well; a second HUD would
  // bring the counts to 5 and 8.
  gvHudRootNew(d);
  EXPECT_EQ(m.nodeRootCount, 4);
  EXPECT_EQ(m.nodeCount, 7);
}

TEST_F(SceneTest, NewRootPinHasTheGeneralAndPinDefaults) {
  startScene();
  GVnode* p = pin();
  ASSERT_NE(p, nullptr);
  // Ids continue after the seven fixed nodes, so the first node a test adds is 8. A further
  // default node would shift this.
  EXPECT_EQ(p->id, 8);
  EXPECT_EQ(p->topo, kGVtopoPin);
  // A root pin gets geometry 16, while a child with the default topology gets 7, so the value
  // depends on the node's place in the tree.
  EXPECT_EQ(p->geometry, 16);
  const unsigned char c[4] = {50, 101, 101, 255};
  EXPECT_EQ(memcmp(p->color, c, 4), 0);
  for (int i = 0; i < 3; i++) EXPECT_EQ(p->scale[i], 1.0f);
  EXPECT_EQ(p->samples, 1);
  EXPECT_EQ(p->segments[0], 16);
  EXPECT_EQ(p->segments[1], 16);
  EXPECT_EQ(p->segments[2], 0);
  EXPECT_EQ(p->trigger_lo[0], 0);
  EXPECT_EQ(p->trigger_lo[1], 0);
  EXPECT_EQ(p->trigger_lo[2], 1);
  EXPECT_EQ(p->size, 420);
  EXPECT_FLOAT_EQ(p->tag_offset[2], 5.5f);
  EXPECT_FLOAT_EQ(p->ratio, 0.1f);
  EXPECT_FLOAT_EQ(p->line_width, 1.0f);
  EXPECT_FLOAT_EQ(p->worldPos[2], 5.0f);
  EXPECT_EQ(p->childCapacity, 4);
  EXPECT_EQ(p->branch_level, 0);
  EXPECT_EQ(d->map.roots[4], p);
  ASSERT_EQ(gvNodeDataType(p), kGVnodeTypePin);
  GVpin* rec = static_cast<GVpin*>(p->data);
  EXPECT_EQ(rec->id, 8);
  EXPECT_FLOAT_EQ(rec->inner_radius, 0.1f);
  EXPECT_EQ(rec->radius_ratio, 40);
  EXPECT_EQ(rec->slices, 7);
  EXPECT_EQ(rec->stacks, 16);
  EXPECT_FLOAT_EQ(rec->scale_tex[1], 1.0f);
  // The record stores its own byte size in its last field, so adding or reordering fields shows up
  // here.
  EXPECT_EQ(rec->size, 76);
}

TEST_F(SceneTest, TypeDefaultsOfGridHudLinkAndRecords) {
  startScene();
  GVnode* g = d->map.roots[2];
  EXPECT_EQ(g->color_index, 3);
  const unsigned char gc[4] = {0, 0, 255, 150};
  EXPECT_EQ(memcmp(g->color, gc, 4), 0);
  EXPECT_FLOAT_EQ(g->aux_a[0], 30.0f);
  EXPECT_EQ(g->segments[0], 12);
  EXPECT_EQ(g->segments[1], 6);
  EXPECT_EQ(g->trigger_lo[2], 0);
  GVgrid* gr = static_cast<GVgrid*>(g->data);
  // Or-ing the three values gives 0 only if each is 0. The grid's 12 by 6 divisions are held in
  // the node, not in this record.
  EXPECT_EQ(gr->segments[0] | gr->segments[1] | gr->segments[2], 0);
  EXPECT_EQ(gr->size, 28);

  GVnode* hud = d->map.roots[3];
  EXPECT_EQ(hud->color_index, 15);
  EXPECT_EQ(hud->color[3], 127);
  // The HUD has no type record, so code that handles nodes in general must expect a null data
  // pointer.
  EXPECT_EQ(hud->data, nullptr);

  GVnode* a = pin();
  GVnode* b = pin();
  GVnode* link = gvNodeLink(d, b, a);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->geometry, 19);
  EXPECT_EQ(link->topo, 0);

  struct Case { int type; int size; } cases[] = {{kGVnodeTypeVideo, 96}, {kGVnodeType3, 36}, {kGVnodeType4, 28}};
  for (const Case& c : cases) {
    GVnode* n = gvNodeNew(a, d, c.type);
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(gvNodeDataType(n), c.type);
    EXPECT_EQ(static_cast<int*>(n->data)[0], n->id);
    // The records are read as plain ints to pin their layout: the node id comes first and the byte
    // size last. For the video record that is int 96 / 4 - 1 = 23.
    EXPECT_EQ(reinterpret_cast<int*>(n->data)[c.size / 4 - 1], c.size) << c.type;
  }
}

TEST(ScenePalette, IndexIsReducedStoredBackAndAlphaKept) {
  // In C++ the remainder keeps the sign, so -21 % 20 is -1 and needs 20 added to become 19. The
  // INT_MIN row is worked out in long long and gives 12.
  struct Case { int in; int out; } cases[] = {
      {0, 0}, {19, 19}, {20, 0}, {39, 19}, {45, 5}, {-1, 19}, {-20, 0}, {-21, 19}, {-40, 0},
      {INT_MIN, (int)(((long long)INT_MIN % 20 + 20) % 20)}, {INT_MAX, INT_MAX % 20},
  };
  for (const Case& c : cases) {
    int index = c.in;
    // Alpha starts at 77 because the palette sets only red, green and blue; a node's transparency
    // must survive a change of colour.
    unsigned char color[4] = {1, 2, 3, 77};
    gvSetIndexColor(&index, color);
    EXPECT_EQ(index, c.out) << c.in;
    const unsigned char* p = gvPaletteColor(c.out);
    EXPECT_EQ(color[0], p[0]) << c.in;
    EXPECT_EQ(color[1], p[1]) << c.in;
    EXPECT_EQ(color[2], p[2]) << c.in;
    EXPECT_EQ(color[3], 77) << c.in;
  }
  // The loop compares with the palette itself and would pass with any colours in it. These two
  // fixed samples, 19 as white and 17 as orange, tie the table to real values.
  int i = -1;
  unsigned char white[4] = {};
  gvSetIndexColor(&i, white);
  EXPECT_EQ(white[0], 255);
  EXPECT_EQ(white[2], 255);
  i = 17;
  gvSetIndexColor(&i, white);
  EXPECT_EQ(white[0], 197);
  EXPECT_EQ(white[1], 82);
  EXPECT_EQ(white[2], 0);
}

TEST_F(SceneTest, SetTopoAppliesGeometryTagOffsetAndPostsTheLine) {
  startScene();
  GVnode* root = pin();
  GVnode* child = pin(root);
  struct Case { int topo; int childGeometry; const char* line; } cases[] = {
      {0, 7, "topo: 0 default"}, {1, 1, "topo: 1 cube"},    {2, 3, "topo: 2 sphere"},
      {6, 19, "topo: 6 rod"},    {8, 24, "topo: 8 grid"},   {9, 0, "topo: 9 zcube"},
      {12, 18, "topo: 12 zcylinder"}, {14, 5, "topo: 14 cone"}, {17, 23, "topo: 17 mesh"},
  };
  for (const Case& c : cases) {
    // A fresh capture for each case keeps an earlier line from satisfying a later search.
    vt::TermCapture cap;
    child->topo = c.topo;
    gvSetTopo(child, d);
    EXPECT_EQ(child->geometry, c.childGeometry) << c.topo;
    EXPECT_NE(cap.text().find(std::string(c.line) + "\n"), std::string::npos) << cap.text();
  }
  // The same topology 0 that gave the child 7 gives a root 16.
  root->topo = 0;
  gvSetTopo(root, d);
  EXPECT_EQ(root->geometry, 16);

  // Topology 13 and codes from outside the table keep the geometry and post the bare line.
  for (int topo : {13, 18, -1, 1000}) {
    vt::TermCapture cap;
    // 11 is not the geometry of any case above, so finding it unchanged proves that nothing was
    // written.
    child->geometry = 11;
    child->topo = topo;
    gvSetTopo(child, d);
    EXPECT_EQ(child->geometry, 11) << topo;
    EXPECT_EQ(cap.text(), "topo: " + std::to_string(topo) + "\n");
  }
}

TEST_F(SceneTest, TagOffsetFollowsTypeTopologyAndGeometry) {
  startScene();
  GVnode* p = pin();
  struct Case { int topo; int geometry; float y; float z; } cases[] = {
      {kGVtopoRod, 16, 0, 10.0f}, {kGVtopoPin, 6, 1.5f, 0}, {kGVtopoPin, 7, 1.5f, 0},
      {kGVtopoPin, 16, 0, 5.5f},  {kGVtopoPin, 17, 0, 5.5f}, {kGVtopoPin, 3, 0, 1.0f},
  };
  // One pin runs through all the cases, so each call must write both axes: after the rod's z of
  // 10, geometry 6 has to bring z back to 0 while it sets y to 1.5.
  for (const Case& c : cases) {
    p->topo = c.topo;
    p->geometry = c.geometry;
    gvSetTagOffset(p);
    EXPECT_FLOAT_EQ(p->tag_offset[1], c.y) << c.topo << "/" << c.geometry;
    EXPECT_FLOAT_EQ(p->tag_offset[2], c.z) << c.topo << "/" << c.geometry;
  }
  GVnode* cam = d->map.roots[1];
  // The 9 is planted so that the 0 expected below can only come from the call, not from the node's
  // starting state.
  cam->tag_offset[2] = 9;
  gvSetTagOffset(cam);
  EXPECT_FLOAT_EQ(cam->tag_offset[2], 0.0f);
}

TEST_F(SceneTest, CameraPresetResetsTheRecordInPlace) {
  startScene();
  GVnode* cam = byId(3);
  // The pointer is kept to show that the reset refills the same record. A new allocation would
  // leave other holders of the old pointer dangling.
  void* record = cam->data;
  // Field of view and position are spoiled first, so the defaults checked below must have been
  // written by the preset.
  static_cast<GVcamera*>(record)->fov = 90.0f;
  cam->translate[0] = 123;
  gvSetCameraPreset(cam, 7);  // any other preset
  EXPECT_EQ(cam->data, record);
  EXPECT_FLOAT_EQ(static_cast<GVcamera*>(record)->fov, 35.0f);
  EXPECT_FLOAT_EQ(static_cast<GVcamera*>(record)->clip_far, 2000.0f);
  EXPECT_EQ(static_cast<GVcamera*>(record)->size, 196);
  EXPECT_FLOAT_EQ(cam->translate[0], -27.0f);
  // This fallback pose shares x = -27 with the root camera but turns by 15 on this axis, not by
  // 30, so the two are not interchangeable.
  EXPECT_FLOAT_EQ(cam->rotate[1], 15.0f);
}
