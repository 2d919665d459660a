// The gun mount: its frames from the yaw pair and the pitch, the turn and
// pitch towards the tracked target with their locks, the fire cycle, its
// life on the heap, its drawing by the camera's side and its snapshot part.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "actors/gunmount.h"
#include "shell/random.h"
#include "tests/actors/actorplay_fixture.h"
#include "tests/actors/tracker_fixture.h"
#include "world/lighting.h"
#include "world/littleendian.h"
#include "world/view.h"

namespace {

// Rows 0 to 2 of a frame are its right, up and at axes and row 3 is its position. The traces name
// the row in a failure.
void expectRows(const KvMatrix* m, const KvV3d& right, const KvV3d& up, const KvV3d& at,
                const KvV3d& position) {
  {
    SCOPED_TRACE("right");
    expectNear(frameRow(m, 0), right);
  }
  {
    SCOPED_TRACE("up");
    expectNear(frameRow(m, 1), up);
  }
  {
    SCOPED_TRACE("at");
    expectNear(frameRow(m, 2), at);
  }
  {
    SCOPED_TRACE("position");
    expectNear(frameRow(m, 3), position);
  }
}

// The stub mount type: base 1 above the owner, barrel 0.5 above the base,
// a quarter of the way per time unit, after players within 20, a shot every
// half second.
constexpr GunMountTemplate kStubTemplate = {
    nullptr,         nullptr, nullptr, 1.0f, 0.5f,  0.25f, 0,  0,     kTypePlayer,
    acceptAnyTarget, 0.5f,    400.0f,  0.3f, 40.0f, 25,    30, 0x1391};

// Gives each test a fresh mount on the tracker fixture's owner. The mount keeps its own copy of
// the template, so a test that changes a limit after SetUp must write to mount->limits, not to
// limits.
class GunMountTest : public TrackerTest {
 protected:
  void SetUp() override {
    TrackerTest::SetUp();
    limits = kStubTemplate;
    mount = createGunMount(&owner, &limits);
    ASSERT_NE(mount, nullptr);
    // Creation draws this countdown at random from 0 to 15, which would make the update that finds
    // the target differ from mount to mount.
    mount->tracker.searchCountdown = 0;  // the first update searches
  }
  void TearDown() override {
    // The mount goes before the base fixture, whose owner it points to. It is null when its
    // creation failed in SetUp.
    if (mount) {
      EXPECT_EQ(destroyGunMount(mount), 1);
    }
    TrackerTest::TearDown();
  }
  // The owner's frame: the rows and the position.
  void ownerRows(const KvV3d& right, const KvV3d& up, const KvV3d& at, const KvV3d& position) {
    setFrameRow(owner.frame, 0, right);
    setFrameRow(owner.frame, 1, up);
    setFrameRow(owner.frame, 2, at);
    setFrameRow(owner.frame, 3, position);
  }
  // Player 0 at the mount's muzzle (20, 2.5, 20) moved by (dx, dy, dz).
  static GameObject* targetOff(float dx, float dy, float dz) {
    // The muzzle height is the owner's 1 plus the base's 1 and the barrel's 0.5. An offset with dy
    // 0 is therefore level with the barrel and wants pitch 0.
    return playerAt(0, KvV3d{20.0f + dx, 2.5f + dy, 20.0f + dz});
  }
  // A next fire time far beyond the clock keeps shots out of the tests that look at turning alone.
  void holdFire() { mount->nextFireTime = 1e6f; }
  static int32_t boltsInUse() {
    int32_t n = 0;
    // Counts over the whole bolt array, so a shot placed outside the creatures' slots would show
    // as well.
    for (const BoltObject& b : bolts) n += b.object.activity != kBoltFree ? 1 : 0;
    return n;
  }

  GunMountTemplate limits{};
  GunMount* mount = nullptr;
};

// ---------------------------------------------------------------------------
// The frames
// ---------------------------------------------------------------------------

TEST_F(GunMountTest, TheFramesComeFromTheYawPairAndThePitch) {
  const KvV3d r0{1, 0, 0}, u0{0, 1, 0}, a0{0, 0, 1};
  // An owner turned a quarter about its up axis: it faces +x.
  const KvV3d r1{0, 0, -1}, a1{1, 0, 0};
  // The yaw is kept as a sine and cosine pair, and the pitch is a slope, up over across, not an
  // angle.
  struct Setting {
    float sine, cosine, pitch;
    uint32_t yawLocked, pitchLocked;
  };
  // The base's up row and the barrel's right row are missing because the pitch and the yaw leave
  // them alone: they must equal the owner's up and the base's right.
  struct Rows {
    KvV3d baseRight, baseAt, barrelUp, barrelAt;
  };
  // With (sine, cosine) = (0.6, 0.8) and pitch 0.75: c = 0.8 and s = 0.6.
  const KvV3d turnedRight{0.8f, 0, -0.6f}, turnedAt{0.6f, 0, 0.8f};
  // In the first case the base's at is 0.6 x right + 0.8 x at = (0.6, 0, 0.8). The barrel's at is
  // 0.6 x up + 0.8 x that = (0.48, 0.6, 0.64), and its up is 0.8 x up - 0.6 x that = (-0.36, 0.8,
  // -0.48).
  struct Case {
    const char* what;
    KvV3d ownerRight, ownerAt;
    Setting set;
    Rows rows;
  } cases[] = {
      {"turned and pitched",
       r0,
       a0,
       {0.6f, 0.8f, 0.75f, 0, 0},
       {turnedRight, turnedAt, {-0.36f, 0.8f, -0.48f}, {0.48f, 0.6f, 0.64f}}},
      {"level and ahead", r0, a0, {0.0f, 1.0f, 0.0f, 0, 0}, {r0, a0, u0, a0}},
      {"a locked yaw takes the owner's rows",
       r0,
       a0,
       {0.6f, 0.8f, 0.75f, 1, 0},
       {r0, a0, {0, 0.8f, -0.6f}, {0, 0.6f, 0.8f}}},
      {"a locked pitch takes the base's rows",
       r0,
       a0,
       {0.6f, 0.8f, 0.75f, 0, 1},
       {turnedRight, turnedAt, u0, turnedAt}},
      {"on a turned owner, to its right",
       r1,
       a1,
       {1.0f, 0.0f, 0.0f, 0, 0},
       {{-1, 0, 0}, r1, u0, r1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ownerRows(c.ownerRight, u0, c.ownerAt, KvV3d{20, 1, 20});
    mount->limits.yawLocked = c.set.yawLocked;
    mount->limits.pitchLocked = c.set.pitchLocked;
    mount->yawSine = c.set.sine;
    mount->yawCosine = c.set.cosine;
    mount->pitch = c.set.pitch;
    // aimGunMount rebuilds the frames only while this is 0; left at 1, the frames of the case
    // before would be compared.
    mount->framesValid = 0;
    aimGunMount(mount);
    EXPECT_EQ(mount->framesValid, 1u);
    const Rows& w = c.rows;
    // The owner stands at height 1, so the base is at 2 and the barrel at 2.5. The pitch turns the
    // barrel in place and does not move it.
    expectRows(mount->baseFrame, w.baseRight, u0, w.baseAt, KvV3d{20, 2, 20});
    expectRows(mount->barrelFrame, w.baseRight, w.barrelUp, w.barrelAt, KvV3d{20, 2.5f, 20});
  }
  // Frames that are up to date are left alone.
  setFrameRow(owner.frame, 3, KvV3d{30, 1, 30});
  // The owner is now at x 30 but the frames still count as valid, so the base stays at x 20.
  aimGunMount(mount);
  expectNear(frameRow(mount->baseFrame, 3), KvV3d{20, 2, 20});
  // A nonzero second argument tells the update that the owner moved, which clears framesValid. The
  // frames keep their old contents until the next aim.
  updateGunMount(mount, 1);                                     // the owner moved: stale
  expectNear(frameRow(mount->baseFrame, 3), KvV3d{20, 2, 20});  // no target: no aim
  EXPECT_EQ(mount->framesValid, 0u);
  aimGunMount(mount);
  expectNear(frameRow(mount->baseFrame, 3), KvV3d{30, 2, 30});
}

// ---------------------------------------------------------------------------
// Turning and pitching
// ---------------------------------------------------------------------------

TEST_F(GunMountTest, TheTurnIsTheRateTimesTheFrameTimeAtMostAllOfIt) {
  // With k = rate x delta, the pair goes k of the way from (0, 1) to the wanted (1, 0) and is made
  // a unit. For k 0.3 that is (0.3, 0.7) over 0.761577, or (0.393919, 0.919145). The pitch takes
  // the same share of 0.5, here 0.15.
  struct Case {
    float rate, delta;
    float sine, cosine, pitch;
  } cases[] = {
      {0.1f, 2.0f, 0.242536f, 0.970143f, 0.1f},  // k 0.2: (0.2, 0.8) made a unit
      {0.3f, 1.0f, 0.393919f, 0.919145f, 0.15f},
      {0.5f, 4.0f, 1.0f, 0.0f, 0.5f},  // k 2 is cut to 1: the wanted yaw at once
      {0.0f, 1.0f, 0.0f, 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate * c.delta);
    mount->limits.turnRate = c.rate;
    // Each case starts ahead and level; otherwise the turn of the case before would carry over.
    mount->yawSine = 0.0f;
    mount->yawCosine = 1.0f;
    mount->pitch = 0.0f;
    holdFire();
    frameDelta = c.delta;
    targetOff(5.0f, 2.5f, 0.0f);  // on the right, 1 up for 2 across: the wanted pitch 0.5
    updateGunMount(mount, 0);
    // Without a target the update turns nothing, so the values below would say nothing about the
    // rate.
    ASSERT_EQ(getGunMountTarget(mount), player(0));
    EXPECT_NEAR(mount->yawSine, c.sine, 1e-6);
    EXPECT_NEAR(mount->yawCosine, c.cosine, 1e-6);
    EXPECT_NEAR(mount->pitch, c.pitch, 1e-6);
  }
}

TEST_F(GunMountTest, TheAimIsTakenIntoTheOwnersFrame) {
  // The owner faces +x; a target straight along +x lies ahead of it, one
  // along -z on its right.
  ownerRows(KvV3d{0, 0, -1}, KvV3d{0, 1, 0}, KvV3d{1, 0, 0}, KvV3d{20, 1, 20});
  // At this rate one update covers the whole turn, so the pair shows the wanted yaw itself and not
  // a step towards it.
  mount->limits.turnRate = 1.0f;
  holdFire();
  targetOff(5.0f, 0.0f, 0.0f);
  updateGunMount(mount, 1);
  EXPECT_NEAR(mount->yawSine, 0.0f, 1e-6);
  EXPECT_NEAR(mount->yawCosine, 1.0f, 1e-6);
  targetOff(0.0f, 0.0f, -5.0f);
  // Dropping the target and zeroing the countdown makes the next update search again, with the
  // player at the new place.
  mount->tracker.target = nullptr;
  mount->tracker.searchCountdown = 0;
  updateGunMount(mount, 1);
  EXPECT_NEAR(mount->yawSine, 1.0f, 1e-6);
  EXPECT_NEAR(mount->yawCosine, 0.0f, 1e-6);
  // Along the owner's axes the yaw is (1, 0), the owner's right. Built back into the world this
  // must give -z, where the player stands.
  aimGunMount(mount);
  expectNear(frameRow(mount->barrelFrame, 2), KvV3d{0, 0, -1});  // the barrel faces the target
}

TEST_F(GunMountTest, ALockedYawKeepsTheBaseOnTheOwnersRowsWhileTheBarrelPitches) {
  mount->limits.yawLocked = 1;
  holdFire();
  targetOff(5.0f, 2.0f, 0.0f);  // on the right and up: wanted yaw (1, 0), pitch 0.4
  // Each update covers a quarter of what is left to 0.4: 0.1, then 0.1 + 0.25 x 0.3 = 0.175, then
  // 0.175 + 0.25 x 0.225 = 0.23125. The owner turns about the mount's own vertical axis, so the
  // wanted pitch does not change meanwhile.
  const float pitches[] = {0.1f, 0.175f, 0.23125f};
  for (int32_t k = 0; k < 40; k++) {
    // The owner turns a little each update.
    KvRotateMatrix(owner.frame, 0, 1, 0, float(k) * 3.0f, kKvCombineReplace);
    // The rotation replaces the whole frame, position included, so the owner has to be put back in
    // its place after it.
    KvTranslateMatrix(owner.frame, 20, 1, 20, kKvCombinePost);
    // The 1 marks the frames stale; without it aimGunMount would keep the rows of the owner's
    // earlier heading.
    updateGunMount(mount, 1);
    aimGunMount(mount);
    if (k < 3) {
      EXPECT_NEAR(mount->pitch, pitches[k], 1e-6) << k;
    }
    // The lock leaves the pair untouched, so it is compared exactly and not within a tolerance.
    EXPECT_EQ(mount->yawSine, 0.0f);
    EXPECT_EQ(mount->yawCosine, 1.0f);
    for (int32_t r = 0; r < 3; r++) {
      SCOPED_TRACE(r);
      expectNear(frameRow(mount->baseFrame, r), frameRow(owner.frame, r));
    }
  }
  EXPECT_GT(mount->pitch, 0.1f) << "the barrel still pitches";
}

TEST_F(GunMountTest, ALockedPitchStaysLevel) {
  mount->limits.pitchLocked = 1;
  holdFire();
  // This target wants yaw (1, 0) and pitch 0.4, so the level barrel comes from the lock while the
  // turn still goes on.
  targetOff(5.0f, 2.0f, 0.0f);
  updateGunMount(mount, 0);
  EXPECT_EQ(mount->pitch, 0.0f);
  EXPECT_GT(mount->yawSine, 0.0f);
}

TEST_F(GunMountTest, ATargetStraightAboveTakesTheLargeReciprocalAndTheNextStepRenormalises) {
  // Straight above, the distance across is 0, and so is the wanted pair even after the large
  // reciprocal. A step then only shortens the pair: (0.6, 0.8) x 0.75 = (0.45, 0.6), and making it
  // a unit gives the old direction back.
  struct Case {
    float rate;
    float sineAbove, cosineAbove;  // after the step with the target above
    float sineAfter, cosineAfter;  // after the next, with the target on the right
  } cases[] = {
      // k 0.25: (0.45, 0.6) made a unit again; then (0.7, 0.6) made a unit.
      {0.25f, 0.6f, 0.8f, 0.759257f, 0.650791f},
      // k 1: the pair becomes (0, 0), and stays so through the large
      // reciprocal; the next step makes the wanted yaw a unit.
      {1.0f, 0.0f, 0.0f, 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    mount->limits.turnRate = c.rate;
    // A start off the axes shows that the direction is kept: from straight ahead, a reset to (0,
    // 1) would look the same.
    mount->yawSine = 0.6f;
    mount->yawCosine = 0.8f;
    mount->pitch = 0.0f;
    mount->tracker.target = nullptr;
    mount->tracker.searchCountdown = 0;
    holdFire();
    targetOff(0.0f, 5.0f, 0.0f);
    updateGunMount(mount, 0);
    ASSERT_EQ(getGunMountTarget(mount), player(0));
    EXPECT_NEAR(mount->yawSine, c.sineAbove, 1e-6);
    EXPECT_NEAR(mount->yawCosine, c.cosineAbove, 1e-6);
    // The wanted pitch is 5 x 1e6.
    EXPECT_NEAR(mount->pitch, 5e6 * c.rate, 1.0);
    targetOff(5.0f, 0.0f, 0.0f);
    updateGunMount(mount, 0);
    EXPECT_NEAR(mount->yawSine, c.sineAfter, 1e-6);
    EXPECT_NEAR(mount->yawCosine, c.cosineAfter, 1e-6);
    // Holds for the second case too, which comes from (0, 0): the full step puts the pair on the
    // wanted (1, 0).
    EXPECT_NEAR(std::hypot(mount->yawSine, mount->yawCosine), 1.0, 1e-6);
  }
}

TEST_F(GunMountTest, WithoutATargetNothingTurnsAndNothingFires) {
  // 30 across, against a range of 20, kept in the template as the square 400.
  targetOff(30.0f, 0.0f, 0.0f);  // out of range
  // Set by hand to show that an update with no target and an owner that stands still does not make
  // the frames stale.
  mount->framesValid = 1;
  for (int32_t k = 0; k < 20; k++) updateGunMount(mount, 0);
  EXPECT_EQ(getGunMountTarget(mount), nullptr);
  EXPECT_EQ(mount->yawCosine, 1.0f);
  EXPECT_EQ(mount->framesValid, 1u);
  EXPECT_EQ(boltsInUse(), 0);
  EXPECT_EQ(mount->shotCount, 0u);
}

// ---------------------------------------------------------------------------
// Fire
// ---------------------------------------------------------------------------

TEST_F(GunMountTest, AShotNeedsTheLineOfSightToEightTenthsOfTheWay) {
  // The muzzle is at x 20 and the target at x 30, so the line is tested as far as x 28. The ridge
  // at 24 to 26 stands before that point and blocks the shot; the one at 30 to 31 stands beyond it
  // and does not.
  struct Case {
    const char* what;
    int32_t wallFrom, wallTo;  // columns of the wall across rows 17..23, -1 none
    bool fires;
  } cases[] = {
      {"open ground", -1, -1, true},
      {"a ridge between", 24, 26, false},
      {"a ridge beyond the test point", 30, 31, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the bolt that an earlier case fired; otherwise the last case would count two.
    resetAllObjects();
    std::memset(worldGrid, 0, sizeof worldGrid);
    resetWorldGrid();
    for (int32_t z = 17; z <= 23 && c.wallFrom >= 0; z++)
      for (int32_t x = c.wallFrom; x <= c.wallTo; x++) worldGrid[z][x].height = 10.0f;
    // The edges are completed after the heights are set, so that they agree with the new ground.
    completeWorldGridEdges();
    mount->yawSine = 1.0f;  // already facing the target
    mount->yawCosine = 0.0f;
    mount->nextFireTime = 0.0f;
    mount->shotCount = 0;
    targetOff(10.0f, 0.0f, 0.0f);
    updateGunMount(mount, 1);
    EXPECT_EQ(boltsInUse(), c.fires ? 1 : 0);
    EXPECT_EQ(mount->shotCount, c.fires ? 1u : 0u);
    // A shot at clock 0 sets the next one half a second, 6 time units, later. A blocked shot
    // leaves the time alone, so the mount may try again on the next update.
    EXPECT_EQ(mount->nextFireTime, c.fires ? 6.0f : 0.0f);
  }
  // The ridge gone, the next update fires.
  std::memset(worldGrid, 0, sizeof worldGrid);
  resetWorldGrid();
  completeWorldGridEdges();
  updateGunMount(mount, 0);
  EXPECT_EQ(mount->shotCount, 1u);
}

TEST_F(GunMountTest, AShotNeedsAFreeBoltOfTheCreaturesSlots) {
  // Fills the slots a creature may use. The timers are long enough for the bolts to outlast the
  // test.
  for (int32_t i = kCreatureBoltsFirst; i < kCreatureBoltsEnd; i++) {
    bolts[i].object.activity = kBoltStraight;
    bolts[i].timer = 30.0f;
  }
  targetOff(0.0f, 0.0f, 10.0f);
  updateGunMount(mount, 1);
  EXPECT_EQ(mount->shotCount, 0u);
  // A shot that found no slot starts no wait. That is why the update below fires at once when a
  // slot comes free, with the clock unchanged.
  EXPECT_EQ(mount->nextFireTime, 0.0f);
  EXPECT_EQ(bolts[kCreatureBoltsEnd].object.activity, kBoltFree) << "no other slots";
  bolts[7].object.activity = kBoltFree;
  updateGunMount(mount, 0);
  EXPECT_EQ(mount->shotCount, 1u);
  EXPECT_EQ(bolts[7].object.activity, kBoltStraight);
}

TEST_F(GunMountTest, TheShotLeavesAlongTheBarrelWithTheTemplatesValues) {
  // A leaning owner at the seam: its muzzle lies past x 64.
  ownerRows(KvV3d{0.8f, -0.6f, 0}, KvV3d{0.6f, 0.8f, 0}, KvV3d{0, 0, 1}, KvV3d{63.5f, 1, 20});
  // Across the seam x 0.4 is the muzzle's 64.4, so the player is 6 ahead along z and the mount
  // need not turn.
  playerAt(0, KvV3d{0.4f, 2.2f, 26.0f});  // straight ahead of the barrel
  updateGunMount(mount, 1);
  ASSERT_EQ(getGunMountTarget(mount), player(0));
  ASSERT_EQ(mount->shotCount, 1u);
  const BoltObject& b = bolts[0];
  const GameObject& o = b.object;
  EXPECT_EQ(o.activity, kBoltStraight);
  EXPECT_EQ(o.behaviour, kBoltMainBehaviour);
  // From here to the timer the values are those of kStubTemplate: speed 0.3, kind 30, hit mask
  // 0x1391, damage 25 and a life of 40.
  EXPECT_EQ(o.speed, 0.3f);
  EXPECT_EQ(b.kind, 30);
  EXPECT_EQ(b.hitMask, 0x1391u);
  EXPECT_EQ(b.owner, &owner);
  EXPECT_EQ(b.damage, 25);
  EXPECT_EQ(b.timer, 40.0f);
  expectRows(o.frame, KvV3d{0.8f, -0.6f, 0}, KvV3d{0.6f, 0.8f, 0}, KvV3d{0, 0, 1},
             KvV3d{0.4f, 2.2f, 20});
  expectNear(frameRow(mount->barrelFrame, 3), KvV3d{64.4f, 2.2f, 20}, 1e-4);
}

TEST_F(GunMountTest, EveryFourthShotIsFollowedByAPauseFiveTimesAsLong) {
  targetOff(0.0f, 0.0f, 10.0f);
  std::vector<int32_t> shots;
  // One update per time unit, so a shot falls on the very tick at which the clock reaches the next
  // fire time.
  for (int32_t t = 0; t <= 100; t++) {
    gameClock = double(t);
    const uint32_t before = mount->shotCount;
    updateGunMount(mount, 1);
    if (mount->shotCount != before) shots.push_back(t);
  }
  // Half a second is 6 time units; after the fourth and the eighth, 30.
  EXPECT_EQ(shots, (std::vector<int32_t>{0, 6, 12, 18, 48, 54, 60, 66, 96}));
  // The ninth shot, at 96, opens a new group of four, so the short wait of 6 follows it.
  EXPECT_EQ(mount->nextFireTime, 102.0f);
}

// ---------------------------------------------------------------------------
// Life
// ---------------------------------------------------------------------------

struct MemoryLog {
  // Blocks and matrices share this count, so failAt can pick any step of a creation.
  int32_t calls = 0;
  int32_t failAt = -1;  // the call that fails, counting from 0
  int32_t blocks = 0;   // blocks out
};
// Global because the memory functions are plain function pointers, with no context to carry a log.
MemoryLog memoryLog;

void* loggedBlock(size_t bytes) {
  // The comparison uses the count before this call, so failAt 0 fails the first one. A failed call
  // hands out nothing and leaves blocks alone.
  if (memoryLog.calls++ == memoryLog.failAt) return nullptr;
  memoryLog.blocks++;
  return std::calloc(1, bytes);
}
void loggedFree(void* block) {
  // A free too many takes the count below 0, so a check for 0 catches both a leak and a double
  // free.
  memoryLog.blocks--;
  std::free(block);
}
KvMatrix* loggedMatrix() {
  if (memoryLog.calls++ == memoryLog.failAt) return nullptr;
  // Matrices are not counted in blocks; the tests watch them through the engine's pool records.
  return KvCreateMatrix();
}

TEST_F(GunMountTest, ACreationThatFailsFreesWhatItMade) {
  const GunMountMemory saved = gunMountMemory;
  gunMountMemory = GunMountMemory{loggedBlock, loggedFree, loggedMatrix};
  // The fixture's own mount already holds frames in the pool, so the checks compare with this
  // count and not with 0.
  const uint32_t records = KvCountPoolRecords();
  // A creation makes three calls, so these values let each of them fail once.
  for (int32_t failAt : {0, 1, 2}) {
    SCOPED_TRACE(failAt);
    memoryLog = MemoryLog{};
    memoryLog.failAt = failAt;
    EXPECT_EQ(createGunMount(&owner, &limits), nullptr);
    EXPECT_EQ(memoryLog.blocks, 0);
    EXPECT_EQ(KvCountPoolRecords(), records);
  }
  memoryLog = MemoryLog{};
  GunMount* made = createGunMount(&owner, &limits);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(memoryLog.calls, 3) << "the block and two frames";
  EXPECT_EQ(KvCountPoolRecords(), records + 2);
  EXPECT_EQ(destroyGunMount(made), 1);
  EXPECT_EQ(memoryLog.blocks, 0);
  EXPECT_EQ(KvCountPoolRecords(), records);
  // Put back before TearDown destroys the fixture's mount, which was made with these functions.
  gunMountMemory = saved;
  EXPECT_EQ(createGunMount(nullptr, &limits), nullptr);
  EXPECT_EQ(createGunMount(&owner, nullptr), nullptr);
}

TEST_F(GunMountTest, ANewMountCopiesItsTemplateAndFacesAheadLevel) {
  bsdSrandom(7);
  const BsdRandomState before = bsdRandomState;
  // Looks at the next number and then rewinds the generator, so the creation below draws the same
  // one.
  const int32_t draw = bsdRandom();
  bsdRandomState = before;
  GunMount* m = createGunMount(&owner, &limits);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->tracker.searchCountdown, draw & 15);
  // The lambda works out the second number after seed 7. Getting it here means the creation drew
  // exactly one. The lambda puts the running state back, so it does not matter which argument is
  // evaluated first.
  EXPECT_EQ(bsdRandom(), [] {
    BsdRandomState s = bsdSeededState(7);
    BsdRandomState keep = bsdRandomState;
    bsdRandomState = s;
    bsdRandom();
    const int32_t second = bsdRandom();
    bsdRandomState = keep;
    return second;
  }()) << "one draw";
  EXPECT_EQ(m->tag, 0x534Du);
  EXPECT_EQ(m->owner, &owner);
  EXPECT_EQ(m->limits.shotHitMask, 0x1391u);
  EXPECT_EQ(m->filter.typeMask, kTypePlayer);
  EXPECT_EQ(m->filter.callback, acceptAnyTarget);
  EXPECT_EQ(m->filter.maxDistanceSquared, 400.0f);
  // The base height 1 plus the barrel height 0.5.
  EXPECT_EQ(m->filter.muzzleHeight, 1.5f);
  // The tracker points at the filter inside its own mount, so each mount tracks by its own limits.
  EXPECT_EQ(m->tracker.filter, &m->filter);
  EXPECT_EQ(m->tracker.target, nullptr);
  EXPECT_EQ(m->yawSine, 0.0f);
  EXPECT_EQ(m->yawCosine, 1.0f);
  EXPECT_EQ(m->pitch, 0.0f);
  EXPECT_EQ(m->nextFireTime, 0.0f);
  EXPECT_EQ(m->shotCount, 0u);
  // The new frames are plain identity matrices at the origin, so they must count as stale until
  // the first aim puts them on the owner.
  EXPECT_EQ(m->framesValid, 0u);
  for (const KvMatrix* f : {m->baseFrame, m->barrelFrame})
    expectRows(f, KvV3d{1, 0, 0}, KvV3d{0, 1, 0}, KvV3d{0, 0, 1}, KvV3d{0, 0, 0});
  EXPECT_EQ(destroyGunMount(m), 1);
}

TEST_F(GunMountTest, DestroyRefusesABlockThatIsNotAMount) {
  GunMount notAMount{};
  EXPECT_EQ(destroyGunMount(&notAMount), 0);
  // The two bytes of the real tag 0x534D in the other order.
  notAMount.tag = 0x4D53;
  // These blocks are on the stack, so the tag has to be checked before anything is freed.
  EXPECT_EQ(destroyGunMount(&notAMount), 0);
  EXPECT_EQ(destroyGunMount(nullptr), 0);
}

TEST_F(GunMountTest, TheTargetCanBeHeld) {
  targetOff(0.0f, 0.0f, 5.0f);
  holdFire();
  updateGunMount(mount, 0);
  ASSERT_EQ(getGunMountTarget(mount), player(0));
  gameClock = 400.0;
  holdGunMountTarget(mount);
  // The hold lasts 180 time units from the clock: 400 + 180 = 580, or 15 seconds at 12 units a
  // second.
  EXPECT_FLOAT_EQ(mount->tracker.holdUntil, 580.0f);
  EXPECT_EQ(getGunMountTarget(nullptr), nullptr);
}

// ---------------------------------------------------------------------------
// The snapshot part
// ---------------------------------------------------------------------------

TEST_F(GunMountTest, ThePartIsTwentyBytesThenTheTrackersAndReadingMakesTheFramesStale) {
  mount->nextFireTime = 96.5f;
  mount->shotCount = 9;
  mount->yawSine = 0.6f;
  mount->yawCosine = -0.8f;
  mount->pitch = 0.25f;
  mount->tracker.target = player(0);
  mount->tracker.searchCountdown = 4;
  mount->tracker.holdUntil = 12.0f;
  uint8_t b[kGunMountPartBytes];
  // 20 bytes of the mount's own, five values of 4 bytes, and then 56 of the tracker's.
  ASSERT_EQ(kGunMountPartBytes, 76u);
  ASSERT_EQ(packGunMount(mount, b, sizeof b), 76u);
  EXPECT_EQ(getLittleFloat(b + 0), 96.5f);
  EXPECT_EQ(getLittle32(b + 4), 9u);
  EXPECT_EQ(getLittleFloat(b + 8), 0.6f);
  EXPECT_EQ(getLittleFloat(b + 12), -0.8f);
  EXPECT_EQ(getLittleFloat(b + 16), 0.25f);
  EXPECT_EQ(getLittle32(b + 20), kTypePlayer) << "the tracker's part follows";
  EXPECT_EQ(getLittle32(b + 24), 0u) << "acceptAnyTarget's index";
  // Pointers are not stored as such: the filter's callback and the target are written as indexes,
  // and reading turns them back into pointers.
  EXPECT_EQ(getLittle32(b + 36), 0u) << "player 0";
  EXPECT_EQ(getLittle32(b + 68), 4u);
  EXPECT_EQ(checkGunMountPart(b, sizeof b), 76);
  // One byte too few: the packer writes no part and returns 0.
  uint8_t small[75];
  EXPECT_EQ(packGunMount(mount, small, sizeof small), 0u);

  GunMount* back = createGunMount(&owner, &limits);
  ASSERT_NE(back, nullptr);
  // Makes the frames valid first, so that the 0 after unpacking is seen to come from the reading.
  aimGunMount(back);
  ASSERT_EQ(back->framesValid, 1u);
  ASSERT_EQ(unpackGunMount(back, b, sizeof b), 76);
  EXPECT_EQ(back->nextFireTime, 96.5f);
  EXPECT_EQ(back->shotCount, 9u);
  EXPECT_EQ(back->yawSine, 0.6f);
  EXPECT_EQ(back->yawCosine, -0.8f);
  EXPECT_EQ(back->pitch, 0.25f);
  EXPECT_EQ(back->tracker.target, player(0));
  EXPECT_EQ(back->tracker.searchCountdown, 4);
  // Reading must leave this pointing into the mount that was read, not into the one that was
  // packed.
  EXPECT_EQ(back->tracker.filter, &back->filter);
  EXPECT_EQ(back->framesValid, 0u);

  // Through a file.
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // The last argument chooses the direction: 1 writes the part and 0 reads it.
  ASSERT_EQ(serializeGunMount(mount, file, 1), 0);
  EXPECT_EQ(std::ftell(file), 76L);
  // A stream that was written must be repositioned before it is read. The shot count is then
  // changed so that only the file can bring the 9 back.
  std::rewind(file);
  back->shotCount = 0;
  ASSERT_EQ(serializeGunMount(back, file, 0), 0);
  EXPECT_EQ(back->shotCount, 9u);
  EXPECT_EQ(serializeGunMount(back, file, 0), -1) << "the file has ended";
  std::fclose(file);
  EXPECT_EQ(destroyGunMount(back), 1);
}

TEST_F(GunMountTest, ADamagedPartIsRefusedAndChangesNothing) {
  const uint32_t nan = std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN());
  const uint32_t inf = std::bit_cast<uint32_t>(std::numeric_limits<float>::infinity());
  // at is the byte offset of the 4 bytes to overwrite. Offsets below 20 are the mount's own values
  // and those from 20 on belong to the tracker.
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"a next fire time that is not a number", 0, nan},
      {"an infinite yaw sine", 8, inf},
      {"a yaw cosine that is not a number", 12, nan},
      {"an infinite pitch", 16, inf},
      {"the tracker's filter index 7", 24, 7},
      {"the tracker's velocity not a number", 60, nan},
      {"the tracker's hold time infinite", 72, inf},
  };
  uint8_t good[kGunMountPartBytes];
  ASSERT_EQ(packGunMount(mount, good, sizeof good), 76u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t b[kGunMountPartBytes];
    // Each case starts from the good part, so a refusal comes from the one damaged value.
    std::memcpy(b, good, sizeof b);
    putLittle32(b + c.at, c.value);
    EXPECT_EQ(checkGunMountPart(b, sizeof b), -1);
    // These three values differ from what reading the part would leave, 0 in each, so a part that
    // was half read before its refusal would show.
    mount->shotCount = 3;
    mount->framesValid = 1;
    mount->tracker.searchCountdown = 2;
    EXPECT_EQ(unpackGunMount(mount, b, sizeof b), -1);
    EXPECT_EQ(mount->shotCount, 3u);
    EXPECT_EQ(mount->framesValid, 1u);
    EXPECT_EQ(mount->tracker.searchCountdown, 2);
  }
  EXPECT_EQ(checkGunMountPart(good, sizeof good - 1), -1);
  EXPECT_EQ(unpackGunMount(mount, good, sizeof good - 1), -1);
  // The good part still passes, so the refusals above come from the damage and the missing byte.
  EXPECT_EQ(checkGunMountPart(good, sizeof good), 76);
}

// ---------------------------------------------------------------------------
// Drawing, in the program's own view
// ---------------------------------------------------------------------------

std::vector<KvClump*> drawnClumps;

// The stub owner draws its mount before and after its own model.
int32_t drawMountBefore(GameObject* object, int32_t) {
  // Pass 0 notes the camera's side in gunMountView. With the camera below, it also draws the parts
  // at once, before the hull.
  drawGunMount(static_cast<GunMount*>(object->parts), 0, 0);
  return 1;
}
void drawMountAfter(GameObject* object) {
  // The later pass draws the parts over the hull, unless pass 0 has already drawn them.
  drawGunMount(static_cast<GunMount*>(object->parts), 2, 0);
}

// Draws a mount on a simple owner through the real viewport and logs the clumps in the order the
// renderer gets them. drawFrom does one such drawing for a chosen eye.
class GunMountViewTest : public ActorPlayTest {
 protected:
  void SetUp() override {
    ActorPlayTest::SetUp();
    ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
    enterScreenMode(startPlay());
    stepPaletteFade(10.0f);
    // A dark hull, a pale base, a red first barrel part on the base's left
    // and a blue second one on its right, both sticking out ahead of the
    // hull: seen from the right the first part is the farther one, drawn
    // first.
    hull = blockModel(0.3f, 0.3f, 0.35f, KvV3d{1.0f, 0.5f, 1.4f}, KvV3d{0, 0, 0});
    base = blockModel(0.8f, 0.8f, 0.6f, KvV3d{0.6f, 0.3f, 0.6f}, KvV3d{0, 0.15f, 0});
    first = blockModel(0.9f, 0.15f, 0.1f, KvV3d{0.1f, 0.1f, 1.2f}, KvV3d{-0.15f, 0, 0.6f});
    second = blockModel(0.1f, 0.2f, 0.9f, KvV3d{0.1f, 0.1f, 1.2f}, KvV3d{0.15f, 0, 0.6f});
    ASSERT_TRUE(hull && base && first && second);
    // The three entries of a set hold the same model, so the detail level chosen cannot change the
    // order or the picture.
    for (int32_t i = 0; i < 3; i++) {
      hullSet[i] = hull;
      baseSet[i] = base;
      firstSet[i] = first;
      secondSet[i] = second;
    }
    limits = kStubTemplate;
    limits.baseModel = baseSet;
    limits.firstBarrel = firstSet;
    limits.secondBarrel = secondSet;
    // The heights are changed before the creation, because the mount copies the template then.
    limits.baseHeight = 0.25f;
    limits.barrelHeight = 0.3f;
    owner.frame = KvCreateMatrix();
    KvTranslateMatrix(owner.frame, 20.5f, 8.0f, 20.5f, kKvCombineReplace);
    owner.clumps = hullSet;
    owner.lodScale = 256;
    owner.typeCode = kTypeBoss;
    owner.preRender = drawMountBefore;
    owner.postRender = drawMountAfter;
    mount = createGunMount(&owner, &limits);
    ASSERT_NE(mount, nullptr);
    // The two draw functions above cast parts to a GunMount, so it has to be set before the owner
    // is drawn.
    owner.parts = mount;
    mount->yawSine = 0.3f;
    // Keeps the pair a unit: 0.3 squared is 0.09, and the root of 0.91 is about 0.954.
    mount->yawCosine = float(std::sqrt(1.0 - 0.09));
    mount->pitch = 0.35f;
    savedHook = kvEngine->device.clumpHook;
    // The hook is a plain function pointer, so the lambda captures nothing and the log is global.
    kvEngine->device.clumpHook = [](KvClump* c) { drawnClumps.push_back(c); };
  }
  void TearDown() override {
    kvEngine->device.clumpHook = savedHook;
    if (mount) destroyGunMount(mount);
    if (owner.frame) KvDestroyMatrix(owner.frame);
    // Frees the four models once; the sets only repeat their pointers. The null checks cover a
    // SetUp that stopped early.
    for (KvClump* c : {hull, base, first, second})
      if (c) KvDestroyClump(c);
    ActorPlayTest::TearDown();
  }

  // The camera at the owner's position moved by offset, looking at the
  // mount; the owner drawn as the view draws an object, then shown.
  void drawFrom(const KvV3d& offset) {
    const KvV3d at{20.5f, 8.4f, 20.5f};
    const KvV3d eye{at.x + offset.x, at.y + offset.y, at.z + offset.z};
    // The reset clears the turn left by an earlier drawing before the camera is placed and pointed
    // again.
    KvResetCameraView(viewportCamera);
    KvSetCameraPosition(viewportCamera, eye.x, eye.y, eye.z);
    KvPointCamera(viewportCamera, at.x - eye.x, at.y - eye.y, at.z - eye.z);
    setCameraPositionCache(eye.x, eye.y, eye.z);
    // The log then holds this drawing alone.
    drawnClumps.clear();
    // A failed ASSERT here leaves drawFrom but not the test that called it.
    ASSERT_EQ(beginViewportUpdate(), 1);
    KvClearCameraViewport(viewportCamera);
    // The object is drawn with the level's shade tables; the engine's own are put back before the
    // viewport is closed.
    useShadeTables(levelShadeTables);
    drawObject(&owner, &eye);
    useShadeTables(engineShadeTables);
    KvInvalidateCamera(viewportCamera);
    endViewportUpdate();
    presentViewport();
  }

  GameObject owner{};
  KvClump *hull = nullptr, *base = nullptr, *first = nullptr, *second = nullptr;
  KvClump* hullSet[3] = {};
  KvClump* baseSet[3] = {};
  KvClump* firstSet[3] = {};
  KvClump* secondSet[3] = {};
  GunMountTemplate limits{};
  GunMount* mount = nullptr;
  void (*savedHook)(KvClump*) = nullptr;
};

TEST_F(GunMountViewTest, TheCamerasSideDecidesTheOrderOfTheParts) {
  // The farther barrel part comes first and the nearer one last, with the base between them: from
  // the right 2, 1, 3 and from the left 3, 1, 2. The hull goes before the parts, except from
  // below, where it comes after them.
  struct Case {
    const char* what;
    KvV3d eye;  // from the mount
    int32_t below, right;
    std::vector<int32_t> order;  // 0 hull, 1 base, 2 first barrel, 3 second barrel
    uint64_t checksum;
  } cases[] = {
      {"above", {0.3f, 2.2f, -0.5f}, 0, 1, {0, 2, 1, 3}, 0x3efd483b8f8cbebdull},
      {"below: before the hull", {0.45f, -2.2f, 0.9f}, 1, 1, {2, 1, 3, 0}, 0x2167838ae81437b1ull},
      {"left", {-2.2f, 0.45f, 0.4f}, 0, 0, {0, 3, 1, 2}, 0xb64c5f189aeeabd9ull},
      {"right", {2.2f, 0.45f, 0.4f}, 0, 1, {0, 2, 1, 3}, 0x125cea51918bee59ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drawFrom(c.eye);
    EXPECT_EQ(gunMountView.below, c.below);
    EXPECT_EQ(gunMountView.right, c.right);
    // Listed by the numbers that order uses, so a pointer's place in this array is its number.
    const KvClump* parts[4] = {hull, base, first, second};
    std::vector<int32_t> order;
    for (KvClump* d : drawnClumps)
      for (int32_t i = 0; i < 4; i++)
        if (d == parts[i]) order.push_back(i);
    EXPECT_EQ(order, c.order);
    EXPECT_TRUE(matchesGolden(capturedPicture(), c.checksum, c.what));
  }
}

TEST_F(GunMountViewTest, TheLaterPassUsesTheSideChosenInPassZero) {
  drawFrom(KvV3d{2.2f, 0.45f, 0.4f});  // right
  ASSERT_EQ(gunMountView.right, 1);
  // The camera goes to the left before the later pass: the order stays.
  KvResetCameraView(viewportCamera);
  // The eye of the case on the left: (20.5, 8.4, 20.5) moved by (-2.2, 0.45, 0.4).
  KvSetCameraPosition(viewportCamera, 18.3f, 8.85f, 20.9f);
  KvPointCamera(viewportCamera, 2.2f, -0.45f, -0.4f);
  drawnClumps.clear();
  ASSERT_EQ(beginViewportUpdate(), 1);
  drawGunMount(mount, 2, 0);
  endViewportUpdate();
  // The order for the right side, though the camera is now on the left, which would give second,
  // base, first.
  EXPECT_EQ(drawnClumps, (std::vector<KvClump*>{first, base, second}));
  // Pass 0 with the camera below draws there and then; the later pass then
  // draws nothing.
  gunMountView.below = 1;
  drawnClumps.clear();
  ASSERT_EQ(beginViewportUpdate(), 1);
  drawGunMount(mount, 2, 0);
  endViewportUpdate();
  EXPECT_TRUE(drawnClumps.empty());
}

}  // namespace
