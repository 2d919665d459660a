// A host and a client of one network game on the headless hub, each with
// its own copy of the test level of three villages (tools/humanvillages.h),
// play frames without any input: the host's humans decide, the client's
// only walk and animate and take the host's messages.
// Frame by frame the client hears what the host decided in the frame
// before; after the last frame, and the host's last messages, the two
// agree on every human: its activity, behaviour, kind, target, tribe,
// city, route node and trail, and its place to within a few steps.
//
// On the hub the machines share one process: what a frame of the humans
// changes (the humans' and collectables' records and frames, the cells, the
// generator, the clock and the call's tracking) is each machine's own,
// swapped in while it runs, with the message layer's own copy.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "actors/humanthinks.h"
#include "tests/actors/human_fixture.h"
#include "tests/world/net_machines.h"
#include "tools/humanvillages.h"
#include "world/netframe.h"

namespace {

constexpr int32_t kFrames = 400;
// The client hears of a route's next node, and of a wait, a frame after
// the host took it, and walks that frame on as it was: its humans may be
// some steps from the host's between the periodic synchronisations, which
// give each its host's frame.
constexpr double kNear = 0.25;

// What a frame of the humans changes, one copy a machine.
struct WorldSide {
  std::vector<HumanObject> people;
  std::vector<KvMatrix> peopleFrames;
  std::vector<CollectableObject> items;
  std::vector<KvMatrix> itemFrames;
  std::vector<WorldCell> cells;
  BsdRandomState random{};
  double clock = 0.0;
  GameObject* nearest = nullptr;
  float nearestDistance = 0.0f;
};
WorldSide worldSides[2];

WorldSide takeWorld() {
  WorldSide s;
  s.people.assign(humans, humans + kHumanRecords);
  s.items.assign(collectables, collectables + kCollectableRecords);
  for (const HumanObject& h : humans) s.peopleFrames.push_back(*h.object.frame);
  for (const CollectableObject& c : collectables) s.itemFrames.push_back(*c.object.frame);
  s.cells.assign(&worldGrid[0][0], &worldGrid[0][0] + sizeof worldGrid / sizeof worldGrid[0][0]);
  s.random = bsdRandomState;
  s.clock = gameClock;
  s.nearest = nearestHuman;
  s.nearestDistance = nearestHumanDistance;
  return s;
}

void swapWorld(int machine) {
  swapSide(machine);
  WorldSide& s = worldSides[machine];
  for (int32_t i = 0; i < kHumanRecords; i++) {
    std::swap(humans[i], s.people[size_t(i)]);
    std::swap(*humans[i].object.frame, s.peopleFrames[size_t(i)]);
  }
  for (uint32_t i = 0; i < kCollectableRecords; i++) {
    std::swap(collectables[i], s.items[i]);
    std::swap(*collectables[i].object.frame, s.itemFrames[i]);
  }
  WorldCell* cells = &worldGrid[0][0];
  for (size_t i = 0; i < s.cells.size(); i++) std::swap(cells[i], s.cells[i]);
  std::swap(bsdRandomState, s.random);
  std::swap(gameClock, s.clock);
  std::swap(nearestHuman, s.nearest);
  std::swap(nearestHumanDistance, s.nearestDistance);
}

// A frame of play as far as the humans go: the network frame (the
// messages heard, the periodic synchronisation, the flush), then the
// humans' and collectables' thinks.
void humansFrame() {
  gameClock += 1.0;
  frameDelta = 1.0f;
  netFrame();
  nearestHuman = nullptr;
  for (HumanObject& h : humans)
    if (h.object.think) h.object.think(&h.object);
  for (CollectableObject& c : collectables)
    if (c.object.think) c.object.think(&c.object);
}

// The host plays a frame and says so; the client hears it out and plays
// the same frame. At the end the host flushes what its last frame decided
// and the client takes it.
std::vector<Script> humansWithoutInput() {
  std::vector<Script> s(2);
  s[0] = [](Net& net, int me) {
    startGame(net, me);
    for (int32_t k = 0; k < kFrames; k++) {
      humansFrame();
      net.signal("host " + std::to_string(k));
      ASSERT_TRUE(net.waitFor("client " + std::to_string(k)));
    }
    dispatchNetMessages(1);
    queueNetMessage(nullptr, 0, 0);
    net.signal("host done");
    ASSERT_TRUE(net.waitFor("client done"));
  };
  s[1] = [](Net& net, int me) {
    startGame(net, me);
    for (int32_t k = 0; k < kFrames; k++) {
      ASSERT_TRUE(net.waitFor("host " + std::to_string(k)));
      pumpUntil(
          net, [] { return false; }, 4);
      humansFrame();
      net.signal("client " + std::to_string(k));
    }
    ASSERT_TRUE(net.waitFor("host done"));
    pumpUntil(
        net, [] { return false; }, 4);
    dispatchNetMessages(1);
    net.signal("client done");
  };
  return s;
}

class HumanHubTest : public HumanTest {
 protected:
  void SetUp() override {
    HumanTest::SetUp();
    installHumanRules();
    makeHumanVillages();
    playerCount = 2;
    beginGames();
    setMachineSwap(swapWorld);
    worldSides[0] = takeWorld();
    worldSides[1] = takeWorld();
  }
  void TearDown() override {
    endGames();
    HumanTest::TearDown();
  }
};

TEST_F(HumanHubTest, AHostAndAClientAgreeOnEveryHumanAfterFramesWithoutInput) {
  runOnHub(humansWithoutInput());
  const WorldSide& host = worldSides[0];
  const WorldSide& client = worldSides[1];
  int32_t moved = 0, changed = 0;
  for (int32_t i = 0; i < kHumanRecords; i++) {
    SCOPED_TRACE(i);
    const HumanObject& a = host.people[size_t(i)];
    const HumanObject& b = client.people[size_t(i)];
    const KvV3d p = frameRow(&host.peopleFrames[size_t(i)], 3);
    const KvV3d q = frameRow(&client.peopleFrames[size_t(i)], 3);
    EXPECT_EQ(a.object.activity, b.object.activity);
    EXPECT_EQ(a.object.behaviour, b.object.behaviour);
    EXPECT_EQ(a.humanKind, b.humanKind);
    EXPECT_EQ(a.target, b.target);
    EXPECT_EQ(a.tribe, b.tribe);
    EXPECT_EQ(a.city, b.city);
    EXPECT_EQ(a.currentNode, b.currentNode);
    EXPECT_EQ(a.trailCount, b.trailCount);
    for (int32_t t = 0; t < a.trailCount && t < kHumanTrailLength; t++)
      EXPECT_EQ(a.trail[t], b.trail[t]);
    EXPECT_LT(std::sqrt(flatSquare(p, q)), kNear);
    EXPECT_EQ(p.y, q.y);
    const HumanObject& start = humans[i];
    const KvV3d from = objectPosition(&start.object);
    moved += std::fabs(double(p.x) - from.x) + std::fabs(double(p.z) - from.z) > 1.0;
    changed += a.object.behaviour != start.object.behaviour;
  }
  EXPECT_GT(moved, 20) << "the humans went about their work";
  EXPECT_GT(changed, 10) << "and the host turned them to other work";
}

}  // namespace
