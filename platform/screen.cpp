// The screen and its back-end choice, and the headless back-end.
#include "platform/screen.h"

#include <cstdlib>
#include <cstring>

static Screen theScreen;
static const ScreenBackend* active = nullptr;

static bool headlessOpen(Screen&, const char*) { return true; }
static void headlessPresent(Screen&) {}
static void headlessClose() {}
static bool headlessPump() { return true; }

const ScreenBackend kHeadlessScreen = {"headless", headlessOpen, headlessPresent, headlessClose,
                                       headlessPump};

#ifndef LF_DEFAULT_BACKEND
#define LF_DEFAULT_BACKEND "headless"
#endif

const ScreenBackend* screenFindBackend(const char* name) {
  if (!name) name = std::getenv("LF_PLATFORM");
  if (!name || !*name) name = LF_DEFAULT_BACKEND;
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

bool screenOpen(int32_t width, int32_t height, int32_t bitsPerPixel, const char* title,
                const char* backend) {
  if (active) screenClose();
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return false;
  if (bitsPerPixel != 8 && bitsPerPixel != 15 && bitsPerPixel != 16 && bitsPerPixel != 24 &&
      bitsPerPixel != 32)
    return false;
  const ScreenBackend* b = screenFindBackend(backend);
  if (!b) return false;
  theScreen.width = width;
  theScreen.height = height;
  theScreen.bitsPerPixel = bitsPerPixel;
  theScreen.index.assign(size_t(width) * size_t(height), 0);
  theScreen.rgb.assign(bitsPerPixel == 8 ? 0 : size_t(width) * size_t(height), 0);
  theScreen.changed = false;
  resetPalette(theScreen);
  if (!b->open(theScreen, title)) return false;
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
}

bool screenIsOpen() { return active != nullptr; }
Screen& screenGet() { return theScreen; }
const ScreenBackend* screenBackend() { return active; }

void screenPresent() {
  if (!active) return;
  active->present(theScreen);
  theScreen.changed = false;
}

bool screenPump() { return active ? active->pump() : false; }
