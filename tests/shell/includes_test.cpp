// The shell reaches the machine only through platform/ and the engine only
// through its public headers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

bool allowed(const std::string& path) {
  // Searching backwards from position 0 can match only there, which makes this a prefix test.
  if (path.rfind("shell/", 0) == 0 || path.rfind("platform/", 0) == 0) return true;
  if (path == "engine/kv.h") return true;
  // Position 7 is just past "engine/", so a further slash means a subdirectory and is refused.
  return path.rfind("engine/kv_", 0) == 0 && path.find('/', 7) == std::string::npos;
}

TEST(ShellIncludes, OnlyThePlatformAndTheEnginesPublicHeaders) {
  namespace fs = std::filesystem;
  fs::path shell = fs::path(KV_SOURCE_DIR) / "shell";
  int files = 0;
  // Subdirectories are not entered.
  for (const auto& entry : fs::directory_iterator(shell)) {
    std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    files++;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      // Only quoted includes starting in the first column count; the prefix is 10 characters long.
      if (line.rfind("#include \"", 0) != 0) continue;
      std::string path = line.substr(10, line.find('"', 10) - 10);
      EXPECT_TRUE(allowed(path)) << entry.path().filename().string() << " includes " << path;
    }
  }
  // Without this an empty directory would pass.
  EXPECT_GT(files, 0);
}

}  // namespace
