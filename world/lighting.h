// The world's lighting by level: the engine colour on the level's own set
// of shade tables, the camera's back colour, the level material, the game
// colours matched in the palette, and the palette remap tables of the
// flashes and tints.
#pragma once

#include <cstdint>

#include "engine/kv.h"
#include "engine/kv_rasteriser.h"

// The two sets of shade tables the renderer switches between: the engine's
// own, and the level's second set, built with the level's engine colour.
struct ShadeTableSet {
  KvShadeTable* shade;
  KvColourRampTable* ramps;
};
extern ShadeTableSet engineShadeTables;
extern ShadeTableSet levelShadeTables;
void useShadeTables(const ShadeTableSet& set);
// Keeps the engine's pointers and allocates the second set (each block used
// from its first 256-byte boundary); false when the memory is refused.
bool allocateLevelShadeTables();
// Gives the engine its own pointers back and frees the second set.
void freeLevelShadeTables();

// By world: colours as 0..255 fractions of 255.
struct WorldLighting {
  uint8_t engine[3];
  uint8_t back[3];
  uint8_t material[3];
  uint8_t depthCue;
};
extern const WorldLighting worldLightingTable[7];

// Applies the level's lighting; with buildTables (at 8 bits per pixel) the
// remap tables are built anew from the device palette.
void setWorldLighting(int32_t level, int32_t buildTables);

// Palette index to nearest palette index, for a colour rule each. The
// flash maps 0 to 3 lighten red by a quarter, a half and three quarters,
// and the last turns red full and lifts green; the cold map is (0.5 L,
// 0.75 L, L) and the warm (L, 0.75 L, 0) of the luminance L.
struct RemapTables {
  uint8_t flash[4][256];
  uint8_t cold[256];
  uint8_t warm[256];
};
extern RemapTables remapTables;
// The six tables from a palette of 256 entries of 4 bytes, matched to the
// nearest device colours.
void buildRemapTables(const uint8_t* palette);

enum GameColour : int32_t {
  kGameMagenta,
  kGameWhite,
  kGameGrey50,
  kGameGrey25,
  kGameBlack,
  kGameGreen,
  kGameYellow,
  kGameRed,
  kGameBlue,
  kGameOrange,
  kGameCyan,
  kGamePurple,
  kGameAmber,
  kGameColourCount,
};
extern int32_t gameColours[kGameColourCount];
// The nearest device colours of the game colours, with the palette
// entries 138..245 (the ones the level animates) kept out of the match.
void chooseGameColours();
