// The GitHub page parser on arbitrary text: JSON in, issue records out. Every text of every
// record must be a real string, every reference inside the store, every bound kept.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/msg.h"
#include "viz/github.h"

static bool gvInStore(const GVgithubStore& s, const GVgithubUser* u) {
  if (u == &s.defaultUser) return true;
  return !s.users.empty() && u >= &s.users.front() && u <= &s.users.back();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static bool quiet = [] {
    gvSetTermSink(fopen("/dev/null", "w"));
    return true;
  }();
  (void)quiet;
  GVgithubStore s;
  std::string error;
  int n = gvGithubParsePage(&s, reinterpret_cast<const char*>(bytes), size, &error);
  if (n < 0) return 0;
  if (n != (int)s.issues.size() || n > kGVgithubMaxIssues || (int)s.users.size() > kGVgithubMaxUsers) abort();
  for (const GVgithubIssue& is : s.issues) {
    const char* texts[] = {is.url, is.labels_url, is.comments_url, is.html_url, is.events_url, is.title,
                           is.state, is.created_at, is.updated_at, is.closed_at, is.body};
    for (const char* t : texts)
      if (!t) abort();
    (void)strlen(is.title);
    if (!is.author || !gvInStore(s, is.author)) abort();
    if (is.assignee && !gvInStore(s, is.assignee)) abort();
    if (is.firstLabel < 0 || is.labelCount < 0 || is.firstLabel + is.labelCount > (int)s.labels.size()) abort();
    for (int k = 0; k < is.labelCount; k++) {
      const GVgithubLabel& l = s.labels[(size_t)(is.firstLabel + k)];
      if (!l.name || !l.url || !l.color) abort();
      gvGithubLabelRule(l.name);
    }
  }
  for (const GVgithubUser& u : s.users) {
    if (!u.login || !*u.login || !u.avatar_url) abort();
    // A login that may name a file holds no separator and no dot.
    if (u.loginOk && (strchr(u.login, '/') || strchr(u.login, '.') || strlen(u.login) > (size_t)kGVgithubLoginMax)) abort();
    gvGithubAvatarUrlOk(u.avatar_url, "http://127.0.0.1:8080");
  }
  return 0;
}
