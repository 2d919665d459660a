// A display device for engine tests, installed as "MSWindows": 8 bits per
// pixel and 128-texel textures like the game's device, an image conversion
// that can be watched, and switches that make its operations fail.
//
// With softCore set, its open does what the game's display device does with
// the software device core: log tables, display gamma, the engine palette
// from entry 10, KvInitSoftDevice, the draw slots without depth testing and
// the shade tables; the core's queries, controls and image conversion then
// answer, and its close closes the core.
#pragma once

#include <cstdint>

#include "engine/kv.h"

struct TestDevice {
  // Settings, read when the device is installed.
  uint32_t depth = 8;
  uint32_t textureSize = 128;
  int32_t firstSettable = 10;  // queries 6 and 7
  int32_t lastSettable = 245;
  bool failConvert = false;
  int32_t convertDepth = 8;  // the depth conversion gives its target
  bool softCore = false;
  float gamma = 1.0f;  // display gamma of the software core

  // What the device saw.
  int32_t converts = 0;
  int32_t lastMode = -1;
  int32_t lastImageDepth = 0;
  int32_t lastImageWidth = 0;
  int32_t lastImageHeight = 0;
  int32_t freedPixels = 0;
  int32_t lastRgb[3] = {-1, -1, -1};  // the 16.16 colour colourFromRgb was last given
};

// The device colour of a 16.16 colour: the top byte of each channel, red
// highest.
constexpr uint32_t testDeviceColour(int32_t red, int32_t green, int32_t blue) {
  return ((uint32_t(red) >> 8) << 16) | ((uint32_t(green) >> 8) << 8) | (uint32_t(blue) >> 8);
}

extern TestDevice testDevice;

// The device's entry. Its conversion writes, for every pixel, the third byte
// of the source colour (blue of a 24-bit pixel or of the palette entry an
// 8-bit pixel indexes), as an index copy does.
int32_t testDeviceEntry(KvDevice* device);

// Opens the engine on the test device with testDevice's settings as they are;
// 1 on success. closeTestEngine closes it and takes the entry away again.
int32_t openTestEngine();
void closeTestEngine();
