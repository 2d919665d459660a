// The target tracker: the search, the update with its drop, hold and search
// interval, the aim offset, the velocity and the lead, the network client,
// the filter registry and the snapshot part.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "actors/tracker.h"
#include "tests/actors/actorplay_fixture.h"
#include "tests/actors/tracker_fixture.h"
#include "world/littleendian.h"

namespace {

// ---------------------------------------------------------------------------
// The search
// ---------------------------------------------------------------------------

struct Candidate {
  // Chooses playerAt or boltAt below, so a candidate's index counts within the players or within
  // the bolts.
  bool isPlayer;
  int32_t index;
  // Added to kMuzzle, not to the owner's position, so the squared length of this offset is the
  // distance the search should report.
  KvV3d offset;  // from the muzzle
};

TEST_F(TrackerTest, TheSearchTakesTheStrictlyNearestAndStopsAtOnceWhenOneIsVeryNear) {
  struct Case {
    const char* what;
    // Squared, like every distance the tracker compares: 4 means two units. A bolt 2 away gives 4
    // and is refused, one 1.99 away gives 3.9601 and is taken.
    float maxDistance2;
    // Listed in the order the search walks them, since asked counts how far the walk got.
    std::vector<Candidate> candidates;
    int32_t winner;  // in candidates, -1 none
    // Also counts candidates that are then found too far away, because the filter is called before
    // the range is tested. The case at exactly the maximum has no winner and still expects 1.
    size_t asked;    // candidates the filter saw
  } cases[] = {
      {"a nearer one replaces the best", 100, {{false, 3, {2, 0, 0}}, {false, 5, {1, 0, 0}}}, 1, 2},
      {"an equal one does not", 100, {{false, 3, {1, 0, 0}}, {false, 5, {0, 0, 1}}}, 0, 2},
      {"a bolt before a player at the same distance",
       100,
       {{false, 3, {1.5f, 0, 0}}, {true, 0, {0, 0, 1.5f}}},
       0,
       2},
      {"a nearer player wins though it comes last",
       100,
       {{false, 3, {2, 0, 0}}, {true, 0, {0, 0, 1}}},
       1,
       2},
      {"exactly at the maximum is out of range", 4, {{false, 3, {2, 0, 0}}}, -1, 1},
      {"just inside the maximum", 4, {{false, 3, {1.99f, 0, 0}}}, 0, 1},
      {"0.41 away ends the walk", 100, {{false, 2, {0.41f, 0, 0}}, {false, 7, {0.1f, 0, 0}}}, 0, 1},
      {"0.43 away does not", 100, {{false, 2, {0.43f, 0, 0}}, {false, 7, {0.1f, 0, 0}}}, 1, 2},
      {"a near one after a far one ends the walk before the player",
       100,
       {{false, 2, {3, 0, 0}}, {false, 7, {0, 0.3f, 0}}, {true, 0, {0.1f, 0, 0}}},
       1,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Frees what the case before placed; otherwise its bolts and players would be candidates here
    // as well.
    resetAllObjects();
    filter.callback = countingFilter;
    filter.maxDistanceSquared = c.maxDistance2;
    filterAsked.clear();
    std::vector<GameObject*> placed;
    for (const Candidate& k : c.candidates) {
      const KvV3d p{kMuzzle.x + k.offset.x, kMuzzle.y + k.offset.y, kMuzzle.z + k.offset.z};
      placed.push_back(k.isPlayer ? playerAt(k.index, p) : boltAt(k.index, p));
    }
    // Values no case can produce, so that a search without a result can be seen to leave both
    // outputs alone.
    KvV3d aim{-7, -7, -7};
    float distance = -7.0f;
    GameObject* found = findTrackerTarget(&tracker, &owner, &aim, &distance);
    EXPECT_EQ(filterAsked.size(), c.asked);
    if (c.winner < 0) {
      EXPECT_EQ(found, nullptr);
      expectNear(aim, KvV3d{-7, -7, -7});  // untouched
      EXPECT_EQ(distance, -7.0f);
      continue;
    }
    EXPECT_EQ(found, placed[size_t(c.winner)]);
    const KvV3d& want = c.candidates[size_t(c.winner)].offset;
    expectNear(aim, want);
    // The distance handed back is the squared one, measured from the muzzle.
    EXPECT_NEAR(distance, want.x * want.x + want.y * want.y + want.z * want.z, 1e-5);
  }
}

// The same two bolts serve throughout: excluding the near one yields the far one, and clearing the
// exclusion brings the near one back.
TEST_F(TrackerTest, TheSearchSkipsTheExcludedObjectAndWhatTheFilterRefuses) {
  GameObject* near = boltOff(3, 1.0f);
  GameObject* far = boltOff(5, 2.0f);
  KvV3d aim{};
  float distance = 0.0f;
  tracker.excluded = near;
  EXPECT_EQ(findTrackerTarget(&tracker, &owner, &aim, &distance), far);
  tracker.excluded = nullptr;
  EXPECT_EQ(findTrackerTarget(&tracker, &owner, &aim, &distance), near);
  filter.callback = refuseEverything;
  EXPECT_EQ(findTrackerTarget(&tracker, &owner, &aim, &distance), nullptr);
  // Only the record's families are walked.
  filter.callback = countingFilter;
  // Both bolts are still in use and nearer than the player, so only the mask can keep them out.
  filter.typeMask = kTypePlayer;
  // The offset from the muzzle is (5, -0.5, 5), squared 50.25, which is inside the filter's 100.
  playerAt(0, KvV3d{25, 1, 25});
  EXPECT_EQ(findTrackerTarget(&tracker, &owner, &aim, &distance), player(0));
  // The earlier searches used other callbacks, so the log holds this search alone: the bolts were
  // not even offered to the filter.
  EXPECT_EQ(filterAsked, std::vector<GameObject*>{player(0)});
}

// ---------------------------------------------------------------------------
// The aim offset
// ---------------------------------------------------------------------------

TEST_F(TrackerTest, TheAimOffsetRunsFromTheMuzzleAlongTheOwnersUpRowAndIsWrapped) {
  struct Case {
    const char* what;
    KvV3d ownerAt;
    // At 90 degrees the up row is (-1, 0, 0), so the 0.5 of muzzle height moves the muzzle to x
    // 19.5 and leaves y at 1. The offset to (23, 2, 16) is then (3.5, 1, -4).
    float ownerRoll;  // degrees about z: the up row leans towards -x
    KvV3d candidate;
    bool human;
    // At 90 degrees the 0.03 added for a human goes into z instead of y, giving -4 + 0.03 = -3.97.
    float humanPitch;  // degrees about x: the human's up row leans towards +z
    // x and z are wrapped into -32 up to but not including 32 on a world 64 wide: 63 - 1 = 62
    // becomes -2, and exactly 32 becomes -32. y is a plain difference, so 41.5 - 1.5 stays 40.
    KvV3d aim;
  } cases[] = {
      {"straight", {20, 1, 20}, 0, {23, 2, 16}, false, 0, {3, 0.5f, -4}},
      {"a leaning owner's muzzle", {20, 1, 20}, 90, {23, 2, 16}, false, 0, {3.5f, 1, -4}},
      {"a human 0.03 higher", {20, 1, 20}, 0, {23, 2, 16}, true, 0, {3, 0.53f, -4}},
      {"higher along its own up row", {20, 1, 20}, 0, {23, 2, 16}, true, 90, {3, 0.5f, -3.97f}},
      {"across the seam in x and z", {1, 1, 1}, 0, {63, 1.5f, 62}, false, 0, {-2, 0, -3}},
      {"the other way", {62, 1, 63}, 0, {1, 1.5f, 0.5f}, false, 0, {3, 0, 1.5f}},
      {"32 away wraps, y never", {10, 1, 10}, 0, {42, 41.5f, 10}, false, 0, {-32, 40, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The rotation replaces the whole matrix, which also drops the position of the case before.
    // The translation must follow it, combined after the rotation, so that the owner turns in
    // place and not about the world's origin.
    KvRotateMatrix(owner.frame, 0, 0, 1, c.ownerRoll, kKvCombineReplace);
    KvTranslateMatrix(owner.frame, c.ownerAt.x, c.ownerAt.y, c.ownerAt.z, kKvCombinePost);
    GameObject* target;
    if (c.human) {
      target = humanAt(0, c.candidate);
      // Combined before the existing translation, so the human tilts about its own origin and
      // stays at the candidate's position.
      KvRotateMatrix(target->frame, 1, 0, 0, c.humanPitch, kKvCombinePre);
    } else {
      target = boltAt(0, c.candidate);
    }
    KvV3d aim{};
    aimTrackerAtTarget(&tracker, &owner, target, &aim);
    expectNear(aim, c.aim);
  }
}

// ---------------------------------------------------------------------------
// The update
// ---------------------------------------------------------------------------

TEST_F(TrackerTest, ATargetThatLeavesTheRangeIsDroppedBeforeTheCountdownDecides) {
  GameObject* first = boltOff(1, 3.0f);
  GameObject* second = boltOff(2, 0, 0, 5.0f);
  tracker.target = first;
  tracker.holdUntil = 1000.0f;  // held
  // Above zero, so neither of the next two updates may search; each one only takes one off.
  tracker.searchCountdown = 5;
  KvV3d aim{};
  float distance = 0.0f;
  ASSERT_EQ(update(&aim, &distance), 1);
  EXPECT_EQ(tracker.target, first);
  expectNear(aim, KvV3d{3, 0, 0});
  // Three units away, reported squared.
  EXPECT_NEAR(distance, 9.0f, 1e-5);
  // Out of range: gone in this update, and with the countdown running no
  // search takes the other one.
  boltOff(1, 11.0f);
  EXPECT_EQ(update(&aim, &distance), 0);
  EXPECT_EQ(tracker.target, nullptr);
  // Two updates have taken it from 5 to 3. Dropping the target neither resets the countdown nor
  // brings the next search forward.
  EXPECT_EQ(tracker.searchCountdown, 3);
  // The countdown running out with no target searches though the hold time
  // has not passed.
  tracker.target = first;
  // The first bolt is still 11 away, squared 121 against a limit of 100, so this update drops it
  // again and then, at zero, searches.
  tracker.searchCountdown = 0;
  ASSERT_EQ(update(&aim, &distance), 1);
  EXPECT_EQ(tracker.target, second);
  // A newly found target is held until the clock plus 180, here with the clock at 0.
  EXPECT_FLOAT_EQ(tracker.holdUntil, 180.0f);
  EXPECT_EQ(tracker.searchCountdown, 15);
  expectNear(aim, KvV3d{0, 0, 5});
  EXPECT_NEAR(distance, 25.0f, 1e-5);
}

// The nearer bolt is acceptable all along, so only the hold time keeps the tracker on the farther
// one. The first loop stays inside the hold, the second lets it end.
TEST_F(TrackerTest, AHeldTargetIsNeverSearchedPastHoweverOftenTheCountdownRunsOut) {
  GameObject* held = boltOff(1, 6.0f);
  GameObject* nearer = boltOff(2, 1.0f);
  filter.callback = countingFilter;
  tracker.target = held;
  gameClock = 10.0;
  // Starts the hold from the current clock: 10 + 180 = 190. The loop below ends at clock 180,
  // still short of it.
  holdTrackedTarget(&tracker);
  EXPECT_FLOAT_EQ(tracker.holdUntil, 190.0f);
  KvV3d aim{};
  float distance = 0.0f;
  // Eleven runs of the countdown: only the target is checked.
  for (int32_t k = 0; k < 170; k++) {
    gameClock += 1.0;
    ASSERT_EQ(update(&aim, &distance), 1);
    ASSERT_EQ(tracker.target, held) << k;
  }
  // One call per update, the check of the current target. Any search would have added the nearer
  // bolt to the log.
  EXPECT_EQ(filterAsked, std::vector<GameObject*>(170, held));
  // Past the hold time the next run of the countdown takes the nearer one.
  gameClock = 190.0;
  int32_t updates = 0;
  // The limit of 20 ends the loop even if the target never changes.
  while (tracker.target == held && updates < 20) {
    update(&aim, &distance);
    updates++;
  }
  EXPECT_EQ(tracker.target, nearer);
  // At worst the countdown stands at 15: fifteen updates bring it to zero and the sixteenth
  // searches.
  EXPECT_LE(updates, 16);
  // Taking the new target starts a hold of its own: 190 + 180.
  EXPECT_FLOAT_EQ(tracker.holdUntil, 370.0f);
}

TEST_F(TrackerTest, AfterTheHoldTheOnlyAcceptableTargetStays) {
  GameObject* only = boltOff(1, 2.0f);
  tracker.target = only;
  // Already passed at clock 50, so with the countdown at zero the update is free to search for
  // another target.
  tracker.holdUntil = 5.0f;
  tracker.havePosition = 1;
  tracker.lastPosition = objectPosition(only);
  tracker.searchCountdown = 0;
  gameClock = 50.0;
  KvV3d aim{};
  float distance = 0.0f;
  ASSERT_EQ(update(&aim, &distance), 1);
  EXPECT_EQ(tracker.target, only) << "the search excludes it and finds nothing";
  EXPECT_FLOAT_EQ(tracker.holdUntil, 5.0f) << "no new hold";
  // The countdown starts again even when the search finds nothing; otherwise every following
  // update would search.
  EXPECT_EQ(tracker.searchCountdown, 15);
  expectNear(aim, KvV3d{2, 0, 0});
  expectNear(tracker.velocity, KvV3d{0, 0, 0});  // the last position was kept
}

TEST_F(TrackerTest, ASearchRunsEverySixteenUpdates) {
  // Squared 400 against a limit of 100, so it never becomes the target. As the filter is asked
  // before the range is tested, each search still leaves an entry in the log.
  boltOff(1, 20.0f);  // out of range: every search asks about it
  filter.callback = countingFilter;
  tracker.searchCountdown = 0;
  KvV3d aim{};
  float distance = 0.0f;
  std::vector<int32_t> searches;
  for (int32_t k = 1; k <= 50; k++) {
    // With no target there is no check of one, so the log can grow only through a search.
    const size_t before = filterAsked.size();
    EXPECT_EQ(update(&aim, &distance), 0);
    if (filterAsked.size() != before) searches.push_back(k);
  }
  // The search in update 1 sets the countdown to 15, updates 2 to 16 bring it down to 0, and
  // update 17 searches again.
  EXPECT_EQ(searches, (std::vector<int32_t>{1, 17, 33, 49}));
}

TEST_F(TrackerTest, AFilterThatNoLongerAcceptsDropsTheTarget) {
  tracker.target = boltOff(1, 1.0f);
  // Keeps the search from running, so the result comes from the check of the current target alone.
  tracker.searchCountdown = 10;
  filter.callback = refuseEverything;
  KvV3d aim{};
  float distance = 0.0f;
  EXPECT_EQ(update(&aim, &distance), 0);
  EXPECT_EQ(tracker.target, nullptr);
}

// ---------------------------------------------------------------------------
// Velocity and lead
// ---------------------------------------------------------------------------

TEST_F(TrackerTest, TheVelocityComesFromTheWrappedMoveOrFromTheTargetsFacing) {
  struct Case {
    const char* what;
    bool havePosition;
    // Taken as the target's position one frame ago; it is ignored when havePosition is false.
    KvV3d last;
    float delta;
    // The wrapped move divided by the frame time. Across the seam, 0 - 63.5 = -63.5 wraps to 0.5,
    // and over 2 time units that is 0.25. Without a last position or frame time it is the facing,
    // +z, times the speed of 0.25.
    KvV3d velocity;
  } cases[] = {
      {"the move over the frame", true, {21, 1.5f, 19}, 2.0f, {-0.5f, 0, 0.5f}},
      {"the move across the seam", true, {63.5f, 1.5f, 20}, 2.0f, {0.25f, 0, 0}},
      {"no last position: facing times speed", false, {0, 0, 0}, 2.0f, {0, 0, 0.25f}},
      {"no frame time: facing times speed", true, {21, 1.5f, 19}, 0.0f, {0, 0, 0.25f}},
  };
  // Across the seam the target stands at x 0, 20 units from the muzzle. Its squared distance of
  // 400 would be dropped under the fixture's limit of 100.
  filter.maxDistanceSquared = 1000.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The target stands at (20, 1.5, 20) or, across the seam, at x 0.
    const bool seam = c.last.x > 60.0f;
    GameObject* target = boltAt(1, KvV3d{seam ? 0.0f : 20.0f, 1.5f, 20.0f});
    target->speed = 0.25f;
    tracker.target = target;
    // The hold and the countdown together rule out a search, so the target under test stays.
    tracker.holdUntil = 1000.0f;
    tracker.searchCountdown = 10;
    tracker.havePosition = c.havePosition ? 1 : 0;
    tracker.lastPosition = c.last;
    frameDelta = c.delta;
    KvV3d aim{};
    float distance = 0.0f;
    ASSERT_EQ(update(&aim, &distance), 1);
    expectNear(tracker.velocity, c.velocity);
    EXPECT_EQ(tracker.havePosition, 1u);
    // Each update leaves the target's present position behind as the starting point of the next
    // frame's velocity.
    expectNear(tracker.lastPosition, objectPosition(target));
  }
}

// The lead looks for the time t at which shot and target meet. With the target at (10, 0, 0),
// moving (0, 0, 1), and a squared shot speed of 2, 100 + t * t = 2 * t * t gives t = 10 and the
// aim (10, 0, 10). At 0.25 the shot is slower than the target and no t fits.
TEST_F(TrackerTest, TheAimIsLedForTheShotButNotAtANetworkPlayer) {
  struct Case {
    const char* what;
    bool targetIsPlayer;
    int32_t network;  // 0 none, 1 host
    // The shot's speed squared; zero turns the lead off.
    float shot2;
    KvV3d aim;
  } cases[] = {
      {"met at t = 10", false, 0, 2.0f, {10, 0, 10}},
      {"a player of a single game is led", true, 0, 2.0f, {10, 0, 10}},
      {"the host leads a creature", false, 1, 2.0f, {10, 0, 10}},
      {"the host aims at a player where it is", true, 1, 2.0f, {10, 0, 0}},
      {"no solution leaves the aim", false, 0, 0.25f, {10, 0, 0}},
      {"no shot speed: no lead", false, 0, 0.0f, {10, 0, 0}},
  };
  filter.maxDistanceSquared = 1000.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    networkGame = c.network;
    isHost = c.network;
    playerCount = c.network ? 2 : 1;
    resetAllObjects();
    // Ten units along x, moving one unit per time unit along z.
    const KvV3d at{kMuzzle.x + 10.0f, kMuzzle.y, kMuzzle.z};
    GameObject* target = c.targetIsPlayer ? playerAt(0, at) : boltAt(1, at);
    target->speed = 1.0f;
    // A fresh tracker has no last position, so the velocity is the facing times the speed, (0, 0,
    // 1), in each case. A position kept from the case before would give a different one.
    tracker = TargetTracker{};
    tracker.filter = &filter;
    tracker.target = target;
    tracker.holdUntil = 1000.0f;
    tracker.searchCountdown = 10;
    KvV3d aim{};
    float distance = 0.0f;
    ASSERT_EQ(update(&aim, &distance, c.shot2), 1);
    expectNear(aim, c.aim, 1e-4);
    EXPECT_NEAR(distance, 100.0f, 1e-4) << "the distance is the unled one";
  }
}

// The setup would make a host act twice: the target is out of range and must be dropped, and the
// countdown of zero calls for a search that would find the second bolt. A client does neither and
// works only on the target and aim it is given.
TEST_F(TrackerTest, ANetworkClientNeitherChecksNorSearchesAndLeadsTheAimPassedIn) {
  networkGame = 1;
  isHost = 0;
  localPlayerIndex = 1;
  playerCount = 2;
  GameObject* target = boltOff(1, 50.0f, 0, 0);  // far out of range
  target->speed = 1.0f;
  boltOff(2, 1.0f);
  filter.callback = countingFilter;
  tracker.target = target;
  tracker.searchCountdown = 0;
  // Deliberately not the target's real offset of 50, so a recomputed aim would show in the result.
  KvV3d aim{10, 0, 0};
  float distance = 7.0f;
  ASSERT_EQ(update(&aim, &distance, 2.0f), 1);
  EXPECT_TRUE(filterAsked.empty());
  EXPECT_EQ(tracker.target, target);
  // A client does not run the countdown either; a search would have left 15 here.
  EXPECT_EQ(tracker.searchCountdown, 0);
  EXPECT_EQ(distance, 7.0f);
  expectNear(aim, KvV3d{10, 0, 10}, 1e-4);  // the lead of the aim passed in
  // There is no last position yet, so this is the facing times the speed of 1.
  expectNear(tracker.velocity, KvV3d{0, 0, 1});
  // Without a target there is nothing to do.
  tracker.target = nullptr;
  EXPECT_EQ(update(&aim, &distance, 2.0f), 0);
  EXPECT_TRUE(filterAsked.empty());
}

// ---------------------------------------------------------------------------
// The small operations
// ---------------------------------------------------------------------------

TEST_F(TrackerTest, TheFilterRecordIsTakenOnlyWhenItChanges) {
  tracker.havePosition = 1;
  setTrackerFilter(&tracker, &filter);
  EXPECT_EQ(tracker.havePosition, 1u) << "the same record";
  // Equal in content but at another address. The tracker compares the pointers, so this counts as
  // a change and the last position is forgotten.
  TargetFilter other = filter;
  setTrackerFilter(&tracker, &other);
  EXPECT_EQ(tracker.filter, &other);
  EXPECT_EQ(tracker.havePosition, 0u);
  const KvV3d p{1, 2, 3};
  // Stores the point as the last position and marks it valid, so the next velocity is measured
  // from it.
  setTrackerAimPoint(&tracker, &p);
  EXPECT_EQ(tracker.havePosition, 1u);
  expectNear(tracker.lastPosition, p);
  tracker.target = &owner;
  EXPECT_EQ(getTrackedTarget(&tracker), &owner);
}

// ---------------------------------------------------------------------------
// The registry
// ---------------------------------------------------------------------------

int32_t filterA(GameObject*, GameObject*) { return 1; }
// Does the same as filterA; the registry tells callbacks apart by address, not by what they
// answer.
int32_t filterB(GameObject*, GameObject*) { return 1; }

TEST_F(TrackerTest, TheRegistryHoldsFiveFiltersAndFindsTheHighestIndex) {
  // The fixture's SetUp has already registered one filter, which would take one of the five slots.
  clearTargetFilters();
  EXPECT_EQ(targetFilters.count, 0);
  EXPECT_EQ(registerAcceptAllTargetFilter(), 1);
  EXPECT_EQ(registerTargetFilter(filterA), 1);
  // A callback registered twice takes a second slot instead of sharing the first.
  EXPECT_EQ(registerTargetFilter(acceptAnyTarget), 1);
  EXPECT_EQ(registerTargetFilter(filterB), 1);
  EXPECT_EQ(registerTargetFilter(filterA), 1);
  EXPECT_EQ(registerTargetFilter(filterB), 0) << "a sixth is ignored";
  EXPECT_EQ(registerTargetFilter(nullptr), 0);
  EXPECT_EQ(targetFilters.count, 5);
  EXPECT_EQ(targetFilters.callbacks[4], filterA);
  // The slots now hold acceptAnyTarget, filterA, acceptAnyTarget, filterB, filterA. A callback in
  // two slots gives the later one, here 2 and not 0.
  EXPECT_EQ(targetFilterIndex(acceptAnyTarget), 2);
  EXPECT_EQ(targetFilterIndex(filterA), 4);
  EXPECT_EQ(targetFilterIndex(filterB), 3);
  EXPECT_EQ(targetFilterIndex(countingFilter), -1);
  EXPECT_EQ(acceptAnyTarget(nullptr, nullptr), 1);
  // Empties the registry before adding its one filter; added to a full one, it would have been
  // refused.
  setUpTargetFilters();
  EXPECT_EQ(targetFilters.count, 1);
  EXPECT_EQ(targetFilters.callbacks[0], acceptAnyTarget);
}

using TargetFilterSetUpTest = ActorPlayTest;

TEST_F(TargetFilterSetUpTest, ThePlaySetUpLeavesAcceptAnyTargetAtIndexZero) {
  clearTargetFilters();
  // Fills every slot, so the play's set-up can get acceptAnyTarget in only by clearing the
  // registry first.
  for (int32_t k = 0; k < kTargetFilterSlots; k++) registerTargetFilter(filterA);
  ASSERT_EQ(initPlay(0, 0), kModePlay);
  EXPECT_EQ(targetFilters.count, 1);
  EXPECT_EQ(targetFilters.callbacks[0], acceptAnyTarget);
  // A second level keeps the set-up: the registry is left as it is.
  registerTargetFilter(filterB);
  ASSERT_EQ(initPlay(1, 0), kModePlay);
  // acceptAnyTarget and filterB: had the second level set the registry up again, the count would
  // be 1.
  EXPECT_EQ(targetFilters.count, 2);
}

// ---------------------------------------------------------------------------
// The snapshot part
// ---------------------------------------------------------------------------

class TrackerPartTest : public TrackerTest {
 protected:
  void SetUp() override {
    TrackerTest::SetUp();
    // The base SetUp has put acceptAnyTarget at index 0, so filterA becomes 1 and filterB 2. The
    // saved index depends on this order.
    registerTargetFilter(filterA);
    registerTargetFilter(filterB);
    // Assigned in place, so tracker.filter still points at this record.
    filter = TargetFilter{0x1C, filterB, 12.5f, 0.75f};
    tracker.target = &bolts[9].object;
    tracker.havePosition = 1;
    tracker.lastPosition = KvV3d{1.5f, 2.0f, -3.0f};
    tracker.velocity = KvV3d{0.25f, -0.5f, 4.0f};
    tracker.searchCountdown = 11;
    tracker.holdUntil = 360.0f;
    // Set only so that the tests can show it is not part of the saved bytes.
    tracker.excluded = &owner;
  }
  std::vector<uint8_t> packed() {
    // Four bytes more than needed, so the returned size is seen to be that of the part and not of
    // the room offered.
    std::vector<uint8_t> bytes(kTrackerPartBytes + 4, 0xEE);
    EXPECT_EQ(packTargetTracker(&tracker, bytes.data(), bytes.size()), kTrackerPartBytes);
    bytes.resize(kTrackerPartBytes);
    return bytes;
  }
  static uint32_t word(const std::vector<uint8_t>& b, size_t at) { return getLittle32(&b[at]); }
  static float real(const std::vector<uint8_t>& b, size_t at) { return getLittleFloat(&b[at]); }
};

// Words 0 to 12 hold the filter record, with the callback as its registry index, since an address
// would mean nothing in another run. The tracker's own fields follow from 16 on.
TEST_F(TrackerPartTest, ThePartIsFiftySixBytesFieldByField) {
  const std::vector<uint8_t> b = packed();
  EXPECT_EQ(word(b, 0), 0x1Cu);
  EXPECT_EQ(word(b, 4), 2u) << "filterB's index";
  EXPECT_EQ(real(b, 8), 12.5f);
  EXPECT_EQ(real(b, 12), 0.75f);
  // The low five bits name the family and the rest the record in its pool: 3 + 9 * 32 = 291.
  EXPECT_EQ(word(b, 16), uint32_t(3 + 9 * 32)) << "bolt 9: bit 3, index 9";
  EXPECT_EQ(word(b, 20), 1u);
  EXPECT_EQ(real(b, 24), 1.5f);
  EXPECT_EQ(real(b, 28), 2.0f);
  EXPECT_EQ(real(b, 32), -3.0f);
  EXPECT_EQ(real(b, 36), 0.25f);
  EXPECT_EQ(real(b, 40), -0.5f);
  EXPECT_EQ(real(b, 44), 4.0f);
  EXPECT_EQ(word(b, 48), 11u);
  EXPECT_EQ(real(b, 52), 360.0f);
  // No target, a filter that is not registered.
  tracker.target = nullptr;
  filter.callback = countingFilter;
  const std::vector<uint8_t> none = packed();
  // All bits set stands for no target, and likewise for a callback without an index.
  EXPECT_EQ(word(none, 16), 0xFFFFFFFFu);
  EXPECT_EQ(word(none, 4), 0xFFFFFFFFu);
  // Room short, or no filter record: nothing.
  uint8_t small[kTrackerPartBytes - 1];
  // One byte short is refused as a whole; zero is the answer for nothing written.
  EXPECT_EQ(packTargetTracker(&tracker, small, sizeof small), 0u);
  tracker.filter = nullptr;
  uint8_t room[kTrackerPartBytes];
  EXPECT_EQ(packTargetTracker(&tracker, room, sizeof room), 0u);
}

TEST_F(TrackerPartTest, ReadingRestoresTheFieldsAndTheCallbackOfTheIndexButNotTheExcluded) {
  const std::vector<uint8_t> b = packed();
  TargetFilter read{};
  TargetTracker back{};
  // Reading fills the record the tracker already points to, so one must be attached first.
  back.filter = &read;
  back.excluded = player(3);
  // The registry as another level left it: index 2 is filterA now.
  clearTargetFilters();
  registerAcceptAllTargetFilter();
  registerTargetFilter(filterB);
  registerTargetFilter(filterA);
  ASSERT_EQ(unpackTargetTracker(&back, b.data(), b.size()), int64_t(kTrackerPartBytes));
  EXPECT_EQ(read.typeMask, 0x1Cu);
  // Only the index 2 was saved, so whoever holds that slot now is taken. The registration order
  // must therefore match between saving and reading.
  EXPECT_EQ(read.callback, filterA);
  EXPECT_EQ(read.maxDistanceSquared, 12.5f);
  EXPECT_EQ(read.muzzleHeight, 0.75f);
  EXPECT_EQ(back.filter, &read);
  // The reference is turned back into the address of the record in its pool.
  EXPECT_EQ(back.target, &bolts[9].object);
  EXPECT_EQ(back.havePosition, 1u);
  expectNear(back.lastPosition, KvV3d{1.5f, 2.0f, -3.0f}, 0);
  expectNear(back.velocity, KvV3d{0.25f, -0.5f, 4.0f}, 0);
  EXPECT_EQ(back.searchCountdown, 11);
  EXPECT_EQ(back.holdUntil, 360.0f);
  EXPECT_EQ(back.excluded, player(3)) << "not saved";
}

// Indices from -1 to 4 are well formed and may be read even when no filter has that slot. With
// three entries, 3 is the first free slot; with none, even 0 is free. Indices outside that range
// make the part damaged, as the next test shows.
TEST_F(TrackerPartTest, AnIndexNamingNoRegisteredFilterTakesAcceptAnyTargetAndSaysSo) {
  struct Case {
    int32_t index;
    int32_t registered;  // entries of the registry when read
  } cases[] = {{-1, 3}, {3, 3}, {4, 3}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    std::vector<uint8_t> b = packed();
    putLittle32(&b[4], uint32_t(c.index));
    clearTargetFilters();
    for (int32_t k = 0; k < c.registered; k++) registerTargetFilter(filterA);
    // Starts with another callback, so acceptAnyTarget can only have come from the reading.
    TargetFilter read{0, filterB, 0, 0};
    TargetTracker back{};
    back.filter = &read;
    ::testing::internal::CaptureStderr();
    const int64_t taken = unpackTargetTracker(&back, b.data(), b.size());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(taken, int64_t(kTrackerPartBytes));
    EXPECT_EQ(read.callback, acceptAnyTarget);
    EXPECT_NE(said.find("target filter " + std::to_string(c.index) + " is not registered"),
              std::string::npos)
        << said;
  }
}

TEST_F(TrackerPartTest, ADamagedPartIsRefusedAndChangesNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    // Byte offset of the one word that is overwritten in an otherwise good part.
    size_t at;
    // The raw 32 bits, so that floats that are not finite and negative integers can be written
    // alike. The countdown may be 0 to 15, which puts -1 and 16 just outside on either side.
    uint32_t value;
  } cases[] = {
      {"filter index 5", 4, 5},
      {"filter index -2", 4, uint32_t(-2)},
      {"a distance that is not a number", 8, std::bit_cast<uint32_t>(nan)},
      {"an infinite muzzle height", 12, std::bit_cast<uint32_t>(inf)},
      {"a reference to no family", 16, 22},
      {"a reference past the pool", 16, 3 + 124 * 32},
      {"a last position x that is not a number", 24, std::bit_cast<uint32_t>(nan)},
      {"a last position z that is infinite", 32, std::bit_cast<uint32_t>(-inf)},
      {"a velocity y that is not a number", 40, std::bit_cast<uint32_t>(nan)},
      {"a velocity z that is infinite", 44, std::bit_cast<uint32_t>(inf)},
      {"a countdown of -1", 48, uint32_t(-1)},
      {"a countdown of 16", 48, 16},
      {"a countdown far below", 48, 0x80000000u},
      {"a hold time that is not a number", 52, std::bit_cast<uint32_t>(nan)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = packed();
    putLittle32(&b[c.at], c.value);
    EXPECT_EQ(checkTargetTrackerPart(b.data(), b.size()), -1);
    // Recognisable values: if any field were written before the whole part had been checked, one
    // of them would change.
    TargetFilter read{7, filterA, 1, 2};
    TargetTracker back{};
    back.filter = &read;
    back.searchCountdown = 3;
    EXPECT_EQ(unpackTargetTracker(&back, b.data(), b.size()), -1);
    EXPECT_EQ(read.typeMask, 7u);
    EXPECT_EQ(read.callback, filterA);
    EXPECT_EQ(back.searchCountdown, 3);
    EXPECT_EQ(back.target, nullptr);
  }
  // The bytes end first; a tracker without a record cannot take one.
  const std::vector<uint8_t> b = packed();
  // A single missing byte is enough, and the check looks at the length before it accepts anything.
  EXPECT_EQ(checkTargetTrackerPart(b.data(), b.size() - 1), -1);
  EXPECT_EQ(checkTargetTrackerPart(nullptr, 100), -1);
  // The undamaged part passes and gives its length, so the refusals above come from the changed
  // words.
  EXPECT_EQ(checkTargetTrackerPart(b.data(), b.size()), int64_t(kTrackerPartBytes));
  TargetTracker bare{};
  EXPECT_EQ(unpackTargetTracker(&bare, b.data(), b.size()), -1);
}

TEST_F(TrackerPartTest, TheFileCarriesThePartAndAShortFileFails) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // The last argument chooses the direction, 1 to write and 0 to read; success is 0, unlike the
  // byte counts of the pack and unpack calls.
  ASSERT_EQ(serializeTargetTracker(&tracker, file, 1), 0);
  EXPECT_EQ(std::ftell(file), long(kTrackerPartBytes));
  // Besides going back to the start, C requires a repositioning between writing to a stream and
  // reading from it.
  std::rewind(file);
  TargetFilter read{};
  TargetTracker back{};
  back.filter = &read;
  ASSERT_EQ(serializeTargetTracker(&back, file, 0), 0);
  EXPECT_EQ(read.callback, filterB);
  EXPECT_EQ(back.target, tracker.target);
  EXPECT_EQ(back.holdUntil, 360.0f);
  // At the end of the file nothing more is read.
  EXPECT_EQ(serializeTargetTracker(&back, file, 0), -1);
  // A file from tmpfile is removed when it is closed.
  std::fclose(file);
}

}  // namespace
