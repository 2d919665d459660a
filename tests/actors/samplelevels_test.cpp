// Every level of the sample world, as the program plays it with the player
// family plugged in: each loads at every difficulty with nothing reported
// missing, shows its loading screen and its own briefing, has its music and
// a map that tells water and lava from land, plays a hundred frames and goes
// with nothing left over; the view at each terrain set's start is the
// picture looked at once.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "shell/random.h"
#include "tests/actors/actorplay_fixture.h"
#include "tools/sampleart.h"
#include "tools/samplelevels.h"
#include "world/datafile.h"
#include "world/grid.h"

namespace {

class SampleLevelTest : public ActorPlayTest, public ::testing::WithParamInterface<int32_t> {
 protected:
  static std::string withoutConcealReport(const std::string& report) {
    std::string out;
    size_t at = 0;
    while (at < report.size()) {
      size_t end = report.find('\n', at);
      end = end == std::string::npos ? report.size() : end + 1;
      const std::string line = report.substr(at, end - at);
      if (line.find("humans to conceal") == std::string::npos) out += line;
      at = end;
    }
    return out;
  }

  static std::vector<uint8_t> viewPixels() {
    std::vector<uint8_t> out(size_t(viewWidth) * size_t(viewHeight));
    uint8_t* p = lockRaster(viewportRaster);
    const int32_t stride = KvGetRasterStride(viewportRaster);
    for (int32_t y = 0; p && y < viewHeight; y++)
      std::memcpy(&out[size_t(y) * size_t(viewWidth)], p + int64_t(y) * stride, size_t(viewWidth));
    unlockRaster(viewportRaster, p);
    return out;
  }

  // The map draws every cell in its texture's colours: the level's water
  // and lava show in others than its land, and every texture a cell uses
  // has its four.
  static void expectMapTellsTheKindsApart() {
    std::map<uint32_t, std::map<int32_t, int32_t>> colours;  // kind: colour to count
    for (int32_t z = 0; z < 64; z++)
      for (int32_t x = 0; x < 64; x++) {
        const WorldCell& cell = worldGrid[z][x];
        ASSERT_NE(cell.texture, nullptr) << x << "," << z;
        const auto slot = intptr_t(KvGetTextureUserData(cell.texture));
        ASSERT_GE(slot, 0);
        ASSERT_LT(slot, kTerrainTextureSlots);
        for (int32_t c = 0; c < 4; c++) {
          const int32_t colour = terrainMapColours[slot][c];
          ASSERT_GE(colour, 0);
          ASSERT_LT(colour, 256);
          colours[cellSurfaceKind(&cell)][colour]++;
        }
      }
    auto commonest = [&](uint32_t kind) {
      std::pair<int32_t, int32_t> best{-1, 0};
      for (const auto& [colour, count] : colours[kind])
        if (count > best.second) best = {colour, count};
      return best.first;
    };
    ASSERT_TRUE(colours.count(0)) << "land";
    for (uint32_t kind : {1u, 3u})
      if (colours.count(kind)) {
        EXPECT_NE(commonest(kind), commonest(0)) << "kind " << kind;
      }
  }

  // The screen after the load shows the loading picture with the level's
  // briefing over it: every line that has text changes pixels in its own
  // band of rows (10 rows a line, half that for an empty one, from row 16).
  static void expectBriefingShown(int32_t level) {
    ASSERT_EQ(viewWidth, 320);
    const ScreenPicture screen = loadingScreen(1);
    const std::vector<uint8_t> shown = viewPixels();
    int32_t same = 0;
    for (size_t i = 0; i < shown.size(); i++) same += shown[i] == screen.pixels[i];
    EXPECT_GT(same, 320 * 200 * 3 / 4) << "the loading picture under the text";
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
  // Its material stack keeps a material for each depth it has reached,
  // whichever level took it there first (a skirt drawn over the terrain's
  // three): a few depths first too.
  ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
  releaseplay();
  for (int32_t i = 0; i < 6; i++) KvPushMaterial();
  for (int32_t i = 0; i < 6; i++) KvPopMaterial();
  const uint32_t before = KvCountPoolRecords();
  for (int32_t d = 0; d < kDifficultyCount; d++) {
    SCOPED_TRACE(d);
    difficulty = d;
    loadingProgress = LoadingBar{};
    ::testing::internal::CaptureStderr();
    const int32_t mode = initPlay(level, 12);
    std::string report = ::testing::internal::GetCapturedStderr();
    // Without the human family no human can be hidden in the alien base.
    if (!objectPools[kPoolHuman].records) report = withoutConcealReport(report);
    ASSERT_EQ(mode, kModeLevelReady);
    EXPECT_EQ(report, "") << "nothing missing, nothing over the reader's room";
    EXPECT_EQ(loadedLevel, level);
    expectBriefingShown(level);
    EXPECT_EQ(isSampleLoaded(135), 1) << "the level's music";
    if (level < kLastLevel) expectMapTellsTheKindsApart();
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
// arriving, from the cockpit with the display over it: the fjord, the
// canyon, the marsh, the forest, the volcano, the ice and the last world's
// night (where the vehicle arrives in the air and the cockpit slides away),
// each with its stage's line at the bottom left (no factory ship is made
// yet, so every stage counts as done).
TEST_F(ActorPlayTest, TheViewAtEachTerrainSetsStart) {
  struct Case {
    int32_t level;
    uint64_t checksum;
  };
  const Case cases[] = {{0, 0x4f80f51a17cc5e81ull},  {3, 0x8126d5b6dea7cf5cull},
                        {6, 0xfba5752ddc4ad795ull},  {9, 0x789328f83094340bull},
                        {12, 0x82f3092cee98c104ull}, {15, 0x3053243033a26bcdull},
                        {18, 0x428ceba5f1008273ull}};
  renderWidth = 640;
  ASSERT_EQ(applyRenderResolution(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    // The picture depends on the generator's draws (the dust), so each level
    // starts from the same seed whatever ran before it.
    bsdSrandom(1);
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
