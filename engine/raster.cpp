// Rasters: the engine's pixel buffers, with pixels owned by the engine, by the
// device, or by the caller.
#include <cstdlib>
#include <cstring>

#include "engine/kv.h"
#include "engine/texture.h"

// Creates, wraps, duplicates and frees pixel buffers, whose records all come from this one free
// list. KvOpenRasters has to run before a raster can be made, since newRecord fails while the list
// is null. Two flags on a record, caller memory and device pixels, decide who releases its pixels;
// with neither set they are a heap block that KvDestroyRaster frees. A raster attached to a
// texture can be neither destroyed nor given a different stride.
static KvFreeList* rasterList = nullptr;

int32_t KvOpenRasters() {
  rasterList = KvCreateFreeList("rasterlist", int32_t(sizeof(KvRaster)));
  return rasterList ? 1 : 0;
}

int32_t KvCloseRasters() {
  KvDestroyFreeList(rasterList);
  rasterList = nullptr;
  return 1;
}

// Rounds the row's bits up to whole bytes, then to a multiple of four. Depth 15 is stored in 16
// bits, so a width of 3 gives 48 bits, 6 bytes and a stride of 8.
int64_t KvRasterStride(int64_t width, int32_t depth) {
  int64_t bits = depth == 15 ? 16 : depth;
  return ((bits * width + 7) / 8 + 3) & ~int64_t(3);
}

// A record with no pixels, flags 9 (modified, row addresses changed).
static KvRaster* newRecord() {
  if (!rasterList) {
    KvSetError(kKvErrorNoMemory);
    return nullptr;
  }
  auto* r = static_cast<KvRaster*>(KvAllocRecord(rasterList));
  if (!r) return nullptr;
  *r = KvRaster{};
  r->flags = kKvRasterModified | kKvRasterRowsChanged;
  return r;
}

KvRaster* KvCreateRaster(int32_t width, int32_t height, int32_t depth) {
  if (width < 0 || height < 0 || depth < 0) {
    KvSetError(kKvErrorNoMemory, width, height, depth);
    return nullptr;
  }
  int64_t stride = KvRasterStride(width, depth);
  int64_t bytes = stride * height;
  // The sizes are formed in 64 bits so that this test sees the real values before they are
  // narrowed to the record's 32-bit stride.
  if (stride > INT32_MAX || bytes > kKvRasterMaxBytes) {
    KvSetError(kKvErrorNoMemory, bytes);
    return nullptr;
  }
  KvRaster* r = newRecord();
  if (!r) return nullptr;
  // With a zero width, height or depth no block is allocated: the raster is still made, with null
  // pixels.
  if (bytes > 0) {
    r->pixels = static_cast<uint8_t*>(std::calloc(size_t(bytes), 1));
    if (!r->pixels) {
      KvFreeRecord(rasterList, r);
      KvSetError(kKvErrorNoMemory, bytes);
      return nullptr;
    }
  }
  r->width = width;
  r->height = height;
  r->depth = depth;
  r->stride = int32_t(stride);
  return r;
}

KvRaster* KvCreateDeviceRaster(int32_t width, int32_t height) {
  return KvCreateRaster(width, height, int32_t(kvEngine->device.depth));
}

// The pixels stay the caller's and must outlive their use here; the flag set below keeps
// KvDestroyRaster from freeing them. The depth is taken from the device, so the memory must
// already be in that format.
KvRaster* KvCreateRasterOnMemory(int32_t width, int32_t height, int32_t stride, uint8_t* pixels) {
  KvRaster* r = newRecord();
  if (!r) return nullptr;
  r->pixels = pixels;
  r->width = width;
  r->height = height;
  r->depth = int32_t(kvEngine->device.depth);
  r->stride = stride;
  r->flags |= kKvRasterCallerMemory | kKvRasterRowsChanged;
  return r;
}

int32_t KvSetRasterMemory(KvRaster* raster, int32_t stride, uint8_t* pixels) {
  if (!raster) {
    KvSetError(kKvErrorNullArgument);
    return 0;
  }
  if (!(raster->flags & kKvRasterCallerMemory)) {
    KvSetError(kKvErrorNotCallerMemory);
    return 0;
  }
  // The texture is tied to the row length, so only the address may change while one is attached.
  if (raster->texture && stride != raster->stride) {
    KvSetError(kKvErrorTextureWidth);
    return 0;
  }
  raster->stride = stride;
  raster->pixels = pixels;
  raster->flags |= kKvRasterRowsChanged;
  // Called last, so that the texture finds the new address already in the record.
  if (raster->texture) kvTextureRasterMoved(raster);
  return 1;
}

KvRaster* KvDuplicateRaster(const KvRaster* raster) {
  if (!raster) {
    KvSetError(kKvErrorNullArgument);
    return nullptr;
  }
  KvRaster* copy = newRecord();
  if (!copy) return nullptr;
  // A source without pixels yields a blank record: not even its size, palette or user data is
  // carried over.
  if (raster->stride == 0 || !raster->pixels) return copy;
  // Rows are copied one by one into a block of |stride| x height bytes, so a
  // source whose rows run towards lower addresses (negative stride) is read
  // where its rows really are; the copy's rows run forwards.
  const int64_t rowBytes = raster->stride < 0 ? -int64_t(raster->stride) : raster->stride;
  const int64_t height = raster->height > 0 ? raster->height : 0;
  const int64_t bytes = rowBytes * height;
  uint8_t* pixels = nullptr;
  if (bytes > 0) {
    pixels = static_cast<uint8_t*>(std::malloc(size_t(bytes)));
    if (!pixels) {
      KvFreeRecord(rasterList, copy);
      KvSetError(kKvErrorNoMemory, bytes);
      return nullptr;
    }
    for (int64_t y = 0; y < height; y++)
      std::memcpy(pixels + y * rowBytes, raster->pixels + y * int64_t(raster->stride),
                  size_t(rowBytes));
  }
  // A palette without a positive size is shared by pointer instead of copied. KvDestroyRaster
  // tests the same size, so neither raster frees it.
  uint8_t* palette = raster->palette;
  if (raster->paletteSize > 0 && raster->palette) {
    palette = static_cast<uint8_t*>(std::malloc(size_t(raster->paletteSize)));
    if (!palette) {
      std::free(pixels);
      KvFreeRecord(rasterList, copy);
      KvSetError(kKvErrorNoMemory, raster->paletteSize);
      return nullptr;
    }
    std::memcpy(palette, raster->palette, size_t(raster->paletteSize));
  }
  // The source's flags are not copied: the new pixels are a heap block even if the source's belong
  // to the caller or the device, and are freed as such.
  copy->pixels = pixels;
  copy->width = raster->width;
  copy->height = raster->height;
  copy->depth = raster->depth;
  copy->stride = int32_t(rowBytes);
  copy->userData = raster->userData;
  copy->palette = palette;
  copy->paletteSize = raster->paletteSize;
  return copy;
}

int32_t KvDestroyRaster(KvRaster* raster) {
  if (!raster) {
    KvSetError(kKvErrorNullArgument);
    return 0;
  }
  if (raster->texture) {
    KvSetError(kKvErrorRasterOwned);
    return 0;
  }
  if (raster->palette && raster->paletteSize > 0) std::free(raster->palette);
  if (raster->flags & kKvRasterDevicePixels) {
    // Device memory never goes back to the heap directly.
    if (kvEngine->device.freeRasterPixels) kvEngine->device.freeRasterPixels(raster);
  } else if (!(raster->flags & kKvRasterCallerMemory)) {
    std::free(raster->pixels);
  }
  KvFreeRecord(rasterList, raster);
  return 1;
}

uint8_t* KvLockRasterPixels(KvRaster* raster) {
  if (!raster) {
    KvSetError(kKvErrorNullArgument);
    return nullptr;
  }
  // Every lock counts as a change, even if the caller only reads, and no lock count is kept, so
  // unlocking has nothing to undo.
  raster->flags |= kKvRasterModified;
  return raster->pixels;
}

KvRaster* KvUnlockRasterPixels(KvRaster* raster, uint8_t*) { return raster; }

KvRaster* KvSetRasterUserData(KvRaster* raster, void* data) {
  if (!raster) {
    KvSetError(kKvErrorNullArgument);
    return nullptr;
  }
  raster->userData = data;
  return raster;
}

void* KvGetRasterUserData(const KvRaster* raster) {
  if (!raster) {
    KvSetError(kKvErrorNullArgument);
    return nullptr;
  }
  return raster->userData;
}

// Shared body of the four getters below, which pass the member to read; a null raster sets the
// error and gives -1.
static int32_t field(const KvRaster* raster, int32_t KvRaster::*member) {
  if (!raster) {
    KvSetError(kKvErrorNullArgument);
    return -1;
  }
  return raster->*member;
}

int32_t KvGetRasterWidth(const KvRaster* raster) { return field(raster, &KvRaster::width); }
int32_t KvGetRasterHeight(const KvRaster* raster) { return field(raster, &KvRaster::height); }
int32_t KvGetRasterDepth(const KvRaster* raster) { return field(raster, &KvRaster::depth); }
int32_t KvGetRasterStride(const KvRaster* raster) { return field(raster, &KvRaster::stride); }
