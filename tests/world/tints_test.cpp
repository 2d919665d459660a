// The view's screen tints and aim markers: the flash maps of a hit, the
// warm tint of protection and its blinking, the cold tints, the remap of
// the raster in groups of four, the cross-hair and the lock bracket.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/world/play_fixture.h"
#include "world/backdrop.h"
#include "world/lighting.h"

namespace {

class TintsTest : public PlayTest {
 protected:
  void SetUp() override {
    PlayTest::SetUp();
    registerStubFamilies();
    playLevelZero();
    localHitFlag = 0;
    localHitUntil = 0.0f;
    stageFailState = 0;
    playerPart(0).protectedUntil = 0.0f;
    playerPart(0).lockUntil = 0.0f;
    lockRect = LockRect{false, 0, 0, 0, 0};
  }
  void TearDown() override {
    stageFailState = 0;
    PlayTest::TearDown();
  }

  // The raster filled with a pattern of every palette index.
  static void fillPattern(KvRaster* raster) {
    uint8_t* p = lockRaster(raster);
    ASSERT_NE(p, nullptr);
    const int32_t stride = KvGetRasterStride(raster);
    for (int32_t y = 0; y < KvGetRasterHeight(raster); y++)
      for (int32_t x = 0; x < KvGetRasterWidth(raster); x++)
        p[y * stride + x] = uint8_t(x * 7 + y * 3);
    unlockRaster(raster, p);
  }
  static void fillView(uint8_t colour) {
    uint8_t* p = lockRaster(viewportRaster);
    const int32_t stride = KvGetRasterStride(viewportRaster);
    for (int32_t y = 0; y < viewHeight; y++)
      for (int32_t x = 0; x < viewWidth; x++) p[y * stride + x] = colour;
    unlockRaster(viewportRaster, p);
  }
  // The pixels of the viewport raster that are not the background.
  static std::vector<std::pair<int32_t, int32_t>> marked(uint8_t background, uint8_t* colour) {
    std::vector<std::pair<int32_t, int32_t>> out;
    uint8_t* p = lockRaster(viewportRaster);
    const int32_t stride = KvGetRasterStride(viewportRaster);
    for (int32_t y = 0; y < KvGetRasterHeight(viewportRaster); y++)
      for (int32_t x = 0; x < KvGetRasterWidth(viewportRaster); x++)
        if (p[y * stride + x] != background) {
          out.push_back({x, y});
          if (colour) *colour = p[y * stride + x];
        }
    unlockRaster(viewportRaster, p);
    return out;
  }
  // A background no marker colour is.
  static uint8_t background() {
    for (int32_t c = 0; c < 256; c++)
      if (c != gameColours[kGameYellow] && c != gameColours[kGameWhite] &&
          c != gameColours[kGameRed])
        return uint8_t(c);
    return 0;
  }
};

// ---------------------------------------------------------------------------
// Tints
// ---------------------------------------------------------------------------

TEST_F(TintsTest, AHitFlashRunsThroughMapsThreeToZeroOverThreeUnits) {
  struct Case {
    double left;  // of the flash's 3.0 units
    int32_t map;
  };
  const Case cases[] = {{3.0, 3}, {2.6, 3}, {2.5, 3}, {2.4, 2}, {1.6, 2}, {1.5, 2},
                        {1.4, 1}, {0.6, 1}, {0.5, 1}, {0.4, 0}, {0.1, 0}};
  for (const Case& c : cases) EXPECT_EQ(flashMapNumber(100.0 + c.left, 100.0), c.map) << c.left;
}

// An end time restored from a saved game or received from the host may lie
// far ahead (or be no number): the map is still one of the four.
TEST_F(TintsTest, AFlashEndFarAheadStillNamesOneOfTheFourMaps) {
  struct Case {
    double until;
    int32_t map;
  };
  const Case cases[] = {{103.5, 3},    {104.0, 3}, {500.0, 3},     {1e30, 3},
                        {INFINITY, 3}, {NAN, 0},   {-INFINITY, 0}, {99.0, 0}};
  for (const Case& c : cases) EXPECT_EQ(flashMapNumber(c.until, 100.0), c.map) << c.until;
  // And the tint uses it: a flash 1000 units ahead remaps through map 3.
  gameClock = 100.0;
  localHitFlag = 1;
  localHitUntil = 1100.0f;
  fillView(40);
  tintView(kTintHit);
  EXPECT_EQ(viewPixel(10, 10), remapTables.flash[3][40]);
}

TEST_F(TintsTest, TheTintOfTheFrame) {
  struct Case {
    const char* name;
    double clock;
    int32_t hitFlag;
    float hitUntil, protectedUntil;
    int32_t failState, tint;
  };
  const Case cases[] = {
      {"nothing", 100.0, 0, 0.0f, 0.0f, 0, kTintNone},
      {"a hit", 100.0, 1, 102.0f, 0.0f, 0, kTintHit},
      {"a pick-up", 100.0, 2, 102.0f, 0.0f, 0, kTintPickUp},
      {"the flash over", 102.0, 1, 102.0f, 0.0f, 0, kTintNone},
      {"a flash over protection", 100.0, 1, 101.0f, 300.0f, 1, kTintHit},
      {"protection, 200 left", 100.0, 0, 0.0f, 300.0f, 0, kTintWarm},
      {"protection over a failure", 100.0, 0, 0.0f, 300.0f, 2, kTintWarm},
      {"protection 61 left, bit 2 clear", 104.0, 0, 0.0f, 165.0f, 0, kTintWarm},
      {"protection 30 left, bit 2 set", 100.0, 0, 0.0f, 130.0f, 0, kTintWarm},
      {"protection 30 left, bit 2 clear", 104.0, 0, 0.0f, 134.0f, 0, kTintNone},
      {"a dark frame falls to the failure", 104.0, 0, 0.0f, 134.0f, 1, kTintCold},
      {"protection over", 100.0, 0, 0.0f, 100.0f, 0, kTintNone},
      {"a stage failure", 100.0, 0, 0.0f, 0.0f, 3, kTintCold},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gameClock = c.clock;
    localHitFlag = c.hitFlag;
    localHitUntil = c.hitUntil;
    playerPart(0).protectedUntil = c.protectedUntil;
    stageFailState = c.failState;
    EXPECT_EQ(chooseViewTint(), c.tint);
  }
}

// In its last 60 units the protection blinks: warm while trunc(clock) has
// bit 2 set, four units on and four off.
TEST_F(TintsTest, TheLastSixtyUnitsOfProtectionBlinkWithAPeriodOfEight) {
  playerPart(0).protectedUntil = 150.0f;
  std::string seen;
  for (double clock = 96.0; clock < 112.0; clock += 1.0) {
    gameClock = clock + 0.5;
    seen += chooseViewTint() == kTintWarm ? 'W' : '-';
  }
  // 96..99 clear, 100..103 set, 104..107 clear, 108..111 set.
  EXPECT_EQ(seen, "----WWWW----WWWW");
}

TEST_F(TintsTest, EachKindRemapsThroughItsMap) {
  gameClock = 100.0;
  localHitUntil = 101.2f;  // map trunc(1.7) = 1
  struct Case {
    int32_t kind;
    const uint8_t* map;
  };
  const Case cases[] = {{kTintHit, remapTables.flash[1]},
                        {kTintPickUp, remapTables.cold},
                        {kTintCold, remapTables.cold},
                        {kTintWarm, remapTables.warm}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    fillPattern(viewportRaster);
    tintView(c.kind);
    for (int32_t y = 0; y < viewHeight; y += 13)
      for (int32_t x = 0; x < viewWidth; x += 7)
        ASSERT_EQ(viewPixel(x, y), c.map[uint8_t(x * 7 + y * 3)]) << x << "," << y;
  }
}

// The remap goes in groups of four from each row's start: on a raster
// whose width is no multiple of four, the last one to three pixels of each
// row keep their colour.
TEST_F(TintsTest, ThePixelsAfterARowsLastGroupOfFourKeepTheirColour) {
  KvRaster* view = viewportRaster;
  for (int32_t width : {40, 41, 42, 43}) {
    SCOPED_TRACE(width);
    KvRaster* raster = createRaster(width, 6);
    ASSERT_NE(raster, nullptr);
    fillPattern(raster);
    viewportRaster = raster;
    tintView(kTintWarm);
    viewportRaster = view;
    uint8_t* p = lockRaster(raster);
    const int32_t stride = KvGetRasterStride(raster);
    for (int32_t y = 0; y < 6; y++)
      for (int32_t x = 0; x < width; x++) {
        const auto original = uint8_t(x * 7 + y * 3);
        const uint8_t want = x < 40 ? remapTables.warm[original] : original;
        ASSERT_EQ(p[y * stride + x], want) << x << "," << y;
      }
    unlockRaster(raster, p);
    destroyRaster(raster);
  }
}

// ---------------------------------------------------------------------------
// The cross-hair
// ---------------------------------------------------------------------------

TEST_F(TintsTest, TheCrossHairsCentreAndItsClamp) {
  struct Case {
    int32_t width, height;  // of the raster
    int32_t viewLines;      // of the 3D view on it
    int32_t x, y, a;
  };
  const Case cases[] = {
      {320, 200, 200, 160, 85, 7},    // 15 lines above the middle
      {640, 400, 400, 320, 170, 14},  // 30
      {320, 200, 100, 160, 93, 7},    // a view half as high: 15 x 100 / 200
      {640, 400, 200, 320, 185, 14},  // 30 x 200 / 400
      {640, 480, 480, 320, 210, 14}, {320, 200, 2000, 160, 7, 7},  // pulled down to a
      {40, 40, 400, 20, 14, 14},  // pulled down to a on a taller layout
  };
  const uint8_t back = background();
  const int32_t savedLines = viewRect[3];
  KvRaster* view = viewportRaster;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " view " << c.viewLines);
    KvRaster* raster = view;
    if (c.width != viewWidth || c.height != viewHeight) raster = createRaster(c.width, c.height);
    viewportRaster = raster;
    viewRect[3] = c.viewLines;
    {
      uint8_t* p = lockRaster(raster);
      for (int32_t y = 0; y < c.height; y++)
        for (int32_t x = 0; x < c.width; x++) p[y * KvGetRasterStride(raster) + x] = back;
      unlockRaster(raster, p);
    }
    drawCrossHair();
    uint8_t colour = 0;
    auto got = marked(back, &colour);
    std::vector<std::pair<int32_t, int32_t>> want;
    for (int32_t row = c.y - 1; row <= c.y + 1; row++) {
      if (row == c.y) {
        for (int32_t i = 0; i < 4; i++) want.push_back({c.x - c.a + i, row});
        want.push_back({c.x - 3, row});
        want.push_back({c.x + 3, row});
        for (int32_t i = 3; i >= 0; i--) want.push_back({c.x + c.a - i, row});
      } else {
        want.push_back({c.x - 3, row});
        want.push_back({c.x + 3, row});
      }
    }
    std::vector<std::pair<int32_t, int32_t>> sortedWant = want;
    std::sort(sortedWant.begin(), sortedWant.end(), [](auto& p, auto& q) {
      return p.second != q.second ? p.second < q.second : p.first < q.first;
    });
    EXPECT_EQ(got, sortedWant);
    EXPECT_EQ(colour, gameColours[kGameYellow]);
    viewportRaster = view;
    if (raster != view) destroyRaster(raster);
  }
  viewRect[3] = savedLines;
}

TEST_F(TintsTest, TheCrossHairShowsOnlyInTheChaseAndCockpitViews) {
  const uint8_t back = background();
  for (int32_t mode = 0; mode <= 8; mode++) {
    SCOPED_TRACE(mode);
    viewMode = mode;
    fillView(back);
    drawCrossHair();
    const bool shows = mode == 0 || mode == 7;
    EXPECT_EQ(marked(back, nullptr).size(), shows ? 14u : 0u);
  }
  viewMode = 0;
}

// ---------------------------------------------------------------------------
// The lock bracket
// ---------------------------------------------------------------------------

TEST_F(TintsTest, TheLockBracketsSizeColourAndPlace) {
  struct Case {
    int32_t width;  // of the screen
    int32_t x, y, w, h;
    float lockUntil;
    double clock;
    int32_t cx, cy, a;
    bool red;
  };
  const Case cases[] = {
      {320, 100, 60, 15, 10, 10.0f, 100.0, 107, 65, 4, false},    // s 15
      {320, 100, 60, 10, 16, 10.0f, 100.0, 105, 68, 7, false},    // s 16
      {640, 100, 60, 31, 20, 10.0f, 100.0, 115, 70, 8, false},    // s 31
      {640, 100, 60, 20, 32, 10.0f, 100.0, 110, 76, 14, false},   // s 32
      {320, 100, 60, 20, 20, -1.0f, 100.0, 110, 70, 7, true},     // held, bit 2 set
      {320, 100, 60, 20, 20, -1.0f, 104.0, 110, 70, 7, false},    // held, bit 2 clear
      {320, 100, 60, 20, 20, 200.0f, 100.0, 110, 70, 7, false},   // timed lock
      {320, -10, -30, 20, 20, 10.0f, 100.0, 7, 7, 7, false},      // at the top left
      {320, 310, 190, 20, 20, 10.0f, 100.0, 312, 192, 7, false},  // at the bottom right
      {640, 630, -5, 8, 8, 10.0f, 100.0, 631, 8, 8, false},
  };
  const uint8_t back = background();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << ": " << c.x << "," << c.y << " " << c.w << "x"
                                      << c.h << " lock " << c.lockUntil);
    if (viewWidth != c.width) playAt(c.width);
    gameClock = c.clock;
    playerPart(0).lockUntil = c.lockUntil;
    lockRect = LockRect{true, c.x, c.y, c.w, c.h};
    fillView(back);
    drawLockBracket();
    uint8_t colour = 0;
    auto got = marked(back, &colour);
    std::vector<std::pair<int32_t, int32_t>> want;
    for (int32_t sy : {-1, 1})
      for (int32_t sx : {-1, 1}) {
        const int32_t x = c.cx + sx * c.a, y = c.cy + sy * c.a;
        want.push_back({x, y});
        want.push_back({x - sx, y});
        want.push_back({x - 2 * sx, y});
        want.push_back({x, y - sy});
      }
    std::sort(want.begin(), want.end(), [](auto& p, auto& q) {
      return p.second != q.second ? p.second < q.second : p.first < q.first;
    });
    EXPECT_EQ(got, want);
    EXPECT_EQ(colour, gameColours[c.red ? kGameRed : kGameWhite]);
  }
}

TEST_F(TintsTest, NoBracketWhenTheLockTargetWasNotDrawn) {
  const uint8_t back = background();
  fillView(back);
  lockRect = LockRect{false, 100, 60, 20, 20};
  drawLockBracket();
  EXPECT_TRUE(marked(back, nullptr).empty());
  // And a frame clears what an earlier one stored: the target is not drawn.
  lockRect.stored = true;
  drawViewFrame();
  EXPECT_FALSE(lockRect.stored);
}

}  // namespace

namespace {

// In a smaller view the target's rectangle is the view's own: the bracket
// is moved by the view's corner and kept inside the view, not the screen.
TEST_F(TintsTest, InASmallerViewTheBracketStaysInsideTheView) {
  viewSize = 0.5f;
  routeResize(viewX, viewY, viewWidth, viewHeight);
  ASSERT_EQ(viewRect[0], 80);
  ASSERT_EQ(viewRect[1], 50);
  ASSERT_EQ(viewRect[2], 160);
  ASSERT_EQ(viewRect[3], 100);
  struct Case {
    int32_t x, y, w, h;
    int32_t cx, cy, a;
  };
  const Case cases[] = {
      {73, 45, 13, 9, 80 + 79, 50 + 49, 4},     // a target drawn in the middle
      {-10, -10, 8, 8, 80 + 4, 50 + 4, 4},      // past the view's corner
      {150, 95, 20, 20, 80 + 152, 50 + 92, 7},  // past the other corner
  };
  const uint8_t back = background();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    lockRect = LockRect{true, c.x, c.y, c.w, c.h};
    fillView(back);
    drawLockBracket();
    auto got = marked(back, nullptr);
    ASSERT_EQ(got.size(), 16u);
    EXPECT_EQ(got.front(), std::make_pair(c.cx - c.a, c.cy - c.a));
    EXPECT_EQ(got.back(), std::make_pair(c.cx + c.a, c.cy + c.a));
  }
  viewSize = 1.0f;
}

}  // namespace
