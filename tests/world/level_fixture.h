// The level description tests' fixture: the world fixture's stub families
// with every hook of levelHooks filled by stubs that record what the reader
// asked of them, and helpers that read a description from lines.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "shell/random.h"
#include "shell/settings.h"
#include "tests/world/world_fixture.h"
#include "tools/levelwriter.h"
#include "world/cities.h"
#include "world/datafile.h"
#include "world/leveldesc.h"
#include "world/leveltable.h"

// Stands in for the object families that a level description fills, so a test can see what the
// reader asked of them. SetUp installs stub hooks that append to the shared levelLog; a test then
// turns a LevelText into lines, scrambles them and passes the bytes to the reader. Results come
// back by two ways: the log for hook calls, and the world's own globals and pool records for the
// rest. The log is emptied when the hooks are installed, not between reads, so a test that reads
// twice sees both reads' entries.
struct PlacedItem {
  GameObject* item;
  GameObject* owner;
  float respawnDelay;
};
struct FilledBuilding {
  GameObject* building;
  std::string type;
  float x, z, heading;
};
struct SpiderPack {
  int32_t spiders;
  std::string type;
  float regroupTime;
  LevelPath path;
};
struct PlacedSpider {
  GameObject* spider;
  int32_t pack;
  float x, z;
  int32_t start;
};
// run is the number of cells in the waterfall and index this cell's place in it, from 0: the third
// cell of a run of three is logged with run 3 and index 2.
struct WaterfallCell {
  GameObject* waterfall;
  int32_t x, z, run, index;
};
struct TribeHuman {
  GameObject* human;
  uint32_t kind;
  Tribe* tribe;
};

// What the stubs saw.
struct LevelLog {
  std::map<GameObject*, float> beaconRadius;
  std::vector<PlacedItem> placed;
  std::vector<uint32_t> generatedMasks;
  // The reader writes through a pointer into this map, which stays valid while other entries are
  // added, because std::map does not move its elements.
  std::map<GameObject*, LevelPath> paths;
  std::map<GameObject*, int32_t> bossesToLaunch;
  std::vector<FilledBuilding> buildings;
  std::vector<int32_t> sendingAtBehaviour;  // the sending flag when a ship was started
  // Indexed directly by the reader's pack number, so a pack number outside 0 to 4 must not reach
  // beginSpiderPack.
  SpiderPack packs[5];
  std::vector<PlacedSpider> spiders;
  // One entry per creature, so the map's size counts the different creatures that were given a
  // goal.
  std::map<GameObject*, KvV3d> goals;
  std::vector<WaterfallCell> waterfalls;
  std::vector<TribeHuman> tribeHumans;
  std::vector<GameObject*> boosted;
  std::vector<std::pair<GameObject*, GameObject*>> keepers;
  int32_t dispatches = 0;
  std::vector<int32_t> playerStarts;
  int32_t cameraAims = 0;
};
inline LevelLog levelLog;

// Returns the first record whose state is 0, or null when the pool is full. It does not claim the
// record: until the caller sets a state, the next call returns the same one.
inline GameObject* stubAllocateCollectable() {
  const ObjectPool& pool = objectPools[kPoolCollectable];
  for (uint32_t i = 0; i < pool.count; i++) {
    GameObject* o = poolRecord(pool, i);
    if (o->state == 0) return o;
  }
  return nullptr;
}

// Starts from an empty log and default hooks, so it can also be called in mid-test to separate one
// case from the next.
inline void installLevelHooks() {
  levelLog = LevelLog{};
  levelHooks = LevelFamilyHooks{};
  levelHooks.allocateCollectable = stubAllocateCollectable;
  levelHooks.setBeaconRadius = [](GameObject* b, float r) { levelLog.beaconRadius[b] = r; };
  levelHooks.setPlacedCollectable = [](GameObject* item, GameObject* owner, float delay) {
    levelLog.placed.push_back({item, owner, delay});
  };
  // The answer is fixed at 0x2 whatever the mask, so a test can recognise a swapped item by that
  // kind and check the mask separately.
  levelHooks.pickGeneratedCollectable = [](uint32_t mask) {
    levelLog.generatedMasks.push_back(mask);
    return uint32_t(0x2);
  };
  // Asking for a path creates its entry, so a record's presence in the map shows that the reader
  // asked for it.
  levelHooks.pathOf = [](GameObject* r) { return &levelLog.paths[r]; };
  levelHooks.setBossesToLaunch = [](GameObject* s, int32_t n) { levelLog.bossesToLaunch[s] = n; };
  levelHooks.fillBuilding = [](GameObject* b, const char* type, float x, float z, float heading) {
    levelLog.buildings.push_back({b, type, x, z, heading});
  };
  levelHooks.beginSpiderPack = [](int32_t pack, int32_t spiders, const char* type, float regroup) {
    levelLog.packs[pack].spiders = spiders;
    levelLog.packs[pack].type = type;
    levelLog.packs[pack].regroupTime = regroup;
    return &levelLog.packs[pack].path;
  };
  levelHooks.placeSpider = [](GameObject* s, int32_t pack, float x, float z, int32_t start) {
    levelLog.spiders.push_back({s, pack, x, z, start});
  };
  levelHooks.setCreatureGoal = [](GameObject* c, const KvV3d* goal) { levelLog.goals[c] = *goal; };
  levelHooks.setWaterfallCell = [](GameObject* w, int32_t x, int32_t z, int32_t run, int32_t i) {
    levelLog.waterfalls.push_back({w, x, z, run, i});
  };
  levelHooks.prepareTribeHuman = [](GameObject* h, uint32_t kind, Tribe* t) {
    levelLog.tribeHumans.push_back({h, kind, t});
  };
  levelHooks.boostHuman = [](GameObject* h) { levelLog.boosted.push_back(h); };
  levelHooks.prepareLabKeeper = [](GameObject* h, GameObject* lab) {
    levelLog.keepers.push_back({h, lab});
  };
  levelHooks.dispatchIncoming = [] { levelLog.dispatches++; };
  levelHooks.startPlayerTransform = [](int32_t below, GameObject*) {
    levelLog.playerStarts.push_back(below);
  };
  levelHooks.aimChaseCamera = [](GameObject*) { levelLog.cameraAims++; };
}

// A description with nothing in it but one start position.
inline LevelText minimalLevel() {
  LevelText l;
  // The start position is needed: a description without one makes the reader return 0.
  l.starts.push_back(StartText{10, 12, 0});
  return l;
}

// The data files' tests: textures of the game's own size on the null
// device, and no level or geometry loaded.
inline void startWithNoLevelData() {
  kvEngine->device.textureWidth = 128;
  kvEngine->device.textureHeight = 128;
  loadedLevel = -1;
  loadedContent[0] = loadedContent[1] = 0;
}

// Puts the game flags, the random seed and the sending flag in a known state on top of WorldTest,
// and offers the helpers that turn lines or a LevelText into a read.
class LevelTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    installLevelHooks();
    difficulty = 0;
    noCreatures = 0;
    versusGame = 0;
    surplusHumans = 0;
    bsdSrandom(1);
    setSendingEnabled(1);
    // The ships' sends watch the sending flag.
    for (StubRecord& r : stubRows[kPoolFactoryship])
      r.object.setBehaviour = [](GameObject* o, uint32_t b, uint32_t s) {
        levelLog.sendingAtBehaviour.push_back(sendingEnabled() ? 1 : 0);
        // Passes the call on to the ordinary stub, so that tests can still check the ship's
        // behaviour after the flag is logged.
        stubSetBehaviour(o, b, s);
      };
  }
  void TearDown() override {
    // The hooks and the secret areas are released before the base fixture takes its world down.
    levelHooks = LevelFamilyHooks{};
    freeSecretAreas();
    WorldTest::TearDown();
  }

  static int32_t readLines(const std::vector<std::string>& lines, int32_t level = 0) {
    const std::vector<uint8_t> bytes = scrambleLevelLines(lines);
    return readLevelDescriptionText(level, bytes.data(), bytes.size());
  }
  static int32_t read(const LevelText& l, int32_t level = 0) {
    return readLines(levelLines(l), level);
  }

  // The lines of a description with one line replaced (by its index in
  // levelLines' order, found by its key).
  static std::vector<std::string> withLine(std::vector<std::string> lines, const std::string& key,
                                           const std::string& replacement, int32_t which = 0) {
    // which counts down on matching lines alone, since the prefix test comes first: with 1, the
    // first match is skipped and the second replaced. Without a match the lines come back
    // unchanged.
    for (std::string& line : lines)
      if (line.compare(0, key.size(), key) == 0 && which-- == 0) {
        line = replacement;
        break;
      }
    return lines;
  }
};
