// The buildings frame by frame, as a level plays them from one seed with
// recorded shots: level 1 of the sample world (huts and rocks, the hoops,
// the volcano) and a test level of the alien base with the last world's
// ship and drifting pieces. A checksum of every building record after each
// frame: the same in every run and every build.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "actors/buildings.h"
#include "shell/settings.h"
#include "tests/actors/player_checksum.h"
#include "tests/actors/sampleplayer_fixture.h"
#include "tools/levelwriter.h"
#include "tools/samplelevels.h"
#include "world/bolts.h"
#include "world/cities.h"
#include "world/hits.h"
#include "world/leveldesc.h"
#include "world/leveltable.h"

namespace {

uint64_t buildingsChecksum() {
  uint64_t h = 0xCBF29CE484222325ull;
  for (const BuildingObject& b : buildings) {
    const GameObject& o = b.object;
    h = checksumMix(h, &o.state, sizeof o.state);
    if (o.state == 0) continue;
    h = checksumMix(h, &o.kind, sizeof o.kind);
    h = checksumMix(h, &o.typeCode, sizeof o.typeCode);
    h = checksumMix(h, o.frame->m, sizeof o.frame->m);
    for (const int32_t* v : {&b.strength, &b.collapseCount, &b.countdown})
      h = checksumMix(h, v, sizeof *v);
    h = checksumMix(h, &b.boxMin, sizeof b.boxMin);
    h = checksumMix(h, &b.boxMax, sizeof b.boxMax);
    // The fire time of a building that burns (reset leaves the last one).
    if (b.drawFlags & kDrawBurning) h = checksumMix(h, &b.fireTime, sizeof b.fireTime);
    h = checksumMix(h, &b.drawFlags, sizeof b.drawFlags);
    h = checksumMix(h, &b.shapeCount, sizeof b.shapeCount);
    if (b.shapes) h = checksumMix(h, b.shapes, b.shapeCount * sizeof *b.shapes);
  }
  h = checksumMix(h, bsdRandomState.words, sizeof bsdRandomState.words);
  return h;
}

// A shot of the local player's that hits the building of that type (the
// nth of them in the pool) at a frame.
struct Shot {
  int32_t frame;
  const char* type;
  int32_t nth;
  int32_t damage;
};

class BuildingStreamTest : public SamplePlayerTest {
 protected:
  void TearDown() override {
    currentLevel = 0;
    SamplePlayerTest::TearDown();
  }

  // The level in play: its terrain set's named textures, its terrain, the
  // geometry of its content words (and more), its description.
  void prepare(int32_t level, int32_t set, uint32_t moreWord1 = 0) {
    KvPopTextureDictionary();
    KvPushTextureDictionary();
    ASSERT_GT(loadNamedTextures(set), 0);
    currentLevel = level;
    difficulty = 1;
    const uint32_t words[2] = {levelTable[level].content[0],
                               levelTable[level].content[1] | moreWord1};
    loadGeometry(words, 1);
  }

  static GameObject* findBuilding(const char* type, int32_t nth) {
    const BuildingTypeName* row = findBuildingTypeName(type);
    for (BuildingObject& b : buildings) {
      GameObject& o = b.object;
      if (o.state == 0 || !row || o.typeCode != row->typeCode) continue;
      if (row->kind >= 0 && o.kind != uint32_t(row->kind)) continue;
      if (nth-- == 0) return &o;
    }
    return nullptr;
  }

  static void fire(const Shot& s) {
    GameObject* target = findBuilding(s.type, s.nth);
    ASSERT_NE(target, nullptr) << s.type;
    GameObject* bolt = boltRecord(kPlayerBoltsFirst);
    BoltObject* b = asBolt(bolt);
    b->kind = 0;
    b->damage = s.damage;
    b->owner = player();
    applyWeaponHit(bolt, target, nullptr, 0, nullptr);
    bolt->reset(bolt);
  }

  // One run: the description read from the bytes, then frames of every
  // family's think but the player's (it stands where it started) with the
  // shots; the checksum after every frame.
  std::vector<uint64_t> run(int32_t level, const std::vector<uint8_t>& description,
                            const std::vector<Shot>& shots, int32_t frames) {
    // The terrain read again: the alien base raises its ground.
    EXPECT_EQ(loadTerrain(level), 1);
    bsdSrandom(11);
    gameClock = 0.0;
    resetAllObjects();
    // A reset keeps a building's kind and the volcano and bridge never set
    // one, so those records hold whatever an earlier level left there (no
    // model depends on it); the stored sums start from fresh records.
    for (BuildingObject& b : buildings) b.object.kind = 0;
    resetWorldGrid();
    EXPECT_EQ(readLevelDescriptionText(level, description.data(), description.size()), 1);
    createTribes();
    std::vector<uint64_t> sums;
    static const float kDeltas[] = {1.0f, 0.8f, 1.3f, 0.1f, 2.0f, 1.0f, 0.5f, 1.7f};
    size_t next = 0;
    for (int32_t k = 0; k < frames; k++) {
      for (; next < shots.size() && shots[next].frame == k; next++) fire(shots[next]);
      frameDelta = kDeltas[k % std::size(kDeltas)];
      gameClock += frameDelta;
      for (uint32_t row : {kPoolBolt, kPoolHuman, kPoolBuildings})
        forEachRecord(objectPools[row], [](GameObject* o) {
          if (o->think) o->think(o);
        });
      sums.push_back(buildingsChecksum());
    }
    return sums;
  }

  void expectSameRuns(int32_t level, const std::vector<uint8_t>& description,
                      const std::vector<Shot>& shots, int32_t frames, uint64_t stored) {
    const std::vector<uint64_t> first = run(level, description, shots, frames);
    const std::vector<uint64_t> second = run(level, description, shots, frames);
    ASSERT_EQ(first.size(), second.size());
    for (size_t k = 0; k < first.size(); k++) ASSERT_EQ(first[k], second[k]) << "frame " << k;
    // Stored from a run of the release build; every build must agree.
    EXPECT_EQ(first.back(), stored) << std::hex << first.back();
  }
};

std::vector<uint8_t> bytesOf(const LevelText& text) { return scrambleLevelLines(levelLines(text)); }

int32_t countInState(uint32_t typeCode, uint32_t state) {
  int32_t n = 0;
  for (const BuildingObject& b : buildings)
    n += b.object.typeCode == typeCode && b.object.state == state;
  return n;
}

TEST_F(BuildingStreamTest, LevelOneBurnsAndCollapsesTheSameWayInEveryBuild) {
  prepare(1, 0);
  const std::vector<Shot> shots = {
      {5, "m1bighut", 0, 400}, {20, "m1hut", 1, 250},    {21, "m1rock12", 0, 999},
      {22, "m1rock12", 0, 2},  {40, "m1tower", 0, 600},  {41, "m1shed", 0, 100},
      {90, "m1flat", 0, 2000}, {91, "m1rock2", 0, 1000}, {150, "m1hut", 0, 300},
  };
  expectSameRuns(1, bytesOf(sampleLevelText(1, 1)), shots, 400, 0xdf962e054844953full);
  EXPECT_GE(countInState(kTypeBuilding, kBuildingDestroyed), 7) << "rubble";
  EXPECT_EQ(findBuilding("volcano", 0)->state, uint32_t(kBuildingStanding));
}

TEST_F(BuildingStreamTest, TheAlienBaseAndTheShipPlayTheSameWayInEveryBuild) {
  prepare(15, 18, kBuildingContentWorld7);
  LevelText text = sampleLevelText(15, 1);
  for (const char* piece : {"m7back", "m7end", "m7wingl", "m7wingr"})
    text.buildings.emplace_back(piece, 40.0, 40.0 + 2.5 * double(text.buildings.size() % 4), 90);
  text.buildings.emplace_back("m7hoop", 44.0, 44.0, 90);
  for (int32_t k = 0; k < 10; k++)
    text.buildings.emplace_back("m7met" + std::to_string(k % 5 + 1), 30.0 + k, 30.0 + 0.5 * k,
                                k * 37 % 360);
  const std::vector<Shot> shots = {
      {10, "basarial", 0, 100}, {30, "basalion", 0, 600}, {31, "m7met1", 0, 200},
      {50, "bascent", 0, 600},  {51, "bascor", 0, 600},   {70, "m7wingl", 0, 2500},
      {80, "turret", 0, 40},    {120, "m7met2", 0, 200},
  };
  expectSameRuns(15, bytesOf(text), shots, 300, 0xd6edf75ccd28be1aull);
  GameObject* gun = findBuilding("basgun", 0);
  ASSERT_NE(gun, nullptr);
  EXPECT_EQ(gun->state, uint32_t(kBuildingDestroyed)) << "its four down, the base gun fell";
  EXPECT_EQ(worldGrid[alienBase.z0][alienBase.x0].height, alienBase.height) << "the base opened";
}

}  // namespace
