// The play screen's key commands, the chat line and the screenshot writer.
#include "world/playkeys.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/hostfile.h"
#include "shell/clock.h"
#include "shell/entry.h"
#include "shell/gamma.h"
#include "shell/keys.h"
#include "shell/language.h"
#include "shell/modes.h"
#include "shell/screen.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "world/camerarig.h"
#include "world/hud.h"
#include "world/levels.h"
#include "world/leveltable.h"
#include "world/mapscreen.h"
#include "world/netframe.h"
#include "world/play.h"
#include "world/players.h"
#include "world/playstandins.h"
#include "world/standins.h"
#include "world/textlines.h"
#include "world/view.h"
#include "world/weapons.h"

// Holds the prompt and the typed text as one zero-terminated string. startChat writes the prompt,
// editChatLine changes what follows it, and the whole string is what gets sent.
char chatBuffer[kChatBufferBytes];
int32_t chatCursor = 0;
int32_t chatPromptLength = 0;
// 1 while the prompt in chatBuffer has not been measured yet. The first key of a line measures it
// and clears this; ending the line sets it again for the next prompt.
uint8_t chatFresh = 1;
// Set once a letter or digit has been typed, so that Return does not send a bare prompt or one
// followed by spaces alone.
uint8_t chatHasText = 0;
// Starts at 0 in each run, so the file names begin again at screen0.bmp.
int32_t screenshotCounter = 0;

namespace {

constexpr uint8_t kThrustForward = 1;
constexpr uint8_t kThrustBackward = 255;  // -1 as the byte stores it
constexpr int32_t kCameraViews = 9;
constexpr float kToggleLineTime = 24.0f;
constexpr float kLockLineTime = 36.0f;
constexpr float kLockTime = 36.0f;
// Any negative lockUntil means a lock without expiry; toggleLock tells the two kinds apart by the
// sign.
constexpr float kLockHeld = -1.0f;
constexpr float kPauseLineTime = 500000.0f;
constexpr float kPaletteFadeTime = 3.0f;
constexpr float kGammaFadeTime = 1.0f;
constexpr double kPauseDarkening = 0.75;
constexpr float kViewSizeStep = 0.025f;
constexpr float kSmallestView = 0.25f;
constexpr double kGammaStep = 0.1;
constexpr double kLeastGamma = 0.5, kMostGamma = 2.5;
constexpr int32_t kChatLastColumn = 39;  // the cursor's limit: 39 characters
constexpr uint32_t kPickUpMask = 0x20;
constexpr uint32_t kTurnCommonMask = 0x10, kTurnPlayerMask = 0x200;
constexpr int32_t kPaletteBytes = 256 * 4;
constexpr int32_t kBitmapHeaderBytes = 54;

enum : int32_t {
  kTextRadarWider = 86,
  kTextRadarNarrower = 87,
  kTextMissileCameraOn = 90,
  kTextMissileCameraOff = 91,
  kTextShadowsOn = 92,
  kTextShadowsOff = 93,
  kTextHudOn = 94,
  kTextHudOff = 95,
  kTextPaused = 98,
  kTextLockHeld = 99,
  kTextLockTimed = 100,
};
constexpr int32_t kLockHeldSample = 103;

// The view of each camera command, F1 first.
constexpr int32_t kCameraViewModes[kCameraViews] = {0, 7, 6, 9, 2, 3, 4, 5, 1};

// An open map is stored in viewMode itself as -1 - mode, which keeps the view to return to. View 2
// becomes -3 under the map, and closing computes -1 - (-3) = 2. The offset of 1 lets view 0 be
// told from its map form, -1.
bool mapOpen() { return viewMode < 0; }
void closeMap() { setViewMode(-1 - viewMode); }
bool shifted(uint32_t modifiers) { return (modifiers & kModifierShift) != 0; }
bool singlePlayer() { return !inNetworkGame(); }

// The command bound to a key, kCommandNone for a code that is not a key.
int32_t commandOf(int32_t key) {
  // The range test protects the table lookup, since key codes are used directly as indices.
  if (key < 0 || key >= kKeyBindingCount) return kCommandNone;
  return KeyBindings[key] & kKeyCommandMask;
}

void line(int32_t player, int32_t text, float duration, int32_t sample = -1) {
  showTextLine(player, LanguageStrings[text], duration, sample);
}

// The palette as it is now faded to again over duration: shown through a
// new gamma, or darkened first by factor.
void fadeToCurrentPalette(float duration, double factor = 1.0) {
  uint8_t palette[kPaletteBytes] = {};
  if (!KvIsEngineOpen() || !KvGetPaletteEntries(0, 256, palette)) return;
  // Scales the three colour bytes and leaves the fourth byte of each entry alone. The product is
  // cut to a whole number: with factor 0.75 a value of 201 gives 150.75 and is stored as 150.
  if (factor != 1.0)
    for (int32_t i = 0; i < 256; i++)
      for (int32_t c = 0; c < 3; c++)
        palette[i * 4 + c] = uint8_t(int32_t(double(palette[i * 4 + c]) * factor));
  fadePaletteTo(duration, palette, 0);
}

void resizePlayScreen() { routeResize(viewX, viewY, viewWidth, viewHeight); }

// A weapon slot other than 0 is taken only with rounds in it; only the
// guided slots keep the lock.
void selectWeapon(PlayerObject* f, uint32_t slot) {
  // The slot indexes ammo directly, so callers must pass one below kWeaponSlots; playKeyDown
  // passes 0 to 8. A refused slot leaves both the weapon and the lock as they were.
  if (slot != kFreeWeapon && (!f->status || f->status->ammo[slot] == 0)) return;
  f->weapon = slot;
  if (slot != 3 && slot != 4) f->lockTarget = nullptr;
}

void startChat(int32_t player) {
  char name[kChatBufferBytes];
  standInGetPlayerDisplayName(playerRecord(player), name, sizeof name);
  // The name is cut so that the prompt's "- " and one typed character fit.
  const size_t length = std::min(std::strlen(name), kChatBufferBytes - 4);
  std::memcpy(chatBuffer, name, length);
  // Three bytes, so that the terminator is copied along with the prompt's two characters.
  std::memcpy(chatBuffer + length, "- ", 3);
  chatActive = 1;
  placeChatLine(int32_t(std::strlen(chatBuffer)));
}

void toggleLock(PlayerObject* f, int32_t player) {
  if (!f->lockTarget) return;
  // Switches between a timed and a held lock. Going back to timed starts a full new period from
  // the present game clock; the time left before the lock was held is not kept.
  if (f->lockUntil >= 0.0f) {
    f->lockUntil = kLockHeld;
    line(player, kTextLockHeld, kLockLineTime, kLockHeldSample);
  } else {
    f->lockUntil = float(gameClock + kLockTime);
    line(player, kTextLockTimed, kLockLineTime);
  }
}

// The map is closed first, so the pause line and the darkened palette belong to the normal view.
// The line's duration is long enough to keep it up until unpause replaces it.
void pause(int32_t player) {
  if (mapOpen()) closeMap();
  setGamePaused(1);
  if (soundEnabled) detachEmitters();
  line(player, kTextPaused, kPauseLineTime);
  fadeToCurrentPalette(kPaletteFadeTime, kPauseDarkening);
}

void unpause(int32_t player) {
  setGamePaused(0);
  // A blank line with no duration takes the place of the long-lasting pause line.
  showTextLine(player, " ", 0.0f, -1);
  fadeToCurrentPalette(kPaletteFadeTime);
}

void changeGamma(double step) {
  const double gamma = double(getGamma()) + step;
  // Both limits are exclusive, and a step that would reach or pass one is dropped, not clamped:
  // from 2.45 a step up gives 2.55 and gamma stays at 2.45. The fade below runs in either case.
  if (gamma > kLeastGamma && gamma < kMostGamma) setGamma(float(gamma));
  fadeToCurrentPalette(kGammaFadeTime);
}

// At a limit the function returns early and no resize is made. A step that would overshoot is
// clamped: 0.26 less 0.025 is 0.235, so the size becomes 0.25.
void changeViewSize(bool larger) {
  if (larger) {
    if (viewSize >= 1.0f) return;
    viewSize = std::min(1.0f, float(viewSize + double(currentFrameDelta()) * kViewSizeStep));
  } else {
    if (viewSize <= kSmallestView) return;
    viewSize = std::max(kSmallestView, float(double(viewSize) - kViewSizeStep));
  }
  resizePlayScreen();
}

// Turns the player half round about the y axis by changing its frame at once. In a network game
// the new state is sent afterwards, so the message follows the turn; the sender may be unset and
// is tested first.
void turnAround(GameObject* o) {
  KvRotateMatrix(o->frame, 0.0f, 1.0f, 0.0f, 180.0f, kKvCombinePre);
  if (inNetworkGame() && netSenders.playerState)
    netSenders.playerState(o, 0, o->state, 0, kTurnCommonMask, kTurnPlayerMask);
}

void toggleMap() {
  // The last level has no map, so the command does nothing there.
  if (currentLevel >= kLastLevel) return;
  if (mapOpen()) {
    closeMap();
  } else {
    // The mode is encoded before openMapScreen runs, so mapOpen is already true during that call.
    viewMode = -1 - viewMode;
    openMapScreen();
  }
}

void quit() {
  // With the map open the command only closes it; it takes a second press to leave the game.
  if (mapOpen()) {
    closeMap();
    return;
  }
  if (soundEnabled) detachEmitters();
  setScreenMode(playClosingVideo());
  resizePlayScreen();
}

void takeScreenshot() {
  char name[32];
  std::snprintf(name, sizeof name, "screen%d.bmp", int(screenshotCounter));
  // Counts up whether or not the save succeeds, so a failed number is not tried again.
  screenshotCounter++;
  saveScreenshot(name);
}

}  // namespace

// Centres a line of length characters in 40 columns by putting half of the unused width on its
// left. A column is 8 units wide at view height 200 and 16 otherwise. At height 480 with 10
// characters, x is 30 * 8 = 240 and y is 480 - 272 = 208.
void placeChatLine(int32_t length) {
  const bool small = viewHeight == 200;
  chatY = viewHeight - (small ? 136 : 272);
  chatX = (40 - length) * (small ? 4 : 8);
}

// Takes one raw key code, not a command, and applies it to the line. Keys that are neither text
// nor editing keys leave the text unchanged. Returns the line's new x position.
int32_t editChatLine(int32_t key) {
  if (chatFresh) {
    // The terminator is forced before strlen so that the measurement cannot run past the buffer.
    chatBuffer[kChatBufferBytes - 1] = '\0';
    chatCursor = chatPromptLength = int32_t(std::strlen(chatBuffer));
    chatFresh = 0;
  }
  const bool digit = key >= '0' && key <= '9';
  const bool letter = key >= 'A' && key <= 'Z';
  if (key == kKeyBackspace) {
    // The cursor stops at the prompt's length, so Backspace cannot eat into the player's name.
    if (chatCursor > chatPromptLength) chatCursor--;
    chatBuffer[chatCursor] = '\0';
    if (chatCursor <= chatPromptLength) chatHasText = 0;
  } else if (key == kKeyReturn || key == kKeyEscape) {
    // Return and Escape both end the line and reset its state; they differ only in that Return
    // sends it first. Sending must come before the buffer is emptied.
    if (key == kKeyReturn && chatHasText)
      sendChatLine(uint8_t(currentLocalPlayerIndex()), chatBuffer);
    chatFresh = 1;
    chatBuffer[0] = '\0';
    chatHasText = 0;
    // The last character accepted goes to index 38 and its terminator to index 39. The prompt
    // counts towards this limit, so a longer name leaves less room for text.
    chatActive = 0;
  } else if ((key == kKeySpace || digit || letter) && chatCursor < kChatLastColumn) {
    chatBuffer[chatCursor++] = char(key);
    chatBuffer[chatCursor] = '\0';
    if (digit || letter) chatHasText = 1;
  }
  placeChatLine(chatCursor);
  return chatX;
}

namespace {

// Writes the low bytes of v with the least significant first, the order a bitmap header needs on
// any host. For example, 640 in four bytes becomes 128, 2, 0, 0.
void putWord(uint8_t* at, uint32_t v, int32_t bytes) {
  for (int32_t i = 0; i < bytes; i++) at[i] = uint8_t(v >> (8 * i));
}

}  // namespace

// Writes the viewport raster as an uncompressed bitmap of 24 bits per pixel, turning each palette
// index into a colour. Returns 1 only when the header, all rows and the closing of the file
// succeed; a failure after opening can leave an incomplete file behind.
int32_t saveScreenshot(const char* fileName) {
  KvRaster* raster = viewportRaster;
  if (!fileName || !raster) return 0;
  const int32_t width = KvGetRasterWidth(raster), height = KvGetRasterHeight(raster);
  const int32_t stride = KvGetRasterStride(raster);
  if (width <= 0 || height <= 0 || stride < width) return 0;
  uint8_t palette[kPaletteBytes] = {};
  // Without an open engine the palette stays all zero and the picture comes out black.
  if (KvIsEngineOpen()) KvGetPaletteEntries(0, 256, palette);
  FILE* file = hostOpen(fileName, "wb");
  if (!file) return 0;
  uint8_t header[kBitmapHeaderBytes] = {'B', 'M'};
  // Three bytes for each pixel: a 640 by 480 raster gives 921600, and with the 54 header bytes a
  // file size of 921654.
  const uint32_t dataBytes = uint32_t(width) * uint32_t(height) * 3u;
  putWord(header + 2, dataBytes + kBitmapHeaderBytes, 4);
  // The pixels start right after both headers, 14 bytes for the file and 40 for the image; the 40
  // is also stored as the second header's own size.
  putWord(header + 10, kBitmapHeaderBytes, 4);
  putWord(header + 14, 40, 4);
  putWord(header + 18, uint32_t(width), 4);
  putWord(header + 22, uint32_t(height), 4);
  putWord(header + 26, 1, 2);
  putWord(header + 28, 24, 2);
  bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
  uint8_t* pixels = KvLockRasterPixels(raster);
  if (pixels) {
    uint8_t* row = new uint8_t[size_t(width) * 3];
    // A positive height in the header means that the bottom row is stored first, so the raster is
    // read from its last row up. Rows are found by stride, which may be larger than the width.
    for (int32_t y = height - 1; y >= 0 && ok; y--) {
      const uint8_t* from = pixels + size_t(y) * size_t(stride);
      for (int32_t x = 0; x < width; x++) {
        const uint8_t* entry = palette + from[x] * 4;
        // The bitmap wants blue, green, red, the reverse of the palette entry's first three bytes.
        row[x * 3 + 0] = entry[2];
        row[x * 3 + 1] = entry[1];
        row[x * 3 + 2] = entry[0];
      }
      ok = std::fwrite(row, 1, size_t(width) * 3, file) == size_t(width) * 3;
    }
    delete[] row;
    KvUnlockRasterPixels(raster, pixels);
  }
  // Buffered data may reach the disk only on closing, so the result of fclose counts towards
  // success. It is called even after a failed write, to release the file.
  const bool closed = std::fclose(file) == 0;
  return ok && closed && pixels ? 1 : 0;
}

// Passes a key through a fixed order of gates: the player's state, then the chat line, then the
// pause, and only then the commands. The chat line comes before the binding lookup, so a letter
// bound to a command is typed and not carried out.
void playKeyDown(int32_t key, uint32_t modifiers, int32_t player) {
  GameObject* o = playerRecord(player);
  if (!o || o->state == kPlayerOut) return;
  PlayerObject* f = asPlayer(o);
  // A destroyed player's keys are ignored only in single play; in a network game they must get
  // through, because the respawn command is one of them.
  if ((o->state == kPlayerDestroyed && singlePlayer()) || f->endSequence) return;
  if (chatActive) {
    // Any other nonzero value of chatActive still swallows the key but edits nothing.
    if (chatActive == 1) editChatLine(key);
    return;
  }
  const int32_t command = commandOf(key);
  // While paused, the pause command is the only one heeded, and it lifts the pause.
  if (paused) {
    if (command == kCommandPause && singlePlayer()) unpause(player);
    return;
  }
  if (command >= kCommandCameraView1 && command < kCommandCameraView1 + kCameraViews) {
    const int32_t mode = kCameraViewModes[command - kCommandCameraView1];
    // The straight-down view is not offered on the last level.
    if (mode != kViewTop || currentLevel < kLastLevel) setViewMode(mode);
    return;
  }
  const bool shift = shifted(modifiers);
  switch (command) {
    case kCommandScreenshot:
      if (shift) takeScreenshot();
      break;
    case kCommandStartChat:
      if (shift && inNetworkGame()) startChat(player);
      break;
    case kCommandToggleTargetLock:
      toggleLock(f, player);
      break;
    case kCommandToggleMissileCamera:
      if (!shift) break;
      missileCamera = missileCamera ? 0 : 1;
      line(player, missileCamera ? kTextMissileCameraOn : kTextMissileCameraOff, kToggleLineTime);
      break;
    case kCommandPause:
      if (singlePlayer()) pause(player);
      break;
    case kCommandEndNetworkGame:
      // Only the host may end the game, and it sends the message before taking its own player out
      // of play.
      if (!shift || !isNetworkHost()) break;
      sendGameOver();
      if (o->setState) o->setState(o, kPlayerOut);
      break;
    case kCommandToggleHudPanels:
      // The cockpit keeps its panels, with the map open over it as well.
      if (viewMode == kViewCockpit || viewMode == -1 - kViewCockpit) break;
      hudPanelsOn = hudPanelsOn ? 0 : 1;
      line(player, hudPanelsOn ? kTextHudOn : kTextHudOff, kToggleLineTime);
      if (hudPanelsOn)
        showHudPanels(2);
      else
        hideHudPanels(0);
      break;
    case kCommandToggleShadows:
      shadowsOn = shadowsOn ? 0 : 1;
      line(player, shadowsOn ? kTextShadowsOn : kTextShadowsOff, kToggleLineTime);
      break;
    case kCommandSelectAimTarget:
      f->lockTarget = getAimTarget();
      // A new target gets a timed lock even if the previous lock was held; with no aim target the
      // lock is simply cleared.
      if (f->lockTarget) f->lockUntil = float(gameClock + kLockTime);
      break;
    case kCommandRespawn:
      if (inNetworkGame() && player == currentLocalPlayerIndex() && o->state == kPlayerDestroyed)
        respawnPlayer(o);
      break;
    case kCommandTogglePickUp:
      if (o->state == kPlayerGround) f->pickUpHumans = f->pickUpHumans ? 0 : 1;
      // A client sends this message after the command in any form, though the setting itself
      // changes only in the ground form.
      if (isNetworkClient() && netSenders.playerState)
        netSenders.playerState(o, 0, o->state, 0, 0, kPickUpMask);
      break;
    case kCommandChangeForm:
      // The ground form and the change into it lead to the air form (0); the remaining states lead
      // to the ground form (1). A change can thus be reversed halfway, but not while the player is
      // frozen.
      if (o->state != kPlayerDestroyed && gameClock > f->frozenUntil)
        startPlayerTransform(o->state == kPlayerGround || o->state == kPlayerMorphToGround ? 0 : 1,
                             o);
      break;
    case kCommandRadarWider:
      // The limit is tested before the range is doubled. Doubling and halving are exact here, so
      // one step wider and one narrower give back the same range.
      if (radarRange < kRadarRangeFarthest) {
        radarRange = float(double(radarRange) * 2.0);
        line(player, kTextRadarWider, kToggleLineTime);
      }
      break;
    case kCommandRadarNarrower:
      if (radarRange > kRadarRangeNearest) {
        radarRange = float(double(radarRange) * 0.5);
        line(player, kTextRadarNarrower, kToggleLineTime);
      }
      break;
    case kCommandTurnAround:
      turnAround(o);
      break;
    case kCommandToggleMap:
      toggleMap();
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
    case kCommandViewSmaller:
      if (shift)
        changeGamma(-kGammaStep);
      else
        changeViewSize(false);
      break;
    case kCommandViewLarger:
      if (shift)
        changeGamma(kGammaStep);
      else
        changeViewSize(true);
      break;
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
      // In the air form the key sets the player's own vertical input. In the other states it sets
      // the shared rate heldVerticalRate, with -1 and the negative rate both meaning up.
      if (o->state == kPlayerAir)
        f->verticalInput = -1.0f;
      else
        heldVerticalRate = -kHeldVerticalRate;
      break;
    case kCommandDown:
      if (o->state == kPlayerAir)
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
    case kCommandQuit:
      quit();
      break;
    case kCommandRestart:
      if (shift && singlePlayer()) {
        // The level is read again even though it is the one loaded: without
        // the reset the briefing shows and play goes on as it was.
        const int32_t mode = initPlay(currentLevel, kShowBriefing | kRestartLevel);
        // kModeNone means that there is no screen to enter, so the present one stays.
        if (mode != kModeNone) enterScreenMode(mode);
      }
      break;
    default:
      // The weapon commands are consecutive, so the distance from the first is the slot, 0 to 8.
      if (command >= kCommandSelectWeapon0 && command < kCommandSelectWeapon0 + 9)
        selectWeapon(f, uint32_t(command - kCommandSelectWeapon0));
      break;
  }
}

// Has none of the gates of playKeyDown: a key let go during a pause, while chatting or after the
// player's destruction still clears its input. Otherwise the input would stay on after the key was
// up.
void playKeyUp(int32_t key, uint32_t, int32_t player) {
  GameObject* o = playerRecord(player);
  if (!o) return;
  PlayerObject* f = asPlayer(o);
  switch (commandOf(key)) {
    case kCommandFire:
    case kCommandFireRight:
      // Gives the steering back to the pointer, which the press had replaced with the fire state.
      f->pointerButtons = 2;
      break;
    case kCommandAltControl:
    case kCommandAltControlRight:
      f->altInput = 0;
      // Letting go of the alternative control also centres the vertical input, so no pitch remains
      // from the time it was held.
      f->verticalInput = 0.0f;
      break;
    case kCommandUp:
    case kCommandDown:
      if (o->state == kPlayerAir)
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
