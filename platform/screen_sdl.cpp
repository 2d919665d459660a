// The SDL2 back-end of the screen: a window that shows the framebuffer
// through the palette, scaled to the window with the aspect kept. It also
// runs under SDL's dummy video driver.
#include "platform/screen.h"

#ifdef LF_HAVE_SDL2

#include <SDL.h>

static SDL_Window* window = nullptr;
static SDL_Renderer* renderer = nullptr;
static SDL_Texture* texture = nullptr;
static std::vector<uint32_t> converted;

static void sdlClose() {
  if (texture) SDL_DestroyTexture(texture);
  if (renderer) SDL_DestroyRenderer(renderer);
  if (window) SDL_DestroyWindow(window);
  texture = nullptr;
  renderer = nullptr;
  window = nullptr;
  converted.clear();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

static bool sdlOpen(Screen& screen, const char* title) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  window = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, screen.width,
                            screen.height, SDL_WINDOW_RESIZABLE);
  if (window) renderer = SDL_CreateRenderer(window, -1, 0);
  if (!renderer && window) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (renderer) {
    // Letterboxed scaling keeps the picture's aspect in any window size.
    SDL_RenderSetLogicalSize(renderer, screen.width, screen.height);
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                screen.width, screen.height);
  }
  if (!texture) {
    sdlClose();
    return false;
  }
  converted.assign(size_t(screen.width) * size_t(screen.height), 0);
  return true;
}

static void sdlPresent(Screen& screen) {
  if (!texture) return;
  size_t n = converted.size();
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

static bool sdlPump() {
  bool open = true;
  SDL_Event e;
  // Only window events are taken here; input belongs to the input layer.
  while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_QUIT, SDL_WINDOWEVENT) > 0)
    if (e.type == SDL_QUIT) open = false;
  SDL_PumpEvents();
  return open;
}

static const ScreenBackend sdlBackend = {"sdl", sdlOpen, sdlPresent, sdlClose, sdlPump};
const ScreenBackend* const kSdlScreen = &sdlBackend;

#else

const ScreenBackend* const kSdlScreen = nullptr;

#endif
