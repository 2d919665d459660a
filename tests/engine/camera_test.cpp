/*
 * Tests the camera calls of the engine against a recording device, which notes the rasters,
 * clears, copies, shows and update calls it is asked for. A test makes a camera through the
 * fixture or KvCreateCamera, calls the engine, then compares the camera's fields, the recorded
 * calls and the error code. State flows through two tile masks: setters mark damageMask, a clear
 * repaints those tiles and passes them to shownMask, and a show sends out what both hold. Tests
 * that need a known mask therefore zero it first, because a fresh viewport is already marked.
 * Larger groups of cases stand in tables that one test walks.
 */
#include "engine/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "engine/kv.h"
#include "tests/engine/recorddevice.h"
#include "tests/engine/view_fixture.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using CameraTest = ViewTest;

// The comparison is exact, with no tolerance, so it suits frames made of whole values such as the
// default one. Zero and minus zero count as equal here.
void expectRow(const KvMatrix& m, int row, float x, float y, float z) {
  EXPECT_EQ(m.m[row][0], x) << "row " << row;
  EXPECT_EQ(m.m[row][1], y) << "row " << row;
  EXPECT_EQ(m.m[row][2], z) << "row " << row;
}

// The depth scale for a range: 2080373760 / (far - near) (1.0 for a range of
// 2^-14 or less), times near for a perspective camera.
float depthScaleOf(float nearZ, float farZ, bool perspective) {
  // The difference is taken in double because a float would lose a small near distance beside a
  // far of 2147483648. The result is rounded to float once, at the return, and the tests compare
  // it exactly, so a change in the order of these steps can break them.
  double d = double(farZ) - double(nearZ);
  // Near equal to far gives a difference of 0, and this line also keeps the division below from
  // dividing by it.
  if (d <= 6.103515625e-5) d = 1.0;
  double s = 2080373760.0 / d;
  if (perspective) s *= nearZ;
  return float(s);
}

// ---------------------------------------------------------------------------
// Life and defaults
// ---------------------------------------------------------------------------

TEST_F(CameraTest, CreatedCameraHasTheDefaultViewAndAnOwnedDeviceRaster) {
  KvCamera* camera = KvCreateCamera(64, 48, nullptr);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(kvEngine->cameras, camera);
  expectRow(camera->frame, 0, -1, 0, 0);
  expectRow(camera->frame, 1, 0, 1, 0);
  expectRow(camera->frame, 2, 0, 0, -1);
  expectRow(camera->frame, 3, 0, 0, 0);
  float w = 0, h = 0;
  KvGetCameraViewwindow(camera, &w, &h);
  EXPECT_EQ(w, 1.0f);
  EXPECT_EQ(h, 1.0f);
  EXPECT_EQ(camera->viewOffset[0], 0.0f);
  EXPECT_EQ(camera->viewOffset[1], 0.0f);
  EXPECT_EQ(camera->nearClip, 0.05f);
  EXPECT_EQ(camera->farClip, 2147483648.0f);
  // The distances in force are held apart from the camera's own, and KvSetCameraDepthRange changes
  // them alone. A new camera starts with the two pairs equal.
  EXPECT_EQ(camera->nearInForce, 0.05f);
  EXPECT_EQ(camera->farInForce, 2147483648.0f);
  EXPECT_EQ(camera->depthScale, depthScaleOf(0.05f, 2147483648.0f, true));
  EXPECT_EQ(camera->depthScaleInForce, camera->depthScale);
  EXPECT_EQ(camera->projection, kKvPerspective);
  // Starting from 1 shows that the getter writes all four values. A new camera has an empty
  // viewport even though its raster is 64 x 48, so a caller must set one before it can draw.
  int32_t x = 1, y = 1, vw = 1, vh = 1;
  KvGetCameraViewport(camera, &x, &y, &vw, &vh);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(vw, 0);
  EXPECT_EQ(vh, 0);
  EXPECT_EQ(camera->backdrop, nullptr);
  EXPECT_EQ(camera->userData, nullptr);
  for (int r = 0; r < 32; r++) {
    EXPECT_EQ(camera->damageMask[r], 0u);
    EXPECT_EQ(camera->shownMask[r], 0u);
  }
  // No raster was passed in, so the camera had one made by the device and owns it.
  EXPECT_EQ(camera->ownsRaster, 1u);
  ASSERT_NE(camera->raster, nullptr);
  EXPECT_EQ(KvGetCameraRaster(camera), camera->raster);
  EXPECT_EQ(KvGetCameraDisplayBuffer(camera), camera->raster);
  EXPECT_EQ(camera->raster->width, 64);
  EXPECT_EQ(camera->raster->height, 48);
  EXPECT_EQ(camera->flags, 0u);
  EXPECT_EQ(camera->clipMatrix.changed, 1);
  // The device notes the camera it made a raster for, not the raster itself, which is why the
  // entry is compared with camera.
  ASSERT_EQ(recordDevice.createdRasters.size(), 1u);
  EXPECT_EQ(recordDevice.createdRasters[0], camera);
  EXPECT_EQ(KvGetError(), 0);
}

TEST_F(CameraTest, NewCamerasGoToTheHeadOfTheList) {
  KvCamera* a = KvCreateCamera(8, 8, nullptr);
  KvCamera* b = KvCreateCamera(8, 8, nullptr);
  EXPECT_EQ(kvEngine->cameras, b);
  // The list is linked through next with the newest camera first. Destroying b must move the
  // engine's head pointer on to a, not just release the record.
  EXPECT_EQ(b->next, a);
  EXPECT_EQ(KvDestroyCamera(b), 1);
  EXPECT_EQ(kvEngine->cameras, a);
  EXPECT_EQ(a->next, nullptr);
}

TEST_F(CameraTest, CameraOverACallersRasterKeepsIt) {
  uint8_t pixels[16 * 8] = {};
  KvRaster* raster = KvCreateRasterOnMemory(16, 8, 16, pixels);
  KvCamera* camera = KvCreateCamera(16, 8, raster);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->raster, raster);
  EXPECT_EQ(camera->ownsRaster, 0u);
  EXPECT_EQ(camera->displayHandle, raster);
  KvDestroyCamera(camera);
  // The raster is the caller's and outlives the camera.
  EXPECT_EQ(raster->pixels, pixels);
  EXPECT_EQ(KvDestroyRaster(raster), 1);
}

// When the device can't make the raster, creation returns null and leaves no half-made camera in
// the engine's list. The second creation shows that the failure does not stop later ones.
TEST_F(CameraTest, FailedDeviceRasterFreesTheCamera) {
  recordDevice.failCreateCameraRaster = true;
  EXPECT_EQ(KvCreateCamera(8, 8, nullptr), nullptr);
  EXPECT_EQ(kvEngine->cameras, nullptr);
  recordDevice.failCreateCameraRaster = false;
  EXPECT_NE(KvCreateCamera(8, 8, nullptr), nullptr);
}

TEST_F(CameraTest, DoubleBufferingComesFromTheDeviceFlags) {
  // The flag has to be set before the camera is made, as it is copied into the camera's flags at
  // creation.
  kvEngine->device.flags = kKvCameraDoubleBuffered;
  KvCamera* camera = KvCreateCamera(8, 8, nullptr);
  EXPECT_EQ(camera->flags, kKvCameraDoubleBuffered);
}

TEST_F(CameraTest, NullCameraIsErrorOne) {
  // Each entry makes one call with a null camera and says whether it returned its failure value: 0
  // for the destroy, a null pointer for the others.
  const std::vector<std::function<bool()>> calls = {
      [] { return KvDestroyCamera(nullptr) == 0; },
      [] { return KvResetCameraView(nullptr) == nullptr; },
      [] { return KvSetCameraPosition(nullptr, 0, 0, 0) == nullptr; },
      [] { return KvSetCameraViewport(nullptr, 0, 0, 1, 1) == nullptr; },
      [] { return KvInvalidateCamera(nullptr) == nullptr; },
      [] { return KvClearCameraViewport(nullptr) == nullptr; },
      [] { return KvShowCameraRaster(nullptr, nullptr) == nullptr; },
      [] { return KvBeginCameraUpdate(nullptr, 0) == nullptr; },
      [] { return KvSetCameraBackColor(nullptr, 0, 0, 0) == nullptr; },
      [] { return KvGetCameraUserData(nullptr) == nullptr; },
  };
  for (size_t i = 0; i < calls.size(); i++) {
    // An error left by an earlier call is dropped first, so the 1 read below can only come from
    // this call.
    KvTakeError();
    EXPECT_TRUE(calls[i]()) << i;
    EXPECT_EQ(KvTakeError(), 1) << i;
  }
  // From here the camera is valid in the first calls and another pointer is null, which gives the
  // same error 1 as a null camera.
  KvCamera* camera = cameraOf(8, 8);
  KvV3d v;
  float range[2] = {1, 2};
  EXPECT_EQ(KvGetCameraPosition(camera, nullptr), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  EXPECT_EQ(KvTransformCamera(camera, nullptr, kKvCombineReplace), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  EXPECT_EQ(KvSetCameraDepthRange(camera, nullptr), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  EXPECT_EQ(KvSetCameraDepthRange(nullptr, range), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  EXPECT_EQ(KvGetCameraLookAt(nullptr, &v), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
}

// Closing the engine destroys cameras from the head of the list, so b, made last, goes first. The
// engine record can still be read afterwards and its list is empty.
TEST_F(CameraTest, DeviceCloseDestroysEveryCamera) {
  KvCamera* a = KvCreateCamera(8, 8, nullptr);
  KvCamera* b = KvCreateCamera(8, 8, nullptr);
  KvCloseEngine();
  ASSERT_EQ(recordDevice.destroyedRasters.size(), 2u);
  EXPECT_EQ(recordDevice.destroyedRasters[0], b);
  EXPECT_EQ(recordDevice.destroyedRasters[1], a);
  EXPECT_EQ(kvEngine->cameras, nullptr);
}

// A destroyed camera is no longer current, so nothing renders into a
// record that has gone back to the pool.
TEST_F(CameraTest, DestroyingTheCurrentCameraClearsIt) {
  KvCamera* camera = cameraOf(8, 8);
  KvBeginCameraUpdate(camera, 0);
  ASSERT_EQ(kvEngine->currentCamera, camera);
  KvDestroyCamera(camera);
  EXPECT_EQ(kvEngine->currentCamera, nullptr);
}

TEST_F(CameraTest, DestroyingAnotherCameraKeepsTheCurrentOne) {
  KvCamera* a = cameraOf(8, 8);
  KvCamera* b = cameraOf(8, 8);
  KvBeginCameraUpdate(a, 0);
  // The current pointer is cleared only if it is the camera being destroyed; an update under way
  // on a goes on undisturbed.
  KvDestroyCamera(b);
  EXPECT_EQ(kvEngine->currentCamera, a);
}

// ---------------------------------------------------------------------------
// Versions
// ---------------------------------------------------------------------------

TEST_F(CameraTest, EveryViewSetterTakesANewVersionAndMarksTheClipMatrix) {
  // The table below runs in order on this one camera, so each setter sees the state the earlier
  // ones left. The values must stay acceptable in that order: near 0.5 is below the later far of
  // 500, and a refused clipping value would take no new version.
  KvCamera* camera = cameraOf(64, 64);
  KvMatrix turn;
  KvRotateMatrix(KvSetMatrixIdentity(&turn), 0, 1, 0, 30, kKvCombineReplace);
  // One setter to try, with its name for the failure message. The call captures the camera by
  // reference and returns what the setter returned.
  struct Setter {
    const char* name;
    std::function<KvCamera*()> call;
  };
  const Setter setters[] = {
      {"reset view", [&] { return KvResetCameraView(camera); }},
      {"transform", [&] { return KvTransformCamera(camera, &turn, kKvCombinePost); }},
      {"position", [&] { return KvSetCameraPosition(camera, 1, 2, 3); }},
      {"point", [&] { return KvPointCamera(camera, 1, 0, -1); }},
      {"pan", [&] { return KvPanCamera(camera, 10); }},
      {"tilt", [&] { return KvTiltCamera(camera, 10); }},
      {"move", [&] { return KvMoveCamera(camera, 1, 1, 1); }},
      {"translate", [&] { return KvTranslateCamera(camera, 1, 1, 1); }},
      {"view window", [&] { return KvSetCameraViewwindow(camera, 2, 3); }},
      {"view offset", [&] { return KvSetCameraViewOffset(camera, 0.1f, 0.2f); }},
      {"projection", [&] { return KvSetCameraProjection(camera, kKvParallel); }},
      {"near", [&] { return KvSetCameraNearClipping(camera, 0.5f); }},
      {"far", [&] { return KvSetCameraFarClipping(camera, 500.0f); }},
      {"viewport", [&] { return KvSetCameraViewport(camera, 0, 0, 32, 32); }},
  };
  for (const Setter& s : setters) {
    const int32_t before = camera->changeCounter;
    // The mark is taken off by hand before each call; otherwise the one set by the previous setter
    // would hide a setter that forgets it.
    camera->clipMatrix.changed = 0;
    EXPECT_EQ(s.call(), camera) << s.name;
    // The version must grow but need not grow by one, so a setter may take more than one version
    // on its way.
    EXPECT_GT(camera->changeCounter, before) << s.name;
    EXPECT_EQ(camera->clipMatrix.changed, 1) << s.name;
  }
  EXPECT_EQ(KvGetError(), 0);
}

// A clump's transform cache holds a camera pointer and its version: a new
// camera in a reused record must never show a version the old one had.
TEST_F(CameraTest, AReusedCameraRecordNeverRepeatsAVersion) {
  KvCamera* first = cameraOf(8, 8);
  // Both versions the first camera had are kept, the one after its setup and the one after the
  // move, as a cache could hold either of them.
  std::vector<int32_t> seen = {first->changeCounter};
  KvSetCameraPosition(first, 1, 0, 0);
  seen.push_back(first->changeCounter);
  KvDestroyCamera(first);
  KvCamera* second = KvCreateCamera(8, 8, nullptr);
  // The test proves something only if the record really is reused at the same address, so it stops
  // here if the pool behaves differently.
  ASSERT_EQ(second, first);  // the pool hands the record out again
  for (int32_t v : seen) EXPECT_GT(second->changeCounter, v);
  // Versions come from one counter for the whole engine, and creating a camera takes a number from
  // it. The next number is therefore exactly one above that of the newest camera.
  EXPECT_EQ(kvNextCameraVersion(), second->changeCounter + 1);
}

TEST_F(CameraTest, VersionsIncreaseAcrossCameras) {
  KvCamera* a = cameraOf(8, 8);
  KvCamera* b = cameraOf(8, 8);
  EXPECT_GT(b->changeCounter, a->changeCounter);
  // Moving a lifts its version above that of b, though b was made later: the two cameras draw on
  // the same sequence and do not count separately.
  KvSetCameraPosition(a, 0, 0, 1);
  EXPECT_GT(a->changeCounter, b->changeCounter);
}

// ---------------------------------------------------------------------------
// Viewing frame
// ---------------------------------------------------------------------------

TEST_F(CameraTest, MovingUsesTheCamerasOwnAxes) {
  // Row 0 of the default frame is -1, 0, 0 and so points left. A step of 1 to the right goes
  // against it and gives x = +1, while 3 forward along row 2 gives z = -3.
  KvCamera* camera = cameraOf(8, 8);
  // Default frame: right is +x, forward is -z.
  KvMoveCamera(camera, 1, 2, 3);
  KvV3d p;
  KvGetCameraPosition(camera, &p);
  EXPECT_EQ(p.x, 1.0f);
  EXPECT_EQ(p.y, 2.0f);
  EXPECT_EQ(p.z, -3.0f);
  // Translating uses the world's axes instead. The third 1 takes z from -3 to -2, where a move
  // forward would have taken it to -4.
  KvTranslateCamera(camera, 1, 1, 1);
  KvGetCameraPosition(camera, &p);
  EXPECT_EQ(p.x, 2.0f);
  EXPECT_EQ(p.y, 3.0f);
  EXPECT_EQ(p.z, -2.0f);
}

TEST_F(CameraTest, PointingTurnsTheLookDirection) {
  KvCamera* camera = cameraOf(8, 8);
  // The direction need not have unit length: 3, 0, 4 has length 5 and is stored as 0.6, 0, 0.8.
  ASSERT_EQ(KvPointCamera(camera, 3, 0, 4), camera);
  KvV3d at, up;
  KvGetCameraLookAt(camera, &at);
  KvGetCameraLookUp(camera, &up);
  EXPECT_NEAR(at.x, 0.6f, 1e-6);
  EXPECT_NEAR(at.z, 0.8f, 1e-6);
  EXPECT_NEAR(up.y, 1.0f, 1e-6);
  const int32_t version = camera->changeCounter;
  // A direction of no length is refused with error 32 and leaves the version alone. The minus zero
  // checks that it counts as zero, which a comparison of bits would miss.
  EXPECT_EQ(KvPointCamera(camera, 0, -0.0f, 0), nullptr);
  EXPECT_EQ(KvTakeError(), 32);
  EXPECT_EQ(camera->changeCounter, version);
}

TEST_F(CameraTest, PanTurnsAboutTheUpAxis) {
  KvCamera* camera = cameraOf(8, 8);
  KvPanCamera(camera, 90);
  KvV3d at;
  KvGetCameraLookAt(camera, &at);
  // Only the size of x is checked, so this test does not fix which way a positive angle turns.
  EXPECT_NEAR(std::fabs(at.x), 1.0f, 1e-6);
  EXPECT_NEAR(at.z, 0.0f, 1e-6);
  // The tilt has to start from the default frame again. After the pan the look direction lies
  // along x, and the result would mix the two turns.
  KvResetCameraView(camera);
  KvTiltCamera(camera, 90);
  KvGetCameraLookAt(camera, &at);
  EXPECT_NEAR(std::fabs(at.y), 1.0f, 1e-6);
}

TEST_F(CameraTest, TransformRefusesADegenerateFrameAndABadCombine) {
  KvCamera* camera = cameraOf(8, 8);
  KvMatrix flat;  // no axes to make a frame of
  // Scaling by 0 leaves three axes of no length, which can't be normalised into a frame.
  KvScaleMatrix(KvSetMatrixIdentity(&flat), 0, 0, 0, kKvCombineReplace);
  EXPECT_EQ(KvTransformCamera(camera, &flat, kKvCombineReplace), nullptr);
  EXPECT_EQ(KvTakeError(), 7);
  // The refused transform must not have written the frame: row 0 still has its default value.
  expectRow(camera->frame, 0, -1, 0, 0);
  KvMatrix identity;
  KvSetMatrixIdentity(&identity);
  // The matrix is a good one this time, so error 2 comes from the combine value alone and differs
  // from the 7 for a degenerate frame.
  EXPECT_EQ(KvTransformCamera(camera, &identity, 4), nullptr);
  EXPECT_EQ(KvTakeError(), 2);
}

// Position, offset and window are all moved away from their defaults first, so a part that the
// reset leaves out shows up below.
TEST_F(CameraTest, ResetViewRestoresFrameOffsetAndWindow) {
  KvCamera* camera = cameraOf(8, 8);
  KvSetCameraPosition(camera, 5, 5, 5);
  KvSetCameraViewOffset(camera, 0.5f, 0.25f);
  KvSetCameraViewwindow(camera, 4, 2);
  KvResetCameraView(camera);
  expectRow(camera->frame, 3, 0, 0, 0);
  expectRow(camera->frame, 2, 0, 0, -1);
  EXPECT_EQ(camera->viewOffset[0], 0.0f);
  EXPECT_EQ(camera->viewWindowInvWidth, 1.0f);
  EXPECT_EQ(camera->viewWindowInvHeight, 1.0f);
}

// ---------------------------------------------------------------------------
// Projection and clipping
// ---------------------------------------------------------------------------

TEST_F(CameraTest, ViewWindowIsKeptAsReciprocals) {
  KvCamera* camera = cameraOf(8, 8);
  // The sizes are powers of two, so their reciprocals are exact floats: 4 is stored as 0.25 and
  // 0.5 as 2.
  EXPECT_EQ(KvSetCameraViewwindow(camera, 4, 0.5f), camera);
  EXPECT_EQ(camera->viewWindowInvWidth, 0.25f);
  EXPECT_EQ(camera->viewWindowInvHeight, 2.0f);
  float h = 0;
  // Either output may be left out by passing null; the height comes back as 1 / 2 = 0.5.
  EXPECT_EQ(KvGetCameraViewwindow(camera, nullptr, &h), camera);
  EXPECT_EQ(h, 0.5f);
  // Zero has no finite reciprocal. NaN makes ordered comparisons false, so a check that only asks
  // whether the size is <= 0 would let it through. Width and height are tried in turn, each with a
  // valid partner.
  for (float bad : {0.0f, -1.0f, kNaN}) {
    EXPECT_EQ(KvSetCameraViewwindow(camera, bad, 1), nullptr);
    EXPECT_EQ(KvTakeError(), 11);
    EXPECT_EQ(KvSetCameraViewwindow(camera, 1, bad), nullptr);
    EXPECT_EQ(KvTakeError(), 11);
  }
  // A refused call changes nothing, even when the other size was acceptable: the width from before
  // the loop is still there.
  EXPECT_EQ(camera->viewWindowInvWidth, 0.25f);
}

TEST_F(CameraTest, ProjectionIsOneOrTwoAndSetsTheDepthScale) {
  KvCamera* camera = cameraOf(8, 8);
  KvSetCameraNearClipping(camera, 2);
  KvSetCameraFarClipping(camera, 10);
  EXPECT_EQ(camera->depthScale, depthScaleOf(2, 10, true));
  EXPECT_EQ(camera->depthScale, 520093440.0f);  // 2080373760 / 8 x 2
  EXPECT_EQ(KvSetCameraProjection(camera, kKvParallel), camera);
  // A parallel camera leaves out the factor near, so the scale falls from 520093440 to 260046720.
  // Changing the projection must recompute it at once, for the value in force as well.
  EXPECT_EQ(camera->depthScale, float(2080373760.0 / 8));
  EXPECT_EQ(camera->depthScaleInForce, camera->depthScale);
  for (uint32_t bad : {0u, 3u}) {
    EXPECT_EQ(KvSetCameraProjection(camera, bad), nullptr);
    EXPECT_EQ(KvTakeError(), 45);
  }
  EXPECT_EQ(camera->projection, kKvParallel);
}

// One value handed to the near or the far setter, and whether it should be stored. The table uses
// nextafter to try the float right beside a limit, which fixes whether the limit itself belongs to
// the range: near may equal 0.015 or far, but not lie one step beyond.
struct ClipCase {
  const char* what;
  bool nearSetter;
  float value;
  bool accepted;
};

// Starting from near 1 and far 100.
const ClipCase kClipCases[] = {
    {"near at the limit", true, 0.015f, true},
    {"near just below the limit", true, std::nextafter(0.015f, 0.0f), false},
    {"near equal to far", true, 100.0f, true},
    {"near beyond far", true, std::nextafter(100.0f, kInf), false},
    {"near zero", true, 0.0f, false},
    {"near negative", true, -1.0f, false},
    {"near not a number", true, kNaN, false},
    {"far equal to near", false, 1.0f, true},
    {"far below near", false, std::nextafter(1.0f, 0.0f), false},
    {"far large", false, 2147483648.0f, true},
    {"far infinite", false, kInf, false},
    {"far not a number", false, kNaN, false},
};

TEST_F(CameraTest, NearAndFarClippingLimits) {
  for (const ClipCase& c : kClipCases) {
    KvCamera* camera = cameraOf(8, 8);
    // A fresh camera for each case starts at the same 1 and 100, so an accepted value can't shift
    // the limits of the cases that follow.
    KvSetCameraFarClipping(camera, 100);
    KvSetCameraNearClipping(camera, 1);
    ASSERT_EQ(camera->nearClip, 1.0f);
    const int32_t version = camera->changeCounter;
    KvCamera* result = c.nearSetter ? KvSetCameraNearClipping(camera, c.value)
                                    : KvSetCameraFarClipping(camera, c.value);
    // A refused distance is not reported: the setter still returns the camera and sets no error,
    // unlike the view window with its null and error 11. Only the stored value and the version
    // tell the two outcomes apart.
    EXPECT_EQ(result, camera) << c.what;
    EXPECT_EQ(KvTakeError(), 0) << c.what;
    const float stored = c.nearSetter ? camera->nearClip : camera->farClip;
    const float before = c.nearSetter ? 1.0f : 100.0f;
    if (c.accepted) {
      EXPECT_EQ(stored, c.value) << c.what;
      EXPECT_GT(camera->changeCounter, version) << c.what;
    } else {
      EXPECT_EQ(stored, before) << c.what;
      EXPECT_EQ(camera->changeCounter, version) << c.what;
    }
    // The scale must match the stored pair after a refusal too. For near equal to far at 100 the
    // range counts as 1, so the expected scale is 2080373760 x 100.
    EXPECT_EQ(camera->depthScale, depthScaleOf(camera->nearClip, camera->farClip, true)) << c.what;
    EXPECT_EQ(camera->nearInForce, camera->nearClip) << c.what;
    EXPECT_EQ(camera->farInForce, camera->farClip) << c.what;
    KvDestroyCamera(camera);
  }
}

TEST_F(CameraTest, AnEmptyDepthRangeCountsAsOne) {
  KvCamera* camera = cameraOf(8, 8);
  KvSetCameraFarClipping(camera, 3);
  KvSetCameraNearClipping(camera, 3);
  // Near and far are both 3, so the difference of 0 is replaced by 1 and only the factor near
  // remains.
  EXPECT_EQ(camera->depthScale, float(2080373760.0 * 3));
}

TEST_F(CameraTest, DepthRangeInForceResetsThePickDepth) {
  KvCamera* camera = cameraOf(8, 8);
  // A value other than 0 is put in first, so that the reset by KvSetCameraDepthRange can be seen.
  kvEngine->pickDepth = 5;
  const float range[2] = {0.015f, 2147483648.0f};
  EXPECT_EQ(KvSetCameraDepthRange(camera, range), camera);
  EXPECT_EQ(camera->nearInForce, 0.015f);
  EXPECT_EQ(camera->farInForce, 2147483648.0f);
  // The scale in force follows the new pair, near 0.015, while the camera's own scale below still
  // belongs to its near of 0.05.
  EXPECT_EQ(camera->depthScaleInForce, depthScaleOf(0.015f, 2147483648.0f, true));
  EXPECT_EQ(camera->depthScale, depthScaleOf(0.05f, 2147483648.0f, true));  // own one kept
  EXPECT_EQ(kvEngine->pickDepth, 0);
}

TEST_F(CameraTest, NodeDepthRangeFlag) {
  EXPECT_EQ(KvGetNodeDepthRangeFlag(), 0);
  KvSetNodeDepthRangeFlag();
  EXPECT_EQ(KvGetNodeDepthRangeFlag(), 1);
  KvClearNodeDepthRangeFlag();
  EXPECT_EQ(KvGetNodeDepthRangeFlag(), 0);
}

// The transform maps the camera's far distance to 0x04000000 and its near
// distance to 0x7FFFFC00, with the depth scale the camera computed, where
// that scale is exact as a float. Otherwise the float scale misses: parallel
// 1 to 100 has S = 21013876 (2080373760 / 99 is 21013876.36), so the near
// end is 99 x 21013876 = 0x7FFFFBDC; perspective near 0.015 overshoots by
// one float step of the product.
struct DepthCase {
  const char* what;
  uint32_t projection;
  float nearZ, farZ;
  int32_t nearDepth;
};

// The two ends lie 0x7FFFFC00 - 0x04000000 = 2080373760 apart, the constant in the depth scale.
// Parallel 0.5 to 3 gives 2080373760 / 2.5 = 832149504, which a float holds exactly, so its near
// end lands on 0x7FFFFC00. These values depend on the rounding of floats and must be worked out
// again if the order of the multiplications changes.
const DepthCase kDepthCases[] = {
    {"default perspective", kKvPerspective, 0.05f, 2147483648.0f, 0x7FFFFC00},
    {"perspective 1 to 100", kKvPerspective, 1.0f, 100.0f, 0x7FFFFC00},
    {"perspective near 0.015", kKvPerspective, 0.015f, 4096.0f, 0x7FFFFC80},
    {"parallel 1 to 100", kKvParallel, 1.0f, 100.0f, 0x7FFFFBDC},
    {"parallel 0.5 to 3", kKvParallel, 0.5f, 3.0f, 0x7FFFFC00},
};

TEST_F(CameraTest, DepthMappingThroughACamera) {
  for (const DepthCase& c : kDepthCases) {
    KvCamera* camera = cameraOf(64, 64);
    KvSetCameraProjection(camera, c.projection);
    KvSetCameraFarClipping(camera, c.farZ);
    KvSetCameraNearClipping(camera, c.nearZ);
    // The setters refuse a distance without an error, so the stored pair is checked before any
    // depth is compared with it.
    ASSERT_EQ(camera->nearClip, c.nearZ) << c.what;
    ASSERT_EQ(camera->farClip, c.farZ) << c.what;
    KvMatrix identity;
    KvSetMatrixIdentity(&identity);
    KvVertex v[2] = {};
    const bool perspective = c.projection == kKvPerspective;
    // In the middle of the view at each end of the range.
    const float zs[2] = {c.nearZ, c.farZ};
    for (int i = 0; i < 2; i++) {
      // The perspective divide turns x = z / 2 into 0.5 at either distance. A parallel camera does
      // not divide, so 0.5 is given directly. Both lie in the middle of the 1 x 1 view window.
      const float side = perspective ? zs[i] * 0.5f : 0.5f;
      v[i].position = KvV3d{side, side, zs[i]};
    }
    kvEngine->device.transformVertices(v, 2, &identity, camera, kKvTransformOutcodes);
    // A point exactly at the near or the far distance counts as inside and gets no clip flag.
    EXPECT_EQ(v[0].flags & kKvClipMask, 0) << c.what;
    EXPECT_EQ(v[1].flags & kKvClipMask, 0) << c.what;
    EXPECT_EQ(v[0].depth, c.nearDepth) << c.what;
    EXPECT_EQ(v[1].depth, 0x04000000) << c.what;
    // Screen positions are 16.16 fixed point: 0.5 of a viewport 64 wide is pixel 32, held as 32 <<
    // 16.
    EXPECT_EQ(v[0].screenX, 32 << 16) << c.what;
    KvDestroyCamera(camera);
  }
}

// ---------------------------------------------------------------------------
// Viewport
// ---------------------------------------------------------------------------

struct ViewportCase {
  const char* what;
  KvRect asked;
  // The corner is first brought into the raster, then the size is cut to what remains. For 700,
  // 500, 10, 10 the corner becomes 639, 479 and leaves 1 x 1. A negative corner moves to 0 without
  // shortening the size, so -5 with width 100 still gives 100. A negative size becomes 0.
  KvRect stored;
};

// On a raster of 640 x 480.
const ViewportCase kViewportCases[] = {
    {"whole raster", {0, 0, 640, 480}, {0, 0, 640, 480}},
    {"inside", {10, 20, 100, 50}, {10, 20, 100, 50}},
    {"too large", {0, 0, 1000, 1000}, {0, 0, 640, 480}},
    {"negative corner", {-5, -7, 100, 100}, {0, 0, 100, 100}},
    {"past the right and bottom", {600, 400, 100, 100}, {600, 400, 40, 80}},
    {"corner outside", {700, 500, 10, 10}, {639, 479, 1, 1}},
    {"negative size", {10, 10, -5, -5}, {10, 10, 0, 0}},
    {"extreme values", {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX}, {639, 0, 1, 480}},
};

TEST_F(CameraTest, ViewportStaysInsideTheRaster) {
  KvCamera* camera = cameraOf(640, 480);
  for (const ViewportCase& c : kViewportCases) {
    const KvRect& a = c.asked;
    EXPECT_EQ(KvSetCameraViewport(camera, a.x, a.y, a.width, a.height), camera) << c.what;
    KvRect got;
    KvGetCameraViewport(camera, &got.x, &got.y, &got.width, &got.height);
    EXPECT_EQ(got, c.stored) << c.what;
    // The size is also kept as a float scaled by 65536, which must follow the size after cutting
    // and not the one asked for.
    EXPECT_EQ(camera->viewportWidth16, float(c.stored.width) * 65536.0f) << c.what;
    EXPECT_EQ(camera->viewportHeight16, float(c.stored.height) * 65536.0f) << c.what;
    // Clearing the whole new viewport writes inside the raster only.
    recordDevice.clearRecords();
    KvClearCameraViewport(camera);
    EXPECT_EQ(recordDevice.outsideWrites, 0) << c.what;
    // The device gets rectangles relative to the viewport's corner, so the corner is added before
    // comparing with the raster. The sum is made in 64 bits so that a wild value can't wrap round
    // and pass.
    for (const KvRect& r : recordDevice.clears) {
      EXPECT_LE(int64_t(got.x) + r.x + r.width, 640) << c.what;
      EXPECT_LE(int64_t(got.y) + r.y + r.height, 480) << c.what;
    }
  }
}

TEST_F(CameraTest, ViewportMarksItselfDamaged) {
  KvCamera* camera = cameraOf(640, 480);
  // The clear takes away the damage left from setting up the camera and moves it to shownMask,
  // which is zeroed next. What is found afterwards comes from the new viewport alone.
  KvClearCameraViewport(camera);
  for (int r = 0; r < 32; r++) camera->shownMask[r] = 0;
  KvSetCameraViewport(camera, 0, 0, 64, 40);
  // A viewport of 64 x 40 covers two tiles across, bits 0 and 1, and two down, as the last 8 lines
  // reach into a second row of tiles.
  EXPECT_EQ(camera->damageMask[0], 0x3u);
  EXPECT_EQ(camera->damageMask[1], 0x3u);
  EXPECT_EQ(camera->damageMask[2], 0u);
}

// ---------------------------------------------------------------------------
// Damage tiles
// ---------------------------------------------------------------------------

struct ShiftCase {
  int32_t width, height;
  // A tile is 32 << shift pixels wide. The expected shifts agree with halving the larger side,
  // dropping the remainder, until it is at most 1024, which is 32 tiles of 32. So 2049 becomes
  // 1024 after one step, but 2050 becomes 1025 and needs a second.
  uint32_t shift;
};

const ShiftCase kShiftCases[] = {
    {640, 480, 0},  {1024, 1024, 0}, {1025, 10, 1}, {2048, 100, 1},
    {100, 2049, 1}, {100, 2050, 2},  {4096, 8, 2},  {0, 0, 0},
};

TEST_F(CameraTest, TileShiftBringsTheViewportToThirtyTwoTiles) {
  for (const ShiftCase& c : kShiftCases) {
    KvCamera* camera = cameraOf(c.width, c.height);
    EXPECT_EQ(camera->tileShift, c.shift) << c.width << " x " << c.height;
    KvDestroyCamera(camera);
  }
}

// A rectangle in viewport coordinates and the tiles it should mark. The index of a mask word is
// the tile row, and bit n of the word is tile column n.
struct MarkCase {
  const char* what;
  int32_t viewportWidth, viewportHeight;
  KvRect rect;
  std::vector<std::pair<int, uint32_t>> rows;  // the non-zero mask words
};

// A start inside a tile must be counted in when the end is worked out. From 33 a width of 31 ends
// at pixel 63, still in column 1, while a width of 32 reaches pixel 64 and adds column 2, giving
// 0x6. The full row of 1024 pixels needs 32 ones, and shifting a 32-bit 1 by 32 to build them is
// undefined in C++.
const MarkCase kMarkCases[] = {
    {"two columns from 31", 640, 480, {31, 0, 2, 1}, {{0, 0x3u}}},
    {"within one tile", 640, 480, {1, 1, 30, 30}, {{0, 0x1u}}},
    {"one tile exactly", 640, 480, {32, 32, 32, 32}, {{1, 0x2u}}},
    {"starts inside, ends on the edge", 640, 480, {33, 0, 31, 1}, {{0, 0x2u}}},
    {"starts inside, runs into the next", 640, 480, {33, 0, 32, 1}, {{0, 0x6u}}},
    {"negative corner", 640, 480, {-10, -10, 20, 20}, {{0, 0x1u}}},
    {"cut at the viewport's corner", 640, 480, {630, 470, 50, 50}, {{14, 1u << 19}}},
    {"wholly right of the viewport", 640, 480, {640, 0, 10, 10}, {}},
    {"wholly left of the viewport", 640, 480, {-20, 0, 20, 10}, {}},
    {"empty", 640, 480, {5, 5, 0, 10}, {}},
    {"the whole viewport", 64, 64, {0, 0, 64, 64}, {{0, 0x3u}, {1, 0x3u}}},
    // Thirty-two tiles in one word: a run of n ones with n = 32.
    {"full width of 1024", 1024, 64, {0, 0, 1024, 1}, {{0, 0xFFFFFFFFu}}},
    {"last column of 1024", 1024, 64, {1000, 40, 24, 1}, {{1, 0x80000000u}}},
    // Tiles of 64 pixels: every pixel of the span stays covered.
    {"one pixel, shift 1", 2048, 100, {3, 3, 1, 1}, {{0, 0x1u}}},
    {"across a 64-pixel edge, shift 1", 2048, 100, {63, 0, 2, 1}, {{0, 0x3u}}},
    {"last pixel of an odd width, shift 1", 2047, 100, {2046, 99, 1, 1}, {{1, 0x80000000u}}},
};

TEST_F(CameraTest, MarkingSetsTheTilesARectangleTouches) {
  for (const MarkCase& c : kMarkCases) {
    KvCamera* camera = cameraOf(c.viewportWidth, c.viewportHeight);
    // Setting up the camera has already marked its viewport, so the mask is emptied to leave only
    // the tiles of the call under test.
    std::memset(camera->damageMask, 0, sizeof camera->damageMask);
    const KvRect& r = c.rect;
    EXPECT_EQ(KvInvalidateCameraRect(camera, r.x, r.y, r.width, r.height), camera) << c.what;
    // Rows that the case does not name are expected to be 0, so the loop below also catches tiles
    // marked by mistake.
    uint32_t expected[32] = {};
    for (auto [row, word] : c.rows) expected[row] = word;
    for (int i = 0; i < 32; i++)
      EXPECT_EQ(camera->damageMask[i], expected[i]) << c.what << " row " << i;
    KvDestroyCamera(camera);
  }
}

TEST_F(CameraTest, DoubleBufferedMarkingGoesToBothMasks) {
  kvEngine->device.flags = kKvCameraDoubleBuffered;
  KvCamera* camera = cameraOf(640, 480);
  KvInvalidateCamera(camera);
  // 640 pixels make 20 tiles, hence twenty ones, and 480 make 15 rows, numbers 0 to 14. With two
  // buffers show swaps the masks, so a mark placed in both is still there after the swap.
  EXPECT_EQ(camera->damageMask[0], 0xFFFFFu);
  EXPECT_EQ(camera->shownMask[0], 0xFFFFFu);
  EXPECT_EQ(camera->shownMask[15], 0u);
}

// ---------------------------------------------------------------------------
// The rectangle walk, seen through show
// ---------------------------------------------------------------------------

struct WalkCase {
  const char* what;
  int32_t width, height;
  // The words to put in damageMask by row. An empty list stands for a mask with every bit set.
  std::vector<std::pair<int, uint32_t>> rows;
  std::vector<KvRect> rects;  // before the closing empty rectangle
};

// Neighbouring rows join into one rectangle only when they have the same word and that word is a
// single run. Word 15 in rows 3 to 7 gives y = 96, width 128 and height 5 x 32 = 160. Word 0xB is
// tiles 0, 1 and 3, two runs, so its rows stay apart. Cutting comes last: rows 2 to 4 start at 64
// and in a viewport 100 high leave 36.
const WalkCase kWalkCases[] = {
    {"equal single-run rows merge",
     640,
     480,
     {{3, 15}, {4, 15}, {5, 15}, {6, 15}, {7, 15}, {8, 1}},
     {{0, 96, 128, 160}, {0, 256, 32, 32}}},
    {"a row of two runs merges nothing",
     640,
     480,
     {{0, 0xB}, {1, 0xB}},
     {{0, 0, 64, 32}, {96, 0, 32, 32}, {0, 32, 64, 32}, {96, 32, 32, 32}}},
    {"a run after a gap", 640, 480, {{2, 0x30}}, {{128, 64, 64, 32}}},
    {"cut at the right edge", 100, 100, {{0, 0xF}}, {{0, 0, 100, 32}}},
    {"cut at the bottom ends the walk",
     100,
     100,
     {{3, 0x5}, {4, 1}},
     {{0, 96, 32, 4}, {64, 96, 32, 4}}},
    {"merged rows cut at the bottom", 100, 100, {{2, 1}, {3, 1}, {4, 1}}, {{0, 64, 32, 36}}},
    {"tiles outside the viewport give nothing", 100, 100, {{0, 0x80000001u}}, {{0, 0, 32, 32}}},
    {"tiles of 64 pixels", 2048, 100, {{0, 1}, {1, 1}}, {{0, 0, 64, 100}}},
    {"every tile", 1024, 1024, {}, {{0, 0, 1024, 1024}}},
};

TEST_F(CameraTest, ShowWalksTheMaskIntoRectangles) {
  for (const WalkCase& c : kWalkCases) {
    KvCamera* camera = cameraOf(c.width, c.height);
    std::memset(camera->damageMask, 0, sizeof camera->damageMask);
    // Show draws the tiles of both masks, so shownMask must be empty as well for the rectangles to
    // come from the case's words alone.
    std::memset(camera->shownMask, 0, sizeof camera->shownMask);
    if (c.rows.empty())
      for (uint32_t& w : camera->damageMask) w = 0xFFFFFFFFu;
    for (auto [row, word] : c.rows) camera->damageMask[row] = word;
    int window = 0;
    EXPECT_EQ(KvShowCameraRaster(camera, &window), camera) << c.what;
    std::vector<KvRect> expected = c.rects;
    // A show ends with an empty rectangle, sent after the real ones.
    expected.push_back(KvRect{0, 0, 0, 0});
    EXPECT_EQ(shownRects(), expected) << c.what;
    for (const RecordedShow& s : recordDevice.shows) EXPECT_EQ(s.target, &window);
    KvDestroyCamera(camera);
  }
}

TEST_F(CameraTest, ShowTakesTheShownMaskAndKeepsTheDamage) {
  KvCamera* camera = cameraOf(640, 480);
  std::memset(camera->damageMask, 0, sizeof camera->damageMask);
  std::memset(camera->shownMask, 0, sizeof camera->shownMask);
  // One tile in each mask shows that they are joined: bit 0 gives x = 0 and bit 2 gives x = 64.
  camera->damageMask[0] = 1;
  camera->shownMask[0] = 4;
  KvShowCameraRaster(camera, nullptr);
  EXPECT_EQ(shownRects(), (std::vector<KvRect>{{0, 0, 32, 32}, {64, 0, 32, 32}, {0, 0, 0, 0}}));
  // Damage stays until a clear has repainted it. The shown mask has done its work once its tiles
  // are sent, and is emptied.
  EXPECT_EQ(camera->damageMask[0], 1u);
  EXPECT_EQ(camera->shownMask[0], 0u);
}

TEST_F(CameraTest, ShowDoesNothingWhileTheCameraIsCurrent) {
  KvCamera* camera = cameraOf(64, 64);
  // While an update is open the show returns the camera as usual but sends nothing, not even the
  // closing empty rectangle, and leaves the damage for a show after the end of the update.
  KvBeginCameraUpdate(camera, 0);
  EXPECT_EQ(KvShowCameraRaster(camera, nullptr), camera);
  EXPECT_TRUE(recordDevice.shows.empty());
  EXPECT_EQ(camera->damageMask[0], 3u);
  KvEndCameraUpdate(camera);
  KvShowCameraRaster(camera, nullptr);
  EXPECT_EQ(shownRects(), (std::vector<KvRect>{{0, 0, 64, 64}, {0, 0, 0, 0}}));
}

TEST_F(CameraTest, ShowOfCallerMemoryReturnsZeroAndLeavesTheMasks) {
  uint8_t pixels[64 * 64] = {};
  KvRaster* raster = KvCreateRasterOnMemory(64, 64, 64, pixels);
  KvCamera* camera = KvCreateCamera(64, 64, raster);
  KvSetCameraViewport(camera, 0, 0, 64, 64);
  // This tile was not set by the viewport, so its survival shows that the masks were neither
  // joined nor emptied.
  camera->shownMask[1] = 2;
  // Null here is not an error, as the error code stays 0. A caller who needs to tell this from a
  // null camera has to look at the code.
  EXPECT_EQ(KvShowCameraRaster(camera, nullptr), nullptr);
  EXPECT_EQ(KvGetError(), 0);
  EXPECT_TRUE(recordDevice.shows.empty());
  EXPECT_EQ(camera->damageMask[0], 3u);
  EXPECT_EQ(camera->shownMask[1], 2u);
  KvDestroyCamera(camera);
  KvDestroyRaster(raster);
}

TEST_F(CameraTest, DoubleBufferedShowSwapsTheMasks) {
  kvEngine->device.flags = kKvCameraDoubleBuffered;
  KvCamera* camera = cameraOf(64, 64);
  // With two buffers the setup marks shownMask too, so it is zeroed before each mask gets a tile
  // of its own.
  std::memset(camera->shownMask, 0, sizeof camera->shownMask);
  camera->damageMask[0] = 1;
  camera->shownMask[0] = 2;
  KvShowCameraRaster(camera, nullptr);
  // With two buffers no tile rectangles are listed, only the closing empty one, although both
  // masks hold tiles.
  EXPECT_EQ(shownRects(), (std::vector<KvRect>{{0, 0, 0, 0}}));
  EXPECT_EQ(camera->damageMask[0], 2u);
  EXPECT_EQ(camera->shownMask[0], 1u);
}

// ---------------------------------------------------------------------------
// Clearing, with and without a backdrop
// ---------------------------------------------------------------------------

TEST_F(CameraTest, ClearRestoresTheDamageAndPassesItToTheNextShow) {
  KvCamera* camera = cameraOf(100, 100);
  std::memset(camera->damageMask, 0, sizeof camera->damageMask);
  camera->backgroundIndex = 7;
  KvInvalidateCameraRect(camera, 40, 40, 10, 10);
  KvRaster* raster = camera->raster;
  // Pixel 33, 33 lies outside the 10 x 10 rectangle but in the same tile, so it must be repainted.
  // Pixel 0, 0 is in an undamaged tile and has to keep its 99.
  raster->pixels[33 * raster->stride + 33] = 99;
  raster->pixels[0] = 99;
  EXPECT_EQ(KvClearCameraViewport(camera), camera);
  EXPECT_EQ(recordDevice.clears, (std::vector<KvRect>{{32, 32, 32, 32}}));
  EXPECT_EQ(raster->pixels[33 * raster->stride + 33], 7);
  EXPECT_EQ(raster->pixels[0], 99);
  EXPECT_EQ(camera->damageMask[1], 0u);
  // The repainted tile moves from one mask to the other, so the next show sends it even if nothing
  // is marked in between.
  EXPECT_EQ(camera->shownMask[1], 2u);
}

// One copy from the backdrop image: the rectangle taken from the image, and the place in the
// viewport where its corner goes.
struct Copy {
  KvRect source;
  int32_t x, y;
};

// A backdrop, one damaged tile, and the device calls a clear should make for it. The backdrop
// shows only inside its rectangle, where the image repeats; the rest of the tile gets the
// background.
struct BackdropCase {
  const char* what;
  KvRect backdropRect;
  // The image pixel that appears at the corner of the backdrop's rectangle, taken modulo the image
  // size. With offset 5, 7 the viewport pixel 32, 32 of a rectangle at 0, 0 shows image pixel 37,
  // 39. Offset -1 on a width of 256 starts at column 255.
  int32_t offsetX, offsetY;
  int32_t backdropWidth, backdropHeight;
  KvRect damage;               // one tile rectangle
  // The pieces never overlap: those above and below take the full width of the damage, those left
  // and right only the height of the backdrop. A 16 x 16 backdrop inside a 32 x 32 tile leaves 2 x
  // 256 + 2 x 128 = 768 pixels, which is 1024 - 256.
  std::vector<KvRect> clears;  // in the order the device sees them
  std::vector<Copy> copies;
};

// The damage is a tile of 32; the backdrop is an image of the given size.
const BackdropCase kBackdropCases[] = {
    {"disjoint", {100, 100, 50, 50}, 0, 0, 256, 256, {0, 0, 32, 32}, {{0, 0, 32, 32}}, {}},
    {"touching is disjoint", {32, 0, 50, 50}, 0, 0, 256, 256, {0, 0, 32, 32}, {{0, 0, 32, 32}}, {}},
    {"damage on the backdrop",
     {0, 0, 64, 64},
     5,
     7,
     256,
     256,
     {32, 32, 32, 32},
     {},
     {{{37, 39, 32, 32}, 32, 32}}},
    // The pieces of the damage around the backdrop, last piece first.
    {"backdrop inside the damage",
     {8, 8, 16, 16},
     3,
     4,
     256,
     256,
     {0, 0, 32, 32},
     {{24, 8, 8, 16}, {0, 8, 8, 16}, {0, 24, 32, 8}, {0, 0, 32, 8}},
     {{{3, 4, 16, 16}, 8, 8}}},
    {"partial overlap",
     {16, 16, 64, 64},
     0,
     0,
     256,
     256,
     {0, 0, 32, 32},
     {{0, 16, 16, 16}, {0, 0, 32, 16}},
     {{{0, 0, 16, 16}, 16, 16}}},
    {"partial overlap with an offset",
     {-8, 16, 64, 64},
     2,
     0,
     256,
     256,
     {0, 0, 32, 32},
     {{0, 0, 32, 16}},
     {{{10, 0, 32, 16}, 0, 16}}},
    {"offset -1 starts at the last column",
     {0, 0, 64, 64},
     -1,
     0,
     256,
     256,
     {0, 0, 32, 32},
     {},
     {{{255, 0, 1, 32}, 0, 0}, {{0, 0, 31, 32}, 1, 0}}},
    {"offset of minus the width",
     {0, 0, 64, 64},
     -256,
     0,
     256,
     256,
     {0, 0, 32, 32},
     {},
     {{{0, 0, 32, 32}, 0, 0}}},
    {"small backdrop repeats",
     {0, 0, 64, 64},
     0,
     8,
     16,
     16,
     {0, 0, 32, 32},
     {},
     {{{0, 8, 16, 8}, 0, 0},
      {{0, 8, 16, 8}, 16, 0},
      {{0, 0, 16, 16}, 0, 8},
      {{0, 0, 16, 16}, 16, 8},
      {{0, 0, 16, 8}, 0, 24},
      {{0, 0, 16, 8}, 16, 24}}},
    {"backdrop rectangle far to the left",
     {INT32_MIN, 0, INT32_MAX, 64},
     0,
     0,
     100,
     100,
     {0, 0, 32, 32},
     {{0, 0, 32, 32}},
     {}},
    // A backdrop with no pixels, or a rectangle that covers nothing, is none.
    {"backdrop of width 0", {0, 0, 64, 64}, 0, 0, 0, 16, {0, 0, 32, 32}, {{0, 0, 32, 32}}, {}},
    {"backdrop of height 0", {0, 0, 64, 64}, 0, 0, 16, 0, {0, 0, 32, 32}, {{0, 0, 32, 32}}, {}},
    {"empty backdrop rectangle", {0, 0, 0, 64}, 0, 0, 16, 16, {0, 0, 32, 32}, {{0, 0, 32, 32}}, {}},
};

TEST_F(CameraTest, ClearWithABackdropCopiesWhatLiesOnItAndClearsTheRest) {
  for (const BackdropCase& c : kBackdropCases) {
    KvCamera* camera = cameraOf(100, 100);
    KvRaster* backdrop = KvCreateRaster(c.backdropWidth, c.backdropHeight, 8);
    // The image holds values from 1 to 200 and the background is 255, so a pixel in the raster
    // always tells which of the two it came from.
    for (int32_t y = 0; y < backdrop->height; y++)
      for (int32_t x = 0; x < backdrop->width; x++)
        backdrop->pixels[y * backdrop->stride + x] = uint8_t(1 + (x + 3 * y) % 200);
    camera->backgroundIndex = 255;
    KvSetCameraBackdrop(camera, backdrop);
    KvSetCameraBackdropViewportRect(camera, c.backdropRect.x, c.backdropRect.y,
                                    c.backdropRect.width, c.backdropRect.height);
    KvSetCameraBackdropOffset(camera, c.offsetX, c.offsetY);
    // The three backdrop setters above mark the backdrop's rectangle as damaged. Those marks are
    // removed so that the tile of the case is the only damage.
    std::memset(camera->damageMask, 0, sizeof camera->damageMask);
    KvInvalidateCameraRect(camera, c.damage.x, c.damage.y, c.damage.width, c.damage.height);
    recordDevice.clearRecords();
    KvClearCameraViewport(camera);
    EXPECT_EQ(recordDevice.clears, c.clears) << c.what;
    ASSERT_EQ(recordDevice.copies.size(), c.copies.size()) << c.what;
    for (size_t i = 0; i < c.copies.size(); i++) {
      EXPECT_EQ(recordDevice.copies[i].source, c.copies[i].source) << c.what << " copy " << i;
      EXPECT_EQ(recordDevice.copies[i].x, c.copies[i].x) << c.what << " copy " << i;
      EXPECT_EQ(recordDevice.copies[i].y, c.copies[i].y) << c.what << " copy " << i;
    }
    EXPECT_EQ(recordDevice.outsideWrites, 0) << c.what;
    // Every pixel of the damage holds the background or its backdrop pixel.
    const KvRaster* r = camera->raster;
    const KvRect& b = c.backdropRect;
    // An image with no pixels is treated as no backdrop, and the test must also keep it away from
    // the remainders below, which would divide by zero.
    const bool repeats = c.backdropWidth > 0 && c.backdropHeight > 0 && b.width > 0;
    for (int32_t y = c.damage.y; y < c.damage.y + c.damage.height; y++)
      for (int32_t x = c.damage.x; x < c.damage.x + c.damage.width; x++) {
        // The right end is summed in 64 bits to hold for the extreme case: INT32_MIN + INT32_MAX
        // is -1, so that rectangle ends just left of the viewport and no pixel lies on it.
        const bool on = repeats && x >= b.x && int64_t(x) < int64_t(b.x) + b.width && y >= b.y &&
                        y < b.y + b.height;
        uint8_t want = 255;
        if (on) {
          const int64_t bw = c.backdropWidth, bh = c.backdropHeight;
          // In C++ the remainder takes the sign of the left operand, so the size is added and the
          // remainder taken again. Offset -1 at x = 0 gives -1, then 255, the last column of the
          // image.
          const int64_t sx = ((int64_t(x) - b.x + c.offsetX) % bw + bw) % bw;
          const int64_t sy = ((int64_t(y) - b.y + c.offsetY) % bh + bh) % bh;
          want = backdrop->pixels[sy * backdrop->stride + sx];
        }
        ASSERT_EQ(r->pixels[y * r->stride + x], want) << c.what << " at " << x << ", " << y;
      }
    KvDestroyCamera(camera);
    KvDestroyRaster(backdrop);
  }
}

TEST_F(CameraTest, BackdropSettersMarkTheBackdropRectangle) {
  KvCamera* camera = cameraOf(640, 480);
  auto clearMask = [&] { std::memset(camera->damageMask, 0, sizeof camera->damageMask); };
  clearMask();
  // Without a backdrop only the rectangle is stored.
  KvSetCameraBackdropViewportRect(camera, 0, 0, 32, 32);
  // The rectangle and the offset may be set before there is a backdrop. They are stored, and the
  // backdrop set below uses the rectangle to decide what to mark.
  KvSetCameraBackdropOffset(camera, 1, 1);
  EXPECT_EQ(camera->damageMask[0], 0u);
  KvRaster* backdrop = KvCreateRaster(16, 16, 8);
  KvSetCameraBackdrop(camera, backdrop);
  EXPECT_EQ(camera->damageMask[0], 1u);
  clearMask();
  // Both places need repainting, the old one because the backdrop no longer covers it. Pixel 64 is
  // in tile 2, so the new place is bit 2, value 4, of row 2.
  KvSetCameraBackdropViewportRect(camera, 64, 64, 32, 32);
  EXPECT_EQ(camera->damageMask[0], 1u);  // the old rectangle
  EXPECT_EQ(camera->damageMask[2], 4u);  // the new one
  clearMask();
  KvSetCameraBackdropOffset(camera, 2, 2);
  EXPECT_EQ(camera->damageMask[2], 4u);
  clearMask();
  KvSetCameraBackdrop(camera, nullptr);  // the area must be repainted
  EXPECT_EQ(camera->damageMask[2], 4u);
  KvDestroyRaster(backdrop);
}

// ---------------------------------------------------------------------------
// Update
// ---------------------------------------------------------------------------

TEST_F(CameraTest, BeginAndEndUpdate) {
  KvCamera* camera = cameraOf(8, 8);
  EXPECT_EQ(KvBeginCameraUpdate(camera, 1234), camera);
  EXPECT_EQ(kvEngine->currentCamera, camera);
  EXPECT_EQ(recordDevice.begins, std::vector<KvCamera*>{camera});
  // The second argument is handed to the device unchanged.
  EXPECT_EQ(recordDevice.beginArguments, std::vector<uintptr_t>{1234});
  EXPECT_EQ(KvEndCameraUpdate(camera), camera);
  EXPECT_EQ(kvEngine->currentCamera, nullptr);
  EXPECT_EQ(recordDevice.ends, std::vector<KvCamera*>{camera});
}

TEST_F(CameraTest, EndingACameraThatIsNotCurrentStillClearsTheCurrentOne) {
  KvCamera* a = cameraOf(8, 8);
  KvCamera* b = cameraOf(8, 8);
  KvBeginCameraUpdate(a, 0);
  // Ending b closes the update of a as far as the engine is concerned, but the device is told of
  // no end, neither for a nor for b. A caller who needs the device's end must pass the camera that
  // was begun.
  EXPECT_EQ(KvEndCameraUpdate(b), b);
  EXPECT_EQ(kvEngine->currentCamera, nullptr);
  EXPECT_TRUE(recordDevice.ends.empty());
}

// ---------------------------------------------------------------------------
// Accessors, depth rectangles, palette
// ---------------------------------------------------------------------------

TEST_F(CameraTest, UserData) {
  KvCamera* camera = cameraOf(8, 8);
  int data = 0;
  EXPECT_EQ(KvSetCameraUserData(camera, &data), camera);
  EXPECT_EQ(KvGetCameraUserData(camera), &data);
}

TEST_F(CameraTest, ClearDepthRectsWalksTheList) {
  // The list runs through the first member of each record, from first to second. An empty list,
  // passed as null, makes no device call.
  KvMetaRect second = {nullptr, {5, 6, 7, 8}};
  KvMetaRect first = {&second, {1, 2, 3, 4}};
  KvClearDepthRects(&first);
  EXPECT_EQ(recordDevice.depthClears, (std::vector<KvRect>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
  KvClearDepthRects(nullptr);
  EXPECT_EQ(recordDevice.depthClears.size(), 2u);
}

TEST_F(CameraTest, PaletteEntriesComeFromTheDevice) {
  // An entry takes four bytes, of which three are written. The 77 and 88 stand in the fourth bytes
  // and must survive.
  uint8_t out[8] = {0, 0, 0, 77, 0, 0, 0, 88};
  EXPECT_EQ(KvGetPaletteEntries(10, 2, out), out);
  // The recording device answers index i with i, 255 - i and i / 2, so entry 10 reads 10, 245, 5.
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[1], 245);
  EXPECT_EQ(out[2], 5);
  EXPECT_EQ(out[3], 77);
  EXPECT_EQ(out[4], 11);
  EXPECT_EQ(out[7], 88);
  // The range would run to index 256, one past the last entry, so the call is refused as a whole,
  // not shortened.
  EXPECT_EQ(KvGetPaletteEntries(255, 2, out), nullptr);
  EXPECT_EQ(KvGetPaletteEntries(0, 1, nullptr), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Background colour
// ---------------------------------------------------------------------------

namespace {

TEST_F(CameraTest, BackColourTakesTheNearestIndexAndTheMaterialsDeviceColour) {
  KvCamera* camera = cameraOf(64, 64);
  // Clearing first empties the damage from the setup, so the marks checked further down can come
  // only from the change of colour.
  KvClearCameraViewport(camera);
  KvMaterial* current = KvGetCurrentMaterial();
  ASSERT_NE(current, nullptr);
  // The state of the material stack is noted before the call, which works on a material of its own
  // and must leave the caller's as it found it.
  const uint32_t currentColour = current->deviceColour;
  const int32_t depth = KvGetMaterialStackDepth();
  EXPECT_EQ(KvSetCameraBackColor(camera, 0.5f, 0.25f, 1.0f), camera);
  EXPECT_EQ(KvGetError(), 0);
  // Components times 255, truncated: 127.5 -> 127, 63.75 -> 63.
  EXPECT_EQ(recordDevice.nearestCalls, 1);
  EXPECT_EQ(recordDevice.nearestRgb[0], 127);
  EXPECT_EQ(recordDevice.nearestRgb[1], 63);
  EXPECT_EQ(recordDevice.nearestRgb[2], 255);
  // The recording device returns the mean of the three components as the index, in whole numbers:
  // 445 / 3 = 148.
  EXPECT_EQ(camera->backgroundIndex, uint32_t((127 + 63 + 255) / 3));
  // The device colour is made from 16-bit components and not from the truncated 8-bit ones: 0.5
  // arrives as 32768, 0.25 as 16384 and 1 as 65535.
  EXPECT_EQ(camera->backgroundColour, recordedColour(32768, 16384, 65535));
  // The colour was made on a pushed copy: the stack is as it was.
  EXPECT_EQ(KvGetCurrentMaterial(), current);
  EXPECT_EQ(current->deviceColour, currentColour);
  EXPECT_EQ(KvGetMaterialStackDepth(), depth);
  // The whole viewport is to be repainted.
  EXPECT_EQ(camera->damageMask[0], 0x3u);
  EXPECT_EQ(camera->damageMask[1], 0x3u);
  const float rgb[3] = {0, 1, 0};
  EXPECT_EQ(KvSetCameraBackColorV(camera, rgb), camera);
  EXPECT_EQ(camera->backgroundColour, recordedColour(0, 65535, 0));
  EXPECT_EQ(camera->backgroundIndex, 85u);
}

TEST_F(CameraTest, BackColourComponentsMustLieInZeroToOne) {
  KvCamera* camera = cameraOf(8, 8);
  // Values just outside either end, and two that are not ordinary numbers. The second is the next
  // float above 1, so it shows that the upper limit is exact.
  const float bad[] = {-0.01f, std::nextafter(1.0f, 2.0f), kNaN, kInf};
  for (float b : bad) {
    // The bad value is tried in each of the three places, as a check that misses one component
    // would pass with the others at 0.5.
    for (int which = 0; which < 3; which++) {
      float rgb[3] = {0.5f, 0.5f, 0.5f};
      rgb[which] = b;
      EXPECT_EQ(KvSetCameraBackColorV(camera, rgb), nullptr) << b << " in " << which;
      EXPECT_EQ(KvTakeError(), 11);
    }
  }
  // A refused colour is turned away before the device is asked for an index, and the stored colour
  // keeps its starting value of 0.
  EXPECT_EQ(recordDevice.nearestCalls, 0);
  EXPECT_EQ(camera->backgroundColour, 0u);
  EXPECT_EQ(KvSetCameraBackColorV(camera, nullptr), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  // Both ends of the range are accepted. White gives 255 in each component, and their mean is the
  // index 255.
  EXPECT_EQ(KvSetCameraBackColor(camera, 0, 0, 0), camera);
  EXPECT_EQ(KvSetCameraBackColor(camera, 1, 1, 1), camera);
  EXPECT_EQ(camera->backgroundIndex, 255u);
}

}  // namespace
