// What a player's touch does with each kind of item, and how trons and
// beacons act on the creatures (stub families in the creatures' rows).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/actors/collectable_fixture.h"
#include "world/grid.h"
#include "world/littleendian.h"

namespace {

// ---------------------------------------------------------------------------
// The pick-up table
// ---------------------------------------------------------------------------

struct Row {
  const char* name;
  uint32_t kind;
  // Sets up the player before the touch. It runs after `toucher`, so a row states just what
  // differs from a whole player with energy 1, weapon 0 and no ammunition.
  void (*before)(PlayerObject& p);
  // Checks what the row's item did to the player, and is given the item so that a row can compare
  // a carry slot with it. It may be null: the first test looks before calling it, and the second
  // test does not use it.
  void (*after)(const PlayerObject& p, GameObject* item);
  uint32_t state;  // the item's state afterwards; 3: refused, left lying
  int32_t text;    // the line's text and voice
  int32_t voice;
  uint32_t notice;  // the status flag told to the player; 0 none
};

// A marker for "some target is locked". The tests in this file just compare the pointer, to tell a
// lock that was kept from one that was dropped.
GameObject* const kLock = reinterpret_cast<GameObject*>(&collectables[39]);

void whole(PlayerObject& p) { p.health = 100.0f; }
void nothing(PlayerObject&) {}
// Sets a group's count alone and leaves its slots in `carried` empty. The rows can then show that
// the slot for a new item follows from the count, not from a search for filled slots.
void carrying(PlayerObject& p, int32_t group, uint16_t count) {
  p.status->carriedCount[group] = count;
}

// Both table tests walk these rows. A refused row has state 3 and zeros for text, voice and
// notice; the zeros are fillers that are not compared, because the first test moves on after the
// refusal checks and the second skips the row.
const Row kRows[] = {
    {"health at 100 is refused", kKindHealth, whole, nullptr, 3, 0, 0, 0},
    {"health at 40 makes 100", kKindHealth, [](PlayerObject& p) { p.health = 40.0f; },
     [](const PlayerObject& p, GameObject*) { EXPECT_EQ(p.health, 100.0f); }, 0, 12, 110, 0x1000},
    {"shield at 90 makes 100", kKindShield, [](PlayerObject& p) { p.health = 90.0f; },
     [](const PlayerObject& p, GameObject*) { EXPECT_EQ(p.health, 100.0f); }, 0, 11, 82, 0x1000},
    {"shield at 50 makes 70", kKindShield, [](PlayerObject& p) { p.health = 50.0f; },
     [](const PlayerObject& p, GameObject*) { EXPECT_EQ(p.health, 70.0f); }, 0, 11, 82, 0x1000},
    {"shield at 100 is refused", kKindShield, whole, nullptr, 3, 0, 0, 0},
    {"a bomb detonator after two bridges is refused", kKindBombDetonator,
     [](PlayerObject& p) { carrying(p, 9, 2); }, nullptr, 3, 0, 0, 0},
    {"a bomb detonator after one bridge", kKindBombDetonator,
     [](PlayerObject& p) { carrying(p, 9, 1); },
     [](const PlayerObject& p, GameObject* item) {
       // The slot is the group's first slot plus the count before the touch. Group 9 starts at
       // slot 22, so with one item already carried the new one lands in 22 + 1 = 23, and
       // `itemSlot` takes the group number, not the slot.
       EXPECT_EQ(p.status->carriedCount[9], 2);
       EXPECT_EQ(p.status->carried[23], item) << "group 9's second slot";
       EXPECT_EQ(p.itemSlot, 9u);
     },
     5, 23, 105, 0x400},
    {"the fifth save", kKindSave, [](PlayerObject& p) { carrying(p, 7, 4); },
     [](const PlayerObject& p, GameObject* item) {
       // Group 7 holds five items in slots 15 to 19. With four carried, the fifth goes to 15 + 4 =
       // 19, the last of them, which is why the next row, with five carried, is refused.
       EXPECT_EQ(p.status->carriedCount[7], 5);
       EXPECT_EQ(p.status->carried[19], item);
       EXPECT_EQ(p.itemSlot, 7u);
     },
     5, 25, 111, 0x100},
    {"a sixth save is refused", kKindSave, [](PlayerObject& p) { carrying(p, 7, 5); }, nullptr, 3,
     0, 0, 0},
    {"plasma with weapon 4 keeps 4 and the lock", kKindPlasma,
     [](PlayerObject& p) {
       // Starts from a weapon other than 0 and some ammunition, so the row shows two rules at
       // once: the 50 rounds are added to the 7 already there, giving 57, and a weapon in hand is
       // not replaced.
       p.weapon = 4;
       p.status->ammo[1] = 7;
     },
     [](const PlayerObject& p, GameObject*) {
       EXPECT_EQ(p.weapon, 4u);
       EXPECT_EQ(p.lockTarget, kLock);
       EXPECT_EQ(p.status->ammo[1], 57);
     },
     0, 2, 66, 0x800},
    {"plasma with weapon 0 selects 1 and drops the lock", kKindPlasma,
     [](PlayerObject& p) { p.weapon = 0; },
     [](const PlayerObject& p, GameObject*) {
       // Here the player holds weapon 0, so the item's own weapon is selected. For plasma that
       // change also clears the lock, while the multim row below makes the same kind of change and
       // keeps it.
       EXPECT_EQ(p.weapon, 1u);
       EXPECT_EQ(p.lockTarget, nullptr);
       EXPECT_EQ(p.status->ammo[1], 50);
     },
     0, 2, 66, 0x800},
    {"multim with weapon 0 selects 4 and keeps the lock", kKindMultim,
     [](PlayerObject& p) { p.weapon = 0; },
     [](const PlayerObject& p, GameObject*) {
       EXPECT_EQ(p.weapon, 4u);
       EXPECT_EQ(p.lockTarget, kLock);
       EXPECT_EQ(p.status->ammo[4], 10);
     },
     0, 5, 116, 0x800},
    {"homing missiles add 2 and select nothing", kKindHomingm, nothing,
     [](const PlayerObject& p, GameObject*) {
       // The weapon stays at the 0 set by `toucher`, although weapon 0 is the case in which plasma
       // and multim select themselves. The ammunition still goes up.
       EXPECT_EQ(p.weapon, 0u);
       EXPECT_EQ(p.status->ammo[3], 2);
     },
     0, 4, 102, 0x800},
    {"the nuke adds 1 to weapon 9", kKindNuke, nothing,
     [](const PlayerObject& p, GameObject*) {
       EXPECT_EQ(p.weapon, 0u);
       EXPECT_EQ(p.status->ammo[9], 1);
     },
     0, 10, 107, 0x800},
    {"special selects 8", kKindSpecial, nothing,
     [](const PlayerObject& p, GameObject*) {
       EXPECT_EQ(p.weapon, 8u);
       EXPECT_EQ(p.status->ammo[8], 1);
     },
     0, 9, 119, 0x800},
    {"freeze", kKindFreeze, nothing,
     [](const PlayerObject& p, GameObject*) { EXPECT_EQ(p.frozenUntil, 220.0f); }, 0, 13, 108,
     0x2000},
    {"invincibility", kKindInvince, nothing,
     [](const PlayerObject& p, GameObject*) { EXPECT_EQ(p.protectedUntil, 460.0f); }, 0, 26, 109,
     0x4000},
    {"the whole map", kKindAllmap, nothing,
     [](const PlayerObject&, GameObject*) {
       // Samples the grid in strides of 9 rows and 7 columns instead of testing each cell. The
       // flags were cleared before the row, so an explored bit found here comes from this touch.
       for (int32_t z = 0; z < kWorldSize; z += 9)
         for (int32_t x = 0; x < kWorldSize; x += 7)
           EXPECT_NE(worldGrid[z][x].flags & kCellExplored, 0) << x << ", " << z;
       EXPECT_NE(worldGrid[63][63].flags & kCellExplored, 0);
     },
     0, 27, 121, 0x8000},
    {"a bundle's ten counts", kKindBundle,
     [](PlayerObject& p) {
       // Gives the first and last weapon something to start with, so that adding can be told from
       // overwriting.
       p.status->ammo[0] = 1;
       p.status->ammo[9] = 2;
     },
     [](const PlayerObject& p, GameObject*) {
       // The bundle made by `lyingThere` holds w + 1 for weapon w. Weapon 0 had 1 and gets 1,
       // giving 2; weapon 9 had 2 and gets 10, giving 12; the others started at 0 and show the
       // bundle's own count.
       const uint16_t expected[kWeaponSlots] = {2, 2, 3, 4, 5, 6, 7, 8, 9, 12};
       for (int32_t w = 0; w < kWeaponSlots; w++) EXPECT_EQ(p.status->ammo[w], expected[w]) << w;
     },
     0, 28, 122, 0x800},
    {"a fuel tank stops the drain", kKindFueltank, [](PlayerObject& p) { p.drainStarted = 1; },
     [](const PlayerObject& p, GameObject*) { EXPECT_EQ(p.drainStarted, 0); }, 0, 29, 124, 0},
    {"fuel at 0.5", kKindFuel, [](PlayerObject& p) { p.status->energy = 0.5f; },
     [](const PlayerObject& p, GameObject*) { EXPECT_EQ(p.status->energy, 0.75f); }, 0, 14, 83, 0},
    {"fuel at 0.9 stops at 1", kKindFuel, [](PlayerObject& p) { p.status->energy = 0.9f; },
     [](const PlayerObject& p, GameObject*) { EXPECT_EQ(p.status->energy, 1.0f); }, 0, 14, 83, 0},
    {"fuel at 1 is refused", kKindFuel, [](PlayerObject& p) { p.status->energy = 1.0f; }, nullptr,
     3, 0, 0, 0},
    {"an atron", kKindAtron, [](PlayerObject& p) { carrying(p, 0, 1); },
     [](const PlayerObject& p, GameObject* item) {
       // One atron is already counted, so the new one goes to slot 0 + 1 = 1. The group has room
       // for two, and the row below is refused with a count of 2.
       EXPECT_EQ(p.status->carried[1], item);
       EXPECT_EQ(p.itemSlot, 0u);
     },
     5, 15, 84, 0x2},
    {"a third atron is refused", kKindAtron, [](PlayerObject& p) { carrying(p, 0, 2); }, nullptr, 3,
     0, 0, 0},
    {"a beacon", kKindBeacon, nothing,
     [](const PlayerObject& p, GameObject* item) {
       EXPECT_EQ(p.status->carried[4], item);
       EXPECT_EQ(p.itemSlot, 2u);
     },
     5, 17, 89, 0x8},
    {"a second beacon is refused", kKindBeacon, [](PlayerObject& p) { carrying(p, 2, 1); }, nullptr,
     3, 0, 0, 0},
    {"a turret", kKindTurret, nothing,
     [](const PlayerObject& p, GameObject* item) { EXPECT_EQ(p.status->carried[10], item); }, 5, 19,
     87, 0x20},
    {"serum", kKindSerum, nothing,
     [](const PlayerObject& p, GameObject* item) { EXPECT_EQ(p.status->carried[20], item); }, 5, 18,
     88, 0x200},
    {"a kind without a row", 0x4000, nothing, nullptr, 3, 0, 0, 0},
};

class PickUpTest : public CollectableTest {
 protected:
  // The player at (12.5, 12.5), whole, weapon 0, a lock, on the ground.
  static PlayerObject& toucher(int32_t i) {
    // `drive` puts the player in place and the lines below overwrite its status and the fields the
    // rows look at, so nothing an earlier row gave the player can carry over.
    PlayerObject& p = drive(i, 12.5f, 12.5f);
    *p.status = PlayerStatus{};
    // Clearing the status removes the energy too, so it is set back to full. A fuel row has to
    // lower it first, or the item would be refused.
    p.status->energy = 1.0f;
    p.health = 100.0f;
    p.weapon = 0;
    p.itemSlot = 0;
    p.lockTarget = kLock;
    p.frozenUntil = p.protectedUntil = 0.0f;
    return p;
  }
  static GameObject* lyingThere(uint32_t kind) {
    GameObject* o = item(5, 12.5f, 12.5f, kCollectableLying, kind);
    // A bundle gets its counts from the item itself, unlike the other kinds. Different numbers for
    // each weapon make a mixed-up index show as a wrong sum in the bundle row.
    if (kind == kKindBundle)
      for (int32_t w = 0; w < kWeaponSlots; w++) asCollectable(o)->bundle[w] = uint16_t(w + 1);
    return o;
  }
};

TEST_F(PickUpTest, EachRowTakesOrRefusesWithItsLineAndFlash) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    resetAllObjects();
    // The whole-map row marks cells as explored, and the flags live in the grid, so the grid is
    // wiped and built up again for each row.
    std::memset(worldGrid, 0, sizeof worldGrid);
    resetWorldGrid();
    completeWorldGridEdges();
    clearTextLines();
    localHitFlag = 0;
    PlayerObject& p = toucher(0);
    r.before(p);
    GameObject* o = lyingThere(r.kind);
    // The touch is decided in the item's own think, not in the player's. One call must be enough
    // to find the player, apply the row and change the item's state.
    o->think(o);
    EXPECT_EQ(o->state, r.state);
    // A refusal is recognised by the expected state, since a refused item stays lying. The
    // `continue` keeps the text and flash checks below for items that were taken.
    if (r.state == kCollectableLying) {
      EXPECT_STREQ(statusLineText, "") << "a refused item says nothing";
      EXPECT_EQ(localHitFlag, 0);
      EXPECT_EQ(o->cell, &worldGrid[12][12]) << "it stays lying";
      continue;
    }
    if (r.after) r.after(p, o);
    EXPECT_EQ(std::string(statusLineText), "text " + std::to_string(r.text));
    EXPECT_FLOAT_EQ(statusLineEnd, 120.0f);
    EXPECT_EQ(localHitFlag, 2) << "the local player's pick-up flash";
    EXPECT_FLOAT_EQ(localHitUntil, 103.0f);
    // A taken item is out of its cell whichever way it went: used up at once, with state 0 in the
    // table, or carried along, with state 5.
    EXPECT_EQ(o->cell, nullptr);
    EXPECT_EQ(keptPlayerStatuses.count, 0) << "single play tells nobody";
  }
}

TEST_F(PickUpTest, OnTheHostEachRowTellsThePlayerWhoTookIt) {
  for (const Row& r : kRows) {
    // Refused rows have no message to check and are covered by the test above.
    if (r.state == kCollectableLying) continue;
    SCOPED_TRACE(r.name);
    resetAllObjects();
    networkHost();
    playerCount = 2;
    collectableSent.clear();
    keptPlayerStatuses.clear();
    keptPlayerStates.clear();
    clearTextLines();
    localHitFlag = 0;
    // The local player 0 stands far from the item, so the one who takes it is player 1, whose game
    // runs on another machine. Effects for the local player must therefore not appear here.
    drive(0, 40.5f, 40.5f);
    PlayerObject& p = toucher(1);
    r.before(p);
    GameObject* o = lyingThere(r.kind);
    // Cleared a second time because placing the item may have sent messages of its own. What is
    // counted below then comes from the touch alone.
    collectableSent.clear();
    o->think(o);
    ASSERT_EQ(o->state, r.state);
    // The fuel tank and fuel rows have no notice. They still send a text line, but no status
    // message may be kept for them.
    if (r.notice) {
      ASSERT_EQ(keptPlayerStatuses.count, 1);
      EXPECT_EQ(keptPlayerStatuses.last().player, &p.object);
      EXPECT_EQ(keptPlayerStatuses.last().subCode, 6);
      EXPECT_EQ(keptPlayerStatuses.last().flags, r.notice);
    } else {
      EXPECT_EQ(keptPlayerStatuses.count, 0);
    }
    // Fuel changes a value rather than a status flag, so it is reported through the player's state
    // message. The other rows must leave that list empty.
    if (r.kind == kKindFuel) {
      ASSERT_EQ(keptPlayerStates.count, 1) << "fuel: the player's energy in message 6";
      EXPECT_EQ(keptPlayerStates.last().player, &p.object);
      EXPECT_EQ(keptPlayerStates.last().playerMask, 0x10u);
    } else {
      EXPECT_EQ(keptPlayerStates.count, 0);
    }
    // The line goes to player 1 with its voice; none shows here.
    const auto lines = sentOfType(kNetTextLine);
    ASSERT_EQ(lines.size(), 1u);
    // The checks read the raw bytes of the message: the receiving player in byte 4, the voice as a
    // little-endian 32-bit number from byte 10, and the text as a zero-terminated string from byte
    // 15.
    EXPECT_EQ(lines[0][4], 1) << "for player 1";
    EXPECT_EQ(int32_t(getLittle32(lines[0].data() + 10)), r.voice);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(lines[0].data() + 15)),
              "text " + std::to_string(r.text));
    EXPECT_STREQ(statusLineText, "");
    EXPECT_EQ(localHitFlag, 0) << "the flash is the local player's only";
    networkGame = isHost = 0;
  }
}

TEST_F(PickUpTest, OnlyTheDecidingMachineTakesAndOnlyWhenItMay) {
  struct Case {
    const char* name;
    uint32_t playerState;
    uint32_t itemState;
    float pickUpTime;
    bool client;
    bool taken;
  };
  // The fourth field is the earliest time the item may be taken. The two cases at 100.5 and 100.0
  // fix the limit: the item is refused while the clock is below that time and taken once the clock
  // has reached it.
  const Case cases[] = {
      {"a player on the ground takes a lying item", kPlayerGround, 3, 0.0f, false, true},
      {"a flying player leaves a lying item", kPlayerAir, 3, 0.0f, false, false},
      {"a flying player leaves a landing item", kPlayerAir, 2, 0.0f, false, false},
      {"a flying player takes a falling item", kPlayerAir, 1, 0.0f, false, true},
      {"not before the pick-up time", kPlayerGround, 3, 100.5f, false, false},
      {"at the pick-up time", kPlayerGround, 3, 100.0f, false, true},
      {"a client never takes", kPlayerGround, 3, 0.0f, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetAllObjects();
    PlayerObject& p = drive(0, 12.5f, 12.5f, c.playerState);
    p.status->ammo[2] = 0;
    GameObject* o = item(5, 12.5f, 12.5f, kCollectableFree, kKindSonic);
    // Written directly instead of through `setState`, so that the case begins in exactly this
    // state. What a normal change of state would have prepared is filled in by the lines below.
    o->state = c.itemState;
    if (c.itemState == kCollectableFalling) {
      // High above the ground, in reach of the player.
      o->clumps = collectableShared.empty;
      KvTranslateMatrix(o->frame, 12.5f, 2.0f, 12.5f, kKvCombineReplace);
      KvTranslateMatrix(p.object.frame, 12.5f, 2.0f, 12.5f, kKvCombineReplace);
    }
    updateObjectCell(o);
    asCollectable(o)->pickUpTime = c.pickUpTime;
    // Keeps the landing item from touching down in this one frame. Otherwise it would be lying
    // when the touch is judged, and the case would test the wrong state.
    asCollectable(o)->landingCount = 5;
    networkGame = c.client ? 1 : 0;
    o->think(o);
    networkGame = 0;
    // Sonic gives weapon 2 its ammunition, 30 rounds from a count of 0. That makes the count a
    // simple sign of whether the item was taken, whatever state it started in.
    EXPECT_EQ(p.status->ammo[2], c.taken ? 30 : 0);
    if (c.taken) EXPECT_EQ(o->state, kCollectableFree);
  }
}

TEST_F(PickUpTest, ARefusedItemThatIsStillLandingLeavesNoCopyAndNoFlash) {
  PlayerObject& p = toucher(0);
  GameObject* o = item(5, 12.5f, 12.5f, kCollectableFree, kKindHealth);
  // Makes this a placed item with a respawn delay of 120. Taking such an item leaves a hidden copy
  // behind, so a copy made too early, before the refusal, would be found by the loop below.
  setPlacedCollectable(o, nullptr, 120.0f);
  o->setState(o, kCollectableLanding);
  asCollectable(o)->landingCount = 5;  // lands in a later frame
  o->think(o);
  EXPECT_EQ(p.health, 100.0f);
  EXPECT_EQ(o->state, kCollectableLanding);
  EXPECT_EQ(localHitFlag, 0);
  for (const CollectableObject& c : collectables) EXPECT_NE(c.object.state, kCollectableHidden);
  EXPECT_EQ(asCollectable(o)->respawnDelay, 120.0f);
}

TEST_F(PickUpTest, ANetworkCopyOfAWeaponIsAnotherGeneratedKind) {
  networkHost();
  playerCount = 2;
  // Just one weapon kind is generated, so the kind chosen for the copy is certain and the test
  // needs no particular random draw.
  generatedCollectables = kKindCannon;
  toucher(0);
  GameObject* o = item(5, 12.5f, 12.5f, kCollectableFree, kKindPlasma);
  setPlacedCollectable(o, nullptr, 720.0f);
  o->setState(o, kCollectableLying);
  o->think(o);
  EXPECT_EQ(collectables[0].object.state, kCollectableHidden);
  EXPECT_EQ(collectables[0].object.kind, kKindCannon);
  // A level that generates no weapon keeps the one it had.
  resetAllObjects();
  // The level now generates a kind, but not a weapon. There is nothing to choose from, and the
  // copy has to stay plasma.
  generatedCollectables = kKindShield;
  toucher(0);
  o = item(5, 12.5f, 12.5f, kCollectableFree, kKindPlasma);
  setPlacedCollectable(o, nullptr, 720.0f);
  o->setState(o, kCollectableLying);
  o->think(o);
  EXPECT_EQ(collectables[0].object.state, kCollectableHidden);
  EXPECT_EQ(collectables[0].object.kind, kKindPlasma);
  networkGame = isHost = 0;
}

// ---------------------------------------------------------------------------
// Trons and beacons
// ---------------------------------------------------------------------------

GameObject** stubTarget(GameObject* creature) { return &stubOf(creature)->linkRef; }

// Fills in reaction rows for stub families, so that the effect of a tron can be tested without the
// real creatures. A row holds the two engaged behaviours, the behaviour for an atron and for an
// rtron, the activity to set, the way to the target and an optional extra step.
class TronTest : public CollectableTest {
 protected:
  void SetUp() override {
    CollectableTest::SetUp();
    // The soldiers as the stub family answers: engaged in 1 and 2, an
    // atron gives 1, an rtron 2, each with state 1.
    tronReactions[kPoolSoldier] = TronReaction{{1, 2}, 1, 2, 1, stubTarget, nullptr};
    tronReactions[kPoolSpider] = TronReaction{{3, 4}, 3, 4, 1, stubTarget, nullptr};
  }
  static GameObject* soldier(uint32_t i, float x, float z, uint32_t behaviour,
                             GameObject* target = nullptr) {
    GameObject* o = stub(kPoolSoldier, i, x, 0.0f, z, 1);
    o->behaviour = behaviour;
    stubOf(o)->linkRef = target;
    return o;
  }
};

TEST_F(TronTest, ATronDrawsOrScaresTheCreaturesInReachByTheirFamilysRow) {
  struct Case {
    const char* name;
    uint32_t kind;
    float soldierX;
    uint32_t behaviour;
    float targetX;  // the tron the soldier follows, 0: none
    bool changes;
    uint32_t expected;
  };
  // The tron stands at x = 20, so a soldier at 35 is 15 away and reached, one at 35.5 is not. An
  // engaged soldier changes over when the new tron is nearer than its own: at 30 it keeps one at
  // 40, as both are 10 away, and leaves one at 42, which is 12 away.
  const Case cases[] = {
      {"an atron 10 units away", kKindAtron, 30.0f, 0, 0.0f, true, 1},
      {"an rtron 10 units away", kKindRtron, 30.0f, 0, 0.0f, true, 2},
      {"an atron 15 units away", kKindAtron, 35.0f, 0, 0.0f, true, 1},
      {"an atron 15.5 units away", kKindAtron, 35.5f, 0, 0.0f, false, 0},
      {"an rtron 10 units from a soldier following an atron 5 away", kKindRtron, 30.0f, 1, 35.0f,
       false, 1},
      {"an rtron 10 units from a soldier following one 10 away", kKindRtron, 30.0f, 1, 40.0f, false,
       1},
      {"an rtron 10 units from a soldier following one 12 away", kKindRtron, 30.0f, 1, 42.0f, true,
       2},
      {"an engaged soldier whose tron is gone", kKindRtron, 30.0f, 2, -1.0f, true, 2},
      {"a soldier not engaged follows any tron in reach", kKindAtron, 30.0f, 5, 35.0f, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetAllObjects();
    GameObject* tron = item(1, 20.0f, 20.0f, kCollectableLying, c.kind);
    GameObject* old = nullptr;
    if (c.targetX > 0.0f) old = item(2, c.targetX, 20.0f, kCollectableLying, kKindAtron);
    GameObject* s = soldier(0, c.soldierX, 20.0f, c.behaviour, old);
    if (c.targetX < 0.0f) stubOf(s)->linkRef = nullptr;
    if (old) asCollectable(old)->silent = 1;  // only the tron of the case acts
    tron->think(tron);
    EXPECT_EQ(stubOf(s)->linkRef, c.changes ? tron : old);
    // When nothing changes, the soldier must still have the behaviour it started with, so the
    // table's `expected` is used just for the cases that change.
    EXPECT_EQ(s->behaviour, c.changes ? c.expected : c.behaviour);
    if (c.changes) EXPECT_EQ(s->activity, 1u);
  }
}

TEST_F(TronTest, TheReachIsMeasuredTheShorterWayRoundAndOnlyOnTheDecidingMachine) {
  GameObject* tron = item(1, 1.0f, 20.0f, kCollectableLying, kKindAtron);
  GameObject* s = soldier(0, 60.0f, 20.0f, 0);  // 5 units across the edge
  // The client comes first, while the soldier is still untouched. The same tron and soldier are
  // then used on the host, so the role of the machine is the one thing that differs.
  networkClient();
  tron->think(tron);
  EXPECT_EQ(stubOf(s)->linkRef, nullptr) << "a client leaves the creatures to the host";
  networkHost();
  tron->think(tron);
  EXPECT_EQ(stubOf(s)->linkRef, tron);
  EXPECT_EQ(s->behaviour, 1u);
  networkGame = isHost = 0;
  // A silent tron draws nobody.
  resetAllObjects();
  tron = item(1, 20.0f, 20.0f, kCollectableLying, kKindAtron);
  asCollectable(tron)->silent = 1;
  s = soldier(0, 22.0f, 20.0f, 0);
  tron->think(tron);
  EXPECT_EQ(stubOf(s)->linkRef, nullptr);
  // A family that has no row yet is left alone.
  GameObject* yeti = stub(kPoolYeti, 0, 21.0f, 0.0f, 20.0f, 1);
  asCollectable(tron)->silent = 0;
  tron->think(tron);
  EXPECT_EQ(yeti->behaviour, 0u);
  // The soldier is drawn in the same think that passes over the yeti. This shows that the tron was
  // active, and that the yeti was left alone for want of a row and not because the tron did
  // nothing.
  EXPECT_EQ(stubOf(s)->linkRef, tron);
}

TEST_F(TronTest, TheExtrasLetGoOfAHumanPreyOnly) {
  // A bird in behaviour 2 carrying a human; a lizard in behaviour 0 and
  // activity 3 holding a seized human, or a building.
  struct Case {
    const char* name;
    uint32_t row;
    void (*extra)(GameObject*, GameObject*);
    uint32_t behaviour, activity;
    bool human;
    uint32_t preyActivity;
    bool freed;
  };
  // Each extra has a case in which it acts and at least one in which a single condition is
  // missing: the bird's behaviour, the human's seized activity, or the prey being a human at all.
  const Case cases[] = {
      {"a bird carrying a human", kPoolBirds, birdLetsGoOfPrey, 2, 1, true, kHumanWalk, true},
      {"a bird in another behaviour", kPoolBirds, birdLetsGoOfPrey, 1, 1, true, kHumanWalk, false},
      {"a lizard holding a seized human", kPoolLizard, lizardLetsGoOfPrey, 0, 3, true, 9, true},
      {"a lizard whose human is not seized", kPoolLizard, lizardLetsGoOfPrey, 0, 3, true,
       kHumanWalk, false},
      {"a lizard after a building", kPoolLizard, lizardLetsGoOfPrey, 0, 3, false, 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetAllObjects();
    tronReactions[c.row] = TronReaction{{4, 5}, 4, 5, 3, stubTarget, c.extra};
    GameObject* tron = item(1, 20.0f, 20.0f, kCollectableLying, kKindAtron);
    GameObject* creature = stub(c.row, 0, 22.0f, 0.0f, 20.0f, 1);
    creature->behaviour = c.behaviour;
    creature->activity = c.activity;
    GameObject* prey = nullptr;
    if (c.human) {
      HumanObject& h = place(0, 22.0f, 0.0f, 20.0f, 0.0f, c.preyActivity);
      h.carrier = creature;
      prey = &h.object;
    } else {
      prey = stub(kPoolBuildings, 0, 22.0f, 0.0f, 21.0f, 1);
      // The same number as the seized human in the case above. The prey's type must decide, since
      // a test of the activity alone would take the building for a captive.
      prey->activity = 9;
    }
    stubOf(creature)->linkRef = prey;
    tron->think(tron);
    // The creature turns to the tron in all five cases. Whether its prey is let go is a separate
    // matter and must not hold up the reaction.
    EXPECT_EQ(stubOf(creature)->linkRef, tron);
    EXPECT_EQ(creature->behaviour, 4u);
    if (c.human) {
      EXPECT_EQ(prey->activity, c.freed ? 12u : c.preyActivity);
      // Checked for the bird alone, since it is the one that carries its human: letting go has to
      // clear the link back to the carrier as well as change the human's activity.
      if (c.row == kPoolBirds) EXPECT_EQ(humans[0].carrier, c.freed ? nullptr : creature);
    } else {
      EXPECT_EQ(prey->activity, 9u) << "a building is no human to drop";
    }
    // The rows are global and `SetUp` fills in just the soldiers and spiders, so a row left here
    // would reach into later tests.
    tronReactions[c.row] = TronReaction{};
  }
}

}  // namespace

namespace {

TEST_F(PickUpTest, AnItemLostInTheWaterAsItLandsIsNotTaken) {
  PlayerObject& p = toucher(0);
  p.health = 50.0f;
  setSurface(12, 12, 1);
  GameObject* o = item(5, 12.5f, 12.5f, kCollectableLanding, kKindShield);
  o->think(o);
  // The item ends up free here and also in the dry case below, so the state cannot tell lost from
  // taken. The player's health can: it stays at 50 here and becomes 50 + 20 = 70 there.
  EXPECT_EQ(o->state, kCollectableFree);
  EXPECT_EQ(p.health, 50.0f);
  EXPECT_EQ(localHitFlag, 0);
  // On dry ground the same landing is taken in the frame it lies.
  setSurface(12, 12, 0);
  o = item(5, 12.5f, 12.5f, kCollectableLanding, kKindShield);
  o->think(o);
  EXPECT_EQ(o->state, kCollectableFree);
  EXPECT_EQ(p.health, 70.0f);
}

}  // namespace
