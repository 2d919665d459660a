#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <set>
#include <vector>

#include "engine/kv.h"
#include "tests/engine/recorddevice.h"
#include "tests/engine/view_fixture.h"

namespace {

constexpr int32_t kNearDepth = 0x7FFFFC00;
constexpr int32_t kFarDepth = 0x04000000;
constexpr int32_t kW = 100 * 65536;  // the viewport's 16.16 width and height
constexpr double kPi = 3.14159265358979323846;

// A polygon record with room for every vertex a polygon may have.
class TestPolygon {
 public:
  TestPolygon(const std::vector<KvVertex*>& vertices, KvMaterial* material) {
    polygon_ = KvPlacePolygon(storage_);
    polygon_->material = material;
    polygon_->head = polygon_;
    polygon_->vertexCount = uint8_t(vertices.size());
    for (size_t i = 0; i < vertices.size(); i++) polygon_->vertices[i] = vertices[i];
  }
  KvPolygon* get() { return polygon_; }

 private:
  alignas(KvPolygon) unsigned char storage_[KvPolygonBytes(kKvMaxPolygonVertices)];
  KvPolygon* polygon_;
};

class ClipTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    camera = cameraOf(100, 100);
    KvSetCameraFarClipping(camera, 100);
    KvSetCameraNearClipping(camera, 1);
    KvBeginCameraUpdate(camera, 0);
    KvSetDrawFunction(KvDrawByRenderIndex);
    material.renderIndex = 12;
    material.modes = kKvMaterialDoubleSided;
    recordDevice.clearRecords();
  }
  void TearDown() override {
    KvEndCameraUpdate(camera);
    KvSetDrawFunction(nullptr);
    ViewTest::TearDown();
  }

  void useProjection(uint32_t projection) { KvSetCameraProjection(camera, projection); }
  bool perspective() const { return camera->projection == kKvPerspective; }
  KvClipStage finalStage() const {
    return perspective() ? KvProjectAndDrawPerspective : KvProjectAndDrawParallel;
  }

  // Vertices at these clip-space positions, through the camera's transform
  // (identity model-to-clip) with outcodes.
  std::vector<KvVertex> transformed(const std::vector<KvV3d>& points) {
    std::vector<KvVertex> v(points.size());
    for (size_t i = 0; i < points.size(); i++) v[i].position = points[i];
    KvMatrix identity;
    KvSetMatrixIdentity(&identity);
    kvEngine->device.transformVertices(v.data(), int32_t(v.size()), &identity, camera,
                                       kKvTransformOutcodes);
    return v;
  }

  static std::vector<KvVertex*> pointers(std::vector<KvVertex>& v) {
    std::vector<KvVertex*> out;
    for (KvVertex& x : v) out.push_back(&x);
    return out;
  }

  static uint32_t outcodesOf(const std::vector<KvVertex>& v) {
    uint32_t any = 0;
    for (const KvVertex& x : v) any |= x.flags & kKvClipMask;
    return any;
  }

  // Selects the clipper for the vertices' outcodes and sends the polygon.
  int32_t clip(std::vector<KvVertex>& v, KvMaterial* m = nullptr) {
    TestPolygon polygon(pointers(v), m ? m : &material);
    return KvSelectClipper(finalStage(), outcodesOf(v))(polygon.get());
  }

  // The depth the clipper gives a made vertex off the near and far planes.
  int32_t clipperDepth(float z) const {
    const double F = camera->farInForce, S = camera->depthScaleInForce;
    const double scaled = perspective() ? ((F - z) / z) * S : (F - z) * S;
    return int32_t(uint32_t(int32_t(scaled)) + uint32_t(kFarDepth));
  }

  KvCamera* camera = nullptr;
  KvMaterial material{};
};

// ---------------------------------------------------------------------------
// Selection
// ---------------------------------------------------------------------------

struct SelectCase {
  uint32_t outcodes;
  KvClipStage parallel;
  KvClipStage perspective;  // 0: the final stage
};

const SelectCase kSelectCases[] = {
    {0x00, nullptr, nullptr},
    {0x01, KvClipLeft, KvClipLeft},
    {0x02, KvClipRightParallel, KvClipRightPerspective},
    {0x03, KvClipLeftRightParallel, KvClipLeftRightPerspective},
    {0x05, KvClipTop, KvClipTop},
    {0x07, KvClipTop, KvClipTop},
    {0x08, KvClipBottomParallel, KvClipBottomPerspective},
    {0x0B, KvClipBottomParallel, KvClipBottomPerspective},
    {0x0C, KvClipTopBottomParallel, KvClipTopBottomPerspective},
    {0x0F, KvClipTopBottomParallel, KvClipTopBottomPerspective},
    {0x10, KvClipNear, KvClipNear},
    {0x1F, KvClipNear, KvClipNear},
    {0x20, KvClipFar, KvClipFar},
    {0x30, KvClipNearFar, KvClipNearFar},
    {0x3F, KvClipNearFar, KvClipNearFar},
    {0xC0, nullptr, nullptr},  // only bits 0 to 5 count
};

TEST_F(ClipTest, OutcodesSelectTheFirstStage) {
  for (uint32_t projection : {kKvParallel, kKvPerspective}) {
    useProjection(projection);
    for (const SelectCase& c : kSelectCases) {
      KvClipStage want = projection == kKvParallel ? c.parallel : c.perspective;
      if (!want) want = finalStage();
      EXPECT_EQ(KvSelectClipper(finalStage(), c.outcodes), want)
          << "projection " << projection << " outcodes " << c.outcodes;
      EXPECT_EQ(KvGetClipFinalStage(), finalStage());
    }
  }
  KvSetClipFinalStage(KvProjectAndDrawParallel);
  EXPECT_EQ(KvGetClipFinalStage(), KvProjectAndDrawParallel);
  EXPECT_EQ(KvSetDrawFunction(KvDrawDepthTestedByRenderIndex), KvDrawDepthTestedByRenderIndex);
  EXPECT_EQ(KvGetDrawFunction(), KvDrawDepthTestedByRenderIndex);
}

// ---------------------------------------------------------------------------
// One plane at a time
// ---------------------------------------------------------------------------

struct MadeVertex {
  KvV3d position;
  uint8_t flags;
  int32_t screenX, screenY;
  int32_t depth;  // 0: the projected depth of its z
};

// A triangle A, B, C whose vertex A lies beyond the plane: the stage gives
// M1 (on edge C-A), M2 (on edge A-B), then B and C themselves.
struct PlaneCase {
  const char* what;
  uint32_t projection;
  uint8_t plane;
  KvV3d a, b, c;
  MadeVertex m1, m2;
};

// Viewport 100 x 100 (16.16 size 6553600), near 1, far 100. Screen values
// off the viewport's edges are truncated, as in 1.25 / 3 x 6553600 =
// 2730666.67 -> 2730666.
const PlaneCase kPlaneCases[] = {
    {"x = 0",
     kKvPerspective,
     0x01,
     {-1, 1, 3},
     {1, 0.5f, 3},
     {1, 1.5f, 3},
     {{0, 1.25f, 3}, 0x01, 0, 2730666, 0},
     {{0, 0.75f, 3}, 0x01, 0, 1638400, 0}},
    {"x = z",
     kKvPerspective,
     0x02,
     {4, 1, 3},
     {2, 0.5f, 3},
     {2, 1.5f, 3},
     {{3, 1.25f, 3}, 0x02, kW, 2730666, 0},
     {{3, 0.75f, 3}, 0x02, kW, 1638400, 0}},
    {"y = 0",
     kKvPerspective,
     0x04,
     {1, -1, 3},
     {0.5f, 1, 3},
     {1.5f, 1, 3},
     {{1.25f, 0, 3}, 0x04, 2730666, 0, 0},
     {{0.75f, 0, 3}, 0x04, 1638400, 0, 0}},
    {"y = z",
     kKvPerspective,
     0x08,
     {1, 4, 3},
     {0.5f, 2, 3},
     {1.5f, 2, 3},
     {{1.25f, 3, 3}, 0x08, 2730666, kW, 0},
     {{0.75f, 3, 3}, 0x08, 1638400, kW, 0}},
    {"near",
     kKvPerspective,
     0x10,
     {0.25f, 0.25f, 0.5f},
     {0.5f, 0.5f, 1.5f},
     {1, 0.5f, 1.5f},
     {{0.625f, 0.375f, 1}, 0x10, 4096000, 2457600, kNearDepth},
     {{0.375f, 0.375f, 1}, 0x10, 2457600, 2457600, kNearDepth}},
    {"far",
     kKvPerspective,
     0x20,
     {50, 50, 150},
     {25, 12.5f, 50},
     {50, 12.5f, 50},
     {{50, 31.25f, 100}, 0x20, 3276800, 2048000, kFarDepth},
     {{37.5f, 31.25f, 100}, 0x20, 2457600, 2048000, kFarDepth}},
    {"x = 0, parallel",
     kKvParallel,
     0x01,
     {-1, 0.5f, 2},
     {1, 0.25f, 2},
     {1, 0.75f, 2},
     {{0, 0.625f, 2}, 0x01, 0, 4096000, 0},
     {{0, 0.375f, 2}, 0x01, 0, 2457600, 0}},
    {"x = 1",
     kKvParallel,
     0x02,
     {2, 0.5f, 2},
     {0, 0.25f, 2},
     {0, 0.75f, 2},
     {{1, 0.625f, 2}, 0x02, kW, 4096000, 0},
     {{1, 0.375f, 2}, 0x02, kW, 2457600, 0}},
    {"y = 0, parallel",
     kKvParallel,
     0x04,
     {0.5f, -1, 2},
     {0.25f, 1, 2},
     {0.75f, 1, 2},
     {{0.625f, 0, 2}, 0x04, 4096000, 0, 0},
     {{0.375f, 0, 2}, 0x04, 2457600, 0, 0}},
    {"y = 1",
     kKvParallel,
     0x08,
     {0.5f, 2, 2},
     {0.25f, 0, 2},
     {0.75f, 0, 2},
     {{0.625f, 1, 2}, 0x08, 4096000, kW, 0},
     {{0.375f, 1, 2}, 0x08, 2457600, kW, 0}},
    {"near, parallel",
     kKvParallel,
     0x10,
     {0.5f, 0.5f, 0},
     {0.25f, 0.25f, 2},
     {0.75f, 0.25f, 2},
     {{0.625f, 0.375f, 1}, 0x10, 4096000, 2457600, kNearDepth},
     {{0.375f, 0.375f, 1}, 0x10, 2457600, 2457600, kNearDepth}},
    {"far, parallel",
     kKvParallel,
     0x20,
     {0.5f, 0.5f, 150},
     {0.25f, 0.25f, 50},
     {0.75f, 0.25f, 50},
     {{0.625f, 0.375f, 100}, 0x20, 4096000, 2457600, kFarDepth},
     {{0.375f, 0.375f, 100}, 0x20, 2457600, 2457600, kFarDepth}},
};

void expectPosition(const KvV3d& got, const KvV3d& want, const char* what) {
  EXPECT_EQ(got.x, want.x) << what;
  EXPECT_EQ(got.y, want.y) << what;
  EXPECT_EQ(got.z, want.z) << what;
}

TEST_F(ClipTest, ATriangleCrossingOnePlane) {
  for (const PlaneCase& c : kPlaneCases) {
    useProjection(c.projection);
    std::vector<KvVertex> v = transformed({c.a, c.b, c.c});
    ASSERT_EQ(v[0].flags & kKvClipMask, c.plane) << c.what;
    ASSERT_EQ(v[1].flags & kKvClipMask, 0) << c.what;
    ASSERT_EQ(v[2].flags & kKvClipMask, 0) << c.what;
    recordDevice.clearRecords();
    const int32_t result = clip(v);
    EXPECT_EQ(result & 0xFFFF, c.plane) << c.what;  // nothing rejected
    ASSERT_EQ(recordDevice.draws.size(), 1u) << c.what;
    const RecordedDraw& d = recordDevice.draws[0];
    EXPECT_EQ(d.slot, 16 + 12) << c.what;
    EXPECT_EQ(d.material, &material) << c.what;
    ASSERT_EQ(d.vertices.size(), 4u) << c.what;
    // The vertices inside go on by pointer, unchanged.
    EXPECT_EQ(d.vertices[2].vertex, &v[1]) << c.what;
    EXPECT_EQ(d.vertices[3].vertex, &v[2]) << c.what;
    EXPECT_EQ(d.vertices[2].screenX, v[1].screenX) << c.what;
    const MadeVertex* want[2] = {&c.m1, &c.m2};
    for (int k = 0; k < 2; k++) {
      const RecordedVertex& got = d.vertices[size_t(k)];
      const MadeVertex& m = *want[k];
      expectPosition(got.cameraPosition, m.position, c.what);
      EXPECT_EQ(got.flags, m.flags) << c.what << " made " << k;
      EXPECT_EQ(got.screenX, m.screenX) << c.what << " made " << k;
      EXPECT_EQ(got.screenY, m.screenY) << c.what << " made " << k;
      EXPECT_EQ(got.depth, m.depth ? m.depth : clipperDepth(m.position.z))
          << c.what << " made " << k;
    }
  }
}

TEST_F(ClipTest, ATriangleWhollyOutsideAPlaneIsDropped) {
  struct Case {
    uint32_t projection;
    uint8_t plane;
    std::vector<KvV3d> points;
  };
  const Case cases[] = {
      {kKvPerspective, 0x01, {{-1, 1, 3}, {-2, 1, 3}, {-1, 2, 3}}},
      {kKvPerspective, 0x02, {{4, 1, 3}, {5, 1, 3}, {4, 2, 3}}},
      {kKvPerspective, 0x04, {{1, -1, 3}, {2, -1, 3}, {1, -2, 3}}},
      {kKvPerspective, 0x08, {{1, 4, 3}, {2, 4, 3}, {1, 5, 3}}},
      {kKvPerspective, 0x10, {{0.1f, 0.1f, 0.5f}, {0.2f, 0.1f, 0.5f}, {0.1f, 0.2f, 0.5f}}},
      {kKvPerspective, 0x20, {{1, 1, 200}, {2, 1, 200}, {1, 2, 200}}},
      {kKvParallel, 0x02, {{2, 0.5f, 3}, {3, 0.5f, 3}, {2, 0.7f, 3}}},
      {kKvParallel, 0x08, {{0.5f, 2, 3}, {0.6f, 2, 3}, {0.5f, 3, 3}}},
  };
  for (const Case& c : cases) {
    useProjection(c.projection);
    std::vector<KvVertex> v = transformed(c.points);
    recordDevice.clearRecords();
    EXPECT_EQ(clip(v), (c.plane << 8) | c.plane) << int(c.plane);
    EXPECT_TRUE(recordDevice.draws.empty()) << int(c.plane);
  }
}

// A vertex that is not a finite number lies outside every plane: whichever
// stage sees it first drops the polygon, which an edge to that vertex
// would otherwise cross at a point that is no number either.
TEST_F(ClipTest, AVertexThatIsNotANumberDropsItsPolygon) {
  const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    KvV3d bad;
    uint32_t firstStageOutcodes;  // the outcodes the stage is selected by
  };
  const Case cases[] = {
      {"NaN x, near and far first", {nan, 1, 3}, 0x3F},
      {"+infinite y, an x stage first", {1, inf, 3}, 0x01},
      {"-infinite z, a y stage first", {1, 1, -inf}, 0x0C},
      {"NaN z, the final stage first", {1, 1, nan}, 0x00},
  };
  for (uint32_t projection : {kKvPerspective, kKvParallel}) {
    useProjection(projection);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // The other two vertices inside the view (and, parallel, its unit
      // square).
      std::vector<KvVertex> v = transformed({{0.2f, 0.2f, 3}, c.bad, {0.4f, 0.3f, 3}});
      EXPECT_EQ(v[1].flags & kKvClipMask, 0x3F);
      EXPECT_EQ(v[0].flags & kKvClipMask, 0);
      recordDevice.clearRecords();
      TestPolygon polygon(pointers(v), &material);
      const int32_t result = KvSelectClipper(finalStage(), c.firstStageOutcodes)(polygon.get());
      EXPECT_EQ(uint32_t(result) & kKvWhollyOutside, kKvWhollyOutside) << projection;
      EXPECT_TRUE(recordDevice.draws.empty()) << projection;
    }
  }
}

// The near stage sees every vertex above the viewport and rejects the
// triangle itself.
TEST_F(ClipTest, TheFirstStageRejectsWhatAllVerticesShare) {
  std::vector<KvVertex> v = transformed({{0.25f, -1, 0.5f}, {1, -1, 3}, {2, -2, 3}});
  ASSERT_EQ(outcodesOf(v), 0x14u);
  EXPECT_EQ(clip(v), 0x0410);
  EXPECT_TRUE(recordDevice.draws.empty());
}

TEST_F(ClipTest, AnEdgeAcrossTheWholeSlabGivesTwoMadeVerticesLeftFirst) {
  useProjection(kKvParallel);
  std::vector<KvVertex> v = transformed({{-1, 0.5f, 2}, {2, 0.5f, 2}, {0.5f, 0.9f, 2}});
  EXPECT_EQ(clip(v) & 0xFFFF, 0x03);
  ASSERT_EQ(recordDevice.draws.size(), 1u);
  const auto& out = recordDevice.draws[0].vertices;
  ASSERT_EQ(out.size(), 5u);
  // From the edge C-A, then the two of edge A-B, then edge B-C and C.
  EXPECT_EQ(out[0].flags, 0x01);
  EXPECT_EQ(out[1].flags, 0x01);
  EXPECT_EQ(out[2].flags, 0x02);
  EXPECT_EQ(out[3].flags, 0x02);
  EXPECT_EQ(out[4].vertex, &v[2]);
  expectPosition(out[1].cameraPosition, {0, 0.5f, 2}, "on x = 0");
  expectPosition(out[2].cameraPosition, {1, 0.5f, 2}, "on x = 1");
  EXPECT_EQ(out[1].screenX, 0);
  EXPECT_EQ(out[2].screenX, kW);
  EXPECT_EQ(out[1].screenY, 3276800);
  EXPECT_EQ(out[2].screenY, 3276800);
}

// ---------------------------------------------------------------------------
// Several planes at once
// ---------------------------------------------------------------------------

// A triangle around the whole parallel view: what is left is the view's
// square, cut by the y planes and then the x planes.
TEST_F(ClipTest, ATriangleAroundTheViewBecomesItsSquare) {
  useProjection(kKvParallel);
  std::vector<KvVertex> v = transformed({{-1, -1, 2}, {3, -1, 2}, {-1, 3, 2}});
  ASSERT_EQ(v[0].flags & kKvClipMask, 0x05);
  ASSERT_EQ(v[1].flags & kKvClipMask, 0x06);
  ASSERT_EQ(v[2].flags & kKvClipMask, 0x09);
  EXPECT_EQ(KvSelectClipper(finalStage(), 0x0F), KvClipTopBottomParallel);
  EXPECT_EQ(clip(v) & 0xFFFF, 0x0F);
  ASSERT_EQ(recordDevice.draws.size(), 1u);
  const auto& out = recordDevice.draws[0].vertices;
  struct Want {
    KvV3d position;
    uint8_t flags;
    int32_t x, y;
  };
  const Want want[] = {
      {{0, 1, 2}, 0x09, 0, kW},  {{0, 0, 2}, 0x05, 0, 0},   {{1, 0, 2}, 0x06, kW, 0},
      {{1, 1, 2}, 0x06, kW, kW}, {{1, 1, 2}, 0x08, kW, kW},
  };
  ASSERT_EQ(out.size(), 5u);
  for (size_t i = 0; i < out.size(); i++) {
    expectPosition(out[i].cameraPosition, want[i].position, "square");
    EXPECT_EQ(out[i].flags, want[i].flags) << i;
    EXPECT_EQ(out[i].screenX, want[i].x) << i;
    EXPECT_EQ(out[i].screenY, want[i].y) << i;
    EXPECT_EQ(out[i].depth, clipperDepth(2)) << i;
  }
}

// The near plane cuts the corner off, and what it leaves still crosses
// y = 0 and x = 0.
TEST_F(ClipTest, NearTopAndLeftInOneChain) {
  std::vector<KvVertex> v = transformed({{-0.1f, -0.3f, 0.5f}, {3, 0.5f, 4}, {0.5f, 3, 4}});
  ASSERT_EQ(outcodesOf(v), 0x15u);
  EXPECT_EQ(KvSelectClipper(finalStage(), 0x15), KvClipNear);
  EXPECT_EQ(clip(v) & 0xFFFF, 0x15);
  ASSERT_EQ(recordDevice.draws.size(), 1u);
  const auto& out = recordDevice.draws[0].vertices;
  EXPECT_GE(out.size(), 5u);
  int onNear = 0;
  for (const RecordedVertex& r : out) {
    EXPECT_GE(r.screenX, 0);
    EXPECT_LE(r.screenX, kW);
    EXPECT_GE(r.screenY, 0);
    EXPECT_LE(r.screenY, kW);
    // The vertices inside keep the transform's depth; a made vertex on the
    // near plane alone has the near end's; the others are projected.
    if (r.vertex == &v[1] || r.vertex == &v[2]) {
      EXPECT_EQ(r.depth, r.vertex->depth);
    } else if ((r.flags & kKvClipMask) == kKvClipNear) {
      EXPECT_EQ(r.depth, kNearDepth);
    } else {
      EXPECT_EQ(r.depth, clipperDepth(r.cameraPosition.z));
    }
    EXPECT_GE(r.cameraPosition.z, 1.0f);
    onNear += r.cameraPosition.z == 1.0f;
  }
  EXPECT_GE(onNear, 2);
}

// The outcode of a vertex behind the eye as a rule that compares the floats'
// bit patterns as integers would give it: a negative test is a sign-bit
// test, and between two negative floats the larger magnitude wins, so that
// x > z comes out as |x| > |z| behind the eye.
uint8_t bitPatternOutcode(const KvV3d& p, float nearZ, float farZ) {
  const auto bits = [](float f) { return std::bit_cast<int32_t>(f); };
  uint8_t code = 0;
  if (bits(p.z) < bits(nearZ)) {
    code |= kKvClipNear;
  } else if (bits(p.z) > bits(farZ)) {
    code |= kKvClipFar;
  }
  if (bits(p.y) < 0) code |= kKvClipTop;
  if (bits(p.y) > bits(p.z)) code |= kKvClipBottom;
  if (bits(p.x) < 0) code |= kKvClipLeft;
  if (bits(p.x) > bits(p.z)) code |= kKvClipRight;
  return code;
}

// Behind the eye the float order and the bit-pattern order of x and z part.
// The clipper picks its later stages from the outcodes its input arrived
// with, trusting that a made vertex has no bit that neither end had; the
// bit-pattern rule breaks that: the vertex (-0.5, -0.5, -1) lies beyond
// x = z and y = z (-0.5 > -1) but gets neither bit, the near plane makes
// vertices below y = z from it, and no stage is left to clip them. Outcodes
// in float order keep every vertex of the triangle on its viewport.
TEST_F(ClipTest, OutcodesBehindTheEyeInFloatOrderKeepEveryVertexOnTheViewport) {
  // The two rules on the points where they differ.
  struct Point {
    KvV3d p;
    uint8_t floatOrder, bitPattern;
  };
  const Point points[] = {
      {{-0.5f, 0.5f, -1}, 0x1B, 0x19},
      {{-2, -2, -1}, 0x15, 0x1F},
      {{-0.5f, -0.5f, -1}, 0x1F, 0x15},
  };
  for (const Point& c : points) {
    EXPECT_EQ(transformed({c.p})[0].flags & kKvClipMask, c.floatOrder) << c.p.x << ", " << c.p.y;
    EXPECT_EQ(bitPatternOutcode(c.p, 1, 100), c.bitPattern) << c.p.x << ", " << c.p.y;
  }

  // A triangle low in the view whose third corner lies behind the eye.
  struct Case {
    const char* what;
    bool bitPatterns;
    bool onViewport;
  };
  const Case cases[] = {
      {"float order (the transform's)", false, true},
      {"bit patterns", true, false},
  };
  for (const Case& c : cases) {
    std::vector<KvVertex> v = transformed({{0.1f, 2.9f, 3}, {2.0f, 2.9f, 3}, {-0.5f, -0.5f, -1}});
    if (c.bitPatterns) {
      for (KvVertex& x : v)
        x.flags = uint8_t((x.flags & ~kKvClipMask) | bitPatternOutcode(x.cameraPosition, 1, 100));
    }
    recordDevice.clearRecords();
    clip(v);
    ASSERT_EQ(recordDevice.draws.size(), 1u) << c.what;
    bool inside = true;
    int32_t lowest = 0;
    for (const RecordedVertex& r : recordDevice.draws[0].vertices) {
      inside = inside && r.screenX >= 0 && r.screenX <= kW && r.screenY >= 0 && r.screenY <= kW;
      lowest = std::max(lowest, r.screenY);
    }
    EXPECT_EQ(inside, c.onViewport) << c.what;
    // The bit-pattern rule hands on a vertex at (0, 1.2) of the view: 20
    // rows below the viewport, where the rasteriser would write outside
    // the raster.
    if (!c.onViewport) {
      EXPECT_EQ(lowest >> 16, 120) << c.what;
    }
  }
}

// ---------------------------------------------------------------------------
// Made vertices
// ---------------------------------------------------------------------------

// A plane distance of +0.0 inside and -0.0 outside (the transform counts a
// -0.0 coordinate as outside): the made vertex is the inside vertex itself.
TEST_F(ClipTest, ZeroOverZeroGivesTheInsideVertex) {
  KvVertex v[3] = {};
  v[0].cameraPosition = {0.0f, 1.0f, 2.0f};  // inside, on x = 0
  v[0].light[0] = 0x50000;
  v[0].screenX = 0;
  v[0].screenY = kW / 2;
  v[1].cameraPosition = {-0.0f, 1.5f, 2.0f};
  v[1].flags = kKvClipLeft;
  v[1].light[0] = 0x10000;
  v[2].cameraPosition = {1.0f, 1.5f, 2.0f};
  v[2].screenX = kW / 2;
  v[2].screenY = kW * 3 / 4;
  TestPolygon polygon({&v[0], &v[1], &v[2]}, &material);
  EXPECT_EQ(KvSelectClipper(finalStage(), 0x01)(polygon.get()) & 0xFFFF, 0x01);
  ASSERT_EQ(recordDevice.draws.size(), 1u);
  const auto& out = recordDevice.draws[0].vertices;
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].vertex, &v[0]);
  expectPosition(out[1].cameraPosition, {0, 1, 2}, "from the edge to -0.0");
  EXPECT_EQ(out[1].light[0], 0x50000);
  EXPECT_EQ(out[1].screenX, 0);
  EXPECT_EQ(out[1].screenY, kW / 2);
  expectPosition(out[2].cameraPosition, {0, 1.5f, 2}, "from the edge back");
  EXPECT_EQ(out[2].screenY, kW * 3 / 4);
}

TEST_F(ClipTest, LightAndTextureCoordinatesAreInterpolated) {
  KvMaterial textured = material;
  int textureStandIn = 0;
  textured.texture = reinterpret_cast<KvTexture*>(&textureStandIn);
  std::vector<KvVertex> v = transformed({{-1, 1, 3}, {1, 0.5f, 3}, {1, 1.5f, 3}});
  v[0].light[0] = 0x30000, v[0].light[1] = 0, v[0].light[2] = 0x8000;
  v[0].u = 0x20000, v[0].v = -0x10000;
  v[2].light[0] = 0x10000, v[2].light[1] = 0x20000, v[2].light[2] = 0;
  v[2].u = 0, v[2].v = 0x10000;
  clip(v, &textured);
  ASSERT_EQ(recordDevice.draws.size(), 1u);
  // Halfway along C-A.
  const RecordedVertex& m = recordDevice.draws[0].vertices[0];
  EXPECT_EQ(m.light[0], 0x20000);
  EXPECT_EQ(m.light[1], 0x10000);
  EXPECT_EQ(m.light[2], 0x4000);
  EXPECT_EQ(m.u, 0x10000);
  EXPECT_EQ(m.v, 0);
}

// ---------------------------------------------------------------------------
// The final stage: culling and dispatch
// ---------------------------------------------------------------------------

struct FaceCase {
  const char* what;
  bool front;
  bool doubleSided;
  bool drawn;
  int32_t backFace;  // the draw's second argument
  int32_t result;
};

const FaceCase kFaceCases[] = {
    {"front, single-sided", true, false, true, 0, 0},
    {"front, double-sided", true, true, true, 0, 0},
    {"back, single-sided", false, false, false, 0, kKvBackFace},
    {"back, double-sided", false, true, true, kKvBackFace, kKvBackFace},
};

TEST_F(ClipTest, BackFacesAreCulledUnlessDoubleSided) {
  for (bool clipped : {false, true}) {
    for (const FaceCase& c : kFaceCases) {
      material.modes = c.doubleSided ? kKvMaterialDoubleSided : 0;
      // Counter-clockwise on the screen: (0, 0), (0, 10), (10, 0) in pixels.
      std::vector<KvV3d> points = {{0.1f, 0.1f, 2}, {0.1f, 1.5f, 2}, {1.5f, 0.1f, 2}};
      if (clipped) points[0] = {-0.5f, -0.5f, 2};
      if (!c.front) std::swap(points[1], points[2]);
      std::vector<KvVertex> v = transformed(points);
      recordDevice.clearRecords();
      const int32_t own = clipped ? 0x05 : 0;
      EXPECT_EQ(clip(v), own | c.result) << c.what << (clipped ? ", clipped" : "");
      ASSERT_EQ(recordDevice.draws.size(), c.drawn ? 1u : 0u) << c.what;
      if (c.drawn) {
        EXPECT_EQ(recordDevice.draws[0].backFace, c.backFace) << c.what;
      }
    }
  }
}

TEST_F(ClipTest, APolygonOfTwoVerticesIsDrawnAsAFrontFace) {
  material.modes = 0;
  std::vector<KvVertex> v = transformed({{0.5f, 0.5f, 2}, {1.5f, 1.5f, 2}});
  EXPECT_EQ(clip(v), 0);
  ASSERT_EQ(recordDevice.draws.size(), 1u);
  EXPECT_EQ(recordDevice.draws[0].backFace, 0);
}

TEST_F(ClipTest, TheRenderIndexSelectsTheDeviceSlot) {
  const uint32_t indices[] = {0, 1, 4, 5, 8, 9, 12, 13, 14, 15, 20, 21, 22, 23, 63};
  std::vector<KvVertex> v = transformed({{0.1f, 0.1f, 2}, {0.1f, 1.5f, 2}, {1.5f, 0.1f, 2}});
  for (uint32_t ri : indices) {
    material.renderIndex = ri;
    recordDevice.clearRecords();
    KvSetDrawFunction(KvDrawByRenderIndex);
    clip(v);
    KvSetDrawFunction(KvDrawDepthTestedByRenderIndex);
    clip(v);
    ASSERT_EQ(recordDevice.draws.size(), 2u) << ri;
    EXPECT_EQ(recordDevice.draws[0].slot, int32_t(16 + ri)) << ri;
    EXPECT_EQ(recordDevice.draws[1].slot, int32_t(80 + ri)) << ri;
  }
}

// ---------------------------------------------------------------------------
// Working storage
// ---------------------------------------------------------------------------

// The fields a clipped polygon takes from the polygon it came from.
KvPolygon seenPolygon;
int32_t keepPolygon(KvPolygon* polygon, int32_t) {
  seenPolygon = *polygon;
  return 0;
}

TEST_F(ClipTest, AClippedPolygonKeepsTheInputsFields) {
  std::vector<KvVertex> v = transformed({{-1, 1, 3}, {1, 0.5f, 3}, {1, 1.5f, 3}});
  TestPolygon polygon(pointers(v), &material);
  KvPolygon* p = polygon.get();
  p->colour[0] = 1, p->colour[1] = 2, p->colour[2] = 3;
  p->normal = {0, 0, 1};
  p->centre = {4, 5, 6};
  int data = 0;
  p->userData = &data;
  p->head = reinterpret_cast<KvPolygon*>(&data);
  p->nextPiece = p;
  p->clump = reinterpret_cast<KvClump*>(&data);
  p->tag = 77;
  KvSetDrawFunction(keepPolygon);
  KvSelectClipper(finalStage(), 0x01)(p);
  EXPECT_EQ(seenPolygon.material, &material);
  EXPECT_EQ(seenPolygon.colour[2], 3);
  EXPECT_EQ(seenPolygon.normal.z, 1.0f);
  EXPECT_EQ(seenPolygon.centre.y, 5.0f);
  EXPECT_EQ(seenPolygon.userData, &data);
  EXPECT_EQ(seenPolygon.head, p->head);
  EXPECT_EQ(seenPolygon.nextPiece, nullptr);
  EXPECT_EQ(seenPolygon.clump, p->clump);
  EXPECT_EQ(seenPolygon.tag, 77);
  EXPECT_EQ(seenPolygon.vertexCount, 4);
}

// Points on a circle, counter-clockwise from angle 0.
std::vector<KvV3d> circle(int n, double cx, double cy, double radius, float z) {
  std::vector<KvV3d> out;
  for (int k = 0; k < n; k++) {
    const double a = 2 * kPi * k / n;
    out.push_back({float(cx + radius * std::cos(a)), float(cy + radius * std::sin(a)), z});
  }
  return out;
}

TEST_F(ClipTest, ALargeConvexPolygonGainsTwoVerticesPerPlane) {
  useProjection(kKvParallel);
  std::vector<KvVertex> v = transformed(circle(64, 0.25, 0.5, 0.4, 2));
  ASSERT_EQ(outcodesOf(v), 0x01u);
  int inside = 0;
  for (const KvVertex& x : v) inside += (x.flags & kKvClipMask) == 0;
  clip(v);
  ASSERT_EQ(recordDevice.draws.size(), 1u);
  const auto& out = recordDevice.draws[0].vertices;
  EXPECT_EQ(out.size(), size_t(inside + 2));
  int made = 0;
  for (const RecordedVertex& r : out) {
    if (r.flags & kKvClipMask) {
      made++;
      EXPECT_EQ(r.flags, 0x01);
      EXPECT_EQ(r.screenX, 0);
    }
  }
  EXPECT_EQ(made, 2);
}

// 252 vertices, of which the four on the axes each stick out past one plane
// of the view: the clipped polygon has 256 vertices, more than a polygon
// record holds, and goes on as two pieces of one fan.
TEST_F(ClipTest, AnOutputOfMoreThan255VerticesGoesOnInPieces) {
  useProjection(kKvParallel);
  const int n = 252;
  const double radius = 0.5 / ((1 + std::cos(2 * kPi / n)) / 2);
  std::vector<KvVertex> v = transformed(circle(n, 0.5, 0.5, radius, 2));
  int outside = 0;
  for (const KvVertex& x : v) outside += (x.flags & kKvClipMask) != 0;
  ASSERT_EQ(outside, 4);
  EXPECT_EQ(clip(v) & 0xFFFF, 0x0F);
  ASSERT_EQ(recordDevice.draws.size(), 2u);
  const auto& first = recordDevice.draws[0].vertices;
  const auto& second = recordDevice.draws[1].vertices;
  ASSERT_EQ(first.size(), 255u);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[0].vertex, first[0].vertex);
  EXPECT_EQ(second[1].vertex, first[254].vertex);
  EXPECT_EQ(recordDevice.draws[0].backFace, recordDevice.draws[1].backFace);
  std::set<const KvVertex*> distinct;
  int made = 0;
  for (const auto* piece : {&first, &second})
    for (const RecordedVertex& r : *piece) {
      if (distinct.insert(r.vertex).second && (r.flags & kKvClipMask)) made++;
      EXPECT_GE(r.screenX, 0);
      EXPECT_LE(r.screenX, kW);
      EXPECT_GE(r.screenY, 0);
      EXPECT_LE(r.screenY, kW);
    }
  EXPECT_EQ(distinct.size(), 256u);
  EXPECT_EQ(made, 8);
}

// A star of 255 points whose spikes all leave the view: every spike adds
// made vertices, far more than one per plane.
TEST_F(ClipTest, ANonConvexPolygonFitsItsWorkingStorage) {
  useProjection(kKvParallel);
  std::vector<KvV3d> points;
  for (int k = 0; k < 255; k++) {
    const double a = 2 * kPi * k / 255, r = (k % 2) ? 0.1 : 0.9;
    points.push_back({float(0.5 + r * std::cos(a)), float(0.5 + r * std::sin(a)), 2});
  }
  std::vector<KvVertex> v = transformed(points);
  ASSERT_EQ(outcodesOf(v), 0x0Fu);
  EXPECT_EQ(clip(v) & 0xFFFF, 0x0F);
  ASSERT_GE(recordDevice.draws.size(), 2u);  // more than a record holds
  size_t total = 0;
  for (const RecordedDraw& d : recordDevice.draws) {
    total += d.vertices.size();
    for (const RecordedVertex& r : d.vertices) {
      EXPECT_GE(r.cameraPosition.x, 0.0f);
      EXPECT_LE(r.cameraPosition.x, 1.0f);
      EXPECT_GE(r.cameraPosition.y, 0.0f);
      EXPECT_LE(r.cameraPosition.y, 1.0f);
    }
  }
  // Every spike leaves at least two made vertices in place of its point.
  EXPECT_GT(total, 127u + 2 * 128u);
}

}  // namespace
