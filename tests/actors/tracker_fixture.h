// The tracker and gun-mount tests' fixture: the player fixture's flat world
// with the players, bolts and humans as candidates and a stub owner that is
// in no pool. Bolts and humans are put in use by hand, with no messages and
// no models; a filter that counts its calls stands in for a family's.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "actors/bolt.h"
#include "actors/human.h"
#include "actors/tracker.h"
#include "tests/actors/player_fixture.h"

// The candidates a counting filter was asked about, in order.
inline std::vector<GameObject*> filterAsked;
inline int32_t countingFilter(GameObject*, GameObject* candidate) {
  filterAsked.push_back(candidate);
  return 1;
}
inline int32_t refuseEverything(GameObject*, GameObject*) { return 0; }

class TrackerTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    owner.frame = KvCreateMatrix();
    ASSERT_NE(owner.frame, nullptr);
    KvTranslateMatrix(owner.frame, 20.0f, 1.0f, 20.0f, kKvCombineReplace);
    clearTargetFilters();
    registerAcceptAllTargetFilter();
    filterAsked.clear();
    filter = TargetFilter{kTypeBolt | kTypeHuman | kTypePlayer, acceptAnyTarget, 100.0f, 0.5f};
    tracker = TargetTracker{};
    tracker.filter = &filter;
  }

  void TearDown() override {
    KvDestroyMatrix(owner.frame);
    clearTargetFilters();
    PlayerTest::TearDown();
  }

  // The owner's muzzle: its position raised by the filter's 0.5.
  static constexpr KvV3d kMuzzle{20.0f, 1.5f, 20.0f};

  // Bolt i in use at p, facing +z, still.
  static GameObject* boltAt(int32_t i, KvV3d p) {
    GameObject* o = &bolts[i].object;
    o->activity = kBoltStraight;
    o->speed = 0.0f;
    KvTranslateMatrix(o->frame, p.x, p.y, p.z, kKvCombineReplace);
    return o;
  }
  // Bolt i in use at the muzzle moved by (dx, dy, dz).
  static GameObject* boltOff(int32_t i, float dx, float dy = 0.0f, float dz = 0.0f) {
    return boltAt(i, KvV3d{kMuzzle.x + dx, kMuzzle.y + dy, kMuzzle.z + dz});
  }
  // Human i in use at p, upright, without entering any activity's work.
  static GameObject* humanAt(int32_t i, KvV3d p) {
    GameObject* o = &humans[i].object;
    o->activity = 1;
    KvTranslateMatrix(o->frame, p.x, p.y, p.z, kKvCombineReplace);
    return o;
  }
  // Player i in play at p.
  static GameObject* playerAt(int32_t i, KvV3d p) {
    GameObject* o = player(i);
    o->state = kPlayerAir;
    KvTranslateMatrix(o->frame, p.x, p.y, p.z, kKvCombineReplace);
    return o;
  }

  int32_t update(KvV3d* aim, float* distance, float shot2 = 0.0f) {
    return updateTargetTracker(&tracker, &owner, aim, distance, shot2);
  }

  GameObject owner{};
  TargetFilter filter{};
  TargetTracker tracker{};
};

inline void expectNear(const KvV3d& got, const KvV3d& want, double tolerance = 1e-5) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}
