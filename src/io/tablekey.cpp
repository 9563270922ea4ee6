// [SECTION] Numbers and times as text
// [SECTION] Ticks
// [SECTION] Colours
// [SECTION] Dates and times read
#include "io/tablekey.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "scene/node.h"

// ------------------------------------------------------------------------------------------------
// [SECTION] Numbers and times as text
// ------------------------------------------------------------------------------------------------

std::string gvKeyNumberText(double v) {
  // Infinities and NaN have no digits to print, so they stop here, before any rounding.
  if (!std::isfinite(v)) return "?";
  double a = fabs(v);
  char buf[64];
  // Zero is kept out of the exponent form, or it would count as a value below 1e-4; it falls
  // through to "%.4g" and prints "0".
  if (a != 0.0 && (a >= 1e15 || a < 1e-4)) {
    snprintf(buf, sizeof buf, "%.3g", v);
    return buf;
  }
  if (a >= 1000.0) {
    // Thousands and more: whole, grouped by commas.
    snprintf(buf, sizeof buf, "%.0f", std::round(a));
    // The digits come from the absolute value, so a minus sign can't upset the grouping; it is put
    // back at the end.
    std::string digits = buf, out;
    int n = (int)digits.size();
    for (int i = 0; i < n; i++) {
      // A comma goes in where the digits still to come are a multiple of three: "132877" has six,
      // so at i = 3 three remain and it becomes "132,877".
      if (i > 0 && (n - i) % 3 == 0) out += ',';
      out += digits[(size_t)i];
    }
    return v < 0 ? "-" + out : out;
  }
  snprintf(buf, sizeof buf, "%.4g", v);
  if (strchr(buf, 'e')) snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

namespace {
// Days since 1970-01-01 to a civil date and back (proleptic Gregorian).
void gvCivil(long long z, int* y, int* m, int* d) {
  // Shifts day 0 to 0000-03-01. With years starting in March the leap day is the last day of a
  // year, so month lengths need no leap case.
  z += 719468;
  // Division truncates toward zero; taking 146096 off a negative z first makes it round down,
  // which keeps doe in 0..146096.
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  // Takes out the leap days passed so far, so that 365 divides evenly. Day 1460 of an era gives
  // (1460 - 1) / 365 = 3: it is the leap day and still belongs to year 3.
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long yy = yoe + era * 400;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March = 0, and each run of five holds 153 days. For doy 31, 157 / 153 = 1,
  // which is April, and the day comes out as 31 - 31 + 1 = 1.
  long long mp = (5 * doy + 2) / 153;
  *d = (int)(doy - (153 * mp + 2) / 5 + 1);
  *m = (int)(mp < 10 ? mp + 3 : mp - 9);
  *y = (int)(yy + (*m <= 2));
}

// The inverse of gvCivil. For 1970-01-01 the year becomes 1969: era 4, yoe 369, doy 306, doe
// 135080, and 584388 + 135080 - 719468 = 0. The date isn't checked here; gvParseTime does that
// before calling.
long long gvDays(int y, int m, int d) {
  // January and February belong to the March-based year before.
  y -= m <= 2;
  long long era = (y >= 0 ? y : y - 399) / 400;
  long long yoe = y - era * 400;
  long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}
}  // namespace

std::string gvKeyTimeText(double seconds, double span) {
  if (!std::isfinite(seconds)) return "?";
  long long s = (long long)std::floor(seconds);
  // Rounds down for times before 1970 too, so inDay stays in 0..86399: s = -1 gives day -1 and
  // inDay 86399, shown as 23:59:59.
  long long day = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
  long long inDay = s - day * 86400;
  int y, m, d;
  gvCivil(day, &y, &m, &d);
  char buf[64];
  // Coarsest form first, and each short form needs the time to lie exactly on its boundary: over a
  // span of years 1 January reads "2021" but 1 April "2021-04". Midnight gets its date even on a
  // short span, which marks where the day changes.
  if (span >= 3.0 * 365 * 86400 && m == 1 && d == 1 && inDay == 0) snprintf(buf, sizeof buf, "%d", y);
  else if (span >= 90.0 * 86400 && d == 1 && inDay == 0) snprintf(buf, sizeof buf, "%d-%02d", y, m);
  else if (span >= 3.0 * 86400 || inDay == 0) snprintf(buf, sizeof buf, "%d-%02d-%02d", y, m, d);
  else if (span >= 120.0) snprintf(buf, sizeof buf, "%02lld:%02lld", inDay / 3600, inDay / 60 % 60);
  else snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", inDay / 3600, inDay / 60 % 60, inDay % 60);
  return buf;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Ticks
// ------------------------------------------------------------------------------------------------

namespace {
std::string gvLabel(double v, int unit, double span) {
  return unit == kGVunitTime ? gvKeyTimeText(v, span) : gvKeyNumberText(v);
}

// The smallest step of 1, 2 or 5 x 10^k that gives at most kGVtickMax ticks in lo..hi.
double gvNiceStep(double span) {
  // Ten ticks enclose nine gaps, hence the minus one. A span of 100 gives raw 11.1 and p 10; 10 is
  // too small, so the step is 20. The span must be above zero for the logarithm, which gvAxisTicks
  // sees to.
  double raw = span / (kGVtickMax - 1);
  double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * p >= raw) return m * p;
  return 10.0 * p;
}

void gvLinearTicks(double lo, double hi, double step, int unit, std::vector<GVtick>* out) {
  // Without the small tolerance, a quotient rounded a hair above a whole number would lose the
  // tick that lies on lo itself.
  double first = std::ceil(lo / step - 1e-9) * step;
  for (int i = 0; i < 64; i++) {
    // Multiplied out from the first tick rather than added up, so rounding errors don't build up
    // along the axis.
    double v = first + i * step;
    if (v > hi + step * 1e-9) break;
    // A tick meant to be zero can come out as a tiny remainder, which would be labelled in
    // exponent form.
    if (fabs(v) < step * 1e-9) v = 0.0;
    out->push_back({v, gvLabel(v, unit, hi - lo)});
  }
}

// Calendar steps: months (1, 2, 3, 6) and years (1, 2, 5, 10 ...), on the first of the month.
bool gvCalendarTicks(double lo, double hi, std::vector<GVtick>* out) {
  const double span = hi - lo;
  // A mean month, used only to choose the step; the ticks themselves are placed by gvDays. Two
  // years are about 24 months, so steps of 1 and 2 give too many gaps and 3 is taken.
  const double month = 30.44 * 86400;
  int months = 0;
  for (int m : {1, 2, 3, 6, 12, 24, 60, 120, 240, 600, 1200, 2400, 6000, 12000})
    if (span / (m * month) <= kGVtickMax - 1) {
      months = m;
      break;
    }
  // Spans too long for even the largest step go back to the caller, which uses a linear scale.
  if (months == 0) return false;
  long long day = (long long)std::floor(lo / 86400);
  int y, m, d;
  gvCivil(day, &y, &m, &d);
  // Months counted from year 0, so that k / 12 and k % 12 give year and month back.
  long long index = (long long)y * 12 + (m - 1);
  // Year steps start at a January: May 2021 is 24256, which rounds up to 24264, January 2022.
  if (months >= 12) index = (index + 11) / 12 * 12;
  for (int i = 0; i < 400; i++) {
    // Rounding up to a multiple of the step puts quarters on January, April, July and October, and
    // five-year steps on years divisible by five, wherever lo lies.
    long long k = (index + months - 1) / months * months + (long long)i * months;
    int yy = (int)(k / 12), mm = (int)(k % 12) + 1;
    double v = (double)gvDays(yy, mm, 1) * 86400.0;
    // The first of lo's own month can come before lo.
    if (v < lo - 1e-6) continue;
    if (v > hi + 1e-6) break;
    out->push_back({v, gvKeyTimeText(v, span)});
  }
  return true;
}
}  // namespace

// Tries the decades, then fixed time steps, then the calendar; whatever finds no fitting ticks
// falls through to the linear scale at the end.
std::vector<GVtick> gvAxisTicks(double lo, double hi, int unit, bool log) {
  std::vector<GVtick> out;
  if (!(std::isfinite(lo) && std::isfinite(hi))) return out;
  if (hi < lo) std::swap(lo, hi);
  // A column with a single value gets one tick; a span of zero must not reach gvNiceStep.
  if (hi == lo) {
    out.push_back({lo, gvLabel(lo, unit, 0.0)});
    return out;
  }
  if (log && lo > 0.0) {
    // The powers of ten inside the range: 0.5..20000 gives e0 = 0 and e1 = 4, five decades.
    int e0 = (int)std::ceil(std::log10(lo) - 1e-9), e1 = (int)std::floor(std::log10(hi) + 1e-9);
    int decades = e1 - e0 + 1;
    if (decades >= kGVtickMin) {
      // Rounded up so the count stays within kGVtickMax: 25 decades give every = 3 and nine ticks.
      int every = (decades + kGVtickMax - 1) / kGVtickMax;  // every decade, or every second one ...
      for (int e = e0; e <= e1; e += every) out.push_back({std::pow(10.0, e), gvKeyNumberText(std::pow(10.0, e))});
      return out;
    }
    // Few decades: 1, 2 and 5 in each.
    for (int e = e0 - 1; e <= e1; e++)
      for (double m : {1.0, 2.0, 5.0}) {
        // Starts one decade below e0, whose 2 and 5 may still lie in range: 3..40 has e0 = 1 and
        // gets 5, 10 and 20.
        double v = m * std::pow(10.0, e);
        if (v >= lo * (1 - 1e-9) && v <= hi * (1 + 1e-9)) out.push_back({v, gvKeyNumberText(v)});
      }
    if ((int)out.size() >= 2) return out;
    out.clear();  // less than a decade: round values as on a linear scale
  }
  if (unit == kGVunitTime) {
    // Steps of fixed length, counted from 1970-01-01 00:00 UTC. Months vary in length, so anything
    // longer is left to gvCalendarTicks.
    static const double kSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800,
                                    21600, 43200, 86400, 2 * 86400, 7 * 86400, 14 * 86400};
    // The first step that leaves at most nine gaps: a whole day needs 9600 s or more, so it gets
    // 10800, a tick every three hours.
    for (double s : kSteps)
      if ((hi - lo) / s <= kGVtickMax - 1) {
        gvLinearTicks(lo, hi, s, unit, &out);
        return out;
      }
    if (gvCalendarTicks(lo, hi, &out) && !out.empty()) return out;
  }
  double step = gvNiceStep(hi - lo);
  gvLinearTicks(lo, hi, step, unit, &out);
  if ((int)out.size() < kGVtickMin) {  // 1, 2, 5 gave too few: the next finer step
    out.clear();
    // Divides a step of 5 down to 2. For 1..19.5 the step 5 gives just 5, 10 and 15, while 2 gives
    // nine ticks, 2 to 18.
    double finer = step / (step / std::pow(10.0, std::floor(std::log10(step))) == 1.0 ? 2.0 : 2.5);
    gvLinearTicks(lo, hi, finer, unit, &out);
  }
  return out;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Colours
// ------------------------------------------------------------------------------------------------

void gvKeyColor(int index, uint8_t rgb[3]) {
  if (index >= 0 && index < kGVpaletteSize) {
    const unsigned char* c = gvPaletteColor(index);
    for (int k = 0; k < 3; k++) rgb[k] = c[k];
    return;
  }
  // Past the palette: hues a golden angle apart, bright and saturated, so neighbours differ.
  double h = std::fmod((double)(index < 0 ? -index : index) * 137.50776405, 360.0) / 60.0;
  double s = 0.7, v = 0.95;
  // h runs from 0 to 6, one unit for each sixth of the hue circle. The sixth decides which channel
  // is highest (v) and which lowest (p); f moves the third along q or t.
  int i = (int)h;
  double f = h - i, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  double r, g, b;
  switch (i % 6) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
  }
  rgb[0] = (uint8_t)std::lround(r * 255);
  rgb[1] = (uint8_t)std::lround(g * 255);
  rgb[2] = (uint8_t)std::lround(b * 255);
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Dates and times read
// ------------------------------------------------------------------------------------------------

namespace {
// Exactly n digits, with no sign or blank; *out is untouched on failure.
bool gvDigits(std::string_view t, size_t at, size_t n, int* out) {
  // Callers may pass a position past the end of the text, so the length is checked before any
  // character is read.
  if (at + n > t.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + n; i++) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
  }
  *out = v;
  return true;
}
}  // namespace

// Reads from left to right and writes *seconds only once the whole text has been accepted. A time
// without a zone counts as UTC.
bool gvParseTime(std::string_view t, double* seconds) {
  int y, mo, d;
  // The length check also covers the direct reads of t[4] and t[7] below.
  if (t.size() < 10 || !gvDigits(t, 0, 4, &y)) return false;
  char sep = t[4];
  if ((sep != '-' && sep != '/') || t[7] != sep) return false;
  if (!gvDigits(t, 5, 2, &mo) || !gvDigits(t, 8, 2, &d)) return false;
  // February is allowed 29 days here; the leap test then refuses the 29th in other years, such as
  // 1900 but not 2000.
  static const int kDaysIn[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mo < 1 || mo > 12 || d < 1 || d > kDaysIn[mo - 1]) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (mo == 2 && d == 29 && !leap) return false;
  double s = (double)gvDays(y, mo, d) * 86400.0;
  size_t at = 10;
  if (at < t.size()) {
    // The slash form is a date only; a time may follow dashes alone.
    if (sep != '-' || (t[at] != 'T' && t[at] != ' ')) return false;
    int hh, mm, ss = 0;
    if (!gvDigits(t, at + 1, 2, &hh) || at + 3 >= t.size() || t[at + 3] != ':' || !gvDigits(t, at + 4, 2, &mm))
      return false;
    at += 6;
    double frac = 0.0;
    if (at < t.size() && t[at] == ':') {
      if (!gvDigits(t, at + 1, 2, &ss)) return false;
      at += 3;
      if (at < t.size() && (t[at] == '.' || t[at] == ',')) {
        // Remembers where the fraction starts, so that a point or comma with no digit after it is
        // refused.
        size_t b = ++at;
        double scale = 0.1;
        while (at < t.size() && t[at] >= '0' && t[at] <= '9') frac += (t[at++] - '0') * scale, scale /= 10;
        if (at == b) return false;
      }
    }
    // Hour 24 and second 60 pass and simply carry over in the sum: 24:00 is midnight of the next
    // day.
    if (hh > 24 || mm > 59 || ss > 60) return false;
    s += hh * 3600.0 + mm * 60.0 + ss + frac;
    if (at < t.size()) {
      if (t[at] == 'Z' && at + 1 == t.size()) {
        at++;
      } else if (t[at] == '+' || t[at] == '-') {
        int zh, zm = 0;
        int sign = t[at] == '+' ? 1 : -1;
        if (!gvDigits(t, at + 1, 2, &zh)) return false;
        size_t e = at + 3;
        // The colon is optional and so are the minutes: +02, +0230 and +02:30 are all read.
        if (e < t.size() && t[e] == ':') e++;
        if (e < t.size()) {
          if (!gvDigits(t, e, 2, &zm)) return false;
          e += 2;
        }
        if (e != t.size() || zh > 14 || zm > 59) return false;
        // An offset ahead of UTC is taken off: 12:00+02:00 is 10:00 UTC.
        s -= sign * (zh * 3600.0 + zm * 60.0);
        at = e;
      } else {
        return false;
      }
    }
  }
  *seconds = s;
  return true;
}
