// The sample world's sounds and videos, as the tools write them: every
// sample loads where the game looks for it, loops join cleanly, the menu
// music streams, every video decodes with only the colours a video may set,
// and the start-up videos play one after the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/movie.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "shell/video.h"
#include "tests/shell/display_fixture.h"
#include "tests/shell/sound_fixture.h"
#include "tests/support/tempdir.h"
#include "tools/languagewriter.h"
#include "tools/samplesounds.h"
#include "tools/samplevideos.h"

namespace {

namespace fs = std::filesystem;

// Stream-buffer iterators take the raw bytes and skip no white space. A path that does not open
// gives an empty vector, not an error.
std::vector<uint8_t> fileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Every file under a directory, by its path below it.
std::vector<std::pair<std::string, std::vector<uint8_t>>> tree(const std::string& dir) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file())
      out.emplace_back(fs::relative(e.path(), dir).string(), fileBytes(e.path()));
  // A directory is walked in no set order, so the entries are sorted by path before two trees are
  // compared. The paths are relative because the two temporary directories have different names.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SampleMedia, TheSameBytesEachTime) {
  TempDir a, b;
  std::string error;
  ASSERT_TRUE(writeSampleSounds(a.path, error)) << error;
  ASSERT_TRUE(writeSampleVideos(a.path, error)) << error;
  ASSERT_TRUE(writeSampleSounds(b.path, error)) << error;
  ASSERT_TRUE(writeSampleVideos(b.path, error)) << error;
  const auto first = tree(a.path), second = tree(b.path);
  // The sum is 49 files. Without the count, two trees that lacked the same file would still
  // compare equal.
  EXPECT_EQ(first.size(), 1u + 5u + 1u + 7u * 6u);
  EXPECT_TRUE(first == second);
}

class SampleSounds : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    std::string error;
    ASSERT_TRUE(writeSampleSounds(dir.path, error)) << error;
    // The directory is entered once the samples are written, since the tests open their data by
    // relative names. TearDown gives it up before the base fixture's own TearDown.
    here = std::make_unique<ScopedChdir>(dir.path);
  }
  void TearDown() override {
    here.reset();
    SoundTest::TearDown();
  }
  // Replaces the data stream of the previous call. A failed ASSERT in here returns from this
  // helper alone, and the calling test goes on.
  void openData(const char* name) {
    closeData();
    sampleDataStream = KvOpenStream(kKvStreamNamedFile, kKvStreamRead, name);
    ASSERT_NE(sampleDataStream, nullptr) << name;
  }
  // The first and last bytes of a loop differ by little: no click where it
  // joins.
  static void expectSeamless(int32_t slot) {
    const std::vector<uint8_t> b = voiceBytes(soundSamples[slot].buffer);
    ASSERT_GT(b.size(), 1000u);
    // The bytes are widened to signed values first, so 100 next to 120 gives -20 and passes, where
    // unsigned arithmetic would wrap. The size check above also keeps front() and back() off an
    // empty vector.
    EXPECT_LE(std::abs(int32_t(b.front()) - int32_t(b.back())), 24) << slot;
  }
  TempDir dir;
  std::unique_ptr<ScopedChdir> here;
};

TEST_F(SampleSounds, EveryGeneralSampleAndEachLevelsMusicLoad) {
  openData("SOUND.KVB");
  for (const samplesounds::Slot& s : samplesounds::kGeneralSamples) {
    ASSERT_EQ(loadSampleBuffer(s.name, s.slot), 1) << s.name;
    EXPECT_GT(soundVoiceBytes(soundSamples[s.slot].buffer), 500u) << s.name;
  }
  for (int32_t slot : {14, 17, 33, 34, 35, 37, 43, 134}) expectSeamless(slot);
  // The level music is searched for further on, level by level.
  for (int32_t level = 0; level < 19; level++) {
    sampleLevel = level;
    ASSERT_EQ(loadSampleBuffer(samplesounds::levelMusicName(level), 135), 1) << level;
    expectSeamless(135);
    // Slot 135 serves every level in turn, so it has to be free again before the next load.
    ASSERT_EQ(unloadSample(135), 1);
  }
}

TEST_F(SampleSounds, EveryLanguageHasItsVoices) {
  for (const char* folder : kLanguageFolderNames) {
    openData((std::string(folder) + "\\SOUND.KVB").c_str());
    const std::vector<samplesounds::Slot> voices = samplesounds::voiceSamples();
    EXPECT_EQ(voices.size(), 54u);
    for (const samplesounds::Slot& s : voices) {
      ASSERT_EQ(loadSampleBuffer(s.name, s.slot), 1) << folder << " " << s.name;
      unloadSample(s.slot);
    }
    // Slots without gaps would put the 54th voice at 56 + 53 = 109. The last one at 123 shows that
    // the numbering skips some.
    EXPECT_EQ(voices.front().slot, 56);
    EXPECT_EQ(voices.back().slot, 123);  // "vo_58.sb"
  }
}

TEST_F(SampleSounds, TheMenuMusicStreamsAndPlays) {
  ASSERT_EQ(openMusicStream("audio\\opscreen.sb", 0, 11025, 1), 1);
  headlessRunAudio(2000);
  int32_t loudest = 0;
  // Samples are promoted to int before abs, so -32768 gives 32768 without overflow. The threshold
  // of 2000 is about 6% of full scale, which silence fails.
  for (int16_t v : headlessAudioOutput()) loudest = std::max<int32_t>(loudest, std::abs(v));
  EXPECT_GT(loudest, 2000);
  EXPECT_EQ(refillMusicStream(0), 0);
}

// The start-up chain as the program plays it, through a router that keeps
// the mode.
int32_t chainMode = -1;
// Global, because the chain's callbacks are plain functions that can carry no state of their own.
// The test clears it before it starts.
std::vector<std::string> played;

// Ends the chain: the 1 returned here is the mode the test expects to find in chainMode at the
// end.
int32_t afterTitle() {
  played.push_back("done");
  return 1;
}
int32_t playTitle() {
  played.push_back("LANTERN.SMK");
  return playVideo("LANTERN.SMK", afterTitle, 200, 1);
}
// Each link hands playVideo the next function to call when its video is over: playLogo leads to
// playTitle, and that to afterTitle.
int32_t playLogo() {
  played.push_back("LOGO.SMK");
  return playVideo("LOGO.SMK", playTitle, 200, 1);
}

class SampleVideos : public DisplayStack {
 protected:
  void SetUp() override {
    DisplayStack::SetUp();
    // A skip leaves SetUp at once and the test body does not run, but TearDown still does. It then
    // finds no directory entered, and resetting the empty pointer does nothing.
    if (!kFfmpegMovies) GTEST_SKIP() << "built without FFmpeg";
    movieUseBackend(kFfmpegMovies);
    std::string error;
    ASSERT_TRUE(writeSampleVideos(dir.path, error)) << error;
    ASSERT_TRUE(writeLanguageFiles(dir.path, error)) << error;
    here = std::make_unique<ScopedChdir>(dir.path);
    std::snprintf(videoDirectory, sizeof videoDirectory, "video");
    highQualityVideo = 0;
  }
  void TearDown() override {
    closeVideo();
    // The router is global and would otherwise keep this test's lambdas for the tests that follow.
    videoRouter = VideoRouter{};
    unloadLanguage();
    here.reset();
    DisplayStack::TearDown();
  }
  TempDir dir;
  std::unique_ptr<ScopedChdir> here;
};

TEST_F(SampleVideos, EveryVideoDecodesInTheVideosOwnColours) {
  for (const samplevideos::NamedVideo& v : samplevideos::kSampleVideos) {
    Movie* m = movieOpen((std::string("video\\english\\") + v.name).c_str());
    ASSERT_NE(m, nullptr) << v.name;
    MovieInfo info;
    movieGetInfo(m, info);
    const bool closing = std::string(v.name) == "TEXT.SMK";
    EXPECT_EQ(info.width, closing ? 640 : 320) << v.name;
    EXPECT_EQ(info.height, closing ? 480 : 200) << v.name;
    EXPECT_GE(info.frames, 20) << v.name;
    std::vector<uint8_t> pixels(size_t(info.width) * size_t(info.height));
    for (int32_t f = 0; f < info.frames; f++) {
      ASSERT_TRUE(movieDecode(m, pixels.data(), info.width)) << v.name << " " << f;
      // Leaves out ten entries at each end of the palette, 0 to 9 and 246 to 255. ASSERT stops at
      // the first bad pixel, where EXPECT could report 640 x 480 = 307200 of them for one frame.
      for (uint8_t p : pixels) ASSERT_TRUE(p >= 10 && p <= 245) << v.name << " " << f;
      movieAdvance(m);
    }
    movieClose(m);
  }
}

TEST_F(SampleVideos, TheStartUpVideosPlayOneAfterTheOther) {
  openStack(640, 400);
  openView(0);
  ASSERT_EQ(loadLanguage(kLanguageEnglish), kLanguageEnglish);
  ASSERT_EQ(videosAvailable, 1);
  played.clear();
  videoRouter.leaveScreenMode = [] {
    if (chainMode == kScreenModeVideo) closeVideo();
  };
  videoRouter.setScreenMode = [](int32_t mode) { chainMode = mode; };
  videoRouter.routeResize = [](int32_t x, int32_t y, int32_t w, int32_t h) {
    if (chainMode == kScreenModeVideo) onVideoResize(x, y, w, h);
  };
  played.push_back("OSPREY.SMK");
  // The mode must be stored before the resize is routed by hand below: the router's lambda passes
  // a resize on to the video only while chainMode is the video mode.
  chainMode = playVideo("OSPREY.SMK", playLogo, 200, 1);
  videoRouter.routeResize(viewX, viewY, viewWidth, viewHeight);
  int32_t frames = 0;
  // The limit of 1000 passes ends the test if a video never finishes.
  while (chainMode == kScreenModeVideo && frames < 1000) {
    headlessAdvanceMilliseconds(100);
    runVideoFrame();
    frames++;
  }
  EXPECT_EQ(played, (std::vector<std::string>{"OSPREY.SMK", "LOGO.SMK", "LANTERN.SMK", "done"}));
  EXPECT_EQ(chainMode, 1);
  // One pass for each frame, 72 in all, so a handover from one video to the next costs no extra
  // pass.
  EXPECT_EQ(frames, 24 + 20 + 28);
}

}  // namespace
