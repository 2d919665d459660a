/*
 * Implements a device for engine tests on top of the null device, optionally with the software
 * rasteriser. openTestEngine registers testDeviceEntry and opens the engine; the entry fills the
 * null device's slots and then replaces some. With softCore set, opening goes through softOpen,
 * which builds the tables and starts the core. The global testDevice carries settings in, and
 * counts and last arguments out.
 */
#include "tests/engine/testdevice.h"

#include <cstdlib>
#include <cstring>

#include "engine/rasteriser/dispatch.h"
#include "engine/rasteriser/softdevice.h"
#include "engine/rasteriser/tables.h"

// Set depth, textureSize and softCore before opening, because the entry reads them then.
// Conversion settings are read at each call.
TestDevice testDevice;

namespace {

KvDeviceCapabilities capabilities;
// The software core's query, to which the device passes the codes it does
// not answer.
int32_t (*coreQuery)(int32_t, void*, int32_t) = nullptr;

int32_t testQuery(int32_t code, void* buffer, int32_t size) {
  switch (code) {
    case 6:
    case 7: {
      if (!buffer || size < 4) return 0;
      int32_t value = code == 6 ? testDevice.firstSettable : testDevice.lastSettable;
      std::memcpy(buffer, &value, 4);
      return 1;
    }
    // Writes a pointer to the shared capabilities, not a copy, so the buffer needs only the size
    // of a pointer.
    case 12: {
      if (!buffer || size < int32_t(sizeof(void*))) return 0;
      KvDeviceCapabilities* caps = &capabilities;
      std::memcpy(buffer, &caps, sizeof caps);
      return 1;
    }
    default:
      return coreQuery ? coreQuery(code, buffer, size) : 0;
  }
}

// The null device's open, which accepts the option pair every device does.
int32_t (*nullOpen)(KvDevice*, intptr_t, int32_t, KvOptionPair*) = nullptr;

// Also undoes a partly finished softOpen. Clearing coreQuery stops testQuery from calling into a
// closed core.
int32_t softClose(KvDevice*) {
  KvCloseSoftDevice();
  KvFreeLogTables();
  coreQuery = nullptr;
  return 1;
}

int32_t softOpen(KvDevice* device, intptr_t argument, int32_t count, KvOptionPair* pairs) {
  nullOpen(device, argument, count, pairs);
  if (!KvBuildLogTables()) {
    KvFreeLogTables();
    return 0;
  }
  KvSetDeviceGamma(testDevice.gamma);
  std::memset(&kvDevicePalette, 0, sizeof kvDevicePalette);
  KvPutEnginePalette(10);
  if (!KvInitSoftDevice(device, 0, 0, int32_t(testDevice.depth), 0)) {
    softClose(device);
    return 0;
  }
  if (!KvFillDrawSlots(device, 0)) {
    softClose(device);
    return 0;
  }
  // Must follow the core's setup. Before it the slot holds testQuery, and saving that would make
  // the default case call itself without end.
  coreQuery = device->query;
  device->query = testQuery;
  device->shutdown = nullptr;
  device->close = softClose;
  KvBuildShadeTables();
  return 1;
}

KvRaster* testConvertImage(KvRaster* image, KvRaster* target, int32_t mode) {
  TestDevice& d = testDevice;
  d.converts++;
  d.lastMode = mode;
  d.lastImageDepth = image->depth;
  d.lastImageWidth = image->width;
  d.lastImageHeight = image->height;
  if (d.failConvert) return nullptr;
  // Rows are padded to a multiple of 4: width 5 gives stride 8.
  const int32_t stride = (image->width + 3) & ~3;
  // The extra byte keeps the request above zero for an empty image, where calloc may return null
  // and look like a failure.
  auto* pixels = static_cast<uint8_t*>(std::calloc(size_t(stride) * size_t(image->height) + 1, 1));
  if (!pixels) return nullptr;
  for (int32_t y = 0; y < image->height; y++) {
    const uint8_t* in = image->pixels + int64_t(y) * image->stride;
    for (int32_t x = 0; x < image->width; x++) {
      // Keeps the third byte of each colour: palette index 4 reads byte 14. Without a palette the
      // index itself is stored.
      uint8_t value = image->depth == 24 ? in[3 * x + 2]
                      : image->palette   ? image->palette[3 * in[x] + 2]
                                         : in[x];
      pixels[int64_t(y) * stride + x] = value;
    }
  }
  target->pixels = pixels;
  target->width = image->width;
  target->height = image->height;
  target->stride = stride;
  target->depth = d.convertDepth;
  target->flags |= kKvRasterModified;
  return target;
}

void testFreeRasterPixels(KvRaster* raster) {
  testDevice.freedPixels++;
  std::free(raster->pixels);
  // A second call then frees nothing, though it is still counted.
  raster->pixels = nullptr;
}

uint32_t testColourFromRgb(const int32_t* rgb) {
  for (int c = 0; c < 3; c++) testDevice.lastRgb[c] = rgb[c];
  return testDeviceColour(rgb[0], rgb[1], rgb[2]);
}

}  // namespace

// The null device's entry, with the slots this device implements replaced.
int32_t testDeviceEntry(KvDevice* d) {
  KvNullDeviceEntry(d);
  capabilities = KvDeviceCapabilities{};
  std::strcpy(capabilities.name, "TestDevice");
  capabilities.at(20) = 1;
  capabilities.at(21) = 2;
  capabilities.at(24) = testDevice.depth;
  capabilities.at(26) = testDevice.textureSize;
  d->depth = testDevice.depth;
  d->textureWidth = testDevice.textureSize;
  d->textureHeight = testDevice.textureSize;
  // Camera rasters stay as their caller made them.
  d->createCameraRaster = nullptr;
  coreQuery = nullptr;
  d->query = testQuery;
  // Saved before the next line can replace it, since softOpen calls it first.
  nullOpen = d->open;
  if (testDevice.softCore) d->open = softOpen;
  d->convertImage = testConvertImage;
  d->freeRasterPixels = testFreeRasterPixels;
  d->colourFromRgb = testColourFromRgb;
  return 1;
}

int32_t openTestEngine() {
  KvSetPlatformDeviceEntry("MSWindows", testDeviceEntry);
  return KvOpenEngine("MSWindows", 0, 0, nullptr);
}

void closeTestEngine() {
  // May be called when the engine never opened. The close comes before the entry is removed.
  if (KvIsEngineOpen()) KvCloseEngine();
  KvSetPlatformDeviceEntry("MSWindows", nullptr);
}
