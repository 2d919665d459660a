// Humans: the people of the level's tribes. Each of the 45 records walks
// the city graphs, gathers collectables, fights, seeks company, catches
// infections, rides rafts and vehicles and answers the player's call; the
// ones brought to safety count towards the stage's goal.
//
// This file holds the record, the models the family shares and their
// loader, the tribes' humans at the level's start, and the two tables that
// drive everything else: the behaviours (setHumanBehaviour) with the think
// each one runs, and the activities (setHumanState) with the work of
// leaving and entering each. The walk, the routes and the searches are in
// actors/humanmotion.h, the activity steps and the think frame in
// actors/humansteps.h.
#pragma once

#include <cstdint>

#include "engine/kv.h"
#include "world/cities.h"
#include "world/datafile.h"
#include "world/leveldesc.h"
#include "world/objects.h"

// HumanKind: also the frame of the skin texture.
enum : uint8_t {
  kHumanWorker = 0,
  kHumanFighter = 1,
  kHumanInfected = 2,
};

// HumanBehaviour: the behaviour field; each has its think.
enum : uint32_t {
  kHumanGather = 0,
  kHumanFight = 1,
  kHumanSeek = 2,
  kHumanReturnHome = 3,
  kHumanInfectedBehaviour = 4,
  kHumanComeToPlayer = 5,
  kHumanSeekSerum = 6,
  kHumanHoopCourse = 7,
  kHumanBaseKeeper = 8,
  kHumanBehaviours = 9,
};

// HumanActivity: the activity field, the live field of the family.
enum : uint32_t {
  kHumanNone = 0,
  kHumanIdle = 1,
  kHumanWalk = 2,
  kHumanGlide = 3,
  kHumanCarried = 4,
  kHumanStand = 5,
  kHumanPassenger = 6,
  kHumanSpin = 7,
  kHumanShiver = 8,
  kHumanSeized = 9,
  kHumanConcealed = 10,
  kHumanHeldByBird = 11,
  kHumanFall = 12,
  kHumanDying = 13,
  kHumanStand2 = 14,
  kHumanBitten = 15,
  kHumanEncased = 16,
  kHumanWaitAtWater = 17,
  kHumanBoardRaft = 18,
  kHumanOnRaft = 19,
  kHumanLeaveRaft = 20,
  kHumanArrived = 21,
  kHumanActivities = 22,
};

// Content word 0 bits of the family, one group of models each.
enum : uint32_t {
  kHumanContentModel = 1u << 15,    // the human, its animation, skin and far box
  kHumanContentGlider = 1u << 16,   // a human under a glider
  kHumanContentBitten = 1u << 18,   // a human in a spider's jaws, its animation
  kHumanContentEncased = 1u << 20,  // a human encased, its part list
};

constexpr int32_t kHumanRecords = 45;
constexpr int32_t kHumanTrailLength = 5;
constexpr int32_t kHumanVertices = 120;
constexpr int32_t kHumanFrames = 168;
constexpr int32_t kBittenVertices = 12;
constexpr int32_t kBittenFrames = 4;
constexpr int32_t kHumanPartLists = 4;  // polygon tags 100-199 .. 400-499

struct HumanObject {
  GameObject object;      // activity is the live field
  uint32_t animFrame;     // current vertex-animation frame
  int32_t animDirection;  // 1 forward, -1 backward, 0 held
  uint32_t animFirst;     // the current range
  uint32_t animLast;
  uint32_t animStep;                     // step of the activity's sequence of ranges
  float animStart;                       // gameClock when the range started
  GameObject* carrier;                   // the bird that holds the human
  GameObject* target;                    // what the human goes for
  KvV3d targetPoint;                     // the point it walks towards
  float timer;                           // gameClock deadline of the activity
  int32_t idleVariant;                   // 0..7; 0 the short idle range
  int32_t health;                        // hit points
  uint8_t humanKind;                     // worker, fighter or infected
  uint8_t savedKind;                     // the kind before the infection
  Tribe* tribe;                          // none for the lab's keeper
  City* city;                            // the city it stands in, none outside every city
  CityNode* previousNode;                // the route node it came from
  CityNode* currentNode;                 // the one it walks to; none: straight for the target
  int8_t destinationNode;                // index of the city's node nearest to the target, -1 none
  GameObject* home;                      // the building a tribeless human is placed at
  GameObject* raft;                      // the raft it boards or rides
  uint8_t reserved[12];                  // kept for the snapshot record
  GameObject* trail[kHumanTrailLength];  // collectables carried in line behind
  int32_t trailCount;
  int32_t trailCapacity;   // gathered before going home: 1, up to 4 when boosted
  GameObject* weapon;      // the turret collectable a fighter carries
  uint32_t boosted;        // drawn larger, tougher, faster and stronger shots
  float infectionEnd;      // gameClock at which an infected human dies
  GameObject* vehicle;     // the vehicle it rides or drives
  int8_t hoopIndex;        // the hoop of hoopList it aims at, -1 none
  uint8_t reservedByte;    // written 0 by the reset and on gliding
  int32_t partsDelivered;  // parts the keeper has taken into its building
  float angryUntil;        // gameClock until which it holds a grudge against lastAttacker
  KvV3d formationOffset;   // added to a returning human's target point
};

extern HumanObject humans[kHumanRecords];

// What the 45 records share: the models and tables the loader reads.
struct HumanShared {
  // Each model set names one clump for every level of detail, but the
  // human's, whose level 2 is the far box.
  KvClump* humanModel[3];
  KvClump* gliderModel[3];
  KvClump* bittenModel[3];
  KvClump* encasedModel[3];
  KvClump* farBox;
  // Frame-major, three floats a position; the shapes say what was read
  // (frames 0: no table).
  float humanAnimation[kHumanFrames * kHumanVertices * 3];
  VertexAnimationShape humanShape;
  float bittenAnimation[kBittenFrames * kBittenVertices * 3];
  VertexAnimationShape bittenShape;
  KvPolygon* partLists[kHumanPartLists][kPartListLength];
  KvPolygon* encasedPartList[kPartListLength];
  KvTexture* skin;  // "MANMAP3": one frame per kind
};
extern HumanShared humanShared;
extern FamilyShare humanShare;

// The family's step of the level loader: five markers, one before each of
// the four groups and one after the last. Returns 1.
int32_t loadHumanAssets(const uint32_t wanted[2], int32_t pass);
// The loader's walks over the human model's and the encased model's polygons.
void classifyHumanPolygon(KvPolygon* polygon);
void pickEncasedPolygon(KvPolygon* polygon);

// The pool initialiser of each of the 45 records: the slots and the frame.
void initHumanObject(GameObject* human);
void setHumanBehaviour(GameObject* human, uint32_t behaviour, uint32_t activity);
void setHumanState(GameObject* human, uint32_t activity);
void killHuman(GameObject* human);
void resetHuman(GameObject* human);
void releaseHuman(GameObject* human);
// flag: 0 from the 3D view, 1 from a raft drawing its riders. 0 skips the
// view's own draw.
int32_t humanPreRender(GameObject* human, int32_t flag);
void humanPostRender(GameObject* human);
// The keeper's draw: white, its legs lit by their own materials.
void drawBaseKeeper(KvClump* clump);

// What the hit rules read and write of a human: its health, its part lists
// (the model's four, or the one list of a model in pieces), its carrier
// and its grudge.
int32_t humanHitFields(GameObject* human, HitFields* out);

// What the level reader's creation of the tribes asks of the family.
void prepareTribeHuman(GameObject* human, uint32_t kind, Tribe* tribe);
void boostHuman(GameObject* human);
void prepareLabKeeper(GameObject* human, GameObject* lab);

inline HumanObject* asHuman(GameObject* object) { return reinterpret_cast<HumanObject*>(object); }
inline const HumanObject* asHuman(const GameObject* object) {
  return reinterpret_cast<const HumanObject*>(object);
}
// The record, or null for an object that is not one of the 45.
HumanObject* humanOf(GameObject* object);
// The model sets, for the steps and the drawing.
inline KvClump** humanModelSet() { return humanShared.humanModel; }

// Activities whose human is out of reach of the searches and of the hits'
// neighbours: none, carried, held by a bird, dying, bitten and encased.
bool isHumanUnavailable(uint32_t activity);
