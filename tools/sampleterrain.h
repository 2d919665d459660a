// The sample world's terrain, level by level: the heights of the 64 by 64
// vertices, each cell's surface kind and texture slot, and the places the
// level descriptions build on (the villages' flat ground, the waterways, the
// landmarks of each set).
//
// Surface kinds: 0 land, 1 water, 2 shallows and banks, 3 deadly ground (the
// volcanoes' lava; the last level is kind 3 everywhere and has no terrain
// section of its own but the backdrop).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

using SamplePoint = std::array<double, 2>;  // x, z

struct SampleTerrain {
  float heights[64][64];  // [z][x]
  uint8_t kinds[64][64];
  uint8_t textures[64][64];
};

// A rectangle of cells x0, z0 up to (not including) x1, z1.
struct SampleRect {
  int32_t x0, z0, x1, z1;
};

struct SampleLand {
  int32_t level = 0;
  SampleTerrain terrain{};
  // The centres of the villages: flat land within kVillageRadius, the
  // first one the local player's.
  std::vector<SamplePoint> villages;
  // Points along the level's main water, in order, all on water.
  std::vector<SamplePoint> waterway;
  // What the set's levels have of their own: the fjord's far rocks, the
  // canyon's waterfall wall, the marsh's crossing, the volcano's crater,
  // the frozen lake (none on the forest's and the last level).
  SamplePoint landmark{32, 32};
  // What the first start looks at, the sight that tells the set apart (near
  // enough to be in the view's range of 8 units), and the point it stands
  // near, on the side of the first village.
  SamplePoint sight{32, 32};
  SamplePoint stand{32, 32};
  // The alien base's flat rectangle, on the levels that have one.
  bool hasBase = false;
  SampleRect base{0, 0, 0, 0};
};

// Villages are flat out to this radius, and their nodes lie within half of it.
constexpr double kVillageRadius = 4.5;

// The level's land (levels 0 to 18), made once and kept.
const SampleLand& sampleLand(int32_t level);
// Forgets the lands made, so that the next ones are made afresh.
void forgetSampleLands();
SampleTerrain sampleTerrain(int32_t level);

// What lies at a point of a level: the cell's surface kind and texture, the
// terrain height (bilinear between the vertices) and how much the cell's
// corners differ.
uint8_t landKind(const SampleLand& land, double x, double z);
uint8_t landTexture(const SampleLand& land, double x, double z);
double landHeight(const SampleLand& land, double x, double z);
double landSpread(const SampleLand& land, double x, double z);

// Positions fold into 0..64, and a difference into -32..32.
double wrapCoordinate(double v);
double shorterDifference(double d);
double wrappedDistance(const SamplePoint& a, const SamplePoint& b);
