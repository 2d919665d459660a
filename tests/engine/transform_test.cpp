#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/kv.h"

namespace {

constexpr int32_t kNearDepth = 0x7FFFFC00;
constexpr int32_t kFarDepth = 0x04000000;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

constexpr int32_t Fixed(double pixels) { return static_cast<int32_t>(pixels * 65536.0); }

float Up(float f) { return std::nextafter(f, kInf); }
float Down(float f) { return std::nextafter(f, -kInf); }

// The depth range in force as the camera sets it: d = far - near (1.0 when
// tiny), scale = 2080373760 / d, times near for a perspective camera.
void SetDepthRange(KvCamera& c, float nearZ, float farZ) {
  double d = double(farZ) - double(nearZ);
  if (d <= 6.103515625e-5) d = 1.0;
  double scale = 2080373760.0 / d;
  if (c.projection == 1) scale *= nearZ;
  c.nearInForce = nearZ;
  c.farInForce = farZ;
  c.depthScaleInForce = static_cast<float>(scale);
}

KvCamera MakeCamera(uint32_t projection, int32_t width, int32_t height, float nearZ, float farZ) {
  KvCamera c{};
  c.projection = projection;
  c.viewportWidth = width;
  c.viewportHeight = height;
  c.viewportWidth16 = float(width) * 65536.0f;
  c.viewportHeight16 = float(height) * 65536.0f;
  c.nearClip = nearZ;
  c.farClip = farZ;
  SetDepthRange(c, nearZ, farZ);
  c.depthScale = c.depthScaleInForce;
  return c;
}

KvMatrix Identity() {
  KvMatrix m{};
  for (int i = 0; i < 4; i++) m.m[i][i] = 1.0f;
  m.identity = 1;
  return m;
}

// The camera's world-to-clip matrix for a camera at the origin looking along
// -z with up +y, view window 1 x 1 and view offset (ox, oy).
KvMatrix ClipMatrix(uint32_t projection, float ox, float oy) {
  const float r0[3] = {-1, 0, 0}, r1[3] = {0, 1, 0}, r2[3] = {0, 0, -1};
  const float sx = -0.5f, sy = -0.5f;
  KvMatrix m{};
  const float ka = projection == 1 ? 0.5f - ox * sx : -(ox * sx);
  const float kb = projection == 1 ? 0.5f + oy * sy : oy * sy;
  for (int i = 0; i < 3; i++) {
    m.m[i][0] = sx * r0[i] + ka * r2[i];
    m.m[i][1] = sy * r1[i] + kb * r2[i];
    m.m[i][2] = r2[i];
  }
  m.m[3][0] = projection == 1 ? ox * sx : 0.5f + ox * sx;
  m.m[3][1] = projection == 1 ? -oy * sy : 0.5f - oy * sy;
  m.m[3][3] = 1.0f;
  return m;
}

// The identity with -0.0 off the diagonal: a -0.0 coordinate stays -0.0
// (with +0.0 terms, -0.0 + +0.0 would give +0.0).
KvMatrix SignedIdentity() {
  KvMatrix m{};
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 3; c++) m.m[r][c] = r == c ? 1.0f : -0.0f;
  m.m[3][3] = 1.0f;
  return m;
}

KvVertex At(float x, float y, float z, uint8_t flags = 0) {
  KvVertex v{};
  v.position = KvV3d{x, y, z};
  v.flags = flags;
  v.screenX = 0x1111;
  v.screenY = 0x2222;
  v.depth = 0x3333;
  return v;
}

KvVertex Transformed(KvVertex v, KvCamera& camera, int32_t mode, const KvMatrix& m = Identity()) {
  KvTransformVertices(&v, 1, &m, &camera, mode);
  return v;
}

class TransformTest : public ::testing::Test {
 protected:
  void SetUp() override { KvTakeError(); }
};

// ---------------------------------------------------------------------------
// Outcodes
// ---------------------------------------------------------------------------

struct OutcodeCase {
  const char* what;
  float x, y, z;
  uint8_t perspective;  // outcode under a perspective camera
  uint8_t parallel;     // outcode under a parallel camera
};

// near 1, far 100; clip space is model space (SignedIdentity).
const OutcodeCase kOutcodeCases[] = {
    {"centre", 0.5f, 0.5f, 2.0f, 0, 0},
    {"on x = 0", 0.0f, 0.5f, 2.0f, 0, 0},
    {"just left of x = 0", -1e-30f, 0.5f, 2.0f, 0x01, 0x01},
    {"x = -0.0", -0.0f, 0.5f, 2.0f, 0x01, 0},
    {"just right of x = 0", 1e-30f, 0.5f, 2.0f, 0, 0},
    {"on x = z", 2.0f, 0.5f, 2.0f, 0, 0x02},
    {"just past x = z", Up(2.0f), 0.5f, 2.0f, 0x02, 0x02},
    {"just inside x = z", Down(2.0f), 0.5f, 2.0f, 0, 0x02},
    {"on x = 1", 1.0f, 0.5f, 2.0f, 0, 0},
    {"just past x = 1", Up(1.0f), 0.5f, 2.0f, 0, 0x02},
    {"on y = 0", 0.5f, 0.0f, 2.0f, 0, 0},
    {"just above y = 0", 0.5f, -1e-30f, 2.0f, 0x04, 0x04},
    {"y = -0.0", 0.5f, -0.0f, 2.0f, 0x04, 0},
    {"on y = z", 0.5f, 2.0f, 2.0f, 0, 0x08},
    {"just below y = z", 0.5f, Up(2.0f), 2.0f, 0x08, 0x08},
    {"on y = 1", 0.5f, 1.0f, 2.0f, 0, 0},
    {"just below y = 1", 0.5f, Up(1.0f), 2.0f, 0, 0x08},
    {"on near", 0.5f, 0.5f, 1.0f, 0, 0},
    {"just nearer than near", 0.5f, 0.5f, Down(1.0f), 0x10, 0x10},
    {"just beyond near", 0.5f, 0.5f, Up(1.0f), 0, 0},
    {"on far", 0.5f, 0.5f, 100.0f, 0, 0},
    {"just beyond far", 0.5f, 0.5f, Up(100.0f), 0x20, 0x20},
    {"just nearer than far", 0.5f, 0.5f, Down(100.0f), 0, 0},
    {"at the eye", 0.0f, 0.0f, 0.0f, 0x10, 0x10},
    {"z = -0.0", 0.5f, 0.5f, -0.0f, 0x10 | 0x02 | 0x08, 0x10},
    {"behind, left", -0.5f, 0.5f, -1.0f, 0x10 | 0x01 | 0x02 | 0x08, 0x10 | 0x01},
    {"behind, left and up", -0.5f, -0.5f, -1.0f, 0x10 | 0x0F, 0x10 | 0x05},
    {"behind, outside the wedge", -2.0f, -2.0f, -1.0f, 0x10 | 0x05, 0x10 | 0x05},
    {"nearer than near and far below near", 0.5f, 0.5f, 0.5f, 0x10, 0x10},
    {"right and below", 3.0f, 3.0f, 2.0f, 0x0A, 0x0A},
};

TEST_F(TransformTest, OutcodesForEveryPlaneInBothProjections) {
  for (uint32_t projection : {1u, 2u}) {
    KvCamera camera = MakeCamera(projection, 320, 200, 1.0f, 100.0f);
    const KvMatrix m = SignedIdentity();
    for (const OutcodeCase& c : kOutcodeCases) {
      const uint8_t want = projection == 1 ? c.perspective : c.parallel;
      KvVertex v = Transformed(At(c.x, c.y, c.z), camera, kKvTransformOutcodes, m);
      ASSERT_EQ(std::signbit(v.cameraPosition.x), std::signbit(c.x)) << c.what;
      ASSERT_EQ(std::signbit(v.cameraPosition.z), std::signbit(c.z)) << c.what;
      EXPECT_EQ(v.flags, want) << c.what << ", projection " << projection;
      // Vertices outside keep their screen position and depth.
      if (want != 0) {
        EXPECT_EQ(v.screenX, 0x1111) << c.what;
        EXPECT_EQ(v.depth, 0x3333) << c.what;
      } else {
        EXPECT_NE(v.depth, 0x3333) << c.what;
      }
    }
  }
}

TEST_F(TransformTest, NearerThanNearNeverGetsFarBit) {
  // A far plane below near: z < near still gives 0x10 alone.
  KvCamera camera = MakeCamera(1, 320, 200, 1.0f, 100.0f);
  camera.farClip = 0.25f;
  EXPECT_EQ(Transformed(At(0.1f, 0.1f, 0.5f), camera, kKvTransformOutcodes).flags, 0x10);
  EXPECT_EQ(Transformed(At(0.1f, 0.1f, 2.0f), camera, kKvTransformOutcodes).flags, 0x20);
}

TEST_F(TransformTest, OutcodesUseTheCameraClippingNotTheRangeInForce) {
  KvCamera camera = MakeCamera(1, 320, 200, 1.0f, 100.0f);
  SetDepthRange(camera, 10.0f, 20.0f);  // a clump's own range
  EXPECT_EQ(Transformed(At(0.5f, 0.5f, 2.0f), camera, kKvTransformOutcodes).flags, 0);
  EXPECT_EQ(Transformed(At(0.5f, 0.5f, 50.0f), camera, kKvTransformOutcodes).flags, 0);
}

TEST_F(TransformTest, NonFiniteCameraSpaceIsOutsideEveryPlane) {
  // Infinite or NaN coordinates come in through the translation row, leaving
  // the other coordinates finite. Every outcode bit is set, near and far
  // together, which the clipper takes as a vertex it cannot draw, and the
  // vertex is not projected.
  struct Case {
    const char* what;
    int32_t row;  // the coordinate the translation makes not finite
    float value;
  };
  const Case cases[] = {
      {"infinite z", 2, kInf}, {"NaN x", 0, kNaN}, {"-infinite y", 1, -kInf}, {"NaN z", 2, kNaN}};
  for (const Case& c : cases)
    for (int32_t projection : {1, 2}) {
      KvMatrix m = Identity();
      m.m[3][c.row] = c.value;
      KvCamera camera = MakeCamera(projection, 320, 200, 1.0f, 100.0f);
      KvVertex v = At(0.5f, 0.5f, 2.0f);
      v.screenX = 0x1111;
      KvTransformVertices(&v, 1, &m, &camera, kKvTransformOutcodes);
      EXPECT_EQ(v.flags & kKvClipMask, 0x3F) << c.what << ", projection " << projection;
      EXPECT_EQ(v.screenX, 0x1111) << c.what << ", projection " << projection;
    }
  // Without outcodes the projection of a NaN gives the indefinite integer.
  KvMatrix nanX = Identity();
  nanX.m[3][0] = kNaN;
  KvCamera par = MakeCamera(2, 320, 200, 1.0f, 100.0f);
  KvVertex v = Transformed(At(0.5f, 0.5f, 2.0f), par, kKvTransformProject, nanX);
  EXPECT_EQ(v.flags, 0);
  EXPECT_EQ(v.screenX, INT32_MIN);
  EXPECT_EQ(v.screenY, Fixed(100));
}

// ---------------------------------------------------------------------------
// Modes and the fields they write
// ---------------------------------------------------------------------------

void ExpectOnlyTransformFieldsChanged(const KvVertex& before, const KvVertex& after) {
  EXPECT_EQ(after.position.x, before.position.x);
  EXPECT_EQ(after.position.y, before.position.y);
  EXPECT_EQ(after.position.z, before.position.z);
  EXPECT_EQ(after.ambient, before.ambient);
  EXPECT_EQ(after.diffuse, before.diffuse);
  EXPECT_EQ(after.specular, before.specular);
  EXPECT_EQ(after.flags & 0xC0, before.flags & 0xC0);
  EXPECT_EQ(after.underConstruction, before.underConstruction);
  EXPECT_EQ(after.normal.x, before.normal.x);
  EXPECT_EQ(after.normal.y, before.normal.y);
  EXPECT_EQ(after.normal.z, before.normal.z);
  for (int i = 0; i < 3; i++) EXPECT_EQ(after.light[i], before.light[i]);
  EXPECT_EQ(after.u, before.u);
  EXPECT_EQ(after.v, before.v);
  EXPECT_EQ(after.polygonCount, before.polygonCount);
  EXPECT_EQ(after.polygonCapacity, before.polygonCapacity);
  EXPECT_EQ(after.polygons, before.polygons);
}

KvVertex Filled(float x, float y, float z, uint8_t flags) {
  KvVertex v = At(x, y, z, flags);
  v.cameraPosition = KvV3d{-7, -7, -7};
  v.ambient = 0.25f;
  v.diffuse = 0.5f;
  v.specular = 0.75f;
  v.underConstruction = 3;
  v.normal = KvV3d{0, 1, 0};
  v.light[0] = 11;
  v.light[1] = 12;
  v.light[2] = 13;
  v.u = 0x8000;
  v.v = 0x4000;
  v.polygonCount = 2;
  v.polygonCapacity = 4;
  v.polygons = reinterpret_cast<KvPolygon**>(uintptr_t(0x1000));
  return v;
}

TEST_F(TransformTest, ProjectModeClearsOutcodesAndProjectsEveryVertex) {
  for (uint32_t projection : {1u, 2u}) {
    KvCamera camera = MakeCamera(projection, 320, 200, 1.0f, 100.0f);
    // Stale outcode bits, both vertex bits, and a point left of the view.
    KvVertex before = Filled(-0.5f, 0.5f, 2.0f, 0xFF);
    KvVertex after = Transformed(before, camera, kKvTransformProject);
    EXPECT_EQ(after.flags, 0xC0);
    EXPECT_EQ(after.cameraPosition.x, -0.5f);
    EXPECT_EQ(after.cameraPosition.y, 0.5f);
    EXPECT_EQ(after.cameraPosition.z, 2.0f);
    const double fx = projection == 1 ? -0.25 : -0.5;
    const double fy = projection == 1 ? 0.25 : 0.5;
    EXPECT_EQ(after.screenX, Fixed(fx * 320));
    EXPECT_EQ(after.screenY, Fixed(fy * 200));
    EXPECT_NE(after.depth, 0x3333);
    ExpectOnlyTransformFieldsChanged(before, after);
  }
}

TEST_F(TransformTest, OutcodeModeStoresCameraSpaceAndProjectsOnlyInsideVertices) {
  KvCamera camera = MakeCamera(1, 320, 200, 1.0f, 100.0f);
  KvMatrix shift = Identity();
  shift.m[3][0] = 1.0f;  // x + 1
  // An outside vertex: camera-space and flags change, screen and depth not.
  KvVertex before = Filled(-2.0f, 0.5f, 2.0f, 0x80);
  KvVertex after = Transformed(before, camera, kKvTransformOutcodes, shift);
  EXPECT_EQ(after.flags, 0x81);
  EXPECT_EQ(after.cameraPosition.x, -1.0f);
  EXPECT_EQ(after.cameraPosition.z, 2.0f);
  EXPECT_EQ(after.screenX, 0x1111);
  EXPECT_EQ(after.screenY, 0x2222);
  EXPECT_EQ(after.depth, 0x3333);
  ExpectOnlyTransformFieldsChanged(before, after);
  // A vertex that was outside and is now inside loses its old bits.
  before = Filled(0.0f, 0.5f, 2.0f, 0x40 | 0x3F);
  after = Transformed(before, camera, kKvTransformOutcodes, shift);
  EXPECT_EQ(after.flags, 0x40);
  EXPECT_EQ(after.screenX, Fixed(160));
  EXPECT_EQ(after.screenY, Fixed(50));
  ExpectOnlyTransformFieldsChanged(before, after);
}

TEST_F(TransformTest, ModesOtherThanTwoProject) {
  KvCamera camera = MakeCamera(1, 320, 200, 1.0f, 100.0f);
  for (int32_t mode : {0, 1, 3, -1}) {
    KvVertex v = Transformed(At(-1.0f, 0.5f, 2.0f, 0x3F), camera, mode);
    EXPECT_EQ(v.flags, 0) << mode;
    EXPECT_EQ(v.screenX, Fixed(-160)) << mode;
  }
}

TEST_F(TransformTest, CountBelowOneChangesNothing) {
  KvCamera camera = MakeCamera(1, 320, 200, 1.0f, 100.0f);
  const KvMatrix m = Identity();
  for (int32_t count : {0, -1}) {
    KvVertex v = Filled(0.5f, 0.5f, 2.0f, 0x3F);
    KvTransformVertices(&v, count, &m, &camera, kKvTransformOutcodes);
    EXPECT_EQ(v.flags, 0x3F);
    EXPECT_EQ(v.cameraPosition.x, -7.0f);
    EXPECT_EQ(v.screenX, 0x1111);
  }
}

TEST_F(TransformTest, BatchRunsOverConsecutiveVerticesInOrder) {
  KvCamera camera = MakeCamera(1, 320, 200, 1.0f, 100.0f);
  const KvMatrix m = Identity();
  std::vector<KvVertex> v = {At(0, 0, 2), At(-1, 0, 2), At(2, 2, 2), At(1, 1, 2)};
  KvTransformVertices(v.data(), 3, &m, &camera, kKvTransformOutcodes);
  EXPECT_EQ(v[0].flags, 0);
  EXPECT_EQ(v[1].flags, 0x01);
  EXPECT_EQ(v[2].flags, 0);
  EXPECT_EQ(v[2].screenX, Fixed(320));
  EXPECT_EQ(v[3].screenX, 0x1111);  // beyond the batch
}

TEST_F(TransformTest, MatrixTermsAndColumnThreeIgnored) {
  KvCamera camera = MakeCamera(2, 256, 256, 0.5f, 100.0f);
  KvMatrix m{};
  // x' = 0.5 X + 0.25 Y + 0.125 Z + 0.0625, and so on; column 3 is garbage.
  const float rows[4][4] = {{0.5f, 0.125f, 1.0f, kNaN},
                            {0.25f, 0.5f, 2.0f, kNaN},
                            {0.125f, 0.25f, 4.0f, kNaN},
                            {0.0625f, 0.0625f, 8.0f, kNaN}};
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) m.m[r][c] = rows[r][c];
  KvVertex v = Transformed(At(0.5f, 0.25f, 1.0f), camera, kKvTransformOutcodes, m);
  EXPECT_EQ(v.cameraPosition.x, 0.25f + 0.0625f + 0.125f + 0.0625f);
  EXPECT_EQ(v.cameraPosition.y, 0.0625f + 0.125f + 0.25f + 0.0625f);
  EXPECT_EQ(v.cameraPosition.z, 0.5f + 0.5f + 4.0f + 8.0f);
  EXPECT_EQ(v.flags, 0);
  EXPECT_EQ(v.screenX, Fixed(0.5 * 256));
  EXPECT_EQ(v.screenY, Fixed(0.5 * 256));
}

// ---------------------------------------------------------------------------
// Depth
// ---------------------------------------------------------------------------

// The depth at near, far and half-way between (in 1/z for perspective, in z
// for parallel) with the camera's own range in force, as the single- and
// double-precision sums give them. Where the float depth scale is exact the
// near end is 0x7FFFFC00; near 0.015 the perspective sums overshoot it by
// one float step (128).
struct DepthCase {
  uint32_t projection;
  float nearZ, farZ;
  int32_t nearDepth, midDepth;
};

const DepthCase kDepthCases[] = {
    {1, 1.0f, 101.0f, kNearDepth, 0x41FFFE80},
    {1, 0.05f, 1000.0f, kNearDepth, 0x41FFFE00},
    {1, 4.0f, 20.0f, kNearDepth, 0x41FFFE80},
    {1, 0.015f, 200.0f, 0x7FFFFC80, 0x41FFFE40},
    {1, 0.015f, 2147483648.0f, 0x7FFFFC80, 0x41FFFE40},
    {1, 2.0f, 2.0f, kFarDepth, kFarDepth},
    {2, 4.0f, 20.0f, kNearDepth, 0x41FFFE00},
    {2, 0.5f, 64.5f, kNearDepth, 0x41FFFE00},
    {2, 1.0f, 1.0f, kFarDepth, kFarDepth},
};

TEST_F(TransformTest, DepthRunsFromNearToFarEnds) {
  for (const DepthCase& c : kDepthCases) {
    KvCamera camera = MakeCamera(c.projection, 320, 200, c.nearZ, c.farZ);
    auto depthAt = [&](float z) {
      KvVertex v = Transformed(At(0, 0, z), camera, kKvTransformOutcodes);
      EXPECT_EQ(v.flags, 0) << z;
      return v.depth;
    };
    const char* what = c.projection == 1 ? "perspective" : "parallel";
    EXPECT_EQ(depthAt(c.farZ), kFarDepth) << what << " " << c.nearZ << " " << c.farZ;
    EXPECT_EQ(depthAt(c.nearZ), c.nearDepth) << what << " " << c.nearZ << " " << c.farZ;
    const float mid = c.projection == 1 ? 2.0f / (1.0f / c.nearZ + 1.0f / c.farZ)
                                        : c.nearZ + (c.farZ - c.nearZ) * 0.5f;
    EXPECT_EQ(depthAt(mid), c.midDepth) << what << " " << c.nearZ << " " << c.farZ;
  }
}

TEST_F(TransformTest, DepthFollowsTheRangeInForce) {
  // A clump's own range 10..20 spends the whole resolution on it.
  KvCamera camera = MakeCamera(1, 320, 200, 0.05f, 1000.0f);
  SetDepthRange(camera, 10.0f, 20.0f);
  EXPECT_EQ(Transformed(At(0, 0, 10.0f), camera, kKvTransformOutcodes).depth, kNearDepth);
  EXPECT_EQ(Transformed(At(0, 0, 20.0f), camera, kKvTransformOutcodes).depth, kFarDepth);
  // Perspective depth is linear in 1/z: half-way in 1/z is half-way in depth
  // (0x41FFFE00) but for the float steps of 40 / 3 and of the sums.
  const int32_t halfway = Transformed(At(0, 0, 40.0f / 3.0f), camera, kKvTransformOutcodes).depth;
  EXPECT_EQ(halfway, 0x41FFFE80);
  // Parallel depth is linear in z.
  KvCamera par = MakeCamera(2, 320, 200, 0.05f, 1000.0f);
  SetDepthRange(par, 8.0f, 24.0f);
  EXPECT_EQ(Transformed(At(0, 0, 8.0f), par, kKvTransformOutcodes).depth, kNearDepth);
  EXPECT_EQ(Transformed(At(0, 0, 16.0f), par, kKvTransformOutcodes).depth,
            kFarDepth + 2080373760 / 2);
}

// ---------------------------------------------------------------------------
// Screen positions
// ---------------------------------------------------------------------------

struct ScreenCase {
  const char* what;
  float fx, fy;  // position in the viewport as fractions of its size
};

const ScreenCase kScreenCases[] = {
    {"top left", 0, 0},     {"top right", 1, 0},    {"bottom left", 0, 1},
    {"bottom right", 1, 1}, {"centre", 0.5f, 0.5f},
};

TEST_F(TransformTest, ViewportCornersAndCentreWithoutOffset) {
  for (uint32_t projection : {1u, 2u}) {
    KvCamera camera = MakeCamera(projection, 320, 200, 0.5f, 100.0f);
    const float z = 4.0f;
    for (const ScreenCase& c : kScreenCases) {
      const float s = projection == 1 ? z : 1.0f;
      KvVertex v = Transformed(At(c.fx * s, c.fy * s, z), camera, kKvTransformOutcodes);
      EXPECT_EQ(v.flags, 0) << c.what;
      EXPECT_EQ(v.screenX, Fixed(c.fx * 320)) << c.what;
      EXPECT_EQ(v.screenY, Fixed(c.fy * 200)) << c.what;
    }
  }
}

TEST_F(TransformTest, ViewportCornersAndCentreWithViewOffset) {
  // A camera at the origin looking along -z with view offset (0.25, -0.5).
  // Perspective, at distance 2 the view axis lands at (0.5625, 0.625) of the
  // viewport; parallel, at (0.625, 0.75). Points are placed in world space.
  struct WorldCase {
    uint32_t projection;
    const char* what;
    float wx, wy;
    float fx, fy;
  };
  const WorldCase cases[] = {
      {1, "axis", 0.0f, 0.0f, 0.5625f, 0.625f}, {1, "top left", -2.25f, 2.5f, 0, 0},
      {1, "top right", 1.75f, 2.5f, 1, 0},      {1, "bottom left", -2.25f, -1.5f, 0, 1},
      {1, "bottom right", 1.75f, -1.5f, 1, 1},  {1, "centre", -0.25f, 0.5f, 0.5f, 0.5f},
      {2, "axis", 0.0f, 0.0f, 0.625f, 0.75f},   {2, "top left", -1.25f, 1.5f, 0, 0},
      {2, "bottom right", 0.75f, -0.5f, 1, 1},  {2, "centre", -0.25f, 0.5f, 0.5f, 0.5f},
  };
  for (const WorldCase& c : cases) {
    KvCamera camera = MakeCamera(c.projection, 320, 200, 0.5f, 100.0f);
    camera.viewOffset[0] = 0.25f;
    camera.viewOffset[1] = -0.5f;
    const KvMatrix clip = ClipMatrix(c.projection, 0.25f, -0.5f);
    KvVertex v = Transformed(At(c.wx, c.wy, -2.0f), camera, kKvTransformOutcodes, clip);
    EXPECT_EQ(v.flags, 0) << c.what << " " << c.projection;
    EXPECT_EQ(v.cameraPosition.z, 2.0f);
    EXPECT_EQ(v.screenX, Fixed(c.fx * 320)) << c.what << " " << c.projection;
    EXPECT_EQ(v.screenY, Fixed(c.fy * 200)) << c.what << " " << c.projection;
  }
}

// A 1-pixel viewport makes screen x = x * 65536 (parallel) or x / z * 65536.
TEST_F(TransformTest, ScreenCoordinatesAndDepthRoundHalfToEven) {
  struct Tie {
    double units;  // x * W in 1/65536 pixel
    int32_t want;
  };
  const Tie ties[] = {{0.5, 0},
                      {1.5, 2},
                      {2.5, 2},
                      {3.5, 4},
                      {0.25, 0},
                      {0.75, 1},
                      {-0.5, 0},
                      {-1.5, -2},
                      {-2.5, -2},
                      {1.4999, 1},
                      {1000.5, 1000},
                      {1001.5, 1002},
                      {8388606.5, 8388606},
                      {8388607.5, 8388608},
                      {-8388607.5, -8388608},
                      {8388609.0, 8388609},
                      {33554436.0, 33554436}};
  for (uint32_t projection : {1u, 2u}) {
    KvCamera camera = MakeCamera(projection, 1, 1, 0.5f, 100.0f);
    for (const Tie& t : ties) {
      const float x = float(t.units / 65536.0);
      // Mode 1 so that negative positions are projected too.
      KvVertex v = Transformed(At(x, x, 1.0f), camera, kKvTransformProject);
      EXPECT_EQ(v.screenX, t.want) << t.units << " projection " << projection;
      EXPECT_EQ(v.screenY, t.want) << t.units << " projection " << projection;
    }
  }
  // Depth: (F - z) * S = 2.5 rounds to 2 and 3.5 to 4 before the bias.
  KvCamera par = MakeCamera(2, 1, 1, 0.5f, 100.0f);
  par.farInForce = 10.0f;
  par.depthScaleInForce = 0.5f;
  EXPECT_EQ(Transformed(At(0, 0, 5.0f), par, kKvTransformProject).depth, kFarDepth + 2);
  EXPECT_EQ(Transformed(At(0, 0, 3.0f), par, kKvTransformProject).depth, kFarDepth + 4);
  EXPECT_EQ(Transformed(At(0, 0, 9.0f), par, kKvTransformProject).depth, kFarDepth + 0);
  KvCamera persp = MakeCamera(1, 1, 1, 0.5f, 100.0f);
  persp.farInForce = 6.0f;
  persp.depthScaleInForce = 1.0f;
  // (6 - 4) / 4 = 0.5 and (6 - 2) / 2 * 1.25 = 2.5.
  EXPECT_EQ(Transformed(At(0, 0, 4.0f), persp, kKvTransformProject).depth, kFarDepth + 0);
  persp.depthScaleInForce = 1.25f;
  EXPECT_EQ(Transformed(At(0, 0, 2.0f), persp, kKvTransformProject).depth, kFarDepth + 2);
}

TEST_F(TransformTest, CameraSpaceSumsInStatedOrderAndPrecision) {
  // x = (X m0 + Z m2) + (Y m1 + m3) with X m0 = 1, Z m2 = Y m1 = 2^-24 and
  // m3 = 0. In float each small term is lost against 1 on its own (a tie,
  // rounded to even), so x = 1 and the vertex lies on the x = z plane. In
  // double the terms survive and the stored float is 1 + 2^-23, which lies
  // beyond the x = 1 plane of a parallel camera.
  KvMatrix m = Identity();
  m.m[2][0] = 0x1p-24f;
  m.m[1][0] = 0x1p-24f;
  KvCamera persp = MakeCamera(1, 1, 1, 0.5f, 100.0f);
  KvVertex v = Transformed(At(1.0f, 1.0f, 1.0f), persp, kKvTransformOutcodes, m);
  EXPECT_EQ(v.cameraPosition.x, 1.0f);
  EXPECT_EQ(v.flags, 0);
  EXPECT_EQ(v.screenX, 65536);
  KvCamera par = MakeCamera(2, 1, 1, 0.5f, 100.0f);
  KvVertex w = Transformed(At(1.0f, 1.0f, 1.0f), par, kKvTransformOutcodes, m);
  EXPECT_EQ(w.cameraPosition.x, 1.0f + 0x1p-23f);
  EXPECT_EQ(w.flags, 0x02);
}

TEST_F(TransformTest, ParallelBatchesTestAndProjectTheDoubleSums) {
  // The sums land between two floats; the stored camera-space position is
  // the float, the outcodes and the projection take the sum itself.
  struct Case {
    const char* what;
    float translation[3];  // row 3 of an identity matrix
    KvV3d at;              // model-space position
    float stored;          // the camera-space coordinate as stored
    uint8_t flags;
    int32_t screenX, depth;
  };
  // Viewport 1024 x 1024, so W = 2^26; depth range 1 to 2, so S = 2080373760.
  const Case cases[] = {
      // 0.5 + 2^-26: x W = 2^25 + 1, one unit right of the float's.
      {"screen x", {0x1p-26f, 0, 0}, {0.5f, 0.5f, 1.5f}, 0.5f, 0, (1 << 25) + 1, 1040186880},
      // 1 + 2^-30 lies beyond x = 1, though it is stored as 1.0.
      {"beyond x = 1", {0x1p-30f, 0, 0}, {1.0f, 0.5f, 1.5f}, 1.0f, kKvClipRight, 0x1111, 0x3333},
      // z = 1.5 + 2^-30: (2 - z) S = 1040186880 - 1.9375, rounded to ...878.
      {"depth", {0, 0, 0x1p-30f}, {0.5f, 0.5f, 1.5f}, 0.5f, 0, 1 << 25, 1040186878},
      // 2 + 2^-30 lies beyond the far plane at 2.
      {"beyond far", {0, 0, 0x1p-30f}, {0.5f, 0.5f, 2.0f}, 0.5f, kKvClipFar, 0x1111, 0x3333},
  };
  KvCamera camera = MakeCamera(2, 1024, 1024, 1.0f, 2.0f);
  for (const Case& c : cases) {
    KvMatrix m = Identity();
    for (int k = 0; k < 3; k++) m.m[3][k] = c.translation[k];
    KvVertex v = Transformed(At(c.at.x, c.at.y, c.at.z), camera, kKvTransformOutcodes, m);
    EXPECT_EQ(v.cameraPosition.x, c.stored) << c.what;
    EXPECT_EQ(v.flags, c.flags) << c.what;
    EXPECT_EQ(v.screenX, c.screenX) << c.what;
    EXPECT_EQ(v.depth, c.flags ? c.depth : kFarDepth + c.depth) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Points with no integer screen position
// ---------------------------------------------------------------------------

TEST_F(TransformTest, UnrepresentableProjectionGivesIndefiniteInteger) {
  KvCamera persp = MakeCamera(1, 320, 200, 1.0f, 100.0f);
  struct Case {
    const char* what;
    float x, y, z;
  };
  const Case cases[] = {
      {"at the eye, off axis", 1.0f, -1.0f, 0.0f},
      {"at the eye, on axis (0 x inf)", 0.0f, 0.0f, 0.0f},
      {"at -0.0", 1.0f, 1.0f, -0.0f},
      {"just in front of the eye", 1.0f, 1.0f, 1e-30f},
  };
  for (const Case& c : cases) {
    KvVertex v = Transformed(At(c.x, c.y, c.z), persp, kKvTransformProject);
    EXPECT_EQ(v.screenX, INT32_MIN) << c.what;
    EXPECT_EQ(v.screenY, INT32_MIN) << c.what;
    // The depth bias is added to the indefinite value with wrap-around.
    EXPECT_EQ(uint32_t(v.depth), 0x84000000u) << c.what;
    EXPECT_EQ(v.flags, 0) << c.what;
  }
  // Behind the eye the reciprocal is finite: a mirrored, defined position.
  KvVertex behind = Transformed(At(1.0f, 1.0f, -2.0f), persp, kKvTransformProject);
  EXPECT_EQ(behind.screenX, Fixed(-160));
  EXPECT_EQ(behind.screenY, Fixed(-100));
  // Parallel: far outside 32 bits, or infinite.
  KvCamera par = MakeCamera(2, 320, 200, 1.0f, 100.0f);
  KvVertex big = Transformed(At(1e6f, -1e6f, 2.0f), par, kKvTransformProject);
  EXPECT_EQ(big.screenX, INT32_MIN);
  EXPECT_EQ(big.screenY, INT32_MIN);
  KvVertex inf = Transformed(At(kInf, 0.5f, kInf), par, kKvTransformProject);
  EXPECT_EQ(inf.screenX, INT32_MIN);
  EXPECT_EQ(uint32_t(inf.depth), 0x84000000u);
  // Largest values that still fit.
  KvCamera one = MakeCamera(2, 1, 1, 1.0f, 100.0f);
  EXPECT_EQ(Transformed(At(32767.0f, -32768.0f, 2.0f), one, kKvTransformProject).screenX,
            32767 * 65536);
  EXPECT_EQ(Transformed(At(32767.0f, -32768.0f, 2.0f), one, kKvTransformProject).screenY,
            INT32_MIN);
  EXPECT_EQ(Transformed(At(32768.0f, 0.0f, 2.0f), one, kKvTransformProject).screenX, INT32_MIN);
}

// ---------------------------------------------------------------------------
// Front facing
// ---------------------------------------------------------------------------

struct FacingCase {
  const char* what;
  double p[2], q[2], r[2];  // pixels
  int32_t want;
};

const FacingCase kFacingCases[] = {
    {"counter-clockwise", {0, 0}, {0, 10}, {10, 0}, 1},
    {"clockwise", {0, 0}, {10, 0}, {0, 10}, 0},
    {"counter-clockwise, rotated start", {0, 10}, {10, 0}, {0, 0}, 1},
    {"clockwise, rotated start", {10, 0}, {0, 10}, {0, 0}, 0},
    {"counter-clockwise, products compared", {0, 0}, {10, 10}, {5, 2}, 1},
    {"clockwise, products compared", {0, 0}, {5, 2}, {10, 10}, 0},
    {"vertical line, sign shortcut", {0, 10}, {0, 5}, {0, 0}, 1},
    {"vertical line, other order", {0, 0}, {0, 5}, {0, 10}, 0},
    {"all at one point", {3, 3}, {3, 3}, {3, 3}, 0},
    {"sloped line", {0, 0}, {2, 2}, {4, 4}, 0},
    {"fractional counter-clockwise", {0.25, 0.25}, {0.25, 0.5}, {0.5, 0.25}, 1},
    // Products of 16.16 differences beyond 32 bits.
    {"large counter-clockwise", {-9000, -9000}, {9000, 9000}, {4000, -8000}, 1},
    {"large clockwise", {-9000, -9000}, {4000, -8000}, {9000, 9000}, 0},
};

TEST_F(TransformTest, FrontFacingIsCounterClockwiseOnScreen) {
  for (const FacingCase& c : kFacingCases) {
    KvVertex v[3] = {};
    const double* pts[3] = {c.p, c.q, c.r};
    for (int i = 0; i < 3; i++) {
      v[i].screenX = Fixed(pts[i][0]);
      v[i].screenY = Fixed(pts[i][1]);
    }
    KvVertex* corners[3] = {&v[0], &v[1], &v[2]};
    KvPolygon polygon{};
    polygon.vertexCount = 3;
    polygon.vertices = corners;
    EXPECT_EQ(KvTestFrontFacing(&polygon), c.want) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Fixed-point multiply and divide
// ---------------------------------------------------------------------------

struct FixedCase {
  int32_t a, b, want;
};

TEST_F(TransformTest, MultiplyFixedSaturates) {
  const FixedCase cases[] = {
      {0x10000, 0x30000, 0x30000},
      {0x18000, 0x18000, 0x24000},  // 1.5 x 1.5
      {-0x18000, 0x18000, -0x24000},
      {-1, 1, -1},  // floor of -2^-32, not toward zero
      {1, 1, 0},
      {0xC00000, 0xC00000, INT32_MAX},  // 192 x 192
      {-0xC00000, 0xC00000, INT32_MIN},
      {-0xC00000, -0xC00000, INT32_MAX},
      {0x7FFFFFFF, 0x10000, 0x7FFFFFFF},  // the largest value that fits
      {INT32_MIN, 0x10000, INT32_MIN},
      {INT32_MIN, -0x10000, INT32_MAX},  // 32768.0 does not fit
      {INT32_MIN, INT32_MIN, INT32_MAX},
      {0x7FFFFFFF, 0x10001, INT32_MAX},
      {0, INT32_MIN, 0},
  };
  for (const FixedCase& c : cases) {
    EXPECT_EQ(KvMultiplyFixed(c.a, c.b), c.want) << std::hex << c.a << " x " << c.b;
  }
}

TEST_F(TransformTest, DivideFixedSaturatesAndLeavesADividendByZero) {
  const FixedCase cases[] = {
      {0, 0x12345, 0},
      {0, 0, 0},
      {0x10000, 0x20000, 0x8000},
      {-0x10001, 0x20000, -0x8000},  // truncated toward zero
      {0x10001, -0x20000, -0x8000},
      {0x30000, 0x10000, 0x30000},
      {0x40000000, 0x8000, INT32_MAX},  // 16384 / 0.5
      {-0x40000000, 0x8000, INT32_MIN},
      {0x40000000, -0x8000, INT32_MIN},
      {-0x40000000, -0x8000, INT32_MAX},
      {0x3FFFFFFF, 0x8000, 0x7FFFFFFE},  // just fits
      {0x7FFFFFFF, 0x10000, 0x7FFFFFFF},
      {INT32_MIN, 0x10000, INT32_MIN},  // -32768 / 1 is exactly the minimum
      {INT32_MIN, -0x10000, INT32_MAX},
      {INT32_MIN, 0x20000, -0x40000000},  // -32768 / 2 fits
      {INT32_MIN, INT32_MIN, 0x10000},
      {1, INT32_MIN, 0},
      // Division by zero gives the dividend, unsaturated.
      {0x10000, 0, 0x10000},
      {-1, 0, -1},
      {0x7FFFFFFF, 0, 0x7FFFFFFF},
      {INT32_MIN, 0, INT32_MIN},
  };
  for (const FixedCase& c : cases) {
    EXPECT_EQ(KvDivideFixed(c.a, c.b), c.want) << std::hex << c.a << " / " << c.b;
  }
}

}  // namespace
