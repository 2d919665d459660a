// The bolt family: the 124 bolt records (world/bolts.h), the kinds with
// their models, sounds, blast radii and weapons, the loader of the
// projectile models, the operation slots with the activities and their
// changes, the state message (message 2) and the snapshot part. The family
// builds the particle pool with its first record.
//
// What a bolt does each frame and how it is drawn are in actors/boltflight.h,
// plugged into boltOperations when the families register.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/kv.h"
#include "world/bolts.h"
#include "world/datafile.h"
#include "world/netmessages.h"

extern BoltObject bolts[kBoltRecords];

// Content word 0 bits of the family, one group of models each.
enum : uint32_t {
  kBoltContentLasers = 1u << 7,        // kinds 0 (and 55), 1, 2, 3, 4
  kBoltContentPulse = 1u << 8,         // kind 10 and its vertex animation
  kBoltContentPlasma = 1u << 9,        // kind 11
  kBoltContentSonic = 1u << 10,        // kind 12
  kBoltContentWeapons = 1u << 11,      // kinds 13 to 22
  kBoltContentTurretShots = 1u << 12,  // kinds 30, 31
  kBoltContentExplosions = 1u << 29,   // the explosions, debris 50..54, sparks 32, 33
};

// The model sets of the family, in the order the geometry file holds them.
enum BoltModel : int32_t {
  kModelLaser0,  // kinds 0 and 55
  kModelLaser1,
  kModelLaser2,
  kModelLaser3,
  kModelLaser4,
  kModelPulse,  // kind 10
  kModelPlasma,
  kModelSonic,
  kModelBlade0,  // kind 13's four frames
  kModelBlade3 = kModelBlade0 + 3,
  kModelScatter,  // kind 14
  kModelMissile,  // kinds 15 and 21
  kModelCannon,   // kind 16
  kModelSpecial,  // 17
  kModelShell,    // 18
  kModelBoomerang,
  kModelMine,
  kModelNuke,  // 22
  kModelTurretShot,
  kModelBaseShot,    // 31
  kModelExplosion0,  // 8 of variant 0, 4 of variant 1, 4 of variant 2
  kModelExplosionLast = kModelExplosion0 + 15,
  kModelChunk0,  // kinds 50..54
  kModelChunkLast = kModelChunk0 + 4,
  kModelSpark33,
  kModelSpark32,
  kBoltModels,
};

// One row of the kinds table.
struct BoltKind {
  int32_t kind;
  int32_t model;   // a BoltModel; -1: another family's (34, 99) or the object's (100)
  int32_t sound;   // started on the first flight frame; -1 none
  float blast;     // the radius while exploding
  int32_t weapon;  // the ammunition slot a remote player's shot uses up; -1 none
};
// The row of a kind, null for a kind that is not in the table.
const BoltKind* findBoltKind(int32_t kind);

constexpr int32_t kPulseVertices = 8;   // kind 10's table
constexpr int32_t kCannonVertices = 4;  // kind 16's table
constexpr int32_t kAnimationFrames = 64;

// What the 124 records share: the particle pool comes with the first
// initialised record; the models, tables and lists with the loader.
struct BoltShared {
  KvClump* models[kBoltModels][3];
  float pulseTable[kAnimationFrames * kPulseVertices * 3];
  VertexAnimationShape pulseShape;  // the frames and vertices read; 0 without a table
  float cannonTable[kAnimationFrames * kCannonVertices * 3];
  VertexAnimationShape cannonShape;
  KvPolygon* chunkPolygons[kPartListLength + 1];  // kind 50's, null-ended
  KvPolygon* debrisList[2];                       // the one polygon a part piece draws, null-ended
  int32_t debrisLight;                            // 16.16: the light of a part piece's triangles
};
extern BoltShared boltShared;
extern FamilyShare boltShare;

// The fields of a collectable record that a landing thrown item writes.
struct LandingFields {
  float* respawnDelay;  // -1: no copy returns
  float* respawnTime;
  uint32_t* recyclable;
  uint32_t* silent;
  float* pickUpTime;
  uint16_t* bundle;  // the ten ammunition counts of an ammunition pack
};

// What the family's later parts and other families plug in. A null entry
// tells nothing: without the collectables a thrown item finds no record to
// land as (the record for a new item is the collectables' allocateCollectable
// of levelHooks), without the rope bridges a bridge kit finds no anchor.
struct BoltOperations {
  ObjectOperation thinks[kBoltBehaviours];  // main, carrier; null: the idle think
  PreRenderOperation preRender;             // installed while a bolt flies
  ObjectOperation postRender;
  // The carried collectable's model (kind 99) and the yeti's snowball (34).
  KvClump** (*collectableModelFor)(uint32_t item);
  KvClump** (*snowballModel)();
  // A collectable's landing fields: 1 with out filled, 0 when it tells none.
  int32_t (*landingFields)(GameObject* collectable, LandingFields* out);
  // The rope bridges: the piece a landed bridge kit builds onto (or null),
  // the model it shows on its way, its frame at the fraction t of the way
  // from where it landed, and the end of the way.
  GameObject* (*findBridgeAnchor)(GameObject* kit);
  KvClump** (*bridgePieceModel)(GameObject* kit, GameObject* anchor);
  void (*moveBridgePieceIntoPlace)(GameObject* kit, GameObject* anchor, const KvV3d* start,
                                   float heading, float t);
  int32_t (*completeBridgePiece)(GameObject* kit, GameObject* anchor);
};
extern BoltOperations boltOperations;

// The loader step: seven groups, each opened by its marker.
int32_t loadBoltAssets(const uint32_t wanted[2], int32_t pass);

// The pool initialiser of each of the 124 records: the first builds the
// particle pool; each gets its slots, a frame and an empty particle mask.
void initBoltObject(GameObject* bolt);
void setBoltBehaviour(GameObject* bolt, uint32_t behaviour, uint32_t state);
void setBoltState(GameObject* bolt, uint32_t state);
void resetBolt(GameObject* bolt);
void releaseBolt(GameObject* bolt);
void killBolt(GameObject* bolt);
// What the motion code asks: the kind, the owner and linkRef.
int32_t boltProjectileLinks(const GameObject* projectile, ProjectileLinks* out);
// The model set of the bolt's kind, null when it has none.
KvClump** boltModelFor(const GameObject* bolt);

// ---------------------------------------------------------------------------
// Message 2
// ---------------------------------------------------------------------------

// Type 2; argument 1 the bolt's index, argument 2 the sub-kind: 0 fields
// only, 1 a new state (setBoltState), 2 a behaviour and a state
// (setBoltBehaviour). The body follows the common fields of the common
// mask: a u32 player mask, the fields it names, then the sub-kind's bytes.
constexpr int32_t kBoltMessage = 2;
enum : uint32_t { kBoltFields = 0, kBoltNewState = 1, kBoltNewBehaviour = 2 };
constexpr size_t kBoltBodyMost = 4 + 61 + 2;

// Writes the body into out (room bytes): its length, 0 when it does not fit.
size_t writeBoltBody(const GameObject* bolt, uint32_t subKind, uint32_t playerMask, uint32_t state,
                     uint32_t behaviour, uint8_t* out, size_t room);
// The body of a message from player sender for bolt index: 1 when it was
// taken, 0 when it was dropped whole (nothing changes): outside a network
// game, for an index past the pool, a kind, blast variant, activity,
// behaviour or new state outside its table, a float that is not finite, a
// body shorter than its mask asks, a bridge index naming no bridge; and on
// the host, for a bolt outside the sender's slice or owned by another.
int32_t receiveBoltState(const uint8_t* body, size_t length, uint32_t subKind, uint32_t index,
                         int32_t sender);
// Message 2 as the dispatcher hands it (the handler of its slot): the
// common fields, then the body, both dropped when either is.
void receiveBoltMessage(const NetMessage& message);
// Sends the bolt's state to every player.
void sendBoltState(GameObject* bolt, uint32_t subKind, uint32_t state, uint32_t behaviour,
                   uint32_t commonMask, uint32_t playerMask);

// ---------------------------------------------------------------------------
// The snapshot part
// ---------------------------------------------------------------------------

// 69 bytes, 24 more for a bridge kit being carried (kind 99 with item
// 0x800000), 36 more for a boomerang (kind 19).
constexpr size_t kBoltPartBytes = 69;
constexpr size_t kBoltPartMost = kBoltPartBytes + 36;
size_t packBoltPart(const GameObject* bolt, uint8_t* out, size_t room);
// Reads a part from the available bytes: the bytes taken, or -1 (the
// record untouched) when they end first or hold a kind, variant, activity
// or behaviour outside the tables, or a reference or item index naming no
// record.
int64_t unpackBoltPart(GameObject* bolt, const uint8_t* in, size_t available);
// The part at the file's position, after the common part: 0, or -1.
int32_t serializeBolt(GameObject* bolt, FILE* file, int32_t writing);
// Looks at a part without taking it: its length, or -1 when unpackBoltPart
// would refuse it or a number in it is not finite.
int64_t checkBoltPart(const uint8_t* part, size_t available);
