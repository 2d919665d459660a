// Sound: samples, channels, emitters and music, played through the
// platform's voices (platform/sound.h).
//
// Sound effects are loaded once per level into numbered sample slots, each
// a static voice; a sample plays by duplicating its voice onto one of a few
// channels. Positional sounds are emitters: records that name a sample and
// may follow a world position; once a play frame updateSound attenuates and
// pans every emitter against the listener, picks the most important ones
// and keeps them on channels. The front end's music streams from a raw PCM
// file through a looping buffer of two halves on channel 0, one half
// refilled while the other plays.
//
// Volumes and pans come on two scales: game units 0..128 (pan 64 centre, 0
// full left, 128 full right) and the voices' hundredths of a decibel. A
// volume of 0 game units is -20 dB: quiet, not silent, which is why the
// positional update stops a channel whose emitter fell to 0.
//
// Every call is safe before openSound and after closeSound (it does
// nothing and reports failure); slots, channels and emitters outside their
// tables are refused. Main thread only; the platform mixes on its own.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/kv.h"
#include "platform/screen.h"
#include "platform/sound.h"

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

struct SoundSample {
  SoundVoice* buffer;  // the static voice, null when the slot is empty
  uint32_t type;       // a sample type code 0..4
  uint32_t frequency;  // playback frequency in Hz
  int32_t pan;         // hundredths of a decibel
  int32_t volume;      // hundredths of a decibel
  uint32_t playOnce;   // 1 plays once, 0 loops
  float minInterval;   // least game time between two starts
  float nextAllowed;   // game time before which a new start is refused
  uint32_t dataKind;   // music: kMusicRaw or kMusicSigned
  uint8_t references;  // loads not yet unloaded
};

struct SoundChannel {
  SoundVoice* buffer;  // the duplicate playing on the channel
  int32_t importance;  // lower is more important; 255 when idle at open
  int32_t sample;      // slot playing, -1 idle
};

struct SoundEmitter {
  uint32_t active;  // 0 free
  uint32_t sample;
  int32_t channel;                                             // -1 none
  int32_t baseImportance, basePan, baseVolume, baseFrequency;  // pan, volume in game units
  int32_t importance, pan, volume, frequency;                  // this frame's
  const float* position;  // x, y, z followed each frame; null for an unplaced sound
};

// The opened device: what openSound hands out (and the entry gives the
// video player).
struct SoundDevice {
  uint32_t rate;
  uint32_t bits;
  uint32_t stereo;
};

constexpr int32_t kSoundEmitterCount = 320;
// Channels beyond the usable ones are allocated but never played.
constexpr int32_t kReservedChannels = 2;
constexpr int32_t kIdleImportance = 255;
// Emitters whose importance is above this are never picked.
constexpr int32_t kInaudibleImportance = 1000;
constexpr int32_t kNoSample = -1;

enum : uint32_t { kMusicRaw = 1, kMusicSigned = 2 };

// Sections of the sound chunk files: a chunk per slot whose tag is this plus
// the slot (plus the level for the level music's slot), holding a sub-chunk
// of the sample's byte count and bytes.
constexpr uint32_t kSampleSectionTag = 0x5A5A5B86u;
constexpr uint32_t kSampleBytesTag = 0x5A5A5A7Cu;
constexpr int32_t kLevelMusicSlot = 135;

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------

extern SoundDevice* soundDevice;  // null while sound is closed
extern SoundSample* soundSamples;
extern int32_t soundSampleCount;
extern SoundChannel* soundChannels;
extern int32_t soundChannelCount;  // allocated
extern int32_t usableChannels;     // allocated - kReservedChannels
extern SoundEmitter soundEmitters[kSoundEmitterCount];
// 0, or 1 while music plays on channel 0.
extern int32_t firstEffectsChannel;
// The emitters picked by the last update, most important first.
extern int32_t selectedEmitters[kSoundEmitterCount];
extern int32_t selectedEmitterCount;

// The open data file that samples are read from, and the level whose music
// the level music slot reads. The level loader points them at its data
// stream and its level.
extern KvStream* sampleDataStream;
extern int32_t sampleLevel;

// The listener of updateSound is the viewport camera (its position and right
// vector) unless this hook, when installed, fills them and returns true:
// the play screen's map view hears from the local player.
using SoundListenerHook = bool (*)(KvV3d* position, KvV3d* right);
extern SoundListenerHook soundListenerHook;

// ---------------------------------------------------------------------------
// Scales
// ---------------------------------------------------------------------------

int32_t volumeToDirectSound(int32_t volume);
int32_t panToDirectSound(int32_t pan);
int32_t volumeFromDirectSound(int32_t hundredthsDb);
int32_t panFromDirectSound(int32_t hundredthsDb);

// ---------------------------------------------------------------------------
// Device, samples and channels
// ---------------------------------------------------------------------------

// Opens the device at the format and allocates the tables (every sample
// plays once, every channel idle at importance 255, every emitter free).
// Null, with nothing allocated, when the device cannot be opened or the
// counts are unusable.
SoundDevice* openSound(int32_t rate, int32_t bits, int32_t stereo, int32_t sampleSlots,
                       int32_t channels, Screen* window);
int32_t createSoundDevice(int32_t rate, int32_t bits, int32_t stereo, int32_t sampleSlots,
                          int32_t channels, Screen* window);
// Releases everything: channels, samples, music, tables, device.
void closeSound();
void releaseSoundObjects();

int32_t isSampleLoaded(int32_t slot);
int32_t isChannelIdle(int32_t channel);
void stopChannel(int32_t channel);
int32_t findChannelOfSample(int32_t slot);
// Stops the slot's emitters, then drops one reference; the last one stops
// the channels that play it and frees the voice. 0 for an empty slot.
int32_t unloadSample(int32_t slot);
void setSampleMinInterval(int32_t slot, float interval);
// Plays the slot on the channel, or with channel -1 on the first idle one
// from the first effects channel, else on the busy one with the largest
// importance value not below importance (the later of equals). The channel
// or -1.
int32_t playSample(int32_t slot, int32_t channel, int32_t importance);

enum SoundControlCode : int32_t {
  kSoundChannelPan = 1,        // game units
  kSoundChannelVolume = 2,     // game units
  kSoundChannelFrequency = 3,  // Hz
  kSoundChannelGetVolume = 4,  // game units, through the value pointer
  kSoundSampleVolume = 5,      // game units
  kSoundSamplePan = 6,         // game units
  kSoundSampleType = 7,        // a type code 0..4; others are ignored
  kSoundSampleFrequency = 8,
  kSoundSamplePlayOnce = 9,
  kSoundSampleDefaults = 10,  // a SampleDefaults record
};
// The record of code 10, laid out as the sample's own fields.
struct SampleDefaults {
  uint32_t type;
  uint32_t frequency;
  int32_t pan;     // game units
  int32_t volume;  // game units
  uint32_t playOnce;
};
// value points to an int32_t (a SampleDefaults for code 10) of size bytes;
// a value too small for the code, a bad target or an unknown code does
// nothing. Always 0.
int32_t soundControl(int32_t code, int32_t target, void* value, int32_t size);

// Loads the slot from the data file: one more reference, and when the slot
// was empty the bytes of its section (see readSampleData) into a new static
// voice, taken as stored when the name's extension is "RAW" and as signed
// 8-bit otherwise. 0, with the reference undone, when the data or the voice
// is missing.
int32_t loadSampleBuffer(const char* name, int32_t slot);
// The bytes of the slot's section in sampleDataStream: its sub-chunk's
// big-endian byte count and that many bytes, in the device's format. 0 when
// either chunk is missing, the count is more than the sub-chunk holds, or
// the bytes run short; the stream is then left after the sub-chunk as far
// as its length allows. path is not read.
int32_t readSampleData(const char* path, int32_t slot, uint32_t* size, SoundFormat* format,
                       std::vector<uint8_t>* bytes);

// ---------------------------------------------------------------------------
// Music
// ---------------------------------------------------------------------------

// Streams the file (format 1 8-bit mono, 2 8-bit stereo, 3 16-bit mono, 4
// 16-bit stereo, at rate) through a buffer of two halves of 2 seconds each
// on the slot, and plays it looping on channel 0; effects then start from
// channel 1. 0 when the file does not open or is empty, the format is
// unknown, or the buffer cannot be made.
int32_t openMusicStream(const char* name, int32_t slot, int32_t rate, int32_t format);
void closeMusicStream(int32_t slot);
// Once a frame: the half that channel 0's cursor left since the last refill
// gets the next 2 seconds of the file (from its start again at its end). 0
// when well, 1 when the buffer failed and the music was closed (to be
// opened again).
int32_t refillMusicStream(int32_t slot);
bool musicIsOpen();
// A file's length, the position kept; -1 when it cannot be measured.
long getFileLength(FILE* file);

// ---------------------------------------------------------------------------
// Emitters
// ---------------------------------------------------------------------------

// The first free emitter on the slot with the sample's pan, volume and
// frequency and the importance given; -1 when all are in use or the slot is
// outside the table.
int32_t startEmitter(int32_t slot, int32_t importance, const float* position);
int32_t stopEmitter(int32_t emitter);
void clearEmitters();
void detachEmitters();
enum EmitterParam : int32_t { kEmitterPan = 1, kEmitterVolume = 2, kEmitterFrequency = 3 };
int32_t setEmitterParam(int32_t emitter, int32_t what, int32_t value);
int32_t setAllEmitterParams(int32_t what, int32_t value);
void updateSound();
void selectAudibleEmitters();
void assignEmitterChannel(int32_t emitter);
