// The headless twins' common controls: the reset and the scripted events.
#include "platform/headless.h"

#include "platform/backends.h"
#include "platform/datagram.h"
#include "platform/input.h"

// Puts the headless back-ends and the input state back to their start, and turns scripted key,
// button and pointer actions into input events that all enter the queue through headlessPushEvent.
// Modifier and button state is sampled when an event is pushed, not when it is delivered.
void headlessReset() {
  headlessResetSound();
  headlessResetJoystick();
  headlessResetMovies();
  headlessResetClock();
  headlessResetScreen();
  headlessResetSystem();
  datagramHubReset();
  datagramUseBackend(nullptr);
  inputReset();
}

void headlessPushEvent(const InputEvent& event) { inputQueueEvent(event); }

// The scan code test ignores down, so releasing Alt or F10 also counts as a system key.
void headlessPushKey(int32_t scanCode, bool down, bool repeat) {
  InputEvent e;
  e.kind = down ? kEventKeyDown : kEventKeyUp;
  e.scanCode = scanCode;
  e.repeat = repeat;
  // What Windows-style keyboards report as system keys: with Alt held, or
  // Alt and F10 themselves.
  e.system = inputKeyDown(kScanLeftAlt) || inputKeyDown(kScanRightAlt) ||
             scanCode == kScanLeftAlt || scanCode == kScanRightAlt || scanCode == kScanF10;
  headlessPushEvent(e);
}

void headlessPushButton(int32_t button, bool down, int32_t x, int32_t y) {
  InputEvent e;
  e.kind = down ? kEventButtonDown : kEventButtonUp;
  e.button = uint32_t(button);
  e.x = x;
  e.y = y;
  uint32_t held = inputKeyState();
  // The mask describes the state after the event: with 1 held, pressing 2 gives 3, and releasing 1
  // gives 0.
  e.keyState = down ? held | uint32_t(button) : held & ~uint32_t(button);
  headlessPushEvent(e);
}

void headlessPushPointer(int32_t x, int32_t y) {
  InputEvent e;
  e.kind = kEventPointerMove;
  e.x = x;
  e.y = y;
  e.keyState = inputKeyState();
  headlessPushEvent(e);
}
