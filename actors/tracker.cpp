// The target tracker, the target-filter registry and the tracker's
// snapshot part.
#include "actors/tracker.h"

#include <cstdio>

#include "actors/snapshotpart.h"
#include "actors/standins.h"
#include "actors/steering.h"
#include "shell/clock.h"
#include "world/grid.h"
#include "world/littleendian.h"
#include "world/objectref.h"
#include "world/objects.h"
#include "world/snapshot.h"
#include "world/standins.h"
#include "world/vectors.h"

// Chooses a target for an owner, holds it for a time, estimates its velocity and gives the offset
// to aim along. updateTargetTracker drives this: it rechecks the held target, searches now and
// then through forEachObject, and leads the aim with solveInterceptTime. Filters are callbacks in
// this shared registry, and a snapshot stores a filter as its index here, so filters must be
// registered in the same order before a snapshot is loaded.
TargetFilterRegistry targetFilters = {};

namespace {

constexpr float kHumanAimLift = 0.03f;
// Compared with squared distances, so a candidate must also be less than 1000 units away to be
// found at all.
constexpr float kNoCandidateYet = 1e6f;

// The part's fields, from its start.
enum : size_t {
  // Byte offsets in the stored part. A vector takes 12 bytes, so the last position at 24 is
  // followed by the velocity at 36 and the countdown at 48.
  kAtTypeMask = 0,
  kAtFilterIndex = 4,
  kAtMaxDistance = 8,
  kAtMuzzleHeight = 12,
  kAtTarget = 16,
  kAtHavePosition = 20,
  kAtLastPosition = 24,
  kAtVelocity = 36,
  kAtCountdown = 48,
  kAtHoldUntil = 52,
};
// Fails the build when a field is added without the part's length being changed with it.
static_assert(kAtHoldUntil + 4 == kTrackerPartBytes);

void putV3(uint8_t* out, const KvV3d& v) {
  putLittleFloat(out, v.x);
  putLittleFloat(out + 4, v.y);
  putLittleFloat(out + 8, v.z);
}
KvV3d getV3(const uint8_t* in) {
  return KvV3d{getLittleFloat(in), getLittleFloat(in + 4), getLittleFloat(in + 8)};
}

// The search's running best.
struct Search {
  TargetTracker* tracker;
  GameObject* owner;
  GameObject* best;
  float bestDistance;
  KvV3d bestAim;
};

// Called for each object of the walk; 1 goes on to the next and 0 ends it. Distances here are
// squared, and the strict comparison keeps the earlier of two equally near candidates.
int32_t considerCandidate(GameObject* candidate, void* context) {
  Search& s = *static_cast<Search*>(context);
  if (candidate == s.tracker->excluded) return 1;
  KvV3d aim{};
  float distance = 0.0f;
  if (!checkTrackedTarget(s.tracker, s.owner, candidate, &aim, &distance)) return 1;
  if (!(distance < s.bestDistance)) return 1;
  s.best = candidate;
  s.bestDistance = distance;
  s.bestAim = aim;
  // Nothing nearer is worth the rest of the walk.
  return distance < kTrackerCloseEnough ? 0 : 1;
}

// The velocity from the change of position over the frame, or the target's
// own facing and speed when there is no last position or no frame time.
void estimateVelocity(TargetTracker* tracker, const GameObject* target) {
  const KvV3d position = objectPosition(target);
  const float dt = currentFrameDelta();
  // A move of 0.5 in a frame time of 0.25 gives a velocity of 2. The test on dt also prevents a
  // division by zero.
  if (tracker->havePosition && dt > 0.0f) {
    KvV3d moved = differenceOf(position, tracker->lastPosition);
    wrapDelta(&moved);
    tracker->velocity = KvV3d{float(double(moved.x) / dt), float(double(moved.y) / dt),
                              float(double(moved.z) / dt)};
  } else {
    tracker->velocity = alongOf(KvV3d{0, 0, 0}, frameRow(target->frame, 2), target->speed);
  }
  // Stores this position for the next call, which is what lets that call measure a movement.
  setTrackerAimPoint(tracker, &position);
}

}  // namespace

// ---------------------------------------------------------------------------
// The registry
// ---------------------------------------------------------------------------

int32_t acceptAnyTarget(GameObject*, GameObject*) { return 1; }

void clearTargetFilters() { targetFilters = TargetFilterRegistry{}; }

int32_t registerTargetFilter(TargetFilterCallback callback) {
  // A null callback or a full registry gives 0 and changes nothing.
  if (!callback || targetFilters.count >= kTargetFilterSlots) return 0;
  targetFilters.callbacks[targetFilters.count++] = callback;
  return 1;
}

int32_t registerAcceptAllTargetFilter() { return registerTargetFilter(acceptAnyTarget); }

void setUpTargetFilters() {
  // Clearing first gives the accept-all filter index 0 at each set-up, so indices stay the same
  // from one play to the next.
  clearTargetFilters();
  registerAcceptAllTargetFilter();
  standInRegisterScorpionTargetFilter();
}

// Searches from the end, so of a callback registered twice the later index is found. The count is
// capped at the array's size, and -1 means not registered.
int32_t targetFilterIndex(TargetFilterCallback callback) {
  const int32_t count =
      targetFilters.count < kTargetFilterSlots ? targetFilters.count : kTargetFilterSlots;
  for (int32_t i = count - 1; i >= 0; i--)
    if (targetFilters.callbacks[i] == callback) return i;
  return -1;
}

// ---------------------------------------------------------------------------
// The tracker
// ---------------------------------------------------------------------------

void aimTrackerAtTarget(const TargetTracker* tracker, const GameObject* owner,
                        const GameObject* candidate, KvV3d* aimOut) {
  // The muzzle is raised along the owner's own up row, so it tilts with the owner. The result is
  // an offset from the muzzle, not a position in the world.
  const KvV3d muzzle =
      alongOf(objectPosition(owner), frameRow(owner->frame, 1), tracker->filter->muzzleHeight);
  KvV3d point = objectPosition(candidate);
  if (candidate->typeCode == kTypeHuman)
    point = alongOf(point, frameRow(candidate->frame, 1), kHumanAimLift);
  KvV3d aim = differenceOf(point, muzzle);
  wrapDelta(&aim);
  *aimOut = aim;
}

// Tests one candidate against the filter's callback and then its range. Both outputs are written
// even when the candidate turns out too far away, but not when it is refused earlier. With a
// maximum of 4, a target exactly 2 units off is refused.
int32_t checkTrackedTarget(const TargetTracker* tracker, GameObject* owner, GameObject* candidate,
                           KvV3d* aimOut, float* distanceSquaredOut) {
  const TargetFilter* filter = tracker->filter;
  if (!candidate || !candidate->frame || !filter || !filter->callback) return 0;
  if (!filter->callback(owner, candidate)) return 0;
  aimTrackerAtTarget(tracker, owner, candidate, aimOut);
  const float distance = float(dotOf(*aimOut, *aimOut));
  *distanceSquaredOut = distance;
  return distance < filter->maxDistanceSquared ? 1 : 0;
}

GameObject* findTrackerTarget(TargetTracker* tracker, GameObject* owner, KvV3d* aimOut,
                              float* distanceSquaredOut) {
  if (!tracker->filter) return nullptr;
  Search s{tracker, owner, nullptr, kNoCandidateYet, KvV3d{0, 0, 0}};
  forEachObject(tracker->filter->typeMask, considerCandidate, &s);
  // The outputs are written only on success. updateTargetTracker relies on this: when no other
  // object is found, the aim at the held target, already in aimOut, survives the search.
  if (s.best) {
    *aimOut = s.bestAim;
    *distanceSquaredOut = s.bestDistance;
  }
  return s.best;
}

int32_t updateTargetTracker(TargetTracker* tracker, GameObject* owner, KvV3d* aimOut,
                            float* distanceSquaredOut, float shotSpeedSquared) {
  if (!tracker || !owner || !owner->frame || !aimOut || !distanceSquaredOut) return 0;
  // A network client neither checks nor searches; it goes on with the target the tracker already
  // has.
  if (!isNetworkClient() && tracker->filter) {
    // The recheck also refreshes aimOut and the distance for this frame. A target dropped here is
    // not replaced before the countdown runs out.
    if (tracker->target &&
        !checkTrackedTarget(tracker, owner, tracker->target, aimOut, distanceSquaredOut))
      tracker->target = nullptr;
    // A countdown of 0 searches at once. Set to 10, it would pass ten calls and search on the
    // eleventh.
    if (--tracker->searchCountdown < 0) {
      // A held target stays until its hold time has passed; then the
      // nearest other acceptable object replaces it, when there is one.
      if (!tracker->target || !(double(tracker->holdUntil) > gameClock)) {
        // Without this the held target would often be found again as the nearest, and the tracker
        // would never switch.
        tracker->excluded = tracker->target;
        if (GameObject* found = findTrackerTarget(tracker, owner, aimOut, distanceSquaredOut)) {
          tracker->target = found;
          tracker->holdUntil = float(gameClock + kTrackerHoldTime);
          // The last position belongs to the old target; kept, it would make the gap between the
          // two objects look like a velocity.
          tracker->havePosition = 0;
        }
      }
      tracker->searchCountdown = kTrackerSearchInterval;
    }
  }
  GameObject* target = tracker->target;
  if (!target || !target->frame) return 0;
  estimateVelocity(tracker, target);
  // A player of a network game moves on its own machine: its shots are
  // aimed where it is.
  const bool led = shotSpeedSquared > 0.0f && !(inNetworkGame() && target->typeCode == kTypePlayer);
  // The result is not needed: when there is no solution aimOut stays untouched, and the shot goes
  // straight at the target.
  if (led) solveInterceptTime(aimOut, shotSpeedSquared, &tracker->velocity, aimOut);
  return 1;
}

GameObject* getTrackedTarget(const TargetTracker* tracker) {
  return tracker ? tracker->target : nullptr;
}

void holdTrackedTarget(TargetTracker* tracker) {
  if (tracker) tracker->holdUntil = float(gameClock + kTrackerHoldTime);
}

void setTrackerAimPoint(TargetTracker* tracker, const KvV3d* point) {
  if (!tracker || !point) return;
  tracker->lastPosition = *point;
  tracker->havePosition = 1;
}

void setTrackerFilter(TargetTracker* tracker, TargetFilter* filter) {
  // Setting the same filter again keeps the velocity estimate going. A new one starts it afresh
  // but leaves the target, which the next update checks against the new filter.
  if (!tracker || tracker->filter == filter) return;
  tracker->havePosition = 0;
  tracker->filter = filter;
}

// ---------------------------------------------------------------------------
// The snapshot part
// ---------------------------------------------------------------------------

size_t packTargetTracker(const TargetTracker* tracker, uint8_t* out, size_t room) {
  // Returning 0 makes serializeFixedPart report failure, so a tracker without a filter cannot be
  // saved.
  if (!tracker || !tracker->filter || !out || room < kTrackerPartBytes) return 0;
  const TargetFilter& f = *tracker->filter;
  putLittle32(out + kAtTypeMask, f.typeMask);
  // An unregistered callback is stored as -1, which the check accepts and loading turns into the
  // accept-all filter.
  putLittle32(out + kAtFilterIndex, uint32_t(targetFilterIndex(f.callback)));
  putLittleFloat(out + kAtMaxDistance, f.maxDistanceSquared);
  putLittleFloat(out + kAtMuzzleHeight, f.muzzleHeight);
  putLittle32(out + kAtTarget, uint32_t(encodeObjectRef(tracker->target)));
  putLittle32(out + kAtHavePosition, tracker->havePosition);
  putV3(out + kAtLastPosition, tracker->lastPosition);
  putV3(out + kAtVelocity, tracker->velocity);
  putLittle32(out + kAtCountdown, uint32_t(tracker->searchCountdown));
  putLittleFloat(out + kAtHoldUntil, tracker->holdUntil);
  return kTrackerPartBytes;
}

// Reads the bytes without touching a tracker, so a part can be refused before anything changes.
int64_t checkTargetTrackerPart(const uint8_t* in, size_t available) {
  if (!in || available < kTrackerPartBytes) return -1;
  const int32_t index = int32_t(getLittle32(in + kAtFilterIndex));
  // The limit is the registry's size, not its present count; unpackTargetTracker deals with an
  // index that is in range but unfilled.
  if (index < -1 || index >= kTargetFilterSlots) return -1;
  // Covers the distance and muzzle height, then the last position and velocity together, then the
  // hold time.
  if (!snapshotFloatsFinite(in + kAtMaxDistance, 2) ||
      !snapshotFloatsFinite(in + kAtLastPosition, 6) || !snapshotFloatsFinite(in + kAtHoldUntil, 1))
    return -1;
  const int32_t countdown = int32_t(getLittle32(in + kAtCountdown));
  // The same range that updateTargetTracker leaves behind after each call.
  if (countdown < 0 || countdown > kTrackerSearchInterval) return -1;
  if (!snapshotRefNamesRecord(int32_t(getLittle32(in + kAtTarget)))) return -1;
  return int64_t(kTrackerPartBytes);
}

int64_t unpackTargetTracker(TargetTracker* tracker, const uint8_t* in, size_t available) {
  // A filter must already be attached, since the loaded fields are written into the object it
  // points to. Trackers that share one filter object would all see the change.
  if (!tracker || !tracker->filter || checkTargetTrackerPart(in, available) < 0) return -1;
  const int32_t index = int32_t(getLittle32(in + kAtFilterIndex));
  TargetFilterCallback callback =
      index >= 0 && index < targetFilters.count ? targetFilters.callbacks[index] : nullptr;
  if (!callback) {
    std::fprintf(stderr,
                 "loadSnapshot: a tracker's target filter %d is not registered; it accepts any "
                 "target\n",
                 index);
    callback = acceptAnyTarget;
  }
  TargetFilter& f = *tracker->filter;
  f.typeMask = getLittle32(in + kAtTypeMask);
  f.callback = callback;
  f.maxDistanceSquared = getLittleFloat(in + kAtMaxDistance);
  f.muzzleHeight = getLittleFloat(in + kAtMuzzleHeight);
  // The target is stored as an object reference and turned back into a pointer here, as an address
  // would mean nothing in a later run.
  tracker->target = decodeObjectRef(int32_t(getLittle32(in + kAtTarget)));
  tracker->havePosition = getLittle32(in + kAtHavePosition);
  tracker->lastPosition = getV3(in + kAtLastPosition);
  tracker->velocity = getV3(in + kAtVelocity);
  tracker->searchCountdown = int32_t(getLittle32(in + kAtCountdown));
  tracker->holdUntil = getLittleFloat(in + kAtHoldUntil);
  return int64_t(kTrackerPartBytes);
}

int32_t serializeTargetTracker(TargetTracker* tracker, FILE* file, int32_t writing) {
  if (!tracker) return -1;
  // The part has a fixed length, so a pack that gives fewer bytes or a file that ends early fails
  // as a whole, and unpacking starts only once the full part has been read.
  return serializeFixedPart<kTrackerPartBytes>(
      file, writing,
      [tracker](uint8_t* out, size_t room) { return packTargetTracker(tracker, out, room); },
      [tracker](const uint8_t* in, size_t available) {
        return unpackTargetTracker(tracker, in, available);
      });
}
