// The target tracker: picks and keeps a target for a gun that belongs to
// some owner object (a gun mount, a scorpion). It searches the world for the
// nearest acceptable object within range, re-checks its target every
// update, searches again at a fixed interval once a hold time has passed,
// estimates the target's velocity and gives the owner the offset to aim at,
// led for the shot's speed.
//
// Which objects are acceptable is decided by the owner's filter record,
// whose callback is one of the small targetFilters registry, so that a
// snapshot can store it by its index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/kv.h"

struct GameObject;

// Non-zero when the owner accepts the candidate as a target.
using TargetFilterCallback = int32_t (*)(GameObject* owner, GameObject* candidate);

// The owner's filter record.
struct TargetFilter {
  uint32_t typeMask;  // the families searched
  TargetFilterCallback callback;
  float maxDistanceSquared;  // a candidate must lie nearer
  float muzzleHeight;        // the gun above the owner's position, along its up row
};

// ---------------------------------------------------------------------------
// The registry
// ---------------------------------------------------------------------------

constexpr int32_t kTargetFilterSlots = 5;
struct TargetFilterRegistry {
  TargetFilterCallback callbacks[kTargetFilterSlots];
  int32_t count;
};
extern TargetFilterRegistry targetFilters;

// Accepts every candidate: index 0 of the registry.
int32_t acceptAnyTarget(GameObject* owner, GameObject* candidate);
void clearTargetFilters();
// Adds the callback at the next index: 1, or 0 (ignored) when all five are
// taken or the callback is null.
int32_t registerTargetFilter(TargetFilterCallback callback);
int32_t registerAcceptAllTargetFilter();
// The level's set-up: the registry emptied, acceptAnyTarget first, then the
// filters of the families that register one (the scorpion's).
void setUpTargetFilters();
// The index of the callback, looked for from the highest index down; -1
// when it is not registered.
int32_t targetFilterIndex(TargetFilterCallback callback);

// ---------------------------------------------------------------------------
// The tracker
// ---------------------------------------------------------------------------

// Embedded in its owner's data.
struct TargetTracker {
  TargetFilter* filter;     // the owner's record
  GameObject* target;       // null when none
  uint32_t havePosition;    // lastPosition is valid
  KvV3d lastPosition;       // the target's position at the previous update
  KvV3d velocity;           // the target's estimated velocity, per time unit
  int32_t searchCountdown;  // updates left before the next search
  float holdUntil;          // game time until which the target stays without a search
  GameObject* excluded;     // what the running search skips: the current target
};

// Updates between searches, less one: a search every 16 updates.
constexpr int32_t kTrackerSearchInterval = 15;
// How long a new or held target stays without a search, in time units.
constexpr float kTrackerHoldTime = 180.0f;
// A candidate this near (squared) ends a search at once.
constexpr float kTrackerCloseEnough = 0.1764f;

// One update: 0 when the tracker has no target afterwards, else 1 with
// aimOut the offset from the owner's muzzle to the point to aim at (led when
// shotSpeedSquared is positive) and distanceSquaredOut its squared length
// before the lead. The host and a single-player game check the target, and
// search when the countdown runs out; a network client only estimates the
// velocity and leads whatever aimOut holds on entry.
int32_t updateTargetTracker(TargetTracker* tracker, GameObject* owner, KvV3d* aimOut,
                            float* distanceSquaredOut, float shotSpeedSquared);
GameObject* getTrackedTarget(const TargetTracker* tracker);
// The current target stays for 180 time units without a search.
void holdTrackedTarget(TargetTracker* tracker);
void setTrackerAimPoint(TargetTracker* tracker, const KvV3d* point);
// A filter record other than the current one is taken, and the last position
// forgotten.
void setTrackerFilter(TargetTracker* tracker, TargetFilter* filter);

// The offset from the owner's muzzle to the candidate (a human 0.03 higher
// along its own up row), x and z wrapped into +-32.
void aimTrackerAtTarget(const TargetTracker* tracker, const GameObject* owner,
                        const GameObject* candidate, KvV3d* aimOut);
// 1 when the filter accepts the candidate and its squared distance is below
// the record's maximum; whenever the filter accepts, the offset and its
// squared length are written out. A candidate without a frame fails.
int32_t checkTrackedTarget(const TargetTracker* tracker, GameObject* owner, GameObject* candidate,
                           KvV3d* aimOut, float* distanceSquaredOut);
// The nearest passing candidate of the record's families, but excluded; its
// offset and squared distance are written out. Null when none passes.
GameObject* findTrackerTarget(TargetTracker* tracker, GameObject* owner, KvV3d* aimOut,
                              float* distanceSquaredOut);

// ---------------------------------------------------------------------------
// The snapshot part, written by its owner's serializer
// ---------------------------------------------------------------------------

// The filter's type mask, its index in the registry (-1 when it is not
// registered), maximum squared distance and muzzle height; the target as an
// object reference; havePosition, lastPosition, velocity, searchCountdown
// and holdUntil. The search's excluded object is not saved.
constexpr size_t kTrackerPartBytes = 56;
// 56, or 0 when room is short or the tracker has no filter record.
size_t packTargetTracker(const TargetTracker* tracker, uint8_t* out, size_t room);
// Looks at a part and changes nothing: 56, or -1 when the bytes end first or
// hold a filter index outside -1..4, a float that is not finite, a countdown
// outside 0..15 or a reference naming no record.
int64_t checkTargetTrackerPart(const uint8_t* in, size_t available);
// Reads a part into the tracker and its filter record: 56, or -1 with
// nothing changed (the part fails its check, or there is no filter record).
// The saved index's callback goes into the record; an index of -1, or one
// naming no registered filter, takes acceptAnyTarget and says so on
// standard error.
int64_t unpackTargetTracker(TargetTracker* tracker, const uint8_t* in, size_t available);
// The part at the file's position: 0, or -1 when the file fails or ends
// first or the part is refused.
int32_t serializeTargetTracker(TargetTracker* tracker, FILE* file, int32_t writing);
