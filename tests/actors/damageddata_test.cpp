// The sample world with one damaged value: a flipped bit in a vertex of the
// player's model in the geometry file, a height that is not a number in the
// terrain file. The level loads and plays (under the address sanitizer a
// write past the screen's pixels would stop the run), and the view drawn
// through a camera on a raster with guard bytes around it leaves them
// untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/actors/actorplay_fixture.h"
#include "tools/guardedraster.h"
#include "tools/samplemodels.h"

namespace {

class DamagedWorldTest : public ActorPlayTest {
 protected:
  void TearDown() override {
    delete in;
    in = nullptr;
    ActorPlayTest::TearDown();
  }

  // A file of the sample world as written.
  static std::vector<uint8_t> sampleBytes(const std::string& name) {
    const std::string bytes = sampleWorldDirectory().read(name);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }

  // The sample world in a directory of its own with the damaged file, and
  // the test running there.
  void useWorldWith(const std::string& name, const std::vector<uint8_t>& bytes) {
    delete in;
    in = nullptr;
    namespace fs = std::filesystem;
    fs::copy(sampleWorldDirectory().path, copy.path,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    copy.write(name, std::string(bytes.begin(), bytes.end()));
    in = new ScopedChdir(copy.path);
  }

  // Level 1 loaded, what its load said, and the level played for a few
  // frames.
  static void playLevelOne(std::string* said = nullptr) {
    testing::internal::CaptureStderr();
    const int32_t mode = initPlay(1, 13);
    const std::string output = testing::internal::GetCapturedStderr();
    if (said) *said = output;
    ASSERT_EQ(mode, kModeLevelReady);
    enterScreenMode(startPlay());
    runPlayFrames(10);
  }

  // The view as the play camera sees it, drawn into a raster with guard
  // bytes around it; whether they hold.
  static bool viewKeepsToItsRaster() {
    GuardedRaster guarded(viewWidth, viewHeight);
    KvRaster* raster = guarded.makeRaster();
    KvCamera* camera = KvCreateCamera(viewWidth, viewHeight, raster);
    KvCamera* play = viewportCamera;
    EXPECT_NE(camera, nullptr);
    if (!camera || !play) return false;
    float w = 1, h = 1;
    KvGetCameraViewwindow(play, &w, &h);
    KvSetCameraViewwindow(camera, w, h);
    KvSetCameraViewport(camera, 0, 0, viewWidth, viewHeight);
    KvSetCameraNearClipping(camera, play->nearClip);
    KvSetCameraFarClipping(camera, play->farClip);
    KvTransformCamera(camera, KvGetCameraFrame(play), kKvCombineReplace);
    viewportCamera = camera;
    for (int32_t depthBuffer : {0, 1}) {
      KvControlDevice(kKvControlDepthBuffer, depthBuffer, 0, 0);
      KvInvalidateCamera(camera);
      KvClearCameraViewport(camera);
      KvBeginCameraUpdate(camera, 0);
      useShadeTables(levelShadeTables);
      drawTerrainView();
      useShadeTables(engineShadeTables);
      KvEndCameraUpdate(camera);
    }
    KvControlDevice(kKvControlDepthBuffer, 0, 0, 0);
    viewportCamera = play;
    KvDestroyCamera(camera);
    KvDestroyRaster(raster);
    return guarded.guardsHold();
  }

  TempDir copy;
  ScopedChdir* in = nullptr;
};

TEST_F(DamagedWorldTest, AFlippedBitInAVertexIsDrawnInsideTheRaster) {
  // The high bit of the exponent of the first vertex's x in the player's
  // third vertex list: the vertex lies some 10^38 out, far beyond the
  // model's corners as the file gives them.
  std::vector<uint8_t> geometry = sampleBytes("GEOMETRY.KVB");
  const size_t at = geometryVertexOffset(geometry, kGeometryPlayer, 2, 8, 0);
  ASSERT_NE(at, 0u);
  geometry[at] ^= 0x40;
  float x;
  const uint32_t word = bigEndianWordAt(geometry, at);
  std::memcpy(&x, &word, 4);
  ASSERT_GT(std::fabs(x), 1e37f);
  useWorldWith("GEOMETRY.KVB", geometry);
  playLevelOne();
  EXPECT_TRUE(viewKeepsToItsRaster());
}

TEST_F(DamagedWorldTest, AHeightThatIsNotANumberIsDrawnInsideTheRaster) {
  // On the land two cells east of the player's start, where the camera sees
  // it from the first frame.
  const LevelText text = sampleLevelText(1, 1);
  const int32_t sx = int32_t(text.starts[0].x), sz = int32_t(text.starts[0].z);
  struct Case {
    const char* what;
    uint32_t bits;
  };
  for (const Case c :
       {Case{"NaN", 0x7FC00000u}, Case{"+infinity", 0x7F800000u}, Case{"-infinity", 0xFF800000u}}) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> terrain = sampleBytes("TERRAIN8.KVB");
    const size_t at = terrainHeightOffset(terrain, 1, sx + 2, sz);
    ASSERT_NE(at, 0u);
    for (int i = 0; i < 4; i++) terrain[at + size_t(i)] = uint8_t(c.bits >> (24 - 8 * i));
    useWorldWith("TERRAIN8.KVB", terrain);
    std::string said;
    playLevelOne(&said);
    EXPECT_NE(said.find("TERRAIN8.KVB, section 1: heights that are not finite numbers are taken "
                        "as 0 (1 of them)"),
              std::string::npos)
        << said;
    EXPECT_TRUE(viewKeepsToItsRaster());
    leaveScreenMode();
    releaseplay();
  }
}

TEST_F(DamagedWorldTest, SoundFilesThatHoldNoSamplesAreSaid) {
  // The general samples' file emptied: its samples and the level's music are
  // missing, and the load says so, naming the file.
  useWorldWith("SOUND.KVB", {});
  std::string said;
  playLevelOne(&said);
  EXPECT_NE(said.find("SOUND.KVB: holds none of the samples looked for"), std::string::npos)
      << said;
  EXPECT_EQ(said.find("english\\SOUND.KVB: holds none"), std::string::npos)
      << "the voices' file holds its samples";
  EXPECT_TRUE(viewKeepsToItsRaster());
}

}  // namespace
