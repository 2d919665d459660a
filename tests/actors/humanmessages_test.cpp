// The human's message 8 (every field, each mask bit, the sub-kinds, the
// call and the messages that are dropped) and its part of the saved game.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "actors/humanmessages.h"
#include "tests/actors/human_fixture.h"
#include "world/littleendian.h"
#include "world/objectref.h"
#include "world/players.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs as a client, which takes state messages in where a host drops them, and hands the message
// bytes straight to the handler. Several checks compare a human's saved part before and after,
// which covers its saved fields in one comparison; single fields are looked at where a decoded
// index has to become the right pointer.
class HumanMessageTest : public HumanTest {
 protected:
  void SetUp() override {
    HumanTest::SetUp();
    networkClient();
    playerCount = 2;
    localPlayerIndex = 1;
    // City 2 (index 1) with three nodes, two tribes.
    cities[1].nodeCount = 3;
    tribeCount = 2;
  }
  void TearDown() override {
    localPlayerIndex = 0;
    HumanTest::TearDown();
  }
  // The payload: no common fields, then the body.
  static Bytes payload(const Bytes& body) {
    Bytes p(4, 0);
    p.insert(p.end(), body.begin(), body.end());
    return p;
  }
  static void deliver(GameObject* o, const Bytes& body, uint8_t subKind, int32_t sender = 0) {
    const Bytes p = payload(body);
    // The handler is found in the table under its message number, so the test covers that entry
    // too. The message is given p's address and length, so p has to live until the handler
    // returns.
    netMessageHandlers[kNetHumanState](NetMessage{p.data(), int32_t(p.size()), kNetHumanState,
                                                  uint8_t(getObjectIndex(o)), subKind, sender, o});
  }
  // The mask, then the bytes given.
  static Bytes body(uint32_t mask, std::initializer_list<uint8_t> after = {}) {
    Bytes b(4);
    // The mask's low byte comes first: 0x1004 becomes 04 10 00 00. The fields follow in rising
    // order of their bits.
    putLittle32(b.data(), mask);
    b.insert(b.end(), after);
    return b;
  }
  // The record's saved part: what the file would hold of it.
  static Bytes part(const GameObject* o) {
    Bytes b(kHumanPartBytes);
    EXPECT_EQ(packHumanPart(o, b.data(), b.size()), kHumanPartBytes);
    return b;
  }
  // Human 2 with a value in every field the message carries.
  static HumanObject& everyField() {
    HumanObject& h = place(2, 10.5f, 0.0f, 10.5f, 0.0f, kHumanWalk);
    h.object.behaviour = kHumanFight;
    h.idleVariant = 6;
    h.city = &cities[1];
    // The three node indices differ, 2, 0 and 1, as do the trail's 20 to 24, so two fields swapped
    // on the way would show.
    h.previousNode = &cities[1].nodes[2];
    h.currentNode = &cities[1].nodes[0];
    h.destinationNode = 1;
    h.targetPoint = KvV3d{1.5f, 2.25f, -3.0f};
    h.target = collectable(9);
    for (int32_t i = 0; i < 5; i++) h.trail[i] = collectable(uint32_t(20 + i));
    h.trailCount = 5;
    h.trailCapacity = 4;
    h.boosted = 1;
    h.carrier = getObjectByType(kTypeBirds, 3);
    h.tribe = &tribes[1];
    h.vehicle = getObjectByType(kTypeVehicle, 1);
    return h;
  }
};

TEST_F(HumanMessageTest, MaskOneCarriesEveryFieldWithTheFullTrail) {
  HumanObject& h = everyField();
  // If either lookup gave null, the comparisons at the end would hold between two nulls and prove
  // nothing.
  ASSERT_NE(h.carrier, nullptr);
  ASSERT_NE(h.vehicle, nullptr);
  uint8_t out[kHumanBodyMost];
  const size_t n = writeHumanBody(&h.object, 0, 1, 0, 0, out, sizeof out);
  // mask 4, activity and behaviour 2, idle 1, city and nodes 3, destination
  // 1, point 12, target 2, trail 1 + 5, capacity 2, carrier, tribe, vehicle 3.
  ASSERT_EQ(n, 36u);
  const Bytes written(out, out + n);
  EXPECT_EQ(written[4], kHumanWalk);
  EXPECT_EQ(written[5], kHumanFight);
  EXPECT_EQ(written[7], 1) << "the city's table index";
  EXPECT_EQ(written[8], 2);
  EXPECT_EQ(written[9], 0);
  // The offset follows from the sizes before it: the mask in 0 to 3, then activity, behaviour,
  // idle variant, city, two nodes and destination up to 10, the point in 11 to 22 and the target
  // in 23 and 24. The trail's count lands at 25 and its five items in 26 to 30.
  EXPECT_EQ(written[25], 5) << "the trail's count";
  EXPECT_EQ(written[26], 20);
  EXPECT_EQ(written[30], 24);
  EXPECT_EQ(written[35], 1) << "the vehicle's index";
  const Bytes before = part(&h.object);
  resetHuman(&h.object);
  h.object.activity = kHumanIdle;
  // Shows that the reset and the new activity really changed the record, so what is found after
  // the delivery came from the message.
  ASSERT_NE(part(&h.object), before);
  deliver(&h.object, written, 0);
  EXPECT_EQ(h.object.activity, kHumanWalk);
  EXPECT_EQ(h.object.think, fightThink) << "the think follows the stored behaviour";
  EXPECT_EQ(h.city, &cities[1]);
  EXPECT_EQ(h.previousNode, &cities[1].nodes[2]);
  EXPECT_EQ(h.currentNode, &cities[1].nodes[0]);
  EXPECT_EQ(h.trailCount, 5);
  EXPECT_EQ(h.trail[4], collectable(24));
  EXPECT_EQ(h.tribe, &tribes[1]);
  EXPECT_EQ(h.vehicle, getObjectByType(kTypeVehicle, 1));
  // Every field the message carries came back; the rest was the reset's.
  EXPECT_EQ(h.targetPoint.y, 2.25f);
  EXPECT_EQ(h.target, collectable(9));
  EXPECT_EQ(h.carrier, getObjectByType(kTypeBirds, 3));
  EXPECT_EQ(h.trailCapacity, 4);
  EXPECT_EQ(h.boosted, 1u);
  EXPECT_EQ(h.idleVariant, 6);
  EXPECT_EQ(h.destinationNode, 1);
}

TEST_F(HumanMessageTest, EachMaskBitAloneCarriesItsFieldOnly) {
  struct Case {
    const char* name;
    uint32_t mask;
    Bytes after;
    void (*check)(const HumanObject&);
  };
  // Copies the float's bits unchanged, low byte first: 4.0f is 0x40800000 and becomes 00 00 80 40.
  auto f32 = [](float v) {
    Bytes b(4);
    putLittle32(b.data(), std::bit_cast<uint32_t>(v));
    return b;
  };
  Bytes point = f32(4.0f);
  for (float v : {5.0f, 6.0f}) {
    const Bytes w = f32(v);
    point.insert(point.end(), w.begin(), w.end());
  }
  // Each row holds one bit, the bytes that bit calls for and a check. A byte of 255 means none for
  // a city, a node or a trail item, and node bytes count within the human's stored city. The
  // checks capture nothing, which lets them turn into plain function pointers.
  const Case cases[] = {
      {"activity and behaviour",
       0x2,
       {5, 3},
       [](const HumanObject& h) {
         EXPECT_EQ(h.object.activity, 5u);
         EXPECT_EQ(h.object.behaviour, 3u);
         EXPECT_EQ(h.object.think, returnHomeThink);
       }},
      {"a behaviour beyond the table idles",
       0x2,
       {5, 40},
       [](const HumanObject& h) { EXPECT_EQ(h.object.behaviour, 40u); }},
      {"idle variant", 0x4, {7}, [](const HumanObject& h) { EXPECT_EQ(h.idleVariant, 7); }},
      {"city", 0x8, {1}, [](const HumanObject& h) { EXPECT_EQ(h.city, &cities[1]); }},
      {"no city", 0x8, {255}, [](const HumanObject& h) { EXPECT_EQ(h.city, nullptr); }},
      {"previous node",
       0x10,
       {2},
       [](const HumanObject& h) { EXPECT_EQ(h.previousNode, &cities[1].nodes[2]); }},
      {"current node",
       0x20,
       {1},
       [](const HumanObject& h) { EXPECT_EQ(h.currentNode, &cities[1].nodes[1]); }},
      {"no current node",
       0x20,
       {255},
       [](const HumanObject& h) { EXPECT_EQ(h.currentNode, nullptr); }},
      {"destination", 0x40, {2}, [](const HumanObject& h) { EXPECT_EQ(h.destinationNode, 2); }},
      {"target point", 0x80, point,
       [](const HumanObject& h) {
         EXPECT_EQ(h.targetPoint.x, 4.0f);
         EXPECT_EQ(h.targetPoint.z, 6.0f);
       }},
      {"target",
       0x100,
       {7, 11},
       [](const HumanObject& h) { EXPECT_EQ(h.target, &collectables[7].object); }},
      {"trail",
       0x200,
       {2, 30, 255},
       [](const HumanObject& h) {
         EXPECT_EQ(h.trailCount, 2);
         EXPECT_EQ(h.trail[0], &collectables[30].object);
         EXPECT_EQ(h.trail[1], nullptr);
       }},
      {"a trail item of no collectable is none",
       0x200,
       {1, 40},
       [](const HumanObject& h) {
         EXPECT_EQ(h.trailCount, 1);
         EXPECT_EQ(h.trail[0], nullptr);
       }},
      {"capacity and boost",
       0x400,
       {3, 1},
       [](const HumanObject& h) {
         EXPECT_EQ(h.trailCapacity, 3);
         EXPECT_EQ(h.boosted, 1u);
       }},
      {"carrier",
       0x800,
       {2},
       [](const HumanObject& h) { EXPECT_EQ(h.carrier, getObjectByType(kTypeBirds, 2)); }},
      {"tribe", 0x1000, {1}, [](const HumanObject& h) { EXPECT_EQ(h.tribe, &tribes[1]); }},
      {"vehicle",
       0x2000,
       {0},
       [](const HumanObject& h) { EXPECT_EQ(h.vehicle, getObjectByType(kTypeVehicle, 0)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HumanObject& h = place(4, 10.5f, 0.0f, 10.5f, 0.0f, kHumanIdle);
    resetHuman(&h.object);
    h.object.activity = kHumanIdle;
    // The node and destination rows carry no city, so their indices are resolved in the one stored
    // here.
    h.city = &cities[1];
    // Filled so that the trail row's null in slot 1 has to be written by the message and cannot be
    // left over from the reset.
    h.trail[1] = collectable(3);
    const Bytes before = part(&h.object);
    deliver(&h.object, body(c.mask, {}), 0);  // too short: dropped
    EXPECT_EQ(part(&h.object), before);
    Bytes b = body(c.mask);
    b.insert(b.end(), c.after.begin(), c.after.end());
    deliver(&h.object, b, 0);
    c.check(h);
    // The fields the bit does not name are as they were.
    if (c.mask != 0x2) EXPECT_EQ(h.object.activity, kHumanIdle);
    if (c.mask != 0x8) EXPECT_EQ(h.city, &cities[1]);
  }
}

// Where valid fields come ahead of the bad one, a handler that wrote as it read would leave
// traces. In the row 0x2C with 3, 1, 3 the idle variant 3 and city 1 are good and the current node
// 3 is not, as city 1 has nodes 0 to 2; the idle variant must still be 1 afterwards.
TEST_F(HumanMessageTest, MalformedMessagesAreDroppedWhole) {
  struct Case {
    const char* name;
    // Sub-kind 0 sets fields only, 1 adds a byte for the new activity behind them, 2 adds a
    // behaviour and its activity, and 5 is the call, which only the host takes.
    uint8_t subKind;
    Bytes body;
  };
  // Mask 0x4 | 0x2 (idle variant first in line after the activity), so
  // that a drop shows in the idle variant too.
  const Case cases[] = {
      {"an activity of 22", 0, body(0x6, {22, 0, 3})},
      {"an activity of -1", 0, body(0x6, {255, 0, 3})},
      {"a city beyond the table", 0, body(0xC, {3, 20})},
      {"a node beyond the city's three", 0, body(0x2C, {3, 1, 3})},
      {"a node of the stored city beyond its nodes", 0, body(0x14, {3, 3})},
      {"a destination beyond the city's nodes", 0, body(0x44, {3, 3})},
      {"a destination of -2", 0, body(0x44, {3, 254})},
      {"a trail of six", 0, body(0x204, {3, 6, 1, 2, 3, 4, 5, 6})},
      {"a trail of -1", 0, body(0x204, {3, 255})},
      {"a trail cut short", 0, body(0x204, {3, 3, 1, 2})},
      {"a tribe at the level's count", 0, body(0x1004, {3, 2})},
      {"a new activity of 22", 1, body(0x4, {3, 22})},
      {"a new activity missing", 1, body(0x4, {3})},
      {"a behaviour's activity of 30", 2, body(0x4, {3, 1, 30})},
      {"sub-kind 4", 4, body(0x4, {3})},
      {"a call on a client", 5, body(0x4, {3, 2, 1})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HumanObject& h = place(6, 10.5f, 0.0f, 10.5f, 0.0f, kHumanIdle);
    h.city = &cities[1];
    h.object.behaviour = kHumanGather;
    h.idleVariant = 1;
    const Bytes before = part(&h.object);
    deliver(&h.object, c.body, c.subKind);
    EXPECT_EQ(part(&h.object), before);
  }
  // The same message well formed is taken.
  HumanObject& h = human(6);
  deliver(&h.object, body(0x1004, {3, 1}), 0);
  EXPECT_EQ(h.idleVariant, 3);
  EXPECT_EQ(h.tribe, &tribes[1]);
}

TEST_F(HumanMessageTest, ANewActivityMidRangeEndsTheRangeSoTheNextStartsAtOnce) {
  for (int32_t direction : {1, -1}) {
    SCOPED_TRACE(direction);
    HumanObject& h = place(7, 10.5f, 0.0f, 10.5f, 0.0f, kHumanIdle);
    h.animFirst = 10;
    h.animLast = 20;
    h.animFrame = 15;
    h.animDirection = direction;
    deliver(&h.object, body(0, {uint8_t(kHumanStand)}), 1);
    EXPECT_EQ(h.object.activity, kHumanStand);
    // The frame jumps to the end the range was running towards, 20 forwards and 10 backwards,
    // which makes the range count as finished.
    EXPECT_EQ(h.animFrame, direction == 1 ? 20u : 10u);
    EXPECT_EQ(setHumanAnimation(&h, 50, 60, 1, 0.01f), 1) << "the next range starts now";
    EXPECT_EQ(h.animFrame, 50u);
  }
  // Sub-kind 2 sets the behaviour.
  HumanObject& h = place(8, 10.5f, 0.0f, 10.5f, 0.0f, kHumanIdle);
  deliver(&h.object, body(0, {uint8_t(kHumanSeek), uint8_t(kHumanWalk)}), 2);
  EXPECT_EQ(h.object.behaviour, kHumanSeek);
  EXPECT_EQ(h.object.think, seekThink);
}

TEST_F(HumanMessageTest, TheHostTakesACallOnlyForTheSendersOwnPlayer) {
  networkHost();
  localPlayerIndex = 0;
  GameObject* player1 = playerRecord(1);
  ASSERT_NE(player1, nullptr);
  struct Case {
    const char* name;
    // The human's index is in the body as well as in the header; 45 in the body is refused even
    // though the header names human 9.
    uint8_t humanIndex, playerIndex;
    int32_t sender;
    uint32_t namedActivity;  // of the human the header names
    // The two results are independent: a player byte of 255 leaves the target alone yet changes
    // the behaviour, a dying human gets the target but not the behaviour, and sender 1 naming
    // player 0 changes neither.
    bool targeted, called;
  };
  const Case cases[] = {
      {"its own player", 9, 1, 1, kHumanWalk, true, true},
      {"no player: the behaviour only", 9, 255, 1, kHumanWalk, false, true},
      {"a dead human: the target only", 9, 1, 1, kHumanDying, true, false},
      {"another player's call", 9, 0, 1, kHumanWalk, false, false},
      {"a human index of 45", 45, 1, 1, kHumanWalk, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HumanObject& named = place(9, 10.5f, 0.0f, 10.5f, 0.0f, c.namedActivity);
    named.object.behaviour = kHumanGather;
    named.target = nullptr;
    deliver(&named.object, body(0, {c.humanIndex, c.playerIndex}), 5, c.sender);
    EXPECT_EQ(named.target == player1, c.targeted);
    EXPECT_EQ(named.object.behaviour == kHumanComeToPlayer, c.called);
  }
  // A call with fields writes none of them on the host.
  HumanObject& named = place(9, 10.5f, 0.0f, 10.5f, 0.0f, kHumanWalk);
  named.object.behaviour = kHumanGather;
  // Behind the idle variant 6 stand human 9 and player 1, the same pair that was obeyed above;
  // with a field bit set the behaviour stays as it was.
  deliver(&named.object, body(0x4, {6, 9, 1}), 5, 1);
  EXPECT_EQ(named.object.behaviour, kHumanGather);
  // The host drops every other sub-kind.
  deliver(&named.object, body(0x4, {6}), 0, 1);
  EXPECT_NE(named.idleVariant, 6);
}

TEST_F(HumanMessageTest, TheHostSendsAndAClientSendsOnlyItsCall) {
  HumanObject& h = place(3, 10.5f, 0.0f, 10.5f, 0.0f, kHumanIdle);
  // The arguments after the human are the sub-kind, the common mask, the human mask and up to two
  // values that belong to the sub-kind. On a client this one is discarded, as it is no call.
  sendHumanState(&h, 1, 0, 0x4, kHumanWalk);
  EXPECT_EQ(humanMessageCount(), 0) << "a client tells of nothing";
  sendHumanState(&h, kHumanCall, 0, 0, 3, 1);
  ASSERT_EQ(humanMessageCount(), 1);
  EXPECT_EQ(lastHumanMessage().subKind, 5);
  EXPECT_EQ(lastHumanMessage().first, 3);
  EXPECT_EQ(lastHumanMessage().second, 1);
  networkHost();
  sendHumanState(&h, 1, 16, 0x404, kHumanWalk);
  ASSERT_EQ(humanMessageCount(), 2);
  EXPECT_EQ(lastHumanMessage().human, &h.object);
  EXPECT_EQ(lastHumanMessage().commonMask, 16u);
  EXPECT_EQ(lastHumanMessage().humanMask, 0x404u);
  EXPECT_EQ(lastHumanMessage().first, int32_t(kHumanWalk));
}

// ---------------------------------------------------------------------------
// The snapshot part
// ---------------------------------------------------------------------------

class HumanPartTest : public HumanTest {
 protected:
  void SetUp() override {
    HumanTest::SetUp();
    cities[1].nodeCount = 3;
    tribeCount = 2;
    // The hoop count, like the tribe and node counts, is a bound that saved indices are checked
    // against; hoop 1 is taken and hoop 2 refused.
    hoopCount = 2;
  }
  static Bytes packed(const GameObject* o) {
    Bytes b(kHumanPartBytes);
    EXPECT_EQ(packHumanPart(o, b.data(), b.size()), kHumanPartBytes);
    return b;
  }
  // Reads the bytes into the record through a file: serializeHuman's result.
  static int32_t readInto(GameObject* o, const Bytes& b) {
    FILE* f = std::tmpfile();
    std::fwrite(b.data(), 1, b.size(), f);
    // C asks for a repositioning between writing to a stream and reading from it, and the read has
    // to start at the first byte.
    std::rewind(f);
    const int32_t r = serializeHuman(o, f, 0);
    std::fclose(f);
    return r;
  }
  static int32_t wordAt(const Bytes& b, size_t at) { return int32_t(getLittle32(b.data() + at)); }
};

TEST_F(HumanPartTest, TheRecordComesBackWholeAndANoCityHumanWritesMinusOneThreeTimes) {
  HumanObject& h = place(5, 10.5f, 0.0f, 10.5f, 0.0f, kHumanWalk);
  h.object.behaviour = kHumanReturnHome;
  h.city = &cities[1];
  h.previousNode = &cities[1].nodes[1];
  h.currentNode = &cities[1].nodes[2];
  h.destinationNode = 2;
  h.tribe = &tribes[1];
  h.trail[0] = collectable(4);
  h.trailCount = 1;
  h.trailCapacity = 2;
  h.hoopIndex = 1;
  h.angryUntil = 123.5f;
  h.formationOffset = KvV3d{0.25f, 0.0f, -0.125f};
  const Bytes b = packed(&h.object);
  EXPECT_EQ(wordAt(b, 0), int32_t(kHumanReturnHome));
  // The part has no padding, so words start at offsets such as 66 and 70, where a direct int32_t
  // load would be misaligned.
  EXPECT_EQ(wordAt(b, 66), 1) << "the tribe's row";
  EXPECT_EQ(wordAt(b, 70), 1) << "the city's index";
  EXPECT_EQ(wordAt(b, 74), 1);
  EXPECT_EQ(wordAt(b, 78), 2);
  EXPECT_EQ(b[82], 2);
  EXPECT_EQ(b[147], 1) << "the hoop";
  HumanObject& other = human(6);
  resetHuman(&other.object);
  ASSERT_EQ(readInto(&other.object, b), 0);
  // Packing the second record again compares the whole part, so fields without a check of their
  // own, such as angryUntil, are covered as well.
  EXPECT_EQ(packed(&other.object), b);
  EXPECT_EQ(other.currentNode, &cities[1].nodes[2]);
  EXPECT_EQ(other.object.think, returnHomeThink);

  // The two nodes stay set; without a city they have no index, so both are written as -1.
  h.city = nullptr;
  const Bytes none = packed(&h.object);
  EXPECT_EQ(wordAt(none, 70), -1);
  EXPECT_EQ(wordAt(none, 74), -1);
  EXPECT_EQ(wordAt(none, 78), -1);
  // The other record still holds the city and nodes of the first read, so the nulls below show
  // that -1 clears a field and does not leave it alone.
  ASSERT_EQ(readInto(&other.object, none), 0);
  EXPECT_EQ(other.city, nullptr);
  EXPECT_EQ(other.previousNode, nullptr);
  EXPECT_EQ(other.currentNode, nullptr);
}

TEST_F(HumanPartTest, ModelsAndThinkComeFromTheActivityAndTheBehaviour) {
  struct Case {
    uint32_t activity;
    KvClump** model;
    void* parts;
  };
  HumanShared& s = humanShared;
  const Case cases[] = {
      {kHumanNone, nullptr, nullptr},
      {kHumanCarried, nullptr, nullptr},
      {kHumanPassenger, nullptr, nullptr},
      {kHumanConcealed, nullptr, nullptr},
      {kHumanGlide, s.gliderModel, nullptr},
      {kHumanBitten, s.bittenModel, nullptr},
      {kHumanEncased, s.encasedModel, s.encasedPartList},
      {kHumanIdle, s.humanModel, s.partLists},
      {kHumanArrived, s.humanModel, s.partLists},
      {kHumanFall, s.humanModel, s.partLists},
  };
  HumanObject& h = place(5, 10.5f, 0.0f, 10.5f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.activity);
    h.object.activity = c.activity;
    const Bytes b = packed(&h.object);
    // A wrong pointer that the test only compares. It must be gone after the read, which shows
    // that the model is worked out from the activity and not left as it was.
    h.object.clumps = reinterpret_cast<KvClump**>(&h);
    ASSERT_EQ(readInto(&h.object, b), 0);
    EXPECT_EQ(h.object.clumps, c.model);
    EXPECT_EQ(h.object.parts, c.parts);
  }
  // Behaviours from kHumanBehaviours on have no row in the table; they get idleThink, where an
  // index into the table would read past its end.
  for (uint32_t behaviour = 0; behaviour < 11; behaviour++) {
    h.object.behaviour = behaviour;
    ASSERT_EQ(readInto(&h.object, packed(&h.object)), 0);
    EXPECT_EQ(h.object.think, behaviour < kHumanBehaviours ? kHumanThinks[behaviour] : idleThink)
        << behaviour;
  }
}

TEST_F(HumanPartTest, ValuesOutsideTheirRangesFailTheRead) {
  struct Case {
    const char* name;
    size_t at;
    int32_t word;  // written at at (a byte where byte is set)
    bool byte;
  };
  const Case cases[] = {
      {"an activity of 22", 4, 22, false},
      {"a carrier of human 45", 32, 45 * 32 + 2, false},
      {"a tribe at the level's count", 66, 2, false},
      {"a tribe of -2", 66, -2, false},
      {"a city of 20", 70, 20, false},
      {"a node beyond the city's three", 74, 3, false},
      {"a destination beyond the city's nodes", 82, 3, true},
      {"a trail count of 6", 123, 6, false},
      {"a trail count of -1", 123, -1, false},
      {"a capacity of 0", 127, 0, false},
      {"a capacity of 5", 127, 5, false},
      {"a hoop at the level's count", 147, 2, true},
      {"a hoop of -2", 147, -2, true},
      {"a timer that is not a number", 52, 0x7FC00000, false},
  };
  HumanObject& h = place(5, 10.5f, 0.0f, 10.5f);
  h.city = &cities[1];
  const Bytes good = packed(&h.object);
  // The untouched part has to pass first, so that each refusal below is due to the one value
  // changed. One byte less than the full size gives -1.
  EXPECT_EQ(checkHumanPart(good.data(), good.size()), int64_t(kHumanPartBytes));
  EXPECT_EQ(checkHumanPart(good.data(), good.size() - 1), -1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts again from the good bytes. The carrier row writes 45 x 32 + 2 = 1442, a
    // record index times 32 with a type number added, and the timer row writes the bits of a float
    // NaN.
    Bytes b = good;
    // The destination and the hoop are single bytes; a whole word written there would also change
    // the three bytes after it. As a byte, -2 becomes 254.
    if (c.byte)
      b[c.at] = uint8_t(c.word);
    else
      putLittle32(b.data() + c.at, uint32_t(c.word));
    HumanObject& other = human(6);
    resetHuman(&other.object);
    const Bytes before = packed(&other.object);
    // A refusal must leave nothing behind: a bad hoop at 147 may not leave the fields ahead of it
    // already loaded.
    EXPECT_EQ(readInto(&other.object, b), -1);
    EXPECT_EQ(packed(&other.object), before) << "the record is unchanged";
  }
  // Without a city, a node index means nothing and is not looked at.
  Bytes noCity = good;
  putLittle32(noCity.data() + 70, 0xFFFFFFFF);
  // Node 7 would be refused in city 1; with the city at -1 it reads as no node.
  putLittle32(noCity.data() + 74, 7);
  EXPECT_EQ(readInto(&human(6).object, noCity), 0);
  EXPECT_EQ(human(6).previousNode, nullptr);
}

}  // namespace
