// The buildings: type names and kinds, placement by height code, the
// collision shapes and top plane of every kind, and the pool operations.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "tests/actors/building_fixture.h"
#include "world/grid.h"
#include "world/objectref.h"
#include "world/terrain.h"

namespace {

// ---------------------------------------------------------------------------
// Type names
// ---------------------------------------------------------------------------

TEST_F(BuildingTest, TypeNamesChooseTheFamilyKindStrengthAndHeightCode) {
  // Rows where matches is false expect the fallback: the plain building type, strength 1000,
  // height code -4 and the kind left alone. The near-duplicates guard the comparison length:
  // m5rock14 must give 52, not the 50 of m5rock1, and m4pyra2 gives 43 against 42 for m4pyra.
  struct Case {
    const char* name;
    bool matches;
    uint32_t typeCode;
    int32_t kind;  // -1: the kind the record held (7)
    int32_t strength;
    float code;
  } cases[] = {
      {"ROPE", false, kTypeBuilding, -1, 1000, -4.0f},  // case-sensitive
      {"M1HUT", true, kTypeBuilding, 12, 200, -4.0f},   // case ignored
      {"m5rock14", true, kTypeBuilding, 52, 10000, -4.0f},
      {"m5rock1", true, kTypeBuilding, 50, 10000, -4.0f},
      {"m4pyra2", true, kTypeBuilding, 43, 500, -4.0f},
      {"m4pyra", true, kTypeBuilding, 42, 500, -4.0f},
      {"volcanic", true, kTypeVolcano, -1, 10000, -4.0f},  // five letters compared
      {"Volcano", false, kTypeBuilding, -1, 1000, -4.0f},
      {"m7met1", true, kTypeM7met, 75, 100, 0.0f},
      {"m7met1x", false, kTypeBuilding, -1, 1000, -4.0f},  // the terminator counts
      {"M7MET5", true, kTypeM7met, 79, 20, 0.0f},
      {"turret", true, kTypeTurret, 0, 30, -1.0f},
      {"basgun", true, kTypeTurret, 1, 1000, -1.0f},
      {"pump", true, kTypeBuilding, 35, 500, -1.0f},
      {"m7wingl", true, kTypeBuilding, 73, 2000, 4.0f},
      {"bridge", true, kTypeBridge, -1, 1000, -4.0f},
      {"nothing", false, kTypeBuilding, -1, 1000, -4.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share record 3, and reset keeps the kind, so 7 has to be planted after each reset.
    // Without it a row expecting -1 would see the kind the row before it left behind.
    GameObject* b = building(3);
    b->reset(b);
    b->kind = 7;
    EXPECT_EQ(findBuildingTypeName(c.name) != nullptr, c.matches);
    fillBuilding(b, c.name, 12.5f, 20.25f, 30.0f);
    EXPECT_EQ(b->typeCode, c.typeCode);
    EXPECT_EQ(b->kind, uint32_t(c.kind < 0 ? 7 : c.kind));
    EXPECT_EQ(record(3).strength, c.strength);
    // Until placement the box fields carry the description instead of a box: x, height code and z
    // in boxMin, the heading in boxMax.y. Placement later writes the world box over them.
    EXPECT_EQ(record(3).boxMin.x, 12.5f);
    EXPECT_EQ(record(3).boxMin.z, 20.25f);
    EXPECT_EQ(record(3).boxMax.y, 30.0f) << "the heading";
    if (b->typeCode == kTypeM7met) {
      // 2.0 + 2.0 x random, in steps of 1/512.
      const float y = record(3).boxMin.y;
      // The height is random, so its range and step are checked instead of one value. Steps of
      // 1/512 are exact in binary: 2.5 x 512 is 1280 with no remainder, so the comparison with 0.0
      // needs no tolerance.
      EXPECT_GE(y, 2.0f);
      EXPECT_LT(y, 4.0f);
      EXPECT_EQ(std::fmod(double(y) * 512.0, 1.0), 0.0);
    } else {
      EXPECT_EQ(record(3).boxMin.y, c.code);
    }
  }
}

// The levels tried sit at the ends of the two ranges and next to them: 3 and 5 give kinds 28 and
// 29, 12 and 14 give 54 and 55, while 2, 6 and 15 must leave the planted 9 in place.
TEST_F(BuildingTest, RopePiecesTakeTheKindsOfWorldsTwoAndFive) {
  struct Case {
    int32_t level;
    int32_t end, span;  // -1: the kind left as it was (9)
  } cases[] = {{2, -1, -1},  {3, 28, 29},  {5, 28, 29}, {6, -1, -1},
               {12, 54, 55}, {14, 54, 55}, {15, -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    // The level must be set before fillBuilding runs, because the kind of a rope piece is picked
    // from it at that moment.
    currentLevel = c.level;
    for (int32_t piece = 0; piece < 2; piece++) {
      GameObject* b = building(piece);
      b->reset(b);
      b->kind = 9;
      fillBuilding(b, piece == 0 ? "ropeend" : "rope", 1.0f, 1.0f, 0.0f);
      const int32_t want = piece == 0 ? c.end : c.span;
      EXPECT_EQ(b->kind, uint32_t(want < 0 ? 9 : want));
      EXPECT_EQ(record(piece).strength, piece == 0 ? 10000 : 500);
      EXPECT_EQ(record(piece).boxMin.y, -2.0f);
    }
  }
}

TEST_F(BuildingTest, HoopsJoinTheHoopListInFileOrder) {
  slope(0.0, 0.0);
  // The grid is indexed by z, then x. The hoop at (10.25, 20.75) lies inside cell [20][10], so
  // these four entries are its corners; with all of them at 0.5 the ground under it is 0.5
  // wherever in the cell it stands, and its height comes to 0.75.
  worldGrid[20][10].height = worldGrid[20][11].height = 0.5f;
  worldGrid[21][10].height = worldGrid[21][11].height = 0.5f;
  fillBuilding(building(0), "hoop", 10.25f, 20.75f, 0.0f);
  fillBuilding(building(1), "m1hut", 3.0f, 3.0f, 0.0f);
  fillBuilding(building(2), "m7hoop", 30.0f, 40.0f, 90.0f);
  // The list is indexed just below, so a wrong count has to end the test here. The hut filled
  // between the two hoops shows that order numbers count hoops from 1, not records: record 2 gets
  // order 2 and the hut keeps 0.
  ASSERT_EQ(hoopCount, 2);
  EXPECT_EQ(hoopList[0], building(0));
  EXPECT_EQ(hoopList[1], building(2));
  EXPECT_EQ(record(0).order, 1u);
  EXPECT_EQ(record(1).order, 0u);
  EXPECT_EQ(record(2).order, 2u);
  EXPECT_EQ(record(0).boxMin.y, 0.75f) << "the terrain under it + 0.25";
  // This hoop gets a height of its own, 4.0. Had it followed the ground like the first one, the
  // flat terrain would have given 0.25.
  EXPECT_EQ(record(2).boxMin.y, 4.0f);
  // The position follows the hoop filled last, but its y is -4.0 and not the 4.0 kept in the
  // record, so it can't be read as the height the hoop stands at.
  EXPECT_EQ(lastHoopPosition.x, 30.0f);
  EXPECT_EQ(lastHoopPosition.y, -4.0f);
  EXPECT_EQ(lastHoopPosition.z, 40.0f);
}

TEST_F(BuildingTest, ABaseGunDependsOnTheFourRecordsAfterIt) {
  // The dependants are a pointer to the next record and a count, so gun 5 covers records 6 to 9.
  // They depend on position in the pool: moving a gun or its neighbours to other records changes
  // what it depends on.
  fillBuilding(building(5), "basgun", 1.0f, 1.0f, 0.0f);
  EXPECT_EQ(record(5).dependants, building(6));
  EXPECT_EQ(record(5).dependantCount, 4u);
  // The last record depends on records past the pool: none to name.
  fillBuilding(building(kBuildingRecords - 1), "basgun", 1.0f, 1.0f, 0.0f);
  // The count stays 4 even when the pointer is null, so code that walks the dependants can't take
  // a nonzero count as proof that there is a first one.
  EXPECT_EQ(record(kBuildingRecords - 1).dependants, nullptr);
  EXPECT_EQ(record(kBuildingRecords - 1).dependantCount, 4u);
}

// ---------------------------------------------------------------------------
// Placement
// ---------------------------------------------------------------------------

constexpr double kA = 0.1, kB = 0.05;  // the test slope y = 0.1 x + 0.05 z
// Works out in double the height that slope(kA, kB) gives the terrain, so expected values don't
// come from the code under test. For example (10.5, 20.5) gives 1.05 + 1.025 = 2.075.
double slopeAt(double x, double z) { return kA * x + kB * z; }

TEST_F(BuildingTest, EachHeightCodePlacesTheBuildingItsWay) {
  slope(kA, kB);
  const float x = 10.5f, z = 20.5f;
  // The model box's corners are x +- 0.2, z +- 0.3; the highest is (x1, z1).
  const double highest = slopeAt(10.7, 20.8), under = slopeAt(10.5, 20.5);
  // Worked heights at this spot: the highest corner is 1.07 + 1.04 = 2.11, so code -1 stands at
  // 2.12 and code -2 at 2.11, while -4 takes the 2.075 under the centre. Other values are the
  // height itself, and the -0.4 row shows that being negative doesn't make a value a code.
  struct Case {
    float code;
    double y;
    bool upright, skirt;
  } cases[] = {
      {-1.0f, highest + 0.01, true, true},
      {-2.0f, highest, true, false},
      {-3.0f, under, false, true},
      {-4.0f, under, false, false},
      {-0.4f, -0.4, true, false},
      {0.3f, 0.3, true, false},
      {4.0f, 4.0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    GameObject* b = building(0);
    b->reset(b);
    plain(0, 10, x, c.code, z);
    const KvV3d p = objectPosition(b), up = frameRow(b->frame, 1);
    // The raise follows the tilted up axis, so it shifts x and z as well. Here up.x is about
    // -0.099, which moves x by about -0.001, far more than the 1e-5 allowed; the exact comparisons
    // of the other branch would fail.
    if (c.code == -3.0f) {
      // Raised 0.01 along its own up axis.
      EXPECT_NEAR(p.x, x + 0.01 * up.x, 1e-5);
      EXPECT_NEAR(p.y, under + 0.01 * up.y, 1e-5);
      EXPECT_NEAR(p.z, z + 0.01 * up.z, 1e-5);
    } else {
      EXPECT_EQ(p.x, x);
      EXPECT_EQ(p.z, z);
      EXPECT_NEAR(p.y, c.y, 1e-5);
    }
    if (c.upright) {
      EXPECT_EQ(up.y, 1.0f);
    } else {
      // Tilted to the terrain: up along the slope's normal.
      const double n = std::sqrt(kA * kA + 1.0 + kB * kB);
      // The plane y = 0.1 x + 0.05 z has the normal (-0.1, 1, -0.05) before scaling. Its length n
      // is about 1.0062, giving roughly (-0.099, 0.994, -0.050).
      EXPECT_NEAR(up.x, -kA / n, 1e-4);
      EXPECT_NEAR(up.y, 1.0 / n, 1e-4);
      EXPECT_NEAR(up.z, -kB / n, 1e-4);
    }
    EXPECT_EQ((record(0).drawFlags & kDrawSkirt) != 0, c.skirt);
    EXPECT_EQ(b->cell, &worldGrid[20][10]);
  }
}

TEST_F(BuildingTest, ATurretOnASlopeStandsOnItsHighestCornerInASkirt) {
  slope(kA, kB);
  GameObject* t = make(0, "turret", 10.5f, 20.5f, 0.0f);
  const BuildingObject& r = record(0);
  // A turret is filled with height code -1, hence the highest corner plus 0.01: 2.11 + 0.01 =
  // 2.12.
  const double y = slopeAt(10.7, 20.8) + 0.01;
  EXPECT_NEAR(objectPosition(t).y, y, 1e-5);
  EXPECT_NE(r.drawFlags & kDrawSkirt, 0);
  EXPECT_NE(r.drawFlags & kDrawTurretArms, 0);
  ASSERT_NE(r.barrelFrame, nullptr);
  EXPECT_EQ(t->scoreValue, 100u);
  // Corners 0..3 on the terrain under the box's bottom corners, 4..7 the
  // same corners where the turret stands.
  const double corners[4][2] = {{10.3, 20.2}, {10.3, 20.8}, {10.7, 20.8}, {10.7, 20.2}};
  // The skirt closes the gap between slope and base, which differs at each corner: at corner 0 the
  // ground is 1.03 + 1.01 = 2.04, leaving 0.08 up to 2.12, and at corner 2 only 0.01 is left.
  for (int32_t i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(r.skirt[i].x, corners[i][0], 1e-5);
    EXPECT_NEAR(r.skirt[i].z, corners[i][1], 1e-5);
    EXPECT_NEAR(r.skirt[i].y, slopeAt(corners[i][0], corners[i][1]), 1e-5);
    EXPECT_NEAR(r.skirt[4 + i].x, corners[i][0], 1e-5);
    EXPECT_NEAR(r.skirt[4 + i].y, y, 1e-5);
  }
  // The world box, its minimum lowered by a unit.
  EXPECT_NEAR(r.boxMin.y, y - 1.0, 1e-5);
  // The top isn't shifted: it is the base plus the model's height, 2.12 + 0.5 = 2.62, over a
  // bottom at 1.12.
  EXPECT_NEAR(r.boxMax.y, y + 0.5, 1e-5);
  EXPECT_NEAR(r.boxMin.x, 10.3, 1e-5);
  EXPECT_NEAR(r.boxMax.z, 20.8, 1e-5);
}

TEST_F(BuildingTest, AHoopStandsExactlyAtItsHeightAndTheInverseFrameUndoesTheFrame) {
  slope(kA, kB);
  GameObject* h = make(0, "hoop", 10.5f, 20.5f, 45.0f);
  // The sum is made in double and rounded to float once, so it can be compared exactly. A hoop's
  // height is already final when it is placed, and nothing may be added to it.
  const float code = float(slopeAt(10.5, 20.5) + 0.25);
  EXPECT_EQ(objectPosition(h).y, code);
  // KvTransformPoint works in place, so the second call takes the first one's result. The 45
  // degree heading matters: with no turn, an inverse that undid just the translation would pass
  // too.
  KvV3d p{0.1f, 0.2f, 0.3f};
  KvTransformPoint(&p, h->frame);
  KvTransformPoint(&p, record(0).inverseFrame);
  EXPECT_NEAR(p.x, 0.1f, 1e-5);
  EXPECT_NEAR(p.y, 0.2f, 1e-5);
  EXPECT_NEAR(p.z, 0.3f, 1e-5);
  EXPECT_EQ(h->parts, buildingPartList(kKindHoop));
}

TEST_F(BuildingTest, TheLastWorldsPiecesDriftAtTheirKindsSpeed) {
  for (int32_t kind = kKindMetFirst; kind <= kKindMetLast; kind++) {
    SCOPED_TRACE(kind);
    GameObject* b = building(kind - kKindMetFirst);
    plain(kind - kKindMetFirst, kind, 5.0f, 3.0f, 5.0f, kTypeM7met);
    // The first kind drifts at 0.01, the third at 0.03 and the fifth at 0.05, while the score
    // falls from 300 to 50.
    EXPECT_FLOAT_EQ(b->speed, 0.01f * float(kind - kKindMetFirst + 1));
    // The middle of the fixture box is 0.25 up, yet these pieces keep their centre at the model's
    // origin.
    EXPECT_EQ(b->centre.x, 0.0f);
    EXPECT_EQ(b->centre.y, 0.0f);
    EXPECT_FLOAT_EQ(b->radius, 0.2f);
    EXPECT_EQ(b->scoreValue, uint32_t(std::array<int32_t, 5>{300, 250, 200, 100,
                                                             50}[size_t(kind - kKindMetFirst)]));
  }
}

// ---------------------------------------------------------------------------
// Shapes and the top plane
// ---------------------------------------------------------------------------

struct ShapeWant {
  // Kinds 0 to 5 hold two opposite corners, x y z in a b c and again in d e f. Kind 6 holds a
  // centre in a b c and its sizes in d e f.
  uint32_t kind;
  float a, b, c, d, e, f;
};

void expectShapes(const BuildingObject& r, const std::vector<ShapeWant>& want) {
  // A failed ASSERT in a helper returns from the helper alone, so the calling test carries on.
  // Here it keeps the loop from reading past the shapes made; with none expected, the array isn't
  // touched at all.
  ASSERT_EQ(r.shapeCount, want.size());
  for (size_t i = 0; i < want.size(); i++) {
    SCOPED_TRACE(i);
    const CollisionShape& s = r.shapes[i];
    EXPECT_EQ(s.kind, want[i].kind);
    EXPECT_NEAR(s.a, want[i].a, 1e-6);
    EXPECT_NEAR(s.b, want[i].b, 1e-6);
    EXPECT_NEAR(s.c, want[i].c, 1e-6);
    EXPECT_NEAR(s.d, want[i].d, 1e-6);
    EXPECT_NEAR(s.e, want[i].e, 1e-6);
    EXPECT_NEAR(s.f, want[i].f, 1e-6);
  }
}

TEST_F(BuildingTest, EachKindMakesItsShapesFromTheModelBox) {
  // The fixture box: x -0.2..0.2, y 0..0.5, z -0.3..0.3 (xm = zm = 0).
  struct Case {
    const char* what;
    uint32_t typeCode;
    int32_t kind;
    // The order counts, as shapes are compared by index and the last one made decides the top
    // plane. Coordinates are in the model's own space, so a plain box reaching down to -1.0 goes a
    // unit below the building's base.
    std::vector<ShapeWant> shapes;
    uint8_t flags;
  } cases[] = {
      {"plain", kTypeBuilding, 12, {{0, -0.2f, -1.0f, -0.3f, 0.2f, 0.5f, 0.3f}}, 0},
      {"turret", kTypeTurret, 0, {{0, -0.2f, -1.0f, -0.3f, 0.2f, 0.5f, 0.3f}}, kDrawTurretArms},
      {"m7met", kTypeM7met, 77, {{0, -0.2f, -1.0f, -0.3f, 0.2f, 0.5f, 0.3f}}, 0},
      {"bridge",
       kTypeBridge,
       0,
       {{5, -0.2f, 0.0f, -0.3f, 0.2f, 0.49f, -0.23f},
        {4, -0.2f, 0.0f, 0.23f, 0.2f, 0.49f, 0.3f},
        {0, -0.2f, 0.04f, -0.23f, 0.2f, 0.49f, 0.23f},
        {0, -0.2f, -1.0f, -0.3f, 0.2f, 0.0f, 0.3f}},
       0},
      // The far z is the near x + 0.05.
      {"volcano",
       kTypeVolcano,
       0,
       {{0, -0.2f, 0.0f, -0.3f, 0.2f, 0.5f, -0.15f}},
       kDrawFlameTexture},
      // The ring (shape 1) and the opening (shape 0) about (0, 0.25, 0).
      {"hoop",
       kTypeBuilding,
       0,
       {{6, 0.0f, 0.25f, 0.0f, 0.23f, 0.0f, 0.25f}, {6, 0.0f, 0.25f, 0.0f, 0.25f, 0.23f, 0.1f}},
       kDrawHoopTexture},
      {"ship hoop",
       kTypeBuilding,
       70,
       {{6, 0.0f, 0.25f, 0.0f, 0.23f, 0.0f, 0.25f}, {6, 0.0f, 0.25f, 0.0f, 0.25f, 0.23f, 0.1f}},
       kDrawHoopTexture},
      {"rig4",
       kTypeBuilding,
       2,
       {{3, -0.2f, 0.0f, -0.2f, 0.3f, 1.3f, 0.2f},
        {2, -0.3f, 0.0f, -0.2f, 0.2f, 1.3f, 0.2f},
        {5, -0.2f, 0.0f, -0.3f, 0.2f, 1.3f, 0.2f},
        {4, -0.2f, 0.0f, -0.2f, 0.2f, 1.3f, 0.3f},
        {0, -0.02f, 0.0f, -0.02f, 0.02f, 0.7f, 0.02f},
        {0, 0.3f, 0.7f, 0.2f, -0.3f, 1.37f, -0.2f}},
       kDrawFlameTexture},
      {"rope end", kTypeBuilding, 28, {{2, -0.21f, 0.0f, -0.3f, 0.21f, 0.44f, 0.3f}}, 0},
      {"rope end of world 5", kTypeBuilding, 54, {{2, -0.21f, 0.0f, -0.3f, 0.21f, 0.44f, 0.3f}}, 0},
      {"rope", kTypeBuilding, 55, {{0, -0.21f, 0.39f, -0.31f, 0.21f, 0.44f, 0.31f}}, 0},
      {"pump",
       kTypeBuilding,
       35,
       {{0, 0.1f, -1.0f, -0.05f, 0.2f, 0.5f, 0.05f}, {0, -0.2f, -1.0f, -0.3f, 0.2f, 0.05f, 0.3f}},
       kDrawSkirt},
      {"m7back", kTypeBuilding, 71, {}, 0},
      {"m7end", kTypeBuilding, 72, {}, 0},
      {"windmill",
       kTypeBuilding,
       24,
       {{0, -0.2f, -1.0f, -0.3f, 0.2f, 0.5f, 0.3f}},
       kDrawVertexAnimation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameObject* b = building(0);
    b->reset(b);
    // The pump's kDrawSkirt comes from its height code of -1. The others use -4, which adds no
    // flag, so the flags they show come from type and kind.
    plain(0, c.kind, 30.5f, c.kind == kKindPump ? -1.0f : -4.0f, 30.5f, c.typeCode);
    expectShapes(record(0), c.shapes);
    EXPECT_EQ(record(0).drawFlags, c.flags);
  }
}

TEST_F(BuildingTest, TheLastShapeMadeIsTheTop) {
  slope(0.0, 0.0);
  // Raising all the ground evenly to 1.5 separates world heights from model heights: the box's top
  // must come out as 1.5 + 0.5 = 2.0, not 0.5. Level ground also keeps code -4 from tilting the
  // box, so its normal is exactly upright.
  for (auto& row : worldGrid)
    for (WorldCell& cell : row) cell.height = 1.5f;
  // A box: up through the frame, at the frame's height plus the box's top.
  plain(0, 12, 30.5f, -4.0f, 30.5f);
  EXPECT_EQ(record(0).topNormal.y, 1.0f);
  EXPECT_FLOAT_EQ(record(0).topDistance, 2.0f);
  // A pump's last shape is its base plate: 0.05 over the ground.
  building(0)->reset(building(0));
  plain(0, kKindPump, 30.5f, -1.0f, 30.5f);
  EXPECT_FLOAT_EQ(record(0).topDistance, 1.56f) << "1.5 + 0.01 + 0.05";
  // A hoop's cylinders: straight up, not turned, at the centre's height
  // plus the opening's first value, in the model's own space.
  building(0)->reset(building(0));
  plain(0, kKindHoop, 30.5f, 3.0f, 30.5f);
  EXPECT_EQ(record(0).topNormal.x, 0.0f);
  EXPECT_EQ(record(0).topNormal.y, 1.0f);
  // 0.25 for the centre plus 0.23 for the opening. The height of 3.0 the hoop was placed at has no
  // part in it.
  EXPECT_FLOAT_EQ(record(0).topDistance, 0.48f);
  // A rope end's ramp falls towards +x: its top's normal leans to +x and
  // the plane runs through the low edge of the slope.
  building(0)->reset(building(0));
  plain(0, kKindRopeEndWest, 30.5f, -2.0f, 30.5f);
  const KvV3d n = record(0).topNormal;
  // The ramp rises 0.44 over a width of 0.42, from -0.21 to 0.21, so its normal is (0.44, 0.42)
  // over the length 0.608, about (0.723, 0.690).
  const double length = std::sqrt(0.44 * 0.44 + 0.42 * 0.42);
  EXPECT_NEAR(n.x, 0.44 / length, 1e-6);
  EXPECT_NEAR(n.y, 0.42 / length, 1e-6);
  // The distance is the normal's dot product with a point on the low edge, (30.71, 1.5): about
  // 22.21 + 1.04 = 23.25.
  EXPECT_NEAR(record(0).topDistance, (30.5 + 0.21) * n.x + 1.5 * n.y, 1e-4);
}

TEST_F(BuildingTest, TheMotionAndGroundCodeSeeTheShapes) {
  plain(0, 12, 30.5f, -4.0f, 30.5f);
  BuildingSolid solid;
  ASSERT_EQ(buildingSolid(building(0), &solid), 1);
  // The solid points into the record and holds no copies, so a touched shape noted through it
  // lands in the building itself, and it must not be used after a reset has freed the shapes.
  EXPECT_EQ(solid.shapes, record(0).shapes);
  EXPECT_EQ(solid.shapeCount, 1u);
  EXPECT_EQ(solid.touchedShape, &record(0).touchedShape);
  EXPECT_EQ(solid.inverseFrame, record(0).inverseFrame);
  EXPECT_EQ(buildingSolid(&players[0].object, &solid), 0);
  // An object dropped onto its roof comes to rest on it.
  KvV3d p{30.5f, 3.0f, 30.5f};
  // The point falls from 3.0 and is set on the box's top at 0.5; the return value names the
  // building it landed on.
  EXPECT_EQ(collideWithGround(&p, -5.0f, nullptr), building(0));
  EXPECT_FLOAT_EQ(p.y, 0.5f);
}

// ---------------------------------------------------------------------------
// The pool
// ---------------------------------------------------------------------------

TEST_F(BuildingTest, ResetKeepsTheKindAndFreesWhatPlacementMade) {
  GameObject* t = make(4, "basgun", 12.0f, 12.0f);
  // Both must exist before the reset, or finding them null afterwards would prove nothing.
  EXPECT_NE(record(4).shapes, nullptr);
  EXPECT_NE(record(4).barrelFrame, nullptr);
  t->reset(t);
  const BuildingObject& r = record(4);
  EXPECT_EQ(t->state, 0u);
  // The gun's kind survives although its type falls back to the plain building, so whoever reuses
  // a record must set the kind as well.
  EXPECT_EQ(t->kind, 1u);
  EXPECT_EQ(t->typeCode, uint32_t(kTypeBuilding));
  EXPECT_EQ(r.strength, 1000);
  EXPECT_EQ(r.shapes, nullptr);
  EXPECT_EQ(r.shapeCount, 0u);
  EXPECT_EQ(r.barrelFrame, nullptr);
  EXPECT_EQ(r.dependantCount, 0u);
  EXPECT_EQ(r.drawFlags, 0);
  EXPECT_EQ(t->cell, nullptr);
  // The countdown restarts at random, so its range is all that can be checked.
  EXPECT_GE(r.countdown, 0);
  EXPECT_LE(r.countdown, 15);
  EXPECT_EQ(t->lodScale, 256u);
}

TEST_F(BuildingTest, TheFirstFreeRecordIsFoundFromTheStart) {
  EXPECT_EQ(findFreeBuilding(), building(0));
  // Records 0 and 2 in use leave a hole at 1, which shows that the search takes the first gap and
  // not the record after the last one used.
  make(0, "m1hut", 3, 3);
  make(2, "m1hut", 5, 5);
  EXPECT_EQ(findFreeBuilding(), building(1));
  // Writing the state directly places nothing and makes no shapes; it is enough because the search
  // goes by state.
  for (uint32_t i = 0; i < kBuildingRecords; i++) building(int32_t(i))->state = kBuildingStanding;
  EXPECT_EQ(findFreeBuilding(), nullptr);
  for (uint32_t i = 0; i < kBuildingRecords; i++) building(int32_t(i))->state = 0;
}

TEST_F(BuildingTest, TheModelFollowsTheStateAndTheFamily) {
  BuildingShared& s = buildingShared;
  KvClump* rubble = ownModel(0, 0, 0, 1, 1, 1);
  KvClump* gun = ownModel(0, 0, 0, 1, 2, 1);
  setModel(s.rubble, rubble);
  setModel(s.turretModels[1], gun);
  GameObject* b = building(0);
  b->typeCode = kTypeTurret;
  b->kind = 1;
  for (uint32_t state : {0u, 1u, 4u, 5u}) {
    b->state = state;
    EXPECT_EQ(buildingModelFor(b), s.turretModels[1]) << state;
  }
  // These are the collapsing and destroyed states, where the rubble replaces the model of any
  // family.
  for (uint32_t state : {2u, 3u}) {
    b->state = state;
    EXPECT_EQ(buildingModelFor(b), s.rubble) << state;
    currentLevel = 18;
    EXPECT_EQ(buildingModelFor(b), nullptr) << "no rubble on the last level";
    currentLevel = 0;
  }
  b->state = 1;
  // Kinds one past the end must give null instead of reading beyond the model tables: 2 for
  // turrets, 84 for plain buildings, with 83 the last valid one.
  b->kind = 2;
  EXPECT_EQ(buildingModelFor(b), nullptr) << "no third turret";
  b->typeCode = kTypeBuilding;
  b->kind = 84;
  EXPECT_EQ(buildingModelFor(b), nullptr);
  b->kind = 83;
  EXPECT_EQ(buildingModelFor(b), s.models[83]);
  // The kind is still 83 here; the volcano and the bridge have one model each and ignore it.
  b->typeCode = kTypeVolcano;
  EXPECT_EQ(buildingModelFor(b), s.volcano);
  b->typeCode = kTypeBridge;
  EXPECT_EQ(buildingModelFor(b), s.bridge);
  b->state = 0;
  b->typeCode = kTypeBuilding;
}

TEST_F(BuildingTest, ObjectsStandingOnABuildingAreDrawnWithIt) {
  GameObject* b = make(0, "m1hut", 30.5f, 30.5f);
  GameObject* p = &players[0].object;
  p->groundObject = b;
  EXPECT_EQ(buildingCarrierOf(p), b);
  // What comes back is the address of the record's list head, so a caller can link objects in
  // through it. A player isn't a building and has none.
  EXPECT_EQ(buildingAttachmentList(b), &record(0).drawList);
  EXPECT_EQ(buildingAttachmentList(p), nullptr);
  // Buildings ride on nothing; a building out of play carries nothing.
  building(1)->groundObject = b;
  EXPECT_EQ(buildingCarrierOf(building(1)), nullptr);
  // The player's groundObject still points at the building, so the carrier lookup has to check the
  // building's state as well as the pointer.
  b->setState(b, kBuildingFree);
  EXPECT_EQ(buildingCarrierOf(p), nullptr);
  p->groundObject = nullptr;
  building(1)->groundObject = nullptr;
  // The think empties the list every frame.
  record(0).drawList = p;
  think();
  EXPECT_EQ(record(0).drawList, nullptr);
}

}  // namespace
