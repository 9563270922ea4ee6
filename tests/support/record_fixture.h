// A fresh global record for headless tests: scene tables allocated, console reachable, the
// hooks wired as start-up wires them.
#pragma once

#include <gtest/gtest.h>

#include "app/app.h"
#include "console/console.h"
#include "core/data.h"
#include "core/mainq.h"
#include "core/record.h"
#include "scene/map.h"

class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d = gvRecordNew();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(gvMapInit(d), 0);
    gvDataRef = d;
    gvMainThreadMark();  // the test's thread is the main thread: others are caught
    gvWireHooks(d);
    d->ctrl.consoleOnly = false;  // as once the window is shown
  }
  void TearDown() override { gvRecordFree(d); }
  GVdata* d = nullptr;
};
