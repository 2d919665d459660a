// Hits, damage and explosions: all combat goes through these. They hold
// the rules of who can be hurt, by how much, who is credited and what is
// sent in a network game, family by family. Each family keeps its own
// integer damage counter in its record (health, strength), which it tells
// the rules through familyHitFields (world/objects.h); the players and the
// bolts are read here directly.
#pragma once

#include <cstdint>

#include "engine/kv.h"

struct GameObject;

// The projectile's damage, doubled at difficulty 0 when a player fired it.
int32_t getHitDamage(const GameObject* projectile);
// counter -= getHitDamage (never past the least i32); the amount taken.
int32_t applyHitDamage(int32_t* counter, const GameObject* projectile);

// A projectile or a moving object touches another object. contacts are
// model-space points of the source (count of them) and previousFrame the
// source's frame before this frame's move: only a contact with a building
// reads them. A null source or target does nothing.
void applyWeaponHit(GameObject* source, GameObject* target, const KvV3d* contacts,
                    int32_t contactCount, const KvMatrix* previousFrame);

// Every hit on a player goes through here. push (or null) is scaled by the
// amount taken.
void damagePlayer(GameObject* player, GameObject* attacker, float amount, const KvV3d* push);

// Launches up to pieceCount projectiles from the explosion slots: the debris,
// part pieces and collectable drop of a destroyed object.
void explodeObject(GameObject* object, int32_t pieceCount);

// Places the projectile at the shooter's position plus the offset (right,
// up and facing components in the shooter's frame) and aims it at where
// the moving target will be.
void aimProjectileAt(GameObject* projectile, GameObject* shooter, GameObject* target,
                     const float offset[3]);

// One bit of generatedCollectables & mask chosen at random (one draw), or 0.
uint32_t pickGeneratedCollectable(uint32_t mask);

// Collectable bits the rules name.
enum : uint32_t {
  kDropAnyUseful = 0x1CF31E00,  // shield to allmap: no weapons
  kDropAnything = 0x1CF31FFF,   // the same with the weapons
  kDropWeapons = 0x9FF,         // plasma to nuke and freeze
  kDropSerum = 0x80000,
  kDropNukePower = 0x2000000,
  kDropFuelTank = 0x40000000,
};
