// The screen: the picture the program shows, as the platform layer keeps it.
//
// Engine and game code draw into it only through the graphics stand-in
// (platform/gdi.h) and, later, the display wrapper. A back-end puts it in
// front of the user: "sdl" in a window, "headless" nowhere (tests read the
// framebuffer back). The back-end is chosen when the screen opens: the
// environment variable LF_PLATFORM names it, else the build's default.
#pragma once

#include <cstdint>
#include <vector>

struct ScreenRgb {
  uint8_t red, green, blue;
};

struct Screen {
  int32_t width = 0;
  int32_t height = 0;
  // Bits per pixel the screen reports: 8 means an 8-bit framebuffer shown
  // through the palette; 15, 16, 24 and 32 keep true colour in rgb.
  int32_t bitsPerPixel = 8;
  std::vector<uint8_t> index;  // 8-bit framebuffer, width x height, top row first
  std::vector<uint32_t> rgb;   // true-colour framebuffer, 0x00RRGGBB
  ScreenRgb palette[256] = {};  // the system palette of an 8-bit screen
  bool changed = false;          // drawn since the last present
};

struct ScreenBackend {
  const char* name;
  bool (*open)(Screen& screen, const char* title);
  void (*present)(Screen& screen);
  void (*close)();
  // Takes the back-end's pending events (window close, resize); true while
  // the window should stay open.
  bool (*pump)();
};

extern const ScreenBackend kHeadlessScreen;
extern const ScreenBackend* const kSdlScreen;  // null when built without SDL2

// Chooses the back-end by name ("headless", "sdl"); null for an unknown name
// or one not built in. With a null name: LF_PLATFORM, else the build default.
const ScreenBackend* screenFindBackend(const char* name);

// Opens the screen at the given size and depth (8 unless a test asks for a
// true-colour screen). The system palette starts with its fixed entries:
// black at 0 and white at 255 and greys between for 1..9 and 246..254.
bool screenOpen(int32_t width, int32_t height, int32_t bitsPerPixel = 8,
                const char* title = "Lantern Fjord", const char* backend = nullptr);
void screenClose();
bool screenIsOpen();
Screen& screenGet();
const ScreenBackend* screenBackend();
// Shows what was drawn since the last present.
void screenPresent();
bool screenPump();
