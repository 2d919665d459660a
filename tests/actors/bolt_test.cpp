// The bolt records: the players' slices, taking a record, the activities and
// their changes, who sends and who starts a bolt in a network game, message
// 2's body written and read, and the snapshot part.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "actors/bolt.h"
#include "tests/actors/player_fixture.h"
#include "world/littleendian.h"
#include "world/objectref.h"

namespace {

// Exercises the global pool of bolt records from taking a record through its start, its network
// messages and its snapshot. The tests write records and the network globals directly, drive them
// through the hooks stored in each object (reset, setBehaviour, setState) or the bolt functions,
// and read the outcome from the same globals and from queuedObjectMessages. setBehaviour comes
// first for a new bolt; on a machine that must wait for the owner's word it leaves the activity at
// 0 until a setState or a received message starts the bolt. Records outlive a loop pass, so a case
// resets its record before use or frees it afterwards.
class BoltTest : public PlayerTest {
 protected:
  static GameObject* bolt(int32_t i) { return &bolts[i].object; }
  static BoltObject& record(int32_t i) { return bolts[i]; }

  // Marks the record in use without starting it (no message, no model).
  static void busy(int32_t i, int32_t kind = 0, float timer = 30.0f) {
    // A nonzero activity is what makes allocateBolt pass a record over. It is written directly
    // rather than through setState, so nothing is queued or linked into a cell. The default kind 0
    // and timer 30 are the values a reset gives.
    bolts[i].object.activity = kBoltStraight;
    bolts[i].kind = kind;
    bolts[i].timer = timer;
  }

  // A network game of three players in which this machine is player index.
  static void network(int32_t index) {
    networkGame = 1;
    // Player 0 is the host, so network(0) makes this machine the host and network(1) a client,
    // with player 2 left as somebody else in both cases.
    isHost = index == 0 ? 1 : 0;
    localPlayerIndex = index;
    playerCount = 3;
    // Emptied so that messages() holds just what the test causes from here on.
    queuedObjectMessages.clear();
  }

  // The record's bytes, to see that nothing of it changed.
  static std::vector<uint8_t> bytesOf(int32_t i) {
    // Raw bytes catch a write to any field, including those no expectation names, at the price
    // that even storing an equal value in padding or a pointer has to be exact.
    const auto* p = reinterpret_cast<const uint8_t*>(&bolts[i]);
    return std::vector<uint8_t>(p, p + sizeof(BoltObject));
  }

  std::vector<QueuedObjectMessage> messages() const { return queuedObjectMessages; }
};

// ---------------------------------------------------------------------------
// Slices and allocation
// ---------------------------------------------------------------------------

TEST_F(BoltTest, EachPlayerOwnsItsSliceOfTheRecordsFrom60) {
  // The size is 64 / players rounded down, and slice p starts at 60 + p x size. With 7 players the
  // size is 9, so the last slice starts at 60 + 6 x 9 = 114 and ends at 123. The end is exclusive.
  struct Case {
    int32_t players;
    int32_t size;
    int32_t lastFirst, lastEnd;  // the last player's slice
  } cases[] = {
      {1, 64, 60, 124},  {2, 32, 92, 124},  {3, 21, 102, 123}, {4, 16, 108, 124},
      {5, 12, 108, 120}, {6, 10, 110, 120}, {7, 9, 114, 123},  {8, 8, 116, 124},
  };
  for (const Case& c : cases) {
    playerCount = c.players;
    int32_t first = -1, last = -1;
    ASSERT_EQ(playerBoltSlice(0, &first, &last), 1) << c.players;
    EXPECT_EQ(first, 60) << c.players;
    EXPECT_EQ(last, 60 + c.size) << c.players;
    ASSERT_EQ(playerBoltSlice(c.players - 1, &first, &last), 1);
    EXPECT_EQ(first, c.lastFirst) << c.players;
    EXPECT_EQ(last, c.lastEnd) << c.players;
    // A player beyond the game has none.
    EXPECT_EQ(playerBoltSlice(c.players, &first, &last), 0) << c.players;
    // A refused slice comes back empty, so a loop from first to last runs no pass even if the
    // caller ignores the result.
    EXPECT_EQ(first, last);
  }
  // With three players record 123 is nobody's.
  playerCount = 3;
  // The three slices end at 81, 102 and 123. As the end is exclusive, index 123 lies in none of
  // them.
  for (int32_t p = 0; p < 3; p++) {
    int32_t first, last;
    playerBoltSlice(p, &first, &last);
    EXPECT_LE(last, 123);
  }
}

TEST_F(BoltTest, TakingARecordFindsAFreeOneOrTakesBackAMineOrALateBolt) {
  // Free: the first of the range.
  busy(0);
  busy(1);
  EXPECT_EQ(allocateBolt(0, 4), bolt(2));
  EXPECT_EQ(allocateBolt(-5, 1), nullptr) << "the range is cut to the pool";
  // The range 123 to 200 is cut to end at 124, which leaves the last record, still free.
  EXPECT_EQ(allocateBolt(123, 200), bolt(123));

  // Full, host or single player: a mine, looked for from a random record on
  // (record first + (r + i) mod n), is stopped and taken.
  for (int32_t k = 0; k < 8; k++) {
    // Odd records are mines and even ones are not, so the search has to step over a record half of
    // the time.
    for (int32_t i = 0; i < 4; i++) busy(i, i % 2 ? kBoltMine : 0);
    // The test draws the number allocateBolt is about to draw, then puts the generator back so
    // that the call sees the same one. The call's own draw moves the generator on, which gives the
    // eight passes different starts.
    const BsdRandomState saved = bsdRandomState;
    const uint32_t r = uint32_t(bsdRandom());
    bsdRandomState = saved;
    // With mines at 1 and 3, a start on a mine takes it and a start on 0 or 2 takes the next
    // record: r mod 4 = 2 gives 3. The search never has to go past one step here.
    const int32_t expected = r % 4 == 1 || r % 4 == 3 ? int32_t(r % 4) : int32_t((r + 1) % 4);
    GameObject* taken = allocateBolt(0, 4);
    ASSERT_EQ(taken, bolt(expected)) << r;
    EXPECT_EQ(taken->activity, 0u) << "stopped";
    EXPECT_EQ(record(expected).kind, 0) << "and reset";
  }
  for (int32_t i = 0; i < 4; i++) busy(i, 1);
  EXPECT_EQ(allocateBolt(0, 4), nullptr) << "no mine";

  // A network client never takes a mine; it takes the first bolt whose
  // timer is below -12.
  network(1);
  busy(0, kBoltMine);
  busy(1, 1, -11.9f);
  busy(2, 1, -12.5f);
  // Record 3 is later still than record 2, yet record 2 must be taken: the first timer below -12
  // wins, not the lowest. Record 1 at -11.9 just misses the limit.
  busy(3, 1, -20.0f);
  const BsdRandomState before = bsdRandomState;
  EXPECT_EQ(allocateBolt(0, 4), bolt(2));
  EXPECT_EQ(std::memcmp(&before, &bsdRandomState, sizeof before), 0) << "no draw";
  busy(2, 1, -1.0f);
  busy(3, 1, -1.0f);
  EXPECT_EQ(allocateBolt(0, 4), nullptr);
  EXPECT_EQ(bolt(0)->activity, uint32_t(kBoltStraight)) << "the mine is left";
}

// ---------------------------------------------------------------------------
// States
// ---------------------------------------------------------------------------

TEST_F(BoltTest, AResetRecordTakesItsStartValues) {
  // Each field set here differs from its reset value, so the checks below cannot pass on what was
  // left in the record.
  BoltObject& b = record(5);
  b.kind = 14;
  b.timer = 1.0f;
  b.damage = 40;
  b.partIndex = 3;
  b.itemIndex = 7;
  b.object.radius = 1.0f;
  bolt(5)->reset(bolt(5));
  EXPECT_EQ(b.kind, 0);
  EXPECT_EQ(b.timer, 30.0f);
  EXPECT_EQ(b.damage, 1);
  EXPECT_EQ(b.partIndex, -1);
  EXPECT_EQ(b.itemIndex, 0);
  EXPECT_EQ(b.object.speed, 0.03f);
  EXPECT_EQ(b.object.radius, 0.02f);
  EXPECT_EQ(b.object.turnRate, 0.2f);
  EXPECT_EQ(b.object.lodScale, 4096u);
  EXPECT_EQ(b.object.typeCode, uint32_t(kTypeBolt));
  EXPECT_EQ(objectPosition(bolt(5)).z, 1.0f);
  EXPECT_EQ(bolt(5)->think, idleThink) << "the thinks come with the weapons";
}

// Rows that share a variant show what depends on which: variant 2 gives radius 64 for kind 22 and
// 0.7 for kind 20, so the radius follows the kind, while the timer is 8 for variant 0 and 4 for
// variants 1 and 2.
TEST_F(BoltTest, ExplodingTakesTheBlastOfTheKindAndTheTimerOfTheVariant) {
  struct Case {
    int32_t kind;
    int32_t variant;
    float radius;
    int32_t damage;
    float timer;
  } cases[] = {
      {4, 0, 0.1f, 1, 8.0f},  {12, 1, 0.07f, 0, 4.0f}, {22, 2, 64.0f, 2, 4.0f},
      {0, 0, 0.02f, 1, 8.0f}, {20, 2, 0.7f, 2, 4.0f},
  };
  for (const Case& c : cases) {
    GameObject* o = bolt(10);
    o->reset(o);
    // The frame is tilted by 30 degrees so that the upright check at the end has something to
    // correct. The translation is combined after it and keeps the tilt.
    KvRotateMatrix(o->frame, 1.0f, 0.0f, 0.0f, 30.0f, kKvCombineReplace);
    KvTranslateMatrix(o->frame, 5.0f, 1.0f, 5.0f, kKvCombinePost);
    record(10).kind = c.kind;
    o->setBehaviour(o, kBoltMainBehaviour, kBoltStraight);
    // Variant and fall speed are written after the start, because starting a bolt can choose a
    // variant itself, as it does for a mine. Set earlier, the case's variant could be lost.
    record(10).blastVariant = c.variant;
    record(10).fallSpeed = 0.3f;
    o->setState(o, kBoltExploding);
    EXPECT_EQ(o->activity, uint32_t(kBoltExploding));
    EXPECT_EQ(o->radius, c.radius) << c.kind;
    EXPECT_EQ(record(10).damage, c.damage) << c.kind;
    EXPECT_EQ(record(10).timer, c.timer) << c.kind;
    EXPECT_EQ(record(10).fallSpeed, 0.0f);
    EXPECT_EQ(o->clumps, nullptr);
    EXPECT_EQ(o->preRender, nullptr);
    // Stood upright: up straight up, the facing level.
    EXPECT_EQ(frameRow(o->frame, 1).y, 1.0f);
    EXPECT_EQ(frameRow(o->frame, 2).y, 0.0f);
    o->setState(o, kBoltFree);
  }
}

TEST_F(BoltTest, StartingAndEnteringEachActivity) {
  GameObject* o = bolt(20);
  // The world is 64 units across and wraps in x and z: 65.5 becomes 1.5 and -0.5 becomes 63.5,
  // which puts the bolt in cell (1, 63).
  KvTranslateMatrix(o->frame, 65.5f, 1.0f, -0.5f, kKvCombineReplace);
  record(20).kind = kBoltMine;
  o->speed = 0.2f;
  o->setBehaviour(o, kBoltMainBehaviour, kBoltFalling);
  // Wrapped onto the world, linked into its cell; a mine's radius and blast.
  EXPECT_EQ(objectPosition(o).x, 1.5f);
  EXPECT_EQ(objectPosition(o).z, 63.5f);
  EXPECT_EQ(o->cell, worldCellAt(1, 63));
  EXPECT_EQ(o->radius, 0.35f);
  EXPECT_EQ(record(20).blastVariant, 2);
  o->setState(o, kBoltLying);
  EXPECT_EQ(o->speed, 0.0f);
  o->setState(o, kBoltFree);
  EXPECT_EQ(o->cell, nullptr);

  // Returning: the velocity along the facing at the speed, the owner's place.
  gameClock = 50.0;
  record(20).owner = player(0);
  place(3.0f, 0.5f, 4.0f, 0.0f, kPlayerGround);
  // A quarter turn about y points the facing along x, so a speed of 0.25 must give the velocity
  // (0.25, 0, 0). The acceleration is set to ones below to show that entering the state clears it.
  KvRotateMatrix(o->frame, 0.0f, 1.0f, 0.0f, 90.0f, kKvCombineReplace);
  KvTranslateMatrix(o->frame, 2.0f, 1.0f, 2.0f, kKvCombinePost);
  o->speed = 0.25f;
  record(20).kind = kBoltBoomerang;
  record(20).owner = player(0);
  record(20).motion.acceleration = KvV3d{1, 1, 1};
  o->setBehaviour(o, kBoltMainBehaviour, kBoltReturning);
  EXPECT_NEAR(record(20).motion.velocity.x, 0.25f, 1e-7);
  EXPECT_NEAR(record(20).motion.velocity.z, 0.0f, 1e-7);
  EXPECT_EQ(record(20).motion.acceleration.x, 0.0f);
  EXPECT_EQ(record(20).motion.ownerPosition.x, 3.0f);
  EXPECT_EQ(record(20).motion.ownerPosition.z, 4.0f);
  o->setState(o, kBoltPlaced);
  EXPECT_EQ(record(20).motion.startTime, 50.0f);
  o->setState(o, kBoltFree);

  // A part piece's centre is the first corner of its first listed polygon.
  KvBeginModel();
  KvBeginClump();
  const int32_t a = KvAddModelVertex(0.25f, 0.5f, 0.75f);
  const int32_t b = KvAddModelVertex(1, 0, 0), c = KvAddModelVertex(0, 1, 0);
  KvAddModelTriangle(a, b, c);
  KvClump* model = KvEndClump(nullptr);
  KvEndModel();
  ASSERT_NE(model, nullptr);
  // Polygons are numbered from 1, so this is the model's one triangle, whose first corner is
  // vertex a. The other list entries are null.
  KvPolygon* list[kPartListLength] = {KvGetClumpPolygon(model, 1)};
  KvClump* set[3] = {model, model, model};
  o->clumps = set;
  record(20).kind = kBoltPart;
  record(20).partList = list;
  o->setBehaviour(o, kBoltMainBehaviour, kBoltFalling);
  EXPECT_EQ(o->clumps, set) << "the destroyed object's model";
  EXPECT_EQ(o->centre.x, 0.25f);
  EXPECT_EQ(o->centre.y, 0.5f);
  EXPECT_EQ(o->centre.z, 0.75f);
  // The bolt is freed while its model still exists, since a piece in play refers to the model, the
  // clump table and the polygon list, all of which end with this test.
  o->setState(o, kBoltFree);
  KvDestroyClump(model);
}

// ---------------------------------------------------------------------------
// Network games: who sends, who starts
// ---------------------------------------------------------------------------

TEST_F(BoltTest, WhoSendsAndWhoStartsANewBolt) {
  // An object outside every pool will do as an owner here: its type code alone tells it apart from
  // a player.
  GameObject creature{};
  creature.typeCode = kTypeBirds;
  enum Owner { kMine, kOthers, kCreature };
  // Sub-kind 2 announces the new behaviour and 1 the new state. The destination has one bit per
  // player: 0xFF is everybody and 0xFB leaves out bit 2, the owner, who made the bolt. A machine
  // starts its own bolts, the host also those of creatures, and debris and chunks start on each
  // machine without a message.
  struct Case {
    const char* what;
    int32_t machine;  // -1 single player, 0 host, 1 client
    Owner owner;
    int32_t kind;
    std::vector<uint32_t> subKinds;  // what is sent, in order
    uint32_t destination;
    bool starts;
  } cases[] = {
      {"single player", -1, kMine, 12, {}, 0, true},
      {"host, its own", 0, kMine, 12, {2, 1}, 0xFF, true},
      {"host, a client's", 0, kOthers, 12, {2}, 0xFB, false},
      {"host, a creature's", 0, kCreature, 1, {2, 1}, 0xFF, true},
      {"client, its own", 1, kMine, 12, {2, 1}, 0xFF, true},
      {"client, another's", 1, kOthers, 12, {}, 0, false},
      {"client, a creature's", 1, kCreature, 1, {}, 0, false},
      {"host, a debris piece", 0, kCreature, kBoltPart, {}, 0, true},
      {"client, a chunk", 1, kCreature, 52, {}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.machine < 0) {
      networkGame = 0;
      queuedObjectMessages.clear();
    } else {
      network(c.machine);
    }
    GameObject* owner = c.owner == kMine     ? player(localPlayerIndex)
                        : c.owner == kOthers ? player(2)
                                             : &creature;
    GameObject* o = bolt(100);
    o->reset(o);
    record(100).kind = c.kind;
    record(100).owner = owner;
    o->setBehaviour(o, kBoltMainBehaviour, kBoltStraight);
    // A copy taken now, before the record is freed below, so that whatever the freeing may queue
    // does not enter the count.
    const std::vector<QueuedObjectMessage> sent = messages();
    ASSERT_EQ(sent.size(), c.subKinds.size());
    for (size_t k = 0; k < sent.size(); k++) {
      EXPECT_EQ(sent[k].type, 2);
      EXPECT_EQ(sent[k].arg1, 100);
      EXPECT_EQ(sent[k].arg2, c.subKinds[k]);
      EXPECT_EQ(sent[k].destination, c.destination);
      const uint32_t mask = getLittle32(sent[k].body);
      if (c.subKinds[k] == 2) {
        EXPECT_EQ(mask, 0x804u) << "kind, variant and owner";
        EXPECT_EQ(sent[k].commonMask, 0u);
      } else {
        EXPECT_EQ(mask, 0x150u) << "hit mask, timer and damage of a bolt starting";
        EXPECT_EQ(sent[k].commonMask, 18u) << "speed and frame";
      }
    }
    EXPECT_EQ(o->activity, c.starts ? uint32_t(kBoltStraight) : 0u);
    EXPECT_EQ(o->behaviour, uint32_t(kBoltMainBehaviour));
    o->setState(o, kBoltFree);
  }
}

TEST_F(BoltTest, TheHostTakesBackTheRoundOfAClientsShotAndKeepsItsSliceOpen) {
  network(0);
  // One round leaves the slot that belongs to the kind, once behaviour and state have both been
  // handled. The row that starts at 0 must stay at 0: the count is an unsigned 16-bit value, and
  // taking one more would wrap it to 65535.
  struct Case {
    int32_t kind;
    int32_t slot;
    uint16_t before, after;
  } cases[] = {
      {12, 1, 5, 4}, {13, 2, 5, 4}, {19, 8, 1, 0},
      {20, 7, 3, 2}, {16, 5, 5, 5},                 // the cannon's rounds are not taken back
      {17, 5, 5, 5}, {0, 0, 5, 5},  {14, 3, 0, 0},  // none left: none taken
  };
  int32_t first, last;
  ASSERT_EQ(playerBoltSlice(1, &first, &last), 1);
  for (const Case& c : cases) {
    PlayerStatus* status = vehicle(1).status;
    status->ammo[c.slot] = c.before;
    GameObject* o = bolt(first);
    o->reset(o);
    record(first).kind = c.kind;
    record(first).owner = player(1);
    o->setBehaviour(o, kBoltMainBehaviour, kBoltStraight);
    EXPECT_EQ(o->activity, 0u) << "waits for the client's own word";
    o->setState(o, kBoltStraight);
    EXPECT_EQ(o->activity, uint32_t(kBoltStraight));
    EXPECT_EQ(status->ammo[c.slot], c.after) << c.kind;
    o->setState(o, kBoltFree);
  }

  // The slice full but for a mine: the start stops the mine, never the
  // starting bolt, even when that is a mine itself.
  for (int32_t i = first; i < last; i++) busy(i, 1);
  // Every other record of the slice is busy with kind 1, so this mine is the one thing that can be
  // given up to leave the client a free record for its next shot.
  busy(first + 3, kBoltMine);
  GameObject* o = bolt(first + 5);
  o->reset(o);
  record(first + 5).kind = kBoltMine;
  record(first + 5).owner = player(1);
  // Entered through setState alone, as when the client's word arrives. The starting bolt is a mine
  // inside the same slice, and its kind must survive: a bolt stopped by the search would have been
  // reset to kind 0.
  o->setState(o, kBoltFalling);
  EXPECT_EQ(bolt(first + 3)->activity, 0u);
  EXPECT_EQ(o->activity, uint32_t(kBoltFalling));
  EXPECT_EQ(record(first + 5).kind, kBoltMine);
}

// ---------------------------------------------------------------------------
// Message 2
// ---------------------------------------------------------------------------

TEST_F(BoltTest, TheWholeBodyOfMask1Is61BytesAfterTheMask) {
  BoltObject& b = record(30);
  b.object.activity = 1;
  b.object.behaviour = 0;
  b.kind = 12;
  b.blastVariant = 1;
  b.hitMask = 0x11223344;
  b.item = 0x800000;
  b.itemIndex = -2;
  b.timer = 8.0f;
  b.spinRate = 90.0f;
  b.damage = 20;
  b.fallSpeed = 0.25f;
  b.spinAngle = 30.0f;
  b.motion.anchorPoint = KvV3d{1, 2, 3};
  b.motion.heading = 45.0f;
  b.motion.velocity = KvV3d{0.5f, -0.5f, 0.0f};
  uint8_t out[80];
  const size_t n = writeBoltBody(bolt(30), kBoltFields, 1, 0, 0, out, sizeof out);
  // Mask 1 asks for every field. An absent owner, target or bridge takes the single byte 0xFF,
  // whereas a present owner takes two bytes, its index and its family's bit number. The item index
  // is one signed byte, so -2 is 0xFE.
  const uint8_t expected[] = {
      0x01, 0x00, 0x00, 0x00,                          // the mask
      0x01, 0x00,                                      // activity, behaviour
      0x0C, 0x01,                                      // kind, blast variant
      0xFF, 0xFF,                                      // no owner, no target
      0x44, 0x33, 0x22, 0x11,                          // hit mask
      0x00, 0x00, 0x80, 0x00, 0xFE,                    // item, item index
      0x00, 0x00, 0x00, 0x41,                          // timer 8
      0x00, 0x00, 0xB4, 0x42,                          // spin rate 90
      0x14,                                            // damage 20
      0x00, 0x00, 0x80, 0x3E,                          // fall speed 0.25
      0x00, 0x00, 0xF0, 0x41,                          // spin angle 30
      0xFF,                                            // no bridge
      0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40,  // anchor point
      0x00, 0x00, 0x40, 0x40,                          //
      0x00, 0x00, 0x34, 0x42,                          // heading 45
      0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0xBF,  // velocity
      0x00, 0x00, 0x00, 0x00,                          //
  };
  ASSERT_EQ(n, 4 + 61u);
  ASSERT_EQ(sizeof expected, 4 + 61u);
  EXPECT_EQ(std::memcmp(out, expected, n), 0);
  // The sub-kinds' bytes follow; a buffer too short takes nothing.
  EXPECT_EQ(writeBoltBody(bolt(30), kBoltNewState, 1, 7, 0, out, sizeof out), 66u);
  EXPECT_EQ(out[65], 7);
  EXPECT_EQ(writeBoltBody(bolt(30), kBoltNewBehaviour, 0x40, 5, 1, out, sizeof out), 10u);
  // A new behaviour ends with the behaviour and then the activity, the reverse of the order in the
  // field block. The length is 4 for the mask, 4 for the timer and these 2.
  EXPECT_EQ(out[8], 1);
  EXPECT_EQ(out[9], 5);
  // The body needs 65 bytes. With 64 the result is 0 and not a shortened length, so a caller
  // cannot send a partial body.
  EXPECT_EQ(writeBoltBody(bolt(30), kBoltFields, 1, 0, 0, out, 64), 0u);
}

TEST_F(BoltTest, AReceivedBodyIsTakenWholeOrDroppedWhole) {
  network(1);  // a client: the host's word is taken
  // A valid body: kind and variant, owner player 2, hit mask, timer, damage.
  auto body = [](const std::vector<uint8_t>& tail, uint32_t mask) {
    std::vector<uint8_t> b;
    for (int32_t k = 0; k < 4; k++) b.push_back(uint8_t(mask >> (8 * k)));
    for (uint8_t byte : tail) b.push_back(byte);
    return b;
  };
  // Mask 0x954 holds bits 2, 4, 6, 8 and 11: kind with variant, hit mask, timer, damage and owner.
  // The owner travels right after the variant although its bit is the highest, so the bytes do not
  // follow bit order. The timer's 0x42480000 is 50.
  const std::vector<uint8_t> good =
      body({14, 0, 2, 0, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x48, 0x42, 9}, 0x954);
  // Each row but the first breaks one rule: an index or enumerated value out of range, a float
  // that is not finite, or too few bytes. The bridge row needs 17 bytes, one for the bridge, 12
  // for the anchor point and 4 for the heading, so it fails on its bridge number and not on its
  // length.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t subKind;
    uint32_t index;
    bool taken;
  } cases[] = {
      {"valid", good, 0, 40, true},
      {"index past the pool", good, 0, 124, false},
      {"kind outside the table", body({5, 0, 2, 0}, 0x804), 0, 40, false},
      {"blast variant 3", body({14, 3, 2, 0}, 0x804), 0, 40, false},
      {"activity 8", body({8, 0}, 0x2), 0, 40, false},
      {"behaviour 2", body({1, 2}, 0x2), 0, 40, false},
      {"new state 8", body({8}, 0x0), 1, 40, false},
      {"new behaviour 2", body({2, 1}, 0x0), 2, 40, false},
      {"sub-kind 3", body({}, 0x0), 3, 40, false},
      {"timer NaN", body({0x00, 0x00, 0xC0, 0x7F}, 0x40), 0, 40, false},
      {"spin angle infinite", body({0x00, 0x00, 0x80, 0x7F}, 0x400), 0, 40, false},
      {"velocity NaN", body({0, 0, 0, 0, 0, 0, 0xC0, 0x7F, 0, 0, 0, 0}, 0x2000), 0, 40, false},
      {"no bridge 0", body(std::vector<uint8_t>(17, 0), 0x1000), 0, 40, false},
      {"a short mask", {0x54, 0x09, 0x00}, 0, 40, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Index 124 names no record, so record 0 stands in for it during the preparation. The bad
    // index itself goes only to receiveBoltState.
    GameObject* o = bolt(c.index < kBoltRecords ? c.index : 0);
    o->reset(o);
    const std::vector<uint8_t> before = bytesOf(c.index < kBoltRecords ? int32_t(c.index) : 0);
    EXPECT_EQ(receiveBoltState(c.bytes.data(), c.bytes.size(), c.subKind, c.index, 0),
              c.taken ? 1 : 0);
    if (c.taken) {
      EXPECT_EQ(record(40).kind, 14);
      EXPECT_EQ(record(40).owner, player(2));
      EXPECT_EQ(record(40).hitMask, 1u);
      EXPECT_EQ(record(40).timer, 50.0f);
      EXPECT_EQ(record(40).damage, 9);
    } else if (c.index < kBoltRecords) {
      // Equal bytes show that a body is checked completely before anything is stored. Without that
      // order, a bad last field would leave the earlier ones already changed.
      EXPECT_EQ(bytesOf(int32_t(c.index)), before);
    }
  }
  // Every cut of the valid body is short of what its mask asks.
  for (size_t cut = 0; cut < good.size(); cut++)
    EXPECT_EQ(receiveBoltState(good.data(), cut, 0, 40, 0), 0) << cut;
  // Outside a network game nothing is taken.
  networkGame = 0;
  EXPECT_EQ(receiveBoltState(good.data(), good.size(), 0, 40, 0), 0);
}

TEST_F(BoltTest, TheHostTakesAClientsWordOnlyForItsOwnNewBolts) {
  network(0);
  int32_t first, last;
  playerBoltSlice(1, &first, &last);
  // Kind 12 owned by player (index byte, bit number 0).
  auto body = [](uint8_t ownerIndex) {
    // The mask 0x804 in little-endian order, kind 12, variant 0, the owner's index and family bit,
    // then behaviour 0 and activity 1.
    std::vector<uint8_t> b = {0x04, 0x08, 0x00, 0x00, 12, 0, ownerIndex, 0, 0, 1};
    return b;
  };
  // Two conditions must hold together: the record lies in the sender's slice, here 81 up to 102,
  // and the owner named in the body is the sender. Index 102 is already player 2's first record.
  struct Case {
    const char* what;
    int32_t index;
    uint8_t owner;
    int32_t sender;
    bool taken;
  } cases[] = {
      {"its own, in its slice", first, 1, 1, true},
      {"the last of its slice", last - 1, 1, 1, true},
      {"another player's slice", last, 1, 1, false},
      {"a creature's record", 3, 1, 1, false},
      {"in its slice, owned by another", first + 1, 2, 1, false},
      {"from player 2 for player 1's", first, 1, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameObject* o = bolt(c.index);
    o->reset(o);
    queuedObjectMessages.clear();
    const std::vector<uint8_t> b = body(c.owner);
    EXPECT_EQ(receiveBoltState(b.data(), b.size(), kBoltNewBehaviour, uint32_t(c.index), c.sender),
              c.taken ? 1 : 0);
    if (!c.taken) {
      EXPECT_EQ(record(c.index).kind, 0);
      continue;
    }
    // The host relays the new bolt to everybody but its owner and waits for
    // the owner's new state.
    EXPECT_EQ(record(c.index).owner, player(1));
    EXPECT_EQ(o->activity, 0u);
    ASSERT_EQ(messages().size(), 1u);
    // 0xFD is every bit but bit 1, the owner's, who has the bolt already.
    EXPECT_EQ(messages()[0].destination, 0xFDu);
  }
  // The owner's new bolt, then its new state, which starts it without the
  // owner in the body.
  bolt(first)->reset(bolt(first));
  const std::vector<uint8_t> made = body(1);
  ASSERT_EQ(receiveBoltState(made.data(), made.size(), kBoltNewBehaviour, uint32_t(first), 1), 1);
  // Mask 0x150, hit mask 0, timer 30 (0x41F00000), damage 20 and the new activity 1. No owner is
  // named, so the host can tell whose bolt it is just from the record, which is why the
  // new-behaviour message has to come first.
  const uint8_t start[] = {0x50, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0xF0, 0x41, 20, 1};
  EXPECT_EQ(receiveBoltState(start, sizeof start, kBoltNewState, uint32_t(first), 1), 1);
  EXPECT_EQ(bolt(first)->activity, 1u);
  EXPECT_EQ(record(first).timer, 30.0f);
  EXPECT_EQ(record(first).damage, 20);
}

// ---------------------------------------------------------------------------
// The snapshot part
// ---------------------------------------------------------------------------

void thinkMarker(GameObject*) {}
// The two markers do nothing; the test compares their addresses to see which hooks a restored bolt
// was given.
int32_t drawMarker(GameObject*, int32_t) { return 1; }

TEST_F(BoltTest, TheSnapshotPartIs69BytesAndMoreForABridgeKitOrABoomerang) {
  // The length depends on the kind and, for a carried bolt, on the item: 0x800000 adds 24 bytes
  // while 0x400 adds none. A change to one of these layouts also changes what the reader must
  // expect.
  struct Case {
    int32_t kind;
    uint32_t item;
    size_t bytes;
  } cases[] = {
      {4, 0, 69},
      {kBoltCarried, 0x800000, 69 + 24},
      {kBoltCarried, 0x400, 69},
      {kBoltBoomerang, 0, 69 + 36},
      {kBoltPart, 0, 69},
  };
  for (const Case& c : cases) {
    BoltObject& b = record(50);
    bolt(50)->reset(bolt(50));
    b.kind = c.kind;
    b.item = c.item;
    // Behaviour and activity are stored directly, so no start code runs and the values set below
    // are packed as they stand.
    b.object.behaviour = 1;
    b.object.activity = 2;
    b.blastVariant = 2;
    b.timer = 12.5f;
    b.owner = player(0);
    b.hitMask = 0xBD57F7;
    b.frameCount = 3;
    b.damage = 75;
    b.fallSpeed = 0.01f;
    b.spinAngle = -20.0f;
    b.soundDone = 1;
    b.target = bolt(7);
    b.itemIndex = 39;
    b.spinRate = 90.0f;
    b.linkRef = player(1);
    b.motion.anchor = bolt(8);
    b.motion.anchorPoint = KvV3d{1, 2, 3};
    b.motion.heading = 10.0f;
    b.motion.startTime = 4.0f;
    b.motion.velocity = KvV3d{4, 5, 6};
    b.motion.acceleration = KvV3d{7, 8, 9};
    b.motion.ownerPosition = KvV3d{10, 11, 12};
    uint8_t out[kBoltPartMost];
    const size_t n = packBoltPart(bolt(50), out, sizeof out);
    ASSERT_EQ(n, c.bytes) << c.kind;
    // A few words by hand: the kind, the owner (player 0: bit 0, index 0),
    // the target (bolt 7: bit 3 + 7 x 32), the item twice.
    EXPECT_EQ(getLittle32(out + 8), uint32_t(c.kind));
    EXPECT_EQ(getLittle32(out + 20), 0u);
    EXPECT_EQ(out[44], 1);
    // A reference is the family's bit number plus 32 times the index, so bolt 7 is 3 + 224 = 227.
    // The sound flag at 44 is a single byte, which leaves this word and those after it unaligned:
    // they must be read byte by byte.
    EXPECT_EQ(getLittle32(out + 45), 3u + 7u * 32u);
    EXPECT_EQ(getLittle32(out + 49), c.item);
    EXPECT_EQ(getLittle32(out + 57), c.item);
    EXPECT_EQ(getLittle32(out + 65), 32u) << "player 1: bit 0, index 1";

    // Read into another record: the same fields, the think of the
    // behaviour, the drawing hooks of a bolt in flight.
    boltOperations.thinks[1] = thinkMarker;
    // Hooks are not part of the saved bytes; reading takes them from this table, so it has to be
    // filled before unpackBoltPart runs.
    boltOperations.preRender = drawMarker;
    GameObject* copy = bolt(51);
    copy->reset(copy);
    ASSERT_EQ(unpackBoltPart(copy, out, n), int64_t(n));
    const BoltObject& r = record(51);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.blastVariant, 2);
    EXPECT_EQ(r.timer, 12.5f);
    EXPECT_EQ(r.owner, player(0));
    EXPECT_EQ(r.target, bolt(7));
    EXPECT_EQ(r.linkRef, player(1));
    EXPECT_EQ(r.itemIndex, 39);
    EXPECT_EQ(r.spinRate, 90.0f);
    EXPECT_EQ(r.soundDone, 1);
    EXPECT_EQ(copy->think, thinkMarker);
    EXPECT_EQ(copy->preRender, drawMarker);
    if (c.bytes == 69 + 24) {
      EXPECT_EQ(r.motion.anchor, bolt(8));
      EXPECT_EQ(r.motion.startTime, 4.0f);
    }
    if (c.bytes == 69 + 36) {
      EXPECT_EQ(r.motion.ownerPosition.z, 12.0f);
    }
    EXPECT_EQ(unpackBoltPart(copy, out, n - 1), -1) << "cut short";
    // The table is global and would otherwise hand the markers to bolts of later cases and tests.
    boltOperations = BoltOperations{};
  }
}

TEST_F(BoltTest, ADamagedSnapshotPartLeavesTheRecordAsItWas) {
  bolt(60)->reset(bolt(60));
  record(60).kind = 4;
  uint8_t good[kBoltPartMost];
  const size_t n = packBoltPart(bolt(60), good, sizeof good);
  ASSERT_EQ(n, 69u);
  // Each row overwrites the word at one byte offset of a valid part. The reference 3 + 124 x 32
  // names the bolt just past the last, 123, and variant -1 shows that the range is checked from
  // below as well.
  struct Case {
    const char* what;
    size_t at;
    uint32_t word;
  } cases[] = {
      {"behaviour 2", 0, 2},
      {"activity 8", 4, 8},
      {"kind 5", 8, 5},
      {"kind 101", 8, 101},
      {"blast variant 3", 12, 3},
      {"blast variant -1", 12, 0xFFFFFFFF},
      {"an owner of a family that has no records", 20, 1},  // bird 0
      {"an owner past the pool", 20, 3 + 124 * 32},
      {"a target of no family", 45, 22},
      {"a link word below -1", 65, 0xFFFFFFFE},
      {"item index 40", 53, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t bad[kBoltPartMost];
    std::memcpy(bad, good, n);
    putLittle32(bad + c.at, c.word);
    GameObject* o = bolt(61);
    o->reset(o);
    // A timer of 3 differs from the 30 in the part, so a record partly filled before the refusal
    // would show.
    record(61).timer = 3.0f;
    const std::vector<uint8_t> before = bytesOf(61);
    EXPECT_EQ(unpackBoltPart(o, bad, n), -1);
    EXPECT_EQ(bytesOf(61), before);
  }
  // A negative item index is none; the last record of the collectables is one.
  for (uint32_t index : {0xFFFFFFFFu, 39u}) {
    uint8_t ok[kBoltPartMost];
    std::memcpy(ok, good, n);
    putLittle32(ok + 53, index);
    EXPECT_EQ(unpackBoltPart(bolt(61), ok, n), int64_t(n)) << index;
  }
}

// Parts of different lengths follow one another with no length stored between them, so the reader
// must work out from the kind how many bytes to take. The second read succeeds because the first
// stopped after exactly 69 + 36 = 105 bytes.
TEST_F(BoltTest, TheSnapshotPartGoesThroughAFile) {
  bolt(70)->reset(bolt(70));
  record(70).kind = kBoltBoomerang;
  record(70).motion.velocity = KvV3d{0.1f, 0.2f, 0.3f};
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // The last argument chooses the direction: 1 writes the record and 0 reads into it.
  ASSERT_EQ(serializeBolt(bolt(70), file, 1), 0);
  record(70).kind = 4;
  ASSERT_EQ(serializeBolt(bolt(70), file, 1), 0);
  EXPECT_EQ(std::ftell(file), long(69 + 36 + 69));
  // Besides going back to the start, this is the repositioning that C requires between writing to
  // a stream and reading from it.
  std::rewind(file);
  EXPECT_EQ(serializeBolt(bolt(71), file, 0), 0);
  EXPECT_EQ(record(71).kind, kBoltBoomerang);
  EXPECT_EQ(record(71).motion.velocity.z, 0.3f);
  EXPECT_EQ(serializeBolt(bolt(72), file, 0), 0);
  EXPECT_EQ(record(72).kind, 4);
  EXPECT_EQ(serializeBolt(bolt(73), file, 0), -1) << "the file has ended";
  std::fclose(file);
}

}  // namespace
