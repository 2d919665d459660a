// Humans in the 3D view of the sample world's level 1: each kind in its own
// skin at the three levels of detail, a boosted human larger, the lab's
// keeper larger still and white, and a dying human's far box lying down.
#include <gtest/gtest.h>

#include "actors/human.h"
#include "actors/humanmotion.h"
#include "tests/actors/actorplay_fixture.h"
#include "world/camerarig.h"
#include "world/hud.h"
#include "world/terrain.h"
#include "world/view.h"

namespace {

class HumanViewTest : public ActorPlayTest {
 protected:
  void playLevelZero() {
    ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
    enterScreenMode(startPlay());
    stepPaletteFade(10.0f);
    // The tribes leave the stage to the humans placed here.
    for (HumanObject& h : humans) setHumanState(&h.object, kHumanNone);
  }

  static void placeCamera(float x, float y, float z, float ax, float ay, float az) {
    KvResetCameraView(viewportCamera);
    KvSetCameraPosition(viewportCamera, x, y, z);
    KvPointCamera(viewportCamera, ax, ay, az);
    setCameraPositionCache(x, y, z);
  }

  // Human i on the ground at (x, z), facing the camera (-z), walking in the
  // kind, at frame 100 of its walk.
  static HumanObject& standing(int32_t i, float x, float z, uint8_t kind, uint32_t behaviour) {
    HumanObject& h = humans[i];
    GameObject* o = &h.object;
    h.tribe = nullptr;
    h.humanKind = kind;
    o->behaviour = behaviour;
    setHumanState(o, kHumanWalk);
    KvV3d p{x, 0.0f, z};
    snapToTerrain(&p);
    KvRotateMatrix(o->frame, 0.0f, 1.0f, 0.0f, 180.0f, kKvCombineReplace);
    KvTranslateMatrix(o->frame, p.x, p.y, p.z, kKvCombinePost);
    h.humanKind = kind;
    h.animFrame = 100;
    updateObjectCell(o);
    return h;
  }
};

TEST_F(HumanViewTest, KindsSkinsSizesAndTheThreeLevelsOfDetail) {
  playAt(640);
  routeResize(viewX, viewY, viewWidth, viewHeight);
  playLevelZero();
  // A row for each level of detail, chosen by the scale of the screen area
  // that decides it: near, middle, far.
  const uint32_t scales[3] = {1u << 16, 256, 1};
  const float rowZ[3] = {20.7f, 20.9f, 21.1f};
  struct Subject {
    uint8_t kind;
    uint32_t behaviour;
    bool boosted;
  } subjects[5] = {
      {kHumanWorker, kHumanGather, false},
      {kHumanFighter, kHumanFight, false},
      {kHumanInfected, kHumanInfectedBehaviour, false},
      {kHumanFighter, kHumanFight, true},
      {kHumanFighter, kHumanBaseKeeper, false},
  };
  const float x0 = 30.0f;
  for (int32_t r = 0; r < 3; r++)
    for (int32_t s = 0; s < 5; s++) {
      HumanObject& h = standing(r * 5 + s, x0 - 0.36f + 0.18f * float(s) + 0.06f * float(r),
                                rowZ[r], subjects[s].kind, subjects[s].behaviour);
      h.boosted = subjects[s].boosted ? 1 : 0;
      h.object.lodScale = scales[r];
    }
  // A dying human, far: its box lies on the ground.
  HumanObject& dying = standing(15, x0 - 0.55f, 20.85f, kHumanWorker, kHumanGather);
  setHumanState(&dying.object, kHumanDying);
  dying.object.lodScale = 1;
  KvV3d eye{x0, 0.0f, 20.2f};
  snapToTerrain(&eye);
  placeCamera(eye.x, eye.y + 0.12f, eye.z, 0.0f, -0.1f, 1.0f);
  // The picture is the humans': the display's panels are left out.
  freeHud();
  renderView();
  for (int32_t r = 0; r < 3; r++)
    for (int32_t s = 0; s < 4; s++)
      EXPECT_EQ(humans[r * 5 + s].object.lod, uint32_t(r)) << r << " " << s;
  for (int32_t r = 0; r < 3; r++)
    EXPECT_EQ(humans[r * 5 + 4].object.lod, 0u) << "the keeper is always drawn from its model";
  EXPECT_EQ(dying.object.lod, 2u);
  EXPECT_EQ(humans[4].object.postRender, nullptr) << "the keeper's draw is undone after it";
  EXPECT_TRUE(matchesGolden(capturedPicture(), 0xd249860a13349d35ull, "humans"));
}

}  // namespace
