// A check of the stage-results screen by hand: starts the program's shell in
// a window, plays level 1 of the sample world for a moment, ends its stage as
// the play screen does and runs the main loop on the results screen and
// whatever follows it (the next level, a replay or the closing video).
// Run it in a sample world's directory (kvworldgen DIR):
//   resultscheck [-640] [-over] [-score N]
//     -640    a 640 x 480 view (the 640 x 400 layout, centred), else 320 x 200
//     -over   the player's game is over: its total enters the high-score
//             table, and it is asked whether to play the stage again
//     -score  the stage score to count (1234)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "actors/registration.h"
#include "frontend/stageresults.h"
#include "shell/clock.h"
#include "shell/entry.h"
#include "shell/gamma.h"
#include "shell/modes.h"
#include "shell/screen.h"
#include "shell/settings.h"
#include "world/cities.h"
#include "world/leveldesc.h"
#include "world/levels.h"
#include "world/play.h"
#include "world/players.h"
#include "world/services.h"

int main(int argc, char** argv) {
  bool wide = false, over = false;
  uint32_t score = 1234;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "-640") == 0)
      wide = true;
    else if (std::strcmp(argv[i], "-over") == 0)
      over = true;
    else if (std::strcmp(argv[i], "-score") == 0 && i + 1 < argc)
      score = uint32_t(std::strtoul(argv[++i], nullptr, 10));
  }
  windowEventHandler = windowProc;
  installWorldServices();
  registerActorFamilies();
  installFrontEnd();
  readSettings();
  fullScreen = 0;
  appActive = 1;
  soundEnabled = 1;
  resetClock();
  resetLevelState();
  if (!startUp(1, 5)) {
    std::fprintf(stderr, "resultscheck: the program does not start here\n");
    return 1;
  }
  setVideoMode(wide ? 6 : 0, 0);
  resetPaletteFader();
  enterScreenMode(initPlay(1, 0));
  for (int32_t i = 0; i < 20; i++) runFrame();

  // The stage's end: a quarter of the bonus time taken, the quota met, a
  // few humans to spare; the player either flew out (the level stays
  // loaded) or is out of play (the level is left first).
  GameObject* player = localPlayer();
  if (player) {
    PlayerObject* f = asPlayer(player);
    f->score = score;
    f->health = 57.9f;
    if (over) player->state = kPlayerOut;
  }
  if (bonusTime > 0.0f) levelStartTime = float(gameClock - double(bonusTime) / 4.0);
  humansSaved = minSave;
  surplusHumans = 2;
  if (over) leaveScreenMode();
  setScreenMode(enterStageResults(1));
  routeResize(viewX, viewY, viewWidth, viewHeight);

  const int32_t code = runMainLoop();
  leaveScreenMode();
  shutDown();
  return code;
}
