// Conditions over a table's columns, as typed after "sel where" / "hide where":
//   state=AK    income>10000 and health<60    name~"spring"    (a=1 or b!=2) and "Median Income">=5e4
// Operators = != < <= > >= and ~ (contains, any case); and binds before or; parentheses group.
// A column is a header name in any case, quoted when it holds spaces or operator characters; a
// value is a number, a date (2021-03-01, 2021-03-01T12:30Z ...), or text, quoted or bare. A cell
// compares as a number when both sides are numbers, as a date (Unix seconds) when the value is a
// date, else as text: = and != any case, < > by bytes. An empty cell matches no comparison.
// Any thread: parsing and evaluating touch nothing outside the filter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct GVcsvReader;

constexpr int kGVfilterDepthMax = 64;     // parentheses within parentheses
constexpr int kGVfilterTermsMax = 256;    // comparisons in one condition
constexpr int kGVfilterTextMax = 4096;    // bytes of a condition

enum : int { kGVcmpEq = 0, kGVcmpNe, kGVcmpLt, kGVcmpLe, kGVcmpGt, kGVcmpGe, kGVcmpHas };

struct GVfilterTerm {
  int column = -1;
  int op = kGVcmpEq;
  std::string text;        // the value as typed (unquoted); lower case for ~ and text =, !=
  bool number = false;     // the value reads as a number
  bool date = false;       // the value reads as a date (and not as a plain number)
  double value = 0;        // the number, or the date in seconds
};

// The condition in postfix order: a term index, or an and / or of the two before it.
struct GVfilterStep {
  int term;                // >= 0: terms[term]; -1 and; -2 or
};

struct GVfilter {
  std::vector<GVfilterTerm> terms;
  std::vector<GVfilterStep> steps;
  std::vector<int> columns;  // the columns the condition reads, each once
};

// Parses text against the header names. False with a message naming the fault: the word that is
// no column (with the columns there are), or where the condition stops making sense.
bool gvFilterParse(std::string_view text, const std::vector<std::string>& columns, GVfilter* out,
                   std::string* error);
// Whether a row matches; cell(c) gives column c's text of the row.
bool gvFilterMatch(const GVfilter& f, const char* const* cells);
// Every data row of a store (record k + 1 is row k), `jobs` at once: match[k] 1 or 0. The count.
long long gvFilterRows(const GVfilter& f, const GVcsvReader& store, int jobs, std::vector<uint8_t>* match);
