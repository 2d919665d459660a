// Colour tables: HSV conversion, gamma, the engine palette, the matchable
// set, intensity ramps, colour ramps and shade tables.
#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <vector>

#include "tests/engine/rasteriser/table_fixture.h"

namespace {

// Components are int rather than uint8_t so that a failed comparison prints them as numbers,
// because an ostream writes a uint8_t as a character.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

// googletest finds this operator by argument-dependent lookup, so it must stay in the same
// namespace as Rgb. Without it a failure would print the struct's raw bytes.
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// The index counts colours, not bytes: i = 2 reads bytes 6, 7 and 8. There is no bounds check, so
// the array must hold at least 3 * i + 3 bytes.
Rgb at(const uint8_t* triplets, int32_t i) {
  return {triplets[3 * i], triplets[3 * i + 1], triplets[3 * i + 2]};
}

// ---------------------------------------------------------------------------
// HSV
// ---------------------------------------------------------------------------

TEST(HsvToRgb, SectorsClampingAndTruncation) {
  // The hue circle is 0 to 1 and splits into six sectors: 0.9 * 6 = 5.4 is sector 5 with f = 0.4,
  // so blue is 1 - 0.4 = 0.6 of 255, which is 153. Truncation shows in 0.5 * 255 = 127.5, expected
  // as 127.
  struct Case {
    float h, s, v;
    Rgb expected;
  } cases[] = {
      {0.0f, 1.0f, 1.0f, {255, 0, 0}},
      {0.25f, 1.0f, 1.0f, {127, 255, 0}},    // sector 1, q = 0.5 truncated
      {0.5f, 1.0f, 1.0f, {0, 255, 255}},     // sector 3
      {0.75f, 0.5f, 0.8f, {153, 102, 204}},  // sector 4, f = 0.5
      {-1.0f, 0.0f, 0.5f, {127, 127, 127}},  // no hue: clamps to 0
      {0.9f, 1.0f, 1.0f, {255, 0, 153}},     // sector 5
  };
  for (const Case& c : cases) {
    // No expected colour contains a 1, so a component the conversion failed to write would show up
    // as a mismatch.
    uint8_t r = 1, g = 1, b = 1;
    KvHsvToRgb(c.h, c.s, c.v, &r, &g, &b);
    // The extra parentheses around Rgb{...} are needed because the preprocessor would otherwise
    // split the macro's arguments at the commas inside the braces.
    EXPECT_EQ((Rgb{r, g, b}), c.expected) << c.h << " " << c.s << " " << c.v;
  }
}

// A hue of 1.0 is not wrapped round to red: times six it is 6, past the last sector, 5. The three
// different starting values also reveal a write to just one output.
TEST(HsvToRgb, HueOfOneOrMoreWritesNothing) {
  for (float h : {1.0f, 2.0f}) {
    uint8_t r = 7, g = 8, b = 9;
    KvHsvToRgb(h, 1.0f, 1.0f, &r, &g, &b);
    EXPECT_EQ((Rgb{r, g, b}), (Rgb{7, 8, 9}));
  }
}

// ---------------------------------------------------------------------------
// Gamma
// ---------------------------------------------------------------------------

TEST_F(ColourTableTest, GammaTablesFollowTheDeviceGamma) {
  // Encoding raises i / 255 to 1 / gamma and decoding raises it to gamma, both rounded to nearest.
  // At gamma 2, 64 encodes to 255 * sqrt(64 / 255) = 127.7, so 128, and decodes to 64 * 64 / 255 =
  // 16.06, so 16.
  struct Case {
    float gamma;
    int i, encoded, decoded;
  } cases[] = {
      {2.0f, 64, 128, 16},           {2.0f, 128, 181, 64},          {20.0f / 9.0f, 1, 21, 0},
      {20.0f / 9.0f, 64, 137, 12},   {20.0f / 9.0f, 128, 187, 55},  {20.0f / 9.0f, 200, 229, 149},
      {20.0f / 9.0f, 254, 255, 253}, {20.0f / 9.0f, 255, 255, 255}, {20.0f / 9.0f, 0, 0, 0},
  };
  for (const Case& c : cases) {
    kvDeviceGamma = c.gamma;
    KvBuildGammaTables();
    EXPECT_EQ(kvGammaEncodeTable.value[c.i], c.encoded) << c.gamma << " " << c.i;
    EXPECT_EQ(kvGammaDecodeTable.value[c.i], c.decoded) << c.gamma << " " << c.i;
  }
  // With an exponent of 1 both tables must be the identity. Several later tests rely on this to
  // treat palette values as linear ones.
  kvDeviceGamma = 1.0f;
  KvBuildGammaTables();
  for (int i = 0; i < 256; i++) {
    ASSERT_EQ(kvGammaEncodeTable.value[i], i);
    ASSERT_EQ(kvGammaDecodeTable.value[i], i);
  }
}

TEST_F(ColourTableTest, SetDeviceGammaIgnoresZeroAndNegative) {
  // The setter stores the float unchanged, so exact comparison is valid here. The two refused
  // values must leave 2.2 in force rather than reset it.
  KvSetDeviceGamma(2.2f);
  EXPECT_EQ(kvDeviceGamma, 2.2f);
  KvSetDeviceGamma(0.0f);
  KvSetDeviceGamma(-1.0f);
  EXPECT_EQ(kvDeviceGamma, 2.2f);
}

TEST_F(ColourTableTest, GammaRgbMapsThroughTheTablesInPlace) {
  kvDeviceGamma = 2.0f;
  KvBuildGammaTables();
  uint8_t c[3] = {64, 128, 0};
  // Source and destination are the same array, so a component must be read before its own slot is
  // overwritten.
  KvGammaDecodeRgb(c, c);
  EXPECT_EQ(at(c, 0), (Rgb{16, 64, 0}));
  // The round trip is exact for these values, since 16 encodes back to 64 and 64 to 128. It is not
  // so in general: at gamma 20/9, entry 1 decodes to 0 and cannot be recovered.
  KvGammaEncodeRgb(c, c);
  EXPECT_EQ(at(c, 0), (Rgb{64, 128, 0}));
}

// ---------------------------------------------------------------------------
// Engine palette
// ---------------------------------------------------------------------------

TEST_F(ColourTableTest, EnginePalette) {
  // Entry 0 is black and ten ramps of 22 entries follow, starting at 1, 23, 45 and so on, which
  // makes 221. Entry 100 is the twelfth step of the ramp that starts at 89, so its brightest
  // components are about 12 * 12 = 144.
  struct Case {
    float gamma;
    int entry;
    Rgb expected;
  } cases[] = {
      {1.0f, 0, {0, 0, 0}},
      {1.0f, 1, {12, 12, 12}},
      {1.0f, 12, {144, 144, 144}},
      {1.0f, 16, {192, 192, 192}},
      {1.0f, 17, {204, 204, 204}},
      {1.0f, 22, {246, 246, 246}},  // the grey ramp's last step, not the next ramp's black
      {1.0f, 23, {12, 0, 0}},
      {1.0f, 39, {204, 0, 0}},
      {1.0f, 44, {246, 205, 205}},
      {1.0f, 45, {12, 6, 6}},
      {1.0f, 66, {246, 225, 225}},
      {1.0f, 70, {48, 23, 0}},
      {1.0f, 100, {144, 143, 0}},
      {1.0f, 120, {0, 120, 0}},
      {1.0f, 150, {123, 212, 123}},
      {1.0f, 160, {0, 72, 72}},
      {1.0f, 190, {0, 0, 168}},
      {1.0f, 210, {143, 0, 144}},
      {1.0f, 220, {246, 205, 246}},
      // Gamma-encoded at the default gamma.
      {20.0f / 9.0f, 0, {0, 0, 0}},
      {20.0f / 9.0f, 1, {64, 64, 64}},
      {20.0f / 9.0f, 12, {197, 197, 197}},
      {20.0f / 9.0f, 22, {251, 251, 251}},
      {20.0f / 9.0f, 23, {64, 0, 0}},
      {20.0f / 9.0f, 44, {251, 231, 231}},
      {20.0f / 9.0f, 70, {120, 86, 0}},
      {20.0f / 9.0f, 150, {184, 235, 184}},
      {20.0f / 9.0f, 220, {251, 231, 251}},
  };
  uint8_t palette[221 * 3];
  for (const Case& c : cases) {
    // The gamma has to be set before the build, because the palette is written already encoded for
    // it. The build returns the number of entries, not of bytes.
    kvDeviceGamma = c.gamma;
    EXPECT_EQ(KvBuildEnginePalette(palette), 221);
    EXPECT_EQ(at(palette, c.entry), c.expected) << c.gamma << " " << c.entry;
  }
}

// ---------------------------------------------------------------------------
// Matchable set
// ---------------------------------------------------------------------------

TEST_F(ColourTableTest, MatchableSetStartsWithTheUnreservedEntries) {
  // This reads the set as the process started with it, so it depends on the fixture restoring the
  // set after tests that change it.
  for (int e = 0; e < 256; e++) EXPECT_EQ(KvIsColorMatchable(e), e >= 10 && e <= 245 ? 2 : 1) << e;
}

TEST_F(ColourTableTest, SetColorMatchable) {
  // Success returns the entry itself and refusal returns -1. State 2 means matchable and 1 not
  // matchable; no other state is accepted.
  EXPECT_EQ(KvSetColorMatchable(100, 1), 100);
  EXPECT_EQ(KvIsColorMatchable(100), 1);
  EXPECT_EQ(KvSetColorMatchable(100, 2), 100);
  EXPECT_EQ(KvIsColorMatchable(100), 2);
  // Entry 3 starts outside the matchable range 10 to 245, but that is just a default and it can be
  // switched on.
  EXPECT_EQ(KvSetColorMatchable(3, 2), 3);
  EXPECT_EQ(KvIsColorMatchable(3), 2);
  EXPECT_EQ(KvGetError(), 0);

  EXPECT_EQ(KvSetColorMatchable(100, 0), -1);
  // The error is taken after each refused call, so that the next check sees the error of its own
  // call.
  EXPECT_EQ(KvTakeError(), 46);
  EXPECT_EQ(KvSetColorMatchable(100, 3), -1);
  EXPECT_EQ(KvTakeError(), 46);
  EXPECT_EQ(KvIsColorMatchable(100), 2);
  // Entries outside the palette are refused and never matchable.
  EXPECT_EQ(KvSetColorMatchable(256, 2), -1);
  // An entry out of range gives the same answer as a valid entry that is not matchable, so the
  // result cannot tell the two apart.
  EXPECT_EQ(KvIsColorMatchable(-1), 1);
}

TEST_F(ColourTableTest, RepeatedDecodedColourListsOnlyTheLowerEntry) {
  kvDeviceGamma = 20.0f / 9.0f;
  useGreyPalette();
  // Entry 1 decodes to 0 at this gamma, like entry 0; entry 200 is made the
  // same colour as entry 240.
  setEntry(200, 240, 240, 240);
  // Building the gamma tables also builds the octree from the decoded palette, so palette, gamma
  // and matchable set must all be in place first.
  KvBuildGammaTables();
  ASSERT_NE(kvColorOctree.root, nullptr);
  const KvOctreeNode* root = kvColorOctree.root;
  // The list is copied before any lookup, because lookups divide the tree and the root is a plain
  // list just after a build.
  std::vector<int> listed(root->entries, root->entries + root->count);
  EXPECT_EQ(listed[0], 0);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), 1), 0);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), 200), 1);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), 240), 0);
  // The octree holds linear colours, so a palette value has to be decoded before it is looked up.
  const uint8_t linear240[3] = {kvGammaDecodeTable.value[240], kvGammaDecodeTable.value[240],
                                kvGammaDecodeTable.value[240]};
  EXPECT_EQ(KvOctreeNearest(linear240), 200);
}

TEST_F(ColourTableTest, MatchableChangesTakeEffectAtTheNextBuild) {
  kvDeviceGamma = 1.0f;
  useGreyPalette();
  KvBuildGammaTables();
  const uint8_t grey[3] = {77, 77, 77};
  EXPECT_EQ(KvOctreeNearest(grey), 77);
  KvSetColorMatchable(77, 1);
  // The octree is a snapshot of the matchable set at build time, so entry 77 is still found until
  // the tables are built again.
  EXPECT_EQ(KvOctreeNearest(grey), 77);
  KvBuildGammaTables();
  const int32_t now = KvOctreeNearest(grey);  // 76 and 78 are equally near
  EXPECT_TRUE(now == 76 || now == 78) << now;
}

TEST_F(ColourTableTest, NoMatchableEntryLeavesNoOctree) {
  for (uint32_t& w : kvMatchableSet.word) w = 0;
  KvBuildGammaTables();
  EXPECT_EQ(kvColorOctree.root, nullptr);
  const uint8_t grey[3] = {77, 77, 77};
  // Callers must handle -1 as "no entry". Where the tables store it in a byte, it appears as 255.
  EXPECT_EQ(KvOctreeNearest(grey), -1);
}

// ---------------------------------------------------------------------------
// Intensity ramps
// ---------------------------------------------------------------------------

TEST_F(ColourTableTest, IntensityRampFadesFromTheEngineColourAndThenToWhite) {
  uint8_t grey[32 * 3], red[32 * 3];
  // The arguments are hue and saturation, and a negative hue with saturation 0 gives grey. The
  // fixture has set the engine colour to black, so the lower levels fade from black.
  KvBuildIntensityRamp(grey, -1.0f, 0.0f);
  KvBuildIntensityRamp(red, 0.0f, 1.0f);
  struct Case {
    int level;
    Rgb grey, red;
  } cases[] = {
      {0, {0, 0, 0}, {0, 0, 0}},
      {2, {1, 1, 1}, {1, 0, 0}},
      {12, {54, 54, 54}, {54, 0, 0}},
      {23, {198, 198, 198}, {198, 0, 0}},    // the last level below the knee
      {24, {208, 208, 208}, {208, 20, 20}},  // the first above it: paler
      {28, {235, 235, 235}, {235, 144, 144}},
      {31, {255, 255, 255}, {255, 255, 255}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(at(grey, c.level), c.grey) << c.level;
    EXPECT_EQ(at(red, c.level), c.red) << c.level;
  }
}

TEST_F(ColourTableTest, IntensityRampBelowTheKneeMixesTheEngineColour) {
  // Engine colours are 16.16 fixed point: 32768 is a half and 65536 is 1.0. The latter becomes 256
  // of 256, held to 255 in a byte. At level 12 the weights 132 and 124 add up to 256, so red is
  // (13860 + 15872) >> 8 = 116.
  setEngineColour(32768, 65536, 0);
  uint8_t grey[32 * 3];
  KvBuildIntensityRamp(grey, -1.0f, 0.0f);
  // Level 0 is the engine colour itself: (32768 + 128) >> 8 = 128 of 256.
  EXPECT_EQ(at(grey, 0), (Rgb{128, 255, 0}));
  // Level 12: colour 105 x 132, engine colour x 124, over 256.
  EXPECT_EQ(at(grey, 12),
            (Rgb{(105 * 132 + 128 * 124) >> 8, (105 * 132 + 256 * 124) >> 8, (105 * 132) >> 8}));
  // Above the knee the engine colour plays no part.
  EXPECT_EQ(at(grey, 24), (Rgb{208, 208, 208}));
}

TEST_F(ColourTableTest, SineRampRisesFasterAndStillEndsWhite) {
  uint8_t linear[32 * 3], sine[32 * 3];
  KvBuildIntensityRamp(linear, -1.0f, 0.0f);
  kvRampSine = 1;
  KvBuildIntensityRamp(sine, -1.0f, 0.0f);
  // The three levels lie below the knee, where the curves differ. Comparing red is enough, as the
  // components of a grey are equal.
  for (int level : {4, 8, 16}) EXPECT_GT(at(sine, level).r, at(linear, level).r) << level;
  EXPECT_EQ(at(sine, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(at(sine, 31), (Rgb{255, 255, 255}));
}

TEST_F(ColourTableTest, DegenerateKneesStayWithinTheComponentRange) {
  // Knees of 0 and 1 leave one of the ramp's two parts without length, and 1e-30 leaves it almost
  // none, so a division by that length can overflow. Nothing is compared, because a byte cannot
  // show an out-of-range value.
  for (float knee : {0.0f, 1.0f, 1e-30f, -0.5f}) {
    kvRampKnee = knee;
    uint8_t ramp[32 * 3];
    KvBuildIntensityRamp(ramp, 0.5f, 1.0f);  // must not convert an infinity
  }
}

// ---------------------------------------------------------------------------
// Colour ramps and shade tables
// ---------------------------------------------------------------------------

TEST_F(ColourTableTest, ShadeTableOfAGreyPaletteAtGammaOne) {
  kvDeviceGamma = 1.0f;
  useGreyPalette();
  // This call builds the gamma tables and octree itself, so setting the inputs is enough. With
  // entry i the grey i at gamma 1, the nearest entry's number equals the mixed intensity, and
  // table bytes can be checked as plain arithmetic.
  KvBuildShadeTables();
  const uint8_t* shade = kvShadeTable->bytes;
  for (int c = 0; c < 256; c++) {
    EXPECT_EQ(shade[0 * 256 + c], 0) << c;                       // black engine colour
    EXPECT_EQ(shade[23 * 256 + c], (253 * c) >> 8) << c;         // a = 64831, wP = 253
    EXPECT_EQ(shade[24 * 256 + c], (231 * c + 6400) >> 8) << c;  // first level above the knee
    EXPECT_EQ(shade[31 * 256 + c], 255) << c;                    // white
  }
  struct Case {
    // Level 12 keeps 132/256 of a colour over black, so colour 100 gives 13200 >> 8 = 51. Above
    // the knee white is mixed in, which is why colour 0 reaches 157 at level 28.
    int level, colour, expected;
  } cases[] = {{12, 100, 51}, {4, 255, 43}, {7, 200, 60}, {28, 0, 157}, {28, 100, 195}};
  for (const Case& c : cases)
    EXPECT_EQ(shade[c.level * 256 + c.colour], c.expected) << c.level << " " << c.colour;
}

TEST_F(ColourTableTest, ShadeTableFadesToTheEngineColour) {
  kvDeviceGamma = 1.0f;
  useGreyPalette();
  setEngineColour(32768, 32768, 32768);
  KvBuildShadeTables();
  for (int c = 0; c < 256; c++) {
    EXPECT_EQ(kvShadeTable->bytes[c], 128) << c;
    // For colour 100 this is (13200 + 15872) >> 8 = 113, between the colour and the engine grey
    // 128.
    EXPECT_EQ(kvShadeTable->bytes[12 * 256 + c], (c * 132 + 128 * 124) >> 8) << c;
  }
}

TEST_F(ColourTableTest, GreyRampOfAGreyPalette) {
  kvDeviceGamma = 1.0f;
  useGreyPalette();
  KvBuildShadeTables();
  // These are the grey intensities themselves, since the palette maps an intensity to the entry of
  // the same number. Levels 12, 23 and 24 give 54, 198 and 208, as in the intensity ramp test.
  const int expected[32] = {0,   0,   1,   3,   6,   9,   13,  18,  24,  30,  37,
                            45,  54,  63,  73,  84,  96,  108, 121, 135, 150, 166,
                            182, 198, 208, 215, 222, 228, 235, 241, 248, 255};
  for (int i = 0; i < 32; i++)
    EXPECT_EQ(kvColourRampTable->bytes[kKvGreyRampOffset + i], expected[i]) << i;
}

// The device palette as the Windows display device loads it: the engine
// palette in entries 10..230, the rest white, entries 10..230 matchable.
class EnginePaletteShadeTest : public ColourTableTest {
 protected:
  void SetUp() override {
    // The base fixture must run first: it saves the palette, gamma and matchable set that the rest
    // of this method overwrites. googletest calls just the override, so the call has to be
    // explicit.
    ColourTableTest::SetUp();
    kvDeviceGamma = 20.0f / 9.0f;
    uint8_t palette[221 * 3];
    KvBuildEnginePalette(palette);
    // Entries 0 to 9 stay black after the loops below. They are not matchable, so black must be
    // found at entry 10.
    for (int i = 0; i < 256; i++) setEntry(i, 0, 0, 0);
    for (int i = 0; i < 221; i++)
      setEntry(10 + i, palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]);
    for (int i = 231; i < 256; i++) setEntry(i, 255, 255, 255);
    // The set is cleared first because by default it also contains 231 to 245, which are white
    // here and would win over the palette's own brightest entry.
    for (uint32_t& w : kvMatchableSet.word) w = 0;
    for (int i = 10; i <= 230; i++) KvSetColorMatchable(i, 2);
  }

  // Squared distance from a linear colour to a palette entry's linear colour.
  static int distance(const uint8_t* rgb, int entry) {
    // Both sides are linear, so the gamma tables must have been built for the current gamma. Using
    // int keeps the differences signed, and the largest sum, 3 * 255 * 255 = 195075, fits easily.
    const int c[3] = {kvGammaDecodeTable.value[kvDevicePalette.red[entry]],
                      kvGammaDecodeTable.value[kvDevicePalette.green[entry]],
                      kvGammaDecodeTable.value[kvDevicePalette.blue[entry]]};
    int d = 0;
    for (int i = 0; i < 3; i++) d += (rgb[i] - c[i]) * (rgb[i] - c[i]);
    return d;
  }

  static int nearestDistance(const uint8_t* rgb) {
    int best = 1 << 30;
    // The range must match the entries made matchable in SetUp, or the exhaustive search and the
    // octree would choose from different sets.
    for (int e = 10; e <= 230; e++) best = std::min(best, distance(rgb, e));
    return best;
  }
};

TEST_F(EnginePaletteShadeTest, RampAndShadeEntries) {
  KvBuildShadeTables();
  // Offset / 32 is the ramp, with four saturations to a hue. Offset 1607 is ramp 50, level 7; 1639
  // is position 7 of ramp 51, which is odd, so it holds level 31 - 7 = 24.
  struct Case {
    int offset, entry;
  } ramps[] = {
      {0, 10},    // hue 0, saturation 0.25, level 0: black
      {5, 55},    // level 5
      {31, 32},   // level 31: the palette's brightest white
      {96, 32},   // ramp 3 (saturation 1.0) is reversed: level 31 first
      {127, 10},  // and level 0 last
      {1607, 143}, {1639, 138}, {4608, 10}, {4639, 32},  // the grey ramp
  };
  for (const auto& c : ramps) EXPECT_EQ(kvColourRampTable->bytes[c.offset], c.entry) << c.offset;
  struct ShadeCase {
    // Level 0 gives entry 10, the matchable black, and level 31 gives 32, the brightest grey,
    // whatever the colour. At level 23 a colour keeps 253/256 of itself, so its nearest entry is
    // still its own.
    int level, colour, entry;
  } shades[] = {
      {0, 10, 10},  {0, 100, 10},   {12, 12, 11}, {12, 150, 146}, {23, 50, 50},  {23, 200, 200},
      {24, 30, 30}, {24, 120, 120}, {28, 70, 75}, {31, 10, 32},   {31, 200, 32},
  };
  for (const auto& c : shades)
    EXPECT_EQ(kvShadeTable->bytes[c.level * 256 + c.colour], c.entry) << c.level << " " << c.colour;
}

// Every ramp byte is a nearest entry of its intensity colour, stored at its
// level's position (reversed in odd ramps), checked against an exhaustive
// search.
TEST_F(EnginePaletteShadeTest, EveryRampByteIsANearestColour) {
  // Three different components tint the levels below the knee, so a swapped channel would change
  // the chosen entries.
  setEngineColour(20000, 30000, 40000);
  KvBuildShadeTables();
  uint8_t ramp[32 * 3];
  // The bound is inclusive because the grey ramp is stored after the kKvRampCount coloured ones.
  for (int r = 0; r <= kKvRampCount; r++) {
    const bool grey = r == kKvRampCount;
    // Ramp 51 has hue 12 / 36 and saturation (3 + 1) * 0.25 = 1.0. These steps must agree with the
    // ones the table builder uses.
    KvBuildIntensityRamp(ramp, grey ? -1.0f : float(r / 4) * 0.027777778f,
                         grey ? 0.0f : float(r % 4 + 1) * 0.25f);
    for (int level = 0; level < 32; level++) {
      const int position = !grey && (r & 1) ? 31 - level : level;
      const int entry = kvColourRampTable->bytes[r * 32 + position];
      // Distances are compared instead of entry numbers, because two entries can be equally near
      // and either is a right answer.
      ASSERT_EQ(distance(&ramp[3 * level], entry), nearestDistance(&ramp[3 * level]))
          << "ramp " << r << " level " << level;
    }
  }
}

TEST_F(EnginePaletteShadeTest, RebuildLeavesAFreshOctree) {
  KvBuildGammaTables();
  ASSERT_NE(kvColorOctree.root, nullptr);
  // The count is kept as a number and the root is read again later, since the rebuild replaces the
  // tree's contents.
  const int32_t distinct = kvColorOctree.root->count;
  EXPECT_GT(distinct, 8);
  // The lookups of the rebuild divide the tree; its last step starts it
  // again as one leaf of the distinct matchable entries.
  KvBuildShadeTables();
  ASSERT_NE(kvColorOctree.root, nullptr);
  EXPECT_EQ(kvColorOctree.root->count, distinct);
}

TEST_F(ColourTableTest, BuildsThroughTheCurrentPointers) {
  kvDeviceGamma = 1.0f;
  useGreyPalette();
  KvShadeTable* own = kvShadeTable;
  KvColourRampTable* ownRamps = kvColourRampTable;
  // The blocks are larger than the tables to leave room for alignment. The aligned start lies past
  // the block's own address, so the malloc pointer has to be kept for free().
  void* shadeBlock = std::malloc(kKvShadeBlockBytes);
  void* rampBlock = std::malloc(kKvColourRampBlockBytes);
  auto* second = reinterpret_cast<KvShadeTable*>(KvAlignTableBlock(shadeBlock));
  auto* secondRamps = reinterpret_cast<KvColourRampTable*>(KvAlignTableBlock(rampBlock));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % 256, 0u);
  EXPECT_GT(reinterpret_cast<uint8_t*>(second), static_cast<uint8_t*>(shadeBlock));

  // Build the second pair with a grey fade colour, then restore the pointers.
  kvShadeTable = second;
  kvColourRampTable = secondRamps;
  setEngineColour(32768, 32768, 32768);
  KvBuildShadeTables();
  kvShadeTable = own;
  kvColourRampTable = ownRamps;

  EXPECT_EQ(second->bytes[0 * 256 + 200], 128);
  EXPECT_EQ(second->bytes[31 * 256 + 0], 255);
  EXPECT_EQ(secondRamps->bytes[kKvGreyRampOffset + 31], 255);
  // The engine's tables are zero after allocation, so a zero where white belongs proves that the
  // build did not touch them.
  EXPECT_EQ(own->bytes[31 * 256 + 0], 0);  // never built
  EXPECT_EQ(ownRamps->bytes[kKvGreyRampOffset + 31], 0);

  // Freeing frees only the engine's own blocks, even with the caller's
  // selected, and clears both pointers.
  kvShadeTable = second;
  kvColourRampTable = secondRamps;
  // After this call own and ownRamps dangle and must not be read. TearDown frees again, so a
  // second call with both pointers null has to be harmless.
  KvFreeShadeTables();
  EXPECT_EQ(kvShadeTable, nullptr);
  EXPECT_EQ(kvColourRampTable, nullptr);
  second->bytes[0] = 1;  // still the caller's
  std::free(shadeBlock);
  std::free(rampBlock);
}

TEST_F(ColourTableTest, NothingIsBuiltAtOtherDepthsOrWithoutTables) {
  kvDeviceGamma = 1.0f;
  useGreyPalette();
  // Level 31 would be 255 after any build, so a zero there shows that nothing was written.
  kvEngine->device.depth = 16;
  KvBuildShadeTables();
  EXPECT_EQ(kvShadeTable->bytes[31 * 256], 0);
  // Depth goes back to 8 so that the null ramp pointer is the one reason left for not building.
  // The shade table must stay untouched too, although it exists.
  kvEngine->device.depth = 8;
  KvColourRampTable* ramps = kvColourRampTable;
  kvColourRampTable = nullptr;
  KvBuildShadeTables();  // does not write through the null pointer
  EXPECT_EQ(kvShadeTable->bytes[31 * 256], 0);
  kvColourRampTable = ramps;
}

TEST_F(ColourTableTest, NoOctreeStoresEntry255) {
  for (uint32_t& w : kvMatchableSet.word) w = 0;
  KvBuildShadeTables();
  // The offsets are arbitrary samples. A failed lookup gives -1, which becomes 255 when narrowed
  // to a byte.
  EXPECT_EQ(kvShadeTable->bytes[5 * 256 + 17], 255);
  EXPECT_EQ(kvColourRampTable->bytes[100], 255);
}

// ---------------------------------------------------------------------------
// Accessors the span code uses: levels past the table are clamped.
// ---------------------------------------------------------------------------

TEST_F(ColourTableTest, ShadeAndRampAccessorsClampTheLevel) {
  // Each shade byte holds its own row, and each ramp byte below its position in the ramp, so a
  // value read back tells where the accessor looked.
  for (int i = 0; i < kKvShadeTableBytes; i++) kvShadeTable->bytes[i] = uint8_t(i >> 8);
  for (int i = 0; i < kKvColourRampTableBytes; i++) kvColourRampTable->bytes[i] = uint8_t(i & 31);
  struct Case {
    int level, row;
  } rows[] = {{0, 0}, {7, 7}, {31, 31}, {32, 31}, {1000, 31}, {-1, 0}};
  for (const Case& c : rows) {
    EXPECT_EQ(KvShadeRow(kvShadeTable, c.level), kvShadeTable->bytes + c.row * 256) << c.level;
    EXPECT_EQ(KvShadeEntry(kvShadeTable, c.level, 9), c.row) << c.level;
  }
  // Ramp 3 starts at 96; positions past either end stay in the ramp.
  struct RampCase {
    // Start 104 lies 8 bytes inside ramp 3, yet position 5 must read 5 and not 13: the position
    // counts from the ramp's first byte, 96.
    uint32_t start;
    int position, expected;
  } ramps[] = {{96, 0, 0},  {96, 31, 31}, {96, 32, 31},
               {96, -3, 0}, {104, 5, 5},  {kKvGreyRampOffset, 40, 31}};
  for (const RampCase& c : ramps)
    EXPECT_EQ(KvRampEntry(kvColourRampTable, c.start, c.position), c.expected)
        << c.start << " " << c.position;
  // Smooth spans: ramp 3 of page 0 starts at 0x60 in the page; value 0x7F80
  // plus dither 0x80 is 0x8000, one past the ramp's last byte.
  EXPECT_EQ(KvSmoothRampEntry(kvColourRampTable, 96, 0x6000 + 0x0A80), 10);
  // The high byte of the value is the offset in the page: 0x6A80 gives 0x6A = 106, position 10.
  // Without the hold, 0x8000 would read byte 128, the first of ramp 4, and return 0 instead of 31.
  EXPECT_EQ(KvSmoothRampEntry(kvColourRampTable, 96, 0x7F80 + 0x80), 31);
  // 0x5F is byte 95, the last of ramp 2, which holds 31. The expected 0 shows that the offset was
  // raised to the start of ramp 3.
  EXPECT_EQ(KvSmoothRampEntry(kvColourRampTable, 96, 0x5F00), 0);
}

}  // namespace
