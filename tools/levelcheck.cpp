// A check of a level by hand: the program's own start-up on the real
// back-ends in a window, straight into the level chosen here (no videos and
// no campaign), its loading screen and briefing, then play with the keys
// as the program has them, until the window closes. Run it in a sample
// world directory (kvworldgen DIR).
//   levelcheck LEVEL [DIFFICULTY]
#include <cstdio>
#include <cstdlib>

#include "actors/registration.h"
#include "platform/system.h"
#include "shell/clock.h"
#include "shell/entry.h"
#include "shell/gamma.h"
#include "shell/language.h"
#include "shell/modes.h"
#include "shell/screen.h"
#include "shell/settings.h"
#include "world/levels.h"
#include "world/leveltable.h"
#include "world/services.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: levelcheck LEVEL [DIFFICULTY]\n");
    return 2;
  }
  const int32_t level = std::atoi(argv[1]);
  if (!levelInfo(level)) {
    std::fprintf(stderr, "levelcheck: no level %d\n", level);
    return 2;
  }
  installWorldServices();
  registerActorFamilies();
  platformSetFamily(kPlatformReal);
  windowEventHandler = windowProc;
  readSettings();
  if (argc == 3) difficulty = std::atoi(argv[2]);
  fullScreen = 0;
  appActive = 1;
  soundEnabled = 1;
  resetCursorState();
  resetClock();
  resetLevelState();
  if (!startUp(1, 5)) return 1;
  applyRenderResolution();
  resetPaletteFader();
  enterScreenMode(initPlay(level, 12));
  const int32_t code = runMainLoop();
  leaveScreenMode();
  shutDown();
  unloadLanguage();
  return code;
}
