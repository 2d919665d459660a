// The program's entry, start-up and shut-down, and the window procedure.
#include "shell/entry.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/kv.h"
#include "engine/kv_image.h"
#include "shell/clock.h"
#include "shell/display.h"
#include "shell/gamma.h"
#include "shell/joystick.h"
#include "shell/keys.h"
#include "shell/language.h"
#include "shell/modes.h"
#include "shell/random.h"
#include "shell/screen.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/standins.h"
#include "shell/transport.h"
#include "shell/video.h"

uint8_t appActive = 1;
uint8_t soundEnabled = 1;
uint8_t demoRequested = 0;
PlatformLock* instanceMutex = nullptr;
int32_t localPlayerIndex = 0;
int32_t networkGame = 0;
void (*entryTrace)(const char* step) = nullptr;

namespace {

// The entry's services when no world is linked into the program (the
// world installs its own before the program starts): no level state, and
// the program ends where it would load a level, saying so in one line.
void noLevelState() {}

int32_t noLevelLoad(int32_t level, int32_t) {
  std::printf(
      "lanternfjord: there is no world in this program, so it ends here, where level %d "
      "would load.\n",
      int(level));
  std::fflush(stdout);
  inputPostQuit(0);
  return kModeNone;
}

int32_t noPlay() { return kModePlay; }

// No world, no snapshots: no demo opens.
int32_t noSnapshot(int32_t) { return 0; }

}  // namespace

WorldServices worldServices = {
    standInResetPlayerNames, noLevelState, noSnapshot, noLevelLoad, noPlay, 1,
};

namespace {

// LanguageStrings of the entry's messages.
enum : int32_t {
  kTextCaption = 143,
  kTextAlreadyRunning = 144,
  kTextOneCopyOnly = 145,
  kTextNoFullScreen = 146,
  kTextNoEngine = 148,
  kTextNoDisplay = 149,
  kTextNoViewport = 150,
  kTextNoClock = 151,
  kTextUnsupported = 152,
};

constexpr int32_t kClientWidth = 640, kClientHeight = 400;
constexpr const char* kDeviceName = "MSWindows";
constexpr int32_t kTextureSearchTopOnly = 1;
constexpr int32_t kShapePathReplace = 1, kShapePathPrepend = 2;
constexpr const char* kInstanceLockName = "LanternFjord";
constexpr uint32_t kSoundRate = 11025;
constexpr int32_t kSoundBits = 8, kSoundSampleSlots = 136, kSoundChannels = 8;
constexpr int32_t kStartUpVideoHeight = 200;

// A size change that came while the display mode was changing, applied once
// the change is complete.
bool resizePending = false;
int32_t pendingWidth = 0, pendingHeight = 0;

void trace(const char* step) {
  if (entryTrace) entryTrace(step);
}

const char* languageText(int32_t number) {
  const char* t = LanguageStrings[number];
  return t ? t : "";
}

void errorBox(const char* text) {
  platformMessageBox(text, languageText(kTextCaption), kMessageIconError);
}
void errorBox(int32_t number) { errorBox(languageText(number)); }

// A window that cannot open shows no message box either: one line where the
// program was started says so, and how to run without a window.
void reportNoDisplay() {
  std::fprintf(stderr,
               "lanternfjord: no display can be opened (no X server or video driver); to run "
               "without a window, set LF_PLATFORM=headless\n");
}

// A start-up that cannot go on: everything opened so far is given back.
void failStartUp(int32_t text) {
  destroyViewport();
  closeDisplayAndEngine();
  errorBox(text);
  destroyMainWindow();
}

bool systemKeysReachGame() { return ScreenMode == kModePlay && !paused; }

bool mouseReachesGame() { return !demoPlaying && !demoStartPending && inputDevice == kDeviceMouse; }

bool isEnterKey(int32_t scanCode) {
  return scanCode == kScanEnter || scanCode == kScanEnter + 0x80;
}

// Any real key while a demo plays reaches the mode as Escape and ends the
// demo.
void endDemoByKey(bool demo) {
  if (!demo) return;
  closeDemoStream();
  stopDemoPlayback();
}

void keyDownHandling(int32_t scanCode) {
  const bool demo = demoPlaying != 0;
  const int32_t key = demo ? kKeyEscape : gameKeyFromScanCode(scanCode);
  if (!demo && key == lastKeyDown) return;  // auto-repeat
  lastKeyDown = key;
  routeKeyDown(key, getModifierBits(), localPlayerIndex);
  endDemoByKey(demo);
}

void keyUpHandling(int32_t scanCode) {
  const bool demo = demoPlaying != 0;
  const int32_t key = demo ? kKeyEscape : gameKeyFromScanCode(scanCode);
  routeKeyUp(key, getModifierBits(), localPlayerIndex);
  lastKeyDown = 0;
  endDemoByKey(demo);
}

// The sizes the platform reported while the mode changed are held back
// until the change is complete.
void takeSizesOfTheSwitch() {
  InputEvent e;
  while (inputTake(e, inputMask(kEventResize))) windowProc(e);
}

int32_t decimal(const char* word) {
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(word, &end, 10);
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return -1;
  return int32_t(v);
}

}  // namespace

// ---------------------------------------------------------------------------
// The program
// ---------------------------------------------------------------------------

bool platformIsWindows95Family() {
  const uint32_t v = platformGetVersion();
  const uint32_t major = v & 0xFF, minor = (v >> 8) & 0xFF;
  // The family's flag is shared with Win32s, which reports version 3.1.
  return (v & 0x80000000u) && (major > 3 || (major == 3 && minor >= 95));
}

int32_t WinMain(uintptr_t instance, uintptr_t previousInstance, const char* commandLine,
                int32_t showCommand) {
  // Window events that the screen layer dispatches come here.
  windowEventHandler = windowProc;
  // The demo state, the network flags and the transport, as at entry.
  resetDemoState();
  networkGame = 0;
  isHost = 0;
  if (ipx.opened) closeNetwork();
  ipx.packetsSent = ipx.packetsDelivered = ipx.packetsLost = 0;
  ScreenMode = kModeNone;
  paused = 0;
  quitFlag = 0;
  pointerX = pointerY = 0.0f;
  joystickButtonMemory = 0;
  demoRequested = 0;
  trace("settings read");
  readSettings();

  if (previousInstance) {
    const std::string text =
        std::string(languageText(kTextAlreadyRunning)) + " " + languageText(kTextOneCopyOnly);
    errorBox(text.c_str());
    return 0;
  }
  if (!platformIsWindows95Family()) {
    errorBox(kTextUnsupported);
    return 0;
  }

  fullScreen = 1;
  appActive = 1;
  resetCursorState();
  trace("network probed");
  ipxProbe();
  worldServices.resetPlayerNames();
  selectSession(0);
  lastKeyDown = 0;
  soundEnabled = 1;

  parseCommandLine(commandLine);

  resetClock();
  worldServices.resetLevelState();

  if (!startUp(instance, showCommand)) return 0;
  applyRenderResolution();
  resetPaletteFader();
  trace("start-up videos");
  enterScreenMode(playStartUpVideos());

  trace("main loop");
  const int32_t code = runMainLoop();

  trace("leave");
  leaveScreenMode();
  shutDown();
  if (ipx.opened) {
    trace("network");
    closeNetwork();
  }
  trace("settings written");
  if (!writeSettings())
    std::fprintf(stderr, "%s: the settings cannot be written; the file is left as it was\n",
                 kSettingsFileName);
  trace("language");
  unloadLanguage();
  return code;
}

int32_t startUp(uintptr_t instance, int32_t) {
  viewportCamera = nullptr;
  trace("window class");
  if (!registerWindowClass(instance)) {
    reportNoDisplay();
    return 0;
  }
  trace("window");
  mainWindow = createMainWindow(instance);
  if (!mainWindow) {
    reportNoDisplay();
    return 0;
  }

  trace("engine");
  renderDepth = 8;
  KvOptionPair depth = {kKvOptionRenderDepth, uint32_t(renderDepth)};
  if (!KvOpenEngine(kDeviceName, 0, 1, &depth)) {
    errorBox(kTextNoEngine);
    destroyMainWindow();
    return 0;
  }
  KvControlDevice(kKvControlDepthBuffer, 0, 0, 0);
  viewX = viewY = 0;
  viewWidth = 320;
  viewHeight = 200;
  currentVideoModeRow = 0;
  KvSetTextureSearchMode(kTextureSearchTopOnly);

  // .\SCRIPTS, then .\TEXTURES\TEX8, then the working directory.
  trace("search path");
  KvSetShapePath(".", kShapePathReplace);
  KvSetShapePath(appendPath(".\\", "TEXTURES\\TEX8"), kShapePathPrepend);
  KvSetShapePath(appendPath(".\\", "SCRIPTS"), kShapePathPrepend);

  trace("display");
  if (!controlDisplay(kDisplayOpen, 1, mainWindow, 4)) {
    failStartUp(kTextNoDisplay);
    return 0;
  }
  // The platform's window is shown from its opening.

  // Windowed play needs a desktop of 8 bits per pixel.
  int32_t modes = 0;
  DisplayMode desktop{};
  queryDisplay(kDisplayQueryModeCount, &modes, 4);
  if (modes > 0 && controlDisplay(kDisplayGetMode, 0, &desktop, sizeof desktop) &&
      desktop.bitsPerPixel == 8) {
    windowedAllowed = 1;
  } else {
    windowedAllowed = 0;
    fullScreen = 1;
  }
  fillVideoModeRows();

  trace("video mode");
  modeSwitching = 1;
  if (fullScreen) {
    // A row without a full-screen mode of its own is shown in the window.
    const uint32_t mode = videoModeRows[currentVideoModeRow].displayMode;
    if (mode == 0 || !controlDisplay(kDisplaySetMode, intptr_t(mode), mainWindow, 4))
      fullScreen = 0;
  }
  if (!fullScreen && !controlDisplay(kDisplaySetMode, 0, mainWindow, 4)) {
    modeSwitching = 0;
    failStartUp(kTextNoDisplay);
    return 0;
  }
  modeSwitching = 0;

  trace("viewport");
  viewportCamera = createViewport();
  if (!viewportCamera) {
    failStartUp(kTextNoViewport);
    return 0;
  }
  trace("joystick");
  openJoystick();
  trace("sound");
  if (soundEnabled &&
      !openSound(kSoundRate, kSoundBits, 0, kSoundSampleSlots, kSoundChannels, mainWindow))
    soundEnabled = 0;
  // Held while the program runs; nothing asks whether another program
  // holds it.
  trace("lock");
  instanceMutex = platformCreateNamedLock(kInstanceLockName, true);
  trace("clock");
  if (!initClock()) {
    if (instanceMutex) platformCloseNamedLock(instanceMutex);
    instanceMutex = nullptr;
    if (soundEnabled) closeSound();
    closeJoystick();
    failStartUp(kTextNoClock);
    return 0;
  }
  screenSetMinimumSize(viewWidth, viewHeight);
  return 1;
}

void shutDown() {
  trace("clock timer");
  stopClockTimer();
  trace("demo");
  if (demoPlaying) stopDemoPlayback();
  closeDemoStream();
  trace("lock");
  if (instanceMutex) {
    platformReleaseNamedLock(instanceMutex);
    platformCloseNamedLock(instanceMutex);
    instanceMutex = nullptr;
  }
  trace("cursor clip");
  screenClipCursor(false);
  trace("viewport");
  destroyViewport();
  trace("sound");
  if (soundEnabled) closeSound();
  trace("joystick");
  closeJoystick();
  trace("window");
  destroyMainWindow();
  trace("display and engine");
  closeDisplayAndEngine();
}

int32_t registerWindowClass(uintptr_t) { return screenFindBackend(nullptr) != nullptr; }

Screen* createMainWindow(uintptr_t) {
  if (!screenOpen(kClientWidth, kClientHeight, 8, languageText(kTextCaption))) return nullptr;
  return &screenGet();
}

void destroyMainWindow() {
  if (screenIsOpen()) screenClose();
  mainWindow = nullptr;
}

void closeDisplayAndEngine() {
  controlDisplay(kDisplayOpen, 0, nullptr, 0);
  if (KvIsEngineOpen()) KvCloseEngine();
  // The engine took the viewport's records with it.
  viewportCamera = nullptr;
  viewportRaster = nullptr;
}

// ---------------------------------------------------------------------------
// The window procedure
// ---------------------------------------------------------------------------

void windowProc(const InputEvent& e) {
  switch (e.kind) {
    case kEventClose:
      // The window goes; its destruction asks the loop to end.
      destroyMainWindow();
      inputPostQuit(0);
      break;
    case kEventResize:
      if (modeSwitching) {
        resizePending = true;
        pendingWidth = e.width;
        pendingHeight = e.height;
      } else if (viewportCamera) {
        onWindowResized(e.width, e.height);
      }
      break;
    case kEventPaint:
      onPaint();
      break;
    case kEventActivate:
      if (e.active) {
        appActive = 1;
        platformSetPriority(kPriorityHigh);
        setScreenMode(ScreenMode);
      } else {
        appActive = 0;
        platformSetPriority(kPriorityNormal);
        screenClipCursor(false);
        showCursorFlag(1);
      }
      break;
    case kEventDisplayChange:
      // A desktop that leaves 8 bits per pixel takes windowed play away.
      if (modeSwitching || e.bitsPerPixel == 8) break;
      windowedAllowed = 0;
      if (!fullScreen) switchDisplay(true);
      break;
    case kEventKeyDown:
      // Alt held, Alt itself and F10 are system keys: Alt+Enter switches the
      // display, once however long it is held; the others are the game's
      // only in play, not paused.
      if (e.system) {
        if (isEnterKey(e.scanCode)) {
          if (!e.repeat) toggleFullScreen();
          break;
        }
        if (!systemKeysReachGame()) break;
      }
      keyDownHandling(e.scanCode);
      break;
    case kEventKeyUp:
      if (e.system && !systemKeysReachGame()) break;
      keyUpHandling(e.scanCode);
      break;
    case kEventPointerMove:
      if (mouseReachesGame()) pointerFromClient(e.x, e.y, &pointerX, &pointerY);
      break;
    case kEventButtonDown:
      if (!mouseReachesGame() || (e.button != kButtonLeft && e.button != kButtonRight)) break;
      pointerFromClient(e.x, e.y, &pointerX, &pointerY);
      if (e.button == kButtonLeft)
        routeLeftButtonDown(pointerX, pointerY, e.keyState, localPlayerIndex);
      else
        routeRightButtonDown(pointerX, pointerY, e.keyState, localPlayerIndex);
      break;
    case kEventButtonUp:
      if (!mouseReachesGame()) break;
      if (e.button == kButtonLeft)
        routeLeftButtonUp(localPlayerIndex);
      else if (e.button == kButtonRight)
        routeRightButtonUp(localPlayerIndex);
      break;
    default:
      break;
  }
}

void onWindowResized(int32_t, int32_t) {
  screenSetMinimumSize(viewWidth, viewHeight);
  routeResize(viewX, viewY, viewWidth, viewHeight);
}

void onPaint() { presentViewport(); }

void pointerFromClient(int32_t x, int32_t y, float* outX, float* outY) {
  int32_t width = 0, height = 0;
  screenClientSize(width, height);
  const int32_t halfWidth = width / 2, halfHeight = height / 2;
  // A client 0 or 1 pixel across has no half: the pointer stays central.
  const double px = halfWidth ? double(x - halfWidth) / double(halfWidth) : 0.0;
  const double py = halfHeight ? double(y - halfHeight) / double(halfHeight) : 0.0;
  if (outX) *outX = float(std::clamp(px, -1.0, 1.0));
  if (outY) *outY = float(std::clamp(py, -1.0, 1.0));
}

int32_t gameKeyFromScanCode(int32_t scanCode) { return virtualKeyFromScanCode(scanCode); }

uint32_t getModifierBits() { return inputKeyState() & (kModifierShift | kModifierCtrl); }

void toggleFullScreen() {
  if (!windowedAllowed) return;
  switchDisplay(!fullScreen);
}

bool switchDisplay(bool toFullScreen) {
  resizePending = false;
  modeSwitching = 1;
  bool shown = true;
  if (!toFullScreen) {
    fullScreen = 0;
    controlDisplay(kDisplaySetMode, 0, mainWindow, 4);
  } else {
    fullScreen = 1;
    const uint32_t mode = videoModeRows[currentVideoModeRow].displayMode;
    if (mode == 0 || !controlDisplay(kDisplaySetMode, intptr_t(mode), mainWindow, 4)) {
      errorBox(kTextNoFullScreen);
      // The refused change took the window's display with it: back to it.
      fullScreen = 0;
      controlDisplay(kDisplaySetMode, 0, mainWindow, 4);
      shown = false;
    }
  }
  takeSizesOfTheSwitch();
  modeSwitching = 0;
  if (resizePending) {
    resizePending = false;
    onWindowResized(pendingWidth, pendingHeight);
  }
  setScreenMode(ScreenMode);
  return shown;
}

// ---------------------------------------------------------------------------
// The command line
// ---------------------------------------------------------------------------

const char* nextCommandLineWord(char* word, const char* text) {
  size_t length = 0;
  for (; *text && *text != ' '; text++)
    if (length < kCommandWordSize - 1) word[length++] = *text;
  word[length] = 0;
  while (*text == ' ') text++;
  return text;
}

void parseCommandLine(const char* commandLine) {
  if (!commandLine) return;
  char word[kCommandWordSize];
  const char* p = commandLine;
  while (*p) {
    p = nextCommandLineWord(word, p);
    // An option is known by its first characters only.
    if (std::strncmp(word, "-session", 7) == 0) {
      if (!*p) break;
      p = nextCommandLineWord(word, p);
      selectSession(decimal(word));
    } else if (std::strncmp(word, "-nosound", 6) == 0) {
      soundEnabled = 0;
    } else if (std::strncmp(word, "-demo", 5) == 0) {
      demoRequested = 1;
    } else if (std::strncmp(word, "-name", 5) == 0) {
      if (!*p) break;
      p = nextCommandLineWord(word, p);
      settingsHandlers.setPlayerName(kLocalNameSlot, word);
    }
  }
}

// ---------------------------------------------------------------------------
// The start-up videos
// ---------------------------------------------------------------------------

int32_t playStartUpVideos() {
  return playVideo("OSPREY.SMK", playLogoVideo, kStartUpVideoHeight, 1);
}

int32_t playLogoVideo() { return playVideo("LOGO.SMK", playTitleVideo, kStartUpVideoHeight, 1); }

int32_t playTitleVideo() {
  return playVideo("LANTERN.SMK", startDemoOrTitle, kStartUpVideoHeight, 1);
}

int32_t startDemoOrTitle() {
  if (demoRequested) {
    bsdSrandom(uint32_t(platformCalendarSeconds()));
    worldServices.restoreSnapshot(-((bsdRandom() & 3) + 1));
    if (demoStream) {
      demoStartPending = 1;
      demoPlaying = 0;
      return worldServices.startPlay();
    }
  }
  return worldServices.initPlay(worldServices.firstLevel, kInitPlayBriefing);
}
