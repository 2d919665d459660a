// The program's entry: the settings and platform checks, the command line,
// start-up (window, engine, search path, display, viewport, joystick, sound,
// named lock, clock), the window procedure that turns window events into
// the shell's events, the chain of start-up videos, and shut-down.
//
// The window is the platform's one screen (platform/screen.h); its events
// (platform/input.h) stand in for window messages: keys carry PC scan codes,
// buttons and moves client pixels, and a close request destroys the window,
// after which the quit request ends the main loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/input.h"
#include "platform/screen.h"
#include "platform/system.h"

// ---------------------------------------------------------------------------
// Shell state of the entry (the screen layer keeps mainWindow, fullScreen,
// windowedAllowed, modeSwitching, lastKeyDown and quitFlag)
// ---------------------------------------------------------------------------

extern uint8_t appActive;            // the program is active; 1 at entry
extern uint8_t soundEnabled;         // no "-nosound", and sound opened
extern uint8_t demoRequested;        // the command line holds "-demo"
extern PlatformLock* instanceMutex;  // "LanternFjord", held while the program runs
extern int32_t localPlayerIndex;     // the local player's record, 0..7
extern int32_t networkGame;          // a network game is on

// ModifierBits: the modifier word of key and button events, the Shift and
// Ctrl bits of the platform's key-state word (button events pass that word on
// as it is).
enum : uint32_t { kModifierShift = kKeyStateShift, kModifierCtrl = kKeyStateCtrl };

// Command-line words are copied into a buffer of this size: at most 255
// characters; the rest of a longer word is passed over.
constexpr size_t kCommandWordSize = 256;

// ---------------------------------------------------------------------------
// What the entry and the main loop need of the world
// ---------------------------------------------------------------------------

// The world installs its operations before the program starts (from an
// object file of its own that the program links); without a world the
// entry's own serve: no level state, no snapshot, and the program ends
// where it would load a level. The player names are still the stand-in of
// shell/standins.h.
struct WorldServices {
  void (*resetPlayerNames)();
  // The current level none, the last saved slot none.
  void (*resetLevelState)();
  // Loads snapshot slot (a demo for -1 .. -4); for a demo it leaves
  // demoStream open at the recorded input. Non-zero on success.
  int32_t (*restoreSnapshot)(int32_t slot);
  // Loads the level and returns the screen mode to enter.
  int32_t (*initPlay)(int32_t level, int32_t flags);
  // Starts play of the loaded level; returns the Play mode.
  int32_t (*startPlay)();
  int32_t firstLevel;  // the first entry of the level sequence
};
extern WorldServices worldServices;
// The flags of the start-up's level load: the loading and briefing screens.
constexpr int32_t kInitPlayBriefing = 12;

// ---------------------------------------------------------------------------
// The program
// ---------------------------------------------------------------------------

// The program; commandLine holds the words after the program's name. The
// result is the exit code: 0 when start-up fails, else the main loop's.
// instance, previousInstance and showCommand keep the program's shape:
// a previous instance is refused, the others are passed on.
int32_t WinMain(uintptr_t instance, uintptr_t previousInstance, const char* commandLine,
                int32_t showCommand);
int32_t startUp(uintptr_t instance, int32_t showCommand);
void shutDown();
// Names each step of start-up and shut-down as it is taken (null: none).
extern void (*entryTrace)(const char* step);

// The window: the back-end exists, and the window opens at 640 by 400.
int32_t registerWindowClass(uintptr_t instance);
Screen* createMainWindow(uintptr_t instance);
void destroyMainWindow();
// Detaches the display wrapper, then closes the engine.
void closeDisplayAndEngine();

// The window procedure: one window event, as the loop takes it or as the
// screen layer dispatches it.
void windowProc(const InputEvent& event);
void onWindowResized(int32_t width, int32_t height);
void onPaint();
// The pointer position of a client pixel: (x - half width) / half width and
// the same for y, halves in integers, each clamped to -1..1; 0 on an axis
// whose half is 0.
void pointerFromClient(int32_t x, int32_t y, float* outX, float* outY);
// The game key of a PC scan code (0x80 added for extended keys) through
// the language's keyboard table.
int32_t gameKeyFromScanCode(int32_t scanCode);
uint32_t getModifierBits();
// Alt+Enter: between full screen and the window (only where windowed play
// is allowed). switchDisplay makes the change itself; false when full
// screen was refused (the window stays).
void toggleFullScreen();
bool switchDisplay(bool toFullScreen);

// Copies the characters up to the next blank or the end into word (at most
// kCommandWordSize - 1 of them, the rest of a longer word skipped), then
// skips the run of blanks after it; returns the position after those.
const char* nextCommandLineWord(char* word, const char* text);
void parseCommandLine(const char* commandLine);

// The links of the start-up video chain, each the continuation of a video.
int32_t playLogoVideo();
int32_t playTitleVideo();
int32_t startDemoOrTitle();
// The first link: "OSPREY.SMK", continuing with playLogoVideo.
int32_t playStartUpVideos();

// True for the Windows 95 family of platform versions (the platform reports
// it; tests may report another).
bool platformIsWindows95Family();
