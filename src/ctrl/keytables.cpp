// Key numbers and the press and release tables. A key number names a physical key of an ANSI
// keyboard, whatever case or shifted symbol it produced, so one binding serves "a" and "A".
#include <cstring>

#include "core/data.h"
#include "ctrl/commands.h"
#include "ctrl/keyboard.h"

// [SECTION] Key numbers

struct GVkeyName {
  // Searched with strchr, so the order of characters within one string does not matter. A
  // character belongs in one row only, because gvKeyNumber returns the first row that holds it.
  const char* chars;  // the characters of one key (both cases, or the key and its shifted symbol)
  int number;
};

// Key number 0 is a real key here, which is why a key without a number is reported as -1 and not
// as 0.
static const GVkeyName kGVcharKeys[] = {
    {"Aa", 0},   {"Ss", 1},   {"Dd", 2},   {"Ff", 3},   {"Hh", 4},   {"Gg", 5},   {"Zz", 6},
    {"Xx", 7},   {"Cc", 8},   {"Vv", 9},   {"Bb", 11},  {"Qq", 12},  {"Ww", 13},  {"Ee", 14},
    {"Rr", 15},  {"Yy", 16},  {"Tt", 17},  {"1!", 18},  {"2@", 19},  {"3#", 20},  {"4$", 21},
    {"6^", 22},  {"5%", 23},  {"=+", 24},  {"9(", 25},  {"7&", 26},  {"-_", 27},  {"8*", 28},
    {"0)", 29},  {"]}", 30},  {"Oo", 31},  {"Uu", 32},  {"[{", 33},  {"Ii", 34},  {"Pp", 35},
    {"Ll", 37},  {"Jj", 38},  {"'\"", 39}, {"Kk", 40},  {";:", 41},  {"\\|", 42}, {",<", 43},
    {"/?", 44},  {"Nn", 45},  {"Mm", 46},  {".>", 47},  {" ", 49},   {"`~", 50},
};

// Pairs of ASCII control code and key number. Codes 127 and 8 keep separate numbers, 51 and 52,
// though the press table binds both to kGVcmdDelete.
static const int kGVcontrolKeys[][2] = {{13, 36}, {9, 48}, {127, 51}, {8, 52}, {27, 53}};

// freeglut special key -> key number.
static const int kGVspecialKeys[][2] = {
    {1, 122},   {2, 120},   {3, 99},    {4, 118},   {5, 96},    {6, 97},    {7, 98},    {8, 100},
    {100, kGVkeyNumberLeft}, {101, kGVkeyNumberUp}, {102, kGVkeyNumberRight}, {103, kGVkeyNumberDown}, {104, 116}, {105, 121}, {106, 115}, {107, 119},
    {111, 51},  // Delete, where the windowing layer reports it as a special key
};

// Character keys search the printable table first, then the control codes; special keys have their
// own table, because the two kinds reuse the same integers. Character 100 is 'd' and gives 2,
// while special key 100 gives kGVkeyNumberLeft.
int gvKeyNumber(int kind, int key) {
  if (kind == kGVkeyKindChar) {
    // Zero must be turned away before the search: strchr counts the terminating null as part of
    // the string, so key 0 would match the first row and come back as the A key.
    if (key <= 0 || key > 255) return -1;
    for (const GVkeyName& k : kGVcharKeys)
      if (strchr(k.chars, key)) return k.number;
    for (const auto& k : kGVcontrolKeys)
      if (k[0] == key) return k[1];
    return -1;
  }
  if (kind == kGVkeyKindSpecial) {
    for (const auto& k : kGVspecialKeys)
      if (k[0] == key) return k[1];
  }
  // Reached by an unknown kind and by special keys without a row, among them the modifier keys 112
  // to 117.
  return -1;
}

// [SECTION] Bindings

static const int kGVpressBindings[][2] = {
    {0, kGVcmdMoveXNeg},           {2, kGVcmdMoveXPos},        {13, kGVcmdMoveYPos},      {1, kGVcmdMoveYNeg},
    {14, kGVcmdMoveZPos},          {12, kGVcmdMoveZNeg},       {6, kGVcmdScaleRate},      {7, kGVcmdAxes},
    {8, kGVcmdCamera},             {5, kGVcmdGrid},            {48, kGVcmdGlyph},         {45, kGVcmdNew},
    {51, kGVcmdDelete},            {52, kGVcmdDelete},         {36, kGVcmdConsole},       {3, kGVcmdFreeze},
    {4, kGVcmdHide},               {9, kGVcmdTextureNext},     {11, kGVcmdBackground},    {15, kGVcmdRatio},
    {16, kGVcmdSegments},          {17, kGVcmdToolNext},       {31, kGVcmdGeometryNext},  {38, kGVcmdTopoNext},
    {34, kGVcmdTagMode},           {46, kGVcmdHudLevel},       {42, kGVcmdSubsample},     {43, kGVcmdChannelPrev},
    {47, kGVcmdChannelNext},       {24, kGVcmdColorNext},      {27, kGVcmdColorPrev},     {29, kGVcmdAlphaUp},
    {25, kGVcmdAlphaDown},         {28, kGVcmdAlphaMode},      {26, kGVcmdDemoLattice},   {18, kGVcmdSet1},
    {19, kGVcmdSet2},              {20, kGVcmdSet3},           {21, kGVcmdDemoCamera},    {23, kGVcmdFileViz},
    {22, kGVcmdGitViz},            {33, kGVcmdLowerLimit},     {30, kGVcmdUpperLimit},    {50, kGVcmdSelectAll},
    {49, kGVcmdHighlight},         {40, kGVcmdSaveTimestamped}, {37, kGVcmdFileLoadDialog}, {35, kGVcmdChannelMap},
    {32, kGVcmdOpenRecord},        {44, kGVcmdDatabase},       {41, kGVcmdDatabaseUpdate}, {53, kGVcmdFullscreen},
    {118, kGVcmdScreenshot},       {kGVkeyNumberLeft, kGVcmdPrev}, {kGVkeyNumberRight, kGVcmdNext}, {kGVkeyNumberUp, kGVcmdChild},
    {kGVkeyNumberDown, kGVcmdParent},           {115, kGVcmdFit},           {39, kGVcmdDataAxes},
};

// Holds just the keys whose press starts something that has to end. Key 0 issues kGVcmdMoveXNeg
// when pressed and kGVcmdMoveXNegStop when released, so a new held motion needs a row in both
// tables.
static const int kGVreleaseBindings[][2] = {
    {0, kGVcmdMoveXNegStop}, {2, kGVcmdMoveXPosStop}, {13, kGVcmdMoveYPosStop}, {1, kGVcmdMoveYNegStop},
    {14, kGVcmdMoveZPosStop}, {12, kGVcmdMoveZNegStop}, {6, kGVcmdScaleRateStop}, {kGVkeyNumberLeft, kGVcmdPrevUp},
    {kGVkeyNumberRight, kGVcmdNextUp}, {kGVkeyNumberUp, kGVcmdChildUp}, {kGVkeyNumberDown, kGVcmdParentUp},
};

void gvInitKeyboard(GVdata* data) {
  data = gvData(data);
  GVkeyboard& kb = data->io.keyboard;
  // Has to come before the two loops, since the press and release tables are members of the same
  // struct and this assignment resets them too.
  kb = GVkeyboard();  // modifiers, repeat count, layout, held keys: all clear
  // The key number is used directly as an index, so a number added to the bindings must lie within
  // the array. If a number were listed twice, the later row would win.
  for (const auto& b : kGVpressBindings) kb.press[b[0]] = b[1];
  for (const auto& b : kGVreleaseBindings) kb.release[b[0]] = b[1];
}
