// The waypoint arc: the plan of a right-angled corner worked out by hand,
// the progress along it, the facing before, on and past the arc, a route
// that doubles back, points in line, the old arc kept after the route moves
// on, and the cases without a direction, none of which lets a NaN out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "actors/arcsteering.h"

namespace {

constexpr KvV3d kStart{10.0f, 0.0f, 5.0f};
constexpr KvV3d kCorner{10.0f, 0.0f, 10.0f};
constexpr KvV3d kNext{15.0f, 0.0f, 10.0f};

WaypointSteering rightAngle() {
  WaypointSteering s{};
  planWaypointArc(&s, kStart, kCorner, kArcRadius, kNext);
  return s;
}

bool finiteFacing(const KvV3d& f) {
  return std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(f.z);
}

// The facing one step gives at the position, from a level facing along x.
KvV3d steer(WaypointSteering* s, const KvV3d& position, const KvV3d& start, const KvV3d& corner,
            const KvV3d& next, KvV3d facing = KvV3d{1.0f, 0.0f, 0.0f}) {
  steerAlongWaypoints(s, position, &facing, start, corner, next);
  return facing;
}

TEST(ArcSteeringTest, TheRightAngledCornerIsPlannedAsWorkedOutByHand) {
  const WaypointSteering s = rightAngle();
  EXPECT_EQ(s.straight, 0u);
  // (A, B) = (0.1, -0.1): the centre (10.1, 9.9).
  EXPECT_NEAR(s.sideNormalX, 0.1f, 1e-6);
  EXPECT_NEAR(s.sideNormalZ, -0.1f, 1e-6);
  EXPECT_NEAR(s.lineZ, 0.1f, 1e-6);
  EXPECT_NEAR(s.lineX, 0.1f, 1e-6);
  EXPECT_NEAR(s.centreX, 10.1f, 1e-5);
  EXPECT_NEAR(s.centreZ, 9.9f, 1e-5);
  EXPECT_EQ(s.cornerSide, 1u) << "A corner.x + B corner.z = 0 < 0.02";
  EXPECT_NEAR(s.sideOffset, 0.02f, 1e-5);
  // Progress 0 at T0 (10, 9.9), 0.5 at the corner, 1 at T1 (10.1, 10).
  float v = 0.0f;
  EXPECT_NEAR(measureWaypointLine(&s, KvV3d{10.0f, 0.0f, 9.9f}, &v), 0.0f, 1e-3);
  EXPECT_NEAR(v, 1.99f, 1e-5);
  EXPECT_NEAR(measureWaypointLine(&s, kCorner, nullptr), 0.5f, 1e-3);
  EXPECT_NEAR(measureWaypointLine(&s, KvV3d{10.1f, 0.0f, 10.0f}, nullptr), 1.0f, 1e-3);
  // The planner leaves three words alone.
  EXPECT_EQ(s.unused40, 0.0f);
  EXPECT_EQ(s.unused52, 0.0f);
  EXPECT_EQ(s.unused96, 0.0f);
}

TEST(ArcSteeringTest, TheFacingHeadsForTheCornerAlongTheArcAndOn) {
  struct Case {
    const char* what;
    KvV3d position;
    float x, z;  // the level facing expected
    uint32_t reached;
  } cases[] = {
      // Before the arc: at the corner.
      {"on the incoming leg", {10.0f, 0.0f, 8.0f}, 0.0f, 1.0f, 0},
      {"beside the incoming leg", {9.0f, 0.0f, 8.0f}, 0.4472136f, 0.8944272f, 0},
      // On the arc: the tangent there; reached once past its middle.
      {"half-way round the arc", {10.029289f, 0.0f, 9.970711f}, 0.7071068f, 0.7071068f, 0},
      {"two thirds round the arc", {10.05f, 0.0f, 9.986603f}, 0.8660254f, 0.5f, 1},
      // Past the arc: at the next point.
      {"on the outgoing leg", {11.0f, 0.0f, 10.0f}, 1.0f, 0.0f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WaypointSteering s = rightAngle();
    const KvV3d f = steer(&s, c.position, kStart, kCorner, kNext);
    EXPECT_NEAR(f.x, c.x, 2e-3);
    EXPECT_NEAR(f.z, c.z, 2e-3);
    EXPECT_EQ(f.y, 0.0f);
    EXPECT_EQ(s.reached, c.reached);
  }
}

TEST(ArcSteeringTest, TheFacingKeepsItsTiltAndItsUnitLength) {
  WaypointSteering s = rightAngle();
  const KvV3d f =
      steer(&s, KvV3d{10.0f, 0.0f, 8.0f}, kStart, kCorner, kNext, KvV3d{0.8f, 0.6f, 0.0f});
  EXPECT_EQ(f.y, 0.6f);
  EXPECT_NEAR(f.x, 0.0f, 1e-6);
  EXPECT_NEAR(f.z, 0.8f, 1e-6);
  EXPECT_NEAR(double(f.x) * f.x + double(f.y) * f.y + double(f.z) * f.z, 1.0, 1e-6);
}

TEST(ArcSteeringTest, ARouteThatDoublesBackSteersStraightAtTheCorner) {
  WaypointSteering s{};
  const KvV3d back{10.0f, 0.0f, 3.0f};
  planWaypointArc(&s, kStart, kCorner, kArcRadius, back);
  EXPECT_EQ(s.straight, 1u);
  const KvV3d f = steer(&s, KvV3d{12.0f, 0.0f, 8.0f}, kStart, kCorner, back);
  EXPECT_NEAR(f.x, -0.7071068f, 1e-5);
  EXPECT_NEAR(f.z, 0.7071068f, 1e-5);
}

TEST(ArcSteeringTest, PointsInLineHeadForTheCornerThenTheNextWithoutAnArc) {
  const KvV3d ahead{10.0f, 0.0f, 15.0f};
  WaypointSteering s{};
  planWaypointArc(&s, kStart, kCorner, kArcRadius, ahead);
  EXPECT_EQ(s.straight, 0u);
  EXPECT_TRUE(std::isinf(s.progressScale)) << "t = 0: the tangent points meet at the corner";
  EXPECT_GT(s.progressScale, 0.0f);
  struct Case {
    KvV3d position;
    float x, z;
  } cases[] = {
      {{9.0f, 0.0f, 8.0f}, 0.4472136f, 0.8944272f},   // before the corner: at the corner
      {{9.0f, 0.0f, 12.0f}, 0.3162278f, 0.9486833f},  // past it: at the next point
      {{10.0f, 0.0f, 10.0f}, 0.0f, 1.0f},             // on it: at the next point
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.position.x << ", " << c.position.z);
    WaypointSteering t = s;
    const KvV3d f = steer(&t, c.position, kStart, kCorner, ahead);
    EXPECT_NEAR(f.x, c.x, 1e-5);
    EXPECT_NEAR(f.z, c.z, 1e-5);
  }
}

TEST(ArcSteeringTest, TheOldArcIsKeptAfterTheRouteMovesOnUntilItsEnd) {
  WaypointSteering s = rightAngle();
  const KvV3d onArc{10.05f, 0.0f, 9.986603f};
  steer(&s, onArc, kStart, kCorner, kNext);
  ASSERT_EQ(s.reached, 1u);
  // The route advances a node: it clears the flag and the corner moves on.
  s.reached = 0;
  const KvV3d after{15.0f, 0.0f, 15.0f};
  KvV3d f = steer(&s, onArc, kCorner, kNext, after);
  EXPECT_NEAR(f.x, 0.8660254f, 2e-3) << "still along the old arc";
  EXPECT_NEAR(f.z, 0.5f, 2e-3);
  EXPECT_EQ(s.corner.z, kCorner.z) << "the old plan stays";
  EXPECT_EQ(s.reached, 0u) << "not reached again on the old arc";
  // Past the old arc the new corner is planned: (15, 10) to (15, 15).
  f = steer(&s, KvV3d{11.0f, 0.0f, 10.0f}, kCorner, kNext, after);
  EXPECT_EQ(s.corner.x, kNext.x);
  EXPECT_EQ(s.nextPoint.z, after.z);
  EXPECT_NEAR(f.x, 1.0f, 1e-5);
  EXPECT_NEAR(f.z, 0.0f, 1e-5);
}

TEST(ArcSteeringTest, CasesWithoutADirectionLetNoNaNOut) {
  struct Case {
    const char* what;
    KvV3d start, corner, next, position;
    bool breakQuadratic;
    bool facingKept;
  } cases[] = {
      {"start on the corner", kCorner, kCorner, kNext, {12.0f, 0.0f, 8.0f}, false, false},
      {"next on the corner", kStart, kCorner, kCorner, {12.0f, 0.0f, 8.0f}, false, false},
      {"standing on the corner of a straight plan", kCorner, kCorner, kNext, kCorner, false, true},
      {"a line that misses the circle",
       kStart,
       kCorner,
       kNext,
       {10.029289f, 0.0f, 9.970711f},
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WaypointSteering s{};
    planWaypointArc(&s, c.start, c.corner, kArcRadius, c.next);
    if (c.breakQuadratic) s.quadC0 = 1e6f;  // a negative discriminant
    const KvV3d before{0.6f, 0.0f, 0.8f};
    const KvV3d f = steer(&s, c.position, c.start, c.corner, c.next, before);
    EXPECT_TRUE(finiteFacing(f));
    EXPECT_NEAR(double(f.x) * f.x + double(f.z) * f.z, 1.0, 1e-5);
    if (c.facingKept) {
      EXPECT_EQ(f.x, before.x);
      EXPECT_EQ(f.z, before.z);
    }
  }
  // The start on the corner: straight, at the corner.
  WaypointSteering s{};
  planWaypointArc(&s, kCorner, kCorner, kArcRadius, kNext);
  EXPECT_EQ(s.straight, 1u);
}

TEST(ArcSteeringTest, TheBlockTravelsAsItsOwnBytes) {
  WaypointSteering s = rightAngle();
  s.reached = 1;
  uint8_t bytes[kWaypointSteeringBytes];
  packWaypointSteering(s, bytes);
  // Little-endian words in field order: the corner's z at 20, straight at 112.
  float cornerZ;
  const uint32_t word = uint32_t(bytes[20] | bytes[21] << 8 | bytes[22] << 16) | uint32_t(bytes[23])
                                                                                     << 24;
  std::memcpy(&cornerZ, &word, 4);
  EXPECT_EQ(cornerZ, 10.0f);
  EXPECT_EQ(bytes[116], 1);
  WaypointSteering back{};
  unpackWaypointSteering(bytes, &back);
  EXPECT_EQ(std::memcmp(&back, &s, sizeof s), 0);
  EXPECT_TRUE(checkWaypointSteering(back));
  back.straight = 2;
  EXPECT_FALSE(checkWaypointSteering(back));
}

}  // namespace
