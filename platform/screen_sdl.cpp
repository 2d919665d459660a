// The SDL2 back-end of the screen: a window that shows the framebuffer
// through the palette, scaled to the window with the aspect kept, and the
// source of the window's keyboard, mouse and window events. It also runs
// under SDL's dummy video driver.
#include "platform/screen.h"

#ifdef LF_HAVE_SDL2

#include <SDL.h>

#include <cstring>

#include "platform/backends.h"
#include "platform/input.h"

static SDL_Window* window = nullptr;
static SDL_Renderer* renderer = nullptr;
static SDL_Texture* texture = nullptr;
static int32_t textureWidth = 0, textureHeight = 0;
static std::vector<uint32_t> converted;
static uint32_t heldButtons = 0;
// The cursor clip as last asked for, applied again whenever the window or the
// picture changes size.
static bool clipOn = false;
static int32_t clipInset = 0;

static void applyClip();

static void dropTexture() {
  if (texture) SDL_DestroyTexture(texture);
  texture = nullptr;
  textureWidth = textureHeight = 0;
}

static void sdlClose() {
  dropTexture();
  if (renderer) SDL_DestroyRenderer(renderer);
  if (window) SDL_DestroyWindow(window);
  renderer = nullptr;
  window = nullptr;
  converted.clear();
  heldButtons = 0;
  clipOn = false;
  clipInset = 0;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// A texture of the framebuffer's size, made again after a size change;
// letterboxed scaling keeps the picture's aspect in any window size.
static bool fitTexture(const Screen& screen) {
  if (texture && textureWidth == screen.width && textureHeight == screen.height) return true;
  dropTexture();
  SDL_RenderSetLogicalSize(renderer, screen.width, screen.height);
  texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                              screen.width, screen.height);
  if (!texture) return false;
  textureWidth = screen.width;
  textureHeight = screen.height;
  applyClip();
  return true;
}

// Where no display can be reached SDL falls back to a driver that shows
// nothing; that is a window only when such a driver was asked for by name.
static bool showsNothing() {
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if ((asked && *asked) || !driver) return false;
  return std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

static bool sdlOpen(Screen& screen, const char* title) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  if (showsNothing()) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, screen.width,
                            screen.height, SDL_WINDOW_RESIZABLE);
  if (window) renderer = SDL_CreateRenderer(window, -1, 0);
  if (!renderer && window) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer || !fitTexture(screen)) {
    sdlClose();
    return false;
  }
  return true;
}

static void sdlPresent(Screen& screen) {
  if (!renderer || !fitTexture(screen)) return;
  size_t n = size_t(screen.width) * size_t(screen.height);
  converted.resize(n);
  if (screen.bitsPerPixel == 8) {
    uint32_t lookup[256];
    for (int i = 0; i < 256; i++)
      lookup[i] = 0xFF000000u | (uint32_t(screen.palette[i].red) << 16) |
                  (uint32_t(screen.palette[i].green) << 8) | screen.palette[i].blue;
    for (size_t i = 0; i < n; i++) converted[i] = lookup[screen.index[i]];
  } else {
    for (size_t i = 0; i < n; i++) converted[i] = 0xFF000000u | screen.rgb[i];
  }
  SDL_UpdateTexture(texture, nullptr, converted.data(), screen.width * 4);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  SDL_RenderCopy(renderer, texture, nullptr, nullptr);
  SDL_RenderPresent(renderer);
}

// PC scan codes (first set, 0x80 added for the extended keys) of SDL's
// scan codes, which are the USB keyboard usages; 0 where the PC keyboard
// has no such key.
static int32_t pcScanCode(SDL_Scancode code) {
  static const uint8_t main[] = {
      // 0..3: none
      0, 0, 0, 0,
      // 4..29: A..Z
      0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
      0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
      // 30..39: 1..9, 0
      0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
      // 40..56: Return, Escape, Backspace, Tab, Space, - = [ ] \ non-US # ; ' ` , . /
      0x1C, 0x01, 0x0E, 0x0F, 0x39, 0x0C, 0x0D, 0x1A, 0x1B, 0x2B, 0x2B, 0x27, 0x28, 0x29, 0x33,
      0x34, 0x35,
      // 57: Caps Lock; 58..69: F1..F12
      0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58,
      // 70..78: Print Screen, Scroll Lock, Pause, Insert, Home, Page Up, Delete, End,
      // Page Down
      0xB7, 0x46, 0x45, 0xD2, 0xC7, 0xC9, 0xD3, 0xCF, 0xD1,
      // 79..82: right, left, down, up
      0xCD, 0xCB, 0xD0, 0xC8,
      // 83..99: Num Lock, keypad / * - + Enter 1..9 0 .
      0xC5, 0xB5, 0x37, 0x4A, 0x4E, 0x9C, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49,
      0x52, 0x53,
      // 100, 101: non-US backslash, menu
      0x56, 0xDD};
  if (code >= 0 && size_t(code) < sizeof main) return main[code];
  switch (code) {
    case SDL_SCANCODE_LCTRL:
      return 0x1D;
    case SDL_SCANCODE_LSHIFT:
      return 0x2A;
    case SDL_SCANCODE_LALT:
      return 0x38;
    case SDL_SCANCODE_LGUI:
      return 0xDB;
    case SDL_SCANCODE_RCTRL:
      return 0x9D;
    case SDL_SCANCODE_RSHIFT:
      return 0x36;
    case SDL_SCANCODE_RALT:
      return 0xB8;
    case SDL_SCANCODE_RGUI:
      return 0xDC;
    default:
      return 0;
  }
}

static uint32_t keyStateBits() {
  SDL_Keymod mod = SDL_GetModState();
  uint32_t bits = heldButtons;
  if (mod & KMOD_SHIFT) bits |= kKeyStateShift;
  if (mod & KMOD_CTRL) bits |= kKeyStateCtrl;
  return bits;
}

static uint32_t buttonOf(uint8_t sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT:
      return kButtonLeft;
    case SDL_BUTTON_RIGHT:
      return kButtonRight;
    case SDL_BUTTON_MIDDLE:
      return kButtonMiddle;
    default:
      return 0;
  }
}

static void queueWindowEvent(const SDL_WindowEvent& w) {
  InputEvent e;
  switch (w.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      screenFollowWindow(w.data1, w.data2);
      applyClip();
      return;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
      e.kind = kEventActivate;
      e.active = w.event == SDL_WINDOWEVENT_FOCUS_GAINED;
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      e.kind = kEventPaint;
      break;
    case SDL_WINDOWEVENT_CLOSE:
      e.kind = kEventClose;
      break;
    default:
      return;
  }
  inputQueueEvent(e);
}

static void sdlPump() {
  if (!window) return;
  SDL_Event s;
  while (SDL_PollEvent(&s)) {
    InputEvent e;
    switch (s.type) {
      case SDL_QUIT:
        e.kind = kEventClose;
        break;
      case SDL_WINDOWEVENT:
        queueWindowEvent(s.window);
        continue;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        e.kind = s.type == SDL_KEYDOWN ? kEventKeyDown : kEventKeyUp;
        e.scanCode = pcScanCode(s.key.keysym.scancode);
        if (!e.scanCode) continue;
        e.repeat = s.key.repeat != 0;
        e.system = (s.key.keysym.mod & KMOD_ALT) || e.scanCode == kScanLeftAlt ||
                   e.scanCode == kScanRightAlt || e.scanCode == kScanF10;
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        e.kind = s.type == SDL_MOUSEBUTTONDOWN ? kEventButtonDown : kEventButtonUp;
        e.button = buttonOf(s.button.button);
        if (!e.button) continue;
        if (e.kind == kEventButtonDown)
          heldButtons |= e.button;
        else
          heldButtons &= ~e.button;
        e.x = s.button.x;
        e.y = s.button.y;
        e.keyState = keyStateBits();
        break;
      case SDL_MOUSEMOTION:
        e.kind = kEventPointerMove;
        e.x = s.motion.x;
        e.y = s.motion.y;
        e.keyState = keyStateBits();
        break;
      default:
        continue;
    }
    inputQueueEvent(e);
  }
}

static void sdlResize(Screen& screen) {
  if (window && !screen.fullScreen) SDL_SetWindowSize(window, screen.width, screen.height);
}

static bool sdlSetFullScreen(Screen&, bool on) {
  if (!window) return false;
  return SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}

// The client area shrunk by the inset, in window coordinates: the picture is
// scaled into the window (with borders where the aspect differs), so the
// framebuffer's rectangle goes through the renderer's logical mapping.
static void applyClip() {
  if (!window) return;
  SDL_SetWindowGrab(window, clipOn ? SDL_TRUE : SDL_FALSE);
  if (!clipOn || !renderer || !textureWidth) {
    SDL_SetWindowMouseRect(window, nullptr);
    return;
  }
  int left = 0, top = 0, right = 0, bottom = 0;
  SDL_RenderLogicalToWindow(renderer, float(clipInset), float(clipInset), &left, &top);
  SDL_RenderLogicalToWindow(renderer, float(textureWidth - clipInset),
                            float(textureHeight - clipInset), &right, &bottom);
  const SDL_Rect rect = {left, top, right > left ? right - left : 1,
                         bottom > top ? bottom - top : 1};
  SDL_SetWindowMouseRect(window, &rect);
}

static void sdlClipCursor(bool clip, int32_t inset) {
  clipOn = clip;
  clipInset = clip ? inset : 0;
  applyClip();
}

static void sdlShowCursor(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

static void sdlSetMinimumSize(int32_t width, int32_t height) {
  if (window) SDL_SetWindowMinimumSize(window, width, height);
}

static void sdlDesktop(int32_t& width, int32_t& height, int32_t& bits) {
  SDL_DisplayMode mode;
  bool known = SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &mode) == 0;
  width = known ? mode.w : 640;
  height = known ? mode.h : 480;
  bits = 8;
}

static bool sdlReadPresented(std::vector<uint32_t>& rgb) {
  if (!renderer || !textureWidth) return false;
  // Read back at the framebuffer's size: the logical size maps the
  // framebuffer onto the output, which under the dummy driver is the same.
  int outputWidth = 0, outputHeight = 0;
  if (SDL_GetRendererOutputSize(renderer, &outputWidth, &outputHeight) != 0) return false;
  if (outputWidth != textureWidth || outputHeight != textureHeight) {
    rgb.assign(converted.begin(), converted.end());
    for (auto& c : rgb) c &= 0xFFFFFFu;
    return true;
  }
  rgb.assign(size_t(outputWidth) * size_t(outputHeight), 0);
  if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, rgb.data(),
                           outputWidth * 4) != 0)
    return false;
  for (auto& c : rgb) c &= 0xFFFFFFu;
  return true;
}

static const ScreenBackend sdlBackend = {
    "sdl",         sdlOpen,           sdlPresent,       sdlClose,
    sdlPump,       sdlResize,         sdlSetFullScreen, sdlClipCursor,
    sdlShowCursor, sdlSetMinimumSize, sdlDesktop,       sdlReadPresented};
const ScreenBackend* const kSdlScreen = &sdlBackend;

bool sdlMessageBox(const char* text, const char* caption, uint32_t flags) {
  uint32_t kind = (flags & 0x10) ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
  return SDL_ShowSimpleMessageBox(kind, caption, text, window) == 0;
}

#else

const ScreenBackend* const kSdlScreen = nullptr;

#endif
