// A recorded stream of inputs and frame times drives the local player over
// the sample level: it arrives at the level's start, drives, takes off,
// flies, lands and drives again. A checksum of the player's state after
// every frame is the same on every run, and its last value is stored here,
// so that the release and the sanitizer builds must both reach it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "shell/settings.h"
#include "tests/actors/player_checksum.h"
#include "tests/actors/sampleplayer_fixture.h"
#include "world/datafile.h"
#include "world/leveldesc.h"
#include "world/leveltable.h"

namespace {

// What the stream changes, from its frame on.
enum Input { kThrust, kTurn, kVertical, kAlt, kToAir, kToGround };
struct Event {
  int32_t frame;
  Input input;
  float value;
};
const Event kStream[] = {
    {4, kThrust, 1},     {30, kTurn, 0.6f},    {70, kTurn, 0},         {90, kTurn, -1},
    {110, kTurn, 0},     {140, kToAir, 0},     {150, kVertical, 1},    {200, kVertical, 0.2f},
    {230, kTurn, -0.7f}, {260, kTurn, 0.4f},   {280, kAlt, 1},         {300, kAlt, 0},
    {300, kTurn, 0},     {310, kVertical, -1}, {330, kVertical, 0},    {360, kThrust, 0},
    {370, kToGround, 0}, {430, kThrust, 1},    {440, kTurn, 1},        {470, kTurn, 0},
    {500, kThrust, 0},   {520, kThrust, 1},    {540, kVertical, 0.5f}, {560, kVertical, 0},
};
constexpr int32_t kFrames = 600;
// Frame times cycle through these, a frame too short for the ground step
// among them.
const float kDeltas[] = {1.0f, 0.8f, 1.3f, 0.1f, 2.0f, 1.0f, 0.5f, 1.7f};

class PlayerStreamTest : public SamplePlayerTest {
 protected:
  void SetUp() override {
    SamplePlayerTest::SetUp();
    difficulty = 0;
    ASSERT_EQ(loadTerrain(0), 1);
    loadGeometry(levelTable[0].content, 1);
  }

  // One run from the level's start: the checksum after every frame.
  std::vector<uint64_t> run(int32_t* groundFrames, int32_t* airFrames) {
    bsdSrandom(1);
    gameClock = 0.0;
    resetAllObjects();
    resetWorldGrid();
    EXPECT_EQ(readLevelDescription(0), 1);
    EXPECT_EQ(player()->state, uint32_t(kPlayerArriving));
    std::vector<uint64_t> sums;
    *groundFrames = *airFrames = 0;
    size_t next = 0;
    for (int32_t k = 0; k < kFrames; k++) {
      for (; next < std::size(kStream) && kStream[next].frame == k; next++) {
        const Event& e = kStream[next];
        PlayerObject& p = vehicle();
        switch (e.input) {
          case kThrust:
            p.thrustInput = uint8_t(e.value);
            break;
          case kTurn:
            p.turnInput = e.value;
            break;
          case kVertical:
            p.verticalInput = e.value;
            break;
          case kAlt:
            p.altInput = uint8_t(e.value);
            break;
          case kToAir:
            startPlayerTransform(0, player());
            break;
          case kToGround:
            startPlayerTransform(1, player());
            break;
        }
      }
      // A plain camera just behind and above the vehicle.
      const KvV3d at = frameRow(player()->frame, 2), where = position();
      cameraAt(where.x - at.x * 0.3f, where.y + 0.1f, where.z - at.z * 0.3f);
      frame(kDeltas[k % std::size(kDeltas)]);
      if (player()->state == kPlayerGround) ++*groundFrames;
      if (player()->state == kPlayerAir) ++*airFrames;
      sums.push_back(playerStateChecksum(vehicle()));
    }
    return sums;
  }
};

TEST_F(PlayerStreamTest, TheSameStreamDrivesThePlayerTheSameWayInEveryBuild) {
  int32_t ground = 0, air = 0;
  const KvV3d start{};
  const std::vector<uint64_t> first = run(&ground, &air);
  const KvV3d end = position();
  EXPECT_GT(ground, 200);
  EXPECT_GT(air, 100);
  EXPECT_NE(std::memcmp(&start, &end, sizeof end), 0);

  int32_t ground2 = 0, air2 = 0;
  const std::vector<uint64_t> second = run(&ground2, &air2);
  ASSERT_EQ(first.size(), second.size());
  for (size_t k = 0; k < first.size(); k++) ASSERT_EQ(first[k], second[k]) << "frame " << k;
  EXPECT_EQ(ground2, ground);
  EXPECT_EQ(air2, air);

  // Stored from a run of the release build; every build must agree.
  EXPECT_EQ(first.back(), 0xdf3cbf7f83fdad94ull) << std::hex << first.back();
}

}  // namespace
