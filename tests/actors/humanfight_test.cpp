// The fighters: the targets they keep, drop and find, the grudge, the
// turret they pick up and carry, backing off, and their shots (kinds,
// damage, speeds, the slots of the pool, where a shot starts and where it
// points).
#include <gtest/gtest.h>

#include "actors/bolt.h"
#include "actors/humanfight.h"
#include "actors/humanthinks.h"
#include "tests/actors/human_fixture.h"
#include "world/bolts.h"

namespace {

class HumanFightTest : public HumanTest {
 protected:
  void SetUp() override {
    HumanTest::SetUp();
    installHumanRules();
  }
  // A fighter of tribe 0 (beacon: collectable 0 in the state at 10.5,
  // 10.5, an area of 5 units) at (x, z) facing +z, in the activity of
  // behaviour 1.
  HumanObject& fighter(int32_t i, float x, float z, uint32_t activity,
                       uint32_t beaconState = kCollectableLying) {
    Tribe* tribe = tribeWithBeacon(0, 0, 10.5f, 10.5f, beaconState);
    HumanObject& h = place(i, x, 0.0f, z, 0.0f, activity);
    h.tribe = tribe;
    h.humanKind = kHumanFighter;
    h.object.behaviour = kHumanFight;
    h.object.think = fightThink;
    return h;
  }
  // A live yeti (a stub) at (x, y, z), standing still.
  static GameObject* yeti(uint32_t index, float x, float y, float z) {
    GameObject* o = stub(kPoolYeti, index, x, y, z, 1);
    o->speed = 0.0f;
    return o;
  }
  // Fighting at its target: the grudge lasts, the shot's wait has passed,
  // the animation at its shooting step.
  static void readyToShoot(HumanObject& h, GameObject* target) {
    h.target = target;
    h.angryUntil = float(gameClock + 100.0);
    h.timer = float(gameClock - 1.0);
    h.animStep = 2;
  }
  static void think(HumanObject& h) { h.object.think(&h.object); }
  // Every record reset (the stub yetis and buildings out of play too) and
  // a flat world again, for the next case.
  static void fresh() {
    resetAllObjects();
    for (uint32_t row : {kPoolYeti, kPoolBuildings})
      for (StubRecord& r : stubRows[row]) r.object.setState(&r.object, 0);
    std::memset(worldGrid, 0, sizeof worldGrid);
    resetWorldGrid();
    completeWorldGridEdges();
  }
  static BoltObject* bolt(int32_t index) { return asBolt(boltRecord(index)); }
  // The records of [first, last) taken, as by shots in flight.
  static void busyBolts(int32_t first, int32_t last) {
    for (int32_t i = first; i < last; i++) {
      bolt(i)->object.activity = kBoltStraight;
      bolt(i)->kind = kHumanPunchKind;
    }
  }
};

TEST_F(HumanFightTest, AShotIsAPunchOrATurretShotStrongerWhenBoosted) {
  struct Case {
    const char* name;
    bool boosted, armed;
    int32_t kind, damage;
    float speed, timer;
    KvV3d start;  // the human's position plus the offset
    float rise;   // the height added: the facing's y (0.6) times 0.01 or 0.1
  };
  // Facing +z, the right is +x: a punch starts 0.01 to the left, 0.07
  // ahead and 0.07 up (1.5 times that boosted); a turret shot 0.2 ahead
  // and 0.06 up.
  const Case cases[] = {
      {"a punch", false, false, 33, 2, 0.05f, 30.0f, {30.49f, 0.07f, 30.57f}, 0.006f},
      {"a boosted punch", true, false, 33, 4, 0.1f, 30.0f, {30.485f, 0.105f, 30.605f}, 0.006f},
      {"a turret shot", false, true, 32, 20, 0.15f, 60.0f, {30.5f, 0.06f, 30.7f}, 0.06f},
      {"a boosted turret shot", true, true, 32, 40, 0.3f, 60.0f, {30.5f, 0.06f, 30.7f}, 0.06f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    HumanObject& h = fighter(1, 30.5f, 30.5f, kHumanArrived);
    h.boosted = c.boosted ? 1 : 0;
    h.object.turnRate = 0.0f;  // it keeps facing +z, so the numbers are exact
    if (c.armed) {
      h.weapon = lying(5, 30.5f, 30.5f, kKindTurret);
      hold(h.weapon);
    }
    // The aim point 0.6 above and 0.8 ahead of where the shot starts: the
    // shot points up at 0.6 in 1.
    GameObject* target = yeti(0, c.start.x, float(c.start.y + 0.6), float(c.start.z + 0.8));
    readyToShoot(h, target);
    think(h);
    BoltObject* b = bolt(kHumanBoltsFirst);
    ASSERT_EQ(b->object.activity, kBoltStraight);
    EXPECT_EQ(b->object.behaviour, kBoltMainBehaviour);
    EXPECT_EQ(b->kind, c.kind);
    EXPECT_EQ(b->damage, c.damage);
    EXPECT_FLOAT_EQ(b->object.speed, c.speed);
    EXPECT_FLOAT_EQ(b->timer, c.timer);
    EXPECT_EQ(b->hitMask, 0xB953F3u);
    EXPECT_EQ(b->owner, &h.object);
    const KvV3d p = position(&b->object);
    EXPECT_NEAR(p.x, c.start.x, 1e-6);
    EXPECT_NEAR(p.y, c.start.y + c.rise, 1e-5);
    EXPECT_NEAR(p.z, c.start.z, 1e-6);
    const KvV3d at = frameRow(b->object.frame, 2), up = frameRow(b->object.frame, 1),
                right = frameRow(b->object.frame, 0);
    EXPECT_NEAR(at.x, 0.0, 1e-6);
    EXPECT_NEAR(at.y, 0.6, 1e-5);
    EXPECT_NEAR(at.z, 0.8, 1e-5);
    EXPECT_NEAR(up.y, 0.8, 1e-5);
    EXPECT_NEAR(up.z, -0.6, 1e-5);
    EXPECT_NEAR(right.x, 1.0, 1e-6);
    EXPECT_EQ(h.timer, float(gameClock + 8.0)) << "the next shot after 8 units";
    EXPECT_EQ(h.object.activity, kHumanArrived);
    if (!c.armed) {
      EXPECT_EQ(h.animFrame, 33u) << "the punch's frame";
      EXPECT_EQ(h.animStep, 1u) << "then back to the held frame";
    }
  }
}

TEST_F(HumanFightTest, ShotsComeFromTheHumansSlotsAndWithoutAFreeOneTheWaitStaysTheSame) {
  struct Case {
    const char* name;
    int32_t busyTo;  // records 20 up to this one are in flight
    int32_t shot;    // the record the shot takes, -1 none
  };
  const Case cases[] = {
      {"the first of the humans' slots", 20, 20},
      {"the last one", 39, 39},
      {"none free", 40, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    busyBolts(kHumanBoltsFirst, c.busyTo);
    HumanObject& h = fighter(1, 30.3f, 30.2f, kHumanArrived);
    readyToShoot(h, yeti(0, 30.3f, 0.0f, 31.2f));
    think(h);
    for (int32_t i = kHumanBoltsFirst; i < kHumanBoltsEnd; i++)
      EXPECT_EQ(bolt(i)->object.activity, i < c.busyTo || i == c.shot ? kBoltStraight : kBoltFree)
          << "bolt " << i;
    if (c.shot >= 0) {
      EXPECT_EQ(bolt(c.shot)->owner, &h.object);
    }
    EXPECT_EQ(bolt(kHumanBoltsFirst - 1)->object.activity, kBoltFree) << "a creature's slot";
    EXPECT_EQ(bolt(kHumanBoltsEnd)->object.activity, kBoltFree) << "an explosion's slot";
    EXPECT_EQ(h.timer, float(gameClock + 8.0));
    EXPECT_EQ(h.animFrame, 33u) << "the punch is thrown all the same";
  }
}

TEST_F(HumanFightTest, ABoostedFighterLeadsItsTarget) {
  // The yeti 1 unit ahead walks along +x at 0.003 a unit: the fighter aims
  // 1 x 0.003 x 100/3 = 0.1 ahead of it with its fists, 1 x 0.003 x 20/3 =
  // 0.02 with a turret.
  struct Case {
    const char* name;
    bool boosted, armed;
    float x;  // of the point it turns to
  };
  const Case cases[] = {
      {"unboosted", false, false, 30.5f},
      {"boosted, its fists", true, false, 30.6f},
      {"boosted, a turret", true, true, 30.52f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    HumanObject& h = fighter(1, 30.5f, 30.5f, kHumanArrived);
    h.boosted = c.boosted ? 1 : 0;
    if (c.armed) {
      h.weapon = lying(5, 30.5f, 30.5f, kKindTurret);
      hold(h.weapon);
    }
    GameObject* target = yeti(0, 30.5f, 0.0f, 31.5f);
    setFrameRow(target->frame, 0, KvV3d{0.0f, 0.0f, -1.0f});
    setFrameRow(target->frame, 2, KvV3d{1.0f, 0.0f, 0.0f});
    target->speed = 0.003f;
    readyToShoot(h, target);
    h.timer = float(gameClock + 100.0);  // no shot
    think(h);
    EXPECT_FLOAT_EQ(h.targetPoint.x, c.x);
    EXPECT_FLOAT_EQ(h.targetPoint.z, 31.5f);
  }
}

TEST_F(HumanFightTest, AnUnarmedFighterTooFarTooNearOrOutOfSightBacksOff) {
  struct Case {
    const char* name;
    float x, z;     // of the human
    float tx, tz;   // of the target
    bool peak;      // the terrain corner at 31, 30 raised to 1.0, between the two
    bool midRange;  // the walk's range is still playing
    bool client;
    bool backsOff;
  };
  // The peak is a corner of the cells of both, but not of the halves they
  // stand in: both stand on level ground.
  const Case cases[] = {
      {"1 unit away in sight", 30.3f, 29.2f, 30.3f, 30.2f, false, false, false, false},
      {"1.99 away", 30.3f, 29.2f, 30.3f, 31.19f, false, false, false, false},
      {"2.5 away", 30.3f, 29.2f, 30.3f, 31.7f, false, false, false, true},
      {"0.05 away", 30.3f, 29.2f, 30.3f, 29.25f, false, false, false, true},
      {"1.7 away across the corner", 31.6f, 29.4f, 30.4f, 30.6f, false, false, false, false},
      {"1.7 away behind the peak", 31.6f, 29.4f, 30.4f, 30.6f, true, false, false, true},
      {"2.5 away, the range still playing: not yet", 30.3f, 29.2f, 30.3f, 31.7f, false, true, false,
       false},
      {"2.5 away on a client: the host decides", 30.3f, 29.2f, 30.3f, 31.7f, false, false, true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    if (c.peak) worldGrid[30][31].height = 1.0f;
    networkGame = c.client ? 1 : 0;
    isHost = 0;
    HumanObject& h = fighter(1, c.x, c.z, kHumanArrived);
    readyToShoot(h, yeti(0, c.tx, 0.0f, c.tz));
    h.timer = float(gameClock + 100.0);  // no shot
    h.animStep = 0;
    if (c.midRange) {
      h.animFrame = 100;
      h.animFirst = 99;
      h.animLast = 106;
      h.animDirection = 1;
      h.animStart = float(gameClock - 1.0);
    }
    think(h);
    EXPECT_EQ(h.object.activity, c.backsOff ? kHumanWalk : kHumanArrived);
    if (c.backsOff) {
      EXPECT_EQ(h.animFirst, 26u);
      EXPECT_EQ(h.animLast, 31u);
      EXPECT_EQ(h.animDirection, -1) << "it steps back";
    } else if (c.midRange) {
      EXPECT_EQ(h.animFirst, 99u) << "it waits for the range's end";
    } else {
      EXPECT_EQ(h.animFirst, 26u) << "it raises its fists";
      EXPECT_EQ(h.animDirection, 1);
    }
  }
}

TEST_F(HumanFightTest, TheFightAnimatesInStepsAndPunchesEveryEightUnits) {
  HumanObject& h = fighter(1, 30.3f, 30.2f, kHumanArrived);
  readyToShoot(h, yeti(0, 30.3f, 0.0f, 31.2f));
  h.animStep = 0;
  h.timer = float(gameClock + 10.0);
  think(h);
  EXPECT_EQ(h.animStep, 1u);
  EXPECT_EQ(h.animFirst, 26u);
  EXPECT_EQ(h.animLast, 31u);
  // The fists up (26 to 31, one frame a unit), then held at 32.
  gameClock += 4.0;
  think(h);
  EXPECT_EQ(h.animFrame, 30u);
  EXPECT_EQ(h.animStep, 1u);
  gameClock += 1.0;
  think(h);
  EXPECT_EQ(h.animFrame, 32u) << "31 reached, 32 held at once";
  EXPECT_EQ(h.animStep, 2u);
  EXPECT_EQ(bolt(kHumanBoltsFirst)->object.activity, kBoltFree) << "not before the timer";
  gameClock += 6.0;
  think(h);
  EXPECT_EQ(h.animFrame, 33u);
  EXPECT_EQ(bolt(kHumanBoltsFirst)->object.activity, kBoltStraight);
  EXPECT_EQ(h.timer, float(gameClock + 8.0));
  gameClock += 1.0;
  think(h);
  EXPECT_EQ(h.animFrame, 32u) << "held again";
  gameClock += 8.0;
  think(h);
  EXPECT_EQ(bolt(kHumanBoltsFirst + 1)->object.activity, kBoltStraight) << "the second punch";
}

TEST_F(HumanFightTest, AtItsTargetTheFighterDropsWhatIsGoneAndWalksOn) {
  struct Case {
    const char* name;
    uint32_t targetActivity;
    float grudgeLeft;  // angryUntil - gameClock
    bool kept;
  };
  const Case cases[] = {
      {"a live creature", 1, 50.0f, true},
      {"a dead creature", 0, 50.0f, false},
      {"the grudge passed", 1, -1.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    HumanObject& h = fighter(1, 30.3f, 30.2f, kHumanArrived);
    GameObject* target = yeti(0, 30.3f, 0.0f, 31.2f);
    target->setState(target, c.targetActivity);
    readyToShoot(h, target);
    h.angryUntil = float(gameClock + c.grudgeLeft);
    h.animFrame = h.animFirst = h.animLast = 40;
    think(h);
    EXPECT_EQ(h.target, c.kept ? target : nullptr);
    EXPECT_EQ(h.object.activity, c.kept ? kHumanArrived : kHumanWalk);
    if (!c.kept) {
      EXPECT_EQ(h.animFirst, 151u) << "it looks about";
      EXPECT_EQ(h.animLast, 154u);
    }
  }
  // A fallen building is nothing to fight either, a turret or a plain one.
  for (uint32_t code : {uint32_t(kTypeTurret), uint32_t(kTypeBuilding)}) {
    SCOPED_TRACE(code);
    fresh();
    HumanObject& h = fighter(1, 30.5f, 30.5f, kHumanArrived);
    GameObject* house = stub(kPoolBuildings, 1, 30.5f, 0.0f, 31.5f, 2);
    house->typeCode = code;
    readyToShoot(h, house);
    think(h);
    EXPECT_EQ(h.target, nullptr);
    EXPECT_EQ(h.object.activity, kHumanWalk);
  }
}

TEST_F(HumanFightTest, AFighterPicksUpAFreeTurretAndCarriesIt) {
  struct Case {
    const char* name;
    bool held;  // someone holds the turret already
  };
  for (const Case c : {Case{"a free turret", false}, Case{"a held turret", true}}) {
    SCOPED_TRACE(c.name);
    fresh();
    HumanObject& h = fighter(1, 30.5f, 30.5f, kHumanArrived);
    GameObject* turret = lying(5, 30.5f, 30.52f, kKindTurret);
    asCollectable(turret)->recyclable = 1;
    if (c.held) hold(turret);
    h.target = turret;
    h.angryUntil = float(gameClock + 100.0);
    think(h);
    EXPECT_EQ(h.weapon, c.held ? nullptr : turret);
    EXPECT_EQ(holderOf(turret), kHolderMarked);
    EXPECT_EQ(asCollectable(turret)->recyclable, 0u);
    EXPECT_EQ(h.target, nullptr);
    EXPECT_EQ(h.object.activity, kHumanWalk);
  }
  // Armed at its target, the turret goes 0.05 ahead of it, in its cell.
  fresh();
  HumanObject& h = fighter(1, 20.5f, 30.5f, kHumanArrived);
  GameObject* turret = lying(5, 12.0f, 12.0f, kKindTurret);
  hold(turret);
  h.weapon = turret;
  readyToShoot(h, yeti(0, 20.5f, 0.0f, 33.5f));
  h.timer = float(gameClock + 100.0);
  h.animStep = 0;
  think(h);
  EXPECT_EQ(h.weapon, turret);
  const KvV3d p = position(turret);
  EXPECT_FLOAT_EQ(p.x, 20.5f);
  EXPECT_FLOAT_EQ(p.z, 30.55f);
  EXPECT_EQ(turret->cell, &worldGrid[30][20]);
  EXPECT_EQ(h.animFirst, 113u) << "the turret raised";
  EXPECT_EQ(h.object.activity, kHumanArrived) << "armed, it does not back off at 3 units";
  // A turret taken from it (no longer lying) is no longer its weapon.
  turret->setState(turret, kCollectableFree);
  think(h);
  EXPECT_EQ(h.weapon, nullptr);
}

TEST_F(HumanFightTest, TheWalkKeepsOnlyWhatIsWorthFighting) {
  // The fighter walks in its area (beacon lying at 10.5, 10.5); each
  // target 3 units away. A dropped one leaves nothing to find: it goes
  // home.
  enum Target {
    kCreature,
    kTurretBuilding,
    kPlainBuilding,
    kPlayerTarget,
    kFreeTurret,
    kHeldTurret,
    kItem
  };
  struct Case {
    const char* name;
    Target what;
    uint32_t state;
    bool grudge;
    float x;
    bool kept;
  };
  const Case cases[] = {
      {"a live creature", kCreature, 1, false, 11.0f, true},
      {"a dead creature", kCreature, 0, false, 11.0f, false},
      {"a creature outside the area", kCreature, 1, false, 17.0f, false},
      {"a standing turret", kTurretBuilding, 1, false, 11.0f, true},
      {"a fallen turret", kTurretBuilding, 2, false, 11.0f, false},
      {"a fallen building", kPlainBuilding, 2, false, 11.0f, false},
      {"a player, the grudge over", kPlayerTarget, 1, false, 11.0f, false},
      {"a player it has a grudge against", kPlayerTarget, 1, true, 11.0f, true},
      {"a free turret", kFreeTurret, 3, false, 11.0f, true},
      {"a held turret", kHeldTurret, 3, false, 11.0f, false},
      {"a health item", kItem, 3, false, 11.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    HumanObject& h = fighter(1, 11.0f, 9.5f, kHumanWalk);
    GameObject* t = nullptr;
    switch (c.what) {
      case kCreature:
        t = yeti(0, c.x, 0.0f, 12.5f);
        t->setState(t, c.state);
        break;
      case kTurretBuilding:
      case kPlainBuilding:
        t = stub(kPoolBuildings, 1, c.x, 0.0f, 12.5f, c.state);
        t->typeCode = c.what == kTurretBuilding ? kTypeTurret : kTypeBuilding;
        break;
      case kPlayerTarget:
        t = playerRecord(1);
        setObjectPosition(t, KvV3d{c.x, 0.0f, 12.5f});
        t->setState(t, c.state);
        break;
      case kFreeTurret:
      case kHeldTurret:
        t = lying(5, c.x, 12.5f, kKindTurret);
        if (c.what == kHeldTurret) hold(t);
        break;
      case kItem:
        t = lying(5, c.x, 12.5f, kKindHealth);
        break;
    }
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(getObjectState(t), c.state);
    h.target = t;
    h.angryUntil = float(gameClock + (c.grudge ? 100.0 : -1.0));
    think(h);
    EXPECT_EQ(h.target, c.kept ? t : tribes[0].beacon);
    EXPECT_EQ(h.object.behaviour, c.kept ? kHumanFight : kHumanReturnHome);
  }
}

TEST_F(HumanFightTest, WithoutATargetTheFighterHuntsOrGoesHomeOrSeeks) {
  struct Case {
    const char* name;
    float x, z;  // of the fighter; the area is 5 units round 10.5, 10.5
    uint32_t beaconState;
    bool creature;  // a live yeti 2 units away
    bool armed;
    uint32_t behaviour, activity;
    bool hunting;
  };
  const Case cases[] = {
      {"a creature in the area", 11.0f, 9.5f, 3, true, false, kHumanFight, kHumanWalk, true},
      {"armed: it shoots from there", 11.0f, 9.5f, 3, true, true, kHumanFight, kHumanArrived, true},
      {"nothing in the area: home", 11.0f, 9.5f, 3, false, false, kHumanReturnHome, kHumanWalk,
       false},
      {"nothing outside it: seek", 40.5f, 40.5f, 3, false, false, kHumanSeek, kHumanWalk, false},
      {"the beacon hidden: no hunt, seek", 11.0f, 9.5f, 4, true, false, kHumanSeek, kHumanWalk,
       false},
      {"a creature outside the area", 40.5f, 40.5f, 3, true, false, kHumanFight, kHumanWalk, true},
      {"outside while the beacon is away: home", 40.5f, 40.5f, 5, true, false, kHumanReturnHome,
       kHumanWalk, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    HumanObject& h = fighter(1, c.x, c.z, kHumanWalk, c.beaconState);
    GameObject* y = c.creature ? yeti(0, c.x, 0.0f, float(c.z + 2.0)) : nullptr;
    if (c.armed) {
      h.weapon = lying(5, c.x, c.z, kKindTurret);
      hold(h.weapon);
    }
    h.target = nullptr;
    think(h);
    EXPECT_EQ(h.object.behaviour, c.behaviour);
    EXPECT_EQ(h.object.activity, c.activity);
    if (c.hunting) {
      EXPECT_EQ(h.target, y);
    }
  }
}

TEST_F(HumanFightTest, AGrudgeMakesTheAttackerTheTargetAndTheHostTellsTheClients) {
  networkHost();
  HumanObject& h = fighter(1, 11.0f, 9.5f, kHumanWalk);
  GameObject* near = yeti(0, 11.0f, 0.0f, 10.5f);
  GameObject* attacker = yeti(1, 13.0f, 0.0f, 11.5f);
  h.object.lastAttacker = attacker;
  h.angryUntil = float(gameClock + 100.0);
  humanSent.clear();
  think(h);
  EXPECT_EQ(h.target, attacker) << "not the nearer yeti";
  EXPECT_NE(h.target, near);
  bool told = false;
  for (const SentHumanMessage& m : humanMessagesSent())
    told |= m.human == &h.object && m.subKind == 0 && m.humanMask == 256;
  EXPECT_TRUE(told);
}

TEST_F(HumanFightTest, ATurretNearTheTargetBecomesTheTarget) {
  struct Case {
    const char* name;
    float turretX;  // the yeti is at 13.0
    bool held;
    bool armed;
    bool taken;
  };
  const Case cases[] = {
      {"a turret 2 units from the yeti", 15.0f, false, false, true},
      {"one 17 units from it", 30.0f, false, false, false},
      {"a held one", 15.0f, true, false, false},
      {"the fighter armed already", 15.0f, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    HumanObject& h = fighter(1, 40.5f, 40.5f, kHumanWalk);
    GameObject* y = yeti(0, 13.0f, 0.0f, 40.5f);
    GameObject* turret = lying(5, c.turretX, 40.5f, kKindTurret);
    if (c.held) hold(turret);
    if (c.armed) {
      h.weapon = lying(6, 40.5f, 40.5f, kKindTurret);
      hold(h.weapon);
    }
    h.target = y;
    think(h);
    EXPECT_EQ(h.target, c.taken ? turret : y);
  }
}

TEST_F(HumanFightTest, AClientOnlyWalksAndFights) {
  networkClient();
  HumanObject& h = fighter(1, 11.0f, 9.5f, kHumanWalk);
  yeti(0, 11.0f, 0.0f, 11.5f);
  GameObject* attacker = yeti(1, 13.0f, 0.0f, 11.5f);
  h.object.lastAttacker = attacker;
  h.angryUntil = float(gameClock + 100.0);
  think(h);
  EXPECT_EQ(h.target, nullptr) << "the host chooses";
  EXPECT_EQ(h.object.behaviour, kHumanFight);
  EXPECT_EQ(h.object.activity, kHumanWalk);
  // At a target that is gone it waits for the host's word.
  HumanObject& a = fighter(2, 30.5f, 30.5f, kHumanArrived);
  a.target = nullptr;
  think(a);
  EXPECT_EQ(a.object.activity, kHumanArrived);
  // And it never shoots.
  readyToShoot(a, yeti(2, 30.5f, 0.0f, 31.5f));
  think(a);
  EXPECT_EQ(bolt(kHumanBoltsFirst)->object.activity, kBoltFree);
}

}  // namespace
