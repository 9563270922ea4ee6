// GitHub issue pages: the issue and user records read from the unpacked JSON, dates, and the
// checks that outside text passes before it names a file or a request. No scene, no network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/constants.h"  // the table ids plain tables skip
#include "viz/json.h"

struct GVdata;
struct GVnode;

constexpr int kGVgithubMaxIssues = 2000;
constexpr int kGVgithubMaxUsers = 1000;
// Pages of the page size asked for (100, the most the public API gives) hold 2000 issues in
// 20; one more says whether the repository has more than the glyphs will show.
constexpr int kGVgithubMaxPages = 21;
constexpr long long kGVgithubPageMaxBytes = 32ll << 20;  // one page of issues, bodies included
constexpr long long kGVgithubAvatarMaxBytes = 4ll << 20;
constexpr int kGVgithubLoginMax = 39;
constexpr const char* kGVgithubAvatarHost = "avatars.githubusercontent.com";

// Table ids of the GitViz tags (the tag of an issue is found by its number and one of these).
// Plain tables take their ids from a hash of their file name, which skips these.
enum : int {
  kGVgitvizTableFirst = 42424242,
  kGVgitvizTableDate = 42424243,
  kGVgitvizTableTitle = 42424244,
  kGVgitvizTableAuthor = 42424246,
  kGVgitvizTableBug = 42424247,
  kGVgitvizTableEnhancement = 42424248,
  kGVgitvizTableAssignee = 42424249,
  kGVgitvizTablePriority1 = 42424250,
  kGVgitvizTablePriority2 = 42424251,
  kGVgitvizTableHelpWanted = 42424252,
  kGVgitvizTableQuestion = 42424253,
  kGVgitvizTableWontfix = 42424254,
  kGVgitvizTablePriority3 = 42424255,
  kGVgitvizTableLast = kGVgitvizTablePriority3,
};
static_assert(kGVgitvizTableFirst == kGVtableIdGitvizFirst && kGVgitvizTableLast == kGVtableIdGitvizLast,
              "plain tables skip exactly the GitViz tag ids");

// The data format id (node field format_id) of every node the GitViz builder makes: it is saved
// with the node and read back, so a reloaded GitViz scene is still known as one.
constexpr int kGVgitvizFormat = 42424242;

// A date of the API ("2022-07-19T04:39:16Z"), UTC.
struct GVgithubTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int64_t epoch = 0;  // seconds since 1970 UTC
  bool valid = false;
};

struct GVgithubUser {
  const char* login = "";
  int64_t id = 0;
  const char* avatar_url = "";
  const char* gravatar_id = "";
  const char* url = "";
  const char* html_url = "";
  const char* followers_url = "";
  const char* gists_url = "";
  const char* starred_url = "";
  const char* subscriptions_url = "";
  const char* organizations_url = "";
  const char* repos_url = "";
  const char* events_url = "";
  const char* received_events_url = "";
  const char* type = "";
  bool site_admin = false;
  bool loginOk = false;          // the login is one GitHub allows, so it may name the avatar file
  std::string avatarPath;        // "<app>usr/gitviz/images/<login>.png" once written, else empty
  int textureId = 0;             // (main) the avatar's texture, 0 until loaded
  bool textureTried = false;     // (main) loaded once, even when that failed
};

struct GVgithubLabel {
  const char* url = "";
  const char* name = "";
  const char* color = "";
};

struct GVgithubIssue {
  const char* url = "";
  const char* labels_url = "";
  const char* comments_url = "";
  const char* html_url = "";
  const char* events_url = "";
  int64_t id = 0;
  int number = 0;
  const char* title = "";
  GVgithubUser* author = nullptr;    // the default user when the issue names none
  GVgithubUser* assignee = nullptr;  // null: no assignee
  int firstLabel = 0;                // into the store's labels
  int labelCount = 0;
  const char* state = "";
  bool locked = false;
  const char* created_at = "";
  const char* updated_at = "";
  const char* closed_at = "";
  const char* body = "";
  GVnode* root = nullptr;            // (main) the glyph's root pin
  GVgithubTime created, closed;
};

// The issues of one fetch with everything they refer to. Texts point into the JSON tree.
struct GVgithubStore {
  GVjsonTree tree;
  std::vector<GVgithubIssue> issues;   // at most kGVgithubMaxIssues
  std::vector<GVgithubUser> users;     // at most kGVgithubMaxUsers; never reallocated (reserved)
  std::vector<GVgithubLabel> labels;
  GVgithubUser defaultUser;            // issues without an author login, and users beyond the table
  int pages = 0;                       // pages that came
  int issuesDropped = 0;               // issues beyond kGVgithubMaxIssues
  int usersDropped = 0;                // logins beyond kGVgithubMaxUsers
  int unreadable = 0;                  // array elements that were not issue objects
  GVgithubStore();
};

// ^[A-Za-z0-9-]{1,39}$: what GitHub allows as a login, and so what may name an avatar file.
bool gvGithubLoginOk(const char* login);
// owner/name as GitHub allows them, so that the setting cannot change the request's path.
bool gvGithubRepoOk(const char* repo);
// An avatar may come over https from the avatar host, or from the configured API host itself
// (test servers). apiBase is "scheme://host[:port]".
bool gvGithubAvatarUrlOk(const char* url, const char* apiBase);
// An API base URL as the setting takes it: https://host[:port], or http:// for a loopback host.
bool gvGithubApiBaseOk(const char* apiBase, bool* plainHttp);

// "YYYY-MM-DDTHH:MM:SSZ" (the "Z" may be missing; the date is UTC either way).
bool gvGithubParseDate(const char* text, GVgithubTime* out);

// Reads issue records from an unpacked array root into the store (at most kGVgithubMaxIssues).
// Returns how many issues were read; the store's counters say what was dropped.
int gvGithubReadIssues(GVgithubStore* store, const GVjsonValue* root);
// One issue from the array element at index; false when it is not an issue object.
bool gvGithubIssue(const GVjsonArray* root, GVgithubStore* store, int index);

// A whole page as text: parsed, unpacked and read into a fresh store. -1 when the text is not
// a JSON array (error gets the parser's reason), else the issue count.
int gvGithubParsePage(GVgithubStore* store, const char* text, size_t length, std::string* error);
// The response says the API refused for its rate limit.
bool gvGithubRateLimited(const char* body, size_t length);

// The label rules: pin colour, alpha and table id by label name.
struct GVgithubLabelRule {
  const char* name;
  int colorIndex;           // -1: the pin's own
  unsigned char rgb[3];
  unsigned char alpha;
  int tableId;
  const char* tagText;
};
const GVgithubLabelRule* gvGithubLabelRule(const char* name);  // null for other names
extern const GVgithubLabelRule kGVgithubLabelRules[];
extern const int kGVgithubLabelRuleCount;
