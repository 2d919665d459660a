// The bolt family: records, kinds, models, states, message 2 and the
// snapshot part.
#include "actors/bolt.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "actors/assets.h"
#include "actors/bytecursor.h"
#include "actors/particles.h"
#include "world/grid.h"
#include "world/levels.h"
#include "world/littleendian.h"
#include "world/motion.h"
#include "world/netmessages.h"
#include "world/objectmessages.h"
#include "world/objectref.h"
#include "world/players.h"
#include "world/playstandins.h"
#include "world/standins.h"

// Loads the bolt family's models and carries each bolt record from free through its active states
// and back, alone or in a network game. A change of behaviour picks the think function and goes on
// to setBoltState, which sends the change, starts a free record, stores the state and runs its
// entry actions. A message body is parsed and checked whole before it touches a record, and a
// snapshot part is read into a copy for the same reason. Models and tables are shared through
// boltShared; the hooks in boltOperations must be set before a bolt starts, because starting
// copies them into the record.
BoltObject bolts[kBoltRecords];
BoltShared boltShared;
FamilyShare boltShare;
BoltOperations boltOperations = {};

static_assert(kParticleWords == kParticleMaskWords);

namespace {

// Sample numbers of the flight sounds.
enum : int32_t {
  kLaserSound = 25,   // "laser3.sb"
  kLazerSound = 27,   // "lazer.sb"
  kPlasmaSound = 40,  // "plasma1.sb"
  kShotSound = 48,    // "shot3.sb"
  kBlastSound = 5,    // "blast1.sb"
  kNoSound = -1,
};

// The columns are kind, model index, flight sound, blast radius and weapon slot. A model of -1
// gives no model from boltShared, and a weapon of -1 means no round is taken back. Kind 15, for
// example, explodes with radius 0.04 and uses slot 4. Kind numbers must fit a signed byte, because
// messages carry them in one.
constexpr BoltKind kKinds[] = {
    {0, kModelLaser0, kLaserSound, 0.02f, -1},
    {1, kModelLaser1, kLaserSound, 0.02f, -1},
    {2, kModelLaser2, kLaserSound, 0.02f, -1},
    {3, kModelLaser3, kLaserSound, 0.02f, -1},
    {4, kModelLaser4, kLazerSound, 0.1f, -1},
    {10, kModelPulse, kLazerSound, 0.02f, -1},
    {11, kModelPlasma, kPlasmaSound, 0.05f, -1},
    {12, kModelSonic, kShotSound, 0.07f, 1},
    {13, kModelBlade0, kBlastSound, 0.08f, 2},
    {14, kModelScatter, kPlasmaSound, 0.08f, 3},
    {15, kModelMissile, kPlasmaSound, 0.04f, 4},
    {16, kModelCannon, kLazerSound, 0.05f, 5},
    {17, kModelSpecial, kPlasmaSound, 0.07f, 5},
    {18, kModelShell, kShotSound, 0.1f, 6},
    {19, kModelBoomerang, kShotSound, 0.05f, 8},
    {20, kModelMine, kLazerSound, 0.7f, 7},
    {21, kModelMissile, kLazerSound, 0.04f, -1},
    {22, kModelNuke, kPlasmaSound, 64.0f, -1},
    {30, kModelTurretShot, kLazerSound, 0.04f, -1},
    {31, kModelBaseShot, kLazerSound, 0.05f, -1},
    {32, kModelSpark32, kLazerSound, 0.04f, -1},
    {33, kModelSpark33, kLazerSound, 0.02f, -1},
    {34, -1, kLaserSound, 0.02f, -1},
    {50, kModelChunk0, kNoSound, 0.02f, -1},
    {51, kModelChunk0 + 1, kNoSound, 0.02f, -1},
    {52, kModelChunk0 + 2, kNoSound, 0.02f, -1},
    {53, kModelChunk0 + 3, kNoSound, 0.02f, -1},
    {54, kModelChunk0 + 4, kNoSound, 0.02f, -1},
    {55, kModelLaser0, kNoSound, 0.02f, -1},
    {99, -1, kNoSound, 0.02f, -1},
    {100, -1, kNoSound, 0.02f, -1},
};

// Kinds whose shots use up no ammunition when the host starts them.
constexpr int32_t kCannonKind = 16, kSpecialKind = 17;

constexpr float kMineRadius = 0.35f;
constexpr int32_t kMineVariant = 2;
constexpr float kResetTimer = 30.0f;
constexpr float kResetSpeed = 0.03f, kResetRadius = 0.02f, kResetTurnRate = 0.2f;
constexpr uint32_t kResetLodScale = 4096;
constexpr float kDebrisLight = 0.8f;

// The player fields of setBoltState's message, and the common mask of its
// new-state message (speed and frame).
enum : uint32_t {
  // Bit 0 is part of each value here, and present() asks for just one shared bit, so a mask of 0x1
  // selects every field. Otherwise the field's own bit decides: mask 0x4 meets kFieldOwner (0x5)
  // but not kFieldKind (0x801).
  kFieldsOfAll = 0x1,
  kFieldActivity = 0x3,
  kFieldKind = 0x801,
  kFieldOwner = 0x5,
  kFieldTarget = 0x9,
  kFieldHitMask = 0x11,
  kFieldItem = 0x21,
  kFieldTimer = 0x41,
  kFieldSpinRate = 0x81,
  kFieldDamage = 0x101,
  kFieldFallSpeed = 0x201,
  kFieldSpinAngle = 0x401,
  kFieldBridge = 0x1001,
  kFieldVelocity = 0x2001,
};
// These masks are built from the fields' own bits without bit 0; or-ing in a kField value instead
// would set bit 0 and send every field. 0x150 is 0x100 + 0x40 + 0x10: damage, timer and hit mask.
constexpr uint32_t kStartedFields = 0x150, kExplodingField = 0x800, kHomingField = 0x8;
constexpr uint32_t kSpinRateField = 0x80, kSpinAngleField = 0x400, kPlacedField = 0x1000;
constexpr uint32_t kCarrierField = 0x20;
constexpr uint32_t kNewStateCommon = 18;
// Kind (0x800) and owner (0x4): what a receiver needs to know whose new bolt this is before any
// state arrives.
constexpr uint32_t kNewBoltFields = 0x804;
constexpr uint32_t kBridgeKit = 0x800000;

bool present(uint32_t mask, uint32_t field) { return (mask & field) != 0; }

BoltObject* boltOf(GameObject* o) { return asBolt(o); }
bool isPlayer(const GameObject* o) { return o && o->typeCode == kTypePlayer; }

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

void readModels(int32_t first, int32_t count, bool inScene) {
  for (int32_t m = first; m < first + count; m++) readModelSet(boltShared.models[m], inScene);
}
void dropModels(int32_t first, int32_t count) {
  for (int32_t m = first; m < first + count; m++) dropModelSet(boltShared.models[m]);
}

// A vertex-animation table for the model, kept only when it fits both the
// buffer and the model.
void readTable(int32_t model, float* table, uint32_t capacity, int32_t vertices,
               VertexAnimationShape* shape) {
  *shape = VertexAnimationShape{0, 0};
  KvClump* clump = boltShared.models[model][0];
  // The lower clamp keeps a negative vertex count from turning into a huge unsigned limit.
  const uint32_t limit =
      clump ? uint32_t(std::clamp(KvGetClumpNumVertices(clump), 0, vertices)) : 0;
  VertexAnimationShape read{};
  if (readVertexAnimation(dataStream, table, capacity, limit, &read) && read.frames > 0 &&
      read.vertices > 0)
    *shape = read;
}

// Called once for each polygon of the chunk clump. It takes the first empty place, so the list
// must be zeroed beforehand, and polygons beyond kPartListLength are left out.
void collectChunkPolygon(KvPolygon* polygon) {
  for (int32_t i = 0; i < kPartListLength; i++)
    if (!boltShared.chunkPolygons[i]) {
      boltShared.chunkPolygons[i] = polygon;
      return;
    }
}

void loadLasers() {
  // Each read takes the next clump of the stream, so these calls must keep the order in which the
  // models lie there. The same holds for the other load functions.
  readModels(kModelLaser0, 1, true);
  readModels(kModelLaser1, 4, false);
}
void loadPulse() {
  readModels(kModelPulse, 1, false);
  readTable(kModelPulse, boltShared.pulseTable, uint32_t(std::size(boltShared.pulseTable)),
            kPulseVertices, &boltShared.pulseShape);
}
void unloadPulse() {
  dropModels(kModelPulse, 1);
  // The table keeps its old numbers after the model is gone; a shape of 0 frames marks them as
  // unusable.
  boltShared.pulseShape = VertexAnimationShape{0, 0};
}
void loadWeapons() {
  readModels(kModelBlade0, 4, false);
  readModels(kModelScatter, 2, true);
  readModels(kModelCannon, 1, false);
  readTable(kModelCannon, boltShared.cannonTable, uint32_t(std::size(boltShared.cannonTable)),
            kCannonVertices, &boltShared.cannonShape);
  readModels(kModelSpecial, 5, true);
}
void unloadWeapons() {
  // One range covers what loadWeapons reads in four calls, from the first blade model through the
  // nuke model, so these indices must stay adjacent.
  dropModels(kModelBlade0, kModelNuke - kModelBlade0 + 1);
  boltShared.cannonShape = VertexAnimationShape{0, 0};
}
void loadExplosions() {
  BoltShared& s = boltShared;
  readModels(kModelExplosion0, 16, false);
  readModels(kModelChunk0, 5, true);
  // collectChunkPolygon fills null places, so pointers left from an earlier load would block the
  // new ones.
  std::memset(s.chunkPolygons, 0, sizeof s.chunkPolygons);
  if (KvClump* chunk = s.models[kModelChunk0][0]) KvForAllPolygons(chunk, collectChunkPolygon);
  std::memset(s.debrisList, 0, sizeof s.debrisList);
  float highest = 0.0f;
  s.debrisLight = 0;
  // The bound keeps the 16.16 fixed-point result inside an int32_t: 30000 * 0.8 * 65536 is about
  // 1.57 billion. A highest light of 1.0 gives 52428. When the query fails or its value is out of
  // range, the light stays 0.
  if (KvQueryDevice(kKvQueryHighestLight, &highest, sizeof highest) && std::isfinite(highest) &&
      std::fabs(highest) < 30000.0f)
    s.debrisLight = int32_t(double(highest) * kDebrisLight * 65536.0);
  readModels(kModelSpark33, 2, false);
}
void unloadExplosions() {
  // Drops everything from the first explosion model to the end of the model list, so a model added
  // after this group would be dropped with it.
  dropModels(kModelExplosion0, kBoltModels - kModelExplosion0);
  // The listed polygons belong to the chunk clump that has just been destroyed, so the pointers
  // must not outlive it.
  std::memset(boltShared.chunkPolygons, 0, sizeof boltShared.chunkPolygons);
  std::memset(boltShared.debrisList, 0, sizeof boltShared.debrisList);
}

struct BoltGroup {
  uint32_t bit;
  int32_t steps;
  int32_t skippedSteps;
  void (*load)();
  void (*unload)();
};

// The order is that of the groups in the geometry stream. loadBoltAssets walks the array from
// front to back and steps over one marker before each group, so entries cannot be moved on their
// own.
const BoltGroup kGroups[] = {
    {kBoltContentLasers, 1, 3, loadLasers, [] { dropModels(kModelLaser0, 5); }},
    {kBoltContentPulse, 1, 0, loadPulse, unloadPulse},
    {kBoltContentPlasma, 1, 0, [] { readModels(kModelPlasma, 1, true); },
     [] { dropModels(kModelPlasma, 1); }},
    {kBoltContentSonic, 1, 0, [] { readModels(kModelSonic, 1, false); },
     [] { dropModels(kModelSonic, 1); }},
    {kBoltContentWeapons, 9, 0, loadWeapons, unloadWeapons},
    {kBoltContentTurretShots, 1, 0, [] { readModels(kModelTurretShot, 2, false); },
     [] { dropModels(kModelTurretShot, 2); }},
    {kBoltContentExplosions, 3, 0, loadExplosions, unloadExplosions},
};

uint32_t familyBits() {
  uint32_t bits = 0;
  for (const BoltGroup& g : kGroups) bits |= g.bit;
  return bits;
}

// ---------------------------------------------------------------------------
// States
// ---------------------------------------------------------------------------

// In a network game: the bolt is started now (the state it is given is not
// 0), and it is the local player's.
struct Newness {
  bool isNew;
  bool mine;
};
// Compares the record's present activity with the state it is about to get, so it has to be called
// before that state is stored. A bolt without an owner does not count as the local player's, even
// when there is no local player.
Newness newnessOf(const GameObject* bolt, uint32_t state) {
  return Newness{bolt->activity == kBoltFree && state != kBoltFree,
                 asBolt(bolt)->owner != nullptr && asBolt(bolt)->owner == localPlayer()};
}

// Every player but the owner, for another player's new bolt; else all.
uint32_t destinationFor(const GameObject* bolt, const Newness& n) {
  const GameObject* owner = asBolt(bolt)->owner;
  if (n.isNew && isPlayer(owner)) {
    const int32_t index = playerIndexOf(owner);
    // The owner has started the bolt on its own machine and must not be told to start it again.
    // With owner index 2, bit 2 (value 4) is cleared from the mask.
    if (index >= 0) return kAllPlayersMask & ~(1u << index);
  }
  return kAllPlayersMask;
}

// setBoltState and setBoltBehaviour call this before the record changes. The new state and
// behaviour are therefore passed in and travel as the last bytes of the body, while the activity
// field, if asked for, is written from the record as it still is.
void sendTo(GameObject* bolt, uint32_t destination, uint32_t subKind, uint32_t state,
            uint32_t behaviour, uint32_t commonMask, uint32_t playerMask) {
  uint8_t body[kBoltBodyMost];
  const size_t length =
      writeBoltBody(bolt, subKind, playerMask, state, behaviour, body, sizeof body);
  const int32_t index = getObjectIndex(bolt);
  // A body that did not fit has length 0 and is not sent, nor is a bolt without a pool index.
  if (length == 0 || index < 0) return;
  sendObjectMessage(kBoltMessage, destination, uint8_t(index), uint8_t(subKind), bolt, commonMask,
                    body, length);
}

// The host takes back the round a remote player's shot used.
void takeBackAmmunition(GameObject* bolt) {
  const BoltObject* b = asBolt(bolt);
  const BoltKind* k = findBoltKind(b->kind);
  // The cannon and special kinds name slot 5 in the table, so they have to be excluded by number
  // as well as by slot.
  if (!k || k->weapon < 0 || b->kind == kCannonKind || b->kind == kSpecialKind) return;
  PlayerObject* owner = asPlayer(b->owner);
  if (!owner->status || k->weapon >= kWeaponSlots) return;
  uint16_t& rounds = owner->status->ammo[k->weapon];
  // The count is an unsigned 16-bit number; taking one from 0 would give 65535 rounds.
  if (rounds > 0) rounds--;
}

void installDrawing(GameObject* bolt) {
  bolt->preRender = boltOperations.preRender;
  bolt->postRender = boltOperations.postRender;
}

// Runs once when a record leaves the free state, after the change has been sent and before the new
// activity is stored. The kind, owner and position must already be set, since the model, the
// ammunition and the grid cell are worked out from them.
void start(GameObject* bolt, const Newness& n) {
  BoltObject* b = boltOf(bolt);
  if (isNetworkHost() && n.isNew && !n.mine && isPlayer(b->owner)) takeBackAmmunition(bolt);
  b->soundDone = 0;
  // The position is wrapped before updateObjectCell runs, so that the bolt is filed under the cell
  // of its final position.
  if (bolt->frame) {
    KvV3d p = objectPosition(bolt);
    wrapPosition(&p);
    setObjectPosition(bolt, p);
  }
  updateObjectCell(bolt);
  // A part is drawn from the polygons in its partList and has no model set to look up.
  if (b->kind != kBoltPart) bolt->clumps = boltModelFor(bolt);
  // A mine gets a contact radius of 0.35 while it is active. On exploding, enter replaces that
  // with the table's 0.7, and variant 2 gives it damage 2 and a timer of 4.
  if (b->kind == kBoltMine) {
    bolt->radius = kMineRadius;
    b->blastVariant = kMineVariant;
  }
  if (b->kind == kBoltPart && b->partList && b->partList[0]) {
    // Its first listed polygon's first corner.
    const KvPolygon* first = b->partList[0];
    // A polygon may have no corners or an empty first one; the centre then stays as it was.
    if (first->vertexCount > 0 && first->vertices[0]) bolt->centre = first->vertices[0]->position;
  }
  installDrawing(bolt);
  bolt->groundObject = nullptr;
}

// The actions on entering a state. setBoltState has already stored the activity, and for kBoltFree
// the reset here clears it along with the rest of the record. States without a case need nothing
// more.
void enter(GameObject* bolt, uint32_t state) {
  BoltObject* b = boltOf(bolt);
  switch (state) {
    case kBoltFree:
      unlinkObjectFromCell(bolt->cell, bolt);
      resetBolt(bolt);
      break;
    case kBoltPlaced:
      b->motion.startTime = float(gameClock);
      break;
    case kBoltLying:
      bolt->speed = 0.0f;
      break;
    case kBoltReturning: {
      const KvV3d at = bolt->frame ? frameRow(bolt->frame, 2) : KvV3d{0, 0, 0};
      // Row 2 of the frame is the direction the bolt faces, so this is its speed along that
      // direction: facing (0, 0, 1) at speed 0.03 gives (0, 0, 0.03). Without a frame the velocity
      // is zero.
      b->motion.velocity =
          KvV3d{float(double(at.x) * bolt->speed), float(double(at.y) * bolt->speed),
                float(double(at.z) * bolt->speed)};
      b->motion.acceleration = KvV3d{0, 0, 0};
      // The owner's position is noted as the return begins; without an owner that has a frame, the
      // earlier value stays.
      if (b->owner && b->owner->frame) b->motion.ownerPosition = objectPosition(b->owner);
      break;
    }
    case kBoltExploding: {
      const BoltKind* k = findBoltKind(b->kind);
      bolt->radius = k ? k->blast : kResetRadius;
      // The variant chooses damage and duration: 0 gives 1 and 8, 1 gives 0 and 4, 2 gives 2 and
      // 4. Messages and snapshots are held to these three values.
      if (b->blastVariant == 0) {
        b->damage = 1;
        b->timer = 8.0f;
      } else if (b->blastVariant == 1) {
        b->damage = 0;
        b->timer = 4.0f;
      } else if (b->blastVariant == 2) {
        b->damage = 2;
        b->timer = 4.0f;
      }
      b->fallSpeed = 0.0f;
      b->soundDone = 0;
      // The flight model and its drawing hooks go together, so the record is no longer drawn as a
      // bolt while it explodes.
      bolt->clumps = nullptr;
      bolt->preRender = nullptr;
      bolt->postRender = nullptr;
      setObjectUpright(bolt);
      break;
    }
    default:
      break;
  }
}

bool finite(const KvV3d& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The fields of a message body, read and checked before any is applied.
struct BoltBody {
  // Fields that the mask leaves out stay zero, so applyBody must go by the mask and not by the
  // values. The last two fields are filled according to the sub-kind.
  uint32_t mask;
  uint32_t activity, behaviour;
  int32_t kind, blastVariant;
  GameObject* owner;
  GameObject* target;
  uint32_t hitMask;
  uint32_t item;
  int32_t itemIndex;
  float timer, spinRate;
  int32_t damage;
  float fallSpeed, spinAngle;
  GameObject* anchor;
  KvV3d anchorPoint;
  float heading;
  KvV3d velocity;
  uint32_t newBehaviour, newState;
};

// A reference takes a varying number of bytes, and a count of 0 means it could not be read. The
// failure is kept in the reader, which is why parseBody can ignore the return value and look at
// the flag at its end.
bool takeRef(Bytes& r, GameObject** object) {
  if (r.failed) return false;
  const size_t taken = takeMessageObjectRef(r.in + r.at, r.size - r.at, object);
  if (taken == 0) {
    r.failed = true;
    return false;
  }
  r.at += taken;
  return true;
}

// Reads the fields in the order in which writeBoltBody writes them; a field added or moved in one
// must be changed the same way in the other. Nothing outside the parsed body is changed, so a
// false result leaves the record as it was.
bool parseBody(const uint8_t* in, size_t length, uint32_t subKind, BoltBody* b) {
  Bytes r = reader(in, length);
  *b = BoltBody{};
  b->mask = r.getU32();
  const uint32_t m = b->mask;
  if (present(m, kFieldActivity)) {
    b->activity = r.getU8();
    b->behaviour = r.getU8();
    // The behaviour later selects a think function and the activity an entry action, so both must
    // lie inside their tables.
    if (b->activity >= kBoltActivities || b->behaviour >= kBoltBehaviours) return false;
  }
  if (present(m, kFieldKind)) {
    b->kind = int8_t(r.getU8());
    b->blastVariant = int8_t(r.getU8());
    if (!findBoltKind(b->kind) || b->blastVariant < 0 || b->blastVariant > 2) return false;
  }
  if (present(m, kFieldOwner)) takeRef(r, &b->owner);
  if (present(m, kFieldTarget)) takeRef(r, &b->target);
  if (present(m, kFieldHitMask)) b->hitMask = r.getU32();
  if (present(m, kFieldItem)) {
    b->item = r.getU32();
    // The byte is signed: 255 comes back as -1, which stands for no index.
    b->itemIndex = int8_t(r.getU8());
  }
  if (present(m, kFieldTimer)) b->timer = r.getF32();
  if (present(m, kFieldSpinRate)) b->spinRate = r.getF32();
  if (present(m, kFieldDamage)) b->damage = int8_t(r.getU8());
  if (present(m, kFieldFallSpeed)) b->fallSpeed = r.getF32();
  if (present(m, kFieldSpinAngle)) b->spinAngle = r.getF32();
  if (present(m, kFieldBridge)) {
    const uint32_t bridge = r.getU8();
    b->anchor = getObjectByType(kTypeBridge, int32_t(bridge));
    // The buildings pool holds every building family: the record must be
    // a bridge.
    if (b->anchor && b->anchor->typeCode != kTypeBridge) b->anchor = nullptr;
    b->anchorPoint = r.getV3();
    b->heading = r.getF32();
    // A placement has no meaning without its bridge, so the whole body is refused.
    if (!r.failed && !b->anchor) return false;
  }
  if (present(m, kFieldVelocity)) b->velocity = r.getV3();
  if (subKind == kBoltNewState) {
    b->newState = r.getU8();
    if (b->newState >= kBoltActivities) return false;
  } else if (subKind == kBoltNewBehaviour) {
    b->newBehaviour = r.getU8();
    b->newState = r.getU8();
    if (b->newBehaviour >= kBoltBehaviours || b->newState >= kBoltActivities) return false;
  } else if (subKind != kBoltFields) {
    return false;
  }
  if (r.failed) return false;
  // One NaN or infinity would spread through the motion of the bolt, so all floats are tested
  // together. Fields that were not sent are zero and pass.
  return std::isfinite(b->timer) && std::isfinite(b->spinRate) && std::isfinite(b->fallSpeed) &&
         std::isfinite(b->spinAngle) && finite(b->anchorPoint) && std::isfinite(b->heading) &&
         finite(b->velocity);
}

// Stores the sent fields first and changes the state last, because setBoltState starts the bolt
// from its kind, owner and timer. On the host that last call also passes the change on to the
// other players.
void applyBody(GameObject* bolt, const BoltBody& body, uint32_t subKind) {
  BoltObject* b = boltOf(bolt);
  const uint32_t m = body.mask;
  if (present(m, kFieldActivity)) {
    // The cell list has to let go of the record while its links are still valid; the activity is
    // then written directly, without the entry actions of setBoltState.
    if (body.activity == kBoltFree) unlinkObjectFromCell(bolt->cell, bolt);
    bolt->activity = body.activity;
    bolt->behaviour = body.behaviour;
  }
  if (present(m, kFieldKind)) {
    b->kind = body.kind;
    b->blastVariant = body.blastVariant;
  }
  if (present(m, kFieldOwner)) b->owner = body.owner;
  if (present(m, kFieldTarget)) b->target = body.target;
  if (present(m, kFieldHitMask)) b->hitMask = body.hitMask;
  if (present(m, kFieldItem)) {
    b->item = body.item;
    b->itemIndex = body.itemIndex;
  }
  if (present(m, kFieldTimer)) b->timer = body.timer;
  if (present(m, kFieldSpinRate)) b->spinRate = body.spinRate;
  if (present(m, kFieldDamage)) b->damage = body.damage;
  if (present(m, kFieldFallSpeed)) b->fallSpeed = body.fallSpeed;
  if (present(m, kFieldSpinAngle)) b->spinAngle = body.spinAngle;
  if (present(m, kFieldBridge)) {
    b->motion.anchor = body.anchor;
    b->motion.anchorPoint = body.anchorPoint;
    b->motion.heading = body.heading;
  }
  if (present(m, kFieldVelocity)) b->motion.velocity = body.velocity;
  if (subKind == kBoltNewState)
    setBoltState(bolt, body.newState);
  else if (subKind == kBoltNewBehaviour)
    setBoltBehaviour(bolt, body.newBehaviour, body.newState);
}

// ---------------------------------------------------------------------------
// The snapshot part
// ---------------------------------------------------------------------------

bool carriesBridgeKit(int32_t kind, uint32_t item) {
  // Packing, unpacking, checking and file reading all ask this one question to learn whether the
  // placement follows the fixed part, so they agree on the length.
  return kind == kBoltCarried && item == kBridgeKit;
}

// A reference word of a file: none, or a record that is there.
bool takeFileRef(Bytes& r, GameObject** object) {
  // The word -1 means no object and is accepted; any other word must name a record that exists, or
  // the part is refused.
  const int32_t word = int32_t(r.getU32());
  *object = decodeObjectRef(word);
  return word == -1 || *object != nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Interface
// ---------------------------------------------------------------------------

const BoltKind* findBoltKind(int32_t kind) {
  // Kind numbers have gaps, so the number is not an index: kind 10 is the sixth row. The null for
  // an unknown number is how messages and snapshots are refused.
  for (const BoltKind& k : kKinds)
    if (k.kind == kind) return &k;
  return nullptr;
}

KvClump** boltModelFor(const GameObject* bolt) {
  const BoltObject* b = asBolt(bolt);
  if (b->kind == kBoltCarried)
    return boltOperations.collectableModelFor ? boltOperations.collectableModelFor(b->item)
                                              : nullptr;
  if (b->kind == kBoltSnowball)
    return boltOperations.snowballModel ? boltOperations.snowballModel() : nullptr;
  const BoltKind* k = findBoltKind(b->kind);
  if (!k || k->model < 0) return nullptr;
  // A set whose first entry is empty was not loaded; the caller gets null and not three null
  // clumps.
  return boltShared.models[k->model][0] ? boltShared.models[k->model] : nullptr;
}

int32_t loadBoltAssets(const uint32_t wanted[2], int32_t pass) {
  // Worked out once before the loop, since the groups change loadedContent as they load. If no bit
  // of this family differs, no group runs and no steps are counted on the loading bar.
  const uint32_t changed = (wanted[0] ^ loadedContent[0]) & familyBits();
  for (const BoltGroup& g : kGroups) {
    // The marker is passed for unchanged groups too; otherwise the next group would read from the
    // wrong place in the stream.
    if (pass == 1) stepOverGeometryMarker();
    if (changed) runContentGroup(wanted, pass, g.bit, g.steps, g.load, g.unload, g.skippedSteps);
  }
  return 1;
}

void initBoltObject(GameObject* bolt) {
  BoltObject* b = boltOf(bolt);
  // A record counts once however often the pools are initialised: its
  // frame says it is in.
  if (!bolt->frame && enterFamilyShare(&boltShare)) buildParticlePool();
  bolt->setBehaviour = setBoltBehaviour;
  bolt->setState = setBoltState;
  bolt->think = idleThink;
  bolt->reset = resetBolt;
  bolt->release = releaseBolt;
  bolt->kill = killBolt;
  bolt->preRender = nullptr;
  bolt->postRender = nullptr;
  bolt->typeCode = kTypeBolt;
  // Created after the share test above, which takes an empty frame to mean that the record has not
  // been counted.
  if (!bolt->frame) bolt->frame = KvCreateMatrix();
  std::memset(b->particles, 0, sizeof b->particles);
}

// Offline, and for local kinds, the state follows at once. In a network game the player who fires
// a new bolt announces it and starts it at once, while a client changes just the think function
// and behaviour of other bolts and gets the state from a later message.
void setBoltBehaviour(GameObject* bolt, uint32_t behaviour, uint32_t state) {
  if (!bolt) return;
  BoltObject* b = boltOf(bolt);
  const bool tracked = inNetworkGame() && !isLocalBoltKind(b->kind);
  const Newness n = newnessOf(bolt, state);
  bool starts = true;
  if (tracked) {
    if (n.isNew && n.mine) {
      sendTo(bolt, kAllPlayersMask, kBoltNewBehaviour, state, behaviour, 0, kNewBoltFields);
    } else {
      if (isNetworkHost())
        sendTo(bolt, destinationFor(bolt, n), kBoltNewBehaviour, state, behaviour, 0,
               kNewBoltFields);
      // A client follows the host; the host waits for a player's own word
      // on its new bolt.
      if (isNetworkClient() || (n.isNew && isPlayer(b->owner))) starts = false;
    }
  }
  bolt->think = thinkForBehaviour(boltOperations.thinks, kBoltBehaviours, behaviour);
  // Stored before setBoltState runs, which reads it to decide whether the item field goes into its
  // message.
  bolt->behaviour = behaviour;
  if (starts) setBoltState(bolt, state);
}

// The order matters: the message goes out first, then a free record is started, then the activity
// is stored, then the entry actions run. Newness is taken at the top, because it can no longer be
// told once the activity has changed.
void setBoltState(GameObject* bolt, uint32_t state) {
  if (!bolt) return;
  BoltObject* b = boltOf(bolt);
  const uint32_t old = bolt->activity;
  const Newness n = newnessOf(bolt, state);
  if (inNetworkGame() && !isLocalBoltKind(b->kind)) {
    // The mask starts with what a new bolt needs and adds what the new state uses. A plain start
    // sends mask 0x150, whose body is 4 bytes of mask, 4 of hit mask, 4 of timer, 1 of damage and
    // 1 of state: 14 bytes.
    uint32_t mask = old == kBoltFree ? kStartedFields : 0;
    if (state == kBoltExploding) mask |= kExplodingField;
    if (state == kBoltHoming) mask |= kHomingField;
    // A spin of zero is left out, since a reset record holds zero already.
    if (b->spinRate != 0.0f) mask |= kSpinRateField;
    if (b->spinAngle != 0.0f) mask |= kSpinAngleField;
    if (state == kBoltPlaced) mask |= kPlacedField;
    if (bolt->behaviour == kBoltCarrierBehaviour) mask |= kCarrierField;
    if (n.isNew && n.mine)
      sendTo(bolt, kAllPlayersMask, kBoltNewState, state, 0, kNewStateCommon, mask);
    else if (isNetworkHost())
      sendTo(bolt, destinationFor(bolt, n), kBoltNewState, state, 0, kNewStateCommon, mask);
  }
  if (old == kBoltFree && state != kBoltFree) start(bolt, n);
  bolt->activity = state;
  enter(bolt, state);
  if (isNetworkHost() && n.isNew && !n.mine && isPlayer(b->owner)) {
    // The slice of a remote player keeps room for its next shot: a full
    // slice gives up one of its mines (this bolt is never taken for one).
    int32_t first, last;
    if (playerBoltSlice(playerIndexOf(b->owner), &first, &last)) {
      // The kind is set to 0 for the length of the call and then put back. The record that
      // allocateBolt finds is not used here; the call is made for the room it leaves.
      const int32_t kind = b->kind;
      b->kind = 0;
      allocateBolt(first, last);
      b->kind = kind;
    }
  }
}

// Brings the record back to its defaults for the next use. The frame, the function hooks and the
// motion fields stay; start installs the drawing hooks again, and the states that use motion fill
// it in.
void resetBolt(GameObject* bolt) {
  BoltObject* b = boltOf(bolt);
  if (bolt->frame) KvTranslateMatrix(bolt->frame, 0.0f, 0.0f, 1.0f, kKvCombineReplace);
  // Must come before the links and the cell pointer are cleared, since unlinking works from them.
  unlinkObjectFromCell(bolt->cell, bolt);
  bolt->cellNext = bolt->cellPrev = nullptr;
  bolt->cell = nullptr;
  bolt->drawNext = nullptr;
  bolt->clumps = nullptr;
  bolt->centre = KvV3d{0, 0, 0};
  bolt->typeCode = kTypeBolt;
  bolt->speed = kResetSpeed;
  bolt->radius = kResetRadius;
  bolt->turnRate = kResetTurnRate;
  bolt->lod = 0;
  bolt->lodScale = kResetLodScale;
  bolt->behaviour = 0;
  bolt->activity = 0;
  b->kind = 0;
  b->blastVariant = 0;
  b->hitMask = 0;
  b->owner = nullptr;
  b->frameCount = 0;
  b->fallSpeed = 0.0f;
  b->spinAngle = 0.0f;
  b->soundDone = 0;
  b->target = nullptr;
  b->item = 0;
  b->partList = nullptr;
  b->partTexture = nullptr;
  b->spinRate = 0.0f;
  b->linkRef = nullptr;
  b->timer = kResetTimer;
  b->damage = 1;
  b->partIndex = -1;
  b->itemIndex = 0;
  // Hands the bolt's particles back to the shared pool, so a record that goes free does not keep
  // them.
  releaseParticles(b->particles);
}

// The counterpart of initBoltObject. The particles are released before the family share is left,
// because the last record to leave frees the pool they belong to.
void releaseBolt(GameObject* bolt) {
  BoltObject* b = boltOf(bolt);
  unlinkObjectFromCell(bolt->cell, bolt);
  releaseParticles(b->particles);
  if (bolt->frame) KvDestroyMatrix(bolt->frame);
  // An empty frame tells initBoltObject to count the record again and to create a new matrix.
  bolt->frame = nullptr;
  bolt->typeCode = 0;
  if (leaveFamilyShare(&boltShare)) freeParticlePool();
}

// On a client this does nothing; the explosion arrives as a state message from the host.
void killBolt(GameObject* bolt) {
  if (bolt && bolt->setState && !isNetworkClient()) bolt->setState(bolt, kBoltExploding);
}

// For anything but a bolt the result is 0 and out is left untouched.
int32_t boltProjectileLinks(const GameObject* projectile, ProjectileLinks* out) {
  if (!projectile || !out || projectile->typeCode != kTypeBolt) return 0;
  const BoltObject* b = asBolt(projectile);
  *out = ProjectileLinks{b->kind, b->owner, b->linkRef};
  return 1;
}

// Writes the mask, the chosen fields and then the state bytes of the sub-kind, in the order
// parseBody reads them. A body that does not fit gives 0, so a shortened one is not sent.
size_t writeBoltBody(const GameObject* bolt, uint32_t subKind, uint32_t playerMask, uint32_t state,
                     uint32_t behaviour, uint8_t* out, size_t room) {
  if (!bolt || !out) return 0;
  const BoltObject* b = asBolt(bolt);
  Bytes w = writer(out, room);
  const uint32_t m = playerMask;
  w.u32(m);
  if (present(m, kFieldActivity)) {
    w.u8(bolt->activity);
    w.u8(bolt->behaviour);
  }
  if (present(m, kFieldKind)) {
    w.u8(uint8_t(int8_t(b->kind)));
    w.u8(uint8_t(int8_t(b->blastVariant)));
  }
  // References are written straight into the buffer by another function, so the writer's position
  // and failure flag have to be kept up by hand.
  const auto ref = [&](const GameObject* object) {
    if (w.failed) return;
    const size_t n = putMessageObjectRef(out + w.at, room - w.at, object);
    if (n == 0)
      w.failed = true;
    else
      w.at += n;
  };
  if (present(m, kFieldOwner)) ref(b->owner);
  if (present(m, kFieldTarget)) ref(b->target);
  if (present(m, kFieldHitMask)) w.u32(b->hitMask);
  if (present(m, kFieldItem)) {
    w.u32(b->item);
    w.u8(uint8_t(int8_t(b->itemIndex)));
  }
  if (present(m, kFieldTimer)) w.f32(b->timer);
  if (present(m, kFieldSpinRate)) w.f32(b->spinRate);
  if (present(m, kFieldDamage)) w.u8(uint8_t(int8_t(b->damage)));
  if (present(m, kFieldFallSpeed)) w.f32(b->fallSpeed);
  if (present(m, kFieldSpinAngle)) w.f32(b->spinAngle);
  if (present(m, kFieldBridge)) {
    const int32_t index = b->motion.anchor && b->motion.anchor->typeCode == kTypeBridge
                              ? getObjectIndex(b->motion.anchor)
                              : -1;
    // The bridge index travels in one byte, with 255 for no bridge, so 254 is the highest index
    // that can be sent.
    w.u8(index >= 0 && index < 255 ? uint32_t(index) : 255u);
    w.v3(b->motion.anchorPoint);
    w.f32(b->motion.heading);
  }
  if (present(m, kFieldVelocity)) w.v3(b->motion.velocity);
  if (subKind == kBoltNewState) {
    w.u8(state);
  } else if (subKind == kBoltNewBehaviour) {
    w.u8(behaviour);
    w.u8(state);
  }
  return w.failed ? 0 : w.at;
}

namespace {

// The bolt a body from player sender speaks of, with the body read into
// parsed; null when the body is to be dropped.
GameObject* takeBoltState(const uint8_t* body, size_t length, uint32_t subKind, uint32_t index,
                          int32_t sender, BoltBody* parsed) {
  if (!inNetworkGame() || !body || index >= kBoltRecords) return nullptr;
  GameObject* bolt = boltRecord(int32_t(index));
  if (!bolt) return nullptr;
  // Parsed before the sender is checked, because the owner that the check needs may be in the body
  // itself.
  if (!parseBody(body, length, subKind, parsed)) return nullptr;
  if (isNetworkHost() && sender != currentLocalPlayerIndex()) {
    // A client speaks only of its own new bolts: of its slice, its own.
    int32_t first, last;
    // The slice runs from first up to but not including last.
    if (!playerBoltSlice(sender, &first, &last) || int32_t(index) < first || int32_t(index) >= last)
      return nullptr;
    // A new bolt's behaviour message carries the owner, while the state message after it does not;
    // for that one the owner already stored in the record is used.
    const GameObject* owner =
        present(parsed->mask, kFieldOwner) ? parsed->owner : asBolt(bolt)->owner;
    if (!owner || owner != playerRecord(sender)) return nullptr;
  }
  return bolt;
}

}  // namespace

// Takes a body without the common object fields. A result of 0 means it was dropped and the record
// was not changed.
int32_t receiveBoltState(const uint8_t* body, size_t length, uint32_t subKind, uint32_t index,
                         int32_t sender) {
  BoltBody parsed;
  GameObject* bolt = takeBoltState(body, length, subKind, index, sender, &parsed);
  if (!bolt) return 0;
  applyBody(bolt, parsed, subKind);
  return 1;
}

void receiveBoltMessage(const NetMessage& message) {
  ObjectCommonFields common;
  int32_t at = 0;
  if (!takeObjectCommon(message.object, message.payload, message.length, &at, &common)) return;
  BoltBody parsed;
  // The first argument is the bolt's index and the second the sub-kind, as sendTo passes them. The
  // body begins where the common fields end.
  GameObject* bolt = takeBoltState(message.payload + at, size_t(message.length - at), message.arg2,
                                   message.arg1, message.sender, &parsed);
  if (!bolt) return;
  // The fields come first: the body's new state starts the bolt where they
  // put it.
  applyObjectCommon(bolt, common);
  applyBody(bolt, parsed, message.arg2);
}

// Tells every player about a state without changing the bolt here; setBoltState does both.
void sendBoltState(GameObject* bolt, uint32_t subKind, uint32_t state, uint32_t behaviour,
                   uint32_t commonMask, uint32_t playerMask) {
  if (!bolt) return;
  sendTo(bolt, kAllPlayersMask, subKind, state, behaviour, commonMask, playerMask);
}

// Writes a fixed part whose fields add up to 69 bytes, then 24 more for a bridge kit or 36 for a
// boomerang. checkBoltPart and serializeBolt use byte offsets into this layout, so a change of
// order or size has to be made there too.
size_t packBoltPart(const GameObject* bolt, uint8_t* out, size_t room) {
  if (!bolt || !out) return 0;
  const BoltObject* b = asBolt(bolt);
  Bytes w = writer(out, room);
  w.u32(bolt->behaviour);
  w.u32(bolt->activity);
  w.u32(uint32_t(b->kind));
  w.u32(uint32_t(b->blastVariant));
  w.f32(b->timer);
  w.u32(uint32_t(encodeObjectRef(b->owner)));
  w.u32(b->hitMask);
  w.u32(uint32_t(b->frameCount));
  w.u32(uint32_t(b->damage));
  w.f32(b->fallSpeed);
  w.f32(b->spinAngle);
  // The one single-byte field; it puts the words after it at odd offsets, such as the target at 45
  // and the item at 49.
  w.u8(b->soundDone);
  w.u32(uint32_t(encodeObjectRef(b->target)));
  w.u32(b->item);
  w.u32(uint32_t(b->itemIndex));
  w.u32(b->item);
  w.f32(b->spinRate);
  w.u32(uint32_t(encodeObjectRef(b->linkRef)));
  if (carriesBridgeKit(b->kind, b->item)) {
    w.u32(uint32_t(encodeObjectRef(b->motion.anchor)));
    w.v3(b->motion.anchorPoint);
    w.f32(b->motion.heading);
    w.f32(b->motion.startTime);
  } else if (b->kind == kBoltBoomerang) {
    w.v3(b->motion.velocity);
    w.v3(b->motion.acceleration);
    w.v3(b->motion.ownerPosition);
  }
  return w.failed ? 0 : w.at;
}

// Returns the number of bytes used, or -1 with the record unchanged.
int64_t unpackBoltPart(GameObject* bolt, const uint8_t* in, size_t available) {
  if (!bolt || !in) return -1;
  Bytes r = reader(in, available);
  // The copy starts from the present record so that what the part does not carry, such as the
  // frame and the cell links, survives when it is written back.
  BoltObject read = *asBolt(bolt);
  GameObject& o = read.object;
  o.behaviour = r.getU32();
  o.activity = r.getU32();
  read.kind = int32_t(r.getU32());
  read.blastVariant = int32_t(r.getU32());
  read.timer = r.getF32();
  bool refs = takeFileRef(r, &read.owner);
  read.hitMask = r.getU32();
  read.frameCount = int32_t(r.getU32());
  read.damage = int32_t(r.getU32());
  read.fallSpeed = r.getF32();
  read.spinAngle = r.getF32();
  read.soundDone = uint8_t(r.getU8());
  // The call stands on the left of && so that the word is read even after an earlier reference has
  // failed; otherwise the fields after it would be read from the wrong place.
  refs = takeFileRef(r, &read.target) && refs;
  read.item = r.getU32();
  read.itemIndex = int32_t(r.getU32());
  r.getU32();  // the item again
  read.spinRate = r.getF32();
  refs = takeFileRef(r, &read.linkRef) && refs;
  if (carriesBridgeKit(read.kind, read.item)) {
    refs = takeFileRef(r, &read.motion.anchor) && refs;
    read.motion.anchorPoint = r.getV3();
    read.motion.heading = r.getF32();
    read.motion.startTime = r.getF32();
  } else if (read.kind == kBoltBoomerang) {
    read.motion.velocity = r.getV3();
    read.motion.acceleration = r.getV3();
    read.motion.ownerPosition = r.getV3();
  }
  if (r.failed || !refs) return -1;
  if (!findBoltKind(read.kind) || read.blastVariant < 0 || read.blastVariant > 2 ||
      o.activity >= kBoltActivities || o.behaviour >= kBoltBehaviours)
    return -1;
  // A negative index means no collectable and passes; any other must lie inside the collectable
  // pool.
  if (read.itemIndex >= 0 && uint32_t(read.itemIndex) >= objectPools[kPoolCollectable].count)
    return -1;
  *asBolt(bolt) = read;
  // Comes after the copy back, since boltModelFor looks at the record's new kind and item.
  bolt->clumps = read.kind == kBoltPart ? nullptr : boltModelFor(bolt);
  bolt->think = thinkForBehaviour(boltOperations.thinks, kBoltBehaviours, o.behaviour);
  // A bolt in flight draws again; a free or exploding one has no hooks.
  if (o.activity == kBoltFree || o.activity == kBoltExploding) {
    bolt->preRender = nullptr;
    bolt->postRender = nullptr;
  } else {
    installDrawing(bolt);
  }
  return int64_t(r.at);
}

int64_t checkBoltPart(const uint8_t* part, size_t available) {
  // Read into a record of no pool, which takes the hooks and models the
  // part names and is then forgotten.
  BoltObject scratch{};
  const int64_t length = unpackBoltPart(&scratch.object, part, available);
  if (length < 0) return -1;
  // The timer, the fall speed, the spin angle, the spin rate, and the
  // flight or the kit's placement after the fixed part.
  for (size_t at : {size_t(16), size_t(36), size_t(40), size_t(61)})
    if (!std::isfinite(getLittleFloat(part + at))) return -1;
  const bool kit = carriesBridgeKit(scratch.kind, scratch.item);
  // A bridge kit's tail opens with a reference word, which is not a float and is skipped: its
  // floats start at 73 and end before 93. A boomerang's nine floats start right at 69, and for
  // other bolts the loop does not run.
  for (size_t at = kBoltPartBytes + (kit ? 4 : 0); at < size_t(length); at += 4)
    if (!std::isfinite(getLittleFloat(part + at))) return -1;
  return length;
}

// Returns 0 when the whole part was written or read and -1 otherwise. A read that fails has still
// moved the file on, though the bolt keeps its old values.
int32_t serializeBolt(GameObject* bolt, FILE* file, int32_t writing) {
  if (!bolt || !file) return -1;
  uint8_t bytes[kBoltPartMost];
  if (writing) {
    const size_t n = packBoltPart(bolt, bytes, sizeof bytes);
    return n != 0 && std::fwrite(bytes, 1, n, file) == n ? 0 : -1;
  }
  if (std::fread(bytes, 1, kBoltPartBytes, file) != kBoltPartBytes) return -1;
  // The kind and the item say what follows.
  const int32_t kind = int32_t(getLittle32(bytes + 8));
  // Offset 49 is eleven words (44 bytes), the single sound byte and the target word, as
  // packBoltPart lays them out.
  const uint32_t item = getLittle32(bytes + 49);
  // A bridge kit adds a reference, a point, a heading and a start time (4 + 12 + 4 + 4 = 24); a
  // boomerang adds three vectors of 12 bytes.
  size_t extra = carriesBridgeKit(kind, item) ? 24 : kind == kBoltBoomerang ? 36 : 0;
  if (extra && std::fread(bytes + kBoltPartBytes, 1, extra, file) != extra) return -1;
  return unpackBoltPart(bolt, bytes, kBoltPartBytes + extra) < 0 ? -1 : 0;
}
