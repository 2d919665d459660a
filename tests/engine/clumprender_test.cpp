// Clump rendering on the recording device: the world-to-clip matrix, axis
// alignment, the box test and screen rectangle, the render's steps (the
// transform cache, damage, lighting, the render callback) and immediate
// triangles and lines.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/clump.h"
#include "engine/clumprender.h"
#include "engine/kv.h"
#include "engine/matrix.h"
#include "tests/engine/render_fixture.h"

namespace {

// ---------------------------------------------------------------------------
// What a test watches
// ---------------------------------------------------------------------------

// Batches given to the device's vertex transform: first vertex and count.
struct TransformCall {
  // Used for identity alone: vertexBatches compares this address with a clump's first vertex and
  // never reads through it.
  const KvVertex* first;
  int32_t count;
};
std::vector<TransformCall> transformCalls;

// Notes the batch, then passes every argument on to KvTransformVertices, so a render gives its
// usual result while its batches are counted.
void countingTransform(KvVertex* first, int32_t count, const KvMatrix* m, KvCamera* c,
                       int32_t mode) {
  transformCalls.push_back({first, count});
  KvTransformVertices(first, count, m, c, mode);
}

// Clumps handed to the lighting hook, in call order. watchLighting takes the place of KvLightClump
// and does not call it, so the hook itself computes no light.
std::vector<KvClump*> litClumps;
void watchLighting(KvClump* clump) { litClumps.push_back(clump); }

// What a render callback saw.
struct CallbackView {
  int calls = 0;
  // A copy, not a pointer: an aligned clump's world matrix is put back when its render ends, so
  // reading it later would show the restored one.
  KvMatrix world;
  KvRenderState state;
};
CallbackView seen;
void watchCallback(KvClump* clump) {
  seen.calls++;
  seen.world = clump->world;
  // Copied during the call because the state does not last: currentClump, for one, is null again
  // once the render returns.
  seen.state = kvRenderState;
}

// At file scope because a render callback receives only the clump. A test fills this triangle in
// first, and drawOwnVertices draws it as it stands.
KvImmediatePolygon callbackTriangle;
void drawOwnVertices(KvClump*) { KvDrawImmediatePolygon(&callbackTriangle); }

class ClumpRenderTest : public RenderTest {
 protected:
  // The watchers go in after the base set-up, since the device is reached through kvEngine. The
  // records are at file scope and outlive a test, so each test has to start by emptying them.
  void SetUp() override {
    RenderTest::SetUp();
    transformCalls.clear();
    litClumps.clear();
    seen = CallbackView{};
    kvEngine->device.transformVertices = countingTransform;
    kvClumpLighting = watchLighting;
  }
  void TearDown() override {
    // The lighting hook is a global that outlives the fixture. Left alone, it would still point at
    // watchLighting for whatever runs next.
    kvClumpLighting = KvLightClump;
    RenderTest::TearDown();
  }

  // A clump whose box runs from lo to hi (two vertices, no polygons).
  KvClump* boxClump(KvV3d lo, KvV3d hi) {
    KvClump* clump = newClump();
    // Two opposite corners are enough to span the box. Without polygons the clump exercises the
    // box code while leaving no faces to draw.
    KvAddClumpVertex(clump, lo.x, lo.y, lo.z);
    KvAddClumpVertex(clump, hi.x, hi.y, hi.z);
    return clump;
  }

  // Counts only the batches that start at the clump's own vertex 1 (indices start at 1), so a
  // transform of any other vertices does not disturb the figure.
  int32_t vertexBatches(const KvClump* clump) const {
    int32_t n = 0;
    for (const TransformCall& c : transformCalls)
      if (c.first == KvGetVertex(clump->vertices, 1)) n++;
    return n;
  }

  static KvRect screenRect(KvClump* clump, KvCamera* cam) {
    // Starting from -1 shows up an output that was never written: a clump out of view must give
    // four zeros, not leave the values alone.
    KvRect r{-1, -1, -1, -1};
    EXPECT_EQ(KvGetClumpScreenRect(clump, cam, &r.x, &r.y, &r.width, &r.height), clump);
    return r;
  }
};

// Checks direction and length together, by comparing three components with v times scale to within
// 1e-5. The row's fourth element is not looked at.
bool rowIs(const float* row, KvV3d v, float scale) {
  return std::fabs(row[0] - v.x * scale) < 1e-5f && std::fabs(row[1] - v.y * scale) < 1e-5f &&
         std::fabs(row[2] - v.z * scale) < 1e-5f;
}

// ---------------------------------------------------------------------------
// The world-to-clip matrix
// ---------------------------------------------------------------------------

struct ClipCase {
  const char* name;
  uint32_t projection;
  float window;
  float offsetX, offsetY;
  KvV3d point;
  // Taken before any divide by depth. In perspective {5, 5, 10} means 5 / 10 = 0.5 of the screen
  // on both axes; in parallel x and y are already fractions.
  KvV3d clip;
};

// The offset cases show a shift of half the offset times (depth - 1). At depth 10 an offset of 1
// adds 0.5 * 9 = 4.5, which takes x from 5 to 9.5 in perspective and from 0.5 to 5 in parallel.
TEST_F(ClumpRenderTest, ClipMatrixMapsTheViewVolume) {
  const ClipCase cases[] = {
      // Perspective: x / z = 0.5 + 0.5 x / d, y / z = 0.5 - 0.5 y / d.
      {"perspective centre", kKvPerspective, 1, 0, 0, {0, 0, -10}, {5, 5, 10}},
      {"perspective corner", kKvPerspective, 1, 0, 0, {-10, 10, -10}, {0, 0, 10}},
      {"perspective, a wider window", kKvPerspective, 2, 0, 0, {-20, 20, -10}, {0, 0, 10}},
      {"perspective with a view offset", kKvPerspective, 1, 1, 0, {0, 0, -10}, {9.5f, 5, 10}},
      // Parallel: x = 0.5 + 0.5 x, y = 0.5 - 0.5 y, whatever the depth.
      {"parallel", kKvParallel, 1, 0, 0, {1, -1, -30}, {1, 1, 30}},
      {"parallel with a view offset", kKvParallel, 1, 1, 0, {0, 0, -10}, {5, 0.5f, 10}},
  };
  for (const ClipCase& c : cases) {
    // One camera serves all the cases, so each sets projection, window and offset afresh;
    // otherwise a value would carry over from the case before.
    KvSetCameraProjection(camera, c.projection);
    KvSetCameraViewwindow(camera, c.window, c.window);
    KvSetCameraViewOffset(camera, c.offsetX, c.offsetY);
    // The matrix is read straight from the camera below, so it has to be brought up to date here,
    // after the last setter.
    KvUpdateCameraClipMatrix(camera);
    KvV3d p = c.point;
    KvTransformPoint(&p, &camera->clipMatrix);
    EXPECT_NEAR(p.x, c.clip.x, 1e-4) << c.name;
    EXPECT_NEAR(p.y, c.clip.y, 1e-4) << c.name;
    EXPECT_NEAR(p.z, c.clip.z, 1e-4) << c.name;
    EXPECT_EQ(camera->clipMatrix.identity, 0) << c.name;
  }
}

// The counter must hold still while nothing changes, because a new version makes a clump's cached
// vertex transforms stale. An update that always raised it would defeat that cache.
TEST_F(ClumpRenderTest, ClipMatrixIsRebuiltOnlyAfterAChangeAndTakesANewVersion) {
  KvUpdateCameraClipMatrix(camera);
  const int32_t version = camera->changeCounter;
  EXPECT_EQ(camera->clipMatrix.changed, 0);
  KvUpdateCameraClipMatrix(camera);
  EXPECT_EQ(camera->changeCounter, version);
  KvPanCamera(camera, 10);
  KvUpdateCameraClipMatrix(camera);
  EXPECT_NE(camera->changeCounter, version);

  KvV3d right;
  ASSERT_EQ(KvGetCameraLookRight(camera, &right), &right);
  // About 0.98481. Cosine is even, so this fixes the size of the turn at 10 degrees but not its
  // direction.
  EXPECT_NEAR(right.x, std::cos(10 * 3.14159265358979 / 180), 1e-5);
  EXPECT_EQ(KvGetCameraFrame(camera), &camera->frame);
  EXPECT_EQ(KvGetCameraLookRight(nullptr, &right), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
}

// ---------------------------------------------------------------------------
// Axis alignment
// ---------------------------------------------------------------------------

TEST_F(ClumpRenderTest, AxisAlignmentSetterChecksItsValue) {
  KvClump* clump = newClump();
  // Cleared by hand so that the 1 read below can only come from the refused call. Value 5 leaves
  // the alignment at kKvAlignNone, yet the modelling matrix is still marked changed.
  clump->modelling.changed = 0;
  EXPECT_EQ(KvSetClumpAxisAlignment(clump, 5), nullptr);
  // Taking the error also clears it. Since the first code recorded is the one kept, a 50 left
  // pending would hide the 1 expected from the null clump at the end.
  EXPECT_EQ(KvTakeError(), 50);
  EXPECT_EQ(clump->modelling.changed, 1);
  EXPECT_EQ(KvGetClumpAxisAlignment(clump), uint32_t(kKvAlignNone));
  EXPECT_EQ(KvSetClumpAxisAlignment(clump, kKvAlignXyz), clump);
  EXPECT_EQ(KvGetClumpAxisAlignment(clump), uint32_t(kKvAlignXyz));
  EXPECT_EQ(KvSetClumpAxisAlignment(nullptr, 1), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
}

TEST_F(ClumpRenderTest, AlignedClumpsTurnTowardTheCameraForOneRender) {
  // Turning the camera on two axes takes its right, up and look away from the world axes, so a
  // clump lined up with the world by mistake would fail the row checks.
  KvPanCamera(camera, 30);
  KvTiltCamera(camera, 10);
  KvV3d right, up, look;
  KvGetCameraLookRight(camera, &right);
  KvGetCameraLookUp(camera, &up);
  KvGetCameraLookAt(camera, &look);
  const KvV3d back = {-look.x, -look.y, -look.z};

  KvClump* clump = newClump();
  KvSetClumpRenderCallback(clump, watchCallback);
  addQuad(clump, -1, -1, 1, 1, 0);
  KvMatrix transform;
  KvSetMatrixIdentity(&transform);
  // Unequal scales tell the rows apart. The 2 and 3 must survive as the lengths of x and y, while
  // the 5 on z gives way to unit length.
  KvScaleMatrix(&transform, 2, 3, 5, kKvCombineReplace);
  KvRotateMatrix(&transform, 0, 1, 0, 40, kKvCombinePost);
  // Ten units along the look direction puts the clump's origin in the middle of the view, so the
  // box test passes and the callback is reached.
  KvTranslateMatrix(&transform, 10 * look.x, 10 * look.y, 10 * look.z, kKvCombinePost);
  KvTransformClump(clump, &transform, kKvCombineReplace);
  KvSetClumpAxisAlignment(clump, kKvAlignXyz);
  // The world matrix has to be current before it is copied, or the comparison after the render
  // would be made against old values.
  KvRefreshClumpTransforms(clump);
  const KvMatrix before = clump->world;

  ASSERT_NE(KvRenderClump(clump), nullptr);
  ASSERT_EQ(seen.calls, 1);
  EXPECT_TRUE(rowIs(seen.world.m[0], right, 2)) << "x along the camera's right";
  EXPECT_TRUE(rowIs(seen.world.m[1], up, 3)) << "y along its up";
  EXPECT_TRUE(rowIs(seen.world.m[2], back, 1)) << "z back at the eye, unit length";
  // Compared exactly, without a tolerance: undoing the turn by arithmetic could leave rounding
  // errors, so the saved values themselves have to come back.
  for (int r = 0; r < 4; r++)
    for (int k = 0; k < 4; k++) EXPECT_EQ(clump->world.m[r][k], before.m[r][k]);

  // From another camera, the world matrix between the renders is the one
  // before the first.
  KvCamera* other = cameraOf(100, 100);
  KvPanCamera(other, -20);
  KvBeginCameraUpdate(other, 0);
  KvRenderClump(clump);
  for (int r = 0; r < 4; r++)
    for (int k = 0; k < 4; k++) EXPECT_EQ(clump->world.m[r][k], before.m[r][k]);
  KvEndCameraUpdate(other);
}

// The camera looks down -z with y up, so both halves expect the world axes, with the clump's
// scales of 2 on x and 3 on y. The first half also expects unit length on z.
TEST_F(ClumpRenderTest, ZOrientedClumpsKeepTheirAxisOrFallBackToTheCamera) {
  KvClump* clump = newClump();
  KvSetClumpRenderCallback(clump, watchCallback);
  addQuad(clump, -1, -1, 1, 1, 0);

  // Seen from straight along its x axis, a zorientx clump takes the
  // camera's up for its y axis.
  // x along -z (scaled 2), y up (scaled 3), z along +x.
  const float alongLook[16] = {0, 0, -2, 0, 0, 3, 0, 0, 1, 0, 0, 0, 0, 0, -10, 1};
  KvMatrix transform;
  // Row 0 lies on the line of sight, so the two directions define no perpendicular to use as y.
  // With the camera's up as y and z back at the eye, x follows as (0, 1, 0) cross (0, 0, 1) = (1,
  // 0, 0).
  KvSetMatrixElements(&transform, alongLook);
  KvTransformClump(clump, &transform, kKvCombineReplace);
  KvSetClumpAxisAlignment(clump, kKvAlignZOrientX);
  ASSERT_NE(KvRenderClump(clump), nullptr);
  ASSERT_EQ(seen.calls, 1);
  EXPECT_TRUE(rowIs(seen.world.m[1], {0, 1, 0}, 3));
  EXPECT_TRUE(rowIs(seen.world.m[0], {1, 0, 0}, 2));
  EXPECT_TRUE(rowIs(seen.world.m[2], {0, 0, 1}, 1));

  // zorienty keeps y and makes x from it.
  KvSetMatrixIdentity(&transform);
  KvScaleMatrix(&transform, 2, 3, 1, kKvCombineReplace);
  // A turn about y leaves the y axis where it was, so the 35 degrees show in x and z. Alignment
  // has to bring x back to (1, 0, 0).
  KvRotateMatrix(&transform, 0, 1, 0, 35, kKvCombinePost);
  KvTranslateMatrix(&transform, 0, 0, -10, kKvCombinePost);
  KvTransformClump(clump, &transform, kKvCombineReplace);
  KvSetClumpAxisAlignment(clump, kKvAlignZOrientY);
  ASSERT_NE(KvRenderClump(clump), nullptr);
  ASSERT_EQ(seen.calls, 2);
  EXPECT_TRUE(rowIs(seen.world.m[0], {1, 0, 0}, 2));
  EXPECT_TRUE(rowIs(seen.world.m[1], {0, 1, 0}, 3));
}

// ---------------------------------------------------------------------------
// The box test, the screen rectangle and damage
// ---------------------------------------------------------------------------

struct BoxCase {
  const char* name;
  KvV3d lo, hi;
  // The low six bits tell which planes the box crosses, such as 0x01 for left and 0x10 for near.
  // The same bit moved up by 8 means wholly beyond that plane: 0x01 becomes 0x100, and 0x10
  // becomes 0x1000.
  uint32_t code;
  KvRect rect;
};

// Rectangle edges come from whichever face reaches furthest. For "inside" that is the face at
// depth 8: 50 - 50 * 2 / 8 = 37.5 and 62.5, cut to 37 and 62, hence a width of 25. For "across the
// left edge" the right side comes from depth 12: 50 - 50 * 5 / 12 is about 29.
TEST_F(ClumpRenderTest, BoxTestAndScreenRectangle) {
  const BoxCase cases[] = {
      {"inside", {-2, -2, -12}, {2, 2, -8}, 0, {37, 37, 25, 25}},
      {"across the left edge", {-15, -2, -12}, {-5, 2, -8}, 0x01, {0, 37, 29, 25}},
      {"behind the camera", {-2, -2, 5}, {2, 2, 10}, 0x1000, {0, 0, 0, 0}},
      {"beyond far", {-2, -2, -300}, {2, 2, -200}, 0x2000, {0, 0, 0, 0}},
      {"wholly left", {-30, -2, -12}, {-20, 2, -8}, 0x100, {0, 0, 0, 0}},
      {"wholly right", {20, -2, -12}, {30, 2, -8}, 0x200, {0, 0, 0, 0}},
      {"wholly above", {-2, 20, -12}, {2, 30, -8}, 0x400, {0, 0, 0, 0}},
      {"wholly below", {-2, -30, -12}, {2, -20, -8}, 0x800, {0, 0, 0, 0}},
      // The box's far face is seen through the whole viewport.
      {"around the camera", {-200, -200, -50}, {200, 200, 50}, 0x1F, {0, 0, 100, 100}},
      // No face of the box is in view: it encloses the view volume.
      {"around the view volume", {-1000, -1000, -200}, {1000, 1000, 50}, 0x3F, {0, 0, 100, 100}},
  };
  for (const BoxCase& c : cases) {
    KvClump* clump = boxClump(c.lo, c.hi);
    EXPECT_EQ(screenRect(clump, camera), c.rect) << c.name;
    // Wipes the damage marks of the previous case, so that what is found in the mask below comes
    // from this render.
    KvClearCameraViewport(camera);
    const bool inView = (c.code & kKvWhollyOutside) == 0;
    // The result follows the box alone: these clumps have no polygons, yet one in view still
    // returns 1 and marks damage.
    EXPECT_EQ(KvRenderClumpGeometry(clump), inView ? 1 : 0) << c.name;
    EXPECT_EQ(clump->renderOutcodes, c.code) << c.name;
    uint32_t damage = 0;
    for (uint32_t row : camera->damageMask) damage |= row;
    EXPECT_EQ(damage != 0, inView) << c.name;
  }
}

TEST_F(ClumpRenderTest, BoxAcrossTheNearPlaneIsClippedToWhatIsInView) {
  // The box test finds every plane crossed; what is left of the box's faces
  // beyond the near plane lies inside the other four.
  KvClump* clump = boxClump({-0.5f, -0.5f, -5}, {0.5f, 0.5f, 0});
  KvMatrix m;
  KvRect r;
  float range[2];
  // KvClassifyClumpBox is given the matrix directly, so it must be current. The world-to-clip
  // matrix serves for the clump's own vertices here because the clump has not been moved.
  KvUpdateCameraClipMatrix(camera);
  KvBoxRanges ranges;
  EXPECT_EQ(
      KvClassifyClumpBox(camera, &camera->clipMatrix, KvGetVertexSlots(clump->vertices), &ranges),
      0x1Fu);
  // Only the near bit is left. The cut at depth 1 gives the widest section, 50 * 0.5 / 1 = 25
  // pixels either side of 50, so the rectangle runs from 25 to 75. The box's own front face, at
  // depth 0, could not be divided by its depth at all.
  EXPECT_EQ(KvProjectClumpBounds(clump, &m, camera, &r, range), 0x10u);
  EXPECT_NEAR(r.x, 25, 1);
  EXPECT_NEAR(r.y, 25, 1);
  EXPECT_NEAR(r.width, 50, 1);
  EXPECT_NEAR(r.height, 50, 1);
  EXPECT_EQ(range[0], 1.0f);  // narrowed to near
  EXPECT_EQ(range[1], 5.0f);
}

TEST_F(ClumpRenderTest, RenderMarksDamageUnderTheRectangle) {
  KvClump* clump = newClump();
  addQuad(clump, -2, -2, 2, 2, -10);  // pixels 40 to 60
  KvClearCameraViewport(camera);
  ASSERT_EQ(KvRenderClumpGeometry(clump), 1);
  // The whole rectangle falls inside one damage cell, bit 1 of row 1, so the other 31 rows must
  // stay zero.
  for (int32_t r = 0; r < 32; r++) EXPECT_EQ(camera->damageMask[r], r == 1 ? 0x2u : 0u) << r;
}

TEST_F(ClumpRenderTest, ScreenRectangleChecksItsArgumentsAndUndoesAlignment) {
  KvClump* clump = boxClump({-2, -2, -12}, {2, 2, -8});
  int32_t v;
  // One missing output pointer is enough to refuse the call, even with the clump, the camera and
  // the other three in order.
  EXPECT_EQ(KvGetClumpScreenRect(clump, camera, &v, &v, &v, nullptr), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  EXPECT_EQ(KvRenderClump(nullptr), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  KvSetClumpAxisAlignment(clump, kKvAlignXyz);
  KvRefreshClumpTransforms(clump);
  const KvMatrix before = clump->world;
  // Asking for the rectangle alone must also leave no trace of the alignment in the world matrix,
  // just as a render does.
  screenRect(clump, camera);
  for (int r = 0; r < 4; r++)
    for (int k = 0; k < 4; k++) EXPECT_EQ(clump->world.m[r][k], before.m[r][k]);
}

// ---------------------------------------------------------------------------
// The render's steps
// ---------------------------------------------------------------------------

TEST_F(ClumpRenderTest, TransformCacheHoldsWhileTheCameraIsUnchanged) {
  KvClump* clump = newClump();
  addQuad(clump, -2, -2, 2, 2, -10);
  ASSERT_EQ(KvRenderClumpGeometry(clump), 1);
  ASSERT_EQ(KvRenderClumpGeometry(clump), 1);
  // Two renders give two draws but one batch: the second draws from the vertices the first
  // transformed. The counts below keep adding up from here.
  EXPECT_EQ(vertexBatches(clump), 1);
  EXPECT_EQ(recordDevice.draws.size(), 2u);

  KvPanCamera(camera, 1);  // a new view version
  ASSERT_EQ(KvRenderClumpGeometry(clump), 1);
  EXPECT_EQ(vertexBatches(clump), 2);

  KvMatrix move;
  KvSetMatrixIdentity(&move);
  KvTranslateMatrix(&move, 0.5f, 0, 0, kKvCombineReplace);
  // The camera stays as it is and only the clump moves, so the cache has to watch the clump's
  // matrix as well as the view version.
  KvTransformClump(clump, &move, kKvCombinePost);
  KvRenderClump(clump);
  EXPECT_EQ(vertexBatches(clump), 3);

  // Another camera, and then this one again.
  KvCamera* other = cameraOf(100, 100);
  KvBeginCameraUpdate(other, 0);
  KvRenderClump(clump);
  KvEndCameraUpdate(other);
  KvBeginCameraUpdate(camera, 0);
  KvRenderClump(clump);
  // The other camera costs the fourth batch, and coming back to the first costs the fifth. The
  // clump therefore remembers one view at a time, not one for each camera.
  EXPECT_EQ(vertexBatches(clump), 5);
  KvRenderClump(clump);
  EXPECT_EQ(vertexBatches(clump), 5);
}

TEST_F(ClumpRenderTest, EachDrawnClumpIsLitAndHookedOnce) {
  // Static so that the lambda below can reach it without a capture. It keeps its contents if the
  // test is repeated in one process, hence the clear.
  static std::vector<KvClump*> hooked;
  hooked.clear();
  kvEngine->device.clumpHook = [](KvClump* c) { hooked.push_back(c); };
  KvClump* drawnClump = newClump();
  addQuad(drawnClump, -2, -2, 2, 2, -10);
  KvClump* behind = newClump();
  addQuad(behind, -2, -2, 2, 2, 10);
  KvClump* off = newClump();
  addQuad(off, -2, -2, 2, 2, -10);
  KvSetClumpState(off, kKvClumpOff);
  drawnClump->renderIndexStale = 1;
  // The clump behind the eye and the one switched off must show up in neither list, so lighting
  // and the hook have to wait until both the state and the box test have passed.
  for (KvClump* c : {drawnClump, behind, off}) KvRenderClump(c);
  EXPECT_EQ(litClumps, std::vector<KvClump*>{drawnClump});
  EXPECT_EQ(hooked, std::vector<KvClump*>{drawnClump});
  EXPECT_EQ(drawnClump->renderIndexStale, 0);
  EXPECT_EQ(recordDevice.draws.size(), 1u);
  kvEngine->device.clumpHook = nullptr;
}

TEST_F(ClumpRenderTest, ClippedClumpGoesThroughTheClipper) {
  KvClump* clump = newClump();
  addQuad(clump, -15, -2, -5, 2, -10);  // across the left edge
  ASSERT_EQ(KvRenderClumpGeometry(clump), 1);
  EXPECT_EQ(clump->renderOutcodes, 0x01u);
  ASSERT_EQ(recordDevice.draws.size(), 1u);
  const RecordedDraw& d = recordDevice.draws[0];
  // At depth 10 the left edge of the view is x = -10, which cuts the quad running from -15 to -5.
  // The cut makes two new corners, and both land on screenX 0.
  int32_t onTheEdge = 0;
  for (const RecordedVertex& v : d.vertices) {
    EXPECT_GE(v.screenX, 0);
    if (v.screenX == 0) onTheEdge++;
  }
  EXPECT_EQ(onTheEdge, 2);
  // Clipping makes new vertices, but the draw must still lead back to the clump's own drawable
  // item.
  EXPECT_EQ(d.head, clump->drawable->items[0]);
}

TEST_F(ClumpRenderTest, RenderCallbackDrawsInsteadOfThePolygons) {
  KvClump* clump = newClump(kKvClumpDepthBuffered);
  addQuad(clump, -2, -2, 2, 2, -10);
  KvSetClumpRenderCallback(clump, watchCallback);
  // A callback counts as drawing: the result is 1 although no polygon reaches the device.
  ASSERT_EQ(KvRenderClumpGeometry(clump), 1);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_TRUE(recordDevice.draws.empty());
  EXPECT_EQ(seen.state.currentClump, clump);
  EXPECT_EQ(seen.state.clipOutcodes, 0u);
  EXPECT_EQ(seen.state.immediateDepthTest, 1);
  // The quad's half width of 2 at depth 10 covers 50 * 2 / 10 = 10 pixels either side of 50, so
  // the rectangle starts at 40 and is 20 wide.
  EXPECT_EQ(seen.state.currentRect, (KvRect{40, 40, 20, 20}));
  EXPECT_EQ(kvRenderState.currentClump, nullptr);
  EXPECT_EQ(recordDevice.depthClears.size(), 1u);
}

TEST_F(ClumpRenderTest, ModeTwoImmediatePolygonsDrawOnlyFromTheirClumpsCallback) {
  KvClump* clump = newClump();
  addQuad(clump, -2, -2, 2, 2, -10);  // vertices 1 to 4
  KvInitImmediateTriangle(&callbackTriangle);
  callbackTriangle.mode = kKvImmediateClumpVertices;
  // In this mode polygonCount carries the index of a clump vertex, starting at 1, instead of a
  // count.
  for (uint32_t i = 0; i < 3; i++) callbackTriangle.vertices[i].polygonCount = i + 1;
  KvSetClumpRenderCallback(clump, drawOwnVertices);
  ASSERT_EQ(KvRenderClumpGeometry(clump), 1);
  ASSERT_EQ(recordDevice.draws.size(), 1u);
  EXPECT_EQ(recordDevice.draws[0].vertices[0].vertex, KvGetVertex(clump->vertices, 1));
  EXPECT_EQ(recordDevice.draws[0].slot, kPainterSlot);

  // After the render there is no clump to draw on.
  KvDrawImmediatePolygon(&callbackTriangle);
  EXPECT_EQ(recordDevice.draws.size(), 1u);

  // A vertex index the clump does not have draws nothing.
  callbackTriangle.vertices[2].polygonCount = 99;
  // The clump has 4 vertices, so index 99 drops the callback's triangle. The render still reports
  // 1, and the draw count stays where the first render left it.
  ASSERT_EQ(KvRenderClumpGeometry(clump), 1);
  EXPECT_EQ(recordDevice.draws.size(), 1u);
}

TEST_F(ClumpRenderTest, CallbackOfAClippedClumpClipsItsTriangles) {
  KvClump* clump = newClump();
  addQuad(clump, -15, -2, -5, 2, -10);
  KvInitImmediateTriangle(&callbackTriangle);
  callbackTriangle.mode = kKvImmediateClumpVertices;
  // Top left (outside), bottom right and top right.
  const uint32_t corners[3] = {1, 3, 4};
  for (uint32_t i = 0; i < 3; i++) callbackTriangle.vertices[i].polygonCount = corners[i];
  KvSetClumpRenderCallback(clump, drawOwnVertices);
  ASSERT_EQ(KvRenderClumpGeometry(clump), 1);
  ASSERT_EQ(recordDevice.draws.size(), 1u);
  EXPECT_GT(recordDevice.draws[0].vertices.size(), 3u);  // cut by the left edge
  for (const RecordedVertex& v : recordDevice.draws[0].vertices) EXPECT_GE(v.screenX, 0);
}

// ---------------------------------------------------------------------------
// Immediate drawing
// ---------------------------------------------------------------------------

TEST_F(ClumpRenderTest, ImmediateBracketClearsDepthUnderItsRectangleCutToTheRaster) {
  // Spans -10 to 40 on both axes, so the raster leaves 0 to 40. The cut rectangle is written back
  // into the caller's variable.
  KvRect r = {-10, -10, 50, 50};
  KvBeginImmediateDraw(&r);
  EXPECT_EQ(r, (KvRect{0, 0, 40, 40}));
  ASSERT_EQ(recordDevice.depthClears.size(), 1u);
  EXPECT_EQ(recordDevice.depthClears[0], (KvRect{0, 0, 40, 40}));
  EXPECT_EQ(kvRenderState.immediateDepthTest, 1);
  // 63 is 0x3F, all six planes. Immediate drawing has no clump box to rule planes out, so its
  // triangles have to be checked against each one.
  EXPECT_EQ(kvRenderState.clipOutcodes, 63u);
  KvEndImmediateDraw();

  KvRect wide = {90, 95, 50, 50};
  KvBeginImmediateDraw(&wide);
  // The far corner would be at 140, 145. Cut at 100, that leaves 100 - 90 = 10 across and 100 - 95
  // = 5 down.
  EXPECT_EQ(wide, (KvRect{90, 95, 10, 5}));
  KvRect outside = {120, 0, 10, 10};
  // Drops the clears recorded so far, so the empty list below speaks for the outside rectangle
  // alone.
  recordDevice.clearRecords();
  KvBeginImmediateDraw(&outside);
  EXPECT_TRUE(recordDevice.depthClears.empty());
  EXPECT_EQ(kvRenderState.immediateDepthTest, 0);
  KvBeginImmediateDraw(nullptr);
  EXPECT_EQ(kvRenderState.immediateDepthTest, 0);
}

TEST_F(ClumpRenderTest, ImmediateWorldTrianglesInABracketAreClippedOrDropped) {
  KvMaterial* material = KvGetCurrentMaterial();
  KvRect r = {0, 0, 100, 100};
  KvBeginImmediateDraw(&r);
  KvImmediatePolygon t;
  KvInitImmediateTriangle(&t);
  t.depthTest = 1;
  // Replaces the positions only, so depthTest and the other settings made above hold for all three
  // draws.
  auto place = [&t](KvV3d a, KvV3d b, KvV3d c) {
    t.vertices[0].position = a;
    t.vertices[1].position = b;
    t.vertices[2].position = c;
  };
  place({-2, 2, -10}, {-2, -2, -10}, {2, -2, -10});
  KvDrawImmediatePolygon(&t);
  ASSERT_EQ(recordDevice.draws.size(), 1u);
  EXPECT_EQ(recordDevice.draws[0].slot, kDepthTestedSlot);
  EXPECT_EQ(recordDevice.draws[0].material, material);
  // Screen positions are fixed point with 16 fraction bits: 50 - 50 * 2 / 10 = 40 pixels, shifted
  // up by 16.
  EXPECT_EQ(recordDevice.draws[0].vertices[0].screenX, 40 << 16);

  place({-20, 2, -10}, {-2, -2, -10}, {2, -2, -10});  // across the left edge
  KvDrawImmediatePolygon(&t);
  ASSERT_EQ(recordDevice.draws.size(), 2u);
  // One corner is outside, so the two inside are kept and two edge crossings are added, which
  // makes 4.
  EXPECT_EQ(recordDevice.draws[1].vertices.size(), 4u);
  place({-30, 2, -10}, {-30, -2, -10}, {-20, -2, -10});  // wholly left
  KvDrawImmediatePolygon(&t);
  EXPECT_EQ(recordDevice.draws.size(), 2u);
}

struct FacingCase {
  const char* name;
  bool clockwise;
  bool doubleSided;
  bool drawn;
  int32_t backFace;
};

TEST_F(ClumpRenderTest, ImmediateScreenTrianglesAreCulledByTheirWinding) {
  const FacingCase cases[] = {
      {"counter-clockwise", false, false, true, 0},
      {"clockwise, single-sided", true, false, false, 0},
      {"clockwise, double-sided", true, true, true, kKvBackFace},
  };
  KvMaterial* material = KvCreateMaterial();
  for (const FacingCase& c : cases) {
    recordDevice.clearRecords();
    material->modes = c.doubleSided ? kKvMaterialDoubleSided : 0;
    KvImmediatePolygon t;
    KvInitImmediateTriangle(&t);
    t.mode = kKvImmediateScreenSpace;
    t.polygon.material = material;
    // Screen y grows downward, so (10, 10), (10, 20), (20, 10) runs counter-clockwise. An offset
    // of -10 moves the second vertex to (10, 0) and reverses the winding.
    const int32_t y2 = c.clockwise ? -10 : 10;
    t.vertices[0].screenX = 10 << 16;
    t.vertices[0].screenY = 10 << 16;
    t.vertices[1].screenX = 10 << 16;
    t.vertices[1].screenY = (10 + y2) << 16;
    t.vertices[2].screenX = 20 << 16;
    t.vertices[2].screenY = 10 << 16;
    // Flags left over from earlier use. The drawn vertex must carry 0, so the caller need not
    // clear them for a screen-space triangle.
    t.vertices[1].flags = 0x3F;
    KvDrawImmediatePolygon(&t);
    ASSERT_EQ(recordDevice.draws.size(), c.drawn ? 1u : 0u) << c.name;
    if (c.drawn) {
      EXPECT_EQ(recordDevice.draws[0].backFace, c.backFace) << c.name;
      EXPECT_EQ(recordDevice.draws[0].vertices[1].flags, 0) << c.name;
    }
  }
  KvDestroyMaterial(material);
}

struct LineCase {
  uint32_t renderIndex;
  bool depthTested;
  int32_t slot;
};

// In these rows the slot is 16, or 80 when depth-tested, plus 1 for an odd index and plus 8 when
// bit 2 of the index is set. So 13 (8 + 4 + 1) gives 16 + 8 + 1 = 25, or 80 + 9 = 89 with the
// depth test, and 22 gives 24.
TEST_F(ClumpRenderTest, ImmediateLinesUseThePointOrLineOperationOfTheirLightSampling) {
  const LineCase cases[] = {
      {0, false, 16},    {1, false, 17},     {4, false, 24},     {5, false, 25},
      {12, false, 24},   {13, false, 25},    {21, false, 25},    {22, false, 24},
      {1, true, 80 + 1}, {13, true, 80 + 9}, {20, true, 80 + 8},
  };
  KvMaterial* material = KvCreateMaterial();
  KvRect r = {0, 0, 100, 100};
  for (const LineCase& c : cases) {
    recordDevice.clearRecords();
    KvBeginImmediateDraw(&r);
    material->renderIndex = c.renderIndex;
    // Starts single-sided, so a double-sided bit left behind by the line draw would show in the
    // check at the end of the loop.
    material->modes = 0;
    KvImmediatePolygon line;
    KvInitImmediateLine(&line);
    line.mode = kKvImmediateScreenSpace;
    line.depthTest = c.depthTested ? 1 : 0;
    line.polygon.material = material;
    line.vertices[1].screenX = 30 << 16;
    KvDrawImmediateLine(&line);
    ASSERT_EQ(recordDevice.draws.size(), 1u) << c.renderIndex;
    EXPECT_EQ(recordDevice.draws[0].slot, c.slot) << c.renderIndex;
    EXPECT_EQ(recordDevice.draws[0].vertices.size(), 2u);
    EXPECT_EQ(material->modes, 0) << "double-sided only during the call";
  }
  material->renderIndex = 12;
  KvDestroyMaterial(material);
}

TEST_F(ClumpRenderTest, ImmediateWorldLinesAreClippedInABracket) {
  KvRect r = {0, 0, 100, 100};
  KvBeginImmediateDraw(&r);
  KvImmediatePolygon line;
  KvInitImmediateLine(&line);
  // The left edge at depth 10 is x = -10, so the part from -20 to -10 is cut away. Later the other
  // end moves to -25, which puts the whole line outside, and the draw count must not grow.
  line.vertices[0].position = {-20, 0, -10};
  line.vertices[1].position = {2, 0, -10};
  KvDrawImmediateLine(&line);
  ASSERT_EQ(recordDevice.draws.size(), 1u);
  for (const RecordedVertex& v : recordDevice.draws[0].vertices) EXPECT_GE(v.screenX, 0);
  line.vertices[1].position = {-25, 0, -10};
  KvDrawImmediateLine(&line);
  EXPECT_EQ(recordDevice.draws.size(), 1u);
}

}  // namespace
