// The level table and the level arithmetic.
#include "world/leveltable.h"

const LevelInfo levelTable[kLevelCount] = {
    {{0x3840CF91, 0x00040009}, 0},  {{0x3944CF99, 0x00000009}, 0},  {{0x3D44DF99, 0x02040009}, 0},
    {{0x3A08CFB2, 0x00000011}, 3},  {{0x3A08CFB2, 0x00000011}, 3},  {{0xBA28DFB2, 0x04000011}, 3},
    {{0x390CCFD4, 0x01300023}, 6},  {{0x390CCFD4, 0x01300023}, 6},  {{0x390CDFD4, 0x09300023}, 6},
    {{0x3C04DF90, 0x0000D045}, 9},  {{0x3C04DF90, 0x0000D045}, 9},  {{0x3D04DF90, 0x1000D045}, 9},
    {{0x3805EF90, 0x00031081}, 12}, {{0x3805EF90, 0x00031081}, 12}, {{0x3C05FF90, 0x20031281}, 12},
    {{0x3C10DF90, 0x00C00F01}, 15}, {{0x3C10DF90, 0x40C00F01}, 15}, {{0x3C10DF90, 0x40C00F01}, 15},
    {{0x3C80DF90, 0x00480001}, 18},
};

int32_t loadedLevel = -1;
int32_t currentLevel = 0;
uint8_t lastSavedSlot = kNoSavedSlot;

int32_t getLevelWorld(int32_t level) { return level / 3 + 1; }
int32_t getLevelStage(int32_t level) { return level % 3 + 1; }

const LevelInfo* levelInfo(int32_t level) {
  return level >= 0 && level < kLevelCount ? &levelTable[level] : nullptr;
}
