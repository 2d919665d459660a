// Terrain shadows: the light projection, the walk of a model over the
// terrain triangles and the entries it makes, the clipper, the drawing of
// a triangle's shadows, the casters, the pools' limits and the frames.
#include <cmath>
#include <set>
#include <vector>

#include "tests/world/play_fixture.h"
#include "world/grid.h"
#include "world/playkeys.h"
#include "world/shadows.h"
#include "world/textlines.h"

namespace {

struct Fan {
  std::vector<KvV3d> points;
  bool clipped;
};
std::vector<Fan> fans;
void recordFan(const KvV3d* points, int32_t count, int32_t clipped) {
  fans.push_back(Fan{std::vector<KvV3d>(points, points + count), clipped != 0});
}

class ShadowsTest : public PlayTest {
 protected:
  void SetUp() override {
    PlayTest::SetUp();
    registerStubFamilies();
    playLevelZero();
    endShadowFrame();
    fans.clear();
    shadowFanTrace = recordFan;
  }
  void TearDown() override {
    shadowFanTrace = nullptr;
    endShadowFrame();
    for (KvClump* c : made) KvDestroyClump(c);
    PlayTest::TearDown();
  }

  // The terrain corners of columns x0..x1 and rows z0..z1 at height h + s x
  // (a slope along x when s is not 0), none of them water.
  static void shapeGround(int32_t x0, int32_t z0, int32_t x1, int32_t z1, float h, float s = 0) {
    for (int32_t z = z0; z <= z1; z++)
      for (int32_t x = x0; x <= x1; x++) {
        WorldCell* cell = worldCellAt(x, z);
        cell->height = h + s * float(x - x0);
        cell->edgeFlags &= uint8_t(~kCellSunken);
      }
  }

  // A box of the given half width and height on its base at the origin,
  // with every face a quad (or, with fine set, each face cut into a grid of
  // quads of n by n).
  KvClump* box(float half, float height, int32_t n = 1) {
    KvClump* c = KvCreateClump(0, 0);
    made.push_back(c);
    auto face = [&](KvV3d o, KvV3d u, KvV3d v) {
      for (int32_t i = 0; i < n; i++)
        for (int32_t j = 0; j < n; j++) {
          int32_t idx[4];
          const float a[4][2] = {{float(i), float(j)},
                                 {float(i + 1), float(j)},
                                 {float(i + 1), float(j + 1)},
                                 {float(i), float(j + 1)}};
          for (int32_t k = 0; k < 4; k++) {
            const float s = a[k][0] / n, t = a[k][1] / n;
            idx[k] = KvAddClumpVertex(c, o.x + s * u.x + t * v.x, o.y + s * u.y + t * v.y,
                                      o.z + s * u.z + t * v.z);
          }
          KvAddClumpPolygon(c, 4, idx);
        }
    };
    const float w = 2 * half;
    face({-half, 0, -half}, {w, 0, 0}, {0, 0, w});       // bottom
    face({-half, height, -half}, {0, 0, w}, {w, 0, 0});  // top
    face({-half, 0, -half}, {0, height, 0}, {w, 0, 0});  // sides
    face({-half, 0, half}, {w, 0, 0}, {0, height, 0});
    face({-half, 0, -half}, {0, 0, w}, {0, height, 0});
    face({half, 0, -half}, {0, height, 0}, {0, 0, w});
    KvFinishClumpGeometry(c);
    return c;
  }

  // A record of the buildings row (of a kind that casts) with the model,
  // at a place, in use and in its cell.
  GameObject* caster(uint32_t index, KvClump* model, float x, float y, float z) {
    GameObject* o = object(kPoolBuildings, index);
    lods[index][0] = lods[index][1] = lods[index][2] = model;
    o->clumps = lods[index];
    o->lod = 0;
    o->lodScale = 256;
    KvTranslateMatrix(o->frame, x, y, z, kKvCombineReplace);
    o->setState(o, 0);
    o->setState(o, 1);
    o->kind = 1;
    return o;
  }

  static CellShadow* record(int32_t x, int32_t z) {
    return static_cast<CellShadow*>(worldCellAt(x, z)->shadow);
  }
  // The triangles (codes) whose lists hold the object.
  static std::set<uint16_t> trianglesOf(const GameObject* o) {
    std::set<uint16_t> out;
    for (int32_t z = 0; z < 64; z++)
      for (int32_t x = 0; x < 64; x++)
        for (int32_t t = 0; t < 2; t++) {
          if (!cellHasShadows(worldCellAt(x, z), t)) continue;
          for (const ShadowEntry* e = record(x, z)->entries[t]; e; e = e->next)
            if (e->object == o) out.insert(shadowTriangleCode(x, z, t));
        }
    return out;
  }
  static const ShadowEntry* entryOf(const GameObject* o, int32_t x, int32_t z, int32_t t) {
    if (!cellHasShadows(worldCellAt(x, z), t)) return nullptr;
    for (const ShadowEntry* e = record(x, z)->entries[t]; e; e = e->next)
      if (e->object == o) return e;
    return nullptr;
  }

  // Draws the shadows of a triangle of the cell (x, z), whose corners are
  // taken at the given world coordinates (the cell or an image of it),
  // onto its own plane, as the terrain does.
  void drawTriangle(int32_t x, int32_t z, int32_t t) {
    const float h00 = worldCellAt(x, z)->height, h10 = worldCellAt(x + 1, z)->height;
    const float h01 = worldCellAt(x, z + 1)->height, h11 = worldCellAt(x + 1, z + 1)->height;
    const KvV3d n = t == 0 ? crossOf(KvV3d{1, h11 - h00, 1}, KvV3d{0, h10 - h11, -1})
                           : crossOf(KvV3d{0, h01 - h00, 1}, KvV3d{1, h11 - h01, 0});
    KvMatrix projection;
    makeLightProjection(&projection, KvV3d{float(x), h00, float(z)}, n);
    drawCellShadows(worldCellAt(x, z), t, &projection, nullptr, t == 0 ? x + 1 : x,
                    t == 0 ? z : z + 1);
  }

  static KvV3d crossOf(const KvV3d& a, const KvV3d& b) {
    return KvV3d{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }

  std::vector<KvClump*> made;
  KvClump* lods[110][3] = {};
};

// ---------------------------------------------------------------------------
// The light projection
// ---------------------------------------------------------------------------

// Every point lands on the plane along the light: N . X' = N . P, and X' - X
// is a multiple of the light direction.
TEST_F(ShadowsTest, TheLightProjectionPutsEveryPointOnThePlaneAlongTheLight) {
  struct Case {
    KvV3d point, normal;
  };
  const Case cases[] = {{{0, 2, 0}, {0, 1, 0}},
                        {{20, 1.5f, 30}, {0.2f, 1, 0}},
                        {{5, 0, 7}, {-0.4f, 1, 0.3f}},
                        {{63, 3, 1}, {0.5f, 0.8f, -0.5f}},
                        {{1, 1, 1}, {0.1f, 0.05f, 0.2f}}};
  const KvV3d points[] = {{3, 5, 7}, {20.5f, 2, 30.5f}, {-4, 0, 9}, {64.1f, 8, 0.2f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.normal.x << "," << c.normal.y << "," << c.normal.z);
    KvMatrix m;
    makeLightProjection(&m, c.point, c.normal);
    const double np = double(c.normal.x) * c.point.x + double(c.normal.y) * c.point.y +
                      double(c.normal.z) * c.point.z;
    for (const KvV3d& x : points) {
      const double px = x.x * m.m[0][0] + x.y * m.m[1][0] + x.z * m.m[2][0] + m.m[3][0];
      const double py = x.x * m.m[0][1] + x.y * m.m[1][1] + x.z * m.m[2][1] + m.m[3][1];
      const double pz = x.x * m.m[0][2] + x.y * m.m[1][2] + x.z * m.m[2][2] + m.m[3][2];
      EXPECT_NEAR(c.normal.x * px + c.normal.y * py + c.normal.z * pz, np, 1e-4);
      // Moved along (0.5, -1, 0.5): the x and z moves are minus half the y move.
      EXPECT_NEAR(px - x.x, -0.5 * (py - x.y), 1e-4);
      EXPECT_NEAR(pz - x.z, -0.5 * (py - x.y), 1e-4);
    }
    EXPECT_EQ(m.m[0][3], 0.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);
  }
  // On flat ground at height 2 a point 3 above lands 1.5 further in x and z.
  KvMatrix m;
  makeLightProjection(&m, KvV3d{0, 2, 0}, KvV3d{0, 1, 0});
  const KvV3d x{3, 5, 7};
  EXPECT_FLOAT_EQ(x.x * m.m[0][0] + x.y * m.m[1][0] + x.z * m.m[2][0] + m.m[3][0], 4.5f);
  EXPECT_FLOAT_EQ(x.x * m.m[0][1] + x.y * m.m[1][1] + x.z * m.m[2][1] + m.m[3][1], 2.0f);
  EXPECT_FLOAT_EQ(x.x * m.m[0][2] + x.y * m.m[1][2] + x.z * m.m[2][2] + m.m[3][2], 8.5f);
}

// A plane that holds the light direction (|L . N| below 2^-14) takes the
// factor 1: the rows are L N.x + (1, 0, 0) and so on.
TEST_F(ShadowsTest, APlaneAlongTheLightTakesTheFactorOne) {
  struct Case {
    KvV3d normal;
    double f;
  };
  const double tiny = std::ldexp(1.0, -15);
  const Case cases[] = {{{1, 1, 1}, 1.0},            // L . N = 0
                        {{1, 0, -1}, 1.0},           // L . N = 0
                        {{0, float(tiny), 0}, 1.0},  // |k| = 2^-15
                        {{0, -0.5f, 0}, 2.0}};       // k = -0.5: f = 1 / k = -2
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.normal.x << "," << c.normal.y << "," << c.normal.z);
    KvMatrix m;
    const KvV3d p{1, 0, 0};
    makeLightProjection(&m, p, c.normal);
    const double f = c.normal.y == -0.5f ? -2.0 : 1.0;
    const double l[3] = {0.5, -1.0, 0.5};
    const double n[3] = {c.normal.x, c.normal.y, c.normal.z};
    for (int32_t row = 0; row < 3; row++)
      for (int32_t col = 0; col < 3; col++)
        EXPECT_FLOAT_EQ(m.m[row][col], float(l[col] * n[row] * f + (row == col ? 1 : 0)))
            << row << "," << col;
    const double pn = n[0];
    for (int32_t col = 0; col < 3; col++)
      EXPECT_FLOAT_EQ(m.m[3][col], float(-l[col] * pn * f)) << col;
  }
}

// ---------------------------------------------------------------------------
// Locating a shadow
// ---------------------------------------------------------------------------

TEST_F(ShadowsTest, AShadowWithinOneTriangleIsEnteredThereOnlyAndDrawnWhole) {
  shapeGround(18, 28, 23, 33, 1.0f);
  // frac(z) 0.25 <= frac(x) 0.75: triangle 0 of cell (20, 30).
  GameObject* o = caster(0, box(0.02f, 0.04f), 20.75f, 1.0f, 30.25f);
  buildShadows(o);
  EXPECT_EQ(o->shadowCode, kShadowSingleTriangle | shadowTriangleCode(20, 30, 0));
  EXPECT_EQ(o->shadowCode, 0x8000 | (30 << 8) | 20);
  EXPECT_EQ(trianglesOf(o), (std::set<uint16_t>{shadowTriangleCode(20, 30, 0)}));
  EXPECT_EQ(shadowEntryCount, 1);
  EXPECT_EQ(shadowVertexCodeCount, 0);
  EXPECT_EQ(entryOf(o, 20, 30, 0)->edgeFlags, kShadowAllEdges);
  drawTriangle(20, 30, 0);
  ASSERT_EQ(fans.size(), 6u) << "every face";
  for (const Fan& f : fans) {
    EXPECT_FALSE(f.clipped);
    for (const KvV3d& p : f.points) {
      EXPECT_FLOAT_EQ(p.y, 1.0f) << "on the ground";
      EXPECT_GE(p.x, 20.72f);
      EXPECT_LE(p.x, 20.795f);
    }
  }
  fans.clear();
  drawTriangle(20, 30, 1);
  EXPECT_TRUE(fans.empty());
}

// A shadow over both triangles of a cell is entered into each, with the
// edges its box settles (the cell's outer edges) marked, and each
// triangle's part is clipped at the diagonal only.
TEST_F(ShadowsTest, AShadowOverSeveralTrianglesIsClippedToEachAlongItsUnsettledEdges) {
  shapeGround(23, 23, 28, 28, 1.0f);
  GameObject* o = caster(0, box(0.3f, 0.3f), 25.5f, 1.0f, 25.5f);
  buildShadows(o);
  EXPECT_EQ(trianglesOf(o),
            (std::set<uint16_t>{shadowTriangleCode(25, 25, 0), shadowTriangleCode(25, 25, 1)}));
  EXPECT_EQ(o->shadowCode, 0) << "the first code of the pool";
  EXPECT_EQ(shadowVertexCodeCount, KvGetClumpNumVertices(o->clumps[0]));
  for (int32_t t = 0; t < 2; t++) {
    SCOPED_TRACE(t);
    const ShadowEntry* e = entryOf(o, 25, 25, t);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->edgeFlags, kShadowXEdge | kShadowZEdge);
    fans.clear();
    drawTriangle(25, 25, t);
    ASSERT_FALSE(fans.empty());
    for (const Fan& f : fans) {
      for (const KvV3d& p : f.points) {
        const double diagonal = double(p.x) - p.z;
        if (t == 0)
          EXPECT_GE(diagonal, -0.008 - 1e-6);
        else
          EXPECT_LE(diagonal, 0.008 + 1e-6);
        EXPECT_FLOAT_EQ(p.y, 1.0f);
        // The outer edges are not clipped: the box reaches 25.2 .. 25.95.
        EXPECT_GE(p.x, 25.19f);
        EXPECT_LE(p.x, 25.96f);
      }
    }
    int32_t clipped = 0;
    for (const Fan& f : fans) clipped += f.clipped;
    EXPECT_GT(clipped, 0);
  }
}

// A shadow crossing the world's edge is entered into the cells beyond it,
// and each cell draws it at the object's image nearest to it.
TEST_F(ShadowsTest, AShadowAcrossTheWorldsEdgeReachesTheCellsBeyondFoldedBy64) {
  shapeGround(60, 8, 63, 13, 1.0f);
  shapeGround(0, 8, 3, 13, 1.0f);
  GameObject* o = caster(0, box(0.2f, 0.4f), 63.9f, 1.0f, 10.3f);
  buildShadows(o);
  const std::set<uint16_t> in = trianglesOf(o);
  bool west = false, east = false;
  for (uint16_t c : in) {
    west = west || (c & 63) == 63;
    east = east || (c & 63) == 0;
  }
  EXPECT_TRUE(west);
  EXPECT_TRUE(east) << "the walk wrapped to column 0";
  // Column 0 drawn as itself: the image at -0.1; drawn as column 64: at 63.9.
  struct Case {
    int32_t x;
    float low, high;
  };
  for (const Case& c : {Case{0, -0.01f, 1.01f}, Case{64, 63.99f, 65.01f}}) {
    SCOPED_TRACE(c.x);
    fans.clear();
    for (int32_t t = 0; t < 2; t++) drawTriangle(c.x, 10, t);
    ASSERT_FALSE(fans.empty());
    for (const Fan& f : fans)
      for (const KvV3d& p : f.points) {
        EXPECT_GE(p.x, c.low);
        EXPECT_LE(p.x, c.high);
      }
  }
}

// A shadow cast from high up lands outside the 8 by 8 work grid around the
// object: the walk goes on through the spare record and ends; from higher
// still it stops after its steps, wherever it has got to.
TEST_F(ShadowsTest, AWalkLeavingTheWorkGridStillEnds) {
  shapeGround(0, 0, 63, 63, 1.0f);
  // 10 above the ground: the shadow lies 5 cells on in x and z.
  GameObject* o = caster(0, box(0.1f, 0.2f), 20.5f, 11.0f, 20.4f);
  buildShadows(o);
  std::set<uint16_t> in = trianglesOf(o);
  ASSERT_FALSE(in.empty());
  for (uint16_t c : in) {
    EXPECT_GE(c & 63, 25);
    EXPECT_LE(c & 63, 26);
    EXPECT_GE((c >> 8) & 63, 25);
    EXPECT_LE((c >> 8) & 63, 26);
  }
  fans.clear();
  for (uint16_t c : in) drawTriangle(c & 63, (c >> 8) & 63, (c >> 7) & 1);
  EXPECT_FALSE(fans.empty());
  // 40 above: 20 cells away, further than the walk goes.
  endShadowFrame();
  GameObject* high = caster(1, box(0.1f, 0.2f), 20.5f, 41.0f, 20.4f);
  buildShadows(high);
  EXPECT_EQ(shadowVertexCodeCount, KvGetClumpNumVertices(high->clumps[0]));
  EXPECT_FALSE(trianglesOf(high).empty());
}

TEST_F(ShadowsTest, PolygonsOfMoreThanEightVerticesCastNone) {
  shapeGround(8, 8, 13, 13, 1.0f);
  KvClump* c = KvCreateClump(0, 0);
  made.push_back(c);
  int32_t nine[9], eight[8];
  for (int32_t i = 0; i < 9; i++) {
    const double a = i * 2 * 3.14159265358979 / 9;
    nine[i] = KvAddClumpVertex(c, float(0.1 * std::cos(a)), 0.05f, float(0.1 * std::sin(a)));
  }
  for (int32_t i = 0; i < 8; i++) {
    const double a = i * 2 * 3.14159265358979 / 8;
    eight[i] = KvAddClumpVertex(c, float(0.1 * std::cos(a)), 0.1f, float(0.1 * std::sin(a)));
  }
  KvAddClumpPolygon(c, 9, nine);
  KvAddClumpPolygon(c, 8, eight);
  KvFinishClumpGeometry(c);
  GameObject* o = caster(0, c, 10.7f, 1.0f, 10.3f);
  buildShadows(o);
  for (int32_t t = 0; t < 2; t++) drawTriangle(10, 10, t);
  ASSERT_FALSE(fans.empty());
  for (const Fan& f : fans) EXPECT_EQ(f.points.size(), 8u);
}

TEST_F(ShadowsTest, AModelThatTurnsToFaceTheCameraCastsNone) {
  shapeGround(8, 8, 13, 13, 1.0f);
  KvClump* c = box(0.1f, 0.2f);
  KvSetClumpAxisAlignment(c, kKvAlignZOrientY);
  buildShadows(caster(0, c, 10.5f, 1.0f, 10.5f));
  EXPECT_EQ(shadowEntryCount, 0);
  EXPECT_EQ(shadowVertexCodeCount, 0);
  // Nor does one without a model or without vertices.
  KvClump* empty = KvCreateClump(0, 0);
  made.push_back(empty);
  buildShadows(caster(1, empty, 10.5f, 1.0f, 10.5f));
  GameObject* none = caster(2, c, 10.5f, 1.0f, 10.5f);
  none->clumps = nullptr;
  buildShadows(none);
  EXPECT_EQ(shadowEntryCount, 0);
}

TEST_F(ShadowsTest, TheCastersLeftOut) {
  struct Case {
    uint32_t typeCode, activityOrKind;
    bool casts;
  };
  const Case cases[] = {
      {kTypeBolt, 0, false},      {kTypeWaterfall, 0, false}, {kTypeLightning, 0, false},
      {kTypeVolcano, 0, false},   {kTypeHuman, 13, false},    {kTypeHuman, 12, true},
      {kTypeHuman, 1, true},      {kTypeBuilding, 0, false},  {kTypeBuilding, 16, false},
      {kTypeBuilding, 17, false}, {kTypeBuilding, 18, false}, {kTypeBuilding, 19, false},
      {kTypeBuilding, 25, false}, {kTypeBuilding, 26, false}, {kTypeBuilding, 50, false},
      {kTypeBuilding, 51, false}, {kTypeBuilding, 52, false}, {kTypeBuilding, 53, false},
      {kTypeBuilding, 1, true},   {kTypeBuilding, 20, true},  {kTypeBuilding, 54, true},
      {kTypeTurret, 0, true},     {kTypeBridge, 0, true},     {kTypePlayer, 0, true},
      {kTypeBirds, 0, true},      {kTypeVehicle, 0, true},    {kTypeCollectable, 0, true},
  };
  GameObject* o = caster(0, box(0.1f, 0.1f), 10.5f, 1.0f, 10.5f);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << std::hex << c.typeCode << std::dec << " " << c.activityOrKind);
    o->typeCode = c.typeCode;
    o->activity = c.activityOrKind;
    EXPECT_EQ(castsShadow(o), c.casts);
  }
  o->typeCode = kTypeBuilding;
  o->kind = 1;
}

// ---------------------------------------------------------------------------
// The view's shadow pass
// ---------------------------------------------------------------------------

class ShadowViewTest : public ShadowsTest {
 protected:
  void SetUp() override {
    ShadowsTest::SetUp();
    shadowsOn = 1;
    shapeGround(16, 16, 26, 26, 1.0f);
    KvResetCameraView(viewportCamera);
    KvSetCameraPosition(viewportCamera, 20.5f, 2.5f, 17.0f);
    KvPointCamera(viewportCamera, 0.0f, -0.5f, 1.0f);
    setCameraPositionCache(20.5f, 2.5f, 17.0f);
  }
  void TearDown() override {
    shadowsOn = 0;
    ShadowsTest::TearDown();
  }
  static bool entered(const GameObject* o) {
    for (int32_t i = 0; i < shadowEntryCount; i++)
      if (shadowEntries[i].object == o) return true;
    return false;
  }
  static bool anyRecordStamped() {
    for (int32_t z = 0; z < 64; z++)
      for (int32_t x = 0; x < 64; x++)
        if (record(x, z)->frame == shadowFrame) return true;
    return false;
  }
};

TEST_F(ShadowViewTest, ObjectsNearTheCameraCastAndCarriedOnesDoNot) {
  GameObject* near = caster(0, box(0.1f, 0.3f), 20.5f, 1.0f, 19.5f);
  GameObject* carried = caster(1, box(0.1f, 0.3f), 21.5f, 1.0f, 19.5f);
  GameObject* far = caster(2, box(0.1f, 0.3f), 20.5f, 1.0f, 24.5f);  // beyond 4 cells
  static GameObject* carriedOne;
  carriedOne = carried;
  viewHooks.carrierOf = [](GameObject* o) -> GameObject* { return o == carriedOne ? o : nullptr; };
  drawViewFrame();
  EXPECT_TRUE(entered(near));
  EXPECT_FALSE(entered(carried));
  EXPECT_FALSE(entered(far));
  EXPECT_FALSE(fans.empty()) << "drawn with its triangle";
  // The frame shown, the pools are empty and the records out of date.
  presentViewport();
  endShadowFrame();
  EXPECT_EQ(shadowEntryCount, 0);
  EXPECT_FALSE(anyRecordStamped());
}

TEST_F(ShadowViewTest, ShadowsOffOrTheLastLevelTouchNoPool) {
  caster(0, box(0.1f, 0.3f), 20.5f, 1.0f, 19.5f);
  struct Case {
    const char* name;
    uint8_t on;
    int32_t level;
    bool cast;
  };
  const int32_t level = currentLevel;
  const Case cases[] = {
      {"on", 1, level, true}, {"off", 0, level, false}, {"level 18", 1, 18, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    endShadowFrame();
    fans.clear();
    shadowsOn = c.on;
    currentLevel = c.level;
    drawViewFrame();
    currentLevel = level;
    EXPECT_EQ(shadowEntryCount > 0, c.cast);
    EXPECT_EQ(shadowVertexCodeCount > 0 || shadowEntryCount > 0, c.cast);
    EXPECT_EQ(anyRecordStamped(), c.cast);
    EXPECT_EQ(fans.empty(), !c.cast);
  }
}

// The S key turns the shadows on and off and says so on the status line.
TEST_F(ShadowViewTest, TheShadowKeyTurnsThemOnAndOff) {
  caster(0, box(0.1f, 0.3f), 20.5f, 1.0f, 19.5f);
  player(0)->state = 1;  // a player in play takes the keys
  struct Step {
    uint8_t now;
    int32_t text;
  };
  for (const Step& s : {Step{0, 93}, Step{1, 92}}) {
    SCOPED_TRACE(s.text);
    standInPlayKeyDown('S', 0, 0);
    EXPECT_EQ(shadowsOn, s.now);
    EXPECT_STREQ(statusLineText, LanguageStrings[s.text]);
    EXPECT_EQ(statusLineEnd, float(gameClock + 24.0));
    endShadowFrame();
    drawViewFrame();
    EXPECT_EQ(shadowEntryCount > 0, s.now == 1);
  }
}

// A frame drawn and not shown leaves nothing behind for the next.
TEST_F(ShadowViewTest, AFrameDrawnTwiceEntersEachShadowOnce) {
  GameObject* o = caster(0, box(0.1f, 0.3f), 20.5f, 1.0f, 19.5f);
  drawViewFrame();
  const int32_t entries = shadowEntryCount;
  drawViewFrame();
  EXPECT_EQ(shadowEntryCount, entries);
  EXPECT_TRUE(entered(o));
}

// ---------------------------------------------------------------------------
// Pools and frames
// ---------------------------------------------------------------------------

// Once a pool is full no more shadows are entered, the object that did not
// fit casts none, and nothing is written past either pool.
TEST_F(ShadowsTest, FullPoolsTakeNoMoreShadows) {
  shapeGround(0, 0, 63, 63, 1.0f);
  // Entries: one small shadow in one triangle takes one.
  GameObject* small = caster(0, box(0.02f, 0.02f), 10.75f, 1.0f, 10.25f);
  for (int32_t i = 0; i < kShadowEntries; i++) buildShadows(small);
  EXPECT_EQ(shadowEntryCount, kShadowEntries);
  EXPECT_FALSE(shadowPoolsFull);
  buildShadows(small);
  EXPECT_TRUE(shadowPoolsFull);
  EXPECT_EQ(shadowEntryCount, kShadowEntries);
  GameObject* other = caster(1, box(0.3f, 0.3f), 30.5f, 1.0f, 30.5f);
  buildShadows(other);
  EXPECT_TRUE(trianglesOf(other).empty());
  EXPECT_EQ(shadowVertexCodeCount, 0);

  // Vertex codes: a model of 6 x 25 x 4 = 600 vertices... of 16 by 16
  // quads a face: 6144 vertices; two fit, the third does not.
  endShadowFrame();
  EXPECT_FALSE(shadowPoolsFull);
  KvClump* fine = box(0.3f, 0.3f, 16);
  const int32_t n = KvGetClumpNumVertices(fine);
  ASSERT_EQ(n, 6 * 16 * 16 * 4);
  GameObject* a = caster(2, fine, 20.5f, 1.0f, 20.5f);
  GameObject* b = caster(3, fine, 30.5f, 1.0f, 20.5f);
  GameObject* c = caster(4, fine, 40.5f, 1.0f, 20.5f);
  GameObject* d = caster(5, box(0.02f, 0.02f), 50.75f, 1.0f, 20.25f);
  buildShadows(a);
  buildShadows(b);
  EXPECT_EQ(shadowVertexCodeCount, 2 * n);
  const int32_t entries = shadowEntryCount;
  buildShadows(c);
  EXPECT_TRUE(shadowPoolsFull);
  EXPECT_EQ(shadowVertexCodeCount, 2 * n);
  EXPECT_EQ(shadowEntryCount, entries);
  EXPECT_TRUE(trianglesOf(c).empty());
  buildShadows(d);
  EXPECT_TRUE(trianglesOf(d).empty()) << "nothing more this frame";
  EXPECT_FALSE(trianglesOf(a).empty());
  EXPECT_FALSE(trianglesOf(b).empty());
  // The next frame takes them again.
  endShadowFrame();
  buildShadows(c);
  buildShadows(d);
  EXPECT_FALSE(trianglesOf(c).empty());
  EXPECT_FALSE(trianglesOf(d).empty());
}

// A record stamped in an earlier frame reads as empty.
TEST_F(ShadowsTest, ARecordOfAnEarlierFrameIsEmpty) {
  shapeGround(8, 8, 13, 13, 1.0f);
  GameObject* o = caster(0, box(0.02f, 0.02f), 10.75f, 1.0f, 10.25f);
  buildShadows(o);
  EXPECT_EQ(cellHasShadows(worldCellAt(10, 10), 0), 1);
  const uint32_t frame = shadowFrame;
  endShadowFrame();
  EXPECT_EQ(shadowFrame, frame + 1);
  EXPECT_EQ(record(10, 10)->frame, frame);
  EXPECT_NE(record(10, 10)->entries[0], nullptr) << "left as it was";
  EXPECT_EQ(cellHasShadows(worldCellAt(10, 10), 0), 0);
  fans.clear();
  drawTriangle(10, 10, 0);
  EXPECT_TRUE(fans.empty());
  EXPECT_EQ(cellHasShadows(nullptr, 0), 0);
  EXPECT_EQ(cellHasShadows(worldCellAt(10, 10), 2), 0);
}

// ---------------------------------------------------------------------------
// The clipper
// ---------------------------------------------------------------------------

TEST_F(ShadowsTest, TheClipperCutsAtTheLinesItIsNotToldAreSettled) {
  // Triangle 0 of cell (10, 10), exactly: z >= 10, x <= 11, x - z >= 0.
  KvV3d* v = shadowProjectedVertices(4);
  // A square across the z edge x = 11: x 10.6 .. 11.4, z 10.1 .. 10.5.
  v[1] = KvV3d{10.6f, 1, 10.1f};
  v[2] = KvV3d{11.4f, 1, 10.1f};
  v[3] = KvV3d{11.4f, 2, 10.5f};
  v[4] = KvV3d{10.6f, 2, 10.5f};
  const int32_t square[4] = {1, 2, 3, 4};
  struct Case {
    uint32_t flags;
    size_t points;
    bool cut;
  };
  const Case cases[] = {{0, 4, true},
                        {kShadowXEdge | kShadowDiagonal, 4, true},
                        {kShadowZEdge, 4, false},
                        {kShadowAllEdges, 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    setShadowClipTriangle(0, 10.0f, 11.0f, 0.0f, nullptr);
    fans.clear();
    clipAndDrawShadowPolygon(square, 4, c.flags);
    ASSERT_EQ(fans.size(), 1u);
    EXPECT_EQ(fans[0].points.size(), c.points);
    float most = 0;
    for (const KvV3d& p : fans[0].points) most = std::max(most, p.x);
    EXPECT_EQ(most, c.cut ? 11.0f : 11.4f);
    if (c.cut) {
      // The new corners lie on the line, their y between the ends'.
      int32_t onLine = 0;
      for (const KvV3d& p : fans[0].points)
        if (p.x == 11.0f) {
          onLine++;
          EXPECT_TRUE(p.y == 1.0f || p.y == 2.0f);
        }
      EXPECT_EQ(onLine, 2);
    }
  }
  // Wholly outside one line: nothing is left to draw.
  v[1] = KvV3d{11.5f, 1, 10.1f};
  v[2] = KvV3d{12.0f, 1, 10.1f};
  v[3] = KvV3d{12.0f, 1, 10.5f};
  setShadowClipTriangle(0, 10.0f, 11.0f, 0.0f, nullptr);
  fans.clear();
  const int32_t triangle[3] = {1, 2, 3};
  clipAndDrawShadowPolygon(triangle, 3, 0);
  EXPECT_TRUE(fans.empty());
  // Across the diagonal of triangle 1 (x - z <= 0.5 here): x = z + 0.5 on it.
  v[1] = KvV3d{10.2f, 1, 10.9f};
  v[2] = KvV3d{10.9f, 1, 10.1f};
  v[3] = KvV3d{10.2f, 1, 10.1f};
  setShadowClipTriangle(1, 11.0f, 10.0f, 0.5f, nullptr);
  fans.clear();
  clipAndDrawShadowPolygon(triangle, 3, kShadowXEdge | kShadowZEdge);
  ASSERT_EQ(fans.size(), 1u);
  for (const KvV3d& p : fans[0].points) EXPECT_LE(double(p.x) - p.z, 0.5 + 1e-6);
  // Indices outside the projected vertices draw nothing.
  const int32_t wrong[3] = {1, 2, 99};
  fans.clear();
  clipAndDrawShadowPolygon(wrong, 3, 0);
  EXPECT_TRUE(fans.empty());
}

}  // namespace
