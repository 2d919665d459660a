// The null device: a device built into the engine that draws nothing, so the
// engine can open, build scenes and transform polygons without a display.
#include <cmath>
#include <cstring>

#include "engine/kv.h"

// Fills a device table with functions that draw nothing. KvNullDeviceEntry installs them all along
// with a fixed depth and vertex limit, and takes the texture size from nullCapabilities, the block
// whose address nullQuery also hands out. Only a few functions have an effect: rasters get a size
// without pixels, colours are packed and unpacked, and transformed vertices all get one fixed
// position.
static KvDeviceCapabilities nullCapabilities = [] {
  KvDeviceCapabilities c{};
  std::strcpy(c.name, "NullDevice");
  c.at(20) = 1;
  c.at(21) = 2;
  c.at(24) = 1;
  c.at(25) = 0;
  c.at(26) = 1;
  return c;
}();

static int32_t nullCreateCameraRaster(KvCamera* camera, int32_t width, int32_t height) {
  // A camera without a raster still succeeds. The raster gets its size but null pixels and a zero
  // stride, so nothing may write through it.
  KvRaster* r = camera->raster;
  if (r) {
    r->pixels = nullptr;
    r->width = width;
    r->height = height;
    r->depth = 0;
    r->stride = 0;
  }
  return 1;
}

static void nullCamera(KvCamera*) {}
static void nullBegin(KvCamera*, uintptr_t) {}
static void nullRect(KvCamera*, const KvRect*) {}
static void nullBackdrop(KvCamera*, const KvRect*, int32_t, int32_t) {}
static void nullDepthRect(const KvRect*) {}
static void nullClumpHook(KvClump*) {}
static int32_t nullShow(KvCamera*, const KvRect*, void*) { return 1; }
static void nullShutdown() {}
static void nullRaster(KvRaster*) {}

static KvRaster* nullConvertImage(KvRaster* image, KvRaster* target, int32_t) {
  // Only the size moves across; the target's pixels, depth and stride stay as they were.
  target->width = image->width;
  target->height = image->height;
  return target;
}

static uint32_t nullReadWindowImage(void*, int32_t, KvRaster*) { return 0; }
static KvRaster* nullReadCameraImage(KvCamera*, KvRaster* raster) { return raster; }
static int32_t nullDraw(KvPolygon*, int32_t) { return 0; }

// Colours keep the top byte of each 16.16 channel.
static uint32_t nullColourFromRgb(const int32_t* rgb) {
  // Red lands in bits 24 to 31, green in 16 to 23 and blue in 8 to 15: {0x8000, 0x4000, 0xFFFF}
  // packs to 0x8040FF00. The lowest byte stays 0, which leaves nullShadeColour room for a level of
  // 0 to 255.
  return ((uint32_t(rgb[0]) & 0xFF00u) << 16) | ((uint32_t(rgb[1]) & 0xFF00u) << 8) |
         (uint32_t(rgb[2]) & 0xFF00u);
}

static void nullRgbFromColour(uint32_t colour, int32_t* rgb) {
  // Each channel returns to bits 8 to 15, so 0x8040FF00 gives {0x8000, 0x4000, 0xFF00}; the low
  // byte of a channel does not survive the round trip.
  rgb[0] = int32_t((colour >> 16) & 0xFF00u);
  rgb[1] = int32_t((colour & 0xFF0000u) >> 8);
  rgb[2] = int32_t(colour & 0xFF00u);
}

static uint32_t nullShadeColour(uint32_t colour, int32_t level) { return colour + uint32_t(level); }

static int32_t nullQuery(int32_t code, void* buffer, int32_t size) {
  switch (code) {
    case kKvQueryRenderDepth:
    case kKvQueryPaletteBased:
    case kKvQueryPaletteDisplay: {
      if (!buffer || size < 4) {
        KvSetError(kKvErrorQueryBuffer);
        return 0;
      }
      int32_t value = code == kKvQueryRenderDepth ? 8 : 0;
      std::memcpy(buffer, &value, 4);
      return 1;
    }
    case kKvQueryCapabilities: {
      // The answer is an address, so the buffer must hold a pointer.
      if (!buffer || size < int32_t(sizeof(void*))) return 0;
      KvDeviceCapabilities* caps = &nullCapabilities;
      // Hands out the address of the static block, so the caller reads it in place and must not
      // free it.
      std::memcpy(buffer, &caps, sizeof caps);
      return 1;
    }
    default:
      return 0;
  }
}

static int32_t nullControl(int32_t, intptr_t, intptr_t, intptr_t) {
  // KvSetError keeps the first error, so this code is recorded only when none is pending.
  KvSetError(kKvErrorNullDeviceControl);
  return 0;
}

static int32_t nullSetPalette(int32_t, int32_t, const uint8_t*) { return 1; }
static int32_t nullGetPalette(int32_t, int32_t, uint8_t*) { return 1; }
static int32_t nullNearestColour(int32_t, int32_t, int32_t) { return 1; }

static int32_t nullOpen(KvDevice*, intptr_t, int32_t count, KvOptionPair* pairs) {
  // Pairs with another id are left unmarked, and the open succeeds regardless.
  for (int32_t i = 0; i < count; i++)
    if ((pairs[i].id & ~kKvPairAccepted) == kKvOptionNone) pairs[i].id |= kKvPairAccepted;
  return 1;
}

static int32_t nullProbe(KvDevice*, intptr_t, int32_t, KvOptionPair*) { return 1; }
static int32_t nullClose(KvDevice*) { return 1; }

// Every vertex lands at the viewport's corner at the far end of the depth range.
static void nullTransformVertices(KvVertex* first, int32_t count, const KvMatrix*, KvCamera* camera,
                                  int32_t) {
  double scaled = (double(camera->farInForce) - 1.0) * double(camera->depthScaleInForce);
  int32_t depth = 0;
  // Converting a NaN, an infinity or a value outside the int32_t range is undefined, so such a
  // product leaves depth at 0.
  if (std::isfinite(scaled) && scaled > -2147483648.0 && scaled < 2147483648.0)
    depth = int32_t(scaled);
  // Added as unsigned so that a large depth wraps instead of overflowing: far 11 and scale 100
  // give 1000 + 67108864 = 67109864.
  depth = int32_t(uint32_t(depth) + 0x04000000u);
  for (int32_t i = 0; i < count; i++) {
    KvVertex& v = first[i];
    v.cameraPosition = {0.0f, 0.0f, 1.0f};
    v.screenX = 0;
    v.screenY = 0;
    // Leaves the vertex with no clip bits set, whatever was stored before.
    v.flags &= uint8_t(~kKvClipMask);
    v.depth = depth;
  }
}

int32_t KvNullDeviceEntry(KvDevice* d) {
  d->depth = 8;
  d->spareWord = 255;
  d->maxPolygonVertices = 32;
  d->textureWidth = nullCapabilities.at(26);
  d->textureHeight = nullCapabilities.at(26);
  d->createCameraRaster = nullCreateCameraRaster;
  d->destroyCameraRaster = nullCamera;
  d->beginUpdate = nullBegin;
  d->clearCameraRect = nullRect;
  d->copyBackdropRect = nullBackdrop;
  d->clearDepthRect = nullDepthRect;
  d->clumpHook = nullClumpHook;
  d->convertImage = nullConvertImage;
  d->readWindowImage = nullReadWindowImage;
  d->readCameraImage = nullReadCameraImage;
  // Slots outside kKvDrawnRenderIndices are left untouched.
  for (int32_t i : kKvDrawnRenderIndices) {
    d->draw[i] = nullDraw;
    d->drawDepthTested[i] = nullDraw;
  }
  d->endUpdate = nullCamera;
  d->showCameraRect = nullShow;
  d->shutdown = nullShutdown;
  d->colourFromRgb = nullColourFromRgb;
  d->rgbFromColour = nullRgbFromColour;
  d->shadeColour = nullShadeColour;
  d->query = nullQuery;
  d->control = nullControl;
  d->freeRasterPixels = nullRaster;
  d->setPalette = nullSetPalette;
  d->getPalette = nullGetPalette;
  d->refreshCameraColours = nullCamera;
  d->nearestColour = nullNearestColour;
  d->open = nullOpen;
  d->probe = nullProbe;
  d->close = nullClose;
  d->transformVertices = nullTransformVertices;
  return 1;
}
