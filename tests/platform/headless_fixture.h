// A test that runs on the headless back-ends, from their start state.
#pragma once

#include <gtest/gtest.h>

#include "platform/headless.h"
#include "platform/screen.h"
#include "platform/sound.h"
#include "platform/surfaces.h"
#include "platform/system.h"

// Closes what a test opened, checking that everything made was given back.
inline void closeEverything() {
  surfacesClose();
  EXPECT_EQ(surfacesLiveObjects(), 0);
  soundClose();
  EXPECT_EQ(soundLiveVoices(), 0);
  screenClose();
}

class Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    platformSetFamily(kPlatformHeadless);
    headlessReset();
  }
  void TearDown() override {
    closeEverything();
    headlessReset();
  }
};
