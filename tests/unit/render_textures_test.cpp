// The texture list without a window: textures-file rows (ranges, names confined to the image
// folders), registration, re-mapping of loaded nodes, retries of a missing image, the texture
// cycle and screenshot names.
#include <cstdio>
#include <string>

#include "render/textures.h"
#include "render_fixture.h"
#include "test_support.h"

// Refusals are told apart by code: 4305 for a row that does not scan, 4307 for an id outside
// 0..99, 4308 for a name that is empty, is ".." or carries a path. Quotes are optional, and a
// newline left in front of the row is skipped.
TEST(RenderTextureRows, ParseAndRefuse) {
  struct Case { const char* row; int result; int ext; const char* name; } cases[] = {
      {"3,0,\"map01.jpg\",\"usr/global/images\"", 0, 3, "map01.jpg"},
      {"\n0,0,\"a b.png\",\"x\"", 0, 0, "a b.png"},
      {"99,0,plain.tga,usr", 0, 99, "plain.tga"},
      {"7,0,\"noext\",\"usr\"", 0, 7, "noext"},
      {"100,0,\"a.png\",\"\"", 4307, -1, nullptr},
      {"-1,0,\"a.png\",\"\"", 4307, -1, nullptr},
      {"5,0,\"../../etc/passwd\",\"\"", 4308, -1, nullptr},
      {"5,0,\"sub/a.png\",\"\"", 4308, -1, nullptr},
      {"5,0,\"c:\\\\a.png\",\"\"", 4308, -1, nullptr},
      {"5,0,\"..\",\"\"", 4308, -1, nullptr},
      {"5,0,\"\",\"\"", 4308, -1, nullptr},
      {"x,0,\"a.png\"", 4305, -1, nullptr},
      {"5;0;a.png", 4305, -1, nullptr},
  };
  for (const Case& c : cases) {
    // Starting from -5, an id no row uses, shows up a parser that returns 0 without writing the
    // id. The outputs are compared only after a 0, so nothing is promised about them on a refusal.
    int ext = -5;
    char name[276];
    EXPECT_EQ(gvTextureRowParse(c.row, &ext, name, sizeof name), c.result) << c.row;
    if (c.result == 0) {
      EXPECT_EQ(ext, c.ext) << c.row;
      EXPECT_STREQ(name, c.name) << c.row;
    }
  }
  // The name is 201 + 4 = 205 characters and would fit the 276-byte buffer, so 4306 comes from the
  // parser's own length limit and not from the size passed in.
  std::string longRow = "1,0,\"" + std::string(201, 'a') + ".png\",\"\"";
  int ext;
  char name[276];
  EXPECT_EQ(gvTextureRowParse(longRow.c_str(), &ext, name, sizeof name), 4306);
}

TEST(RenderTextureRows, ImageNamesByExtension) {
  for (const char* p : {"a.png", "B.JPG", "x/y.tiff", "m.dds", "p.ms-photo"}) EXPECT_TRUE(gvIsImageFile(p)) << p;
  // The extension must belong to the last path part and match as a whole: "dir.png/file" has its
  // dot in the folder, and "a.pngx" merely starts like a known one.
  for (const char* p : {"a.csv", "noext", "dir.png/file", "a.pngx", ""}) EXPECT_FALSE(gvIsImageFile(p)) << p;
  for (const char* p : {"map.jpg", "map01.jpg", "MAPworld.JPEG"}) EXPECT_TRUE(gvIsMapJpeg(p)) << p;
  // Both halves of the test must hold: "amap.jpg" has "map" in the wrong place, "map01.png" has
  // the wrong extension.
  for (const char* p : {"amap.jpg", "map01.png", "ma.jpg"}) EXPECT_FALSE(gvIsMapJpeg(p)) << p;
}

class RenderTextures : public RenderTest {
 protected:
  GVtextures& t() { return d->io.textures; }
  // An entry as a load at start-up leaves it.
  GVtexEntry* loaded(const char* file, int name) {
    // The increment comes first, so list[0] stays unused and entryCount is also the index of the
    // newest entry: the first call fills list[1].
    GVtexEntry& e = t().list[++t().entryCount];
    e.loaded = 1;
    e.name = name;
    snprintf(e.file, sizeof e.file, "%s", file);
    snprintf(e.path, sizeof e.path, "/somewhere/");
    t().textureCount++;
    return &e;
  }
};

TEST_F(RenderTextures, RowsRegisterEntriesAndReuseKnownImages) {
  vt::TermCapture cap;
  GVtexEntry* map = loaded("map01.jpg", 1);
  gvTextureNew("4,0,\"map01.jpg\",\"usr/global/images\"", d);
  EXPECT_EQ(t().extMapMe[4], map);  // already loaded at start-up: nothing new
  EXPECT_EQ(t().entryCount, 1);
  gvTextureNew("5,0,\"logo.png\",\"usr/global/images\"", d);
  ASSERT_NE(t().extMapMe[5], nullptr);
  EXPECT_EQ(t().entryCount, 2);
  // Two rows were read but the count is 1, because the row for map01.jpg only pointed id 4 at the
  // entry that was there.
  EXPECT_EQ(t().mappingCount, 1);
  EXPECT_STREQ(t().extMapMe[5]->file, "logo.png");
  // The row gives the folder without a final slash; registration adds it so that path and file can
  // simply be joined.
  EXPECT_STREQ(t().extMapMe[5]->path, "usr/global/images/");
  // Name 0 means no texture yet: a row only registers the image, and the loading is left to
  // gvSyncTextures.
  EXPECT_EQ(t().extMapMe[5]->name, 0);
  EXPECT_EQ(t().extMapMe[5]->extId, 5);
  EXPECT_NE(cap.text().find("Found a match"), std::string::npos);
}

TEST_F(RenderTextures, RowsOutsideTheRangeOrTheImageFoldersChangeNothing) {
  vt::TermCapture cap;
  gvTextureNew("100,0,\"a.png\",\"\"", d);
  gvTextureNew("3,0,\"../../../etc/passwd\",\"\"", d);
  gvTextureNew("3,0,\"/etc/passwd\",\"\"", d);
  EXPECT_EQ(t().entryCount, 0);
  // The whole table is scanned, not just slot 3, so an id of 100 that was clamped or wrapped into
  // another slot would be noticed.
  for (GVtexEntry* e : t().extMapMe) EXPECT_EQ(e, nullptr);
  std::string out = cap.text();
  EXPECT_NE(out.find("err 4307 - texture id out of range 0..99: 100"), std::string::npos);
  EXPECT_NE(out.find("err 4308 - texture name is not a plain file name: ../../../etc/passwd"), std::string::npos);
}

TEST_F(RenderTextures, AFullListIsReportedNotOverrun) {
  vt::TermCapture cap;
  // Setting the count by hand leaves room for exactly one more entry. The first row brings it to
  // kGVtextureMax - 1, and the second must leave both the count and its own id slot alone.
  t().entryCount = kGVtextureMax - 2;
  gvTextureNew("1,0,\"one.png\",\"\"", d);
  EXPECT_EQ(t().entryCount, kGVtextureMax - 1);
  gvTextureNew("2,0,\"two.png\",\"\"", d);
  EXPECT_EQ(t().entryCount, kGVtextureMax - 1);
  EXPECT_EQ(t().extMapMe[2], nullptr);
  EXPECT_NE(cap.text().find("kGVtextureMax hit"), std::string::npos);
}

TEST_F(RenderTextures, EveryNodeWithAnExternalIdIsMappedNotOnlyTheFirst) {
  vt::TermCapture cap;
  loaded("wood.png", 7);
  gvTextureNew("3,0,\"wood.png\",\"\"", d);
  GVnode* a = node(nullptr, kGVtopoPin);
  GVnode* b = node(nullptr, kGVtopoPin);
  GVnode* keep = node(nullptr, kGVtopoPin);
  a->extTextureId = b->extTextureId = 3;
  keep->extTextureId = 42;  // no such row: keeps its texture
  keep->texture_id = 2;
  // The sync list takes node ids and not pointers, which is what lets the pass recognise a node
  // that has gone in the meantime.
  for (GVnode* n : {a, b, keep}) gvTextureSyncAdd(d, n->id);
  gvTextureSyncAdd(d, 999999);  // a node deleted since its row was read
  d->io.files.loading = 1;
  t().pending = true;
  // Called twice on purpose: the wait may last many frames, and its message must be posted once,
  // not per call.
  gvSyncTextures(d);
  gvSyncTextures(d);
  EXPECT_EQ(a->texture_id, 0);  // nothing while a file is loading
  EXPECT_EQ(vtCount(cap.text(), "file is loading"), 1);
  d->io.files.loading = 0;
  gvSyncTextures(d);
  EXPECT_EQ(a->texture_id, 7);
  EXPECT_EQ(b->texture_id, 7);
  // An id without a row must not reset the texture to 0; the node leaves the sync list all the
  // same.
  EXPECT_EQ(keep->texture_id, 2);
  EXPECT_TRUE(t().nodeSyncList.empty());
  EXPECT_EQ(t().syncNeeded, 0);
  EXPECT_EQ(t().extMapMe[3], nullptr);  // released after the whole pass
  EXPECT_NE(cap.text().find("invalid node"), std::string::npos);
}

TEST_F(RenderTextures, AMissingImageIsRetriedAFewTimesThenReportedOnce) {
  vt::TermCapture cap;
  gvTextureNew("8,0,\"not_there_anywhere.png\",\"\"", d);
  GVnode* n = node(nullptr, kGVtopoPin);
  n->extTextureId = 8;
  gvTextureSyncAdd(d, n->id);
  t().pending = true;
  // One call makes at most one attempt here, so twenty calls stand for twenty frames. The attempts
  // must stop at kGVtextureRetryMax, and the calls after that must stay silent.
  for (int i = 0; i < 20; i++) gvSyncTextures(d);
  std::string out = cap.text();
  EXPECT_EQ(vtCount(out, "Loading extTexId : 8"), kGVtextureRetryMax);
  EXPECT_EQ(vtCount(out, "err 4302 - texture not loaded, giving up: not_there_anywhere.png"), 1);
  EXPECT_EQ(n->texture_id, 0);
  EXPECT_TRUE(t().nodeSyncList.empty());  // the pass finished: nothing waits for it forever
}

TEST_F(RenderTextures, TextureCycleWalksTheLoadedNamesWithNoneBetween) {
  loaded("a.png", 1);
  loaded("b.png", 2);
  GVtexEntry* dup = loaded("c.png", 2);  // a registered row that shares a texture
  (void)dup;
  loaded("d.png", 5);
  EXPECT_EQ(gvTextureCycle(d, 0, 1), 1);
  EXPECT_EQ(gvTextureCycle(d, 1, 1), 2);
  // Two entries carry name 2. Stepping by entry would land on 2 again and the cycle would never
  // get past it, so the step goes to the next different name, 5.
  EXPECT_EQ(gvTextureCycle(d, 2, 1), 5);
  EXPECT_EQ(gvTextureCycle(d, 5, 1), 0);
  // None (0) sits between the last and the first name, so going backwards from it wraps to 5.
  EXPECT_EQ(gvTextureCycle(d, 0, -1), 5);
  EXPECT_EQ(gvTextureCycle(d, 77, 1), 1);  // an unknown name continues from none
}

TEST(RenderScreenshotNames, ASecondShotInTheSameSecondGetsItsOwnName) {
  std::string dir = vt::tempDir("render_shots") + "/";
  char a[4096], b[4096];
  ASSERT_TRUE(gvScreenshotName(dir.c_str(), "vesk250102030405", a, sizeof a));
  EXPECT_EQ(std::string(a), dir + "vesk250102030405.tiff");
  // The name is taken only once a file exists on disk, so an empty one is created to force the
  // "_2" suffix.
  FILE* f = fopen(a, "wb");
  ASSERT_NE(f, nullptr);
  fclose(f);
  ASSERT_TRUE(gvScreenshotName(dir.c_str(), "vesk250102030405", b, sizeof b));
  EXPECT_EQ(std::string(b), dir + "vesk250102030405_2.tiff");
  char tiny[8];
  // Eight bytes cannot hold even the 16-character stem. The call must fail rather than hand back a
  // cut name that could point at another file.
  EXPECT_FALSE(gvScreenshotName(dir.c_str(), "vesk250102030405", tiny, sizeof tiny));
  remove(a);
}
