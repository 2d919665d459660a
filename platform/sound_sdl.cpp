// The SDL2 back-end of sound: an audio device whose callback runs the
// layer's mixer. It also runs under SDL's dummy audio driver, which calls
// the callback in real time and throws the samples away.
#include "platform/sound.h"

#ifdef LF_HAVE_SDL2

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

static SDL_AudioDeviceID device = 0;
static uint32_t deviceRate = 0;

static void onAudio(void*, Uint8* stream, int bytes) {
  soundMix(reinterpret_cast<int16_t*>(stream), uint32_t(bytes) / 4, deviceRate);
}

// The audio libraries that SDL loads while it looks for a device (ALSA's
// among them) print their own errors on standard error, some thirty lines on
// a machine without sound; they are kept out of sight for the search.
struct QuietStandardError {
  int saved = -1;
  QuietStandardError() {
    std::fflush(stderr);
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere < 0) return;
    saved = ::dup(2);
    if (saved >= 0) ::dup2(nowhere, 2);
    ::close(nowhere);
  }
  ~QuietStandardError() {
    if (saved < 0) return;
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
  }
};

static bool openDevice(uint32_t& rate) {
  QuietStandardError quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{}, have{};
  want.freq = 22050;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 512;
  want.callback = onAudio;
  device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (!device) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  deviceRate = uint32_t(have.freq);
  rate = deviceRate;
  SDL_PauseAudioDevice(device, 0);
  return true;
}

static bool sdlSoundOpen(uint32_t& rate) {
  if (openDevice(rate)) return true;
  std::fprintf(stderr,
               "lanternfjord: no sound device could be opened (%s); the game plays "
               "without sound\n",
               SDL_GetError());
  return false;
}

static void sdlSoundClose() {
  if (!device) return;
  SDL_CloseAudioDevice(device);
  device = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

static const SoundBackend sdlSound = {"sdl", sdlSoundOpen, sdlSoundClose};
const SoundBackend* const kSdlSound = &sdlSound;

#else

const SoundBackend* const kSdlSound = nullptr;

#endif
