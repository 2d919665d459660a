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

TEST(BsdRandom, ResultsAreNeverNegative) {
  for (uint32_t seed : {1u, 0u, 0x80000000u, 0xFFFFFFFFu, 31u}) {
    bsdSrandom(seed);
    int lowBits[4] = {};
    for (int i = 0; i < 20000; i++) {
      int32_t r = bsdRandom();
      ASSERT_GE(r, 0) << "seed " << seed;
      lowBits[r & 3]++;
    }
    // Every value of a two-bit mask comes up, as callers rely on.
    for (int n : lowBits) EXPECT_GT(n, 4000) << "seed " << seed;
  }
}

}  // namespace
