// Humans: the records, the shared models and their loader, the behaviour
// and activity tables, the kill, the reset, the drawing and the tribes'
// humans at the level's start.
#include "actors/human.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "actors/assets.h"
#include "actors/humanmotion.h"
#include "actors/humansteps.h"
#include "actors/standins.h"
#include "shell/clock.h"
#include "shell/entry.h"
#include "shell/random.h"
#include "world/grid.h"
#include "world/hits.h"
#include "world/levels.h"
#include "world/motion.h"
#include "world/play.h"
#include "world/standins.h"
#include "world/terrain.h"

// Holds the pool of humans and drives each one by two values: a behaviour, which picks its think
// function and goal, and an activity, which picks its model, timers and links to other objects.
// setHumanBehaviour prepares the goal and, except on a network client, goes on to setHumanState,
// which undoes the old activity before it enters the new one. The host sends its message before
// applying either change. Models, animation tables and part lists are shared by the humans through
// humanShared, so drawing must set up a clump afresh for each human. A tribe or home has to be set
// before a human leaves kHumanNone, since that decides where it appears.
HumanObject humans[kHumanRecords];
HumanShared humanShared;
FamilyShare humanShare;

namespace {

enum : int32_t {
  kGatherSample = 56,
  kFightSample = 57,
  kSeekSample = 58,
  kComeSample = 59,
  kReturnSample = 60,
  kInfectedSample = 62,
  kSerumSample = 64,
  kBittenSample = 65,
  kDeathSample = 24,  // "human2.sb"
};
constexpr int32_t kHumanImportance = 32;
constexpr double kSometimes = 0.2;  // the chance of a behaviour's remark
// These are lengths on gameClock, which the gun mount's fire cycle counts at 12 units a second:
// 1440 is two minutes, 48 is four seconds and 24 is two.
constexpr float kInfectionTime = 1440.0f;
constexpr float kDyingTime = 48.0f;
constexpr float kBittenTime = 180.0f;
constexpr float kTurnTime = 24.0f;  // spin and shiver
constexpr float kGrudgeTime = 240.0f;
constexpr uint32_t kLodNear = 64, kLodFar = 256;
constexpr int32_t kExplodeDying = 5, kExplodeEncased = 10;

// Far box corners of the animation frames the human stands in.
constexpr uint32_t kFarBoxFrames[2] = {86, 89};

// Clump vertex indices 1.. for the vertex animation.
struct VertexIndices {
  int32_t index[kHumanVertices];
  constexpr VertexIndices() : index() {
    for (int32_t i = 0; i < kHumanVertices; i++) index[i] = i + 1;
  }
};
constexpr VertexIndices kVertexIndices;

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

// The box around the positions of the animation's standing frames, or,
// for a table that lacks them, the model's own box.
void standingBox(KvV3d* lo, KvV3d* hi) {
  const HumanShared& s = humanShared;
  const VertexAnimationShape& shape = s.humanShape;
  // Frame 89 must exist, so the table needs at least 90 frames; an animation that was not read,
  // with 0 frames, also ends up here.
  if (shape.frames <= kFarBoxFrames[1]) {
    KvGetClumpBoundingBox(s.humanModel[0], lo, hi);
    return;
  }
  bool first = true;
  for (uint32_t f = kFarBoxFrames[0]; f <= kFarBoxFrames[1]; f++)
    for (uint32_t v = 0; v < shape.vertices; v++) {
      // The table holds three floats a vertex, frame after frame. With 100 vertices, vertex 2 of
      // frame 86 starts at float (8600 + 2) * 3 = 25806.
      const float* p = s.humanAnimation + (size_t(f) * shape.vertices + v) * 3;
      // The first position seeds both corners, so the values the caller passed in never widen the
      // box.
      if (first) {
        *lo = *hi = KvV3d{p[0], p[1], p[2]};
        first = false;
      }
      lo->x = std::min(lo->x, p[0]);
      lo->y = std::min(lo->y, p[1]);
      lo->z = std::min(lo->z, p[2]);
      hi->x = std::max(hi->x, p[0]);
      hi->y = std::max(hi->y, p[1]);
      hi->z = std::max(hi->z, p[2]);
    }
}

// Level 2 of the human: four sides of the standing box in the skin's left
// half, and two bare vertices at the corners of the model's own box, so
// that the far box measures as the model does.
KvClump* buildFarBox() {
  HumanShared& s = humanShared;
  KvV3d lo{}, hi{}, modelLo{}, modelHi{};
  standingBox(&lo, &hi);
  KvGetClumpBoundingBox(s.humanModel[0], &modelLo, &modelHi);
  // Every way out from here must pop this material again, the failed KvBeginModel included.
  KvPushMaterial();
  if (!KvBeginModel()) {
    KvPopMaterial();
    return nullptr;
  }
  KvBeginClump();
  KvSetHints(0);
  KvSetSurface(0.2f, 0.6f, 0.0f);
  KvSetColor(0.5f, 0.5f, 0.5f);
  KvSetLightSampling(kKvFacetLit);
  KvSetMaterialTexture(KvUnshareCurrentMaterial(), s.skin);
  struct Corner {
    float x, y, z, u, v;
  };
  // The quads below number these corners from 1 in this order. The u coordinate is 0 at lo.x and
  // 0.5 at hi.x, and v runs from 1 at the bottom to 0 at the top.
  const Corner corners[8] = {
      {lo.x, lo.y, lo.z, 0.0f, 1.0f}, {lo.x, lo.y, hi.z, 0.0f, 1.0f},
      {lo.x, hi.y, lo.z, 0.0f, 0.0f}, {lo.x, hi.y, hi.z, 0.0f, 0.0f},
      {hi.x, lo.y, lo.z, 0.5f, 1.0f}, {hi.x, lo.y, hi.z, 0.5f, 1.0f},
      {hi.x, hi.y, lo.z, 0.5f, 0.0f}, {hi.x, hi.y, hi.z, 0.5f, 0.0f},
  };
  for (const Corner& c : corners) {
    const float uv[2] = {c.u, c.v};
    KvAddModelVertexExt(c.x, c.y, c.z, uv, nullptr);
  }
  // In order these are the sides at lo.z, hi.z, lo.x and hi.x; top and bottom are left open. On
  // the two x sides u is the same at all corners, so a single column of the skin is stretched
  // across them.
  KvAddModelQuad(1, 3, 7, 5);
  KvAddModelQuad(4, 2, 6, 8);
  KvAddModelQuad(3, 1, 2, 4);
  KvAddModelQuad(8, 6, 5, 7);
  KvAddModelVertex(modelLo.x, modelLo.y, modelLo.z);
  KvAddModelVertex(modelHi.x, modelHi.y, modelHi.z);
  KvSetMaterialTexture(KvUnshareCurrentMaterial(), nullptr);
  KvClump* clump = KvEndClump(nullptr);
  KvEndModel();
  KvPopMaterial();
  return clump;
}

void loadHumanModel() {
  HumanShared& s = humanShared;
  readModelSet(s.humanModel, true);
  s.humanShape = readModelAnimation(s.humanAnimation, uint32_t(std::size(s.humanAnimation)),
                                    s.humanModel[0], kHumanVertices);
  // The lists must be empty before the polygons are walked, because appendPolygon fills the first
  // null slot and would otherwise add to an earlier load.
  std::memset(s.partLists, 0, sizeof s.partLists);
  if (s.humanModel[0]) KvForAllPolygons(s.humanModel[0], classifyHumanPolygon);
  {
    const ErrorGuard guard;
    s.skin = KvReadTexture("MANMAP3");
    // A missing texture is not fatal: its error is settled, skin stays null and humanPreRender
    // skips choosing a texture frame.
    if (!s.skin) guard.settle();
  }
  // The far box is measured from level 0 and carries the skin, so it can be built only after both
  // have been read.
  if (!s.humanModel[0]) return;
  s.farBox = buildFarBox();
  if (s.farBox) {
    s.humanModel[2] = s.farBox;
    if (levelScene) KvAddClumpToScene(levelScene, s.farBox);
  }
}

void unloadHumanModel() {
  HumanShared& s = humanShared;
  // The far box is level 2 of the set: it goes first, on its own.
  if (s.farBox) {
    // The clump is taken out only if it is still in the present level's scene.
    if (levelScene && KvGetClumpScene(s.farBox) == levelScene) KvRemoveClumpFromScene(s.farBox);
    KvDestroyClump(s.farBox);
  }
  s.farBox = nullptr;
  dropModelSet(s.humanModel);
  s.humanShape = VertexAnimationShape{0, 0};
  std::memset(s.partLists, 0, sizeof s.partLists);
  s.skin = nullptr;  // the texture dictionary's own
}

void loadGlider() { readModelSet(humanShared.gliderModel, true); }
void unloadGlider() { dropModelSet(humanShared.gliderModel); }

void loadBitten() {
  HumanShared& s = humanShared;
  readModelSet(s.bittenModel, true);
  s.bittenShape = readModelAnimation(s.bittenAnimation, uint32_t(std::size(s.bittenAnimation)),
                                     s.bittenModel[0], kBittenVertices);
}

void unloadBitten() {
  dropModelSet(humanShared.bittenModel);
  humanShared.bittenShape = VertexAnimationShape{0, 0};
}

void loadEncased() {
  HumanShared& s = humanShared;
  readModelSet(s.encasedModel, true);
  std::memset(s.encasedPartList, 0, sizeof s.encasedPartList);
  if (s.encasedModel[0]) KvForAllPolygons(s.encasedModel[0], pickEncasedPolygon);
}

void unloadEncased() {
  dropModelSet(humanShared.encasedModel);
  std::memset(humanShared.encasedPartList, 0, sizeof humanShared.encasedPartList);
}

void appendPolygon(KvPolygon** list, KvPolygon* polygon) {
  // Takes the first empty slot. Once the list is full, further polygons are silently dropped.
  for (int32_t i = 0; i < kPartListLength; i++)
    if (!list[i]) {
      list[i] = polygon;
      return;
    }
}

// ---------------------------------------------------------------------------
// Behaviours and activities
// ---------------------------------------------------------------------------

bool decides() { return !isNetworkClient(); }

void sometimesSay(HumanObject* h, int32_t sample) {
  // The draw is made with sound off too, so that every machine draws alike.
  if (randomUnit() < kSometimes) startObjectSound(sample, kHumanImportance, &h->object);
}

void hide(GameObject* o) {
  // Without clumps humanPreRender has nothing to prepare, and off its cell's list the human is not
  // found there either. Whoever shows it again must also link it to a cell.
  o->clumps = nullptr;
  o->parts = nullptr;
  unlinkObjectFromCell(o->cell, o);
}

void showAsHuman(GameObject* o, uint32_t lodScale) {
  o->clumps = humanShared.humanModel;
  o->parts = humanShared.partLists;
  o->lodScale = lodScale;
}

// Leaving activity 0: into the home city (or to the home building), with
// the health of the kind.
void enterTheWorld(HumanObject* h) {
  GameObject* o = &h->object;
  if (h->tribe) {
    h->city = h->tribe->homeCity;
    CityNode* first = nullptr;
    if (decides()) {
      // The node may be null when the city has none to give. setRouteNode comes before the move
      // because the position is taken from targetPoint.
      first = randomCityNode(h->city);
      setRouteNode(h, first);
    }
    // Without a node to stand at, the human stays where it is and walks
    // straight for its targets.
    if (first || !decides()) setObjectPosition(o, h->targetPoint);
    updateObjectCell(o);
    if (decides()) {
      // The human already stands at the first node, so its route now points to a neighbour and it
      // has somewhere to walk.
      setRouteNode(h, randomNeighbour(first));
      if (inNetworkGame()) sendHumanState(h, 0, 16, 184);
    }
  } else if (h->home && h->home->frame) {
    // A human without a tribe, such as one set up by prepareLabKeeper, appears at its home
    // building; with neither, it stays where it is.
    setObjectPosition(o, objectPosition(h->home));
    updateObjectCell(o);
  }
  h->destinationNode = -1;
  h->animDirection = 1;
  h->animFrame = h->animFirst = h->animLast = 0;
  // Kinds 0, 1 and 2 get 2, 5 and 1, and a kind beyond the table gets 1. This overwrites the
  // health, so a boost given before the human enters the world loses its tripling.
  static constexpr int32_t kHealth[3] = {2, 5, 1};
  h->health = h->humanKind < 3 ? kHealth[h->humanKind] : 1;
}

void leaveActivity(HumanObject* h, uint32_t old) {
  GameObject* o = &h->object;
  switch (old) {
    case kHumanNone:
      enterTheWorld(h);
      break;
    case kHumanGlide:
      // Gliding lowered the turn rate to 0.125; this is the value resetHuman gives.
      o->turnRate = 0.5f;
      break;
    case kHumanCarried:
      // A carried human was taken off its cell when hidden, so it is linked again where it now
      // stands.
      updateObjectCell(o);
      break;
    case kHumanHeldByBird:
      h->carrier = nullptr;
      break;
    case kHumanFall:
      o->speed = 0.0f;
      break;
    case kHumanOnRaft:
      // The raft pointer is still needed to find the rider's raft. It is cleared only on leaving
      // kHumanLeaveRaft or on entering kHumanWaitAtWater.
      standInRemoveRaftRider(h->raft, o);
      break;
    case kHumanLeaveRaft:
      h->raft = nullptr;
      break;
    default:
      break;
  }
}

void enterActivity(HumanObject* h, uint32_t activity) {
  GameObject* o = &h->object;
  HumanShared& s = humanShared;
  if (activity != kHumanNone) h->animStep = 0;
  switch (activity) {
    case kHumanNone:
      hide(o);
      releaseHumanTrail(h);
      o->groundObject = nullptr;
      break;
    case kHumanIdle:
      showAsHuman(o, kLodNear);
      h->idleVariant = int32_t(bsdRandom() & 7);
      break;
    case kHumanGlide:
      o->clumps = s.gliderModel;
      o->parts = nullptr;
      o->speed = 0.05f;
      o->turnRate = 0.125f;
      releaseHumanTrail(h);
      o->groundObject = nullptr;
      h->hoopIndex = -1;
      h->reservedByte = 0;
      break;
    case kHumanCarried:
      hide(o);
      releaseHumanTrail(h);
      o->groundObject = nullptr;
      break;
    case kHumanPassenger:
      hide(o);
      o->groundObject = nullptr;
      break;
    case kHumanSpin:
    case kHumanShiver:
      showAsHuman(o, kLodNear);
      // Timers are kept as end times on gameClock, not as remaining time.
      h->timer = float(gameClock + kTurnTime);
      releaseHumanTrail(h);
      break;
    case kHumanSeized:
    case kHumanHeldByBird:
      showAsHuman(o, kLodNear);
      releaseHumanTrail(h);
      o->groundObject = nullptr;
      lightBeaconWhenUnlit(h);
      break;
    case kHumanConcealed:
      hide(o);
      o->groundObject = nullptr;
      break;
    case kHumanFall:
      showAsHuman(o, kLodNear);
      // A falling human loses its place in the city's route, so nothing sends it back to a node it
      // may no longer be near.
      h->city = nullptr;
      h->previousNode = h->currentNode = nullptr;
      break;
    case kHumanDying:
      showAsHuman(o, kLodFar);
      h->timer = float(gameClock + kDyingTime);
      releaseHumanTrail(h);
      break;
    case kHumanBitten:
      o->clumps = s.bittenModel;
      o->parts = nullptr;
      h->timer = float(gameClock + kBittenTime);
      // The range starts now whatever frame was shown: the bitten model
      // has no walking frames to play out.
      h->animFrame = h->animFirst = 0;
      h->animLast = 3;
      h->animDirection = 1;
      h->animStart = float(gameClock);
      o->speed = 0.0f;
      releaseHumanTrail(h);
      lightBeaconWhenUnlit(h);
      startObjectSound(kBittenSample, kHumanImportance, o);
      break;
    case kHumanEncased:
      o->clumps = s.encasedModel;
      // The parts are the random selection made when the encased model was loaded, so humans
      // encased during one load share the same pieces.
      o->parts = s.encasedPartList;
      releaseHumanTrail(h);
      lightBeaconWhenUnlit(h);
      startObjectSound(kBittenSample, kHumanImportance, o);
      break;
    case kHumanWaitAtWater:
      showAsHuman(o, kLodNear);
      h->raft = nullptr;
      break;
    case kHumanOnRaft:
      showAsHuman(o, kLodNear);
      standInAddRaftRider(h->raft, o);
      break;
    case kHumanArrived:
      showAsHuman(o, kLodNear);
      // A grudge still running keeps its attacker. Otherwise the attacker is forgotten and a new
      // period starts: at clock 1000 with angryUntil 900, it becomes 1240. The test sees the new
      // behaviour, since setHumanBehaviour stores it before it changes the activity.
      if (o->behaviour == kHumanFight && !(double(h->angryUntil) > gameClock)) {
        o->lastAttacker = nullptr;
        h->angryUntil = float(gameClock + kGrudgeTime);
      }
      break;
    default:  // walk, stand, stand2, board and leave the raft
      showAsHuman(o, kLodNear);
      break;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Interface
// ---------------------------------------------------------------------------

HumanObject* humanOf(GameObject* object) {
  if (!object) return nullptr;
  // Compares addresses with the pool, so the result is null for an object that is not one of these
  // records. asHuman is for callers that already know they have a human.
  for (HumanObject& h : humans)
    if (&h.object == object) return &h;
  return nullptr;
}

bool isHumanUnavailable(uint32_t activity) {
  // A human in kHumanSeized still counts as available although it is held, and so does a number
  // beyond the table.
  switch (activity) {
    case kHumanNone:
    case kHumanCarried:
    case kHumanHeldByBird:
    case kHumanDying:
    case kHumanBitten:
    case kHumanEncased:
      return true;
    default:
      return false;
  }
}

int32_t loadHumanAssets(const uint32_t wanted[2], int32_t pass) {
  // In pass 1 a marker is stepped over before each of the four groups and once after the last,
  // wanted or not. Reordering the groups would put each load behind another group's marker.
  if (pass == 1) stepOverGeometryMarker();
  runContentGroup(wanted, pass, kHumanContentModel, 2, loadHumanModel, unloadHumanModel);
  if (pass == 1) stepOverGeometryMarker();
  runContentGroup(wanted, pass, kHumanContentGlider, 1, loadGlider, unloadGlider);
  if (pass == 1) stepOverGeometryMarker();
  runContentGroup(wanted, pass, kHumanContentBitten, 1, loadBitten, unloadBitten);
  if (pass == 1) stepOverGeometryMarker();
  runContentGroup(wanted, pass, kHumanContentEncased, 1, loadEncased, unloadEncased);
  if (pass == 1) stepOverGeometryMarker();
  return 1;
}

void classifyHumanPolygon(KvPolygon* polygon) {
  const int32_t tag = KvGetPolygonTag(polygon);
  // The hundreds of the tag choose the list: 457 goes to list 3. Tags below 100, or past the last
  // list, belong to no part.
  if (tag < 100 || tag >= 100 * (kHumanPartLists + 1)) return;
  appendPolygon(humanShared.partLists[tag / 100 - 1], polygon);
}

void pickEncasedPolygon(KvPolygon* polygon) {
  // Each polygon is taken on an odd draw: about half of them.
  if (bsdRandom() & 1) appendPolygon(humanShared.encasedPartList, polygon);
}

void initHumanObject(GameObject* human) {
  // Each init is matched by the leaveFamilyShare in releaseHuman, so the two calls must stay
  // balanced.
  enterFamilyShare(&humanShare);
  human->setBehaviour = setHumanBehaviour;
  human->setState = setHumanState;
  human->think = idleThink;
  human->reset = resetHuman;
  human->release = releaseHuman;
  human->kill = killHuman;
  human->preRender = humanPreRender;
  human->postRender = nullptr;
  human->typeCode = kTypeHuman;
  // A frame left from an earlier init is used again; releaseHuman destroys it and sets it to null.
  if (!human->frame) human->frame = KvCreateMatrix();
}

void setHumanBehaviour(GameObject* human, uint32_t behaviour, uint32_t activity) {
  if (!human) return;
  HumanObject* h = asHuman(human);
  // Sent before the fields change, with both the behaviour and the activity that goes with it.
  if (isNetworkHost()) sendHumanState(h, 2, 0, 0, int32_t(behaviour), int32_t(activity));
  switch (behaviour) {
    case kHumanGather:
      h->humanKind = kHumanWorker;
      h->target = nullptr;
      sometimesSay(h, kGatherSample);
      break;
    case kHumanFight:
      h->humanKind = kHumanFighter;
      h->target = nullptr;
      sometimesSay(h, kFightSample);
      break;
    case kHumanSeek:
      h->target = nullptr;
      letGoOfWeapon(h);
      sometimesSay(h, kSeekSample);
      break;
    case kHumanReturnHome:
      h->target = h->tribe ? h->tribe->beacon : nullptr;
      letGoOfWeapon(h);
      sometimesSay(h, kReturnSample);
      break;
    case kHumanInfectedBehaviour:
      // Only a kind other than infected is saved. A second infection would otherwise overwrite the
      // kind the human had before the first.
      if (h->humanKind != kHumanInfected) h->savedKind = h->humanKind;
      h->humanKind = kHumanInfected;
      h->target = nullptr;
      // Each infection starts the full period again.
      h->infectionEnd = float(gameClock + kInfectionTime);
      letGoOfWeapon(h);
      startObjectSound(kInfectedSample, kHumanImportance, human);
      break;
    case kHumanComeToPlayer:
      letGoOfWeapon(h);
      startObjectSound(kComeSample, kHumanImportance, human);
      break;
    case kHumanSeekSerum:
      // Unlike the infection itself, this neither saves the kind nor restarts infectionEnd.
      h->humanKind = kHumanInfected;
      startObjectSound(kSerumSample, kHumanImportance, human);
      break;
    case kHumanHoopCourse:
      h->hoopIndex = 0;
      // A level without hoops leaves the human without a target.
      h->target = hoopCount > 0 ? hoopList[0] : nullptr;
      break;
    case kHumanBaseKeeper:
      h->partsDelivered = 0;
      h->target = nullptr;
      break;
    default:
      break;
  }
  // The think function and the behaviour are stored before the activity changes, because
  // setHumanState and enterActivity read the behaviour.
  human->think = thinkForBehaviour(kHumanThinks, kHumanBehaviours, behaviour);
  human->behaviour = behaviour;
  // A client leaves the activity as it is here and does only the behaviour's share.
  if (!isNetworkClient()) setHumanState(human, activity);
}

void setHumanState(GameObject* human, uint32_t activity) {
  if (!human) return;
  // Activities come from messages and files too: one beyond the table
  // changes nothing.
  if (activity >= kHumanActivities) return;
  HumanObject* h = asHuman(human);
  const uint32_t old = human->activity;
  if (isNetworkHost()) {
    // The masks are built from the state before the change, because entering kHumanArrived may
    // move angryUntil. Each condition adds its own bits: a worker leaving kHumanNone sends 4352 |
    // 512 = 4864.
    const uint32_t common = double(h->angryUntil) > gameClock ? 40 : 32;
    uint32_t mask = old == kHumanNone ? 4352 : 256;
    if (h->humanKind == kHumanWorker) mask |= 512;
    if (old == kHumanHeldByBird || activity == kHumanHeldByBird) mask |= 2048;
    if (human->behaviour == kHumanReturnHome) mask |= 8192;
    sendHumanState(h, 1, common, mask, int32_t(activity));
  }
  // The old activity is undone while its raft and carrier are still set, and only then is the new
  // one entered. Setting the same activity again also runs both steps, which restarts its timer.
  leaveActivity(h, old);
  human->activity = activity;
  enterActivity(h, activity);
}

void killHuman(GameObject* human) {
  if (!human || human->activity == kHumanNone) return;
  HumanObject* h = asHuman(human);
  if (isNetworkHost()) sendHumanState(h, 3, 16, 0);
  // A kill during dying ends the human at once. It returns before the sound and the count, since
  // the first kill already added to humansLost.
  if (human->activity == kHumanDying) {
    explodeObject(human, kExplodeDying);
    if (!isNetworkClient()) setHumanState(human, kHumanNone);
    return;
  }
  if (human->activity == kHumanEncased) {
    // An encased human has no dying phase: it breaks up and disappears in one step, but is counted
    // below like the others.
    explodeObject(human, kExplodeEncased);
    if (!isNetworkClient()) setHumanState(human, kHumanNone);
  } else if (!isNetworkClient()) {
    setHumanState(human, kHumanDying);
  }
  startObjectSound(kDeathSample, kHumanImportance, human);
  // Base keepers are left out of the count of lost humans.
  if (human->behaviour != kHumanBaseKeeper) humansLost++;
}

void resetHuman(GameObject* human) {
  HumanObject* h = asHuman(human);
  KvTranslateMatrix(human->frame, 1.0f, 0.0f, 1.0f, kKvCombineReplace);
  unlinkObjectFromCell(human->cell, human);
  human->drawNext = nullptr;
  human->typeCode = kTypeHuman;
  human->speed = 0.01f;
  human->turnRate = 0.5f;
  human->radius = 0.04f;
  human->clumps = humanShared.humanModel;
  human->parts = humanShared.partLists;
  computeObjectCentre(human);
  // Raises the centre just computed by 0.02, so it must come after computeObjectCentre.
  human->centre.y = float(double(human->centre.y) + 0.02);
  human->lod = 0;
  human->lodScale = kLodFar;
  human->behaviour = 0;
  // Written directly and not through setHumanState, so a reset sends no message and does not undo
  // the old activity. The links that activity held are cleared by hand below.
  human->activity = kHumanNone;
  h->animFrame = bsdRandom() & 7;
  h->animDirection = 1;
  h->animFirst = h->animLast = h->animStep = 0;
  h->animStart = 0.0f;
  h->carrier = h->target = nullptr;
  // Nor an enemy: a fighter goes first for whoever hurt it, and a record of
  // the last level's would send it after whatever the new level put there.
  human->lastAttacker = nullptr;
  // The point walked towards goes too: a record the new level leaves unused,
  // or one that enters it without a node to stand at, must not keep the
  // previous level's.
  h->targetPoint = KvV3d{0.0f, 0.0f, 0.0f};
  h->timer = 0.0f;
  h->idleVariant = 0;
  h->health = 1;
  h->humanKind = h->savedKind = 0;
  h->tribe = nullptr;
  h->city = nullptr;
  h->previousNode = h->currentNode = nullptr;
  h->destinationNode = -1;
  h->home = h->raft = nullptr;
  std::memset(h->trail, 0, sizeof h->trail);
  h->trailCount = 0;
  // A trail starts with room for one; boostHuman can raise this to four for a worker.
  h->trailCapacity = 1;
  h->weapon = nullptr;
  h->boosted = 0;
  h->infectionEnd = 0.0f;
  h->vehicle = nullptr;
  h->hoopIndex = -1;
  h->reservedByte = 0;
  h->partsDelivered = 0;
  h->angryUntil = 0.0f;
  KvV3d offset{0.0f, 0.0f, 0.0f};
  // Each reset draws a new offset, kept flat by clearing y, so humans heading for one point need
  // not share the same spot.
  jitterGroundPosition(&offset, 0.25f);
  offset.y = 0.0f;
  h->formationOffset = offset;
}

void releaseHuman(GameObject* human) {
  // The cell must let go of the record before its frame is destroyed.
  unlinkObjectFromCell(human->cell, human);
  if (human->frame) KvDestroyMatrix(human->frame);
  human->frame = nullptr;
  human->typeCode = 0;
  leaveFamilyShare(&humanShare);
}

int32_t humanPreRender(GameObject* human, int32_t flag) {
  HumanObject* h = asHuman(human);
  HumanShared& s = humanShared;
  // The result 0 tells the caller not to draw the human. A raft rider is passed over here unless
  // the flag is set.
  if (human->activity == kHumanOnRaft && flag == 0) return 0;
  if (!human->clumps || human->lod > 2) return 1;
  const bool keeper = human->behaviour == kHumanBaseKeeper;
  // The keeper is always drawn from its model: where the far box was
  // chosen, the model is placed and drawn here instead.
  bool ownDraw = false;
  if (keeper && human->lod != 0) {
    // If the chosen level is the same clump as level 0, the caller's own draw will do and no
    // separate one is needed.
    ownDraw = human->clumps[human->lod] != human->clumps[0];
    human->lod = 0;
    if (ownDraw && human->clumps[0] && human->frame)
      KvTransformClump(human->clumps[0], human->frame, kKvCombineReplace);
  }
  KvClump* clump = human->clumps[human->lod];
  if (!clump) return 1;
  if (keeper || h->boosted) {
    // A keeper that is also boosted gets the keeper's factor of 2, not the product of both.
    const float scale = keeper ? 2.0f : 1.5f;
    KvMatrix* m = KvGetTopMatrix();
    KvScaleMatrix(m, scale, scale, scale, kKvCombineReplace);
    // Combined ahead of the placement, the scale works in the model's own space; applied after it,
    // it would also move the human away from its position.
    KvTransformClump(clump, m, kKvCombinePre);
  }
  if (human->lod < 2) {
    // Only frames the table has are copied, of the vertices it gives.
    const float* table = nullptr;
    VertexAnimationShape shape{0, 0};
    if (human->clumps == s.humanModel) {
      table = s.humanAnimation;
      shape = s.humanShape;
    } else if (human->clumps == s.bittenModel) {
      table = s.bittenAnimation;
      shape = s.bittenShape;
    }
    // The clump is shared, so it still holds the pose of the human drawn before and needs this
    // one's frame now. Glider and encased models have no table and are left as they are.
    if (table && h->animFrame < shape.frames)
      KvSetVertexPositions(clump, kVertexIndices.index,
                           table + size_t(h->animFrame) * shape.vertices * 3,
                           int32_t(shape.vertices));
  } else if (human->activity == kHumanDying) {
    // The far box has no animation to show a fall, so a dying human is laid down by a quarter turn
    // about x.
    KvMatrix* m = KvGetTopMatrix();
    KvRotateMatrix(m, 1.0f, 0.0f, 0.0f, 90.0f, kKvCombineReplace);
    KvTransformClump(clump, m, kKvCombinePre);
  }
  if (s.skin) {
    const ErrorGuard guard;
    // The skin is shared too, so the frame for this human's kind is chosen before each draw. A
    // frame that cannot be set only settles its error.
    if (!KvSetTextureFrame(s.skin, h->humanKind)) guard.settle();
  }
  if (keeper) {
    // Other humans draw with this same clump, so the callback has to come off again afterwards;
    // humanPostRender does that.
    KvSetClumpRenderCallback(clump, drawBaseKeeper);
    human->postRender = humanPostRender;
  }
  if (ownDraw) {
    KvRenderClump(clump);
    // The caller draws nothing after a result of 0, so the clean-up is run here directly.
    humanPostRender(human);
    return 0;
  }
  return 1;
}

void humanPostRender(GameObject* human) {
  // All three levels are cleared, so the callback goes whichever level it was set on.
  if (human->clumps)
    for (int32_t i = 0; i < 3; i++)
      if (human->clumps[i]) KvSetClumpRenderCallback(human->clumps[i], nullptr);
  human->postRender = nullptr;
}

namespace {

// Values for drawKeeperPolygon, which is handed nothing but a polygon. drawBaseKeeper fills them
// just before the walk, and they are meant for that walk only.
struct KeeperDraw {
  KvMaterial* white;
  int32_t legLight, bodyLight;
};
KeeperDraw keeperDraw;

void drawKeeperPolygon(KvPolygon* polygon) {
  int32_t indices[kKvMaxPolygonVertices];
  const int32_t count = KvGetPolygonVertexIndices(polygon, indices);
  const int32_t tag = KvGetPolygonTag(polygon);
  // These are the tags that classifyHumanPolygon puts in part list 3. They keep their own
  // material, while the rest of the body is drawn plain white.
  const bool leg = tag >= 400 && tag <= 499;
  KvImmediatePolygon triangle;
  KvInitImmediateTriangle(&triangle);
  triangle.mode = kKvImmediateClumpVertices;
  triangle.polygon.material = leg ? KvGetPolygonMaterial(polygon) : keeperDraw.white;
  const int32_t light = leg ? keeperDraw.legLight : keeperDraw.bodyLight;
  for (int32_t& c : triangle.polygon.colour) c = light;
  // A polygon of more corners is drawn as the fan of its triangles.
  for (int32_t k = 2; k < count; k++) {
    // In this mode polygonCount carries a clump vertex index. Five corners give the triangles
    // 0-1-2, 0-2-3 and 0-3-4; fewer than three give none.
    triangle.vertices[0].polygonCount = uint32_t(indices[0]);
    triangle.vertices[1].polygonCount = uint32_t(indices[k - 1]);
    triangle.vertices[2].polygonCount = uint32_t(indices[k]);
    KvDrawImmediatePolygon(&triangle);
  }
}

}  // namespace

void drawBaseKeeper(KvClump* clump) {
  float highest = 1.0f;
  // If the device cannot answer, full light is taken as 1.0.
  if (KvQueryDevice(kKvQueryHighestLight, &highest, sizeof highest) != 1) highest = 1.0f;
  KvPushMaterial();
  KvMaterial* white = KvUnshareCurrentMaterial();
  KvSetMaterialTexture(white, nullptr);
  KvSetMaterialLightSampling(white, kKvFacetLit);
  KvSetMaterialColor(white, 1.0f, 1.0f, 1.0f);
  // The light levels are in 16.16 fixed point: with a highest light of 1.0, the legs get 52428 and
  // the body 39321.
  keeperDraw = KeeperDraw{white, int32_t(double(highest) * 0.8 * 65536.0),
                          int32_t(double(highest) * 0.6 * 65536.0)};
  KvForAllPolygons(clump, drawKeeperPolygon);
  KvPopMaterial();
}

int32_t humanHitFields(GameObject* human, HitFields* out) {
  HumanObject* h = humanOf(human);
  if (!h || !out) return 0;
  *out = HitFields{};
  // These are pointers into the record and not copies, so a hit changes the human's health,
  // carrier and grudge directly.
  out->counter = &h->health;
  if (human->parts == humanShared.partLists)
    out->partLists = kHumanPartLists;
  else if (human->parts == humanShared.encasedPartList)
    out->partLists = 1;
  out->carrier = &h->carrier;
  out->angryUntil = &h->angryUntil;
  out->sendCommon = [](GameObject* o, uint32_t commonMask) {
    sendHumanState(asHuman(o), 0, commonMask, 0);
  };
  return 1;
}

// ---------------------------------------------------------------------------
// The tribes
// ---------------------------------------------------------------------------

void prepareTribeHuman(GameObject* human, uint32_t kind, Tribe* tribe) {
  HumanObject* h = asHuman(human);
  h->humanKind = uint8_t(kind);
  // The tribe makes enterTheWorld use the home city, so this has to run while the human is still
  // in kHumanNone.
  h->tribe = tribe;
  h->currentNode = nullptr;
}

void boostHuman(GameObject* human) {
  HumanObject* h = asHuman(human);
  h->boosted = 1;
  // Drawn again and again, the health stops at the largest it can hold.
  const int64_t health = int64_t(h->health) * 3;
  // The product is formed in 64 bits and then limited: 5 becomes 15, then 45, while 1,000,000,000
  // stops at 2147483647 and does not wrap.
  h->health = int32_t(std::clamp<int64_t>(health, std::numeric_limits<int32_t>::min(),
                                          std::numeric_limits<int32_t>::max()));
  // Only workers go on to gain trail room, and only for them does the host send a message here.
  if (h->humanKind != kHumanWorker) return;
  if (h->trailCapacity < 4) h->trailCapacity++;
  if (isNetworkHost()) sendHumanState(h, 0, 0, 1024);
}

void prepareLabKeeper(GameObject* human, GameObject* lab) {
  HumanObject* h = asHuman(human);
  h->humanKind = kHumanFighter;
  // With no tribe set, enterTheWorld takes its other branch and places the keeper at the lab.
  h->tribe = nullptr;
  h->home = lab;
  h->currentNode = nullptr;
}
