// Golden pictures: whole frames rendered through the Windows display device
// onto the headless screen, compared by checksum (tests/support/golden.h).
// Each picture was looked at once. The two boards, a quad for every routine
// of the rasteriser under a perspective and a parallel camera, are also
// checked pixel by pixel against values worked out from the routines' rules.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/clump.h"
#include "engine/kv.h"
#include "engine/rasteriser/dispatch.h"
#include "engine/rasteriser/softdevice.h"
#include "engine/rasteriser/tables.h"
#include "engine/rasteriser/textured.h"
#include "engine/rasteriser/untextured.h"
#include "engine/vertex.h"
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

// ---------------------------------------------------------------------------
// The boards: a quad for every routine of the rasteriser
// ---------------------------------------------------------------------------

// A 256 x 256 view of 8 x 5 quads facing the camera, each 24 pixels square,
// quad (c, q) with its top-left pixel at (33 c, 49 q + 8), so that the
// columns start at every column phase of the dither patterns and the rows
// at five of the row phases. The camera stands at
// distance 1 from them with a view window of 1 x 1: pixel (x, y) is the
// model point ((x - 128) / 128, (128 - y) / 128, 0) under both projections,
// so every corner lands on a whole pixel and every quad at depth 1.
constexpr int32_t kBoardSide = 256;
constexpr int32_t kQuadSide = 24;
constexpr int32_t kBoardColumns = 8, kBoardRows = 5;
constexpr int32_t quadLeft(int32_t c) { return 33 * c; }
constexpr int32_t quadTop(int32_t q) { return 49 * q + 8; }

// The quads' looks, by row: untextured; the affine opaque routines; the
// affine filtered and translucent ones; and the same two rows again with
// the foreshorten mode, which a perspective camera draws with the
// perspective routines and a parallel camera with the affine ones. Even
// columns are drawn in painter's order, odd ones depth-tested.
enum class Surface : uint8_t { kFlat, kSmooth, kTexture };
struct Look {
  Surface surface;
  int32_t lightSampling;
  int32_t modes;  // texture modes
  bool translucent;
};
constexpr int32_t kLit = kKvMaterialLit, kFilter = kKvMaterialFilter;
constexpr Look kUntexturedRow[kBoardColumns] = {
    {Surface::kFlat, kKvFacetLit, 0, false},    {Surface::kFlat, kKvFacetLit, 0, false},
    {Surface::kSmooth, kKvVertexLit, 0, false}, {Surface::kSmooth, kKvVertexLit, 0, false},
    {Surface::kFlat, kKvFacetLit, 0, true},     {Surface::kFlat, kKvFacetLit, 0, true},
    {Surface::kSmooth, kKvVertexLit, 0, true},  {Surface::kSmooth, kKvVertexLit, 0, true},
};
constexpr Look kOpaqueRow[kBoardColumns] = {
    {Surface::kTexture, kKvFacetLit, 0, false},
    {Surface::kTexture, kKvFacetLit, 0, false},
    {Surface::kTexture, kKvFacetLit, kLit, false},
    {Surface::kTexture, kKvFacetLit, kLit, false},
    {Surface::kTexture, kKvVertexLit, kLit, false},
    {Surface::kTexture, kKvVertexLit, kLit, false},
    {Surface::kTexture, kKvFacetLit, kFilter, false},
    {Surface::kTexture, kKvFacetLit, kFilter, false},
};
constexpr Look kFilteredAndTranslucentRow[kBoardColumns] = {
    {Surface::kTexture, kKvFacetLit, kLit | kFilter, false},
    {Surface::kTexture, kKvFacetLit, kLit | kFilter, false},
    {Surface::kTexture, kKvFacetLit, 0, true},
    {Surface::kTexture, kKvFacetLit, 0, true},
    {Surface::kTexture, kKvFacetLit, kLit, true},
    {Surface::kTexture, kKvFacetLit, kLit, true},
    {Surface::kTexture, kKvVertexLit, kLit, true},
    {Surface::kTexture, kKvVertexLit, kLit, true},
};

Look lookOf(int32_t c, int32_t q) {
  if (q == 0) return kUntexturedRow[c];
  Look look = (q % 2) ? kOpaqueRow[c] : kFilteredAndTranslucentRow[c];
  if (q >= 3) look.modes |= kKvMaterialForeshorten;
  return look;
}

// The untextured colours as the device colours them, worked out from their
// hue, saturation and value: red and blue fall on ramps of saturation class
// 2 (stored forwards), green and yellow on class 1 (stored reversed), all
// at level 23 (V = 1). Red (hue class 0) is ramp 2, blue (class 24) ramp 98,
// green (class 12) ramp 49 and yellow (class 5) ramp 21.
struct RampColour {
  float rgb[3];
  int32_t offset;  // the device colour's low half
};
constexpr RampColour kRampColours[kBoardColumns / 2] = {
    {{1, 0.25f, 0.25f}, 2 * 32 + 23},
    {{0.25f, 0.25f, 1}, 98 * 32 + 23},
    {{0.5f, 1, 0.5f}, 49 * 32 + 31 - 23},
    {{1, 1, 0.5f}, 21 * 32 + 31 - 23},
};

// The light the quads carry, as a prelit model keeps it: facet level 18.5;
// vertex level 6 down the left side and 18 down the right, so 6 + k / 2 at
// pixel column k of a quad (8.8 steps of 128).
constexpr int32_t kFacetLevel = 0x128000;
constexpr int32_t kLeftLevel = 0x60000, kRightLevel = 0x120000;

// The texture: a blue frame along u = 0 and v = 0, a transparent hole over
// texels 7..10 in both directions, and a checkerboard of 6-texel cells. The
// quads map texels 0..18 in both directions: 16.16 steps of 384 (0.75
// texel) a pixel and a row, from 256 (1/512 texel inside 0).
struct BoardColours {
  int32_t frame, light, dark;
};
uint8_t boardTexel(const BoardColours& k, int32_t u, int32_t v) {
  if (u == 0 || v == 0) return uint8_t(k.frame);
  if (u >= 7 && u <= 10 && v >= 7 && v <= 10) return 0;
  return uint8_t(((u / 6 + v / 6) % 2) ? k.dark : k.light);
}
constexpr float kQuadTexels = 18.0f / 128.0f;

// The pixels checked in every quad, (column, row) from its top-left pixel.
// Pixel k of row r lies in the quad's first triangle (A, C, D) when k > r,
// where the span starts at column r + 1, else in (A, B, C), starting at 0.
struct QuadPixel {
  int32_t k, r;
};
constexpr QuadPixel kCheckedPixels[] = {{0, 0}, {2, 2}, {11, 11}, {21, 16}, {7, 19}, {23, 23}};
constexpr size_t kChecks = std::size(kCheckedPixels);

// What a checked pixel shows, worked out from the formulas of its routine.
// Textured: the texel (column, row) it samples and its shade row (-1:
// unlit); the texel's own value 0 leaves the background. Untextured:
// column is the entry of the colour's ramp it reads. kStippled: the dither
// byte is not below the opacity (128), so the background stays.
//
// Texture coordinates: affine pixel k shows the packed u = 128 + 192 k
// (7.8) of its own position and row r the packed v = 128 + 192 (r + 1) of
// the row below; a perspective span group steps before each pixel and
// shows 16.16 u = 256 + 384 (k + 1), a perspective translucent loop
// 256 + 384 k, both with v = 256 + 384 (r + 1). The filtered routines add
// the pixel's dither byte b as their jitter: affine, b as a signed byte to
// u and its sign extension with the low byte XOR 0xAA to v, in 1/256 texel;
// perspective, b and b XOR 0xAA in 1/65536 of the texture (the painter
// groups' linear entries to u and v, the depth-tested ones to v and u).
// Dither bytes: the row word of the quad's top row (y AND 7), stepped
// R XOR (R >> 6) per row, XORed into the low byte of the column word at
// the span's first pixel (x AND 7), stepped D XOR (D >> 6) per pixel.
// Vertex-lit shade rows and smooth ramp entries are the integer part of the
// 8.8 level plus b / 256; flat: 18 (18.5 rounded down on a forward ramp)
// or 12 (trunc(31 - 18.5) on a reversed one).
struct Seen {
  int8_t column, row, shade;
};
constexpr Seen kStippled = {-2, -2, -2};

// A quad of a board: the routine it is labelled with and what its checked
// pixels show. Textured quads name their triangle routine, untextured ones
// their driver.
struct BoardQuad {
  const char* routine;
  KvTriangleFn triangle;
  KvDrawFn driver;
  Seen seen[kChecks];
};

const BoardQuad kPerspectiveBoard[kBoardRows * kBoardColumns] = {
    // Row 0
    {"KvDrawFlatPolygon",
     nullptr,
     KvDrawFlatPolygon,
     {{18, -1, -1}, {18, -1, -1}, {18, -1, -1}, {18, -1, -1}, {18, -1, -1}, {18, -1, -1}}},
    {"KvDrawFlatPolygonZ",
     nullptr,
     KvDrawFlatPolygonZ,
     {{18, -1, -1}, {18, -1, -1}, {18, -1, -1}, {18, -1, -1}, {18, -1, -1}, {18, -1, -1}}},
    {"KvDrawSmoothPolygon",
     nullptr,
     KvDrawSmoothPolygon,
     {{6, -1, -1}, {7, -1, -1}, {11, -1, -1}, {17, -1, -1}, {9, -1, -1}, {17, -1, -1}}},
    {"KvDrawSmoothPolygonZ",
     nullptr,
     KvDrawSmoothPolygonZ,
     {{6, -1, -1}, {7, -1, -1}, {12, -1, -1}, {16, -1, -1}, {10, -1, -1}, {18, -1, -1}}},
    {"KvDrawTranslucentFlatPolygon",
     nullptr,
     KvDrawTranslucentFlatPolygon,
     {{12, -1, -1}, {12, -1, -1}, {12, -1, -1}, kStippled, {12, -1, -1}, {12, -1, -1}}},
    {"KvDrawTranslucentFlatPolygonZ",
     nullptr,
     KvDrawTranslucentFlatPolygonZ,
     {kStippled, kStippled, kStippled, {12, -1, -1}, kStippled, kStippled}},
    {"KvDrawTranslucentSmoothPolygon",
     nullptr,
     KvDrawTranslucentSmoothPolygon,
     {{25, -1, -1}, {24, -1, -1}, {19, -1, -1}, kStippled, {21, -1, -1}, {13, -1, -1}}},
    {"KvDrawTranslucentSmoothPolygonZ",
     nullptr,
     KvDrawTranslucentSmoothPolygonZ,
     {kStippled, kStippled, kStippled, {14, -1, -1}, kStippled, kStippled}},
    // Row 1
    {"KvDrawUnlitTriangle",
     KvDrawUnlitTriangle,
     nullptr,
     {{0, 1, -1}, {2, 2, -1}, {8, 9, -1}, {16, 13, -1}, {5, 15, -1}, {17, 18, -1}}},
    {"KvDrawUnlitTriangleZ",
     KvDrawUnlitTriangleZ,
     nullptr,
     {{0, 1, -1}, {2, 2, -1}, {8, 9, -1}, {16, 13, -1}, {5, 15, -1}, {17, 18, -1}}},
    {"KvDrawFacetLitTriangle",
     KvDrawFacetLitTriangle,
     nullptr,
     {{0, 1, 18}, {2, 2, 18}, {8, 9, 18}, {16, 13, 18}, {5, 15, 18}, {17, 18, 18}}},
    {"KvDrawFacetLitTriangleZ",
     KvDrawFacetLitTriangleZ,
     nullptr,
     {{0, 1, 18}, {2, 2, 18}, {8, 9, 18}, {16, 13, 18}, {5, 15, 18}, {17, 18, 18}}},
    {"KvDrawVertexLitTriangle",
     KvDrawVertexLitTriangle,
     nullptr,
     {{0, 1, 6}, {2, 2, 7}, {8, 9, 12}, {16, 13, 16}, {5, 15, 10}, {17, 18, 18}}},
    {"KvDrawVertexLitTriangleZ",
     KvDrawVertexLitTriangleZ,
     nullptr,
     {{0, 1, 6}, {2, 2, 7}, {8, 9, 11}, {16, 13, 17}, {5, 15, 9}, {17, 18, 17}}},
    {"KvDrawFilteredUnlitTriangle",
     KvDrawFilteredUnlitTriangle,
     nullptr,
     {{0, 0, -1}, {1, 2, -1}, {8, 8, -1}, {16, 14, -1}, {5, 14, -1}, {17, 17, -1}}},
    {"KvDrawFilteredUnlitTriangleZ",
     KvDrawFilteredUnlitTriangleZ,
     nullptr,
     {{0, 2, -1}, {2, 3, -1}, {8, 10, -1}, {16, 12, -1}, {5, 16, -1}, {17, 19, -1}}},
    // Row 2
    {"KvDrawFilteredFacetLitTriangle",
     KvDrawFilteredFacetLitTriangle,
     nullptr,
     {{0, 1, 18}, {2, 3, 18}, {9, 10, 18}, {15, 12, 18}, {6, 16, 18}, {18, 19, 18}}},
    {"KvDrawFilteredFacetLitTriangleZ",
     KvDrawFilteredFacetLitTriangleZ,
     nullptr,
     {{0, 0, 18}, {1, 1, 18}, {8, 8, 18}, {16, 13, 18}, {5, 14, 18}, {17, 17, 18}}},
    {"KvDrawTranslucentUnlitTriangle",
     KvDrawTranslucentUnlitTriangle,
     nullptr,
     {{0, 1, -1}, {2, 2, -1}, {8, 9, -1}, kStippled, {5, 15, -1}, {17, 18, -1}}},
    {"KvDrawTranslucentUnlitTriangleZ",
     KvDrawTranslucentUnlitTriangleZ,
     nullptr,
     {kStippled, kStippled, kStippled, {16, 13, -1}, kStippled, kStippled}},
    {"KvDrawTranslucentFacetLitTriangle",
     KvDrawTranslucentFacetLitTriangle,
     nullptr,
     {{0, 1, 18}, {2, 2, 18}, {8, 9, 18}, kStippled, {5, 15, 18}, {17, 18, 18}}},
    {"KvDrawTranslucentFacetLitTriangleZ",
     KvDrawTranslucentFacetLitTriangleZ,
     nullptr,
     {kStippled, kStippled, kStippled, {16, 13, 18}, kStippled, kStippled}},
    {"KvDrawTranslucentVertexLitTriangle",
     KvDrawTranslucentVertexLitTriangle,
     nullptr,
     {{0, 1, 6}, {2, 2, 7}, {8, 9, 11}, kStippled, {5, 15, 9}, {17, 18, 17}}},
    {"KvDrawTranslucentVertexLitTriangleZ",
     KvDrawTranslucentVertexLitTriangleZ,
     nullptr,
     {kStippled, kStippled, kStippled, {16, 13, 16}, kStippled, kStippled}},
    // Row 3
    {"KvDrawUnlitPerspectiveTriangle",
     KvDrawUnlitPerspectiveTriangle,
     nullptr,
     {{1, 1, -1}, {2, 2, -1}, {9, 9, -1}, {17, 13, -1}, {6, 15, -1}, {18, 18, -1}}},
    {"KvDrawUnlitPerspectiveTriangleZ",
     KvDrawUnlitPerspectiveTriangleZ,
     nullptr,
     {{1, 1, -1}, {2, 2, -1}, {9, 9, -1}, {17, 13, -1}, {6, 15, -1}, {18, 18, -1}}},
    {"KvDrawFacetLitPerspectiveTriangle",
     KvDrawFacetLitPerspectiveTriangle,
     nullptr,
     {{1, 1, 18}, {2, 2, 18}, {9, 9, 18}, {17, 13, 18}, {6, 15, 18}, {18, 18, 18}}},
    {"KvDrawFacetLitPerspectiveTriangleZ",
     KvDrawFacetLitPerspectiveTriangleZ,
     nullptr,
     {{1, 1, 18}, {2, 2, 18}, {9, 9, 18}, {17, 13, 18}, {6, 15, 18}, {18, 18, 18}}},
    {"KvDrawVertexLitPerspectiveTriangle",
     KvDrawVertexLitPerspectiveTriangle,
     nullptr,
     {{1, 1, 6}, {2, 2, 7}, {9, 9, 12}, {17, 13, 16}, {6, 15, 10}, {18, 18, 18}}},
    {"KvDrawVertexLitPerspectiveTriangleZ",
     KvDrawVertexLitPerspectiveTriangleZ,
     nullptr,
     {{1, 1, 6}, {2, 2, 7}, {9, 9, 11}, {17, 13, 17}, {6, 15, 9}, {18, 18, 17}}},
    {"KvDrawFilteredUnlitPerspectiveTriangle",
     KvDrawFilteredUnlitPerspectiveTriangle,
     nullptr,
     {{1, 1, -1}, {3, 2, -1}, {9, 9, -1}, {17, 13, -1}, {6, 15, -1}, {18, 18, -1}}},
    {"KvDrawFilteredUnlitPerspectiveTriangleZ",
     KvDrawFilteredUnlitPerspectiveTriangleZ,
     nullptr,
     {{1, 1, -1}, {3, 2, -1}, {9, 9, -1}, {17, 13, -1}, {6, 15, -1}, {18, 18, -1}}},
    // Row 4
    {"KvDrawFilteredFacetLitPerspectiveTriangle",
     KvDrawFilteredFacetLitPerspectiveTriangle,
     nullptr,
     {{1, 1, 18}, {2, 3, 18}, {9, 9, 18}, {17, 13, 18}, {6, 15, 18}, {18, 18, 18}}},
    {"KvDrawFilteredFacetLitPerspectiveTriangleZ",
     KvDrawFilteredFacetLitPerspectiveTriangleZ,
     nullptr,
     {{1, 1, 18}, {2, 3, 18}, {9, 9, 18}, {17, 13, 18}, {6, 15, 18}, {18, 18, 18}}},
    {"KvDrawTranslucentUnlitPerspectiveTriangle",
     KvDrawTranslucentUnlitPerspectiveTriangle,
     nullptr,
     {{0, 1, -1}, {2, 2, -1}, {8, 9, -1}, kStippled, {5, 15, -1}, {17, 18, -1}}},
    {"KvDrawTranslucentUnlitPerspectiveTriangleZ",
     KvDrawTranslucentUnlitPerspectiveTriangleZ,
     nullptr,
     {kStippled, kStippled, kStippled, {16, 13, -1}, kStippled, kStippled}},
    {"KvDrawTranslucentFacetLitPerspectiveTriangle",
     KvDrawTranslucentFacetLitPerspectiveTriangle,
     nullptr,
     {{0, 1, 18}, {2, 2, 18}, {8, 9, 18}, kStippled, {5, 15, 18}, {17, 18, 18}}},
    {"KvDrawTranslucentFacetLitPerspectiveTriangleZ",
     KvDrawTranslucentFacetLitPerspectiveTriangleZ,
     nullptr,
     {kStippled, kStippled, kStippled, {16, 13, 18}, kStippled, kStippled}},
    {"KvDrawTranslucentVertexLitPerspectiveTriangle",
     KvDrawTranslucentVertexLitPerspectiveTriangle,
     nullptr,
     {{0, 1, 6}, {2, 2, 7}, {8, 9, 11}, kStippled, {5, 15, 9}, {17, 18, 17}}},
    {"KvDrawTranslucentVertexLitPerspectiveTriangleZ",
     KvDrawTranslucentVertexLitPerspectiveTriangleZ,
     nullptr,
     {kStippled, kStippled, kStippled, {16, 13, 16}, kStippled, kStippled}},
};

// Under a parallel camera the mask drops foreshorten: rows 3 and 4 fall back
// on the affine routines of rows 1 and 2. Their checked pixels then come out
// as those of rows 1 and 2: the dither bytes of rows 3 and 4 differ, but at
// these pixels they decide every stipple, jitter and shade row alike.
const BoardQuad& parallelQuad(int32_t c, int32_t q) {
  return kPerspectiveBoard[(q >= 3 ? q - 2 : q) * kBoardColumns + c];
}
const BoardQuad& perspectiveQuad(int32_t c, int32_t q) {
  return kPerspectiveBoard[q * kBoardColumns + c];
}

// Which entry of the rasteriser table each polygon's triangles reach: a
// table of routines that note the polygon and go on to the real entry.
std::map<const KvPolygon*, std::set<KvTriangleFn>> reached;

template <int32_t kSlice, int32_t kEntry>
void noteAndDraw(KvPolygon* polygon, KvVertex* a, KvVertex* b, KvVertex* c) {
  const KvTriangleFn routine = kKvRasteriserTable.entry[kSlice][kEntry];
  reached[polygon].insert(routine);
  routine(polygon, a, b, c);
}

template <int32_t kSlice, int32_t... kEntries>
constexpr std::array<KvTriangleFn, kKvRasteriserEntries> notingSlice(
    std::integer_sequence<int32_t, kEntries...>) {
  return {noteAndDraw<kSlice, kEntries>...};
}

template <int32_t... kSlices>
KvRasteriserTable notingTable(std::integer_sequence<int32_t, kSlices...>) {
  KvRasteriserTable t{};
  const std::array<std::array<KvTriangleFn, kKvRasteriserEntries>, kKvRasteriserSlices> slices = {
      notingSlice<kSlices>(std::make_integer_sequence<int32_t, kKvRasteriserEntries>())...};
  for (int32_t s = 0; s < kKvRasteriserSlices; s++)
    for (int32_t e = 0; e < kKvRasteriserEntries; e++) t.entry[s][e] = slices[size_t(s)][size_t(e)];
  return t;
}

class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KvTakeError();
    ASSERT_TRUE(screenOpen(kBoardSide, kBoardSide, 8, "board", "headless"));
    KvOptionPair pair = {1004, 8};
    ASSERT_EQ(KvOpenEngine("MSWindows", 0, 1, &pair), 1);
    ASSERT_EQ(KvControlDevice(7, 1, 0, 0), 1);  // depth testing on
    camera = KvCreateCamera(kBoardSide, kBoardSide, nullptr);
    ASSERT_NE(camera, nullptr);
    KvSetCameraViewport(camera, 0, 0, kBoardSide, kBoardSide);
    KvSetCameraPosition(camera, 0, 0, 1);
    KvSetCameraNearClipping(camera, 0.5f);
    KvSetCameraFarClipping(camera, 50);
    KvSetCameraBackColor(camera, 0.1f, 0.1f, 0.3f);
    colours = {kvEngine->device.nearestColour(40, 70, 170),
               kvEngine->device.nearestColour(230, 200, 60),
               kvEngine->device.nearestColour(190, 50, 40)};
    texture =
        namedTexture("BOARD", [this](int32_t u, int32_t v) { return boardTexel(colours, u, v); });
    ASSERT_NE(texture, nullptr);
    noting = notingTable(std::make_integer_sequence<int32_t, kKvRasteriserSlices>());
    kvRasteriserTable = &noting;
    reached.clear();
  }
  void TearDown() override {
    kvRasteriserTable = &kKvRasteriserTable;
    for (KvMaterial* m : materials) KvDestroyMaterial(m);
    KvCloseEngine();
    screenClose();
    KvTakeError();
  }

  KvMaterial* materialOf(const Look& look, int32_t c) {
    KvMaterial* m = KvCreateMaterial();
    materials.push_back(m);
    const RampColour& colour = kRampColours[c / 2];
    if (look.surface == Surface::kTexture) {
      KvSetMaterialColor(m, 1, 1, 1);
      KvSetMaterialTexture(m, texture);
      KvSetMaterialTextureModes(m, look.modes);
    } else {
      KvSetMaterialColor(m, colour.rgb[0], colour.rgb[1], colour.rgb[2]);
    }
    KvSetMaterialLightSampling(m, look.lightSampling);
    KvSetMaterialOpacity(m, look.translucent ? 0.5f : 1.0f);
    return m;
  }

  // Both clumps of the board: the painter-drawn columns and the
  // depth-tested ones, lit as a prelit model is (only when forced, and not
  // forced after the light is put in).
  void buildBoard() {
    painter = KvCreateClump(4 * 20, 20);
    depthTested = KvCreateClump(4 * 20, 20);
    KvSetClumpFlags(depthTested, kKvClumpDepthBuffered);
    for (int32_t q = 0; q < kBoardRows; q++)
      for (int32_t c = 0; c < kBoardColumns; c++) {
        KvClump* clump = c % 2 ? depthTested : painter;
        const Look look = lookOf(c, q);
        const int32_t left = quadLeft(c), top = quadTop(q);
        // A, B, C, D: top left, bottom left, bottom right, top right.
        const int32_t corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        int32_t indices[4];
        for (int k = 0; k < 4; k++) {
          const float x = float(left + kQuadSide * corners[k][0] - 128) / 128.0f;
          const float y = float(128 - top - kQuadSide * corners[k][1]) / 128.0f;
          indices[k] = KvAddClumpVertex(clump, x, y, 0);
          KvSetVertexTextureCoordinates(clump, indices[k], kQuadTexels * float(corners[k][0]),
                                        kQuadTexels * float(corners[k][1]));
        }
        KvPolygon* p = KvAddClumpPolygon(clump, 4, indices);
        ASSERT_NE(p, nullptr);
        KvSetPolygonMaterial(p, materialOf(look, c));
        quads[q][c] = p;
      }
    for (KvClump* clump : {painter, depthTested}) {
      KvSetClumpLightingRate(clump, 0);
      for (int32_t i = 1; i <= KvGetClumpNumPolygons(clump); i++)
        KvGetClumpPolygon(clump, i)->colour[0] = kFacetLevel;
      for (int32_t i = 1; i <= KvGetClumpNumVertices(clump); i++) {
        KvV3d at;
        KvGetVertexPosition(clump, i, &at);
        // The right side of every quad lies on an x of its own.
        const bool right = int32_t(std::lround(at.x * 128 + 128)) % 33 != 0;
        KvGetVertex(clump->vertices, i)->light[0] = right ? kRightLevel : kLeftLevel;
      }
      clump->forceRelight = 0;
    }
  }

  void drawBoard(uint32_t projection) {
    KvSetCameraProjection(camera, projection);
    buildBoard();
    KvInvalidateCamera(camera);
    KvClearCameraViewport(camera);
    KvBeginCameraUpdate(camera, 0);
    KvRenderClump(painter);
    KvRenderClump(depthTested);
    KvEndCameraUpdate(camera);
    KvShowCameraRaster(camera, gdiScreenContext());
  }

  // The labels, the checked pixels and depths of every quad.
  void checkBoard(const BoardQuad& (*quadAt)(int32_t c, int32_t q)) {
    const Screen& s = screenGet();
    const KvZBuffer& z = kvRasteriserState.zBuffer;
    ASSERT_NE(z.cells, nullptr);
    for (int32_t q = 0; q < kBoardRows; q++)
      for (int32_t c = 0; c < kBoardColumns; c++) {
        const BoardQuad& b = quadAt(c, q);
        SCOPED_TRACE(testing::Message() << b.routine << " at column " << c << ", row " << q);
        const KvPolygon* p = quads[q][c];
        const KvMaterial* m = p->material;
        const Look look = lookOf(c, q);
        const int32_t ri = m->renderIndex;
        if (b.triangle) {
          EXPECT_EQ(reached[p], std::set<KvTriangleFn>{b.triangle});
        } else {
          const KvDevice& d = kvEngine->device;
          EXPECT_EQ(c % 2 ? d.drawDepthTested[ri] : d.draw[ri], b.driver);
          EXPECT_EQ(m->deviceColour & 0xFFFF, uint32_t(kRampColours[c / 2].offset));
        }
        for (size_t i = 0; i < kChecks; i++) {
          const Seen& e = b.seen[i];
          const int32_t x = quadLeft(c) + kCheckedPixels[i].k, y = quadTop(q) + kCheckedPixels[i].r;
          int32_t want = int32_t(camera->backgroundIndex);
          if (e.column == kStippled.column) {
          } else if (look.surface != Surface::kTexture) {
            want = kvColourRampTable->bytes[(m->deviceColour & 0xFFE0) + uint32_t(e.column)];
          } else if (const uint8_t t = boardTexel(colours, e.column, e.row); t != 0) {
            want = e.shade < 0 ? t : kvShadeTable->bytes[e.shade * 256 + t];
          }
          EXPECT_EQ(s.index[size_t(y) * kBoardSide + size_t(x)], want) << "pixel " << i;
          // Depth-tested quads write the depth of their pixels: the clump's
          // own range is the one depth 1, where the depth is the far end,
          // 0x04000000. The depth buffer was cleared to 0 under the clump.
          if (c % 2) {
            const uint16_t depth = z.cells[size_t(y) * size_t(z.pitch / 2) + size_t(x)];
            EXPECT_EQ(depth, want == int32_t(camera->backgroundIndex) ? 0 : 0x0400)
                << "depth at pixel " << i;
          }
        }
      }
  }

  KvCamera* camera = nullptr;
  KvTexture* texture = nullptr;
  BoardColours colours{};
  KvClump* painter = nullptr;
  KvClump* depthTested = nullptr;
  KvPolygon* quads[kBoardRows][kBoardColumns] = {};
  KvRasteriserTable noting{};
  std::vector<KvMaterial*> materials;
};

TEST_F(BoardTest, EveryRoutineUnderAPerspectiveCamera) {
  drawBoard(kKvPerspective);
  checkBoard(perspectiveQuad);
  EXPECT_TRUE(matchesGolden(goldenScreenFrame(screenGet()), 0x69809a5d28b198ccull));
  EXPECT_EQ(KvGetError(), 0);
}

TEST_F(BoardTest, EveryRoutineUnderAParallelCamera) {
  drawBoard(kKvParallel);
  checkBoard(parallelQuad);
  EXPECT_TRUE(matchesGolden(goldenScreenFrame(screenGet()), 0xda93d3786f90d3acull));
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
