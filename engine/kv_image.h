// Lantern Fjord engine interface: rasters, image files, textures and materials.
// Included at the end of engine/kv.h; include that header.
#pragma once

#include "engine/kv.h"

// ---------------------------------------------------------------------------
// Rasters
// ---------------------------------------------------------------------------

struct KvRaster {
  uint8_t* pixels;  // row 0
  int32_t width;
  int32_t height;
  int32_t depth;   // bits per pixel
  int32_t stride;  // bytes from one row to the next (may be negative)
  void* backEnd;   // the display device's record for a camera raster
  void* userData;
  uint8_t* palette;  // heap copy of an image file's palette, or 0
  int32_t paletteSize;
  KvTexture* texture;  // owning texture, or 0
  uint32_t flags;
};

// Raster flags.
enum : uint32_t {
  kKvRasterModified = 1,      // set by a lock
  kKvRasterDevicePixels = 2,  // freed through the device's freeRasterPixels
  kKvRasterCallerMemory = 4,  // the engine never frees the pixels
  kKvRasterRowsChanged = 8,   // created or re-pointed: row tables are stale
};

// The largest pixel block a raster may have. Larger sizes are refused with
// error 3 rather than attempted, so that a size read from a file cannot ask
// for an absurd allocation.
constexpr int64_t kKvRasterMaxBytes = int64_t(1) << 26;

// Bytes per row: ((depth, with 15 counted as 16) x width + 7) / 8, rounded up
// to a multiple of 4. Computed in 64 bits; the caller checks the range.
int64_t KvRasterStride(int64_t width, int32_t depth);

// Stride by the rule; stride x height bytes of zeroed pixels (none when that
// is 0). Negative sizes, or more than kKvRasterMaxBytes, are error 3.
KvRaster* KvCreateRaster(int32_t width, int32_t height, int32_t depth);
KvRaster* KvCreateDeviceRaster(int32_t width, int32_t height);
// A raster of the device depth over the caller's memory (never freed here).
KvRaster* KvCreateRasterOnMemory(int32_t width, int32_t height, int32_t stride, uint8_t* pixels);
int32_t KvSetRasterMemory(KvRaster* raster, int32_t stride, uint8_t* pixels);
KvRaster* KvDuplicateRaster(const KvRaster* raster);
int32_t KvDestroyRaster(KvRaster* raster);
uint8_t* KvLockRasterPixels(KvRaster* raster);
KvRaster* KvUnlockRasterPixels(KvRaster* raster, uint8_t* pixels);
KvRaster* KvSetRasterUserData(KvRaster* raster, void* data);
void* KvGetRasterUserData(const KvRaster* raster);
int32_t KvGetRasterWidth(const KvRaster* raster);
int32_t KvGetRasterHeight(const KvRaster* raster);
int32_t KvGetRasterDepth(const KvRaster* raster);
int32_t KvGetRasterStride(const KvRaster* raster);
int32_t KvOpenRasters();
int32_t KvCloseRasters();

// ---------------------------------------------------------------------------
// Image files
// ---------------------------------------------------------------------------

// Options word of an image read.
enum : int32_t {
  kKvImageDitherTrueColour = 1,  // conversion dithers 24-bit images
  kKvImageDitherAll = 2,         // conversion dithers every image
  kKvImageResample = 4,          // area-average to the device texture size
  kKvImageKeepIndices = 8,       // no conversion: the file's 8-bit indices
  kKvImageGamma = 16,            // conversion decodes gamma
  kKvImageIndexOffset = 32,      // with 8: move indices into the settable range
  kKvImageDefaultOptions = 21,
};

// Read mode of the row stages.
enum : int32_t {
  kKvReadResample = 1,
  kKvReadBottomUp = 2,
  kKvReadSwapRedBlue = 4,
};

// Bytes of the palette copy an image raster carries: 256 red, green, blue.
constexpr int32_t kKvImagePaletteBytes = 768;
// Widths and heights of image files are at most this, so that 16.16 steps
// over them fit in 32 bits.
constexpr int32_t kKvImageMaxSide = 32767;

// The name, then the name with ".ras", ".tex", ".env", ".bmp" and ".rle"
// (only when it has no extension), each looked up along the search path. The
// name comes from data: an absolute name or one with ".." is not looked up.
const char* KvFindImageFile(const char* name);
// A new raster of depth 8 or 24 with a 768-byte palette copy.
KvRaster* KvReadImageFile(const char* name, int32_t options);
// The same for a file already open for binary reading (read from its current
// position; the caller closes it).
KvRaster* KvDecodeImageFile(FILE* file, int32_t options);
KvRaster* KvReadDeviceImage(const char* name, int32_t options);
KvRaster* KvConvertImage(const char* name, int32_t options, int32_t maskFlag);
KvRaster* KvReadMaskImage(const char* name);

// The row stages. row holds one row of the file and has room for 3 x width
// bytes (plus the file row when that is longer); it is expanded in place.
// The first row decides the raster's depth (while it is 0) and its pixels
// (while it has none).
int32_t KvExpandImageRow(uint8_t* row, int32_t width, int32_t bits, KvRaster* raster,
                         int32_t readMode);
int32_t KvStoreImageRow(const uint8_t* row, int32_t width, int32_t height, int32_t rowIndex,
                        KvRaster* raster, int32_t readMode);
// Reads count bytes and reverses the byte order of each unit of 2 or 4 bytes
// (unit 1: unchanged; other units: error 105 and nothing read). Bytes read.
int32_t KvReadSwappedWords(FILE* file, void* buffer, int32_t count, int32_t unit);

// ---------------------------------------------------------------------------
// Materials (record; the operations come with the material code)
// ---------------------------------------------------------------------------

// Material modes: the texture modes lit, foreshorten and filter, and the one
// material mode, double-sided.
enum : uint8_t {
  kKvMaterialLit = 1,
  kKvMaterialForeshorten = 2,
  kKvMaterialFilter = 4,
  kKvMaterialDoubleSided = 8,
};

struct KvMaterial {
  uint32_t renderIndex;   // 0..63; selects the device draw slot
  uint8_t opacity;        // 255 opaque, else a multiple of 4
  uint32_t deviceColour;  // what colourFromRgb gave for the last colour set
  float ambient, diffuse, specular;
  uint8_t modes;
  KvTexture* texture;
  KvPointerArray* users;  // the polygons (group heads) that use it
  uint32_t references;
};

// The material stack: its top is the current material, which new polygons
// take.
KvMaterial* KvPushMaterial();
int32_t KvPopMaterial();
KvMaterial* KvSetMaterialColor(KvMaterial* material, float red, float green, float blue);
