// A level the test writes, with two creatures of each family round a city
// and two trons that lure and scare them: read by the level reader, the
// creatures enter the world at their lines' goals, follow the trons along
// the roads and off them until the trons fall silent, frame by frame from a
// fixed seed; a checksum of their records after every frame is the same on
// every run and in every build.
#include <gtest/gtest.h>

#include <vector>

#include "actors/collectable.h"
#include "tests/actors/creature_fixture.h"
#include "tests/actors/player_checksum.h"
#include "tools/levelwriter.h"

namespace {

class CreatureLevelTest : public CreatureTest {
 protected:
  // The level read from the seed, the trons placed, and the frames run: the
  // checksum after each.
  std::vector<uint64_t> run(uint32_t seed, int32_t frames) {
    std::vector<uint64_t> sums;
    bsdSrandom(seed);
    gameClock = 100.0;
    frameDelta = 1.0f;
    liveCreatureCount = 0;
    resetAllObjects();
    resetWorldGrid();
    std::memset(cities, 0, sizeof cities);
    for (int32_t z = 0; z < 64; z++)
      for (int32_t x = 0; x < 64; x++) worldGrid[z][x].height = float((x * 7 + z * 13) % 5) * 0.05f;
    LevelText level;
    CityText city;
    city.nodes = {{16, 16, 0.5, {1, 3, -1, -1}},
                  {24, 16, 0.5, {0, 2, -1, -1}},
                  {24, 24, 0.5, {1, 3, -1, -1}},
                  {16, 24, 0.5, {2, 0, -1, -1}}};
    level.cities.push_back(city);
    // Two of each: near the atron at (20, 20) and near the rtron at (44, 40).
    level.yetis = {{"yeti", 22, 22, 0.5}, {"yeti", 42, 38, 0.5}};
    level.scorpions = {{"normal", 19, 23, 0}, {"normal", 45, 43, 0}};
    level.triceratops = {{"normal", 18, 24, 1}, {"normal", 40, 41, 1}};
    level.mammoths = {{"normal", 25, 19, 1}, {"normal", 46, 38, 1}};
    level.lizards = {{"normal", 23, 17, 1}, {"normal", 43, 44, 1}};
    level.starts.push_back(StartText{5.5, 5.5, 0});
    const std::vector<uint8_t> bytes = scrambleLevelLines(levelLines(level));
    EXPECT_EQ(readLevelDescriptionText(0, bytes.data(), bytes.size()), 1);
    EXPECT_EQ(liveCreatureCount, 10);
    GameObject* atron = lying(0, 20.0f, 20.0f, kKindAtron);
    GameObject* rtron = lying(1, 44.0f, 40.0f, kKindRtron);
    asCollectable(atron)->silent = asCollectable(rtron)->silent = 0;
    lured = scared = 0;
    for (int32_t f = 0; f < frames; f++) {
      gameClock += frameDelta;
      for (uint32_t row :
           {uint32_t(kPoolCollectable), uint32_t(kPoolLizard), uint32_t(kPoolMammoth),
            uint32_t(kPoolYeti), uint32_t(kPoolScorpion), uint32_t(kPoolTriceratops)})
        forEachRecord(objectPools[row], [](GameObject* o) {
          if (o->think) o->think(o);
        });
      uint64_t h = 0xCBF29CE484222325ull;
      for (const CreatureType& t : creatureTypes)
        for (uint32_t i = 0; i < t.recordCount; i++) {
          GameObject* o = &t.records[i].object;
          uint8_t part[256];
          const size_t n = packCreaturePart(o, part, sizeof part);
          h = checksumMix(h, part, n);
          h = checksumMix(h, o->frame->m, sizeof o->frame->m);
          if (o->behaviour == t.lured) lured++;
          if (o->behaviour == t.scared) scared++;
        }
      sums.push_back(checksumMix(h, bsdRandomState.words, sizeof bsdRandomState.words));
    }
    return sums;
  }
  int32_t lured = 0, scared = 0;
};

TEST_F(CreatureLevelTest, LuredAndScaredCreaturesMoveTheSameWayInEveryRunAndBuild) {
  const std::vector<uint64_t> first = run(7, 400);
  const int32_t firstLured = lured, firstScared = scared;
  EXPECT_GT(firstLured, 0);
  EXPECT_GT(firstScared, 0);
  // Every creature stands on the ground, with a frame of numbers.
  for (const CreatureType& t : creatureTypes)
    for (uint32_t i = 0; i < 2; i++) {
      const GameObject* o = &t.records[i].object;
      SCOPED_TRACE(testing::Message() << t.name << " " << i);
      EXPECT_EQ(o->activity, 1u);
      for (int32_t r = 0; r < 4; r++)
        for (float v : o->frame->m[r]) ASSERT_TRUE(std::isfinite(v));
    }
  // The lured ones came to the atron.
  for (const CreatureType& t : creatureTypes) {
    const CreatureObject& c = t.records[0];
    if (c.object.behaviour == t.lured) {
      EXPECT_LT(shorterSquare(objectPosition(&c.object), KvV3d{20, 0, 20}), 36.0) << t.name;
    }
  }
  const std::vector<uint64_t> second = run(7, 400);
  ASSERT_EQ(first.size(), second.size());
  for (size_t k = 0; k < first.size(); k++) ASSERT_EQ(first[k], second[k]) << "frame " << k;
  EXPECT_EQ(lured, firstLured);
  EXPECT_EQ(scared, firstScared);
  // Stored from a run of the release build; every build must agree.
  EXPECT_EQ(first.back(), 0x46cbeda5e347f103ull) << std::hex << first.back();
}

}  // namespace
