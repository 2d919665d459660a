// Materials: reference-counted records shared by polygons, with the render
// index that selects each polygon's draw operation, the marking of the
// clumps that use a changed material, the clump's render-index summary, and
// the material stack whose top new polygons take.
#include <cstdlib>

#include "engine/arguments.h"
#include "engine/clump.h"
#include "engine/material.h"

// Each material holds a look, a reference count and a list of the polygons that use it. Setters
// that can change lighting or the render index write the record and then walk that list, flagging
// the clumps concerned; KvUpdateClumpRenderIndex folds the indices of a clump's polygons into the
// summary by which KvLightClump picks polygon lighting, vertex lighting or both. The stack holds
// one reference per filled slot, so a push, pop or unshare has to look at the count before it
// changes or drops a record. KvOpenMaterials must succeed first, because creation draws on the
// pool and the stack functions need the slot array.
static KvFreeList* materialPool = nullptr;

// One per engine. Slot 0 always holds a material; a slot above the top may
// still hold one that a pop kept for the next push. Every slot that holds a
// material owns one of its references.
struct KvMaterialStack {
  // Null means the stack is not open, which is the test that push, pop and reset make before they
  // touch a slot.
  KvMaterial** slots;
  // Index of the current material, not a count: 0 means only the bottom one is in use.
  int32_t top;
  int32_t capacity;
};

static KvMaterialStack materialStack = {nullptr, 0, 0};

// A solid index is one of these two bases, plus 2 when translucent, plus 1 when vertex-lit. Opaque
// untextured gives 12 or 13, translucent untextured 14 or 15, opaque textured 20 or 21,
// translucent textured 22 or 23.
static constexpr uint32_t kSolidTerm = 12;
static constexpr uint32_t kTexturedTerm = 20;
static constexpr uint32_t kTranslucentTerm = 2;
// Indices from here up count as invalid. geometryOfIndex does not check this itself and would call
// them solid, so its callers compare first.
static constexpr uint32_t kRenderIndexLimit = 64;

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

// The look of a new material: solid, facet-lit, opaque, untextured, lit,
// no surface, black.
static void setDefaults(KvMaterial* material) {
  static const int32_t black[3] = {0, 0, 0};
  material->renderIndex = kSolidTerm;
  material->opacity = 255;
  // Without a device conversion the colour is plain 0. The value belongs to the device that is set
  // when the material is made.
  material->deviceColour =
      kvEngine->device.colourFromRgb ? kvEngine->device.colourFromRgb(black) : 0;
  material->ambient = material->diffuse = material->specular = 0.0f;
  material->modes = kKvMaterialLit;
  material->texture = nullptr;
}

// Copies what a material looks like but neither its users nor its reference count, which belong to
// the record itself. A new appearance field has to be added both here and in setDefaults, or
// clones and pushed materials would miss it.
static void copyLook(KvMaterial* to, const KvMaterial* from) {
  to->renderIndex = from->renderIndex;
  to->opacity = from->opacity;
  to->deviceColour = from->deviceColour;
  to->ambient = from->ambient;
  to->diffuse = from->diffuse;
  to->specular = from->specular;
  to->modes = from->modes;
  to->texture = from->texture;
}

KvMaterial* KvCreateMaterial() {
  if (!materialPool) {
    KvSetError(kKvErrorNoMemory);
    return nullptr;
  }
  auto* material = static_cast<KvMaterial*>(KvAllocRecord(materialPool));
  if (!material) return nullptr;
  material->users = KvCreatePointerArray(8);
  // The record is of no use without a user list, since marking walks it unchecked, so it goes back
  // to the pool.
  if (!material->users) {
    KvFreeRecord(materialPool, material);
    return nullptr;
  }
  setDefaults(material);
  // This first reference belongs to the caller, who gives it up with KvDestroyMaterial or hands it
  // to a stack slot.
  material->references = 1;
  return material;
}

// The clone starts with one reference and no users, so changing it afterwards marks none of the
// polygons that use the original.
KvMaterial* KvCloneMaterial(KvMaterial* material) {
  if (!kvPresent(material)) return nullptr;
  KvMaterial* copy = KvCreateMaterial();
  if (copy) copyLook(copy, material);
  return copy;
}

// Gives up one reference. Only the last one frees the user list and then the record, in that order
// because the list is reached through the record.
int32_t KvDestroyMaterial(KvMaterial* material) {
  if (!kvPresent(material)) return 0;
  if (material->references > 1) {
    material->references--;
    return 1;
  }
  KvDestroyPointerArray(material->users);
  KvFreeRecord(materialPool, material);
  return 1;
}

// ---------------------------------------------------------------------------
// Marking the users
// ---------------------------------------------------------------------------

void KvForAllMaterialUsers(KvPointerArray* users, KvPolygonFn callback) {
  // The count is read afresh on each turn and the items are used in place, so a callback must not
  // add users to or remove them from this material.
  for (int32_t i = 0; i < users->count; i++) {
    auto* polygon = static_cast<KvPolygon*>(users->items[i]);
    if (polygon->head == polygon) callback(polygon);
  }
}

// A changed index can move a polygon between facet and vertex lighting, whose levels are stored in
// different places, so the clump needs new light levels as well as a new summary. A polygon
// without a clump has nothing to mark.
void KvMarkPolygonRenderIndex(KvPolygon* polygon) {
  if (KvClump* clump = polygon->clump) {
    clump->renderIndexStale = 1;
    kvForceClumpRelight(clump);
  }
}

void KvMarkPolygonShading(KvPolygon* polygon) {
  if (KvClump* clump = polygon->clump) kvForceClumpRelight(clump);
  // Vertices carry coefficients of their own, which vertex lighting reads in place of the
  // material's, so they have to be averaged again. Facet lighting reads the material directly and
  // needs only the relight. Called directly on a polygon that is not its own head, this function
  // does just the relight.
  if (polygon->head == polygon)
    for (uint32_t i = 0; i < polygon->vertexCount; i++)
      KvAverageVertexSurface(polygon->vertices[i]);
}

static void markRenderIndex(KvMaterial* material) {
  KvForAllMaterialUsers(material->users, KvMarkPolygonRenderIndex);
}

static void markShading(KvMaterial* material) {
  KvForAllMaterialUsers(material->users, KvMarkPolygonShading);
}

// Keeps the record, its references and its users, so every polygon that shares the material takes
// the default look. Both marks are needed because the surface and the render index may both have
// changed.
KvMaterial* KvResetMaterial(KvMaterial* material) {
  if (!kvPresent(material)) return nullptr;
  setDefaults(material);
  markShading(material);
  markRenderIndex(material);
  return material;
}

// ---------------------------------------------------------------------------
// Colour and surface
// ---------------------------------------------------------------------------

// A colour component as 16.16: below 0 (or NaN) 0, from 1.0 up 65535.
static int32_t colourComponent(float value) {
  // Written as a negated comparison so that NaN, which fails every comparison, also ends here. In
  // range, 0.5 becomes 32768.
  if (!(value >= 0.0f)) return 0;
  if (value >= 1.0f) return 65535;
  return int32_t(double(value) * 65536.0);
}

KvMaterial* KvSetMaterialColor(KvMaterial* material, float red, float green, float blue) {
  if (!kvPresent(material)) return nullptr;
  const int32_t rgb[3] = {colourComponent(red), colourComponent(green), colourComponent(blue)};
  // With no device conversion the earlier colour stays. No user is marked, because light levels
  // come from the surface coefficients and not from this colour.
  if (kvEngine->device.colourFromRgb) material->deviceColour = kvEngine->device.colourFromRgb(rgb);
  return material;
}

KvMaterial* KvSetMaterialColorV(KvMaterial* material, const float* rgb) {
  if (!kvPresent(material, rgb)) return nullptr;
  return KvSetMaterialColor(material, rgb[0], rgb[1], rgb[2]);
}

// A surface coefficient in 0..1. -0 is kept; NaN counts as 0.
static float unitCoefficient(float value) {
  if (value < 0.0f || value != value) return 0.0f;
  return value > 1.0f ? 1.0f : value;
}

KvMaterial* KvSetMaterialSurface(KvMaterial* material, float ambient, float diffuse,
                                 float specular) {
  if (!kvPresent(material)) return nullptr;
  material->ambient = unitCoefficient(ambient);
  material->diffuse = unitCoefficient(diffuse);
  material->specular = unitCoefficient(specular);
  // The render index does not depend on the coefficients, so the clump summaries stay valid and
  // only the shading is marked.
  markShading(material);
  return material;
}

KvMaterial* KvSetMaterialAmbient(KvMaterial* material, float value) {
  if (!kvPresent(material)) return nullptr;
  // The other two coefficients were limited when they were stored, so they pass through unchanged;
  // the limiting and the marking happen in one place.
  return KvSetMaterialSurface(material, value, material->diffuse, material->specular);
}

KvMaterial* KvSetMaterialDiffuse(KvMaterial* material, float value) {
  if (!kvPresent(material)) return nullptr;
  return KvSetMaterialSurface(material, material->ambient, value, material->specular);
}

KvMaterial* KvSetMaterialSpecular(KvMaterial* material, float value) {
  if (!kvPresent(material)) return nullptr;
  return KvSetMaterialSurface(material, material->ambient, material->diffuse, value);
}

float KvGetMaterialAmbient(const KvMaterial* material) {
  return kvPresent(material) ? material->ambient : 0.0f;
}

// ---------------------------------------------------------------------------
// Render index
// ---------------------------------------------------------------------------

static int32_t geometryOfIndex(uint32_t index) {
  // Each band of four below 12 is one geometry; from 12 up everything is solid.
  if (index < 4) return kKvPointCloud;
  if (index < 8) return kKvWireframe;
  if (index < 12) return kKvPolyline;
  return kKvSolid;
}

// The lowest bit of an index is its light term in every band. The results act as bits, 1 for facet
// and 2 for vertex, which lets a clump's summary combine them.
static int32_t lightOfIndex(uint32_t index) { return (index & 1) ? kKvVertexLit : kKvFacetLit; }

// The solid term of the material: textured, then translucent.
static uint32_t solidTerm(const KvMaterial* material) {
  // Any opacity below 255 counts as translucent. Textured at 252 gives 20 + 2 = 22.
  return (material->texture ? kTexturedTerm : kSolidTerm) +
         (material->opacity < 255 ? kTranslucentTerm : 0);
}

// Returns 0 both for an absent material and for an index out of range. The opacity and texture
// setters rely on that 0 to stop before they change anything.
int32_t KvGetMaterialGeometrySampling(const KvMaterial* material) {
  if (!kvPresent(material)) return 0;
  if (material->renderIndex >= kRenderIndexLimit) {
    KvSetError(kKvErrorRenderIndex, material->renderIndex);
    return 0;
  }
  return geometryOfIndex(material->renderIndex);
}

// The render index of a geometry sampling with the light term; false for a
// sampling outside 1..4.
static bool renderIndexFor(const KvMaterial* material, int32_t geometry, uint32_t light,
                           uint32_t& index) {
  switch (geometry) {
    case kKvPointCloud:
      index = light;
      return true;
    case kKvWireframe:
      index = 4 + light;
      return true;
    case kKvPolyline:
      index = 8 + light;
      return true;
    case kKvSolid:
      // Only solid indices reflect texture and opacity. Under the other geometries those two are
      // still stored and take effect once the material becomes solid again.
      index = solidTerm(material) + light;
      return true;
    default:
      return false;
  }
}

KvMaterial* KvSetMaterialGeometrySampling(KvMaterial* material, int32_t sampling) {
  if (!kvPresent(material)) return nullptr;
  uint32_t index;
  // The light bit is carried over, so facet or vertex lighting survives a change of geometry: 13
  // becomes 5 as wireframe, 9 as polyline, and 13 again as solid if opaque and untextured.
  if (!renderIndexFor(material, sampling, material->renderIndex & 1, index)) {
    KvSetError(kKvErrorGeometrySampling, sampling);
    return nullptr;
  }
  material->renderIndex = index;
  markRenderIndex(material);
  return material;
}

KvMaterial* KvSetMaterialLightSampling(KvMaterial* material, int32_t sampling) {
  if (!kvPresent(material)) return nullptr;
  if (sampling != kKvFacetLit && sampling != kKvVertexLit) {
    KvSetError(kKvErrorLightSampling, sampling);
    return nullptr;
  }
  const uint32_t present = material->renderIndex;
  // An invalid index becomes geometry 0, which renderIndexFor refuses, so it ends in the same
  // error as a polyline.
  const int32_t geometry = present < kRenderIndexLimit ? geometryOfIndex(present) : 0;
  uint32_t index;
  // Polylines have no light sampling of their own.
  if (geometry == kKvPolyline ||
      !renderIndexFor(material, geometry, uint32_t(sampling - 1), index)) {
    KvSetError(kKvErrorGeometrySampling, present);
    return nullptr;
  }
  material->renderIndex = index;
  markRenderIndex(material);
  return material;
}

// 1.0 and above give 255, below 0 (or NaN) 0; otherwise floor(value x 256)
// rounded down to a multiple of 4.
static uint8_t opacityByte(float value) {
  if (value >= 1.0f) return 255;
  if (!(value >= 0.0f)) return 0;
  const uint32_t fixed = uint32_t(int32_t(double(value) * 65536.0));
  // The largest result below 1.0 is 252, so every such value counts as translucent. For example
  // 0.99 gives 64880, then 253 after the shift, then 252.
  return uint8_t((fixed >> 8) & ~3u);
}

KvMaterial* KvSetMaterialOpacity(KvMaterial* material, float value) {
  if (!kvPresent(material)) return nullptr;
  // The geometry is read before the opacity is stored, so an invalid index leaves the material
  // untouched. Setting the same geometry again then rebuilds the index, moving a solid material
  // between 12 and 14 for instance, and marks the users.
  const int32_t geometry = KvGetMaterialGeometrySampling(material);
  if (geometry == 0) return nullptr;
  material->opacity = opacityByte(value);
  return KvSetMaterialGeometrySampling(material, geometry);
}

KvTexture* KvGetMaterialTexture(const KvMaterial* material) {
  return kvPresent(material) ? material->texture : nullptr;
}

KvMaterial* KvSetMaterialTexture(KvMaterial* material, KvTexture* texture) {
  if (!kvPresent(material)) return nullptr;
  // A texture without a raster is refused before anything changes. A null texture is allowed and
  // makes the material untextured.
  if (texture && !texture->raster) {
    KvSetError(kKvErrorNoRaster);
    return nullptr;
  }
  // One texture for another: the render index stays as it is.
  if (material->texture && texture) {
    material->texture = texture;
    return material;
  }
  // Here a texture is being added or taken away, which moves a solid index between the bases 12
  // and 20. As with the opacity, the geometry is checked first and set again afterwards to rebuild
  // the index and mark the users.
  const int32_t geometry = KvGetMaterialGeometrySampling(material);
  if (geometry == 0) return nullptr;
  material->texture = texture;
  return KvSetMaterialGeometrySampling(material, geometry);
}

// ---------------------------------------------------------------------------
// Modes
// ---------------------------------------------------------------------------

static constexpr int32_t kTextureModeBits =
    kKvMaterialLit | kKvMaterialForeshorten | kKvMaterialFilter;

// Accepts any combination of the texture bits, including none. A bit from outside the group fails
// the whole call, so it cannot disturb the other modes in the same byte.
static bool textureModes(int32_t bits) {
  if ((bits & ~kTextureModeBits) == 0) return true;
  KvSetError(kKvErrorTextureModes, bits);
  return false;
}

static bool materialModes(int32_t bits) {
  if (bits == 0 || bits == kKvMaterialDoubleSided) return true;
  KvSetError(kKvErrorMaterialModes, bits);
  return false;
}

enum class ModeChange { kSet, kAdd, kRemove };

// Sets the bits within the group of mode bits, or adds or removes them.
static KvMaterial* changeModes(KvMaterial* material, int32_t bits, int32_t group,
                               bool (*valid)(int32_t), ModeChange change) {
  if (!kvPresent(material) || !valid(bits)) return nullptr;
  int32_t modes = material->modes;
  switch (change) {
    case ModeChange::kSet:
      // Only the bits of this group are replaced. The texture modes and the material modes share
      // one field, so setting one group must keep the other.
      modes = (modes & ~group) | bits;
      break;
    case ModeChange::kAdd:
      modes |= bits;
      break;
    case ModeChange::kRemove:
      modes &= ~bits;
      break;
  }
  material->modes = uint8_t(modes);
  return material;
}

KvMaterial* KvSetMaterialTextureModes(KvMaterial* material, int32_t bits) {
  return changeModes(material, bits, kTextureModeBits, textureModes, ModeChange::kSet);
}

KvMaterial* KvAddMaterialTextureModes(KvMaterial* material, int32_t bits) {
  return changeModes(material, bits, kTextureModeBits, textureModes, ModeChange::kAdd);
}

KvMaterial* KvRemoveMaterialTextureModes(KvMaterial* material, int32_t bits) {
  return changeModes(material, bits, kTextureModeBits, textureModes, ModeChange::kRemove);
}

KvMaterial* KvSetMaterialModes(KvMaterial* material, int32_t bits) {
  return changeModes(material, bits, kKvMaterialDoubleSided, materialModes, ModeChange::kSet);
}

KvMaterial* KvAddMaterialModes(KvMaterial* material, int32_t bits) {
  return changeModes(material, bits, kKvMaterialDoubleSided, materialModes, ModeChange::kAdd);
}

KvMaterial* KvRemoveMaterialModes(KvMaterial* material, int32_t bits) {
  return changeModes(material, bits, kKvMaterialDoubleSided, materialModes, ModeChange::kRemove);
}

// ---------------------------------------------------------------------------
// What polygons and vertices ask of materials
// ---------------------------------------------------------------------------

void kvAddMaterialReference(KvMaterial* material) { material->references++; }
uint32_t kvGetMaterialReferences(const KvMaterial* material) { return material->references; }

void kvAddMaterialUser(KvMaterial* material, KvPolygon* head) {
  // Appending may return a different array, so the result has to be stored. A null result leaves
  // the old list in place.
  if (KvPointerArray* grown = KvAppendPointer(material->users, head)) material->users = grown;
}

void kvRemoveMaterialUser(KvMaterial* material, KvPolygon* head) {
  KvRemovePointer(material->users, head);
}

static int compareAddresses(const void* a, const void* b) {
  // Compared as integers because the language gives no dependable order for pointers to unrelated
  // objects. The order itself does not matter, only that equal pointers end up side by side.
  const uintptr_t x = uintptr_t(*static_cast<KvMaterial* const*>(a));
  const uintptr_t y = uintptr_t(*static_cast<KvMaterial* const*>(b));
  return x < y ? -1 : x > y ? 1 : 0;
}

// Takes all polygons of one clump off the user lists of their materials in bulk, filtering each
// list once instead of searching it for every polygon. The polygons must still point to their
// clump when this runs, as that is how they are recognised. Reference counts are not changed.
// False means the working array could not be allocated, and then no list has been touched.
bool kvDropClumpMaterialUsers(KvClump* clump) {
  const KvPointerArray* lists[2] = {clump->drawable, clump->split};
  int32_t heads = 0;
  // An upper bound for the working array, since polygons that are not heads or have no material
  // are counted here but skipped below.
  for (const KvPointerArray* list : lists) heads += list ? list->count : 0;
  if (heads == 0) return true;
  auto* materials = static_cast<KvMaterial**>(std::malloc(size_t(heads) * sizeof(KvMaterial*)));
  if (!materials) return false;
  int32_t count = 0;
  for (const KvPointerArray* list : lists)
    for (int32_t i = 0; list && i < list->count; i++) {
      const auto* polygon = static_cast<const KvPolygon*>(list->items[i]);
      if (polygon->head == polygon && polygon->material) materials[count++] = polygon->material;
    }
  std::qsort(materials, size_t(count), sizeof(KvMaterial*), compareAddresses);
  for (int32_t i = 0; i < count; i++) {
    // After the sort, repeats of a material are neighbours, so each list is filtered once.
    if (i > 0 && materials[i] == materials[i - 1]) continue;
    KvPointerArray* users = materials[i]->users;
    int32_t kept = 0;
    // Compacts the list in place and keeps its order. The write position never passes the read
    // position, so no entry is overwritten before it has been looked at.
    for (int32_t k = 0; k < users->count; k++)
      if (static_cast<const KvPolygon*>(users->items[k])->clump != clump)
        users->items[kept++] = users->items[k];
    users->count = kept;
  }
  std::free(materials);
  return true;
}

uint32_t kvGetMaterialRenderIndex(const KvMaterial* material) { return material->renderIndex; }

// The order ambient, diffuse, specular is the one in which polygon lighting passes the three
// values on.
void kvGetMaterialSurface(const KvMaterial* material, float surface[3]) {
  surface[0] = material->ambient;
  surface[1] = material->diffuse;
  surface[2] = material->specular;
}

// ---------------------------------------------------------------------------
// The clump's render-index summary
// ---------------------------------------------------------------------------

// A polygon without a material draws as a default one would.
static uint32_t polygonRenderIndex(const KvPolygon* polygon) {
  return polygon->material ? polygon->material->renderIndex : kSolidTerm;
}

// Clears the stale flag and works out whether all drawable polygons share one index and which
// light samplings occur. Indices 12, 12 and 13 give no common index and a sampling summary of 1 |
// 2 = 3, so KvLightClump lights both polygons and vertices. A clump with nothing to draw counts as
// common with zero summaries, and neither is lit.
void KvUpdateClumpRenderIndex(KvClump* clump) {
  clump->renderIndexStale = 0;
  clump->renderIndexCommon = 1;
  const KvPointerArray* polygons = clump->drawable;
  if (!polygons || polygons->count == 0) {
    clump->commonRenderIndex = 0;
    clump->lightSamplingSummary = 0;
    clump->geometrySummary = 0;
    return;
  }
  const uint32_t first = polygonRenderIndex(static_cast<const KvPolygon*>(polygons->items[0]));
  uint32_t bits = uint32_t(lightOfIndex(first));
  for (int32_t i = 1; i < polygons->count; i++) {
    const uint32_t index = polygonRenderIndex(static_cast<const KvPolygon*>(polygons->items[i]));
    // An index equal to the first adds no new sampling bit and cannot break the agreement.
    if (index == first) continue;
    clump->renderIndexCommon = 0;
    bits |= uint32_t(lightOfIndex(index));
  }
  clump->lightSamplingSummary = bits;
  // These two fields are written only when all indices agree; otherwise they keep their earlier
  // values, so renderIndexCommon has to be consulted first.
  if (clump->renderIndexCommon) {
    clump->commonRenderIndex = first;
    clump->geometrySummary = first < kRenderIndexLimit ? uint32_t(geometryOfIndex(first)) : 0;
  }
}

// ---------------------------------------------------------------------------
// The material stack
// ---------------------------------------------------------------------------

KvMaterial* KvGetCurrentMaterial() {
  // The caller gets no reference of its own: the pointer lasts only as long as the slot or another
  // holder keeps the material.
  return materialStack.slots ? materialStack.slots[materialStack.top] : nullptr;
}

int32_t KvGetMaterialStackDepth() { return materialStack.top; }

static bool growStack() {
  // Grows by half, from 32 to 48 to 72, computed in 64 bits so that the limit check sees the true
  // value and not an overflowed one.
  const int64_t capacity = int64_t(materialStack.capacity) + materialStack.capacity / 2;
  void* grown = capacity <= INT32_MAX
                    ? std::realloc(materialStack.slots, size_t(capacity) * sizeof(KvMaterial*))
                    : nullptr;
  // A failed realloc leaves the old array valid and still in the stack, so nothing is lost.
  if (!grown) {
    KvSetError(kKvErrorNoMemory);
    return false;
  }
  materialStack.slots = static_cast<KvMaterial**>(grown);
  // realloc does not clear the added part, and a push would take any non-null slot for a kept
  // material.
  for (int64_t i = materialStack.capacity; i < capacity; i++) materialStack.slots[i] = nullptr;
  materialStack.capacity = int32_t(capacity);
  return true;
}

// The new top starts as a copy of the material below it. The top index moves only at the very end,
// so a failed push leaves the current material as it was.
KvMaterial* KvPushMaterial() {
  if (!materialStack.slots) {
    KvSetError(kKvErrorNotOpen);
    return nullptr;
  }
  const int32_t top = materialStack.top + 1;
  if (top >= materialStack.capacity && !growStack()) return nullptr;
  // Read after growStack, which may move the array; a slot address taken earlier could be
  // dangling.
  const KvMaterial* below = materialStack.slots[top - 1];
  if (!below) {
    KvSetError(kKvErrorNullArgument);
    return nullptr;
  }
  KvMaterial*& slot = materialStack.slots[top];
  // A kept material is reused only while the slot is all that holds it;
  // one that polygons took up since its pop stays theirs, unchanged.
  if (slot && slot->references > 1) {
    KvDestroyMaterial(slot);
    slot = nullptr;
  }
  if (slot) {
    // An existing record changes its look in place, so it needs the same two marks as a reset. A
    // newly created one has no users to mark.
    copyLook(slot, below);
    markShading(slot);
    markRenderIndex(slot);
  } else {
    KvMaterial* material = KvCreateMaterial();
    if (!material) return nullptr;
    copyLook(material, below);
    slot = material;
  }
  materialStack.top = top;
  return slot;
}

KvMaterial* KvPopMaterial() {
  if (!materialStack.slots) {
    KvSetError(kKvErrorNotOpen);
    return nullptr;
  }
  // The bottom material is never popped. At slot 0 the call just returns it.
  if (materialStack.top > 0) {
    KvMaterial*& slot = materialStack.slots[materialStack.top];
    // A material that polygons use goes on with them; one that nothing else
    // uses stays for the next push.
    if (slot && slot->references > 1) {
      KvDestroyMaterial(slot);
      slot = nullptr;
    }
    materialStack.top--;
  }
  return materialStack.slots[materialStack.top];
}

// Lets the current material be changed without altering the polygons that share it. With a single
// reference the stack is the only holder and no copy is needed.
KvMaterial* KvUnshareCurrentMaterial() {
  KvMaterial* current = KvGetCurrentMaterial();
  if (!kvPresent(current)) return nullptr;
  if (current->references < 2) return current;
  KvMaterial* copy = KvCloneMaterial(current);
  if (!copy) return nullptr;
  // The clone's first reference becomes the slot's own. The slot's reference to the old material
  // is then dropped, and since at least one other holder remains, that only lowers the count.
  materialStack.slots[materialStack.top] = copy;
  KvDestroyMaterial(current);
  return copy;
}

// Drops the stack's reference of every slot from slot 0 up to the first
// empty one (of every slot when all is set).
static void releaseSlots(bool all) {
  for (int32_t i = 0; i < materialStack.capacity; i++) {
    KvMaterial*& slot = materialStack.slots[i];
    if (!slot) {
      if (all) continue;
      break;
    }
    KvDestroyMaterial(slot);
    // Cleared so that a later release cannot drop the same reference twice.
    slot = nullptr;
  }
}

int32_t KvResetMaterialStack() {
  if (!materialStack.slots) {
    KvSetError(kKvErrorNotOpen);
    return 0;
  }
  // Materials kept above an empty slot stay for later pushes.
  releaseSlots(false);
  materialStack.top = 0;
  // If this fails the bottom slot stays null, and pushes are refused until a later reset succeeds.
  materialStack.slots[0] = KvCreateMaterial();
  return materialStack.slots[0] ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Engine open and close
// ---------------------------------------------------------------------------

int32_t KvOpenMaterials() {
  materialPool = KvCreateFreeList("materiallist", int32_t(sizeof(KvMaterial)));
  if (!materialPool) return 0;
  constexpr int32_t kInitialSlots = 32;
  // Zeroed, because an empty slot is recognised by its null pointer.
  auto* slots = static_cast<KvMaterial**>(std::calloc(kInitialSlots, sizeof(KvMaterial*)));
  if (!slots) {
    KvSetError(kKvErrorNoMemory);
    return 0;
  }
  materialStack = {slots, 0, kInitialSlots};
  // Needs the pool created above, and gives slot 0 the material that the first push copies.
  slots[0] = KvCreateMaterial();
  if (!slots[0]) {
    std::free(slots);
    materialStack = {nullptr, 0, 0};
    return 0;
  }
  return 1;
}

int32_t KvCloseMaterials() {
  if (materialStack.slots) {
    // Every slot, kept materials above an empty one included, so that none
    // of their user lists outlives the engine.
    releaseSlots(true);
    std::free(materialStack.slots);
  }
  materialStack = {nullptr, 0, 0};
  // Comes after the slots are released, since destroying a material hands its record back to this
  // pool.
  KvDestroyFreeList(materialPool);
  materialPool = nullptr;
  return 1;
}
