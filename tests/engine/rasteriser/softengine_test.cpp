// The software device core inside an open engine: opened by the display
// device's open, reached through the engine's device queries and controls,
// converting the images the engine reads, and closed by the device's close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/kv.h"
#include "engine/rasteriser/octree.h"
#include "engine/rasteriser/softdevice.h"
#include "engine/rasteriser/tables.h"
#include "tests/engine/rasteriser/table_fixture.h"
#include "tests/engine/testdevice.h"
#include "tests/support/tempdir.h"
#include "tools/imagewriter.h"

namespace {

class SoftEngineTest : public ::testing::Test {
 protected:
  TempDir dir;

  void SetUp() override {
    KvTakeError();
    saved.save();
    testDevice = TestDevice{};
    testDevice.softCore = true;
    ASSERT_EQ(openTestEngine(), 1);
    KvSetShapePath(dir.path.c_str(), 1);
  }

  void TearDown() override {
    KvSetShapePath("", 1);
    closeTestEngine();
    testDevice = TestDevice{};
    saved.restore();
    KvTakeError();
  }

  SavedColourInputs saved;
};

TEST_F(SoftEngineTest, OpenBuildsTheTablesAndCloseFreesThem) {
  EXPECT_EQ(kvEngine->device.depth, 8u);
  EXPECT_EQ(kvEngine->device.maxPolygonVertices, 32u);
  ASSERT_NE(kvShadeTable, nullptr);
  ASSERT_NE(kvColourRampTable, nullptr);
  ASSERT_NE(kvDivisionTable, nullptr);
  ASSERT_NE(kvLogTables.exponent, nullptr);
  // The engine palette from entry 10, and tables built from it: white at
  // the top of the grey ramp.
  EXPECT_EQ(kvDevicePalette.red[10], 0);
  EXPECT_GT(kvDevicePalette.red[32], 200);
  const uint8_t top = kvColourRampTable->bytes[4608 + 31];
  EXPECT_GT(kvDevicePalette.red[top], 240);
  EXPECT_GT(kvDevicePalette.blue[top], 240);

  closeTestEngine();
  EXPECT_EQ(kvShadeTable, nullptr);
  EXPECT_EQ(kvColourRampTable, nullptr);
  EXPECT_EQ(kvDivisionTable, nullptr);
  EXPECT_EQ(kvLogTables.exponent, nullptr);
  EXPECT_EQ(kvColorOctree.root, nullptr);
}

TEST_F(SoftEngineTest, QueriesAndControlsThroughTheEngine) {
  float light = 0;
  ASSERT_EQ(KvQueryDevice(8, &light, 4), 1);
  EXPECT_EQ(light, 31.0f);
  int32_t value = 0;
  ASSERT_EQ(KvQueryDevice(9, &value, 4), 1);
  EXPECT_EQ(value, 0x7FFFFF00);
  ASSERT_EQ(KvQueryDevice(6, &value, 4), 1);  // answered by the device itself
  EXPECT_EQ(value, 10);
  EXPECT_EQ(KvQueryDevice(4, &value, 4), 0);

  // The game's palette fader: entries set one by one, then one rebuild.
  uint8_t rgb[4] = {255, 255, 255, 0};
  ASSERT_EQ(KvControlDevice(10, 240, reinterpret_cast<intptr_t>(rgb), 4), 1);
  ASSERT_EQ(KvControlDevice(12, 0, 0, 0), 1);
  EXPECT_EQ(kvColourRampTable->bytes[4608 + 31], 240);  // pure white, only there
  // Taken out of the matching, it is no longer chosen after the rebuild.
  int32_t off = 0;
  ASSERT_EQ(KvControlDevice(14, 240, reinterpret_cast<intptr_t>(&off), 4), 1);
  ASSERT_EQ(KvControlDevice(12, 0, 0, 0), 1);
  EXPECT_NE(kvColourRampTable->bytes[4608 + 31], 240);
  int32_t flag = -1;
  ASSERT_EQ(KvControlDevice(13, 240, reinterpret_cast<intptr_t>(&flag), 4), 1);
  EXPECT_EQ(flag, 0);
}

// Squared distance of a colour to a palette entry (gamma 1.0: display and
// linear components coincide).
int32_t distance(const Rgb& c, int32_t entry) {
  const int32_t d[3] = {c[0] - kvDevicePalette.red[entry], c[1] - kvDevicePalette.green[entry],
                        c[2] - kvDevicePalette.blue[entry]};
  return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

TEST_F(SoftEngineTest, ImagesConvertToNearestEntries) {
  Picture p;
  p.width = 7;
  p.height = 5;
  p.bits = 8;
  for (int32_t i = 0; i < 256; i++)
    p.palette.push_back({uint8_t(i * 37), uint8_t(255 - i), uint8_t((i * i) >> 8)});
  for (int32_t y = 0; y < p.height; y++)
    for (int32_t x = 0; x < p.width; x++) p.pixels.push_back(uint8_t(x * 29 + y * 7));
  const std::vector<uint8_t> bytes = writeBitmap(p);
  dir.write("picture.bmp", std::string(bytes.begin(), bytes.end()));

  KvRaster* texture = KvReadDeviceImage("picture", 0);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->depth, 8);
  EXPECT_EQ(texture->width, 7);
  EXPECT_EQ(texture->stride, 8);
  EXPECT_TRUE(texture->flags & kKvRasterDevicePixels);
  for (int32_t y = 0; y < p.height; y++)
    for (int32_t x = 0; x < p.width; x++) {
      const Rgb c = p.palette[p.index(x, y)];
      int32_t best = 1 << 30;
      for (int32_t e = 0; e < 256; e++)
        if (KvIsColorMatchable(e) == 2) best = std::min(best, distance(c, e));
      const uint8_t got = texture->pixels[int64_t(y) * texture->stride + x];
      ASSERT_EQ(KvIsColorMatchable(got), 2);
      ASSERT_EQ(distance(c, got), best) << x << "," << y;
    }
  EXPECT_EQ(KvDestroyRaster(texture), 1);  // the pixels go back through the core
}

TEST_F(SoftEngineTest, DitheredTrueColourImages) {
  Picture p;
  p.width = 9;
  p.height = 4;
  p.bits = 24;
  for (int32_t y = 0; y < p.height; y++)
    for (int32_t x = 0; x < p.width; x++)
      p.pixels.insert(p.pixels.end(), {uint8_t(x * 28), uint8_t(y * 60), 128});
  const std::vector<uint8_t> bytes = writeBitmap(p);
  dir.write("true.bmp", std::string(bytes.begin(), bytes.end()));
  KvRaster* texture = KvReadDeviceImage("true", kKvImageDitherTrueColour | kKvImageGamma);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->depth, 8);
  EXPECT_EQ(texture->width, 9);
  EXPECT_EQ(texture->stride, 12);
  for (int32_t y = 0; y < p.height; y++)
    for (int32_t x = 0; x < p.width; x++)
      ASSERT_EQ(KvIsColorMatchable(texture->pixels[int64_t(y) * texture->stride + x]), 2);
  EXPECT_EQ(KvDestroyRaster(texture), 1);
}

}  // namespace
