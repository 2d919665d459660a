// The player records as the world sees them: the player part behind the
// common GameObject, its status block and its network bookkeeping, and the
// form change that the keys, the player's think and the play frame ask for.
//
// The eight records themselves, their operations and their motion belong to
// the player family above the world (actors/player.h); the play screen, the
// camera and the displays read and write the fields here.
#pragma once

#include <cstdint>

#include "engine/kv.h"
#include "world/objects.h"

// The player states (the live field).
enum PlayerState : uint32_t {
  kPlayerOut = 0,            // not in play: not drawn, in no cell
  kPlayerGround = 1,         // the ground form, on its tracks
  kPlayerMorphToGround = 2,  // changing into the ground form
  kPlayerMorphToAir = 3,     // changing into the air form
  kPlayerAir = 4,            // the air form
  kPlayerDestroyed = 5,      // waiting for the respawn time
  kPlayerArriving = 6,       // waiting for the camera to come near
};

// The carried objects: ten groups, each a fixed run of the 24 slots.
constexpr int32_t kCarriedGroups = 10;
constexpr int32_t kCarriedSlots = 24;
struct CarriedGroup {
  int32_t first;     // slot of the group's first object
  int32_t capacity;  // slots of the run
};
inline constexpr CarriedGroup kCarriedGroupRuns[kCarriedGroups] = {
    {0, 2}, {2, 2}, {4, 1}, {5, 5}, {10, 1}, {11, 2}, {13, 2}, {15, 5}, {20, 2}, {22, 2},
};
enum : int32_t {
  kCarriedTowed = 2,  // the towed object, which follows the player
  kCarriedHumans = 3,
  kCarriedDelivery = 5,   // handed in at an item hoop
  kCarriedSaveItems = 7,  // used up by saving into a numbered slot
  kCarriedBridge = 9,     // bridge and the two nuclear parts share the run
};

constexpr int32_t kWeaponSlots = 10;

// Collectable kind bits the play screen and the level loader name.
enum : uint32_t {
  kItemAtron = 0x10000,
  kItemRtron = 0x20000,
  kItemSerum = 0x80000,
  kItemGate = 0x100000,
  kItemTurret = 0x200000,
  kItemGlider = 0x400000,
  kItemBridge = 0x800000,
  kItemNukeDetonator = 0x1000000,
  kItemNukePower = 0x2000000,
  kItemSave = 0x4000000,
};

// One per player record, on the heap. Its snapshot image is 140 bytes, with
// the carried objects as object references.
struct PlayerStatus {
  float energy;  // flight energy 0..1
  uint16_t ammo[kWeaponSlots];
  uint16_t carriedCount[kCarriedGroups];
  GameObject* carried[kCarriedSlots];
};

// The carried objects of a group, never past the group's run of slots
// (the count may come from a file or a message); 0 without a block.
inline int32_t carriedCount(const PlayerStatus* s, int32_t group) {
  if (!s) return 0;
  const int32_t n = s->carriedCount[group];
  return n < kCarriedGroupRuns[group].capacity ? n : kCarriedGroupRuns[group].capacity;
}
// Object i of the group (i below its count).
inline GameObject* carriedAt(const PlayerStatus* s, int32_t group, int32_t i) {
  return s->carried[kCarriedGroupRuns[group].first + i];
}

// One per player record, on the heap: what the network layer keeps of the
// player's arrivals.
struct PlayerLinkBlock {
  uint32_t newSample;    // a frame or position arrived this frame
  uint32_t sampleCount;  // arrivals so far
  KvMatrix* matrices[3];
  // The game times the last three arrivals were sent at (the sender's
  // clock less its level's start), oldest first.
  float timeStamps[3];
};

struct PlayerObject {
  GameObject object;        // state is the live field
  uint32_t pointerButtons;  // 0 none yet, 1 fire held, 2 the pointer steers, 3 steering off
  uint32_t morphStep;       // frames drawn in the current morph state
  float pitch;              // ground: aim elevation -1..1; air: smoothed pitch input
  float verticalInput;      // -1..1, -1 up (the pointer at the top)
  float turn;               // smoothed turn; the exit flight's clock
  float turnInput;          // -1..1, -1 left
  float trackPhase;         // distance and turning of the tracks
  float throttle;           // 0..throttleMax
  float throttleRate;       // added per time unit while thrust is held
  float throttleMax;
  float topSpeed;  // where thrust fades to nothing
  uint32_t weapon;
  uint32_t itemSlot;
  uint8_t thrustInput;  // 1 forward, 255 backward, 0 none
  uint8_t pickUpHumans;
  uint8_t onWater;   // the ground form floats
  uint8_t altInput;  // the alternative-control key is held
  uint32_t score;
  uint32_t scoreBonus;
  float health;  // 100 when whole
  int32_t shakeCount;
  int32_t deathCount;
  KvV3d velocity;  // world units per time unit
  KvV3d spin;      // ground form: axis times radians per time unit
  PlayerStatus* status;
  float frozenUntil;
  float protectedUntil;
  float respawnTime;
  GameObject* lockTarget;
  float lockUntil;  // negative: no expiry
  int8_t nextHoop;
  int8_t hoopStep;
  int32_t engineSound;   // emitter, -1 when none
  uint32_t endSequence;  // the exit flight runs (or a network player died)
  uint8_t drainStarted;
  uint8_t pickUpLocked;
  uint8_t team;    // 8: none
  uint8_t colour;  // 0..7
  uint8_t ownDelivered;
  uint8_t teamDelivered;
  int32_t attackers;
  PlayerLinkBlock* link;
  uint32_t particles[8];  // the dust particles' allocation mask
};

inline PlayerObject* asPlayer(GameObject* object) {
  return reinterpret_cast<PlayerObject*>(object);
}
inline const PlayerObject* asPlayer(const GameObject* object) {
  return reinterpret_cast<const PlayerObject*>(object);
}
// Player record index (0..7) as its player part, null when none.
inline PlayerObject* playerObject(int32_t index) {
  GameObject* record = playerRecord(index);
  return record ? asPlayer(record) : nullptr;
}
// 0..7 for a player record, -1 for anything else.
int32_t playerIndexOf(const GameObject* object);

// The least energy with which the air form can be taken.
constexpr float kLeastFlightEnergy = 0.001f;

// The form change: toForm2 1 turns the player towards the ground form
// (state 2), 0 towards the air form (state 3). Refused (0) for the air form
// below the least energy and for the ground form on the last level; another
// machine's player is left alone (1). With sound on the change sounds at
// the player.
int32_t startPlayerTransform(int32_t toForm2, GameObject* player);

// Puts the player at start position entry of the level (translated to its
// x and z, on the terrain, turned by its angle about the y axis). Nothing
// for an entry the level does not have.
void placeAtStartPosition(GameObject* player, int32_t entry);
// A network game's respawn: the motion, inputs, timers, lock and attackers
// cleared, health 100, the pointer steering, a random start position of
// the level (one draw of the random sequence), then state 6.
void respawnPlayer(GameObject* player);

// The local player's record (null before the players register).
GameObject* localPlayer();
// The local player's part, null when there is none or its status block is
// not allocated yet.
PlayerObject* localPlayerWithStatus();

// The paint colours 0..7 of the players' teams and colours (red, green,
// blue); the map and the radar mark the teams in them.
inline constexpr float kPaintColours[8][3] = {
    {1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0.5f, 0, 0.5f}, {1, 0.5f, 0}, {1, 0, 1},
};

// What the world calls of the player family above it.
struct PlayerHooks {
  void (*fireWeapon)(GameObject* player);
  // The handling values back at their start (the stage's finale).
  void (*resetHandling)(GameObject* player);
  // 1 while the raised top speed of a thrust press is in force (the
  // display's speed scale then has six segments).
  int32_t (*isFast)(const GameObject* player);
};
extern PlayerHooks playerHooks;
