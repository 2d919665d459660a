// The sample world's levels load, play and release with the player family
// plugged in as the program plugs it: its loader reads its part of each
// level's geometry (and counts its steps on the loading bar), its records
// arrive at the level's start, and the level goes with nothing left over.
#include <gtest/gtest.h>

#include "tests/actors/actorplay_fixture.h"

namespace {

using ActorLevelTest = ActorPlayTest;

TEST_F(ActorLevelTest, TheSampleLevelsLoadPlayAndGoWithThePlayers) {
  // The engine keeps a few records after its first model: one load first.
  ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
  releaseplay();
  const uint32_t before = KvCountPoolRecords();
  struct Case {
    int32_t level;
    int32_t flags;
  };
  for (const Case c : {Case{0, 12}, Case{0, 12}, Case{1, 13}, Case{0, 12}}) {
    SCOPED_TRACE(c.level);
    loadingProgress = LoadingBar{};
    ASSERT_EQ(initPlay(c.level, c.flags), kModeLevelReady);
    EXPECT_EQ(loadedLevel, c.level);
    ASSERT_NE(playerGroundModel(), nullptr) << "the player's models came from its part";
    PlayerObject* p = playerObject(0);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->object.state, uint32_t(kPlayerOut)) << "the player is at the level's start";
    ASSERT_NE(p->status, nullptr);
    enterScreenMode(startPlay());
    const size_t shown = headlessCaptures().size();
    runPlayFrames(5);
    EXPECT_EQ(headlessCaptures().size(), shown + 5) << "every frame shown";
    EXPECT_EQ(loadedLevel, c.level);
    leaveScreenMode();
    EXPECT_EQ(loadedLevel, -1);
    EXPECT_EQ(KvCountPoolRecords(), before) << "nothing of the level is left";
  }
}

}  // namespace
