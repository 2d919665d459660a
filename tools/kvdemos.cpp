// Records the sample world's demos, "demo01.sav" to "demo04.sav", into a
// directory that holds the sample world (written by kvworldgen):
//   kvdemos DIR
// The game runs there headless, with the default settings (the directory's
// own settings file is neither read nor written) and without sound.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/system.h"
#include "shell/entry.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "tools/demorecorder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kvdemos DIR\n");
    return 2;
  }
  if (::chdir(argv[1]) != 0) {
    std::fprintf(stderr, "kvdemos: cannot enter %s\n", argv[1]);
    return 1;
  }
  platformSetFamily(kPlatformHeadless);
  setDefaultSettings();
  loadLanguage(kLanguageEnglish);
  soundEnabled = 0;
  if (!startUp(1, 5)) {
    std::fprintf(stderr, "kvdemos: the game does not start in %s\n", argv[1]);
    return 1;
  }
  worldServices.resetLevelState();
  const std::vector<DemoScript> scripts = sampleDemoScripts();
  int32_t status = 0;
  for (size_t i = 0; i < scripts.size() && status == 0; i++) {
    std::string error;
    if (!recordDemo(int32_t(i) + 1, scripts[i], error)) {
      std::fprintf(stderr, "kvdemos: %s\n", error.c_str());
      status = 1;
    }
  }
  shutDown();
  unloadLanguage();
  return status;
}
