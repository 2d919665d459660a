// The Windows display device's blit back-ends: device-independent bitmaps
// (1), a DIB section in a memory context (2) and WinG (3). Each gives a
// camera its raster and puts rectangles of it on the screen.
#include <cstdlib>
#include <cstring>

#include "engine/device/windevice.h"
#include "engine/rasteriser/softdevice.h"
#include "engine/rasteriser/tables.h"

// ---------------------------------------------------------------------------
// WinG
// ---------------------------------------------------------------------------

WinGEntries winG;
// Nonzero once KvLoadWinG has filled the whole winG table; winGLoaded and the unload go by this
// alone.
static PlatformLibrary wingLibrary = 0;

// The order has to match the fields of WinGEntries, since KvLoadWinG copies the resolved addresses
// over the struct as one block; its static_assert checks the size but not the order.
const char* const kWinGEntryNames[10] = {
    "WinGCreateDC",
    "WinGRecommendDIBFormat",
    "WinGCreateBitmap",
    "WinGGetDIBPointer",
    "WinGGetDIBColorTable",
    "WinGSetDIBColorTable",
    "WinGCreateHalftonePalette",
    "WinGCreateHalftoneBrush",
    "WinGBitBlt",
    "WinGStretchBlt",
};

bool winGLoaded() { return wingLibrary != 0; }

int32_t KvLoadWinG() {
  if (wingLibrary) return 1;
  // Libraries come only from the platform's registry, never from a file.
  PlatformLibrary library = platformLoadLibrary("wing32.dll");
  if (library < 32) return 0;
  // Addresses are gathered here first, so a library lacking one entry leaves winG and wingLibrary
  // as they were.
  void* entries[10];
  for (int i = 0; i < 10; i++) {
    entries[i] = platformGetProcAddress(library, kWinGEntryNames[i]);
    if (!entries[i]) {
      platformFreeLibrary(library);
      return 0;
    }
  }
  std::memcpy(&winG, entries, sizeof entries);
  static_assert(sizeof(WinGEntries) == sizeof entries);
  wingLibrary = library;
  return 1;
}

void KvUnloadWinG() {
  if (!wingLibrary) return;
  platformFreeLibrary(wingLibrary);
  wingLibrary = 0;
  // Nulls the entries so that makeBitmap's test of winG.createDC fails instead of calling into the
  // unloaded library.
  winG = WinGEntries{};
}

// ---------------------------------------------------------------------------
// Bitmap headers and colour tables
// ---------------------------------------------------------------------------

static int32_t roundedWidth(int32_t width) { return (width + 3) & ~3; }

// Rounding to 4 pixels keeps 8-bit rows a multiple of 4 bytes, as GDI requires of bitmap rows.
// Width 10 gives 12 bytes at depth 8 and 24 at depth 16.
static int32_t rowBytes(int32_t width) { return roundedWidth(width) * winDevice.renderDepth / 8; }

static GdiRgbQuad* colourTable(GdiBitmapHeader* header) {
  // Found from header->size, so that field has to be set before the table is touched.
  return reinterpret_cast<GdiRgbQuad*>(reinterpret_cast<uint8_t*>(header) + header->size);
}

static GdiColourUse colourUse() {
  // Tells GDI how to read the table, and so has to agree with what fillColourTable wrote: 16-bit
  // palette indices or colours.
  return winDevice.paletteDisplay ? kGdiPaletteColours : kGdiRgbColours;
}

// Entries 10..245 of a 256-entry colour table from the device palette.
static void putSettableColours(GdiRgbQuad* table) {
  for (int i = kWinFirstSettable; i <= kWinLastSettable; i++)
    table[i] = {kvDevicePalette.blue[i], kvDevicePalette.green[i], kvDevicePalette.red[i], 0};
}

// On a palette display the table indexes the realised palette (entries
// 0..255); otherwise entries 10..245 hold the device palette's colours.
static void fillColourTable(GdiBitmapHeader* header) {
  // Without a managed palette headerBlockBytes reserves no room for a table, and a write here
  // would run past the header into whatever follows.
  if (!winDevice.paletteManaged) return;
  if (winDevice.paletteDisplay) {
    auto* indices = reinterpret_cast<uint16_t*>(colourTable(header));
    for (int i = 0; i < 256; i++) indices[i] = uint16_t(i);
  } else {
    putSettableColours(colourTable(header));
  }
}

static void fillHeader(GdiBitmapHeader* h, int32_t width, int32_t height, bool withImageSize) {
  h->size = 40;
  h->width = roundedWidth(width);
  h->height = height;
  h->planes = 1;
  h->bitCount = uint16_t(winDevice.renderDepth);
  h->compression = 0;
  h->imageSize = withImageSize ? uint32_t(height) * uint32_t(rowBytes(width)) : 0;
  h->xPixelsPerMetre = withImageSize ? 0 : 1;
  h->yPixelsPerMetre = withImageSize ? 0 : 1;
  h->coloursUsed = winDevice.paletteManaged ? 256 : 0;
  h->coloursImportant = winDevice.paletteManaged ? 256 : 0;
}

// With a managed palette 256 entries of 4 bytes follow the 40-byte header, 1064 bytes in all; the
// DIB back-end also uses the sum as the offset of its pixels.
static size_t headerBlockBytes() { return 40 + (winDevice.paletteManaged ? 1024 : 0); }

// ---------------------------------------------------------------------------
// Camera rasters
// ---------------------------------------------------------------------------

static void freeRecord(WinCameraRecord* r) {
  if (!r) return;
  if (r->context) {
    // GDI will not delete a bitmap while it is selected into a context, so the earlier one goes
    // back first.
    if (r->bitmap) gdiSelectBitmap(r->context, r->previous);
    if (r->bitmap) gdiDeleteBitmap(r->bitmap);
    gdiDeleteContext(r->context);
  } else if (r->bitmap) {
    gdiDeleteBitmap(r->bitmap);
  }
  // For the DIB back-end this block also holds the pixels, so r->bits dies with it.
  std::free(r->header);
  std::free(r);
}

// Makes the bitmap of an owned camera raster; false (having freed nothing of
// the record itself) when a step fails.
static bool makeBitmap(WinCameraRecord* r, int32_t width, int32_t height, bool& topDown) {
  topDown = false;
  const int32_t bytes = rowBytes(width);
  GdiContext* screen = gdiScreenContext();
  switch (winDevice.backEnd) {
    case kWinBackEndDib: {
      // One zeroed block holds header, colour table and pixels: 100 by 50 at depth 8 takes 1064 +
      // 5000 = 6064 bytes.
      size_t block = headerBlockBytes() + size_t(height) * size_t(bytes);
      r->header = static_cast<GdiBitmapHeader*>(std::calloc(block, 1));
      if (!r->header) return false;
      fillHeader(r->header, width, height, true);
      fillColourTable(r->header);
      r->bits = reinterpret_cast<uint8_t*>(r->header) + headerBlockBytes();
      return true;
    }
    case kWinBackEndDibSection: {
      if (!screen) return false;
      r->context = gdiCreateCompatibleContext(screen);
      if (!r->context) return false;
      // With kGdiPaletteColours the table's indices refer to the palette selected into the
      // context, so this comes before gdiCreateDIBSection.
      if (winDevice.paletteDisplay && winDevice.palette) {
        gdiSelectPalette(r->context, winDevice.palette, true);
        gdiRealizePalette(r->context);
      }
      r->header = static_cast<GdiBitmapHeader*>(std::calloc(headerBlockBytes(), 1));
      if (!r->header) return false;
      fillHeader(r->header, width, height, false);
      fillColourTable(r->header);
      void* bits = nullptr;
      r->bitmap = gdiCreateDIBSection(r->context, r->header, colourUse(), &bits);
      if (!r->bitmap) return false;
      r->bits = static_cast<uint8_t*>(bits);
      r->previous = gdiSelectBitmap(r->context, r->bitmap);
      return true;
    }
    case kWinBackEndWinG: {
      r->context = winG.createDC ? winG.createDC() : nullptr;
      if (!r->context) return false;
      r->header = static_cast<GdiBitmapHeader*>(std::calloc(40 + 1024, 1));
      if (!r->header) return false;
      r->header->size = 40;
      if (!winG.recommendDIBFormat(r->header)) return false;
      // Only the sign of the recommended height survives: it gives the row order, unless a nonzero
      // wingRowOrder overrides it.
      int32_t sign = r->header->height < 0 ? -1 : 1;
      if (winDevice.wingRowOrder != 0) sign = winDevice.wingRowOrder;
      r->header->bitCount = 8;
      r->header->width = roundedWidth(width);
      r->header->height = sign * height;
      r->header->coloursUsed = 256;
      r->header->coloursImportant = 256;
      r->header->compression = 0;
      GdiRgbQuad* table = colourTable(r->header);
      GdiPaletteEntry entries[256] = {};
      // Entries 0..9 and 246..255 keep the GDI palette's colours; putSettableColours then
      // overwrites the rest.
      if (winDevice.palette) gdiGetPaletteEntries(winDevice.palette, 0, 256, entries);
      for (int i = 0; i < 256; i++)
        table[i] = {entries[i].blue, entries[i].green, entries[i].red, 0};
      putSettableColours(table);
      void* bits = nullptr;
      r->bitmap = winG.createBitmap(r->context, r->header, &bits);
      if (!r->bitmap) return false;
      r->bits = static_cast<uint8_t*>(winG.getDIBPointer(r->bitmap, r->header));
      if (!r->bits) return false;
      r->previous = gdiSelectBitmap(r->context, r->bitmap);
      topDown = r->header->height < 0;
      return true;
    }
    default:
      return false;
  }
}

int32_t winBackEndCreateCameraRaster(KvCamera* camera, int32_t width, int32_t height) {
  if (!camera || !camera->raster || width < 0 || height < 0) return 0;
  const KvZBuffer& z = kvRasteriserState.zBuffer;
  // The z-buffer is shared and has 2-byte cells, so pitch / 2 is its width in cells: a pitch of
  // 640 is too small for a camera 400 wide. Growing it comes first, while a failure still leaves
  // no camera data to undo.
  if ((z.pitch / 2 < width || z.height < height) && !KvAllocZBuffer(width, height)) return 0;
  // At least one entry, because calloc of zero bytes may return null and would look like running
  // out of memory.
  auto** rows =
      static_cast<uint8_t**>(std::calloc(size_t(height > 0 ? height : 1), sizeof(uint8_t*)));
  if (!rows) {
    KvSetError(kKvErrorNoMemory);
    return 0;
  }
  // The row table belongs to the camera even when the raster does not. An old table is not freed
  // here, so winBackEndDestroyCameraRaster has to run before a second create.
  camera->deviceWord = reinterpret_cast<uintptr_t>(rows);
  KvRaster* raster = camera->raster;
  if (!camera->ownsRaster) {
    raster->flags |= kKvRasterRowsChanged;  // the table is built at the next begin-update
    return 1;
  }
  if (width == 0 || height == 0) {  // an empty raster has no bitmap
    raster->width = raster->height = 0;
    raster->pixels = nullptr;
    raster->stride = 0;
    raster->depth = winDevice.renderDepth;
    return 1;
  }
  auto* r = static_cast<WinCameraRecord*>(std::calloc(1, sizeof(WinCameraRecord)));
  bool topDown = false;
  // makeBitmap may stop halfway; it leaves what it made in the record for freeRecord to release.
  if (!r || !makeBitmap(r, width, height, topDown)) {
    freeRecord(r);
    std::free(rows);
    camera->deviceWord = 0;
    if (!r) KvSetError(kKvErrorNoMemory);
    return 0;
  }
  // -1 means no output size was set, so the show copies without a stretch until
  // kKvControlOutputSize changes both.
  r->outputWidth = -1;
  r->outputHeight = -1;
  const int32_t bytes = rowBytes(width);
  // The raster reports the rounded width, so a request for 10 gives 12.
  raster->width = roundedWidth(width);
  raster->height = height;
  raster->depth = winDevice.renderDepth;
  if (topDown) {
    raster->stride = bytes;
    raster->pixels = r->bits;
  } else {
    // Rows are stored bottom-up: row 0 of the picture is the last one stored.
    raster->stride = -bytes;
    // Four rows of 12 bytes put row 0 at bits + 36, and the stride of -12 leads back to row 3 at
    // bits.
    raster->pixels = r->bits + size_t(height - 1) * size_t(bytes);
  }
  raster->backEnd = r;
  camera->displayHandle = winDevice.backEnd == kWinBackEndDib ? static_cast<void*>(r->header)
                                                              : static_cast<void*>(r->context);
  KvFillRowTable(rows, raster);
  return 1;
}

void winBackEndDestroyCameraRaster(KvCamera* camera) {
  if (!camera) return;
  // A raster owned elsewhere keeps its record; only this camera's row table goes.
  if (camera->ownsRaster && camera->raster) {
    freeRecord(static_cast<WinCameraRecord*>(camera->raster->backEnd));
    camera->raster->backEnd = nullptr;
  }
  std::free(KvCameraRowTable(camera));
  camera->deviceWord = 0;
}

// ---------------------------------------------------------------------------
// Showing rectangles
// ---------------------------------------------------------------------------

int32_t winBackEndShowCameraRect(KvCamera* camera, const KvRect* rect, void* target) {
  if (!camera || !rect || !camera->raster) return 0;
  auto* r = static_cast<WinCameraRecord*>(camera->raster->backEnd);
  if (rect->width <= 0 || rect->height <= 0) {
    // GDI batches its calls; flushing makes it finish with the section before the program writes
    // the pixels directly. An empty rectangle thus serves as a flush, even with no target.
    if (winDevice.backEnd == kWinBackEndDibSection) gdiFlush();
    return 1;
  }
  auto* context = static_cast<GdiContext*>(target);
  if (!context || !r) return 0;
  if (winDevice.paletteDisplay && winDevice.palette) {
    GdiPalette* previous = gdiSelectPalette(context, winDevice.palette, winDevice.paletteMode != 0);
    if (previous) gdiRealizePalette(context);
  }
  const int32_t vx = camera->viewportX, vy = camera->viewportY;
  const int32_t vw = camera->viewportWidth, vh = camera->viewportHeight;
  // rect is relative to the viewport: the screen position adds the viewport's corner, while the
  // source position in the raster does not.
  int32_t x = vx + rect->x, y = vy + rect->y, w = rect->width, h = rect->height;
  // A stretch applies only when both output dimensions differ from the
  // viewport's.
  const bool stretch = r->outputWidth != -1 && r->outputHeight != -1 && r->outputWidth != vw &&
                       r->outputHeight != vh && vw > 0 && vh > 0;
  if (stretch) {
    // 64-bit products keep large coordinates from overflowing. With a viewport 320 wide and an
    // output of 640, x 10 and width 100 become vx + 20 and 200; the viewport's corner itself is
    // not scaled.
    x = vx + int32_t(int64_t(rect->x) * r->outputWidth / vw);
    y = vy + int32_t(int64_t(rect->y) * r->outputHeight / vh);
    w = int32_t(int64_t(rect->width) * r->outputWidth / vw);
    h = int32_t(int64_t(rect->height) * r->outputHeight / vh);
  }
  switch (winDevice.backEnd) {
    case kWinBackEndDib: {
      // GDI counts the source of a bottom-up bitmap from its lowest row: with 200 rows, y 10 and
      // height 50 start at 200 - 10 - 50 = 140.
      const int32_t rows = r->header->height;
      if (stretch)
        return gdiStretchDIBits(context, x, y, w, h, rect->x, rows - rect->y - rect->height,
                                rect->width, rect->height, r->bits, r->header, colourUse(),
                                kGdiSourceCopy) != 0;
      return gdiSetDIBitsToDevice(context, x, y, w, h, rect->x, rows - rect->y - rect->height, 0,
                                  rows, r->bits, r->header, colourUse()) != 0;
    }
    case kWinBackEndDibSection:
      // A failing blit reports 0: the rectangle did not reach the screen.
      if (stretch)
        return gdiStretchBlt(context, x, y, w, h, r->context, rect->x, rect->y, rect->width,
                             rect->height, kGdiSourceCopy);
      // The source is a context here, so y runs from the top and needs no flip.
      return gdiBitBlt(context, x, y, w, h, r->context, rect->x, rect->y, kGdiSourceCopy);
    case kWinBackEndWinG:
      if (stretch)
        return winG.stretchBlt(context, x, y, w, h, r->context, rect->x, rect->y, rect->width,
                               rect->height) != 0;
      return winG.bitBlt(context, x, y, w, h, r->context, rect->x, rect->y) != 0;
    default:
      return 0;
  }
}

void winBackEndRefreshCameraColours(KvCamera* camera) {
  if (!camera) return;
  auto* r = camera->raster ? static_cast<WinCameraRecord*>(camera->raster->backEnd) : nullptr;
  // On a palette display the table holds indices, which stay right when colours change.
  if (r && winDevice.paletteManaged && !winDevice.paletteDisplay) {
    // Entries 10..245 on every back-end.
    GdiRgbQuad colours[256];
    putSettableColours(colours);
    const GdiRgbQuad* settable = colours + kWinFirstSettable;
    switch (winDevice.backEnd) {
      case kWinBackEndDib:
        // The header goes to GDI with each show, so changing it is enough; the other back-ends'
        // bitmaps keep their own table, which has to be set through the context.
        std::memcpy(colourTable(r->header) + kWinFirstSettable, settable,
                    kWinSettableCount * sizeof(GdiRgbQuad));
        break;
      case kWinBackEndDibSection:
        gdiSetDIBColorTable(r->context, kWinFirstSettable, kWinSettableCount, settable);
        break;
      case kWinBackEndWinG:
        winG.setDIBColorTable(r->context, kWinFirstSettable, kWinSettableCount, settable);
        break;
    }
  }
  KvSoftRefreshCameraBackColor(camera);
}

// winOpen calls this after KvInitSoftDevice, so these four replace whatever the core put in the
// slots.
void winInstallBackEnd(KvDevice* device) {
  device->createCameraRaster = winBackEndCreateCameraRaster;
  device->destroyCameraRaster = winBackEndDestroyCameraRaster;
  device->showCameraRect = winBackEndShowCameraRect;
  device->refreshCameraColours = winBackEndRefreshCameraColours;
}
