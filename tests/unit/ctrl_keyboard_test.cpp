// The keyboard: key numbers, both tables, modifiers, held keys and auto-repeat, the console.
#include <cctype>
#include <cmath>

#include "ctrl_fixture.h"

// freeglut special key codes.
enum : int { kF1 = 1, kF4 = 4, kF8 = 8, kF9 = 9, kLeft = 100, kUp = 101, kRight = 102, kDown = 103, kPageUp = 104,
       // Function keys carry their own number as code, so the bare 2, 3, 5, 6, 7 and 12 used in
       // the tests below are F2, F3, F5, F6, F7 and F12.
       kPageDown = 105, kHome = 106, kEnd = 107, kInsert = 108, kShiftL = 112, kShiftR = 113, kCtrlL = 114,
       kAltL = 116, kAltR = 117 };

using CtrlKeys = CtrlTest;

// [SECTION] Key numbers and tables

TEST_F(CtrlKeys, CharacterKeysShareANumberWithTheirOtherCase) {
  // Each string lists the characters of one physical key, and its number goes with it. The numbers
  // run from 0 to 53 with 10 left out, so they can index a table directly but have a gap.
  struct { const char* chars; int number; } keys[] = {
      {"Aa", 0}, {"Ss", 1}, {"Dd", 2}, {"Ff", 3}, {"Hh", 4}, {"Gg", 5}, {"Zz", 6}, {"Xx", 7}, {"Cc", 8},
      {"Vv", 9}, {"Bb", 11}, {"Qq", 12}, {"Ww", 13}, {"Ee", 14}, {"Rr", 15}, {"Yy", 16}, {"Tt", 17},
      {"1!", 18}, {"2@", 19}, {"3#", 20}, {"4$", 21}, {"6^", 22}, {"5%", 23}, {"=+", 24}, {"9(", 25},
      {"7&", 26}, {"-_", 27}, {"8*", 28}, {"0)", 29}, {"]}", 30}, {"Oo", 31}, {"Uu", 32}, {"[{", 33},
      {"Ii", 34}, {"Pp", 35}, {"\r", 36}, {"Ll", 37}, {"Jj", 38}, {"'\"", 39}, {"Kk", 40}, {";:", 41},
      {"\\|", 42}, {",<", 43}, {"/?", 44}, {"Nn", 45}, {"Mm", 46}, {".>", 47}, {"\t", 48}, {" ", 49},
      {"`~", 50}, {"\x7f", 51}, {"\b", 52}, {"\x1b", 53},
  };
  for (auto& k : keys)
    for (const char* c = k.chars; *c; c++) EXPECT_EQ(gvKeyNumber(kGVkeyKindChar, (unsigned char)*c), k.number) << *c;
  // Line feed (10) is no key although Return (13) is. 256 and -1 lie outside a byte and must give
  // -1 too, not wrap round to a real character.
  for (int c : {0, 1, 10, 31, 128, 200, 255, 256, -1}) EXPECT_EQ(gvKeyNumber(kGVkeyKindChar, c), -1) << c;
}

TEST_F(CtrlKeys, SpecialKeysAndModifiersAndUnknownKinds) {
  // Pairs of freeglut code and key number. These numbers start at 96, above the 53 where the
  // characters end, so both kinds can index the same press and release tables.
  const int special[][2] = {{kF1, 122}, {2, 120}, {3, 99}, {kF4, 118}, {5, 96}, {6, 97}, {7, 98}, {kF8, 100},
                            {kLeft, 123}, {kUp, 126}, {kRight, 124}, {kDown, 125}, {kPageUp, 116},
                            {kPageDown, 121}, {kHome, 115}, {kEnd, 119}};
  for (auto& s : special) EXPECT_EQ(gvKeyNumber(kGVkeyKindSpecial, s[0]), s[1]) << s[0];
  // Modifiers have no key number because they are kept as state in the keyboard record. -1 means
  // no key, so a caller has to test for it before using it as an index.
  for (int k : std::initializer_list<int>{kF9, 12, kInsert, kShiftL, kCtrlL, kAltR, 0, 500})
    EXPECT_EQ(gvKeyNumber(kGVkeyKindSpecial, k), -1) << k;
  EXPECT_EQ(gvKeyNumber(3, 'a'), -1);
}

TEST_F(CtrlKeys, EveryBindingOfThePressAndReleaseTables) {
  // Pairs of character and command code. Delete (127) and Backspace (8) have separate key numbers,
  // 51 and 52, but share code 4245, so a change to one needs the same change to the other.
  struct { int key; int code; } chars[] = {
      {'a', 4282}, {'d', 4280}, {'w', 4284}, {'s', 4286}, {'e', 4288}, {'q', 4290}, {'z', 4304}, {'x', 4279},
      {'c', 4254}, {'g', 4255}, {'\t', 4257}, {'n', 4244}, {127, 4245}, {8, 4245}, {13, 20}, {'f', 4328},
      {'h', 4329}, {'v', 4326}, {'b', 4307}, {'r', 4347}, {'y', 4335}, {'t', 4348}, {'o', 4337}, {'j', 4339},
      {'i', 4243}, {'m', 4242}, {'\\', 4350}, {',', 4309}, {'.', 4310}, {'=', 4315}, {'-', 4316}, {'0', 4320},
      {'9', 4321}, {'8', 4314}, {'7', 4272}, {'1', 9}, {'2', 10}, {'3', 11}, {'4', 4275}, {'5', 13},
      {'6', 14}, {'[', 4342}, {']', 4344}, {'`', 4262}, {' ', 4270}, {'k', 4}, {'l', 2}, {'p', 6},
      {'u', 16}, {'/', 21}, {';', 22}, {27, 4346}, {'\'', 4353},
  };
  const GVkeyboard& kb = d->io.keyboard;
  int bound = 0;
  for (auto& c : chars) {
    int lower = gvKeyNumber(kGVkeyKindChar, c.key);
    // toupper leaves digits, punctuation and control characters as they are, so for those the same
    // entry is simply read twice.
    int upper = gvKeyNumber(kGVkeyKindChar, toupper(c.key));
    ASSERT_GE(lower, 0) << c.key;
    EXPECT_EQ(kb.press[lower], c.code) << (char)c.key;
    if (upper >= 0) {
      EXPECT_EQ(kb.press[upper], c.code) << (char)toupper(c.key);
    }
  }
  const int specials[][2] = {{kF4, 8}, {kLeft, 4248}, {kRight, 4246}, {kUp, 4250}, {kDown, 4252}, {kHome, 4351}};
  for (auto& s : specials) EXPECT_EQ(kb.press[gvKeyNumber(kGVkeyKindSpecial, s[0])], s[1]);
  for (int k : std::initializer_list<int>{kF1, 2, 3, 5, 6, 7, kF8, kPageUp, kPageDown, kEnd})
    EXPECT_EQ(kb.press[gvKeyNumber(kGVkeyKindSpecial, k)], 0) << k;
  // Counting the nonzero entries finds a binding that the lists above do not name, for example one
  // put at a wrong index.
  for (int code : kb.press) bound += code != 0;
  EXPECT_EQ(bound, 59);  // 53 bound characters (Delete and Backspace are two) and 6 special keys

  // Each release code is the press code of the same key plus one: A presses 4282 and releases
  // 4283, Left presses 4248 and releases 4249. Seven characters and four arrows give the 11
  // counted below.
  const int releases[][2] = {{'a', 4283}, {'d', 4281}, {'w', 4285}, {'s', 4287}, {'e', 4289},
                             {'q', 4291}, {'z', 4305}};
  int released = 0;
  for (auto& r : releases) EXPECT_EQ(kb.release[gvKeyNumber(kGVkeyKindChar, r[0])], r[1]) << (char)r[0];
  const int specialReleases[][2] = {{kLeft, 4249}, {kRight, 4247}, {kUp, 4251}, {kDown, 4253}};
  for (auto& r : specialReleases) EXPECT_EQ(kb.release[gvKeyNumber(kGVkeyKindSpecial, r[0])], r[1]);
  for (int code : kb.release) released += code != 0;
  EXPECT_EQ(released, 11);
}

TEST_F(CtrlKeys, KeysIssueTheirCommandsInEitherCaseAndTheLayoutChangesNoBinding) {
  gvKeyDown('b');
  EXPECT_EQ(d->io.window.backgroundWhite, 1);
  gvKeyUp('b');
  gvKeyDown('B');
  EXPECT_EQ(d->io.window.backgroundWhite, 0);
  gvKeyUp('B');
  d->io.keyboard.layout = 1;  // AZERTY: a label on the HUD only
  gvKeyDown('b');
  EXPECT_EQ(d->io.window.backgroundWhite, 1);
  gvSpecialDown(kF4);
  EXPECT_EQ(d->io.window.screenshotMode, 1);
  // Cleared by hand so that a stray command from the unbound function keys, or from the
  // apostrophe, would show as a change.
  d->io.window.screenshotMode = 0;
  for (int k : std::initializer_list<int>{kF1, 2, 3, 5, 6, 7, kF8}) gvSpecialDown(k);
  gvKeyDown('\'');
  EXPECT_EQ(d->io.window.screenshotMode, 0);
  EXPECT_EQ(d->io.window.backgroundWhite, 1);
}

// [SECTION] Modifiers

TEST_F(CtrlKeys, ModifierKeysAreTrackedLeftAndRight) {
  const GVkeyboard& kb = d->io.keyboard;
  gvSpecialDown(kShiftL);
  gvSpecialDown(kShiftR);
  // Shift counts as held while either side is down. Letting the left one go leaves the right one,
  // so the state stays 1 until both are up.
  gvSpecialUp(kShiftL);
  EXPECT_EQ(kb.shift, 1);
  gvSpecialUp(kShiftR);
  EXPECT_EQ(kb.shift, 0);
  gvSpecialDown(kAltR);
  EXPECT_EQ(kb.alt, 1);
  EXPECT_EQ(gvKeyMods(d), kGVmodAlt);
  gvKeyUp(18);  // the character release some layers report for Alt
  EXPECT_EQ(kb.alt, 0);
  gvSpecialDown(kShiftL);
  gvKeyUp(16);
  EXPECT_EQ(kb.shift, 0);
  // With Ctrl held, 16 and 18 are Ctrl+P and Ctrl+R: Shift stays.
  gvSpecialDown(kShiftL);
  gvSpecialDown(kCtrlL);
  EXPECT_EQ(gvKeyMods(d), kGVmodShift | kGVmodCtrl);
  gvKeyUp(16);
  EXPECT_EQ(kb.shift, 1);
}

TEST_F(CtrlKeys, CtrlWithACharacterIssuesNothing) {
  GVnode* r = root();
  // The new root is active so that a delete issued by mistake would have a target and lower the
  // node count.
  activate(r);
  int nodes = d->map.nodeCount;
  gvSpecialDown(kCtrlL);
  gvKeyDown(8);  // Ctrl+H on X11: must not delete
  gvKeyDown(14);  // Ctrl+N
  // The frame runs the queue and the node update, so a creation or deletion put off until then
  // would also show in the counts.
  frame();
  EXPECT_EQ(d->map.nodeCount, nodes);
  EXPECT_EQ(d->map.active, r);
}

// [SECTION] Holding keys

static float y(const GVnode* n) { return n->translate[1]; }

TEST_F(CtrlKeys, HoldingWMovesSteadilyAndReleasingStops) {
  GVnode* pin = root();
  activate(pin);
  float y0 = y(pin);
  const int n = 30;
  gvKeyDown('w');
  for (int i = 0; i < n; i++) frame();
  // W adds 0.05 a frame, so 30 frames give 1.5. The tolerance covers the rounding of 30 float
  // additions.
  EXPECT_NEAR(y(pin) - y0, 0.05f * n, 1e-4);
  gvKeyUp('w');
  for (int i = 0; i < 10; i++) frame();
  EXPECT_NEAR(y(pin) - y0, 0.05f * n, 1e-4);
  EXPECT_EQ(pin->translate_rate[1], 0.0f);
}

// freeglut on X11 turns a held key into release+press pairs between frames.
TEST_F(CtrlKeys, AutoRepeatPairsDoNotInterruptTheMotion) {
  GVnode* pin = root();
  activate(pin);
  float y0 = y(pin);
  gvSpecialDown(kShiftL);
  gvKeyDown('W');
  for (int i = 0; i < 20; i++) {
    // True for i = 1, 4, 7 and so on up to 19, which puts seven release and press pairs among the
    // 20 frames. A pair that cost even one frame of motion would miss the expected 10 by 0.5, far
    // beyond the tolerance.
    if (i % 3 == 1) {
      gvKeyUp('W');
      gvKeyDown('W');
    }
    frame();
  }
  EXPECT_NEAR(y(pin) - y0, 0.5f * 20, 1e-3);
  gvSpecialUp(kShiftL);
  gvKeyUp('w');  // Shift let go first: the same key
  frame();
  // Read after a frame has passed, because a release may still turn out to be half of a repeat
  // pair until the frame runs. From here on the position must be exactly constant.
  float y1 = y(pin);
  frame();
  EXPECT_EQ(y(pin), y1);
}

TEST_F(CtrlKeys, ReleasingWWhileSIsHeldKeepsTheDownwardMotion) {
  GVnode* pin = root();
  activate(pin);
  gvKeyDown('w');
  frame();
  gvKeyDown('s');
  frame();
  // The last key pressed decides the direction. A release that simply zeroed the rate of its axis
  // would stop S as well, so the release of W has to leave the rate at -0.05.
  gvKeyUp('w');
  frame();
  EXPECT_FLOAT_EQ(pin->translate_rate[1], -0.05f);
  float y1 = y(pin);
  frame();
  EXPECT_NEAR(y(pin) - y1, -0.05f, 1e-5);
  gvKeyUp('s');
  frame();
  EXPECT_EQ(pin->translate_rate[1], 0.0f);
}

TEST_F(CtrlKeys, LettingAltGoBeforeTheKeyStillStopsTheTurn) {
  GVnode* pin = root();
  activate(pin);
  gvSpecialDown(kAltL);
  gvKeyDown('w');
  // The rate changes in the key call itself, with no frame needed. With Alt, W turns about axis 0
  // at -0.05; without it, W moves along axis 1 at 0.05.
  EXPECT_FLOAT_EQ(pin->rotate_rate[0], -0.05f);
  gvSpecialUp(kAltL);
  gvKeyDown('w');  // a repeat after Alt went up: now a move
  EXPECT_FLOAT_EQ(pin->translate_rate[1], 0.05f);
  // One release has to end both motions that this key started. If it stopped just the one that
  // fits the current modifiers, the turn would run on for good.
  gvKeyUp('w');
  frame();
  EXPECT_EQ(pin->rotate_rate[0], 0.0f);
  EXPECT_EQ(pin->translate_rate[1], 0.0f);
}

TEST_F(CtrlKeys, ALetterReleasedWhileCtrlIsHeldStillStops) {
  GVnode* pin = root();
  activate(pin);
  gvKeyDown('d');
  gvSpecialDown(kCtrlL);
  // A control character keeps the low five bits of its letter: 'd' is 100, and 100 - 96 = 4. The
  // release must be traced back to D or the motion never ends.
  gvKeyUp(4);  // X11 reports the release of D as Ctrl+D
  frame();
  EXPECT_EQ(pin->translate_rate[0], 0.0f);
}

TEST_F(CtrlKeys, ShiftStepsAccelerateOnlyWhileTheKeyIsHeld) {
  std::vector<GVnode*> r;
  // The steps are squares of the repeat count: 0 + 1 = 1, 1 + 4 = 5, 5 + 9 = 14. Thirty roots keep
  // these targets inside the list, so no wrap at its end blurs the result.
  for (int i = 0; i < 30; i++) r.push_back(root());
  activate(r[0]);
  gvSpecialDown(kShiftL);
  gvSpecialDown(kRight);  // fresh press: 1
  EXPECT_EQ(d->map.active, r[1]);
  gvSpecialDown(kRight);  // repeated press: 4
  EXPECT_EQ(d->map.active, r[5]);
  gvSpecialUp(kRight);  // an X11 repeat pair: 9
  gvSpecialDown(kRight);
  EXPECT_EQ(d->map.active, r[14]);
  gvSpecialUp(kRight);
  // Without a frame between release and press the two count as a repeat, and the next step would
  // be 16. The frame resets the count, so the step is 1 and the active root is 14 + 1 = 15.
  frame();  // a real release
  gvSpecialDown(kRight);
  EXPECT_EQ(d->map.active, r[15]);
}

// [SECTION] The console has the keyboard

TEST_F(CtrlKeys, WithTheConsoleOpenKeysCreateNothing) {
  d->io.console.mode = 1;
  int nodes = d->map.nodeCount;
  for (unsigned char k : {'n', 'N', '7', 'b'}) {
    gvKeyDown(k);
    gvKeyUp(k);
  }
  gvSpecialDown(kF4);
  frame();
  EXPECT_EQ(d->map.nodeCount, nodes);
  EXPECT_EQ(d->io.window.backgroundWhite, 0);
  EXPECT_EQ(d->io.window.screenshotMode, 0);
  d->io.console.mode = 0;
  // The same key with the console closed adds two nodes, which shows that the console was what
  // held it back above.
  gvKeyDown('n');
  EXPECT_EQ(d->map.nodeCount, nodes + 2);
}

TEST_F(CtrlKeys, AMotionStartedBeforeTheConsoleOpenedStopsOnRelease) {
  GVnode* pin = root();
  activate(pin);
  gvKeyDown('e');
  d->io.console.mode = 1;
  // The console blocks presses but must let this release through, or the pin would drift for as
  // long as the console is open.
  gvKeyUp('e');
  frame();
  EXPECT_EQ(pin->translate_rate[2], 0.0f);
}
