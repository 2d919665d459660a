// The dependency rule between the folders, checked on every #include of the
// tree: platform <- engine <- shell <- world <- actors, and frontend -> world,
// shell. Includes point down only; game code includes the engine only
// through engine/kv.h and engine/kv_*.h; only the platform includes SDL2,
// FFmpeg or the sockets; and every header of the tree is named from its top
// ("engine/kv.h", not "kv.h").
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What the files of a folder may include. A folder's rule covers its
// subfolders unless a longer folder has a rule of its own. Each reach is a
// folder prefix ("shell/"), "engine/kv" for the engine's public headers, or
// "engine/*" for the headers directly in engine/ (the core's, public ones
// included).
struct Rule {
  const char* folder;
  std::vector<const char*> reach;
};

const std::vector<Rule> kRules = {
    {"platform/", {"platform/"}},
    {"engine/", {"engine/*", "platform/"}},
    {"engine/rasteriser/", {"engine/rasteriser/", "engine/kv"}},
    {"engine/device/", {"engine/device/", "engine/rasteriser/", "engine/kv", "platform/"}},
    {"shell/", {"shell/", "engine/kv", "platform/"}},
    {"world/", {"world/", "shell/", "engine/kv", "platform/"}},
    {"actors/", {"actors/", "world/", "shell/", "engine/kv", "platform/"}},
    {"frontend/", {"frontend/", "world/", "shell/", "engine/kv", "platform/"}},
    // The writers and builders: anything of the program's public surface.
    {"tools/", {"tools/", "frontend/", "actors/", "world/", "shell/", "engine/kv", "platform/"}},
    // Tests mirror their folder and may reach what it reaches, and its
    // internals; all share tests/support and the fixture writers.
    {"tests/", {"tests/support/", "tools/"}},
    {"tests/support/", {"tests/support/", "tools/", "engine/kv", "platform/"}},
    {"tests/platform/", {"tests/platform/", "tests/support/", "tools/", "platform/"}},
    {"tests/engine/", {"tests/engine/", "tests/support/", "tools/", "engine/", "platform/"}},
    {"tests/shell/",
     {"tests/shell/", "tests/support/", "tools/", "shell/", "engine/kv", "platform/"}},
    // Network play above the shell is tested on the shell's harness of
    // machines.
    {"tests/world/",
     {"tests/world/", "tests/support/", "tests/shell/transport_net.h", "tools/", "world/", "shell/",
      "engine/kv", "platform/"}},
    {"tests/actors/",
     {"tests/actors/", "tests/world/", "tests/support/", "tests/shell/transport_net.h", "tools/",
      "actors/", "world/", "shell/", "engine/kv", "platform/"}},
    {"tests/frontend/",
     {"tests/frontend/", "tests/world/", "tests/support/", "tools/", "frontend/", "world/",
      "shell/", "engine/kv", "platform/"}},
    // Fuzz targets and benchmarks drive any part of the program directly.
    {"fuzz/",
     {"fuzz/", "tools/", "frontend/", "actors/", "world/", "shell/", "engine/", "platform/"}},
    {"bench/",
     {"bench/", "tools/", "frontend/", "actors/", "world/", "shell/", "engine/", "platform/"}},
};

// The folders scanned; those marked required must hold source files.
struct Folder {
  const char* path;
  bool required;
};
const Folder kFolders[] = {
    {"platform", true},  {"engine", true}, {"shell", true}, {"world", true}, {"actors", false},
    {"frontend", false}, {"tools", true},  {"tests", true}, {"fuzz", true},  {"bench", true},
};

// Headers of the machine's libraries that only the platform (and its tests)
// may include: SDL2, FFmpeg and the sockets.
const char* const kMachineHeaders[] = {
    "SDL",          "libavformat/", "libavcodec/", "libavutil/", "libswscale/", "libswresample/",
    "sys/socket.h", "netinet/",     "arpa/",       "netdb.h",    "ifaddrs.h",   "net/",
};

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

const Rule* ruleFor(const std::string& file) {
  const Rule* best = nullptr;
  for (const Rule& r : kRules)
    if (startsWith(file, r.folder) && (!best || std::strlen(r.folder) > std::strlen(best->folder)))
      best = &r;
  return best;
}

bool reaches(const std::string& reach, const std::string& header) {
  const std::string engine = "engine/";
  const bool directlyInEngine =
      startsWith(header, engine) && header.find('/', engine.size()) == std::string::npos;
  if (reach == "engine/kv")
    return directlyInEngine && (header == "engine/kv.h" || startsWith(header, "engine/kv_"));
  if (reach == "engine/*") return directlyInEngine;
  return startsWith(header, reach);
}

bool isMachineHeader(const std::string& header) {
  for (const char* m : kMachineHeaders)
    if (startsWith(header, m)) return true;
  return false;
}

bool isTreeFolder(const std::string& header) {
  for (const Folder& f : kFolders)
    if (startsWith(header, std::string(f.path) + "/")) return true;
  return false;
}

// Why the file may not include the header ("" when it may). quoted tells
// "x" from <x>; exists whether the header is a file of the tree.
std::string refusal(const std::string& file, const std::string& header, bool quoted, bool exists) {
  if (!quoted && !isTreeFolder(header)) {
    if (!isMachineHeader(header)) return "";
    if (startsWith(file, "platform/") || startsWith(file, "tests/platform/")) return "";
    return "only the platform includes the machine's libraries";
  }
  if (!isTreeFolder(header) || !exists) return "a header of the tree is named from its top";
  if (header.find("..") != std::string::npos) return "a header of the tree is named from its top";
  const Rule* rule = ruleFor(file);
  if (!rule) return "the file's folder has no rule";
  for (const char* reach : rule->reach)
    if (reaches(reach, header)) return "";
  if (startsWith(header, "engine/") && !reaches("engine/kv", header))
    return "reaches the engine past its public headers";
  return "points up or across the dependency rule";
}

struct Include {
  int line;
  std::string header;
  bool quoted;
};

std::vector<Include> includesOf(const fs::path& path) {
  std::vector<Include> out;
  std::ifstream in(path);
  std::string text;
  for (int line = 1; std::getline(in, text); line++) {
    size_t p = text.find_first_not_of(" \t");
    if (p == std::string::npos || text[p] != '#') continue;
    p = text.find_first_not_of(" \t", p + 1);
    if (p == std::string::npos || text.compare(p, 7, "include") != 0) continue;
    p = text.find_first_not_of(" \t", p + 7);
    if (p == std::string::npos || (text[p] != '"' && text[p] != '<')) continue;
    const char close = text[p] == '"' ? '"' : '>';
    const size_t end = text.find(close, p + 1);
    if (end == std::string::npos) continue;
    out.push_back({line, text.substr(p + 1, end - p - 1), close == '"'});
  }
  return out;
}

bool isSource(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext == ".h" || ext == ".cpp" || ext == ".hpp" || ext == ".cc" || ext == ".inc";
}

TEST(IncludeRule, ReadsAsTheLayoutSays) {
  struct Case {
    const char* file;
    const char* header;
    bool quoted;
    bool allowed;
  } cases[] = {
      {"shell/display.cpp", "engine/kv.h", true, true},
      {"shell/display.cpp", "engine/kv_rasteriser.h", true, true},
      {"shell/display.cpp", "engine/clump.h", true, false},
      {"shell/display.cpp", "engine/rasteriser/tables.h", true, false},
      {"shell/display.cpp", "engine/rasteriser/kv_tables.h", true, false},
      {"shell/display.cpp", "world/objects.h", true, false},
      {"shell/display.cpp", "platform/surfaces.h", true, true},
      {"world/grid.cpp", "shell/entry.h", true, true},
      {"actors/any.cpp", "world/objects.h", true, true},
      {"actors/any.cpp", "frontend/lobby.h", true, false},
      {"frontend/any.cpp", "actors/any.h", true, false},
      {"frontend/any.cpp", "world/objects.h", true, true},
      {"platform/screen.cpp", "engine/kv.h", true, false},
      {"engine/clump.cpp", "engine/scene.h", true, true},
      {"engine/clump.cpp", "engine/rasteriser/tables.h", true, false},
      {"engine/clump.cpp", "shell/entry.h", true, false},
      {"engine/rasteriser/tables.cpp", "engine/clump.h", true, false},
      {"engine/rasteriser/tables.cpp", "engine/kv.h", true, true},
      {"engine/device/windevice.cpp", "engine/rasteriser/tables.h", true, true},
      {"engine/device/windevice.cpp", "platform/gdi.h", true, true},
      {"world/grid.cpp", "SDL2/SDL.h", false, false},
      {"engine/image.cpp", "sys/socket.h", false, false},
      {"shell/transport.cpp", "netinet/in.h", false, false},
      {"platform/screen_sdl.cpp", "SDL2/SDL.h", false, true},
      {"platform/datagram_udp.cpp", "sys/socket.h", false, true},
      {"world/grid.cpp", "cstdint", false, true},
      {"tests/engine/clump_test.cpp", "engine/clump.h", true, true},
      {"tests/shell/display_test.cpp", "engine/clump.h", true, false},
      {"tests/shell/display_test.cpp", "tests/engine/testdevice.h", true, false},
      {"tests/shell/display_test.cpp", "tests/support/tempdir.h", true, true},
      {"tests/world/any_test.cpp", "tests/shell/transport_net.h", true, true},
      {"tests/world/any_test.cpp", "tests/shell/display_fixture.h", true, false},
      {"bench/scene_bench.cpp", "engine/rasteriser/tables.h", true, true},
      {"bench/scene_bench.cpp", "tests/support/tempdir.h", true, false},
      {"tools/kvseeds.cpp", "engine/clump.h", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal(c.file, c.header, c.quoted, true).empty(), c.allowed)
        << c.file << " includes " << c.header;
  }
  // A header of the tree named from its own folder, or not there at all.
  EXPECT_FALSE(
      refusal("tests/engine/rasteriser/lines_test.cpp", "draw_fixture.h", true, false).empty());
  EXPECT_FALSE(refusal("shell/display.cpp", "shell/nothing.h", true, false).empty());
}

TEST(IncludeRule, EveryFolderKeepsIt) {
  const fs::path top(KV_SOURCE_DIR);
  for (const Folder& folder : kFolders) {
    SCOPED_TRACE(folder.path);
    const fs::path root = top / folder.path;
    if (!fs::exists(root)) {
      EXPECT_FALSE(folder.required);
      continue;
    }
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file() || !isSource(entry.path())) continue;
      files++;
      const std::string file = fs::relative(entry.path(), top).generic_string();
      for (const Include& inc : includesOf(entry.path())) {
        const bool exists = fs::is_regular_file(top / inc.header);
        const std::string why = refusal(file, inc.header, inc.quoted, exists);
        EXPECT_EQ(why, "") << file << ":" << inc.line << " includes " << inc.header;
      }
    }
    EXPECT_TRUE(files > 0 || !folder.required);
  }
}

}  // namespace
