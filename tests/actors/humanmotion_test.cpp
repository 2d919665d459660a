// The human steps of movement: the animation ranges, one frame of walking
// (facing, ground, water, steps, beacon areas, queueing), the routes over
// a city's graph, the trail and the searches.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/actors/human_fixture.h"

namespace {

using HumanMotionTest = HumanTest;

// ---------------------------------------------------------------------------
// Animation
// ---------------------------------------------------------------------------

TEST_F(HumanMotionTest, ARangeStartsOnlyOnceTheCurrentOneHasPlayedToItsEnd) {
  HumanObject& h = human(0);
  struct Case {
    uint32_t frame;
    int32_t direction;
    int32_t started;
    uint32_t frameAfter;
    float speedAfter;
  } cases[] = {
      {100, 1, 1, 100, 0.5f},  // already in 99..106: nothing changes
      {97, 1, 0, 97, 0.5f},    // 96..98 still playing: refused, the speed kept
      {98, 1, 1, 99, 0.01f},   // at its end: the new range starts
      {96, -1, 1, 99, 0.01f},  // backwards, the end is the first frame
      {97, -1, 0, 97, 0.5f},  {40, 0, 1, 99, 0.01f},  // a held frame is its own end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frame << " " << c.direction);
    h.animFrame = c.frame;
    h.animDirection = c.direction;
    h.animFirst = 96;
    h.animLast = 98;
    h.animStart = 3.0f;
    h.object.speed = 0.5f;
    EXPECT_EQ(setHumanAnimation(&h, 99, 106, 1, 0.01f), c.started);
    EXPECT_EQ(h.animFrame, c.frameAfter);
    EXPECT_FLOAT_EQ(h.object.speed, c.speedAfter);
    if (c.frameAfter == 99) {
      EXPECT_EQ(h.animFirst, 99u);
      EXPECT_EQ(h.animLast, 106u);
      EXPECT_EQ(h.animDirection, 1);
      EXPECT_FLOAT_EQ(h.animStart, 100.0f);
    }
  }
}

TEST_F(HumanMotionTest, ARangePlaysAFrameATimeUnitAndShowsItsEndBeforeItRepeats) {
  HumanObject& h = human(0);
  struct Case {
    int32_t direction;
    uint32_t start;
    uint32_t frames[4];  // at t = 0, 6, 9, 10
  } cases[] = {{1, 99, {99, 105, 106, 101}}, {-1, 106, {106, 100, 99, 104}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction);
    h.animFirst = 99;
    h.animLast = 106;
    h.animDirection = c.direction;
    h.animFrame = c.start;
    h.animStart = 100.0f;
    const double times[4] = {0, 6, 9, 10};
    for (int32_t k = 0; k < 4; k++) {
      gameClock = 100.0 + times[k];
      stepHumanAnimation(&h);
      EXPECT_EQ(h.animFrame, c.frames[k]) << "t = " << times[k];
    }
  }
  // Held: nothing moves; a single frame stays.
  h.animDirection = 0;
  h.animFrame = 3;
  stepHumanAnimation(&h);
  EXPECT_EQ(h.animFrame, 3u);
  h.animDirection = 1;
  h.animFirst = h.animLast = 142;
  h.animFrame = 142;
  gameClock = 500.0;
  stepHumanAnimation(&h);
  EXPECT_EQ(h.animFrame, 142u);
}

TEST_F(HumanMotionTest, StepsOfASequenceAdvanceAsTheirRangesStart) {
  HumanObject& h = human(0);
  h.animFrame = 0;
  h.animDirection = 1;
  h.animFirst = h.animLast = 0;
  h.animStep = 0;
  EXPECT_EQ(requestHumanRange(&h, 0, 96, 98, 1, 0.0f), 1);
  EXPECT_EQ(h.animStep, 1u);
  EXPECT_EQ(requestHumanRange(&h, 0, 96, 98, 1, 0.0f), 0) << "not this step any more";
  EXPECT_EQ(requestHumanRange(&h, 1, 99, 106, 1, 0.01f), 0) << "96..98 plays first";
  EXPECT_FLOAT_EQ(h.object.speed, 0.0f) << "a walker stands meanwhile";
  gameClock = 102.0;
  stepHumanAnimation(&h);
  EXPECT_EQ(requestHumanRange(&h, 1, 99, 106, 1, 0.01f), 1);
  EXPECT_EQ(h.animStep, 2u);
  EXPECT_FLOAT_EQ(h.object.speed, 0.01f);
}

// ---------------------------------------------------------------------------
// Walking
// ---------------------------------------------------------------------------

TEST_F(HumanMotionTest, AHumanMovesOnlyWhenFacingItsPointWithin45Degrees) {
  struct Case {
    float degrees;  // of the target point off the facing
    bool moves;
  } cases[] = {{0, true}, {30, true}, {44, true}, {46, false}, {90, false}, {180, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    HumanObject& h = place(0, 10.5f, 0.0f, 10.5f, 0.0f);
    h.object.speed = 0.1f;
    const double a = c.degrees * 3.14159265358979 / 180.0;
    h.targetPoint = KvV3d{float(10.5 + 5 * std::sin(a)), 0.0f, float(10.5 + 5 * std::cos(a))};
    humanWalkStep(&h, 0.05f);
    const KvV3d p = position(&h.object);
    EXPECT_NEAR(p.z, c.moves ? 10.6f : 10.5f, 1e-6f);
    EXPECT_FLOAT_EQ(p.x, 10.5f) << "along its old facing";
    // Either way it turned towards the point, keeping level.
    const KvV3d f = frameRow(h.object.frame, 2);
    EXPECT_FLOAT_EQ(f.y, 0.0f);
    if (c.degrees > 0 && c.degrees < 180) {
      EXPECT_GT(f.x, 0.0f);
    }
  }
}

TEST_F(HumanMotionTest, SmallStepsAreEasedOntoLargerOnesJumpedAndTheHighestUndone) {
  struct Case {
    float ground;  // under a human standing at 0.0
    float height;  // its height after the step
    bool undone;
  } cases[] = {
      {0.05f, 0.05f, false},   // on the ground
      {0.3f, 0.01f, false},    // eased: 0.01 a time unit
      {0.6f, 0.6f, false},     // jumped onto
      {1.2f, 0.0f, true},      // more than a unit: the step is undone
      {-0.3f, -0.01f, false},  // eased down
      {-0.8f, -0.8f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ground);
    raise(0, 0, 63, 63, c.ground);
    HumanObject& h = place(0, 10.5f, 0.0f, 10.5f, 0.0f);
    h.object.speed = 0.1f;
    h.targetPoint = KvV3d{10.5f, 0.0f, 20.0f};
    humanWalkStep(&h, 0.05f);
    const KvV3d p = position(&h.object);
    EXPECT_NEAR(p.y, c.height, 1e-6f);
    EXPECT_NEAR(p.z, c.undone ? 10.5f : 10.6f, 1e-6f) << "the whole start position back";
  }
  // With a frame of 3 units the easing is 0.03.
  raise(0, 0, 63, 63, 0.3f);
  HumanObject& h = place(0, 10.5f, 0.0f, 10.5f, 0.0f);
  frameDelta = 3.0f;
  humanWalkStep(&h, 0.05f);
  EXPECT_NEAR(position(&h.object).y, 0.03f, 1e-6f);
}

TEST_F(HumanMotionTest, AHumanThatWouldWalkIntoWaterWaitsOnTheShore) {
  for (uint32_t surface : {1u, 2u, 3u}) {
    SCOPED_TRACE(surface);
    setSurface(10, 11, surface);
    HumanObject& h = place(0, 10.5f, 0.0f, 10.95f, 0.0f);
    h.object.speed = 0.1f;
    h.targetPoint = KvV3d{10.5f, 0.0f, 20.0f};
    humanWalkStep(&h, 0.05f);
    const KvV3d p = position(&h.object);
    if (surface == 3) {
      EXPECT_EQ(h.object.activity, uint32_t(kHumanWalk)) << "kind 3 is no water to wait at";
      EXPECT_NEAR(p.z, 11.05f, 1e-5f);
    } else {
      EXPECT_EQ(h.object.activity, uint32_t(kHumanWaitAtWater));
      EXPECT_FLOAT_EQ(p.z, 10.95f) << "back where it stood";
      EXPECT_FLOAT_EQ(p.y, 0.0f);
    }
    setSurface(10, 11, 0);
  }
}

TEST_F(HumanMotionTest, HumansJoinATribeAtItsBeaconAndAtACarriedOne) {
  struct Case {
    uint32_t ownState, otherState;
    float ownDistance, otherDistance;  // of the beacons from the human, in x
    bool joins;
    int32_t result;
  } cases[] = {
      {3, 3, 30.0f, 2.0f, true, 1},   // outside its own area, inside another's
      {3, 3, 30.0f, 6.0f, false, 0},  // outside both
      {3, 4, 30.0f, 2.0f, false, 0},  // a hidden beacon takes no strangers
      {0, 3, 2.0f, 2.0f, true, 1},    // its own unlit: it joins
      {3, 5, 30.0f, 2.0f, true, 1},   // outside its own, inside a carried one
      {3, 3, -2.0f, 2.0f, false, 1},  // inside its own: it stays
      {3, 5, -2.0f, 2.0f, true, 1},   // inside its own too, but that one is carried
      {5, 5, -2.0f, 2.0f, false, 1},  // its own carried: no other carried one takes it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ownState << " " << c.otherState << " " << c.ownDistance
                                    << " " << c.otherDistance);
    Tribe* own = tribeWithBeacon(0, 0, 10.5f + c.ownDistance, 10.5f, c.ownState);
    Tribe* other = tribeWithBeacon(1, 1, 10.5f + c.otherDistance, 10.5f, c.otherState);
    HumanObject& h = place(0, 10.5f, 0.0f, 10.5f, 0.0f);
    h.object.behaviour = kHumanReturnHome;
    h.tribe = own;
    h.target = own->beacon;
    h.targetPoint = KvV3d{10.5f, 0.0f, 10.5f};
    EXPECT_EQ(humanWalkStep(&h, 0.05f), c.result);
    EXPECT_EQ(h.tribe, c.joins ? other : own);
    EXPECT_EQ(h.target, c.joins ? other->beacon : own->beacon) << "a returning human goes there";
  }

  // Inside its own area (state 3), it joins the tribe whose beacon is
  // carried (state 5) when it walks into its area too.
  Tribe* own = tribeWithBeacon(0, 0, 12.5f, 10.5f, 3);
  Tribe* carried = tribeWithBeacon(1, 1, 10.5f, 12.5f, 5);
  HumanObject& h = place(0, 10.5f, 0.0f, 10.5f, 0.0f);
  h.object.behaviour = kHumanGather;
  h.target = nullptr;
  h.tribe = own;
  h.targetPoint = KvV3d{10.5f, 0.0f, 10.5f};
  EXPECT_EQ(humanWalkStep(&h, 0.05f), 1);
  EXPECT_EQ(h.tribe, carried);
  EXPECT_EQ(h.target, nullptr) << "only a returning human takes the beacon as its target";

  // A tribeless human stands outside every area and joins none.
  HumanObject& keeper = place(1, 10.5f, 0.0f, 10.5f, 0.0f);
  keeper.targetPoint = KvV3d{10.5f, 0.0f, 10.5f};
  EXPECT_EQ(humanWalkStep(&keeper, 0.05f), 0);
  EXPECT_EQ(keeper.tribe, nullptr);
}

TEST_F(HumanMotionTest, ATribeWhoseBeaconIsNoneHasNoArea) {
  tribes[0] = Tribe{};
  tribeCount = 1;
  HumanObject& h = place(0, 10.5f, 0.0f, 10.5f, 0.0f);
  h.tribe = &tribes[0];
  EXPECT_EQ(isInTribeBeaconArea(&h, KvV3d{10.5f, 0.0f, 10.5f}), 0);
  EXPECT_EQ(findTribeAtBeacon(KvV3d{10.5f, 0.0f, 10.5f}, 0), nullptr);
  // Nothing lights it: the rule passes it over.
  setHumanState(&h.object, kHumanSeized);
  EXPECT_EQ(tribes[0].beacon, nullptr);
  // A lit one holds the points strictly within 5 units.
  Tribe* lit = tribeWithBeacon(0, 0, 20.0f, 20.0f, 3);
  h.tribe = lit;
  EXPECT_EQ(isInTribeBeaconArea(&h, KvV3d{24.99f, 0.0f, 20.0f}), 1);
  EXPECT_EQ(isInTribeBeaconArea(&h, KvV3d{25.0f, 0.0f, 20.0f}), 0);
  EXPECT_EQ(isInTribeBeaconArea(&h, KvV3d{63.5f, 0.0f, 20.0f}), 0);
  Tribe* edge = tribeWithBeacon(0, 0, 0.5f, 20.0f, 4);
  h.tribe = edge;
  EXPECT_EQ(isInTribeBeaconArea(&h, KvV3d{62.0f, 5.0f, 21.0f}), 1) << "round the world's edge";
}

TEST_F(HumanMotionTest, TheFartherOfTwoQueueingHumansWaits) {
  Tribe* tribe = tribeWithBeacon(0, 0, 10.5f, 14.5f, 3);
  HumanObject& near = place(0, 10.5f, 0.0f, 10.54f, 0.0f);
  HumanObject& far = place(1, 10.5f, 0.0f, 10.5f, 0.0f);
  for (HumanObject* h : {&near, &far}) {
    h->object.behaviour = kHumanReturnHome;
    h->tribe = tribe;
    h->target = tribe->beacon;
    h->object.speed = 0.0f;
  }
  humanWalkStep(&far, 0.05f);
  EXPECT_EQ(far.object.activity, uint32_t(kHumanIdle));
  EXPECT_FLOAT_EQ(far.timer, 160.0f);
  humanWalkStep(&near, 0.05f);
  EXPECT_EQ(near.object.activity, uint32_t(kHumanWalk)) << "the nearer walks on";

  // A human not going home does not queue; nor does one behind a dying one.
  HumanObject& gatherer = place(1, 10.5f, 0.0f, 10.5f, 0.0f);
  gatherer.object.behaviour = kHumanGather;
  humanWalkStep(&gatherer, 0.05f);
  EXPECT_EQ(gatherer.object.activity, uint32_t(kHumanWalk));
  HumanObject& behind = place(1, 10.5f, 0.0f, 10.5f, 0.0f);
  behind.object.behaviour = kHumanReturnHome;
  near.object.activity = kHumanDying;
  humanWalkStep(&behind, 0.05f);
  EXPECT_EQ(behind.object.activity, uint32_t(kHumanWalk));
}

// ---------------------------------------------------------------------------
// Routes
// ---------------------------------------------------------------------------

class HumanRouteTest : public HumanTest {
 protected:
  void SetUp() override {
    HumanTest::SetUp();
    // A chain 0 - 1 - 2 along x, covering the cells 18..30 by 18..22.
    city = makeCity(1,
                    {{20.5f, 20.5f, 0.5f, {1, -1, -1, -1}},
                     {24.5f, 20.5f, 0.5f, {0, 2, -1, -1}},
                     {28.5f, 20.5f, 0.5f, {-1, 1, -1, -1}}},
                    18, 18, 30, 22);
    // A standing building across the straight way from node 0 to node 2.
    wall = stub(kPoolBuildings, 0, 26.5f, 0.0f, 20.6f, 1);
    goal = stub(kPoolYeti, 0, 28.5f, 0.0f, 20.5f, 1);
    goal->radius = 0.1f;
  }
  City* city = nullptr;
  GameObject* wall = nullptr;
  GameObject* goal = nullptr;
};

TEST_F(HumanRouteTest, TheChainsRoutesNameTheNextSlotAndTheHops) {
  EXPECT_EQ(city->nodes[0].nextHop[2], 0);  // by node 1, in slot 0
  EXPECT_EQ(city->nodes[0].hops[2], 2);
  EXPECT_EQ(city->nodes[2].nextHop[0], 1);  // node 1 is in slot 1
  EXPECT_EQ(city->nodes[1].nextHop[1], kHopIsSelf);
}

TEST_F(HumanRouteTest, ABlockedWayIsWalkedNodeByNodeUntilTheTargetsNode) {
  HumanObject& h = place(0, 20.6f, 0.0f, 20.5f, 90.0f);
  h.city = city;
  h.target = goal;
  h.object.speed = 0.0f;
  // No node yet: the nearest to the human, node 0, which it stands in: at
  // once the next hop towards the destination, node 1.
  humanWalkStep(&h, 0.05f);
  EXPECT_EQ(h.destinationNode, 2);
  EXPECT_EQ(h.previousNode, &city->nodes[0]);
  EXPECT_EQ(h.currentNode, &city->nodes[1]);
  EXPECT_EQ(h.object.activity, uint32_t(kHumanWalk));
  EXPECT_LE(std::fabs(h.targetPoint.x - 24.5f), 0.25f) << "a point inside the node";
  EXPECT_LE(std::fabs(h.targetPoint.z - 20.5f), 0.25f);
  onRouteNodeReached(&h);
  EXPECT_EQ(h.currentNode, &city->nodes[2]);
  EXPECT_EQ(h.targetPoint.x, 28.5f) << "the target lies inside the node: the point is the target";
  // At the destination (254) the route ends: straight for the target.
  onRouteNodeReached(&h);
  EXPECT_EQ(h.currentNode, nullptr);
  EXPECT_EQ(h.destinationNode, -1);
  EXPECT_EQ(h.targetPoint.x, 28.5f);
}

TEST_F(HumanRouteTest, AnUnreachableDestinationEndsTheRoute) {
  City* split = makeCity(2, {{40.5f, 40.5f, 0.5f, {1, -1, -1, -1}},
                             {44.5f, 40.5f, 0.5f, {0, -1, -1, -1}},
                             {48.5f, 40.5f, 0.5f, {-1, -1, -1, -1}}});
  EXPECT_EQ(split->nodes[0].nextHop[2], kHopUnreachable);
  HumanObject& h = place(0, 40.5f, 0.0f, 40.5f);
  h.city = split;
  h.currentNode = &split->nodes[0];
  h.destinationNode = 2;
  h.target = stub(kPoolYeti, 1, 48.5f, 0.0f, 40.5f, 1);
  onRouteNodeReached(&h);
  EXPECT_EQ(h.currentNode, nullptr);
  EXPECT_EQ(h.previousNode, &split->nodes[0]);
  EXPECT_EQ(h.destinationNode, -1);
  EXPECT_EQ(h.targetPoint.x, 48.5f);
  // No destination at all is no route either, nor one that names no node of
  // the city (as a message may).
  for (int8_t d : {int8_t(-1), int8_t(3), int8_t(29), int8_t(120)}) {
    SCOPED_TRACE(int(d));
    h.currentNode = &split->nodes[0];
    h.destinationNode = d;
    onRouteNodeReached(&h);
    EXPECT_EQ(h.currentNode, nullptr);
    EXPECT_EQ(h.object.activity, uint32_t(kHumanWalk));
  }
  // On a client a node reached only restarts the idle range.
  networkClient();
  h.currentNode = &split->nodes[0];
  h.animFrame = h.animFirst = h.animLast = 0;
  onRouteNodeReached(&h);
  EXPECT_EQ(h.currentNode, &split->nodes[0]);
  EXPECT_EQ(h.animFirst, 61u);
  networkGame = 0;
  h.currentNode = nullptr;
  // A target without a route node: arrived.
  onRouteNodeReached(&h);
  EXPECT_EQ(h.object.activity, uint32_t(kHumanArrived));
}

TEST_F(HumanRouteTest, AHumanHeadingAwayFromItsDestinationTurnsBack) {
  HumanObject& h = place(0, 26.0f, 0.0f, 20.5f, 90.0f);
  h.city = city;
  h.previousNode = &city->nodes[1];
  h.currentNode = &city->nodes[2];
  h.target = stub(kPoolYeti, 1, 20.5f, 0.0f, 20.5f, 1);
  wall = stub(kPoolBuildings, 0, 22.5f, 0.0f, 20.55f, 1);
  humanWalkStep(&h, 0.05f);
  EXPECT_EQ(h.destinationNode, 0);
  EXPECT_EQ(h.currentNode, &city->nodes[1]) << "node 1 is one hop nearer";
  EXPECT_EQ(h.previousNode, &city->nodes[2]);
}

TEST_F(HumanRouteTest, AFreeWayIsWalkedStraight) {
  wall->setState(wall, 0);  // a building down blocks nothing
  HumanObject& h = place(0, 20.6f, 0.0f, 20.5f, 90.0f);
  h.city = city;
  h.currentNode = &city->nodes[1];
  h.previousNode = &city->nodes[0];
  h.target = goal;
  humanWalkStep(&h, 0.05f);
  EXPECT_EQ(h.currentNode, nullptr);
  EXPECT_EQ(h.previousNode, nullptr);
  EXPECT_EQ(h.targetPoint.x, 28.5f);
  // The returning human's point is the target's with its formation
  // offset, wrapped.
  h.object.behaviour = kHumanReturnHome;
  h.formationOffset = KvV3d{63.9f, 0.0f, 0.1f};
  humanWalkStep(&h, 0.05f);
  EXPECT_NEAR(h.targetPoint.x, 28.4f, 1e-4f);
  EXPECT_NEAR(h.targetPoint.z, 20.6f, 1e-4f);
}

TEST_F(HumanRouteTest, WaterOnTheWayBlocksItAndSoDoesABuildingAhead) {
  struct Case {
    KvV3d building;
    uint32_t state;
    bool blocked;
  } cases[] = {
      {{26.5f, 0, 20.6f}, 1, true},   // ahead within the segment
      {{18.5f, 0, 20.5f}, 1, false},  // behind
      {{29.5f, 0, 20.5f}, 1, false},  // beyond the segment's end
      {{26.5f, 0, 20.6f}, 2, false},  // not standing
  };
  const KvV3d from{20.6f, 0.0f, 20.5f}, to{28.5f, 0.0f, 20.5f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.building.x);
    wall->setState(wall, 0);
    wall = stub(kPoolBuildings, 0, c.building.x, 0.0f, c.building.z, c.state);
    WalkLine line{from, KvV3d{to.x - from.x, 0.0f, 0.0f}, false};
    forEachCellOnLine(&from, &to, checkCellBlocksWalk, &line);
    EXPECT_EQ(line.blocked, c.blocked);
  }
  wall->setState(wall, 0);
  setSurface(23, 20, 2);
  WalkLine line{from, KvV3d{to.x - from.x, 0.0f, 0.0f}, false};
  forEachCellOnLine(&from, &to, checkCellBlocksWalk, &line);
  EXPECT_TRUE(line.blocked);
}

TEST_F(HumanRouteTest, EnteringALoneOrEmptyCityGivesNoRouteNode) {
  City* empty = makeCity(2, {}, 40, 40, 42, 42);
  HumanObject& h = place(0, 41.5f, 0.0f, 41.5f);
  h.target = stub(kPoolYeti, 1, 41.5f, 0.0f, 44.5f, 1);
  humanWalkStep(&h, 0.05f);
  EXPECT_EQ(h.city, empty);
  EXPECT_EQ(h.currentNode, nullptr);
  EXPECT_EQ(h.destinationNode, -1);
  // A lone node has no next node: reached without a target, the route ends.
  City* lone = makeCity(3, {{50.5f, 50.5f, 0.5f, {-1, -1, -1, -1}}}, 49, 49, 51, 51);
  HumanObject& l = place(1, 50.5f, 0.0f, 50.5f);
  humanWalkStep(&l, 0.05f);
  EXPECT_EQ(l.city, lone);
  EXPECT_EQ(l.currentNode, nullptr) << "it reached the node at once and has none after";
  EXPECT_EQ(l.previousNode, &lone->nodes[0]);
  // Leaving every city ends the route.
  HumanObject& out = place(2, 10.5f, 0.0f, 10.5f);
  out.city = city;
  out.currentNode = &city->nodes[0];
  humanWalkStep(&out, 0.05f);
  EXPECT_EQ(out.city, nullptr);
  EXPECT_EQ(out.currentNode, nullptr);
}

// ---------------------------------------------------------------------------
// The trail
// ---------------------------------------------------------------------------

TEST_F(HumanMotionTest, TheTrailFollowsInLineAndLosesWhatWasTakenFromIt) {
  HumanObject& h = place(0, 10.5f, 0.0f, 10.5f, 0.0f);
  GameObject* items[3];
  for (uint32_t i = 0; i < 3; i++) {
    items[i] = lying(i, 5.0f, 5.0f, 0x1000);
    hold(items[i]);
    h.trail[i] = items[i];
  }
  h.trailCount = 3;
  dragTrail(&h);
  for (uint32_t i = 0; i < 3; i++) {
    EXPECT_NEAR(position(items[i]).z, 10.5f - 0.05f * float(i + 1), 1e-6f);
    EXPECT_FLOAT_EQ(position(items[i]).x, 10.5f);
    EXPECT_EQ(items[i]->cell, &worldGrid[10][10]) << "in the cell it was dragged into";
  }
  // Item 1 was picked up by someone: it and item 2 leave the trail, and 2
  // is let go.
  items[1]->setState(items[1], 4);
  dragTrail(&h);
  EXPECT_EQ(h.trailCount, 1);
  EXPECT_EQ(holderOf(items[2]), 0u);
  EXPECT_EQ(holderOf(items[1]), kHolderMarked);
  EXPECT_EQ(holderOf(items[0]), kHolderMarked);
  // Releasing lets go of the rest and the weapon, and of the call.
  h.weapon = items[1];
  nearestHuman = &h.object;
  releaseHumanTrail(&h);
  EXPECT_EQ(h.trailCount, 0);
  EXPECT_EQ(h.weapon, nullptr);
  EXPECT_EQ(holderOf(items[0]), 0u);
  EXPECT_EQ(holderOf(items[1]), 0u);
  EXPECT_EQ(nearestHuman, nullptr);
}

// ---------------------------------------------------------------------------
// Searches
// ---------------------------------------------------------------------------

TEST_F(HumanMotionTest, SearchesKeepToTheirBoundsStrictly) {
  HumanObject& h = place(0, 10.5f, 0.0f, 10.5f);
  struct Case {
    const char* name;
    GameObject* (*search)(HumanObject*, int32_t);
    uint32_t kind;
    float inside, bound;
  } cases[] = {
      {"serum", findSerum, 0x80000, 0.99f, 1.0f},
      {"base part", findBasePart, 0x1000000, 15.9f, 16.0f},
      {"transport", findTransport, 0x400000, 3.99f, 4.0f},
      {"gather", findGatherItem, 0x1000, 31.0f, 32.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.target = nullptr;
    GameObject* at = lying(0, 10.5f + c.bound, 10.5f, c.kind);
    EXPECT_EQ(c.search(&h, 0), c.name == std::string("gather") ? at : nullptr);
    h.target = nullptr;
    at->setState(at, 0);
    GameObject* in = lying(1, 10.5f, 10.5f + c.inside, c.kind);
    EXPECT_EQ(c.search(&h, 0), in);
    EXPECT_EQ(h.target, in);
    in->setState(in, 0);
  }
  // The weapon near the target: measured from the target, 16 units.
  h.target = stub(kPoolYeti, 0, 30.5f, 0.0f, 30.5f, 1);
  GameObject* far = lying(2, 30.5f, 46.5f, 0x200000);
  EXPECT_EQ(findWeaponNearTarget(&h, 0), nullptr);
  far->setState(far, 0);
  GameObject* turret = lying(3, 30.5f, 46.4f, 0x200000);
  EXPECT_EQ(findWeaponNearTarget(&h, 0), turret);
  EXPECT_EQ(h.target, turret) << "it replaces the target";
  h.target = nullptr;
  EXPECT_EQ(findWeaponNearTarget(&h, 0), nullptr) << "only with a target";
}

TEST_F(HumanMotionTest, TheGatherSearchTakesTheNearestFreeItemOfAGatheredKind) {
  City* city =
      makeCity(1, {{10.5f, 10.5f, 0.5f, {1, -1, -1, -1}}, {16.5f, 10.5f, 0.5f, {0, -1, -1, -1}}});
  HumanObject& h = place(0, 10.5f, 0.0f, 10.5f);
  lying(0, 11.0f, 10.5f, 0x40000);   // a beacon: never gathered
  lying(1, 11.1f, 10.5f, 0x200000);  // a turret: a fighter's
  GameObject* held = lying(2, 11.2f, 10.5f, 0x1000);
  hold(held);
  setSurface(11, 11, 1);
  lying(3, 11.3f, 11.2f, 0x1000);    // in the water
  item(4, 11.4f, 10.5f, 2, 0x1000);  // not lying
  GameObject* free = lying(5, 16.0f, 10.5f, 0x2000);
  lying(6, 20.0f, 10.5f, 0x2000);
  EXPECT_EQ(findGatherItem(&h, 0), free);
  EXPECT_EQ(h.target, free);
  EXPECT_EQ(h.targetPoint.x, 16.0f) << "without a city, straight at it";
  // With a city, the node nearest to it is the destination.
  h.target = nullptr;
  h.city = city;
  networkHost();
  EXPECT_EQ(findGatherItem(&h, 0), free);
  EXPECT_EQ(h.destinationNode, 1);
  EXPECT_EQ(lastHumanMessage().humanMask, 256u);
  // Found again: no new message.
  const int32_t sent = humanMessageCount();
  findGatherItem(&h, 0);
  EXPECT_EQ(humanMessageCount(), sent);
  networkGame = 0;
  // Inside the area only: the tribe's beacon within 5 units of the item.
  h.target = nullptr;
  h.tribe = tribeWithBeacon(0, 7, 20.0f, 14.0f, 3);
  EXPECT_EQ(findGatherItem(&h, 1), collectable(6));
}

TEST_F(HumanMotionTest, ASearchOverAnEmptyPoolFindsNothing) {
  HumanObject& h = place(0, 10.5f, 0.0f, 10.5f);
  registerObjectPool(&objectPools[kPoolCollectable], nullptr, 0, 0, nullptr);
  registerObjectPool(&objectPools[kPoolVehicle], nullptr, 0, 0, nullptr);
  const int32_t front = bsdRandomState.front;
  EXPECT_EQ(findGatherItem(&h, 0), nullptr);
  EXPECT_EQ(findSerum(&h, 0), nullptr);
  EXPECT_EQ(findTransport(&h, 0), nullptr);
  EXPECT_EQ(bsdRandomState.front, front) << "no draw for a pool without records";
  EXPECT_EQ(h.target, nullptr);
  // The rows go back for the tear-down's release.
  registerObjectPool(&objectPools[kPoolCollectable], collectables, sizeof(CollectableObject), 40,
                     initCollectableObject);
  registerObjectPool(&objectPools[kPoolVehicle], stubRows[kPoolVehicle].data(), sizeof(StubRecord),
                     5, stubInitialiseRow);
}

TEST_F(HumanMotionTest, ThePartnerSearchLooksAtFifteenRecordsEveryThirdFromARandomStart) {
  // Every other human is live and a candidate, each a little nearer than
  // the one before it in the pool.
  HumanObject& h = place(0, 10.5f, 0.0f, 10.5f);
  for (int32_t i = 1; i < kHumanRecords; i++)
    place(i, 10.5f, 0.0f, 10.5f + 30.0f - 0.5f * float(i), 0.0f, kHumanWalk);
  bsdSrandom(9);
  const uint32_t start = uint32_t(bsdRandom()) % 45;
  // The nearest among start, start + 3, ... (15 of them, itself excluded).
  int32_t best = -1;
  for (uint32_t k = 0; k < 15; k++) {
    const int32_t i = int32_t((start + 3 * k) % 45);
    if (i != 0 && i > best) best = i;
  }
  bsdSrandom(9);
  GameObject* found = findHumanPartner(&h, 0, 0, 0, 1);
  EXPECT_EQ(found, &human(best).object);
  EXPECT_NE(found, &human(44).object) << "the nearest of all is looked at only from some starts";

  // Without keepSearching, the first candidate below the bound is taken.
  h.target = nullptr;
  bsdSrandom(9);
  const int32_t first = start == 0 ? 3 : int32_t(start);
  EXPECT_EQ(findHumanPartner(&h, 0, 0, 0, 0), &human(first).object);

  // Dying, infected, carried or of another tribe: passed over.
  for (int32_t i = 1; i < kHumanRecords; i++) {
    human(i).object.activity = i < 15 ? kHumanDying : kHumanWalk;
    human(i).humanKind = i >= 15 && i < 30 ? kHumanInfected : kHumanWorker;
  }
  h.target = nullptr;
  GameObject* partner = findHumanPartner(&h, 0, 0, 0, 1);
  ASSERT_NE(partner, nullptr);
  EXPECT_GE(asHuman(partner) - humans, 30) << "the others are dying or infected";
  h.target = nullptr;
  h.tribe = &tribes[3];
  EXPECT_EQ(findHumanPartner(&h, 0, 1, 0, 1), nullptr) << "none of its tribe";
  EXPECT_EQ(findHumanPartner(&h, 0, 0, 1, 1), nullptr) << "nobody seeks";
}

TEST_F(HumanMotionTest, AFighterGoesForWhoeverHurtItFirst) {
  HumanObject& h = place(0, 10.5f, 0.0f, 10.5f);
  GameObject* yeti = stub(kPoolYeti, 0, 11.5f, 0.0f, 10.5f, 1);
  GameObject* scorpion = stub(kPoolScorpion, 2, 40.5f, 0.0f, 30.5f, 1);
  EXPECT_EQ(findFightTarget(&h, 0), yeti) << "the nearest";
  h.target = nullptr;
  h.object.lastAttacker = scorpion;
  EXPECT_EQ(findFightTarget(&h, 0), scorpion) << "the attacker wins at once";
  EXPECT_EQ(h.object.lastAttacker, nullptr);
  // Buildings: a turret of kind 0 and a plain building of kind 80 that
  // stand; with a weapon the bound is 16 units.
  yeti->setState(yeti, 0);
  scorpion->setState(scorpion, 0);
  h.target = nullptr;
  GameObject* house = stub(kPoolBuildings, 1, 12.5f, 0.0f, 10.5f, 1);
  house->kind = 81;
  EXPECT_EQ(findFightTarget(&h, 0), nullptr);
  house->kind = 80;
  EXPECT_EQ(findFightTarget(&h, 0), house);
  h.target = nullptr;
  GameObject* turret = stub(kPoolBuildings, 2, 11.5f, 0.0f, 10.5f, 1);
  turret->typeCode = kTypeTurret;
  turret->kind = 0;
  EXPECT_EQ(findFightTarget(&h, 0), turret);
  h.target = nullptr;
  turret->setState(turret, 2);
  house->setState(house, 0);
  stub(kPoolLizard, 0, 10.5f, 0.0f, 27.0f, 1);
  GameObject* weapon = lying(0, 10.5f, 10.5f, 0x200000);
  h.weapon = weapon;
  EXPECT_EQ(findFightTarget(&h, 0), nullptr) << "16.5 units away: beyond an armed bound";
}

}  // namespace
