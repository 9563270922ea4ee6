// GitHub issue pages for the GitViz tests and benchmarks: recorded pages from tests/data/github
// and generated ones, served by the local HTTP server the way the API pages them.
#pragma once

#include <FreeImage.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "http_server.h"
#include "test_support.h"

namespace gvt {

// The folder is found from this header's own path as the compiler was given it, so a relative path
// resolves only from the directory the build used.
inline std::string dataDir() {
  std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/../data/github/";
}

using vt::readFile;

// Takes seconds since 1970 and ignores the local time zone: 1658205556 gives
// "2022-07-19T04:39:16Z", the default creation time below. The text is 20 characters, well within
// the buffer.
inline std::string utc(long long epoch) {
  time_t t = (time_t)epoch;
  struct tm tm;
  gmtime_r(&t, &tm);
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Only quotes and backslashes are escaped. Control characters such as a newline pass through raw,
// so the text must hold none for the JSON to stay valid.
inline std::string jsonText(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The state and the closing time are written out independently: a realistic closed issue has to
// set both.
struct FakeIssue {
  int number = 1;
  std::string state = "open";
  std::string created = "2022-07-19T04:39:16Z";
  std::string closed;              // "" -> null
  std::string login = "alice";     // "" -> "user": null
  std::string assignee;            // "" -> "assignee": null
  std::vector<std::string> labels;
  std::string title;
};

// One issue object with the keys the API sends (more than 30 of them, as real ones have).
inline std::string issueJson(const FakeIssue& f, const std::string& avatarBase) {
  // The id comes from the length of the login, so "alice" and "user0" both get 1005: tell users
  // apart by login, not by id.
  auto user = [&](const std::string& login) {
    if (login.empty()) return std::string("null");
    return "{\"login\":" + jsonText(login) + ",\"id\":" + std::to_string(1000 + login.size()) +
           ",\"node_id\":\"U_x\",\"avatar_url\":" + jsonText(avatarBase + "/u/" + login + "?v=4") +
           ",\"gravatar_id\":\"\",\"url\":\"https://api.github.com/users/x\",\"html_url\":\"https://github.com/x\","
           "\"followers_url\":\"f\",\"following_url\":\"f\",\"gists_url\":\"g\",\"starred_url\":\"s\","
           "\"subscriptions_url\":\"s\",\"organizations_url\":\"o\",\"repos_url\":\"r\",\"events_url\":\"e\","
           "\"received_events_url\":\"r\",\"type\":\"User\",\"user_view_type\":\"public\",\"site_admin\":false}";
  };
  std::string labels = "[";
  for (size_t i = 0; i < f.labels.size(); i++) {
    if (i) labels += ",";
    // A label's id is its position within this issue, so the same name can carry different ids in
    // two issues.
    labels += "{\"id\":" + std::to_string(200 + i) + ",\"node_id\":\"L\",\"url\":\"https://api.github.com/l\",\"name\":" +
              jsonText(f.labels[i]) + ",\"color\":\"d73a4a\",\"default\":true,\"description\":null}";
  }
  labels += "]";
  std::string n = std::to_string(f.number);
  std::string title = f.title.empty() ? "Issue " + n : f.title;
  return "{\"url\":\"https://api.github.com/repos/o/r/issues/" + n +
         "\",\"repository_url\":\"https://api.github.com/repos/o/r\",\"labels_url\":\"l\",\"comments_url\":\"c\","
         "\"events_url\":\"e\",\"html_url\":\"https://github.com/o/r/issues/" + n + "\",\"id\":" +
         std::to_string(2500000000LL + f.number) + ",\"node_id\":\"I_x\",\"number\":" + n + ",\"title\":" + jsonText(title) +
         ",\"user\":" + user(f.login) + ",\"labels\":" + labels + ",\"state\":" + jsonText(f.state) +
         ",\"locked\":false,\"assignee\":" + user(f.assignee) + ",\"assignees\":[],\"milestone\":null,\"comments\":0,"
         "\"created_at\":" + jsonText(f.created) + ",\"updated_at\":" + jsonText(f.created) + ",\"closed_at\":" +
         (f.closed.empty() ? std::string("null") : jsonText(f.closed)) +
         ",\"author_association\":\"NONE\",\"type\":null,\"active_lock_reason\":null,\"sub_issues_summary\":{\"total\":0,"
         "\"completed\":0,\"percent_completed\":0},\"body\":\"text\",\"closed_by\":null,\"reactions\":{\"url\":\"r\","
         "\"total_count\":0,\"+1\":0,\"-1\":0,\"laugh\":0,\"hooray\":0,\"confused\":0,\"heart\":0,\"rocket\":0,\"eyes\":0},"
         "\"timeline_url\":\"t\",\"performed_via_github_app\":null,\"state_reason\":null,\"score\":1.5}";
}

inline std::vector<FakeIssue> manyIssues(int count) {
  std::vector<FakeIssue> v;
  for (int i = 0; i < count; i++) {
    FakeIssue f;
    // Numbers run downwards: a count of 3 gives 3, 2, 1.
    f.number = count - i;
    // Logins repeat after user6, so however many issues there are, they name at most seven users.
    f.login = "user" + std::to_string(i % 7);
    v.push_back(f);
  }
  return v;
}

// The issues of one page as the API pages them: per_page and page from the query.
inline std::string pageOf(const std::vector<FakeIssue>& all, const std::string& query, const std::string& avatarBase) {
  int per = std::atoi(vt::queryValue(query, "per_page").c_str());
  int page = std::atoi(vt::queryValue(query, "page").c_str());
  if (per < 1) per = 30;
  if (per > 100) per = 100;
  std::string out = "[";
  // With 250 issues, per_page=100 and page=3 this yields indexes 200 to 249, and page 4 gives
  // "[]". A missing page reads as 0 and also gives "[]".
  for (int i = (page - 1) * per; page >= 1 && i < page * per && i < (int)all.size(); i++) {
    if (out.size() > 1) out += ",";
    out += issueJson(all[(size_t)i], avatarBase);
  }
  return out + "]";
}

// A small PNG, as an avatar answer.
inline std::string pngBytes(int w = 8, int h = 8) {
  FIBITMAP* img = FreeImage_Allocate(w, h, 24);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      // The fields run blue, green, red: blue grows with x, green with y, and red stays at 200.
      // The cast wraps beyond index 8, where 9 * 30 becomes 14.
      RGBQUAD c = {(BYTE)(x * 30), (BYTE)(y * 30), 200, 0};
      FreeImage_SetPixelColor(img, x, y, &c);
    }
  FIMEMORY* mem = FreeImage_OpenMemory();
  FreeImage_SaveToMemory(FIF_PNG, img, mem, 0);
  BYTE* bytes = nullptr;
  DWORD size = 0;
  FreeImage_AcquireMemory(mem, &bytes, &size);
  // The bytes belong to the memory stream, so they are copied before it is closed. The size is
  // passed because PNG data contains zero bytes.
  std::string out(reinterpret_cast<char*>(bytes), size);
  FreeImage_CloseMemory(mem);
  FreeImage_Unload(img);
  return out;
}

// Replaces every occurrence of from in text.
inline std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement may contain the text it
  // replaces: "a" to "aa" turns "aba" into "aabaa". The searched text must not be empty, since
  // that matches everywhere and the loop would never end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace gvt
