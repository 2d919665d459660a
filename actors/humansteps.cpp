// The shared frame of the human thinks and the steps of the activities
// that every behaviour runs alike.
#include "actors/humansteps.h"

#include <algorithm>
#include <iterator>

#include "actors/humanbasekeeper.h"
#include "actors/humancall.h"
#include "actors/humanfight.h"
#include "actors/humanhoops.h"
#include "actors/humaninfection.h"
#include "actors/humanmotion.h"
#include "actors/humanseek.h"
#include "actors/humanthinks.h"
#include "actors/steering.h"
#include "shell/clock.h"
#include "world/grid.h"
#include "world/leveldesc.h"
#include "world/motion.h"
#include "world/play.h"
#include "world/standins.h"
#include "world/terrain.h"
#include "world/vectors.h"

namespace {

// The program's rules, one row per behaviour.
constexpr HumanBehaviourRules kProgramRules[kHumanBehaviours] = {
    {.walk = gatherWalk, .arrive = gatherArrive},
    {.walk = fightWalk, .arrive = fightArrive},
    {.walk = seekWalk, .arrive = seekArrive},
    {.walk = returnHomeWalk, .arrive = returnHomeArrive},
    {.walk = infectedWalk, .arrive = infectedArrive, .afterStep = infectionEnds},
    // A human answering the call is never the nearest human.
    {.walk = comeToPlayerWalk,
     .arrive = comeToPlayerArrive,
     .carried = comeToPlayerAboard,
     .untracked = true},
    {.walk = seekSerumWalk,
     .arrive = seekSerumArrive,
     .everyFrame = seekSerumEveryFrame,
     .afterStep = seekSerumInfectionEnds},
    kHoopCourseRules,
    kBaseKeeperRules,
};

}  // namespace

// The table the thinks read, separate from the constant rows so that single hooks or whole rows
// can be replaced while the program runs. It starts out filled, so the thinks work before
// installHumanRules is ever called.
HumanBehaviourRules humanRules[kHumanBehaviours] = {
    kProgramRules[0], kProgramRules[1], kProgramRules[2], kProgramRules[3], kProgramRules[4],
    kProgramRules[5], kProgramRules[6], kProgramRules[7], kProgramRules[8],
};

// Copies every row, so any replacement made in humanRules is lost.
void installHumanRules() {
  std::copy(std::begin(kProgramRules), std::end(kProgramRules), humanRules);
}

// Both parts are needed: a deadline still ahead and a recorded attacker. At the very moment
// angryUntil equals the clock, the grudge is over.
bool holdsGrudge(const HumanObject* h) {
  return double(h->angryUntil) > gameClock && h->object.lastAttacker;
}

// Holds a squared distance in spite of its name: 16.0 stands for 4 units. trackNearestHuman lowers
// it as closer humans turn up.
float nearestHumanDistance = 16.0f;

namespace {

constexpr float kGlideStop = 0.25f;
constexpr double kHoopReachSquared = 4.0;
constexpr double kRaftReachSquared = 4.0;
constexpr double kFallGravity = 0.0204375;
constexpr double kShiverStep = 0.005;
constexpr float kProbeRise = 0.05f;
constexpr double kArrivedBeyondRadius = 0.05;
constexpr uint32_t kRaftWaiting = 3, kRaftStopped = 2;
constexpr uint32_t kGliderLanding = 2;
constexpr uint32_t kGliderKind = 0x400000;
constexpr double kNearestStart = 16.0;  // 4 units, squared

bool decides() { return !isNetworkClient(); }
bool passed(float deadline) { return gameClock > double(deadline); }

void setHeight(GameObject* o, double y) {
  KvV3d p = objectPosition(o);
  p.y = float(y);
  setObjectPosition(o, p);
}

// The ground under the human probed from a little above it: its height,
// and the building there (or none).
float probeGround(const HumanObject* h, GameObject** building) {
  // The probe is a copy, so the human stays where it is; the ground height comes back in the
  // copy's y. Starting 0.05 higher still finds the ground when the human has sunk slightly into
  // it.
  KvV3d probe = objectPosition(&h->object);
  probe.y = float(double(probe.y) + kProbeRise);
  GameObject* under = collideWithGroundBelow(&probe);
  if (building) *building = under;
  return probe.y;
}

// Takes the position by value, so wrapping it does not move the caller's. A position that cannot
// be wrapped gives 0; otherwise the cell comes from the truncated coordinates, x 3.7 lying in
// column 3.
uint32_t surfaceAt(KvV3d p) {
  if (!wrapPosition(&p)) return 0;
  return cellSurfaceKind(worldCellAt(int32_t(p.x), int32_t(p.z)));
}

// Pool order decides, not distance: the first raft with a state other than 0 is returned, whoever
// asks.
GameObject* firstRaftInUse() {
  const ObjectPool& pool = objectPools[kPoolRaft];
  if (!pool.records) return nullptr;
  for (uint32_t i = 0; i < pool.count; i++) {
    GameObject* raft = poolRecord(pool, i);
    if (raft->state != 0) return raft;
  }
  return nullptr;
}

// The reach is 2 units, compared squared, and height plays no part: a hoop high above the point
// counts as near. Empty slots and hoops without a frame are skipped.
bool nearAHoop(const KvV3d& p) {
  for (int32_t i = 0; i < hoopCount && i < kMaxHoops; i++)
    if (hoopList[i] && hoopList[i]->frame &&
        flatSquare(p, objectPosition(hoopList[i])) < kHoopReachSquared)
      return true;
  return false;
}

// A glider collectable left where the human lands.
void setGliderDown(HumanObject* h) {
  // Without the hook, or when it yields no object with a frame, the human simply lands and no
  // glider is left.
  GameObject* glider = levelHooks.allocateCollectable ? levelHooks.allocateCollectable() : nullptr;
  if (!glider || !glider->frame) return;
  // The copied matrix gives the glider the human's heading as well as its place; only the height
  // is then corrected to the ground. The kind is set before setState is called, so the call
  // already sees it.
  KvCopyMatrix(h->object.frame, glider->frame);
  KvV3d p = objectPosition(glider);
  collideWithGroundBelow(&p);
  setObjectPosition(glider, p);
  glider->kind = kGliderKind;
  if (glider->setState) glider->setState(glider, kGliderLanding);
}

}  // namespace

// The box is in the model's own space, so its middle is taken first and then carried into the
// world by the frame: corners at y 0 and 2 give 1 before the transform. An object without a first
// clump gives its position instead.
KvV3d boxCentreOf(const GameObject* object) {
  if (!object->clumps || !object->clumps[0]) return objectPosition(object);
  KvV3d lo{}, hi{};
  KvGetClumpBoundingBox(object->clumps[0], &lo, &hi);
  KvV3d centre{float(0.5 * (double(lo.x) + hi.x)), float(0.5 * (double(lo.y) + hi.y)),
               float(0.5 * (double(lo.z) + hi.z))};
  KvTransformPoint(&centre, object->frame);
  return centre;
}

// ---------------------------------------------------------------------------
// The activity steps
// ---------------------------------------------------------------------------

void humanIdleStep(HumanObject* h) {
  GameObject* o = &h->object;
  if (h->idleVariant == 0)
    requestHumanRange(h, 0, 41, 49, 1, 0.0f);
  else
    requestHumanRange(h, 0, 61, 84, 1, 0.0f);
  turnObjectTowards(o->frame, &h->targetPoint, o->turnRate, 1);
  dragTrail(h);
  // The rest ends when its timer has passed, or at once when a grudge is held, so an attacked
  // human does not sit out its time.
  if (decides() && (passed(h->timer) || holdsGrudge(h))) setHumanState(o, kHumanWalk);
}

void humanGlideStep(HumanObject* h) {
  GameObject* o = &h->object;
  GameObject* target = h->target;
  if (!target || !target->frame) return;
  // The aim is renewed every frame, so a moving target is followed. Clients fly as well; only the
  // decisions below are the host's.
  h->targetPoint = boxCentreOf(target);
  GameObject* touched = nullptr;
  const float dist = flyTowardsPoint(o, &touched, &h->targetPoint);
  // A flight towards a building is not ended by this step, neither by landing nor by a hoop
  // nearby.
  if (target->typeCode == kTypeBuilding || !decides()) return;
  const KvV3d p = objectPosition(o);
  // Tested before the landing, so a hoop within reach wins even when the human is also low enough
  // to land.
  if (nearAHoop(p)) {
    setHumanBehaviour(o, kHumanHoopCourse, kHumanGlide);
    return;
  }
  const float ground = probeGround(h, nullptr);
  // Landing needs both: closer than 0.25 to the aim and less than 0.25 above the ground. At
  // distance 0.2 and height 1.2 over ground at 1.0 it lands; at distance 3 it flies on. Having
  // dipped below the ground elsewhere, it walks on and no glider is set down.
  if (dist < kGlideStop && double(p.y) - ground < kGlideStop) {
    setGliderDown(h);
    setHumanState(o, kHumanArrived);
  } else if (p.y < ground) {
    setHumanState(o, kHumanWalk);
  }
}

void humanSpinStep(HumanObject* h) {
  GameObject* o = &h->object;
  requestHumanRange(h, 0, 2, 2, 1, 0.0f);
  // A quarter turn per time unit, scaled by the frame delta: a delta of 0.5 turns it by 45
  // degrees.
  KvRotateMatrix(o->frame, 0.0f, 1.0f, 0.0f, float(90.0 * currentFrameDelta()), kKvCombinePre);
  if (decides() && passed(h->timer)) setHumanState(o, kHumanWalk);
}

void humanShiverStep(HumanObject* h) {
  GameObject* o = &h->object;
  requestHumanRange(h, 0, 2, 2, 1, 0.0f);
  // Once the frame is shown, the step count alternates: up, then down.
  if (h->animStep >= 1) {
    // The request above moves animStep from 0 to 1. From then on it flips between 1 and 2, and
    // never returns to 0, so the range is not requested again. The height goes 1.000, 1.005,
    // 1.000, without drifting.
    const bool up = h->animStep == 1;
    setHeight(o, double(objectPosition(o).y) + (up ? kShiverStep : -kShiverStep));
    h->animStep = up ? 2 : 1;
  }
  if (decides() && passed(h->timer)) setHumanState(o, kHumanWalk);
}

// Has no way out of its own: the activity lasts until something else changes it.
void humanSeizedStep(HumanObject* h) { requestHumanRange(h, 0, 162, 167, 1, 0.0f); }

void humanHeldByBirdStep(HumanObject* h) {
  GameObject* o = &h->object;
  requestHumanRange(h, 0, 142, 142, 1, 0.0f);
  if (!h->carrier || !h->carrier->frame) return;
  // The carrier's matrix is taken afresh each frame, so the small offset and the half turn do not
  // add up. The offset comes before the turn because the turn reverses row 1, which would put the
  // human on the other side.
  KvCopyMatrix(h->carrier->frame, o->frame);
  KvV3d p = alongOf(objectPosition(o), frameRow(o->frame, 1), -0.01);
  setObjectPosition(o, p);
  KvRotateMatrix(o->frame, 1.0f, 0.0f, 0.0f, 180.0f, kKvCombinePre);
  p = objectPosition(o);
  wrapPosition(&p);
  setObjectPosition(o, p);
}

void humanFallStep(HumanObject* h) {
  GameObject* o = &h->object;
  const double dt = currentFrameDelta();
  // The speed grows before it is used, so the first frame already falls: with a delta of 1 the
  // drops are 0.0204375, then 0.040875.
  o->speed = float(o->speed + kFallGravity * dt);
  setHeight(o, double(objectPosition(o).y) - double(o->speed) * dt);
  // A client keeps falling past this point; the landing and its outcome are the host's to decide.
  if (!decides()) return;
  GameObject* building = nullptr;
  const float ground = probeGround(h, &building);
  if (!(objectPosition(o).y < ground)) return;
  setHeight(o, ground);
  const uint32_t surface = surfaceAt(objectPosition(o));
  // A building underneath saves the human whatever surface its cell has. Without one, surface 1,
  // which is water, and surface 3 kill it.
  if (!building && (surface == 1 || surface == 3))
    killHuman(o);
  else
    setHumanState(o, kHumanWalk);
}

void humanDyingStep(HumanObject* h) {
  GameObject* o = &h->object;
  const double dt = currentFrameDelta();
  switch (h->animStep) {
    case 0:
      // A new range is refused until the current one has reached its end frame. Jumping there lets
      // the fall begin at once, whatever was playing.
      endHumanRange(h);
      requestHumanRange(h, 0, 135, 148, 1, -0.01f);
      break;
    case 1: {
      // Falling over, it slides backwards and sinks.
      advanceHuman(h);
      const double ground = groundHeightUnder(h);
      // The speed is -0.01 here, so adding it lowers the human while advanceHuman slides it
      // backwards. The last range sets +0.01, which is why the default case subtracts. In both,
      // the ground is the lower limit.
      setHeight(o, std::max(double(objectPosition(o).y) + double(o->speed) * dt, ground));
      requestHumanRange(h, 1, 149, 149, 0, 0.01f);
      break;
    }
    default: {
      const double ground = groundHeightUnder(h);
      setHeight(o, std::max(double(objectPosition(o).y) - double(o->speed) * dt, ground));
      break;
    }
  }
}

void humanBittenStep(HumanObject* h) {
  // The range plays to its end frame and then back the other way: the
  // bitten model writhes.
  const uint32_t end = h->animDirection == 1 ? h->animLast : h->animFirst;
  // The end frame depends on the direction: animLast going forward, animFirst going back. A held
  // range, direction 0, is left alone. The start time is renewed with each turn so that the way
  // back is timed from there.
  if (h->animDirection != 0 && h->animFrame == end) {
    h->animDirection = -h->animDirection;
    h->animStart = float(gameClock);
  }
  if (decides() && passed(h->timer))
    setHumanBehaviour(&h->object, kHumanInfectedBehaviour, kHumanWalk);
}

void humanWaitAtWaterStep(HumanObject* h) {
  GameObject* o = &h->object;
  requestHumanRange(h, 0, 61, 84, 1, 0.0f);
  turnObjectTowards(o->frame, &h->targetPoint, o->turnRate, 1);
  if (GameObject* raft = firstRaftInUse();
      raft && raft->frame &&
      flatSquare(objectPosition(raft), objectPosition(o)) < kRaftReachSquared) {
    // Only a waiting raft within 2 units is boarded. The step still runs on after this, and the
    // activity test further down keeps the boarding from being overwritten.
    if (decides() && raft->state == kRaftWaiting) {
      h->raft = raft;
      setHumanState(o, kHumanBoardRaft);
    }
  }
  dragTrail(h);
  // A step towards the target point: where it would stand on land, the way
  // is free again.
  const KvV3d before = objectPosition(o);
  // A trial move: the position reached is copied for the probe and the human is put back, so
  // waiting does not carry it into the water.
  advanceHuman(h);
  KvV3d probe = objectPosition(o);
  probe.y = float(double(probe.y) + kProbeRise);
  GameObject* building = collideWithGroundBelow(&probe);
  setObjectPosition(o, before);
  if (!decides() || o->activity != kHumanWaitAtWater) return;
  if (building || surfaceAt(probe) != 1) {
    setHumanState(o, kHumanWalk);
    return;
  }
  // Measured to the target's edge: with a radius of 0.5 the human has arrived at a distance below
  // 0.55, even though the water still blocks the way.
  if (h->target && h->target->frame &&
      std::sqrt(flatSquare(objectPosition(h->target), before)) - h->target->radius <
          kArrivedBeyondRadius)
    setHumanState(o, kHumanArrived);
}

void humanBoardRaftStep(HumanObject* h) {
  if (decides()) setHumanState(&h->object, kHumanOnRaft);
}

void humanOnRaftStep(HumanObject* h) {
  requestHumanRange(h, 0, 2, 2, 1, 0.0f);
  dragTrail(h);
  // Watches the raft stored when boarding was decided, not the first one in use, so another raft
  // stopping does not put this human ashore.
  if (decides() && h->raft && h->raft->state == kRaftStopped)
    setHumanState(&h->object, kHumanLeaveRaft);
}

void humanLeaveRaftStep(HumanObject* h) {
  GameObject* o = &h->object;
  if (h->raft && h->raft->frame) {
    // Steps one unit along row 2 of the raft's frame, wrapped at the world's edge, before the host
    // lets it walk again.
    KvV3d p = alongOf(objectPosition(o), frameRow(h->raft->frame, 2), 1.0);
    wrapPosition(&p);
    setObjectPosition(o, p);
  }
  if (decides()) setHumanState(o, kHumanWalk);
}

// Holds the activities that run alike in every behaviour. Walking and arriving are absent because
// they belong to the rules; an activity not listed does nothing.
void runSharedStep(HumanObject* h) {
  switch (h->object.activity) {
    case kHumanIdle:
      humanIdleStep(h);
      break;
    case kHumanGlide:
      humanGlideStep(h);
      break;
    case kHumanSpin:
      humanSpinStep(h);
      break;
    case kHumanShiver:
      humanShiverStep(h);
      break;
    case kHumanSeized:
      humanSeizedStep(h);
      break;
    case kHumanHeldByBird:
      humanHeldByBirdStep(h);
      break;
    case kHumanFall:
      humanFallStep(h);
      break;
    case kHumanDying:
      humanDyingStep(h);
      break;
    case kHumanBitten:
      humanBittenStep(h);
      break;
    case kHumanWaitAtWater:
      humanWaitAtWaterStep(h);
      break;
    case kHumanBoardRaft:
      humanBoardRaftStep(h);
      break;
    case kHumanOnRaft:
      humanOnRaftStep(h);
      break;
    case kHumanLeaveRaft:
      humanLeaveRaftStep(h);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// The frame
// ---------------------------------------------------------------------------

void trackNearestHuman(HumanObject* h) {
  GameObject* o = &h->object;
  GameObject* local = playerRecord(currentLocalPlayerIndex());
  // A human angry with the local player is not offered as the nearest one.
  if (double(h->angryUntil) > gameClock && local && o->lastAttacker == local) return;
  // Clearing nearestHuman is what starts a new search; until then the bound only shrinks. From 16,
  // a human 3 units away (9) is taken, then one at 2 (4), while one at 2.5 (6.25) is refused.
  if (!nearestHuman) nearestHumanDistance = float(kNearestStart);
  switch (o->activity) {
    case kHumanIdle:
    case kHumanWalk:
    case kHumanWaitAtWater:
    case kHumanArrived:
      break;
    default:
      return;
  }
  if (!local || !local->frame) return;
  const KvV3d a = objectPosition(local), b = objectPosition(o);
  // Height counts here, unlike in flatSquare, so a human far above or below the player is not
  // near.
  const KvV3d d{shorterWay(float(double(a.x) - b.x)), float(double(a.y) - b.y),
                shorterWay(float(double(a.z) - b.z))};
  const double dd = dotOf(d, d);
  if (dd < double(nearestHumanDistance)) {
    nearestHuman = o;
    nearestHumanDistance = float(dd);
  }
}

// The order is animation, everyFrame, the activity's step, afterStep, then cell and tracking. A
// hook returning false ends the frame there, so the cell update and the tracking are skipped too.
void runHumanFrame(HumanObject* h, const HumanBehaviourRules& rules) {
  GameObject* o = &h->object;
  stepHumanAnimation(h);
  if (rules.everyFrame && !rules.everyFrame(h)) return;
  // Read only after everyFrame, so an activity which that hook has just changed is run in the same
  // frame.
  switch (o->activity) {
    case kHumanCarried:
      if (rules.carried) rules.carried(h);
      return;
    case kHumanNone:
      return;
    case kHumanConcealed:
      // Without a hook a concealed human does nothing more this frame; with one, the hook decides
      // whether the rest follows.
      if (!rules.concealed || !rules.concealed(h)) return;
      break;
    case kHumanGlide:
      // A glide hook replaces the shared flight instead of adding to it.
      if (!rules.glide) {
        runSharedStep(h);
      } else if (!rules.glide(h)) {
        return;
      }
      break;
    case kHumanWalk:
      if (rules.walk && !rules.walk(h)) return;
      break;
    case kHumanArrived:
      if (rules.arrive && !rules.arrive(h)) return;
      break;
    default:
      runSharedStep(h);
      break;
  }
  // Also follows the shared steps, so a rule such as the end of an infection applies while the
  // human idles or falls.
  if (rules.afterStep && !rules.afterStep(h)) return;
  // Comes after every step that may move the human, so the cell matches the final position of the
  // frame.
  updateObjectCell(o);
  if (!rules.untracked) trackNearestHuman(h);
}

// Each think looks up its row at the call, so a replaced rule takes effect at the next frame.
void gatherThink(GameObject* o) { runHumanFrame(asHuman(o), humanRules[kHumanGather]); }
void fightThink(GameObject* o) { runHumanFrame(asHuman(o), humanRules[kHumanFight]); }
void seekThink(GameObject* o) { runHumanFrame(asHuman(o), humanRules[kHumanSeek]); }
void returnHomeThink(GameObject* o) { runHumanFrame(asHuman(o), humanRules[kHumanReturnHome]); }
void infectedThink(GameObject* o) {
  runHumanFrame(asHuman(o), humanRules[kHumanInfectedBehaviour]);
}
void comeToPlayerThink(GameObject* o) { runHumanFrame(asHuman(o), humanRules[kHumanComeToPlayer]); }
void seekSerumThink(GameObject* o) { runHumanFrame(asHuman(o), humanRules[kHumanSeekSerum]); }
void hoopCourseThink(GameObject* o) { runHumanFrame(asHuman(o), humanRules[kHumanHoopCourse]); }
void baseKeeperThink(GameObject* o) { runHumanFrame(asHuman(o), humanRules[kHumanBaseKeeper]); }

// Indexed by behaviour, so the order must match the rows of humanRules.
const ObjectOperation kHumanThinks[kHumanBehaviours] = {
    gatherThink,       fightThink,     seekThink,       returnHomeThink, infectedThink,
    comeToPlayerThink, seekSerumThink, hoopCourseThink, baseKeeperThink,
};
