// Textures and texture dictionaries: rasters cut into frames with a current
// frame and a frame step, the stack of dictionaries that hold textures by
// name, the texture loader with its loading options, and texture masks and
// vertex texture coordinates.
#include <cstdlib>
#include <cstring>

#include "engine/arguments.h"
#include "engine/clump.h"
#include "engine/engine.h"
#include "engine/texture.h"
#include "platform/hostfile.h"

// Manages textures, which own a raster divided by height into equal frames, and a stack of
// dictionaries that own textures by name. KvReadTexture first looks through the stack, then reads
// an image, wraps it with KvCreateTexture and files it in the top dictionary. Links run both ways,
// between texture and dictionary and between texture and raster, so code that changes one side has
// to change the other. The pools and the stack are shared by the whole file and exist from
// KvOpenTextures to KvCloseTextures; frame sizes come from the device in kvEngine.
static KvFreeList* texturePool = nullptr;
static KvFreeList* dictionaryPool = nullptr;

// The stack of dictionaries; entry 0 is the base dictionary.
static KvTextureDictionary** dictionaries = nullptr;
// The count never exceeds the capacity, and while textures are open it stays at least 1, because
// the base dictionary cannot be popped.
static int32_t dictionaryCount = 0;
static int32_t dictionaryCapacity = 0;

// Settings that hold from program start, across engine opens.
static int32_t searchMode = kKvTextureSearchAll;
// A set of option bits that KvReadTexture passes on when it loads an image. Changing it affects
// later loads, not textures already made.
static int32_t loadingOptions = kKvImageDefaultOptions;

// Base names longer than this cannot be made (error 44).
static constexpr int32_t kBaseNameMax = 256;

// ---------------------------------------------------------------------------
// Textures
// ---------------------------------------------------------------------------

KvTexture* KvCreateTextureRecord() {
  if (!texturePool) {
    KvSetError(kKvErrorNoMemory);
    return nullptr;
  }
  auto* texture = static_cast<KvTexture*>(KvAllocRecord(texturePool));
  if (!texture) return nullptr;
  *texture = KvTexture{};
  // With a step of 1, KvAdvanceTextureFrame walks the frames in order without further setup; a
  // single frame wraps back to itself.
  texture->frameStep = 1;
  return texture;
}

// Depth 15 occupies two bytes like 16, and a depth without a case of its own counts as four bytes.
static int32_t bytesPerPixel(int32_t depth) {
  switch (depth) {
    case 8:
      return 1;
    case 15:
    case 16:
      return 2;
    case 24:
      return 3;
    default:
      return 4;
  }
}

// The checks all come before the first change, so a refusal leaves both texture and raster as they
// were. On success the texture owns the raster, and a different raster it held before is
// destroyed.
KvTexture* KvSetTextureRaster(KvTexture* texture, KvRaster* raster) {
  if (!kvPresent(texture, raster)) return nullptr;
  const KvDevice& device = kvEngine->device;
  if (uint32_t(raster->width) != device.textureWidth) {
    KvSetError(kKvErrorTextureWidth, raster->width);
    return nullptr;
  }
  // A device without a texture height has no frames to cut.
  if (device.textureHeight == 0 || raster->height < 0 ||
      uint32_t(raster->height) < device.textureHeight) {
    KvSetError(kKvErrorTextureHeight, raster->height);
    return nullptr;
  }
  if (uint32_t(raster->depth) != device.depth) {
    KvSetError(kKvErrorRasterDepth, raster->depth);
    return nullptr;
  }
  // A raster has at most one owner, since two textures would both destroy it. Setting a texture's
  // own raster again is allowed.
  if (raster->texture && raster->texture != texture) {
    KvSetError(kKvErrorRasterOwned);
    return nullptr;
  }
  // The texture's own raster stays; only its frames are counted again.
  if (KvRaster* old = texture->raster; old && old != raster) {
    old->texture = nullptr;
    KvDestroyRaster(old);
  }
  texture->raster = raster;
  raster->texture = texture;
  // The division drops a partial frame at the bottom: height 200 with a texture height of 64 gives
  // 3 frames and leaves 8 rows unused. The height check above guarantees at least 1.
  texture->frameCount = int32_t(uint32_t(raster->height) / device.textureHeight);
  texture->frame = 0;
  texture->texels = raster->pixels;
  return texture;
}

// Takes over the raster only on success. After a failure it still belongs to the caller, which is
// why KvReadTexture destroys it in that case.
KvTexture* KvCreateTexture(KvRaster* raster) {
  if (!kvPresent(raster)) return nullptr;
  KvTexture* texture = KvCreateTextureRecord();
  if (!texture) return nullptr;
  if (!KvSetTextureRaster(texture, raster)) {
    KvFreeRecord(texturePool, texture);
    return nullptr;
  }
  return texture;
}

// Unlinks the texture from its dictionary and raster before the record returns to the pool;
// otherwise the entry would point at a freed record. A part that fails turns the result to 0, but
// the teardown still runs to the end.
int32_t KvDestroyTexture(KvTexture* texture) {
  if (!kvPresent(texture)) return 0;
  int32_t result = 1;
  if (KvTextureDictionary* dictionary = texture->dictionary) {
    const int32_t index = KvFindTextureEntry(texture);
    if (index >= 0)
      KvRemoveTextureEntry(dictionary, index);
    else
      result = 0;
    texture->dictionary = nullptr;
  }
  if (KvRaster* raster = texture->raster) {
    raster->texture = nullptr;
    if (!KvDestroyRaster(raster)) result = 0;
    texture->raster = nullptr;
  }
  KvFreeRecord(texturePool, texture);
  return result;
}

KvRaster* KvGetTextureRaster(const KvTexture* texture) {
  return kvPresent(texture) ? texture->raster : nullptr;
}

int32_t KvGetTextureNumFrames(const KvTexture* texture) {
  return kvPresent(texture) ? texture->frameCount : -1;
}

KvTexture* KvSetTextureFrame(KvTexture* texture, int32_t frame) {
  if (!kvPresent(texture)) return nullptr;
  const KvRaster* raster = texture->raster;
  if (!raster) {
    KvSetError(kKvErrorNoRaster);
    return nullptr;
  }
  if (frame < 0 || frame >= texture->frameCount) {
    KvSetError(kKvErrorTextureFrame, frame);
    return nullptr;
  }
  const KvDevice& device = kvEngine->device;
  // Frames lie one below the other, so a frame starts after all pixels of those before it. With 64
  // by 64 frames at depth 16, frame 2 starts at 64 * 64 * 2 * 2 = 16384 bytes. The 64-bit product
  // keeps tall rasters from overflowing.
  const int64_t offset =
      int64_t(device.textureWidth) * device.textureHeight * frame * bytesPerPixel(raster->depth);
  texture->frame = frame;
  texture->texels = raster->pixels + offset;
  return texture;
}

KvTexture* KvSetTextureFrameStep(KvTexture* texture, int32_t step) {
  if (!kvPresent(texture)) return nullptr;
  // A negative step plays backwards, but its size must stay below the frame count: 4 frames allow
  // -3 to 3, and a single frame allows 0 alone.
  if (!(step > -texture->frameCount && step < texture->frameCount)) {
    KvSetError(kKvErrorTextureFrameStep, step);
    return nullptr;
  }
  texture->frameStep = step;
  return texture;
}

KvTexture* KvAdvanceTextureFrame(KvTexture* texture) {
  if (!kvPresent(texture)) return nullptr;
  // Without a raster there are no frames to wrap round.
  if (!texture->raster || texture->frameCount <= 0) {
    KvSetError(kKvErrorNoRaster);
    return nullptr;
  }
  // The sum is widened so that it cannot overflow. The remainder keeps the sign of the sum, so
  // going backwards needs the correction: frame 0 with step -1 of 4 gives -1 and then 3.
  int64_t frame = (int64_t(texture->frame) + texture->frameStep) % texture->frameCount;
  if (frame < 0) frame += texture->frameCount;
  return KvSetTextureFrame(texture, int32_t(frame));
}

// raster->pixels must already hold the new address when this runs, because KvSetTextureFrame
// derives the frame address from it.
void kvTextureRasterMoved(KvRaster* raster) {
  KvTexture* texture = raster->texture;
  KvSetTextureFrame(texture, texture->frame);
}

// Only the pointer is stored. Destroying the texture does not free what it points to.
KvTexture* KvSetTextureUserData(KvTexture* texture, void* data) {
  if (!kvPresent(texture)) return nullptr;
  texture->userData = data;
  return texture;
}

void* KvGetTextureUserData(const KvTexture* texture) {
  return kvPresent(texture) ? texture->userData : nullptr;
}

// A dark mask pixel: below half brightness in the byte that carries it.
static bool darkMaskPixel(const uint8_t* pixel, int32_t depth) {
  if (depth == 8) return pixel[0] < 128;
  // Five bits hold 0 to 31, so 16 is the halfway mark: a byte of 0x2F gives 15 and is dark, 0x30
  // gives 16 and is not.
  if (depth == 15 || depth == 16) return (pixel[0] & 0x1F) < 16;
  return pixel[1] < 128;
}

// Zeroes the texels under dark mask pixels and leaves the others alone, across all frames of the
// raster. The mask must match the raster's size but may have another depth, as both sides step by
// their own pixel size. Since the raster itself is changed, successive masks add up.
KvTexture* KvApplyTextureMask(KvTexture* texture, const KvRaster* mask) {
  if (!kvPresent(texture, mask)) return nullptr;
  KvRaster* raster = texture->raster;
  if (!raster || mask->width != raster->width || mask->height != raster->height || !mask->pixels ||
      !raster->pixels) {
    KvSetError(kKvErrorColourMask);
    return nullptr;
  }
  const int32_t maskBytes = bytesPerPixel(mask->depth);
  const int32_t texelBytes = bytesPerPixel(raster->depth);
  for (int32_t y = 0; y < raster->height; y++) {
    const uint8_t* in = mask->pixels + int64_t(y) * mask->stride;
    uint8_t* out = raster->pixels + int64_t(y) * raster->stride;
    for (int32_t x = 0; x < raster->width; x++)
      if (darkMaskPixel(in + int64_t(x) * maskBytes, mask->depth))
        std::memset(out + int64_t(x) * texelBytes, 0, size_t(texelBytes));
  }
  raster->flags |= kKvRasterModified;
  return texture;
}

// One coordinate as 16.16, moved 1/256 towards the texel interior.
static int32_t textureCoordinate(float value) {
  // 0 becomes 256 and 1 becomes 65536 - 256 = 65280, so both edges of the unit range land just
  // inside it. The caller's limit of 32 keeps the product at or below 2097152, well within 32
  // bits.
  const int32_t fixed = int32_t(double(value) * 65536.0);
  return value >= 1.0f ? fixed - 256 : fixed + 256;
}

KvClump* KvSetVertexTextureCoordinates(KvClump* clump, int32_t index, float u, float v) {
  if (!kvPresent(clump)) return nullptr;
  // NaN fails these comparisons too.
  if (!(u >= 0.0f && u <= 32.0f && v >= 0.0f && v <= 32.0f)) {
    KvSetError(kKvErrorOutOfRange);
    return nullptr;
  }
  // Vertices are numbered from 1 up to the count, so 0 is refused. As the ranges are checked first
  // too, either both coordinates are stored or neither.
  if (index < 1 || index > KvGetVertexCount(clump->vertices)) {
    KvSetError(kKvErrorVertexIndex, index);
    return nullptr;
  }
  KvVertex* vertex = KvGetVertex(clump->vertices, index);
  vertex->u = textureCoordinate(u);
  vertex->v = textureCoordinate(v);
  vertex->flags |= kKvVertexHasUv;
  return clump;
}

// ---------------------------------------------------------------------------
// Dictionaries
// ---------------------------------------------------------------------------

static KvTextureDictionary* createDictionary() {
  if (!dictionaryPool) {
    KvSetError(kKvErrorNoMemory);
    return nullptr;
  }
  auto* dictionary = static_cast<KvTextureDictionary*>(KvAllocRecord(dictionaryPool));
  if (!dictionary) return nullptr;
  // The starting capacity must be at least 2, because appendEntry grows by half, rounded down, and
  // a capacity of 0 or 1 would never increase.
  dictionary->entries = static_cast<KvTextureEntry*>(std::malloc(8 * sizeof(KvTextureEntry)));
  if (!dictionary->entries) {
    KvSetError(kKvErrorNoMemory);
    KvFreeRecord(dictionaryPool, dictionary);
    return nullptr;
  }
  dictionary->capacity = 8;
  dictionary->count = 0;
  return dictionary;
}

// Destroys every texture of the dictionary and the dictionary; 0 when a
// texture failed to go.
static int32_t destroyDictionary(KvTextureDictionary* dictionary) {
  int32_t result = 1;
  // Working from the last entry down leaves nothing to shift. The removal also clears the
  // texture's dictionary link, so KvDestroyTexture does not search for the entry again.
  while (dictionary->count > 0) {
    KvTexture* texture = KvRemoveTextureEntry(dictionary, dictionary->count - 1);
    if (!KvDestroyTexture(texture)) result = 0;
  }
  std::free(dictionary->entries);
  KvFreeRecord(dictionaryPool, dictionary);
  return result;
}

// Appends an entry (the name already copied); false with error 3.
static bool appendEntry(KvTextureDictionary* dictionary, char* name, KvTexture* texture) {
  if (dictionary->count == dictionary->capacity) {
    // Capacities run 8, 12, 18, 27. The new pointer is kept apart until it is known to be good,
    // since a failed realloc leaves the old array in place and still in use.
    const int64_t capacity = int64_t(dictionary->capacity) + dictionary->capacity / 2;
    void* grown = capacity <= INT32_MAX
                      ? std::realloc(dictionary->entries, size_t(capacity) * sizeof(KvTextureEntry))
                      : nullptr;
    if (!grown) {
      KvSetError(kKvErrorNoMemory);
      return false;
    }
    dictionary->entries = static_cast<KvTextureEntry*>(grown);
    dictionary->capacity = int32_t(capacity);
  }
  // From here on the dictionary owns the name. On the failure path above it does not, so
  // appendNamedEntry frees its copy.
  dictionary->entries[dictionary->count++] = {name, texture};
  texture->dictionary = dictionary;
  return true;
}

// Appends an entry under a private copy of the name (none for a null name).
static bool appendNamedEntry(KvTextureDictionary* dictionary, const char* name,
                             KvTexture* texture) {
  char* copy = name ? kvCopyText(name) : nullptr;
  // A null copy is a failure only when a name was given. An entry without a name is valid, and
  // findEntry passes over it.
  if (name && !copy) return false;
  if (appendEntry(dictionary, copy, texture)) return true;
  std::free(copy);
  return false;
}

// The index of the first entry under the name, or -1.
static int32_t findEntry(const KvTextureDictionary* dictionary, const char* name) {
  for (int32_t i = 0; i < dictionary->count; i++) {
    const char* entryName = dictionary->entries[i].name;
    if (entryName && KvNamesEqual(entryName, name)) return i;
  }
  return -1;
}

// Makes room in the stack before creating the dictionary, so a failed growth leaves no new
// dictionary to undo. KvOpenTextures also uses this for the base dictionary.
int32_t KvPushTextureDictionary() {
  if (!dictionaries) {
    KvSetError(kKvErrorNotOpen);
    return 0;
  }
  if (dictionaryCount == dictionaryCapacity) {
    const int64_t capacity = int64_t(dictionaryCapacity) + dictionaryCapacity / 2;
    void* grown = capacity <= INT32_MAX
                      ? std::realloc(dictionaries, size_t(capacity) * sizeof(KvTextureDictionary*))
                      : nullptr;
    if (!grown) {
      KvSetError(kKvErrorNoMemory);
      return 0;
    }
    dictionaries = static_cast<KvTextureDictionary**>(grown);
    dictionaryCapacity = int32_t(capacity);
  }
  KvTextureDictionary* dictionary = createDictionary();
  if (!dictionary) return 0;
  dictionaries[dictionaryCount++] = dictionary;
  return 1;
}

int32_t KvPopTextureDictionary() {
  // Entry 0 stays until KvCloseTextures, so loading has a dictionary to file into for as long as
  // textures are open.
  if (dictionaryCount <= 1) {
    KvSetError(kKvErrorNothingOpen);
    return 0;
  }
  // The dictionary leaves the stack before its textures are destroyed. Pointers to those textures
  // are dead afterwards.
  return destroyDictionary(dictionaries[--dictionaryCount]);
}

KvTextureDictionary* KvGetTopTextureDictionary() {
  return dictionaryCount > 0 ? dictionaries[dictionaryCount - 1] : nullptr;
}

int32_t KvGetTextureDictionaryDepth() { return dictionaryCount; }

int32_t KvSetTextureSearchMode(int32_t mode) {
  if (mode != kKvTextureSearchTop && mode != kKvTextureSearchAll) {
    KvSetError(kKvErrorTextureSearchMode, mode);
    return 0;
  }
  searchMode = mode;
  return 1;
}

int32_t KvGetTextureSearchMode() { return searchMode; }

// Looks the name's base up in the top `levels` dictionaries, top first.
static KvTexture* findByBaseName(const char* name, int32_t levels) {
  char base[kBaseNameMax];
  if (!KvBaseName(name, base, int32_t(sizeof base))) return nullptr;
  // Stops at the base or after the given number of levels: with 5 dictionaries and 1 level, only
  // index 4 is searched. An empty stack starts at -1 and finds nothing.
  for (int32_t d = dictionaryCount - 1; d >= 0 && d >= dictionaryCount - levels; d--) {
    const int32_t index = findEntry(dictionaries[d], base);
    if (index >= 0) return dictionaries[d]->entries[index].texture;
  }
  return nullptr;
}

KvTexture* KvFindNamedTexture(const char* name) {
  if (!kvPresent(name)) return nullptr;
  // When all dictionaries are searched, a name in an upper one hides the same name further down.
  return findByBaseName(name, searchMode == kKvTextureSearchTop ? 1 : dictionaryCount);
}

// Ignores the search mode, and treats a null name as a plain miss.
KvTexture* KvFindNamedTextureInTop(const char* name) {
  if (!name) return nullptr;
  return findByBaseName(name, 1);
}

// Renames a texture in the dictionary that holds it, or, if it has none, adds it to the top
// dictionary, which then owns it.
KvTexture* KvNameTexture(const char* name, KvTexture* texture) {
  if (!kvPresent(texture)) return nullptr;
  if (KvTextureDictionary* dictionary = texture->dictionary) {
    const int32_t index = KvFindTextureEntry(texture);
    if (index < 0 || !dictionary->entries[index].name) {
      KvSetError(kKvErrorInDictionary);
      return nullptr;
    }
    // The copy is made before the old name is freed, so running out of memory keeps the old name,
    // and the argument may even point at it.
    char* copy = name ? kvCopyText(name) : nullptr;
    if (name && !copy) return nullptr;
    std::free(dictionary->entries[index].name);
    dictionary->entries[index].name = copy;
    return texture;
  }
  KvTextureDictionary* top = KvGetTopTextureDictionary();
  if (!top) {
    KvSetError(kKvErrorNotOpen);
    return nullptr;
  }
  // A name already taken in the top dictionary is refused here, whereas KvAddTextureToDictionary
  // would replace its holder.
  if (name && findEntry(top, name) >= 0) {
    KvSetError(kKvErrorInDictionary, name);
    return nullptr;
  }
  return appendNamedEntry(top, name, texture) ? texture : nullptr;
}

// Accepts a texture that is in no dictionary yet and makes this dictionary its owner. If the name
// is taken, the texture that held it is destroyed, so pointers to that one are dead after the
// call.
KvTexture* KvAddTextureToDictionary(KvTextureDictionary* dictionary, const char* name,
                                    KvTexture* texture) {
  if (!kvPresent(dictionary, texture)) return nullptr;
  if (texture->dictionary) {
    KvSetError(kKvErrorInDictionary);
    return nullptr;
  }
  const int32_t index = name ? findEntry(dictionary, name) : -1;
  if (index >= 0) {
    // The new texture takes over the entry and its name.
    KvTextureEntry& entry = dictionary->entries[index];
    KvTexture* old = entry.texture;
    entry.texture = texture;
    texture->dictionary = dictionary;
    // Unlinked first, because KvDestroyTexture would otherwise search the dictionary for an entry
    // that now belongs to the new texture.
    old->dictionary = nullptr;
    KvDestroyTexture(old);
    return texture;
  }
  return appendNamedEntry(dictionary, name, texture) ? texture : nullptr;
}

// Compares addresses, so entries without a name are found as well. The index holds only until a
// removal shifts the entries behind it.
int32_t KvFindTextureEntry(const KvTexture* texture) {
  if (!kvPresent(texture)) return -1;
  const KvTextureDictionary* dictionary = texture->dictionary;
  if (!dictionary) return -1;
  for (int32_t i = 0; i < dictionary->count; i++)
    if (dictionary->entries[i].texture == texture) return i;
  return -1;
}

// Hands the texture back alive, and the caller then has to destroy it or file it elsewhere. The
// remaining entries keep their order.
KvTexture* KvRemoveTextureEntry(KvTextureDictionary* dictionary, int32_t index) {
  if (!kvPresent(dictionary)) return nullptr;
  if (index < 0 || index >= dictionary->count) return nullptr;
  KvTextureEntry& entry = dictionary->entries[index];
  // Saved now because the memmove below overwrites this entry with its successor.
  KvTexture* texture = entry.texture;
  std::free(entry.name);
  texture->dictionary = nullptr;
  // Removing index 1 of 5 moves 5 - 1 - 1 = 3 entries down; removing the last moves none.
  std::memmove(&dictionary->entries[index], &dictionary->entries[index + 1],
               size_t(dictionary->count - index - 1) * sizeof(KvTextureEntry));
  dictionary->count--;
  return texture;
}

// Returns a texture already known under the base name, or loads one that the top dictionary then
// owns. Two paths with the same base name therefore share one texture while the search reaches it.
KvTexture* KvReadTexture(const char* name) {
  if (!kvPresent(name)) return nullptr;
  // Texture names come from data: they are looked up inside the search path
  // only, never as absolute names or climbing out with "..".
  if (hostNameEscapes(name)) {
    KvSetError(kKvErrorImageNotFound, name);
    return nullptr;
  }
  char base[kBaseNameMax];
  if (!KvBaseName(name, base, int32_t(sizeof base))) return nullptr;
  if (KvTexture* known = KvFindNamedTexture(name)) return known;
  KvTextureDictionary* top = KvGetTopTextureDictionary();
  // Tested before the image is read, so no loaded raster has to be thrown away for want of a
  // dictionary.
  if (!top) {
    KvSetError(kKvErrorNotOpen);
    return nullptr;
  }
  KvRaster* raster = KvReadDeviceImage(name, loadingOptions);
  if (!raster) return nullptr;
  const KvDevice& device = kvEngine->device;
  if (uint32_t(raster->width) != device.textureWidth || raster->height < 0 ||
      uint32_t(raster->height) < device.textureHeight) {
    KvSetError(uint32_t(raster->width) != device.textureWidth ? kKvErrorTextureWidth
                                                              : kKvErrorTextureHeight);
    // Until KvCreateTexture succeeds the raster belongs to this function, which has to destroy it
    // on failure. Afterwards KvDestroyTexture takes it along.
    KvDestroyRaster(raster);
    return nullptr;
  }
  KvTexture* texture = KvCreateTexture(raster);
  if (!texture) {
    KvDestroyRaster(raster);
    return nullptr;
  }
  // Filed under the base because that is what lookups compare. The lookup above covered the top
  // dictionary in either search mode, so no existing entry is replaced.
  if (!KvAddTextureToDictionary(top, base, texture)) {
    KvDestroyTexture(texture);
    return nullptr;
  }
  return texture;
}

// ---------------------------------------------------------------------------
// Loading options
// ---------------------------------------------------------------------------

static bool twoValued(int32_t setting) {
  // Settings are 1 and 2, not 0 and 1. For gamma and the index offset 2 means on, while for
  // conversion 1 means that indices are kept.
  if (setting == 1 || setting == 2) return true;
  KvSetError(kKvErrorSwitch, setting);
  return false;
}

// Options that convert an image cannot be combined with keeping its indices.
static void leaveIndexKeeping() {
  // Puts the whole option set back to the defaults, not just the one bit, so callers do this
  // before setting their own bit.
  if (loadingOptions & kKvImageKeepIndices) loadingOptions = kKvImageDefaultOptions;
}

int32_t KvSetTextureConversion(int32_t setting) {
  if (!twoValued(setting)) return 0;
  // Both settings replace the complete option set, including earlier gamma, dithering and offset
  // choices, so this belongs before the other setters.
  loadingOptions = setting == 1 ? kKvImageKeepIndices : kKvImageDefaultOptions;
  return 1;
}

int32_t KvGetTextureConversion() { return (loadingOptions & kKvImageKeepIndices) ? 1 : 2; }

int32_t KvSetTextureGammaCorrection(int32_t setting) {
  if (!twoValued(setting)) return 0;
  if (setting == 2) {
    leaveIndexKeeping();
    loadingOptions |= kKvImageGamma;
  } else {
    loadingOptions &= ~kKvImageGamma;
  }
  return 1;
}

int32_t KvGetTextureGammaCorrection() { return (loadingOptions & kKvImageGamma) ? 2 : 1; }

int32_t KvSetTextureIndexOffset(int32_t setting) {
  if (!twoValued(setting)) return 0;
  if (setting == 2) {
    // The offset applies to kept indices, so switching it on brings index keeping with it. If
    // indices are kept already, the other bits stay; otherwise the conversion options are dropped.
    if (loadingOptions & kKvImageKeepIndices)
      loadingOptions |= kKvImageIndexOffset;
    else
      loadingOptions = kKvImageKeepIndices | kKvImageIndexOffset;
  } else {
    loadingOptions &= ~kKvImageIndexOffset;
  }
  return 1;
}

int32_t KvGetTextureIndexOffset() { return (loadingOptions & kKvImageIndexOffset) ? 2 : 1; }

int32_t KvSetTextureDithering(int32_t mode) {
  // Both bits are cleared before one is set, so a mode change leaves at most one of them.
  constexpr int32_t dithers = kKvImageDitherTrueColour | kKvImageDitherAll;
  switch (mode) {
    case 1:
      leaveIndexKeeping();
      loadingOptions = (loadingOptions & ~dithers) | kKvImageDitherAll;
      return 1;
    case 2:
      loadingOptions &= ~dithers;
      return 1;
    case 3:
      leaveIndexKeeping();
      loadingOptions = (loadingOptions & ~dithers) | kKvImageDitherTrueColour;
      return 1;
    default:
      KvSetError(kKvErrorTextureLoadMode, mode);
      return 0;
  }
}

int32_t KvGetTextureDithering() {
  const bool trueColour = (loadingOptions & kKvImageDitherTrueColour) != 0;
  const bool all = (loadingOptions & kKvImageDitherAll) != 0;
  // KvSetTextureDithering does not produce both bits together, but KvSetTextureOptions stores its
  // value unchecked and can. No mode describes that state, hence 0.
  if (trueColour && all) return 0;
  if (trueColour) return 3;
  return all ? 1 : 2;
}

int32_t KvGetTextureOptions() { return loadingOptions; }
void KvSetTextureOptions(int32_t options) { loadingOptions = options; }

// ---------------------------------------------------------------------------
// Engine open and close
// ---------------------------------------------------------------------------

int32_t KvOpenTextures() {
  texturePool = KvCreateFreeList("texturelist", int32_t(sizeof(KvTexture)));
  dictionaryPool = KvCreateFreeList("texturedictlist", int32_t(sizeof(KvTextureDictionary)));
  if (!texturePool || !dictionaryPool) return 0;
  dictionaries = static_cast<KvTextureDictionary**>(std::malloc(4 * sizeof(KvTextureDictionary*)));
  if (!dictionaries) return 0;
  dictionaryCapacity = 4;
  dictionaryCount = 0;
  // Puts the base dictionary at entry 0. If that fails, KvCloseTextures copes with the empty stack
  // and releases the array and both pools.
  if (!KvPushTextureDictionary()) {
    KvCloseTextures();
    return 0;
  }
  return 1;
}

// Dictionaries go before the pools, because destroying them returns their records and those of
// their textures there. The pointers end up null, so creating or pushing fails with an error until
// the next open.
int32_t KvCloseTextures() {
  int32_t result = 1;
  while (dictionaryCount > 0)
    if (!destroyDictionary(dictionaries[--dictionaryCount])) result = 0;
  std::free(dictionaries);
  dictionaries = nullptr;
  dictionaryCapacity = 0;
  KvDestroyFreeList(texturePool);
  KvDestroyFreeList(dictionaryPool);
  texturePool = dictionaryPool = nullptr;
  return result;
}
