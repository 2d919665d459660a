/*
 * Checks the collision shapes: the makers that fill a tagged record, the test of a point against
 * it, and the crossing of a line with it. One record of a kind and six floats serves all shapes,
 * so the kind decides how the floats are read: two corners for boxes and ramps, a centre and
 * radius for spheres, a centre, two radii and a half length for tubes. The tests share no state;
 * crossings go through one helper that gathers the outputs.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "world/shapes.h"

namespace {

// Fits only kinds 0 and 2 to 5, whose six floats are the minimum corner and then the maximum.
// Spheres and tubes are written out field by field below.
CollisionShape corners(uint32_t kind, KvV3d minimum, KvV3d maximum) {
  return CollisionShape{kind, minimum.x, minimum.y, minimum.z, maximum.x, maximum.y, maximum.z};
}

TEST(ShapesTest, TheMakersFillKindAndFields) {
  CollisionShape s;
  const KvV3d lo = {0, 1, 2}, hi = {3, 4, 5}, centre = {1, 2, 3};
  EXPECT_EQ(makeBoxShape(&s, &lo, &hi), 1);
  EXPECT_EQ(s.kind, 0u);
  EXPECT_EQ(s.a, 0.0f);
  EXPECT_EQ(s.f, 5.0f);
  // The direction is added to a base kind, 2 along x and 4 along z. The corners are stored the
  // same way for each, so e stays the maximum y, 4.
  struct Ramp {
    int32_t (*make)(CollisionShape*, const KvV3d*, const KvV3d*, int32_t);
    int32_t direction;
    uint32_t kind;
  } ramps[] = {{makeRampShapeX, 0, 2},
               {makeRampShapeX, 1, 3},
               {makeRampShapeZ, 0, 4},
               {makeRampShapeZ, 1, 5}};
  for (const Ramp& r : ramps) {
    EXPECT_EQ(r.make(&s, &lo, &hi, r.direction), 1);
    EXPECT_EQ(s.kind, r.kind);
    EXPECT_EQ(s.e, 4.0f);
    EXPECT_EQ(r.make(nullptr, &lo, &hi, r.direction), 0);
  }
  // The inner radius is outer less wall, 1 - 0.25 = 0.75, and the length is stored halved. A wall
  // thicker than the radius gives 1 - 2 = -1, which is held at 0: a solid cylinder.
  struct Tube {
    float outer, wall, length, inner, half;
  } tubes[] = {{1.0f, 0.25f, 4.0f, 0.75f, 2.0f}, {1.0f, 2.0f, 3.0f, 0.0f, 1.5f}};
  for (const Tube& t : tubes) {
    EXPECT_EQ(makeCylinderShape(&s, &centre, t.outer, t.wall, t.length), 1);
    EXPECT_EQ(s.kind, 6u);
    EXPECT_EQ(s.a, 1.0f);
    EXPECT_EQ(s.d, t.outer);
    EXPECT_EQ(s.e, t.inner);
    EXPECT_EQ(s.f, t.half);
  }
  EXPECT_EQ(makeBoxShape(nullptr, &lo, &hi), 0);
  EXPECT_EQ(makeCylinderShape(nullptr, &centre, 1, 1, 1), 0);
}

TEST(ShapesTest, PointsLieInsideEachKindOfShape) {
  const CollisionShape box = corners(0, {0, 0, 0}, {1, 2, 3});
  const CollisionShape sphere = {1, 0, 0, 0, 1, 0, 0};
  // The slope falls linearly over the box: at x = 0.5 its height is 1 - 0.5 / 2 = 0.75, so y = 0.7
  // is inside, while at x = 1.5 it is 0.25 and y = 0.3 needs the margin.
  const CollisionShape rampX0 = corners(2, {0, 0, 0}, {2, 1, 1});  // high at x = 0
  const CollisionShape rampX1 = corners(3, {0, 0, 0}, {2, 1, 1});  // high at x = 2
  const CollisionShape rampZ0 = corners(4, {0, 0, 0}, {1, 1, 2});
  const CollisionShape rampZ1 = corners(5, {0, 0, 0}, {1, 1, 2});
  const CollisionShape tube = {6, 0, 0, 0, 1.0f, 0.5f, 1.0f};  // outer 1, inner 0.5
  const CollisionShape solidTube = {6, 0, 0, 0, 1.0f, 0.0f, 1.0f};
  // The margin also shrinks the hole. Here 0.05 - 0.1 is below zero, so even a point on the axis
  // must count as inside.
  const CollisionShape thinTube = {6, 0, 0, 0, 1.0f, 0.05f, 1.0f};
  const CollisionShape unknown = {7, 0, 0, 0, 1, 1, 1};
  struct Case {
    const char* what;
    const CollisionShape* shape;
    KvV3d point;
    float margin;
    int32_t inside;
  } cases[] = {
      {"box middle", &box, {0.5f, 1, 1.5f}, 0, 1},
      {"box corner, bounds included", &box, {1, 2, 3}, 0, 1},
      {"box just outside", &box, {1.05f, 1, 1}, 0, 0},
      {"box grown by the margin", &box, {1.05f, 1, 1}, 0.1f, 1},
      {"sphere inside", &sphere, {0.5f, 0.5f, 0.5f}, 0, 1},
      {"sphere surface is outside", &sphere, {1, 0, 0}, 0, 0},
      {"sphere surface with a margin", &sphere, {1, 0, 0}, 0.01f, 1},
      {"ramp 2 under its high side", &rampX0, {0.5f, 0.7f, 0.5f}, 0, 1},
      {"ramp 2 above its low side", &rampX0, {1.5f, 0.7f, 0.5f}, 0, 0},
      {"ramp 2 low side with a margin", &rampX0, {1.5f, 0.3f, 0.5f}, 0.1f, 1},
      {"ramp 2 low side without", &rampX0, {1.5f, 0.3f, 0.5f}, 0, 0},
      {"ramp 3 under its high side", &rampX1, {1.5f, 0.7f, 0.5f}, 0, 1},
      {"ramp 3 above its low side", &rampX1, {0.5f, 0.7f, 0.5f}, 0, 0},
      {"ramp 4 under its high side", &rampZ0, {0.5f, 0.7f, 0.5f}, 0, 1},
      {"ramp 4 above its low side", &rampZ0, {0.5f, 0.7f, 1.5f}, 0, 0},
      {"ramp 5 under its high side", &rampZ1, {0.5f, 0.7f, 1.5f}, 0, 1},
      {"ramp 5 above its low side", &rampZ1, {0.5f, 0.7f, 0.5f}, 0, 0},
      {"ramp outside its box", &rampX0, {0.5f, 0.2f, 1.5f}, 0, 0},
      {"tube wall", &tube, {0.75f, 0, 0}, 0, 1},
      {"tube hole", &tube, {0.2f, 0, 0}, 0, 0},
      {"tube hole near the wall, with a margin", &tube, {0.45f, 0, 0}, 0.1f, 1},
      {"outside the tube", &tube, {1.1f, 0, 0}, 0, 0},
      {"past the tube's end", &tube, {0.75f, 0, 1.2f}, 0, 0},
      {"past the end, with a margin", &tube, {0.75f, 0, 1.05f}, 0.1f, 1},
      {"solid tube middle", &solidTube, {0.2f, 0, 0}, 0, 1},
      {"a hole smaller than the margin", &thinTube, {0, 0, 0}, 0.1f, 1},
      {"an unknown kind", &unknown, {0.5f, 0.5f, 0.5f}, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pointInShape(c.shape, &c.point, c.margin), c.inside) << c.what;
  // A missing shape or point reads as outside, whatever the margin.
  const KvV3d p = {0, 0, 0};
  EXPECT_EQ(pointInShape(nullptr, &p, 1), 0);
  EXPECT_EQ(pointInShape(&box, nullptr, 1), 0);
}

// t is the fraction of the way from start to end at which the hit lies. It can be negative, as the
// line is also followed back behind its start.
struct Crossing {
  int32_t result;
  KvV3d hit, slide, normal;
  float t;
};

Crossing cross(const CollisionShape& s, KvV3d from, KvV3d to) {
  // Zeroed first, so that a miss does not leave the fields indeterminate. The call takes t before
  // the normal, unlike the order of the struct.
  Crossing c{};
  c.result = intersectShape(&s, &from, &to, &c.hit, &c.slide, &c.t, &c.normal);
  return c;
}

// The tube runs along z, and only the flat rings at z = -1 and z = 1 can be hit, between radius
// 0.5 and 1. From z = -3 to 3 the first ring is met at t = 2 / 6.
TEST(ShapesTest, ATubeIsCrossedOnlyAtItsEndRings) {
  const CollisionShape tube = {6, 0, 0, 0, 1.0f, 0.5f, 1.0f};
  EXPECT_EQ(cross(tube, {0, 0, -3}, {0, 0, 3}).result, 0) << "along the axis, through the hole";
  EXPECT_EQ(cross(tube, {-3, 0, 0}, {3, 0, 0}).result, 0) << "across the side";
  const Crossing wall = cross(tube, {0.75f, 0, -3}, {0.75f, 0, 3});
  ASSERT_EQ(wall.result, 1);
  EXPECT_FLOAT_EQ(wall.hit.z, -1.0f);
  EXPECT_FLOAT_EQ(wall.normal.z, -1.0f);
  EXPECT_FLOAT_EQ(wall.t, 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(wall.slide.z, -1.0f);
  EXPECT_FLOAT_EQ(wall.slide.x, 0.75f);
}

TEST(ShapesTest, OfTwoCrossingsTheNearerToTheStartWins) {
  // Nearness is judged by the size of t, not its sign. From x = 0.4 to 2.4 this box is crossed at
  // x = 0 (t = -0.2) and x = 1.4 (t = 0.5), so the face behind the start wins. In the unit cube,
  // starting at the middle gives -0.5 and 0.5, and the tie goes to the later face, x = 1.
  const CollisionShape box = corners(0, {0, 0, 0}, {1.4f, 1, 1});
  const CollisionShape cube = corners(0, {0, 0, 0}, {1, 1, 1});
  struct Case {
    const char* what;
    const CollisionShape* shape;
    KvV3d from, to;
    float t;
    KvV3d normal;
  } cases[] = {
      {"-0.2 before 0.5", &box, {0.4f, 0.5f, 0.5f}, {2.4f, 0.5f, 0.5f}, -0.2f, {-1, 0, 0}},
      {"0.5 before -0.2", &box, {1.0f, 0.5f, 0.5f}, {-1.0f, 0.5f, 0.5f}, -0.2f, {1, 0, 0}},
      {"a tie takes the second", &cube, {0.5f, 0.5f, 0.5f}, {1.5f, 0.5f, 0.5f}, 0.5f, {1, 0, 0}},
      {"a segment in a face's plane skips it",
       &cube,
       {-1, 1, 0.5f},
       {2, 1, 0.5f},
       1.0f / 3.0f,
       {-1, 0, 0}},
  };
  for (const Case& c : cases) {
    const Crossing x = cross(*c.shape, c.from, c.to);
    ASSERT_EQ(x.result, 1) << c.what;
    EXPECT_NEAR(x.t, c.t, 1e-6f) << c.what;
    EXPECT_EQ(x.normal.x, c.normal.x) << c.what;
    EXPECT_EQ(x.normal.y, c.normal.y) << c.what;
    EXPECT_EQ(x.normal.z, c.normal.z) << c.what;
  }
  EXPECT_EQ(cross(cube, {2, 2, 2}, {3, 2, 2}).result, 0) << "a miss";
  // The hit output is required: without it the result is 0 even though this line crosses the cube.
  // The slide, t and normal may be null.
  KvV3d from = {0.5f, 3, 0.5f}, to = {0.5f, -3, 0.5f};
  EXPECT_EQ(intersectShape(&cube, &from, &to, nullptr, nullptr, nullptr, nullptr), 0);
  KvV3d hit;
  EXPECT_EQ(intersectShape(&cube, &from, &to, &hit, nullptr, nullptr, nullptr), 1);
  EXPECT_FLOAT_EQ(hit.y, 1.0f);
}

TEST(ShapesTest, TheSlidePointLiesOnTheCrossedFace) {
  const CollisionShape cube = corners(0, {0, 0, 0}, {1, 1, 1});
  // The slide point comes from the end of the line, not from the hit: the end (0.7, 0.5, 0.6) is
  // moved to y = 1 and keeps its x and z, while the hit has x = 0.5 + 0.8 * 0.2 = 0.66.
  const Crossing top = cross(cube, {0.5f, 3, 0.5f}, {0.7f, 0.5f, 0.6f});
  ASSERT_EQ(top.result, 1);
  EXPECT_FLOAT_EQ(top.t, 0.8f);
  EXPECT_FLOAT_EQ(top.slide.x, 0.7f);
  EXPECT_FLOAT_EQ(top.slide.y, 1.0f);
  EXPECT_FLOAT_EQ(top.slide.z, 0.6f);
  EXPECT_EQ(top.normal.y, 1.0f);

  // A ramp's slope is nearer than its floor on the way down.
  const CollisionShape ramp = corners(2, {0, 0, 0}, {2, 1, 1});
  // At x = 1.5 the slope is 1 - 1.5 / 2 = 0.25 high, met at t = 2.75 / 4, before the floor at t =
  // 0.75.
  const Crossing slope = cross(ramp, {1.5f, 3, 0.5f}, {1.5f, -1, 0.5f});
  ASSERT_EQ(slope.result, 1);
  EXPECT_FLOAT_EQ(slope.hit.y, 0.25f);
  EXPECT_FLOAT_EQ(slope.normal.x, float(1 / std::sqrt(5.0)));
  EXPECT_FLOAT_EQ(slope.normal.y, float(2 / std::sqrt(5.0)));
  // The slide point is the end point dropped onto the slope's plane.
  const double onPlane = (slope.slide.x - 2.0) * slope.normal.x + slope.slide.y * slope.normal.y;
  // The slope's plane passes through the low edge (2, 0), so this is the distance from it. A
  // perpendicular drop from (1.5, -1) moves by (0.5, 1) and ends on that edge.
  EXPECT_NEAR(onPlane, 0.0, 1e-6);
}

TEST(ShapesTest, ASphereIsCrossedWhereTheLineFirstMeetsIt) {
  const CollisionShape sphere = {1, 0, 0, 0, 1, 0, 0};
  // The sphere's slide point lies on the plane touching it at the hit, so the end at x = 3 is
  // brought back to x = -1.
  const Crossing through = cross(sphere, {-3, 0, 0}, {3, 0, 0});
  ASSERT_EQ(through.result, 1);
  EXPECT_FLOAT_EQ(through.hit.x, -1.0f);
  EXPECT_FLOAT_EQ(through.normal.x, -1.0f);
  EXPECT_FLOAT_EQ(through.t, 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(through.slide.x, -1.0f);
  EXPECT_EQ(cross(sphere, {-3, 2, 0}, {3, 2, 0}).result, 0) << "a miss";
  // Touching at one point counts as a crossing, although pointInShape takes the surface itself as
  // outside when there is no margin.
  EXPECT_EQ(cross(sphere, {-3, 1, 0}, {3, 1, 0}).result, 1) << "a graze";
  // With equal ends there is no direction to follow, so the result is 0 even from inside the
  // sphere.
  EXPECT_EQ(cross(sphere, {0.5f, 0, 0}, {0.5f, 0, 0}).result, 0) << "no line";
}

}  // namespace
