// The screen's front: its back-end choice, the framebuffer and its palette,
// and the calls every back-end shares.
#include "platform/screen.h"

#include <cstring>

#include "platform/backends.h"
#include "platform/input.h"
#include "platform/system.h"

// Keeps one screen and one active back-end, and forwards calls to that back-end after checking
// state and ranges. The active pointer doubles as the open flag: screenOpen sets it only once the
// back-end has opened, and the other calls test it. Pictures reach the user through screenPresent,
// either directly or from screenPump when changed is set. A size chosen by the program goes out
// through screenResize, while one chosen in the window comes in through screenFollowWindow.
static Screen theScreen;
static const ScreenBackend* active = nullptr;

const ScreenBackend* screenFindBackend(const char* name) {
  // A null name cannot give null, since headless is the fallback; screenDesktop relies on this.
  if (!name) return platformFamily() == kPlatformReal && kSdlScreen ? kSdlScreen : &kHeadlessScreen;
  if (std::strcmp(name, "headless") == 0) return &kHeadlessScreen;
  if (std::strcmp(name, "sdl") == 0) return kSdlScreen;
  return nullptr;
}

static void resetPalette(Screen& s) {
  std::memset(s.palette, 0, sizeof s.palette);
  // Greys rise in steps of 12: entry 1 is 12 and entry 9 is 108, then 246 is 128 and 254 is 224.
  // Entry 0 stays black from the memset.
  for (int i = 1; i < 10; i++) {
    uint8_t g = uint8_t(i * 12);
    s.palette[i] = {g, g, g};
  }
  for (int i = 246; i < 255; i++) {
    uint8_t g = uint8_t(128 + (i - 246) * 12);
    s.palette[i] = {g, g, g};
  }
  s.palette[255] = {255, 255, 255};
}

static bool sizeInRange(int32_t width, int32_t height) {
  return width > 0 && height > 0 && width <= 8192 && height <= 8192;
}

static void allocate(Screen& s, int32_t width, int32_t height) {
  s.width = width;
  s.height = height;
  // The index buffer is made at every depth, the rgb one only above 8 bits. Both are zeroed, so
  // the old picture is lost, and the new generation tells surfaces so.
  s.index.assign(size_t(width) * size_t(height), 0);
  s.rgb.assign(s.bitsPerPixel == 8 ? 0 : size_t(width) * size_t(height), 0);
  s.generation++;
  s.changed = true;
}

bool screenOpen(int32_t width, int32_t height, int32_t bitsPerPixel, const char* title,
                const char* backend) {
  // The old screen goes before the arguments are checked, so a failed reopen leaves none open.
  if (active) screenClose();
  if (!sizeInRange(width, height)) return false;
  if (bitsPerPixel != 8 && bitsPerPixel != 15 && bitsPerPixel != 16 && bitsPerPixel != 24 &&
      bitsPerPixel != 32)
    return false;
  const ScreenBackend* b = screenFindBackend(backend);
  if (!b || platformCallFails(kCallScreenOpen)) return false;
  theScreen.bitsPerPixel = bitsPerPixel;
  theScreen.fullScreen = false;
  allocate(theScreen, width, height);
  // allocate marked the screen changed; clearing that keeps the first pump from presenting a
  // picture nobody has drawn.
  theScreen.changed = false;
  resetPalette(theScreen);
  if (!b->open(theScreen, title ? title : "")) return false;
  active = b;
  return true;
}

void screenClose() {
  if (!active) return;
  active->close();
  active = nullptr;
  theScreen.index.clear();
  theScreen.rgb.clear();
  theScreen.width = theScreen.height = 0;
  theScreen.fullScreen = false;
  // The framebuffer is gone, so surfaces lying on it must count as lost.
  theScreen.generation++;
}

bool screenIsOpen() { return active != nullptr; }
Screen& screenGet() { return theScreen; }
const ScreenBackend* screenBackend() { return active; }

void screenPresent() {
  if (!active) return;
  active->present(theScreen);
  theScreen.changed = false;
}

bool screenPump() {
  if (!active) return false;
  if (theScreen.changed) screenPresent();
  inputPump();
  InputEvent e;
  return !inputPeek(e, inputMask(kEventClose) | inputMask(kEventQuit));
}

void screenClientSize(int32_t& width, int32_t& height) {
  width = active ? theScreen.width : 0;
  height = active ? theScreen.height : 0;
}

bool screenResize(int32_t width, int32_t height) {
  if (!active || !sizeInRange(width, height)) return false;
  // Asking for the current size keeps the picture and the generation.
  if (width == theScreen.width && height == theScreen.height) return true;
  allocate(theScreen, width, height);
  active->resize(theScreen);
  return true;
}

void screenFollowWindow(int32_t width, int32_t height) {
  // In full screen the picture is scaled to the monitor, so the window's size says nothing about
  // the framebuffer's.
  if (!active || theScreen.fullScreen || !sizeInRange(width, height)) return;
  // The event is queued even when the size already matches, as when the window reports back a size
  // that screenResize gave it.
  if (width != theScreen.width || height != theScreen.height) allocate(theScreen, width, height);
  InputEvent e;
  e.kind = kEventResize;
  e.width = width;
  e.height = height;
  inputQueueEvent(e);
}

bool screenSetFullScreen(bool on) {
  if (!active) return false;
  if (theScreen.fullScreen == on) return true;
  if (!active->setFullScreen(theScreen, on)) return false;
  theScreen.fullScreen = on;
  return true;
}

bool screenIsFullScreen() { return active && theScreen.fullScreen; }
void screenClipCursor(bool clip, int32_t inset) {
  if (active) active->clipCursor(clip, inset < 0 ? 0 : inset);
}
void screenShowCursor(bool show) {
  if (active) active->showCursor(show);
}
void screenSetMinimumSize(int32_t width, int32_t height) {
  if (active) active->setMinimumSize(width, height);
}

void screenDesktop(int32_t& width, int32_t& height, int32_t& bitsPerPixel) {
  // Also works with no screen open, by asking the back-end that would be chosen by default.
  const ScreenBackend* b = active ? active : screenFindBackend(nullptr);
  b->desktop(width, height, bitsPerPixel);
}

bool screenReadPresented(std::vector<uint32_t>& rgb) {
  return active && active->readPresented(rgb);
}
