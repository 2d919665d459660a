// A check of the real back-end by hand: opens a window through SDL2, shows a
// test picture through an 8-bit palette (colour bars over a grey ramp, a
// white frame one pixel in from the edge), plays a tone, and prints every
// key, button and window event with its scan code. Space plays the tone
// again (Shift+Space on the left, Ctrl+Space on the right); F toggles full
// screen (320 x 200); Escape or closing the window ends it.
//   platformcheck [--frames N]    N: end by itself after N turns (for runs
//                                 under SDL's dummy drivers)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/input.h"
#include "platform/screen.h"
#include "platform/sound.h"
#include "platform/surfaces.h"
#include "platform/system.h"

static Surface* primary = nullptr;
static SurfacePalette* palette = nullptr;

static void fillPalette(SurfaceColour* c) {
  static const uint8_t bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                     {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
  for (int i = 0; i < 256; i++) c[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};  // grey ramp
  for (int i = 0; i < 8; i++) c[i] = {bars[i][0], bars[i][1], bars[i][2], 0};
}

// Draws the picture on whatever size the primary has now.
static void draw() {
  if (surfaceIsLost(primary)) surfaceRestore(primary);
  Surface* target = surfaceBackBuffer(primary);
  SurfaceInfo info;
  surfaceGetInfo(target, info);
  uint8_t* p;
  int32_t pitch;
  if (surfaceLock(target, p, pitch) != kSurfaceOk) return;
  for (int32_t y = 0; y < info.height; y++)
    for (int32_t x = 0; x < info.width; x++) {
      uint8_t v =
          y < info.height * 2 / 3 ? uint8_t(x * 8 / info.width) : uint8_t(8 + x * 248 / info.width);
      if (x == 1 || y == 1 || x == info.width - 2 || y == info.height - 2) v = 255;
      p[y * pitch + x] = v;
    }
  surfaceUnlock(target);
  surfaceFlip(primary);
}

static SoundVoice* makeTone() {
  const uint32_t rate = 11025, bytes = rate;  // one second, 8-bit mono
  SoundVoice* v =
      soundCreateVoice({rate, 8, 1}, bytes, kSoundStatic | kSoundControlPan | kSoundControlVolume);
  void* data;
  uint32_t n;
  if (!v || soundLock(v, 0, bytes, &data, &n, nullptr, nullptr) != kSoundOk) return v;
  auto* s = static_cast<uint8_t*>(data);
  for (uint32_t i = 0; i < n; i++) {
    double fade = 1.0 - double(i) / n;
    s[i] = uint8_t(128 + 90 * fade * std::sin(2 * M_PI * 440.0 * i / rate));
  }
  soundUnlock(v);
  return v;
}

static bool setMode(int32_t mode) {
  if (primary) surfaceRelease(primary);
  primary = nullptr;
  if (!surfacesSetDisplayMode(mode)) return false;
  primary = surfaceCreatePrimary(mode > 0 ? 1 : 0);
  if (primary) surfaceSetPalette(primary, palette);
  return primary != nullptr;
}

static const char* kindName(InputEventKind k) {
  static const char* names[] = {"key down", "key up",   "button down", "button up",
                                "move",     "activate", "resize",      "display change",
                                "paint",    "close",    "quit"};
  return names[k];
}

int main(int argc, char** argv) {
  long frames = -1;
  if (argc == 3 && std::strcmp(argv[1], "--frames") == 0)
    frames = std::strtol(argv[2], nullptr, 10);
  if (!platformHasReal()) {
    std::fprintf(stderr, "built without SDL2: nothing to check\n");
    return 1;
  }
  platformSetFamily(kPlatformReal);
  if (!screenOpen(640, 400, 8, "Lantern Fjord: platform check") || !surfacesOpen()) {
    std::fprintf(stderr, "no window could be opened\n");
    return 1;
  }
  SurfaceColour colours[256];
  fillPalette(colours);
  palette = paletteCreate(colours);
  if (!setMode(0)) {
    std::fprintf(stderr, "the window's surfaces could not be made\n");
    return 1;
  }
  draw();
  SoundVoice* tone = nullptr;
  if (soundOpen({11025, 8, 1})) {
    tone = makeTone();
    soundPlay(tone, false);
  } else {
    std::printf("no sound device: silent\n");
  }
  std::printf("Escape ends; Space plays the tone; F toggles full screen.\n");
  bool running = true, full = false;
  for (long turn = 0; running && turn != frames; turn++) {
    screenPump();
    InputEvent e;
    while (inputTake(e)) {
      if (e.kind != kEventPointerMove) {
        std::printf("%-14s", kindName(e.kind));
        if (e.kind == kEventKeyDown || e.kind == kEventKeyUp)
          std::printf(" scan 0x%02X%s%s", e.scanCode, e.repeat ? " repeat" : "",
                      e.system ? " system" : "");
        if (e.kind == kEventButtonDown || e.kind == kEventButtonUp)
          std::printf(" button %u at %d,%d state 0x%X", e.button, e.x, e.y, e.keyState);
        if (e.kind == kEventResize) std::printf(" %d x %d", e.width, e.height);
        if (e.kind == kEventActivate) std::printf(" %s", e.active ? "active" : "inactive");
        std::printf("\n");
      }
      if (e.kind == kEventClose || e.kind == kEventQuit) running = false;
      if (e.kind == kEventKeyDown && e.scanCode == kScanEscape) running = false;
      if (e.kind == kEventKeyDown && e.scanCode == kScanSpace && tone && !e.repeat) {
        soundStop(tone);
        soundSetPosition(tone, 0);
        soundSetPan(tone, inputShiftDown() ? -10000 : inputCtrlDown() ? 10000 : 0);
        soundPlay(tone, false);
      }
      if (e.kind == kEventKeyDown && e.scanCode == 0x21 && !e.repeat) {  // F
        full = !full;
        if (!setMode(full ? 1 : 0)) {
          std::printf("full screen refused\n");
          full = false;
          setMode(0);
        }
        draw();
      }
      if (e.kind == kEventResize || e.kind == kEventPaint) draw();
    }
    if (surfaceIsLost(primary)) draw();
    clockSleep(10);
  }
  soundClose();
  surfacesClose();
  screenClose();
  return 0;
}
