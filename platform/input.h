// Window events and input: keys as PC keyboard scan codes, mouse buttons and
// moves in client pixels, focus, size and display changes, and the close and
// quit requests. The back-end fills one queue when pumped; the program takes
// events from it in order, or takes only the kinds it asks for and leaves
// the rest waiting. Taking an event also brings the key state up to date,
// so that the state read while handling an event is the state at that event.
#pragma once

#include <cstdint>

enum InputEventKind : int32_t {
  kEventKeyDown = 0,
  kEventKeyUp,
  kEventButtonDown,
  kEventButtonUp,
  kEventPointerMove,
  kEventActivate,       // the program became active or inactive (active)
  kEventResize,         // the client area has a new size (width, height)
  kEventDisplayChange,  // the desktop changed depth (bitsPerPixel, width, height)
  kEventPaint,          // the window must be drawn again
  kEventClose,          // the user asks to close the window
  kEventQuit,           // the program asked to quit (code)
  kInputEventKinds,
};

// Masks of kinds for taking events selectively.
constexpr uint32_t inputMask(InputEventKind kind) { return 1u << kind; }
constexpr uint32_t kInputKeyboard = inputMask(kEventKeyDown) | inputMask(kEventKeyUp);
constexpr uint32_t kInputMouse =
    inputMask(kEventButtonDown) | inputMask(kEventButtonUp) | inputMask(kEventPointerMove);
constexpr uint32_t kInputAll = (1u << kInputEventKinds) - 1;

// Mouse buttons, and the key-state word that button and move events carry:
// the buttons held and the Shift and Ctrl keys, each bit after the event.
enum : uint32_t {
  kButtonLeft = 1,
  kButtonRight = 2,
  kKeyStateShift = 4,
  kKeyStateCtrl = 8,
  kButtonMiddle = 16,
};

// Scan codes are those of the PC keyboard's first set, with 0x80 added for
// the extended keys (the right Ctrl is 0x9D, the cursor-up key 0xC8).
enum : int32_t {
  kScanEscape = 0x01,
  kScanEnter = 0x1C,
  kScanLeftCtrl = 0x1D,
  kScanLeftShift = 0x2A,
  kScanRightShift = 0x36,
  kScanLeftAlt = 0x38,
  kScanSpace = 0x39,
  kScanF10 = 0x44,
  kScanRightCtrl = 0x9D,
  kScanRightAlt = 0xB8,
};

struct InputEvent {
  InputEventKind kind = kEventKeyDown;
  int32_t scanCode = 0;   // keys
  bool repeat = false;    // keys: the key was already down (auto-repeat)
  bool system = false;    // keys: Alt is held, or the key is Alt or F10
  uint32_t button = 0;    // buttons: kButtonLeft, kButtonRight or kButtonMiddle
  uint32_t keyState = 0;  // buttons and moves: kButton... and kKeyState... bits
  int32_t x = 0, y = 0;   // buttons and moves: client pixels
  bool active = false;    // activation
  int32_t width = 0, height = 0, bitsPerPixel = 0;  // resize and display change
  int32_t code = 0;                                 // quit
};

// Takes the window back-end's pending events into the queue (the window's,
// the keyboard's and the mouse's); nothing while no window is open.
void inputPump();
// The first waiting event of the kinds in mask, pumping first when none
// waits: peek leaves it queued, take removes it.
bool inputPeek(InputEvent& out, uint32_t mask = kInputAll);
bool inputTake(InputEvent& out, uint32_t mask = kInputAll);
// Removes every waiting event of the kinds in mask.
void inputDiscard(uint32_t mask);
// Queues an event from the program itself (the quit request).
void inputPost(const InputEvent& event);
void inputPostQuit(int32_t code);
// Events waiting in the queue (not counting what the back-end holds).
int32_t inputWaiting();
// Forgets every waiting event and every key and button held.
void inputReset();

// The key state as of the last event taken.
bool inputKeyDown(int32_t scanCode);
bool inputShiftDown();
bool inputCtrlDown();
// The key-state word (kButton... and kKeyState...) as of the last event taken.
uint32_t inputKeyState();
// The pointer's last position in client pixels.
void inputPointer(int32_t& x, int32_t& y);

// The queue keeps at most this many events; later ones are dropped.
constexpr int32_t kInputQueueLimit = 1024;

// The window's back-end puts what it takes from the system into the queue
// with this, in order.
void inputQueueEvent(const InputEvent& event);
