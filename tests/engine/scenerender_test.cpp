// Scene rendering, picking and iteration on the recording device: the order
// in which a scene's clumps reach the device, depth groups and the depth
// buffer cleared under them, clumps out of view, the pick among a scene's
// clumps, the iterators with callbacks that destroy what they walk, and
// scene trees in states that the operations do not expect.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "engine/clump.h"
#include "engine/kv.h"
#include "engine/scene.h"
#include "tests/engine/render_fixture.h"

namespace {

// What the device's depth clears and vertex transforms saw: the number of
// draws recorded at each clear, and the current camera at each transform.
std::vector<size_t> clearsAfterDraws;
std::vector<KvCamera*> currentAtTransform;
void (*deviceClearDepth)(const KvRect*) = nullptr;
void (*deviceTransform)(KvVertex*, int32_t, const KvMatrix*, KvCamera*, int32_t) = nullptr;

void watchedClearDepth(const KvRect* rect) {
  clearsAfterDraws.push_back(recordDevice.draws.size());
  deviceClearDepth(rect);
}

void watchedTransform(KvVertex* first, int32_t count, const KvMatrix* m, KvCamera* camera,
                      int32_t mode) {
  currentAtTransform.push_back(kvEngine->currentCamera);
  deviceTransform(first, count, m, camera, mode);
}

bool covers(const std::vector<KvRect>& rects, int32_t x, int32_t y) {
  for (const KvRect& r : rects)
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
  return false;
}

class SceneRenderTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    scene = KvCreateScene();
    ASSERT_NE(scene, nullptr);
    twoSided = KvCreateMaterial();
    KvAddMaterialModes(twoSided, kKvMaterialDoubleSided);
    clearsAfterDraws.clear();
    currentAtTransform.clear();
    deviceClearDepth = kvEngine->device.clearDepthRect;
    deviceTransform = kvEngine->device.transformVertices;
    kvEngine->device.clearDepthRect = watchedClearDepth;
    kvEngine->device.transformVertices = watchedTransform;
  }
  void TearDown() override {
    kvEngine->device.clearDepthRect = deviceClearDepth;
    kvEngine->device.transformVertices = deviceTransform;
    KvDestroyMaterial(twoSided);
    RenderTest::TearDown();  // the engine's close takes the scene and its clumps
  }

  KvClump* inScene(KvScene* into = nullptr) {
    KvClump* c = KvCreateClump(0, 0);
    KvAddClumpToScene(into ? into : scene, c);
    return c;
  }
  // A square facing +z in a clump of its own.
  KvPolygon* square(float x0, float y0, float x1, float y1, float z) {
    return addQuad(inScene(), x0, y0, x1, y1, z);
  }
  // A square facing +z whose depth runs from zLeft at x0 to zRight at x1.
  KvPolygon* slope(float x0, float y0, float x1, float y1, float zLeft, float zRight) {
    return addFace(inScene(),
                   {{x0, y1, zLeft}, {x0, y0, zLeft}, {x1, y0, zRight}, {x1, y1, zRight}});
  }
  // A box with its six faces, wound counter-clockwise seen from outside;
  // its +z face is given back.
  KvPolygon* solid(KvV3d min, KvV3d max) {
    KvClump* c = inScene();
    for (int i = 0; i < 8; i++)
      KvAddClumpVertex(c, (i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y,
                       (i & 4) ? max.z : min.z);
    static const int32_t faces[6][4] = {{5, 6, 8, 7}, {2, 1, 3, 4}, {2, 4, 8, 6},
                                        {1, 5, 7, 3}, {3, 7, 8, 4}, {1, 2, 6, 5}};
    KvPolygon* front = nullptr;
    for (const auto& f : faces) {
      int32_t corners[4] = {f[0], f[1], f[2], f[3]};
      KvPolygon* p = KvAddClumpPolygon(c, 4, corners);
      if (!front) front = p;
    }
    return front;
  }

  static std::vector<const KvPolygon*> drawnHeads() {
    std::vector<const KvPolygon*> out;
    for (const RecordedDraw& d : recordDevice.draws) out.push_back(d.head);
    return out;
  }
  static std::vector<int32_t> slotsOf(const KvPolygon* head) {
    std::vector<int32_t> out;
    for (const RecordedDraw& d : recordDevice.draws)
      if (d.head == head) out.push_back(d.slot);
    return out;
  }
  // The largest depth among the drawn vertices of the polygon.
  static int32_t nearestDepth(const KvPolygon* head) {
    int32_t best = 0;
    for (const RecordedDraw& d : recordDevice.draws)
      if (d.head == head)
        for (const RecordedVertex& v : d.vertices) best = std::max(best, v.depth);
    return best;
  }
  KvRect rectOf(const KvPolygon* polygon) const {
    KvRect r;
    KvGetClumpScreenRect(polygon->clump, camera, &r.x, &r.y, &r.width, &r.height);
    return r;
  }
  // The depth buffer was cleared exactly under the polygons' clumps.
  void expectDepthClearedUnder(std::initializer_list<const KvPolygon*> members) const {
    std::vector<KvRect> expected;
    for (const KvPolygon* p : members) expected.push_back(rectOf(p));
    ASSERT_FALSE(recordDevice.depthClears.empty());
    for (int32_t y = 0; y < 100; y++)
      for (int32_t x = 0; x < 100; x++)
        ASSERT_EQ(covers(recordDevice.depthClears, x, y), covers(expected, x, y))
            << "pixel " << x << ", " << y;
  }

  KvPickRecord pick(int32_t x, int32_t y, KvCamera* through = nullptr) {
    KvPickRecord r{};
    r.hit = -1;
    EXPECT_EQ(KvPickScene(scene, x, y, through ? through : camera, &r), &r);
    return r;
  }

  KvScene* scene = nullptr;
  KvMaterial* twoSided = nullptr;
};

// ---------------------------------------------------------------------------
// Rendering
// ---------------------------------------------------------------------------

struct ViewCase {
  const char* name;
  uint32_t projection;
  float eyeZ, lookZ;  // on the z axis, looking along z
  bool fromBehind;
};

TEST_F(SceneRenderTest, ClumpsReachTheDeviceBackToFrontFromWhereTheCameraIs) {
  // Three squares one behind the other, filed in no order of depth.
  KvPolygon* mid = square(-3, -3, 3, 3, -20);
  KvPolygon* near = square(-2, -2, 2, 2, -10);
  KvPolygon* far = square(-4, -4, 4, 4, -30);
  for (KvPolygon* p : {mid, near, far}) KvSetPolygonMaterial(p, twoSided);
  const ViewCase cases[] = {
      {"perspective, from the front", kKvPerspective, 0, -1, false},
      {"perspective, from behind", kKvPerspective, -40, 1, true},
      {"parallel, from the front", kKvParallel, 0, -1, false},
      {"parallel, from behind", kKvParallel, -40, 1, true},
  };
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(c.name);
    KvResetCameraView(camera);
    KvSetCameraProjection(camera, c.projection);
    KvSetCameraPosition(camera, 0, 0, c.eyeZ);
    KvPointCamera(camera, 0, 0, c.lookZ);
    recordDevice.clearRecords();
    ASSERT_EQ(KvRenderScene(scene), scene);
    const std::vector<const KvPolygon*> frontFirst = {far, mid, near};
    const std::vector<const KvPolygon*> backFirst = {near, mid, far};
    EXPECT_EQ(drawnHeads(), c.fromBehind ? backFirst : frontFirst);
    EXPECT_TRUE(recordDevice.depthClears.empty());
    EXPECT_EQ(scene->queueCount, 0);  // the draw list is gone
  }
  EXPECT_EQ(KvGetNodeDepthRangeFlag(), 0);
  EXPECT_EQ(KvGetError(), 0);
}

TEST_F(SceneRenderTest, OverlappingClumpsAreDrawnDepthTestedInOneRange) {
  KvPolygon* back = square(-6, -6, 6, 6, -30);
  // Two squares through each other: each is in front over half its width.
  KvPolygon* rising = slope(-4, -4, 4, 4, -8, -12);
  KvPolygon* falling = slope(-4, -4, 4, 4, -13, -9);
  KvPolygon* front = square(-1, -1, 1, 1, -5);
  ASSERT_EQ(KvRenderScene(scene), scene);
  const std::vector<const KvPolygon*> heads = drawnHeads();
  ASSERT_EQ(heads.size(), 4u);
  EXPECT_EQ(heads[0], back);
  EXPECT_EQ((std::set<const KvPolygon*>{heads[1], heads[2]}),
            (std::set<const KvPolygon*>{rising, falling}));
  EXPECT_EQ(heads[3], front);
  EXPECT_EQ(slotsOf(back), std::vector<int32_t>{kPainterSlot});
  EXPECT_EQ(slotsOf(rising), std::vector<int32_t>{kDepthTestedSlot});
  EXPECT_EQ(slotsOf(falling), std::vector<int32_t>{kDepthTestedSlot});
  EXPECT_EQ(slotsOf(front), std::vector<int32_t>{kPainterSlot});
  // The depth buffer is cleared under the group once, before its first clump.
  EXPECT_FALSE(clearsAfterDraws.empty());
  for (size_t at : clearsAfterDraws) EXPECT_EQ(at, 1u);
  expectDepthClearedUnder({rising, falling});
  // The group's range runs from 8 to 13: the rising square's nearest corner
  // is at its near end, the falling one's a unit behind it.
  EXPECT_NEAR(nearestDepth(rising), 0x7FFFFC00, 4096);
  EXPECT_LT(nearestDepth(falling), 0x7FFFFC00 - (1 << 26));
  EXPECT_EQ(KvGetNodeDepthRangeFlag(), 0);
  EXPECT_EQ(KvGetError(), 0);
}

TEST_F(SceneRenderTest, ClumpsOutOfViewAreNotDrawnNorGrouped) {
  struct Case {
    const char* name;
    int32_t onScreenMembers;  // members of the group beside the wide one on screen
  };
  const Case cases[] = {
      {"a group whose other member is out of view is one ordinary clump", 0},
      {"a group of three with one out of view", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recordDevice.clearRecords();
    clearsAfterDraws.clear();
    KvScene* own = KvCreateScene();
    std::swap(scene, own);
    KvPolygon* behind = square(-1, -1, 1, 1, 10);
    KvPolygon* beside = square(-30, -1, -20, 1, -10);
    // A wide square reaching off the left edge, a box deep, and what lies
    // in its box: one square beyond the left edge, one on screen.
    KvPolygon* wide = square(-20, -2, 0, 2, -10);
    KvAddClumpVertex(wide->clump, -10, 0, -12);
    KvPolygon* hidden = square(-16, -1, -12, 1, -11);
    KvPolygon* shown = c.onScreenMembers ? square(-3, -1, -1, 1, -11) : nullptr;
    ASSERT_EQ(KvRenderScene(scene), scene);
    for (const KvPolygon* p : {behind, beside, hidden}) EXPECT_TRUE(slotsOf(p).empty());
    if (!shown) {
      EXPECT_EQ(drawnHeads(), std::vector<const KvPolygon*>{wide});
      EXPECT_EQ(slotsOf(wide), std::vector<int32_t>{kPainterSlot});
      EXPECT_TRUE(recordDevice.depthClears.empty());
    } else {
      EXPECT_EQ(drawnHeads(), (std::vector<const KvPolygon*>{wide, shown}));
      EXPECT_EQ(slotsOf(wide), std::vector<int32_t>{kDepthTestedSlot});
      EXPECT_EQ(slotsOf(shown), std::vector<int32_t>{kDepthTestedSlot});
      expectDepthClearedUnder({wide, shown});
    }
    std::swap(scene, own);
    KvDestroyScene(own);
  }
  EXPECT_EQ(KvGetError(), 0);
}

// The clumps the device drew, in order, each once.
std::vector<const KvClump*> drawnClumps() {
  std::vector<const KvClump*> out;
  for (const RecordedDraw& d : recordDevice.draws)
    if (out.empty() || out.back() != d.head->clump) out.push_back(d.head->clump);
  return out;
}

TEST_F(SceneRenderTest, BackdropsAreDrawnBeforeWhatOverlapsThem) {
  // A ground below the camera, a unit thick, with two squares standing on
  // it; it is the largest, so filed first.
  KvPolygon* ground =
      addFace(inScene(), {{-10, -2, -5}, {10, -2, -5}, {10, -2, -40}, {-10, -2, -40}});
  KvAddClumpVertex(ground->clump, 0, -1, -20);
  KvSetClumpFlags(ground->clump, kKvClumpBackdrop | kKvClumpBspOrder);
  KvPolygon* near = square(-1, -2, 1, 0, -10);
  KvPolygon* far = square(-1, -2, 1, 0, -20);
  ASSERT_EQ(KvRenderScene(scene), scene);
  EXPECT_EQ(drawnHeads(), (std::vector<const KvPolygon*>{ground, far, near}));

  // Two backdrop boxes split apart, and a rod reaching into both that hangs
  // under the split: it follows both boxes, from either side.
  KvScene* own = KvCreateScene();
  std::swap(scene, own);
  KvClump* left = solid({-2.5f, -2.5f, -2.5f}, {2.5f, 2.5f, 2.5f})->clump;
  KvClump* right = solid({7.5f, -2.5f, -2.5f}, {12.5f, 2.5f, 2.5f})->clump;
  for (KvClump* c : {left, right}) KvSetClumpFlags(c, kKvClumpBackdrop | kKvClumpBspOrder);
  KvClump* rod = solid({1, -0.3f, -0.3f}, {9, 0.3f, 0.3f})->clump;
  for (float x : {9.0f, 1.0f}) {
    SCOPED_TRACE(x);
    KvSetCameraPosition(camera, x, 1, 30);
    recordDevice.clearRecords();
    ASSERT_EQ(KvRenderScene(scene), scene);
    const std::vector<const KvClump*> order = {x > 5 ? left : right, x > 5 ? right : left, rod};
    EXPECT_EQ(drawnClumps(), order);
  }
  std::swap(scene, own);
  EXPECT_EQ(KvGetError(), 0);
}

TEST_F(SceneRenderTest, RenderingRefusesANullSceneAndPassesByAnEmptyOne) {
  EXPECT_EQ(KvRenderScene(nullptr), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  EXPECT_EQ(KvRenderScene(scene), scene);
  // Without a current camera nothing is drawn.
  square(-1, -1, 1, 1, -10);
  KvEndCameraUpdate(camera);
  EXPECT_EQ(KvRenderScene(scene), scene);
  EXPECT_TRUE(recordDevice.draws.empty());
  // The walk exists only inside a render or pick.
  EXPECT_EQ(KvCollectSceneDrawList(scene->root), 0);
  EXPECT_EQ(takeRawError(), 98);
  EXPECT_EQ(KvGetError(), 0);
}

// ---------------------------------------------------------------------------
// Picking
// ---------------------------------------------------------------------------

TEST_F(SceneRenderTest, PickFindsTheNearestClumpUnderThePixel) {
  KvPolygon* near = square(-2, -2, 2, 2, -10);  // pixels 40 to 60
  KvPolygon* far = square(-6, -6, 6, 6, -20);   // pixels 35 to 65
  const KvPickRecord r = pick(50, 50);
  ASSERT_EQ(r.hit, 1);
  EXPECT_EQ(r.clump, near->clump);
  EXPECT_EQ(r.polygon, near);
  EXPECT_EQ(r.vertex, 1);
  EXPECT_EQ(r.distance, 200);
  EXPECT_NEAR(r.point.x, 0.1, 1e-4);
  EXPECT_NEAR(r.point.y, -0.1, 1e-4);
  EXPECT_NEAR(r.point.z, -10, 1e-4);
  const KvPickRecord beyond = pick(37, 50);
  ASSERT_EQ(beyond.hit, 1);
  EXPECT_EQ(beyond.polygon, far);
  EXPECT_NEAR(beyond.point.z, -20, 1e-3);
  EXPECT_EQ(pick(2, 2).hit, 0);
  EXPECT_EQ(scene->queueCount, 0);
  EXPECT_EQ(KvGetNodeDepthRangeFlag(), 0);
  EXPECT_EQ(KvGetError(), 0);
}

TEST_F(SceneRenderTest, PickInADepthGroupTakesTheNearestHitAndLeavesItsRange) {
  KvPolygon* rising = slope(-4, -4, 4, 4, -8, -12);
  KvPolygon* falling = slope(-4, -4, 4, 4, -13, -9);
  EXPECT_EQ(pick(35, 50).polygon, rising);
  EXPECT_EQ(pick(65, 50).polygon, falling);
  // The group's depth range stays in force.
  EXPECT_FLOAT_EQ(camera->nearInForce, 8.0f);
  EXPECT_FLOAT_EQ(camera->farInForce, 13.0f);
  EXPECT_EQ(KvGetError(), 0);
}

TEST_F(SceneRenderTest, PickWeighsEveryMemberOfTheGroupUnderAStraddledSplit) {
  // Two cubes with a rod between them reaching into both: the cubes are
  // split apart and the rod makes the whole split one depth group, whose
  // first member is the cube on the far side of the split.
  KvPolygon* left = solid({-2.5f, -2.5f, -2.5f}, {2.5f, 2.5f, 2.5f});
  solid({7.5f, -2.5f, -2.5f}, {12.5f, 2.5f, 2.5f});
  KvPolygon* rod = solid({1, -0.3f, -0.3f}, {9, 0.3f, 0.3f});
  KvSetCameraPosition(camera, 6, 0, 20);
  ASSERT_EQ(KvRenderScene(scene), scene);
  ASSERT_FALSE(slotsOf(left).empty());
  ASSERT_FALSE(slotsOf(rod).empty());
  for (const RecordedDraw& d : recordDevice.draws) EXPECT_EQ(d.slot, kDepthTestedSlot);
  // Where the rod runs inside the left cube, the cube's face is nearer.
  const KvPickRecord r = pick(38, 50);
  ASSERT_EQ(r.hit, 1);
  EXPECT_EQ(r.polygon, left);
  EXPECT_NEAR(r.point.z, 2.5, 1e-3);
  // Beside the cube only the rod is there.
  EXPECT_EQ(pick(45, 50).polygon, rod);
  EXPECT_EQ(KvGetError(), 0);
}

TEST_F(SceneRenderTest, PickMakesItsCameraCurrentForTheCall) {
  KvPolygon* near = square(-2, -2, 2, 2, -10);
  KvCamera* other = cameraOf(100, 100);
  KvSetCameraNearClipping(other, 1);
  KvSetCameraFarClipping(other, 100);
  const float range[2] = {1, 100};
  KvSetCameraDepthRange(other, range);
  KvSetCameraPosition(camera, 0, 0, 200);  // the current camera sees nothing
  currentAtTransform.clear();
  const KvPickRecord r = pick(50, 50, other);
  ASSERT_EQ(r.hit, 1);
  EXPECT_EQ(r.polygon, near);
  ASSERT_FALSE(currentAtTransform.empty());
  for (KvCamera* current : currentAtTransform) EXPECT_EQ(current, other);
  EXPECT_EQ(kvEngine->currentCamera, camera);
  // The clump's own range stays in force on the camera of the pick.
  EXPECT_FLOAT_EQ(other->nearInForce, 10.0f);
  EXPECT_FLOAT_EQ(other->farInForce, 10.0f);
  EXPECT_EQ(pick(50, 50).hit, 0);

  // With no camera current there is none afterwards either.
  KvEndCameraUpdate(camera);
  EXPECT_EQ(pick(50, 50, other).hit, 1);
  EXPECT_EQ(kvEngine->currentCamera, nullptr);
  EXPECT_EQ(KvGetError(), 0);
}

TEST_F(SceneRenderTest, PickRefusesNullArgumentsAndMissesInAnEmptyScene) {
  KvPickRecord r{};
  EXPECT_EQ(KvPickScene(nullptr, 0, 0, camera, &r), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  EXPECT_EQ(KvPickScene(scene, 0, 0, nullptr, &r), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  EXPECT_EQ(KvPickScene(scene, 0, 0, camera, nullptr), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  r.hit = -1;
  EXPECT_EQ(KvPickScene(scene, 50, 50, camera, &r), &r);
  EXPECT_EQ(r.hit, 0);
}

// ---------------------------------------------------------------------------
// Iteration
// ---------------------------------------------------------------------------

// What a callback saw, and what it is to do on each visit.
struct Visits {
  std::vector<KvClump*> clumps;
  std::function<void(KvClump*, size_t)> act;
};

void visitClump(KvClump* clump, void* data) {
  auto* v = static_cast<Visits*>(data);
  v->clumps.push_back(clump);
  EXPECT_EQ(KvGetError(), 0);  // an error pending before the walk is taken
  if (v->act) v->act(clump, v->clumps.size() - 1);
}

Visits* plainVisits = nullptr;
void visitPlain(KvClump* clump) { visitClump(clump, plainVisits); }

// A scene of a filed square, a filed hierarchy of a parent and two children,
// a square queued since the last filing and a clump without vertices.
struct World {
  KvScene* scene;
  KvClump *filed, *parent, *children[2], *queued, *empty;
  std::vector<KvClump*> all() const {
    return {filed, parent, children[0], children[1], queued, empty};
  }
  std::vector<KvClump*> roots() const { return {filed, parent, queued, empty}; }
};

class SceneIterationTest : public SceneRenderTest {
 protected:
  KvPolygon* squareIn(KvScene* into, float z) {
    KvClump* c = inScene(into);
    return addQuad(c, -1, -1, 1, 1, z);
  }
  World build() {
    World w{};
    w.scene = KvCreateScene();
    w.filed = squareIn(w.scene, -10)->clump;
    w.parent = squareIn(w.scene, -20)->clump;
    for (KvClump*& child : w.children) {
      child = KvCreateClump(0, 0);
      addQuad(child, -1, -1, 1, 1, -30);
      KvAddChildClump(w.parent, child);
    }
    EXPECT_EQ(KvRenderScene(w.scene), w.scene);
    w.queued = squareIn(w.scene, -40)->clump;
    w.empty = inScene(w.scene);
    EXPECT_EQ(w.scene->queueCount, 2);
    return w;
  }
  static int32_t position(const Visits& v, KvClump* c) {
    return int32_t(std::find(v.clumps.begin(), v.clumps.end(), c) - v.clumps.begin());
  }
};

TEST_F(SceneIterationTest, EveryClumpOnceChildrenBeforeParents) {
  const World w = build();
  for (bool withData : {true, false}) {
    SCOPED_TRACE(withData ? "with data" : "without data");
    Visits v;
    plainVisits = &v;
    EXPECT_EQ(withData ? KvForAllClumpsInScene(w.scene, visitClump, &v)
                       : KvForAllSceneClumps(w.scene, visitPlain),
              w.scene);
    const std::vector<KvClump*> all = w.all();
    EXPECT_EQ(v.clumps.size(), all.size());
    EXPECT_EQ(std::set<KvClump*>(v.clumps.begin(), v.clumps.end()),
              std::set<KvClump*>(all.begin(), all.end()));
    EXPECT_LT(position(v, w.children[0]), position(v, w.children[1]));
    EXPECT_LT(position(v, w.children[1]), position(v, w.parent));
  }
  EXPECT_EQ(KvForAllClumpsInScene(nullptr, visitClump, nullptr), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  EXPECT_EQ(KvForAllSceneClumps(w.scene, nullptr), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  Visits none;
  EXPECT_EQ(KvForAllClumpsInScene(scene, visitClump, &none), scene);  // no clumps
  EXPECT_TRUE(none.clumps.empty());
}

TEST_F(SceneIterationTest, ACallbackThatRecordsAnErrorStopsTheWalk) {
  const World w = build();
  Visits v;
  v.act = [](KvClump*, size_t) { KvSetError(7); };
  EXPECT_EQ(KvForAllClumpsInScene(w.scene, visitClump, &v), nullptr);
  EXPECT_EQ(v.clumps.size(), 1u);
  EXPECT_EQ(KvTakeError(), 7);
  // An error pending before a walk that ends is put back.
  Visits quiet;
  KvSetError(5);
  EXPECT_EQ(KvForAllClumpsInScene(w.scene, visitClump, &quiet), w.scene);
  EXPECT_EQ(quiet.clumps.size(), 6u);
  EXPECT_EQ(KvTakeError(), 5);
}

TEST_F(SceneIterationTest, CallbacksMayDestroyOrMoveWhatTheyWalk) {
  KvScene* elsewhere = KvCreateScene();
  struct Case {
    const char* name;
    // What the callback does on each visit, in the world being walked.
    std::function<void(const World&, KvClump*, size_t)> act;
    size_t visits;
    int32_t left;  // clumps left in the scene (-1: the scene is gone)
  };
  const Case cases[] = {
      {"each destroys the clump it is given",
       [](const World&, KvClump* c, size_t) { KvDestroyClump(c); }, 6, 0},
      {"the first destroys every clump",
       [](const World& w, KvClump*, size_t i) {
         if (i == 0)
           for (KvClump* root : w.roots()) KvDestroyClump(root);
       },
       1, 0},
      {"the first child destroys its whole tree",
       [](const World& w, KvClump* c, size_t) {
         if (c == w.children[0]) KvDestroyClump(w.parent);
       },
       4, 3},
      {"roots move to another scene",
       [elsewhere](const World&, KvClump* c, size_t) {
         if (c == KvGetClumpRoot(c)) KvAddClumpToScene(elsewhere, c);
       },
       6, 0},
      {"the first destroys the scene",
       [](const World& w, KvClump*, size_t i) {
         if (i == 0) KvDestroyScene(w.scene);
       },
       1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const World w = build();
    Visits v;
    v.act = [&](KvClump* clump, size_t i) { c.act(w, clump, i); };
    EXPECT_EQ(KvForAllClumpsInScene(w.scene, visitClump, &v), w.scene);
    EXPECT_EQ(v.clumps.size(), c.visits);
    if (c.left >= 0) {
      EXPECT_EQ(w.scene->clumpCount, c.left);
    }
    EXPECT_EQ(KvGetError(), 0);
  }
  EXPECT_EQ(elsewhere->clumpCount, 6);

  // The first clump visited destroys every other tree: only what is left of
  // its own is visited after it.
  const World w = build();
  Visits v;
  std::set<KvClump*> ownTree;
  v.act = [&](KvClump* clump, size_t i) {
    if (i != 0) return;
    KvClump* root = KvGetClumpRoot(clump);
    for (KvClump* k : w.all())
      if (KvGetClumpRoot(k) == root) ownTree.insert(k);
    for (KvClump* other : w.roots())
      if (other != root) KvDestroyClump(other);
  };
  EXPECT_EQ(KvForAllClumpsInScene(w.scene, visitClump, &v), w.scene);
  for (KvClump* visited : v.clumps) EXPECT_TRUE(ownTree.count(visited));
  EXPECT_EQ(w.scene->clumpCount, int32_t(ownTree.size()));
}

// The lights a light callback saw, and whether it destroys them.
std::vector<KvLight*> lightVisits;
std::function<void(KvLight*)> lightAct;
void visitLight(KvLight* light) {
  lightVisits.push_back(light);
  if (lightAct) lightAct(light);
}

TEST_F(SceneRenderTest, LightsAreWalkedSwitchedOffFirstAndMayBeDestroyed) {
  struct Case {
    const char* name;
    bool destroyGiven;
    bool firstDestroysTheRest;
    size_t visits;
  };
  const Case cases[] = {
      {"looking only", false, false, 3},
      {"each destroys the light it is given", true, false, 3},
      {"the first destroys the others", false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KvLight* lights[3];
    for (KvLight*& l : lights) {
      l = KvCreateLight(kKvLightDirectional, 0, -1, 0, 1);
      KvAddLightToScene(scene, l);
    }
    KvSetLightState(lights[1], kKvLightOff);
    lightVisits.clear();
    lightAct = [&](KvLight* l) {
      if (c.destroyGiven) KvDestroyLight(l);
      if (c.firstDestroysTheRest && lightVisits.size() == 1)
        for (KvLight* other : lights)
          if (other != l) KvDestroyLight(other);
    };
    EXPECT_EQ(KvForAllLightsInScene(scene, visitLight), scene);
    ASSERT_EQ(lightVisits.size(), c.visits);
    EXPECT_EQ(lightVisits[0], lights[1]);
    if (c.visits == 3) {
      EXPECT_EQ((std::set<KvLight*>{lightVisits[1], lightVisits[2]}),
                (std::set<KvLight*>{lights[0], lights[2]}));
    }
    lightAct = nullptr;
    KvDestroySceneLights(scene);
    EXPECT_EQ(KvGetError(), 0);
  }
  EXPECT_EQ(KvForAllLightsInScene(scene, nullptr), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  EXPECT_EQ(KvForAllLightsInScene(scene, visitLight), scene);  // none
}

// ---------------------------------------------------------------------------
// Trees in states the operations do not expect
// ---------------------------------------------------------------------------

TEST_F(SceneRenderTest, NodesInStatesNotExpectedAreError98AndNothingBreaks) {
  // Filed largest first: the far square at the root, then a split of the
  // middle and near ones on the positive side.
  KvPolygon* far = square(-4, -4, 4, 4, -30);
  KvPolygon* mid = square(-3, -3, 3, 3, -20);
  KvPolygon* near = square(-2, -2, 2, 2, -10);
  ASSERT_EQ(KvRenderScene(scene), scene);
  KvSceneNode* root = scene->root;
  ASSERT_EQ(root->kind, kKvNodeSplit);
  ASSERT_EQ(root->negative, far->clump->sceneNode);
  KvSceneNode* inner = root->positive;
  ASSERT_EQ(inner->kind, kKvNodeSplit);
  ASSERT_EQ(inner->positive, near->clump->sceneNode);
  ASSERT_EQ(inner->negative, mid->clump->sceneNode);

  struct Case {
    const char* name;
    std::function<void()> spoil, mend;
    KvClump* moved;  // a clump whose node cannot leave its place
  };
  KvSceneNode* nearNode = inner->positive;
  KvSceneNode* midNode = inner->negative;
  KvSceneNode* farNode = root->negative;
  const Case cases[] = {
      {"a root of no known kind", [&] { root->kind = 9; }, [&] { root->kind = kKvNodeSplit; },
       far->clump},
      {"a leaf of no known kind", [&] { nearNode->kind = 0; },
       [&] { nearNode->kind = kKvNodeLeaf; }, near->clump},
      {"a split without one child", [&] { inner->negative = nullptr; },
       [&] { inner->negative = midNode; }, mid->clump},
      {"a subtree held twice", [&] { root->negative = inner; }, [&] { root->negative = farNode; },
       far->clump},
  };
  static int32_t visits = 0;
  const KvClumpFn count = [](KvClump*) { ++visits; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.spoil();
    recordDevice.clearRecords();
    EXPECT_EQ(KvRenderScene(scene), nullptr);
    EXPECT_EQ(takeRawError(), 98);
    EXPECT_TRUE(recordDevice.draws.empty());
    KvPickRecord r{};
    EXPECT_EQ(KvPickScene(scene, 50, 50, camera, &r), nullptr);
    EXPECT_EQ(takeRawError(), 98);
    EXPECT_EQ(r.hit, 0);
    visits = 0;
    EXPECT_EQ(KvForAllSceneClumps(scene, count), nullptr);
    EXPECT_EQ(takeRawError(), 98);
    EXPECT_EQ(visits, 0);
    EXPECT_EQ(KvRemoveClumpFromScene(c.moved), nullptr);
    EXPECT_EQ(takeRawError(), 98);
    EXPECT_EQ(KvGetClumpScene(c.moved), scene);
    KvMatrix* m = KvCreateMatrix();
    KvTranslateMatrix(m, 0, 0.25f, 0, kKvCombineReplace);
    KvTransformClump(c.moved, m, kKvCombinePost);
    KvDestroyMatrix(m);
    KvUpdateClumpTransforms(c.moved);
    EXPECT_EQ(takeRawError(), 98);
    EXPECT_TRUE(c.moved->sceneNode->flags & kKvNodeFiled);  // still where it was
    c.mend();
    recordDevice.clearRecords();
    EXPECT_EQ(KvRenderScene(scene), scene);
    EXPECT_EQ(recordDevice.draws.size(), 3u);
    EXPECT_EQ(KvGetError(), 0);
  }
}

}  // namespace
