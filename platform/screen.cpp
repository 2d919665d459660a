// The screen and its back-end choice, and the headless back-end, which
// records every presented picture.
#include "platform/screen.h"

#include <cstring>

#include "platform/backends.h"
#include "platform/headless.h"
#include "platform/input.h"
#include "platform/system.h"

static Screen theScreen;
static const ScreenBackend* active = nullptr;

// ---------------------------------------------------------------------------
// Headless back-end
// ---------------------------------------------------------------------------

static struct {
  std::vector<ScreenCapture> captures;
  bool cursorClipped = false;
  bool cursorShown = true;
  int32_t desktopWidth = 1024, desktopHeight = 768, desktopBits = 8;
  std::vector<uint32_t> presented;
} headless;

uint64_t platformChecksum(uint64_t hash, const void* bytes, uint64_t count) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (uint64_t i = 0; i < count; i++) hash = (hash ^ p[i]) * 0x100000001b3ull;
  return hash;
}

uint64_t headlessPictureChecksum(int32_t width, int32_t height, const uint8_t* pixels,
                                 const uint8_t (*palette)[3]) {
  uint64_t h = kChecksumStart;
  h = platformChecksum(h, palette, 768);
  return platformChecksum(h, pixels, uint64_t(width) * uint64_t(height));
}

static bool headlessOpen(Screen&, const char*) { return true; }

static void headlessPresent(Screen& s) {
  if (s.bitsPerPixel != 8) return;
  if (!headless.captures.empty()) {
    headless.captures.back().pixels.clear();
    headless.captures.back().pixels.shrink_to_fit();
  }
  ScreenCapture c;
  c.width = s.width;
  c.height = s.height;
  for (int i = 0; i < 256; i++) {
    c.palette[i][0] = s.palette[i].red;
    c.palette[i][1] = s.palette[i].green;
    c.palette[i][2] = s.palette[i].blue;
  }
  c.pixels = s.index;
  c.checksum = headlessPictureChecksum(s.width, s.height, s.index.data(), c.palette);
  headless.presented.resize(s.index.size());
  for (size_t i = 0; i < s.index.size(); i++) {
    const ScreenRgb& rgb = s.palette[s.index[i]];
    headless.presented[i] = (uint32_t(rgb.red) << 16) | (uint32_t(rgb.green) << 8) | rgb.blue;
  }
  headless.captures.push_back(std::move(c));
}

static void headlessClose() {}
static void headlessPump() {}
static void headlessResize(Screen&) {}
static bool headlessSetFullScreen(Screen&, bool) { return true; }
static void headlessClipCursor(bool clip) { headless.cursorClipped = clip; }
static void headlessShowCursor(bool show) { headless.cursorShown = show; }
static void headlessSetMinimumSize(int32_t, int32_t) {}
static void headlessDesktop(int32_t& w, int32_t& h, int32_t& bits) {
  w = headless.desktopWidth;
  h = headless.desktopHeight;
  bits = headless.desktopBits;
}
static bool headlessReadPresented(std::vector<uint32_t>& rgb) {
  rgb = headless.presented;
  return true;
}

const ScreenBackend kHeadlessScreen = {
    "headless",           headlessOpen,       headlessPresent,        headlessClose,
    headlessPump,         headlessResize,     headlessSetFullScreen,  headlessClipCursor,
    headlessShowCursor,   headlessSetMinimumSize, headlessDesktop,    headlessReadPresented};

void headlessResetScreen() {
  headless.captures.clear();
  headless.cursorClipped = false;
  headless.cursorShown = true;
  headless.desktopWidth = 1024;
  headless.desktopHeight = 768;
  headless.desktopBits = 8;
  headless.presented.clear();
}

const std::vector<ScreenCapture>& headlessCaptures() { return headless.captures; }
void headlessClearCaptures() { headless.captures.clear(); }
bool headlessCursorClipped() { return headless.cursorClipped; }
bool headlessCursorShown() { return headless.cursorShown; }
bool headlessFullScreen() { return active == &kHeadlessScreen && theScreen.fullScreen; }

void headlessSetDesktop(int32_t width, int32_t height, int32_t bitsPerPixel) {
  headless.desktopWidth = width;
  headless.desktopHeight = height;
  headless.desktopBits = bitsPerPixel;
}

void headlessResizeWindow(int32_t width, int32_t height) {
  if (active == &kHeadlessScreen) screenFollowWindow(width, height);
}

// ---------------------------------------------------------------------------
// The front
// ---------------------------------------------------------------------------

const ScreenBackend* screenFindBackend(const char* name) {
  if (!name) return platformFamily() == kPlatformReal && kSdlScreen ? kSdlScreen : &kHeadlessScreen;
  if (std::strcmp(name, "headless") == 0) return &kHeadlessScreen;
  if (std::strcmp(name, "sdl") == 0) return kSdlScreen;
  return nullptr;
}

static void resetPalette(Screen& s) {
  std::memset(s.palette, 0, sizeof s.palette);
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
  s.index.assign(size_t(width) * size_t(height), 0);
  s.rgb.assign(s.bitsPerPixel == 8 ? 0 : size_t(width) * size_t(height), 0);
  s.generation++;
  s.changed = true;
}

bool screenOpen(int32_t width, int32_t height, int32_t bitsPerPixel, const char* title,
                const char* backend) {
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
  if (width == theScreen.width && height == theScreen.height) return true;
  allocate(theScreen, width, height);
  active->resize(theScreen);
  return true;
}

void screenFollowWindow(int32_t width, int32_t height) {
  if (!active || theScreen.fullScreen || !sizeInRange(width, height)) return;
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
void screenClipCursor(bool clip) {
  if (active) active->clipCursor(clip);
}
void screenShowCursor(bool show) {
  if (active) active->showCursor(show);
}
void screenSetMinimumSize(int32_t width, int32_t height) {
  if (active) active->setMinimumSize(width, height);
}

void screenDesktop(int32_t& width, int32_t& height, int32_t& bitsPerPixel) {
  const ScreenBackend* b = active ? active : screenFindBackend(nullptr);
  b->desktop(width, height, bitsPerPixel);
}

bool screenReadPresented(std::vector<uint32_t>& rgb) {
  return active && active->readPresented(rgb);
}
