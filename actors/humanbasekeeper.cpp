// The BaseKeeper: the rules of behaviour 8.
#include "actors/humanbasekeeper.h"

#include "actors/collectable.h"
#include "actors/humanmotion.h"
#include "world/grid.h"
#include "world/motion.h"
#include "world/objects.h"
#include "world/standins.h"
#include "world/terrain.h"

namespace {

constexpr double kNukeBeside = 1.0;  // along x from the keeper
constexpr float kNukeDropFrom = 4.0f;
constexpr int32_t kPartsForNuke = 2;
constexpr float kHomeArrival = 0.05f;
constexpr uint32_t kTrailMask = 512;

bool decides() { return !isNetworkClient(); }
bool isCollectable(const GameObject* o) { return o && o->typeCode == kTypeCollectable; }

// A nuke collectable beside the keeper, dropped onto the ground. Without a
// collectable record to be had nothing is made, and the parts stay counted
// for the next frame.
bool setNukeDown(HumanObject* h) {
  GameObject* nuke = allocateCollectable();
  if (!nuke || !nuke->frame) return false;
  KvV3d at = objectPosition(&h->object);
  at.x = float(double(at.x) + kNukeBeside);
  at.y = kNukeDropFrom;
  wrapPosition(&at);
  collideWithGroundBelow(&at);
  KvTranslateMatrix(nuke->frame, at.x, at.y, at.z, kKvCombineReplace);
  nuke->kind = kKindNuke;
  asCollectable(nuke)->recyclable = 0;
  if (decides()) nuke->setState(nuke, kCollectableLanding);
  return true;
}

}  // namespace

bool baseKeeperConcealed(HumanObject* h) {
  GameObject* o = &h->object;
  if (h->partsDelivered >= kPartsForNuke) {
    if (setNukeDown(h)) h->partsDelivered = 0;
    return false;
  }
  if (findBasePart(h, 0) && decides()) setHumanState(o, kHumanWalk);
  // Still inside, it stays out of every cell.
  return o->activity != kHumanConcealed;
}

bool baseKeeperWalk(HumanObject* h) {
  GameObject* o = &h->object;
  if (!h->target) h->target = h->home;
  advanceHuman(h);
  KvV3d at = objectPosition(o);
  collideWithGroundBelow(&at);
  setObjectPosition(o, at);
  dragTrail(h);
  if (h->target && h->target->frame) {
    const KvV3d goal = objectPosition(h->target);
    const float dist = turnObjectTowards(o->frame, &goal, o->turnRate, 1);
    if (decides() && dist < kHomeArrival) {
      setHumanState(o, kHumanArrived);
      return true;
    }
  }
  requestHumanRange(h, 0, 2, 4, 1, 0.0f);
  requestHumanRange(h, 1, 5, 18, 1, 0.005f);
  return true;
}

bool baseKeeperArrive(HumanObject* h) {
  GameObject* o = &h->object;
  GameObject* target = h->target;
  if (isCollectable(target)) {
    if (!decides()) return true;
    CollectableObject* part = asCollectable(target);
    part->recyclable = 0;
    part->holder = kHolderMarked;
    // The count stays within the trail whatever a file left in it.
    if (h->trailCount < kHumanTrailLength) h->trailCount++;
    h->trail[0] = target;
    if (isNetworkHost()) sendHumanFields(h, kTrailMask);
    h->target = h->home;
    setHumanState(o, kHumanWalk);
    return true;
  }
  if (!target || target->typeCode != kTypeBuilding) return true;
  h->target = nullptr;
  if (!decides()) return true;
  if (h->trailCount > 0) {
    h->partsDelivered += h->trailCount < kHumanTrailLength ? h->trailCount : kHumanTrailLength;
    if (GameObject* first = h->trail[0]; first && first->setState)
      first->setState(first, kCollectableFree);
    h->trailCount = 0;
    if (isNetworkHost()) sendHumanFields(h, kTrailMask);
  }
  setHumanState(o, kHumanConcealed);
  // Inside again: out of every cell.
  return false;
}
