// The OSC dispatcher in-process: the built-in addresses onto commands and settings, conversion by
// the item's type, refusals, the XY pad, and whole datagrams parsed by oscpack on the way in.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ctrl/mouse.h"
#include "ctrl_fixture.h"
#include "io/io.h"
#include "io/mapdesc.h"
#include "net/osc.h"
#include "osc_send.h"

namespace {

class OscDispatch : public CtrlTest {
 protected:
  void SetUp() override {
    CtrlTest::SetUp();
    vt::TermCapture quiet;
    gvInitMapItems(d);
    d->io.window.width = 960;
    d->io.window.height = 540;
  }

  // One message through the dispatcher; the lines it printed go to *out.
  int send(const std::string& address, const std::vector<vt::OscArg>& args, int flags = 0, std::string* out = nullptr) {
    std::string tags;
    std::vector<const void*> argv;
    for (const vt::OscArg& a : args) {
      tags.push_back(a.tag);
      argv.push_back(a.tag == 'f' ? (const void*)&a.f : a.tag == 'i' ? (const void*)&a.i : (const void*)a.s.c_str());
    }
    vt::TermCapture cap;
    int r = gvOscDispatch(d, address.c_str(), tags.c_str(), argv.data(), flags);
    gvFlushMsgQueue(d);
    if (out) *out = cap.text();
    return r;
  }
  float* back() { return d->io.window.background_rgba; }
  GVmapItem* item(const char* address) {
    vt::TermCapture quiet;
    return gvMapAddressToItem(address, d);
  }
};

using vt::OscArg;

TEST(OscPure, CommandForAValue) {
  struct Case { int item; float value; int code; } cases[] = {
      {4262, 1.0f, 4262}, {4262, 0.0f, 4263}, {4262, -2.0f, 4262},  // select all / clear all
      {4280, 1.0f, 4280}, {4280, 0.0f, 4281}, {4304, 0.5f, 4304}, {4304, 0.0f, 4305},  // press and release
      {4302, 0.0f, 4303}, {4281, 1.0f, 4281}, {4281, 0.0f, 0},     // an odd code is a plain command
      {4346, 1.0f, 4346}, {4346, 0.0f, 0}, {4254, 1.0f, 4254}, {4306, 0.0f, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(gvOscCommandFor(c.item, c.value), c.code) << c.item << " " << c.value;
}

TEST(OscPure, HslToRgb) {
  struct Case { float h, s, l, r, g, b; } cases[] = {
      {0.0f, 1.0f, 0.5f, 1, 0, 0},       {1.0f / 3.0f, 1.0f, 0.5f, 0, 1, 0}, {2.0f / 3.0f, 1.0f, 0.5f, 0, 0, 1},
      {0.5f, 1.0f, 0.2f, 0, 0.4f, 0.4f}, {0.2f, 1.0f, 0.2f, 0.32f, 0.4f, 0}, {0.7f, 0.0f, 0.3f, 0.3f, 0.3f, 0.3f},
      {1.5f, 1.0f, 0.2f, 0, 0.4f, 0.4f},  // the hue wraps
      {0.0f, 1.0f, 1.0f, 1, 1, 1},       {0.0f, 1.0f, -3.0f, 0, 0, 0},  // lightness is clamped
  };
  for (const Case& c : cases) {
    float rgb[3];
    gvOscHslToRgb(c.h, c.s, c.l, rgb);
    EXPECT_NEAR(rgb[0], c.r, 1e-5) << c.h << " " << c.l;
    EXPECT_NEAR(rgb[1], c.g, 1e-5) << c.h << " " << c.l;
    EXPECT_NEAR(rgb[2], c.b, 1e-5) << c.h << " " << c.l;
  }
}

TEST_F(OscDispatch, BuiltInButtonsReachTheirCommands) {
  const char* codes[16] = {"4254", "4261", "4255", "4257", "4316", "4315", "4346", "4326",
                           "4321", "4314", "4329", "4320", "4244", "4339", "4337", "4245"};
  for (int k = 1; k <= 16; k++) {
    std::string address = "/2/push" + std::to_string(k);
    GVmapItem* it = item(address.c_str());
    ASSERT_NE(it, nullptr) << address;
    EXPECT_EQ(it->element, kGVelementCommand);
    EXPECT_EQ(std::to_string(it->itemId), codes[k - 1]) << address;
  }
}

TEST_F(OscDispatch, Push1WithAnIntIssuesCameraMode) {
  d->io.mouse.pick_mode = 3;
  std::string out;
  EXPECT_EQ(send("/2/push1", {OscArg::I(1)}, 0, &out), kGVoscApplied);
  EXPECT_EQ(d->io.mouse.pick_mode, kGVpickCamera);
  EXPECT_NE(out.find("mode: Camera"), std::string::npos) << out;
  EXPECT_EQ(out.find("RX OSC"), std::string::npos) << out;  // no trace line by default
}

TEST_F(OscDispatch, AReleaseValueIssuesNothingForAPlainCommand) {
  GVnode* before = d->map.active;
  int roots = d->map.nodeRootCount;
  std::string out;
  // "/2/push7" (full screen) and "/2/push13" (new) with 0.0: nothing runs; the line still logs it.
  EXPECT_EQ(send("/2/push7", {OscArg::F(0.0f)}, 0, &out), kGVoscApplied);
  EXPECT_EQ(send("/2/push13", {OscArg::F(0.0f)}, 0, &out), kGVoscApplied);
  EXPECT_EQ(d->map.nodeRootCount, roots);
  EXPECT_EQ(d->map.active, before);
  EXPECT_EQ(d->io.window.fullscreen, 0);
  EXPECT_EQ(out.find("New"), std::string::npos) << out;
  // 1.0 to "/2/push13" does create.
  EXPECT_EQ(send("/2/push13", {OscArg::F(1.0f)}, 0, &out), kGVoscApplied);
  EXPECT_GT(d->map.nodeCount, 0);
  EXPECT_NE(out.find("New"), std::string::npos) << out;
}

TEST_F(OscDispatch, SelectAllAndMotionPairsFollowTheValue) {
  GVnode* a = root();
  GVnode* b = child(a);
  GVmapItem* it = item("/2/push1");
  ASSERT_NE(it, nullptr);
  it->itemId = kGVcmdSelectAll;
  send("/2/push1", {OscArg::F(1.0f)});
  EXPECT_TRUE(a->selected && b->selected);
  send("/2/push1", {OscArg::F(0.0f)});
  EXPECT_FALSE(a->selected || b->selected);

  // A motion code starts its rate on press and stops it on release.
  activate(a);
  it->itemId = kGVcmdMoveXPos;
  send("/2/push1", {OscArg::F(1.0f)});
  EXPECT_NE(a->translate_rate[0], 0.0f);
  send("/2/push1", {OscArg::F(0.0f)});
  EXPECT_EQ(a->translate_rate[0], 0.0f);
}

TEST_F(OscDispatch, Fader2SetsTheGreenAndIntsAreConvertedNotCopied) {
  EXPECT_EQ(send("/1/fader2", {OscArg::F(0.5f)}), kGVoscApplied);
  EXPECT_EQ(back()[1], 0.5f);
  EXPECT_EQ(back()[0], 0.0f);
  EXPECT_EQ(back()[2], 0.0f);
  EXPECT_EQ(send("/1/fader2", {OscArg::I(1)}), kGVoscApplied);
  EXPECT_EQ(back()[1], 1.0f);  // the int's value, not its bits (1.4e-45)
  struct Case { const char* address; int k; } faders[] = {{"/1/fader1", 0}, {"/1/fader3", 2}, {"/1/fader4", 3}};
  for (const Case& c : faders) {
    send(c.address, {OscArg::F(0.25f)});
    EXPECT_EQ(back()[c.k], 0.25f) << c.address;
  }
}

TEST_F(OscDispatch, ArgumentsThatDoNotFitAreRefusedAndChangeNothing) {
  back()[1] = 0.75f;
  d->io.mouse.pick_mode = 3;
  float nan = std::nanf("");
  struct Case { const char* address; std::vector<OscArg> args; } cases[] = {
      {"/1/fader2", {OscArg::S("0.5")}},                 // a string for a number
      {"/1/fader2", {OscArg::F(0.1f), OscArg::F(0.2f)}}, // two values for one
      {"/1/fader2", {}},                                 // none
      {"/1/fader2", {OscArg::F(nan)}},                   // not a number
      {"/1/fader2", {OscArg::F(INFINITY)}},
      {"/2/push1", {OscArg::S("1")}},
      {"/2/push1", {}},
      {"/2/push1", {OscArg::F(1.0f), OscArg::F(1.0f)}},
      {"/3/xy", {OscArg::F(0.5f)}},
      {"/3/xy", {OscArg::F(0.5f), OscArg::S("y")}},
      {"/3/xy", {OscArg::F(nan), OscArg::F(0.5f)}},
      {"/gv/io/browser_url", {OscArg::F(1.0f)}},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(send(c.address, c.args, 0, &out), kGVoscRejected) << c.address << " " << c.args.size();
  }
  EXPECT_EQ(back()[1], 0.75f);
  EXPECT_EQ(d->io.mouse.pick_mode, 3);
  EXPECT_EQ(d->io.mouse.cam_mode, 0);
  EXPECT_EQ(d->io.osc.refused.load(), (long long)(sizeof cases / sizeof cases[0]));
}

TEST_F(OscDispatch, RefusalsAreReportedAFewTimesASecondNotEveryTime) {
  std::string all, out;
  for (int k = 0; k < 50; k++) {
    send("/1/fader2", {OscArg::S("x")}, 0, &out);
    all += out;
  }
  int lines = 0;
  for (const std::string& line : vt::splitLines(all)) lines += line.rfind("warn 3241 - OSC /1/fader2 refused", 0) == 0;
  EXPECT_GE(lines, 1);
  EXPECT_LE(lines, 6);  // at most two one-second windows in this loop
  EXPECT_EQ(d->io.osc.refused.load(), 50);
}

TEST_F(OscDispatch, UnknownAddressesAndAddresslessSettingsAreNotReached) {
  EXPECT_EQ(send("/no/such", {OscArg::F(1.0f)}), kGVoscUnknown);
  EXPECT_EQ(send("", {OscArg::I(1)}), kGVoscUnknown);  // the receiver settings have no address
  EXPECT_EQ(d->io.osc.remoteUrl, 0);
  EXPECT_EQ(send("/gv/null", {OscArg::I(1)}), kGVoscIgnored);
}

TEST_F(OscDispatch, BrowserUrlIsSetLocallyAndFromOtherHostsOnlyWhenAllowed) {
  EXPECT_EQ(send("/gv/io/browser_url", {OscArg::S("http://127.0.0.1/a?id=")}), kGVoscApplied);
  EXPECT_STREQ(d->io.url, "http://127.0.0.1/a?id=");
  EXPECT_EQ(send("/mrmr/textinput/7", {OscArg::S("http://127.0.0.1/b?id=")}), kGVoscApplied);
  EXPECT_STREQ(d->io.url, "http://127.0.0.1/b?id=");
  std::string out;
  EXPECT_EQ(send("/gv/io/browser_url", {OscArg::S("http://evil/")}, kGVoscFromRemote, &out), kGVoscRejected);
  EXPECT_STREQ(d->io.url, "http://127.0.0.1/b?id=");
  EXPECT_NE(out.find("osc_remote_url"), std::string::npos) << out;
  d->io.osc.remoteUrl = 1;
  EXPECT_EQ(send("/gv/io/browser_url", {OscArg::S("http://far/")}, kGVoscFromRemote), kGVoscApplied);
  EXPECT_STREQ(d->io.url, "http://far/");
  // Bounded by the setting's size.
  std::string huge(9000, 'u');
  EXPECT_EQ(send("/gv/io/browser_url", {OscArg::S(huge)}), kGVoscApplied);
  EXPECT_EQ(strlen(d->io.url), sizeof d->io.url - 1);
}

// A received message is remote unless its sender's address is on this host's loopback, whether
// it is applied at once or handed to the frame.
TEST_F(OscDispatch, TheSenderOfAReceivedMessageDecidesWhetherItIsRemote) {
  struct Case {
    unsigned long peer;
    bool applied;
  } cases[] = {{0x7f000001ul, true}, {0x7f0000feul, true}, {0x0a000001ul, false}, {0xc0a80001ul, false}, {0ul, false}};
  std::string packet = vt::oscMessage("/gv/io/browser_url", {OscArg::S("http://x/")});
  for (bool queued : {false, true}) {
    for (const Case& c : cases) {
      vt::TermCapture quiet;
      snprintf(d->io.url, sizeof d->io.url, "%s", "kept");
      EXPECT_EQ(gvOscPacket(d, packet.data(), packet.size(), c.peer, 5000, !queued), 1);
      if (queued) {
        EXPECT_EQ(gvMainDrain(d), 1);
      }
      gvFlushMsgQueue(d);
      EXPECT_STREQ(d->io.url, c.applied ? "http://x/" : "kept") << std::hex << c.peer << " queued " << queued;
    }
  }
}

TEST_F(OscDispatch, XYPadJumpResetsThePressAndADragDoesNot) {
  GVmouse& m = d->io.mouse;
  GVnav& nav = d->io.window.nav;
  std::string out;
  // (0.2, 0.2) then (0.5, 0.2): dx = 0.3 is a jump, so the motion starts where it lands.
  send("/3/xy", {OscArg::F(0.2f), OscArg::F(0.2f)}, 0, &out);
  EXPECT_NE(out.find("back_color_rgba: 1"), std::string::npos) << out;
  EXPECT_EQ(m.cam_mode, kGVcamModeLeftEdit);
  nav.accumX = nav.accumY = 5.0f;
  send("/3/xy", {OscArg::F(0.5f), OscArg::F(0.2f)});
  EXPECT_EQ(m.x, 720);  // 960 * 0.5 * 1.5
  EXPECT_EQ(m.y, 162);  // 540 * 0.2 * 1.5
  EXPECT_EQ(nav.accumX, 0.0f);
  EXPECT_EQ(nav.accumY, 0.0f);
  EXPECT_NEAR(back()[0], 0.0f, 1e-5);
  EXPECT_NEAR(back()[1], 0.4f, 1e-5);
  EXPECT_NEAR(back()[2], 0.4f, 1e-5);
  EXPECT_EQ(back()[3], 1.0f);

  // (0.2, 0.2) then (0.25, 0.3): dy = 0.1 is a drag, the motion handler sees the step.
  send("/3/xy", {OscArg::F(0.2f), OscArg::F(0.2f)});  // a jump back
  nav.accumX = nav.accumY = 0.0f;
  send("/3/xy", {OscArg::F(0.25f), OscArg::F(0.3f)});
  EXPECT_EQ(m.x, 360);
  EXPECT_EQ(m.y, 243);
  EXPECT_EQ(nav.accumX, 72.0f);  // 360 - 288
  EXPECT_EQ(nav.accumY, 81.0f);  // 243 - 162
  // A camera mode already in force is kept.
  m.cam_mode = kGVcamModeRightEdit;
  send("/3/xy", {OscArg::I(0), OscArg::I(1)});
  EXPECT_EQ(m.cam_mode, kGVcamModeRightEdit);
  EXPECT_NEAR(back()[0], 1.0f, 1e-5);  // lightness 1: white
}

// The lines of one message (its address, every item compared, an unknown address) are a trace:
// none unless osc_trace is 1, and "RX OSC" also needs a log level.
TEST_F(OscDispatch, PerMessageLinesOnlyWithTheTraceOn) {
  struct Case { int trace, level; const char* address; std::vector<const char*> lines; } cases[] = {
      {0, 14, "/1/fader1", {}},
      {0, 14, "/no/such", {}},
      {1, 14, "/1/fader1", {"RX OSC : /1/fader1\n", "OSC elementB: /1/fader1\n"}},
      {1, 0, "/1/fader1", {"OSC elementB: /1/fader1\n"}},
      {1, 14, "/no/such", {"OSC elementB: /2/push16\n", "OSC Address: /no/such\n"}},
  };
  float v = 0.1f;
  for (const Case& c : cases) {
    d->io.osc.trace = c.trace;
    d->io.osc.logLevel = c.level;
    v += 0.1f;
    std::string out;
    send(c.address, {OscArg::F(v)}, 0, &out);
    if (c.lines.empty()) {
      EXPECT_EQ(out, "") << c.trace << " " << c.address;
    }
    for (const char* line : c.lines) EXPECT_NE(out.find(line), std::string::npos) << c.trace << " " << out;
    if (c.level == 0) {
      EXPECT_EQ(out.find("RX OSC"), std::string::npos) << out;
    }
    if (std::string(c.address) == "/1/fader1") {
      EXPECT_EQ(back()[0], v);
    }
  }
}

// "new" from the network: a few a frame, the rest dropped and counted in one line a second.
TEST_F(OscDispatch, NodeMakingCommandsAreLimitedPerFrameAndTheDropsReported) {
  // "new" n times in this frame: how many were applied.
  auto press = [&](int n) {
    int applied = 0;
    for (int k = 0; k < n; k++) {
      int r = send("/2/push13", {OscArg::F(1.0f)});
      EXPECT_TRUE(r == kGVoscApplied || r == kGVoscDropped) << r;
      applied += r == kGVoscApplied;
    }
    return applied;
  };
  int nodes = d->map.nodeCount;
  gvOscFrame(d);
  EXPECT_EQ(press(10), kGVoscCreatePerFrame);
  EXPECT_GT(d->map.nodeCount, nodes);
  // Other commands are not held back.
  EXPECT_EQ(send("/2/push1", {OscArg::F(1.0f)}), kGVoscApplied);
  EXPECT_EQ(d->io.mouse.pick_mode, kGVpickCamera);
  vt::TermCapture cap;
  gvOscFrame(d);  // the next frame: its own allowance, and the line for the last one
  gvFlushMsgQueue(d);
  EXPECT_EQ(cap.text(), "warn 3243 - OSC: 6 node-making commands dropped (at most 4 a frame)\n");
  EXPECT_EQ(press(5), kGVoscCreatePerFrame);
  cap.clear();
  gvOscFrame(d);  // within the second: counted, not said
  EXPECT_EQ(press(5), kGVoscCreatePerFrame);
  gvOscFrame(d);
  gvFlushMsgQueue(d);
  EXPECT_EQ(cap.text(), "");
  d->io.osc.createReportTime -= 1.5;  // a second later
  gvOscFrame(d);
  gvFlushMsgQueue(d);
  EXPECT_EQ(cap.text(), "warn 3243 - OSC: 2 node-making commands dropped (at most 4 a frame)\n");
  EXPECT_EQ(d->io.osc.createDroppedTotal, 8);
  EXPECT_TRUE(gvOscCreates(kGVcmdNew));
  EXPECT_TRUE(gvOscCreates(kGVcmdDemoLattice));
  EXPECT_FALSE(gvOscCreates(kGVcmdDelete));
  EXPECT_FALSE(gvOscCreates(kGVcmdCamera));
}

// Datagrams longer than 4 KiB are whole messages; past what UDP carries they are too long.
TEST_F(OscDispatch, LongDatagramsAreReadWholeAndOverTheUdpLimitTooLong) {
  // A 5,000-byte bundle of fader messages: the last one wins.
  std::vector<std::string> parts;
  for (int k = 0; k < 207; k++) parts.push_back(vt::oscMessage("/1/fader1", {OscArg::F((float)k / 1000.0f)}));
  std::string big = vt::oscBundle(parts);
  ASSERT_GT(big.size(), 4096u);
  ASSERT_LT(big.size(), 6000u);
  vt::TermCapture cap;
  EXPECT_EQ(gvOscPacket(d, big.data(), big.size(), 0x7f000001ul, 5000, true), 207);
  EXPECT_EQ(back()[0], 0.206f);
  // 70,000 bytes cannot come over UDP; handed in as a buffer they are refused by their size.
  std::string huge = vt::oscMessage("/gv/io/browser_url", {OscArg::S(std::string(69970, 'u'))});
  ASSERT_GT(huge.size(), 65507u);
  snprintf(d->io.url, sizeof d->io.url, "%s", "kept");
  EXPECT_EQ(gvOscPacket(d, huge.data(), huge.size(), 0x7f000001ul, 5000, true), 0);
  gvFlushMsgQueue(d);
  EXPECT_STREQ(d->io.url, "kept");
  std::string out = cap.text();
  EXPECT_NE(out.find("err 3236 - OSC port 0: malformed datagram from 127.0.0.1:5000 (" + std::to_string(huge.size()) +
                     " bytes): too long (at most 65507 bytes)\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("multiple of four"), std::string::npos) << out;
  // Just under the limit is still a message.
  std::string edge = vt::oscMessage("/gv/io/browser_url", {OscArg::S(std::string(65479, 'e'))});
  ASSERT_EQ(edge.size(), 65504u);
  EXPECT_EQ(gvOscPacket(d, edge.data(), edge.size(), 0x7f000001ul, 5000, true), 1);
  EXPECT_EQ(strlen(d->io.url), sizeof d->io.url - 1);
  EXPECT_EQ(d->io.url[0], 'e');
}

TEST_F(OscDispatch, MalformedDatagramsAreCountedNeverThrown) {
  std::string good = vt::oscMessage("/1/fader2", {OscArg::F(0.5f), OscArg::S("abc")});
  std::vector<std::string> bad = {
      good.substr(0, good.size() - 4),                  // a truncated string argument
      good.substr(0, 18),                                // not a multiple of four
      vt::oscMessage("/1/fader2", {}).substr(0, 12) + std::string("\0\0\0\0", 4),  // no type tags
      std::string("/1/fader2\0\0\0,f\0\0", 16),          // a float tag with no float
      std::string("/1/f", 4),                            // an unterminated address
      std::string("#bundle\0", 8),                       // a bundle without its time tag
      vt::oscBundle({good}).substr(0, 24),               // a bundle element cut short
      std::string("#bundle\0\0\0\0\0\0\0\0\1\xff\xff\xff\xfc", 20),  // an element size past the end
      vt::oscBundle({std::string("/x\0\0,q\0\0", 8)}),   // an unknown type tag inside a bundle
      // Padding that is not NUL: oscpack would read ",N" as part of the address and then jump
      // through two blobs to a wild read.
      std::string("/a\0x,N\0\0,bb\0\x7f\xff\xff\xf0", 16),
      std::string("/x\0\0,b\0\0\x7f\xff\xff\xf0", 12),         // a blob past the end
  };
  back()[1] = 0.0f;
  vt::TermCapture cap;
  for (const std::string& b : bad) gvOscPacket(d, b.data(), b.size(), 0x7f000001ul, 5000, true);
  gvFlushMsgQueue(d);
  EXPECT_EQ(d->io.osc.malformed.load(), (long long)bad.size());
  EXPECT_EQ(back()[1], 0.0f);
  std::string out = cap.text();
  EXPECT_NE(out.find("err 3236 - OSC port 0: malformed datagram from 127.0.0.1:5000"), std::string::npos) << out;
}

}  // namespace
