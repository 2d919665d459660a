// The buildings as the view draws them, on level 2 of the sample world:
// a turret on a slope in its grey skirt with its arms, rubble, a fire on
// rubble, and the hoop in each of its three frames. Each picture was
// looked at once.
#include <gtest/gtest.h>

#include <cmath>

#include "actors/buildings.h"
#include "tests/actors/actorplay_fixture.h"
#include "world/bolts.h"
#include "world/camerarig.h"
#include "world/grid.h"
#include "world/hud.h"
#include "world/leveldesc.h"
#include "world/terrain.h"

namespace {

class BuildingViewTest : public ActorPlayTest {
 protected:
  void SetUp() override {
    ActorPlayTest::SetUp();
    renderWidth = 320;
    ASSERT_EQ(applyRenderResolution(), 1);
    ASSERT_EQ(initPlay(2, 12), kModeLevelReady);
    enterScreenMode(startPlay());
    stepPaletteFade(10.0f);
    // Out of the way: the vehicle leaves the world; the test takes the
    // last records of the pool for its own buildings.
    GameObject* p = &players[0].object;
    p->setState(p, kPlayerOut);
    // The pictures are the buildings': the display's panels are left out.
    freeHud();
  }

  static GameObject* own(int32_t i, const char* type, float x, float z, float heading) {
    GameObject* b = &buildings[kBuildingRecords - 1 - uint32_t(i)].object;
    b->setState(b, kBuildingFree);
    b->reset(b);
    fillBuilding(b, type, x, z, heading);
    b->setState(b, kBuildingStanding);
    return b;
  }

  // The cells about (x, z) as a slope rising 0.25 a unit towards +x.
  static void slopeAround(int32_t x, int32_t z, float base) {
    for (int32_t dz = -3; dz <= 3; dz++)
      for (int32_t dx = -3; dx <= 3; dx++)
        worldGrid[z + dz][x + dx].height = base + 0.25f * float(dx + 3);
  }

  // The camera at from, looking at the point at.
  static void look(const KvV3d& from, const KvV3d& at) {
    KvResetCameraView(viewportCamera);
    KvSetCameraPosition(viewportCamera, from.x, from.y, from.z);
    KvPointCamera(viewportCamera, at.x - from.x, at.y - from.y, at.z - from.z);
    setCameraPositionCache(from.x, from.y, from.z);
  }

  static void view(const GameObject* b, float distance, float above, float side = 0.0f) {
    KvV3d at = objectPosition(b);
    at.y = float(at.y + 0.2);
    const KvV3d from{float(at.x + side), float(at.y + above), float(at.z - distance)};
    look(from, at);
    renderView();
  }
};

TEST_F(BuildingViewTest, ATurretOnASlopeStandsInItsSkirt) {
  slopeAround(40, 40, 1.0f);
  GameObject* t = own(0, "turret", 40.5f, 40.5f, 200.0f);
  ASSERT_NE(asBuilding(t)->drawFlags & kDrawSkirt, 0);
  asBuilding(t)->countdown = 0;
  t->think(t);  // the arms at rest on its frame
  // From the low side, where the skirt is tallest.
  view(t, 0.35f, 0.12f, -0.3f);
  EXPECT_TRUE(matchesGolden(capturedPicture(), 0xc9bf535cbb958dcdull, "turret"));
}

TEST_F(BuildingViewTest, ASkirtWhoseFacesHaveNoNormalIsStillDrawn) {
  // Corners so far apart that a face's cross product overflows (a damaged
  // model's box could place them so): the faces take the side's light, and
  // the sanitizer build sees no out-of-range conversion.
  slopeAround(40, 40, 1.0f);
  GameObject* t = own(0, "turret", 40.5f, 40.5f, 0.0f);
  BuildingObject* b = asBuilding(t);
  ASSERT_NE(b->drawFlags & kDrawSkirt, 0);
  for (int32_t i = 0; i < 8; i++) {
    const float far = (i & 1) ? 3.0e38f : -3.0e38f;
    b->skirt[i] = KvV3d{far, i < 4 ? 1.0f : 1.2f, (i & 2) ? far : -far};
  }
  view(t, 0.35f, 0.12f, -0.3f);
  SUCCEED();
}

TEST_F(BuildingViewTest, RubbleAndAFireOnIt) {
  GameObject* hut = own(0, "m1bighut", 20.5f, 20.5f, 0.0f);
  GameObject* flat = own(1, "m1flat", 21.5f, 20.5f, 30.0f);
  for (GameObject* b : {hut, flat}) {
    b->kill(b);
    for (int32_t f = 0; f < 4; f++) b->think(b);
    ASSERT_EQ(b->state, uint32_t(kBuildingDestroyed));
  }
  // The pieces of the explosions are the bolts' to draw: out of the way.
  for (int32_t i = 0; i < int32_t(kBoltRecords); i++) boltRecord(i)->setState(boltRecord(i), 0);
  asBuilding(hut)->drawFlags = 0;
  asBuilding(flat)->drawFlags = kDrawBurning;
  asBuilding(flat)->fireTime = 100.0f;
  view(hut, 0.6f, 0.25f, 0.2f);
  EXPECT_TRUE(matchesGolden(capturedPicture(), 0x85f4aaa8f8e459adull, "rubble"));
  asBuilding(flat)->fireTime = 100.0f;
  view(flat, 0.7f, 0.2f);
  EXPECT_TRUE(matchesGolden(capturedPicture(), 0xcf2668514c2f58e1ull, "burning"));
}

TEST_F(BuildingViewTest, TheHoopInEachFrameOfItsGlow) {
  GameObject* h = own(0, "hoop", 30.5f, 20.5f, 0.0f);
  asBuilding(h)->order = 1;
  struct Case {
    uint32_t state;
    double time;
    int32_t frame;
    uint64_t checksum;
  } cases[] = {{kBuildingStanding, 1005.0, 0, 0xe671bcabb02362e5ull},
               {kBuildingStanding, 1001.0, 1, 0x5fa8c3cea2bd7451ull},
               {kBuildingOpen, 1005.0, 2, 0xd510bed129d85dddull}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    h->state = c.state;
    gameClock = c.time;
    ASSERT_EQ(hoopTextureFrame(h), c.frame);
    view(h, 1.2f, 0.1f);
    EXPECT_TRUE(matchesGolden(capturedPicture(), c.checksum, "frame" + std::to_string(c.frame)));
  }
  h->state = kBuildingStanding;
}

}  // namespace
