// Lantern Fjord engine interface: cameras, rectangle sets, transform, clipping and rendering.
// Included at the end of engine/kv.h; include that header.
#pragma once

#include "engine/kv.h"

// ---------------------------------------------------------------------------
// Rectangles and disjoint rectangle sets
// ---------------------------------------------------------------------------

// Covers x <= px < x + width and y <= py < y + height.
struct KvRect {
  int32_t x, y, width, height;
};

// A list of pairwise disjoint rectangles whose union is the union of all that
// was added to it; identified by its first record (0 when empty). Records
// come from the pool "metarectlist". The order is not to be relied on.
struct KvMetaRect {
  KvMetaRect* next;
  KvRect rect;
};

// How b lies against a.
enum : int32_t {
  kKvRectsDisjoint = 1,  // touching counts as disjoint
  kKvRectInside = 2,     // b inside a (equal rectangles too)
  kKvRectCovers = 3,     // a inside b
  kKvRectsOverlap = 4,   // partial overlap
};

int32_t KvClassifyRects(const KvRect* a, const KvRect* b);
// The pieces of rect outside cutter (top, bottom, left, right, as present)
// written to out, which has room for four; their number. The two overlap.
int32_t KvSplitRect(const KvRect* cutter, const KvRect* rect, KvRect* out);
// Adds the rectangle's area; the list's new first record.
KvMetaRect* KvInsertMetaRect(KvMetaRect* list, const KvRect* rect);
KvMetaRect* KvAddMetaRect(KvMetaRect* list, const KvRect* rect);
// Returns every record to the pool; 0, the empty list.
KvMetaRect* KvFreeMetaRects(KvMetaRect* list);
int32_t KvOpenMetaRects();
int32_t KvCloseMetaRects();

// ---------------------------------------------------------------------------
// Cameras
// ---------------------------------------------------------------------------

struct KvUserDraw;

struct KvCamera {
  KvCamera* next;
  KvMatrix frame;
  float viewOffset[3];
  int32_t viewportX, viewportY, viewportWidth, viewportHeight;
  float viewportWidth16, viewportHeight16;
  float nearClip, farClip;
  float depthScale;
  float nearInForce, farInForce;
  float depthScaleInForce;
  float viewWindowInvWidth, viewWindowInvHeight;
  uint32_t backgroundColour;
  uint32_t backgroundIndex;
  KvRaster* backdrop;
  int32_t backdropX, backdropY, backdropWidth, backdropHeight;
  int32_t backdropOffsetX, backdropOffsetY;
  KvMatrix clipMatrix;
  KvRaster* raster;
  void* displayHandle;
  uint32_t ownsRaster;
  KvUserDraw* queuedUserDraws;  // the most recently queued first
  uint32_t tileShift;
  uint32_t damageMask[32];
  uint32_t shownMask[32];
  uint32_t projection;
  void* userData;
  uintptr_t deviceWord;
  int32_t changeCounter;
  uint32_t flags;
};

// Camera projections.
enum : uint32_t { kKvPerspective = 1, kKvParallel = 2 };

// Camera flags.
enum : uint32_t { kKvCameraDoubleBuffered = 1 };

// Life. width and height go to the device's createCameraRaster; raster 0
// makes a raster the camera owns.
KvCamera* KvCreateCamera(int32_t width, int32_t height, KvRaster* raster);
int32_t KvDestroyCamera(KvCamera* camera);
// Engine close: every camera on the list is destroyed (device close).
void KvDestroyAllCameras();
int32_t KvOpenCameras();
int32_t KvCloseCameras();

// Viewing frame. Row 0 is the negated right vector, row 1 up, row 2 the look
// direction, row 3 the position.
KvCamera* KvResetCameraView(KvCamera* camera);
KvCamera* KvTransformCamera(KvCamera* camera, const KvMatrix* matrix, int32_t combine);
KvCamera* KvSetCameraPosition(KvCamera* camera, float x, float y, float z);
KvV3d* KvGetCameraPosition(const KvCamera* camera, KvV3d* out);
KvCamera* KvPointCamera(KvCamera* camera, float x, float y, float z);
KvV3d* KvGetCameraLookAt(const KvCamera* camera, KvV3d* out);
KvV3d* KvGetCameraLookUp(const KvCamera* camera, KvV3d* out);
// The camera's right vector (the negated frame row 0).
KvV3d* KvGetCameraLookRight(const KvCamera* camera, KvV3d* out);
KvMatrix* KvGetCameraFrame(KvCamera* camera);
KvCamera* KvPanCamera(KvCamera* camera, float degrees);
KvCamera* KvTiltCamera(KvCamera* camera, float degrees);
KvCamera* KvMoveCamera(KvCamera* camera, float right, float up, float forward);
KvCamera* KvTranslateCamera(KvCamera* camera, float x, float y, float z);

// Projection and clipping.
KvCamera* KvSetCameraViewwindow(KvCamera* camera, float width, float height);
KvCamera* KvGetCameraViewwindow(const KvCamera* camera, float* width, float* height);
KvCamera* KvSetCameraViewOffset(KvCamera* camera, float x, float y);
KvCamera* KvSetCameraProjection(KvCamera* camera, uint32_t projection);
// Values below 0.015, beyond the other limit or not finite are ignored.
KvCamera* KvSetCameraNearClipping(KvCamera* camera, float z);
KvCamera* KvSetCameraFarClipping(KvCamera* camera, float z);
// The viewport is kept inside the camera raster: x and y are clamped into
// it and the size is cut to what remains of it.
KvCamera* KvSetCameraViewport(KvCamera* camera, int32_t x, int32_t y, int32_t width,
                              int32_t height);
KvCamera* KvGetCameraViewport(const KvCamera* camera, int32_t* x, int32_t* y, int32_t* width,
                              int32_t* height);
// Rebuilds the camera's world-to-clip matrix when it is marked changed; it
// takes a new view version.
void KvUpdateCameraClipMatrix(KvCamera* camera);

// Background and backdrop. Colour components are 0..1.
KvCamera* KvSetCameraBackColor(KvCamera* camera, float red, float green, float blue);
KvCamera* KvSetCameraBackColorV(KvCamera* camera, const float* rgb);
KvCamera* KvSetCameraBackdrop(KvCamera* camera, KvRaster* backdrop);
KvCamera* KvSetCameraBackdropViewportRect(KvCamera* camera, int32_t x, int32_t y, int32_t width,
                                          int32_t height);
KvCamera* KvSetCameraBackdropOffset(KvCamera* camera, int32_t x, int32_t y);
// Copies the source rectangle of the backdrop, repeated in both directions,
// to (x, y) of the viewport through the device's copyBackdropRect.
void KvCopyBackdropRect(KvCamera* camera, const KvRect* source, int32_t x, int32_t y);

// Damage, update and show. Damage is kept per tile of (32 << tileShift)
// pixels; rectangles are in viewport coordinates.
KvCamera* KvInvalidateCameraRect(KvCamera* camera, int32_t x, int32_t y, int32_t width,
                                 int32_t height);
KvCamera* KvInvalidateCamera(KvCamera* camera);
KvCamera* KvClearCameraViewport(KvCamera* camera);
KvCamera* KvBeginCameraUpdate(KvCamera* camera, uintptr_t deviceArgument);
KvCamera* KvEndCameraUpdate(KvCamera* camera);
// 0 without an error for a camera rendering into caller memory.
KvCamera* KvShowCameraRaster(KvCamera* camera, void* window);

KvRaster* KvGetCameraRaster(const KvCamera* camera);
void* KvGetCameraDisplayBuffer(const KvCamera* camera);
KvCamera* KvSetCameraUserData(KvCamera* camera, void* data);
void* KvGetCameraUserData(const KvCamera* camera);

// Depth range: range[0] near, range[1] far go in force with their depth
// scale; the nearest-pick depth is reset.
KvCamera* KvSetCameraDepthRange(KvCamera* camera, const float* range);
void KvSetNodeDepthRangeFlag();
void KvClearNodeDepthRangeFlag();
int32_t KvGetNodeDepthRangeFlag();
// The device's clearDepthRect for every rectangle of the list.
void KvClearDepthRects(const KvMetaRect* list);

uint8_t* KvGetPaletteEntries(int32_t first, int32_t count, uint8_t* out);

// ---------------------------------------------------------------------------
// Vertex transform and projection
// ---------------------------------------------------------------------------

// Modes of KvTransformVertices.
enum : int32_t {
  kKvTransformProject = 1,   // clear the outcode bits and project every vertex
  kKvTransformOutcodes = 2,  // compute outcodes; project only the vertices inside
};

// The software device's transformVertices: count consecutive vertices from
// first go through modelToClip (rows 0 to 3, columns 0 to 2); their
// camera-space positions, outcode bits and, when projected, 16.16 screen
// positions and biased depths are written. count < 1 does nothing.
void KvTransformVertices(KvVertex* first, int32_t count, const KvMatrix* modelToClip,
                         KvCamera* camera, int32_t mode);
// 1 when the first three vertices run counter-clockwise on the screen (the
// polygon faces the viewer), else 0.
int32_t KvTestFrontFacing(const KvPolygon* polygon);
// 16.16 product and quotient, saturated to 0x7FFFFFFF and 0x80000000; a
// quotient by 0 is the dividend itself.
int32_t KvMultiplyFixed(int32_t a, int32_t b);
int32_t KvDivideFixed(int32_t a, int32_t b);

// ---------------------------------------------------------------------------
// Polygon clipping and projection
// ---------------------------------------------------------------------------

// A clip stage clips a polygon against its plane or pair of planes and hands
// what is left to the next stage; the last stage projects, culls and calls
// the current draw function. Result word: bits 0-5 the planes of this stage
// and the later ones that some vertex lay outside; bits 8-13 the outcodes
// every vertex shared, from the stage that rejected the polygon; bit 16 set
// when the final stage found it facing away.
using KvClipStage = int32_t (*)(KvPolygon* polygon);

constexpr int32_t kKvBackFace = 0x10000;

// Installs finalStage in entry 0 of the table of the current camera's
// projection (made current) and returns the first stage for outcodes.
KvClipStage KvSelectClipper(KvClipStage finalStage, uint32_t outcodes);
KvDrawFn KvSetDrawFunction(KvDrawFn function);
KvDrawFn KvGetDrawFunction();
void KvSetClipFinalStage(KvClipStage stage);
KvClipStage KvGetClipFinalStage();

int32_t KvClipLeft(KvPolygon* polygon);
int32_t KvClipRightParallel(KvPolygon* polygon);
int32_t KvClipRightPerspective(KvPolygon* polygon);
int32_t KvClipLeftRightParallel(KvPolygon* polygon);
int32_t KvClipLeftRightPerspective(KvPolygon* polygon);
int32_t KvClipTop(KvPolygon* polygon);
int32_t KvClipBottomParallel(KvPolygon* polygon);
int32_t KvClipBottomPerspective(KvPolygon* polygon);
int32_t KvClipTopBottomParallel(KvPolygon* polygon);
int32_t KvClipTopBottomPerspective(KvPolygon* polygon);
int32_t KvClipNear(KvPolygon* polygon);
int32_t KvClipFar(KvPolygon* polygon);
int32_t KvClipNearFar(KvPolygon* polygon);
int32_t KvProjectAndDrawParallel(KvPolygon* polygon);
int32_t KvProjectAndDrawPerspective(KvPolygon* polygon);

// The device's draw (painter's order) or drawDepthTested operation of the
// polygon's material's render index; 0.
int32_t KvDrawByRenderIndex(KvPolygon* polygon, int32_t backFace);
int32_t KvDrawDepthTestedByRenderIndex(KvPolygon* polygon, int32_t backFace);

// ---------------------------------------------------------------------------
// Scenes
// ---------------------------------------------------------------------------

// A scene holds clumps and lights that are rendered together. Every clump is
// in exactly one scene, and all clumps of a tree share the scene of its root;
// new clumps and lights start in the default scene. The records are defined
// with the scene operations (engine/scene.h).
struct KvScene;

// Depth-cue modes.
enum : uint32_t { kKvDepthCueOff = 1, kKvDepthCueOn = 2 };

KvScene* KvCreateScene();
// Destroys the scene with every light and every clump in it. The default
// scene cannot be destroyed (error 26).
int32_t KvDestroyScene(KvScene* scene);
KvScene* KvGetDefaultScene();
// Moves a root clump with its whole tree into the scene (error 15 for a
// clump with a parent).
KvScene* KvAddClumpToScene(KvScene* scene, KvClump* clump);
// Moves a root clump with its tree back into the default scene.
KvClump* KvRemoveClumpFromScene(KvClump* clump);
KvScene* KvGetClumpScene(KvClump* clump);
// The mode is stored as given; switching from on to off raises the light stamp.
int32_t KvSetSceneDepthCueing(KvScene* scene, uint32_t mode);
// Camera depth where fading begins.
int32_t KvSetSceneDepthCueStart(KvScene* scene, float distance);
// Moves a light into the scene, out of the one it was in.
KvScene* KvAddLightToScene(KvScene* scene, KvLight* light);
KvScene* KvGetLightScene(KvLight* light);
// The switched-on lights of the clump's scene (linked through next).
KvLight* KvGetClumpSceneLights(KvClump* clump);
// The light stamp of the clump's scene; 999999 for a null clump.
uint32_t KvGetClumpSceneLightStamp(KvClump* clump);
int32_t KvOpenScenes();
int32_t KvCloseScenes();

// Files the scene's changed clumps and renders all of them into the current
// camera, back to front: clumps whose boxes overlap form a depth group that
// is drawn depth-tested over a depth buffer cleared under it, and clumps
// out of view are passed by. Without a current camera nothing is drawn. 0
// when filing fails (error 3) or the scene's tree is not as filing left it
// (error 98; nothing is drawn).
KvScene* KvRenderScene(KvScene* scene);

using KvLightFn = void (*)(KvLight* light);

// Iterators over a snapshot of the scene's clumps (every hierarchy children
// first) or lights (switched off, then on). A callback may destroy or move
// what it is given, or any other clump or light: one destroyed before its
// turn is passed by. As with the clump iterators, a callback stops the walk
// by recording an error, and an error pending before the walk is put back.
KvScene* KvForAllClumpsInScene(KvScene* scene, KvClumpDataFn callback, void* data);
KvScene* KvForAllSceneClumps(KvScene* scene, KvClumpFn callback);
KvScene* KvForAllLightsInScene(KvScene* scene, KvLightFn callback);

// ---------------------------------------------------------------------------
// Lights
// ---------------------------------------------------------------------------

enum : uint32_t { kKvLightDirectional = 1, kKvLightPoint = 2, kKvLightSpot = 3 };
enum : uint32_t { kKvLightOff = 1, kKvLightOn = 2 };

struct KvLight {
  KvLight* next;  // in the owning scene's on-list or off-list
  uint32_t type;
  KvMatrix frame;  // row 2 is the direction the light shines, row 3 its position
  // Scratch values in the model space of the clump being lit.
  KvV3d modelPosition;   // point and spot lights
  KvV3d modelDirection;  // unit vector from the surface toward the light
  float radius;          // 1.0 world unit
  float modelRadius;
  float modelRadiusSquared;
  float modelRangeSquared;  // the light reaches 32 radii
  float cone;               // spot lights: cosine of the half angle
  float colour[3];          // red, green, blue, each 0..31
  uint32_t state;           // 1 off, 2 on
  void* userData;
  KvScene* scene;
};

// type 1: (x, y, z) is the direction; 2: the position; 3: the position of a
// light shining straight down. The light joins the default scene switched on.
KvLight* KvCreateLight(uint32_t type, float x, float y, float z, float brightness);
int32_t KvDestroyLight(KvLight* light);
KvLight* KvSetLightState(KvLight* light, uint32_t state);
// Components are clamped to 0..1.
KvLight* KvSetLightColor(KvLight* light, float red, float green, float blue);
// Lights the clump for the next draw when it is due: its polygons' and
// vertices' light levels (16.16, 0..31) from the switched-on lights of its
// scene. Called with the clump's world matrix current and, for depth cueing,
// its vertices transformed for the current camera.
void KvLightClump(KvClump* clump);
// The engine colour that tints the device's shade tables; components 0..1.
int32_t KvSetEngineColor(const float* rgb);
int32_t KvGetEngineColor(float* rgb);
int32_t KvOpenLights();
int32_t KvCloseLights();

// ---------------------------------------------------------------------------
// Draw order and draw lists
// ---------------------------------------------------------------------------

// A clump's polygons are drawn unsorted (render flags without bits 1 and 2),
// depth-buffered (bit 2) or in their static order (bit 1 alone), which is
// computed once from the polygons' planes: the polygons are filed into a
// tree of plane nodes, flattened back to front into the clump's ordered
// list, and the polygons that no static order suits are marked to be drawn
// depth-tested. While scene rendering or picking has the node-depth-range
// flag set, every clump is drawn as depth-buffered.

// A node of the plane tree, taken from the pool "planelist" during a build.
struct KvPlaneNode {
  KvPlaneNode* back;
  KvPlaneNode* front;
  KvPlaneNode* next;  // the next node of the same group (one plane)
  KvV3d normal;       // unit normal of the polygon's plane
  float distance;     // normal . centre
  float weight;       // the length of the summed fan cross products
  KvPolygon* polygon;
  int32_t depthTested;  // 1 when the polygon is drawn with the depth test
};

// Static order is kept for clumps of at most this many polygons; a larger
// clump set to it is drawn depth-buffered (render flag bit 2 is added).
constexpr int32_t kKvStaticOrderLimit = 1000;

// Builds the clump's ordered polygon list and run lengths (a run of
// painter-drawn polygons, then one of depth-tested ones, and so on, ended
// by 0); 1, or 0 with the clump left without lists.
int32_t KvBuildClumpDrawLists(KvClump* clump);
// How newNode's polygon lies against node's: 1 in front of it, -1 behind
// it, 2 each straddles the other's plane, 3 coplanar, back to back or
// facing each other, 0 the same polygon.
int32_t KvClassifyPlaneNodes(const KvPlaneNode* node, const KvPlaneNode* newNode);
// Draws the clump's transformed polygons in its order, each culled and
// given to draw; rect is the clump's screen rectangle, under which the
// depth buffer is cleared when a run is depth-tested.
void KvDrawClumpPolygons(KvDrawFn draw, KvClump* clump, const KvRect* rect);
// The same through the clipper: stage gets every polygon, and the current
// draw function (KvSetDrawFunction) draws what is left.
void KvDrawClumpPolygonsClipped(KvClipStage stage, KvClump* clump, const KvRect* rect);
// The runs of a static-order clump, unclipped: painter-drawn runs with
// painter, depth-tested runs with depthTested.
void KvDrawClumpDrawLists(KvDrawFn draw, KvClump* clump);
void KvDrawDrawListRuns(KvDrawFn painter, KvDrawFn depthTested, KvClump* clump);
// The runs through the clipper chosen by the clump's render outcodes; the
// draw function is left at the last run's.
void KvDrawClumpDrawListsClipped(KvClipStage stage, KvClump* clump);
void KvDrawDrawListRunsClipped(KvDrawFn painter, KvDrawFn depthTested, KvClump* clump);
int32_t KvOpenPlaneNodes();
int32_t KvClosePlaneNodes();

// ---------------------------------------------------------------------------
// Clump rendering
// ---------------------------------------------------------------------------

// A clip summary: bits 0-5 the planes some part of the clump crosses (the
// vertex outcode bits), bits 8-13 a plane that the whole of it lies outside
// (then it is not drawn): the outcode bit of that plane shifted up by
// kKvWhollyOutsideShift.
constexpr uint32_t kKvWhollyOutsideShift = 8;
constexpr uint32_t kKvWhollyOutside = kKvClipMask << kKvWhollyOutsideShift;

// Axis alignments: the clump's z axis is turned to point back at the eye
// for the duration of each render.
enum : uint32_t {
  kKvAlignNone = 1,
  kKvAlignZOrientX = 2,  // x kept as near as can be, y follows
  kKvAlignZOrientY = 3,  // y kept as near as can be, x follows
  kKvAlignXyz = 4,       // x and y along the camera's right and up
};

// The interval of one clip-space quantity over a clump's box.
struct KvClipInterval {
  double min, max;
};
// What the box test finds: x, the right margin (z - x, or 1 - x for a
// parallel camera), y, the top margin and the depth z.
struct KvBoxRanges {
  KvClipInterval x, right, y, top, depth;
};

KvClump* KvSetClumpAxisAlignment(KvClump* clump, uint32_t alignment);
uint32_t KvGetClumpAxisAlignment(const KvClump* clump);
// Turns the clump's world matrix toward the camera (no save, no undo).
KvClump* KvAlignClumpToCamera(KvClump* clump, KvCamera* camera);
// The box test of the eight corner vertices' box; ranges may be 0.
uint32_t KvClassifyClumpBox(const KvCamera* camera, const KvMatrix* modelToClip,
                            const KvVertex* corners, KvBoxRanges* ranges);
// The clump's clip summary, model-to-clip matrix, screen rectangle in whole
// viewport pixels (0, 0, 0, 0 when wholly outside) and depth range (nearest
// and farthest camera depth; may be 0). An axis-aligned clump is aligned
// first, its world matrix kept in the saved-matrix slot: the caller undoes
// the alignment with KvUndoClumpAlignment.
uint32_t KvProjectClumpBounds(KvClump* clump, KvMatrix* modelToClip, KvCamera* camera, KvRect* rect,
                              float* depthRange);
// The same with the whole depth resolution range in force during the call,
// unless the node-depth-range flag is set.
uint32_t KvProjectClumpBoundsFullRange(KvClump* clump, KvMatrix* modelToClip, KvCamera* camera,
                                       KvRect* rect, float* depthRange);
// Puts back the world matrix the projection of an axis-aligned clump saved.
void KvUndoClumpAlignment(KvClump* clump);
// The final clip stage of the bounds projection: widens the engine-wide
// face extents by what is left of a face of the box; its clip summary.
int32_t KvAccumulateFaceExtents(KvPolygon* polygon);
// The clump's rectangle on the camera's screen, all 0 when it is not in view.
KvClump* KvGetClumpScreenRect(KvClump* clump, KvCamera* camera, int32_t* x, int32_t* y,
                              int32_t* width, int32_t* height);
// Renders the clump (not its children) into the current camera; not
// drawing a clump that is off or out of view is no failure.
KvClump* KvRenderClump(KvClump* clump);
// 1 when the clump was drawn, 0 when not.
int32_t KvRenderClumpGeometry(KvClump* clump);
// The clipper's final stage for the camera's projection.
KvClipStage KvGetProjectionFinalStage(const KvCamera* camera);

// Immediate drawing into the current camera. Inside a bracket, mode-0
// vertices are world positions; with a rectangle the depth buffer is
// cleared under it (cut to the camera raster; written back) and records
// that ask for it are drawn depth-tested. Mode-2 records draw only from a
// clump's render callback, on that clump's vertices.
void KvBeginImmediateDraw(KvRect* rect);
void KvEndImmediateDraw();
void KvDrawImmediatePolygon(KvImmediatePolygon* record);
void KvDrawImmediateLine(KvImmediatePolygon* record);

// ---------------------------------------------------------------------------
// Picking
// ---------------------------------------------------------------------------

struct KvPickRecord {
  int32_t hit;  // 1 when a polygon was found; the rest is set only then
  KvClump* clump;
  KvPolygon* polygon;  // the head of its split group
  int32_t vertex;      // clump vertex index of the corner nearest on screen
  int32_t distance;    // squared distance in pixels to that corner
  KvV3d point;         // the world-space point hit
};

// The polygon of the clump whose projection covers the closed one-pixel
// square at (x, y) (16.16 viewport coordinates), or 0; outcodes is the
// clump's clip summary and its vertices are transformed for the current
// camera. Unsorted clumps give the topmost, depth-buffered and static-order
// clumps the nearest (the later of equal depths); the engine's pick depth
// holds the nearest depth accepted.
KvPolygon* KvPickClumpPolygons(uint32_t outcodes, KvClump* clump, int32_t x, int32_t y);
// The pick test of a polygon that needs no clipping, and its two steps
// (the first is the draw function while the clipper is used). Result words
// as the clip stages'; bit 0 is set when the polygon was hit.
int32_t KvPickPolygon(KvPolygon* polygon);
int32_t KvPickClipRows(KvPolygon* polygon, int32_t backFace);
int32_t KvPickClipColumns(KvPolygon* polygon, int32_t backFace);
// Picks the clump's polygon under viewport pixel (x, y) of the camera.
KvPickRecord* KvPickClump(KvClump* clump, int32_t x, int32_t y, KvCamera* camera,
                          KvPickRecord* record);
// Picks among the scene's clumps, nearest first: the first clump hit wins,
// and within a depth group of overlapping clumps the nearest hit. The camera
// is current for the call (the previous one is put back); the depth range
// that the last clump or group put in force stays. The record, with hit 0
// when nothing is under the pixel; 0 when filing fails (error 3) or the
// scene's tree is not as filing left it (error 98).
KvPickRecord* KvPickScene(KvScene* scene, int32_t x, int32_t y, KvCamera* camera,
                          KvPickRecord* record);
// The clump vertex index of the polygon's corner nearest to pixel (x, y)
// on screen (corner 0 wins ties); its squared distance to distance, which
// may be 0.
int32_t KvFindNearestPolygonVertex(const KvPolygon* polygon, int32_t x, int32_t y,
                                   int32_t* distance);
// The world-space ray through the centre of viewport pixel (x, y): origin
// and direction (not normalised); the direction.
KvV3d* KvGetCameraPickRay(const KvCamera* camera, int32_t x, int32_t y, KvV3d* origin,
                          KvV3d* direction);

// ---------------------------------------------------------------------------
// User-draw overlays
// ---------------------------------------------------------------------------

// A user draw draws a 2D overlay into the camera raster after the 3D
// rendering: each render of its clump places its rectangle and queues it on
// the camera when it overlaps the viewport; KvEndCameraUpdate calls it and
// marks its rectangle damaged. Records come from the pool "userdrawlist".
using KvUserDrawFn = void (*)(KvUserDraw* userDraw, void* displayHandle, KvRect* rect,
                              void* userData);

// Where the rectangle is placed.
enum : int32_t {
  kKvUserDrawAtOrigin = 1,     // at the clump origin's screen position, plus the offset
  kKvUserDrawAtVertex = 2,     // aligned on a clump vertex (the anchor is its index)
  kKvUserDrawOnClumpRect = 3,  // aligned on a point of the clump's screen rectangle
  kKvUserDrawOnViewport = 4,   // aligned on a point of the viewport
};

// Alignment and anchor bits: which edge of the overlay sits on the anchor
// point, and which point of a reference rectangle is the anchor. Neither
// bit of a pair centres.
enum : uint32_t {
  kKvUserDrawTop = 0x01,
  kKvUserDrawBottom = 0x02,
  kKvUserDrawLeft = 0x04,
  kKvUserDrawRight = 0x08,
};

struct KvUserDraw {
  KvUserDrawFn callback;
  void* userData;
  int32_t offsetX, offsetY;
  int32_t width, height;
  KvRect rect;  // where it was last placed, in viewport coordinates
  int32_t mode;
  uint32_t alignment;
  int32_t anchor;
  KvClump* owner;
  KvUserDraw* nextOfClump;
  KvCamera* queuedCamera;  // set only between placement and the end of that update
  KvUserDraw* nextQueued;
};

// A user draw of no size at the clump origin, owned by no clump. Error 1
// for a null callback, 3 when the pool is exhausted.
KvUserDraw* KvCreateUserDraw(KvUserDrawFn callback, void* userData);
KvUserDraw* KvSetUserDrawCallback(KvUserDraw* userDraw, KvUserDrawFn callback);
KvUserDraw* KvSetUserDrawUserData(KvUserDraw* userDraw, void* userData);
void* KvGetUserDrawUserData(const KvUserDraw* userDraw);
KvUserDraw* KvSetUserDrawOffset(KvUserDraw* userDraw, int32_t x, int32_t y);
// Error 11 for a negative size.
KvUserDraw* KvSetUserDrawSize(KvUserDraw* userDraw, int32_t width, int32_t height);
// Error 100 for a mode outside 1 to 4.
KvUserDraw* KvSetUserDrawMode(KvUserDraw* userDraw, int32_t mode);
KvUserDraw* KvSetUserDrawAlignment(KvUserDraw* userDraw, uint32_t alignment);
KvUserDraw* KvSetUserDrawAnchor(KvUserDraw* userDraw, int32_t anchor);
KvRect* KvGetUserDrawRect(const KvUserDraw* userDraw, KvRect* out);
KvClump* KvGetUserDrawClump(const KvUserDraw* userDraw);
// Places and queues every user draw of the clump after it is drawn; rect is
// the clump's screen rectangle. 0 (error 95) when one is still queued.
KvClump* KvPlaceClumpUserDraws(KvClump* clump, const KvRect* rect, KvCamera* camera);
// A copy of the settings, not queued, at the head of the source clump's list.
KvUserDraw* KvCopyUserDraw(KvUserDraw* userDraw);
// Moves the user draw to the head of the clump's list.
KvClump* KvAttachUserDraw(KvClump* clump, KvUserDraw* userDraw);
int32_t KvDestroyUserDraw(KvUserDraw* userDraw);
int32_t KvOpenUserDraws();
int32_t KvCloseUserDraws();
