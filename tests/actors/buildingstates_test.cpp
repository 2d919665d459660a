// The buildings' states: the collapse into rubble and the fire, the last
// level's removal and splitting, hoops that give out and spin, buildings
// that depend on others, the alien base's centre, the volcano and the
// last world's guns, and what the drawing hooks set up each frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "shell/random.h"
#include "tests/actors/building_fixture.h"
#include "world/bolts.h"
#include "world/grid.h"
#include "world/littleendian.h"
#include "world/terrain.h"

namespace {

using BuildingStateTest = BuildingTest;

// ---------------------------------------------------------------------------
// Collapse, fire and the last level
// ---------------------------------------------------------------------------

TEST_F(BuildingStateTest, AKilledBuildingCollapsesToRubbleOverFourFrames) {
  KvClump* rubble = ownModel(-0.1f, 0.0f, -0.1f, 0.1f, 0.05f, 0.1f);
  setModel(buildingShared.rubble, rubble);
  GameObject* b = make(0, "m1flat", 30.5f, 30.5f);
  b->kill(b);
  const BuildingObject& r = record(0);
  EXPECT_EQ(b->state, uint32_t(kBuildingCollapsing));
  EXPECT_EQ(b->clumps, buildingShared.rubble);
  EXPECT_EQ(r.drawFlags, 0);
  // One box under the standing model's footprint, down to a unit below
  // its base; the world box as flat as a slab.
  ASSERT_EQ(r.shapeCount, 1u);
  EXPECT_EQ(r.shapes[0].kind, 0u);
  EXPECT_FLOAT_EQ(r.shapes[0].b, -1.0f);
  EXPECT_FLOAT_EQ(r.shapes[0].e, 0.0f);
  EXPECT_FLOAT_EQ(r.shapes[0].d, 0.2f);
  EXPECT_FLOAT_EQ(r.boxMax.y, r.boxMin.y + 0.01f);
  for (int32_t frame = 1; frame <= 4; frame++) {
    EXPECT_EQ(b->state, uint32_t(kBuildingCollapsing)) << frame;
    think();
    EXPECT_EQ(r.collapseCount, frame);
  }
  EXPECT_EQ(b->state, uint32_t(kBuildingDestroyed));
  EXPECT_EQ(b->clumps, buildingShared.rubble);
  // Rubble is hit no more.
  EXPECT_EQ(b->cell != nullptr, true);
}

TEST_F(BuildingStateTest, AThirdOfTheDestroyedBuildingsBelowKind70Burn) {
  struct Case {
    int32_t kind;
    int32_t least, most;  // of 300
  } cases[] = {{12, 80, 120}, {69, 80, 120}, {70, 0, 0}, {74, 0, 0}};
  bsdSrandom(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    int32_t burning = 0;
    for (int32_t i = 0; i < 300; i++) {
      GameObject* b = building(0);
      b->reset(b);
      plain(0, c.kind, 30.5f, -4.0f, 30.5f);
      b->kill(b);
      for (int32_t f = 0; f < 4; f++) think();
      ASSERT_EQ(b->state, uint32_t(kBuildingDestroyed));
      if (record(0).drawFlags & kDrawBurning) {
        burning++;
        EXPECT_EQ(record(0).fireTime, 180.0f);
      }
    }
    EXPECT_GE(burning, c.least);
    EXPECT_LE(burning, c.most);
  }
}

TEST_F(BuildingStateTest, OnTheLastLevelKilledBuildingsLeavePlayAndPiecesSplit) {
  currentLevel = 18;
  for (auto& row : worldGrid)
    for (WorldCell& cell : row) cell.height = 2.0f;
  // Anything but a drifting piece goes.
  GameObject* wing = make(0, "m7wingl", 20.0f, 20.0f, 90.0f);
  wing->kill(wing);
  EXPECT_EQ(wing->state, 0u);
  EXPECT_EQ(wing->cell, nullptr);
  EXPECT_EQ(wing->typeCode, uint32_t(kTypeBuilding)) << "reset";
  // The largest piece leaves two of the next size, of strength 80, near it.
  GameObject* piece = make(3, "m7met1", 30.0f, 40.0f);
  make(0, "m1hut", 5.0f, 5.0f);  // records 0 and 3 in use: 1 and 2 free
  piece->kill(piece);
  EXPECT_EQ(piece->state, 0u) << "the record itself went";
  for (int32_t i : {1, 2}) {
    SCOPED_TRACE(i);
    GameObject* p = building(i);
    EXPECT_EQ(p->state, uint32_t(kBuildingStanding));
    EXPECT_EQ(p->typeCode, uint32_t(kTypeM7met));
    EXPECT_EQ(p->kind, 76u);
    EXPECT_EQ(record(i).strength, 80);
    const KvV3d at = objectPosition(p);
    EXPECT_LE(std::fabs(at.x - 30.0f), 0.25f);
    EXPECT_LE(std::fabs(at.z - 40.0f), 0.25f);
    EXPECT_GE(at.y, 2.0f);
    EXPECT_LT(at.y, 4.0f);
    EXPECT_FLOAT_EQ(p->speed, 0.02f);
  }
  // The smallest goes without pieces.
  GameObject* last = make(10, "m7met5", 50.0f, 50.0f);
  last->kill(last);
  EXPECT_EQ(last->state, 0u);
  EXPECT_EQ(building(3)->state, 0u);
  EXPECT_EQ(building(4)->state, 0u);
  // With no free record a split makes fewer pieces.
  for (uint32_t i = 0; i < kBuildingRecords; i++)
    if (building(int32_t(i))->state == 0) building(int32_t(i))->state = kBuildingStanding;
  GameObject* full = building(1);
  full->kill(full);
  EXPECT_EQ(full->state, uint32_t(kBuildingStanding)) << "itself taken again";
  EXPECT_EQ(full->kind, 77u);
  for (uint32_t i = 0; i < kBuildingRecords; i++) building(int32_t(i))->state = 0;
}

// ---------------------------------------------------------------------------
// Hoops
// ---------------------------------------------------------------------------

TEST_F(BuildingStateTest, AHoopGivesOutAtItsTimeUnlessTheTimeIsNegative) {
  struct Case {
    float exhaust;
    int32_t frames;
    uint32_t state;
  } cases[] = {{-1.0f, 500, kBuildingStanding},
               {24.0f, 23, kBuildingStanding},
               {24.0f, 24, kBuildingGivenOut},
               {0.0f, 1, kBuildingGivenOut}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exhaust);
    SCOPED_TRACE(c.frames);
    hoopExhaustTime = c.exhaust;
    hoopCount = 0;
    gameClock = 100.0;
    GameObject* h = building(0);
    h->reset(h);
    make(0, "hoop", 10.0f, 10.0f);
    EXPECT_EQ(record(0).exhaustTime, float(100.0 + c.exhaust));
    for (int32_t f = 0; f < c.frames; f++) think();
    EXPECT_EQ(h->state, c.state);
  }
}

TEST_F(BuildingStateTest, HoopsSpinTheirOwnWayAndFasterOnceOpen) {
  // Odd orders turn positively about their own z axis, even ones the
  // other way; open hoops turn ten times as fast in one player's game
  // while no human is carried.
  make(0, "hoop", 10.0f, 10.0f);
  make(1, "hoop", 20.0f, 20.0f);
  auto angle = [](int32_t i) {
    const KvV3d right = frameRow(building(i)->frame, 0);
    return std::atan2(double(right.y), double(right.x)) * 180.0 / 3.14159265358979;
  };
  think(1.5f);
  EXPECT_NEAR(angle(0), 3.0, 1e-3);
  EXPECT_NEAR(angle(1), -3.0, 1e-3);
  building(0)->setState(building(0), kBuildingOpen);
  think(0.5f);
  EXPECT_NEAR(angle(0), 13.0, 1e-3);
  ASSERT_NE(players[0].status, nullptr);
  players[0].status->carriedCount[3] = 1;
  think(0.5f);
  EXPECT_NEAR(angle(0), 14.0, 1e-3) << "slow with humans on board";
  players[0].status->carriedCount[3] = 0;
  // The hoop turned about its centre, which stays where it was.
  KvV3d c = building(0)->centre;
  KvTransformPoint(&c, building(0)->frame);
  EXPECT_NEAR(c.x, 10.0f, 1e-5);
  EXPECT_NEAR(c.z, 10.0f, 1e-5);
}

TEST_F(BuildingStateTest, TheHoopsGlowByStateAndTime) {
  struct Case {
    uint32_t state;
    uint32_t order;
    double time;
    bool carrying, network;
    int32_t frame;  // -1: unchanged
  } cases[] = {
      {kBuildingStanding, 1, 1.0, false, false, 1},  // (1 - 1) bit 2 clear
      {kBuildingStanding, 1, 5.5, false, false, 0},  // 4: bit 2 set
      {kBuildingStanding, 3, 5.0, false, false, 1},  // 2
      {kBuildingStanding, 3, 7.9, false, false, 0},  // 4
      {kBuildingGivenOut, 1, 5.0, false, false, 1},
      {kBuildingOpen, 1, 1.0, false, false, 1},
      {kBuildingOpen, 1, 5.0, false, false, 2},
      {kBuildingOpen, 1, 5.0, true, false, 0},  // as when standing
      {kBuildingOpen, 1, 5.0, true, true, 2},
      {kBuildingFree, 1, 5.0, false, false, -1},
      {kBuildingDestroyed, 1, 5.0, false, false, -1},
  };
  ASSERT_NE(players[0].status, nullptr);
  PlayerStatus& status = *players[0].status;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.state << " order " << c.order << " at " << c.time);
    GameObject* h = building(0);
    h->state = c.state;
    record(0).order = c.order;
    gameClock = c.time;
    networkGame = c.network ? 1 : 0;
    status.carriedCount[3] = c.carrying ? 2 : 0;
    EXPECT_EQ(hoopTextureFrame(h), c.frame);
  }
  status.carriedCount[3] = 0;
  networkGame = 0;
  building(0)->state = 0;
}

TEST_F(BuildingStateTest, AnOpenedHoopLeavesFuelBelowIt) {
  // The collectables' hooks as the level reader uses them.
  GameObject item{};
  item.frame = KvCreateMatrix();
  static GameObject* given;
  static float respawn;
  static GameObject* owner;
  static uint32_t state;
  given = &item;
  state = 0;
  levelHooks.allocateCollectable = [] { return given; };
  levelHooks.setPlacedCollectable = [](GameObject*, GameObject* o, float r) {
    owner = o;
    respawn = r;
  };
  item.setState = [](GameObject*, uint32_t s) { state = s; };
  GameObject* h = make(0, "hoop", 10.5f, 12.5f);
  h->setState(h, kBuildingOpen);
  EXPECT_EQ(item.kind, 0x1000u) << "fuel";
  EXPECT_EQ(respawn, 720.0f);
  EXPECT_EQ(owner, nullptr);
  EXPECT_EQ(state, 2u);
  const KvV3d p = objectPosition(&item);
  EXPECT_FLOAT_EQ(p.x, 10.5f);
  EXPECT_FLOAT_EQ(p.z, 12.5f);
  EXPECT_FLOAT_EQ(p.y, 0.0f) << "on the terrain";
  // None on the last level; none when no collectable is free.
  currentLevel = 18;
  state = 0;
  h->setState(h, kBuildingOpen);
  EXPECT_EQ(state, 0u);
  currentLevel = 0;
  given = nullptr;
  h->setState(h, kBuildingOpen);
  levelHooks.allocateCollectable = nullptr;
  levelHooks.setPlacedCollectable = nullptr;
  KvDestroyMatrix(item.frame);
}

// ---------------------------------------------------------------------------
// Buildings that depend on others
// ---------------------------------------------------------------------------

TEST_F(BuildingStateTest, ABaseGunFallsWhenNoneOfItsFourStands) {
  make(5, "basgun", 20.0f, 20.0f);
  for (int32_t i = 6; i <= 9; i++) make(i, "basalion", float(10 + i), 30.0f);
  think();
  EXPECT_EQ(building(5)->state, uint32_t(kBuildingStanding));
  for (int32_t i = 6; i <= 8; i++) building(i)->kill(building(i));
  think();
  EXPECT_EQ(building(5)->state, uint32_t(kBuildingStanding)) << "one still stands";
  building(9)->kill(building(9));
  think();
  EXPECT_EQ(building(5)->state, uint32_t(kBuildingCollapsing));
}

TEST_F(BuildingStateTest, RecordsPastThePoolsEndCountAsDown) {
  // A gun among the last four records: two of its four lie past the end.
  const int32_t gun = int32_t(kBuildingRecords) - 3;
  make(gun, "basgun", 20.0f, 20.0f);
  make(gun + 1, "basalion", 30.0f, 30.0f);
  make(gun + 2, "basalion", 31.0f, 30.0f);
  think();
  EXPECT_EQ(building(gun)->state, uint32_t(kBuildingStanding));
  building(gun + 1)->kill(building(gun + 1));
  building(gun + 2)->kill(building(gun + 2));
  think();
  EXPECT_EQ(building(gun)->state, uint32_t(kBuildingCollapsing));
  // As read from a file: a count beyond what any pool holds.
  make(0, "basgun", 20.0f, 20.0f);
  record(0).dependantCount = 0xFFFFFFF0u;
  think();
  EXPECT_EQ(building(0)->state, uint32_t(kBuildingCollapsing));
}

// ---------------------------------------------------------------------------
// The alien base's centre
// ---------------------------------------------------------------------------

// Records of the human and collectable rows for the base's centre to find.
struct Stub {
  GameObject object;
  uint32_t states;
};
Stub stubHumans[45];
Stub stubItems[40];
// The humans' and collectables' own registrations the stubs stand in for:
// given back before the records are released, so the real records' frames
// go with this engine instead of outliving it.
ObjectPool realHumans, realItems;
void stubState(GameObject* o, uint32_t s) {
  reinterpret_cast<Stub*>(o)->states++;
  o->activity = s;
}

class AlienBaseTest : public BuildingStateTest {
 protected:
  void SetUp() override {
    BuildingStateTest::SetUp();
    for (Stub& s : stubHumans) s = Stub{};
    for (Stub& s : stubItems) s = Stub{};
    realHumans = objectPools[kPoolHuman];
    realItems = objectPools[kPoolCollectable];
    ASSERT_EQ(registerObjectPool(&objectPools[kPoolHuman], stubHumans, sizeof(Stub), 45, nullptr),
              1);
    ASSERT_EQ(
        registerObjectPool(&objectPools[kPoolCollectable], stubItems, sizeof(Stub), 40, nullptr),
        1);
    for (Stub* s : {&stubHumans[0], &stubItems[0]}) (void)s;
    for (Stub& s : stubHumans) {
      s.object.typeCode = kTypeHuman;
      s.object.frame = KvCreateMatrix();
      s.object.setState = stubState;
    }
    for (Stub& s : stubItems) {
      s.object.typeCode = kTypeCollectable;
      s.object.frame = KvCreateMatrix();
    }
  }
  void TearDown() override {
    for (Stub* pool : {stubHumans, stubItems})
      for (int32_t i = 0; i < (pool == stubHumans ? 45 : 40); i++) {
        unlinkObjectFromCell(pool[i].object.cell, &pool[i].object);
        KvDestroyMatrix(pool[i].object.frame);
      }
    objectPools[kPoolHuman] = realHumans;
    objectPools[kPoolCollectable] = realItems;
    humansTotal = 0;
    BuildingStateTest::TearDown();
  }
  static void put(GameObject* o, float x, float y, float z) {
    KvTranslateMatrix(o->frame, x, y, z, kKvCombineReplace);
    linkObjectToCell(nullptr, o);
  }
};

TEST_F(AlienBaseTest, ItsCentreFallingRaisesTheBaseAndLetsOutWhatItHid) {
  alienBase = AlienBase{10, 20, 14, 23, 0.75f};
  humansTotal = 3;
  // Hidden items lie in state 4 inside the base; one in state 3 too; one
  // out of the base stays where it was.
  stubItems[0].object.state = 4;
  put(&stubItems[0].object, 11.5f, 0.0f, 21.5f);
  stubItems[1].object.state = 3;
  put(&stubItems[1].object, 12.5f, 0.0f, 21.25f);
  stubItems[2].object.state = 4;
  put(&stubItems[2].object, 14.5f, 0.0f, 21.5f);
  for (int32_t i : {0, 2, 3}) {
    stubHumans[i].object.activity = 10;
    put(&stubHumans[i].object, 12.5f, 0.0f, 21.5f);
  }
  GameObject* centre = make(0, "bascent", 12.0f, 21.5f);
  centre->kill(centre);
  for (int32_t z = 0; z < 64; z++)
    for (int32_t x = 0; x < 64; x++) {
      const bool inside = x >= 10 && x < 14 && z >= 20 && z < 23;
      ASSERT_EQ(worldGrid[z][x].height, inside ? 0.75f : 0.0f) << x << "," << z;
    }
  EXPECT_FLOAT_EQ(objectPosition(&stubItems[0].object).y, 0.75f);
  EXPECT_FLOAT_EQ(objectPosition(&stubItems[1].object).y, 0.75f);
  EXPECT_FLOAT_EQ(objectPosition(&stubItems[2].object).y, 0.0f) << "outside the base";
  // The humans of the level that were hidden come out and walk; those past
  // the level's count are not the level's.
  EXPECT_EQ(stubHumans[0].states, 1u);
  EXPECT_EQ(stubHumans[0].object.activity, 2u);
  EXPECT_FLOAT_EQ(objectPosition(&stubHumans[0].object).y, 0.75f);
  EXPECT_EQ(stubHumans[2].states, 1u);
  EXPECT_EQ(stubHumans[3].states, 0u);
  EXPECT_EQ(stubHumans[3].object.activity, 10u);
}

TEST_F(AlienBaseTest, ABaseOutsideTheWorldAndAnyCountOfHumansAreKeptToThePools) {
  alienBase = AlienBase{-5, 60, 100, 1000, 1.0f};
  humansTotal = 1000000;
  for (Stub& s : stubHumans) s.object.activity = 10;
  GameObject* centre = make(0, "bascent", 12.0f, 21.5f);
  centre->kill(centre);
  EXPECT_EQ(worldGrid[60][0].height, 1.0f);
  EXPECT_EQ(worldGrid[63][63].height, 1.0f);
  EXPECT_EQ(worldGrid[59][0].height, 0.0f);
  for (const Stub& s : stubHumans) EXPECT_EQ(s.states, 1u);
}

// ---------------------------------------------------------------------------
// The volcano and the last world's guns
// ---------------------------------------------------------------------------

TEST_F(BuildingStateTest, TheVolcanoThrowsLavaWhenItsCountdownRunsOut) {
  GameObject* v = make(0, "volcano", 30.5f, 30.5f);
  record(0).countdown = 1;
  think();
  EXPECT_EQ(record(0).countdown, 0);
  EXPECT_EQ(boltRecord(0)->activity, 0u) << "not yet";
  think();
  GameObject* lava = boltRecord(0);
  ASSERT_NE(lava->activity, 0u);
  const BoltObject* b = asBolt(lava);
  EXPECT_EQ(b->kind, 50);
  EXPECT_EQ(b->hitMask, 99u);
  EXPECT_EQ(b->owner, v);
  EXPECT_EQ(b->damage, 10);
  EXPECT_EQ(lava->activity, uint32_t(kBoltFalling));
  EXPECT_GE(lava->speed, 0.05f);
  EXPECT_LT(lava->speed, 0.1f);
  EXPECT_GE(std::fabs(b->spinAngle), 10.0f) << "moved 10 from zero";
  EXPECT_LE(std::fabs(b->spinAngle), 30.0f);
  // Thrown upwards from the crater, at most 60 degrees from straight up.
  const KvV3d at = frameRow(lava->frame, 2), p = objectPosition(lava);
  EXPECT_GE(at.y, 0.5f - 1e-6f);
  EXPECT_FLOAT_EQ(p.x, 30.5f);
  EXPECT_FLOAT_EQ(p.y, record(0).boxMax.y);
  EXPECT_GE(record(0).countdown, 0);
  EXPECT_LE(record(0).countdown, 7);
  // With every record of its range in use, the countdown starts again all
  // the same.
  for (int32_t i = 0; i < 20; i++) {
    boltRecord(i)->activity = kBoltStraight;
    asBolt(boltRecord(i))->kind = 1;
  }
  record(0).countdown = 0;
  think();
  EXPECT_GE(record(0).countdown, 0);
  EXPECT_LE(record(0).countdown, 7);
  for (int32_t i = 0; i < 20; i++) boltRecord(i)->reset(boltRecord(i));
}

TEST_F(BuildingStateTest, TheShipsGunsFireAtThePlayerEvery48Or12OverTheDelta) {
  place(25.0f, 4.0f, 20.0f, 0.0f, kPlayerAir);
  GameObject* gun = make(0, "m7wingr", 20.0f, 20.0f, 90.0f);
  struct Case {
    float dt;
    std::vector<int32_t> allowed;
  } cases[] = {{1.0f, {48, 12}}, {2.0f, {24, 6}}, {0.25f, {192, 48}}, {0.0f, {0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dt);
    for (int32_t i = 0; i < 20; i++) boltRecord(i)->reset(boltRecord(i));
    record(0).countdown = 0;
    think(c.dt);
    const GameObject* shot = boltRecord(0);
    ASSERT_EQ(shot->activity, uint32_t(kBoltStraight));
    EXPECT_EQ(asBolt(shot)->kind, 4);
    EXPECT_EQ(asBolt(shot)->owner, gun);
    EXPECT_EQ(asBolt(shot)->hitMask, 1u);
    EXPECT_EQ(asBolt(shot)->damage, 5);
    EXPECT_FLOAT_EQ(shot->speed, 0.3f);
    EXPECT_GT(frameRow(shot->frame, 2).x, 0.9f) << "towards the player";
    bool allowed = false;
    for (int32_t a : c.allowed) allowed |= record(0).countdown == a;
    EXPECT_TRUE(allowed) << record(0).countdown;
  }
  // No bolt free: the countdown stays below 0 and the gun tries again.
  for (int32_t i = 0; i < 20; i++) {
    boltRecord(i)->activity = kBoltStraight;
    asBolt(boltRecord(i))->kind = 1;
  }
  record(0).countdown = 0;
  think();
  EXPECT_EQ(record(0).countdown, -1);
  think();
  EXPECT_EQ(record(0).countdown, -2);
  for (int32_t i = 0; i < 20; i++) boltRecord(i)->reset(boltRecord(i));
}

TEST_F(BuildingStateTest, ABurningShipHoopTakesOnlyAFreeBoltOfTheLocalPlayer) {
  currentLevel = 0;
  GameObject* h = make(0, "m7hoop", 20.0f, 20.0f);
  h->kill(h);
  for (int32_t f = 0; f < 4; f++) think();
  ASSERT_EQ(h->state, uint32_t(kBuildingDestroyed));
  think();
  const GameObject* spark = boltRecord(60);
  EXPECT_EQ(spark->activity, uint32_t(kBoltExploding));
  EXPECT_EQ(asBolt(spark)->owner, h);
  const KvV3d p = objectPosition(spark);
  EXPECT_LE(std::fabs(p.x - 20.0f), 1.0f);
  // A full slice gives none (a mine in it is not taken either).
  for (int32_t i = 60; i < 124; i++) {
    boltRecord(i)->activity = i == 70 ? kBoltLying : kBoltStraight;
    asBolt(boltRecord(i))->kind = i == 70 ? kBoltMine : 1;
  }
  think();
  EXPECT_EQ(boltRecord(70)->activity, uint32_t(kBoltLying));
  for (int32_t i = 60; i < 124; i++) boltRecord(i)->reset(boltRecord(i));
}

TEST_F(BuildingStateTest, DriftingPiecesRollAndBreakOnBuildings) {
  currentLevel = 18;
  GameObject* piece = plain(0, 75, 20.5f, 3.0f, 20.5f, kTypeM7met);
  const KvV3d start = objectPosition(piece);
  think(2.0f);
  // Along its facing (+z at heading 0) at its speed, rolled 2 x 2 degrees.
  const KvV3d p = objectPosition(piece);
  EXPECT_FLOAT_EQ(p.z, start.z + 0.02f);
  const KvV3d right = frameRow(piece->frame, 0);
  EXPECT_NEAR(std::atan2(double(right.y), double(right.x)) * 180 / 3.14159265358979, 4.0, 1e-3);
  // It runs into another piece and breaks.
  plain(1, 79, 20.5f, 3.0f, 20.7f, kTypeM7met);
  think();
  EXPECT_NE(piece->kind, 75u) << "split: its record holds a smaller piece or none";
}

// ---------------------------------------------------------------------------
// Network games
// ---------------------------------------------------------------------------

class BuildingNetworkTest : public BuildingTest {
 protected:
  static void network(bool host) {
    networkGame = 1;
    isHost = host ? 1 : 0;
    localPlayerIndex = host ? 0 : 1;
    playerCount = 2;
    queuedObjectMessages.clear();
  }
  void TearDown() override {
    networkGame = 0;
    isHost = 0;
    localPlayerIndex = 0;
    playerCount = 1;
    BuildingTest::TearDown();
  }
};

TEST_F(BuildingNetworkTest, TheHostTellsEveryStateAndKill) {
  network(true);
  GameObject* b = make(7, "m1hut", 30.5f, 30.5f);
  ASSERT_EQ(queuedObjectMessages.size(), 1u);
  QueuedObjectMessage m = queuedObjectMessages.back();
  EXPECT_EQ(m.type, 3);
  EXPECT_EQ(m.arg1, 7);
  EXPECT_EQ(m.arg2, 1);
  EXPECT_EQ(m.commonMask, 16u);
  // Mask 60 before the first placement: fire time, draw flags, the
  // description's boxes and the kind, then the new state.
  ASSERT_EQ(m.length, 35u);
  EXPECT_EQ(getLittle32(m.body), 60u);
  EXPECT_EQ(m.body[8], 0) << "no draw flags yet";
  EXPECT_EQ(getLittleFloat(m.body + 9), 30.5f) << "x";
  EXPECT_EQ(getLittleFloat(m.body + 13), -4.0f) << "the height code";
  EXPECT_EQ(m.body[33], 12) << "the kind";
  EXPECT_EQ(m.body[34], 1) << "the new state";
  b->kill(b);
  // The kill (no masks), then the collapse's state with mask 12.
  ASSERT_EQ(queuedObjectMessages.size(), 3u);
  m = queuedObjectMessages[1];
  EXPECT_EQ(m.arg2, 3);
  EXPECT_EQ(m.commonMask, 0u);
  ASSERT_EQ(m.length, 4u);
  EXPECT_EQ(getLittle32(m.body), 0u);
  m = queuedObjectMessages.back();
  EXPECT_EQ(m.arg2, 1);
  ASSERT_EQ(m.length, 10u);
  EXPECT_EQ(getLittle32(m.body), 12u);
  EXPECT_EQ(m.body[9], 2) << "collapsing";
  // A moving building's frame goes with its speed.
  GameObject* piece = plain(8, 75, 5.0f, 3.0f, 5.0f, kTypeM7met);
  piece->setState(piece, kBuildingGivenOut);
  EXPECT_EQ(queuedObjectMessages.back().commonMask, 18u);
}

TEST_F(BuildingNetworkTest, AClientsBuildingIsDestroyedOnlyByTheHostsWord) {
  network(false);
  GameObject* b = make(7, "m1hut", 30.5f, 30.5f);
  EXPECT_TRUE(queuedObjectMessages.empty()) << "clients tell nothing";
  // The host's kill: an explosion here, no collapse of the client's own.
  const uint8_t kill[4] = {0, 0, 0, 0};
  ASSERT_EQ(receiveBuildingState(kill, sizeof kill, kBuildingKilled, 7), 1);
  EXPECT_EQ(b->state, uint32_t(kBuildingStanding));
  // The host's collapse: the rubble, counted on, but never destroyed here.
  uint8_t body[16];
  const size_t n = writeBuildingBody(b, kBuildingNewState, 12, kBuildingCollapsing, body, 16);
  ASSERT_EQ(n, 10u);
  ASSERT_EQ(receiveBuildingState(body, n, kBuildingNewState, 7), 1);
  EXPECT_EQ(b->state, uint32_t(kBuildingCollapsing));
  for (int32_t f = 0; f < 20; f++) think();
  EXPECT_EQ(b->state, uint32_t(kBuildingCollapsing));
  EXPECT_EQ(record(7).collapseCount, 20);
  const size_t m = writeBuildingBody(b, kBuildingNewState, 12, kBuildingDestroyed, body, 16);
  ASSERT_EQ(receiveBuildingState(body, m, kBuildingNewState, 7), 1);
  EXPECT_EQ(b->state, uint32_t(kBuildingDestroyed));
}

TEST_F(BuildingNetworkTest, AReceivedBodyIsTakenWholeOrDroppedWhole) {
  network(false);
  make(7, "turret", 30.5f, 30.5f);
  auto body = [](uint32_t mask, std::vector<uint8_t> fields) {
    std::vector<uint8_t> b(4 + fields.size());
    putLittle32(b.data(), mask);
    std::copy(fields.begin(), fields.end(), b.begin() + 4);
    return b;
  };
  const std::vector<uint8_t> nan = {0x00, 0x00, 0xC0, 0x7F};
  std::vector<uint8_t> boxes(24, 0);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t subKind, index;
    bool taken;
  } cases[] = {
      {"fire time and flags", body(12, {0, 0, 0x34, 0x42, 2}), 0, 7, true},
      {"index past the pool", body(12, {0, 0, 0x34, 0x42, 2}), 0, 110, false},
      {"short", body(12, {0, 0, 0x34, 0x42}), 0, 7, false},
      {"state 6", body(2, {6}), 0, 7, false},
      {"state -1", body(2, {0xFF}), 0, 7, false},
      {"new state 6", body(0, {6}), 1, 7, false},
      {"a turret of kind 2", body(32, {2}), 0, 7, false},
      {"a turret of kind 1", body(32, {1}), 0, 7, true},
      {"fire time NaN", body(4, nan), 0, 7, false},
      {"a box NaN",
       [&] {
         std::vector<uint8_t> b = boxes;
         std::copy(nan.begin(), nan.end(), b.begin() + 16);
         return body(16, b);
       }(),
       0, 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BuildingObject before = record(7);
    EXPECT_EQ(receiveBuildingState(c.bytes.data(), c.bytes.size(), c.subKind, c.index), c.taken);
    if (!c.taken) {
      EXPECT_EQ(building(7)->state, before.object.state);
      EXPECT_EQ(building(7)->kind, before.object.kind);
      EXPECT_EQ(record(7).fireTime, before.fireTime);
      EXPECT_EQ(record(7).drawFlags, before.drawFlags);
    }
  }
  EXPECT_EQ(record(7).fireTime, 45.0f);
  EXPECT_EQ(record(7).drawFlags, 2);
  // Outside a network game nothing is taken.
  networkGame = 0;
  const std::vector<uint8_t> good = body(12, {0, 0, 0x34, 0x42, 2});
  EXPECT_EQ(receiveBuildingState(good.data(), good.size(), 0, 7), 0);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// The vehicle against buildings
// ---------------------------------------------------------------------------

TEST_F(BuildingStateTest, AHutStopsTheVehicleDrivingIntoIt) {
  // The box model: 0.4 wide and 0.6 deep; it stands 2.5 ahead.
  GameObject* hut = make(0, "m1hut", 20.5f, 23.0f);
  place(20.5f, 0.03f, 20.5f, 0.0f, kPlayerGround);
  vehicle().thrustInput = 1;
  float furthest = 0.0f;
  for (int32_t k = 0; k < 120; k++) {
    frame();
    furthest = std::fmax(furthest, position().z);
  }
  EXPECT_GT(furthest, 22.0f) << "it got there";
  EXPECT_LT(furthest, 22.7f) << "and no further than the hut's near side";
  EXPECT_EQ(hut->state, uint32_t(kBuildingStanding));
  // With the hut gone the way is free.
  hut->setState(hut, kBuildingFree);
  for (int32_t k = 0; k < 60; k++) frame();
  EXPECT_GT(position().z, 23.5f);
}

}  // namespace
