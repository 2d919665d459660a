// Ground creatures: the families' rows, the loader, the record's life, the
// drawing, movement, routes, wander points and lures.
#include "actors/creature.h"

#include <cmath>
#include <cstring>

#include "actors/assets.h"
#include "actors/collectable.h"
#include "shell/clock.h"
#include "shell/random.h"
#include "shell/sound.h"
#include "world/grid.h"
#include "world/hits.h"
#include "world/levels.h"
#include "world/levelsounds.h"
#include "world/motion.h"
#include "world/netframe.h"
#include "world/play.h"
#include "world/snapshot.h"
#include "world/standins.h"
#include "world/terrain.h"
#include "world/vectors.h"

// Drives five kinds of ground creature with one set of code, steered by a row of constants for
// each kind. A record's address tells its kind, and the kind selects the row, the shared model
// data and the think table. A record is initialised, reset, given a goal and then brought to life
// by a nonzero state, which places it in the world near that goal. From then on a think moves it:
// a step and a turn, a settling onto the ground, and a route along city nodes when it stands in a
// city. Network clients run the movement but leave routes and lure decisions to the host, which
// sends them as messages.
CreatureObject yetis[6];
CreatureObject triceratopses[5];
CreatureObject mammoths[5];
CreatureObject scorpions[10];
CreatureObject lizards[15];

// Indexed by kind. All records of a kind share the models, animation buffer, part lists, foot
// points and scratch matrix held here, so none of these may carry state from one creature to
// another.
CreatureShared creatureShared[kCreatureKinds];
// Indexed by kind, then by behaviour number. Both creatureThinkFor and setCreatureBehaviour pass
// the kind's line together with the row's behaviour count, which bounds the lookup.
ObjectOperation creatureThinks[kCreatureKinds][kMostCreatureBehaviours];

namespace {

using F = CreatureField;

enum : int32_t {
  kMonsterSample = 32,  // "monster1.sb"
  kRoarSample = 41,     // "roar1.sb"
  kScreamSample = 42,   // "scream3.sb"
};
constexpr int32_t kRoarImportance = 32;
constexpr int32_t kDeathImportance = 16;
constexpr int32_t kExplosionPieces = 5;
constexpr double kRoarChance = 0.01;
constexpr uint32_t kLodScale = 256;
// Used twice: as the height of the four foot points, and as the lift given to ground probes so
// that they start above the surface they look for.
constexpr float kFootHeight = 0.05f;
// The cosine of about 26 degrees. A routed creature whose heading is further off than that counts
// as turning.
constexpr double kTurningCosine = 0.9;
constexpr double kWaypointNear = 0.0025;  // 0.05 units, squared
constexpr double kArrival = 0.2;
constexpr double kTronReach = 225.0;   // 15 units, squared
constexpr double kAttackReach = 25.0;  // 5 units, squared
constexpr float kAttackMusicTime = 12.0f;
constexpr double kLeastFlight = 32.0;
// Flight distance as a multiple of the present distance, with kLeastFlight as the floor: at 10
// units 11 is raised to 32, at 40 units the result is 44.
constexpr double kFlightStretch = 1.1;
constexpr float kBumpTurn = 10.0f;  // degrees
constexpr uint32_t kWaterSurface = 1;
constexpr uint32_t kAnyBuilding = kTypeBuildings;
constexpr uint32_t kPlayersAndBuildings = kTypePlayer | kTypeBuildings;

constexpr CreatureField kYetiFields[] = {
    F::behaviour, F::activity, F::animPosition, F::lure,      F::goal,        F::health,
    F::route,     F::turning,  F::rollAngle,    F::snowballs, F::targetSince, F::nextChaseTime};
constexpr CreatureField kTriceratopsFields[] = {F::behaviour, F::activity, F::animFrame, F::spare,
                                                F::goal,      F::health,   F::lure,      F::route,
                                                F::restUntil, F::turning};
constexpr CreatureField kScorpionFields[] = {
    F::behaviour, F::activity, F::animPosition, F::lure,          F::goal,      F::health,
    F::spare,     F::route,    F::turning,      F::attackPending, F::circleSide};
constexpr CreatureField kLizardFields[] = {
    F::behaviour,     F::activity,  F::animFrame,  F::phase, F::phaseStart,
    F::goal,          F::health,    F::lure,       F::route, F::steering,
    F::activityUntil, F::fromPoint, F::avengeUntil};

// N comes from the array itself, so fieldCount follows the list when an entry is added or removed.
// The longest list, the lizard's, has 13 entries, and the row's field array must have room for it.
template <size_t N>
constexpr void copyFields(CreatureType& t, const CreatureField (&fields)[N]) {
  for (size_t i = 0; i < N; i++) t.fields[i] = fields[i];
  t.fieldCount = int32_t(N);
}

constexpr CreatureType yetiRow() {
  CreatureType t{};
  t.name = "yeti";
  t.typeCode = kTypeYeti;
  t.poolRow = kPoolYeti;
  t.records = yetis;
  t.recordCount = 6;
  t.geometryFamily = kGeometryYeti;
  t.snapshotGroup = kSnapshotYetis;
  t.syncGroup = kSyncYetis;
  t.message = kNetYetiState;
  t.contentWord = 1;
  t.contentBit = 1u << 11;
  t.speed = 0.03f;
  t.turnRate = 0.2f;
  t.radius = 0.2f;
  t.hitPoints = 200.0f;
  t.health = 50;
  // With this false resetCreature does not touch the record's scoreValue.
  t.setsScore = false;
  t.frames = 42;
  t.vertices = 93;
  t.footSpread = 0.2f;
  t.samples[0] = {"roar1.sb", kRoarSample};
  t.samples[1] = {"scream3.sb", kScreamSample};
  t.sampleCount = 2;
  t.deathSound = kScreamSample;
  t.behaviours = 3;
  t.lured = 1;
  // Behaviours 1 and 2 are the two that follow a lure here. The numbers differ between kinds, so
  // shared code compares with t.lured and t.scared and not with literals; 0 is the behaviour a
  // creature falls back to when its lure is lost.
  t.scared = 2;
  t.activities = 10;
  t.framePosition = true;
  t.dropsOntoGoal = true;
  // The lure goal is computed in setCreatureState, after the creature has its place in the world,
  // instead of in setCreatureBehaviour. The goal first has to serve as the place of entry.
  t.lureGoalAtState = true;
  t.followsSilentTron = false;
  // Routes are started and followed inside settleCreatureOnGround. For kinds without this flag
  // creatureLureThink does it after settling.
  t.settleRoutes = true;
  t.secondModel = true;
  t.collisionMask = kPlayersAndBuildings;
  t.stateTypeMask = 0x2c;
  t.extra = CreatureExtra::animPosition;
  copyFields(t, kYetiFields);
  return t;
}

// The triceratops and the mammoth: one layout, their own constants.
constexpr CreatureType hornedRow(bool mammoth) {
  CreatureType t{};
  t.name = mammoth ? "mammoth" : "triceratops";
  t.typeCode = mammoth ? kTypeMammoth : kTypeTriceratops;
  t.poolRow = mammoth ? kPoolMammoth : kPoolTriceratops;
  t.records = mammoth ? mammoths : triceratopses;
  t.recordCount = 5;
  t.geometryFamily = mammoth ? kGeometryMammoth : kGeometryTriceratops;
  t.snapshotGroup = mammoth ? kSnapshotMammoths : kSnapshotTriceratops;
  t.syncGroup = mammoth ? kSyncMammoths : kSyncTriceratops;
  t.message = mammoth ? kNetMammothState : kNetTriceratopsState;
  t.contentWord = 1;
  t.contentBit = mammoth ? 1u << 10 : 1u << 24;
  t.speed = mammoth ? 0.02f : 0.01f;
  t.turnRate = 0.05f;
  t.radius = 0.2f;
  t.hitPoints = mammoth ? 500.0f : 400.0f;
  t.health = 300;
  t.scoreValue = mammoth ? 300 : 200;
  t.setsScore = true;
  t.frames = mammoth ? 11 : 20;
  t.vertices = mammoth ? 199 : 106;
  t.footSpread = 0.2f;
  t.samples[0] = {"monster1.sb", kMonsterSample};
  t.samples[1] = {"roar1.sb", kRoarSample};
  t.sampleCount = 2;
  t.deathSound = kMonsterSample;
  t.behaviours = mammoth ? 4 : 3;
  t.lured = mammoth ? 2 : 1;
  t.scared = mammoth ? 3 : 2;
  t.activities = 4;
  t.followsSilentTron = false;
  t.roars = true;
  // Bit n clears the lure when behaviour n is set. The mammoth's 0x3 covers behaviours 0 and 1,
  // the triceratops' 0x1 only behaviour 0; neither may include the kind's lured or scared number,
  // or the think would find no lure.
  t.clearsLureFor = mammoth ? 0x3 : 0x1;
  t.collisionMask = kPlayersAndBuildings;
  t.stateTypeMask = 0x0c;
  // Extra fields sent with the position when the creature enters the world; only the mammoth adds
  // its goal.
  t.enterTypeMask = mammoth ? uint32_t(kCreatureMaskGoal) : 0u;
  copyFields(t, kTriceratopsFields);
  return t;
}

constexpr CreatureType scorpionRow() {
  CreatureType t{};
  t.name = "scorpion";
  t.typeCode = kTypeScorpion;
  t.poolRow = kPoolScorpion;
  t.records = scorpions;
  t.recordCount = 10;
  t.geometryFamily = kGeometryScorpion;
  t.snapshotGroup = kSnapshotScorpions;
  t.syncGroup = kSyncScorpions;
  t.message = kNetScorpionState;
  t.contentWord = 1;
  t.contentBit = 1u << 12;
  t.speed = 0.03f;
  t.turnRate = 0.2f;
  t.radius = 0.2f;
  t.hitPoints = 200.0f;
  t.health = 50;
  t.scoreValue = 50;
  t.setsScore = true;
  t.frames = 26;
  t.vertices = 103;
  t.footSpread = 0.2f;
  t.samples[0] = {"scream3.sb", kScreamSample};
  t.sampleCount = 1;
  t.deathSound = kScreamSample;
  t.behaviours = 3;
  t.lured = 1;
  t.scared = 2;
  t.activities = 6;
  t.framePosition = true;
  t.dropsOntoGoal = true;
  t.lureGoalAtState = true;
  t.followsSilentTron = false;
  t.settleRoutes = true;
  t.collisionMask = kPlayersAndBuildings;
  t.stateTypeMask = 0x2c;
  t.extra = CreatureExtra::trackedTarget;
  copyFields(t, kScorpionFields);
  return t;
}

constexpr CreatureType lizardRow() {
  CreatureType t{};
  t.name = "lizard";
  t.typeCode = kTypeLizard;
  t.poolRow = kPoolLizard;
  t.records = lizards;
  t.recordCount = 15;
  t.geometryFamily = kGeometryLizard;
  t.snapshotGroup = kSnapshotLizards;
  t.syncGroup = kSyncLizards;
  t.message = kNetLizardState;
  t.contentWord = 0;
  t.contentBit = 1u << 19;
  t.speed = 0.015f;
  t.turnRate = 0.05f;
  t.radius = 0.1f;
  t.hitPoints = 300.0f;
  t.health = 100;
  t.scoreValue = 100;
  t.setsScore = true;
  t.frames = 28;
  t.vertices = 104;
  t.footSpread = 0.1f;
  t.samples[0] = {"monster1.sb", kMonsterSample};
  t.samples[1] = {"roar1.sb", kRoarSample};
  t.sampleCount = 2;
  t.deathSound = kMonsterSample;
  t.behaviours = 4;
  t.lured = 2;
  t.scared = 3;
  t.activities = 4;
  // Accepts a lying tron even when its silent flag is set; the other kinds drop such a lure in
  // checkCreatureLure.
  t.followsSilentTron = true;
  // While on a route the lizard is turned by steerAlongWaypoints and keeps fromPoint and steering
  // up to date; the other kinds blend their facing toward the node.
  t.arcSteering = true;
  t.roars = true;
  t.clearsLureFor = 0x1;
  t.collisionMask = kPlayersAndBuildings;
  t.stateTypeMask = 0x0c;
  copyFields(t, kLizardFields);
  return t;
}

}  // namespace

// typeOf indexes this table by kind, so the order of the rows has to match the kind numbers.
const CreatureType creatureTypes[kCreatureKinds] = {yetiRow(), hornedRow(false), hornedRow(true),
                                                    scorpionRow(), lizardRow()};

namespace {

const CreatureType& typeOf(int32_t kind) { return creatureTypes[kind]; }
CreatureShared& sharedOf(int32_t kind) { return creatureShared[kind]; }

// True on the host and outside a network game. Code that changes a route or gives up a lure asks
// this first, so that clients don't decide differently from the host.
bool decides() { return !isNetworkClient(); }

double dot(const KvV3d& a, const KvV3d& b) { return dotOf(a, b); }
KvV3d cross(const KvV3d& a, const KvV3d& b) { return crossOf(a, b); }
// The difference a - b, x and z taken the shorter way round.
KvV3d wrapped(const KvV3d& a, const KvV3d& b) {
  KvV3d d = differenceOf(a, b);
  wrapDelta(&d);
  return d;
}
// v scaled to unit length; false (v untouched) for a vector of no length.
bool normalise(KvV3d* v) {
  const double length = lengthOf(*v);
  // The negated comparison also turns away a length that is not a number. Callers depend on the
  // false result to choose a replacement direction.
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  *v = unitOf(*v);
  return true;
}

void clearRoute(CreatureObject* c) { c->route = RouteState{}; }

void sendFields(GameObject* o, uint32_t commonMask, uint32_t typeMask) {
  if (isNetworkHost()) sendCreatureState(o, kCreatureFields, 0, 0, commonMask, typeMask);
}

// Handed to applyCreatureBehaviour as its sender. For the lured and scared behaviours the message
// also carries the full frame and the lure, as the receiver needs both to work toward the same
// goal.
void sendBehaviourMessage(GameObject* o, uint32_t behaviour, uint32_t state) {
  const int32_t kind = creatureKindOf(o);
  if (kind < 0) return;
  const CreatureType& t = typeOf(kind);
  const bool lure = behaviour == t.lured || behaviour == t.scared;
  sendCreatureState(o, kCreatureNewBehaviour, state, behaviour, lure ? kCommonFullFrame : 0,
                    lure ? uint32_t(kCreatureMaskLure) : 0u);
}

}  // namespace

// Tests the address against each pool, so the object is never read and any pointer may be passed.
// The remainder test turns away a pointer into the middle of a record. Null and foreign objects
// give -1, which the public functions use as their guard.
int32_t creatureKindOf(const GameObject* object) {
  if (!object) return -1;
  const auto* bytes = reinterpret_cast<const char*>(object);
  for (int32_t k = 0; k < kCreatureKinds; k++) {
    const auto* first = reinterpret_cast<const char*>(typeOf(k).records);
    const size_t span = sizeof(CreatureObject) * typeOf(k).recordCount;
    if (bytes >= first && bytes < first + span &&
        size_t(bytes - first) % sizeof(CreatureObject) == 0)
      return k;
  }
  return -1;
}

CreatureObject* creaturePart(GameObject* object) {
  return creatureKindOf(object) >= 0 ? asCreature(object) : nullptr;
}
const CreatureObject* creaturePart(const GameObject* object) {
  return creatureKindOf(object) >= 0 ? reinterpret_cast<const CreatureObject*>(object) : nullptr;
}

ObjectOperation creatureThinkFor(const GameObject* creature, uint32_t behaviour) {
  const int32_t kind = creatureKindOf(creature);
  if (kind < 0) return idleThink;
  return thinkForBehaviour(creatureThinks[kind], typeOf(kind).behaviours, behaviour);
}

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

void sortCreaturePolygon(KvPolygon* polygon, void* data) {
  // Called for each polygon of the first model. Tags 100 to 399 choose one of three lists by their
  // hundreds: tag 250 gives 250 / 100 - 1 = 1, the second list. Other tags are skipped.
  auto* s = static_cast<CreatureShared*>(data);
  const int32_t tag = KvGetPolygonTag(polygon);
  if (tag < 100 || tag > 399) return;
  KvPolygon** list = s->parts[tag / 100 - 1];
  // The first null slot marks the end of the list, so the lists must be zeroed before sorting
  // starts. Polygons beyond kPartListLength are left out.
  for (int32_t i = 0; i < kPartListLength; i++)
    if (!list[i]) {
      list[i] = polygon;
      return;
    }
}

namespace {

void loadCreatureModel(int32_t kind) {
  const CreatureType& t = typeOf(kind);
  CreatureShared& s = sharedOf(kind);
  // Three floats per vertex per frame; the yeti needs 42 * 93 * 3 = 11718. The same figure is
  // passed to the reader as the limit of the buffer.
  const uint32_t capacity = t.frames * t.vertices * 3;
  delete[] s.animation;
  // Zeroed on allocation. The old buffer is deleted just before, so loading twice doesn't leak it.
  s.animation = new float[capacity]();
  readModelSet(s.model, true);
  s.shape = readModelAnimation(s.animation, capacity, s.model[0], int32_t(t.vertices));
  if (t.secondModel) readModelSet(s.secondModel, true);
  std::memset(s.parts, 0, sizeof s.parts);
  if (s.model[0]) KvForAllPolygonsWithData(s.model[0], sortCreaturePolygon, &s);
  for (int32_t i = 0; i < t.sampleCount; i++)
    loadStreamSample(t.samples[i].name, t.samples[i].slot);
}

void unloadCreatureModel(int32_t kind) {
  const CreatureType& t = typeOf(kind);
  CreatureShared& s = sharedOf(kind);
  dropModelSet(s.model);
  dropModelSet(s.secondModel);
  if (soundOn())
    for (int32_t i = 0; i < t.sampleCount; i++) unloadSample(t.samples[i].slot);
  delete[] s.animation;
  // The null pointer and the zero shape make creatureDrawnFrame return -1, so a record drawn after
  // unloading doesn't read the freed buffer.
  s.animation = nullptr;
  s.shape = VertexAnimationShape{0, 0};
  std::memset(s.parts, 0, sizeof s.parts);
}

}  // namespace

int32_t loadCreatureAssets(int32_t kind, const uint32_t wanted[2], int32_t pass) {
  if (kind < 0 || kind >= kCreatureKinds) return 1;
  const CreatureType& t = typeOf(kind);
  // On pass 1 the geometry marker is stepped over before the content group runs, whether or not
  // this kind is wanted.
  if (pass == 1) stepOverGeometryMarker();
  runContentGroup(
      wanted, pass, t.contentBit, 1, [kind] { loadCreatureModel(kind); },
      [kind] { unloadCreatureModel(kind); }, 0, t.contentWord);
  return 1;
}

int32_t loadYetiAssets(const uint32_t wanted[2], int32_t pass) {
  return loadCreatureAssets(kCreatureYeti, wanted, pass);
}
int32_t loadTriceratopsAssets(const uint32_t wanted[2], int32_t pass) {
  return loadCreatureAssets(kCreatureTriceratops, wanted, pass);
}
int32_t loadMammothAssets(const uint32_t wanted[2], int32_t pass) {
  return loadCreatureAssets(kCreatureMammoth, wanted, pass);
}
int32_t loadScorpionAssets(const uint32_t wanted[2], int32_t pass) {
  return loadCreatureAssets(kCreatureScorpion, wanted, pass);
}
int32_t loadLizardAssets(const uint32_t wanted[2], int32_t pass) {
  return loadCreatureAssets(kCreatureLizard, wanted, pass);
}

// ---------------------------------------------------------------------------
// The record's life
// ---------------------------------------------------------------------------

void initCreatureObject(GameObject* creature) {
  // Gives the record its frame matrix and its operations; it does not place it or set its game
  // values, which is resetCreature's part. An object outside the pools is left alone.
  const int32_t kind = creatureKindOf(creature);
  if (kind < 0) return;
  const CreatureType& t = typeOf(kind);
  CreatureShared& s = sharedOf(kind);
  // A record counts once however often the pools are initialised: its
  // frame says it is in.
  if (!creature->frame && enterFamilyShare(&s.share)) {
    const float a = t.footSpread;
    const float signs[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    // The corners of a square around the creature's origin, for the yeti (±0.2, 0.05, ±0.2).
    // moveCreatureTowards passes them to applyWeaponHit when the creature runs into a building.
    for (int32_t i = 0; i < 4; i++)
      s.feet[i] = KvV3d{a * signs[i][0], kFootHeight, a * signs[i][1]};
    s.scratch = KvCreateMatrix();
  }
  // Must come after the share is entered, because a null frame is what marks a record as not yet
  // counted.
  if (!creature->frame) creature->frame = KvCreateMatrix();
  creature->typeCode = t.typeCode;
  creature->setBehaviour = setCreatureBehaviour;
  creature->setState = setCreatureState;
  creature->think = creatureThinkFor(creature, 0);
  creature->reset = resetCreature;
  creature->release = releaseCreature;
  creature->kill = killCreature;
  creature->preRender = creaturePreRender;
  creature->postRender = nullptr;
}

void resetCreature(GameObject* creature) {
  const int32_t kind = creatureKindOf(creature);
  if (kind < 0) return;
  const CreatureType& t = typeOf(kind);
  CreatureShared& s = sharedOf(kind);
  CreatureObject* c = asCreature(creature);
  GameObject* o = creature;
  if (o->frame) KvTranslateMatrix(o->frame, 0.0f, 0.0f, 1.0f, kKvCombineReplace);
  // Unlinking needs the old cell and neighbours, so it has to happen before these pointers are
  // cleared.
  unlinkObjectFromCell(o->cell, o);
  o->cellNext = o->cellPrev = nullptr;
  o->cell = nullptr;
  o->drawNext = nullptr;
  o->turnRate = t.turnRate;
  o->typeCode = t.typeCode;
  o->speed = t.speed;
  o->radius = t.radius;
  o->hitPoints = t.hitPoints;
  if (t.setsScore) o->scoreValue = t.scoreValue;
  // Points at the set shared by the kind; the record doesn't own it.
  o->clumps = s.model;
  o->parts = s.parts;
  computeObjectCentre(o);
  o->lod = 0;
  o->lodScale = kLodScale;
  o->behaviour = 0;
  o->activity = 0;
  o->think = creatureThinkFor(o, 0);
  // Every word of the tail starts afresh, so that a level loaded again
  // plays as it did the first time; the target is left as it was but for
  // the yeti's (the level's first setBehaviour clears the others').
  GameObject* const lure = kind == kCreatureYeti ? nullptr : c->lure;
  // The common part is saved, the whole record cleared, and the common part put back. Values set
  // on o above therefore survive, while creature fields such as health must be set after this
  // point.
  const GameObject common = *o;
  *c = CreatureObject{};
  c->object = common;
  c->lure = lure;
  c->health = t.health;
  switch (kind) {
    case kCreatureScorpion:
      c->attackPending = 1;
      break;
    case kCreatureTriceratops:
    case kCreatureMammoth:
    case kCreatureLizard:
      // A start frame from 0 to 11. These three kinds count whole frames in animFrame; the yeti
      // and the scorpion use animPosition instead.
      c->animFrame = bsdRandom() % 12;
      break;
    default:
      break;
  }
}

void releaseCreature(GameObject* creature) {
  const int32_t kind = creatureKindOf(creature);
  if (kind < 0) return;
  CreatureShared& s = sharedOf(kind);
  // A null frame means the record was never initialised or is already released, so a second call
  // doesn't leave the share twice.
  if (!creature->frame) return;
  unlinkObjectFromCell(creature->cell, creature);
  KvDestroyMatrix(creature->frame);
  creature->frame = nullptr;
  // The scratch matrix belongs to the share and goes with the last record to leave it.
  if (leaveFamilyShare(&s.share) && s.scratch) {
    KvDestroyMatrix(s.scratch);
    s.scratch = nullptr;
  }
}

void setCreatureGoal(GameObject* creature, const KvV3d* goal) {
  if (CreatureObject* c = creaturePart(creature); c && goal) c->goal = *goal;
}

// The lure has to be stored in the record before this is called with the lured or scared
// behaviour, since the goal is worked out from it. The goal comes first and the clearing of the
// lure second, then the behaviour itself is applied and announced.
void setCreatureBehaviour(GameObject* creature, uint32_t behaviour, uint32_t state) {
  const int32_t kind = creatureKindOf(creature);
  if (kind < 0) return;
  const CreatureType& t = typeOf(kind);
  CreatureObject* c = asCreature(creature);
  if (!t.lureGoalAtState) {
    if (behaviour == t.lured)
      setLuredGoal(creature);
    else if (behaviour == t.scared)
      setScaredGoal(creature);
  }
  // The limit of 32 keeps the shift within the width of the mask. For the mammoth, 0x3 >> 1 & 1 is
  // 1, so behaviour 1 clears the lure, while behaviour 2 keeps it.
  if (behaviour < 32 && (t.clearsLureFor >> behaviour & 1)) c->lure = nullptr;
  applyCreatureBehaviour(creature, behaviour, state, creatureThinks[kind], t.behaviours,
                         sendBehaviourMessage);
}

// Going from activity 0 to another state is the entry into the world, and going back to 0 is the
// exit; only these two change liveCreatureCount. The goal must be set before an entry, as it gives
// the place. A change between two nonzero states leaves position and route as they are.
void setCreatureState(GameObject* creature, uint32_t state) {
  const int32_t kind = creatureKindOf(creature);
  if (kind < 0) return;
  const CreatureType& t = typeOf(kind);
  CreatureObject* c = asCreature(creature);
  GameObject* o = creature;
  if (isNetworkHost()) sendCreatureState(o, kCreatureNewState, state, 0, 0, t.stateTypeMask);
  // Both flags are taken before applyObjectState changes the activity they are read from.
  const bool entering = o->activity == 0 && state != 0;
  const bool leaving = o->activity != 0 && state == 0;
  GameObject* ground = nullptr;
  if (entering && o->frame) {
    KvV3d p = c->goal;
    if (t.dropsOntoGoal) {
      // Dropped from the goal's height onto what lies below it.
      ground = collideWithGroundBelow(&p);
      c->goal = p;
    } else {
      // For these kinds goal.y is no height: it is passed as the spread of the random scatter
      // around the goal's x and z.
      jitterGroundPosition(&p, c->goal.y);
    }
    KvTranslateMatrix(o->frame, p.x, p.y, p.z, kKvCombineReplace);
    clearRoute(c);
    c->turning = 0;
    if (kind == kCreatureLizard) o->lastAttacker = nullptr;
    liveCreatureCount++;
  }
  // Links into the cell of the new position (or out of the world).
  applyObjectState(o, state);
  if (entering) {
    o->groundObject = ground;
    // The scattered position comes from a random draw, so the host sends the result instead of
    // letting each client make its own.
    if (!t.dropsOntoGoal) sendFields(o, kCommonPosition, t.enterTypeMask);
  }
  if (leaving) liveCreatureCount--;
  // By now the entry has used the goal as its place, so it can be overwritten with the lure's.
  if (state != 0 && t.lureGoalAtState) {
    if (o->behaviour == t.lured)
      setLuredGoal(o);
    else if (o->behaviour == t.scared)
      setScaredGoal(o);
  }
}

// Runs on every machine for the sound, the pieces and the count, but only a machine that is not a
// client frees the record. The host sends the kill first and the new state 0 afterwards, through
// setState.
void killCreature(GameObject* creature) {
  const int32_t kind = creatureKindOf(creature);
  if (kind < 0) return;
  const CreatureType& t = typeOf(kind);
  if (isNetworkHost()) sendCreatureState(creature, kCreatureKill, 0, 0, 0, 0);
  startObjectSound(t.deathSound, kDeathImportance, creature);
  const bool explodeLast = kind == kCreatureLizard;
  // These kinds burst while they still have their cell; the lizard bursts after its state has gone
  // to 0.
  if (!explodeLast) explodeObject(creature, kExplosionPieces);
  if (isNetworkClient()) {
    // The host's state message frees the record.
    killCount++;
    if (explodeLast) explodeObject(creature, kExplosionPieces);
    return;
  }
  if (creature->setState) creature->setState(creature, 0);
  killCount++;
  if (explodeLast) explodeObject(creature, kExplosionPieces);
}

int32_t creatureDrawnFrame(const GameObject* creature) {
  const int32_t kind = creatureKindOf(creature);
  if (kind < 0) return -1;
  // The limits below come from the shape that was actually read, not from the row's frame count.
  const CreatureShared& s = sharedOf(kind);
  if (!s.animation || s.shape.frames == 0 || s.shape.vertices == 0) return -1;
  const CreatureObject* c = reinterpret_cast<const CreatureObject*>(creature);
  if (typeOf(kind).framePosition) {
    // Truncated toward zero, as every conversion: -0.5 draws frame 0.
    const float p = c->animPosition;
    // Written so that a position that is not a number fails too. With 42 frames, 41.9 draws frame
    // 41 and 42.0 gives -1.
    if (!(p > -1.0f && p < float(s.shape.frames))) return -1;
    return int32_t(p);
  }
  // The counter may run on past the end: with 28 frames, 30 draws frame 2. The unsigned cast keeps
  // a negative counter from giving a negative index.
  return int32_t(uint32_t(c->animFrame) % s.shape.frames);
}

int32_t creaturePreRender(GameObject* creature, int32_t) {
  if (!creature->clumps || creature->lod >= 2) return 1;
  KvClump* clump = creature->clumps[creature->lod];
  const int32_t frame = creatureDrawnFrame(creature);
  if (!clump || frame < 0) return 1;
  const CreatureShared& s = sharedOf(creatureKindOf(creature));
  // The clump is shared by the whole kind, so its vertices have to be written again for each
  // creature just before it is drawn. Frame 2 of a model with 93 vertices starts at float 2 * 93 *
  // 3 = 558.
  KvSetVertexPositions(clump, vertexIndexTable, s.animation + size_t(frame) * s.shape.vertices * 3,
                       int32_t(s.shape.vertices));
  return 1;
}

// ---------------------------------------------------------------------------
// Moving
// ---------------------------------------------------------------------------

bool followingRoute(const CreatureObject* c) {
  return c->route.city && c->route.current && c->route.next;
}

// Looks up the next step in the node's hop table, which holds for each target the number of one of
// its four links. Null means that there is no step to take, and callers must be ready for it.
CityNode* nextRouteNode(const City* city, const CityNode* from, const CityNode* to) {
  const int32_t target = cityNodeIndex(city, to);
  if (!from || target < 0) return nullptr;
  const uint8_t hop = from->nextHop[target];
  if (hop > 3) return nullptr;  // itself, or no link
  return from->neighbours[hop];
}

namespace {

// The point the arc steering heads for after the corner: the node after
// the current one, or the goal on the last leg (and where no link leads on).
KvV3d pointAfterCorner(const CreatureObject* c) {
  const RouteState& r = c->route;
  if (r.current == r.next) return c->goal;
  const CityNode* after = nextRouteNode(r.city, r.current, r.next);
  return after ? after->position : c->goal;
}

}  // namespace

// Moves first, along the old facing, and turns afterwards, so a change of heading shows in the
// next step. The result is the distance to the point after the move and the shorter way round;
// creatureLureThink compares it with kArrival.
float moveCreatureTowards(GameObject* creature, const KvV3d& point) {
  const int32_t kind = creatureKindOf(creature);
  if (kind < 0 || !creature->frame) return 0.0f;
  const CreatureType& t = typeOf(kind);
  CreatureShared& s = sharedOf(kind);
  CreatureObject* c = asCreature(creature);
  KvMatrix* frame = creature->frame;
  // Keeps the frame from before the move, which applyWeaponHit receives below together with the
  // foot points. The matrix is shared by the kind and only valid within this call.
  if (s.scratch) KvCopyMatrix(frame, s.scratch);
  if (t.roars) maybeRoar(creature);
  // The turning flag is the one left by the previous call; this call sets a new one further down.
  GameObject* hit = advanceObject(creature, c->turning ? 0 : 1, t.collisionMask);
  const KvV3d position = objectPosition(creature);
  KvV3d d = wrapped(point, position);
  const double dist = std::sqrt(dot(d, d));
  KvV3d facing = frameRow(frame, 2), right = frameRow(frame, 0);
  // Standing on the point: no way to turn, the facing stays.
  if (!normalise(&d)) d = facing;
  const bool routed = followingRoute(c);
  if (t.arcSteering && routed) {
    steerAlongWaypoints(&c->steering, position, &facing, c->fromPoint, c->route.current->position,
                        pointAfterCorner(c));
    const KvV3d up{0.0f, 1.0f, 0.0f};
    right = cross(up, facing);
    setFrameRow(frame, 0, right);
    setFrameRow(frame, 1, cross(facing, right));
    setFrameRow(frame, 2, facing);
  } else {
    if (routed) {
      const double flat = std::sqrt(double(facing.x) * facing.x + double(facing.z) * facing.z) *
                          std::sqrt(double(d.x) * d.x + double(d.z) * d.z);
      // Compares the cosine of the horizontal angle with 0.9 without dividing. If either vector
      // has no horizontal length both sides are 0, and the creature doesn't count as turning.
      c->turning = double(facing.x) * d.x + double(facing.z) * d.z < kTurningCosine * flat;
    } else {
      c->turning = 0;
    }
    double k = double(creature->turnRate) * frameDelta * (c->turning ? 2.0 : 1.0);
    // Above 1 the blend would swing past the wanted direction. A turn rate of 0.2 with a frame
    // delta of 3 while turning gives 1.2, which becomes 1 and faces the point at once.
    if (k > 1.0) k = 1.0;
    // The level right-hand vector that belongs to d, the cross product of (0, 1, 0) and d.
    const KvV3d wantRight{d.z, 0.0f, float(-double(d.x))};
    right = KvV3d{float(right.x + k * (double(wantRight.x) - right.x)),
                  float(right.y + k * (double(wantRight.y) - right.y)),
                  float(right.z + k * (double(wantRight.z) - right.z))};
    facing = KvV3d{float(facing.x + k * (double(d.x) - facing.x)),
                   float(facing.y + k * (double(d.y) - facing.y)),
                   float(facing.z + k * (double(d.z) - facing.z))};
    setFrameRow(frame, 0, right);
    setFrameRow(frame, 2, facing);
  }
  // Only off a route: a building in the way turns the creature by 10 degrees on each bump, until
  // it gets past. On a route the heading is left to the waypoints.
  if (!routed && hit && (hit->typeCode & kAnyBuilding)) {
    KvMatrix* turn = KvGetTopMatrix();
    KvRotateMatrix(turn, 0.0f, 1.0f, 0.0f, kBumpTurn, kKvCombineReplace);
    KvTransformMatrix(frame, turn, kKvCombinePre);
    applyWeaponHit(creature, hit, s.feet, 4, s.scratch);
  }
  // The rows were blended separately and are no longer square to each other or of unit length;
  // without this the model would shear and shrink over time.
  KvOrthoNormalizeMatrix(frame, frame);
  return float(dist);
}

// Probes the ground below the centre, then at one radius to the right, to the left and ahead, and
// builds the frame from the heights found. The creature so tilts with the slope in both
// directions.
void settleCreatureOnGround(GameObject* creature) {
  const int32_t kind = creatureKindOf(creature);
  if (kind < 0 || !creature->frame) return;
  KvMatrix* frame = creature->frame;
  const double radius = creature->radius;
  const KvV3d right0 = frameRow(frame, 0), facing0 = frameRow(frame, 2);
  const double rx = right0.x * radius, rz = right0.z * radius;
  const double ax = facing0.x * radius, az = facing0.z * radius;
  KvV3d p = objectPosition(creature);
  p.y = float(double(p.y) + kFootHeight);
  // Only the probe at the centre decides what the creature stands on; the results of the other
  // three are used for their heights alone.
  creature->groundObject = collideWithGroundBelow(&p);
  const float y = float(double(p.y) + kFootHeight);
  KvV3d p1{float(p.x + rx), y, float(p.z + rz)};
  KvV3d p2{float(p.x - rx), y, float(p.z - rz)};
  KvV3d p3{float(p.x + ax), y, float(p.z + az)};
  collideWithGroundBelow(&p1);
  collideWithGroundBelow(&p2);
  collideWithGroundBelow(&p3);
  // The mean of the two side points: 1.0 and 1.4 put the creature at 1.2. The point ahead only
  // sets the pitch.
  p.y = float((double(p1.y) + p2.y) / 2.0);
  setObjectPosition(creature, p);
  // A row that cannot be rebuilt (the points fell together) keeps its old
  // value, so that nothing but numbers reaches the frame.
  KvV3d facing = wrapped(p3, p), right = wrapped(p1, p);
  if (!normalise(&facing)) facing = facing0;
  if (!normalise(&right)) right = right0;
  KvV3d up = cross(facing, right);
  if (normalise(&up)) {
    KvV3d r = cross(up, facing);
    if (normalise(&r)) right = r;
    setFrameRow(frame, 1, up);
  }
  setFrameRow(frame, 0, right);
  setFrameRow(frame, 2, facing);
  // Has to precede the routing below, because startCreatureRoute reads the city from the
  // creature's cell.
  updateObjectCell(creature);
  if (typeOf(kind).settleRoutes) {
    if (followingRoute(asCreature(creature)))
      followCreatureRoute(creature);
    else
      startCreatureRoute(creature);
  }
}

// Plans a route from the node nearest the creature to the node nearest its goal. Nothing happens
// on a client, outside a city or when both nodes are the same; the creature then walks straight to
// the goal.
void startCreatureRoute(GameObject* creature) {
  CreatureObject* c = creaturePart(creature);
  if (!c || !decides() || !creature->cell || !creature->frame) return;
  const uint32_t number = creature->cell->flags & kCellCityMask;
  // City numbers in the cell flags start at 1, and 0 means no city, hence the index number - 1.
  if (number == 0 || number > uint32_t(kCityCount)) return;
  City* city = &cities[number - 1];
  const KvV3d position = objectPosition(creature);
  CityNode* start = findNearestCityNode(city, &position);
  CityNode* end = findNearestCityNode(city, &c->goal);
  if (!start || !end || start == end) return;
  RouteState& r = c->route;
  r.city = city;
  r.current = start;
  r.next = end;
  // points[0] is the waypoint, points[1] the vector of the leg leading to it, and points[2] the
  // goal the route was planned for. hasReachedWaypoint uses the first two, followCreatureRoute the
  // third to notice a new goal.
  r.points[0] = start->position;
  r.points[1] = wrapped(start->position, position);
  r.points[2] = c->goal;
  if (typeOf(creatureKindOf(creature)).arcSteering) {
    c->steering.reached = 0;
    c->fromPoint = position;
  }
  sendFields(creature, 0, kCreatureMaskRoute);
}

// Acts only when the current waypoint is reached, and then moves on by one node at most. After the
// last one the route is cleared and the think heads for the goal itself.
void followCreatureRoute(GameObject* creature) {
  CreatureObject* c = creaturePart(creature);
  if (!c || !decides() || !followingRoute(c) || !hasReachedWaypoint(creature)) return;
  const bool arc = typeOf(creatureKindOf(creature)).arcSteering;
  RouteState& r = c->route;
  const KvV3d position = objectPosition(creature);
  // Must be read before r.current moves on: the node just reached is where the next arc begins.
  if (arc) c->fromPoint = r.current->position;
  const KvV3d& planned = r.points[2];
  if (c->goal.x != planned.x || c->goal.y != planned.y || c->goal.z != planned.z) {
    // A goal that changed on the way only replaces the target node. The creature keeps its current
    // node and looks up its next step from there.
    if (CityNode* target = findNearestCityNode(r.city, &c->goal)) r.next = target;
    r.points[2] = c->goal;
  }
  if (r.current != r.next) {
    CityNode* next = nextRouteNode(r.city, r.current, r.next);
    if (!next) {
      // No link leads on toward the target: the creature walks straight.
      clearRoute(c);
    } else {
      r.current = next;
      if (next != r.next) {
        r.points[0] = next->position;
        r.points[1] = wrapped(next->position, position);
      } else {
        // The last leg leaves the road where it passes nearest the goal.
        const KvV3d d1 = wrapped(next->position, position);
        const KvV3d d2 = wrapped(c->goal, position);
        // along / length is how far along the leg the goal's nearest point lies. With d1 = (4, 0,
        // 0) and d2 = (3, 0, 2) it is 12 / 16 = 0.75, so the leg ends after (3, 0, 0). A goal
        // behind the creature or beyond the node leaves the whole leg in place.
        const double along = dot(d2, d1), length = dot(d1, d1);
        if (along >= 0.0 && length > along) {
          const double f = along / length;
          r.points[1] = KvV3d{float(d1.x * f), float(d1.y * f), float(d1.z * f)};
          KvV3d w{float(double(position.x) + r.points[1].x),
                  float(double(position.y) + r.points[1].y),
                  float(double(position.z) + r.points[1].z)};
          wrapPosition(&w);
          r.points[0] = w;
        } else {
          r.points[0] = next->position;
          r.points[1] = d1;
        }
      }
      // Otherwise the flag from the last corner would make the new waypoint count as reached at
      // once.
      if (arc) c->steering.reached = 0;
    }
  } else {
    clearRoute(c);
  }
  sendFields(creature, 0, kCreatureMaskRoute);
}

// Reached means within 0.05 units or past the waypoint. For a leg of (4, 0, 0), a creature 1 unit
// short has the product -4 and goes on; 0.1 beyond has 0.4 and is done, even if it passed well to
// the side.
bool hasReachedWaypoint(const GameObject* creature) {
  const CreatureObject* c = creaturePart(creature);
  if (!c || !creature->frame) return false;
  if (typeOf(creatureKindOf(creature)).arcSteering && c->steering.reached) return true;
  const KvV3d d = wrapped(objectPosition(creature), c->route.points[0]);
  return dot(d, d) < kWaypointNear || dot(d, c->route.points[1]) >= 0.0;
}

namespace {

bool onWater(const KvV3d& p) {
  const WorldCell* cell = worldCellAt(int32_t(p.x), int32_t(p.z));
  return cellSurfaceKind(cell) == kWaterSurface;
}

}  // namespace

// Draws points around the creature until one is far enough away and not on water. A point that is
// too near is drawn again with the same spread, while one on water widens the spread by 0.2. When
// the tries run out, the last point drawn becomes the goal.
void pickWanderPoint(GameObject* creature, float spread, float leastSquare) {
  CreatureObject* c = creaturePart(creature);
  if (!c || !creature->frame) return;
  const KvV3d position = objectPosition(creature);
  float s = float(double(spread) * 1.414);
  KvV3d p = position;
  for (int32_t tries = 0; tries < kWanderTries; tries++) {
    p = position;
    jitterGroundPosition(&p, s);
    if (shorterSquare(p, position) < leastSquare) continue;
    s = float(double(s) + 0.2);
    if (!onWater(p)) break;
  }
  c->goal = p;
}

// Like pickWanderPoint but with no least distance: the spread starts at 4 and grows by 0.5 a try,
// so the third draw uses 5. The last draw is kept if every one fell on water.
void pickCreatureWanderPoint(GameObject* creature) {
  CreatureObject* c = creaturePart(creature);
  if (!c || !creature->frame) return;
  const KvV3d position = objectPosition(creature);
  float s = 4.0f;
  KvV3d p = position;
  for (int32_t tries = 0; tries < kWanderTries; tries++) {
    p = position;
    jitterGroundPosition(&p, s);
    s = float(double(s) + 0.5);
    if (!onWater(p)) break;
  }
  c->goal = p;
}

// ---------------------------------------------------------------------------
// Lures
// ---------------------------------------------------------------------------

void setLuredGoal(GameObject* creature) {
  CreatureObject* c = creaturePart(creature);
  if (!c || !c->lure || !c->lure->frame) return;
  KvV3d p = objectPosition(c->lure);
  // Works on a copy of the position, so the lure itself stays where it is while the goal goes to
  // the ground below it.
  collideWithGroundBelow(&p);
  c->goal = p;
}

void setScaredGoal(GameObject* creature) {
  CreatureObject* c = creaturePart(creature);
  if (!c || !c->lure || !c->lure->frame || !creature->frame) return;
  const KvV3d from = objectPosition(c->lure);
  KvV3d d = wrapped(objectPosition(creature), from);
  const double length = std::sqrt(dot(d, d));
  double s = kFlightStretch * length;
  if (s < kLeastFlight) s = kLeastFlight;
  // Standing on the repeller: away along the facing (level), else along z.
  KvV3d away = d;
  if (!(length > 0.0)) {
    const KvV3d facing = frameRow(creature->frame, 2);
    away = KvV3d{facing.x, 0.0f, facing.z};
    if (!normalise(&away)) away = KvV3d{0.0f, 0.0f, 1.0f};
  } else {
    normalise(&away);
  }
  // Measured from the lure and not from the creature, so the goal lies on the far side of the
  // creature. The sum can leave the world's range, which wrapPosition mends before the ground is
  // probed.
  KvV3d p{float(from.x + away.x * s), float(from.y + away.y * s), float(from.z + away.z * s)};
  wrapPosition(&p);
  collideWithGroundBelow(&p);
  c->goal = p;
}

// The lure holds only while it is one of the collectables' records, of the kind that suits the
// behaviour, and lying. Records are reused, so the kind and state are checked again on each think.
// On failure the creature has already been put into behaviour 0.
bool checkCreatureLure(GameObject* creature) {
  const int32_t kind = creatureKindOf(creature);
  if (kind < 0) return false;
  const CreatureType& t = typeOf(kind);
  CreatureObject* c = asCreature(creature);
  const uint32_t want = creature->behaviour == t.lured ? kKindAtron : kKindRtron;
  const CollectableObject* tron = collectablePart(c->lure);
  if (tron && tron->object.kind == want && tron->object.state == kCollectableLying &&
      (t.followsSilentTron || !tron->silent))
    return true;
  c->lure = nullptr;
  if (creature->setBehaviour) creature->setBehaviour(creature, 0, 1);
  return false;
}

void creatureLureThink(GameObject* creature) {
  const int32_t kind = creatureKindOf(creature);
  if (kind < 0 || creature->activity == 0 || !creature->frame) return;
  const CreatureType& t = typeOf(kind);
  CreatureObject* c = asCreature(creature);
  // The behaviour has just been changed, so the rest of this think no longer applies.
  if (decides() && !checkCreatureLure(creature)) return;
  const bool routed = followingRoute(c);
  bool arrived = false;
  if (routed) {
    moveCreatureTowards(creature, c->route.current->position);
  } else {
    // Arrival is only judged on the straight walk to the goal; reaching a city node is
    // followCreatureRoute's business.
    arrived = moveCreatureTowards(creature, c->goal) < kArrival;
  }
  settleCreatureOnGround(creature);
  if (!t.settleRoutes) {
    if (routed)
      followCreatureRoute(creature);
    else if (creature->behaviour == t.lured || !arrived)
      startCreatureRoute(creature);
  }
  if (creature->behaviour != t.scared || !decides() || !c->lure || !c->lure->frame) return;
  const KvV3d position = objectPosition(creature), from = objectPosition(c->lure);
  // Beyond 15 units the flight is over and the creature returns to behaviour 0.
  if (shorterSquare(from, position) > kTronReach) {
    creature->setBehaviour(creature, 0, 1);
  } else if (arrived || dot(frameRow(creature->frame, 2), wrapped(from, position)) >= 0.0) {
    creature->setState(creature, 1);
  }
}

void raiseAttackMusic(GameObject* creature, const GameObject* target) {
  if (!creature || !target || !creature->frame || !target->frame) return;
  if (target != playerRecord(currentLocalPlayerIndex())) return;
  if (!(shorterSquare(objectPosition(target), objectPosition(creature)) < kAttackReach)) return;
  const float until = float(gameClock + kAttackMusicTime);
  // Only ever moves the end later, so several attackers can't cut the music short. At game clock
  // 100 it lasts until at least 112.
  if (attackMusicUntil < until) attackMusicUntil = until;
}

void maybeRoar(GameObject* creature) {
  // The draw is made with sound off too, so that every machine draws alike.
  if (randomUnit() < kRoarChance) startObjectSound(kRoarSample, kRoarImportance, creature);
}

// Gives the hit code pointers into the record, so damage is written straight to the creature's
// health. They hold as long as the record keeps its creature. An object outside the pools gives 0
// and leaves out untouched.
int32_t creatureHitFields(GameObject* creature, HitFields* out) {
  CreatureObject* c = creaturePart(creature);
  if (!c || !out) return 0;
  *out = HitFields{};
  out->counter = &c->health;
  out->partLists = 3;
  // Only the yeti hands out its target time; for the other kinds the field stays as HitFields sets
  // it.
  if (creature->typeCode == kTypeYeti) out->targetTime = &c->targetSince;
  out->sendCommon = [](GameObject* o, uint32_t commonMask) {
    sendCreatureState(o, kCreatureFields, 0, 0, commonMask, 0);
  };
  return 1;
}
