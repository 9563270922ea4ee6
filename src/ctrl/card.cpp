// What a picked node's card says: a plain table's row read back from its file, a GitViz issue,
// a FileViz entry, or for any other node its one-line description. The card itself (layout and
// drawing) is render/card.h.
#include "ctrl/card.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/data.h"
#include "io/plaintable.h"
#include "io/tablerows.h"
#include "render/card.h"
#include "render/pick.h"
#include "render/textbox.h"
#include "scene/node.h"
#include "viz/github.h"

namespace {
using GVfields = std::vector<std::pair<std::string, std::string>>;

std::string gvTimeText(time_t t) {
  struct tm tmv;
  char buf[40];
  if (!gmtime_r(&t, &tmv) || strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tmv) == 0) return "?";
  return buf;
}

// Every pin of an issue's glyph (the root, author, assignee, labels) shows the issue: its tree's
// root carries the issue's number as record id.
bool gvGitvizCard(GVdata* data, GVnode* n) {
  if (!data->io.gitviz.store) return false;
  const GVnode* top = n;
  for (int steps = 0; top->parent && steps < kGVnodeMax; steps++) top = top->parent;
  if (top->table_id != kGVgitvizTableTitle) return false;
  const GVgithubStore& s = *data->io.gitviz.store;
  for (const GVgithubIssue& is : s.issues) {
    if (is.number != top->record_id) continue;
    GVfields f;
    f.emplace_back("number", std::to_string(is.number));
    f.emplace_back("title", is.title);
    f.emplace_back("state", is.state);
    f.emplace_back("author", is.author ? is.author->login : "");
    f.emplace_back("assignee", is.assignee ? is.assignee->login : "(none)");
    std::string labels;
    for (int k = 0; k < is.labelCount; k++) {
      size_t at = (size_t)(is.firstLabel + k);
      if (at >= s.labels.size()) break;
      labels += (labels.empty() ? "" : ", ") + std::string(s.labels[at].name);
    }
    f.emplace_back("labels", labels.empty() ? "(none)" : labels);
    f.emplace_back("created", is.created_at);
    f.emplace_back("updated", is.updated_at);
    f.emplace_back("closed", *is.closed_at ? is.closed_at : "(open)");
    gvCardSet(data, n->id, "issue #" + std::to_string(is.number), "", f);
    return true;
  }
  return false;
}

// A FileViz pin's tag links to its path.
bool gvFilevizCard(GVdata* data, GVnode* n) {
  const GVtextBox* tag = gvNodeTagBox(n, data);
  if (!tag || strncmp(tag->text, "<a href=\"/", 10) != 0) return false;
  std::string title = tag->text;  // the box is shared: the text is kept before anything else asks
  const char* from = title.c_str() + 9;
  const char* to = strchr(from, '"');
  if (!to) return false;
  std::string path(from, (size_t)(to - from));
  struct stat info;
  GVfields f;
  f.emplace_back("path", path);
  std::string note;
  if (lstat(path.c_str(), &info) == 0) {
    f.emplace_back("kind", S_ISDIR(info.st_mode) ? "folder" : S_ISLNK(info.st_mode) ? "link" : "file");
    f.emplace_back("size", std::to_string((long long)info.st_size) + " bytes");
    f.emplace_back("modified", gvTimeText(info.st_mtime));
  } else {
    note = "gone since it was listed";
  }
  gvCardSet(data, n->id, gvNodeTitle(data, n), note, f);
  return true;
}
}  // namespace

void gvCardForNode(GVdata* data, GVnode* n) {
  data = gvData(data);
  if (!data || !n || n->type == kGVnodeTypeHud) return;
  std::shared_ptr<const GVtableFile> file;
  uint64_t at = 0;
  if (gvPlainRowOf(data, n, &file, &at)) {
    GVfields fields;
    std::string why;
    std::string title = gvNodeTitle(data, n);
    if (title.empty()) title = "record " + std::to_string((long long)n->record_id);
    if (gvTableRowRead(*file, at, &fields, &why)) gvCardSet(data, n->id, title, file->name, fields);
    else gvCardSet(data, n->id, title, file->name + " " + why + ": its row is not shown", {});
    return;
  }
  if (gvGitvizCard(data, n) || gvFilevizCard(data, n)) return;
  char line[kGVsummaryMax];
  gvNodeSummary(n, line, sizeof line);
  std::string s(line);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.pop_back();
  gvCardSet(data, n->id, s, "", {});
}
