// Models through the real program: the files of usr/global/models/ are registered at start-up
// in name order, a broken one is reported and start-up goes on, and the good ones compile; the
// buffer file beside a glTF is neither a model nor reported.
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
  vt::writeGltfParts(models + "d_parts");  // and its buffer d_parts.bin, which is no model
  auto r = vt::runProcess({app}, {"VESK_FRAMES=10", "LIBGL_ALWAYS_SOFTWARE=1", x.env()}, "", 90);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  auto lines = vt::splitLines(r.out);
  int broken = vt::findLine(lines, "failed to properly import scene");
  EXPECT_GE(broken, 0) << r.out;
  int first = vt::findLine(lines, "model geometry 1000: b_cube.ply");
  EXPECT_GT(first, broken);
  EXPECT_GT(vt::findLine(lines, "model geometry 1001: c_cube.obj"), first);
  EXPECT_GE(vt::findLine(lines, "geo->geometryId:1000"), 0);
  EXPECT_GE(vt::findLine(lines, "geo->geometryId:1001"), 0);
  EXPECT_GE(vt::findLine(lines, "model geometry 1002: d_parts.gltf"), 0) << r.out;
  for (const std::string& line : lines)
    if (line.find("d_parts.bin") != std::string::npos) {
      EXPECT_EQ(line, "d_parts.bin") << "only listed by the scan";
    }
  EXPECT_EQ(vt::findLine(lines, "model geometry 1003"), -1) << r.out;
  EXPECT_GE(vt::findLine(lines, "System Ready..."), 0);
  std::string rm = "rm -rf '" + dir + "'";
  if (system(rm.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir;
}
