// Tests of sound on the headless back-end: the device open at 11025 Hz, 8
// bits, mono, with 136 sample slots and 8 channels as the program opens it,
// the mixer's output at 11025 Hz so that one output frame is one sample
// byte, and samples loaded from data files built in the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/kv.h"
#include "platform/headless.h"
#include "platform/sound.h"
#include "platform/system.h"
#include "shell/clock.h"
#include "shell/sound.h"
#include "tools/chunkwriter.h"
#include "tools/samplesounds.h"

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platformSetFamily(kPlatformHeadless);
    headlessReset();
    headlessSetAudioRate(11025);
    gameClock = 0.0;
    frameDelta = 1.0f;
    ASSERT_NE(openSound(11025, 8, 0, 136, 8, nullptr), nullptr);
  }
  void TearDown() override {
    closeData();
    closeSound();
    EXPECT_EQ(soundLiveVoices(), 0);
    soundListenerHook = nullptr;
    sampleLevel = 0;
    platformClearFailures();
    headlessReset();
  }

  // Points the sample reader at a data file held in memory.
  void useData(const std::vector<uint8_t>& bytes) {
    closeData();
    data = bytes;
    block = {data.data(), uint32_t(data.size())};
    sampleDataStream = KvOpenStream(kKvStreamMemory, kKvStreamRead, &block);
    ASSERT_NE(sampleDataStream, nullptr);
  }
  void closeData() {
    if (sampleDataStream) KvCloseStream(sampleDataStream, nullptr);
    sampleDataStream = nullptr;
    KvTakeError();
  }
  // Loads each slot with its bytes from one data file, in order.
  void loadSamples(const std::vector<std::pair<int32_t, std::vector<uint8_t>>>& samples,
                   const char* name = "test.sb") {
    ChunkWriter w;
    for (const auto& s : samples) appendSampleSection(w, 300 + uint32_t(s.first), s.second);
    useData(w.bytes);
    for (const auto& s : samples) ASSERT_EQ(loadSampleBuffer(name, s.first), 1) << s.first;
  }
  void loadSample(int32_t slot, size_t bytes = 64, uint8_t value = 40) {
    loadSamples({{slot, std::vector<uint8_t>(bytes, value)}});
  }

  // The bytes a voice holds.
  static std::vector<uint8_t> voiceBytes(SoundVoice* voice) {
    void* first = nullptr;
    uint32_t n = 0;
    const uint32_t size = soundVoiceBytes(voice);
    if (!size || soundLock(voice, 0, size, &first, &n, nullptr, nullptr) != kSoundOk) return {};
    std::vector<uint8_t> out(static_cast<uint8_t*>(first), static_cast<uint8_t*>(first) + n);
    soundUnlock(voice);
    return out;
  }

  static void setSampleVolume(int32_t slot, int32_t volume) {
    soundControl(kSoundSampleVolume, slot, &volume, sizeof volume);
  }
  static void setPlayOnce(int32_t slot, int32_t once) {
    soundControl(kSoundSamplePlayOnce, slot, &once, sizeof once);
  }

  std::vector<uint8_t> data;
  KvMemoryBlock block{};
};
