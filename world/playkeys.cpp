// STAND-IN: see playkeys.h.
#include "world/playkeys.h"

#include "shell/clock.h"
#include "shell/keys.h"
#include "shell/language.h"
#include "shell/modes.h"
#include "shell/screen.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "world/camerarig.h"
#include "world/hud.h"
#include "world/leveltable.h"
#include "world/mapscreen.h"
#include "world/netframe.h"
#include "world/play.h"
#include "world/players.h"
#include "world/playstandins.h"
#include "world/standins.h"
#include "world/weapons.h"

namespace {

constexpr uint8_t kThrustForward = 1;
constexpr uint8_t kThrustBackward = 255;  // -1 as the byte stores it
constexpr int32_t kCameraViews = 9;
constexpr int32_t kTextHudOn = 94, kTextHudOff = 95;
constexpr int32_t kTextShadowsOn = 92, kTextShadowsOff = 93;
constexpr float kToggleLineTime = 24.0f;

// The view of each camera command, F1 first.
constexpr int32_t kCameraViewModes[kCameraViews] = {0, 7, 6, 9, 2, 3, 4, 5, 1};

bool mapOpen() { return viewMode < 0; }
void closeMap() { setViewMode(-1 - viewMode); }

// The command bound to a key, kCommandNone for a code that is not a key.
int32_t commandOf(int32_t key) {
  if (key < 0 || key >= kKeyBindingCount) return kCommandNone;
  return KeyBindings[key] & kKeyCommandMask;
}

// The player record a key may steer, null when its keys are ignored: out
// of play, destroyed in a single-player game, or flying out of its stage.
PlayerObject* steered(int32_t player) {
  GameObject* o = playerRecord(player);
  if (!o || o->state == 0) return nullptr;
  if (o->state == 5 && !inNetworkGame()) return nullptr;
  PlayerObject* f = asPlayer(o);
  return f->endSequence ? nullptr : f;
}

// A weapon slot other than 0 is taken only with rounds in it; only the
// guided slots keep the lock.
void selectWeapon(PlayerObject* f, uint32_t slot) {
  if (slot != kFreeWeapon && (!f->status || f->status->ammo[slot] == 0)) return;
  f->weapon = slot;
  if (slot != 3 && slot != 4) f->lockTarget = nullptr;
}

}  // namespace

void standInPlayKeyDown(int32_t key, uint32_t, int32_t player) {
  PlayerObject* f = steered(player);
  if (!f || chatActive || paused) return;
  GameObject* o = &f->object;
  const int32_t command = commandOf(key);
  if (command >= kCommandCameraView1 && command < kCommandCameraView1 + kCameraViews) {
    const int32_t mode = kCameraViewModes[command - kCommandCameraView1];
    // The straight-down view is not offered on the last level.
    if (mode != kViewTop || currentLevel < kLastLevel) setViewMode(mode);
    return;
  }
  switch (command) {
    case kCommandFire:
    case kCommandFireRight:
      f->pointerButtons = 1;
      if (playerHooks.fireWeapon) playerHooks.fireWeapon(o);
      break;
    case kCommandAltControl:
    case kCommandAltControlRight:
      f->altInput = 1;
      break;
    case kCommandUp:
      if (o->state == 4)
        f->verticalInput = -1.0f;
      else
        heldVerticalRate = -kHeldVerticalRate;
      break;
    case kCommandDown:
      if (o->state == 4)
        f->verticalInput = 1.0f;
      else
        heldVerticalRate = kHeldVerticalRate;
      break;
    case kCommandLeft:
      f->turnInput = -1.0f;
      break;
    case kCommandRight:
      f->turnInput = 1.0f;
      break;
    case kCommandForward:
      f->thrustInput = kThrustForward;
      break;
    case kCommandBackward:
      f->thrustInput = kThrustBackward;
      break;
    case kCommandChangeForm:
      if (o->state != 5 && gameClock > f->frozenUntil)
        startPlayerTransform(o->state == 1 || o->state == 2 ? 0 : 1, o);
      break;
    case kCommandUseItem:
      useItem(o);
      break;
    case kCommandPrevItem:
      cycleItem(o, 1);
      break;
    case kCommandNextItem:
      cycleItem(o, 0);
      break;
    case kCommandToggleMap:
      if (currentLevel >= kLastLevel) break;
      if (mapOpen()) {
        closeMap();
      } else {
        viewMode = -1 - viewMode;
        openMapScreen();
      }
      break;
    case kCommandToggleHudPanels:
      // The cockpit keeps its panels, with the map open over it as well.
      if (viewMode == kViewCockpit || viewMode == -1 - kViewCockpit) break;
      hudPanelsOn = hudPanelsOn ? 0 : 1;
      showTextLine(player, LanguageStrings[hudPanelsOn ? kTextHudOn : kTextHudOff], kToggleLineTime,
                   -1);
      if (hudPanelsOn)
        showHudPanels(2);
      else
        hideHudPanels(0);
      break;
    case kCommandToggleShadows:
      shadowsOn = shadowsOn ? 0 : 1;
      showTextLine(player, LanguageStrings[shadowsOn ? kTextShadowsOn : kTextShadowsOff],
                   kToggleLineTime, -1);
      break;
    case kCommandQuit:
      // With the map open the key only closes it.
      if (mapOpen()) {
        closeMap();
        break;
      }
      // The closing video, after which the program ends.
      if (soundEnabled) detachEmitters();
      setScreenMode(playClosingVideo());
      routeResize(viewX, viewY, viewWidth, viewHeight);
      break;
    default:
      if (command >= kCommandSelectWeapon0 && command < kCommandSelectWeapon0 + 9)
        selectWeapon(f, uint32_t(command - kCommandSelectWeapon0));
      break;
  }
}

void standInPlayKeyUp(int32_t key, uint32_t, int32_t player) {
  GameObject* o = playerRecord(player);
  if (!o) return;
  PlayerObject* f = asPlayer(o);
  switch (commandOf(key)) {
    case kCommandFire:
    case kCommandFireRight:
      f->pointerButtons = 2;
      break;
    case kCommandAltControl:
    case kCommandAltControlRight:
      f->altInput = 0;
      f->verticalInput = 0.0f;
      break;
    case kCommandUp:
    case kCommandDown:
      if (o->state == 4)
        f->verticalInput = 0.0f;
      else
        heldVerticalRate = 0.0f;
      break;
    case kCommandLeft:
    case kCommandRight:
      f->turnInput = 0.0f;
      break;
    case kCommandForward:
    case kCommandBackward:
      f->thrustInput = 0;
      break;
    default:
      break;
  }
}
