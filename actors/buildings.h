// The buildings: every fixed structure of a level in one pool of 110
// records (huts, towers, rocks and trees of the world sets, oil rigs, a
// pump, rope bridges, the bridge, the volcano, the hoops, the two turrets,
// the alien base and the last world's ship and drifting pieces). A record's
// type code says which of the five building families it belongs to; its
// kind chooses the model and what is special about it.
//
// This file holds the record, the kinds with their type names, the model
// sets and their loader, the pool operations, the placement with its
// collision shapes and drawing hooks, the states with their think and
// kill, the snapshot part and message 3. Turrets aim and fire, and rope
// bridges grow, elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/kv.h"
#include "world/datafile.h"
#include "world/netmessages.h"
#include "world/objects.h"
#include "world/shapes.h"

constexpr uint32_t kBuildingRecords = 110;

// The states (the live field).
enum BuildingState : uint32_t {
  kBuildingFree = 0,
  kBuildingStanding = 1,
  kBuildingCollapsing = 2,  // 4 frames, showing the rubble
  kBuildingDestroyed = 3,   // rubble
  kBuildingGivenOut = 4,    // a hoop whose time ran out
  kBuildingOpen = 5,        // a hoop opened at the end of the stage
};
constexpr uint32_t kBuildingStates = 6;

// Kinds the family's rules name.
enum : int32_t {
  kKindHoop = 0,
  kKindRig1 = 1,
  kKindRig4 = 2,
  kKindWindmill = 24,     // "m2win": six frames of 28 vertices
  kKindTree = 27,         // "m2tree": eight frames of 162 vertices
  kKindRopeEndWest = 28,  // world 2's rope-bridge pieces
  kKindRopeWest = 29,
  kKindPump = 35,
  kKindRopeEndEast = 54,  // world 5's
  kKindRopeEast = 55,
  kKindLab = 62,
  kKindShipHoop = 70,  // the last world's hoop
  kKindShipBack = 71,
  kKindShipEnd = 72,
  kKindShipWingRight = 74,
  kKindMetFirst = 75,  // m7met1..m7met5
  kKindMetLast = 79,
  kKindBaseAerial = 80,
  kKindBaseCentre = 82,
  kKindBaseCorner = 83,
};
constexpr int32_t kBuildingKinds = 84;  // the building model table
constexpr int32_t kTurretKinds = 2;     // 0 the alien turret, 1 the base gun
enum : int32_t { kTurretAlien = 0, kTurretBaseGun = 1 };
constexpr int32_t kTurretArms = 8;
constexpr int32_t kFlameClumps = 8;
// Lists of kPartListLength polygons: kinds 0..9 and 80..83 have their own,
// kinds 10..79 share ten by kind modulo 10 (one world set at a time).
constexpr int32_t kBuildingPartLists = 24;
constexpr int32_t kMostShapes = 6;

constexpr int32_t kWindmillFrames = 6, kWindmillVertices = 28;
constexpr int32_t kTreeFrames = 8, kTreeVertices = 162;

// Strength at or above this is never damaged.
constexpr int32_t kUndamaged = 10000;

// The draw flags.
enum : uint8_t {
  kDrawSkirt = 0x01,
  kDrawBurning = 0x02,
  kDrawTurretArms = 0x04,
  kDrawFlameTexture = 0x08,
  kDrawHoopTexture = 0x10,
  kDrawVertexAnimation = 0x20,
};

struct BuildingObject {
  GameObject object;  // state (field 29) is the live field, kind field 30
  int32_t strength;
  // Before placement: x, the height code and z in the minimum, the heading
  // (degrees) in the maximum's y; afterwards the world box of the model,
  // its minimum's y lowered by 1.0.
  KvV3d boxMin, boxMax;
  // The foundation skirt: the model box's four bottom corners on the
  // terrain, then the same four where the building stands. Held in the
  // record, so that it needs nothing from the heap.
  KvV3d skirt[8];
  int32_t collapseCount;   // frames spent collapsing
  int32_t countdown;       // frames to the next shot or eruption
  CollisionShape* shapes;  // heap, owned by the record
  uint32_t shapeCount;
  uint32_t touchedShape;   // written by the motion code
  KvMatrix* inverseFrame;  // world to model, made at placement
  uint32_t order;          // a hoop's number in the hoop list, from 1
  float fireTime;          // time units of burning left
  uint8_t drawFlags;
  float exhaustTime;      // a hoop gives out at this game time
  float barrelPitch;      // turrets
  KvMatrix* barrelFrame;  // turrets: the gun arms' frame while placed
  int32_t searchCountdown;
  GameObject* target;
  float targetTime;
  GameObject* dependants;  // the first of the records this one depends on
  uint32_t dependantCount;
  GameObject* drawList;  // objects standing on it, drawn with it this frame
  KvV3d topNormal;       // the plane of the last shape made
  float topDistance;
};

extern BuildingObject buildings[kBuildingRecords];
inline BuildingObject* asBuilding(GameObject* object) {
  return reinterpret_cast<BuildingObject*>(object);
}
inline const BuildingObject* asBuilding(const GameObject* object) {
  return reinterpret_cast<const BuildingObject*>(object);
}
// Record index, null outside the pool.
GameObject* buildingRecord(int32_t index);
inline bool isBuildingRecord(const GameObject* object) {
  return object && object >= &buildings[0].object &&
         object <= &buildings[kBuildingRecords - 1].object;
}

// ---------------------------------------------------------------------------
// Kinds and type names
// ---------------------------------------------------------------------------

// A row of the level description's type names, in the order they are tried.
struct BuildingTypeName {
  const char* name;
  size_t compared;  // characters compared (the terminator may count)
  bool exactCase;
  uint32_t typeCode;
  int32_t kind;  // -1: not set
  int32_t strength;
  float heightCode;
};
// The row a type name matches (the first that does), null for none.
const BuildingTypeName* findBuildingTypeName(const char* name);
// The level reader's hook: the record from its type name and position.
void fillBuilding(GameObject* building, const char* typeName, float x, float z, float heading);

// Turret kinds: used by the turrets' aim and fire, and by the arms' recoil.
struct TurretKind {
  float muzzleHeight;
  float range, rangeSquared;
  int32_t damage;
  float shotSpeed;
  int32_t shotKind;
};
extern const TurretKind kTurretKindTable[kTurretKinds];

// ---------------------------------------------------------------------------
// The models
// ---------------------------------------------------------------------------

// Content bits, word 0 and word 1, one group of models each.
enum : uint32_t {
  kBuildingContentBridge = 1u << 2,   // word 0
  kBuildingContentVolcano = 1u << 3,  // word 0
  kBuildingContentHoop = 1u << 4,     // word 0: the hoop, rubble, flames, "FLAME"
  kBuildingContentTurret = 1u << 26,  // word 0: the alien turret
  kBuildingContentWorld1 = 1u << 3,   // word 1
  kBuildingContentWorld2 = 1u << 4,   // word 1
  kBuildingContentWorld3 = 1u << 5,   // word 1
  kBuildingContentWorld4 = 1u << 6,   // word 1
  kBuildingContentWorld5 = 1u << 7,   // word 1
  kBuildingContentWorld6 = 1u << 8,   // word 1
  kBuildingContentBase = 1u << 9,     // word 1: the base gun and the base
  kBuildingContentRigs = 1u << 18,    // word 1
  kBuildingContentWorld7 = 1u << 19,  // word 1
};
constexpr int32_t kBuildingGroups = 13;

// What the 110 records share: the tables cleared by the first initialised
// record, the models and textures kept by the loader.
struct BuildingShared {
  KvClump* models[kBuildingKinds][3];
  KvClump* turretModels[kTurretKinds][3];
  KvClump* turretArms[kTurretArms];
  KvClump* bridge[3];
  KvClump* volcano[3];
  KvClump* rubble[3];
  KvClump* flames[kFlameClumps];
  KvPolygon* partLists[kBuildingPartLists][kPartListLength];
  KvClump* partListSource[kBuildingPartLists];  // the clump each list was gathered from
  float windmillTable[kWindmillFrames * kWindmillVertices * 3];
  VertexAnimationShape windmillShape;  // frames 0 without a table
  float treeTable[kTreeFrames * kTreeVertices * 3];
  VertexAnimationShape treeShape;
  KvTexture* hoopTexture;  // 3 frames
  KvTexture* flameTexture;
  KvRaster* fireRaster;  // the fire effect's, while it is in the list
  KvTexture* factTexture;
  KvTexture* badhoopTexture;
};
extern BuildingShared buildingShared;
extern FamilyShare buildingShare;

// The loader step: thirteen groups, each opened by its marker.
int32_t loadBuildingAssets(const uint32_t wanted[2], int32_t pass);
// The model set a record shows for its state and type; null for none.
KvClump** buildingModelFor(const GameObject* building);
// The part list of a kind, null for a kind outside the table.
KvPolygon** buildingPartList(int32_t kind);

// ---------------------------------------------------------------------------
// The pool
// ---------------------------------------------------------------------------

void initBuildingObject(GameObject* building);
void resetBuilding(GameObject* building);
void releaseBuilding(GameObject* building);
// The first record whose state is 0; null when all are in use.
GameObject* findFreeBuilding();

// What the world's motion, hit and view code ask of a building.
int32_t buildingSolid(GameObject* building, BuildingSolid* out);
int32_t buildingHitFields(GameObject* object, HitFields* out);
GameObject* buildingCarrierOf(GameObject* object);
GameObject** buildingAttachmentList(GameObject* carrier);

// ---------------------------------------------------------------------------
// Placement, shapes and drawing
// ---------------------------------------------------------------------------

// The placement modes of the height codes -1..-4 (any other code is a
// literal height).
enum : int32_t {
  kPlaceHighestCornerSkirted = 1,
  kPlaceHighestCorner = 2,
  kPlaceTiltedSkirted = 3,
  kPlaceTilted = 4,
};
int32_t placementMode(float heightCode);

void placeBuilding(GameObject* building);
// A box shape of the building's local frame, which also makes its plane
// the building's top: the up axis carried by the frame, through the box's
// top above the frame's position.
void makeBuildingBoxShape(GameObject* building, CollisionShape* shape, const KvV3d& minimum,
                          const KvV3d& maximum);
void buildBuildingShapes(GameObject* building);
int32_t buildingPreRender(GameObject* building, int32_t flag);
void buildingPostRender(GameObject* building);
// Turns the frame about its own z axis through the centre by degrees.
void spinAboutCentre(GameObject* building, float degrees);
// The hoop texture's frame for the hoop as it is drawn now; -1: unchanged.
int32_t hoopTextureFrame(const GameObject* hoop);

// ---------------------------------------------------------------------------
// States
// ---------------------------------------------------------------------------

void setBuildingState(GameObject* building, uint32_t state);
void buildingThink(GameObject* building);
void killBuilding(GameObject* building);

// ---------------------------------------------------------------------------
// Message 3
// ---------------------------------------------------------------------------

// Type 3; argument 1 the record's index, argument 2 the sub-kind: 1 a new
// state (setBuildingState), 3 a kill. The body follows the common fields
// of the common mask: a u32 building mask and the fields it names.
constexpr int32_t kBuildingMessage = 3;
enum : uint32_t { kBuildingNewState = 1, kBuildingKilled = 3 };
enum : uint32_t {
  kBuildingFieldsAll = 0x01,
  kBuildingFieldState = 0x02,
  kBuildingFieldFireTime = 0x04,
  kBuildingFieldDrawFlags = 0x08,
  kBuildingFieldBoxes = 0x10,
  kBuildingFieldKind = 0x20,
};
constexpr size_t kBuildingBodyMost = 4 + 1 + 4 + 1 + 24 + 1 + 1;

// Writes the body into out (room bytes): its length, 0 when it does not fit.
size_t writeBuildingBody(const GameObject* building, uint32_t subKind, uint32_t buildingMask,
                         uint32_t state, uint8_t* out, size_t room);
// The body of a message for record index: 1 when taken, 0 when dropped
// whole (nothing changes): outside a network game, for an index past the
// pool, a body shorter than its mask asks, a state or new state outside
// 0..5, a kind outside the record's table, or a fire time or box value that
// is not finite.
int32_t receiveBuildingState(const uint8_t* body, size_t length, uint32_t subKind, uint32_t index);
// Message 3 as the dispatcher hands it (the handler of its slot): the
// common fields, then the body, both dropped when either is.
void receiveBuildingMessage(const NetMessage& message);
void sendBuildingState(GameObject* building, uint32_t subKind, uint32_t state, uint32_t behaviour,
                       uint32_t commonMask, uint32_t buildingMask);

// ---------------------------------------------------------------------------
// The snapshot part
// ---------------------------------------------------------------------------

// 253 bytes, 28 more for each shape, 64 more with a barrel frame.
constexpr size_t kBuildingPartBytes = 253;
constexpr size_t kBuildingShapeBytes = 28;
constexpr size_t kBuildingBarrelBytes = 64;
constexpr size_t kBuildingPartMost =
    kBuildingPartBytes + kMostShapes * kBuildingShapeBytes + kBuildingBarrelBytes;
size_t packBuildingPart(const GameObject* building, uint8_t* out, size_t room);
// Looks at a part and changes nothing: its length, or -1 when the bytes end
// first, the state lies outside 0..5, the kind outside 0..83, the shape
// count above 6, the barrel flag is neither 0 nor 1, or a reference names
// no record.
int64_t checkBuildingPart(const uint8_t* part, size_t available);
// The same with the record's common part before it: also -1 for a turret
// whose kind is not one of the two turret kinds.
int64_t checkBuildingRecord(const uint8_t* common, const uint8_t* part, size_t available);
// Reads a part: the bytes taken, or -1 (the record untouched) for a part
// checkBuildingPart refuses or a turret kind above 1.
int64_t unpackBuildingPart(GameObject* building, const uint8_t* in, size_t available);
// The part at the file's position, after the common part: 0, or -1.
int32_t serializeBuilding(GameObject* building, FILE* file, int32_t writing);
