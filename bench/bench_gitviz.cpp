// GitViz on 2,000 issues (the most it shows), each with ~35 keys, two users and two labels:
//   reading: gvGithubParsePage (jansson parse, unpack, issue and user records) against jansson's
//            json_loadb alone on the same text, the least any reader of the page must do;
//   building: gvGitvizBuild (scene reset, five pins, twelve record tags and the node tags per
//            issue) against gvSceneReset and the same pins made by gvNodeNew alone, tags off.
// The build runs in one frame on the main thread, so its time is the one hitch the user sees.
// The last lines printed give the ratios (Vesk time / baseline time: the cost of the extra work).
#include <benchmark/benchmark.h>

#include <jansson.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "core/data.h"
#include "core/msg.h"
#include "core/record.h"
#include "gitviz_pages.h"
#include "render/hud.h"
#include "scene/map.h"
#include "scene/scene.h"
#include "viz/github.h"
#include "viz/gitviz.h"

namespace {

const std::string& pageText() {
  static const std::string text = [] {
    std::vector<gvt::FakeIssue> all = gvt::manyIssues(kGVgithubMaxIssues);
    for (size_t i = 0; i < all.size(); i++) {
      all[i].labels = {i % 2 ? "bug" : "enhancement", "question"};
      if (i % 3 == 0) all[i].assignee = "carol";
      if (i % 2) {
        all[i].state = "closed";
        all[i].closed = "2023-01-01T00:00:00Z";
      }
    }
    std::string out = "[";
    for (size_t i = 0; i < all.size(); i++) out += (i ? "," : "") + gvt::issueJson(all[i], "https://avatars.githubusercontent.com");
    return out + "]";
  }();
  return text;
}

GVdata* record() {
  static GVdata* d = [] {
    gvSetTermSink(fopen("/dev/null", "w"));
    GVdata* r = gvRecordNew();
    if (!r || gvMapInit(r) != 0) abort();
    gvDataRef = r;
    r->ctrl.consoleOnly = true;
    gvDefaultScene(r);
    gvHudRootNew(r);
    r->map.hooks.setNodeTag = gvSetNodeTag;  // as start-up wires it: every new node gets its tag
    return r;
  }();
  return d;
}

std::shared_ptr<GVgithubStore> store() {
  static std::shared_ptr<GVgithubStore> s = [] {
    auto st = std::make_shared<GVgithubStore>();
    std::string err;
    if (gvGithubParsePage(st.get(), pageText().data(), pageText().size(), &err) != kGVgithubMaxIssues) abort();
    return st;
  }();
  return s;
}

void BM_GitvizRead_Vesk(benchmark::State& state) {
  const std::string& t = pageText();
  for (auto _ : state) {
    GVgithubStore s;
    std::string err;
    benchmark::DoNotOptimize(gvGithubParsePage(&s, t.data(), t.size(), &err));
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * t.size()));
}

void BM_GitvizRead_Jansson(benchmark::State& state) {
  const std::string& t = pageText();
  for (auto _ : state) {
    json_t* j = json_loadb(t.data(), t.size(), 0, nullptr);
    benchmark::DoNotOptimize(j);
    json_decref(j);
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * t.size()));
}

void BM_GitvizBuild_Vesk(benchmark::State& state) {
  GVdata* d = record();
  auto s = store();
  for (auto _ : state) benchmark::DoNotOptimize(gvGitvizBuild(d, s));
  state.counters["nodes"] = (double)d->map.nodeCount;
}

void BM_GitvizBuild_PlainNodes(benchmark::State& state) {
  GVdata* d = record();
  auto s = store();
  d->map.hooks.setNodeTag = nullptr;
  for (auto _ : state) {
    gvSceneReset(d);
    for (const GVgithubIssue& is : s->issues) {
      GVnode* p = gvNodeNew(nullptr, d, kGVnodeTypePin);
      for (int k = 0; k < 3; k++) gvNodeNew(p, d, kGVnodeTypePin);
      for (int k = 0; k < is.labelCount; k++) gvNodeNew(p->child[2], d, kGVnodeTypePin);
    }
  }
  state.counters["nodes"] = (double)d->map.nodeCount;
  d->map.hooks.setNodeTag = gvSetNodeTag;
}

BENCHMARK(BM_GitvizRead_Vesk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GitvizRead_Jansson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GitvizBuild_Vesk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GitvizBuild_PlainNodes)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      bool plain = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
      bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (plain || median) times[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

void printRatio(const RatioReporter& rep, const char* what, const std::string& vesk, const std::string& base) {
  auto v = rep.times.find(vesk), b = rep.times.find(base);
  if (v == rep.times.end() || b == rep.times.end() || b->second <= 0) return;
  printf("ratio %-8s Vesk / baseline = %.2f  (Vesk %.2f ms, baseline %.2f ms)\n", what, v->second / b->second,
         v->second, b->second);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  printf("page: %d issues, %zu bytes\n", kGVgithubMaxIssues, pageText().size());
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  printRatio(rep, "reading", "BM_GitvizRead_Vesk", "BM_GitvizRead_Jansson");
  printRatio(rep, "building", "BM_GitvizBuild_Vesk", "BM_GitvizBuild_PlainNodes");
  benchmark::Shutdown();
  return 0;
}
