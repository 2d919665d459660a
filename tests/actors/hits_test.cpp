// Hits, damage and explosions, with the real players and bolts and a stub
// family in every other row that tells the hit rules its counter and the
// fields its row reads (familyHitFields), the way the families will.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "actors/bolt.h"
#include "shell/settings.h"
#include "tests/actors/player_fixture.h"
#include "tests/world/player_sends.h"
#include "world/hits.h"
#include "world/leveldesc.h"
#include "world/littleendian.h"
#include "world/play.h"

namespace {

// The engine's rotation calls and the case tables take degrees, while std::sin, std::cos and
// std::acos work in radians, so expected values go through this factor.
constexpr double kRadian = 3.14159265358979323846 / 180.0;

struct HitStub {
  GameObject object;
  int32_t counter;
  GameObject* carrier;
  float angryUntil;
  GameObject* ownTarget;
  float targetTime;
  GameObject* shotVictim;
  int32_t variant;
  int32_t partLists;
  int32_t kills;
  int32_t commonSends;
  uint32_t lastCommonMask;
  int32_t behaviourCalls;
  uint32_t lastBehaviour;
  // Four lists of polygon pointers, laid out as one block so that list n starts n *
  // kPartListLength entries in. A list whose first entry is null counts as empty.
  KvPolygon* parts[4][kPartListLength];
  // A building's solid.
  bool solid;
  CollisionShape shape;
  uint32_t touchedShape;
  // Created by the one test that needs it and destroyed in TearDown; null in the other stubs.
  KvMatrix* inverse;
};

// Storage behind the registered pools. The pools keep raw pointers into these vectors, so a row
// must not grow or be cleared between its registration in SetUp and its release in TearDown.
std::vector<HitStub> hitRows[kObjectPoolCount];

// Valid for objects of the stubbed rows alone. A player or a bolt lives in a record of another
// type, and casting one of those would read foreign memory.
HitStub* stubOf(GameObject* o) { return reinterpret_cast<HitStub*>(o); }

void stubSetState(GameObject* o, uint32_t state) { applyObjectState(o, state); }
// Stores the behaviour as well as counting the call, so a test can tell "was told to change" from
// "already had that value". The third argument is ignored.
void stubSetBehaviour(GameObject* o, uint32_t behaviour, uint32_t) {
  stubOf(o)->behaviourCalls++;
  stubOf(o)->lastBehaviour = behaviour;
  o->behaviour = behaviour;
}
// A kill: counted; any family but the humans leaves the world.
void stubKill(GameObject* o) {
  // Humans stay in use after a kill, which lets one hit be seen to kill twice and lets a test
  // shoot the same human again.
  stubOf(o)->kills++;
  if (o->typeCode != kTypeHuman) applyObjectState(o, 0);
}
void stubSendCommon(GameObject* o, uint32_t mask) {
  stubOf(o)->commonSends++;
  stubOf(o)->lastCommonMask = mask;
}

// HitFields is filled by position, so the order here has to match its declaration. The counter,
// carrier, times and targets are given as addresses inside the stub: what the hit rules write
// lands in the fields the tests compare.
int32_t stubHitFields(GameObject* o, HitFields* out) {
  HitStub* s = stubOf(o);
  *out = HitFields{&s->counter,    s->partLists,   &s->carrier, &s->angryUntil, &s->ownTarget,
                   &s->targetTime, &s->shotVictim, s->variant,  stubSendCommon};
  return 1;
}

// Answers the building query with a solid for stubs that have solid set, and 0 for everything
// else. The box of 100 units each way is far larger than the shape itself, so it rules nothing out
// near the building.
int32_t stubSolid(GameObject* o, BuildingSolid* out) {
  // This check has to come before stubOf, because bolts and players are not HitStub records and
  // have no solid field to read.
  if (o->typeCode == kTypeBolt || o->typeCode == kTypePlayer) return 0;
  HitStub* s = stubOf(o);
  if (!s->solid) return 0;
  *out = BuildingSolid{{-100, -100, -100}, {100, 100, 100}, &s->shape, 1,
                       &s->touchedShape,   s->inverse};
  return 1;
}

// Replaces each pool row but the bolts' with stubs on top of the player fixture. The order
// matters: the real families release their objects first, then the stub storage is registered, and
// after that the pools are initialised and reset. TearDown undoes this and hands over to
// PlayerTest last.
class HitTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    // What the hits tell the other players is kept to be looked at.
    keepPlayerStates();
    // The families' own records give back what they made before the stubs
    // take their rows, so none is left holding the engine's records when it
    // closes.
    releaseAllObjects();
    for (uint32_t row = 0; row < kObjectPoolCount; row++) {
      if (row == kPoolBolt) continue;
      // Each test starts from value-initialised stubs: counters at 0, pointers null, solid false.
      hitRows[row].assign(objectPools[row].count, HitStub{});
      // sizeof(HitStub) is passed as the record size so that the pool steps from one stub to the
      // next, not by the size of a bare GameObject.
      ASSERT_EQ(registerObjectPool(&objectPools[row], hitRows[row].data(), sizeof(HitStub),
                                   objectPools[row].count, nullptr),
                1);
      for (HitStub& s : hitRows[row]) {
        GameObject& o = s.object;
        // The buildings' row has a mask covering several types, and an object needs a single type
        // code. Its stubs start as kTypeBuilding, and tests that want a turret or a bridge
        // overwrite the code.
        o.typeCode = objectPools[row].typeMask == kTypeBuildings ? uint32_t(kTypeBuilding)
                                                                 : objectPools[row].typeMask;
        // One matrix per stub, owned by this fixture and destroyed in TearDown.
        o.frame = KvCreateMatrix();
        o.setBehaviour = stubSetBehaviour;
        o.setState = stubSetState;
        o.kill = stubKill;
        o.think = idleThink;
        // The score a player should gain for a kill; the tests compare against this 50.
        o.scoreValue = 50;
      }
      familyHitFields[row] = stubHitFields;
    }
    initialiseObjectPools();
    resetAllObjects();
    familyQueries.buildingSolid = stubSolid;
    // Bits 0 to 30 set: the level holds back no collectable, so a drop is limited by the family's
    // own choice alone.
    generatedCollectables = 0x7FFFFFFF;
    stageFailState = 0;
    // Difficulty 1 is the neutral one: a player's shot is not doubled and damage to a player in
    // the air is not halved, so tables can use plain numbers.
    difficulty = 1;
    // A clock away from zero makes a stored time distinguishable from a field nobody wrote. Tests
    // that expect 100.0f mean this value.
    gameClock = 100.0;
  }
  // Takes the stubs out of the world before their memory goes: first the cell links, then the
  // matrices, then the pool registration, and the vector last. Clearing the vector earlier would
  // leave cells and pools pointing at freed records.
  void TearDown() override {
    for (uint32_t row = 0; row < kObjectPoolCount; row++) {
      if (row == kPoolBolt) continue;
      for (HitStub& s : hitRows[row]) {
        // A cell holds pointers to the objects in it, so a stub still placed by a test has to be
        // unlinked before hitRows is cleared.
        unlinkObjectFromCell(s.object.cell, &s.object);
        if (s.object.frame) KvDestroyMatrix(s.object.frame);
        if (s.inverse) KvDestroyMatrix(s.inverse);
      }
      // Registering a null array with count 0 makes the row let go of the stub storage that is
      // cleared just below.
      registerObjectPool(&objectPools[row], nullptr, 0, 0, nullptr);
      familyHitFields[row] = nullptr;
      hitRows[row].clear();
    }
    familyQueries.buildingSolid = nullptr;
    difficulty = 1;
    PlayerTest::TearDown();
  }

  static GameObject* stub(uint32_t row, int32_t i) { return &hitRows[row][size_t(i)].object; }
  static HitStub& fields(GameObject* o) { return *stubOf(o); }
  // In use at (x, y, z), facing +z.
  static GameObject* at(GameObject* o, float x, float y, float z, uint32_t state = 1) {
    // Replacing the whole matrix drops any rotation left by an earlier use, which is what makes
    // the object face +z. The position is written before the state, so whatever the state change
    // reads from the frame is already right.
    KvTranslateMatrix(o->frame, x, y, z, kKvCombineReplace);
    o->setState(o, state);
    return o;
  }
  // A shot of kind and damage by owner, facing +z at (x, y, z), in flight.
  static GameObject* shot(int32_t kind, GameObject* owner, int32_t damage, int32_t index = 0,
                          float x = 10.0f, float y = 1.0f, float z = 10.0f) {
    GameObject* b = &bolts[index].object;
    // The reset comes first because the lines below overwrite what it leaves. Calling shot twice
    // with the same index reuses one record, so pointers from both calls are equal.
    b->reset(b);
    KvTranslateMatrix(b->frame, x, y, z, kKvCombineReplace);
    bolts[index].kind = kind;
    bolts[index].owner = owner;
    bolts[index].damage = damage;
    // The activity is written directly instead of through setState; the tests call the hit rule
    // themselves and need no flight.
    b->activity = kBoltStraight;
    return b;
  }
  // A hit with no contact points and no earlier frame, which leaves out the push-back from a
  // building and exercises the damage rules alone.
  static void hit(GameObject* source, GameObject* target) {
    applyWeaponHit(source, target, nullptr, 0, nullptr);
  }
};

// ---------------------------------------------------------------------------
// Damage
// ---------------------------------------------------------------------------

TEST_F(HitTest, APlayersShotHitsTwiceAsHardAtTheEasiestDifficulty) {
  struct Case {
    int32_t difficulty;
    bool byPlayer;
    int32_t damage, expected;
  } cases[] = {{0, true, 10, 20},
               {0, false, 10, 10},
               {1, true, 10, 10},
               {2, true, 15, 15},
               {0, true, 2000000000, 2147483647}};
  for (const Case& c : cases) {
    difficulty = c.difficulty;
    // Any owner that is not a player will do for the other case; a bird stub stands for the
    // creatures.
    GameObject* b = shot(1, c.byPlayer ? player(0) : stub(kPoolBirds, 0), c.damage);
    EXPECT_EQ(getHitDamage(b), c.expected) << c.difficulty << " " << c.byPlayer;
    int32_t counter = 25;
    EXPECT_EQ(applyHitDamage(&counter, b), c.expected);
    // The counter goes below zero without being clamped. In the saturated row it ends at 25 -
    // 2147483647 = -2147483622, which still fits.
    EXPECT_EQ(counter, int64_t(25) - c.expected);
  }
}

// Works through the factors that scale damage to a player and the conditions that cancel it. Being
// on the ground gives a quarter and difficulty 0 a half, and the two multiply: 80 x 0.25 x 0.5 =
// 10, so health goes from 100 to 90. Shake is the whole part of the amount taken, shifted right by
// 2: 23 gives 5 and 5 gives 1.
TEST_F(HitTest, DamageToAPlayerByDifficultyFormAndProtection) {
  enum Machine { kSingle, kHost, kClient };
  struct Case {
    const char* what;
    int32_t difficulty;
    uint32_t state;
    float protectedFor;  // protectedUntil - clock
    bool ending;
    Machine machine;
    float amount;
    float health;     // afterwards, from 100
    int32_t shake;    // int(amount taken) >> 2
    bool tellsPeers;  // the credit and the hit notice
  } cases[] = {
      {"in the air", 1, kPlayerAir, -1, false, kSingle, 23, 77, 5, false},
      {"on the ground a quarter", 1, kPlayerGround, -1, false, kSingle, 20, 95, 1, false},
      {"at difficulty 0 a half", 0, kPlayerAir, -1, false, kSingle, 20, 90, 2, false},
      {"difficulty 0 on the ground an eighth", 0, kPlayerGround, -1, false, kSingle, 80, 90, 2,
       false},
      {"protected until later", 1, kPlayerAir, 10, false, kHost, 20, 100, 0, false},
      {"protected until now", 1, kPlayerAir, 0, false, kHost, 20, 100, 0, false},
      {"destroyed", 1, kPlayerDestroyed, -1, false, kHost, 20, 100, 0, false},
      {"at the end of the stage", 1, kPlayerAir, -1, true, kHost, 20, 100, 0, false},
      {"the host tells", 1, kPlayerAir, -1, false, kHost, 20, 80, 5, true},
      {"a client tells nothing", 1, kPlayerAir, -1, false, kClient, 20, 80, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one player, so each sets the whole game mode again and depends on nothing the
    // row before left.
    difficulty = c.difficulty;
    networkGame = c.machine != kSingle;
    isHost = c.machine == kHost;
    playerCount = c.machine == kSingle ? 1 : 2;
    // Health is counted from 100 in every row, so place has to give back what the previous row
    // took. The protection and end-of-stage fields are written after it so that they hold for this
    // row.
    place(10.5f, c.state == kPlayerAir ? 2.0f : 0.03f, 10.5f, 0.0f, c.state);
    PlayerObject& p = vehicle();
    // The row with 0 sets the protection to end exactly at the present clock and still expects no
    // damage: protection includes its last moment.
    p.protectedUntil = float(gameClock + c.protectedFor);
    p.endSequence = c.ending;
    keptPlayerStates.clear();
    keptCredits.clear();
    localHitFlag = 0;
    damagePlayer(player(), player(1), c.amount, nullptr);
    EXPECT_EQ(p.health, c.health);
    EXPECT_EQ(p.shakeCount, c.shake);
    // The flag is cleared above and must stay clear when nothing was taken, so a cancelled hit
    // leaves no mark on the local player either.
    EXPECT_EQ(localHitFlag, c.health < 100 ? 1 : 0);
    if (c.health < 100) {
      EXPECT_EQ(localHitUntil, float(gameClock + 3.0));
    }
    // Peers are told only when the machine is the host and damage was really taken; a protected or
    // destroyed player on a host sends neither record.
    EXPECT_EQ(keptCredits.count, c.tellsPeers ? 1 : 0);
    EXPECT_EQ(keptPlayerStates.count, c.tellsPeers ? 1 : 0);
    if (c.tellsPeers) {
      EXPECT_EQ(keptCredits.last().victim, player());
      EXPECT_EQ(keptPlayerStates.last().type, 4) << "the hit notice";
      EXPECT_EQ(keptPlayerStates.last().playerMask, 8u);
    }
  }
}

TEST_F(HitTest, APlayersDeathCreditsAnotherAndThePushFollowsTheAmount) {
  // Single player: the kill runs and the player is destroyed.
  place(10.5f, 2.0f, 10.5f, 0.0f, kPlayerAir);
  // Less than the 10 points dealt below, so this one hit is fatal.
  vehicle().health = 5.0f;
  const KvV3d push{0.0f, 0.0f, 1.0f};
  // The attacker is null here, so the death has nobody to credit and must still run to the end.
  damagePlayer(player(), nullptr, 10.0f, &push);
  EXPECT_EQ(player()->state, uint32_t(kPlayerDestroyed));
  // A push of 1 along z with an amount of 10 adds 10 x 0.01 = 0.1 to a player that was at rest.
  EXPECT_NEAR(vehicle().velocity.z, 0.1, 1e-7)
      << "the local player: velocity += push x amount x 0.01";

  // A network host: another player's kill scores, the notice goes whether
  // or not it died; another player's velocity is replaced by the push.
  networkGame = 1;
  isHost = 1;
  playerCount = 2;
  place(20.5f, 2.0f, 20.5f, 0.0f, kPlayerAir, 1);
  // Non-zero on all three axes so that replacing can be told from adding: x must drop to 0, and z
  // must become 20 x 0.01 = 0.2 instead of 0.5.
  vehicle(1).velocity = KvV3d{0.3f, 0.3f, 0.3f};
  // The 20 points dealt exceed these 10, which makes it a kill; player 0 is given the score.
  vehicle(1).health = 10.0f;
  vehicle(0).score = 0;
  keptPlayerStates.clear();
  damagePlayer(player(1), player(0), 20.0f, &push);
  EXPECT_EQ(vehicle(0).score, 1000u) << "the victim's score value";
  EXPECT_EQ(player(1)->state, uint32_t(kPlayerAir)) << "the credit, not the hit, kills";
  EXPECT_EQ(vehicle(1).velocity.x, 0.0f);
  EXPECT_NEAR(vehicle(1).velocity.z, 0.2, 1e-7);
  EXPECT_EQ(keptPlayerStates.count, 1);
}

// ---------------------------------------------------------------------------
// The hit rules of a projectile
// ---------------------------------------------------------------------------

TEST_F(HitTest, FamiliesDestroyedByTheirCounter) {
  struct Case {
    uint32_t row;
    uint32_t type;
    uint32_t state;
    int32_t counter, damage;
    int32_t after;
    int32_t kills;
  } cases[] = {
      {kPoolSpider, kTypeSpider, 1, 50, 20, 30, 0},
      {kPoolSpider, kTypeSpider, 1, 20, 20, 0, 1},
      {kPoolBoss, kTypeBoss, 1, 500, 100, 400, 0},
      {kPoolLizard, kTypeLizard, 2, 10, 20, -10, 1},
      {kPoolFactoryship, kTypeFactoryship, 1, 30, 20, 10, 0},
      {kPoolVehicle, kTypeVehicle, 1, 30, 20, 10, 0},
      {kPoolMammoth, kTypeMammoth, 1, 30, 20, 10, 0},
      {kPoolYeti, kTypeYeti, 1, 30, 20, 10, 0},
      {kPoolScorpion, kTypeScorpion, 1, 30, 20, 10, 0},
      {kPoolTriceratops, kTypeTriceratops, 1, 30, 20, 10, 0},
      // Buildings only standing (1) or damaged (4), and below 10000.
      {kPoolBuildings, kTypeBuilding, 1, 9999, 20, 9979, 0},
      {kPoolBuildings, kTypeBuilding, 1, 10000, 20, 10000, 0},
      {kPoolBuildings, kTypeBuilding, 1, 20000, 30000, 20000, 0},
      {kPoolBuildings, kTypeBuilding, 4, 20, 20, 0, 1},
      {kPoolBuildings, kTypeBuilding, 2, 20, 20, 20, 0},
      {kPoolBuildings, kTypeTurret, 1, 20, 5, 15, 0},
      {kPoolBuildings, kTypeBridge, 4, 20, 5, 15, 0},
      {kPoolBuildings, kTypeM7met, 1, 20, 5, 15, 0},
      {kPoolBuildings, kTypeVolcano, 1, 20, 5, 20, 0},
      {kPoolCollectable, kTypeCollectable, 1, 20, 5, 20, 0},
      {kPoolRaft, kTypeRaft, 1, 20, 5, 20, 0},
      {kPoolWaterfall, kTypeWaterfall, 1, 20, 5, 20, 0},
  };
  for (const Case& c : cases) {
    GameObject* t = stub(c.row, 0);
    // The buildings' row serves several types, so the code is set for each case and put back at
    // the end of the loop; other rows get the value they already had.
    t->typeCode = c.type;
    at(t, 10.0f, 1.0f, 10.0f, c.state);
    fields(t).counter = c.counter;
    // Rows of the table reuse stub 0 of their pool, so the kill count of an earlier row has to be
    // cleared.
    fields(t).kills = 0;
    vehicle(0).score = 0;
    GameObject* b = shot(1, player(0), c.damage);
    hit(b, t);
    EXPECT_EQ(fields(t).counter, c.after) << std::hex << c.type;
    EXPECT_EQ(fields(t).kills, c.kills) << std::hex << c.type;
    // 50 is the stub's scoreValue. A hit that does not kill must add nothing.
    EXPECT_EQ(vehicle(0).score, c.kills ? 50u : 0u) << "the owner scores a kill";
    // A survivor is still in the world and would be there for the next case; one that was killed
    // has already been set to state 0 by stubKill.
    t->setState(t, 0);
    t->typeCode = objectPools[c.row].typeMask == kTypeBuildings ? uint32_t(kTypeBuilding)
                                                                : objectPools[c.row].typeMask;
  }
}

// A bird in behaviour 0 or 4 that lives through the shot is switched to 3. Behaviours 2 and 3 are
// left alone, and a counter of 5 against 10 points dies without turning.
TEST_F(HitTest, ABirdThatSurvivesTurnsOnItsAttackerAndASoldierTargetsIt) {
  struct Case {
    uint32_t behaviour;
    int32_t counter;
    bool turns;
  } cases[] = {{0, 50, true}, {4, 50, true}, {2, 50, false}, {3, 50, false}, {0, 5, false}};
  for (const Case& c : cases) {
    GameObject* bird = at(stub(kPoolBirds, 2), 5, 1, 5);
    bird->behaviour = c.behaviour;
    fields(bird).counter = c.counter;
    fields(bird).behaviourCalls = 0;
    hit(shot(1, player(0), 10), bird);
    // Expected in every row, including the fatal one: the attacker is stored whether or not the
    // bird turns.
    EXPECT_EQ(bird->lastAttacker, player(0)) << "the owner is told";
    EXPECT_EQ(fields(bird).behaviourCalls, c.turns ? 1 : 0) << c.behaviour << " " << c.counter;
    if (c.turns) {
      EXPECT_EQ(fields(bird).lastBehaviour, 3u);
    }
    bird->setState(bird, 0);
  }
  GameObject* soldier = at(stub(kPoolSoldier, 0), 5, 1, 5);
  fields(soldier).counter = 50;
  hit(shot(1, player(0), 10), soldier);
  // A soldier remembers the player in its own target field, and lastAttacker, which the bird uses,
  // stays null.
  EXPECT_EQ(fields(soldier).ownTarget, player(0));
  EXPECT_EQ(soldier->lastAttacker, nullptr);
}

// A hit also reports back to the shooter: a turret and a yeti have the present clock written to
// targetTime, and a boss has the victim stored in shotVictim.
TEST_F(HitTest, TheOwnerOfTheShotLearnsWhatItHit) {
  GameObject* target = at(stub(kPoolSpider, 0), 5, 1, 5);
  // High enough to survive the three shots of 1 point, since a killed stub would leave the world
  // partway through the test.
  fields(target).counter = 100;
  GameObject* turret = stub(kPoolBuildings, 5);
  turret->typeCode = kTypeTurret;
  GameObject* yeti = stub(kPoolYeti, 0);
  GameObject* boss = stub(kPoolBoss, 0);
  hit(shot(1, turret, 1), target);
  EXPECT_EQ(fields(turret).targetTime, 100.0f);
  // The clock moves on so that the yeti's time cannot be mistaken for the one given to the turret.
  gameClock = 120.0;
  hit(shot(1, yeti, 1), target);
  EXPECT_EQ(fields(yeti).targetTime, 120.0f);
  hit(shot(1, boss, 1), target);
  EXPECT_EQ(fields(boss).shotVictim, target);
  EXPECT_EQ(target->lastAttacker, nullptr) << "only a player is remembered";
}

// What a shot does to a human depends on its activity, on who carries it and on the kind of shot.
// The starting counter is 10, so 4 points leave 6, while 29 and 30 points leave -19 and -20, and
// only the latter kills a second time.
TEST_F(HitTest, TheHumanRule) {
  enum Carrier { kNone, kBird, kOther };
  struct Case {
    const char* what;
    uint32_t activity;
    Carrier carrier;
    int32_t kind, damage;
    int32_t health;  // after, from 10
    int32_t kills;
    uint32_t activityAfter;
    uint32_t boltAfter;  // the shot's activity
  } cases[] = {
      {"hurt", 2, kNone, 1, 4, 6, 0, 2, kBoltExploding},
      {"killed", 2, kNone, 1, 10, 0, 1, 2, kBoltExploding},
      {"damage 30 kills twice", 2, kNone, 1, 30, -20, 2, 2, kBoltExploding},
      {"damage 29 kills once", 2, kNone, 1, 29, -19, 1, 2, kBoltExploding},
      {"carried by a bird: the bird is hit", 11, kBird, 1, 4, 10, 0, 11, kBoltExploding},
      {"carried by anything else: not hurt", 2, kOther, 1, 4, 10, 0, 2, kBoltExploding},
      {"bitten, the sonic shot frees it", 15, kNone, kBoltSonic, 4, 10, 0, 2, kBoltExploding},
      {"encased, the sonic shot frees it", 16, kNone, kBoltSonic, 4, 10, 0, 2, kBoltExploding},
      {"bitten, another shot hurts", 15, kNone, 1, 4, 6, 0, 15, kBoltExploding},
      {"seized: not hurt", 9, kNone, 1, 4, 10, 0, 9, kBoltExploding},
      {"a snowball encases", 2, kNone, kBoltSnowball, 4, 10, 0, 16, kBoltExploding},
      {"the sonic shot passes through", 2, kNone, kBoltSonic, 4, 10, 0, 2, kBoltFree},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameObject* human = at(stub(kPoolHuman, 0), 10.0f, 0.0f, 10.5f, c.activity);
    fields(human).counter = 10;
    fields(human).kills = 0;
    GameObject* bird = at(stub(kPoolBirds, 0), 10.0f, 0.5f, 10.5f);
    // The bird's counter shows where the damage went: 30 - 4 = 26 when the bird carries the human,
    // and 30 in the other rows.
    fields(bird).counter = 30;
    // The hit rule reads the carrier through the address stubHitFields gave it, so setting this
    // field is enough; the human need not really be picked up.
    fields(human).carrier = c.carrier == kBird    ? bird
                            : c.carrier == kOther ? stub(kPoolVehicle, 0)
                                                  : nullptr;
    // A soldier owns the shot so that the rules for players, such as score, grudge and delivered
    // humans, do not mix into these results.
    GameObject* b = shot(c.kind, stub(kPoolSoldier, 0), c.damage);
    hit(b, human);
    EXPECT_EQ(fields(human).counter, c.health);
    EXPECT_EQ(fields(human).kills, c.kills);
    EXPECT_EQ(human->activity, c.activityAfter);
    EXPECT_EQ(b->activity, c.boltAfter);
    EXPECT_EQ(fields(bird).counter, c.carrier == kBird ? 26 : 30);
    if (c.boltAfter == kBoltExploding) {
      // An exploding shot keeps a reference to what it struck. In the row that ends with kBoltFree
      // no such link is expected, so it is not checked.
      EXPECT_EQ(bolts[0].linkRef, human);
    }
    // The same human serves the next case and must not enter it still carried.
    fields(human).carrier = nullptr;
    human->setState(human, 0);
    bird->setState(bird, 0);
  }
}

// The killed human ends up facing opposite to the shot's level heading: a shot flying along +x
// (turn 90) leaves it facing -x. Pitch is dropped, so 40 degrees up changes nothing. At 90 degrees
// the shot has no level heading, and the human's frame must stay untouched.
TEST_F(HitTest, AKilledHumanFacesAwayFromTheShotUnlessTheShotWasUpright) {
  struct Case {
    float turn;  // the shot's heading, degrees about y
    float pitch;
    bool turns;
  } cases[] = {{0, 0, true}, {90, 0, true}, {30, 40, true}, {0, 90, false}};
  for (const Case& c : cases) {
    GameObject* human = at(stub(kPoolHuman, 0), 10.0f, 0.0f, 10.5f, 2);
    // An odd starting angle, so that in the upright case an untouched frame can be told from one
    // reset to face +z or turned to -z.
    KvRotateMatrix(human->frame, 0, 1, 0, 17.0f, kKvCombinePre);
    const KvV3d before = frameRow(human->frame, 2);
    fields(human).counter = 1;
    // No owner at all: the hit has to work without anyone to credit.
    GameObject* b = shot(1, nullptr, 5);
    // Pitch is applied in the shot's own axes and the heading afterwards about the world's y, so
    // the heading turns a shot that is already pitched.
    KvRotateMatrix(b->frame, 1, 0, 0, -c.pitch, kKvCombinePre);
    KvRotateMatrix(b->frame, 0, 1, 0, c.turn, kKvCombinePost);
    KvTranslateMatrix(b->frame, 10.0f, 1.0f, 10.0f, kKvCombinePost);
    hit(b, human);
    const KvV3d facing = frameRow(human->frame, 2);
    if (c.turns) {
      EXPECT_NEAR(facing.x, -std::sin(c.turn * kRadian), 1e-6) << c.turn;
      EXPECT_NEAR(facing.z, -std::cos(c.turn * kRadian), 1e-6) << c.turn;
      // Exact, not approximate: the human is stood upright, with its facing level and its up row
      // straight up.
      EXPECT_EQ(facing.y, 0.0f);
      EXPECT_EQ(frameRow(human->frame, 1).y, 1.0f);
    } else {
      EXPECT_EQ(facing.x, before.x);
      EXPECT_EQ(facing.z, before.z);
    }
    human->setState(human, 0);
  }
}

// A player's hit angers humans within 5 units of the victim, measured round the world's seam: from
// x = 1 to x = 63 is 2 units in a world 64 wide. Activities 0, 4, 11, 13, 15 and 16 are left out,
// while 1, 2 and 9 take part.
TEST_F(HitTest, HumansNearAHitHumanBearAGrudgeAgainstThePlayer) {
  networkGame = 1;
  isHost = 1;
  playerCount = 2;
  struct Case {
    float x, z;
    uint32_t activity;
    bool angry;
  } cases[] = {
      {1.0f, 10.0f, 2, true},   // the hit one itself
      {5.9f, 10.0f, 2, true},   // 4.9 away
      {1.0f, 15.1f, 2, false},  // 5.1
      {63.0f, 12.0f, 1, true},  // across the seam: 2 and 2
      {2.0f, 12.0f, 0, false},  // not in use
      {2.0f, 12.0f, 4, false},  // carried
      {2.0f, 12.0f, 11, false}, {2.0f, 12.0f, 13, false}, {2.0f, 12.0f, 15, false},
      {2.0f, 12.0f, 16, false}, {2.0f, 12.0f, 9, true},
  };
  int32_t i = 0;
  for (const Case& c : cases) {
    // Case n uses human stub n. The checking loop below walks the table in the same order, with i
    // running along, so both loops must stay in step.
    GameObject* h = at(stub(kPoolHuman, i++), c.x, 0.0f, c.z, c.activity);
    fields(h).counter = 10;
  }
  gameClock = 200.0;
  // The victim is case 0 at (1, 10). Its 10 points survive the 4 dealt, so it takes part in the
  // grudge itself.
  hit(shot(1, player(1), 4), stub(kPoolHuman, 0));
  i = 0;
  for (const Case& c : cases) {
    GameObject* h = stub(kPoolHuman, i++);
    EXPECT_EQ(h->lastAttacker == player(1), c.angry) << i - 1;
    // 380 is the clock of 200 plus 180. Humans not affected keep the 0 they started with.
    EXPECT_EQ(fields(h).angryUntil, c.angry ? 380.0f : 0.0f) << i - 1;
    EXPECT_EQ(fields(h).commonSends, c.angry ? 1 : 0) << i - 1;
    if (c.angry) {
      EXPECT_EQ(fields(h).lastCommonMask, 8u) << "the referenced object";
    }
  }
  // A creature's shot makes nobody angry.
  GameObject* other = stub(kPoolHuman, 1);
  // Human 1 was angered above, so its fields are cleared first; otherwise the old grudge would
  // hide whether the bird's shot set a new one.
  other->lastAttacker = nullptr;
  fields(other).angryUntil = 0.0f;
  hit(shot(1, stub(kPoolBirds, 0), 4), stub(kPoolHuman, 0));
  EXPECT_EQ(other->lastAttacker, nullptr);
}

// Killing a human costs the shooter one of its own deliveries and costs each member of its team
// one team delivery. With player 0 shooting, ownDelivered drops from 5 to 4 for it alone,
// teamDelivered drops for players 0 and 1, and player 2 on the other team keeps 5.
TEST_F(HitTest, AHostLosesTheDeliveredHumanOfAPlayersTeamWhenItKillsOne) {
  networkGame = 1;
  isHost = 1;
  playerCount = 3;
  vehicle(0).team = 1;
  vehicle(1).team = 1;
  vehicle(2).team = 2;
  for (int32_t p = 0; p < 3; p++) vehicle(p).ownDelivered = vehicle(p).teamDelivered = 5;
  GameObject* human = at(stub(kPoolHuman, 0), 10.0f, 0.0f, 10.5f, 2);
  fields(human).counter = 1;
  keptPlayerStates.clear();
  hit(shot(1, player(0), 5), human);
  EXPECT_EQ(vehicle(0).ownDelivered, 4);
  EXPECT_EQ(vehicle(1).ownDelivered, 5);
  EXPECT_EQ(vehicle(0).teamDelivered, 4);
  EXPECT_EQ(vehicle(1).teamDelivered, 4);
  EXPECT_EQ(vehicle(2).teamDelivered, 5);
  // One message for each player whose numbers changed, in player order; the other team's player
  // gets none.
  ASSERT_EQ(keptPlayerStates.count, 2);
  EXPECT_EQ(keptPlayerStates.entries[0].player, player(0));
  EXPECT_EQ(keptPlayerStates.entries[1].player, player(1));
  EXPECT_EQ(keptPlayerStates.entries[1].playerMask, 0x40u);
  // A dying human, a versus game and a client lose nothing.
  for (int32_t k = 0; k < 3; k++) {
    // Each pass switches off one condition: k = 0 puts the human in activity 13, k = 1 makes it a
    // versus game, and k = 2 makes this machine a client. The stub human stays in use after a
    // kill, so it can be shot again.
    human->setState(human, k == 0 ? 13 : 2);
    // The previous shot left the counter below zero; it is set back to 1 so that this shot would
    // again be a fatal one.
    fields(human).counter = 1;
    versusGame = k == 1;
    isHost = k != 2;
    hit(shot(1, player(0), 5), human);
    EXPECT_EQ(vehicle(0).ownDelivered, 4) << k;
  }
  // HitTest::SetUp does not set this flag, so the test puts it back itself.
  versusGame = 0;
}

// A boomerang keeps flying after either outcome, but bounces off a target that survives (100 - 10)
// and passes through one it kills (5 - 10). Other kinds stop and explode, holding a link to the
// target.
TEST_F(HitTest, WhatTheShotDoesAfterTheHit) {
  GameObject* spider = stub(kPoolSpider, 0);
  struct Case {
    const char* what;
    int32_t kind;
    int32_t counter;
    bool bounces;
  } cases[] = {
      {"a boomerang off a survivor bounces", kBoltBoomerang, 100, true},
      {"a boomerang through a kill flies on", kBoltBoomerang, 5, false},
      {"any other kind explodes on it", 0, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    networkGame = 1;
    isHost = 1;
    playerCount = 2;
    at(spider, 10, 1, 10);
    fields(spider).counter = c.counter;
    GameObject* b = shot(c.kind, player(0), 10);
    // Two non-zero components give the bounce a direction to reverse; the check is that x changes
    // from 0.1 to -0.1.
    bolts[0].motion.velocity = KvV3d{0.1f, 0.0f, 0.2f};
    queuedObjectMessages.clear();
    hit(b, spider);
    if (c.kind == kBoltBoomerang) {
      EXPECT_EQ(bolts[0].motion.velocity.x, c.bounces ? -0.1f : 0.1f);
      EXPECT_EQ(b->activity, uint32_t(kBoltStraight)) << "it keeps flying";
      // A bounce changes the path, so the host queues one message for it. Flying on needs none.
      EXPECT_EQ(queuedObjectMessages.size(), c.bounces ? 1u : 0u);
      if (c.bounces) {
        EXPECT_EQ(getLittle32(queuedObjectMessages.back().body), 0x2000u);
      }
    } else {
      EXPECT_EQ(b->activity, uint32_t(kBoltExploding));
      EXPECT_EQ(bolts[0].linkRef, spider);
    }
    spider->setState(spider, 0);
  }
}

// A player's seeker that hits something takes over the player's locked target, turns to it and
// flies on. The lock moves rather than being copied: the player's own field is refilled from the
// view, which finds nothing here.
TEST_F(HitTest, ASeekerTakesItsPlayersLockAndNoOtherOwnerIsRead) {
  GameObject* spider = at(stub(kPoolSpider, 0), 10, 1, 10);
  fields(spider).counter = 100;
  GameObject* locked = at(stub(kPoolSpider, 1), 20, 1, 10);
  vehicle(0).lockTarget = locked;
  // A value the code would not leave behind, so the new time of 100 + 720 = 820 is clearly written
  // by the hit.
  vehicle(0).lockUntil = -1.0f;
  GameObject* b = shot(kBoltSeeker, player(0), 10);
  hit(b, spider);
  EXPECT_EQ(bolts[0].target, locked);
  // The shot is at (10, 1, 10) and the locked spider at (20, 1, 10), so facing it means facing +x,
  // a full quarter turn from the +z it started with.
  EXPECT_NEAR(frameRow(b->frame, 2).x, 1.0f, 1e-5) << "turned all the way towards it";
  EXPECT_EQ(vehicle(0).lockTarget, nullptr) << "the view's aim target, none here";
  EXPECT_EQ(vehicle(0).lockUntil, float(gameClock + 720.0));
  EXPECT_EQ(b->activity, uint32_t(kBoltStraight)) << "it flies on";
  // A creature's seeker leaves it alone and reads nothing of its owner.
  GameObject* c = shot(kBoltSeeker, stub(kPoolBirds, 0), 10);
  // Given a target beforehand, so the check shows that the hit leaves it alone instead of clearing
  // or replacing it.
  bolts[0].target = spider;
  hit(c, locked);
  EXPECT_EQ(bolts[0].target, spider);
  EXPECT_NEAR(frameRow(c->frame, 2).z, 1.0f, 1e-6);
}

// ---------------------------------------------------------------------------
// Other sources
// ---------------------------------------------------------------------------

TEST_F(HitTest, RammingAndContact) {
  // A player ramming a player: the target's hit points times its speed, a
  // quarter on the ground; no damage in a network game.
  networkGame = 1;
  isHost = 1;
  playerCount = 2;
  struct Case {
    uint32_t state;
    float speed;
    int32_t shake;
  } cases[] = {{kPlayerAir, 0.4f, 10}, {kPlayerGround, 0.4f, 2}, {kPlayerAir, 0.1f, 2}};
  for (const Case& c : cases) {
    place(10.5f, 2.0f, 10.5f, 0.0f, c.state, 0);
    place(10.6f, 2.0f, 10.5f, 90.0f, kPlayerAir, 1);
    // Set after place so that it is the speed the hit sees.
    player(1)->speed = c.speed;
    hit(player(0), player(1));
    // 25 hit points at speed 0.4 give 10, and on the ground 2.5. The shake here is the whole part
    // of this amount, 10 and 2, without the shift by 2 that ordinary damage uses.
    const double amount = 25.0 * c.speed * (c.state == kPlayerGround ? 0.25 : 1.0);
    EXPECT_EQ(vehicle(0).shakeCount, c.shake);
    // Player 1 was placed with heading 90, so its facing is +x and the push of amount x 0.01 shows
    // up in x.
    EXPECT_NEAR(vehicle(0).velocity.x, amount * 0.01, 1e-7) << "along the target's facing";
    EXPECT_EQ(vehicle(1).health, 100.0f);
  }

  // Single player: a creature rams the player, unless it is protected; a
  // human rammed dies facing away; a waterfall only sounds.
  networkGame = 0;
  isHost = 0;
  playerCount = 1;
  place(10.5f, 2.0f, 10.5f, 0.0f, kPlayerAir, 0);
  GameObject* mammoth = at(stub(kPoolMammoth, 0), 10.5f, 2.0f, 10.0f);
  mammoth->speed = 0.2f;
  mammoth->hitPoints = 40.0f;
  hit(mammoth, player(0));
  EXPECT_NEAR(vehicle(0).health, 99.0, 1e-5) << "0.2 x 40 x 0.125";
  // One unit past the present clock: the second ram must leave the health at 99.
  vehicle(0).protectedUntil = float(gameClock + 1.0);
  hit(mammoth, player(0));
  EXPECT_NEAR(vehicle(0).health, 99.0, 1e-5);
  GameObject* human = at(stub(kPoolHuman, 0), 10.5f, 0.0f, 11.0f, 2);
  hit(mammoth, human);
  EXPECT_EQ(fields(human).kills, 1);
  // The mammoth faces +z and stands behind the human, which ends up turned to -z, as with a shot.
  EXPECT_NEAR(frameRow(human->frame, 2).z, -1.0f, 1e-6);
  GameObject* fall = at(stub(kPoolWaterfall, 0), 10.5f, 0.0f, 11.0f);
  // Sets the activity back to 2 so that the waterfall meets a human in the same state as the
  // mammoth did; the kill count must then stay at 1.
  human->setState(human, 2);
  hit(fall, human);
  EXPECT_EQ(fields(human).kills, 1);
}

// A unit box stands at (10, 0, 10), so its near face lies at x = 9.5. The player moved from x =
// 9.35 to 9.45, which took its first contact point from 9.45 to 9.55, 0.05 inside. Moving the
// player back by that much gives 9.4.
TEST_F(HitTest, AContactPointThatWentIntoABuildingIsPutBackOnItsFace) {
  GameObject* building = stub(kPoolBuildings, 0);
  building->kind = 5;
  at(building, 10.0f, 0.0f, 10.0f);
  HitStub& s = fields(building);
  s.solid = true;
  const KvV3d low{-0.5f, 0.0f, -0.5f}, high{0.5f, 1.0f, 0.5f};
  makeBoxShape(&s.shape, &low, &high);
  s.touchedShape = 0;
  // Handed over to the stub, whose matrix TearDown destroys.
  s.inverse = KvCreateMatrix();
  // Takes world positions into the building's own space, where the shape is described; it has to
  // be the reverse of the building's placement at (10, 0, 10).
  KvTranslateMatrix(s.inverse, -10.0f, 0.0f, -10.0f, kKvCombineReplace);

  place(9.45f, 0.5f, 10.0f, 0.0f, kPlayerAir);
  // The frame the player had before the move. Together with the present frame it tells on which
  // side of a face each contact point started. The test owns it and destroys it at the end.
  KvMatrix* before = KvCreateMatrix();
  KvTranslateMatrix(before, 9.35f, 0.5f, 10.0f, kKvCombineReplace);
  const KvV3d contacts[2] = {{0.1f, 0.05f, 0.0f}, {-0.05f, 0.05f, 0.0f}};
  applyWeaponHit(player(), building, contacts, 2, before);
  // The first point crossed x = 9.5 and is moved back onto it; the second
  // stayed outside.
  EXPECT_NEAR(position().x, 9.4f, 1e-5);
  EXPECT_NEAR(position().y, 0.5f, 1e-6);
  EXPECT_NEAR(position().z, 10.0f, 1e-6);

  // A hoop's opening (kind 0, first shape) lets it through.
  building->kind = 0;
  place(9.45f, 0.5f, 10.0f, 0.0f, kPlayerAir);
  applyWeaponHit(player(), building, contacts, 2, before);
  EXPECT_NEAR(position().x, 9.45f, 1e-6);
  KvDestroyMatrix(before);
}

// ---------------------------------------------------------------------------
// Explosions
// ---------------------------------------------------------------------------

class ExplosionTest : public HitTest {
 protected:
  void SetUp() override {
    HitTest::SetUp();
    KvBeginModel();
    KvBeginClump();
    // Each triangle has its own three vertices and gives one polygon; twelve are needed for four
    // lists of three.
    for (int32_t k = 0; k < 12; k++) {
      const int32_t a = KvAddModelVertex(float(k), 0, 0);
      const int32_t b = KvAddModelVertex(float(k), 1, 0);
      const int32_t c = KvAddModelVertex(float(k), 0, 1);
      KvAddModelTriangle(a, b, c);
    }
    model = KvEndClump(nullptr);
    KvEndModel();
    ASSERT_NE(model, nullptr);
    // The three entries share a single clump, which is why TearDown destroys it once.
    modelSet[0] = modelSet[1] = modelSet[2] = model;
  }
  void TearDown() override {
    // The players' part table outlives the test and holds pointers to the clump's polygons, so it
    // is emptied before the clump goes. The clump in turn goes before the base class closes down.
    std::memset(playerShared.parts, 0, sizeof playerShared.parts);
    KvDestroyClump(model);
    HitTest::TearDown();
  }
  // Four part lists of three polygons each: list n holds polygons 3n + 1..3.
  void giveParts(GameObject* o, int32_t lists = 4) {
    // Players share one part table, while each stub has its own. The choice must be made by type,
    // because fields is not valid for a player.
    KvPolygon*(*parts)[kPartListLength] =
        o->typeCode == kTypePlayer ? playerShared.parts : fields(o).parts;
    // Polygon numbers start at 1: list 1 holds 4, 5 and 6, and list 3 holds 10, 11 and 12. All
    // four lists are filled whatever the argument lists says; that number is merely what the stub
    // reports, so a list can be present in memory and still count as missing.
    for (int32_t n = 0; n < 4; n++)
      for (int32_t k = 0; k < 3; k++) parts[n][k] = KvGetClumpPolygon(model, 3 * n + k + 1);
    o->parts = parts;
    if (o->typeCode != kTypePlayer) fields(o).partLists = lists;
    o->clumps = modelSet;
  }
  KvPolygon** list(GameObject* o, int32_t n) const {
    // parts has no element type in GameObject, so the step from one list to the next is worked out
    // here.
    return static_cast<KvPolygon**>(o->parts) + n * kPartListLength;
  }
  // The pieces launched, in the order of their records.
  static std::vector<BoltObject*> pieces() {
    std::vector<BoltObject*> out;
    // Returns any bolt record in use, not just pieces. A test whose exploding object is itself a
    // shot has to take that one out of the result.
    for (int32_t i = 0; i < int32_t(kBoltRecords); i++)
      if (bolts[i].object.activity != 0) out.push_back(&bolts[i]);
    return out;
  }
  static void clearPieces() {
    // Goes through all records, so it also frees shots and records a test marked busy by hand.
    for (BoltObject& b : bolts) b.object.setState(&b.object, 0);
  }

  KvClump* model = nullptr;
  KvClump* modelSet[3] = {};
};

// What piece i is: a drop (99), part list n (100 with the list), a part
// polygon (100 with index) or a chunk (50..54).
struct Piece {
  int32_t kind;  // 99, 100 or 50 for any chunk
  int32_t list;
  int32_t index;
};
constexpr Piece D{99, 0, -1};
constexpr Piece C{50, 0, -1};
constexpr Piece L(int32_t n) { return Piece{100, n, -1}; }
constexpr Piece P(int32_t i) { return Piece{100, 0, i}; }

// Checks the kinds and order of the pieces for each family. The number asked for includes the
// drop: the spider's 12 are one drop, list 0 once, list 1 eight times and two chunks.
TEST_F(ExplosionTest, EachFamilyBreaksIntoItsRowOfPieces) {
  struct Case {
    const char* what;
    uint32_t row;
    uint32_t type;
    uint32_t activity;
    int32_t pieces;
    std::vector<Piece> expected;
  } cases[] = {
      {"birds", kPoolBirds, kTypeBirds, 1, 6, {D, L(0), L(1), L(1), C, C}},
      {"soldier", kPoolSoldier, kTypeSoldier, 1, 5, {D, L(0), L(1), L(1), C}},
      {"spider",
       kPoolSpider,
       kTypeSpider,
       1,
       12,
       {D, L(0), L(1), L(1), L(1), L(1), L(1), L(1), L(1), L(1), C, C}},
      {"human", kPoolHuman, kTypeHuman, 2, 7, {L(0), L(3), L(1), L(1), L(2), L(2), C}},
      {"encased human", kPoolHuman, kTypeHuman, 16, 3, {P(0), P(1), P(2)}},
      {"plain building", kPoolBuildings, kTypeBuilding, 1, 3, {P(0), P(1), P(2)}},
      {"m7met piece", kPoolBuildings, kTypeM7met, 1, 2, {P(0), P(1)}},
      {"turret", kPoolBuildings, kTypeTurret, 1, 3, {D, C, C}},
      {"boss", kPoolBoss, kTypeBoss, 1, 5, {D, L(0), L(1), L(2), C}},
      {"yeti", kPoolYeti, kTypeYeti, 1, 5, {D, L(0), L(1), L(2), C}},
      {"triceratops", kPoolTriceratops, kTypeTriceratops, 1, 5, {D, L(0), L(1), L(2), C}},
      {"scorpion", kPoolScorpion, kTypeScorpion, 1, 5, {D, L(0), L(1), L(2), C}},
      {"lizard", kPoolLizard, kTypeLizard, 1, 6, {D, L(1), L(2), L(0), L(0), C}},
      {"factoryship",
       kPoolFactoryship,
       kTypeFactoryship,
       1,
       10,
       {D, L(0), L(1), L(1), L(1), L(1), L(1), L(1), L(2), C}},
      {"mammoth", kPoolMammoth, kTypeMammoth, 1, 7, {D, L(2), L(2), L(1), L(0), L(0), C}},
      {"raft", kPoolRaft, kTypeRaft, 1, 2, {C, C}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameObject* o = stub(c.row, 0);
    o->typeCode = c.type;
    at(o, 10.0f, 0.5f, 10.0f, c.activity);
    giveParts(o);
    explodeObject(o, c.pieces);
    // Pieces come back in record order. That equals launch order here because the records are
    // cleared after each family, so got[i] can be compared with expected[i].
    const std::vector<BoltObject*> got = pieces();
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); i++) {
      const Piece& e = c.expected[i];
      const BoltObject& b = *got[i];
      EXPECT_EQ(b.object.cell != nullptr, true) << i;
      EXPECT_EQ(b.owner, o) << i;
      EXPECT_EQ(b.damage, 1) << i;
      EXPECT_EQ(b.object.activity, uint32_t(kBoltFalling)) << i;
      // A chunk's kind is one of five values, so the range is checked and the checks for part
      // lists are skipped.
      if (e.kind == 50) {
        EXPECT_GE(b.kind, 50) << i;
        EXPECT_LE(b.kind, 54) << i;
        continue;
      }
      ASSERT_EQ(b.kind, e.kind) << i;
      if (e.kind == 99) {
        EXPECT_EQ(b.object.behaviour, kBoltCarrierBehaviour) << i;
        EXPECT_EQ(b.timer, 65535.0f);
        EXPECT_EQ(b.hitMask, 0u);
        // Which item a family drops may depend on the generator, but it must be exactly one bit.
        EXPECT_EQ(std::popcount(b.item), 1) << i;
        EXPECT_EQ(b.itemIndex, -1);
        continue;
      }
      EXPECT_EQ(b.hitMask, 0x4062u) << "birds, soldiers, spiders and lizards";
      EXPECT_EQ(b.partList, list(o, e.list)) << i;
      EXPECT_EQ(b.partIndex, e.index) << i;
      EXPECT_EQ(b.object.clumps, modelSet) << "the object's model";
    }
    clearPieces();
    o->setState(o, 0);
  }
}

// The drop is the first piece, so asking for one piece isolates it. An item comes out only if its
// bit is also set in generatedCollectables: 0x7FF7FFFF lacks 0x80000, so the spider launches
// nothing, although a piece was asked for.
TEST_F(ExplosionTest, WhatADropIsMadeOf) {
  struct Case {
    const char* what;
    uint32_t row, type;
    int32_t variant, level;
    uint32_t generated;
    uint32_t item;  // 0: none launched
  } cases[] = {
      {"a spider drops serum", kPoolSpider, kTypeSpider, 0, 0, 0x7FFFFFFF, 0x80000},
      {"a scorpion drops serum", kPoolScorpion, kTypeScorpion, 0, 0, 0x7FFFFFFF, 0x80000},
      {"boss variant 1: the fuel tank", kPoolBoss, kTypeBoss, 1, 0, 0x7FFFFFFF, 0x40000000},
      {"boss variant 5: the bomb power", kPoolBoss, kTypeBoss, 5, 0, 0x7FFFFFFF, 0x2000000},
      {"level 5's ships: the fuel tank", kPoolFactoryship, kTypeFactoryship, 0, 5, 0x7FFFFFFF,
       0x40000000},
      {"level 16's ships: the bomb power", kPoolFactoryship, kTypeFactoryship, 0, 16, 0x7FFFFFFF,
       0x2000000},
      {"the level drops no serum", kPoolSpider, kTypeSpider, 0, 0, 0x7FF7FFFF, 0},
      {"a bird's drop: none of the weapons", kPoolBirds, kTypeBirds, 0, 0, 0x1FF, 0},
      {"a bird's drop: the save", kPoolBirds, kTypeBirds, 0, 0, 0x40001FF, 0x4000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    generatedCollectables = c.generated;
    // The factoryship's drop depends on the level, not on its variant; the rows for levels 5 and
    // 16 differ in nothing else.
    currentLevel = c.level;
    GameObject* o = stub(c.row, 0);
    o->typeCode = c.type;
    fields(o).variant = c.variant;
    at(o, 10.0f, 0.5f, 10.0f);
    explodeObject(o, 1);
    const std::vector<BoltObject*> got = pieces();
    ASSERT_EQ(got.size(), c.item ? 1u : 0u);
    if (c.item) {
      EXPECT_EQ(got[0]->item, c.item);
    }
    clearPieces();
    o->setState(o, 0);
  }
  currentLevel = 0;
}

TEST_F(ExplosionTest, AtTheStageEndNoDropAndWithTheRangeFullOneChunkIsTakenBack) {
  GameObject* bird = at(stub(kPoolBirds, 0), 10.0f, 0.5f, 10.0f);
  giveParts(bird);
  // With a failed stage the bird's drop is left out and nothing takes its place: 6 pieces asked
  // for, 5 launched.
  stageFailState = 1;
  explodeObject(bird, 6);
  std::vector<BoltObject*> got = pieces();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0]->kind, kBoltPart) << "the list of index 1 comes first";
  EXPECT_EQ(got[0]->partList, list(bird, 0));
  clearPieces();
  stageFailState = 0;

  // Every explosion record busy, 41 the first chunk: the first piece takes
  // it back, the others find none.
  for (int32_t i = kExplosionBoltsFirst; i < kExplosionBoltsEnd; i++) {
    // Marks the records busy by hand. Record 40 gets kind 4, which is not a chunk and so must not
    // be given up; the rest are chunks of kind 51.
    bolts[i].object.activity = kBoltStraight;
    bolts[i].kind = i == 40 ? 4 : 51;
  }
  GameObject* spider = at(stub(kPoolSpider, 0), 10.0f, 0.5f, 10.0f);
  giveParts(spider);
  explodeObject(spider, 3);
  EXPECT_EQ(bolts[41].kind, kBoltCarried) << "the spider's serum";
  EXPECT_EQ(bolts[41].owner, spider);
  EXPECT_EQ(bolts[40].kind, 4);
  // Three pieces were asked for, yet the chunks after 41 are unchanged: no more than one was taken
  // back for the whole explosion.
  for (int32_t i = 42; i < kExplosionBoltsEnd; i++) EXPECT_EQ(bolts[i].kind, 51) << i;
  clearPieces();
}

TEST_F(ExplosionTest, APartPieceWithoutAPolygonIsNotLaunched) {
  GameObject* bird = at(stub(kPoolBirds, 0), 10.0f, 0.5f, 10.0f);
  giveParts(bird, 1);  // one list only: list 1 is missing
  // A bird's first four pieces are the drop, list 0 and list 1 twice. With list 1 missing the last
  // two are skipped, which leaves 2.
  explodeObject(bird, 4);
  const std::vector<BoltObject*> got = pieces();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]->kind, kBoltCarried);
  EXPECT_EQ(got[1]->partList, list(bird, 0));
  clearPieces();
  // An empty list launches nothing; a building's pieces stop when the
  // explosion slots are full.
  fields(bird).parts[0][0] = nullptr;
  explodeObject(bird, 2);
  EXPECT_EQ(pieces().size(), 1u) << "the drop alone";
  clearPieces();
  GameObject* building = at(stub(kPoolBuildings, 0), 10.0f, 0.5f, 10.0f);
  giveParts(building);
  // 32 are asked for, more than there are slots; the surplus is dropped without taking a slot from
  // other bolts.
  explodeObject(building, 32);
  EXPECT_EQ(pieces().size(), 20u) << "as many as the explosion slots hold";
  clearPieces();
}

// Predicts a random piece exactly: the test draws the same numbers from the generator that the
// explosion will draw, restores the state and then explodes the object. The draws below must keep
// the explosion's order, or the predictions no longer match.
TEST_F(ExplosionTest, PiecesTumbleFromTheObjectOrStandOnTheGround) {
  // A bird's piece copies its frame and turns about (r2 - 0.5, r1 - 0.5, 0)
  // by ten times the raw spin.
  GameObject* bird = at(stub(kPoolBirds, 0), 10.0f, 0.5f, 10.0f);
  giveParts(bird);
  generatedCollectables = 0;  // no drop: piece 0 is list 0
  // Kept so that the explosion starts from the same state as the draws made here.
  const BsdRandomState saved = bsdRandomState;
  bsdRandom();  // piece 0's speed: its drop finds nothing
  bsdRandom();  // piece 1's speed
  // The low ten bits give 0 to just under 1, so raw lies from -20 to just under 20.
  const double raw = ((bsdRandom() & 0x3FF) / 1024.0 - 0.5) * 40.0;
  // r1 is drawn before r2, since declarators in one declaration are evaluated from left to right.
  // The axis uses them the other way round, with r2 in x.
  const double r1 = (bsdRandom() & 0x3FF) / 1024.0, r2 = (bsdRandom() & 0x3FF) / 1024.0;
  bsdRandomState = saved;
  explodeObject(bird, 2);  // the drop finds nothing, piece 1 is list 0
  const std::vector<BoltObject*> got = pieces();
  ASSERT_EQ(got.size(), 1u);
  const BoltObject& b = *got[0];
  // The final spin is raw moved 10 further from zero, so it is never slower than 10 either way: 3
  // becomes 13 and -3 becomes -13. The starting turn below uses raw itself.
  EXPECT_NEAR(b.spinAngle, raw >= 0 ? raw + 10.0 : raw - 10.0, 1e-5);
  const KvMatrix* f = b.object.frame;
  double axis[3] = {r2 - 0.5, r1 - 0.5, 0.0};
  const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1]);
  for (double& a : axis) a /= length;
  // The axis is left where it is by the rotation (to the engine's single
  // precision); the trace gives its angle.
  for (int32_t c = 0; c < 3; c++) {
    double turned = 0.0;
    // The matrix is applied to a row vector, matching frames whose rows are the axes and whose
    // last row is the position.
    for (int32_t r = 0; r < 3; r++) turned += axis[r] * f->m[r][c];
    EXPECT_NEAR(turned, axis[c], 1e-3) << c;
  }
  const double trace = double(f->m[0][0]) + f->m[1][1] + f->m[2][2];
  // The trace of a rotation is 1 + 2 cos(angle), and acos gives 0 to 180 degrees. The expected
  // angle is folded the same way: raw = 19 turns by 190, which remainder makes -170 and fabs 170.
  // The clamp keeps rounding from pushing the argument outside acos's range.
  EXPECT_NEAR(std::acos(std::clamp((trace - 1.0) / 2.0, -1.0, 1.0)),
              std::fabs(std::remainder(raw * 10.0, 360.0)) * kRadian, 2e-3);
  EXPECT_EQ(f->m[3][0], 10.0f);
  clearPieces();

  // A spider's piece stands: facing up, turned about it, on the ground.
  GameObject* spider = at(stub(kPoolSpider, 0), 12.0f, -1.0f, 12.0f);
  giveParts(spider);
  generatedCollectables = 0;
  explodeObject(spider, 2);
  ASSERT_EQ(pieces().size(), 1u);
  const KvMatrix* g = pieces()[0]->object.frame;
  EXPECT_NEAR(g->m[2][1], std::cos(0.0), 0.06) << "the facing near straight up (at most 20 off)";
  EXPECT_EQ(g->m[3][1], 0.01f) << "above the ground";
  EXPECT_EQ(g->m[3][0], 12.0f);
  clearPieces();
}

TEST_F(ExplosionTest, AProjectileBreaksIntoTexturedChunksOrItsPieces) {
  KvRaster* raster = KvCreateDeviceRaster(128, 128);
  KvTexture* ground = KvCreateTexture(raster);
  // The shot is at (10, 1, 10), so this is the cell below it, whose texture the chunks should
  // take.
  worldGrid[10][10].texture = ground;
  // Record 100 is outside the explosion records, so the pieces cannot take the slot of the shot
  // that is breaking up.
  GameObject* b = shot(4, player(0), 40, 100);
  explodeObject(b, 3);
  std::vector<BoltObject*> got = pieces();
  // The exploding shot is still in use and would be counted among its own pieces.
  got.erase(std::remove(got.begin(), got.end(), &bolts[100]), got.end());
  ASSERT_EQ(got.size(), 3u);
  for (BoltObject* p : got) {
    EXPECT_EQ(p->kind, kBoltChunkFirst);
    EXPECT_EQ(p->partTexture, ground);
    EXPECT_EQ(p->owner, b);
  }
  clearPieces();
  // A part piece breaking up: its halves copy it.
  GameObject* part = shot(kBoltPart, player(0), 1, 100);
  // The pieces take a quarter of this time, 40 to 10, and half the speed, 0.2 to 0.1.
  bolts[100].timer = 40.0f;
  part->speed = 0.2f;
  part->clumps = modelSet;
  // The entries after the first are null. The array is on the stack and the pieces point to it, so
  // they are cleared before the test ends.
  KvPolygon* parts[kPartListLength] = {KvGetClumpPolygon(model, 1)};
  bolts[100].partList = parts;
  bolts[100].partIndex = 0;
  explodeObject(part, 2);
  got = pieces();
  got.erase(std::remove(got.begin(), got.end(), &bolts[100]), got.end());
  ASSERT_EQ(got.size(), 2u);
  for (BoltObject* p : got) {
    EXPECT_EQ(p->kind, kBoltPart);
    EXPECT_EQ(p->timer, 10.0f);
    EXPECT_NEAR(p->object.speed, 0.1f, 1e-7);
    EXPECT_EQ(p->partList, parts);
    EXPECT_EQ(p->partIndex, 0);
  }
  clearPieces();
  // The grid cell lets go of the texture before it is destroyed, so the world is not left with a
  // dangling pointer.
  worldGrid[10][10].texture = nullptr;
  KvDestroyTexture(ground);
}

// On a host the turret's two pieces end up in different ranges: the drop in record 0 and the chunk
// in record 40, where explosion pieces normally go.
TEST_F(ExplosionTest, InANetworkGameADropLivesInTheCreaturesSlots) {
  networkGame = 1;
  isHost = 1;
  playerCount = 2;
  GameObject* turret = stub(kPoolBuildings, 0);
  turret->typeCode = kTypeTurret;
  at(turret, 10.0f, 0.5f, 10.0f);
  explodeObject(turret, 2);
  EXPECT_EQ(bolts[0].kind, kBoltCarried) << "moved";
  EXPECT_EQ(bolts[0].object.activity, uint32_t(kBoltFalling));
  EXPECT_EQ(bolts[40].object.activity, uint32_t(kBoltFalling)) << "the chunk";
  EXPECT_GE(bolts[40].kind, 50);
  clearPieces();
  // A client makes its chunks and leaves the drops to the host.
  isHost = 0;
  // The same call on a client yields one piece instead of two, and it is the chunk.
  explodeObject(turret, 2);
  const std::vector<BoltObject*> got = pieces();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_GE(got[0]->kind, 50);
  EXPECT_LE(got[0]->kind, 54);
  clearPieces();
}

// ---------------------------------------------------------------------------
// Picking a drop, aiming a shot
// ---------------------------------------------------------------------------

TEST_F(HitTest, ADropIsOneOfTheLevelsBitsPickedByTheGenerator) {
  generatedCollectables = 0x7FFFFFFF;
  for (int32_t k = 0; k < 12; k++) {
    // The state is saved and restored around the test's own draw, so that the call below sees the
    // same number.
    const BsdRandomState saved = bsdRandomState;
    const int32_t n = (bsdRandom() & 31) % 3;
    bsdRandomState = saved;
    const uint32_t expected[3] = {0x2, 0x4, 0x10};
    EXPECT_EQ(pickGeneratedCollectable(0x16), expected[n]) << k;
  }
  // Nothing of the mask: 0 and no draw.
  generatedCollectables = 0x1;
  // 0x1 and 0x16 share no bit. Comparing the state afterwards proves that no number was used up,
  // which would shift all later draws.
  const BsdRandomState saved = bsdRandomState;
  EXPECT_EQ(pickGeneratedCollectable(0x16), 0u);
  EXPECT_EQ(std::memcmp(&saved, &bsdRandomState, sizeof saved), 0);
  // Bit 31 is never dropped.
  generatedCollectables = 0x80000000;
  EXPECT_EQ(pickGeneratedCollectable(0xFFFFFFFF), 0u);
}

// Covers placing the shot, leading the target, the world's seam, a target straight overhead and
// the attack music.
TEST_F(HitTest, AShotLeadsAMovingTargetAndAimsTheShorterWayRound) {
  // The shooter at (10, 1, 10) facing +z; the target 10 ahead moving +x at
  // 0.1 with its centre 0.5 up; the shot's speed 0.5: the lead is 2.
  GameObject* shooter = at(stub(kPoolSoldier, 0), 10.0f, 1.0f, 10.0f);
  GameObject* target = at(stub(kPoolSpider, 0), 10.0f, 1.0f, 20.0f);
  // Turned to face +x, the direction its speed carries it.
  KvRotateMatrix(target->frame, 0, 1, 0, 90.0f, kKvCombinePre);
  target->speed = 0.1f;
  target->centre = KvV3d{0.0f, 0.5f, 0.0f};
  GameObject* b = shot(1, shooter, 10);
  b->speed = 0.5f;
  bolts[0].timer = 30.0f;
  const float offset[3] = {0.1f, 0.2f, 0.3f};
  // The lead is worked out over the 10 units between shooter and target: 10 / 0.5 = 20 steps at
  // 0.1 make 2, so the aim is at x = 12. The 9.7 left after the offset would give about 1.94 and
  // miss the tolerance below.
  aimProjectileAt(b, shooter, target, offset);
  const KvV3d p = objectPosition(b);
  EXPECT_NEAR(p.x, 10.1f, 1e-6);
  EXPECT_NEAR(p.y, 1.2f, 1e-6);
  EXPECT_NEAR(p.z, 10.3f, 1e-6);
  // Towards (12, 1.5, 20): (1.9, 0.3, 9.7) from the shot.
  const double l = std::sqrt(1.9 * 1.9 + 0.3 * 0.3 + 9.7 * 9.7);
  const KvV3d at = frameRow(b->frame, 2), right = frameRow(b->frame, 0);
  EXPECT_NEAR(at.x, 1.9 / l, 1e-5);
  EXPECT_NEAR(at.y, 0.3 / l, 1e-5);
  EXPECT_NEAR(at.z, 9.7 / l, 1e-5);
  EXPECT_EQ(right.y, 0.0f) << "right level";
  EXPECT_NEAR(right.x * at.x + right.z * at.z, 0.0, 1e-6);
  EXPECT_GT(frameRow(b->frame, 1).y, 0.9f);

  // Across the seam: from 63.5 to 0.5 is one unit east, not 63 west.
  KvTranslateMatrix(shooter->frame, 63.5f, 1.0f, 10.0f, kKvCombineReplace);
  KvTranslateMatrix(target->frame, 0.5f, 1.0f, 10.0f, kKvCombineReplace);
  // Standing still and with no centre offset, so the direction depends on the positions alone.
  target->speed = 0.0f;
  target->centre = KvV3d{0, 0, 0};
  const float none[3] = {0, 0, 0};
  aimProjectileAt(b, shooter, target, none);
  EXPECT_NEAR(frameRow(b->frame, 2).x, 1.0f, 1e-6);

  // Straight above: the rows stay as they were.
  KvTranslateMatrix(target->frame, 63.5f, 5.0f, 10.0f, kKvCombineReplace);
  const KvV3d before = frameRow(b->frame, 2);
  aimProjectileAt(b, shooter, target, none);
  EXPECT_EQ(frameRow(b->frame, 2).x, before.x);
  EXPECT_TRUE(std::isfinite(frameRow(b->frame, 0).x));

  // Aimed at the local player from within 5 units: the attack music holds
  // at least until the shot's time runs out.
  place(10.5f, 2.0f, 13.0f, 0.0f, kPlayerAir);
  KvTranslateMatrix(shooter->frame, 10.5f, 2.0f, 10.0f, kKvCombineReplace);
  attackMusicUntil = 0.0f;
  aimProjectileAt(b, shooter, player(0), none);
  // The clock of 100 plus the 30 set as the shot's timer at the top.
  EXPECT_EQ(attackMusicUntil, float(gameClock + 30.0));
  // Later than the 130 this shot would ask for; a new shot may extend the music but never shorten
  // it.
  attackMusicUntil = 500.0f;
  aimProjectileAt(b, shooter, player(0), none);
  EXPECT_EQ(attackMusicUntil, 500.0f);
  place(10.5f, 2.0f, 16.0f, 0.0f, kPlayerAir);
  attackMusicUntil = 0.0f;
  aimProjectileAt(b, shooter, player(0), none);
  EXPECT_EQ(attackMusicUntil, 0.0f) << "6 away";
}

}  // namespace
