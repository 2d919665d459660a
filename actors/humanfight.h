// The fighters' rules (behaviour 1), which fightThink runs in its walking
// (activity 2) and arrived (activity 21) activities: a fighter hunts the
// creatures and the enemy buildings near its home, goes for whoever hurt
// it while its grudge lasts, picks up a turret collectable lying near its
// target and carries it, and fights with its fists or the turret's shots.
#pragma once

#include <cstdint>

#include "actors/human.h"

// Each returns false when it changed the activity in the walk's first step.
bool fightWalk(HumanObject* human);
bool fightArrive(HumanObject* human);

// A shot of the human at the target: a bolt of the humans' slots, a punch
// unarmed (kind 33) or a turret shot armed (kind 32). false when no bolt is
// free (no shot is made).
bool fireHumanShot(HumanObject* human, GameObject* target);

// What the fighters' shots are made of.
constexpr uint32_t kHumanShotHitMask = 0xB953F3;  // every family but humans, bolts,
                                                  // the boss, collectables, rafts,
                                                  // waterfalls, lightning, vehicles
constexpr int32_t kHumanPunchKind = 33;
constexpr int32_t kHumanTurretShotKind = 32;
