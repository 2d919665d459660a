// The human record's life: the work of entering and leaving each activity,
// the behaviours' entry work, the kill, the reset and the tribes' humans
// made by the level's creation.
#include <gtest/gtest.h>

#include "actors/bolt.h"
#include "actors/player.h"
#include "tests/actors/human_fixture.h"
#include "world/bolts.h"
#include "world/hits.h"

namespace {

using HumanLifeTest = HumanTest;

// What the human is drawn with after the entry. kHidden also stands for being unlinked from its
// grid cell, which the kHidden branch of the switch checks together with the missing model.
enum Model { kHidden, kHuman, kGlider, kBitten, kEncased };

// What one call of setHumanState must leave behind, starting from a standing human that holds a
// trail item and a weapon, has its timer at 7 and its lodScale at 100. A zero in lodScale or timer
// means that the value from before the entry has to survive.
struct EntryCase {
  uint32_t activity;
  Model model;
  uint32_t lodScale;  // 0: kept
  bool letsGo;
  float timer;  // added to the clock, 0: kept
  bool lightsBeacon;
  // When true the ground object becomes null; when false the building record set before the entry
  // must still be there.
  bool clearsGround;
};

// One row for each activity from 0 to 21, in order. Row 13, for example, expects the human model
// at lodScale 256, the item and the weapon released, and the timer at 148, which is the clock's
// 100 plus 48.
const EntryCase kEntries[] = {
    {0, kHidden, 0, true, 0, false, true},    {1, kHuman, 64, false, 0, false, false},
    {2, kHuman, 64, false, 0, false, false},  {3, kGlider, 0, true, 0, false, true},
    {4, kHidden, 0, true, 0, false, true},    {5, kHuman, 64, false, 0, false, false},
    {6, kHidden, 0, false, 0, false, true},   {7, kHuman, 64, true, 24, false, false},
    {8, kHuman, 64, true, 24, false, false},  {9, kHuman, 64, true, 0, true, true},
    {10, kHidden, 0, false, 0, false, true},  {11, kHuman, 64, true, 0, true, true},
    {12, kHuman, 64, false, 0, false, false}, {13, kHuman, 256, true, 48, false, false},
    {14, kHuman, 64, false, 0, false, false}, {15, kBitten, 0, true, 180, true, false},
    {16, kEncased, 0, true, 0, true, false},  {17, kHuman, 64, false, 0, false, false},
    {18, kHuman, 64, false, 0, false, false}, {19, kHuman, 64, false, 0, false, false},
    {20, kHuman, 64, false, 0, false, false}, {21, kHuman, 64, false, 0, false, false},
};

// Runs each row three times, in single play, as host and as client. The expectations are the same
// for all three but for the beacon, which a client leaves unlit.
TEST_F(HumanLifeTest, EnteringEachActivityDoesItsWork) {
  enum Machine { kSingle, kHost, kClient };
  for (Machine machine : {kSingle, kHost, kClient}) {
    const bool client = machine == kClient;
    for (const EntryCase& c : kEntries) {
      SCOPED_TRACE(testing::Message() << "activity " << c.activity << " machine " << machine);
      // The reset clears what the previous row left in the same record. place then writes the
      // standing activity straight into the field, so the entry under test doesn't start from 0
      // and the work of leaving 0 stays out of the result.
      resetHuman(&human(0).object);
      HumanObject& h = place(0, 10.5f, 0.0f, 10.5f, 0.0f, kHumanStand2);
      GameObject* o = &h.object;
      // The beacon is put back into state 0 in each round; one lit by an earlier row would hide
      // whether this entry lights it.
      Tribe* tribe = tribeWithBeacon(0, 0, 30.0f, 30.0f, 0);
      h.tribe = tribe;
      // The values put in here and below (100, 5 and 7) differ from those the table expects an
      // entry to write, so a kept value can be told from a written one.
      o->lodScale = 100;
      o->groundObject = record(kPoolBuildings, 0);
      h.animStep = 5;
      h.timer = 7.0f;
      GameObject* item = lying(1, 10.4f, 10.4f, 0x1000);
      // Without the holder's mark the checks of holder 0 and recyclable 1 further down would not
      // prove that the entry released the item.
      hold(item);
      h.trail[0] = item;
      h.trailCount = 1;
      GameObject* weapon = lying(2, 10.4f, 10.6f, 0x200000);
      hold(weapon);
      h.weapon = weapon;
      h.raft = record(kPoolRaft, 0);
      if (machine == kHost) networkHost();
      if (client) networkClient();
      setHumanState(o, c.activity);
      // The network game covers only the one call above. The next round's reset and placing run as
      // single play, whatever isHost still says.
      networkGame = 0;

      EXPECT_EQ(o->activity, c.activity);
      const HumanShared& s = humanShared;
      switch (c.model) {
        case kHidden:
          EXPECT_EQ(o->clumps, nullptr);
          EXPECT_EQ(o->parts, nullptr);
          EXPECT_EQ(o->cell, nullptr) << "out of its cell";
          break;
        case kHuman:
          EXPECT_EQ(o->clumps, s.humanModel);
          EXPECT_EQ(o->parts, s.partLists);
          EXPECT_NE(o->cell, nullptr);
          break;
        case kGlider:
          EXPECT_EQ(o->clumps, s.gliderModel);
          EXPECT_EQ(o->parts, nullptr);
          EXPECT_FLOAT_EQ(o->speed, 0.05f);
          EXPECT_FLOAT_EQ(o->turnRate, 0.125f);
          EXPECT_EQ(h.hoopIndex, -1);
          break;
        case kBitten:
          EXPECT_EQ(o->clumps, s.bittenModel);
          EXPECT_EQ(o->parts, nullptr);
          EXPECT_EQ(h.animFrame, 0u);
          EXPECT_EQ(h.animFirst, 0u);
          EXPECT_EQ(h.animLast, 3u);
          EXPECT_EQ(h.animDirection, 1);
          EXPECT_FLOAT_EQ(h.animStart, 100.0f) << "from now";
          break;
        case kEncased:
          EXPECT_EQ(o->clumps, s.encasedModel);
          EXPECT_EQ(o->parts, s.encasedPartList);
          break;
      }
      // Rows with lodScale 0 must still show the 100 set before the entry.
      EXPECT_EQ(o->lodScale, c.lodScale ? c.lodScale : 100u);
      EXPECT_EQ(h.animStep, c.activity == 0 ? 5u : 0u) << "every activity but 0 starts its steps";
      if (c.letsGo) {
        EXPECT_EQ(h.trailCount, 0);
        EXPECT_EQ(h.weapon, nullptr);
        EXPECT_EQ(holderOf(item), 0u);
        EXPECT_EQ(asCollectable(item)->recyclable, 1u);
        EXPECT_EQ(holderOf(weapon), 0u);
      } else {
        EXPECT_EQ(h.trailCount, 1);
        EXPECT_EQ(h.weapon, weapon);
        EXPECT_EQ(holderOf(item), kHolderMarked);
      }
      // Row 15 gives 280 (100 + 180) and row 7 gives 124; a row with 0 keeps the 7.
      EXPECT_FLOAT_EQ(h.timer, c.timer ? 100.0f + c.timer : 7.0f);
      EXPECT_EQ(getObjectState(tribe->beacon), c.lightsBeacon && !client ? 2u : 0u)
          << "the beacon is lit when unlit, by the host or in single play";
      EXPECT_EQ(o->groundObject, c.clearsGround ? nullptr : record(kPoolBuildings, 0));
    }
  }
}

// One human goes through a chain of activities, and each step relies on the activity the step
// before left it in. Moving or removing a step changes which leaving work the next one runs.
TEST_F(HumanLifeTest, ActivitySpecificEntryAndLeavingWork) {
  HumanObject& h = place(0, 10.5f, 0.0f, 10.5f, 0.0f, kHumanStand2);
  GameObject* o = &h.object;
  // The raft's seat: taken on 19, given back on leaving it; 20 forgets the raft.
  h.raft = record(kPoolRaft, 0);
  // The rider count starts at 0 from the fixture, so a seat taken twice or not given back shows
  // directly in the number.
  setHumanState(o, kHumanOnRaft);
  EXPECT_EQ(standInRaftRiders, 1);
  setHumanState(o, kHumanLeaveRaft);
  EXPECT_EQ(standInRaftRiders, 0);
  EXPECT_EQ(h.raft, record(kPoolRaft, 0));
  // The raft pointer outlives the seat: it is still set while the human gets off and is gone only
  // once it walks.
  setHumanState(o, kHumanWalk);
  EXPECT_EQ(h.raft, nullptr);
  // 17 forgets it on entry.
  h.raft = record(kPoolRaft, 1);
  setHumanState(o, kHumanWaitAtWater);
  EXPECT_EQ(h.raft, nullptr);
  // Gliding sets the turn rate, leaving it puts it back.
  setHumanState(o, kHumanGlide);
  setHumanState(o, kHumanWalk);
  // The entry into gliding set 0.125, as the table test checks; 0.5 is the rate after leaving it.
  EXPECT_FLOAT_EQ(o->turnRate, 0.5f);
  // The bird lets go; the fall's speed ends with it.
  h.carrier = record(kPoolBirds, 0);
  setHumanState(o, kHumanHeldByBird);
  setHumanState(o, kHumanFall);
  EXPECT_EQ(h.carrier, nullptr);
  // The speed is written by hand in mid fall, so the 0 after the next change can only come from
  // that change.
  o->speed = 0.3f;
  setHumanState(o, kHumanWalk);
  EXPECT_FLOAT_EQ(o->speed, 0.0f);
  // The fall forgets the city and the route.
  h.city = &cities[0];
  // The city has no nodes here. The addresses serve only as pointers that aren't null, to be
  // cleared by the fall.
  h.currentNode = h.previousNode = &cities[0].nodes[0];
  setHumanState(o, kHumanFall);
  EXPECT_EQ(h.city, nullptr);
  EXPECT_EQ(h.currentNode, nullptr);
  EXPECT_EQ(h.previousNode, nullptr);
  // Carried, it is out of its cell; set down, it is linked again.
  setHumanState(o, kHumanCarried);
  EXPECT_EQ(o->cell, nullptr);
  setHumanState(o, kHumanFall);
  // The grid is indexed by z first and then x, each the whole part of the position; here both are
  // 10, from 10.5.
  EXPECT_EQ(o->cell, &worldGrid[10][10]);
  // Idle draws its variant.
  bsdSrandom(5);
  // The seed is set twice: this draw foretells the variant (0 to 7, the low three bits), and the
  // second seeding lets the entry make the same draw. This holds only while the variant is the
  // first thing the entry draws.
  const int32_t draw = bsdRandom() & 7;
  bsdSrandom(5);
  setHumanState(o, kHumanIdle);
  EXPECT_EQ(h.idleVariant, draw);
  // An activity beyond the table changes nothing.
  setHumanState(o, 22);
  EXPECT_EQ(o->activity, uint32_t(kHumanIdle));
}

TEST_F(HumanLifeTest, AFighterArrivingWithoutAGrudgeStartsOne) {
  HumanObject& h = place(0, 10.5f, 0.0f, 10.5f);
  GameObject* o = &h.object;
  // Written straight into the field, so that the entry work of the behaviour doesn't touch the
  // target or the kind.
  o->behaviour = kHumanFight;
  o->lastAttacker = record(kPoolYeti, 0);
  // The clock stands at 100, so a grudge until 50 has run out. The arrival then drops the old
  // attacker and starts a new grudge until 340, which is 100 + 240.
  h.angryUntil = 50.0f;
  setHumanState(o, kHumanArrived);
  EXPECT_EQ(o->lastAttacker, nullptr);
  EXPECT_FLOAT_EQ(h.angryUntil, 340.0f);
  // A grudge still held is kept; a worker starts none.
  o->lastAttacker = record(kPoolYeti, 0);
  // 150 is still ahead of the clock at 100, so neither the attacker nor the end of the grudge may
  // change.
  h.angryUntil = 150.0f;
  setHumanState(o, kHumanArrived);
  EXPECT_EQ(o->lastAttacker, record(kPoolYeti, 0));
  EXPECT_FLOAT_EQ(h.angryUntil, 150.0f);
  o->behaviour = kHumanGather;
  h.angryUntil = 0.0f;
  setHumanState(o, kHumanArrived);
  EXPECT_FLOAT_EQ(h.angryUntil, 0.0f);
}

TEST_F(HumanLifeTest, LeavingNoneBringsATribeHumanIntoItsHomeCity) {
  // Three nodes in a row, linked 0-1-2. Each has at least one neighbour, so there is a next node
  // to walk to wherever the human is put.
  City* city = makeCity(1, {{20.0f, 20.0f, 1.0f, {1, -1, -1, -1}},
                            {24.0f, 20.0f, 1.0f, {0, 2, -1, -1}},
                            {28.0f, 20.0f, 1.0f, {1, -1, -1, -1}}});
  Tribe* tribe = tribeWithBeacon(0, 0, 24.0f, 22.0f, 4, city);
  // Indexed by the human's kind; leaving activity 0 sets the health from it.
  const int32_t kHealth[3] = {2, 5, 1};
  for (uint8_t kind = 0; kind < 3; kind++) {
    SCOPED_TRACE(int(kind));
    HumanObject& h = human(kind);
    h.humanKind = kind;
    h.tribe = tribe;
    // A frame other than 0, so that the restart of the animation can be seen.
    h.animFrame = 5;
    setHumanState(&h.object, kHumanWalk);
    EXPECT_EQ(h.city, city);
    ASSERT_NE(h.previousNode, nullptr) << "the node it was put at";
    ASSERT_NE(h.currentNode, nullptr) << "and a neighbour of it to walk to";
    bool linked = false;
    // Unused neighbour slots are null, so this search proves something only because currentNode
    // was asserted not to be null first.
    for (CityNode* n : h.previousNode->neighbours) linked |= n == h.currentNode;
    EXPECT_TRUE(linked);
    // It stands near the first node, on the ground, in the cell there.
    const KvV3d p = position(&h.object);
    EXPECT_LE(std::fabs(p.x - h.previousNode->position.x), 0.5f);
    EXPECT_LE(std::fabs(p.z - h.previousNode->position.z), 0.5f);
    EXPECT_EQ(h.object.cell, &worldGrid[int32_t(p.z)][int32_t(p.x)]);
    EXPECT_EQ(h.destinationNode, -1);
    EXPECT_EQ(h.animFrame, 0u);
    EXPECT_EQ(h.animDirection, 1);
    EXPECT_EQ(h.health, kHealth[kind]);
  }
}

// The three homes stop the placing at different points: no city, a city without nodes, and a node
// with nowhere to go on to. In each the human must still start walking with the health of its
// kind.
TEST_F(HumanLifeTest, AHomeCityWithoutNodesOrANodeWithoutNeighboursLeavesTheHumanStraight) {
  City* empty = makeCity(1, {});
  City* lone = makeCity(2, {{20.0f, 20.0f, 1.0f, {-1, -1, -1, -1}}});
  struct Case {
    City* home;
    bool atNode;
  } cases[] = {{nullptr, false}, {empty, false}, {lone, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home ? int(c.home->nodeCount) : -1);
    HumanObject& h = human(0);
    // Puts the record back into activity 0, so that each case runs the work of leaving it, and
    // back to x = 1, which the cases without a node check.
    resetHuman(&h.object);
    Tribe* tribe = tribeWithBeacon(0, 0, 24.0f, 22.0f, 4, c.home);
    h.tribe = tribe;
    h.humanKind = kHumanFighter;
    // The generator's position is noted before the change and compared after it, to show that
    // these cases use up no random numbers.
    const int32_t before = bsdRandomState.front;
    setHumanState(&h.object, kHumanWalk);
    EXPECT_EQ(h.object.activity, uint32_t(kHumanWalk));
    EXPECT_EQ(h.city, c.home);
    EXPECT_EQ(h.currentNode, nullptr) << "no next node: it goes straight";
    EXPECT_EQ(h.health, 5);
    if (c.atNode) {
      EXPECT_EQ(h.previousNode, &lone->nodes[0]);
      EXPECT_NEAR(position(&h.object).x, 20.0f, 0.5f);
    } else {
      EXPECT_EQ(h.previousNode, nullptr);
      EXPECT_EQ(bsdRandomState.front, before) << "no node was drawn";
      EXPECT_FLOAT_EQ(position(&h.object).x, 1.0f) << "where the reset put it";
    }
  }
}

// Without a tribe the position comes from the home building, and no city is given. The human is
// still in activity 0 from the fixture's reset, so the change to walking runs the placing.
TEST_F(HumanLifeTest, ATriblessHumanWithAHomeGoesToItsBuilding) {
  GameObject* lab = stub(kPoolBuildings, 3, 40.5f, 0.0f, 12.25f, 1);
  HumanObject& h = human(0);
  h.home = lab;
  h.humanKind = kHumanFighter;
  setHumanState(&h.object, kHumanWalk);
  EXPECT_FLOAT_EQ(position(&h.object).x, 40.5f);
  EXPECT_FLOAT_EQ(position(&h.object).z, 12.25f);
  EXPECT_EQ(h.object.cell, &worldGrid[12][40]);
  EXPECT_EQ(h.city, nullptr);
}

TEST_F(HumanLifeTest, BehavioursDoTheirEntryWorkAndChooseTheirThink) {
  Tribe* tribe = tribeWithBeacon(0, 0, 24.0f, 22.0f, 4);
  GameObject* hoop = stub(kPoolBuildings, 4, 5.0f, 0.0f, 5.0f, 1);
  hoopList[0] = hoop;
  hoopCount = 1;
  // Indexed by the behaviour's number, 0 to 8. Behaviour 9 has no entry here and is expected to
  // get idleThink.
  const ObjectOperation thinks[] = {gatherThink,     fightThink,      seekThink,
                                    returnHomeThink, infectedThink,   comeToPlayerThink,
                                    seekSerumThink,  hoopCourseThink, baseKeeperThink};
  // The same human is used for each behaviour, so the fields that entry work may change are set
  // anew in every round.
  for (uint32_t b = 0; b <= 9; b++) {
    SCOPED_TRACE(b);
    HumanObject& h = place(0, 10.5f, 0.0f, 10.5f, 0.0f, kHumanWalk);
    h.tribe = tribe;
    h.humanKind = kHumanFighter;
    // The 7 is a marker: behaviour 4 must replace it with the fighter kind the human had.
    h.savedKind = 7;
    h.target = record(kPoolYeti, 1);
    GameObject* weapon = lying(2, 10.4f, 10.6f, 0x200000);
    hold(weapon);
    h.weapon = weapon;
    h.partsDelivered = 3;
    setHumanBehaviour(&h.object, b, kHumanIdle);
    EXPECT_EQ(h.object.behaviour, b);
    EXPECT_EQ(h.object.think, b < 9 ? thinks[b] : idleThink);
    EXPECT_EQ(h.object.activity, uint32_t(kHumanIdle)) << "the activity follows";
    // Behaviours 2 to 5 make the human drop its weapon; the others leave it in hand.
    const bool letsGoWeapon = b >= 2 && b <= 5;
    EXPECT_EQ(h.weapon, letsGoWeapon ? nullptr : weapon);
    switch (b) {
      case 0:
        EXPECT_EQ(h.humanKind, kHumanWorker);
        EXPECT_EQ(h.target, nullptr);
        break;
      case 1:
        EXPECT_EQ(h.humanKind, kHumanFighter);
        EXPECT_EQ(h.target, nullptr);
        break;
      case 3:
        EXPECT_EQ(h.target, tribe->beacon);
        break;
      case 4:
        EXPECT_EQ(h.savedKind, kHumanFighter);
        EXPECT_EQ(h.humanKind, kHumanInfected);
        // The clock's 100 plus 1440.
        EXPECT_FLOAT_EQ(h.infectionEnd, 1540.0f);
        break;
      case 5:
        EXPECT_EQ(h.target, record(kPoolYeti, 1)) << "the caller's";
        break;
      case 6:
        EXPECT_EQ(h.humanKind, kHumanInfected);
        EXPECT_EQ(h.target, record(kPoolYeti, 1));
        break;
      case 7:
        // The only hoop is at index 0 of hoopList, so the course starts there and the hoop becomes
        // the target.
        EXPECT_EQ(h.hoopIndex, 0);
        EXPECT_EQ(h.target, hoop);
        break;
      case 8:
        EXPECT_EQ(h.partsDelivered, 0);
        EXPECT_EQ(h.target, nullptr);
        break;
      case 9:
        EXPECT_EQ(h.target, record(kPoolYeti, 1)) << "no entry work";
        break;
      default:
        break;
    }
  }
  // An infected human infected again keeps the kind it had before.
  HumanObject& h = human(0);
  h.humanKind = kHumanInfected;
  // Were the kind saved a second time, infected would overwrite worker here and the kind to go
  // back to would be lost.
  h.savedKind = kHumanWorker;
  setHumanBehaviour(&h.object, kHumanInfectedBehaviour, kHumanWalk);
  EXPECT_EQ(h.savedKind, kHumanWorker);
}

// The client half shows the split: behaviour and think change at once, while the activity stays
// walking and nothing is queued. The host half then counts from an empty list of messages.
TEST_F(HumanLifeTest, OnAClientTheBehaviourIsStoredButTheActivityWaitsForTheHost) {
  HumanObject& h = place(0, 10.5f, 0.0f, 10.5f, 0.0f, kHumanWalk);
  h.humanKind = kHumanFighter;
  networkClient();
  setHumanBehaviour(&h.object, kHumanSeek, kHumanIdle);
  EXPECT_EQ(h.object.behaviour, uint32_t(kHumanSeek));
  EXPECT_EQ(h.object.think, seekThink);
  EXPECT_EQ(h.object.activity, uint32_t(kHumanWalk));
  EXPECT_EQ(humanMessageCount(), 0) << "a client sends none";

  networkHost();
  setHumanBehaviour(&h.object, kHumanReturnHome, kHumanIdle);
  // The behaviour's message, then the state's: mask 256 + 8192 in
  // behaviour 3; a grudge adds 8 to the common mask, a worker 512 to the
  // human mask and the bird's hold 2048.
  EXPECT_EQ(humanMessageCount(), 2);
  EXPECT_EQ(lastHumanMessage().subKind, 1);
  EXPECT_EQ(lastHumanMessage().commonMask, 32u);
  EXPECT_EQ(lastHumanMessage().humanMask, 256u + 8192u);
  EXPECT_EQ(lastHumanMessage().first, int32_t(kHumanIdle));
  // The grudge ends at 500, ahead of the clock at 100, so the common mask becomes 32 + 8 = 40. The
  // behaviour is written straight into its field, which queues no message of its own, and as it is
  // no longer 3 the 8192 falls out of the human mask.
  h.angryUntil = 500.0f;
  h.humanKind = kHumanWorker;
  h.object.behaviour = kHumanGather;
  setHumanState(&h.object, kHumanHeldByBird);
  EXPECT_EQ(lastHumanMessage().commonMask, 40u);
  EXPECT_EQ(lastHumanMessage().humanMask, 256u + 512u + 2048u);
}

TEST_F(HumanLifeTest, KillingDyingRemovingAndCounting) {
  struct Case {
    uint32_t activity;
    uint32_t behaviour;
    uint32_t after;
    // How far one kill raises humansLost, which is set to 0 before each case.
    int32_t counted;
  } cases[] = {
      {kHumanWalk, kHumanGather, kHumanDying, 1},      // falls and lies dying
      {kHumanDying, kHumanGather, kHumanNone, 0},      // again: it is gone, counted before
      {kHumanEncased, kHumanGather, kHumanNone, 1},    // the block bursts at once
      {kHumanWalk, kHumanBaseKeeper, kHumanDying, 0},  // the keeper never counts
      {kHumanEncased, kHumanBaseKeeper, kHumanNone, 0},
      {kHumanNone, kHumanGather, kHumanNone, 0},  // nothing to kill
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.activity << " " << c.behaviour);
    humansLost = 0;
    // place writes the activity without any entry work, so a case can start as dying or encased
    // without going through the steps that lead there.
    HumanObject& h = place(0, 10.5f, 0.0f, 10.5f, 0.0f, c.activity);
    h.object.behaviour = c.behaviour;
    killHuman(&h.object);
    EXPECT_EQ(h.object.activity, c.after);
    EXPECT_EQ(humansLost, c.counted);
  }
  // Killed twice from walking: one count.
  humansLost = 0;
  HumanObject& h = place(1, 12.5f, 0.0f, 10.5f, 0.0f, kHumanWalk);
  killHuman(&h.object);
  killHuman(&h.object);
  // The first kill takes it from walking to dying and counts it; the second takes it from dying to
  // none and must not count it again.
  EXPECT_EQ(h.object.activity, uint32_t(kHumanNone));
  EXPECT_EQ(humansLost, 1);
  EXPECT_EQ(h.object.cell, nullptr);

  // On a client the host's message makes the change; the count is its own.
  humansLost = 0;
  HumanObject& c = place(2, 14.5f, 0.0f, 10.5f, 0.0f, kHumanWalk);
  networkClient();
  killHuman(&c.object);
  EXPECT_EQ(c.object.activity, uint32_t(kHumanWalk));
  EXPECT_EQ(humansLost, 1);
}

TEST_F(HumanLifeTest, TheResetDrawsTheFrameBeforeTheOffsetsAndWrapsThem) {
  HumanObject& h = human(3);
  // These fields are given values a fresh human doesn't have, so that the checks below prove that
  // the reset writes them.
  h.object.activity = kHumanWalk;
  h.health = 9;
  h.tribe = &tribes[0];
  h.trailCount = 3;
  h.hoopIndex = 4;
  h.destinationNode = 7;
  h.object.lastAttacker = record(kPoolYeti, 0);
  bsdSrandom(77);
  // The expected values are drawn in the order the reset must use: frame, x offset, z offset. If
  // the reset drew in another order, or once more in between, the numbers would no longer match.
  const uint32_t frame = uint32_t(bsdRandom()) & 7;
  // jitterGroundPosition: x then z, each (draw / 1024 - 0.5) / 4.
  const double x = ((bsdRandom() & 0x3FF) / 1024.0 - 0.5) * 0.25;
  const double z = ((bsdRandom() & 0x3FF) / 1024.0 - 0.5) * 0.25;
  bsdSrandom(77);
  resetHuman(&h.object);
  EXPECT_EQ(h.animFrame, frame);
  // A negative offset is moved up by 64. A draw of 0 gives -0.125 and is stored as 63.875, while a
  // draw of 512 gives 0 and stays.
  EXPECT_FLOAT_EQ(h.formationOffset.x, float(x < 0 ? x + 64.0 : x));
  EXPECT_FLOAT_EQ(h.formationOffset.z, float(z < 0 ? z + 64.0 : z));
  EXPECT_FLOAT_EQ(h.formationOffset.y, 0.0f);
  const KvV3d p = position(&h.object);
  EXPECT_EQ(p.x, 1.0f);
  EXPECT_EQ(p.z, 1.0f);
  EXPECT_EQ(h.object.activity, 0u);
  EXPECT_EQ(h.object.behaviour, 0u);
  EXPECT_EQ(h.object.lodScale, 256u);
  EXPECT_FLOAT_EQ(h.object.speed, 0.01f);
  EXPECT_FLOAT_EQ(h.object.radius, 0.04f);
  EXPECT_EQ(h.health, 1);
  EXPECT_EQ(h.tribe, nullptr);
  EXPECT_EQ(h.trailCount, 0);
  EXPECT_EQ(h.trailCapacity, 1);
  EXPECT_EQ(h.hoopIndex, -1);
  EXPECT_EQ(h.destinationNode, -1);
  EXPECT_EQ(h.object.cell, nullptr);
  EXPECT_EQ(h.object.lastAttacker, nullptr) << "no enemy left over from the last level";
}

// The level's creation: the tribes in pool order, the boosted surplus, the
// lab's keeper and the concealed humans.
TEST_F(HumanLifeTest, TheLevelsCreationMakesTheTribesHumans) {
  City* home =
      makeCity(1, {{20.0f, 20.0f, 1.0f, {1, -1, -1, -1}}, {24.0f, 20.0f, 1.0f, {0, -1, -1, -1}}});
  Tribe* a = tribeWithBeacon(0, 0, 22.0f, 22.0f, 4, home);
  Tribe* b = tribeWithBeacon(1, 1, 22.0f, 40.0f, 4, home);
  a->ratioA = 2;
  a->ratioB = 1;
  b->ratioA = 1;
  b->ratioB = 2;
  // The sum of the four ratios (2 + 1 + 1 + 2), so here each ratio comes out as that many humans.
  humansTotal = 6;
  createTribes();
  // Within a tribe the workers (0) come before the fighters (1), and the second tribe starts in
  // the record after the first one's last.
  const uint8_t kinds[6] = {0, 0, 1, 0, 1, 1};
  const Tribe* of[6] = {a, a, a, b, b, b};
  for (int32_t i = 0; i < 6; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(human(i).humanKind, kinds[i]);
    EXPECT_EQ(human(i).tribe, of[i]);
    EXPECT_EQ(human(i).object.behaviour, uint32_t(kinds[i]));
    EXPECT_EQ(human(i).object.activity, uint32_t(kHumanWalk));
    EXPECT_EQ(human(i).health, kinds[i] ? 5 : 2);
    EXPECT_EQ(human(i).object.think, kinds[i] ? fightThink : gatherThink);
  }
  // The record after the last one made stays unused.
  EXPECT_EQ(human(6).object.activity, uint32_t(kHumanNone));
}

// With one human in the level, every draw of the surplus comes up with it.
TEST_F(HumanLifeTest, BoostedHumansAreTougherAndWorkersCarryMore) {
  // Each boost triples the health and gives a worker one more place in its trail. A fighter goes
  // from 5 to 15 to 45; a worker boosted five times goes from 2 to 486 (2 times 243), and its
  // capacity of 1 + 5 is held at 4.
  struct Case {
    int32_t workers, fighters, surplus;
    int32_t health, capacity;
  } cases[] = {
      {0, 1, 1, 15, 1},   // a boosted fighter
      {1, 0, 1, 6, 2},    // a boosted worker carries one more
      {0, 1, 2, 45, 1},   // drawn twice, tripled twice
      {1, 0, 5, 486, 4},  // the capacity stops at 4
  };
  City* home =
      makeCity(1, {{20.0f, 20.0f, 1.0f, {1, -1, -1, -1}}, {24.0f, 20.0f, 1.0f, {0, -1, -1, -1}}});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.workers << " " << c.surplus);
    // Clears the human made by the case before, so its boosts don't carry over into this one.
    resetAllObjects();
    Tribe* a = tribeWithBeacon(0, 0, 22.0f, 22.0f, 4, home);
    a->ratioA = c.workers;
    a->ratioB = c.fighters;
    humansTotal = 1;
    surplusHumans = c.surplus;
    createTribes();
    EXPECT_EQ(human(0).boosted, 1u);
    EXPECT_EQ(human(0).health, c.health);
    EXPECT_EQ(human(0).trailCapacity, c.capacity);
  }
  // The health stops at the largest it can hold.
  for (int32_t k = 0; k < 30; k++) boostHuman(&human(0).object);
  // The human is the last case's worker with 486. Thirteen more boosts still fit in 32 bits
  // (774840978); the fourteenth would pass the limit, so the value must stay at the maximum from
  // there on.
  EXPECT_EQ(human(0).health, INT32_MAX);
}

TEST_F(HumanLifeTest, TheSurplusIsDrawnThroughTheCreation) {
  City* home =
      makeCity(1, {{20.0f, 20.0f, 1.0f, {1, -1, -1, -1}}, {24.0f, 20.0f, 1.0f, {0, -1, -1, -1}}});
  Tribe* a = tribeWithBeacon(0, 0, 22.0f, 22.0f, 4, home);
  a->ratioA = 2;
  a->ratioB = 2;
  humansTotal = 4;
  surplusHumans = 3;
  createTribes();
  // The creation's draws are its own: whichever humans came up, each
  // boost tripled a health of 2 or 5 and a worker's capacity went up.
  int32_t boosts = 0;
  for (int32_t i = 0; i < 4; i++) {
    const HumanObject& h = human(i);
    // Works back from the health to the number of boosts by tripling the starting value until it
    // is reached. A worker with 18 gives 2, 6, 18, so two boosts and a capacity of 3. A health
    // that isn't such a product overshoots and fails the comparison after the loop.
    int32_t health = h.humanKind ? 5 : 2, times = 0;
    while (health < h.health) {
      health *= 3;
      times++;
    }
    EXPECT_EQ(health, h.health) << i;
    EXPECT_EQ(h.boosted, times > 0 ? 1u : 0u);
    if (h.humanKind == 0) {
      EXPECT_EQ(h.trailCapacity, std::min(1 + times, 4));
    }
    boosts += times;
  }
  // The draws may fall on the same human more than once, so the boosts are added up rather than
  // the boosted humans.
  EXPECT_EQ(boosts, 3);
}

TEST_F(HumanLifeTest, TheLabsKeeperIsMadeAfterTheTribes) {
  City* home =
      makeCity(1, {{20.0f, 20.0f, 1.0f, {1, -1, -1, -1}}, {24.0f, 20.0f, 1.0f, {0, -1, -1, -1}}});
  Tribe* a = tribeWithBeacon(0, 0, 22.0f, 22.0f, 4, home);
  a->ratioA = 1;
  a->ratioB = 1;
  humansTotal = 2;
  // The lab has to be set before the creation, which makes the keeper from it.
  levelLab = stub(kPoolBuildings, 9, 30.5f, 0.0f, 30.5f, 1);
  createTribes();
  // The two tribe humans take records 0 and 1, so the keeper is the next one, outside humansTotal.
  HumanObject& keeper = human(2);
  EXPECT_EQ(keeper.object.behaviour, uint32_t(kHumanBaseKeeper));
  EXPECT_EQ(keeper.object.activity, uint32_t(kHumanConcealed));
  EXPECT_EQ(keeper.tribe, nullptr);
  EXPECT_EQ(keeper.home, levelLab);
  EXPECT_EQ(keeper.humanKind, kHumanFighter);
  EXPECT_FLOAT_EQ(position(&keeper.object).x, 30.5f) << "placed at its lab";
  EXPECT_EQ(keeper.object.cell, nullptr) << "concealed: out of its cell";
  EXPECT_EQ(keeper.object.clumps, nullptr);
  // The keeper's death is no loss to the stage.
  setHumanState(&keeper.object, kHumanWalk);
  killHuman(&keeper.object);
  EXPECT_EQ(humansLost, 0);
}

}  // namespace

namespace {

// The hit rules reach the human's own fields: its health, its part lists
// for the pieces, its grudge.
TEST_F(HumanLifeTest, AHumanShotOnceLiesDyingAndShotAgainBurstsIntoPieces) {
  // A model of four quads, one in each part list.
  KvBeginModel();
  KvBeginClump();
  for (int32_t k = 0; k < 4; k++) {
    const float x = float(k) * 0.02f;
    // The vertices are numbered in the order they are added, so the first one's index is enough to
    // name the quad's other three.
    const int32_t v = KvAddModelVertex(x, 0, 0);
    KvAddModelVertex(x + 0.01f, 0, 0);
    KvAddModelVertex(x + 0.01f, 0.01f, 0);
    KvAddModelVertex(x, 0.01f, 0);
    KvAddModelQuad(v, v + 1, v + 2, v + 3);
  }
  KvClump* model = KvEndClump(nullptr);
  KvEndModel();
  ASSERT_NE(model, nullptr);
  // Polygons are counted from 1, hence k + 1. Each part list gets a single polygon, which lets a
  // piece be recognised later by its list.
  for (int32_t k = 0; k < 4; k++) humanShared.partLists[k][0] = KvGetClumpPolygon(model, k + 1);
  HumanObject& h = place(0, 10.5f, 0.0f, 10.5f, 0.0f, kHumanStand2);
  h.humanKind = kHumanWorker;
  // place sets only the model; it is this change of activity that gives the human its part lists,
  // and the pieces are made from them.
  setHumanState(&h.object, kHumanWalk);
  // Equal to the damage of one bolt, so the first shot already brings it down.
  h.health = 2;
  ASSERT_EQ(h.object.parts, humanShared.partLists);
  GameObject* owner = &players[0].object;
  HumanObject& near = place(1, 11.5f, 0.0f, 10.5f, 0.0f, kHumanWalk);
  // Fills a player's bolt slot by hand and calls the hit rule directly, so nothing depends on
  // flight or on the collision search. The index chooses the slot, which gives each shot a bolt of
  // its own.
  auto shoot = [&](int32_t index) {
    BoltObject& b = bolts[kPlayerBoltsFirst + index];
    b.object.reset(&b.object);
    KvTranslateMatrix(b.object.frame, 10.5f, 0.05f, 10.0f, kKvCombineReplace);
    b.kind = 1;
    b.owner = owner;
    b.damage = 2;
    b.object.activity = kBoltStraight;
    applyWeaponHit(&b.object, &h.object, nullptr, 0, nullptr);
  };
  shoot(0);
  EXPECT_EQ(h.object.activity, uint32_t(kHumanDying));
  EXPECT_EQ(humansLost, 1);
  EXPECT_NEAR(frameRow(h.object.frame, 2).z, -1.0f, 1e-5f) << "it faces away from the shot";
  EXPECT_EQ(near.object.lastAttacker, owner) << "its neighbour holds a grudge";
  // The neighbour stands one unit away and wasn't hit itself; its grudge lasts until the clock's
  // 100 plus 180.
  EXPECT_FLOAT_EQ(near.angryUntil, 280.0f);
  shoot(1);
  EXPECT_EQ(h.object.activity, uint32_t(kHumanNone));
  EXPECT_EQ(humansLost, 1) << "counted once";
  // Five pieces of its model from the explosion slots: the part lists 0,
  // 3, 1, 1 and 2.
  const int32_t lists[5] = {0, 3, 1, 1, 2};
  int32_t pieces = 0;
  for (uint32_t i = kExplosionBoltsFirst; i < kExplosionBoltsEnd; i++) {
    const BoltObject& b = bolts[i];
    if (b.object.activity == kBoltFree) continue;
    // Stops the test before a sixth piece could read past the end of lists.
    ASSERT_LT(pieces, 5);
    EXPECT_EQ(b.kind, kBoltPart);
    // Compared by address and in slot order, so the pieces must be made in the sequence of lists,
    // with list 1 used twice.
    EXPECT_EQ(b.partList, &humanShared.partLists[lists[pieces]][0]) << pieces;
    pieces++;
  }
  EXPECT_EQ(pieces, 5);
  // The pieces still point into the part lists, and those at the model's polygons. So the bolts
  // are reset first, then the lists are emptied, and the model is destroyed last.
  for (uint32_t i = kExplosionBoltsFirst; i < kExplosionBoltsEnd; i++)
    bolts[i].object.reset(&bolts[i].object);
  std::memset(humanShared.partLists, 0, sizeof humanShared.partLists);
  KvDestroyClump(model);
}

}  // namespace
