// Golden pictures: whole frames rendered through the Windows display device
// onto the headless screen, compared by checksum (tests/support/golden.h).
// Each picture was looked at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/kv.h"
#include "platform/gdi.h"
#include "platform/screen.h"
#include "tests/support/golden.h"
#include "tests/support/tempdir.h"

namespace {

constexpr int32_t kWidth = 160, kHeight = 120;

// Texture coordinates of a quad's corners, wound counter-clockwise from the
// bottom left: the whole texture, row 0 at the top.
constexpr float kSquareUv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};

class GoldenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KvTakeError();
    ASSERT_TRUE(screenOpen(kWidth, kHeight, 8, "golden", "headless"));
    KvOptionPair pair = {1004, 8};
    ASSERT_EQ(KvOpenEngine("MSWindows", 0, 1, &pair), 1);
    ASSERT_EQ(KvControlDevice(7, 1, 0, 0), 1);  // depth buffer on: the order cannot matter
    camera = KvCreateCamera(kWidth, kHeight, nullptr);
    ASSERT_NE(camera, nullptr);
    KvSetCameraViewport(camera, 0, 0, kWidth, kHeight);
    KvSetCameraPosition(camera, 0, 0, 4);  // looking along -z at the origin
    KvSetCameraNearClipping(camera, 0.5f);
    KvSetCameraFarClipping(camera, 50);
    KvSetCameraBackColor(camera, 0.1f, 0.1f, 0.3f);
    ASSERT_EQ(KvControlDevice(7, 1, 0, 0), 1);
  }
  void TearDown() override {
    for (KvMaterial* m : materials) KvDestroyMaterial(m);
    KvCloseEngine();  // destroys the cameras, clumps and lights
    screenClose();
    KvTakeError();
  }

  KvMaterial* material(float r, float g, float b, int32_t lightSampling) {
    KvMaterial* m = KvCreateMaterial();
    KvSetMaterialColor(m, r, g, b);
    KvSetMaterialSurface(m, 0.25f, 0.75f, 0.3f);
    KvSetMaterialLightSampling(m, lightSampling);
    materials.push_back(m);
    return m;
  }

  // A unit cube centred on the origin; each face has its own material, and
  // faces are wound counter-clockwise seen from outside. With textured
  // faces every face has four corners of its own, mapping its texture whole;
  // room is left for one more quad.
  KvClump* cube(KvMaterial* const faces[6], bool texturedFaces = false) {
    KvClump* c = texturedFaces ? KvCreateClump(28, 7) : KvCreateClump(8, 6);
    const auto corner = [c](int32_t i) {
      return KvAddClumpVertex(c, (i & 1) ? 0.6f : -0.6f, (i & 2) ? 0.6f : -0.6f,
                              (i & 4) ? 0.6f : -0.6f);
    };
    if (!texturedFaces)
      for (int i = 0; i < 8; i++) corner(i);
    static const int32_t quads[6][4] = {
        {5, 6, 8, 7},  // +z
        {2, 1, 3, 4},  // -z
        {2, 4, 8, 6},  // +x
        {1, 5, 7, 3},  // -x
        {3, 7, 8, 4},  // +y
        {1, 2, 6, 5},  // -y
    };
    for (int f = 0; f < 6; f++) {
      int32_t indices[4] = {quads[f][0], quads[f][1], quads[f][2], quads[f][3]};
      if (texturedFaces)
        for (int k = 0; k < 4; k++) {
          indices[k] = corner(quads[f][k] - 1);
          KvSetVertexTextureCoordinates(c, indices[k], kSquareUv[k][0], kSquareUv[k][1]);
        }
      KvPolygon* p = KvAddClumpPolygon(c, 4, indices);
      KvSetPolygonMaterial(p, faces[f]);
    }
    return c;
  }

  // A white material of the texture, its light sampling, texture modes and
  // opacity.
  KvMaterial* textured(KvTexture* t, int32_t lightSampling, int32_t modes, float opacity) {
    KvMaterial* m = material(1, 1, 1, lightSampling);
    KvSetMaterialTexture(m, t);
    KvSetMaterialTextureModes(m, modes);
    KvSetMaterialOpacity(m, opacity);
    return m;
  }

  // A whole frame: what draw renders, shown on the screen.
  template <typename Draw>
  void frameOf(Draw draw) {
    KvInvalidateCamera(camera);
    KvClearCameraViewport(camera);
    KvBeginCameraUpdate(camera, 0);
    draw();
    KvEndCameraUpdate(camera);
    KvShowCameraRaster(camera, gdiScreenContext());
  }
  void frame(KvClump* clump) {
    frameOf([clump] { KvRenderClump(clump); });
  }

  KvCamera* camera = nullptr;
  std::vector<KvMaterial*> materials;
};

TEST_F(GoldenTest, LitCubeOfFacetAndVertexLitFaces) {
  KvCreateLight(1, 0.5f, -1.0f, 0.5f, 1.0f);  // the game's one directional light
  KvMaterial* faces[6] = {
      material(0.9f, 0.2f, 0.2f, 1), material(0.2f, 0.9f, 0.2f, 1), material(0.2f, 0.3f, 0.9f, 2),
      material(0.9f, 0.9f, 0.2f, 2), material(0.9f, 0.5f, 0.1f, 1), material(0.6f, 0.2f, 0.8f, 2),
  };
  KvClump* c = cube(faces);
  KvMatrix* turn = KvCreateMatrix();
  KvRotateMatrix(turn, 0, 1, 0, 35, 1);
  KvRotateMatrix(turn, 1, 0, 0, 25, 3);
  KvTransformClump(c, turn, 1);
  KvDestroyMatrix(turn);
  frame(c);
  const Screen& s = screenGet();
  // The cube covers the middle; the background shows at the corners.
  EXPECT_EQ(s.index[0], camera->backgroundIndex);
  EXPECT_NE(s.index[size_t(kHeight / 2) * kWidth + kWidth / 2], camera->backgroundIndex);
  EXPECT_TRUE(matchesGolden(goldenScreenFrame(s), 0xc2766699b922d571ull));
}

// A 128 x 128 texture whose texel (u, v) is texel(u, v), entered in the top
// dictionary (engine close destroys it).
template <typename Texel>
KvTexture* namedTexture(const char* name, Texel texel) {
  KvRaster* raster = KvCreateRaster(128, 128, 8);
  if (!raster) return nullptr;
  for (int32_t v = 0; v < 128; v++)
    for (int32_t u = 0; u < 128; u++) raster->pixels[int64_t(v) * raster->stride + u] = texel(u, v);
  KvTexture* texture = KvCreateTexture(raster);
  return texture ? KvNameTexture(name, texture) : nullptr;
}

// Bricks of 32 x 16 texels in two reds with grey mortar, every other course
// offset by half a brick.
KvTexture* bricksTexture() {
  const int32_t brickA = kvEngine->device.nearestColour(170, 60, 40);
  const int32_t brickB = kvEngine->device.nearestColour(120, 40, 30);
  const int32_t mortar = kvEngine->device.nearestColour(150, 150, 140);
  return namedTexture("BRICKS", [&](int32_t u, int32_t v) {
    const int32_t course = v / 16, shifted = u + (course % 2) * 16;
    if (v % 16 == 0 || shifted % 32 == 0) return uint8_t(mortar);
    return uint8_t((shifted / 32 + course) % 2 ? brickA : brickB);
  });
}

TEST_F(GoldenTest, TexturedLitClumpOfEveryAffineFamily) {
  KvCreateLight(1, 0.5f, -1.0f, -0.5f, 0.6f);
  // Bricks; a green and yellow checkerboard; a white ring on a transparent
  // ground.
  KvTexture* bricks = bricksTexture();
  const int32_t green = kvEngine->device.nearestColour(40, 160, 60);
  const int32_t yellow = kvEngine->device.nearestColour(220, 200, 60);
  KvTexture* checks = namedTexture("CHECKS", [&](int32_t u, int32_t v) {
    return uint8_t((u / 16 + v / 16) % 2 ? green : yellow);
  });
  const int32_t white = kvEngine->device.nearestColour(240, 240, 240);
  KvTexture* ring = namedTexture("RING", [&](int32_t u, int32_t v) {
    const int32_t du = u - 64, dv = v - 64, r2 = du * du + dv * dv;
    return uint8_t(r2 < 60 * 60 && r2 >= 36 * 36 ? white : 0);
  });
  ASSERT_TRUE(bricks && checks && ring);
  // Seen from the camera the cube shows its +z face on the right, its -x
  // face on the left and its top.
  KvMaterial* const faces[6] = {
      textured(checks, kKvVertexLit, kKvMaterialLit, 1),                     // +z
      textured(checks, kKvFacetLit, 0, 1),                                   // -z
      textured(bricks, kKvFacetLit, kKvMaterialLit, 1),                      // +x
      textured(bricks, kKvFacetLit, kKvMaterialLit | kKvMaterialFilter, 1),  // -x
      textured(checks, kKvFacetLit, kKvMaterialLit, 0.5f),                   // +y
      textured(bricks, kKvVertexLit, kKvMaterialLit, 0.5f),                  // -y
  };
  KvMaterial* cutOut = textured(ring, kKvFacetLit, kKvMaterialLit, 1);

  // The cube and a cut-out square standing before it.
  KvClump* c = cube(faces, true);
  int32_t front[4];
  const float square[4][2] = {{-0.3f, -0.9f}, {0.9f, -0.9f}, {0.9f, 0.3f}, {-0.3f, 0.3f}};
  for (int k = 0; k < 4; k++) {
    front[k] = KvAddClumpVertex(c, square[k][0], square[k][1], 1.1f);
    KvSetVertexTextureCoordinates(c, front[k], kSquareUv[k][0], kSquareUv[k][1]);
  }
  KvSetPolygonMaterial(KvAddClumpPolygon(c, 4, front), cutOut);

  KvMatrix* turn = KvCreateMatrix();
  KvRotateMatrix(turn, 0, 1, 0, 35, 1);
  KvRotateMatrix(turn, 1, 0, 0, 25, 3);
  KvTransformClump(c, turn, 1);
  KvDestroyMatrix(turn);
  KvSetCameraPosition(camera, 0, 0, 2.4f);  // nearer than the fixture's
  frame(c);
  const Screen& s = screenGet();
  EXPECT_EQ(s.index[0], camera->backgroundIndex);
  EXPECT_NE(s.index[size_t(kHeight / 2) * kWidth + kWidth / 2], camera->backgroundIndex);
  EXPECT_TRUE(matchesGolden(goldenScreenFrame(s), 0xb9e143a7a2eee0b1ull));
  EXPECT_EQ(KvGetError(), 0);
}

// Places a clump: scaled evenly, turned about y, then moved.
void place(KvClump* clump, float scale, float degrees, KvV3d at) {
  KvMatrix* m = KvCreateMatrix();
  KvScaleMatrix(m, scale, scale, scale, 1);
  KvRotateMatrix(m, 0, 1, 0, degrees, 3);
  KvTranslateMatrix(m, at.x, at.y, at.z, 3);
  KvTransformClump(clump, m, 1);
  KvDestroyMatrix(m);
}

TEST_F(GoldenTest, SceneOfCubesOnAChequeredGroundUnderTwoLights) {
  KvScene* scene = KvCreateScene();
  // A low sun and a warm lamp above the right of the ground.
  KvLight* sun = KvCreateLight(1, 0.4f, -1.0f, -0.6f, 0.5f);
  KvLight* lamp = KvCreateLight(2, 1.2f, 0.5f, 0.2f, 1.0f);
  KvSetLightColor(lamp, 1.0f, 0.8f, 0.5f);
  for (KvLight* l : {sun, lamp}) KvAddLightToScene(scene, l);

  // The ground is a backdrop of 4 x 4 vertex-lit squares: what stands on it
  // is drawn after it.
  KvMaterial* light = material(0.75f, 0.75f, 0.7f, 2);
  KvMaterial* dark = material(0.25f, 0.35f, 0.3f, 2);
  KvClump* ground = KvCreateClump(25, 16);
  for (int32_t k = 0; k < 25; k++)
    KvAddClumpVertex(ground, -3.6f + 1.8f * float(k % 5), -0.6f, 2.6f - 1.8f * float(k / 5));
  for (int32_t row = 0; row < 4; row++)
    for (int32_t column = 0; column < 4; column++) {
      const int32_t a = row * 5 + column + 1;  // nearer left corner
      int32_t corners[4] = {a, a + 1, a + 6, a + 5};
      KvPolygon* p = KvAddClumpPolygon(ground, 4, corners);
      KvSetPolygonMaterial(p, (row + column) % 2 ? dark : light);
    }
  KvSetClumpFlags(ground, kKvClumpBackdrop | kKvClumpBspOrder);
  KvAddClumpToScene(scene, ground);

  // Three cubes standing apart, and two through each other, which the
  // scene draws as one depth group.
  struct Standing {
    float r, g, b;
    float scale, degrees;
    KvV3d at;
  };
  const Standing standing[] = {
      {0.9f, 0.2f, 0.2f, 0.5f, 20, {-1.6f, -0.3f, -1.2f}},
      {0.2f, 0.8f, 0.3f, 0.7f, -15, {0.1f, -0.18f, -2.6f}},
      {0.2f, 0.4f, 0.9f, 0.4f, 45, {-0.5f, -0.36f, 0.2f}},
      {0.9f, 0.8f, 0.2f, 0.6f, 0, {1.1f, -0.24f, -0.7f}},
      {0.9f, 0.5f, 0.1f, 0.4f, 30, {1.35f, -0.3f, -0.3f}},
  };
  for (const Standing& c : standing) {
    KvMaterial* m = material(c.r, c.g, c.b, 1);
    KvMaterial* const faces[6] = {m, m, m, m, m, m};
    KvClump* clump = cube(faces);
    place(clump, c.scale, c.degrees, c.at);
    KvAddClumpToScene(scene, clump);
  }

  KvSetCameraViewwindow(camera, 0.8f, 0.6f);
  KvSetCameraPosition(camera, 0, 1.3f, 3.2f);
  KvPointCamera(camera, 0, -0.4f, -1);
  frameOf([scene] { ASSERT_EQ(KvRenderScene(scene), scene); });
  const Screen& s = screenGet();
  EXPECT_EQ(s.index[0], camera->backgroundIndex);  // the sky above the ground
  EXPECT_NE(s.index[size_t(kHeight - 1) * kWidth + kWidth / 2], camera->backgroundIndex);
  EXPECT_TRUE(matchesGolden(goldenScreenFrame(s), 0x993971f0846e2652ull));
}

TEST_F(GoldenTest, PerspectiveFloorToTheHorizonWithALitBox) {
  // A checkered floor 64 units deep with a grid line every 2 units, seen
  // from 1 unit above it, and a box of lit foreshortened faces standing on
  // it: the floor's lines must run straight to the horizon, texels neither
  // bending along a line nor swimming between the near and the far rows.
  KvCreateLight(1, 0.5f, -1.0f, -0.5f, 0.6f);
  const int32_t light = kvEngine->device.nearestColour(200, 190, 150);
  const int32_t dark = kvEngine->device.nearestColour(60, 90, 50);
  const int32_t line = kvEngine->device.nearestColour(30, 30, 30);
  KvTexture* floorTiles = namedTexture("FLOOR", [&](int32_t u, int32_t v) {
    if (u % 64 < 3 || v % 64 < 3) return uint8_t(line);
    return uint8_t(((u / 64) + (v / 64)) % 2 ? dark : light);
  });
  KvTexture* bricks = bricksTexture();
  ASSERT_TRUE(floorTiles && bricks);
  constexpr int32_t kLitForeshortened = kKvMaterialLit | kKvMaterialForeshorten;

  // The floor: y = -1, x from -32 to 32, z from 5 to -59, one texture every
  // 2 units (the engine's coordinates reach 32.0).
  KvClump* floor = KvCreateClump(4, 1);
  const float corners[4][2] = {{-32, 5}, {32, 5}, {32, -59}, {-32, -59}};
  int32_t indices[4];
  for (int k = 0; k < 4; k++) {
    indices[k] = KvAddClumpVertex(floor, corners[k][0], -1, corners[k][1]);
    KvSetVertexTextureCoordinates(floor, indices[k], (corners[k][0] + 32) / 2,
                                  (5 - corners[k][1]) / 2);
  }
  KvSetPolygonMaterial(KvAddClumpPolygon(floor, 4, indices),
                       textured(floorTiles, kKvFacetLit, kKvMaterialForeshorten, 1));

  // The box: vertex-lit and facet-lit faces, one filtered and one
  // translucent, standing on the floor and turned towards the camera.
  KvMaterial* const faces[6] = {
      textured(bricks, kKvVertexLit, kLitForeshortened, 1),                     // +z
      textured(bricks, kKvFacetLit, kLitForeshortened, 1),                      // -z
      textured(bricks, kKvFacetLit, kLitForeshortened, 1),                      // +x
      textured(bricks, kKvFacetLit, kLitForeshortened | kKvMaterialFilter, 1),  // -x
      textured(bricks, kKvVertexLit, kLitForeshortened, 0.6f),                  // +y
      textured(bricks, kKvFacetLit, kLitForeshortened, 1),                      // -y
  };
  KvClump* box = cube(faces, true);
  KvMatrix* place = KvCreateMatrix();
  KvRotateMatrix(place, 0, 1, 0, 30, 1);
  KvTranslateMatrix(place, 0.6f, -0.4f, 0.5f, 3);
  KvTransformClump(box, place, 1);
  KvDestroyMatrix(place);

  // From above the box's top, looking a little down.
  KvSetCameraPosition(camera, 0, 1.2f, 3.0f);
  KvTiltCamera(camera, 14);
  KvSetCameraFarClipping(camera, 100);
  KvInvalidateCamera(camera);
  KvClearCameraViewport(camera);
  KvBeginCameraUpdate(camera, 0);
  KvRenderClump(floor);
  KvRenderClump(box);
  KvEndCameraUpdate(camera);
  KvShowCameraRaster(camera, gdiScreenContext());
  const Screen& s = screenGet();
  // Sky above the horizon, floor below it.
  EXPECT_EQ(s.index[size_t(kHeight / 4) * kWidth + 4], camera->backgroundIndex);
  EXPECT_NE(s.index[size_t(kHeight - 4) * kWidth + 4], camera->backgroundIndex);
  EXPECT_TRUE(matchesGolden(goldenScreenFrame(s), 0x64d5a5842903ed22ull));
  EXPECT_EQ(KvGetError(), 0);
}

// The harness itself: the checksum covers the palette and every pixel, and a
// frame that does not match is written where the failure says, named after
// the test, with the expected frame beside it.
TEST(GoldenHarness, AMismatchLeavesTheFramesToLookAt) {
  Picture frame;
  frame.width = 3;
  frame.height = 2;
  frame.pixels = {0, 1, 2, 2, 1, 0};
  frame.palette.assign(256, Rgb{0, 0, 0});
  frame.palette[2] = {255, 128, 0};
  const uint64_t sum = goldenChecksum(frame);
  Picture recoloured = frame;
  recoloured.palette[200] = {0, 0, 1};  // an entry no pixel shows
  Picture repainted = frame;
  repainted.pixels[5] = 1;
  EXPECT_NE(goldenChecksum(recoloured), sum);
  EXPECT_NE(goldenChecksum(repainted), sum);
  EXPECT_NE(goldenChecksum(goldenRgbFrame(3, 2, {0, 1, 2, 3, 4, 5})),
            goldenChecksum(goldenRgbFrame(3, 2, {0, 1, 2, 3, 4, 6})));

  TempDir dir;
  const char* was = std::getenv("KV_GOLDEN_DIR");
  const std::string saved = was ? was : "";
  ::setenv("KV_GOLDEN_DIR", dir.path.c_str(), 1);
  EXPECT_TRUE(matchesGolden(frame, sum, "same"));
  const ::testing::AssertionResult result = matchesGolden(repainted, sum, "changed", &frame);
  if (was)
    ::setenv("KV_GOLDEN_DIR", saved.c_str(), 1);
  else
    ::unsetenv("KV_GOLDEN_DIR");
  EXPECT_FALSE(result);
  const std::string base = dir.path + "/GoldenHarness.AMismatchLeavesTheFramesToLookAt-";
  EXPECT_NE(std::string(result.message()).find(base + "changed.bmp"), std::string::npos)
      << result.message();
  for (const char* name : {"same", "changed", "changed-expected"}) {
    const std::string bitmap =
        dir.read(std::string("GoldenHarness.AMismatchLeavesTheFramesToLookAt-") + name + ".bmp");
    EXPECT_EQ(bitmap.substr(0, 2), "BM") << name;
  }
}

}  // namespace
