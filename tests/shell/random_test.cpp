#include <gtest/gtest.h>

#include <vector>

#include "shell/random.h"

namespace {

std::vector<int32_t> draws(int n) {
  std::vector<int32_t> out;
  for (int i = 0; i < n; i++) out.push_back(bsdRandom());
  return out;
}

TEST(BsdRandom, UnseededStartsFromTheLibraryTable) {
  // Words of the 4.3BSD table as published, with the indices it starts at.
  EXPECT_EQ(bsdRandomState.words[0], 0x9a319039u);
  EXPECT_EQ(bsdRandomState.words[1], 0x32d9c024u);
  EXPECT_EQ(bsdRandomState.words[15], 0x2d436b86u);
  EXPECT_EQ(bsdRandomState.words[30], 0x27fb47b9u);
  EXPECT_EQ(bsdRandomState.front, 3);
  EXPECT_EQ(bsdRandomState.rear, 0);
  EXPECT_EQ(bsdRandomState.type, 3);
  EXPECT_EQ(bsdRandomState.degree, 31);
  EXPECT_EQ(bsdRandomState.separation, 3);
}

TEST(BsdRandom, UnseededEqualsSeededWithOne) {
  std::vector<int32_t> unseeded = draws(1000);
  bsdSrandom(1);
  EXPECT_EQ(draws(1000), unseeded);
  BsdRandomState one = bsdSeededState(1);
  bsdSrandom(1);
  for (int i = 0; i < 31; i++) EXPECT_EQ(bsdRandomState.words[i], one.words[i]);
}

TEST(BsdRandom, SequencesAfterSeveralSeeds) {
  struct Case {
    uint32_t seed;
    int32_t first[5];
  };
  const Case cases[] = {
      {1, {2078917053, 143302914, 1027100827, 1953210302, 755253631}},
      {0, {1990395451, 1950343301, 404384196, 1972190027, 2046836396}},
      {2, {19955008, 483746175, 1649817459, 1934230577, 1611154514}},
      {12345, {1720401481, 2096901210, 1997223871, 1743202534, 376205223}},
      {0xFFFFFFFFu, {1901873848, 1609900040, 1929151212, 1991169752, 1190935513}},
  };
  for (const auto& c : cases) {
    bsdSrandom(c.seed);
    std::vector<int32_t> got = draws(5);
    for (int i = 0; i < 5; i++)
      EXPECT_EQ(got[size_t(i)], c.first[i]) << "seed " << c.seed << " draw " << i;
  }
}

TEST(BsdRandom, ReseedingRepeatsTheSequence) {
  bsdSrandom(977);
  std::vector<int32_t> a = draws(400);
  draws(17);
  bsdSrandom(977);
  EXPECT_EQ(draws(400), a);
  bsdSrandom(978);
  EXPECT_NE(draws(400), a);
}

// One draw worked by hand: the rear word is added into the front word with
// a 32-bit wrap, and the sum is shifted right without its sign, so a sum
// with the top bit set gives a large positive result, never a negative one.
// Then the indices move on, each going back to word 0 past word 30.
TEST(BsdRandom, ADrawAddsTheRearWordAndShiftsTheSumUnsigned) {
  struct Case {
    int32_t front, rear;
    uint32_t frontWord, rearWord;
    uint32_t sum;
    int32_t result;
    int32_t nextFront, nextRear;
  };
  const Case cases[] = {
      {3, 0, 5, 7, 12, 6, 4, 1},
      {3, 0, 0xF0000000u, 2, 0xF0000002u, 0x78000001, 4, 1},  // top bit set
      {10, 7, 0xFFFFFFFEu, 4, 2, 1, 11, 8},                   // the sum wraps
      {30, 27, 0x80000000u, 0x80000000u, 0, 0, 0, 28},        // front goes back to 0
      {2, 30, 1, 0xFFFFFFFFu, 0, 0, 3, 0},                    // rear goes back to 0
      {5, 2, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFF, 6, 3},
  };
  for (const Case& c : cases) {
    bsdSrandom(1);
    bsdRandomState.front = c.front;
    bsdRandomState.rear = c.rear;
    bsdRandomState.words[c.front] = c.frontWord;
    bsdRandomState.words[c.rear] = c.rearWord;
    EXPECT_EQ(bsdRandom(), c.result) << std::hex << c.frontWord << " + " << c.rearWord;
    EXPECT_EQ(bsdRandomState.words[c.front], c.sum);
    EXPECT_EQ(bsdRandomState.front, c.nextFront);
    EXPECT_EQ(bsdRandomState.rear, c.nextRear);
  }
}

// Callers reduce draws with masks (bsdRandom() & 3 chooses a demo): every
// value of a two-bit mask comes up about as often as the others.
TEST(BsdRandom, EveryValueOfATwoBitMaskComesUp) {
  for (uint32_t seed : {1u, 0u, 0x80000000u, 0xFFFFFFFFu, 31u}) {
    bsdSrandom(seed);
    int lowBits[4] = {};
    for (int i = 0; i < 20000; i++) lowBits[bsdRandom() & 3]++;
    for (int n : lowBits) EXPECT_GT(n, 4000) << "seed " << seed;
  }
}

}  // namespace
