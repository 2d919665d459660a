// The sample world's four demos fire as they drive and fly: each is
// recorded by our recorder over level 1 and played back as the start-up
// plays a demo, with the same world (its shots, their sparks and explosions
// among it) after every frame it plays as after the frame it recorded.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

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
    for (int32_t demo = 11; demo <= 14; demo++) {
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

}  // namespace
