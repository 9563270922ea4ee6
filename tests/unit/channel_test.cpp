// Channels headless: real tracks files streamed by the real loader thread, real channel map
// files, nodes of a real scene, and a clock the test moves by hand so that every step is one
// period. The main-thread queue is drained as the frame would.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <thread>

#include "app/app.h"
#include "channel/channel.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "ctrl/commands.h"
#include "ctrl/ctrl.h"
#include "ctrl/keyboard.h"
#include "io_test_util.h"
#include "scene/tree.h"

namespace {

std::atomic<long long> gNow{1000};
long long testClock(GVdata*) { return gNow.load(); }

// "track_id,a,b,..." and rows whose column c holds row * 10^c (column 0 the row number).
std::string tracksText(int rows, int cols, const char* eol = "\r\n") {
  std::string t = "track_id";
  for (int c = 1; c < cols; c++) t += ",t" + std::to_string(c);
  t += eol;
  for (int r = 0; r < rows; r++) {
    long long v = r;
    for (int c = 0; c < cols; c++, v *= 10) t += (c ? "," : "") + std::to_string(v);
    t += eol;
  }
  return t;
}

std::string mapText(const std::vector<std::tuple<int, int, std::string>>& rows) {
  std::string t = "id,channel_id,track,attribute,track_table_id,ch_map_table_id,record_id\r\n";
  int i = 1;
  for (const auto& r : rows) {
    t += std::to_string(i) + "," + std::to_string(std::get<0>(r)) + "," + std::to_string(std::get<1>(r)) + "," +
         std::get<2>(r) + ",0,0," + std::to_string(i) + "\r\n";
    i++;
  }
  return t;
}

}  // namespace

class Channel : public IoTest {
 protected:
  void SetUp() override {
    IoTest::SetUp();
    gvWireHooks(d);  // node releases and finished node loads reach the channels
    gvInitCh(d);
    d->io.channels.clockMs = testClock;
    gNow = 1000;
    d->io.channels.nextStepTime = gNow + kGVchIdleMs;
  }
  void TearDown() override {
    gvChShutdown(d);
    IoTest::TearDown();
  }
  GVchannels& ch() { return d->io.channels; }

  // Drains the queue until the loader has ended (a file shorter than the ring).
  bool waitLoaderDone(double seconds = 30) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      gvMainDrain(d);
      if (!gvChLoaderRunning(d)) {
        gvMainDrain(d);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // Drains the queue until cond holds.
  template <typename F>
  bool waitFor(F cond, double seconds = 30) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      gvMainDrain(d);
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // One frame one period later; true when a new row became current.
  bool step() {
    gNow += ch().period;
    int before = ch().readIndex.load();
    gvMainDrain(d);
    gvChUpdate(d);
    return ch().readIndex.load() != before;
  }
  // A step that waits (briefly) for the loader when it has not filled the next row yet.
  bool stepWaiting(double seconds = 10) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!step())
      if (std::chrono::steady_clock::now() > until) return false;
      else std::this_thread::sleep_for(std::chrono::microseconds(200));
    return true;
  }
  GVnode* subscribedPin(int channel) {
    GVnode* n = pin();
    n->ch_input_id = channel;
    return n;
  }
  void loadMap(const std::vector<std::tuple<int, int, std::string>>& rows) {
    writeFile(csv("map.csv"), mapText(rows));
    gvChMapClear(&ch().map);
    gvLoadChMap(csv("map.csv").c_str(), d);
  }
  void loadTracks(const std::string& text, const std::string& name = "tracks.csv") {
    writeFile(csv(name), text);
    ASSERT_EQ(gvChLoadTracks(csv(name).c_str(), d), 0);
    ASSERT_TRUE(waitLoaderDone());
  }
};

// ---- Stepping and applying ------------------------------------------------------------------

TEST_F(Channel, InitialState) {
  EXPECT_EQ(ch().channelSet, 1);
  EXPECT_EQ(ch().readIndex.load(), 65534);
  EXPECT_EQ(ch().writeIndex.load(), 0);
  EXPECT_EQ(ch().dataSize.load(), 1);
  EXPECT_EQ(ch().period, 60);
  EXPECT_EQ(ch().updated, 1);
  EXPECT_EQ(ch().paused, 0);
  EXPECT_EQ(ch().trackCount, 0);
  EXPECT_EQ(ch().sourceState.load(), 0);
  ASSERT_NE(ch().headerNames, nullptr);
  EXPECT_EQ(ch().headerNames[0], nullptr);
  EXPECT_EQ(gvChAttributeCount(), 40);
  // Idle: nothing steps until a node subscribes.
  EXPECT_FALSE(step());
}

TEST_F(Channel, HundredRowsPlayFrom35ThenWrap) {
  loadTracks(tracksText(100, 3));
  EXPECT_EQ(ch().trackCount, 3);
  EXPECT_STREQ(ch().headerNames[0], "track_id");
  EXPECT_STREQ(ch().headerNames[2], "t2");
  EXPECT_EQ(ch().headerNames[3], nullptr);
  EXPECT_EQ(ch().dataSize.load(), 100);
  GVnode* n = subscribedPin(1);
  loadMap({{1, 0, "translate_x"}, {1, 1, "rotate_y"}, {1, 0, "color_r"}, {1, 1, "geometry"}});
  gvChSyncMap(d);
  EXPECT_EQ(gvChPropCount(d, kGVchKindFloat), 2);
  EXPECT_EQ(gvChPropCount(d, kGVchKindByte), 1);
  EXPECT_EQ(gvChPropCount(d, kGVchKindInt), 1);
  vt::TermCapture cap;
  for (int i = 0; i < 250; i++) {
    ASSERT_TRUE(step()) << i;
    int row = (35 + i) % 100;
    ASSERT_EQ(n->translate[0], (float)row) << i;
    ASSERT_EQ(n->rotate[1], (float)(row * 10));
    ASSERT_EQ(n->color[0], (unsigned char)row);
    ASSERT_EQ(n->geometry, row * 10);
  }
  EXPECT_EQ(cap.text().find("Reading "), std::string::npos);  // a step is no log line
}

// The channel step rewrites a parent's topology and nodes' rates every frame, with nothing
// that makes the next update pass a full one: the listed pass on several threads still makes
// the scene that a full pass makes, frame for frame.
TEST_F(Channel, DrivenTopologiesAndRatesGiveTheFullPassSceneOnSeveralThreads) {
  std::string text = "track_id,topo,rate\r\n";
  for (int r = 0; r < 100; r++)
    text += std::to_string(r) + "," + (r % 3 ? "2" : "4") + "," + std::to_string(r % 7 - 3) + "\r\n";
  loadTracks(text);
  loadMap({{1, 1, "topo"}, {2, 2, "translate_rate_y"}});
  auto run = [&](bool all, int* listedFrames) {
    GVmap& m = d->map;
    m.updateAll = all ? 1 : 0;
    m.updateThreads = 4;
    m.updateChunk = 1;
    std::vector<GVnode*> nodes;
    GVnode* parent = subscribedPin(1);  // its children wrap by whatever topology the row gives
    nodes.push_back(parent);
    for (int k = 0; k < 8; k++) {
      GVnode* c = pin(parent);
      c->translate[0] = 150.0f + 5 * k;
      c->translate[1] = 60.0f + 4 * k;
      c->translate_rate[0] = 9.0f;
      c->translate_rate[1] = 3.5f;
      nodes.push_back(c);
    }
    GVnode* driven = subscribedPin(2);  // moved by the rate the row gives
    nodes.push_back(driven);
    for (int k = 0; k < 8; k++) {  // still packed: nothing rewrites them or their parent
      GVnode* free = pin(nodes[1]);
      free->translate_rate[1] = 11.0f;
      nodes.push_back(free);
    }
    gvChSyncMap(d);
    ch().readIndex = 0;
    gvUpdateNodes(d);  // gathers
    *listedFrames = 0;
    std::vector<float> out;  // every frame's state
    for (int f = 0; f < 60; f++) {
      EXPECT_TRUE(step()) << f;
      if (!m.updateRescan) ++*listedFrames;
      gvUpdateNodes(d);
      for (GVnode* n : nodes) out.insert(out.end(), {n->translate[0], n->translate[1], n->translate_rate[1], (float)n->topo});
    }
    EXPECT_GT(m.updateHotCount, 0);
    gvNodeRemove(true, parent, d);
    gvNodeRemove(true, driven, d);
    m.updateAll = -1;
    m.updateThreads = m.updateChunk = 0;
    return out;
  };
  int fullFrames = 0, listedFrames = 0;
  std::vector<float> full = run(true, &fullFrames);
  std::vector<float> listed = run(false, &listedFrames);
  EXPECT_EQ(listedFrames, 60);
  EXPECT_EQ(listed, full);
}

TEST_F(Channel, PauseStopsWritingAndResumesFromTheSameRow) {
  loadTracks(tracksText(100, 1));
  GVnode* n = subscribedPin(4);
  loadMap({{4, 0, "scale_z"}});
  gvChSyncMap(d);
  for (int i = 0; i < 5; i++) step();
  EXPECT_EQ(n->scale[2], 39.0f);
  EXPECT_EQ(gvChPause(d), 1);
  n->scale[2] = -1.0f;
  for (int i = 0; i < 20; i++) EXPECT_FALSE(step());
  EXPECT_EQ(n->scale[2], -1.0f);  // nothing written while paused
  // The pause command answers with its state; resuming restarts the clock now.
  int paused = gvChPause(d);
  EXPECT_EQ(paused, 0);
  EXPECT_EQ(ch().nextStepTime, gNow.load());
  EXPECT_TRUE(step());
  EXPECT_EQ(n->scale[2], 40.0f);
}

TEST_F(Channel, ChannelZeroAndOtherChannelsReceiveNothing) {
  loadTracks(tracksText(10, 1));
  GVnode* zero = subscribedPin(0);
  GVnode* other = subscribedPin(2);
  GVnode* on = subscribedPin(1);
  zero->translate[0] = other->translate[0] = -7.0f;
  loadMap({{0, 0, "translate_x"}, {1, 0, "translate_x"}});
  gvChSyncMap(d);
  EXPECT_EQ(gvChPropCount(d, kGVchKindFloat), 1);
  step();
  EXPECT_EQ(zero->translate[0], -7.0f);
  EXPECT_EQ(other->translate[0], -7.0f);
  EXPECT_EQ(on->translate[0], 5.0f);  // 65535 mod 10
}

TEST_F(Channel, TwoEntriesOnOneAttributeTheLaterWins) {
  loadTracks(tracksText(100, 3));
  GVnode* n = subscribedPin(1);
  loadMap({{1, 1, "translate_y"}, {1, 2, "translate_y"}});
  gvChSyncMap(d);
  step();
  EXPECT_EQ(n->translate[1], 3500.0f);
  loadMap({{1, 2, "translate_y"}, {1, 1, "translate_y"}});
  gvChSyncMap(d);
  step();
  EXPECT_EQ(n->translate[1], 360.0f);
}

TEST_F(Channel, UnknownAttributeIsReportedAndSkipped) {
  loadTracks(tracksText(10, 1));
  GVnode* n = subscribedPin(1);
  loadMap({{1, 0, "Translate_X"}, {1, 0, "translate_z"}});
  vt::TermCapture cap;
  gvChSyncMap(d);
  EXPECT_NE(cap.text().find("unknown property 'Translate_X'\n"), std::string::npos) << cap.text();
  EXPECT_EQ(gvChPropCount(d, kGVchKindFloat), 1);
  step();
  EXPECT_EQ(n->translate[0], 0.0f);
  EXPECT_EQ(n->translate[2], 5.0f);
}

// Every name of the attribute table reaches its own field, of the kind it says.
TEST_F(Channel, EveryAttributeDrivesItsField) {
  loadTracks(tracksText(10, 1));
  std::vector<std::tuple<int, int, std::string>> rows;
  for (int i = 0; i < gvChAttributeCount(); i++) rows.emplace_back(1, 0, gvChAttributeName(i));
  GVnode* n = subscribedPin(1);
  loadMap(rows);
  gvChSyncMap(d);
  step();  // row 5
  for (int i = 0; i < gvChAttributeCount(); i++) {
    void* a = gvChAttributeAddress(i, n);
    switch (gvChAttributeKind(i)) {
      case kGVchKindFloat: EXPECT_EQ(*static_cast<float*>(a), 5.0f) << gvChAttributeName(i); break;
      case kGVchKindByte: EXPECT_EQ(*static_cast<unsigned char*>(a), 5) << gvChAttributeName(i); break;
      case kGVchKindInt: EXPECT_EQ(*static_cast<int*>(a), 5) << gvChAttributeName(i); break;
      default: ADD_FAILURE() << gvChAttributeName(i);
    }
  }
  EXPECT_EQ(n->samples, 5);       // "interval"
  EXPECT_EQ(n->line_width, 5.0f); // "lineWidth"
  EXPECT_EQ(n->color[3], 5);      // "color_a"
  EXPECT_EQ(n->ch_input_id, 1);   // untouched
}

TEST_F(Channel, TrackBeyondTheLoadedColumnsIsNotApplied) {
  loadTracks(tracksText(10, 2));
  GVnode* n = subscribedPin(1);
  n->translate[0] = 42.0f;
  loadMap({{1, 2, "translate_x"}, {1, 999, "translate_x"}, {1, 1, "translate_y"}});
  gvChSyncMap(d);
  step();
  EXPECT_EQ(n->translate[0], 42.0f);
  EXPECT_EQ(n->translate[1], 50.0f);
}

TEST_F(Channel, DeletingANodeRemovesExactlyItsEntries) {
  loadTracks(tracksText(10, 2));
  GVnode* a = subscribedPin(1);
  GVnode* b = subscribedPin(1);
  GVnode* kid = pin(b);
  kid->ch_input_id = 1;
  GVnode* c = subscribedPin(1);
  loadMap({{1, 0, "translate_x"}, {1, 1, "color_g"}, {1, 1, "topo"}});
  gvChSyncMap(d);
  EXPECT_EQ(gvChPropCount(d, kGVchKindFloat), 4);
  gvNodeRemove(true, b, d);  // b and its child go
  step();
  EXPECT_EQ(gvChPropCount(d, kGVchKindFloat), 2);
  EXPECT_EQ(gvChPropCount(d, kGVchKindByte), 2);
  EXPECT_EQ(gvChPropCount(d, kGVchKindInt), 2);
  for (GVnode* n : {a, c}) {
    EXPECT_EQ(n->translate[0], 5.0f);
    EXPECT_EQ(n->color[1], 50);
    EXPECT_EQ(n->topo, 50);
  }
  // A channel change unmaps only the node it is for.
  EXPECT_TRUE(gvChStepNode(a, 1, d));
  EXPECT_EQ(a->ch_input_id, 0);  // no channel after 1
  EXPECT_EQ(gvChPropCount(d, kGVchKindFloat), 1);
  step();
  EXPECT_EQ(c->translate[0], 6.0f);
  EXPECT_EQ(a->translate[0], 5.0f);
}

TEST_F(Channel, NextAndPreviousChannel) {
  loadMap({{5, 0, "translate_x"}, {2, 0, "translate_x"}, {9, 0, "translate_x"}, {5, 0, "rotate_x"}});
  GVchMap* m = &ch().map;
  EXPECT_EQ(gvChGetChannelAfter(m, 5), 9);
  EXPECT_EQ(gvChGetChannelAfter(m, 9), 0);
  EXPECT_EQ(gvChGetChannelAfter(m, 0), 2);
  EXPECT_EQ(gvChGetChannelAfter(m, 3), 5);
  EXPECT_EQ(gvChGetChannelBefore(m, 0), 9);
  EXPECT_EQ(gvChGetChannelBefore(m, 2), 0);
  EXPECT_EQ(gvChGetChannelBefore(m, 9), 5);
  EXPECT_EQ(gvChGetChannelBefore(m, 6), 5);
  GVchMap empty;
  EXPECT_EQ(gvChGetChannelAfter(&empty, 1), 0);
  EXPECT_EQ(gvChGetChannelBefore(&empty, 0), 0);
}

// The channel keys through the dispatcher: "." next, "," previous, a frozen node stays put.
TEST_F(Channel, ChannelCommandsStepTheActiveNode) {
  loadTracks(tracksText(10, 1));
  loadMap({{2, 0, "translate_x"}, {5, 0, "translate_y"}});
  gvInitKeyboard(d);
  d->ctrl.ready = true;
  GVnode* n = pin();
  gvSetActiveNode(n, d);
  vt::TermCapture cap;
  gvCtrlCommandMods(kGVcmdChannelNext, 0, d);
  EXPECT_EQ(n->ch_input_id, 2);
  gvCtrlCommandMods(kGVcmdChannelNext, 0, d);
  EXPECT_EQ(n->ch_input_id, 5);
  EXPECT_EQ(gvChPropCount(d, kGVchKindFloat), 1);
  step();
  EXPECT_EQ(n->translate[1], 5.0f);
  EXPECT_EQ(n->translate[0], 0.0f);
  gvCtrlCommandMods(kGVcmdChannelPrev, 0, d);
  EXPECT_EQ(n->ch_input_id, 2);
  EXPECT_NE(cap.text().find("channel: 5"), std::string::npos);
  EXPECT_NE(cap.text().find("channel: 2"), std::string::npos);
  n->freeze = 1;
  gvCtrlCommandMods(kGVcmdChannelNext, 0, d);
  EXPECT_EQ(n->ch_input_id, 2);
  EXPECT_EQ(gvChPropCount(d, kGVchKindFloat), 0);  // a frozen node is taken off its channel
  gvCtrlCommandMods(kGVcmdFreeze, 0, d);             // and thawing puts it back
  EXPECT_EQ(n->freeze, 0);
  EXPECT_EQ(gvChPropCount(d, kGVchKindFloat), 1);
  d->ctrl.ready = false;
}

// ---- Channel map files ------------------------------------------------------------------------

TEST_F(Channel, MapSavedAndLoadedBackIsIdentical) {
  GVchMap& m = ch().map;
  gvChMapAdd(&m, 1, 0, "translate_x");
  gvChMapAdd(&m, 7, 12, "color_r");
  gvChMapAdd(&m, -3, 999, "Translate_X");
  gvChMapAdd(&m, 1, 4, "interval");
  std::string p = csv("veskchmap0001.csv");
  ASSERT_EQ(gvSaveChMap(p.c_str(), d), 0);
  std::string text = readFile(p);
  EXPECT_EQ(text,
            "id,channel_id,track,attribute,track_table_id,ch_map_table_id,record_id\r\n"
            "1,1,0,translate_x,0,0,1\r\n"
            "2,7,12,color_r,0,0,2\r\n"
            "3,-3,999,Translate_X,0,0,3\r\n"
            "4,1,4,interval,0,0,4\r\n");
  gvChMapClear(&m);
  vt::TermCapture cap;
  gvLoadChMap(p.c_str(), d);
  ASSERT_EQ(m.count, 4);
  EXPECT_EQ(m.entries[1].channelId, 7);
  EXPECT_EQ(m.entries[1].track, 12);
  EXPECT_STREQ(m.entries[2].attribute, "Translate_X");
  EXPECT_EQ(m.entries[2].attr, -1);
  EXPECT_NE(cap.text().find("gvLoadChMap " + p + "\n"), std::string::npos);
  EXPECT_NE(cap.text().find("Mapped track offset 12 to attribute color_r\n"), std::string::npos);
  ASSERT_EQ(gvSaveChMap(csv("again.csv").c_str(), d), 0);
  EXPECT_EQ(readFile(csv("again.csv")), text);
  // The general file open recognises no channel map by this header, and reads no rows.
  std::string out = load(p);
  EXPECT_EQ(m.count, 4);
}

TEST_F(Channel, MapFileCasesReadAsExpected) {
  struct Case {
    const char* name;
    std::string text;
    int entries;
    const char* message;
  } cases[] = {
      {"six header fields", "id,channel_id,track,attribute,a,b\r\n1,1,0,translate_x,0,0,1\r\n", 0,
       "err 4588 - Invalid VeskChMap file"},
      {"eight header fields", "a,b,c,d,e,f,g,h\n1,1,0,translate_x,0,0,1\n", 0, "err 4588 - Invalid VeskChMap file"},
      {"empty file", "", 0, "err 4588 - Invalid VeskChMap file"},
      {"names are not compared", "q,w,e,r,t,y,u\n1,3,0,'rotate_z',0,0,1\n\n\r9,4,1,\"hide\"\r", 2, nullptr},
      {"negative track", mapText({{1, -1, "translate_x"}, {1, 2, "translate_y"}}), 1, "err 4591 - channel map row 1"},
      {"track past the header cap", mapText({{1, 1000, "translate_x"}}), 0, "err 4591 - channel map row 1"},
      {"short row", "a,b,c,d,e,f,g\n1,2,3\n1,2,3,scale_x\n", 1, "warn 4590 - channel map row 1 has 3 fields"},
      {"long attribute", "a,b,c,d,e,f,g\n1,2,3," + std::string(20000, 'x') + ",0,0,1\n", 1, nullptr},
  };
  for (const Case& c : cases) {
    gvChMapClear(&ch().map);
    writeFile(csv("m.csv"), c.text);
    vt::TermCapture cap;
    gvLoadChMap(csv("m.csv").c_str(), d);
    gvFlushMsgQueue(d);
    EXPECT_EQ(ch().map.count, c.entries) << c.name;
    if (c.message) {
      EXPECT_NE(cap.text().find(c.message), std::string::npos) << c.name << "\n" << cap.text();
    }
  }
  EXPECT_EQ(strlen(ch().map.entries[0].attribute), (size_t)kGVchAttributeMax);
  // A missing file is reported by the open alone, and the map stays.
  vt::TermCapture cap;
  gvLoadChMap(csv("missing.csv").c_str(), d);
  EXPECT_EQ(ch().map.count, 1);
  EXPECT_NE(cap.text().find("warn 7888 - could not open file"), std::string::npos);
}

TEST_F(Channel, MapCapacityStopsAtFiftyThousand) {
  std::string t = "id,channel_id,track,attribute,track_table_id,ch_map_table_id,record_id\n";
  for (int i = 0; i < kGVchMapMax + 10; i++) t += "1," + std::to_string(i % 7) + ",0,translate_x,0,0,1\n";
  writeFile(csv("big.csv"), t);
  vt::TermCapture cap;
  gvLoadChMap(csv("big.csv").c_str(), d);
  EXPECT_EQ(ch().map.count, kGVchMapMax);
  EXPECT_NE(cap.text().find("warn 4592 - kGVchMapMax hit, 10 rows not stored"), std::string::npos);
}

// The set loads its tracks and its map, and loading it again does not add the map twice.
TEST_F(Channel, LoadingTheSetTwiceKeepsOneMap) {
  ch().channelSet = 3;
  writeFile(csv("veskch0003.csv"), tracksText(20, 2));
  writeFile(csv("veskchmap0003.csv"), mapText({{1, 1, "translate_x"}, {1, 0, "hide"}}));
  GVnode* n = subscribedPin(1);
  for (int round = 0; round < 2; round++) {
    vt::TermCapture cap;
    gvChLoadSet(d);
    ASSERT_TRUE(waitLoaderDone());
    EXPECT_EQ(ch().map.count, 2);
    EXPECT_EQ(gvChPropCount(d, kGVchKindFloat), 1);
    EXPECT_NE(cap.text().find("gvLoadChMap " + csv("veskchmap0003.csv")), std::string::npos);
  }
  EXPECT_EQ(ch().trackCount, 2);
  step();
  EXPECT_GT(n->translate[0], 0.0f);
  // A set whose map file is missing keeps the map in use.
  ch().channelSet = 4;
  gvChLoadSet(d);
  EXPECT_EQ(ch().map.count, 2);
  EXPECT_EQ(ch().trackCount, 2);
  // Shift+P's save writes it back.
  ASSERT_EQ(gvSaveChMap(csv("saved.csv").c_str(), d), 0);
  EXPECT_EQ(readFile(csv("saved.csv")), mapText({{1, 1, "translate_x"}, {1, 0, "hide"}}));
}

// A finished node table load re-subscribes every node (on the main thread, through the hook).
TEST_F(Channel, NodeTableLoadSubscribesItsNodes) {
  loadTracks(tracksText(10, 1));
  loadMap({{3, 0, "translate_z"}});
  RowFields r;
  r.id = 50;
  // Column 10 of the row (ch_input_id) becomes 3.
  std::string row = nodeRow(r);
  size_t pos = 0;
  for (int k = 0; k < 9; k++) pos = row.find(',', pos) + 1;
  row.replace(pos, row.find(',', pos) - pos, "3");
  writeFile(csv("scene.csv"), nodeHeader() + row);
  std::string out = load(csv("scene.csv"));
  EXPECT_NE(out.find("Sync Channel Map..."), std::string::npos) << out;
  EXPECT_EQ(gvChPropCount(d, kGVchKindFloat), 1) << out;
}

// ---- Tracks files ---------------------------------------------------------------------------------

TEST_F(Channel, MalformedTracksFilesRunClean) {
  std::string longLine = "1," + std::string(10000, '7') + ",3\n";
  std::string wide = "h0";
  for (int i = 1; i < 1200; i++) wide += ",h" + std::to_string(i);
  wide += "\n1,2,3\n";
  struct Case {
    const char* name;
    std::string text;
    int tracks;       // columns after the load (-1: the file is refused)
    int rows;         // data size
    const char* message;
  } cases[] = {
      {"extra fields", "a,b\n1,2,3,4,5\n6,7,8\n", 2, 2, nullptr},
      {"more than 1000 columns", wide, 1000, 1, "warn 2948 - tracks file names 1200 columns, the first 1000 are read"},
      {"10,001-character line", "a,b,c\n" + longLine + "4,5,6\n", 3, 2, nullptr},
      {"missing fields are 0", "a,b,c\n9\n", 3, 1, nullptr},
      {"CR line ends and quotes", "\"a\",'b'\r\"1\",'2'\r\r3,4\r", 2, 2, nullptr},
      {"empty file", "", -1, 1, "err 2947 - tracks file has no header line"},
      {"blank lines only", "\n\r\n\r\r\n", -1, 1, "err 2947 - tracks file has no header line"},
      {"header only", "a,b\n", 2, 1, nullptr},
      {"binary noise", std::string("\x01\x02,\xff\n\0\0,\x80\n", 10), 2, 1, nullptr},
      {"huge and odd numbers", "a,b,c,d\n99999999999999999999,-1e99999,nan,0x1p3\n", 4, 1, nullptr},
  };
  for (const Case& c : cases) {
    gvInitCh(d);
    d->io.channels.clockMs = testClock;
    writeFile(csv("bad.csv"), c.text);
    vt::TermCapture cap;
    ASSERT_EQ(gvChLoadTracks(csv("bad.csv").c_str(), d), 0) << c.name;
    ASSERT_TRUE(waitLoaderDone()) << c.name;
    gvFlushMsgQueue(d);
    EXPECT_EQ(ch().trackCount, c.tracks < 0 ? 0 : c.tracks) << c.name;
    EXPECT_EQ(ch().dataSize.load(), c.rows) << c.name;
    if (c.message) {
      EXPECT_NE(cap.text().find(c.message), std::string::npos) << c.name << "\n" << cap.text();
    }
  }
  // The last case's values: the integer saturates, the float overflows to -inf, "0x1p3" is 8.
  EXPECT_EQ(ch().intTracks[0][0], INT_MAX);
  EXPECT_EQ(ch().byteTracks[0][0], 0xff);
  EXPECT_TRUE(std::isinf(ch().floatTracks[1][0]));
  EXPECT_TRUE(std::isnan(ch().floatTracks[2][0]));
  EXPECT_EQ(ch().floatTracks[3][0], 8.0f);
}

TEST_F(Channel, LongLineIsOneRowAndTheNextRowStaysAligned) {
  std::string longLine = "1," + std::string(10000, '7') + ",3\n";
  loadTracks("a,b,c\n" + longLine + "4,5,6\n");
  EXPECT_EQ(ch().intTracks[0][0], 1);
  EXPECT_EQ(ch().intTracks[2][0], 3);
  EXPECT_EQ(ch().intTracks[0][1], 4);
  EXPECT_EQ(ch().intTracks[1][1], 5);
  EXPECT_EQ(ch().floatTracks[2][1], 6.0f);
  // The three conversions of one value.
  loadTracks("a\n-2.75\n300\n");
  EXPECT_EQ(ch().intTracks[0][0], -2);
  EXPECT_EQ(ch().byteTracks[0][0], 0xfe);
  EXPECT_EQ(ch().floatTracks[0][0], -2.75f);
  EXPECT_EQ(ch().byteTracks[0][1], 300 & 0xff);
}

TEST_F(Channel, AFileThatCannotBeOpenedLeavesTheTracks) {
  loadTracks(tracksText(10, 2));
  int state = ch().sourceState.load();
  float** cols = ch().floatTracks;
  vt::TermCapture cap;
  EXPECT_NE(gvChLoadTracks(csv("missing.csv").c_str(), d), 0);
  EXPECT_FALSE(gvChLoaderRunning(d));
  EXPECT_EQ(ch().sourceState.load(), state);
  EXPECT_EQ(ch().floatTracks, cols);
  EXPECT_EQ(ch().trackCount, 2);
  EXPECT_EQ(ch().dataSize.load(), 10);
  EXPECT_NE(cap.text().find("warn 7888 - could not open file"), std::string::npos);
}

// ---- The loader thread while the frame runs (also under ThreadSanitizer) ---------------------------

// The file grows while it plays: a pipe whose rows the test writes in two batches.
TEST_F(Channel, PlaybackWhileStillLoading) {
  std::string fifo = csv("live.csv");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<int> batch{0};
  std::thread writer([&] {
    FILE* w = fopen(fifo.c_str(), "w");
    if (!w) return;
    fputs("track_id\n", w);
    for (int r = 0; r < 10; r++) fprintf(w, "%d\n", r);
    fflush(w);
    while (batch.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int r = 10; r < 20; r++) fprintf(w, "%d\n", r);
    fclose(w);
  });
  GVnode* n = subscribedPin(1);
  loadMap({{1, 0, "translate_x"}});
  ASSERT_EQ(gvChLoadTracks(fifo.c_str(), d), 0);
  gvChSyncMap(d);
  ASSERT_TRUE(waitFor([&] { return ch().dataSize.load() == 10; }));
  EXPECT_TRUE(gvChLoaderRunning(d));
  std::vector<int> seen;
  for (int i = 0; i < 25; i++) {
    ASSERT_TRUE(step());
    seen.push_back((int)n->translate[0]);
  }
  EXPECT_EQ(seen[0], 5);  // 65535 mod 10
  for (size_t i = 1; i < seen.size(); i++) EXPECT_EQ(seen[i], (seen[i - 1] + 1) % 10) << i;
  batch = 1;
  ASSERT_TRUE(waitLoaderDone());
  writer.join();
  EXPECT_EQ(ch().dataSize.load(), 20);
  int last = seen.back();
  for (int i = 0; i < 30; i++) {
    ASSERT_TRUE(step());
    int v = (int)n->translate[0];
    EXPECT_EQ(v, (last + 1) % 20) << i;
    last = v;
  }
}

// A file longer than the ring: the loader waits for the frame, and at its end reads the file
// again; every row is shown in order, row 69999 followed by row 0.
TEST_F(Channel, SeventyThousandRowsLoop) {
  writeFile(csv("long.csv"), tracksText(70000, 1, "\n"));
  GVnode* n = subscribedPin(1);
  loadMap({{1, 0, "translate_x"}});
  vt::TermCapture cap;
  ASSERT_EQ(gvChLoadTracks(csv("long.csv").c_str(), d), 0);
  // The ring fills and the loader waits for the read index.
  ASSERT_TRUE(waitFor([&] { return ch().writeIndex.load() == ch().readIndex.load(); }));
  EXPECT_EQ(ch().dataSize.load(), 65534);
  EXPECT_TRUE(gvChLoaderRunning(d));
  gvChSyncMap(d);
  ASSERT_TRUE(stepWaiting());
  int expected = (int)n->translate[0];
  EXPECT_EQ(expected, 1);  // 65535 mod 65534
  // The loader fills the last slot as soon as the frame has moved on (the first pass ends when
  // the ring is full); a frame at 60 ms a row would take an hour to get there.
  ASSERT_TRUE(waitFor([&] { return ch().dataSize.load() == 65535; }));
  for (int i = 0; i < 72000; i++) {
    ASSERT_TRUE(stepWaiting()) << i;
    expected = (expected + 1) % 70000;
    ASSERT_EQ((int)n->translate[0], expected) << i;
  }
  EXPECT_EQ(ch().dataSize.load(), 65535);
  EXPECT_NE(cap.text().find("LOOPING AT END OF TRACK\n"), std::string::npos);
  EXPECT_TRUE(gvChLoaderRunning(d));
}

// A new file handed to a running loader: its header is read again and its columns replace the
// old ones on the main thread; the frame keeps stepping and re-subscribing throughout.
TEST_F(Channel, ThreadsNewFileWhileStreamingAndResubscribing) {
  writeFile(csv("long.csv"), tracksText(70000, 2, "\n"));
  std::string second = "x,y,z\n";
  for (int r = 0; r < 50; r++) second += std::to_string(100000 + r) + ",1,2\n";
  writeFile(csv("second.csv"), second);
  std::vector<GVnode*> nodes;
  for (int i = 0; i < 20; i++) nodes.push_back(subscribedPin(1 + i % 2));
  loadMap({{1, 0, "translate_x"}, {2, 1, "rotate_z"}, {1, 0, "color_b"}, {2, 1, "shader"}});
  vt::TermCapture cap;
  ASSERT_EQ(gvChLoadTracks(csv("long.csv").c_str(), d), 0);
  ASSERT_TRUE(waitFor([&] { return ch().trackCount == 2; }));
  gvChSyncMap(d);
  for (int i = 0; i < 3000; i++) {
    step();
    if (i % 97 == 0) gvChSyncMap(d);
    if (i % 500 == 0) gvChStepNode(nodes[(size_t)(i / 500)], 1, d);
  }
  EXPECT_TRUE(gvChLoaderRunning(d));
  ASSERT_EQ(gvChLoadTracks(csv("second.csv").c_str(), d), 0);
  ASSERT_TRUE(waitFor([&] { return ch().trackCount == 3; }));
  EXPECT_STREQ(ch().headerNames[0], "x");
  EXPECT_EQ(ch().headerNames[3], nullptr);
  ASSERT_TRUE(waitLoaderDone());
  EXPECT_EQ(ch().dataSize.load(), 50);
  gvChSyncMap(d);
  step();
  float v = nodes[10]->translate[0];  // channel 1, never stepped
  EXPECT_GE(v, 100000.0f);
  EXPECT_LT(v, 100050.0f);
  EXPECT_EQ(nodes[11]->rotate[2], 1.0f);  // channel 2: the new file's second column
  EXPECT_EQ(nodes[11]->shader, 1);
  EXPECT_NE(cap.text().find("..gvCircularBufferLoadLoop exit"), std::string::npos);
}

// Shutdown stops a loader that waits on a full ring.
TEST_F(Channel, ThreadsShutdownStopsAWaitingLoader) {
  writeFile(csv("long.csv"), tracksText(70000, 1, "\n"));
  ASSERT_EQ(gvChLoadTracks(csv("long.csv").c_str(), d), 0);
  ASSERT_TRUE(waitFor([&] { return ch().writeIndex.load() == ch().readIndex.load(); }));
  gvChShutdown(d, 5.0);
  EXPECT_FALSE(gvChLoaderRunning(d));
}

// A pipe nobody writes to: opening it as tracks returns at once, the loader waits on it without
// holding anything, and shutdown still stops it; as a channel map it is refused.
TEST_F(Channel, ThreadsAStalledPipeNeverHoldsTheFrameOrShutdown) {
  std::string fifo = csv("stalled.csv");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(gvChLoadTracks(fifo.c_str(), d), 0);
  vt::TermCapture cap;
  gvLoadChMap(fifo.c_str(), d);
  gvFlushMsgQueue(d);
  EXPECT_NE(cap.text().find("err 4595 - channel map is not a regular file"), std::string::npos) << cap.text();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 2.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_TRUE(gvChLoaderRunning(d));
  EXPECT_EQ(ch().trackCount, 0);
  t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(gvChShutdown(d, 5.0));
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 2.0);
  EXPECT_FALSE(gvChLoaderRunning(d));
}

// A file handed over while the loader waits on a silent pipe is taken at once.
TEST_F(Channel, ThreadsANewFileReplacesAStalledPipe) {
  std::string fifo = csv("silent.csv");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int writer = open(fifo.c_str(), O_RDWR);  // a writer that never writes
  ASSERT_GE(writer, 0);
  ASSERT_EQ(gvChLoadTracks(fifo.c_str(), d), 0);
  ASSERT_EQ(write(writer, "a,b\n1,2\n", 8), 8);
  ASSERT_TRUE(waitFor([&] { return ch().trackCount == 2 && ch().dataSize.load() == 1; }));
  writeFile(csv("next.csv"), tracksText(30, 3));
  ASSERT_EQ(gvChLoadTracks(csv("next.csv").c_str(), d), 0);
  ASSERT_TRUE(waitLoaderDone(5));
  EXPECT_EQ(ch().trackCount, 3);
  EXPECT_EQ(ch().dataSize.load(), 30);
  close(writer);
}

// Re-subscription asked for by another thread happens on the main thread, at its next drain.
TEST_F(Channel, ThreadsResubscriptionFromAWorkerRunsOnTheMainThread) {
  loadTracks(tracksText(10, 1));
  subscribedPin(1);
  loadMap({{1, 0, "translate_x"}});
  gvMainThreadMark();
  std::thread worker([&] { gvChSyncMap(d); });
  worker.join();
  EXPECT_EQ(gvChPropCount(d, kGVchKindFloat), 0);
  gvMainDrain(d);
  EXPECT_EQ(gvChPropCount(d, kGVchKindFloat), 1);
}
