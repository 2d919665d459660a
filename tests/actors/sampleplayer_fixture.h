// The player tests over our sample world: its files written into a
// temporary working directory, the named textures of level 0's terrain set
// read into a dictionary of their own, and the geometry file there for the
// player's loader.
#pragma once

#include <string>
#include <vector>

#include "tests/actors/player_fixture.h"
#include "tests/support/tempdir.h"
#include "tools/sampleworld.h"

class SamplePlayerTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    std::string error;
    ASSERT_TRUE(writeSampleWorld(dir.path, error)) << error;
    KvTakeError();
    in = new ScopedChdir(dir.path);
    ASSERT_EQ(KvPushTextureDictionary(), 1);
    ASSERT_GT(loadNamedTextures(0), 0);
  }
  void TearDown() override {
    const uint32_t none[2] = {0, 0};
    loadGeometry(none, 1);
    closeDataFile();
    destroyTerrainTextures();
    KvPopTextureDictionary();
    delete in;
    in = nullptr;
    PlayerTest::TearDown();
  }

  // The bytes of a file of the working directory.
  std::vector<uint8_t> fileBytes(const std::string& path) const {
    const std::string bytes = dir.read(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }

  TempDir dir;
  ScopedChdir* in = nullptr;
};
