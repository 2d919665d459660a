// The bolts' part of the geometry file: seven groups behind their markers,
// counted on the loading bar and loaded by the content bits, each model in
// its set and those the kinds table marks in the level's scene, the two
// vertex-animation tables with their shapes, kind 50's polygon list and the
// light of the debris.
#include <gtest/gtest.h>

#include "actors/bolt.h"
#include "tests/actors/actorplay_fixture.h"
#include "tests/actors/sampleplayer_fixture.h"
#include "world/leveltable.h"

namespace {

using BoltAssetsTest = SamplePlayerTest;

constexpr uint32_t kAllGroups = kBoltContentLasers | kBoltContentPulse | kBoltContentPlasma |
                                kBoltContentSonic | kBoltContentWeapons | kBoltContentTurretShots |
                                kBoltContentExplosions;

TEST_F(BoltAssetsTest, EachGroupCountsItsStepsAndTheLasersCountThreeWhenSkipped) {
  registerGeometryLoader(kGeometryPlayer, nullptr);  // the bolts' steps alone
  struct Case {
    uint32_t word0;
    int32_t steps;
  } cases[] = {
      {kAllGroups, 1 + 1 + 1 + 1 + 9 + 1 + 3},
      {kBoltContentLasers, 1},
      {kBoltContentWeapons, 9 + 3},     // the lasers skipped
      {kBoltContentExplosions, 3 + 3},  // likewise
      {kBoltContentPulse | kBoltContentSonic, 1 + 1 + 3},
      {0, 0},        // nothing changes: nothing counted
      {1u << 5, 0},  // none of the bolts' bits
  };
  for (const Case& c : cases) {
    loadingProgress = LoadingBar{};
    const uint32_t wanted[2] = {c.word0, 0};
    loadGeometry(wanted, 0);
    EXPECT_EQ(loadingProgress.count, c.steps) << std::hex << c.word0;
    EXPECT_EQ(loadedContent[0], 0u);
    EXPECT_EQ(boltShared.models[kModelLaser0][0], nullptr);
  }
}

TEST_F(BoltAssetsTest, EveryGroupLoadsAndUnloadsOnItsOwn) {
  const uint32_t before = KvCountPoolRecords();
  const uint32_t all[2] = {kAllGroups, 0};
  loadGeometry(all, 1);
  EXPECT_EQ(loadedContent[0] & kAllGroups, kAllGroups);
  for (int32_t m = 0; m < kBoltModels; m++) {
    ASSERT_NE(boltShared.models[m][0], nullptr) << m;
    EXPECT_EQ(boltShared.models[m][1], boltShared.models[m][0]);
    EXPECT_EQ(boltShared.models[m][2], boltShared.models[m][0]);
    EXPECT_EQ(KvGetClumpFlags(boltShared.models[m][0]), 0u);
  }
  // The two vertex-animated kinds keep the shape of their tables: four
  // frames each, of 8 and of 4 vertices; frame 0 is the model as it stands.
  EXPECT_EQ(boltShared.pulseShape.frames, 4u);
  EXPECT_EQ(boltShared.pulseShape.vertices, 8u);
  EXPECT_EQ(boltShared.cannonShape.frames, 4u);
  EXPECT_EQ(boltShared.cannonShape.vertices, 4u);
  KvV3d corner;
  KvGetVertexPosition(boltShared.models[kModelCannon][0], 2, &corner);
  EXPECT_NEAR(boltShared.cannonTable[3], corner.x, 1e-6);
  EXPECT_NEAR(boltShared.cannonTable[5], corner.z, 1e-6);
  // Kind 50's six panels, in order.
  for (int32_t k = 0; k < 6; k++) {
    ASSERT_NE(boltShared.chunkPolygons[k], nullptr) << k;
    EXPECT_EQ(KvGetPolygonTag(boltShared.chunkPolygons[k]), 100 + k);
  }
  EXPECT_EQ(boltShared.chunkPolygons[6], nullptr);

  // The kinds find their models: 21 flies kind 15's, 55 kind 0's.
  bolts[0].kind = 21;
  EXPECT_EQ(boltModelFor(&bolts[0].object), boltShared.models[kModelMissile]);
  bolts[0].kind = 55;
  EXPECT_EQ(boltModelFor(&bolts[0].object), boltShared.models[kModelLaser0]);
  bolts[0].kind = 13;
  EXPECT_EQ(boltModelFor(&bolts[0].object), boltShared.models[kModelBlade0]);
  bolts[0].kind = 99;
  EXPECT_EQ(boltModelFor(&bolts[0].object), nullptr) << "the collectables' own";
  bolts[0].kind = 0;

  // The weapons alone go; the rest stay.
  const uint32_t fewer[2] = {kAllGroups & ~kBoltContentWeapons, 0};
  loadGeometry(fewer, 1);
  for (int32_t m = kModelBlade0; m <= kModelNuke; m++)
    EXPECT_EQ(boltShared.models[m][0], nullptr) << m;
  EXPECT_EQ(boltShared.cannonShape.frames, 0u);
  EXPECT_NE(boltShared.models[kModelSonic][0], nullptr);
  EXPECT_NE(boltShared.models[kModelTurretShot][0], nullptr);
  const uint32_t none[2] = {0, 0};
  loadGeometry(none, 1);
  for (int32_t m = 0; m < kBoltModels; m++) EXPECT_EQ(boltShared.models[m][0], nullptr) << m;
  EXPECT_EQ(boltShared.chunkPolygons[0], nullptr);
  EXPECT_EQ(boltShared.pulseShape.frames, 0u);
  EXPECT_EQ(KvCountPoolRecords(), before);
}

// On the program's own display device, in the level's scene.
using BoltLevelTest = ActorPlayTest;

TEST_F(BoltLevelTest, TheLevelsModelsJoinItsSceneWhereTheKindsSaySo) {
  ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
  // Level 0 loads every group but the turrets' shots.
  const uint32_t word = levelTable[0].content[0];
  ASSERT_EQ(word & kBoltContentTurretShots, 0u);
  EXPECT_EQ(boltShared.models[kModelTurretShot][0], nullptr);
  const int32_t inScene[] = {kModelLaser0,  kModelPlasma, kModelScatter,   kModelMissile,
                             kModelSpecial, kModelShell,  kModelBoomerang, kModelMine,
                             kModelNuke,    kModelChunk0, kModelChunk0 + 4};
  const int32_t outOfScene[] = {kModelLaser1,     kModelLaser4,  kModelPulse,
                                kModelSonic,      kModelBlade0,  kModelCannon,
                                kModelExplosion0, kModelSpark33, kModelSpark32};
  for (int32_t m : inScene) {
    ASSERT_NE(boltShared.models[m][0], nullptr) << m;
    EXPECT_EQ(KvGetClumpScene(boltShared.models[m][0]), levelScene) << m;
  }
  for (int32_t m : outOfScene) {
    ASSERT_NE(boltShared.models[m][0], nullptr) << m;
    EXPECT_NE(KvGetClumpScene(boltShared.models[m][0]), levelScene) << m;
  }
  // The debris's light: the device's highest light level (31) times 0.8,
  // in 16.16.
  EXPECT_EQ(boltShared.debrisLight, 1625292);
  releaseplay();
  EXPECT_EQ(boltShared.models[kModelLaser0][0], nullptr);
}

}  // namespace
