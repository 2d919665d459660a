// The camera rig: the chase camera's spring and its sub-steps, the view
// modes' placements (cockpit, chase, orbits, the fixed top and finale
// views), the missile camera's fallback, the ground clearance, the
// distance the arrival reads, and what the view changes do to the display.
#include <cmath>
#include <cstring>
#include <vector>

#include "shell/screen.h"
#include "tests/world/world_fixture.h"
#include "world/camerarig.h"
#include "world/hud.h"
#include "world/play.h"
#include "world/vectors.h"
#include "world/weapons.h"

namespace {

// Places cameras against small hand-built scenes and compares the resulting positions and axes
// with numbers worked out beforehand. Each test starts from a fixture that resets the global
// camera state, puts player 0 somewhere with vehicleAt, sets viewMode and calls updateCamera, or
// drives the chase camera directly through its reset, align and step functions. Results are read
// back through viewportCamera and chaseCamera.frame. Those globals outlive a test, so SetUp and
// TearDown both put them back, and the camera must exist before a test updates the rig.
class CameraRigTest : public WorldTest {
 protected:
  // The view, orbit, missile and panel globals are set by hand because a test before this one may
  // have changed them. A frameDelta of 1 makes each updateChaseCamera call run three sub-steps of
  // a third.
  void SetUp() override {
    WorldTest::SetUp();
    camera = KvCreateCamera(64, 64, nullptr);
    ASSERT_NE(camera, nullptr);
    viewportCamera = camera;
    createChaseCamera(&chaseCamera);
    ASSERT_NE(chaseCamera.frame, nullptr);
    viewMode = kViewChase;
    viewedPlayer = 0;
    orbit = OrbitState{};
    missileCamera = 0;
    cameraMissile = nullptr;
    hudPanelsOn = 1;
    for (HudPanel& p : hudPanels) p = HudPanel{};
    frameDelta = 1.0f;
  }
  // viewportCamera is cleared before the camera it points at is destroyed, so that no global is
  // left dangling. The null check covers a SetUp that stopped at its first assertion. One test
  // destroys the chase camera itself, so destroyChaseCamera has to accept being called again here.
  void TearDown() override {
    destroyChaseCamera(&chaseCamera);
    viewportCamera = nullptr;
    if (camera) KvDestroyCamera(camera);
    viewMode = 0;
    missileCamera = 0;
    cameraMissile = nullptr;
    orbit = OrbitState{};
    for (HudPanel& p : hudPanels) p = HudPanel{};
    WorldTest::TearDown();
  }

  // Player 0 at (x, y, z) facing the heading (degrees about y from +z
  // towards +x), in the state.
  static GameObject* vehicleAt(float x, float y, float z, float heading = 0.0f,
                               uint32_t state = 1) {
    // The rotation replaces the old frame, so a second call starts afresh, and the translation is
    // combined after it, so that (x, y, z) is the final position and is not turned by the heading.
    // The object returned is the same player 0 each time, and pointers from earlier calls see the
    // new placement.
    GameObject* p = player(0);
    KvRotateMatrix(p->frame, 0.0f, 1.0f, 0.0f, heading, kKvCombineReplace);
    KvTranslateMatrix(p->frame, x, y, z, kKvCombinePost);
    p->state = state;
    return p;
  }
  static KvV3d cameraPosition() {
    KvV3d p{0, 0, 0};
    KvGetCameraPosition(viewportCamera, &p);
    return p;
  }
  static KvV3d cameraLook() {
    KvV3d a{0, 0, 0};
    KvGetCameraLookAt(viewportCamera, &a);
    return a;
  }
  // Row 3 of a frame holds its position; rows 0, 1 and 2 hold right, up and at.
  static KvV3d chasePosition() { return frameRow(chaseCamera.frame, 3); }
  // Compares bits, not values: 0 and -0 count as different, and a rounding difference in the last
  // place fails. That is what the sub-step test needs to show that the same steps were taken.
  static bool same(const KvMatrix* a, const KvMatrix* b) {
    return std::memcmp(a->m, b->m, sizeof a->m) == 0;
  }

  KvCamera* camera = nullptr;
};

// The tolerance applies to each component alone, not to the distance between the points.
void expectNear(const KvV3d& v, float x, float y, float z, float tolerance, const char* what) {
  EXPECT_NEAR(v.x, x, tolerance) << what;
  EXPECT_NEAR(v.y, y, tolerance) << what;
  EXPECT_NEAR(v.z, z, tolerance) << what;
}

bool finite(const KvV3d& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// ---------------------------------------------------------------------------
// The chase camera
// ---------------------------------------------------------------------------

TEST_F(CameraRigTest, TheResetPutsTheCameraBehindAndAboveTheObjectFacingIt) {
  GameObject* p = vehicleAt(10.5f, 0.0f, 10.5f);
  resetChaseCamera(&chaseCamera, p);
  // 0.5 behind; 0.1 above drops onto the flat ground and hovers 0.15 over it.
  expectNear(chasePosition(), 10.5f, 0.15f, 10.0f, 1e-6f, "position");
  // It looks at the object: down by 0.15 over 0.5.
  const double l = std::sqrt(0.15 * 0.15 + 0.5 * 0.5);
  // l is about 0.522, so at is (0, -0.287, 0.958) and up is (0, 0.958, 0.287). Their dot product
  // is zero, as it must be for an orthogonal frame.
  expectNear(frameRow(chaseCamera.frame, 2), 0.0f, float(-0.15 / l), float(0.5 / l), 1e-6f, "at");
  expectNear(frameRow(chaseCamera.frame, 0), 1.0f, 0.0f, 0.0f, 1e-6f, "right");
  expectNear(frameRow(chaseCamera.frame, 1), 0.0f, float(0.5 / l), float(0.15 / l), 1e-6f, "up");
  // The reset also has to stop the spring and the swing; otherwise motion left from an earlier
  // object would carry on at the new place.
  EXPECT_EQ(chaseCamera.velocity.x, 0.0f);
  EXPECT_EQ(chaseCamera.swingARate, 0.0f);
  // Turned to face +x, it is behind along -x.
  vehicleAt(20.5f, 0.0f, 20.5f, 90.0f);
  // p still points at player 0, which vehicleAt has just moved. Half a unit behind an object
  // facing +x is 20.5 - 0.5 = 20 in x, with z unchanged.
  resetChaseCamera(&chaseCamera, p);
  expectNear(chasePosition(), 20.0f, 0.15f, 20.5f, 1e-5f, "facing +x");
}

// Compares one updateChaseCamera call with the same steps made by hand. A delta of 0.5 gives one
// step of 1/3 and one of about 0.1667; 0.7 gives two of 1/3 and one of about 0.0333. A delta of
// 0.001 takes no step, so the remainder must be above the limit, not equal to it.
TEST_F(CameraRigTest, TheDeltaIsTakenInStepsOfAThirdUntilAThousandthIsLeft) {
  struct Case {
    float delta;
    std::vector<float> steps;
  } cases[] = {
      {1.0f, {float(1.0 / 3.0), float(1.0 / 3.0), float(1.0 / 3.0)}},
      {0.5f, {float(1.0 / 3.0), float(0.5 - 1.0 / 3.0)}},
      {0.7f, {float(1.0 / 3.0), float(1.0 / 3.0), float(double(0.7f) - 2.0 / 3.0)}},
      {0.0009f, {}},
      {0.001f, {}},
  };
  GameObject* p = vehicleAt(30.5f, 0.0f, 30.5f, 30.0f);
  ChaseCamera byHand{};
  createChaseCamera(&byHand);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delta);
    // The camera swinging and springing, away from its rest.
    resetChaseCamera(&chaseCamera, p);
    setFrameRow(chaseCamera.frame, 3, KvV3d{29.7f, 0.15f, 29.9f});
    chaseCamera.velocity = KvV3d{0.01f, 0.0f, -0.02f};
    chaseCamera.swingARate = 2.0f;
    chaseCamera.swingBAcceleration = -1.0f;
    // Assigning the struct also copies the frame pointer. byHand's own matrix is kept aside and
    // put back, and only then are the matrix contents copied. Without this both cameras would move
    // one shared matrix, and it would be destroyed twice.
    KvMatrix* frame = byHand.frame;
    byHand = chaseCamera;
    byHand.frame = frame;
    KvCopyMatrix(chaseCamera.frame, byHand.frame);
    frameDelta = c.delta;
    updateChaseCamera(&chaseCamera, p);
    for (float dt : c.steps) chaseCameraStep(&byHand, p, dt);
    // Exact equality is intended: a different split of the delta, even one with the same sum,
    // would round differently or integrate to another place.
    EXPECT_TRUE(same(chaseCamera.frame, byHand.frame));
    EXPECT_EQ(chaseCamera.swingARate, byHand.swingARate);
    EXPECT_EQ(chaseCamera.velocity.z, byHand.velocity.z);
  }
  // The fixture destroys only chaseCamera, so this second one has to be released here.
  destroyChaseCamera(&byHand);
}

// Runs 80 updates: the first 40 carry the vehicle from z 12.5 to about 14.5, and the other 40 let
// the spring settle. The checks allow a horizontal distance of 0.4 to 0.6, because the spring
// comes near its rest length without having to reach it exactly.
TEST_F(CameraRigTest, TheSpringHoldsTheCameraHalfAUnitBehindAMovingVehicle) {
  GameObject* p = vehicleAt(12.5f, 0.0f, 12.5f);
  resetChaseCamera(&chaseCamera, p);
  // Driving along +z at 0.05 a unit, then still: it follows and settles
  // behind, near the spring's length, hovering above the ground.
  for (int32_t k = 0; k < 80; k++) {
    const KvV3d at = objectPosition(p);
    setObjectPosition(p, KvV3d{at.x, 0.0f, float(at.z + (k < 40 ? 0.05 : 0.0))});
    updateChaseCamera(&chaseCamera, p);
  }
  const KvV3d c = chasePosition(), o = objectPosition(p);
  EXPECT_NEAR(c.x, o.x, 0.01f);
  EXPECT_LT(c.z, o.z) << "behind";
  EXPECT_NEAR(std::hypot(c.x - o.x, c.z - o.z), 0.5, 0.1);
  // The height has a far tighter tolerance than the distance, because the hover sets it from the
  // flat ground while the distance comes out of the spring.
  EXPECT_NEAR(c.y, 0.15f, 1e-6f);
}

TEST_F(CameraRigTest, VanishingVectorsKeepTheLastRowsAndPutNoNumberThatIsNoneIntoTheCamera) {
  GameObject* p = vehicleAt(40.5f, 0.0f, 40.5f);
  resetChaseCamera(&chaseCamera, p);
  KvMatrix* before = KvCreateMatrix();
  // Straight above the camera the look has no right: the rows stay.
  KvCopyMatrix(chaseCamera.frame, before);
  setObjectPosition(p, KvV3d{40.5f, 3.0f, 40.0f});
  // The camera stands at (40.5, 0.15, 40) after the reset, so the look is (0, 1, 0), parallel to
  // the up direction. Their cross product is zero and cannot be normalised into a right axis.
  alignChaseCamera(&chaseCamera, p);
  for (int32_t r = 0; r < 3; r++)
    EXPECT_EQ(std::memcmp(chaseCamera.frame->m[r], before->m[r], sizeof(float) * 3), 0) << r;
  // An aim along the axis has no swing.
  EXPECT_EQ(swingError(p, KvV3d{1, 0, 0}, KvV3d{1, 0, 0}), 0.0f);
  // A zero vector has no direction to measure an angle from; the result has to be a plain 0, since
  // dividing by its length would give NaN.
  EXPECT_EQ(swingError(p, KvV3d{0, 0, 0}, KvV3d{0, 1, 0}), 0.0f);
  // Behind the object the swing is none; beside it, one either way.
  EXPECT_EQ(swingError(p, KvV3d{0, 0, 1}, KvV3d{0, 1, 0}), 0.0f);
  EXPECT_FLOAT_EQ(std::fabs(swingError(p, KvV3d{1, 0, 0}, KvV3d{0, 1, 0})), 1.0f);
  // The sign tells the two sides apart. If both gave the same sign, the swing would push the
  // camera away from its rest on one side.
  EXPECT_FLOAT_EQ(swingError(p, KvV3d{1, 0, 0}, KvV3d{0, 1, 0}),
                  -swingError(p, KvV3d{-1, 0, 0}, KvV3d{0, 1, 0}));
  // The camera on the object: no spring, only the damping of the velocity.
  setObjectPosition(p, KvV3d{40.5f, 0.15f, 40.0f});
  setFrameRow(chaseCamera.frame, 3, KvV3d{40.5f, 0.15f, 40.0f});
  // With velocity, rates and swing accelerations at zero, damping has nothing to act on, so an
  // acceleration other than 0 could come only from the spring. A NaN would fail too, since it
  // equals nothing.
  chaseCamera.velocity = KvV3d{0, 0, 0};
  chaseCamera.swingARate = chaseCamera.swingBRate = 0.0f;
  chaseCamera.swingAAcceleration = chaseCamera.swingBAcceleration = 0.0f;
  chaseCameraStep(&chaseCamera, p, 0.25f);
  EXPECT_EQ(chaseCamera.acceleration.x, 0.0f);
  EXPECT_EQ(chaseCamera.acceleration.y, 0.0f);
  EXPECT_EQ(chaseCamera.acceleration.z, 0.0f);
  // Frames of the whole rig over and under the camera stay numbers.
  for (float y : {0.15f, 3.0f, -1.0f}) {
    // The heights put the object at the camera's starting point, above it and below it, where the
    // look vector vanishes or turns vertical.
    setObjectPosition(p, KvV3d{40.5f, y, 40.0f});
    for (int32_t mode :
         {int32_t(kViewCockpit), int32_t(kViewChase), 2, int32_t(kViewTop), int32_t(kViewTilted)}) {
      viewMode = mode;
      updateCamera();
      EXPECT_TRUE(finite(cameraPosition())) << mode;
      EXPECT_TRUE(finite(cameraLook())) << mode;
      EXPECT_TRUE(finite(chasePosition())) << mode;
      // The right axis is checked separately because it is the one lost when the look is vertical,
      // even while the position stays finite.
      EXPECT_TRUE(finite(frameRow(chaseCamera.frame, 0))) << mode;
    }
  }
  KvDestroyMatrix(before);
}

TEST_F(CameraRigTest, TheArrivalsDistanceIsTheChaseCamerasWithoutTheWrap) {
  GameObject* p = vehicleAt(0.5f, 0.0f, 10.0f);
  // The world is 64 wide, so x 63.5 and 0.5 are 1 apart across the seam but 63 apart measured
  // plainly. The arrival wants the plain distance: 63 * 63 = 3969.
  setFrameRow(chaseCamera.frame, 3, KvV3d{63.5f, 0.0f, 10.0f});
  EXPECT_FLOAT_EQ(squaredDistanceToCamera(p), 63.0f * 63.0f) << "not the 1 across the seam";
  setFrameRow(chaseCamera.frame, 3, KvV3d{0.5f, 0.3f, 10.4f});
  // 0.3 up and 0.4 along z give 0.09 + 0.16 = 0.25; height counts in this distance.
  EXPECT_NEAR(squaredDistanceToCamera(p), 0.25f, 1e-5f);
  destroyChaseCamera(&chaseCamera);
  EXPECT_GT(squaredDistanceToCamera(p), 1e20f) << "no chase camera: far away";
}

// ---------------------------------------------------------------------------
// The view modes
// ---------------------------------------------------------------------------

TEST_F(CameraRigTest, TheCockpitTiltsByThePitchOnlyOnTheGround) {
  struct Case {
    uint32_t state;
    float pitch;
    float tilt;
  } cases[] = {
      {1, 0.2f, -4.0f}, {1, -0.5f, 27.5f}, {1, 0.0f, 5.0f}, {4, 0.2f, 5.0f}, {2, 0.2f, 5.0f},
  };
  // The expected tilts follow 5 - 45 * pitch in state 1: a pitch of 0.2 gives 5 - 9 = -4, and -0.5
  // gives 5 + 22.5 = 27.5. In states 2 and 4 the pitch is ignored and the fixed 5 remains. At
  // height 0.4 the camera is clear of the ground, so no lift disturbs the comparison.
  GameObject* p = vehicleAt(20.5f, 0.4f, 20.5f, 45.0f);
  p->centre = KvV3d{0.0f, 0.03f, 0.01f};
  KvCamera* expected = KvCreateCamera(64, 64, nullptr);
  viewMode = kViewCockpit;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tilt);
    p->state = c.state;
    stubPlayers[0].player.pitch = c.pitch;
    updateCamera();
    // The expected view is built in the order that matters: into the vehicle's frame, out to its
    // centre, then the tilt. Tilting first would move the camera along tilted axes and change its
    // position.
    KvResetCameraView(expected);
    KvTransformCamera(expected, p->frame, kKvCombineReplace);
    KvMoveCamera(expected, 0.0f, 0.03f, 0.01f);
    KvTiltCamera(expected, c.tilt);
    for (int32_t r = 0; r < 4; r++)
      for (int32_t k = 0; k < 3; k++)
        EXPECT_NEAR(KvGetCameraFrame(viewportCamera)->m[r][k], KvGetCameraFrame(expected)->m[r][k],
                    1e-6f)
            << r << k;
  }
  KvDestroyCamera(expected);
}

TEST_F(CameraRigTest, TheFixedViewsLookDownAtTheObjectAndTheFinaleAtItFromItsPoint) {
  GameObject* p = vehicleAt(30.5f, 0.5f, 30.5f, 70.0f);
  viewMode = kViewTop;
  updateCamera();
  // The camera is 1.5 above the object, 0.5 + 1.5 = 2. The vehicle's heading of 70 degrees must
  // not show in the look or the up axis.
  expectNear(cameraPosition(), 30.5f, 2.0f, 30.5f, 1e-5f, "view 6 above");
  expectNear(cameraLook(), 0.0f, -1.0f, 0.0f, 1e-6f, "view 6 straight down");
  KvV3d up;
  KvGetCameraLookUp(viewportCamera, &up);
  expectNear(up, 0.0f, 0.0f, -1.0f, 1e-6f, "view 6 up along -z");
  viewMode = kViewTilted;
  updateCamera();
  // The same 1.5 is laid at thirty degrees: 1.5 * 0.5 = 0.75 up, giving 1.25, and 1.5 * 0.866 =
  // 1.299 along +z.
  expectNear(cameraPosition(), 30.5f, 1.25f, float(30.5 + 1.5 * 0.8660254), 1e-5f, "view 9");
  expectNear(cameraLook(), 0.0f, -0.5f, -0.8660254f, 1e-6f, "view 9 thirty degrees down");
  // The finale: across the seam, the camera at x 63 looks +x at the object
  // at 1, aimed 0.1 above it.
  finaleCameraPoint = KvV3d{63.0f, 0.5f, 30.5f};
  setObjectPosition(p, KvV3d{1.0f, 0.5f, 30.5f});
  viewMode = kViewFinale;
  updateCamera();
  expectNear(cameraPosition(), 63.0f, 0.5f, 30.5f, 1e-6f, "view 11 at its point");
  const double l = std::sqrt(2.0 * 2.0 + 0.1 * 0.1);
  // From 63 to 1 is -62 plainly but +2 across the seam, and the aim at 0.6 is 0.1 above the
  // camera's 0.5. Without the wrap the look would point along -x.
  expectNear(cameraLook(), float(2.0 / l), float(0.1 / l), 0.0f, 1e-6f, "view 11 looks at it");
  // Straight above its point the look keeps the rows it had.
  setObjectPosition(p, KvV3d{63.0f, 3.0f, 30.5f});
  updateCamera();
  EXPECT_TRUE(finite(cameraLook()));
  expectNear(cameraLook(), float(2.0 / l), float(0.1 / l), 0.0f, 1e-6f, "the last look");
}

TEST_F(CameraRigTest, AnOrbitTurnsTheShortWayToItsGoal) {
  GameObject* p = vehicleAt(20.5f, 0.0f, 20.5f);
  (void)p;
  struct Case {
    int32_t view;
    float goal;
    bool throughTheTop;  // it turns down from 360
  } cases[] = {{4, 270.0f, true}, {5, 90.0f, false}, {3, 180.0f, false}, {2, 0.0f, false}};
  // From 0 the goal 270 is 90 away going down through 360, and 90 is reached by going up. The goal
  // 180 is equally far both ways, and the test fixes the upward turn.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    orbit = OrbitState{};  // settled at goal 0
    viewMode = c.view;
    bool sawTop = false, sawLow = false;
    for (int32_t k = 0; k < 200; k++) {
      updateCamera();
      ASSERT_GE(orbit.angle, 0.0f);
      ASSERT_LE(orbit.angle, 360.0f);
      if (orbit.angle > 300.0f) sawTop = true;
      if (orbit.angle > 10.0f && orbit.angle < 80.0f) sawLow = true;
    }
    EXPECT_EQ(sawTop, c.throughTheTop);
    if (c.throughTheTop) {
      EXPECT_FALSE(sawLow) << "not the long way up through 90";
    }
    // remainder folds the difference into -180 to 180, so an angle of 359.8 counts as 0.2 from the
    // goal 0, not 359.8.
    const double off = std::fabs(std::remainder(double(orbit.angle) - c.goal, 360.0));
    EXPECT_LT(off, 0.5) << orbit.angle;
  }
}

TEST_F(CameraRigTest, TheCameraNeverEndsBelowTheTerrain) {
  // A ridge of height 2 under the camera's places: the fixed views and the
  // chase camera are lifted to 0.05 above it.
  for (int32_t z = 0; z < 65; z++)
    for (int32_t x = 0; x < 65; x++) worldGrid[z][x].height = (z >= 32) ? 4.0f : 0.0f;
  // From row 32 on the ground is at 4, while the vehicle stands at z 31 on height 0. The tilted
  // view sits at z 31 + 1.299 = 32.299, over the high ground but only 0.75 up, so it has to rise
  // to 4.05. The other two views stay over z 31.
  GameObject* p = vehicleAt(20.5f, 0.0f, 31.0f, 180.0f);  // facing -z, the ridge behind
  struct Case {
    int32_t view;
    float lowest;
  } cases[] = {{kViewTilted, 4.05f}, {kViewCockpit, 0.05f}, {kViewTop, 1.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    viewMode = c.view;
    updateCamera();
    // snapToTerrain replaces the y of this copy with the ground height below the camera, which
    // gives the floor for the check.
    KvV3d ground = cameraPosition();
    snapToTerrain(&ground);
    EXPECT_GE(cameraPosition().y, float(double(ground.y) + 0.05) - 1e-6f);
    EXPECT_GE(cameraPosition().y, c.lowest - 1e-5f);
  }
  (void)p;
}

TEST_F(CameraRigTest, TheMissileCameraFollowsTheMissileOnlyWhileItFlies) {
  GameObject* p = vehicleAt(10.5f, 0.0f, 10.5f);
  GameObject* missile = object(kPoolBolt, 3);
  KvTranslateMatrix(missile->frame, 20.0f, 1.0f, 20.0f, kKvCombineReplace);
  // With both centres at zero the camera's x is close to 20 on the missile and 10.5 on the player,
  // so x alone tells which one is followed.
  missile->centre = KvV3d{0, 0, 0};
  p->centre = KvV3d{0, 0, 0};
  viewMode = kViewCockpit;
  struct Case {
    uint8_t camera;
    uint32_t typeCode;
    uint32_t activity;
    bool followsMissile;
  } cases[] = {
      {1, kTypeBolt, 4, true},  {1, kTypeBolt, 7, true},  {1, kTypeBolt, 5, false},
      {1, kTypeBolt, 0, false}, {0, kTypeBolt, 4, false}, {1, kTypeHuman, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.activity);
    missileCamera = c.camera;
    missile->typeCode = c.typeCode;
    missile->activity = c.activity;
    // A case that does not follow the missile clears this pointer, so it is set again for each
    // case; otherwise later cases would fail for lack of a missile and not for the reason under
    // test.
    cameraMissile = missile;
    updateCamera();
    EXPECT_EQ(cameraFollowsMissile(), c.followsMissile);
    if (c.followsMissile) {
      EXPECT_EQ(cameraMissile, missile);
      EXPECT_NEAR(cameraPosition().x, 20.0f, 0.05f);
    } else {
      EXPECT_EQ(cameraMissile, nullptr) << "forgotten";
      EXPECT_NEAR(cameraPosition().x, 10.5f, 0.05f) << "back on the player";
    }
  }
  // In its own flight the camera sits 0.04 behind the missile.
  missileCamera = 1;
  // The last case left the type as a human and cleared cameraMissile, so both are restored before
  // the offset is measured.
  missile->typeCode = kTypeBolt;
  missile->activity = 7;
  cameraMissile = missile;
  updateCamera();
  KvV3d p0 = cameraPosition();
  // The missile's frame is not rotated, so behind it is along z. Tilting before the move would
  // turn part of the 0.04 into height and shorten it along z.
  EXPECT_NEAR(std::fabs(p0.z - 20.0f), 0.04, 1e-5) << "moved before the tilt";
}

// ---------------------------------------------------------------------------
// Changing the view
// ---------------------------------------------------------------------------

TEST_F(CameraRigTest, OnlyEnteringOrLeavingTheCockpitMovesTheDisplaysPanels) {
  vehicleAt(10.5f, 0.0f, 10.5f, 0.0f, 1);
  struct Case {
    int32_t from, to;
    bool moves;
    int32_t topTargetY;  // of panels 0..4 when they move
    // A negative from is the map open over view -1 - from, the view left.
  } cases[] = {
      {1, 2, false, 0},   {6, 9, false, 0},  {7, 1, false, 0},  {0, 7, true, -60},
      {0, 1, true, -60},  {1, 0, true, 0},   {7, 0, true, 0},   {2, 5, false, 0},
      {-1, 9, true, -60}, {-10, 0, true, 0}, {-1, 0, false, 0}, {-2, 1, false, 0},
  };
  // The map over a view is stored as -1 - view, so -1 stands for 0 and -10 for 9. Closing the map
  // from -1 into 9 therefore leaves the cockpit and moves the panels, while -1 into 0 is no
  // change.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    viewMode = c.from;
    // Clearing the panels makes moving and targetY show only what this one call did.
    for (HudPanel& p : hudPanels) p = HudPanel{};
    setViewMode(c.to);
    EXPECT_EQ(viewMode, c.to);
    EXPECT_EQ(hudPanels[kPanelGauges].moving != 0, c.moves);
    if (c.moves) {
      // Target heights double on views of 400 lines or more: -60 becomes -120.
      EXPECT_EQ(hudPanels[kPanelWeapon].targetY, c.topTargetY * (viewHeight >= 400 ? 2 : 1));
    }
  }
}

TEST_F(CameraRigTest, FrameHelpersTakePointsIntoAndOutOfAFrame) {
  KvMatrix* f = KvCreateMatrix();
  KvRotateMatrix(f, 0.0f, 1.0f, 0.0f, 90.0f, kKvCombineReplace);
  KvTranslateMatrix(f, 5.0f, 1.0f, 2.0f, kKvCombinePost);
  // After the turn of 90 degrees at is +x and right is -z, so the point is (5 + 3, 1.5, 2 - 2) =
  // (8, 1.5, 0), which must come back as (2, 0.5, 3).
  const KvV3d right = frameRow(f, 0), at = frameRow(f, 2);
  KvV3d point{float(5.0 + 2.0 * right.x + 3.0 * at.x), float(1.0 + 0.5),
              float(2.0 + 2.0 * right.z + 3.0 * at.z)};
  toFrameLocal(f, &point);
  expectNear(point, 2.0f, 0.5f, 3.0f, 1e-5f, "local");
  KvV3d v{2.0f, 0.5f, 3.0f};
  rotateByFrame(f, &v);
  // rotateByFrame leaves the translation out: the vector becomes (3, 0.5, -2) and not the point
  // (8, 1.5, 0).
  expectNear(v, float(2.0 * right.x + 3.0 * at.x), 0.5f, float(2.0 * right.z + 3.0 * at.z), 1e-5f,
             "rotated");
  KvDestroyMatrix(f);
}

}  // namespace
