// The colour octree: exact nearest entries, tie order, lazy division and
// pruning.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/engine/rasteriser/table_fixture.h"

namespace {

// Works on the global palette, gamma and tree. Every test starts without a tree and must call
// build() after its setEntry() calls, since a tree answers from the palette as it was when built.
class OctreeTest : public ColourTableTest {
 protected:
  void SetUp() override {
    ColourTableTest::SetUp();
    // Must precede KvBuildGammaTables, which takes the gamma from here. With 1.0, distance() below
    // can measure in palette components and still agree with the tree.
    kvDeviceGamma = 1.0f;  // linear and display components coincide
    KvBuildGammaTables();
    KvDestroyColorOctree();
  }

  // The order of the entries matters: it settles ties.
  void build(const std::vector<uint8_t>& entries) {
    KvBuildColorOctree(int32_t(entries.size()), entries.data());
  }

  static int distance(const uint8_t* rgb, int entry) {
    const int c[3] = {kvDevicePalette.red[entry], kvDevicePalette.green[entry],
                      kvDevicePalette.blue[entry]};
    // Squared distance, at most 3 * 255 * 255 = 195075, so an int holds it.
    int d = 0;
    for (int i = 0; i < 3; i++) d += (rgb[i] - c[i]) * (rgb[i] - c[i]);
    return d;
  }

  static int depthOf(const KvOctreeNode* node) {
    // A count of 0 marks a divided node, whose children are all followed without a null test; any
    // other count is a leaf, depth 0.
    if (node->count != 0) return 0;
    int deepest = 0;
    for (const KvOctreeNode* child : node->child) deepest = std::max(deepest, depthOf(child));
    return deepest + 1;
  }
};

// A fixed pseudo-random sequence for palettes and probe colours.
struct Sequence {
  uint32_t state;
  uint8_t next() {
    state = state * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat after few steps.
    return uint8_t(state >> 24);
  }
};

TEST_F(OctreeTest, NoTreeAnswersMinusOne) {
  const uint8_t rgb[3] = {1, 2, 3};
  EXPECT_EQ(KvOctreeNearest(rgb), -1);
  build({});
  EXPECT_EQ(kvColorOctree.root, nullptr);
  EXPECT_EQ(KvOctreeNearest(rgb), -1);
  EXPECT_EQ(KvSoftNearestColor(1, 2, 3), -1);
}

TEST_F(OctreeTest, LookupsAreExact) {
  Sequence seq{12345};
  std::vector<uint8_t> entries;
  for (int e = 0; e < 256; e++) setEntry(e, seq.next(), seq.next(), seq.next());
  // Takes entries 0, 3, ... 255, which is 86 candidates. An answer that is not a multiple of 3
  // therefore comes from outside the list.
  for (int e = 0; e < 256; e += 3) entries.push_back(uint8_t(e));
  build(entries);
  std::vector<uint8_t> probes;
  for (int i = 0; i < 3 * 4000; i++) probes.push_back(seq.next());
  for (uint8_t corner : {0, 255}) probes.insert(probes.end(), {corner, corner, corner});
  std::vector<int32_t> first;
  for (size_t i = 0; i < probes.size(); i += 3) {
    const uint8_t* rgb = &probes[i];
    const int32_t answer = KvOctreeNearest(rgb);
    ASSERT_GE(answer, 0);
    ASSERT_EQ(answer % 3, 0) << "not a candidate";
    int best = 1 << 30;
    for (uint8_t e : entries) best = std::min(best, distance(rgb, e));
    // Compares distances, not indexes: two candidates may be equally near, and either would be
    // exact.
    ASSERT_EQ(distance(rgb, answer), best)
        << int(rgb[0]) << " " << int(rgb[1]) << " " << int(rgb[2]);
    // Leaves are divided during lookups, so the second pass below goes through a more divided tree
    // than the first and must still agree with it.
    first.push_back(answer);
  }
  EXPECT_EQ(kvColorOctree.root->count, 0);  // divided
  // A side of 256 halved eight times is 1, so no box can be divided further.
  EXPECT_LE(depthOf(kvColorOctree.root), 8);
  // Once divided, the same colours give the same answers.
  for (size_t i = 0; i < probes.size(); i += 3)
    ASSERT_EQ(KvOctreeNearest(&probes[i]), first[i / 3]);
}

// Pruning decides at the edges of a box: probe every colour whose channels
// lie on or just below a multiple of 8, for a palette small enough to be
// divided only a few times and one clustered enough to be divided deeply.
TEST_F(OctreeTest, LookupsAreExactAtBoxEdges) {
  for (int palette = 0; palette < 2; palette++) {
    Sequence seq{uint32_t(777 + palette)};
    std::vector<uint8_t> entries;
    for (int e = 0; e < 12; e++) {
      // Palette 0 spreads over the whole cube. Palette 1 keeps each channel within 120 to 135, a
      // cluster that straddles the first dividing plane at 128.
      if (palette == 0)
        setEntry(e, seq.next(), seq.next(), seq.next());
      else
        setEntry(e, uint8_t(120 + (seq.next() & 15)), uint8_t(120 + (seq.next() & 15)),
                 uint8_t(120 + (seq.next() & 15)));
      entries.push_back(uint8_t(e));
    }
    build(entries);
    for (int r = 0; r < 256; r++) {
      // Leaves 64 values a channel (0, 7, 8, 15 and so on), 262144 probes for each palette.
      if (r % 8 != 0 && r % 8 != 7) continue;
      for (int g = 0; g < 256; g++) {
        if (g % 8 != 0 && g % 8 != 7) continue;
        for (int b = 0; b < 256; b++) {
          if (b % 8 != 0 && b % 8 != 7) continue;
          const uint8_t rgb[3] = {uint8_t(r), uint8_t(g), uint8_t(b)};
          int best = 1 << 30;
          for (uint8_t e : entries) best = std::min(best, distance(rgb, e));
          ASSERT_EQ(distance(rgb, KvOctreeNearest(rgb)), best) << r << " " << g << " " << b;
        }
      }
    }
  }
}

TEST_F(OctreeTest, TiesGoToTheCandidateListedFirst) {
  setEntry(5, 100, 0, 0);
  setEntry(6, 102, 0, 0);
  const uint8_t halfway[3] = {101, 0, 0};
  build({5, 6});
  // 101 is 1 away from both 100 and 102. Listing the entries the other way round below shows that
  // the position in the list decides, not the index.
  EXPECT_EQ(KvOctreeNearest(halfway), 5);
  build({6, 5});
  EXPECT_EQ(KvOctreeNearest(halfway), 6);
}

TEST_F(OctreeTest, ComparesInLinearLight) {
  kvDeviceGamma = 2.0f;
  KvBuildGammaTables();
  setEntry(20, 128, 128, 128);  // linear 64
  setEntry(21, 90, 90, 90);     // linear 32
  build({20, 21});
  const uint8_t linear[3] = {60, 60, 60};
  // The probe is already linear. It is 4 from entry 20 and 28 from entry 21; measured against the
  // display values 128 and 90, entry 21 would win.
  EXPECT_EQ(KvOctreeNearest(linear), 20);
}

TEST_F(OctreeTest, PaletteChangesWaitForTheNextBuild) {
  setEntry(1, 10, 10, 10);
  setEntry(2, 200, 200, 200);
  build({1, 2});
  const uint8_t dark[3] = {20, 20, 20};
  EXPECT_EQ(KvOctreeNearest(dark), 1);
  setEntry(1, 250, 250, 250);
  // The palette now has entry 1 at 250, farther from 20 than entry 2 at 200, but the tree still
  // holds the old 10.
  EXPECT_EQ(KvOctreeNearest(dark), 1);
  build({1, 2});
  EXPECT_EQ(KvOctreeNearest(dark), 2);
}

TEST_F(OctreeTest, OnlyLeavesOfMoreThanEightCandidatesAreDivided) {
  for (int e = 0; e < 9; e++) setEntry(e, uint8_t(e * 30), uint8_t(e * 7), uint8_t(255 - e * 30));
  const uint8_t rgb[3] = {40, 40, 40};
  build({0, 1, 2, 3, 4, 5, 6, 7});
  KvOctreeNearest(rgb);
  // Eight candidates stay in one leaf even after a lookup.
  EXPECT_EQ(kvColorOctree.root->count, 8);
  build({0, 1, 2, 3, 4, 5, 6, 7, 8});
  // Building alone divides nothing; the lookup that follows does.
  EXPECT_EQ(kvColorOctree.root->count, 9);
  KvOctreeNearest(rgb);
  ASSERT_EQ(kvColorOctree.root->count, 0);
  for (const KvOctreeNode* child : kvColorOctree.root->child) ASSERT_NE(child, nullptr);
}

TEST_F(OctreeTest, Octants) {
  const KvOctreeBox root = {{0, 0, 0}, {256, 256, 256}};
  struct Case {
    uint8_t rgb[3];
    int octant;
  } cases[] = {{{128, 128, 128}, 7}, {{127, 127, 127}, 0}, {{200, 0, 0}, 1},
               {{0, 128, 0}, 2},     {{0, 0, 255}, 4},     {{255, 0, 128}, 5}};
  // Red adds 1, green 2 and blue 4 when the channel reaches the middle of the box: {255, 0, 128}
  // gives 1 + 4 = 5.
  for (const Case& c : cases) EXPECT_EQ(KvOctreeOctant(root, c.rgb), c.octant);
  const KvOctreeBox child = KvOctreeChildBox(root, 5);
  // Octant 5 takes the upper half of red and blue and the lower half of green. The upper bounds
  // are exclusive.
  EXPECT_EQ(child.lo[0], 128);
  EXPECT_EQ(child.hi[0], 256);
  EXPECT_EQ(child.lo[1], 0);
  EXPECT_EQ(child.hi[1], 128);
  EXPECT_EQ(child.lo[2], 128);
  const KvOctreeBox grandchild = KvOctreeChildBox(child, 2);
  EXPECT_EQ(grandchild.lo[1], 64);
  EXPECT_EQ(grandchild.hi[1], 128);
  EXPECT_EQ(grandchild.hi[0], 192);
}

TEST_F(OctreeTest, CompareColorDistance) {
  setEntry(1, 10, 0, 0);
  setEntry(2, 13, 0, 0);
  build({1, 2});
  const uint8_t rgb[3] = {12, 0, 0};
  // The result is the second entry's squared distance less the first's, so a negative value
  // favours the second.
  EXPECT_EQ(KvCompareColorDistance(1, 2, rgb), 1 - 4);  // 2 is nearer
  EXPECT_EQ(KvCompareColorDistance(2, 1, rgb), 4 - 1);
}

TEST_F(OctreeTest, PruningKeepsOnlyPossibleWinners) {
  setEntry(1, 255, 0, 0);
  setEntry(2, 0, 255, 0);
  setEntry(3, 0, 0, 255);
  setEntry(4, 0, 0, 0);
  setEntry(5, 16, 16, 16);
  build({1, 2, 3, 4, 5});
  // The list is allocated with malloc because it is released with free after pruning, whatever
  // pointer the leaf then holds. Sorting drops the order, which is not under test here.
  auto pruned = [](const KvOctreeBox& box) {
    KvOctreeNode leaf{};
    leaf.count = 5;
    leaf.entries = static_cast<uint8_t*>(std::malloc(5));
    const uint8_t list[5] = {1, 2, 3, 4, 5};
    std::memcpy(leaf.entries, list, 5);
    KvPruneOctreeLeaf(&leaf, box);
    std::vector<int> kept(leaf.entries, leaf.entries + leaf.count);
    std::free(leaf.entries);
    std::sort(kept.begin(), kept.end());
    return kept;
  };
  EXPECT_EQ(pruned({{0, 0, 0}, {256, 256, 256}}), (std::vector<int>{1, 2, 3, 4, 5}));
  // The farthest colour in this box, (7, 7, 7), is 147 from black and 243 from entry 5, so black
  // wins throughout. With sides of 16 the corner (15, 15, 15) is only 3 from entry 5, so both
  // stay.
  EXPECT_EQ(pruned({{0, 0, 0}, {8, 8, 8}}), (std::vector<int>{4}));
  EXPECT_EQ(pruned({{0, 0, 0}, {16, 16, 16}}), (std::vector<int>{4, 5}));
  EXPECT_EQ(pruned({{192, 0, 0}, {256, 64, 64}}), (std::vector<int>{1}));
}

TEST_F(OctreeTest, SlotFormClampsItsChannels) {
  setEntry(1, 0, 0, 0);
  setEntry(2, 255, 255, 255);
  build({1, 2});
  // Cutting to a byte instead would turn this into (206, 255, 24), which is nearer to white, and
  // the next into (44, 0, 232), nearer to black.
  EXPECT_EQ(KvSoftNearestColor(-50, -1, -1000), 1);
  EXPECT_EQ(KvSoftNearestColor(300, 256, 1000), 2);
}

}  // namespace
