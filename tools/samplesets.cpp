// The terrain sets' palettes, terrain textures, backdrops and named
// textures. Everything is drawn from integer hashes, lattice noise and
// plain arithmetic, so the same bytes come out every run.
#include "tools/samplesets.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "tools/samplemodels.h"
#include "world/datafile.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kSide = kTextureSide;

// ---------------------------------------------------------------------------
// Palettes
// ---------------------------------------------------------------------------

// A ramp through three colours: dark at shade 0, middle halfway, light at
// shade 15.
struct Ramp3 {
  PaletteRgb dark, middle, light;
};

// Per set, the seven land ramps in the order of kLandRamps.
struct SetColours {
  int32_t set;
  Ramp3 ramps[7];
};

constexpr SetColours kSetColours[] = {
    // The canyon: ochre scrub, red sandstone, pale sandstone, a turquoise
    // river, orange sand, juniper, a hot blue sky.
    {3,
     {{{40, 36, 14}, {128, 112, 56}, {214, 196, 130}},
      {{60, 18, 8}, {170, 70, 36}, {240, 160, 110}},
      {{110, 70, 50}, {210, 160, 120}, {255, 235, 205}},
      {{6, 40, 44}, {30, 120, 120}, {150, 220, 200}},
      {{90, 50, 20}, {200, 130, 60}, {250, 210, 150}},
      {{14, 26, 8}, {60, 80, 30}, {130, 150, 80}},
      {{30, 50, 140}, {90, 130, 210}, {215, 230, 250}}}},
    // The marsh under a storm: olive sedge, mossy grey rock, straw reeds,
    // murky green water, mud, tree ferns, grey cloud.
    {6,
     {{{24, 34, 10}, {96, 112, 40}, {190, 196, 110}},
      {{20, 24, 22}, {80, 88, 78}, {170, 176, 160}},
      {{70, 58, 24}, {160, 140, 70}, {230, 220, 160}},
      {{8, 20, 12}, {40, 70, 44}, {120, 150, 110}},
      {{28, 18, 8}, {90, 64, 36}, {170, 140, 100}},
      {{4, 20, 6}, {26, 80, 30}, {90, 160, 80}},
      {{30, 30, 36}, {81, 81, 87}, {170, 170, 180}}}},
    // The forest at dusk: maple red, granite, birch gold, deep blue lakes,
    // leaf litter, evergreens, an amber sky going purple.
    {9,
     {{{50, 14, 4}, {170, 60, 16}, {250, 170, 70}},
      {{30, 30, 34}, {110, 108, 110}, {200, 196, 190}},
      {{80, 56, 6}, {200, 150, 20}, {255, 236, 120}},
      {{4, 10, 40}, {30, 60, 120}, {130, 170, 210}},
      {{60, 36, 16}, {150, 110, 60}, {230, 200, 150}},
      {{2, 18, 8}, {20, 70, 36}, {80, 140, 80}},
      {{70, 30, 60}, {210, 110, 60}, {253, 200, 90}}}},
    // The volcanic land: ash, basalt, sulphur, hot springs, the glow of lava
    // (its dark end the red cinders), dead scrub, a haze of smoke.
    {12,
     {{{30, 28, 26}, {100, 96, 90}, {190, 186, 176}},
      {{10, 10, 14}, {50, 48, 54}, {120, 116, 120}},
      {{90, 80, 10}, {200, 180, 40}, {250, 245, 150}},
      {{10, 36, 40}, {40, 110, 110}, {160, 220, 210}},
      {{40, 6, 2}, {230, 80, 0}, {255, 236, 110}},
      {{8, 20, 8}, {40, 64, 30}, {100, 120, 70}},
      {{60, 40, 30}, {170, 120, 60}, {248, 205, 77}}}},
    // The ice: snow, dark rock, glacier blue, the black polar sea, packed
    // snow, spruce, a cold lavender sky.
    {15,
     {{{90, 100, 140}, {190, 205, 235}, {250, 252, 255}},
      {{14, 16, 24}, {60, 64, 78}, {140, 146, 160}},
      {{20, 70, 110}, {100, 180, 220}, {220, 250, 255}},
      {{2, 8, 24}, {20, 40, 80}, {100, 140, 180}},
      {{70, 76, 90}, {150, 156, 170}, {225, 228, 235}},
      {{4, 16, 16}, {30, 60, 60}, {110, 150, 150}},
      {{80, 80, 170}, {156, 156, 238}, {230, 230, 255}}}},
    // The last world: violet and teal nebulae, hull metal, starlight,
    // embers, the night.
    {18,
     {{{20, 4, 40}, {100, 30, 150}, {230, 150, 255}},
      {{16, 18, 28}, {70, 76, 100}, {170, 180, 210}},
      {{40, 50, 90}, {150, 170, 230}, {255, 255, 255}},
      {{0, 20, 30}, {20, 110, 130}, {150, 240, 240}},
      {{40, 8, 10}, {160, 50, 40}, {255, 180, 120}},
      {{4, 22, 12}, {30, 80, 50}, {80, 140, 90}},
      {{0, 0, 0}, {8, 8, 30}, {40, 40, 90}}}},
};

PaletteRgb mix(const PaletteRgb& a, const PaletteRgb& b, double t) {
  PaletteRgb out;
  for (size_t i = 0; i < 3; i++) out[i] = uint8_t(std::lround(a[i] + (b[i] - a[i]) * t));
  return out;
}

std::array<PaletteRgb, 256> buildSetPalette(int32_t set) {
  std::array<PaletteRgb, 256> p = samplePalette();
  for (const SetColours& s : kSetColours) {
    if (s.set != set) continue;
    for (size_t r = 0; r < 7; r++) {
      const Ramp3& ramp = s.ramps[r];
      for (int32_t k = 0; k < kRampShades; k++) {
        const double t = k / 15.0;
        p[rampColour(kLandRamps[r], k)] =
            t < 0.5 ? mix(ramp.dark, ramp.middle, t * 2) : mix(ramp.middle, ramp.light, t * 2 - 1);
      }
    }
  }
  return p;
}

// ---------------------------------------------------------------------------
// Drawing helpers
// ---------------------------------------------------------------------------

uint8_t shade(SampleRamp ramp, double s) { return rampColour(ramp, int32_t(std::floor(s))); }

double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
double smooth(double e0, double e1, double v) {
  const double t = clamp01((v - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

RasterModel blankTexture(int32_t frames) {
  RasterModel r;
  r.width = kSide;
  r.height = kSide * frames;
  r.depth = 8;
  r.stride = kSide;
  r.pixels.assign(size_t(r.width) * size_t(r.height), 0);
  return r;
}

// A texture of frames drawn texel by texel.
template <typename F>
RasterModel drawTexture(int32_t frames, F texel) {
  RasterModel r = blankTexture(frames);
  for (int32_t f = 0; f < frames; f++)
    for (int32_t y = 0; y < kSide; y++)
      for (int32_t x = 0; x < kSide; x++)
        r.pixels[size_t(f * kSide + y) * kSide + size_t(x)] = texel(f, x, y);
  return r;
}

// Two octaves of tileable noise over a texture.
struct TextureNoise {
  NoiseLattice coarse, fine;
  explicit TextureNoise(uint32_t seed) : coarse(16, kSide, seed), fine(4, kSide, seed + 7) {}
  double at(double x, double y) const { return 0.65 * coarse.at(x, y) + 0.35 * fine.at(x, y); }
};

// Water that ripples along y, a whole period across the texture per frame
// step so that it tiles and loops.
double ripple(int32_t f, int32_t x, int32_t y) {
  return std::sin(2 * kPi * (y * 2 + f * 32) / kSide + 3 * std::sin(2 * kPi * x / kSide));
}

// Crowns of trees seen from above on a tiling grid of cells: the nearest
// crown's distance from its centre over its radius (1 and more: between
// crowns) and the texel's offset from that centre.
struct Crown {
  double d, dx, dy;
};
Crown nearestCrown(int32_t x, int32_t y, int32_t cell, double radius, uint32_t seed) {
  const int32_t cells = kSide / cell;
  Crown best{1e9, 0, 0};
  const int32_t cx = x / cell, cy = y / cell;
  for (int32_t j = -1; j <= 1; j++)
    for (int32_t i = -1; i <= 1; i++) {
      const int32_t gx = cx + i, gy = cy + j;
      const int32_t wx = ((gx % cells) + cells) % cells, wy = ((gy % cells) + cells) % cells;
      const uint32_t h = sampleHash(wx, wy, seed);
      const double px = gx * cell + cell * (0.25 + 0.5 * double(h & 0xFF) / 255.0);
      const double py = gy * cell + cell * (0.25 + 0.5 * double((h >> 8) & 0xFF) / 255.0);
      const double r = radius * cell * (0.8 + 0.4 * double((h >> 16) & 0xFF) / 255.0);
      const double dx = x - px, dy = y - py;
      const double d = std::sqrt(dx * dx + dy * dy) / r;
      if (d < best.d) best = Crown{d, dx / r, dy / r};
    }
  return best;
}

// A crown's shade: lit from the upper left, dark at its rim.
double crownLight(const Crown& c) { return 1.0 - 0.6 * c.d - 0.35 * (c.dx + c.dy); }

// Tree crowns of a ramp over a shadowed floor: each crown lit from the
// upper left, its leaves a fine speckle.
uint8_t crownTexel(int32_t x, int32_t y, const TextureNoise& n, SampleRamp ramp, int32_t cell,
                   double radius, uint32_t seed, double base) {
  const Crown c = nearestCrown(x, y, cell, radius, seed);
  const double v = n.at(x, y);
  const double leaf = double(sampleHash(x, y, seed + 1) & 0xFF) / 255.0;
  if (c.d < 1.0) return shade(ramp, base + 7.0 * crownLight(c) + v * 2 + leaf * 2.5 - 1);
  return shade(kRampPine, 0.5 + v * 2);
}

// ---------------------------------------------------------------------------
// Terrain textures
// ---------------------------------------------------------------------------

std::vector<RasterModel> canyonTextures() {
  std::vector<RasterModel> t(kCanyonTextureCount);
  const TextureNoise n(131), m(137);
  const NoiseLattice bush(8, kSide, 139), strata(32, kSide, 141), streak(4, kSide, 143);
  t[kCanyonRiver] = drawTexture(4, [&](int32_t f, int32_t x, int32_t y) {
    const double r = ripple(f, x, y);
    return r > 0.93 && n.at(x, y) > 0.55 ? shade(kRampWater, 14)
                                         : shade(kRampWater, 6 + r * 1.8 + n.at(x, y) * 2);
  });
  t[kCanyonGravel] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    const uint32_t h = sampleHash(x / 2, y / 2, 151);
    if ((h & 0x7F) < 3) return (h & 0x80) ? shade(kRampSand, 10) : shade(kRampSand, 4);
    return shade(kRampSand, 6 + n.at(x, y) * 4);
  });
  t[kCanyonMud] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    const double v = m.at(x, y);
    const double crack = std::fabs(strata.at(x, y) - 0.5);
    return crack < 0.02 ? shade(kRampSand, 8) : shade(kRampSand, 2 + v * 4);
  });
  t[kCanyonRedRock] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    const double band = std::sin(2 * kPi * (y / 16.0 + 0.6 * strata.at(x, y)));
    return shade(kRampRock, 6 + band * 2.2 + n.at(x, y) * 3);
  });
  t[kCanyonLedge] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    const double band = std::sin(2 * kPi * (y / 32.0 + 0.4 * strata.at(x, y)));
    return shade(kRampSnow, 7 + band + n.at(x, y) * 5);
  });
  t[kCanyonScrub] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    const double b = bush.at(x, y);
    if (b > 0.7) {
      // A juniper bush, lit from the upper left.
      const double lit = bush.at(x + 2, y + 2) - bush.at(x - 2, y - 2);
      return shade(kRampPine, 4 + (b - 0.7) * 20 - lit * 30);
    }
    return shade(kRampGrass, 7 + n.at(x, y) * 4);
  });
  t[kCanyonVarnish] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    const double s = streak.at(x, y / 8.0);
    return shade(kRampRock, 1.5 + s * 4 + n.at(x, y) * 2);
  });
  t[kCanyonAdobe] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    const bool track = std::fabs(std::sin(2 * kPi * (x + 6 * strata.at(x, y)) / 64.0)) < 0.05;
    return shade(kRampSand, (track ? 11 : 8) + n.at(x, y) * 3);
  });
  return t;
}

std::vector<RasterModel> marshTextures() {
  std::vector<RasterModel> t(kMarshTextureCount);
  const TextureNoise n(211), m(217);
  const NoiseLattice weed(16, kSide, 219), pool(16, kSide, 223), stalks(2, kSide, 227);
  t[kMarshWater] = drawTexture(4, [&](int32_t f, int32_t x, int32_t y) {
    if (weed.at(x, y) > 0.74 && n.at(x, y) > 0.45) return shade(kRampGrass, 8 + n.at(x, y) * 4);
    return shade(kRampWater, 5 + ripple(f, x, y) * 1.2 + n.at(x, y) * 2);
  });
  t[kMarshGrass] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    const uint32_t h = sampleHash(x, y / 3, 231);
    if ((h & 0x1F) == 0) return shade(kRampSnow, 9);
    return shade(kRampGrass, 5 + n.at(x, y) * 5);
  });
  t[kMarshReeds] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    const double s = stalks.at(x, y / 16.0);
    return s > 0.5 ? shade(kRampSnow, 5 + (s - 0.5) * 16 + n.at(x, y) * 2)
                   : shade(kRampPine, 2 + n.at(x, y) * 3);
  });
  t[kMarshMud] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    if (pool.at(x, y) > 0.7) return shade(kRampWater, 3 + m.at(x, y) * 3);
    return shade(kRampSand, 4 + n.at(x, y) * 4);
  });
  t[kMarshMoss] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    const uint32_t h = sampleHash(x, y, 233);
    if ((h & 0x1F) < 2) return shade(kRampPine, 2);
    return shade(kRampGrass, 9 + n.at(x, y) * 4);
  });
  t[kMarshBog] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    if (pool.at(x + 40, y + 24) > 0.66) return shade(kRampWater, 2 + m.at(x, y) * 3);
    return shade(kRampSand, 1 + n.at(x, y) * 2.5);
  });
  t[kMarshPlanks] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    if (y % 16 == 0) return shade(kRampWood, 1);
    const double grain = std::sin(2 * kPi * (x / 32.0 + 2 * m.at(x, y)));
    return shade(kRampWood, 6 + grain * 1.5 + n.at(x, y) * 2);
  });
  t[kMarshKnoll] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    if (weed.at(x + 64, y) > 0.6) return shade(kRampGrass, 4 + n.at(x, y) * 4);
    return shade(kRampRock, 5 + n.at(x, y) * 5);
  });
  t[kMarshFern] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    return crownTexel(x, y, n, kRampPine, 16, 0.6, 239, 5);
  });
  return t;
}

std::vector<RasterModel> forestTextures() {
  std::vector<RasterModel> t(kForestTextureCount);
  const TextureNoise n(311), m(317);
  const NoiseLattice crack(32, kSide, 319), leaves(2, kSide, 323);
  t[kForestLake] = drawTexture(4, [&](int32_t f, int32_t x, int32_t y) {
    const double r = ripple(f, x, y);
    if (r > 0.95 && n.at(x, y) > 0.5) return shade(kRampSky, 13);
    return shade(kRampWater, 4 + r * 1.2 + n.at(x, y) * 2);
  });
  t[kForestMaple] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    return crownTexel(x, y, n, kRampGrass, 16, 0.62, 331, 4);
  });
  t[kForestBirch] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    return crownTexel(x, y, n, kRampSnow, 16, 0.58, 337, 4);
  });
  t[kForestPine] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    return crownTexel(x, y, n, kRampPine, 8, 0.6, 347, 6);
  });
  t[kForestLitter] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    const double l = leaves.at(x, y);
    if (l > 0.86) return shade(kRampGrass, 5 + m.at(x, y) * 4);
    if (l < 0.12) return shade(kRampSnow, 5 + m.at(x, y) * 4);
    return shade(kRampSand, 3 + n.at(x, y) * 5);
  });
  t[kForestBeach] = drawTexture(
      1, [&](int32_t, int32_t x, int32_t y) { return shade(kRampSand, 10 + n.at(x, y) * 4); });
  t[kForestGranite] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    const double c = std::fabs(crack.at(x, y) - 0.5);
    return shade(kRampRock, c < 0.025 ? 2 : 6 + n.at(x, y) * 6);
  });
  t[kForestMeadow] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    const uint32_t h = sampleHash(x, y / 2, 353);
    if ((h & 0x3F) == 0) return shade(kRampGrass, 10);
    return shade(kRampSnow, 4 + n.at(x, y) * 5);
  });
  t[kForestCobble] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    const int32_t row = y / 12;
    const int32_t cx = (x + (row & 1) * 8) % 16, cy = y % 12;
    const bool mortar = cx == 0 || cy == 0;
    return shade(kRampRock, mortar ? 3 : 8 + n.at(x, y) * 4);
  });
  return t;
}

std::vector<RasterModel> volcanoTextures() {
  std::vector<RasterModel> t(kVolcanoTextureCount);
  const TextureNoise n(411), m(417);
  const NoiseLattice flow(16, kSide, 419), crack(32, kSide, 421), ash(4, kSide, 423);
  t[kVolcanoLava] = drawTexture(4, [&](int32_t f, int32_t x, int32_t y) {
    // Lava moves a quarter of the texture down every frame.
    const double yy = y - f * 32.0;
    const double v = flow.at(x, yy);
    if (flow.at(x + 64, yy) > 0.72) return shade(kRampRock, 2 + n.at(x, y) * 2);
    return shade(kRampSand, 7 + v * 8 + m.at(x, yy) * 2);
  });
  t[kVolcanoBasalt] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    const uint32_t h = sampleHash(x, y, 431);
    if ((h & 0x7F) == 0) return shade(kRampRock, 12);
    return shade(kRampRock, 2 + n.at(x, y) * 6);
  });
  t[kVolcanoAsh] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    const double dune = std::sin(2 * kPi * (x + y * 0.5 + 12 * ash.at(x, y)) / 32.0);
    return shade(kRampGrass, 6 + dune * 1.2 + n.at(x, y) * 3);
  });
  t[kVolcanoCrust] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    const double c = std::fabs(crack.at(x, y) - 0.5);
    if (c < 0.03) return shade(kRampSand, 12 - c * 150);
    return shade(kRampRock, 2 + n.at(x, y) * 3);
  });
  t[kVolcanoSulphur] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    const double v = n.at(x, y);
    if (m.at(x, y) > 0.68) return shade(kRampSand, 2 + v * 3);
    return shade(kRampSnow, 6 + v * 8);
  });
  t[kVolcanoScoria] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    const uint32_t h = sampleHash(x / 2, y / 2, 433);
    if ((h & 0x0F) == 0) return shade(kRampRock, 1);
    return shade(kRampSand, 1 + n.at(x, y) * 3.5);
  });
  t[kVolcanoSpring] = drawTexture(4, [&](int32_t f, int32_t x, int32_t y) {
    const double r = ripple(f, x, y);
    if (r > 0.9 && m.at(x, y) > 0.45) return shade(kRampGrass, 15);
    return shade(kRampWater, 7 + r * 1.5 + n.at(x, y) * 2);
  });
  t[kVolcanoPaving] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    const bool joint = x % 32 == 0 || y % 32 == 0 || (x + y) % 64 == 0;
    return shade(kRampGrass, joint ? 4 : 9 + n.at(x, y) * 2);
  });
  return t;
}

std::vector<RasterModel> iceTextures() {
  std::vector<RasterModel> t(kIceTextureCount);
  const TextureNoise n(511), m(517);
  const NoiseLattice floe(8, kSide, 519), crack(32, kSide, 521), drift(8, kSide, 523);
  t[kIceSea] = drawTexture(4, [&](int32_t f, int32_t x, int32_t y) {
    // Floes drift a quarter of the texture along x every frame.
    const double fx = x + f * 32.0;
    const double v = floe.at(fx, y) * 0.7 + 0.3 * n.at(fx, y);
    if (v > 0.66) return shade(kRampSnow, v > 0.68 ? 11 + n.at(x, y) * 3 : 6);
    return shade(kRampWater, 2 + ripple(f, x, y) * 0.8 + n.at(x, y) * 2);
  });
  t[kIceSnow] = drawTexture(
      1, [&](int32_t, int32_t x, int32_t y) { return shade(kRampGrass, 11 + n.at(x, y) * 4.5); });
  t[kIceDrift] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    const double r = std::sin(2 * kPi * (x * 3 + 40 * drift.at(x, y)) / kSide);
    return shade(kRampGrass, 10 + r * 2.5 + n.at(x, y) * 2);
  });
  t[kIceGlacier] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    const double c = std::fabs(crack.at(x, y) - 0.5);
    return shade(kRampSnow, c < 0.02 ? 14 : 7 + n.at(x, y) * 6);
  });
  t[kIceRock] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    // Dark rock with a dusting of snow on its ledges.
    const double v = n.at(x, y);
    if (m.at(x, y) > 0.6 && v > 0.55) return shade(kRampGrass, 8 + v * 5);
    return shade(kRampRock, 3 + v * 6);
  });
  t[kIceCrevasse] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    const double c = std::fabs(crack.at(x * 0.5, y * 2.0) - 0.5);
    if (c < 0.03) return shade(kRampWater, 1 + c * 60);
    if (c < 0.05) return shade(kRampSnow, 4);
    return shade(kRampSnow, 9 + n.at(x, y) * 5);
  });
  t[kIceLake] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    const bool streak = std::fabs(std::sin(2 * kPi * (x + y) / 42.0 + 2 * m.at(x, y))) < 0.06;
    return shade(kRampSnow, streak ? 14 : 10 + n.at(x, y) * 2);
  });
  t[kIceTrodden] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    const uint32_t h = sampleHash(x / 4, y / 6, 531);
    if ((h & 0x1F) == 0) return shade(kRampSand, 4);
    return shade(kRampSand, 8 + n.at(x, y) * 5);
  });
  t[kIceSpruce] = drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
    const Crown c = nearestCrown(x, y, 12, 0.6, 541);
    if (c.d >= 1.0) return shade(kRampGrass, 9 + n.at(x, y) * 4);
    // Dark crowns with snow caught on their branches.
    if ((sampleHash(x, y, 543) & 7) == 0 && c.d > 0.3) return shade(kRampGrass, 12);
    return shade(kRampPine, 2 + 5 * crownLight(c) + n.at(x, y) * 2);
  });
  return t;
}

// ---------------------------------------------------------------------------
// Backdrops
// ---------------------------------------------------------------------------

// Zero at a piece's left and right edges, one in its middle part: features
// of one piece fade out before its edges, where every piece is alike.
double edgeFade(double u) { return smooth(0.0, 0.14, u) * smooth(0.0, 0.14, 1 - u); }

// A backdrop of a set: its sky at height h above the horizon (0 at the
// horizon, 2 at the top of the horizon pieces, 4 at the top of the sky),
// the ridge of each horizon piece (a fraction of the piece from its bottom,
// the same at both edges of every piece), and the land under it.
struct Backdrop {
  // feature: the piece column 0..3, shared by a horizon piece and the sky
  // piece above it, so that what crosses their seam matches.
  virtual uint8_t sky(int32_t feature, int32_t x, int32_t y, double h) const = 0;
  virtual double ridge(int32_t feature, double u) const = 0;
  virtual uint8_t land(int32_t feature, int32_t x, int32_t y, double below,
                       double height) const = 0;
  virtual ~Backdrop() = default;
};

std::vector<RasterModel> paintBackdrop(const Backdrop& b) {
  std::vector<RasterModel> out;
  for (int32_t index = 0; index < kBackdropTextures; index++) {
    const int32_t feature = index & 3;
    out.push_back(drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
      const double v = y / double(kSide - 1);
      if (index >= 4) return b.sky(feature, x, y, 2 + 2 * v);
      const double u = x / double(kSide - 1);
      const double height = 1 - v;  // 0 at the horizon
      const double r = b.ridge(feature, u);
      if (height < r) return b.land(feature, x, y, r - height, height);
      return b.sky(feature, x, y, 2 * height);
    }));
  }
  return out;
}

// The ridge's common edge height and what rises from it in a piece.
double ridgeWith(double edge, double u, double rise) { return edge + edgeFade(u) * rise; }

struct CanyonBackdrop : Backdrop {
  NoiseLattice haze{32, kSide, 611}, grain{4, kSide, 613};
  uint8_t sky(int32_t feature, int32_t x, int32_t y, double h) const override {
    // Thin high streaks of cloud, only well above the horizon.
    const double u = x / double(kSide - 1);
    const double streak =
        std::sin(2 * kPi * (y / 24.0 + 0.4 * haze.at(x, y))) * smooth(2.4, 3.4, h) * edgeFade(u);
    if (streak > 0.8 && feature != 2) return shade(kRampSky, 14);
    return shade(kRampSky, 14.5 - h * 2.6 + grain.at(x, y) * 0.8);
  }
  double ridge(int32_t feature, double u) const override {
    // Flat-topped mesas and buttes with sheer sides.
    static const double mesas[4][3][3] = {
        {{0.3, 0.14, 0.42}, {0.62, 0.08, 0.3}, {0.8, 0.05, 0.5}},
        {{0.25, 0.06, 0.52}, {0.5, 0.16, 0.34}, {0.78, 0.08, 0.4}},
        {{0.35, 0.2, 0.28}, {0.7, 0.05, 0.58}, {0.85, 0.04, 0.36}},
        {{0.22, 0.07, 0.36}, {0.45, 0.05, 0.6}, {0.7, 0.15, 0.44}},
    };
    double rise = 0.04 * std::sin(kPi * u * 5);
    for (const auto& m : mesas[feature])
      rise = std::max(rise, m[2] * smooth(m[1] + 0.015, m[1], std::fabs(u - m[0])));
    return ridgeWith(0.1, u, rise);
  }
  uint8_t land(int32_t, int32_t x, int32_t y, double below, double height) const override {
    // Red rock in bands, hazy with distance at its foot.
    const double band = std::sin(2 * kPi * (height * 14 + 0.3 * haze.at(x, y)));
    if (below < 0.012) return shade(kRampSnow, 9);
    return shade(kRampRock, 5 + band * 1.5 + grain.at(x, y) * 2 + height * 6);
  }
};

struct MarshBackdrop : Backdrop {
  NoiseLattice cloud{32, 4 * kSide, 621}, wisp{8, kSide, 623}, grain{4, kSide, 625};
  uint8_t sky(int32_t feature, int32_t x, int32_t y, double h) const override {
    // Heavy storm cloud, darkest overhead, with a lit rim now and then.
    const double u = x / double(kSide - 1);
    const double c =
        cloud.at(x, y * 2.0) + 0.25 * edgeFade(u) * (wisp.at(x + feature * 32, y) - 0.5);
    double s = 4.5 + h * 1.2 - c * 5;
    if (c > 0.7 && h > 2.5) s = 11;
    return shade(kRampSky, s + grain.at(x, y) * 0.6);
  }
  double ridge(int32_t feature, double u) const override {
    // Low swamp forest with tree ferns standing above it.
    double rise = 0.05 + 0.03 * std::fabs(std::sin(kPi * u * (9 + feature)));
    for (int32_t k = 0; k < 3; k++) {
      const double at = double(sampleHash(feature, k, 627) & 0xFF) / 255.0 * 0.7 + 0.15;
      rise = std::max(rise, 0.22 * smooth(0.03, 0.0, std::fabs(u - at)));
      rise = std::max(rise, 0.16 * smooth(0.07, 0.02, std::fabs(u - at)));
    }
    return ridgeWith(0.07, u, rise);
  }
  uint8_t land(int32_t, int32_t x, int32_t y, double, double height) const override {
    return shade(kRampPine, 1 + wisp.at(x, y) * 2 + height * 6);
  }
};

struct ForestBackdrop : Backdrop {
  NoiseLattice cloud{32, 4 * kSide, 631}, patch{16, kSide, 633}, grain{4, kSide, 635};
  uint8_t sky(int32_t feature, int32_t x, int32_t y, double h) const override {
    const double u = x / double(kSide - 1);
    // A low sun behind the hills of one piece.
    if (feature == 2) {
      const double dx = (u - 0.5) * 2.0, dy = (h - 1.3) * 2.0;
      const double d = std::sqrt(dx * dx + dy * dy);
      if (d < 0.28) return shade(kRampSky, 15);
      if (d < 0.5) return shade(kRampSky, 14.5 - (d - 0.28) * 8);
    }
    // Long clouds lit from below.
    const double c = cloud.at(x, y * 6.0);
    if (c > 0.7 && h > 1.8) return shade(kRampGrass, 10 + (c - 0.7) * 16);
    return shade(kRampSky, 14.5 - h * 3.2 + grain.at(x, y) * 0.6);
  }
  double ridge(int32_t feature, double u) const override {
    // Wooded hills, their crowns a little uneven.
    const double hills =
        0.12 + 0.1 * std::sin(kPi * u * (2 + (feature & 1))) * std::sin(kPi * u * (3 + feature));
    const double crowns = 0.015 * std::fabs(std::sin(kPi * u * 40));
    return ridgeWith(0.12, u, hills + crowns);
  }
  uint8_t land(int32_t, int32_t x, int32_t y, double below, double height) const override {
    const double p = patch.at(x, y);
    const SampleRamp ramp = p > 0.62 ? kRampSnow : p < 0.3 ? kRampPine : kRampGrass;
    return shade(ramp, 2 + grain.at(x, y) * 2 + height * 8 - below * 6);
  }
};

struct VolcanoBackdrop : Backdrop {
  NoiseLattice smoke{16, kSide, 641}, cloud{32, 4 * kSide, 643}, grain{4, kSide, 645};
  // The plume of the volcano of piece 1, by height: its centre and width.
  static double plumeCentre(double h) {
    return 0.5 + 0.12 * (h - 0.7) - 0.03 * (h - 0.7) * (h - 0.7);
  }
  static double plumeWidth(double h) { return 0.05 + 0.09 * (h - 0.7); }
  uint8_t sky(int32_t feature, int32_t x, int32_t y, double h) const override {
    const double u = x / double(kSide - 1);
    if (feature == 1 && h > 0.7) {
      const double d = std::fabs(u - plumeCentre(h)) / plumeWidth(h) + 0.5 * (smoke.at(x, y) - 0.5);
      if (d < 1.0) return shade(kRampGrass, 3 + (1 - d) * 3 + smoke.at(x, y) * 3);
    }
    // Long streaks of ash across the haze.
    const double c = cloud.at(x, y * 4.0);
    if (c > 0.72 && h > 2.2) return shade(kRampSky, 6 - (c - 0.72) * 10);
    return shade(kRampSky, 15 - h * 2.8 + grain.at(x, y) * 0.6);
  }
  double ridge(int32_t feature, double u) const override {
    if (feature == 1) {
      // The cone, its crater at the top.
      const double cone = 0.55 * (1 - std::fabs(u - 0.5) / 0.35);
      const double crater = 0.03 * smooth(0.05, 0.0, std::fabs(u - 0.5));
      return ridgeWith(0.1, u, std::max(0.04, std::min(cone, 0.5) - crater));
    }
    // Broken black hills.
    double rise = 0;
    for (int32_t k = 1; k <= 3; k++)
      rise += std::fabs(std::sin(kPi * u * (2 * k + 1) + feature * 1.7)) * 0.1 / k;
    return ridgeWith(0.1, u, rise);
  }
  uint8_t land(int32_t feature, int32_t x, int32_t y, double below, double height) const override {
    const double u = x / double(kSide - 1);
    // Lava runs down the cone; the foot of the hills glows.
    if (feature == 1 && std::fabs(u - 0.5 - 0.05 * std::sin(height * 30)) < 0.012 && below > 0.04)
      return shade(kRampSand, 11);
    if (height < 0.03) return shade(kRampSand, 5 + grain.at(x, y) * 3);
    return shade(kRampRock, 1 + grain.at(x, y) * 2 + height * 4);
  }
};

struct IceBackdrop : Backdrop {
  NoiseLattice aurora{32, 4 * kSide, 651}, snowy{8, kSide, 653}, grain{4, kSide, 655};
  uint8_t sky(int32_t, int32_t x, int32_t y, double h) const override {
    // Curtains of aurora high up: folds across, streaks hanging down.
    const double fold = std::sin(2 * kPi * (x / 64.0 + 0.6 * aurora.at(x, 0)));
    const double streak = grain.at(x * 4.0, y * 0.25);
    const double a = (0.5 + 0.5 * fold) * streak * smooth(2.5, 3.2, h) * smooth(4.2, 3.6, h);
    if (a > 0.3) return shade(kRampPine, 8 + (a - 0.3) * 18);
    return shade(kRampSky, 14.5 - h * 2.4 + grain.at(x, y) * 0.5);
  }
  double ridge(int32_t feature, double u) const override {
    // Sharp glaciated peaks.
    double rise = 0;
    for (int32_t k = 1; k <= 4; k++) {
      const double phase = double(sampleHash(feature, k, 657) & 0xFF) / 40.0;
      rise += (1 - std::fabs(std::sin(kPi * u * (k + 1) + phase))) * 0.16 / k;
    }
    return ridgeWith(0.08, u, rise);
  }
  uint8_t land(int32_t, int32_t x, int32_t y, double below, double height) const override {
    // Snow on the upper slopes, rock where it is too steep to hold.
    const double n = snowy.at(x, y);
    if (n > 0.55 - below * 2 || below < 0.02) return shade(kRampGrass, 10 + n * 5 - height * 2);
    return shade(kRampRock, 3 + grain.at(x, y) * 3 + height * 5);
  }
};

// The last world: night all round, the milky band at the horizon.
std::vector<RasterModel> spaceBackdrop() {
  const NoiseLattice nebula(16, kSide, 661), wisps(8, kSide, 663);
  std::vector<RasterModel> out;
  for (int32_t index = 0; index < kBackdropTextures; index++) {
    out.push_back(drawTexture(1, [&](int32_t, int32_t x, int32_t y) {
      const double v = y / double(kSide - 1), u = x / double(kSide - 1);
      // g: 0 at the horizon, 1 where the two rows meet, 2 at the far edges.
      const double g = index >= 4 ? 1 - v : 1 + v;
      const uint32_t h = sampleHash(x, y, 667 + uint32_t(index));
      const bool inside = x > 1 && x < kSide - 2 && y > 1 && y < kSide - 2;
      if (inside && (h & 0x1FF) < 3) return shade(kRampSnow, 11 + (h >> 9 & 3));
      // The milky band along the horizon, faint nebulae above and below.
      const double band = std::max(0.0, 1 - 5 * g) * (0.4 + 0.6 * nebula.at(x, y));
      const double cloud = nebula.at(x + 64, y) * (1.1 - 0.4 * g) +
                           0.3 * edgeFade(u) * (wisps.at(x + index * 16, y) - 0.5);
      if (band > 0.45) return shade(kRampSnow, (band - 0.45) * 8 + wisps.at(x, y) * 2);
      if (cloud > 0.68) return shade(index & 1 ? kRampGrass : kRampWater, (cloud - 0.68) * 20);
      return shade(kRampSky, 3 + band * 16 - g * 1.5);
    }));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Named textures
// ---------------------------------------------------------------------------

// Entry i of the fjord's palette to the nearest entry of the set's.
std::array<uint8_t, 256> remapFromFjord(int32_t set) {
  std::array<uint8_t, 256> map{};
  const auto& from = samplePalette();
  const auto& to = setPalette(set);
  for (int32_t i = 0; i < 256; i++) map[size_t(i)] = nearestEntry(to, from[size_t(i)], uint8_t(i));
  return map;
}

// The last world's own textures: the mothership's hull with its running
// lights, and its hoop, both animated.
RasterModel lastWorldTexture(const std::string& name) {
  const TextureNoise n(711);
  if (name == "fact")
    return drawTexture(4, [&](int32_t f, int32_t x, int32_t y) {
      // Panels with a running light in each; the lights go round in turn.
      const bool seam = x % 32 == 0 || y % 32 == 0;
      const int32_t which = (x / 32 + y / 32) & 3;
      if (x % 32 >= 14 && x % 32 <= 18 && y % 32 >= 14 && y % 32 <= 18)
        return which == f ? shade(kRampAlien, 15) : shade(kRampAlien, 5);
      return shade(kRampMetal, seam ? 2 : 6 + n.at(x, y) * 3);
    });
  // The ship's hoop: two frames that the play frame changes between.
  return drawTexture(2, [&](int32_t f, int32_t x, int32_t y) {
    const double band = 0.5 + 0.5 * std::cos(2 * kPi * (y + f * 16) / 32.0);
    return shade(f & 1 ? kRampPaint : kRampAlien, 6 + band * 8 + n.at(x, y));
  });
}

// What the sets are made of, made once and kept until forgotten.
struct SetCache {
  std::map<int32_t, std::array<PaletteRgb, 256>> palettes;
  std::map<int32_t, std::vector<RasterModel>> terrain, backdrops;
  std::map<std::string, RasterModel> fjordPictures;
  std::map<int32_t, std::array<uint8_t, 256>> remaps;
};
SetCache setCache;

}  // namespace

uint8_t nearestEntry(const std::array<PaletteRgb, 256>& palette, const PaletteRgb& c,
                     uint8_t prefer, int32_t first, int32_t last) {
  if (palette[prefer] == c) return prefer;
  int32_t best = first, bestDistance = 1 << 30;
  for (int32_t i = first; i <= last; i++) {
    const PaletteRgb& p = palette[size_t(i)];
    const int32_t dr = p[0] - c[0], dg = p[1] - c[1], db = p[2] - c[2];
    const int32_t d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return uint8_t(best);
}

void forgetSetPictures() { setCache = SetCache{}; }

NoiseLattice::NoiseLattice(int32_t cellSize, int32_t period, uint32_t seed)
    : cell(cellSize), cells(period / cellSize) {
  values.resize(size_t(cells) * size_t(cells));
  for (int32_t y = 0; y < cells; y++)
    for (int32_t x = 0; x < cells; x++)
      values[size_t(y) * size_t(cells) + size_t(x)] =
          double(sampleHash(x, y, seed) & 0xFFFF) / 65536.0;
}

double NoiseLattice::at(double x, double y) const {
  const double fx = x / cell, fy = y / cell;
  const double flx = std::floor(fx), fly = std::floor(fy);
  const double tx = fx - flx, ty = fy - fly;
  const int32_t ix = int32_t(flx), iy = int32_t(fly);
  // The lattices are powers of two across: a mask wraps them.
  const int32_t mask = cells - 1;
  auto wrap = [this, mask](int32_t v) {
    return (cells & mask) == 0 ? v & mask : ((v % cells) + cells) % cells;
  };
  const size_t x0 = size_t(wrap(ix)), x1 = size_t(wrap(ix + 1));
  const size_t y0 = size_t(wrap(iy)) * size_t(cells), y1 = size_t(wrap(iy + 1)) * size_t(cells);
  const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
  const double top = values[y0 + x0] + (values[y0 + x1] - values[y0 + x0]) * sx;
  const double bottom = values[y1 + x0] + (values[y1 + x1] - values[y1 + x0]) * sx;
  return top + (bottom - top) * sy;
}

const std::array<PaletteRgb, 256>& setPalette(int32_t set) {
  auto& palettes = setCache.palettes;
  auto found = palettes.find(set);
  if (found == palettes.end())
    found = palettes.emplace(set, set == 0 ? samplePalette() : buildSetPalette(set)).first;
  return found->second;
}

const std::vector<RasterModel>& setTerrainTextures(int32_t set) {
  auto& textures = setCache.terrain;
  auto found = textures.find(set);
  if (found != textures.end()) return found->second;
  std::vector<RasterModel> t;
  switch (set) {
    case 0:
      for (int32_t i = 0; i < kTerrainTextureCount; i++)
        t.push_back(terrainTexture(SampleTerrainTexture(i)));
      break;
    case 3:
      t = canyonTextures();
      break;
    case 6:
      t = marshTextures();
      break;
    case 9:
      t = forestTextures();
      break;
    case 12:
      t = volcanoTextures();
      break;
    case 15:
      t = iceTextures();
      break;
    default:
      break;
  }
  return textures.emplace(set, std::move(t)).first->second;
}

const std::vector<RasterModel>& setBackdropTextures(int32_t set) {
  auto& textures = setCache.backdrops;
  auto found = textures.find(set);
  if (found != textures.end()) return found->second;
  std::vector<RasterModel> t;
  switch (set) {
    case 3:
      t = paintBackdrop(CanyonBackdrop{});
      break;
    case 6:
      t = paintBackdrop(MarshBackdrop{});
      break;
    case 9:
      t = paintBackdrop(ForestBackdrop{});
      break;
    case 12:
      t = paintBackdrop(VolcanoBackdrop{});
      break;
    case 15:
      t = paintBackdrop(IceBackdrop{});
      break;
    case 18:
      t = spaceBackdrop();
      break;
    default:
      for (int32_t i = 0; i < kBackdropTextures; i++) t.push_back(backdropTexture(i));
      break;
  }
  return textures.emplace(set, std::move(t)).first->second;
}

std::vector<std::string> setTextureNames(int32_t set) {
  std::vector<std::string> names = kSampleSharedTextures;
  if (set == 18) {
    names.push_back("fact");
    names.push_back("badhoop");
  }
  return names;
}

RasterModel setNamedTexture(int32_t set, const std::string& name) {
  if (name == "fact" || name == "badhoop") return lastWorldTexture(name);
  // The fjord's pictures are drawn once for all the sets.
  auto& fjordPictures = setCache.fjordPictures;
  auto picture = fjordPictures.find(name);
  if (picture == fjordPictures.end())
    picture = fjordPictures.emplace(name, namedTexture(name)).first;
  RasterModel r = picture->second;
  if (set == 0) return r;
  auto& remaps = setCache.remaps;
  auto found = remaps.find(set);
  if (found == remaps.end()) found = remaps.emplace(set, remapFromFjord(set)).first;
  for (uint8_t& p : r.pixels) p = found->second[p];
  return r;
}
