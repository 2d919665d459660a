// The 3D view: footprint, fog, the terrain in rows and runs of three levels
// of detail, the objects in their bins and draw order, the aim target and
// the shading presets.
#include "world/view.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "shell/clock.h"
#include "shell/screen.h"
#include "shell/settings.h"
#include "shell/transport.h"
#include "world/backdrop.h"
#include "world/camerarig.h"
#include "world/grid.h"
#include "world/hud.h"
#include "world/leveldesc.h"
#include "world/levels.h"
#include "world/leveltable.h"
#include "world/lighting.h"
#include "world/objects.h"
#include "world/play.h"
#include "world/players.h"
#include "world/playstandins.h"
#include "world/shadows.h"
#include "world/standins.h"
#include "world/textlines.h"
#include "world/vectors.h"

// Draws one frame of the 3D view and keeps the shading lists that switch the objects' texture
// modes. viewWalk turns the camera into a rectangle of cells and a row order;
// drawTerrainAndObjects then swells the water, fogs the corners, sorts the objects into row bins
// and draws rows toward the camera from both sides, so that nearer things cover farther ones. Cell
// coordinates in a walk are unwrapped and are masked only to reach the grid. The passes share
// state: fog shades in the cells' viewWord, bin chains in drawNext, extents in drawData and the
// current camera position. drawObject also gathers the aim target and the lock rectangle, so
// drawViewFrame resets these before the walk and draws the overlays after it.
const ViewDetail kViewDetails[kDetailLevels] = {
    {6.0f, 5, 2, 2}, {7.0f, 6, 2, 2},  {8.0f, 6, 3, 2},
    {8.0f, 6, 4, 2}, {10.0f, 6, 4, 2}, {12.0f, 6, 5, 2},
};
ViewDetail viewDetail = kViewDetails[3];
// One cosine period in 64 steps, filled by fillWaveTable; animateWater adds two entries for each
// sunken vertex.
float waveTable[64];
int32_t viewCameraCellX = 0, viewCameraCellZ = 0;
// The best candidate so far in the frame and its score. considerForAim raises them while objects
// are drawn, so they are final only once the terrain pass has ended.
GameObject* aimTarget = nullptr;
float aimScore = -100000.0f;
// Written by drawObject when the local player's lock target is really rendered; drawViewFrame
// clears stored first, so a target out of view leaves no rectangle behind.
LockRect lockRect = {false, 0, 0, 0, 0};
ViewHooks viewHooks = {nullptr, nullptr};
// Called for each cell in drawing order with its unwrapped coordinates, also on the last level
// where the cell itself is not drawn.
void (*viewCellTrace)(int32_t x, int32_t z, int32_t templ) = nullptr;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kNoAim = -100000.0f;
// The shade at full brightness; fogShade scales it by 65536 for the vertices' light values.
constexpr float kFullShade = 23.0f;
// The objects the aim may take: player, birds, soldier, spider, boss,
// lizard, factory ship, mammoth, yeti, scorpion, triceratops.
constexpr uint32_t kAimTypes = 0xB94463;
// Areas of the screen (times lodScale) that choose the detail levels.
constexpr int64_t kDetailNearArea = 1048576;
constexpr int64_t kDetailMiddleArea = 16385;
// A volcano above the camera is drawn as if this much deeper.
constexpr double kVolcanoDepth = 128.0;
// Entries at this depth or beyond are drawn in a first pass. A volcano at depth 10 above the
// camera gets 138 and so goes before the ordinary objects of its batch.
constexpr double kFarEntries = 100.0;
// One bin past the 64 row bins. It holds every binned object when the look is nearly vertical,
// since rows then say nothing about depth.
constexpr int32_t kExtraBin = 64;
constexpr int32_t kBins = 65;

// The draw list: depth and object, used as a stack.
struct DrawEntry {
  double depth;
  GameObject* object;
};
// Users remember the top as their base, push above it and reset it when done, so a draw started
// from within another object's draw does not disturb the outer entries.
DrawEntry drawList[kDrawListEntries];
int32_t drawListTop = 0;

// The entries nearest first; entries of equal depth keep their order.
void sortDrawEntries(DrawEntry* e, int32_t n) {
  // A bubble sort; the strict comparison is what keeps equal depths in order. Callers walk the
  // result from the end, so the farthest entry is drawn first.
  for (int32_t i = 0; i < n; i++)
    for (int32_t j = 0; j + 1 < n - i; j++)
      if (e[j].depth > e[j + 1].depth) std::swap(e[j], e[j + 1]);
}

// Row bins of the frame, chained through drawNext; each object's extent
// along the traversal axis is kept in its drawData words.
GameObject* bins[kBins];

// The words hold the bits of floats stored by fillBins, so they mean an extent only for objects
// binned in the current pass.
float binLow(const GameObject* o) { return std::bit_cast<float>(o->drawData[0]); }
float binHigh(const GameObject* o) { return std::bit_cast<float>(o->drawData[1]); }

// The shading lists: each clump's textured materials, as its user data.
struct ShadingList {
  // Only pointers: deleting a list leaves its materials alone.
  std::vector<KvMaterial*> materials;
};
// Owns the lists. Membership here is also the proof that a clump's user data is a shading list.
std::unordered_set<ShadingList*> shadingLists;

ShadingList* shadingListOf(KvClump* clump) {
  auto* list = static_cast<ShadingList*>(KvGetClumpUserData(clump));
  // The set compares the pointer value without following it, so user data of another kind, or of a
  // list already freed, gives null instead of a bad read.
  return list && shadingLists.count(list) ? list : nullptr;
}

KvV3d cameraPositionNow() {
  KvV3d p{0, 0, 0};
  if (viewportCamera) KvGetCameraPosition(viewportCamera, &p);
  return p;
}

// The cell of world coordinates (wrapped).
WorldCell* cellAt(int32_t x, int32_t z) {
  // The mask also wraps negative coordinates: -1 becomes 63.
  return worldCellAt(x & (kWorldSize - 1), z & (kWorldSize - 1));
}

// A viewer inside a secret area sees it from within.
bool viewerInside(const SecretArea& s, const KvV3d& viewer) {
  // The bounds are grid coordinates, so a viewer that may have left the grid must be wrapped
  // first, as drawTerrainCell does. The 0.1 lets a viewer level with the roof count as inside.
  return viewer.x >= s.x0 && viewer.x < s.x1 && viewer.z >= s.z0 && viewer.z < s.z1 &&
         double(viewer.y) <= double(s.height) + 0.1;
}

// The view's right and up for the look direction: the camera's own in view
// 6, else level ones about the look.
void viewAxes(const KvV3d& look, KvV3d* right, KvV3d* up) {
  if (viewMode == 6) {
    KvGetCameraLookRight(viewportCamera, right);
    KvGetCameraLookUp(viewportCamera, up);
  } else {
    *right = unitOf(crossOf(KvV3d{0, 1, 0}, look));
    *up = crossOf(look, *right);
  }
}

// A cell coordinate of a value, 0 for one that is not finite or lies too
// far out.
int32_t wholeCell(double v) { return std::isfinite(v) && std::fabs(v) < 1e6 ? int32_t(v) : 0; }

void considerForAim(GameObject* object) {
  // Without a lock the nearest object wins. With one, the choice steps outward: the next object
  // farther than the target wins, and when there is none the nearest does. For a target at square
  // 100, objects at 150, 400 and 25 score 99950, 99700 and -99925, so the one at 150 is taken.
  if (!(object->typeCode & kAimTypes)) return;
  GameObject* local = localPlayer();
  if (!local || object == local) return;
  const PlayerObject* f = asPlayer(local);
  if (object->typeCode == kTypePlayer && object->state == 1) return;
  // A negative lockUntil keeps the player from getting any aim target.
  if (f->lockUntil < 0.0f) return;
  const KvV3d from = objectPosition(local);
  const double d = shorterSquare(objectPosition(object), from);
  GameObject* target = f->lockTarget;
  double score;
  if (!target) {
    score = -d;
  } else if (object == target) {
    // Equal to the frame's starting score, which a candidate must exceed, so the current target is
    // not offered again.
    score = -100000.0;
  } else {
    const double e = shorterSquare(objectPosition(target), from);
    score = e >= d ? (e - d) - 100000.0 : 100000.0 - (d - e);
  }
  // Strictly greater, so of equal scores the object drawn first stays.
  if (score > aimScore) {
    aimScore = float(score);
    aimTarget = object;
  }
}

// Moves the clump tree's frame to another level of detail.
void moveFrame(GameObject* object, uint32_t lod) {
  object->lod = lod;
  // Each level is a clump with a transform of its own, so the new one must take the object's frame
  // before it is rendered.
  if (object->clumps[lod]) KvTransformClump(object->clumps[lod], object->frame, kKvCombineReplace);
}

// The view's far corners for a range, as the footprint takes them.
void footprintCorners(const KvV3d& p, const KvV3d& a, const KvV3d& r, const KvV3d& u, double range,
                      KvV3d corners[4]) {
  // Bit 0 of i picks the side along right, bit 1 the side along up; corner 1 is right and down.
  for (int32_t i = 0; i < 4; i++) {
    const double sr = (i & 1) ? 1.0 : -1.0, su = (i & 2) ? 1.0 : -1.0;
    // The direction is not normalised: for a unit look and axes square to it, all four corners lie
    // at the same depth, range, along the look and not at the same distance.
    const KvV3d dir{float(double(a.x) + sr * r.x + su * u.x),
                    float(double(a.y) + sr * r.y + su * u.y),
                    float(double(a.z) + sr * r.z + su * u.z)};
    KvV3d c = alongOf(p, dir, range);
    // Seen from above the sea, nothing lies below it.
    if (p.y > 0.0f && c.y < 0.0f) {
      // The share of the way at which the edge meets height 0. From height 3 to a corner at -6 it
      // is 3 / 9, so the corner is pulled back to a third of the way.
      const double t = double(p.y) / (double(p.y) - c.y);
      c = KvV3d{float(p.x + (double(c.x) - p.x) * t), 0.0f, float(p.z + (double(c.z) - p.z) * t)};
    }
    corners[i] = c;
  }
}

CellRect boundingCells(const KvV3d& p, const KvV3d corners[4]) {
  // Starting from p keeps the viewpoint itself inside the box. fmin and fmax pass over a NaN
  // corner, which then adds nothing.
  double minX = p.x, maxX = p.x, minZ = p.z, maxZ = p.z;
  for (int32_t i = 0; i < 4; i++) {
    minX = std::fmin(minX, corners[i].x);
    maxX = std::fmax(maxX, corners[i].x);
    minZ = std::fmin(minZ, corners[i].z);
    maxZ = std::fmax(maxZ, corners[i].z);
  }
  // From 10.2 to 14.9 the start is 10 and the width int(4.7) + 1 = 5, the cells 10 to 14. A span
  // that is not finite becomes a single cell.
  return CellRect{wholeCell(minX), wholeCell(minZ), wholeCell(maxX - minX) + 1,
                  wholeCell(maxZ - minZ) + 1};
}

CellRect unionOf(const CellRect& a, const CellRect& b) {
  // The smallest rectangle around both, including any cells between them that belong to neither.
  const int32_t x0 = std::min(a.x0, b.x0), z0 = std::min(a.z0, b.z0);
  const int32_t x1 = std::max(a.x0 + a.width, b.x0 + b.width);
  const int32_t z1 = std::max(a.z0 + a.depth, b.z0 + b.depth);
  return CellRect{x0, z0, x1 - x0, z1 - z0};
}

CellRect intersectionOf(const CellRect& a, const CellRect& b) {
  const int32_t x0 = std::max(a.x0, b.x0), z0 = std::max(a.z0, b.z0);
  const int32_t x1 = std::min(a.x0 + a.width, b.x0 + b.width);
  const int32_t z1 = std::min(a.z0 + a.depth, b.z0 + b.depth);
  // Rectangles that do not meet give a size of 0, never a negative one, and the row code tests for
  // that.
  return CellRect{x0, z0, std::max(0, x1 - x0), std::max(0, z1 - z0)};
}

// The rectangle kept to the limits the cell walks can take.
void clampRect(CellRect& r) {
  // Each axis is judged alone. One whose start or size is out of range is replaced whole by the
  // cells -63 to 126 instead of being trimmed.
  if (!(r.x0 >= -63 && r.x0 <= 127 && r.width < 191)) {
    r.x0 = -63;
    r.width = 190;
  }
  if (!(r.z0 >= -63 && r.z0 <= 127 && r.depth < 191)) {
    r.z0 = -63;
    r.depth = 190;
  }
}

// The swell of the sunken vertices in the rectangle.
void animateWater(const CellRect& r) {
  // The phase moves one table step each half unit of game time, so a full swell takes 32 units.
  const int64_t phase = int64_t(std::floor(2.0 * gameClock));
  for (int32_t z = r.z0; z < r.z0 + r.depth; z++)
    for (int32_t x = r.x0; x < r.x0 + r.width; x++) {
      const int32_t column = x & 63, row = z & 63;
      WorldCell& cell = worldGrid[row][column];
      if (!(cell.edgeFlags & kCellSunken)) continue;
      // Sixteen steps per cell repeat the wave every four cells, which fits the 64-cell wrap
      // without a seam. The sum stays within -0.2 to 0.2: at phase 0, column 0 gives 0 in row 0
      // and 0.2 in row 2.
      const float h =
          waveTable[((row + 2) * 16 + phase) & 63] + waveTable[(column * 16 + phase) & 63];
      cell.height = h;
      // The grid has an extra row and column at index kWorldSize that repeat index 0. They must
      // get the same height, or a reader that uses them would see a step at the wrap.
      if (column == 0) worldGrid[row][kWorldSize].height = h;
      if (row == 0) worldGrid[kWorldSize][column].height = h;
      if (column == 0 && row == 0) worldGrid[kWorldSize][kWorldSize].height = h;
    }
}

// Fog shades of every corner of the rectangle.
void fogCorners(const CellRect& r, const KvV3d& p, const KvV3d& flat) {
  // The bounds are inclusive because n cells have n + 1 corners; drawTerrainCell reads the shade
  // of all four corners of the last cells too.
  for (int32_t z = r.z0; z <= r.z0 + r.depth; z++)
    for (int32_t x = r.x0; x <= r.x0 + r.width; x++) {
      // Depth along the level look, from unwrapped coordinates, so a cell reached across the edge
      // of the world gets the depth of the image being drawn.
      const double depth = (double(x) - p.x) * flat.x + (double(z) - p.z) * flat.z;
      cellAt(x, z)->viewWord = fogShade(depth);
    }
}

// The objects of the rectangle into the row bins.
void fillBins(const CellRect& r, bool alongX, bool straightDown, const KvV3d& p) {
  for (GameObject*& b : bins) b = nullptr;
  // A rectangle wider than the world meets the same cell twice. Linking an object twice through
  // its one drawNext would damage the chain, so at most one turn of the grid is binned.
  const int32_t wide = std::min(r.width, int32_t(kWorldSize));
  const int32_t deep = std::min(r.depth, int32_t(kWorldSize));
  for (int32_t z = r.z0; z < r.z0 + deep; z++)
    for (int32_t x = r.x0; x < r.x0 + wide; x++) {
      WorldCell* cell = cellAt(x, z);
      for (GameObject* o = cell->objects; o;) {
        GameObject* next = o->cellNext;
        // A level above 2 is read as level 0 here, as drawObject resets it, so the test looks at
        // the clump that will be used.
        if (!o->clumps || !o->clumps[o->lod < 3 ? o->lod : 0] || !o->frame) {
          o = next;
          continue;
        }
        GameObject* carrier = viewHooks.carrierOf ? viewHooks.carrierOf(o) : nullptr;
        // A carried object goes to its carrier's attachment list and not into a bin. It uses the
        // same drawNext link, so it can be in only one of the two; without a list it is left out
        // of the pass.
        if (carrier) {
          GameObject** list =
              viewHooks.attachmentList ? viewHooks.attachmentList(carrier) : nullptr;
          if (list) {
            o->drawNext = *list;
            *list = o;
          }
          o = next;
          continue;
        }
        const KvV3d at = objectPosition(o);
        if (isHiddenInSecretArea(&at, &p)) {
          o = next;
          continue;
        }
        // The extent along the bin's row (across the axis that picks the
        // bin: the cells of the row are walked along it), in the
        // rectangle's coordinates.
        KvV3d low{0, 0, 0}, high{0, 0, 0};
        KvGetClumpBoundingBox(o->clumps[o->lod < 3 ? o->lod : 0], &low, &high);
        // The largest horizontal extent of the box on either axis, taken to both sides of the
        // object's position.
        const double reach = std::fmax(std::fmax(std::fabs(low.x), std::fabs(high.x)),
                                       std::fmax(std::fabs(low.z), std::fabs(high.z)));
        // Moves the position to the image being drawn. For x = -2 the cell is 62 and the shift -2
        // - 62 = -64, so an object at 62.5 is centred at -1.5.
        const double centre =
            alongX ? double(at.z) + (z - (z & 63)) : double(at.x) + (x - (x & 63));
        o->drawData[0] = std::bit_cast<uint32_t>(float(centre - reach));
        o->drawData[1] = std::bit_cast<uint32_t>(float(centre + reach));
        // The row coordinate modulo 64, the same number that drawRow computes for its row.
        const int32_t bin = straightDown ? kExtraBin : ((alongX ? x : z) & 63);
        o->drawNext = bins[bin];
        bins[bin] = o;
        o = next;
      }
    }
}

// Draws and unlinks the objects of a bin that pass the test, in draw order.
template <typename Test>
void drawFromBin(int32_t bin, const KvV3d& p, const KvV3d& a, Test test) {
  const int32_t base = drawListTop;
  // Points at the link that leads to the current object, so the first object of the chain is
  // removed like any other. Objects that fail the test stay for a later cell or for the end of the
  // row.
  GameObject** link = &bins[bin];
  while (GameObject* o = *link) {
    if (!test(o)) {
      link = &o->drawNext;
      continue;
    }
    *link = o->drawNext;
    o->drawNext = nullptr;
    // With the list full the object is already unlinked, so it is dropped from this frame.
    if (drawListTop >= kDrawListEntries) continue;
    const KvV3d at = objectPosition(o);
    KvV3d d = differenceOf(at, p);
    // Takes the offset the shorter way round, because the object's stored position may lie across
    // the edge of the world.
    wrapDelta(&d);
    double depth = dotOf(d, a);
    if (o->typeCode == kTypeVolcano && at.y > p.y) depth += kVolcanoDepth;
    drawList[drawListTop++] = DrawEntry{depth, o};
  }
  const int32_t n = drawListTop - base;
  DrawEntry* e = drawList + base;
  sortDrawEntries(e, n);
  const KvV3d camera = p;
  // The top stays raised until both passes are over, so nested use of the list writes above these
  // entries.
  for (int32_t i = n - 1; i >= 0; i--)
    if (e[i].depth >= kFarEntries) drawObject(e[i].object, &camera);
  for (int32_t i = n - 1; i >= 0; i--)
    if (e[i].depth < kFarEntries) drawObject(e[i].object, &camera);
  drawListTop = base;
}

// A run of cells of one template and shade set.
struct Run {
  // The runs of a row are in rising order and may be empty; drawRow skips those.
  int32_t start, end;  // [start, end) along the row
  int32_t templ;
};

struct TerrainPass {
  TerrainTemplate templates[kTemplateCount];
  KvV3d camera;
  KvV3d look;
  bool alongX;     // rows run along x (the walk steps through z)
  bool lastLevel;  // no terrain is drawn, only the objects
  // The square of the look's y exceeds 0.99, so looking straight up counts as well.
  bool straightDown;
};

// The shadows of the pass: their template, while the pass draws them.
KvImmediatePolygon shadowTemplate;
// Read by drawTerrainCell, so a cell drawn outside drawTerrainAndObjects gets no shadows.
bool shadowPass = false;

// Every object of the 9 by 9 cells around the camera cell that lie in the
// rectangle builds its shadow.
void buildNearbyShadows(int32_t cameraX, int32_t cameraZ, const CellRect& rect) {
  // Runs before any cell is drawn, since drawTerrainCell draws the shadows it finds on a cell
  // together with that cell. The reach is camera - 4 to camera + 4; a carried object builds none
  // here.
  const int32_t x0 = std::max(cameraX - 4, rect.x0),
                x1 = std::min(cameraX + 5, rect.x0 + rect.width);
  const int32_t z0 = std::max(cameraZ - 4, rect.z0),
                z1 = std::min(cameraZ + 5, rect.z0 + rect.depth);
  for (int32_t z = z0; z < z1; z++)
    for (int32_t x = x0; x < x1; x++)
      for (GameObject* o = cellAt(x, z)->objects; o; o = o->cellNext) {
        if (!castsShadow(o)) continue;
        if (viewHooks.carrierOf && viewHooks.carrierOf(o)) continue;
        buildShadows(o);
      }
}

void drawCellOf(TerrainPass& pass, int32_t along, int32_t row, int32_t templ) {
  // Turns the walk's pair into x and z; drawRow itself need not know which way the rows run.
  const int32_t x = pass.alongX ? along : row, z = pass.alongX ? row : along;
  if (viewCellTrace) viewCellTrace(x, z, templ);
  if (!pass.lastLevel) drawTerrainCell(&pass.templates[templ], x, z, cellAt(x, z), &pass.camera);
}

// One row: its runs walked from each side toward the camera's column, the
// side the camera looks toward first, the bin's objects after the cells
// they reach and the rest after the row.
void drawRow(TerrainPass& pass, int32_t row, const Run* runs, int32_t runCount, int32_t pivot,
             bool lookTowardHigh) {
  // -1 turns the bin off for a vertical look; those objects wait in the extra bin until the
  // terrain is done.
  const int32_t bin = pass.straightDown ? -1 : (row & 63);
  auto lowSide = [&] {
    for (int32_t r = 0; r < runCount; r++) {
      const Run& run = runs[r];
      // The low side takes the cells up to and including the pivot, the high side those after it,
      // so each cell of a run is drawn once.
      const int32_t end = std::min(run.end, pivot + 1);
      if (run.start >= end) continue;
      useShadeTables(run.templ == kTemplateFar ? levelShadeTables : engineShadeTables);
      for (int32_t c = run.start; c < end; c++) {
        // The cell goes first, then the objects that end within it. An object from 10.1 to 10.7 is
        // drawn after cell 10, since 10.7 <= 11; drawn sooner, it would be painted over by the
        // ground under it.
        drawCellOf(pass, c, row, run.templ);
        if (bin >= 0)
          drawFromBin(bin, pass.camera, pass.look,
                      [c](GameObject* o) { return binHigh(o) <= float(c + 1); });
      }
    }
  };
  auto highSide = [&] {
    for (int32_t r = runCount - 1; r >= 0; r--) {
      const Run& run = runs[r];
      const int32_t start = std::max(run.start, pivot + 1);
      if (start >= run.end) continue;
      useShadeTables(run.templ == kTemplateFar ? levelShadeTables : engineShadeTables);
      for (int32_t c = run.end - 1; c >= start; c--) {
        // The mirror of the low side: walking downward, an object is ready once the cell holding
        // its low end is drawn.
        drawCellOf(pass, c, row, run.templ);
        if (bin >= 0)
          drawFromBin(bin, pass.camera, pass.look,
                      [c](GameObject* o) { return binLow(o) >= float(c); });
      }
    }
  };
  if (lookTowardHigh) {
    highSide();
    lowSide();
  } else {
    lowSide();
    highSide();
  }
  // What is left reaches over the pivot or out of the walked cells, and would otherwise stay in
  // the bin undrawn.
  if (bin >= 0) drawFromBin(bin, pass.camera, pass.look, [](GameObject*) { return true; });
}

// The terrain templates: far (lit, with fog), middle (unlit) and near
// (the detail's modes), each on a material of its own pushed on the stack.
void makeTemplates(TerrainPass& pass) {
  // In template order: far, middle, near.
  const int32_t modes[kTemplateCount] = {kKvMaterialLit, 0, viewDetail.nearTextureModes};
  for (int32_t t = 0; t < kTemplateCount; t++) {
    KvMaterial* m = KvPushMaterial();
    // The settings below go to a copy of the template's own, so the material that was current
    // before is not changed.
    m = KvUnshareCurrentMaterial();
    KvSetMaterialColor(m, 1.0f, 1.0f, 1.0f);
    KvSetMaterialSurface(m, 1.0f, 0.0f, 0.0f);
    KvSetMaterialGeometrySampling(m, kKvSolid);
    KvSetMaterialLightSampling(m, kKvVertexLit);
    KvSetMaterialOpacity(m, 1.0f);
    KvSetMaterialTextureModes(m, modes[t]);
    TerrainTemplate& tt = pass.templates[t];
    KvInitImmediateTriangle(&tt.triangle);
    tt.triangle.mode = kKvImmediateModelSpace;
    tt.material = m;
    tt.triangle.polygon.material = m;
  }
}

void setCorner(KvVertex& v, float x, float y, float z, const WorldCell* cornerCell, int32_t u,
               int32_t t) {
  v.position = KvV3d{x, y, z};
  v.u = u;
  v.v = t;
  // The shade belongs to the corner and not to the drawn cell, so neighbouring cells meet in the
  // same shade. It must have been written by fogCorners earlier in the pass.
  const auto shade = int32_t(cornerCell->viewWord);
  v.light[0] = v.light[1] = v.light[2] = shade;
  // Assigning the whole word also drops the clip bits left from the triangle's last use; inSight
  // reads the bits after the next draw.
  v.flags = kKvVertexHasUv;
}

// Whether a triangle just drawn is not wholly outside one clip plane.
bool inSight(const KvImmediatePolygon& t) {
  // A bit that survives the AND means all three vertices lie outside the same plane. A triangle
  // outside several planes, but not wholly outside one, still passes.
  return (t.vertices[0].flags & t.vertices[1].flags & t.vertices[2].flags & kKvClipMask) == 0;
}

double clipColumn(const KvMatrix& m, int32_t column, double x, double y, double z) {
  // One component of the point as a row vector times the matrix; the cull needs only two of them,
  // so the rest is not computed.
  return x * m.m[0][column] + y * m.m[1][column] + z * m.m[2][column] + m.m[3][column];
}

}  // namespace

void applyViewDetail(int32_t detail) {
  // An index out of range leaves the detail as it is. The camera's far plane follows at the next
  // setViewRange.
  if (detail >= 0 && detail < kDetailLevels) viewDetail = kViewDetails[detail];
}

void fillWaveTable() {
  // Entry 0 is 0.1, entry 32 is -0.1, and the values run on smoothly from entry 63 to entry 0.
  for (int32_t i = 0; i < 64; i++) waveTable[i] = float(0.1 * std::cos(double(i) * kPi / 32.0));
}

GameObject* getAimTarget() { return aimTarget; }

void setViewRange() {
  if (viewportCamera)
    KvSetCameraFarClipping(viewportCamera, viewMode == 6 ? 64.0f : viewDetail.viewRange);
}

int32_t isHiddenInSecretArea(const KvV3d* point, const KvV3d* viewer) {
  if (!point || !secretAreas) return 0;
  for (int32_t i = 0; i < secretAreaCount; i++) {
    const SecretArea& s = secretAreas[i];
    // Low bounds belong to the area, high bounds do not; a point exactly at the roof height is
    // still inside.
    if (!(point->x >= s.x0 && point->x < s.x1 && point->z >= s.z0 && point->z < s.z1 &&
          !(point->y > s.height)))
      continue;
    // A viewer in the same area sees the point, so the search goes on to the other areas. A null
    // viewer counts as outside.
    if (!viewer || !viewerInside(s, *viewer)) return 1;
  }
  return 0;
}

uint32_t fogShade(double depth) {
  const double range = viewDetail.viewRange;
  // The band over which the fog fades, from the terrain range to the view range. With ranges of 6
  // and 8, depth 7 gives v = 1 and a shade of 23 * 1 / 2 = 11.5, stored as 753664; beyond 8 it is
  // 0 and nearer than 6 it is 23.
  const double clear = range - viewDetail.terrainRange;
  const double v = range - depth;
  double shade;
  if (v < 0.0)
    shade = 0.0;
  else if (v > clear)
    shade = kFullShade;
  else
    shade = clear > 0.0 ? kFullShade * v / clear : kFullShade;
  return uint32_t(int32_t(shade * 65536.0));
}

int32_t viewOrder(const KvV3d& at) {
  const KvV3d flat = unitOf(at.x, 0.0, at.z);
  // The axis with the larger share of the look decides, and a tie goes to z. A vertical look has
  // no level part and gives kOrderPlusZ.
  if (std::fabs(flat.x) > std::fabs(flat.z)) return flat.x >= 0.0f ? kOrderPlusX : kOrderMinusX;
  return flat.z >= 0.0f ? kOrderPlusZ : kOrderMinusZ;
}

CellRect viewFootprint(const KvV3d& position, const KvV3d& at, const KvV3d& right, const KvV3d& up,
                       float windowWidth, float windowHeight, float range) {
  const KvV3d r{right.x * windowWidth, right.y * windowWidth, right.z * windowWidth};
  const KvV3d u{up.x * windowHeight, up.y * windowHeight, up.z * windowHeight};
  // The apex is 1.5 behind the camera so that the cells at its feet are covered; range is counted
  // from that point.
  const KvV3d p = alongOf(position, at, -1.5);
  KvV3d corners[4];
  footprintCorners(p, at, r, u, double(range), corners);
  return boundingCells(p, corners);
}

int32_t detailForArea(uint32_t lodScale, int32_t width, int32_t height) {
  // The product is formed in 64 bits so it cannot overflow 32. A scale of 256 and a rectangle of
  // 100 by 50 give 1280000, level 0 on a 200-line screen; elsewhere it is halved to 640000, level
  // 1.
  int64_t a = int64_t(lodScale) * width * height;
  if (viewHeight != 200) a >>= 1;
  if (a > kDetailNearArea) return 0;
  if (a >= kDetailMiddleArea) return 1;
  return 2;
}

void drawObject(GameObject* object, const KvV3d* cameraPosition) {
  // Draws one object: moves the camera to its nearest image, measures it on the screen, picks the
  // detail level from that size, and renders between the object's two hooks. The level and the
  // camera position stay changed afterwards.
  if (!object || !object->clumps || !object->frame || !viewportCamera) return;
  KvV3d camera = cameraPosition ? *cameraPosition : cameraPositionNow();
  // The camera moves to the object's nearest image.
  const KvV3d at = objectPosition(object);
  auto shift = [](float object, float camera) {
    const double d = double(object) - camera;
    if (!std::isfinite(d) || std::fabs(d) > 1e6) return 0.0;
    // The whole worlds between the two. For an object at 62 and a camera at 1, floor((61 + 32) /
    // 64) = 1, so the camera goes to 65 and stands 3 away. Moving the camera leaves the object's
    // frame untouched.
    return 64.0 * std::floor((d + 32.0) / 64.0);
  };
  camera.x = float(camera.x + shift(at.x, camera.x));
  camera.z = float(camera.z + shift(at.z, camera.z));
  setCameraPositionCached(camera.x, camera.y, camera.z);

  if (object->lod > 2) object->lod = 0;
  KvClump* clump = object->clumps[object->lod];
  if (!clump) return;
  // The rectangle is measured from the clump, so its transform must be current first.
  KvTransformClump(clump, object->frame, kKvCombineReplace);
  int32_t x = 0, y = 0, w = 0, h = 0;
  KvGetClumpScreenRect(clump, viewportCamera, &x, &y, &w, &h);
  // An empty rectangle ends the draw before the aim test, so only objects with a place on the
  // screen can become the aim target.
  if (x < 1 && y < 1 && w < 1 && h < 1) return;
  if (object->typeCode != kTypeBolt) {
    considerForAim(object);
    const uint32_t detail = uint32_t(detailForArea(object->lodScale, w, h));
    // An object without a clump for the chosen level keeps the one it has.
    if (detail != object->lod && object->clumps[detail]) {
      moveFrame(object, detail);
      clump = object->clumps[detail];
    }
  } else if (object->lod != 0 && object->clumps[0]) {
    moveFrame(object, 0);
    clump = object->clumps[0];
  }
  // Reaches only the materials in the shading lists, so flames and clumps under preset 0 keep
  // their modes.
  setClumpTextureModes(clump, object->lod == 0 ? 3 : 1);
  // A preRender that returns 0 cancels the draw, including the lock rectangle and postRender.
  if (object->preRender && object->preRender(object, 0) == 0) return;
  KvRenderClump(clump);
  GameObject* local = localPlayer();
  if (local && asPlayer(local)->lockTarget == object) lockRect = LockRect{true, x, y, w, h};
  if (object->postRender) object->postRender(object);
}

void renderObjectsByDistance(GameObject* first, const KvV3d* cameraPosition) {
  const KvV3d camera = cameraPosition ? *cameraPosition : cameraPositionNow();
  const int32_t base = drawListTop;
  // The whole chain is collected before the first draw. What does not fit in the list is not
  // drawn.
  for (GameObject* o = first; o && drawListTop < kDrawListEntries; o = o->drawNext) {
    const KvV3d d = differenceOf(objectPosition(o), camera);
    // The squared distance orders like the distance and needs no root. It is not wrapped, unlike
    // the depth in drawFromBin.
    drawList[drawListTop++] = DrawEntry{dotOf(d, d), o};
  }
  const int32_t n = drawListTop - base;
  DrawEntry* e = drawList + base;
  sortDrawEntries(e, n);
  for (int32_t i = n - 1; i >= 0; i--) drawObject(e[i].object, &camera);
  drawListTop = base;
}

void drawTerrainCell(TerrainTemplate* terrainTemplate, int32_t x, int32_t z, WorldCell* cell,
                     const KvV3d* cameraPosition) {
  if (!terrainTemplate || !cell || !viewportCamera) return;
  // Objects drawn between cells move the camera to their own nearest image, so each cell puts it
  // back.
  if (cameraPosition)
    setCameraPositionCached(cameraPosition->x, cameraPosition->y, cameraPosition->z);
  const KvV3d camera = cameraPosition ? *cameraPosition : cameraPositionNow();
  WorldCell* c00 = cell;
  // The neighbours are looked up wrapped, while the vertices below keep the unwrapped x and z, so
  // the ground runs on across the edge of the world.
  WorldCell* c10 = cellAt(x + 1, z);
  WorldCell* c01 = cellAt(x, z + 1);
  WorldCell* c11 = cellAt(x + 1, z + 1);
  float h00 = c00->height, h10 = c10->height, h01 = c01->height, h11 = c11->height;

  // Culling against the left and right planes of the view.
  KvUpdateCameraClipMatrix(viewportCamera);
  const KvMatrix& m = viewportCamera->clipMatrix;
  const double cx[4] = {double(x), double(x + 1), double(x), double(x + 1)};
  const double cz[4] = {double(z), double(z), double(z + 1), double(z + 1)};
  const double ch[4] = {h00, h10, h01, h11};
  // A cell is skipped only when all four corners are outside the same side. The tests are negated
  // so that a corner with a NaN counts as not outside and the cell is drawn.
  bool allLeft = true, allRight = true;
  double c0[4];
  for (int32_t i = 0; i < 4; i++) {
    c0[i] = clipColumn(m, 0, cx[i], ch[i], cz[i]);
    const double c2 = clipColumn(m, 2, cx[i], ch[i], cz[i]);
    if (!(c0[i] < 0.0)) allLeft = false;
    if (!(c2 <= c0[i])) allRight = false;
  }
  if (allLeft || (c0[0] >= 0.0 && allRight)) return;

  // A secret area: seen from inside, its hangar; from outside, flat and
  // without shadows.
  bool shadows = shadowPass && shadowsOn;
  KvTexture* texture = cell->texture;
  const int32_t column = x & 63, row = z & 63;
  for (int32_t i = 0; secretAreas && i < secretAreaCount; i++) {
    const SecretArea& s = secretAreas[i];
    if (!(column >= s.x0 && column < s.x1 && row >= s.z0 && row < s.z1)) continue;
    KvV3d viewer = camera;
    wrapPosition(&viewer);
    if (viewerInside(s, viewer)) {
      texture = hangarTexture;
    } else {
      // The roof is laid flat over the area's cells. Shadows are left out because they were made
      // for the ground below it.
      h00 = h10 = h01 = h11 = s.height;
      shadows = false;
    }
    break;
  }
  // The texture is changed before the immediate drawing begins, and both triangles share it.
  KvSetMaterialTexture(terrainTemplate->material, texture);
  KvBeginImmediateDraw(nullptr);
  constexpr int32_t kLow = 256, kHigh = 65280;
  KvImmediatePolygon& t = terrainTemplate->triangle;
  const float fx = float(x), fz = float(z);
  // The half on the x side of the diagonal from the low corner to the far corner; the second
  // triangle has the same two ends, so no gap opens between them.
  setCorner(t.vertices[0], fx, h00, fz, c00, kLow, kLow);
  setCorner(t.vertices[1], fx + 1.0f, h11, fz + 1.0f, c11, kHigh, kHigh);
  setCorner(t.vertices[2], fx + 1.0f, h10, fz, c10, kHigh, kLow);
  KvDrawImmediatePolygon(&t);
  // Must follow the draw of this very triangle, because its clip flags decide whether the shadow
  // work is worth doing.
  if (shadows && cellHasShadows(cell, 0) && inSight(t)) {
    KvMatrix projection;
    // The order of the edges makes the normal point up: on level ground they are (1, 0, 1) and (0,
    // 0, -1), whose product is (0, 1, 0).
    const KvV3d normal = crossOf(KvV3d{1.0f, h11 - h00, 1.0f}, KvV3d{0.0f, h10 - h11, -1.0f});
    makeLightProjection(&projection, KvV3d{fx, h00, fz}, normal);
    drawCellShadows(cell, 0, &projection, &shadowTemplate, x + 1, z);
  }
  setCorner(t.vertices[0], fx, h00, fz, c00, kLow, kLow);
  setCorner(t.vertices[1], fx, h01, fz + 1.0f, c01, kLow, kHigh);
  setCorner(t.vertices[2], fx + 1.0f, h11, fz + 1.0f, c11, kHigh, kHigh);
  KvDrawImmediatePolygon(&t);
  if (shadows && cellHasShadows(cell, 1) && inSight(t)) {
    KvMatrix projection;
    const KvV3d normal = crossOf(KvV3d{0.0f, h01 - h00, 1.0f}, KvV3d{1.0f, h11 - h01, 0.0f});
    makeLightProjection(&projection, KvV3d{fx, h00, fz}, normal);
    // Passes the corner that only this triangle has; the first triangle passed x + 1, z for the
    // same reason.
    drawCellShadows(cell, 1, &projection, &shadowTemplate, x, z + 1);
  }
  KvEndImmediateDraw();
}

void drawTerrainAndObjects(int32_t cameraX, int32_t cameraZ, CellRect rect, int32_t order) {
  if (!viewportCamera) return;
  TerrainPass pass{};
  KvGetCameraPosition(viewportCamera, &pass.camera);
  KvGetCameraLookAt(viewportCamera, &pass.look);
  // A look mainly along z gives rows of constant z, so that stepping from row to row steps through
  // depth.
  pass.alongX = order == kOrderMinusZ || order == kOrderPlusZ;
  pass.lastLevel = currentLevel >= kLastLevel;
  pass.straightDown = double(pass.look.y) * pass.look.y > 0.99;
  // A frame drawn without being shown leaves its shadows behind: they go
  // before this frame's are built.
  if (shadowEntryCount != 0 || shadowVertexCodeCount != 0 || shadowPoolsFull) endShadowFrame();
  shadowPass = shadowsOn && !pass.lastLevel;
  if (shadowPass) {
    makeShadowTemplate(&shadowTemplate);
    buildNearbyShadows(cameraX, cameraZ, rect);
  }
  makeTemplates(pass);

  // Must come before the loops below, which visit every cell of the rectangle.
  clampRect(rect);
  animateWater(rect);

  // The near square and the middle rectangle, both inside the rectangle.
  const int32_t radius = viewDetail.nearRadius;
  const CellRect nearSquare = intersectionOf(
      CellRect{cameraX - radius, cameraZ - radius, 2 * radius + 1, 2 * radius + 1}, rect);
  KvV3d right{1, 0, 0}, up{0, 1, 0};
  float windowWidth = 1.0f, windowHeight = 1.0f;
  KvGetCameraViewwindow(viewportCamera, &windowWidth, &windowHeight);
  viewAxes(pass.look, &right, &up);
  // Joining the near square into the middle rectangle guarantees that a non-empty near square lies
  // within it; the order of the runs in drawOne rests on that.
  const CellRect middle =
      intersectionOf(unionOf(viewFootprint(pass.camera, pass.look, right, up, windowWidth,
                                           windowHeight, float(viewDetail.terrainRange)),
                             nearSquare),
                     rect);

  const KvV3d flat = unitOf(pass.look.x, 0.0, pass.look.z);
  fogCorners(rect, pass.camera, flat);
  // The flag is inverted because fillBins asks which axis picks the bin: rows that run along x are
  // numbered by z.
  fillBins(rect, !pass.alongX, pass.straightDown, pass.camera);

  // Rows: constant z when they run along x, constant x otherwise.
  const int32_t rowStart = pass.alongX ? rect.z0 : rect.x0;
  const int32_t rowCount = pass.alongX ? rect.depth : rect.width;
  const int32_t cellStart = pass.alongX ? rect.x0 : rect.z0;
  const int32_t cellCount = pass.alongX ? rect.width : rect.depth;
  const int32_t cameraRow = pass.alongX ? cameraZ : cameraX;
  const double pivotAt = pass.alongX ? pass.camera.x : pass.camera.z;
  // The low side ends at the cell edge nearest the camera: at 10.3 the pivot is 9 and the edge 10,
  // at 10.7 the pivot is 10 and the edge 11.
  const int32_t pivot = int32_t(std::floor(pivotAt - 0.5));
  const bool towardHigh = (pass.alongX ? pass.look.x : pass.look.z) >= 0.0f;
  const bool farIsHigh = order == kOrderPlusZ || order == kOrderPlusX;
  auto within = [](int32_t v, int32_t start, int32_t count) {
    return v >= start && v < start + count;
  };
  auto drawOne = [&](int32_t row) {
    // Five is the most a row can need: far, middle, near, middle, far.
    Run runs[5];
    int32_t n = 0;
    const int32_t a0 = cellStart, a1 = cellStart + cellCount;
    const bool inMiddle =
        middle.width > 0 && middle.depth > 0 &&
        within(row, pass.alongX ? middle.z0 : middle.x0, pass.alongX ? middle.depth : middle.width);
    const bool inNear = nearSquare.width > 0 && nearSquare.depth > 0 &&
                        within(row, pass.alongX ? nearSquare.z0 : nearSquare.x0,
                               pass.alongX ? nearSquare.depth : nearSquare.width);
    if (!inMiddle) {
      runs[n++] = Run{a0, a1, kTemplateFar};
    } else {
      const int32_t m0 = pass.alongX ? middle.x0 : middle.z0;
      const int32_t m1 = m0 + (pass.alongX ? middle.width : middle.depth);
      runs[n++] = Run{a0, m0, kTemplateFar};
      if (inNear) {
        const int32_t q0 = pass.alongX ? nearSquare.x0 : nearSquare.z0;
        const int32_t q1 = q0 + (pass.alongX ? nearSquare.width : nearSquare.depth);
        runs[n++] = Run{m0, q0, kTemplateMiddle};
        runs[n++] = Run{q0, q1, kTemplateNear};
        runs[n++] = Run{q1, m1, kTemplateMiddle};
      } else {
        runs[n++] = Run{m0, m1, kTemplateMiddle};
      }
      runs[n++] = Run{m1, a1, kTemplateFar};
    }
    drawRow(pass, row, runs, n, pivot, towardHigh);
    if (inMiddle) useShadeTables(engineShadeTables);
  };
  const int32_t rowEnd = rowStart + rowCount;
  // A camera row outside the rectangle is kept just beyond its edge, so one of the two loops takes
  // all the rows and the other none.
  const int32_t split = std::clamp(cameraRow, rowStart - 1, rowEnd);
  if (farIsHigh) {
    // First the rows ahead, from the farthest down to the camera's, then those behind it, again
    // from the outside in. For rows 10 to 20 and the camera in 14 that is 20 to 14, then 10 to 13,
    // each row once.
    for (int32_t row = rowEnd - 1; row >= split && row >= rowStart; row--) drawOne(row);
    for (int32_t row = rowStart; row < split && row < rowEnd; row++) drawOne(row);
  } else {
    for (int32_t row = rowStart; row <= split && row < rowEnd; row++) drawOne(row);
    for (int32_t row = rowEnd - 1; row > split && row >= rowStart; row--) drawOne(row);
  }
  if (pass.straightDown)
    drawFromBin(kExtraBin, pass.camera, pass.look, [](GameObject*) { return true; });
  // The last object drawn may have left the camera at another image of the world.
  setCameraPositionCached(pass.camera.x, pass.camera.y, pass.camera.z);
  // Undoes the pushes of makeTemplates. The material of the shadow template was set up before them
  // and so comes off last, under the same flag.
  for (int32_t t = 0; t < kTemplateCount; t++) KvPopMaterial();
  if (shadowPass) KvPopMaterial();
  shadowPass = false;
}

void renderView() {
  drawViewFrame();
  presentViewport();
  // The shadows are released only after the frame has been shown; drawTerrainAndObjects clears up
  // after a caller that leaves this out.
  endShadowFrame();
}

namespace {

// What the terrain walk of the viewport camera's view takes.
struct ViewWalk {
  CellRect rect;
  int32_t cameraX, cameraZ;
  int32_t order;
};

// The walk of the view as the viewport camera stands; the camera position
// is cached for the frame.
ViewWalk viewWalk() {
  KvV3d p{0, 0, 0}, a{0, 0, 1}, right{1, 0, 0}, up{0, 1, 0};
  KvGetCameraPosition(viewportCamera, &p);
  KvGetCameraLookAt(viewportCamera, &a);
  viewAxes(a, &right, &up);
  float windowWidth = 1.0f, windowHeight = 1.0f;
  KvGetCameraViewwindow(viewportCamera, &windowWidth, &windowHeight);
  // One unit more than the view range, measured from the point behind the camera.
  const CellRect rect =
      viewFootprint(p, a, right, up, windowWidth, windowHeight, viewDetail.viewRange + 1.0f);
  // The camera cell is that of the point the footprint starts from: the
  // camera moved back by 1.5 along its look.
  const KvV3d back = alongOf(p, a, -1.5);
  const int32_t cameraX = wholeCell(back.x), cameraZ = wholeCell(back.z);
  viewCameraCellX = cameraX;
  viewCameraCellZ = cameraZ;
  const int32_t order = viewOrder(a);
  setCameraPositionCache(p.x, p.y, p.z);
  return ViewWalk{rect, cameraX, cameraZ, order};
}

}  // namespace

void drawTerrainView() {
  // Only the terrain and its objects, without backdrop, overlays or the reset of aim and lock.
  if (!viewportCamera) return;
  const ViewWalk walk = viewWalk();
  drawTerrainAndObjects(walk.cameraX, walk.cameraZ, walk.rect, walk.order);
}

void drawViewFrame() {
  if (!viewportCamera) return;
  // drawObject adds to these during the walk, so they must be cleared before it.
  aimTarget = nullptr;
  aimScore = kNoAim;
  lockRect.stored = false;
  // Comes before the walk so that the far plane matches the detail and view mode this frame uses.
  setViewRange();
  const ViewWalk walk = viewWalk();

  // The border around a smaller view.
  if (fullRedrawFrames != 0 && viewSize < 1.0f) {
    const uint8_t grey = uint8_t(gameColours[kGameGrey25]);
    if (beginBlit(8, nullptr, viewportRaster, nullptr, nullptr, 0)) {
      const int32_t vx = viewRect[0], vy = viewRect[1], vw = viewRect[2], vh = viewRect[3];
      // Four strips that do not overlap: top and bottom over the full width, left and right only
      // as high as the view. On 320 by 200 with a view of 240 by 150 at (40, 25) they are 25 high
      // and 40 wide.
      fillRect(0, 0, viewWidth, vy, grey);
      fillRect(0, vy + vh, viewWidth, viewHeight - vy - vh, grey);
      fillRect(0, vy, vx, vh, grey);
      fillRect(vx + vw, vy, viewWidth - vx - vw, vh, grey);
      endBlit();
    }
    // Counts down even when the blit could not begin, and only while the view is smaller than the
    // screen.
    fullRedrawFrames--;
  }

  if (beginViewportUpdate()) {
    // The backdrop is drawn with the level's tables; drawRow then switches for each run of cells.
    useShadeTables(levelShadeTables);
    if (viewMode != 6) {
      drawBackdrop();
      if (currentLevel != kLastLevel)
        drawHorizonStrip(viewDetail.viewRange, 2.0f * viewDetail.viewRange);
    }
    if (inNetworkGame()) ipxReceive();
    drawTerrainAndObjects(walk.cameraX, walk.cameraZ, walk.rect, walk.order);
    useShadeTables(engineShadeTables);
    KvInvalidateCamera(viewportCamera);
    endViewportUpdate();
  }
  // From here on everything lies over the finished picture. The tint comes before the HUD and the
  // text lines, so it does not colour them.
  drawCrossHair();
  drawLockBracket();
  const int32_t tint = chooseViewTint();
  if (tint != kTintNone) tintView(tint);
  drawHud(cameraFollowsMissile() ? 0 : 1);
  drawTextLines();
}

// ---------------------------------------------------------------------------
// Shading presets
// ---------------------------------------------------------------------------

namespace {

struct PresetWork {
  int32_t preset;
  KvTexture* flame;
};

void shadePolygon(KvPolygon* polygon, void* data) {
  const auto* work = static_cast<PresetWork*>(data);
  KvMaterial* m = KvGetPolygonMaterial(polygon);
  if (!m) return;
  static const float kSurfaces[3][3] = {{0.8f, 0.0f, 0.0f}, {0.6f, 0.2f, 0.0f}, {0.3f, 0.5f, 0.0f}};
  // The preset is used as an index without a test; applyShadingPreset lets only 0 to 2 through.
  const float* s = kSurfaces[work->preset];
  KvSetMaterialLightSampling(m, kKvFacetLit);
  KvSetMaterialSurface(m, s[0], s[1], s[2]);
  KvTexture* texture = KvGetMaterialTexture(m);
  // A material without a texture takes the surface values but has no texture modes to set and
  // enters no list.
  if (!texture) return;
  // The flames stay unlit, and out of the lists that change the modes.
  const bool flame = work->flame && texture == work->flame;
  KvSetMaterialTextureModes(m, work->preset == 0 || flame ? 0 : kKvMaterialLit);
  if (work->preset == 0 || flame) return;
  KvClump* clump = KvGetPolygonClump(polygon);
  ShadingList* list = clump ? shadingListOf(clump) : nullptr;
  if (!list) return;
  // Several polygons can share a material; it is listed once.
  for (KvMaterial* known : list->materials)
    if (known == m) return;
  list->materials.push_back(m);
}

void shadeClump(KvClump* clump, void* data) {
  const auto* work = static_cast<PresetWork*>(data);
  // A repeated preset replaces the old list. It leaves the set before it is deleted, so the set
  // holds only live lists.
  if (ShadingList* old = shadingListOf(clump)) {
    shadingLists.erase(old);
    delete old;
    KvSetClumpUserData(clump, nullptr);
  }
  if (work->preset != 0) {
    // The list must be attached before the polygons are walked, because shadePolygon finds it
    // through the clump. Preset 0 gets none, so later mode changes pass the clump by.
    auto* list = new ShadingList;
    shadingLists.insert(list);
    KvSetClumpUserData(clump, list);
  }
  KvForAllPolygonsWithData(clump, shadePolygon, data);
}

void setModesOf(KvClump* clump, void* data) {
  const int32_t modes = *static_cast<int32_t*>(data);
  if (ShadingList* list = shadingListOf(clump))
    for (KvMaterial* m : list->materials) KvSetMaterialTextureModes(m, modes);
}

}  // namespace

void applyShadingPreset(KvScene* scene, int32_t preset) {
  if (!scene || preset < 0 || preset > 2) return;
  // Without a texture of that name the pointer is null and no material is treated as a flame.
  PresetWork work{preset, KvFindNamedTexture("FLAME")};
  KvForAllClumpsInScene(scene, shadeClump, &work);
}

void setClumpTextureModes(KvClump* clump, int32_t modes) {
  // A clump without a list is passed over, so the call has no effect on clumps that have had no
  // preset.
  if (clump) KvForAllClumpsWithData(clump, setModesOf, &modes);
}

void freeShadingLists() {
  // The clumps keep their old user data. Emptying the set is what makes shadingListOf answer null
  // for them from then on.
  for (ShadingList* list : shadingLists) delete list;
  shadingLists.clear();
}
