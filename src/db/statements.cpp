// [SECTION] Quoting and name checks
// [SECTION] Statement builders
// [SECTION] Column definitions
// [SECTION] Tracked buffers
//
// Every identifier enters a statement in backticks with inner backticks doubled, every text
// value as an escaped single-quoted literal: no name or text from outside changes what a
// statement does.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/data.h"
#include "core/msg.h"
#include "db/db.h"
#include "io/mapdesc.h"

// ------------------------------------------------------------------------------------------------
// [SECTION] Quoting and name checks
// ------------------------------------------------------------------------------------------------

bool gvdbQuoteIdent(const char* name, char* out, size_t outSize) {
  // Three bytes are the least a result can need: two backticks and the terminator, which is what
  // an empty name gives. On a false return the buffer may hold an unterminated start of the name,
  // so callers must not read it.
  if (!name || !out || outSize < 3) return false;
  size_t n = 0;
  out[n++] = '`';
  for (const char* c = name; *c; c++) {
    size_t need = (*c == '`') ? 2 : 1;
    // The 2 keeps room for the closing backtick and the terminator, so the writes after the loop
    // need no check. For the name a`b the result is `a``b`, six characters, and outSize must be at
    // least 7.
    if (n + need + 2 > outSize) return false;
    if (*c == '`') out[n++] = '`';
    out[n++] = *c;
  }
  out[n++] = '`';
  out[n] = '\0';
  return true;
}

// Works with or without a live connection: the client library escapes when it is there, otherwise
// the loop below does. The size check comes first and assumes the worst case, so a 10-byte text
// needs a 23-byte buffer even when nothing in it is escaped.
bool gvdbQuoteText(GVdbHost* host, const char* text, char* out, size_t outSize) {
  if (!text || !out || outSize < 3) return false;
  size_t len = strlen(text);
  if (len * 2 + 3 > outSize) return false;  // the escaped form may double every byte
  out[0] = '\'';
  size_t n = 1;
  // Loaded once into a local, so the pointer that is tested is the same one that is passed on.
  GVmysql* conn = host ? host->conn.load() : nullptr;
  if (conn && host->funcSet && host->funcSet->mysql_real_escape_string) {
    // The library escapes by the connection's character set and writes its own terminator, which
    // the 2 * len + 3 check has left room for. It starts at out + 1 to keep the opening quote.
    unsigned long w = host->funcSet->mysql_real_escape_string(conn, out + 1, text, (unsigned long)len);
    // The library reports failure as the largest unsigned long. Adding that to n would put the
    // closing quote outside the text.
    if (w == (unsigned long)-1) return false;
    n += w;
  } else {
    for (size_t i = 0; i < len; i++) {
      char c = text[i], e = 0;
      switch (c) {
        case '\0': e = '0'; break;
        case '\n': e = 'n'; break;
        case '\r': e = 'r'; break;
        case '\\': e = '\\'; break;
        case '\'': e = '\''; break;
        case '"': e = '"'; break;
        case '\032': e = 'Z'; break;
        default: break;
      }
      // Zero in e means the byte goes through unchanged. The letters differ from the bytes they
      // stand for: a newline becomes a backslash and n, byte 26 a backslash and Z.
      if (e) {
        out[n++] = '\\';
        out[n++] = e;
      } else {
        out[n++] = c;
      }
    }
  }
  out[n++] = '\'';
  out[n] = '\0';
  return true;
}

// Stricter than quoting needs, because the name must also work as a file name. It refuses control
// characters, both slashes, two dots in a row anywhere, names made only of dots and blanks, and
// more than 64 characters. Null and empty names fail too.
bool gvdbNameIsSafe(const char* name) {
  if (!name || !*name) return false;
  int chars = 0;
  bool onlyDotsOrBlanks = true;
  for (const unsigned char* c = (const unsigned char*)name; *c; c++) {
    if (*c < 0x20 || *c == 0x7f) return false;
    if (*c == '/' || *c == '\\') return false;
    // Looking one byte ahead is fine on the last character, since c[1] is then the terminator.
    if (c[0] == '.' && c[1] == '.') return false;
    if (*c != '.' && *c != ' ') onlyDotsOrBlanks = false;
    // In UTF-8 the bytes after the first of a character have the form 10xxxxxx. An é is C3 A9 and
    // counts once, so a name of 64 such letters passes although it takes 128 bytes.
    if ((*c & 0xC0) != 0x80) chars++;  // count characters, not continuation bytes
  }
  if (onlyDotsOrBlanks) return false;
  if (name[strlen(name) - 1] == ' ') return false;  // the server refuses trailing blanks
  return chars <= 64;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Statement builders
// ------------------------------------------------------------------------------------------------

// A new text just large enough for the formatted result.
static char* gvdbFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
static char* gvdbFormat(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // The first pass only measures: with no buffer, vsnprintf returns the length without the
  // terminator.
  int n = vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  if (n < 0) return nullptr;
  char* out = static_cast<char*>(malloc((size_t)n + 1));
  if (!out) return nullptr;
  // The first pass used up the argument list, so it has to be started again before the second one.
  va_start(ap, fmt);
  vsnprintf(out, (size_t)n + 1, fmt, ap);
  va_end(ap);
  return out;
}

// The quoted form of a name, as a new text (null when there is no name or no memory).
static char* gvdbIdent(const char* name) {
  if (!name) return nullptr;
  // Room for a name made wholly of backticks, plus two quotes and the terminator, so quoting
  // cannot fail for lack of space.
  size_t size = strlen(name) * 2 + 3;
  char* out = static_cast<char*>(malloc(size));
  if (out && !gvdbQuoteIdent(name, out, size)) {
    free(out);
    return nullptr;
  }
  return out;
}

// The pattern must hold exactly one %s, which takes the quoted name. A null name comes back as
// null from gvdbIdent, so the one-line builders need no check of their own. The caller owns the
// result.
static char* gvdbIdentStatement(const char* fmt, const char* name) {
  char* q = gvdbIdent(name);
  if (!q) return nullptr;
  char* s = gvdbFormat(fmt, q);
  free(q);
  return s;
}

// Only the table name is quoted here. The values go in as they stand, so the caller must already
// have put text through gvdbQuoteText and set the commas.
char* gvMysqlStatementInsert(const char* table, const char* values) {
  if (!table || !values) return nullptr;
  char* q = gvdbIdent(table);
  if (!q) return nullptr;
  char* s = gvdbFormat("INSERT INTO %s VALUES(%s) ", q, values);
  free(q);
  return s;
}

// Puts many rows in one statement. Each entry is the inside of one pair of brackets, already
// quoted by the caller. A single null row gives up the whole statement rather than leaving that
// row out.
char* gvMysqlStatementInsertRows(const char* table, const char* const* rows, int rowCount) {
  if (!table || !rows || rowCount < 1) return nullptr;
  char* q = gvdbIdent(table);
  if (!q) return nullptr;
  size_t size = strlen("INSERT INTO  VALUES") + strlen(q) + 1;
  for (int i = 0; i < rowCount; i++) {
    if (!rows[i]) {
      free(q);
      return nullptr;
    }
    // Three more bytes per row for the brackets and a comma. The last row has no comma, so one
    // byte stays spare: table t with rows 1 and 2 reserves 31 bytes and uses 30 with the
    // terminator.
    size += strlen(rows[i]) + 3;
  }
  char* s = static_cast<char*>(malloc(size));
  if (!s) {
    free(q);
    return nullptr;
  }
  size_t n = (size_t)snprintf(s, size, "INSERT INTO %s VALUES", q);
  free(q);
  for (int i = 0; i < rowCount; i++) {
    size_t len = strlen(rows[i]);
    s[n++] = '(';
    // Copying at a running offset keeps the work in line with the total length; appending with
    // strcat would rescan the statement for every row.
    memcpy(s + n, rows[i], len);
    n += len;
    s[n++] = ')';
    if (i + 1 < rowCount) s[n++] = ',';
  }
  s[n] = '\0';
  return s;
}

char* gvMysqlStatementCreateDatabase(const char* name) {
  // A new database is named by the user, and its name later names files (CSV export): it must
  // be one that no folder or path trick hides in.
  if (!gvdbNameIsSafe(name)) {
    gvTermPrintf("err 5625 - database name refused: %.64s\n", name ? name : "");
    return nullptr;
  }
  // utf8mb4 whatever the server's default: a latin1 server would refuse any other title.
  return gvdbIdentStatement("CREATE DATABASE %s CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci", name);
}

char* gvMysqlStatementCreateTable(const char* table, const char* columns) {
  if (!table || !columns) return nullptr;
  char* q = gvdbIdent(table);
  if (!q) return nullptr;
  char* s = gvdbFormat("CREATE TABLE %s(%s) CHARACTER SET utf8mb4", q, columns);
  free(q);
  return s;
}

char* gvMysqlStatementUse(const char* name) {
  if (!name) {
    gvTermWrite("err 5621 - gvMysqlStatementUse has null dbName \n");
    return nullptr;
  }
  char* s = gvdbIdentStatement("USE %s", name);
  // The size shown is the most the statement could take: twice the name, 4 for the keyword and
  // blank, 2 backticks and the terminator.
  if (!s) gvTermPrintf("err 5622 - malloc failed dbName: %.64s - %d\n", name, (int)(strlen(name) * 2 + 7));
  return s;
}

char* gvMysqlStatementShow(const char* what) {
  // A keyword of our own ("DATABASES", "TABLES", "FIELDS"), never outside text.
  if (!what) return nullptr;
  return gvdbFormat("SHOW %s", what);
}

char* gvMysqlStatementShowFields(const char* table) {
  return gvdbIdentStatement("SHOW FIELDS FROM %s", table);
}

// Given a dbs, the statement is also entered in its list of tracked buffers. It must then be freed
// with gvdbRelease, since a plain free would leave a dangling pointer in the slot.
char* gvMysqlStatementDrop(GVdbs* dbs, const char* kind, const char* name) {
  if (!kind || !name) return nullptr;
  // The kind enters the statement unquoted, so only these two exact upper-case words are let
  // through.
  if (strcmp(kind, "DATABASE") != 0 && strcmp(kind, "TABLE") != 0) return nullptr;
  char* q = gvdbIdent(name);
  if (!q) return nullptr;
  char* s = gvdbFormat("DROP %s %s", kind, q);
  free(q);
  if (s && dbs) gvdbTrack(dbs, s);
  return s;
}

char* gvMysqlStatementSelect(const char* table) {
  if (!table) {
    gvTermWrite("err 5623 - gvMysqlStatementSelect has null table \n");
    return nullptr;
  }
  char* s = gvdbIdentStatement("SELECT * FROM %s", table);
  if (!s) gvTermPrintf("err 5624 - malloc failed table: %.64s - %d\n", table, (int)(strlen(table) * 2 + 17));
  return s;
}

char* gvMysqlStatementTruncate(const char* table) { return gvdbIdentStatement("TRUNCATE %s", table); }
// Gives only the head of an UPDATE; the SET and WHERE parts are not added here.
char* gvMysqlStatementUpdate(const char* table) { return gvdbIdentStatement("UPDATE %s", table); }

// ------------------------------------------------------------------------------------------------
// [SECTION] Column definitions
// ------------------------------------------------------------------------------------------------

constexpr size_t kGVdbFieldsDescSize = 4096;

char* gvdbGetFieldsDesc(int tableCode, GVdata* data) {
  (void)data;
  int count = 0;
  const GVmapDesc* table = gvMapFieldTable(tableCode, &count);
  if (!table || count <= 0) return nullptr;
  char* out = static_cast<char*>(calloc(1, kGVdbFieldsDescSize));
  if (!out) {
    gvTermWrite("err 5408 - malloc failed gvdbGetFieldsDesc \n");
    return nullptr;
  }
  size_t n = 0;
  auto put = [&](const char* fmt, const char* name, int parts) {
    // Every %s of the pattern takes the field's name.
    char piece[1024];
    const char* a = name;
    int w = 0;
    switch (parts) {
      case 1: w = snprintf(piece, sizeof piece, fmt, a); break;
      case 3: w = snprintf(piece, sizeof piece, fmt, a, a, a); break;
      case 4: w = snprintf(piece, sizeof piece, fmt, a, a, a, a); break;
      default: break;
    }
    if (w < 0 || (size_t)w >= sizeof piece) return;
    if (n + (n ? 1 : 0) + (size_t)w + 1 > kGVdbFieldsDescSize) return;
    if (n) out[n++] = ',';
    memcpy(out + n, piece, (size_t)w);
    n += (size_t)w;
    out[n] = '\0';
  };
  for (int i = 0; i < count; i++) {
    const char* name = table[i].name;
    // Record ids are 64-bit: an int column would refuse (or cut) the larger ones.
    if (table[i].type == kGVtypeInt && !strcmp(name, "record_id")) {
      put("%s bigint(20)", name, 1);
      continue;
    }
    // The node's aux_a and aux_b are floats (a grid spacing of 1.5): an int column rounds them.
    if (tableCode == kGVtableNode && table[i].type == kGVtypeIntXYZ && (!strcmp(name, "aux_a") || !strcmp(name, "aux_b"))) {
      put("%s_x double,%s_y double,%s_z double", name, 3);
      continue;
    }
    // Reals are stored as double: a float column hands back six significant digits, a double
    // the float's shortest text, which reads back to the same bits.
    switch (table[i].type) {
      case 3: case 28: case 29: case 30: case 31: case 32: put("%s int(10)", name, 1); break;
      case 27: put("%s double", name, 1); break;
      case 33: put("%s VARCHAR(250)", name, 1); break;
      case 34: case 37: put("%s_x int(10),%s_y int(10),%s_z int(10)", name, 3); break;
      case 35: put("%s_x int(10),%s_y int(10),%s_z int(10),%s_s int(10)", name, 4); break;
      case 40: put("%s_x double,%s_y double,%s_z double", name, 3); break;
      case 41: put("%s_x double,%s_y double,%s_z double,%s_a double", name, 4); break;
      case 42: put("%s_x double,%s_y double,%s_z double,%s_s double", name, 4); break;
      case 43: case 45: put("%s_r int(10),%s_g int(10),%s_b int(10)", name, 3); break;
      case 44: case 46: put("%s_r int(10),%s_g int(10),%s_b int(10),%s_a int(10)", name, 4); break;
      default:
        gvTermPrintf("warn 7272 - unknown kGVtype: %d\n", table[i].type);
        put("%s int(10)", name, 1);
        break;
    }
  }
  return out;
}

// MariaDB reports "int(10)", MySQL 8 plain "int"; both report lower case. The column lists
// compare in one written form.
char* gvdbNormalisedColumns(const char* text) {
  if (!text) return nullptr;
  size_t len = strlen(text), grow = 0;
  auto bareInt = [&](size_t i) {
    // The leading blank and the comma or end around the word keep names such as points or
    // int_count from matching, and leave int(10) as it is. Reading text[i + 4] stays within the
    // terminator.
    return i + 4 <= len && !strncmp(text + i, " int", 4) && (text[i + 4] == ',' || text[i + 4] == '\0');
  };
  auto bareBigint = [&](size_t i) {
    return i + 7 <= len && !strncmp(text + i, " bigint", 7) && (text[i + 7] == ',' || text[i + 7] == '\0');
  };
  // Both rewrites add four characters, (10) or (20), so one count serves for the exact size.
  for (size_t i = 0; i < len; i++)
    if (bareInt(i) || bareBigint(i)) grow += 4;
  char* out = static_cast<char*>(malloc(len + grow + 1));
  if (!out) return nullptr;
  size_t n = 0;
  for (size_t i = 0; i < len; i++) {
    char c = text[i];
    // Lowers ASCII letters only, without regard to locale. This also brings the VARCHAR(250) of
    // gvdbGetFieldsDesc to the form the server reports.
    out[n++] = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
    // At this point i is on the blank, which has just been copied. Three more are skipped here and
    // the loop's own step takes the fourth, so "A int,b float" becomes "a int(10),b float".
    if (bareInt(i)) {
      memcpy(out + n, "int(10)", 7);
      n += 7;
      i += 3;
    } else if (bareBigint(i)) {
      memcpy(out + n, "bigint(20)", 10);
      n += 10;
      i += 6;
    }
  }
  out[n] = '\0';
  return out;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Tracked buffers
// ------------------------------------------------------------------------------------------------

void gvdbTrack(GVdbs* dbs, void* buffer) {
  // Takes the first empty slot, including one freed earlier by gvdbRelease. Nothing checks for
  // duplicates: a buffer entered twice holds two slots, and gvdbRelease clears only the first.
  if (!dbs || !buffer) return;
  for (int i = 0; i < kGVdbAllocMax; i++) {
    if (!dbs->allocs[i]) {
      dbs->allocs[i] = buffer;
      dbs->allocCount++;
      return;
    }
  }
  // All slots taken: the buffer is simply not entered.
}

// The counterpart of gvdbTrack, and also fit for buffers that were never entered or when dbs is
// null: the search then finds nothing and the buffer is still freed. It must come from malloc or
// calloc.
void gvdbRelease(GVdbs* dbs, void* buffer) {
  if (!buffer) return;
  if (dbs) {
    for (int i = 0; i < kGVdbAllocMax; i++) {
      if (dbs->allocs[i] == buffer) {
        // The slot is emptied along with the count, so allocCount stays equal to the number of
        // slots in use.
        dbs->allocs[i] = nullptr;
        dbs->allocCount--;
        break;
      }
    }
  }
  free(buffer);
}
