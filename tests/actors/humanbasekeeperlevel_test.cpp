// The sample world's lab on level 16 with its keeper: hidden inside, it
// fetches each base part laid near the lab, walking out and back through
// the level as it is played, and sets a nuke down once two are in.
#include <gtest/gtest.h>

#include <cmath>

#include "actors/collectable.h"
#include "actors/human.h"
#include "actors/humanmotion.h"
#include "tests/actors/actorplay_fixture.h"
#include "tests/support/golden.h"
#include "world/hud.h"
#include "world/leveldesc.h"
#include "world/terrain.h"
#include "world/view.h"

namespace {

class BaseKeeperLevelTest : public ActorPlayTest {
 protected:
  void startLevel() { playLevelFromOverview(3, 15); }
  static HumanObject* keeper() {
    for (HumanObject& h : humans)
      if (h.object.behaviour == kHumanBaseKeeper && h.object.activity != kHumanNone) return &h;
    return nullptr;
  }
  // A part of the kind lying 2 units east of the lab.
  static GameObject* layPart(uint32_t kind) {
    GameObject* part = allocateCollectable();
    if (!part) return nullptr;
    KvV3d at = objectPosition(levelLab);
    at.x = float(double(at.x) + 2.0);
    snapToTerrain(&at);
    KvTranslateMatrix(part->frame, at.x, at.y, at.z, kKvCombineReplace);
    part->kind = kind;
    asCollectable(part)->recyclable = 0;
    part->setState(part, kCollectableLying);
    updateObjectCell(part);
    return part;
  }
  // Frames until the keeper is inside again; the frames played.
  static int32_t untilInside(HumanObject* k, int32_t limit) {
    int32_t frames = 0;
    do {
      runPlayFrames(1);
      frames++;
    } while (k->object.activity != kHumanConcealed && frames < limit);
    return frames;
  }
};

TEST_F(BaseKeeperLevelTest, TheKeeperFetchesTwoPartsIntoTheLabAndSetsANukeDown) {
  startLevel();
  ASSERT_NE(levelLab, nullptr);
  HumanObject* k = keeper();
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->home, levelLab);
  EXPECT_EQ(k->object.activity, kHumanConcealed);
  runPlayFrames(20);
  EXPECT_EQ(k->object.activity, kHumanConcealed) << "nothing to fetch: it stays inside";

  for (uint32_t kind : {0x1000000u, 0x2000000u}) {
    SCOPED_TRACE(kind);
    GameObject* part = layPart(kind);
    ASSERT_NE(part, nullptr);
    runPlayFrames(1);
    ASSERT_EQ(k->object.activity, kHumanWalk);
    EXPECT_EQ(k->target, part);
    EXPECT_EQ(k->object.clumps, humanShared.humanModel) << "out of the lab, it is seen";
    // 2 units out at 0.005 a unit, and back.
    const int32_t frames = untilInside(k, 2000);
    EXPECT_LT(frames, 2000);
    EXPECT_GT(frames, 700);
    EXPECT_EQ(part->state, 0u) << "taken into the lab";
    EXPECT_LT(std::sqrt(flatSquare(objectPosition(&k->object), objectPosition(levelLab))), 0.05);
  }
  EXPECT_EQ(k->partsDelivered, 2);
  const KvV3d at = objectPosition(&k->object);
  runPlayFrames(1);
  EXPECT_EQ(k->partsDelivered, 0);
  GameObject* nuke = nullptr;
  for (CollectableObject& c : collectables)
    if (c.object.kind == kKindNuke && c.object.state != 0) nuke = &c.object;
  ASSERT_NE(nuke, nullptr);
  KvV3d expected{float(double(at.x) + 1.0), 0.0f, at.z};
  snapToTerrain(&expected);
  const KvV3d p = objectPosition(nuke);
  EXPECT_NEAR(p.x, expected.x, 1e-4);
  EXPECT_NEAR(p.z, expected.z, 1e-4);
  EXPECT_NEAR(p.y, expected.y, 0.05) << "on the ground beside the keeper";
  EXPECT_EQ(k->object.activity, kHumanConcealed);
}

// Walking home with the part in its trail: the keeper, drawn twice the
// size and white, and the detonator dragged behind it.
TEST_F(BaseKeeperLevelTest, TheKeeperCarriesThePartHomeInItsTrail) {
  startLevel();
  HumanObject* k = keeper();
  ASSERT_NE(k, nullptr);
  GameObject* part = layPart(0x1000000u);
  ASSERT_NE(part, nullptr);
  int32_t frames = 0;
  while (k->trailCount == 0 && frames < 1500) {
    runPlayFrames(1);
    frames++;
  }
  ASSERT_EQ(k->trailCount, 1);
  runPlayFrames(120);
  ASSERT_EQ(k->object.activity, kHumanWalk);
  const KvV3d at = objectPosition(&k->object);
  KvV3d eye{float(double(at.x) + 0.5), 0.0f, float(double(at.z) - 0.6)};
  snapToTerrain(&eye);
  KvResetCameraView(viewportCamera);
  KvSetCameraPosition(viewportCamera, eye.x, eye.y + 0.25f, eye.z);
  KvPointCamera(viewportCamera, float(double(at.x) - eye.x), float(double(at.y) - eye.y - 0.2),
                float(double(at.z) - eye.z));
  setCameraPositionCache(eye.x, eye.y + 0.25f, eye.z);
  freeHud();
  renderView();
  EXPECT_TRUE(matchesGolden(capturedPicture(), 0xe847d8d6f856e430ull, "keeper"));
}

}  // namespace
