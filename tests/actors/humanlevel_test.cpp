// The sample world's level 1 with its two tribes: the humans stand at nodes
// of their home villages, workers and fighters in their own skins; sent by
// the test to posts it sets up, they walk the level frame by frame from a
// fixed seed, and a checksum of their records after every frame is the same
// on every run and in every build.
#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <vector>

#include "actors/human.h"
#include "actors/humanmotion.h"
#include "actors/humansteps.h"
#include "tests/actors/actorplay_fixture.h"
#include "tests/actors/player_checksum.h"
#include "world/cities.h"
#include "world/leveldesc.h"

namespace {

// The posts the humans are sent to: records of no pool, each with a frame
// and nothing to draw.
constexpr int32_t kPosts = 5;
GameObject posts[kPosts];
// Three round the first village, two round the second; each post's next.
const KvV3d kPostAt[kPosts] = {
    {45.0f, 0, 16.0f}, {48.5f, 0, 19.0f}, {50.0f, 0, 13.5f}, {12.5f, 0, 43.5f}, {8.5f, 0, 47.5f}};
const int32_t kNextPost[kPosts] = {1, 2, 0, 4, 3};

int32_t arrivals = 0;

int32_t postIndex(const GameObject* o) {
  for (int32_t i = 0; i < kPosts; i++)
    if (o == &posts[i]) return i;
  return -1;
}

// The walk the behaviours will have: the walking ranges, then a step.
bool walkToPost(HumanObject* h) {
  requestHumanRange(h, 0, 96, 98, 1, 0.0f);
  requestHumanRange(h, 1, 99, 106, 1, 0.01f);
  humanWalkStep(h, 0.05f);
  return h->object.activity == kHumanWalk;
}

// At a post: on to the next one.
bool nextPost(HumanObject* h) {
  arrivals++;
  const int32_t at = postIndex(h->target);
  h->target = nullptr;
  aimHumanAt(h, &posts[kNextPost[at < 0 ? 0 : at]]);
  setHumanState(&h->object, kHumanWalk);
  return false;
}

class HumanLevelTest : public ActorPlayTest {
 protected:
  void SetUp() override {
    ActorPlayTest::SetUp();
    std::memcpy(keptRules, humanRules, sizeof keptRules);
    for (int32_t i = 0; i < kPosts; i++) {
      posts[i] = GameObject{};
      posts[i].frame = KvCreateMatrix();
      posts[i].typeCode = kTypeYeti;
      posts[i].radius = 0.2f;
    }
  }
  void TearDown() override {
    std::memcpy(humanRules, keptRules, sizeof keptRules);
    difficulty = 1;
    for (GameObject& p : posts) {
      if (p.frame) KvDestroyMatrix(p.frame);
      p.frame = nullptr;
    }
    ActorPlayTest::TearDown();
  }

  // The level loaded from the seed and in play, the camera where every run
  // starts it (the player's arrival waits for it).
  void startLevel(uint32_t seed) { playLevelFromOverview(seed, 0); }

  // Each record's state with its references as indices, so that builds
  // with other addresses agree, and the generator's.
  static uint64_t humansChecksum() {
    uint64_t h = 0xCBF29CE484222325ull;
    for (const HumanObject& r : humans) {
      const GameObject& o = r.object;
      h = checksumMix(h, o.frame->m, sizeof o.frame->m);
      for (uint32_t w :
           {o.activity, o.behaviour, r.animFrame, r.animFirst, r.animLast, r.animStep, o.lod})
        h = checksumMix(h, &w, sizeof w);
      for (float f : {o.speed, r.animStart, r.timer, r.targetPoint.x, r.targetPoint.y,
                      r.targetPoint.z, r.formationOffset.x, r.formationOffset.z})
        h = checksumMix(h, &f, sizeof f);
      const int32_t words[] = {r.health,
                               r.humanKind,
                               r.destinationNode,
                               int32_t(r.tribe ? r.tribe - tribes : -1),
                               cityIndex(r.city),
                               cityNodeIndex(r.city, r.previousNode),
                               cityNodeIndex(r.city, r.currentNode),
                               postIndex(r.target),
                               r.trailCount,
                               r.idleVariant};
      h = checksumMix(h, words, sizeof words);
    }
    return checksumMix(h, bsdRandomState.words, sizeof bsdRandomState.words);
  }

  HumanBehaviourRules keptRules[kHumanBehaviours];

  std::vector<uint64_t> run(uint32_t seed, int32_t frames) {
    startLevel(seed);
    for (int32_t i = 0; i < kPosts; i++) {
      KvV3d p = kPostAt[i];
      snapToTerrain(&p);
      KvTranslateMatrix(posts[i].frame, p.x, p.y, p.z, kKvCombineReplace);
    }
    humanRules[kHumanGather] = HumanBehaviourRules{walkToPost, nextPost};
    humanRules[kHumanFight] = HumanBehaviourRules{walkToPost, nextPost};
    for (int32_t i = 0; i < kHumanRecords; i++) {
      HumanObject& h = humans[i];
      if (h.object.activity != kHumanWalk || !h.tribe) continue;
      aimHumanAt(&h, &posts[h.tribe == &tribes[0] ? i % 3 : 3 + i % 2]);
    }
    arrivals = 0;
    static const float kDeltas[] = {1.0f, 0.8f, 1.3f, 2.0f, 0.5f, 1.7f, 1.0f, 3.0f};
    std::vector<uint64_t> sums;
    for (int32_t k = 0; k < frames; k++) {
      runPlayFrames(1, kDeltas[k % std::size(kDeltas)]);
      sums.push_back(humansChecksum());
    }
    leaveScreenMode();
    return sums;
  }
};

TEST_F(HumanLevelTest, TheTribesStandAtNodesOfTheirVillagesInTheirOwnSkins) {
  startLevel(1);
  ASSERT_EQ(tribeCount, 2);
  EXPECT_EQ(humansTotal, 10);
  const int32_t kinds[10] = {0, 0, 0, 0, 1, 1, 0, 0, 0, 1};
  for (int32_t i = 0; i < 10; i++) {
    SCOPED_TRACE(i);
    const HumanObject& h = humans[i];
    EXPECT_EQ(h.object.activity, uint32_t(kHumanWalk));
    EXPECT_EQ(h.humanKind, kinds[i]);
    EXPECT_EQ(h.object.behaviour, uint32_t(kinds[i]));
    EXPECT_EQ(h.tribe, &tribes[i < 6 ? 0 : 1]);
    ASSERT_EQ(h.city, tribes[i < 6 ? 0 : 1].homeCity);
    // Within half a node's radius of the node it came from, on the ground,
    // in the cell under it.
    ASSERT_NE(h.previousNode, nullptr);
    const KvV3d p = objectPosition(&h.object);
    EXPECT_LE(std::fabs(p.x - h.previousNode->position.x), h.previousNode->radius * 0.5f);
    EXPECT_LE(std::fabs(p.z - h.previousNode->position.z), h.previousNode->radius * 0.5f);
    KvV3d ground = p;
    snapToTerrain(&ground);
    EXPECT_NEAR(p.y, ground.y, 0.01f);
    EXPECT_EQ(h.object.cell, worldCellAt(int32_t(p.x), int32_t(p.z)));
    EXPECT_EQ(h.object.clumps, humanShared.humanModel);
  }
  EXPECT_EQ(humans[10].object.activity, uint32_t(kHumanNone));
  // They stand: without their behaviours' walks they keep to their nodes.
  for (HumanBehaviourRules& r : humanRules) r = HumanBehaviourRules{};
  const KvV3d before = objectPosition(&humans[0].object);
  runPlayFrames(30);
  const KvV3d after = objectPosition(&humans[0].object);
  EXPECT_FLOAT_EQ(after.x, before.x);
  EXPECT_FLOAT_EQ(after.z, before.z);
}

TEST_F(HumanLevelTest, HumansSentToPostsWalkTheSameWayInEveryRunAndBuild) {
  const std::vector<uint64_t> first = run(5, 900);
  const int32_t firstArrivals = arrivals;
  EXPECT_GT(firstArrivals, 10) << "they reached their posts again and again";
  const std::vector<uint64_t> second = run(5, 900);
  ASSERT_EQ(first.size(), second.size());
  for (size_t k = 0; k < first.size(); k++) ASSERT_EQ(first[k], second[k]) << "frame " << k;
  EXPECT_EQ(arrivals, firstArrivals);
  // Stored from a run of the release build; every build must agree. (The
  // resets of the triceratops, mammoths and lizards draw from the generator
  // before the level's humans are made.)
  EXPECT_EQ(first.back(), 0x6415638ac9d260e8ull) << std::hex << first.back();
}

// A replay or a demo loads the level again in the same process: whatever the
// loads between left in the records, the second run computes what the first
// did, frame by frame. Between them the level is played at the harder
// setting, whose tribes are larger: records it walks are left unused by the
// easier one.
TEST_F(HumanLevelTest, ALevelLoadedAgainWalksAsItDidTheFirstTimeWhateverPlayedBetween) {
  const std::vector<uint64_t> first = run(5, 300);
  const int32_t easier = humansTotal;
  releaseplay();

  bsdSrandom(9);
  difficulty = 1;
  ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
  ASSERT_GT(humansTotal, easier) << "the harder setting walks records the easier leaves alone";
  enterScreenMode(startPlay());
  runPlayFrames(60);
  leaveScreenMode();
  releaseplay();

  const std::vector<uint64_t> second = run(5, 300);
  ASSERT_EQ(first.size(), second.size());
  for (size_t k = 0; k < first.size(); k++) ASSERT_EQ(first[k], second[k]) << "frame " << k;
}

}  // namespace
