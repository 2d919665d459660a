// The play tests with the player family plugged in as the program plugs it:
// the program's start-up on the headless back-ends in the sample world's
// directory, and the actor families registered.
#pragma once

#include <gtest/gtest.h>

#include "actors/player.h"
#include "actors/registration.h"
#include "tests/world/play_fixture.h"
#include "world/view.h"

class ActorPlayTest : public PlayTest {
 protected:
  void SetUp() override {
    PlayTest::SetUp();
    ASSERT_EQ(registerActorFamilies(), 1);
  }
  void TearDown() override {
    // The level goes while the families that loaded it are still there.
    if (ScreenMode == kModePlay) leaveScreenMode();
    releaseplay();
    // The frame's aim candidate names a record of the level that went.
    aimTarget = nullptr;
    unregisterActorFamilies();
    PlayTest::TearDown();
  }

  // The level loaded from the seed with the clock at 100, and in play.
  static void playLevelFrom(uint32_t seed, int32_t level, int32_t flags) {
    bsdSrandom(seed);
    gameClock = 100.0;
    ASSERT_EQ(initPlay(level, flags), kModeLevelReady);
    enterScreenMode(startPlay());
  }
  // The same at the easiest setting, one unit a frame, with the briefing
  // and the reset, and the camera where every run starts it (the player's
  // arrival waits for it).
  static void playLevelFromOverview(uint32_t seed, int32_t level) {
    KvResetCameraView(viewportCamera);
    KvSetCameraPosition(viewportCamera, 32.0f, 20.0f, 32.0f);
    frameDelta = 1.0f;
    difficulty = 0;
    playLevelFrom(seed, level, kShowBriefing | kRestartLevel);
  }
};
