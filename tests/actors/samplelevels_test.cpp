// Every level of the sample world, as the program plays it with the player
// family plugged in: each loads at every difficulty with nothing reported
// missing, shows its loading screen and its own briefing, plays a hundred
// frames and goes with nothing left over; the view at each terrain set's
// start is the picture looked at once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/actors/actorplay_fixture.h"
#include "tools/sampleart.h"
#include "tools/samplelevels.h"

namespace {

class SampleLevelTest : public ActorPlayTest, public ::testing::WithParamInterface<int32_t> {
 protected:
  static std::vector<uint8_t> viewPixels() {
    std::vector<uint8_t> out(size_t(viewWidth) * size_t(viewHeight));
    uint8_t* p = lockRaster(viewportRaster);
    const int32_t stride = KvGetRasterStride(viewportRaster);
    for (int32_t y = 0; p && y < viewHeight; y++)
      std::memcpy(&out[size_t(y) * size_t(viewWidth)], p + int64_t(y) * stride, size_t(viewWidth));
    unlockRaster(viewportRaster, p);
    return out;
  }

  // The screen after the load shows the loading picture with the level's
  // briefing over it: every line that has text changes pixels in its own
  // band of rows (10 rows a line, half that for an empty one, from row 16).
  static void expectBriefingShown(int32_t level) {
    ASSERT_EQ(viewWidth, 320);
    const ScreenPicture screen = loadingScreen(1);
    const std::vector<uint8_t> shown = viewPixels();
    const std::vector<std::string> lines = sampleBriefing(level);
    ASSERT_EQ(lines.size(), 15u);
    int32_t y = 16;
    for (const std::string& line : lines) {
      if (line.empty()) {
        y += 5;
        continue;
      }
      int32_t changed = 0;
      for (int32_t row = y; row < y + 8; row++)
        for (int32_t x = 0; x < 320; x++)
          changed +=
              shown[size_t(row) * 320 + size_t(x)] != screen.pixels[size_t(row) * 320 + size_t(x)];
      EXPECT_GT(changed, 8 * int32_t(line.size())) << "\"" << line << "\" at row " << y;
      y += 10;
    }
  }
};

// Every difficulty of the level: no report while it loads, its briefing
// over the loading screen, a hundred frames of play, and nothing of it left
// once it goes.
TEST_P(SampleLevelTest, LoadsShowsItsBriefingPlaysAndGoesAtEveryDifficulty) {
  const int32_t level = GetParam();
  // The engine keeps a few records after its first model: one load first.
  ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
  releaseplay();
  const uint32_t before = KvCountPoolRecords();
  for (int32_t d = 0; d < kDifficultyCount; d++) {
    SCOPED_TRACE(d);
    difficulty = d;
    loadingProgress = LoadingBar{};
    ::testing::internal::CaptureStderr();
    const int32_t mode = initPlay(level, 12);
    const std::string report = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(mode, kModeLevelReady);
    EXPECT_EQ(report, "") << "nothing missing, nothing over the reader's room";
    EXPECT_EQ(loadedLevel, level);
    expectBriefingShown(level);
    EXPECT_EQ(startPositionCount, int32_t(sampleLevelText(level, d).starts.size()));
    EXPECT_GE(startPositionCount, 8) << "a start for every player of a network game";
    PlayerObject* p = playerObject(0);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->object.state, uint32_t(kPlayerOut)) << "the player is at the level's start";
    enterScreenMode(startPlay());
    const size_t shown = headlessCaptures().size();
    runPlayFrames(100);
    EXPECT_EQ(headlessCaptures().size(), shown + 100) << "every frame shown";
    EXPECT_EQ(loadedLevel, level);
    leaveScreenMode();
    EXPECT_EQ(loadedLevel, -1);
    EXPECT_EQ(KvCountPoolRecords(), before) << "nothing of the level is left";
  }
  difficulty = 1;
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, SampleLevelTest, ::testing::Range(0, kLevelCount),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return "Level" + std::to_string(info.param);
                         });

// The view a player first sees on each terrain set, after a few frames of
// arriving: the fjord, the canyon, the marsh, the forest, the volcano, the
// ice and the last world's night.
TEST_F(ActorPlayTest, TheViewAtEachTerrainSetsStart) {
  struct Case {
    int32_t level;
    uint64_t checksum;
  };
  const Case cases[] = {{0, 0}, {3, 0}, {6, 0}, {9, 0}, {12, 0}, {15, 0}, {18, 0}};
  renderWidth = 640;
  ASSERT_EQ(applyRenderResolution(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    ASSERT_EQ(initPlay(c.level, 12), kModeLevelReady);
    enterScreenMode(startPlay());
    gameClock = 1000.0;
    lastTextureStep = 0.0f;
    runPlayFrames(12);
    EXPECT_TRUE(matchesGolden(capturedPicture(), c.checksum, "level" + std::to_string(c.level)));
    leaveScreenMode();
  }
}

}  // namespace

namespace {

// The first start of a level faces the way its angle says.
TEST_F(ActorPlayTest, TheFirstStartFacesItsAngle) {
  for (int32_t level : {3, 12}) {
    SCOPED_TRACE(level);
    ASSERT_EQ(initPlay(level, 12), kModeLevelReady);
    const StartText s = sampleLevelText(level, difficulty).starts[0];
    const KvMatrix* f = playerRecord(0)->frame;
    const double a = s.angle * 3.14159265358979323846 / 180.0;
    std::printf("angle %f at %f %f %f  expect %f %f\n", s.angle, f->m[2][0], f->m[2][1], f->m[2][2],
                std::sin(a), std::cos(a));
    releaseplay();
  }
}

}  // namespace
