// A record with the start-up scene (null node, cameras, main grid, HUD root), the key tables
// and the dispatcher open, as after start-up; helpers to build data trees and step frames.
#pragma once

#include <string>
#include <vector>

#include "core/data.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "ctrl/ctrl.h"
#include "ctrl/keyboard.h"
#include "record_fixture.h"
#include "scene/scene.h"
#include "test_support.h"

class CtrlTest : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    gvDefaultScene(d);
    gvHudRootNew(d);
    ASSERT_EQ(d->map.nodeRootCount, 4);
    gvInitKeyboard(d);
    d->io.mouse.tool = 4;       // Combo, as the HUD leaves it
    d->io.mouse.pick_mode = 3;  // Pin
    d->ctrl.ready = true;
  }
  void TearDown() override {
    d->ctrl.ready = false;
    gvSceneFree(d);
    RecordTest::TearDown();
  }

  GVnode* root() { return gvNodeNew(nullptr, d, kGVnodeTypePin); }
  GVnode* child(GVnode* parent) { return gvNodeNew(parent, d, kGVnodeTypePin); }
  GVnode* cam() { return d->map.roots[kGVrootCamera]; }
  void activate(GVnode* n) { gvSetActiveNode(n, d); }

  // One frame as the display loop runs it: queued events, the node update, the flush.
  void frame() {
    d->io.cmdNodeCount = 0;
    d->io.deleteMsgCount = 0;
    gvMainDrain(d);
    gvUpdateNodes(d);
    gvFlushMsgQueue(d);
  }

  // Runs a command with the given modifiers and returns the lines it printed.
  std::vector<std::string> run(int code, int mods = 0) {
    vt::TermCapture cap;
    gvCtrlCommandMods(code, mods, d);
    gvFlushMsgQueue(d);
    return vt::splitLines(cap.text());
  }
  std::string run1(int code, int mods = 0) {
    auto lines = run(code, mods);
    std::string all;
    for (size_t i = 0; i < lines.size(); i++) all += (i ? "|" : "") + lines[i];
    return all;
  }
};
