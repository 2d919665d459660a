// Message 2 as it travels: the bolt's common fields and body through the
// dispatcher's slot, dropped together, and a bolt started on the host
// arriving on a client, on the hub and over UDP on loopback.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "actors/bolt.h"
#include "tests/actors/player_fixture.h"
#include "tests/world/net_machines.h"
#include "world/littleendian.h"
#include "world/netmessages.h"
#include "world/objectmessages.h"

namespace {

constexpr int32_t kIndex = 5;  // of the creatures' range

GameObject* bolt(int32_t i) { return &bolts[i].object; }

// A bird's straight shot of kind 1 at (10.5, 1, 20.5), facing +x, speed 0.3.
void aimShot(GameObject* o, GameObject* bird) {
  o->reset(o);
  bolts[kIndex].kind = 1;
  bolts[kIndex].owner = bird;
  KvTranslateMatrix(o->frame, 10.5f, 1.0f, 20.5f, kKvCombineReplace);
  setFrameRow(o->frame, 0, KvV3d{0, 0, -1});
  setFrameRow(o->frame, 2, KvV3d{1, 0, 0});
  o->speed = 0.3f;
}

void expectShotArrived(const GameObject* o) {
  EXPECT_EQ(o->activity, uint32_t(kBoltStraight));
  EXPECT_EQ(bolts[kIndex].kind, 1);
  EXPECT_EQ(o->speed, 0.3f);
  const KvV3d p = objectPosition(o), at = frameRow(o->frame, 2);
  EXPECT_EQ(p.x, 10.5f);
  EXPECT_EQ(p.y, 1.0f);
  EXPECT_EQ(p.z, 20.5f);
  EXPECT_EQ(at.x, 1.0f);
  EXPECT_EQ(o->cell, &worldGrid[20][10]) << "in the cell under it";
}

class BoltMessageTest : public PlayerTest {
 protected:
  // This machine is a client, player 1 of two, hearing from the host.
  void SetUp() override {
    PlayerTest::SetUp();
    bird.typeCode = kTypeBirds;
    networkGame = 1;
    localPlayerIndex = 1;
    playerCount = 2;
  }
  void TearDown() override {
    networkGame = 0;
    localPlayerIndex = 0;
    playerCount = 1;
    PlayerTest::TearDown();
  }

  // A message 2 of the sub-kind from the host: the common fields of the
  // mask, then the body.
  static std::vector<uint8_t> message(const GameObject* o, uint32_t common, uint32_t subKind,
                                      uint32_t bodyMask, uint32_t state) {
    std::vector<uint8_t> m(kNetPacketSize);
    int32_t at = 0;
    EXPECT_EQ(writeObjectCommon(o, m.data(), int32_t(m.size()), &at, common), 1);
    const size_t n = writeBoltBody(o, subKind, bodyMask, state, 0, m.data() + at, m.size() - at);
    EXPECT_GT(n, 0u);
    m.resize(size_t(at) + n);
    return m;
  }

  static void deliver(const std::vector<uint8_t>& payload, uint8_t subKind) {
    netMessageHandlers[kNetBoltState](NetMessage{payload.data(), int32_t(payload.size()),
                                                 kNetBoltState, uint8_t(kIndex), subKind, 0,
                                                 bolt(kIndex)});
  }

  GameObject bird{};
};

TEST_F(BoltMessageTest, TheBoltsSlotTakesTheCommonFieldsThenTheBody) {
  GameObject* o = bolt(kIndex);
  aimShot(o, &bird);
  const std::vector<uint8_t> kinds = message(o, 0, kBoltNewBehaviour, 0x804, kBoltStraight);
  const std::vector<uint8_t> start = message(o, 18, kBoltNewState, 0x150, kBoltStraight);
  o->reset(o);
  deliver(kinds, kBoltNewBehaviour);
  EXPECT_EQ(o->activity, 0u) << "a client waits for the host's new state";
  deliver(start, kBoltNewState);
  expectShotArrived(o);
}

TEST_F(BoltMessageTest, EitherPartDroppedDropsTheWholeMessage) {
  GameObject* o = bolt(kIndex);
  aimShot(o, &bird);
  const std::vector<uint8_t> good = message(o, 18, kBoltNewState, 0x150, kBoltStraight);
  // The common fields: flags 18 take 4 + 4 + 32 bytes; the body follows.
  constexpr size_t kBodyAt = 40;
  ASSERT_GT(good.size(), kBodyAt);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> nanPosition = good;
  putLittleFloat(nanPosition.data() + 8, std::numeric_limits<float>::quiet_NaN());
  std::vector<uint8_t> badState = good;
  badState.back() = 9;  // no activity 9
  std::vector<uint8_t> cutBody(good.begin(), good.begin() + long(kBodyAt) + 2);
  const Case cases[] = {
      {"a position that is not a number", nanPosition},
      {"a new state outside the table", badState},
      {"a body cut short", cutBody},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    o->reset(o);
    const KvMatrix before = *o->frame;
    const float speed = o->speed;
    deliver(c.bytes, kBoltNewState);
    EXPECT_EQ(o->activity, 0u);
    EXPECT_EQ(o->speed, speed) << "the common fields are not taken either";
    EXPECT_EQ(std::memcmp(before.m, o->frame->m, sizeof before.m), 0);
  }
}

// ---------------------------------------------------------------------------
// Two machines
// ---------------------------------------------------------------------------

GameObject shotBird{};

// The host's bird fires; then the client's copy of the record is made free
// (on the hub the machines share it) and the host's messages start it where
// the host did.
std::vector<Script> boltArrives(int machines) {
  auto s = std::vector<Script>(size_t(machines));
  s[0] = [=](Net& net, int me) {
    startGame(net, me);
    GameObject* o = bolt(kIndex);
    aimShot(o, &shotBird);
    o->setBehaviour(o, 0, kBoltStraight);
    EXPECT_EQ(o->activity, uint32_t(kBoltStraight)) << "the host starts a creature's shot";
    queueNetMessage(nullptr, 0, 0);
    net.signal("sent");
    for (int m = 1; m < machines; m++) EXPECT_TRUE(net.waitFor("arrived" + std::to_string(m)));
  };
  for (int m = 1; m < machines; m++)
    s[size_t(m)] = [=](Net& net, int me) {
      startGame(net, me);
      EXPECT_TRUE(net.waitFor("sent"));
      GameObject* o = bolt(kIndex);
      o->reset(o);
      EXPECT_TRUE(dispatchUntil(net, [&] { return o->activity != 0; }));
      expectShotArrived(o);
      net.signal("arrived" + std::to_string(me));
    };
  return s;
}

class BoltTravelTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    shotBird = GameObject{};
    shotBird.typeCode = kTypeBirds;
    beginGames();
  }
  void TearDown() override {
    endGames();
    PlayerTest::TearDown();
  }
};

TEST_F(BoltTravelTest, ABoltStartedOnTheHostArrivesOnTheClientOnTheHub) {
  runOnHub(boltArrives(2));
}

TEST_F(BoltTravelTest, ABoltStartedOnTheHostArrivesOnTheClientsOverUdp) {
  if (!runOverUdp(boltArrives(3))) GTEST_SKIP() << "no UDP on loopback here";
}

}  // namespace
