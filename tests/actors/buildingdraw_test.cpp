// What the buildings' drawing hooks do around their models: the frames of
// the swaying kinds, the flames of a burning building, which turret arm
// goes before the base and which after, the fire effect's request, and
// the objects standing on a building drawn before or after it.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/actors/building_fixture.h"
#include "world/fire.h"

namespace {

// Calls the pre-render and post-render hooks directly and reads what they leave on the models. A
// drawn clump keeps the transform it was drawn with, so a clump put back to the identity before a
// hook shows by its world position whether that hook drew it. The swaying kinds leave their trace
// in vertex positions instead, and the fire effect in its request slot. The models hang in the
// global buildingShared, which BuildingTest clears before it destroys them.
class BuildingDrawTest : public BuildingTest {
 protected:
  // A model of count vertices (one triangle over the first three).
  KvClump* pointsModel(int32_t count) {
    // The count must be at least 3, since the triangle names vertices 1 to 3. Vertex numbers start
    // at 1, so vertex v stands at x = v - 1. The fixture's extra list owns the clump.
    KvBeginModel();
    KvBeginClump();
    for (int32_t i = 0; i < count; i++) KvAddModelVertex(float(i), 1.0f, 0.0f);
    KvAddModelTriangle(1, 2, 3);
    KvClump* c = KvEndClump(nullptr);
    KvEndModel();
    extra.push_back(c);
    return c;
  }
  static KvV3d worldPosition(KvClump* clump) {
    KvMatrix m;
    KvGetClumpWorldMatrix(clump, &m);
    return KvV3d{m.m[3][0], m.m[3][1], m.m[3][2]};
  }
  static float worldScale(KvClump* clump) {
    // The length of the matrix's first row is the scale along x, and a rotation does not change
    // it.
    KvMatrix m;
    KvGetClumpWorldMatrix(clump, &m);
    return float(std::sqrt(double(m.m[0][0]) * m.m[0][0] + double(m.m[0][1]) * m.m[0][1] +
                           double(m.m[0][2]) * m.m[0][2]));
  }
};

TEST_F(BuildingDrawTest, TheSwayingKindsShowTheirPhasesFrameOfTheirOwnTable) {
  BuildingShared& s = buildingShared;
  KvClump* windmill = pointsModel(30);  // more vertices than its table
  KvClump* tree = pointsModel(162);
  // One clump fills all three levels of detail, so a write through whichever level shows on the
  // same vertices.
  setModel(s.models[kKindWindmill], windmill);
  setModel(s.models[kKindTree], tree);
  // Frame f puts vertex v at (100 f + v, 0, 0).
  for (int32_t f = 0; f < kWindmillFrames; f++)
    for (int32_t v = 0; v < kWindmillVertices; v++)
      s.windmillTable[(f * kWindmillVertices + v) * 3] = float(100 * f + v);
  for (int32_t f = 0; f < kTreeFrames; f++)
    for (int32_t v = 0; v < kTreeVertices; v++)
      s.treeTable[(f * kTreeVertices + v) * 3] = float(100 * f + v);
  // No geometry file is loaded here, so the counts are set by hand to match the tables filled
  // above.
  s.windmillShape = VertexAnimationShape{6, 28};
  s.treeShape = VertexAnimationShape{8, 162};
  plain(0, kKindWindmill, 10.5f, -4.0f, 10.5f);
  plain(3, kKindWindmill, 12.5f, -4.0f, 10.5f);
  plain(5, kKindTree, 14.5f, -4.0f, 10.5f);
  ASSERT_NE(record(0).drawFlags & kDrawVertexAnimation, 0);
  // The clock and the record's phase are each cut to a whole number before they are added. Record
  // 5 at 3.5 has the phase 5 x 352 / 256 = 6.875, cut to 6, and (3 + 6) mod 8 = 1; the uncut sum
  // of 10.375 would give frame 2.
  struct Case {
    int32_t record;
    double time;
    int32_t frame;  // -1: left as it was
    uint32_t lod = 0;
    uint32_t state = kBuildingStanding;
  } cases[] = {
      {0, 0.0, 0},
      {0, 7.9, 1},
      {0, 12.0, 0},
      {3, 0.0, 4},  // record 3's phase is ahead by 3 x 352 / 256 = 4
      {3, 3.0, 1},
      {5, 13.0, 3},  // record 5's by 6: (13 + 6) mod 8
      {5, 3.5, 1},
      {0, 1.0, 1, 1},
      {0, 2.0, -1, 2},  // the far level of detail is left alone
      {0, 3.0, -1, 0, kBuildingGivenOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "record " << c.record << " at " << c.time);
    GameObject* b = building(c.record);
    KvClump* clump = b->kind == uint32_t(kKindTree) ? tree : windmill;
    const KvV3d marker{-1.0f, -1.0f, -1.0f};
    // The cases share the two clumps, so vertex 1 first goes to x = -1, where no table frame puts
    // it. Finding it still there means the hook wrote nothing.
    KvSetVertexPosition(clump, 1, &marker);
    b->lod = c.lod;
    b->state = c.state;
    gameClock = c.time;
    EXPECT_EQ(buildingPreRender(b, 0), 1);
    KvV3d p;
    KvGetVertexPosition(clump, 1, &p);
    EXPECT_EQ(p.x, c.frame < 0 ? -1.0f : float(100 * c.frame)) << "vertex 1";
    if (c.frame >= 0 && b->kind == uint32_t(kKindWindmill)) {
      // Table entries count from 0 and vertices from 1, so vertex 28 is entry 27, the table's
      // last. Vertex 29 keeps the x that pointsModel gave it.
      KvGetVertexPosition(clump, 28, &p);
      EXPECT_EQ(p.x, float(100 * c.frame + 27)) << "vertex 28";
      KvGetVertexPosition(clump, 29, &p);
      EXPECT_EQ(p.x, 28.0f) << "vertex 29 is not the table's";
    }
    // The last case leaves record 0 given out, and the checks after the loop need it to sway
    // again.
    b->lod = 0;
    b->state = kBuildingStanding;
  }
  // A table read with three frames shows only those.
  s.windmillShape = VertexAnimationShape{3, 28};
  KvV3d marker{-1.0f, -1.0f, -1.0f};
  KvSetVertexPosition(windmill, 1, &marker);
  // The cycle stays six frames long: clock 4 still picks frame 4, which the table now lacks, so
  // the vertex is left alone. Wrapping at three would have shown frame 1 at x = 100.
  gameClock = 4.0;
  buildingPreRender(building(0), 0);
  KvV3d p;
  KvGetVertexPosition(windmill, 1, &p);
  EXPECT_EQ(p.x, -1.0f);
  gameClock = 2.0;
  buildingPreRender(building(0), 0);
  KvGetVertexPosition(windmill, 1, &p);
  EXPECT_EQ(p.x, 200.0f);
}

TEST_F(BuildingDrawTest, AFireBurnsDownAtTheCentreAndShrinksInItsLastThreeSeconds) {
  BuildingShared& s = buildingShared;
  // Each flame gets a clump of its own, so that a case can tell which one was drawn.
  for (KvClump*& flame : s.flames) flame = pointsModel(3);
  GameObject* b = plain(0, 12, 20.5f, -4.0f, 30.5f);
  BuildingObject& r = record(0);
  r.drawFlags |= kDrawBurning;
  // The scale is the time left over 36, at most 1, taken before this frame's time comes off: at 18
  // it is 0.5, and 17 remains. At 0.5 a tiny flame is still drawn, then the time falls to -0.5 and
  // the burning flag is cleared.
  struct Case {
    float time;
    int32_t flame;
    float scale;
    float after;
    bool burning;
  } cases[] = {{180.0f, 4, 1.0f, 179.0f, true},
               {36.0f, 4, 1.0f, 35.0f, true},
               {18.0f, 2, 0.5f, 17.0f, true},
               {0.5f, 0, 0.5f / 36.0f, -0.5f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    r.fireTime = c.time;
    r.drawFlags |= kDrawBurning;
    buildingPostRender(b);
    KvClump* flame = s.flames[c.flame];
    EXPECT_NEAR(worldScale(flame), c.scale, 1e-6);
    const KvV3d at = worldPosition(flame);
    EXPECT_FLOAT_EQ(at.x, 20.5f);
    EXPECT_FLOAT_EQ(at.y, 0.25f) << "the centre of the model's box";
    EXPECT_FLOAT_EQ(at.z, 30.5f);
    EXPECT_FLOAT_EQ(objectPosition(b).y, 0.0f) << "the frame put back";
    EXPECT_EQ(r.fireTime, c.after);
    EXPECT_EQ((r.drawFlags & kDrawBurning) != 0, c.burning);
  }
  // Once out, no flame is drawn.
  for (KvClump* flame : s.flames) {
    // The cases left flames at x 20.5; from the identity, one drawn now would move away from x 0.
    KvMatrix identity;
    KvSetMatrixIdentity(&identity);
    KvTransformClump(flame, &identity, kKvCombineReplace);
  }
  buildingPostRender(b);
  for (KvClump* flame : s.flames) EXPECT_EQ(worldPosition(flame).x, 0.0f);
}

TEST_F(BuildingDrawTest, TheFartherArmIsDrawnBeforeTheBaseAndTheNearerAfter) {
  BuildingShared& s = buildingShared;
  for (int32_t a = 0; a < 6; a++) s.turretArms[a] = pointsModel(3);
  s.turretArms[6] = s.turretArms[4];
  s.turretArms[7] = s.turretArms[5];
  // An arm's slot is 4 for a base gun, plus 2 while recoiling, plus 0 or 1 for the side. The
  // camera at x 25 puts the odd arm first, at x 15 the even one: a base gun seen from 15 with
  // countdown 36 draws 4 + 2 + 0 = 6 before the base and 7 after.
  struct Case {
    const char* type;
    float cameraX;  // the turret faces +z at x 20.5
    int32_t countdown;
    int32_t before, after;
  } cases[] = {
      {"turret", 25.0f, 0, 1, 0},   // the camera to its +x side: arm 1 first
      {"turret", 15.0f, 0, 0, 1},   // the other side
      {"turret", 25.0f, 31, 3, 2},  // recoiling for 5 frames after a shot
      {"turret", 15.0f, 40, 2, 3}, {"basgun", 25.0f, 0, 5, 4},
      {"basgun", 15.0f, 36, 6, 7},  // the copies
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.cameraX << " " << c.countdown);
    GameObject* t = building(0);
    t->reset(t);
    make(0, c.type, 20.5f, 20.5f);
    BuildingObject& r = record(0);
    // The fixture's shot interval is 36, so a countdown of 31 is five frames after the shot and
    // still recoils.
    r.countdown = c.countdown;
    // An arm is drawn with the barrel's frame, so this translation marks it: x 1 means drawn, x 0
    // not yet.
    KvTranslateMatrix(r.barrelFrame, 1.0f, 2.0f, 3.0f, kKvCombineReplace);
    viewCameraAt(c.cameraX, 1.0f, 20.5f);
    KvMatrix identity;
    KvSetMatrixIdentity(&identity);
    for (KvClump* arm : s.turretArms) KvTransformClump(arm, &identity, kKvCombineReplace);
    buildingPreRender(t, 0);
    EXPECT_EQ(worldPosition(s.turretArms[c.before]).x, 1.0f);
    EXPECT_EQ(worldPosition(s.turretArms[c.after]).x, 0.0f);
    buildingPostRender(t);
    EXPECT_EQ(worldPosition(s.turretArms[c.after]).z, 3.0f);
  }
  // A turret that is not standing draws no arms.
  GameObject* t = building(0);
  KvMatrix identity;
  KvSetMatrixIdentity(&identity);
  for (KvClump* arm : s.turretArms) KvTransformClump(arm, &identity, kKvCombineReplace);
  // The barrel frame keeps its translation, so an arm drawn by either hook would show at x 1.
  t->state = kBuildingGivenOut;
  buildingPreRender(t, 0);
  buildingPostRender(t);
  for (KvClump* arm : s.turretArms) EXPECT_EQ(worldPosition(arm).x, 0.0f);
  t->state = kBuildingStanding;
}

TEST_F(BuildingDrawTest, AFlameTexturedBuildingAsksTheFireEffectForItsNextStep) {
  KvRaster* raster = KvCreateRaster(16, 16, 8);
  ASSERT_NE(raster, nullptr);
  ASSERT_EQ(addFireEffect(createFireEffect(raster, 0, 0, 16, 16, kFireScheme)), 1);
  const int32_t at = fireEffectCount - 1;
  fireEffectRequests[at] = 0;
  buildingShared.fireRaster = raster;
  GameObject* v = make(0, "volcano", 20.5f, 20.5f);
  GameObject* hut = make(1, "m1hut", 10.5f, 20.5f);
  // The hut goes first, while the request is still 0. After the volcano's turn the slot could no
  // longer show that the hut asks for nothing.
  buildingPreRender(hut, 0);
  EXPECT_EQ(fireEffectRequests[at], 0);
  buildingPreRender(v, 0);
  EXPECT_NE(fireEffectRequests[at], 0);
  // The effect uses the raster, so it goes before the raster is destroyed. The shared pointer is
  // cleared here because BuildingTest's TearDown does not clear it.
  removeFireEffect(raster);
  buildingShared.fireRaster = nullptr;
  KvDestroyRaster(raster);
}

TEST_F(BuildingDrawTest, WhatStandsOnABuildingIsDrawnAfterItUnlessSeenFromBelow) {
  GameObject* hut = plain(0, 12, 20.5f, -4.0f, 20.5f);  // its top at 0.5
  GameObject rider{};
  rider.frame = KvCreateMatrix();
  KvTranslateMatrix(rider.frame, 20.5f, 0.5f, 20.5f, kKvCombineReplace);
  KvClump* body = pointsModel(3);
  KvClump* set[3] = {body, body, body};
  rider.clumps = set;
  rider.lodScale = 256;
  record(0).drawList = &rider;
  // The hut's top is at 0.5. A camera at 3.0 looks down on it, so the rider comes after the hut;
  // one at 0.2 is below the top, so the rider comes first.
  struct Case {
    float cameraY;
    bool first;
  } cases[] = {{3.0f, false}, {0.2f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cameraY);
    viewCameraAt(22.0f, c.cameraY, 22.0f);
    KvMatrix identity;
    KvSetMatrixIdentity(&identity);
    KvTransformClump(body, &identity, kKvCombineReplace);
    buildingPreRender(hut, 0);
    EXPECT_EQ(worldPosition(body).x == 20.5f, c.first);
    // Without this second reset, a rider drawn by the pre-render hook would pass for one drawn by
    // the post-render hook.
    KvTransformClump(body, &identity, kKvCombineReplace);
    buildingPostRender(hut);
    EXPECT_EQ(worldPosition(body).x == 20.5f, !c.first);
  }
  // The rider is a local and the record is global, so the link is cut before the rider goes out of
  // scope and TearDown resets the record.
  record(0).drawList = nullptr;
  KvDestroyMatrix(rider.frame);
}

}  // namespace
