// The input queue and the key state it keeps.
#include "platform/input.h"

#include <cstddef>
#include <deque>

#include "platform/screen.h"

// Buffers input events between the back-end and the program, and derives key, button and pointer
// state from them. The pump appends events in arrival order; readers search by kind mask, so
// events of other kinds keep their place. State changes when an event leaves the queue by take or
// discard, not when it arrives, so a peek leaves it alone.
static std::deque<InputEvent> queue;
static bool keys[256];
static uint32_t buttons = 0;
static int32_t pointerX = 0, pointerY = 0;

void inputQueueEvent(const InputEvent& event) {
  // A full queue drops the newest event and keeps the older ones, so their order holds.
  if (int32_t(queue.size()) >= kInputQueueLimit) return;
  queue.push_back(event);
}

void inputPump() {
  const ScreenBackend* b = screenBackend();
  if (b) b->pump();
}

// The state that holds once the event has been taken.
static void follow(const InputEvent& e) {
  switch (e.kind) {
    case kEventKeyDown:
    case kEventKeyUp:
      // An event with a code outside 0 to 255 is still delivered but changes no key.
      if (e.scanCode >= 0 && e.scanCode < 256) keys[e.scanCode] = e.kind == kEventKeyDown;
      break;
    case kEventButtonDown:
    case kEventButtonUp:
      if (e.kind == kEventButtonDown)
        buttons |= e.button;
      else
        buttons &= ~e.button;
      pointerX = e.x;
      pointerY = e.y;
      break;
    case kEventPointerMove:
      pointerX = e.x;
      pointerY = e.y;
      break;
    case kEventActivate:
      // Keys released while another program had the keyboard never come.
      if (!e.active) {
        for (bool& k : keys) k = false;
        buttons = 0;
      }
      break;
    default:
      break;
  }
}

static std::deque<InputEvent>::iterator find(uint32_t mask) {
  for (auto it = queue.begin(); it != queue.end(); ++it)
    if (mask & inputMask(it->kind)) return it;
  // Nothing of those kinds was waiting: look at what the back-end has now.
  std::size_t before = queue.size();
  inputPump();
  // Pumping can append and so invalidate the deque's iterators, hence the search resumes by index:
  // with 3 events before, it starts at the fourth.
  for (auto it = queue.begin() + long(before); it != queue.end(); ++it)
    if (mask & inputMask(it->kind)) return it;
  return queue.end();
}

bool inputPeek(InputEvent& out, uint32_t mask) {
  auto it = find(mask);
  if (it == queue.end()) return false;
  out = *it;
  return true;
}

bool inputTake(InputEvent& out, uint32_t mask) {
  auto it = find(mask);
  if (it == queue.end()) return false;
  out = *it;
  queue.erase(it);
  follow(out);
  return true;
}

void inputDiscard(uint32_t mask) {
  inputPump();
  for (auto it = queue.begin(); it != queue.end();) {
    if (mask & inputMask(it->kind)) {
      // Discarded events still count towards the state; otherwise a dropped key-up would leave its
      // key held.
      follow(*it);
      it = queue.erase(it);
    } else {
      ++it;
    }
  }
}

void inputPost(const InputEvent& event) { inputQueueEvent(event); }

void inputPostQuit(int32_t code) {
  InputEvent e;
  e.kind = kEventQuit;
  e.code = code;
  inputQueueEvent(e);
}

int32_t inputWaiting() { return int32_t(queue.size()); }

void inputReset() {
  queue.clear();
  for (bool& k : keys) k = false;
  buttons = 0;
  pointerX = pointerY = 0;
}

bool inputKeyDown(int32_t scanCode) { return scanCode >= 0 && scanCode < 256 && keys[scanCode]; }
bool inputShiftDown() { return keys[kScanLeftShift] || keys[kScanRightShift]; }
bool inputCtrlDown() { return keys[kScanLeftCtrl] || keys[kScanRightCtrl]; }

uint32_t inputKeyState() {
  // Button bits (1, 2, 16) and modifier bits (4, 8) do not overlap: the left button with Shift
  // gives 5.
  uint32_t bits = buttons;
  if (inputShiftDown()) bits |= kKeyStateShift;
  if (inputCtrlDown()) bits |= kKeyStateCtrl;
  return bits;
}

void inputPointer(int32_t& x, int32_t& y) {
  x = pointerX;
  y = pointerY;
}
