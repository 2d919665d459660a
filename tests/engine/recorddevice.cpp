/*
 * Puts a recording display device under the engine. openRecordEngine registers recordDeviceEntry
 * and opens the engine by name; the entry lets KvNullDeviceEntry fill the device first and then
 * puts this file's slots over it. From then on, engine calls land in those slots, which append to
 * the global recordDevice and, for camera rasters, also allocate, fill and copy real pixels. Tests
 * read recordDevice afterwards. Since it is one global with no locking, records pile up until
 * clearRecords runs, and settings outlive a close.
 */
#include "tests/engine/recorddevice.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

RecordDevice recordDevice;

void RecordDevice::clearRecords() {
  draws.clear();
  clears.clear();
  copies.clear();
  depthClears.clear();
  shows.clear();
  begins.clear();
  beginArguments.clear();
  ends.clear();
  createdRasters.clear();
  destroyedRasters.clear();
  nearestCalls = 0;
  nearestRgb[0] = nearestRgb[1] = nearestRgb[2] = 0;
  outsideWrites = 0;
}

// Keeps bits 8 to 15 of each component: 0x8000 gives 0x80, while 0x10000 gives 0 because its only
// set bit is masked off.
uint32_t recordedColour(int32_t red, int32_t green, int32_t blue) {
  return ((uint32_t(red) >> 8 & 0xFFu) << 16) | ((uint32_t(green) >> 8 & 0xFFu) << 8) |
         (uint32_t(blue) >> 8 & 0xFFu);
}

namespace {

// Static because query hands out its address, which has to stay valid after the call.
// recordDeviceEntry refills it at each installation.
KvDeviceCapabilities capabilities;

// ---------------------------------------------------------------------------
// Draw slots
// ---------------------------------------------------------------------------

void recordDraw(int32_t slot, KvPolygon* polygon, int32_t backFace) {
  // Vertex values are copied at the call, so a test can read them after the engine has changed the
  // vertices. The pointers stored beside them show whatever the objects hold later.
  RecordedDraw d{slot, polygon, polygon->head, polygon->material, backFace, {}};
  for (uint32_t i = 0; i < polygon->vertexCount; i++) {
    const KvVertex* v = polygon->vertices[i];
    d.vertices.push_back(RecordedVertex{v,
                                        v->screenX,
                                        v->screenY,
                                        v->depth,
                                        v->flags,
                                        v->cameraPosition,
                                        {v->light[0], v->light[1], v->light[2]},
                                        v->u,
                                        v->v});
  }
  recordDevice.draws.push_back(std::move(d));
}

// A draw function is not told its slot number, so each table entry needs a function of its own
// with the number built in.
template <int32_t Slot>
int32_t drawSlot(KvPolygon* polygon, int32_t backFace) {
  recordDraw(Slot, polygon, backFace);
  return 0;
}

// Expands to drawSlot<First>, drawSlot<First + 1> and so on; with First 16 the 64 entries run from
// drawSlot<16> to drawSlot<79>.
template <int32_t First, size_t... I>
constexpr std::array<KvDrawFn, 64> slotsFrom(std::index_sequence<I...>) {
  return {drawSlot<First + int32_t(I)>...};
}

// The two tables cover 16 to 79 and 80 to 143. The ranges do not meet, so a recorded slot alone
// tells table and index: 92 is depth-tested entry 12.
constexpr auto kPainterSlots = slotsFrom<16>(std::make_index_sequence<64>());
constexpr auto kDepthTestedSlots = slotsFrom<80>(std::make_index_sequence<64>());

// ---------------------------------------------------------------------------
// Camera slots
// ---------------------------------------------------------------------------

int32_t createCameraRaster(KvCamera* camera, int32_t width, int32_t height) {
  // Recorded before the checks, so refused requests appear in the list too.
  recordDevice.createdRasters.push_back(camera);
  if (recordDevice.failCreateCameraRaster) return 0;
  KvRaster* r = camera->raster;
  if (r->flags & kKvRasterCallerMemory) return 1;  // the caller's pixels
  // The product is taken in 64 bits so that large sizes cannot wrap past the limit. Zero sizes are
  // let through.
  if (width < 0 || height < 0 || int64_t(width) * height > kKvRasterMaxBytes) return 0;
  // Rounds the row length up to a multiple of four: width 5 gives 8, width 100 stays 100.
  const int32_t stride = (width + 3) & ~3;
  // The extra byte keeps the request above zero when a side is 0; calloc may return null for zero
  // bytes, which would read as a failure. The pixels start at index 0.
  auto* pixels = static_cast<uint8_t*>(std::calloc(size_t(stride) * size_t(height) + 1, 1));
  if (!pixels) return 0;
  r->pixels = pixels;
  r->width = width;
  r->height = height;
  r->depth = 8;
  r->stride = stride;
  r->backEnd = pixels;  // what this device allocated
  return 1;
}

void destroyCameraRaster(KvCamera* camera) {
  recordDevice.destroyedRasters.push_back(camera);
  KvRaster* r = camera->raster;
  // Frees only while pixels is still the block that createCameraRaster noted in backEnd, so pixels
  // from elsewhere are left alone. Nulling both makes a second call do nothing.
  if (r && r->backEnd && r->backEnd == r->pixels) {
    std::free(r->pixels);
    r->pixels = nullptr;
    r->backEnd = nullptr;
  }
}

void beginUpdate(KvCamera* camera, uintptr_t argument) {
  recordDevice.begins.push_back(camera);
  recordDevice.beginArguments.push_back(argument);
}

void endUpdate(KvCamera* camera) { recordDevice.ends.push_back(camera); }

// A raster that is null or has no pixels counts as outside everywhere. The coordinates are 64-bit
// so that a corner plus an offset cannot overflow.
bool insideRaster(const KvRaster* r, int64_t x, int64_t y) {
  return r && r->pixels && x >= 0 && y >= 0 && x < r->width && y < r->height;
}

uint8_t* pixelAt(const KvRaster* r, int64_t x, int64_t y) { return r->pixels + y * r->stride + x; }

void clearCameraRect(KvCamera* camera, const KvRect* rect) {
  // The rectangle is stored as given, before any clipping. On a raster 100 wide, x 98 with width 4
  // and height 1 writes columns 98 and 99 and adds 2 to outsideWrites.
  recordDevice.clears.push_back(*rect);
  KvRaster* r = camera->raster;
  for (int64_t j = 0; j < rect->height; j++)
    for (int64_t i = 0; i < rect->width; i++) {
      const int64_t x = int64_t(rect->x) + i, y = int64_t(rect->y) + j;
      if (insideRaster(r, x, y)) {
        *pixelAt(r, x, y) = uint8_t(camera->backgroundIndex);
      } else {
        recordDevice.outsideWrites++;
      }
    }
}

void copyBackdropRect(KvCamera* camera, const KvRect* rect, int32_t x, int32_t y) {
  recordDevice.copies.push_back(RecordedCopy{*rect, x, y});
  const KvRaster* from = camera->backdrop;
  KvRaster* to = camera->raster;
  for (int64_t j = 0; j < rect->height; j++)
    for (int64_t i = 0; i < rect->width; i++) {
      const int64_t sx = int64_t(rect->x) + i, sy = int64_t(rect->y) + j;
      const int64_t dx = int64_t(x) + i, dy = int64_t(y) + j;
      // Both ends must lie inside for a pixel to be copied. A pixel that fails at either end, or
      // at both, counts once.
      if (insideRaster(from, sx, sy) && insideRaster(to, dx, dy)) {
        *pixelAt(to, dx, dy) = *pixelAt(from, sx, sy);
      } else {
        recordDevice.outsideWrites++;
      }
    }
}

void clearDepthRect(const KvRect* rect) { recordDevice.depthClears.push_back(*rect); }

int32_t showCameraRect(KvCamera*, const KvRect* rect, void* target) {
  recordDevice.shows.push_back(RecordedShow{*rect, target});
  return 1;
}

// ---------------------------------------------------------------------------
// Colours, palette, queries
// ---------------------------------------------------------------------------

uint32_t colourFromRgb(const int32_t* rgb) { return recordedColour(rgb[0], rgb[1], rgb[2]); }

// Undoes recordedColour except for the low byte, which is lost: 0x1234 is packed as 0x12 and comes
// back as 0x1200.
void rgbFromColour(uint32_t colour, int32_t* rgb) {
  rgb[0] = int32_t((colour >> 16 & 0xFFu) << 8);
  rgb[1] = int32_t((colour >> 8 & 0xFFu) << 8);
  rgb[2] = int32_t((colour & 0xFFu) << 8);
}

int32_t nearestColour(int32_t red, int32_t green, int32_t blue) {
  recordDevice.nearestCalls++;
  recordDevice.nearestRgb[0] = red;
  recordDevice.nearestRgb[1] = green;
  recordDevice.nearestRgb[2] = blue;
  // Any index from 0 up is a fixed answer. Otherwise the mean is returned unclamped: (30, 60, 90)
  // gives 60.
  return recordDevice.nearestIndex >= 0 ? recordDevice.nearestIndex : (red + green + blue) / 3;
}

// Entry i is (i, 255 - i, i / 2); the fourth byte is left alone.
int32_t getPalette(int32_t first, int32_t count, uint8_t* entries) {
  if (first < 0 || count < 1 || first + count > 256) return 0;
  for (int32_t i = 0; i < count; i++) {
    const int32_t e = first + i;
    // The buffer is indexed from the start of the requested range, not by palette entry: with
    // first 200, entry 200 goes to bytes 0 to 2.
    entries[4 * i] = uint8_t(e);
    entries[4 * i + 1] = uint8_t(255 - e);
    entries[4 * i + 2] = uint8_t(e / 2);
  }
  return 1;
}

int32_t query(int32_t code, void* buffer, int32_t size) {
  if (code != 12 || !buffer || size < int32_t(sizeof(void*))) return 0;
  KvDeviceCapabilities* caps = &capabilities;
  // Writes a pointer to the capabilities, not the structure itself, hence the size check against a
  // pointer. memcpy puts no alignment demand on the buffer.
  std::memcpy(buffer, &caps, sizeof caps);
  return 1;
}

int32_t deviceOpen(KvDevice*, intptr_t, int32_t count, KvOptionPair* pairs) {
  for (int32_t i = 0; i < count; i++) {
    // The accepted bit is masked off before comparing, so a pair already marked still matches.
    // Other ids stay unmarked, and opening succeeds all the same.
    const uint32_t id = pairs[i].id & ~kKvPairAccepted;
    if (id == 1 || id == 1004) pairs[i].id |= kKvPairAccepted;
  }
  return 1;
}

void freeRasterPixels(KvRaster* raster) {
  std::free(raster->pixels);
  // Once pixels is null, the test in destroyCameraRaster no longer matches backEnd, so the block
  // is not freed twice.
  raster->pixels = nullptr;
}

}  // namespace

// The null device's entry, with the slots this device implements replaced;
// it converts and reads no images.
int32_t recordDeviceEntry(KvDevice* d) {
  // Must run first, or it could overwrite the slots set below. flags and maxPolygonVertices are
  // copied here, so changing them in recordDevice takes effect at the next opening;
  // failCreateCameraRaster and nearestIndex are read at each call.
  KvNullDeviceEntry(d);
  capabilities = KvDeviceCapabilities{};
  std::strcpy(capabilities.name, "RecordDevice");
  capabilities.at(20) = 1;
  capabilities.at(21) = 2;
  capabilities.at(24) = 8;
  capabilities.at(26) = 128;
  d->maxPolygonVertices = recordDevice.maxPolygonVertices;
  d->textureWidth = 128;
  d->textureHeight = 128;
  d->flags = recordDevice.flags;
  d->createCameraRaster = createCameraRaster;
  d->destroyCameraRaster = destroyCameraRaster;
  d->beginUpdate = beginUpdate;
  d->endUpdate = endUpdate;
  d->clearCameraRect = clearCameraRect;
  d->copyBackdropRect = copyBackdropRect;
  d->clearDepthRect = clearDepthRect;
  d->showCameraRect = showCameraRect;
  for (int i = 0; i < 64; i++) {
    d->draw[i] = kPainterSlots[size_t(i)];
    d->drawDepthTested[i] = kDepthTestedSlots[size_t(i)];
  }
  d->colourFromRgb = colourFromRgb;
  d->rgbFromColour = rgbFromColour;
  d->nearestColour = nearestColour;
  d->getPalette = getPalette;
  d->query = query;
  d->open = deviceOpen;
  d->freeRasterPixels = freeRasterPixels;
  d->convertImage = nullptr;
  d->readWindowImage = nullptr;
  d->readCameraImage = nullptr;
  d->transformVertices = KvTransformVertices;
  return 1;
}

int32_t openRecordEngine() {
  // Cleared before opening, so that whatever the opening itself sends to the slots stays in the
  // records.
  recordDevice.clearRecords();
  KvSetPlatformDeviceEntry("MSWindows", recordDeviceEntry);
  return KvOpenEngine("MSWindows", 0, 0, nullptr);
}

void closeRecordEngine() {
  // The check lets this run after a failed opening. The entry is withdrawn only once the engine is
  // closed.
  if (KvIsEngineOpen()) KvCloseEngine();
  KvSetPlatformDeviceEntry("MSWindows", nullptr);
}
