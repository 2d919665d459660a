// Golden pictures: whole frames rendered through the Windows display device
// onto the headless screen, compared by checksum. Each picture was looked at
// once; KV_GOLDEN_DIR=folder writes them there as 8-bit bitmaps to look at
// again after a deliberate change.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/kv.h"
#include "platform/gdi.h"
#include "platform/screen.h"

namespace {

constexpr int32_t kWidth = 160, kHeight = 120;

uint32_t checksum(const Screen& s) {
  uint32_t h = 2166136261u;  // FNV-1a over the pixels and the palette they show
  auto mix = [&](uint8_t b) { h = (h ^ b) * 16777619u; };
  for (uint8_t p : s.index) mix(p);
  for (const ScreenRgb& c : s.palette) {
    mix(c.red);
    mix(c.green);
    mix(c.blue);
  }
  return h;
}

// Writes the screen as a bottom-up 8-bit bitmap.
void writeBitmap(const Screen& s, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  auto put16 = [&](uint32_t v) { std::fputc(int(v & 0xFF), f), std::fputc(int(v >> 8 & 0xFF), f); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  const uint32_t rowBytes = (uint32_t(s.width) + 3) & ~3u;
  const uint32_t offset = 14 + 40 + 1024;
  std::fputs("BM", f);
  put32(offset + rowBytes * uint32_t(s.height));
  put32(0);
  put32(offset);
  put32(40);
  put32(uint32_t(s.width));
  put32(uint32_t(s.height));
  put16(1);
  put16(8);
  for (int i = 0; i < 6; i++) put32(i == 4 || i == 5 ? 256 : 0);
  for (const ScreenRgb& c : s.palette) {
    std::fputc(c.blue, f);
    std::fputc(c.green, f);
    std::fputc(c.red, f);
    std::fputc(0, f);
  }
  for (int32_t y = s.height - 1; y >= 0; y--) {
    std::fwrite(&s.index[size_t(y) * size_t(s.width)], 1, size_t(s.width), f);
    for (uint32_t pad = uint32_t(s.width); pad < rowBytes; pad++) std::fputc(0, f);
  }
  std::fclose(f);
}

void keep(const char* name) {
  if (const char* dir = std::getenv("KV_GOLDEN_DIR")) writeBitmap(screenGet(), std::string(dir) + "/" + name + ".bmp");
}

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
  // faces are wound counter-clockwise seen from outside.
  KvClump* cube(KvMaterial* const faces[6]) {
    KvClump* c = KvCreateClump(8, 6);
    for (int i = 0; i < 8; i++)
      KvAddClumpVertex(c, (i & 1) ? 0.6f : -0.6f, (i & 2) ? 0.6f : -0.6f, (i & 4) ? 0.6f : -0.6f);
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
      KvPolygon* p = KvAddClumpPolygon(c, 4, indices);
      KvSetPolygonMaterial(p, faces[f]);
    }
    return c;
  }

  void frame(KvClump* clump) {
    KvInvalidateCamera(camera);
    KvClearCameraViewport(camera);
    KvBeginCameraUpdate(camera, 0);
    KvRenderClump(clump);
    KvEndCameraUpdate(camera);
    KvShowCameraRaster(camera, gdiScreenContext());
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
  keep("lit_cube");
  const Screen& s = screenGet();
  // The cube covers the middle; the background shows at the corners.
  EXPECT_EQ(s.index[0], camera->backgroundIndex);
  EXPECT_NE(s.index[size_t(kHeight / 2) * kWidth + kWidth / 2], camera->backgroundIndex);
  EXPECT_EQ(checksum(s), 0x7000b9e1u) << std::hex << checksum(s);
}

}  // namespace
