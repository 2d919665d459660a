// The collectables' own life: the handing out of records, the states and
// the think of each, the turning and the silence of a lying tron, the copy
// that comes back after a pick-up, message 4 and the snapshot part.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "actors/bolt.h"
#include "tests/actors/collectable_fixture.h"
#include "world/littleendian.h"
#include "world/objectmessages.h"
#include "world/objectref.h"

namespace {

// Every record busy: lying, never recyclable.
void fillPool() {
  // A record that is lying with recyclable at 0 can be neither handed out as free nor taken back,
  // so after this loop the allocator finds just what a case opens up again.
  for (CollectableObject& c : collectables) {
    c.object.state = kCollectableLying;
    c.recyclable = 0;
  }
}

// ---------------------------------------------------------------------------
// Handing out records
// ---------------------------------------------------------------------------

TEST_F(CollectableTest, AllocationTakesAFreeRecordThenTheOldestRecyclableOneThenNone) {
  // arrange runs after the pool is reset and builds the whole pool for its case; expected is the
  // index of the record that must come back.
  struct Case {
    const char* name;
    void (*arrange)();
    int32_t expected;  // the record, -1 none
  };
  const Case cases[] = {
      {"the first free record",
       [] {
         fillPool();
         collectables[7].object.state = kCollectableFree;
         collectables[9].object.state = kCollectableFree;
       },
       7},
      {"none free: of two lying recyclable, the smaller stamp",
       [] {
         // Records 3 and 12 compete with stamps 9 and 5, so 12 wins as the older. Record 21 has
         // the smallest stamp of all, 1, but it is landing, and a search that looked at stamps
         // alone would wrongly pick it.
         fillPool();
         collectables[3].recyclable = 1;
         collectables[3].sequence = 9;
         collectables[12].recyclable = 1;
         collectables[12].sequence = 5;
         // Stamped too late to be taken back, and recyclable but not lying.
         collectables[20].recyclable = 1;
         collectables[20].sequence = 0x40000000;
         collectables[21].recyclable = 1;
         collectables[21].sequence = 1;
         collectables[21].object.state = kCollectableLanding;
       },
       12},
      {"none free and none recyclable lying",
       [] {
         fillPool();
         // Record 20 is lying and recyclable and would win any plain search for the smallest
         // stamp, since nothing else qualifies. The expected -1 shows that a stamp this large is
         // refused outright, not merely ranked last.
         collectables[20].recyclable = 1;
         collectables[20].sequence = 0x40000001;
         collectables[21].recyclable = 1;
         collectables[21].object.state = kCollectableCarried;
       },
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetAllObjects();
    // A known counter lets one call be checked from both ends: the record must be stamped with 40
    // and the counter must move on to 41. A call that finds nothing must leave it at 40.
    collectableShared.sequence = 40;
    c.arrange();
    // The expected record gets leftover values first, so the check on record 12 below can tell a
    // record that was really cleared from one whose words happened to be zero.
    if (c.expected >= 0) {
      CollectableObject& r = collectables[c.expected];
      r.silent = 1;
      r.pickUpTime = 500.0f;
    }
    GameObject* got = allocateCollectable();
    if (c.expected < 0) {
      EXPECT_EQ(got, nullptr);
      EXPECT_EQ(collectableShared.sequence, 40u) << "no stamp spent";
      continue;
    }
    ASSERT_EQ(got, collectable(uint32_t(c.expected)));
    EXPECT_EQ(asCollectable(got)->sequence, 40u);
    EXPECT_EQ(collectableShared.sequence, 41u);
    if (c.expected == 12) {
      // Through state 0: free, with the words of a free record.
      EXPECT_EQ(got->state, kCollectableFree);
      EXPECT_EQ(asCollectable(got)->silent, 0u);
      EXPECT_EQ(asCollectable(got)->pickUpTime, 0.0f);
      EXPECT_EQ(asCollectable(got)->recyclable, 1u);
    }
  }
}

// ---------------------------------------------------------------------------
// The states
// ---------------------------------------------------------------------------

// A level loaded after another finds its records as new: nothing of the
// last level's items goes into its play or its saved games.
TEST_F(CollectableTest, AResetRecordKeepsNothingOfThePreviousLevelsItem) {
  // The fields are written directly, with values that differ from those expected after the reset,
  // so a field that reset forgets shows up as a failure.
  GameObject* o = collectable(3);
  CollectableObject* c = asCollectable(o);
  c->lyingDeadline = 820.0f;
  c->beaconRadius = 25.0f;
  for (uint16_t& rounds : c->bundle) rounds = 40;
  c->holder = kHolderMarked;
  c->recyclable = 0;
  o->reset(o);
  EXPECT_EQ(c->lyingDeadline, 0.0f);
  EXPECT_EQ(c->beaconRadius, 0.0f);
  for (uint16_t rounds : c->bundle) EXPECT_EQ(rounds, 0);
  EXPECT_EQ(c->holder, kHolderNone);
  EXPECT_EQ(c->recyclable, 1u);
}

TEST_F(CollectableTest, AFallingItemSpeedsUpToItsLimitAndLandsWhereTheGroundIs) {
  for (const bool client : {false, true}) {
    SCOPED_TRACE(client ? "a client" : "single play");
    resetAllObjects();
    networkGame = client ? 1 : 0;
    isHost = 0;
    drive(0, 20.5f, 20.5f);
    // The item starts free at the world's corner, far from the player at 20.5. Finding it beside
    // the player afterwards proves that entering the falling state chose the place.
    GameObject* o = item(4, 0.0f, 0.0f, kCollectableFree, kKindPlasma);
    o->setState(o, kCollectableFalling);
    ASSERT_EQ(o->state, kCollectableFalling);
    KvV3d p = position(o);
    // Beside the player, three units above the flat ground, facing down.
    EXPECT_LE(std::fabs(p.x - 20.5f), 1.0f);
    EXPECT_LE(std::fabs(p.z - 20.5f), 1.0f);
    EXPECT_FLOAT_EQ(p.y, 3.0f);
    // Row 2 of the frame is the direction the item faces; a y below -0.9 means almost straight
    // down.
    EXPECT_LT(frameRow(o->frame, 2).y, -0.9f);
    EXPECT_EQ(o->speed, 0.0f);

    // 0.0204375 a frame until 0.15 is passed: 8 frames make 0.1635.
    float speed = 0.0f;
    // Seven steps give 0.1430625, still under 0.15, so an eighth is added and the speed stays at
    // 0.1635. Summing in float repeats the rounding of the frames, which lets the check below ask
    // for exact equality.
    for (int32_t frame = 0; frame < 8; frame++) speed = float(speed + 0.0204375);
    int32_t frames = 0;
    // In single play the loop ends when the state changes. A client never leaves the falling state
    // by itself, so there the height reaching 0 ends it; the limit of 100 keeps a stuck item from
    // hanging the test.
    while (o->state == kCollectableFalling && frames < 100 && position(o).y > 0.0f) {
      o->think(o);
      frames++;
      if (o->state == kCollectableFalling)
        EXPECT_EQ(o->clumps, collectableShared.empty) << "nothing is drawn while it falls";
      // Frame 8 is where the speed reaches its limit and frame 12 shows that it has stopped
      // growing. The later check that more than 12 frames passed makes sure both were really
      // reached.
      if (frames == 8 || frames == 12) EXPECT_EQ(o->speed, speed) << "frame " << frames;
    }
    p = position(o);
    EXPECT_GT(frames, 12);
    EXPECT_EQ(p.y, 0.0f) << "it takes the ground's height";
    EXPECT_EQ(o->state, client ? kCollectableFalling : kCollectableLanding)
        << "only the machine that decides lands it";
  }
  networkGame = 0;
}

TEST_F(CollectableTest, ALandingItemLiesAfterOneFrameUnlessTheSurfaceTakesIt) {
  struct Case {
    uint32_t surface;
    bool client;
    uint32_t expected;
  };
  // Surfaces 1 and 3 swallow the item, which frees its record, while on 0 and 2 it comes to lie. A
  // client does neither: it stays in the landing state on either kind of surface until the host
  // tells it the outcome.
  const Case cases[] = {
      {0, false, kCollectableLying}, {1, false, kCollectableFree},   {2, false, kCollectableLying},
      {3, false, kCollectableFree},  {0, true, kCollectableLanding}, {1, true, kCollectableLanding},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "surface " << c.surface << (c.client ? ", a client" : ""));
    resetAllObjects();
    networkGame = c.client ? 1 : 0;
    setSurface(10, 10, c.surface);
    GameObject* o = item(2, 10.5f, 10.5f, kCollectableLanding, kKindShield);
    // Entering the landing state already gives the item its model and its cell, before any think.
    // That is why the check after the think can read a null cell as the record having been freed
    // and unlinked.
    EXPECT_EQ(o->clumps, collectableModelFor(kKindShield));
    EXPECT_EQ(o->cell, &worldGrid[10][10]);
    o->think(o);
    EXPECT_EQ(o->state, c.expected);
    EXPECT_EQ(o->cell != nullptr, c.expected != kCollectableFree);
    setSurface(10, 10, 0);
  }
  networkGame = 0;
}

TEST_F(CollectableTest, AnItemOnACollapsingBuildingIsPutOnWhatIsBelow) {
  // The block's top is at 0.5, the height the item is put at. Entering the lying state there
  // records the block as the ground object, which the think then watches.
  GameObject* block = solidBlock(0, 10, 10, 0.5f);
  GameObject* o = collectable(3);
  o->kind = kKindFuel;
  setObjectPosition(o, KvV3d{10.5f, 0.5f, 10.5f});
  o->setState(o, kCollectableLying);
  ASSERT_EQ(o->groundObject, block);
  o->think(o);
  EXPECT_FLOAT_EQ(position(o).y, 0.5f) << "a standing building holds it";
  // The block stops standing and stops being solid. The next think has to notice that its support
  // is gone, lower the item from 0.5 to the flat ground at 0 and forget the block, or the item
  // would hang in the air.
  block->state = 2;
  stubRows[kPoolBuildings][0].solid = false;
  o->think(o);
  EXPECT_FLOAT_EQ(position(o).y, 0.0f);
  EXPECT_EQ(o->groundObject, nullptr);
}

TEST_F(CollectableTest, AHiddenBeaconIsWokenOnlyWhereTheGameIsDecided) {
  struct Case {
    const char* name;
    int32_t network, host;
    float creatureX;
    uint32_t expected;
  };
  // The beacon is at x 20 with a radius value of 25, which acts as a squared distance: 4 units
  // give 16 and wake it, 5 units give 25, and the bound itself is outside. The client case has the
  // creature in range, so there it is the role that keeps the beacon hidden.
  const Case cases[] = {
      {"single play, 4 units away", 0, 0, 24.0f, kCollectableLanding},
      {"the host, 4 units away", 1, 1, 24.0f, kCollectableLanding},
      {"a client, 4 units away", 1, 0, 24.0f, kCollectableHidden},
      {"single play, 5 units away", 0, 0, 25.0f, kCollectableHidden},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetAllObjects();
    GameObject* beacon = item(6, 20.0f, 20.0f, kCollectableHidden, kKindBeacon);
    setBeaconRadius(beacon, 25.0f);
    stub(kPoolSoldier, 0, c.creatureX, 0.0f, 20.0f, 1);
    networkGame = c.network;
    isHost = c.host;
    beacon->think(beacon);
    EXPECT_EQ(beacon->state, c.expected);
    networkGame = isHost = 0;
  }
  // Across the world's edge the distance is not wrapped.
  resetAllObjects();
  // From 0.5 to 63.5 is 63 units in plain coordinates but a single unit across the edge. A wrapped
  // distance would wake the beacon, so its staying hidden shows that the coordinates are compared
  // as they stand.
  GameObject* beacon = item(6, 0.5f, 20.0f, kCollectableHidden, kKindBeacon);
  setBeaconRadius(beacon, 25.0f);
  stub(kPoolSoldier, 0, 63.5f, 0.0f, 20.0f, 1);
  beacon->think(beacon);
  EXPECT_EQ(beacon->state, kCollectableHidden);
}

TEST_F(CollectableTest, ALyingTronTurnsSlowerAsItsMinuteRunsOutThenFallsSilentOnce) {
  networkHost();
  playerCount = 2;
  GameObject* o = item(5, 30.5f, 30.5f, kCollectableLying, kKindAtron);
  CollectableObject* c = asCollectable(o);
  // Entering the lying state sets the deadline 720 units ahead of the clock, which stands at 100
  // here: 100 + 720 = 820.
  EXPECT_FLOAT_EQ(c->lyingDeadline, 820.0f);
  EXPECT_FLOAT_EQ(position(o).y, 0.0f) << "a tron stands on the ground";
  // 720 units ahead: 30 degrees a frame at a delta of 1; 24 units ahead, 2
  // degrees at a delta of 2.
  struct Turn {
    double clock;
    float delta;
    double degrees;
  };
  // Both rows fit one rule: the time left divided by 24, in degrees, times the frame's delta. At
  // 100 that is 720 / 24 * 1 = 30, and at 796 it is 24 / 24 * 2 = 2.
  for (const Turn& t : {Turn{100.0, 1.0f, 30.0}, Turn{796.0, 2.0f, 2.0}}) {
    gameClock = t.clock;
    frameDelta = t.delta;
    const KvV3d before = frameRow(o->frame, 2);
    o->think(o);
    const KvV3d after = frameRow(o->frame, 2);
    // The angle between the two facing directions in the ground plane, from their cross and dot
    // products. The lengths cancel out, and the check takes the absolute value because the sense
    // of the turn does not matter.
    const double turned = std::atan2(double(before.z) * after.x - double(before.x) * after.z,
                                     double(before.x) * after.x + double(before.z) * after.z) *
                          180.0 / 3.14159265358979323846;
    EXPECT_NEAR(std::fabs(turned), t.degrees, 1e-3) << "at " << t.clock;
  }
  frameDelta = 1.0f;
  EXPECT_EQ(c->silent, 0u);
  // The record gets an emitter number to lose, so the -1 below is a change made by the think. The
  // kept messages are cleared as well, so that the count which follows holds just what falling
  // silent sends.
  c->sound = 3;
  collectableSent.clear();
  gameClock = 820.5;
  o->think(o);
  EXPECT_EQ(c->silent, 1u);
  EXPECT_EQ(c->sound, -1) << "its emitter is let go";
  const auto sent = sentOfType(kCollectableMessage);
  ASSERT_EQ(sent.size(), 1u);
  const std::vector<uint8_t>& m = sent[0];
  // In a queued message byte 3 is the type, byte 4 the record's index and byte 5 the sub-kind; the
  // payload starts at byte 6.
  EXPECT_EQ(m[4], 5) << "the record";
  EXPECT_EQ(m[5], kCollectableFields);
  // No common fields (their empty mask), the mask and the silent word.
  ASSERT_EQ(m.size(), 6u + 4u + 4u + 4u);
  EXPECT_EQ(getLittle32(m.data() + 6), 0u);
  EXPECT_EQ(getLittle32(m.data() + 10), kCollectableMaskSilent);
  EXPECT_EQ(getLittle32(m.data() + 14), 1u);
  // Silent, it neither turns nor tells again.
  const KvMatrix frame = *o->frame;
  gameClock = 900.0;
  o->think(o);
  EXPECT_EQ(sentOfType(kCollectableMessage).size(), 1u);
  EXPECT_EQ(std::memcmp(frame.m, o->frame->m, sizeof frame.m), 0);
}

TEST_F(CollectableTest, AnItemConcealedInABuildingIsDrawnOnceTheBuildingNoLongerStands) {
  GameObject* o = item(3, 10.5f, 10.5f, kCollectableLying, kKindSave);
  EXPECT_EQ(o->preRender(o, 0), 1) << "no owner";
  GameObject* building = stub(kPoolBuildings, 1, 10.5f, 0.0f, 10.5f, 1);
  // Placing the item with an owner ties its visibility to that building. It also makes the record
  // unavailable for taking back and marks it silent, so a full pool cannot hand out an item the
  // player has not found yet.
  setPlacedCollectable(o, building, -1.0f);
  EXPECT_EQ(asCollectable(o)->owner, building);
  EXPECT_EQ(asCollectable(o)->recyclable, 0u);
  EXPECT_EQ(asCollectable(o)->silent, 1u);
  EXPECT_EQ(o->preRender(o, 0), 0) << "hidden while it stands";
  building->state = 2;
  EXPECT_EQ(o->preRender(o, 0), 1);
  // State 0 is a free building record. The item must show in that case too, or one whose building
  // has left the pool would stay invisible for good.
  building->state = 0;
  EXPECT_EQ(o->preRender(o, 0), 1);
}

// ---------------------------------------------------------------------------
// The copy that comes back
// ---------------------------------------------------------------------------

TEST_F(CollectableTest, APickedUpItemComesBackAfterItsDelayFirstAsTheMarker) {
  PlayerObject& p = drive(0, 12.5f, 12.5f);
  // Health below the full 100 gives the pick-up something to do; the jump to 100 below is the
  // proof that the item was taken.
  p.health = 50.0f;
  GameObject* o = item(5, 12.5f, 12.5f, kCollectableFree, kKindHealth);
  // The delay is set while the record is still free, before it lies, so it is in place when the
  // think lets the player take the item.
  setPlacedCollectable(o, nullptr, 120.0f);  // ten seconds
  o->setState(o, kCollectableLying);
  o->think(o);  // taken
  ASSERT_EQ(p.health, 100.0f);
  // The first free record is record 0.
  GameObject* copy = collectable(0);
  CollectableObject* k = asCollectable(copy);
  EXPECT_EQ(o->state, kCollectableFree);
  EXPECT_EQ(asCollectable(o)->respawnDelay, -1.0f) << "the copy keeps the delay";
  EXPECT_EQ(copy->state, kCollectableHidden);
  EXPECT_EQ(copy->kind, kKindHealth);
  EXPECT_EQ(k->respawnDelay, 120.0f);
  // The time of return is the clock at the pick-up plus the delay: 100 + 120 = 220.
  EXPECT_FLOAT_EQ(k->respawnTime, 220.0f);
  EXPECT_EQ(k->silent, 1u);
  EXPECT_EQ(k->recyclable, 0u);
  EXPECT_EQ(copy->clumps, respawnMarkerModel());
  EXPECT_EQ(copy->cell, &worldGrid[12][12]);
  EXPECT_EQ(position(copy).x, 12.5f);
  // The player moves off; the marker turns until the time has passed.
  drive(0, 40.5f, 40.5f);
  // The bound itself still waits: at exactly 220 the marker stays hidden, and it takes a later
  // clock, 220.5 below, to start the landing.
  for (const double clock : {150.0, 219.0, 220.0}) {
    gameClock = clock;
    copy->think(copy);
    EXPECT_EQ(copy->state, kCollectableHidden) << "at " << clock;
    EXPECT_EQ(copy->clumps, respawnMarkerModel());
  }
  gameClock = 220.5;
  // The return takes two thinks. The first turns the marker into a landing item, the second runs
  // the ordinary landing, after which the item lies with its own model in place of the marker's.
  copy->think(copy);
  EXPECT_EQ(copy->state, kCollectableLanding);
  copy->think(copy);
  EXPECT_EQ(copy->state, kCollectableLying);
  EXPECT_EQ(copy->clumps, collectableModelFor(kKindHealth));
}

TEST_F(CollectableTest, TheCopyIsTheItemItselfOrNoneWhenThePoolIsFull) {
  struct Case {
    const char* name;
    uint32_t kind;  // health is freed when taken, an atron carried
    bool full;
    int32_t copy;  // -1 none
  };
  // Health frees its record before the copy is looked for, so in a full pool the item's own record
  // 5 is the one free place. An atron stays in its record while carried, so a full pool leaves no
  // place and no copy is made; with the pool open, record 0 takes it.
  const Case cases[] = {
      {"the item is the first free record", kKindHealth, true, 5},
      {"a carried item with the pool full", kKindAtron, true, -1},
      {"a carried item with record 0 free", kKindAtron, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetAllObjects();
    PlayerObject& p = drive(0, 12.5f, 12.5f);
    p.health = 50.0f;
    // The pool is filled before the item is made, because item() then takes record 5 over for
    // itself. The other way round, fillPool would overwrite the item's state.
    if (c.full) fillPool();
    GameObject* o = item(5, 12.5f, 12.5f, kCollectableFree, c.kind);
    setPlacedCollectable(o, nullptr, 120.0f);
    o->setState(o, kCollectableLying);
    o->think(o);
    ASSERT_NE(o->state, kCollectableLying) << "taken";
    const CollectableObject* self = asCollectable(o);
    if (c.copy < 0) {
      EXPECT_EQ(o->state, kCollectableCarried);
      EXPECT_EQ(self->respawnDelay, 120.0f) << "no copy: the item keeps its delay";
      for (const CollectableObject& r : collectables) EXPECT_NE(r.object.state, kCollectableHidden);
    } else if (c.copy == 5) {
      EXPECT_EQ(o->state, kCollectableHidden);
      EXPECT_EQ(self->respawnDelay, 120.0f);
      EXPECT_FLOAT_EQ(self->respawnTime, 220.0f);
    } else {
      EXPECT_EQ(collectables[c.copy].object.state, kCollectableHidden);
      // The delay moves to the copy and the carried original is left with -1. If both kept it, one
      // placed item could come back twice.
      EXPECT_EQ(self->respawnDelay, -1.0f);
      EXPECT_EQ(self->respawnTime, 0.0f);
    }
  }
}

// A thrown item landing as a collectable writes its fields into the record
// itself; anything that is not one of the records tells none.
TEST_F(CollectableTest, AThrownItemLandsIntoTheRecordsOwnFields) {
  CollectableObject& c = collectables[7];
  LandingFields f{};
  // The call fills f with pointers into the record, not with values. The checks therefore compare
  // addresses: what a landing item writes through f ends up in record 7 itself.
  ASSERT_EQ(collectableLandingFields(&c.object, &f), 1);
  EXPECT_EQ(f.respawnDelay, &c.respawnDelay);
  EXPECT_EQ(f.respawnTime, &c.respawnTime);
  EXPECT_EQ(f.recyclable, &c.recyclable);
  EXPECT_EQ(f.silent, &c.silent);
  EXPECT_EQ(f.pickUpTime, &c.pickUpTime);
  EXPECT_EQ(f.bundle, c.bundle);
  PlayerObject& p = drive(0, 12.5f, 12.5f);
  EXPECT_EQ(collectableLandingFields(&p.object, &f), 0) << "a player";
  EXPECT_EQ(collectableLandingFields(nullptr, &f), 0);
  // Four bytes into record 7 is still inside the pool's memory, so a mere range check would accept
  // it. The function has to check that the pointer falls on the start of a record as well.
  GameObject* inside = reinterpret_cast<GameObject*>(reinterpret_cast<char*>(&c) + 4);
  EXPECT_EQ(collectableLandingFields(inside, &f), 0) << "not the start of a record";
}

// ---------------------------------------------------------------------------
// Message 4
// ---------------------------------------------------------------------------

class CollectableMessageTest : public CollectableTest {
 protected:
  void SetUp() override {
    CollectableTest::SetUp();
    networkClient();
    playerCount = 2;
    localPlayerIndex = 1;
  }
  void TearDown() override {
    localPlayerIndex = 0;
    CollectableTest::TearDown();
  }
  // Calls the handler straight from the table, with no queue between. The payload therefore begins
  // at the common fields, without the six header bytes, and the record's index is worked out from
  // o. The handler gets a pointer into the caller's vector, which has to live until the call
  // returns.
  static void deliver(GameObject* o, const std::vector<uint8_t>& payload, uint8_t subKind) {
    netMessageHandlers[kCollectableMessage](NetMessage{payload.data(), int32_t(payload.size()),
                                                       kCollectableMessage,
                                                       uint8_t(getObjectIndex(o)), subKind, 0, o});
  }
  // No common fields, the mask, then the raw body words given.
  static std::vector<uint8_t> body(uint32_t mask, std::initializer_list<uint32_t> words,
                                   std::initializer_list<uint8_t> tail = {}) {
    // Starts with the four bytes of the mask; the words follow in little-endian order and the
    // loose tail bytes come last, where a new state belongs.
    std::vector<uint8_t> b(4);
    putLittle32(b.data(), mask);
    for (const uint32_t w : words) {
      b.resize(b.size() + 4);
      putLittle32(b.data() + b.size() - 4, w);
    }
    b.insert(b.end(), tail);
    return b;
  }
};

TEST_F(CollectableMessageTest, EachMaskBitCarriesItsFieldAndTheSubKindsActOnTheRecord) {
  struct Case {
    const char* name;
    uint32_t mask;
    std::vector<uint8_t> after;  // the body after the mask
    void (*check)(const CollectableObject&);
  };
  auto word = [](uint32_t v) {
    std::vector<uint8_t> b(4);
    putLittle32(b.data(), v);
    return b;
  };
  auto floatWord = [&](float v) { return word(std::bit_cast<uint32_t>(v)); };
  // The state travels as a single byte, the other fields as four-byte words, a float as its bit
  // pattern. The fields follow the mask in the order of their bits, which matters as soon as
  // several bits are set at once.
  const Case cases[] = {
      {"the state", 0x2, {3}, [](const CollectableObject& c) { EXPECT_EQ(c.object.state, 3u); }},
      {"the kind", 0x4, word(0x800000),
       [](const CollectableObject& c) { EXPECT_EQ(c.object.kind, 0x800000u); }},
      {"the spare word", 0x8, word(7), [](const CollectableObject& c) { EXPECT_EQ(c.spare, 7u); }},
      {"the lying deadline", 0x10, floatWord(432.5f),
       [](const CollectableObject& c) { EXPECT_EQ(c.lyingDeadline, 432.5f); }},
      {"the pick-up time", 0x20, floatWord(111.0f),
       [](const CollectableObject& c) { EXPECT_EQ(c.pickUpTime, 111.0f); }},
      {"the holder", 0x40, word(1), [](const CollectableObject& c) { EXPECT_EQ(c.holder, 1u); }},
      {"the silent word", 0x80, word(1),
       [](const CollectableObject& c) { EXPECT_EQ(c.silent, 1u); }},
      {"the sequence", 0x100, word(0x1234),
       [](const CollectableObject& c) { EXPECT_EQ(c.sequence, 0x1234u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetAllObjects();
    GameObject* o = item(8, 5.5f, 5.5f, kCollectableLanding, kKindFuel);
    // A copy of the record before the message, to tell a field the message set from one it should
    // have left alone.
    const CollectableObject before = collectables[8];
    std::vector<uint8_t> b = word(c.mask);
    b.insert(b.end(), c.after.begin(), c.after.end());
    std::vector<uint8_t> payload(1, 0);  // no common fields
    payload.insert(payload.end(), b.begin(), b.end());
    // The common mask is the first byte the common reader takes; let the
    // writer make it.
    std::vector<uint8_t> m(64);
    int32_t at = 0;
    ASSERT_EQ(writeObjectCommon(o, m.data(), int32_t(m.size()), &at, 0), 1);
    // The writer leaves the number of bytes it wrote in at. Without the cut, the rest of the 64
    // bytes would stand between the common fields and the body and be read as the mask.
    m.resize(size_t(at));
    m.insert(m.end(), b.begin(), b.end());
    deliver(o, m, kCollectableFields);
    c.check(collectables[8]);
    // The other fields are as they were.
    const CollectableObject& after = collectables[8];
    // Each comparison is skipped in the case whose own bit changes that field.
    if (c.mask != 0x4) EXPECT_EQ(after.object.kind, before.object.kind);
    if (c.mask != 0x80) EXPECT_EQ(after.silent, before.silent);
    if (c.mask != 0x100) EXPECT_EQ(after.sequence, before.sequence);
  }

  // Bit 0 names every field; sub-kind 1 then gives the new state.
  resetAllObjects();
  GameObject* o = item(8, 5.5f, 5.5f, kCollectableFree, 0);
  // The message carries no common fields and so no position. The cell expected at the end can come
  // just from the place the record already has, which is set here.
  setObjectPosition(o, KvV3d{5.5f, 0.0f, 5.5f});
  std::vector<uint8_t> m(64);
  int32_t at = 0;
  ASSERT_EQ(writeObjectCommon(o, m.data(), int32_t(m.size()), &at, 0), 1);
  m.resize(size_t(at));
  // The mask, the state byte, then the seven words and the new state.
  std::vector<uint8_t> every = m;
  // The words in bit order: kind 0x400, spare 0, lying deadline 900, pick-up time 0, holder 0,
  // silent 0 and sequence 77. The tail byte is the new state.
  const std::vector<uint8_t> all =
      body(0x1, {0x400, 0, std::bit_cast<uint32_t>(900.0f), 0, 0, 0, 77}, {kCollectableLying});
  // body() writes whole words right after the mask, but the one-byte state belongs between them.
  // So the result is split after its first four bytes and the state byte is put in the gap.
  every.insert(every.end(), all.begin(), all.begin() + 4);
  // The state field says landing while the tail says lying. The record ending up lying shows that
  // the new state is entered after the fields have been taken.
  every.push_back(kCollectableLanding);
  every.insert(every.end(), all.begin() + 4, all.end());
  deliver(o, every, kCollectableNewState);
  EXPECT_EQ(o->kind, 0x400u);
  EXPECT_EQ(asCollectable(o)->sequence, 77u);
  EXPECT_EQ(o->state, kCollectableLying) << "the new state entered";
  EXPECT_EQ(o->clumps, collectableModelFor(0x400));
  EXPECT_EQ(o->cell, &worldGrid[5][5]);

  // Sub-kind 3: the kill, which on a client ends at the explosion.
  std::vector<uint8_t> kill = m;
  const std::vector<uint8_t> none = body(0, {});
  kill.insert(kill.end(), none.begin(), none.end());
  deliver(o, kill, kCollectableKill);
  EXPECT_EQ(o->state, kCollectableLying) << "a client waits for the host's state";
}

TEST_F(CollectableMessageTest, AStateOutsideTheTableDropsTheWholeMessage) {
  GameObject* o = item(8, 5.5f, 5.5f, kCollectableLanding, kKindFuel);
  std::vector<uint8_t> common(64);
  int32_t at = 0;
  ASSERT_EQ(writeObjectCommon(o, common.data(), int32_t(common.size()), &at, 0), 1);
  common.resize(size_t(at));
  struct Case {
    const char* name;
    std::vector<uint8_t> body;
    uint8_t subKind;
  };
  // The state and the kind; the kind would change were it taken.
  auto stateAndKind = [](uint8_t state) {
    // The mask 0x6 names the state and the kind: four bytes of mask, one of state, then 0, 0,
    // 0x80, 0, which is the kind 0x800000 in little-endian order.
    std::vector<uint8_t> b = {0x6, 0, 0, 0, state, 0, 0, 0x80, 0};
    return b;
  };
  // Here the state field is a good 2 and the fault is in the very last byte. The handler must have
  // checked the whole body before it changes the record, or the kind would already be replaced
  // when the bad byte is met.
  std::vector<uint8_t> newSix = stateAndKind(2);
  newSix.push_back(6);
  std::vector<uint8_t> newMinus = stateAndKind(2);
  newMinus.push_back(0xFF);
  // The states run from 0 to 5, so 6 is the first value past them and 0xFF is -1 as a signed byte.
  // The short body ends after one of the kind's four bytes. The unknown sub-kind comes with a good
  // body, so the sub-kind alone must be the reason for the refusal.
  const Case cases[] = {
      {"a state of 6 in the field", stateAndKind(6), kCollectableFields},
      {"a state of -1 in the field", stateAndKind(0xFF), kCollectableFields},
      {"a new state of 6 in the tail", newSix, kCollectableNewState},
      {"a new state of -1 in the tail", newMinus, kCollectableNewState},
      {"a body cut short", {0x6, 0, 0, 0, 2, 0}, kCollectableFields},
      {"a holder that is no 0/1 word", {0x40, 0, 0, 0, 2, 0, 0, 0}, kCollectableFields},
      {"an unknown sub-kind", stateAndKind(2), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> m = common;
    m.insert(m.end(), c.body.begin(), c.body.end());
    deliver(o, m, c.subKind);
    EXPECT_EQ(o->state, kCollectableLanding);
    EXPECT_EQ(o->kind, kKindFuel);
    EXPECT_EQ(asCollectable(o)->holder, 0u);
  }
  // The same body with a state in range is taken.
  std::vector<uint8_t> m = common;
  // The counterpart to the refusals: with the same common fields and layout, a good state changes
  // both fields, so the cases above were dropped for their values and not for the way the message
  // was put together.
  const std::vector<uint8_t> good = stateAndKind(3);
  m.insert(m.end(), good.begin(), good.end());
  deliver(o, m, kCollectableFields);
  EXPECT_EQ(o->state, 3u);
  EXPECT_EQ(o->kind, 0x800000u);
}

TEST_F(CollectableMessageTest, TheHostTellsEveryStateChangeAndTheKill) {
  networkHost();
  localPlayerIndex = 0;
  GameObject* o = item(8, 5.5f, 5.5f, kCollectableFree, kKindFuel);
  // Cleared after the item is made, so that messages from its setup do not count and the one state
  // change has to account for the single message found.
  collectableSent.clear();
  o->setState(o, kCollectableLanding);
  auto sent = sentOfType(kCollectableMessage);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][4], 8);
  EXPECT_EQ(sent[0][5], kCollectableNewState);
  EXPECT_EQ(sent[0].back(), kCollectableLanding) << "the new state closes it";
  // The client takes it: the record lands there too.
  networkClient();
  // Both ends of the connection live in one process, so record 9 plays the client's copy of record
  // 8. What it holds afterwards has come through the message.
  GameObject* there = collectable(9);
  // The six header bytes are dropped, as deliver() supplies the type, index and sub-kind itself.
  const std::vector<uint8_t> payload(sent[0].begin() + 6, sent[0].end());
  deliver(there, payload, kCollectableNewState);
  EXPECT_EQ(there->state, kCollectableLanding);
  EXPECT_EQ(there->kind, kKindFuel);
  EXPECT_FLOAT_EQ(position(there).x, 5.5f);

  networkHost();
  collectableSent.clear();
  o->kill(o);
  sent = sentOfType(kCollectableMessage);
  // At least one, since freeing the record may be told as a state change too. What matters is that
  // the kill comes first.
  ASSERT_GE(sent.size(), 1u);
  EXPECT_EQ(sent[0][5], kCollectableKill);
  EXPECT_EQ(o->state, kCollectableFree);
}

// ---------------------------------------------------------------------------
// The snapshot part
// ---------------------------------------------------------------------------

class CollectablePartTest : public CollectableTest {
 protected:
  // Writes one part to a temporary file and returns its bytes; the last argument of
  // serializeCollectable is 1 to write and 0 to read. The position after writing gives the size,
  // and the rewind is also what C requires between writing to a stream and reading from it.
  static std::vector<uint8_t> write(GameObject* o) {
    FILE* f = std::tmpfile();
    EXPECT_EQ(serializeCollectable(o, f, 1), 0);
    std::vector<uint8_t> b(size_t(std::ftell(f)));
    std::rewind(f);
    EXPECT_EQ(std::fread(b.data(), 1, b.size(), f), b.size());
    std::fclose(f);
    return b;
  }
  // Returns the result instead of expecting success, so that the tests of damaged parts can ask
  // for -1.
  static int32_t read(GameObject* o, const std::vector<uint8_t>& b) {
    FILE* f = std::tmpfile();
    std::fwrite(b.data(), 1, b.size(), f);
    std::rewind(f);
    const int32_t r = serializeCollectable(o, f, 0);
    std::fclose(f);
    return r;
  }
};

TEST_F(CollectablePartTest, ThePartHoldsItsWordsInOrderAndTheCounterBeforeRecordZeroOnly) {
  // The counter and the record's own stamp, 9 below, get different values, so a mix-up of the two
  // in the file would show.
  collectableShared.sequence = 0x55;
  GameObject* o = item(0, 5.5f, 5.5f, kCollectableLying, kKindBundle);
  CollectableObject* c = asCollectable(o);
  c->spare = 0;
  c->landingCount = -1;
  c->sequence = 9;
  c->beaconRadius = 25.0f;
  c->pickUpTime = 130.0f;
  c->recyclable = 0;
  c->holder = 1;
  c->silent = 1;
  c->sound = 4;
  c->owner = record(kPoolBuildings, 2);
  c->respawnDelay = 120.0f;
  c->respawnTime = 300.0f;
  for (int32_t w = 0; w < kWeaponSlots; w++) c->bundle[w] = uint16_t(w * 3 + 1);
  const std::vector<uint8_t> first = write(o);
  // 4 bytes of counter, 15 words of 4 bytes and 20 bytes of bundle, two for each weapon slot: 4 +
  // 60 + 20 = 84. Any other record has no counter and takes 80.
  ASSERT_EQ(first.size(), 84u);
  EXPECT_EQ(getLittle32(first.data()), 0x55u) << "the counter";
  const uint8_t* part = first.data() + 4;
  // The 0xFFFFFFFF is the landing count of -1. The 820 was not set above: it is the deadline the
  // item got on entering the lying state. The owner is stored as a reference, not a pointer, with
  // the family in the low five bits and the record number above them: 7 + 64 = 71.
  const uint32_t words[] = {3,
                            kKindBundle,
                            0,
                            0xFFFFFFFF,
                            9,
                            std::bit_cast<uint32_t>(25.0f),
                            std::bit_cast<uint32_t>(820.0f),
                            std::bit_cast<uint32_t>(130.0f),
                            0,
                            1,
                            1,
                            4,
                            7 + (2 << 5),  // a plain building's bit number, record 2
                            std::bit_cast<uint32_t>(120.0f),
                            std::bit_cast<uint32_t>(300.0f)};
  for (size_t i = 0; i < std::size(words); i++)
    EXPECT_EQ(getLittle32(part + 4 * i), words[i]) << "word " << i;
  // The bundle follows the 15 words, from byte 60, with the low byte first. Slot 2, for example,
  // is bytes 64 and 65 and holds 2 * 3 + 1 = 7.
  for (int32_t w = 0; w < kWeaponSlots; w++)
    EXPECT_EQ(part[60 + 2 * w] | part[61 + 2 * w] << 8, w * 3 + 1);
  EXPECT_EQ(write(collectable(1)).size(), 80u) << "no counter before record 1";
}

TEST_F(CollectablePartTest, ReadingRebindsTheModelsAndStartsAHumOnlyForALyingTron) {
  struct Case {
    uint32_t state, kind;
    KvClump** models;
  };
  const Case cases[] = {
      {kCollectableFalling, kKindPlasma, collectableShared.empty},
      {kCollectableLanding, kKindPlasma, collectableShared.empty},
      {kCollectableLying, kKindPlasma, collectableModelFor(kKindPlasma)},
      {kCollectableLying, kKindSerum, collectableModelFor(kKindSerum)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << ", kind " << c.kind);
    GameObject* o = collectable(2);
    o->reset(o);
    // State and kind are written directly, without entering the state, so nothing but the reading
    // can have chosen the models checked below.
    o->state = c.state;
    o->kind = c.kind;
    asCollectable(o)->sound = 11;
    const std::vector<uint8_t> b = write(o);
    o->reset(o);
    // The part holds no model pointer. With clumps at null before the read, the pointer found
    // afterwards must have been worked out from the saved state and kind.
    o->clumps = nullptr;
    ASSERT_EQ(read(o, b), 0);
    EXPECT_EQ(o->clumps, c.models);
    EXPECT_EQ(asCollectable(o)->sound, -1) << "the saved emitter names nothing now";
  }
  // The counter comes back with record 0.
  collectableShared.sequence = 12;
  const std::vector<uint8_t> b = write(collectable(0));
  // The counter is spoiled between writing and reading, so the 12 can come back just from the four
  // bytes in front of record 0's part.
  collectableShared.sequence = 0;
  ASSERT_EQ(read(collectable(0), b), 0);
  EXPECT_EQ(collectableShared.sequence, 12u);
}

TEST_F(CollectablePartTest, ADamagedPartIsRefusedAndChangesNothing) {
  GameObject* o = item(3, 5.5f, 5.5f, kCollectableLying, kKindFuel);
  const std::vector<uint8_t> good = write(o);
  ASSERT_EQ(good.size(), 80u);
  // The check returns the number of bytes the part takes up, or -1 for a part it refuses.
  EXPECT_EQ(checkCollectablePart(good.data(), good.size()), 80);
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
  };
  // The offsets count bytes in the part: word 0 is the state, word 9 (36) the holder, word 12 (48)
  // the owner and word 7 (28) the pick-up time. 0x7FC00000 is the bit pattern of a NaN. The owner
  // 22 has 22 in its five family bits and record number 0.
  const Case cases[] = {
      {"a state of 6", 0, 6},
      {"a state of -1", 0, 0xFFFFFFFF},
      {"a holder of 2", 36, 2},
      {"an owner of no family", 48, 22},
      {"a pick-up time that is no number", 28, 0x7FC00000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from the good bytes again and spoils one word, so the refusal can have no
    // other cause.
    std::vector<uint8_t> bad = good;
    putLittle32(bad.data() + c.at, c.value);
    EXPECT_EQ(checkCollectablePart(bad.data(), bad.size()), -1);
    // The record is compared as raw bytes, so a read that stored the first words before it met the
    // bad one would be caught.
    const CollectableObject before = collectables[3];
    EXPECT_EQ(read(o, bad), -1);
    EXPECT_EQ(std::memcmp(&before, &collectables[3], sizeof before), 0);
  }
  // One byte short, 79 instead of 80: the loss is in the last bundle entry, so a reader that
  // checked just the words would miss it.
  const std::vector<uint8_t> cut(good.begin(), good.end() - 1);
  EXPECT_EQ(checkCollectablePart(cut.data(), cut.size()), -1);
  EXPECT_EQ(read(o, cut), -1);
  // The same 80 bytes pass as an ordinary part, but record 0's part needs 84 with the counter in
  // front.
  EXPECT_EQ(checkFirstCollectablePart(good.data(), good.size()), -1) << "no room for the counter";
}

}  // namespace
