// The BaseKeeper: from inside its lab it fetches the base parts one at a
// time, walking every frame, and sets a nuke down once more than one part
// is in.
#include <gtest/gtest.h>

#include <cmath>

#include "actors/humanbasekeeper.h"
#include "actors/humanthinks.h"
#include "actors/player.h"
#include "tests/actors/human_fixture.h"

namespace {

// Runs the keeper's think function on one human record in a hand-built world and checks what each
// call leaves in its activity, target, trail and count of delivered parts. A trip goes from
// concealed to walking, to arrived at the part, back to walking with the lab as target, to arrived
// again and then concealed. The early tests enter that cycle at a chosen point by setting fields
// directly, and a later one plays it through. Network flags and collectable records are shared
// between loop cases, so they are put back before the next one.
constexpr uint32_t kDetonator = 0x1000000, kPower = 0x2000000;

class BaseKeeperTest : public HumanTest {
 protected:
  void SetUp() override {
    HumanTest::SetUp();
    installHumanRules();
    // The lab stands at (30.5, 30.5); the distances and end positions expected in the tests are
    // worked out from that point.
    lab = stub(kPoolBuildings, 5, 30.5f, 0.0f, 30.5f, 1, 62);
  }
  // The keeper (the last record) at (x, z) in the activity, its home the
  // lab; hidden and out of every cell when concealed.
  HumanObject& keeper(float x, float z, uint32_t activity, float heading = 0.0f) {
    HumanObject& h = place(44, x, 0.0f, z, heading, activity);
    prepareLabKeeper(&h.object, lab);
    h.object.behaviour = kHumanBaseKeeper;
    h.object.think = baseKeeperThink;
    // The loops call this again and again on the same record, so the target, trail and count left
    // by the case before are cleared.
    h.target = nullptr;
    h.trailCount = 0;
    h.partsDelivered = 0;
    // A concealed keeper belongs to no cell, so the record is taken out of the one it was placed
    // in. The tests read a null cell as being inside.
    if (activity == kHumanConcealed) {
      unlinkObjectFromCell(h.object.cell, &h.object);
      h.object.clumps = nullptr;
    }
    return h;
  }
  static void think(HumanObject& h) { h.object.think(&h.object); }
  // The collectable of the kind, or null.
  static GameObject* findKind(uint32_t kind) {
    // The state is checked as well as the kind, because a record out of play, state 0, can still
    // carry its old kind.
    for (CollectableObject& c : collectables)
      if (c.object.kind == kind && c.object.state != 0) return &c.object;
    return nullptr;
  }

  GameObject* lab = nullptr;
};

TEST_F(BaseKeeperTest, FromInsideItGoesForADetonatorOrAPowerPartWithinSixteenUnits) {
  struct Case {
    const char* name;
    uint32_t kind;
    float dx;
    bool held, client;
    bool found;
  };
  // The range excludes its end: a part 15.9 away is chosen and one 16.0 away is not. On a client
  // the target is still set, but the keeper stays concealed.
  const Case cases[] = {
      {"a detonator", kDetonator, 2.0f, false, false, true},
      {"a power part", kPower, 2.0f, false, false, true},
      {"15.9 away", kPower, 15.9f, false, false, true},
      {"16.0 away", kPower, 16.0f, false, false, false},
      {"a nuke", 0x100, 2.0f, false, false, false},
      {"fuel", 0x1000, 2.0f, false, false, false},
      {"a held part", kDetonator, 2.0f, true, false, false},
      {"on a client the host decides", kDetonator, 2.0f, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.client) networkClient();
    HumanObject& h = keeper(30.5f, 30.5f, kHumanConcealed);
    GameObject* part = lying(3, 30.5f + c.dx, 30.5f, c.kind);
    if (c.held) hold(part);
    think(h);
    EXPECT_EQ(h.target, c.found ? part : nullptr);
    EXPECT_EQ(h.object.activity, c.found && !c.client ? kHumanWalk : kHumanConcealed);
    // Both sides must agree: leaving the lab puts the keeper into a cell in the same call that
    // starts the walk.
    EXPECT_EQ(h.object.cell == nullptr, h.object.activity == kHumanConcealed)
        << "inside, it stays out of every cell";
    part->setState(part, 0);
    networkGame = isHost = 0;
  }
}

TEST_F(BaseKeeperTest, ItWalksEveryFrameOntoTheGroundAndArrivesWithin005) {
  // One frame adds 0.005 along z, so 30.5 becomes 30.505. In the last case 30.455 becomes 30.46,
  // which is 0.04 from the home and so inside the arrival distance of 0.05.
  struct Case {
    const char* name;
    float x, y, z;
    KvV3d after;  // the position after one frame
    uint32_t activity;
  };
  // Facing +z at 0.005 a time unit, the home (30.5, 30.5) off to its side:
  // it moves before it turns.
  const Case cases[] = {
      {"the home to its side", 32.5f, 0.0f, 30.5f, {32.5f, 0.0f, 30.505f}, kHumanWalk},
      {"0.3 above the ground", 32.5f, 0.3f, 30.5f, {32.5f, 0.0f, 30.505f}, kHumanWalk},
      {"0.04 short of the home", 30.5f, 0.0f, 30.455f, {30.5f, 0.0f, 30.46f}, kHumanArrived},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HumanObject& h = keeper(c.x, c.z, kHumanWalk);
    // The height is set here because the helper places the keeper at 0. The 0.3 must be gone after
    // a single frame, not lost gradually.
    setObjectPosition(&h.object, KvV3d{c.x, c.y, c.z});
    // The second range of its walk under way.
    h.animStep = 2;
    h.animFirst = h.animFrame = 5;
    h.animLast = 18;
    h.animDirection = 1;
    h.animStart = float(gameClock);
    h.object.speed = 0.005f;
    think(h);
    // The helper left the target null, so the think call itself must have filled in the lab.
    EXPECT_EQ(h.target, lab) << "without a target it goes home";
    const KvV3d p = position(&h.object);
    EXPECT_NEAR(p.x, c.after.x, 1e-5);
    EXPECT_NEAR(p.y, c.after.y, 1e-5);
    EXPECT_NEAR(p.z, c.after.z, 1e-5);
    EXPECT_EQ(h.object.activity, c.activity);
    EXPECT_NE(h.object.cell, nullptr);
  }
}

TEST_F(BaseKeeperTest, APartIsTakenIntoTheTrailAndHandedInAtHome) {
  struct Case {
    const char* name;
    bool atHome, carrying, host, client;
    int32_t trailCount, partsDelivered;
    uint32_t activity;
    bool trailSent;
  };
  const Case cases[] = {
      {"at the part", false, false, false, false, 1, 0, kHumanWalk, false},
      {"at the part, a network host", false, false, true, false, 1, 0, kHumanWalk, true},
      {"at the part, a client", false, false, false, true, 0, 0, kHumanArrived, false},
      {"home with a part", true, true, false, false, 0, 1, kHumanConcealed, false},
      {"home with a part, a network host", true, true, true, false, 0, 1, kHumanConcealed, true},
      {"home with nothing", true, false, true, false, 0, 0, kHumanConcealed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    networkGame = c.host || c.client;
    isHost = c.host;
    // Messages left from an earlier case would otherwise count as sent by this one.
    humanSent.clear();
    // The keeper stands one unit from the lab even in the cases at home: the arrived activity and
    // the target decide what happens, and the distance is not measured again.
    HumanObject& h = keeper(31.5f, 30.5f, kHumanArrived);
    GameObject* part = lying(3, 31.5f, 30.55f, kDetonator);
    // Holder, trail entry and count are set together, matching what a pickup leaves behind.
    if (c.carrying) {
      hold(part);
      h.trail[0] = part;
      h.trailCount = 1;
    }
    h.target = c.atHome ? lab : part;
    think(h);
    EXPECT_EQ(h.trailCount, c.trailCount);
    EXPECT_EQ(h.partsDelivered, c.partsDelivered);
    EXPECT_EQ(h.object.activity, c.activity);
    if (!c.atHome && !c.client) {
      EXPECT_EQ(h.trail[0], part);
      EXPECT_EQ(holderOf(part), kHolderMarked);
      // While it is carried, the part's record must not be reused for a new collectable.
      EXPECT_EQ(asCollectable(part)->recyclable, 0u);
      EXPECT_EQ(h.target, lab);
    }
    if (c.atHome) {
      EXPECT_EQ(h.target, nullptr);
      EXPECT_EQ(part->state, c.carrying ? 0u : 3u) << "the part handed in leaves play";
      EXPECT_EQ(h.object.cell, nullptr);
    }
    // The whole list is searched, so other messages sent in the same call do not matter.
    bool sent = false;
    for (const SentHumanMessage& m : humanMessagesSent())
      sent |= m.subKind == 0 && m.humanMask == 512;
    EXPECT_EQ(sent, c.trailSent);
    part->setState(part, 0);
    networkGame = isHost = 0;
  }
}

TEST_F(BaseKeeperTest, MoreThanOnePartInSetsANukeDownBesideTheKeeper) {
  // The nuke appears one unit along x at ground height: 30.5 gives 31.5 on the raised cell. At the
  // edge, 63.25 + 1 = 64.25 wraps round to 0.25. Three parts also bring the count to 0, with none
  // carried over.
  struct Case {
    const char* name;
    float x;
    int32_t parts;
    bool nuke;
    KvV3d at;
  };
  // The cell (31, 30) is raised to 0.5.
  const Case cases[] = {
      {"one part", 30.5f, 1, false, {}},
      {"two parts", 30.5f, 2, true, {31.5f, 0.5f, 30.5f}},
      {"three parts", 30.5f, 3, true, {31.5f, 0.5f, 30.5f}},
      {"at the world's edge", 63.25f, 2, true, {0.25f, 0.0f, 30.5f}},
  };
  raise(31, 30, 31, 30, 0.5f);
  completeWorldGridEdges();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HumanObject& h = keeper(c.x, 30.5f, kHumanConcealed);
    // Set after the helper, which zeroes the count.
    h.partsDelivered = c.parts;
    think(h);
    GameObject* nuke = findKind(0x100);
    ASSERT_EQ(nuke != nullptr, c.nuke);
    EXPECT_EQ(h.partsDelivered, c.nuke ? 0 : c.parts);
    EXPECT_EQ(h.object.activity, kHumanConcealed);
    EXPECT_EQ(h.object.cell, nullptr);
    if (!nuke) continue;
    const KvV3d p = position(nuke);
    EXPECT_NEAR(p.x, c.at.x, 1e-5);
    EXPECT_NEAR(p.y, c.at.y, 1e-5);
    EXPECT_NEAR(p.z, c.at.z, 1e-5);
    EXPECT_EQ(nuke->state, uint32_t(kCollectableLanding));
    EXPECT_EQ(asCollectable(nuke)->recyclable, 0u);
    nuke->setState(nuke, 0);
    nuke->kind = 0;
  }
}

// Every collectable record lying and none recyclable: nothing is made or
// written, and the parts stay counted until a record is free.
TEST_F(BaseKeeperTest, WithNoCollectableRecordToBeHadNoNukeIsMadeUntilOneIsFree) {
  // Fuel is a kind the keeper does not fetch, so it stays inside. The spacing of 0.5 gives each
  // record its own x, 8.5 for record 7, so an overwritten one would show.
  for (uint32_t i = 0; i < kCollectableRecords; i++)
    asCollectable(lying(i, 5.0f + 0.5f * float(i), 5.5f, 0x1000))->recyclable = 0;
  HumanObject& h = keeper(30.5f, 30.5f, kHumanConcealed);
  h.partsDelivered = 2;
  think(h);
  EXPECT_EQ(findKind(0x100), nullptr);
  for (uint32_t i = 0; i < kCollectableRecords; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(collectable(i)->kind, 0x1000u);
    EXPECT_EQ(collectable(i)->state, 3u);
    EXPECT_NEAR(position(collectable(i)).x, 5.0f + 0.5f * float(i), 1e-5);
  }
  // The kept count is what lets the next call try again.
  EXPECT_EQ(h.partsDelivered, 2);
  collectable(7)->setState(collectable(7), 0);
  think(h);
  EXPECT_EQ(findKind(0x100), collectable(7));
  EXPECT_EQ(h.partsDelivered, 0);
}

// The whole errand, frame by frame: out to a detonator, back with it in
// the trail, and inside again with one part in. The keeper never answers
// the player's call.
TEST_F(BaseKeeperTest, TheErrandFetchesThePartHomeAndTheKeeperIsNeverTheNearestHuman) {
  GameObject* local = &players[0].object;
  // The player stands on the way between the lab and the part, so the keeper passes close by.
  setObjectPosition(local, KvV3d{31.0f, 0.0f, 30.5f});
  HumanObject& h = keeper(30.5f, 30.5f, kHumanConcealed);
  GameObject* part = lying(3, 31.5f, 30.5f, kDetonator);
  int32_t frames = 0, trail = 0;
  bool carried = false;
  think(h);
  ASSERT_EQ(h.object.activity, kHumanWalk);
  // The cap ends the loop if the keeper never gets home; the activity check after it then fails.
  while (h.object.activity != kHumanConcealed && frames < 2000) {
    gameClock += 1.0;
    // Cleared before each call, so a value set in any single frame is caught.
    nearestHuman = nullptr;
    think(h);
    frames++;
    EXPECT_EQ(nearestHuman, nullptr);
    // Here trail still holds the count from the frame before, so the distance is first checked one
    // frame after the pickup. The carried flag proves that the check ran at least once.
    if (h.trailCount == 1 && trail == 1) {
      carried = true;
      // Dragged 0.05 behind it from the frame after it was taken.
      EXPECT_NEAR(std::sqrt(flatSquare(position(part), position(&h.object))), 0.05, 1e-4);
    }
    trail = h.trailCount;
  }
  EXPECT_TRUE(carried);
  EXPECT_EQ(h.object.activity, kHumanConcealed);
  EXPECT_EQ(h.partsDelivered, 1);
  EXPECT_EQ(part->state, 0u);
  EXPECT_LT(std::sqrt(flatSquare(position(&h.object), position(lab))), 0.05);
  // One part in: nothing more to fetch, it stays inside.
  think(h);
  EXPECT_EQ(h.object.activity, kHumanConcealed);
  EXPECT_EQ(findKind(0x100), nullptr);
}

}  // namespace
