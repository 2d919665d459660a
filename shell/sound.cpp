// Sound: samples, channels, emitters and music over the platform's voices.
#include "shell/sound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/hostfile.h"
#include "shell/clock.h"
#include "shell/language.h"
#include "shell/screen.h"

// Plays loaded samples on a limited set of channels, streams one piece of music from a file, and
// turns positioned emitters into pan, volume and importance. openSound builds the sample and
// channel tables; loadSampleBuffer then gives a slot its own voice, and playSample plays a
// duplicate of that voice on a channel. updateSound rates the emitters, selects the most important
// and gives them channels through playSample and soundControl. Open music plays on channel 0 and
// moves firstEffectsChannel to 1; refillMusicStream must run often enough to notice each time the
// play cursor changes halves.
SoundDevice* soundDevice = nullptr;
SoundSample* soundSamples = nullptr;
int32_t soundSampleCount = 0;
SoundChannel* soundChannels = nullptr;
int32_t soundChannelCount = 0;
// The channels that may play: the table's length less kReservedChannels. validChannel tests
// against this count, so the entries at the end of the table exist but cannot be played or
// controlled.
int32_t usableChannels = 0;
SoundEmitter soundEmitters[kSoundEmitterCount];
// 1 while music is open, else 0. playSample starts its own search here, which keeps effects it
// places itself from taking the music's channel.
int32_t firstEffectsChannel = 0;
// Emitter indices, most important first; only the first selectedEmitterCount entries are current.
int32_t selectedEmitters[kSoundEmitterCount];
int32_t selectedEmitterCount = 0;
// Where readSampleData finds its chunks; while this is null, a slot without a voice cannot be
// loaded.
KvStream* sampleDataStream = nullptr;
int32_t sampleLevel = 0;
SoundListenerHook soundListenerHook = nullptr;

namespace {

SoundDevice device;

// Sample type codes run 0..4; the samples keep them as the data gives them.
constexpr uint32_t kSampleTypeCount = 5;
constexpr uint32_t kSampleFlags =
    kSoundStatic | kSoundControlFrequency | kSoundControlPan | kSoundControlVolume;
constexpr uint32_t kMusicFlags = kSoundControlFrequency | kSoundControlPan | kSoundControlVolume;
// A sample longer than this (25 minutes at the device's rate) is refused
// before anything is allocated for it.
constexpr uint32_t kMaxSampleBytes = 16u << 20;
constexpr double kHearingRange2 = 64.0;  // squared distance at which emitters fall silent

// The file is owned here, and assigning a fresh MusicStream does not close it, so fclose has to
// come first. The voice belongs to the sample slot, not to this record.
struct MusicStream {
  bool open = false;
  int32_t slot = -1;
  FILE* file = nullptr;
  SoundFormat format;
  std::vector<uint8_t> half;  // the next half, read ahead
  uint32_t halfBytes = 0;
  // half holds data that has not reached the voice yet, so no further read may overwrite it.
  bool pending = false;
  // The play cursor at the last refill that wrote, compared with the present one to see which half
  // it has left.
  uint32_t lastPosition = 0;
};
MusicStream music;

// False as long as there are no tables, so callers may ask before openSound or after closeSound.
bool validSlot(int32_t slot) { return soundSamples && slot >= 0 && slot < soundSampleCount; }
bool validChannel(int32_t channel) {
  return soundChannels && channel >= 0 && channel < usableChannels;
}
bool validEmitter(int32_t emitter) { return emitter >= 0 && emitter < kSoundEmitterCount; }

// Leaves the channel's sample number alone; the caller has to set or clear it.
void releaseChannelBuffer(SoundChannel& channel) {
  if (channel.buffer) soundReleaseVoice(channel.buffer);
  channel.buffer = nullptr;
}

// A start of the sample is refused while its interval runs; a nextAllowed
// further ahead than one interval and one frame (the clock went back, as at
// a new level) does not refuse.
bool throttled(const SoundSample& s) {
  // With nextAllowed 10, an interval of 0.5 and a frame of 0.1, starts are refused from 9.4 up to
  // just before 10. A clock set back to 2 is outside that window and the sample may start.
  const double next = s.nextAllowed;
  return gameClock < next && next - double(s.minInterval) - double(frameDelta) <= gameClock;
}

// "RAW" after the name's first '.' means bytes as stored; anything else is
// signed 8-bit.
bool rawName(const char* name) {
  const char* dot = std::strchr(name, '.');
  return dot && KvNamesEqual(dot + 1, "RAW");
}

// Copies bytes into a locked region, adding 128 to 8-bit signed data.
void copyConverted(uint8_t* to, const uint8_t* from, uint32_t count, bool convert) {
  if (!convert) {
    std::memcpy(to, from, count);
    return;
  }
  // The sum wraps at 256: 0x80 (-128) becomes 0, 0 becomes 0x80 and 0x7F becomes 0xFF.
  for (uint32_t i = 0; i < count; i++) to[i] = uint8_t(from[i] + 128u);
}

// Writes bytes at offset of a voice through a lock; false when the lock or
// the unlock fails.
bool writeVoice(SoundVoice* voice, uint32_t offset, const uint8_t* bytes, uint32_t count,
                bool convert) {
  void* first = nullptr;
  void* second = nullptr;
  uint32_t firstBytes = 0, secondBytes = 0;
  if (soundLock(voice, offset, count, &first, &firstBytes, &second, &secondBytes) != kSoundOk)
    return false;
  // The lock may hand back the region in two parts; the second continues the source bytes where
  // the first stopped.
  copyConverted(static_cast<uint8_t*>(first), bytes, firstBytes, convert);
  if (second && secondBytes)
    copyConverted(static_cast<uint8_t*>(second), bytes + firstBytes, secondBytes, convert);
  return soundUnlock(voice) == kSoundOk;
}

uint32_t blockAlign(const SoundFormat& f) { return uint32_t(f.bits / 8) * f.channels; }

// Releases no voices, so releaseSoundObjects has to run first once any exist. The counts go to 0
// with the tables, so loops over them end at once.
void freeTables() {
  delete[] soundSamples;
  delete[] soundChannels;
  soundSamples = nullptr;
  soundChannels = nullptr;
  soundSampleCount = soundChannelCount = usableChannels = 0;
}

// Channel -1 means that no channel is held. The channels themselves are not stopped here; callers
// see to that beforehand.
void freeEmitters() {
  for (SoundEmitter& e : soundEmitters) e = SoundEmitter{0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, nullptr};
  selectedEmitterCount = 0;
}

// Channel 0 is included, so music playing there falls silent too.
void stopUsedChannels() {
  for (int32_t c = 0; c < usableChannels; c++)
    if (soundChannels[c].sample != kNoSample) stopChannel(c);
}

// Reads the next half of the music file into the read-ahead buffer, from
// the file's start again when it ends first. A file that yields nothing (it
// shrank, or cannot be read) gives silence for the rest.
void readMusicHalf() {
  uint32_t filled = 0;
  bool rewound = false;
  while (filled < music.halfBytes) {
    const size_t n =
        std::fread(music.half.data() + filled, 1, music.halfBytes - filled, music.file);
    filled += uint32_t(n);
    if (filled >= music.halfBytes) break;
    // One empty read is normal when the last half ended exactly at the file's end; two in a row
    // mean there is nothing to read. A file shorter than the half repeats: 3000 bytes fill a half
    // of 8000 as 3000 + 3000 + 2000, and the next half goes on from byte 2000.
    if (n == 0 && rewound) break;
    rewound = n == 0;
    std::clearerr(music.file);
    if (std::fseek(music.file, 0, SEEK_SET) != 0) break;
  }
  // Silence as the file would hold it: 0x80 for unsigned 8-bit, else 0.
  const bool unsigned8 =
      music.format.bits == 8 && soundSamples[music.slot].dataKind != kMusicSigned;
  // Signed 8-bit silence is 0 at this point and becomes 0x80 when the half is converted on its way
  // into the voice.
  std::fill(music.half.begin() + filled, music.half.end(), unsigned8 ? uint8_t(0x80) : uint8_t(0));
}

// 8-bit data stored signed is moved to the voices' unsigned form; 16-bit
// data is signed already.
bool musicConverts() {
  return music.format.bits == 8 && soundSamples[music.slot].dataKind == kMusicSigned;
}

}  // namespace

// ---------------------------------------------------------------------------
// Scales
// ---------------------------------------------------------------------------

int32_t volumeToDirectSound(int32_t volume) { return int32_t(double(volume) * 15.625 - 2000.0); }
// Pan 0, 64 and 127 give -2000, 0 and 1968 (cut from 1968.75).
int32_t panToDirectSound(int32_t pan) { return int32_t(double(pan) * 31.25 - 2000.0); }
// Undoes volumeToDirectSound: volume 95 was stored as -515 (cut from -515.625) and comes back as
// 1485 * 0.064 = 95.04, cut to 95. Cutting toward zero raises the negative values, so the way back
// does not lose a step.
int32_t volumeFromDirectSound(int32_t x) {
  constexpr float kFactor = 0.064f;
  return int32_t((double(x) + 2000.0) * double(kFactor));
}
// The centre is kept: 0 gives 2000 * 0.032 = 64.
int32_t panFromDirectSound(int32_t x) {
  constexpr float kFactor = 0.032f;
  return int32_t((double(x) + 2000.0) * double(kFactor));
}

// ---------------------------------------------------------------------------
// Device
// ---------------------------------------------------------------------------

SoundDevice* openSound(int32_t rate, int32_t bits, int32_t stereo, int32_t sampleSlots,
                       int32_t channels, Screen* window) {
  if (soundDevice) closeSound();
  // More channels than the reserved ones are required, so that at least one is usable.
  if (sampleSlots < 1 || sampleSlots > 4096 || channels <= kReservedChannels || channels > 64)
    return nullptr;
  soundSamples = new SoundSample[size_t(sampleSlots)]{};
  soundSampleCount = sampleSlots;
  for (int32_t i = 0; i < sampleSlots; i++) soundSamples[i].playOnce = 1;
  soundChannels = new SoundChannel[size_t(channels)];
  soundChannelCount = channels;
  for (int32_t i = 0; i < channels; i++) soundChannels[i] = {nullptr, kIdleImportance, kNoSample};
  if (!createSoundDevice(rate, bits, stereo, sampleSlots, channels, window)) {
    freeTables();
    return nullptr;
  }
  // Sets every emitter's channel to -1; a record of plain zeros would claim channel 0.
  freeEmitters();
  firstEffectsChannel = 0;
  // Set last: the other functions take a non-null soundDevice to mean that tables and device are
  // both ready.
  soundDevice = &device;
  return soundDevice;
}

int32_t createSoundDevice(int32_t rate, int32_t bits, int32_t stereo, int32_t, int32_t channels,
                          Screen*) {
  if (rate <= 0 || (bits != 8 && bits != 16)) return 0;
  SoundFormat format;
  format.rate = uint32_t(rate);
  format.bits = uint16_t(bits);
  format.channels = stereo ? 2 : 1;
  if (!soundOpen(format)) return 0;
  device = {uint32_t(rate), uint32_t(bits), stereo ? 1u : 0u};
  // Reached only once the device is open; until then the count stays 0 and no channel is valid.
  usableChannels = channels - kReservedChannels;
  return 1;
}

// Releases the channels' duplicates before the sample voices they were made from, and closes the
// device last. The tables themselves stay for freeTables.
void releaseSoundObjects() {
  if (soundChannels) {
    for (int32_t c = 0; c < soundChannelCount; c++) {
      if (c < usableChannels && !isChannelIdle(c)) soundStop(soundChannels[c].buffer);
      releaseChannelBuffer(soundChannels[c]);
      soundChannels[c].sample = kNoSample;
    }
  }
  if (soundSamples)
    for (int32_t s = 0; s < soundSampleCount; s++) {
      if (soundSamples[s].buffer) soundReleaseVoice(soundSamples[s].buffer);
      soundSamples[s].buffer = nullptr;
      soundSamples[s].references = 0;
    }
  soundClose();
}

// The voices are released while the tables that point to them still exist. The music's voice goes
// with its sample slot, so only its file is left to close here.
void closeSound() {
  if (!soundDevice) return;
  releaseSoundObjects();
  freeTables();
  if (music.file) std::fclose(music.file);
  music = MusicStream{};
  freeEmitters();
  firstEffectsChannel = 0;
  soundDevice = nullptr;
}

// ---------------------------------------------------------------------------
// Samples and channels
// ---------------------------------------------------------------------------

int32_t isSampleLoaded(int32_t slot) { return validSlot(slot) && soundSamples[slot].buffer; }

// A channel whose sound has run out is idle although it still names its sample and holds its
// duplicate voice. Channels out of range count as idle too.
int32_t isChannelIdle(int32_t channel) {
  if (!validChannel(channel)) return 1;
  const SoundChannel& c = soundChannels[channel];
  return c.sample < 0 || !c.buffer || !soundIsPlaying(c.buffer);
}

// Keeps the duplicate voice; playSample releases it at the channel's next use.
void stopChannel(int32_t channel) {
  if (!validChannel(channel)) return;
  SoundChannel& c = soundChannels[channel];
  if (!isChannelIdle(channel)) soundStop(c.buffer);
  c.sample = kNoSample;
}

// The lowest channel that still names the slot; its sound may already have run out.
int32_t findChannelOfSample(int32_t slot) {
  for (int32_t c = 0; c < usableChannels; c++)
    if (soundChannels[c].sample == slot) return c;
  return -1;
}

// Undoes one load. After two loads the first call takes the count from 2 to 1 and returns 1 with
// the voice kept; the second frees it. A slot without a voice gives 0.
int32_t unloadSample(int32_t slot) {
  if (!validSlot(slot)) return 0;
  // Emitters of the slot stop at every call, even when other loads still hold the sample.
  for (int32_t e = 0; e < kSoundEmitterCount; e++)
    if (soundEmitters[e].active && int32_t(soundEmitters[e].sample) == slot) stopEmitter(e);
  SoundSample& s = soundSamples[slot];
  if (!s.buffer) return 0;
  if (s.references > 0) s.references--;
  if (s.references > 0) return 1;
  // The duplicates must go before the voice they were made from.
  for (int32_t c = 0; c < usableChannels; c++)
    if (soundChannels[c].sample == slot) {
      stopChannel(c);
      releaseChannelBuffer(soundChannels[c]);
    }
  soundReleaseVoice(s.buffer);
  s.buffer = nullptr;
  return 1;
}

// loadSampleBuffer puts the interval back to 0 when it makes the voice, so this has to follow the
// first load.
void setSampleMinInterval(int32_t slot, float interval) {
  if (validSlot(slot)) soundSamples[slot].minInterval = interval;
}

// Returns the channel used, or -1 when nothing was started. A channel named by the caller is taken
// over whatever plays there; -1 asks for an idle one or else a busy one of no greater importance.
// Smaller importance numbers matter more.
int32_t playSample(int32_t slot, int32_t channel, int32_t importance) {
  if (!soundDevice || !validSlot(slot) || !soundSamples[slot].buffer) return -1;
  SoundSample& s = soundSamples[slot];
  if (throttled(s)) return -1;
  if (channel == -1) {
    int32_t busy = -1;
    for (int32_t c = firstEffectsChannel; c < usableChannels; c++) {
      if (isChannelIdle(c)) {
        channel = c;
        break;
      }
      const int32_t value = soundChannels[c].importance;
      // Only a sound whose number is at least the new one may be replaced, the largest first and
      // the later channel on a tie. Against busy channels of 2, 5 and 5, a new sound of 3 takes
      // the last; one of 6 finds none.
      if (value >= importance && (busy < 0 || value >= soundChannels[busy].importance)) busy = c;
    }
    if (channel == -1) channel = busy;
  }
  if (!validChannel(channel)) return -1;
  SoundChannel& c = soundChannels[channel];
  if (c.sample != kNoSample) stopChannel(channel);
  releaseChannelBuffer(c);
  c.importance = importance;
  c.sample = slot;
  c.buffer = soundDuplicateVoice(s.buffer);
  if (!c.buffer) {
    c.sample = kNoSample;
    return -1;
  }
  // The sample's stored levels are set at each start, because soundControl's sample codes change
  // only the stored values.
  soundSetVolume(c.buffer, s.volume);
  soundSetPan(c.buffer, s.pan);
  soundSetFrequency(c.buffer, s.frequency);
  if (soundPlay(c.buffer, s.playOnce == 0) != kSoundOk) {
    releaseChannelBuffer(c);
    c.sample = kNoSample;
    return -1;
  }
  // Only a successful start opens a new interval; a failed one may be tried again at once.
  s.nextAllowed = float(gameClock + double(s.minInterval));
  return channel;
}

// Sample codes change what later starts will use, channel codes change the voice playing now. The
// result is 0 on every path, so it says nothing about success; only kSoundChannelGetVolume writes
// back through value.
int32_t soundControl(int32_t code, int32_t target, void* value, int32_t size) {
  if (!soundDevice || !value) return 0;
  if (code == kSoundSampleDefaults) {
    if (!validSlot(target) || size < int32_t(sizeof(SampleDefaults))) return 0;
    SampleDefaults d;
    std::memcpy(&d, value, sizeof d);
    SoundSample& s = soundSamples[target];
    if (d.type < kSampleTypeCount) s.type = d.type;
    s.frequency = d.frequency;
    s.pan = panToDirectSound(d.pan);
    s.volume = volumeToDirectSound(d.volume);
    s.playOnce = d.playOnce;
    return 0;
  }
  if (size < int32_t(sizeof(int32_t))) return 0;
  int32_t v;
  std::memcpy(&v, value, sizeof v);
  // Relies on the channel codes being consecutive. A code added inside this range without its own
  // case would land in the default branch and read the volume.
  if (code >= kSoundChannelPan && code <= kSoundChannelGetVolume) {
    if (!validChannel(target) || !soundChannels[target].buffer) return 0;
    SoundVoice* voice = soundChannels[target].buffer;
    switch (code) {
      case kSoundChannelPan:
        soundSetPan(voice, panToDirectSound(v));
        break;
      case kSoundChannelVolume:
        soundSetVolume(voice, volumeToDirectSound(v));
        break;
      case kSoundChannelFrequency:
        if (v >= 0) soundSetFrequency(voice, uint32_t(v));
        break;
      default: {
        int32_t hundredths = 0;
        if (soundGetVolume(voice, &hundredths) == kSoundOk) {
          v = volumeFromDirectSound(hundredths);
          std::memcpy(value, &v, sizeof v);
        }
      }
    }
    return 0;
  }
  if (code >= kSoundSampleVolume && code <= kSoundSamplePlayOnce && validSlot(target)) {
    SoundSample& s = soundSamples[target];
    switch (code) {
      case kSoundSampleVolume:
        s.volume = volumeToDirectSound(v);
        break;
      case kSoundSamplePan:
        s.pan = panToDirectSound(v);
        break;
      case kSoundSampleType:
        if (v >= 0 && uint32_t(v) < kSampleTypeCount) s.type = uint32_t(v);
        break;
      case kSoundSampleFrequency:
        s.frequency = uint32_t(v);
        break;
      default:
        s.playOnce = uint32_t(v);
    }
  }
  return 0;
}

int32_t readSampleData(const char*, int32_t slot, uint32_t* size, SoundFormat* format,
                       std::vector<uint8_t>* bytes) {
  KvStream* stream = sampleDataStream;
  if (!stream || !validSlot(slot) || !size || !format || !bytes) return 0;
  uint32_t tag = kSampleSectionTag + uint32_t(slot);
  // The level music slot has one section for each level; the other slots have a single section for
  // all.
  if (slot == kLevelMusicSlot) tag += uint32_t(sampleLevel);
  if (!KvFindChunk(stream, tag)) return 0;
  KvReadBigEndianInt(stream);  // the section's length: its sub-chunks follow
  if (!KvFindChunk(stream, kSampleBytesTag)) return 0;
  uint32_t length = 0;
  if (!KvReadBigEndianInts(stream, &length, 4)) return 0;
  // Checked first, because length - 4 below is unsigned and would wrap to a huge number.
  if (length < 4) {
    KvSkipStream(stream, length);
    return 0;
  }
  uint32_t count = 0;
  if (!KvReadBigEndianInts(stream, &count, 4)) return 0;
  // The count must lie inside the sub-chunk that holds it.
  if (count > length - 4 || count > kMaxSampleBytes) {
    KvSkipStream(stream, length - 4);
    return 0;
  }
  bytes->assign(count, 0);
  if (count > 0 && !KvReadStream(stream, bytes->data(), count)) return 0;
  // Leaves the stream at the end of the sub-chunk: with length 12 and count 6, the 2 bytes left
  // over are skipped.
  KvSkipStream(stream, length - 4 - count);
  // The data carries no format of its own here; the bytes are taken to be in the device's.
  const SoundFormat device = soundDeviceFormat();
  *format = device;
  *size = count;
  return 1;
}

int32_t loadSampleBuffer(const char* name, int32_t slot) {
  if (!soundDevice || !name || !validSlot(slot)) return 0;
  SoundSample& s = soundSamples[slot];
  // Refuses a further load rather than let the count go past 255.
  if (s.references == 255) return 0;
  // Counted before the voice exists, so every failure below has to take it back.
  s.references++;
  if (s.buffer) return 1;
  std::vector<uint8_t> bytes;
  uint32_t size = 0;
  SoundFormat format;
  if (!readSampleData(buildLocalisedPath("audio", name), slot, &size, &format, &bytes) ||
      size % blockAlign(format) != 0) {
    s.references--;
    return 0;
  }
  s.buffer = soundCreateVoice(format, size, kSampleFlags);
  if (!s.buffer) {
    s.references--;
    return 0;
  }
  // The load is already counted, so unloadSample brings the count to 0 and releases the new voice.
  if (!writeVoice(s.buffer, 0, bytes.data(), size, !rawName(name))) {
    unloadSample(slot);
    return 0;
  }
  // The new voice's own levels become the sample's, until soundControl changes them.
  soundGetVolume(s.buffer, &s.volume);
  soundGetPan(s.buffer, &s.pan);
  soundGetFrequency(s.buffer, &s.frequency);
  s.minInterval = s.nextAllowed = 0.0f;
  return 1;
}

// ---------------------------------------------------------------------------
// Music
// ---------------------------------------------------------------------------

long getFileLength(FILE* file) {
  if (!file) return -1;
  const long here = std::ftell(file);
  if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long end = std::ftell(file);
  // Puts the file back where the caller had it, so measuring does not disturb reading.
  std::fseek(file, here, SEEK_SET);
  return end;
}

bool musicIsOpen() { return music.open; }

int32_t openMusicStream(const char* name, int32_t slot, int32_t rate, int32_t format) {
  if (!soundDevice || !name || !validSlot(slot) || format < 1 || format > 4 ||
      rate < int32_t(kSoundFrequencyMin) || rate > int32_t(kSoundFrequencyMax))
    return 0;
  // The old stream is closed before the new file is tried, so a failed open leaves no music
  // playing.
  if (music.open) closeMusicStream(music.slot);
  SoundSample& s = soundSamples[slot];
  if (s.buffer) return 0;  // the slot holds a sample
  FILE* file = hostOpen(name, "rb", kHostRegularFile);
  if (!file) return 0;
  if (getFileLength(file) <= 0) {
    std::fclose(file);
    return 0;
  }
  SoundFormat f;
  f.rate = uint32_t(rate);
  // Formats 1 and 2 are 8-bit mono and stereo, 3 and 4 are 16-bit mono and stereo.
  f.bits = format <= 2 ? 8 : 16;
  f.channels = format % 2 ? 1 : 2;
  // Two seconds of sound: 16-bit stereo at 22050 gives 2 * 4 * 22050 = 176400 bytes, and a voice
  // of twice that.
  const uint32_t half = 2 * blockAlign(f) * f.rate;
  s.buffer = soundCreateVoice(f, 2 * half, kMusicFlags);
  if (!s.buffer) {
    std::fclose(file);
    return 0;
  }
  // Has to be set before readMusicHalf and musicConverts, which both read it.
  s.dataKind = rawName(name) ? kMusicRaw : kMusicSigned;
  // The record is complete before the voice is written, so closeMusicStream can undo a failure
  // further down.
  music.open = true;
  music.slot = slot;
  music.file = file;
  music.format = f;
  music.halfBytes = half;
  music.half.assign(half, 0);
  readMusicHalf();
  SoundChannel& c = soundChannels[0];
  bool playing = writeVoice(s.buffer, 0, music.half.data(), half, musicConverts());
  if (playing) {
    if (c.sample != kNoSample) stopChannel(0);
    releaseChannelBuffer(c);
    c.buffer = soundDuplicateVoice(s.buffer);
    c.importance = 0;
    c.sample = slot;
    playing = c.buffer && soundPlay(c.buffer, true) == kSoundOk;
  }
  if (!playing) {
    closeMusicStream(slot);
    return 0;
  }
  // Starts as if the cursor were past the second half. Only the first half has been filled, and
  // the first refill, finding the cursor there, fills the second.
  music.lastPosition = 2 * half;
  music.pending = false;
  firstEffectsChannel = 1;
  return 1;
}

// Any valid slot closes the open stream; the voice released is the one in music.slot.
void closeMusicStream(int32_t slot) {
  if (!music.open || !validSlot(slot)) return;
  // Channel slot, and channel 0 where the music plays.
  for (int32_t c : {slot, 0})
    if (validChannel(c) && (c == slot || soundChannels[c].sample == music.slot)) {
      stopChannel(c);
      releaseChannelBuffer(soundChannels[c]);
    }
  if (music.file) std::fclose(music.file);
  SoundSample& s = soundSamples[music.slot];
  if (s.buffer) soundReleaseVoice(s.buffer);
  s.buffer = nullptr;
  // Done after the voice is released, since music.slot is lost with it.
  music = MusicStream{};
  firstEffectsChannel = 0;
}

// Returns 1 when a failure made it close the stream, and 0 otherwise, also when there was nothing
// to do.
int32_t refillMusicStream(int32_t slot) {
  if (!music.open || slot != music.slot) return 0;
  SoundVoice* voice = soundSamples[slot].buffer;
  SoundChannel& c = soundChannels[0];
  uint32_t now = 0;
  if (!voice || !c.buffer || soundGetPosition(c.buffer, &now, nullptr) != kSoundOk) {
    closeMusicStream(slot);
    return 1;
  }
  // The next half is read ahead, ready to be copied as soon as the cursor leaves the half it
  // replaces.
  if (!music.pending) {
    readMusicHalf();
    music.pending = true;
  }
  const uint32_t half = music.halfBytes;
  uint32_t offset;
  // With halves of 176400, a cursor at 1000 after a last position of 352800 frees the second half;
  // a later cursor at 180000 frees the first. While the cursor stays in the same half, nothing is
  // written.
  if (now < half && music.lastPosition >= half)
    offset = half;  // the cursor came round into the first half: the second is free
  else if (now >= half && music.lastPosition < half)
    offset = 0;
  else
    return 0;
  // The write goes to the slot's voice while its duplicate plays on channel 0, so the two have to
  // share their sample memory.
  if (!writeVoice(voice, offset, music.half.data(), half, musicConverts())) {
    closeMusicStream(slot);
    return 1;
  }
  music.pending = false;
  music.lastPosition = now;
  return 0;
}

// ---------------------------------------------------------------------------
// Emitters
// ---------------------------------------------------------------------------

int32_t startEmitter(int32_t slot, int32_t importance, const float* position) {
  if (!soundDevice || !validSlot(slot)) return -1;
  // Only claims the first free entry; the sound itself begins when updateSound finds a channel for
  // it.
  for (int32_t i = 0; i < kSoundEmitterCount; i++) {
    SoundEmitter& e = soundEmitters[i];
    if (e.active) continue;
    const SoundSample& s = soundSamples[slot];
    e.active = 1;
    e.sample = uint32_t(slot);
    e.channel = -1;
    e.baseImportance = e.importance = importance;
    e.basePan = e.pan = panFromDirectSound(s.pan);
    e.baseVolume = e.volume = volumeFromDirectSound(s.volume);
    e.baseFrequency = e.frequency = int32_t(s.frequency);
    // The pointer is kept and read again at each update, so what it points to must outlive the
    // emitter. Null gives a sound with no place, played at its base pan and volume.
    e.position = position;
    return i;
  }
  return -1;
}

int32_t stopEmitter(int32_t emitter) {
  if (!validEmitter(emitter)) return 0;
  SoundEmitter& e = soundEmitters[emitter];
  if (e.channel >= 0) stopChannel(e.channel);
  e.channel = -1;
  e.active = 0;
  return 1;
}

void clearEmitters() {
  if (soundChannels) stopUsedChannels();
  freeEmitters();
}

// The emitters stay active, so the next updateSound may give them channels again and start their
// sounds anew.
void detachEmitters() {
  if (soundChannels) stopUsedChannels();
  for (SoundEmitter& e : soundEmitters) e.channel = -1;
}

// Changes the base values, which updateSound turns into the current ones. The base pan has no
// effect on an emitter with a position, whose pan comes from its direction.
int32_t setEmitterParam(int32_t emitter, int32_t what, int32_t value) {
  if (!validEmitter(emitter)) return 0;
  SoundEmitter& e = soundEmitters[emitter];
  switch (what) {
    case kEmitterPan:
      e.basePan = value;
      return 1;
    case kEmitterVolume:
      e.baseVolume = value;
      return 1;
    case kEmitterFrequency:
      e.baseFrequency = value;
      return 1;
    default:
      return 0;
  }
}

int32_t setAllEmitterParams(int32_t what, int32_t value) {
  for (int32_t i = 0; i < kSoundEmitterCount; i++)
    if (!setEmitterParam(i, what, value)) return 0;
  return 1;
}

namespace {

// Silences an emitter for this frame and takes its channel away.
void silence(SoundEmitter& e) {
  // The emitter stays active: a looping one can be heard again once it is in range, while a
  // play-once one is dropped at the end of updateSound.
  e.importance = kIdleImportance;
  e.volume = 0;
  if (e.channel >= 0) {
    stopChannel(e.channel);
    e.channel = -1;
  }
}

// Takes the listener from the hook, else from the viewport camera, else stays at the origin with
// right along x.
void listen(KvV3d& position, KvV3d& right) {
  position = {0.0f, 0.0f, 0.0f};
  right = {1.0f, 0.0f, 0.0f};
  if (soundListenerHook && soundListenerHook(&position, &right)) return;
  if (!viewportCamera) return;
  KvGetCameraPosition(viewportCamera, &position);
  KvGetCameraLookRight(viewportCamera, &right);
}

// Pan from the horizontal direction to the emitter against the listener's
// horizontal right vector: 0 full left, 64 ahead or behind, 127 full right.
// With no horizontal direction (a source straight above or below, or a
// listener looking straight up) the sound is centred.
int32_t panTowards(double vx, double vz, const KvV3d& right) {
  const double h = std::sqrt(vx * vx + vz * vz);
  const double r = std::sqrt(double(right.x) * right.x + double(right.z) * right.z);
  if (!(h > 0.0) || !(r > 0.0)) return 64;
  const double dot = (vx * double(right.x) + vz * double(right.z)) / (h * r);
  // A direction at right angles to right gives 64, a dot of 0.5 gives 96, and 1 gives 128, which
  // is cut to 127.
  const double pan = (1.0 + dot) * 64.0;
  if (!(pan > 0.0)) return 0;
  return pan >= 127.0 ? 127 : int32_t(pan);
}

// Sets a channel's pan, volume and frequency from its emitter.
void applyEmitter(const SoundEmitter& e) {
  // Copies, because soundControl takes a pointer it may write through.
  int32_t pan = e.pan, volume = e.volume, frequency = e.frequency;
  soundControl(kSoundChannelPan, e.channel, &pan, sizeof pan);
  soundControl(kSoundChannelVolume, e.channel, &volume, sizeof volume);
  soundControl(kSoundChannelFrequency, e.channel, &frequency, sizeof frequency);
}

}  // namespace

void selectAudibleEmitters() {
  bool picked[kSoundEmitterCount] = {};
  selectedEmitterCount = 0;
  // Each round picks one emitter, so there are never more picks than usable channels.
  for (int32_t k = 0; k < usableChannels && k < kSoundEmitterCount; k++) {
    int32_t best = -1;
    for (int32_t i = 0; i < kSoundEmitterCount; i++) {
      const SoundEmitter& e = soundEmitters[i];
      if (!e.active || picked[i] || e.importance > kInaudibleImportance) continue;
      // Ties go to the higher index: importances 5, 2, 2 are picked in the order 2, 1, 0.
      if (best < 0 || e.importance <= soundEmitters[best].importance) best = i;
    }
    if (best < 0) break;
    picked[best] = true;
    selectedEmitters[selectedEmitterCount++] = best;
  }
}

void assignEmitterChannel(int32_t emitter) {
  if (!soundDevice || !validEmitter(emitter)) return;
  SoundEmitter& e = soundEmitters[emitter];
  if (!validSlot(int32_t(e.sample)) || throttled(soundSamples[e.sample])) return;
  int32_t channel = -1;
  for (int32_t c = 0; c < usableChannels; c++)
    if (isChannelIdle(c)) {
      channel = c;
      break;
    }
  if (channel >= 0) {
    // An emitter whose sound ran out may still name this channel; left so, two emitters would
    // steer the same sound.
    for (int32_t i = 0; i < kSoundEmitterCount; i++)
      if (i != emitter && soundEmitters[i].channel == channel) soundEmitters[i].channel = -1;
  } else {
    int32_t loser = -1;
    for (int32_t i = 0; i < kSoundEmitterCount; i++) {
      const SoundEmitter& other = soundEmitters[i];
      // Only channels held by other emitters can be taken here, the largest importance number
      // first.
      if (!other.active || other.channel < 0 || i == emitter) continue;
      if (loser < 0 || other.importance > soundEmitters[loser].importance) loser = i;
    }
    if (loser >= 0) {
      channel = soundEmitters[loser].channel;
      soundEmitters[loser].channel = -1;
    }
  }
  // With channel still -1, playSample makes its own search; it may also refuse, which leaves the
  // emitter without a channel.
  e.channel = playSample(int32_t(e.sample), channel, e.importance);
  // The sound starts at the emitter's own level, not the sample's for a
  // frame.
  if (e.channel >= 0) applyEmitter(e);
}

// Works in order: rate every active emitter from the listener's place, select the most important,
// start, adjust or end their channels, then drop play-once emitters that got none.
void updateSound() {
  if (!soundDevice) return;
  KvV3d listener, right;
  listen(listener, right);
  for (SoundEmitter& e : soundEmitters) {
    if (!e.active) continue;
    e.frequency = e.baseFrequency;
    if (e.position) {
      const double vx = double(e.position[0]) - double(listener.x);
      const double vy = double(e.position[1]) - double(listener.y);
      const double vz = double(e.position[2]) - double(listener.z);
      const double d2 = vx * vx + vy * vy + vz * vz;
      // Distance 8 is already silent. Written as a negation so that a distance that is not a
      // number is silent too.
      if (!(d2 < kHearingRange2)) {
        silence(e);
        continue;
      }
      // At distance 4, d2 is 16, a quarter of the range: importance 8 becomes 10 and volume 100
      // becomes 75. Farther sounds thus lose out to nearer ones of the same base importance.
      e.importance = e.baseImportance + int32_t(double(e.baseImportance) * d2 / kHearingRange2);
      e.volume = int32_t(double(e.baseVolume) * std::max(0.0, 1.0 - d2 / kHearingRange2));
      e.pan = panTowards(vx, vz, right);
    } else {
      e.importance = e.baseImportance;
      e.pan = e.basePan;
      e.volume = e.baseVolume;
      if (e.volume <= 0) silence(e);
    }
  }
  selectAudibleEmitters();
  for (int32_t k = 0; k < selectedEmitterCount; k++) {
    const int32_t i = selectedEmitters[k];
    SoundEmitter& e = soundEmitters[i];
    if (e.channel < 0) {
      if (e.volume >= 1) assignEmitterChannel(i);
    } else if (!isChannelIdle(e.channel)) {
      // Near the edge of hearing the volume can be cut to 0 without silence having been called, so
      // the channel is given up here.
      if (e.volume <= 0) {
        stopChannel(e.channel);
        e.channel = -1;
      } else {
        applyEmitter(e);
      }
    } else {
      // The channel has gone idle, so the sound has run out and its emitter ends with it.
      stopEmitter(i);
    }
  }
  // A play-once sound that got no channel in this update is given up rather than started late;
  // looping ones wait for a later update.
  for (SoundEmitter& e : soundEmitters)
    if (e.active && e.channel < 0 && validSlot(int32_t(e.sample)) &&
        soundSamples[e.sample].playOnce)
      e.active = 0;
}
