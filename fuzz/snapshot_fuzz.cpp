// Loads any bytes as a snapshot file, in full or as a preview: the first byte
// chooses a preview (bit 0) and a demo's file (bit 1), the rest is the file.
// The game runs headless over our sample world, written into a directory of
// its own, with the families plugged in as the program plugs them; a file
// that loads in full plays a few frames of the world it gave. The game works
// in the world's directory; a crash's input is still written where the run
// began, or under the artifact prefix given.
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
[[noreturn]] void failOpening(const char* step, const char* detail) {
  std::fprintf(stderr, "snapshot_fuzz: cannot open the game: %s: %s\n", step, detail);
  std::abort();
}

void openGame() {
  char dir[] = "/tmp/snapshot_fuzzXXXXXX";
  std::string error;
  if (!mkdtemp(dir)) failOpening("mkdtemp", dir);
  if (!writeSampleWorld(dir, error)) failOpening("the sample world", error.c_str());
  if (chdir(dir) != 0) failOpening("chdir", dir);
  platformSetFamily(kPlatformHeadless);
  setDefaultSettings();
  loadLanguage(kLanguageEnglish);
  soundEnabled = 0;
  if (!startUp(1, 5)) failOpening("start-up", dir);
  registerActorFamilies();
  resetLevelState();
  installPlayScreen();
}

}  // namespace

// The game is opened here, before the first input, so that writing the world
// counts against no input's time limit. The game then works in the world's
// directory, so the corpus directories and the artifact prefix are made
// absolute first: libFuzzer reads and writes them after this returns.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<std::string> kept;
  static std::vector<char*> words;
  char here[4096];
  if (!getcwd(here, sizeof here)) failOpening("getcwd", "");
  bool prefixed = false;
  kept.push_back((*argv)[0]);
  for (int i = 1; i < *argc; i++) {
    std::string word = (*argv)[i];
    if (word.compare(0, 17, "-artifact_prefix=") == 0) {
      prefixed = true;
      if (word.size() > 17 && word[17] != '/') word.insert(17, std::string(here) + "/");
    }
    if (!word.empty() && word[0] != '-' && word[0] != '/') word = std::string(here) + "/" + word;
    kept.push_back(word);
  }
  if (!prefixed) kept.insert(kept.begin() + 1, std::string("-artifact_prefix=") + here + "/");
  for (std::string& word : kept) words.push_back(word.data());
  words.push_back(nullptr);
  *argv = words.data();
  *argc = int(kept.size());
  openGame();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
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
