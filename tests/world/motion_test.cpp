/*
 * Checks how objects move, collide and turn. Most tests put records from the pools into the
 * world's cells, set facing, speed and the global frame time, and then ask which object the mover
 * has hit; setState with 0 takes a record out again so that the next case starts from empty cells.
 * Hits are tested against spheres, building shapes and building boxes, narrowed by a mask of type
 * codes. The later tests cover the step along the facing, the push away from a player, turning
 * towards a point, standing on sloped ground or a roof, and the centre taken from a clump.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/world/world_fixture.h"
#include "world/motion.h"

namespace {

using MotionTest = WorldTest;

// Row 2 of a frame is the facing. The other rows are left alone, so the frame need not stay a
// proper rotation.
void face(GameObject* o, KvV3d at) { setFrameRow(o->frame, 2, at); }

TEST_F(MotionTest, SpheresTouchOnlyWhenTheyOverlapOrWerePassedThrough) {
  // The mover's position is where the step ended; its start is speed times delta back along the
  // facing. With speed 2 and delta 1, z = 12 began at 10, so an object at 11.3 was passed. With
  // delta 0.25 the start is 11.5 and 11.3 lies behind it. Spheres that just touch, 0.5 apart with
  // radii of 0.25 each, do not count. Across the edge, 0.1 and 63.9 are 0.2 apart, less than the
  // 0.3 of both radii.
  struct Case {
    const char* what;
    KvV3d mover;
    float moverRadius;
    KvV3d facing;
    float speed, delta;
    KvV3d other;
    float otherRadius;
    bool hit;
  } cases[] = {
      {"overlapping", {10.5f, 1, 10.5f}, 0.25f, {0, 0, 1}, 0, 1, {10.9f, 1, 10.5f}, 0.25f, true},
      {"just touching", {10.5f, 1, 10.5f}, 0.25f, {0, 0, 1}, 0, 1, {11.0f, 1, 10.5f}, 0.25f, false},
      {"passed through this frame",
       {10.5f, 1, 12.0f},
       0.1f,
       {0, 0, 1},
       2,
       1,
       {10.5f, 1, 11.3f},
       0.1f,
       true},
      {"the same in a quarter of the frame time",
       {10.5f, 1, 12.0f},
       0.1f,
       {0, 0, 1},
       2,
       0.25f,
       {10.5f, 1, 11.3f},
       0.1f,
       false},
      {"moving away from one behind the start",
       {10.5f, 1, 12.0f},
       0.1f,
       {0, 0, 1},
       0.5f,
       1,
       {10.5f, 1, 11.3f},
       0.1f,
       false},
      {"heading for one ahead",
       {10.5f, 1, 10.5f},
       0.1f,
       {0, 0, 1},
       2,
       1,
       {10.5f, 1, 11.2f},
       0.1f,
       false},
      {"passed beside it",
       {10.5f, 1, 12.0f},
       0.1f,
       {0, 0, 1},
       2,
       1,
       {10.8f, 1, 11.3f},
       0.1f,
       false},
      {"across the edge of the world",
       {0.1f, 1, 5.5f},
       0.15f,
       {0, 0, 1},
       0,
       1,
       {63.9f, 1, 5.5f},
       0.15f,
       true},
  };
  for (const Case& c : cases) {
    frameDelta = c.delta;
    GameObject* mover =
        putInWorld(object(kPoolBirds, 0), c.mover.x, c.mover.y, c.mover.z, c.moverRadius);
    face(mover, c.facing);
    mover->speed = c.speed;
    GameObject* other =
        putInWorld(object(kPoolSoldier, 0), c.other.x, c.other.y, c.other.z, c.otherRadius);
    EXPECT_EQ(moveObject(mover, kTypeEveryFamily), c.hit ? other : nullptr) << c.what;
    // Both leave their cells here; otherwise the next case would begin with objects still linked
    // where this one put them.
    mover->setState(mover, 0);
    other->setState(other, 0);
  }
}

TEST_F(MotionTest, TheMaskChoosesWhichFamiliesCanBeHit) {
  // The last row holds codes that are not hit even when the mask has every bit set.
  struct Case {
    uint32_t code;
    bool hit;
  } cases[] = {
      {0x1, true},     {0x2, true},     {0x4, true},      {0x8, true},      {0x20, true},
      {0x40, true},    {0x400, true},   {0x1000, true},   {0x4000, true},   {0x10000, true},
      {0x40000, true}, {0x80000, true}, {0x100000, true}, {0x200000, true}, {0x800000, true},
      {0x800, false},  {0x2000, false}, {0x8000, false},  {0x20000, false}, {0x400000, false},
  };
  GameObject* mover = putInWorld(object(kPoolHuman, 0), 20.5f, 0, 20.5f, 0.2f);
  GameObject* other = putInWorld(object(kPoolHuman, 1), 20.6f, 0, 20.5f, 0.2f);
  for (const Case& c : cases) {
    // The record stays in the human pool and only its code changes, so it is the code that decides
    // and not the pool.
    other->typeCode = c.code;
    EXPECT_EQ(moveObject(mover, 0xFFFFFFFF), c.hit ? other : nullptr) << std::hex << c.code;
    // Every bit but the object's own is set, so the miss is due to that one bit.
    EXPECT_EQ(moveObject(mover, ~c.code), nullptr) << std::hex << c.code;
  }
  // Out of the world, nothing is touched.
  mover->setState(mover, 0);
  // The loop ends on a code that is never hit. With a human's code again, the miss below can only
  // come from the mover having no cell.
  other->typeCode = kTypeHuman;
  EXPECT_EQ(moveObject(mover, kTypeEveryFamily), nullptr);
}

TEST_F(MotionTest, AProjectilePassesThroughItsOwnerUnlessItIsALyingMine) {
  // Linked in this order, the cell lists the owner before the spider.
  GameObject* spider = putInWorld(object(kPoolSpider, 0), 30.55f, 1, 30.6f, 0.2f);
  GameObject* owner = putInWorld(player(0), 30.5f, 1, 30.5f, 0.3f);
  StubRecord& bolt = record(kPoolBolt, 60);
  // The bolt overlaps both the owner and the spider, so the result shows which of them was passed
  // over. The owner, listed first, would otherwise always be the answer.
  putInWorld(&bolt.object, 30.5f, 1, 30.4f, 0.05f);
  bolt.owner = owner;
  // The owner is hit only by kind 20 in activity 5; kind 20 in activity 1 and kind 3 in activity 5
  // both pass on to the spider. The object in linkRef is passed over too, even where the owner
  // could be hit. In the last case owner and spider are both skipped and nothing is left.
  struct Case {
    int32_t kind;
    uint32_t activity;
    GameObject* linkRef;
    GameObject* first;
  } cases[] = {
      {1, 1, nullptr, spider}, {20, 5, nullptr, owner}, {20, 1, nullptr, spider},
      {3, 5, nullptr, spider}, {20, 5, owner, spider},  {1, 1, spider, nullptr},
  };
  for (const Case& c : cases) {
    bolt.boltKind = c.kind;
    bolt.object.activity = c.activity;
    bolt.linkRef = c.linkRef;
    EXPECT_EQ(moveObject(&bolt.object, kTypePlayer | kTypeSpider), c.first)
        << "kind " << c.kind << " activity " << c.activity;
  }
  // Another family's record passes through nothing of the kind.
  GameObject* bird = putInWorld(object(kPoolBirds, 0), 30.5f, 1, 30.4f, 0.05f);
  EXPECT_EQ(moveObject(bird, kTypePlayer), owner);
}

TEST_F(MotionTest, BuildingsAreHitByTheirShapes) {
  // A hoop-like plain building at (40.5, 0, 40.5): shape 0 a box around the
  // middle, shape 1 a post to the side.
  const std::vector<CollisionShape> shapes = {box({-0.3f, 0, -0.3f}, {0.3f, 1, 0.3f}),
                                              box({0.6f, 0, -0.1f}, {0.9f, 1, 0.1f})};
  // A hit records the index of the shape, and the misses expect 99. Creatures pass through the
  // first shape only where the code is 0x80 and the kind is 0 or 70; kind 10, or code 0x10 with
  // kind 0, stops them. At x = 41.25 the mover is 0.75 from the building's middle, inside the
  // post; at 40.95 it is 0.45 away, clear of both shapes even with its radius of 0.05.
  struct Case {
    const char* what;
    uint32_t typeCode, kind;
    GameObject* mover;
    float x;
    bool hit;
    uint32_t touched;
  } cases[] = {
      {"a hoop stops a player at its first shape", 0x80, 0, player(0), 40.5f, true, 0},
      {"a hoop lets a creature through", 0x80, 0, object(kPoolBirds, 0), 40.5f, false, 99},
      {"a world-7 hoop likewise", 0x80, 70, object(kPoolBirds, 0), 40.5f, false, 99},
      {"but its second shape is solid to all", 0x80, 70, object(kPoolBirds, 0), 41.25f, true, 1},
      {"other kinds stop creatures", 0x80, 10, object(kPoolBirds, 0), 40.5f, true, 0},
      {"a turret of kind 0 stops creatures", 0x10, 0, object(kPoolBirds, 0), 40.5f, true, 0},
      {"between the shapes", 0x200, 0, object(kPoolBirds, 0), 40.95f, false, 99},
  };
  for (const Case& c : cases) {
    GameObject* b = building(0, c.typeCode, c.kind, {40.5f, 0, 40.5f}, shapes, {39.9f, -1, 40.1f},
                             {41.5f, 1, 40.9f});
    GameObject* m = putInWorld(c.mover, c.x, 0.5f, 40.5f, 0.05f);
    EXPECT_EQ(moveObject(m, kTypeBuildings), c.hit ? b : nullptr) << c.what;
    EXPECT_EQ(record(kPoolBuildings, 0).touchedShape, c.touched) << c.what;
    m->setState(m, 0);
    b->setState(b, 0);
  }
}

TEST_F(MotionTest, ABuildingsBoxGrownByTheRadiusComesFirst) {
  GameObject* b = building(0, kTypeBuilding, 10, {40.5f, 0, 40.5f}, {}, {40.25f, -1, 40.25f},
                           {40.75f, 1, 40.75f});
  // The box ends at 40.75. Grown by 0.0625 it reaches 40.8125, short of 40.875; grown by 0.125 it
  // reaches 40.875 exactly, and here, unlike with two spheres, touching counts.
  struct Case {
    float x, radius;
    bool hit;
  } cases[] = {{40.5f, 0.0625f, true}, {40.875f, 0.0625f, false}, {40.875f, 0.125f, true}};
  for (const Case& c : cases) {
    GameObject* m = putInWorld(object(kPoolBirds, 0), c.x, 0.5f, 40.5f, c.radius);
    // A building with no shapes is solid throughout its box.
    EXPECT_EQ(moveObject(m, kTypeBuilding), c.hit ? b : nullptr) << c.x << " " << c.radius;
  }
  // The moving object's centre is carried by its frame.
  GameObject* m = object(kPoolBirds, 0);
  // The object stands at z = 39.6, outside even the grown box, but its centre is one unit further
  // along z at 40.6, inside it.
  m->centre = KvV3d{0.0f, 0.0f, 1.0f};
  place(m, 40.5f, 0.5f, 39.6f);
  EXPECT_EQ(moveObject(m, kTypeBuilding), b);
}

TEST_F(MotionTest, AHitListStopsBeforeItsCapacityAndEndsWithTheNull) {
  GameObject* mover = putInWorld(object(kPoolBolt, 0), 50.5f, 0, 50.5f, 0.3f);
  std::vector<GameObject*> others;
  for (uint32_t i = 0; i < 3; i++)
    others.push_back(putInWorld(object(kPoolHuman, i), 50.5f, 0, 50.6f));
  // Cells list their newest object first.
  const std::vector<GameObject*> all = {others[2], others[1], others[0]};
  // The terminating null takes one place, so at most capacity - 1 objects are listed: 4 holds all
  // three, 3 holds the newest two, and 1 holds just the null.
  struct Case {
    size_t capacity;
    size_t listed;
  } cases[] = {{8, 3}, {4, 3}, {3, 2}, {1, 0}};
  for (const Case& c : cases) {
    // One entry longer than the capacity passed on, and filled with the mover, so that a write
    // past the end would show.
    std::vector<GameObject*> list(c.capacity + 1, mover);
    // When a list is given the hits go there and the return value is null, even though objects
    // were touched.
    EXPECT_EQ(moveObjectWithCollision(mover, kTypeHuman, list.data(), c.capacity), nullptr);
    for (size_t i = 0; i < c.listed; i++) EXPECT_EQ(list[i], all[i]) << c.capacity;
    EXPECT_EQ(list[c.listed], nullptr) << c.capacity;
    EXPECT_EQ(list[c.capacity], mover) << "nothing at or past the capacity";
  }
  // With a capacity of 0 there is no room even for the null, and nothing may be written.
  GameObject* untouched = mover;
  EXPECT_EQ(moveObjectWithCollision(mover, kTypeHuman, &untouched, 0), nullptr);
  EXPECT_EQ(untouched, mover);

  mover->setState(mover, 0);
  GameObject* list[4] = {mover, mover, mover, mover};
  EXPECT_EQ(moveObjectWithCollision(mover, kTypeHuman, list, 4), nullptr);
  EXPECT_EQ(list[0], nullptr) << "an object with no cell lists only the null";
}

TEST_F(MotionTest, AdvancingMovesAlongTheFacingAndOutOfAPlayer) {
  GameObject* human = object(kPoolHuman, 0);
  // The step is speed times delta: 0.5 x 2 moves one unit. From 63.75 a step of 0.5 gives 64.25,
  // which wraps to 0.25.
  struct Case {
    const char* what;
    KvV3d start;
    float speed, delta;
    KvV3d end;
  } moves[] = {
      {"one unit", {10.5f, 1, 10.5f}, 0.5f, 2.0f, {10.5f, 1, 11.5f}},
      {"over the edge", {10.5f, 1, 63.75f}, 0.5f, 1.0f, {10.5f, 1, 0.25f}},
  };
  for (const Case& c : moves) {
    frameDelta = c.delta;
    putInWorld(human, c.start.x, c.start.y, c.start.z);
    human->speed = c.speed;
    face(human, {0, 0, 1});
    EXPECT_EQ(advanceObject(human, 1, 0), nullptr) << c.what;
    const KvV3d p = objectPosition(human);
    EXPECT_FLOAT_EQ(p.x, c.end.x) << c.what;
    EXPECT_FLOAT_EQ(p.z, c.end.z) << c.what;
    human->setState(human, 0);
  }

  frameDelta = 1.0f;
  // The object is set at the sum of the radii, 0.2 + 0.3, from the player, on the side it came
  // from: 10.8 - 0.5 = 10.3. Across the edge the player at 0.1 counts as 64.1, which gives 63.6.
  struct Push {
    const char* what;
    KvV3d self;
    KvV3d player;
    KvV3d after;
  } pushes[] = {
      {"out along the line between them", {10.5f, 1, 10.5f}, {10.5f, 1, 10.8f}, {10.5f, 1, 10.3f}},
      {"and wrapped", {63.9f, 1, 5.5f}, {0.1f, 1, 5.5f}, {63.6f, 1, 5.5f}},
  };
  for (const Push& c : pushes) {
    putInWorld(human, c.self.x, c.self.y, c.self.z, 0.2f);
    human->speed = 0;
    GameObject* p = putInWorld(player(0), c.player.x, c.player.y, c.player.z, 0.3f);
    EXPECT_EQ(advanceObject(human, 0, kTypePlayer), p) << c.what;
    const KvV3d at = objectPosition(human);
    EXPECT_NEAR(at.x, c.after.x, 1e-5f) << c.what;
    EXPECT_NEAR(at.y, c.after.y, 1e-5f) << c.what;
    EXPECT_NEAR(at.z, c.after.z, 1e-5f) << c.what;
    human->setState(human, 0);
    p->setState(p, 0);
  }

  // Another creature is hit but nobody is pushed.
  putInWorld(human, 10.5f, 1, 10.5f, 0.2f);
  // The two overlap just as in the first push, so the unchanged position is down to the yeti not
  // being a player.
  GameObject* yeti = putInWorld(object(kPoolYeti, 0), 10.5f, 1, 10.8f, 0.3f);
  EXPECT_EQ(advanceObject(human, 0, kTypeYeti), yeti);
  EXPECT_EQ(objectPosition(human).z, 10.5f);
  EXPECT_EQ(advanceObject(human, 0, 0), nullptr) << "no mask, no test";
}

// Takes the dot product of each pair of the first three rows: 1 for a row with itself and 0 for
// two different ones, within 1e-5. The position row is not looked at, and a mirrored frame would
// pass as well.
bool orthonormal(const KvMatrix* m) {
  for (int a = 0; a < 3; a++)
    for (int b = 0; b < 3; b++) {
      double d = 0;
      for (int i = 0; i < 3; i++) d += double(m->m[a][i]) * m->m[b][i];
      if (std::fabs(d - (a == b ? 1.0 : 0.0)) > 1e-5) return false;
    }
  return true;
}

TEST_F(MotionTest, TurningMovesTheFramePartOfTheWay) {
  GameObject* o = object(kPoolBirds, 0);
  // The share of the turn is rate times delta, and anything above 1 means the whole way. The
  // distance returned takes the shorter way across the edge, so 63 to 1 is 2. With level set,
  // height is ignored: (3, 5, 4) counts as 3 and 4, giving 5 and a facing of (0.6, 0, 0.8).
  struct Case {
    const char* what;
    KvV3d from, point;
    float rate, delta;
    int32_t level;
    float distance;
    KvV3d facing;
  } cases[] = {
      {"the whole way", {10, 0, 10}, {20, 0, 10}, 2, 1, 1, 10, {1, 0, 0}},
      {"rate times delta over 1", {10, 0, 10}, {20, 0, 10}, 0.5f, 4, 1, 10, {1, 0, 0}},
      {"the shorter way round", {63, 0, 10}, {1, 0, 10}, 2, 1, 1, 2, {1, 0, 0}},
      {"level ignores height", {10, 0, 10}, {13, 5, 14}, 2, 1, 1, 5, {0.6f, 0, 0.8f}},
      {"not level counts it", {10, 0, 10}, {10, 3, 14}, 2, 1, 0, 5, {0, 0.6f, 0.8f}},
  };
  for (const Case& c : cases) {
    frameDelta = c.delta;
    // Each case starts out facing +z; the facing left by the case before would otherwise be where
    // the turn begins.
    KvSetMatrixIdentity(o->frame);
    place(o, c.from.x, c.from.y, c.from.z);
    EXPECT_FLOAT_EQ(turnObjectTowards(o->frame, &c.point, c.rate, c.level), c.distance) << c.what;
    const KvV3d at = frameRow(o->frame, 2);
    EXPECT_NEAR(at.x, c.facing.x, 1e-5f) << c.what;
    EXPECT_NEAR(at.y, c.facing.y, 1e-5f) << c.what;
    EXPECT_NEAR(at.z, c.facing.z, 1e-5f) << c.what;
    EXPECT_TRUE(orthonormal(o->frame)) << c.what;
    if (c.level) {
      EXPECT_NEAR(o->frame->m[1][1], 1.0f, 1e-5f) << c.what;
    }
    EXPECT_EQ(objectPosition(o).x, c.from.x) << c.what;
  }
  // A quarter of the way turns part way only.
  frameDelta = 1;
  KvSetMatrixIdentity(o->frame);
  place(o, 10, 0, 10);
  const KvV3d point = {20, 0, 10};
  // Starts at +z and aims at +x, so after a quarter of the turn both parts of the facing must be
  // above zero.
  turnObjectTowards(o->frame, &point, 0.25f, 1);
  const KvV3d at = frameRow(o->frame, 2);
  EXPECT_GT(at.x, 0.2f);
  EXPECT_GT(at.z, 0.0f);
  EXPECT_TRUE(orthonormal(o->frame));
}

TEST_F(MotionTest, StandingOnTheGroundAndStandingUpright) {
  // A slope rising along x: the ground's normal is (-1, 1, 0) / sqrt 2.
  for (int32_t row = 29; row <= 32; row++)
    for (int32_t column = 29; column <= 32; column++) setHeight(column, row, float(column - 29));
  // Column 29 has height 0 and column 30 height 1, so at x = 30.5 the slope is 1.5 high and the
  // object stands right on it.
  GameObject* o = putInWorld(object(kPoolMammoth, 0), 30.5f, 1.5f, 30.5f);
  face(o, {0, 0, 1});
  EXPECT_EQ(alignObjectToGround(o), nullptr);
  const float n = float(1 / std::sqrt(2.0));
  const KvV3d up = frameRow(o->frame, 1);
  EXPECT_FLOAT_EQ(up.x, -n);
  EXPECT_FLOAT_EQ(up.y, n);
  EXPECT_NEAR(up.z, 0.0f, 1e-6f);
  EXPECT_TRUE(orthonormal(o->frame));
  // The slope does not rise along z, so a facing of +z already lies in it and needs no tilt.
  EXPECT_NEAR(frameRow(o->frame, 2).z, 1.0f, 1e-6f) << "the facing keeps its heading";
  EXPECT_EQ(objectPosition(o).y, 1.5f) << "the position does not move";

  // On a building the up row is the roof's.
  GameObject* hut = building(0, kTypeBuilding, 10, {40.5f, 0, 40.5f},
                             {box({-0.5f, 0, -0.5f}, {0.5f, 2, 0.5f})}, {40, -1, 40}, {41, 2, 41});
  place(o, 40.5f, 2.0f, 40.5f);
  // The return value tells what the object stands on: the building when on a roof, null when on
  // the ground.
  EXPECT_EQ(alignObjectToGround(o), hut);
  EXPECT_FLOAT_EQ(frameRow(o->frame, 1).y, 1.0f);

  // The rows are deliberately not at right angles. Standing upright makes the up row (0, 1, 0),
  // drops the height from the facing and brings it back to length 1, so (0.6, 0.8, 0) becomes (1,
  // 0, 0). The right row is then rebuilt from those two as (0, 0, -1).
  setFrameRow(o->frame, 0, {1, 0, 0});
  setFrameRow(o->frame, 1, {0, 0.6f, 0.8f});
  setFrameRow(o->frame, 2, {0.6f, 0.8f, 0});
  setObjectUpright(o);
  const KvV3d right = frameRow(o->frame, 0), upright = frameRow(o->frame, 1);
  const KvV3d at = frameRow(o->frame, 2);
  EXPECT_EQ(upright.x, 0.0f);
  EXPECT_EQ(upright.y, 1.0f);
  EXPECT_EQ(at.x, 1.0f);
  EXPECT_EQ(at.y, 0.0f);
  EXPECT_EQ(right.z, -1.0f);
  EXPECT_EQ(right.x, 0.0f);
}

TEST_F(MotionTest, TheCentreIsTheMiddleOfTheMostDetailedClumpsBox) {
  GameObject* o = object(kPoolVehicle, 0);
  KvClump* clump = KvCreateClump(2, 0);
  // The two vertices span the box, so its middle is half of the second one: (1, 2, -3).
  KvAddClumpVertex(clump, 0, 0, 0);
  KvAddClumpVertex(clump, 2, 4, -6);
  KvClump* set[3] = {clump, nullptr, nullptr};
  o->clumps = set;
  EXPECT_EQ(computeObjectCentre(o), 1);
  EXPECT_EQ(o->centre.x, 1.0f);
  EXPECT_EQ(o->centre.y, 2.0f);
  EXPECT_EQ(o->centre.z, -3.0f);
  // With no clump in the first place the result is 0 and the centre goes to the origin; the value
  // found before must not remain.
  set[0] = nullptr;
  EXPECT_EQ(computeObjectCentre(o), 0);
  EXPECT_EQ(o->centre.x, 0.0f);
  // This also frees the object from the local array, which ends with the test. The centre is first
  // set to 5 to show that it is cleared here as well.
  o->clumps = nullptr;
  o->centre = KvV3d{5, 5, 5};
  EXPECT_EQ(computeObjectCentre(o), 0);
  EXPECT_EQ(o->centre.z, 0.0f);
  KvDestroyClump(clump);
}

}  // namespace
