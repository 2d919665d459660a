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
};
