// Rows for LOAD DATA LOCAL INFILE made in memory and handed to the client library through its
// local-infile callbacks: no file is written or read, and a server that asks for any other file
// than the statement named gets none.
//
// The stream's form is stated in every statement (kGVdbLoadDataForm): fields end at ',', lines at
// '\n', and the escape character is the backslash. A text field is written with gvdbLoadDataText,
// which escapes every byte the server would otherwise read as structure; a NULL is "\N".
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "db/db_data.h"

// The name a statement gives its rows; the handler serves no other.
constexpr const char* kGVdbInfileName = "vesk-rows";
// Separators as hex literals, which read the same whatever the session's sql_mode.
constexpr const char* kGVdbLoadDataForm =
    "CHARACTER SET utf8mb4 FIELDS TERMINATED BY X'2C' ESCAPED BY X'5C' LINES TERMINATED BY X'0A'";

// Server errors that mean "no local infile here" (off on the server, or not offered to this client):
// 1148 not allowed, 3948 and 4166 local infile disabled, 2068 refused by the client library.
bool gvdbLoadDataRefused(unsigned err);

// A text field, escaped: backslash, comma, line end, tab, carriage return, NUL and ^Z.
void gvdbLoadDataText(std::string* out, const char* text, size_t length);
inline void gvdbLoadDataNull(std::string* out) { out->append("\\N", 2); }

// Where a statement's rows come from: fills up to size bytes, returns the count, 0 at the end.
using GVdbInfileRead = std::function<size_t(char* to, size_t size)>;

// Any thread holding the connection: turns local infile on for a connection about to connect
// (false when the library has no handler to give it; the connection then stays without).
bool gvdbLoadDataOffer(GVdbFuncSet* f, GVmysql* conn);
// After the connect: our handler with no rows, so that nothing is served between statements.
void gvdbLoadDataDisarm(GVdbFuncSet* f, GVmysql* conn);

// "LOAD DATA LOCAL INFILE 'vesk-rows' INTO TABLE `table` <form> (columns) SET assignments"; columns
// and assignments are the caller's (identifiers in backticks, numbers of our own), either may be
// empty (every column in table order; nothing set).
std::string gvdbLoadDataStatement(const char* table, const std::string& columns, const std::string& assignments);

// Runs one LOAD DATA statement fed by read. 0, or the client's error number (the text is then
// in errorText). The server's row count is the connection's affected rows afterwards.
unsigned gvdbLoadDataRun(GVdbFuncSet* f, GVmysql* conn, const std::string& statement, const GVdbInfileRead& read,
                         std::string* errorText);
