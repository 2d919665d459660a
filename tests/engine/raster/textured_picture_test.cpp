// A golden picture of affine textured polygons: facet-lit, vertex-lit,
// translucent, filtered and cut-out, depth-tested against each other, drawn
// through the Windows display device's draw slots into a camera raster and
// shown on the headless screen. The screen is compared by checksum with the
// picture that was looked at once; it is also written as a bitmap into the
// test's temporary folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "engine/kv.h"
#include "engine/raster/octree.h"
#include "engine/raster/softdevice.h"
#include "platform/gdi.h"
#include "platform/hostfile.h"
#include "platform/screen.h"
#include "platform/system.h"
#include "tools/imagewriter.h"

namespace {

constexpr int32_t kScreenWidth = 320;
constexpr int32_t kScreenHeight = 200;
constexpr int32_t kViewWidth = 160;
constexpr int32_t kViewHeight = 120;

// The screen's checksum when the picture was looked at.
constexpr uint64_t kGoldenScreen = 1990062255552532747ull;

uint64_t checksum(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

// A polygon over vertices it owns.
struct Face {
  std::vector<KvVertex> vertices;
  std::vector<unsigned char> storage;
  KvPolygon* polygon;

  struct Corner {
    int32_t x, y;   // pixels
    double u, v;    // texture widths (1.0 = 128 texels)
    double level;   // 0..31
    double depth;   // 0 far .. 1 near
  };

  Face(KvMaterial* material, std::initializer_list<Corner> corners, double facetLevel)
      : storage(sizeof(KvPolygon) + corners.size() * sizeof(KvVertex*)) {
    for (const Corner& c : corners) {
      KvVertex v{};
      v.screenX = c.x << 16;
      v.screenY = c.y << 16;
      v.u = int32_t(c.u * 65536.0);
      v.v = int32_t(c.v * 65536.0);
      v.light[0] = int32_t(c.level * 65536.0);
      v.depth = 0x04000000 + int32_t(c.depth * double(0x7FFFFC00 - 0x04000000));
      vertices.push_back(v);
    }
    polygon = new (storage.data()) KvPolygon{};
    polygon->material = material;
    polygon->colour[0] = int32_t(facetLevel * 65536.0);
    polygon->vertexCount = uint8_t(vertices.size());
    KvVertex** slots = polygon->vertices;
    for (size_t i = 0; i < vertices.size(); i++) slots[i] = &vertices[i];
  }
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
};

class TexturedPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KvTakeError();
    platformSetVersion(0);
    ASSERT_TRUE(screenOpen(kScreenWidth, kScreenHeight, 8, "test", "headless"));
    KvOptionPair pairs[] = {{1004, 8}};
    ASSERT_EQ(KvOpenEngine("MSWindows", 0, 1, pairs), 1);
  }
  void TearDown() override {
    for (KvMaterial* m : materials) KvDestroyMaterial(m);
    for (KvTexture* t : textures) KvDestroyTexture(t);
    if (camera) KvDestroyCamera(camera);
    if (KvIsEngineOpen()) KvCloseEngine();
    screenClose();
    KvTakeError();
  }

  // A texture whose texel (u, v) is texel(u, v).
  template <typename Texel>
  KvTexture* makeTexture(Texel texel) {
    KvRaster* raster = KvCreateRaster(128, 128, 8);
    if (!raster) return nullptr;
    for (int32_t v = 0; v < 128; v++)
      for (int32_t u = 0; u < 128; u++)
        raster->pixels[int64_t(v) * raster->stride + u] = texel(u, v);
    KvTexture* texture = KvCreateTexture(raster);
    if (texture) textures.push_back(texture);
    return texture;
  }

  KvMaterial* makeMaterial(KvTexture* texture, int32_t lightSampling, int32_t modes,
                           float opacity = 1.0f) {
    KvMaterial* m = KvCreateMaterial();
    if (!m) return nullptr;
    materials.push_back(m);
    KvSetMaterialGeometrySampling(m, kKvSolid);
    KvSetMaterialLightSampling(m, lightSampling);
    KvSetMaterialTexture(m, texture);
    KvSetMaterialTextureModes(m, modes);
    KvSetMaterialOpacity(m, opacity);
    return m;
  }

  static void draw(const Face& f) {
    kvEngine->device.drawDepthTested[f.polygon->material->renderIndex](f.polygon, 0);
  }

  // The screen as an 8-bit bitmap with the screen's palette.
  static std::vector<uint8_t> screenBitmap() {
    const Screen& s = screenGet();
    Picture p;
    p.width = s.width;
    p.height = s.height;
    p.bits = 8;
    p.pixels = s.index;
    for (const ScreenRgb& c : s.palette) p.palette.push_back({c.red, c.green, c.blue});
    return writeBitmap(p);
  }

  KvCamera* camera = nullptr;
  std::vector<KvMaterial*> materials;
  std::vector<KvTexture*> textures;
};

TEST_F(TexturedPictureTest, LitTranslucentFilteredAndCutOutPolygons) {
  camera = KvCreateCamera(kViewWidth, kViewHeight, nullptr);
  ASSERT_NE(camera, nullptr);
  ASSERT_EQ(KvSetCameraViewport(camera, 0, 0, kViewWidth, kViewHeight), camera);
  ASSERT_EQ(KvControlDevice(7, 1, 0, 0), 1);  // depth buffer on
  KvSetCameraBackColor(camera, 0.1f, 0.15f, 0.3f);

  // Bricks of 32 x 16 texels in two reds, with grey mortar; every other row
  // of bricks is offset by half a brick.
  const int32_t brickA = KvSoftNearestColor(170, 60, 40);
  const int32_t brickB = KvSoftNearestColor(120, 40, 30);
  const int32_t mortar = KvSoftNearestColor(150, 150, 140);
  KvTexture* bricks = makeTexture([&](int32_t u, int32_t v) {
    const int32_t course = v / 16;
    const int32_t shifted = u + (course % 2) * 16;
    if (v % 16 == 0 || shifted % 32 == 0) return uint8_t(mortar);
    return uint8_t((shifted / 32 + course) % 2 ? brickA : brickB);
  });
  // A checkerboard of 16-texel squares in green and yellow.
  const int32_t green = KvSoftNearestColor(40, 160, 60);
  const int32_t yellow = KvSoftNearestColor(220, 200, 60);
  KvTexture* checks = makeTexture([&](int32_t u, int32_t v) {
    return uint8_t((u / 16 + v / 16) % 2 ? green : yellow);
  });
  // A white ring on a transparent ground: texel 0 outside and inside it.
  const int32_t white = KvSoftNearestColor(240, 240, 240);
  KvTexture* ring = makeTexture([&](int32_t u, int32_t v) {
    const int32_t du = u - 64, dv = v - 64, r2 = du * du + dv * dv;
    return uint8_t(r2 < 60 * 60 && r2 >= 40 * 40 ? white : 0);
  });
  ASSERT_TRUE(bricks && checks && ring);

  KvMaterial* facetBricks = makeMaterial(bricks, kKvFacetLit, kKvMaterialLit);
  KvMaterial* vertexChecks = makeMaterial(checks, kKvVertexLit, kKvMaterialLit);
  KvMaterial* glass = makeMaterial(checks, kKvFacetLit, kKvMaterialLit, 0.5f);
  KvMaterial* filtered = makeMaterial(bricks, kKvFacetLit, kKvMaterialFilter);
  KvMaterial* cutOut = makeMaterial(ring, kKvVertexLit, kKvMaterialLit);
  for (KvMaterial* m : materials) ASSERT_NE(m, nullptr);

  // A brick floor (repeating twice across), a vertex-lit checkerboard wall
  // standing into it, a translucent pane before them, a magnified filtered
  // patch and a cut-out ring in front of everything.
  const Face floor(facetBricks,
                   {{0, 60, 0, 0, 0, 0.1}, {0, 120, 0, 1.5, 0, 0.3},
                    {160, 120, 2, 1.5, 0, 0.3}, {160, 60, 2, 0, 0, 0.1}},
                   22);
  const Face wall(vertexChecks,
                  {{10, 10, 0, 0, 28, 0.05}, {10, 100, 0, 1, 28, 0.4},
                   {90, 80, 1, 1, 4, 0.2}, {90, 20, 1, 0, 4, 0.05}},
                  0);
  const Face pane(glass,
                  {{50, 30, 0.25, 0.25, 0, 0.6}, {40, 90, 0.25, 0.75, 0, 0.6},
                   {110, 100, 0.75, 0.75, 0, 0.6}, {120, 40, 0.75, 0.25, 0, 0.6}},
                  18);
  const Face patch(filtered,
                   {{105, 5, 0, 0, 0, 0.5}, {105, 55, 0, 0.2, 0, 0.5},
                    {155, 55, 0.2, 0.2, 0, 0.5}, {155, 5, 0.2, 0, 0, 0.5}},
                   0);
  const Face rim(cutOut, {{70, 50, 0, 0, 30, 0.9}, {95, 115, 0.5, 1, 12, 0.9},
                          {150, 60, 1, 0, 20, 0.9}},
                 0);

  KvInvalidateCamera(camera);
  KvClearCameraViewport(camera);
  ASSERT_EQ(KvBeginCameraUpdate(camera, 0), camera);
  const KvRect whole = {0, 0, kViewWidth, kViewHeight};
  kvEngine->device.clearDepthRect(&whole);
  for (const Face* f : {&floor, &wall, &pane, &patch, &rim}) draw(*f);
  KvEndCameraUpdate(camera);
  ASSERT_EQ(KvShowCameraRaster(camera, gdiScreenContext()), camera);

  const std::vector<uint8_t> bitmap = screenBitmap();
  const std::string path = ::testing::TempDir() + "affine_picture.bmp";
  if (FILE* out = hostOpen(path.c_str(), "wb")) {
    std::fwrite(bitmap.data(), 1, bitmap.size(), out);
    std::fclose(out);
  }
  EXPECT_EQ(checksum(screenGet().index), kGoldenScreen) << "picture written to " << path;
  EXPECT_EQ(KvGetError(), 0);
}

}  // namespace
