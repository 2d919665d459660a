// Any bytes as the map files the map screen opens: the language folder's
// "MAPS8.KVB" (palette, title and legends) and the working directory's (the
// level's map), read through the map's opening on the program's own
// start-up over the headless back-ends. The first byte chooses the level
// (0..17) and which files hold the rest: bit 5 the language folder's, bit 6
// the working directory's (with neither bit, both). Every surface a picture
// took is given back when the map closes, and the map draws whatever it
// found.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/surfaces.h"
#include "platform/system.h"
#include "shell/entry.h"
#include "shell/screen.h"
#include "shell/settings.h"
#include "tools/filewriter.h"
#include "tools/languagewriter.h"
#include "world/grid.h"
#include "world/leveltable.h"
#include "world/mapscreen.h"

namespace {

// The files live in a directory of their own, the working directory while
// the map opens (libFuzzer keeps its corpus by paths relative to its own).
std::filesystem::path directory, started;

struct InDirectory {
  InDirectory() { std::filesystem::current_path(directory); }
  ~InDirectory() { std::filesystem::current_path(started); }
};

bool startProgram() {
  started = std::filesystem::current_path();
  std::string pattern = (std::filesystem::temp_directory_path() / "maps_fuzz-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return false;
  directory = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  });
  std::filesystem::create_directories(directory / "english");
  std::string error;
  if (!writeLanguageFiles(directory.string(), error)) return false;
  const InDirectory here;
  platformSetFamily(kPlatformHeadless);
  headlessReset();
  readSettings();
  fullScreen = 0;
  soundEnabled = 0;
  return startUp(1, 5) == 1 && viewportCamera != nullptr;
}

void writeOrRemove(const std::string& path, bool write, const uint8_t* data, size_t size) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  if (!write) return;
  std::string error;
  writeWholeFile(path, std::vector<uint8_t>(data, data + size), error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = startProgram();
  if (!ready) std::abort();
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  const bool both = (choice & 0x60) == 0;
  const InDirectory here;
  headlessClearCaptures();
  writeOrRemove("english/MAPS8.KVB", both || (choice & 0x20), data + 1, size - 1);
  writeOrRemove("MAPS8.KVB", both || (choice & 0x40), data + 1, size - 1);
  currentLevel = (choice & 0x1F) % kLastLevel;
  for (auto& row : worldGrid)
    for (WorldCell& cell : row) cell.flags = uint8_t(cell.flags | kCellExplored);
  const int32_t live = surfacesLiveObjects();
  openMapScreen();
  drawMapScreen();
  closeMapScreen();
  if (mapScreen.map || mapScreen.legends[0]) std::abort();
  if (surfacesLiveObjects() != live) std::abort();
  return 0;
}
