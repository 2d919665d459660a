// The frame of the human thinks, the shared activity steps and the
// tracking of the human nearest to the local player.
#include <gtest/gtest.h>

#include <cmath>

#include "actors/player.h"
#include "tests/actors/human_fixture.h"

namespace {

using HumanStepTest = HumanTest;

// Stands in for a walk rule that changes the activity under way, to show what the frame then
// leaves out.
bool stopWalking(HumanObject* h) {
  setHumanState(&h->object, kHumanIdle);
  return false;
}
// Shared by the whole file, so a test sets it to zero before counting.
int32_t arrivals = 0;
// Leaves the human as it is and only counts, which shows whose rules a think has used.
bool countArrival(HumanObject*) {
  arrivals++;
  return true;
}

// The human is unlinked from its cell before the calls, so a cell found afterwards can only have
// been set by that frame. The tracking is made visible in the same way, by clearing nearestHuman.
TEST_F(HumanStepTest, TheFrameRunsTheActivitysStepThenTheCellAndTheTracking) {
  GameObject* local = &players[0].object;
  // One unit from the human, well within call, so a null nearestHuman means that the tracking was
  // not reached.
  setObjectPosition(local, KvV3d{10.5f, 0.0f, 11.5f});
  // Hidden activities return at once: no cell, no tracking.
  for (uint32_t a : {kHumanNone, kHumanCarried, kHumanConcealed}) {
    SCOPED_TRACE(a);
    HumanObject& h = place(0, 10.5f, 0.0f, 10.5f, 0.0f, a);
    unlinkObjectFromCell(h.object.cell, &h.object);
    nearestHuman = nullptr;
    gatherThink(&h.object);
    EXPECT_EQ(h.object.cell, nullptr);
    EXPECT_EQ(nearestHuman, nullptr);
  }
  // Walking without rules: the human stands, in its cell, and answers the
  // call.
  HumanObject& h = place(0, 10.5f, 0.0f, 10.5f, 0.0f, kHumanWalk);
  // A speed that would show in the position if the human moved without a walk rule.
  h.object.speed = 0.01f;
  unlinkObjectFromCell(h.object.cell, &h.object);
  fightThink(&h.object);
  EXPECT_FLOAT_EQ(position(&h.object).z, 10.5f);
  EXPECT_EQ(h.object.cell, &worldGrid[10][10]);
  EXPECT_EQ(nearestHuman, &h.object);
  // A rule that changes the activity ends the frame.
  humanRules[kHumanFight].walk = stopWalking;
  nearestHuman = nullptr;
  unlinkObjectFromCell(h.object.cell, &h.object);
  fightThink(&h.object);
  EXPECT_EQ(h.object.activity, uint32_t(kHumanIdle));
  EXPECT_EQ(h.object.cell, nullptr);
  EXPECT_EQ(nearestHuman, nullptr);
  // Each behaviour's think runs its own rules.
  humanRules[kHumanSeek].arrive = countArrival;
  h.object.activity = kHumanArrived;
  arrivals = 0;
  seekThink(&h.object);
  gatherThink(&h.object);
  // Both thinks were given the same arrived human, but only the seekers have the counting rule:
  // one arrival, not two.
  EXPECT_EQ(arrivals, 1);
  // A behaviour beyond the table: the idle think; the activity is kept.
  setHumanBehaviour(&h.object, 12, kHumanSeized);
  EXPECT_EQ(h.object.think, idleThink);
  h.object.think(&h.object);
  EXPECT_EQ(h.object.activity, uint32_t(kHumanSeized));
}

// Two things end the idling: the timer, or a grudge together with an attacker. A client still
// plays the animation and the turn but keeps the activity, since changing it is left to the host.
TEST_F(HumanStepTest, AnIdleHumanWalksOnWhenItsTimePassesOrItIsAttacked) {
  for (bool client : {false, true}) {
    SCOPED_TRACE(client);
    HumanObject& h = place(0, 10.5f, 0.0f, 10.5f, 0.0f, kHumanIdle);
    h.idleVariant = 0;
    h.animStep = 0;
    h.animFrame = 0;
    h.animDirection = 0;
    // The clock starts at 100, so the first step falls before this time and the one at 106 after
    // it.
    h.timer = 105.0f;
    h.targetPoint = KvV3d{20.5f, 0.0f, 10.5f};
    if (client) networkClient();
    humanIdleStep(&h);
    EXPECT_EQ(h.animFirst, 41u) << "the short idle range";
    EXPECT_EQ(h.animStep, 1u);
    // Row 2 of the frame is the facing. It starts along z and the point lies ten units along x, so
    // a positive x means that the turn has begun.
    EXPECT_GT(frameRow(h.object.frame, 2).x, 0.0f) << "turning towards its point";
    EXPECT_EQ(h.object.activity, uint32_t(kHumanIdle));
    gameClock = 106.0;
    humanIdleStep(&h);
    EXPECT_EQ(h.object.activity, client ? uint32_t(kHumanIdle) : uint32_t(kHumanWalk));
    // A grudge with its attacker wakes it before its time.
    h.object.activity = kHumanIdle;
    // Far ahead of the clock at 106, so only the grudge, which lasts until 300, can wake it.
    h.timer = 500.0f;
    h.angryUntil = 300.0f;
    h.object.lastAttacker = record(kPoolYeti, 0);
    humanIdleStep(&h);
    EXPECT_EQ(h.object.activity, client ? uint32_t(kHumanIdle) : uint32_t(kHumanWalk));
    // The client pass needs the host rules off and both passes need the same starting clock, so
    // mode and clock are put back here.
    networkGame = 0;
    gameClock = 100.0;
  }
  HumanObject& h = place(1, 10.5f, 0.0f, 10.5f, 0.0f, kHumanIdle);
  // The variant picks the idle range: 0 gave the short one from 41, 3 gives 61 to 84.
  h.idleVariant = 3;
  humanIdleStep(&h);
  EXPECT_EQ(h.animFirst, 61u);
  EXPECT_EQ(h.animLast, 84u);
}

TEST_F(HumanStepTest, SpinningTurnsNinetyDegreesATimeUnitAndShiveringBobs) {
  HumanObject& h = place(0, 10.5f, 0.0f, 10.5f, 0.0f, kHumanStand);
  setHumanState(&h.object, kHumanSpin);
  humanSpinStep(&h);
  EXPECT_EQ(h.animFrame, 2u);
  const KvV3d f = frameRow(h.object.frame, 2);
  // The facing goes from z to x. The sign is left open, so either direction of turn passes.
  EXPECT_NEAR(std::fabs(f.x), 1.0f, 1e-5f) << "a quarter turn";
  EXPECT_NEAR(f.z, 0.0f, 1e-5f);
  EXPECT_FLOAT_EQ(position(&h.object).x, 10.5f) << "on the spot";
  gameClock = 124.5;
  humanSpinStep(&h);
  EXPECT_EQ(h.object.activity, uint32_t(kHumanWalk));

  setHumanState(&h.object, kHumanShiver);
  // Up on one step and back down on the next; two rounds show that the height does not drift.
  const float heights[4] = {0.005f, 0.0f, 0.005f, 0.0f};
  for (float y : heights) {
    humanShiverStep(&h);
    EXPECT_NEAR(position(&h.object).y, y, 1e-6f);
  }
}

TEST_F(HumanStepTest, AHumanHeldByABirdHangsUnderIt) {
  GameObject* bird = stub(kPoolBirds, 0, 20.5f, 3.0f, 30.5f, 1);
  // Replacing the matrix wipes out the position the stub was given, so the bird has to be moved
  // back to its place after the turn.
  KvRotateMatrix(bird->frame, 0.0f, 1.0f, 0.0f, 90.0f, kKvCombineReplace);
  KvTranslateMatrix(bird->frame, 20.5f, 3.0f, 30.5f, kKvCombinePost);
  HumanObject& h = place(0, 10.5f, 0.0f, 10.5f, 0.0f, kHumanStand);
  h.carrier = bird;
  setHumanState(&h.object, kHumanHeldByBird);
  // Given again after the change of state, so that the step finds the bird whatever the change did
  // to this field.
  h.carrier = bird;
  humanHeldByBirdStep(&h);
  const KvV3d p = position(&h.object);
  EXPECT_NEAR(p.x, 20.5f, 1e-5f);
  // The human hangs 0.01 below the bird's height of 3.
  EXPECT_NEAR(p.y, 2.99f, 1e-5f);
  EXPECT_NEAR(p.z, 30.5f, 1e-5f);
  EXPECT_NEAR(frameRow(h.object.frame, 1).y, -1.0f, 1e-5f) << "upside down";
  // Right kept and up reversed amount to half a turn about the bird's right axis.
  EXPECT_NEAR(frameRow(h.object.frame, 0).z, -1.0f, 1e-5f) << "the bird's right kept";
  EXPECT_EQ(h.animFrame, 142u);
}

// The surface under the landing point decides: kinds 1 and 3 kill and count a lost human, 0 and 2
// do not. A solid building is met first and keeps the human off the water.
TEST_F(HumanStepTest, AFallingHumanLandsOrIsKilledOnWater) {
  struct Case {
    uint32_t surface;
    bool onBuilding;
    uint32_t after;
    int32_t lost;
  } cases[] = {
      {0, false, kHumanWalk, 0},  {1, false, kHumanDying, 1},
      {3, false, kHumanDying, 1}, {2, false, kHumanWalk, 0},  // kind 2 takes no life
      {1, true, kHumanWalk, 0},                               // a building over the water holds it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.surface << " " << c.onBuilding);
    humansLost = 0;
    setSurface(10, 10, c.surface);
    HumanObject& h = place(0, 10.5f, 0.3f, 10.5f, 0.0f, kHumanStand);
    if (c.onBuilding) solidBlock(0, 10, 10, 0.1f);
    h.object.speed = 0.0f;
    setHumanState(&h.object, kHumanFall);
    double y = 0.3, speed = 0.0;
    int32_t frames = 0;
    // The limit of 20 ends the loop if the human never lands.
    while (h.object.activity == kHumanFall && frames < 20) {
      humanFallStep(&h);
      frames++;
      // The landing frame puts the human on the ground instead of at the computed height, so only
      // frames still in the fall are compared.
      if (h.object.activity == kHumanFall) {
        speed += 0.0204375;
        y -= speed;
        EXPECT_NEAR(position(&h.object).y, y, 1e-5f);
      }
    }
    // The fall adds up to 0.0204375 times 1, 3, 6, 10 and 15. After four frames it is 0.204, which
    // leaves 0.096, just under the building's top at 0.1; the ground at 0 takes a fifth frame,
    // with 0.307.
    EXPECT_EQ(frames, c.onBuilding ? 4 : 5);
    EXPECT_EQ(h.object.activity, c.after);
    EXPECT_EQ(humansLost, c.lost);
    EXPECT_FLOAT_EQ(position(&h.object).y, c.onBuilding ? 0.1f : 0.0f) << "on the ground";
    // The rows share the pool and the grid, so the building and the water are taken away again for
    // the next row.
    stubRows[kPoolBuildings][0].solid = false;
    record(kPoolBuildings, 0)->setState(record(kPoolBuildings, 0), 0);
    setSurface(10, 10, 0);
  }
}

TEST_F(HumanStepTest, ADyingHumanFallsBackSlidesAndSinks) {
  HumanObject& h = place(0, 10.5f, 0.1f, 10.5f, 0.0f, kHumanWalk);
  // The human is caught in the middle of its walk range, so the range from 135 seen below must
  // come from the dying step.
  h.animFirst = 99;
  h.animLast = 106;
  h.animFrame = 102;
  h.animDirection = 1;
  setHumanState(&h.object, kHumanDying);
  EXPECT_EQ(h.object.lodScale, 256u);
  humanDyingStep(&h);
  EXPECT_EQ(h.animStep, 1u);
  EXPECT_EQ(h.animFirst, 135u);
  // A negative speed slides it against its facing. It faces along z, so z falls by 0.01 a frame,
  // and the height falls by the same amount.
  EXPECT_FLOAT_EQ(h.object.speed, -0.01f);
  // Step 1: backwards along its facing, down by the speed, not below the
  // ground; the held frame waits for the fall to play out.
  for (int32_t k = 1; k <= 3; k++) {
    gameClock = 100.0 + k;
    stepHumanAnimation(&h);
    humanDyingStep(&h);
    EXPECT_NEAR(position(&h.object).z, 10.5f - 0.01f * float(k), 1e-5f);
    EXPECT_NEAR(position(&h.object).y, 0.1f - 0.01f * float(k), 1e-5f);
    EXPECT_EQ(h.animStep, 1u);
  }
  gameClock = 113.0;
  stepHumanAnimation(&h);
  // One frame a time unit: 13 units after 100, the range from 135 has reached 148.
  EXPECT_EQ(h.animFrame, 148u);
  humanDyingStep(&h);
  EXPECT_EQ(h.animStep, 2u);
  EXPECT_EQ(h.animFrame, 149u);
  EXPECT_FLOAT_EQ(h.object.speed, 0.01f);
  // Step 2: it sinks to the ground and lies there.
  const float z = position(&h.object).z;
  // At most 0.07 of height is left after the three checked frames. Ten steps of 0.01 would go
  // below zero, so this also tests the stop at the ground.
  for (int32_t k = 0; k < 10; k++) humanDyingStep(&h);
  EXPECT_FLOAT_EQ(position(&h.object).y, 0.0f);
  EXPECT_FLOAT_EQ(position(&h.object).z, z) << "no more sliding";
  gameClock = 400.0;
  stepHumanAnimation(&h);
  EXPECT_EQ(h.animFrame, 149u) << "held";
  EXPECT_EQ(h.object.activity, uint32_t(kHumanDying)) << "until it is killed again";
}

TEST_F(HumanStepTest, ABittenHumanWritesAndTurnsInfected) {
  HumanObject& h = place(0, 10.5f, 0.0f, 10.5f, 0.0f, kHumanWalk);
  setHumanState(&h.object, kHumanBitten);
  // The animation swings between 0 and 3 and back, six time units a round: at 6 it is at 0 again
  // and at 8 at 2.
  const uint32_t frames[] = {0, 1, 2, 3, 2, 1, 0, 1, 2};
  for (uint32_t k = 0; k < std::size(frames); k++) {
    gameClock = 100.0 + k;
    stepHumanAnimation(&h);
    EXPECT_EQ(h.animFrame, frames[k]) << k;
    humanBittenStep(&h);
  }
  // 180.5 time units after the loop's first frame the bite has run its course. Behaviour, activity
  // and kind change in the same step.
  gameClock = 280.5;
  humanBittenStep(&h);
  EXPECT_EQ(h.object.behaviour, uint32_t(kHumanInfectedBehaviour));
  EXPECT_EQ(h.object.activity, uint32_t(kHumanWalk));
  EXPECT_EQ(h.humanKind, kHumanInfected);
}

TEST_F(HumanStepTest, AtTheWaterAHumanTakesARaftOrWalksOnWhenTheWayIsFree) {
  // Water ahead: it waits.
  setSurface(10, 11, 1);
  HumanObject& h = place(0, 10.5f, 0.0f, 10.95f, 0.0f, kHumanWalk);
  // Its walk plays on (the idle range waits for it), at its speed.
  h.animFirst = 99;
  h.animLast = 106;
  h.animFrame = 100;
  h.animStart = 99.0f;
  // The probe looks one step ahead: 10.95 plus 0.1 is 11.05, just over the edge into the wet cell
  // 11.
  h.object.speed = 0.1f;
  h.targetPoint = KvV3d{10.5f, 0.0f, 20.0f};  // over the water
  setHumanState(&h.object, kHumanWaitAtWater);
  humanWaitAtWaterStep(&h);
  EXPECT_EQ(h.object.activity, uint32_t(kHumanWaitAtWater)) << "the step ahead is wet";
  EXPECT_FLOAT_EQ(position(&h.object).z, 10.95f) << "the probe leaves it where it stood";
  // A raft in use but not waiting: not taken; the first in use waiting
  // within 2 units: taken.
  GameObject* raft = stub(kPoolRaft, 0, 10.5f, 0.0f, 12.5f, 1);
  // The raft is 1.55 units away, near enough, so only its state keeps the human from taking it.
  humanWaitAtWaterStep(&h);
  EXPECT_EQ(h.object.activity, uint32_t(kHumanWaitAtWater));
  raft->setState(raft, 3);
  humanWaitAtWaterStep(&h);
  EXPECT_EQ(h.object.activity, uint32_t(kHumanBoardRaft));
  EXPECT_EQ(h.raft, raft);
  humanBoardRaftStep(&h);
  EXPECT_EQ(h.object.activity, uint32_t(kHumanOnRaft));
  // The count goes up on boarding and down again when the human gets off, so the two must stay in
  // balance.
  EXPECT_EQ(standInRaftRiders, 1);
  humanOnRaftStep(&h);
  EXPECT_EQ(h.object.activity, uint32_t(kHumanOnRaft));
  raft->setState(raft, 2);  // at a stop
  humanOnRaftStep(&h);
  EXPECT_EQ(h.object.activity, uint32_t(kHumanLeaveRaft));
  EXPECT_EQ(standInRaftRiders, 0);
  // The raft is turned across the human's own facing, so a move along x shows that the raft's
  // heading decides where the human gets off.
  KvRotateMatrix(raft->frame, 0.0f, 1.0f, 0.0f, 90.0f, kKvCombineReplace);
  KvTranslateMatrix(raft->frame, 10.5f, 0.0f, 12.5f, kKvCombinePost);
  const KvV3d before = position(&h.object);
  humanLeaveRaftStep(&h);
  EXPECT_NEAR(position(&h.object).x, before.x + 1.0f, 1e-5f) << "a unit along the raft";
  EXPECT_EQ(h.object.activity, uint32_t(kHumanWalk));

  // Turned away from the water, the way is free.
  setSurface(10, 11, 0);
  HumanObject& w = place(1, 10.5f, 0.0f, 10.95f, 180.0f, kHumanWalk);
  w.targetPoint = KvV3d{10.5f, 0.0f, 2.0f};
  setHumanState(&w.object, kHumanWaitAtWater);
  humanWaitAtWaterStep(&w);
  EXPECT_EQ(w.object.activity, uint32_t(kHumanWalk));
}

TEST_F(HumanStepTest, AGliderFliesToItsTargetAndIsSetDownThere) {
  // Static, so that the hook's lambda can reach it without a capture.
  static GameObject* glider = nullptr;
  glider = collectable(5);
  levelHooks.allocateCollectable = [] { return glider; };
  GameObject* target = stub(kPoolBuildings, 4, 10.5f, 0.0f, 14.5f, 1);
  target->typeCode = kTypeTurret;
  HumanObject& h = place(0, 10.5f, 0.5f, 10.5f, 0.0f, kHumanWalk);
  h.target = target;
  setHumanState(&h.object, kHumanGlide);
  int32_t frames = 0;
  while (h.object.activity == kHumanGlide && frames < 200) {
    humanGlideStep(&h);
    frames++;
  }
  EXPECT_EQ(h.object.activity, uint32_t(kHumanArrived));
  // Four units at 0.05 would be 80 frames. The lower bound leaves room for an arrival somewhat
  // short of the target's centre.
  EXPECT_GT(frames, 60) << "four units at 0.05";
  EXPECT_EQ(getObjectState(glider), 2u) << "the glider lands where the human came down";
  EXPECT_EQ(glider->kind, 0x400000u);
  EXPECT_NEAR(position(glider).z, position(&h.object).z, 1e-5f);

  // Near a hoop the glide turns into the hoop course.
  GameObject* hoop = stub(kPoolBuildings, 6, 30.5f, 2.0f, 10.5f, 1);
  hoopList[0] = hoop;
  hoopCount = 1;
  // One unit from the hoop at the same height, and heading for it. The turret is still its target,
  // so the test sees the hoop take its place.
  HumanObject& g = place(1, 29.5f, 2.0f, 10.5f, 90.0f, kHumanWalk);
  g.target = target;
  setHumanState(&g.object, kHumanGlide);
  humanGlideStep(&g);
  EXPECT_EQ(g.object.behaviour, uint32_t(kHumanHoopCourse));
  EXPECT_EQ(g.object.activity, uint32_t(kHumanGlide));
  EXPECT_EQ(g.target, hoop);
  // Towards a hoop (a plain building) it only flies.
  const KvV3d before = position(&g.object);
  humanGlideStep(&g);
  EXPECT_NE(position(&g.object).x, before.x);
  EXPECT_EQ(g.object.activity, uint32_t(kHumanGlide));
}

TEST_F(HumanStepTest, TheNearestHumanWithinFourUnitsAnswersTheCall) {
  GameObject* local = &players[0].object;
  setObjectPosition(local, KvV3d{10.5f, 1.0f, 10.5f});
  struct Case {
    KvV3d at;
    uint32_t activity;
  } cases[] = {
      {{13.5f, 1.0f, 10.5f}, kHumanWalk},         // 3 units
      {{10.5f, 1.0f, 12.5f}, kHumanDying},        // nearer, but dying
      {{12.0f, 1.0f, 10.5f}, kHumanWaitAtWater},  // 1.5 units: the nearest
      {{10.5f, 5.2f, 10.5f}, kHumanIdle},         // 4.2 units up
      {{63.5f, 1.0f, 10.5f}, kHumanArrived},      // 11 units round the edge
  };
  // The tracking keeps the best human so far across calls, so it starts from none.
  nearestHuman = nullptr;
  for (int32_t i = 0; i < 5; i++) {
    HumanObject& h = place(i, cases[i].at.x, cases[i].at.y, cases[i].at.z, 0.0f, cases[i].activity);
    trackNearestHuman(&h);
  }
  EXPECT_EQ(nearestHuman, &human(2).object);
  // Distances are kept squared: 1.5 units give 2.25, and the limit of 4 units gives 16.
  EXPECT_FLOAT_EQ(nearestHumanDistance, 2.25f);
  // Beyond 4 units in three dimensions: none.
  nearestHuman = nullptr;
  trackNearestHuman(&human(3));
  EXPECT_EQ(nearestHuman, nullptr);
  // Clearing nearestHuman is enough to start over: the distance is back at the limit of 16
  // although it was 2.25 before.
  EXPECT_FLOAT_EQ(nearestHumanDistance, 16.0f);
  // The world is 64 units round, so x 63 and x 1 are 62 apart one way and 2 the other.
  HumanObject& edge = place(5, 63.0f, 1.0f, 10.5f, 0.0f, kHumanIdle);
  setObjectPosition(local, KvV3d{1.0f, 1.0f, 10.5f});
  trackNearestHuman(&edge);
  EXPECT_EQ(nearestHuman, &edge.object) << "two units round the world's edge";
  // A human angry with the local player does not answer it.
  nearestHuman = nullptr;
  // The same human at the same spot has just answered, so only the grudge can make the difference.
  // It lasts until 200, well past the clock.
  edge.angryUntil = 200.0f;
  edge.object.lastAttacker = local;
  trackNearestHuman(&edge);
  EXPECT_EQ(nearestHuman, nullptr);
}

}  // namespace
