// The sample world's four demos fire as they drive and fly: each is
// recorded by our recorder over level 1 and played back as the start-up
// plays a demo, with the same world (its shots, their sparks and explosions
// among it) after every frame it plays as after the frame it recorded.
// Demo 2's playback calls the humans by the first village, boards one and
// delivers it through the hoops.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "actors/human.h"
#include "tests/actors/actorplay_fixture.h"
#include "tests/actors/world_checksum.h"
#include "tools/demorecorder.h"
#include "world/bolts.h"
#include "world/snapshot.h"

namespace {

struct Frames {
  std::vector<uint64_t> checksums;
  std::set<int32_t> kindsSeen;  // of the local player's shots in flight
  int32_t mostShots = 0;
};

void noteFrame(void* context) {
  auto* frames = static_cast<Frames*>(context);
  frames->checksums.push_back(worldChecksum());
  int32_t first, last, shots = 0;
  playerBoltSlice(localPlayerIndex, &first, &last);
  for (int32_t i = first; i < last; i++) {
    const GameObject* b = boltRecord(i);
    if (!b || b->activity == kBoltFree) continue;
    shots++;
    frames->kindsSeen.insert(asBolt(b)->kind);
  }
  frames->mostShots = std::max(frames->mostShots, shots);
}

class SampleDemoTest : public ActorPlayTest {
 protected:
  void TearDown() override {
    if (ScreenMode != kModeNone && ScreenMode != kModePlay) leaveScreenMode();
    // Each test records under its own numbers: ctest runs them side by
    // side in one directory.
    for (int32_t demo = 11; demo <= 24; demo++) {
      char name[16];
      if (snapshotFileName(-demo, name, sizeof name)) std::remove(name);
    }
    ActorPlayTest::TearDown();
  }
};

TEST_F(SampleDemoTest, EachSampleDemoFiresAndPlaysBackWithTheSameWorldOnEveryFrame) {
  const std::vector<DemoScript> scripts = sampleDemoScripts();
  ASSERT_EQ(scripts.size(), 4u);
  // The shots each demo fires: slot 0's, kind 11 on the ground and kind 10
  // in the air; demo 4's drive takes the item of slot 2's weapon before the
  // pointer fires, and fires that weapon's (kind 13).
  const std::set<int32_t> kinds[4] = {{11}, {10}, {10, 11}, {13}};
  for (int32_t d = 0; d < 4; d++) {
    SCOPED_TRACE(testing::Message() << "demo " << d + 1);
    const int32_t demo = 11 + d;
    Frames recorded;
    std::string error;
    ASSERT_TRUE(recordDemo(demo, scripts[size_t(d)], error, noteFrame, &recorded)) << error;
    EXPECT_GT(recorded.mostShots, 0) << "it fires";
    std::set<int32_t> shot;
    for (int32_t kind : recorded.kindsSeen)
      if (kind == 10 || kind == 11 || kind == 13) shot.insert(kind);
    EXPECT_EQ(shot, kinds[d]);

    bsdSrandom(4242 + d);
    ASSERT_EQ(restoreSnapshot(-demo), 1);
    ASSERT_NE(demoStream, nullptr);
    demoStartPending = 1;
    enterScreenMode(startPlay());
    runIdleTurn();
    ASSERT_EQ(demoPlaying, 1);
    Frames played;
    while (demoStream && played.checksums.size() <= recorded.checksums.size()) {
      runIdleTurn();
      if (demoStream) noteFrame(&played);
    }
    EXPECT_EQ(demoStream, nullptr) << "the recorded Escape ends the demo";
    ASSERT_EQ(played.checksums.size(), recorded.checksums.size());
    size_t firstDifference = recorded.checksums.size();
    for (size_t i = 0; i < recorded.checksums.size(); i++)
      if (played.checksums[i] != recorded.checksums[i]) {
        firstDifference = i;
        break;
      }
    EXPECT_EQ(firstDifference, recorded.checksums.size()) << "the first frame that differs";
    EXPECT_EQ(played.mostShots, recorded.mostShots);
    if (ScreenMode != kModeNone) leaveScreenMode();
    ScreenMode = kModeNone;
  }
}

// What demo 2's playback shows of the humans, frame by frame.
struct Delivery {
  int32_t called = 0;               // most humans answering the player's call at once
  int32_t mostCarried = 0;          // most humans aboard at once
  int32_t hoopRuns = 0;             // runs through the hoops that ended at a hoop
  int32_t savedWhileCarrying = -1;  // humansSaved while the last human was aboard
  int32_t saved = 0;                // humansSaved at the last frame played
  int8_t lastStep = 0;
};

void noteDelivery(Delivery& d) {
  PlayerObject& p = *playerObject(localPlayerIndex);
  int32_t called = 0;
  for (const HumanObject& h : humans)
    called += h.object.behaviour == kHumanComeToPlayer && h.target == &p.object;
  d.called = std::max(d.called, called);
  const int32_t carried = carriedCount(p.status, kCarriedHumans);
  d.mostCarried = std::max(d.mostCarried, carried);
  if (carried > 0) d.savedWhileCarrying = humansSaved;
  if (d.lastStep != 0 && p.hoopStep == 0) d.hoopRuns++;
  d.lastStep = p.hoopStep;
  d.saved = humansSaved;
}

TEST_F(SampleDemoTest, TheSecondDemoCallsAHumanAboardAndDeliversItThroughTheHoops) {
  const std::vector<DemoScript> scripts = sampleDemoScripts();
  ASSERT_GE(scripts.size(), 2u);
  const int32_t demo = 21;
  std::string error;
  Delivery recorded;
  ASSERT_TRUE(recordDemo(
      demo, scripts[1], error, [](void* d) { noteDelivery(*static_cast<Delivery*>(d)); },
      &recorded))
      << error;

  bsdSrandom(99);
  ASSERT_EQ(restoreSnapshot(-demo), 1);
  ASSERT_NE(demoStream, nullptr);
  demoStartPending = 1;
  enterScreenMode(startPlay());
  runIdleTurn();
  ASSERT_EQ(demoPlaying, 1);
  ASSERT_EQ(humansSaved, 0) << "nobody is saved as the demo starts";
  Delivery d;
  const int32_t frames = demoScriptFrames(scripts[1]);
  for (int32_t k = 0; demoStream && k <= frames; k++) {
    runIdleTurn();
    if (demoStream) noteDelivery(d);
  }
  EXPECT_EQ(demoStream, nullptr) << "the recorded Escape ends the demo";
  EXPECT_GE(d.called, 1) << "humans near the player answered the call";
  EXPECT_GE(d.mostCarried, 1) << "a human boarded";
  EXPECT_EQ(d.savedWhileCarrying, 0) << "nobody was saved before the hoops";
  EXPECT_GE(d.hoopRuns, 1) << "the run through the hoops ended at the last";
  EXPECT_EQ(d.saved, d.mostCarried) << "every human aboard was delivered";
  EXPECT_EQ(d.saved, recorded.saved) << "as the recording delivered";
  if (ScreenMode != kModeNone) leaveScreenMode();
  ScreenMode = kModeNone;
}

// A recording starts from the same clock, generator and shot timing
// whatever was recorded or played before it: demo 2 recorded again after
// demo 4's playback (which fires, and leaves the clock and the tick counter
// far on) runs the same world on every frame as it did after demo 4's
// recording alone. (The program's first level load is left out: demo 4 is
// recorded first in both.)
TEST_F(SampleDemoTest, ARecordingIsTheSameAfterOtherDemosWereRecordedAndPlayed) {
  const std::vector<DemoScript> scripts = sampleDemoScripts();
  ASSERT_EQ(scripts.size(), 4u);
  std::string error;
  Frames first, again;
  ASSERT_TRUE(recordDemo(24, scripts[3], error)) << error;
  ASSERT_TRUE(recordDemo(22, scripts[1], error, noteFrame, &first)) << error;
  ASSERT_EQ(restoreSnapshot(-24), 1);
  demoStartPending = 1;
  enterScreenMode(startPlay());
  while (demoStream) runIdleTurn();
  if (ScreenMode != kModeNone) leaveScreenMode();
  ScreenMode = kModeNone;
  ASSERT_TRUE(recordDemo(22, scripts[1], error, noteFrame, &again)) << error;
  ASSERT_EQ(again.checksums.size(), first.checksums.size());
  size_t firstDifference = first.checksums.size();
  for (size_t i = 0; i < first.checksums.size(); i++)
    if (again.checksums[i] != first.checksums[i]) {
      firstDifference = i;
      break;
    }
  EXPECT_EQ(firstDifference, first.checksums.size()) << "the first frame that differs";
}

}  // namespace
