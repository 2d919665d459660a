// The bolts in the view of the sample world's level 0, on the program's own
// display device: the shots of the weapons, a spark trail, an explosion's
// frames and the debris of a destroyed vehicle, each a golden picture; and
// the debris drawer's triangles counted as the device draws them.
#include <gtest/gtest.h>

#include <cstring>

#include "actors/bolt.h"
#include "actors/boltflight.h"
#include "actors/particles.h"
#include "shell/gamma.h"
#include "tests/actors/actorplay_fixture.h"
#include "world/bolts.h"
#include "world/grid.h"
#include "world/hits.h"
#include "world/hud.h"
#include "world/textlines.h"
#include "world/vectors.h"
#include "world/view.h"
#include "world/weapons.h"

namespace {

class BoltPictureTest : public ActorPlayTest {
 protected:
  // Level 0 in play, the player standing on its tracks, the random
  // sequence from a fixed seed.
  void playLevelZero() {
    bsdSrandom(3);
    gameClock = 100.0;
    lastTextureStep = 0.0f;
    ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
    enterScreenMode(startPlay());
    PlayerObject& p = local();
    for (int32_t k = 0; k < 40 && p.object.state != kPlayerGround; k++) runPlayFrames(1);
    ASSERT_EQ(p.object.state, uint32_t(kPlayerGround));
    p.velocity = KvV3d{0, 0, 0};
    p.object.speed = 0.0f;
    updateCamera();
    KvGetCameraPosition(viewportCamera, &eye);
    KvGetCameraLookAt(viewportCamera, &look);
    KvGetCameraLookRight(viewportCamera, &right);
    KvGetCameraLookUp(viewportCamera, &up);
    // The pictures are the bolts': the display's panels are left out, and the
    // level's fade-in ends at once, so that they show its own colours however
    // long the arrival took.
    freeHud();
    stepPaletteFade(1.0e6f);
  }
  // The vehicle leaves the picture (the camera stays where it follows it).
  static void hideVehicle() {
    GameObject* o = &local().object;
    unlinkObjectFromCell(o->cell, o);
  }
  static PlayerObject& local() { return *playerObject(localPlayerIndex); }
  // A point seen from the camera: forward, right and up of it.
  KvV3d seen(double forward, double across, double above) const {
    KvV3d p = alongOf(eye, look, forward);
    p = alongOf(p, right, across);
    p = alongOf(p, up, above);
    wrapPosition(&p);
    return p;
  }
  // Bolt i of the kind started in the activity at p, facing along the
  // camera's right (across the view) or its look.
  static GameObject* shot(int32_t i, int32_t kind, uint32_t activity, const KvV3d& p,
                          const KvV3d& facing, float speed = 0.0f) {
    GameObject* b = boltRecord(i);
    b->reset(b);
    const KvV3d upward{0.0f, 1.0f, 0.0f};
    const KvV3d side = unitOf(crossOf(upward, facing));
    setFrameRow(b->frame, 0, side);
    setFrameRow(b->frame, 1, crossOf(facing, side));
    setFrameRow(b->frame, 2, facing);
    setObjectPosition(b, p);
    asBolt(b)->kind = kind;
    b->speed = speed;
    b->setBehaviour(b, kBoltMainBehaviour, activity);
    return b;
  }
  // The view drawn and shown, without a frame of the world (and without the
  // stage's line).
  static Picture view() {
    clearTextLines();
    updateView(1);
    return capturedPicture();
  }
  // Frames of the bolts' thinks alone.
  static void boltFrames(int32_t n, float dt) {
    for (int32_t k = 0; k < n; k++) {
      gameClock += dt;
      frameDelta = dt;
      forEachRecord(objectPools[kPoolBolt], [](GameObject* o) { o->think(o); });
    }
  }

  KvV3d eye{}, look{}, right{}, up{};
};

TEST_F(BoltPictureTest, TheShotsOfTheWeapons) {
  playLevelZero();
  hideVehicle();
  // Two rows across the view, where the vehicle stood, far enough apart that
  // no two models cut into each other: the pulse shot (in its third frame),
  // plasma, sonic, the blade, scatter, missile; the cannon (in its second
  // frame), special, shell, boomerang (turned by its spin), mine and seeker.
  const int32_t kinds[12] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
  for (int32_t k = 0; k < 12; k++) {
    const double across = (k % 6) * 0.055 - 0.1375, above = k < 6 ? 0.025 : -0.025;
    GameObject* b = shot(60 + k, kinds[k], kBoltStraight, seen(0.3, across, above), right);
    asBolt(b)->frameCount = kinds[k] == 10 ? 2 : 1;
    if (kinds[k] == kBoltBoomerang) asBolt(b)->spinRate = 30.0f;
  }
  EXPECT_TRUE(matchesGolden(view(), 0x0a98ecce87d9e135ull, "shots"));
}

TEST_F(BoltPictureTest, ASparkTrailBehindAPlasmaShot) {
  playLevelZero();
  hideVehicle();
  // At 0.05 a unit, 16 x 0.05 plus the half of the timer: a point of three
  // sparks a frame.
  GameObject* b = shot(60, 11, kBoltStraight, seen(0.35, -0.15, 0.0), right, 0.05f);
  asBolt(b)->timer = 30.5f;
  boltFrames(6, 1.0f);
  EXPECT_EQ(countParticles(asBolt(b)->particles), 18);
  EXPECT_TRUE(matchesGolden(view(), 0x0bb741f8f51556d5ull, "trail"));
}

TEST_F(BoltPictureTest, AnExplosionGrowingThroughItsFrames) {
  playLevelZero();
  hideVehicle();
  GameObject* b = shot(60, 18, kBoltStraight, seen(0.8, 0.0, 0.0), look);
  b->setState(b, kBoltExploding);
  boltFrames(3, 1.0f);
  EXPECT_EQ(b->clumps, boltShared.models[kModelExplosion0 + 3]);
  EXPECT_TRUE(matchesGolden(view(), 0xabfcb94172d2edd1ull, "explosion"));
}

TEST_F(BoltPictureTest, TheDebrisOfADestroyedVehicle) {
  playLevelZero();
  hideVehicle();
  // A second vehicle ahead is blown apart: its part lists fly as debris,
  // polygon list by polygon list, with chunks of the ground.
  playerCount = 2;
  GameObject* other = playerRecord(1);
  KvCopyMatrix(local().object.frame, other->frame);
  setObjectPosition(other, seen(0.8, 0.0, -0.05));
  other->setState(other, kPlayerAir);
  other->clumps = playerAirModel();
  explodeObject(other, 8);
  other->setState(other, kPlayerOut);
  boltFrames(4, 1.0f);
  int32_t parts = 0;
  for (int32_t i = kExplosionBoltsFirst; i < kExplosionBoltsEnd; i++)
    if (bolts[i].object.activity != kBoltFree && bolts[i].kind == kBoltPart) parts++;
  EXPECT_EQ(parts, 4);
  EXPECT_TRUE(matchesGolden(view(), 0x16ed6eebfce541adull, "debris"));
}

}  // namespace
