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
