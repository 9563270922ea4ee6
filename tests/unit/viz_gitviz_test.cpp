// GitViz end to end inside the process: the real libcurl against a local HTTP server on
// 127.0.0.1 serving recorded and generated issue pages, the fetch thread, the hand-over through
// the main-thread queue and the glyphs it builds.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "console/console.h"
#include "core/mainq.h"
#include "ctrl/card.h"
#include "ctrl/commands.h"
#include "ctrl/ctrl.h"
#include "gitviz_pages.h"
#include "http_server.h"
#include "record_fixture.h"
#include "render/card.h"
#include "render/hud.h"
#include "render/textbox.h"
#include "scene/scene.h"
#include "test_support.h"
#include "viz/github.h"
#include "viz/gitviz.h"
#include "viz/http.h"
#include "viz/viz.h"

namespace fs = std::filesystem;

namespace {

// Runs the whole fetch inside one process. Each test gets a fresh record with the default scene, a
// temporary application folder and short transfer limits. serve() starts a local HTTP server and
// points the API base at it. fetch() then plays the main thread: it raises the request, steps
// GitViz and drains the queue until the fetch thread's result has landed. Tests then read the
// glyphs through dataRoots() and glyph(), the requests made through pagesAsked(), and the messages
// through cap.
class GitViz : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    gvDefaultScene(d);
    gvHudRootNew(d);
    app = vt::tempDir("gitviz") + "/";
    snprintf(d->io.files.appPath, sizeof d->io.files.appPath, "%s", app.c_str());
    // The request path is built from this setting: the recorded pages test expects
    // "/repos/octo/repo/issues?..." on the server.
    snprintf(d->io.repo, sizeof d->io.repo, "%s", "octo/repo");
    // Sanitizer builds on a busy machine are slow: a transfer's time is scaled, what it must
    // deliver is not.
    d->io.http.connectTimeoutMs = vt::scaledMs(2000);
    // A test about stalls overwrites this with a fixed value of its own after SetUp has run, so
    // that its time bounds do not depend on the scaled one.
    d->io.http.timeoutMs = vt::scaledMs(5000);
    gvCurlInit(d);
  }
  void TearDown() override {
    // Shutdown comes first: a test may leave a fetch in the middle of a stalled transfer, and its
    // thread still works on d and talks to the server. Only when that thread has ended may the
    // server stop and the record be torn down.
    EXPECT_TRUE(gvGitvizShutdown(d));
    if (server) server->stop();
    RecordTest::TearDown();
    std::error_code ec;
    // The error_code form does not throw, so a folder that cannot be removed does not turn a
    // passed test into a failed one.
    fs::remove_all(app, ec);
  }

  // Starts the server with a handler; the API base points at it.
  void serve(vt::HttpServer::Handler h) {
    // A second call replaces the server and with it the list of requests seen, so pagesAsked()
    // starts again from nothing. Tests that serve several times in one body count on this.
    server = std::make_unique<vt::HttpServer>(std::move(h));
    ASSERT_TRUE(server->start());
    snprintf(d->io.gitviz.apiBase, sizeof d->io.gitviz.apiBase, "%s", server->base().c_str());
  }

  // Serves generated issues paged like the API, and avatars.
  void serveIssues(std::vector<gvt::FakeIssue> all) {
    // Kept in the fixture and not in the handler: the handler captures only `this` and reads the
    // issues anew at each request. They must not be changed while a fetch is running.
    issues = std::move(all);
    serve([this](const vt::HttpRequest& r) {
      vt::HttpResponse res;
      // rfind with position 0 can match only at the start, so this is a prefix test: "/u/1" is an
      // avatar, "/repos/u/" is not.
      if (r.path.rfind("/u/", 0) == 0) {
        res.contentType = "image/png";
        res.body = png;
        return res;
      }
      // The server's own address is passed as the avatar host, so the avatar links in the page
      // lead back here. They are accepted because the API host is one of the two places avatars
      // may come from.
      res.body = gvt::pageOf(issues, r.query, server->base());
      return res;
    });
  }

  // The GitViz command, then frames (the queue drained) until the fetch has been handed over.
  bool fetch(double seconds = 20.0) {
    // The counter rises when a fetch is handed over, whether or not it built anything: a 404 or a
    // timeout counts too. A true result therefore means "ended and handed over", and a test must
    // check the scene or the messages for success.
    int before = d->io.gitviz.fetches;
    if (!gvGitvizRequest(d)) return false;
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * vt::timeScale());
    while (std::chrono::steady_clock::now() < until) {
      // The same two calls a frame makes: the step starts the thread for a pending request, the
      // drain runs what the thread has queued. Without the drain the glyphs would never reach the
      // scene.
      gvGitvizStep(d);
      gvMainDrain(d);
      frames++;
      if (d->io.gitviz.fetches > before) return true;
      // Gives up early when the thread has ended with nothing to show. The queue must be empty as
      // well, since a thread may finish just after the drain above and leave its hand-over waiting
      // for the next round.
      if (!d->io.gitviz.running.load() && !d->io.gitviz.requestPending.load() && gvMainPending(d) == 0 &&
          d->io.gitviz.fetches == before && startedOnce)
        return false;  // the thread ended without handing anything over
      // Set after the check above, so the first round of the first fetch cannot take "not started
      // yet" for "ended". It stays set for later fetches of the same test.
      startedOnce = d->io.gitviz.running.load() || startedOnce;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  std::vector<std::string> pagesAsked() {
    std::vector<std::string> pages;
    // Avatar requests carry no "/issues?" and are left out. The query is what follows the question
    // mark: "/repos/octo/repo/issues?state=all&per_page=3&page=2" gives "2".
    for (const std::string& t : server->targets())
      if (t.find("/issues?") != std::string::npos) pages.push_back(vt::queryValue(t.substr(t.find('?') + 1), "page"));
    return pages;
  }

  // The roots below kGVrootFirstData are not data, so they are taken off the count. What is left
  // is one root for each issue built.
  int dataRoots() const { return d->map.nodeRootCount - kGVrootFirstData; }
  // There is no range check, so a test asserts dataRoots() before it asks for a glyph.
  GVnode* glyph(int i) const { return d->map.roots[kGVrootFirstData + i]; }
  const char* tagText(const GVnode* n) const {
    // A pin without a tag gives an empty text and not a null pointer, so the string comparisons
    // can always be made.
    const GVtextBox* tag = gvNodeTagBox(n);
    return tag ? tag->text : "";
  }

  void requireCurl() { VT_REQUIRE(gvCurlAvailable(d), "libcurl (libcurl4) is not installed"); }

  std::string app;
  std::unique_ptr<vt::HttpServer> server;
  std::vector<gvt::FakeIssue> issues;
  std::string png = gvt::pngBytes();
  vt::TermCapture cap;
  int frames = 0;
  bool startedOnce = false;
};

}  // namespace

// ------------------------------------------------------------------------------------------------
// Recorded pages

TEST_F(GitViz, RecordedPagesArePagedAsRecordedAndBuiltWithAvatars) {
  requireCurl();
  // The recording's avatars live on the avatar host; the server stands in for it too.
  serve([this](const vt::HttpRequest& r) {
    vt::HttpResponse res;
    if (r.path.rfind("/u/", 0) == 0) {
      res.contentType = "image/png";
      res.body = png;
      return res;
    }
    int page = std::atoi(vt::queryValue(r.query, "page").c_str());
    std::string file = gvt::dataDir() + "issues-page-" + std::to_string(page) + ".json";
    // Only pages 1 to 5 were recorded. Any other number, and the 0 that atoi gives for a missing
    // one, is answered with an empty list.
    res.body = page >= 1 && page <= 5 ? gvt::readFile(file) : "[]";
    // The recorded avatar links are turned to this server, so the download really happens without
    // leaving the machine.
    res.body = gvt::replaceAll(res.body, "https://avatars.githubusercontent.com", server->base());
    return res;
  });
  // With three to a page the 13 issues come as 3 + 3 + 3 + 3 + 1. The fifth page is not full, so
  // paging ends there and page 6 is not asked for.
  d->io.gitviz.perPage = 3;  // as recorded
  ASSERT_TRUE(fetch()) << cap.text();
  EXPECT_EQ(pagesAsked(), (std::vector<std::string>{"1", "2", "3", "4", "5"})) << cap.text();
  for (const std::string& t : server->targets()) {
    if (t.find("/issues?") != std::string::npos) {
      EXPECT_EQ(t.rfind("/repos/octo/repo/issues?state=all&per_page=3&page=", 0), 0u) << t;
    }
  }
  ASSERT_EQ(dataRoots(), 13) << cap.text();
  // One avatar for 13 issues: avatars are fetched per user, not per issue.
  EXPECT_NE(cap.text().find("GitViz: 13 issues from 5 pages built, 1 avatars"), std::string::npos) << cap.text();
  GVnode* p = glyph(0);  // issue 13, open, no labels, no assignee
  EXPECT_EQ(p->record_id, 13);
  EXPECT_EQ(p->table_id, kGVgitvizTableTitle);
  EXPECT_STREQ(tagText(p), "Test issue 13");
  // The children have fixed places that the other tests rely on too: author first, then assignee,
  // then the pin that holds the labels.
  ASSERT_EQ(p->child_count, 3);
  EXPECT_STREQ(tagText(p->child[0]), "Opened By : octokit-fixture-user-a");
  GVrecordTag* date = gvFindTag(d, kGVgitvizTableDate, 13);
  ASSERT_NE(date, nullptr);
  EXPECT_STREQ(date->title, "Creation Date : 2022-07-19T04:39:16Z");
  struct stat st;
  std::string avatar = app + "usr/gitviz/images/octokit-fixture-user-a.png";
  ASSERT_EQ(stat(avatar.c_str(), &st), 0) << cap.text();
  EXPECT_EQ((size_t)st.st_size, png.size());
  // The finished download is under its final name only; no partial file stays behind.
  EXPECT_FALSE(fs::exists(avatar + ".part"));
}

TEST_F(GitViz, CommandFourteenRaisesTheRequestThatTheNextFrameServes) {
  requireCurl();
  serveIssues(gvt::manyIssues(3));
  bool wasReady = d->ctrl.ready;
  d->ctrl.ready = true;
  gvCtrlCommand(kGVcmdGitViz, d);
  d->ctrl.ready = wasReady;
  EXPECT_NE(cap.text().find("Fetching GitViz Issues"), std::string::npos) << cap.text();
  // The command only raises this flag. The thread is started by gvGitvizStep, which is why the
  // server has seen no request yet.
  EXPECT_TRUE(d->io.gitviz.requestPending.load());
  EXPECT_TRUE(server->targets().empty());  // nothing happens before the frame
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(20.0 * vt::timeScale());
  // Written out here because fetch() would raise a second request of its own, and the test must
  // show that the command's request is enough.
  while (d->io.gitviz.fetches == 0 && std::chrono::steady_clock::now() < until) {
    gvGitvizStep(d);
    gvMainDrain(d);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(dataRoots(), 3);
}

TEST_F(GitViz, TheConsoleWordGitvizStartsTheSameFetch) {
  requireCurl();
  serveIssues(gvt::manyIssues(2));
  bool wasReady = d->ctrl.ready;
  d->ctrl.ready = true;
  // The word goes through the console's own input and execute path, so this covers the way from
  // typed text to the pending flag. The fetch behind it is the one the command starts.
  gvConsoleSetInput(&d->io.console, "gitviz");
  gvConsoleExecute(&d->io.console, d);
  d->ctrl.ready = wasReady;
  EXPECT_TRUE(d->io.gitviz.requestPending.load()) << cap.text();
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(20.0 * vt::timeScale());
  while (d->io.gitviz.fetches == 0 && std::chrono::steady_clock::now() < until) {
    gvGitvizStep(d);
    gvMainDrain(d);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(dataRoots(), 2);
}

// ------------------------------------------------------------------------------------------------
// Paging

TEST_F(GitViz, TwoHundredFiftyIssuesTakeThreePagesAndGiveTwoHundredFiftyGlyphs) {
  requireCurl();
  serveIssues(gvt::manyIssues(250));
  ASSERT_TRUE(fetch()) << cap.text();
  // 250 issues at 100 a page are 100 + 100 + 50. The short third page ends paging, so there is no
  // request for a fourth.
  EXPECT_EQ(pagesAsked(), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(dataRoots(), 250);
  EXPECT_EQ(d->io.gitviz.glyphsLast, 250);
  EXPECT_EQ(d->io.gitviz.pagesLast, 3);
  // Progress came page by page, before the build.
  std::string out = cap.text();
  // The counts are running totals: 100 after the first page, 250 after the third. Positions in the
  // captured text stand for the order in which the lines were printed.
  size_t p1 = out.find("GitViz: page 1, 100 issues so far"), p3 = out.find("GitViz: page 3, 250 issues so far");
  size_t built = out.find("GitViz: 250 issues from 3 pages built, 7 avatars");
  ASSERT_NE(p1, std::string::npos) << out;
  ASSERT_NE(p3, std::string::npos) << out;
  ASSERT_NE(built, std::string::npos) << out;
  EXPECT_LT(p1, p3);
  EXPECT_LT(p3, built);
}

TEST_F(GitViz, AnEmptyPageEndsPagingHoweverItIsSpelt) {
  requireCurl();
  for (const char* empty : {"[]", "[ ]", " [\n]\n"}) {
    // Exactly one full page, so the fetch cannot know it was the last and has to ask for page 2.
    // The blanks and line breaks inside the brackets must still read as an empty list.
    issues = gvt::manyIssues(100);
    std::string spelt = empty;
    serve([this, spelt](const vt::HttpRequest& r) {
      vt::HttpResponse res;
      res.body = vt::queryValue(r.query, "page") == "1" ? gvt::pageOf(issues, r.query, server->base()) : spelt;
      return res;
    });
    ASSERT_TRUE(fetch()) << cap.text();
    EXPECT_EQ(pagesAsked(), (std::vector<std::string>{"1", "2"})) << spelt;
    // Also 100 in the second and third round: each fetch replaces the glyphs of the one before.
    EXPECT_EQ(dataRoots(), 100) << spelt;
    server->stop();
  }
}

TEST_F(GitViz, RateLimitEndsPagingAndBuildsThePagesThatCame) {
  requireCurl();
  // Enough for three full pages. Page 2 is refused, so page 3 must not be asked for, and the 100
  // issues of page 1 are still built.
  issues = gvt::manyIssues(300);
  serve([this](const vt::HttpRequest& r) {
    vt::HttpResponse res;
    if (vt::queryValue(r.query, "page") == "2") {
      res.status = 403;
      res.body = "{\"message\":\"API rate limit exceeded for 127.0.0.1. (But here's the good news: Authenticated "
                 "requests get a higher rate limit.)\",\"documentation_url\":\"https://docs.github.com/rest\"}";
      return res;
    }
    res.body = gvt::pageOf(issues, r.query, server->base());
    return res;
  });
  ASSERT_TRUE(fetch()) << cap.text();
  EXPECT_NE(cap.text().find("warn 8498 - Github API rate limit exceeded"), std::string::npos);
  EXPECT_EQ(pagesAsked(), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(dataRoots(), 100);
}

// An issue about the limit is an issue: only the API's refusal ends paging.
TEST_F(GitViz, AnIssueQuotingTheRateLimitIsJustAnIssue) {
  requireCurl();
  std::vector<gvt::FakeIssue> all = gvt::manyIssues(120);
  // Index 3 lies on the first page. If the page's text were merely searched for the message,
  // paging would stop there and the 20 issues of page 2 would be missing.
  all[3].title = "Error: API rate limit exceeded for my token";
  serveIssues(all);
  ASSERT_TRUE(fetch()) << cap.text();
  EXPECT_EQ(cap.text().find("warn 8498"), std::string::npos);
  EXPECT_EQ(pagesAsked(), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(dataRoots(), 120);
}

TEST_F(GitViz, MoreThanTwoThousandIssuesAreReportedAndTheFirstTwoThousandBuilt) {
  requireCurl();
  serveIssues(gvt::manyIssues(2001));
  ASSERT_TRUE(fetch(60.0)) << cap.text();
  std::vector<std::string> pages = pagesAsked();
  // Twenty full pages hold the 2000 that are allowed. Issue 2001 is alone on page 21, so that page
  // has to be read before the excess can be noticed.
  ASSERT_EQ(pages.size(), 21u);
  EXPECT_EQ(pages.back(), "21");
  EXPECT_NE(cap.text().find("err 8944 - kGVgithubMaxIssues Exceeded"), std::string::npos);
  EXPECT_EQ(dataRoots(), kGVgithubMaxIssues);
  EXPECT_EQ(glyph(0)->record_id, 2001);  // the newest first, as the API lists them
}

// ------------------------------------------------------------------------------------------------
// The glyph template

TEST_F(GitViz, GlyphTemplateByStateAgeAssigneeAndLabels) {
  requireCurl();
  // An open issue's length grows with its age, so its creation date is set relative to the
  // present. The closed issue uses fixed dates.
  long long now = (long long)time(nullptr);
  gvt::FakeIssue old;
  old.number = 7;
  old.created = gvt::utc(now - 10000000);
  old.labels = {"bug", "question"};
  gvt::FakeIssue done;
  done.number = 6;
  done.state = "closed";
  done.created = "2020-01-01T00:00:00Z";
  // 1577836800 is 2020-01-01T00:00:00Z in seconds, the creation date above, so this issue was open
  // for exactly 5,000,000 seconds.
  done.closed = gvt::utc(1577836800LL + 5000000);
  done.assignee = "bob";
  done.labels = {"enhancement", "3rd priority", "help wanted", "wontfix", "custom"};
  serveIssues({old, done});
  ASSERT_TRUE(fetch()) << cap.text();
  ASSERT_EQ(dataRoots(), 2);

  GVnode* p = glyph(0);
  // Length is age in seconds over 10,000,000. The tolerance of 0.0001 leaves 1000 seconds for the
  // time that passes between making the date and building the glyph.
  EXPECT_NEAR(p->scale[2], 1.0f, 1e-4f);  // 10,000,000 s old, open
  EXPECT_EQ(p->color_index, 1);
  EXPECT_EQ(p->color[0], 255);
  EXPECT_EQ(p->color[2], 0);
  EXPECT_EQ(p->geometry, 1);
  ASSERT_EQ(p->child_count, 3);
  GVnode* a = p->child[0];
  GVnode* b = p->child[1];
  GVnode* l = p->child[2];
  EXPECT_EQ(a->color[3], 220);
  EXPECT_FLOAT_EQ(a->scale[2], 0.5f);
  EXPECT_EQ(a->table_id, kGVgitvizTableAuthor);
  // The shape alone tells whether someone is assigned: 2 here, 3 on the closed issue that has an
  // assignee. No assignee tag is made for this issue either.
  EXPECT_EQ(b->geometry, 2);  // no assignee
  EXPECT_EQ(gvFindTag(d, kGVgitvizTableAssignee, 7), nullptr);
  EXPECT_EQ(l->geometry, 7);
  ASSERT_EQ(l->child_count, 2);
  GVnode* bug = l->child[0];
  GVnode* question = l->child[1];
  EXPECT_EQ(bug->color[0], 255);
  EXPECT_EQ(bug->color[1], 0);
  EXPECT_EQ(bug->color[2], 0);
  EXPECT_EQ(bug->color[3], 220);
  EXPECT_EQ(bug->table_id, kGVgitvizTableBug);
  EXPECT_STREQ(tagText(bug), "bug");
  EXPECT_EQ(question->color[0], 152);
  EXPECT_EQ(question->color[1], 0);
  EXPECT_EQ(question->color[2], 255);
  EXPECT_EQ(question->color[3], 0);
  EXPECT_EQ(question->color_index, 5);
  EXPECT_EQ(question->table_id, kGVgitvizTableQuestion);
  EXPECT_STREQ(tagText(question), "question");

  GVnode* q = glyph(1);  // closed: its length is closing minus creation only
  // 5,000,000 / 10,000,000 = 0.5. The clock plays no part for a closed issue, so the tolerance can
  // be much tighter than for the open one.
  EXPECT_NEAR(q->scale[2], 0.5f, 1e-6f);
  EXPECT_EQ(q->color_index, 3);
  EXPECT_EQ(q->color[2], 255);
  GVrecordTag* date = gvFindTag(d, kGVgitvizTableDate, 6);
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(std::string(date->title), "Creation Date : 2020-01-01T00:00:00Z || Closed Date : " + done.closed);
  EXPECT_EQ(q->child[1]->geometry, 3);
  EXPECT_STREQ(tagText(q->child[1]), "Assigned To : bob");
  ASSERT_EQ(q->child[2]->child_count, 5);
  // Each rule's own table id, every one with its tag; other names keep the pin's defaults.
  const int ids[] = {kGVgitvizTableEnhancement, kGVgitvizTablePriority3, kGVgitvizTableHelpWanted, kGVgitvizTableWontfix, 0};
  // The tag shows the rule's own spelling, not the label's: the label "3rd priority" gets "3rd
  // Priority". The last entry belongs to "custom", which matches no rule; its table id is 0 and
  // its text is not compared.
  const char* texts[] = {"enhancement", "3rd Priority", "help wanted", "wontfix", ""};
  for (int k = 0; k < 5; k++) {
    GVnode* c = q->child[2]->child[k];
    EXPECT_EQ(c->table_id, ids[k]) << k;
    if (ids[k]) {
      EXPECT_STREQ(tagText(c), texts[k]) << k;
    }
  }
  EXPECT_NE(q->child[2]->child[1]->table_id, kGVgitvizTablePriority2);  // "3rd priority" is not "2nd"
}

// A pick's card on any pin of an issue's glyph shows the issue: number, title, state, author,
// assignee, labels and dates.
TEST_F(GitViz, ACardOnAnyPinOfAGlyphShowsItsIssue) {
  requireCurl();
  gvt::FakeIssue open;
  open.number = 7;
  open.title = "Crash on \"empty\" table";
  open.labels = {"bug", "question"};
  gvt::FakeIssue done;
  done.number = 6;
  done.state = "closed";
  done.created = "2020-01-01T00:00:00Z";
  done.closed = "2020-02-28T12:00:00Z";
  done.login = "carol";
  done.assignee = "bob";
  done.labels = {"enhancement", "custom"};
  serveIssues({open, done});
  ASSERT_TRUE(fetch()) << cap.text();
  ASSERT_EQ(dataRoots(), 2);
  // The two pins lie at different depths: the top of one glyph, and a label's pin two levels down
  // in the other. That label has no table id of its own, yet the card must still show issue 6 in
  // full.
  struct Case {
    GVnode* node;
    std::vector<std::string> lines;
  } cases[] = {
      {glyph(0),
       {"issue #7", "number    7", "title     Crash on \"empty\" table", "state     open", "author    alice",
        "assignee  (none)", "labels    bug, question", "created   2022-07-19T04:39:16Z", "updated   " + std::string(),
        "closed    (open)"}},
      {glyph(1)->child[2]->child[1],  // the "custom" label's pin, of no table of its own
       {"issue #6", "number    6", "title     Issue 6", "state     closed", "author    carol", "assignee  bob",
        "labels    enhancement, custom", "created   2020-01-01T00:00:00Z", "updated   ", "closed    2020-02-28T12:00:00Z"}},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.node, nullptr);
    gvCardForNode(d, c.node);
    // A copy, so the lines compared are those of this pin's card whatever happens to the HUD's
    // list afterwards.
    std::vector<std::string> lines = d->io.hud.cardLines;
    ASSERT_EQ(lines.size(), c.lines.size());
    for (size_t i = 0; i < lines.size(); i++) {
      // The names are padded to ten columns, so the first ten characters are the name alone. Only
      // they are compared for this line, as the expected text holds no date.
      if (c.lines[i].compare(0, 10, "updated   ") == 0) {
        EXPECT_EQ(lines[i].compare(0, 10, "updated   "), 0) << lines[i];  // whatever the server says
        continue;
      }
      EXPECT_EQ(lines[i], c.lines[i]) << i;
    }
  }
  gvCardClose(d);
}

TEST_F(GitViz, ASecondFetchReplacesTheScene) {
  requireCurl();
  serveIssues(gvt::manyIssues(5));
  ASSERT_TRUE(fetch()) << cap.text();
  ASSERT_EQ(dataRoots(), 5);
  int tags = d->map.recordTagCount;
  ASSERT_TRUE(fetch()) << cap.text();
  EXPECT_EQ(dataRoots(), 5);
  // The same number of record tags after both fetches: those of the first scene went with its
  // glyphs and did not pile up.
  EXPECT_EQ(d->map.recordTagCount, tags);
  EXPECT_EQ(d->io.gitviz.builds, 2);
}

TEST_F(GitViz, IssuesThatArriveDuringAFileLoadLeaveTheSceneAlone) {
  requireCurl();
  serveIssues(gvt::manyIssues(4));
  d->io.files.loading = 1;  // a load is filling the scene
  int nodes = d->map.nodeCount;
  // The fetch itself succeeds and is handed over, so this is true. It is the build that is turned
  // down on the main thread, with err 4296 and no change in the node count.
  ASSERT_TRUE(fetch()) << cap.text();
  d->io.files.loading = 0;
  EXPECT_NE(cap.text().find("err 4296"), std::string::npos) << cap.text();
  EXPECT_EQ(cap.text().find("GitViz: 4 issues"), std::string::npos) << cap.text();
  EXPECT_EQ(d->map.nodeCount, nodes);
}

// ------------------------------------------------------------------------------------------------
// Outside text

TEST_F(GitViz, ALoginThatIsAPathWritesNothing) {
  requireCurl();
  gvt::FakeIssue evil;
  evil.login = "../x";
  gvt::FakeIssue deep;
  deep.number = 2;
  deep.login = "a/../../../../tmp/vesk-gitviz-escape";
  serveIssues({evil, deep});
  ASSERT_TRUE(fetch()) << cap.text();
  // A login that cannot be a file name costs the issue its avatar, not its glyph.
  EXPECT_EQ(dataRoots(), 2);
  EXPECT_NE(cap.text().find("warn 8494"), std::string::npos) << cap.text();
  // Where "../x" would end up if it were joined to the images folder: one level up, with ".png"
  // added.
  EXPECT_FALSE(fs::exists(app + "usr/gitviz/x.png"));
  EXPECT_FALSE(fs::exists("/tmp/vesk-gitviz-escape.png"));
  // Nothing at all was written below the application folder but the (empty) avatar folder.
  for (auto& e : fs::recursive_directory_iterator(app))
    EXPECT_TRUE(e.is_directory()) << e.path();
  // No avatar was even requested, so the login is checked before the download and not only before
  // the file is written.
  for (const std::string& t : server->targets()) EXPECT_EQ(t.find("/u/"), std::string::npos) << t;
}

TEST_F(GitViz, AvatarsOnlyFromTheAvatarHostOrTheApiHost) {
  requireCurl();
  gvt::FakeIssue i;
  // Called for the issue list it stores. Its server is then replaced by one whose pages name
  // another address for the avatars.
  serveIssues({i});
  // The API answers with avatar addresses elsewhere: none is fetched.
  server->stop();
  serve([this](const vt::HttpRequest& r) {
    vt::HttpResponse res;
    std::string page = gvt::pageOf(issues, r.query, "http://127.0.0.2:1");
    res.body = page;
    return res;
  });
  ASSERT_TRUE(fetch()) << cap.text();
  EXPECT_NE(cap.text().find("warn 8493 - avatar of alice"), std::string::npos) << cap.text();
  EXPECT_FALSE(fs::exists(app + "usr/gitviz/images/alice.png"));
}

TEST(GitVizChecks, LoginsRepositoriesHostsAndAvatarAddresses) {
  struct {
    const char* login;
    bool ok;
  } logins[] = {{"octocat", true}, {"a-b-9", true}, {"A", true}, {"", false}, {"../x", false}, {"a/b", false},
                {"a.b", false}, {"a b", false}, {"123456789012345678901234567890123456789", true},
                {"1234567890123456789012345678901234567890", false}, {"\xc3\xa9t\xc3\xa9", false}};
  // Letters, digits and hyphens pass, up to 39 characters: the long login of 39 is accepted, the
  // one of 40 is not.
  for (auto& c : logins) EXPECT_EQ(gvGithubLoginOk(c.login), c.ok) << c.login;

  struct {
    const char* repo;
    bool ok;
  } repos[] = {{"octocat/Hello-World", true}, {"a/b.c_d-e", true}, {"a", false}, {"/b", false}, {"a/", false},
               {"a/..", false}, {"a/b/c", false}, {"a/b?x=1", false}, {"a/b#x", false}, {"a/b c", false}, {"a b/c", false}};
  // Exactly one slash with a name on each side. A question mark, a hash or a blank is refused
  // because the setting becomes part of a URL, where it would change what is asked for.
  for (auto& c : repos) EXPECT_EQ(gvGithubRepoOk(c.repo), c.ok) << c.repo;

  // https is accepted for any plain host, with or without a port. Unencrypted http is accepted
  // only for this machine itself, and a path or a user name in the base is refused.
  struct {
    const char* base;
    bool ok, plain;
  } bases[] = {{"https://api.github.com", true, false}, {"https://ghe.example.com:8443", true, false},
               {"http://127.0.0.1:8080", true, true}, {"http://localhost:1", true, true},
               {"http://api.github.com", false, false}, {"http://10.0.0.1", false, false},
               {"https://api.github.com/x", false, false}, {"ftp://127.0.0.1", false, false},
               {"https://user@api.github.com", false, false}, {"", false, false}};
  for (auto& c : bases) {
    // Starts as the opposite of the expected answer, so a call that accepts the base but forgets
    // to set the flag is caught. For a refused base the flag is not looked at.
    bool plain = !c.plain;
    EXPECT_EQ(gvGithubApiBaseOk(c.base, &plain), c.ok) << c.base;
    if (c.ok) {
      EXPECT_EQ(plain, c.plain) << c.base;
    }
  }

  // The port matters: an avatar address on the API host must agree in scheme, host and port, so
  // 9001 and https are both refused below.
  const char* api = "http://127.0.0.1:9000";
  struct {
    const char* url;
    bool ok;
  } avatars[] = {{"https://avatars.githubusercontent.com/u/1?v=4", true},
                 {"https://avatars.githubusercontent.com:443/u/1", true},
                 {"http://avatars.githubusercontent.com/u/1", false},
                 {"https://avatars.githubusercontent.com.evil.example/u/1", false},
                 {"https://avatars.githubusercontent.com@evil.example/u/1", false},
                 {"https://evil.example/avatars.githubusercontent.com/u/1", false},
                 {"https://avatars.githubusercontent.com:8443/u/1", false},
                 {"http://127.0.0.1:9000/u/x", true},
                 {"http://127.0.0.1:9001/u/x", false},
                 {"https://127.0.0.1:9000/u/x", false},
                 {"file:///etc/passwd", false},
                 {"https://avatars.githubusercontent.com/u/1 x", false},
                 {"", false}};
  for (auto& c : avatars) EXPECT_EQ(gvGithubAvatarUrlOk(c.url, api), c.ok) << c.url;
}

TEST(GitVizChecks, DatesWithZAreUtcWhateverTheLocalZone) {
  const char* before = getenv("TZ");
  // Copied, since the setenv below may make the pointer from getenv invalid.
  std::string saved = before ? before : "";
  // New York is five hours behind UTC in winter. A date read as local time would come out 18000
  // seconds late, 104400 in place of 86400 for the first one.
  setenv("TZ", "America/New_York", 1);
  tzset();
  GVgithubTime t;
  ASSERT_TRUE(gvGithubParseDate("1970-01-02T00:00:00Z", &t));
  EXPECT_EQ(t.epoch, 86400);
  ASSERT_TRUE(gvGithubParseDate("2022-07-19T04:39:16Z", &t));
  // 19192 days of 86400 seconds, plus 16756 for 04:39:16.
  EXPECT_EQ(t.epoch, 1658205556LL);
  EXPECT_EQ(t.year, 2022);
  EXPECT_EQ(t.second, 16);
  // Refused are a missing text, a date without time, month 13, an offset in place of Z, a letter
  // among the digits and a blank in place of the T.
  for (const char* bad : {"", "(null)", "2022-07-19", "2022-13-01T00:00:00Z", "2022-07-19T04:39:16+02:00",
                          "2022-07-19T04:39:1xZ", "2022-07-19 04:39:16Z"})
    EXPECT_FALSE(gvGithubParseDate(bad, &t)) << bad;
  // A zone that was not set is removed again and not left as an empty text. The tzset after it
  // makes the C library read the variable anew, so later tests in this process see the old zone.
  if (before) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

// ------------------------------------------------------------------------------------------------
// The page parser

TEST(GitVizParser, RealIssueObjectsAreReadWhole) {
  GVgithubStore s;
  std::string page = gvt::readFile(gvt::dataDir() + "issues-page-1.json");
  std::string err;
  ASSERT_EQ(gvGithubParsePage(&s, page.data(), page.size(), &err), 3) << err;
  const GVgithubIssue& is = s.issues[0];
  EXPECT_EQ(is.number, 13);
  EXPECT_EQ(is.id, 1308969059);
  EXPECT_STREQ(is.title, "Test issue 13");
  EXPECT_STREQ(is.state, "open");
  EXPECT_STREQ(is.body, "");  // null body: an empty text, never a null pointer
  EXPECT_STREQ(is.closed_at, "");
  EXPECT_FALSE(is.closed.valid);
  EXPECT_TRUE(is.created.valid);
  // No assignee is a null pointer, so callers must test for it. A missing author is different: it
  // becomes the store's default user, as the next test shows.
  EXPECT_EQ(is.assignee, nullptr);
  ASSERT_NE(is.author, nullptr);
  EXPECT_STREQ(is.author->login, "octokit-fixture-user-a");
  EXPECT_STREQ(is.author->avatar_url, "https://avatars.githubusercontent.com/u/31898046?v=4");
  EXPECT_STREQ(is.author->type, "User");
  // Users are kept once and shared by the issues that name them.
  EXPECT_EQ(s.users.size(), 1u);  // one author for all three
  // Every key of the issue object is there, past the old limit of 30.
  const GVjsonObject* o = s.tree.root.array->elements[0].object;
  EXPECT_GE(o->numNameValuePairs, 28);
  EXPECT_GE(gvJSONfindName(o, "closed_at"), 0);
  EXPECT_EQ(gvJSONfindName(o, "no such key"), -1);
}

TEST(GitVizParser, BoundsNullsAndWrongTypes) {
  // An object of 40 pairs, a real inside an object, nulls and wrong types where texts belong.
  std::string obj = "{";
  // Forty pairs come before the fields that matter, so "number" and the rest are found only if
  // long objects are kept whole. Pairs keep their order, hence index 39 for "k39".
  for (int i = 0; i < 40; i++) obj += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  obj += "\"number\":5,\"title\":null,\"user\":{\"login\":7},\"assignee\":{\"login\":null},\"labels\":[null,1,{\"name\":null}],"
         "\"score\":0.5,\"created_at\":null,\"closed_at\":12,\"state\":[]}";
  // One object and three elements that are not objects. The object gives the single issue, and the
  // number, the null and the string are counted as unreadable.
  std::string page = "[" + obj + ",1,null,\"x\"]";
  GVgithubStore s;
  std::string err;
  ASSERT_EQ(gvGithubParsePage(&s, page.data(), page.size(), &err), 1) << err;
  const GVgithubIssue& is = s.issues[0];
  EXPECT_EQ(is.number, 5);
  EXPECT_STREQ(is.title, "");
  // The login is a number here, so the author falls back to the default user, while the assignee
  // with a null login counts as nobody.
  EXPECT_EQ(is.author, &s.defaultUser);
  EXPECT_EQ(is.assignee, nullptr);
  // Of the three labels only the object counts; the null and the number are skipped. Its null name
  // is read as an empty text.
  EXPECT_EQ(is.labelCount, 1);
  EXPECT_STREQ(s.labels[0].name, "");
  EXPECT_FALSE(is.created.valid);
  EXPECT_EQ(s.unreadable, 3);
  const GVjsonObject* o = s.tree.root.array->elements[0].object;
  EXPECT_EQ(gvJSONfindName(o, "k39"), 39);
  const GVjsonValue* score = gvJSONget(o, "score");
  ASSERT_NE(score, nullptr);
  EXPECT_EQ(score->type, kGVjsonReal);
  EXPECT_DOUBLE_EQ(score->real, 0.5);

  // Past the bounds: the first kGVjsonArrayMax elements, the rest counted.
  std::string big = "[";
  for (int i = 0; i < kGVjsonArrayMax + 10; i++) big += i ? ",0" : "0";
  big += "]";
  GVgithubStore b;
  // Zero issues but no error: the page is a valid list, its elements just are not objects. Failure
  // is -1, as below.
  EXPECT_EQ(gvGithubParsePage(&b, big.data(), big.size(), &err), 0);
  EXPECT_EQ(b.tree.root.array->count, kGVjsonArrayMax);
  EXPECT_EQ(b.tree.leftOut, 10);

  for (const char* bad : {"", "{\"message\":\"Not Found\"}", "[1,", "<html>"}) {
    GVgithubStore t;
    // Valid JSON is not enough: the "Not Found" object parses, but a page has to be a list. The -1
    // keeps such a page apart from an empty one, which gives 0 and ends paging normally.
    EXPECT_EQ(gvGithubParsePage(&t, bad, strlen(bad), &err), -1) << bad;
    EXPECT_FALSE(err.empty());
  }
}

// ------------------------------------------------------------------------------------------------
// Failures

TEST_F(GitViz, ARepositoryThatIsNotThereChangesNothing) {
  requireCurl();
  serve([](const vt::HttpRequest&) {
    vt::HttpResponse res;
    res.status = 404;
    res.body = "{\"message\":\"Not Found\",\"documentation_url\":\"https://docs.github.com\"}";
    return res;
  });
  int nodes = d->map.nodeCount;
  ASSERT_TRUE(fetch()) << cap.text();
  // The API's own message is taken from the body and put into the error line. fetch() was still
  // true, because a failed fetch is handed over as well.
  EXPECT_NE(cap.text().find("err 8489 - GitHub answered 404 for page 1: Not Found"), std::string::npos) << cap.text();
  EXPECT_NE(cap.text().find("err 8478"), std::string::npos);
  EXPECT_EQ(d->map.nodeCount, nodes);
}

TEST_F(GitViz, APageThatIsNotJsonEndsPagingWithWhatCameBefore) {
  requireCurl();
  issues = gvt::manyIssues(150);
  serve([this](const vt::HttpRequest& r) {
    vt::HttpResponse res;
    res.body = vt::queryValue(r.query, "page") == "2" ? "<html>busy</html>" : gvt::pageOf(issues, r.query, server->base());
    return res;
  });
  ASSERT_TRUE(fetch()) << cap.text();
  EXPECT_NE(cap.text().find("err 8491 - GitViz page 2 is not JSON"), std::string::npos) << cap.text();
  EXPECT_EQ(dataRoots(), 100);
  // The JSON error record keeps the page that failed and the line in it, so the place can be found
  // after the fetch is over.
  EXPECT_EQ(d->io.json.pageIndex, 2);
  EXPECT_NE(d->io.json.errorLine, 0);
}

TEST_F(GitViz, AStalledServerIsAbandonedWithinTheTimeoutAndFramesGoOn) {
  requireCurl();
  serve([](const vt::HttpRequest&) {
    vt::HttpResponse res;
    res.stall = true;
    return res;
  });
  // Fixed at one second, so the bounds below are 0.9 seconds at least and 1 + 2 = 3 seconds at
  // most when the time scale is 1.
  d->io.http.timeoutMs = 1000;
  int nodes = d->map.nodeCount;
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(fetch(10.0)) << cap.text();
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(took, 1.0 + 2.0 * vt::timeScale());  // the 1 s timeout, not the fixture's
  // The lower bound shows that the fetch really waited for the timeout and did not fail at once
  // for some other reason.
  EXPECT_GE(took, 0.9);
  EXPECT_NE(cap.text().find("err 8490 - GitViz page 1 failed"), std::string::npos) << cap.text();
  EXPECT_EQ(d->map.nodeCount, nodes);
  // A round of fetch() sleeps 2 ms, so one second has room for several hundred. One blocked by the
  // transfer would leave only a few.
  EXPECT_GT(frames, 100);  // the frame loop never waited for the network
}

TEST_F(GitViz, ShutdownStopsAStalledFetchAtOnce) {
  requireCurl();
  serve([](const vt::HttpRequest&) {
    vt::HttpResponse res;
    res.stall = true;
    return res;
  });
  // A minute, far beyond the bound below, so only the cancelling by shutdown can end the transfer
  // in time.
  d->io.http.timeoutMs = 60000;
  ASSERT_TRUE(gvGitvizRequest(d));
  gvGitvizStep(d);
  ASSERT_TRUE(d->io.gitviz.running.load());
  // Gives the thread time to get into the stalled transfer; otherwise the shutdown might only meet
  // a thread that has not begun it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto t0 = std::chrono::steady_clock::now();
  // TearDown calls this again and expects true once more, so a shutdown with nothing left to stop
  // has to succeed.
  EXPECT_TRUE(gvGitvizShutdown(d));
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 2.5 * vt::timeScale());
  EXPECT_FALSE(d->io.gitviz.running.load());
  gvMainDrain(d);  // nothing is handed over by a cancelled fetch
  EXPECT_EQ(d->io.gitviz.fetches, 0);
}

TEST_F(GitViz, ARequestWhileFetchingIsRefused) {
  requireCurl();
  serve([](const vt::HttpRequest&) {
    vt::HttpResponse res;
    res.stall = true;
    return res;
  });
  ASSERT_TRUE(gvGitvizRequest(d));
  gvGitvizStep(d);
  // Raising the request is accepted even now. The refusal comes from the next step, which finds
  // the first fetch still running. TearDown ends that one.
  ASSERT_TRUE(gvGitvizRequest(d));
  gvGitvizStep(d);
  EXPECT_NE(cap.text().find("warn 8483 - GitViz is still fetching"), std::string::npos);
}

TEST_F(GitViz, BadSettingsAreRefusedBeforeAnyRequest) {
  requireCurl();
  serveIssues(gvt::manyIssues(1));
  snprintf(d->io.repo, sizeof d->io.repo, "%s", "octo/repo?per_page=1&x=");
  // The request is accepted and the settings are checked when the step serves it. This repository
  // would add a query of its own to the address.
  EXPECT_TRUE(gvGitvizRequest(d));
  gvGitvizStep(d);
  EXPECT_NE(cap.text().find("err 8485 - repo setting is not owner/name"), std::string::npos);
  // A valid repository again, so the second refusal can come only from the API base.
  snprintf(d->io.repo, sizeof d->io.repo, "%s", "octo/repo");
  snprintf(d->io.gitviz.apiBase, sizeof d->io.gitviz.apiBase, "%s", "http://example.com");
  gvGitvizRequest(d);
  gvGitvizStep(d);
  EXPECT_NE(cap.text().find("err 8484"), std::string::npos);
  EXPECT_FALSE(d->io.gitviz.running.load());
  EXPECT_TRUE(server->targets().empty());
}

// ------------------------------------------------------------------------------------------------
// The binding

using GitVizBinding = RecordTest;

TEST_F(GitVizBinding, WithoutLibcurlTheCommandSaysSoAndNothingChanges) {
  vt::TermCapture cap;
  gvDefaultScene(d);
  // Set before gvCurlInit, which loads the library by this name. These tests use the plain record
  // fixture, so nothing has been bound yet.
  snprintf(d->io.http.library, sizeof d->io.http.library, "%s", "libcurl-not-there.so.9");
  gvCurlInit(d);
  EXPECT_NE(cap.text().find("err 9001 - failed to load libcurl-not-there.so.9"), std::string::npos) << cap.text();
  EXPECT_FALSE(gvCurlAvailable(d));
  int nodes = d->map.nodeCount, roots = d->map.nodeRootCount;
  EXPECT_FALSE(gvGitvizRequest(d));
  EXPECT_NE(cap.text().find("err 9004 - GitViz needs libcurl, which is not loaded"), std::string::npos);
  EXPECT_FALSE(d->io.gitviz.requestPending.load());
  // Goes round the check in gvGitvizRequest. The step must therefore look for the library itself
  // before it starts a thread.
  d->io.gitviz.requestPending = true;  // raised some other way: the frame says so too
  gvGitvizStep(d);
  EXPECT_FALSE(d->io.gitviz.running.load());
  EXPECT_EQ(d->map.nodeCount, nodes);
  EXPECT_EQ(d->map.nodeRootCount, roots);
  EXPECT_TRUE(gvGitvizShutdown(d));
}

TEST_F(GitVizBinding, ALibraryWithoutTheEntryPointsIsRefused) {
  vt::TermCapture cap;
  snprintf(d->io.http.library, sizeof d->io.http.library, "%s", "libjansson.so.4");  // loads, but is no libcurl
  gvCurlInit(d);
  EXPECT_NE(cap.text().find("couldn't retrieve symbol curl_easy_init"), std::string::npos) << cap.text();
  EXPECT_NE(cap.text().find("err 9005"), std::string::npos);
  EXPECT_FALSE(gvCurlAvailable(d));
  // The function set is still recorded, but its entries are null. A caller has to ask
  // gvCurlAvailable and not conclude from the count that requests can be made.
  ASSERT_EQ(d->io.http.funcSetCount, 1);
  EXPECT_EQ(d->io.http.sets[0]->curl_easy_perform, nullptr);  // nothing half bound
  EXPECT_EQ(gvCurlHook(nullptr, nullptr), 5410);
  EXPECT_TRUE(gvGitvizShutdown(d));
}

// A request without a handle and a transfer that fails each say so in one numbered line.
TEST_F(GitVizBinding, AMissingHandleAndAFailedTransferEachSayWhyOnALineOfTheirOwn) {
  gvCurlInit(d);
  VT_REQUIRE(gvCurlAvailable(d), "libcurl (libcurl4) is not installed");
  vt::HttpServer server([](const vt::HttpRequest&) {
    vt::HttpResponse res;
    res.body = "[]";
    return res;
  });
  ASSERT_TRUE(server.start());
  GVhttpRequest req;
  // The callback follows libcurl's rule: it returns the number of bytes it took, and any other
  // number makes libcurl abort the transfer. The body is dropped, as only the messages matter
  // here.
  req.write = [](char*, size_t size, size_t n, void*) { return size * n; };
  req.connectTimeoutMs = vt::scaledMs(2000);
  req.timeoutMs = vt::scaledMs(3000);
  std::string url = server.base() + "/x";
  {
    vt::TermCapture cap;
    // The handle is looked at first: the address is plain http, which is not allowed by this
    // request either, yet the line is about the handle.
    EXPECT_EQ(gvCurlGet(url.c_str(), &d->io.http, nullptr, &req), -1);
    EXPECT_EQ(cap.text(), "err 9007 - no curl handle, nothing requested\n");
  }
  {
    vt::TermCapture cap;
    std::string tls = "https://127.0.0.1:" + std::to_string(server.port()) + "/x";  // the server speaks plain http
    EXPECT_EQ(gvCurlGet(tls.c_str(), &d->io.http, d->io.http.handle, &req), -1);
    std::string out = cap.text();
    EXPECT_EQ(out.rfind("err 9008 - transfer failed: ", 0), 0u) << out;
    // The whole output is one line with its line break at the end, so an error text from the
    // library cannot spill into a second one.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(out.back(), '\n');
  }
  server.stop();
  EXPECT_TRUE(gvGitvizShutdown(d));
}

TEST_F(GitVizBinding, TlsIsVerifiedAndPlainHttpRefusedUnlessAllowed) {
  gvCurlInit(d);
  VT_REQUIRE(gvCurlAvailable(d), "libcurl (libcurl4) is not installed");
  vt::HttpServer server([](const vt::HttpRequest&) {
    vt::HttpResponse res;
    res.body = "[]";
    return res;
  });
  ASSERT_TRUE(server.start());
  std::string body;
  GVhttpRequest req;
  // The last argument is req.user, here the address of body, so a transfer's bytes gather there.
  // An empty body afterwards shows that nothing was delivered.
  req.write = [](char* p, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(p, size * n);
    return size * n;
  };
  req.user = &body;
  req.connectTimeoutMs = vt::scaledMs(2000);
  req.timeoutMs = vt::scaledMs(3000);
  std::string url = server.base() + "/x";
  // allowPlainHttp has not been touched, so refusing is the default, and the server sees no
  // request.
  EXPECT_EQ(gvCurlGet(url.c_str(), &d->io.http, d->io.http.handle, &req), -1);  // https only
  EXPECT_TRUE(server.targets().empty());
  // https to a server that speaks plain http: the TLS handshake fails, nothing is read.
  std::string tls = "https://127.0.0.1:" + std::to_string(server.port()) + "/x";
  req.timeoutMs = 1000;
  EXPECT_EQ(gvCurlGet(tls.c_str(), &d->io.http, d->io.http.handle, &req), -1);
  EXPECT_TRUE(body.empty());
  req.allowPlainHttp = true;
  req.timeoutMs = vt::scaledMs(3000);
  // The same handle and request as in the two failures before: neither may leave anything behind
  // that spoils a later transfer.
  EXPECT_EQ(gvCurlGet(url.c_str(), &d->io.http, d->io.http.handle, &req), 0);
  EXPECT_EQ(req.status, 200);
  EXPECT_EQ(body, "[]");
  server.stop();
  EXPECT_TRUE(gvGitvizShutdown(d));
}
