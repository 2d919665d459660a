// The level description reader: the line reader over the description's
// data, the keys in their fixed order and the objects they make.
#include "world/leveldesc.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "shell/random.h"
#include "shell/settings.h"
#include "world/datafile.h"
#include "world/grid.h"
#include "world/leveltable.h"
#include "world/objects.h"
#include "world/standins.h"
#include "world/terrain.h"

// Turns a level's scrambled text into world state: tribes, global settings, the start position and
// objects placed in the pool records. The bytes are copied into one buffer with a read position,
// which the step functions share and advance line by line. Nothing seeks, so each step must use up
// exactly its own lines, even for entries it has no room for, or the steps after it read the wrong
// text. Results go to the globals below, to pool records and through the hooks in levelHooks,
// while sending is switched off and on around the steps.
float bonusTime;
float initialWaveTime;
float waveTime;
int32_t waveSize[2];
float pickupChance;
float idleShootChance;
float birdShootRate;
int32_t workerType;
float soldierShootChance;
float soldierShootRate;
int32_t soldierType;
// Negative one means no boss. The value must be known before the factory ships are read, since
// readRaftsAndShips tells each ship from it whether it has bosses to launch.
int32_t bossType = -1;
uint32_t generatedCollectables;
float turretTurnRates[2];
int32_t turretShotIntervals[2];
int32_t minSave;
// In time units, 12 to the second, or -1.0 when the level gives a negative number of seconds;
// humanShootTime follows the same rule.
float hoopExhaustTime;
float humanShootTime;
uint8_t shootGate;
float lightningChance;

Tribe tribes[kTribeCount];
int32_t tribeCount = 0;
int32_t humansTotal = 0;

GameObject* hoopList[kMaxHoops];
int32_t hoopCount = 0;
// Replaced by appendHoop whenever it is given a position. The reader puts x and z back to 8 for
// each level and leaves y alone.
KvV3d lastHoopPosition = {8.0f, 0.0f, 8.0f};
AlienBase alienBase;
int32_t concealedHumanCount = 0;
// Points at a pool record and does not own it. It is cleared before the buildings are read, so a
// level without the lab leaves it null.
GameObject* levelLab = nullptr;

int32_t secretAreaCount = 0;
// Owned here: allocated with calloc in readSecretAreas and released by freeSecretAreas, so it must
// not be released with delete. It can be null while the level does list areas, if the allocation
// failed; secretAreaCount is then 0.
SecretArea* secretAreas = nullptr;
int32_t startPositionCount = 0;
StartPosition startPositions[kMaxStartPositions];

// All hooks start null, and the reader tests each one before calling it. A description can
// therefore be read with none installed: the lines are still used up and only the hooked work is
// left out.
LevelFamilyHooks levelHooks = {};

namespace {

// The description's stored bytes while it is read.
std::vector<uint8_t> descriptionBytes;
// Index of the next unread byte. It only moves forward during a reading and is set to 0 before and
// after it.
size_t descriptionAt = 0;

// Names of the collectable kinds, compared over their lengths in this
// order; the first match wins.
struct KindName {
  const char* name;
  // How many characters must agree, which may be fewer than the name has: "glider" with 4 is
  // matched by any word starting with "glid".
  uint32_t length;
  uint32_t kind;
};
// Order matters where one entry is the start of another: "fueltank" stands before "fuel", because
// the four letters of "fuel" would also match a fuel tank.
constexpr KindName kCollectableNames[] = {
    {"plasma", 6, 0x1},        {"sonic", 5, 0x2},           {"multim", 6, 0x4},
    {"homingm", 7, 0x8},       {"scatter", 7, 0x10},        {"cannon", 6, 0x20},
    {"mine", 4, 0x40},         {"special", 7, 0x80},        {"nuke", 4, 0x100},
    {"shield", 6, 0x200},      {"health", 6, 0x400},        {"invince", 7, 0x8000000},
    {"allmap", 6, 0x10000000}, {"fueltank", 8, 0x40000000}, {"freeze", 6, 0x800},
    {"fuel", 4, 0x1000},       {"atron", 5, 0x10000},       {"rtron", 5, 0x20000},
    {"turret", 6, 0x200000},   {"save", 4, 0x4000000},      {"gate", 4, 0x100000},
    {"nukedet", 7, 0x1000000}, {"nukepower", 9, 0x2000000}, {"glider", 4, 0x400000},
    {"bridge", 6, 0x800000},   {"bombdet", 7, 0x1000000},   {"bombpower", 9, 0x2000000},
    {"serum", 4, 0x80000},
};

struct TypeName {
  const char* name;
  uint32_t length;
  int32_t type;
};
// A length one greater than the name takes in the closing zero, so "dragon" with 7 matches only
// the whole word, while "wasp" with 4 also matches longer words that begin with it.
constexpr TypeName kFlyerNames[] = {
    {"pter", 4, 0},  {"wasp", 4, 1},   {"bat", 3, 2},     {"mosq", 4, 3},
    {"eagle", 5, 4}, {"dragon", 7, 5}, {"fighter", 7, 6},
};
constexpr TypeName kBossNames[] = {
    {"none", 4, -1}, {"boss1", 5, 0}, {"boss2", 5, 1}, {"boss3", 5, 2},
    {"boss4", 5, 3}, {"boss5", 5, 4}, {"boss6", 5, 5},
};

constexpr uint32_t kBeaconKind = 0x40000;
constexpr uint32_t kSaveKind = 0x4000000;
// The bits 0x1 to 0x100, which are the weapons from "plasma" to "nuke", plus 0x800 for "freeze".
// In a network game a placed collectable of these kinds is exchanged for a picked one.
constexpr uint32_t kWeaponAndFreezeKinds = 0x9FF;
constexpr uint32_t kFuelKind = 0x1000;
// The same set without 0x100, so a network game does not add "nuke" to the generated kinds by
// itself; a level can still name it.
constexpr uint32_t kNetworkCollectables = 0x8FF;

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

float times12(double seconds) { return float(seconds * 12.0); }

// An integer count of seconds in time units, or -1.0 for a negative count.
float timeOrNever(int32_t seconds) { return seconds < 0 ? -1.0f : float(double(seconds) * 12.0); }

// Whole seconds to time units, worked out in 64 bits and held to the 32-bit range, so 3 gives 36
// and a huge count gives INT32_MAX instead of overflowing.
int32_t framesOf(int32_t seconds) {
  const int64_t frames = int64_t(seconds) * 12;
  return frames > INT32_MAX ? INT32_MAX : frames < INT32_MIN ? INT32_MIN : int32_t(frames);
}

bool isNetworkWithoutCreatures() { return inNetworkGame() && noCreatures != 0; }
// Creatures start their behaviour unless this machine follows a host, or a
// network game is played without them.
bool startsCreatures() { return !isNetworkClient() && !isNetworkWithoutCreatures(); }

// Called after each spider is placed and from startMadeObject, so that incoming network traffic is
// handled between objects and not only when the whole level is built.
void dispatchIfNetworked() {
  if (inNetworkGame() && levelHooks.dispatchIncoming) levelHooks.dispatchIncoming();
}

// Record index of the family's row, or null when the row has no records or
// the index lies beyond them.
GameObject* rowRecord(uint32_t row, int32_t index) { return poolRecordAt(objectPools[row], index); }

// Only reports. The callers go on reading all the entries and drop those beyond the limit
// themselves, which keeps the read position right.
void reportExcess(const char* what, int32_t count, int32_t kept) {
  if (count > kept)
    std::fprintf(stderr, "level description: %d %s, %d kept; the rest are passed over\n", count,
                 what, kept);
}

void translateFrame(GameObject* object, const KvV3d& p) {
  if (object && object->frame) KvTranslateMatrix(object->frame, p.x, p.y, p.z, kKvCombineReplace);
}

// A collectables block; with make clear its lines are read and nothing is
// made (the entries of a building the pool has no room for).
void readCollectableBlock(const char* countFormat, float height, GameObject* owner, bool make) {
  const int32_t count = readCount(countFormat);
  char line[kLevelLineBytes];
  for (int32_t i = 0; i < count && !descriptionEnded(); i++) {
    char name[kLevelLineBytes] = "";
    double respawn = 0, x = 0, z = 0;
    if (readScrambledLine(line)) std::sscanf(line, "type=%127s %lf\n", name, &respawn);
    if (readScrambledLine(line)) std::sscanf(line, "position=%lf %lf\n", &x, &z);
    GameObject* item =
        make && levelHooks.allocateCollectable ? levelHooks.allocateCollectable() : nullptr;
    // This test has to come after both lines are read: an entry with no record must still use up
    // its text.
    if (!item) continue;
    KvV3d p{float(x), height, float(z)};
    // A negative height asks for the ground height at (x, z). The level's own collectables pass
    // -1.0, while the alien base passes the height of its floor.
    if (height < 0.0f) snapToTerrain(&p);
    translateFrame(item, p);
    uint32_t kind = collectableKindFromName(name);
    // Fuel is exchanged only in a versus game, where it is also taken out of the generated kinds;
    // other kinds, such as shields, stay as the level names them.
    if (inNetworkGame() && ((kind & kWeaponAndFreezeKinds) || (versusGame && (kind & kFuelKind))) &&
        levelHooks.pickGeneratedCollectable)
      kind = levelHooks.pickGeneratedCollectable(kWeaponAndFreezeKinds);
    item->kind = kind;
    if (kind == 0 || (kind == kSaveKind && inNetworkGame())) continue;  // left free
    // Network games ignore the level's respawn time and use 720 units, which is 60 seconds at 12
    // units each.
    if (levelHooks.setPlacedCollectable)
      levelHooks.setPlacedCollectable(item, owner, inNetworkGame() ? 720.0f : times12(respawn));
    if (item->setState) item->setState(item, 2);
  }
}

// Steps 2 and 3: cities and tribes.
void readCitiesAndTribes() {
  // Cities the level does not give are empty, not left from the last level.
  for (City& city : cities) city.nodeCount = 0;
  const int32_t cityTotal = readCount("cities=%d\n");
  reportExcess("cities", cityTotal, kCityCount);
  for (int32_t c = 0; c < cityTotal && !descriptionEnded(); c++)
    if (c < kCityCount)
      readCity(&cities[c]);
    else
      skipCity();

  const int32_t tribeTotal = readCount("tribes=%d\n");
  reportExcess("tribes", tribeTotal, kTribeCount);
  tribeCount = 0;
  humansTotal = 0;
  char line[kLevelLineBytes];
  for (int32_t t = 0; t < tribeTotal && !descriptionEnded(); t++) {
    int32_t home = 0, ratio[2] = {0, 0};
    double x = 0, z = 0;
    if (readScrambledLine(line)) std::sscanf(line, "homecity=%d\n", &home);
    if (readScrambledLine(line)) std::sscanf(line, "beacon=%lf %lf\n", &x, &z);
    if (readScrambledLine(line)) std::sscanf(line, "ratio=%d %d\n", &ratio[0], &ratio[1]);
    if (t >= kTribeCount) continue;
    Tribe& tribe = tribes[t];
    tribe = Tribe{};
    // Cities are numbered from 1 in the text, so homecity=1 is cities[0]. A number out of range is
    // reported, and the tribe is still kept and counted.
    if (home >= 1 && home <= kCityCount)
      tribe.homeCity = &cities[home - 1];
    else
      std::fprintf(stderr, "level description: tribe %d has no city %d\n", t, home);
    KvV3d point{float(x), 0.0f, float(z)};
    snapToTerrain(&point);
    // A versus network game has no tribe beacons; tribe.beacon then keeps the value the fresh
    // Tribe gave it.
    if (!(inNetworkGame() && versusGame) && levelHooks.allocateCollectable) {
      if (GameObject* beacon = levelHooks.allocateCollectable()) {
        translateFrame(beacon, point);
        beacon->kind = kBeaconKind;
        if (levelHooks.setBeaconRadius) levelHooks.setBeaconRadius(beacon, 25.0f);
        if (beacon->setState) beacon->setState(beacon, isNetworkWithoutCreatures() ? 3 : 4);
        tribe.beacon = beacon;
      }
    }
    // Negative numbers of humans are none: the tallies count humans.
    tribe.ratioA = ratio[0] > 0 ? ratio[0] : 0;
    tribe.ratioB = ratio[1] > 0 ? ratio[1] : 0;
    // The sum is formed in 64 bits and capped at INT32_MAX, since the two ratio numbers come from
    // the text and could overflow the tally.
    const int64_t total = int64_t(humansTotal) + tribe.ratioA + tribe.ratioB;
    humansTotal = total < INT32_MAX ? int32_t(total) : INT32_MAX;
    tribeCount = t + 1;
  }
}

// Finders return -2 for an unknown name because -1 is a real answer ("none" for the boss). An
// unknown name thus keeps the current type, while "none" really sets -1.
int32_t typeOrKeep(int32_t found, int32_t current) { return found == -2 ? current : found; }

// Step 4: the global settings, one line each, in this order.
void readGlobalSettings() {
  char line[kLevelLineBytes];
  auto next = [&line]() { return readScrambledLine(line) != 0; };
  double value;
  char word[kLevelLineBytes];
  if (next() && std::sscanf(line, "bonustime=%lf\n", &value) == 1) bonusTime = times12(value);
  if (next() && std::sscanf(line, "initialwavetime=%lf\n", &value) == 1)
    initialWaveTime = times12(value);
  if (next() && std::sscanf(line, "wavetime=%lf\n", &value) == 1) waveTime = times12(value);
  if (next()) std::sscanf(line, "wavesize=%d %d\n", &waveSize[0], &waveSize[1]);
  if (next() && std::sscanf(line, "pickup=%lf\n", &value) == 1) pickupChance = float(value);
  if (next() && std::sscanf(line, "idleshoot=%lf\n", &value) == 1) idleShootChance = float(value);
  if (next() && std::sscanf(line, "shootrate=%lf\n", &value) == 1) birdShootRate = times12(value);
  if (next() && std::sscanf(line, "workertype=%127s\n", word) == 1)
    workerType = typeOrKeep(flyerTypeFromName(word), workerType);
  if (next() && std::sscanf(line, "shoot=%lf\n", &value) == 1) soldierShootChance = float(value);
  if (next() && std::sscanf(line, "shootrate=%lf\n", &value) == 1)
    soldierShootRate = times12(value);
  if (next() && std::sscanf(line, "soldiertype=%127s\n", word) == 1)
    soldierType = typeOrKeep(flyerTypeFromName(word), soldierType);
  if (next() && std::sscanf(line, "bosstype=%127s\n", word) == 1)
    bossType = typeOrKeep(bossTypeFromName(word), bossType);
  if (next()) {
    int32_t names = 0;
    if (std::sscanf(line, "gencollects=%d", &names) == 1) {
      generatedCollectables = 0;
      // The names follow the count on the same line, a word each.
      const char* word = nextWord(line);
      // Stops at the count or at the end of the line, whichever is first. "gencollects=2 sonic
      // mine" gives 0x2 | 0x40 = 0x42; unknown names add 0.
      for (int32_t i = 0; i < names && *word; i++) {
        generatedCollectables |= collectableKindFromName(word);
        word = nextWord(word);
      }
    }
    if (inNetworkGame()) {
      generatedCollectables |= kNetworkCollectables;
      if (versusGame) generatedCollectables &= ~kFuelKind;
    }
  }
  if (next()) {
    // Starts from the present rates and copies back only as many as were read, so a line with one
    // number changes the first turret rate and leaves the second.
    double rates[2] = {turretTurnRates[0], turretTurnRates[1]};
    const int got = std::sscanf(line, "turnrate=%lf %lf\n", &rates[0], &rates[1]);
    for (int i = 0; i < got && i < 2; i++) turretTurnRates[i] = float(rates[i]);
  }
  if (next()) {
    int32_t seconds[2];
    const int got = std::sscanf(line, "shootrate=%d %d\n", &seconds[0], &seconds[1]);
    for (int i = 0; i < got && i < 2; i++) turretShotIntervals[i] = framesOf(seconds[i]);
  }
  if (next()) std::sscanf(line, "minsave=%d\n", &minSave);
  int32_t seconds;
  if (next() && std::sscanf(line, "gateexhausted=%d\n", &seconds) == 1)
    hoopExhaustTime = timeOrNever(seconds);
  if (next() && std::sscanf(line, "humanshoot=%d\n", &seconds) == 1)
    humanShootTime = timeOrNever(seconds);
  if (next() && std::sscanf(line, "shootgate=%127s\n", word) == 1)
    shootGate = namesMatch(word, "yes", 3) ? 1 : 0;
  if (next() && std::sscanf(line, "lightning=%lf\n", &value) == 1) lightningChance = float(value);
}

// The path block of a raft or factory ship record, or null (read aside).
LevelPath* pathOfRecord(GameObject* record) {
  return record && levelHooks.pathOf ? levelHooks.pathOf(record) : nullptr;
}

// Steps 5 and 6: rafts and factory ships.
void readRaftsAndShips() {
  const int32_t rafts = readCount("rafts=%d\n");
  reportExcess("rafts", rafts, int32_t(objectPools[kPoolRaft].count));
  for (int32_t r = 0; r < rafts && !descriptionEnded(); r++) {
    GameObject* raft = rowRecord(kPoolRaft, r);
    // Read even when there is no raft record: the path is then null and its lines are passed over.
    readLevelPath(pathOfRecord(raft));
    if (raft && raft->setState) raft->setState(raft, 1);
  }

  const int32_t ships = readCount("factoryships=%d\n");
  reportExcess("factory ships", ships, int32_t(objectPools[kPoolFactoryship].count));
  char line[kLevelLineBytes];
  for (int32_t s = 0; s < ships && !descriptionEnded(); s++) {
    char word[kLevelLineBytes] = "";
    if (readScrambledLine(line)) std::sscanf(line, "behaviour=%127s\n", word);
    GameObject* ship = rowRecord(kPoolFactoryship, s);
    LevelPath* path = pathOfRecord(ship);
    readLevelPath(path);
    if (!ship) continue;
    // Lifts the ship's path 2.0 above the heights just read. The index is bounded by kPathPoints
    // as well as by the count, so a larger count cannot run past the array.
    if (path)
      for (uint32_t k = 0; k < path->count && k < uint32_t(kPathPoints); k++)
        path->points[k].y = float(double(path->points[k].y) + 2.0);
    if (levelHooks.setBossesToLaunch) levelHooks.setBossesToLaunch(ship, bossType != -1 ? 1 : 0);
    if (startsCreatures() && ship->setBehaviour) {
      // Sending is off while ships are read, yet the behaviour a ship starts with has to go out.
      // It is switched on for this one call and then put back to what it was.
      const int32_t sending = sendingEnabled();
      setSendingEnabled(1);
      ship->setBehaviour(ship, std::strncmp(word, "conquer", 7) == 0 ? 0 : 1, 1);
      setSendingEnabled(sending);
    }
  }
}

// Step 8: buildings, with the alien base centre's further lines.
void readBuildings() {
  const int32_t buildings = readCount("buildings=%d\n");
  reportExcess("buildings", buildings, int32_t(objectPools[kPoolBuildings].count));
  char line[kLevelLineBytes];
  for (int32_t b = 0; b < buildings && !descriptionEnded(); b++) {
    char type[kLevelLineBytes] = "";
    double x = 0, z = 0, heading = 0;
    if (readScrambledLine(line)) std::sscanf(line, "type=%127s\n", type);
    if (readScrambledLine(line)) std::sscanf(line, "position=%lf %lf %lf\n", &x, &z, &heading);
    GameObject* building = rowRecord(kPoolBuildings, b);
    if (building && levelHooks.fillBuilding)
      levelHooks.fillBuilding(building, type, float(x), float(z), float(heading));
    if (namesMatch(type, "bascent", 7)) {
      // Works on copies, so the two extra lines can be read without a building record and the
      // globals change only if there is one. The height counts only if all five numbers are
      // present, and is scaled by 4: 2.5 becomes 10.0.
      AlienBase base = alienBase;
      double height = 0;
      int32_t concealed = concealedHumanCount;
      if (readScrambledLine(line) && std::sscanf(line, "%d %d %d %d %lf", &base.x0, &base.z0,
                                                 &base.x1, &base.z1, &height) == 5)
        base.height = float(height * 4.0);
      if (readScrambledLine(line)) std::sscanf(line, "concealedhumans= %d", &concealed);
      if (building) {
        alienBase = base;
        concealedHumanCount = concealed < 0 ? 0 : concealed;
      }
      // The block belongs to the base's text and is read even without a building, with nothing
      // made. It comes before the building's setState below.
      readCollectableBlock("concealedcollectables=%d\n", base.height, building,
                           building != nullptr);
    } else if (building && namesMatch(type, "m6lab", 5)) {
      levelLab = building;
    }
    if (building && building->setState) building->setState(building, 1);
  }
}

// Step 10: spider packs.
void readSpiderPacks() {
  const int32_t packs = readCount("spiderpacks=%d\n");
  reportExcess("spider packs", packs, kSpiderPackCount);
  char line[kLevelLineBytes];
  int32_t next = 0;  // the spider records continue over the packs
  for (int32_t p = 0; p < packs && !descriptionEnded(); p++) {
    const int32_t spiders = readCount("numspiders=%d\n");
    char type[kLevelLineBytes] = "";
    double regroup = 0;
    if (readScrambledLine(line)) std::sscanf(line, "type=%127s\n", type);
    if (readScrambledLine(line)) std::sscanf(line, "regrouptime=%lf\n", &regroup);
    LevelPath* path = nullptr;
    if (p < kSpiderPackCount && levelHooks.beginSpiderPack)
      path = levelHooks.beginSpiderPack(p, spiders, type, times12(regroup));
    readLevelPath(path);
    readScrambledLine(line);  // "startpositions="
    // The record index advances with each line, also for spiders that get no record. With packs of
    // 3 and 2, the first takes records 0 to 2 and the second 3 and 4.
    for (int32_t s = 0; s < spiders && !descriptionEnded(); s++, next++) {
      double x = 0, z = 0;
      if (readScrambledLine(line)) std::sscanf(line, "%lf %lf\n", &x, &z);
      GameObject* spider = p < kSpiderPackCount ? rowRecord(kPoolSpider, next) : nullptr;
      if (!spider) continue;
      if (levelHooks.placeSpider)
        levelHooks.placeSpider(spider, p, float(x), float(z), startsCreatures() ? 1 : 0);
      dispatchIfNetworked();
    }
  }
}

// Steps 11 and 13: one block of ground creatures.
void readCreatureBlock(const char* countFormat, uint32_t row) {
  const int32_t count = readCount(countFormat);
  reportExcess(objectPools[row].family, count, int32_t(objectPools[row].count));
  char line[kLevelLineBytes];
  for (int32_t i = 0; i < count && !descriptionEnded(); i++) {
    char type[kLevelLineBytes];
    double a = 0, b = 0, c = 0;
    if (readScrambledLine(line)) std::sscanf(line, "type=%127s\n", type);
    if (readScrambledLine(line)) std::sscanf(line, "position=%lf %lf %lf\n", &a, &b, &c);
    GameObject* creature = rowRecord(row, i);
    if (!creature) continue;
    // The third number of the line goes into y and the second into z, so the text's order is x, z
    // and then y.
    const KvV3d goal{float(a), float(c), float(b)};
    if (levelHooks.setCreatureGoal) levelHooks.setCreatureGoal(creature, &goal);
    // The goal is still set when a network game is played without creatures; only the start is
    // skipped, and with it the dispatch in startMadeObject.
    if (isNetworkWithoutCreatures()) continue;
    startMadeObject(creature, 0, 1);
  }
}

// Step 14: vehicles.
void readVehicles() {
  const int32_t count = readCount("vehicles=%d\n");
  reportExcess("vehicles", count, int32_t(objectPools[kPoolVehicle].count));
  char line[kLevelLineBytes];
  for (int32_t i = 0; i < count && !descriptionEnded(); i++) {
    double x = 0, z = 0;
    if (readScrambledLine(line)) std::sscanf(line, "position=%lf %lf\n", &x, &z);
    GameObject* vehicle = rowRecord(kPoolVehicle, i);
    if (!vehicle) continue;
    KvV3d p{float(x), 0.0f, float(z)};
    collideWithGroundBelow(&p);
    translateFrame(vehicle, p);
    if (isNetworkWithoutCreatures()) continue;
    startMadeObject(vehicle, 0, 1);
  }
}

// Step 16: secret areas.
void readSecretAreas() {
  // Comes before the count is looked at, so a level with no secret areas does not keep those of
  // the last one.
  freeSecretAreas();
  const int32_t count = readCount("secretareas=%d\n");
  if (count <= 0) return;
  reportExcess("secret areas", count, kMaxSecretAreas);
  const int32_t room = count < kMaxSecretAreas ? count : kMaxSecretAreas;
  secretAreas = static_cast<SecretArea*>(std::calloc(size_t(room), sizeof(SecretArea)));
  char line[kLevelLineBytes];
  for (int32_t i = 0; i < count && !descriptionEnded(); i++) {
    // The first corner starts at -1, so a line that cannot be read fails the range test below and
    // is refused. That test also guards the grid lookup, which is indexed by z first.
    int32_t x0 = -1, z0 = -1, x1 = 0, z1 = 0;
    if (readScrambledLine(line)) std::sscanf(line, "%d %d %d %d\n", &x0, &z0, &x1, &z1);
    if (!secretAreas || secretAreaCount >= room) continue;
    // The area's height is that of the terrain vertex at its first corner.
    if (x0 < 0 || x0 >= kWorldSize || z0 < 0 || z0 >= kWorldSize) {
      std::fprintf(stderr, "level description: a secret area at %d, %d is refused\n", x0, z0);
      continue;
    }
    secretAreas[secretAreaCount++] =
        SecretArea{float(x0), float(z0), float(x1), float(z1), worldGrid[z0][x0].height};
  }
}

// Step 17: start positions and the local player's start.
bool readStartPositions(int32_t level) {
  const int32_t count = readCount("startpositions=%d\n");
  reportExcess("start positions", count, kMaxStartPositions);
  // Only the entries there are count: the data may end first.
  startPositionCount = 0;
  char line[kLevelLineBytes];
  for (int32_t i = 0; i < count && readScrambledLine(line); i++) {
    double a = 0, b = 0, c = 0;
    std::sscanf(line, "%lf %lf %lf\n", &a, &b, &c);
    // The player starts inside the world, facing a direction.
    const bool inside = a >= 0.0 && a < kWorldSize && b >= 0.0 && b < kWorldSize;
    if (!inside || !(std::fabs(c) <= std::numeric_limits<float>::max())) {
      std::fprintf(stderr, "level description: a start position at %g, %g, angle %g is refused\n",
                   a, b, c);
      continue;
    }
    if (startPositionCount < kMaxStartPositions)
      startPositions[startPositionCount++] = StartPosition{float(a), float(c), float(b)};
  }
  if (startPositionCount == 0) {
    std::fprintf(stderr, "level description: no start position\n");
    return false;
  }
  // A single player starts at the first accepted position. Refused lines take no slot, so that
  // need not be the first line of the text. Network players draw one at random.
  const int32_t entry = inNetworkGame() ? bsdRandom() % startPositionCount : 0;
  GameObject* player = playerRecord(currentLocalPlayerIndex());
  if (player && player->frame) {
    const StartPosition& start = startPositions[entry];
    KvTranslateMatrix(player->frame, start.x, 0.0f, start.z, kKvCombineReplace);
    KvV3d p = objectPosition(player);
    // Order counts here: x and z must be set before the ground height can be found under them, and
    // the turn is combined last with the frame already in place.
    snapToTerrain(&p);
    setObjectPosition(player, p);
    KvRotateMatrix(player->frame, 0.0f, 1.0f, 0.0f, start.angle, kKvCombinePre);
    if (levelHooks.startPlayerTransform)
      levelHooks.startPlayerTransform(level < kLastLevel ? 1 : 0, player);
  }
  return true;
}

// Step 18: waterfalls, while the next line begins with "w".
void readWaterfalls() {
  char line[kLevelLineBytes];
  int32_t next = 0;
  // The test reads a line, so the first one not starting with "w" is used up too. That does no
  // harm only while waterfalls remain the last step.
  while (readScrambledLine(line) && line[0] == 'w') {
    int32_t run = 0;
    std::sscanf(line, "waterfall=%d\n", &run);
    if (!readScrambledLine(line)) break;
    const char* at = line;
    // Cells are pairs on one line, and records go on from one waterfall to the next. For "3 4 5 6"
    // the first pass takes cell (3, 4), then two nextWord calls move on to "5 6".
    for (int32_t i = 0; i < run && *at; i++, next++) {
      int32_t x = 0, z = 0;
      if (std::sscanf(at, "%d %d", &x, &z) != 2) break;
      GameObject* waterfall = rowRecord(kPoolWaterfall, next);
      if (waterfall) {
        if (levelHooks.setWaterfallCell) levelHooks.setWaterfallCell(waterfall, x, z, run, i);
        if (waterfall->setState) waterfall->setState(waterfall, 1);
      }
      at = nextWord(nextWord(at));
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

bool namesMatch(const char* text, const char* name, size_t n) {
  for (size_t i = 0; i < n; i++) {
    const char a = asciiLower(text[i]), b = asciiLower(name[i]);
    if (a != b) return false;
    if (a == 0) return true;
  }
  return true;
}

uint32_t collectableKindFromName(const char* name) {
  for (const KindName& k : kCollectableNames)
    if (namesMatch(name, k.name, k.length)) return k.kind;
  return 0;
}

int32_t flyerTypeFromName(const char* name) {
  for (const TypeName& t : kFlyerNames)
    if (namesMatch(name, t.name, t.length)) return t.type;
  return -2;
}

int32_t bossTypeFromName(const char* name) {
  for (const TypeName& t : kBossNames)
    if (namesMatch(name, t.name, t.length)) return t.type;
  return -2;
}

// ---------------------------------------------------------------------------
// Lines
// ---------------------------------------------------------------------------

int32_t descriptionEnded() { return descriptionAt >= descriptionBytes.size() ? 1 : 0; }

// A line ends at a byte that is zero after descrambling. Returns 0 only when no data was left, so
// an empty line still counts as read, as does a last line without its zero. The buffer must hold
// kLevelLineBytes and is closed in all cases.
int32_t readScrambledLine(char* buffer) {
  size_t n = 0;
  bool ended = false;
  while (descriptionAt < descriptionBytes.size()) {
    const uint8_t c = scrambleTextByte(descriptionBytes[descriptionAt++]);
    if (c == 0) {
      ended = true;
      break;
    }
    // A longer line keeps its first 127 characters; the rest is passed over
    // so that the next line starts where it should.
    if (n < kLevelLineBytes - 1) buffer[n++] = char(c);
  }
  buffer[n] = 0;
  return n > 0 || ended ? 1 : 0;
}

// A missing line, one that does not match and a negative number all give 0, so callers can loop on
// the result directly. The format must hold exactly one %d.
int32_t readCount(const char* format) {
  char line[kLevelLineBytes];
  int32_t count = 0;
  if (readScrambledLine(line)) std::sscanf(line, format, &count);
  return count < 0 ? 0 : count;
}

// The object must not be null. A network client does not start the behaviour, but still handles
// incoming traffic.
void startMadeObject(GameObject* object, uint32_t behaviour, uint32_t state) {
  if (!isNetworkClient() && object->setBehaviour) object->setBehaviour(object, behaviour, state);
  dispatchIfNetworked();
}

const char* nextWord(const char* text) {
  while (*text && *text != ' ') text++;
  while (*text == ' ') text++;
  return text;
}

void readCollectables(const char* countFormat, float height, GameObject* owner) {
  readCollectableBlock(countFormat, height, owner, true);
}

// ---------------------------------------------------------------------------
// Level state
// ---------------------------------------------------------------------------

int32_t appendHoop(GameObject* hoop, const KvV3d* position) {
  if (!hoop || hoopCount >= kMaxHoops) return 0;
  hoopList[hoopCount++] = hoop;
  if (position) lastHoopPosition = *position;
  return hoopCount;
}

void freeSecretAreas() {
  std::free(secretAreas);
  secretAreas = nullptr;
  secretAreaCount = 0;
}

// ---------------------------------------------------------------------------
// The reader
// ---------------------------------------------------------------------------

int32_t readLevelDescriptionText(int32_t level, const uint8_t* stored, size_t size) {
  // A null pointer is read as an empty text whatever the size says. The steps still run: counts
  // come out as 0, and the result is 0 for want of a start position.
  descriptionBytes.assign(stored, stored + (stored ? size : 0));
  descriptionAt = 0;
  setSendingEnabled(0);

  readCitiesAndTribes();
  readGlobalSettings();
  readRaftsAndShips();
  // These resets belong before readBuildings, which may set the concealed humans and the lab;
  // later they would wipe out what it found.
  hoopCount = 0;
  lastHoopPosition.x = 8.0f;
  lastHoopPosition.z = 8.0f;
  concealedHumanCount = 0;
  levelLab = nullptr;
  readBuildings();
  setSendingEnabled(1);
  readSpiderPacks();
  readCreatureBlock("lizards=%d\n", kPoolLizard);
  readCreatureBlock("mammoths=%d\n", kPoolMammoth);
  readCreatureBlock("yetis=%d\n", kPoolYeti);
  readCreatureBlock("scorpions=%d\n", kPoolScorpion);
  {
    // Newts have two lines each and nothing is made from them: three newts skip six lines. The
    // product is in 64 bits so that a large count cannot overflow.
    const int32_t newts = readCount("newts=%d\n");
    char line[kLevelLineBytes];
    for (int64_t i = 0; i < 2 * int64_t(newts) && readScrambledLine(line); i++) {
    }
  }
  readCreatureBlock("triceratops=%d\n", kPoolTriceratops);
  readVehicles();
  setSendingEnabled(0);
  readCollectables("collectables=%d\n", -1.0f, nullptr);
  setSendingEnabled(1);
  readSecretAreas();
  // A level without a start position is still read to its end, so the waterfalls and grid edges
  // are done and the state is complete; only the result tells the caller.
  const bool started = readStartPositions(level);
  readWaterfalls();
  completeWorldGridEdges();

  descriptionBytes.clear();
  descriptionBytes.shrink_to_fit();
  descriptionAt = 0;
  setSendingEnabled(1);
  return started ? 1 : 0;
}

int32_t readLevelDescription(int32_t level) {
  setSendingEnabled(0);
  uint32_t length = 0;
  std::vector<uint8_t> stored;
  // The steps depend on each other and stop at the first failure; length is used only when the
  // chunk was entered.
  bool found = openDataFile(kLevelFile) &&
               enterDataSection(levelDescriptionSection(level, difficulty)) &&
               enterSubChunk(dataStream, kChunkDescription, &length);
  if (found) {
    // The description ends with its chunk, or where the file does.
    uint8_t block[4096];
    while (length > 0) {
      const uint32_t n = length < sizeof block ? length : uint32_t(sizeof block);
      const ErrorGuard guard;
      if (!KvReadStream(dataStream, block, n)) {
        // The file ends inside this block: what is there is taken byte by byte.
        guard.settle();
        for (uint32_t i = 0; i < n && KvReadStream(dataStream, block, 1); i++)
          stored.push_back(block[0]);
        guard.settle();
        break;
      }
      stored.insert(stored.end(), block, block + n);
      length -= n;
    }
  }
  // The file can be closed before anything is parsed because the whole description now lies in
  // stored. If it was not found, the text reader is not run and the level state stays as it was.
  closeDataFile();
  if (!found) {
    setSendingEnabled(1);
    return 0;
  }
  return readLevelDescriptionText(level, stored.data(), stored.size());
}
