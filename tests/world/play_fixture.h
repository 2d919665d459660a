// The play tests' fixture: the program's own start-up on the headless
// back-ends (window, engine on the Windows display device, display wrapper,
// viewport, sound) in a directory holding our sample world, so that a level
// loads, plays and draws as it does in the program. The stub families of the
// world fixture can be plugged in, with a stub player family whose fields
// the play screen reads and writes. Everything is shut down and checked for
// leaks after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/kv.h"
#include "platform/headless.h"
#include "platform/input.h"
#include "platform/screen.h"
#include "platform/sound.h"
#include "platform/surfaces.h"
#include "platform/system.h"
#include "shell/clock.h"
#include "shell/display.h"
#include "shell/entry.h"
#include "shell/gamma.h"
#include "shell/language.h"
#include "shell/modes.h"
#include "shell/random.h"
#include "shell/screen.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/transport.h"
#include "tests/support/golden.h"
#include "tests/support/tempdir.h"
#include "tests/world/world_fixture.h"
#include "tools/sampleworld.h"
#include "world/backdrop.h"
#include "world/camerarig.h"
#include "world/datafile.h"
#include "world/hud.h"
#include "world/leveldesc.h"
#include "world/levels.h"
#include "world/leveltable.h"
#include "world/lighting.h"
#include "world/play.h"
#include "world/players.h"
#include "world/playstandins.h"
#include "world/view.h"
#include "world/weapons.h"

// The sample world, written once for all the play tests.
inline TempDir& sampleWorldDirectory() {
  static TempDir dir;
  static const bool written = [] {
    std::string error;
    const bool ok = writeSampleWorld(dir.path, error);
    if (!ok) ADD_FAILURE() << error;
    KvTakeError();
    return ok;
  }();
  (void)written;
  return dir;
}

inline std::vector<std::string> playerCalls;

// Frames the stub thinks ran, by name, in order.
inline std::vector<std::string> thinkLog;
inline void loggedThink(GameObject* object) { thinkLog.push_back(stubName(object)); }

// A block model in the level scene: a box of the size (width, height,
// depth) around the centre, facet-lit in one colour.
inline KvClump* blockModel(float r, float g, float b, KvV3d size, KvV3d centre) {
  KvBeginModel();
  KvBeginClump();
  KvSetHints(0);
  KvSetColor(r, g, b);
  KvSetSurface(0.4f, 0.6f, 0.0f);
  KvSetLightSampling(kKvFacetLit);
  KvBeginTransform();
  KvTranslate(centre.x, centre.y, centre.z);
  KvAddModelBlock(size.x, size.y, size.z);
  KvEndTransform();
  KvClump* clump = KvEndClump(nullptr);
  KvEndModel();
  if (clump && levelScene) KvAddClumpToScene(levelScene, clump);
  return clump;
}

// Counts the Windows device's draw calls while set.
inline int32_t* drawCounter = nullptr;

class PlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TempDir& world = sampleWorldDirectory();
    here = new ScopedChdir(world.path);
    platformSetFamily(kPlatformHeadless);
    headlessReset();
    surfacesSetOfferedModes(surfacesDefaultModes());
    inputReset();
    KvTakeError();
    savedRandom = bsdRandomState;
    bsdSrandom(1);  // every play test draws the same sequence, whatever ran before
    readSettings();
    fullScreen = 0;
    appActive = 1;
    soundEnabled = 1;
    localPlayerIndex = 0;
    networkGame = 0;
    isHost = 0;
    playerCount = 1;
    resetCursorState();
    ASSERT_EQ(startUp(1, 5), 1);
    resetPaletteFader();
    frameDelta = 1.0f;
    gameClock = 100.0;
    // The clock goes back for every test, which the program's never does:
    // the animated textures' last step goes back with it to its start.
    lastTextureStep = 0.0f;
    resetLevelState();
    loadedContent[0] = loadedContent[1] = 0;
    paused = 0;
    viewSize = 1.0f;
    viewMode = 0;
    orbit = OrbitState{};
    hudForm = HudForm{};
    hudShakeIndex = 0;
    missileCamera = 0;
    cameraMissile = nullptr;
    fullRedrawFrames = 0;
    stubShared = StubShared{};
    stubShare = FamilyShare{};
    stubLog.clear();
    thinkLog.clear();
    playerCalls.clear();
    installPlayScreen();
  }

  void TearDown() override {
    if (ScreenMode == kModePlay || ScreenMode == kModeVideo) leaveScreenMode();
    releaseplay();
    ScreenMode = kModeNone;
    shutDown();
    unregisterStubRows();
    playerHooks = PlayerHooks{};
    playHooks = PlayHooks{};
    frontEndHooks = FrontEndHooks{};
    viewHooks = ViewHooks{};
    levelHooks = LevelFamilyHooks{};
    traceMarkerHook = nullptr;
    for (int32_t f = 0; f < kGeometryFamilyCount; f++) registerGeometryLoader(f, nullptr);
    EXPECT_EQ(surfacesLiveObjects(), 0);
    EXPECT_EQ(soundLiveVoices(), 0);
    unloadLanguage();
    bsdRandomState = savedRandom;
    paused = 0;
    quitFlag = 0;
    platformClearFailures();
    headlessReset();
    inputReset();
    KvTakeError();
    delete here;
  }

  // Every row of the registry and the players get the stub family; the
  // players are whole player records with their status blocks.
  static void registerStubFamilies() {
    registerStubRows();
    for (StubRecord& r : stubPlayers) {
      r.player.status = &r.playerStatus;
      r.player.health = 100.0f;
      r.playerStatus.energy = 1.0f;
    }
  }

  // Level 0 loaded and in play, the fade over.
  static void playLevelZero() {
    ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
    enterScreenMode(startPlay());
    stepPaletteFade(10.0f);
  }

  static GameObject* object(uint32_t row, uint32_t index) { return &stubRows[row][index].object; }
  static GameObject* player(uint32_t index) { return &stubPlayers[index].object; }
  // A stub player record's player part; its status is its own block.
  static PlayerObject& playerPart(uint32_t index) { return stubPlayers[index].player; }

  // The last picture shown, and its checksum.
  static const ScreenCapture& lastCapture() {
    static const ScreenCapture none;
    return headlessCaptures().empty() ? none : headlessCaptures().back();
  }

  // The viewport raster's pixel, read through a lock.
  static uint8_t viewPixel(int32_t x, int32_t y) {
    uint8_t* p = lockRaster(viewportRaster);
    const uint8_t value = p ? p[int64_t(y) * KvGetRasterStride(viewportRaster) + x] : 0;
    unlockRaster(viewportRaster, p);
    return value;
  }

  // Switches the play size (320 or 640 across).
  static void playAt(int32_t width) {
    renderWidth = width;
    ASSERT_EQ(applyRenderResolution(), 1);
    ASSERT_EQ(viewWidth, width);
  }

  // Runs frames of the play screen with the clock stepping by delta each.
  static void runPlayFrames(int32_t frames, float delta = 1.0f) {
    for (int32_t i = 0; i < frames; i++) {
      gameClock += double(delta);
      frameDelta = delta;
      playFrame(1);
    }
  }

  // Frames of the loop, 100 ms apart, while a video plays (at most 20).
  static void runVideoToItsEnd() {
    for (int32_t i = 0; i < 20 && ScreenMode == kModeVideo; i++) {
      headlessAdvanceMilliseconds(100);
      runFrame();
    }
  }

  // The last picture shown, as a frame for the golden-picture harness.
  static Picture capturedPicture() {
    const ScreenCapture& c = lastCapture();
    Picture p;
    p.width = c.width;
    p.height = c.height;
    p.pixels = c.pixels;
    for (const auto& e : c.palette) p.palette.push_back({e[0], e[1], e[2]});
    return p;
  }

  ScopedChdir* here = nullptr;
  BsdRandomState savedRandom{};
};
