// A fixture for tests of the software device core: the colour-table fixture
// (which saves and restores the tables' inputs) with the core opened on the
// engine's device record at 8 bits per pixel, and cameras over memory
// rasters whose row tables the test owns.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/kv.h"
#include "engine/rasteriser/softdevice.h"
#include "tests/engine/rasteriser/table_fixture.h"

// A camera rendering into a memory raster of width x height bytes whose rows
// are |stride| apart (a negative stride stores the rows bottom-up, as the
// display device's bitmaps do). Every byte starts as fill.
struct MemoryCamera {
  std::vector<uint8_t> memory;
  std::vector<uint8_t*> rows;
  KvRaster raster{};
  KvCamera camera{};

  MemoryCamera(int32_t width, int32_t height, int32_t stride, uint8_t fill) {
    const int32_t pitch = stride < 0 ? -stride : stride;
    memory.assign(size_t(pitch) * size_t(height), fill);
    raster.pixels = stride < 0 ? memory.data() + size_t(pitch) * size_t(height - 1) : memory.data();
    raster.width = width;
    raster.height = height;
    raster.depth = 8;
    raster.stride = stride;
    rows.resize(size_t(height));
    KvFillRowTable(rows.data(), &raster);
    camera.raster = &raster;
    camera.deviceWord = reinterpret_cast<uintptr_t>(rows.data());
    camera.projection = 1;
    camera.viewportWidth = width;
    camera.viewportHeight = height;
  }
  MemoryCamera(const MemoryCamera&) = delete;
  MemoryCamera& operator=(const MemoryCamera&) = delete;

  uint8_t at(int32_t x, int32_t y) const { return rows[size_t(y)][x]; }
  void set(int32_t x, int32_t y, uint8_t v) { rows[size_t(y)][x] = v; }
};

class SoftCoreTest : public ColourTableTest {
 protected:
  void SetUp() override {
    ColourTableTest::SetUp();
    savedState = kvRasteriserState;
    savedDither = kvDitherTables;
    ASSERT_EQ(KvInitSoftDevice(&kvEngine->device, 0, 0, 8, 0), 1);
  }

  void TearDown() override {
    KvCloseSoftDevice();
    kvRasteriserState = savedState;
    kvDitherTables = savedDither;
    ColourTableTest::TearDown();
  }

  KvRasteriserState savedState;
  KvDitherTables savedDither;
};
