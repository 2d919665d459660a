// The world lighting, the shade-table sets, the remap tables and the game
// colours.
#include "world/lighting.h"

#include <cstdlib>
#include <cstring>

#include "shell/screen.h"
#include "world/levels.h"
#include "world/leveltable.h"
#include "world/mapscreen.h"
#include "world/view.h"

// Turns the current level into the colours it is drawn with, and precomputes palette lookups for
// flashes and tints. useShadeTables swaps table sets by rewriting the engine's two global
// pointers; allocateLevelShadeTables records the engine's pair first, and freeLevelShadeTables
// puts it back. setWorldLighting picks a row by world, and it sets the level's engine colour only
// if the second set has been allocated beforehand. chooseGameColours fills gameColours at 8 bits
// per pixel and then has the map's marker colours chosen from them.
ShadeTableSet engineShadeTables = {nullptr, nullptr};
ShadeTableSet levelShadeTables = {nullptr, nullptr};
RemapTables remapTables;
int32_t gameColours[kGameColourCount];

// Indexed by world minus 1: level 7 is in world 7 / 3 + 1 = 3 and uses row 2; level 18 is in world
// 7 and uses the last row.
const WorldLighting worldLightingTable[7] = {
    {{0, 0, 0}, {149, 87, 63}, {0, 0, 0}, 1},
    {{84, 100, 191}, {84, 100, 191}, {0, 0, 0}, 0},
    {{81, 81, 87}, {81, 81, 87}, {0, 0, 0}, 0},
    {{0, 0, 0}, {253, 190, 51}, {0, 0, 0}, 1},
    {{248, 205, 77}, {248, 205, 77}, {0, 0, 0}, 0},
    {{156, 156, 238}, {156, 156, 238}, {0, 0, 0}, 0},
    {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1},
};

namespace {

// The second set's blocks as allocated (the tables start at their first
// 256-byte boundary).
void* shadeBlock = nullptr;
void* rampBlock = nullptr;
// Both sizes include the up to 255 bytes that aligned256 may skip, so 8448 leaves at least 8193
// usable.
constexpr size_t kShadeBlockBytes = 8448;
constexpr size_t kRampBlockBytes = 4896;

void* aligned256(void* block) {
  // Rounds up: 0x1234 becomes 0x1300, while 0x1300 stays. The result must not go to free, which is
  // why the raw blocks are kept as well.
  const uintptr_t a = (reinterpret_cast<uintptr_t>(block) + 255) & ~uintptr_t(255);
  return reinterpret_cast<void*>(a);
}

void fractions(const uint8_t* c, float* out) {
  for (int32_t i = 0; i < 3; i++) out[i] = float(double(c[i]) / 255.0);
}

uint8_t nearestOf(double r, double g, double b, uint8_t fallback) {
  const float rgb[3] = {float(r), float(g), float(b)};
  const int32_t index = nearestDeviceColour(rgb);
  // An index that does not fit a byte would be cut by the cast, so the caller's own entry is used
  // instead.
  return index >= 0 && index < 256 ? uint8_t(index) : fallback;
}

// The palette entries the level animates are kept out of colour matching.
constexpr int32_t kFirstAnimatedEntry = 138;
constexpr int32_t kLastAnimatedEntry = 245;

void setAnimatedEntriesMatchable(int32_t matchable) {
  for (int32_t i = kFirstAnimatedEntry; i <= kLastAnimatedEntry; i++)
    KvControlDevice(14, i, reinterpret_cast<intptr_t>(&matchable), 4);
  KvControlDevice(12, 0, 0, 0);
}

}  // namespace

void useShadeTables(const ShadeTableSet& set) {
  // A half-filled or empty set is ignored, so the two pointers change together or not at all.
  if (!set.shade || !set.ramps) return;
  kvShadeTable = set.shade;
  kvColourRampTable = set.ramps;
}

bool allocateLevelShadeTables() {
  freeLevelShadeTables();
  // Saved after the free above, which has put the engine's pointers back if a level set existed;
  // otherwise pointers into freed memory could be recorded as the engine's.
  engineShadeTables = {kvShadeTable, kvColourRampTable};
  shadeBlock = std::calloc(1, kShadeBlockBytes);
  rampBlock = std::calloc(1, kRampBlockBytes);
  // One block may have been allocated when the other was refused; the free releases it.
  if (!shadeBlock || !rampBlock) {
    freeLevelShadeTables();
    return false;
  }
  levelShadeTables = {static_cast<KvShadeTable*>(aligned256(shadeBlock)),
                      static_cast<KvColourRampTable*>(aligned256(rampBlock))};
  return true;
}

void freeLevelShadeTables() {
  // The engine's pointers are kept only while the second set lives: the
  // engine frees its own tables when it closes.
  if (levelShadeTables.shade) useShadeTables(engineShadeTables);
  // The raw blocks are freed, not the aligned tables inside them. Nulling everything afterwards
  // makes a second call harmless.
  std::free(shadeBlock);
  std::free(rampBlock);
  shadeBlock = rampBlock = nullptr;
  levelShadeTables = {nullptr, nullptr};
  engineShadeTables = {nullptr, nullptr};
}

void buildRemapTables(const uint8_t* palette) {
  if (!palette) return;
  for (int32_t i = 0; i < 256; i++) {
    const double r = palette[i * 4] / 255.0, g = palette[i * 4 + 1] / 255.0,
                 b = palette[i * 4 + 2] / 255.0;
    const double l = 0.299 * r + 0.587 * g + 0.114 * b;
    const uint8_t self = uint8_t(i);
    // With red at 0.2, map 0 gives 0.2 + 0.8 * 0.25 = 0.4 and map 2 gives 0.8. An entry without a
    // usable match maps to itself.
    remapTables.flash[3][i] = nearestOf(1.0, g + (1.0 - g) * 0.25, b, self);
    remapTables.flash[2][i] = nearestOf(r + (1.0 - r) * 0.75, g, b, self);
    remapTables.flash[1][i] = nearestOf(r + (1.0 - r) * 0.5, g, b, self);
    remapTables.flash[0][i] = nearestOf(r + (1.0 - r) * 0.25, g, b, self);
    remapTables.cold[i] = nearestOf(0.5 * l, 0.75 * l, l, self);
    remapTables.warm[i] = nearestOf(l, 0.75 * l, 0.0, self);
  }
}

void setWorldLighting(int32_t level, int32_t buildTables) {
  int32_t world = getLevelWorld(level);
  // Keeps the row index within 0..6 for a level outside the table.
  if (world < 1) world = 1;
  if (world > 7) world = 7;
  const WorldLighting& row = worldLightingTable[world - 1];
  depthCueWorld = row.depthCue;

  float colour[3];
  if (levelShadeTables.shade) {
    const float black[3] = {0, 0, 0};
    // The engine colour is set once with each set current: black on the engine's tables, the
    // world's colour on the level's. The engine's set is current again at the end, so drawing with
    // the level's colour needs another useShadeTables.
    useShadeTables(engineShadeTables);
    KvSetEngineColor(black);
    useShadeTables(levelShadeTables);
    fractions(row.engine, colour);
    KvSetEngineColor(colour);
    useShadeTables(engineShadeTables);
  }
  fractions(row.back, colour);
  if (viewportCamera) KvSetCameraBackColor(viewportCamera, colour[0], colour[1], colour[2]);
  if (levelScene) KvSetSceneDepthCueStart(levelScene, float(viewDetail.terrainRange));
  if (levelMaterial) {
    fractions(row.material, colour);
    KvSetMaterialColor(levelMaterial, colour[0], colour[1], colour[2]);
    KvSetMaterialOpacity(levelMaterial, 1.0f);
    KvSetMaterialSurface(levelMaterial, 0.0f, 0.0f, 0.0f);
    KvSetMaterialTexture(levelMaterial, nullptr);
    KvSetMaterialTextureModes(levelMaterial, 0);
  }
  if (buildTables && renderDepth == 8) {
    uint8_t palette[256 * 4];
    // If the palette can't be read, the previous remap tables stay.
    if (KvIsEngineOpen() && KvGetPaletteEntries(0, 256, palette)) buildRemapTables(palette);
  }
}

void chooseGameColours() {
  static const float kColours[kGameColourCount][3] = {
      {1, 0, 1},    {1, 1, 1},     {0.5f, 0.5f, 0.5f}, {0.25f, 0.25f, 0.25f},
      {0, 0, 0},    {0, 1, 0},     {1, 1, 0},          {1, 0, 0},
      {0, 0, 1},    {1, 0.25f, 0}, {0, 1, 1},          {0.5f, 0, 0.5f},
      {1, 0.5f, 0},
  };
  if (renderDepth != 8) return;
  setAnimatedEntriesMatchable(0);
  for (int32_t c = 0; c < kGameColourCount; c++) {
    const int32_t index = nearestDeviceColour(kColours[c]);
    gameColours[c] = index >= 0 ? index : 0;
  }
  // Must follow the loop, since it reads gameColours, and must come before the animated entries
  // are matchable again, since it matches colours too.
  chooseMarkerColours();
  setAnimatedEntriesMatchable(1);
}
