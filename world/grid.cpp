// The world grid, the wrap rules and the cells' object lists.
#include "world/grid.h"

#include <cmath>
#include <cstdint>

#include "shell/random.h"
#include "world/objects.h"

WorldCell worldGrid[kGridSide][kGridSide];

namespace {

WorldCell* const kFirstCell = &worldGrid[0][0];

// The cell's place in the grid, -1 for a pointer that is not one of its
// cells.
int32_t indexOfCell(const WorldCell* cell) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(cell);
  const uintptr_t first = reinterpret_cast<uintptr_t>(kFirstCell);
  if (!cell || at < first) return -1;
  const uintptr_t offset = at - first;
  if (offset % sizeof(WorldCell) != 0 || offset / sizeof(WorldCell) >= uintptr_t(kGridCells))
    return -1;
  return int32_t(offset / sizeof(WorldCell));
}

int32_t modulo64(int32_t v) { return v & (kWorldSize - 1); }

// Beyond this magnitude a step of 64 is no longer exact in single precision.
constexpr float kExactSteps = 1073741824.0f;  // 2^30

// One coordinate of wrapPosition. Up to 2^30 every step of the loop that
// adds or takes away 64 is exact except perhaps the last one that makes a
// negative value non-negative, which rounds like the sum it is; so the loop
// is one floor step, and a result that rounds up to 64 steps down to 0 as
// the loop's second half does. Further out a step may be lost to rounding:
// such steps are made one by one until the value comes within 2^30, and a
// step that changes nothing means the loop never ends.
bool wrapCoordinate(float& v) {
  if (!std::isfinite(v)) return false;
  float x = v;
  for (int32_t steps = 0; x < -kExactSteps || x > kExactSteps; steps++) {
    const float next = float(double(x) + (x < 0 ? 64.0 : -64.0));
    if (next == x || steps == 8) return false;
    x = next;
  }
  if (x < 0.0f || x >= 64.0f) {
    x = float(double(x) - 64.0 * std::floor(double(x) / 64.0));
    if (x >= 64.0f) x = 0.0f;
  }
  v = x;
  return true;
}

}  // namespace

WorldCell* worldCellAt(int32_t column, int32_t row) {
  return &worldGrid[modulo64(row)][modulo64(column)];
}

int32_t worldCellNumber(const WorldCell* cell) { return indexOfCell(cell); }

WorldCell* worldCellOfNumber(int32_t number) {
  if (number < 0 || number >= kGridCells) return nullptr;
  const int32_t row = number / kGridSide, column = number % kGridSide;
  if (row >= kWorldSize || column >= kWorldSize) return nullptr;
  return &worldGrid[row][column];
}

WorldCell* nextColumnCell(WorldCell* cell) {
  return cell->edgeFlags & kCellLastColumn ? cell - (kWorldSize - 1) : cell + 1;
}
WorldCell* previousColumnCell(WorldCell* cell) {
  return cell->edgeFlags & kCellFirstColumn ? cell + (kWorldSize - 1) : cell - 1;
}
WorldCell* nextRowCell(WorldCell* cell) {
  return cell->edgeFlags & kCellLastRow ? cell - (kWorldSize - 1) * kGridSide : cell + kGridSide;
}
WorldCell* previousRowCell(WorldCell* cell) {
  return cell->edgeFlags & kCellFirstRow ? cell + (kWorldSize - 1) * kGridSide : cell - kGridSide;
}

float randomUnit() { return float(double(bsdRandom() & 0x3FF) / 1024.0); }

bool wrapPosition(KvV3d* position) {
  float x = position->x, z = position->z;
  if (!wrapCoordinate(x) || !wrapCoordinate(z)) return false;
  position->x = x;
  position->z = z;
  return true;
}

void wrapDelta(KvV3d* d) {
  if (d->x < -32.0f)
    d->x = float(double(d->x) + 64.0);
  else if (d->x >= 32.0f)
    d->x = float(double(d->x) - 64.0);
  if (d->z < -32.0f)
    d->z = float(double(d->z) + 64.0);
  else if (d->z >= 32.0f)
    d->z = float(double(d->z) - 64.0);
}

float shorterWay(float d) {
  if (!std::isfinite(d) || (d >= -32.0f && d < 32.0f)) return d;
  // Each step of 64 is exact at the distances positions differ by, so the
  // repeated steps are one floor step.
  return float(double(d) - 64.0 * std::floor((double(d) + 32.0) / 64.0));
}

double shorterSquare(const KvV3d& a, const KvV3d& b) {
  const double dx = shorterWay(float(double(a.x) - b.x));
  const double dy = double(a.y) - b.y;
  const double dz = shorterWay(float(double(a.z) - b.z));
  return dx * dx + dy * dy + dz * dz;
}

void linkObjectToCell(WorldCell* cell, GameObject* object) {
  if (!object) return;
  const int32_t index = indexOfCell(cell);
  if (index < 0 || index >= kLinkableCells || (cell->edgeFlags & kCellDuplicate)) {
    if (!object->frame) return;
    KvV3d p = objectPosition(object);
    if (!wrapPosition(&p)) return;
    setObjectPosition(object, p);
    cell = worldCellAt(int32_t(std::floor(p.x)), int32_t(std::floor(p.z)));
  }
  // Linking twice would join the list to itself.
  if (object->cell) unlinkObjectFromCell(object->cell, object);
  object->cellNext = cell->objects;
  if (cell->objects) cell->objects->cellPrev = object;
  object->cellPrev = nullptr;
  object->cell = cell;
  cell->objects = object;
}

void unlinkObjectFromCell(WorldCell* cell, GameObject* object) {
  if (!cell || !object) return;
  if (object->cellPrev) object->cellPrev->cellNext = object->cellNext;
  if (object->cellNext) object->cellNext->cellPrev = object->cellPrev;
  if (cell->objects == object)
    cell->objects = object->cellNext;
  else if (object->cell && object->cell->objects == object)
    object->cell->objects = object->cellNext;  // the list it is really in
  object->cellNext = nullptr;
  object->cellPrev = nullptr;
  object->cell = nullptr;
}

void updateObjectCell(GameObject* object) {
  if (!object || !object->frame) return;
  const KvV3d p = objectPosition(object);
  // The cell under integer parts in 0..64; anything else goes to
  // linkObjectToCell's own choice from the wrapped position.
  WorldCell* under = nullptr;
  if (p.x > -1.0f && p.x < float(kGridSide) && p.z > -1.0f && p.z < float(kGridSide))
    under = &worldGrid[int32_t(p.z)][int32_t(p.x)];
  if (under && under == object->cell) return;
  unlinkObjectFromCell(object->cell, object);
  linkObjectToCell(under, object);
}

void resetWorldGrid() {
  for (int32_t row = 0; row < kWorldSize; row++) {
    for (int32_t column = 0; column < kWorldSize; column++) {
      WorldCell& cell = worldGrid[row][column];
      cell.objects = nullptr;
      cell.flags &= kCellSurfaceMask;
      uint8_t edge = cell.edgeFlags & kCellSunken;
      if (row == kWorldSize - 1) edge |= kCellLastRow;
      if (row == 0) edge |= kCellFirstRow;
      if (column == kWorldSize - 1) edge |= kCellLastColumn;
      if (column == 0) edge |= kCellFirstColumn;
      cell.edgeFlags = edge;
    }
  }
  for (int32_t i = 0; i < kGridSide; i++) {
    worldGrid[i][kWorldSize].edgeFlags |= kCellDuplicate;
    worldGrid[kWorldSize][i].edgeFlags |= kCellDuplicate;
  }
}

namespace {

// A duplicate cell takes the terrain of the cell it repeats; its object list,
// shadow record and edge flags stay its own, so that nothing is ever linked
// through it and a list head is never shared.
void copyTerrain(WorldCell& duplicate, const WorldCell& source) {
  duplicate.height = source.height;
  duplicate.viewWord = source.viewWord;
  duplicate.texture = source.texture;
  duplicate.flags = source.flags;
  duplicate.objects = nullptr;
  duplicate.shadow = nullptr;
}

}  // namespace

void completeWorldGridEdges() {
  for (int32_t row = 0; row < kGridSide; row++)
    copyTerrain(worldGrid[row][kWorldSize], worldGrid[row][0]);
  for (int32_t column = 0; column < kGridSide; column++)
    copyTerrain(worldGrid[kWorldSize][column], worldGrid[0][column]);
  for (int32_t row = 0; row < kWorldSize - 1; row++) {
    for (int32_t column = 0; column < kWorldSize - 1; column++) {
      const int32_t up = modulo64(row - 1), left = modulo64(column - 1);
      WorldCell& cell = worldGrid[row][column];
      const bool water = cellSurfaceKind(&cell) == 1 &&
                         cellSurfaceKind(&worldGrid[row][left]) == 1 &&
                         cellSurfaceKind(&worldGrid[up][column]) == 1 &&
                         cellSurfaceKind(&worldGrid[up][left]) == 1;
      if (water && !(cell.edgeFlags & kCellSunken)) {
        cell.edgeFlags |= kCellSunken;
        cell.height = 0.0f;
      }
    }
  }
}

void restoreSunkenVertices() {
  for (int32_t row = 0; row < kWorldSize - 1; row++)
    for (int32_t column = 0; column < kWorldSize - 1; column++)
      if (worldGrid[row][column].edgeFlags & kCellSunken) worldGrid[row][column].height = 0.0f;
}
