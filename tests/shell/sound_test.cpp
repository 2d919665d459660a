// Sound: samples loaded from data files, channels, the throttle, emitters
// and the positional update, the music's double buffer, and what the mixer
// makes of it all.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/shell/display_fixture.h"
#include "tests/shell/sound_fixture.h"
#include "tests/support/tempdir.h"

namespace {

// ---------------------------------------------------------------------------
// Scales and controls
// ---------------------------------------------------------------------------

TEST(SoundScales, GameUnitsAndHundredthsOfADecibel) {
  struct Case {
    int32_t units, volume, pan;
  };
  const Case cases[] = {{0, -2000, -2000}, {64, -1000, 0}, {128, 0, 2000}, {100, -437, 1125}};
  for (const Case& c : cases) {
    EXPECT_EQ(volumeToDirectSound(c.units), c.volume) << c.units;
    EXPECT_EQ(panToDirectSound(c.units), c.pan) << c.units;
    EXPECT_EQ(volumeFromDirectSound(c.volume), c.units) << c.units;
    EXPECT_EQ(panFromDirectSound(c.pan), c.units) << c.units;
  }
}

TEST_F(SoundTest, ControlFourReturnsTheChannelVolumeThroughItsValue) {
  loadSample(3);
  setPlayOnce(3, 0);
  ASSERT_EQ(playSample(3, 2, 10), 2);
  int32_t volume = 77;
  soundControl(kSoundChannelVolume, 2, &volume, sizeof volume);
  int32_t read = -1;
  EXPECT_EQ(soundControl(kSoundChannelGetVolume, 2, &read, sizeof read), 0);
  EXPECT_EQ(read, 77);
  // A value too small for the code, or a channel outside the usable ones,
  // changes nothing.
  int16_t small = 5;
  soundControl(kSoundChannelVolume, 2, &small, sizeof small);
  soundControl(kSoundChannelVolume, 6, &volume, sizeof volume);
  soundControl(kSoundChannelGetVolume, 2, &read, sizeof read);
  EXPECT_EQ(read, 77);
}

TEST_F(SoundTest, ControlTenSetsTheFiveDefaultsOfASample) {
  loadSample(9);
  SampleDefaults d = {1, 8000, 64, 64, 0};
  soundControl(kSoundSampleDefaults, 9, &d, sizeof d);
  const SoundSample& s = soundSamples[9];
  EXPECT_EQ(s.type, 1u);
  EXPECT_EQ(s.frequency, 8000u);
  EXPECT_EQ(s.pan, 0);
  EXPECT_EQ(s.volume, -1000);
  EXPECT_EQ(s.playOnce, 0u);
  // A type outside the table is not taken.
  int32_t type = 9;
  soundControl(kSoundSampleType, 9, &type, sizeof type);
  EXPECT_EQ(s.type, 1u);
}

// A game volume of 0 is -20 dB: a tenth of the amplitude, still heard.
TEST_F(SoundTest, VolumeZeroIsQuietButNotSilent) {
  loadSamples({{4, std::vector<uint8_t>(200, 100)}}, "tone.sb");  // 228 once converted
  auto peak = [&](int32_t volume) {
    setSampleVolume(4, volume);
    headlessClearAudioOutput();
    EXPECT_GE(playSample(4, 0, 10), 0);
    headlessRunAudio(50);
    int32_t most = 0;
    for (int16_t v : headlessAudioOutput()) most = std::max<int32_t>(most, v);
    return most;
  };
  const int32_t loud = peak(128), quiet = peak(0);
  EXPECT_EQ(loud, 100 * 256);
  EXPECT_NEAR(quiet, loud / 10, 2);
}

// ---------------------------------------------------------------------------
// The mixer's output
// ---------------------------------------------------------------------------

TEST_F(SoundTest, OneVoiceIsMixedAtItsVolumePanAndFrequency) {
  // An output twice the sample's rate: every sample byte comes out twice.
  closeSound();
  headlessSetAudioRate(22050);
  ASSERT_NE(openSound(11025, 8, 0, 136, 8, nullptr), nullptr);
  const std::vector<uint8_t> bytes = {128, 168, 208, 88, 48, 128, 200, 56};
  loadSamples({{12, bytes}}, "ramp.raw");
  setSampleVolume(12, 96);  // -500 hundredths of a decibel
  int32_t pan = 96;         // +1000: the left side 10 dB down
  soundControl(kSoundSamplePan, 12, &pan, sizeof pan);
  ASSERT_EQ(playSample(12, 0, 10), 0);
  headlessRunAudio(20);
  const std::vector<int16_t>& out = headlessAudioOutput();
  ASSERT_EQ(out.size(), 40u);
  const double gain = std::pow(10.0, -500.0 / 2000.0), left = std::pow(10.0, -1000.0 / 2000.0);
  for (size_t i = 0; i < 16; i++) {
    const double sample = (int32_t(bytes[i / 2]) - 128) * 256.0;
    EXPECT_NEAR(out[2 * i], sample * gain * left, 2.0) << i;
    EXPECT_NEAR(out[2 * i + 1], sample * gain, 2.0) << i;
  }
  // The sound has ended: silence after it, and the channel is idle.
  for (size_t i = 32; i < 40; i++) EXPECT_EQ(out[i], 0) << i;
  EXPECT_EQ(isChannelIdle(0), 1);
}

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

TEST_F(SoundTest, RawSamplesAreCopiedAndOthersConvertedFromSigned) {
  const std::vector<uint8_t> bytes = {0, 1, 127, 128, 255, 0x80, 0x7F};
  struct Case {
    const char* name;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {{"shot.raw", bytes},
                        {"SHOT.Raw", bytes},
                        {"shot.sb", {128, 129, 255, 0, 127, 0, 255}},
                        {"shot", {128, 129, 255, 0, 127, 0, 255}}};
  for (const Case& c : cases) {
    ChunkWriter w;
    appendSampleSection(w, 300 + 48, bytes);
    useData(w.bytes);
    ASSERT_EQ(loadSampleBuffer(c.name, 48), 1) << c.name;
    EXPECT_EQ(voiceBytes(soundSamples[48].buffer), c.expected) << c.name;
    EXPECT_EQ(soundSamples[48].volume, 0);
    EXPECT_EQ(soundSamples[48].frequency, 11025u);
    EXPECT_EQ(unloadSample(48), 1);
  }
}

TEST_F(SoundTest, TheLevelMusicSlotReadsTheSectionOfTheLevel) {
  ChunkWriter w;
  appendSampleSection(w, 300 + 135 + 3, std::vector<uint8_t>(10, 7));
  appendSampleSection(w, 300 + 135 + 4, std::vector<uint8_t>(20, 9));
  useData(w.bytes);
  sampleLevel = 4;
  ASSERT_EQ(loadSampleBuffer("music1.sb", 135), 1);
  EXPECT_EQ(soundVoiceBytes(soundSamples[135].buffer), 20u);
}

// A broken section loads nothing and leaves the reference count alone; the
// stream stays in step, so the section after it still loads.
TEST_F(SoundTest, ABrokenSectionFailsTheLoadAndCountsNoReference) {
  auto section = [](ChunkWriter& w, uint32_t subLength, uint32_t count, size_t bytes) {
    w.word(0x5A5A5A5A + 300 + 20);
    w.word(uint32_t(8 + 4 + bytes));
    w.word(0x5A5A5A7C);
    w.word(subLength);
    w.word(count);
    w.raw(std::vector<uint8_t>(bytes, 1).data(), bytes);
  };
  struct Case {
    const char* what;
    uint32_t subLength, count;
    size_t bytes;
    bool nextLoads;
  };
  const Case cases[] = {
      {"a count beyond its sub-chunk", 4 + 16, 17, 16, true},
      {"a count far beyond", 4 + 16, 0xFFFFFFF0u, 16, true},
      {"a sub-chunk too short for its count", 3, 0, 0, false},
      {"bytes that run past the file", 4 + 400, 400, 16, false},
  };
  for (const Case& c : cases) {
    ChunkWriter w;
    section(w, c.subLength, c.count, c.bytes);
    if (c.nextLoads) appendSampleSection(w, 300 + 21, std::vector<uint8_t>(8, 3));
    useData(w.bytes);
    EXPECT_EQ(loadSampleBuffer("exp11.sb", 20), 0) << c.what;
    EXPECT_EQ(soundSamples[20].references, 0) << c.what;
    EXPECT_EQ(isSampleLoaded(20), 0) << c.what;
    EXPECT_EQ(soundLiveVoices(), 0) << c.what;
    if (c.nextLoads) {
      EXPECT_EQ(loadSampleBuffer("flap.sb", 21), 1) << c.what;
      EXPECT_EQ(unloadSample(21), 1);
    }
  }
  // A missing section, or a section without its bytes.
  ChunkWriter w;
  w.chunk("OTHR", "abcd", 4);
  w.word(0x5A5A5A5A + 300 + 20);
  w.word(8);
  w.chunk("NOPE", "", 0);
  useData(w.bytes);
  EXPECT_EQ(loadSampleBuffer("exp11.sb", 20), 0);
  EXPECT_EQ(loadSampleBuffer("exp11.sb", 30), 0);
  EXPECT_EQ(soundSamples[20].references, 0);
  EXPECT_EQ(soundSamples[30].references, 0);
}

TEST_F(SoundTest, AFailedVoiceCallUndoesTheLoad) {
  for (PlatformCall call : {kCallSoundCreate, kCallSoundLock}) {
    ChunkWriter w;
    appendSampleSection(w, 300 + 6, std::vector<uint8_t>(32, 5));
    useData(w.bytes);
    platformFailCalls(call, 1);
    EXPECT_EQ(loadSampleBuffer("boom.sb", 6), 0);
    EXPECT_EQ(soundSamples[6].references, 0);
    EXPECT_EQ(isSampleLoaded(6), 0);
    EXPECT_EQ(soundLiveVoices(), 0);
  }
}

TEST_F(SoundTest, SamplesAreUnloadedByReferenceCount) {
  loadSample(7);
  const uint32_t after = sampleDataStream->position;
  // A second load of a loaded slot reads nothing.
  EXPECT_EQ(loadSampleBuffer("test.sb", 7), 1);
  EXPECT_EQ(sampleDataStream->position, after);
  EXPECT_EQ(soundSamples[7].references, 2);
  setPlayOnce(7, 0);
  ASSERT_EQ(playSample(7, 1, 10), 1);
  const int32_t emitter = startEmitter(7, 20, nullptr);
  ASSERT_GE(emitter, 0);

  EXPECT_EQ(unloadSample(7), 1);
  EXPECT_EQ(isSampleLoaded(7), 1);
  EXPECT_EQ(soundEmitters[emitter].active, 0u);  // its emitters stop at once
  EXPECT_EQ(isChannelIdle(1), 0);                // the channel plays on

  EXPECT_EQ(unloadSample(7), 1);
  EXPECT_EQ(isSampleLoaded(7), 0);
  EXPECT_EQ(isChannelIdle(1), 1);
  EXPECT_EQ(soundChannels[1].sample, -1);
  EXPECT_EQ(soundLiveVoices(), 0);
  EXPECT_EQ(unloadSample(7), 0);
}

// ---------------------------------------------------------------------------
// Channels and the throttle
// ---------------------------------------------------------------------------

TEST_F(SoundTest, TheThrottleRefusesAStartWithinTheInterval) {
  struct Case {
    double started, retried;
    bool accepted;
  };
  const Case cases[] = {
      {10.0, 12.0, false},
      {10.0, 13.0, true},
      {10.0, 10.0, false},
      {10.0, 2.0, true},  // the clock went back (a new level): no refusal
  };
  loadSample(2);
  setSampleMinInterval(2, 3.0f);
  for (const Case& c : cases) {
    soundSamples[2].nextAllowed = 0.0f;
    gameClock = c.started;
    ASSERT_GE(playSample(2, -1, 10), 0);
    gameClock = c.retried;
    EXPECT_EQ(playSample(2, -1, 10) >= 0, c.accepted) << c.started << " then " << c.retried;
  }
}

TEST_F(SoundTest, ChannelsAreChosenIdleFirstThenByImportance) {
  loadSample(2);
  setPlayOnce(2, 0);
  // Idle channels first, from the first effects channel, even when a busy
  // one could be taken.
  firstEffectsChannel = 1;
  EXPECT_EQ(playSample(2, -1, 50), 1);
  EXPECT_EQ(playSample(2, -1, 10), 2);
  firstEffectsChannel = 0;
  for (int32_t c = 0; c < 6; c++) ASSERT_EQ(playSample(2, c, 50), c);
  EXPECT_EQ(playSample(2, -1, 60), -1);
  EXPECT_EQ(playSample(2, -1, 40), 5);  // the last of equals
  EXPECT_EQ(soundChannels[5].importance, 40);

  const int32_t importances[6] = {10, 70, 30, 70, 20, 50};
  for (int32_t c = 0; c < 6; c++) ASSERT_EQ(playSample(2, c, importances[c]), c);
  EXPECT_EQ(playSample(2, -1, 40), 3);  // the largest value not below 40
  EXPECT_EQ(playSample(2, -1, 71), -1);
  EXPECT_EQ(playSample(2, 6, 1), -1);   // not a usable channel
  EXPECT_EQ(soundLiveVoices(), 1 + 6);  // the sample and one duplicate a channel
}

TEST_F(SoundTest, APlayedChannelTakesTheSamplesSettings) {
  loadSample(11);
  setSampleVolume(11, 64);
  int32_t frequency = 8000;
  soundControl(kSoundSampleFrequency, 11, &frequency, sizeof frequency);
  ASSERT_EQ(playSample(11, 0, 10), 0);
  int32_t v = 0;
  uint32_t hz = 0;
  soundGetVolume(soundChannels[0].buffer, &v);
  soundGetFrequency(soundChannels[0].buffer, &hz);
  EXPECT_EQ(v, -1000);
  EXPECT_EQ(hz, 8000u);
  EXPECT_EQ(findChannelOfSample(11), 0);
  // A duplicate that cannot be made leaves the channel idle.
  platformFailCalls(kCallSoundDuplicate, 1);
  EXPECT_EQ(playSample(11, 3, 10), -1);
  EXPECT_EQ(soundChannels[3].sample, -1);
  EXPECT_EQ(isChannelIdle(3), 1);
}

TEST_F(SoundTest, WithoutADeviceEveryCallDoesNothing) {
  closeSound();
  platformFailCalls(kCallSoundOpen, 1);
  EXPECT_EQ(openSound(11025, 8, 0, 136, 8, nullptr), nullptr);
  EXPECT_EQ(soundSamples, nullptr);
  EXPECT_EQ(soundChannels, nullptr);
  EXPECT_EQ(loadSampleBuffer("a.sb", 1), 0);
  EXPECT_EQ(playSample(1, -1, 1), -1);
  EXPECT_EQ(startEmitter(1, 1, nullptr), -1);
  EXPECT_EQ(openMusicStream("x.sb", 0, 11025, 1), 0);
  EXPECT_EQ(unloadSample(1), 0);
  updateSound();
  clearEmitters();
  detachEmitters();
  int32_t v = 1;
  EXPECT_EQ(soundControl(kSoundChannelVolume, 0, &v, sizeof v), 0);
}

// ---------------------------------------------------------------------------
// Emitters
// ---------------------------------------------------------------------------

class EmitterTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    listener = {0.0f, 0.0f, 0.0f};
    right = {1.0f, 0.0f, 0.0f};
    soundListenerHook = [](KvV3d* p, KvV3d* r) {
      *p = listener;
      *r = right;
      return true;
    };
    loadSamples({{3, std::vector<uint8_t>(4000, 30)}, {4, std::vector<uint8_t>(64, 30)}});
    setPlayOnce(3, 0);  // 3 loops, 4 plays once
  }
  static KvV3d listener, right;
};
KvV3d EmitterTest::listener, EmitterTest::right;

TEST_F(EmitterTest, EmittersAreAttenuatedAndPannedAgainstTheListener) {
  struct Case {
    const char* where;
    float x, y, z;
    int32_t importance, volume, pan;
  };
  const Case cases[] = {
      {"4 to the right", 4, 0, 0, 50, 96, 127},  {"4 to the left", -4, 0, 0, 50, 96, 0},
      {"4 ahead", 0, 0, 4, 50, 96, 64},          {"4 behind", 0, 0, -4, 50, 96, 64},
      {"4 straight above", 0, 4, 0, 50, 96, 64}, {"2 right and 2 ahead", 2, 0, 2, 45, 112, 109},
      {"at the listener", 0, 0, 0, 40, 128, 64},
  };
  for (const Case& c : cases) {
    clearEmitters();
    const float at[3] = {c.x, c.y, c.z};
    const int32_t e = startEmitter(3, 40, at);
    ASSERT_GE(e, 0);
    updateSound();
    const SoundEmitter& s = soundEmitters[e];
    EXPECT_EQ(s.importance, c.importance) << c.where;
    EXPECT_EQ(s.volume, c.volume) << c.where;
    EXPECT_EQ(s.pan, c.pan) << c.where;
    ASSERT_GE(s.channel, 0) << c.where;
    int32_t volume = -1;
    soundControl(kSoundChannelGetVolume, s.channel, &volume, sizeof volume);
    EXPECT_EQ(volume, c.volume) << c.where;  // the channel already has the emitter's level
  }
}

TEST_F(EmitterTest, AnEmitterEightUnitsAwayFallsSilentAndLosesItsChannel) {
  float at[3] = {4, 0, 0};
  const int32_t e = startEmitter(3, 40, at);
  updateSound();
  const int32_t channel = soundEmitters[e].channel;
  ASSERT_GE(channel, 0);
  at[0] = 8;
  updateSound();
  EXPECT_EQ(soundEmitters[e].importance, 255);
  EXPECT_EQ(soundEmitters[e].volume, 0);
  EXPECT_EQ(soundEmitters[e].channel, -1);
  EXPECT_EQ(isChannelIdle(channel), 1);
  EXPECT_EQ(soundEmitters[e].active, 1u);  // a looping sound waits to come back
  at[0] = 2;
  updateSound();
  EXPECT_GE(soundEmitters[e].channel, 0);
}

TEST_F(EmitterTest, TheListenerIsTheHooksOrElseTheCameras) {
  // The map view's hook: the local player at (10, 0, 10) facing along x,
  // its right along z.
  listener = {10.0f, 0.0f, 10.0f};
  right = {0.0f, 0.0f, 1.0f};
  const float at[3] = {10, 0, 14};
  const int32_t e = startEmitter(3, 40, at);
  updateSound();
  EXPECT_EQ(soundEmitters[e].pan, 127);
  EXPECT_EQ(soundEmitters[e].volume, 96);
  // No hook and no viewport camera: the world's origin listens.
  soundListenerHook = nullptr;
  updateSound();
  EXPECT_EQ(soundEmitters[e].importance, 255);
}

TEST_F(EmitterTest, UnplacedEmittersTakeTheirBaseValues) {
  const int32_t e = startEmitter(3, 33, nullptr);
  setEmitterParam(e, kEmitterPan, 20);
  setEmitterParam(e, kEmitterFrequency, 9000);
  updateSound();
  EXPECT_EQ(soundEmitters[e].importance, 33);
  EXPECT_EQ(soundEmitters[e].pan, 20);
  EXPECT_EQ(soundEmitters[e].frequency, 9000);
  uint32_t hz = 0;
  soundGetFrequency(soundChannels[soundEmitters[e].channel].buffer, &hz);
  EXPECT_EQ(hz, 9000u);
  // Volume 0 stops the channel, and the looping emitter waits.
  EXPECT_EQ(setAllEmitterParams(kEmitterVolume, 0), 1);
  updateSound();
  EXPECT_EQ(soundEmitters[e].importance, 255);
  EXPECT_EQ(soundEmitters[e].channel, -1);
  EXPECT_EQ(soundEmitters[e].active, 1u);
  EXPECT_EQ(setEmitterParam(e, 4, 1), 0);
  EXPECT_EQ(setEmitterParam(320, kEmitterPan, 1), 0);
  EXPECT_EQ(stopEmitter(-1), 0);
}

TEST_F(EmitterTest, AtMostSixArePickedTheLaterOfEquals) {
  const int32_t importances[] = {5, 5, 9, 1, 9, 3, 7, 1000, 1001};
  for (int32_t v : importances) ASSERT_GE(startEmitter(3, v, nullptr), 0);
  updateSound();
  const int32_t expected[] = {3, 5, 1, 0, 6, 4};
  ASSERT_EQ(selectedEmitterCount, 6);
  for (int32_t k = 0; k < 6; k++) EXPECT_EQ(selectedEmitters[k], expected[k]) << k;
  // Past importance 1000 an emitter is never picked.
  clearEmitters();
  startEmitter(3, 1001, nullptr);
  startEmitter(3, 1000, nullptr);
  updateSound();
  ASSERT_EQ(selectedEmitterCount, 1);
  EXPECT_EQ(selectedEmitters[0], 1);
}

TEST_F(EmitterTest, ANewEmitterTakesTheChannelOfTheLeastImportantHolder) {
  const int32_t importances[6] = {10, 20, 60, 30, 60, 40};
  for (int32_t v : importances) startEmitter(3, v, nullptr);
  updateSound();
  for (int32_t e = 0; e < 6; e++) ASSERT_GE(soundEmitters[e].channel, 0) << e;
  const int32_t taken = soundEmitters[2].channel;
  const int32_t e = startEmitter(3, 5, nullptr);
  updateSound();
  EXPECT_EQ(soundEmitters[e].channel, taken);  // the first of the two at 60
  EXPECT_EQ(soundEmitters[2].channel, -1);
  EXPECT_EQ(soundEmitters[2].active, 1u);
  EXPECT_GE(soundEmitters[4].channel, 0);
  EXPECT_EQ(soundChannels[taken].importance, 5);
}

TEST_F(EmitterTest, FinishedAndUnplacedPlayOnceEmittersAreFreed) {
  // A play-once sound whose channel has finished frees its emitter.
  const int32_t once = startEmitter(4, 10, nullptr);
  updateSound();
  ASSERT_GE(soundEmitters[once].channel, 0);
  headlessRunAudio(100);
  updateSound();
  EXPECT_EQ(soundEmitters[once].active, 0u);

  // Six play-once sounds take the channels; a seventh that got none is
  // freed, a looping one that got none waits.
  for (int32_t v = 1; v <= 6; v++) startEmitter(4, v, nullptr);
  const int32_t loop = startEmitter(3, 9, nullptr), late = startEmitter(4, 8, nullptr);
  updateSound();
  EXPECT_EQ(soundEmitters[late].active, 0u);
  EXPECT_EQ(soundEmitters[loop].active, 1u);
  EXPECT_EQ(soundEmitters[loop].channel, -1);
}

TEST_F(EmitterTest, EmittersRunOutAndClear) {
  for (int32_t i = 0; i < kSoundEmitterCount; i++) ASSERT_EQ(startEmitter(3, 50, nullptr), i);
  EXPECT_EQ(startEmitter(3, 50, nullptr), -1);
  updateSound();
  detachEmitters();
  for (int32_t c = 0; c < 6; c++) EXPECT_EQ(isChannelIdle(c), 1);
  EXPECT_EQ(soundEmitters[0].active, 1u);
  EXPECT_EQ(soundEmitters[0].channel, -1);
  clearEmitters();
  EXPECT_EQ(startEmitter(3, 50, nullptr), 0);
  EXPECT_EQ(startEmitter(200, 50, nullptr), -1);
}

// The viewport camera listens when no hook answers.
class CameraListener : public DisplayStack {
 protected:
  void TearDown() override {
    closeSound();
    DisplayStack::TearDown();
  }
};

TEST_F(CameraListener, TheViewportCameraHearsWithItsRightVector) {
  openStack();
  openView(0);
  ASSERT_NE(openSound(11025, 8, 0, 136, 8, nullptr), nullptr);
  KvSetCameraPosition(viewportCamera, 5.0f, 1.0f, 5.0f);
  KvV3d r;
  KvGetCameraLookRight(viewportCamera, &r);
  const float at[3] = {5.0f + 4.0f * r.x, 1.0f, 5.0f + 4.0f * r.z};
  const int32_t e = startEmitter(3, 40, at);
  updateSound();
  EXPECT_EQ(soundEmitters[e].pan, 127);
  EXPECT_EQ(soundEmitters[e].importance, 50);
}

// ---------------------------------------------------------------------------
// Music
// ---------------------------------------------------------------------------

class MusicTest : public SoundTest {
 protected:
  static constexpr uint32_t kHalf = 22050;  // 2 seconds at 11025 Hz, 8-bit mono

  void SetUp() override {
    SoundTest::SetUp();
    file.resize(30000);
    for (size_t i = 0; i < file.size(); i++) file[i] = uint8_t(i % 251);
    path = dir.write("audio/Music.sb", std::string(file.begin(), file.end()));
  }
  // The file's bytes from offset on, wrapping at its end, converted.
  std::vector<uint8_t> stretch(size_t from) const {
    std::vector<uint8_t> out(kHalf);
    for (size_t i = 0; i < kHalf; i++) out[i] = uint8_t(file[(from + i) % file.size()] + 128);
    return out;
  }
  std::vector<uint8_t> half(int which) const {
    const std::vector<uint8_t> all = voiceBytes(soundSamples[0].buffer);
    return std::vector<uint8_t>(all.begin() + which * kHalf, all.begin() + (which + 1) * kHalf);
  }

  TempDir dir;
  std::vector<uint8_t> file;
  std::string path;
};

TEST_F(MusicTest, EachHalfIsRefilledOnceAsThePlayCursorLeavesIt) {
  ASSERT_EQ(openMusicStream(path.c_str(), 0, 11025, 1), 1);
  EXPECT_EQ(firstEffectsChannel, 1);
  EXPECT_EQ(soundChannels[0].importance, 0);
  EXPECT_EQ(isChannelIdle(0), 0);
  EXPECT_EQ(half(0), stretch(0));
  EXPECT_EQ(half(1), std::vector<uint8_t>(kHalf, 0x80));

  // The cursor starts in the first half, as if it had come round from the
  // second: the second half gets the next two seconds.
  EXPECT_EQ(refillMusicStream(0), 0);
  EXPECT_EQ(half(1), stretch(kHalf));
  // No crossing, no refill (the next two seconds wait).
  EXPECT_EQ(refillMusicStream(0), 0);
  EXPECT_EQ(half(0), stretch(0));
  EXPECT_EQ(half(1), stretch(kHalf));

  headlessRunAudio(kHalf + 10);  // into the second half
  EXPECT_EQ(refillMusicStream(0), 0);
  EXPECT_EQ(refillMusicStream(0), 0);
  EXPECT_EQ(half(0), stretch(2 * kHalf));  // past the file's end: from its start again
  EXPECT_EQ(half(1), stretch(kHalf));

  headlessRunAudio(kHalf);  // round into the first half
  EXPECT_EQ(refillMusicStream(0), 0);
  EXPECT_EQ(half(1), stretch(3 * kHalf));
  EXPECT_EQ(half(0), stretch(2 * kHalf));

  // Effects keep off channel 0 while the music plays on it.
  loadSample(9);
  EXPECT_EQ(playSample(9, -1, 1), 1);
  closeMusicStream(0);
  EXPECT_FALSE(musicIsOpen());
  EXPECT_EQ(firstEffectsChannel, 0);
  EXPECT_EQ(isSampleLoaded(0), 0);
  EXPECT_EQ(soundLiveVoices(), 2);  // sample 9 and its channel's duplicate
}

TEST_F(MusicTest, AFailedRefillClosesTheMusicForReopening) {
  ASSERT_EQ(openMusicStream(path.c_str(), 0, 11025, 1), 1);
  platformFailCalls(kCallSoundLock, 1);
  EXPECT_EQ(refillMusicStream(0), 1);
  EXPECT_FALSE(musicIsOpen());
  EXPECT_EQ(soundLiveVoices(), 0);
  EXPECT_EQ(refillMusicStream(0), 0);
  EXPECT_EQ(openMusicStream(path.c_str(), 0, 11025, 1), 1);
}

TEST_F(MusicTest, MusicThatCannotStreamIsRefused) {
  const std::string empty = dir.write("audio/empty.sb", "");
  EXPECT_EQ(openMusicStream((dir / "audio/none.sb").c_str(), 0, 11025, 1), 0);
  EXPECT_EQ(openMusicStream(empty.c_str(), 0, 11025, 1), 0);
  EXPECT_EQ(openMusicStream(path.c_str(), 0, 11025, 5), 0);
  loadSample(1);
  EXPECT_EQ(openMusicStream(path.c_str(), 1, 11025, 1), 0);  // the slot holds a sample
  EXPECT_EQ(firstEffectsChannel, 0);
  EXPECT_EQ(soundLiveVoices(), 1);
}

}  // namespace
