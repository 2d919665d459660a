// The collectables of the sample world's level 1 in play: one of every kind
// the level description names lies by the villages; a recorded run takes
// them by driving onto them (a refused one stays lying), drops one from the
// sky, and sees a respawning one come back, the same way frame by frame in
// every build.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "actors/collectable.h"
#include "tests/actors/actorplay_fixture.h"
#include "tests/actors/player_checksum.h"
#include "world/objectref.h"

namespace {

constexpr int32_t kSampleLevel = 1;
constexpr int32_t kSampleLevelFlags = 13;

// The kinds the level lays out, by their names in the description.
const std::map<uint32_t, const char*> kLaidOut = {
    {kKindHealth, "health"},       {kKindShield, "shield"},   {kKindPlasma, "plasma"},
    {kKindFuel, "fuel"},           {kKindSonic, "sonic"},     {kKindMultim, "multim"},
    {kKindHomingm, "homingm"},     {kKindScatter, "scatter"}, {kKindCannon, "cannon"},
    {kKindMine, "mine"},           {kKindSpecial, "special"}, {kKindNuke, "nuke"},
    {kKindInvince, "invince"},     {kKindAllmap, "allmap"},   {kKindFueltank, "fueltank"},
    {kKindFreeze, "freeze"},       {kKindAtron, "atron"},     {kKindRtron, "rtron"},
    {kKindTurret, "turret"},       {kKindSave, "save"},       {kKindGate, "gate"},
    {kKindGlider, "glider"},       {kKindBridge, "bridge"},   {kKindBombDetonator, "bombdet"},
    {kKindBombPower, "bombpower"}, {kKindSerum, "serum"},
};

class CollectableLevelTest : public ActorPlayTest {
 protected:
  void playLevelOne() {
    bsdSrandom(7);
    gameClock = 100.0;
    // The stamps count on from level to level: each run starts as the
    // program does.
    collectableShared.sequence = 0;
    ASSERT_EQ(initPlay(kSampleLevel, kSampleLevelFlags), kModeLevelReady);
    enterScreenMode(startPlay());
    ASSERT_EQ(ScreenMode, kModePlay);
    // The sample level has no creatures, so its stage is done from the first
    // frame on; the line that says so would open the hoops and keep every
    // item from coming back. It is held off here.
    stageEndTimer = 1e9f;
  }
  static PlayerObject& local() { return *playerObject(localPlayerIndex); }
  static void frame(float delta) {
    gameClock += double(delta);
    frameDelta = delta;
    playFrame(0);
  }
  // The first record of the kind that lies or lands (placed by the level).
  static GameObject* placed(uint32_t kind) {
    for (CollectableObject& c : collectables)
      if (c.object.kind == kind && c.object.state >= kCollectableLanding &&
          c.object.state <= kCollectableLying)
        return &c.object;
    return nullptr;
  }
  // The player, on its wheels, driven onto the point.
  static void driveOnto(const KvV3d& at) {
    GameObject* p = &local().object;
    if (p->state != kPlayerGround) p->setState(p, kPlayerGround);
    setObjectPosition(p, at);
    p->speed = 0.0f;
    updateObjectCell(p);
  }
};

// A checksum of every collectable record in use (its state, kind, frame and
// tail, the owner as its reference; of a free record only its state) and of the local player's
// health, weapon and status block (the carried items as their records).
uint64_t collectablesChecksum(const PlayerObject& p) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (const CollectableObject& c : collectables) {
    h = checksumMix(h, &c.object.state, sizeof c.object.state);
    if (c.object.state == kCollectableFree) continue;
    h = checksumMix(h, &c.object.kind, sizeof c.object.kind);
    if (c.object.frame) h = checksumMix(h, c.object.frame->m, sizeof c.object.frame->m);
    for (const void* field :
         std::initializer_list<const void*>{&c.spare, &c.sequence, &c.pickUpTime, &c.recyclable,
                                            &c.holder, &c.silent, &c.respawnDelay, &c.respawnTime})
      h = checksumMix(h, field, 4);
    // The words a record takes only in some states or kinds (a record
    // handed out again keeps the old ones until then).
    if (c.object.state == kCollectableLanding) h = checksumMix(h, &c.landingCount, 4);
    if (c.object.state == kCollectableLying) h = checksumMix(h, &c.lyingDeadline, 4);
    if (c.object.kind == kKindBeacon) h = checksumMix(h, &c.beaconRadius, 4);
    if (c.object.kind == kKindBundle) h = checksumMix(h, c.bundle, sizeof c.bundle);
    const int32_t owner = encodeObjectRef(c.owner);
    h = checksumMix(h, &owner, sizeof owner);
  }
  h = checksumMix(h, &p.health, sizeof p.health);
  h = checksumMix(h, &p.weapon, sizeof p.weapon);
  h = checksumMix(h, &p.itemSlot, sizeof p.itemSlot);
  h = checksumMix(h, &p.status->energy, sizeof p.status->energy);
  h = checksumMix(h, p.status->ammo, sizeof p.status->ammo);
  h = checksumMix(h, p.status->carriedCount, sizeof p.status->carriedCount);
  for (const GameObject* item : p.status->carried) {
    const int32_t ref = encodeObjectRef(item);
    h = checksumMix(h, &ref, sizeof ref);
  }
  return h;
}

TEST_F(CollectableLevelTest, TheFirstLevelLaysOutOneOfEveryKindByTheVillages) {
  playLevelOne();
  for (int32_t k = 0; k < 3; k++) frame(1.0f);
  std::map<uint32_t, int32_t> lying;
  int32_t beacons = 0, respawning = 0;
  for (const CollectableObject& c : collectables) {
    if (c.object.state == kCollectableLying) {
      lying[c.object.kind]++;
      EXPECT_EQ(c.object.clumps, collectableModelFor(c.object.kind));
      ASSERT_NE(c.object.clumps, nullptr);
      EXPECT_NE(c.object.clumps[0], nullptr) << "kind " << c.object.kind << " has a model";
      EXPECT_EQ(c.recyclable, 0u) << "placed by the level";
      EXPECT_EQ(c.silent, 1u);
      if (c.respawnDelay >= 0.0f) respawning++;
    }
    if (c.object.kind == kKindBeacon) beacons++;
  }
  for (const auto& [kind, name] : kLaidOut) EXPECT_GE(lying[kind], 1) << name;
  EXPECT_EQ(beacons, tribeCount) << "each tribe's beacon";
  EXPECT_GT(respawning, 4);
  EXPECT_LT(respawning, int32_t(lying.size()) + 2) << "some never come back";
}

TEST_F(CollectableLevelTest, ARecordedRunTakesDropsAndRespawnsTheSameWayInEveryBuild) {
  // At a frame, the player is driven onto the item of a kind (or, with
  // kind 0, one falls from the sky beside it and is caught).
  struct Step {
    int32_t frame;
    uint32_t kind;
  };
  const Step steps[] = {
      {10, kKindPlasma},  {20, kKindHealth},        {30, kKindAtron},
      {40, kKindBridge},  {50, kKindBombDetonator}, {60, kKindBombPower},
      {70, kKindMultim},  {80, kKindFuel},          {90, 0},
      {100, kKindAllmap}, {110, kKindSave},         {120, kKindGlider},
      {140, kKindMine},
  };
  constexpr int32_t kFrames = 360;
  const float deltas[] = {1.0f, 0.8f, 1.3f, 0.1f, 2.0f, 1.0f, 0.5f, 1.7f};

  auto run = [&](bool look) -> std::vector<uint64_t> {
    std::vector<uint64_t> sums;
    playLevelOne();
    if (HasFatalFailure()) return sums;
    PlayerObject& p = local();
    GameObject* bridge = nullptr;
    GameObject* copy = nullptr;
    GameObject* dropped = nullptr;
    size_t next = 0;
    for (int32_t k = 0; k < kFrames; k++) {
      for (; next < std::size(steps) && steps[next].frame == k; next++) {
        const uint32_t kind = steps[next].kind;
        if (kind == 0) {
          GameObject* o = allocateCollectable();
          EXPECT_NE(o, nullptr);
          if (!o) return sums;
          o->kind = kKindMine;
          o->setState(o, kCollectableFalling);
          dropped = o;
          continue;
        }
        // The mine is the one that fell.
        GameObject* o = kind == kKindMine ? dropped : placed(kind);
        EXPECT_NE(o, nullptr) << "kind " << kind;
        if (!o) return sums;
        if (kind == kKindBridge) bridge = o;
        driveOnto(objectPosition(o));
      }
      frame(deltas[k % std::size(deltas)]);
      sums.push_back(collectablesChecksum(p));
      if (!look) continue;
      if (k == 11) {
        EXPECT_EQ(p.status->ammo[1], 50) << "the plasma taken";
        EXPECT_EQ(p.weapon, 1u);
      }
      if (k == 21) {
        EXPECT_NE(placed(kKindHealth), nullptr) << "a whole player leaves health";
      }
      if (k == 72) {
        // The multim waits to come back 20 seconds later, as the marker.
        for (CollectableObject& c : collectables)
          if (c.object.kind == kKindMultim && c.object.state == kCollectableHidden)
            copy = &c.object;
        EXPECT_NE(copy, nullptr);
        if (copy) {
          EXPECT_EQ(copy->clumps, respawnMarkerModel());
        }
      }
      if (k == 31) {
        EXPECT_EQ(p.status->carriedCount[0], 1) << "the atron carried";
      }
      if (k == 61) {
        EXPECT_EQ(p.status->carriedCount[9], 2) << "a bridge and the detonator; no room for power";
        EXPECT_EQ(p.status->carried[22], bridge);
        EXPECT_NE(placed(kKindBombPower), nullptr);
      }
      if (k == 81) {
        EXPECT_EQ(p.status->ammo[4], 10) << "the multim taken, weapon 4 selected";
        EXPECT_EQ(p.weapon, 4u);
      }
      if (k == 101) {
        EXPECT_NE(worldGrid[0][0].flags & kCellExplored, 0) << "the whole map";
      }
      if (k == 141) {
        EXPECT_EQ(p.status->ammo[7], 10) << "the mine that fell is caught";
      }
    }
    if (look && copy) {
      EXPECT_EQ(copy->state, kCollectableLying) << "the multim is back";
      EXPECT_EQ(copy->clumps, collectableModelFor(kKindMultim));
    }
    leaveScreenMode();
    return sums;
  };
  const std::vector<uint64_t> first = run(true);
  ASSERT_EQ(first.size(), size_t(kFrames));
  // The second run in a program started afresh: the first one's player
  // would carry its items into the level.
  TearDown();
  SetUp();
  const std::vector<uint64_t> second = run(false);
  ASSERT_EQ(second.size(), first.size());
  for (size_t k = 0; k < first.size(); k++) ASSERT_EQ(first[k], second[k]) << "frame " << k;
  // Stored from a run of the release build; every build must agree.
  EXPECT_EQ(first.back(), 0x738d275af0113767ull) << std::hex << first.back();
}

}  // namespace
