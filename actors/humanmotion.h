// The steps the human behaviours are built from: the vertex-animation
// ranges (which also set the walking speed), the walk along the city graph
// towards a target, the arrival at a route node, the ground under a human,
// the tribes' beacon areas, the trail of carried collectables and the
// searches that choose a target.
//
// Distances between positions are taken in x and z, each difference the
// shorter way round the world, unless a step says otherwise. Decisions are
// taken only where this machine is not a network client; a client runs the
// same steps without them and follows the host's messages.
#pragma once

#include <cstdint>

#include "actors/human.h"
#include "engine/kv.h"

// The squared distance between two positions in x and z, the shorter way
// round the world.
double flatSquare(const KvV3d& a, const KvV3d& b);

// ---------------------------------------------------------------------------
// Animation
// ---------------------------------------------------------------------------

// Starts the range first..last (direction 1 forward, -1 backward, 0 held)
// with the speed that goes with it: 1 when it started or the current frame
// already lies in it; 0, changing nothing, while the current range has not
// yet played to its end frame.
int32_t setHumanAnimation(HumanObject* human, uint32_t first, uint32_t last, int32_t direction,
                          float speed);
// One frame a game time unit, repeating; the end frame is always shown once.
void stepHumanAnimation(HumanObject* human);
// The range of a step of the activity's sequence: requested while animStep
// is step; when it starts, animStep becomes step + 1. 1 when it started.
int32_t requestHumanRange(HumanObject* human, uint32_t step, uint32_t first, uint32_t last,
                          int32_t direction, float speed);
// animFrame at the end frame of the current range.
void endHumanRange(HumanObject* human);

// ---------------------------------------------------------------------------
// Walking and routes
// ---------------------------------------------------------------------------

// position += facing x speed x frame delta, wrapped.
void advanceHuman(HumanObject* human);
// The height of the ground (or of a building top) under the human.
float groundHeightUnder(const HumanObject* human);
// One frame of walking towards targetPoint along the city graph: 1 when
// the human stands in its tribe's beacon area or has just joined a tribe.
int32_t humanWalkStep(HumanObject* human, float arrival);
// The next route node (none ends the route): targetPoint inside it, the
// human dropped onto the ground from height 4.0. Host only.
void setRouteNode(HumanObject* human, CityNode* node);
void onRouteNodeReached(HumanObject* human);
// A route node of the city: random, nearest to a point, or a random
// neighbour of a node (from a random start, the next non-empty slot).
// Null for a missing or empty city, or a node without neighbours.
CityNode* randomCityNode(City* city);
CityNode* nearestRouteNode(City* city, const KvV3d& point);
CityNode* randomNeighbour(CityNode* node);
// The cell walk's test of the straight way: water, or a standing building
// ahead within the segment, blocks it. context: a WalkLine.
struct WalkLine {
  KvV3d start;
  KvV3d segment;  // x and z, the shorter way round
  bool blocked;
};
int32_t checkCellBlocksWalk(WorldCell* cell, int32_t column, int32_t row, void* context);
// The target's position, plus formationOffset in behaviour 3, wrapped.
KvV3d humanGoalPoint(const HumanObject* human);

// ---------------------------------------------------------------------------
// Beacon areas and the trail
// ---------------------------------------------------------------------------

// The beacon of a tribe when it has one that is lit (state not 0).
GameObject* litBeacon(const Tribe* tribe);
uint32_t beaconState(const Tribe* tribe);
int32_t isInTribeBeaconArea(const HumanObject* human, const KvV3d& point);
Tribe* findTribeAtBeacon(const KvV3d& point, int32_t onlyCarried);
// Joins the tribe: its beacon becomes a returning human's target.
void joinTribe(HumanObject* human, Tribe* tribe);
// The tribe's beacon in state 2 when it is in state 0 (not on a client).
void lightBeaconWhenUnlit(HumanObject* human);
void dragTrail(HumanObject* human);
void releaseHumanTrail(HumanObject* human);
void letGoOfWeapon(HumanObject* human);

// ---------------------------------------------------------------------------
// Searches: the object found (and made the target), or none
// ---------------------------------------------------------------------------

GameObject* findGatherItem(HumanObject* human, int32_t inArea);
GameObject* findWeaponNearTarget(HumanObject* human, int32_t inArea);
GameObject* findFightTarget(HumanObject* human, int32_t inArea);
GameObject* findHumanPartner(HumanObject* human, int32_t inArea, int32_t sameTribe,
                             int32_t onlySeekers, int32_t keepSearching);
GameObject* findTransport(HumanObject* human, int32_t inArea);
GameObject* findSerum(HumanObject* human, int32_t inArea);
GameObject* findBasePart(HumanObject* human, int32_t inArea);
// The found object becomes the target: with a city, the node nearest to it
// is the destination; without, the human walks straight at it.
void aimHumanAt(HumanObject* human, GameObject* found);

// The host of a network game tells the clients of a change (message 8); a
// client sends only its call (sub-kind 5: first the human's index, second
// its own player's).
void sendHumanState(HumanObject* human, int32_t subKind, uint32_t commonMask, uint32_t humanMask,
                    int32_t first = 0, int32_t second = 0);
// sendHumanState with sub-kind 0 and only the human mask, in a network game.
void sendHumanFields(HumanObject* human, uint32_t humanMask);
