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
// Textures and texture dictionaries
// ---------------------------------------------------------------------------

struct KvTextureDictionary;

// A raster of the device texture width cut into frames of the device texture
// height stacked vertically; one frame is current.
struct KvTexture {
  KvTextureDictionary* dictionary;  // the dictionary that holds it, or 0
  uint8_t* texels;                  // the current frame's first texel
  int32_t frameCount;
  int32_t frame;      // current frame, 0-based
  int32_t frameStep;  // frames moved by KvAdvanceTextureFrame; 1 when created
  KvRaster* raster;   // 0 until one is given
  void* userData;
};

struct KvTextureEntry {
  char* name;  // a private heap copy, or 0 for an entry without a name
  KvTexture* texture;
};

struct KvTextureDictionary {
  KvTextureEntry* entries;
  int32_t capacity;
  int32_t count;
};

// Name look-ups: only the top dictionary, or every dictionary from the top down.
enum : int32_t { kKvTextureSearchTop = 1, kKvTextureSearchAll = 2 };

KvTexture* KvCreateTextureRecord();
// The raster must be the device texture width, at least one frame tall, of
// the device depth, and belong to no other texture. A different old raster
// is destroyed; the frames are counted again and frame 0 is selected.
KvTexture* KvSetTextureRaster(KvTexture* texture, KvRaster* raster);
// A new texture over the raster; 0 when the raster does not fit (the raster
// stays the caller's).
KvTexture* KvCreateTexture(KvRaster* raster);
// Removes the texture from its dictionary and destroys it with its raster; 0
// when a part of that failed (the rest is still done).
int32_t KvDestroyTexture(KvTexture* texture);
KvRaster* KvGetTextureRaster(const KvTexture* texture);
int32_t KvGetTextureNumFrames(const KvTexture* texture);
KvTexture* KvSetTextureFrame(KvTexture* texture, int32_t frame);
KvTexture* KvSetTextureFrameStep(KvTexture* texture, int32_t step);
// frame := (frame + step) modulo frames, in 0..frames-1.
KvTexture* KvAdvanceTextureFrame(KvTexture* texture);
KvTexture* KvSetTextureUserData(KvTexture* texture, void* data);
void* KvGetTextureUserData(const KvTexture* texture);
// Every texel whose mask pixel is dark becomes 0 (transparent). The mask has
// the size of the texture's raster.
KvTexture* KvApplyTextureMask(KvTexture* texture, const KvRaster* mask);
// u and v in 0..32 (texture widths), stored as 16.16 moved 1/256 towards the
// texel interior.
KvClump* KvSetVertexTextureCoordinates(KvClump* clump, int32_t index, float u, float v);

int32_t KvPushTextureDictionary();
// The base dictionary is never popped (error 34); a popped dictionary's
// textures are destroyed.
int32_t KvPopTextureDictionary();
KvTextureDictionary* KvGetTopTextureDictionary();
int32_t KvGetTextureDictionaryDepth();
int32_t KvSetTextureSearchMode(int32_t mode);
int32_t KvGetTextureSearchMode();
// By base name, ignoring letter case, per the search mode; absence is no error.
KvTexture* KvFindNamedTexture(const char* name);
KvTexture* KvFindNamedTextureInTop(const char* name);
// Enters the texture in the top dictionary (or renames its entry).
KvTexture* KvNameTexture(const char* name, KvTexture* texture);
// A same-named texture of the dictionary is destroyed and replaced.
KvTexture* KvAddTextureToDictionary(KvTextureDictionary* dictionary, const char* name,
                                    KvTexture* texture);
int32_t KvFindTextureEntry(const KvTexture* texture);
KvTexture* KvRemoveTextureEntry(KvTextureDictionary* dictionary, int32_t index);
// A known texture of the name's base, or the image file read with the
// loading options and entered in the top dictionary under the base name.
KvTexture* KvReadTexture(const char* name);

// Loading options (two-valued settings: 1 off, 2 on).
int32_t KvSetTextureConversion(int32_t setting);
int32_t KvGetTextureConversion();
int32_t KvSetTextureGammaCorrection(int32_t setting);
int32_t KvGetTextureGammaCorrection();
int32_t KvSetTextureIndexOffset(int32_t setting);
int32_t KvGetTextureIndexOffset();
// 1 dither every image, 2 dither none, 3 dither true-colour images.
int32_t KvSetTextureDithering(int32_t mode);
int32_t KvGetTextureDithering();
// The options word itself, which model building saves and restores.
int32_t KvGetTextureOptions();
void KvSetTextureOptions(int32_t options);
int32_t KvOpenTextures();
int32_t KvCloseTextures();

// ---------------------------------------------------------------------------
// Materials
// ---------------------------------------------------------------------------

// Material modes: the texture modes lit, foreshorten and filter, and the one
// material mode, double-sided.
enum : uint8_t {
  kKvMaterialLit = 1,
  kKvMaterialForeshorten = 2,
  kKvMaterialFilter = 4,
  kKvMaterialDoubleSided = 8,
};

// Geometry sampling and light sampling.
enum : int32_t {
  kKvPointCloud = 1,
  kKvWireframe = 2,
  kKvPolyline = 3,
  kKvSolid = 4,
};
enum : int32_t { kKvFacetLit = 1, kKvVertexLit = 2 };

// The render index selects the device draw slot: light sampling (facet 0,
// vertex 1) plus the geometry term (point cloud 0, wireframe 4, polyline 8,
// solid 12; a translucent solid adds 2; a textured solid takes 20 for 12).
struct KvMaterial {
  uint32_t renderIndex;              // 0..63; always agrees with the fields below
  uint8_t opacity;                   // 255 opaque, else a multiple of 4
  uint32_t deviceColour;             // what colourFromRgb gave for the last colour set
  float ambient, diffuse, specular;  // 0..1
  uint8_t modes;
  KvTexture* texture;
  KvPointerArray* users;  // the polygons (group heads) that use it
  uint32_t references;    // the creator's (or stack slot's), and one per polygon
};

KvMaterial* KvCreateMaterial();
// A copy of the look (not the users), with one reference.
KvMaterial* KvCloneMaterial(KvMaterial* material);
KvMaterial* KvResetMaterial(KvMaterial* material);
// Drops one reference; the last one frees the material.
int32_t KvDestroyMaterial(KvMaterial* material);
// Components 0..1 (1.0 and above give 65535 in 16.16); users are not marked.
KvMaterial* KvSetMaterialColor(KvMaterial* material, float red, float green, float blue);
KvMaterial* KvSetMaterialColorV(KvMaterial* material, const float* rgb);
// Coefficients are clamped to 0..1.
KvMaterial* KvSetMaterialSurface(KvMaterial* material, float ambient, float diffuse,
                                 float specular);
KvMaterial* KvSetMaterialAmbient(KvMaterial* material, float value);
KvMaterial* KvSetMaterialDiffuse(KvMaterial* material, float value);
KvMaterial* KvSetMaterialSpecular(KvMaterial* material, float value);
float KvGetMaterialAmbient(const KvMaterial* material);
KvTexture* KvGetMaterialTexture(const KvMaterial* material);
// 0 removes the texture; a texture without a raster is refused (error 107).
KvMaterial* KvSetMaterialTexture(KvMaterial* material, KvTexture* texture);
KvMaterial* KvSetMaterialGeometrySampling(KvMaterial* material, int32_t sampling);
KvMaterial* KvSetMaterialLightSampling(KvMaterial* material, int32_t sampling);
// 1.0 and above give 255, else floor(value x 256) down to a multiple of 4.
KvMaterial* KvSetMaterialOpacity(KvMaterial* material, float value);
KvMaterial* KvSetMaterialTextureModes(KvMaterial* material, int32_t bits);
KvMaterial* KvAddMaterialTextureModes(KvMaterial* material, int32_t bits);
KvMaterial* KvRemoveMaterialTextureModes(KvMaterial* material, int32_t bits);
KvMaterial* KvSetMaterialModes(KvMaterial* material, int32_t bits);
KvMaterial* KvAddMaterialModes(KvMaterial* material, int32_t bits);
KvMaterial* KvRemoveMaterialModes(KvMaterial* material, int32_t bits);
int32_t KvGetMaterialGeometrySampling(const KvMaterial* material);

// The material stack: its top is the current material, which new polygons
// take. The bottom entry is never popped.
KvMaterial* KvPushMaterial();
// The new current material.
KvMaterial* KvPopMaterial();
KvMaterial* KvGetCurrentMaterial();
int32_t KvGetMaterialStackDepth();
// The top material, first replaced by a copy of its own when others use it.
KvMaterial* KvUnshareCurrentMaterial();
// Drops the stack's materials and starts again with one default material.
int32_t KvResetMaterialStack();

// Marking the clumps of a material's users (the group heads of the list).
void KvForAllMaterialUsers(KvPointerArray* users, KvPolygonFn callback);
// The clump's render-index summary goes stale and it is relit.
void KvMarkPolygonRenderIndex(KvPolygon* polygon);
// The clump is relit and the polygon's vertices average their surfaces again.
void KvMarkPolygonShading(KvPolygon* polygon);
// The clump's render-index summary from its polygons' materials.
void KvUpdateClumpRenderIndex(KvClump* clump);
int32_t KvOpenMaterials();
int32_t KvCloseMaterials();
