// The collectables' part of the geometry file (one marker, 29 models in
// model order, five steps of the loading bar) as the loader reads the
// sample world's, and the 28 kinds' models with the respawn marker drawn in
// the 3D view of level 0.
#include <gtest/gtest.h>

#include <set>

#include "actors/collectable.h"
#include "tests/actors/actorplay_fixture.h"
#include "tests/actors/sampleplayer_fixture.h"
#include "world/camerarig.h"
#include "world/datafile.h"
#include "world/terrain.h"
#include "world/view.h"

namespace {

// Follows the collectables' models from the geometry file to the screen. The first test runs the
// loaders' two passes, compares the shared model table and the lookup by kind with what was
// loaded, then asks for no content and expects the table empty. The second starts a level, frees
// its collectables, gives 29 records a model through their kind or state, and compares the
// rendered picture with a stored hash. Both work on global state, the loading bar and
// collectableShared in one, the collectables pool in the other.
class CollectableAssetsTest : public SamplePlayerTest {};

TEST_F(CollectableAssetsTest, TheLoaderReadsTwentyNineModelsInFiveStepsAndDropsThemAgain) {
  // With the other families' loaders taken out, each step counted on the bar and each bit set
  // comes from the collectables.
  for (int32_t f = 0; f < kGeometryFamilyCount; f++)
    if (f != kGeometryCollectable) registerGeometryLoader(f, nullptr);
  const uint32_t wanted[2] = {kCollectableContent, 0};
  const uint32_t none[2] = {0, 0};
  for (int32_t pass : {0, 1}) {
    // The count adds up over a pass, so it starts from zero each time; both passes have to arrive
    // at five.
    loadingProgress = LoadingBar{};
    loadGeometry(wanted, pass);
    EXPECT_EQ(loadingProgress.count, 5) << "pass " << pass;
  }
  EXPECT_NE(loadedContent[0] & kCollectableContent, 0u);
  std::set<KvClump*> seen;
  for (int32_t m = 0; m < kCollectableModels; m++) {
    KvClump** set = collectableShared.models[m];
    ASSERT_NE(set[0], nullptr) << "model " << m + 1;
    EXPECT_EQ(set[1], set[0]);
    EXPECT_EQ(set[2], set[0]);
    EXPECT_EQ(KvGetClumpFlags(set[0]), 0u);
    EXPECT_GT(KvGetClumpNumPolygons(set[0]), 0);
    seen.insert(set[0]);
  }
  EXPECT_EQ(seen.size(), size_t(kCollectableModels)) << "a clump of its own each";
  EXPECT_EQ(collectableModelFor(kKindPlasma), collectableShared.models[0]);
  EXPECT_EQ(collectableModelFor(kKindNuke), collectableShared.models[27]);
  EXPECT_EQ(collectableModelFor(kKindFueltank), collectableShared.models[15]);
  EXPECT_EQ(respawnMarkerModel(), collectableShared.models[28]);
  // Kinds without a model, zero and the top bit among them, have to give null and not some entry
  // of the table.
  for (const uint32_t kind : {0x2000u, 0x4000u, 0x8000u, 0u, 0x80000000u})
    EXPECT_EQ(collectableModelFor(kind), nullptr) << std::hex << kind;
  // Kept: nothing counted; no longer wanted: every set dropped.
  loadingProgress = LoadingBar{};
  loadGeometry(wanted, 1);
  EXPECT_EQ(loadingProgress.count, 0);
  loadGeometry(none, 1);
  EXPECT_EQ(loadedContent[0] & kCollectableContent, 0u);
  for (auto& set : collectableShared.models) EXPECT_EQ(set[0], nullptr);
}

class CollectableViewTest : public ActorPlayTest {
 protected:
  // The position goes both to the engine's camera and to the cached copy, so the two agree when
  // the view is drawn.
  static void placeCamera(float x, float y, float z, float ax, float ay, float az) {
    KvResetCameraView(viewportCamera);
    KvSetCameraPosition(viewportCamera, x, y, z);
    KvPointCamera(viewportCamera, ax, ay, az);
    setCameraPositionCache(x, y, z);
  }
};

TEST_F(CollectableViewTest, EveryKindsModelAndTheRespawnMarker) {
  playAt(640);
  routeResize(viewX, viewY, viewWidth, viewHeight);
  ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
  enterScreenMode(startPlay());
  stepPaletteFade(10.0f);
  // The level's own items make room for the rows laid out here.
  for (CollectableObject& c : collectables) {
    c.owner = nullptr;
    c.object.setState(&c.object, kCollectableFree);
  }
  // Models 1..28 by model number in four rows of seven, the marker after.
  uint32_t kindOfModel[29] = {};
  // Turns the lookup round, from model number to kind bit. Numbers start at 1 and zero means the
  // bit has no model, hence the test and the m - 1.
  for (int32_t bit = 0; bit < 31; bit++)
    if (const int32_t m = collectableModelNumber(1u << bit)) kindOfModel[m - 1] = 1u << bit;
  const float x0 = 30.0f, z0 = 20.6f;
  for (int32_t m = 0; m < 29; m++) {
    GameObject* o = &collectables[m].object;
    // Column m % 7, row m / 7: model index 9 stands in column 2 of row 1, at x = 29.9 and z =
    // 20.72.
    KvV3d p{x0 - 0.3f + 0.1f * float(m % 7), 0.0f, z0 + 0.12f * float(m / 7)};
    if (m == 28) p = KvV3d{x0 + 0.45f, 0.0f, z0 + 0.12f * 2.0f};
    snapToTerrain(&p);
    KvRotateMatrix(o->frame, 0.0f, 1.0f, 0.0f, 200.0f, kKvCombineReplace);
    KvTranslateMatrix(o->frame, p.x, p.y, p.z, kKvCombinePost);
    if (m < 28) {
      o->kind = kindOfModel[m];
      ASSERT_NE(o->kind, 0u) << "model " << m + 1;
      o->setState(o, kCollectableLying);
    } else {
      o->kind = kKindHealth;
      // A respawn time 100 ahead of the clock has not come when the picture is taken, so the
      // record still shows the marker.
      asCollectable(o)->respawnTime = float(gameClock + 100.0);
      o->setState(o, kCollectableHidden);
    }
    asCollectable(o)->silent = 1;
  }
  EXPECT_EQ(collectables[28].object.clumps, respawnMarkerModel());
  KvV3d eye{x0, 0.0f, z0 - 0.45f};
  snapToTerrain(&eye);
  placeCamera(eye.x, eye.y + 0.25f, eye.z, 0.0f, -0.45f, 1.0f);
  renderView();
  EXPECT_TRUE(matchesGolden(capturedPicture(), 0x7dd8ac0368a37259ull, "collectables"));
}

}  // namespace
