// The screen: the window and the picture it shows, as the platform layer
// keeps it.
//
// Engine and game code draw into it only through the graphics stand-in
// (platform/gdi.h) and the display surfaces (platform/surfaces.h). A back-end
// puts it in front of the user: "sdl" in a window, "headless" nowhere (tests
// read the framebuffer and the captures back). The back-end is chosen when
// the screen opens: by name, else the platform family (platform/system.h).
//
// The window's client area is the framebuffer: on the desktop it has the
// window's size in pixels, in full screen the size of the display mode (the
// back-end scales it to the monitor, keeping its aspect). Pointer positions
// are framebuffer pixels.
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
  std::vector<uint8_t> index;   // 8-bit framebuffer, width x height, top row first
  std::vector<uint32_t> rgb;    // true-colour framebuffer, 0x00RRGGBB
  ScreenRgb palette[256] = {};  // the system palette of an 8-bit screen
  bool changed = false;         // drawn since the last present
  // Goes up each time the framebuffer is made anew (a new size): surfaces
  // that lie on it are then lost.
  uint32_t generation = 0;
  bool fullScreen = false;
};

struct ScreenBackend {
  const char* name;
  bool (*open)(Screen& screen, const char* title);
  void (*present)(Screen& screen);
  void (*close)();
  // Takes the back-end's pending events into the input queue
  // (platform/input.h); a new client size goes through screenFollowWindow.
  void (*pump)();
  // The window follows the framebuffer's new size (on the desktop).
  void (*resize)(Screen& screen);
  // Shows the framebuffer full screen, or in a window on the desktop again.
  bool (*setFullScreen)(Screen& screen, bool on);
  // Keeps the cursor inside the client area shrunk by inset framebuffer
  // pixels on every side (in full screen, where the picture is scaled, the
  // inset is scaled with it), or lets it go.
  void (*clipCursor)(bool clip, int32_t inset);
  void (*showCursor)(bool show);
  void (*setMinimumSize)(int32_t width, int32_t height);
  void (*desktop)(int32_t& width, int32_t& height, int32_t& bitsPerPixel);
  // The colours last presented, 0x00RRGGBB, framebuffer size; false when
  // the back-end cannot read them back.
  bool (*readPresented)(std::vector<uint32_t>& rgb);
};

extern const ScreenBackend kHeadlessScreen;
extern const ScreenBackend* const kSdlScreen;  // null when built without SDL2

// Chooses the back-end by name ("headless", "sdl"); null for an unknown name
// or one not built in. With a null name: the platform family's.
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
// Presents what changed, pumps the window's events into the input queue,
// and is true while no close or quit request waits there.
bool screenPump();

// The client area's size (the framebuffer's); 0 x 0 when no window is open.
void screenClientSize(int32_t& width, int32_t& height);
// Gives the framebuffer a new size (black, the palette kept); on the desktop
// the window follows. False for a size out of range.
bool screenResize(int32_t width, int32_t height);
// The back-end reports that the user gave the window a new client size: on
// the desktop the framebuffer follows and a resize event is queued.
void screenFollowWindow(int32_t width, int32_t height);
bool screenSetFullScreen(bool on);
bool screenIsFullScreen();
// Keeps the cursor inside the client area, shrunk by inset framebuffer
// pixels on every side, or lets it go; the clip follows the window when its
// size changes. Shows or hides the cursor.
void screenClipCursor(bool clip, int32_t inset = 0);
void screenShowCursor(bool show);
// The smallest client area the user may size the window to.
void screenSetMinimumSize(int32_t width, int32_t height);
// The desktop's size and depth. The window shows an 8-bit picture on any
// desktop, so the real back-end reports 8 bits.
void screenDesktop(int32_t& width, int32_t& height, int32_t& bitsPerPixel);
bool screenReadPresented(std::vector<uint32_t>& rgb);
