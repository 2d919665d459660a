// The main loop, the screen modes and the router of input, resize and frame
// events.
//
// The program has one loop on the main thread. It takes window events, and
// between them polls the joystick or replays recorded demo input, delivers
// the pointer position and runs one frame. Every event goes through a
// router to the handler of the current screen mode; a mode without a
// handler for an event drops it. The modes of the layers above the shell
// (front end, play, stage results) and the video player fill their rows of
// the handler table at start-up; the LevelReady mode is the shell's own.
//
// Demo input (after the snapshot a demo file begins with), little-endian:
//   u32 start tick (200 Hz ticks), f32 delta of the clock step that starts
//   playback; then frames, each: f32 pointer x, f32 pointer y, the frame's
//   events (a u32 tag and its fields), the tag "BEGN", the u32 tick to wait
//   for and the f32 delta of the frame's clock step. Every other clock step
//   made during playback takes one more f32 of the stream at that point.
#pragma once

#include <cstdint>
#include <cstdio>

// ScreenMode values.
enum ScreenModeNumber : int32_t {
  kModeNone = -1,  // no mode: every router does nothing
  kModeFrontEnd = 0,
  kModeLevelReady = 1,
  kModePlay = 2,
  kModeStageResults = 3,
  kModeVideo = 4,
};
constexpr int32_t kScreenModeCount = 5;

extern int32_t ScreenMode;
extern uint8_t paused;  // play is paused

// The event set of a mode; a null entry drops the event. Pointer x and y are
// in -1..1 from the window's centre, y growing downwards; keys are game key
// codes; modifiers are ModifierBits (4 Shift, 8 Ctrl); player is
// localPlayerIndex.
struct ScreenModeHandlers {
  void (*resize)(int32_t x, int32_t y, int32_t width, int32_t height);
  void (*leftButtonDown)(float x, float y, uint32_t modifiers, int32_t player);
  void (*rightButtonDown)(float x, float y, uint32_t modifiers, int32_t player);
  void (*pointerMove)(float x, float y, int32_t player);
  void (*leftButtonUp)(int32_t player);
  void (*rightButtonUp)(int32_t player);
  void (*keyDown)(int32_t key, uint32_t modifiers, int32_t player);
  void (*keyUp)(int32_t key, uint32_t modifiers, int32_t player);
  void (*frame)();
  void (*leave)();
};
// Rows 0..4 by mode. Row 1 (LevelReady) starts filled.
extern ScreenModeHandlers screenModeHandlers[kScreenModeCount];
// The LevelReady row: a button down or key down starts play.
extern const ScreenModeHandlers kLevelReadyHandlers;

// The pointer position the loop delivers, written by the window procedure,
// the joystick poll and the demo stream.
extern float pointerX, pointerY;
// The joystick's button word at the previous poll.
extern uint32_t joystickButtonMemory;

// Demo state: the input stream (null when none), playback running, and a
// demo that was loaded and starts at the next idle turn.
extern FILE* demoStream;
extern int32_t demoPlaying;
extern uint8_t demoStartPending;

// Four ASCII characters read as one little-endian word.
constexpr uint32_t demoTag(const char (&t)[5]) {
  return uint32_t(uint8_t(t[0])) | (uint32_t(uint8_t(t[1])) << 8) |
         (uint32_t(uint8_t(t[2])) << 16) | (uint32_t(uint8_t(t[3])) << 24);
}
enum DemoEventTag : uint32_t {
  kDemoFrameEnd = demoTag("BEGN"),
  kDemoKeyPress = demoTag("KEYP"),
  kDemoKeyRelease = demoTag("KEYR"),
  kDemoMove = demoTag("MOVE"),
  kDemoLeftDown = demoTag("LBDN"),
  kDemoLeftUp = demoTag("LBUP"),
  kDemoRightDown = demoTag("RBDN"),
  kDemoRightUp = demoTag("RBUP"),
};

// Stores the mode and applies its cursor policy: in play (not paused) the
// cursor is kept in the window and hidden; paused it is free and shown; a
// video hides it; every other mode frees it and shows it in a window, hides
// it in full screen.
void setScreenMode(int32_t mode);
// setScreenMode followed by the resize event that every new mode receives
// first.
void enterScreenMode(int32_t mode);
void setGamePaused(uint8_t flag);
// Keeps the cursor in the window's client area when forced, or when the
// program is active in full screen; lets it go otherwise. In full screen the
// area is shrunk by kFullScreenCursorInset pixels on every side.
void clipCursorToWindow(int32_t force);
constexpr int32_t kFullScreenCursorInset = 4;
// Shows or hides the cursor, calling the platform only on a change.
void showCursorFlag(int32_t show);
// Whether the cursor is shown, as last set (shown at entry).
bool cursorShown();
void resetCursorState();

// 640 by 400 centred in the view when it is at least 640 wide, else 320 by
// 200 centred.
void getVirtualScreenRect(int32_t* x, int32_t* y, int32_t* width, int32_t* height);

// The routers. The front end and the stage results get the virtual screen
// rectangle in place of the one given to routeResize.
void routeResize(int32_t x, int32_t y, int32_t width, int32_t height);
void routeLeftButtonDown(float x, float y, uint32_t modifiers, int32_t player);
void routeRightButtonDown(float x, float y, uint32_t modifiers, int32_t player);
void routePointerMove(float x, float y, int32_t player);
void routeLeftButtonUp(int32_t player);
void routeRightButtonUp(int32_t player);
void routeKeyDown(int32_t key, uint32_t modifiers, int32_t player);
void routeKeyUp(int32_t key, uint32_t modifiers, int32_t player);

// stepClock(0), then the current mode's frame handler. In play (but for a
// demo's frames) the frame first waits until kLeastPlayFrame units have
// passed since the last one: 1/8 unit, so that its delta makes one ground
// substep (of 0.12 units or more).
constexpr float kLeastPlayFrame = 0.125f;
void runFrame();
// Dispatches the waiting window events (input dropped), then the current
// mode's leave handler.
void leaveScreenMode();

// Clears the demo state (no stream, nothing playing or pending).
void resetDemoState();
// Playback stops and its timer with it; the recorded deltas no longer
// replace the measured ones. The stream is closed by the caller.
void stopDemoPlayback();
// Closes the demo stream, if one is open.
void closeDemoStream();
// Reads and routes one frame's recorded events (the pointer position, then
// events up to "BEGN"). A recorded Escape ends the demo and the start-up
// videos run again; a damaged stream (a tag of no event) ends the program
// through the ordinary shut-down. False when the loop is to end.
bool readDemoFrame();
// Starts the playback of a pending demo: its timer, its start tick and the
// first recorded delta. When no timer can run the demo does not start: its
// stream is closed and the loop goes on without it.
void startDemoPlayback();

// Set when a damaged demo stream ends the program: the exit code is then 0.
extern uint8_t demoDamaged;

// One turn of the loop while no window event waits: the joystick is polled
// or the demo's next frame of events is read and routed, the pointer's
// position goes to the mode, and a frame runs (a demo's at its recorded
// tick); a demo that was loaded starts instead.
void runIdleTurn();
// Runs until quitFlag is set or a quit request is taken; returns the exit
// code: the code of the last window event taken (the quit request's own
// when it ended the loop; 0 when a damaged demo ended it).
int32_t runMainLoop();
