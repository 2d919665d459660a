// The map screen and the markers: the explored disc, the cells a single
// player has not seen, where a marker lands, the order and colours of the
// marker pass, the exit point's colour, the sprites, the pulsing colour of
// a single player, the map keys, a missing map file, and its picture.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/keys.h"
#include "tests/world/play_fixture.h"
#include "world/grid.h"
#include "world/hud.h"
#include "world/mapscreen.h"
#include "world/playkeys.h"
#include "world/textlines.h"

namespace {

// Each test starts with a level in play and a quiet world: stub objects without behaviour, no
// hoops, one known clock value and a frame time of 1. Tests then place the few objects they need
// and either call the map code directly or press the play keys.
class MapTest : public PlayTest {
 protected:
  void SetUp() override {
    PlayTest::SetUp();
    registerStubFamilies();
    ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
    enterScreenMode(startPlay());
    stepPaletteFade(10.0f);
    // The level's own stub objects stand at the origin: out of use.
    for (uint32_t row = 0; row < kObjectPoolCount; row++)
      for (StubRecord& r : stubRows[row]) {
        // With state and activity at 0 a record gets no mark, so a test that counts marks sees
        // just the objects it has placed itself. Clearing has to follow initPlay, which brings the
        // level's own objects in.
        r.object.think = nullptr;
        r.object.state = r.object.activity = 0;
      }
    // Players lose their behaviour but keep their state. A test sets that itself, through localAt
    // or directly.
    for (StubRecord& r : stubPlayers) r.object.think = nullptr;
    hoopCount = 0;
    // 1000 is a multiple of 8, so the low clock bits that drive the blinking colours and the
    // beacon's ring are clear until a test picks another time.
    gameClock = 1000.0;
    frameDelta = 1.0f;
  }
  void TearDown() override {
    // An open map is held as -1 minus the view below it, so the same sum gives the view back: -2
    // becomes 1. Setting that view closes the map, even when a failed ASSERT left a test halfway.
    if (viewMode < 0) setViewMode(-1 - viewMode);
    hoopCount = 0;
    PlayTest::TearDown();
  }
  // Player 0 at (x, z) facing the heading, in the state.
  static GameObject* localAt(float x, float z, float heading = 0.0f, uint32_t state = 1) {
    // The rotation replaces the whole frame, dropping what an earlier call left, and the move is
    // combined after it. The position is therefore exactly (x, 0, z); combined the other way
    // round, the heading would swing it about the origin.
    GameObject* p = player(0);
    KvRotateMatrix(p->frame, 0.0f, 1.0f, 0.0f, heading, kKvCombineReplace);
    KvTranslateMatrix(p->frame, x, 0.0f, z, kKvCombinePost);
    p->state = state;
    return p;
  }
  // Activity 2 is enough to give a human, a vehicle or a creature its colour. A collectable goes
  // by its state and kind instead, so callers that place one must set those as well.
  static GameObject* live(uint32_t row, uint32_t index, uint32_t type, float x, float z) {
    GameObject* o = object(row, index);
    o->typeCode = type;
    KvTranslateMatrix(o->frame, x, 0.0f, z, kKvCombineReplace);
    o->activity = 2;
    return o;
  }
  // Takes away the explored bit alone; the other flags of a cell belong to the level and stay as
  // they are.
  static void exploreNothing() {
    for (auto& row : worldGrid)
      for (WorldCell& c : row) c.flags = uint8_t(c.flags & ~kCellExplored);
  }
  // The grid is indexed by row first, so z comes before x.
  static bool explored(int32_t x, int32_t z) {
    return (worldGrid[z][x].flags & kCellExplored) != 0;
  }
  // Opens the map with the key, as the player does.
  static void pressMapKey() { standInPlayKeyDown(kKeyTab, 0, 0); }
};

// What a marker pass gave, in order.
struct Mark {
  // Null for the exit point, which is marked by its place and not as an object.
  const GameObject* object;
  float x, z;
  int32_t colour;
};
// Filled by recordMark and shared by the tests, so it has to be cleared before each pass that is
// to be checked.
std::vector<Mark> marks;
void recordMark(const GameObject* object, float x, float z, int32_t colour, void*) {
  marks.push_back({object, x, z, colour});
}

// ---------------------------------------------------------------------------
// Explored cells
// ---------------------------------------------------------------------------

TEST_F(MapTest, TheExploredDiscAroundTheLocalPlayerWrapsAtTheWorldsEdges) {
  // The cases fit a disc of cells whose offset satisfies dx * dx + dz * dz < 49. From cell (20,
  // 30), (26, 30) gives 36 and (24, 34) gives 32, both seen; (27, 30) gives 49 and (25, 35) gives
  // 50, both not. Offsets wrap at 64: from cell 63, six to the right is 69 - 64 = 5.
  struct Case {
    float x, z;
    int32_t cx, cz;
    bool seen;
  } cases[] = {
      {20.5f, 30.5f, 20, 30, true}, {20.5f, 30.5f, 26, 30, true},  {20.5f, 30.5f, 27, 30, false},
      {20.5f, 30.5f, 24, 34, true}, {20.5f, 30.5f, 25, 35, false}, {20.5f, 30.5f, 20, 23, false},
      {20.5f, 30.5f, 20, 24, true}, {0.5f, 0.5f, 63, 63, true},    {0.5f, 0.5f, 58, 0, true},
      {0.5f, 0.5f, 57, 0, false},   {0.5f, 0.5f, 0, 58, true},     {0.5f, 0.5f, 60, 60, true},
      {63.9f, 10.2f, 5, 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cx) + "," + std::to_string(c.cz));
    // Explored cells stay explored, so without this a cell seen in one case would still count as
    // seen in the next.
    exploreNothing();
    localAt(c.x, c.z);
    revealExploredCells();
    EXPECT_EQ(explored(c.cx, c.cz), c.seen);
  }
  // The disc holds 145 cells; a network game keeps no explored cells.
  exploreNothing();
  // Far enough from the edges that the disc does not wrap and the plain count below takes in each
  // cell once.
  localAt(30.5f, 30.5f);
  revealExploredCells();
  int32_t count = 0;
  for (int32_t z = 0; z < 64; z++)
    for (int32_t x = 0; x < 64; x++) count += explored(x, z);
  EXPECT_EQ(count, 145);
  exploreNothing();
  networkGame = 1;
  revealExploredCells();
  // The player's own cell is the one a single player would be sure to have seen, so its clear flag
  // shows that nothing was marked.
  EXPECT_FALSE(explored(30, 30));
  networkGame = 0;
}

// Compares single pixels of the drawn map at three kinds of place: a marker in the disc, a marker
// outside it, and bare ground in and out of it. The same world is then drawn again as a network
// game.
TEST_F(MapTest, ASinglePlayerSeesOnlyExploredCellsAndANetworkGameTheWholeMap) {
  localAt(10.5f, 10.5f);
  exploreNothing();
  revealExploredCells();
  live(kPoolHuman, 0, kTypeHuman, 12.2f, 11.2f);  // in the disc
  live(kPoolHuman, 1, kTypeHuman, 40.2f, 40.2f);  // out of it
  openMapScreen();
  const MapScreen& m = mapScreen;
  ASSERT_NE(m.map, nullptr);
  // Scales a world position of 0 to 64 onto the map's width and height and rounds down, to find
  // the pixel a marker must fall on. With a width of 212, x = 12.2 comes to 40.4 and so to column
  // 40.
  auto mapPixel = [&](float x, float z) {
    return viewPixel(m.x + int32_t(std::floor(m.width * x / 64.0)),
                     m.y + int32_t(std::floor(m.height * z / 64.0)));
  };
  EXPECT_EQ(mapPixel(12.2f, 11.2f), markerColours.team[0]);
  EXPECT_EQ(mapPixel(40.2f, 40.2f), 0) << "hidden, marker and all";
  EXPECT_EQ(mapPixel(50.5f, 20.5f), 0);
  // Cell (8, 12) is two cells away from the player's cell (10, 10) in both directions, well inside
  // the disc, and no human stands there.
  const uint8_t seenGround = mapPixel(8.5f, 12.5f);
  EXPECT_NE(seenGround, 0) << "the map's picture where it was explored";
  // In a network game everything shows.
  networkGame = 1;
  // Drawing again is enough, without reopening: the choice between explored cells and the whole
  // map is made at each draw.
  drawMapScreen();
  EXPECT_EQ(mapPixel(40.2f, 40.2f), markerColours.team[0]);
  EXPECT_NE(mapPixel(50.5f, 20.5f), 0);
  networkGame = 0;
}

TEST_F(MapTest, AMarkerAtTheFarEdgeLandsInTheLastColumnAndRow) {
  // Nothing has been explored around these markers, so a single player's map would hide them.
  networkGame = 1;
  localAt(30.5f, 30.5f);
  player(0)->state = 0;  // not drawn: the corner stays clear of its sprite
  live(kPoolHuman, 0, kTypeHuman, 63.99f, 20.0f);
  live(kPoolHuman, 1, kTypeHuman, 30.0f, 63.99f);
  live(kPoolHuman, 2, kTypeHuman, 30.0f, 0.0f);
  openMapScreen();
  const MapScreen& m = mapScreen;
  // 212 x 63.99 / 64 is 211.96: the last column; likewise the last row.
  EXPECT_EQ(viewPixel(m.x + m.width - 1, m.y + 54), markerColours.team[0]);
  // 212 x 30 / 64 is 99.4, so both humans at x = 30 stand in column 99, one in the last row and
  // one, with z = 0, in the first.
  EXPECT_EQ(viewPixel(m.x + 99, m.y + m.height - 1), markerColours.team[0]);
  EXPECT_EQ(viewPixel(m.x + 99, m.y), markerColours.team[0]);
  networkGame = 0;
}

// ---------------------------------------------------------------------------
// The marker pass
// ---------------------------------------------------------------------------

TEST_F(MapTest, MarkersComeInTheirOrderAndColours) {
  gameClock = 1000.0;  // even: nothing blinks
  localAt(30.5f, 30.5f);
  // Player 1 is looked at only while the count takes it in, so the count is raised here and put
  // back to 1 at the end.
  playerCount = 2;
  GameObject* other = player(1);
  KvTranslateMatrix(other->frame, 5.0f, 0.0f, 5.0f, kKvCombineReplace);
  other->state = 4;
  playerPart(1).team = 5;
  // Each object below gets a place of its own, and the list of marks is compared by object and
  // colour. State 3 is one in which a collectable is marked.
  GameObject* item = live(kPoolCollectable, 0, kTypeCollectable, 1, 1);
  item->state = 3;
  item->kind = 0x800000;
  live(kPoolSpider, 0, kTypeSpider, 2, 2);
  live(kPoolYeti, 0, kTypeYeti, 3, 3);
  live(kPoolSoldier, 0, kTypeSoldier, 4, 4);
  live(kPoolBirds, 0, kTypeBirds, 6, 6);
  live(kPoolBoss, 0, kTypeBoss, 7, 7);
  live(kPoolFactoryship, 0, kTypeFactoryship, 8, 8);
  live(kPoolVehicle, 0, kTypeVehicle, 9, 9);
  live(kPoolHuman, 0, kTypeHuman, 10, 10);
  live(kPoolBolt, 0, kTypeBolt, 11, 11);
  // The hoop is a plain building with no mark of its own. It shows up through hoopList as the exit
  // point, and its x and z differ so that a swap of the two would be noticed.
  GameObject* hoop = object(kPoolBuildings, 0);
  hoop->typeCode = kTypeBuilding;
  hoop->state = 1;
  KvTranslateMatrix(hoop->frame, 12.0f, 0.0f, 13.0f, kKvCombineReplace);
  hoopList[0] = hoop;
  hoopCount = 1;
  marks.clear();
  markerPass(recordMark, kMarkedTypes, nullptr);
  const MarkerColours& c = markerColours;
  // The order belongs to the pass and not to the order of setting up. Player 1 was prepared first
  // and comes last; the hoop was prepared last, and its exit point comes between the factory ship
  // and the vehicle.
  const std::vector<std::pair<const GameObject*, int32_t>> expected = {
      {item, c.team[4]},
      {object(kPoolSpider, 0), c.team[1]},
      {object(kPoolYeti, 0), c.team[1]},
      {object(kPoolSoldier, 0), c.team[7]},
      {object(kPoolBirds, 0), c.team[7]},
      {object(kPoolBoss, 0), c.factoryship},
      {object(kPoolFactoryship, 0), c.factoryship},
      {nullptr, c.team[1]},  // the exit point, the hoop in state 1
      {object(kPoolVehicle, 0), c.team[3]},
      {object(kPoolHuman, 0), c.team[0]},
      {other, c.team[5]},
  };
  // Stops here on a different count, since the loop below indexes both lists with the same i.
  ASSERT_EQ(marks.size(), expected.size());
  for (size_t i = 0; i < marks.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(marks[i].object, expected[i].first);
    EXPECT_EQ(marks[i].colour, expected[i].second);
  }
  EXPECT_EQ(marks[7].x, 12.0f);
  EXPECT_EQ(marks[7].z, 13.0f);
  // With the bolts in the mask they come among the rest; the plain hoop
  // itself has no colour.
  marks.clear();
  // The wider mask lets the bolt and the hoop's building through to the colour choice, which gives
  // neither a colour, so the number of marks stays the same.
  markerPass(recordMark, kTypeEveryFamily, nullptr);
  EXPECT_EQ(marks.size(), expected.size() + 0) << "a bolt has no colour";
  playerCount = 1;
}

TEST_F(MapTest, EachKindsColourAndTheBlinks) {
  const MarkerColours& c = markerColours;
  localAt(30.5f, 30.5f);
  playerCount = 2;
  // The kind column has three uses, sorted out in the loop: the activity for humans, vehicles and
  // the creatures listed, the team for player 1, and the object's kind for the rest. The clock
  // column picks the blink: bit 0 (1001, 1003) for humans of activity 11 and some items, bit 1
  // (1002, but not 1001) for a laden vehicle.
  struct Case {
    const char* what;
    uint32_t row;  // kObjectPoolCount: player 1
    uint32_t type, state, kind;
    int32_t carried;  // a vehicle's passengers
    double clock;
    int32_t colour;  // -1 none
  } cases[] = {
      {"human walking", kPoolHuman, kTypeHuman, 0, 2, 0, 1000, c.team[0]},
      {"human carried", kPoolHuman, kTypeHuman, 0, 4, 0, 1000, -1},
      {"human inside", kPoolHuman, kTypeHuman, 0, 6, 0, 1000, -1},
      {"human gone", kPoolHuman, kTypeHuman, 0, 13, 0, 1000, -1},
      {"human 11, even", kPoolHuman, kTypeHuman, 0, 11, 0, 1000, c.team[0]},
      {"human 11, odd", kPoolHuman, kTypeHuman, 0, 11, 0, 1001, c.blink},
      {"vehicle", kPoolVehicle, kTypeVehicle, 0, 2, 0, 1002, c.team[3]},
      {"vehicle laden, bit 1", kPoolVehicle, kTypeVehicle, 0, 2, 3, 1002, c.team[0]},
      {"vehicle laden, no bit 1", kPoolVehicle, kTypeVehicle, 0, 2, 3, 1001, c.team[3]},
      {"fuel, odd", kPoolCollectable, kTypeCollectable, 3, 0x1000, 0, 1001, c.team[2]},
      {"fuel, even", kPoolCollectable, kTypeCollectable, 3, 0x1000, 0, 1000, c.team[4]},
      {"shield, odd", kPoolCollectable, kTypeCollectable, 3, 0x200, 0, 1003, c.team[2]},
      {"health, odd", kPoolCollectable, kTypeCollectable, 3, 0x400, 0, 1003, c.team[2]},
      {"serum, odd", kPoolCollectable, kTypeCollectable, 3, 0x80000, 0, 1003, c.team[4]},
      {"item carried", kPoolCollectable, kTypeCollectable, 5, 0x80000, 0, 1000, -1},
      {"lizard", kPoolLizard, kTypeLizard, 0, 1, 0, 1000, c.team[1]},
      {"mammoth", kPoolMammoth, kTypeMammoth, 0, 1, 0, 1000, c.team[1]},
      {"scorpion", kPoolScorpion, kTypeScorpion, 0, 1, 0, 1000, c.team[1]},
      {"triceratops", kPoolTriceratops, kTypeTriceratops, 0, 1, 0, 1000, c.team[1]},
      {"raft", kPoolRaft, kTypeRaft, 1, 0, 0, 1000, -1},
      {"turret", kPoolBuildings, kTypeTurret, 1, 0, 0, 1000, -1},
      {"player of team 2", kObjectPoolCount, kTypePlayer, 2, 2, 0, 1000, c.team[2]},
      {"player of no team", kObjectPoolCount, kTypePlayer, 2, 8, 0, 1000, -1},
      {"player of a team past 7", kObjectPoolCount, kTypePlayer, 2, 200, 0, 1000, -1},
  };
  // Static, so that the lambda below can read it without a capture; the loop changes it from case
  // to case.
  static int32_t passengers = 0;
  // Takes the place of the vehicle family's own report of its passengers. The table is shared with
  // the other tests, so the entry is set back to null at the end.
  familyMarkerFields[kPoolVehicle] = [](const GameObject*, MarkerFields* out) {
    out->carriedHumans = passengers;
    return 1;
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    gameClock = k.clock;
    passengers = k.carried;
    GameObject* o;
    // The row number one past the last pool cannot belong to an object, so it is free to mean
    // player 1.
    if (k.row == kObjectPoolCount) {
      o = player(1);
      o->state = k.state;
      // The team is a byte, and 200 still fits in it. Teams 8 and 200 must both give -1 and not an
      // entry past the eight team colours.
      playerPart(1).team = uint8_t(k.kind);
    } else {
      o = object(k.row, 0);
      o->typeCode = k.type;
      // These families are judged by activity, so state and kind are left alone for them. Cases of
      // one row share object 0, and a field that a case does not set keeps its earlier value.
      if (k.type == kTypeHuman || k.type == kTypeVehicle || k.type == kTypeLizard ||
          k.type == kTypeMammoth || k.type == kTypeScorpion || k.type == kTypeTriceratops) {
        o->activity = k.kind;
      } else {
        o->state = k.state;
        o->kind = k.kind;
      }
    }
    // The colour can be asked for by itself: with a null callback nothing is recorded.
    EXPECT_EQ(markerColour(o, nullptr, nullptr), k.colour);
  }
  // The local player is not marked by the pass (the map draws it itself).
  EXPECT_EQ(markerColour(player(0), nullptr, nullptr), -1);
  familyMarkerFields[kPoolVehicle] = nullptr;
  playerCount = 1;
}

TEST_F(MapTest, APlayerInASecretAreaIsHiddenFromOneOutsideIt) {
  // Points (12, 12) and (11, 11) lie between 10 and 14 both ways and so count as inside; (30.5,
  // 30.5) does not.
  SecretArea area{10, 10, 14, 14, 0.5f};
  // The level's own list is kept and put back before the end, because secretAreas would otherwise
  // go on pointing at a local variable that is gone.
  SecretArea* levelAreas = secretAreas;
  const int32_t levelCount = secretAreaCount;
  secretAreas = &area;
  secretAreaCount = 1;
  localAt(30.5f, 30.5f);
  playerCount = 2;
  GameObject* other = player(1);
  KvTranslateMatrix(other->frame, 12.0f, 0.2f, 12.0f, kKvCombineReplace);
  other->state = 4;
  playerPart(1).team = 1;
  // The local player is outside and the other inside, so there is no mark, although team 1 has a
  // colour. Once the local player moves in as well, the colour appears.
  EXPECT_EQ(markerColour(other, nullptr, nullptr), -1);
  localAt(11.0f, 11.0f);
  EXPECT_EQ(markerColour(other, nullptr, nullptr), markerColours.team[1]) << "both inside";
  secretAreas = levelAreas;
  secretAreaCount = levelCount;
  playerCount = 1;
}

TEST_F(MapTest, ABeaconPulsesAsARingOfItsRootRadius) {
  // Static for the same reason as the passengers above: the lambda that reports the beacon has no
  // capture.
  static float radius = 0.0f;
  familyMarkerFields[kPoolCollectable] = [](const GameObject*, MarkerFields* out) {
    out->beaconRadius = radius;
    return 1;
  };
  GameObject* beacon = live(kPoolCollectable, 0, kTypeCollectable, 20.0f, 20.0f);
  beacon->kind = 0x40000;
  // The ring's radius is the square root of the reported radius times (clock mod 8) / 7. For 4 at
  // 1003 that is 2 x 3 / 7; for 9 at 1007 it is the full 3, and at 1008 it falls back to 0 with
  // its 36 points all on the centre. In state 5 the ring is still drawn though the item itself has
  // no colour; in state 1 there is neither.
  struct Case {
    float radius;
    uint32_t state;
    double clock;
    size_t points;
    double ring;  // its radius
    int32_t colour;
  } cases[] = {
      {4.0f, 3, 1003.0, 36, 2.0 * 3 / 7, markerColours.team[4]},
      {9.0f, 5, 1007.0, 36, 3.0, -1},
      {9.0f, 5, 1008.0, 36, 0.0, -1},
      {-4.0f, 3, 1003.0, 0, 0.0, markerColours.team[4]},  // no root: no ring
      {4.0f, 1, 1003.0, 0, 0.0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius);
    radius = c.radius;
    beacon->state = c.state;
    gameClock = c.clock;
    marks.clear();
    // Two results come from one call: the ring's points go to recordMark and the beacon's own
    // colour is returned.
    EXPECT_EQ(markerColour(beacon, recordMark, nullptr), c.colour);
    ASSERT_EQ(marks.size(), c.points);
    for (const Mark& m : marks) {
      // The ring has a colour of its own, team 1's, whatever the beacon's own mark has.
      EXPECT_EQ(m.colour, markerColours.team[1]);
      EXPECT_NEAR(std::hypot(m.x - 20.0, m.z - 20.0), c.ring, 1e-5);
    }
  }
  familyMarkerFields[kPoolCollectable] = nullptr;
}

TEST_F(MapTest, TheExitPointTakesItsColourFromTheFirstHoopsState) {
  const MarkerColours& c = markerColours;
  GameObject* first = object(kPoolBuildings, 0);
  GameObject* last = object(kPoolBuildings, 1);
  hoopList[0] = first;
  hoopList[1] = last;
  hoopCount = 2;
  // In states 1 and 4 the colour alternates with bit 1 of the clock: 1000 and 1001 give team 1's,
  // 1002 gives team 3's. State 5 does so only for a single player carrying humans; without them,
  // or in a network game, it is steadily team 2's. States 0 and 2 give the blink colour.
  struct Case {
    uint32_t state;
    double clock;
    int32_t humans;  // carried by the local player
    bool network;
    int32_t colour;
  } cases[] = {
      {1, 1000, 0, false, c.team[1]}, {1, 1002, 0, false, c.team[3]},
      {1, 1001, 0, false, c.team[1]}, {4, 1002, 0, false, c.team[3]},
      {5, 1000, 2, false, c.team[1]}, {5, 1002, 2, false, c.team[3]},
      {5, 1002, 0, false, c.team[2]}, {5, 1002, 2, true, c.team[2]},
      {0, 1000, 0, false, c.blink},   {2, 1000, 0, false, c.blink},
  };
  for (const Case& k : cases) {
    // State and clock packed into one number for the failure message: state 4 at 1002 reads 41002.
    SCOPED_TRACE(k.state * 10000 + int32_t(k.clock));
    first->state = k.state;
    // The last hoop is held at state 1 throughout. Were the colour taken from it, the cases of
    // state 0 and 2 at clock 1000 would give team 1's colour and not the blink colour.
    last->state = 1;
    gameClock = k.clock;
    playerPart(0).status->carriedCount[kCarriedHumans] = uint16_t(k.humans);
    networkGame = k.network ? 1 : 0;
    EXPECT_EQ(hoopMarkerColour(), k.colour);
  }
  networkGame = 0;
  // The exit is the last hoop; without hoops there is none, whatever the
  // list holds past its count.
  KvTranslateMatrix(last->frame, 40.0f, 0.0f, 41.0f, kKvCombineReplace);
  marks.clear();
  markerPass(recordMark, kMarkedTypes, nullptr);
  // One mark in all: the hoops count as one exit point and their buildings add nothing.
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].object, nullptr);
  EXPECT_EQ(marks[0].x, 40.0f);
  EXPECT_EQ(marks[0].z, 41.0f);
  hoopCount = 0;
  hoopList[0] = reinterpret_cast<GameObject*>(uintptr_t(0x10));  // not to be read
  marks.clear();
  markerPass(recordMark, kMarkedTypes, nullptr);
  EXPECT_TRUE(marks.empty());
  EXPECT_EQ(hoopMarkerColour(), -1);
  // The made-up pointer must not stay behind, where a test that raises the count would find it.
  hoopList[0] = nullptr;
}

// ---------------------------------------------------------------------------
// Sprites
// ---------------------------------------------------------------------------

// The sprites as the map draws them, row 0 first.
const char* const kFactoryship[11] = {"....###....", "...#####...", "..#######..", "....###....",
                                      "..#######..", "..#######..", "....###....", "..#######..",
                                      "..#######..", "....###....", "..#######.."};
// Eleven by eleven pixels, with a gap of five by five in the middle.
const char* const kExit[11] = {"###########", "###########", "###########", "###.....###",
                               "###.....###", "###.....###", "###.....###", "###.....###",
                               "###########", "###########", "###########"};

TEST_F(MapTest, TheSpritesTurnWithTheLookAndTheFixedOnesStand) {
  networkGame = 1;  // no hidden cells
  // Keeps the local player's own sprite off the map, so the middle shows just the sprite under
  // test.
  player(0)->state = 0;
  openMapScreen();
  const MapScreen& m = mapScreen;
  KvMatrix* frame = KvCreateMatrix();
  // The last four numbers turn a pixel offset into a row and column. Heading +z, the pixel (0, 5)
  // gives r = 5 - 5 = 0 and c = 5, so the nose is five pixels below the centre. Heading +x, the
  // pixel (5, 0) gives that same row and column, and the nose points right.
  struct Case {
    const char* what;
    int32_t turning, fixed;
    const char* const* rows;
    float lookX, lookZ;
    // Pixel (dx, dy) from the centre shows row r, column c of the sprite:
    int32_t rowOfDy, rowOfDx, colOfDx, colOfDy;  // r = 5 + rowOfDy dy + rowOfDx dx, likewise c
  } cases[] = {
      // Heading +z (down the map): row 0 ahead, below the centre.
      {"ship along +z", kSpriteFactoryship, kSpriteNone, kFactoryship, 0.0f, 1.0f, -1, 0, 1, 0},
      // Heading +x (right on the map): row 0 to the right.
      {"ship along +x", kSpriteFactoryship, kSpriteNone, kFactoryship, 1.0f, 0.0f, 0, -1, 0, -1},
      // No heading across the map: as along +z.
      {"ship looking up", kSpriteFactoryship, kSpriteNone, kFactoryship, 0.0f, 0.0f, -1, 0, 1, 0},
      {"exit", kSpriteNone, kSpriteExit, kExit, 1.0f, 0.0f, -1, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Draws the map afresh, which wipes the sprite of the case before.
    drawMapScreen();
    // Row 2 of the frame is the look. When x and z are both 0 it is given y = 1, a look straight
    // up that has no direction on the map.
    setFrameRow(frame, 2,
                KvV3d{c.lookX, c.lookZ == 0.0f && c.lookX == 0.0f ? 1.0f : 0.0f, c.lookZ});
    // Row 3 is the position. The middle of a world of 64 falls on the middle of the map, where the
    // pixels are then compared.
    setFrameRow(frame, 3, KvV3d{32.0f, 0.0f, 32.0f});
    // Colour 5 serves to recognise the sprite's pixels, so the map beneath must not show 5 in the
    // area compared.
    drawMapSprite(frame, c.turning, c.fixed, 5);
    const int32_t cx = m.x + m.width / 2, cy = m.y + m.height / 2;
    // Runs one pixel past the sprite on each side, so a stray pixel around it is caught too. The
    // range check on r and col comes first and keeps the lookup inside the eleven rows and
    // columns.
    for (int32_t dy = -6; dy <= 6; dy++)
      for (int32_t dx = -6; dx <= 6; dx++) {
        const int32_t r = 5 + c.rowOfDy * dy + c.rowOfDx * dx;
        const int32_t col = 5 + c.colOfDx * dx + c.colOfDy * dy;
        const bool set = r >= 0 && r <= 10 && col >= 0 && col <= 10 && c.rows[r][col] == '#';
        EXPECT_EQ(viewPixel(cx + dx, cy + dy) == 5, set) << dx << "," << dy;
      }
  }
  KvDestroyMatrix(frame);
  networkGame = 0;
}

TEST_F(MapTest, ASinglePlayersMarkerPulsesFromRedToBlueAndBack) {
  localAt(32.0f, 32.0f, 0.0f, 1);
  revealExploredCells();
  openMapScreen();
  const MapScreen& m = mapScreen;
  // The index into the ramp is how far the clock mod 64 is from 32: 1024 gives 0 and so 32, 1056
  // gives 32 and so 0, 1072 gives 48 and so 16. At 1087.9 it is 63.9, and the fraction is dropped
  // to give 31. One pulse takes 64 units of the clock.
  struct Case {
    double clock;
    int32_t ramp;
  } cases[] = {{1024.0, 32}, {1056.0, 0}, {1072.0, 16}, {1087.9, 31}, {1040.0, 16}};
  const int32_t cx = m.x + m.width / 2, cy = m.y + m.height / 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clock);
    gameClock = c.clock;
    drawMapScreen();
    EXPECT_EQ(viewPixel(cx, cy), m.ramp[c.ramp]);
  }
  // The ramp runs from red to blue.
  EXPECT_EQ(m.ramp[0], nearestDeviceColour(std::array<float, 3>{1, 0, 0}.data()));
  // The unnamed array lives until the whole statement is done, so the pointer taken from it is
  // good for the call.
  EXPECT_EQ(m.ramp[32], nearestDeviceColour(std::array<float, 3>{0, 0, 1}.data()));
}

// ---------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------

TEST_F(MapTest, TheMapKeyOpensAndClosesItAndQuitOnlyClosesIt) {
  localAt(20.5f, 20.5f);
  // Taken before the map opens, as the measure for both the engine's palette while it is open and
  // the fade's target after it closes.
  uint8_t level[kPaletteBytes];
  ASSERT_NE(KvGetPaletteEntries(0, 256, level), nullptr);
  setViewMode(kViewTilted);
  pressMapKey();
  // The view beneath is kept in the mode itself. The -1 keeps view 0 apart too: the cockpit
  // becomes -1, where a plain minus sign would leave it at 0.
  EXPECT_EQ(viewMode, -1 - kViewTilted);
  EXPECT_NE(mapScreen.map, nullptr);
  for (KvRaster* legend : mapScreen.legends) EXPECT_NE(legend, nullptr);
  // The map's palette is faded to, the engine's stays the level's.
  uint8_t now[kPaletteBytes];
  ASSERT_NE(KvGetPaletteEntries(0, 256, now), nullptr);
  // Entries are four bytes apart and three are compared, the colour itself; the fourth byte is
  // left out.
  for (int32_t i = 0; i < 256; i++) EXPECT_EQ(std::memcmp(now + i * 4, level + i * 4, 3), 0) << i;
  pressMapKey();
  EXPECT_EQ(viewMode, kViewTilted) << "back to the view it was opened from";
  EXPECT_EQ(mapScreen.map, nullptr);
  // After closing, the fade must head back to the level's colours. The ten entries at each end of
  // the palette are not part of this check.
  for (int32_t i = 10; i < 246; i++) {
    EXPECT_FLOAT_EQ(paletteFader.target[i][0], level[i * 4]) << i;
    EXPECT_FLOAT_EQ(paletteFader.target[i][2], level[i * 4 + 2]) << i;
  }
  // Quit with the map open only closes it; from the cockpit the panels
  // come back in.
  setViewMode(kViewCockpit);
  pressMapKey();
  EXPECT_EQ(viewMode, -1);
  standInPlayKeyDown(kKeyEscape, 0, 0);
  EXPECT_EQ(viewMode, kViewCockpit);
  // Escape was used up by closing the map: play goes on.
  EXPECT_EQ(ScreenMode, kModePlay);
  // A view key with the map open closes it too, into that view.
  pressMapKey();
  standInPlayKeyDown(kKeyF1 + 8, 0, 0);
  EXPECT_EQ(viewMode, kViewChase);
  EXPECT_EQ(mapScreen.map, nullptr);
}

TEST_F(MapTest, TheViewKeysChooseTheirViewsAndTheLastLevelRefusesTheTopViewAndTheMap) {
  localAt(20.5f, 20.5f);
  // The view for each of F1 to F9 in turn. The last one, F9, leaves view 1 set, which the checks
  // on the last level then expect to find unchanged.
  const int32_t views[9] = {0, 7, 6, 9, 2, 3, 4, 5, 1};
  for (int32_t k = 0; k < 9; k++) {
    standInPlayKeyDown(kKeyF1 + k, 0, 0);
    EXPECT_EQ(viewMode, views[k]) << "F" << k + 1;
  }
  currentLevel = kLastLevel;
  standInPlayKeyDown(kKeyF1 + 2, 0, 0);
  EXPECT_EQ(viewMode, 1) << "no straight-down view on the last level";
  pressMapKey();
  EXPECT_EQ(viewMode, 1) << "and no map";
  // F4 still works on the last level, so it is the single views that are refused and not the view
  // keys as such.
  standInPlayKeyDown(kKeyF1 + 3, 0, 0);
  EXPECT_EQ(viewMode, 9);
  currentLevel = 0;
}

TEST_F(MapTest, TheHudToggleWorksOutsideTheCockpitOnly) {
  localAt(20.5f, 20.5f);
  ASSERT_EQ(viewMode, 0);
  hudPanelsOn = 1;
  standInPlayKeyDown('R', 0, 0);
  EXPECT_EQ(hudPanelsOn, 1) << "not in the cockpit";
  pressMapKey();
  ASSERT_EQ(viewMode, -1);
  standInPlayKeyDown('R', 0, 0);
  EXPECT_EQ(hudPanelsOn, 1) << "nor with the map open over it";
  pressMapKey();
  ASSERT_EQ(viewMode, 0);
  EXPECT_EQ(hudPanels[kPanelWeapon].moving, 0) << "closing the map onto its view moves nothing";
  setViewMode(kViewChase);
  // Panels slide a step with each draw; twelve draws are enough for the radar to arrive here, and
  // to leave or return further down.
  for (int32_t k = 0; k < 12; k++) drawHud(1);
  ASSERT_EQ(hudPanels[kPanelRadar].background.mode, kHudKeyed);
  standInPlayKeyDown('R', 0, 0);
  EXPECT_EQ(hudPanelsOn, 0);
  // Text 95 reports the panels switched off and text 94 switched on. The line is set to last 24
  // units of the clock from the key press.
  EXPECT_STREQ(statusLineText, LanguageStrings[95]);
  EXPECT_EQ(statusLineEnd, float(gameClock + 24.0));
  for (int32_t k = 0; k < 12; k++) drawHud(1);
  EXPECT_EQ(hudPanels[kPanelRadar].background.mode, kHudHidden) << "the radar slid away";
  standInPlayKeyDown('R', 0, 0);
  EXPECT_EQ(hudPanelsOn, 1);
  EXPECT_STREQ(statusLineText, LanguageStrings[94]);
  EXPECT_EQ(hudPanels[kPanelRadar].background.mode, kHudKeyed) << "drawn at once";
  for (int32_t k = 0; k < 12; k++) drawHud(1);
  EXPECT_EQ(hudPanels[kPanelRadar].offsetX, 0);
  EXPECT_EQ(hudPanels[kPanelWeapon].background.mode, kHudHidden) << "only the radar comes back";
}

// The map's files, moved aside for a test and put back after it.
struct MovedAside {
  std::string path, aside;
  // The file must be there, since a rename that fails throws and ends the test before anything has
  // been moved.
  explicit MovedAside(const std::string& p) : path(p), aside(p + ".aside") {
    std::filesystem::rename(path, aside);
  }
  // Runs on each way out of the block, a failed ASSERT included, so the next block and later tests
  // find the file in its place.
  ~MovedAside() { std::filesystem::rename(aside, path); }
};

TEST_F(MapTest, AMissingMapFileOrSectionLeavesTheMapWithoutItsPicture) {
  localAt(20.5f, 20.5f);
  revealExploredCells();
  {
    // Two files of the same name are involved: this one holds the level's map, and the one under
    // english/ holds the title legend. Each block moves one of them and checks that the other's
    // pictures still load.
    MovedAside level(kMapFile);
    ::testing::internal::CaptureStderr();
    openMapScreen();
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("MAPS8.KVB"), std::string::npos) << report;
    EXPECT_EQ(mapScreen.map, nullptr);
    EXPECT_NE(mapScreen.legends[3], nullptr);
    // Nothing is compared here; drawing and closing just have to get through with a null map, as
    // they must with a null legend in the next block.
    drawMapScreen();
    closeMapScreen();
  }
  {
    MovedAside title(std::string("english/") + kMapFile);
    ::testing::internal::CaptureStderr();
    openMapScreen();
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("MAPS8.KVB"), std::string::npos) << report;
    EXPECT_NE(mapScreen.map, nullptr) << "the level's map all the same";
    EXPECT_EQ(mapScreen.legends[0], nullptr);
    drawMapScreen();
    closeMapScreen();
  }
  // A level the file has no map for: the section is reported.
  currentLevel = 18;
  ::testing::internal::CaptureStderr();
  openMapScreen();
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("68"), std::string::npos) << report;
  EXPECT_EQ(mapScreen.map, nullptr);
  closeMapScreen();
  currentLevel = 0;
}

// A level that ends with the map open leaves none of its pictures behind
// (the engine that held them goes with the program), and the next level
// starts in the view the map was opened from.
TEST_F(MapTest, ALevelReleasedWithTheMapOpenTakesItsPicturesWithIt) {
  localAt(20.5f, 20.5f);
  setViewMode(kViewChase);
  pressMapKey();
  ASSERT_NE(mapScreen.map, nullptr);
  // Counted with the map's pictures loaded, so that the release must bring the number down.
  const int32_t live = surfacesLiveObjects();
  releaseplay();
  EXPECT_EQ(mapScreen.map, nullptr);
  for (KvRaster* legend : mapScreen.legends) EXPECT_EQ(legend, nullptr);
  EXPECT_LT(surfacesLiveObjects(), live);
  // A level is started again, so the test ends with one loaded as the other tests do.
  ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
  EXPECT_EQ(viewMode, 0) << "the level's reset closes the map into the cockpit";
}

// The map of level 1 with a few markers, the factory ship, the exit and the
// player, part explored.
TEST_F(MapTest, ThePicture) {
  // One checksum for each screen width, as the picture differs with the size. Position, heading
  // and clock are all set below, so the picture comes out the same on each run.
  struct Case {
    int32_t width;
    uint64_t checksum;
  } cases[] = {{320, 0xa3bb45a1e88cf571ull}, {640, 0xf48192d9cbb37234ull}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    playAt(c.width);
    exploreNothing();
    // Three discs ten cells apart, each reaching six cells from its middle, overlap into one
    // explored band. The player is moved merely to reveal them; its final place and heading come
    // after. The human, the spider, the ship and the exit all stand inside the band, so none is
    // hidden.
    for (float x : {20.5f, 30.5f, 40.5f}) {
      localAt(x, 24.0f);
      revealExploredCells();
    }
    localAt(40.5f, 24.0f, 60.0f, kPlayerGround);
    live(kPoolHuman, 0, kTypeHuman, 22.0f, 26.0f);
    live(kPoolSpider, 0, kTypeSpider, 33.0f, 20.0f);
    GameObject* ship = live(kPoolFactoryship, 0, kTypeFactoryship, 28.0f, 28.0f);
    // Combined before the frame's existing move, so the ship turns on the spot and stays at (28,
    // 28).
    KvRotateMatrix(ship->frame, 0.0f, 1.0f, 0.0f, 135.0f, kKvCombinePre);
    GameObject* hoop = object(kPoolBuildings, 0);
    hoop->typeCode = kTypeBuilding;
    hoop->state = 1;
    KvTranslateMatrix(hoop->frame, 17.0f, 0.0f, 22.0f, kKvCombineReplace);
    hoopList[0] = hoop;
    hoopCount = 1;
    gameClock = 1040.0;
    openMapScreen();
    stepPaletteFade(10.0f);
    drawMapScreen();
    EXPECT_TRUE(matchesGolden(capturedPicture(), c.checksum, std::to_string(c.width)));
    // Closes the map, so that the next width opens it anew at its own size.
    setViewMode(kViewCockpit);
    hoopCount = 0;
  }
}

}  // namespace
