// The player tests' fixture: the engine open on the null device with the
// game's texture size, a flat dry world, the families plugged in and the
// player records initialised and reset, as the play set-up leaves them.
// Sound is off unless a test opens it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "actors/particles.h"
#include "actors/player.h"
#include "actors/playermotion.h"
#include "actors/registration.h"
#include "actors/standins.h"
#include "engine/kv.h"
#include "shell/clock.h"
#include "shell/entry.h"
#include "shell/random.h"
#include "shell/screen.h"
#include "shell/transport.h"
#include "tests/world/net_trace.h"
#include "world/camerarig.h"
#include "world/datafile.h"
#include "world/grid.h"
#include "world/levels.h"
#include "world/leveltable.h"
#include "world/netmessages.h"
#include "world/objects.h"
#include "world/players.h"
#include "world/playstandins.h"
#include "world/standins.h"
#include "world/terrain.h"
#include "world/vectors.h"

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KvTakeError();
    ASSERT_EQ(KvOpenEngine("NullDevice", 0, 0, nullptr), 1);
    kvEngine->device.textureWidth = 128;
    kvEngine->device.textureHeight = 128;
    KvTakeError();
    soundEnabled = 0;
    frameDelta = 1.0f;
    gameClock = 0.0;
    localPlayerIndex = 0;
    networkGame = 0;
    isHost = 0;
    playerCount = 1;
    currentLevel = 0;
    loadedContent[0] = loadedContent[1] = 0;
    loadingProgress = LoadingBar{};
    // Messages are queued, as the level reader leaves it, and traced.
    resetNetQueues();
    ipx.sendingEnabled = 1;
    queuedObjectMessages.clear();
    netMessageTrace = recordQueuedMessage;
    keptCredits.clear();
    viewportCamera = nullptr;
    // Seen from outside, so that the vehicle keeps its models.
    viewMode = kViewChase;
    std::memset(worldGrid, 0, sizeof worldGrid);
    resetWorldGrid();
    completeWorldGridEdges();
    bsdSrandom(1);
    ASSERT_EQ(registerActorFamilies(), 1);
    initialiseObjectPools();
    resetAllObjects();
    // The test draws from the one seed, whatever the families' resets drew.
    bsdSrandom(1);
  }

  void TearDown() override {
    if (camera) KvDestroyCamera(camera);
    camera = nullptr;
    viewportCamera = nullptr;
    destroyChaseCamera(&chaseCamera);
    viewMode = 0;
    const uint32_t none[2] = {0, 0};
    loadPlayerAssets(none, 1);
    releaseAllObjects();
    unregisterActorFamilies();
    netMessageTrace = nullptr;
    ipx.sendingEnabled = 0;
    resetNetQueues();
    loadedContent[0] = loadedContent[1] = 0;
    currentLevel = 0;
    soundEnabled = 1;
    KvCloseEngine();
    KvTakeError();
  }

  static GameObject* player(int32_t i = 0) { return &players[i].object; }
  static PlayerObject& vehicle(int32_t i = 0) { return players[i]; }

  // The player at (x, y, z) facing the heading (degrees about y; 0 faces
  // +z), reset and at rest, in the state, linked into its cell.
  static void place(float x, float y, float z, float heading, uint32_t state, int32_t i = 0) {
    GameObject* o = player(i);
    o->reset(o);
    KvRotateMatrix(o->frame, 0.0f, 1.0f, 0.0f, heading, kKvCombineReplace);
    KvTranslateMatrix(o->frame, x, y, z, kKvCombinePost);
    o->setState(o, state);
  }
  // One frame of the game clock and the player's think.
  static void frame(float dt = 1.0f, int32_t i = 0) {
    frameDelta = dt;
    gameClock += dt;
    player(i)->think(player(i));
  }
  static void frames(int32_t n, float dt = 1.0f) {
    for (int32_t k = 0; k < n; k++) frame(dt);
  }

  // Frames until the player is in the state, at most limit: the frames run.
  static int32_t framesUntil(uint32_t state, int32_t limit, float dt = 1.0f) {
    int32_t k = 0;
    while (player()->state != state && k < limit) {
      frame(dt);
      k++;
    }
    return k;
  }

  static KvV3d position(int32_t i = 0) { return objectPosition(player(i)); }
  static KvV3d at(int32_t i = 0) { return frameRow(player(i)->frame, 2); }
  static KvV3d up(int32_t i = 0) { return frameRow(player(i)->frame, 1); }
  // The heading in degrees: the at row's angle about y from +z towards +x.
  static double heading(int32_t i = 0) {
    const KvV3d a = at(i);
    return std::atan2(double(a.x), double(a.z)) * 180.0 / 3.14159265358979323846;
  }

  // The viewport camera at (x, y, z), looking along -z as a new one does.
  void viewCameraAt(float x, float y, float z) {
    if (!camera) camera = KvCreateCamera(64, 64, nullptr);
    ASSERT_NE(camera, nullptr);
    KvSetCameraPosition(camera, x, y, z);
    viewportCamera = camera;
  }
  // A camera the arrival can come near: the chase camera at (x, y, z).
  static void cameraAt(float x, float y, float z) {
    createChaseCamera(&chaseCamera);
    ASSERT_NE(chaseCamera.frame, nullptr);
    setFrameRow(chaseCamera.frame, 3, KvV3d{x, y, z});
  }

  // Makes the cells of columns x0..x1 and rows z0..z1 flat water.
  static void flood(int32_t x0, int32_t z0, int32_t x1, int32_t z1) {
    for (int32_t z = z0; z <= z1 + 1; z++)
      for (int32_t x = x0; x <= x1 + 1; x++)
        worldGrid[z][x].flags =
            uint8_t((worldGrid[z][x].flags & ~kCellSurfaceMask) | (1 << kCellSurfaceShift));
    completeWorldGridEdges();
  }

  KvCamera* camera = nullptr;
};
