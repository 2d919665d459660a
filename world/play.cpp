// The play screen's frame, view step, resize and pointer handlers.
#include "world/play.h"

#include <cmath>

#include "shell/clock.h"
#include "shell/entry.h"
#include "shell/gamma.h"
#include "shell/keys.h"
#include "shell/language.h"
#include "shell/modes.h"
#include "shell/random.h"
#include "shell/screen.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/video.h"
#include "world/camerarig.h"
#include "world/datafile.h"
#include "world/fire.h"
#include "world/grid.h"
#include "world/hud.h"
#include "world/leveldesc.h"
#include "world/levels.h"
#include "world/leveltable.h"
#include "world/mapscreen.h"
#include "world/netframe.h"
#include "world/objects.h"
#include "world/players.h"
#include "world/playkeys.h"
#include "world/playstandins.h"
#include "world/standins.h"
#include "world/terrain.h"
#include "world/view.h"

// Advances the play screen by one frame and turns pointer input into steering and key presses.
// playFrame settles music, pause, warnings, death and the stage's goal first, and any of the
// endings may return before the network, thinking and drawing steps run. stageComplete,
// stageFailState and stageEndTimer carry the outcome from frame to frame: a finished stage repeats
// a line until the player flies out, and then runFinale takes over. The button and motion handlers
// share the last pointer position, and installPlayScreen must run before the screen table can
// reach these functions.
uint8_t stageComplete = 0;
// 0 while nothing has gone wrong, 1 once too few humans are left. The goal test also accepts 3
// when no creature is alive, and puts the value back to 0 when the goal is met.
int32_t stageFailState = 0;
// Serves three waits: the next stage-done line, the delay after a death in a network game, and in
// the finale the moment it began.
float stageEndTimer = 0.0f;
float attackMusicUntil = 0.0f;
int32_t musicEmitter = -1;
int32_t attackLoopEmitter = -1;
// Shared by the health and energy warnings, so either one holds back the other.
float warningSoundTime = 0.0f;
float lastTextureStep = 0.0f;
KvV3d finaleCameraPoint = {0, 0, 0};
// Left, top, width and height of the 3D view, as playResize works them out.
int32_t viewRect[4] = {0, 0, 320, 200};
int32_t fullRedrawFrames = 0;
float lastPointerX = 0.0f, lastPointerY = 0.0f;
float heldVerticalRate = 0.0f;

float levelStartTime = 0.0f;
int32_t humansSaved = 0;
int32_t humansLost = 0;
int32_t killCount = 0;
int32_t liveCreatureCount = 0;
int32_t bossesLaunched = 0;
int32_t bossesKilled = 0;
int32_t localHitFlag = 0;
float localHitUntil = 0.0f;
uint8_t chatActive = 0;
uint8_t hudPanelsOn = 0;
float radarRange = 0.84375f;
uint8_t missileCamera = 0;
GameObject* nearestHuman = nullptr;
float networkLag = 0.0f;

PlayHooks playHooks = {nullptr, nullptr};
FrontEndHooks frontEndHooks = {nullptr};

namespace {

// Language texts of the play screen's lines.
enum : int32_t {
  kTextTooFewHumans = 158,
  kTextYouDied = 222,
  kTextFuelFirst = 101,
  kTextFindDetonator = 102,
  kTextFindPower = 103,
  kTextStageDone = 104,
  kTextLastStageDone = 202,
  kTextArmWithItems = 213,
  kTextArmWithout = 214,
};
// Samples of the frame.
enum : int32_t {
  kSampleTooFewHumans = 100,
  kSampleLowEnergy = 68,
  kSampleLowHealth = 69,
  kSampleDeath = 70,
};
constexpr int32_t kLockWeapon = 4;
constexpr int32_t kFinaleWeapon = 9;
constexpr int32_t kFinaleView = 11;
// The building kinds of the last level whose standing keeps the stage open.
constexpr uint32_t kWingLeft = 73, kWingRight = 74;

// An empty row counts as no active ship, which in a single-player game meets the goal of the
// levels before the last.
bool anyFactoryshipActive() {
  const ObjectPool& pool = objectPools[kPoolFactoryship];
  for (uint32_t i = 0; pool.records && i < pool.count; i++)
    if (poolRecord(pool, i)->activity != 0) return true;
  return false;
}

bool wingStillStands() {
  const ObjectPool& pool = objectPools[kPoolBuildings];
  for (uint32_t i = 0; pool.records && i < pool.count; i++) {
    const GameObject* b = poolRecord(pool, i);
    // The type test matters because turrets, bridges and other building families share this pool,
    // and their kind numbers could coincide with the two wings.
    if (b->state == 1 && b->typeCode == kTypeBuilding &&
        (b->kind == kWingLeft || b->kind == kWingRight))
      return true;
  }
  return false;
}

// A player record the pointer may steer: in play, not destroyed and not
// flying out of the stage.
PlayerObject* controllable(GameObject* player) {
  if (!player || player->state == 0 || player->state == 5 || asPlayer(player)->endSequence)
    return nullptr;
  return asPlayer(player);
}

void routeScreenResize() { routeResize(viewX, viewY, viewWidth, viewHeight); }

// The stage ends at once: the level is released and the results follow.
void endStageNow() {
  if (soundEnabled) clearEmitters();
  leaveScreenMode();
  setScreenMode(stageResultsMode(currentLevel));
  routeScreenResize();
}

void keyDownThrough(int32_t key, uint32_t modifiers, int32_t player) {
  // Looked up in the table at the moment of the press, so a handler put there after
  // installPlayScreen receives the pointer's keys too.
  if (screenModeHandlers[kModePlay].keyDown)
    screenModeHandlers[kModePlay].keyDown(key, modifiers, player);
}
void keyUpThrough(int32_t key, uint32_t modifiers, int32_t player) {
  if (screenModeHandlers[kModePlay].keyUp)
    screenModeHandlers[kModePlay].keyUp(key, modifiers, player);
}

// The key a pointer button stands for (0 left, 1 right): the joystick's
// button when the joystick is the input.
int32_t buttonKey(int32_t button) {
  // Relies on the joystick button codes being consecutive: button 1 (right) gives
  // kKeyJoystickButton1 + 1.
  if (inputDevice == kDeviceJoystick) return kKeyJoystickButton1 + button;
  return button == 0 ? kKeyMouseLeft : kKeyMouseRight;
}

void buttonDown(int32_t button, float x, float y, uint32_t modifiers, int32_t player) {
  PlayerObject* f = controllable(playerRecord(player));
  if (!f || paused) return;
  // With Shift no key is sent. The value 3 makes playPointerMove neither fire nor steer, since it
  // looks for 1 or 2.
  if (modifiers & kModifierShift)
    f->pointerButtons = 3;
  else
    keyDownThrough(buttonKey(button), modifiers, player);
  // Tested after the key has gone through, so the value its handler leaves is what counts.
  // Remembering the point stops a later move event at the same place from being taken as steering.
  if (player == localPlayerIndex && f->pointerButtons != 0) {
    lastPointerX = x;
    lastPointerY = y;
  }
}

// The kinds of the collectables the player carries in a group, or-ed.
uint32_t carriedKinds(const PlayerStatus* status, int32_t group) {
  uint32_t kinds = 0;
  if (!status) return 0;
  const CarriedGroup& g = kCarriedGroupRuns[group];
  // Held to the group's capacity so that the loop stays inside this group's run of the carried
  // array.
  const int32_t count =
      status->carriedCount[group] < g.capacity ? status->carriedCount[group] : g.capacity;
  for (int32_t i = 0; i < count; i++)
    if (GameObject* item = status->carried[g.first + i]) kinds |= item->kind;
  return kinds;
}

// Step 11: the stage is done and the player has still to leave it.
void showStageEndLine(const PlayerObject* f) {
  const PlayerStatus* status = f ? f->status : nullptr;
  const uint32_t kinds = carriedKinds(status, kCarriedBridge);
  const bool detonator = (kinds & kItemNukeDetonator) != 0, power = (kinds & kItemNukePower) != 0;
  const int32_t level = currentLevel;
  int32_t text;
  bool done = false;
  // The first four cases name something still to be done and leave done false, so the hoops are
  // not touched. A null player has no kinds, so levels 15 and 16 then ask for the missing item.
  if (level == 5 && f && f->drainStarted) {
    text = kTextFuelFirst;
  } else if (level == 15 && !detonator) {
    text = kTextFindDetonator;
  } else if (level == 16 && !power) {
    text = kTextFindPower;
  } else if (level == 17 && status && status->ammo[kFinaleWeapon] == 0) {
    text = detonator || power ? kTextArmWithItems : kTextArmWithout;
  } else {
    text = level < kLastLevel ? kTextStageDone : kTextLastStageDone;
    done = true;
  }
  showTextLine(localPlayerIndex, LanguageStrings[text], 12.0f, -1);
  if (done) {
    bool allOpen = true;
    for (int32_t i = 0; i < hoopCount; i++)
      if (hoopList[i] && hoopList[i]->state != 5) allOpen = false;
    // Once the hoops have reached state 5, later repeats of the line skip this block and the
    // collectables are not visited again.
    if (!allOpen) {
      if (playHooks.neverRespawn)
        forEachRecord(objectPools[kPoolCollectable], playHooks.neverRespawn);
      for (int32_t i = 0; i < hoopCount; i++)
        if (hoopList[i] && hoopList[i]->state != 5 && hoopList[i]->setState)
          hoopList[i]->setState(hoopList[i], 5);
    }
  }
  stageEndTimer = float(gameClock + kStageLineRepeat);
}

// Step 12: the finale, while the player flies out of the stage. True when
// the frame has ended.
bool runFinale(GameObject* player, PlayerObject* f) {
  // Setting the view mode below makes this block run once; later finale frames keep the chosen
  // point.
  if (viewMode != kFinaleView && hoopCount >= 2 && hoopList[0] && hoopList[hoopCount - 1]) {
    // With fewer than two hoops there is no pair to stand between: the
    // camera stays as it is.
    const KvV3d at = objectPosition(player);
    GameObject* first = hoopList[0];
    GameObject* last = hoopList[hoopCount - 1];
    // Picks the pair of hoops at the nearer end of the list, a tie going to the last pair. With
    // six hoops that is 4 and 5 or else 0 and 1; with two hoops both choices are 0 and 1.
    const bool nearLast =
        shorterSquare(at, objectPosition(last)) <= shorterSquare(at, objectPosition(first));
    GameObject* a = nearLast ? hoopList[hoopCount - 2] : hoopList[0];
    GameObject* b = nearLast ? last : hoopList[1];
    if (a && b) {
      const KvV3d pa = objectPosition(a), pb = objectPosition(b);
      finaleCameraPoint =
          KvV3d{float((double(pa.x) + pb.x) * 0.5), float((double(pa.y) + pb.y) * 0.5),
                float((double(pa.z) + pb.z) * 0.5)};
      // Lifts the midpoint by the first hoop's model centre: hoops at heights 10 and 14 with a
      // centre of 3 give 15.
      finaleCameraPoint.y = float(double(finaleCameraPoint.y) + first->centre.y);
      setViewMode(kFinaleView);
      routeScreenResize();
    }
  }
  // The stage-done line leaves the timer in the future. The first finale frame pulls it back to
  // now, and from then on it marks the start. With clock 1000 and timer 1020 the timer becomes
  // 1000, and at clock 1012.5 elapsed is 12.5, past the first hoop's 12.0.
  if (!(gameClock > stageEndTimer)) {
    stageEndTimer = float(gameClock);
    if (playerHooks.resetHandling) playerHooks.resetHandling(player);
  }
  const double elapsed = gameClock - stageEndTimer;
  const int32_t level = currentLevel;
  if (level == kLastLevel) {
    viewDetail.viewRange = 12.0f;
    static const double kHoopTimes[5] = {12.0, 14.4, 16.8, 19.2, 21.6};
    for (int32_t i = 0; i < 5 && i < hoopCount; i++) {
      GameObject* hoop = hoopList[i];
      // The hoops go one after another, 2.4 units apart. A hoop that remains in state 5 after its
      // kill is asked again on the next frame.
      if (hoop && hoop->state == 5 && elapsed > kHoopTimes[i] && hoop->kill) hoop->kill(hoop);
    }
    auto killActive = [](uint32_t row) {
      forEachRecord(objectPools[row], [](GameObject* o) {
        if (o->activity != 0 && o->kill) o->kill(o);
      });
    };
    if (elapsed > 24.0) killActive(kPoolSoldier);
    if (elapsed > 36.0) killActive(kPoolFactoryship);
  }
  // False lets playFrame go on to think and draw, so the finale keeps moving until its length has
  // passed.
  if (!(elapsed > kFinaleLength)) return false;
  if (getLevelStage(level) < 3) {
    // Humans beyond the required number are carried on and a shortfall uses them up. With 3 in
    // hand and 10 required, saving 12 gives 5, while saving 6 gives -1, which is raised to 0.
    surplusHumans += humansSaved - minSave;
    if (surplusHumans < 0) surplusHumans = 0;
  } else {
    surplusHumans = 0;
  }
  if (level == kLastLevel) f->score += 10000;
  if (soundEnabled) clearEmitters();
  int32_t mode;
  if (level == kLastLevel) {
    if (player->setState) player->setState(player, 0);
    // The results of the last level come after the video, through finishOutro.
    mode = playVideo("outro.smk", finishOutro, 200, 1);
  } else {
    mode = stageResultsMode(level);
  }
  setScreenMode(mode);
  routeScreenResize();
  return true;
}

// Step 15: a random strike of the idle lightning near a random player.
void strikeLightning() {
  if (!(lightningChance > 0.0f)) return;
  GameObject* lightning = poolRecordAt(objectPools[kPoolLightning], 0);
  // A strike under way keeps its state non-zero, and no new one is drawn until it returns to 0.
  if (!lightning || lightning->state != 0) return;
  const double p = std::pow(double(lightningChance), double(frameDelta));
  const float u = randomUnit();
  if (!(double(u) <= p)) return;
  // At least 1, because the remainder below would otherwise divide by zero.
  const int32_t count = playerCount > 0 ? playerCount : 1;
  GameObject* player = playerRecord(bsdRandom() % count);
  if (!player || !player->frame) return;
  KvV3d point = objectPosition(player);
  jitterGroundPosition(&point, 64.0f);
  // The place is set before the state, so the strike already has its point when setState runs.
  if (playHooks.setStrikePoint) playHooks.setStrikePoint(lightning, point.x, point.z);
  if (lightning->setState) lightning->setState(lightning, 1);
}

// Step 17: every record thinks, live or not, in the families' fixed order.
void thinkAll() {
  for (int32_t i = 0; i < playerCount; i++)
    if (GameObject* p = playerRecord(i); p && p->think) p->think(p);
  // Differs from the registry order, with bolts and humans first. A family added to objectPools
  // must be added here as well, or its records will not think.
  static const uint32_t kOrder[] = {
      kPoolBolt,      kPoolHuman,       kPoolBirds,   kPoolSoldier, kPoolSpider,
      kPoolBuildings, kPoolCollectable, kPoolRaft,    kPoolLizard,  kPoolFactoryship,
      kPoolWaterfall, kPoolLightning,   kPoolVehicle, kPoolMammoth, kPoolYeti,
      kPoolScorpion,  kPoolTriceratops, kPoolBoss,
  };
  for (uint32_t row : kOrder) {
    // Players and bolts have thought by now and saw the value from the frame before; the humans
    // start from null.
    if (row == kPoolHuman) nearestHuman = nullptr;
    forEachRecord(objectPools[row], [](GameObject* o) {
      if (o->think) o->think(o);
    });
  }
}

bool mapListener(KvV3d* position, KvV3d* right) {
  // A negative view mode is the map. There the player's own position and right axis are handed
  // out; in other modes, or without a player's frame, false is returned and the outputs stay
  // untouched.
  if (viewMode >= 0) return false;
  GameObject* player = localPlayer();
  if (!player || !player->frame) return false;
  *position = objectPosition(player);
  *right = frameRow(player->frame, 0);
  return true;
}

void applyPaletteAtOnce(const uint8_t* entries) { fadePaletteTo(1.0f, entries, 1); }

void playFrameRouted() { playFrame(1); }
void playLeave() { releaseplay(); }

}  // namespace

// With render 0 the whole step still runs and drawing alone is left out. A missing local player is
// allowed: fields is then false and the steps that read the player are passed over.
void playFrame(int32_t render) {
  GameObject* player = localPlayer();
  PlayerObject* f = player ? asPlayer(player) : nullptr;
  const bool fields = f != nullptr;
  const double clock = gameClock;

  // 1. Music: the attack loop while the attack lasts, else the level's.
  const bool attacked = !(clock > attackMusicUntil);
  // Neither emitter is stopped here; the change between them is made by volume alone.
  setEmitterParam(musicEmitter, kEmitterVolume, attacked ? 0 : musicVolume);
  setEmitterParam(attackLoopEmitter, kEmitterVolume, attacked ? musicVolume : 0);

  // 2. Too few humans left.
  if (!inNetworkGame() && stageFailState == 0 && !stageComplete &&
      humansTotal - humansLost < minSave) {
    // With 20 humans and 12 to save, the ninth loss leaves 11 and brings this on. The new value
    // keeps the line from repeating, and a single-player stage can still be completed when no
    // factory ship is active.
    stageFailState = 1;
    showTextLine(-1, LanguageStrings[kTextTooFewHumans], 24.0f, kSampleTooFewHumans);
  }

  // 3. The lock of weapon slot 4.
  if (fields && !f->lockTarget && f->weapon == uint32_t(kLockWeapon)) {
    // If no target is found, lockTarget stays null and the search is made again next frame.
    f->lockTarget = getAimTarget();
    f->lockUntil = float(clock + kLockDuration);
  }

  // 4. The palette fade, and a paused frame.
  const int32_t fading = stepPaletteFade(frameDelta);
  // Without a fade the frame's time is taken back off the clock, so timers measured against it do
  // not run down during a pause. With a fade running the view is updated instead.
  if (paused) {
    if (fading == 0)
      gameClock -= double(frameDelta);
    else
      updateView(render);
    return;
  }

  if (fields) {
    // 5. The held vertical input.
    if (player->state == 1) {
      // Input 0.9 with rate 0.5 over 0.4 time units would reach 1.1 and is held at 1.0.
      double v = double(f->verticalInput) + double(frameDelta) * heldVerticalRate;
      if (v < -1.0) v = -1.0;
      if (v > 1.0) v = 1.0;
      f->verticalInput = float(v);
    }
    // A player without a status counts as having 1.0, which keeps the low-energy warning silent.
    const float energy = f->status ? f->status->energy : 1.0f;
    // 6. Forced back to the ground form.
    if ((player->state == 3 || player->state == 4) && energy <= kLeastFlightEnergy)
      startPlayerTransform(1, player);
    // 7. Warning sounds.
    if (soundEnabled) {
      const float health = f->health;
      // Health comes first: at 20 the warning returns after 240 units, at 4 after 60. The energy
      // warning is considered at health 25 or more, in state 4.
      if (health < 25.0f && gameClock > warningSoundTime) {
        warningSoundTime = float(gameClock + (health < 5.0f ? 60.0 : 240.0));
        startEmitter(kSampleLowHealth, 8, nullptr);
      } else if (health >= 25.0f && player->state == 4 && energy < 0.1f &&
                 gameClock > warningSoundTime) {
        warningSoundTime = float(gameClock + 180.0);
        startEmitter(kSampleLowEnergy, 8, nullptr);
      }
    }
  }
  if (soundEnabled) updateSound();

  // 8. The local player's death.
  if (fields && player->state == 0) {
    if (!inNetworkGame()) {
      endStageNow();
      return;
    }
    // The flag makes the message and the delay start once; later frames wait for the timer while
    // the game goes on around the dead player.
    if (!f->endSequence) {
      f->endSequence = 1;
      stageEndTimer = float(gameClock + kNetworkDeathDelay);
      if (soundEnabled) clearEmitters();
      showTextLine(localPlayerIndex, LanguageStrings[kTextYouDied], 500000.0f, kSampleDeath);
    } else if (gameClock > stageEndTimer) {
      endStageNow();
      return;
    }
  }

  // 9. The stage's goal.
  const int32_t level = currentLevel;
  const bool shipsActive = anyFactoryshipActive();
  // Alone, saving minSave humans or having no active factory ship is enough. In a network game the
  // humans must all be accounted for, such as 7 saved and 3 lost of 10, and the ships do not
  // count.
  if (level < kLastLevel) {
    bool met = stageFailState == 3 && liveCreatureCount == 0;
    if (inNetworkGame()) {
      met = met || (stageFailState == 0 && humansSaved + humansLost == humansTotal);
    } else {
      met = met || (stageFailState == 0 && humansSaved >= minSave) || !shipsActive;
    }
    if (met) {
      stageFailState = 0;
      stageComplete = 1;
    }
  } else {
    // Worked out afresh on each frame, while on earlier levels the flag is left set once the goal
    // has been met.
    stageComplete = wingStillStands() ? 0 : 1;
  }

  // True implies that player and f are not null, which runFinale relies on.
  const bool ended = fields && f->endSequence;
  if (inNetworkGame()) {
    // 10. The host of a cooperative game ends it for everyone.
    if (isNetworkHost() && !versusGame && stageComplete) {
      sendGameOver();
      if (player && player->setState) player->setState(player, 0);
    }
  } else if (!ended) {
    // 11. The line that says the stage is done, every 24 units.
    const bool bossDone =
        bossType == -1 || (bossesLaunched != 0 && bossesLaunched == bossesKilled) || !shipsActive;
    // A boss must have been launched before the kills count, otherwise 0 launched and 0 killed
    // would pass as a victory. The timer spaces out the repeats.
    if (stageComplete && bossDone && gameClock > stageEndTimer) showStageEndLine(f);
  } else if (runFinale(player, f)) {
    // 12. The finale ended the frame.
    return;
  }

  // 13. Animated textures, one frame each time unit.
  if (gameClock - double(lastTextureStep) >= 1.0) {
    // One step is made however much time has passed: a jump of 5 units still advances each texture
    // by one frame.
    lastTextureStep = float(gameClock);
    for (int32_t i = 0; i < animatedTextureCount; i++)
      if (animatedTextures[i]) KvAdvanceTextureFrame(animatedTextures[i]);
  }
  // 14. Fire effects whose update was asked for.
  updateRequestedFireEffects();
  // 15. Lightning.
  if (!inNetworkGame() || isNetworkHost()) strikeLightning();
  // 16. The network frame.
  if (inNetworkGame()) netFrame();
  // 17. Think.
  thinkAll();
  // 18. The view.
  updateView(render);
}

void updateView(int32_t render) {
  // The camera and the explored cells are brought up to date even when nothing is drawn, so the
  // map does not fall behind.
  updateCamera();
  revealExploredCells();
  if (!render) return;
  if (viewMode < 0)
    drawMapScreen();
  else
    renderView();
}

void playResize(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return;
  const float aspect = float(double(height) / double(width));
  if (viewportCamera) KvSetCameraViewwindow(viewportCamera, 1.0f, aspect);
  // The size is cut down to fortieths of the width. A viewSize of 0.76 gives 30 steps, or three
  // quarters: in a 640 by 480 area the view becomes 480 by 360.
  const int32_t steps = int32_t(double(viewSize) * 40.0);
  const int32_t w = int32_t(double(steps) * 0.025 * width);
  const int32_t h = int32_t(double(w) * aspect);
  viewRect[0] = x + (viewWidth - w) / 2;
  viewRect[1] = y + (viewHeight - h) / 2;
  viewRect[2] = w;
  viewRect[3] = h;
  fullRedrawFrames++;
  setViewportRect(viewportCamera, viewRect[0], viewRect[1], w, h);
  playFrameEndHook();
}

void playLeftButtonDown(float x, float y, uint32_t modifiers, int32_t player) {
  buttonDown(0, x, y, modifiers, player);
}

void playRightButtonDown(float x, float y, uint32_t modifiers, int32_t player) {
  buttonDown(1, x, y, modifiers, player);
}

void playPointerMove(float x, float y, int32_t player) {
  GameObject* p = playerRecord(player);
  PlayerObject* f = controllable(p);
  if (!f || paused) return;
  const uint32_t buttons = f->pointerButtons;
  if (buttons == 1 && playerHooks.fireWeapon) playerHooks.fireWeapon(p);
  // An unchanged point is ignored, so a repeated event does not overwrite turn or vertical input
  // that came from elsewhere.
  if ((buttons == 1 || buttons == 2) && (x != lastPointerX || y != lastPointerY)) {
    f->turnInput = x;
    f->verticalInput = y;
  }
  if (player == localPlayerIndex) {
    lastPointerX = x;
    lastPointerY = y;
  }
}

void playLeftButtonUp(int32_t player) {
  GameObject* p = playerRecord(player);
  PlayerObject* f = controllable(p);
  // With no button value held the release is dropped and no key-up is sent.
  if (!f || f->pointerButtons == 0) return;
  keyUpThrough(buttonKey(0), 0, player);
}

void playRightButtonUp(int32_t player) {
  GameObject* p = playerRecord(player);
  PlayerObject* f = controllable(p);
  if (!f || f->pointerButtons == 0) return;
  // Done before the key-up goes out, so its handler finds 2 after a Shift press left 3, while a
  // value of 1 is kept.
  if (f->pointerButtons != 1) f->pointerButtons = 2;
  keyUpThrough(buttonKey(1), 0, player);
}

int32_t stageResultsMode(int32_t level) {
  // Without a front end the closing video plays instead, and its end quits the program.
  if (frontEndHooks.enterStageResults) return frontEndHooks.enterStageResults(level);
  return playClosingVideo();
}

int32_t finishOutro() { return stageResultsMode(currentLevel); }

int32_t playClosingVideo() { return playVideo("TEXT.SMK", quitAfterVideo, 480, 1); }

int32_t quitAfterVideo() {
  quitFlag = 1;
  return kModeNone;
}

void installPlayScreen() {
  // Fields of the row that are not named here keep their values. The keyDown and keyUp entries
  // also receive the presses that the pointer buttons stand for.
  ScreenModeHandlers& row = screenModeHandlers[kModePlay];
  row.resize = playResize;
  row.leftButtonDown = playLeftButtonDown;
  row.rightButtonDown = playRightButtonDown;
  row.pointerMove = playPointerMove;
  row.leftButtonUp = playLeftButtonUp;
  row.rightButtonUp = playRightButtonUp;
  row.keyDown = standInPlayKeyDown;
  row.keyUp = standInPlayKeyUp;
  row.frame = playFrameRouted;
  row.leave = playLeave;
  soundListenerHook = mapListener;
  applyLevelPalette = applyPaletteAtOnce;
  installCameraRig();
}
