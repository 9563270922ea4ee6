// The HUD and text tags without a window: the HUD tree, text-box measuring and the link scan,
// the panel texts and colours as functions of the record, the tag texts, the sync with the
// record tags and the per-frame tag list.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/helpers.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "render/hud.h"
#include "render_fixture.h"
#include "test_support.h"

namespace {

// The start-up order: default scene, then the HUD with its hooks and tree.
class HudTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    gvHudInit(d);
    d->map.active = cam();
  }
  GVnode* item(int i) { return gvHudItem(d, i); }
  std::string text(int i) { return item(i) && item(i)->tag ? item(i)->tag->text : "(none)"; }
  const uint8_t* back(int i) { return item(i)->tag->bgColor; }
  vt::TermCapture quiet;
};

bool sameColor(const uint8_t* a, const uint8_t* b) { return memcmp(a, b, 4) == 0; }

GVtextBox measured(const std::string& text, int size) {
  GVtextBox b;
  gvTextBoxInit(&b);
  b.size = size;
  gvSetTextBox(&b, text.c_str());
  return b;
}

GVrecordTag* recordTag(int tableId, int64_t recordId, const char* title) {
  GVrecordTag* t = gvNewTag();
  t->table_id = tableId;
  t->record_id = recordId;
  snprintf(t->title, sizeof t->title, "%s", title);
  return t;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// HUD tree

TEST_F(HudTest, TreeIsRootThreeWithItemsZeroToTwentySixAndTheirIds) {
  GVnode* root = d->map.roots[kGVrootHud];
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->type, kGVnodeTypeHud);
  EXPECT_EQ(root->id, 7);
  ASSERT_EQ(root->child_count, kGVhudItemCount);
  for (int i = 0; i < kGVhudItemCount; i++) {
    GVnode* n = item(i);
    ASSERT_NE(n, nullptr) << i;
    EXPECT_EQ(gvNodeRareOf(n).hudType, i);
    EXPECT_EQ(n->id, 8 + i);
    EXPECT_EQ(n->type, kGVnodeTypeHud);
    ASSERT_NE(gvNodeTagBox(n), nullptr) << i;
    if (i != 11) {
      EXPECT_EQ(text(i), "id: " + std::to_string(n->id)) << i;
    }
  }
  EXPECT_EQ(text(11), "tool: Combo    ");
  EXPECT_EQ(item(11)->tag->width, 15 * 9 + 10);
  EXPECT_EQ(d->io.mouse.tool, 4);
  EXPECT_EQ(d->io.mouse.pick_mode, 3);
  EXPECT_EQ(gvNodeTagBox(d->map.nodeById[1]) != nullptr, true);  // nodes made before the hook have tags too
  gvInitHudTree(d);  // once only
  EXPECT_EQ(root->child_count, kGVhudItemCount);
  EXPECT_EQ(gvHudItem(d, kGVhudItemCount), nullptr);
  EXPECT_EQ(gvHudItem(d, -1), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Measuring and the link scan

TEST(TextBox, MeasuresByFontAndShowsOnlyTheTextOfAWellFormedLink) {
  struct Case {
    const char* text;
    int size;
    int font, visible, width, height;
  } cases[] = {
      {"", 1, kGVfont9by15, 0, 10, 21},
      {"abc", 0, kGVfont9by15, 3, 37, 21},
      {"abc", 2, kGVfont9by15, 3, 37, 21},
      {"abc", 3, kGVfontHelvetica18, 3, 9 + 11 + 10 + 10, 25},
      {"abc", 4, kGVfontHelvetica18, 3, 40, 25},
      {"abc", 5, kGVfontTimesRoman24, 3, 11 + 12 + 11 + 10, 31},
      {"abc", 99, kGVfontTimesRoman24, 3, 44, 31},
      {"<a href=\"http://x.org/1\">Title</a>", 1, kGVfont9by15, 5, 55, 21},
      {"<a href=\"http://x.org/1\">Title</a>", 3, kGVfontHelvetica18, 5, 12 + 4 + 6 + 4 + 10 + 10, 25},
      {"<a href=\"u\" target=\"_blank\">T</a>", 1, kGVfont9by15, 1, 19, 21},  // attributes skipped
      {"<a href=\"u\"></a>", 1, kGVfont9by15, 0, 10, 21},                       // empty link text
      // Malformed links are plain text: no closing quote, no '>', no end of the link text.
      {"<a href=\"http://x.org/1", 1, kGVfont9by15, 23, 23 * 9 + 10, 21},
      {"<a href=\"u\"", 1, kGVfont9by15, 11, 109, 21},
      {"<a href=\"u\">no end", 1, kGVfont9by15, 18, 172, 21},
      {"<a href=", 1, kGVfont9by15, 8, 82, 21},
      {"<a href", 1, kGVfont9by15, 7, 73, 21},
  };
  for (const Case& c : cases) {
    GVtextBox b = measured(c.text, c.size);
    EXPECT_EQ(b.font, c.font) << c.text << " size " << c.size;
    EXPECT_EQ(b.visibleLength, c.visible) << c.text << " size " << c.size;
    EXPECT_EQ(b.width, c.width) << c.text << " size " << c.size;
    EXPECT_EQ(b.height, c.height) << c.text << " size " << c.size;
    EXPECT_EQ(b.length, (int)strlen(c.text));
  }
  GVtextBox link = measured("<a href=\"http://x.org/1\">Title</a>", 1);
  EXPECT_EQ(std::string(link.text + link.linkStart, (size_t)link.visibleLength), "Title");
}

// Ids of every digit count, both signs and the ends of the range, written as printf writes them.
TEST(TagText, IdTextIsWhatPrintfWritesForEveryDigitCountAndSign) {
  std::vector<int64_t> values = {0, INT_MAX, INT_MIN, INT64_MAX, INT64_MIN, INT64_MIN + 1};
  for (int64_t p = 1; p > 0 && p <= INT64_MAX / 10; p *= 10)
    for (int64_t v : {p, p - 1, p + 1, 9 * p}) {
      values.push_back(v);
      values.push_back(-v);
    }
  for (int64_t v : values) {
    char want[64], got[64];
    int n = snprintf(want, sizeof want, "record: %lld", (long long)v);
    EXPECT_EQ(gvTagIdText(got, "record: ", v), n) << v;
    EXPECT_STREQ(got, want) << v;
  }
  char got[64];
  EXPECT_EQ(gvTagIdText(got, "", -7), 2);
  EXPECT_STREQ(got, "-7");
}

TEST(TextBox, TextIsCutAt333AndAnUnterminatedBufferIsMeasuredWithinItself) {
  std::string longText(400, 'x');
  GVtextBox b = measured(longText, 1);
  EXPECT_EQ(b.length, kGVtextBoxMax);
  EXPECT_EQ(b.width, kGVtextBoxMax * 9 + 10);
  GVtextBox raw;
  gvTextBoxInit(&raw);
  memset(raw.text, 'y', sizeof raw.text);  // written by someone without a terminator
  gvMeasureTextBox(&raw);
  EXPECT_EQ(raw.length, kGVtextBoxMax);
  EXPECT_EQ(raw.text[kGVtextBoxMax], '\0');
  gvSetTextBox(&raw, nullptr);
  EXPECT_EQ(raw.length, 0);
}

// Random titles up to 400 characters built from the pieces of a link: run under ASan, any
// read past the text or a negative length shows here.
TEST(TextBox, FuzzedTitlesStayInsideTheText) {
  std::mt19937 rng(4242);
  static const char* const kPieces[] = {"<a href=", "\"", ">", "<", "</a>", "x", "ab", " ", "\xe9", "<a href=\""};
  for (int round = 0; round < 20000; round++) {
    std::string t;
    size_t want = rng() % 401;
    while (t.size() < want) t += kPieces[rng() % 10];
    t.resize(want);
    int size = (int)(rng() % 7);
    GVtextBox* b = gvTextBoxNew();
    ASSERT_NE(b, nullptr);
    b->size = size;
    if (round % 2) {
      gvSetTextBox(b, t.c_str());
    } else {  // the text array filled to the brim, as a careless writer would
      memset(b->text, 'q', sizeof b->text);
      memcpy(b->text, t.data(), std::min(t.size(), sizeof b->text));
      gvMeasureTextBox(b);
    }
    ASSERT_GE(b->visibleLength, 0) << t;
    ASSERT_LE(b->visibleLength, b->length) << t;
    ASSERT_LE(b->length, kGVtextBoxMax);
    ASSERT_GE(b->linkStart, 0);
    ASSERT_LE(b->linkStart + b->visibleLength, b->length) << t;
    ASSERT_GE(b->width, 10.0f);
    if (b->font == kGVfont9by15) {
      ASSERT_EQ(b->width, b->visibleLength * 9 + 10);
    }
    free(b);
  }
}

TEST(TextBox, DescriptionLivesInTheSameBlockAndIsBounded) {
  GVtextBox* b = gvTextBoxNew();
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(gvTextBoxDescription(b), "");
  std::string longDesc(500, 'd');
  ASSERT_TRUE(gvTextBoxSetDescription(&b, longDesc.c_str()));
  EXPECT_EQ(strlen(gvTextBoxDescription(b)), (size_t)kGVtextBoxMax);
  ASSERT_TRUE(gvTextBoxSetDescription(&b, "short"));
  EXPECT_STREQ(gvTextBoxDescription(b), "short");
  ASSERT_TRUE(gvTextBoxSetDescription(&b, nullptr));
  EXPECT_STREQ(gvTextBoxDescription(b), "");
  free(b);  // one block: free() releases everything, as the scene does
}

// ---------------------------------------------------------------------------------------------
// Compass, readouts and panels

TEST(HudRules, CompassSectorsAndTheExactBoundaryThatKeepsTheText) {
  struct Case {
    float h;
    const char* text;
  } cases[] = {
      {350.0f, "   350.00 N    "}, {100.0f, "   100.00 E    "}, {0.0f, "     0.00 N    "},
      {22.4f, "    22.40 N    "},  {22.6f, "    22.60 NE   "},  {67.5f, "    67.50 NE   "},
      {157.6f, "   157.60 S    "}, {200.0f, "   200.00 S    "}, {202.6f, "   202.60 SW   "},
      {250.0f, "   250.00 W    "}, {300.0f, "   300.00 NW   "}, {337.6f, "   337.60 N    "},
  };
  char out[64];
  for (const Case& c : cases) {
    ASSERT_TRUE(gvCompassText(c.h, out, sizeof out)) << c.h;
    EXPECT_STREQ(out, c.text) << c.h;
  }
  EXPECT_FALSE(gvCompassText(22.5f, out, sizeof out));
  EXPECT_FALSE(gvCompassText(NAN, out, sizeof out));
}

TEST(HudRules, ConsoleLinesByLevelAndModeAndTheShiftPastTheColumn) {
  int want[7] = {0, 1, 3, 40, 3, 40, 0};
  for (int level = 0; level <= 6; level++) {
    EXPECT_EQ(gvConsoleLineCount(level, 0), want[level]) << level;
    EXPECT_EQ(gvConsoleLineCount(level, 1), want[level]) << level;
    EXPECT_EQ(gvConsoleLineCount(level, 4), 40) << level;
  }
  EXPECT_EQ(gvConsoleShift(472.0f, 53.0f, 540), 0.0f);
  EXPECT_EQ(gvConsoleShift(472.0f, 68.9f, 540), 0.0f);   // 540.9 counts as 540
  EXPECT_EQ(gvConsoleShift(472.0f, 69.0f, 540), 160.0f);
  EXPECT_EQ(gvConsoleShift(0.0f, 608.0f, 540), 160.0f);
}

TEST_F(HudTest, CompassOrNumericHeadingAndTiltOrRoll) {
  GVnode* a = node(nullptr, kGVtopoPin);
  d->map.active = a;
  a->rotate[0] = 12.5f;
  a->rotate[1] = 350.0f;
  a->rotate[2] = -7.25f;
  gvUpdateHudPanels(d);
  EXPECT_EQ(text(5), "   350.00 N    ");
  EXPECT_EQ(text(6), "Tilt:     12.50");
  a->rotate[1] = 22.5f;  // no sector: the panel keeps what it showed
  gvUpdateHudPanels(d);
  EXPECT_EQ(text(5), "   350.00 N    ");
  d->io.mouse.headingNumeric = 1;
  d->io.mouse.readoutRoll = 1;
  gvUpdateHudPanels(d);
  EXPECT_EQ(text(5), "Heading:  22.50");
  EXPECT_EQ(text(6), "Roll:     -7.25");
}

// Each row: the state, then the texts' prefixes of items 6..9 and their background colours.
TEST_F(HudTest, ReadoutsFollowToolAxesButtonAndNode) {
  const uint8_t* A = kGVhudActive;
  const uint8_t* N = kGVhudNeutral;
  const uint8_t* D = kGVhudDisabled;
  GVnode* root = node(nullptr, kGVtopoPin, 1, 2, 3);
  GVnode* onPin = node(root, kGVtopoSphere);  // parent topology pin
  GVnode* sphere = node(nullptr, kGVtopoSphere);
  GVnode* onSphere = node(sphere, kGVtopoSphere);
  GVnode* growing = node(nullptr, kGVtopoPin);
  growing->scale_rate[1] = 0.01f;
  struct Case {
    const char* what;
    GVnode* active;
    int tool;
    bool right;
    int axes[3];
    const char* prefix[4];
    const uint8_t* color[4];
  } cases[] = {
      {"camera, Combo", cam(), 4, false, {1, 0, 1}, {"Tilt:", "Coord X:", "Coord Y:", "Coord Z:"}, {D, A, D, A}},
      {"root, Combo", root, 4, false, {1, 1, 1}, {"Tilt:", "Coord X:", "Coord Y:", "Coord Z:"}, {D, A, A, N}},
      {"root, Combo, Y off", root, 4, false, {1, 0, 1}, {"Tilt:", "Coord X:", "Coord Y:", "Coord Z:"}, {D, A, D, A}},
      {"root, Combo, Z off, right", root, 4, true, {1, 1, 0}, {"Tilt:", "Coord X:", "Coord Y:", "Coord Z:"}, {D, A, A, D}},
      {"child of a pin, Move", onPin, 5, false, {1, 1, 1}, {"Tilt:", "Coord X:", "Coord Y:", "Coord Z:"}, {D, A, N, N}},
      {"child of a sphere, Move, Z off", onSphere, 5, false, {1, 1, 0}, {"Tilt:", "Coord X:", "Coord Y:", "Coord Z:"}, {D, A, A, D}},
      {"child of a sphere, Move, Z off, right", onSphere, 5, true, {1, 1, 0}, {"Tilt:", "Coord X:", "Coord Y:", "Coord Z:"}, {D, A, A, A}},
      {"child of a sphere, Create, right: scale", onSphere, 2, true, {1, 1, 1}, {"Ratio:", "Scale X:", "Scale Y:", "Scale Z:"}, {A, N, N, N}},
      {"scale rate", growing, 4, false, {1, 0, 1}, {"Ratio:", "Scale X:", "Scale Y:", "Scale Z:"}, {N, A, D, A}},
      {"Size tool", root, 7, false, {1, 1, 1}, {"Ratio:", "Scale X:", "Scale Y:", "Scale Z:"}, {N, A, A, A}},
      {"Size tool on the camera", cam(), 7, false, {1, 1, 1}, {"Tilt:", "Coord X:", "Coord Y:", "Coord Z:"}, {D, A, A, A}},
      {"Rotate", root, 6, false, {1, 1, 1}, {"Tilt:", "RotateX:", "RotateY:", "RotateZ:"}, {D, A, A, N}},
      {"Rotate, right", root, 6, true, {1, 1, 1}, {"Tilt:", "RotateX:", "RotateY:", "RotateZ:"}, {D, N, N, A}},
      {"Rotate, X off", root, 6, false, {0, 1, 1}, {"Tilt:", "RotateX:", "RotateY:", "RotateZ:"}, {D, D, A, A}},
      {"Rotate, Z off", root, 6, false, {1, 1, 0}, {"Tilt:", "RotateX:", "RotateY:", "RotateZ:"}, {D, A, A, D}},
      {"Link tool", root, 3, false, {0, 1, 1}, {"Tilt:", "Coord X:", "Coord Y:", "Coord Z:"}, {D, D, A, A}},
  };
  for (const Case& c : cases) {
    d->map.active = c.active;
    d->io.mouse.tool = c.tool;
    d->io.mouse.rightDown = c.right;
    for (int i = 0; i < 3; i++) d->io.window.axes[i] = c.axes[i];
    gvUpdateHudPanels(d);
    for (int k = 0; k < 4; k++) {
      EXPECT_EQ(text(6 + k).rfind(c.prefix[k], 0), 0u) << c.what << ": item " << 6 + k << " reads " << text(6 + k);
      EXPECT_TRUE(sameColor(back(6 + k), c.color[k])) << c.what << ": item " << 6 + k;
    }
  }
  d->map.active = root;
  d->io.mouse.tool = 4;
  gvUpdateHudPanels(d);
  EXPECT_EQ(text(7), "Coord X:   1.00");
  EXPECT_EQ(text(9), "Coord Z:   3.00");
}

TEST_F(HudTest, ModeToolButtonsSaveAndLayoutPanels) {
  d->io.mouse.pick_mode = 3;
  d->io.mouse.tool = 6;
  gvUpdateHudPanels(d);
  EXPECT_EQ(text(10), "mode: Edit     ");
  EXPECT_EQ(text(11), "tool: Combo    ");  // the tool line is the mouse tools' to write
  EXPECT_EQ(text(13), "Select Region  ");
  EXPECT_EQ(text(25), "Text Tag       ");
  for (int i = 13; i <= 25; i++) {
    EXPECT_EQ(text(i).size(), 15u) << i;
    EXPECT_TRUE(sameColor(item(i)->color, i == 18 ? kGVhudHighlight : kGVhudNeutral)) << i;
  }
  EXPECT_EQ(text(12), "Save Selected  ");
  EXPECT_EQ(back(12)[0], 127);
  EXPECT_EQ(text(26), "Layout: QWERTY ");
  d->io.mouse.pick_mode = 1;
  d->io.files.selectedOnly = 1;
  d->io.keyboard.layout = 1;
  gvUpdateHudPanels(d);
  EXPECT_EQ(text(10), "mode: Camera   ");
  const uint8_t camColor[4] = {0, 127, 255, 200};
  EXPECT_TRUE(sameColor(item(10)->color, camColor));
  EXPECT_EQ(text(11), "tool: Target   ");
  EXPECT_TRUE(sameColor(item(18)->color, kGVhudNeutral));  // highlights only in Pin pick mode
  EXPECT_EQ(text(12), "Saving.....    ");
  EXPECT_EQ(back(12)[0], 255);
  EXPECT_EQ(text(26), "Layout: AZERTY ");
  d->io.mouse.pick_mode = 2;
  gvUpdateHudPanels(d);
  EXPECT_EQ(text(10), "mode: Grid     ");
}

TEST_F(HudTest, ColumnUsesTheSmallFontBelowLevelFourAndWideMediumPanelsFromIt) {
  d->io.console.level = 2;
  gvUpdateHudPanels(d);
  EXPECT_EQ(item(7)->tag->font, kGVfont9by15);
  EXPECT_EQ(item(7)->tag->width, 15 * 9 + 10);
  EXPECT_FLOAT_EQ(d->io.hud.columnHeight, 10.0f + 22 * 21.0f);
  d->io.console.level = 4;
  gvUpdateHudPanels(d);
  for (int i = 5; i <= 26; i++) {
    EXPECT_EQ(item(i)->tag->font, kGVfontHelvetica18) << i;
    EXPECT_EQ(item(i)->tag->width, 160.0f) << i;
  }
  EXPECT_FLOAT_EQ(d->io.hud.columnHeight, 10.0f + 22 * 25.0f);
  // Too tall with the console for a 540-pixel window: the console moves right.
  EXPECT_EQ(gvConsoleShift(d->io.hud.columnHeight, 3 * 15 + 8, 540), 160.0f);
}

TEST_F(HudTest, FpsTextAndConsolePlacement) {
  d->io.timing.deltaTime = 0.02;
  gvUpdateFpsBox(d);
  EXPECT_STREQ(d->io.hud.fps.text, "FPS: 50.00");
  d->io.timing.deltaTime = 0.0;
  gvUpdateFpsBox(d);
  EXPECT_STREQ(d->io.hud.fps.text, "FPS:  0.00");
  gvLayoutConsole(d);
  EXPECT_EQ(d->io.hud.consoleX, 5.0f - 480.0f);
  EXPECT_EQ(d->io.hud.consoleY, 5.0f - 270.0f);
}

// ---------------------------------------------------------------------------------------------
// Tag texts and the sync

TEST_F(HudTest, TagTextIsTheRecordTitleOrTheRecordIdOrTheNodeId) {
  GVnode* fresh = node(nullptr, kGVtopoPin);
  ASSERT_NE(gvNodeTagBox(fresh), nullptr);
  EXPECT_EQ(std::string(gvNodeTagBox(fresh)->text), "id: " + std::to_string(fresh->id));
  fresh->tag_mode = 3;
  gvSetNodeTag(fresh, d);
  EXPECT_EQ(gvNodeTagBox(fresh)->size, 3);
  EXPECT_EQ(gvNodeTagBox(fresh)->font, kGVfontHelvetica18);

  GVnode* rec = node(nullptr, kGVtopoPin);
  rec->record_id = 12;
  gvSetNodeTag(rec, d);
  EXPECT_STREQ(gvNodeTagBox(rec)->text, "record: 12");
  rec->record_id = 5000000000LL;  // 64-bit record ids print whole
  gvSetNodeTag(rec, d);
  EXPECT_STREQ(gvNodeTagBox(rec)->text, "record: 5000000000");

  GVrecordTag* t = recordTag(2, 5000000000LL, "");
  memset(t->title, 'T', sizeof t->title);  // a record whose title fills its buffer unterminated
  std::string longDesc(600, 'D');
  t->description = strdup(longDesc.c_str());
  ASSERT_TRUE(gvAddTag(d, t));
  gvSetNodeTag(rec, d);
  EXPECT_STREQ(gvNodeTagBox(rec)->text, "record: 5000000000");  // same record id, other table
  rec->table_id = 2;
  gvSetNodeTag(rec, d);
  EXPECT_EQ(gvNodeTagBox(rec)->length, kGVtextBoxMax);
  EXPECT_EQ(strlen(gvTextBoxDescription(gvNodeTagBox(rec))), (size_t)kGVtextBoxMax);
  const char *title = nullptr, *desc = nullptr;
  EXPECT_TRUE(gvNodeTagText(d, rec, &title, &desc));
  EXPECT_EQ(title, std::string(kGVtextBoxMax, 'T'));
  EXPECT_FALSE(gvNodeTagText(d, fresh, &title, &desc));  // "id: " is no title to save
}

TEST_F(HudTest, AnEditedTitleSurvivesARefreshUntilTheRecordChanges) {
  GVnode* n = node(nullptr, kGVtopoPin);
  n->record_id = n->id;
  ASSERT_TRUE(gvTagSetTitle(n, "typed title"));
  n->tag_mode = 1;
  gvSetNodeTag(n, d);
  EXPECT_STREQ(gvNodeTagBox(n)->text, "typed title");
  n->record_id = 99;
  gvSetNodeTag(n, d);
  EXPECT_STREQ(gvNodeTagBox(n)->text, "record: 99");
}

TEST_F(HudTest, SyncTagsMatchesTableAndRecordAndLeavesTheHudAlone) {
  std::vector<GVnode*> nodes;
  for (int i = 0; i < 50; i++) {
    GVnode* n = node(nullptr, kGVtopoPin);
    n->table_id = i % 3;
    n->record_id = 100 + i / 3;  // pairs of nodes share record ids across tables
    nodes.push_back(n);
  }
  for (int i = 0; i < 50; i += 2) {
    char title[32];
    snprintf(title, sizeof title, "title %d/%d", i % 3, 100 + i / 3);
    ASSERT_TRUE(gvAddTag(d, recordTag(i % 3, 100 + i / 3, title)));
  }
  d->map.tagsReady = true;
  d->map.nodesReady = true;
  vt::TermCapture cap;
  gvSyncTags(d);
  EXPECT_FALSE(d->map.tagsReady);
  EXPECT_FALSE(d->map.nodesReady);
  for (int i = 0; i < 50; i++) {
    char want[48];
    if (i % 2 == 0) snprintf(want, sizeof want, "title %d/%d", i % 3, 100 + i / 3);
    else snprintf(want, sizeof want, "record: %d", 100 + i / 3);
    EXPECT_STREQ(gvNodeTagBox(nodes[(size_t)i])->text, want) << i;
  }
  EXPECT_EQ(text(11), "tool: Combo    ");  // HUD items are never re-tagged
  EXPECT_EQ(text(3), "id: 11");
  EXPECT_NE(cap.text().find("tag count J: " + std::to_string(d->map.nodeCount - kGVhudItemCount - 1)),
            std::string::npos)
      << cap.text();
}

// A second sync rewrites only the tags whose text would change: a changed title, a changed
// description, a record gone (back to "record: N") or a new tag mode; the others keep their box
// as it was (the mark below would be undone by a rewrite's measuring).
TEST_F(HudTest, ASecondSyncRewritesOnlyTheTagsThatChanged) {
  GVnode* n[4];
  for (int i = 0; i < 4; i++) {
    n[i] = node(nullptr, kGVtopoPin);
    n[i]->table_id = 1;
    n[i]->record_id = 500 + i;
  }
  GVrecordTag* tags[4];
  for (int i = 0; i < 3; i++) {
    tags[i] = recordTag(1, 500 + i, "same");
    ASSERT_TRUE(gvAddTag(d, tags[i]));
  }
  for (int i = 0; i < 4; i++) ASSERT_NE(gvNodeTagOwn(n[i]), nullptr);  // boxes of their own, kept by the sync
  vt::TermCapture cap;
  gvSyncTags(d);
  ASSERT_EQ(n[3]->tag, nullptr);  // "record: 503" is no text of its own: no box is kept for it
  for (int i = 0; i < 3; i++) n[i]->tag->width = -7.0f;  // measuring would set it again
  snprintf(tags[1]->title, sizeof tags[1]->title, "%s", "changed");
  n[2]->tag_mode = 1;
  gvSyncTags(d);
  EXPECT_STREQ(gvNodeTagBox(n[0])->text, "same");
  EXPECT_EQ(gvNodeTagBox(n[0])->width, -7.0f);  // untouched
  EXPECT_STREQ(gvNodeTagBox(n[1])->text, "changed");
  EXPECT_NE(gvNodeTagBox(n[1])->width, -7.0f);
  EXPECT_STREQ(gvNodeTagBox(n[2])->text, "same");
  EXPECT_NE(gvNodeTagBox(n[2])->width, -7.0f);  // its size changed with its mode
  EXPECT_STREQ(gvNodeTagBox(n[3])->text, "record: 503");
  EXPECT_EQ(n[3]->tag, nullptr);
  n[0]->record_id = 600;  // its record is gone: back to its own key
  gvSyncTags(d);
  EXPECT_STREQ(gvNodeTagBox(n[0])->text, "record: 600");
  EXPECT_EQ(n[0]->tag, nullptr);  // its box went with its title
}

// A list written past gvAddTag may hold a key twice, or a hole: the first listed record wins
// and the hole is reported and passed over.
TEST_F(HudTest, SyncTakesTheFirstListedRecordOfAKeyAndSkipsHoles) {
  GVnode* n = node(nullptr, kGVtopoPin);
  n->table_id = 4;
  n->record_id = 77;
  ASSERT_TRUE(gvAddTag(d, recordTag(4, 1, "other")));
  ASSERT_TRUE(gvAddTag(d, recordTag(4, 77, "first")));
  GVmap& m = d->map;
  m.recordTags[m.recordTagCount++] = nullptr;
  m.recordTags[m.recordTagCount++] = recordTag(4, 77, "second");
  vt::TermCapture cap;
  gvSyncTags(d);
  EXPECT_STREQ(gvNodeTagBox(n)->text, "first");
  EXPECT_NE(cap.text().find("err 2985 - gvSetNodeTag null tag in recordList"), std::string::npos) << cap.text();
}

// The sync packs (table_id, record_id) into an unsigned key as wide as the ids in the scene
// need and sorts it by its digits; every shape of ids must give what a plain lookup gives:
// the first listed record of the node's key, else "record: N", else "id: N". Each case has
// nodes sharing a key, nodes without a record id, records no node has, and keys listed twice.
TEST_F(HudTest, SyncGivesEachNodeTheFirstListedRecordOfItsKeyForEveryShapeOfIds) {
  struct Case {
    const char* name;
    std::vector<int32_t> tables;  // empty: random over [tableLo, tableHi]
    std::vector<int64_t> records;
    int32_t tableLo, tableHi;
    int64_t recordLo, recordHi;
  };
  const Case cases[] = {
      {"one table, small ids", {3}, {}, 0, 0, 1, 900},
      {"signed extremes", {INT32_MIN, -1, 0, 1, INT32_MAX}, {INT64_MIN, -5, 1, 2, int64_t(1) << 40, INT64_MAX}, 0, 0, 0, 0},
      {"seven tables, 62-bit ids", {}, {}, 0, 6, 1, (int64_t(1) << 62) - 1},
      {"negative tables, full range", {}, {}, -1000, 1000, INT64_MIN, INT64_MAX},
  };
  std::mt19937_64 rng(19);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gvSceneReset(d);
    gvTagListClear(d);
    auto table = [&] {
      if (!c.tables.empty()) return c.tables[rng() % c.tables.size()];
      return (int32_t)(c.tableLo + (int64_t)(rng() % (uint64_t)((int64_t)c.tableHi - c.tableLo + 1)));
    };
    auto record = [&] {
      int64_t r = 0;
      while (r == 0) {  // 0 is "no record"
        if (!c.records.empty()) r = c.records[rng() % c.records.size()];
        else if (c.recordLo == INT64_MIN && c.recordHi == INT64_MAX) r = (int64_t)rng();
        else r = c.recordLo + (int64_t)(rng() % (uint64_t)(c.recordHi - c.recordLo + 1));
      }
      return r;
    };
    std::vector<GVnode*> nodes;
    std::vector<std::pair<int32_t, int64_t>> keys;
    for (int i = 0; i < 3000; i++) {
      GVnode* n = node(nullptr, kGVtopoPin);
      ASSERT_NE(n, nullptr);
      if (i % 10 == 9) {  // no record id
        n->table_id = table();
        n->record_id = 0;
      } else if (i % 10 == 8) {  // a key another node has
        const auto& k = keys[rng() % keys.size()];
        n->table_id = k.first;
        n->record_id = k.second;
      } else {
        n->table_id = table();
        n->record_id = record();
      }
      keys.emplace_back(n->table_id, n->record_id);
      nodes.push_back(n);
    }
    // Records for about two keys in three, a few hundred more (most with keys no node has),
    // and keys listed a second (and third) time past gvAddTag: the first listed is shown.
    std::map<std::pair<int32_t, int64_t>, std::string> first;
    GVmap& m = d->map;
    int made = 0;
    auto list = [&](int32_t t, int64_t r, bool viaAdd) {
      std::string title = "t" + std::to_string(made++);
      GVrecordTag* tag = recordTag(t, r, title.c_str());
      if (viaAdd) {  // a key already listed: the new record takes the old one's slot
        ASSERT_TRUE(gvAddTag(d, tag));
        first[{t, r}] = title;
      } else {
        m.recordTags[m.recordTagCount++] = tag;
        first.emplace(std::make_pair(t, r), title);
      }
    };
    for (size_t i = 0; i < keys.size(); i++)
      if (keys[i].second && rng() % 3 != 0 && !first.count(keys[i])) list(keys[i].first, keys[i].second, true);
    for (int i = 0; i < 300; i++) list(table(), record(), true);
    for (int i = 0; i < 200; i++) {
      const auto& k = keys[rng() % keys.size()];
      if (k.second) list(k.first, k.second, false);
    }
    vt::TermCapture cap;
    auto check = [&] {
      for (size_t i = 0; i < nodes.size(); i++) {
        GVnode* n = nodes[i];
        std::string want;
        auto f = first.find({n->table_id, n->record_id});
        if (!n->record_id) want = "id: " + std::to_string(n->id);
        else if (f != first.end()) want = f->second;
        else want = "record: " + std::to_string(n->record_id);
        ASSERT_EQ(std::string(gvNodeTagBox(n)->text), want) << "node " << i << " key " << n->table_id << "/" << n->record_id;
      }
    };
    gvSyncTags(d);
    check();
    // Again after changes: a title, a node moved to another key, one that loses its record id.
    GVrecordTag* r0 = m.recordTags[0];
    snprintf(r0->title, sizeof r0->title, "%s", "renamed");
    first[{r0->table_id, r0->record_id}] = "renamed";
    nodes[1]->table_id = keys[7].first;
    nodes[1]->record_id = keys[7].second;
    nodes[2]->record_id = 0;
    gvSyncTags(d);
    check();
  }
}

TEST_F(HudTest, ASyncWithoutMemoryLeavesEveryTagAsItWas) {
  GVnode* n = node(nullptr, kGVtopoPin);
  n->record_id = 31;
  gvSetNodeTag(n, d);
  ASSERT_NE(gvNodeTagOwn(n), nullptr);  // a box the sync rewrites (a boxless node shows the record at once)
  ASSERT_TRUE(gvAddTag(d, recordTag(0, 31, "never shown")));
  d->map.nodesReady = true;
  vt::TermCapture cap;
  gvAllocFailAt(1);
  gvSyncTags(d);
  gvAllocFailAt(0);
  EXPECT_STREQ(gvNodeTagBox(n)->text, "record: 31");
  EXPECT_FALSE(d->map.nodesReady);
  gvFlushMsgQueue(d);
  EXPECT_NE(cap.text().find("err 1010 - malloc failed at size: "), std::string::npos) << cap.text();
  EXPECT_NE(cap.text().find("err 1010 - malloc failed default"), std::string::npos) << cap.text();
  gvSyncTags(d);  // memory back: the sync goes through
  EXPECT_STREQ(gvNodeTagBox(n)->text, "never shown");
}

TEST_F(HudTest, SyncFromAWorkerThreadRunsOnTheMainThread) {
  gvMainThreadMark();
  ASSERT_NE(d->io.mainQueue, nullptr);
  GVnode* n = node(nullptr, kGVtopoPin);
  n->record_id = 7;
  ASSERT_NE(gvNodeTagOwn(n), nullptr);  // a box the sync rewrites (a boxless node shows the record at once)
  ASSERT_TRUE(gvAddTag(d, recordTag(0, 7, "from the file")));
  std::thread worker([this] { gvSyncTags(d); });
  worker.join();
  EXPECT_STREQ(gvNodeTagBox(n)->text, "record: 7");  // untouched until the frame drains
  gvMainDrain(d);
  EXPECT_STREQ(gvNodeTagBox(n)->text, "from the file");
}

// ---------------------------------------------------------------------------------------------
// The per-frame tag list

TEST_F(HudTest, OnlyTagsWhosePointIsInTheWindowAreListedUpToTheLimit) {
  GVnode* n = node(nullptr, kGVtopoPin);
  struct Case {
    float x, y, z;
    bool listed;
  } cases[] = {
      {10, 10, 0.5f, true},  {0, 0, 0, true},        {960, 540, 1, true},   {-0.5f, 10, 0.5f, false},
      {961, 10, 0.5f, false}, {10, 541, 0.5f, false}, {10, 10, 1.01f, false}, {10, 10, -1, false},
      {NAN, 10, 0.5f, false}, {10, 10, NAN, false},
  };
  for (const Case& c : cases) {
    gvTagListBegin(d);
    n->screenPos[0] = c.x;
    n->screenPos[1] = c.y;
    n->screenPos[2] = c.z;
    gvOfferTag(d, n);
    EXPECT_EQ(d->io.hud.tagCount, c.listed ? 1 : 0) << c.x << "," << c.y << "," << c.z;
  }
  n->screenPos[0] = n->screenPos[1] = 10;
  n->screenPos[2] = 0.5f;
  gvTagListBegin(d);
  for (int i = 0; i < kGVtagNodeMax + 100; i++) gvOfferTag(d, n);
  EXPECT_EQ(d->io.hud.tagCount, kGVtagNodeMax);
}

TEST_F(HudTest, TwentyThousandTaggedNodesInViewListTheFirst16383DrawnEachFrame) {
  std::vector<GVnode*> pins;
  for (int i = 0; i < 20000; i++) {
    GVnode* p = node(nullptr, kGVtopoPin, (float)(i % 200) * 0.1f - 10.0f, (float)(i / 200) * 0.1f, 0);
    p->tag_mode = 1;
    pins.push_back(p);
  }
  draw();
  ASSERT_EQ(d->io.hud.tagCount, kGVtagNodeMax);
  EXPECT_EQ(d->io.hud.tagList[0], pins[0]);
  EXPECT_EQ(d->io.hud.tagList[kGVtagNodeMax - 1], pins[kGVtagNodeMax - 1]);
  pins[0]->tag_mode = 0;  // the next frame lists afresh: not last frame's full list
  draw();
  ASSERT_EQ(d->io.hud.tagCount, kGVtagNodeMax);
  EXPECT_EQ(d->io.hud.tagList[0], pins[1]);
  EXPECT_EQ(d->io.hud.tagList[kGVtagNodeMax - 1], pins[kGVtagNodeMax]);
  int behind = 0;
  for (GVnode* p : pins)
    if (p->screenPos[2] < 0 || p->screenPos[2] > 1) behind++;
  EXPECT_EQ(behind, 0);  // all in view: the limit, not the window, cut the list
}
