// The modelling interface: models and clump trees built from vertices,
// polygons, transforms and the current material, in parse contexts (one per
// model being built) and creation contexts (one per open clump).
//
// While any clump is open, anywhere, the engine's building flag is set: new
// vertices are marked under construction and new polygons are neither linked
// to their vertices nor split nor ordered. Closing the outermost clump
// finishes the whole tree once. Every way out of a build (a clump or model
// closed, a failure, a reset) frees what it leaves open, so the flag never
// outlives the clumps it stands for.
#include "engine/modelling.h"

#include <cstdlib>
#include <cstring>

#include "engine/arguments.h"
#include "engine/clump.h"
#include "engine/draworder.h"
#include "engine/engine.h"
#include "engine/matrix.h"

static KvFreeList* parseContextPool = nullptr;
static KvFreeList* creationContextPool = nullptr;
static KvFreeList* prototypeNodePool = nullptr;
static KvMatrixStack* jointStack = nullptr;
static KvParseContext* bottomContext = nullptr;
static KvParseContext* currentContext = nullptr;
static int32_t parseContextCount = 0;
// Clumps open over every parse context.
static int32_t openClumpCount = 0;

static constexpr int32_t kFirstPieceRoom = 8;
static constexpr int32_t kFirstPieceVertices = 256;
static constexpr int32_t kFirstPiecePolygons = 8;

KvParseContext* kvCurrentParseContext() { return currentContext; }
int32_t kvCountParseContexts() { return parseContextCount; }

// The context that direct calls work in; 0 with error 85 before engine open.
static KvParseContext* workingContext() {
  if (!currentContext) KvSetError(kKvErrorNotOpen);
  return currentContext;
}

KvClump* kvCurrentModelClump() {
  const KvCreationContext* open = currentContext ? currentContext->current : nullptr;
  if (!open) {
    KvSetError(kKvErrorNoClumpBuilt);
    return nullptr;
  }
  return open->pieces[0];
}

// ---------------------------------------------------------------------------
// Stacks and settings
// ---------------------------------------------------------------------------

KvMatrix* kvGetJointMatrix() { return jointStack ? KvGetMatrixStackTop(jointStack) : nullptr; }
KvMatrix* kvPushJointMatrix() { return jointStack ? KvPushMatrixStack(jointStack) : nullptr; }
KvMatrix* kvPopJointMatrix() { return jointStack ? KvPopMatrixStack(jointStack) : nullptr; }
int32_t kvGetJointStackDepth() { return jointStack ? KvGetMatrixStackDepth(jointStack) : -1; }

void kvGetScopeDepths(int32_t* modelling, int32_t* joint, int32_t* material) {
  const KvParseContext* c = currentContext;
  KvStackDepths below = {-1, -1, -1};  // the bottom context: the stacks' own bottoms
  if (c && c->current)
    below = c->current->depths;
  else if (c && c->modelOpen)
    below = c->modelDepths;
  else if (c)
    below = c->readDepths;
  *modelling = below.modelling + 1;
  *joint = below.joint + 1;
  *material = below.material + 1;
}

static KvStackDepths currentDepths() {
  return {KvGetModellingStackDepth(), KvGetMatrixStackDepth(jointStack), KvGetMaterialStackDepth()};
}

// Pops each stack back to its depth (a negative depth: left alone).
static void popStacksTo(const KvStackDepths& depths) {
  if (depths.modelling >= 0)
    while (KvGetModellingStackDepth() > depths.modelling) KvPopModellingMatrix();
  if (depths.joint >= 0)
    while (KvGetMatrixStackDepth(jointStack) > depths.joint) KvPopMatrixStack(jointStack);
  if (depths.material >= 0)
    while (KvGetMaterialStackDepth() > depths.material) KvPopMaterial();
}

enum class Scope {
  kCopy,      // each stack's new top starts as the one below
  kIdentity,  // the matrices start as identity
  kDefault,   // identity, and the material is reset to the default
};

// Pushes the modelling, joint and material stacks; on failure the stacks are
// as they were.
static bool pushStacks(Scope scope) {
  const KvStackDepths before = currentDepths();
  KvMatrix* modelling = KvPushModellingMatrix();
  KvMatrix* joint = modelling ? KvPushMatrixStack(jointStack) : nullptr;
  KvMaterial* material = joint ? KvPushMaterial() : nullptr;
  if (!material || (scope == Scope::kDefault && !KvResetMaterial(material))) {
    popStacksTo(before);
    return false;
  }
  if (scope != Scope::kCopy) {
    KvMatrixSetIdentity(modelling);
    KvMatrixSetIdentity(joint);
  }
  return true;
}

static KvModelSettings currentSettings() { return {kvEngine->trace, KvGetTextureOptions()}; }

static void restoreSettings(const KvModelSettings& settings) {
  kvEngine->trace = settings.trace;
  KvSetTextureOptions(settings.textureOptions);
}

// ---------------------------------------------------------------------------
// Contexts
// ---------------------------------------------------------------------------

static void freePrototypeNode(KvPrototypeNode* node) {
  std::free(node->name);
  KvFreeRecord(prototypeNodePool, node);
}

static void freePrototypes(KvParseContext* context, bool destroyClumps) {
  while (KvPrototypeNode* node = context->prototypes) {
    context->prototypes = node->next;
    if (destroyClumps && node->clump) KvDestroyClump(node->clump);
    freePrototypeNode(node);
  }
}

// Takes the innermost creation context off the chain.
static KvCreationContext* unchainCreationContext(KvParseContext* context) {
  KvCreationContext* open = context->current;
  context->current = open->enclosing;
  if (context->first == open) context->first = nullptr;
  return open;
}

// Destroys the pieces (their children too, unless moved away), pops the
// stacks back to where KvBeginClump found them and gives the record back.
static void freeCreationContext(KvCreationContext* open) {
  for (int32_t i = 0; i <= open->last; i++)
    if (open->pieces[i]) KvDestroyClump(open->pieces[i]);
  std::free(open->pieces);
  popStacksTo(open->depths);
  KvFreeRecord(creationContextPool, open);
  if (--openClumpCount == 0) kvEngine->building = 0;
}

static void clearContext(KvParseContext* context) {
  context->modelOpen = 0;
  context->prototypeOpen = 0;
  context->modelDepths = {-1, -1, -1};
  context->prototypes = nullptr;
  context->first = context->current = nullptr;
  context->result = nullptr;
}

void KvResetParseContext(KvParseContext* context) {
  if (!context) return;
  while (context->current) freeCreationContext(unchainCreationContext(context));
  freePrototypes(context, true);
  const bool hadModel = context->modelDepths.modelling >= 0;
  popStacksTo(context->modelDepths);
  if (context->result) KvDestroyClump(context->result);
  // A script's context goes back to the settings it started with; the
  // bottom one, which lives as long as the engine, to those its model began
  // with.
  if (context != bottomContext)
    restoreSettings(context->madeSettings);
  else if (hadModel)
    restoreSettings(context->modelSettings);
  clearContext(context);
}

static KvParseContext* makeContext() {
  auto* context = static_cast<KvParseContext*>(KvAllocRecord(parseContextPool));
  if (!context) return nullptr;
  std::memset(static_cast<void*>(context), 0, sizeof *context);
  clearContext(context);
  context->madeSettings = context->modelSettings = currentSettings();
  context->readDepths = {-1, -1, -1};
  return context;
}

static void linkContext(KvParseContext* context) {
  context->outer = currentContext;
  if (currentContext) currentContext->inner = context;
  currentContext = context;
  parseContextCount++;
}

KvParseContext* KvPushParseContext() {
  if (!parseContextPool || !currentContext) {
    KvSetError(kKvErrorNotOpen);
    return nullptr;
  }
  KvParseContext* context = makeContext();
  if (!context) return nullptr;
  const KvStackDepths depths = currentDepths();
  if (!pushStacks(Scope::kCopy)) {
    KvFreeRecord(parseContextPool, context);
    return nullptr;
  }
  context->readDepths = depths;
  linkContext(context);
  return context;
}

void kvPopParseContext(KvParseContext* context) {
  if (!context || context != currentContext || context == bottomContext) return;
  currentContext = context->outer;
  currentContext->inner = nullptr;
  parseContextCount--;
  KvResetParseContext(context);
  popStacksTo(context->readDepths);
  std::free(context->scriptPath);
  KvFreeRecord(parseContextPool, context);
}

// ---------------------------------------------------------------------------
// Models
// ---------------------------------------------------------------------------

int32_t KvBeginModel() {
  KvParseContext* context = workingContext();
  if (!context) return 0;
  if (context->modelOpen || context->current) {
    KvSetError(kKvErrorModelOpen);
    return 0;
  }
  const KvStackDepths depths = currentDepths();
  if (!pushStacks(Scope::kDefault)) return 0;
  context->modelDepths = depths;
  context->modelSettings = currentSettings();
  freePrototypes(context, true);
  context->modelOpen = 1;
  return 1;
}

int32_t KvEndModel() {
  KvParseContext* context = workingContext();
  if (!context) return 0;
  if (!context->modelOpen) {
    KvSetError(kKvErrorNothingOpen);
    return 0;
  }
  context->modelOpen = 0;
  if (context->current || context->prototypeOpen) {
    KvResetParseContext(context);
    KvSetError(kKvErrorModelPartOpen);
    return 0;
  }
  popStacksTo(context->modelDepths);
  context->modelDepths = {-1, -1, -1};
  restoreSettings(context->modelSettings);
  freePrototypes(context, true);
  return 1;
}

// ---------------------------------------------------------------------------
// Clumps
// ---------------------------------------------------------------------------

int32_t KvBeginClump() {
  KvParseContext* context = workingContext();
  if (!context) return 0;
  // The tree may be as deep as a chunk file's, no deeper.
  if (openClumpCount > kKvMaxClumpNesting) {
    KvSetError(kKvErrorOutOfRange, openClumpCount);
    return 0;
  }
  const bool topLevel = !context->modelOpen && !context->current;
  auto* open = static_cast<KvCreationContext*>(KvAllocRecord(creationContextPool));
  if (!open) return 0;
  std::memset(static_cast<void*>(open), 0, sizeof *open);
  open->pieces = static_cast<KvClump**>(std::calloc(kFirstPieceRoom, sizeof(KvClump*)));
  if (!open->pieces) {
    KvFreeRecord(creationContextPool, open);
    KvSetError(kKvErrorNoMemory);
    return 0;
  }
  open->capacity = kFirstPieceRoom;
  open->last = -1;
  const KvStackDepths depths = currentDepths();
  open->depths = depths;
  if (topLevel) {
    KvMatrixSetIdentity(&open->savedModelling);
    KvMatrixSetIdentity(&open->savedJoint);
  } else {
    KvCopyMatrixRecord(KvGetModellingMatrix(), &open->savedModelling);
    KvCopyMatrixRecord(KvGetMatrixStackTop(jointStack), &open->savedJoint);
  }
  KvClump* piece = nullptr;
  if (pushStacks(topLevel ? Scope::kDefault : Scope::kIdentity)) {
    piece = KvCreateClump(kFirstPieceVertices, kFirstPiecePolygons);
    if (!piece) popStacksTo(depths);
  }
  if (!piece) {
    std::free(open->pieces);
    KvFreeRecord(creationContextPool, open);
    return 0;
  }
  piece->pendingUpdates++;
  open->pieces[0] = piece;
  open->last = 0;
  open->enclosing = context->current;
  context->current = open;
  if (!context->first) context->first = open;
  openClumpCount++;
  kvEngine->building = 1;
  return 1;
}

// A vertex or polygon count, as a capacity that the creation functions take.
static int32_t capacityOf(int64_t count) {
  return count < INT32_MAX / 4 ? int32_t(count) : INT32_MAX / 4;
}

// Moves the children of a piece under the clump, placed through the piece's
// world matrix (into which its geometry was merged).
static bool adoptChildren(KvClump* clump, KvClump* piece) {
  KvMatrix world;
  KvGetClumpWorldMatrix(piece, &world);
  while (KvClump* child = piece->firstChild) {
    if (!KvTransformClump(child, &world, kKvCombinePost) || !KvAddChildClump(clump, child))
      return false;
  }
  return true;
}

KvClump* KvFinishClump() {
  KvParseContext* context = currentContext;
  KvCreationContext* open = context ? context->current : nullptr;
  if (!open) {
    KvSetError(kKvErrorNothingOpen);
    return nullptr;
  }
  int64_t vertices = 0, polygons = 0;
  for (int32_t i = 0; i <= open->last; i++) {
    vertices += KvGetVertexCount(open->pieces[i]->vertices);
    polygons += open->pieces[i]->userPolygonCount;
  }
  KvClump* clump = KvCreateClump(capacityOf(vertices), capacityOf(polygons));
  bool ok = clump != nullptr;
  if (ok) clump->pendingUpdates++;
  for (int32_t i = 0; ok && i <= open->last; i++)
    ok = KvMergeClumpGeometry(clump, open->pieces[i]) != nullptr;
  if (ok) {
    const KvClump* first = open->pieces[0];
    ok = KvTransformClump(clump, &open->savedModelling, kKvCombineReplace) &&
         KvTransformClumpJoint(clump, &open->savedJoint, kKvCombineReplace) &&
         KvSetClumpFlags(clump, first->flags);
    clump->tag = first->tag;
    clump->userData = first->userData;
    clump->axisAlignment = first->axisAlignment;
  }
  for (int32_t i = 0; ok && i <= open->last; i++) ok = adoptChildren(clump, open->pieces[i]);
  // The context goes whatever happened: a clump that failed leaves nothing
  // open behind it.
  freeCreationContext(unchainCreationContext(context));
  if (ok && context->current) {
    ok = KvAddChildClump(context->current->pieces[0], clump) != nullptr;
  } else if (ok && context->prototypeOpen) {
    KvSetError(kKvErrorModelPartOpen);
    ok = false;
  }
  if (!ok) {
    if (clump) KvDestroyClump(clump);
    return nullptr;
  }
  return clump;
}

// Over the tree, children first: the finishing pass of each clump.
static bool finishGeometry(KvClump* clump) {
  for (KvClump* child = clump->firstChild; child; child = child->nextSibling)
    if (!finishGeometry(child)) return false;
  return KvFinishClumpGeometry(clump) != nullptr;
}

// Over the tree, children first: the draw lists that waited for the build.
static bool releaseDrawLists(KvClump* clump) {
  for (KvClump* child = clump->firstChild; child; child = child->nextSibling)
    if (!releaseDrawLists(child)) return false;
  if (clump->pendingUpdates > 0) clump->pendingUpdates--;
  return KvRebuildClumpDrawLists(clump) != 0;
}

KvClump* KvEndClump(KvClump** out) {
  KvClump* clump = KvFinishClump();
  // The outermost clump of direct building or of a top-level script: an
  // included script's clump is finished with the clump that includes it.
  if (clump && parseContextCount < 3 && !currentContext->current) {
    if (!finishGeometry(clump) || !releaseDrawLists(clump)) {
      KvDestroyClump(clump);
      clump = nullptr;
    }
  }
  if (out) *out = clump;
  return clump;
}

// ---------------------------------------------------------------------------
// Prototypes
// ---------------------------------------------------------------------------

int32_t kvBeginPrototype(const char* name) {
  KvParseContext* context = workingContext();
  if (!context) return 0;
  if (!context->modelOpen) {
    KvSetError(kKvErrorPrototypeOutsideModel);
    return 0;
  }
  if (context->current) {
    KvSetError(kKvErrorPrototypeInClump);
    return 0;
  }
  auto* node = static_cast<KvPrototypeNode*>(KvAllocRecord(prototypeNodePool));
  if (!node) return 0;
  node->name = kvCopyText(name);
  if (!node->name) {
    KvFreeRecord(prototypeNodePool, node);
    return 0;
  }
  node->clump = nullptr;
  node->next = context->prototypes;
  context->prototypes = node;
  if (!KvBeginClump()) {
    context->prototypes = node->next;
    freePrototypeNode(node);
    return 0;
  }
  context->prototypeOpen = 1;
  return 1;
}

int32_t kvEndPrototype() {
  KvParseContext* context = workingContext();
  if (!context) return 0;
  if (!context->modelOpen) {
    KvSetError(kKvErrorPrototypeOutsideModel);
    return 0;
  }
  if (!context->prototypeOpen || !context->prototypes || !context->current) {
    KvSetError(kKvErrorNothingOpen);
    return 0;
  }
  // The prototype's own clump must be the one to close: finishing an inner
  // one would leave the node holding a child of a clump about to go.
  if (context->current != context->first) {
    KvSetError(kKvErrorModelPartOpen);
    return 0;
  }
  context->prototypeOpen = 0;
  KvPrototypeNode* node = context->prototypes;
  node->clump = KvFinishClump();
  if (node->clump) return 1;
  context->prototypes = node->next;
  freePrototypeNode(node);
  return 0;
}

KvPrototypeNode* kvFindPrototype(const char* name) {
  for (KvPrototypeNode* node = currentContext ? currentContext->prototypes : nullptr; node;
       node = node->next)
    if (std::strcmp(node->name, name) == 0) return node;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Pieces
// ---------------------------------------------------------------------------

// Levels below the clump: 0 for a clump without children.
static int32_t treeHeight(const KvClump* clump) {
  int32_t height = 0;
  for (const KvClump* child = clump->firstChild; child; child = child->nextSibling) {
    const int32_t below = treeHeight(child) + 1;
    if (below > height) height = below;
  }
  return height;
}

static int32_t appendPiece(KvClump* clump, const KvMatrix* transform) {
  if (!kvPresent(clump)) return 0;
  KvCreationContext* open = currentContext ? currentContext->current : nullptr;
  if (!open) {
    KvSetError(kKvErrorNoClumpBuilt);
    return 0;
  }
  // The piece's children hang below the clump being built, which stands at
  // depth openClumpCount - 1.
  if (openClumpCount - 1 + treeHeight(clump) > kKvMaxClumpNesting) {
    KvSetError(kKvErrorOutOfRange);
    return 0;
  }
  if (open->last + 1 >= open->capacity) {
    const int64_t capacity = int64_t(open->capacity) + open->capacity / 2;
    void* grown = capacity <= INT32_MAX / 8
                      ? std::realloc(open->pieces, size_t(capacity) * sizeof(KvClump*))
                      : nullptr;
    if (!grown) {
      KvSetError(kKvErrorNoMemory);
      return 0;
    }
    open->pieces = static_cast<KvClump**>(grown);
    open->capacity = int32_t(capacity);
  }
  if (transform && !KvTransformClump(clump, transform, kKvCombinePre)) return 0;
  open->pieces[++open->last] = clump;
  return 1;
}

int32_t KvAppendModelPiece(KvClump* clump) {
  const KvMatrix* modelling = KvGetModellingMatrix();
  return modelling ? appendPiece(clump, modelling) : 0;
}

int32_t kvAppendModelPieceAsIs(KvClump* clump) { return appendPiece(clump, nullptr); }

static void giveMaterial(KvPolygon* polygon, void* material) {
  KvSetPolygonMaterial(polygon, static_cast<KvMaterial*>(material));
}

int32_t KvSetModelPieceMaterial(KvClump* clump) {
  KvMaterial* material = KvGetCurrentMaterial();
  if (!kvPresent(clump, material)) return 0;
  return KvForAllPolygonsWithData(clump, giveMaterial, material) ? 1 : 0;
}

static void giveTreeMaterial(KvClump* clump, void* material) {
  KvForAllPolygonsWithData(clump, giveMaterial, material);
}

int32_t kvSetModelTreeMaterial(KvClump* clump) {
  KvMaterial* material = KvGetCurrentMaterial();
  if (!kvPresent(clump, material)) return 0;
  return KvForAllClumpsWithData(clump, giveTreeMaterial, material) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Transforms, vertices and polygons
// ---------------------------------------------------------------------------

int32_t KvBeginTransform() { return KvPushModellingMatrix() ? 1 : 0; }
int32_t KvEndTransform() { return KvPopModellingMatrix() ? 1 : 0; }

int32_t KvScale(float x, float y, float z) {
  KvMatrix* modelling = KvGetModellingMatrix();
  return modelling && KvMatrixScale(modelling, x, y, z, kKvCombinePre) ? 1 : 0;
}

int32_t KvTranslate(float x, float y, float z) {
  KvMatrix* modelling = KvGetModellingMatrix();
  return modelling && KvMatrixTranslate(modelling, x, y, z, kKvCombinePre) ? 1 : 0;
}

int32_t KvAddModelVertexExt(float x, float y, float z, const float* uv, const float* normal) {
  KvClump* clump = kvCurrentModelClump();
  if (!clump) return 0;
  const KvMatrix* modelling = KvGetModellingMatrix();
  KvV3d point = {x, y, z};
  KvTransformPoint(&point, modelling);
  const int32_t index = KvAddClumpVertex(clump, point.x, point.y, point.z);
  if (!index) return 0;
  KvVertex* vertex = KvGetVertex(clump->vertices, index);
  vertex->underConstruction = 1;
  if (uv && !KvSetVertexTextureCoordinates(clump, index, uv[0], uv[1])) return 0;
  if (normal) {
    const KvV3d given = {normal[0], normal[1], normal[2]};
    KvV3d unit;
    if (!KvTransformNormal(&unit, &given, modelling)) {
      KvSetError(kKvErrorZeroVector);
      return 0;
    }
    vertex = KvGetVertex(clump->vertices, index);
    vertex->normal = unit;
    vertex->flags |= kKvVertexExplicitNormal;
  }
  return index;
}

int32_t KvAddModelVertex(float x, float y, float z) {
  return KvAddModelVertexExt(x, y, z, nullptr, nullptr);
}

static int32_t addModelPolygon(int32_t count, int32_t* indices) {
  KvClump* clump = kvCurrentModelClump();
  if (!clump) return 0;
  KvPolygon* polygon = KvAddClumpPolygon(clump, count, indices);
  return polygon && KvSetPolygonMaterial(polygon, KvGetCurrentMaterial()) ? 1 : 0;
}

int32_t KvAddModelTriangle(int32_t a, int32_t b, int32_t c) {
  int32_t indices[3] = {a, b, c};
  return addModelPolygon(3, indices);
}

int32_t KvAddModelQuad(int32_t a, int32_t b, int32_t c, int32_t d) {
  int32_t indices[4] = {a, b, c, d};
  return addModelPolygon(4, indices);
}

int32_t KvSetHints(uint32_t bits) {
  KvClump* clump = kvCurrentModelClump();
  return clump && KvSetClumpFlags(clump, bits) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// The current material
// ---------------------------------------------------------------------------

int32_t KvSetColor(float red, float green, float blue) {
  KvMaterial* material = KvUnshareCurrentMaterial();
  return material && KvSetMaterialColor(material, red, green, blue) ? 1 : 0;
}

int32_t KvSetSurface(float ambient, float diffuse, float specular) {
  KvMaterial* material = KvUnshareCurrentMaterial();
  return material && KvSetMaterialSurface(material, ambient, diffuse, specular) ? 1 : 0;
}

int32_t KvSetGeometrySampling(int32_t sampling) {
  KvMaterial* material = KvUnshareCurrentMaterial();
  return material && KvSetMaterialGeometrySampling(material, sampling) ? 1 : 0;
}

int32_t KvSetLightSampling(int32_t sampling) {
  KvMaterial* material = KvUnshareCurrentMaterial();
  return material && KvSetMaterialLightSampling(material, sampling) ? 1 : 0;
}

int32_t KvSetTextureModes(int32_t bits) {
  KvMaterial* material = KvUnshareCurrentMaterial();
  return material && KvSetMaterialTextureModes(material, bits) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Engine open and close
// ---------------------------------------------------------------------------

int32_t KvOpenModelling() {
  kvEngine->building = 0;
  openClumpCount = 0;
  parseContextCount = 0;
  bottomContext = currentContext = nullptr;
  jointStack = KvCreateMatrixStack(8);
  parseContextPool = KvCreateFreeList("parsecontextlist", int32_t(sizeof(KvParseContext)));
  creationContextPool = KvCreateFreeList("creationcontextlist", int32_t(sizeof(KvCreationContext)));
  prototypeNodePool = KvCreateFreeList("prototypenodelist", int32_t(sizeof(KvPrototypeNode)));
  bottomContext = jointStack && parseContextPool && creationContextPool && prototypeNodePool
                      ? makeContext()
                      : nullptr;
  if (!bottomContext) {
    KvCloseModelling();
    return 0;
  }
  linkContext(bottomContext);
  return 1;
}

int32_t KvCloseModelling() {
  // The clumps the contexts still hold are in scenes, which destroy them
  // (the device's close already has): only the contexts' own memory goes.
  for (KvParseContext* context = bottomContext; context;) {
    KvParseContext* inner = context->inner;
    while (KvCreationContext* open = context->current) {
      context->current = open->enclosing;
      std::free(open->pieces);
    }
    freePrototypes(context, false);
    std::free(context->scriptPath);
    context = inner;
  }
  if (jointStack) KvDestroyMatrixStack(jointStack);
  jointStack = nullptr;
  KvDestroyFreeList(parseContextPool);
  KvDestroyFreeList(creationContextPool);
  KvDestroyFreeList(prototypeNodePool);
  parseContextPool = creationContextPool = prototypeNodePool = nullptr;
  bottomContext = currentContext = nullptr;
  parseContextCount = 0;
  openClumpCount = 0;
  kvEngine->building = 0;
  return 1;
}
