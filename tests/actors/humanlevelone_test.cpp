// The tribes of the sample world's level 1 as the level's own content lets
// them live, played from one seed with the player at its start. The level
// loads none of the creatures made so far, so the tribes' beacons stay
// hidden, waiting for a creature: the workers gather an item each, carry it
// home and hold it at the beacon, which takes nothing in until it lies; the
// fighters have nothing to hunt, and take up the turret laid by their
// village only against a player who hurts one of them near it.
#include <gtest/gtest.h>

#include <cmath>

#include "actors/collectable.h"
#include "actors/human.h"
#include "tests/actors/actorplay_fixture.h"
#include "world/bolts.h"
#include "world/grid.h"
#include "world/hits.h"
#include "world/leveldesc.h"
#include "world/terrain.h"

namespace {

constexpr int32_t kLevel = 1;
constexpr int32_t kLevelFlags = 13;
constexpr uint32_t kBeaconWaiting = 4;  // hidden until a creature comes near
constexpr uint32_t kLying = 3;

double groundDistance(const GameObject* a, const GameObject* b) {
  const KvV3d p = objectPosition(a), q = objectPosition(b);
  const double dx = double(p.x) - q.x, dz = double(p.z) - q.z;
  return std::sqrt(dx * dx + dz * dz);
}

class HumanLevelOneTest : public ActorPlayTest {
 protected:
  void playLevel() {
    ASSERT_NO_FATAL_FAILURE(playLevelFrom(7, kLevel, kLevelFlags));
    ASSERT_EQ(ScreenMode, kModePlay);
  }
  static void frame() {
    gameClock += 1.0;
    frameDelta = 1.0f;
    playFrame(0);
  }
  static GameObject* player() { return &playerObject(localPlayerIndex)->object; }
  static CollectableObject* turret() {
    for (CollectableObject& c : collectables)
      if (c.object.state != 0 && c.object.kind == kKindTurret) return &c;
    return nullptr;
  }
  static bool beaconsWaiting() {
    for (int32_t t = 0; t < tribeCount; t++)
      if (!tribes[t].beacon || tribes[t].beacon->state != kBeaconWaiting) return false;
    return true;
  }
};

TEST_F(HumanLevelOneTest, WorkersBringAnItemEachToTheirBeaconAndHoldItThereWhileItWaits) {
  playLevel();
  ASSERT_EQ(tribeCount, 2);
  int32_t workers = 0;
  for (int32_t k = 0; k < 1500; k++) {
    frame();
    ASSERT_TRUE(beaconsWaiting()) << "frame " << k << ": nothing wakes a beacon";
    for (const HumanObject& h : humans)
      ASSERT_EQ(h.weapon, nullptr) << "frame " << k << ": no fighter is armed";
  }
  for (const HumanObject& h : humans) {
    if (h.object.activity == 0 || h.humanKind != kHumanWorker) continue;
    workers++;
    ASSERT_EQ(h.trailCount, 1) << "worker " << (&h - humans);
    const CollectableObject& item = *asCollectable(h.trail[0]);
    EXPECT_EQ(item.object.state, kLying);
    EXPECT_EQ(item.holder, kHolderMarked);
    EXPECT_LT(groundDistance(&h.object, h.tribe->beacon), 1.5) << "worker " << (&h - humans);
    EXPECT_EQ(h.object.behaviour, uint32_t(kHumanReturnHome));
  }
  EXPECT_EQ(workers, tribes[0].ratioA + tribes[1].ratioA) << "both tribes' workers";
}

TEST_F(HumanLevelOneTest, AFighterHurtByThePlayerNearTheTurretTakesItUpAndCarriesIt) {
  playLevel();
  for (int32_t k = 0; k < 300; k++) frame();
  CollectableObject* gun = turret();
  ASSERT_NE(gun, nullptr);
  const KvV3d laid = objectPosition(&gun->object);
  // The player stands two units from the turret, by the fighters' village,
  // and hurts one of its fighters: the grudge reaches every human near it.
  KvV3d at{laid.x, 0.0f, laid.z + 1.7f};
  collideWithGroundBelow(&at);
  KvTranslateMatrix(player()->frame, at.x, at.y + 0.1f, at.z, kKvCombineReplace);
  updateObjectCell(player());
  HumanObject* hurt = nullptr;
  for (HumanObject& h : humans)
    if (h.object.activity != 0 && h.humanKind == kHumanFighter && h.tribe == &tribes[0]) hurt = &h;
  ASSERT_NE(hurt, nullptr);
  BoltObject& b = *asBolt(boltRecord(kPlayerBoltsFirst));
  b.object.reset(&b.object);
  KvTranslateMatrix(b.object.frame, at.x, at.y + 0.05f, at.z, kKvCombineReplace);
  b.kind = 1;
  b.owner = player();
  b.damage = 1;
  b.object.activity = kBoltStraight;
  applyWeaponHit(&b.object, &hurt->object, nullptr, 0, nullptr);
  b.object.reset(&b.object);
  ASSERT_NE(hurt->object.activity, uint32_t(kHumanDying)) << "hurt, not killed";

  HumanObject* armed = nullptr;
  bool carried = false, letGo = false;
  for (int32_t k = 0; k < 300; k++) {
    frame();
    for (HumanObject& h : humans)
      if (h.weapon == &gun->object) armed = &h;
    if (armed && armed->weapon == &gun->object && armed->object.activity == kHumanArrived &&
        groundDistance(&gun->object, &armed->object) < 0.1) {
      const KvV3d now = objectPosition(&gun->object);
      carried =
          carried || std::fabs(double(now.x) - laid.x) + std::fabs(double(now.z) - laid.z) > 0.3;
    }
    if (armed && !armed->weapon) letGo = true;
  }
  ASSERT_NE(armed, nullptr) << "a fighter took up the turret";
  EXPECT_EQ(armed->tribe, &tribes[0]);
  EXPECT_TRUE(carried) << "and carried it up to the player, away from where it lay";
  // The grudge lasts 180 units; then the fighter lets the turret go.
  EXPECT_TRUE(letGo);
  EXPECT_EQ(gun->holder, kHolderNone);
  EXPECT_EQ(gun->object.state, kLying);
}

}  // namespace
