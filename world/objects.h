// Game objects: the record that every thing in the world shares, the type
// codes of its families, the registry of their static pools, the passes over
// every record and the common shape of the behaviour and state operations.
//
// Records never come from the heap. Each family owns one static array of its
// own records, each beginning with a GameObject, and plugs it into its row of
// objectPools at start-up (the families live above the world, so the world
// reaches them only through the rows and the operation slots).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/kv.h"
#include "shell/transport.h"
#include "world/shapes.h"

struct GameObject;
struct WorldCell;

using SetBehaviourOperation = void (*)(GameObject* object, uint32_t behaviour, uint32_t state);
using SetStateOperation = void (*)(GameObject* object, uint32_t state);
using ObjectOperation = void (*)(GameObject* object);
// Returns 0 to skip the default draw of the object's clump.
using PreRenderOperation = int32_t (*)(GameObject* object, int32_t flag);

struct GameObject {
  GameObject* cellNext;  // next object of the cell's list
  GameObject* cellPrev;  // previous object of that list
  WorldCell* cell;       // the cell linked into; null while out of the world
  GameObject* drawNext;  // the 3D view's list of objects drawn with a building
  uint32_t drawData[2];  // the 3D view's ordering data
  KvMatrix* frame;       // world frame: right, up, at (the facing), position
  float speed;           // forward speed, world units per game time unit
  float turnRate;        // rate given to turnObjectTowards
  KvV3d centre;          // centre of the most detailed clump's box, model space
  float radius;          // collision radius
  float hitPoints;
  GameObject* lastAttacker;  // kill credit
  KvClump** clumps;          // three levels of detail, most detailed first
  void* parts;               // the family's part lists
  uint32_t lod;              // level of detail drawn last, 0..2
  uint32_t lodScale;         // factor on the on-screen area when choosing it
  uint32_t scoreValue;
  GameObject* groundObject;  // the building stood on at the last ground test
  uint32_t typeCode;         // one ObjectTypeCode bit
  uint16_t shadowCode;
  // The operation slots, in this order; a slot a family does not use is null.
  SetBehaviourOperation setBehaviour;
  SetStateOperation setState;
  ObjectOperation think;
  ObjectOperation reset;
  ObjectOperation release;
  ObjectOperation kill;
  PreRenderOperation preRender;
  ObjectOperation postRender;
  // Creatures keep their behaviour number here, players and static kinds
  // their state.
  union {
    uint32_t behaviour;
    uint32_t state;
  };
  // Creatures: the activity, 0 when the record is free; static kinds: the kind.
  union {
    uint32_t activity;
    uint32_t kind;
  };
};

// One bit per family; the buildings pool holds five building families.
enum ObjectTypeCode : uint32_t {
  kTypePlayer = 0x1,
  kTypeBirds = 0x2,
  kTypeHuman = 0x4,
  kTypeBolt = 0x8,
  kTypeTurret = 0x10,
  kTypeSoldier = 0x20,
  kTypeSpider = 0x40,
  kTypeBuilding = 0x80,  // plain building
  kTypeVolcano = 0x100,
  kTypeBridge = 0x200,
  kTypeBoss = 0x400,
  kTypeCollectable = 0x800,
  kTypeM7met = 0x1000,  // drifting pieces of the last world
  kTypeRaft = 0x2000,
  kTypeLizard = 0x4000,
  kTypeWaterfall = 0x8000,
  kTypeFactoryship = 0x10000,
  kTypeLightning = 0x20000,
  kTypeVehicle = 0x40000,
  kTypeMammoth = 0x80000,
  kTypeYeti = 0x100000,
  kTypeScorpion = 0x200000,
  kTypeNoFamily = 0x400000,  // bit 22 names no family
  kTypeTriceratops = 0x800000,
  kTypeBuildings = 0x1390,  // the five building codes
  kTypeEveryFamily = 0xBFFFFF,
};
constexpr int32_t kHighestTypeBit = 23;

// Rows of objectPools, in registry order.
enum : uint32_t {
  kPoolBirds,
  kPoolSoldier,
  kPoolSpider,
  kPoolHuman,
  kPoolBolt,
  kPoolBuildings,
  kPoolCollectable,
  kPoolRaft,
  kPoolLizard,
  kPoolFactoryship,
  kPoolWaterfall,
  kPoolLightning,
  kPoolVehicle,
  kPoolMammoth,
  kPoolYeti,
  kPoolScorpion,
  kPoolTriceratops,
  kPoolBoss,
  kObjectPoolCount,
};

// Which field says that a record is in use.
enum class LiveField : uint8_t { activity, state };

struct ObjectPool {
  const char* family;
  uint32_t count;  // records of the pool
  LiveField liveField;
  uint32_t typeMask;
  // Plugged in by the family (registerObjectPool); an empty row has no
  // records and is passed over by every walk.
  GameObject* records;         // the first record
  size_t stride;               // bytes from one record to the next
  ObjectOperation initialise;  // the family's pool initialiser, per record
};

extern ObjectPool objectPools[kObjectPoolCount];
// The eight player records (type code 0x1, live field state); not a row of
// objectPools.
constexpr uint32_t kPlayerRecords = 8;
extern ObjectPool playerPool;
// Players in the current game (playerCount): the session's, declared with the
// transport.

// Plugs a family's static array of count records, each stride bytes and each
// beginning with its GameObject, into pool (a row of objectPools or
// playerPool), with its pool initialiser. Null records empty the row again.
// Returns 0, changing nothing, for a pool that is neither, a count that is
// not the pool's or a stride smaller than a GameObject.
int32_t registerObjectPool(ObjectPool* pool, void* records, size_t stride, uint32_t count,
                           ObjectOperation initialise);

inline GameObject* poolRecord(const ObjectPool& pool, uint32_t index) {
  return reinterpret_cast<GameObject*>(reinterpret_cast<char*>(pool.records) + index * pool.stride);
}
// Record index of the pool, null for a negative index, one not below the
// pool's count or a pool with no records.
inline GameObject* poolRecordAt(const ObjectPool& pool, int32_t index) {
  if (!pool.records || index < 0 || uint32_t(index) >= pool.count) return nullptr;
  return poolRecord(pool, uint32_t(index));
}
// Calls visit(record) for every record of the pool, live or not, in record
// order; nothing for a pool with no records.
template <typename Visit>
void forEachRecord(const ObjectPool& pool, Visit visit) {
  if (!pool.records) return;
  for (uint32_t i = 0; i < pool.count; i++) visit(poolRecord(pool, i));
}
// Player record index (0..7), null outside or before the players register.
GameObject* playerRecord(int32_t index);

// The pool that holds a family's records: objectPools' row or playerPool;
// null for a value that is not one family's code.
ObjectPool* poolOfType(uint32_t typeCode);
// The record's live field, as its pool says.
uint32_t liveFieldValue(const ObjectPool& pool, const GameObject* object);

using ObjectCallback = int32_t (*)(GameObject* object, void* context);
// Calls callback (object, context) for every live object of the families in
// typeMask: the rows in registry order, each in record order, then the
// players in the game. A zero from the callback ends the walk at once and
// the result is 0; otherwise 1.
int32_t forEachObject(uint32_t typeMask, ObjectCallback callback, void* context);

// The pool initialiser of every record of every row (registry order, record
// order), then the player initialiser of all 8 player records.
void initialiseObjectPools();
// reset (or release) of every record of every row, then of all 8 players,
// whatever their state and whatever playerCount says.
void resetAllObjects();
void releaseAllObjects();

// The live field of the object's family (state or activity); 0 for null or
// a code that is no family.
uint32_t getObjectState(const GameObject* object);
// The think of an object whose behaviour its family does not know.
void idleThink(GameObject* object);

// Writes the frame's row r (0 right, 1 up, 2 at, 3 position) and marks the
// frame changed and no longer the identity.
void setFrameRow(KvMatrix* frame, int32_t r, const KvV3d& v);
inline KvV3d frameRow(const KvMatrix* frame, int32_t r) {
  return KvV3d{frame->m[r][0], frame->m[r][1], frame->m[r][2]};
}
inline KvV3d objectPosition(const GameObject* object) { return frameRow(object->frame, 3); }
inline void setObjectPosition(GameObject* object, const KvV3d& p) {
  setFrameRow(object->frame, 3, p);
}
// The object's position as the three floats a sound emitter follows.
inline const float* objectPositionWords(const GameObject* object) { return object->frame->m[3]; }

// With sound on, starts the sample at the importance on an emitter that
// follows the object's position: the emitter, or -1 (sound off, no frame, no
// emitter free).
int32_t startObjectSound(int32_t slot, int32_t importance, const GameObject* object);

// A family's count of initialised records: its shared data (models, scratch
// matrices, tables) is built with the first and freed with the last release.
struct FamilyShare {
  int32_t records;
};
// Counts one record in; true for the first, which builds the shared data.
bool enterFamilyShare(FamilyShare* share);
// Counts one record out; true for the one that brings the count to 0, which
// frees the shared data. A release with no record counted in does nothing
// and is false, so shared data is never freed twice.
bool leaveFamilyShare(FamilyShare* share);

// The think a behaviour number chooses: thinks[behaviour] when the family
// has one for it, idleThink otherwise (thinks[0] is the family's main think).
ObjectOperation thinkForBehaviour(const ObjectOperation* thinks, uint32_t thinkCount,
                                  uint32_t behaviour);
// The common shape of a creature's setBehaviour. Only the host decides
// behaviour: on the host of a network game sendState tells the clients (when
// given); then the think and the behaviour number are set from it; and
// unless this machine is a client, the object's setState runs with state. A
// client takes the state from the host's messages instead.
void applyCreatureBehaviour(GameObject* object, uint32_t behaviour, uint32_t state,
                            const ObjectOperation* thinks, uint32_t thinkCount,
                            SetBehaviourOperation sendState);
// A player's setBehaviour: its setState, which in a network game runs only
// for the local player's record.
void applyPlayerBehaviour(GameObject* player, uint32_t state);
// The common shape of setState: the state goes into the family's live field;
// an object coming into use is linked into the cell under its position (its
// groundObject cleared), and state 0 takes it out of the world.
void applyObjectState(GameObject* object, uint32_t state);

// What the world's own motion and ground code must learn of particular
// families' records. Each family fills its entry when it registers; a null
// entry, or one that answers 0, tells nothing.
struct ProjectileLinks {
  int32_t kind;
  GameObject* owner;    // who fired it: a projectile passes through its owner
  GameObject* linkRef;  // a further object the projectile passes through
};
struct FamilyQueries {
  int32_t (*buildingSolid)(GameObject* building, BuildingSolid* out);
  int32_t (*projectileLinks)(const GameObject* projectile, ProjectileLinks* out);
};
extern FamilyQueries familyQueries;

// A family's part lists (parts): consecutive lists of this many polygon
// pointers of its model, the unused entries null.
constexpr int32_t kPartListLength = 30;

// What the hit rules (world/hits.h) read and write of a record beyond its
// common part. The family fills what its row of the rules uses and leaves
// the rest null (or 0).
struct HitFields {
  int32_t* counter;         // the family's own damage counter (health, strength)
  int32_t partLists;        // lists of kPartListLength polygons at parts
  GameObject** carrier;     // a human: what carries it
  float* angryUntil;        // a human: the end of its grudge
  GameObject** ownTarget;   // a soldier: its target
  float* targetTime;        // a turret's target time, a yeti's targetSince
  GameObject** shotVictim;  // the boss: the last object its shots hit
  int32_t variant;          // the boss: its variant
  // The host tells the other machines of a change of the record's common
  // fields (the common mask of the object messages).
  void (*sendCommon)(GameObject* object, uint32_t commonMask);
};
using HitFieldsQuery = int32_t (*)(GameObject* object, HitFields* out);
// By objectPools row, filled by the family of the row when it registers; a
// null entry, or one that answers 0, tells nothing.
extern HitFieldsQuery familyHitFields[kObjectPoolCount];
// The object's fields, all null when its family tells nothing.
HitFields hitFieldsOf(GameObject* object);
