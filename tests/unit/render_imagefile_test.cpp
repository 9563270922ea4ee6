// Image files without a window: TIFFs written beside their target and renamed into place (a
// full disk or a symbolic link cannot cost the old file), pipes never opened, sizes refused from
// the header, the image libraries kept off the terminal, and the names of the program's own
// pictures that the start-up scan passes over.
#include <FreeImage.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "record_fixture.h"
#include "render/imagefile.h"
#include "render/textures.h"
#include "test_support.h"

namespace {

using vt::readFile;

void writeFile(const std::string& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Noise that does not compress: the TIFF is about as large as its pixels.
std::vector<unsigned char> noise(int w, int h) {
  std::vector<unsigned char> px((size_t)w * h * 4);
  unsigned s = 12345;
  for (unsigned char& c : px) {
    s = s * 1103515245u + 12345u;
    c = (unsigned char)(s >> 16);
  }
  return px;
}

// Standard output and error of this process into a file while the object lives (libtiff
// writes to the stream, not through the program's terminal sink).
class StderrCapture {
 public:
  explicit StderrCapture(const std::string& file) : file_(file) {
    fflush(stderr);
    saved_ = dup(2);
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
  }
  std::string finish() {
    fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, 2);
      close(saved_);
      saved_ = -1;
    }
    return readFile(file_);
  }
  ~StderrCapture() { finish(); }

 private:
  std::string file_;
  int saved_ = -1;
};

// A PNG of a few dozen bytes whose header claims `w` x `h` RGBA pixels (valid signature and chunk CRCs).
unsigned crc32(const unsigned char* p, size_t n) {
  unsigned c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; i++) {
    c ^= p[i];
    for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}
void put32(std::string& s, unsigned v) {
  for (int k = 3; k >= 0; k--) s.push_back((char)((v >> (8 * k)) & 0xFF));
}
void chunk(std::string& s, const char* type, const std::string& body) {
  put32(s, (unsigned)body.size());
  std::string typed = std::string(type, 4) + body;
  s += typed;
  put32(s, crc32(reinterpret_cast<const unsigned char*>(typed.data()), typed.size()));
}
std::string hugePng(unsigned w, unsigned h) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put32(ihdr, w);
  put32(ihdr, h);
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
  chunk(png, "IEND", "");
  return png;
}

}  // namespace

class ImageFiles : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    dir = vt::tempDir("imagefile");
  }
  void TearDown() override {
    std::string rm = "rm -rf '" + dir + "'";
    if (system(rm.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir;
    RecordTest::TearDown();
  }
  std::string dir;
};

TEST_F(ImageFiles, ATiffWrittenReadsBackWithItsPixelsAndLeavesNoTemporaryFile) {
  const int w = 7, h = 5;
  std::vector<unsigned char> px = noise(w, h);
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  std::string file = dir + "/shot.tiff";
  ASSERT_EQ(gvWriteTiff(d, px.data(), w, h, file.c_str()), 0);
  EXPECT_EQ(listDir(dir), std::vector<std::string>{"shot.tiff"});
  int refused = -1;
  FIBITMAP* dib = gvImageDecode(d, file.c_str(), 0, &refused);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(refused, 0);
  ASSERT_EQ(FreeImage_GetWidth(dib), (unsigned)w);
  ASSERT_EQ(FreeImage_GetHeight(dib), (unsigned)h);
  FIBITMAP* dib32 = FreeImage_ConvertTo32Bits(dib);
  ASSERT_NE(dib32, nullptr);
  for (int y = 0; y < h; y++)
    EXPECT_EQ(memcmp(FreeImage_GetScanLine(dib32, y), &px[(size_t)y * w * 4], (size_t)w * 4), 0) << y;
  FreeImage_Unload(dib32);
  FreeImage_Unload(dib);
}

TEST_F(ImageFiles, AFullDiskLeavesTheOldThumbnailWholeAndReportsFailure) {
  std::string file = dir + "/vesk0001.tiff";
  writeFile(file, "the previous thumbnail");
  std::vector<unsigned char> px = noise(256, 256);  // about 256 KiB of TIFF
  // A file size limit stands in for a full disk: writes past it fail (EFBIG), as on ENOSPC.
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  struct rlimit small = old;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  vt::TermCapture cap;
  int result = gvWriteTiff(d, px.data(), 256, 256, file.c_str());
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(result, -2);
  EXPECT_EQ(readFile(file), "the previous thumbnail");
  EXPECT_EQ(listDir(dir), std::vector<std::string>{"vesk0001.tiff"});  // no partial file left
  EXPECT_NE(cap.text().find("err 4220 - file write failed"), std::string::npos) << cap.text();
}

TEST_F(ImageFiles, ASymbolicLinkNamedLikeTheThumbnailIsReplacedNotFollowed) {
  std::string victim = dir + "/victim.txt", link = dir + "/vesk0001.tiff";
  writeFile(victim, "not yours");
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  std::vector<unsigned char> px = noise(4, 4);
  ASSERT_EQ(gvWriteTiff(d, px.data(), 4, 4, link.c_str()), 0);
  EXPECT_EQ(readFile(victim), "not yours");
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(ImageFiles, AWrittenTiffReadsBackWithNothingOnTheTerminalOrStandardError) {
  std::string file = dir + "/vesk201224101010.tiff";
  std::vector<unsigned char> px = noise(8, 8);
  ASSERT_EQ(gvWriteTiff(d, px.data(), 8, 8, file.c_str()), 0);
  vt::TermCapture cap;
  StderrCapture err(dir + "/stderr.txt");
  int refused = -1;
  FIBITMAP* dib = gvImageDecode(d, file.c_str(), 0, &refused);
  std::string stderrText = err.finish();
  ASSERT_NE(dib, nullptr);
  FreeImage_Unload(dib);
  EXPECT_EQ(stderrText, "");
  EXPECT_EQ(cap.text(), "");
}

TEST_F(ImageFiles, PipesAndDevicesAreNeverOpened) {
  std::string fifo = dir + "/pipe.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero"), dir}) {
    vt::TermCapture cap;
    auto decoded = std::async(std::launch::async, [&] {
      int refused = 0;
      FIBITMAP* dib = gvImageDecode(d, path.c_str(), 0, &refused);
      if (dib) FreeImage_Unload(dib);
      return refused;
    });
    if (decoded.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // let the blocked open return
      if (fd >= 0) close(fd);
      decoded.wait();
      FAIL() << "blocked on " << path;
    }
    EXPECT_EQ(decoded.get(), 4497) << path;
    EXPECT_NE(cap.text().find("err 4497 - not a regular file, not opened: " + path), std::string::npos) << cap.text();
  }
  vt::TermCapture cap;
  size_t len = 99;
  EXPECT_EQ(gvImageReadAll(d, fifo.c_str(), &len), nullptr);  // the DDS path
  EXPECT_EQ(len, 0u);
  // The file opener's image path: nothing decoded, the usual failure line, no texture.
  EXPECT_EQ(gvLoadImage(d, fifo.c_str()), 0);
  EXPECT_NE(cap.text().find("err 4332 - failed to load image:"), std::string::npos) << cap.text();
}

TEST_F(ImageFiles, ATexturesFileNamingAPipeDoesNotStopTheFrames) {
  snprintf(d->io.files.appPath, sizeof d->io.files.appPath, "%s/", dir.c_str());
  std::string images = dir + "/usr/global/images";
  ASSERT_EQ(system(("mkdir -p '" + images + "'").c_str()), 0);
  ASSERT_EQ(mkfifo((images + "/pipe.png").c_str(), 0600), 0);
  vt::TermCapture cap;
  gvTextureNew("1,0,\"pipe.png\",\"usr/global/images\"", d);
  // The frames run here, on the main thread; a watchdog lets a blocked open return after 10 s.
  std::atomic<bool> done{false}, blocked{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 1000 && !done; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done) return;
    blocked = true;
    int fd = open((images + "/pipe.png").c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
  });
  for (int i = 0; i < 5; i++) gvSyncTextures(d);  // a frame's share of the work, until it gives up
  done = true;
  watchdog.join();
  ASSERT_FALSE(blocked) << "a frame blocked on the pipe";
  EXPECT_NE(cap.text().find("err 4497 - not a regular file, not opened: " + images + "/pipe.png"), std::string::npos)
      << cap.text();
  EXPECT_NE(cap.text().find("err 4302 - texture not loaded, giving up: pipe.png"), std::string::npos) << cap.text();
}

TEST_F(ImageFiles, AHeaderClaimingGigapixelsIsRefusedBeforeDecoding) {
  struct Case { unsigned w, h; int maxSide; bool refused; } cases[] = {
      {65535, 65535, 16384, true},   // the 69-byte PNG: 17 GB if decoded
      {65535, 65535, 0, true},       // no GL limit known yet: the pixel budget alone
      {16385, 1, 16384, true},       // one over the GL side limit
      {16384, 8193, 0, true},        // one row over the pixel budget
  };
  for (const Case& c : cases) {
    std::string file = dir + "/huge.png";
    writeFile(file, hugePng(c.w, c.h));
    vt::TermCapture cap;
    int refused = 0;
    auto start = std::chrono::steady_clock::now();
    FIBITMAP* dib = gvImageDecode(d, file.c_str(), c.maxSide, &refused);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(dib, nullptr) << c.w << "x" << c.h;
    if (dib) FreeImage_Unload(dib);
    EXPECT_EQ(refused, 4495) << c.w << "x" << c.h;
    std::string want = "err 4495 - image too large: " + std::to_string(c.w) + "x" + std::to_string(c.h);
    EXPECT_NE(cap.text().find(want), std::string::npos) << cap.text();
    EXPECT_LT(seconds, 2.0) << "decoded instead of measured";
  }
  EXPECT_LT(readFile(dir + "/huge.png").size(), 100u);  // a few dozen bytes on the disk
  // Sizes from DDS headers, which SOIL would otherwise take at their word.
  unsigned char head[128] = {'D', 'D', 'S', ' '};
  head[12] = 0x00, head[13] = 0x00, head[14] = 0x01;  // height 65536
  head[16] = 0x02;                                    // width 2
  long long w = 0, h = 0;
  ASSERT_TRUE(gvDdsHeaderSize(head, sizeof head, &w, &h));
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 65536);
  EXPECT_FALSE(gvDdsHeaderSize(head, 10, &w, &h));
  vt::TermCapture cap;
  EXPECT_FALSE(gvImageSizeOk(d, w, h, 16384, "x.dds"));
  EXPECT_TRUE(gvImageSizeOk(d, 16384, 8192, 16384, "x.png"));
}

TEST(RenderShotNames, TheProgramsOwnPictureNames) {
  for (const char* n : {"vesk0001.tiff", "vesk0003.tiff", "vesk201224093000.tiff", "vesk201224093000_2.tiff",
                        "vesk201224093000_17.tiff"})
    EXPECT_TRUE(gvIsOwnShotName(n)) << n;
  for (const char* n : {"vesk0001.png", "vesk001.tiff", "vesk20122409300.tiff", "vesk201224093000_.tiff",
                        "vesk0001_2.tiff", "myvesk0001.tiff", "vesk0001.tiff.png", "map01.jpg", "vesk.tiff", ""})
    EXPECT_FALSE(gvIsOwnShotName(n)) << n;
  EXPECT_FALSE(gvIsOwnShotName(nullptr));
}
