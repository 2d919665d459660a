// Sound: the device front, the voices and the mixer that every back-end's
// output runs.
#include "platform/sound.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/backends.h"
#include "platform/system.h"

// Keeps a list of voices, each a read position over sample data, and adds those playing into
// 16-bit stereo whenever soundMix is called. soundOpen must come first: it picks the back-end,
// which reports the output rate, and voices can be created only while the device is open. Voice
// calls and the mix take the same lock, so a voice cannot be released or moved halfway through a
// mix. Voice calls also look their pointer up in the list before reading through it. Closing the
// device deletes all voices, so pointers held by callers end there.
struct SoundVoice {
  int32_t id;
  SoundFormat format;
  uint32_t flags;
  // Freed when the last voice sharing it goes, so an original may be released before its
  // duplicates. Bytes written through one voice are heard in the others.
  std::shared_ptr<std::vector<uint8_t>> data;  // shared with duplicates
  uint32_t frames;                             // sample frames in data
  bool playing = false;
  bool looping = false;
  // The upper half is the whole frame and the lower half the fraction: frame 1.5 is 0x180000000.
  uint64_t position = 0;  // 32.32 fixed point, in sample frames
  int32_t volume = 0;
  int32_t pan = 0;
  uint32_t frequency;  // Hz
};

static struct {
  std::recursive_mutex lock;
  bool open = false;
  SoundFormat format;
  uint32_t outputRate = 0;
  const SoundBackend* backend = nullptr;
  // Owns the voices; they are deleted in soundReleaseVoice or soundClose.
  std::vector<SoundVoice*> voices;
  int32_t nextId = 1;
  uint64_t mixCalls = 0;
  // The sums of a mix, kept from one to the next so that the output's
  // callback does not allocate.
  std::vector<int32_t> sum;
} mixer;

using Hold = std::lock_guard<std::recursive_mutex>;

// Overrides the family's choice from the next soundOpen on, and outlasts soundClose;
// soundResetMixer clears it.
static const SoundBackend* chosen = nullptr;

void soundUseBackend(const SoundBackend* backend) { chosen = backend; }

static const SoundBackend* familyBackend() {
  if (chosen) return chosen;
  return platformFamily() == kPlatformReal && kSdlSound ? kSdlSound : &kHeadlessSound;
}

// The headless device records what is done to the voices.
static void note(const char* what, const SoundVoice* v, const std::string& value = "") {
  // Lines read like "play 3 loop": action, voice id, then a value if there is one.
  if (mixer.backend != &kHeadlessSound) return;
  std::string line = std::string(what) + " " + std::to_string(v->id);
  if (!value.empty()) line += " " + value;
  headlessNoteSound(line.c_str());
}

// ---------------------------------------------------------------------------
// Device
// ---------------------------------------------------------------------------

static bool formatValid(const SoundFormat& f) {
  return (f.bits == 8 || f.bits == 16) && (f.channels == 1 || f.channels == 2) &&
         f.rate >= kSoundFrequencyMin && f.rate <= kSoundFrequencyMax;
}

bool soundOpen(const SoundFormat& format) {
  // An open device is closed before the new format is checked, so a failed call still loses the
  // old voices.
  if (mixer.open) soundClose();
  if (!formatValid(format) || platformCallFails(kCallSoundOpen)) return false;
  const SoundBackend* b = familyBackend();
  {
    // The hold ends before b->open, so an output callback that starts in there can enter soundMix
    // without waiting for the open to return.
    Hold hold(mixer.lock);
    mixer.format = format;
    mixer.backend = b;
  }
  uint32_t rate = 0;
  if (!b->open(rate)) {
    mixer.backend = nullptr;
    return false;
  }
  Hold hold(mixer.lock);
  mixer.outputRate = rate;
  mixer.open = true;
  return true;
}

void soundClose() {
  if (!mixer.open) return;
  // The output stops first, so that no mix runs while the voices go.
  mixer.backend->close();
  // Taken only after the back-end has closed: if that close waits for a running mix, the mix can
  // still get the lock and finish.
  Hold hold(mixer.lock);
  for (SoundVoice* v : mixer.voices) delete v;
  mixer.voices.clear();
  mixer.open = false;
  mixer.backend = nullptr;
}

bool soundIsOpen() { return mixer.open; }
SoundFormat soundDeviceFormat() { return mixer.format; }
uint64_t soundMixCalls() {
  Hold hold(mixer.lock);
  return mixer.mixCalls;
}

// ---------------------------------------------------------------------------
// Voices
// ---------------------------------------------------------------------------

static uint32_t blockAlign(const SoundFormat& f) { return uint32_t(f.bits / 8) * f.channels; }

static bool known(const SoundVoice* v) {
  // Compares addresses without reading through v. The caller must hold the lock, as the list may
  // change otherwise.
  return v && std::find(mixer.voices.begin(), mixer.voices.end(), v) != mixer.voices.end();
}

SoundVoice* soundCreateVoice(const SoundFormat& format, uint32_t bytes, uint32_t flags) {
  Hold hold(mixer.lock);
  if (!mixer.open || !formatValid(format)) return nullptr;
  uint32_t align = blockAlign(format);
  // The data must be whole frames, at least one, and at most 64 MiB: 6 bytes of 16-bit stereo are
  // refused, since 6 % 4 is 2.
  if (bytes == 0 || bytes % align || bytes > (64u << 20)) return nullptr;
  if (platformCallFails(kCallSoundCreate)) return nullptr;
  auto* v = new SoundVoice;
  v->id = mixer.nextId++;
  v->format = format;
  v->flags = flags;
  // 8-bit samples are unsigned with their middle at 0x80, which sampleAt turns into 0; zero bytes
  // would be the lowest level instead of silence.
  uint8_t silence = format.bits == 8 ? 0x80 : 0;
  v->data = std::make_shared<std::vector<uint8_t>>(bytes, silence);
  v->frames = bytes / align;
  v->frequency = format.rate;
  mixer.voices.push_back(v);
  note("create", v, std::to_string(bytes));
  return v;
}

SoundVoice* soundDuplicateVoice(SoundVoice* original) {
  Hold hold(mixer.lock);
  if (!known(original) || platformCallFails(kCallSoundDuplicate)) return nullptr;
  // The copy shares the sample data and takes over volume, pan, frequency and control flags. It
  // gets its own id and starts stopped at the beginning.
  auto* v = new SoundVoice(*original);
  v->id = mixer.nextId++;
  v->playing = false;
  v->looping = false;
  v->position = 0;
  mixer.voices.push_back(v);
  note("duplicate", v, std::to_string(original->id));
  return v;
}

void soundReleaseVoice(SoundVoice* v) {
  Hold hold(mixer.lock);
  if (!known(v)) return;
  // Comes before the delete because the note reads the voice's id.
  note("release", v);
  mixer.voices.erase(std::find(mixer.voices.begin(), mixer.voices.end(), v));
  delete v;
}

SoundResult soundLock(SoundVoice* v, uint32_t offset, uint32_t bytes, void** first,
                      uint32_t* firstBytes, void** second, uint32_t* secondBytes) {
  Hold hold(mixer.lock);
  if (!known(v) || !first || !firstBytes) return kSoundInvalid;
  uint32_t size = uint32_t(v->data->size());
  if (offset >= size || bytes == 0 || bytes > size) return kSoundInvalid;
  if (platformCallFails(kCallSoundLock)) return kSoundFailed;
  // The data is treated as a ring. With 1000 bytes, offset 900 and 300 asked for, the first part
  // is the 100 bytes from 900 and the second the 200 bytes from the start. Without a wrap the
  // second pointer is null and its count 0.
  uint32_t head = std::min(bytes, size - offset);
  *first = v->data->data() + offset;
  *firstBytes = head;
  if (second) *second = head < bytes ? v->data->data() : nullptr;
  if (secondBytes) *secondBytes = bytes - head;
  return kSoundOk;
}

SoundResult soundUnlock(SoundVoice* v) {
  Hold hold(mixer.lock);
  // Writes went straight into the voice's data, so there is nothing to copy back; the result only
  // tells whether the voice is known.
  return known(v) ? kSoundOk : kSoundInvalid;
}

SoundResult soundPlay(SoundVoice* v, bool loop) {
  Hold hold(mixer.lock);
  if (!known(v)) return kSoundInvalid;
  if (platformCallFails(kCallSoundPlay)) return kSoundFailed;
  // The position is not touched, so a stopped voice goes on where it was, and playing one that
  // already runs only changes its looping.
  v->playing = true;
  v->looping = loop;
  note("play", v, loop ? "loop" : "once");
  return kSoundOk;
}

SoundResult soundStop(SoundVoice* v) {
  Hold hold(mixer.lock);
  if (!known(v)) return kSoundInvalid;
  // Stopping a silent voice succeeds but leaves no note.
  if (v->playing) note("stop", v);
  v->playing = false;
  return kSoundOk;
}

bool soundIsPlaying(const SoundVoice* v) {
  Hold hold(mixer.lock);
  return known(v) && v->playing;
}

SoundResult soundGetPosition(const SoundVoice* v, uint32_t* play, uint32_t* write) {
  Hold hold(mixer.lock);
  if (!known(v)) return kSoundInvalid;
  // The fraction is dropped, so the offset falls on a frame: frame 100 of 16-bit stereo is byte
  // 400. Both cursors are the same.
  uint32_t at = uint32_t(v->position >> 32) * blockAlign(v->format);
  if (play) *play = at;
  if (write) *write = at;
  return kSoundOk;
}

SoundResult soundSetPosition(SoundVoice* v, uint32_t play) {
  Hold hold(mixer.lock);
  if (!known(v) || play >= v->data->size()) return kSoundInvalid;
  // Rounds down to a whole frame: with 4-byte frames, offset 403 becomes frame 100. The note still
  // shows the offset as given.
  v->position = uint64_t(play / blockAlign(v->format)) << 32;
  note("position", v, std::to_string(play));
  return kSoundOk;
}

SoundResult soundSetVolume(SoundVoice* v, int32_t hundredthsDb) {
  Hold hold(mixer.lock);
  if (!known(v)) return kSoundInvalid;
  // Checked before the range, so a voice made without the control reports that even for a bad
  // value.
  if (!(v->flags & kSoundControlVolume)) return kSoundUncontrolled;
  if (hundredthsDb < kSoundVolumeMin || hundredthsDb > 0) return kSoundInvalid;
  v->volume = hundredthsDb;
  note("volume", v, std::to_string(hundredthsDb));
  return kSoundOk;
}

SoundResult soundGetVolume(const SoundVoice* v, int32_t* hundredthsDb) {
  Hold hold(mixer.lock);
  if (!known(v) || !hundredthsDb) return kSoundInvalid;
  *hundredthsDb = v->volume;
  return kSoundOk;
}

SoundResult soundSetPan(SoundVoice* v, int32_t pan) {
  Hold hold(mixer.lock);
  if (!known(v)) return kSoundInvalid;
  if (!(v->flags & kSoundControlPan)) return kSoundUncontrolled;
  if (pan < kSoundPanLeft || pan > kSoundPanRight) return kSoundInvalid;
  v->pan = pan;
  note("pan", v, std::to_string(pan));
  return kSoundOk;
}

SoundResult soundGetPan(const SoundVoice* v, int32_t* pan) {
  Hold hold(mixer.lock);
  if (!known(v) || !pan) return kSoundInvalid;
  *pan = v->pan;
  return kSoundOk;
}

SoundResult soundSetFrequency(SoundVoice* v, uint32_t hz) {
  Hold hold(mixer.lock);
  if (!known(v)) return kSoundInvalid;
  if (!(v->flags & kSoundControlFrequency)) return kSoundUncontrolled;
  // Zero asks for the rate the data was made with.
  if (hz == 0) hz = v->format.rate;
  if (hz < kSoundFrequencyMin || hz > kSoundFrequencyMax) return kSoundInvalid;
  v->frequency = hz;
  note("frequency", v, std::to_string(hz));
  return kSoundOk;
}

SoundResult soundGetFrequency(const SoundVoice* v, uint32_t* hz) {
  Hold hold(mixer.lock);
  if (!known(v) || !hz) return kSoundInvalid;
  *hz = v->frequency;
  return kSoundOk;
}

uint32_t soundVoiceBytes(const SoundVoice* v) {
  Hold hold(mixer.lock);
  return known(v) ? uint32_t(v->data->size()) : 0;
}

int32_t soundLiveVoices() {
  Hold hold(mixer.lock);
  return int32_t(mixer.voices.size());
}

// ---------------------------------------------------------------------------
// Mixer
// ---------------------------------------------------------------------------

// Hundredths of a decibel as a gain: 10^(x / 2000).
static double gainOf(int32_t hundredthsDb) {
  // 0 gives gain 1 and, above the minimum, -2000 gives 0.1. The minimum itself is cut to true
  // silence, where the formula would leave a small rest.
  return hundredthsDb <= kSoundVolumeMin ? 0.0 : std::pow(10.0, hundredthsDb / 2000.0);
}

static int32_t sampleAt(const SoundVoice* v, uint32_t frame, int channel) {
  const SoundFormat& f = v->format;
  // Mono data answers for channel 1 with channel 0, so it is heard on both sides.
  if (channel >= f.channels) channel = f.channels - 1;
  size_t at = (size_t(frame) * f.channels + size_t(channel)) * (f.bits / 8);
  const uint8_t* d = v->data->data();
  // Widens to the 16-bit range: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
  if (f.bits == 8) return (int32_t(d[at]) - 128) * 256;
  // Low byte first; the step through int16_t brings the sign back, so bytes 0x00 0x80 give -32768.
  return int32_t(int16_t(uint16_t(d[at] | (d[at + 1] << 8))));
}

// At the end of its data a looping voice goes round again and any other
// stops, rewound; false when it stopped.
static bool goOnPastEnd(SoundVoice* v, uint64_t end) {
  if (!v->looping) {
    v->playing = false;
    v->position = 0;
    return false;
  }
  // Keeps the overshoot, so loops do not drift: at 100 frames of data, position 100.5 becomes 0.5.
  // It also copes with a step longer than the whole sound.
  v->position %= end;
  return true;
}

// out must have room for frames * 2 samples, left and right in turn. A rate of 0 gives silence but
// still counts as a mix call.
void soundMix(int16_t* out, uint32_t frames, uint32_t rate) {
  Hold hold(mixer.lock);
  mixer.mixCalls++;
  std::vector<int32_t>& sum = mixer.sum;
  sum.assign(size_t(frames) * 2, 0);
  if (rate > 0) {
    for (SoundVoice* v : mixer.voices) {
      if (!v->playing) continue;
      double g = gainOf(v->volume);
      // The side the pan points away from is attenuated.
      double left = g * (v->pan > 0 ? gainOf(-v->pan) : 1.0);
      double right = g * (v->pan < 0 ? gainOf(v->pan) : 1.0);
      // Gains become 16.16 fixed point: 0.5 is 32768, and a sample of 10000 then adds (10000 *
      // 32768) >> 16 = 5000.
      auto gl = int32_t(left * 65536.0), gr = int32_t(right * 65536.0);
      // Source frames per output frame, in 32.32: 22050 Hz into a 44100 Hz output gives
      // 0x80000000, half a frame, so each source frame is used twice. Nothing is interpolated.
      uint64_t step = (uint64_t(v->frequency) << 32) / rate;
      uint64_t end = uint64_t(v->frames) << 32;
      for (uint32_t i = 0; i < frames; i++) {
        // Tested before the read, so sampleAt stays inside the data. A voice that stops here adds
        // nothing to the rest of the block.
        if (v->position >= end && !goOnPastEnd(v, end)) break;
        auto frame = uint32_t(v->position >> 32);
        sum[2 * i] += int32_t((int64_t(sampleAt(v, frame, 0)) * gl) >> 16);
        sum[2 * i + 1] += int32_t((int64_t(sampleAt(v, frame, 1)) * gr) >> 16);
        v->position += step;
      }
      // The last step may have reached the end. Settling it now lets soundIsPlaying turn false
      // without waiting for another mix, and keeps the reported position inside the data.
      if (v->playing && v->position >= end) goOnPastEnd(v, end);
    }
  }
  // Clamped only once all voices are in: 30000 + 10000 gives 32767, while 30000 + 10000 - 20000
  // still comes out exactly as 20000.
  for (size_t i = 0; i < sum.size(); i++)
    out[i] = int16_t(std::clamp(sum[i], int32_t(-32768), int32_t(32767)));
}

// ---------------------------------------------------------------------------
// What the headless device reads
// ---------------------------------------------------------------------------

const SoundBackend* soundActiveBackend() { return mixer.backend; }
// Still gives the last opened device's rate after soundClose.
uint32_t soundOutputRate() { return mixer.outputRate; }

void soundResetMixer() {
  soundClose();
  chosen = nullptr;
  Hold hold(mixer.lock);
  // Restarting the ids makes the notes of one run comparable with the next; no voice can still
  // hold an old id, as soundClose has deleted them.
  mixer.nextId = 1;
  mixer.mixCalls = 0;
}
