// User-draw overlays: placement on the screen, queueing on the camera, the
// calls when the update ends, and the records' life with their clumps.
#include <gtest/gtest.h>

#include <vector>

#include "engine/clump.h"
#include "engine/kv.h"
#include "engine/matrix.h"
#include "tests/engine/render_fixture.h"

namespace {

// One callback invocation. The rectangle is kept by value because the callback only gets a pointer
// to it. The userDraw pointer serves for comparison only, since the callback may already have
// destroyed the object.
struct Call {
  KvUserDraw* userDraw;
  void* displayHandle;
  KvRect rect;
  void* userData;
};
// Shared by all tests, because the callbacks are plain functions and their userData argument is
// itself under test. SetUp empties it.
std::vector<Call> calls;

void record(KvUserDraw* userDraw, void* displayHandle, KvRect* rect, void* userData) {
  calls.push_back({userDraw, displayHandle, *rect, userData});
}

// The call is recorded before the destroy, while the user draw and its rectangle can still be
// read.
void destroySelf(KvUserDraw* userDraw, void* displayHandle, KvRect* rect, void* userData) {
  record(userDraw, displayHandle, rect, userData);
  KvDestroyUserDraw(userDraw);
}

class UserDrawTest : public RenderTest {
 protected:
  // The vector outlives each fixture object, so calls left by an earlier test must be dropped
  // here.
  void SetUp() override {
    RenderTest::SetUp();
    calls.clear();
  }

  // A 4 x 4 square around its origin, placed at (x, y, z): on the screen at
  // z = -10 its rectangle is (40, 40, 20, 20) with the origin at (50, 50);
  // vertex 1 is its top left corner, 3 its bottom right.
  KvClump* square(float x = 0, float y = 0, float z = -10) {
    // The quad stays centred on the clump's own origin and only the clump's matrix moves it, so
    // origin and vertices shift together. At depth 10 one unit covers 5 pixels: 4 units give the
    // 20 pixel rectangle.
    KvClump* clump = newClump();
    addQuad(clump, -2, -2, 2, 2, 0);
    KvMatrix m;
    KvSetMatrixIdentity(&m);
    KvTranslateMatrix(&m, x, y, z, kKvCombineReplace);
    KvTransformClump(clump, &m, kKvCombineReplace);
    return clump;
  }

  // Builds a user draw that reports to record. Attaching puts it at the head of the clump's list,
  // so later overlays come first. A null clump leaves it unattached.
  static KvUserDraw* overlay(KvClump* clump, int32_t mode, int32_t width, int32_t height,
                             void* data = nullptr) {
    KvUserDraw* u = KvCreateUserDraw(record, data);
    KvSetUserDrawMode(u, mode);
    KvSetUserDrawSize(u, width, height);
    if (clump) KvAttachUserDraw(clump, u);
    return u;
  }
};

// ---------------------------------------------------------------------------
// Placement
// ---------------------------------------------------------------------------

struct PlaceCase {
  const char* name;
  int32_t mode;
  // Read according to the mode: a vertex number counted from 1 for mode 2, edge flags of the
  // clump's rectangle for mode 3 and of the viewport for mode 4. In the last two, 0 means the
  // centre.
  int32_t anchor;
  // Tells which edges of the overlay lie on the anchor point. In modes 2 to 4 an axis without a
  // flag is centred: 10 x 6 on vertex 3 at (60, 60) starts at (60 - 5, 60 - 3) = (55, 57). Odd
  // sizes halve downwards, so 5 wide around 50 starts at 48.
  uint32_t alignment;
  int32_t width, height;
  int32_t offsetX, offsetY;
  KvRect rect;
  // False when the rectangle shares no pixel with the 100 x 100 viewport. Right and bottom ends
  // are exclusive: x = -10 with width 10 ends at 0 and is out, x = 100 is out, x = 99 is in.
  bool queued;
};

TEST_F(UserDrawTest, PlacesTheRectangleAndQueuesWhatOverlapsTheViewport) {
  constexpr uint32_t L = kKvUserDrawLeft, R = kKvUserDrawRight, T = kKvUserDrawTop,
                     B = kKvUserDrawBottom;
  const PlaceCase cases[] = {
      {"at the origin with an offset", 1, 0, L | T, 10, 6, 3, -2, {53, 48, 10, 6}, true},
      {"on a vertex, left and top edges", 2, 3, L | T, 10, 6, 0, 0, {60, 60, 10, 6}, true},
      {"on a vertex, centred", 2, 3, 0, 10, 6, 0, 0, {55, 57, 10, 6}, true},
      {"clump rectangle's bottom right",
       3,
       int32_t(R | B),
       R | B,
       10,
       6,
       0,
       0,
       {50, 54, 10, 6},
       true},
      {"clump rectangle's centre, odd size", 3, 0, 0, 5, 5, 0, 0, {48, 48, 5, 5}, true},
      {"viewport's bottom right corner",
       4,
       int32_t(R | B),
       R | B,
       10,
       6,
       0,
       0,
       {90, 94, 10, 6},
       true},
      {"viewport's centre", 4, 0, 0, 10, 6, 0, 0, {45, 47, 10, 6}, true},
      {"touching the left edge only", 4, int32_t(L | T), R, 10, 6, 0, 0, {-10, -3, 10, 6}, false},
      {"just past the right edge", 4, int32_t(R), L, 10, 6, 0, 0, {100, 47, 10, 6}, false},
      {"starting on the last column", 4, int32_t(R), L, 10, 6, -1, 0, {99, 47, 10, 6}, true},
  };
  for (const PlaceCase& c : cases) {
    KvClump* clump = square();
    KvUserDraw* u = overlay(clump, c.mode, c.width, c.height);
    KvSetUserDrawAnchor(u, c.anchor);
    KvSetUserDrawAlignment(u, c.alignment);
    KvSetUserDrawOffset(u, c.offsetX, c.offsetY);
    ASSERT_NE(KvRenderClump(clump), nullptr) << c.name;
    KvRect r;
    // The rectangle is worked out even for an overlay that is then not queued, so it can be
    // checked in every case.
    KvGetUserDrawRect(u, &r);
    EXPECT_EQ(r, c.rect) << c.name;
    EXPECT_EQ(u->queuedCamera, c.queued ? camera : nullptr) << c.name;
    // Destroying a queued user draw also unlinks it from the camera, which leaves the queue empty
    // for the next case.
    KvDestroyUserDraw(u);
    EXPECT_EQ(camera->queuedUserDraws, nullptr) << c.name;
  }
  // Lying outside the viewport is not an error.
  EXPECT_EQ(KvGetError(), 0);
}

TEST_F(UserDrawTest, KindOutsideTheFourKeepsThePreviousPlace) {
  KvClump* clump = square();
  KvUserDraw* u = overlay(clump, 4, 10, 6);
  ASSERT_NE(KvRenderClump(clump), nullptr);
  // Ending the update takes the user draw off the queue. Otherwise the next render would find it
  // still queued and report 95 as well.
  KvEndCameraUpdate(camera);
  KvBeginCameraUpdate(camera, 0);
  // Written straight into the field, because KvSetUserDrawMode refuses 5. The render then reports
  // 100, keeps the rectangle of the previous update and still queues the user draw.
  u->mode = 5;
  KvRenderClump(clump);
  EXPECT_EQ(takeRawError(), 100);
  KvRect r;
  KvGetUserDrawRect(u, &r);
  EXPECT_EQ(r, (KvRect{45, 47, 10, 6}));
  EXPECT_EQ(u->queuedCamera, camera);
}

TEST_F(UserDrawTest, PointsWithoutAScreenPositionAreNotQueued) {
  // The clump is in view, its origin at or behind the eye.
  for (float z : {0.0f, 3.0f}) {
    KvClump* clump = newClump();
    // The local depth offsets the translation, so the quad ends up at z = -10 both times: for z =
    // 3, -13 + 3 = -10. Only the origin moves to or behind the eye.
    addQuad(clump, -2, -2, 2, 2, -10 - z);
    KvMatrix m;
    KvSetMatrixIdentity(&m);
    KvTranslateMatrix(&m, 0, 0, z, kKvCombineReplace);
    KvTransformClump(clump, &m, kKvCombineReplace);
    KvUserDraw* u = overlay(clump, kKvUserDrawAtOrigin, 10, 10);
    ASSERT_NE(KvRenderClump(clump), nullptr);
    // The single draw shows that the clump itself was rendered, so the empty queue comes from the
    // origin and not from culling.
    EXPECT_EQ(recordDevice.draws.size(), 1u) << z;
    EXPECT_EQ(u->queuedCamera, nullptr) << z;
    recordDevice.clearRecords();
  }
  // A vertex behind the near plane of a clump that crosses it.
  KvClump* clump = newClump();
  addFace(clump, {{-2, 2, 1}, {-2, -2, -10}, {2, -2, -10}, {2, 2, -10}});
  KvUserDraw* u = overlay(clump, kKvUserDrawAtVertex, 10, 10);
  // Vertex 1 is the corner at z = 1, behind the eye. Vertex 3, used below, is at z = -10 and does
  // have a screen position.
  KvSetUserDrawAnchor(u, 1);
  ASSERT_NE(KvRenderClump(clump), nullptr);
  EXPECT_EQ(u->queuedCamera, nullptr);
  KvSetUserDrawAnchor(u, 3);
  KvEndCameraUpdate(camera);
  KvBeginCameraUpdate(camera, 0);
  KvRenderClump(clump);
  EXPECT_EQ(u->queuedCamera, camera);
}

// ---------------------------------------------------------------------------
// Calls
// ---------------------------------------------------------------------------

TEST_F(UserDrawTest, QueuedUserDrawsRunWhenTheUpdateEnds) {
  KvClump* clump = square();
  int a = 0, b = 0;
  // Neither overlay runs during the render, which only places and queues them. The calls come from
  // KvEndCameraUpdate, here in the order of attachment.
  KvUserDraw* first = overlay(clump, 4, 10, 6, &a);  // list: second, first
  KvUserDraw* second = overlay(clump, 1, 4, 4, &b);
  KvSetUserDrawAlignment(first, kKvUserDrawLeft | kKvUserDrawTop);
  KvSetUserDrawAnchor(first, int32_t(kKvUserDrawLeft | kKvUserDrawTop));
  ASSERT_NE(KvRenderClump(clump), nullptr);
  EXPECT_TRUE(calls.empty());
  // Has to stand between the render and the end of the update, so that the mask checked below
  // holds only what the overlays add.
  KvClearCameraViewport(camera);  // forget the clump's own damage
  KvEndCameraUpdate(camera);
  ASSERT_EQ(calls.size(), 2u);
  // Called in the reverse of the list order.
  EXPECT_EQ(calls[0].userDraw, first);
  EXPECT_EQ(calls[0].userData, &a);
  EXPECT_EQ(calls[0].rect, (KvRect{0, 0, 10, 6}));
  EXPECT_EQ(calls[0].displayHandle, KvGetCameraDisplayBuffer(camera));
  EXPECT_EQ(calls[1].userDraw, second);
  EXPECT_EQ(calls[1].userData, &b);
  EXPECT_EQ(calls[1].rect, (KvRect{50, 50, 4, 4}));
  EXPECT_EQ(camera->queuedUserDraws, nullptr);
  EXPECT_EQ(first->queuedCamera, nullptr);
  // Their rectangles are damaged, to be shown and erased.
  EXPECT_EQ(camera->damageMask[0], 0x1u);
  // The rectangle at (0, 0) marks bit 0 of word 0, the one at (50, 50) bit 1 of word 1.
  EXPECT_EQ(camera->damageMask[1], 0x2u);
}

TEST_F(UserDrawTest, ClumpDrawnTwiceInOneUpdateFindsItsUserDrawsQueued) {
  KvClump* clump = square();
  KvUserDraw* u = overlay(clump, 4, 10, 6);
  ASSERT_NE(KvRenderClump(clump), nullptr);
  KvRenderClump(clump);
  // A user draw can be queued only once, so the second render reports 95 for it but still draws
  // the clump.
  EXPECT_EQ(KvTakeError(), 95);
  EXPECT_EQ(recordDevice.draws.size(), 2u);  // drawn both times
  // Calls the placement step directly, borrowing the queued rectangle as the clump's. With its
  // only user draw already queued it returns null.
  EXPECT_EQ(KvPlaceClumpUserDraws(clump, &camera->queuedUserDraws->rect, camera), nullptr);
  EXPECT_EQ(KvTakeError(), 95);
  KvEndCameraUpdate(camera);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(u->queuedCamera, nullptr);
}

// The list is 6, 8, 10 wide and the calls run from its far end, so the first and the last one
// called destroy themselves. The walk must survive losing the current entry at either end, and the
// middle one must stay attached alone.
TEST_F(UserDrawTest, CallbackMayDestroyItsOwnUserDraw) {
  KvClump* clump = square();
  KvUserDraw* doomed = overlay(clump, 4, 10, 6);
  KvSetUserDrawCallback(doomed, destroySelf);
  overlay(clump, 4, 8, 8);
  KvUserDraw* last = overlay(clump, 4, 6, 6);
  KvSetUserDrawCallback(last, destroySelf);
  ASSERT_NE(KvRenderClump(clump), nullptr);
  KvEndCameraUpdate(camera);
  EXPECT_EQ(calls.size(), 3u);
  ASSERT_NE(clump->userDraws, nullptr);
  EXPECT_EQ(clump->userDraws->nextOfClump, nullptr);
  EXPECT_EQ(clump->userDraws->width, 8);
}

// ---------------------------------------------------------------------------
// Life with clumps and cameras
// ---------------------------------------------------------------------------

TEST_F(UserDrawTest, CopiesOfAClumpCopyItsUserDrawsUnqueued) {
  KvClump* clump = square();
  int data = 0;
  KvUserDraw* u = overlay(clump, 3, 7, 9, &data);
  KvSetUserDrawOffset(u, 2, -3);
  KvSetUserDrawAlignment(u, kKvUserDrawRight);
  KvSetUserDrawAnchor(u, int32_t(kKvUserDrawBottom));
  // Rendering first makes the source queued, so the copy's null queuedCamera below shows that this
  // state is not carried over.
  ASSERT_NE(KvRenderClump(clump), nullptr);
  ASSERT_EQ(u->queuedCamera, camera);

  KvClump* copy = KvCopyClumpTree(clump);
  ASSERT_NE(copy, nullptr);
  clumps.push_back(copy);
  KvUserDraw* c = copy->userDraws;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->nextOfClump, nullptr);
  EXPECT_EQ(clump->userDraws, u);
  EXPECT_EQ(u->nextOfClump, nullptr);
  EXPECT_EQ(KvGetUserDrawClump(c), copy);
  EXPECT_EQ(c->queuedCamera, nullptr);
  EXPECT_EQ(c->callback, u->callback);
  // Only the pointer is copied: both user draws refer to the same data.
  EXPECT_EQ(KvGetUserDrawUserData(c), &data);
  EXPECT_EQ(c->offsetX, 2);
  EXPECT_EQ(c->offsetY, -3);
  EXPECT_EQ(c->width, 7);
  EXPECT_EQ(c->height, 9);
  EXPECT_EQ(c->mode, 3);
  EXPECT_EQ(c->alignment, uint32_t(kKvUserDrawRight));
  EXPECT_EQ(c->anchor, int32_t(kKvUserDrawBottom));
}

TEST_F(UserDrawTest, DestroyedClumpsAndCamerasLeaveNothingQueued) {
  KvClump* clump = square();
  overlay(clump, 4, 10, 6);
  ASSERT_NE(KvRenderClump(clump), nullptr);
  ASSERT_NE(camera->queuedUserDraws, nullptr);
  // The test destroys the clump itself, so the fixture's list must not keep a pointer to it.
  clumps.clear();
  KvDestroyClump(clump);
  EXPECT_EQ(camera->queuedUserDraws, nullptr);
  KvEndCameraUpdate(camera);
  EXPECT_TRUE(calls.empty());

  KvClump* other = square();
  KvUserDraw* u = overlay(other, 4, 10, 6);
  KvBeginCameraUpdate(camera, 0);
  KvRenderClump(other);
  ASSERT_EQ(u->queuedCamera, camera);
  // Destroyed in the middle of an update, with the user draw still queued. The user draw belongs
  // to the clump and lives on, so its camera pointer has to be reset.
  KvDestroyCamera(camera);
  camera = nullptr;
  EXPECT_EQ(u->queuedCamera, nullptr);
  KvCamera* next = cameraOf(100, 100);
  KvBeginCameraUpdate(next, 0);
  KvRenderClump(other);
  // A stale queue entry would have made this render report 95.
  EXPECT_EQ(KvGetError(), 0);
  EXPECT_EQ(u->queuedCamera, next);
}

TEST_F(UserDrawTest, AttachMovesAUserDrawBetweenClumps) {
  KvClump* a = square();
  KvClump* b = square();
  KvUserDraw* u = overlay(a, 4, 1, 1);
  KvUserDraw* v = overlay(a, 4, 1, 1);
  // The list of a is v, u, so this unlinks the tail and must end the list at v.
  EXPECT_EQ(KvAttachUserDraw(b, u), b);
  EXPECT_EQ(a->userDraws, v);
  EXPECT_EQ(v->nextOfClump, nullptr);
  EXPECT_EQ(b->userDraws, u);
  // Attaching again to the same clump succeeds and must not link the user draw to itself.
  EXPECT_EQ(KvAttachUserDraw(b, u), b);
  EXPECT_EQ(u->nextOfClump, nullptr);
}

// Refused calls return null, or 0 from the destroy, and set an error: 1 for a null argument, 11
// for a negative size, 100 for a mode outside 1 to 4.
TEST_F(UserDrawTest, OperationsCheckTheirArguments) {
  EXPECT_EQ(KvCreateUserDraw(nullptr, nullptr), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  KvUserDraw* u = KvCreateUserDraw(record, nullptr);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(KvSetUserDrawSize(u, -1, 2), nullptr);
  EXPECT_EQ(KvTakeError(), 11);
  EXPECT_EQ(KvSetUserDrawMode(u, 0), nullptr);
  EXPECT_EQ(takeRawError(), 100);
  EXPECT_EQ(KvSetUserDrawMode(u, 5), nullptr);
  EXPECT_EQ(takeRawError(), 100);
  EXPECT_EQ(KvAttachUserDraw(nullptr, u), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  EXPECT_EQ(KvCopyUserDraw(nullptr), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  // A copy of an unattached user draw is unattached too. No clump will release either of them, so
  // the test destroys both.
  KvUserDraw* free = KvCopyUserDraw(u);
  ASSERT_NE(free, nullptr);
  EXPECT_EQ(KvGetUserDrawClump(free), nullptr);
  EXPECT_EQ(KvDestroyUserDraw(nullptr), 0);
  EXPECT_EQ(KvTakeError(), 1);
  EXPECT_EQ(KvDestroyUserDraw(u), 1);
  EXPECT_EQ(KvDestroyUserDraw(free), 1);
}

}  // namespace
