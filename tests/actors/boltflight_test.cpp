// What a bolt does each frame: the trails, the fall, mines lying down and
// set off, the ground below level 18, the timer, homing and its targets, the
// boomerang's return and catch, the explosions' frames, growth and hits, a
// network client's share, thrown items landing as (stub) collectables and
// bridge kits flying into place; and the drawing hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/actors/weapon_fixture.h"

namespace {

// Puts single bolts into a chosen kind and activity, steps them with think or the draw hooks, and
// compares the record, the object and the world with numbers worked out by hand. Nearly all cases
// use bolt slot 60, so the loops reset the objects first to keep one case's leftovers out of the
// next. A test sets up the terrain, the network role and the models, then starts the bolt, then
// overrides single fields, and only then steps it. The carrier tests and the draw hook tests build
// on the same class, adding collectables that lie or are carried, and real clumps with animation
// tables. Shared state such as boltShared, networkGame and currentLevel outlives a case, so it is
// put back by the test or by TearDown.
class FlightTest : public WeaponTest {
 protected:
  void TearDown() override {
    // The model sets may hold made-up addresses from fakeModel. They are cleared before the base
    // class takes the world down, because nothing may follow such a pointer as if it led to a
    // clump.
    for (auto& set : boltShared.models)
      for (KvClump*& c : set) c = nullptr;
    // Zero frames and zero vertices is the shape of a table that is not loaded, so the tables
    // written by a drawing test count for nothing afterwards.
    boltShared.pulseShape = VertexAnimationShape{0, 0};
    boltShared.cannonShape = VertexAnimationShape{0, 0};
    std::memset(boltShared.chunkPolygons, 0, sizeof boltShared.chunkPolygons);
    WeaponTest::TearDown();
  }
  // The particles of the bolt, and of what colour the first one is.
  static int32_t particlesOf(int32_t i) { return countParticles(record(i).particles); }
  // Whether every particle of the bolt has the colour its age gives: the
  // sparks turn orange below 7 units of life (and grey below 5), smoke
  // keeps its own.
  static bool coloured(int32_t i, GameColour colour, bool ages) {
    // The mask holds one bit per particle of the pool in 32-bit words: particle 37 is bit 5 of
    // word 1. A bolt with no particles passes this check, so callers compare the count as well.
    for (int32_t j = 0; j < kParticles; j++) {
      if (!(record(i).particles[j / 32] & (1u << (j % 32)))) continue;
      const Particle& q = particlePool.particles[j];
      // The limits are strict: a life of exactly 5 is still amber and one of exactly 7 still has
      // the colour it began with. The test for 5 has to come first, since a life of 4 is below
      // both limits.
      const GameColour expected = !ages        ? colour
                                  : q.life < 5 ? kGameGrey25
                                  : q.life < 7 ? kGameAmber
                                               : colour;
      if (q.colour != uint32_t(gameColours[expected])) return false;
    }
    return true;
  }
  // Started as a shot of the weapons would be: setState from free.
  static GameObject* started(int32_t i, int32_t kind, uint32_t activity, float x = 10.5f,
                             float y = 1.0f, float z = 10.5f, GameObject* owner = nullptr) {
    // Kind and owner go into the record before setBehaviour, because entering an activity chooses
    // values by kind: a mine started here comes out with blast variant 2 although no test writes
    // it. Fields a case wants to choose itself, such as damage, are therefore written after this
    // call.
    GameObject* b = bolt(i);
    b->reset(b);
    KvTranslateMatrix(b->frame, x, y, z, kKvCombineReplace);
    record(i).kind = kind;
    record(i).owner = owner;
    b->setBehaviour(b, kBoltMainBehaviour, activity);
    return b;
  }
  // Stand-ins for the explosion frames' models: only their places count.
  static KvClump* fakeModel(int32_t m) { return reinterpret_cast<KvClump*>(uintptr_t(0x1000 + m)); }
  // Frame f gets the address 0x1000 + f at each level of detail, so the number can be read back
  // whichever level the bolt would be shown at.
  static void fakeExplosionModels() {
    for (int32_t f = 0; f < 16; f++)
      for (KvClump*& c : boltShared.models[kModelExplosion0 + f]) c = fakeModel(f);
  }
  // The reverse of fakeModel: address 0x100B gives frame 11. The pointer is only turned into a
  // number and never followed; -1 means that the bolt has no model set.
  static int32_t shownFrame(const GameObject* b) {
    if (!b->clumps) return -1;
    return int32_t(reinterpret_cast<uintptr_t>(b->clumps[0]) - 0x1000);
  }
};

// ---------------------------------------------------------------------------
// Flight
// ---------------------------------------------------------------------------

TEST_F(FlightTest, TrailsOfSparksAndSmokeByKindSpeedAndTheTimersFraction) {
  // The count follows the speed and also the fraction of the timer: kind 11 at speed 0.1 leaves 6
  // sparks at 30.5 but 3 at 30.0. At speed 0.3 and 30.25 it is truncate(0.3 x 16 x 1 + 0.5) = 5
  // points of 3. Kind 100 smokes only with part index -1, and not at 30.25.
  struct Case {
    int32_t kind;
    int32_t partIndex;
    float speed;
    float timer;
    int32_t particles;
    GameColour colour;
  } cases[] = {
      // truncate(0.1 x 16 x 1 + 0.5) = 2 points of 3 sparks.
      {11, -1, 0.1f, 30.5f, 6, kGameYellow},
      {14, -1, 0.1f, 30.5f, 6, kGameYellow},
      {15, -1, 0.1f, 30.5f, 6, kGameYellow},
      {18, -1, 0.1f, 30.5f, 6, kGameYellow},
      {21, -1, 0.1f, 30.5f, 6, kGameYellow},
      {11, -1, 0.1f, 30.0f, 3, kGameYellow},
      {11, -1, 0.3f, 30.25f, 15, kGameYellow},
      // truncate(0.1 x 6 + 0.5) = 1 point of 5 smoke particles.
      {100, -1, 0.1f, 30.5f, 5, kGameOrange},
      {100, -1, 0.1f, 30.25f, 0, kGameOrange},
      {100, 2, 0.1f, 30.5f, 0, kGameOrange},
      {10, -1, 0.5f, 30.5f, 0, kGameYellow},
      {12, -1, 0.5f, 30.5f, 0, kGameYellow},
      {19, -1, 0.5f, 30.5f, 0, kGameYellow},
      {50, -1, 0.5f, 30.5f, 0, kGameYellow},
  };
  // The reset matters here because particles of the case before, still marked in the record of
  // slot 60, would be added to this one's count.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " speed " << c.speed);
    resetAllObjects();
    GameObject* b = flying(60, c.kind, kBoltStraight);
    record(60).partIndex = c.partIndex;
    record(60).timer = c.timer;
    b->speed = c.speed;
    think(b);
    EXPECT_EQ(particlesOf(60), c.particles);
    // The last argument turns ageing off for kind 100, whose smoke keeps its colour for life. The
    // sparks of the other kinds are checked against the colour for their age.
    EXPECT_TRUE(coloured(60, c.colour, c.kind != 100));
    const KvV3d at = objectPosition(b);
    EXPECT_NEAR(at.z, 10.5 + c.speed, 1e-5) << "moved along its facing";
    // An exact comparison is possible because quarters and halves of this size, and the same less
    // 1, have exact float values.
    EXPECT_EQ(record(60).timer, c.timer - 1.0f);
  }
}

// The number of points comes from a float, and 1e30 or infinity fits no integer, so the count has
// to be limited before it is converted. Too much fills the pool to kParticles; a negative speed or
// a NaN lays nothing. The pool's own mask is counted, not the bolt's.
TEST_F(FlightTest, AHugeSpeedLaysNoMoreThanThePoolTakes) {
  const float speeds[] = {1e30f, std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(), -5.0f};
  const int32_t expected[] = {kParticles, kParticles, 0, 0};
  for (int32_t k = 0; k < 4; k++) {
    resetAllObjects();
    GameObject* b = flying(60, 11, kBoltStraight);
    b->speed = speeds[k];
    think(b);
    EXPECT_EQ(countParticles(particlePool.mask), expected[k]) << speeds[k];
  }
}

// The fall speed grows first and the bolt then moves by the new speed, both scaled by the step.
// The second step of 2 units brings the speed to 0.01021875 x 3 = 0.03065625 and lowers the bolt
// by twice that, 0.0613125, to about 2.92847.
TEST_F(FlightTest, AFallingBoltFallsFasterEachFrame) {
  GameObject* b = flying(60, 12, kBoltFalling, 10.5f, 3.0f, 10.5f);
  b->speed = 0.0f;
  think(b);
  EXPECT_FLOAT_EQ(record(60).fallSpeed, 0.01021875f);
  EXPECT_FLOAT_EQ(objectPosition(b).y, 3.0f - 0.01021875f);
  think(b, 2.0f);
  EXPECT_FLOAT_EQ(record(60).fallSpeed, 0.01021875f * 3.0f);
  EXPECT_NEAR(objectPosition(b).y, 3.0 - 0.01021875 - 0.01021875 * 3 * 2, 1e-6);
}

TEST_F(FlightTest, ASpinningBoltTurnsAboutItsOwnAxisThroughItsCentre) {
  GameObject* b = flying(60, 12, kBoltStraight);
  b->speed = 0.0f;
  b->centre = KvV3d{0.1f, 0.0f, 0.0f};
  record(60).spinAngle = 90.0f;
  think(b);
  // Turned a quarter about z through (0.1, 0, 0): the centre stays where it
  // was, the right row turns into the up row's place.
  KvV3d centre = b->centre;
  KvTransformPoint(&centre, b->frame);
  EXPECT_NEAR(centre.x, 10.6, 1e-5);
  EXPECT_NEAR(centre.y, 1.0, 1e-5);
  EXPECT_NEAR(std::fabs(frameRow(b->frame, 0).y), 1.0, 1e-5);
  EXPECT_NEAR(frameRow(b->frame, 2).z, 1.0, 1e-5) << "the facing is kept";
}

// One step of 1 unit takes the timer from 0.5 to -0.5. On a client kinds 55 and 100 end by
// themselves, while 11 and 20 fly on past zero. The network role is set before the bolt is made
// and cleared after each case, as the next one may be a host's.
TEST_F(FlightTest, TheTimerEndsAFlightOnTheHostAndOnAClientOnlyTheLocalKinds) {
  struct Case {
    bool client;
    int32_t kind;
    bool stops;
  } cases[] = {{false, 11, true}, {false, 50, true}, {true, 11, false},
               {true, 100, true}, {true, 55, true},  {true, 20, false}};
  for (const Case& c : cases) {
    resetAllObjects();
    if (c.client) network(1);
    GameObject* b = flying(60, c.kind, kBoltStraight);
    record(60).timer = 0.5f;
    think(b);
    EXPECT_EQ(b->activity == kBoltFree, c.stops) << c.client << " " << c.kind;
    networkGame = 0;
  }
}

// Kinds 10 and 16 stay at 3 once they reach it, but a count already past that goes on, as 7 to 8
// shows. The other kinds count without an end, and the largest int wraps to the smallest, written
// as -2147483647 - 1 because 2147483648 does not fit an int literal.
TEST_F(FlightTest, FramesCountOnAndKinds10And16StopAtThree) {
  struct Case {
    int32_t kind;
    int32_t from;
    int32_t frames;
    int32_t after;
  } cases[] = {{10, 0, 6, 3},
               {16, 0, 2, 2},
               {16, 3, 1, 3},
               {11, 0, 6, 6},
               {10, 7, 1, 8},  // beyond 4 only a count read from elsewhere
               {12, 2147483647, 1, -2147483647 - 1}};
  for (const Case& c : cases) {
    resetAllObjects();
    GameObject* b = flying(60, c.kind, kBoltStraight);
    b->speed = 0.0f;
    record(60).frameCount = c.from;
    for (int32_t k = 0; k < c.frames; k++) think(b);
    EXPECT_EQ(record(60).frameCount, c.after) << c.kind << " from " << c.from;
  }
}

TEST_F(FlightTest, KindThirteenShowsItsFourModelsInTurn) {
  KvClump* blades[4];
  for (int32_t m = 0; m < 4; m++) {
    blades[m] = fakeModel(100 + m);
    for (KvClump*& c : boltShared.models[kModelBlade0 + m]) c = blades[m];
  }
  const int32_t from[] = {0, 5, -7, 2147483646};
  for (int32_t start : from) {
    resetAllObjects();
    GameObject* b = flying(60, 13, kBoltStraight);
    b->speed = 0.0f;
    record(60).frameCount = start;
    think(b);
    const int32_t n = record(60).frameCount;
    ASSERT_NE(b->clumps, nullptr) << start;
    // The remainder in C++ keeps the sign of the count, so a negative one needs the second step to
    // name a model: a start of -7 becomes -6 after the think, -6 % 4 is -2, and (-2 + 4) % 4 picks
    // blade 2.
    EXPECT_EQ(b->clumps[0], blades[((n % 4) + 4) % 4]) << start;
  }
}

// ---------------------------------------------------------------------------
// Mines and the ground
// ---------------------------------------------------------------------------

TEST_F(FlightTest, AMineThatReachesTheGroundLiesDown) {
  // After n frames the mine has fallen 0.01021875 x n(n + 1) / 2, which passes 0.2 within 6
  // frames. The limit of 100 only makes a mine that never lands fail the test instead of hanging
  // it.
  GameObject* b = started(60, kBoltMine, kBoltFalling, 10.5f, 0.2f, 10.5f, player());
  b->speed = 0.15f;
  int32_t frames = 0;
  while (b->activity == kBoltFalling && frames < 100) {
    think(b);
    frames++;
  }
  EXPECT_EQ(b->activity, uint32_t(kBoltLying));
  EXPECT_EQ(b->speed, 0.0f);
  EXPECT_TRUE(inUse(kExplosionBoltsFirst, kExplosionBoltsEnd).empty()) << "no debris";
  // Lying, it rises a little and settles on the ground again.
  think(b);
  EXPECT_NEAR(objectPosition(b).y, 0.0, 1e-6);
}

// Each case lays a mine and puts a second bolt 0.05 above it with a radius of 0.35, so the two
// surely touch and only kind, activity and damage decide. The ending explosion has 0.5 of its
// timer left and a step of 1 unit to run, so it must still hit in the step that ends it.
TEST_F(FlightTest, AFlyingMineSetsOffNoMineButAnyOtherBoltAndEveryExplosionDoes) {
  struct Case {
    const char* what;
    int32_t kind;
    uint32_t activity;
    int32_t damage;
    float timer;
    bool setsOff;
  } cases[] = {
      {"a flying mine", kBoltMine, kBoltFalling, 100, 30, false},
      {"a shot", 11, kBoltStraight, 15, 30, true},
      {"debris", 50, kBoltFalling, 1, 30, true},
      {"an ending explosion", 11, kBoltExploding, 1, 0.5f, true},
      {"an explosion of no damage", 11, kBoltExploding, 0, 0.5f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetAllObjects();
    GameObject* mine = started(61, kBoltMine, kBoltFalling, 10.5f, 0.0f, 10.5f);
    // The mine starts by falling and is then put into the lying activity by setState, so it goes
    // through the entry of that state as a landed one would. The link is set afterwards, and being
    // set off must clear it.
    mine->setState(mine, kBoltLying);
    record(61).linkRef = stub(kPoolBirds, 0);
    GameObject* b = flying(60, c.kind, c.activity, 10.5f, 0.05f, 10.5f);
    b->speed = 0.0f;
    b->radius = 0.35f;
    record(60).hitMask = kShotHitMask;
    record(60).damage = c.damage;
    record(60).timer = c.timer;
    think(b);
    EXPECT_EQ(mine->activity, c.setsOff ? uint32_t(kBoltExploding) : uint32_t(kBoltLying));
    if (c.setsOff) {
      EXPECT_EQ(record(61).linkRef, nullptr);
    }
  }
}

// The ground is raised to 2 while the bolts start at height 1, so each is under it at once. For
// kinds 11, 12 and 18 more damage means more pieces: 1 for 7 or 15, 12 for 100 and 20 for 800.
// Kinds 50 and 55 are freed and leave 1 piece, a mine lies down and leaves none. At level 18
// nothing happens.
TEST_F(FlightTest, BelowTheTerrainABoltExplodesBelowLevelEighteenOnly) {
  struct Case {
    int32_t level;
    int32_t kind;
    int32_t damage;
    uint32_t activity;  // afterwards
    int32_t variant;
    size_t pieces;
  } cases[] = {
      {1, 11, 15, kBoltExploding, 1, 1},     {1, 18, 100, kBoltExploding, 1, 12},
      {1, 12, 7, kBoltExploding, 1, 1},      {1, 12, 800, kBoltExploding, 1, 20},
      {1, 50, 1, kBoltFree, 0, 1},           {1, 55, 1, kBoltFree, 0, 1},
      {1, kBoltMine, 100, kBoltLying, 2, 0}, {1, 99, 1, kBoltExploding, 1, 0},
      {18, 11, 15, kBoltStraight, 0, 0},     {18, kBoltMine, 100, kBoltStraight, 2, 0},
  };
  raise(8, 8, 12, 12, 2.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " kind " << c.kind);
    resetAllObjects();
    currentLevel = c.level;
    GameObject* b = started(60, c.kind, kBoltStraight, 10.5f, 1.0f, 10.5f);
    b->speed = 0.0f;
    // Written after the start so that entering the activity cannot replace it; the number of
    // pieces expected below depends on it.
    record(60).damage = c.damage;
    think(b);
    EXPECT_EQ(b->activity, c.activity);
    // Only a bolt still in use has its variant checked. The rows that end free give 0 there merely
    // to fill the table.
    if (b->activity != kBoltFree) {
      EXPECT_EQ(record(60).blastVariant, c.variant);
    }
    EXPECT_EQ(inUse(kExplosionBoltsFirst, kExplosionBoltsEnd).size(), c.pieces);
  }
  // The level is a global the terrain rule reads, so it goes back to 0 for the tests that follow.
  currentLevel = 0;
}

// Both bolts are below the raised ground, the second a unit further along z but still inside the
// area of 8 to 12. On a client only the chunk of kind 50 frees itself; the shot leaves its debris
// and keeps flying, since its end is the host's decision.
TEST_F(FlightTest, AClientBreaksUpOnlyItsOwnPiecesBelowTheTerrain) {
  network(1);
  raise(8, 8, 12, 12, 2.0f);
  GameObject* shot = flying(60, 11, kBoltStraight);
  GameObject* chunk = flying(61, 50, kBoltStraight, 10.5f, 1.0f, 11.5f);
  shot->speed = chunk->speed = 0.0f;
  record(60).damage = 15;
  think(shot);
  think(chunk);
  EXPECT_EQ(shot->activity, uint32_t(kBoltStraight)) << "it waits for the host";
  EXPECT_EQ(chunk->activity, uint32_t(kBoltFree));
  EXPECT_EQ(inUse(kExplosionBoltsFirst, kExplosionBoltsEnd).size(), 2u) << "debris of both";
}

// The bird is 0.1 ahead of a bolt that moves 0.05 in the step. On the host the bird's counter
// falls by the damage, 100 - 15 = 85, and the shot explodes. On a client the same meeting changes
// neither the bird nor the shot's activity.
TEST_F(FlightTest, AShotHitsWhatItTouchesOnTheHostAndNothingOnAClient) {
  for (const bool client : {false, true}) {
    resetAllObjects();
    if (client) network(1);
    GameObject* bird = at(stub(kPoolBirds, 0), 10.5f, 1.0f, 10.6f);
    fields(bird).counter = 100;
    GameObject* b = flying(60, 11, kBoltStraight, 10.5f, 1.0f, 10.5f, player());
    b->speed = 0.05f;
    b->radius = 0.05f;
    record(60).damage = 15;
    record(60).hitMask = kShotHitMask;
    think(b);
    EXPECT_EQ(fields(bird).counter, client ? 100 : 85);
    EXPECT_EQ(b->activity, client ? uint32_t(kBoltStraight) : uint32_t(kBoltExploding));
    networkGame = 0;
  }
}

// ---------------------------------------------------------------------------
// Homing
// ---------------------------------------------------------------------------

TEST_F(FlightTest, AHomingBoltSpeedsUpToHalfAUnit) {
  // The gain is 0.01 per unit of time, held at 0.5: 0.495 would become 0.505 and is cut to 0.5,
  // and a bolt already at 0.6 is brought down. The target lies straight ahead at the same height,
  // so the homing does not have to turn the bolt.
  struct Case {
    float from, dt, to;
  } cases[] = {
      {0.3f, 1, 0.31f}, {0.3f, 2, 0.32f}, {0.495f, 1, 0.5f}, {0.6f, 1, 0.5f}, {0.5f, 1, 0.5f}};
  for (const Case& c : cases) {
    resetAllObjects();
    GameObject* target = at(stub(kPoolBirds, 0), 10.5f, 3.0f, 30.0f);
    GameObject* b = flying(60, 14, kBoltHoming, 10.5f, 3.0f, 10.5f);
    record(60).target = target;
    b->speed = c.from;
    think(b, c.dt);
    EXPECT_FLOAT_EQ(b->speed, c.to) << c.from;
    EXPECT_GT(objectPosition(b).z, 10.5f) << "flies on";
  }
}

// A target with state 0 counts as lost. Kind 14 then explodes even with an aim target at hand,
// while kind 15 takes the aim target over and explodes only if there is none. The aim target is a
// global, so each case writes it, null included.
TEST_F(FlightTest, ALostTargetExplodesTheBoltButKindFifteenRetargets) {
  struct Case {
    const char* what;
    int32_t kind;
    bool targetLives;
    bool aim;
    uint32_t activity;
  } cases[] = {
      {"alive", 14, true, false, kBoltHoming},
      {"lost", 14, false, true, kBoltExploding},
      {"kind 15 takes the aim target", 15, false, true, kBoltHoming},
      {"kind 15 with none", 15, false, false, kBoltExploding},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetAllObjects();
    GameObject* target = at(stub(kPoolBirds, 0), 10.5f, 3.0f, 20.0f, c.targetLives ? 1 : 0);
    GameObject* other = at(stub(kPoolSoldier, 0), 15.0f, 3.0f, 20.0f);
    aimTarget = c.aim ? other : nullptr;
    GameObject* b = flying(60, c.kind, kBoltHoming, 10.5f, 3.0f, 10.5f);
    record(60).target = target;
    b->speed = 0.3f;
    think(b);
    EXPECT_EQ(b->activity, c.activity);
    if (c.activity == kBoltHoming) {
      EXPECT_EQ(record(60).target, c.targetLives ? target : other);
    }
  }
}

// Being in use is not enough: a turret, an m7met piece and a vehicle in state 1 are refused
// although a building in state 1 is accepted. A player is refused when destroyed or out and
// accepted in the air, on the ground and while arriving.
TEST_F(FlightTest, TheTargetsAHomingBoltMayChase) {
  struct Case {
    const char* what;
    uint32_t row;  // kObjectPoolCount: player 1
    uint32_t type;
    uint32_t state;
    bool live;
  } cases[] = {
      {"a player in the air", kObjectPoolCount, kTypePlayer, kPlayerAir, true},
      {"a player on the ground", kObjectPoolCount, kTypePlayer, kPlayerGround, true},
      {"a player arriving", kObjectPoolCount, kTypePlayer, kPlayerArriving, true},
      {"a destroyed player", kObjectPoolCount, kTypePlayer, kPlayerDestroyed, false},
      {"a player out", kObjectPoolCount, kTypePlayer, kPlayerOut, false},
      {"a bird", kPoolBirds, kTypeBirds, 3, true},
      {"a free bird", kPoolBirds, kTypeBirds, 0, false},
      {"a building", kPoolBuildings, kTypeBuilding, 1, true},
      {"a turret", kPoolBuildings, kTypeTurret, 1, false},
      {"an m7met piece", kPoolBuildings, kTypeM7met, 1, false},
      {"a vehicle", kPoolVehicle, kTypeVehicle, 1, false},
      {"a collectable", kPoolCollectable, kTypeCollectable, 3, true},
  };
  // Player 1 is used as a target below, so the game has to count two players.
  playerCount = 2;
  for (const Case& c : cases) {
    GameObject* o = c.row == kObjectPoolCount ? player(1) : stub(c.row, 0);
    o->typeCode = c.type;
    // The live field is the family's: the state or the activity.
    o->state = c.state;
    if (c.row != kObjectPoolCount) o->activity = c.state;
    EXPECT_EQ(isLiveHomingTarget(o), c.live) << c.what;
    o->state = 0;
    if (c.row != kObjectPoolCount) o->activity = 0;
  }
  EXPECT_FALSE(isLiveHomingTarget(nullptr));
}

// The timer of 40 is read before this step takes 1 from it, so the music lasts until the clock
// plus 40, not 39. The sum is made in double and then narrowed, which the exact comparison depends
// on.
TEST_F(FlightTest, AMissileHuntingTheLocalPlayerPlaysTheAttackMusic) {
  place(10.5f, 3.0f, 30.0f, 0.0f, kPlayerAir);
  GameObject* b = flying(60, 15, kBoltHoming, 10.5f, 3.0f, 10.5f);
  record(60).target = player();
  record(60).timer = 40.0f;
  b->speed = 0.3f;
  think(b);
  EXPECT_EQ(attackMusicUntil, float(gameClock + 40.0)) << "the timer before the step's end";
}

// ---------------------------------------------------------------------------
// The boomerang
// ---------------------------------------------------------------------------

TEST_F(FlightTest, TheCatchIsTheClosestApproachDuringTheFrame) {
  // The offset runs from the bolt to its owner at the start of the frame, and the bolt's step less
  // the owner's is the relative step. Passing 0.05 away: the closest point comes at half the step,
  // at a distance of 0.05, inside the reach of 0.1. With no relative step there is no catch, even
  // at 0.05. Ending inside: 0.25 - 0.2 leaves 0.05, which is enough although the closest point
  // lies beyond the frame.
  struct Case {
    const char* what;
    KvV3d boltStep, ownerStep, offset;
    double reach;
    bool caught;
  } cases[] = {
      {"passing 0.05 away", {1, 0, 0}, {0, 0, 0}, {0.5f, 0, 0.05f}, 0.1, true},
      {"passing 0.2 away", {1, 0, 0}, {0, 0, 0}, {0.5f, 0, 0.2f}, 0.1, false},
      {"moving away", {1, 0, 0}, {0, 0, 0}, {-0.5f, 0, 0}, 0.1, false},
      {"moving together", {1, 0, 0}, {1, 0, 0}, {0.05f, 0, 0}, 0.1, false},
      {"still short at the frame's end", {0.2f, 0, 0}, {0, 0, 0}, {1, 0, 0.05f}, 0.1, false},
      {"the owner comes to meet it", {0.2f, 0, 0}, {-0.8f, 0, 0}, {0.5f, 0, 0.05f}, 0.1, true},
      {"ending inside", {0.2f, 0, 0}, {0, 0, 0}, {0.25f, 0, 0}, 0.1, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sweptSphereHit(c.boltStep, c.ownerStep, c.offset, c.reach), c.caught) << c.what;
}

// The bolt starts at x 9.5, z 9.95 and moves 1 along x, so it passes its owner at 0.05 while the
// two radii together reach 0.1. The round goes back into slot 8, from 2 to 3. The host also sends
// one player status about it; a game without a network sends none.
TEST_F(FlightTest, TheOwnerCatchesItsBoomerangAndGetsTheRoundBack) {
  for (const bool host : {false, true}) {
    resetAllObjects();
    if (host) network(0);
    place(10.0f, 1.0f, 10.0f, 0.0f, kPlayerAir);
    player()->radius = 0.05f;
    status().ammo[8] = 2;
    GameObject* b = flying(60, kBoltBoomerang, kBoltReturning, 9.5f, 1.0f, 9.95f, player());
    b->radius = 0.05f;
    record(60).motion.velocity = KvV3d{1.0f, 0.0f, 0.0f};
    // The owner's position of the frame before gives its step in this frame. Here it equals the
    // present position, so the owner counts as standing still.
    record(60).motion.ownerPosition = KvV3d{10.0f, 1.0f, 10.0f};
    clearTextLines();
    think(b);
    EXPECT_EQ(b->activity, uint32_t(kBoltFree));
    EXPECT_EQ(status().ammo[8], 3);
    EXPECT_STREQ(statusLineText, "caught it") << "text 1";
    EXPECT_EQ(statusLineEnd, float(gameClock + 20.0));
    EXPECT_EQ(keptPlayerStatuses.count, host ? 1 : 0);
    if (host) {
      EXPECT_EQ(keptPlayerStatuses.last().subCode, 6);
      EXPECT_EQ(keptPlayerStatuses.last().flags, 0x800u);
    }
    networkGame = 0;
  }
}

// The owner moves from z 10 to 10.25 during the frame while the bolt flies past at z 9.7. The
// closest approach, at 0.4 of the step, is about 0.41 away, well over the reach of 0.1, so the
// bolt goes on and takes a new pull and the new owner position from where both end up.
TEST_F(FlightTest, AMissedBoomerangIsPulledBackTowardsItsOwner) {
  place(10.0f, 1.0f, 10.0f, 0.0f, kPlayerAir);
  player()->radius = 0.05f;
  GameObject* b = flying(60, kBoltBoomerang, kBoltReturning, 9.5f, 1.0f, 9.7f, player());
  b->radius = 0.05f;
  record(60).motion.velocity = KvV3d{1.0f, 0.0f, 0.0f};
  record(60).motion.ownerPosition = KvV3d{10.0f, 1.0f, 10.0f};
  setObjectPosition(player(), KvV3d{10.0f, 1.0f, 10.25f});
  think(b);
  EXPECT_EQ(b->activity, uint32_t(kBoltReturning));
  const KvV3d p = objectPosition(b);
  EXPECT_NEAR(p.x, 10.5, 1e-6);
  EXPECT_EQ(record(60).motion.ownerPosition.z, 10.25f);
  // acceleration = (bolt - owner) x -0.01
  EXPECT_NEAR(record(60).motion.acceleration.x, -0.005, 1e-7);
  // The bolt is at z 9.7 and its owner at 10.25, so the pull along z is (9.7 - 10.25) x -0.01 =
  // 0.0055, towards the owner.
  EXPECT_NEAR(record(60).motion.acceleration.z, (10.25 - 9.7) * 0.01, 1e-7);
  EXPECT_EQ(record(60).timer, 29.0f) << "the common end step ran";

  // The next step: velocity += a dt / 2, the step, velocity += a dt / 2.
  think(b);
  EXPECT_NEAR(objectPosition(b).x, 10.5 + 1.0 - 0.0025, 1e-5);
  // Both halves use the acceleration kept from the step before, 1 - 0.0025 - 0.0025 = 0.995.
  // Taking the new one for the second half, about -0.015 at x 11.4975, would give 0.99.
  EXPECT_NEAR(record(60).motion.velocity.x, 1.0 - 0.005, 1e-6);
}

// The same pass as in the player's catch, but with a bird as the owner: the bolt is freed all the
// same and the status line stays empty.
TEST_F(FlightTest, ABoomerangOfAnotherOwnerIsCaughtWithoutARound) {
  GameObject* bird = at(stub(kPoolBirds, 0), 10.0f, 1.0f, 10.0f);
  GameObject* b = flying(60, kBoltBoomerang, kBoltReturning, 9.5f, 1.0f, 9.95f, bird);
  b->radius = 0.05f;
  record(60).motion.velocity = KvV3d{1.0f, 0.0f, 0.0f};
  record(60).motion.ownerPosition = KvV3d{10.0f, 1.0f, 10.0f};
  think(b);
  EXPECT_EQ(b->activity, uint32_t(kBoltFree));
  EXPECT_STREQ(statusLineText, "");
}

// The bolt flies at height 1 into ground raised to 2 and is lifted to the ground plus its radius,
// 2 + 0.05, instead of exploding or lying down as bolts in plain flight do there.
TEST_F(FlightTest, AReturningBoltKeepsAboveTheTerrain) {
  raise(8, 8, 12, 12, 2.0f);
  GameObject* b = flying(60, kBoltBoomerang, kBoltReturning, 9.5f, 1.0f, 9.5f);
  b->radius = 0.05f;
  record(60).motion.velocity = KvV3d{0.1f, 0.0f, 0.0f};
  think(b);
  EXPECT_FLOAT_EQ(objectPosition(b).y, 2.05f);
  EXPECT_EQ(b->activity, uint32_t(kBoltReturning)) << "not below the terrain";
}

// ---------------------------------------------------------------------------
// Explosions
// ---------------------------------------------------------------------------

TEST_F(FlightTest, EachBlastVariantShowsItsOwnFramesAndOnlyTheFirstGrows) {
  // The sixteen models are shared out as 0 to 7, 8 to 11 and 12 to 15. Variant 0 lasts 8 units,
  // the others 4, so steps of 0.5 give 16 and 8 thinks. The variant has to be in the record before
  // setState, because entering the explosion sets the timer from it.
  fakeExplosionModels();
  struct Case {
    int32_t variant;
    std::vector<int32_t> frames;
    int32_t thinks;  // until it stops, at half a unit each
    float radius;    // at the last frame
  } cases[] = {
      {0, {0, 1, 2, 3, 4, 5, 6, 7}, 16, 0.05f + 15 * 0.01f},
      {1, {8, 9, 10, 11}, 8, 0.05f},
      {2, {12, 13, 14, 15}, 8, 0.05f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    resetAllObjects();
    GameObject* b = started(60, 11, kBoltStraight);
    record(60).blastVariant = c.variant;
    b->setState(b, kBoltExploding);
    EXPECT_EQ(record(60).timer, c.variant == 0 ? 8.0f : 4.0f);
    std::vector<int32_t> frames;
    float radius = 0.0f;
    int32_t thinks = 0;
    while (b->activity == kBoltExploding && thinks < 100) {
      // Read before the step, so the last value kept is that of the last frame still alive. For
      // variant 0 that follows 15 growths of 0.01, giving 0.05 + 0.15 = 0.2; the sixteenth think
      // ends the explosion.
      radius = b->radius;
      think(b, 0.5f);
      thinks++;
      // The think that ends the explosion is counted, but the freed bolt no longer shows a frame
      // to record.
      if (b->activity != kBoltExploding) break;
      const int32_t f = shownFrame(b);
      if (frames.empty() || frames.back() != f) frames.push_back(f);
    }
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(thinks, c.thinks);
    EXPECT_NEAR(radius, c.radius, 1e-5);
  }
}

// The frame is the variant's first frame plus the whole units passed, held within its range.
// Variant 2 at 2.5: 4 - 2.5 = 1.5, so frame 12 + 1 = 13. A timer longer than the variant lasts,
// such as 16, gives the first frame, a negative one the last, and a NaN frame 0, so no model
// outside the range is looked up.
TEST_F(FlightTest, TheExplosionFrameIsHeldWithinItsVariant) {
  struct Case {
    int32_t variant;
    float timer;
    int32_t frame;
  } cases[] = {
      {0, 8.0f, 0},   {0, 7.5f, 0},   {0, 0.01f, 7},
      {0, 100.0f, 0}, {0, -3.0f, 7},  {1, 4.0f, 8},
      {1, 0.5f, 11},  {1, 16.0f, 8},  {2, 16.0f, 12},
      {2, 2.5f, 13},  {2, -1.0f, 15}, {0, std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(explosionFrame(c.variant, c.timer), c.frame) << c.variant << " " << c.timer;
}

// No damage is written here, and the explosion still takes 1 from what it touches: entering the
// activity provides it. The two humans differ only in their state, 2 and 12, and in a small offset
// well within reach.
TEST_F(FlightTest, AnExplosionHitsWhatItTouchesButAFallingHuman) {
  GameObject* bird = at(stub(kPoolBirds, 0), 10.5f, 1.0f, 10.5f);
  GameObject* walking = at(stub(kPoolHuman, 0), 10.5f, 1.0f, 10.55f, 2);
  GameObject* falling = at(stub(kPoolHuman, 1), 10.55f, 1.0f, 10.5f, 12);
  for (GameObject* o : {bird, walking, falling}) fields(o).counter = 50;
  GameObject* b = started(60, 11, kBoltStraight, 10.5f, 1.0f, 10.5f, player());
  record(60).hitMask = kShotHitMask;
  b->setState(b, kBoltExploding);
  think(b, 0.5f);
  EXPECT_EQ(fields(bird).counter, 49);
  EXPECT_EQ(fields(walking).counter, 49);
  EXPECT_EQ(fields(falling).counter, 50);
}

// The two steps add up to 1.25 against a timer of 1, so on a host the explosion would be over. The
// client leaves it exploding with the bird's counter unchanged.
TEST_F(FlightTest, AClientsExplosionHitsNothingAndWaitsForTheHost) {
  network(2);
  GameObject* bird = at(stub(kPoolBirds, 0), 10.5f, 1.0f, 10.5f);
  fields(bird).counter = 50;
  GameObject* b = flying(60, 11, kBoltExploding);
  record(60).damage = 1;
  record(60).timer = 1.0f;
  record(60).hitMask = kShotHitMask;
  b->radius = 0.05f;
  think(b, 0.5f);
  think(b, 0.75f);
  EXPECT_EQ(fields(bird).counter, 50);
  EXPECT_EQ(b->activity, uint32_t(kBoltExploding));
}

// ---------------------------------------------------------------------------
// Thrown items
// ---------------------------------------------------------------------------

class CarrierTest : public FlightTest {
 protected:
  // A carrier of the item (record index, negative none) landing at (x, z).
  static GameObject* landing(uint32_t item, int32_t index, GameObject* owner, float x = 10.5f,
                             float z = 10.5f) {
    // Exploding under the carrier's behaviour means landing, so the bolt is put straight into that
    // activity, above the ground. Behaviour and think function are replaced together, because
    // flying sets up an ordinary bolt and both must name the carrier for thinkCarrier to run.
    GameObject* b = flying(60, kBoltCarried, kBoltExploding, x, 0.5f, z, owner);
    b->behaviour = kBoltCarrierBehaviour;
    b->think = thinkCarrier;
    record(60).item = item;
    record(60).itemIndex = index;
    return b;
  }
  // State 5 is a collectable on its way with a carrier. Landing turns it into state 3, and a loss
  // into 0, which is how the tests below tell the two apart.
  static GameObject* carried(int32_t i) {
    GameObject* item = stub(kPoolCollectable, i);
    applyObjectState(item, 5);
    return item;
  }
};

// Only an item thrown by a living player keeps him from picking it up again for 36 units, and it
// is not recyclable. From a destroyed player or a bird it is recyclable and silent and can be
// taken at once, with a pick-up time of 0.
TEST_F(CarrierTest, AThrownItemLandsAsItsCollectable) {
  struct Case {
    const char* what;
    uint32_t ownerState;  // 0: a bird throws it
    uint32_t item;
    uint32_t recyclable;
    float pickUpDelay;  // after the clock, -1 for none
  } cases[] = {
      {"the player's own", kPlayerAir, 0x10000, 0, 36.0f},
      {"from a destroyed player", kPlayerDestroyed, 0x200000, 1, -1.0f},
      {"from a bird", 0, 0x400, 1, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetAllObjects();
    GameObject* owner = player();
    if (c.ownerState)
      place(10.0f, 1.0f, 10.0f, 0.0f, c.ownerState);
    else
      owner = at(stub(kPoolBirds, 0), 12, 2, 12);
    GameObject* item = carried(3);
    GameObject* b = landing(c.item, 3, owner);
    think(b);
    EXPECT_EQ(b->activity, uint32_t(kBoltFree));
    EXPECT_EQ(item->state, 3u);
    EXPECT_EQ(item->kind, c.item);
    const KvV3d p = objectPosition(item);
    EXPECT_EQ(p.x, 10.5f);
    EXPECT_EQ(p.y, 0.0f) << "dropped from 4 onto the ground";
    EXPECT_EQ(fields(item).respawnDelay, -1.0f);
    EXPECT_EQ(fields(item).respawnTime, 0.0f);
    EXPECT_EQ(fields(item).recyclable, c.recyclable);
    EXPECT_EQ(fields(item).silent, c.recyclable);
    EXPECT_EQ(fields(item).pickUpTime, c.pickUpDelay < 0 ? 0.0f : float(gameClock + c.pickUpDelay));
  }
}

// The owner stands away from the water so that only the landing place counts. A lost item frees
// its collectable and the carrier turns back into an ordinary exploding bolt. For 0x20000000 the
// owner's rounds are taken before the landing is decided, so slot 4 falls from 7 to 0 although
// nothing lands.
TEST_F(CarrierTest, OnWaterWithoutABuildingItExplodesButTheFuelTank) {
  flood(8, 8, 12, 12);
  struct Case {
    uint32_t item;
    bool lands;
  } cases[] = {{0x10000, false}, {0x40000000, true}, {0x20000000, false}};
  for (const Case& c : cases) {
    resetAllObjects();
    place(20.0f, 1.0f, 20.0f, 0.0f, kPlayerAir);
    status().ammo[4] = 7;
    GameObject* item = carried(2);
    GameObject* b = landing(c.item, 2, player());
    think(b);
    EXPECT_EQ(item->state, c.lands ? 3u : 0u) << std::hex << c.item;
    if (!c.lands) {
      EXPECT_EQ(b->activity, uint32_t(kBoltExploding));
      EXPECT_EQ(b->behaviour, kBoltMainBehaviour);
      EXPECT_EQ(b->think, thinkBolt);
    }
    EXPECT_EQ(status().ammo[4], c.item == 0x20000000 ? 0 : 7) << "a lost pack's rounds are lost";
  }
}

// A building's solid for the ground probe: a box 0.5 high around (10.5,
// 10.5), the building's frame a plain translation.
CollisionShape roofShape;
// The solid handed out by roofSolid holds only this pointer, so the matrix must exist before the
// first probe and stay until the query is removed.
KvMatrix* roofInverse = nullptr;
// Returns how many solids it wrote, 0 for anything but a building. The bounds are in world
// coordinates, 10 to 11, while the shape is in the building's own, -0.5 to 0.5, which the inverse
// matrix links. The counter is static because the solid keeps its address after the call returns.
int32_t roofSolid(GameObject* building, BuildingSolid* out) {
  if (building->typeCode != kTypeBuilding) return 0;
  static uint32_t touched = 0;
  *out = BuildingSolid{{10.0f, 0.0f, 10.0f}, {11.0f, 0.5f, 11.0f}, &roofShape, 1, &touched,
                       roofInverse};
  return 1;
}

// The same flooded area in which this item is lost without a building. The inverse is taken after
// the roof has been placed, since it depends on its frame, and at the end the query is removed
// before the matrix it uses is destroyed.
TEST_F(CarrierTest, OnWaterAnItemLandsOnABuildingUnderIt) {
  flood(8, 8, 12, 12);
  GameObject* roof = at(stub(kPoolBuildings, 0), 10.5f, 0.0f, 10.5f);
  const KvV3d low{-0.5f, 0.0f, -0.5f}, high{0.5f, 0.5f, 0.5f};
  makeBoxShape(&roofShape, &low, &high);
  roofInverse = KvCreateMatrix();
  KvInvertMatrix(roof->frame, roofInverse);
  familyQueries.buildingSolid = roofSolid;
  place(20.0f, 1.0f, 20.0f, 0.0f, kPlayerAir);
  GameObject* item = carried(2);
  GameObject* b = landing(0x10000, 2, player());
  think(b);
  EXPECT_EQ(b->groundObject, roof);
  EXPECT_EQ(item->state, 3u);
  EXPECT_FLOAT_EQ(objectPosition(item).y, 0.5f) << "on the roof";
  familyQueries.buildingSolid = nullptr;
  KvDestroyMatrix(roofInverse);
  roofInverse = nullptr;
}

// With index -1 the carrier brings no record, so landing takes a free one, here record 0. The
// rounds move rather than being copied: slot 4 gives 12 to the bundle and is left with 0.
TEST_F(CarrierTest, TheAmmunitionPackTakesTheOwnersRounds) {
  place(20.0f, 1.0f, 20.0f, 0.0f, kPlayerDestroyed);
  for (int32_t w = 0; w < kWeaponSlots; w++) status().ammo[w] = uint16_t(w * 3);
  GameObject* b = landing(0x20000000, -1, player());
  think(b);
  GameObject* item = stub(kPoolCollectable, 0);
  ASSERT_EQ(item->state, 3u) << "a new record";
  for (int32_t w = 0; w < kWeaponSlots; w++) {
    EXPECT_EQ(fields(item).bundle[w], w * 3);
    EXPECT_EQ(status().ammo[w], 0);
  }
  EXPECT_EQ(fields(item).recyclable, 1u);

  // Another owner's pack lands empty and takes nothing of anyone.
  resetAllObjects();
  GameObject* bird = at(stub(kPoolBirds, 0), 12, 2, 12);
  place(20.0f, 1.0f, 20.0f, 0.0f, kPlayerAir);
  status().ammo[3] = 4;
  // The search for a free record goes on after the one given last, so this landing takes record 1
  // although the reset has freed record 0. The 99 left in its bundle shows that a pack without
  // rounds clears the old counts instead of keeping them.
  GameObject* next = stub(kPoolCollectable, 1);
  fields(next).bundle[2] = 99;
  b = landing(0x20000000, -1, bird);
  think(b);
  ASSERT_EQ(next->state, 3u);
  for (uint16_t count : fields(next).bundle) EXPECT_EQ(count, 0);
  EXPECT_EQ(status().ammo[3], 4);
}

TEST_F(CarrierTest, WithNoCollectableToLandAsTheItemExplodes) {
  // None free, none carried: every record lies and the index names none.
  for (FamilyStub& s : familyStubs[kPoolCollectable]) applyObjectState(&s.object, 3);
  place(20.0f, 1.0f, 20.0f, 0.0f, kPlayerAir);
  status().ammo[2] = 5;
  GameObject* b = landing(0x20000000, -1, player());
  think(b);
  EXPECT_EQ(b->activity, uint32_t(kBoltExploding));
  EXPECT_EQ(b->behaviour, kBoltMainBehaviour);
  EXPECT_EQ(status().ammo[2], 0);

  // A carried index from a message or a file that names no record.
  resetAllObjects();
  b = landing(0x10000, 500, player());
  think(b);
  EXPECT_EQ(b->behaviour, kBoltMainBehaviour);
  EXPECT_EQ(b->activity, uint32_t(kBoltExploding));
}

// The whole way from dropping to lying: the carrier falls under thinkCarrier until it meets the
// ground and the record it carried, number 4, becomes the item there. The limit of 200 frames
// turns a carrier that never lands into a failure.
TEST_F(CarrierTest, ADroppedItemFallsAndLandsWhereItMeetsTheGround) {
  place(10.5f, 0.5f, 10.5f, 0.0f, kPlayerAir);
  GameObject* item = carried(4);
  dropCarried(player(), 0x100000, 4);
  GameObject* b = bolt(60);
  ASSERT_EQ(b->activity, uint32_t(kBoltFalling));
  int32_t frames = 0;
  while (b->activity != kBoltFree && frames < 200) {
    think(b);
    frames++;
  }
  EXPECT_EQ(item->state, 3u);
  EXPECT_EQ(item->kind, 0x100000u);
  EXPECT_GT(objectPosition(item).z, 10.5f + 0.125f) << "thrown ahead";
  EXPECT_TRUE(inUse(kExplosionBoltsFirst, kExplosionBoltsEnd).empty()) << "no debris";
}

// The lambdas set as bridge operations below capture nothing, so the anchor they return and the
// calls they note are kept at this level. The test clears them itself before use.
GameObject* anchorFound = nullptr;
// One call that moves the piece: the share of the flight done, the height it started from and its
// heading in degrees.
struct Placing {
  float t;
  float startY;
  float heading;
};
std::vector<Placing> placings;
int32_t completions = 0;

// The first think lets the kit fall one step, finds the anchor and starts the placing. Of the
// seven thinks of 10 units, the first five move the piece at 1/6 to 5/6 of the way, the sixth
// reaches 60 units and completes it, and the seventh finds a free bolt and must do nothing.
TEST_F(CarrierTest, ABridgeKitFliesIntoPlaceForSixtyUnits) {
  GameObject* anchor = at(stub(kPoolBuildings, 0), 11.5f, 0.0f, 10.5f);
  anchorFound = anchor;
  placings.clear();
  completions = 0;
  boltOperations.findBridgeAnchor = [](GameObject*) { return anchorFound; };
  boltOperations.moveBridgePieceIntoPlace = [](GameObject*, GameObject* a, const KvV3d* start,
                                               float heading, float t) {
    EXPECT_EQ(a, anchorFound);
    placings.push_back({t, start->y, heading});
  };
  boltOperations.completeBridgePiece = [](GameObject*, GameObject*) {
    completions++;
    return 1;
  };
  GameObject* item = carried(6);
  GameObject* b = flying(60, kBoltCarried, kBoltFalling, 10.5f, 3.0f, 10.5f, player());
  KvRotateMatrix(b->frame, 0.0f, 1.0f, 0.0f, 90.0f, kKvCombinePre);
  b->behaviour = kBoltCarrierBehaviour;
  b->think = thinkCarrier;
  b->speed = 0.0f;
  record(60).item = 0x800000;
  record(60).itemIndex = 6;
  think(b);
  ASSERT_EQ(b->activity, uint32_t(kBoltPlaced));
  EXPECT_EQ(record(60).motion.anchor, anchor);
  const KvV3d facing = frameRow(b->frame, 2);
  // The heading comes from the frame's facing row as atan2(-x, z) in degrees, so a facing along z
  // is 0 and one along x a quarter turn. Only its size is checked, as the sign depends on the
  // sense of the rotation.
  const double heading = std::atan2(-double(facing.x), double(facing.z)) * 180.0 / 3.14159265358979;
  EXPECT_NEAR(std::fabs(heading), 90.0, 1e-3) << "a quarter turn";
  EXPECT_NEAR(record(60).motion.heading, heading, 1e-4);
  EXPECT_EQ(record(60).motion.anchorPoint.y, 3.0f - 0.01021875f) << "where it was found";
  const float kept = record(60).motion.heading;
  for (int32_t k = 0; k < 7; k++) think(b, 10.0f);
  ASSERT_EQ(placings.size(), 5u) << "for 60 units";
  for (size_t k = 0; k < placings.size(); k++) {
    EXPECT_NEAR(placings[k].t, double(k + 1) / 6.0, 1e-6);
    EXPECT_EQ(placings[k].startY, 3.0f - 0.01021875f);
    EXPECT_EQ(placings[k].heading, kept);
  }
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(b->activity, uint32_t(kBoltFree));
  EXPECT_EQ(item->state, 0u) << "the kit's collectable is used up";
}

// The same item as in the test above, but no bridge operations are set here, so there is no anchor
// to find and after one step the carrier is still falling.
TEST_F(CarrierTest, WithoutTheRopeBridgesABridgeKitFallsAsAnyItem) {
  GameObject* b = flying(60, kBoltCarried, kBoltFalling, 10.5f, 3.0f, 10.5f, player());
  b->behaviour = kBoltCarrierBehaviour;
  b->think = thinkCarrier;
  record(60).item = 0x800000;
  think(b);
  EXPECT_EQ(b->activity, uint32_t(kBoltFalling));
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

class DrawHookTest : public FlightTest {
 protected:
  // The big clump has 8 vertices, as many as the table, and the small one 3, too few for it. One
  // clump serves all three levels of detail, so a level can only decide whether the table is
  // copied, not where to.
  void SetUp() override {
    FlightTest::SetUp();
    clump = KvCreateClump(16, 4);
    small = KvCreateClump(4, 1);
    ASSERT_NE(clump, nullptr);
    for (int32_t v = 0; v < 8; v++) KvAddClumpVertex(clump, 0.0f, 0.0f, float(v));
    for (int32_t v = 0; v < 3; v++) KvAddClumpVertex(small, 0.0f, 0.0f, float(v));
    models[0] = models[1] = models[2] = clump;
    // Frame f, vertex v: (f, v, 100).
    BoltShared& s = boltShared;
    for (int32_t f = 0; f < 4; f++)
      for (int32_t v = 0; v < 8; v++) {
        // Three floats a vertex, frame after frame: frame 2, vertex 1 starts at (2 x 8 + 1) x 3 =
        // 51. Each entry holds its own frame and vertex number, so a wrong offset shows in the
        // copied position.
        float* p = s.pulseTable + (f * 8 + v) * 3;
        p[0] = float(f);
        p[1] = float(v);
        p[2] = 100.0f;
      }
    s.pulseShape = VertexAnimationShape{4, 8};
  }
  void TearDown() override {
    KvDestroyClump(clump);
    KvDestroyClump(small);
    FlightTest::TearDown();
  }
  // Clump vertices count from 1 and those of the table from 0, so table vertex 7 is read back here
  // as index 8.
  static KvV3d vertex(KvClump* c, int32_t index) {
    KvV3d out{};
    KvGetVertexPosition(c, index, &out);
    return out;
  }
  KvClump* clump = nullptr;
  KvClump* small = nullptr;
  KvClump* models[3] = {};
};

// The frame is held between 0 and 3, so 99 shows 3 and -4 shows 0. At level 2 the model is left as
// it is. The clump keeps its positions between cases, hence the -1 written to vertex 1 first:
// without it the last case would read what an earlier one had copied.
TEST_F(DrawHookTest, KindTenTakesItsFrameAtTheTwoNearestLevelsOnly) {
  struct Case {
    int32_t frameCount;
    uint32_t lod;
    float frame;  // vertex 1's x afterwards, -1 untouched
  } cases[] = {{0, 0, 0}, {2, 0, 2}, {2, 1, 2}, {3, 0, 3}, {99, 0, 3}, {-4, 0, 0}, {2, 2, -1}};
  for (const Case& c : cases) {
    const KvV3d untouched{-1.0f, 0.0f, 0.0f};
    KvSetVertexPosition(clump, 1, &untouched);
    GameObject* b = flying(60, 10, kBoltStraight);
    b->clumps = models;
    b->lod = c.lod;
    record(60).frameCount = c.frameCount;
    EXPECT_EQ(preRenderBolt(b, 0), 1);
    EXPECT_EQ(vertex(clump, 1).x, c.frame) << c.frameCount << " at " << c.lod;
    if (c.frame >= 0) {
      EXPECT_EQ(vertex(clump, 8).y, 7.0f);
      EXPECT_EQ(vertex(clump, 8).z, 100.0f);
    }
  }
}

// This table has 4 vertices a frame, so frame 3 starts at 3 x 4 x 3 = 36. A count of 7 is held at
// frame 3, which gives x = 13. Vertex 5 must keep the z of 4 from SetUp, as a copy of 8 vertices
// would overwrite it.
TEST_F(DrawHookTest, KindSixteenTakesTheFourVerticesOfItsOwnTable) {
  BoltShared& s = boltShared;
  for (int32_t f = 0; f < 4; f++)
    for (int32_t v = 0; v < 4; v++) {
      float* p = s.cannonTable + (f * 4 + v) * 3;
      p[0] = float(10 + f);
      p[1] = float(v);
      p[2] = -1.0f;
    }
  s.cannonShape = VertexAnimationShape{4, 4};
  const int32_t frames[] = {1, 3, 7};
  const float expected[] = {11, 13, 13};
  for (int32_t k = 0; k < 3; k++) {
    GameObject* b = flying(60, 16, kBoltStraight);
    b->clumps = models;
    b->lod = 1;
    record(60).frameCount = frames[k];
    preRenderBolt(b, 0);
    EXPECT_EQ(vertex(clump, 4).x, expected[k]);
    EXPECT_EQ(vertex(clump, 4).y, 3.0f);
    EXPECT_EQ(vertex(clump, 5).z, 4.0f) << "the fifth vertex is not the table's";
  }
}

// The shape asks for 8 vertices and the clump has 3, so the copy is left out as a whole, not cut
// short. A partial one would give vertex 1 the table's x of 1 and z of 100. The bolt is still
// drawn.
TEST_F(DrawHookTest, AModelWithFewerVerticesThanTheTableCopiesNothing) {
  KvClump* set[3] = {small, small, small};
  GameObject* b = flying(60, 10, kBoltStraight);
  b->clumps = set;
  record(60).frameCount = 1;
  EXPECT_EQ(preRenderBolt(b, 0), 1);
  EXPECT_EQ(vertex(small, 1).z, 0.0f);
  EXPECT_EQ(vertex(small, 1).x, 0.0f);
}

// The list travels in the clump's user data: preRenderBolt puts it there and postRenderBolt
// restores the pointer that was there before. Index -1 lends the whole list, 0 and up a list of
// that one entry with a null after it. An empty entry, such as 3 or 29, or any other negative
// index means that nothing is drawn.
TEST_F(DrawHookTest, APartPieceLendsItsPolygonsToTheClumpWhileItIsDrawn) {
  KvPolygon* polygons[kPartListLength] = {};
  int32_t corners[3] = {1, 2, 3};
  for (int32_t i = 0; i < 3; i++) polygons[i] = KvAddClumpPolygon(clump, 3, corners);
  int32_t own = 7;
  KvSetClumpUserData(clump, &own);
  struct Case {
    int32_t partIndex;
    bool drawn;
    KvPolygon* only;  // the one entry, null for the whole list
  } cases[] = {{-1, true, nullptr}, {0, true, polygons[0]}, {2, true, polygons[2]},
               {3, false, nullptr}, {29, false, nullptr},   {-2, false, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.partIndex);
    GameObject* b = flying(60, kBoltPart, kBoltFalling);
    b->clumps = models;
    record(60).partList = polygons;
    record(60).partIndex = c.partIndex;
    EXPECT_EQ(preRenderBolt(b, 0), c.drawn ? 1 : 0);
    auto* lent = static_cast<KvPolygon**>(KvGetClumpUserData(clump));
    if (!c.drawn) {
      EXPECT_EQ(lent, reinterpret_cast<KvPolygon**>(&own)) << "nothing lent";
      // Where preRenderBolt returns 0 it has lent nothing, so postRenderBolt is not called either;
      // the two go together only for a piece that is drawn.
      continue;
    }
    if (c.only) {
      EXPECT_EQ(lent[0], c.only);
      EXPECT_EQ(lent[1], nullptr);
    } else {
      EXPECT_EQ(lent, polygons);
    }
    postRenderBolt(b);
    EXPECT_EQ(KvGetClumpUserData(clump), &own) << "put back";
  }
  // A piece without a list draws nothing.
  GameObject* b = flying(60, kBoltPart, kBoltFalling);
  b->clumps = models;
  EXPECT_EQ(preRenderBolt(b, 0), 0);
}

// The texture goes to the polygons of the shared chunk list, not to the bolt's own model, which
// here is a different clump. All chunks share these polygons, so postRenderBolt has to take the
// texture off again or the next chunk would wear it.
TEST_F(DrawHookTest, AChunkWearsItsTextureWhileItIsDrawn) {
  int32_t corners[3] = {1, 2, 3};
  KvClump* chunk = KvCreateClump(8, 2);
  for (int32_t v = 0; v < 3; v++) KvAddClumpVertex(chunk, float(v), 0.0f, 0.0f);
  KvMaterial* stone = KvCreateMaterial();
  for (int32_t i = 0; i < 2; i++) {
    boltShared.chunkPolygons[i] = KvAddClumpPolygon(chunk, 3, corners);
    KvSetPolygonMaterial(boltShared.chunkPolygons[i], stone);
  }
  KvTexture* ground = KvCreateTexture(KvCreateDeviceRaster(128, 128));
  ASSERT_NE(ground, nullptr);
  GameObject* b = flying(60, 50, kBoltFalling);
  b->clumps = models;
  record(60).partTexture = ground;
  EXPECT_EQ(preRenderBolt(b, 0), 1);
  for (int32_t i = 0; i < 2; i++)
    EXPECT_EQ(KvGetPolygonTexture(boltShared.chunkPolygons[i]), ground);
  postRenderBolt(b);
  for (int32_t i = 0; i < 2; i++)
    EXPECT_EQ(KvGetPolygonTexture(boltShared.chunkPolygons[i]), nullptr);
  // Without a texture the list is left alone.
  record(60).partTexture = nullptr;
  preRenderBolt(b, 0);
  EXPECT_EQ(KvGetPolygonTexture(boltShared.chunkPolygons[0]), nullptr);
  // The list points at polygons that belong to the chunk clump, so it is emptied before that clump
  // is destroyed.
  std::memset(boltShared.chunkPolygons, 0, sizeof boltShared.chunkPolygons);
  KvDestroyClump(chunk);
  KvDestroyMaterial(stone);
  KvDestroyTexture(ground);  // and its raster
}

// Kind 10 would normally copy its table into the clump. Without a model both hooks must return
// before they touch one, and preRenderBolt still answers 1.
TEST_F(DrawHookTest, ABoltWithoutAModelIsLeftAlone) {
  GameObject* b = flying(60, 10, kBoltStraight);
  b->clumps = nullptr;
  EXPECT_EQ(preRenderBolt(b, 0), 1);
  postRenderBolt(b);
}

}  // namespace

namespace {

int32_t drawnTriangles = 0;
// Takes the place of the device's draw functions, so a triangle that reaches the device is counted
// instead of drawn.
int32_t countDraw(KvPolygon*, int32_t) {
  drawnTriangles++;
  return 1;
}

// Lays 40 separate triangles of side 0.1 on a grid spaced 0.2, 8 to a row, so that none hides
// another and all are in view. That needs 120 of the 128 vertices and 40 of the 48 polygons. The
// material is double-sided so that no triangle is dropped for facing away from the camera.
TEST_F(DrawHookTest, TheDebrisDrawerDrawsUpToThirtyPolygonsOfTheListAsTriangles) {
  KvClump* pieces = KvCreateClump(128, 48);
  KvMaterial* paint = KvCreateMaterial();
  KvSetMaterialModes(paint, kKvMaterialDoubleSided);
  KvPolygon* polygons[40];
  for (int32_t i = 0; i < 40; i++) {
    const float x = float(i % 8) * 0.2f - 0.8f, y = float(i / 8) * 0.2f - 0.5f;
    KvAddClumpVertex(pieces, x, y, 0.0f);
    KvAddClumpVertex(pieces, x + 0.1f, y, 0.0f);
    KvAddClumpVertex(pieces, x, y + 0.1f, 0.0f);
    int32_t corners[3] = {3 * i + 1, 3 * i + 2, 3 * i + 3};
    polygons[i] = KvAddClumpPolygon(pieces, 3, corners);
    KvSetPolygonMaterial(polygons[i], paint);
  }
  KvFinishClumpGeometry(pieces);
  KvCamera* view = KvCreateCamera(64, 64, nullptr);
  ASSERT_NE(view, nullptr);
  KvSetCameraViewport(view, 0, 0, 64, 64);
  KvSetCameraPosition(view, 0.0f, 0.0f, -4.0f);
  KvPointCamera(view, 0.0f, 0.0f, 4.0f);
  KvDevice& device = kvEngine->device;
  // The device belongs to the whole engine, so its functions are saved here and put back at the
  // end. Both the plain and the depth-tested table are replaced in all 64 places, which makes the
  // count independent of the drawing mode chosen.
  const auto savedTransform = device.transformVertices;
  device.transformVertices = KvTransformVertices;
  KvDrawFn saved[64], savedDepth[64];
  std::memcpy(saved, device.draw, sizeof saved);
  std::memcpy(savedDepth, device.drawDepthTested, sizeof savedDepth);
  for (int32_t s = 0; s < 64; s++) device.draw[s] = device.drawDepthTested[s] = countDraw;

  // This list is full and has no null at its end, so the drawer has to stop at the length by
  // itself. The other has five entries and ends at the first null; its index 5 names an empty
  // entry and draws nothing.
  KvPolygon* list30[kPartListLength];
  KvPolygon* list5[kPartListLength] = {};
  for (int32_t i = 0; i < kPartListLength; i++) list30[i] = polygons[i];
  for (int32_t i = 0; i < 5; i++) list5[i] = polygons[i];
  struct Case {
    KvPolygon** list;
    int32_t partIndex;
    int32_t drawn;
  } cases[] = {{list30, -1, 30}, {list5, -1, 5}, {list30, 7, 1}, {list5, 5, 0}};
  KvClump* set[3] = {pieces, pieces, pieces};
  for (const Case& c : cases) {
    GameObject* b = flying(60, kBoltPart, kBoltFalling, 0.0f, 0.0f, 0.0f);
    b->clumps = set;
    record(60).partList = c.list;
    record(60).partIndex = c.partIndex;
    drawnTriangles = 0;
    // The transform comes after the camera's update has begun, and the list is lent only around
    // the render call. Rendering without the lent list would draw the clump's own 40 triangles.
    KvBeginCameraUpdate(view, 0);
    KvTransformClump(pieces, b->frame, kKvCombineReplace);
    if (preRenderBolt(b, 0)) {
      KvRenderClump(pieces);
      postRenderBolt(b);
    }
    KvEndCameraUpdate(view);
    EXPECT_EQ(drawnTriangles, c.drawn) << c.partIndex;
  }
  // With the list given back the clump draws its own 40 again.
  drawnTriangles = 0;
  KvBeginCameraUpdate(view, 0);
  KvRenderClump(pieces);
  KvEndCameraUpdate(view);
  EXPECT_EQ(drawnTriangles, 40);

  // Put back before the test ends, since a later test drawing through this device would otherwise
  // only raise the counter.
  std::memcpy(device.draw, saved, sizeof saved);
  std::memcpy(device.drawDepthTested, savedDepth, sizeof savedDepth);
  device.transformVertices = savedTransform;
  KvDestroyCamera(view);
  KvDestroyClump(pieces);
  KvDestroyMaterial(paint);
}

}  // namespace
