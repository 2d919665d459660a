// Levels and level loading on the headless back-ends: the two passes over
// the loading steps with the loading bar and the briefing, the flag paths,
// reloading and changing levels, the release, the lighting and remap
// tables, the backdrop and the grid clump, the start of play and the
// carry-over of the local player's equipment.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>

#include "tests/world/play_fixture.h"
#include "tools/sampleart.h"
#include "world/grid.h"
#include "world/levelsounds.h"
#include "world/loadingscreen.h"

namespace {

// The loading steps as traceMarker names them, with the bar's count and
// total at that moment.
struct Marked {
  std::string step;
  int32_t count, total;
};
// Shared by the whole test program, so it outlives a single test; SetUp empties it, and tests that
// look at a second load clear it again before that load.
std::vector<Marked> marks;
// Copies the count and total at the moment of the mark, because loadingProgress goes on changing
// and its final values would not tell the counting pass from the loading pass.
void recordMark(const char* step) {
  marks.push_back({step, loadingProgress.count, loadingProgress.total});
}

std::vector<std::string> stepsOf(const std::vector<Marked>& from) {
  std::vector<std::string> out;
  for (const Marked& m : from) out.push_back(m.step);
  return out;
}

// Records the loading steps of each test. The marks are cleared and the hook set after the base
// SetUp, so the list starts empty whatever the base class did.
class LevelLoadTest : public PlayTest {
 protected:
  void SetUp() override {
    PlayTest::SetUp();
    marks.clear();
    traceMarkerHook = recordMark;
  }

  // Returns the viewport packed without gaps: pixel (x, y) is at y * viewWidth + x, whatever the
  // raster's stride. If the raster cannot be locked the result is all zeros, not empty, so callers
  // may still index it.
  static std::vector<uint8_t> viewPixels() {
    std::vector<uint8_t> out(size_t(viewWidth) * size_t(viewHeight));
    uint8_t* p = lockRaster(viewportRaster);
    const int32_t stride = KvGetRasterStride(viewportRaster);
    for (int32_t y = 0; p && y < viewHeight; y++)
      std::memcpy(&out[size_t(y) * size_t(viewWidth)], p + int64_t(y) * stride, size_t(viewWidth));
    unlockRaster(viewportRaster, p);
    return out;
  }

  // A raster of the screen layer whose pixel (x, y) is f(x, y).
  template <typename F>
  static KvRaster* patternRaster(int32_t w, int32_t h, F f) {
    // The caller owns the raster and has to destroy it. What f returns is cut to one byte, so
    // patterns should stay within 0 to 255.
    KvRaster* r = createRaster(w, h);
    uint8_t* p = lockRaster(r);
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w; x++) p[int64_t(y) * KvGetRasterStride(r) + x] = uint8_t(f(x, y));
    unlockRaster(r, p);
    return r;
  }
};

// The order matters, since the trace is compared with this list element by element, once for each
// pass. Its size also serves below to find marks by index, so a new family moves those indices by
// itself.
const std::vector<std::string> kFamilies = {
    "birds",   "buildings", "bolt",     "collectable", "human",     "lizard",    "player",
    "raft",    "soldier",   "spider",   "factoryship", "waterfall", "lightning", "vehicle",
    "mammoth", "yeti",      "scorpion", "triceratops", "boss"};

TEST_F(LevelLoadTest, LevelZeroLoadsInACountingAndALoadingPassWithItsBarAndBriefing) {
  // Flags 12 are 8 and 4 together. The tests below show the parts: 4 resets even a level already
  // loaded, and flags of exactly 8 leave the palette alone.
  ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
  EXPECT_EQ(loadedLevel, 0);

  // Six steps run once before the passes. The families, terrain, backdrop and music then come
  // twice, while the overlays are marked once, between the two passes.
  std::vector<std::string> expected = {"initPlay", "shadow buffers", "object inits",
                                       "palette",  "texturedict",    "sounds"};
  expected.insert(expected.end(), kFamilies.begin(), kFamilies.end());
  for (const char* s : {"terrain", "backdrop", "music", "overlays"}) expected.push_back(s);
  expected.insert(expected.end(), kFamilies.begin(), kFamilies.end());
  for (const char* s : {"terrain", "backdrop", "music"}) expected.push_back(s);
  EXPECT_EQ(stepsOf(marks), expected);

  // The counting pass counts the overlays (5), the grid clump (1), the
  // terrain (16), the backdrop of a new level (1) and its music (1); the
  // loading pass takes the same steps with that total.
  const Marked& counted = marks[6 + kFamilies.size() + 2];
  EXPECT_EQ(counted.step, "music");
  EXPECT_EQ(counted.count, 24);
  EXPECT_EQ(counted.total, 0) << "no total while counting";
  EXPECT_EQ(marks[6 + kFamilies.size() + 3].total, 24) << "the loading pass draws the bar";
  EXPECT_EQ(marks.back().count, 24);
  EXPECT_EQ(loadingProgress.raster, nullptr) << "the bar's picture goes with the load";

  // What the screen shows: the loading picture, the full bar, the
  // briefing's lines and the prompt; nothing else differs from the picture.
  const ScreenPicture screen = loadingScreen(1);
  const ScreenPicture bar = loadingBar(1);
  const auto rect = loadingBarRect(1);
  // Taken after initPlay has returned, so it holds the last state of the screen. The literal 320
  // and 200 below fit only while the view has that size, as viewPixels packs rows by viewWidth.
  const std::vector<uint8_t> shown = viewPixels();
  int32_t textPixels = 0, promptPixels = 0;
  for (int32_t y = 0; y < 200; y++)
    for (int32_t x = 0; x < 320; x++) {
      const uint8_t at = shown[size_t(y) * 320 + size_t(x)];
      // The rectangle is x, y, width and height, with the right and lower edges outside. The bar's
      // picture has its own origin, so the rectangle's corner is subtracted before indexing it.
      const bool inBar =
          x >= rect[0] && x < rect[0] + rect[2] && y >= rect[1] && y < rect[1] + rect[3];
      if (inBar) {
        ASSERT_EQ(at, bar.pixels[size_t(y - rect[1]) * size_t(rect[2]) + size_t(x - rect[0])])
            << x << "," << y;
        continue;
      }
      // A text pixel that happens to have the picture's colour is passed over here, which is why
      // the counts below are only given lower bounds.
      if (at == screen.pixels[size_t(y) * 320 + size_t(x)]) continue;
      // Rows 168 to 175 belong to the prompt and 16 to 167 to the briefing; a difference in
      // another row outside the bar is a failure.
      if (y >= 168 && y < 176)
        promptPixels++;
      else if (y >= 16 && y < 168)
        textPixels++;
      else
        ADD_FAILURE() << "a changed pixel outside the text at " << x << "," << y;
    }
  EXPECT_GT(textPixels, 1000) << "the briefing";
  EXPECT_GT(promptPixels, 100) << "the prompt under it";
  // The screen was shown with the loading picture, with the briefing, with
  // each bar step and with the prompt.
  EXPECT_GE(headlessCaptures().size(), 4u);
}

TEST_F(LevelLoadTest, TheBarBlitsTheFullBarsTwoEnds) {
  ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
  // Column x holds x + 1, so each drawn pixel tells which column of the full bar it came from, and
  // 1 to 100 fits in a byte.
  KvRaster* full = patternRaster(100, 4, [](int32_t x, int32_t) { return x + 1; });
  // Filled by position: count 0, total 10, corner at (20, 30), 100 by 4 pixels, then the full
  // picture. On screen it covers columns 20 to 119 and rows 30 to 33, so row 31 cuts through it.
  loadingProgress = LoadingBar{0, 10, 20, 30, 100, 4, full};
  // Reads 140 columns so that the 20 to the left of the bar and the 20 to its right can be looked
  // at too.
  auto row = [](int32_t y) {
    std::vector<uint8_t> out(140);
    for (int32_t x = 0; x < 140; x++) out[size_t(x)] = viewPixel(x, y);
    return out;
  };
  const std::vector<uint8_t> before = row(31);
  // A second argument of 0 only adds to the count, as in the counting pass; with 1 the bar is
  // drawn as well. The following call adds 0 steps and so draws the fill for the count of 3.
  advanceLoadingBar(3, 0);
  EXPECT_EQ(row(31), before) << "counting draws nothing";
  EXPECT_EQ(loadingProgress.count, 3);
  advanceLoadingBar(0, 1);
  // 30 of 100 columns: the first 15 of the bar, then its last 15.
  const std::vector<uint8_t> drawn = row(31);
  for (int32_t x = 0; x < 15; x++) EXPECT_EQ(drawn[size_t(20 + x)], x + 1) << x;
  // The right half comes from the far end of the picture: screen column 35 shows source column 85,
  // value 86, and column 49 shows source column 99, value 100.
  for (int32_t x = 15; x < 30; x++) EXPECT_EQ(drawn[size_t(20 + x)], 85 + (x - 15) + 1) << x;
  for (int32_t x = 50; x < 140; x++) EXPECT_EQ(drawn[size_t(x)], before[size_t(x)]) << x;
  // An odd fill takes the extra column from the left end.
  advanceLoadingBar(-2, 1);
  // The count is now 3 - 2 = 1 of 10, a fill of 10 columns: five from the left end, then source
  // columns 95 to 99 with the values 96 to 100. Columns further right are not compared, as the
  // longer fill was drawn there before.
  const std::vector<uint8_t> odd = row(31);
  for (int32_t x = 0; x < 5; x++) EXPECT_EQ(odd[size_t(20 + x)], x + 1) << x;
  for (int32_t x = 5; x < 10; x++) EXPECT_EQ(odd[size_t(20 + x)], 95 + (x - 5) + 1) << x;
  // More steps than the total fill the bar and no more.
  advanceLoadingBar(50, 1);
  // The count is now 51 against a total of 10. Column 120 is the first one right of the bar, so it
  // would change if the fill were not held to the bar's width.
  EXPECT_EQ(row(31)[120], before[120]);
  destroyRaster(full);
  // loadingProgress is global and still points at the raster just destroyed, so it is emptied
  // before another load can use it.
  loadingProgress = LoadingBar{};
}

TEST_F(LevelLoadTest, TheLoadedLevelWithFlagsZeroSkipsTheResetAndTheLoadingScreen) {
  registerStubFamilies();
  ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
  // Play has to be entered first: the reloads below are expected to return kModePlay, whereas a
  // load that stops at the briefing returns kModeLevelReady.
  enterScreenMode(startPlay());
  // A marker value: a level reset puts it back to 0, as the second half of the test shows, so
  // finding it still 1 proves that no reset ran.
  stageComplete = 1;
  // The count is compared relative to this value, because the first load has already reset the
  // objects.
  const int32_t resets = stubRows[kPoolBuildings][0].resets;
  const size_t shown = headlessCaptures().size();
  marks.clear();
  EXPECT_EQ(initPlay(0, 0), kModePlay);
  EXPECT_EQ(stageComplete, 1) << "no level reset";
  EXPECT_EQ(stubRows[kPoolBuildings][0].resets, resets) << "no object reset";
  EXPECT_EQ(headlessCaptures().size(), shown) << "16 steps show no loading screen";
  // Only the terrain is counted and read again: its sunken vertices.
  const std::vector<std::string> steps = stepsOf(marks);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "overlays"), 0);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "backdrop"), 0);
  EXPECT_EQ(marks.back().step, "terrain");
  // The terrain's 16 steps alone stay under the limit for a loading screen. The grid clump test
  // has 22 steps and does get one, so the limit lies between the two.
  EXPECT_EQ(loadingProgress.count, 16);

  // The restart flag resets even the loaded level, and still shows no
  // loading screen for its 16 steps.
  EXPECT_EQ(initPlay(0, 4), kModePlay);
  EXPECT_EQ(stageComplete, 0);
  EXPECT_EQ(stubRows[kPoolBuildings][0].resets, resets + 1);
  EXPECT_EQ(headlessCaptures().size(), shown);
}

TEST_F(LevelLoadTest, FlagsExactlyEightKeepThePaletteShown) {
  ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
  // Keeps the palette as loaded, then overwrites the live one with sevens. A load that reads the
  // palette again brings the copy back; one that skips it leaves the sevens.
  const std::vector<uint8_t> fromFile(levelPalette, levelPalette + kPaletteBytes);
  std::memset(levelPalette, 7, kPaletteBytes);
  EXPECT_EQ(initPlay(0, 8), kModeLevelReady) << "the briefing again";
  EXPECT_EQ(levelPalette[0], 7);
  // The last byte of the 256 entries of four bytes, so the whole palette is covered from end to
  // end and not just its start.
  EXPECT_EQ(levelPalette[1023], 7);
  // Flags 12 contain the 8 as well and still reload the palette, so the exception holds for the
  // exact value 8 and not for the bit.
  EXPECT_EQ(initPlay(0, 12), kModeLevelReady);
  EXPECT_EQ(std::vector<uint8_t>(levelPalette, levelPalette + kPaletteBytes), fromFile);
}

// The engine keeps a few records of its own after the first model is built
// (its modelling stack): one load and release first, then the count.
void warmUp() {
  // An ASSERT in a helper returns from the helper only, so a test that calls this goes on after a
  // failed load and should be read with that in mind.
  ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
  releaseplay();
}

TEST_F(LevelLoadTest, ReleaseLevelAfterReleaseplayDoesNothing) {
  warmUp();
  const uint32_t before = KvCountPoolRecords();
  ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
  // Shows that the load did create records; without this the equality after the release would also
  // hold if nothing had been loaded.
  EXPECT_GT(KvCountPoolRecords(), before);
  EXPECT_EQ(releaseplay(), 1);
  EXPECT_EQ(loadedLevel, -1);
  EXPECT_EQ(marks.back().step, "releaseplay");
  const uint32_t released = KvCountPoolRecords();
  EXPECT_EQ(released, before) << "every engine record of the level goes";
  marks.clear();
  // The second release still reports 1, but frees no record and leaves no mark, so calling it with
  // nothing loaded is allowed.
  EXPECT_EQ(releaseLevel(), 1);
  EXPECT_EQ(KvCountPoolRecords(), released);
  EXPECT_TRUE(marks.empty());
  EXPECT_EQ(levelScene, nullptr);
  EXPECT_EQ(backdropClump, nullptr);
  EXPECT_EQ(gridClump, nullptr);
  EXPECT_EQ(overlayFont, nullptr);
  for (int32_t slot : {5, 56, 134, 135}) EXPECT_EQ(isSampleLoaded(slot), 0) << slot;
}

// At the program's entry no level is current or loaded and no game has been
// saved: the last saved slot is 255.
TEST(LevelState, TheEntrySetsNoLevelAndNoSavedSlot) {
  // Values that differ from the expected ones, so that each field must really be written by
  // resetLevelState. No level is needed, hence a plain TEST without the fixture.
  loadedLevel = 3;
  currentLevel = 4;
  lastSavedSlot = 2;
  resetLevelState();
  EXPECT_EQ(loadedLevel, -1);
  EXPECT_EQ(currentLevel, -1);
  EXPECT_EQ(lastSavedSlot, 255);
}

TEST_F(LevelLoadTest, LevelZeroTwiceThenLevelOne) {
  warmUp();
  const uint32_t before = KvCountPoolRecords();
  ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
  enterScreenMode(startPlay());
  // Counted with level 0 in play; both the repeated load and the change to level 1 must come back
  // to this same number.
  const uint32_t loaded = KvCountPoolRecords();
  for (int32_t slot : {5, 56, 134, 135}) EXPECT_EQ(isSampleLoaded(slot), 1) << slot;
  EXPECT_GE(musicEmitter, 0);
  EXPECT_GE(attackLoopEmitter, 0);
  ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
  EXPECT_EQ(KvCountPoolRecords(), loaded) << "the same level again keeps what it shares";
  // Flags 13 are 12 with 1 added. The carry-over test at the end uses the same value to go on to
  // levels 17 and 18.
  EXPECT_EQ(initPlay(1, 13), kModeLevelReady);
  EXPECT_EQ(loadedLevel, 1);
  EXPECT_EQ(currentLevel, 1);
  const SampleTerrain t = sampleTerrain(1);
  for (int32_t z = 0; z < 64; z++)
    for (int32_t x = 0; x < 64; x++) {
      // Sunken cells are left out whole, texture included, because their heights need not be those
      // of the terrain data.
      if (worldGrid[z][x].edgeFlags & kCellSunken) continue;
      ASSERT_EQ(worldGrid[z][x].height, t.heights[z][x]) << x << "," << z;
      // The terrain data holds a texture number, while the grid holds the entry of terrainTextures
      // that this number selects.
      ASSERT_EQ(worldGrid[z][x].texture, terrainTextures[t.textures[z][x]]);
    }
  EXPECT_NE(backdropClump, nullptr);
  EXPECT_NE(hangarTexture, nullptr);
  EXPECT_EQ(KvCountPoolRecords(), loaded) << "the same terrain set: nothing more, nothing lost";
  // Leaving the mode releases the level too: the record count falls back to that taken after the
  // warm-up, though two levels were loaded in between.
  leaveScreenMode();
  EXPECT_EQ(loadedLevel, -1);
  EXPECT_EQ(KvCountPoolRecords(), before);
}

TEST_F(LevelLoadTest, ALevelOutsideTheTableIsRefused) {
  // The levels run from 0 to 18, so 19 and -1 are the nearest values outside on either side. The
  // refusal comes before the first step is marked, and nothing becomes loaded.
  EXPECT_EQ(initPlay(19, 12), kModeNone);
  EXPECT_EQ(initPlay(-1, 12), kModeNone);
  EXPECT_EQ(loadedLevel, -1);
  EXPECT_TRUE(marks.empty());
}

// The sample world with one level's sections taken out of its files: the
// texture file's section of the level's set, its terrain, its descriptions
// and its briefing.
void writeWorldWithoutLevel(const TempDir& to, int32_t level) {
  // The edits are made in a copy, so the sample world that other tests read stays as it is.
  std::filesystem::copy(sampleWorldDirectory().path, to.path,
                        std::filesystem::copy_options::recursive);
  // Rewrites a file without the given sections. Each section is a big-endian tag, a big-endian
  // size and then that many bytes; the sections kept are copied unchanged and in order.
  auto without = [&](const std::string& name, std::set<uint32_t> sections) {
    const std::string bytes = to.read(name);
    std::string kept;
    // Needs a full header of eight bytes to go on, so the two word reads stay inside the file; a
    // shorter tail is dropped.
    for (size_t at = 0; at + 8 <= bytes.size();) {
      auto word = [&](size_t i) {
        // Each char passes through uint8_t first, since a signed char of 0x80 or more would
        // otherwise spread its sign over the upper bytes. The bytes 0, 0, 1, 44 give 300.
        return uint32_t(uint8_t(bytes[i])) << 24 | uint32_t(uint8_t(bytes[i + 1])) << 16 |
               uint32_t(uint8_t(bytes[i + 2])) << 8 | uint32_t(uint8_t(bytes[i + 3]));
      };
      // The size does not count the header: a section at 0 with size 300 ends at 308, where the
      // next one begins.
      const size_t end = at + 8 + word(at + 4);
      if (!sections.count(word(at) - kSectionTagBase)) kept += bytes.substr(at, end - at);
      at = end;
    }
    to.write(name, kept);
  };
  // Three neighbouring levels share a texture section, numbered by the first of them: integer
  // division turns level 5 into 1 * 3 = 3, the section the test expects to be reported.
  without(kTextureFile, {uint32_t(level / 3 * 3)});
  without(kTerrainFile, {uint32_t(level)});
  // All three descriptions go, so the one for the current difficulty is missing whichever of 0 to
  // 2 that is.
  without(kLevelFile, {levelDescriptionSection(level, 0), levelDescriptionSection(level, 1),
                       levelDescriptionSection(level, 2)});
  without(std::string("english/") + kBriefingFile, {uint32_t(level)});
}

TEST_F(LevelLoadTest, ALevelWithoutItsDataSaysWhatIsMissingAndStillLoads) {
  TempDir bare;
  writeWorldWithoutLevel(bare, 5);
  // Declared after the TempDir and so destroyed before it, which ends the stay in the directory
  // before the directory's own object goes.
  ScopedChdir in(bare.path);
  ::testing::internal::CaptureStderr();
  // The mode is kept and checked later, so that the capture of stderr has ended before the first
  // check.
  const int32_t mode = initPlay(5, 12);
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(mode, kModeLevelReady);
  EXPECT_EQ(loadedLevel, 5);
  const std::string description =
      "LEVEL.KVB, section " + std::to_string(levelDescriptionSection(5, difficulty));
  for (const std::string& missing :
       {std::string("TEXTURE8.KVB, section 3"), std::string("TERRAIN8.KVB, section 5"), description,
        std::string("BRIEF.KVB, section 5")})
    EXPECT_NE(report.find(missing), std::string::npos) << missing << "\n" << report;
  EXPECT_EQ(releaseplay(), 1);
}

TEST_F(LevelLoadTest, StartPlayTakesNoGameTime) {
  ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
  // These values have exact binary forms, in float as well as double, so the comparisons below can
  // ask for equality.
  gameClock = 1234.5;
  frameDelta = 0.75f;
  // Zero stands for a start time not yet set: the first startPlay fills it from the clock, and the
  // second, with the clock at 2000, finds it set and leaves it.
  levelStartTime = 0.0f;
  EXPECT_EQ(startPlay(), kModePlay);
  EXPECT_EQ(gameClock, 1234.5);
  EXPECT_EQ(frameDelta, 0.75f);
  EXPECT_EQ(levelStartTime, 1234.5f);
  gameClock = 2000.0;
  EXPECT_EQ(startPlay(), kModePlay);
  EXPECT_EQ(levelStartTime, 1234.5f) << "a start time already set stays";
  // The fade out ran to its end and the fade in towards the level's
  // palette has begun.
  EXPECT_GT(paletteFader.remaining, 0.0f);
  // Compared as plain byte values: the fader's target is a float from 0 to 255, not from 0 to 1.
  // Only the first of each entry's four bytes is looked at.
  uint8_t palette[kPaletteBytes];
  ASSERT_NE(KvGetPaletteEntries(0, 256, palette), nullptr);
  for (int32_t i = 0; i < 256; i++)
    EXPECT_EQ(paletteFader.target[i][0], float(palette[i * 4])) << i;
}

TEST_F(LevelLoadTest, AFadeRunToItsEndEndsOnAClockThatStandsStill) {
  ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
  headlessSetCounterDrift(0);
  // With no counter drift and no frame time, a fade that waited for time to pass would not finish
  // and the test would hang; the loop has to get to its end by itself.
  frameDelta = 0.0f;
  fadePaletteToColour(3.0f, 0.0f, 0.0f, 0.0f);
  runPaletteFadeToEnd();
  EXPECT_NE(stepPaletteFade(1.0f), 1) << "nothing left to fade";
  for (int32_t i = 0; i < kFaderEntries; i++) ASSERT_EQ(paletteFader.current[i][1], 0.0f) << i;
}

TEST_F(LevelLoadTest, SoundsOfTheLevelComeAndGoWithIt) {
  ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
  for (const GeneralSample& s : generalSamples) EXPECT_EQ(isSampleLoaded(s.slot), 1) << s.name;
  const VoiceSample* voices = voiceSamples();
  for (int32_t i = 0; i < kVoiceSamples; i++)
    EXPECT_EQ(isSampleLoaded(voices[i].slot), 1) << voices[i].name;
  // Pins the end of the voice table by slot and name, so an entry lost or added in the middle
  // shows up even though the loop above would still pass.
  EXPECT_EQ(voices[kVoiceSamples - 1].slot, 123);
  EXPECT_STREQ(voices[kVoiceSamples - 1].name, "vo_58.sb");
  EXPECT_EQ(loadedLanguageSounds, kLanguageEnglish);
  EXPECT_EQ(isSampleLoaded(kMusicSlot), 1);
  EXPECT_FLOAT_EQ(soundSamples[60].minInterval, 24.0f);
  EXPECT_EQ(soundSamples[60].volume, volumeToDirectSound(effectsVolume * 3 / 4));
  EXPECT_EQ(soundSamples[kMusicSlot].playOnce, 0u);
  EXPECT_EQ(std::string(levelMusicName(1)), "music3a.sb");
  EXPECT_EQ(std::string(levelMusicName(17)), "music4.sb");
  releaseplay();
  // Must fall back to 0 with the samples: if it kept the language, the next load would take the
  // unloaded voices for present.
  EXPECT_EQ(loadedLanguageSounds, 0) << "the next level loads the voices again";
  for (const GeneralSample& s : generalSamples) EXPECT_EQ(isSampleLoaded(s.slot), 0) << s.name;
  EXPECT_EQ(isSampleLoaded(kMusicSlot), 0);
}

// ---------------------------------------------------------------------------
// Lighting, game colours and remap tables
// ---------------------------------------------------------------------------

TEST_F(LevelLoadTest, TheWorldsLightingByLevel) {
  ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
  struct Case {
    int32_t level;
    float engine[3];
    uint8_t depthCue;
  };
  // The colour and the depth cue exclude each other in these cases: levels 0, 10 and 18 have depth
  // cueing and a black engine colour, levels 4 and 14 a colour and no depth cueing.
  const Case cases[] = {{0, {0, 0, 0}, 1},
                        {4, {84 / 255.0f, 100 / 255.0f, 191 / 255.0f}, 0},
                        {10, {0, 0, 0}, 1},
                        {14, {248 / 255.0f, 205 / 255.0f, 77 / 255.0f}, 0},
                        {18, {0, 0, 0}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    setWorldLighting(c.level, 0);
    EXPECT_EQ(depthCueWorld, c.depthCue);
    float rgb[3];
    KvGetEngineColor(rgb);
    // The tolerance is one step of 16.16 fixed point, enough for a colour that is cut to that form
    // on its way through the engine.
    for (int32_t i = 0; i < 3; i++) EXPECT_NEAR(rgb[i], c.engine[i], 1.0 / 65536);
    EXPECT_EQ(kvShadeTable, engineShadeTables.shade) << "the engine's own tables stay current";
    EXPECT_FLOAT_EQ(KvGetMaterialAmbient(levelMaterial), 0.0f);
  }
}

TEST_F(LevelLoadTest, TheRemapTablesFollowTheirColourRules) {
  ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
  // A palette of steps of every channel, as the engine's own.
  uint8_t palette[kPaletteBytes];
  // The first 216 entries are the combinations of six steps of 51 per channel. From 216 on the
  // pattern repeats with 7 added to blue, so no two entries are equal: entry 216 is (0, 0, 7) and
  // entry 255 is (153, 0, 58), well inside a byte.
  for (int32_t i = 0; i < 256; i++) {
    palette[i * 4] = uint8_t((i % 6) * 51);
    palette[i * 4 + 1] = uint8_t(((i / 6) % 6) * 51);
    palette[i * 4 + 2] = uint8_t(((i / 36) % 6) * 51 + (i / 216) * 7);
    palette[i * 4 + 3] = 0;
  }
  fadePaletteTo(0.0f, palette, 1);
  uint8_t shown[kPaletteBytes];
  // Read back from the device, because the tables and the expected values must both rest on the
  // palette really in force, not on the one asked for.
  ASSERT_NE(KvGetPaletteEntries(0, 256, shown), nullptr);
  // The device may narrow the range of entries open to matching; if a query fails, that end keeps
  // its default of 0 or 255.
  int32_t first = 0, last = 255, v = 0;
  if (KvQueryDevice(6, &v, 4)) first = v;
  if (KvQueryDevice(7, &v, 4)) last = v;
  // Works out the expected match by trying each usable entry. Colours are cut, not rounded, to
  // bytes (0.25 becomes 63), and this has to agree with the way the tables are built or near ties
  // would differ.
  auto nearest = [&](double r, double g, double b) {
    const int32_t cr = int32_t(r * 255.0), cg = int32_t(g * 255.0), cb = int32_t(b * 255.0);
    int32_t best = -1;
    // 0x30000 is 196608, just above the largest possible distance of 3 * 255 * 255 = 195075, so
    // the first entry tried is accepted. The strict comparison below then keeps the lowest index
    // on a tie.
    int64_t bestDistance = 0x30000;
    for (int32_t i = first; i <= last; i++) {
      const int64_t dr = cr - shown[i * 4], dg = cg - shown[i * 4 + 1], db = cb - shown[i * 4 + 2];
      const int64_t d = dr * dr + dg * dg + db * db;
      if (d < bestDistance) {
        bestDistance = d;
        best = i;
      }
    }
    return best;
  };
  buildRemapTables(shown);
  for (int32_t i = 0; i < 256; i++) {
    const double r = shown[i * 4] / 255.0, g = shown[i * 4 + 1] / 255.0,
                 b = shown[i * 4 + 2] / 255.0;
    const double l = 0.299 * r + 0.587 * g + 0.114 * b;
    // The first three flashes move red a quarter, half and three quarters of the way to full: 0.2
    // becomes 0.4, 0.6 and 0.8. The fourth sets red to full and moves green up a quarter.
    ASSERT_EQ(remapTables.flash[0][i], nearest(r + (1 - r) * 0.25, g, b)) << i;
    ASSERT_EQ(remapTables.flash[1][i], nearest(r + (1 - r) * 0.5, g, b)) << i;
    ASSERT_EQ(remapTables.flash[2][i], nearest(r + (1 - r) * 0.75, g, b)) << i;
    ASSERT_EQ(remapTables.flash[3][i], nearest(1.0, g + (1 - g) * 0.25, b)) << i;
    // The tints use the brightness alone, so two colours of equal brightness share a match. White,
    // with a brightness of 1, becomes (0.5, 0.75, 1) when cold and (1, 0.75, 0) when warm.
    ASSERT_EQ(remapTables.cold[i], nearest(0.5 * l, 0.75 * l, l)) << i;
    ASSERT_EQ(remapTables.warm[i], nearest(l, 0.75 * l, 0.0)) << i;
  }
  // The darkest entry: the flashes redden it by steps, the cold tint keeps
  // it dark.
  const int32_t black = nearest(0, 0, 0);
  // Only blue is taken from the entry found; red and green are expected to be 0 there, which makes
  // the flash formulas shrink to the constants below.
  const double bb = shown[black * 4 + 2] / 255.0;
  EXPECT_EQ(remapTables.flash[0][black], nearest(0.25, 0, bb));
  EXPECT_EQ(remapTables.flash[3][black], nearest(1.0, 0.25, bb));
  EXPECT_EQ(remapTables.cold[black], nearest(0, 0, 0));
}

TEST_F(LevelLoadTest, TheGameColoursAreMatchedOutsideTheAnimatedEntries) {
  ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
  uint8_t palette[kPaletteBytes];
  ASSERT_NE(KvGetPaletteEntries(0, 256, palette), nullptr);
  const float colours[kGameColourCount][3] = {
      {1, 0, 1},   {1, 1, 1}, {0.5f, 0.5f, 0.5f}, {0.25f, 0.25f, 0.25f}, {0, 0, 0}, {0, 1, 0},
      {1, 1, 0},   {1, 0, 0}, {0, 0, 1},          {1, 0.25f, 0},         {0, 1, 1}, {0.5f, 0, 0.5f},
      {1, 0.5f, 0}};
  for (int32_t c = 0; c < kGameColourCount; c++) {
    SCOPED_TRACE(c);
    const int32_t i = gameColours[c];
    // Entries 138 to 245 are the animated ones: their colours change during play, so a game colour
    // matched to one of them would change along with it.
    EXPECT_TRUE(i < 138 || i > 245) << i;
    // No entry outside 138..245 is nearer.
    auto distance = [&](int32_t e) {
      double d = 0;
      for (int32_t k = 0; k < 3; k++) {
        // The wanted colour is cut to whole byte values first, so 0.5 counts as 127, as in the
        // remap test above.
        const double diff = double(int32_t(colours[c][k] * 255.0)) - palette[e * 4 + k];
        d += diff * diff;
      }
      return d;
    };
    // Tries entries 10 to 137. An equal distance passes, since a palette may hold the same colour
    // more than once.
    for (int32_t e = 10; e < 138; e++) EXPECT_GE(distance(e), distance(i)) << e;
  }
  // Matching leaves the animated entries matchable again.
  int32_t matchable = 0;
  // Entry 200 lies inside the animated range. The answer is written through the pointer, and the
  // variable starts at 0, so the 1 has to come from the device.
  KvControlDevice(13, 200, reinterpret_cast<intptr_t>(&matchable), 4);
  EXPECT_EQ(matchable, 1);
}

// ---------------------------------------------------------------------------
// Backdrop and grid clump
// ---------------------------------------------------------------------------

struct Quad {
  int32_t vertices[4];
  KvTexture* texture;
};
// The snapshot array belongs to the caller and is destroyed here; the polygons stay with the
// clump. Polygons without exactly four corners are dropped, so a caller that checks the number of
// quads also checks that the others are absent.
std::vector<Quad> quadsOf(KvClump* clump) {
  std::vector<Quad> out;
  KvPointerArray* all = KvSnapshotClumpPolygons(clump);
  for (int32_t i = 0; all && i < all->count; i++) {
    auto* p = static_cast<KvPolygon*>(all->items[i]);
    Quad q{};
    if (KvGetPolygonVertexIndices(p, q.vertices) != 4) continue;
    q.texture = KvGetPolygonTexture(p);
    out.push_back(q);
  }
  if (all) KvDestroyPointerArray(all);
  return out;
}

TEST_F(LevelLoadTest, TheBackdropAtHeights200And400) {
  ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
  struct Case {
    int32_t level, height;
    int32_t columns, rows, firstY, yStep;
  };
  // Both heights cover the same area, x from -6 to 6, with twice the divisions at 400. Upwards,
  // level 0 runs from 0 to 8 and level 18 from -8 to 8.
  const Case cases[] = {
      {0, 200, 7, 5, 0, 2}, {0, 400, 13, 9, 0, 1}, {18, 200, 7, 5, -8, 4}, {18, 400, 13, 9, -8, 2}};
  // A wave of period 4 that mirrors the texture at each edge: 0, 1, 2, 3 give 1, 0.5, 0, 0.5. The
  // bit tests also hold for negative numbers in two's complement, so -6 gives 0.
  auto coordinate = [](int32_t n) { return (n & 1) ? 0.5 : ((n & 2) == 0 ? 1.0 : 0.0); };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.level) + " at " + std::to_string(c.height));
    KvClump* b = buildBackdrop(c.level, c.height);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(KvGetClumpNumVertices(b), c.columns * c.rows);
    const int32_t xStep = c.height == 200 ? 2 : 1;
    for (int32_t row = 0; row < c.rows; row++)
      for (int32_t col = 0; col < c.columns; col++) {
        KvV3d p;
        // Vertices are numbered from 1, row by row.
        KvGetVertexPosition(b, row * c.columns + col + 1, &p);
        const int32_t y = c.firstY + row * c.yStep;
        EXPECT_EQ(p.x, float(-6 + col * xStep));
        EXPECT_EQ(p.y, float(y) * 0.5f) << "modelling scale (1, 0.5, 1)";
        EXPECT_EQ(p.z, 0.0f);
      }
    const std::vector<Quad> quads = quadsOf(b);
    const int32_t bands = c.rows - 1, perBand = c.columns - 1;
    ASSERT_EQ(int32_t(quads.size()), bands * perBand);
    for (int32_t band = 0; band < bands; band++)
      for (int32_t col = 0; col < perBand; col++) {
        const Quad& q = quads[size_t(band * perBand + col)];
        const int32_t k = band * c.columns + col;
        // The corners go along the next row from left to right and back along this one. At height
        // 200 the first quad is 8, 9, 2, 1.
        const int32_t expected[4] = {k + c.columns + 1, k + c.columns + 2, k + 2, k + 1};
        for (int32_t i = 0; i < 4; i++) EXPECT_EQ(q.vertices[i], expected[i]) << band << " " << col;
        // Four textures lie side by side in two rows, and the rows are mirrored about the middle:
        // at 200 the four bands use rows 0, 1, 1, 0. At 400 each texture spans two columns and two
        // bands, hence the halving.
        int32_t texture;
        if (c.height == 200)
          texture = (col & 3) + 4 * (band < 2 ? band : 3 - band);
        else
          texture = ((col & 6) / 2) + 4 * (band < 4 ? band / 2 : 3 - band / 2);
        EXPECT_EQ(q.texture, extraTextures[texture]) << band << " " << col;
      }
    // Texture coordinates: u from the column's x, v from the row (halved
    // on the last level), each 1/256 inside the texture's edges.
    KvPointerArray* all = KvSnapshotClumpPolygons(b);
    ASSERT_NE(all, nullptr);
    const KvVertex* v = static_cast<KvPolygon*>(all->items[0])->vertices[0];  // row 1, column 0
    // Only the array goes; the vertex belongs to the clump and can be read until KvDestroyClump
    // below.
    KvDestroyPointerArray(all);
    const int32_t y = c.firstY + c.yStep;
    // The last level is twice as tall, so halving y stretches the same textures over it. At height
    // 200 its second row has y = -4, which counts as -2 and gives 0.
    const double expectV = coordinate(c.level >= 18 ? y / 2 : y);
    EXPECT_NEAR(v->v / 65536.0, expectV, 1.0 / 256 + 1e-9);
    EXPECT_NEAR(v->u / 65536.0, coordinate(-6), 1.0 / 256 + 1e-9);
    KvDestroyClump(b);
  }
}

TEST_F(LevelLoadTest, TheGridClumpAndItsHeights) {
  ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
  const int32_t n = gridClumpQuads();
  EXPECT_EQ(n, int32_t(2 * viewDetail.viewRange)) << "a view window of 1";
  ASSERT_NE(gridClump, nullptr);
  EXPECT_EQ(KvGetClumpNumPolygons(gridClump), n);
  // Two rows of n + 1 vertices for n quads, plus two more at the end: 2 * (n + 1) + 2.
  ASSERT_EQ(KvGetClumpNumVertices(gridClump), 2 * n + 4);
  KvV3d p;
  KvGetVertexPosition(gridClump, 2 * n + 3, &p);
  EXPECT_EQ(p.x, -32.0f);
  KvGetVertexPosition(gridClump, 2 * n + 4, &p);
  EXPECT_EQ(p.y, 96.0f);
  const std::vector<Quad> quads = quadsOf(gridClump);
  ASSERT_EQ(int32_t(quads.size()), n);
  for (int32_t i = 0; i < n; i++) {
    // The second row starts at vertex n + 2. The highest index used is 2n + 2, for i = n - 1, so
    // the two vertices checked above belong to no quad.
    const int32_t expected[4] = {i + 1, i + 2, n + i + 3, n + i + 2};
    for (int32_t k = 0; k < 4; k++) EXPECT_EQ(quads[size_t(i)].vertices[k], expected[k]);
  }
  EXPECT_EQ(KvGetClumpScene(gridClump), levelScene);
  EXPECT_EQ(overlayHeight, 200);
  EXPECT_EQ(backdropHeight, 200);
  // 7 columns by 5 rows; after the change to 400 lines it is 13 by 9, or 117.
  EXPECT_EQ(KvGetClumpNumVertices(backdropClump), 35);

  // At 400 lines the same level loads the overlays and the backdrop anew:
  // 5 + 16 steps, a loading screen.
  enterScreenMode(startPlay());
  playAt(640);
  marks.clear();
  const size_t shown = headlessCaptures().size();
  // Flags 0 and the same level, as in the earlier test that showed no loading screen; here the
  // changed height alone makes the extra work.
  EXPECT_EQ(initPlay(0, 0), kModePlay);
  EXPECT_EQ(overlayHeight, 400);
  EXPECT_EQ(backdropHeight, 400);
  EXPECT_EQ(KvGetClumpNumVertices(backdropClump), 117);
  // The overlays take the grid clump with them: 5 + 1 + 16 steps.
  EXPECT_EQ(loadingProgress.count, 22);
  EXPECT_GT(headlessCaptures().size(), shown) << "22 steps show the loading screen";
}

// ---------------------------------------------------------------------------
// The local player's equipment across levels
// ---------------------------------------------------------------------------

class CarryOverTest : public LevelLoadTest {
 protected:
  void SetUp() override {
    LevelLoadTest::SetUp();
    registerStubFamilies();
  }
  // The collectable record index, in use (state 3: lying) with a kind.
  static GameObject* item(uint32_t index, uint32_t kind) {
    GameObject* o = object(kPoolCollectable, index);
    o->state = 3;
    o->kind = kind;
    return o;
  }
  // All groups share one array of pointers, and each has a run of it beginning at its own first
  // index. The items are put there without gaps, so the caller must not pass more than the run
  // holds.
  static void carry(PlayerStatus& s, int32_t group, std::initializer_list<GameObject*> items) {
    int32_t n = 0;
    for (GameObject* o : items) s.carried[kCarriedGroupRuns[group].first + n++] = o;
    s.carriedCount[group] = uint16_t(n);
  }
};

TEST_F(CarryOverTest, TheEquipmentComesBackAndOnlyTheGroupsThatCarryOver) {
  ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
  for (int32_t level : {14, 15, 16, 17}) {
    SCOPED_TRACE(level);
    PlayerObject& f = playerPart(0);
    f.weapon = 7;
    f.itemSlot = 3;
    f.scoreBonus = 1500;
    f.health = 42.0f;
    *f.status = PlayerStatus{};
    f.status->energy = 0.5f;
    // Each field gets a value other than zero, so after the wipe below it can only be right if
    // restoreLocalPlayer brought it back.
    f.status->ammo[2] = 30;
    carry(*f.status, 0, {item(0, 0x10000)});
    carry(*f.status, kCarriedTowed, {item(1, 0x40000)});
    carry(*f.status, kCarriedHumans, {object(kPoolHuman, 0), object(kPoolHuman, 1)});
    carry(*f.status, 7, {item(2, 0x4000000), item(3, 0x4000000)});
    carry(*f.status, kCarriedBridge, {item(4, 0x800000)});
    saveLocalPlayer();
    // The level's reset takes everything out of use and the fields away.
    for (uint32_t i = 0; i < 5; i++) object(kPoolCollectable, i)->state = 0;
    f.weapon = f.itemSlot = f.scoreBonus = 0;
    f.health = 0.0f;
    *f.status = PlayerStatus{};
    // Takes the level being entered. Nothing is loaded in this test, which lets the rule for each
    // level be tried on the same records.
    restoreLocalPlayer(level);
    EXPECT_EQ(f.weapon, 7u);
    EXPECT_EQ(f.itemSlot, 3u);
    EXPECT_EQ(f.scoreBonus, 1500u);
    EXPECT_EQ(f.health, 42.0f);
    EXPECT_EQ(f.status->energy, 0.5f);
    EXPECT_EQ(f.status->ammo[2], 30);
    EXPECT_EQ(f.status->carriedCount[0], 1);
    // The items were lying, in state 3, when saved and come back in state 5, with their kind set.
    EXPECT_EQ(object(kPoolCollectable, 0)->state, 5u);
    EXPECT_EQ(object(kPoolCollectable, 0)->kind, 0x10000u);
    EXPECT_EQ(f.status->carriedCount[7], 2);
    EXPECT_EQ(object(kPoolCollectable, 3)->state, 5u);
    // The towed beacon and the humans belong to the level left behind.
    EXPECT_EQ(f.status->carriedCount[kCarriedTowed], 0);
    EXPECT_EQ(f.status->carried[kCarriedGroupRuns[kCarriedTowed].first], nullptr);
    EXPECT_EQ(f.status->carriedCount[kCarriedHumans], 0);
    EXPECT_EQ(object(kPoolCollectable, 1)->state, 0u);
    // The bridge group passes into level 14 but not into 15, 16 or 17. Where it is dropped, its
    // slot must be null and its record must stay unused.
    const bool bridgeKept = level < 15;
    EXPECT_EQ(f.status->carriedCount[kCarriedBridge], bridgeKept ? 1 : 0);
    EXPECT_EQ(f.status->carried[kCarriedGroupRuns[kCarriedBridge].first],
              bridgeKept ? object(kPoolCollectable, 4) : nullptr)
        << "no emptied slot points at a reset record";
    EXPECT_EQ(object(kPoolCollectable, 4)->state, bridgeKept ? 5u : 0u);
  }
}

TEST_F(CarryOverTest, LevelSeventeenHandsTheNukesPartsAndTheLastLevelARound) {
  ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
  // Supplies the allocator that a collectable family would provide: the first record out of use,
  // or null if there is none. It does not mark the record, so the caller must set its state before
  // asking again or it gets the same one.
  levelHooks.allocateCollectable = [] {
    const ObjectPool& pool = objectPools[kPoolCollectable];
    for (uint32_t i = 0; i < pool.count; i++)
      if (poolRecord(pool, i)->state == 0) return poolRecord(pool, i);
    // The cast gives this return the same type as the one above; a lambda without a stated return
    // type needs both to agree.
    return static_cast<GameObject*>(nullptr);
  };
  PlayerObject& f = playerPart(0);
  carry(*f.status, kCarriedBridge, {item(30, 0x800000)});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(initPlay(17, 13), kModeLevelReady);
  ::testing::internal::GetCapturedStderr();
  // The bridge item carried in is dropped on entering level 17, and the two new parts take the
  // group's first two slots, so the count is 2 and not 3.
  ASSERT_EQ(f.status->carriedCount[kCarriedBridge], 2);
  GameObject* detonator = f.status->carried[kCarriedGroupRuns[kCarriedBridge].first];
  GameObject* power = f.status->carried[kCarriedGroupRuns[kCarriedBridge].first + 1];
  ASSERT_NE(detonator, nullptr);
  ASSERT_NE(power, nullptr);
  EXPECT_EQ(detonator->kind, 0x1000000u);
  EXPECT_EQ(power->kind, 0x2000000u);
  EXPECT_EQ(detonator->state, 5u);
  EXPECT_EQ(power->state, 5u);

  // Cleared so that the single round found afterwards must have come from entering level 18, not
  // from what was carried over.
  f.status->ammo[9] = 0;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(initPlay(18, 13), kModeLevelReady);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(f.status->ammo[9], 1);
  EXPECT_EQ(surplusHumans, 0);
}

}  // namespace
