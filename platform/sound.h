// Sound voices: PCM buffers that play once or loop, each with its own play
// cursor, volume, pan and frequency, mixed by the layer's own mixer into the
// back-end's output (SDL's audio callback, or the headless record).
//
// Volume is in hundredths of a decibel from -10000 (silent) to 0 (as
// recorded); pan likewise from -10000 (left only) through 0 to 10000 (right
// only), the other side being attenuated; frequency in Hz from 100 to
// 100,000 (0 sets the voice's own rate again). A static voice is filled
// once; a streaming voice is refilled behind its play cursor while it loops.
// A duplicate shares its original's samples and has a cursor and settings of
// its own. Voices and the mixer are guarded by one lock: the calls may be
// made while the back-end mixes on its own thread.
#pragma once

#include <cstdint>

// PCM: 8-bit unsigned or 16-bit signed little-endian, 1 or 2 channels.
struct SoundFormat {
  uint32_t rate = 11025;
  uint16_t bits = 8;
  uint16_t channels = 1;
};

enum SoundResult : int32_t {
  kSoundOk = 0,
  kSoundInvalid,       // a bad voice, argument or range
  kSoundUncontrolled,  // the voice was made without that control
  kSoundFailed,        // the back-end refused
  kSoundNotOpen,
};

enum : uint32_t {
  kSoundStatic = 1,
  kSoundControlFrequency = 2,
  kSoundControlPan = 4,
  kSoundControlVolume = 8,
};

constexpr int32_t kSoundVolumeMin = -10000;
constexpr int32_t kSoundPanLeft = -10000, kSoundPanRight = 10000;
constexpr uint32_t kSoundFrequencyMin = 100, kSoundFrequencyMax = 100000;

// Opens the device for the program's format (the voices' usual format; the
// mixer converts whatever it meets). False when the back-end cannot open.
bool soundOpen(const SoundFormat& format);
// Releases every voice still alive and closes the device.
void soundClose();
bool soundIsOpen();
// The format given at open.
SoundFormat soundDeviceFormat();

struct SoundVoice;
// A voice of bytes bytes (a whole number of sample frames) of silence.
SoundVoice* soundCreateVoice(const SoundFormat& format, uint32_t bytes, uint32_t flags);
SoundVoice* soundDuplicateVoice(SoundVoice* voice);
void soundReleaseVoice(SoundVoice* voice);

// Locks bytes bytes from offset for writing; a range that runs past the end
// wraps to the start into the second part (second null when it does not).
SoundResult soundLock(SoundVoice* voice, uint32_t offset, uint32_t bytes, void** first,
                      uint32_t* firstBytes, void** second, uint32_t* secondBytes);
SoundResult soundUnlock(SoundVoice* voice);

SoundResult soundPlay(SoundVoice* voice, bool loop);
SoundResult soundStop(SoundVoice* voice);
bool soundIsPlaying(const SoundVoice* voice);
// The play cursor, and the write cursor (where it is safe to write from).
SoundResult soundGetPosition(const SoundVoice* voice, uint32_t* play, uint32_t* write);
SoundResult soundSetPosition(SoundVoice* voice, uint32_t play);

SoundResult soundSetVolume(SoundVoice* voice, int32_t hundredthsDb);
SoundResult soundGetVolume(const SoundVoice* voice, int32_t* hundredthsDb);
SoundResult soundSetPan(SoundVoice* voice, int32_t pan);
SoundResult soundGetPan(const SoundVoice* voice, int32_t* pan);
SoundResult soundSetFrequency(SoundVoice* voice, uint32_t hz);
SoundResult soundGetFrequency(const SoundVoice* voice, uint32_t* hz);
uint32_t soundVoiceBytes(const SoundVoice* voice);

// Voices alive: tests check that a close gives back all.
int32_t soundLiveVoices();

// The mixer: adds every playing voice into frames stereo 16-bit frames at
// rate Hz, moving their cursors on. Back-ends call it from their output.
void soundMix(int16_t* out, uint32_t frames, uint32_t rate);
// Mixer calls made so far (the back-end's output is running when it grows).
uint64_t soundMixCalls();

struct SoundBackend {
  const char* name;
  // Starts the output, which calls soundMix; the rate it runs at.
  bool (*open)(uint32_t& rate);
  void (*close)();
};
extern const SoundBackend kHeadlessSound;
extern const SoundBackend* const kSdlSound;  // null when built without SDL2
void soundUseBackend(const SoundBackend* backend);
