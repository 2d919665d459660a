// The level description: the text of "LEVEL.KVB" that places a level's
// cities, tribes, settings and objects and the players' start positions.
//
// The lines are read strictly in one order, each parsed with the format
// expected at that point (sscanf semantics: a line that does not match
// leaves what it would have set unchanged). Lines are stored scrambled and
// end with a byte that unscrambles to zero; a line keeps at most 127
// characters, and the reading stops at the end of the description's data.
//
// A block that gives more entries than its table holds fills the table and
// reads and passes over the rest, so that the keys after it keep their
// format. The objects are made through the families' operation slots and
// the hooks of levelHooks; a family that is not there has its lines read
// and nothing made.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/kv.h"
#include "world/cities.h"

struct GameObject;

constexpr size_t kLevelLineBytes = 128;  // 127 characters and the end

// ---------------------------------------------------------------------------
// Global settings (times in game time units: seconds x 12)
// ---------------------------------------------------------------------------

extern float bonusTime;
extern float initialWaveTime;
extern float waveTime;
extern int32_t waveSize[2];
extern float pickupChance;
extern float idleShootChance;
extern float birdShootRate;
extern int32_t workerType;  // 0..6
extern float soldierShootChance;
extern float soldierShootRate;
extern int32_t soldierType;  // 0..6
extern int32_t bossType;     // -1..5
extern uint32_t generatedCollectables;
extern float turretTurnRates[2];
extern int32_t turretShotIntervals[2];
extern int32_t minSave;
extern float hoopExhaustTime;  // -1.0: never
extern float humanShootTime;   // -1.0: never
extern uint8_t shootGate;
extern float lightningChance;

// ---------------------------------------------------------------------------
// Tribes, buildings' level state, secret areas and start positions
// ---------------------------------------------------------------------------

struct Tribe {
  City* homeCity;
  GameObject* beacon;  // the tribe's beacon collectable
  int32_t ratioA;      // workers
  int32_t ratioB;      // fighters
};
constexpr int32_t kTribeCount = 20;
extern Tribe tribes[kTribeCount];
extern int32_t tribeCount;
extern int32_t humansTotal;

// The hoops of the level in file order.
constexpr int32_t kMaxHoops = 110;
extern GameObject* hoopList[kMaxHoops];
extern int32_t hoopCount;
extern KvV3d lastHoopPosition;
// Appends a hoop at position: its order number (1 for the first), 0 when the
// list is full.
int32_t appendHoop(GameObject* hoop, const KvV3d* position);

// The alien base: its rectangle of cells and its height, the humans hidden
// in it; the level's lab building.
struct AlienBase {
  int32_t x0, z0, x1, z1;
  float height;  // the file's value x 4
};
extern AlienBase alienBase;
extern int32_t concealedHumanCount;
extern GameObject* levelLab;

struct SecretArea {
  float x0, z0, x1, z1;
  float height;  // of the terrain vertex at column x0, row z0
};
constexpr int32_t kMaxSecretAreas = 64;
extern int32_t secretAreaCount;
extern SecretArea* secretAreas;  // heap block; freed with the terrain
void freeSecretAreas();

struct StartPosition {
  float x, angle, z;
};
constexpr int32_t kMaxStartPositions = 16;

// The spider packs the reader keeps (the spiders' own pool holds the
// spiders of all of them).
constexpr int32_t kSpiderPackCount = 5;
extern int32_t startPositionCount;
extern StartPosition startPositions[kMaxStartPositions];

// ---------------------------------------------------------------------------
// What the families do for the reader
// ---------------------------------------------------------------------------

// Each family fills its entries when it registers; the reader skips a null
// entry (the lines are read all the same).
struct LevelFamilyHooks {
  // Collectables: a record for a new item (null when none can be had), the
  // beacon radius of a tribe's beacon, and the marks of an item the level
  // places (not recyclable, silent, its owner and respawn delay).
  GameObject* (*allocateCollectable)();
  void (*setBeaconRadius)(GameObject* beacon, float radius);
  void (*setPlacedCollectable)(GameObject* item, GameObject* owner, float respawnDelay);
  // A kind from the generated collectables of the mask (network games).
  uint32_t (*pickGeneratedCollectable)(uint32_t mask);
  // Rafts and factory ships: the record's own path block.
  LevelPath* (*pathOf)(GameObject* record);
  void (*setBossesToLaunch)(GameObject* ship, int32_t count);
  // Buildings: fills the record from its type name and position (x, z, the
  // heading in degrees); the reader then places it with setState 1.
  void (*fillBuilding)(GameObject* building, const char* typeName, float x, float z, float heading);
  // Spider packs (0..4): the pack's path block after its count, type and
  // regroup time (time units); each spider placed at (x, z), started when
  // start is set.
  LevelPath* (*beginSpiderPack)(int32_t pack, int32_t spiders, const char* typeName,
                                float regroupTime);
  void (*placeSpider)(GameObject* spider, int32_t pack, float x, float z, int32_t start);
  // Ground creatures: the goal point the record enters the world at.
  void (*setCreatureGoal)(GameObject* creature, const KvV3d* goal);
  // Waterfalls: the record's cell, the length of its run and its place in it.
  void (*setWaterfallCell)(GameObject* waterfall, int32_t x, int32_t z, int32_t runLength,
                           int32_t indexInRun);
  // Humans: a tribe's human of kind 0 (worker) or 1 (fighter); a boosted
  // human; the lab's keeper.
  void (*prepareTribeHuman)(GameObject* human, uint32_t kind, Tribe* tribe);
  void (*boostHuman)(GameObject* human);
  void (*prepareLabKeeper)(GameObject* human, GameObject* lab);
  // Network games: the incoming messages, dispatched between creations.
  void (*dispatchIncoming)();
  // The camera rig: the local player's start (belowLastLevel: the level is
  // below 18) and the chase camera aimed at it.
  void (*startPlayerTransform)(int32_t belowLastLevel, GameObject* player);
  void (*aimChaseCamera)(GameObject* player);
  // The play set-up: the target-filter registry emptied and filled again,
  // the filter that accepts any target first.
  void (*setUpTargetFilters)();
};
extern LevelFamilyHooks levelHooks;

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

// Reads the description of the level at the current difficulty: 1, or 0
// when the file or its section is missing or the description is refused (no
// start position).
int32_t readLevelDescription(int32_t level);
// The reader's steps over the description of a level already taken in (the
// stored, scrambled bytes, copied here): 1, or 0 when refused.
int32_t readLevelDescriptionText(int32_t level, const uint8_t* stored, size_t size);

// The next line of the description into buffer (kLevelLineBytes): 1, or 0
// at the end of the data (buffer empty).
int32_t readScrambledLine(char* buffer);
// 1 once every byte of the description has been read.
int32_t descriptionEnded();
// A count line in format: the count, 0 when the line does not match or
// gives less.
int32_t readCount(const char* format);
// A made object starts its behaviour (unless this machine follows a host),
// then, in a network game, the incoming messages are dispatched.
void startMadeObject(GameObject* object, uint32_t behaviour, uint32_t state);
// The first character of the word after the current one (the current word
// runs to the next space; the spaces after it are skipped).
const char* nextWord(const char* text);
// One collectables block: the count line in countFormat, then per item
// "type=%s %lf" and "position=%lf %lf"; items lie at height, or on the
// terrain when height is negative, concealed in owner when given.
void readCollectables(const char* countFormat, float height, GameObject* owner);

// The collectable kind bit of a name of the level description; 0 for none.
uint32_t collectableKindFromName(const char* name);
// Flying creature types of "workertype" and "soldiertype" (0..6) and boss
// types of "bosstype" (-1..5); -2 when the name matches none.
int32_t flyerTypeFromName(const char* name);
int32_t bossTypeFromName(const char* name);
// ASCII letters compared without case over the first n characters; the end
// of either text ends the comparison (a zero is a character).
bool namesMatch(const char* text, const char* name, size_t n);
