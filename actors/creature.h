// Ground creatures: the one shape of the five families that walk on the
// terrain (yetis, triceratops, mammoths, scorpions and lizards). Each is a
// family of its own with its own pool, model, sounds, message type and
// snapshot part; what they share is written once here and driven by each
// family's row of creatureTypes:
//
//   the loader of the family's model, vertex animation and sounds; the pool
//   initialiser, reset and release; the behaviour choice and the entering
//   and leaving of the world (liveCreatureCount); the kill; the animated
//   drawing; one movement step, the settling on the ground, the city
//   routes and the wander points; the lure goals, the lure check and the
//   scared rule; the attack music and the roar; the message of each family
//   and its snapshot part.
//
// A family's own behaviours plug into its row of creatureThinks; until they
// are here, the main behaviour waits (idleThink) and the lured and scared
// behaviours follow their tron with the shared lure think.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "actors/arcsteering.h"
#include "engine/kv.h"
#include "world/cities.h"
#include "world/datafile.h"
#include "world/netmessages.h"
#include "world/objects.h"

enum CreatureKind : int32_t {
  kCreatureYeti,
  kCreatureTriceratops,
  kCreatureMammoth,
  kCreatureScorpion,
  kCreatureLizard,
  kCreatureKinds,
};

constexpr uint32_t kMostCreatureRecords = 15;
constexpr uint32_t kMostCreatureBehaviours = 4;

// The record of every ground creature. behaviour and activity are the
// common fields; the family's own words follow the shared ones.
struct CreatureObject {
  GameObject object;
  float animPosition;  // yeti, scorpion: frame number and fraction
  int32_t animFrame;   // the others: the frame, drawn modulo the frame count
  KvV3d goal;          // where the creature walks
  int32_t health;
  GameObject* lure;  // target, lure or prey: the tron in the lure behaviours
  // points[0] the waypoint, [1] the leg direction, [2] the goal when the
  // route was planned; next is the route's target node.
  RouteState route;
  uint32_t turning;
  uint32_t spare;  // kept for the snapshot record
  // The yeti's.
  float rollAngle;
  int32_t snowballs;
  float targetSince;
  float nextChaseTime;
  // The triceratops's and the mammoth's.
  float restUntil;
  // The scorpion's.
  uint32_t attackPending;
  uint32_t circleSide;
  // The lizard's.
  uint32_t phase;
  float phaseStart;
  float activityUntil;
  KvV3d fromPoint;  // the route point the current leg starts from
  float avengeUntil;
  WaypointSteering steering;
};

// A family's records.
extern CreatureObject yetis[6];
extern CreatureObject triceratopses[5];
extern CreatureObject mammoths[5];
extern CreatureObject scorpions[10];
extern CreatureObject lizards[15];

struct CreatureSample {
  const char* name;
  int32_t slot;
};

// The fields of the snapshot parts, each 4 bytes but the goal and the
// lizard's from point (12), the route (48) and the steering block (120).
enum class CreatureField : uint8_t {
  behaviour,
  activity,
  animPosition,
  animFrame,
  spare,
  goal,
  health,
  lure,
  route,
  turning,
  rollAngle,
  snowballs,
  targetSince,
  nextChaseTime,
  restUntil,
  attackPending,
  circleSide,
  phase,
  phaseStart,
  steering,
  activityUntil,
  fromPoint,
  avengeUntil,
};
constexpr int32_t kMostCreatureFields = 13;

// What the fifth group of a family's message carries.
enum class CreatureExtra : uint8_t { nothing, animPosition, trackedTarget };

// A family's row: its constants, where it plugs in, and its differences
// from the common shape.
struct CreatureType {
  const char* name;
  uint32_t typeCode;
  uint32_t poolRow;
  CreatureObject* records;
  uint32_t recordCount;
  int32_t geometryFamily;
  int32_t snapshotGroup;
  int32_t syncGroup;
  uint8_t message;
  int32_t contentWord;
  uint32_t contentBit;
  float speed, turnRate, radius, hitPoints;
  int32_t health;
  uint32_t scoreValue;  // the yeti sets none (its reset leaves the field)
  bool setsScore;
  uint32_t frames, vertices;  // the vertex animation
  float footSpread;
  CreatureSample samples[2];
  int32_t sampleCount;
  int32_t deathSound;
  uint32_t behaviours;  // count; others choose idleThink
  uint32_t lured, scared;
  uint32_t activities;   // count, the free one included
  bool framePosition;    // animFrame kept as a position (animPosition)
  bool dropsOntoGoal;    // enters dropped onto its goal (else jittered by its y)
  bool lureGoalAtState;  // the lure goals are set by setState (else by setBehaviour)
  bool followsSilentTron;
  bool arcSteering;        // on a route the facing follows the waypoint arc
  bool roars;              // sound 41 at each movement step (the yeti: its main think)
  bool settleRoutes;       // the settling starts or follows the route
  bool secondModel;        // a second clump after the table (the yeti's snowball)
  uint32_t clearsLureFor;  // behaviours (bits) whose choice clears the lure
  uint32_t collisionMask;
  uint32_t stateTypeMask;  // the host's state message (sub-kind 1)
  uint32_t enterTypeMask;  // with the position message of a jittered entry
  CreatureExtra extra;
  CreatureField fields[kMostCreatureFields];
  int32_t fieldCount;
};
extern const CreatureType creatureTypes[kCreatureKinds];

// What a family's records share while they are in use: the model and its
// level-of-detail set (the same clump three times), the second model, the
// vertex animation and its shape as read, the three part lists, the foot
// points and the scratch frame.
struct CreatureShared {
  KvClump* model[3];
  KvClump* secondModel[3];
  float* animation;
  VertexAnimationShape shape;
  KvPolygon* parts[3][kPartListLength];
  KvV3d feet[4];
  KvMatrix* scratch;
  FamilyShare share;
};
extern CreatureShared creatureShared[kCreatureKinds];

// The think of each behaviour of each family.
extern ObjectOperation creatureThinks[kCreatureKinds][kMostCreatureBehaviours];

// The family of a record (by its type code), -1 for none of the five; the
// record's creature part, null for anything that is not one.
int32_t creatureKindOf(const GameObject* object);
CreatureObject* creaturePart(GameObject* object);
const CreatureObject* creaturePart(const GameObject* object);
inline CreatureObject* asCreature(GameObject* object) {
  return reinterpret_cast<CreatureObject*>(object);
}

// ---------------------------------------------------------------------------
// Loading and the record's life
// ---------------------------------------------------------------------------

// The family's loader step: its marker (consumed whatever the bit says), then,
// when the family's bit changed, the load (model, table, part lists,
// samples; one step of the loading bar on both passes) or the unload.
int32_t loadCreatureAssets(int32_t kind, const uint32_t wanted[2], int32_t pass);
int32_t loadYetiAssets(const uint32_t wanted[2], int32_t pass);
int32_t loadTriceratopsAssets(const uint32_t wanted[2], int32_t pass);
int32_t loadMammothAssets(const uint32_t wanted[2], int32_t pass);
int32_t loadScorpionAssets(const uint32_t wanted[2], int32_t pass);
int32_t loadLizardAssets(const uint32_t wanted[2], int32_t pass);
// The polygon's tag puts it into a part list of the family's (100..199 the
// first, 200..299 the second, 300..399 the third), while the list has room.
void sortCreaturePolygon(KvPolygon* polygon, void* shared);

void initCreatureObject(GameObject* creature);
void resetCreature(GameObject* creature);
void releaseCreature(GameObject* creature);
void setCreatureBehaviour(GameObject* creature, uint32_t behaviour, uint32_t state);
void setCreatureState(GameObject* creature, uint32_t state);
void killCreature(GameObject* creature);
int32_t creaturePreRender(GameObject* creature, int32_t flag);
// The level's goal line: the point the record enters the world at, (a, c, b)
// of the line, b giving the entry's spread (or drop height).
void setCreatureGoal(GameObject* creature, const KvV3d* goal);
// The think a behaviour chooses for the record's family.
ObjectOperation creatureThinkFor(const GameObject* creature, uint32_t behaviour);

// The vertex table's frame to draw: the truncated position (yeti,
// scorpion) or the integer frame modulo the frame count; -1 when there is
// none (no table, a position that is not a number or lies outside it).
int32_t creatureDrawnFrame(const GameObject* creature);

// ---------------------------------------------------------------------------
// Moving
// ---------------------------------------------------------------------------

// A route is followed: a city with both its nodes.
bool followingRoute(const CreatureObject* creature);
// One step toward the point: the distance to it.
float moveCreatureTowards(GameObject* creature, const KvV3d& point);
void settleCreatureOnGround(GameObject* creature);
void startCreatureRoute(GameObject* creature);
void followCreatureRoute(GameObject* creature);
bool hasReachedWaypoint(const GameObject* creature);
// The neighbour a node takes toward the target node of its city; null when
// there is no link.
CityNode* nextRouteNode(const City* city, const CityNode* from, const CityNode* to);
// The wander point of the yeti and the scorpion (spread, least squared
// distance), and the others' (spread 4.0, + 0.5 a retry); both into goal.
// A level without a cell off surface kind 1 near enough keeps the last
// point after kWanderTries.
constexpr int32_t kWanderTries = 64;
void pickWanderPoint(GameObject* creature, float spread, float leastSquare);
void pickCreatureWanderPoint(GameObject* creature);

// The goal toward the lure, or away from it (at least 32 units).
void setLuredGoal(GameObject* creature);
void setScaredGoal(GameObject* creature);
// The host's check that the lure still lures: false (the lure dropped and
// the creature back in behaviour 0) when it does not.
bool checkCreatureLure(GameObject* creature);
// The shared think of the lured and scared behaviours.
void creatureLureThink(GameObject* creature);
// The attack music: the target is the local player within 5 units.
void raiseAttackMusic(GameObject* creature, const GameObject* target);
void maybeRoar(GameObject* creature);

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

enum : uint32_t {
  kCreatureFields = 0,
  kCreatureNewState = 1,
  kCreatureNewBehaviour = 2,
  kCreatureKill = 3,
};
enum : uint32_t {
  kCreatureMaskEvery = 0x1,
  kCreatureMaskActivity = 0x2,
  kCreatureMaskGoal = 0x4,
  kCreatureMaskLure = 0x8,
  kCreatureMaskRoute = 0x10,
  kCreatureMaskExtra = 0x20,
};
constexpr size_t kCreatureBodyMost = 96;

// The body after the common fields: its length, 0 when it does not fit.
size_t writeCreatureBody(const GameObject* creature, uint32_t subKind, uint32_t state,
                         uint32_t behaviour, uint32_t typeMask, uint8_t* out, size_t room);
// In a network game: the family's message queued with the batch to every
// player (the netSenders' creature entries).
void sendCreatureState(GameObject* creature, int32_t subKind, uint32_t state, uint32_t behaviour,
                       uint32_t commonMask, uint32_t typeMask);
// The dispatcher's slot of all five types, in a network game only. Dropped
// whole, nothing changed, for common fields the layer refuses, a body
// shorter than its mask asks, a sub-kind above 3, an activity or state
// outside the family's, a number that is not finite, or a route naming a
// city beyond the table or a node beyond its city.
void receiveCreatureState(const NetMessage& message);

// ---------------------------------------------------------------------------
// The snapshot part
// ---------------------------------------------------------------------------

// The part's length for the family.
size_t creaturePartBytes(int32_t kind);
size_t packCreaturePart(const GameObject* creature, uint8_t* out, size_t room);
int32_t serializeCreature(GameObject* creature, FILE* file, int32_t writing);
// Per family: looks at a part without taking it: its length, or -1.
int64_t checkCreaturePart(int32_t kind, const uint8_t* part, size_t available);
int64_t checkYetiPart(const uint8_t* part, size_t available);
int64_t checkTriceratopsPart(const uint8_t* part, size_t available);
int64_t checkMammothPart(const uint8_t* part, size_t available);
int64_t checkScorpionPart(const uint8_t* part, size_t available);
int64_t checkLizardPart(const uint8_t* part, size_t available);

// What the hit rules read of a creature: its health, its three part lists
// and (the yeti) the time its target was chosen.
int32_t creatureHitFields(GameObject* creature, HitFields* out);

// The families plugged into the world (registration).
int32_t registerCreatureFamilies();
void unregisterCreatureFamilies();
