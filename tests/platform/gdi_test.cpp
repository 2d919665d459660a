/*
 * Checks drawing, palettes and bitmaps against a small headless screen by reading back the colour
 * index stored for a pixel. Source pictures are built in memory with values that encode their row
 * and column, so an expected pixel can be worked out by hand. Where a test uses its own palette,
 * it selects and realizes it before drawing, then deselects it before deleting it. Further tests
 * cover 15-bit and 16-bit screens, the reported system version, registered libraries and the
 * choice of screen back-end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gdi.h"
#include "platform/screen.h"
#include "platform/system.h"

namespace {

class GdiTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(screenOpen(16, 8, 8, "test", "headless")); }
  void TearDown() override {
    // Clears leftover failure switches so they cannot reach the next test. Objects are counted
    // after the screen is closed, so what remains would be something the test itself did not
    // delete.
    gdiClearFailures();
    screenClose();
    EXPECT_EQ(gdiLiveObjects(), 0);
  }
  // The 16 is the screen width given in SetUp and must change with it. Coordinates are not
  // checked.
  uint8_t at(int x, int y) { return screenGet().index[size_t(y) * 16 + size_t(x)]; }
};

// A bottom-up 8-bit bitmap block: header, 256-entry table, rows.
struct Dib {
  std::vector<uint8_t> block;
  GdiBitmapHeader* header() { return reinterpret_cast<GdiBitmapHeader*>(block.data()); }
  // The pixels start after the 40-byte header and 1024 bytes of table. A table of 16-bit palette
  // indices fills just half of that space, but the offset stays the same.
  uint8_t* bits() { return block.data() + 40 + 1024; }
  int32_t rowBytes;
  int32_t rows;

  // A negative height marks a top-down picture. The header keeps the sign, while rows holds the
  // plain count used for sizes.
  Dib(int32_t width, int32_t height, bool paletteIndices) {
    rows = height < 0 ? -height : height;
    // Bitmap rows are padded to a multiple of four bytes, so rowBytes can exceed the width and
    // must be used to step between rows.
    rowBytes = gdiRowBytes(width, 8);
    block.assign(40 + 1024 + size_t(rowBytes * rows), 0);
    GdiBitmapHeader h{40, width, height, 1, 8, 0, uint32_t(rowBytes * rows), 0, 0, 256, 256};
    std::memcpy(block.data(), &h, 40);
    // Index i stands for palette entry i. Without this the table stays zero, and the caller fills
    // in its own colours.
    if (paletteIndices) {
      auto* t = reinterpret_cast<uint16_t*>(block.data() + 40);
      for (int i = 0; i < 256; i++) t[i] = uint16_t(i);
    }
  }
  // Picture row y (0 = top) of a bottom-up block.
  uint8_t* row(int32_t y) {
    // With 4 rows stored bottom-up, picture row 0 is stored row 3; top-down, it is stored row 0. y
    // must lie between 0 and rows - 1.
    return bits() + size_t(header()->height < 0 ? y : rows - 1 - y) * size_t(rowBytes);
  }
};

// Entries 10 to 245 ask for places of their own on the screen, so once realized, an index in that
// range is drawn as the same number. The caller must delete the palette.
GdiPalette* identityPalette() {
  GdiPaletteEntry e[256];
  for (int i = 0; i < 256; i++) {
    bool own = i >= 10 && i < 246;  // the fixed entries stay the system's
    e[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), own ? kGdiNoCollapse : uint8_t(0)};
  }
  return gdiCreatePalette(e, 256);
}

TEST_F(GdiTest, ScreenCapabilities) {
  GdiContext* screen = gdiScreenContext();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(gdiGetDeviceCaps(screen, kGdiHorizontalResolution), 16);
  EXPECT_EQ(gdiGetDeviceCaps(screen, kGdiVerticalResolution), 8);
  EXPECT_EQ(gdiGetDeviceCaps(screen, kGdiBitsPerPixel), 8);
  EXPECT_EQ(gdiGetDeviceCaps(screen, kGdiRasterCaps) & kGdiRasterPalette, kGdiRasterPalette);
  GdiPaletteEntry sys[256];
  EXPECT_EQ(gdiGetSystemPaletteEntries(screen, 0, 256, sys), 256);
  EXPECT_EQ(sys[255].red, 255);
  EXPECT_EQ(sys[0].red, 0);
}

TEST_F(GdiTest, RealizeWritesNoCollapseEntriesOnly) {
  GdiContext* screen = gdiScreenContext();
  GdiPaletteEntry e[256] = {};
  for (int i = 10; i < 246; i++) e[i] = {uint8_t(i), 1, 2, kGdiNoCollapse};
  GdiPalette* p = gdiCreatePalette(e, 256);
  GdiPalette* original = gdiSelectPalette(screen, p, false);
  EXPECT_NE(original, nullptr);  // the default palette
  // The default palette is no longer selected here, yet deleting it must still be refused.
  EXPECT_EQ(gdiDeletePalette(original), 0);
  // Entries 10 to 245 carry the flag, which makes 246 - 10 = 236 changed.
  EXPECT_EQ(gdiRealizePalette(screen), 236);
  EXPECT_EQ(screenGet().palette[10].red, 10);
  EXPECT_EQ(screenGet().palette[245].blue, 2);
  EXPECT_EQ(screenGet().palette[255].red, 255);  // flag 0: left as it was
  EXPECT_EQ(gdiRealizePalette(screen), 0);       // nothing changed the second time
  GdiPaletteEntry one = {9, 9, 9, kGdiNoCollapse};
  EXPECT_EQ(gdiSetPaletteEntries(p, 100, 1, &one), 1);
  // Index 256 is one past the last entry, so nothing is set.
  EXPECT_EQ(gdiSetPaletteEntries(p, 256, 1, &one), 0);
  GdiPaletteEntry back;
  EXPECT_EQ(gdiGetPaletteEntries(p, 100, 1, &back), 1);
  EXPECT_EQ(back.red, 9);
  EXPECT_EQ(gdiSelectPalette(screen, nullptr, false), p);
  // Selecting null brought the default palette back, so a second call returns that one. p is then
  // out of use and can be deleted.
  EXPECT_EQ(gdiSelectPalette(screen, nullptr, false), original);
  gdiDeletePalette(p);
}

TEST_F(GdiTest, SetDIBitsToDeviceCountsSourceRowsFromTheBottom) {
  GdiContext* screen = gdiScreenContext();
  GdiPalette* p = identityPalette();
  gdiSelectPalette(screen, p, false);
  gdiRealizePalette(screen);
  Dib dib(6, 4, true);
  // Each pixel is 10 + 10 * row + column, from 10 to 45, which stays inside the range the palette
  // draws unchanged.
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 6; x++) dib.row(y)[x] = uint8_t(10 + y * 10 + x);
  // Picture rows 1..2, columns 2..4, to (3, 5): source y from the bottom is
  // rows - top - height = 4 - 1 - 2.
  EXPECT_EQ(gdiSetDIBitsToDevice(screen, 3, 5, 3, 2, 2, 1, 0, 4, dib.bits(), dib.header(),
                                 kGdiPaletteColours),
            4);
  // Picture row 1, column 2 holds 10 + 10 + 2 = 22, and row 2, column 4 holds 10 + 20 + 4 = 34.
  // The pixels just left and right of the target stay 0. The call's result of 4 counts the scan
  // lines supplied, not the 2 rows drawn.
  EXPECT_EQ(at(3, 5), 22);
  EXPECT_EQ(at(5, 6), 34);
  EXPECT_EQ(at(2, 5), 0);
  EXPECT_EQ(at(6, 5), 0);
  EXPECT_TRUE(screenGet().changed);
  gdiSelectPalette(screen, nullptr, false);
  gdiDeletePalette(p);
}

TEST_F(GdiTest, RgbColoursMapToTheNearestSystemEntry) {
  GdiContext* screen = gdiScreenContext();
  Dib dib(4, 1, false);
  // In this colour mode the table holds four-byte colours, so the same bytes after the header are
  // read as GdiRgbQuad.
  auto* table = reinterpret_cast<GdiRgbQuad*>(dib.block.data() + 40);
  table[1] = {250, 250, 250, 0};  // nearest to white, 255
  table[2] = {0, 0, 1, 0};        // nearest to black, 0
  dib.row(0)[0] = 1;
  dib.row(0)[1] = 2;
  gdiSetDIBitsToDevice(screen, 0, 0, 4, 1, 0, 0, 0, 1, dib.bits(), dib.header(), kGdiRgbColours);
  EXPECT_EQ(at(0, 0), 255);
  EXPECT_EQ(at(1, 0), 0);
}

TEST_F(GdiTest, StretchDIBitsScalesByNearestPixel) {
  GdiContext* screen = gdiScreenContext();
  Dib dib(4, -2, true);  // top-down
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 4; x++) dib.row(y)[x] = uint8_t(1 + y * 4 + x);
  EXPECT_NE(gdiStretchDIBits(screen, 0, 0, 8, 4, 0, 0, 4, 2, dib.bits(), dib.header(),
                             kGdiPaletteColours, kGdiSourceCopy),
            0);
  // The picture is doubled both ways, so a target pixel takes its source from half its
  // coordinates: (1, 1) from (0, 0), and (7, 3) from (3, 1), which holds 1 + 4 + 3 = 8.
  EXPECT_EQ(at(0, 0), 1);
  EXPECT_EQ(at(1, 1), 1);
  EXPECT_EQ(at(2, 0), 2);
  EXPECT_EQ(at(7, 3), 8);
  EXPECT_EQ(gdiStretchDIBits(screen, 0, 0, 8, 4, 0, 0, 4, 2, dib.bits(), dib.header(),
                             kGdiPaletteColours, 0x1234),
            0);
}

TEST_F(GdiTest, DibSectionBlitsToTheScreen) {
  GdiContext* screen = gdiScreenContext();
  GdiPalette* p = identityPalette();
  gdiSelectPalette(screen, p, false);
  gdiRealizePalette(screen);
  GdiContext* memory = gdiCreateCompatibleContext(screen);
  ASSERT_NE(memory, nullptr);
  // The memory context gets the same palette, so the section's palette indices mean the same
  // colours there as on the screen.
  gdiSelectPalette(memory, p, true);
  // Only the header and table of this block are used; the section's pixels live in the memory
  // returned through bits.
  Dib info(5, 3, true);  // bottom-up: picture row 0 is stored last
  void* bits = nullptr;
  GdiBitmap* bitmap = gdiCreateDIBSection(memory, info.header(), kGdiPaletteColours, &bits);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_NE(bits, nullptr);
  // The bitmap selected before is kept, because putting it back is what frees the new one for
  // deletion.
  GdiBitmap* old = gdiSelectBitmap(memory, bitmap);
  auto* stored = static_cast<uint8_t*>(bits);
  int32_t rowBytes = gdiRowBytes(5, 8);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 5; x++) stored[(2 - y) * rowBytes + x] = uint8_t(100 + 10 * y + x);
  EXPECT_EQ(gdiBitBlt(screen, 10, 4, 2, 2, memory, 1, 1, kGdiSourceCopy), 1);
  // The source starts at (1, 1), so the first pixel is 100 + 10 + 1 = 111 and the one diagonally
  // after it comes from (2, 2), 122.
  EXPECT_EQ(at(10, 4), 111);
  EXPECT_EQ(at(11, 5), 122);
  EXPECT_EQ(gdiStretchBlt(screen, 0, 0, 10, 6, memory, 0, 0, 5, 3, kGdiSourceCopy), 1);
  // Doubling 5 by 3 to 10 by 6 takes (9, 5) from the last source pixel, (4, 2), which is 124.
  EXPECT_EQ(at(9, 5), 124);

  // Colour table rewrites go through to the blit.
  GdiRgbQuad white = {255, 255, 255, 0};
  // Picture pixel (0, 0) holds 100, so rewriting that one table entry changes its colour to white,
  // screen index 255, without touching the stored byte.
  EXPECT_EQ(gdiSetDIBColorTable(memory, 100, 1, &white), 1);
  EXPECT_EQ(gdiBitBlt(screen, 0, 0, 1, 1, memory, 0, 0, kGdiSourceCopy), 1);
  EXPECT_EQ(at(0, 0), 255);

  // One blit fails, and the identical call after it works again.
  gdiFailCalls(kGdiCallBitBlt, 1);
  EXPECT_EQ(gdiBitBlt(screen, 0, 0, 1, 1, memory, 0, 0, kGdiSourceCopy), 0);
  EXPECT_EQ(gdiBitBlt(screen, 0, 0, 1, 1, memory, 0, 0, kGdiSourceCopy), 1);

  EXPECT_EQ(gdiDeleteBitmap(bitmap), 0);  // still selected
  EXPECT_EQ(gdiSelectBitmap(memory, old), bitmap);
  EXPECT_EQ(gdiDeleteBitmap(bitmap), 1);
  // p is still selected in the memory context, so the context goes first, then the screen lets go
  // of p, and then p is deleted.
  gdiDeleteContext(memory);
  gdiSelectPalette(screen, nullptr, false);
  gdiDeletePalette(p);
}

TEST_F(GdiTest, BlitsAreClippedToBothPictures) {
  GdiContext* screen = gdiScreenContext();
  Dib dib(4, 4, true);
  std::memset(dib.bits(), 7, size_t(dib.rowBytes) * 4);
  // At (14, 6) on a 16 by 8 screen, just the top left 2 by 2 of the picture is visible.
  gdiSetDIBitsToDevice(screen, 14, 6, 4, 4, 0, 0, 0, 4, dib.bits(), dib.header(),
                       kGdiPaletteColours);
  EXPECT_EQ(at(15, 7), 7);
  EXPECT_EQ(at(13, 7), 0);
  // Shifted by -3 both ways, only source pixel (3, 3) lands on the screen, at (0, 0).
  gdiSetDIBitsToDevice(screen, -3, -3, 4, 4, 0, 0, 0, 4, dib.bits(), dib.header(),
                       kGdiPaletteColours);
  EXPECT_EQ(at(0, 0), 7);
  EXPECT_EQ(at(1, 0), 0);
}

TEST(GdiScreenDepth, SixteenBitProbeTellsFifteenFromSixteen) {
  struct Case {
    int32_t bits;
    uint16_t white;
  };
  // Both depths report 16 bits per pixel, so the way to tell them apart is to draw white and read
  // its bits: five bits per colour give 0x7FFF, while 5-6-5 gives 0xFFFF.
  for (const Case c : {Case{15, 0x7FFF}, Case{16, 0xFFFF}}) {
    ASSERT_TRUE(screenOpen(8, 8, c.bits, "t", "headless"));
    GdiContext* screen = gdiScreenContext();
    EXPECT_EQ(gdiGetDeviceCaps(screen, kGdiBitsPerPixel), 16);
    EXPECT_EQ(gdiGetDeviceCaps(screen, kGdiRasterCaps) & kGdiRasterPalette, 0);
    GdiContext* memory = gdiCreateCompatibleContext(screen);
    GdiBitmap* b = gdiCreateCompatibleBitmap(screen, 1, 1);
    GdiBitmap* old = gdiSelectBitmap(memory, b);
    EXPECT_EQ(gdiSetPixel(memory, 0, 0, 0x00FFFFFF), 1);
    // The bitmap is taken out of the context before gdiGetDIBits reads it, as GDI requires.
    gdiSelectBitmap(memory, old);
    struct {
      GdiBitmapHeader h;
      GdiRgbQuad t[256];
    } info{};
    info.h = {40, 1, 1, 1, 16, 0, 0, 0, 0, 0, 0};
    // One 16-bit pixel takes two bytes, but a bitmap row is padded to four.
    uint8_t pixel[4] = {};
    EXPECT_EQ(gdiGetDIBits(screen, b, 0, 1, pixel, &info.h, kGdiRgbColours), 1);
    EXPECT_EQ(uint16_t(pixel[0] | (pixel[1] << 8)), c.white) << c.bits;
    gdiDeleteBitmap(b);
    gdiDeleteContext(memory);
    // Closed inside the loop so the next depth can open; this test has no fixture to do it.
    screenClose();
  }
  EXPECT_EQ(gdiLiveObjects(), 0);
}

TEST(PlatformSystem, VersionIsTheWindows95Family) {
  uint32_t v = platformGetVersion();
  // Windows 95 sets the top bit of the version and reports major version 4 in the low byte.
  EXPECT_NE(v & 0x80000000u, 0u);
  EXPECT_EQ(v & 0xFF, 4u);
  platformSetVersion(0x00000A03u);
  EXPECT_EQ(platformGetVersion(), 0x00000A03u);
  // Zero takes the override away instead of being reported as a version.
  platformSetVersion(0);
  EXPECT_EQ(platformGetVersion(), v);
}

int fakeEntry() { return 42; }

TEST(PlatformSystem, LibrariesExistOnlyWhenRegistered) {
  EXPECT_EQ(platformLoadLibrary("wing32.dll"), 0u);
  PlatformExport exports[] = {{"Answer", reinterpret_cast<void*>(&fakeEntry)}};
  platformRegisterLibrary("wing32.dll", exports, 1);
  PlatformLibrary lib = platformLoadLibrary("WING32.DLL");
  // Handles below 32 are error codes by the old Windows convention, so a real one must be at least
  // 32. The library was registered in lower case and is found in upper case.
  ASSERT_GE(lib, 32u);
  EXPECT_EQ(platformLoadedLibraries(), 1);
  auto* fn = reinterpret_cast<int (*)()>(platformGetProcAddress(lib, "Answer"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(), 42);
  EXPECT_EQ(platformGetProcAddress(lib, "answer"), nullptr);  // entry names are exact
  EXPECT_EQ(platformFreeLibrary(lib), 1);
  // The single load was already given back, so a second free fails and the count stays at zero.
  EXPECT_EQ(platformFreeLibrary(lib), 0);
  EXPECT_EQ(platformLoadedLibraries(), 0);
  platformUnregisterLibrary("wing32.dll");
  EXPECT_EQ(platformLoadLibrary("wing32.dll"), 0u);
}

TEST(ScreenBackends, ChoiceByName) {
  EXPECT_EQ(screenFindBackend("headless"), &kHeadlessScreen);
  EXPECT_EQ(screenFindBackend("nonesuch"), nullptr);
  // A zero width and a depth of 12 bits are refused. Nothing was opened, so there is nothing to
  // close.
  EXPECT_FALSE(screenOpen(0, 10, 8, "t", "headless"));
  EXPECT_FALSE(screenOpen(10, 10, 12, "t", "headless"));
}

TEST(ScreenBackends, SdlOpensAndPresentsUnderTheDummyDriver) {
  // The back-end pointer is null in a build without SDL.
  if (!kSdlScreen) GTEST_SKIP() << "built without SDL2";
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  // The driver variable is set before the open because SDL reads it when its video starts; no
  // display is needed.
  ASSERT_TRUE(screenOpen(32, 20, 8, "Lantern Fjord test", "sdl"));
  EXPECT_EQ(screenBackend(), kSdlScreen);
  GdiContext* screen = gdiScreenContext();
  GdiPalette* p = identityPalette();
  gdiSelectPalette(screen, p, false);
  gdiRealizePalette(screen);
  screenGet().index[5] = 77;
  // The pixel was written straight into the buffer, past the drawing calls, so the test marks the
  // screen changed itself. A flush must clear the mark.
  screenGet().changed = true;
  EXPECT_EQ(gdiFlush(), 1);
  EXPECT_FALSE(screenGet().changed);
  EXPECT_TRUE(screenPump());
  gdiSelectPalette(screen, nullptr, false);
  gdiDeletePalette(p);
  screenClose();
}

}  // namespace
