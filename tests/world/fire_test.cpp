// The fire effect: the heat sources of fire and water, the colour tables,
// the spreading rule and its bounds, the list's update requests and order,
// the rectangle from data, and the buffer a level load warms up.
#include <cstring>
#include <vector>

#include "shell/random.h"
#include "tests/support/golden.h"
#include "tests/world/play_fixture.h"
#include "world/fire.h"

namespace {

class FireTest : public PlayTest {
 protected:
  void SetUp() override {
    PlayTest::SetUp();
    bsdSrandom(7);
  }
  void TearDown() override {
    removeAllFireEffects();
    for (KvRaster* r : rasters) KvDestroyRaster(r);
    PlayTest::TearDown();
  }
  KvRaster* raster(int32_t width, int32_t height) {
    KvRaster* r = KvCreateRaster(width, height, 8);
    rasters.push_back(r);
    return r;
  }
  static uint8_t heatAt(const FireEffect* e, int32_t x, int32_t y) {
    return e->heat[y * e->width + x];
  }
  std::vector<KvRaster*> rasters;
};

// ---------------------------------------------------------------------------
// The heat source
// ---------------------------------------------------------------------------

TEST_F(FireTest, TheSourceColumnIsATriangleForFireAndAParabolaForWater) {
  struct Row {
    int32_t row;
    uint8_t heat;
  };
  struct Case {
    int32_t scheme, height;
    std::vector<Row> rows;
  };
  // Fire, 40 high: 256 / 40 = 6 a row up to row 19, then down again.
  // Water, 128 high: ((126 - k) k + 4) >> 3, at most 220.
  const Case cases[] = {
      {kFireScheme,
       40,
       {{0, 128},
        {1, 134},
        {2, 140},
        {18, 236},
        {19, 242},
        {20, 236},
        {21, 230},
        {37, 134},
        {38, 128},
        {39, 0}}},
      {kWaterScheme,
       128,
       {{0, 0},
        {1, 16},
        {15, 208},
        {16, 220},
        {63, 220},
        {110, 220},
        {111, 208},
        {125, 16},
        {126, 0},
        {127, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme);
    FireEffect* e = createFireEffect(raster(16, c.height), 0, 0, 16, c.height, c.scheme);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->lastRow, e->heat + (c.height - 1) * 16);
    for (const Row& r : c.rows) EXPECT_EQ(heatAt(e, 15, r.row), r.heat) << r.row;
    for (int32_t y = 0; y < c.height; y++)
      for (int32_t x = 0; x < 15; x++) ASSERT_EQ(heatAt(e, x, y), 0) << x << "," << y;
    destroyFireEffect(e);
  }
}

// A rectangle comes from a data file: it is cut to its raster, and one too
// small to spread heat in (or of no height) makes no effect.
TEST_F(FireTest, TheRectangleIsCutToTheRasterAndATooSmallOneMakesNoEffect) {
  KvRaster* r = raster(64, 32);
  struct Case {
    int32_t x, y, width, height;
    bool made;
    int32_t ex, ey, ew, eh;
  };
  const Case cases[] = {
      {0, 0, 128, 128, true, 0, 0, 64, 32},        // larger than the raster
      {-8, -4, 24, 12, true, 0, 0, 16, 8},         // above and left of it
      {60, 30, 10, 10, true, 60, 30, 4, 2},        // 4 by 2 left
      {62, 10, 10, 10, true, 62, 10, 2, 10},       // 2 wide
      {0, 0, 16, 0, false, 0, 0, 0, 0},            // no height
      {0, 0, 1, 16, false, 0, 0, 0, 0},            // 1 wide
      {0, 31, 16, 5, false, 0, 0, 0, 0},           // 1 high once cut
      {70, 0, 16, 16, false, 0, 0, 0, 0},          // wholly outside
      {0, 0, 2147483647, 16, true, 0, 0, 64, 16},  // a width that overflows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.width << "x" << c.height);
    FireEffect* e = createFireEffect(r, c.x, c.y, c.width, c.height, kFireScheme);
    ASSERT_EQ(e != nullptr, c.made);
    if (!e) continue;
    EXPECT_EQ(e->x, c.ex);
    EXPECT_EQ(e->y, c.ey);
    EXPECT_EQ(e->width, c.ew);
    EXPECT_EQ(e->height, c.eh);
    for (int32_t i = 0; i < 50; i++) updateFireEffect(e->heat, e->width, e->height, e->width);
    blitFireEffect(e);
    destroyFireEffect(e);
  }
  EXPECT_EQ(createFireEffect(nullptr, 0, 0, 16, 16, kFireScheme), nullptr);
}

// ---------------------------------------------------------------------------
// The colour tables
// ---------------------------------------------------------------------------

TEST_F(FireTest, TheWorkingColoursOfFireAndWater) {
  float fire[256][3], water[256][3];
  fireWorkingColours(kFireScheme, fire);
  fireWorkingColours(kWaterScheme, water);
  struct Case {
    const float (*table)[3];
    int32_t index;
    float r, g, b;
  };
  // Fire: the colour wheel at i = index + 1 (index 54: its red and blue
  // are those of the wheel's own angle 2.094393333333333, not of 2 pi / 3);
  // from 109 on each entry raises red by 1/64 twice while it is below
  // 63/64, green and blue on every other entry; the last entry is black.
  // Water: between the keys at 0, 64 and 255; index 80 shows the f32
  // reciprocal of 191 (with a double one green would be 0.901914239).
  const Case cases[] = {
      {fire, 0, 0.0045704497f, 0.00450445991f, 0.00456145359f},
      {fire, 54, 0.372871399f, 0.168671861f, 0.208456501f},
      {fire, 108, 0.91360271f, 0.509177923f, 0.0635830611f},
      {fire, 109, 0.94485271f, 0.540427923f, 0.0948330611f},
      {fire, 110, 0.97610271f, 0.540427923f, 0.0948330611f},
      {fire, 111, 0.99172771f, 0.571677923f, 0.126083061f},
      {fire, 150, 0.99172771f, 0.993552923f, 0.719833076f},
      {fire, 254, 0.99172771f, 0.993552923f, 0.985458076f},
      {fire, 255, 0.0f, 0.0f, 0.0f},
      {water, 0, 0.984375f, 0.984375f, 0.984375f},
      {water, 32, 0.4921875f, 0.984375f, 0.984375f},
      {water, 64, 0.0f, 0.984375f, 0.984375f},
      {water, 80, 0.0f, 0.901914299f, 0.984375f},
      {water, 100, 0.0f, 0.798838377f, 0.984375f},
      {water, 255, 0.0f, 0.0f, 0.984375f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.table == fire ? "fire " : "water ") << c.index);
    EXPECT_FLOAT_EQ(c.table[c.index][0], c.r);
    EXPECT_FLOAT_EQ(c.table[c.index][1], c.g);
    EXPECT_FLOAT_EQ(c.table[c.index][2], c.b);
    EXPECT_EQ(c.table[c.index][0], c.r);
    EXPECT_EQ(c.table[c.index][1], c.g);
    EXPECT_EQ(c.table[c.index][2], c.b);
  }
}

TEST_F(FireTest, TheColourTableMatchesTheWorkingColoursAndKeepsEntryZeroTransparent) {
  for (int32_t scheme : {kFireScheme, kWaterScheme}) {
    SCOPED_TRACE(scheme);
    float c[256][3];
    fireWorkingColours(scheme, c);
    FireEffect* e = createFireEffect(raster(8, 8), 0, 0, 8, 8, scheme);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->colours[0], 0) << "the transparent texel, whatever colour 0 is";
    EXPECT_NE(nearestDeviceColour(c[0]), 0);
    for (int32_t i = 1; i < 256; i++) ASSERT_EQ(e->colours[i], nearestDeviceColour(c[i])) << i;
    destroyFireEffect(e);
  }
}

// ---------------------------------------------------------------------------
// The spreading rule
// ---------------------------------------------------------------------------

// Heat below 8 does not spread: the byte to its left is cleared, under both
// rules.
TEST_F(FireTest, HeatBelowEightClearsTheByteToItsLeft) {
  FireEffect* effect = createFireEffect(raster(8, 8), 0, 0, 8, 8, kFireScheme);
  ASSERT_NE(effect, nullptr);
  destroyFireEffect(effect);
  for (int32_t width : {8, 128}) {
    SCOPED_TRACE(width);
    std::vector<uint8_t> b(size_t(width) * 3, 0);
    uint8_t* row = b.data() + width;
    row[0] = 99;
    row[1] = 99;
    row[2] = 7;  // below 8: row[1] becomes 0
    row[3] = 8;  // 8 spreads: it lands in column 2 as 1 to 8
    updateFireEffect(b.data(), width, 3, width);
    EXPECT_EQ(row[1], 0);
    int32_t spread = 0;
    for (int32_t r = 0; r < 3; r++) {
      const uint8_t v = b[size_t(r) * width + 2];
      if (v >= 1 && v <= 8 && !(r == 1 && v == 7)) spread++;
    }
    EXPECT_LE(spread, 1);
    EXPECT_EQ(row[3], 0) << "no heat right of it";
  }
}

// With a stride of 128 the row is chosen by bit 7 of the word before and
// after a rotation of 3: b1 - b2 is 128, 0 or -128 bytes, and the heat lost
// is the rotated word's low 3 bits. The first word of the table is the
// first draw after the effect's creation.
TEST_F(FireTest, AStrideOf128ChoosesTheRowByBitSevenAroundARotationOfThree) {
  bsdSrandom(12);
  const uint32_t w = uint32_t(bsdRandom());
  bsdSrandom(12);
  FireEffect* effect = createFireEffect(raster(8, 8), 0, 0, 8, 8, kFireScheme);
  ASSERT_NE(effect, nullptr);
  destroyFireEffect(effect);
  std::vector<uint8_t> b(128 * 3, 0);
  b[128 + 127] = 200;  // one hot source byte in row 1
  updateFireEffect(b.data(), 128, 3, 128);
  const uint32_t rotated = (w >> 3) | (w << 29);
  const int32_t row = 1 + (int32_t(w & 128) - int32_t(rotated & 128)) / 128;
  const uint8_t value = uint8_t(200 - (rotated & 7));
  EXPECT_EQ(b[size_t(row) * 128 + 126], value) << "row " << row;
  for (int32_t r = 0; r < 3; r++) {
    if (r == row) continue;
    EXPECT_EQ(b[size_t(r) * 128 + 126], 0) << r;
  }
}

// No write leaves the buffer, whatever the rule: guard bytes before and
// after survive a thousand steps of a full fire.
TEST_F(FireTest, GuardBytesAroundABufferSurviveAThousandUpdates) {
  struct Case {
    int32_t width, height, stride, scheme;
  };
  const Case cases[] = {{128, 128, 128, kFireScheme},
                        {128, 40, 128, kWaterScheme},
                        {24, 40, 24, kWaterScheme},
                        {24, 16, 30, kFireScheme}};
  constexpr size_t kGuard = 256;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " stride " << c.stride);
    FireEffect* e = createFireEffect(raster(c.width, c.height), 0, 0, c.width, c.height, c.scheme);
    ASSERT_NE(e, nullptr);
    const size_t bytes = size_t(c.stride) * c.height;
    std::vector<uint8_t> b(kGuard + bytes + kGuard, 0xA5);
    uint8_t* buffer = b.data() + kGuard;
    for (int32_t r = 0; r < c.height; r++) {
      std::memset(buffer + size_t(r) * c.stride, 0, size_t(c.width));
      buffer[size_t(r) * c.stride + c.width - 1] = heatAt(e, c.width - 1, r);
    }
    for (int32_t i = 0; i < 1000; i++) updateFireEffect(buffer, c.width, c.height, c.stride);
    for (size_t i = 0; i < kGuard; i++) {
      ASSERT_EQ(b[i], 0xA5) << "before, " << i;
      ASSERT_EQ(b[kGuard + bytes + i], 0xA5) << "after, " << i;
    }
    // Past each row's width, inside the stride, nothing was written either.
    for (int32_t r = 0; r < c.height; r++)
      for (int32_t x = c.width; x < c.stride; x++)
        ASSERT_EQ(buffer[size_t(r) * c.stride + x], 0xA5) << r << "," << x;
    // And the fire burns: heat has spread left of the source.
    int32_t warm = 0;
    for (int32_t r = 1; r < c.height - 1; r++)
      warm += buffer[size_t(r) * c.stride + c.width - 8] != 0;
    EXPECT_GT(warm, 0);
    destroyFireEffect(e);
  }
}

// ---------------------------------------------------------------------------
// The list
// ---------------------------------------------------------------------------

TEST_F(FireTest, AnUpdateRequestMarksTheLastEffectOfTheRasterAndNothingElse) {
  KvRaster* a = raster(16, 16);
  KvRaster* b = raster(16, 16);
  KvRaster* other = raster(16, 16);
  FireEffect* first = createFireEffect(a, 0, 0, 16, 16, kFireScheme);
  FireEffect* second = createFireEffect(b, 0, 0, 16, 16, kFireScheme);
  FireEffect* third = createFireEffect(a, 0, 0, 8, 8, kWaterScheme);
  ASSERT_EQ(addFireEffect(first), 1);
  ASSERT_EQ(addFireEffect(second), 1);
  ASSERT_EQ(addFireEffect(third), 1);
  requestFireEffectUpdate(other);
  requestFireEffectUpdate(nullptr);
  for (int32_t i = 0; i < fireEffectCount; i++) EXPECT_EQ(fireEffectRequests[i], 0) << i;
  requestFireEffectUpdate(a);
  EXPECT_EQ(fireEffectRequests[0], 0);
  EXPECT_EQ(fireEffectRequests[1], 0);
  EXPECT_EQ(fireEffectRequests[2], 1) << "the last effect of the raster";
  // Taking one out keeps the others' places and requests in order.
  EXPECT_EQ(removeFireEffect(b), 1);
  EXPECT_EQ(fireEffectCount, 2);
  EXPECT_EQ(fireEffects[0], first);
  EXPECT_EQ(fireEffects[1], third);
  EXPECT_EQ(fireEffectRequests[1], 1);
  EXPECT_EQ(removeFireEffect(other), -1);
  EXPECT_EQ(removeFireEffect(a), 1) << "found from the end";
  EXPECT_EQ(fireEffects[0], first);
  EXPECT_EQ(fireEffectRequests[0], 0);
}

TEST_F(FireTest, AFullListTakesNoMoreEffects) {
  KvRaster* r = raster(8, 8);
  for (int32_t i = 0; i < kMaxFireEffects; i++)
    ASSERT_EQ(addFireEffect(createFireEffect(r, 0, 0, 8, 8, kFireScheme)), 1);
  FireEffect* extra = createFireEffect(r, 0, 0, 8, 8, kFireScheme);
  EXPECT_EQ(addFireEffect(extra), 0);
  EXPECT_EQ(addFireEffect(nullptr), 0);
  EXPECT_EQ(fireEffectCount, kMaxFireEffects);
  destroyFireEffect(extra);
}

// The play frame updates the requested effects from the last to the first
// (they share the random table, so the order shows in the flames), blits
// them and clears the requests; an effect not asked for stays as it was.
TEST_F(FireTest, RequestedEffectsAreUpdatedLastFirstAndBlitted) {
  auto makeTwo = [&](KvRaster* ra, KvRaster* rb, FireEffect** a, FireEffect** b) {
    bsdSrandom(99);
    *a = createFireEffect(ra, 0, 0, 32, 24, kFireScheme);
    *b = createFireEffect(rb, 0, 0, 32, 24, kFireScheme);
  };
  KvRaster* ra = raster(32, 24);
  KvRaster* rb = raster(32, 24);
  KvRaster* rc = raster(32, 24);
  FireEffect *a, *b;
  makeTwo(ra, rb, &a, &b);
  FireEffect* idle = createFireEffect(rc, 0, 0, 32, 24, kFireScheme);
  // The same two again, on a fresh table, stepped by hand.
  FireEffect *a2, *b2, *a3, *b3;
  makeTwo(raster(32, 24), raster(32, 24), &a3, &b3);
  updateFireEffect(a3->heat, 32, 24, 32);
  updateFireEffect(b3->heat, 32, 24, 32);
  makeTwo(raster(32, 24), raster(32, 24), &a2, &b2);
  updateFireEffect(b2->heat, 32, 24, 32);
  updateFireEffect(a2->heat, 32, 24, 32);
  // The list's own, on the table as the second pair's creation left it.
  destroyFireEffect(a);
  destroyFireEffect(b);
  makeTwo(ra, rb, &a, &b);
  ASSERT_EQ(addFireEffect(a), 1);
  ASSERT_EQ(addFireEffect(b), 1);
  ASSERT_EQ(addFireEffect(idle), 1);
  requestFireEffectUpdate(ra);
  requestFireEffectUpdate(rb);
  std::vector<uint8_t> idleBefore(idle->heat, idle->heat + 32 * 24);
  updateRequestedFireEffects();
  EXPECT_EQ(std::memcmp(a->heat, a2->heat, 32 * 24), 0);
  EXPECT_EQ(std::memcmp(b->heat, b2->heat, 32 * 24), 0);
  EXPECT_NE(std::memcmp(a->heat, a3->heat, 32 * 24), 0) << "the other order differs";
  EXPECT_EQ(std::memcmp(idle->heat, idleBefore.data(), 32 * 24), 0);
  for (int32_t i = 0; i < fireEffectCount; i++) EXPECT_EQ(fireEffectRequests[i], 0);
  // The blit: every pixel is the colour of its heat.
  const uint8_t* p = KvLockRasterPixels(ra);
  const int32_t stride = KvGetRasterStride(ra);
  for (int32_t y = 0; y < 24; y++)
    for (int32_t x = 0; x < 32; x++)
      ASSERT_EQ(p[y * stride + x], a->colours[heatAt(a, x, y)]) << x << "," << y;
  KvUnlockRasterPixels(ra, const_cast<uint8_t*>(p));
  for (FireEffect* e : {a2, b2, a3, b3}) destroyFireEffect(e);
}

// The blit writes only the effect's rectangle of its raster.
TEST_F(FireTest, TheBlitWritesOnlyTheEffectsRectangle) {
  KvRaster* r = raster(40, 30);
  uint8_t* p = KvLockRasterPixels(r);
  const int32_t stride = KvGetRasterStride(r);
  std::memset(p, 0x5A, size_t(stride) * 30);
  FireEffect* e = createFireEffect(r, 10, 5, 20, 16, kFireScheme);
  ASSERT_NE(e, nullptr);
  for (int32_t i = 0; i < 30; i++) updateFireEffect(e->heat, e->width, e->height, e->width);
  blitFireEffect(e);
  for (int32_t y = 0; y < 30; y++)
    for (int32_t x = 0; x < 40; x++) {
      const bool in = x >= 10 && x < 30 && y >= 5 && y < 21;
      const uint8_t want = in ? e->colours[heatAt(e, x - 10, y - 5)] : 0x5A;
      ASSERT_EQ(p[y * stride + x], want) << x << "," << y;
    }
  destroyFireEffect(e);
}

// ---------------------------------------------------------------------------
// The level load's warm-up
// ---------------------------------------------------------------------------

// An effect on the sample world's "FLAME" texture, made before a level
// loads as a family's geometry loader makes it: the load runs 128 steps on
// it. The buffer was looked at once as a picture (flames rising from the
// right edge, in the triangle profile of the source).
TEST_F(FireTest, ALevelLoadWarmsEveryEffectUpWith128Steps) {
  registerStubFamilies();
  playLevelZero();
  KvTexture* flame = KvFindNamedTexture("FLAME");
  ASSERT_NE(flame, nullptr);
  KvRaster* r = KvGetTextureRaster(flame);
  ASSERT_NE(r, nullptr);
  bsdSrandom(5);
  FireEffect* e = createFireEffect(r, 0, 0, 128, 128, kFireScheme);
  ASSERT_EQ(addFireEffect(e), 1);
  // The same effect warmed by hand.
  bsdSrandom(5);
  FireEffect* own = createFireEffect(r, 0, 0, 128, 128, kFireScheme);
  for (int32_t i = 0; i < kFireWarmUpSteps; i++) updateFireEffect(own->heat, 128, 128, 128);
  bsdSrandom(5);
  FireEffect* again = createFireEffect(r, 0, 0, 128, 128, kFireScheme);
  destroyFireEffect(again);  // the list's effect draws on this table
  ASSERT_EQ(initPlay(0, kRestartLevel), kModePlay);
  EXPECT_EQ(std::memcmp(e->heat, own->heat, 128 * 128), 0);
  Picture picture;
  picture.width = 128;
  picture.height = 128;
  picture.pixels.assign(e->heat, e->heat + 128 * 128);
  for (int32_t i = 0; i < 256; i++)
    picture.palette.push_back({uint8_t(i), uint8_t(i > 128 ? (i - 128) * 2 : 0), 0});
  EXPECT_TRUE(matchesGolden(picture, 0xc176c52f80459e4cull, "heat"));
  destroyFireEffect(own);
  // The level's release leaves no effect behind on its textures.
  releaseplay();
  EXPECT_EQ(fireEffectCount, 0);
}

}  // namespace
