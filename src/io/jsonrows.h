// A JSON table's rows read again (io/tablerows.h) with the JSON-records reader: one record for a
// record card, every record for a filter. Registered for kGVtableJson at start-up. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct GVcsvReader;
struct GVtableFile;

// The record whose object starts at byte `at`: its fields in the table's column order (keys the
// table left out after them). False with why when the file changed, is gone or holds none there.
bool gvJsonTableRow(const GVtableFile& file, uint64_t at, std::vector<std::pair<std::string, std::string>>* fields,
                    std::string* why);
// Every record into store as the load read them, and each one's offset into at.
bool gvJsonTableAll(const GVtableFile& file, int jobs, GVcsvReader* store, std::vector<uint64_t>* at,
                    std::string* why);
