// The bolt records as the world sees them: every shot, missile, mine, thrown
// item, flying debris piece and explosion is one of the 124 records of the
// bolt pool. Other code takes a record of its slot range with allocateBolt,
// fills the frame, speed, kind, owner, hit mask, damage, timer and the like,
// and starts it with setBehaviour; a started bolt is never in activity 0.
//
// The records, their operations, their models and their messages belong to
// the bolt family above the world (actors/bolt.h); the hits, the weapons and
// every family that shoots read and write the fields here.
#pragma once

#include <cstdint>

#include "engine/kv.h"
#include "world/objects.h"

constexpr uint32_t kBoltRecords = 124;

// The slot ranges of the pool, [first, end): each caller takes its bolts
// from its own range.
enum : int32_t {
  kCreatureBoltsFirst = 0,  // creatures, turrets and the boss
  kCreatureBoltsEnd = 20,
  kHumanBoltsFirst = 20,
  kHumanBoltsEnd = 40,
  kExplosionBoltsFirst = 40,  // debris, part pieces and drops
  kExplosionBoltsEnd = 60,
  kPlayerBoltsFirst = 60,  // then one slice per player to the end
};

// The behaviours (field 29): the think they choose.
enum : uint32_t {
  kBoltMainBehaviour = 0,
  kBoltCarrierBehaviour = 1,  // a thrown collectable
};
constexpr uint32_t kBoltBehaviours = 2;

// The activities (the live field): how the bolt moves.
enum BoltActivity : uint32_t {
  kBoltFree = 0,
  kBoltStraight = 1,
  kBoltFalling = 2,
  kBoltPlaced = 3,  // placed by other code (a bridge kit being laid)
  kBoltHoming = 4,
  kBoltLying = 5,  // a mine on the ground
  kBoltReturning = 6,
  kBoltExploding = 7,
};
constexpr uint32_t kBoltActivities = 8;

// The kinds the rules name; every kind is in the family's table.
enum : int32_t {
  kBoltSonic = 12,      // frees the bitten and the encased, passes through humans
  kBoltBoomerang = 19,  // returns to its owner
  kBoltMine = 20,
  kBoltSeeker = 21,  // takes its owner's lock when it hits
  kBoltSnowball = 34,
  kBoltChunkFirst = 50,  // debris chunks 50..54; 50 carries a texture
  kBoltChunkLast = 54,
  kBoltSpark = 55,    // kind 0's model, local to each machine
  kBoltCarried = 99,  // a thrown collectable
  kBoltPart = 100,    // a polygon (or all) of a destroyed object's model
};

// Kinds 50..55 and 100 (debris chunks and part pieces) live on each machine
// alone: they are never sent, and an explosion short of records takes one
// back.
inline bool isLocalBoltKind(int32_t kind) {
  return kind == kBoltPart || (kind >= kBoltChunkFirst && kind <= kBoltSpark);
}

// Activity 6's flight, and the carrier's placement of a bridge kit. They
// share words in the original layout; here each has its own, so that no
// value is ever read as the other.
struct BoltMotion {
  KvV3d velocity;       // activity 6, per time unit
  KvV3d acceleration;   // activity 6
  KvV3d ownerPosition;  // activity 6: the owner's position at the last step
  GameObject* anchor;   // the bridge being built onto
  KvV3d anchorPoint;
  float heading;  // degrees
  float startTime;
};

constexpr int32_t kParticleMaskWords = 8;

struct BoltObject {
  GameObject object;  // behaviour field 29, activity field 30 (the live field)
  int32_t kind;
  int32_t blastVariant;  // 0, 1 or 2
  float timer;           // time units left; the explosion's clock while exploding
  GameObject* owner;     // who fired it
  uint32_t hitMask;      // type codes of what it hits
  int32_t frameCount;
  int32_t damage;
  float fallSpeed;  // activity 2
  float spinAngle;  // degrees about the model's z axis each frame
  uint8_t soundDone;
  GameObject* target;      // homing target
  uint32_t item;           // carrier: the collectable kind bit
  int32_t itemIndex;       // carrier: the carried collectable record, negative none
  KvPolygon** partList;    // kind 100: the polygons of the destroyed model
  int32_t partIndex;       // kind 100: the one polygon drawn, -1 all
  KvTexture* partTexture;  // kind 50: put on its polygons while drawn
  float spinRate;          // degrees about up per animation frame
  GameObject* linkRef;     // passed through (the object just hit)
  uint32_t particles[kParticleMaskWords];
  BoltMotion motion;
};

inline BoltObject* asBolt(GameObject* object) { return reinterpret_cast<BoltObject*>(object); }
inline const BoltObject* asBolt(const GameObject* object) {
  return reinterpret_cast<const BoltObject*>(object);
}
// Bolt record index, null outside the pool or before the family registers.
GameObject* boltRecord(int32_t index);

// A record of [first, last) whose activity is 0. With none: the host or a
// single-player game stops and returns a mine of the range, looked for from
// a random record on; a network client stops and returns the first bolt
// whose timer ran out more than 12 units ago (the host's message is late).
// Otherwise null. The range is cut to the pool.
GameObject* allocateBolt(int32_t first, int32_t last);

// Player p's slice of the pool for the game's player count: records
// [60 + p k, 60 + (p + 1) k) with k 64, 32, 21, 16, 12, 10, 9, 8 for 1 to 8
// players. Returns 0 (an empty slice at 60) for a player outside the game.
int32_t playerBoltSlice(int32_t player, int32_t* first, int32_t* last);

// What the world asks of the bolt family: its state message (message 2),
// sent by the hits when a returning bolt bounces.
struct BoltHooks {
  // (bolt, sub-kind, new state, behaviour, common mask, player mask)
  void (*sendState)(GameObject* bolt, uint32_t subKind, uint32_t state, uint32_t behaviour,
                    uint32_t commonMask, uint32_t playerMask);
};
extern BoltHooks boltHooks;
