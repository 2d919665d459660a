// Chunk kinds of the look of a model: rasters ("RAST") and raster lists
// ("RALT"), textures ("TEXU") and texture lists ("TELT"), materials
// ("MATR") and material lists ("MALT").
//
// Texture names come from the file. Unless the read's flags forbid it, a
// name is looked up in the top texture dictionary and then read as an image
// file along the search path; a name that is absolute or climbs out with
// ".." is refused (error 43) before any look-up.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/chunkread.h"
#include "platform/hostfile.h"

// ---------------------------------------------------------------------------
// Rasters
// ---------------------------------------------------------------------------

// Bytes of one row of pixels without padding.
static int64_t rowBytes(int64_t width, int32_t depth) {
  const int64_t bits = depth == 15 ? 16 : depth;
  return (bits * width + 7) / 8;
}

// A raster of the device depth from a "RAST" record and its "DATA" block.
// Every row the copy reads must lie in the block: the sizes and the stride
// are checked before the raster is made.
static KvRaster* rasterFromData(const uint32_t* w, const KvChunkData& data) {
  const int32_t width = int32_t(w[0]);
  const int32_t height = int32_t(w[1]);
  const int32_t depth = int32_t(w[2]);
  const int64_t fileStride = int32_t(w[3]);
  // A raster of another depth fails the read without an error code.
  if (uint32_t(depth) != kvEngine->device.depth) return nullptr;
  if (width < 0 || height < 0 || fileStride < 0) {
    KvSetError(kKvErrorOutOfRange);
    return nullptr;
  }
  // Each row needs its pixels; the last one need not have its padding.
  const int64_t row = rowBytes(width, depth);
  if (height > 0 && row > 0) {
    if (fileStride < row) {
      KvSetError(kKvErrorOutOfRange, fileStride);
      return nullptr;
    }
    if ((int64_t(height) - 1) * fileStride + row > int64_t(data.length)) {
      KvSetError(kKvErrorEndOfData, data.length);
      return nullptr;
    }
  }
  KvRaster* raster = KvCreateDeviceRaster(width, height);
  if (!raster) return nullptr;
  if (row > 0) {
    uint8_t* pixels = KvLockRasterPixels(raster);
    const int64_t n = std::min<int64_t>(raster->stride, fileStride);
    for (int64_t y = 0; y < height; y++) {
      const int64_t from = y * fileStride;
      const int64_t copied = std::min<int64_t>(n, int64_t(data.length) - from);
      std::memcpy(pixels + y * raster->stride, data.data + from, size_t(copied));
    }
    KvUnlockRasterPixels(raster, pixels);
  }
  return raster;
}

KvRaster* kvReadRasterBody(KvStream* stream) {
  uint32_t w[4];
  uint32_t length;
  KvChunkData data{};
  if (!kvReadRecord(stream, w, sizeof w) || !kvFindSubChunk(stream, KvTag("DATA")) ||
      !kvReadChunkLength(stream, length) || !kvReadDataChunk(stream, length, &data, 0))
    return nullptr;
  KvRaster* raster = rasterFromData(w, data);
  std::free(data.data);
  return raster;
}

int32_t kvReadRastChunk(KvStream* stream, uint32_t, void* out, uint32_t) {
  KvRaster* raster = kvReadRasterBody(stream);
  if (!raster) return 0;
  *static_cast<KvRaster**>(out) = raster;
  return 1;
}

// The lists of the read context; outside a clump or scene read there are
// none to fill (error 90).
static KvChunkReadContext* currentContext() {
  if (!kvChunkContext) KvSetError(kKvErrorMissingChunk);
  return kvChunkContext;
}

// The record of a list whose entries are records of at least known bytes
// (w0 count, w1 record size): the count, and the bytes to step over after
// each entry's known ones. 0 without a context or a record.
static KvChunkReadContext* beginRecordList(KvStream* stream, uint32_t known, uint32_t* count,
                                           uint64_t* excess) {
  KvChunkReadContext* context = currentContext();
  uint32_t w[3];
  if (!context || !kvReadRecord(stream, w, sizeof w)) return nullptr;
  *count = w[0];
  *excess = w[1] > known ? w[1] - known : 0;
  return context;
}

int32_t kvReadRaltChunk(KvStream* stream, uint32_t, void* out, uint32_t) {
  (void)out;
  KvChunkReadContext* context = currentContext();
  uint32_t w[3];
  if (!context || !kvReadRecord(stream, w, sizeof w)) return 0;
  KvObjectList* list = context->rasters;
  const int32_t first = list->count;
  bool ok = true;
  for (uint32_t i = 0; i < w[0] && ok; i++) {
    uint32_t length;
    KvRaster* raster = nullptr;
    ok = kvFindSubChunk(stream, KvTag("RAST")) && kvReadChunkLength(stream, length) &&
         (raster = kvReadRasterBody(stream)) != nullptr;
    if (ok && !kvAppendObject(list, raster, false)) {
      KvDestroyRaster(raster);
      ok = false;
    }
  }
  if (ok) return 1;
  // The rasters of this list go again, the last first.
  while (list->count > first) KvDestroyRaster(static_cast<KvRaster*>(list->items[--list->count]));
  return 0;
}

// ---------------------------------------------------------------------------
// Textures
// ---------------------------------------------------------------------------

// Names are used for look-ups only when they stay inside the search path.
static bool nameAllowed(const char* name) {
  if (!hostNameEscapes(name)) return true;
  KvSetError(kKvErrorImageNotFound, name);
  return false;
}

// A texture of the name: in the top dictionary, else read from an image
// file; 0 when there is none (the look-up's error is taken again).
static KvTexture* findTextureByName(const char* name) {
  return kvQuietly([name] {
    KvTexture* texture = KvFindNamedTextureInTop(name);
    return texture ? texture : KvReadTexture(name);
  });
}

// The entry that naming the texture would collide with.
static bool topHoldsName(const char* name) {
  const KvTextureDictionary* top = KvGetTopTextureDictionary();
  if (!top) return false;
  for (int32_t i = 0; i < top->count; i++)
    if (top->entries[i].name && KvNamesEqual(top->entries[i].name, name)) return true;
  return false;
}

// Enters a texture built here into the top dictionary: under its name, or
// without one when there is none or the dictionary holds it already.
static bool enterTexture(const char* name, KvTexture* texture) {
  return KvNameTexture(name && !topHoldsName(name) ? name : nullptr, texture) != nullptr;
}

// A texture over the raster, entered into the top dictionary; 0 when the
// raster does not fit or the entry cannot be made (the raster then stays
// the caller's).
static KvTexture* buildTexture(const char* name, KvRaster* raster) {
  KvTexture* texture = KvCreateTextureRecord();
  if (!texture) return nullptr;
  if (!KvSetTextureRaster(texture, raster) || !enterTexture(name, texture)) {
    if (texture->raster == raster) {
      raster->texture = nullptr;
      texture->raster = nullptr;
    }
    KvDestroyTexture(texture);
    return nullptr;
  }
  return texture;
}

KvTexture* kvReadTextureBody(KvStream* stream, uint32_t flags, bool* made) {
  *made = false;
  uint32_t w[4];
  char* name = nullptr;
  if (!kvReadRecord(stream, w, sizeof w) || !kvReadNameChunk(stream, &name)) return nullptr;
  KvRaster* raster = nullptr;
  uint32_t length;
  if (w[0] && (!kvFindSubChunk(stream, KvTag("RAST")) || !kvReadChunkLength(stream, length) ||
               (raster = kvReadRasterBody(stream)) == nullptr)) {
    std::free(name);
    return nullptr;
  }
  KvTexture* texture = nullptr;
  bool ok = true;
  if (name && !(flags & kKvChunkNoTextureLookup)) {
    ok = nameAllowed(name);
    if (ok) texture = findTextureByName(name);
  }
  if (ok && !texture) {
    if (!raster) {
      KvSetError(kKvErrorNoTexture, name);
      ok = false;
    } else if ((texture = buildTexture(name, raster)) != nullptr) {
      raster = nullptr;  // the texture's now
      *made = true;
      const KvTexture* framed = KvSetTextureFrame(texture, int32_t(w[2]));
      // One frame admits only a step of 0: such a texture keeps its step 1.
      if (framed && texture->frameCount == 1)
        kvQuietly([&] { return KvSetTextureFrameStep(texture, int32_t(w[3])); });
      else if (framed)
        framed = KvSetTextureFrameStep(texture, int32_t(w[3]));
      if (!framed) {
        KvDestroyTexture(texture);
        texture = nullptr;
        *made = false;
        ok = false;
      }
    } else {
      ok = false;
    }
  }
  if (raster) KvDestroyRaster(raster);
  std::free(name);
  return ok ? texture : nullptr;
}

int32_t kvReadTexuChunk(KvStream* stream, uint32_t, void* out, uint32_t flags) {
  bool made;
  KvTexture* texture = kvReadTextureBody(stream, flags, &made);
  if (!texture) return 0;
  *static_cast<KvTexture**>(out) = texture;
  return 1;
}

// One "TELT" entry. *made tells whether the texture was built here.
static KvTexture* listTexture(const KvObjectList* rasters, uint32_t rasterIndex, const char* name,
                              uint32_t flags, bool* made) {
  *made = false;
  const bool lookUp = name && !(flags & kKvChunkNoTextureLookup);
  if (lookUp && !nameAllowed(name)) return nullptr;
  // An index past the list counts as none.
  if (auto* raster = static_cast<KvRaster*>(kvListItem(rasters, rasterIndex))) {
    if (lookUp)
      if (KvTexture* found = kvQuietly([name] { return KvFindNamedTextureInTop(name); }))
        return found;
    KvTexture* texture = buildTexture(name, raster);
    *made = texture != nullptr;
    return texture;
  }
  KvTexture* texture = lookUp ? findTextureByName(name) : nullptr;
  if (!texture) KvSetError(kKvErrorNoTexture, name);
  return texture;
}

int32_t kvReadTeltChunk(KvStream* stream, uint32_t, void* out, uint32_t flags) {
  (void)out;
  uint32_t count;
  uint64_t excess;
  KvChunkReadContext* context = beginRecordList(stream, 16, &count, &excess);
  if (!context) return 0;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t record[4];
    char* name = nullptr;
    if (!kvReadWords(stream, record, 4) || !kvSkipBytes(stream, excess) ||
        !kvReadNameChunk(stream, &name))
      return 0;
    bool made;
    KvTexture* texture = listTexture(context->rasters, record[0], name, flags, &made);
    std::free(name);
    if (!texture) return 0;
    // A texture built here goes again when the read fails.
    if (made && !kvAppendObject(context->madeTextures, texture, false)) {
      KvRaster* raster = texture->raster;  // stays in the raster list
      raster->texture = nullptr;
      texture->raster = nullptr;
      KvDestroyTexture(texture);
      return 0;
    }
    if (!kvAppendObject(context->textures, texture, !made)) return 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Materials
// ---------------------------------------------------------------------------

// A material from the 10 words of a "MATR" or "MALT" record. The render
// index selects a device draw slot (16 + index), so one outside 0..63 is
// refused (error 100). The colour, opacity and texture setters then bring
// the index into agreement with the material.
static KvMaterial* buildMaterial(const uint32_t* w, KvTexture* texture) {
  if (w[1] > 63) {
    KvSetError(kKvErrorRenderIndex, w[1]);
    return nullptr;
  }
  KvMaterial* material = KvCreateMaterial();
  if (!material) return nullptr;
  material->renderIndex = w[1];
  material->modes = uint8_t(w[2]);
  const bool ok =
      KvSetMaterialColor(material, kvWordFloat(w[3]), kvWordFloat(w[4]), kvWordFloat(w[5])) &&
      KvSetMaterialOpacity(material, kvWordFloat(w[6])) &&
      KvSetMaterialSurface(material, kvWordFloat(w[7]), kvWordFloat(w[8]), kvWordFloat(w[9])) &&
      KvSetMaterialTexture(material, texture);
  if (ok) return material;
  KvDestroyMaterial(material);
  return nullptr;
}

int32_t kvReadMatrChunk(KvStream* stream, uint32_t, void* out, uint32_t flags) {
  uint32_t w[10];
  if (!kvReadRecord(stream, w, sizeof w)) return 0;
  KvTexture* texture = nullptr;
  bool made = false;
  uint32_t length;
  if (w[0] && (!kvFindSubChunk(stream, KvTag("TEXU")) || !kvReadChunkLength(stream, length) ||
               (texture = kvReadTextureBody(stream, flags, &made)) == nullptr))
    return 0;
  KvMaterial* material = buildMaterial(w, texture);
  if (!material) {
    if (made) KvDestroyTexture(texture);
    return 0;
  }
  *static_cast<KvMaterial**>(out) = material;
  return 1;
}

int32_t kvReadMaltChunk(KvStream* stream, uint32_t, void* out, uint32_t) {
  (void)out;
  uint32_t count;
  uint64_t excess;
  KvChunkReadContext* context = beginRecordList(stream, 40, &count, &excess);
  if (!context) return 0;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t record[10];
    if (!kvReadWords(stream, record, 10) || !kvSkipBytes(stream, excess)) return 0;
    auto* texture = static_cast<KvTexture*>(kvListItem(context->textures, record[0]));
    KvMaterial* material = buildMaterial(record, texture);
    if (!material) return 0;
    if (!kvAppendObject(context->materials, material, false)) {
      KvDestroyMaterial(material);
      return 0;
    }
  }
  context->materialsHeld = 1;
  return 1;
}
