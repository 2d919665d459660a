// The level table: which families and variants each of the 19 levels needs,
// the terrain set it shares with the other levels of its world, and the
// level arithmetic of worlds and stages.
#pragma once

#include <cstdint>

// One row of levelTable.
struct LevelInfo {
  uint32_t content[2];  // content words 0 and 1: the families and variants to load
  uint32_t terrainSet;  // the level rounded down to a multiple of 3
};

constexpr int32_t kLevelCount = 19;
// The last level (the world of flat terrain at height 2.0).
constexpr int32_t kLastLevel = 18;
constexpr int32_t kDifficultyCount = 3;

extern const LevelInfo levelTable[kLevelCount];

// level / 3 + 1 and level % 3 + 1.
int32_t getLevelWorld(int32_t level);
int32_t getLevelStage(int32_t level);
// The level's row, null outside 0..18.
const LevelInfo* levelInfo(int32_t level);

// The level whose data is loaded (-1 for none) and the level being loaded or
// played.
extern int32_t loadedLevel;
extern int32_t currentLevel;
// The save slot (0..7) a game was last saved to or loaded from;
// kNoSavedSlot until then.
extern uint8_t lastSavedSlot;
constexpr uint8_t kNoSavedSlot = 255;
