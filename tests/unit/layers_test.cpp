// The folders of src/ stand in one order, bottom to top, and a file includes only headers of its
// own folder or of folders below it; an upward call goes through a hook wired in app/wire.cpp.
// The one exception is the per-area data headers (*_data.h) that core/data.h gathers into the
// global record. This test reads every #include of src/ and names each one that breaks the
// order, so a new cycle between folders fails the suite instead of growing quietly.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kLayerOrder = {"core",   "scene", "io", "channel", "render", "viz",
                                              "ctrl",   "net",   "db", "console", "app"};

int layerOf(const std::string& folder) {
  auto it = std::find(kLayerOrder.begin(), kLayerOrder.end(), folder);
  return it == kLayerOrder.end() ? -1 : (int)(it - kLayerOrder.begin());
}

struct Include {
  int line = 0;
  std::string header;  // as written between the quotes or brackets
};

// The #include lines of one file; a line continued or commented out is not an include.
std::vector<Include> includesOf(const fs::path& file) {
  std::vector<Include> out;
  std::ifstream in(file);
  std::string text;
  bool inComment = false;
  for (int n = 1; std::getline(in, text); n++) {
    size_t i = 0;
    if (inComment) {
      size_t end = text.find("*/");
      if (end == std::string::npos) continue;
      inComment = false;
      i = end + 2;
    }
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) i++;
    if (text.compare(i, 2, "/*") == 0 && text.find("*/", i + 2) == std::string::npos) {
      inComment = true;
      continue;
    }
    if (i >= text.size() || text[i] != '#') continue;
    i++;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) i++;
    if (text.compare(i, 7, "include") != 0) continue;
    i += 7;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) i++;
    if (i >= text.size() || (text[i] != '"' && text[i] != '<')) continue;
    char close = text[i] == '"' ? '"' : '>';
    size_t end = text.find(close, i + 1);
    if (end == std::string::npos) continue;
    out.push_back({n, text.substr(i + 1, end - i - 1)});
  }
  return out;
}

bool isSource(const fs::path& p) {
  std::string e = p.extension().string();
  return e == ".h" || e == ".hpp" || e == ".cpp" || e == ".cc" || e == ".inl";
}

// The folder of src/ a header resolves to: beside the including file first, then from src/.
// Empty for headers outside src/ (system and library headers).
std::string folderOfHeader(const fs::path& src, const fs::path& includer, const std::string& header) {
  for (const fs::path& base : {includer.parent_path(), src}) {
    fs::path p = (base / header).lexically_normal();
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) continue;
    fs::path rel = p.lexically_relative(src);
    if (rel.empty() || *rel.begin() == "..") return "";
    return std::distance(rel.begin(), rel.end()) == 1 ? std::string("app") : rel.begin()->string();
  }
  return "";
}

// The data headers core/data.h gathers, directly or through one another, as paths under src/.
std::set<std::string> gatheredDataHeaders(const fs::path& src) {
  std::set<std::string> seen;
  std::vector<fs::path> todo = {src / "core" / "data.h"};
  while (!todo.empty()) {
    fs::path f = todo.back();
    todo.pop_back();
    for (const Include& inc : includesOf(f)) {
      fs::path p = (src / inc.header).lexically_normal();
      std::string name = p.filename().string();
      if (name.size() < 7 || name.compare(name.size() - 7, 7, "_data.h") != 0) continue;
      std::error_code ec;
      if (!fs::is_regular_file(p, ec)) continue;
      if (seen.insert(p.lexically_relative(src).generic_string()).second) todo.push_back(p);
    }
  }
  return seen;
}

struct Scan {
  std::vector<std::string> offences;  // "file:line -> header (why)"
  int files = 0;
  int includes = 0;                    // includes of src/ headers that were checked
};

// Every include under src that runs against the layer order. Files directly in src/ (main)
// count as the top; a folder missing from the order is itself an offence.
Scan scanLayers(const fs::path& src) {
  Scan scan;
  const std::set<std::string> gathered = gatheredDataHeaders(src);
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(src))
    if (e.is_regular_file() && isSource(e.path())) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    fs::path rel = file.lexically_relative(src);
    std::string folder = std::distance(rel.begin(), rel.end()) == 1 ? "app" : rel.begin()->string();
    int own = layerOf(folder);
    scan.files++;
    if (own < 0) {
      scan.offences.push_back("src/" + rel.generic_string() + " -> (its folder " + folder +
                              " is not in the layer order)");
      continue;
    }
    for (const Include& inc : includesOf(file)) {
      std::string target = folderOfHeader(src, file, inc.header);
      if (target.empty()) continue;
      scan.includes++;
      int to = layerOf(target);
      if (to >= 0 && to <= own) continue;
      std::string resolved = (file.parent_path() / inc.header).lexically_normal().lexically_relative(src).generic_string();
      if (gathered.count(inc.header) || gathered.count(resolved)) continue;
      std::string why = to < 0 ? "folder " + target + " is not in the layer order"
                               : folder + " sits below " + target;
      scan.offences.push_back("src/" + rel.generic_string() + ":" + std::to_string(inc.line) + " -> " + inc.header +
                              " (" + why + ")");
    }
  }
  return scan;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

}  // namespace

TEST(Layers, EveryIncludeOfSrcFollowsTheLayerOrder) {
  const fs::path src = fs::path(VESK_SOURCE_DIR) / "src";
  ASSERT_TRUE(fs::is_regular_file(src / "core" / "data.h")) << src;
  Scan scan = scanLayers(src);
  // The scan really read the tree: a broken reader must not pass by finding nothing.
  EXPECT_GT(scan.files, 100);
  EXPECT_GT(scan.includes, 500);
  EXPECT_TRUE(scan.offences.empty()) << scan.offences.size() << " include(s) against "
                                     << "core < scene < io < channel < render < viz < ctrl < net < db < console < app:\n"
                                     << joined(scan.offences);
}

// The checker on a small tree of its own: each case one file and what the scan must say of it.
TEST(Layers, TheCheckNamesEachIncludeAgainstTheOrder) {
  struct Case {
    const char* file;
    const char* text;
    const char* offence;  // "" when the file is in order
  };
  const Case cases[] = {
      {"io/reader.cpp", "#include \"io/reader.h\"\n#include \"core/msg.h\"\n#include <cstdio>\n", ""},
      {"io/table.cpp", "// one line\n#include \"core/msg.h\"\n  #  include \"render/textbox.h\"\n",
       "src/io/table.cpp:3 -> render/textbox.h (io sits below render)"},
      {"ctrl/keys.cpp", "#include \"console/console_data.h\"\n", ""},                // gathered by core/data.h
      {"ctrl/other.cpp", "#include \"console/console.h\"\n", "src/ctrl/other.cpp:1 -> console/console.h (ctrl sits below console)"},
      {"db/menu.cpp", "#include \"reader.h\"\n#include \"../console/console.h\"\n",
       "src/db/menu.cpp:2 -> ../console/console.h (db sits below console)"},
      {"db/quiet.cpp", "/*\n#include \"console/console.h\"\n*/\n// #include \"app/app.h\"\n", ""},
      {"core/low.h", "#include \"scene/node.h\"\n", "src/core/low.h:1 -> scene/node.h (core sits below scene)"},
      {"core/data.h", "#include \"console/console_data.h\"\n#include \"scene/node.h\"\n",
       "src/core/data.h:2 -> scene/node.h (core sits below scene)"},
      {"main.cpp", "#include \"app/app.h\"\n#include \"console/console.h\"\n", ""},
      {"tools/x.cpp", "#include \"core/msg.h\"\n", "src/tools/x.cpp -> (its folder tools is not in the layer order)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::path root = vt::tempDir("layers");
    fs::path src = root / "src";
    auto put = [&](const std::string& rel, const std::string& text) {
      fs::create_directories((src / rel).parent_path());
      std::ofstream(src / rel) << text;
    };
    // The headers the cases include, each in its place.
    for (const char* h : {"io/reader.h", "db/reader.h", "core/msg.h", "render/textbox.h", "console/console.h",
                          "console/console_data.h", "scene/node.h", "app/app.h"})
      put(h, "#pragma once\n");
    if (std::string(c.file) != "core/data.h") put("core/data.h", "#include \"console/console_data.h\"\n");
    put(c.file, c.text);
    Scan scan = scanLayers(src);
    std::vector<std::string> expected;
    if (c.offence[0]) expected.push_back(c.offence);
    EXPECT_EQ(scan.offences, expected) << joined(scan.offences);
    fs::remove_all(root);
  }
}
