// Loads any bytes as a snapshot file, in full or as a preview: the first byte
// chooses a preview (bit 0) and a demo's file (bit 1), the rest is the file.
// The game runs headless over our sample world, written into a directory of
// its own, with the families plugged in as the program plugs them; a file
// that loads in full plays a few frames of the world it gave. The game works
// in the world's directory, so a crash's input is written where the run
// began, unless an artifact prefix is given.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "actors/registration.h"
#include "platform/system.h"
#include "shell/clock.h"
#include "shell/entry.h"
#include "shell/language.h"
#include "shell/modes.h"
#include "shell/settings.h"
#include "tools/sampleworld.h"
#include "world/levels.h"
#include "world/play.h"
#include "world/snapshot.h"

namespace {

// A target that cannot open its game would find nothing and say only that;
// say why instead.
bool failOpening(const char* step, const char* detail) {
  std::fprintf(stderr, "snapshot_fuzz: cannot open the game: %s: %s\n", step, detail);
  std::abort();
}

bool openGame() {
  char dir[] = "/tmp/snapshot_fuzzXXXXXX";
  std::string error;
  if (!mkdtemp(dir)) return failOpening("mkdtemp", dir);
  if (!writeSampleWorld(dir, error)) return failOpening("the sample world", error.c_str());
  if (chdir(dir) != 0) return failOpening("chdir", dir);
  platformSetFamily(kPlatformHeadless);
  setDefaultSettings();
  loadLanguage(kLanguageEnglish);
  soundEnabled = 0;
  if (!startUp(1, 5)) return failOpening("start-up", dir);
  registerActorFamilies();
  resetLevelState();
  installPlayScreen();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> words;
  static std::string prefix;
  for (int i = 0; i < *argc; i++)
    if (std::strncmp((*argv)[i], "-artifact_prefix=", 17) == 0) return 0;
  char here[4096];
  if (!getcwd(here, sizeof here)) return 0;
  prefix = std::string("-artifact_prefix=") + here + "/";
  words.assign(*argv, *argv + *argc);
  words.insert(words.begin() + 1, prefix.data());
  words.push_back(nullptr);
  *argv = words.data();
  *argc += 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = openGame();
  if (!ready || size < 1) return 0;
  const int32_t preview = data[0] & 1;
  const int32_t slot = data[0] & 2 ? -1 : 0;
  FILE* file = std::fopen(slot < 0 ? "demo01.sav" : "lf00.sav", "wb");
  if (!file) return 0;
  std::fwrite(data + 1, 1, size - 1, file);
  std::fclose(file);
  const int32_t result = loadSnapshot(slot, preview);
  closeDemoStream();
  if (result == 1 && !preview) {
    enterScreenMode(startPlay());
    for (int32_t i = 0; i < 4; i++) {
      frameDelta = 0.25f;
      gameClock += 0.25;
      playFrame(1);
    }
  }
  return 0;
}
