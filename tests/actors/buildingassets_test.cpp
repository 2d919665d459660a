// The buildings' part of the geometry file: thirteen groups behind their
// markers, counted on the loading bar and loaded by the content bits, the
// world 2 set's two animated kinds after its list, the fire effect and the
// last world's animated textures that come and go with their groups.
#include <gtest/gtest.h>

#include "actors/buildings.h"
#include "tests/actors/sampleplayer_fixture.h"
#include "tools/samplemodels.h"
#include "world/fire.h"
#include "world/leveltable.h"

namespace {

class BuildingAssetsTest : public SamplePlayerTest {
 protected:
  void SetUp() override {
    SamplePlayerTest::SetUp();
    // The buildings' work alone.
    registerGeometryLoader(kGeometryPlayer, nullptr);
    registerGeometryLoader(kGeometryBolt, nullptr);
  }
  void TearDown() override {
    traceMarkerHook = nullptr;
    SamplePlayerTest::TearDown();
  }
  // The last world's terrain set's named textures in place of the fjord's.
  static int32_t lastWorldTextures() {
    KvPopTextureDictionary();
    KvPushTextureDictionary();
    return loadNamedTextures(18);
  }
  static void load(uint32_t word0, uint32_t word1) {
    const uint32_t wanted[2] = {word0, word1};
    loadGeometry(wanted, 1);
  }
  // Every loader over the geometry file even when nothing changed, as a
  // load of another family's content runs them.
  static void runLoaders(uint32_t word0, uint32_t word1) {
    const uint32_t wanted[2] = {word0, word1};
    ASSERT_EQ(openDataFile(kGeometryFile), 1);
    runGeometryLoaders(wanted, 1);
    closeDataFile();
  }
};

struct Group {
  const char* what;
  int32_t word;
  uint32_t bit;
  int32_t steps;
};
const Group kGroups[] = {
    {"bridge", 0, kBuildingContentBridge, 1},   {"turret", 0, kBuildingContentTurret, 1},
    {"volcano", 0, kBuildingContentVolcano, 1}, {"hoop", 0, kBuildingContentHoop, 9},
    {"world 1", 1, kBuildingContentWorld1, 10}, {"rigs", 1, kBuildingContentRigs, 2},
    {"world 2", 1, kBuildingContentWorld2, 10}, {"world 3", 1, kBuildingContentWorld3, 6},
    {"world 4", 1, kBuildingContentWorld4, 5},  {"world 5", 1, kBuildingContentWorld5, 6},
    {"world 6", 1, kBuildingContentWorld6, 5},  {"base", 1, kBuildingContentBase, 7},
    {"world 7", 1, kBuildingContentWorld7, 10},
};

TEST_F(BuildingAssetsTest, EachGroupCountsItsSteps) {
  ASSERT_GT(lastWorldTextures(), 0);
  int32_t all = 0;
  uint32_t words[2] = {0, 0};
  for (const Group& g : kGroups) {
    SCOPED_TRACE(g.what);
    loadingProgress = LoadingBar{};
    uint32_t wanted[2] = {0, 0};
    wanted[g.word] = g.bit;
    loadGeometry(wanted, 0);
    EXPECT_EQ(loadingProgress.count, g.steps);
    all += g.steps;
    words[g.word] |= g.bit;
  }
  loadingProgress = LoadingBar{};
  loadGeometry(words, 0);
  EXPECT_EQ(loadingProgress.count, all);
  EXPECT_EQ(loadedContent[0] | loadedContent[1], 0u) << "nothing read on the counting pass";
  // The loading pass counts the same.
  loadingProgress = LoadingBar{};
  loadGeometry(words, 1);
  EXPECT_EQ(loadingProgress.count, all);
}

TEST_F(BuildingAssetsTest, EveryGroupLoadsItsModelsAndGoesWithNothingLeft) {
  ASSERT_GT(lastWorldTextures(), 0) << "the last world's textures";
  const uint32_t before = KvCountPoolRecords();
  const BuildingShared& s = buildingShared;
  for (const Group& g : kGroups) {
    SCOPED_TRACE(g.what);
    uint32_t wanted[2] = {0, 0};
    wanted[g.word] = g.bit;
    loadGeometry(wanted, 1);
    EXPECT_EQ(loadedContent[g.word] & g.bit, g.bit);
    const uint32_t none[2] = {0, 0};
    loadGeometry(none, 1);
    EXPECT_EQ(loadedContent[0] | loadedContent[1], 0u);
    EXPECT_EQ(KvCountPoolRecords(), before);
  }
  const uint32_t all[2] = {0x04000000u | 0x1Cu, 0x000C03F8u};
  loadGeometry(all, 1);
  for (int32_t kind = 0; kind < kBuildingKinds; kind++) {
    SCOPED_TRACE(kind);
    const bool modelled = kind <= 2 || (kind >= 10 && kind <= 35) || (kind >= 40 && kind <= 44) ||
                          (kind >= 50 && kind <= 55) || (kind >= 60 && kind <= 64) || kind >= 70;
    ASSERT_EQ(s.models[kind][0] != nullptr, modelled);
    if (!modelled) continue;
    EXPECT_EQ(s.models[kind][1], s.models[kind][0]);
    EXPECT_EQ(s.models[kind][2], s.models[kind][0]);
    // A polygon list of the kind's own model (kinds 10..79 one of ten by
    // kind mod 10, the world set's last loaded).
    KvPolygon** list = buildingPartList(kind);
    ASSERT_NE(list, nullptr);
    if (kind < 10 || kind >= 80) {
      EXPECT_NE(list[0], nullptr);
      EXPECT_EQ(KvGetPolygonClump(list[0]), s.models[kind][0]);
    }
  }
  for (const auto& set : {s.turretModels[0], s.turretModels[1], s.bridge, s.volcano, s.rubble})
    EXPECT_NE(set[0], nullptr);
  for (int32_t a = 0; a < kTurretArms; a++) EXPECT_NE(s.turretArms[a], nullptr) << a;
  EXPECT_EQ(s.turretArms[6], s.turretArms[4]);
  EXPECT_EQ(s.turretArms[7], s.turretArms[5]);
  for (KvClump* flame : s.flames) EXPECT_NE(flame, nullptr);
  EXPECT_NE(s.hoopTexture, nullptr);
  EXPECT_EQ(KvGetTextureNumFrames(s.hoopTexture), 3);
  EXPECT_NE(s.flameTexture, nullptr);
  EXPECT_EQ(KvGetTextureNumFrames(s.badhoopTexture), 2);
  const uint32_t none[2] = {0, 0};
  loadGeometry(none, 1);
  EXPECT_EQ(KvCountPoolRecords(), before);
  for (const auto& set : s.models) EXPECT_EQ(set[0], nullptr);
  for (KvClump* arm : s.turretArms) EXPECT_EQ(arm, nullptr);
  for (int32_t list = 0; list < kBuildingPartLists; list++)
    EXPECT_EQ(s.partLists[list][0], nullptr) << list;
}

TEST_F(BuildingAssetsTest, TheWorldTwoSetReadsItsTwoSwayingKindsAfterItsList) {
  load(0, kBuildingContentWorld2);
  const BuildingShared& s = buildingShared;
  for (int32_t kind = 20; kind <= 29; kind++) EXPECT_NE(s.models[kind][0], nullptr) << kind;
  // The windmill and the tree have the vertex counts of their tables,
  // which no model of the list has.
  EXPECT_GE(KvGetClumpNumVertices(s.models[kKindWindmill][0]), kWindmillVertices);
  EXPECT_EQ(KvGetClumpNumVertices(s.models[kKindTree][0]), kTreeVertices);
  EXPECT_EQ(s.windmillShape.frames, 6u);
  EXPECT_EQ(s.windmillShape.vertices, 28u);
  EXPECT_EQ(s.treeShape.frames, 8u);
  EXPECT_EQ(s.treeShape.vertices, 162u);
  // Frame 0 of each table is the model as it stands.
  KvV3d p;
  KvGetVertexPosition(s.models[kKindTree][0], 100, &p);
  EXPECT_EQ(s.treeTable[99 * 3 + 1], p.y);
  // The rope pieces of world 2 are 28 and 29.
  EXPECT_NE(s.models[kKindRopeEndWest][0], s.models[kKindRopeWest][0]);
}

TEST_F(BuildingAssetsTest, TheSameContentTwiceReadsNothingButStepsOverEveryMarker) {
  // The last group (world 7) is not loaded: the family's part ends right
  // after its thirteenth marker, and the bolts search on for theirs.
  const std::vector<size_t> markers = geometryMarkerOffsets(fileBytes(kGeometryFile));
  const size_t after = markers[size_t(geometryMarkersBefore(kGeometryBuildings) + 12)] + 8;
  static int64_t position;
  traceMarkerHook = [](const char* step) {
    if (std::string(step) == geometryFamilies[kGeometryBuildings].label)
      tellDataStream(dataStream, &position);
  };
  const uint32_t w0 = levelTable[2].content[0], w1 = levelTable[2].content[1];
  position = -1;
  runLoaders(w0, w1);
  EXPECT_EQ(position, int64_t(after)) << "past the last marker";
  const uint32_t records = KvCountPoolRecords();
  KvClump* hoop = buildingShared.models[kKindHoop][0];
  position = -1;
  runLoaders(w0, w1);
  EXPECT_EQ(position, int64_t(after)) << "all 13 markers stepped over";
  EXPECT_EQ(KvCountPoolRecords(), records) << "nothing read again";
  EXPECT_EQ(buildingShared.models[kKindHoop][0], hoop);
}

TEST_F(BuildingAssetsTest, GroupsComeAndGoBetweenLevels) {
  const BuildingShared& s = buildingShared;
  load(levelTable[2].content[0], levelTable[2].content[1]);
  EXPECT_NE(s.models[12][0], nullptr) << "world 1";
  EXPECT_NE(s.models[kKindRig1][0], nullptr);
  EXPECT_NE(s.volcano[0], nullptr);
  EXPECT_NE(s.turretModels[0][0], nullptr);
  KvClump* hoop = s.models[kKindHoop][0];
  ASSERT_NE(hoop, nullptr);
  load(levelTable[3].content[0], levelTable[3].content[1]);
  EXPECT_NE(s.models[22][0], nullptr) << "world 2";
  EXPECT_EQ(s.models[16][0], nullptr) << "world 1 gone";
  EXPECT_EQ(s.models[kKindRig1][0], nullptr);
  EXPECT_EQ(s.volcano[0], nullptr);
  EXPECT_EQ(s.turretModels[0][0], nullptr);
  EXPECT_EQ(s.models[kKindHoop][0], hoop) << "kept";
  // The lists of kinds 10..79 now hold world 2's polygons.
  EXPECT_EQ(KvGetPolygonClump(buildingPartList(12)[0]), s.models[22][0]);
  load(levelTable[14].content[0], levelTable[14].content[1]);
  EXPECT_NE(s.models[52][0], nullptr) << "world 5";
  EXPECT_NE(s.turretModels[1][0], nullptr) << "the base gun";
  EXPECT_NE(s.models[kKindBaseCentre][0], nullptr);
  EXPECT_EQ(s.models[22][0], nullptr);
}

TEST_F(BuildingAssetsTest, TheHoopGroupBringsTheFireEffectAndTakesItAway) {
  const int32_t effects = fireEffectCount;
  load(kBuildingContentHoop, 0);
  ASSERT_EQ(fireEffectCount, effects + 1);
  ASSERT_NE(buildingShared.flameTexture, nullptr);
  EXPECT_EQ(fireEffects[effects]->raster, KvGetTextureRaster(buildingShared.flameTexture));
  EXPECT_EQ(buildingShared.fireRaster, fireEffects[effects]->raster);
  load(0, 0);
  EXPECT_EQ(fireEffectCount, effects);
  EXPECT_EQ(buildingShared.fireRaster, nullptr);
  EXPECT_EQ(buildingShared.rubble[0], nullptr);
  for (KvClump* flame : buildingShared.flames) EXPECT_EQ(flame, nullptr);
}

TEST_F(BuildingAssetsTest, TheLastWorldsTexturesAreAnimatedWhileItsSetIsLoaded) {
  ASSERT_GT(lastWorldTextures(), 0);
  const int32_t animated = animatedTextureCount;
  load(0, kBuildingContentWorld7);
  ASSERT_EQ(animatedTextureCount, animated + 2);
  EXPECT_EQ(animatedTextures[animated], KvFindNamedTexture("fact"));
  EXPECT_EQ(animatedTextures[animated + 1], KvFindNamedTexture("badhoop"));
  load(0, 0);
  EXPECT_EQ(animatedTextureCount, animated);
}

}  // namespace
