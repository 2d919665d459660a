// Clump rendering on the software core into a memory raster: the draw
// orders decide which of two overlapping faces ends on top, clipped clumps
// stay inside the raster, and an immediate bracket's depth test holds.
// Scenes: clumps are painted back to front, and clumps through each other
// are settled pixel by pixel by the depth test of their group.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/clump.h"
#include "engine/clumprender.h"
#include "engine/kv.h"
#include "engine/matrix.h"
#include "engine/rasteriser/dispatch.h"
#include "engine/rasteriser/softdevice.h"
#include "engine/rasteriser/untextured.h"
#include "tests/engine/rasteriser/table_fixture.h"
#include "tests/engine/testdevice.h"

namespace {

constexpr int32_t kSize = 64;  // a point (x, y) at depth d lands on (32 + 32 x / d, 32 - 32 y / d)
constexpr int32_t kLight = 24 << 16;

void keepLightLevels(KvClump*) {}

class SoftRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KvTakeError();
    saved.save();
    testDevice = TestDevice{};
    testDevice.softCore = true;
    ASSERT_EQ(openTestEngine(), 1);
    ASSERT_EQ(KvFillDrawSlots(&kvEngine->device, 1), 1);  // with depth testing
    ASSERT_NE(KvAllocZBuffer(kSize, kSize), nullptr);
    std::memset(kvRasteriserState.zBuffer.cells, 0, size_t(kSize) * kSize * 2);
    pixels.assign(size_t(kSize) * kSize, 0);
    KvRaster* raster = KvCreateRasterOnMemory(kSize, kSize, kSize, pixels.data());
    ASSERT_NE(raster, nullptr);
    rows.resize(kSize);
    KvFillRowTable(rows.data(), raster);
    camera = KvCreateCamera(kSize, kSize, raster);
    ASSERT_NE(camera, nullptr);
    camera->deviceWord = reinterpret_cast<uintptr_t>(rows.data());
    KvSetCameraViewport(camera, 0, 0, kSize, kSize);
    KvSetCameraNearClipping(camera, 1);
    KvSetCameraFarClipping(camera, 100);
    KvBeginCameraUpdate(camera, 0);
    // The faces keep the light levels the test gives them.
    kvClumpLighting = keepLightLevels;
    red = material(1, 0, 0);
    green = material(0, 1, 0);
  }

  void TearDown() override {
    kvClumpLighting = KvLightClump;
    KvEndCameraUpdate(camera);
    for (KvClump* c : clumps) KvDestroyClump(c);
    KvDestroyMaterial(red);
    KvDestroyMaterial(green);
    closeTestEngine();
    testDevice = TestDevice{};
    saved.restore();
    KvTakeError();
  }

  static KvMaterial* material(float r, float g, float b) {
    KvMaterial* m = KvCreateMaterial();
    KvSetMaterialColor(m, r, g, b);
    return m;
  }

  // A rectangle at z facing the camera, in the material, lit at kLight;
  // with zRight its depth runs from z at x0 to zRight at x1.
  KvPolygon* quad(KvClump* clump, float x0, float y0, float x1, float y1, float z, KvMaterial* m,
                  float zRight = NAN) {
    const float z1 = std::isnan(zRight) ? z : zRight;
    const KvV3d corners[4] = {{x0, y1, z}, {x0, y0, z}, {x1, y0, z1}, {x1, y1, z1}};
    int32_t indices[4];
    for (int k = 0; k < 4; k++)
      indices[k] = KvAddClumpVertex(clump, corners[k].x, corners[k].y, corners[k].z);
    KvPolygon* p = KvAddClumpPolygon(clump, 4, indices);
    KvSetPolygonMaterial(p, m);
    p->colour[0] = p->colour[1] = p->colour[2] = kLight;
    return p;
  }

  KvClump* newClump(uint32_t flags) {
    KvClump* c = KvCreateClump(0, 0);
    KvSetClumpFlags(c, flags);
    clumps.push_back(c);
    return c;
  }

  uint8_t at(int32_t x, int32_t y) const { return pixels[size_t(y) * kSize + size_t(x)]; }
  static uint8_t shade(const KvMaterial* m) { return KvFlatRampColour(m->deviceColour, kLight); }

  SavedColourInputs saved;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t*> rows;
  KvCamera* camera = nullptr;
  KvMaterial* red = nullptr;
  KvMaterial* green = nullptr;
  std::vector<KvClump*> clumps;
};

struct OrderCase {
  const char* name;
  uint32_t flags;
  bool redOnTop;
};

TEST_F(SoftRenderTest, DrawOrderDecidesWhichFaceEndsOnTop) {
  // A red face in front, listed first, and a green one behind it.
  const OrderCase cases[] = {
      {"unsorted: painted in list order", 0, false},
      {"static order: back to front", kKvClumpBspOrder, true},
      {"depth-buffered: the depth test", kKvClumpDepthBuffered, true},
  };
  ASSERT_NE(shade(red), shade(green));
  for (const OrderCase& c : cases) {
    std::fill(pixels.begin(), pixels.end(), 0);
    KvClump* clump = newClump(c.flags);
    quad(clump, -2, -2, 2, 2, -8, red);   // pixels 24 to 40
    quad(clump, 0, 0, 8, 8, -12, green);  // pixels 32 to 53 across, 10 to 32 down
    ASSERT_EQ(KvRenderClumpGeometry(clump), 1) << c.name;
    EXPECT_EQ(at(36, 28), c.redOnTop ? shade(red) : shade(green)) << c.name;
    EXPECT_EQ(at(28, 36), shade(red)) << c.name;    // red alone
    EXPECT_EQ(at(48, 14), shade(green)) << c.name;  // green alone
    EXPECT_EQ(at(5, 5), 0) << c.name;
    KvDestroyClump(clump);
    clumps.pop_back();
  }
}

TEST_F(SoftRenderTest, ClippedClumpIsDrawnUpToTheViewportEdge) {
  KvClump* clump = newClump(0);
  quad(clump, -20, -2, 0, 2, -10, red);  // pixels -32 to 32 across
  ASSERT_EQ(KvRenderClumpGeometry(clump), 1);
  EXPECT_EQ(clump->renderOutcodes, 0x01u);
  EXPECT_EQ(at(0, 32), shade(red));
  EXPECT_EQ(at(30, 32), shade(red));
  EXPECT_EQ(at(34, 32), 0);
  EXPECT_EQ(at(0, 20), 0);
}

TEST_F(SoftRenderTest, ImmediateBracketWithARectangleDepthTestsItsTriangles) {
  // A near red triangle, then a far green one over it.
  auto draw = [this](KvMaterial* m, float z) {
    KvImmediatePolygon t;
    KvInitImmediateTriangle(&t);
    t.depthTest = 1;
    t.polygon.material = m;
    t.polygon.colour[0] = kLight;
    // Top left, bottom left, bottom right: pixels 16 to 48 at any depth.
    t.vertices[0].position = {z / 2, -z / 2, z};
    t.vertices[1].position = {z / 2, z / 2, z};
    t.vertices[2].position = {-z / 2, z / 2, z};
    KvDrawImmediatePolygon(&t);
  };
  KvRect area = {0, 0, kSize, kSize};
  KvBeginImmediateDraw(&area);
  draw(red, -8);
  draw(green, -12);
  KvEndImmediateDraw();
  EXPECT_EQ(at(20, 40), shade(red));

  std::fill(pixels.begin(), pixels.end(), 0);
  KvBeginImmediateDraw(nullptr);  // no depth test without a rectangle
  draw(red, -8);
  draw(green, -12);
  KvEndImmediateDraw();
  EXPECT_EQ(at(20, 40), shade(green));
}

TEST_F(SoftRenderTest, ScenesPaintBackToFrontAndSettleDepthGroupsByPixel) {
  KvScene* scene = KvCreateScene();
  const auto inScene = [scene] {
    KvClump* c = KvCreateClump(0, 0);
    KvSetClumpFlags(c, 0);  // unsorted: each clump alone paints in list order
    KvAddClumpToScene(scene, c);
    return c;
  };
  // The near red square first, the far green one after it: painted in that
  // order the green one would cover the red.
  quad(inScene(), -2, -2, 2, 2, -8, red);
  quad(inScene(), 0, 0, 8, 8, -12, green);
  ASSERT_EQ(KvRenderScene(scene), scene);
  EXPECT_EQ(at(36, 28), shade(red));
  EXPECT_EQ(at(48, 14), shade(green));
  KvDestroyScene(scene);

  // Two squares through each other: the red one is nearer on the left, the
  // green one on the right; no order of the two paints both halves.
  std::fill(pixels.begin(), pixels.end(), 0);
  scene = KvCreateScene();
  quad(inScene(), -4, -4, 4, 4, -8, red, -12);
  quad(inScene(), -4, -4, 4, 4, -12, green, -8);
  ASSERT_EQ(KvRenderScene(scene), scene);
  EXPECT_EQ(at(26, 32), shade(red));
  EXPECT_EQ(at(38, 32), shade(green));
  EXPECT_EQ(at(5, 5), 0);
  KvDestroyScene(scene);
  EXPECT_EQ(KvGetError(), 0);
}

}  // namespace
