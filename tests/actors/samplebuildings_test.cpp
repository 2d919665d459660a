// The sample world's building lines, level by level and difficulty by
// difficulty, against the buildings' loader: every type name is one the
// loader knows, every kind's models are in a group the level's content
// words load, and each level has the buildings its content asks for, with
// rope bridges whose ends rise towards their spans.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "actors/buildings.h"
#include "engine/kv.h"
#include "tools/samplelevels.h"
#include "tools/sampleterrain.h"
#include "world/leveltable.h"

namespace {

// The content bit (word, bit) of the group a type name's models are in.
struct Needs {
  int32_t word;
  uint32_t bit;
};
Needs groupOf(const BuildingTypeName& row, int32_t level) {
  const int32_t world = getLevelWorld(level);
  if (row.typeCode == kTypeBridge) return {0, kBuildingContentBridge};
  if (row.typeCode == kTypeVolcano) return {0, kBuildingContentVolcano};
  if (row.typeCode == kTypeTurret)
    return row.kind == 0 ? Needs{0, kBuildingContentTurret} : Needs{1, kBuildingContentBase};
  int32_t kind = row.kind;
  if (kind < 0) kind = world == 2 ? 28 : world == 5 ? 54 : -1;  // the rope pieces
  if (kind == 0) return {0, kBuildingContentHoop};
  if (kind == 1 || kind == 2) return {1, kBuildingContentRigs};
  if (kind >= 80) return {1, kBuildingContentBase};
  if (kind >= 70) return {1, kBuildingContentWorld7};
  static const uint32_t kSets[6] = {kBuildingContentWorld1, kBuildingContentWorld2,
                                    kBuildingContentWorld3, kBuildingContentWorld4,
                                    kBuildingContentWorld5, kBuildingContentWorld6};
  if (kind >= 10) return {1, kSets[kind / 10 - 1]};
  return {-1, 0};
}

int32_t countOf(const LevelText& l, const std::string& type) {
  int32_t n = 0;
  for (const BuildingText& b : l.buildings) n += b.type == type;
  return n;
}

class SampleBuildingsTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(SampleBuildingsTest, EveryLineIsOneTheLoaderKnowsAndLoads) {
  const int32_t level = GetParam();
  const LevelInfo* info = levelInfo(level);
  ASSERT_NE(info, nullptr);
  for (int32_t d = 0; d < kDifficultyCount; d++) {
    SCOPED_TRACE(d);
    const LevelText l = sampleLevelText(level, d);
    ASSERT_LE(l.buildings.size(), size_t(kBuildingRecords));
    for (const BuildingText& b : l.buildings) {
      SCOPED_TRACE(b.type);
      const BuildingTypeName* row = findBuildingTypeName(b.type.c_str());
      ASSERT_NE(row, nullptr) << "a name the loader knows";
      const Needs n = groupOf(*row, level);
      ASSERT_GE(n.word, 0) << "a rope piece outside worlds 2 and 5";
      EXPECT_NE(info->content[n.word] & n.bit, 0u) << "its models are loaded";
      EXPECT_GE(b.x, 0.0);
      EXPECT_LT(b.x, 64.0);
      EXPECT_GE(b.z, 0.0);
      EXPECT_LT(b.z, 64.0);
    }
    // Every level below the last can leave rubble and fire: the hoop
    // group holds them.
    EXPECT_NE(info->content[0] & kBuildingContentHoop, 0u);
  }
}

TEST_P(SampleBuildingsTest, EachLevelHasTheBuildingsItsContentAsksFor) {
  const int32_t level = GetParam();
  for (int32_t d = 0; d < kDifficultyCount; d++) {
    SCOPED_TRACE(d);
    const LevelText l = sampleLevelText(level, d);
    EXPECT_GE(countOf(l, "hoop") + countOf(l, "m7hoop"), 1) << "hoops everywhere";
    const bool rigs = level == 0 || level == 2, volcano = level == 1 || level == 2;
    EXPECT_EQ(countOf(l, "rig1") + countOf(l, "rig4") > 0, rigs);
    EXPECT_EQ(countOf(l, "volcano"), volcano ? 1 : 0);
    const bool ropes = (level >= 3 && level <= 5) || (level >= 12 && level <= 14);
    EXPECT_EQ(countOf(l, "ropeend"), ropes ? 2 : 0);
    EXPECT_EQ(countOf(l, "rope") > 0, ropes);
    EXPECT_EQ(countOf(l, "bridge"), level >= 6 && level <= 8 ? 1 : 0);
    const bool base = level >= 14 && level <= 17;
    EXPECT_EQ(countOf(l, "basgun"), base ? 1 : 0);
    EXPECT_EQ(countOf(l, "m6lab"), level >= 15 && level <= 17 ? 1 : 0);
    // The base gun, then the four buildings of the base it depends on.
    for (size_t i = 0; i < l.buildings.size(); i++) {
      if (l.buildings[i].type != "basgun") continue;
      ASSERT_LE(i + 4, l.buildings.size() - 1);
      std::vector<std::string> next;
      for (size_t k = 1; k <= 4; k++) next.push_back(l.buildings[i + k].type);
      EXPECT_EQ(next, (std::vector<std::string>{"basarial", "basalion", "bascent", "bascor"}));
      const BuildingText& centre = l.buildings[i + 3];
      EXPECT_GT(centre.concealedHumans, 0);
      EXPECT_FALSE(centre.concealed.empty()) << "items hidden in it";
      const int32_t* r = centre.baseRect;
      EXPECT_LT(r[0], r[2]);
      EXPECT_LT(r[1], r[3]);
    }
    if (level == kLastLevel) {
      for (const char* piece : {"m7back", "m7end", "m7wingl", "m7wingr"})
        EXPECT_EQ(countOf(l, piece), 1) << piece;
      EXPECT_GE(countOf(l, "m7hoop"), 2);
      int32_t drifting = 0;
      for (const char* met : {"m7met1", "m7met2", "m7met3", "m7met4", "m7met5"})
        drifting += countOf(l, met);
      EXPECT_GE(drifting, 5);
    }
  }
}

// The direction the heading turns the local vector to, as placement turns
// a building.
KvV3d turned(double heading, KvV3d local) {
  KvMatrix m;
  KvSetMatrixIdentity(&m);
  KvRotateMatrix(&m, 0.0f, 1.0f, 0.0f, float(heading), kKvCombineReplace);
  KvTransformVector(&local, &m);
  return local;
}

TEST_P(SampleBuildingsTest, RopeBridgesCrossFromBankToBankRisingToTheirSpans) {
  const int32_t level = GetParam();
  const SampleLand& land = sampleLand(level);
  const LevelText l = sampleLevelText(level, 1);
  std::vector<const BuildingText*> ends, spans;
  for (const BuildingText& b : l.buildings) {
    if (b.type == "ropeend") ends.push_back(&b);
    if (b.type == "rope") spans.push_back(&b);
  }
  if (ends.empty()) return;
  ASSERT_EQ(ends.size(), 2u);
  for (const BuildingText* e : ends) {
    SCOPED_TRACE(e->heading);
    EXPECT_NE(landKind(land, e->x, e->z), 1) << "an end on a bank";
    // Its deck rises towards local -x: that way lies the nearest span.
    const BuildingText* near = nullptr;
    double best = 1e9;
    for (const BuildingText* s : spans) {
      const double d = wrappedDistance({e->x, e->z}, {s->x, s->z});
      if (d < best) {
        best = d;
        near = s;
      }
    }
    ASSERT_NE(near, nullptr);
    const KvV3d high = turned(e->heading, KvV3d{-1.0f, 0.0f, 0.0f});
    const double dx = shorterDifference(near->x - e->x), dz = shorterDifference(near->z - e->z);
    EXPECT_GT((high.x * dx + high.z * dz) / std::hypot(dx, dz), 0.99);
    // The spans lie along the run: their local z along it.
    const KvV3d along = turned(near->heading, KvV3d{0.0f, 0.0f, 1.0f});
    EXPECT_GT(std::fabs(along.x * dx + along.z * dz) / std::hypot(dx, dz), 0.99);
  }
  int32_t over = 0;
  for (const BuildingText* s : spans) over += landKind(land, s->x, s->z) != 0;
  EXPECT_GT(over, 0) << "a span over water or lava";
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, SampleBuildingsTest, ::testing::Range(0, kLevelCount),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return "Level" + std::to_string(info.param);
                         });

}  // namespace
