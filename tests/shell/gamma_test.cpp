// The gamma table and the palette fader.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "shell/clock.h"
#include "tests/shell/display_fixture.h"

namespace {

// At gamma 1 the exponent is 1, so the table must be the identity, which the later tests rely on.
// Entries 0 and 255 stay put for any gamma taken, as 0 and 1 raised to 1 / gamma are unchanged.
TEST(GammaTable, BuiltFromTheGamma) {
  setGamma(1.0f);
  for (int i = 0; i < 256; i++) ASSERT_EQ(gammaTable[i], i);
  setGamma(2.0f);
  EXPECT_EQ(gammaTable[0], 0);
  EXPECT_EQ(gammaTable[64], 128);  // trunc(sqrt(64 / 255) x 255 + 0.5)
  EXPECT_EQ(gammaTable[255], 255);
  EXPECT_FLOAT_EQ(getGamma(), 2.0f);
  // The default 1.3, entries worked out by hand: entry 64 is
  // trunc((64 / 255)^(1 / 1.3) x 255 + 0.5) = trunc(0.34528 x 255 + 0.5) = 88.
  setGamma(1.3f);
  struct Entry {
    int index, value;
  };
  for (const Entry e : {Entry{0, 0}, Entry{1, 4}, Entry{2, 6}, Entry{10, 21}, Entry{64, 88},
                        Entry{128, 150}, Entry{200, 212}, Entry{254, 254}, Entry{255, 255}})
    EXPECT_EQ(gammaTable[e.index], e.value) << e.index;
  // Only a gamma above 0 is taken.
  std::vector<uint8_t> before(gammaTable, gammaTable + 256);
  // NaN fails every ordered comparison, so it is refused only by a test of the form gamma > 0, not
  // by one that rejects gamma <= 0. Both the stored gamma and the whole table are compared, so
  // neither may change without the other.
  for (float ignored : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    setGamma(ignored);
    EXPECT_FLOAT_EQ(getGamma(), 1.3f);
    EXPECT_EQ(std::vector<uint8_t>(gammaTable, gammaTable + 256), before);
  }
  // The table is global, so it goes back to the identity for whatever test runs next.
  setGamma(1.0f);
}

class Fader : public DisplayStack {
 protected:
  // With gamma 1 the screen shows the fader's colours merely truncated to whole numbers, and the
  // reset at the end starts each test from black.
  void SetUp() override {
    DisplayStack::SetUp();
    openStack();
    openView(0);
    setGamma(1.0f);
    resetPaletteFader();
  }
  void TearDown() override {
    // An ASSERT that fails leaves a test early, so the reader is removed here and not only at the
    // end of the test that installs it.
    setDemoDeltaReader(nullptr);
    setGamma(1.0f);
    DisplayStack::TearDown();
  }

  // The display palette's entry, channel c.
  static int shown(int i, int c) {
    // 256 entries of 4 bytes each. The check below is an EXPECT because gtest's ASSERT macros need
    // a function that returns void.
    uint8_t p[1024];
    EXPECT_TRUE(getDisplayPalette(p));
    return p[i * 4 + c];
  }
  static void expectShown(const std::vector<uint8_t>& palette) {
    uint8_t p[1024];
    ASSERT_TRUE(getDisplayPalette(p));
    // The first and last ten entries are left out, since the fader does not set them; the applyNow
    // test below pins the same limits.
    for (int i = 10; i <= 245; i++)
      for (int c = 0; c < 3; c++) ASSERT_EQ(p[i * 4 + c], palette[i * 4 + c]) << i << " " << c;
  }
  static void expectCurrent(const std::vector<uint8_t>& palette) {
    // The fader's own colours cover all 256 entries. Exact comparison works because a float holds
    // every whole number from 0 to 255.
    for (int i = 0; i < 256; i++)
      for (int c = 0; c < 3; c++)
        ASSERT_EQ(paletteFader.current[i][c], float(palette[i * 4 + c])) << i << " " << c;
  }
  template <typename F>
  static std::vector<uint8_t> makePalette(F f) {
    std::vector<uint8_t> p(1024);
    for (int i = 0; i < 256; i++)
      for (int c = 0; c < 3; c++) p[i * 4 + c] = uint8_t(f(i, c));
    return p;
  }
};

TEST_F(Fader, ResetMakesTheScreenBlackAtOnce) {
  const std::vector<uint8_t> black(1024, 0);
  expectShown(black);
  expectCurrent(black);
  EXPECT_EQ(stepPaletteFade(1.0f), 0);  // nothing left to do
}

// Fades end on their targets exactly, whichever way they go and however the
// steps fall; a falling fade would otherwise end one below for some entries.
TEST_F(Fader, FadesRisingAndFallingReachTheirTargets) {
  // The two patterns cross, so even the "falling" cases hold rising entries: entry 37, channel 0,
  // goes from 259 % 256 = 3 to 111 % 97 = 14.
  const auto bright = makePalette([](int i, int c) { return (i * 7 + c * 50) % 256; });
  const auto dim = makePalette([](int i, int c) { return (i * 3 + c * 11) % 97; });
  struct Case {
    const char* name;
    const std::vector<uint8_t>* from;
    const std::vector<uint8_t>* to;
    float duration;
    std::vector<float> deltas;
    std::vector<int32_t> results;
  };
  // A step returns 1 while the fade runs and -1 when it ends. Three steps of 0.3 make 0.9, so the
  // fourth ends a fade of 1.0; seven of 0.07 make 0.49, so the eighth ends one of 0.5. The 5.0
  // overshoots and must still land on the target.
  const Case cases[] = {
      {"rising", nullptr, &bright, 3.0f, {1.0f, 1.0f, 5.0f}, {1, 1, -1}},
      {"falling", &bright, &dim, 3.0f, {1.0f, 1.0f, 1.0f}, {1, 1, -1}},
      {"falling in uneven steps", &bright, &dim, 1.0f, {0.3f, 0.3f, 0.3f, 0.3f}, {1, 1, 1, -1}},
      {"rising in small steps",
       &dim,
       &bright,
       0.5f,
       std::vector<float>(8, 0.07f),
       {1, 1, 1, 1, 1, 1, 1, -1}},
  };
  for (const Case& c : cases) {
    resetPaletteFader();
    // A case without a starting palette fades from the black that the reset leaves; the others
    // first run a complete fade to their start.
    if (c.from) {
      fadePaletteTo(1.0f, c.from->data(), 0);
      ASSERT_EQ(stepPaletteFade(1.0f), -1) << c.name;
    }
    EXPECT_FLOAT_EQ(fadePaletteTo(c.duration, c.to->data(), 0), c.duration);
    for (size_t s = 0; s < c.deltas.size(); s++)
      EXPECT_EQ(stepPaletteFade(c.deltas[s]), c.results[s]) << c.name << " step " << s;
    expectCurrent(*c.to);
    expectShown(*c.to);
    EXPECT_EQ(stepPaletteFade(1.0f), 0) << c.name;
  }

  // The rates alone, summed step by step, fall short of the dim palette.
  int below = 0;
  // Repeats the stepping without the exact landing at the end. The cast truncates, so a sum a hair
  // under a whole number already shows one too low. Finding such entries proves that the cases
  // above really exercise the landing.
  for (int i = 0; i < 256; i++)
    for (int ch = 0; ch < 3; ch++) {
      float v = float(bright[i * 4 + ch]);
      const float rate = float((double(dim[i * 4 + ch]) - v) / 3.0);
      for (int s = 0; s < 3; s++) v = float(double(v) + double(rate) * 1.0);
      if (int(v) < dim[i * 4 + ch]) below++;
    }
  EXPECT_GT(below, 0);
}

TEST_F(Fader, FadingToOneColour) {
  fadePaletteToColour(3.0f, 1.0f, 0.5f, 0.0f);
  // The factor 1 / duration is held in single precision.
  EXPECT_EQ(paletteFader.rate[50][0], float(255.0 * double(float(1.0 / 3.0))));
  // Channel 0 rises by 255 / 3 = 85 a second, so 1.5 seconds give about 127.5, shown as 127.
  EXPECT_EQ(stepPaletteFade(1.5f), 1);
  EXPECT_EQ(shown(50, 0), 127);
  EXPECT_EQ(shown(50, 2), 0);
  EXPECT_EQ(stepPaletteFade(1.5f), -1);
  EXPECT_EQ(shown(50, 0), 255);
  EXPECT_EQ(shown(50, 1), 127);
  EXPECT_EQ(shown(50, 2), 0);
  // The fraction is lost only on the screen; the fader keeps 0.5 x 255 = 127.5.
  EXPECT_EQ(paletteFader.current[50][1], 127.5f);
}

TEST_F(Fader, TheGammaTableShapesWhatIsShown) {
  setGamma(2.0f);
  // 64 / 255 is scaled back to 64, and entry 64 of the gamma 2 table is 128.
  fadePaletteToColour(1.0f, 64.0f / 255.0f, 1.0f, 0.0f);
  EXPECT_EQ(stepPaletteFade(1.0f), -1);
  EXPECT_EQ(shown(100, 0), 128);
  EXPECT_EQ(shown(100, 1), 255);
  EXPECT_EQ(shown(100, 2), 0);
  EXPECT_EQ(paletteFader.current[100][0], 64.0f);  // the fader's own colour is not shaped
}

TEST_F(Fader, SmallDeltasOnlyReport) {
  const auto grey = makePalette([](int, int) { return 200; });
  fadePaletteTo(2.0f, grey.data(), 0);
  EXPECT_EQ(stepPaletteFade(0.00005f), 1);  // progress reported, nothing changed
  EXPECT_EQ(paletteFader.current[20][0], 0.0f);
  EXPECT_EQ(shown(20, 0), 0);
  EXPECT_FLOAT_EQ(paletteFader.remaining, 2.0f);
  // 200 over 2 seconds is 100 a second, so the value 100 also shows that the tiny step before took
  // no time off the fade.
  EXPECT_EQ(stepPaletteFade(1.0f), 1);
  EXPECT_EQ(shown(20, 0), 100);
  // NaN is treated like a tiny delta: it reports a running fade and leaves the remaining second
  // for the next step.
  EXPECT_EQ(stepPaletteFade(std::numeric_limits<float>::quiet_NaN()), 1);
  EXPECT_EQ(stepPaletteFade(1.0f), -1);
  // The finished state lasts through tiny deltas and is cleared only by the next full step, which
  // still reports 0 itself.
  EXPECT_EQ(stepPaletteFade(0.00005f), -1);  // finished
  EXPECT_EQ(stepPaletteFade(1.0f), 0);       // nothing to do
}

TEST_F(Fader, ANewFadeCarriesOnFromTheCurrentColours) {
  fadePaletteToColour(2.0f, 1.0f, 1.0f, 1.0f);
  EXPECT_EQ(stepPaletteFade(1.0f), 1);
  EXPECT_EQ(shown(30, 0), 127);
  // The new fade starts from the unrounded 127.5 and takes one second of its own, so half a second
  // later 63.75 is left, shown as 63.
  fadePaletteToColour(1.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(paletteFader.remaining, 1.0f);
  EXPECT_EQ(stepPaletteFade(0.5f), 1);
  EXPECT_EQ(shown(30, 0), 63);
  EXPECT_EQ(stepPaletteFade(0.5f), -1);
  EXPECT_EQ(shown(30, 0), 0);
}

TEST_F(Fader, ADurationThatIsNotAboveZeroJumps) {
  const auto grey = makePalette([](int, int) { return 90; });
  // Dividing by such a duration would give an infinite, negative or NaN rate, so the first step
  // has to go straight to the target.
  for (float duration : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()}) {
    resetPaletteFader();
    fadePaletteTo(duration, grey.data(), 0);
    EXPECT_EQ(stepPaletteFade(1.0f), -1) << duration;
    expectShown(grey);
  }
}

// The reader is a plain function without context, so its input and its call count live in globals,
// which the test sets before installing it.
float recordedDelta = 0.0f;
int32_t deltasRead = 0;
bool readDelta(float* delta) {
  deltasRead++;
  *delta = recordedDelta;
  return true;
}

TEST_F(Fader, AppliedAtOnceThePaletteIsTheEnginesAndTheClockSteps) {
  uint8_t before[1024];
  ASSERT_NE(KvGetPaletteEntries(0, 256, before), nullptr);
  const auto target = makePalette([](int i, int c) { return (i + c * 30) % 256; });
  recordedDelta = 0.25f;
  deltasRead = 0;
  setDemoDeltaReader(readDelta);
  const double clock = gameClock;
  EXPECT_FLOAT_EQ(fadePaletteTo(3.0f, target.data(), 1), 3.0f);
  EXPECT_EQ(deltasRead, 1);  // one clock step, reading one recorded delta
  EXPECT_EQ(frameDelta, 0.25f);
  // 0.25 is exact in binary, so the delta survives the float unchanged and the clock can be
  // compared without a tolerance.
  EXPECT_EQ(gameClock, clock + 0.25);
  uint8_t after[1024];
  ASSERT_NE(KvGetPaletteEntries(0, 256, after), nullptr);
  for (int i = 0; i < 256; i++) {
    // The engine's palette takes the target in entries 10 to 245 and keeps its earlier colours
    // outside them. Only three bytes are compared, as the fourth is not a colour channel.
    const uint8_t* expected = (i >= 10 && i <= 245) ? &target[i * 4] : &before[i * 4];
    EXPECT_EQ(std::memcmp(&after[i * 4], expected, 3), 0) << i;
  }
  EXPECT_EQ(shown(100, 0), 0);  // the screen still fades in
  // Without applyNow nothing is set and the clock stays.
  fadePaletteTo(1.0f, before, 0);
  EXPECT_EQ(deltasRead, 1);
  setDemoDeltaReader(nullptr);
}

}  // namespace
