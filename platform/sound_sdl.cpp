// The SDL2 back-end of sound: an audio device whose callback runs the
// layer's mixer. It also runs under SDL's dummy audio driver, which calls
// the callback in real time and throws the samples away.
#include "platform/sound.h"

#ifdef LF_HAVE_SDL2

#include <SDL.h>

static SDL_AudioDeviceID device = 0;
static uint32_t deviceRate = 0;

static void onAudio(void*, Uint8* stream, int bytes) {
  soundMix(reinterpret_cast<int16_t*>(stream), uint32_t(bytes) / 4, deviceRate);
}

static bool sdlSoundOpen(uint32_t& rate) {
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
