// The seekers: the search for a partner and the meeting.
#include "actors/humanseek.h"

#include "actors/collectable.h"
#include "actors/humanmotion.h"
#include "actors/humansteps.h"
#include "actors/humanthinks.h"
#include "shell/clock.h"
#include "shell/random.h"
#include "world/objects.h"
#include "world/standins.h"

namespace {

// Runs the walk and the arrival of a seeking human. The walk moves it, drops a target that no
// longer qualifies and, on the host, may search again or hand over to another behaviour. The
// arrival rests both humans for 48 time units, but the partner only if it still qualifies then.
constexpr float kWalkArrival = 0.05f;
constexpr double kMeetingRest = 48.0;
constexpr uint32_t kPartnerTry = 1;  // bsdRandom AND 15 equal to it: one try in 16

bool decides() { return !isNetworkClient(); }

// A human who seeks too and is about, inside the area when the seeker is.
bool isPartner(const HumanObject* h, GameObject* target, int32_t in) {
  if (!humanOf(target) || target->behaviour != kHumanSeek || isHumanUnavailable(target->activity))
    return false;
  return !in || isInTribeBeaconArea(h, objectPosition(target));
}

}  // namespace

bool seekWalk(HumanObject* h) {
  GameObject* o = &h->object;
  // The walk step can itself change the activity. The check after it keeps the walking ranges from
  // being requested over the new activity's own.
  const int32_t in = humanWalkStep(h, kWalkArrival);
  if (o->activity != kHumanWalk) return false;
  requestHumanRange(h, 0, 2, 4, 1, 0.0f);
  requestHumanRange(h, 1, 5, 18, 1, 0.005f);
  if (decides() && in && beaconState(h->tribe) != kCollectableHidden) {
    setHumanBehaviour(o, kHumanReturnHome, kHumanWalk);
    return true;
  }
  // Clients drop a lost partner too, so this stands before the host check.
  if (h->target && !isPartner(h, h->target, in)) h->target = nullptr;
  if (!decides()) return true;
  if (!h->target && (uint32_t(bsdRandom()) & 15) == kPartnerTry &&
      !findHumanPartner(h, in, 1, 1, 0)) {
    setHumanBehaviour(o, kHumanReturnHome, kHumanWalk);
    return true;
  }
  if (h->humanKind == kHumanFighter && holdsGrudge(h))
    setHumanBehaviour(o, kHumanFight, kHumanWalk);
  return true;
}

bool seekArrive(HumanObject* h) {
  GameObject* o = &h->object;
  setHumanAnimation(h, 86, 90, 1, 0.0f);
  if (!decides()) return true;
  const int32_t in = isInTribeBeaconArea(h, objectPosition(o));
  if (h->target && isPartner(h, h->target, in)) {
    // The deadline is in place before the partner turns idle, because the idle step ends once its
    // timer has passed.
    asHuman(h->target)->timer = float(gameClock + kMeetingRest);
    setHumanState(h->target, kHumanIdle);
  }
  h->timer = float(gameClock + kMeetingRest);
  setHumanBehaviour(o, behaviourOfKind(h), kHumanIdle);
  return true;
}
