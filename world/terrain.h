// The terrain over the world grid: its height, the walk of the cells along a
// line, the line-of-sight test and the ground probe that also finds the
// buildings an object stands on.
//
// Each cell is two planar triangles split on the diagonal from its low
// corner (integer x and z) to its far corner.
#pragma once

#include <cstdint>

#include "engine/kv.h"

struct GameObject;
struct WorldCell;

// A point on a surface and the surface's unit normal (six floats).
struct GroundPlane {
  KvV3d point;
  KvV3d normal;
};

// The terrain under position: its height, the two slopes of the triangle
// (written only when both are asked for) and its plane (the cell's low
// corner and the triangle's normal). Any output may be null.
void getTerrainHeight(const KvV3d* position, float* heightOut, float* slopeXOut, float* slopeZOut,
                      GroundPlane* planeOut);
// Puts position on the terrain (its y becomes the height there).
void snapToTerrain(KvV3d* position);
// Moves x, then z, by (randomUnit - 0.5) * spread, wraps the position and
// puts it on the terrain.
void jitterGroundPosition(KvV3d* position, float spread);

// Calls callback (cell, column, row, context) for every cell the segment
// from..to crosses, taken the shorter way round, from the start cell on;
// column and row are taken modulo 64. Returns the number of cells visited,
// or -1 as soon as a callback returns 0. A null callback only counts. A
// non-finite point visits nothing.
using CellCallback = int32_t (*)(WorldCell* cell, int32_t column, int32_t row, void* context);
int32_t forEachCellOnLine(const KvV3d* from, const KvV3d* to, CellCallback callback, void* context);

// Non-zero when the straight segment stays above the terrain. An end that
// is not free fails when it lies below the terrain. The segment is not
// taken the shorter way round, and the grid is read with indices modulo 63,
// so that column and row 63 read the heights of 0. A point with a
// non-finite coordinate, or one of 65536 or more units, has no line of
// sight.
int32_t hasLineOfSight(const KvV3d* from, const KvV3d* to, int32_t fromIsFree, int32_t toIsFree);

// The four cells searched around a point: own, then by the halves of the
// cell holding the point's fractional x and z (0.5 in the upper half), the
// neighbours towards the nearer corner: first neighbour, the diagonal, the
// second neighbour.
void nearCornerCells(WorldCell* own, float fractionX, float fractionZ, WorldCell* out[4]);

// Drops position onto the highest surface below it, the terrain or the top
// of a building (a turret, plain building, volcano or bridge whose box holds
// it in x and z) hit by the segment from it down to floorY; a point below
// the terrain is first raised onto it. Returns the building it rests on, or
// null. contactOut, when given, receives the contact point and normal.
GameObject* collideWithGround(KvV3d* position, float floorY, GroundPlane* contactOut);
// collideWithGround down to one unit below the point, with no contact.
GameObject* collideWithGroundBelow(KvV3d* position);
