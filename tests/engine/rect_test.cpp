/*
 * Checks the engine's rectangle arithmetic in three layers: how two rectangles relate, how one is
 * cut by another, and how a list of disjoint records grows as rectangles are added. Tables of
 * cases pin down exact results, and a pixel-grid comparison over pseudo-random input checks the
 * list as a whole. The fixture opens the engine on the null device for each test. Lists belong to
 * the test, which must keep the head returned by each insertion and free it before the engine
 * closes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/kv.h"

// Beside KvRect, where comparisons in the test library look for it.
static bool operator==(const KvRect& a, const KvRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

namespace {

std::string text(const KvRect& r) {
  char buffer[64];
  // Four 32-bit numbers of at most 11 characters plus 8 of punctuation make 52, so 64 bytes hold
  // the text with its terminator.
  std::snprintf(buffer, sizeof buffer, "(%d, %d, %d, %d)", r.x, r.y, r.width, r.height);
  return buffer;
}

// Copies the rectangles, so the result outlives the list. A null list gives an empty vector.
std::vector<KvRect> rects(const KvMetaRect* list) {
  std::vector<KvRect> out;
  for (; list; list = list->next) out.push_back(list->rect);
  return out;
}

// The list's rectangles in a fixed order, for comparing sets.
std::vector<KvRect> sorted(std::vector<KvRect> v) {
  // Ordering by bytes is not numeric order, but any consistent order will do, since both sides of
  // a comparison are sorted the same way.
  std::sort(v.begin(), v.end(),
            [](const KvRect& a, const KvRect& b) { return std::memcmp(&a, &b, sizeof a) < 0; });
  return v;
}

class RectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops an error left pending from before, so that the tests' checks for error 0 see only
    // their own calls.
    KvTakeError();
    ASSERT_EQ(KvOpenEngine("NullDevice", 0, 0, nullptr), 1);
  }
  void TearDown() override {
    KvCloseEngine();
    KvTakeError();
  }
};

TEST_F(RectTest, Classification) {
  struct Case {
    KvRect a, b;
    int32_t result;
  };
  // The result describes b as seen from a: Inside means b lies in a, Covers means b contains a.
  // Right and bottom edges are exclusive, so a rectangle ending at 10 and one starting at 10 share
  // nothing.
  const Case cases[] = {
      {{0, 0, 10, 10}, {10, 0, 10, 10}, kKvRectsDisjoint},  // touching on the right
      {{0, 0, 10, 10}, {0, 10, 10, 10}, kKvRectsDisjoint},  // touching below
      {{10, 0, 10, 10}, {0, 0, 10, 10}, kKvRectsDisjoint},
      {{0, 10, 10, 10}, {0, 0, 10, 10}, kKvRectsDisjoint},
      {{0, 0, 10, 10}, {50, 50, 1, 1}, kKvRectsDisjoint},
      {{0, 0, 10, 10}, {0, 0, 10, 10}, kKvRectInside},  // equal
      {{0, 0, 10, 10}, {2, 2, 4, 4}, kKvRectInside},
      {{2, 2, 4, 4}, {0, 0, 10, 10}, kKvRectCovers},
      {{0, 0, 10, 10}, {5, 0, 10, 10}, kKvRectsOverlap},
      {{0, 0, 10, 10}, {-3, 3, 20, 4}, kKvRectsOverlap},  // a cross
  };
  for (const auto& c : cases)
    EXPECT_EQ(KvClassifyRects(&c.a, &c.b), c.result) << text(c.a) << " " << text(c.b);
}

// The pieces are the parts of rect outside the cutter. Top and bottom take rect's full width; left
// and right take only the rows between. For the first case the areas are 30 + 30 + 12 + 12 = 84,
// which is 100 less the cutter's 16.
TEST_F(RectTest, SplitGivesTopBottomLeftRight) {
  struct Case {
    KvRect cutter, rect;
    std::vector<KvRect> pieces;
  };
  const Case cases[] = {
      {{3, 3, 4, 4}, {0, 0, 10, 10}, {{0, 0, 10, 3}, {0, 7, 10, 3}, {0, 3, 3, 4}, {7, 3, 3, 4}}},
      {{0, 0, 10, 10}, {5, 0, 10, 10}, {{10, 0, 5, 10}}},
      {{4, 2, 10, 4}, {0, 0, 10, 10}, {{0, 0, 10, 2}, {0, 6, 10, 4}, {0, 2, 4, 4}}},
      {{0, 0, 10, 10}, {4, 2, 10, 4}, {{10, 2, 4, 4}}},
      {{-5, 4, 20, 2}, {0, 0, 10, 10}, {{0, 0, 10, 4}, {0, 6, 10, 4}}},
  };
  for (const auto& c : cases) {
    KvRect out[4];
    const int32_t n = KvSplitRect(&c.cutter, &c.rect, out);
    // Has to stop the test on a mismatch, because the loop below indexes c.pieces up to n.
    ASSERT_EQ(n, int32_t(c.pieces.size())) << text(c.cutter) << " " << text(c.rect);
    for (int32_t i = 0; i < n; i++) EXPECT_EQ(out[i], c.pieces[size_t(i)]) << text(out[i]);
  }
}

TEST_F(RectTest, InsertionKeepsDisjointRecords) {
  struct Case {
    std::string what;
    std::vector<KvRect> added;  // in order
    std::vector<KvRect> result;
  };
  // In the three-piece case, cutting the new 10 x 10 square by the old record would leave three
  // pieces, while cutting the old record by the square leaves one, (10, 2, 4, 4). The cross leaves
  // only two pieces of the new rectangle, so there the old record stays whole.
  const Case cases[] = {
      {"touching rectangles stay two",
       {{0, 0, 10, 10}, {10, 0, 10, 10}},
       {{0, 0, 10, 10}, {10, 0, 10, 10}}},
      {"the same rectangle twice", {{0, 0, 10, 10}, {0, 0, 10, 10}}, {{0, 0, 10, 10}}},
      {"a rectangle inside", {{0, 0, 10, 10}, {0, 0, 10, 10}, {2, 2, 4, 4}}, {{0, 0, 10, 10}}},
      {"a covering rectangle removes what it covers",
       {{2, 2, 4, 4}, {30, 0, 5, 5}, {0, 0, 20, 20}},
       {{30, 0, 5, 5}, {0, 0, 20, 20}}},
      {"the new rectangle's one piece is added",
       {{0, 0, 10, 10}, {5, 0, 10, 10}},
       {{0, 0, 10, 10}, {10, 0, 5, 10}}},
      {"three pieces: the old record gives way instead",
       {{4, 2, 10, 4}, {0, 0, 10, 10}},
       {{10, 2, 4, 4}, {0, 0, 10, 10}}},
      {"empty rectangles add nothing", {{0, 0, 0, 5}, {0, 0, 5, 0}, {3, 3, -2, 4}}, {}},
      {"a cross: the bar and two pieces of the post",
       {{0, 4, 12, 4}, {4, 0, 4, 12}},
       {{0, 4, 12, 4}, {4, 0, 4, 4}, {4, 8, 4, 4}}},
  };
  for (const auto& c : cases) {
    KvMetaRect* list = nullptr;
    // The head has to be taken from each call: it starts as null, and a record that gets covered
    // may be the first one.
    for (const KvRect& r : c.added) list = KvAddMetaRect(list, &r);
    EXPECT_EQ(sorted(rects(list)), sorted(c.result)) << c.what;
    list = KvFreeMetaRects(list);
    EXPECT_EQ(list, nullptr);
  }
  EXPECT_EQ(KvGetError(), 0);
}

// Holds on to the record's address to show that it is altered, not replaced. The old record spans
// columns 4 to 13; the new square takes 4 to 9, leaving x 10 with width 4.
TEST_F(RectTest, ThreePieceRuleChangesTheOldRecordInPlace) {
  const KvRect old = {4, 2, 10, 4}, added = {0, 0, 10, 10};
  KvMetaRect* list = KvInsertMetaRect(nullptr, &old);
  KvMetaRect* first = list;
  list = KvInsertMetaRect(list, &added);
  EXPECT_EQ(list, first);
  EXPECT_EQ(list->rect, (KvRect{10, 2, 4, 4}));
  ASSERT_NE(list->next, nullptr);
  EXPECT_EQ(list->next->rect, added);
  KvFreeMetaRects(list);
}

// Random insertions: the records never overlap and cover exactly the union.
TEST_F(RectTest, UnionIsKeptExactly) {
  // Corners reach 39 and sizes 19, so edges end at 58 at most and the grid needs no clipping.
  constexpr int kSide = 64;
  // A fixed seed makes a failing round repeatable. The generator's low bits have short periods, so
  // the lowest eight are dropped.
  uint32_t seed = 99;
  auto next = [&](int n) {
    seed = seed * 1664525u + 1013904223u;
    return int((seed >> 8) % uint32_t(n));
  };
  for (int round = 0; round < 30; round++) {
    std::vector<uint8_t> wanted(kSide * kSide, 0);
    KvMetaRect* list = nullptr;
    for (int i = 0; i < 12; i++) {
      // Braces evaluate the four calls from left to right, which keeps the sequence the same on
      // every compiler. Sizes of 0 occur as well and mark no pixel.
      KvRect r = {next(40), next(40), next(20), next(20)};
      for (int y = r.y; y < r.y + r.height; y++)
        for (int x = r.x; x < r.x + r.width; x++) wanted[size_t(y * kSide + x)] = 1;
      list = KvAddMetaRect(list, &r);
    }
    std::vector<uint8_t> covered(kSide * kSide, 0);
    for (const KvRect& r : rects(list)) {
      // Must come before the loops below, which index covered by these coordinates without a
      // check.
      ASSERT_TRUE(r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0 && r.x + r.width <= kSide &&
                  r.y + r.height <= kSide)
          << text(r);
      // The count is compared before it rises, so a second record on a pixel fails at that pixel.
      // Covered pixels end at 1, which makes the comparison with wanted catch both gaps and
      // excess.
      for (int y = r.y; y < r.y + r.height; y++)
        for (int x = r.x; x < r.x + r.width; x++)
          ASSERT_EQ(covered[size_t(y * kSide + x)]++, 0) << "overlap at " << x << "," << y;
    }
    EXPECT_EQ(covered, wanted) << "round " << round;
    KvFreeMetaRects(list);
  }
}

}  // namespace
