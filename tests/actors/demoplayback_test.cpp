// A demo recorded by our recorder over the sample world's level 0 (driving,
// flying and form changes from keys, the pointer and its buttons) and played
// back as the start-up plays a demo, through the main loop's own turns: the
// whole world is the same after every frame it plays as after the frame it
// recorded, in every build.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "shell/keys.h"
#include "tests/actors/actorplay_fixture.h"
#include "tests/actors/world_checksum.h"
#include "tools/demorecorder.h"
#include "world/snapshot.h"

namespace {

// One run's record: checksums holds an entry per noted frame, in playing order, while states is a
// set, so a state that lasts many frames counts once.
struct Frames {
  std::vector<uint64_t> checksums;
  std::set<uint32_t> states;
};

// Used by both sides: the recorder calls it with the Frames as its context, and the playback loop
// calls it directly, so the two lists are measured alike.
void noteFrame(void* context) {
  auto* frames = static_cast<Frames*>(context);
  frames->checksums.push_back(worldChecksum());
  if (const GameObject* local = localPlayer()) frames->states.insert(local->state);
}

DemoInput press(int32_t command) { return DemoInput{DemoInput::kPress, command, 0, 0}; }
DemoInput release(int32_t command) { return DemoInput{DemoInput::kRelease, command, 0, 0}; }

// A command stays held until a later step releases it: forward goes down in the second step and up
// in the ninth, across both form changes. The two presses of kCommandChangeForm take the player
// into the air and back to the ground.
DemoScript levelZeroScript() {
  return DemoScript{
      0,
      0.25f,
      {
          {0.5f, 0, 0, {}},
          {2.0f, 0, 0, {press(kCommandForward)}},
          {1.0f, 0, 0, {press(kCommandLeft)}},
          {1.0f, 0, 0, {release(kCommandLeft), press(kCommandAltControl)}},
          {1.0f, 0, 0, {release(kCommandAltControl), press(kCommandChangeForm)}},
          {0.5f, 0, 0, {release(kCommandChangeForm), press(kCommandUp)}},
          {2.0f, 0.3f, -0.2f, {release(kCommandUp)}},
          {1.0f, -0.5f, 0.4f, {DemoInput{DemoInput::kMove, 0, -0.6f, 0.1f}}},
          {1.0f, 0, 0, {press(kCommandDown), release(kCommandForward)}},
          {1.0f, 0, 0, {release(kCommandDown), press(kCommandChangeForm)}},
          {1.5f, 0, 0, {release(kCommandChangeForm)}},
          {2.0f, 0.2f, 0, {DemoInput{DemoInput::kRightDown, 0, 0.2f, 0.0f}}},
          {1.0f, -0.4f, 0, {DemoInput{DemoInput::kLeftDown, 0, -0.4f, 0.0f}}},
          {1.0f,
           0,
           0,
           {DemoInput{DemoInput::kLeftUp, 0, 0, 0}, DemoInput{DemoInput::kRightUp, 0, 0, 0}}},
      }};
}

class DemoPlaybackTest : public ActorPlayTest {
 protected:
  // The playback ends in a mode other than play, which has to be left before the base fixture
  // tears down. The file of demo 7 goes too, so that no later run finds it.
  void TearDown() override {
    if (ScreenMode != kModeNone && ScreenMode != kModePlay) leaveScreenMode();
    std::remove("demo07.sav");
    ActorPlayTest::TearDown();
  }
};

TEST_F(DemoPlaybackTest, ARecordedDemoPlaysBackWithTheSameWorldOnEveryFrame) {
  const DemoScript script = levelZeroScript();
  Frames recorded;
  std::string error;
  ASSERT_TRUE(recordDemo(7, script, error, noteFrame, &recorded)) << error;
  ASSERT_EQ(recorded.checksums.size(), size_t(demoScriptFrames(script)));
  // Two runs that never changed form would also match, so the recording itself must have passed
  // through the four states.
  for (uint32_t state : {kPlayerGround, kPlayerMorphToAir, kPlayerAir, kPlayerMorphToGround})
    EXPECT_EQ(recorded.states.count(state), 1u) << "the demo passes through state " << state;
  EXPECT_EQ(ScreenMode, kModeNone);

  // As the start-up plays a demo, whatever the generator held before.
  bsdSrandom(4242);
  // The negative number asks for the demo recorded as 7 above.
  ASSERT_EQ(restoreSnapshot(-7), 1);
  ASSERT_NE(demoStream, nullptr);
  demoStartPending = 1;
  enterScreenMode(startPlay());
  // This turn only starts the pending demo and is not noted; the first checksum comes from the
  // next turn.
  runIdleTurn();
  ASSERT_EQ(demoPlaying, 1) << "the pending demo started";
  Frames played;
  // The bound lets the playback run one frame past the recording, so a demo that does not end
  // fails the size check below instead of looping forever.
  while (demoStream && played.checksums.size() <= recorded.checksums.size()) {
    runIdleTurn();
    // The turn that ends the demo clears demoStream; noting it would add one checksum too many.
    if (demoStream) noteFrame(&played);
  }
  EXPECT_EQ(demoStream, nullptr) << "the recorded Escape ends the demo";
  EXPECT_EQ(demoPlaying, 0);
  EXPECT_NE(ScreenMode, kModePlay) << "the start-up videos come again";
  ASSERT_EQ(played.checksums.size(), recorded.checksums.size());
  // The list's size stands for no difference, since no index reaches it.
  size_t firstDifference = recorded.checksums.size();
  for (size_t i = 0; i < recorded.checksums.size(); i++)
    if (played.checksums[i] != recorded.checksums[i]) {
      firstDifference = i;
      break;
    }
  EXPECT_EQ(firstDifference, recorded.checksums.size()) << "the first frame that differs";
  // Equal checksums would collapse in the set, so a world that stood still in both runs cannot
  // pass.
  EXPECT_EQ(std::set<uint64_t>(recorded.checksums.begin(), recorded.checksums.end()).size(),
            recorded.checksums.size())
      << "the world moves on every frame";
}

}  // namespace
