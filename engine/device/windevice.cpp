// The Windows display device: the entries "MSWindows" and "MSWindowsWinG",
// the option pairs, queries and controls, the open with its choice of
// desktop depth and back-end, the palette, and the device's own camera
// operations around the software core.
#include "engine/device/windevice.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/rasteriser/dispatch.h"
#include "engine/rasteriser/softdevice.h"
#include "engine/rasteriser/tables.h"

// Opens, probes, runs and closes a Windows display device around the software rasteriser.
// KvWindowsDeviceEntry installs winOpen and winProbe; both reset winDevice, read the option pairs
// and choose depth and back-end. winOpen then builds tables and palettes, lets KvInitSoftDevice
// set up the device, and puts its own begin-update, query and control over the core's, which it
// saves so that calls can be passed on. winDevice is the state all of this shares. Its opened flag
// tells releaseDevice whether there is anything to give back, so a close, a failed open and a
// repeated open all end there.
WinDeviceState winDevice;

// Capability words 20..40.
static KvDeviceCapabilities windowsCapabilities = [] {
  KvDeviceCapabilities c{};
  std::strcpy(c.name, "Windows");
  // words[0] is word 20, so word 24 is 8, the render depth winProbe demands, and word 26 is 128,
  // the texture size winOpen installs.
  static const uint32_t words[21] = {1,    2,    0,    0,    8, 16, 128, 32, 0x122, 3, 3,
                                     0x7B, 0x7B, 0x7B, 0x7B, 0, 0,  0,   0,  0,     0};
  std::memcpy(c.word, words, sizeof words);
  return c;
}();

// ---------------------------------------------------------------------------
// State, version and option pairs
// ---------------------------------------------------------------------------

static int32_t versionClass() {
  uint32_t v = platformGetVersion();
  // The lowest byte is the major version and the next the minor; the top bit is clear on NT.
  // 0x80000A03 reads as 3.10 without NT and gives kWinVersionWin32s, while 0x80000004 gives
  // kWinVersion95.
  uint32_t major = v & 0xFF, minor = (v >> 8) & 0xFF;
  if (v & 0x80000000u) return (major == 3 && minor < 95) ? kWinVersionWin32s : kWinVersion95;
  return (major == 3 && minor < 5) ? kWinVersionUnsupported : kWinVersionNt;
}

static void resetState() {
  GdiPalette* palette = winDevice.palette;
  bool opened = winDevice.opened;
  auto beginUpdate = winDevice.coreBeginUpdate;
  auto query = winDevice.coreQuery;
  auto control = winDevice.coreControl;
  // Assigning a fresh state wipes every field, so what has to survive is copied out above and put
  // back below.
  winDevice = WinDeviceState{};
  winDevice.versionClass = versionClass();
  winDevice.paletteDisplay = 1;
  winDevice.paletteManaged = 1;
  winDevice.desktopDepth = 8;
  winDevice.renderDepth = 8;
  // What an earlier open made stays until its close.
  winDevice.palette = palette;
  winDevice.opened = opened;
  winDevice.coreBeginUpdate = beginUpdate;
  winDevice.coreQuery = query;
  winDevice.coreControl = control;
}

static void parsePairs(int32_t count, KvOptionPair* pairs) {
  for (int32_t i = 0; i < count; i++) {
    // An accepted flag left from an earlier pass is masked off, so pairs that went through
    // winProbe can be parsed again by winOpen.
    uint32_t id = pairs[i].id & ~kKvPairAccepted;
    int32_t value = int32_t(pairs[i].value);
    bool accepted = true;
    switch (id) {
      case kKvOptionNone:
        break;
      case kKvOptionGamma:
        winDevice.gammaOption = value;
        break;
      case kKvOptionForceDib:
        winDevice.forceDib = 1;
        break;
      case kKvOptionPreferWinG:
        winDevice.preferWinG = 1;
        break;
      case kKvOptionSkipDepthProbe:
        winDevice.skip16BitProbe = value;
        break;
      case kKvOptionWinGRowOrder:
        // Reduced to its sign because makeBitmap multiplies the height by it: -7 becomes -1.
        winDevice.wingRowOrder = value < 0 ? -1 : value > 0 ? 1 : 0;
        break;
      case kKvOptionRenderDepth:
        accepted = value == 8 || value == 16;
        if (accepted) winDevice.requestedDepth = value;
        break;
      default:
        accepted = false;
        break;
    }
    // An unknown id or a bad depth is left unmarked and does not stop the open.
    if (accepted) pairs[i].id |= kKvPairAccepted;
  }
}

// A 16-bit screen keeps 15 or 16 bits: a white pixel read back below 0xFFFF
// means 15.
static int32_t probe16BitDepth(GdiContext* screen) {
  GdiContext* memory = gdiCreateCompatibleContext(screen);
  GdiBitmap* bitmap = gdiCreateCompatibleBitmap(screen, 1, 1);
  int32_t depth = 16;
  if (memory && bitmap) {
    GdiBitmap* old = gdiSelectBitmap(memory, bitmap);
    gdiSetPixel(memory, 0, 0, 0x00FFFFFFu);
    // gdiGetDIBits needs a bitmap that is not selected into a context, so it comes out before the
    // read.
    gdiSelectBitmap(memory, old);
    struct {
      GdiBitmapHeader header;
      GdiRgbQuad colours[256];
    } info{};
    info.header = {40, 1, 1, 1, 16, 0, 0, 0, 0, 0, 0};
    uint8_t pixel[4] = {};
    if (gdiGetDIBits(screen, bitmap, 0, 1, pixel, &info.header, kGdiRgbColours) == 1 &&
        (uint32_t(pixel[0]) | (uint32_t(pixel[1]) << 8)) < 0xFFFF)
      depth = 15;
  }
  if (bitmap) gdiDeleteBitmap(bitmap);
  if (memory) gdiDeleteContext(memory);
  return depth;
}

// WinG is tried only where it may be the back-end; a probe unloads it again.
static bool tryWinG() { return winGLoaded() || KvLoadWinG(); }

// Desktop depth, palette display and back-end: false when a requested depth
// cannot be had.
static bool chooseDepthAndBackEnd() {
  WinDeviceState& w = winDevice;
  GdiContext* screen = gdiScreenContext();
  // Only a device left to choose its own depth asks the screen; a requested depth is taken as
  // given and leaves paletteDisplay at the 1 from resetState.
  if (w.requestedDepth == 0) {
    if (!screen) return false;
    w.desktopDepth = gdiGetDeviceCaps(screen, kGdiBitsPerPixel);
    if (w.desktopDepth == 16 && !w.skip16BitProbe) w.desktopDepth = probe16BitDepth(screen);
    w.paletteDisplay = (gdiGetDeviceCaps(screen, kGdiRasterCaps) & kGdiRasterPalette) ? 1 : 0;
  } else {
    w.desktopDepth = w.requestedDepth;
  }
  // Force-DIB beats the WinG preference. A preferred WinG that will not load falls through to the
  // last branch, where kWinVersionWin32s settles for WinG or plain DIBs and other versions get a
  // DIB section.
  if (w.forceDib) {
    w.backEnd = kWinBackEndDib;
  } else if (w.preferWinG && tryWinG()) {
    w.backEnd = kWinBackEndWinG;
  } else {
    w.preferWinG = 0;
    if (w.versionClass == kWinVersionWin32s)
      w.backEnd = tryWinG() ? kWinBackEndWinG : kWinBackEndDib;
    else
      w.backEnd = kWinBackEndDibSection;
  }
  w.renderDepth = 8;
  // Depth 16 needs a DIB section, a desktop of 16 bits or more and no requested depth, as with a
  // 24-bit desktop and no options. winFillDrawSlots turns that depth down, and winOpen then
  // returns 0.
  if (w.backEnd == kWinBackEndDibSection && w.desktopDepth >= 16 && w.requestedDepth == 0)
    w.renderDepth = 16;
  if (w.requestedDepth != 0 && (w.backEnd == kWinBackEndNone || w.desktopDepth != w.requestedDepth))
    return false;
  return true;
}

// ---------------------------------------------------------------------------
// Draw slots and depth testing
// ---------------------------------------------------------------------------

// The device's depth clear: whole 32-bit pairs of cells from the even column
// at or left of x.
static void winClearDepthRect(const KvRect* rect) {
  const KvZBuffer& z = kvRasteriserState.zBuffer;
  if (!z.cells || !rect) return;
  // Moving x to an even column widens the rectangle to match: x 5, width 2 becomes x 4, width 3,
  // whose 6 bytes then round up to 8, clearing cells 4 to 7.
  KvRect r = {rect->x & ~1, rect->y, rect->width + (rect->x & 1), rect->height};
  if (!KvClipRange(&r.x, &r.width, z.pitch / 2, nullptr) ||
      !KvClipRange(&r.y, &r.height, z.height, nullptr))
    return;
  int32_t bytes = (r.width * 2 + 3) & ~3;  // whole words
  // The rounding may step past the end of the row; the cut keeps it out of the next one.
  if (r.x * 2 + bytes > z.pitch) bytes = z.pitch - r.x * 2;
  KvClearRect16(KvDepthRow(r.y) + r.x, bytes, r.height, z.pitch);
}

// The slot fill installs the core's depth clears; with depth testing on the
// device's own replaces the core's.
static int32_t winFillDrawSlots(KvDevice* device, int32_t depthOn) {
  // Other depths install nothing, and the 0 makes winOpen fail.
  if (winDevice.renderDepth != 1 && winDevice.renderDepth != 8) return 0;
  int32_t filled = KvFillDrawSlots(device, depthOn);
  if (depthOn) device->clearDepthRect = winClearDepthRect;
  return filled;
}

// The largest camera raster on the camera list.
static void largestCameraRaster(int32_t& width, int32_t& height) {
  width = height = 0;
  // The two maxima are taken separately, so 640 by 200 and 320 by 400 give 640 by 400, which
  // covers both. No cameras give 0 by 0.
  for (KvCamera* c = kvEngine->cameras; c; c = c->next) {
    if (!c->raster) continue;
    if (c->raster->width > width) width = c->raster->width;
    if (c->raster->height > height) height = c->raster->height;
  }
}

static int32_t setDepthBuffer(int32_t on) {
  on = on ? 1 : 0;
  if (on == winDevice.depthBuffer) return 1;
  KvDevice* device = &kvEngine->device;
  if (!on) {
    winDevice.depthBuffer = 0;
    // The slots are switched to drawing without depth before the buffer is freed.
    winFillDrawSlots(device, 0);
    KvFreeZBuffer();
    return 1;
  }
  int32_t width, height;
  largestCameraRaster(width, height);
  // Allocated before anything else changes, so a failure leaves depthBuffer at 0 and the slots as
  // they were.
  if (!KvAllocZBuffer(width, height)) return 0;
  winDevice.depthBuffer = 1;
  winFillDrawSlots(device, 1);
  return 1;
}

// ---------------------------------------------------------------------------
// Queries and controls
// ---------------------------------------------------------------------------

static int32_t answer(void* buffer, int32_t value) {
  std::memcpy(buffer, &value, 4);
  return 1;
}

static int32_t answerAddress(void* buffer, int32_t size, const void* address) {
  // winQuery only vouches for 4 bytes, too few for an address on a 64-bit build.
  if (size < int32_t(sizeof(void*))) return 0;
  std::memcpy(buffer, &address, sizeof address);
  return 1;
}

static int32_t winQuery(int32_t code, void* buffer, int32_t size) {
  if (!buffer || size < 4) return 0;
  const WinDeviceState& w = winDevice;
  switch (code) {
    case kKvQueryPaletteDisplay:
      return answer(buffer, w.paletteDisplay ? 1 : 0);
    case kKvQueryGdiPalette:
      return w.paletteDisplay ? answerAddress(buffer, size, w.palette) : 0;
    case kKvQueryPaletteSize:
      return w.paletteManaged ? answer(buffer, 256) : 0;
    case kKvQueryFirstSettableEntry:
      return w.paletteManaged ? answer(buffer, kWinFirstSettable) : 0;
    case kKvQueryLastSettableEntry:
      return w.paletteManaged ? answer(buffer, kWinLastSettable) : 0;
    case kKvQueryCapabilities:
      return answerAddress(buffer, size, &windowsCapabilities);
    case kKvQueryDepthBuffer:
      return answer(buffer, w.depthBuffer);
    case kKvQueryDibBackEnd:
      return answer(buffer, w.backEnd == kWinBackEndDib);
    case kKvQueryDibSectionBackEnd:
      return answer(buffer, w.backEnd == kWinBackEndDibSection);
    case kKvQueryWinGBackEnd:
      return answer(buffer, w.backEnd == kWinBackEndWinG);
    case kKvQueryPaletteMode:
      return w.paletteDisplay ? answer(buffer, w.paletteMode) : 0;
    default:
      // Codes not handled above go to the core's query, which is null before an open and after a
      // close; the answer is then 0.
      return w.coreQuery ? w.coreQuery(code, buffer, size) : 0;
  }
}

static int32_t winControl(int32_t code, intptr_t a, intptr_t b, intptr_t c) {
  switch (code) {
    case kKvControlDepthBuffer:
      return setDepthBuffer(a != 0);
    case kKvControlOutputSize: {
      const auto* size = reinterpret_cast<const WinOutputSize*>(b);
      // c has to carry the exact size of the struct that b points to. A camera whose raster has no
      // back-end record has nowhere to keep the output size.
      if (c != kWinOutputSizeBytes || !size || !size->camera || !size->camera->raster) return 0;
      auto* record = static_cast<WinCameraRecord*>(size->camera->raster->backEnd);
      if (!record) return 0;
      // Read at the next show; a value of -1 in either field turns the stretch off again.
      record->outputWidth = size->width;
      record->outputHeight = size->height;
      return 1;
    }
    case kKvControlPaletteMode:
      if (!winDevice.paletteDisplay) return 0;
      winDevice.paletteMode = int32_t(a);
      return 1;
    case kKvControlRequestDepth:
      if (a != 8 && a != 16) return 0;
      winDevice.requestedDepth = int32_t(a);
      return 1;
    default:
      return winDevice.coreControl ? winDevice.coreControl(code, a, b, c) : 0;
  }
}

// ---------------------------------------------------------------------------
// Palette
// ---------------------------------------------------------------------------

static uint8_t paletteFlags(int32_t i) {
  // The no-collapse flag gives an entry its own slot in the system palette instead of sharing one
  // with an equal colour; the ten entries at each end may share.
  return (i >= kWinFirstSettable && i <= kWinLastSettable) ? kGdiNoCollapse : 0;
}

static int32_t winSetPalette(int32_t first, int32_t count, const uint8_t* entries) {
  // An empty range changes no colour and only rebuilds the shade tables.
  if (count <= 0) {
    KvBuildShadeTables();
    return 1;
  }
  // The range has to stay within 10..245: first 240 takes a count of 6, while 7 is refused before
  // anything is written.
  if (!entries || first < kWinFirstSettable || first + count > kWinLastSettable + 1) return 0;
  for (int32_t i = 0; i < count; i++) {
    kvDevicePalette.red[first + i] = entries[4 * i];
    kvDevicePalette.green[first + i] = entries[4 * i + 1];
    kvDevicePalette.blue[first + i] = entries[4 * i + 2];
    if (winDevice.palette) {
      GdiPaletteEntry e = {entries[4 * i], entries[4 * i + 1], entries[4 * i + 2], kGdiNoCollapse};
      gdiSetPaletteEntries(winDevice.palette, first + i, 1, &e);
    }
  }
  KvBuildShadeTables();
  return 1;
}

static int32_t winGetPalette(int32_t first, int32_t count, uint8_t* entries) {
  if (!entries || first < 0 || count < 1 || first + count > 256) return 0;
  for (int32_t i = 0; i < count; i++) {
    entries[4 * i] = kvDevicePalette.red[first + i];
    entries[4 * i + 1] = kvDevicePalette.green[first + i];
    entries[4 * i + 2] = kvDevicePalette.blue[first + i];
  }
  return 1;
}

static bool makeGdiPalette() {
  GdiPaletteEntry entries[256];
  // Reads kvDevicePalette, so winOpen calls this only after filling it.
  for (int32_t i = 0; i < 256; i++)
    entries[i] = {kvDevicePalette.red[i], kvDevicePalette.green[i], kvDevicePalette.blue[i],
                  paletteFlags(i)};
  winDevice.palette = gdiCreatePalette(entries, 256);
  return winDevice.palette != nullptr;
}

// ---------------------------------------------------------------------------
// Camera operations of the device
// ---------------------------------------------------------------------------

static void winBeginUpdate(KvCamera* camera, uintptr_t word) {
  KvRaster* raster = camera->raster;
  // A camera that borrows its raster got an empty table from winBackEndCreateCameraRaster; the
  // rows are filled in here, before the core's begin-update runs.
  if (raster && (raster->flags & kKvRasterRowsChanged)) {
    if (uint8_t** rows = KvCameraRowTable(camera)) KvFillRowTable(rows, raster);
    raster->flags &= ~uint32_t(kKvRasterRowsChanged);
  }
  if (winDevice.coreBeginUpdate) winDevice.coreBeginUpdate(camera, word);
}

// Fills the rectangle with the background index from the word boundary at
// or left of x, clipped to the raster.
static void winClearCameraRect(KvCamera* camera, const KvRect* rect) {
  KvRaster* raster = camera ? camera->raster : nullptr;
  if (!raster || !raster->pixels || !rect || winDevice.renderDepth != 8) return;
  KvRect r = *rect;
  // Clipping comes before the widening, so moving left to a multiple of 4 cannot take x below 0.
  if (!KvClipRange(&r.x, &r.width, raster->width, nullptr) ||
      !KvClipRange(&r.y, &r.height, raster->height, nullptr))
    return;
  // The width grows by as many pixels as x moves left, and has to be worked out from the old x: x
  // 6, width 3 becomes x 4, width 5, with the right edge in place.
  r.width += r.x & 3;
  r.x &= ~3;
  // Repeats the index in all four bytes: 0x1F becomes 0x1F1F1F1F.
  uint32_t fill = (camera->backgroundIndex & 0xFFu) * 0x01010101u;
  KvFillRect8(raster->pixels + int64_t(r.y) * raster->stride + r.x, r.width, r.height, fill,
              raster->stride);
}

// Reads a platform bitmap into an image raster: (width << 16) | height, or 0.
struct WinImageSource {
  // winReadWindowImage receives the address of such a pair as an untyped pointer, so callers
  // depend on the order of the fields.
  GdiContext* context;
  GdiBitmap* bitmap;
};

static uint32_t winReadWindowImage(void* contextAndBitmap, int32_t mode, KvRaster* raster) {
  const auto* source = static_cast<const WinImageSource*>(contextAndBitmap);
  if (!source || !source->context || !source->bitmap || !raster) return 0;
  gdiRealizePalette(source->context);
  struct {
    GdiBitmapHeader header;
    GdiRgbQuad colours[256];
  } info{};
  info.header.size = 40;
  // With no buffer and a bit count of 0, gdiGetDIBits fills in only the header.
  if (!gdiGetDIBits(source->context, source->bitmap, 0, 0, nullptr, &info.header, kGdiRgbColours))
    return 0;
  int32_t width = info.header.width,
          height = info.header.height < 0 ? -info.header.height : info.header.height;
  int32_t bits = info.header.bitCount;
  bits = bits < 2 ? 1 : bits <= 4 ? 4 : bits <= 8 ? 8 : 24;
  // The limit lets both sizes fit the result's 16-bit halves, and refusing 0 keeps a result of 0
  // free to mean failure.
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return 0;
  if (bits <= 8) {
    if (!raster->palette) {
      raster->palette = static_cast<uint8_t*>(std::calloc(768, 1));
      if (!raster->palette) {
        KvSetError(kKvErrorNoMemory);
        return 0;
      }
      raster->paletteSize = 768;
    }
    for (int32_t i = 0; i < 256 && 3 * i + 2 < raster->paletteSize; i++) {
      raster->palette[3 * i] = info.colours[i].red;
      raster->palette[3 * i + 1] = info.colours[i].green;
      raster->palette[3 * i + 2] = info.colours[i].blue;
    }
  }
  int32_t readMode = mode | kKvReadBottomUp;
  // An 8-bit strip 128 wide made of whole 128-row squares loses the resample flag: 128 by 256
  // qualifies, 128 by 100 does not.
  if (bits == 8 && width == 128 && height % 128 == 0) readMode &= ~kKvReadResample;
  // Rows are read in the bitmap's own layout, bottom row first.
  info.header.bitCount = uint16_t(info.header.bitCount);
  info.header.height = height;
  const int32_t rowBytes = gdiRowBytes(width, info.header.bitCount);
  // KvExpandImageRow is given this same buffer, so it holds the longer of the stored row and 3
  // bytes a pixel: width 10 at 8 bits compares 12 with 30 and gets 34.
  std::vector<uint8_t> row(size_t(rowBytes > 3 * width ? rowBytes : 3 * width) + 4);
  for (int32_t line = 0; line < height; line++) {
    if (gdiGetDIBits(source->context, source->bitmap, line, 1, row.data(), &info.header,
                     kGdiRgbColours) != 1)
      return 0;
    if (!KvExpandImageRow(row.data(), width, bits, raster, readMode) ||
        !KvStoreImageRow(row.data(), width, height, line, raster, readMode))
      return 0;
  }
  raster->flags |= kKvRasterDevicePixels;
  return (uint32_t(width) << 16) | uint32_t(height);
}

static void winNothing() {}
static void winEndUpdate(KvCamera*) {}

// Frees what an open made; a close that already ran does nothing.
static void releaseDevice() {
  if (!winDevice.opened) return;
  winDevice.opened = false;
  // Also runs after an open that failed partway, so this call and KvCloseSoftDevice have to cope
  // with parts that were never made.
  KvFreeLogTables();
  if (winDevice.backEnd == kWinBackEndWinG) KvUnloadWinG();
  if (winDevice.palette) {
    GdiContext* screen = gdiScreenContext();
    if (screen) {
      GdiPalette* selected = gdiSelectPalette(screen, nullptr, false);
      // Another palette found in the screen context goes back; the device's own must not be
      // selected there when it is deleted.
      if (selected != winDevice.palette) gdiSelectPalette(screen, selected, false);
    }
    gdiDeletePalette(winDevice.palette);
    winDevice.palette = nullptr;
  }
  KvCloseSoftDevice();
  winDevice.coreBeginUpdate = nullptr;
  winDevice.coreQuery = nullptr;
  winDevice.coreControl = nullptr;
}

static int32_t winClose(KvDevice*) {
  releaseDevice();
  return 1;
}

// ---------------------------------------------------------------------------
// Open and probe
// ---------------------------------------------------------------------------

static int32_t winOpen(KvDevice* device, intptr_t, int32_t count, KvOptionPair* pairs) {
  releaseDevice();  // an earlier open that was never closed
  // Comes after the release, which still needs the old backEnd to know whether to unload WinG.
  resetState();
  if (winDevice.versionClass == kWinVersionUnsupported) return 0;
  parsePairs(count, pairs);
  if (!chooseDepthAndBackEnd()) {
    // opened is not set yet, so releaseDevice would do nothing and WinG has to be unloaded here.
    if (winGLoaded()) KvUnloadWinG();
    return 0;
  }
  // From here on whatever fails gives back what was made.
  winDevice.opened = true;
  if (!KvBuildLogTables()) {
    releaseDevice();
    return 0;
  }
  winDevice.paletteManaged = winDevice.renderDepth <= 8 ? 1 : 0;
  KvSetDeviceGamma(winDevice.gammaOption ? 2.2f : 1.0f);
  if (winDevice.paletteManaged) {
    GdiPaletteEntry system[256] = {};
    GdiContext* screen = gdiScreenContext();
    if (winDevice.paletteDisplay && screen) gdiGetSystemPaletteEntries(screen, 0, 256, system);
    for (int32_t i = 0; i < 256; i++) {
      kvDevicePalette.red[i] = system[i].red;
      kvDevicePalette.green[i] = system[i].green;
      kvDevicePalette.blue[i] = system[i].blue;
    }
    KvPutEnginePalette(kWinFirstSettable);
  }
  GdiContext* screen = gdiScreenContext();
  int32_t screenWidth = screen ? gdiGetDeviceCaps(screen, kGdiHorizontalResolution) : 0;
  int32_t screenHeight = screen ? gdiGetDeviceCaps(screen, kGdiVerticalResolution) : 0;
  if (!KvInitSoftDevice(device, screenWidth, screenHeight, winDevice.renderDepth, 0) ||
      (winDevice.paletteDisplay && !makeGdiPalette())) {
    releaseDevice();
    return 0;
  }
  winInstallBackEnd(device);
  device->textureWidth = windowsCapabilities.at(26);
  device->textureHeight = windowsCapabilities.at(26);
  device->endUpdate = winEndUpdate;
  device->shutdown = winNothing;
  device->readWindowImage = winReadWindowImage;
  device->setPalette = winSetPalette;
  device->getPalette = winGetPalette;
  // The core's three are saved before the device's own go in; the other way round winBeginUpdate
  // would call itself without end.
  winDevice.coreBeginUpdate = device->beginUpdate;
  winDevice.coreQuery = device->query;
  winDevice.coreControl = device->control;
  device->beginUpdate = winBeginUpdate;
  device->query = winQuery;
  device->control = winControl;
  device->clearCameraRect = winClearCameraRect;
  if (!winFillDrawSlots(device, winDevice.depthBuffer)) {
    releaseDevice();
    return 0;
  }
  device->open = nullptr;  // opened once per install
  // Set only after a full open; KvWindowsDeviceEntry leaves it null.
  device->close = winClose;
  KvBuildShadeTables();
  return 1;
}

static int32_t winProbe(KvDevice*, intptr_t, int32_t count, KvOptionPair* pairs) {
  if (winDevice.opened) return 0;  // probing never disturbs an open device
  resetState();
  if (winDevice.versionClass == kWinVersionUnsupported) return 0;
  parsePairs(count, pairs);
  bool chosen = chooseDepthAndBackEnd();
  if (winGLoaded()) KvUnloadWinG();
  // Capability word 24 is 8, so a choice of render depth 16 fails the probe.
  return chosen && uint32_t(winDevice.renderDepth) == windowsCapabilities.at(24) ? 1 : 0;
}

int32_t KvWindowsDeviceEntry(KvDevice* device) {
  device->shutdown = winNothing;
  device->query = winQuery;
  device->control = winControl;
  device->open = winOpen;
  device->probe = winProbe;
  device->close = nullptr;
  // Installing again while the device is open keeps the saved core functions, which winQuery and
  // winControl still pass calls to.
  if (!winDevice.opened) {
    winDevice.coreQuery = nullptr;
    winDevice.coreControl = nullptr;
  }
  return 1;
}
