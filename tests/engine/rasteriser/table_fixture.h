// A fixture for tests of the rasteriser's colour tables: it saves every
// process-wide input of the table builders and restores it afterwards, and
// gives the builders an 8-bit device whose nearest-colour slot is the octree.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "engine/kv.h"
#include "engine/rasteriser/octree.h"
#include "engine/rasteriser/tables.h"

// The process-wide inputs of the table builders that tests change: the
// device palette, gamma, ramp shape and matchable set.
struct SavedColourInputs {
  KvDevicePalette palette;
  float gamma;
  float knee;
  int32_t sine;
  KvMatchableSet matchable;

  void save() {
    palette = kvDevicePalette;
    gamma = kvDeviceGamma;
    knee = kvRampKnee;
    sine = kvRampSine;
    matchable = kvMatchableSet;
  }
  void restore() const {
    kvDevicePalette = palette;
    kvDeviceGamma = gamma;
    kvRampKnee = knee;
    kvRampSine = sine;
    kvMatchableSet = matchable;
  }
};

class ColourTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KvTakeError();
    saved.save();
    std::memcpy(savedColour, kvEngine->colour, sizeof savedColour);
    std::memcpy(&savedDevice, &kvEngine->device, sizeof savedDevice);
    kvEngine->device.depth = 8;
    kvEngine->device.nearestColour = KvSoftNearestColor;
    kvEngine->colour[0] = kvEngine->colour[1] = kvEngine->colour[2] = 0;
    ASSERT_EQ(KvAllocShadeTables(), 1);
  }

  void TearDown() override {
    KvFreeShadeTables();
    KvDestroyColorOctree();
    saved.restore();
    std::memcpy(kvEngine->colour, savedColour, sizeof savedColour);
    std::memcpy(&kvEngine->device, &savedDevice, sizeof savedDevice);
    KvTakeError();
  }

  static void setEntry(int32_t entry, uint8_t r, uint8_t g, uint8_t b) {
    kvDevicePalette.red[entry] = r;
    kvDevicePalette.green[entry] = g;
    kvDevicePalette.blue[entry] = b;
  }

  // Every entry i is the grey (i, i, i), and every entry is matchable.
  static void useGreyPalette() {
    for (int32_t i = 0; i < 256; i++) setEntry(i, uint8_t(i), uint8_t(i), uint8_t(i));
    for (uint32_t& w : kvMatchableSet.word) w = 0xFFFFFFFFu;
  }

  static void setEngineColour(int32_t r, int32_t g, int32_t b) {
    kvEngine->colour[0] = r;
    kvEngine->colour[1] = g;
    kvEngine->colour[2] = b;
  }

  SavedColourInputs saved;
  int32_t savedColour[3];
  KvDevice savedDevice;
};
