/*
 * Checks the sound mixer without a device. Voices are created, filled through a lock and started;
 * headlessRunAudio(n) then mixes n frames at once, and the tests read the 16-bit stereo output and
 * the play cursors. The output runs at 11025 Hz, the rate of most voices here, so one voice frame
 * gives one output frame and positions can be checked exactly. Output collects over successive
 * runs until it is cleared, so frame numbers count from the last clearing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/platform/headless_fixture.h"

namespace {

// Controls are asked for when a voice is created; setting one that was not asked for returns
// kSoundUncontrolled.
constexpr uint32_t kAll =
    kSoundStatic | kSoundControlFrequency | kSoundControlPan | kSoundControlVolume;

class Sound : public Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    // Set before soundOpen, so that the mixer opens at the voices' own rate and does not skip or
    // repeat frames.
    headlessSetAudioRate(11025);
    ASSERT_TRUE(soundOpen({11025, 8, 1}));
  }
  // An 8-bit mono voice holding a constant level (128 + level).
  SoundVoice* level(uint32_t frames, int32_t value, uint32_t flags = kAll) {
    SoundVoice* v = soundCreateVoice({11025, 8, 1}, frames, flags);
    void* p;
    uint32_t n;
    // In 8-bit mono a frame is one byte, so the frame count serves as the length. A lock of the
    // whole voice from 0 cannot wrap, so the second part is not asked for.
    EXPECT_EQ(soundLock(v, 0, frames, &p, &n, nullptr, nullptr), kSoundOk);
    std::memset(p, 128 + value, n);
    soundUnlock(v);
    return v;
  }
  // Returns the voice's play cursor; it starts nothing, which is soundPlay's work.
  uint32_t play(SoundVoice* v) {
    uint32_t at = 0;
    soundGetPosition(v, &at, nullptr);
    return at;
  }
  // Left and right samples alternate, so frame 39 is at 78 and 79.
  int16_t left(size_t frame) { return headlessAudioOutput()[2 * frame]; }
  int16_t right(size_t frame) { return headlessAudioOutput()[2 * frame + 1]; }
};

TEST_F(Sound, AVoicePlaysOnceAndStops) {
  SoundVoice* v = level(100, 10);
  ASSERT_EQ(soundPlay(v, false), kSoundOk);
  EXPECT_TRUE(soundIsPlaying(v));
  headlessRunAudio(40);
  EXPECT_EQ(play(v), 40u);
  // An 8-bit sample s mixes as (s - 128) * 256, so level 10 gives 2560 on both sides.
  EXPECT_EQ(left(0), 10 * 256);
  EXPECT_EQ(right(39), 10 * 256);
  headlessRunAudio(100);
  EXPECT_FALSE(soundIsPlaying(v));
  EXPECT_EQ(left(99), 10 * 256);
  EXPECT_EQ(left(100), 0);  // silence after the end
  // A voice that runs out goes back to 0, unlike one that is stopped, which keeps its place.
  EXPECT_EQ(play(v), 0u);
}

TEST_F(Sound, ALoopingVoiceWraps) {
  SoundVoice* v = level(100, -5);
  ASSERT_EQ(soundPlay(v, true), kSoundOk);
  headlessRunAudio(250);
  EXPECT_TRUE(soundIsPlaying(v));
  // 250 frames through a 100-frame voice are two full turns and 50 more.
  EXPECT_EQ(play(v), 50u);
  EXPECT_EQ(left(249), -5 * 256);
  soundStop(v);
  headlessRunAudio(10);
  // Frame 255 falls in the ten frames mixed after the stop, 250 to 259.
  EXPECT_EQ(left(255), 0);
  EXPECT_EQ(play(v), 50u);  // a stopped voice keeps its place
}

TEST_F(Sound, FrequencyMovesTheCursorFaster) {
  SoundVoice* v = level(1000, 1);
  ASSERT_EQ(soundSetFrequency(v, 22050), kSoundOk);
  soundPlay(v, false);
  headlessRunAudio(100);
  // 22050 Hz against an 11025 Hz output moves the cursor two frames for each one mixed.
  EXPECT_EQ(play(v), 200u);
  uint32_t hz = 0;
  soundGetFrequency(v, &hz);
  EXPECT_EQ(hz, 22050u);
  ASSERT_EQ(soundSetFrequency(v, 0), kSoundOk);  // the voice's own rate again
  soundGetFrequency(v, &hz);
  EXPECT_EQ(hz, 11025u);
  // 99 and 100001 are refused as out of range, whereas 0 has a meaning of its own.
  EXPECT_EQ(soundSetFrequency(v, 99), kSoundInvalid);
  EXPECT_EQ(soundSetFrequency(v, 100001), kSoundInvalid);
}

TEST_F(Sound, VolumeAndPanInHundredthsOfADecibel) {
  struct Case {
    int32_t volume, pan;
    int16_t left, right;
  };
  // Level 100 at full volume is 100 * 256 = 25600. The gain is 10 to the power of (hundredths /
  // 2000): -600 gives about 0.501, hence 12830. A positive pan weakens the left side and a
  // negative one the right.
  const Case cases[] = {
      {0, 0, 25600, 25600},   {-600, 0, 12830, 12830},  // -6 dB: about half
      {-2000, 0, 2560, 2560},                           // -20 dB: a tenth
      {-10000, 0, 0, 0},                                // silent
      {0, 10000, 0, 25600},                             // right only
      {0, -10000, 25600, 0},                            // left only
      {0, 2000, 2560, 25600},                           // the left attenuated by 20 dB
  };
  for (const auto& c : cases) {
    SoundVoice* v = level(10, 100);
    ASSERT_EQ(soundSetVolume(v, c.volume), kSoundOk);
    ASSERT_EQ(soundSetPan(v, c.pan), kSoundOk);
    // Makes frame 0 the first one mixed for this case.
    headlessClearAudioOutput();
    soundPlay(v, false);
    headlessRunAudio(1);
    // A margin of 2 allows for rounding in the gain.
    EXPECT_NEAR(left(0), c.left, 2) << c.volume << " " << c.pan;
    EXPECT_NEAR(right(0), c.right, 2) << c.volume << " " << c.pan;
    // The voice has 9 of its 10 frames still to play and would otherwise be mixed into the next
    // case.
    soundReleaseVoice(v);
  }
  SoundVoice* v = level(10, 1);
  EXPECT_EQ(soundSetVolume(v, 1), kSoundInvalid);
  EXPECT_EQ(soundSetVolume(v, -10001), kSoundInvalid);
  EXPECT_EQ(soundSetPan(v, 10001), kSoundInvalid);
  // Starts at 1, so reading 0 shows that the refused settings left the volume alone.
  int32_t got = 1;
  soundGetVolume(v, &got);
  EXPECT_EQ(got, 0);
  SoundVoice* plain = level(10, 1, kSoundStatic);
  EXPECT_EQ(soundSetVolume(plain, -100), kSoundUncontrolled);
  EXPECT_EQ(soundSetPan(plain, 0), kSoundUncontrolled);
  EXPECT_EQ(soundSetFrequency(plain, 8000), kSoundUncontrolled);
}

TEST_F(Sound, VoicesMixAndClip) {
  SoundVoice* a = level(10, 100);
  SoundVoice* b = level(10, 100);
  soundPlay(a, false);
  soundPlay(b, false);
  headlessRunAudio(1);
  // The sum is 25600 + 25600 = 51200, which is held at the 16-bit maximum instead of wrapping to a
  // negative value.
  EXPECT_EQ(left(0), 32767);
}

TEST_F(Sound, DuplicatesShareSamplesButNotCursors) {
  SoundVoice* v = level(100, 20);
  soundSetVolume(v, -600);
  SoundVoice* d = soundDuplicateVoice(v);
  ASSERT_NE(d, nullptr);
  int32_t volume = 0;
  soundGetVolume(d, &volume);
  EXPECT_EQ(volume, -600);  // the original's settings come along
  soundPlay(d, false);
  headlessRunAudio(30);
  EXPECT_EQ(play(d), 30u);
  EXPECT_EQ(play(v), 0u);
  // Writing the original's samples is heard through the duplicate.
  void* p;
  uint32_t n;
  // The duplicate's cursor is at 30, so the samples written here are the next it plays.
  ASSERT_EQ(soundLock(v, 30, 10, &p, &n, nullptr, nullptr), kSoundOk);
  std::memset(p, 128 - 40, n);
  soundUnlock(v);
  headlessClearAudioOutput();
  headlessRunAudio(1);
  // Level -40 at half volume is about -5100; the old samples would have given a positive value, so
  // the sign is enough.
  EXPECT_LT(left(0), 0);
  // The original goes; its duplicate plays on.
  soundReleaseVoice(v);
  // The shared samples must outlive the original for as long as a duplicate uses them.
  headlessRunAudio(5);
  EXPECT_TRUE(soundIsPlaying(d));
}

TEST_F(Sound, SixteenBitStereoVoices) {
  // Lengths are in bytes: a 16-bit stereo frame takes 4, so 8 bytes hold two frames and the 6
  // tried below do not divide evenly.
  SoundVoice* v = soundCreateVoice({22050, 16, 2}, 8, kAll);  // two frames
  ASSERT_NE(v, nullptr);
  void* p;
  uint32_t n;
  ASSERT_EQ(soundLock(v, 0, 8, &p, &n, nullptr, nullptr), kSoundOk);
  int16_t samples[4] = {1000, -2000, 3000, -4000};
  std::memcpy(p, samples, 8);
  soundPlay(v, false);
  headlessRunAudio(1);  // 22050 Hz at 11025: every other frame
  // 16-bit samples come through unscaled, the first of each pair on the left.
  EXPECT_EQ(left(0), 1000);
  EXPECT_EQ(right(0), -2000);
  EXPECT_FALSE(soundIsPlaying(v));                                // both frames heard: the end
  EXPECT_EQ(soundCreateVoice({22050, 16, 2}, 6, kAll), nullptr);  // not whole frames
}

TEST_F(Sound, LocksWrapAroundTheEnd) {
  SoundVoice* v = level(100, 0);
  void *a, *b;
  uint32_t na, nb;
  // 80 + 50 passes the end at 100: the first part is the 20 bytes up to it, the second the 30 from
  // the start.
  ASSERT_EQ(soundLock(v, 80, 50, &a, &na, &b, &nb), kSoundOk);
  EXPECT_EQ(na, 20u);
  EXPECT_EQ(nb, 30u);
  EXPECT_NE(b, nullptr);
  ASSERT_EQ(soundLock(v, 0, 100, &a, &na, &b, &nb), kSoundOk);
  EXPECT_EQ(na, 100u);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(nb, 0u);
  // The offset must lie inside the voice, and the length must be from 1 to its size; a cursor
  // position has the same limit as an offset.
  EXPECT_EQ(soundLock(v, 100, 1, &a, &na, &b, &nb), kSoundInvalid);
  EXPECT_EQ(soundLock(v, 0, 101, &a, &na, &b, &nb), kSoundInvalid);
  EXPECT_EQ(soundLock(v, 0, 0, &a, &na, &b, &nb), kSoundInvalid);
  EXPECT_EQ(soundSetPosition(v, 100), kSoundInvalid);
  ASSERT_EQ(soundSetPosition(v, 64), kSoundOk);
  EXPECT_EQ(play(v), 64u);
}

TEST_F(Sound, TheRecordListsWhatWasPlayed) {
  SoundVoice* v = level(10, 1);
  SoundVoice* d = soundDuplicateVoice(v);
  soundSetVolume(d, -300);
  soundPlay(d, true);
  soundStop(d);
  soundStop(d);  // a voice already stopped is not stopped again
  soundReleaseVoice(d);
  // Voices are numbered as they are made, duplicates included. The lock and unlock in level()
  // leave no entry, and voice 1 is still alive, so it has no release.
  const std::vector<std::string> expected = {"create 1 10", "duplicate 2 1", "volume 2 -300",
                                             "play 2 loop", "stop 2",        "release 2"};
  EXPECT_EQ(headlessAudioLog(), expected);
}

TEST_F(Sound, FailuresAndClosing) {
  // Makes one creation fail; the failure is used up by the next line, so level() succeeds. The
  // calls below do the same for other operations.
  platformFailCalls(kCallSoundCreate, 1);
  EXPECT_EQ(soundCreateVoice({11025, 8, 1}, 10, kAll), nullptr);
  SoundVoice* v = level(10, 1);
  platformFailCalls(kCallSoundDuplicate, 1);
  EXPECT_EQ(soundDuplicateVoice(v), nullptr);
  platformFailCalls(kCallSoundPlay, 1);
  EXPECT_EQ(soundPlay(v, false), kSoundFailed);
  // A start that fails leaves the voice stopped.
  EXPECT_FALSE(soundIsPlaying(v));
  platformFailCalls(kCallSoundLock, 1);
  void* p;
  uint32_t n;
  EXPECT_EQ(soundLock(v, 0, 10, &p, &n, nullptr, nullptr), kSoundFailed);
  EXPECT_EQ(soundCreateVoice({11025, 12, 1}, 10, kAll), nullptr);
  soundClose();
  // Closing also releases the voices still alive, so v must not be used from here on.
  EXPECT_EQ(soundLiveVoices(), 0);
  EXPECT_EQ(soundCreateVoice({11025, 8, 1}, 10, kAll), nullptr);  // not open
  platformFailCalls(kCallSoundOpen, 1);
  EXPECT_FALSE(soundOpen({11025, 8, 1}));
  // The failure was used up by the call before, so this one is refused for its three channels.
  EXPECT_FALSE(soundOpen({11025, 8, 3}));
}

}  // namespace
