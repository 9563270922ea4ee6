// [SECTION] Tags
// [SECTION] The issue glyph
// [SECTION] Building the scene
//
// Main thread only: the fetched issues become glyphs. One glyph per issue: a root pin whose
// colour says the state and whose length the age, an author pin wearing the author's avatar,
// an assignee pin, and a label pin with one child per label.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/data.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "render/hud.h"
#include "scene/map.h"
#include "scene/scene.h"
#include "viz/github.h"
#include "viz/gitviz.h"

// ------------------------------------------------------------------------------------------------
// [SECTION] Tags
// ------------------------------------------------------------------------------------------------

// A record tag keyed (table id, issue number); false when the tag list refused it.
static bool gvGitvizTag(GVdata* data, int tableId, int number, const char* fmt, const char* a = "",
                        const char* b = "") {
  // Owned here until gvAddTag accepts it; a refused tag is freed below.
  GVrecordTag* t = gvNewTag();
  if (!t) return false;
  t->table_id = tableId;
  t->record_id = number;
  // A format may use fewer texts than are passed, as the extra arguments are ignored. Long texts
  // are cut to the title's size.
  snprintf(t->title, sizeof t->title, fmt, a, b);
  // Measured after the cut and including the final zero, so "Bug" counts 4.
  t->titleLength = (int)strlen(t->title) + 1;
  if (gvAddTag(data, t)) return true;
  gvFreeTag(t);
  return false;
}

// The ids go in before gvSetNodeTag, since the tag of an issue is found by its number and table
// id.
static void gvGitvizNodeTag(GVdata* data, GVnode* n, int tableId, int number) {
  n->record_id = number;
  n->table_id = tableId;
  gvSetNodeTag(n, data);
}

static void gvSetColor(GVnode* n, int r, int g, int b, int a) {
  n->color[0] = (unsigned char)r;
  n->color[1] = (unsigned char)g;
  n->color[2] = (unsigned char)b;
  n->color[3] = (unsigned char)a;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] The issue glyph
// ------------------------------------------------------------------------------------------------

static int gvGitvizTexture(GVdata* data, GVgithubUser* u) {
  if (!u || u->avatarPath.empty()) return 0;
  // Marked before loading, so a picture that fails is not tried again: someone who opened 40
  // issues costs one load, whatever its result.
  if (!u->textureTried) {
    u->textureTried = true;
    if (data->io.gitviz.hooks.loadImage) u->textureId = data->io.gitviz.hooks.loadImage(data, u->avatarPath.c_str());
    else gvTermPrintf("warn 8475 - no texture loader, avatar of %s not worn\n", u->login);
  }
  return u->textureId;
}

// Builds the root first and hangs the other pins below it. When a node cannot be made it returns
// at once and leaves those already made in the scene, so a glyph can be partial after false.
bool gvGithubGlyph(GVgithubStore* store, int index, GVdata* data, long long now) {
  if (!store || index < 0 || index >= (int)store->issues.size() || index >= kGVgithubMaxIssues) {
    gvTermWrite("issue index : out of domain\n");
    return false;
  }
  GVgithubIssue& is = store->issues[(size_t)index];
  const int number = is.number;
  GVnode* p = gvNodeNew(nullptr, data, kGVnodeTypePin);
  if (!p) return false;
  is.root = p;
  p->geometry = 1;

  // The date tag; state and age in the root's colour and length.
  bool open = strcmp(is.state, "open") == 0, closed = strcmp(is.state, "closed") == 0;
  if (open) {
    gvGitvizTag(data, kGVgitvizTableDate, number, "Creation Date : %s", is.created_at);
    p->color_index = 1;
    gvSetColor(p, 255, 0, 0, p->color[3]);
    // An open issue grows with its age up to now: 30 days are 2592000 seconds and give a length of
    // 0.2592. Without a valid date the pin keeps its default length.
    if (is.created.valid) p->scale[2] = (float)((double)(now - is.created.epoch) / 10000000.0);
  } else if (closed) {
    gvGitvizTag(data, kGVgitvizTableDate, number, "Creation Date : %s || Closed Date : %s", is.created_at, is.closed_at);
    p->color_index = 3;
    gvSetColor(p, 0, 0, 255, p->color[3]);
    // A closed issue shows how long it was open, so its length no longer depends on now: 100 days,
    // 8640000 seconds, give 0.864.
    if (is.created.valid && is.closed.valid) p->scale[2] = (float)((double)(is.closed.epoch - is.created.epoch) / 10000000.0);
  } else {
    gvGitvizTag(data, kGVgitvizTableDate, number, "%s", "");
  }
  gvGitvizNodeTag(data, p, kGVgitvizTableDate, number);

  const char* author = is.author ? is.author->login : "";
  gvGitvizTag(data, kGVgitvizTableAuthor, number, "Opened By : %s", author);
  // The title goes in as an argument and not as the format, so a percent sign in it stays plain
  // text.
  gvGitvizTag(data, kGVgitvizTableTitle, number, "%s", is.title);
  // Every issue gets a tag for each label rule, whether it has that label or not; the label pins
  // below then find theirs by the rule's table id.
  for (int r = 0; r < kGVgithubLabelRuleCount; r++)
    gvGitvizTag(data, kGVgithubLabelRules[r].tableId, number, "%s", kGVgithubLabelRules[r].tagText);
  // The root stands for the issue: its tag is the title (what a saved and reloaded set shows).
  gvGitvizNodeTag(data, p, kGVgitvizTableTitle, number);

  GVnode* a = gvNodeNew(p, data, kGVnodeTypePin);
  if (!a) return false;
  gvSetColor(a, 255, 255, 255, 220);
  a->geometry = 1;
  a->color_index = 19;
  a->scale[2] = 0.5f;
  gvGitvizNodeTag(data, a, kGVgitvizTableAuthor, number);

  GVnode* b = gvNodeNew(p, data, kGVnodeTypePin);
  if (!b) return false;
  b->translate[0] -= 100.0f;
  b->geometry = 3;
  b->color_index = 19;
  gvSetColor(b, 255, 255, 255, 220);
  // Without an assignee the pin is still made, but with another geometry and no tag.
  if (is.assignee) {
    gvGitvizTag(data, kGVgitvizTableAssignee, number, "Assigned To : %s", is.assignee->login);
    gvGitvizNodeTag(data, b, kGVgitvizTableAssignee, number);
  } else {
    b->geometry = 2;
  }

  GVnode* l = gvNodeNew(p, data, kGVnodeTypePin);
  if (!l) return false;
  l->translate[0] -= 20.0f;
  l->geometry = 7;
  gvGitvizNodeTag(data, l, kGVgitvizTableTitle, number);
  // Labels of all issues share one array and each issue owns a run of it: firstLabel 12 with
  // labelCount 3 reads entries 12, 13 and 14.
  for (int k = 0; k < is.labelCount; k++) {
    const GVgithubLabel& label = store->labels[(size_t)(is.firstLabel + k)];
    GVnode* c = gvNodeNew(l, data, kGVnodeTypePin);
    if (!c) return false;
    const GVgithubLabelRule* rule = gvGithubLabelRule(label.name);
    // Stays 0 for a label without a rule, whose pin also keeps its default colour.
    int tableId = 0;
    if (rule) {
      if (rule->colorIndex >= 0) c->color_index = rule->colorIndex;
      gvSetColor(c, rule->rgb[0], rule->rgb[1], rule->rgb[2], rule->alpha);
      tableId = rule->tableId;
    }
    gvGitvizNodeTag(data, c, tableId, number);
  }

  // Issues without an author login share the store's default user, which wears no avatar; they are
  // only noted on the terminal.
  if (is.author && is.author != &store->defaultUser) {
    a->texture_id = gvGitvizTexture(data, is.author);
  } else {
    gvTermPrintf("user is null : %d\n", index);
    gvTermPrintf("title is %.200s\n", is.title);
  }
  if (is.assignee && is.assignee != &store->defaultUser) b->texture_id = gvGitvizTexture(data, is.assignee);
  return true;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Building the scene
// ------------------------------------------------------------------------------------------------

int gvGitvizBuild(GVdata* data, const std::shared_ptr<GVgithubStore>& store) {
  data = gvData(data);
  if (!data || !store) return 0;
  GV_MAIN_THREAD_ONLY("gvGitvizBuild");
  if (!gvSceneReset(data)) return -1;  // the issues replace the scene (refused while a file loads)
  GVgitviz& g = data->io.gitviz;
  // Set only after the reset succeeded, so a refused build keeps the previous store. Holding a
  // share here keeps the issue records alive after the event is gone.
  g.store = store;
  // Read once, so the ages of all open issues are measured against the same moment.
  long long now = (long long)time(nullptr);
  int built = 0;
  int count = (int)store->issues.size();
  for (int i = 0; i < count; i++) {
    // Stops at the first glyph that fails, as node capacity is shared and later issues would meet
    // the same limit.
    if (!gvGithubGlyph(store.get(), i, data, now)) break;
    built++;
  }
  if (built < count) gvPostMsgf(data, kGVmsgLevelError, "err 8479 - GitViz built %d of %d issues", built, count);
  g.builds++;
  g.glyphsLast = built;
  if (built > 0 && data->io.files.hooks.frameNodes) data->io.files.hooks.frameNodes(data, 0);  // the issues in view
  return built;
}

void gvGitvizFetched(GVdata* data, std::shared_ptr<GVgithubStore> store, bool failed, int pages, int avatars) {
  data = gvData(data);
  GVgitviz& g = data->io.gitviz;
  // These counters are set before the checks, so a failed or empty fetch is recorded too;
  // gvGitvizBuild sets glyphsLast again when it builds.
  g.fetches++;
  g.pagesLast = pages;
  g.issuesLast = store ? (int)store->issues.size() : 0;
  g.glyphsLast = 0;
  if (failed || !store) {
    gvPostMsg(data, "err 8478 - GitViz fetch failed, the scene is unchanged", kGVmsgLevelError);
    return;
  }
  // Must return before gvGitvizBuild, whose reset would clear the scene and put nothing in its
  // place.
  if (store->issues.empty()) {
    gvPostMsgf(data, kGVmsgLevelStatus, "GitViz: no issues in %.120s, the scene is unchanged", data->io.repo);
    return;
  }
  int built = gvGitvizBuild(data, store);
  if (built < 0) return;  // the reset said why
  gvPostMsgf(data, kGVmsgLevelStatus, "GitViz: %d issues from %d pages built, %d avatars", built, pages, avatars);
  int worn = 0;
  // Counts users and not pins: an author of five issues adds one.
  for (const GVgithubUser& u : store->users) worn += u.textureId > 0;
  if (worn > 0) gvPostMsgf(data, kGVmsgLevelStatus, "GitViz: %d avatars worn as textures", worn);
}
