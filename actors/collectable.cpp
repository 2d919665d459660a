// The collectable family: records, kinds and models, allocation, states,
// the think, message 4 and the snapshot part.
#include "actors/collectable.h"

#include <cmath>
#include <cstring>

#include "actors/assets.h"
#include "actors/bolt.h"
#include "actors/bytecursor.h"
#include "actors/pickups.h"
#include "shell/clock.h"
#include "shell/random.h"
#include "shell/sound.h"
#include "world/datafile.h"
#include "world/grid.h"
#include "world/hits.h"
#include "world/levels.h"
#include "world/motion.h"
#include "world/objectmessages.h"
#include "world/objectref.h"
#include "world/snapshot.h"
#include "world/standins.h"
#include "world/terrain.h"
#include "world/vectors.h"

// Records stay at fixed addresses in this array, and collectablePart tells a collectable from
// other objects by that address. The first record also has a job in the snapshot: the shared
// sequence counter is saved in front of its part.
CollectableObject collectables[kCollectableRecords];
CollectableShared collectableShared;
// Counts the records that are in. The first to enter restarts the sequence counter, and the last
// to leave drops the models.
FamilyShare collectableShare;

namespace {

struct KindModel {
  uint32_t kind;
  int32_t model;
};
// Model numbers count from 1, so that 0 can mean a kind without a model. Number n is found at
// models[n - 1]: plasma's 1 is models[0], the nuke's 28 is models[27].
constexpr KindModel kKindModels[] = {
    {kKindPlasma, 1},   {kKindSonic, 2},          {kKindMultim, 6},     {kKindHomingm, 7},
    {kKindScatter, 8},  {kKindCannon, 9},         {kKindMine, 10},      {kKindSpecial, 11},
    {kKindNuke, 28},    {kKindShield, 3},         {kKindHealth, 12},    {kKindFreeze, 4},
    {kKindFuel, 5},     {kKindAtron, 18},         {kKindRtron, 19},     {kKindBeacon, 20},
    {kKindSerum, 21},   {kKindGate, 23},          {kKindTurret, 22},    {kKindGlider, 24},
    {kKindBridge, 25},  {kKindBombDetonator, 26}, {kKindBombPower, 27}, {kKindSave, 17},
    {kKindInvince, 13}, {kKindAllmap, 14},        {kKindBundle, 15},    {kKindFueltank, 16},
};

// The sounds of a lying tron or serum, at this importance.
enum : int32_t { kAtronSound = 35, kRtronSound = 34, kSerumSound = 33 };
constexpr int32_t kTronImportance = 5;

constexpr float kResetRadius = 0.1f;
constexpr uint32_t kResetLodScale = 256;
constexpr float kLyingTime = 720.0f;  // a tron's minute
constexpr float kTronRise = 0.05f;
constexpr float kFallBeside = 1.0f;
constexpr float kFallHeight = 3.0f;
constexpr float kTopFallSpeed = 0.15f;
constexpr double kFallGain = 0.0204375;
constexpr double kSpinDivisor = 24.0;
// Stamps at or above this are never recycled.
constexpr uint32_t kRecycledStampLimit = 0x40000000;

// What setState tells the clients: the position, and every field but the
// state (the message's new state sets it).
constexpr uint32_t kStateChangeCommon = kCommonPositionOnly;
constexpr uint32_t kStateChangeFields = 0xFFFFFFFC;

// True on a host and in a game without a network. A client runs the same thinks for what they
// show, but leaves changes of state to the host's messages.
bool decides() { return !isNetworkClient(); }

bool isTron(uint32_t kind) { return kind == kKindAtron || kind == kKindRtron; }
bool hums(uint32_t kind) { return isTron(kind) || kind == kKindSerum; }

bool isBuilding(const GameObject* object) {
  return object && (object->typeCode & kTypeBuildings) != 0;
}

// The number goes back to -1 even when sound is off, so a second call finds nothing left to stop.
void stopSound(CollectableObject* c) {
  if (soundEnabled && c->sound >= 0) stopEmitter(c->sound);
  c->sound = -1;
}

// The hum of a lying tron or serum that is not silent.
void startHum(CollectableObject* c) {
  const uint32_t kind = c->object.kind;
  if (!soundEnabled || c->silent || !hums(kind)) return;
  const int32_t slot = kind == kKindAtron   ? kAtronSound
                       : kind == kKindRtron ? kRtronSound
                                            : kSerumSound;
  // This overwrites the old number without stopping its emitter, so callers stop first:
  // setCollectableState on leaving the lying state, serializeCollectable before it copies the
  // record.
  c->sound = startObjectSound(slot, kTronImportance, &c->object);
}

void leaveCell(GameObject* o) { unlinkObjectFromCell(o->cell, o); }

// State 1: above the ground beside a random player, facing down towards a
// point on the ground near it.
void startFall(CollectableObject* c) {
  GameObject* o = &c->object;
  // At least 1, because the count is a divisor in the next line. The random number is made
  // unsigned first, so the remainder cannot be negative: with 3 players a draw of 7 gives record
  // 1.
  const int32_t players = playerCount > 0 ? playerCount : 1;
  const GameObject* p = playerRecord(int32_t(uint32_t(bsdRandom()) % uint32_t(players)));
  // Without a player that has a frame, the fall starts near where the item already is.
  KvV3d from = p && p->frame ? objectPosition(p) : objectPosition(o);
  jitterGroundPosition(&from, kFallBeside);
  from.y = float(double(from.y) + kFallHeight);
  KvTranslateMatrix(o->frame, from.x, from.y, from.z, kKvCombineReplace);
  KvV3d to = from;
  jitterGroundPosition(&to, kFallBeside);
  // The x and z differences go through shorterWay because positions wrap at the world's edge, so a
  // target just across the edge is still near. Height does not wrap and is taken as it is.
  const KvV3d facing = unitOf(shorterWay(float(double(to.x) - from.x)), double(to.y) - from.y,
                              shorterWay(float(double(to.z) - from.z)));
  // Builds the other two axes from the direction of fall. For a fall straight down, facing is (0,
  // -1, 0), right becomes (0, 0, -1) and the remaining row (1, 0, 0). Row 2 must hold facing,
  // since fallThink moves along it.
  const KvV3d right = unitOf(crossOf(KvV3d{1.0f, 0.0f, 0.0f}, facing));
  setFrameRow(o->frame, 0, right);
  setFrameRow(o->frame, 1, crossOf(facing, right));
  setFrameRow(o->frame, 2, facing);
  o->speed = 0.0f;
  c->landingCount = 0;
}

// State 3: trons stand upright on what is below them, everything else
// lies tilted to the ground.
void lieDown(CollectableObject* c) {
  GameObject* o = &c->object;
  // Set here again because the item may come from a state that showed no models or the respawn
  // marker.
  o->clumps = collectableModelFor(o->kind);
  if (isTron(o->kind)) {
    KvV3d p = objectPosition(o);
    // The small lift comes before the search for the ground, which works on this raised copy. The
    // object itself moves only when p is written back.
    p.y = float(double(p.y) + kTronRise);
    o->groundObject = collideWithGroundBelow(&p);
    setObjectPosition(o, p);
    setObjectUpright(o);
  } else {
    o->groundObject = alignObjectToGround(o);
  }
  o->speed = 0.0f;
  c->holder = kHolderNone;
  // Set for every kind, but lieThink reads it only for those that hum. It counts from this
  // machine's own clock, so a client entering the state replaces the deadline it was sent.
  c->lyingDeadline = float(gameClock + kLyingTime);
  updateObjectCell(o);
  // Last, when the item has its final position and cell, because the sound is started on the
  // object itself.
  startHum(c);
}

// The item slides along its facing row rather than straight down, gaining speed as it goes. It has
// the empty models all the while and gets those of its kind on landing.
void fallThink(CollectableObject* c) {
  GameObject* o = &c->object;
  const float dt = currentFrameDelta();
  o->clumps = collectableShared.empty;
  // The limit is tested before the gain is added, so the final speed can lie a little above it.
  // With a delta of 1, seven steps give 0.1430625, the eighth gives 0.1635, and there it stays.
  if (o->speed < kTopFallSpeed) o->speed = float(o->speed + double(dt) * kFallGain);
  const double step = double(o->speed) * dt;
  KvV3d p = alongOf(objectPosition(o), frameRow(o->frame, 2), step);
  wrapPosition(&p);
  setObjectPosition(o, p);
  // The collision works on a copy, so that p still holds the height reached by the fall and the
  // two can be compared.
  KvV3d ground = p;
  o->groundObject = collideWithGround(&ground, float(double(p.y) - step), nullptr);
  // Ground above the item means that this step went through the surface. With p.y at 2.0 and the
  // ground at 2.1, the item is put at 2.1 and starts to land.
  if (ground.y > p.y) {
    p.y = ground.y;
    setObjectPosition(o, p);
    if (decides()) o->setState(o, kCollectableLanding);
  } else {
    updateObjectCell(o);
  }
}

void landThink(CollectableObject* c) {
  GameObject* o = &c->object;
  o->clumps = collectableModelFor(o->kind);
  // Entering the state sets the count to 0, so the first think makes it -1 and the item lies down
  // at once. A loaded count of 2 would take three thinks.
  c->landingCount--;
  if (c->landingCount >= 0 || !decides()) return;
  // Must come before the surface is looked up, because lying down settles the position and updates
  // the cell that is asked. The item stays on surface kinds 0 and 2, and having no cell counts as
  // 0.
  o->setState(o, kCollectableLying);
  // Items that land on water and the like are lost.
  const uint32_t surface = o->cell ? cellSurfaceKind(o->cell) : 0;
  if (surface != 0 && surface != 2 && o->kill) o->kill(o);
}

void lieThink(CollectableObject* c) {
  GameObject* o = &c->object;
  o->clumps = collectableModelFor(o->kind);
  // Only a building in state 2 makes a lying item search again. The new groundObject replaces the
  // old one, so the item is not moved again unless it has come to rest on another such building.
  if (isBuilding(o->groundObject) && o->groundObject->state == 2) {
    // The building under it collapses: down onto what is below.
    KvV3d p = objectPosition(o);
    o->groundObject = collideWithGroundBelow(&p);
    setObjectPosition(o, p);
  }
  // Ordinary items are done here. For a tron or serum, silent ends the spin and the effect on
  // creatures as well as the sound.
  if (!hums(o->kind) || c->silent) return;
  spinCollectable(o, c->lyingDeadline);
  if (decides()) {
    if (o->kind == kKindAtron) applyTronToCreatures(o, attractCreatures);
    if (o->kind == kKindRtron) applyTronToCreatures(o, repelCreatures);
  }
  if (gameClock > c->lyingDeadline) {
    // The flag is set before the message goes out, because the body is written from the record. A
    // client that receives it stops its own hum in applyBody.
    c->silent = 1;
    stopSound(c);
    if (isNetworkHost())
      sendCollectableState(o, kCollectableFields, 0, 0, 0, kCollectableMaskSilent);
  }
}

void hiddenThink(CollectableObject* c) {
  GameObject* o = &c->object;
  // A hidden beacon is not a copy waiting to return: it keeps looking for wakers, and its
  // respawnTime is not consulted.
  if (o->kind == kKindBeacon) {
    if (decides()) lookForBeaconWakers(o);
    return;
  }
  // Whoever hides an item must have set respawnTime first. With 500 at clock 400 the marker shows
  // and spins; with a time already past, the item goes back to landing at its next think.
  if (!(gameClock > c->respawnTime)) {
    o->clumps = respawnMarkerModel();
    spinCollectable(o, c->respawnTime);
  } else if (decides()) {
    o->setState(o, kCollectableLanding);  // the copy returns
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Kinds, models and loading
// ---------------------------------------------------------------------------

CollectableObject* collectablePart(GameObject* object) {
  // Tests by address alone, so an object of another family, or null, can be passed without its
  // fields being read.
  if (!object || object < &collectables[0].object ||
      object > &collectables[kCollectableRecords - 1].object)
    return nullptr;
  // Refuses a pointer into the middle of a record. This relies on object being the first thing in
  // CollectableObject, so that its offset in the array is a whole number of records.
  const ptrdiff_t bytes = reinterpret_cast<char*>(object) - reinterpret_cast<char*>(collectables);
  if (bytes % ptrdiff_t(sizeof(CollectableObject)) != 0) return nullptr;
  return asCollectable(object);
}
const CollectableObject* collectablePart(const GameObject* object) {
  return collectablePart(const_cast<GameObject*>(object));
}

// A kind that is not in the table gives 0, which collectableModelFor turns into a null model set.
int32_t collectableModelNumber(uint32_t kind) {
  for (const KindModel& k : kKindModels)
    if (k.kind == kind) return k.model;
  return 0;
}

// Gives out pointers into the record itself, so what the caller writes through them changes the
// live item at once. On a 0 return, out is left untouched.
int32_t collectableLandingFields(GameObject* object, LandingFields* out) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(object);
  const uintptr_t first = reinterpret_cast<uintptr_t>(collectables);
  if (!out || at < first || at >= first + sizeof collectables ||
      (at - first) % sizeof(CollectableObject) != 0)
    return 0;
  CollectableObject* c = asCollectable(object);
  *out = LandingFields{&c->respawnDelay, &c->respawnTime, &c->recyclable,
                       &c->silent,       &c->pickUpTime,  c->bundle};
  return 1;
}

KvClump** collectableModelFor(uint32_t kind) {
  const int32_t model = collectableModelNumber(kind);
  return model ? collectableShared.models[model - 1] : nullptr;
}

KvClump** respawnMarkerModel() { return collectableShared.models[kRespawnMarkerModel - 1]; }

int32_t loadCollectableAssets(const uint32_t wanted[2], int32_t pass) {
  // The marker lies ahead of the model sets in the data, so pass 1 must step over it before any
  // set is read.
  if (pass == 1) stepOverGeometryMarker();
  runContentGroup(
      wanted, pass, kCollectableContent, kCollectableLoadSteps,
      [] {
        // Sets are read in array order, so their order in the data decides which model number each
        // one gets.
        for (auto& set : collectableShared.models) readModelSet(set, true);
      },
      [] {
        for (auto& set : collectableShared.models) dropModelSet(set);
      });
  return 1;
}

// ---------------------------------------------------------------------------
// Allocation and the level's marks
// ---------------------------------------------------------------------------

GameObject* allocateCollectable() {
  CollectableShared& s = collectableShared;
  // A record without a frame has not been initialised, or has been released, and is passed over.
  // The record returned is still in the free state: the caller must give it another one, or the
  // next call hands out the same record.
  for (CollectableObject& c : collectables)
    if (c.object.state == kCollectableFree && c.object.frame) {
      c.sequence = s.sequence++;
      return &c.object;
    }
  // With no free record, the lying recyclable item with the lowest stamp gives way: of stamps 12,
  // 7 and 9 it is 7. Items in other states are not taken, so the result can be null.
  CollectableObject* oldest = nullptr;
  for (CollectableObject& c : collectables)
    if (c.object.state == kCollectableLying && c.recyclable && c.sequence < kRecycledStampLimit &&
        (!oldest || c.sequence < oldest->sequence))
      oldest = &c;
  if (!oldest) return nullptr;
  // Goes through setState rather than writing the field, so that the old item's hum stops, it
  // leaves its cell and a host tells the clients.
  oldest->object.setState(&oldest->object, kCollectableFree);
  oldest->sequence = s.sequence++;
  return &oldest->object;
}

void setBeaconRadius(GameObject* beacon, float radius) {
  if (CollectableObject* c = collectablePart(beacon)) c->beaconRadius = radius;
}

void setPlacedCollectable(GameObject* item, GameObject* owner, float respawnDelay) {
  CollectableObject* c = collectablePart(item);
  if (!c) return;
  // Keeps a placed item from being recycled by allocateCollectable. Entering the free state undoes
  // this and the silence, so the call belongs after the record is allocated.
  c->recyclable = 0;
  // This prevents a hum but does not stop one, so it has to be set before the item enters the
  // lying state.
  c->silent = 1;
  c->owner = owner;
  c->respawnDelay = respawnDelay;
}

void neverRespawn(GameObject* collectable) {
  if (CollectableObject* c = collectablePart(collectable)) c->respawnDelay = -1.0f;
}

void letGoCollectable(GameObject* item) {
  CollectableObject* c = collectablePart(item);
  if (!c) return;
  c->holder = kHolderNone;
  // The item counts as an ordinary one again and may be recycled once it lies.
  c->recyclable = 1;
}

// ---------------------------------------------------------------------------
// The operation slots
// ---------------------------------------------------------------------------

void initCollectableObject(GameObject* collectable) {
  // A record counts once however often the pools are initialised: its
  // frame says it is in.
  if (!collectable->frame && enterFamilyShare(&collectableShare)) collectableShared.sequence = 0;
  collectable->setBehaviour = nullptr;
  collectable->setState = setCollectableState;
  collectable->think = collectableThink;
  collectable->reset = resetCollectable;
  collectable->release = releaseCollectable;
  collectable->kill = killCollectable;
  collectable->preRender = collectablePreRender;
  collectable->postRender = nullptr;
  collectable->typeCode = kTypeCollectable;
  // Created last, because the test at the top takes a missing frame to mean a record not yet
  // counted.
  if (!collectable->frame) collectable->frame = KvCreateMatrix();
}

// Writes the free state directly instead of calling setState, so no message is sent. The slots and
// the frame set by initCollectableObject are kept.
void resetCollectable(GameObject* collectable) {
  CollectableObject* c = asCollectable(collectable);
  GameObject* o = collectable;
  if (o->frame) KvTranslateMatrix(o->frame, 0.0f, 0.0f, 1.0f, kKvCombineReplace);
  // Must run before the links and the cell are cleared below, since it needs them to take the
  // object out of the cell's list.
  unlinkObjectFromCell(o->cell, o);
  o->cellNext = o->cellPrev = nullptr;
  o->cell = nullptr;
  o->speed = 0.0f;
  o->typeCode = kTypeCollectable;
  o->radius = kResetRadius;
  o->clumps = collectableModelFor(kKindPlasma);
  computeObjectCentre(o);
  o->lod = 0;
  o->state = kCollectableFree;
  o->kind = 0;
  c->spare = 0;
  c->landingCount = 0;
  c->sequence = 0;
  c->holder = kHolderNone;
  c->silent = 0;
  c->owner = nullptr;
  c->pickUpTime = 0.0f;
  o->lodScale = kResetLodScale;
  c->recyclable = 1;
  c->sound = -1;
  c->respawnDelay = -1.0f;
  c->respawnTime = 0.0f;
  // Nor does a record keep the previous level's deadline, beacon area or
  // bundle: a level loaded again plays and saves as it did the first time.
  c->lyingDeadline = 0.0f;
  c->beaconRadius = 0.0f;
  std::memset(c->bundle, 0, sizeof c->bundle);
}

void releaseCollectable(GameObject* collectable) {
  unlinkObjectFromCell(collectable->cell, collectable);
  if (collectable->frame) KvDestroyMatrix(collectable->frame);
  // A null frame marks the record as out: allocateCollectable skips it, and a later initialisation
  // counts it in again.
  collectable->frame = nullptr;
  collectable->typeCode = 0;
  if (leaveFamilyShare(&collectableShare)) {
    for (auto& set : collectableShared.models) dropModelSet(set);
    collectableShared.sequence = 0;
  }
}

void killCollectable(GameObject* collectable) {
  // The mask of 0 sends no fields, only the mask word itself. A client answers by running this
  // same function, which there stops after the explosion.
  if (isNetworkHost()) sendCollectableState(collectable, kCollectableKill, 0, 0, 0, 0);
  explodeObject(collectable, 3);
  if (isNetworkClient()) return;
  collectable->setState(collectable, kCollectableFree);
}

// Gives 0 only while the item has an owner in state 1; an item without an owner gets 1.
int32_t collectablePreRender(GameObject* collectable, int32_t) {
  const GameObject* owner = asCollectable(collectable)->owner;
  return !owner || owner->state != 1 ? 1 : 0;
}

void setCollectableState(GameObject* collectable, uint32_t state) {
  CollectableObject* c = asCollectable(collectable);
  GameObject* o = collectable;
  // Sent before anything changes here, so the body holds the fields as they were. The receiver
  // applies them and then runs this function itself, repeating the effects of the new state.
  if (isNetworkHost())
    sendCollectableState(o, kCollectableNewState, state, 0, kStateChangeCommon, kStateChangeFields);
  if (o->state == kCollectableFree) o->groundObject = nullptr;
  // Has to look at the old state, so it stands before the assignment. Entering the lying state
  // twice thus stops the first hum before lieDown starts another.
  if (o->state == kCollectableLying) stopSound(c);
  o->state = state;
  switch (state) {
    case kCollectableFree:
      leaveCell(o);
      c->silent = 0;
      c->pickUpTime = 0.0f;
      c->recyclable = 1;
      break;
    case kCollectableFalling:
      startFall(c);
      break;
    case kCollectableLanding:
      o->clumps = collectableModelFor(o->kind);
      o->speed = 0.0f;
      c->landingCount = 0;
      updateObjectCell(o);
      break;
    case kCollectableLying:
      lieDown(c);
      break;
    case kCollectableHidden:
      // A copy still due to return stays in its cell and shows the marker. One whose time has
      // passed, or was not set, leaves the cell.
      if (!(c->respawnTime > gameClock)) {
        leaveCell(o);
      } else {
        o->clumps = respawnMarkerModel();
        updateObjectCell(o);
      }
      break;
    case kCollectableCarried:
      leaveCell(o);
      break;
    default:
      break;
  }
}

void spinCollectable(GameObject* collectable, float until) {
  // The turn slows as the deadline nears. For a delta of 1, 720 left gives 30 degrees, 240 left
  // gives 10 and 24 left gives 1.
  const double degrees = (double(until) - gameClock) / kSpinDivisor * currentFrameDelta();
  KvRotateMatrix(collectable->frame, 0.0f, 1.0f, 0.0f, float(degrees), kKvCombinePre);
}

void collectableThink(GameObject* collectable) {
  CollectableObject* c = asCollectable(collectable);
  switch (collectable->state) {
    case kCollectableFalling:
      fallThink(c);
      break;
    case kCollectableLanding:
      landThink(c);
      break;
    case kCollectableLying:
      lieThink(c);
      break;
    case kCollectableHidden:
      hiddenThink(c);
      // Hidden items skip the pick-up test, as do free and carried ones below.
      return;
    default:
      return;
  }
  // Runs after the state's own step, so the item may by now be in another state than the one the
  // switch saw.
  pickUpTest(collectable);
}

// ---------------------------------------------------------------------------
// Message 4
// ---------------------------------------------------------------------------

namespace {

// The Every bit stands for all fields at once, so a sender can ask for a full body without naming
// them.
bool present(uint32_t mask, uint32_t field) {
  return (mask & (field | kCollectableMaskEvery)) != 0;
}

// The body's fields, read and checked before any is applied.
struct CollectableBody {
  uint32_t mask;
  uint32_t state, kind, spare;
  float lyingDeadline, pickUpTime;
  uint32_t holder, silent, sequence;
  uint32_t newState;
};

// Fields must be read in the order writeCollectableBody writes them, as only the mask tells which
// are there. Those left out stay 0 and are not applied.
bool parseBody(const uint8_t* in, size_t length, uint32_t subKind, CollectableBody* b) {
  Bytes r = reader(in, length);
  *b = CollectableBody{};
  b->mask = r.getU32();
  const uint32_t m = b->mask;
  bool inRange = true;
  if (present(m, kCollectableMaskState)) {
    // The byte is taken as signed, so 0xFF becomes -1 and is refused rather than read as state
    // 255.
    const int32_t state = int8_t(r.getU8());
    inRange = state >= 0 && uint32_t(state) < kCollectableStates;
    b->state = uint32_t(state);
  }
  if (present(m, kCollectableMaskKind)) b->kind = r.getU32();
  if (present(m, kCollectableMaskSpare)) b->spare = r.getU32();
  if (present(m, kCollectableMaskDeadline)) b->lyingDeadline = r.getF32();
  if (present(m, kCollectableMaskPickUpTime)) b->pickUpTime = r.getF32();
  if (present(m, kCollectableMaskHolder)) {
    b->holder = r.getU32();
    inRange = inRange && b->holder <= kHolderMarked;
  }
  if (present(m, kCollectableMaskSilent)) b->silent = r.getU32();
  if (present(m, kCollectableMaskSequence)) b->sequence = r.getU32();
  if (subKind == kCollectableNewState) {
    const int32_t state = int8_t(r.getU8());
    inRange = inRange && state >= 0 && uint32_t(state) < kCollectableStates;
    b->newState = uint32_t(state);
  } else if (subKind != kCollectableFields && subKind != kCollectableKill) {
    return false;
  }
  // One look at failed covers every read above, since the cursor stays failed after the first that
  // does not fit. A NaN or infinite time would upset the comparisons with the clock, so it is
  // refused too.
  return !r.failed && inRange && std::isfinite(b->lyingDeadline) && std::isfinite(b->pickUpTime);
}

void applyBody(GameObject* o, const CollectableBody& b, uint32_t subKind) {
  CollectableObject* c = asCollectable(o);
  const uint32_t m = b.mask;
  if (present(m, kCollectableMaskState)) {
    // The state is written directly here, without setCollectableState, so leaving the cell has to
    // be done by hand for the two states that are in none.
    if (b.state == kCollectableFree || b.state == kCollectableCarried) leaveCell(o);
    o->state = b.state;
  }
  if (present(m, kCollectableMaskKind)) o->kind = b.kind;
  if (present(m, kCollectableMaskSpare)) c->spare = b.spare;
  if (present(m, kCollectableMaskDeadline)) c->lyingDeadline = b.lyingDeadline;
  if (present(m, kCollectableMaskPickUpTime)) c->pickUpTime = b.pickUpTime;
  if (present(m, kCollectableMaskHolder)) c->holder = b.holder;
  if (present(m, kCollectableMaskSilent)) {
    c->silent = b.silent;
    // Fallen silent on the host: the hum stops here too.
    if (c->silent) stopSound(c);
  }
  if (present(m, kCollectableMaskSequence)) c->sequence = b.sequence;
  // Comes after the fields, because entering a state uses them: the kind picks the models, and
  // silent decides whether a hum starts.
  if (subKind == kCollectableNewState)
    setCollectableState(o, b.newState);
  else if (subKind == kCollectableKill && o->kill)
    o->kill(o);
}

}  // namespace

// The longest body has the mask, a state byte, seven words and the new state: 4 + 1 + 28 + 1 = 34
// bytes. Even an empty mask takes 4, so a result of 0 can only mean failure.
size_t writeCollectableBody(const GameObject* collectable, uint32_t subKind, uint32_t state,
                            uint32_t collectableMask, uint8_t* out, size_t room) {
  if (!collectable || !out) return 0;
  const CollectableObject* c = asCollectable(collectable);
  Bytes w = writer(out, room);
  const uint32_t m = collectableMask;
  w.u32(m);
  if (present(m, kCollectableMaskState)) w.u8(collectable->state);
  if (present(m, kCollectableMaskKind)) w.u32(collectable->kind);
  if (present(m, kCollectableMaskSpare)) w.u32(c->spare);
  if (present(m, kCollectableMaskDeadline)) w.f32(c->lyingDeadline);
  if (present(m, kCollectableMaskPickUpTime)) w.f32(c->pickUpTime);
  if (present(m, kCollectableMaskHolder)) w.u32(c->holder);
  if (present(m, kCollectableMaskSilent)) w.u32(c->silent);
  if (present(m, kCollectableMaskSequence)) w.u32(c->sequence);
  if (subKind == kCollectableNewState) w.u8(state);
  return w.failed ? 0 : w.at;
}

void sendCollectableState(GameObject* collectable, uint32_t subKind, uint32_t state, uint32_t,
                          uint32_t commonMask, uint32_t collectableMask) {
  if (!inNetworkGame() || !collectable) return;
  const int32_t index = getObjectIndex(collectable);
  if (index < 0) return;
  uint8_t body[kCollectableBodyMost];
  const size_t length =
      writeCollectableBody(collectable, subKind, state, collectableMask, body, sizeof body);
  if (length == 0) return;
  sendObjectMessage(kCollectableMessage, kAllPlayersMask, uint8_t(index), uint8_t(subKind),
                    collectable, commonMask, body, length);
}

void receiveCollectableState(const NetMessage& message) {
  GameObject* o = message.object;
  // collectablePart also refuses a null object, so nothing below needs to test for one.
  if (!inNetworkGame() || !collectablePart(o)) return;
  ObjectCommonFields common;
  int32_t at = 0;
  if (!takeObjectCommon(o, message.payload, message.length, &at, &common)) return;
  CollectableBody body;
  // The body starts where the common fields ended. Both parts are read before either is applied,
  // so a bad body does not leave the item with only its common fields changed.
  if (!parseBody(message.payload + at, size_t(message.length - at), message.arg2, &body)) return;
  applyObjectCommon(o, common);
  applyBody(o, body, message.arg2);
}

// ---------------------------------------------------------------------------
// The snapshot part
// ---------------------------------------------------------------------------

size_t packCollectablePart(const GameObject* collectable, uint8_t* out, size_t room) {
  // There is no mask here: the part is fifteen words, 60 bytes, and then two bytes for each bundle
  // count. Any change to the order or size must be made in unpackPart and kCollectablePartBytes as
  // well.
  if (!collectable || !out) return 0;
  const CollectableObject* c = asCollectable(collectable);
  Bytes w = writer(out, room);
  w.u32(collectable->state);
  w.u32(collectable->kind);
  w.u32(c->spare);
  w.u32(uint32_t(c->landingCount));
  w.u32(c->sequence);
  w.f32(c->beaconRadius);
  w.f32(c->lyingDeadline);
  w.f32(c->pickUpTime);
  w.u32(c->recyclable);
  w.u32(c->holder);
  w.u32(c->silent);
  w.u32(uint32_t(c->sound));
  // A pointer would mean nothing in a later run, so the owner is stored as a reference number.
  w.u32(uint32_t(encodeObjectRef(c->owner)));
  w.f32(c->respawnDelay);
  w.f32(c->respawnTime);
  for (uint16_t count : c->bundle) {
    // Low byte first: a count of 258 is written as 2 and then 1.
    w.u8(count);
    w.u8(uint32_t(count) >> 8);
  }
  return w.failed ? 0 : w.at;
}

namespace {

// The part read into a copy of the record: false, with the record as it
// was, when the bytes end first or a value lies outside its range.
bool unpackPart(const uint8_t* in, size_t available, CollectableObject* read) {
  Bytes r = reader(in, available);
  GameObject& o = read->object;
  o.state = r.getU32();
  o.kind = r.getU32();
  read->spare = r.getU32();
  read->landingCount = int32_t(r.getU32());
  read->sequence = r.getU32();
  read->beaconRadius = r.getF32();
  read->lyingDeadline = r.getF32();
  read->pickUpTime = r.getF32();
  read->recyclable = r.getU32();
  read->holder = r.getU32();
  read->silent = r.getU32();
  read->sound = int32_t(r.getU32());
  // The number is kept beside the decoded pointer to tell no owner, which is -1, from a reference
  // that leads to no object. Only the second is refused below.
  const int32_t owner = int32_t(r.getU32());
  read->owner = decodeObjectRef(owner);
  read->respawnDelay = r.getF32();
  read->respawnTime = r.getF32();
  for (uint16_t& count : read->bundle) {
    const uint32_t low = r.getU8();
    count = uint16_t(low | r.getU8() << 8);
  }
  // The exact length is checked as well, so fields and constant cannot drift apart unnoticed.
  if (r.failed || r.at != kCollectablePartBytes) return false;
  if (o.state >= kCollectableStates || read->holder > kHolderMarked || read->recyclable > 1 ||
      read->silent > 1)
    return false;
  if (owner != -1 && !read->owner) return false;
  return std::isfinite(read->beaconRadius) && std::isfinite(read->lyingDeadline) &&
         std::isfinite(read->pickUpTime) && std::isfinite(read->respawnDelay) &&
         std::isfinite(read->respawnTime);
}

// The models of the state read.
KvClump** modelsOfState(const CollectableObject* c) {
  switch (c->object.state) {
    case kCollectableFalling:
    case kCollectableLanding:
      // A landing item gets its visible models from landThink at its next think.
      return const_cast<KvClump**>(collectableShared.empty);
    case kCollectableLying:
      return collectableModelFor(c->object.kind);
    case kCollectableHidden:
      // The same test as on entering the hidden state, so a loaded item shows the marker under the
      // same condition.
      return c->respawnTime > gameClock ? respawnMarkerModel() : nullptr;
    default:
      return nullptr;
  }
}

bool putBytes(FILE* file, const uint8_t* bytes, size_t size) {
  return std::fwrite(bytes, 1, size, file) == size;
}

}  // namespace

int64_t checkCollectablePart(const uint8_t* part, size_t available) {
  if (!part) return -1;
  // Everything is read into a throwaway record, so a snapshot can be checked before any live item
  // is touched.
  CollectableObject scratch{};
  return unpackPart(part, available, &scratch) ? int64_t(kCollectablePartBytes) : -1;
}

int64_t checkFirstCollectablePart(const uint8_t* part, size_t available) {
  if (!part || available < kCollectableCounterBytes) return -1;
  // The part is checked behind the counter, whose value may be anything. The length returned
  // includes both, so a caller can step on by it.
  const int64_t rest =
      checkCollectablePart(part + kCollectableCounterBytes, available - kCollectableCounterBytes);
  return rest < 0 ? -1 : rest + int64_t(kCollectableCounterBytes);
}

int32_t serializeCollectable(GameObject* collectable, FILE* file, int32_t writing) {
  if (!collectable || !file) return -1;
  CollectableObject* c = asCollectable(collectable);
  const bool first = collectable == &collectables[0].object;
  uint8_t bytes[kCollectableCounterBytes + kCollectablePartBytes];
  // For the first record the part begins behind the counter, for the others at the start of the
  // buffer, which has room for the longer case.
  uint8_t* part = bytes + (first ? kCollectableCounterBytes : 0);
  const size_t size = (first ? kCollectableCounterBytes : 0) + kCollectablePartBytes;
  if (writing) {
    if (first) putLittle32(bytes, collectableShared.sequence);
    if (packCollectablePart(collectable, part, kCollectablePartBytes) != kCollectablePartBytes)
      return -1;
    return putBytes(file, bytes, size) ? 0 : -1;
  }
  if (std::fread(bytes, 1, size, file) != size) return -1;
  // Starts as a copy of the live record, so whatever the part does not hold, such as the frame and
  // the cell links, survives the assignment below.
  CollectableObject read = *c;
  if (!unpackPart(part, kCollectablePartBytes, &read)) return -1;
  // The counter is taken over only once the part has passed, so a refused part changes neither it
  // nor the record.
  if (first) collectableShared.sequence = getLittle32(bytes);
  // The saved emitter names nothing now: the one the record has stops, and
  // a lying tron or serum that still hums starts again.
  stopSound(c);
  *c = read;
  // The copy has just brought in the saved emitter number, which must go before anything tries to
  // stop it.
  c->sound = -1;
  collectable->clumps = modelsOfState(c);
  if (collectable->state == kCollectableLying) startHum(c);
  return 0;
}
