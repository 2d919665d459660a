// The humans of the sample world's level 1 frame by frame, as a player
// plays them from one seed with recorded input: on the ground by the first
// village the player calls the humans near it (Home, the pick-up command),
// waits while they walk up and board, stops calling, takes the air form and
// flies through the two hoops in their order, which delivers the humans it
// carries. A checksum of every human and collectable record after each
// frame (the records as a saved game holds them: references as indices) is
// the same in every run and every build, and a save and a load in the
// middle of the run change none of the frames after it.
//
// The stream moves the player by its keys, but for the two flights through
// the hoops, where it puts the player in the air before each hoop, facing
// through it (a jump, as the test's own hand), and the thrust key carries
// it through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "actors/collectable.h"
#include "actors/human.h"
#include "actors/humansteps.h"
#include "shell/keys.h"
#include "tests/actors/actorplay_fixture.h"
#include "tests/actors/player_checksum.h"
#include "world/objectref.h"
#include "world/snapshot.h"

namespace {

constexpr int32_t kLevel = 1;
constexpr int32_t kLevelFlags = 13;
constexpr int32_t kSaveSlot = 5;

// Every human and collectable record in use as the snapshot writes it, the
// saved and lost counts, and the generator. (A record the level never used
// runs no think, where after a load it runs its behaviour's, which only
// turns its animation frame: the free records are left out.)
uint64_t humansAndItemsChecksum() {
  char* bytes = nullptr;
  size_t size = 0;
  FILE* memory = open_memstream(&bytes, &size);
  if (!memory) return 0;
  bool written = true;
  for (int32_t group : {kSnapshotHumans, kSnapshotCollectables}) {
    const ObjectPool& pool = *snapshotGroupPool(group);
    for (uint32_t i = 0; written && i < pool.count; i++) {
      GameObject* o = poolRecord(pool, i);
      if (liveFieldValue(pool, o) == 0) continue;
      written = std::fwrite(&i, sizeof i, 1, memory) == 1 &&
                serializeObjectCommon(o, memory, 1) == 0 &&
                snapshotFamilies[group].serialize(o, memory, 1) == 0;
    }
  }
  std::fclose(memory);
  uint64_t h = 0xCBF29CE484222325ull;
  h = checksumMix(h, &written, sizeof written);
  h = checksumMix(h, bytes, size);
  std::free(bytes);
  for (const int32_t* count : {&humansSaved, &humansLost}) h = checksumMix(h, count, sizeof *count);
  return checksumMix(h, bsdRandomState.words, sizeof bsdRandomState.words);
}

// What happens at a frame: a key goes down or up, or the player is put in
// the air before a hoop (key: the hoop's place in the level's list).
enum Action { kDown, kUp, kBeforeHoop };
struct StreamEvent {
  int32_t frame;
  Action action;
  int32_t key;
};
const StreamEvent kStream[] = {
    // Arrived and on its tracks, the player calls, and waits while the
    // humans near it walk up.
    {30, kDown, kKeyHome},
    {31, kUp, kKeyHome},
    // Done calling: off again, and up into the air.
    {480, kDown, kKeyHome},
    {481, kUp, kKeyHome},
    {486, kDown, kKeyEnd},
    {487, kUp, kKeyEnd},
    // Through the first hoop and on to the last.
    {530, kBeforeHoop, 0},
    {530, kDown, kKeyShift},
    {570, kBeforeHoop, 1},
    {620, kUp, kKeyShift},
};
constexpr int32_t kFrames = 660;
constexpr int32_t kSaveFrame = 150;  // while the humans walk up
const float kDeltas[] = {1.0f, 0.8f, 1.3f, 0.5f, 1.0f, 0.7f};

// What a run saw, for the checks beyond the checksums.
struct RunLog {
  std::vector<uint64_t> sums;
  int32_t called = 0;       // humans that answered the call (behaviour 5, the player its target)
  int32_t mostCarried = 0;  // humans aboard at once
  int32_t hoopRuns = 0;     // runs through the hoops that ended at the last
  int32_t saved = 0;        // humansSaved at the end
  BsdRandomState afterLoad{};
};

class HumanStreamTest : public ActorPlayTest {
 protected:
  void TearDown() override {
    std::filesystem::remove("lf05.sav");
    ActorPlayTest::TearDown();
  }
  static PlayerObject& local() { return *playerObject(localPlayerIndex); }

  void playLevel() {
    ASSERT_NO_FATAL_FAILURE(playLevelFrom(7, kLevel, kLevelFlags));
    ASSERT_EQ(ScreenMode, kModePlay);
  }

  // In the air 2.5 units before the hoop's ring on the side it faces from,
  // facing through it.
  static void putBeforeHoop(int32_t order) {
    GameObject* hoop = hoopList[order];
    GameObject* o = &local().object;
    // The ring's centre, in the hoop's model 0.34 above its foot.
    KvV3d at{0.0f, 0.34f, 0.0f};
    KvTransformPoint(&at, hoop->frame);
    const KvV3d facing = frameRow(hoop->frame, 2);
    const float heading = float(std::atan2(double(facing.x), double(facing.z)) * 180.0 / M_PI);
    KvRotateMatrix(o->frame, 0.0f, 1.0f, 0.0f, heading, kKvCombineReplace);
    KvTranslateMatrix(o->frame, float(double(at.x) - 2.5 * facing.x), at.y,
                      float(double(at.z) - 2.5 * facing.z), kKvCombinePost);
    updateObjectCell(o);
  }

  static void apply(const StreamEvent& e) {
    switch (e.action) {
      case kDown:
        routeKeyDown(e.key, e.key == kKeyShift ? uint32_t(kModifierShift) : 0u, localPlayerIndex);
        break;
      case kUp:
        routeKeyUp(e.key, e.key == kKeyShift ? uint32_t(kModifierShift) : 0u, localPlayerIndex);
        break;
      case kBeforeHoop:
        putBeforeHoop(e.key);
        break;
    }
  }

  // One run from the level's load. With saveAt, the game is saved after
  // that frame and loaded again at once; the generator's state after the
  // load is kept in the log. Without it, the generator takes the state
  // given at that frame (the file does not hold the generator: a load
  // starts it afresh), so that the runs can be laid side by side.
  RunLog run(int32_t saveAt, const BsdRandomState* loadedRandom) {
    RunLog log;
    playLevel();
    if (HasFatalFailure()) return log;
    GameObject* player = &local().object;
    size_t next = 0;
    int8_t lastStep = local().hoopStep;
    for (int32_t k = 0; k < kFrames; k++) {
      for (; next < std::size(kStream) && kStream[next].frame == k; next++) apply(kStream[next]);
      const float delta = kDeltas[k % std::size(kDeltas)];
      gameClock += double(delta);
      frameDelta = delta;
      playFrame(0);
      if (k == kSaveFrame) {
        if (saveAt == k) {
          EXPECT_EQ(saveSnapshot(kSaveSlot), 1);
          EXPECT_EQ(loadSnapshot(kSaveSlot, 0), 1);
          enterScreenMode(startPlay());
          log.afterLoad = bsdRandomState;
          player = &local().object;
        } else if (loadedRandom) {
          bsdRandomState = *loadedRandom;
        }
      }
      // A run is under way while the step is set; the last hoop ends it.
      if (lastStep != 0 && local().hoopStep == 0) log.hoopRuns++;
      lastStep = local().hoopStep;
      int32_t called = 0;
      for (const HumanObject& h : humans)
        called += h.object.behaviour == kHumanComeToPlayer && h.target == player;
      log.called = std::max(log.called, called);
      log.mostCarried =
          std::max<int32_t>(log.mostCarried, local().status->carriedCount[kCarriedHumans]);
      log.sums.push_back(humansAndItemsChecksum());
    }
    log.saved = humansSaved;
    leaveScreenMode();
    releaseplay();
    return log;
  }
};

TEST_F(HumanStreamTest, TheCallTheBoardingAndTheHoopsPlayTheSameWayInEveryBuildAndAcrossALoad) {
  const RunLog loaded = run(kSaveFrame, nullptr);
  ASSERT_EQ(loaded.sums.size(), size_t(kFrames));
  const RunLog first = run(-1, &loaded.afterLoad);
  const RunLog second = run(-1, &loaded.afterLoad);
  ASSERT_EQ(first.sums.size(), size_t(kFrames));
  ASSERT_EQ(second.sums.size(), size_t(kFrames));
  for (int32_t k = 0; k < kFrames; k++) {
    ASSERT_EQ(first.sums[size_t(k)], second.sums[size_t(k)]) << "frame " << k;
    ASSERT_EQ(first.sums[size_t(k)], loaded.sums[size_t(k)])
        << "frame " << k << ", saved after " << kSaveFrame;
  }
  EXPECT_GE(first.called, 1) << "a human near the player answered the call";
  EXPECT_EQ(first.hoopRuns, 1) << "through the first hoop, and the last ended the run";
  // The walk up to the player and the boarding are the call's own rules;
  // once they are in, the run boards and delivers.
  if (humanRules[kHumanComeToPlayer].arrive) {
    EXPECT_GE(first.mostCarried, 1) << "humans boarded";
    EXPECT_EQ(first.saved, first.mostCarried) << "and every one was delivered at the last hoop";
  }
  // Stored from a run of the release build; every build must agree.
  EXPECT_EQ(first.sums.back(), 0x553428dbc23d00f2ull) << std::hex << first.sums.back();
}

}  // namespace
