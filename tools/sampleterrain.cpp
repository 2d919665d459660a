// The terrain of the sample world's levels, set by set.
#include "tools/sampleterrain.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "tools/sampleart.h"
#include "tools/samplesets.h"
#include "world/leveltable.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
// Rises from 0 at e0 to 1 at e1 with level ends, and is clamped outside them. The edges may be
// given in falling order, which turns the ramp round: smooth(7, 5, v) is 0 at 7, 0.5 at 6 and 1 at
// 5. They must differ, since their difference is the divisor.
double smooth(double e0, double e1, double v) {
  const double t = clamp01((v - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

// The lands and the noise lattices they are made from, made once and kept
// until forgotten.
std::map<int32_t, SampleLand> lands;
// Keyed by cell size in the high 32 bits and seed in the low 32. The world size of 64 is fixed in
// worldNoise, so it needs no place in the key.
std::map<uint64_t, NoiseLattice> lattices;

// Noise over the 64-unit world, repeating with it (sampleNoise's values
// from lattices made once).
double worldNoise(double x, double z, int32_t cell, uint32_t seed) {
  const uint64_t key = uint64_t(uint32_t(cell)) << 32 | seed;
  auto found = lattices.find(key);
  if (found == lattices.end()) found = lattices.emplace(key, NoiseLattice(cell, 64, seed)).first;
  return found->second.at(x, z);
}

// ---------------------------------------------------------------------------
// Set 0: the fjord
// ---------------------------------------------------------------------------

// The fjord winds along z; x of its middle at a given z.
double channelX(int32_t level, double z) {
  // Both sines complete whole waves over 64 units, so the channel meets itself where the world
  // wraps. The result stays within 32 ± 12, that is 20 to 44.
  const double phase = level * 0.7;
  return 32 + 9 * std::sin(2 * kPi * z / 64 + phase) + 3 * std::sin(4 * kPi * z / 64 + 1 + phase);
}

// The distance across from the fjord's middle, the shorter way round.
double fjordDistance(int32_t level, double x, double z) {
  return std::fabs(shorterDifference(x - channelX(level, z)));
}

// Measured from the fjord's middle at cell centres: nearer than 4.5 is water, from there to 5.1 is
// the shallow strip. Vertices are kept at height 0 for 0.3 beyond the water's edge, so the slope
// starts outside the water.
constexpr double kWaterEdge = 4.5;
constexpr double kShallowEdge = 5.1;
constexpr double kFjordVillageHeight = 0.6;

SamplePoint fjordVillage(int32_t level, int32_t village) {
  const double z = village == 0 ? 16.0 : 46.0;
  const double x = channelX(level, z) + (village == 0 ? 11.0 : -11.0);
  return {wrapCoordinate(x), z};
}

// Height of one grid vertex, from its distance to the fjord: zero in the water, a short beach,
// then hills with noise, and last the blend to village ground. The pieces are made to join, so
// changing one boundary means changing the formula beside it.
double fjordVertex(int32_t level, int32_t x, int32_t z) {
  const double d = fjordDistance(level, x, z);
  double h;
  if (d < kWaterEdge + 0.3) {
    h = 0.0;
  } else if (d < 6.0) {
    // Climbs from 0 at d = 4.8 to 0.25 at d = 6.0, the height at which the hills take over.
    h = (d - kWaterEdge - 0.3) / 1.2 * 0.25;
  } else {
    // Hills rise from the shore; beyond them peaks and passes by turns.
    const double peaks = 0.3 + 1.4 * sampleNoise(x, z, 16, 64, uint32_t(311 + level));
    // A steady slope, with a second, noisy one added past 13. At d = 15 that is 0.25 + 0.81 + 0.26
    // * peaks, before the finer noise below.
    h = 0.25 + (d - 6.0) * 0.09 + (d > 13.0 ? (d - 13.0) * 0.13 * peaks : 0.0);
    const double n = sampleNoise(x, z, 8, 64, uint32_t(301 + level)) - 0.5;
    const double fine = sampleNoise(x, z, 2, 64, uint32_t(307 + level)) - 0.5;
    // The noise fades in from nothing at d = 6 to full strength at d = 10; without the fade there
    // would be a step where the beach ends.
    h += (n * 0.8 + fine * 0.3) * std::fmin(1.0, (d - 6.0) / 4.0);
  }
  // The villages stand on flat ground.
  for (int32_t c = 0; c < 2; c++) {
    const SamplePoint centre = fjordVillage(level, c);
    const double dx = shorterDifference(x - centre[0]), dz = shorterDifference(z - centre[1]);
    const double r = std::sqrt(dx * dx + dz * dz);
    if (r < kVillageRadius) {
      double w = 1.0 - r / kVillageRadius;
      // Doubling and capping the weight makes the inner half of the radius quite flat; the outer
      // half then falls away linearly to the natural height.
      w = std::fmin(1.0, w * 2.0);
      h = h * (1 - w) + kFjordVillageHeight * w;
    }
  }
  return h < 0 ? 0 : h;
}

void buildFjord(SampleLand& land) {
  const int32_t level = land.level;
  SampleTerrain& t = land.terrain;
  land.villages = {fjordVillage(level, 0), fjordVillage(level, 1)};
  // The heights must be complete before the next pass, because each cell there reads four
  // vertices, including ones in the following row and column.
  for (int32_t z = 0; z < 64; z++)
    for (int32_t x = 0; x < 64; x++) t.heights[z][x] = float(fjordVertex(level, x, z));
  for (int32_t z = 0; z < 64; z++)
    for (int32_t x = 0; x < 64; x++) {
      // Cells are judged at their centres, while heights belong to the corners, hence the added
      // half.
      const double d = fjordDistance(level, x + 0.5, z + 0.5);
      const uint8_t kind = d < kWaterEdge ? 1 : d < kShallowEdge ? 2 : 0;
      t.kinds[z][x] = kind;
      // The mask takes column or row 64 back to 0, so the last cells share their far corners with
      // the first ones.
      const float c[4] = {t.heights[z][x], t.heights[z][(x + 1) & 63], t.heights[(z + 1) & 63][x],
                          t.heights[(z + 1) & 63][(x + 1) & 63]};
      float low = c[0], high = c[0], sum = 0;
      for (float h : c) {
        low = std::fmin(low, h);
        high = std::fmax(high, h);
        sum += h;
      }
      const double mean = sum / 4.0;
      bool inVillage = false;
      for (const SamplePoint& centre : land.villages) {
        const double dx = shorterDifference(x + 0.5 - centre[0]);
        const double dz = shorterDifference(z + 0.5 - centre[1]);
        if (dx * dx + dz * dz < 2.0 * 2.0) inVillage = true;
      }
      uint8_t texture;
      // The first match wins, so the order matters: water and sand come before village ground, and
      // height is tested before steepness. On the remaining gentle ground the hash picks meadow
      // for one of its four low-bit values, the same way on each build.
      if (kind == 1)
        texture = kTerrainWater;
      else if (kind == 2 || mean < 0.3)
        texture = kTerrainSand;
      else if (inVillage)
        texture = kTerrainConcrete;
      else if (mean > 3.6)
        texture = kTerrainSnow;
      else if (mean > 3.1)
        texture = kTerrainScree;
      else if (high - low > 0.5 || mean > 2.2)
        texture = kTerrainRock;
      else
        texture = (sampleHash(x, z, uint32_t(level)) & 3) == 0 ? kTerrainMeadow : kTerrainGrass;
      t.textures[z][x] = texture;
    }
  for (int32_t k = 0; k < 12; k++) {
    // Twelve points five units apart, from z = 2.5 to z = 57.5, following the middle of the
    // channel.
    const double z = 2.5 + 5.0 * k;
    land.waterway.push_back({wrapCoordinate(channelX(level, z)), z});
  }
  land.landmark = {wrapCoordinate(channelX(level, 30) + 26), 30};
}

// ---------------------------------------------------------------------------
// Shared steps of the other sets
// ---------------------------------------------------------------------------

// The land's heights blended to a flat height over a village's ground.
void flattenAround(SampleLand& land, const SamplePoint& centre, double radius, double height) {
  for (int32_t z = 0; z < 64; z++)
    for (int32_t x = 0; x < 64; x++) {
      const double dx = shorterDifference(x - centre[0]), dz = shorterDifference(z - centre[1]);
      const double r = std::sqrt(dx * dx + dz * dz);
      // Flat over most of the radius, easing into the land beyond it.
      const double w = smooth(radius + 2.5, radius * 0.6, r);
      if (w <= 0) continue;
      float& h = land.terrain.heights[z][x];
      h = float(h * (1 - w) + height * w);
    }
}

void flattenRect(SampleLand& land, const SampleRect& r, double height) {
  // Goes one vertex past the rectangle on each side. That ring moves halfway to the flat height,
  // softening the edge: land at 1.5 beside a height of 0.6 becomes 1.05. The mask lets the ring
  // cross the world's border, where -1 becomes 63.
  for (int32_t z = r.z0 - 1; z <= r.z1 + 1; z++)
    for (int32_t x = r.x0 - 1; x <= r.x1 + 1; x++) {
      const bool inside = x >= r.x0 && x <= r.x1 && z >= r.z0 && z <= r.z1;
      float& h = land.terrain.heights[z & 63][x & 63];
      h = float(inside ? height : (h + height) / 2);
    }
}

// The corner heights of a cell: their lowest, highest and mean.
struct Corners {
  double low, high, mean;
};
// x and z must already lie in 0 to 63, since only the neighbour one step on is wrapped.
Corners cornersOf(const SampleTerrain& t, int32_t x, int32_t z) {
  const double c[4] = {t.heights[z][x], t.heights[z][(x + 1) & 63], t.heights[(z + 1) & 63][x],
                       t.heights[(z + 1) & 63][(x + 1) & 63]};
  Corners k{c[0], c[0], 0};
  for (double h : c) {
    k.low = std::min(k.low, h);
    k.high = std::max(k.high, h);
    k.mean += h / 4;
  }
  return k;
}

double nearestVillage(const SampleLand& land, double x, double z) {
  // With no villages the result stays at 1e9, so tests for being near one fail.
  double best = 1e9;
  for (const SamplePoint& v : land.villages) best = std::min(best, wrappedDistance(v, {x, z}));
  return best;
}

// The first start looks at the sight from this far, towards the first
// village.
void setSight(SampleLand& land, const SamplePoint& sight, double distance) {
  // Needs at least one village, so the builders fill the list before calling this.
  const SamplePoint& v = land.villages[0];
  const double dx = shorterDifference(v[0] - sight[0]), dz = shorterDifference(v[1] - sight[1]);
  // The floor on the distance avoids dividing by zero when the sight is at the village itself; the
  // stand then falls on the sight. Otherwise, with the village 6 and 8 units off and a distance of
  // 5, d is 10 and the stand lies 3 and 4 units from the sight.
  const double d = std::max(1e-6, std::sqrt(dx * dx + dz * dz));
  land.sight = sight;
  land.stand = {wrapCoordinate(sight[0] + distance * dx / d),
                wrapCoordinate(sight[1] + distance * dz / d)};
}

// The point of a list nearest the first village.
SamplePoint nearestFirstVillage(const SampleLand& land, const std::vector<SamplePoint>& points) {
  // The list must not be empty. Of equally near points the earlier one is kept, as the comparison
  // is strict.
  SamplePoint best = points[0];
  for (const SamplePoint& p : points)
    if (wrappedDistance(p, land.villages[0]) < wrappedDistance(best, land.villages[0])) best = p;
  return best;
}

bool inRect(const SampleRect& r, double x, double z) {
  // The rectangle's bounds are whole cells, both ends included: x0 = 30 and x1 = 35 cover 30 up to
  // but not including 36. There is no wrapping here, so the point must be given in the rectangle's
  // own range.
  return x >= r.x0 && x < r.x1 + 1 && z >= r.z0 && z < r.z1 + 1;
}

// Every vertex from its function, then the villages flattened, each to its
// own height.
template <typename F>
void heightsFrom(SampleLand& land, const std::vector<double>& villageHeights, F vertex) {
  // The villages must be set before this runs. Negative results of the vertex function are raised
  // to 0 here, so builders can subtract freely.
  for (int32_t z = 0; z < 64; z++)
    for (int32_t x = 0; x < 64; x++)
      land.terrain.heights[z][x] = float(std::max(0.0, vertex(double(x), double(z))));
  // When there are fewer heights than villages the last height serves the rest, so a list of one
  // gives them all the same ground. The list must hold at least one entry, because its size less
  // one is used as the limit. Where two villages overlap, the later is blended over the earlier.
  for (size_t i = 0; i < land.villages.size(); i++)
    flattenAround(land, land.villages[i], kVillageRadius,
                  villageHeights[std::min(i, villageHeights.size() - 1)]);
}

// ---------------------------------------------------------------------------
// Set 3: the canyon
// ---------------------------------------------------------------------------

// The river runs along x; z of its middle at a given x.
double riverZ(int32_t level, double x) {
  // Whole waves over 64 units close the river on itself at the world's edge. It stays within 32 ±
  // 9.5, so callers can use the result without wrapping it.
  const double phase = (level - 3) * 1.3;
  return 32 + 7 * std::sin(2 * kPi * x / 64 + phase) +
         2.5 * std::sin(4 * kPi * x / 64 + 1.3 + 2 * phase);
}

// Steps of a terraced wall: flat ledges, then a steep rise to the next.
double terrace(double t) {
  const double steps = 3.0;
  // Splits t into three steps, each flat for its first 55 hundredths. At t = 0.5, k is 1 and f is
  // 0.5, giving 1/3; at t = 0.6, f is 0.8 and the result has climbed to about 0.53. At t = 1 it is
  // exactly 1, so the wall reaches its full height.
  const double k = std::floor(t * steps), f = t * steps - k;
  return (k + smooth(0.55, 1.0, f)) / steps;
}

void buildCanyon(SampleLand& land) {
  const int32_t level = land.level;
  const uint32_t seed = uint32_t(1000 + level);
  // Two villages on the flood plains of the river's bends, one north and
  // one south of the water, and a pueblo on the plateau.
  const double xs[2] = {14, 46};
  land.villages = {{xs[0], riverZ(level, xs[0]) + 6.5},
                   {xs[1], riverZ(level, xs[1]) - 6.5},
                   {30, wrapCoordinate(riverZ(level, 30) - 17.5)}};
  // The floor is wider by each village, on its side of the river.
  auto floorWidth = [&](double x, bool north) {
    const double d = shorterDifference(x - xs[north ? 0 : 1]);
    // A bell-shaped widening: 10.7 beside the village, about 6 at five units along the river, and
    // close to 3.2 far away. This leaves room for the village, which stands 6.5 from the middle of
    // the river.
    return 3.2 + 7.5 * std::exp(-(d / 5) * (d / 5));
  };
  auto across = [&](double x, double z) { return shorterDifference(z - riverZ(level, x)); };
  // The third height puts the pueblo at plateau level, while the first two match the canyon floor.
  // Going outwards from the river, the function passes through bed, bank, floor, terraced wall and
  // plateau, and the first range that fits returns.
  heightsFrom(land, {0.3, 0.3, 2.75}, [&](double x, double z) {
    const double s = across(x, z), d = std::fabs(s);
    const double w = floorWidth(x, s > 0);
    if (d < 1.5) return 0.0;
    if (d < 2.1) return (d - 1.5) / 0.6 * 0.2;
    if (d < w) return 0.2 + 0.1 * worldNoise(x, z, 4, seed);
    // The wall is 6.5 units wide, with t running from 0 at its foot to 1 at the rim. There 0.3 +
    // 2.4 gives 2.7, the plateau's base height.
    const double t = (d - w) / 6.5;
    if (t < 1) return 0.3 + 2.4 * terrace(t) + 0.08 * worldNoise(x, z, 2, seed + 1);
    const double mesa = worldNoise(x, z, 16, seed + 2);
    // Mesas add up to 1.2 where the noise passes 0.6 to 0.66, a narrow range that makes their
    // sides steep. The second factor holds them back from the rim, reaching full height at t =
    // 1.6, which is 3.9 units behind it.
    return 2.7 + 1.2 * smooth(0.6, 0.66, mesa) * smooth(1.0, 1.6, t) +
           0.15 * worldNoise(x, z, 8, seed + 3);
  });
  SampleTerrain& t = land.terrain;
  for (int32_t z = 0; z < 64; z++)
    for (int32_t x = 0; x < 64; x++) {
      const double d = std::fabs(across(x + 0.5, z + 0.5));
      const Corners c = cornersOf(t, x, z);
      const uint8_t kind = d < 1.5 ? 1 : d < 1.9 ? 2 : 0;
      t.kinds[z][x] = kind;
      uint8_t texture;
      // Kind decides first, then the village, and only then the shape of the cell. Steep cells are
      // varnished when high up, and lower down for one of four hash values.
      if (kind == 1)
        texture = kCanyonRiver;
      else if (kind == 2)
        texture = kCanyonMud;
      else if (nearestVillage(land, x + 0.5, z + 0.5) < 2.3)
        texture = kCanyonAdobe;
      else if (c.mean < 0.45)
        texture = kCanyonGravel;
      else if (c.high - c.low > 0.55)
        texture =
            c.mean > 2.5 || (sampleHash(x, z, seed) & 3) == 0 ? kCanyonVarnish : kCanyonRedRock;
      else if (c.mean < 2.55 || c.mean > 3.2)
        texture = kCanyonLedge;
      else
        texture = kCanyonScrub;
      t.textures[z][x] = texture;
    }
  for (int32_t k = 0; k < 15; k++) {
    const double x = 4.0 + 4.0 * k;
    // The points are not wrapped, because x ends at 60 and riverZ stays inside the world.
    land.waterway.push_back({x, riverZ(level, x)});
  }
  // The waterfall pours down the north wall where the floor is narrow.
  land.landmark = {30.5, riverZ(level, 30.5)};
  // The river where it bends away down the canyon.
  const double bend = land.villages[0][0] + 6;
  setSight(land, {bend, riverZ(level, bend)}, 4.5);
}

// ---------------------------------------------------------------------------
// Set 6: the marsh
// ---------------------------------------------------------------------------

struct MarshChannels {
  // Two channels run along x and one along z, each with whole waves over 64 units so that it joins
  // itself across the border. The phase shifts them from level to level within the set.
  int32_t level;
  double phase() const { return (level - 6) * 0.9; }
  double z1(double x) const {
    return 18 + 5 * std::sin(2 * kPi * x / 64 + phase()) + 2 * std::sin(6 * kPi * x / 64 + 0.5);
  }
  double x2(double z) const {
    return 40 + 6 * std::sin(2 * kPi * z / 64 + 1.7 + phase()) + 1.5 * std::sin(6 * kPi * z / 64);
  }
  double z3(double x) const { return 52 + 3.5 * std::sin(4 * kPi * x / 64 + 2.2 + phase()); }
  // How far outside the nearest channel's water a point lies (negative:
  // in the water).
  double outside(double x, double z, uint32_t seed) const {
    // Half the channel's width, varied by noise. The distance it is taken from is measured along
    // one axis and not at right angles to the bank, so slanting stretches come out narrower.
    const double width = 1.3 + 0.6 * worldNoise(x, z, 8, seed);
    const double d =
        std::min({std::fabs(shorterDifference(z - z1(x))), std::fabs(shorterDifference(x - x2(z))),
                  std::fabs(shorterDifference(z - z3(x)))});
    return d - width;
  }
};

void buildMarsh(SampleLand& land) {
  const int32_t level = land.level;
  const uint32_t seed = uint32_t(2000 + level);
  const MarshChannels channels{level};
  land.villages = {{14, 36}, {56, 34}, {20, 4}};
  auto water = [&](double x, double z) {
    double out = channels.outside(x, z, seed);
    // Pools in the open, away from the villages.
    const double pool = worldNoise(x, z, 8, seed + 5);
    // The factor 12 turns noise into something used like a distance: a value of 0.75 gives -0.36,
    // which is water. Taking the smaller value means pools can add water but cannot dry out a
    // channel. The villages have to be set by now for the distance test.
    if (nearestVillage(land, x, z) > 7.5) out = std::min(out, (0.72 - pool) * 12);
    return out;
  };
  heightsFrom(land, {0.5}, [&](double x, double z) {
    const double w = water(x, z);
    if (w < 0) return 0.0;
    // Rocky knolls rise only away from the water.
    const double knoll = smooth(0.68, 0.82, worldNoise(x, z, 16, seed + 1)) * smooth(1.5, 4.5, w);
    const double base = 0.3 + 0.2 * worldNoise(x, z, 16, seed + 2) +
                        0.1 * worldNoise(x, z, 4, seed + 3) + 1.4 * knoll;
    // The bank starts at 0.05 on the water's edge and reaches the land's own height 1.4 units
    // away.
    return 0.05 + (base - 0.05) * smooth(0.0, 1.4, w);
  });
  SampleTerrain& t = land.terrain;
  for (int32_t z = 0; z < 64; z++)
    for (int32_t x = 0; x < 64; x++) {
      // The same function that shaped the heights also decides the kind, here at the cell's
      // centre, which keeps the water cells on the low ground.
      const double w = water(x + 0.5, z + 0.5);
      const Corners c = cornersOf(t, x, z);
      const uint8_t kind = w < 0 ? 1 : w < 0.45 ? 2 : 0;
      t.kinds[z][x] = kind;
      const double n = worldNoise(x + 0.5, z + 0.5, 4, seed + 7);
      uint8_t texture;
      // Wet kinds come first, then the village, then height, then nearness to water; noise only
      // chooses among the cells left over.
      if (kind == 1)
        texture = kMarshWater;
      else if (kind == 2)
        texture = kMarshReeds;
      else if (nearestVillage(land, x + 0.5, z + 0.5) < 2.4)
        texture = kMarshPlanks;
      else if (c.mean > 1.0 && c.high - c.low > 0.3)
        texture = kMarshKnoll;
      else if (c.mean > 0.75)
        texture = kMarshFern;
      else if (w < 1.6)
        texture = kMarshMud;
      else
        texture = n < 0.3 ? kMarshBog : n > 0.7 ? kMarshMoss : kMarshGrass;
      t.textures[z][x] = texture;
    }
  for (int32_t k = 0; k < 15; k++) {
    const double x = 4.0 + 4.0 * k;
    land.waterway.push_back({x, channels.z1(x)});
  }
  // The crossing of the north-south channel between the first two villages,
  // seen from its bank up the channel.
  land.landmark = {channels.x2(35.5), 35.5};
  land.sight = {land.landmark[0] + 0.6, land.landmark[1] + 7};
  land.stand = {land.landmark[0] - 2.6, land.landmark[1] - 1.5};
}

// ---------------------------------------------------------------------------
// Set 9: the forest
// ---------------------------------------------------------------------------

struct Lake {
  double x, z, r;
};

void buildForest(SampleLand& land) {
  const int32_t level = land.level;
  const uint32_t seed = uint32_t(3000 + level);
  // Is 0, 0.8 and 1.6 for levels 9, 10 and 11, so some lakes grow as others shrink. At level 11
  // the radii are 6.6, 3.7, 4.4 and 5.1.
  const double grow = 0.8 * (level - 9);
  const Lake lakes[4] = {
      {20, 20, 5.0 + grow}, {44, 14, 4.5 - 0.5 * grow}, {50, 44, 6.0 - grow}, {16, 50, 3.5 + grow}};
  land.villages = {{32, 30}, {6, 34}, {36, 58}};
  // Distance to the nearest shore, negative on a lake. Noise scales each radius, leaving it
  // unchanged at 0.5, so the outlines are not perfect circles.
  auto shore = [&](double x, double z) {
    double best = 1e9;
    for (const Lake& l : lakes) {
      const double wobble = 1 + 0.3 * (worldNoise(x, z, 8, seed) - 0.5);
      best = std::min(best, wrappedDistance({l.x, l.z}, {x, z}) - l.r * wobble);
    }
    return best;
  };
  heightsFrom(land, {0.9}, [&](double x, double z) {
    const double hills = 0.3 + 1.5 * worldNoise(x, z, 16, seed + 1) +
                         0.4 * worldNoise(x, z, 8, seed + 2) + 0.1 * worldNoise(x, z, 2, seed + 3);
    const double s = shore(x, z);
    if (s < 0) return 0.0;
    // The hills are pressed down to 0.08 at the shore and come back to full height three units
    // inland.
    return 0.08 + (hills - 0.08) * smooth(0.0, 3.0, s);
  });
  SampleTerrain& t = land.terrain;
  for (int32_t z = 0; z < 64; z++)
    for (int32_t x = 0; x < 64; x++) {
      const double s = shore(x + 0.5, z + 0.5);
      const Corners c = cornersOf(t, x, z);
      const uint8_t kind = s < 0 ? 1 : s < 0.5 ? 2 : 0;
      t.kinds[z][x] = kind;
      const double village = nearestVillage(land, x + 0.5, z + 0.5);
      const double n = worldNoise(x + 0.5, z + 0.5, 4, seed + 7);
      uint8_t texture;
      if (kind == 1)
        texture = kForestLake;
      else if (kind == 2 || s < 1.2)
        texture = kForestBeach;
      else if (village < 2.4)
        texture = kForestCobble;
      else if (village < kVillageRadius)
        texture = n < 0.5 ? kForestLitter : kForestMeadow;
      else if (c.high - c.low > 0.55)
        texture = kForestGranite;
      else if (c.mean > 1.7)
        texture = kForestPine;
      else
        texture = n < 0.2 ? kForestMeadow : n < 0.58 ? kForestMaple : kForestBirch;
      t.textures[z][x] = texture;
    }
  // Round the largest lake.
  const Lake& big = lakes[2];
  // Eight points an eighth of a turn apart, at half the third lake's radius, which leaves room for
  // the wobble of its shore.
  for (int32_t k = 0; k < 8; k++) {
    const double a = 2 * kPi * k / 8;
    land.waterway.push_back({big.x + 0.5 * big.r * std::cos(a), big.z + 0.5 * big.r * std::sin(a)});
  }
  land.landmark = {big.x, big.z};
  // The lake nearest the first village, from its shore.
  std::vector<SamplePoint> centres;
  for (const Lake& l : lakes) centres.push_back({l.x, l.z});
  // The chosen sight is a lake's centre, and 8.5 is more than the plain radius of any of these
  // lakes, at most 6.6, so the stand lies beyond it towards the village.
  setSight(land, nearestFirstVillage(land, centres), 8.5);
}

// ---------------------------------------------------------------------------
// Set 12: the volcanic land
// ---------------------------------------------------------------------------

struct VolcanoLayout {
  SamplePoint crater;
  double riverAngle;  // the first of three lava rivers, radians
  SamplePoint springs[2];
};

// The default case serves level 14, the remaining level of the set.
VolcanoLayout volcanoLayout(int32_t level) {
  switch (level) {
    case 12:
      return {{14, 14}, 0.4, {{40, 36}, {26, 56}}};
    case 13:
      return {{46, 16}, 1.2, {{30, 34}, {54, 32}}};
    default:
      return {{48, 44}, 2.0, {{22, 34}, {56, 24}}};
  }
}

void buildVolcano(SampleLand& land) {
  const int32_t level = land.level;
  const uint32_t seed = uint32_t(4000 + level);
  const VolcanoLayout layout = volcanoLayout(level);
  const SamplePoint v = layout.crater;
  // Three villages far from the cone, out of the lava's reach.
  const SamplePoint offsets[3] = {{32, 4}, {2, 32}, {30, 33}};
  for (const SamplePoint& o : offsets)
    land.villages.push_back({wrapCoordinate(v[0] + o[0]), wrapCoordinate(v[1] + o[1])});
  if (level == 14) {
    land.hasBase = true;
    land.base = {30, 26, 35, 31};
  }
  // How far a point lies outside the lava (negative: on it).
  auto lava = [&](double x, double z) {
    const double dx = shorterDifference(x - v[0]), dz = shorterDifference(z - v[1]);
    const double r = std::sqrt(dx * dx + dz * dz);
    double out = r - 2.0;  // the crater's lake
    const double angle = std::atan2(dz, dx);
    for (int32_t k = 0; k < 3; k++) {
      const double end = 13.0 + 2.0 * k;
      // A point this far out is more than 2 from the pool's centre, beyond its radius of 1.8, and
      // the river has already ended.
      if (r > end + 2.0) continue;
      // The rivers set out a third of a turn apart, and the sine of the radius makes each one wind
      // as it descends.
      const double course = layout.riverAngle + 2 * kPi * k / 3 + 0.25 * std::sin(r / 2.5 + k);
      // Brought into the range of half a turn either way, so a point just across the angle's jump
      // is still seen as near the river. Multiplied by r below, it becomes a length: 0.1 radians
      // at r = 10 is one unit.
      double a = angle - course;
      while (a > kPi) a -= 2 * kPi;
      while (a < -kPi) a += 2 * kPi;
      const double width = 0.55 + 0.25 * worldNoise(x, z, 4, seed + uint32_t(k));
      if (r < end) out = std::min(out, std::fabs(a) * r - width);
      // Each river ends in a pool.
      const SamplePoint pool = {v[0] + end * std::cos(course), v[1] + end * std::sin(course)};
      out = std::min(out, wrappedDistance(pool, {x, z}) - 1.8);
    }
    return out;
  };
  auto spring = [&](double x, double z) {
    double best = 1e9;
    for (const SamplePoint& s : layout.springs) best = std::min(best, wrappedDistance(s, {x, z}));
    return best - 1.3;
  };
  heightsFrom(land, {0.6}, [&](double x, double z) {
    const double r = wrappedDistance(v, {x, z});
    // 4.8 at the centre and 0 from 15 units outwards. Halfway, at r = 7.5, it is about 1.95.
    const double cone = 4.8 * std::pow(std::max(0.0, 1 - r / 15), 1.3);
    const double ground =
        0.5 + 1.0 * worldNoise(x, z, 16, seed + 4) + 0.4 * worldNoise(x, z, 4, seed + 5) - 0.1;
    // Falling edges again: noise of 0.35 or less gives a full plain at 0.55, and 0.5 or more
    // leaves the rolling ground as it is.
    const double plain = smooth(0.5, 0.35, worldNoise(x, z, 16, seed + 6));
    double h = std::max(ground * (1 - plain) + 0.55 * plain, cone);
    // Cuts off the summit for the crater floor. The cone is about 3.75 high at r = 2.6, so the
    // floor meets it with hardly a step.
    if (r < 2.6) h = 3.7;
    const double l = lava(x, z);
    // Sinks the lava bed by up to 0.22, starting 0.6 outside the edge; at l = 0.2 the drop is
    // 0.11.
    if (l < 0.6) h -= 0.22 * smooth(0.6, -0.2, l);
    // Comes last so that a spring lies at 0 whatever the ground, cone or lava gave.
    if (spring(x, z) < 0) h = 0.0;
    return h;
  });
  // Has to follow heightsFrom, which writes every vertex, and precede the loop below, which reads
  // the corners for its textures.
  if (land.hasBase) flattenRect(land, land.base, 0.6);
  SampleTerrain& t = land.terrain;
  for (int32_t z = 0; z < 64; z++)
    for (int32_t x = 0; x < 64; x++) {
      const double px = x + 0.5, pz = z + 0.5;
      const double l = lava(px, pz), s = spring(px, pz);
      const double r = wrappedDistance(v, {px, pz});
      const Corners c = cornersOf(t, x, z);
      // Cells near a village or in the base get kind 0 even where lava or a spring would reach
      // them. Elsewhere lava takes precedence over a spring.
      const bool kept = nearestVillage(land, px, pz) < kVillageRadius + 1 ||
                        (land.hasBase && inRect(land.base, px, pz));
      const uint8_t kind = kept ? 0 : l < 0 ? 3 : s < 0 ? 1 : 0;
      t.kinds[z][x] = kind;
      const double n = worldNoise(px, pz, 4, seed + 7);
      uint8_t texture;
      if (kind == 3)
        texture = kVolcanoLava;
      else if (kind == 1)
        texture = kVolcanoSpring;
      else if (nearestVillage(land, px, pz) < 2.4 || (land.hasBase && inRect(land.base, px, pz)))
        texture = kVolcanoPaving;
      else if (s < 0.9 || (r < 4.2))
        texture = kVolcanoSulphur;
      else if (l < 0.9)
        texture = kVolcanoCrust;
      else if (r < 15)
        texture = c.mean > 2.4 ? kVolcanoScoria : kVolcanoBasalt;
      else if (c.high - c.low < 0.12 && c.mean < 0.8)
        texture = kVolcanoAsh;
      else
        texture = n < 0.4 ? kVolcanoBasalt : n < 0.7 ? kVolcanoAsh : kVolcanoScoria;
      t.textures[z][x] = texture;
    }
  land.landmark = v;
  // The lava river nearest the first village, up on the cone.
  std::vector<SamplePoint> lavaOnCone = {v};
  for (int32_t z = 0; z < 64; z++)
    for (int32_t x = 0; x < 64; x++)
      if (t.kinds[z][x] == 3 && wrappedDistance({x + 0.5, z + 0.5}, v) < 12)
        lavaOnCone.push_back({x + 0.5, z + 0.5});
  setSight(land, nearestFirstVillage(land, lavaOnCone), 4.0);
}

// ---------------------------------------------------------------------------
// Set 15: the ice
// ---------------------------------------------------------------------------

void buildIce(SampleLand& land) {
  const int32_t level = land.level;
  const uint32_t seed = uint32_t(5000 + level);
  // The lead of open sea runs across the world along z = x + lead.
  static const double kLeads[3] = {15, -14, -16};
  // Only levels 15 to 17 may come here, as the index has exactly three entries to choose from.
  const double lead = kLeads[level - 15];
  land.villages = {{16, 44}, {48, 20}, {50, 52}};
  land.hasBase = true;
  land.base = level == 15 ? SampleRect{30, 33, 35, 38} : SampleRect{26, 32, 31, 37};
  const SamplePoint lake = {34, 4};
  auto sea = [&](double x, double z) {
    // The lead is diagonal, so the difference along z is divided by the square root of two to get
    // the distance at right angles: a difference of 2 is 1.41 units. The diagonal also closes on
    // itself across the world's border.
    const double d = std::fabs(shorterDifference(z - x - lead)) / std::sqrt(2.0);
    return d - (1.5 + 0.8 * worldNoise(x, z, 8, seed));
  };
  heightsFrom(land, {0.9}, [&](double x, double z) {
    const double s = sea(x, z);
    if (s < 0) return 0.0;
    // Ridges of ice stand back from the sea.
    const double ridge = 1 - std::fabs(2 * worldNoise(x, z, 16, seed + 1) - 1);
    double h = 0.7 + 0.5 * worldNoise(x, z, 16, seed + 2) + 0.2 * worldNoise(x, z, 8, seed + 3) +
               3.4 * std::pow(smooth(0.55, 1.0, ridge), 1.5) * smooth(2.0, 8.0, s);
    // Lowers the coast to 0.1 at the water and lets the land reach its own height 2.5 units in.
    h = 0.1 + (h - 0.1) * smooth(0.0, 2.5, s);
    const double l = wrappedDistance(lake, {x, z});
    // The lake is flat at 0.35 within 5 units of its centre and blends into the land by 7. The
    // texture pass uses the same 5, so the lake's ice lies on the level part.
    if (l < 7) h = h + (0.35 - h) * smooth(7, 5, l);
    return h;
  });
  flattenRect(land, land.base, 0.9);
  SampleTerrain& t = land.terrain;
  for (int32_t z = 0; z < 64; z++)
    for (int32_t x = 0; x < 64; x++) {
      const double px = x + 0.5, pz = z + 0.5;
      const double s = sea(px, pz);
      const Corners c = cornersOf(t, x, z);
      const uint8_t kind = s < 0 ? 1 : s < 0.4 ? 2 : 0;
      t.kinds[z][x] = kind;
      const double n = worldNoise(px, pz, 4, seed + 7);
      uint8_t texture;
      if (kind == 1)
        texture = kIceSea;
      else if (kind == 2)
        texture = kIceGlacier;
      else if (nearestVillage(land, px, pz) < 2.4 || inRect(land.base, px, pz))
        texture = kIceTrodden;
      else if (wrappedDistance(lake, {px, pz}) < 5)
        texture = kIceLake;
      else if (c.high - c.low > 0.6)
        texture = kIceRock;
      else if (c.mean > 2.2)
        texture = n < 0.35 ? kIceCrevasse : kIceGlacier;
      else if (c.mean < 1.0 && n > 0.68)
        texture = kIceSpruce;
      else
        texture = n < 0.45 ? kIceSnow : kIceDrift;
      t.textures[z][x] = texture;
    }
  for (int32_t k = 0; k < 16; k++) {
    const double x = 2.0 + 4.0 * k;
    // Here z does need wrapping: at level 15, x = 62 gives 77, which becomes 13.
    land.waterway.push_back({x, wrapCoordinate(x + lead)});
  }
  land.landmark = lake;
  // The open sea nearest the first village.
  setSight(land, nearestFirstVillage(land, land.waterway), 4.5);
}

// ---------------------------------------------------------------------------
// Set 18: the last level's flat ground
// ---------------------------------------------------------------------------

void buildLast(SampleLand& land) {
  // One flat field with the same kind and texture throughout. The village list stays empty, so
  // setSight, which reads the first village, is not called.
  SampleTerrain& t = land.terrain;
  for (int32_t z = 0; z < 64; z++)
    for (int32_t x = 0; x < 64; x++) {
      t.heights[z][x] = 2.0f;
      t.kinds[z][x] = 3;
      t.textures[z][x] = 0;
    }
  land.landmark = {32, 32};
}

SampleLand buildLand(int32_t level) {
  SampleLand land;
  land.level = level;
  // Integer division rounds down to the first level of the set, so 12, 13 and 14 all give 12.
  // Levels from 18 on take the default.
  switch (level / 3 * 3) {
    case 0:
      buildFjord(land);
      break;
    case 3:
      buildCanyon(land);
      break;
    case 6:
      buildMarsh(land);
      break;
    case 9:
      buildForest(land);
      break;
    case 12:
      buildVolcano(land);
      break;
    case 15:
      buildIce(land);
      break;
    default:
      buildLast(land);
      break;
  }
  return land;
}

}  // namespace

// Gives a value from 0 up to but not including 64. The order of the loops matters: a tiny negative
// number can round to exactly 64 when 64 is added, and the second loop then brings it to 0.
double wrapCoordinate(double v) {
  while (v < 0) v += 64;
  while (v >= 64) v -= 64;
  return v;
}

// Gives a value from -32 up to but not including 32, so 60 becomes -4 and exactly 32 becomes -32.
// The sign tells the direction of the shorter way.
double shorterDifference(double d) {
  while (d < -32) d += 64;
  while (d >= 32) d -= 64;
  return d;
}

double wrappedDistance(const SamplePoint& a, const SamplePoint& b) {
  const double dx = shorterDifference(a[0] - b[0]), dz = shorterDifference(a[1] - b[1]);
  return std::sqrt(dx * dx + dz * dz);
}

// References handed out by sampleLand are invalid after this; the next request builds its land
// anew.
void forgetSampleLands() {
  lands.clear();
  lattices.clear();
}

const SampleLand& sampleLand(int32_t level) {
  // A level outside the table is treated as level 0, so there is a land to return for any number.
  if (level < 0 || level >= kLevelCount) level = 0;
  auto found = lands.find(level);
  // Built on the first request and kept. Adding other levels does not move entries of a std::map,
  // so the returned reference holds until forgetSampleLands is called.
  if (found == lands.end()) found = lands.emplace(level, buildLand(level)).first;
  return found->second;
}

// Returns a copy, which stays usable after the lands are forgotten.
SampleTerrain sampleTerrain(int32_t level) { return sampleLand(level).terrain; }

namespace {
int32_t cellOf(double v) { return int32_t(std::floor(wrapCoordinate(v))) & 63; }
}  // namespace

// Coordinates beyond the world are wrapped by cellOf. The grids are indexed by row first, so z
// comes before x.
uint8_t landKind(const SampleLand& land, double x, double z) {
  return land.terrain.kinds[cellOf(z)][cellOf(x)];
}

uint8_t landTexture(const SampleLand& land, double x, double z) {
  return land.terrain.textures[cellOf(z)][cellOf(x)];
}

// Blends the four corner heights by the point's place in its cell, first along x and then along z.
// Midway between corners of 1 and 2 on a cell's edge it gives 1.5. Neighbouring cells share their
// corners, so the surface has no gaps, even across the border.
double landHeight(const SampleLand& land, double x, double z) {
  x = wrapCoordinate(x);
  z = wrapCoordinate(z);
  const int32_t cx = int32_t(std::floor(x)), cz = int32_t(std::floor(z));
  const double fx = x - cx, fz = z - cz;
  const auto& h = land.terrain.heights;
  const double a = h[cz & 63][cx & 63], b = h[cz & 63][(cx + 1) & 63];
  const double c = h[(cz + 1) & 63][cx & 63], d = h[(cz + 1) & 63][(cx + 1) & 63];
  return (a * (1 - fx) + b * fx) * (1 - fz) + (c * (1 - fx) + d * fx) * fz;
}

// The same measure of steepness that the builders use to choose rock textures, constant over a
// cell.
double landSpread(const SampleLand& land, double x, double z) {
  const Corners c = cornersOf(land.terrain, cellOf(x), cellOf(z));
  return c.high - c.low;
}
