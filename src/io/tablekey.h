// What a plain table's axes and key say, worked out once per load without GL: round tick values
// in the columns' own units (numbers, dates, times of day), their labels, the colour of each
// palette value and the lines of the key panel. render/ only places and draws them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int kGVkeyListMax = 20;     // palette values listed in the key before "... N more"
constexpr int kGVtickMin = 4;         // ticks an axis aims for, at least
constexpr int kGVtickMax = 10;        // and at most
constexpr int kGVkeyLineChars = 23;   // characters of a key line (the panel's width in the 9-pixel font)

// How a column's values read.
enum : int { kGVunitNumber = 0, kGVunitTime = 1 };

struct GVtick {
  double value;        // in the column's units (seconds for times)
  std::string label;
};

struct GVtableAxis {
  bool on = false;
  std::string title;               // the column's name, "(log)" added on a log scale
  bool grid = true;                // fractions placed on the main grid's extent (else lo..hi as given)
  float lo = 0.0f, hi = 1.0f;      // where fraction 0 and 1 stand along this axis (world units; grid: filled at load end)
  std::vector<float> at;           // per tick: its fraction 0..1 along the axis
  std::vector<std::string> label;  // per tick
};

struct GVkeyEntry {
  std::string label;
  uint8_t rgb[3];
};

enum : int { kGVkeyColorNone = 0, kGVkeyColorPalette = 1, kGVkeyColorRange = 2 };

struct GVtableKey {
  std::string table;                // the file name
  GVtableAxis axis[3];              // x, y, z
  float boxLo[3] = {0, 0, 0}, boxHi[3] = {0, 0, 0};  // the axes' corner and far ends, world units (load end)
  int color = kGVkeyColorNone;
  std::string colorTitle;           // "colour: climate"
  std::vector<GVkeyEntry> entries;  // palette: the listed values, in key order
  long long more = 0;               // palette values past the listed ones
  std::string rangeLo, rangeHi;     // ranged colour: the column's ends
  uint8_t rgbLo[3] = {0, 0, 0}, rgbHi[3] = {255, 255, 255};
  std::vector<std::string> sizeLines;  // "height: rain 0 .. 2,400 (0.2..3)"
  bool empty() const { return !axis[0].on && !axis[1].on && !axis[2].on && color == kGVkeyColorNone && sizeLines.empty(); }
};

// Round ticks in lo..hi: steps of 1, 2 or 5 times a power of ten; on a log scale the powers of
// ten (with 2 and 5 between when there are few); for times, whole seconds, minutes, hours, days,
// months or years, labelled as dates or times of day. Any thread.
std::vector<GVtick> gvAxisTicks(double lo, double hi, int unit, bool log);
// A value for people: thousands grouped ("132,877"), a few significant digits ("0.25").
std::string gvKeyNumberText(double v);
// A time (Unix seconds, UTC) as a date, or with its time of day when the values are that close.
std::string gvKeyTimeText(double seconds, double span);
// The colour of palette value `index`: the 20 palette colours, then hues spread by the golden angle.
void gvKeyColor(int index, uint8_t rgb[3]);
// An ISO 8601 date or date-time (T or a space, seconds and fraction optional, Z or +hh:mm),
// or YYYY/MM/DD, as Unix seconds (UTC). False for anything else.
bool gvParseTime(std::string_view text, double* seconds);
