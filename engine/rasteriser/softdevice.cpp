// The software device core: its state, open and close, the depth buffer,
// begin-update, background clears and backdrop copies, colour conversion,
// queries and controls, and the fill routines of the display device.
#include "engine/rasteriser/softdevice.h"

#include <cstdlib>
#include <cstring>

#include "engine/rasteriser/convert.h"
#include "engine/rasteriser/fill.h"
#include "engine/rasteriser/octree.h"
#include "engine/rasteriser/tables.h"

// This state links the device's calls. Opening the device records the depth that gates the 8-bit
// work further down, begin-update copies the camera's rows and viewport into it, and the triangle
// set-up then reads them for each triangle it holds and draws. The depth buffer lives here as
// well, shared by its allocation, its clears and the depth-tested set-ups. So the device must be
// opened first, and begin-update must run for a camera before triangles are drawn into it.
KvRasteriserState kvRasteriserState;

// The largest depth buffer: one cell for every pixel of the largest raster.
static constexpr int64_t kZBufferMaxBytes = 2 * kKvRasterMaxBytes;

// The table needs room for one pointer per raster row. The offset is formed in 64 bits because row
// times stride can exceed 32 bits.
void KvFillRowTable(uint8_t** table, const KvRaster* raster) {
  for (int32_t i = 0; i < raster->height; i++)
    table[i] = raster->pixels + int64_t(i) * raster->stride;
}

// ---------------------------------------------------------------------------
// Open and close
// ---------------------------------------------------------------------------

int32_t KvInitSoftDevice(KvDevice* device, int32_t, int32_t, int32_t depth, uintptr_t) {
  KvRasteriserState& s = kvRasteriserState;
  // A second open starts from nothing rather than leaking the first's buffer.
  std::free(s.zBuffer.cells);
  // Clearing the whole record also drops the old pitch and height, so nothing can pair them with
  // the freed cells.
  s.zBuffer = KvZBuffer{};
  s.renderDepth = depth;
  device->depth = uint32_t(depth);
  device->maxPolygonVertices = 32;

  device->beginUpdate = KvSoftBeginUpdate;
  device->clearCameraRect = KvSoftFillBackground;
  device->copyBackdropRect = KvSoftCopyBackdrop;
  device->clearDepthRect = KvSoftClearDepthRect;
  device->convertImage = KvSoftConvertImage;
  device->readWindowImage = KvSoftWindowToImage;
  device->readCameraImage = KvSoftRasterToImage;
  device->shutdown = KvCloseSoftDevice;
  device->colourFromRgb = KvSoftColorFromRgb;
  device->rgbFromColour = KvSoftColorToRgb;
  device->shadeColour = KvSoftShadeValue;
  device->query = KvSoftQuery;
  device->control = KvSoftControl;
  device->freeRasterPixels = KvSoftFreeRasterPixels;
  device->refreshCameraColours = KvSoftRefreshCameraBackColor;
  device->nearestColour = KvSoftNearestColor;
  device->transformVertices = KvTransformVertices;

  // KvEdgeSlope reads this table for short edges, so no triangle may be set up before it exists. A
  // failure ends the open here, with the hooks above already installed; callers must go by the
  // return value.
  if (!KvInitDivisionTable()) return 0;
  // The device's slot fill replaces these.
  for (int32_t i : kKvDrawnRenderIndices) {
    // Each listed slot gets a routine that can be called and draws nothing, so a slot that is not
    // filled later is still callable.
    device->draw[i] = KvSoftNoDraw;
    device->drawDepthTested[i] = KvSoftNoDraw;
  }

  // Freed at every depth, so tables from an earlier 8-bit open do not outlive a change to a depth
  // that has none.
  KvFreeShadeTables();
  switch (depth) {
    case 8:
      return KvAllocShadeTables();
    case 1:
    case 2:  // no shade tables
    case 15:
    case 16:
      return 1;
    default:
      return 0;
  }
}

void KvCloseSoftDevice() {
  KvDestroyColorOctree();
  KvFreeShadeTables();
  KvFreeZBuffer();
  KvFreeDivisionTable();
}

// Returns the number of colours built, not the number stored: with first at 250 and 16 colours,
// entries 250 to 255 are written and 16 is returned. The loop stops only at the upper end, so
// first must be 0 or more.
int32_t KvPutEnginePalette(int32_t first) {
  uint8_t colours[3 * kKvEnginePaletteColours];
  const int32_t n = KvBuildEnginePalette(colours);
  for (int32_t i = 0; i < n && first + i < 256; i++) {
    kvDevicePalette.red[first + i] = colours[3 * i];
    kvDevicePalette.green[first + i] = colours[3 * i + 1];
    kvDevicePalette.blue[first + i] = colours[3 * i + 2];
  }
  return n;
}

// ---------------------------------------------------------------------------
// Depth buffer
// ---------------------------------------------------------------------------

uint16_t* KvAllocZBuffer(int32_t width, int32_t height) {
  if (width < 0 || height < 0) {
    KvSetError(kKvErrorNoMemory, width, height);
    return nullptr;
  }
  // The pitch is in bytes, two for each cell. A buffer of 320 by 200 has a pitch of 640 and takes
  // 128000 bytes.
  const int64_t pitch = 2 * int64_t(width);
  const int64_t bytes = pitch * height;  // below 2^63 for any two 32-bit sizes
  if (bytes > kZBufferMaxBytes) {
    KvSetError(kKvErrorNoMemory, bytes);
    return nullptr;
  }
  // The old buffer stays until the new one exists.
  auto* cells = static_cast<uint16_t*>(std::malloc(bytes > 0 ? size_t(bytes) : 1));
  // An empty buffer asks for one byte above, because malloc(0) may return null and would be taken
  // for a failure here.
  if (!cells) {
    KvSetError(kKvErrorNoMemory, bytes);
    return nullptr;
  }
  KvZBuffer& z = kvRasteriserState.zBuffer;
  // From here on, pointers into the former buffer are dead, including any row address a caller has
  // kept.
  std::free(z.cells);
  z.cells = cells;
  z.pitch = int32_t(pitch);
  z.height = height;
  return cells;
}

// Only the pointer is cleared; pitch and height keep their old values. Whether a buffer exists
// must therefore be judged by cells, as KvSoftClearDepthRect does.
void KvFreeZBuffer() {
  std::free(kvRasteriserState.zBuffer.cells);
  kvRasteriserState.zBuffer.cells = nullptr;
}

// ---------------------------------------------------------------------------
// Begin update, clears and backdrop copies
// ---------------------------------------------------------------------------

void KvSoftBeginUpdate(KvCamera* camera, uintptr_t) {
  KvRasteriserState& s = kvRasteriserState;
  s.rowPitch = camera->raster ? camera->raster->stride : 0;
  s.rowTable = KvCameraRowTable(camera);
  // The viewport is kept in 16.16, and KvHoldTriangleToRaster takes the integer part back as its
  // limit. The shift is done unsigned to avoid signed overflow.
  s.clipWidth = int32_t(uint32_t(camera->viewportWidth) << 16);
  s.clipHeight = int32_t(uint32_t(camera->viewportHeight) << 16);
  // Bits 0 and 2 are set for every camera and bit 1 only for projection 1, giving a mask of 7 or
  // 5.
  s.textureModeMask = 5u | (camera->projection == 1 ? 2u : 0u);
  KvSetDitherOrigin(camera->viewportX, camera->viewportY);
}

// Cuts a range to 0..limit and moves the partner coordinate by what is taken off the front; a cut
// at the far end leaves it alone. Start -3, length 10, limit 5 and along 20 become start 0, length
// 5 and along 23. An empty or negative length, or a range wholly outside, returns false with
// nothing written. The sum is 64-bit so that start plus length cannot overflow.
bool KvClipRange(int32_t* start, int32_t* length, int32_t limit, int32_t* along) {
  int64_t s = *start, e = int64_t(*start) + *length;
  if (s < 0) s = 0;
  if (e > limit) e = limit;
  if (e <= s) return false;
  if (along) *along = int32_t(int64_t(*along) + (s - *start));
  *start = int32_t(s);
  *length = int32_t(e - s);
  return true;
}

// A rectangle of a raster cut to the raster: a rectangle outside it would
// write outside the pixels.
static bool clipToRaster(const KvRaster* raster, KvRect* r, int32_t* alongX, int32_t* alongY) {
  if (!raster || !raster->pixels) return false;
  // If the second cut fails, the first has already changed r and alongX, so on false the caller
  // must drop the rectangle, as the callers here do.
  return KvClipRange(&r->x, &r->width, raster->width, alongX) &&
         KvClipRange(&r->y, &r->height, raster->height, alongY);
}

// x is added as bytes, so this holds for rasters of one byte per pixel only.
static uint8_t* pixelAddress(const KvRaster* raster, int32_t x, int32_t y) {
  return raster->pixels + int64_t(y) * raster->stride + x;
}

void KvSoftFillBackground(KvCamera* camera, const KvRect* rect) {
  KvRaster* raster = camera->raster;
  KvRect r = *rect;
  if (!clipToRaster(raster, &r, nullptr, nullptr)) return;
  // Index 0x12 becomes 0x12121212. With all four bytes equal, KvFillRect8 can fill wide rows by
  // memset.
  const uint32_t word = (camera->backgroundIndex & 0xFFu) * 0x01010101u;
  KvFillRect8(pixelAddress(raster, r.x, r.y), r.width, r.height, word, raster->stride);
}

void KvSoftCopyBackdrop(KvCamera* camera, const KvRect* rect, int32_t x, int32_t y) {
  const KvRaster* from = camera->backdrop;
  KvRaster* to = camera->raster;
  KvRect source = *rect;
  // Cut the source to the backdrop, then the destination to the raster,
  // moving the other corner by what each cut takes off.
  if (!clipToRaster(from, &source, &x, &y)) return;
  KvRect target = {x, y, source.width, source.height};
  // A target at x -3 moves to 0, loses 3 columns and pushes source.x right by 3. The source's
  // width and height are stale after this, so the loop goes by the target's, which can only have
  // shrunk and so stay inside the backdrop.
  if (!clipToRaster(to, &target, &source.x, &source.y)) return;
  // memcpy requires that the source and destination rows do not overlap.
  for (int32_t j = 0; j < target.height; j++)
    std::memcpy(pixelAddress(to, target.x, target.y + j),
                pixelAddress(from, source.x, source.y + j), size_t(target.width));
}

void KvSoftClearDepthRect(const KvRect* rect) {
  const KvZBuffer& z = kvRasteriserState.zBuffer;
  if (!z.cells) return;
  KvRect r = *rect;
  // The pitch is in bytes and a cell takes two, so this is the buffer's width in cells.
  const int32_t columns = z.pitch / 2;
  if (!KvClipRange(&r.x, &r.width, columns, nullptr) ||
      !KvClipRange(&r.y, &r.height, z.height, nullptr))
    return;
  // From the even column at or left of x to the rectangle's right edge, and
  // nothing right of it.
  const int32_t first = r.x & ~1;
  // For x 5 and width 3, first is 4 and four cells are cleared, columns 4 to 7.
  const int32_t cells = r.x + r.width - first;
  KvClearRect16(KvDepthRow(r.y) + first, 2 * cells, r.height, z.pitch);
}

// ---------------------------------------------------------------------------
// Images
// ---------------------------------------------------------------------------

KvRaster* KvSoftConvertImage(KvRaster* image, KvRaster* texture, int32_t flags) {
  if (!texture) {
    KvSetError(kKvErrorNullArgument);
    return nullptr;
  }
  // The flag is set before the depth test, so the texture carries it even when the call returns
  // null at another depth.
  texture->flags |= kKvRasterDevicePixels;
  if (kvRasteriserState.renderDepth != 8) return nullptr;
  return KvConvertImage8(image, texture, flags);
}

// Reads nothing, leaves the image untouched and reports 0.
uint32_t KvSoftWindowToImage(void*, int32_t, KvRaster*) { return 0; }

KvRaster* KvSoftRasterToImage(KvCamera* camera, KvRaster* image) {
  if (!camera || !image || !camera->raster || !camera->raster->pixels || !image->pixels)
    return nullptr;
  const KvRaster* from = camera->raster;
  // Viewport-sized, cut to both rasters so that no row is read or written
  // beyond its end.
  int64_t width = camera->viewportWidth;
  int64_t height = camera->viewportHeight;
  // The bytes in one image row, rounded up: 10 pixels at 4 bits take 5. The copy below is of raw
  // bytes without conversion, so this is the bound that applies to the image rather than its width
  // in pixels.
  const int64_t imageRow = (int64_t(image->width) * image->depth + 7) / 8;
  if (width > from->width) width = from->width;
  if (width > imageRow) width = imageRow;
  if (height > from->height) height = from->height;
  if (height > image->height) height = image->height;
  for (int64_t y = 0; y < height && width > 0; y++)
    std::memcpy(image->pixels + y * image->stride, from->pixels + y * from->stride, size_t(width));
  // The image is returned even when the cut left nothing to copy; null means only that an argument
  // or its pixels were absent.
  return image;
}

// The pixels must have come from malloc. Clearing the pointer makes a second call do nothing and
// makes clipToRaster refuse the raster.
void KvSoftFreeRasterPixels(KvRaster* raster) {
  if (raster->pixels) {
    std::free(raster->pixels);
    raster->pixels = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Colours
// ---------------------------------------------------------------------------

// The 16.16 product of two 16.16 values, saturated to 32 bits.
static int32_t multiplyFixed(int32_t a, int32_t b) {
  const int64_t p = (int64_t(a) * b) >> 16;  // arithmetic
  if (p > INT32_MAX) return INT32_MAX;
  if (p < INT32_MIN) return INT32_MIN;
  return int32_t(p);
}

static constexpr int32_t kFixedOne = 0x10000;

// Expects components in 0..65535. Hue comes out in 16.16 from 0 up to 6, one unit for each sixth
// of the circle, or as -1 when the colour is too grey to have one; callers must test for that
// before using it.
void KvRgbToHsv(const int32_t* rgb, int32_t* hsv) {
  const int32_t r = rgb[0], g = rgb[1], b = rgb[2];
  int32_t max = r, min = r;
  if (g > max) max = g;
  if (b > max) max = b;
  if (g < min) min = g;
  if (b < min) min = b;
  const int32_t delta = max - min;
  if (delta < 3276) {  // below 0.05: no hue
    hsv[0] = -kFixedOne;
    hsv[1] = 0;
    hsv[2] = max;
    return;
  }
  // Saturation is delta over max. Scaling one side up and the other down by 8 bits keeps the
  // division within 32 bits: for delta and max of 65535 it is 16776960 / 256 = 65535.
  hsv[1] = (delta * 256) / ((max + 128) >> 8);
  hsv[2] = max;
  // Delta is at least 3276 here, so the divisor is at least 13 and never zero.
  const int32_t divisor = (delta + 128) >> 8;
  int32_t hue;
  if (max == r)
    hue = ((g - b) * 256) / divisor;
  else if (max == g)
    hue = ((b - r) * 256) / divisor + 2 * kFixedOne;
  else
    hue = ((r - g) * 256) / divisor + 4 * kFixedOne;
  // Reds that lean to blue come out negative and wrap to the end of the circle: (65535, 0, 32768)
  // gives -32768, which becomes 360448, or 5.5.
  if (hue < 0) hue += 6 * kFixedOne;
  if (hue >= 6 * kFixedOne) hue -= 6 * kFixedOne;
  hsv[0] = hue;
}

// The colour-ramp offset of a 16.16 colour at a level 0..31, or at the
// level of its own value when level is negative.
static uint32_t rampOffset(const int32_t* rgb, int32_t level) {
  int32_t hsv[3];
  KvRgbToHsv(rgb, hsv);
  // Saturation is rounded to quarters and lowered by one, so full saturation gives 3 and anything
  // under an eighth gives -1, which goes to the grey ramp below.
  const int32_t k = ((multiplyFixed(hsv[1], 4 * kFixedOne) + 0x8000) >> 16) - 1;
  if (hsv[0] < 0 || k < 0)
    return uint32_t(kKvGreyRampOffset + (level >= 0 ? level : (hsv[2] * 31) >> 16));
  // Each sixth of the hue circle is split into six, giving hue steps 0 to 35: a hue of 5.5 gives
  // 33.
  const int32_t h = (multiplyFixed(hsv[0], 6 * kFixedOne) >> 16) % 36;
  const int32_t l = level >= 0 ? level : (hsv[2] * 24) >> 16;
  const int32_t ramp = h * 4 + k;
  // Ramps with odd k are stored reversed, so the level counts down from the ramp's end. Pure red
  // at its own level has h 0, k 3 and l 23, which lands 23 entries before the end of ramp 3.
  return uint32_t(ramp * kKvRampLength + ((k & 1) ? kKvRampLength - 1 - l : l));
}

// The top is 65535 and not 65536, because 65536 >> 11 is 32 and would spill out of a five-bit
// field.
static int32_t component(int32_t c) { return c < 0 ? 0 : c > 65535 ? 65535 : c; }

KvDeviceColor KvSoftColorFromRgb(const int32_t* rgb) {
  const int32_t c[3] = {component(rgb[0]), component(rgb[1]), component(rgb[2])};
  // Red, green and blue take 5, 6 and 5 bits of the upper half. The ramp offset is combined by OR,
  // so it has to stay within the lower 16 bits.
  const uint32_t high =
      (uint32_t(c[0] >> 11) << 27) | (uint32_t(c[1] >> 10) << 21) | (uint32_t(c[2] >> 11) << 16);
  return high | rampOffset(c, -1);
}

// Reads only the upper half, and the bits cut when packing stay zero: white comes back as 63488,
// 64512, 63488.
void KvSoftColorToRgb(KvDeviceColor colour, int32_t* rgb) {
  rgb[0] = int32_t(((colour >> 27) & 31u) << 11);
  rgb[1] = int32_t(((colour >> 21) & 63u) << 10);
  rgb[2] = int32_t(((colour >> 16) & 31u) << 11);
}

// The level is added, so it must lie in 0..255 to stay out of the colour's bits: colour 3 at level
// 5 gives 773.
uint32_t KvSoftShadeValue(uint32_t colour, int32_t level) {
  return (colour << 8) + uint32_t(level);
}

void KvSoftRefreshCameraBackColor(KvCamera* camera) {
  if (kvRasteriserState.renderDepth != 8) return;
  KvDevice& d = kvEngine->device;
  int32_t rgb[3] = {0, 0, 0};
  // Both conversions go through the device's hooks rather than straight to the functions here, so
  // a replaced hook takes effect.
  d.rgbFromColour(camera->backgroundColour, rgb);
  // Each component's high byte, its cut-off low bits refilled from its top.
  const uint32_t r = (uint32_t(rgb[0]) >> 8) & 0xFFu;
  const uint32_t g = (uint32_t(rgb[1]) >> 8) & 0xFFu;
  const uint32_t b = (uint32_t(rgb[2]) >> 8) & 0xFFu;
  // With the refill, a red byte of 0xF8 becomes 0xFF and a green one of 0xFC becomes 0xFF, so full
  // white is matched as white.
  const int32_t index =
      d.nearestColour(int32_t((r & 0xF8u) | (r >> 5)), int32_t((g & 0xFCu) | (g >> 6)),
                      int32_t((b & 0xF8u) | (b >> 5)));
  camera->backgroundIndex = index < 0 || index > 255 ? 255u : uint32_t(index);
}

int32_t KvSoftNoDraw(KvPolygon*, int32_t) { return 0; }

// ---------------------------------------------------------------------------
// Queries and controls
// ---------------------------------------------------------------------------

static int32_t answer(void* buffer, uint32_t value) {
  // Copied bytewise because the caller's buffer need not be aligned; KvSoftQuery has already
  // checked that four bytes fit.
  std::memcpy(buffer, &value, 4);
  return 1;
}

static int32_t answerFloat(void* buffer, float value) {
  std::memcpy(buffer, &value, 4);
  return 1;
}

int32_t KvSoftQuery(int32_t code, void* buffer, int32_t size) {
  if (!buffer || size < 4) return 0;
  const bool eight = kvRasteriserState.renderDepth == 8;
  switch (code) {
    case kKvQueryRenderDepth:
      return answer(buffer, uint32_t(kvRasteriserState.renderDepth));
    case kKvQueryPaletteBased:
    case kKvQueryPaletteDisplay:
      return answer(buffer, eight ? 1u : 0u);
    case kKvQueryPaletteSize:
      // At other depths this returns 0 and leaves the buffer alone, unlike the two palette queries
      // above, which succeed and store 0.
      return eight ? answer(buffer, 256) : 0;
    case kKvQueryHighestLight:
      return answerFloat(buffer, 31.0f);
    case kKvQueryDepthRange:
      return answer(buffer, 0x7FFFFF00u);
    case kKvQueryHighestOpacity:
      return answer(buffer, 255);
    case kKvQueryLightLevels:
      return eight ? answer(buffer, uint32_t(kKvLightLevels)) : 0;
    case kKvQueryDisplayModes:
      return answer(buffer, 0);
    case kKvQueryRampSine:
      return eight ? answer(buffer, uint32_t(kvRampSine)) : 0;
    case kKvQueryRampKnee:
      return eight ? answerFloat(buffer, kvRampKnee) : 0;
    default:
      return 0;
  }
}

// A palette entry argument of controls 10, 11, 13 and 14.
static bool validEntry(intptr_t entry) { return entry >= 0 && entry <= 255; }

int32_t KvSoftControl(int32_t code, intptr_t value, intptr_t buffer, intptr_t size) {
  if (kvRasteriserState.renderDepth != 8) return 0;
  auto* bytes = reinterpret_cast<uint8_t*>(buffer);
  switch (code) {
    case kKvControlRampOffset: {
      if (!bytes || size < 12 || value < 0 || value >= kKvLightLevels) return 0;
      int32_t rgb[3];
      for (int32_t i = 0; i < 3; i++) {
        float c;
        std::memcpy(&c, bytes + 4 * i, 4);
        if (!(c >= 0.0f)) {  // negative (or not a number): 0 in the caller's buffer
          c = 0.0f;
          std::memcpy(bytes + 4 * i, &c, 4);
        }
        // Testing for 1.0 first also keeps large values away from the integer conversion, which is
        // undefined when the result does not fit. An input of 0.5 gives 32768.
        rgb[i] = c >= 1.0f ? 65535 : int32_t(c * 65536.0f);
      }
      return int32_t(rampOffset(rgb, int32_t(value)));
    }
    case kKvControlRampByte:
      if (!bytes || size < 4 || !kvColourRampTable || value < 1 || value >= kKvColourRampTableBytes)
        return 0;
      kvColourRampTable->bytes[value] = bytes[0];
      return 1;
    case kKvControlRampSine:
      // Any non-zero value is stored as 1. The rebuild comes after the store so that it runs with
      // the new setting in place.
      kvRampSine = value != 0 ? 1 : 0;
      KvBuildShadeTables();
      return 1;
    case kKvControlRampKnee:
      if (!bytes || size < 4) return 0;
      std::memcpy(&kvRampKnee, bytes, 4);
      KvBuildShadeTables();
      return 1;
    case kKvControlSetPaletteEntry:
      // Four bytes are demanded although only three are used; the fourth is ignored here and left
      // unwritten by the matching read.
      if (!validEntry(value) || !bytes || size < 4) return 0;
      kvDevicePalette.red[value] = bytes[0];
      kvDevicePalette.green[value] = bytes[1];
      kvDevicePalette.blue[value] = bytes[2];
      return 1;
    case kKvControlGetPaletteEntry:
      if (!validEntry(value) || !bytes || size < 4) return 0;
      bytes[0] = kvDevicePalette.red[value];
      bytes[1] = kvDevicePalette.green[value];
      bytes[2] = kvDevicePalette.blue[value];
      return 1;
    case kKvControlRebuildTables:
      KvBuildShadeTables();
      return 1;
    case kKvControlGetMatchable:
      if (!validEntry(value) || !bytes || size < 4) return 0;
      // The matchable state is 2 for on, which callers see as 1; the set control below maps back
      // to 2 or 1.
      return answer(bytes, KvIsColorMatchable(int32_t(value)) == 2 ? 1u : 0u);
    case kKvControlSetMatchable: {
      if (!validEntry(value) || !bytes || size < 4) return 0;
      int32_t on;
      std::memcpy(&on, bytes, 4);
      KvSetColorMatchable(int32_t(value), on ? 2 : 1);
      return 1;
    }
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
// Fill routines
// ---------------------------------------------------------------------------

// Wide rows of a fill word whose bytes differ: the word's four bytes
// repeated (little-endian order), the last 0..3 bytes its low byte.
[[gnu::noinline]] static void fillWordRows(uint8_t* first, int32_t width, int32_t height,
                                           uint32_t fillWord, int32_t pitch) {
  // Taking the bytes out by shifts fixes their order whatever the machine's own byte order.
  const uint8_t word[4] = {uint8_t(fillWord), uint8_t(fillWord >> 8), uint8_t(fillWord >> 16),
                           uint8_t(fillWord >> 24)};
  // A width of 18 gives 16 bytes of whole words and a tail of 2.
  const int32_t whole = width & ~3;
  for (int32_t j = 0; j < height; j++, first += pitch) {
    for (int32_t i = 0; i < whole; i += 4) std::memcpy(first + i, word, 4);
    std::memset(first + whole, uint8_t(fillWord), size_t(width - whole));
  }
}

void KvFillRect8(uint8_t* first, int32_t width, int32_t height, uint32_t fillWord, int32_t pitch) {
  if (width <= 0 || height <= 0) return;
  const uint8_t colour = uint8_t(fillWord);
  // Rows of 16 bytes or less take the low byte only.
  if (width <= 16) {
    const uint64_t pattern = colour * 0x0101010101010101ull;
    for (int32_t j = 0; j < height; j++, first += pitch) KvFillShortRow8(first, width, pattern);
    return;
  }
  // The usual fill word repeats its colour in all four bytes, so every row is
  // that byte throughout and the library's block fill writes it fastest.
  if (fillWord != colour * 0x01010101u) {
    fillWordRows(first, width, height, fillWord, pitch);
    return;
  }
  for (int32_t j = 0; j < height; j++, first += pitch) std::memset(first, colour, size_t(width));
}

void KvClearRect16(uint16_t* first, int32_t widthBytes, int32_t height, int32_t pitch) {
  if (widthBytes <= 0 || height <= 0) return;
  // The pitch counts bytes, so rows are stepped through a byte pointer; adding it to a uint16_t
  // pointer would move twice as far.
  auto* row = reinterpret_cast<uint8_t*>(first);
  for (int32_t j = 0; j < height; j++, row += pitch) std::memset(row, 0, size_t(widthBytes));
}
