// The whole display stack frame by frame: the engine renders a lit cube into
// the viewport's surface, a picture from a data file and a fill go on top,
// the palette fades in through the gamma table, and the viewport is shown
// stretched over the window. The same frames come out of the headless
// back-end and of SDL2 under its dummy video driver. Also: the rasteriser's
// shade tables swapped for a pair of the game's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/kv_rasteriser.h"
#include "tests/shell/display_fixture.h"
#include "tests/support/golden.h"
#include "tools/picturewriter.h"

namespace {

class WholeStack : public DisplayStack {
 protected:
  void TearDown() override {
    for (KvMaterial* m : materials) KvDestroyMaterial(m);
    materials.clear();
    DisplayStack::TearDown();
    setGamma(1.0f);
    platformSetFamily(kPlatformHeadless);
  }

  KvMaterial* material(float r, float g, float b, int32_t sampling) {
    KvMaterial* m = KvCreateMaterial();
    KvSetMaterialColor(m, r, g, b);
    KvSetMaterialSurface(m, 0.25f, 0.75f, 0.3f);
    KvSetMaterialLightSampling(m, sampling);
    materials.push_back(m);
    return m;
  }

  // A cube of six materials, centred on the origin.
  KvClump* cube() {
    KvClump* c = KvCreateClump(8, 6);
    for (int i = 0; i < 8; i++)
      KvAddClumpVertex(c, (i & 1) ? 0.6f : -0.6f, (i & 2) ? 0.6f : -0.6f, (i & 4) ? 0.6f : -0.6f);
    static const int32_t quads[6][4] = {{5, 6, 8, 7}, {2, 1, 3, 4}, {2, 4, 8, 6},
                                        {1, 5, 7, 3}, {3, 7, 8, 4}, {1, 2, 6, 5}};
    const float colours[6][3] = {{0.9f, 0.2f, 0.2f}, {0.2f, 0.9f, 0.2f}, {0.2f, 0.3f, 0.9f},
                                 {0.9f, 0.9f, 0.2f}, {0.9f, 0.5f, 0.1f}, {0.6f, 0.2f, 0.8f}};
    for (int f = 0; f < 6; f++) {
      int32_t indices[4] = {quads[f][0], quads[f][1], quads[f][2], quads[f][3]};
      KvPolygon* p = KvAddClumpPolygon(c, 4, indices);
      KvSetPolygonMaterial(p, material(colours[f][0], colours[f][1], colours[f][2], 1 + f % 2));
    }
    return c;
  }

  // A picture section: a ring of colour 200 on the key colour 0, 21 x 13.
  static KvRaster* readPicture() {
    ChunkWriter w;
    writePictureSection(w, makePictureSection(21, 13, 0, [](uint32_t x, uint32_t y) {
                          const int dx = int(x) - 10, dy = int(y) - 6;
                          const int d = dx * dx + dy * dy * 3;
                          return d >= 40 && d <= 100 ? 200 : 0;
                        }));
    KvMemoryBlock block = {w.bytes.data(), uint32_t(w.bytes.size())};
    KvStream* s = KvOpenStream(kKvStreamMemory, kKvStreamRead, &block);
    KvRaster* r = readImageChunk(s);
    KvCloseStream(s, nullptr);
    return r;
  }

  // Runs four frames on the back-end and gives each picture the window
  // presented.
  std::vector<Picture> runFrames(const char* backend) {
    std::vector<Picture> frames;
    openStack(640, 400, backend);
    if (HasFatalFailure()) return frames;
    openView(0);
    const float black[3] = {0.0f, 0.0f, 0.0f};
    KvSetEngineColor(black);
    setGamma(1.3f);
    resetPaletteFader();
    uint8_t palette[1024];
    EXPECT_NE(KvGetPaletteEntries(0, 256, palette), nullptr);
    fadePaletteTo(2.0f, palette, 1);

    KvCreateLight(1, 0.5f, -1.0f, 0.5f, 1.0f);
    KvClump* c = cube();
    KvMatrix* turn = KvCreateMatrix();
    KvRotateMatrix(turn, 1, 0, 0, 25, 1);
    KvTransformClump(c, turn, 1);
    setViewportRect(viewportCamera, 0, 0, 320, 200);
    KvSetCameraPosition(viewportCamera, 0, 0, 4);
    KvSetCameraNearClipping(viewportCamera, 0.5f);
    KvSetCameraFarClipping(viewportCamera, 50);
    KvSetCameraBackColor(viewportCamera, 0.1f, 0.1f, 0.3f);
    KvRaster* picture = readPicture();
    EXPECT_NE(picture, nullptr);
    const float yellow[3] = {1.0f, 1.0f, 0.0f};
    const int32_t fill = nearestDeviceColour(yellow);
    EXPECT_GE(fill, 10);

    for (int32_t f = 0; f < 4; f++) {
      stepPaletteFade(1.0f);
      KvRotateMatrix(turn, 0, 1, 0, 20, 1);
      KvTransformClump(c, turn, 3);
      EXPECT_EQ(beginViewportUpdate(), 1);
      KvInvalidateCamera(viewportCamera);
      KvClearCameraViewport(viewportCamera);
      KvRenderClump(c);
      endViewportUpdate();
      EXPECT_EQ(beginBlit(8, picture, viewportRaster, nullptr, nullptr, 0), 1);
      blitRectKeyed(0, 0, 10 + f * 30, 160, 21, 13);
      fillRect(280, 10, 30, 8, uint8_t(fill));
      endBlit();
      presentViewport();
      std::vector<uint32_t> rgb;
      EXPECT_TRUE(screenReadPresented(rgb));
      EXPECT_EQ(rgb.size(), 640u * 400u);
      frames.push_back(goldenRgbFrame(640, 400, rgb));
    }
    KvDestroyMatrix(turn);
    destroyRaster(picture);
    return frames;
  }

  // Each frame against its checksum.
  static void expectFrames(const std::vector<Picture>& frames, const std::vector<uint64_t>& sums) {
    ASSERT_EQ(frames.size(), sums.size());
    for (size_t f = 0; f < frames.size(); f++)
      EXPECT_TRUE(matchesGolden(frames[f], sums[f], "frame" + std::to_string(f)));
  }

  std::vector<KvMaterial*> materials;
};

// The frames' checksums: the fade half way, then whole; then the cube turns
// on under a steady palette. The pictures were looked at once.
const std::vector<uint64_t> kFrames = {0xeb6aff2e3061b0bdull, 0x99cabe7be1d60315ull,
                                       0x2230e722b01fb565ull, 0x2270fbb75abae249ull};

TEST_F(WholeStack, HeadlessFrames) {
  headlessClearCaptures();
  expectFrames(runFrames("headless"), kFrames);
  // Every frame was presented once, with its palette.
  const auto& captures = headlessCaptures();
  ASSERT_GE(captures.size(), 4u);
  EXPECT_NE(captures[captures.size() - 4].checksum, captures[captures.size() - 3].checksum);
}

TEST_F(WholeStack, TheSameFramesOnSdl) {
  if (!kSdlScreen) GTEST_SKIP() << "built without SDL2";
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  platformSetFamily(kPlatformReal);
  const std::vector<Picture> frames = runFrames("sdl");
  EXPECT_EQ(screenBackend(), kSdlScreen);
  expectFrames(frames, kFrames);
}

// The game shades the world with tables of its own: it points the
// rasteriser at them, and the engine builds into whatever they name.
TEST_F(WholeStack, TheRasteriserShadesThroughTheTablesItIsPointedAt) {
  openStack();
  openView(0);
  KvClump* quad = KvCreateClump(4, 1);
  KvAddClumpVertex(quad, -5, -5, 0);
  KvAddClumpVertex(quad, 5, -5, 0);
  KvAddClumpVertex(quad, 5, 5, 0);
  KvAddClumpVertex(quad, -5, 5, 0);
  int32_t indices[4] = {1, 2, 3, 4};
  KvSetPolygonMaterial(KvAddClumpPolygon(quad, 4, indices), material(0.8f, 0.3f, 0.2f, 1));
  setViewportRect(viewportCamera, 0, 0, 320, 200);
  KvSetCameraPosition(viewportCamera, 0, 0, 4);
  const auto draw = [&] {
    EXPECT_EQ(beginViewportUpdate(), 1);
    KvInvalidateCamera(viewportCamera);
    KvClearCameraViewport(viewportCamera);
    KvRenderClump(quad);
    endViewportUpdate();
    return pixelAt(viewportRaster, 160, 100);
  };
  const uint8_t engineColour = draw();

  KvShadeTable* savedShade = kvShadeTable;
  KvColourRampTable* savedRamp = kvColourRampTable;
  std::vector<uint8_t> engineShade(reinterpret_cast<uint8_t*>(savedShade),
                                   reinterpret_cast<uint8_t*>(savedShade) + 8192);
  std::vector<uint8_t> shadeBlock(8448, 0), rampBlock(4896, 0);
  const auto aligned = [](std::vector<uint8_t>& block) {
    return reinterpret_cast<uint8_t*>(
        (reinterpret_cast<uintptr_t>(block.data()) & ~uintptr_t(255)) + 256);
  };
  uint8_t* shade = aligned(shadeBlock);
  uint8_t* ramp = aligned(rampBlock);
  kvShadeTable = reinterpret_cast<KvShadeTable*>(shade);
  kvColourRampTable = reinterpret_cast<KvColourRampTable*>(ramp);
  float engineRgb[3];
  KvGetEngineColor(engineRgb);
  const float fog[3] = {0.5f, 0.0f, 0.0f};
  ASSERT_EQ(KvSetEngineColor(fog), 1);
  // The engine built the game's pair and left its own alone.
  EXPECT_NE(std::vector<uint8_t>(shade, shade + 8192), std::vector<uint8_t>(8192, 0));
  EXPECT_NE(std::vector<uint8_t>(ramp, ramp + 4640), std::vector<uint8_t>(4640, 0));
  EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(savedShade),
                                 reinterpret_cast<uint8_t*>(savedShade) + 8192),
            engineShade);
  // The spans read the ramps live.
  std::memset(ramp, 77, 4640);
  EXPECT_EQ(draw(), 77);
  kvShadeTable = savedShade;
  kvColourRampTable = savedRamp;
  EXPECT_EQ(draw(), engineColour);
  KvSetEngineColor(engineRgb);
}

}  // namespace
