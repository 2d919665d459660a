// Reads any bytes as a model chunk and a terrain section and draws one frame
// of each through the Windows display device's software rasteriser on the
// headless back-ends, into a raster with guard bytes around it: a write
// outside the raster traps.
//
// Bytes: four choices, then the stream. Choice 0: bit 0 the depth buffer,
// bit 1 the terrain of the last level (flat, no textures of its own) rather
// than an ordinary one. Choice 1: the model camera's distance (low nibble,
// in sizes of the model's box) and heading (high nibble, 16 steps). Choices
// 2 and 3: the terrain camera's column and row (low 6 bits) and its heading
// and height (the top 2 bits of each). The first "CLUM" of the stream is the
// model; the terrain readers then read their sub-chunks from where it ended,
// as from a level's section of the terrain file. The textures the sample
// world's models take by name are there, as the texture file would give
// them.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/kv.h"
#include "platform/headless.h"
#include "platform/screen.h"
#include "platform/system.h"
#include "shell/screen.h"
#include "tools/guardedraster.h"
#include "tools/samplemodels.h"
#include "world/datafile.h"
#include "world/grid.h"
#include "world/leveltable.h"
#include "world/lighting.h"
#include "world/view.h"

namespace {

constexpr int32_t kWidth = 320, kHeight = 200;
constexpr double kPi = 3.14159265358979323846;

GuardedRaster guarded(kWidth, kHeight);
KvCamera* camera = nullptr;

bool openEngine() {
  platformSetFamily(kPlatformHeadless);
  headlessReset();
  if (!screenOpen(kWidth, kHeight, 8, "draw", "headless")) return false;
  KvOptionPair pair = {1004, 8};
  if (!KvOpenEngine("MSWindows", 0, 1, &pair)) return false;
  kvEngine->device.textureWidth = 128;
  kvEngine->device.textureHeight = 128;
  KvSetShapePath("", 1);
  KvRaster* raster = guarded.makeRaster();
  camera = raster ? KvCreateCamera(kWidth, kHeight, raster) : nullptr;
  if (!camera) return false;
  KvSetCameraViewport(camera, 0, 0, kWidth, kHeight);
  KvSetCameraViewwindow(camera, 1.0f, float(double(kHeight) / kWidth));
  KvSetCameraNearClipping(camera, 0.015f);
  viewportCamera = camera;
  if (!allocateLevelShadeTables()) return false;
  setWorldLighting(1, 1);
  applyViewDetail(3);
  fillWaveTable();
  KvTakeError();
  return true;
}

// The textures models take by name, in the top dictionary: striped
// stand-ins of the texture file's.
void enterSharedTextures() {
  for (const std::string& name : kSampleSharedTextures) {
    KvRaster* raster = KvCreateRaster(128, 128, 8);
    if (!raster) continue;
    for (int32_t v = 0; v < 128; v++)
      for (int32_t u = 0; u < 128; u++)
        raster->pixels[int64_t(v) * raster->stride + u] = uint8_t(16 + ((u ^ v) & 31));
    KvTexture* texture = KvCreateTexture(raster);
    if (texture)
      KvNameTexture(name.c_str(), texture);
    else
      KvDestroyRaster(raster);
  }
}

void drawFrame(void (*draw)(void*), void* what) {
  KvInvalidateCamera(camera);
  KvClearCameraViewport(camera);
  KvBeginCameraUpdate(camera, 0);
  draw(what);
  KvEndCameraUpdate(camera);
  if (!guarded.guardsHold()) __builtin_trap();
}

// A value of the model's box, or 0 when the box holds no usable number.
double usable(float v) { return std::isfinite(v) && std::fabs(v) < 1e6f ? double(v) : 0.0; }

void drawModel(KvClump* clump, uint8_t choice) {
  KvV3d low{0, 0, 0}, high{0, 0, 0};
  KvGetClumpBoundingBox(clump, &low, &high);
  const double cx = (usable(low.x) + usable(high.x)) / 2, cy = (usable(low.y) + usable(high.y)) / 2,
               cz = (usable(low.z) + usable(high.z)) / 2;
  const double size =
      std::fmax(1.0, std::fmax(usable(high.x) - usable(low.x), usable(high.z) - usable(low.z)));
  const double distance = size * (0.5 + (choice & 15));
  const double heading = (choice >> 4) * kPi / 8;
  const double dx = std::sin(heading), dz = std::cos(heading), dy = -0.3;
  KvSetCameraPosition(camera, float(cx - dx * distance), float(cy - dy * distance),
                      float(cz - dz * distance));
  KvPointCamera(camera, float(dx), float(dy), float(dz));
  KvSetCameraFarClipping(camera, float(distance + 4 * size));
  drawFrame([](void* c) { KvRenderClump(static_cast<KvClump*>(c)); }, clump);
}

void drawTerrain(int32_t level, uint8_t across, uint8_t down) {
  readTerrainHeights(level);
  readSurfaceKinds(level);
  readTerrainTextures(level);
  completeWorldGridEdges();
  currentLevel = level;
  const int32_t x = across & 63, z = down & 63;
  const double heading = (across >> 6) * kPi / 2 + kPi / 6;
  const double dx = std::sin(heading), dz = std::cos(heading), dy = -0.15 - 0.2 * (down >> 6);
  const double height = usable(worldGrid[z][x].height) + 0.5 + (down >> 6);
  KvSetCameraPosition(camera, float(x + 0.5), float(height), float(z + 0.5));
  KvPointCamera(camera, float(dx), float(dy), float(dz));
  setViewRange();
  useShadeTables(levelShadeTables);
  drawFrame([](void*) { drawTerrainView(); }, nullptr);
  useShadeTables(engineShadeTables);
  destroyTerrainTextures();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = openEngine();
  if (!ready || size < 4) return 0;
  KvMemoryBlock block{data + 4, uint32_t(size - 4)};
  KvStream* stream = KvOpenStream(kKvStreamMemory, kKvStreamRead, &block);
  if (!stream) return 0;
  KvPushTextureDictionary();
  enterSharedTextures();
  KvControlDevice(kKvControlDepthBuffer, data[0] & 1, 0, 0);
  KvClump* clump = nullptr;
  if (KvFindChunk(stream, KvTag("CLUM")) && KvReadChunk(stream, KvTag("CLUM"), &clump, 0) &&
      clump) {
    drawModel(clump, data[1]);
    KvDestroyClump(clump);
  }
  KvTakeError();
  resetWorldGrid();
  dataStream = stream;
  drawTerrain(data[0] & 2 ? kLastLevel : 0, data[2], data[3]);
  dataStream = nullptr;
  KvCloseStream(stream, nullptr);
  KvPopTextureDictionary();
  KvTakeError();
  return 0;
}
