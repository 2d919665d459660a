// A client's shot as it is played: two programs over UDP on loopback (the
// client a child process of its own), each with the real players and bolts.
// The client fires weapon slot 1; its sonic shot (kind 12) appears on the
// host, which takes back the client's round, flies the shot into a hill and
// explodes it there; the client's copy follows the host's word.
#include <gtest/gtest.h>

#include <vector>

#include "tests/actors/player_fixture.h"
#include "tests/world/net_machines.h"
#include "world/bolts.h"
#include "world/netmessages.h"
#include "world/weapons.h"

namespace {

constexpr int32_t kSlot = 1;
constexpr uint16_t kRounds = 5;

class NetFireTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    beginGames();
    gameClock = 50.0;
    // A hill across the shot's way, rising from z = 10 to 3 units at z = 11.
    for (int32_t z = 11; z <= 14; z++)
      for (int32_t x = 6; x <= 14; x++) worldGrid[z][x].height = 3.0f;
    completeWorldGridEdges();
  }
  void TearDown() override {
    endGames();
    PlayerTest::TearDown();
  }
};

// The first bolt in use of the client's slice, or null.
GameObject* clientShot() {
  int32_t first, last;
  playerBoltSlice(1, &first, &last);
  for (int32_t i = first; i < last; i++)
    if (GameObject* b = boltRecord(i); b && b->activity != kBoltFree) return b;
  return nullptr;
}

// Player i in the air at (10, 1, 10) facing +z, weapon slot 1 with rounds.
void armed(int32_t i) {
  GameObject* o = playerRecord(i);
  o->reset(o);
  KvTranslateMatrix(o->frame, 10.0f, 1.0f, 10.0f, kKvCombineReplace);
  o->state = kPlayerAir;
  updateObjectCell(o);
  PlayerObject* p = asPlayer(o);
  p->weapon = kSlot;
  p->status->ammo[kSlot] = kRounds;
}

std::vector<Script> clientFires() {
  auto s = std::vector<Script>(2);
  s[0] = [](Net& net, int me) {
    startGame(net, me);
    armed(1);
    GameObject* shot = nullptr;
    ASSERT_TRUE(dispatchUntil(net, [&] { return (shot = clientShot()) != nullptr; }));
    const BoltObject* b = asBolt(shot);
    EXPECT_EQ(b->kind, 12);
    EXPECT_EQ(b->owner, playerRecord(1));
    EXPECT_EQ(shot->activity, uint32_t(kBoltStraight));
    EXPECT_EQ(b->damage, 20);
    EXPECT_EQ(b->timer, 8.0f);
    EXPECT_FLOAT_EQ(shot->speed, 0.15f);
    const KvV3d start = objectPosition(shot);
    EXPECT_FLOAT_EQ(start.z, 10.0f) << "where the client fired it";
    EXPECT_FLOAT_EQ(start.y, 1.025f);
    EXPECT_EQ(asPlayer(playerRecord(1))->status->ammo[kSlot], kRounds - 1)
        << "the host takes back the client's round";
    // The host flies it: into the hill, where it explodes.
    frameDelta = 1.0f;
    for (int32_t k = 0; k < 40 && shot->activity == kBoltStraight; k++) {
      gameClock += 1.0;
      shot->think(shot);
    }
    EXPECT_EQ(shot->activity, uint32_t(kBoltExploding));
    EXPECT_EQ(b->blastVariant, 1) << "the ground's blast";
    EXPECT_GT(objectPosition(shot).z, 10.3f) << "it flew on";
    queueNetMessage(nullptr, 0, 0);
    EXPECT_TRUE(net.waitFor("followed"));
  };
  s[1] = [](Net& net, int me) {
    startGame(net, me);
    armed(1);
    nextFireTime = 0.0f;
    fireWeapon(playerRecord(1));
    queueNetMessage(nullptr, 0, 0);
    GameObject* shot = clientShot();
    ASSERT_NE(shot, nullptr) << "the client's own shot";
    EXPECT_EQ(asPlayer(playerRecord(1))->status->ammo[kSlot], kRounds - 1);
    // The client's copy waits for the host's word that it exploded.
    EXPECT_TRUE(dispatchUntil(net, [&] { return shot->activity == kBoltExploding; }));
    net.signal("followed");
  };
  return s;
}

TEST_F(NetFireTest, AClientsShotFliesAndExplodesOnTheHostOverUdp) {
  if (!runOverUdp(clientFires())) GTEST_SKIP() << "no UDP on loopback here";
}

}  // namespace
