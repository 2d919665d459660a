// Flight steering: the bank table, the intercept solver and the steering
// step with its bank index, stop distance, terrain and buildings.
#include <gtest/gtest.h>

#include <cmath>

#include "actors/bolt.h"
#include "actors/steering.h"
#include "tests/actors/player_fixture.h"

namespace {

constexpr double kRadian = 3.14159265358979323846 / 180.0;

class SteeringTest : public PlayerTest {
 protected:
  void TearDown() override {
    familyQueries.buildingSolid = nullptr;
    PlayerTest::TearDown();
  }
  // A bolt record at (x, y, z) facing +z, still, turning at rate, in its cell.
  static GameObject* flier(float x, float y, float z, float rate = 0.0f) {
    GameObject* o = &bolts[0].object;
    o->reset(o);
    KvTranslateMatrix(o->frame, x, y, z, kKvCombineReplace);
    o->speed = 0.0f;
    o->turnRate = rate;
    o->radius = 0.02f;
    updateObjectCell(o);
    return o;
  }
};

TEST_F(SteeringTest, TheBankTableHoldsTheSineAndVersineOfAThirdOfTheAngle) {
  buildBankTable();
  // Index 8: acos(0) / 3 = 30 degrees.
  EXPECT_NEAR(bankTable.sine[8], 0.5, 1e-7);
  EXPECT_NEAR(bankTable.versine[8], 1.0 - std::sqrt(3.0) / 2.0, 1e-7);
  EXPECT_NEAR(bankTable.sine[24], -0.5, 1e-7);
  EXPECT_NEAR(bankTable.versine[24], 1.0 - std::sqrt(3.0) / 2.0, 1e-7);
  // Index 4: acos(0.5) / 3 = 20 degrees; 15 the steepest, acos(-0.875) / 3.
  EXPECT_NEAR(bankTable.sine[4], std::sin(20.0 * kRadian), 1e-7);
  EXPECT_NEAR(bankTable.sine[15], 0.769938, 1e-6);
  EXPECT_NEAR(bankTable.versine[31], 0.361881, 1e-6);
  for (int32_t level : {0, 16}) {
    EXPECT_EQ(bankTable.sine[level], 0.0f);
    EXPECT_EQ(bankTable.versine[level], 0.0f);
  }
  for (int32_t i = 1; i < 15; i++) EXPECT_LT(bankTable.sine[i], bankTable.sine[i + 1]) << i;
}

TEST_F(SteeringTest, TheInterceptTimeOfEveryCase) {
  struct Case {
    const char* what;
    KvV3d offset;
    float shot2;
    bool hasVelocity;
    KvV3d velocity;
    int32_t solved;
    KvV3d aim;
  } cases[] = {
      {"no velocity", {10, 0, 0}, 1.0f, false, {}, 0, {}},
      {"a still target: the offset itself", {3, 4, 0}, 1.0f, true, {0, 0, 0}, 1, {3, 4, 0}},
      {"across, faster than the shot: D < 0", {10, 0, 0}, 0.25f, true, {0, 1, 0}, 0, {}},
      {"across, met at t = 10", {10, 0, 0}, 2.0f, true, {0, 1, 0}, 1, {10, 10, 0}},
      {"equal speeds, coming: t = a / 2b = 5", {10, 0, 0}, 1.0f, true, {-1, 0, 0}, 1, {5, 0, 0}},
      {"equal speeds, going: no denominator", {10, 0, 0}, 1.0f, true, {1, 0, 0}, 0, {}},
      {"going faster than the shot: t < 0", {10, 0, 0}, 1.0f, true, {2, 0, 0}, 0, {}},
      {"t = 95", {95, 0, 0}, 1.0f, true, {0, 0, 0}, 1, {95, 0, 0}},
      {"t = 96 is too late", {96, 0, 0}, 1.0f, true, {0, 0, 0}, 0, {}},
  };
  for (const Case& c : cases) {
    KvV3d aim{-7, -7, -7};
    EXPECT_EQ(solveInterceptTime(&c.offset, c.shot2, c.hasVelocity ? &c.velocity : nullptr, &aim),
              c.solved)
        << c.what;
    const KvV3d expected = c.solved ? c.aim : KvV3d{-7, -7, -7};  // untouched when none
    EXPECT_NEAR(aim.x, expected.x, 1e-5) << c.what;
    EXPECT_NEAR(aim.y, expected.y, 1e-5) << c.what;
    EXPECT_NEAR(aim.z, expected.z, 1e-5) << c.what;
  }
}

TEST_F(SteeringTest, TheBankIndexStepsOncePerCallTowardsTheTurn) {
  GameObject* o = flier(20.0f, 2.0f, 20.0f);
  ASSERT_EQ(storedBankIndex(o->frame), 0) << "a rebuilt frame holds index 0";
  // Straight ahead: index 0, no roll.
  KvV3d ahead{20.0f, 2.0f, 30.0f};
  EXPECT_NEAR(flyTowardsPoint(o, nullptr, &ahead), 10.0f, 1e-5);
  EXPECT_EQ(storedBankIndex(o->frame), 0);
  EXPECT_EQ(frameRow(o->frame, 1).y, 1.0f);
  // Straight behind wants 16 x 2, capped at 15, to the left: -15 after 15
  // calls; then a point behind on the right takes 30 calls to +15.
  KvV3d behind{20.0f, 2.0f, 10.0f};
  for (int32_t k = 1; k <= 15; k++) {
    flyTowardsPoint(o, nullptr, &behind);
    EXPECT_EQ(storedBankIndex(o->frame), -k);
  }
  flyTowardsPoint(o, nullptr, &behind);
  EXPECT_EQ(storedBankIndex(o->frame), -15);
  // Banked by the table's angle: the up row leans by its sine.
  EXPECT_NEAR(std::fabs(frameRow(o->frame, 1).x), 0.769938, 1e-5);
  EXPECT_NEAR(frameRow(o->frame, 2).z, 1.0f, 1e-6) << "turn rate 0: the facing stays";
  KvV3d behindOther{19.0f, 2.0f, 10.0f};
  int32_t calls = 0;
  while (storedBankIndex(o->frame) != 15 && calls < 100) {
    flyTowardsPoint(o, nullptr, &behindOther);
    calls++;
  }
  EXPECT_EQ(calls, 30);
  // A word that is no index in -15..15 is not set: the wanted one is taken.
  for (float word : {16.0f, 2.5f, std::nanf("")}) {
    o->frame->m[0][3] = word;
    ASSERT_EQ(storedBankIndex(o->frame), kNoBankIndex);
    flyTowardsPoint(o, nullptr, &behind);
    EXPECT_EQ(storedBankIndex(o->frame), -15) << word;
  }
}

TEST_F(SteeringTest, WithAStopDistanceATargetBehindWithinItLeavesTheFacing) {
  struct Case {
    float behind;  // units behind
    bool turns;
  } cases[] = {{6.9f, false}, {6.98f, false}, {7.1f, true}};  // 0.5 to the side
  for (const Case& c : cases) {
    GameObject* o = flier(20.0f, 2.0f, 20.0f, 0.2f);
    const KvV3d target{20.5f, 2.0f, 20.0f - c.behind};
    const KvV3d before = frameRow(o->frame, 2);
    flyTowards(o, nullptr, &target, nullptr, 7.0f, -1.0f);
    const KvV3d after = frameRow(o->frame, 2);
    EXPECT_EQ(after.x != before.x, c.turns) << c.behind;
  }
}

TEST_F(SteeringTest, TheStepMovesWrapsAndStaysAboveTheGround) {
  GameObject* o = flier(63.95f, 0.0f, 10.0f, 0.0f);
  KvRotateMatrix(o->frame, 0.0f, 1.0f, 0.0f, 90.0f, kKvCombineReplace);  // facing +x
  KvTranslateMatrix(o->frame, 63.95f, 0.0f, 10.0f, kKvCombinePost);
  o->speed = 0.1f;
  const KvV3d target{5.0f, 0.0f, 10.0f};  // across the seam
  const float dist = flyTowardsPoint(o, nullptr, &target);
  const KvV3d p = objectPosition(o);
  EXPECT_NEAR(p.x, 0.05f, 1e-5);
  EXPECT_NEAR(p.y, 0.02f, 1e-6) << "lifted to its radius above the ground";
  EXPECT_NEAR(dist, std::sqrt(4.95 * 4.95 + 0.02 * 0.02), 1e-4);

  // At the point itself the facing stays.
  GameObject* still = flier(30.0f, 2.0f, 30.0f, 1.0f);
  const KvV3d here{30.0f, 2.0f, 30.0f};
  EXPECT_EQ(flyTowardsPoint(still, nullptr, &here), 0.0f);
  EXPECT_EQ(frameRow(still->frame, 2).z, 1.0f);
  EXPECT_TRUE(std::isfinite(frameRow(still->frame, 0).x));

  // A bird near its point slows to it.
  GameObject* bird = flier(30.0f, 2.0f, 30.0f, 0.0f);
  bird->typeCode = kTypeBirds;
  bird->speed = 0.0f;
  const KvV3d near{30.0f, 2.0f, 30.4f};
  flyTowardsPoint(bird, nullptr, &near);
  EXPECT_NEAR(bird->speed, 0.4 * 0.03 + 0.015, 1e-6);
  bird->typeCode = kTypeBolt;
}

TEST_F(SteeringTest, AMovingTargetIsChasedWhereItWillBe) {
  GameObject* o = flier(20.0f, 2.0f, 20.0f, 1.0f);  // turns all the way in a unit
  const KvV3d target{30.0f, 2.0f, 20.0f};
  const KvV3d velocity{0.0f, 0.0f, 1.0f};
  flyTowards(o, nullptr, &target, &velocity, -1.0f, 2.0f);
  // Met at t = 10 at (30, 2, 30): the facing points there.
  const KvV3d at = frameRow(o->frame, 2);
  EXPECT_NEAR(at.x, std::sqrt(0.5), 1e-5);
  EXPECT_NEAR(at.z, std::sqrt(0.5), 1e-5);
  EXPECT_NEAR(at.y, 0.0f, 1e-6);
}

// A building of one box at (20..21, 0..1.5, 24..25).
GameObject building{};
KvMatrix buildingFrame;
int32_t boxOnly(GameObject* b, BuildingSolid* out) {
  if (b != &building) return 0;
  *out = BuildingSolid{{20.0f, 0.0f, 24.0f}, {21.0f, 1.5f, 25.0f}, nullptr, 0, nullptr, nullptr};
  return 1;
}

TEST_F(SteeringTest, ABuildingLiftsTheFlierAboveItsBoxAndTurnsIt) {
  building = GameObject{};
  building.typeCode = kTypeBuilding;
  KvTranslateMatrix(&buildingFrame, 20.5f, 0.0f, 24.5f, kKvCombineReplace);
  building.frame = &buildingFrame;
  building.radius = 1.0f;
  linkObjectToCell(worldCellAt(20, 24), &building);
  familyQueries.buildingSolid = boxOnly;
  GameObject* o = flier(20.5f, 1.0f, 24.3f, 0.0f);
  const KvV3d ahead{20.5f, 1.0f, 40.0f};
  GameObject* hit = nullptr;
  flyTowardsPoint(o, &hit, &ahead);
  EXPECT_EQ(hit, &building);
  EXPECT_NEAR(objectPosition(o).y, 1.575f, 1e-6) << "the box's top + 0.075";
  const KvV3d at = frameRow(o->frame, 2);
  EXPECT_NEAR(at.x, std::sin(10.0 * kRadian), 1e-5) << "turned 10 degrees";
  EXPECT_NEAR(at.z, std::cos(10.0 * kRadian), 1e-5);
  unlinkObjectFromCell(building.cell, &building);
}

}  // namespace
