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
  kKvRectsDisjoint = 1,   // touching counts as disjoint
  kKvRectInside = 2,      // b inside a (equal rectangles too)
  kKvRectCovers = 3,      // a inside b
  kKvRectsOverlap = 4,    // partial overlap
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
  void* queuedUserDraws;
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

// Background and backdrop. Colour components are 0..1.
KvCamera* KvSetCameraBackColor(KvCamera* camera, float red, float green, float blue);
KvCamera* KvSetCameraBackColorV(KvCamera* camera, const float* rgb);
KvCamera* KvSetCameraBackdrop(KvCamera* camera, KvRaster* backdrop);
KvCamera* KvSetCameraBackdropViewportRect(KvCamera* camera, int32_t x, int32_t y,
                                          int32_t width, int32_t height);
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
// 16.16 product and quotient, saturated to 0x7FFFFFFF and 0x80000000.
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
