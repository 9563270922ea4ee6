// Node property commands and motion rates on the active pin: the fields each code changes and
// the exact line it posts.
#include <cmath>
#include <functional>

#include "ctrl_fixture.h"

namespace {

// One row drives one command: setup plants the node's starting state, code and mods are run,
// message must equal the posted text in full, and check then reads the node. An empty message
// therefore asserts that nothing was posted, and trailing spaces count.
struct PropCase {
  const char* name;
  int code;
  int mods;
  std::function<void(GVnode*)> setup;
  std::function<void(const GVnode*)> check;
  const char* message;  // the lines posted, joined by '|'
};

// Rows with an empty setup start from the pin as root() gives it, so their expected values lean on
// its starting state: topo 5 (next gives 6, previous 4), geometry 16, segments 16, 16 and 0,
// colour index 0. A change to those starting values breaks these rows even when the commands still
// work.
const PropCase kPropCases[] = {
    {"tag mode steps", kGVcmdTagMode, 0, [](GVnode* n) { n->tag_mode = 2; },
     [](const GVnode* n) { EXPECT_EQ(n->tag_mode, 3); }, "tag mode: 3"},
    {"tag mode wraps 6 to 0", kGVcmdTagMode, 0, [](GVnode* n) { n->tag_mode = 6; },
     [](const GVnode* n) { EXPECT_EQ(n->tag_mode, 0); }, "tag mode: 0"},
    {"colour next wraps 19 to 0", kGVcmdColorNext, 0, [](GVnode* n) { n->color_index = 19; },
     [](const GVnode* n) {
       // Stepping past index 19 returns to 0 and also rewrites the RGB bytes from the new index.
       // Alpha is not part of the colour step, so it still reads 255.
       EXPECT_EQ(n->color_index, 0);
       EXPECT_EQ(n->color[0], 50);
       EXPECT_EQ(n->color[3], 255);
     },
     "color index:    0 RGB:  50 101 101"},
    {"colour next", kGVcmdColorNext, 0, [](GVnode* n) { n->color[3] = 77; },
     [](const GVnode* n) {
       // The planted alpha of 77 differs from the usual 255, so a colour step that reset alpha
       // would show here.
       EXPECT_EQ(n->color_index, 1);
       EXPECT_EQ(n->color[3], 77);  // alpha kept
     },
     "color index:    1 RGB:   0 255   0"},
    {"colour previous wraps 0 to 19", kGVcmdColorPrev, 0, [](GVnode*) {},
     [](const GVnode* n) { EXPECT_EQ(n->color_index, 19); }, "color index:   19 RGB: 255 255 255"},
    {"alpha up saturates", kGVcmdAlphaUp, 0, [](GVnode* n) { n->color[3] = 246; },
     [](const GVnode* n) { EXPECT_EQ(n->color[3], 255); }, "alpha: 255"},
    {"alpha up", kGVcmdAlphaUp, 0, [](GVnode* n) { n->color[3] = 100; },
     [](const GVnode* n) { EXPECT_EQ(n->color[3], 110); }, "alpha: 110"},
    {"alpha down floors", kGVcmdAlphaDown, 0, [](GVnode* n) { n->color[3] = 9; },
     [](const GVnode* n) { EXPECT_EQ(n->color[3], 0); }, "alpha: 0"},
    {"alpha down", kGVcmdAlphaDown, 0, [](GVnode* n) { n->color[3] = 10; },
     [](const GVnode* n) { EXPECT_EQ(n->color[3], 0); }, "alpha: 0"},
    {"texture next without textures", kGVcmdTextureNext, 0, [](GVnode*) {},
     [](const GVnode* n) { EXPECT_EQ(n->texture_id, 0); }, "textureID: 0"},
    {"texture previous without textures", kGVcmdTexturePrev, 0, [](GVnode*) {},
     [](const GVnode* n) { EXPECT_EQ(n->texture_id, 0); }, "textureID: 0"},
    {"freeze", kGVcmdFreeze, 0, [](GVnode*) {}, [](const GVnode* n) { EXPECT_EQ(n->freeze, 1); }, "freeze"},
    {"unfreeze", kGVcmdFreeze, 0, [](GVnode* n) { n->freeze = 1; },
     [](const GVnode* n) { EXPECT_EQ(n->freeze, 0); }, "unfreeze"},
    {"hide", kGVcmdHide, 0, [](GVnode*) {}, [](const GVnode* n) { EXPECT_EQ(n->hide, 1); }, "Hide"},
    {"un-hide", kGVcmdHide, 0, [](GVnode* n) { n->hide = 1; }, [](const GVnode* n) { EXPECT_EQ(n->hide, 0); },
     "Un-Hide"},
    {"clear limits", kGVcmdClearLimits, 0,
     [](GVnode* n) {
       // Every flag on both sides is set first, so a command that skipped an axis or a side would
       // leave a 1 behind.
       for (int i = 0; i < 3; i++) n->trigger_lo[i] = n->trigger_hi[i] = 1;
     },
     [](const GVnode* n) {
       for (int i = 0; i < 3; i++) EXPECT_EQ(n->trigger_lo[i] + n->trigger_hi[i], 0);
     },
     "Clear Limits"},
    {"point size wraps above 5", kGVcmdPointSize, 0, [](GVnode* n) { n->point_size = 5; },
     [](const GVnode* n) { EXPECT_EQ(n->point_size, 0.0f); }, ""},
    {"line width", kGVcmdLineWidth, 0, [](GVnode*) {}, [](const GVnode* n) { EXPECT_EQ(n->line_width, 2.0f); },
     ""},
    {"segments on every axis", kGVcmdSegments, 0, [](GVnode*) {},
     [](const GVnode* n) {
       // x goes from 16 to 17 and z from 0 to 1. In the next row Shift takes x to 15, while z,
       // already 0, stays there instead of going negative.
       EXPECT_EQ(n->segments[0], 17);
       EXPECT_EQ(n->segments[2], 1);
     },
     "segments x: 17   y: 17   z: 1"},
    {"segments down stop at 0", kGVcmdSegments, kGVmodShift, [](GVnode*) {},
     [](const GVnode* n) { EXPECT_EQ(n->segments[2], 0); }, "segments x: 15   y: 15   z: 0"},
    {"shader wraps 6 to 0", kGVcmdShader, 0, [](GVnode* n) { n->shader = 6; },
     [](const GVnode* n) { EXPECT_EQ(n->shader, 0); }, ""},
    {"shader back wraps 0 to 6", kGVcmdShader, kGVmodShift, [](GVnode*) {},
     [](const GVnode* n) { EXPECT_EQ(n->shader, 6); }, ""},
    {"geometry next", kGVcmdGeometryNext, 0, [](GVnode*) {},
     [](const GVnode* n) {
       // The tag offset follows the geometry: z is 5.5 for geometry 17, 1.0 for geometry 0 and
       // 10.0 for the 19 that a topology step selects.
       EXPECT_EQ(n->geometry, 17);
       EXPECT_FLOAT_EQ(n->tag_offset[2], 5.5f);
     },
     "geometry: 17"},
    // Without models the primitives wrap, and a colour never saved is not "restored".
    {"geometry next past the primitives", kGVcmdGeometryNext, 0,
     [](GVnode* n) {
       n->geometry = 20;
       n->color_index = 4;
     },
     [](const GVnode* n) {
       EXPECT_EQ(n->geometry, 0);
       EXPECT_EQ(n->color_index, 4);
       EXPECT_FLOAT_EQ(n->tag_offset[2], 1.0f);
     },
     "geometry: 0"},
    {"geometry back from 0 without models", kGVcmdGeometryNext, kGVmodShift,
     [](GVnode* n) {
       // Shift on the next code wraps 0 to 20, the last primitive, but the separate previous code,
       // tested further down, wraps 0 to 16. The two ways back are not interchangeable.
       n->geometry = 0;
       n->color_index = 4;
     },
     [](const GVnode* n) {
       EXPECT_EQ(n->geometry, 20);
       EXPECT_EQ(n->color_index, 4);
     },
     "geometry: 20"},
    {"geometry leaving a model restores the saved look", kGVcmdGeometryNext, 0,
     [](GVnode* n) {
       // Geometry 1000 stands for a model. The current colour index 19 differs from the saved 2,
       // so the check can tell a restored look from one merely left alone.
       n->geometry = 1000;
       n->color_index = 19;
       gvNodeRareFor(n)->savedColorIndex = 2;
       gvNodeRareFor(n)->savedTextureId = 7;
     },
     [](const GVnode* n) {
       EXPECT_EQ(n->geometry, 0);
       EXPECT_EQ(n->color_index, 2);
       // The RGB must follow the restored index: a red byte of 255 shows that the colour itself
       // was refreshed and not just color_index.
       EXPECT_EQ(n->color[0], 255);
       EXPECT_EQ(n->texture_id, 7);
     },
     "geometry: 0"},
    {"geometry previous wraps 0 to 16", kGVcmdGeometryPrev, 0, [](GVnode* n) { n->geometry = 0; },
     [](const GVnode* n) { EXPECT_EQ(n->geometry, 16); }, "geometry: 16"},
    {"topology next", kGVcmdTopoNext, 0, [](GVnode*) {},
     [](const GVnode* n) {
       // A topology step changes three things together: topo goes from 5 to 6, geometry becomes
       // 19, and the tag offset moves to match.
       EXPECT_EQ(n->topo, 6);
       EXPECT_EQ(n->geometry, 19);
       EXPECT_FLOAT_EQ(n->tag_offset[2], 10.0f);
     },
     "topo: 6 rod"},
    {"topology next wraps 12 to 1", kGVcmdTopoNext, 0, [](GVnode* n) { n->topo = 12; },
     [](const GVnode* n) { EXPECT_EQ(n->topo, 1); }, "topo: 1 cube"},
    {"topology next from 0 enters at 1", kGVcmdTopoNext, 0, [](GVnode* n) { n->topo = 0; },
     [](const GVnode* n) { EXPECT_EQ(n->topo, 1); }, "topo: 1 cube"},
    {"topology next from 14 enters at 1", kGVcmdTopoNext, 0, [](GVnode* n) { n->topo = 14; },
     [](const GVnode* n) { EXPECT_EQ(n->topo, 1); }, "topo: 1 cube"},
    {"topology next with Shift goes back", kGVcmdTopoNext, kGVmodShift, [](GVnode* n) { n->topo = 1; },
     [](const GVnode* n) { EXPECT_EQ(n->topo, 12); }, "topo: 12 zcylinder"},
    {"topology previous", kGVcmdTopoPrev, 0, [](GVnode*) {},
     [](const GVnode* n) {
       EXPECT_EQ(n->topo, 4);
       EXPECT_EQ(n->geometry, 19);
     },
     "topo: 4 cylinder"},
    {"topology previous from 0 enters at 12", kGVcmdTopoPrev, 0, [](GVnode* n) { n->topo = 0; },
     [](const GVnode* n) { EXPECT_EQ(n->topo, 12); }, "topo: 12 zcylinder"},
    {"topology previous from 15 enters at 12", kGVcmdTopoPrev, 0, [](GVnode* n) { n->topo = 15; },
     [](const GVnode* n) { EXPECT_EQ(n->topo, 12); }, "topo: 12 zcylinder"},
    {"facet with Alt wraps 6 to 1", kGVcmdTopoNext, kGVmodAlt, [](GVnode* n) { n->facet = 6; },
     [](const GVnode* n) {
       // Alt turns the topology code into a facet step. Facets wrap from 6 to 1, not to 0, and
       // topo must keep its starting 5.
       EXPECT_EQ(n->facet, 1);
       EXPECT_EQ(n->topo, 5);
     },
     "facet: 1"},
    {"lower limit on every axis", kGVcmdLowerLimit, 0,
     [](GVnode* n) {
       // Three different values, one of them negative, expose swapped axes or a lost sign. The z
       // flag is cleared first, so the 1 checked below can only come from the command.
       n->translate[0] = 1.0f;
       n->translate[1] = -2.5f;
       n->translate[2] = 3.0f;
       n->trigger_lo[2] = 0;
     },
     [](const GVnode* n) {
       for (int i = 0; i < 3; i++) {
         EXPECT_EQ(n->trigger_lo[i], 1);
         EXPECT_EQ(n->set_lo[i], n->translate[i]);
       }
     },
     "Set Lower Limit x: 1.000000   y: -2.500000   z: 3.000000   "},
    {"lower limit with Shift clears", kGVcmdLowerLimit, kGVmodShift, [](GVnode*) {},
     [](const GVnode* n) { EXPECT_EQ(n->trigger_lo[2], 0); }, "Set Lower Limit OFF"},
    {"lower limit off", kGVcmdLowerLimitOff, 0, [](GVnode*) {},
     [](const GVnode* n) { EXPECT_EQ(n->trigger_lo[2], 0); }, "Set Lower Limit OFF"},
    {"upper limit", kGVcmdUpperLimit, 0,
     [](GVnode* n) {
       n->translate[0] = n->translate[1] = 0.0f;
       n->translate[2] = 4.0f;
     },
     [](const GVnode* n) {
       EXPECT_EQ(n->trigger_hi[2], 1);
       EXPECT_EQ(n->set_hi[2], 4.0f);
     },
     "Set Upper Limit x: 0.000000   y: 0.000000   z: 4.000000   "},
    {"upper limit off", kGVcmdUpperLimitOff, 0, [](GVnode* n) { n->trigger_hi[1] = 1; },
     [](const GVnode* n) { EXPECT_EQ(n->trigger_hi[1], 0); }, "Set Upper Limit OFF"},
    {"ratio up", kGVcmdRatio, 0, [](GVnode*) {}, [](const GVnode* n) { EXPECT_NEAR(n->ratio, 0.11f, 1e-6); },
     "ratio: 0.110000"},
    {"ratio capped at 1", kGVcmdRatio, 0, [](GVnode* n) { n->ratio = 0.995f; },
     [](const GVnode* n) { EXPECT_EQ(n->ratio, 1.0f); }, "ratio: 1.000000"},
    {"ratio floored at 0.01", kGVcmdRatio, kGVmodShift, [](GVnode* n) { n->ratio = 0.01f; },
     [](const GVnode* n) { EXPECT_NEAR(n->ratio, 0.01f, 1e-7); }, "ratio: 0.010000"},
    {"channel next with no channel map", kGVcmdChannelNext, 0, [](GVnode* n) { n->ch_input_id = 4; },
     [](const GVnode* n) { EXPECT_EQ(n->ch_input_id, 0); }, "channel: 0"},
    {"channel previous with no channel map", kGVcmdChannelPrev, 0, [](GVnode* n) { n->ch_input_id = 4; },
     [](const GVnode* n) { EXPECT_EQ(n->ch_input_id, 0); }, "channel: 0"},
};

}  // namespace

using CtrlProperty = CtrlTest;

// Each case takes a root of its own, so no state planted by one row reaches the next.
TEST_F(CtrlProperty, EveryCodeChangesItsFieldAndPostsItsLine) {
  for (const PropCase& c : kPropCases) {
    SCOPED_TRACE(c.name);
    GVnode* n = root();
    // A failed ASSERT returns from the whole test, so the remaining rows are not run, whereas a
    // failed EXPECT lets the loop go on.
    ASSERT_NE(n, nullptr);
    activate(n);
    // Setup comes after activation, so the command meets exactly the values planted here, whatever
    // activating the node does to it.
    c.setup(n);
    EXPECT_EQ(run1(c.code, c.mods), c.message);
    c.check(n);
  }
}

// With x and z switched off, a limit touches only y and its line names only y. Segments obey the
// same flags, yet their line prints all three axes: x stays 16, y becomes 17, z stays 0.
TEST_F(CtrlProperty, LimitsFollowTheAxisFlags) {
  GVnode* n = root();
  activate(n);
  n->translate[1] = 2.0f;
  n->trigger_lo[2] = 0;
  int* ax = d->io.window.axes;
  ax[0] = 0;
  ax[2] = 0;
  EXPECT_EQ(run1(kGVcmdLowerLimit), "Set Lower Limit y: 2.000000   ");
  EXPECT_EQ(n->trigger_lo[0], 0);
  EXPECT_EQ(n->trigger_lo[1], 1);
  EXPECT_EQ(n->trigger_lo[2], 0);
  EXPECT_EQ(run1(kGVcmdSegments), "segments x: 16   y: 17   z: 0");
}

// [SECTION] Motion rates

namespace {

struct RateCase {
  int code;
  int rotate;  // 0 translate_rate, 1 rotate_rate
  int axis;
  // Signed by direction. Shift gives ten times this value, so 0.05 becomes 0.5.
  float value;  // with the slow step
};

// Only the starting codes are listed, because the test derives each stop code as code + 1.
const RateCase kRateCases[] = {
    {kGVcmdMoveXPos, 0, 0, 0.05f}, {kGVcmdMoveXNeg, 0, 0, -0.05f}, {kGVcmdMoveYPos, 0, 1, 0.05f},
    {kGVcmdMoveYNeg, 0, 1, -0.05f}, {kGVcmdMoveZPos, 0, 2, 0.05f}, {kGVcmdMoveZNeg, 0, 2, -0.05f},
    {kGVcmdTurnYNeg, 1, 1, -0.05f}, {kGVcmdTurnYPos, 1, 1, 0.05f}, {kGVcmdTurnXPos, 1, 0, 0.05f},
    {kGVcmdTurnXNeg, 1, 0, -0.05f}, {kGVcmdTurnZNeg, 1, 2, -0.05f}, {kGVcmdTurnZPos, 1, 2, 0.05f},
};

// Any non-zero rotate selects the turn rates. The axis is not range checked, so it must be 0 to 2.
float rateOf(const GVnode* n, int rotate, int axis) { return (rotate ? n->rotate_rate : n->translate_rate)[axis]; }

}  // namespace

// One node serves every row. This works because each pass ends with its rate back at zero, leaving
// nothing for the next row to inherit.
TEST_F(CtrlProperty, EachSetCodeStartsItsRateAndItsStopCodeEndsIt) {
  GVnode* n = root();
  activate(n);
  for (const RateCase& c : kRateCases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(run1(c.code), "");
    EXPECT_FLOAT_EQ(rateOf(n, c.rotate, c.axis), c.value);
    // Sent while the slow rate is still running: the fast rate replaces it, giving 0.5 and not
    // 0.55.
    run(c.code, kGVmodShift);
    EXPECT_FLOAT_EQ(rateOf(n, c.rotate, c.axis), c.value * 10.0f);
    // Relies on each stop code directly following its start code. A new code numbered between the
    // two would make this run the wrong command.
    run(c.code + 1);
    EXPECT_EQ(rateOf(n, c.rotate, c.axis), 0.0f);
  }
}

// With both keys of an axis in use, releasing one must not halt the motion the other started. A
// stop therefore ends only a rate of its own direction: the negative stop leaves +0.05 alone.
TEST_F(CtrlProperty, AStopLeavesTheOppositeMotionRunning) {
  GVnode* n = root();
  activate(n);
  run(kGVcmdMoveXPos);
  run(kGVcmdMoveXNegStop);  // releasing the other key
  EXPECT_FLOAT_EQ(n->translate_rate[0], 0.05f);
  run(kGVcmdTurnZPos);
  run(kGVcmdTurnZNegStop);
  EXPECT_FLOAT_EQ(n->rotate_rate[2], 0.05f);
}

TEST_F(CtrlProperty, AltTurnsTheMoveKeys) {
  GVnode* n = root();
  activate(n);
  // Each row holds the move code, the rotation axis it drives under Alt, and the axis read after
  // the stop. Moves along x turn about y, moves along y turn about x, and z stays z.
  const int expect[][3] = {{kGVcmdMoveXPos, 1, 1}, {kGVcmdMoveXNeg, 1, 1}, {kGVcmdMoveYPos, 0, 0},
                           {kGVcmdMoveYNeg, 0, 0}, {kGVcmdMoveZPos, 2, 2}, {kGVcmdMoveZNeg, 2, 2}};
  // Runs parallel to the rows above, and the loop's 6 must match both arrays. The signs of the y
  // pair are reversed: moving up with Alt turns by -0.05.
  const float value[] = {0.05f, -0.05f, -0.05f, 0.05f, 0.05f, -0.05f};
  for (int i = 0; i < 6; i++) {
    SCOPED_TRACE(expect[i][0]);
    run(expect[i][0], kGVmodAlt);
    EXPECT_FLOAT_EQ(n->rotate_rate[expect[i][1]], value[i]);
    EXPECT_EQ(n->translate_rate[0] + n->translate_rate[1] + n->translate_rate[2], 0.0f);
    // The stop is sent with Alt still held, so it has to end the rotation rate rather than a
    // translation.
    run(expect[i][0] + 1, kGVmodAlt);
    EXPECT_EQ(n->rotate_rate[expect[i][2]], 0.0f);
  }
}

TEST_F(CtrlProperty, ScaleRateFollowsTheAxesAndStopClearsAll) {
  GVnode* n = root();
  activate(n);
  d->io.window.axes[1] = 0;
  run(kGVcmdScaleRate);
  EXPECT_FLOAT_EQ(n->scale_rate[0], 0.003f);
  EXPECT_EQ(n->scale_rate[1], 0.0f);
  EXPECT_FLOAT_EQ(n->scale_rate[2], 0.003f);
  run(kGVcmdScaleRate, kGVmodShift);
  EXPECT_FLOAT_EQ(n->scale_rate[0], -0.003f);
  // Planted on the axis whose flag is off, which the start command would leave alone. The stop has
  // to clear it all the same, so it must not consult the axis flags.
  n->scale_rate[1] = 0.5f;
  run(kGVcmdScaleRateStop);
  for (float r : n->scale_rate) EXPECT_EQ(r, 0.0f);
}

// The same command is sent twice in camera pick mode. With a pin active it must change nothing;
// once the camera is the active node it sets the usual 0.05, which shows that the node decides the
// outcome and not the mode alone.
TEST_F(CtrlProperty, CameraPickModeMovesOnlyTheCurrentCamera) {
  GVnode* n = root();
  activate(n);
  d->io.mouse.pick_mode = kGVpickCamera;
  run(kGVcmdMoveYPos);
  EXPECT_EQ(n->translate_rate[1], 0.0f);
  activate(cam());
  run(kGVcmdMoveYPos);
  EXPECT_FLOAT_EQ(cam()->translate_rate[1], 0.05f);
}
