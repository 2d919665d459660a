// Decodes any bytes as an image file (Windows bitmap or Sun raster), read from
// memory. The first byte picks the options: bit 0 resamples to the texture
// size, set to 16 texels here (the game's device has 128: the code is the
// same, and smaller targets keep each run short). A decode must fail cleanly or give a raster whose
// every row lies in its pixels. Decoded images of modest size are then converted to 8-bit textures
// by the software device core, with the conversion flags in bits 1 to 3 of the first byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/kv.h"
#include "engine/rasteriser/softdevice.h"
#include "engine/rasteriser/tables.h"

static bool openEngine() {
  if (!KvOpenEngine("NullDevice", 0, 0, nullptr)) return false;
  // The null device's textures are 1 texel, too small to resample anything.
  kvEngine->device.textureWidth = 16;
  kvEngine->device.textureHeight = 16;
  // The software core's tables on a device record of its own, with the
  // engine palette from entry 10 and the colour octree built from it.
  static KvDevice soft;
  if (!KvInitSoftDevice(&soft, 0, 0, 8, 0)) return false;
  KvPutEnginePalette(10);
  KvBuildGammaTables();
  return true;
}

// Converts the image and reads every texel back.
static uint32_t convert(const KvRaster* image, int32_t flags) {
  KvRaster texture{};
  uint32_t sum = 0;
  if (KvSoftConvertImage(const_cast<KvRaster*>(image), &texture, flags)) {
    for (int32_t y = 0; y < texture.height; y++)
      for (int32_t x = 0; x < texture.width; x++)
        sum += texture.pixels[int64_t(y) * texture.stride + x];
  }
  KvSoftFreeRasterPixels(&texture);
  return sum;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool engineOpen = openEngine();
  if (!engineOpen || size < 2) return 0;
  const int32_t options = (data[0] & 1) ? kKvImageResample : 0;
  FILE* file = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "rb");
  if (!file) return 0;
  if (KvRaster* r = KvDecodeImageFile(file, options)) {
    uint32_t sum = 0;
    const int32_t rowBytes = r->width * (r->depth / 8);
    for (int32_t y = 0; y < r->height; y++)
      for (int32_t x = 0; x < rowBytes; x++) sum += r->pixels[int64_t(y) * r->stride + x];
    for (int32_t i = 0; i < r->paletteSize; i++) sum += r->palette[i];
    if (int64_t(r->width) * r->height <= 65536) sum += convert(r, (data[0] >> 1) & 7);
    if (sum == 0xFFFFFFFFu) std::puts("");  // keeps the reads
    KvDestroyRaster(r);
  }
  std::fclose(file);
  KvTakeError();
  return 0;
}
