// What the world's level loader and play screen know of the players: the
// status block every player record carries, and the fields and operations
// of the player family that they read and call. The player family lives
// above the world; it fills playerHooks when it registers, and until it
// does every hook is null and the steps that need one are passed over.
#pragma once

#include <cstdint>

#include "world/objects.h"

constexpr int32_t kWeaponCount = 10;
constexpr int32_t kCarriedGroups = 10;
constexpr int32_t kCarriedSlots = 24;

// A player's status block (a heap block of the player record).
struct PlayerStatus {
  float energy;  // flight energy 0..1
  uint16_t ammo[kWeaponCount];
  uint16_t carriedCount[kCarriedGroups];
  GameObject* carried[kCarriedSlots];  // each group in its own run of slots
};

// Each carried group's run of slots.
struct CarriedGroup {
  int32_t firstSlot;
  int32_t capacity;
};
inline constexpr CarriedGroup kCarriedGroupSlots[kCarriedGroups] = {
    {0, 2}, {2, 2}, {4, 1}, {5, 5}, {10, 1}, {11, 2}, {13, 2}, {15, 5}, {20, 2}, {22, 2},
};
enum : int32_t {
  kGroupTowed = 2,   // the towed object (a beacon)
  kGroupHumans = 3,  // carried humans
  kGroupBridge = 9,  // bridge, nuke detonator and nuke power share it
};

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

// Where a player record keeps what the play screen reads and writes.
struct PlayerFields {
  uint32_t* pointerButtons;  // 0 none yet, 1 fire held, 2 the pointer steers, 3 off
  float* verticalInput;      // -1..1
  float* turnInput;          // -1..1
  uint32_t* weapon;
  uint32_t* itemSlot;
  uint32_t* score;
  uint32_t* scoreBonus;
  float* health;  // hit points
  GameObject** lockTarget;
  float* lockUntil;  // game time; negative: held
  uint32_t* endSequence;
  uint8_t* drainStarted;
  PlayerStatus* status;
};

struct PlayerHooks {
  // Fills out with the record's fields; false when it is no player record.
  bool (*fields)(GameObject* player, PlayerFields* out);
  // The change between the two forms (toForm2 1: back to the ground
  // form); 0 when refused.
  int32_t (*startTransform)(int32_t toForm2, GameObject* player);
  void (*fireWeapon)(GameObject* player);
  // The handling values back at their start (the stage's finale).
  void (*resetHandling)(GameObject* player);
};
extern PlayerHooks playerHooks;

// The record's fields, or false (out cleared) when there are none.
bool playerFieldsOf(GameObject* player, PlayerFields* out);
// The local player's record (null before the players register).
GameObject* localPlayer();
