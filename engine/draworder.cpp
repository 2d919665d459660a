// Draw order: which order a clump's polygons are drawn in, the static
// back-to-front lists of a clump in plane-tree order, and the drawing of a
// clump's transformed polygons in its order, with or without the clipper.
//
// Render flag bit 2 gives depth-buffered order (the drawable list, every
// polygon depth-tested), else bit 1 the static order, else unsorted (the
// drawable list in painter's order). The static order comes from a tree of
// the polygons' planes built once per model: a polygon that lies behind
// another's plane is drawn before it. Polygons are never split; where two
// polygons each straddle the other's plane no static order exists, and both
// are marked to be drawn with the depth test. The lists are then runs of
// painter-drawn and depth-tested polygons.
#include "engine/draworder.h"
#include "engine/clump.h"

#include <cstdlib>

namespace {

KvFreeList* planeNodePool = nullptr;

constexpr uint32_t kOrderBits = kKvClumpBspOrder | kKvClumpDepthBuffered;
// A vertex lies on a plane when its distance is within this.
constexpr float kOnPlane = 0.001f;

int32_t modeOfFlags(uint32_t flags) {
  if (flags & kKvClumpDepthBuffered) return 2;
  if (flags & kKvClumpBspOrder) return 1;
  return 0;
}

void putOrderBits(KvClump* clump, uint32_t flags) {
  clump->flags = (clump->flags & ~kOrderBits) | (flags & kOrderBits);
}

void freeLists(KvClump* clump) {
  std::free(clump->runLengths);
  std::free(clump->orderedPolygons);
  clump->runLengths = nullptr;
  clump->orderedPolygons = nullptr;
  clump->firstRunKind = 0;
  clump->drawListsStale = 0;
}

bool hasLists(const KvClump* clump) {
  return clump->runLengths != nullptr && clump->orderedPolygons != nullptr;
}

// The mode the clump is drawn in now: scene depth groups draw every clump
// depth-tested.
int32_t drawModeNow(const KvClump* clump) {
  return KvGetNodeDepthRangeFlag() ? 2 : modeOfFlags(clump->flags);
}

bool doubleSided(const KvPolygon* polygon) {
  return polygon->material && (polygon->material->modes & kKvMaterialDoubleSided) != 0;
}

// A face that looks away is drawn only when its material is double-sided,
// and then with the back-face argument.
void drawCulled(KvDrawFn draw, KvPolygon* polygon) {
  if (KvTestFrontFacing(polygon)) {
    draw(polygon, 0);
  } else if (doubleSided(polygon)) {
    draw(polygon, kKvBackFace);
  }
}

void drawDrawable(KvDrawFn draw, KvClump* clump) {
  const KvPointerArray* drawable = clump->drawable;
  for (int32_t i = 0; i < drawable->count; i++)
    drawCulled(draw, static_cast<KvPolygon*>(drawable->items[i]));
}

void clipDrawable(KvClipStage stage, KvClump* clump) {
  const KvPointerArray* drawable = clump->drawable;
  for (int32_t i = 0; i < drawable->count; i++) stage(static_cast<KvPolygon*>(drawable->items[i]));
}

// The runs need a cleared depth buffer when any of them is depth-tested.
void clearDepthForRuns(const KvClump* clump, const KvRect* rect) {
  const bool secondRun = clump->runLengths[0] != 0 && clump->runLengths[1] != 0;
  if (clump->firstRunKind != 1 && !secondRun) return;
  if (rect && kvEngine->device.clearDepthRect) kvEngine->device.clearDepthRect(rect);
}

// The painter and depth-tested functions of the runs: the device operations
// of the clump's forced render index when the given function is its painter
// operation, else the dispatch by each polygon's render index.
void runFunctions(KvDrawFn given, const KvClump* clump, KvDrawFn* painter, KvDrawFn* depthTested) {
  const uint32_t forced = clump->forcedRenderIndex & 63;
  if (given == kvEngine->device.draw[forced]) {
    *painter = kvEngine->device.draw[forced];
    *depthTested = kvEngine->device.drawDepthTested[forced];
    return;
  }
  *painter = KvDrawByRenderIndex;
  *depthTested = KvDrawDepthTestedByRenderIndex;
}

// ---------------------------------------------------------------------------
// Building the lists
// ---------------------------------------------------------------------------

// Counts the polygon's vertices in front of the node's plane and on it.
void countSides(const KvPolygon* polygon, const KvPlaneNode* plane, int32_t* front, int32_t* on) {
  *front = *on = 0;
  for (uint32_t i = 0; i < polygon->vertexCount; i++) {
    const float d =
        KvComputeDotProduct(&plane->normal, &polygon->vertices[i]->position) - plane->distance;
    if (d > kOnPlane) {
      (*front)++;
    } else if (d >= -kOnPlane) {
      (*on)++;
    }
  }
}

// Everything one build holds on the heap, freed together whatever happens.
struct Build {
  KvPlaneNode** nodes = nullptr;  // in drawable order
  int32_t nodeCount = 0;
  KvPlaneNode** stack = nullptr;  // of the flattening walk
  KvPolygon** ordered = nullptr;
  int32_t* runs = nullptr;

  ~Build() {
    for (int32_t i = 0; i < nodeCount; i++) KvFreeRecord(planeNodePool, nodes[i]);
    std::free(nodes);
    std::free(stack);
    std::free(ordered);
    std::free(runs);
  }
};

template <typename T>
T* allocateArray(int64_t count) {
  const size_t bytes = size_t(count) * sizeof(T);
  auto* array = static_cast<T*>(std::malloc(bytes == 0 ? 1 : bytes));
  if (!array) KvSetError(kKvErrorNoMemory, bytes);
  return array;
}

bool makeNodes(KvClump* clump, Build& b) {
  const KvPointerArray* drawable = clump->drawable;
  for (int32_t i = 0; i < drawable->count; i++) {
    auto* node = static_cast<KvPlaneNode*>(KvAllocRecord(planeNodePool));
    if (!node) return false;  // the pool recorded error 3
    auto* polygon = static_cast<KvPolygon*>(drawable->items[i]);
    KvV3d centre;
    node->back = node->front = node->next = nullptr;
    node->depthTested = 0;
    node->polygon = polygon;
    node->weight = KvComputePolygonGeometry(polygon, &centre, &node->normal);
    node->distance = KvComputeDotProduct(&centre, &node->normal);
    b.nodes[b.nodeCount++] = node;
  }
  return true;
}

// Files node n into the tree under root. At each tree node the new node is
// classified against the whole group there; it joins the group when it
// conflicts with none, else goes to the side that agrees with more of the
// group's weight, and the members it disagrees with are marked with it.
void placeNode(KvPlaneNode* root, KvPlaneNode* n) {
  KvPlaneNode* frontOf[kKvStaticOrderLimit];
  KvPlaneNode* behind[kKvStaticOrderLimit];
  KvPlaneNode* t = root;
  for (;;) {
    int32_t a = 0, b = 0;
    double weightA = 0.0, weightB = 0.0;
    for (KvPlaneNode* m = t; m; m = m->next) {
      switch (KvClassifyPlaneNodes(m, n)) {
        case 1:
          frontOf[a++] = m;
          weightA += m->weight;
          break;
        case -1:
          behind[b++] = m;
          weightB += m->weight;
          break;
        case 2:
          m->depthTested = n->depthTested = 1;
          break;
        default:
          break;
      }
    }
    if (a == 0 && b == 0) {
      n->next = t->next;
      t->next = n;
      return;
    }
    KvPlaneNode** side;
    if (weightA < weightB) {
      for (int32_t i = 0; i < a; i++) frontOf[i]->depthTested = 1;
      if (a > 0) n->depthTested = 1;
      side = &t->back;
    } else {
      for (int32_t i = 0; i < b; i++) behind[i]->depthTested = 1;
      if (b > 0) n->depthTested = 1;
      side = &t->front;
    }
    if (!*side) {
      *side = n;
      return;
    }
    t = *side;
  }
}

// In-order walk: back subtree, the node's group, front subtree. A group is
// emitted in two passes, first its members whose mark is the current run
// kind, so that equal marks stay together and the runs are few.
void flatten(KvPlaneNode* root, Build& b, int32_t* firstRunKind) {
  int32_t sp = 0, k = 0, run = 0;
  bool firstGroup = true;
  int32_t runKind = 0, previousMark = 0;
  b.runs[0] = 0;
  auto emit = [&](const KvPlaneNode* m) {
    if (k == 0) {
      *firstRunKind = m->depthTested;
    } else if (m->depthTested != previousMark) {
      b.runs[++run] = 0;
    }
    previousMark = m->depthTested;
    b.runs[run]++;
    b.ordered[k++] = m->polygon;
  };
  KvPlaneNode* node = root;
  while (node || sp > 0) {
    while (node) {
      b.stack[sp++] = node;
      node = node->back;
    }
    node = b.stack[--sp];
    if (firstGroup) {
      runKind = node->depthTested;
      firstGroup = false;
    }
    for (int pass = 0; pass < 2; pass++)
      for (const KvPlaneNode* m = node; m; m = m->next)
        if ((m->depthTested == runKind) == (pass == 0)) emit(m);
    runKind = previousMark;
    node = node->front;
  }
  b.runs[run + 1] = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Order changes
// ---------------------------------------------------------------------------

int32_t kvClumpDrawMode(const KvClump* clump) { return modeOfFlags(clump->flags); }

uint32_t KvApplyClumpDrawOrder(KvClump* clump, uint32_t flags) {
  const int32_t wanted = modeOfFlags(flags);
  if (wanted == 1 && clump->drawable->count > kKvStaticOrderLimit) flags |= kKvClumpDepthBuffered;
  const int32_t mode = modeOfFlags(flags);
  const int32_t old = modeOfFlags(clump->flags);
  if (mode == old) return flags;
  if (old == 1) freeLists(clump);
  putOrderBits(clump, flags);
  if (mode == 1 && clump->pendingUpdates == 0) KvBuildClumpDrawLists(clump);
  return flags;
}

int32_t KvInitClumpDrawOrder(KvClump* clump, uint32_t flags) {
  putOrderBits(clump, flags);
  clump->runLengths = nullptr;
  clump->orderedPolygons = nullptr;
  clump->firstRunKind = 0;
  return 1;
}

void KvFreeClumpDrawLists(KvClump* clump) { freeLists(clump); }

int32_t KvRebuildClumpDrawLists(KvClump* clump) {
  if (clump->pendingUpdates != 0 || modeOfFlags(clump->flags) != 1) return 1;
  return KvBuildClumpDrawLists(clump);
}

int32_t KvCopyClumpDrawOrder(KvClump* clump, KvClump* source) {
  if (modeOfFlags(clump->flags) != modeOfFlags(source->flags)) {
    if (modeOfFlags(clump->flags) == 1) freeLists(clump);
    putOrderBits(clump, source->flags);
  }
  clump->pendingUpdates = source->pendingUpdates;
  if (clump->pendingUpdates == 0 && modeOfFlags(clump->flags) == 1) KvBuildClumpDrawLists(clump);
  return 1;
}

// A change of the polygons drops the lists at once, so that none keeps a
// polygon that is gone, and the build waits for the next draw: a model that
// gains polygons one by one is ordered once, not once per polygon.
static void noteChange(KvClump* clump) {
  if (modeOfFlags(clump->flags) != 1) return;
  freeLists(clump);
  clump->drawListsStale = 1;
}

void KvNotePolygonAdded(KvClump* clump, KvPolygon*) { noteChange(clump); }
void KvNotePolygonRemoved(KvClump* clump, KvPolygon*) { noteChange(clump); }

void kvRefreshClumpDrawLists(KvClump* clump) {
  if (clump->drawListsStale && clump->pendingUpdates == 0 && modeOfFlags(clump->flags) == 1)
    KvBuildClumpDrawLists(clump);
}

// ---------------------------------------------------------------------------
// The build
// ---------------------------------------------------------------------------

int32_t KvClassifyPlaneNodes(const KvPlaneNode* m, const KvPlaneNode* n) {
  if (m->polygon == n->polygon) return 0;
  int32_t fN, oN, fM, oM;
  countSides(n->polygon, m, &fN, &oN);
  countSides(m->polygon, n, &fM, &oM);
  const int32_t cN = n->polygon->vertexCount, cM = m->polygon->vertexCount;
  const bool nNoneBehind = oN == cN - fN;
  const bool mNoneBehind = oM == cM - fM;
  if (fN == 0 && fM == 0) return 3;          // coplanar, or back to back
  if (nNoneBehind && mNoneBehind) return 3;  // facing each other
  if (fN == 0) return -1;                    // n behind m
  if (nNoneBehind) return 1;                 // n in front of m
  if (fM == 0) return 1;                     // m behind n
  if (mNoneBehind) return -1;
  return 2;  // each straddles the other
}

int32_t KvBuildClumpDrawLists(KvClump* clump) {
  const int32_t n = clump->drawable->count;
  if (n == 0) {
    // No polygon is left to order: lists of polygons that are gone must not
    // stay.
    freeLists(clump);
    return 1;
  }
  if (n > kKvStaticOrderLimit) {
    // Polygons added since the order was chosen took the clump past what the
    // static order handles: it is drawn depth-buffered, as a clump of this
    // size set to static order is.
    freeLists(clump);
    clump->flags |= kKvClumpDepthBuffered;
    return 1;
  }
  Build b;
  bool made = (b.nodes = allocateArray<KvPlaneNode*>(n)) != nullptr && makeNodes(clump, b) &&
              (b.stack = allocateArray<KvPlaneNode*>(n)) != nullptr &&
              (b.ordered = allocateArray<KvPolygon*>(n)) != nullptr &&
              (b.runs = allocateArray<int32_t>(int64_t(n) + 1)) != nullptr;
  if (!made) {
    freeLists(clump);
    return 0;
  }
  KvPlaneNode* root = b.nodes[0];
  for (int32_t i = 1; i < n; i++) placeNode(root, b.nodes[i]);
  int32_t firstRunKind = 0;
  flatten(root, b, &firstRunKind);
  freeLists(clump);
  clump->orderedPolygons = b.ordered;
  clump->runLengths = b.runs;
  clump->firstRunKind = firstRunKind;
  b.ordered = nullptr;
  b.runs = nullptr;
  return 1;
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void KvDrawClumpPolygons(KvDrawFn draw, KvClump* clump, const KvRect* rect) {
  kvRefreshClumpDrawLists(clump);
  if (drawModeNow(clump) == 1 && hasLists(clump)) {
    clearDepthForRuns(clump, rect);
    KvDrawClumpDrawLists(draw, clump);
    return;
  }
  // Unsorted and depth-buffered clumps, and a static-order clump without
  // lists (no polygons when they were built, or the build failed), draw the
  // drawable list in order.
  drawDrawable(draw, clump);
}

void KvDrawClumpPolygonsClipped(KvClipStage stage, KvClump* clump, const KvRect* rect) {
  kvRefreshClumpDrawLists(clump);
  if (drawModeNow(clump) == 1 && hasLists(clump)) {
    clearDepthForRuns(clump, rect);
    KvDrawClumpDrawListsClipped(stage, clump);
    return;
  }
  clipDrawable(stage, clump);
}

void KvDrawClumpDrawLists(KvDrawFn draw, KvClump* clump) {
  KvDrawFn painter, depthTested;
  runFunctions(draw, clump, &painter, &depthTested);
  KvDrawDrawListRuns(painter, depthTested, clump);
}

void KvDrawDrawListRuns(KvDrawFn painter, KvDrawFn depthTested, KvClump* clump) {
  if (!hasLists(clump)) {
    drawDrawable(painter, clump);
    return;
  }
  KvPolygon** polygon = clump->orderedPolygons;
  bool tested = clump->firstRunKind == 1;
  for (const int32_t* run = clump->runLengths; *run != 0; run++) {
    const KvDrawFn draw = tested ? depthTested : painter;
    for (int32_t i = 0; i < *run; i++) drawCulled(draw, *polygon++);
    tested = !tested;
  }
}

void KvDrawClumpDrawListsClipped(KvClipStage, KvClump* clump) {
  KvDrawFn painter, depthTested;
  runFunctions(KvGetDrawFunction(), clump, &painter, &depthTested);
  KvDrawDrawListRunsClipped(painter, depthTested, clump);
}

void KvDrawDrawListRunsClipped(KvDrawFn painter, KvDrawFn depthTested, KvClump* clump) {
  const KvClipStage stage =
      KvSelectClipper(KvGetProjectionFinalStage(kvEngine->currentCamera), clump->renderOutcodes);
  if (!hasLists(clump)) {
    KvSetDrawFunction(painter);
    clipDrawable(stage, clump);
    return;
  }
  KvPolygon** polygon = clump->orderedPolygons;
  bool tested = clump->firstRunKind == 1;
  for (const int32_t* run = clump->runLengths; *run != 0; run++) {
    KvSetDrawFunction(tested ? depthTested : painter);
    for (int32_t i = 0; i < *run; i++) stage(*polygon++);
    tested = !tested;
  }
}

// ---------------------------------------------------------------------------
// Engine open and close
// ---------------------------------------------------------------------------

int32_t KvOpenPlaneNodes() {
  planeNodePool = KvCreateFreeList("planelist", int32_t(sizeof(KvPlaneNode)));
  return planeNodePool ? 1 : 0;
}

int32_t KvClosePlaneNodes() {
  KvDestroyFreeList(planeNodePool);
  planeNodePool = nullptr;
  return 1;
}
