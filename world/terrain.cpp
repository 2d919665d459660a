// Terrain height, the cell walk along a line, line of sight and the ground
// probe.
#include "world/terrain.h"

#include <cmath>
#include <cstdlib>

#include "world/grid.h"
#include "world/objects.h"
#include "world/shapes.h"

namespace {

// The grid column (or row) of a coordinate, floor(v) & 63, and its fraction
// v - floor(v). A non-finite coordinate reads column 0 at fraction 0.
int32_t gridIndex(float v, float& fraction) {
  // The int32_t cast at the end is undefined for NaN or infinity, so those leave here before any
  // arithmetic.
  if (!std::isfinite(v)) {
    fraction = 0.0f;
    return 0;
  }
  // Floor, not truncation, keeps negative coordinates on the same grid: -0.25 gives whole -1,
  // fraction 0.75 and column 63. A tiny negative such as -1e-10 rounds to a fraction of 1.0, which
  // still interpolates to the cell's far edge.
  const double whole = std::floor(double(v));
  fraction = float(double(v) - whole);
  // The fold is done in double because a large finite coordinate may not fit an int32_t until it
  // is reduced.
  double column = std::fmod(whole, 64.0);
  if (column < 0) column += 64.0;
  return int32_t(column);
}

bool finitePoint(const KvV3d& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

float terrainHeightUnder(const KvV3d& p) {
  float height = 0.0f;
  getTerrainHeight(&p, &height, nullptr, nullptr, nullptr);
  return height;
}

}  // namespace

// Each cell is split along its diagonal from (column, row) to (column + 1, row + 1), and the
// height comes from the plane of the triangle under the point. With h00 1, h10 2, h01 3, h11 5 at
// fx 0.25, fz 0.5, both slopes are 2 and the height is 0.5 + 1 + 1 = 2.5. On the diagonal itself
// both triangles give the same height, so there is no step between them.
void getTerrainHeight(const KvV3d* position, float* heightOut, float* slopeXOut, float* slopeZOut,
                      GroundPlane* planeOut) {
  if (!position) return;
  float fx, fz;
  const int32_t column = gridIndex(position->x, fx);
  const int32_t row = gridIndex(position->z, fz);
  WorldCell* low = &worldGrid[row][column];
  WorldCell* nextRow = nextRowCell(low);
  const float h00 = low->height, h10 = nextColumnCell(low)->height;
  const float h01 = nextRow->height, h11 = nextColumnCell(nextRow)->height;
  float slopeX, slopeZ;
  if (fx < fz) {  // the triangle on the next row's side of the diagonal
    slopeX = h11 - h01;
    slopeZ = h01 - h00;
  } else {
    slopeX = h10 - h00;
    slopeZ = h11 - h10;
  }
  if (heightOut) *heightOut = float(double(slopeX) * fx + double(slopeZ) * fz + h00);
  // The slopes are written as a pair: passing just one of the two pointers gets nothing.
  if (slopeXOut && slopeZOut) {
    *slopeXOut = slopeX;
    *slopeZOut = slopeZ;
  }
  // The plane's point is the cell's own corner in folded grid coordinates, not the caller's
  // position. The 1.0 under the root keeps the length above zero, and the normal points upwards.
  if (planeOut) {
    planeOut->point = KvV3d{float(column), h00, float(row)};
    const double length = std::sqrt(double(slopeX) * slopeX + 1.0 + double(slopeZ) * slopeZ);
    planeOut->normal = KvV3d{float(-slopeX / length), float(1.0 / length), float(-slopeZ / length)};
  }
}

void snapToTerrain(KvV3d* position) {
  if (position) position->y = terrainHeightUnder(*position);
}

// Each axis moves by its own draw less a half, times spread: a draw of 0.75 with spread 4 moves it
// by 1. The height is set last because it depends on the new x and z.
void jitterGroundPosition(KvV3d* position, float spread) {
  if (!position) return;
  position->x = float(position->x + (double(randomUnit()) - 0.5) * spread);
  position->z = float(position->z + (double(randomUnit()) - 0.5) * spread);
  wrapPosition(position);
  snapToTerrain(position);
}

// Returns the number of cells visited, the start cell included, 0 for unusable points, or -1 as
// soon as the callback returns 0. A null callback just counts.
int32_t forEachCellOnLine(const KvV3d* from, const KvV3d* to, CellCallback callback,
                          void* context) {
  if (!from || !to || !finitePoint(*from) || !finitePoint(*to)) return 0;
  // The start one step into [0, 64) and the displacement one step into
  // [-32, 32); points further out than a step are folded the whole way, so
  // that the walk stays a walk across the world.
  KvV3d start = *from;
  start.x = start.x < 0.0f     ? float(start.x + 64.0)
            : start.x >= 64.0f ? float(start.x - 64.0)
                               : start.x;
  start.z = start.z < 0.0f     ? float(start.z + 64.0)
            : start.z >= 64.0f ? float(start.z - 64.0)
                               : start.z;
  if (!wrapPosition(&start)) return 0;
  KvV3d d = {float(double(to->x) - start.x), 0.0f, float(double(to->z) - start.z)};
  wrapDelta(&d);
  const float dx = shorterWay(d.x), dz = shorterWay(d.z);
  const float x = start.x, z = start.z;

  int32_t cx = int32_t(std::floor(x)), cz = int32_t(std::floor(z));
  // The end cell is measured from the start plus the wrapped displacement, so it may lie off the
  // grid: x 63.5 with dx 1 ends in column 64, which the callback is given as column 0. Folding ex
  // here would send the walk the wrong way.
  const int32_t ex = int32_t(std::floor(double(x) + dx));
  const int32_t ez = int32_t(std::floor(double(z) + dz));
  const int32_t stepX = dx < 0.0f ? -1 : 1, stepZ = dz < 0.0f ? -1 : 1;
  const int32_t nx = dx < 0.0f ? cx : cx + 1, nz = dz < 0.0f ? cz : cz + 1;
  // e's sign tells which grid line the segment meets first.
  float e = float((double(nx) - x) * dz - (double(nz) - z) * dx);
  // e is dx * dz times the difference between the fractions of the segment at which it meets the
  // next column line and the next row line. When dx and dz differ in sign that product is
  // negative, so the loop flips e before testing it.
  const bool sameSign = (dx < 0.0f) == (dz < 0.0f);

  int32_t count = 0;
  const auto visit = [&](int32_t column, int32_t row) {
    count++;
    return !callback || callback(worldCellAt(column, row), column & (kWorldSize - 1),
                                 row & (kWorldSize - 1), context) != 0;
  };
  if (!visit(cx, cz)) return -1;
  // Each step moves cx or cz (or both, through a corner) one towards the
  // end cell, and the loop ends when either gets there.
  while (cx != ex && cz != ez) {
    // s is taken once per step, so at exactly 0 both branches run and the walk goes diagonally
    // through the corner. For example, from (0.25, 0.5) with dx 2, dz 1, e starts at 0.75 - 1 =
    // -0.25: the column steps first, e becomes 0.75, then the row steps. The cells are (0,0),
    // (1,0), (1,1), (2,1).
    const float s = sameSign ? e : -e;
    if (s <= 0.0f) {
      cx += stepX;
      e = float(stepX > 0 ? double(e) + dz : double(e) - dz);
    }
    if (s >= 0.0f) {
      cz += stepZ;
      e = float(stepZ > 0 ? double(e) - dx : double(e) + dx);
    }
    if (!visit(cx, cz)) return -1;
  }
  // One axis has arrived, so the rest is a straight run; at most one of these two loops does
  // anything.
  while (cx != ex) {
    cx += stepX;
    if (!visit(cx, cz)) return -1;
  }
  while (cz != ez) {
    cz += stepZ;
    if (!visit(cx, cz)) return -1;
  }
  return count;
}

namespace {

// The line-of-sight passes read the grid with indices modulo 63.
float sightHeight(int32_t column, int32_t row) {
  const auto fold = [](int32_t i) { return ((i % 63) + 63) % 63; };
  return worldGrid[fold(row)][fold(column)].height;
}

// Bounds the coordinates so that the integer casts fit and the shifting loops in hasLineOfSight
// end after at most 1041 rounds.
constexpr float kSightLimit = 65536.0f;

bool sightUsable(const KvV3d& p) {
  return finitePoint(p) && std::fabs(p.x) < kSightLimit && std::fabs(p.y) < kSightLimit &&
         std::fabs(p.z) < kSightLimit;
}

// One pass over the grid lines across one axis (u, the crossed coordinate;
// w, the other one): false when the terrain at a crossing reaches the
// segment. The heights are read at (line, w) towards (line, w + 1), with
// (u, w) standing for (column, row) or (row, column) as columnFirst says.
bool clearOverLines(float u0, float u1, float y0, float w0, float du, float dy, float dw,
                    bool columnFirst) {
  // Truncation serves as floor here because the caller has made the coordinates non-negative. From
  // 0.5 to 2.5 the lines are 1 and 2; going back they are 2 and 1.
  const int32_t i0 = int32_t(u0), i1 = int32_t(u1);
  int32_t n = std::abs(i1 - i0);
  if (n == 0) return true;
  const bool forward = u1 >= u0;
  int32_t line = forward ? i0 + 1 : i0;
  // du cannot be zero here, since the ends lie in different cells along u. The rises are per unit
  // of u, so each crossing is computed afresh from the start and rounding does not build up.
  const double riseY = dy / std::fabs(double(du)), riseW = dw / std::fabs(double(du));
  for (; n > 0; n--, line += forward ? 1 : -1) {
    const double run = std::fabs(double(line) - u0);
    const float y = float(y0 + run * riseY);
    const float w = float(w0 + run * riseW);
    const int32_t across = int32_t(w);
    const float fraction = w - float(across);
    const float h0 = columnFirst ? sightHeight(line, across) : sightHeight(across, line);
    const float h1 = columnFirst ? sightHeight(line, across + 1) : sightHeight(across + 1, line);
    const float height = float(h0 + (double(h1) - h0) * fraction);
    // Ground that just touches the segment blocks it too.
    if (height >= y) return false;
  }
  return true;
}

}  // namespace

int32_t hasLineOfSight(const KvV3d* from, const KvV3d* to, int32_t fromIsFree, int32_t toIsFree) {
  if (!from || !to || !sightUsable(*from) || !sightUsable(*to)) return 0;
  // These tests use the positions as given: getTerrainHeight repeats every 64 units, while the
  // shift below is by 63. A free end skips its test.
  if (!fromIsFree && from->y < terrainHeightUnder(*from)) return 0;
  if (!toIsFree && to->y < terrainHeightUnder(*to)) return 0;
  KvV3d a = *from, b = *to;
  // 63 is the period of sightHeight, so moving both ends together changes neither the heights read
  // nor the displacement.
  while (a.x < 0.0f || b.x < 0.0f) {
    a.x = float(a.x + 63.0);
    b.x = float(b.x + 63.0);
  }
  while (a.z < 0.0f || b.z < 0.0f) {
    a.z = float(a.z + 63.0);
    b.z = float(b.z + 63.0);
  }
  const float dx = float(double(b.x) - a.x), dy = float(double(b.y) - a.y);
  const float dz = float(double(b.z) - a.z);

  // The ground is flat within each triangle, so heights are compared only where the segment
  // crosses triangle edges: column lines, row lines, then diagonals.
  if (!clearOverLines(a.x, b.x, a.y, a.z, dx, dy, dz, true)) return 0;
  if (!clearOverLines(a.z, b.z, a.y, a.x, dz, dy, dx, false)) return 0;

  // The cell diagonals x - z = integer.
  int32_t n = std::abs(int32_t(double(b.x) - b.z) - int32_t(double(a.x) - a.z));
  const double span = std::fabs(double(dx) - dz);
  if (n == 0 || span == 0.0) return 1;
  const float k = float(1.0 / span);
  // f becomes the distance, in units of x - z, to the first diagonal ahead, and one step changes x
  // - z by one. From (0.75, 0.25) with dx 3, dz 1, f is 0.5 and the step is (1.5, 0.5), so p
  // starts at (1.5, 0.5), on the diagonal x - z = 1.
  float f = float((double(a.x) - int32_t(a.x)) - (double(a.z) - int32_t(a.z)));
  if (f <= 0.0f)
    f = dz <= dx ? -f : float(f + 1.0);
  else if (dz < dx)
    f = float(1.0 - f);
  const KvV3d step = {float(double(dx) * k), float(double(dy) * k), float(double(dz) * k)};
  KvV3d p = {float(a.x + double(step.x) * f), float(a.y + double(step.y) * f),
             float(a.z + double(step.z) * f)};
  for (; n > 0; n--) {
    const int32_t column = int32_t(p.x), row = int32_t(p.z);
    // On a diagonal x and z have the same fraction, so z's alone interpolates between the cell's
    // two opposite corners.
    const float fraction = p.z - float(row);
    const float h0 = sightHeight(column, row), h1 = sightHeight(column + 1, row + 1);
    const float height = float(h0 + (double(h1) - h0) * fraction);
    if (height >= p.y) return 0;
    p = KvV3d{float(double(p.x) + step.x), float(double(p.y) + step.y),
              float(double(p.z) + step.z)};
  }
  return 1;
}

// Gives the four cells that meet at the corner nearest the point, in order around it; a fraction
// of exactly 0.5 counts as the upper side. At fractions 0.7 and 0.2 these are the cell itself, the
// previous row, that one's next column, and the next column.
void nearCornerCells(WorldCell* own, float fractionX, float fractionZ, WorldCell* out[4]) {
  out[0] = own;
  const bool upperX = fractionX >= 0.5f, upperZ = fractionZ >= 0.5f;
  if (upperX && upperZ) {
    out[1] = nextColumnCell(own);
    out[2] = nextRowCell(out[1]);
    out[3] = nextRowCell(own);
  } else if (upperX) {
    out[1] = previousRowCell(own);
    out[2] = nextColumnCell(out[1]);
    out[3] = nextColumnCell(own);
  } else if (!upperZ) {
    out[1] = previousColumnCell(own);
    out[2] = previousRowCell(out[1]);
    out[3] = previousRowCell(own);
  } else {
    out[1] = nextRowCell(own);
    out[2] = previousColumnCell(out[1]);
    out[3] = previousColumnCell(own);
  }
}

namespace {

bool standsOnBuildings(uint32_t typeCode) {
  return typeCode == kTypeBuilding || typeCode == kTypeBridge || typeCode == kTypeVolcano ||
         typeCode == kTypeTurret;
}

}  // namespace

// Puts the position's y on the highest support found, terrain or solid, lowering it as well as
// raising it. Returns the object stood on, or null when the terrain holds it; x and z are left as
// the caller had them.
GameObject* collideWithGround(KvV3d* position, float floorY, GroundPlane* contactOut) {
  if (!position) return nullptr;
  float terrain = 0.0f;
  GroundPlane plane;
  getTerrainHeight(position, &terrain, nullptr, nullptr, &plane);
  if (contactOut) *contactOut = plane;
  // The lift comes before q is copied, so the line tested against the solids never starts below
  // the ground.
  if (position->y < terrain) position->y = terrain;
  float best = terrain;

  KvV3d q = *position;
  if (!wrapPosition(&q)) {
    position->y = best;
    return nullptr;
  }
  if (contactOut) {
    // The terrain contact is the foot of the perpendicular from (q.x, floorY, q.z) to the ground's
    // plane. On level ground at 5 with floorY 4, drop is 1 and the contact lies at height 5.
    const double drop = (double(terrain) - floorY) * plane.normal.y;
    contactOut->point =
        KvV3d{float(q.x + plane.normal.x * drop), float(floorY + plane.normal.y * drop),
              float(q.z + plane.normal.z * drop)};
    contactOut->normal = plane.normal;
  }

  GameObject* result = nullptr;
  float fx, fz;
  const int32_t column = gridIndex(q.x, fx), row = gridIndex(q.z, fz);
  WorldCell* cells[4];
  nearCornerCells(&worldGrid[row][column], fx, fz, cells);
  for (WorldCell* cell : cells) {
    for (GameObject* object = cell->objects; object; object = object->cellNext) {
      if (!standsOnBuildings(object->typeCode) || !object->frame) continue;
      BuildingSolid solid;
      if (!familyQueries.buildingSolid || !familyQueries.buildingSolid(object, &solid)) continue;
      if (q.x < solid.boxMin.x || q.x > solid.boxMax.x || q.z < solid.boxMin.z ||
          q.z > solid.boxMax.z || !solid.inverseFrame || !solid.shapes)
        continue;
      KvV3d top = q, bottom = {q.x, floorY, q.z};
      // The shapes are tested in the object's own space, so both ends go through the inverse
      // frame, and the hit returns through the object's frame before its height is compared.
      KvTransformPoint(&top, solid.inverseFrame);
      KvTransformPoint(&bottom, solid.inverseFrame);
      for (uint32_t i = 0; i < solid.shapeCount; i++) {
        KvV3d hit, slide, normal;
        if (!intersectShape(&solid.shapes[i], &top, &bottom, &hit, &slide, nullptr, &normal))
          continue;
        KvTransformPoint(&hit, object->frame);
        // With terrain at 2 and q.y 10, hits at 4 and then 6 leave best at 6, and a later 4 is
        // ignored. An equal height is accepted, so the later of two ties wins.
        if (hit.y < best || hit.y > q.y) continue;
        best = hit.y;
        result = object;
        if (contactOut) {
          KvTransformPoint(&slide, object->frame);
          KvTransformVector(&normal, object->frame);
          contactOut->point = slide;
          contactOut->normal = normal;
        }
      }
    }
  }
  position->y = best;
  return result;
}

GameObject* collideWithGroundBelow(KvV3d* position) {
  if (!position) return nullptr;
  return collideWithGround(position, float(position->y - 1.0), nullptr);
}
