// The humans' changes of behaviour, row by row, on one small world: a tribe
// whose beacon lies at (10.5, 10.5) with an area of 5 units about it (lit
// and lying, unlit, hidden or carried), a collectable to gather, a stub
// creature to fight and a second human to meet. Each row puts one human in
// a behaviour and an activity, arranges what the row's condition needs,
// runs one frame of its think and reads the behaviour and activity it ends
// in.
//
// The rows are grouped by the behaviour they leave. Each behaviour that
// comes adds its group to kRows (and anything its rows need to arrange as
// an Arrange of its own).
#include <gtest/gtest.h>

#include <iterator>

#include "actors/humanthinks.h"
#include "tests/actors/human_fixture.h"

namespace {

// The beacon's states.
constexpr uint32_t kUnlit = 0;
constexpr uint32_t kLying = 3;
constexpr uint32_t kHidden = 4;
constexpr uint32_t kCarried = 5;

// Where the human stands: inside the area, or well outside it.
struct Spot {
  float x, z;
};
constexpr Spot kInside{12.0f, 11.0f};
constexpr Spot kOutside{30.5f, 30.5f};
constexpr Spot kAtBeacon{10.5f, 10.6f};

// The things of the world a row may want, each placed near the human.
enum Arrange : uint32_t {
  kNothing = 0,
  kItemNear = 1u << 0,      // a free collectable lying 0.6 units away
  kCreatureNear = 1u << 1,  // a stub yeti walking 1.5 units away
  kPartnerNear = 1u << 2,   // workers of the same tribe 1.0 units away
  kTrailFull = 1u << 3,     // capacity 1, and the row arrives at kItemNear
  kGrudge = 1u << 4,        // hurt by the yeti, angry for 50 more units
  kTrailHeld = 1u << 5,     // one item already in the trail
};

struct TransitionRow {
  const char* name;
  uint32_t fromBehaviour;
  uint32_t fromActivity;
  uint8_t kind;  // worker, fighter or infected
  Spot at;
  uint32_t beacon;  // the beacon's state
  uint32_t arrange;
  uint32_t toBehaviour;
  uint32_t toActivity;
};

const TransitionRow kRows[] = {
    // ---- 0 Gather ----
    {"0 to 3: the trail full", kHumanGather, kHumanArrived, kHumanWorker, kInside, kLying,
     kItemNear | kTrailFull, kHumanReturnHome, kHumanWalk},
    {"0 stays while the trail has room", kHumanGather, kHumanArrived, kHumanWorker, kInside, kLying,
     kItemNear, kHumanGather, kHumanWalk},
    {"0 to 3: nothing to gather inside the area", kHumanGather, kHumanWalk, kHumanWorker, kInside,
     kLying, kNothing, kHumanReturnHome, kHumanWalk},
    {"0 to 3: outside the area while the beacon is carried", kHumanGather, kHumanWalk, kHumanWorker,
     kOutside, kCarried, kItemNear, kHumanReturnHome, kHumanWalk},
    {"0 stays: an item to gather outside the area", kHumanGather, kHumanWalk, kHumanWorker,
     kOutside, kLying, kItemNear, kHumanGather, kHumanWalk},
    {"0 stays: an item to gather inside the area", kHumanGather, kHumanWalk, kHumanWorker, kInside,
     kLying, kItemNear, kHumanGather, kHumanWalk},
    {"0 to 2: nothing to gather outside the area", kHumanGather, kHumanWalk, kHumanWorker, kOutside,
     kLying, kNothing, kHumanSeek, kHumanWalk},
    {"0 to 2: nothing to gather inside the area, the beacon hidden", kHumanGather, kHumanWalk,
     kHumanWorker, kInside, kHidden, kNothing, kHumanSeek, kHumanWalk},

    // ---- 3 ReturnHome ----
    {"3 to 0: a worker finds an item inside the area", kHumanReturnHome, kHumanWalk, kHumanWorker,
     kInside, kLying, kItemNear, kHumanGather, kHumanWalk},
    {"3 to 1: a fighter finds a creature inside the area", kHumanReturnHome, kHumanWalk,
     kHumanFighter, kInside, kLying, kCreatureNear, kHumanFight, kHumanWalk},
    {"3 to 4: an infected human finds a partner inside the area", kHumanReturnHome, kHumanWalk,
     kHumanInfected, kInside, kLying, kPartnerNear, kHumanInfectedBehaviour, kHumanWalk},
    {"3 stays: work found outside the area", kHumanReturnHome, kHumanWalk, kHumanWorker, kOutside,
     kLying, kItemNear, kHumanReturnHome, kHumanWalk},
    {"3 stays: an item inside the area, but a trail to bring home", kHumanReturnHome, kHumanWalk,
     kHumanWorker, kInside, kLying, kItemNear | kTrailHeld, kHumanReturnHome, kHumanWalk},
    {"3 to 1: a fighter with a grudge", kHumanReturnHome, kHumanWalk, kHumanFighter, kOutside,
     kLying, kGrudge, kHumanFight, kHumanWalk},
    {"3 waits for an unlit beacon", kHumanReturnHome, kHumanWalk, kHumanWorker, kOutside, kUnlit,
     kNothing, kHumanReturnHome, kHumanIdle},
    {"3 to 0: done at the beacon with an item near", kHumanReturnHome, kHumanArrived, kHumanWorker,
     kAtBeacon, kLying, kItemNear | kTrailHeld, kHumanGather, kHumanWalk},
    {"3 to 1: done at the beacon with a creature near", kHumanReturnHome, kHumanArrived,
     kHumanFighter, kAtBeacon, kLying, kCreatureNear, kHumanFight, kHumanWalk},
    {"3 to 1: done at the beacon, angry", kHumanReturnHome, kHumanArrived, kHumanFighter, kAtBeacon,
     kLying, kGrudge, kHumanFight, kHumanWalk},
    {"3 to 0: done outside the area", kHumanReturnHome, kHumanArrived, kHumanWorker, kOutside,
     kLying, kNothing, kHumanGather, kHumanWalk},
    {"3 stays at the beacon with nothing to do", kHumanReturnHome, kHumanArrived, kHumanWorker,
     kAtBeacon, kLying, kTrailHeld, kHumanReturnHome, kHumanArrived},
    {"3 back to walking: the beacon carried off", kHumanReturnHome, kHumanArrived, kHumanWorker,
     kAtBeacon, kCarried, kTrailHeld, kHumanReturnHome, kHumanWalk},

    // ---- any ----
    {"any, bitten: to 4 when the timer has passed", kHumanGather, kHumanBitten, kHumanWorker,
     kInside, kLying, kNothing, kHumanInfectedBehaviour, kHumanWalk},

    // The rows of 1 Fight, 2 Seek, 4 Infected, 5 ComeToPlayer, 6 SeekSerum
    // and 7 HoopCourse, and the call and the touch of an infected human
    // (any to 5, any to 4), come with their behaviours.
};

class HumanTransitionTest : public HumanTest {
 protected:
  void SetUp() override {
    HumanTest::SetUp();
    installHumanRules();
  }

  // The row's world and human (record 1), as the row asks.
  HumanObject& arrange(const TransitionRow& row) {
    resetAllObjects();
    Tribe* tribe = tribeWithBeacon(0, 0, 10.5f, 10.5f, row.beacon);
    HumanObject& h = place(1, row.at.x, 0.0f, row.at.z, 90.0f, row.fromActivity);
    GameObject* o = &h.object;
    h.tribe = tribe;
    h.humanKind = row.kind;
    h.savedKind = row.kind == kHumanInfected ? kHumanWorker : row.kind;
    h.trailCapacity = (row.arrange & kTrailFull) != 0 ? 1 : 4;
    h.trailCount = 0;
    h.timer = float(gameClock - 1.0);
    o->behaviour = row.fromBehaviour;
    o->think = kHumanThinks[row.fromBehaviour];
    // A returning human goes for its beacon.
    h.target = row.fromBehaviour == kHumanReturnHome ? tribe->beacon : nullptr;
    if (row.arrange & kItemNear) {
      GameObject* item = lying(6, row.at.x + 0.6f, row.at.z, 0x1000);
      if (row.fromActivity == kHumanArrived && row.fromBehaviour == kHumanGather) h.target = item;
    }
    if (row.arrange & kTrailHeld) {
      GameObject* carried = lying(7, row.at.x, row.at.z - 0.2f, 0x2000);
      hold(carried);
      h.trail[h.trailCount++] = carried;
    }
    if (row.arrange & (kCreatureNear | kGrudge))
      creature = stub(kPoolYeti, 0, row.at.x - 1.5f, 0.0f, row.at.z, 2);
    if (row.arrange & kGrudge) {
      o->lastAttacker = creature;
      h.angryUntil = float(gameClock + 50.0);
    }
    // The partner search looks at every third record from a random one:
    // one partner in each of three records in a row is always seen.
    for (int32_t k = 0; row.arrange & kPartnerNear && k < 3; k++) {
      HumanObject& partner =
          place(2 + k, row.at.x + 0.3f * float(k), 0.0f, row.at.z + 1.0f, 0.0f, kHumanWalk);
      partner.tribe = tribe;
      partner.humanKind = kHumanWorker;
      partner.object.behaviour = kHumanGather;
      partner.object.think = kHumanThinks[kHumanGather];
    }
    return h;
  }

  GameObject* creature = nullptr;
};

TEST_F(HumanTransitionTest, EachRowLeadsFromItsBehaviourToTheNext) {
  for (const TransitionRow& row : kRows) {
    SCOPED_TRACE(row.name);
    HumanObject& h = arrange(row);
    ASSERT_EQ(h.object.behaviour, row.fromBehaviour);
    h.object.think(&h.object);
    EXPECT_EQ(h.object.behaviour, row.toBehaviour);
    EXPECT_EQ(h.object.activity, row.toActivity);
    EXPECT_EQ(h.object.think, kHumanThinks[row.toBehaviour]) << "the think follows";
  }
}

// A network client takes none of the changes: its human walks on in the
// behaviour it has until the host's message comes.
TEST_F(HumanTransitionTest, AClientTakesNoneOfTheChanges) {
  networkClient();
  for (const TransitionRow& row : kRows) {
    if (row.toBehaviour == row.fromBehaviour && row.toActivity == row.fromActivity) continue;
    SCOPED_TRACE(row.name);
    HumanObject& h = arrange(row);
    h.object.think(&h.object);
    EXPECT_EQ(h.object.behaviour, row.fromBehaviour);
    EXPECT_EQ(h.object.activity, row.fromActivity);
  }
}

}  // namespace
