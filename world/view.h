// The 3D view of the world: the frame drawn into the viewport raster and
// shown. The backdrop panorama and the horizon strip behind everything,
// the terrain cells in rows from the far side to the camera in three
// levels of detail (far: lit and fogged with the level's shade tables;
// middle: unlit; near: perspective-corrected), and the objects in back to
// front order with three levels of detail of their own. The world is a 64
// by 64 torus: everything is drawn at its image nearest the camera, the
// camera being moved by multiples of 64 instead of the objects. While
// drawing, the renderer finds the aim target.
#pragma once

#include <cstdint>

#include "engine/kv.h"

struct GameObject;
struct WorldCell;

// The view parameters of a detail setting.
struct ViewDetail {
  float viewRange;           // far clipping, cells
  int32_t terrainRange;      // cells within it are not fogged; the depth-cue start
  int32_t nearRadius;        // the near square's half side, cells
  int32_t nearTextureModes;  // of the near terrain (perspective-corrected)
};
constexpr int32_t kDetailLevels = 6;
extern const ViewDetail kViewDetails[kDetailLevels];
// The parameters in force; the finale of the last level widens the range.
extern ViewDetail viewDetail;
// Takes the parameters of a detail level; any other value leaves them.
void applyViewDetail(int32_t detail);

// waveTable[i] = 0.1 cos(i 2 pi / 64): the swell of sunken (water) vertices.
extern float waveTable[64];
void fillWaveTable();

// The camera cell of the last frame drawn (column and row of the camera
// moved back along its look), kept in snapshots.
extern int32_t viewCameraCellX, viewCameraCellZ;

// The best aim candidate of the frame and its score.
extern GameObject* aimTarget;
extern float aimScore;
GameObject* getAimTarget();

// The screen rectangle of the local player's lock target, stored when it
// was drawn this frame.
struct LockRect {
  bool stored;
  int32_t x, y, width, height;
};
extern LockRect lockRect;

// A rectangle of cells in world coordinates (which may lie outside 0..63:
// the cells wrap).
struct CellRect {
  int32_t x0, z0, width, depth;
};

// The terrain templates: an immediate triangle and its material.
struct TerrainTemplate {
  KvImmediatePolygon triangle;
  KvMaterial* material;
};
enum : int32_t { kTemplateFar, kTemplateMiddle, kTemplateNear, kTemplateCount };

// Traversal orders by the look direction: along -z, +z, -x, +x.
enum : int32_t { kOrderMinusZ = 0, kOrderPlusZ = 2, kOrderMinusX = 4, kOrderPlusX = 5 };

// The draw list: a stack of this many entries shared by every nested
// drawing of object chains; a chain or bin beyond it is cut.
constexpr int32_t kDrawListEntries = 440;

// What the view asks of the families: the carrier of an object that rides
// on another (null: none), and the head of a carrier's list of the objects
// drawn with it. Null hooks: nothing rides.
struct ViewHooks {
  GameObject* (*carrierOf)(GameObject* object);
  GameObject** (*attachmentList)(GameObject* carrier);
};
extern ViewHooks viewHooks;

// The whole frame: backdrop, horizon strip, terrain and objects, then the
// frame is shown.
void renderView();
// The frame without showing it.
void drawViewFrame();
// The terrain and the objects the viewport camera sees, into a camera
// update already begun (the frame's middle, without backdrop, horizon or
// heads-up display).
void drawTerrainView();
// The footprint of the view: the cell rectangle from the camera, its
// look-at, right and up, the view window and a range; the camera cell.
CellRect viewFootprint(const KvV3d& position, const KvV3d& at, const KvV3d& right, const KvV3d& up,
                       float windowWidth, float windowHeight, float range);
// The traversal order of a look direction.
int32_t viewOrder(const KvV3d& at);

// Called with every terrain cell the walk reaches, before it is culled, and
// its template (tests and diagnostics; null: nothing).
extern void (*viewCellTrace)(int32_t x, int32_t z, int32_t templ);

void drawTerrainAndObjects(int32_t cameraX, int32_t cameraZ, CellRect rect, int32_t order);
void drawTerrainCell(TerrainTemplate* terrainTemplate, int32_t x, int32_t z, WorldCell* cell,
                     const KvV3d* cameraPosition);
// The fog shade of a corner at depth along the horizontal look direction
// (16.16): 0 beyond the view range, 23 within the terrain range, linear
// between.
uint32_t fogShade(double depth);

// Draws one object at its nearest image; the camera position is the
// viewport camera's when none is given.
void drawObject(GameObject* object, const KvV3d* cameraPosition);
// Draws a chain of attached objects (through drawNext), farthest first.
void renderObjectsByDistance(GameObject* first, const KvV3d* cameraPosition);
// The detail level of an object's screen area (0 most detailed).
int32_t detailForArea(uint32_t lodScale, int32_t width, int32_t height);

// 1 when the point lies inside a secret area and the viewer is not inside
// the same one.
int32_t isHiddenInSecretArea(const KvV3d* point, const KvV3d* viewer);

// Presets: 0 (0.8, 0, 0) unlit; 1 (0.6, 0.2, 0) and 2 (0.3, 0.5, 0) lit,
// each clump keeping its textured materials as a list for
// setClumpTextureModes.
void applyShadingPreset(KvScene* scene, int32_t preset);
void setClumpTextureModes(KvClump* clump, int32_t modes);
// Frees the lists the presets made.
void freeShadingLists();

// Far clipping of the viewport camera: the view range, or 64.0 in view 6.
void setViewRange();
