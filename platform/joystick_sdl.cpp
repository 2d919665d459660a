// The SDL2 back-end of the joystick: SDL's joysticks, whose axes (-32768 to
// 32767) are reported on a 0 to 65535 range.
#include "platform/joystick.h"

#ifdef LF_HAVE_SDL2

#include <SDL.h>

#include <vector>

// Opens up to 16 SDL joysticks and translates their state to the front's form. The handles stay in
// this list from open to close, and a device number is an index into it, so opening must come
// before the other calls.
static std::vector<SDL_Joystick*> sticks;

static bool sdlJoystickOpen() {
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return false;
  int n = SDL_NumJoysticks();
  // A stick that fails to open keeps a null slot, so later device numbers still match SDL's.
  for (int i = 0; i < n && i < 16; i++) sticks.push_back(SDL_JoystickOpen(i));
  return true;
}

static void sdlJoystickClose() {
  for (SDL_Joystick* s : sticks)
    if (s) SDL_JoystickClose(s);
  // Opening appends, so stale handles must go before the next open.
  sticks.clear();
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

static int32_t sdlJoystickCount() { return int32_t(sticks.size()); }

static SDL_Joystick* stick(int32_t device) {
  return device < int32_t(sticks.size()) ? sticks[size_t(device)] : nullptr;
}

static bool sdlJoystickCaps(int32_t device, JoystickCaps& out) {
  SDL_Joystick* s = stick(device);
  if (!s) return false;
  out.xMin = out.yMin = 0;
  out.xMax = out.yMax = 65535;
  out.buttons = SDL_JoystickNumButtons(s);
  return true;
}

static bool sdlJoystickRead(int32_t device, JoystickPosition& out) {
  SDL_Joystick* s = stick(device);
  if (!s || !SDL_JoystickGetAttached(s)) return false;
  SDL_JoystickUpdate();
  // Shifts the signed axis: -32768 becomes 0, the centre 0 becomes 32768 and 32767 becomes 65535.
  out.x = uint32_t(int32_t(SDL_JoystickGetAxis(s, 0)) + 32768);
  out.y = uint32_t(int32_t(SDL_JoystickGetAxis(s, 1)) + 32768);
  out.buttons = 0;
  int n = SDL_JoystickNumButtons(s);
  // The mask has 32 bits; later buttons are left out.
  for (int i = 0; i < n && i < 32; i++)
    if (SDL_JoystickGetButton(s, i)) out.buttons |= 1u << i;
  return true;
}

static const JoystickBackend sdlJoystick = {
    "sdl", sdlJoystickOpen, sdlJoystickClose, sdlJoystickCount, sdlJoystickCaps, sdlJoystickRead};
const JoystickBackend* const kSdlJoystick = &sdlJoystick;

#else

const JoystickBackend* const kSdlJoystick = nullptr;

#endif
