// Models through the real program: the files of usr/global/models/ are registered at start-up
// in name order, a broken one is reported and start-up goes on, and the good ones compile.
#include "test_support.h"

#include <string>

#include "model_files.h"

static const std::string kVesk = VESK_BINARY;

TEST(ModelsE2E, ABrokenModelIsReportedAndStartUpGoesOn) {
  vt::XServer x;
  VT_REQUIRE(x.start(), "Xvfb is not installed or does not start");
  std::string app = vt::privateCopy(kVesk, "models-e2e");
  ASSERT_FALSE(app.empty());
  std::string dir = app.substr(0, app.rfind('/'));
  std::string models = dir + "/usr/global/models/";
  vt::writeCorruptModel(models + "a_broken.3ds");
  vt::writeCubePly(models + "b_cube.ply");
  vt::writeCubeObj(models + "c_cube.obj");
  auto r = vt::runProcess({app}, {"VESK_FRAMES=10", "LIBGL_ALWAYS_SOFTWARE=1", x.env()}, "", 90);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  auto lines = vt::splitLines(r.out);
  int broken = vt::findLine(lines, "failed to properly import scene");
  EXPECT_GE(broken, 0) << r.out;
  int first = vt::findLine(lines, "623982901 geo id 1000");
  EXPECT_GT(first, broken);
  EXPECT_GT(vt::findLine(lines, "623982901 geo id 1001"), first);
  EXPECT_GE(vt::findLine(lines, "geo->geometryId:1000"), 0);
  EXPECT_GE(vt::findLine(lines, "geo->geometryId:1001"), 0);
  EXPECT_GE(vt::findLine(lines, "System Ready..."), 0);
  std::string rm = "rm -rf '" + dir + "'";
  if (system(rm.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir;
}
