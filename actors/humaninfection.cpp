// The infection and its cure: the rules of behaviours 4 and 6.
#include "actors/humaninfection.h"

#include "actors/collectable.h"
#include "actors/humanmotion.h"
#include "actors/humansteps.h"
#include "actors/humanthinks.h"
#include "shell/clock.h"
#include "world/grid.h"
#include "world/standins.h"

namespace {

constexpr float kWalkArrival = 0.05f;
constexpr double kWaitForPartner = 48.0;
constexpr double kWobbleTime = 120.0;  // the last units of an infection

bool decides() { return !isNetworkClient(); }
bool infectionOver(const HumanObject* h) { return gameClock > double(h->infectionEnd); }

// A human that can still catch the infection: in reach and not infected.
HumanObject* catchable(GameObject* target) {
  HumanObject* other = humanOf(target);
  if (!other || isHumanUnavailable(other->object.activity)) return nullptr;
  return other->humanKind == kHumanInfected ? nullptr : other;
}

bool isLyingSerum(const GameObject* o) {
  return o && o->typeCode == kTypeCollectable && o->kind == kKindSerum &&
         getObjectState(o) == kCollectableLying;
}

void wobbleNearTheEnd(HumanObject* h) {
  if (double(h->infectionEnd) - gameClock < kWobbleTime) wobbleHuman(h);
}

}  // namespace

void wobbleHuman(HumanObject* h) {
  KvMatrix* frame = h->object.frame;
  if (!frame) return;
  const float x = float(double(randomUnit()) - 0.5);
  const float y = float(double(randomUnit()) - 0.5);
  const float z = float(double(randomUnit()) - 0.5);
  const float angle = float(double(randomUnit()) * 360.0);
  const float stretch = float(1.0 + double(randomUnit()));
  // The three draws of the axis can all give the middle: then there is no
  // axis to turn about, and the stretch is along the frame's own x.
  const bool turns = x != 0.0f || y != 0.0f || z != 0.0f;
  if (turns) KvRotateMatrix(frame, x, y, z, angle, kKvCombinePre);
  KvScaleMatrix(frame, stretch, 1.0f, 1.0f, kKvCombinePre);
  if (turns) KvRotateMatrix(frame, x, y, z, -angle, kKvCombinePre);
}

// ---------------------------------------------------------------------------
// Infected (behaviour 4)
// ---------------------------------------------------------------------------

bool infectedWalk(HumanObject* h) {
  GameObject* o = &h->object;
  humanWalkStep(h, kWalkArrival);
  if (o->activity != kHumanWalk) return false;
  walkAnimationOfKind(h);
  if (h->target && !catchable(h->target)) h->target = nullptr;
  if (decides()) {
    if (findSerum(h, 0)) {
      setHumanBehaviour(o, kHumanSeekSerum, kHumanWalk);
    } else if (!h->target && !findHumanPartner(h, 0, 0, 0, 1)) {
      h->timer = float(gameClock + kWaitForPartner);
      setHumanState(o, kHumanIdle);
    }
  }
  wobbleNearTheEnd(h);
  return true;
}

bool infectedArrive(HumanObject* h) {
  if (!decides()) return true;
  // The target is tested again: one that died or was carried off since the
  // walk last looked at it is not brought back by the infection.
  if (HumanObject* other = catchable(h->target))
    setHumanBehaviour(&other->object, kHumanInfectedBehaviour, kHumanShiver);
  h->target = nullptr;
  setHumanState(&h->object, kHumanWalk);
  return true;
}

bool infectionEnds(HumanObject* h) {
  if (!decides() || !infectionOver(h)) return true;
  killHuman(&h->object);
  return false;
}

// ---------------------------------------------------------------------------
// SeekSerum (behaviour 6)
// ---------------------------------------------------------------------------

bool seekSerumEveryFrame(HumanObject* h) {
  // A human out of reach (dying, held by a bird, carried ...) is left in its
  // activity: the walk would bring a dying one back to its feet.
  if (!decides() || isHumanUnavailable(h->object.activity) || isLyingSerum(h->target)) return true;
  h->target = nullptr;
  setHumanBehaviour(&h->object, kHumanInfectedBehaviour, kHumanWalk);
  return true;
}

bool seekSerumWalk(HumanObject* h) {
  humanWalkStep(h, kWalkArrival);
  if (h->object.activity != kHumanWalk) return false;
  requestHumanRange(h, 0, 113, 115, 1, 0.005f);
  requestHumanRange(h, 1, 116, 129, 1, 0.02f);
  wobbleNearTheEnd(h);
  return true;
}

bool seekSerumArrive(HumanObject* h) {
  if (!decides()) return true;
  h->target = nullptr;
  // Cured: a spin of joy, back in the behaviour (and so the kind) it had.
  const uint32_t cured = h->savedKind == kHumanFighter ? kHumanFight : kHumanGather;
  setHumanBehaviour(&h->object, cured, kHumanSpin);
  return true;
}

bool seekSerumInfectionEnds(HumanObject* h) {
  if (decides() && infectionOver(h)) killHuman(&h->object);
  return true;
}
