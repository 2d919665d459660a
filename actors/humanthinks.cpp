// The gathering and the way home: the rules of behaviours 0 and 3.
#include "actors/humanthinks.h"

#include <cmath>

#include "actors/collectable.h"
#include "actors/humanmotion.h"
#include "actors/humansteps.h"
#include "actors/standins.h"
#include "shell/clock.h"
#include "world/grid.h"
#include "world/objects.h"
#include "world/standins.h"
#include "world/terrain.h"

namespace {

constexpr float kWalkArrival = 0.05f;
constexpr float kDriveArrival = 0.2f;
constexpr float kBeaconCarriedArrival = 0.085f;  // added while the beacon is carried
constexpr double kWaitForBeacon = 48.0;
// Compared with a squared flat distance, so transport is looked for beyond 2 units.
constexpr double kTransportBeyondSquared = 4.0;
constexpr double kBeyondBeaconRadius = 0.05;
constexpr float kDriveSpeed = 0.06f;
constexpr float kPassengerTurnRate = 0.2f;
constexpr double kDriverWait = 60.0;
constexpr float kSetDownSpread = 0.2f;
constexpr float kDriverTurnRate = 0.5f;
constexpr uint32_t kGliderKind = 0x400000;
constexpr uint32_t kBeaconUnlit = 0;
constexpr uint32_t kBeaconCarried = 4;
constexpr uint32_t kBeaconAway = 5;  // taken from its place: its humans go home
constexpr uint32_t kTrailMask = 512;
constexpr uint32_t kTargetMask = 256;

// False on a network client, true for a host and outside network play. Changes of state or
// behaviour in these rules depend on it, so a client still runs the walk step, animation and
// bookkeeping but makes none of these choices.
bool decides() { return !isNetworkClient(); }
bool isCollectable(const GameObject* o) { return o && o->typeCode == kTypeCollectable; }

// A lying collectable that nobody holds, inside the beacon area when the
// human is.
bool gatherable(const HumanObject* h, GameObject* item, int32_t in) {
  if (!isCollectable(item) || getObjectState(item) != kCollectableLying) return false;
  // gatherArrive marks the items it puts in a trail, and this test then refuses them to other
  // workers.
  if (asCollectable(item)->holder != kHolderNone) return false;
  return !in || isInTribeBeaconArea(h, objectPosition(item));
}

// Something to do at home, by kind: the target found, or none.
GameObject* findWorkAtHome(HumanObject* h) {
  switch (h->humanKind) {
    case kHumanWorker:
      return findGatherItem(h, 1);
    case kHumanFighter:
      return findFightTarget(h, 1);
    default:
      return findHumanPartner(h, 1, 0, 0, 1);
  }
}

}  // namespace

void homeWhenBeaconAway(HumanObject* h, int32_t in) {
  if (decides() && !in && beaconState(h->tribe) == kBeaconAway)
    setHumanBehaviour(&h->object, kHumanReturnHome, kHumanWalk);
}

uint32_t behaviourOfKind(const HumanObject* h) {
  switch (h->humanKind) {
    case kHumanWorker:
      return kHumanGather;
    case kHumanFighter:
      return kHumanFight;
    default:
      return kHumanInfectedBehaviour;
  }
}

void walkAnimationOfKind(HumanObject* h) {
  if (h->humanKind == kHumanInfected) {
    requestHumanRange(h, 0, 113, 115, 1, 0.005f);
    requestHumanRange(h, 1, 116, 129, 1, 0.02f);
  } else {
    requestHumanRange(h, 0, 96, 98, 1, 0.0f);
    requestHumanRange(h, 1, 99, 106, 1, 0.01f);
  }
}

// ---------------------------------------------------------------------------
// Gather (behaviour 0)
// ---------------------------------------------------------------------------

bool gatherWalk(HumanObject* h) {
  GameObject* o = &h->object;
  const int32_t in = humanWalkStep(h, kWalkArrival);
  // The walk step may have moved the human to another activity. False then ends the frame before
  // the target is judged or a new animation requested.
  if (o->activity != kHumanWalk) return false;
  walkAnimationOfKind(h);
  // The item may have been taken, or have left the beacon area, since it was chosen, so it is
  // checked again on each walking frame.
  if (h->target && !gatherable(h, h->target, in)) h->target = nullptr;
  if (h->target || !decides()) {
    homeWhenBeaconAway(h, in);
    return true;
  }
  // Reached only without a target and where decisions are made. With nothing to gather, a human
  // inside the area goes home unless the beacon is in state 4; in that state, or outside the area,
  // it goes seeking.
  if (!findGatherItem(h, in)) {
    const bool home = in && beaconState(h->tribe) != kBeaconCarried;
    setHumanBehaviour(o, home ? kHumanReturnHome : kHumanSeek, kHumanWalk);
    return true;
  }
  homeWhenBeaconAway(h, in);
  return true;
}

bool gatherArrive(HumanObject* h) {
  GameObject* o = &h->object;
  if (!h->target) return true;
  GameObject* item = h->target;
  // Two limits apply: the human's own capacity and the length of the trail array, so a larger
  // capacity cannot write past the array's end.
  if (isCollectable(item) && h->trailCount >= 0 && h->trailCount < h->trailCapacity &&
      h->trailCount < kHumanTrailLength) {
    CollectableObject* c = asCollectable(item);
    c->recyclable = 0;
    c->holder = kHolderMarked;
    h->trail[h->trailCount++] = item;
    if (isNetworkHost()) sendHumanFields(h, kTrailMask);
  }
  // Dropped even when the item was not added, so the human does not stay bound to something it
  // cannot take.
  h->target = nullptr;
  if (decides()) {
    // With a capacity of 3, the second item leaves 2 < 3 and the human walks on; the third makes 3
    // < 3 false and sends it home.
    if (h->trailCount < h->trailCapacity)
      setHumanState(o, kHumanWalk);
    else
      setHumanBehaviour(o, kHumanReturnHome, kHumanWalk);
  }
  return true;
}

// ---------------------------------------------------------------------------
// ReturnHome (behaviour 3)
// ---------------------------------------------------------------------------

bool returnHomeWalk(HumanObject* h) {
  GameObject* o = &h->object;
  const uint32_t beacon = beaconState(h->tribe);
  // An unlit beacon gives no place to walk to, so the human idles with its timer set 48 clock
  // units ahead. Returning true lets the frame finish its cell update and tracking.
  if (beacon == kBeaconUnlit) {
    if (decides()) {
      h->timer = float(gameClock + kWaitForBeacon);
      setHumanState(o, kHumanIdle);
    }
    return true;
  }
  // On foot the distance is 0.05 and in a vehicle 0.2. Beacon state 5 adds 0.085, giving 0.135 and
  // 0.285.
  const float arrival = float(double(h->vehicle ? kDriveArrival : kWalkArrival) +
                              (beacon == kBeaconAway ? double(kBeaconCarriedArrival) : 0.0));
  const int32_t in = humanWalkStep(h, arrival);
  if (o->activity != kHumanWalk) return false;
  // The walk step moves the driver, and the matrix copy keeps vehicle and driver at one placement.
  // The early return skips the search for transport or work and the walking animation.
  if (h->vehicle) {
    o->speed = kDriveSpeed;
    if (h->vehicle->frame && o->frame) KvCopyMatrix(o->frame, h->vehicle->frame);
    return true;
  }
  GameObject* home = h->tribe ? h->tribe->beacon : nullptr;
  // Only a human with an empty trail looks for a ride, since boarding resets trailCount and would
  // lose what it carries.
  if (home && home->frame && h->trailCount == 0 &&
      flatSquare(objectPosition(o), objectPosition(home)) > kTransportBeyondSquared)
    findTransport(h, in);
  // The trail must be empty here too: a loaded human first delivers at the beacon, even when there
  // is work nearby.
  if (decides() && in && h->trailCount == 0 && findWorkAtHome(h)) {
    setHumanBehaviour(o, behaviourOfKind(h), kHumanWalk);
    return true;
  }
  walkAnimationOfKind(h);
  if (decides() && h->humanKind == kHumanFighter && holdsGrudge(h))
    setHumanBehaviour(o, kHumanFight, kHumanWalk);
  return true;
}

// What was walked to decides the stage. A vehicle or a glider is dealt with first and returns
// early with the beacon as the next target; anything else falls through to the delivery at the
// beacon.
bool returnHomeArrive(HumanObject* h) {
  GameObject* o = &h->object;
  GameObject* target = h->target;
  GameObject* beacon = h->tribe ? h->tribe->beacon : nullptr;
  // 1. Boarding a vehicle.
  if (target && target->typeCode == kTypeVehicle) {
    h->trailCount = 0;
    // A negative seat means the human was not taken aboard. It then keeps its activity, and only
    // its target changes, back to the beacon.
    const int32_t seat = standInAddVehiclePassenger(target, o);
    if (seat >= 0) {
      o->turnRate = kPassengerTurnRate;
      h->vehicle = target;
      // Seat 0 is the driver: it leaves its cell's list and idles with a timer of 60 clock units,
      // while the other seats go straight to the passenger activity.
      if (seat == 0) {
        unlinkObjectFromCell(o->cell, o);
        h->timer = float(gameClock + kDriverWait);
        if (decides()) setHumanState(o, kHumanIdle);
      } else if (decides()) {
        setHumanState(o, kHumanPassenger);
      }
    }
    h->target = beacon;
    if (isNetworkHost()) sendHumanFields(h, kTargetMask);
    return true;
  }
  // 2. Taking a glider home.
  if (isCollectable(target) && target->kind == kGliderKind) {
    if (decides()) {
      target->setState(target, kCollectableFree);
      h->target = beacon;
      setHumanState(o, kHumanGlide);
    }
    return true;
  }
  // 3. At the beacon: the vehicle's passengers set down when it lies there.
  if (h->vehicle && h->vehicle->frame && o->frame) KvCopyMatrix(h->vehicle->frame, o->frame);
  // Without a lying beacon nothing can be delivered, so riders and trail are kept and the human
  // walks on.
  if (!beacon || getObjectState(beacon) != kCollectableLying) {
    if (decides()) setHumanState(o, kHumanWalk);
    return true;
  }
  if (h->vehicle) {
    // Removes riders until none is left. The driver may come out of this loop as well, and is told
    // apart because it is already running this rule and needs only its turn rate restored.
    while (GameObject* rider = standInRemoveVehiclePassenger(h->vehicle)) {
      if (rider->frame && h->vehicle->frame) KvCopyMatrix(rider->frame, h->vehicle->frame);
      KvV3d at = objectPosition(rider);
      jitterGroundPosition(&at, kSetDownSpread);
      setObjectPosition(rider, at);
      if (rider != o) {
        if (HumanObject* r = humanOf(rider)) r->vehicle = nullptr;
        if (decides()) setHumanState(rider, kHumanArrived);
      } else {
        o->turnRate = kDriverTurnRate;
      }
    }
    // Cleared only after the loop, whose condition and matrix copies still read the vehicle
    // through this human.
    h->vehicle = nullptr;
  }
  // 4. The trail handed in: delivered items stay marked and are never
  // gathered again.
  setHumanAnimation(h, 61, 84, 1, 0.0f);
  const int32_t count = h->trailCount < kHumanTrailLength ? h->trailCount : kHumanTrailLength;
  for (int32_t i = 0; i < count; i++)
    if (isCollectable(h->trail[i])) asCollectable(h->trail[i])->recyclable = 1;
  h->trailCount = 0;
  h->target = nullptr;
  // The search runs on clients as well, before the check below; only acting on its result is
  // reserved for the deciding side.
  const bool found = findWorkAtHome(h) != nullptr;
  // 5.
  if (!decides()) return true;
  if (found || !isInTribeBeaconArea(h, objectPosition(o)) || double(h->angryUntil) > gameClock) {
    setHumanBehaviour(o, behaviourOfKind(h), kHumanWalk);
  } else if (beacon->frame && std::sqrt(flatSquare(objectPosition(o), objectPosition(beacon))) >
                                  double(beacon->radius) + kBeyondBeaconRadius) {
    // Inside the area but more than 0.05 beyond the beacon's radius, the human walks closer.
    // Nearer than that it keeps its present activity.
    h->target = beacon;
    setHumanState(o, kHumanWalk);
  }
  return true;
}
