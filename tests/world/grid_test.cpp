/*
 * Checks the arithmetic that folds coordinates into a world 64 units round, and the 65 by 65 grid
 * of cells whose linked lists hold the objects standing in them. The wrapping tests compare exact
 * floats, against tables or against loopWrap as the reference. The grid tests place pool objects,
 * link or move them, and read the outcome from places that have to agree: the cell's head pointer,
 * the object's links and its wrapped position. Cells are indexed row first, so z picks the first
 * index and x the second. Row and column 64 repeat row and column 0 for the terrain, and objects
 * are not linked into them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "shell/random.h"
#include "tests/world/world_fixture.h"
#include "world/grid.h"

namespace {

using GridTest = WorldTest;

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The stated loop, each sum rounded to single precision; only for values
// where it ends.
float loopWrap(float x) {
  while (x < 0.0f) x = float(double(x) + 64.0);
  while (x >= 64.0f) x = float(double(x) - 64.0);
  // Negative zero fails both comparisons and comes back with its sign. A tiny negative such as
  // -1e-9 rounds to exactly 64 in the first loop, which is why the second loop has to follow it
  // and take the value to 0.
  return x;
}

TEST(WrapTest, PositionsFoldIntoTheWorld) {
  // The two large negatives sit at the edge of what steps of 64 can reach: floats just below 2^30
  // in magnitude are 64 apart, so -2^30 can still climb to 0 exactly. 1000000.5 is 15625 * 64 +
  // 0.5 and keeps its half.
  struct Case {
    float in, out;
  } cases[] = {
      {-0.5f, 63.5f}, {64.0f, 0.0f},          {-64.5f, 63.5f},        {127.75f, 63.75f},
      {0.0f, 0.0f},   {63.999f, 63.999f},     {-128.0f, 0.0f},        {1000000.5f, 0.5f},
      {-1e-9f, 0.0f}, {-1073741824.0f, 0.0f}, {-1073741760.0f, 0.0f},
  };
  for (const Case& c : cases) {
    // The same input on x and z checks both axes at once; y must come through untouched.
    KvV3d p = {c.in, 5.0f, c.in};
    EXPECT_TRUE(wrapPosition(&p)) << c.in;
    EXPECT_EQ(p.x, c.out) << c.in;
    EXPECT_EQ(p.z, c.out) << c.in;
    EXPECT_EQ(p.y, 5.0f);
  }
  // Equality treats -0 and 0 as the same, so the kept sign has to be read with signbit.
  KvV3d zero = {-0.0f, 0.0f, -0.0f};
  EXPECT_TRUE(wrapPosition(&zero));
  EXPECT_TRUE(std::signbit(zero.x));
  EXPECT_TRUE(std::signbit(zero.z));
}

TEST(WrapTest, TheFoldGivesTheLoopsResultWhereverTheLoopEnds) {
  std::vector<float> values;
  // About -148 to 148, more than two worlds to either side, in steps that are mostly inexact in
  // binary.
  for (int i = -4000; i <= 4000; i++) values.push_back(float(i) * 0.0371f);
  // Floats just below 64 are about 4e-6 apart, so -1e-3 folds to a value under 64 while -1e-7
  // rounds up to 64 and ends at 0. The nextafter value is the largest float that must stay as it
  // is.
  for (float tiny : {1e-3f, 1e-7f, 3e-8f, 1e-20f, 1e-38f, 1e-45f}) {
    values.push_back(-tiny);
    values.push_back(-64.0f - tiny);
    values.push_back(64.0f + tiny);
    values.push_back(std::nextafter(64.0f, 0.0f));
  }
  for (float big : {65536.3f, 8388607.5f, 16777215.0f, 33554430.0f})
    values.insert(values.end(), {big, -big});
  // Just past 2^30 the loop ends only where a step rounds to a value it can
  // leave (here -(2^30 + 128) rounds up to -2^30).
  values.push_back(-1073741952.0f);
  // One step down gives 2^30 + 64, halfway between two floats, and the tie goes to the even one,
  // 2^30, from which the loop can go on.
  values.push_back(1073741952.0f);
  for (float v : values) {
    KvV3d p = {v, 0.0f, v};
    ASSERT_TRUE(wrapPosition(&p)) << v;
    EXPECT_EQ(p.x, loopWrap(v)) << v;
  }
}

TEST(WrapTest, PositionsThatNoStepCanMoveAreRefused) {
  // -1073742080 is -(2^30 + 256). Floats there are 128 apart, so adding 64 lands on a tie that
  // rounds back to the same value and the loop would never move. The other finite values have
  // still wider gaps, and infinity and NaN do not change by a step either.
  const float cases[] = {kInfinity, -kInfinity, std::nanf(""), -1073742080.0f,
                         3e9f,      -3e9f,      1e30f,         -std::numeric_limits<float>::max()};
  for (float bad : cases) {
    KvV3d p = {bad, 1.0f, 10.0f};
    EXPECT_FALSE(wrapPosition(&p)) << bad;
    // The bytes are compared because NaN is not equal to itself.
    EXPECT_EQ(std::memcmp(&p.x, &bad, sizeof bad), 0) << bad;
    EXPECT_EQ(p.z, 10.0f) << "a refused position keeps both coordinates";
    // Here x could be folded to 63.5 but z cannot, so x must not be written before both are known
    // to be good.
    KvV3d q = {-0.5f, 1.0f, bad};
    EXPECT_FALSE(wrapPosition(&q)) << bad;
    EXPECT_EQ(q.x, -0.5f);
  }
}

// One step of 64 at most, into -32 up to but not including 32 when the input is near enough. 100
// becomes 36 and not -28, so wrapDelta suits only differences of positions that are already
// wrapped.
TEST(WrapTest, DeltasTakeOneStep) {
  struct Case {
    float in, out;
  } cases[] = {{40.0f, -24.0f}, {-32.0f, -32.0f}, {100.0f, 36.0f},   {-40.0f, 24.0f},
               {31.5f, 31.5f},  {32.0f, -32.0f},  {-100.0f, -36.0f}, {0.0f, 0.0f}};
  for (const Case& c : cases) {
    KvV3d d = {c.in, 77.0f, c.in};
    wrapDelta(&d);
    EXPECT_EQ(d.x, c.out) << c.in;
    EXPECT_EQ(d.z, c.out) << c.in;
    EXPECT_EQ(d.y, 77.0f);
  }
}

// Unlike wrapDelta this folds from any finite distance: 160 - 3 * 64 = -32, and 1e9 is an exact
// multiple of 64, hence 0. The half way point 32 goes to -32, the same end of the range as above.
// Infinity and NaN come back as they are.
TEST(WrapTest, DifferencesBetweenObjectsGoTheShorterWayRound) {
  struct Case {
    float in, out;
  } cases[] = {{100.0f, -28.0f}, {-100.0f, 28.0f}, {32.0f, -32.0f}, {-32.0f, -32.0f},
               {160.0f, -32.0f}, {31.9f, 31.9f},   {-63.5f, 0.5f},  {1e9f, 0.0f}};
  for (const Case& c : cases) EXPECT_EQ(shorterWay(c.in), c.out) << c.in;
  EXPECT_TRUE(std::isinf(shorterWay(kInfinity)));
  EXPECT_TRUE(std::isnan(shorterWay(std::nanf(""))));
}

TEST(WrapTest, RandomUnitIsOneDrawInStepsOf1024ths) {
  bsdSrandom(1);
  std::vector<int32_t> draws;
  for (int i = 0; i < 200; i++) draws.push_back(bsdRandom());
  // Seeding again replays the same sequence, so draw i must explain randomUnit call i. A call that
  // took two draws, or none, would put the rest out of step. The low ten bits give at most 1023 /
  // 1024, which keeps the result under 1.
  bsdSrandom(1);
  for (int32_t draw : draws) {
    const float u = randomUnit();
    EXPECT_EQ(u, float(draw & 0x3FF) / 1024.0f);
    EXPECT_GE(u, 0.0f);
    EXPECT_LT(u, 1.0f);
  }
}

// The objects of a cell's list from its head, checking the back links.
std::vector<GameObject*> listOf(WorldCell* cell) {
  std::vector<GameObject*> out;
  GameObject* previous = nullptr;
  // The limit of 100 ends the walk on a list that loops, so that a broken link shows as a failed
  // comparison and not as a hang.
  for (GameObject* o = cell->objects; o && out.size() < 100; o = o->cellNext) {
    EXPECT_EQ(o->cellPrev, previous);
    EXPECT_EQ(o->cell, cell);
    out.push_back(o);
    previous = o;
  }
  return out;
}

TEST_F(GridTest, ObjectsJoinTheHeadOfTheirCellsListAndLeaveFromAnywhere) {
  WorldCell* cell = &worldGrid[7][9];
  GameObject* a = object(kPoolHuman, 0);
  GameObject* b = object(kPoolHuman, 1);
  GameObject* c = object(kPoolHuman, 2);
  // Each link goes in front, so adding a, b, c gives c, b, a. Removing the head, the middle and
  // the tail takes the three different repairs of a doubly linked list.
  struct Case {
    const char* what;
    int leaving;  // 0 a, 1 b, 2 c
    std::vector<GameObject*> left;
  } cases[] = {{"the head", 2, {b, a}}, {"the middle", 1, {c, a}}, {"the tail", 0, {c, b}}};
  for (const Case& k : cases) {
    for (GameObject* o : {a, b, c}) place(o, 9.5f, 0.0f, 7.5f);
    linkObjectToCell(cell, a);
    linkObjectToCell(cell, b);
    linkObjectToCell(cell, c);
    EXPECT_EQ(listOf(cell), (std::vector<GameObject*>{c, b, a})) << k.what;
    GameObject* leaving = std::vector<GameObject*>{a, b, c}[k.leaving];
    unlinkObjectFromCell(cell, leaving);
    EXPECT_EQ(listOf(cell), k.left) << k.what;
    EXPECT_EQ(leaving->cell, nullptr);
    EXPECT_EQ(leaving->cellNext, nullptr);
    EXPECT_EQ(leaving->cellPrev, nullptr);
    // One of the three is already out, so this also checks that unlinking an object that is in no
    // list does no harm.
    for (GameObject* o : {a, b, c}) unlinkObjectFromCell(cell, o);
    EXPECT_EQ(cell->objects, nullptr) << k.what;
  }
  // Null cells and null objects are accepted and change nothing.
  unlinkObjectFromCell(nullptr, a);
  unlinkObjectFromCell(cell, nullptr);
  linkObjectToCell(cell, nullptr);
  EXPECT_EQ(cell->objects, nullptr);
}

TEST_F(GridTest, ACellThatCannotHoldObjectsGivesWayToTheCellUnderThePosition) {
  WorldCell outside{};
  // A cell's number is row * 65 + column. A given cell is used only if its number is at most 4096
  // and it is no duplicate: row 63 column 1 is 63 * 65 + 1 = 4096 and passes, column 10 is 4105
  // and does not. Otherwise the position is wrapped, written back to the object and used to choose
  // the cell. The first case shows that an accepted cell is not compared with the position.
  struct Case {
    const char* what;
    WorldCell* given;
    KvV3d position;
    WorldCell* linked;
    KvV3d after;
  } cases[] = {
      {"a real cell is taken as given",
       &worldGrid[5][6],
       {40.5f, 0, 2.5f},
       &worldGrid[5][6],
       {40.5f, 0, 2.5f}},
      {"no cell", nullptr, {-0.5f, 1, 70.25f}, &worldGrid[6][63], {63.5f, 1, 6.25f}},
      {"column 64", &worldGrid[5][64], {0.25f, 0, 5.5f}, &worldGrid[5][0], {0.25f, 0, 5.5f}},
      {"row 64", &worldGrid[64][3], {3.5f, 0, 64.0f}, &worldGrid[0][3], {3.5f, 0, 0.0f}},
      {"past the first 4097 cells",
       &worldGrid[63][10],
       {2.5f, 0, 2.5f},
       &worldGrid[2][2],
       {2.5f, 0, 2.5f}},
      {"the last of the first 4097",
       &worldGrid[63][1],
       {2.5f, 0, 2.5f},
       &worldGrid[63][1],
       {2.5f, 0, 2.5f}},
      {"a cell outside the grid",
       &outside,
       {130.0f, 0, -1.0f},
       &worldGrid[63][2],
       {2.0f, 0, 63.0f}},
  };
  for (const Case& c : cases) {
    GameObject* o = object(kPoolBolt, 0);
    place(o, c.position.x, c.position.y, c.position.z);
    linkObjectToCell(c.given, o);
    EXPECT_EQ(o->cell, c.linked) << c.what;
    EXPECT_EQ(c.linked->objects, o) << c.what;
    const KvV3d p = objectPosition(o);
    EXPECT_EQ(p.x, c.after.x) << c.what;
    EXPECT_EQ(p.y, c.after.y) << c.what;
    EXPECT_EQ(p.z, c.after.z) << c.what;
    // The cases share one object, which has to be free again before the next placement.
    unlinkObjectFromCell(o->cell, o);
  }
  EXPECT_EQ(outside.objects, nullptr);

  // A position that cannot be wrapped links nowhere.
  GameObject* o = object(kPoolBolt, 1);
  // Without a usable cell the position is the last resort, and infinity cannot be folded.
  place(o, kInfinity, 0.0f, 3.0f);
  linkObjectToCell(nullptr, o);
  EXPECT_EQ(o->cell, nullptr);
}

TEST_F(GridTest, LinkingALinkedObjectMovesItInsteadOfLoopingTheList) {
  GameObject* a = object(kPoolHuman, 0);
  GameObject* b = object(kPoolHuman, 1);
  place(a, 1.5f, 0, 1.5f);
  place(b, 1.5f, 0, 1.5f);
  linkObjectToCell(&worldGrid[1][1], a);
  linkObjectToCell(&worldGrid[1][1], b);
  // The list is b, a at this point. Without leaving it first, a would point to b while b still
  // points to a; leaving and joining again gives a, b.
  linkObjectToCell(&worldGrid[1][1], a);
  EXPECT_EQ(listOf(&worldGrid[1][1]), (std::vector<GameObject*>{a, b}));
  linkObjectToCell(&worldGrid[2][1], b);
  EXPECT_EQ(listOf(&worldGrid[1][1]), (std::vector<GameObject*>{a}));
  EXPECT_EQ(listOf(&worldGrid[2][1]), (std::vector<GameObject*>{b}));
}

TEST_F(GridTest, UnlinkingThroughTheWrongCellStillEmptiesTheRightOne) {
  GameObject* a = object(kPoolHuman, 0);
  place(a, 1.5f, 0, 1.5f);
  linkObjectToCell(&worldGrid[1][1], a);
  // The head pointer to clear belongs to the cell the object itself records, not to the one passed
  // in.
  unlinkObjectFromCell(&worldGrid[9][9], a);
  EXPECT_EQ(worldGrid[1][1].objects, nullptr);
  EXPECT_EQ(a->cell, nullptr);
}

TEST_F(GridTest, ObjectsMoveBetweenCellsAsTheirPositionsDo) {
  GameObject* o = object(kPoolSoldier, 0);
  GameObject* other = object(kPoolSoldier, 1);
  putInWorld(other, 10.5f, 0, 10.5f);
  putInWorld(o, 10.2f, 0, 10.9f);
  // The first place is in the same cell as before and the later ones each in another. At x = 64
  // the object must land in column 0 with x written back as 0.
  struct Case {
    KvV3d position;
    WorldCell* cell;
    float wrappedX;
  } cases[] = {
      {{10.7f, 0, 10.1f}, &worldGrid[10][10], 10.7f},
      {{11.0f, 0, 10.1f}, &worldGrid[10][11], 11.0f},
      {{11.9f, 0, 63.9f}, &worldGrid[63][11], 11.9f},
      {{64.0f, 0, 63.9f}, &worldGrid[63][0], 0.0f},  // the duplicate column wraps
      {{0.5f, 0, 0.5f}, &worldGrid[0][0], 0.5f},
  };
  for (const Case& c : cases) {
    place(o, c.position.x, c.position.y, c.position.z);
    updateObjectCell(o);
    EXPECT_EQ(o->cell, c.cell) << c.position.x << " " << c.position.z;
    EXPECT_EQ(c.cell->objects, o);
    EXPECT_EQ(objectPosition(o).x, c.wrappedX);
  }
  // The object that stayed behind must be alone, with its links repaired.
  EXPECT_EQ(listOf(&worldGrid[10][10]), (std::vector<GameObject*>{other}));
}

TEST_F(GridTest, TheLevelResetClearsTheCellsAndSetsTheirEdgeFlags) {
  GameObject* o = object(kPoolHuman, 0);
  for (auto& row : worldGrid)
    for (WorldCell& cell : row) {
      // Everything is filled beforehand, so a bit that is clear afterwards was cleared by the
      // reset.
      cell.flags = 0xFF;
      cell.edgeFlags = 0x3F;
      cell.objects = o;
    }
  resetWorldGrid();
  // Real cells carry 0x01, with 0x10 added in column 0, 0x08 in column 63, 0x04 in row 0 and 0x02
  // in row 63: the corner (63, 0) is 0x01 + 0x08 + 0x04 = 0x0D. The duplicates keep 0x3F.
  struct Case {
    int32_t column, row;
    uint8_t edge;
  } cases[] = {{0, 0, 0x15}, {63, 0, 0x0D}, {0, 63, 0x13}, {63, 63, 0x0B},
               {5, 5, 0x01}, {64, 3, 0x3F}, {3, 64, 0x3F}, {64, 64, 0x3F}};
  for (const Case& c : cases) {
    const WorldCell& cell = worldGrid[c.row][c.column];
    EXPECT_EQ(cell.edgeFlags, c.edge) << c.column << "," << c.row;
    if (c.column < 64 && c.row < 64) {
      EXPECT_EQ(cell.flags, 0x60) << "the surface kind stays";
      EXPECT_EQ(cell.objects, nullptr);
    }
  }
}

TEST_F(GridTest, TheEdgeRowAndColumnRepeatRowAndColumnZero) {
  for (int32_t i = 0; i < 64; i++) {
    setHeight(0, i, float(100 + i));
    setHeight(i, 0, float(200 + i));
    // The values run from 0x80 to 0x94 and leave the surface bits 0x60 clear, so no vertex here
    // counts as water and the heights are copied unchanged.
    worldGrid[i][0].flags = uint8_t(0x80 | i % 21);
  }
  GameObject* o = object(kPoolHuman, 0);
  // An object in cell (0, 0) shows that the copy takes the terrain but not the list head; two
  // cells with the same list would break the back links.
  putInWorld(o, 0.5f, 0, 0.5f);
  completeWorldGridEdges();
  // Starts at 1 because the setup writes the height of (0, 0) twice; the corner is compared
  // separately below.
  for (int32_t i = 1; i < 64; i++) {
    EXPECT_EQ(worldGrid[i][64].height, float(100 + i)) << i;
    EXPECT_EQ(worldGrid[i][64].flags, worldGrid[i][0].flags) << i;
    EXPECT_EQ(worldGrid[64][i].height, float(200 + i)) << i;
    EXPECT_EQ(worldGrid[i][64].edgeFlags & kCellDuplicate, kCellDuplicate) << i;
    EXPECT_EQ(worldGrid[64][i].edgeFlags & kCellDuplicate, kCellDuplicate) << i;
  }
  EXPECT_EQ(worldGrid[64][64].height, worldGrid[0][0].height);
  EXPECT_EQ(worldGrid[0][64].objects, nullptr);
  EXPECT_EQ(worldGrid[64][0].objects, nullptr);
  EXPECT_EQ(worldGrid[0][0].objects, o);

  // Nothing ever links into a duplicate, before or after the copy.
  linkObjectToCell(&worldGrid[0][64], o);
  EXPECT_EQ(o->cell, &worldGrid[0][0]);
}

TEST_F(GridTest, WaterCellsSinkTheirVertex) {
  // Surface kind 1 over columns 10..13 and rows 20..23, and over columns 63
  // and 0 of rows 30 and 31 (across the edge), all 5 units high.
  const auto water = [](int32_t column, int32_t row) {
    worldGrid[row][column].flags = uint8_t(1 << kCellSurfaceShift);
    worldGrid[row][column].height = 5.0f;
  };
  for (int32_t row = 20; row <= 23; row++)
    for (int32_t column = 10; column <= 13; column++) water(column, row);
  for (int32_t row = 30; row <= 31; row++) {
    water(63, row);
    water(0, row);
  }
  // Marked before: its height is not touched again.
  worldGrid[22][12].edgeFlags |= kCellSunken;
  completeWorldGridEdges();
  // A vertex sinks when the water also lies on its lower column and lower row side: (11, 21) does,
  // while (10, 21) has dry column 9 beside it and (11, 20) dry row 19. The neighbours wrap, so (0,
  // 31) finds its water in column 63.
  struct Case {
    int32_t column, row;
    bool sunken;
    float height;
  } cases[] = {
      {11, 21, true, 0.0f},  {13, 23, true, 0.0f},  {12, 22, true, 5.0f},
      {10, 21, false, 5.0f}, {11, 20, false, 5.0f}, {10, 20, false, 5.0f},
      {0, 31, true, 0.0f},   {0, 30, false, 5.0f},  {63, 31, false, 5.0f},
  };
  for (const Case& c : cases) {
    const WorldCell& cell = worldGrid[c.row][c.column];
    EXPECT_EQ((cell.edgeFlags & kCellSunken) != 0, c.sunken) << c.column << "," << c.row;
    EXPECT_EQ(cell.height, c.height) << c.column << "," << c.row;
  }

  // The same terrain again sets the sunken heights back to 0, within 0..62.
  for (int32_t row = 20; row <= 23; row++)
    for (int32_t column = 10; column <= 13; column++) setHeight(column, row, 3.0f);
  // Marked by hand in column 63, outside the restored range, so its new height of 3 has to stay.
  worldGrid[40][63].edgeFlags |= kCellSunken;
  setHeight(63, 40, 3.0f);
  restoreSunkenVertices();
  EXPECT_EQ(worldGrid[21][11].height, 0.0f);
  EXPECT_EQ(worldGrid[22][12].height, 0.0f);
  EXPECT_EQ(worldGrid[20][10].height, 3.0f);
  EXPECT_EQ(worldGrid[40][63].height, 3.0f);
}

TEST_F(GridTest, CellNumbersAndNeighbourStepsStayOnTheRealCells) {
  // 3 * 65 + 7 = 202, the extra column counting in each row. Pointers outside the grid, null
  // included, give -1.
  EXPECT_EQ(worldCellNumber(&worldGrid[3][7]), 202);
  EXPECT_EQ(worldCellNumber(&worldGrid[64][64]), 4224);
  EXPECT_EQ(worldCellNumber(nullptr), -1);
  WorldCell outside{};
  EXPECT_EQ(worldCellNumber(&outside), -1);
  // worldCellAt takes the column first and wraps both: -1 becomes 63 and 64 becomes 0.
  EXPECT_EQ(worldCellAt(-1, 64), &worldGrid[0][63]);
  struct Case {
    int32_t column, row;
    WorldCell* (*step)(WorldCell*);
    int32_t toColumn, toRow;
  } cases[] = {
      {63, 5, nextColumnCell, 0, 5}, {0, 5, previousColumnCell, 63, 5},
      {5, 63, nextRowCell, 5, 0},    {5, 0, previousRowCell, 5, 63},
      {7, 7, nextColumnCell, 8, 7},  {7, 7, previousRowCell, 7, 6},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.step(&worldGrid[c.row][c.column]), &worldGrid[c.toRow][c.toColumn])
        << c.column << "," << c.row;
}

}  // namespace
