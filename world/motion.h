// Motion and collision: the few operations every family moves its objects
// with. Positions are world positions kept in [0, 64) in x and z, and every
// difference in x and z between two objects is taken the shorter way round.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/kv.h"

struct GameObject;

// Tests the object against the objects of its own cell and the three cells
// towards the nearer corner of its position, keeping to the families of
// typeMask: creatures, players, projectiles and m7met pieces by their
// spheres (with a sweep back along the facing over this frame's travel),
// turrets, plain buildings, volcanoes and bridges by their shapes. A
// projectile passes through its owner (except a kind-20 projectile in
// activity 5, a mine) and its linkRef.
//
// Without a list (hitList null) the first object touched is the result.
// With one, every object touched is put in it, up to hitCapacity - 1 of
// them, then a null; the result is null. An object outside the world
// touches nothing.
GameObject* moveObjectWithCollision(GameObject* object, uint32_t typeMask, GameObject** hitList,
                                    size_t hitCapacity);
GameObject* moveObject(GameObject* object, uint32_t typeMask);
// Moves the object along its facing by speed times the frame delta when
// move is non-zero; then, with a non-zero mask, the first object touched
// (an object that touched a player is pushed out of it), else null.
GameObject* advanceObject(GameObject* object, int32_t move, uint32_t typeMask);
// Turns frame part of the way (the frame delta times rate, at most all of
// it) towards the point and returns the distance to it (horizontal when
// keepLevel is non-zero, which also keeps the frame's up row straight up).
float turnObjectTowards(KvMatrix* frame, const KvV3d* point, float rate, int32_t keepLevel);
// Tilts the up row to the surface below the object and returns the building
// it stands on, or null; the position does not change.
GameObject* alignObjectToGround(GameObject* object);
// Up straight up, the facing levelled, right = up x facing.
void setObjectUpright(GameObject* object);
// centre = the middle of the most detailed clump's box: 1; with no clump, 0
// and centre zero.
int32_t computeObjectCentre(GameObject* object);
// Whether the segment from..to (world positions), carried into the
// building's own frame by its inverse frame, crosses one of its collision
// shapes at a fraction from 0 to 1: 1, and that shape becomes the one last
// touched. 0 for anything without shapes.
int32_t segmentCrossesBuilding(GameObject* building, const KvV3d& from, const KvV3d& to);
