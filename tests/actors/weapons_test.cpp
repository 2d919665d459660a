// Weapon fire and items: the shot each weapon slot makes in each form, the
// interval between shots, rounds used and the fall back to slot 0, the
// players' slices; cycling, using and dropping items, the carrier of a
// dropped item and what a client tells the host; the weapon and item keys.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "shell/keys.h"
#include "tests/actors/weapon_fixture.h"
#include "world/playkeys.h"

namespace {

// Radians to degrees: std::asin answers in radians, while the pitch cases are written in degrees.
constexpr double kDegrees = 180.0 / 3.14159265358979323846;

class FireTest : public WeaponTest {
 protected:
  // The player at (10, 1, 10) facing +z, in the state, with 5 rounds in
  // every slot, the weapon slot chosen.
  static PlayerObject& armed(uint32_t state, uint32_t weapon, float speed = 0.05f,
                             float pitch = 0.0f) {
    place(10.0f, 1.0f, 10.0f, 0.0f, state);
    PlayerObject& p = vehicle();
    // Five rounds let any one shot go through without emptying its slot. The last round of a slot
    // would switch the weapon to 0 and clear the lock, and a test about something else would see
    // that.
    for (uint16_t& rounds : p.status->ammo) rounds = 5;
    p.weapon = weapon;
    p.object.speed = speed;
    p.pitch = pitch;
    return p;
  }
  // The shot's elevation, degrees (the sign of the turn about x).
  static double elevation(const GameObject* b) {
    // Row 2 of the frame is the direction the shot faces, a unit row, so its y is the sine of the
    // elevation: a y of 0.1564 gives 9 degrees.
    return std::asin(double(frameRow(b->frame, 2).y)) * kDegrees;
  }
};

// ---------------------------------------------------------------------------
// The shots
// ---------------------------------------------------------------------------

TEST_F(FireTest, EachWeaponSlotMakesItsShotInEachForm) {
  // One shot and the record it must leave. The speeds hold only for the player speed of 0.05 that
  // armed sets by default; a guided shot without a target, for instance, leaves at 0.05 + 0.3 =
  // 0.35.
  struct Case {
    uint32_t slot;
    uint32_t state;
    bool target;
    int32_t kind;
    float speed;
    float timer;
    int32_t damage;
    float spinAngle, spinRate;
    uint32_t activity;
    // The mine's mask is that of the other shots with the bits 0x380 taken out: 0xBD57F7 - 0x380 =
    // 0xBD5477.
    uint32_t hitMask;
    // The player stands at (10, 1, 10). A ground shot starts 0.11 up and 0.125 ahead, an air shot
    // 0.025 up and level in z. The boomerang adds 0.125 ahead to either, and the mine takes off
    // 0.25: 10.125 - 0.25 = 9.875 on the ground and 10 - 0.25 = 9.75 in the air.
    KvV3d position;
  } cases[] = {
      // The ground form's shots leave the turret, the air form's the nose.
      {0, kPlayerGround, false, 11, 0.15f, 30, 15, 30, 0, 1, 0xBD57F7, {10, 1.11f, 10.125f}},
      {0, kPlayerAir, false, 10, 0.35f, 30, 4, 0, 0, 1, 0xBD57F7, {10, 1.025f, 10}},
      {1, kPlayerGround, false, 12, 0.2f, 8, 20, 90, 0, 1, 0xBD57F7, {10, 1.11f, 10.125f}},
      {1, kPlayerAir, false, 12, 0.2f, 8, 20, 90, 0, 1, 0xBD57F7, {10, 1.025f, 10}},
      {2, kPlayerAir, false, 13, 0.25f, 50, 30, 30, 0, 1, 0xBD57F7, {10, 1.025f, 10}},
      {3, kPlayerAir, true, 14, 0.05f, 240, 75, 0, 0, 4, 0xBD57F7, {10, 1.025f, 10}},
      {3, kPlayerAir, false, 14, 0.35f, 240, 75, 0, 0, 1, 0xBD57F7, {10, 1.025f, 10}},
      {4, kPlayerGround, true, 15, 0.05f, 48, 20, 0, 0, 4, 0xBD57F7, {10, 1.11f, 10.125f}},
      {4, kPlayerAir, false, 15, 0.35f, 48, 20, 0, 0, 1, 0xBD57F7, {10, 1.025f, 10}},
      {5, kPlayerGround, false, 17, 0.15f, 16, 30, 30, 0, 1, 0xBD57F7, {10, 1.11f, 10.125f}},
      {5, kPlayerAir, false, 16, 0.35f, 16, 10, 0, 0, 1, 0xBD57F7, {10, 1.025f, 10}},
      {6, kPlayerAir, false, 18, 0.15f, 32, 100, 30, 0, 1, 0xBD57F7, {10, 1.025f, 10}},
      // The mine is dropped behind at a speed of its own, turned about.
      {7, kPlayerGround, false, 20, 0.15f, 30, 100, 0, 0, 2, 0xBD5477, {10, 1.11f, 9.875f}},
      {7, kPlayerAir, false, 20, 0.15f, 30, 100, 0, 0, 2, 0xBD5477, {10, 1.025f, 9.75f}},
      // The boomerang leaves further ahead.
      {8, kPlayerGround, false, 19, 0.35f, 180, 100, 0, 90, 6, 0xBD57F7, {10, 1.11f, 10.25f}},
      {8, kPlayerAir, false, 19, 0.35f, 180, 100, 0, 90, 6, 0xBD57F7, {10, 1.025f, 10.125f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "slot " << c.slot << " state " << c.state);
    // Without the reset the shot of the case before would still hold record 60, and the new one
    // could not be looked for there.
    resetAllObjects();
    PlayerObject& p = armed(c.state, c.slot);
    // The bird is placed in every case, locked or not, so the cases without a lock also show that
    // an object merely being there does not become the shot's target.
    GameObject* target = at(stub(kPoolBirds, 0), 20, 2, 20);
    p.lockTarget = c.target ? target : nullptr;
    // The shot of the case before moved this time ahead of a clock that stands still here, which
    // would refuse the next shot.
    nextFireTime = 0.0f;
    // Cleared so that an unguided case cannot pass or fail on the missile a guided case left here.
    cameraMissile = nullptr;
    fireWeapon(player());
    // This has to stop the test rather than just report, since everything below reads record 60.
    ASSERT_EQ(inUse(), std::vector<int32_t>{60}) << "the first record of the only slice";
    const BoltObject& b = record(60);
    EXPECT_EQ(b.kind, c.kind);
    EXPECT_FLOAT_EQ(b.object.speed, c.speed);
    EXPECT_EQ(b.timer, c.timer);
    EXPECT_EQ(b.damage, c.damage);
    EXPECT_EQ(b.spinAngle, c.spinAngle);
    EXPECT_EQ(b.spinRate, c.spinRate);
    EXPECT_EQ(b.object.activity, c.activity);
    EXPECT_EQ(b.object.behaviour, 0u);
    EXPECT_EQ(b.hitMask, c.hitMask);
    EXPECT_EQ(b.owner, player());
    const KvV3d at = objectPosition(&b.object);
    EXPECT_NEAR(at.x, c.position.x, 1e-6);
    EXPECT_NEAR(at.y, c.position.y, 1e-6);
    EXPECT_NEAR(at.z, c.position.z, 1e-6);
    // The tolerance is wide because slot 5 scatters its aim. At the worst, with dx and dy 0.05 and
    // dz -0.05, the row's z is 0.95 / 0.9526 = 0.997, still within 0.01 of 1.
    EXPECT_NEAR(frameRow(b.object.frame, 2).z, c.slot == 7 ? -1.0 : 1.0, 0.01)
        << "a mine faces back";
    // Slots 3 and 4 hand their shot to the camera whether or not anything is locked; only the
    // shot's target depends on the lock.
    const bool guided = c.slot == 3 || c.slot == 4;
    EXPECT_EQ(cameraMissile, guided ? &b.object : nullptr);
    EXPECT_EQ(b.target, guided && c.target ? target : nullptr);
  }
}

TEST_F(FireTest, TheGroundFormAimsByThePitchAndSomeSlotsRaiseIt) {
  // Pitch 0.2 turns a ground shot by 0.2 x 45 degrees; slot 0 adds 0.05,
  // slot 6 0.2 and a guided slot without a target 0.1. The air form's shot
  // keeps the player's facing.
  struct Case {
    // The raise is added to the pitch before the scaling: slot 0 gives (0.2 + 0.05) x 45 = 11.25
    // degrees, slot 6 (0.2 + 0.2) x 45 = 18, slot 3 without a target (0.2 + 0.1) x 45 = 13.5. Slot
    // 4 with a target gets no raise and stays at 9.
    uint32_t slot;
    uint32_t state;
    bool target;
    double degrees;
  } cases[] = {
      {1, kPlayerGround, false, 9.0},  {0, kPlayerGround, false, 11.25},
      {6, kPlayerGround, false, 18.0}, {3, kPlayerGround, false, 13.5},
      {4, kPlayerGround, true, 9.0},   {2, kPlayerGround, false, 9.0},
      {0, kPlayerAir, false, 0.0},     {6, kPlayerAir, false, 0.0},
  };
  // Which way counts as up is taken from the first case, and the later ones must agree with it.
  // The first case therefore has to be a ground shot with a real elevation: an air shot's 0 would
  // settle the sign by chance.
  double sign = 0.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "slot " << c.slot << " state " << c.state);
    resetAllObjects();
    PlayerObject& p = armed(c.state, c.slot, 0.05f, 0.2f);
    p.lockTarget = c.target ? at(stub(kPoolBirds, 0), 20, 2, 20) : nullptr;
    nextFireTime = 0.0f;
    fireWeapon(player());
    ASSERT_EQ(inUse().size(), 1u);
    const double e = elevation(bolt(60));
    if (sign == 0.0) sign = e < 0.0 ? -1.0 : 1.0;
    EXPECT_NEAR(e * sign, c.degrees, 1e-3);
  }
  EXPECT_EQ(vehicle().pitch, 0.2f) << "the player's own pitch is not changed";
}

TEST_F(FireTest, AGuidedShotWithoutATargetFliesStraightAtMostHalfAUnit) {
  // The shot takes the player's speed plus 0.3, capped at 0.5: 0.1 gives 0.4, while 0.3 would give
  // 0.6 and is held to 0.5. Flying backwards slows it: -0.1 gives 0.2.
  struct Case {
    uint32_t slot;
    float playerSpeed;
    float speed;
  } cases[] = {{3, 0.1f, 0.4f}, {3, 0.3f, 0.5f}, {4, 0.45f, 0.5f}, {4, -0.1f, 0.2f}};
  for (const Case& c : cases) {
    resetAllObjects();
    armed(kPlayerAir, c.slot, c.playerSpeed);
    nextFireTime = 0.0f;
    fireWeapon(player());
    EXPECT_EQ(bolt(60)->activity, uint32_t(kBoltStraight));
    EXPECT_FLOAT_EQ(bolt(60)->speed, c.speed) << c.slot << " " << c.playerSpeed;
  }
}

TEST_F(FireTest, SlotFourLocksTheNextAimTargetForItsNextShot) {
  PlayerObject& p = armed(kPlayerAir, 4);
  GameObject* first = at(stub(kPoolBirds, 0), 20, 2, 20);
  GameObject* next = at(stub(kPoolSoldier, 0), 22, 2, 20);
  p.lockTarget = first;
  // The aim target differs from the lock, so the checks below can tell the order: the shot takes
  // the old lock first, and only then does the aim target replace it, with a new end 720 units on.
  aimTarget = next;
  fireWeapon(player());
  EXPECT_EQ(record(60).target, first);
  EXPECT_EQ(p.lockTarget, next);
  EXPECT_EQ(p.lockUntil, float(gameClock + 720.0));
  // Slot 3 keeps its lock.
  resetAllObjects();
  armed(kPlayerAir, 3).lockTarget = first;
  nextFireTime = 0.0f;
  fireWeapon(player());
  EXPECT_EQ(vehicle().lockTarget, first);
}

TEST_F(FireTest, TheScatterGunScattersItsAimByThreeDraws) {
  armed(kPlayerAir, 5);
  bsdSrandom(3);
  // A copy of the generator taken before the shot. Putting it back further down makes the test
  // draw the very numbers the shot drew, so the draws must be made in the same order: x, y, z.
  const BsdRandomState before = bsdRandomState;
  fireWeapon(player());
  const KvV3d at = frameRow(bolt(60)->frame, 2);
  // The same three draws by hand: each component of +z grows by r x 0.1 -
  // 0.05, then the row is normalised.
  bsdRandomState = before;
  const double dx = double(randomUnit()) * 0.1 - 0.05;
  const double dy = double(randomUnit()) * 0.1 - 0.05;
  const double dz = double(randomUnit()) * 0.1 - 0.05;
  // The length of the scattered row (dx, dy, 1 + dz), by which each component is divided below.
  const double n = std::sqrt(dx * dx + dy * dy + (1 + dz) * (1 + dz));
  EXPECT_NEAR(at.x, dx / n, 1e-6);
  EXPECT_NEAR(at.y, dy / n, 1e-6);
  EXPECT_NEAR(at.z, (1 + dz) / n, 1e-6);
  const KvV3d up = frameRow(bolt(60)->frame, 1);
  const KvV3d right = frameRow(bolt(60)->frame, 0);
  // (0, 1, 0) x (x, y, z) is (z, 0, -x), so the right row stays level however the aim is
  // scattered. The two products after it check that the frame is still square.
  EXPECT_NEAR(right.y, 0.0, 1e-6) << "right = (0, 1, 0) x at";
  EXPECT_NEAR(dotOf(up, at), 0.0, 1e-6);
  EXPECT_NEAR(dotOf(right, at), 0.0, 1e-6);
}

// ---------------------------------------------------------------------------
// The interval and the rounds
// ---------------------------------------------------------------------------

TEST_F(FireTest, HoldingFireGivesOneShotAnIntervalAlsoFromThePointer) {
  struct Case {
    uint32_t slot;
    uint32_t state;
    float interval;
  } cases[] = {
      {0, kPlayerGround, 4}, {0, kPlayerAir, 2}, {1, kPlayerAir, 1}, {2, kPlayerAir, 4},
      {3, kPlayerAir, 8},    {4, kPlayerAir, 2}, {5, kPlayerAir, 1}, {6, kPlayerAir, 2},
      {7, kPlayerAir, 8},    {8, kPlayerAir, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "slot " << c.slot << " state " << c.state);
    resetAllObjects();
    PlayerObject& p = armed(c.state, c.slot);
    // The five rounds from armed would not last: slot 1 fires 16 times here, and an empty slot
    // would fall back to slot 0 with its other interval.
    for (uint16_t& rounds : p.status->ammo) rounds = 100;
    EXPECT_EQ(getFireInterval(player()), c.interval);
    nextFireTime = 0.0f;
    // The test never calls fireWeapon itself. With this button held, playPointerMove has to do the
    // firing.
    p.pointerButtons = 1;
    // Fire held for 16 units, a pointer move every quarter unit, the
    // bolts kept from moving.
    int32_t shots = 0;
    // 64 steps of 0.25 are 16 units, with the first shot at step 0. An interval of 8 fires at 0
    // and 8, which is 2 shots or 16 / 8. Nothing in the loop moves the bolts on, so the records in
    // use are all the shots so far.
    for (int32_t k = 0; k < 64; k++) {
      // The position alternates between 0 and 0.1, so every call brings a changed pointer.
      playPointerMove(float(k % 2) * 0.1f, 0.0f, 0);
      const size_t used = inUse().size();
      shots = int32_t(used);
      gameClock += 0.25;
    }
    EXPECT_EQ(shots, int32_t(16.0f / c.interval)) << "one every " << c.interval;
  }
}

TEST_F(FireTest, AFrozenPlayerIsRefusedButTheIntervalRestarts) {
  PlayerObject& p = armed(kPlayerAir, 1);
  p.frozenUntil = float(gameClock + 10.0);
  fireWeapon(player());
  EXPECT_TRUE(inUse().empty());
  EXPECT_EQ(nextFireTime, float(gameClock + 1.0));
  EXPECT_EQ(p.status->ammo[1], 5) << "no round used";
  // Far enough to pass both the end of the freeze at 10 and the restarted interval at 1.
  gameClock += 10.5;
  fireWeapon(player());
  EXPECT_EQ(inUse().size(), 1u) << "thawed";
}

TEST_F(FireTest, ANextFireTimeSixtyOrMoreAheadDoesNotHoldTheFire) {
  // Fire is held only while the next time is more than 0 and less than 60 ahead: 0.5 and 59.75
  // hold it, 0 and 60 do not. A time left far ahead of the clock thus cannot silence the weapon
  // for long.
  struct Case {
    double ahead;
    bool fires;
  } cases[] = {{-5.0, true}, {0.0, true}, {0.5, false}, {59.75, false}, {60.0, true}, {500, true}};
  for (const Case& c : cases) {
    resetAllObjects();
    armed(kPlayerAir, 1);
    nextFireTime = float(gameClock + c.ahead);
    fireWeapon(player());
    EXPECT_EQ(inUse().size(), c.fires ? 1u : 0u) << c.ahead;
    if (c.fires) {
      // The new interval counts from the clock and not from the old time, so a value 500 ahead is
      // gone after one shot.
      EXPECT_EQ(nextFireTime, float(gameClock + 1.0));
    }
  }
}

TEST_F(FireTest, SlotNineNeverFiresAndLeavesTheInterval) {
  armed(kPlayerAir, 9);
  // A value the test can recognise afterwards. Unlike the frozen player's refusal, this one must
  // not restart the interval.
  nextFireTime = 3.0f;
  fireWeapon(player());
  EXPECT_TRUE(inUse().empty());
  EXPECT_EQ(nextFireTime, 3.0f);
  // The slot number is an index into the rounds, so one this far out has to be turned away before
  // it is used.
  vehicle().weapon = 200;  // from a damaged file
  fireWeapon(player());
  EXPECT_TRUE(inUse().empty());
}

TEST_F(FireTest, RoundsAreUsedButForSlotsZeroAndFiveAndTheLastFallsBackToZero) {
  // Slots 0 and 5 fire with no rounds at all and their count stays as it is, so 0 does not wrap
  // round. In the other slots a shot takes one round; when that leaves 0, the weapon becomes 0 and
  // the lock is cleared with it, as in {2, 1, 0, 0, false}.
  struct Case {
    uint32_t slot;
    uint16_t rounds;
    uint16_t after;
    uint32_t weaponAfter;
    bool lockKept;
  } cases[] = {
      {0, 0, 0, 0, true},  {5, 0, 0, 5, true},  {5, 3, 3, 5, true},  {1, 3, 2, 1, true},
      {2, 1, 0, 0, false}, {6, 1, 0, 0, false}, {3, 1, 0, 0, false}, {8, 2, 1, 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "slot " << c.slot << " with " << c.rounds);
    resetAllObjects();
    PlayerObject& p = armed(kPlayerAir, c.slot);
    p.status->ammo[c.slot] = c.rounds;
    GameObject* lock = at(stub(kPoolBirds, 1), 30, 2, 30);
    p.lockTarget = lock;
    nextFireTime = 0.0f;
    fireWeapon(player());
    EXPECT_EQ(inUse().size(), 1u);
    EXPECT_EQ(p.status->ammo[c.slot], c.after);
    EXPECT_EQ(p.weapon, c.weaponAfter);
    EXPECT_EQ(p.lockTarget, c.lockKept ? lock : nullptr);
  }
}

TEST_F(FireTest, EachPlayerFiresFromItsOwnSlice) {
  // Three players: player 2 has records 102..122; 123 belongs to nobody.
  playerCount = 3;
  // The records from 60 on are shared out in whole slices of 21 among three players, so player 2
  // starts at 60 + 2 x 21 = 102.
  place(30.0f, 2.0f, 30.0f, 0.0f, kPlayerAir, 2);
  PlayerObject& p = vehicle(2);
  p.weapon = 0;
  // 25 shots are more than the 21 records of the slice. The extra four must not spill into 123 or
  // into another player's records. Slot 0 is used because it does not run out.
  for (int32_t k = 0; k < 25; k++) {
    nextFireTime = 0.0f;
    fireWeapon(player(2));
  }
  std::vector<int32_t> expected;
  for (int32_t i = 102; i <= 122; i++) expected.push_back(i);
  EXPECT_EQ(inUse(), expected);
  for (int32_t i = 102; i <= 122; i++) EXPECT_EQ(record(i).owner, player(2));
}

// ---------------------------------------------------------------------------
// Items
// ---------------------------------------------------------------------------

class ItemTest : public WeaponTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, as the lines below already place a player and write to its
    // record.
    WeaponTest::SetUp();
    place(10.0f, 1.0f, 10.0f, 0.0f, kPlayerAir);
    vehicle().object.speed = 0.2f;
  }
  // The collectable record i carried as the n-th object of the group.
  static GameObject* carry(int32_t group, int32_t n, int32_t i, uint32_t kind = 0) {
    GameObject* item = stub(kPoolCollectable, i);
    item->kind = kind;
    applyObjectState(item, 5);
    // All groups share one flat array, each from its own first entry. There is no check on n: in
    // group 0, which holds two, n = 2 would overwrite the first entry of group 1.
    status().carried[kCarriedGroupRuns[group].first + n] = item;
    // The count only grows, so the entries of a group may be filled in any order.
    status().carriedCount[group] = uint16_t(std::max<int32_t>(status().carriedCount[group], n + 1));
    return item;
  }
  static GameObject* carryHuman(int32_t n, int32_t i, int32_t kind) {
    GameObject* human = at(stub(kPoolHuman, i), 0, 0, 0, 4);
    fields(human).humanKind = kind;
    status().carried[kCarriedGroupRuns[kCarriedHumans].first + n] = human;
    // Here the count is set outright, so the humans have to be added with n rising: adding 1 and
    // then 0 would leave a count of 1.
    status().carriedCount[kCarriedHumans] = uint16_t(n + 1);
    return human;
  }
  // The carriers in use, in record order: (item, collectable index).
  static std::vector<std::pair<uint32_t, int32_t>> carriers() {
    // inUse gives the records in rising order, and the tests compare the list as it stands, so
    // they check the order of the drops as well as what was dropped.
    std::vector<std::pair<uint32_t, int32_t>> out;
    for (int32_t i : inUse())
      if (record(i).kind == kBoltCarried) out.push_back({record(i).item, record(i).itemIndex});
    return out;
  }
};

TEST_F(ItemTest, CyclingStepsToTheNextSlotWithItemsAndStaysWithNone) {
  // The search wraps at both ends: with 2 and 7 filled, on from 7 gives 2 and back from 2 gives 7.
  // It may come full circle, as {4} from 4 stays at 4, and with nothing filled the slot does not
  // change.
  struct Case {
    std::vector<int32_t> filled;
    uint32_t from;
    int32_t backwards;
    uint32_t to;
  } cases[] = {
      {{}, 4, 0, 4},     {{}, 4, 1, 4},     {{}, 10, 0, 10},    {{}, 10, 1, 10}, {{2, 7}, 4, 0, 7},
      {{2, 7}, 4, 1, 2}, {{2, 7}, 7, 0, 2}, {{2, 7}, 2, 1, 7},  {{4}, 4, 0, 4},  {{0}, 9, 0, 0},
      {{9}, 0, 1, 9},    {{3}, 10, 0, 3},   {{3, 8}, 10, 1, 8},
  };
  for (const Case& c : cases) {
    for (uint16_t& count : status().carriedCount) count = 0;
    // Only the counts are set, not the carried entries: cycling goes by the counts alone.
    for (int32_t g : c.filled) status().carriedCount[g] = 1;
    vehicle().itemSlot = c.from;
    cycleItem(player(), c.backwards);
    EXPECT_EQ(vehicle().itemSlot, c.to) << c.from << (c.backwards ? " back" : " on");
  }
}

TEST_F(ItemTest, UsingAnItemThrowsTheLastOfItsSlot) {
  struct Case {
    int32_t slot;
    uint32_t kind;  // of the thrown carrier
  } cases[] = {{0, 0x10000},  {1, 0x20000},  {2, 0x40000}, {4, 0x200000},
               {5, 0x100000}, {6, 0x400000}, {8, 0x80000}, {9, 0x1000000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    resetAllObjects();
    for (uint16_t& count : status().carriedCount) count = 0;
    // Every item gets the same kind, yet the carriers' kinds differ, so it is the slot that
    // decides them. In slot 9 the carrier has the item's own kind.
    carry(c.slot, 0, 3, 0x1000000);
    const int32_t capacity = kCarriedGroupRuns[c.slot].capacity;
    // With room for two, record 4 is the last entry and must be thrown while 3 stays. A group of
    // one throws 3 and is then empty.
    if (capacity > 1) carry(c.slot, 1, 4, 0x1000000);
    vehicle().itemSlot = uint32_t(c.slot);
    useItem(player());
    using Carried = std::vector<std::pair<uint32_t, int32_t>>;
    EXPECT_EQ(carriers(), (Carried{{c.kind, capacity > 1 ? 4 : 3}}));
    EXPECT_EQ(status().carriedCount[c.slot], capacity > 1 ? 1 : 0);
  }
}

TEST_F(ItemTest, TheCarrierOfADroppedItem) {
  // The carrier's speed is the size of the player's speed plus 0.1, so 0.2 and -0.2 both give 0.3
  // and a standing player gives 0.1.
  struct Case {
    int32_t level;
    float speed;
    float carrierSpeed;
    float life;
  } cases[] = {{1, 0.2f, 0.3f, 65535.0f}, {1, -0.2f, 0.3f, 65535.0f}, {18, 0.0f, 0.1f, 30.0f}};
  for (const Case& c : cases) {
    resetAllObjects();
    place(10.0f, 1.0f, 10.0f, 90.0f, kPlayerAir);
    currentLevel = c.level;
    vehicle().object.speed = c.speed;
    dropCarried(player(), 0x200000, 7);
    ASSERT_EQ(inUse(), std::vector<int32_t>{60});
    const BoltObject& b = record(60);
    EXPECT_EQ(b.kind, 99);
    EXPECT_EQ(b.item, 0x200000u);
    EXPECT_EQ(b.itemIndex, 7);
    EXPECT_FLOAT_EQ(b.object.speed, c.carrierSpeed);
    EXPECT_EQ(b.timer, c.life);
    EXPECT_EQ(b.hitMask, 0x1390u) << "the buildings";
    EXPECT_EQ(b.owner, player());
    EXPECT_EQ(b.object.behaviour, 1u);
    EXPECT_EQ(b.object.activity, uint32_t(kBoltFalling));
    // Facing +x: 0.125 ahead is +x, 0.075 up.
    const KvV3d at = objectPosition(&b.object);
    EXPECT_NEAR(at.x, 10.125, 1e-5);
    EXPECT_NEAR(at.y, 1.075, 1e-5);
    EXPECT_NEAR(at.z, 10.0, 1e-5);
  }
  // The level is a global that outlives the test, so it is not left at the 18 of the last case.
  currentLevel = 0;
}

TEST_F(ItemTest, TheSaveItemCostsNothingAndACountAboveItsGroupStaysInside) {
  carry(7, 0, 2, 0x4000000);
  vehicle().itemSlot = 7;
  useItem(player());
  EXPECT_TRUE(inUse().empty());
  EXPECT_EQ(status().carriedCount[7], 1);

  // Nine atrons claimed in a group of two: the last of the group is thrown.
  carry(0, 0, 5);
  carry(0, 1, 6);
  status().carriedCount[0] = 9;
  // Record 9 is a marker: if the count of 9 led past the group's two entries, it could turn up as
  // the thrown item instead of 6.
  status().carried[2] = stub(kPoolCollectable, 9);  // the next group's
  vehicle().itemSlot = 0;
  useItem(player());
  using Carried = std::vector<std::pair<uint32_t, int32_t>>;
  EXPECT_EQ(carriers(), (Carried{{0x10000, 6}}));
  // The claimed count goes down by one, from 9 to 8; it is not first cut to the group's size.
  EXPECT_EQ(status().carriedCount[0], 8);

  // A null entry throws nothing but is used up.
  resetAllObjects();
  status().carried[4] = nullptr;
  status().carriedCount[2] = 1;
  vehicle().itemSlot = 2;
  useItem(player());
  EXPECT_TRUE(inUse().empty());
  EXPECT_EQ(status().carriedCount[2], 0);

  // None left: nothing at all.
  useItem(player());
  // The count is unsigned with 16 bits, so taking one from 0 would leave 65535.
  EXPECT_EQ(status().carriedCount[2], 0);
  vehicle().itemSlot = 10;
  useItem(player());
  EXPECT_TRUE(inUse().empty());
}

TEST_F(ItemTest, ACarriedHumanIsSetDownBesideThePlayerByItsKind) {
  struct Case {
    int32_t kind;
    uint32_t behaviour;
    int32_t text;
  } cases[] = {{0, 0, 105}, {1, 1, 106}, {2, 4, 107}};
  for (const Case& c : cases) {
    GameObject* first = carryHuman(0, 0, 0);
    GameObject* human = carryHuman(1, 1, c.kind);
    vehicle().itemSlot = kCarriedHumans;
    bsdSrandom(5);
    const BsdRandomState before = bsdRandomState;
    useItem(player());
    // The generator goes back to where it stood before useItem, so the two draws below repeat its
    // own, x before z.
    bsdRandomState = before;
    // A draw r becomes (r - 0.5) x 0.3, which puts the human at most 0.15 from the player along
    // each axis: r = 1 gives 0.15, r = 0 gives -0.15.
    const double dx = (double(randomUnit()) - 0.5) * 0.3;
    const double dz = (double(randomUnit()) - 0.5) * 0.3;
    const KvV3d p = objectPosition(human);
    EXPECT_NEAR(p.x, 10.0 + dx, 1e-5);
    EXPECT_NEAR(p.y, 1.0, 1e-6);
    EXPECT_NEAR(p.z, 10.0 + dz, 1e-5);
    EXPECT_EQ(fields(human).behaviourCalls, 1);
    EXPECT_EQ(fields(human).lastBehaviour, c.behaviour);
    EXPECT_EQ(fields(human).lastState, 12u) << "falls to the ground";
    EXPECT_EQ(fields(first).behaviourCalls, 0) << "only the last";
    EXPECT_STREQ(statusLineText, LanguageStrings[c.text]);
    EXPECT_EQ(statusLineEnd, float(gameClock + 24.0));
    EXPECT_EQ(status().carriedCount[kCarriedHumans], 1);
    EXPECT_TRUE(inUse().empty());
    // The objects are not reset between these cases, so the call counts are cleared by hand;
    // otherwise the next case would count 2 calls where it expects 1.
    fields(first).behaviourCalls = 0;
    fields(human).behaviourCalls = 0;
  }
}

TEST_F(ItemTest, DroppingEverythingOnDeath) {
  // Two slots have rounds, but only one pack is expected, with the index -1 because no collectable
  // record stands behind it.
  status().ammo[3] = 4;
  status().ammo[8] = 1;
  vehicle().weapon = 3;
  vehicle().lockTarget = at(stub(kPoolBirds, 0), 20, 2, 20);
  // The groups are filled out of order, 9 first, so that the expected list shows the drop going by
  // group number and not by when an item was picked up.
  carry(9, 0, 1, 0x2000000);
  carry(0, 0, 2);
  carry(0, 1, 3);
  carry(5, 0, 4);
  // The save item, which useItem does not throw, is dropped here like the others.
  carry(7, 0, 5);
  carry(2, 0, 6);
  GameObject* human = carryHuman(0, 0, 1);
  vehicle().itemSlot = 0;
  dropAllCarried(player());
  using Carried = std::vector<std::pair<uint32_t, int32_t>>;
  // The rounds' pack first, then the groups in order, each from its first
  // entry; the nuclear part with its own kind.
  EXPECT_EQ(carriers(), (Carried{{0x20000000, -1},
                                 {0x10000, 2},
                                 {0x10000, 3},
                                 {0x40000, 6},
                                 {0x100000, 4},
                                 {0x4000000, 5},
                                 {0x2000000, 1}}));
  for (uint16_t rounds : status().ammo) EXPECT_EQ(rounds, 0);
  for (uint16_t count : status().carriedCount) EXPECT_EQ(count, 0);
  EXPECT_EQ(vehicle().weapon, 0u);
  EXPECT_EQ(vehicle().lockTarget, nullptr);
  EXPECT_EQ(fields(human).lastBehaviour, 1u) << "the fighter set down";
  EXPECT_STREQ(statusLineText, "") << "without a line";
}

TEST_F(ItemTest, NoPackWithoutRoundsAndTheHostKeepsItsCountOfTheRounds) {
  // Only slot 0's rounds (which never run out): no pack.
  status().ammo[0] = 9;
  dropAllCarried(player());
  EXPECT_TRUE(carriers().empty());
  EXPECT_EQ(status().ammo[0], 0);

  // The host of a network game keeps the counts, which the pack takes.
  network(0);
  // In the single game above the rounds were cleared to 0. On the host the same drop makes the
  // pack but must leave these 3 standing.
  status().ammo[6] = 3;
  dropAllCarried(player());
  using Carried = std::vector<std::pair<uint32_t, int32_t>>;
  EXPECT_EQ(carriers(), (Carried{{0x20000000, -1}}));
  EXPECT_EQ(status().ammo[6], 3);
  EXPECT_EQ(keptPlayerStatuses.count, 0) << "the host sends no status";
}

TEST_F(ItemTest, InANetworkGameOnlyTheLocalPlayerDropsAndAClientTellsTheHost) {
  network(1);
  place(20.0f, 2.0f, 20.0f, 0.0f, kPlayerAir, 1);
  place(10.0f, 2.0f, 10.0f, 0.0f, kPlayerAir, 0);
  // Another player's items stay.
  status(0).ammo[2] = 5;
  dropCarried(player(0), 0x10000, 3);
  dropAllCarried(player(0));
  EXPECT_TRUE(inUse().empty());
  EXPECT_EQ(status(0).ammo[2], 5);

  // The local player's: the client tells sub-code 7 with the slot's bit,
  // and sub-code 8 when everything is dropped.
  GameObject* item = stub(kPoolCollectable, 2);
  applyObjectState(item, 5);
  status(1).carried[kCarriedGroupRuns[4].first] = item;
  status(1).carriedCount[4] = 1;
  vehicle(1).itemSlot = 4;
  useItem(player(1));
  ASSERT_EQ(keptPlayerStatuses.count, 1);
  EXPECT_EQ(keptPlayerStatuses.last().player, player(1));
  EXPECT_EQ(keptPlayerStatuses.last().subCode, 7);
  // The bit is one above the slot's number: slot 4 gives 1 << 5, or 32.
  EXPECT_EQ(keptPlayerStatuses.last().flags, 1u << 5);
  ASSERT_EQ(inUse(kPlayerBoltsFirst + 21, kPlayerBoltsFirst + 42).size(), 1u) << "its slice";
  ASSERT_FALSE(queuedObjectMessages.empty());
  EXPECT_EQ(queuedObjectMessages.back().type, 2) << "the carrier is sent";

  dropAllCarried(player(1));
  // The second message goes out although useItem has already thrown the one item given to this
  // player. Its flags are 0, as it names no single slot.
  ASSERT_EQ(keptPlayerStatuses.count, 2);
  EXPECT_EQ(keptPlayerStatuses.last().subCode, 8);
  EXPECT_EQ(keptPlayerStatuses.last().flags, 0u);
}

TEST_F(ItemTest, APlayersDeathDropsWhatItCarries) {
  vehicle().health = 1.0f;
  status().ammo[1] = 10;
  carry(6, 0, 2);
  // 50 points against a health of 1 destroy the player, and the drop has to follow from that
  // alone: the test does not call dropAllCarried.
  damagePlayer(player(), nullptr, 50.0f, nullptr);
  EXPECT_EQ(player()->state, uint32_t(kPlayerDestroyed));
  using Carried = std::vector<std::pair<uint32_t, int32_t>>;
  EXPECT_EQ(carriers(), (Carried{{0x20000000, -1}, {0x400000, 2}}));
  EXPECT_EQ(status().carriedCount[6], 0);
}

// ---------------------------------------------------------------------------
// The keys
// ---------------------------------------------------------------------------

TEST_F(ItemTest, TheWeaponKeysTakeASlotWithRoundsAndTheItemKeysUseAndCycle) {
  // The key codes sent below reach their actions through the bindings, so these must be set first.
  setDefaultKeyBindings();
  struct Case {
    int32_t key;
    uint16_t rounds;  // of the slot the key names
    uint32_t weapon;  // afterwards, from slot 6
    bool lockKept;
  } cases[] = {
      {'1', 0, 0, false}, {'2', 0, 6, true},  {'2', 4, 1, false}, {'4', 1, 3, true},
      {'5', 2, 4, true},  {'8', 1, 7, false}, {'9', 1, 8, false}, {'9', 0, 6, true},
  };
  for (const Case& c : cases) {
    for (uint16_t& rounds : status().ammo) rounds = 0;
    // Slot 6 is the starting weapon and gets its own round before the key's slot is set; no key in
    // the table names slot 6, so the next line does not overwrite it.
    status().ammo[6] = 1;
    status().ammo[c.key - '1'] = c.rounds;
    vehicle().weapon = 6;
    GameObject* lock = at(stub(kPoolBirds, 0), 20, 2, 20);
    vehicle().lockTarget = lock;
    standInPlayKeyDown(c.key, 0, 0);
    EXPECT_EQ(vehicle().weapon, c.weapon) << char(c.key);
    EXPECT_EQ(vehicle().lockTarget, c.lockKept ? lock : nullptr) << char(c.key);
  }

  // ] and [ cycle, Return uses.
  for (uint16_t& count : status().carriedCount) count = 0;
  carry(1, 0, 3);
  carry(6, 0, 4);
  vehicle().itemSlot = 0;
  standInPlayKeyDown(221, 0, 0);
  EXPECT_EQ(vehicle().itemSlot, 1u);
  // Slots 2 to 5 are empty and are passed over, so one press goes from 1 to 6.
  standInPlayKeyDown(221, 0, 0);
  EXPECT_EQ(vehicle().itemSlot, 6u);
  standInPlayKeyDown(219, 0, 0);
  EXPECT_EQ(vehicle().itemSlot, 1u);
  standInPlayKeyDown(kKeyReturn, 0, 0);
  using Carried = std::vector<std::pair<uint32_t, int32_t>>;
  // The [ key went back to slot 1, so Return throws record 3 from there and leaves record 4 in
  // slot 6 alone.
  EXPECT_EQ(carriers(), (Carried{{0x20000, 3}}));
}

}  // namespace
