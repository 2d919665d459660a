// The screen's headless back-end: no window; every presented picture is
// captured with its palette and checksum for the tests to read back.
#include <vector>

#include "platform/backends.h"
#include "platform/headless.h"
#include "platform/screen.h"

// Stands in for a display by recording what a real one would have been told: presented pictures,
// cursor state, minimum size and a pretended desktop. The screen's front calls in through the
// kHeadlessScreen table, and tests read the same static record through the headless functions.
// Captures pile up across presents, and closing the screen does not clear them;
// headlessResetScreen puts the whole record back to its defaults.
static struct {
  std::vector<ScreenCapture> captures;
  bool cursorClipped = false;
  int32_t clipInset = 0;
  int32_t minimumWidth = 0, minimumHeight = 0;
  bool cursorShown = true;
  int32_t desktopWidth = 1024, desktopHeight = 768, desktopBits = 8;
  std::vector<uint32_t> presented;
} headless;

uint64_t platformChecksum(uint64_t hash, const void* bytes, uint64_t count) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  // Each byte goes in before the multiplication, so order matters. Passing the result back in as
  // hash continues the sum over another block, and a count of 0 returns it unchanged.
  for (uint64_t i = 0; i < count; i++) hash = (hash ^ p[i]) * 0x100000001b3ull;
  return hash;
}

uint64_t headlessPictureChecksum(int32_t width, int32_t height, const uint8_t* pixels,
                                 const uint8_t (*palette)[3]) {
  uint64_t h = kChecksumStart;
  // The palette's 256 x 3 bytes go in before the pixels, so the same indexes shown in other
  // colours give another checksum.
  h = platformChecksum(h, palette, 768);
  return platformChecksum(h, pixels, uint64_t(width) * uint64_t(height));
}

static bool headlessOpen(Screen&, const char*) { return true; }

static void headlessPresent(Screen& s) {
  // True-colour pictures are not captured, and the presented colours stay as they were.
  if (s.bitsPerPixel != 8) return;
  // Only the newest capture keeps its pixels; older ones keep size, palette and checksum. clear
  // alone would hold on to the memory, hence shrink_to_fit.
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
    // Red 0x12, green 0x34 and blue 0x56 give 0x00123456, the layout that readPresented promises.
    headless.presented[i] = (uint32_t(rgb.red) << 16) | (uint32_t(rgb.green) << 8) | rgb.blue;
  }
  headless.captures.push_back(std::move(c));
}

static void headlessClose() {}
static void headlessPump() {}
static void headlessResize(Screen&) {}
// Success is all the front needs: it keeps the full-screen flag itself, and headlessFullScreen
// reads it from there.
static bool headlessSetFullScreen(Screen&, bool) { return true; }
static void headlessClipCursor(bool clip, int32_t inset) {
  headless.cursorClipped = clip;
  // A released cursor reports inset 0, whatever was passed.
  headless.clipInset = clip ? inset : 0;
}
static void headlessShowCursor(bool show) { headless.cursorShown = show; }
static void headlessSetMinimumSize(int32_t width, int32_t height) {
  headless.minimumWidth = width;
  headless.minimumHeight = height;
}
static void headlessDesktop(int32_t& w, int32_t& h, int32_t& bits) {
  w = headless.desktopWidth;
  h = headless.desktopHeight;
  bits = headless.desktopBits;
}
static bool headlessReadPresented(std::vector<uint32_t>& rgb) {
  // Succeeds even before the first present, with an empty picture.
  rgb = headless.presented;
  return true;
}

const ScreenBackend kHeadlessScreen = {
    "headless",         headlessOpen,           headlessPresent,       headlessClose,
    headlessPump,       headlessResize,         headlessSetFullScreen, headlessClipCursor,
    headlessShowCursor, headlessSetMinimumSize, headlessDesktop,       headlessReadPresented};

void headlessResetScreen() {
  headless.captures.clear();
  headless.cursorClipped = false;
  headless.clipInset = 0;
  headless.minimumWidth = headless.minimumHeight = 0;
  headless.cursorShown = true;
  headless.desktopWidth = 1024;
  headless.desktopHeight = 768;
  headless.desktopBits = 8;
  headless.presented.clear();
}

// The reference is to the live list, so a later present may move its elements, and it blanks the
// pixels of the capture that was newest.
const std::vector<ScreenCapture>& headlessCaptures() { return headless.captures; }
void headlessClearCaptures() { headless.captures.clear(); }
bool headlessCursorClipped() { return headless.cursorClipped; }
bool headlessCursorShown() { return headless.cursorShown; }
int32_t headlessCursorClipInset() { return headless.clipInset; }
void headlessMinimumSize(int32_t& width, int32_t& height) {
  width = headless.minimumWidth;
  height = headless.minimumHeight;
}
bool headlessFullScreen() { return screenBackend() == &kHeadlessScreen && screenIsFullScreen(); }

void headlessSetDesktop(int32_t width, int32_t height, int32_t bitsPerPixel) {
  headless.desktopWidth = width;
  headless.desktopHeight = height;
  headless.desktopBits = bitsPerPixel;
}

void headlessResizeWindow(int32_t width, int32_t height) {
  // Plays the part of a user resizing the window: the framebuffer follows and a resize event is
  // queued. Nothing happens unless the headless screen is the open one.
  if (screenBackend() == &kHeadlessScreen) screenFollowWindow(width, height);
}
