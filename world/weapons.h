// Weapon fire and items: the player's vehicle fires the weapon of its weapon
// slot and uses, cycles and drops the items it carries. Every shot and every
// dropped item is a bolt record of the player's own slice of the bolt pool
// (world/bolts.h); the play screen's commands and pointer handlers call these
// for the local player, and the player's death drops everything it carries.
#pragma once

#include <cstdint>

#include "engine/kv.h"

struct GameObject;

// The game time before which the next shot waits (one for the machine: only
// the local player fires here).
extern float nextFireTime;
// The last guided missile fired, which the missile camera follows.
extern GameObject* cameraMissile;

// The weapon slots that never run out of rounds.
constexpr uint32_t kFreeWeapon = 0;
constexpr uint32_t kScatterWeapon = 5;
// Slot 9 never fires.
constexpr uint32_t kDetonatorWeapon = 9;
// The hit masks of a player's shots: every family but bolts, collectables,
// rafts, waterfalls and lightning; the mine's leaves out the plain
// buildings, the volcano and the bridges as well.
constexpr uint32_t kShotHitMask = 0xBD57F7;
constexpr uint32_t kMineHitMask = 0xBD5477;
// The item dropped when a player dies carrying rounds.
constexpr uint32_t kItemAmmunitionPack = 0x20000000;
// A nextFireTime this far ahead or more does not hold the fire back.
constexpr float kFireHoldLimit = 60.0f;

// Fires the selected weapon when allowed: at most one shot an interval, none
// while frozen, from a free record of the player's slice.
void fireWeapon(GameObject* player);
// Game units between two shots of the selected weapon.
float getFireInterval(const GameObject* player);
// Turns a projectile's direction by a small random amount (three draws).
void scatterAim(KvMatrix* matrix);

// Uses the item of the item slot: a carried collectable is thrown, a carried
// human is set down; the save item costs nothing.
void useItem(GameObject* player);
// The item slot steps to the previous (backwards) or next slot that holds
// an item; with none, it stays.
void cycleItem(GameObject* player, int32_t backwards);
// On the player's death: the rounds go in a pack, everything carried is
// dropped or set down and the counts become 0.
void dropAllCarried(GameObject* player);
// Launches a carrier bolt with one collectable (kind its kind bit, index
// its record, negative for a new one).
void dropCarried(GameObject* player, uint32_t kindBit, int32_t collectableIndex);

// The collectable kind bit that item slot drops (slot 3, the humans, and
// slot 9, the object's own kind, give 0).
uint32_t itemSlotKind(int32_t slot);

// What the items ask of the families above the world. A null entry tells
// nothing.
struct WeaponHooks {
  // A human's kind: 0 worker, 1 fighter, 2 infected.
  int32_t (*humanKind)(const GameObject* human);
};
extern WeaponHooks weaponHooks;
