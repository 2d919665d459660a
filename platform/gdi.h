// The graphics stand-in: device contexts, palettes, device-independent
// bitmaps and DIB sections, and the blits between them, over the screen of
// platform/screen.h. It offers what the engine's Windows display device
// uses, with the results that device expects.
//
// Coordinates are pixels with y down, except the source rows of a bottom-up
// device-independent bitmap passed with its bits, which count from the
// bottom row as stored.
#pragma once

#include <cstdint>

struct GdiContext;
struct GdiBitmap;
struct GdiPalette;

// ---------------------------------------------------------------------------
// Contexts
// ---------------------------------------------------------------------------

enum GdiCapability : int32_t {
  kGdiHorizontalResolution = 8,
  kGdiVerticalResolution = 10,
  kGdiBitsPerPixel = 12,
  kGdiRasterCaps = 38,
};
// Raster capability: the screen shows its pixels through a palette.
constexpr int32_t kGdiRasterPalette = 0x100;

// The screen's context: null while no screen is open.
GdiContext* gdiScreenContext();
// A memory context like the given one (the screen when null).
GdiContext* gdiCreateCompatibleContext(GdiContext* like);
int32_t gdiDeleteContext(GdiContext* context);
int32_t gdiGetDeviceCaps(GdiContext* context, GdiCapability what);

// ---------------------------------------------------------------------------
// Palettes
// ---------------------------------------------------------------------------

struct GdiPaletteEntry {
  uint8_t red, green, blue, flags;
};
// Palette entry flag: the entry takes its own slot of the system palette.
constexpr uint8_t kGdiNoCollapse = 4;

GdiPalette* gdiCreatePalette(const GdiPaletteEntry* entries, int32_t count);
int32_t gdiDeletePalette(GdiPalette* palette);
int32_t gdiSetPaletteEntries(GdiPalette* palette, int32_t first, int32_t count,
                             const GdiPaletteEntry* entries);
int32_t gdiGetPaletteEntries(GdiPalette* palette, int32_t first, int32_t count,
                             GdiPaletteEntry* entries);
int32_t gdiGetSystemPaletteEntries(GdiContext* context, int32_t first, int32_t count,
                                   GdiPaletteEntry* entries);
// Returns the palette selected before; every context starts with the default
// palette (the system palette's colours), which null selects back and which
// cannot be deleted or changed.
GdiPalette* gdiSelectPalette(GdiContext* context, GdiPalette* palette, bool background);
// Maps the selected palette into the system palette; the number of system
// entries that changed.
int32_t gdiRealizePalette(GdiContext* context);

// ---------------------------------------------------------------------------
// Bitmaps
// ---------------------------------------------------------------------------

// The header of a device-independent bitmap, followed in memory by its
// colour table (size bytes after the header's start): GdiRgbQuad entries for
// kGdiRgbColours, 16-bit palette indices for kGdiPaletteColours. A positive
// height stores the rows bottom-up, a negative one top-down.
struct GdiBitmapHeader {
  uint32_t size;
  int32_t width;
  int32_t height;
  uint16_t planes;
  uint16_t bitCount;
  uint32_t compression;  // 0: none; the only layout offered
  uint32_t imageSize;
  int32_t xPixelsPerMetre;
  int32_t yPixelsPerMetre;
  uint32_t coloursUsed;
  uint32_t coloursImportant;
};
static_assert(sizeof(GdiBitmapHeader) == 40);

struct GdiRgbQuad {
  uint8_t blue, green, red, reserved;
};

enum GdiColourUse : int32_t { kGdiRgbColours = 0, kGdiPaletteColours = 1 };
constexpr uint32_t kGdiSourceCopy = 0x00CC0020u;

// Bytes per stored row: rows are padded to 32 bits.
int32_t gdiRowBytes(int32_t width, int32_t bitCount);

// Copies rows of a bitmap given by its bits to the context; the number of
// scan lines copied, 0 on failure.
int32_t gdiSetDIBitsToDevice(GdiContext* context, int32_t x, int32_t y, int32_t width,
                             int32_t height, int32_t sourceX, int32_t sourceY, int32_t startScan,
                             int32_t scanLines, const void* bits, const GdiBitmapHeader* info,
                             GdiColourUse use);
int32_t gdiStretchDIBits(GdiContext* context, int32_t x, int32_t y, int32_t width, int32_t height,
                         int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                         int32_t sourceHeight, const void* bits, const GdiBitmapHeader* info,
                         GdiColourUse use, uint32_t rop);
// Reads a bitmap's rows in the layout of info. With null bits, fills in the
// header's size fields and colour table and returns 1.
int32_t gdiGetDIBits(GdiContext* context, GdiBitmap* bitmap, int32_t startScan, int32_t scanLines,
                     void* bits, GdiBitmapHeader* info, GdiColourUse use);

// A bitmap in the screen's own format.
GdiBitmap* gdiCreateCompatibleBitmap(GdiContext* context, int32_t width, int32_t height);
// A bitmap whose bits the caller writes directly; *bits receives their address.
GdiBitmap* gdiCreateDIBSection(GdiContext* context, const GdiBitmapHeader* info, GdiColourUse use,
                               void** bits);
// Returns the bitmap selected before (null for none).
GdiBitmap* gdiSelectBitmap(GdiContext* context, GdiBitmap* bitmap);
int32_t gdiDeleteBitmap(GdiBitmap* bitmap);
// colour: 0x00BBGGRR.
int32_t gdiSetPixel(GdiContext* context, int32_t x, int32_t y, uint32_t colour);
// Rewrites entries of the colour table of the DIB section selected into the
// context; the number of entries set.
int32_t gdiSetDIBColorTable(GdiContext* context, int32_t first, int32_t count,
                            const GdiRgbQuad* colours);
int32_t gdiBitBlt(GdiContext* target, int32_t x, int32_t y, int32_t width, int32_t height,
                  GdiContext* source, int32_t sourceX, int32_t sourceY, uint32_t rop);
int32_t gdiStretchBlt(GdiContext* target, int32_t x, int32_t y, int32_t width, int32_t height,
                      GdiContext* source, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                      int32_t sourceHeight, uint32_t rop);
// Finishes pending drawing: the screen is presented when it changed.
int32_t gdiFlush();

// ---------------------------------------------------------------------------
// Failure switches for tests
// ---------------------------------------------------------------------------

enum GdiCall : int32_t {
  kGdiCallCreateContext,
  kGdiCallCreatePalette,
  kGdiCallCreateDIBSection,
  kGdiCallBitBlt,
  kGdiCallStretchBlt,
  kGdiCallSetDIBits,
  kGdiCallCount,
};
// The next count calls of the kind fail.
void gdiFailCalls(GdiCall call, int32_t count);
void gdiClearFailures();
// Objects of the stand-in still alive (contexts, bitmaps, palettes): tests
// check that a close gives back what an open made.
int32_t gdiLiveObjects();
