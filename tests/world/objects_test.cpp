/*
 * Checks the registry of object pools and the calls built on it: registering rows, walking live
 * objects by family mask, resetting and releasing records, and changing an object through the
 * setState and setBehaviour functions it carries. The fixture fills the rows and the players with
 * stub records that count or log what is done to them, and the tests read those counters and
 * stubLog afterwards. An object is live when its family's live field, state or activity, is not
 * zero, and that same field decides whether it is linked into a grid cell. Several tests change
 * global network settings, which setBehaviour consults.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/world/world_fixture.h"
#include "world/objects.h"

namespace {

struct RowCase {
  const char* family;
  uint32_t count;
  // Tells which field marks a record as in use: state when true, activity when false.
  bool liveIsState;
  // The type codes the row may hold. The buildings' 0x1390 is 0x1000 + 0x200 + 0x100 + 0x80 +
  // 0x10; the other rows have one code each.
  uint32_t mask;
};

// The registry as the game fixes it, in its order.
const RowCase kRegistry[] = {
    {"birds", 24, false, 0x2},           {"soldier", 12, false, 0x20},
    {"spider", 18, false, 0x40},         {"human", 45, false, 0x4},
    {"bolt", 124, false, 0x8},           {"buildings", 110, true, 0x1390},
    {"collectable", 40, true, 0x800},    {"raft", 2, true, 0x2000},
    {"lizard", 15, false, 0x4000},       {"factoryship", 4, false, 0x10000},
    {"waterfall", 10, true, 0x8000},     {"lightning", 1, true, 0x20000},
    {"vehicle", 5, false, 0x40000},      {"mammoth", 5, false, 0x80000},
    {"yeti", 6, false, 0x100000},        {"scorpion", 10, false, 0x200000},
    {"triceratops", 5, false, 0x800000}, {"boss", 1, false, 0x400},
};

using ObjectsTest = WorldTest;

TEST_F(ObjectsTest, TheRegistryHoldsEighteenRowsInItsOrder) {
  // Fatal on a mismatch, because the loop below indexes kRegistry by the registry's own count.
  ASSERT_EQ(std::size(kRegistry), size_t(kObjectPoolCount));
  for (uint32_t row = 0; row < kObjectPoolCount; row++) {
    const RowCase& c = kRegistry[row];
    EXPECT_STREQ(objectPools[row].family, c.family) << row;
    EXPECT_EQ(objectPools[row].count, c.count) << c.family;
    EXPECT_EQ(objectPools[row].liveField == LiveField::state, c.liveIsState) << c.family;
    EXPECT_EQ(objectPools[row].typeMask, c.mask) << c.family;
  }
  // The players sit in a pool of their own, outside the eighteen rows.
  EXPECT_EQ(playerPool.count, 8u);
  EXPECT_EQ(playerPool.typeMask, 0x1u);
  EXPECT_EQ(playerPool.liveField, LiveField::state);
}

TEST_F(ObjectsTest, InitialisingVisitsEveryRowInOrderThenTheEightPlayers) {
  // The fixture has already initialised the pools, so they are released first, and logging starts
  // afterwards to keep those releases out of the log.
  releaseAllObjects();
  stubLogging = true;
  initialiseObjectPools();
  std::vector<std::string> expected;
  for (const RowCase& c : kRegistry)
    for (uint32_t i = 0; i < c.count; i++)
      expected.push_back(std::string("i ") + c.family + " " + std::to_string(i));
  for (int i = 0; i < 8; i++) expected.push_back("i player " + std::to_string(i));
  EXPECT_EQ(stubLog, expected);
}

// A refused call returns 0 and leaves the pools' record pointers as they were. A row is recognised
// by its address, so even an exact copy is turned away, and the count must equal the one fixed for
// that row.
TEST_F(ObjectsTest, RegisteringRefusesWhatIsNotAPoolOfThatShape) {
  std::vector<StubRecord> spare(24);
  ObjectPool notAPool = objectPools[kPoolBirds];
  struct Case {
    const char* what;
    ObjectPool* pool;
    size_t stride;
    uint32_t count;
  } cases[] = {
      {"a copy of a row", &notAPool, sizeof(StubRecord), 24},
      {"a count that is not the row's", &objectPools[kPoolBirds], sizeof(StubRecord), 23},
      {"a stride below a record", &objectPools[kPoolBirds], sizeof(GameObject) - 1, 24},
      {"the players with the birds' count", &playerPool, sizeof(StubRecord), 24},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(registerObjectPool(c.pool, spare.data(), c.stride, c.count, nullptr), 0) << c.what;
    EXPECT_EQ(objectPools[kPoolBirds].records, object(kPoolBirds, 0)) << c.what;
    EXPECT_EQ(playerPool.records, player(0)) << c.what;
  }
}

// The objects a walk visits, by stub name.
std::vector<std::string> walk(uint32_t mask, int32_t stopAfter = -1, int32_t* result = nullptr) {
  // The callback captures nothing and reaches its state through the void pointer. It returns zero
  // when the number of names equals stopAfter, so the default of -1 never stops the walk.
  struct Context {
    std::vector<std::string> names;
    int32_t stopAfter;
  } context{{}, stopAfter};
  const int32_t r = forEachObject(
      mask,
      [](GameObject* o, void* p) -> int32_t {
        Context& c = *static_cast<Context*>(p);
        c.names.push_back(stubName(o));
        return int32_t(c.names.size()) != c.stopAfter;
      },
      &context);
  if (result) *result = r;
  return context.names;
}

// The mask is tested against each record's own code and not just its row: 0x1010 picks buildings 1
// and 4 out of a row of five live ones. Rows come in registry order with the players last, which
// is why 0x401 gives the boss before the players although their bit is lower.
TEST_F(ObjectsTest, ForEachObjectVisitsTheLiveObjectsOfTheMaskedFamilies) {
  // Buildings 0..4 are live, one of each building code; 5 is a plain
  // building not in use. Birds 0 and 2 are live, bird 1 not.
  const uint32_t codes[] = {0x80, 0x10, 0x100, 0x200, 0x1000, 0x80};
  for (uint32_t i = 0; i < 6; i++) {
    object(kPoolBuildings, i)->typeCode = codes[i];
    object(kPoolBuildings, i)->state = i < 5 ? 1 : 0;
  }
  object(kPoolBirds, 0)->activity = 3;
  object(kPoolBirds, 1)->behaviour = 2;  // a behaviour alone is not use
  object(kPoolBirds, 2)->activity = 1;
  object(kPoolBoss, 0)->activity = 1;
  // Two players in the game; player 2 is in use but beyond the count.
  playerCount = 2;
  // Player 2 is live, so its absence from the results is due to playerCount alone.
  for (int i = 0; i < 3; i++) player(i)->state = 1;

  struct Case {
    uint32_t mask;
    std::vector<std::string> visited;
  } cases[] = {
      {0x80, {"buildings 0"}},
      {0x1390, {"buildings 0", "buildings 1", "buildings 2", "buildings 3", "buildings 4"}},
      {0x1010, {"buildings 1", "buildings 4"}},
      {0x1, {"player 0", "player 1"}},
      {0x82, {"birds 0", "birds 2", "buildings 0"}},
      {0x401, {"boss 0", "player 0", "player 1"}},
      {0x400000, {}},
      {0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(walk(c.mask), c.visited) << std::hex << c.mask;
}

// The walk returns 0 when a callback stopped it and 1 when it ran to the end. With four live
// humans, stopping after 3 makes three calls and returns 0.
TEST_F(ObjectsTest, ACallbackReturningZeroStopsTheWalkAtOnce) {
  for (uint32_t i = 0; i < 4; i++) object(kPoolHuman, i)->activity = 1;
  struct Case {
    int32_t stopAfter;
    size_t calls;
    int32_t result;
  } cases[] = {{1, 1, 0}, {3, 3, 0}, {-1, 4, 1}};
  for (const Case& c : cases) {
    // Neither possible answer, so a result that was never stored would be noticed.
    int32_t result = -5;
    EXPECT_EQ(walk(kTypeHuman, c.stopAfter, &result).size(), c.calls) << c.stopAfter;
    EXPECT_EQ(result, c.result) << c.stopAfter;
  }
}

TEST_F(ObjectsTest, GetObjectStateReadsTheLiveFieldOfTheCodesFamily) {
  struct Case {
    uint32_t code;
    uint32_t expected;  // 11 the state field, 22 the activity field
  } cases[] = {
      {0x1, 11},     {0x2, 22},     {0x4, 22},      {0x8, 22},       {0x10, 11},    {0x20, 22},
      {0x40, 22},    {0x80, 11},    {0x100, 11},    {0x200, 11},     {0x400, 22},   {0x800, 11},
      {0x1000, 11},  {0x2000, 11},  {0x4000, 22},   {0x8000, 11},    {0x10000, 22}, {0x20000, 11},
      {0x40000, 22}, {0x80000, 22}, {0x100000, 22}, {0x200000, 22},  {0x400000, 0}, {0x800000, 22},
      {0, 0},        {0x3, 0},      {0x1000000, 0}, {0x80000000, 0},
  };
  // Belongs to no pool, so typeCode alone selects the field. The two fields hold different values
  // to show which one was read, and a code without a family gives 0.
  GameObject o{};
  o.state = 11;
  o.activity = 22;
  for (const Case& c : cases) {
    o.typeCode = c.code;
    EXPECT_EQ(getObjectState(&o), c.expected) << std::hex << c.code;
  }
  EXPECT_EQ(getObjectState(nullptr), 0u);
}

// Behaviour and think change on every machine, but a network client leaves activity alone until
// setState is called for it. A message goes out only when networkGame and isHost are both set, so
// the host flag means nothing in single player.
TEST_F(ObjectsTest, OnlyTheHostDecidesBehaviour) {
  struct Case {
    const char* machine;
    int32_t network, host;
    bool sends;
    uint32_t activityAfter;  // a client keeps its own until the host says
  } cases[] = {
      {"single player", 0, 0, false, 3},
      {"single player flagged host", 0, 1, false, 3},
      {"network host", 1, 1, true, 3},
      {"network client", 1, 0, false, 0},
  };
  for (const Case& c : cases) {
    networkGame = c.network;
    isHost = c.host;
    stubSent.clear();
    GameObject* bird = object(kPoolBirds, 4);
    // Activity 0 takes the bird out of the grid, so each case starts with a null cell and the
    // later cell check shows whether setBehaviour brought it in.
    bird->setState(bird, 0);
    bird->think = nullptr;
    bird->setBehaviour(bird, 1, 3);
    EXPECT_EQ(bird->behaviour, 1u) << c.machine;
    EXPECT_EQ(bird->think, stubOtherThink) << c.machine;
    EXPECT_EQ(bird->activity, c.activityAfter) << c.machine;
    EXPECT_EQ(bird->cell != nullptr, c.activityAfter != 0) << c.machine;
    ASSERT_EQ(stubSent.size(), c.sends ? 1u : 0u) << c.machine;
    if (c.sends) {
      EXPECT_EQ(stubSent[0].object, bird);
      EXPECT_EQ(stubSent[0].behaviour, 1u);
      EXPECT_EQ(stubSent[0].state, 3u);
    }
    // The host's message reaches the client's receiver, which sets the state.
    bird->setState(bird, 3);
    EXPECT_EQ(bird->activity, 3u) << c.machine;
  }
}

// For players the local index decides, not the host flag: in a network game a client may change
// its own record, while the host may not change player 2. Outside a network game any record can be
// changed, as the case with record 3 shows.
TEST_F(ObjectsTest, APlayersBehaviourSetsTheStateOfTheLocalPlayerOnlyInANetworkGame) {
  struct Case {
    int32_t network, host, local, record;
    bool changes;
  } cases[] = {
      {0, 0, 0, 0, true},  {0, 0, 0, 3, true}, {1, 1, 0, 0, true},
      {1, 1, 0, 2, false}, {1, 0, 2, 2, true}, {1, 0, 2, 0, false},
  };
  for (const Case& c : cases) {
    networkGame = c.network;
    isHost = c.host;
    localPlayerIndex = c.local;
    GameObject* p = player(c.record);
    p->state = 0;
    p->setBehaviour(p, 0, 4);
    EXPECT_EQ(p->state, c.changes ? 4u : 0u)
        << "network " << c.network << " local " << c.local << " record " << c.record;
    // Takes the player out of use again, since later cases use the same records.
    p->setState(p, 0);
  }
}

// The stubs supply thinks for behaviours 0 and 1; larger numbers, up to 0xFFFFFFFF, fall back to
// idleThink, which runs no stub think and moves nothing. The grid is indexed by z and then x, so x
// 12.25 and z 40.5 lie in worldGrid[40][12].
TEST_F(ObjectsTest, AnUnknownBehaviourIdlesWhereItStands) {
  GameObject* spider = object(kPoolSpider, 0);
  putInWorld(spider, 12.25f, 0.0f, 40.5f);
  for (uint32_t behaviour : {2u, 9u, 0xFFFFFFFFu}) {
    spider->setBehaviour(spider, behaviour, 1);
    EXPECT_EQ(spider->think, idleThink) << behaviour;
    spider->think(spider);
    EXPECT_EQ(stubOf(spider)->thinks, 0) << behaviour;
    EXPECT_EQ(objectPosition(spider).x, 12.25f);
    EXPECT_EQ(objectPosition(spider).z, 40.5f);
    EXPECT_EQ(spider->cell, &worldGrid[40][12]);
  }
  spider->setBehaviour(spider, 0, 1);
  EXPECT_EQ(spider->think, stubMainThink);
  // A null table with no entries must also give idleThink, even for behaviour 0.
  EXPECT_EQ(thinkForBehaviour(nullptr, 0, 0), idleThink);
}

// Unlike a walk, reset and release ignore both the live field and playerCount: with one player in
// the game, all eight records are still reached.
TEST_F(ObjectsTest, ResetAndReleaseReachEveryRecordAndAllEightPlayers) {
  playerCount = 1;
  stubLogging = true;
  resetAllObjects();
  for (uint32_t row = 0; row < kObjectPoolCount; row++)
    for (const StubRecord& r : stubRows[row]) EXPECT_EQ(r.resets, 1) << objectPools[row].family;
  for (int i = 0; i < 8; i++) EXPECT_EQ(stubPlayers[i].resets, 1) << "player " << i;
  ASSERT_FALSE(stubLog.empty());
  EXPECT_EQ(stubLog.front(), "r birds 0");
  // The last eight lines are the players, so the ninth from the end is the final row's single
  // record.
  EXPECT_EQ(stubLog[stubLog.size() - 9], "r boss 0");
  EXPECT_EQ(stubLog.back(), "r player 7");

  releaseAllObjects();
  for (uint32_t row = 0; row < kObjectPoolCount; row++)
    for (const StubRecord& r : stubRows[row]) EXPECT_EQ(r.releases, 1) << objectPools[row].family;
  for (int i = 0; i < 8; i++) EXPECT_EQ(stubPlayers[i].releases, 1) << "player " << i;
}

TEST_F(ObjectsTest, SharedFamilyDataIsBuiltOnceAndFreedByTheLastRelease) {
  uint32_t records = kPlayerRecords;
  // The rows add up to 437 records and the players bring 8, so 445 holders share one block.
  for (const ObjectPool& row : objectPools) records += row.count;
  EXPECT_EQ(stubShared.builds, 1);
  EXPECT_EQ(stubShare.records, int32_t(records));
  ASSERT_NE(stubShared.block, nullptr);

  // Every release but the last keeps the shared data.
  stubRelease(object(kPoolBirds, 0));
  EXPECT_EQ(stubShared.frees, 0);
  // Bird 0 was released above, so the birds start at 1. Releasing it twice would drop the count
  // too far and free the block early.
  for (uint32_t row = 0; row < kObjectPoolCount; row++)
    for (uint32_t i = row == kPoolBirds ? 1 : 0; i < objectPools[row].count; i++)
      stubRelease(object(row, i));
  // Stops one short, leaving player 7 as the last holder.
  for (uint32_t i = 0; i + 1 < kPlayerRecords; i++) stubRelease(player(i));
  EXPECT_EQ(stubShared.frees, 0);
  EXPECT_NE(stubShared.block, nullptr);
  stubRelease(player(7));
  EXPECT_EQ(stubShared.frees, 1);
  EXPECT_EQ(stubShared.block, nullptr);

  // A release with nothing counted in frees nothing twice.
  releaseAllObjects();
  // The count stays at 0 when released again; going negative would upset the next set-up, which
  // has to see zero in order to build.
  EXPECT_EQ(stubShared.frees, 1);
  EXPECT_EQ(stubShare.records, 0);

  // The next play set-up builds it again, once.
  initialiseObjectPools();
  EXPECT_EQ(stubShared.builds, 2);
  EXPECT_NE(stubShared.block, nullptr);
}

// The yeti is made live first, so an empty walk can only come from the row having no records. Null
// records with a zero stride and count detach a row, and putting it back needs the row's fixed
// count of 6.
TEST_F(ObjectsTest, AnEmptyRowIsPassedOver) {
  object(kPoolYeti, 0)->activity = 1;
  registerObjectPool(&objectPools[kPoolYeti], nullptr, 0, 0, nullptr);
  EXPECT_TRUE(walk(kTypeYeti).empty());
  stubLogging = true;
  resetAllObjects();
  for (const std::string& line : stubLog) EXPECT_EQ(line.find("yeti"), std::string::npos);
  // Put back for the fixture's own release.
  registerObjectPool(&objectPools[kPoolYeti], stubRows[kPoolYeti].data(), sizeof(StubRecord), 6,
                     stubInitialiseRow);
}

// Going from zero to a nonzero state links the object into the cell under its position and clears
// groundObject; x 10.5 and z 20.75 give worldGrid[20][10]. Going back to zero unlinks it.
TEST_F(ObjectsTest, StateTakesAnObjectIntoAndOutOfTheWorld) {
  GameObject* collectable = object(kPoolCollectable, 2);
  GameObject* building = object(kPoolBuildings, 0);
  place(collectable, 10.5f, 1.0f, 20.75f);
  collectable->groundObject = building;
  collectable->setState(collectable, 2);
  EXPECT_EQ(collectable->state, 2u);
  EXPECT_EQ(collectable->cell, &worldGrid[20][10]);
  EXPECT_EQ(worldGrid[20][10].objects, collectable);
  EXPECT_EQ(collectable->groundObject, nullptr);

  // A change of state while in use keeps it where it is.
  collectable->groundObject = building;
  collectable->setState(collectable, 3);
  EXPECT_EQ(collectable->groundObject, building);
  EXPECT_EQ(worldGrid[20][10].objects, collectable);
  // Linking it a second time would have left the object pointing at itself in the cell's list.
  EXPECT_EQ(collectable->cellNext, nullptr);

  collectable->setState(collectable, 0);
  EXPECT_EQ(collectable->cell, nullptr);
  EXPECT_EQ(worldGrid[20][10].objects, nullptr);

  // A creature's live field is its activity.
  GameObject* lizard = object(kPoolLizard, 0);
  place(lizard, 1.5f, 0.0f, 2.5f);
  lizard->setState(lizard, 6);
  EXPECT_EQ(lizard->activity, 6u);
  EXPECT_EQ(lizard->behaviour, 0u);
  EXPECT_EQ(lizard->cell, &worldGrid[2][1]);
}

}  // namespace
