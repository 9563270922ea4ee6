// The real program fetching a repository's issues from a local HTTP server on 127.0.0.1 when
// "6" is pressed: the recorded pages built as glyphs with the avatar worn, a missing libcurl
// reported, and a stalled server that never stops the frames.
#include "gitviz_pages.h"
#include "http_server.h"
#include "test_support.h"
#include "x11_support.h"

#include <chrono>
#include <sys/stat.h>
#include <thread>

static const std::string kVesk = VESK_BINARY;

namespace {

class GitVizE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    VT_REQUIRE(!vt::programPath("xdotool").empty(), "xdotool is not installed");
    VT_REQUIRE(x.start(), "Xvfb is not installed or does not start");
  }

  // Starts a private copy, presses "6" once its window is up, waits `settle` seconds or until
  // the window is gone.
  vt::ProcResult pressSix(const std::string& exe, const std::vector<std::string>& env, double settle, std::string* typed) {
    auto script = [&](const std::string&) {
      std::string failed = vt::xdotool(x, {"key", "--clearmodifiers", "6"});
      auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(settle);
      while (std::chrono::steady_clock::now() < until && !vt::findWindowNamed(x.display(), "Vesk").empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return failed;
    };
    return vt::runDriven(exe, x, env, script, 120, typed);
  }

  vt::XServer x;
};

}  // namespace

TEST_F(GitVizE2E, SixBuildsTheRecordedIssuesWithTheAvatarWorn) {
  std::string avatar = gvt::pngBytes(16, 16);
  std::unique_ptr<vt::HttpServer> server;
  server = std::make_unique<vt::HttpServer>([&](const vt::HttpRequest& r) {
    vt::HttpResponse res;
    if (r.path.rfind("/u/", 0) == 0) {
      res.contentType = "image/png";
      res.body = avatar;
      return res;
    }
    int page = std::atoi(vt::queryValue(r.query, "page").c_str());
    res.body = page >= 1 && page <= 5 ? gvt::readFile(gvt::dataDir() + "issues-page-" + std::to_string(page) + ".json") : "[]";
    res.body = gvt::replaceAll(res.body, "https://avatars.githubusercontent.com", server->base());
    return res;
  });
  ASSERT_TRUE(server->start());
  std::string exe = vt::privateCopy(kVesk, "gitviz-e2e");
  ASSERT_FALSE(exe.empty());
  std::string typed = "not run";
  auto r = pressSix(exe, {"VESK_GITHUB_API=" + server->base(), "VESK_GITHUB_PER_PAGE=3", "VESK_CURL_LIBRARY="}, 4.0, &typed);
  ASSERT_EQ(typed, "") << r.out << r.err;
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Fetching GitViz Issues\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("GitViz: page 5, 13 issues so far\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("GitViz: 13 issues from 5 pages built, 1 avatars\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("GitViz: 1 avatars worn as textures\n"), std::string::npos) << r.out;
  for (const std::string& line : vt::splitLines(r.out)) {
    if (vt::isNoDatabaseLine(line)) continue;  // no database server is the test's to give
    EXPECT_EQ(line.find("err "), std::string::npos) << r.out;
  }
  std::string dir = exe.substr(0, exe.rfind('/'));
  struct stat st;
  EXPECT_EQ(stat((dir + "/usr/gitviz/images/octokit-fixture-user-a.png").c_str(), &st), 0);
  EXPECT_EQ((size_t)st.st_size, avatar.size());
}

TEST_F(GitVizE2E, WithoutLibcurlSixSaysSoAndTheProgramRunsOn) {
  std::string typed = "not run";
  auto r = pressSix(vt::privateCopy(kVesk, "gitviz-e2e"), {"VESK_CURL_LIBRARY=libcurl-not-there.so.9"}, 1.0, &typed);
  ASSERT_EQ(typed, "") << r.out << r.err;
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("err 9001 - failed to load libcurl-not-there.so.9"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("err 9004 - GitViz needs libcurl, which is not loaded"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Fetching GitViz Issues"), std::string::npos) << r.out;
}

// The program ends by itself after its frames while the server has not answered: the frames
// never waited for the fetch, and shutdown stops it at once.
TEST_F(GitVizE2E, AStalledServerNeverStopsTheFrames) {
  vt::HttpServer server([](const vt::HttpRequest&) {
    vt::HttpResponse res;
    res.stall = true;
    return res;
  });
  ASSERT_TRUE(server.start());
  std::string typed = "not run";
  auto t0 = std::chrono::steady_clock::now();
  auto r = pressSix(vt::privateCopy(kVesk, "gitviz-e2e"),
                    {"VESK_GITHUB_API=" + server.base(), "VESK_HTTP_TIMEOUT=60", "VESK_FRAMES=300", "VESK_CURL_LIBRARY="},
                    30.0, &typed);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Fetching GitViz Issues\n"), std::string::npos) << r.out;
  EXPECT_EQ(server.targets().size(), 1u);
  EXPECT_LT(took, 25.0);  // 300 frames and a prompt shutdown, not the 60 s transfer timeout
  EXPECT_EQ(r.out.find("warn 8481"), std::string::npos) << r.out;
  server.stop();
}

// The transfer timeout gives up on the stalled server and says so; the program goes on.
TEST_F(GitVizE2E, AStalledServerIsAbandonedAtTheTimeout) {
  vt::HttpServer server([](const vt::HttpRequest&) {
    vt::HttpResponse res;
    res.stall = true;
    return res;
  });
  ASSERT_TRUE(server.start());
  std::string typed = "not run";
  auto r = pressSix(vt::privateCopy(kVesk, "gitviz-e2e"),
                    {"VESK_GITHUB_API=" + server.base(), "VESK_HTTP_TIMEOUT=1", "VESK_CURL_LIBRARY="}, 3.0, &typed);
  ASSERT_EQ(typed, "") << r.out << r.err;
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("err 8490 - GitViz page 1 failed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("err 8478 - GitViz fetch failed, the scene is unchanged"), std::string::npos) << r.out;
  server.stop();
}
