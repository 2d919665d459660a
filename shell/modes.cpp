// The main loop, the screen modes and their router, and demo input.
#include "shell/modes.h"

#include <bit>

#include "platform/input.h"
#include "platform/screen.h"
#include "shell/clock.h"
#include "shell/entry.h"
#include "shell/joystick.h"
#include "shell/keys.h"
#include "shell/screen.h"
#include "shell/settings.h"
#include "shell/video.h"

int32_t ScreenMode = kModeNone;
uint8_t paused = 0;
float pointerX = 0.0f, pointerY = 0.0f;
uint32_t joystickButtonMemory = 0;
FILE* demoStream = nullptr;
int32_t demoPlaying = 0;
uint8_t demoStartPending = 0;
uint8_t demoDamaged = 0;

namespace {

bool cursorIsShown = true;
// The last tick the demo stream gave: kept when the stream runs out, so that
// the frames after its end do not wait.
uint32_t demoTick = 0;

// The joystick's buttons 3 and 4 are these game keys.
constexpr int32_t kJoystickKey3 = kKeyJoystickButton1 + 2;
constexpr int32_t kJoystickKey4 = kKeyJoystickButton1 + 3;

const ScreenModeHandlers* currentHandlers() {
  if (ScreenMode < 0 || ScreenMode >= kScreenModeCount) return nullptr;
  return &screenModeHandlers[ScreenMode];
}

// LevelReady: the event itself goes nowhere; play starts and is laid out.
void startPlayFromLevelReady() { enterScreenMode(worldServices.startPlay()); }
void levelReadyButton(float, float, uint32_t, int32_t) { startPlayFromLevelReady(); }
void levelReadyKey(int32_t, uint32_t, int32_t) { startPlayFromLevelReady(); }

}  // namespace

constexpr ScreenModeHandlers kLevelReadyHandlers = {
    nullptr, levelReadyButton, levelReadyButton, nullptr, nullptr,
    nullptr, levelReadyKey,    nullptr,          nullptr, nullptr,
};
// The video player's row: a key or button may end the video, the frame shows
// the next picture, and leaving closes the video and restores the view.
const ScreenModeHandlers kVideoHandlers = {
    onVideoResize,    onVideoButton, onVideoButton, ignoreVideoEvent, ignoreVideoEvent,
    ignoreVideoEvent, onVideoKey,    nullptr,       runVideoFrame,    closeVideo,
};

ScreenModeHandlers screenModeHandlers[kScreenModeCount] = {
    {}, kLevelReadyHandlers, {}, {}, kVideoHandlers};

// ---------------------------------------------------------------------------
// Modes and the cursor
// ---------------------------------------------------------------------------

void setScreenMode(int32_t mode) {
  ScreenMode = mode;
  switch (mode) {
    case kModePlay:
      clipCursorToWindow(paused ? 0 : 1);
      showCursorFlag(paused ? 1 : 0);
      break;
    case kModeVideo:
      clipCursorToWindow(0);
      showCursorFlag(0);
      break;
    default:
      clipCursorToWindow(0);
      showCursorFlag(fullScreen ? 0 : 1);
      break;
  }
}

void enterScreenMode(int32_t mode) {
  setScreenMode(mode);
  routeResize(viewX, viewY, viewWidth, viewHeight);
}

void setGamePaused(uint8_t flag) {
  paused = flag;
  setScreenMode(ScreenMode);
}

void clipCursorToWindow(int32_t force) {
  // The platform keeps the cursor inside the client area; in full screen
  // (the whole display) 4 pixels short of its edges.
  if (!force && !(appActive && fullScreen)) {
    screenClipCursor(false);
    return;
  }
  screenClipCursor(true, fullScreen ? kFullScreenCursorInset : 0);
}

void showCursorFlag(int32_t show) {
  const bool wanted = show != 0;
  if (wanted == cursorIsShown) return;
  screenShowCursor(wanted);
  cursorIsShown = wanted;
}

bool cursorShown() { return cursorIsShown; }

void resetCursorState() { cursorIsShown = true; }

void getVirtualScreenRect(int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  const int32_t w = viewWidth >= 640 ? 640 : 320;
  const int32_t h = viewWidth >= 640 ? 400 : 200;
  if (x) *x = (viewWidth - w) / 2;
  if (y) *y = (viewHeight - h) / 2;
  if (width) *width = w;
  if (height) *height = h;
}

// ---------------------------------------------------------------------------
// The routers
// ---------------------------------------------------------------------------

void routeResize(int32_t x, int32_t y, int32_t width, int32_t height) {
  const ScreenModeHandlers* h = currentHandlers();
  if (!h || !h->resize) return;
  if (ScreenMode == kModeFrontEnd || ScreenMode == kModeStageResults)
    getVirtualScreenRect(&x, &y, &width, &height);
  h->resize(x, y, width, height);
}

void routeLeftButtonDown(float x, float y, uint32_t modifiers, int32_t player) {
  const ScreenModeHandlers* h = currentHandlers();
  if (h && h->leftButtonDown) h->leftButtonDown(x, y, modifiers, player);
}

void routeRightButtonDown(float x, float y, uint32_t modifiers, int32_t player) {
  const ScreenModeHandlers* h = currentHandlers();
  if (h && h->rightButtonDown) h->rightButtonDown(x, y, modifiers, player);
}

void routePointerMove(float x, float y, int32_t player) {
  const ScreenModeHandlers* h = currentHandlers();
  if (h && h->pointerMove) h->pointerMove(x, y, player);
}

void routeLeftButtonUp(int32_t player) {
  const ScreenModeHandlers* h = currentHandlers();
  if (h && h->leftButtonUp) h->leftButtonUp(player);
}

void routeRightButtonUp(int32_t player) {
  const ScreenModeHandlers* h = currentHandlers();
  if (h && h->rightButtonUp) h->rightButtonUp(player);
}

void routeKeyDown(int32_t key, uint32_t modifiers, int32_t player) {
  const ScreenModeHandlers* h = currentHandlers();
  if (h && h->keyDown) h->keyDown(key, modifiers, player);
}

void routeKeyUp(int32_t key, uint32_t modifiers, int32_t player) {
  const ScreenModeHandlers* h = currentHandlers();
  if (h && h->keyUp) h->keyUp(key, modifiers, player);
}

void runFrame() {
  // The ground motion of the play screen steps only in frames of 0.12 units
  // or more (at most 100 frames a second): a faster machine waits out the
  // rest of the frame, so that the vehicle still moves on land.
  if (ScreenMode == kModePlay && !demoPlaying) waitForLeastFrame(kLeastPlayFrame);
  stepClock(0);
  const ScreenModeHandlers* h = currentHandlers();
  if (h && h->frame) h->frame();
}

void leaveScreenMode() {
  pumpMessagesExceptInput();
  const ScreenModeHandlers* h = currentHandlers();
  if (h && h->leave) h->leave();
}

// ---------------------------------------------------------------------------
// Demo input
// ---------------------------------------------------------------------------

namespace {

bool readWord(uint32_t& out) {
  uint8_t b[4];
  if (!demoStream || std::fread(b, 1, 4, demoStream) != 4) return false;
  out = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
  return true;
}

bool readReal(float& out) {
  uint32_t word;
  if (!readWord(word)) return false;
  out = std::bit_cast<float>(word);
  return true;
}

bool readDemoDelta(float* delta) { return readReal(*delta); }

// A recorded Escape: the start-up videos again (and, with -demo, another
// demo after them).
void endDemoOnEscape() {
  closeDemoStream();
  stopDemoPlayback();
  leaveScreenMode();
  enterScreenMode(playStartUpVideos());
}

// Keys are recorded from real keys: anything outside the game key codes is
// no key and is passed over.
bool isGameKey(uint32_t key) { return key < uint32_t(kKeyBindingCount); }

}  // namespace

void resetDemoState() {
  closeDemoStream();
  demoPlaying = 0;
  demoStartPending = 0;
  demoDamaged = 0;
  demoTick = 0;
  setDemoDeltaReader(nullptr);
}

void stopDemoPlayback() {
  demoPlaying = 0;
  stopDemoTimer();
  setDemoDeltaReader(nullptr);
}

void closeDemoStream() {
  if (demoStream) std::fclose(demoStream);
  demoStream = nullptr;
}

bool readDemoFrame() {
  float x, y;
  if (readReal(x)) pointerX = x;
  if (readReal(y)) pointerY = y;
  uint32_t tag = 0;
  if (!readWord(tag)) return true;
  while (tag != kDemoFrameEnd) {
    switch (tag) {
      case kDemoKeyPress:
      case kDemoKeyRelease: {
        uint32_t key, modifiers;
        if (!readWord(key) || !readWord(modifiers)) return true;
        if (key == uint32_t(kKeyEscape)) {
          endDemoOnEscape();
          return true;
        }
        if (!isGameKey(key)) break;
        if (tag == kDemoKeyPress)
          routeKeyDown(int32_t(key), modifiers, localPlayerIndex);
        else
          routeKeyUp(int32_t(key), modifiers, localPlayerIndex);
        break;
      }
      case kDemoMove: {
        float mx, my;
        if (!readReal(mx) || !readReal(my)) return true;
        pointerX = mx;
        pointerY = my;
        break;
      }
      case kDemoLeftDown:
      case kDemoRightDown: {
        float bx, by;
        uint32_t modifiers;
        if (!readReal(bx) || !readReal(by) || !readWord(modifiers)) return true;
        pointerX = bx;
        pointerY = by;
        if (tag == kDemoLeftDown)
          routeLeftButtonDown(bx, by, modifiers, localPlayerIndex);
        else
          routeRightButtonDown(bx, by, modifiers, localPlayerIndex);
        break;
      }
      case kDemoLeftUp:
        routeLeftButtonUp(localPlayerIndex);
        break;
      case kDemoRightUp:
        routeRightButtonUp(localPlayerIndex);
        break;
      default:
        // A damaged stream: the program ends, but through its shut-down, so
        // that the settings are written and everything is given back.
        closeDemoStream();
        stopDemoPlayback();
        demoDamaged = 1;
        quitFlag = 1;
        return false;
    }
    // A handler may have ended the demo.
    if (!demoStream) return true;
    if (!readWord(tag)) return true;
  }
  return true;
}

void startDemoPlayback() {
  demoStartPending = 0;
  if (!demoStream || !startDemoTimer()) {
    // Nothing would move the recorded ticks on: the demo does not start,
    // and the level it loaded stays in play.
    closeDemoStream();
    demoPlaying = 0;
    return;
  }
  demoPlaying = 1;
  uint32_t start;
  if (readWord(start)) timerTicks.store(start);
  demoTick = timerTicks.load();
  setDemoDeltaReader(readDemoDelta);
  stepClock(1);
}

// ---------------------------------------------------------------------------
// The loop
// ---------------------------------------------------------------------------

namespace {

// Each of the four buttons whose state changed since the last poll gives
// one event.
void pollJoystick() {
  uint32_t buttons = joystickButtonMemory;
  readJoystick(0, &pointerX, &pointerY, &buttons);
  const uint32_t changed = buttons ^ joystickButtonMemory;
  for (int32_t b = 0; b < 4; b++) {
    if (!(changed & (1u << b))) continue;
    const bool down = buttons & (1u << b);
    switch (b) {
      case 0:
        if (down)
          routeLeftButtonDown(pointerX, pointerY, getModifierBits(), localPlayerIndex);
        else
          routeLeftButtonUp(localPlayerIndex);
        break;
      case 1:
        if (down)
          routeRightButtonDown(pointerX, pointerY, getModifierBits(), localPlayerIndex);
        else
          routeRightButtonUp(localPlayerIndex);
        break;
      default: {
        const int32_t key = b == 2 ? kJoystickKey3 : kJoystickKey4;
        if (down)
          routeKeyDown(key, getModifierBits(), localPlayerIndex);
        else
          routeKeyUp(key, getModifierBits(), localPlayerIndex);
        break;
      }
    }
  }
  joystickButtonMemory = buttons;
}

// The word a window message of the event would carry: the exit code is the
// last one the loop took. Activation, size, display change and close reach
// the window procedure directly and are not taken by the loop, so they
// leave it as it was.
int32_t messageWord(const InputEvent& e, int32_t previous) {
  switch (e.kind) {
    case kEventKeyDown:
    case kEventKeyUp:
      return gameKeyFromScanCode(e.scanCode);
    case kEventButtonDown:
    case kEventButtonUp:
    case kEventPointerMove:
      return int32_t(e.keyState);
    case kEventPaint:
      return 0;
    case kEventQuit:
      return e.code;
    default:
      return previous;
  }
}

}  // namespace

void runIdleTurn() {
  if (!demoPlaying) {
    if (inputDevice == kDeviceJoystick) pollJoystick();
  } else if (!readDemoFrame()) {
    return;
  }
  if (!demoStartPending) routePointerMove(pointerX, pointerY, localPlayerIndex);
  if (demoPlaying) {
    uint32_t tick;
    if (readWord(tick)) demoTick = tick;
    waitForDemoTick(demoTick);
    runFrame();
  } else if (demoStartPending) {
    startDemoPlayback();
  } else {
    runFrame();
    if (demoStartPending) startDemoPlayback();
  }
}

int32_t runMainLoop() {
  int32_t code = 0;
  demoDamaged = 0;
  while (!quitFlag) {
    InputEvent e;
    if (inputTake(e)) {
      code = messageWord(e, code);
      if (e.kind == kEventQuit) break;
      windowProc(e);
      continue;
    }
    runIdleTurn();
  }
  return demoDamaged ? 0 : code;
}
