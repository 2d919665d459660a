// The graphics stand-in over the screen framebuffer.
#include "platform/gdi.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/screen.h"

// Emulates a small GDI-style drawing interface in software over the shared Screen. A drawing call
// resolves its context to a target, describes the caller's bits or a selected bitmap as a source,
// and lets transfer copy pixel by pixel, scaling and clipping on the way. Pixels of 8 bits first
// pass through a PixelMap, which gives each value a colour and a system palette slot. Copies to
// the screen only mark it changed, and gdiFlush presents it. The system palette lives in the
// Screen, so realizing a palette affects later colour matching everywhere.
struct GdiPalette {
  GdiPaletteEntry entries[256];
  int32_t count;
};

struct GdiBitmap {
  int32_t width;
  int32_t height;  // rows
  int32_t bitCount;
  int32_t stride;  // bytes from one picture row to the next (negative bottom-up)
  uint8_t* rows;   // picture row 0
  uint8_t* block;  // the allocation (stored row 0)
  // 8-bit bitmaps: the colour of each pixel value, and whether the table
  // holds palette indices of the palette selected at creation.
  GdiRgbQuad colours[256];
  uint16_t paletteIndex[256];
  bool usesPaletteIndices;
  // Not owned. Its entries are read again at every mapping, so editing the palette recolours the
  // bitmap, and it must live as long as the bitmap uses indices.
  GdiPalette* palette;  // the palette the indices refer to
  // The back link that lets gdiDeleteBitmap refuse a bitmap in use; selecting and deleting
  // contexts must keep it in step with the context's own pointer.
  GdiContext* selectedInto;
};

struct GdiContext {
  bool screen;
  GdiBitmap* bitmap;    // memory contexts: the selected bitmap
  GdiPalette* palette;  // null: the default palette
};

// Every context starts with the default palette selected: the system
// palette's own colours. Selecting it back returns the palette it replaces.
static GdiPalette defaultPalette = {{}, 256};

static GdiContext screenContext = {true, nullptr, &defaultPalette};
// Counts created contexts, palettes and bitmaps not yet deleted. The static screen context and
// default palette are not included.
static int32_t liveObjects = 0;
// For each kind of call, how many of the next ones must fail.
static int32_t failures[kGdiCallCount];

void gdiFailCalls(GdiCall call, int32_t count) { failures[call] = count; }
void gdiClearFailures() { std::memset(failures, 0, sizeof failures); }
int32_t gdiLiveObjects() { return liveObjects; }

// Asking uses up one planned failure, so its place in a caller's condition matters: checks written
// before it can reject a call without spending one.
static bool failing(GdiCall call) {
  if (failures[call] <= 0) return false;
  failures[call]--;
  return true;
}

int32_t gdiRowBytes(int32_t width, int32_t bitCount) {
  // Rounds a row up to whole 32-bit words. A width of 5 at 24 bits is 120 bits, which takes 4
  // words or 16 bytes. The product is taken in 64 bits so that a large width cannot overflow it.
  return int32_t(((int64_t(width) * bitCount + 31) / 32) * 4);
}

// ---------------------------------------------------------------------------
// Contexts
// ---------------------------------------------------------------------------

GdiContext* gdiScreenContext() { return screenIsOpen() ? &screenContext : nullptr; }

GdiContext* gdiCreateCompatibleContext(GdiContext*) {
  if (failing(kGdiCallCreateContext)) return nullptr;
  liveObjects++;
  return new GdiContext{false, nullptr, &defaultPalette};
}

int32_t gdiDeleteContext(GdiContext* context) {
  if (!context || context->screen) return 0;
  // The bitmap is released, not deleted; it still belongs to the caller and can now be selected
  // elsewhere or deleted.
  if (context->bitmap) context->bitmap->selectedInto = nullptr;
  delete context;
  liveObjects--;
  return 1;
}

int32_t gdiGetDeviceCaps(GdiContext* context, GdiCapability what) {
  if (!context) return 0;
  const Screen& s = screenGet();
  switch (what) {
    case kGdiHorizontalResolution:
      return s.width;
    case kGdiVerticalResolution:
      return s.height;
    case kGdiBitsPerPixel:
      // A 15-bit screen reports 16, the storage size of its pixels, matching the bitmaps
      // gdiCreateCompatibleBitmap makes.
      return s.bitsPerPixel == 15 ? 16 : s.bitsPerPixel;
    case kGdiRasterCaps:
      return s.bitsPerPixel == 8 ? kGdiRasterPalette : 0;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Palettes
// ---------------------------------------------------------------------------

GdiPalette* gdiCreatePalette(const GdiPaletteEntry* entries, int32_t count) {
  if (!entries || count < 1 || count > 256 || failing(kGdiCallCreatePalette)) return nullptr;
  // Value initialization leaves the entries past count at zero; count keeps them out of reach of
  // the range checks.
  auto* p = new GdiPalette{};
  std::memcpy(p->entries, entries, size_t(count) * sizeof *entries);
  p->count = count;
  liveObjects++;
  return p;
}

int32_t gdiDeletePalette(GdiPalette* palette) {
  if (!palette || palette == &defaultPalette) return 0;
  // The screen context is static and would otherwise go on pointing at freed memory.
  if (screenContext.palette == palette) screenContext.palette = &defaultPalette;
  delete palette;
  liveObjects--;
  return 1;
}

// The default palette is refused because its entries are never filled in; its colours are read
// from the Screen instead.
static bool paletteRange(const GdiPalette* p, int32_t first, int32_t count) {
  return p && p != &defaultPalette && first >= 0 && count >= 0 && first + count <= p->count;
}

int32_t gdiSetPaletteEntries(GdiPalette* palette, int32_t first, int32_t count,
                             const GdiPaletteEntry* entries) {
  if (!entries || !paletteRange(palette, first, count)) return 0;
  std::memcpy(palette->entries + first, entries, size_t(count) * sizeof *entries);
  return count;
}

int32_t gdiGetPaletteEntries(GdiPalette* palette, int32_t first, int32_t count,
                             GdiPaletteEntry* entries) {
  if (!entries || !paletteRange(palette, first, count)) return 0;
  std::memcpy(entries, palette->entries + first, size_t(count) * sizeof *entries);
  return count;
}

int32_t gdiGetSystemPaletteEntries(GdiContext* context, int32_t first, int32_t count,
                                   GdiPaletteEntry* entries) {
  if (!context || !entries || first < 0 || count < 0 || first + count > 256) return 0;
  // Only an 8-bit screen has a system palette to report, so other depths return 0 entries.
  if (screenGet().bitsPerPixel != 8) return 0;
  for (int32_t i = 0; i < count; i++) {
    const ScreenRgb& c = screenGet().palette[first + i];
    entries[i] = {c.red, c.green, c.blue, 0};
  }
  return count;
}

GdiPalette* gdiSelectPalette(GdiContext* context, GdiPalette* palette, bool) {
  if (!context) return nullptr;
  GdiPalette* previous = context->palette;
  // Null selects the default palette. The pointer returned may be that default too, and can be
  // handed back here to restore it.
  context->palette = palette ? palette : &defaultPalette;
  return previous;
}

// Entries with the no-collapse flag take their own slot of the system
// palette; the others are matched to what the system palette holds.
int32_t gdiRealizePalette(GdiContext* context) {
  if (!context || !context->palette || screenGet().bitsPerPixel != 8) return 0;
  int32_t changed = 0;
  Screen& s = screenGet();
  const GdiPalette* p = context->palette;
  for (int32_t i = 0; i < p->count; i++) {
    const GdiPaletteEntry& e = p->entries[i];
    // The default palette has zero flags throughout, so realizing it changes nothing.
    if (!(e.flags & kGdiNoCollapse)) continue;
    ScreenRgb& slot = s.palette[i];
    // Only real differences are written and counted, so realizing the same palette twice in a row
    // returns 0 the second time.
    if (slot.red != e.red || slot.green != e.green || slot.blue != e.blue) {
      slot = {e.red, e.green, e.blue};
      changed++;
    }
  }
  // Pixels on an 8-bit screen are slots, so a new slot colour alters the picture without any
  // drawing and must be presented too.
  if (changed) s.changed = true;
  return changed;
}

// ---------------------------------------------------------------------------
// Colour mapping
// ---------------------------------------------------------------------------

static uint32_t rgbOf(uint8_t r, uint8_t g, uint8_t b) {
  return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

// The system palette entry nearest to a colour; an exact match at the
// preferred index wins, then the smallest distance, then the lowest index.
static uint8_t nearestSystem(uint32_t rgb, int32_t preferred) {
  const ScreenRgb* pal = screenGet().palette;
  int32_t r = int32_t(rgb >> 16) & 0xFF, g = int32_t(rgb >> 8) & 0xFF, b = int32_t(rgb) & 0xFF;
  // Several slots may hold the same colour. Trying the preferred one first keeps a pixel in its
  // own slot, which matters if that slot is recoloured later. A preference of -1 skips this step.
  if (preferred >= 0 && pal[preferred].red == r && pal[preferred].green == g &&
      pal[preferred].blue == b)
    return uint8_t(preferred);
  int32_t best = 0, bestDistance = INT32_MAX;
  for (int32_t i = 0; i < 256; i++) {
    int32_t dr = pal[i].red - r, dg = pal[i].green - g, db = pal[i].blue - b;
    int32_t d = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the lowest index when distances tie.
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return uint8_t(best);
}

// What an 8-bit source pixel value becomes: its colour, and its slot in the
// system palette when the target is an 8-bit screen.
struct PixelMap {
  uint32_t rgb[256];
  uint8_t index[256];
};

// Fills all 256 values up front, so that transfer only looks them up. The slots are matched
// against the system palette of this moment, so a map must not be kept across a palette change.
static void mapFromTable(PixelMap& m, const void* table, GdiColourUse use,
                         const GdiPalette* palette, int32_t entries) {
  const ScreenRgb* system = screenGet().palette;
  for (int32_t v = 0; v < 256; v++) {
    // Values beyond a short colour table become black in slot 0, and the table is not read past
    // its end.
    if (v >= entries) {
      m.rgb[v] = 0;
      m.index[v] = 0;
      continue;
    }
    if (use == kGdiPaletteColours) {
      uint16_t logical = static_cast<const uint16_t*>(table)[v];
      // An index outside the logical palette falls through to the system palette by its low byte:
      // 300 reads slot 44.
      if (palette && palette != &defaultPalette && logical < palette->count) {
        const GdiPaletteEntry& e = palette->entries[logical];
        m.rgb[v] = rgbOf(e.red, e.green, e.blue);
      } else {
        // The default palette is the system palette itself.
        const ScreenRgb& c = system[logical & 0xFF];
        m.rgb[v] = rgbOf(c.red, c.green, c.blue);
      }
      // Prefers the slot with the same number. Under the default palette that slot always matches
      // exactly, so indices up to 255 pass through unchanged.
      m.index[v] = nearestSystem(m.rgb[v], logical & 0xFF);
    } else {
      const GdiRgbQuad& q = static_cast<const GdiRgbQuad*>(table)[v];
      m.rgb[v] = rgbOf(q.red, q.green, q.blue);
      m.index[v] = nearestSystem(m.rgb[v], v);
    }
  }
}

// Built from the table in force now, so changes to the bitmap's colours or its palette show at the
// next use.
static void mapFromBitmap(PixelMap& m, const GdiBitmap* b) {
  if (b->usesPaletteIndices)
    mapFromTable(m, b->paletteIndex, kGdiPaletteColours, b->palette, 256);
  else
    mapFromTable(m, b->colours, kGdiRgbColours, nullptr, 256);
}

// ---------------------------------------------------------------------------
// Pixel access: a source is rows of 8, 16, 24 or 32 bits; a target is the
// screen or a memory bitmap.
// ---------------------------------------------------------------------------

struct Source {
  // Row y starts at row0 plus y times stride. With a negative stride the same formula walks
  // bottom-up storage, so the readers need not know the orientation.
  const uint8_t* row0;  // picture row 0
  int64_t stride;
  int32_t width, height, bitCount;
  const PixelMap* map;  // 8-bit sources
};

// Repeats the top bits in the low ones so the full range is reached: 31 becomes 255, 16 becomes
// 132, and 0 stays 0.
static uint32_t expand5(uint32_t v) { return (v << 3) | (v >> 2); }

// A source pixel as a colour, and (8-bit sources) its system index.
static uint32_t sourceRgb(const Source& s, int32_t x, int32_t y, int32_t* index) {
  const uint8_t* row = s.row0 + int64_t(y) * s.stride;
  switch (s.bitCount) {
    case 8: {
      uint8_t v = row[x];
      *index = s.map->index[v];
      return s.map->rgb[v];
    }
    case 16: {
      uint32_t v = uint32_t(row[2 * x]) | (uint32_t(row[2 * x + 1]) << 8);
      return (expand5((v >> 10) & 31) << 16) | (expand5((v >> 5) & 31) << 8) | expand5(v & 31);
    }
    case 24:
      // Pixels of 24 and 32 bits are stored blue first, then green and red; a fourth byte is
      // ignored.
      return rgbOf(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    default:
      return rgbOf(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
  }
}

// The screen keeps slots at 8 bits and colours at other depths. A negative index means the source
// had none, so the nearest slot is searched for each such pixel. The caller must have clipped x
// and y.
static void screenStore(int32_t x, int32_t y, uint32_t rgb, int32_t index) {
  Screen& s = screenGet();
  size_t at = size_t(y) * size_t(s.width) + size_t(x);
  if (s.bitsPerPixel == 8)
    s.index[at] = uint8_t(index >= 0 ? index : nearestSystem(rgb, -1));
  else
    s.rgb[at] = rgb;
}

// Stores a colour into a memory bitmap in the bitmap's own format.
static void bitmapStore(GdiBitmap* b, int32_t x, int32_t y, uint32_t rgb, int32_t index) {
  uint8_t* row = b->rows + int64_t(y) * b->stride;
  uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, bl = rgb & 0xFF;
  switch (b->bitCount) {
    case 8:
      row[x] = uint8_t(index >= 0 ? index : nearestSystem(rgb, -1));
      break;
    case 16: {
      // A 16-bit screen keeps 5-6-5 pixels, a 15-bit one 5-5-5.
      uint32_t v = screenGet().bitsPerPixel == 16 ? ((r >> 3) << 11) | ((g >> 2) << 5) | (bl >> 3)
                                                  : ((r >> 3) << 10) | ((g >> 3) << 5) | (bl >> 3);
      // Written low byte first by hand, so the layout does not depend on the host's byte order.
      row[2 * x] = uint8_t(v);
      row[2 * x + 1] = uint8_t(v >> 8);
      break;
    }
    case 24:
      row[3 * x] = uint8_t(bl), row[3 * x + 1] = uint8_t(g), row[3 * x + 2] = uint8_t(r);
      break;
    default:
      row[4 * x] = uint8_t(bl), row[4 * x + 1] = uint8_t(g), row[4 * x + 2] = uint8_t(r),
              row[4 * x + 3] = 0;
      break;
  }
}

struct Target {
  GdiContext* context;
  int32_t width, height;
  GdiBitmap* bitmap;  // null: the screen
};

// A memory context can be drawn on only while a bitmap is selected, and the screen only while it
// is open. The size taken here is what the drawing calls clip against.
static bool targetOf(GdiContext* c, Target& t) {
  if (!c) return false;
  t.context = c;
  if (c->screen) {
    if (!screenIsOpen()) return false;
    t.bitmap = nullptr;
    t.width = screenGet().width;
    t.height = screenGet().height;
    return true;
  }
  if (!c->bitmap) return false;
  t.bitmap = c->bitmap;
  t.width = c->bitmap->width;
  t.height = c->bitmap->height;
  return true;
}

// Copies a source rectangle onto a target rectangle, nearest pixel when the
// sizes differ; both are clipped to their pictures.
static void transfer(const Target& t, int32_t x, int32_t y, int32_t w, int32_t h, const Source& s,
                     int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
  // Empty or negative sizes draw nothing, so negative sizes do not mirror. The calls above still
  // report success.
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return;
  for (int32_t j = 0; j < h; j++) {
    int32_t ty = y + j;
    // Clipping skips single rows and pixels instead of shrinking the rectangles, so the scale and
    // the choice of source pixels stay the same for a partly visible picture.
    if (ty < 0 || ty >= t.height) continue;
    int32_t py = sy + int32_t(int64_t(j) * sh / h);
    if (py < 0 || py >= s.height) continue;
    for (int32_t i = 0; i < w; i++) {
      int32_t tx = x + i;
      if (tx < 0 || tx >= t.width) continue;
      // Scales by truncation: 3 source pixels across 5 target ones give 0, 0, 1, 1, 2. Equal
      // widths give i itself. The 64-bit product avoids overflow.
      int32_t px = sx + int32_t(int64_t(i) * sw / w);
      if (px < 0 || px >= s.width) continue;
      // Stays -1 for sources deeper than 8 bits, which tells the store functions to search for a
      // slot if they need one.
      int32_t index = -1;
      uint32_t rgb = sourceRgb(s, px, py, &index);
      if (t.bitmap)
        bitmapStore(t.bitmap, tx, ty, rgb, index);
      else
        screenStore(tx, ty, rgb, index);
    }
  }
  if (!t.bitmap) screenGet().changed = true;
}

// A source over bits given with a header; false when the layout is not one
// the stand-in reads.
static bool sourceOfBits(const void* bits, const GdiBitmapHeader* info, GdiColourUse use,
                         const GdiPalette* palette, PixelMap& map, Source& s) {
  // A larger header is accepted, because the colour table is found through the size it states.
  if (!bits || !info || info->size < sizeof(GdiBitmapHeader) || info->compression != 0)
    return false;
  if (info->bitCount != 8 && info->bitCount != 16 && info->bitCount != 24 && info->bitCount != 32)
    return false;
  if (info->width <= 0 || info->height == 0) return false;
  s.width = info->width;
  // A negative height marks top-down rows; its magnitude is the row count.
  s.height = info->height < 0 ? -info->height : info->height;
  s.bitCount = info->bitCount;
  int64_t rowBytes = gdiRowBytes(info->width, info->bitCount);
  const auto* block = static_cast<const uint8_t*>(bits);
  if (info->height < 0) {
    s.row0 = block;
    s.stride = rowBytes;
  } else {
    // Bottom-up bits hold the picture's last row first, so picture row 0 is the last one stored
    // and the stride runs backwards.
    s.row0 = block + (s.height - 1) * rowBytes;
    s.stride = -rowBytes;
  }
  if (info->bitCount == 8) {
    // Zero colours used means a full table of 256.
    int32_t entries = info->coloursUsed ? int32_t(info->coloursUsed) : 256;
    if (entries > 256) entries = 256;
    const void* table = reinterpret_cast<const uint8_t*>(info) + info->size;
    mapFromTable(map, table, use, palette, entries);
    // The source points into the caller's map, so the two must live equally long; that is why each
    // caller declares them side by side.
    s.map = &map;
  }
  return true;
}

// Source rows of a bottom-up bitmap given by its bits count from the bottom.
static int32_t pictureRow(const GdiBitmapHeader* info, int32_t sourceY, int32_t height) {
  int32_t rows = info->height < 0 ? -info->height : info->height;
  // With 10 bottom-up rows, a source y of 2 and a height of 3, the block starts at picture row 10
  // - 2 - 3 = 5 and covers rows 5 to 7. Top-down bits need no conversion.
  return info->height < 0 ? sourceY : rows - sourceY - height;
}

int32_t gdiSetDIBitsToDevice(GdiContext* context, int32_t x, int32_t y, int32_t width,
                             int32_t height, int32_t sourceX, int32_t sourceY, int32_t startScan,
                             int32_t scanLines, const void* bits, const GdiBitmapHeader* info,
                             GdiColourUse use) {
  Target t;
  PixelMap map;
  Source s;
  if (failing(kGdiCallSetDIBits) || !targetOf(context, t) ||
      !sourceOfBits(bits, info, use, context->palette, map, s))
    return 0;
  if (startScan != 0 || scanLines < s.height) return 0;  // only whole bitmaps are offered
  transfer(t, x, y, width, height, s, sourceX, pictureRow(info, sourceY, height), width, height);
  // Returns the bitmap's whole height, however much of it was requested or clipped away.
  return s.height;
}

int32_t gdiStretchDIBits(GdiContext* context, int32_t x, int32_t y, int32_t width, int32_t height,
                         int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                         int32_t sourceHeight, const void* bits, const GdiBitmapHeader* info,
                         GdiColourUse use, uint32_t rop) {
  Target t;
  PixelMap map;
  Source s;
  // Shares its planned failures with gdiSetDIBitsToDevice. An unsupported raster operation is
  // turned down first and spends none.
  if (rop != kGdiSourceCopy || failing(kGdiCallSetDIBits) || !targetOf(context, t) ||
      !sourceOfBits(bits, info, use, context->palette, map, s))
    return 0;
  transfer(t, x, y, width, height, s, sourceX, pictureRow(info, sourceY, sourceHeight), sourceWidth,
           sourceHeight);
  return s.height;
}

// ---------------------------------------------------------------------------
// Bitmaps
// ---------------------------------------------------------------------------

static GdiBitmap* makeBitmap(int32_t width, int32_t height, int32_t bitCount, bool topDown) {
  // The limit keeps the arithmetic small: at 32 bits a row takes at most 65536 bytes and the whole
  // block 1 GiB.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
  int32_t rowBytes = gdiRowBytes(width, bitCount);
  // Zeroed, so a new bitmap starts with every pixel value 0.
  auto* block = static_cast<uint8_t*>(std::calloc(size_t(rowBytes) * size_t(height), 1));
  if (!block) return nullptr;
  auto* b = new GdiBitmap{};
  b->width = width;
  b->height = height;
  b->bitCount = bitCount;
  b->block = block;
  if (topDown) {
    b->rows = block;
    b->stride = rowBytes;
  } else {
    // A bottom-up bitmap 3 wide and 2 high at 24 bits has rows of 12 bytes, so picture row 0 sits
    // at block + 12 and the stride is -12.
    b->rows = block + size_t(height - 1) * size_t(rowBytes);
    b->stride = -rowBytes;
  }
  // The table starts as a copy of the system palette, so the slots bitmapStore writes into an
  // 8-bit compatible bitmap read back as the colours they had at creation.
  for (int32_t i = 0; i < 256; i++) {
    const ScreenRgb& c = screenGet().palette[i];
    b->colours[i] = {c.blue, c.green, c.red, 0};
  }
  liveObjects++;
  return b;
}

GdiBitmap* gdiCreateCompatibleBitmap(GdiContext* context, int32_t width, int32_t height) {
  if (!context) return nullptr;
  int32_t bits = screenGet().bitsPerPixel;
  // Pixels of 15 bits occupy 16; bitmapStore consults the screen's depth again to choose the
  // packing.
  if (bits == 15) bits = 16;
  return makeBitmap(width, height, bits, true);
}

GdiBitmap* gdiCreateDIBSection(GdiContext* context, const GdiBitmapHeader* info, GdiColourUse use,
                               void** bits) {
  if (!context || !info || !bits || failing(kGdiCallCreateDIBSection)) return nullptr;
  if (info->size < sizeof(GdiBitmapHeader) || info->compression != 0) return nullptr;
  if (info->bitCount != 8 && info->bitCount != 16 && info->bitCount != 24 && info->bitCount != 32)
    return nullptr;
  // The sign of the height sets the row order, so the caller can write through the returned
  // pointer in the order its own header describes.
  int32_t rows = info->height < 0 ? -info->height : info->height;
  GdiBitmap* b = makeBitmap(info->width, rows, info->bitCount, info->height < 0);
  if (!b) return nullptr;
  if (info->bitCount == 8) {
    // A short table fills only its first entries. The rest keep the system colours, or index 0
    // when the table holds palette indices.
    int32_t entries = info->coloursUsed ? int32_t(info->coloursUsed) : 256;
    if (entries > 256) entries = 256;
    const uint8_t* table = reinterpret_cast<const uint8_t*>(info) + info->size;
    if (use == kGdiPaletteColours) {
      b->usesPaletteIndices = true;
      // Remembers the palette selected at this moment; selecting another into the context later
      // does not change how the bitmap is read.
      b->palette = context->palette;
      std::memcpy(b->paletteIndex, table, size_t(entries) * 2);
    } else {
      std::memcpy(b->colours, table, size_t(entries) * sizeof(GdiRgbQuad));
    }
  }
  *bits = b->block;
  return b;
}

GdiBitmap* gdiSelectBitmap(GdiContext* context, GdiBitmap* bitmap) {
  if (!context || context->screen) return nullptr;
  GdiBitmap* previous = context->bitmap;
  // Unlinks the old bitmap before linking the new one, so selecting the same bitmap again leaves
  // its back link set. A null bitmap just deselects, after which the old one can be deleted.
  if (previous) previous->selectedInto = nullptr;
  context->bitmap = bitmap;
  if (bitmap) bitmap->selectedInto = context;
  return previous;
}

int32_t gdiDeleteBitmap(GdiBitmap* bitmap) {
  if (!bitmap || bitmap->selectedInto) return 0;  // a selected bitmap stays
  // This is also the memory gdiCreateDIBSection handed out, so the caller's pointer to the bits
  // ends with the bitmap.
  std::free(bitmap->block);
  delete bitmap;
  liveObjects--;
  return 1;
}

int32_t gdiSetPixel(GdiContext* context, int32_t x, int32_t y, uint32_t colour) {
  Target t;
  if (!targetOf(context, t) || x < 0 || y < 0 || x >= t.width || y >= t.height) return 0;
  // The colour argument has red in its low byte, the reverse of the internal order: 0x0000FF is
  // red and becomes 0xFF0000.
  uint32_t rgb = rgbOf(uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16));
  if (t.bitmap)
    bitmapStore(t.bitmap, x, y, rgb, -1);
  else
    screenStore(x, y, rgb, -1);
  return 1;
}

int32_t gdiGetDIBits(GdiContext* context, GdiBitmap* bitmap, int32_t startScan, int32_t scanLines,
                     void* bits, GdiBitmapHeader* info, GdiColourUse) {
  if (!context || !bitmap || !info || info->size < sizeof(GdiBitmapHeader)) return 0;
  auto* table = reinterpret_cast<GdiRgbQuad*>(reinterpret_cast<uint8_t*>(info) + info->size);
  // Without bits this is a query that fills in the header. The positive height it reports means
  // bottom-up. For an 8-bit bitmap the caller must leave room for 256 table entries behind the
  // header.
  if (!bits) {
    info->width = bitmap->width;
    info->height = bitmap->height;
    info->planes = 1;
    info->bitCount = uint16_t(bitmap->bitCount);
    info->compression = 0;
    info->imageSize =
        uint32_t(gdiRowBytes(bitmap->width, bitmap->bitCount)) * uint32_t(bitmap->height);
    if (bitmap->bitCount == 8) {
      PixelMap m;
      mapFromBitmap(m, bitmap);
      for (int32_t i = 0; i < 256; i++)
        table[i] = {uint8_t(m.rgb[i]), uint8_t(m.rgb[i] >> 8), uint8_t(m.rgb[i] >> 16), 0};
    }
    return 1;
  }
  // Rows are copied as stored when the layouts agree; only that is offered.
  if (info->bitCount != bitmap->bitCount || info->width != bitmap->width) return 0;
  int32_t rows = info->height < 0 ? -info->height : info->height;
  if (startScan < 0 || scanLines < 0 || startScan + scanLines > bitmap->height || rows < scanLines)
    return 0;
  int32_t rowBytes = gdiRowBytes(bitmap->width, bitmap->bitCount);
  auto* out = static_cast<uint8_t*>(bits);
  for (int32_t i = 0; i < scanLines; i++) {
    // Scan lines count from the bottom of a bottom-up layout.
    int32_t line = startScan + i;
    int32_t pictureY = info->height < 0 ? line : bitmap->height - 1 - line;
    std::memcpy(out + size_t(i) * size_t(rowBytes),
                bitmap->rows + int64_t(pictureY) * bitmap->stride, size_t(rowBytes));
  }
  return scanLines;
}

int32_t gdiSetDIBColorTable(GdiContext* context, int32_t first, int32_t count,
                            const GdiRgbQuad* colours) {
  if (!context || !context->bitmap || !colours || context->bitmap->bitCount != 8) return 0;
  if (first < 0 || first >= 256 || count <= 0) return 0;
  // Trims a run past the end: 10 colours from entry 250 store 6, and 6 is returned.
  if (first + count > 256) count = 256 - first;
  GdiBitmap* b = context->bitmap;
  if (b->usesPaletteIndices) {
    // The table now holds colours of its own.
    PixelMap m;
    // Converts all 256 indices to the colours they show now, so the entries outside the requested
    // range look the same after the switch.
    mapFromBitmap(m, b);
    for (int32_t i = 0; i < 256; i++)
      b->colours[i] = {uint8_t(m.rgb[i]), uint8_t(m.rgb[i] >> 8), uint8_t(m.rgb[i] >> 16), 0};
    b->usesPaletteIndices = false;
  }
  // Pixel values are untouched, so pixels already drawn with these entries change colour.
  std::memcpy(b->colours + first, colours, size_t(count) * sizeof *colours);
  return count;
}

static bool sourceOfContext(GdiContext* c, PixelMap& map, Source& s) {
  // Only a memory context with a bitmap can be read from; the screen is not offered as a source.
  if (!c || c->screen || !c->bitmap) return false;
  const GdiBitmap* b = c->bitmap;
  s.row0 = b->rows;
  s.stride = b->stride;
  s.width = b->width;
  s.height = b->height;
  s.bitCount = b->bitCount;
  if (b->bitCount == 8) {
    mapFromBitmap(map, b);
    s.map = &map;
  }
  return true;
}

static int32_t blit(GdiCall call, GdiContext* target, int32_t x, int32_t y, int32_t width,
                    int32_t height, GdiContext* source, int32_t sourceX, int32_t sourceY,
                    int32_t sourceWidth, int32_t sourceHeight, uint32_t rop) {
  Target t;
  PixelMap map;
  Source s;
  // Checked in order, so a planned failure is spent even if the target or source then proves
  // unusable, but not on an unsupported raster operation.
  if (rop != kGdiSourceCopy || failing(call) || !targetOf(target, t) ||
      !sourceOfContext(source, map, s))
    return 0;
  transfer(t, x, y, width, height, s, sourceX, sourceY, sourceWidth, sourceHeight);
  return 1;
}

int32_t gdiBitBlt(GdiContext* target, int32_t x, int32_t y, int32_t width, int32_t height,
                  GdiContext* source, int32_t sourceX, int32_t sourceY, uint32_t rop) {
  // Passing the target size as the source size makes the scaling in transfer an exact copy.
  return blit(kGdiCallBitBlt, target, x, y, width, height, source, sourceX, sourceY, width, height,
              rop);
}

int32_t gdiStretchBlt(GdiContext* target, int32_t x, int32_t y, int32_t width, int32_t height,
                      GdiContext* source, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                      int32_t sourceHeight, uint32_t rop) {
  return blit(kGdiCallStretchBlt, target, x, y, width, height, source, sourceX, sourceY,
              sourceWidth, sourceHeight, rop);
}

int32_t gdiFlush() {
  // Any number of copies since the last flush costs one presentation, and an unchanged or closed
  // screen costs none.
  if (screenIsOpen() && screenGet().changed) screenPresent();
  return 1;
}
