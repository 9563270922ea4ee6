// The dispatcher: the ready flag, the main-thread hand-over and the selection rule.
#include <cctype>
#include <set>
#include <string>
#include <thread>

#include "ctrl_fixture.h"

using CtrlDispatch = CtrlTest;

TEST_F(CtrlDispatch, RefusedBeforeStartupWithThePrintedLine) {
  d->ctrl.ready = false;
  int before = d->io.window.backgroundWhite;
  vt::TermCapture cap;
  gvCtrlCommand(kGVcmdBackground, d);
  EXPECT_EQ(cap.text(), "err 6238 -  gvCtrlCommand called before initialized\n");
  EXPECT_EQ(d->io.window.backgroundWhite, before);
  EXPECT_EQ(d->io.msg.index, 0);  // printed, not posted
}

TEST_F(CtrlDispatch, OtherThreadsGoThroughTheMainQueueWithTheirModifiers) {
  gvMainThreadMark();
  d->io.window.subsample = 8;
  std::thread worker([&] {
    gvCtrlCommand(kGVcmdBackground, d);                   // called directly: queued, no modifiers
    gvCtrlCommandPost(d, kGVcmdSubsample, kGVmodShift);  // posted with Shift: halves
  });
  worker.join();
  EXPECT_EQ(d->io.window.backgroundWhite, 0);  // nothing ran on the worker
  EXPECT_EQ(d->io.window.subsample, 8);
  EXPECT_EQ(gvMainPending(d), 2);
  frame();
  EXPECT_EQ(d->io.window.backgroundWhite, 1);
  EXPECT_EQ(d->io.window.subsample, 4);
}

// Three pins selected, the active one among them: all three change, the active node stays.
TEST_F(CtrlDispatch, SelectedActivePinAppliesToTheWholeSelection) {
  GVnode* a = root();
  GVnode* b = root();
  GVnode* c = root();
  GVnode* other = root();
  for (GVnode* n : {a, b, c}) n->selected = 1;
  activate(cam());
  activate(b);
  GVnode* prev = d->map.prevActive;
  auto lines = run(kGVcmdAlphaDown);
  for (GVnode* n : {a, b, c}) EXPECT_EQ(n->color[3], 245) << n->id;
  EXPECT_EQ(other->color[3], 255);
  EXPECT_EQ(d->map.active, b);
  EXPECT_EQ(d->map.prevActive, prev);
  EXPECT_EQ(d->io.cmdNodeCount, 0);
  EXPECT_EQ(lines, std::vector<std::string>(3, "alpha: 245"));
}

TEST_F(CtrlDispatch, OnlyTheFirstFiveNodesPostTheirLine) {
  std::vector<GVnode*> pins;
  for (int i = 0; i < 4; i++) {
    GVnode* r = root();
    pins.push_back(r);
    pins.push_back(child(r));
  }
  for (GVnode* n : pins) n->selected = 1;
  activate(pins[0]);
  auto lines = run(kGVcmdAlphaDown);
  for (GVnode* n : pins) EXPECT_EQ(n->color[3], 245);
  EXPECT_EQ(lines.size(), 5u);
  for (auto& l : lines) EXPECT_EQ(l, "alpha: 245");
  EXPECT_EQ(run1(kGVcmdHide), "Hide|Hide|Hide|Hide|Hide");  // the limit is per command
}

TEST_F(CtrlDispatch, UnselectedActivePinChangesAlone) {
  GVnode* a = root();
  GVnode* b = root();
  b->selected = 1;
  activate(a);
  EXPECT_EQ(run1(kGVcmdAlphaDown), "alpha: 245");
  EXPECT_EQ(a->color[3], 245);
  EXPECT_EQ(b->color[3], 255);
}

TEST_F(CtrlDispatch, SelectToolAppliesToTheSelectionWhateverIsActive) {
  GVnode* a = root();
  GVnode* b = root();
  b->selected = 1;
  activate(cam());
  d->io.mouse.tool = kGVtoolSelect;
  run(kGVcmdAlphaDown);
  EXPECT_EQ(a->color[3], 255);
  EXPECT_EQ(b->color[3], 245);
  EXPECT_EQ(cam()->color[3], 255);
  EXPECT_EQ(d->map.active, cam());
}

TEST_F(CtrlDispatch, TextTagToolStepsEveryDataNodeAndClearAllTurnsTagsOff) {
  GVnode* a = root();
  GVnode* ac = child(a);
  GVnode* b = root();
  a->selected = 1;
  b->tag_mode = 6;
  activate(a);
  d->io.mouse.tool = kGVtoolTextTag;
  run(kGVcmdColorNext);
  EXPECT_EQ(a->tag_mode, 1);
  EXPECT_EQ(ac->tag_mode, 1);
  EXPECT_EQ(b->tag_mode, 1);  // 6 -> 7 wraps to 1, unselected as it is
  EXPECT_EQ(a->color_index, 0);  // the command itself did not run
  EXPECT_EQ(cam()->tag_mode, 0);
  run(kGVcmdClearAll);  // deselect over every data tree
  for (GVnode* n : {a, ac, b}) EXPECT_EQ(n->tag_mode, 0);
}

TEST_F(CtrlDispatch, HideToolHidesFromLevelTwoOnClearAllAndShowsOtherwise) {
  GVnode* r = root();
  GVnode* c1 = child(r);
  GVnode* c2 = child(c1);
  r->selected = 1;
  activate(r);
  d->io.mouse.tool = kGVtoolHide;
  run(kGVcmdClearAll);
  EXPECT_EQ(r->hide, 0);
  EXPECT_EQ(c1->hide, 0);
  EXPECT_EQ(c2->hide, 1);
  r->selected = 1;  // deselect is not applied under the hide tool
  run(kGVcmdAlphaUp);
  EXPECT_EQ(c2->hide, 0);
}

TEST_F(CtrlDispatch, ALinkIsVisitedOnceFromItsFirstEnd) {
  GVnode* a = root();
  GVnode* b = root();
  GVnode* link = gvNodeLink(d, b, a);
  ASSERT_NE(link, nullptr);
  a->selected = 1;
  activate(a);
  d->io.mouse.tool = kGVtoolTextTag;
  run(kGVcmdColorNext);
  EXPECT_EQ(link->tag_mode, 1);
  EXPECT_EQ(a->tag_mode, 1);
  EXPECT_EQ(b->tag_mode, 1);
}

TEST_F(CtrlDispatch, ADamagedTreeThatLoopsBackStopsWithAMessage) {
  GVnode* r = root();
  GVnode* c = child(r);
  r->selected = 1;
  activate(r);
  c->child[c->child_count++] = r;  // a child array pointing back up
  auto lines = run(kGVcmdAlphaDown);
  c->child[--c->child_count] = nullptr;
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("err 6241 - tree below id: "), std::string::npos) << lines.back();
}

TEST_F(CtrlDispatch, PerNodeCommandWithoutAnActiveNodeIsANumberedError) {
  d->map.active = nullptr;
  EXPECT_EQ(run1(kGVcmdAlphaUp), "err 6239 - command 4320: no active node");
}

// Codes routed to a family without an effect do nothing silently; codes without an entry are
// refused with a numbered line, and neither changes the scene.
TEST_F(CtrlDispatch, SpareCodesDoNothingAndUnknownCodesAreRefused) {
  GVnode* r = root();
  activate(r);
  int nodes = d->map.nodeCount;
  for (int code : {18, 19, 4265, 4306, 4331, 4332, 4341}) EXPECT_EQ(run1(code), "") << code;
  for (int code : {0, 17, 23, 4241, 4256, 4258, 4264, 4308, 4354, 99999, -5})
    EXPECT_EQ(run1(code), "err 6244 - unknown command code: " + std::to_string(code));
  EXPECT_EQ(d->map.active, r);
  EXPECT_EQ(d->map.nodeCount, nodes);
}

// The routing rules as written for the dispatcher, independent of the table: every code 1..4353
// has the family they give, or no entry at all.
static const char* routedFamily(int c) {
  auto in = [c](int lo, int hi) { return c >= lo && c <= hi; };
  if (in(1, 16) || c == 18 || c == 19 || c == 21 || c == 22) return "app";
  if (c == 20 || c == 4242 || c == 4306 || c == 4307 || in(4311, 4314) || c == 4346 || in(4350, 4353)) return "view";
  if (in(4244, 4255) || c == 4257 || in(4259, 4263) || in(4265, 4270) || c == 4279 || c == 4348 || c == 4349)
    return "node";
  if (in(4271, 4278)) return "demo";
  if (in(4280, 4305)) return "navigate";
  if (c == 4243 || c == 4309 || c == 4310 || c == 4315 || c == 4316 || c == 4320 || c == 4321 || in(4326, 4345) ||
      c == 4347)
    return "property";
  return nullptr;
}

TEST_F(CtrlDispatch, EveryCodeHasItsFamilyAndNameOrIsRefused) {
  // A selected active pin with the Text Tag tool: any code that reached the selection rule would
  // advance the tag mode of every pin.
  GVnode* a = root();
  a->selected = 1;
  activate(a);
  d->io.mouse.tool = kGVtoolTextTag;
  std::set<std::string> names;
  int entries = 0;
  for (int code = 0; code <= kGVcmdCodeMax + 1; code++) {
    SCOPED_TRACE(code);
    const char* want = routedFamily(code);
    const GVcmdEntry* e = gvCmdFind(code);
    if (want) {
      ASSERT_NE(e, nullptr);
      entries++;
      EXPECT_EQ(e->code, code);
      EXPECT_STREQ(gvCmdFamilyName(e->family), want);
      ASSERT_NE(gvCmdName(code), nullptr);
      std::string name = gvCmdName(code);
      EXPECT_TRUE(names.insert(name).second) << "name used twice: " << name;
      EXPECT_EQ(gvCmdByName(name.c_str()), code);
      EXPECT_EQ(gvCmdByName(("kGVcmd" + name).c_str()), code);
      std::string lower = name;
      for (char& ch : lower) ch = (char)tolower((unsigned char)ch);
      EXPECT_EQ(gvCmdByName(lower.c_str()), code);
    } else {
      EXPECT_EQ(e, nullptr);
      EXPECT_EQ(gvCmdName(code), nullptr);
      EXPECT_EQ(run1(code), "err 6244 - unknown command code: " + std::to_string(code));
      EXPECT_EQ(a->tag_mode, 0);
      EXPECT_EQ(d->map.active, a);
    }
  }
  EXPECT_EQ(entries, gvCmdCount());
  for (int i = 1; i < gvCmdCount(); i++) EXPECT_LT(gvCmdAt(i - 1)->code, gvCmdAt(i)->code);
  EXPECT_EQ(gvCmdAt(gvCmdCount()), nullptr);
  EXPECT_EQ(gvCmdByName("NoSuchCommand"), 0);
  EXPECT_EQ(gvCmdByName(nullptr), 0);
  EXPECT_STREQ(gvCmdName(kGVcmdHudLevel), "HudLevel");
  EXPECT_EQ(gvCmdByName("fullscreen"), kGVcmdFullscreen);
  // A known per-node code under the same tool still reaches every pin.
  run(kGVcmdAlphaUp);
  EXPECT_EQ(a->tag_mode, 1);
}
