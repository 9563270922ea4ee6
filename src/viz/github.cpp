// [SECTION] Checks of outside text
// [SECTION] Dates
// [SECTION] Reading issues and users
// [SECTION] Pages
// [SECTION] Label rules
//
// Everything here runs on the fetch thread (and in the page fuzzer): it reads, it never touches
// the scene. Texts in the records point into the store's JSON tree and are never null.
#include "viz/github.h"

#include <jansson.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/msg.h"
#include "viz/http.h"

// Turns fetched pages of issue JSON into flat records in a GVgithubStore and checks outside text
// before it is used. gvGithubParsePage parses the bytes, moves the tree into the store, and
// gvGithubReadIssues then runs gvGithubIssue on each element, which appends the issue, its labels
// and, through gvGithubUserFor, its users. Issues hold pointers into the user table and index
// ranges into the label table, so users must never move while the store is in use. The check
// functions, the date parser and the label lookup keep no state of their own.
GVgithubStore::GVgithubStore() {
  issues.reserve(kGVgithubMaxIssues);
  // Issues keep the addresses of these elements as author and assignee. gvGithubUserFor refuses to
  // grow past this reserve, so no emplace_back reallocates the table and leaves those pointers
  // dangling.
  users.reserve(kGVgithubMaxUsers);
  defaultUser.login = "unknown";
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Checks of outside text
// ------------------------------------------------------------------------------------------------

bool gvGithubLoginOk(const char* login) {
  if (!login) return false;
  int n = 0;
  for (; login[n]; n++) {
    unsigned char c = (unsigned char)login[n];
    // A login of exactly kGVgithubLoginMax characters passes; one more fails at this index,
    // without reading the rest. The 0x80 test keeps the set ASCII even where the locale's isalnum
    // accepts more.
    if (n >= kGVgithubLoginMax || !(isalnum(c) || c == '-') || c >= 0x80) return false;
  }
  return n >= 1;
}

bool gvGithubRepoOk(const char* repo) {
  if (!repo) return false;
  const char* slash = strchr(repo, '/');
  // The first slash splits owner from name; an empty owner is refused here.
  if (!slash || slash == repo || slash - repo > kGVgithubLoginMax) return false;
  for (const char* p = repo; p < slash; p++)
    if (!(isalnum((unsigned char)*p) || *p == '-')) return false;
  const char* name = slash + 1;
  size_t n = strlen(name);
  // Both dot names would pass the character test below, but as path segments they mean "here" and
  // "one level up" and would change the request path.
  if (n < 1 || n > 100 || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
  // A slash is not in this set, so a second one fails and "owner/name/x" is refused, as are '?',
  // '#' and '%'.
  for (const char* p = name; *p; p++)
    if (!(isalnum((unsigned char)*p) || *p == '-' || *p == '_' || *p == '.')) return false;
  return true;
}

bool gvGithubApiBaseOk(const char* apiBase, bool* plainHttp) {
  char scheme[8], host[256];
  int port = 0;
  // Cleared before the first return, so a refused base never reports plain http.
  if (plainHttp) *plainHttp = false;
  if (!gvUrlSplit(apiBase, scheme, sizeof scheme, host, sizeof host, &port)) return false;
  // scheme://host[:port] and nothing after it: the request path is ours to build.
  const char* rest = strstr(apiBase, "://") + 3;
  if (rest[strcspn(rest, "/?#")] != '\0') return false;
  if (strcmp(scheme, "https") == 0) return true;
  if (!gvHostIsLoopback(host)) return false;  // plain http is for a server on this machine
  if (plainHttp) *plainHttp = true;
  return true;
}

bool gvGithubAvatarUrlOk(const char* url, const char* apiBase) {
  char scheme[8], host[256];
  int port = 0;
  if (!gvUrlSplit(url, scheme, sizeof scheme, host, sizeof host, &port)) return false;
  if (strcmp(scheme, "https") == 0 && strcmp(host, kGVgithubAvatarHost) == 0 && (port == 0 || port == 443))
    return true;
  // The API host itself: same scheme, host and port.
  char aScheme[8], aHost[256];
  int aPort = 0;
  // Without an API base only the avatar host above can pass.
  if (!apiBase || !gvUrlSplit(apiBase, aScheme, sizeof aScheme, aHost, sizeof aHost, &aPort)) return false;
  return strcmp(scheme, aScheme) == 0 && strcmp(host, aHost) == 0 && port == aPort;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Dates
// ------------------------------------------------------------------------------------------------

static bool gvDigits(const char* p, int n, int* out) {
  int v = 0;
  for (int i = 0; i < n; i++) {
    // A NUL is not a digit, so a short string ends the loop before anything past its end is read.
    // The output is written only when all n characters are digits.
    if (!isdigit((unsigned char)p[i])) return false;
    v = v * 10 + (p[i] - '0');
  }
  *out = v;
  return true;
}

bool gvGithubParseDate(const char* text, GVgithubTime* out) {
  if (!out) return false;
  *out = GVgithubTime{};
  if (!text) return false;
  size_t n = strlen(text);
  // Only the bare 19 characters, or those plus a 'Z', are accepted; fractional seconds or a
  // numeric zone offset make the length or the last character wrong. The fixed offsets used below
  // rely on this.
  if (n != 19 && !(n == 20 && text[19] == 'Z')) return false;
  GVgithubTime t;
  if (!gvDigits(text, 4, &t.year) || text[4] != '-' || !gvDigits(text + 5, 2, &t.month) || text[7] != '-' ||
      !gvDigits(text + 8, 2, &t.day) || text[10] != 'T' || !gvDigits(text + 11, 2, &t.hour) || text[13] != ':' ||
      !gvDigits(text + 14, 2, &t.minute) || text[16] != ':' || !gvDigits(text + 17, 2, &t.second))
    return false;
  // gvDigits cannot yield a negative, so hour, minute and second need only upper bounds. Second 60
  // admits a leap second, which timegm carries into the next minute of the epoch while the second
  // field stays 60.
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 || t.second > 60)
    return false;
  struct tm tm = {};
  // struct tm counts years from 1900 and months from 0.
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  t.epoch = (int64_t)timegm(&tm);  // "Z": the API's times are UTC, never local
  t.valid = true;
  *out = t;
  return true;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Reading issues and users
// ------------------------------------------------------------------------------------------------

// The user with this login, added when new; the default user past the table's end.
static GVgithubUser* gvGithubUserFor(GVgithubStore* s, const GVjsonObject* u) {
  const char* login = gvJSONtext(u, "login");
  if (!*login) return &s->defaultUser;
  // The lookup comes before the limit check, so known users are still found when the table is
  // full. The first object seen for a login supplies the fields; later ones are not read again.
  for (GVgithubUser& known : s->users)
    if (strcmp(known.login, login) == 0) return &known;
  if ((int)s->users.size() >= kGVgithubMaxUsers) {
    // Counts refused lookups, not distinct people: one login refused three times adds 3. Only the
    // first is posted.
    if (s->usersDropped++ == 0) gvPostMsg(nullptr, "kGVgithubMaxUsers Exceeded", kGVmsgLevelError);
    return &s->defaultUser;
  }
  s->users.emplace_back();
  GVgithubUser& r = s->users.back();
  r.login = login;
  // A login that fails the check still gets a record; the flag carries the verdict.
  r.loginOk = gvGithubLoginOk(login);
  r.id = gvJSONinteger(u, "id", 0);
  r.avatar_url = gvJSONtext(u, "avatar_url");
  r.gravatar_id = gvJSONtext(u, "gravatar_id");
  r.url = gvJSONtext(u, "url");
  r.html_url = gvJSONtext(u, "html_url");
  r.followers_url = gvJSONtext(u, "followers_url");
  r.gists_url = gvJSONtext(u, "gists_url");
  r.starred_url = gvJSONtext(u, "starred_url");
  r.subscriptions_url = gvJSONtext(u, "subscriptions_url");
  r.organizations_url = gvJSONtext(u, "organizations_url");
  r.repos_url = gvJSONtext(u, "repos_url");
  r.events_url = gvJSONtext(u, "events_url");
  r.received_events_url = gvJSONtext(u, "received_events_url");
  r.type = gvJSONtext(u, "type");
  r.site_admin = gvJSONflag(u, "site_admin");
  return &r;
}

bool gvGithubIssue(const GVjsonArray* root, GVgithubStore* s, int index) {
  if (!root || !s || index < 0 || index >= root->count) {
    gvTermWrite("Index : out of domain\n");
    return false;
  }
  const GVjsonValue& v = root->elements[index];
  // Tested before the limit, so an element that is not an object counts as unreadable, never as
  // dropped.
  if (v.type != kGVjsonObject || !v.object) {
    s->unreadable++;
    return false;
  }
  const GVjsonObject* o = v.object;
  if ((int)s->issues.size() >= kGVgithubMaxIssues) {
    s->issuesDropped++;
    return false;
  }
  s->issues.emplace_back();
  GVgithubIssue& is = s->issues.back();
  is.url = gvJSONtext(o, "url");
  is.labels_url = gvJSONtext(o, "labels_url");
  is.comments_url = gvJSONtext(o, "comments_url");
  is.html_url = gvJSONtext(o, "html_url");
  is.events_url = gvJSONtext(o, "events_url");
  is.id = gvJSONinteger(o, "id", 0);
  int64_t number = gvJSONinteger(o, "number", 0);
  // Anything outside 1 to 2147483647 becomes 0 instead of wrapping in the cast.
  is.number = number > 0 && number <= 0x7fffffff ? (int)number : 0;
  is.title = gvJSONtext(o, "title");

  const GVjsonObject* user = gvJSONobject(o, "user");
  is.author = gvGithubUserFor(s, user);
  const GVjsonObject* assignee = gvJSONobject(o, "assignee");  // null or missing: none
  // An assignee without a login leaves the field unset, whereas an author without one becomes the
  // shared default user.
  if (assignee && *gvJSONtext(assignee, "login")) is.assignee = gvGithubUserFor(s, assignee);

  // Labels of all issues share one vector that may reallocate as it grows, so an issue stores a
  // start index and a count, not a pointer. With 5 labels stored and 3 usable ones here, the range
  // is 5 and 3, and the next issue starts at 8.
  is.firstLabel = (int)s->labels.size();
  if (const GVjsonArray* labels = gvJSONarray(o, "labels")) {
    for (int i = 0; i < labels->count; i++) {
      const GVjsonValue& l = labels->elements[i];
      if (l.type != kGVjsonObject) continue;
      GVgithubLabel label;
      label.url = gvJSONtext(l.object, "url");
      label.name = gvJSONtext(l.object, "name");
      label.color = gvJSONtext(l.object, "color");
      s->labels.push_back(label);
    }
  }
  // Taken from the growth of the vector, since skipped elements make labels->count too large.
  is.labelCount = (int)s->labels.size() - is.firstLabel;

  is.state = gvJSONtext(o, "state");
  is.locked = gvJSONflag(o, "locked");
  is.created_at = gvJSONtext(o, "created_at");
  is.updated_at = gvJSONtext(o, "updated_at");
  is.closed_at = gvJSONtext(o, "closed_at");
  is.body = gvJSONtext(o, "body");
  // A bad date is only logged; the issue stays, with the time left at its default.
  if (!gvGithubParseDate(is.created_at, &is.created)) gvTermPrintf("Invalid Input: issue %d created_at\n", is.number);
  // An empty closed_at is normal for an open issue and prints nothing; it is reported only when
  // the state says "closed".
  if (*is.closed_at && !gvGithubParseDate(is.closed_at, &is.closed))
    gvTermPrintf("Invalid Input: issue %d closed_at\n", is.number);
  else if (!*is.closed_at && strcmp(is.state, "closed") == 0)
    gvTermPrintf("Issue has not been closed: issue %d\n", is.number);
  return true;
}

int gvGithubReadIssues(GVgithubStore* s, const GVjsonValue* root) {
  if (!s || !root || root->type != kGVjsonArray || !root->array) return 0;
  const GVjsonArray* a = root->array;
  int read = 0;
  for (int i = 0; i < a->count; i++)
    if (gvGithubIssue(a, s, i)) read++;
  // Counts issues appended, not elements: a page of 100 with 2 non-objects gives 98. Repeated
  // calls add to the same store.
  return read;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Pages
// ------------------------------------------------------------------------------------------------

int gvGithubParsePage(GVgithubStore* s, const char* text, size_t length, std::string* error) {
  // -1 means the page could not be used, while 0 is a valid page that added no issue.
  if (!s || !text) return -1;
  json_error_t err;
  // The length is passed on, so the text needs no terminating NUL.
  json_t* root = json_loadb(text, length, 0, &err);
  if (!root) {
    if (error) *error = std::string(err.text) + " (line " + std::to_string(err.line) + ")";
    return -1;
  }
  if (!json_is_array(root)) {
    if (error) *error = "not a list of issues";
    json_decref(root);
    return -1;
  }
  // From here the tree belongs to the store and root is not released in this function, unlike on
  // the error path above. It must be unpacked before reading, because the records take their texts
  // from it.
  gvJSONunpackRoot(&s->tree, root);
  return gvGithubReadIssues(s, &s->tree.root);
}

bool gvGithubRateLimited(const char* body, size_t length) {
  static const char kText[] = "API rate limit exceeded";
  // The size less one leaves out the literal's NUL, which the body would not contain after the
  // phrase.
  return body && length >= sizeof kText - 1 && memmem(body, length, kText, sizeof kText - 1) != nullptr;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Label rules
// ------------------------------------------------------------------------------------------------

const GVgithubLabelRule kGVgithubLabelRules[] = {
    {"enhancement", 2, {0, 255, 0}, 220, kGVgitvizTableEnhancement, "enhancement"},
    {"bug", -1, {255, 0, 0}, 220, kGVgitvizTableBug, "bug"},
    {"1st priority", 1, {255, 0, 0}, 220, kGVgitvizTablePriority1, "1st Priority"},
    {"2nd priority", 17, {255, 100, 0}, 220, kGVgitvizTablePriority2, "2nd Priority"},
    {"3rd priority", 4, {255, 255, 0}, 220, kGVgitvizTablePriority3, "3rd Priority"},
    {"help wanted", 9, {0, 153, 0}, 1, kGVgitvizTableHelpWanted, "help wanted"},
    {"question", 5, {152, 0, 255}, 0, kGVgitvizTableQuestion, "question"},
    {"wontfix", -1, {18, 51, 51}, 100, kGVgitvizTableWontfix, "wontfix"},
};
const int kGVgithubLabelRuleCount = (int)(sizeof kGVgithubLabelRules / sizeof kGVgithubLabelRules[0]);

// The match is exact and case-sensitive: "bug" finds its rule, "Bug" gives null. The result points
// into the static table and must not be freed.
const GVgithubLabelRule* gvGithubLabelRule(const char* name) {
  if (!name) return nullptr;
  for (const GVgithubLabelRule& r : kGVgithubLabelRules)
    if (strcmp(r.name, name) == 0) return &r;
  return nullptr;
}
