// Collectables: the items that lie in the world, fall from the sky, hide
// in buildings and wait to come back, and that the players pick up. The 40
// records of the pool, their kinds (one bit of the item mask each) and
// models with the loader, the handing out of records with the recycling of
// old ones, the states and the think of each, the state message (message
// 4) and the snapshot part.
//
// What a touch does to the player, the copy that returns after a pick-up,
// and the trons and beacons acting on creatures are in actors/pickups.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/kv.h"
#include "world/netmessages.h"
#include "world/objects.h"
#include "world/players.h"

constexpr uint32_t kCollectableRecords = 40;

// The states (the live field).
enum CollectableState : uint32_t {
  kCollectableFree = 0,
  kCollectableFalling = 1,  // from the sky beside a player; nothing is drawn
  kCollectableLanding = 2,  // one frame on the machine that decides
  kCollectableLying = 3,
  kCollectableHidden = 4,   // waiting to respawn, or a beacon waiting for a creature
  kCollectableCarried = 5,  // in a player's status block, in no cell
};
constexpr uint32_t kCollectableStates = 6;

// The kinds: one bit each, the same bits as the level description's names
// and the players' inventories.
enum : uint32_t {
  kKindPlasma = 0x1,
  kKindSonic = 0x2,
  kKindMultim = 0x4,
  kKindHomingm = 0x8,
  kKindScatter = 0x10,
  kKindCannon = 0x20,
  kKindMine = 0x40,
  kKindSpecial = 0x80,
  kKindNuke = 0x100,
  kKindShield = 0x200,
  kKindHealth = 0x400,
  kKindFreeze = 0x800,
  kKindFuel = 0x1000,
  kKindAtron = 0x10000,
  kKindRtron = 0x20000,
  kKindBeacon = 0x40000,
  kKindSerum = 0x80000,
  kKindGate = 0x100000,
  kKindTurret = 0x200000,
  kKindGlider = 0x400000,
  kKindBridge = 0x800000,
  kKindBombDetonator = 0x1000000,
  kKindBombPower = 0x2000000,
  kKindSave = 0x4000000,
  kKindInvince = 0x8000000,
  kKindAllmap = 0x10000000,
  kKindBundle = 0x20000000,  // a player's dropped ammunition
  kKindFueltank = 0x40000000,
};

// Content word 0 bit of the family's models.
constexpr uint32_t kCollectableContent = 1u << 14;
// Models 1..28 are the kinds', model 29 the respawn marker.
constexpr int32_t kCollectableModels = 29;
constexpr int32_t kRespawnMarkerModel = 29;
constexpr int32_t kCollectableLoadSteps = 5;

// The holder word: none, or the mark of a holder that keeps no object.
constexpr uint32_t kHolderNone = 0;
constexpr uint32_t kHolderMarked = 1;

struct CollectableObject {
  GameObject object;  // state is the live field, kind the item bit
  uint32_t spare;     // always 0; saved, sent and copied on respawn
  int32_t landingCount;
  uint32_t sequence;              // the allocation stamp
  float beaconRadius;             // a squared horizontal distance
  float lyingDeadline;            // a tron or serum acts until then
  float pickUpTime;               // nobody picks the item up before then
  uint32_t recyclable;            // 1: allocateCollectable may take it back while it lies
  uint32_t holder;                // kHolderNone or kHolderMarked
  uint32_t silent;                // 1: no tron sound and no tron effect
  int32_t sound;                  // the emitter of the tron or serum sound, -1 none
  GameObject* owner;              // the building the item is concealed in
  float respawnDelay;             // time units from a pick-up until a copy returns; -1 never
  float respawnTime;              // when a waiting copy returns
  uint16_t bundle[kWeaponSlots];  // a bundle's ammunition counts
};

extern CollectableObject collectables[kCollectableRecords];

inline CollectableObject* asCollectable(GameObject* object) {
  return reinterpret_cast<CollectableObject*>(object);
}
inline const CollectableObject* asCollectable(const GameObject* object) {
  return reinterpret_cast<const CollectableObject*>(object);
}
// The record's collectable part; null for anything that is not one of the
// family's records.
CollectableObject* collectablePart(GameObject* object);
const CollectableObject* collectablePart(const GameObject* object);

// What the records share: the 29 model sets, the set that is never filled
// (what a falling item draws: nothing) and the sequence counter.
struct CollectableShared {
  KvClump* models[kCollectableModels][3];
  KvClump* empty[3];
  uint32_t sequence;
};
extern CollectableShared collectableShared;
extern FamilyShare collectableShare;

// The loader step: the family's marker, then with bit 14 wanted the 29
// models in model order (5 steps of the loading bar).
int32_t loadCollectableAssets(const uint32_t wanted[2], int32_t pass);
// The model number (1..28) of a kind, 0 for a value that is no kind with a
// model.
int32_t collectableModelNumber(uint32_t kind);
// The kind's model set, null for a kind without a model.
KvClump** collectableModelFor(uint32_t kind);
// The fields a thrown item sets when it lands as this collectable: 1 with
// out filled, 0 for an object that is not one of the collectables' records.
struct LandingFields;
int32_t collectableLandingFields(GameObject* object, LandingFields* out);
KvClump** respawnMarkerModel();

// A record for a new item: the first free one with a new stamp; else the
// lying, recyclable one of the smallest stamp below 0x40000000, freed first
// and stamped again; else null.
GameObject* allocateCollectable();
// The level's marks: a tribe's beacon radius, and an item it places (not
// recyclable, silent, concealed in owner when given, its respawn delay).
void setBeaconRadius(GameObject* beacon, float radius);
void setPlacedCollectable(GameObject* item, GameObject* owner, float respawnDelay);
// The stage is over: a picked-up item never returns.
void neverRespawn(GameObject* collectable);
// Letting go of a held item: no holder, recyclable again.
void letGoCollectable(GameObject* item);

void initCollectableObject(GameObject* collectable);
void resetCollectable(GameObject* collectable);
void releaseCollectable(GameObject* collectable);
void killCollectable(GameObject* collectable);
int32_t collectablePreRender(GameObject* collectable, int32_t flag);
void setCollectableState(GameObject* collectable, uint32_t state);
void collectableThink(GameObject* collectable);
// The turn of a lying tron or a waiting copy: about its own y axis by
// (until - game clock) / 24 times the frame delta degrees.
void spinCollectable(GameObject* collectable, float until);

// ---------------------------------------------------------------------------
// Message 4
// ---------------------------------------------------------------------------

// Type 4; argument 1 the record's index, argument 2 the sub-kind: 0 fields
// only, 1 a new state, 3 the kill. After the common fields of the common
// mask: a u32 collectable mask and the fields it names, in this order (bit
// 0 names them all): 0x2 the state (i8), 0x4 the kind, 0x8 the spare, 0x10
// the lying deadline, 0x20 the pick-up time, 0x40 the holder, 0x80 the
// silent flag, 0x100 the sequence (4 bytes each); for sub-kind 1 the new
// state (i8).
constexpr uint8_t kCollectableMessage = kNetCollectableState;
enum : uint32_t { kCollectableFields = 0, kCollectableNewState = 1, kCollectableKill = 3 };
enum : uint32_t {
  kCollectableMaskEvery = 0x1,
  kCollectableMaskState = 0x2,
  kCollectableMaskKind = 0x4,
  kCollectableMaskSpare = 0x8,
  kCollectableMaskDeadline = 0x10,
  kCollectableMaskPickUpTime = 0x20,
  kCollectableMaskHolder = 0x40,
  kCollectableMaskSilent = 0x80,
  kCollectableMaskSequence = 0x100,
};
constexpr size_t kCollectableBodyMost = 4 + 1 + 7 * 4 + 1;

// The body after the common fields: its length, 0 when it does not fit.
size_t writeCollectableBody(const GameObject* collectable, uint32_t subKind, uint32_t state,
                            uint32_t collectableMask, uint8_t* out, size_t room);
// In a network game: the message queued with the batch to every player.
void sendCollectableState(GameObject* collectable, uint32_t subKind, uint32_t state,
                          uint32_t behaviour, uint32_t commonMask, uint32_t collectableMask);
// Dispatcher slot 4, in a network game only: dropped whole (nothing
// changes) for common fields the layer refuses, a body shorter than its
// mask asks, a sub-kind other than 0, 1 and 3, or a state or new state
// outside 0..5. Otherwise the common fields, the fields of the mask, then
// the new state or the kill.
void receiveCollectableState(const NetMessage& message);

// ---------------------------------------------------------------------------
// The snapshot part
// ---------------------------------------------------------------------------

// 80 bytes after the common part, little-endian: the state, kind, spare,
// landing count, sequence, beacon radius, lying deadline, pick-up time,
// recyclable, holder, silent flag and sound (4 bytes each), the owner (an
// object reference), the respawn delay and time, the ten bundle counts (u16
// each). The first record's part begins with the family's sequence counter
// (4 bytes more).
constexpr size_t kCollectablePartBytes = 80;
constexpr size_t kCollectableCounterBytes = 4;
size_t packCollectablePart(const GameObject* collectable, uint8_t* out, size_t room);
// The part at the file's position: 0, or -1 when the file fails or ends, or
// the part holds a value outside its range (nothing changes then). Reading
// rebinds the models of the state, drops the saved emitter and starts the
// sound of a lying tron or serum that is not silent again.
int32_t serializeCollectable(GameObject* collectable, FILE* file, int32_t writing);
// Looks at a part (the first record's with its counter) without taking it:
// its length, or -1 when the bytes end first, the state lies outside 0..5,
// the holder, recyclable or silent word is neither 0 nor 1, the owner names
// no record or a time is not a number.
int64_t checkCollectablePart(const uint8_t* part, size_t available);
int64_t checkFirstCollectablePart(const uint8_t* part, size_t available);
