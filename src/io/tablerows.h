// A loaded table's rows read again from its file: one row for a record card, every row for a
// filter. A CSV or TSV table is read by the CSV field reader; another kind (JSON records)
// registers its own two readers. Any thread; they touch nothing but the file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "io/plaintable.h"

struct GVcsvReader;

constexpr int kGVrowReadBlock = 65536;  // bytes read at a time for one row

// Whether the file is still the one loaded: 0 yes, else the reason ("changed since it was
// loaded", "gone") in why.
int gvTableFileCheck(const GVtableFile& file, std::string* why);

using GVtableRowFn = bool (*)(const GVtableFile& file, uint64_t at,
                              std::vector<std::pair<std::string, std::string>>* fields, std::string* why);
// Reads every row into store (record 0 the header, as the CSV reader keeps it) and each row's
// locator into at (at[k] for store record k + 1). The result's rows need not be the load's.
using GVtableAllFn = bool (*)(const GVtableFile& file, int jobs, GVcsvReader* store, std::vector<uint64_t>* at,
                              std::string* why);
// A reader for a kind of table other than CSV; set once at start-up.
void gvTableReadersSet(int kind, GVtableRowFn row, GVtableAllFn all);

// The row at locator `at`: each column's name and value. False with why when the file changed,
// is gone or holds no row there.
bool gvTableRowRead(const GVtableFile& file, uint64_t at, std::vector<std::pair<std::string, std::string>>* fields,
                    std::string* why);
// Every row of the file with `jobs` reading side by side; false with why when it cannot be read
// or changed since the load.
bool gvTableReadAll(const GVtableFile& file, int jobs, GVcsvReader* store, std::vector<uint64_t>* at,
                    std::string* why);
