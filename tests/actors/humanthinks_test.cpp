// The workers' gathering and the way home: items taken into the trail up
// to the capacity, the trail handed in at the beacon (and never gathered
// again), and the choices made when nothing is found.
#include <gtest/gtest.h>

#include "actors/humanthinks.h"
#include "tests/actors/human_fixture.h"

namespace {

// Runs a worker's think by hand, one step at a time, and reads the behaviour, activity, target and
// trail it ends in. Each test places a worker beside hand-laid items and a beacon, then calls
// through the think pointer the record holds at that moment. A second call therefore follows a
// change of behaviour into the next think.
class HumanThinkTest : public HumanTest {
 protected:
  void SetUp() override {
    HumanTest::SetUp();
    installHumanRules();
  }
  // A worker of tribe 0 (beacon: collectable 0 lying at 10.5, 10.5) at
  // (x, z), in the behaviour and activity.
  HumanObject& worker(int32_t i, float x, float z, uint32_t behaviour, uint32_t activity) {
    // The beacon is made only when the tribe has none. Later calls in the same test reuse it with
    // whatever state the test last gave it.
    Tribe* tribe = tribes[0].beacon ? &tribes[0] : tribeWithBeacon(0, 0, 10.5f, 10.5f, 3);
    HumanObject& h = place(i, x, 0.0f, z, 0.0f, activity);
    h.tribe = tribe;
    h.humanKind = kHumanWorker;
    h.object.behaviour = behaviour;
    // The think has to match the behaviour: think() calls this pointer and does not look the
    // behaviour up.
    h.object.think = kHumanThinks[behaviour];
    return h;
  }
  static void think(HumanObject& h) { h.object.think(&h.object); }
};

TEST_F(HumanThinkTest, AWorkerOfCapacityOneGoesHomeAfterEachItemABoostedOneAfterFour) {
  struct Case {
    int32_t capacity;
    int32_t items;
  };
  for (const Case c : {Case{1, 1}, Case{4, 4}}) {
    SCOPED_TRACE(c.capacity);
    HumanObject& h = worker(1, 12.0f, 12.0f, kHumanGather, kHumanArrived);
    // Both cases use record 1, and the first ends with an item in the trail, so the count starts
    // again from 0.
    h.trailCount = 0;
    h.trailCapacity = c.capacity;
    for (int32_t k = 0; k < c.items; k++) {
      GameObject* item = lying(uint32_t(5 + k), 12.0f + 0.01f * float(k), 12.05f, 0x1000);
      // Each pick-up leaves the worker walking, so its arrival at the next item is set by hand.
      h.object.activity = kHumanArrived;
      h.target = item;
      think(h);
      EXPECT_EQ(h.trailCount, k + 1);
      EXPECT_EQ(h.trail[k], item);
      EXPECT_EQ(holderOf(item), kHolderMarked);
      EXPECT_EQ(asCollectable(item)->recyclable, 0u);
      EXPECT_EQ(h.object.activity, kHumanWalk);
      // With capacity 4, items 0 to 2 leave it gathering with no target; at k = 3 the count
      // reaches 4 and the beacon becomes the target.
      const bool full = k + 1 == c.capacity;
      EXPECT_EQ(h.object.behaviour, full ? kHumanReturnHome : kHumanGather) << "item " << k;
      EXPECT_EQ(h.target, full ? tribes[0].beacon : nullptr) << "item " << k;
    }
  }
}

TEST_F(HumanThinkTest, TheTrailIsHandedInAtTheBeaconAndNeverGatheredAgain) {
  HumanObject& h = worker(2, 10.5f, 10.5f, kHumanReturnHome, kHumanArrived);
  GameObject* a = lying(5, 10.6f, 10.5f, 0x1000);
  GameObject* b = lying(6, 10.7f, 10.5f, 0x2000);
  for (GameObject* item : {a, b}) {
    hold(item);
    h.trail[h.trailCount++] = item;
  }
  h.target = tribes[0].beacon;
  think(h);
  EXPECT_EQ(h.trailCount, 0);
  for (GameObject* item : {a, b}) {
    EXPECT_EQ(holderOf(item), kHolderMarked) << "delivered items keep the mark";
    EXPECT_EQ(asCollectable(item)->recyclable, 1u);
  }
  EXPECT_EQ(h.object.behaviour, kHumanReturnHome) << "nothing else to gather: it stays";
  EXPECT_EQ(h.object.activity, kHumanArrived);
  // The delivered items were laid only 0.1 and 0.2 units from the worker, so distance does not
  // explain the null.
  EXPECT_EQ(findGatherItem(&h, 1), nullptr);
  // A free item in the area sends it gathering again.
  GameObject* c = lying(7, 11.0f, 10.5f, 0x1000);
  think(h);
  EXPECT_EQ(h.object.behaviour, kHumanGather);
  EXPECT_EQ(h.object.activity, kHumanWalk);
  think(h);
  EXPECT_EQ(h.target, c) << "found again by the walk";
}

TEST_F(HumanThinkTest, AWorkerWithNothingToGatherGoesHomeInItsAreaAndSeeksOutsideIt) {
  struct Case {
    const char* name;
    float x, z;
    uint32_t beaconState;
    uint32_t behaviour;
  };
  // The beacon is at (10.5, 10.5), so (11, 11) is about 0.7 units away and (40.5, 40.5) about 42.
  const Case cases[] = {
      {"in the area", 11.0f, 11.0f, 3, kHumanReturnHome},
      {"in the area, the beacon carried", 11.0f, 11.0f, 4, kHumanSeek},
      {"outside the area", 40.5f, 40.5f, 3, kHumanSeek},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HumanObject& h = worker(3, c.x, c.z, kHumanGather, kHumanWalk);
    tribes[0].beacon->setState(tribes[0].beacon, c.beaconState);
    h.target = nullptr;
    think(h);
    EXPECT_EQ(h.object.behaviour, c.behaviour);
    EXPECT_EQ(h.object.activity, kHumanWalk);
  }
}

TEST_F(HumanThinkTest, AWorkerDropsATargetThatIsHeldAndFindsAnother) {
  HumanObject& h = worker(4, 12.0f, 12.0f, kHumanGather, kHumanWalk);
  GameObject* held = lying(5, 12.5f, 12.0f, 0x1000);
  hold(held);
  // The free item is 1 unit away and the held one 0.5, so a choice by distance alone would fail
  // here.
  GameObject* free = lying(6, 13.0f, 12.0f, 0x1000);
  h.target = held;
  think(h);
  EXPECT_EQ(h.target, free);
  EXPECT_EQ(h.object.behaviour, kHumanGather);
  // Outside its area while the beacon is hidden, it goes home.
  HumanObject& far = worker(5, 40.5f, 40.5f, kHumanGather, kHumanWalk);
  // With an item in reach, going home comes from the beacon's state and not from an empty search,
  // which would make it seek.
  lying(7, 41.0f, 40.5f, 0x1000);
  tribes[0].beacon->setState(tribes[0].beacon, 5);
  think(far);
  EXPECT_EQ(far.object.behaviour, kHumanReturnHome);
}

TEST_F(HumanThinkTest, AnUnlitBeaconMakesTheReturningHumanWait) {
  HumanObject& h = worker(6, 20.5f, 20.5f, kHumanReturnHome, kHumanWalk);
  tribes[0].beacon->setState(tribes[0].beacon, 0);
  h.target = tribes[0].beacon;
  think(h);
  EXPECT_EQ(h.object.activity, kHumanIdle);
  // The sum is rounded to float as the timer is, so exact equality holds.
  EXPECT_EQ(h.timer, float(gameClock + 48.0));
}

}  // namespace
