// The image folders through the real program: its own screenshots are not next start's floor,
// a TIFF it wrote reads back without library noise, and a named pipe among the images or on the
// command line does not hold up start-up. Each test runs a private copy with its own usr/.
#include "private_app.h"
#include "test_support.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../gl/gl_image.h"

static const std::string kVesk = VESK_BINARY;

namespace {
bool has(const std::string& out, const std::string& s) { return out.find(s) != std::string::npos; }
}  // namespace

class ImagesE2E : public vt::PrivateAppTest {
 protected:
  ImagesE2E() : PrivateAppTest(kVesk, "images-e2e", false) {}
  void SetUp() override {
    PrivateAppTest::SetUp();
    if (!ready()) return;
    std::string mk = "mkdir -p '" + dir + "/usr/images' '" + dir + "/usr/global/images'";
    ASSERT_EQ(system(mk.c_str()), 0);
  }
  vt::ProcResult run(std::vector<std::string> args, std::vector<std::string> env) {
    args.insert(args.begin(), app);
    env.push_back(x.env());
    env.push_back("LIBGL_ALWAYS_SOFTWARE=1");
    return vt::runProcess(args, env, "", 90);
  }
};

// A screenshot lands in usr/images/, which the next start scans for textures: the floor of the
// second start must be the floor of the first, and the TIFF reads back with nothing on stderr.
TEST_F(ImagesE2E, AScreenshotDoesNotBecomeTheNextStartsFloor) {
  const std::vector<std::string> shoot = {"VESK_FRAMES=30", "VESK_SCREENSHOT_AT=20"};
  auto first = run({}, shoot);
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  std::string a = vt::screenshot(first.out);
  ASSERT_FALSE(a.empty()) << first.out;
  auto second = run({}, shoot);
  ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
  std::string b = vt::screenshot(second.out);
  ASSERT_FALSE(b.empty()) << second.out;
  ASSERT_NE(a, b);
  EXPECT_FALSE(has(second.out, "gvLoadTexture filePath : usr/images/vesk")) << second.out;
  EXPECT_TRUE(has(second.out, "No Textures Found!!!")) << second.out;
  EXPECT_FALSE(has(second.err, "TIFF")) << second.err;

  vt::Image ia, ib;
  ASSERT_TRUE(vt::loadImage(a, &ia));
  ASSERT_TRUE(vt::loadImage(b, &ib));
  ASSERT_EQ(ia.w, ib.w);
  ASSERT_EQ(ia.h, ib.h);
  // The lower three quarters hold the floor; the frame-rate text at the top may differ.
  int differ = 0, total = 0;
  for (int y = 0; y < ia.h * 3 / 4; y++)
    for (int xx = 0; xx < ia.w; xx++, total++) {
      const uint8_t *p = ia.at(xx, y), *q = ib.at(xx, y);
      int worst = 0;
      for (int c = 0; c < 3; c++) worst = std::max(worst, std::abs((int)p[c] - (int)q[c]));
      differ += worst > 24;
    }
  EXPECT_LT(differ, total / 200) << differ << " of " << total << " floor pixels differ";

  // Opening a TIFF the program wrote: decoded quietly (libtiff's chatter stays off stderr).
  auto third = run({"-f", a}, {"VESK_FRAMES=5"});
  ASSERT_EQ(third.exitCode, 0) << third.out << third.err;
  EXPECT_FALSE(has(third.out, "err 4332")) << third.out;
  EXPECT_FALSE(has(third.err, "TIFF")) << third.err;
}

TEST_F(ImagesE2E, ANamedPipeAmongTheImagesOrOnTheCommandLineDoesNotHoldUpStartUp) {
  std::string inImages = dir + "/usr/images/pipe.png", onLine = dir + "/line.png";
  ASSERT_EQ(mkfifo(inImages.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(onLine.c_str(), 0600), 0);
  auto r = run({"-f", onLine}, {"VESK_FRAMES=10"});
  EXPECT_FALSE(r.timedOut) << r.out;
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "err 4497 - not a regular file, not opened: " + dir + "/usr/images/pipe.png")) << r.out;
  EXPECT_TRUE(has(r.out, "err 4497 - not a regular file, not opened: " + onLine)) << r.out;
}
