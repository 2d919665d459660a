// The world grid: 64 by 64 unit cells in x and z that wrap around at the
// edges, each with the terrain height of its low corner, its ground texture
// and the list of objects standing in it; the wrap rules and the cell lists.
//
// The grid has a 65th row and column, copies of row and column 0 once a
// level is read, so that a vertex lookup one past the edge finds the
// wrapped heights. The game's own neighbour steps never land on them: they
// follow the edge flags, so a step right from column 63 goes to column 0.
#pragma once

#include <cstdint>

#include "engine/kv.h"

struct GameObject;

struct WorldCell {
  float height;         // terrain height at the low corner (integer x, z)
  uint32_t viewWord;    // the 3D view's own
  KvTexture* texture;   // ground texture
  GameObject* objects;  // head of the cell's object list
  void* shadow;         // the cell's shadow record
  uint8_t flags;        // city number, surface kind, explored
  uint8_t edgeFlags;
};

constexpr int32_t kWorldSize = 64;
constexpr int32_t kGridSide = 65;
constexpr int32_t kGridCells = kGridSide * kGridSide;
// linkObjectToCell takes a given cell only among the first of these.
constexpr int32_t kLinkableCells = 4097;

// flags
enum : uint8_t {
  kCellCityMask = 0x1F,  // 0 none, 1..20
  kCellSurfaceMask = 0x60,
  kCellSurfaceShift = 5,
  kCellExplored = 0x80,  // drawn on the map, saved in snapshots
};
// edgeFlags
enum : uint8_t {
  kCellSunken = 0x01,       // sunken vertex (water)
  kCellLastRow = 0x02,      // z = 63
  kCellFirstRow = 0x04,     // z = 0
  kCellLastColumn = 0x08,   // x = 63
  kCellFirstColumn = 0x10,  // x = 0
  kCellDuplicate = 0x20,    // row or column 64
};

// [row z][column x]; the cell of column x and row z is number z * 65 + x.
extern WorldCell worldGrid[kGridSide][kGridSide];

inline uint32_t cellSurfaceKind(const WorldCell* cell) {
  return (cell->flags & kCellSurfaceMask) >> kCellSurfaceShift;
}
// The cell of column and row, each taken modulo 64.
WorldCell* worldCellAt(int32_t column, int32_t row);
// The cell's number (row * 65 + column), -1 for null or a pointer outside
// the grid.
int32_t worldCellNumber(const WorldCell* cell);
// The cell of a number, null unless it names one of the 64 by 64 real cells.
WorldCell* worldCellOfNumber(int32_t number);

// Neighbour steps by the edge flags.
WorldCell* nextColumnCell(WorldCell* cell);
WorldCell* previousColumnCell(WorldCell* cell);
WorldCell* nextRowCell(WorldCell* cell);
WorldCell* previousRowCell(WorldCell* cell);

// (bsdRandom & 0x3FF) / 1024: [0, 1) in steps of 1/1024, one draw.
float randomUnit();
// Folds x and z into [0, 64), giving what adding (or taking away) 64 until
// the value lies there gives; y is untouched and -0 stays -0. A position
// with a non-finite x or z, or with one so large that a step of 64 is lost
// to rounding, is refused: it is left as it is and the result is false.
bool wrapPosition(KvV3d* position);
// One step on x and z: below -32 gets +64, 32 or more gets -64.
void wrapDelta(KvV3d* displacement);
// The difference d taken the shorter way round: +64 while below -32, -64
// while 32 or more, until it lies in [-32, 32). Non-finite d is returned
// as it is.
float shorterWay(float d);
// The squared distance from b to a, x and z taken the shorter way round.
double shorterSquare(const KvV3d& a, const KvV3d& b);

// Puts the object at the head of the cell's list. A null cell, one outside
// the first 4097 cells of the grid or a duplicate edge cell is replaced by
// the cell under the object's wrapped position. An object already in a list
// leaves it first. A null object, or one whose position cannot be wrapped,
// is not linked.
void linkObjectToCell(WorldCell* cell, GameObject* object);
// Takes the object out of its list and clears its links and cell; nothing
// for a null cell or object.
void unlinkObjectFromCell(WorldCell* cell, GameObject* object);
// Moves the object into the cell under its position (integer parts of x and
// z) when that is not the cell it is in.
void updateObjectCell(GameObject* object);

// The level reset: every real cell loses its objects, city number and
// explored mark (the surface kind and the sunken mark stay) and gets its
// edge flags; the cells of row and column 64 are marked duplicates.
void resetWorldGrid();
// The end of a level description: row and column 64 take the terrain of row
// and column 0 (each keeps its own edge flags and no objects or shadow of
// its own), then the sunken vertices are marked: a cell of rows and columns
// 0..62 whose own, left, upper and upper-left cells (wrapping) are all of
// surface kind 1 is marked, and a newly marked cell's height becomes 0.
void completeWorldGridEdges();
// The same terrain again: every marked cell of rows and columns 0..62 gets
// height 0 once more.
void restoreSunkenVertices();
