// The sample world's seven terrain sets: each set's palette, the textures
// of its terrain, its backdrop and its section of the named textures.
//
// A set is the level rounded down to a multiple of 3. Set 0 is the fjord of
// tools/sampleart.h; the others are
//    3 a dry red canyon with a river,
//    6 a stormy marsh of channels,
//    9 an autumn forest with lakes at dusk,
//   12 a volcanic land with lava,
//   15 ice and snow fields,
//   18 the last world, flat ground under the stars (its terrain is drawn by
//      none: only its backdrop and its named textures are the set's own).
//
// Every palette keeps the fixed colours, the grey ramp and the ramps the
// models, the heads-up display and the loading screens are drawn in (fire,
// wood, skin, metal, alien, paint) as the fjord has them; a set gives its own
// colours to the seven ramps of its land and sky. The named textures are the
// fjord's pictures turned into the nearest colours of the set's palette, so
// that the models look the same on every terrain.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/sampleart.h"

constexpr int32_t kSampleSetCount = 7;
constexpr int32_t kSampleSets[kSampleSetCount] = {0, 3, 6, 9, 12, 15, 18};

// The ramps each set colours its own way, by the fjord's names: what they
// hold in another set is told with that set's palette.
constexpr SampleRamp kLandRamps[] = {kRampGrass, kRampRock, kRampSnow, kRampWater,
                                     kRampSand,  kRampPine, kRampSky};

// The terrain textures of the sets, by slot (the cells' texture bytes index
// them). Multi-frame textures animate; water and lava have four frames.
enum CanyonTexture : uint8_t {
  kCanyonRiver,    // turquoise water, four frames
  kCanyonGravel,   // the canyon floor
  kCanyonMud,      // the river banks
  kCanyonRedRock,  // banded red sandstone of the walls
  kCanyonLedge,    // pale sandstone of the ledges and mesa tops
  kCanyonScrub,    // ochre plateau with juniper bushes
  kCanyonVarnish,  // dark streaked cliff faces
  kCanyonAdobe,    // packed earth of the villages
  kCanyonTextureCount,
};
enum MarshTexture : uint8_t {
  kMarshWater,   // murky channels with duckweed, four frames
  kMarshGrass,   // olive sedge
  kMarshReeds,   // straw reeds of the banks
  kMarshMud,     // wet mud flats
  kMarshMoss,    // bright moss
  kMarshBog,     // black bog with pools
  kMarshPlanks,  // the villages' boardwalks
  kMarshKnoll,   // mossy rock of the knolls
  kMarshFern,    // tree ferns on the islands
  kMarshTextureCount,
};
enum ForestTexture : uint8_t {
  kForestLake,     // deep blue water, four frames
  kForestMaple,    // red and orange crowns
  kForestBirch,    // golden crowns
  kForestPine,     // dark evergreen crowns
  kForestLitter,   // fallen leaves of the clearings
  kForestBeach,    // pale sand of the shores
  kForestGranite,  // grey outcrops
  kForestMeadow,   // dry yellowed grass
  kForestCobble,   // the villages' cobbles
  kForestTextureCount,
};
enum VolcanoTexture : uint8_t {
  kVolcanoLava,     // flowing lava, four frames
  kVolcanoBasalt,   // black rough lava fields
  kVolcanoAsh,      // grey ash plains
  kVolcanoCrust,    // cooling crust with glowing cracks
  kVolcanoSulphur,  // yellow sulphur round the vents
  kVolcanoScoria,   // red-brown cinders
  kVolcanoSpring,   // steaming hot springs, four frames
  kVolcanoPaving,   // the villages' ash paving
  kVolcanoTextureCount,
};
enum IceTexture : uint8_t {
  kIceSea,       // black polar water with floes, four frames
  kIceSnow,      // fresh snow
  kIceDrift,     // wind ripples
  kIceGlacier,   // blue glacier ice
  kIceRock,      // dark rock of the nunataks
  kIceCrevasse,  // ice cut by crevasses
  kIceLake,      // the frozen lake
  kIceTrodden,   // the stations' trodden ground
  kIceSpruce,    // snowy spruce
  kIceTextureCount,
};

// The sets' palettes and pictures are made once and kept; this forgets
// them, so that the next ones are made afresh.
void forgetSetPictures();

// The set's palette (set 0: the fjord's).
const std::array<PaletteRgb, 256>& setPalette(int32_t set);
// The nearest entry of a palette (among entries first..last) to a colour,
// the entry prefer first when it is the colour itself.
uint8_t nearestEntry(const std::array<PaletteRgb, 256>& palette, const PaletteRgb& c,
                     uint8_t prefer = 0, int32_t first = 0, int32_t last = 255);
// The set's terrain textures in slot order (none for the last set).
const std::vector<RasterModel>& setTerrainTextures(int32_t set);
// The set's eight backdrop textures: 0..3 at the horizon, 4..7 above (on the
// last level 4..7 at the horizon and 0..3 above and below). Each texture's
// edges match those of the others, left and right, and the two rows match
// where they meet, so the panorama joins whichever way a piece is turned.
const std::vector<RasterModel>& setBackdropTextures(int32_t set);
// The names of the set's section of the texture file, in file order, and
// each one's picture.
std::vector<std::string> setTextureNames(int32_t set);
RasterModel setNamedTexture(int32_t set, const std::string& name);

// Value noise over a precomputed lattice: the same values as sampleNoise for
// the same cell, period and seed, a lot faster where a texture asks for one
// at every texel.
struct NoiseLattice {
  int32_t cell = 1, cells = 1;
  std::vector<double> values;
  NoiseLattice(int32_t cellSize, int32_t period, uint32_t seed);
  double at(double x, double y) const;
};
