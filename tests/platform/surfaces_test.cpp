/*
 * Exercises the surface layer on the headless back-end. A test gets a 640 x 480 window at 8 bits
 * with the surfaces open, draws with fills, blits or locked memory, and reads the result back from
 * a surface or from the index buffer of screenGet(). Presented pictures are also recorded as
 * captures, which the flipping tests count and compare by checksum. The window must be open before
 * the surfaces are, and tests that change the desktop or the offered modes close and reopen the
 * surfaces around the change. Calls armed with platformFailCalls fail, so each switch is set just
 * before the call it is meant for.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/platform/headless_fixture.h"

namespace {

class Surfaces : public Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    // An ASSERT that fails in SetUp keeps the test body from running, so no test draws without a
    // window.
    ASSERT_TRUE(screenOpen(640, 480, 8, "test", "headless"));
    ASSERT_TRUE(surfacesOpen());
  }
  // A surface whose pixel (x, y) is x + 16 y.
  Surface* pattern(int32_t w, int32_t h) {
    // The false asks for a surface that a mode change does not lose; one made with true is lost.
    Surface* s = surfaceCreate(w, h, false);
    uint8_t* p;
    int32_t pitch;
    // EXPECT is used here because ASSERT returns without a value, which a function with a result
    // cannot do.
    EXPECT_EQ(surfaceLock(s, p, pitch), kSurfaceOk);
    // Rows are pitch bytes apart, which need not be the width. Values wrap at 256: pixel (0, 16)
    // would be 256 and is stored as 0.
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w; x++) p[y * pitch + x] = uint8_t(x + 16 * y);
    surfaceUnlock(s);
    return s;
  }
  // Locks and unlocks for one read, so the surface must be neither lost nor locked already. The
  // coordinates are not checked.
  uint8_t at(Surface* s, int32_t x, int32_t y) {
    uint8_t* p;
    int32_t pitch;
    EXPECT_EQ(surfaceLock(s, p, pitch), kSurfaceOk);
    uint8_t v = p[y * pitch + x];
    surfaceUnlock(s);
    return v;
  }
};

TEST_F(Surfaces, ModesStartWithTheDesktop) {
  headlessSetDesktop(1280, 1024, 16);
  surfacesClose();
  ASSERT_TRUE(surfacesOpen());
  SurfaceMode m;
  ASSERT_TRUE(surfacesGetMode(0, m));
  EXPECT_EQ(m.width, 1280);
  EXPECT_EQ(m.bitsPerPixel, 16);
  // The desktop is mode 0 and five offered modes follow as 1 to 5, so 6 is the first index refused
  // below.
  EXPECT_EQ(surfacesModeCount(), 6);
  ASSERT_TRUE(surfacesGetMode(1, m));
  EXPECT_EQ(m.width, 320);
  EXPECT_EQ(m.height, 200);
  EXPECT_EQ(m.bitsPerPixel, 8);
  EXPECT_FALSE(surfacesGetMode(6, m));
  // No mode counts as set until surfacesSetDisplayMode() has been called after opening.
  EXPECT_EQ(surfacesDisplayMode(), -1);
}

TEST_F(Surfaces, FullScreenAndBackToTheWindow) {
  ASSERT_TRUE(surfacesSetDisplayMode(0));
  EXPECT_EQ(surfacesDisplayMode(), 0);
  // Mode 0 stays in the window; the offered modes used below take the full screen.
  EXPECT_FALSE(headlessFullScreen());
  ASSERT_TRUE(surfacesSetDisplayMode(1));
  EXPECT_TRUE(headlessFullScreen());
  int32_t w, h;
  screenClientSize(w, h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);
  ASSERT_TRUE(surfacesSetDisplayMode(4));
  screenClientSize(w, h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  ASSERT_TRUE(surfacesSetDisplayMode(0));
  EXPECT_FALSE(headlessFullScreen());
  screenClientSize(w, h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_FALSE(surfacesSetDisplayMode(99));
  // Mode 2 is a valid index, so only the switch makes this call fail. A failed change must leave
  // the current mode at 0.
  platformFailCalls(kCallDisplayMode, 1);
  EXPECT_FALSE(surfacesSetDisplayMode(2));
  EXPECT_EQ(surfacesDisplayMode(), 0);
}

TEST_F(Surfaces, OnlyEightBitModesCanBeSet) {
  surfacesClose();
  // The offered modes follow the desktop, so the 8-bit entry becomes mode 1 and the 16-bit entry
  // mode 2.
  surfacesSetOfferedModes({{320, 200, 8, kModeFlip}, {640, 480, 16, kModeFlip}});
  ASSERT_TRUE(surfacesOpen());
  EXPECT_TRUE(surfacesSetDisplayMode(1));
  EXPECT_FALSE(surfacesSetDisplayMode(2));
  surfacesSetOfferedModes(surfacesDefaultModes());
}

TEST_F(Surfaces, FlipShowsTheBackBufferAndEachPresentIsCaptured) {
  ASSERT_TRUE(surfacesSetDisplayMode(1));
  // The argument asks for one back buffer, which needs a full-screen mode.
  Surface* primary = surfaceCreatePrimary(1);
  ASSERT_NE(primary, nullptr);
  Surface* back = surfaceBackBuffer(primary);
  ASSERT_NE(back, primary);
  SurfaceInfo info;
  ASSERT_EQ(surfaceGetInfo(primary, info), kSurfaceOk);
  EXPECT_TRUE(info.caps & kSurfaceFlip);
  EXPECT_EQ(info.width, 320);
  SurfaceColour grey[256];
  // Index i shows as grey level i, so entry 9 of the captured palette must have red 9.
  for (int i = 0; i < 256; i++) grey[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
  SurfacePalette* palette = paletteCreate(grey);
  ASSERT_EQ(surfaceSetPalette(primary, palette), kSurfaceOk);
  // Captures are counted from here, whatever the setup above has presented.
  headlessClearCaptures();

  SurfaceRect r{10, 10, 20, 20};
  ASSERT_EQ(surfaceFill(back, &r, 9), kSurfaceOk);
  EXPECT_EQ(screenGet().index[15 * 320 + 15], 0);  // not shown before the flip
  ASSERT_EQ(surfaceFlip(primary), kSurfaceOk);
  EXPECT_EQ(screenGet().index[15 * 320 + 15], 9);
  ASSERT_EQ(headlessCaptures().size(), 1u);
  const ScreenCapture& c = headlessCaptures().back();
  EXPECT_EQ(c.width, 320);
  EXPECT_EQ(c.pixels[15 * 320 + 15], 9);
  EXPECT_EQ(c.palette[9][0], 9);
  EXPECT_EQ(c.checksum, headlessPictureChecksum(320, 200, screenGet().index.data(), c.palette));
  // The other buffer came back: it holds the picture shown before.
  EXPECT_EQ(at(back, 15, 15), 0);
  ASSERT_EQ(surfaceFlip(primary), kSurfaceOk);
  ASSERT_EQ(headlessCaptures().size(), 2u);
  EXPECT_NE(headlessCaptures()[1].checksum, headlessCaptures()[0].checksum);
  // A palette change changes the picture's checksum too.
  SurfaceColour red = {255, 0, 0, 0};
  paletteSetEntries(palette, 9, 1, &red);
  // The two buffers alternate: the first flip showed the square, the second the black picture, and
  // this one shows the square again. Captures 0 and 2 therefore have equal pixels, and only the
  // red entry 9 can make their checksums differ.
  ASSERT_EQ(surfaceFlip(primary), kSurfaceOk);
  EXPECT_EQ(screenGet().palette[9].red, 255);
  EXPECT_NE(headlessCaptures()[2].checksum, headlessCaptures()[0].checksum);
}

TEST_F(Surfaces, AWindowedPrimaryPresentsWithoutFlipping) {
  ASSERT_TRUE(surfacesSetDisplayMode(0));
  EXPECT_EQ(surfaceCreatePrimary(1), nullptr);  // no flipping on the desktop
  Surface* primary = surfaceCreatePrimary(0);
  ASSERT_NE(primary, nullptr);
  // Without a back buffer the primary stands in for it, so callers can draw to the result in both
  // cases.
  EXPECT_EQ(surfaceBackBuffer(primary), primary);
  EXPECT_EQ(surfaceCreatePrimary(0), nullptr);  // only one
  Surface* view = pattern(320, 200);
  headlessClearCaptures();
  // A 320 x 200 view stretched onto the 640 x 480 client area.
  ASSERT_EQ(surfaceBlit(primary, nullptr, view, nullptr, 0), kSurfaceOk);
  EXPECT_EQ(surfaceFlip(primary), kSurfaceNotFlippable);
  // The blit to the windowed primary made this one capture by itself; the refused flip added none.
  ASSERT_EQ(headlessCaptures().size(), 1u);
  const auto& px = screenGet().index;
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[1 * 640 + 3], 1);   // x 3 -> 1, y 1 -> 0
  EXPECT_EQ(px[2 * 640 + 3], 17);  // y 2 -> 1
  // The last window pixel comes from the last view pixel (319, 199): 319 + 3184 = 3503, which is
  // 175 in a byte.
  EXPECT_EQ(px[479 * 640 + 639], uint8_t(319 + 16 * 199));
}

TEST_F(Surfaces, StretchedBlitsLandWhereTheScalingSays) {
  // In a 640 x 480 window showing a 320 x 200 view, a 20 x 20 rectangle at
  // (10, 10) covers (20, 24) to (60, 72).
  Surface* primary = surfaceCreatePrimary(0);
  Surface* view = surfaceCreate(320, 200, false);
  SurfaceRect square{10, 10, 30, 30};
  surfaceFill(view, &square, 5);
  // The factors are 640 / 320 = 2 across and 480 / 200 = 2.4 down, so 10 and 30 become 20 and 60
  // in x, 24 and 72 in y.
  SurfaceRect target{20, 24, 60, 72};
  SurfaceRect from{10, 10, 30, 30};
  ASSERT_EQ(surfaceBlit(primary, &target, view, &from, 0), kSurfaceOk);
  const auto& px = screenGet().index;
  EXPECT_EQ(px[24 * 640 + 20], 5);
  EXPECT_EQ(px[71 * 640 + 59], 5);
  // Right and bottom edges are exclusive: column 59 and row 71 are the last ones drawn, and the
  // pixels just outside keep 0.
  EXPECT_EQ(px[23 * 640 + 20], 0);
  EXPECT_EQ(px[72 * 640 + 59], 0);
  EXPECT_EQ(px[24 * 640 + 60], 0);
}

TEST_F(Surfaces, KeyedBlitsSkipTheKeyRange) {
  Surface* target = surfaceCreate(8, 8, false);
  surfaceFill(target, nullptr, 200);
  Surface* sprite = pattern(4, 1);  // 0 1 2 3
  // Both ends of the key range are included, so values 0 and 1 are skipped and 2 and 3 are drawn.
  surfaceSetColourKey(sprite, 0, 1);
  uint8_t low, high;
  ASSERT_TRUE(surfaceColourKey(sprite, low, high));
  EXPECT_EQ(high, 1);
  ASSERT_EQ(surfaceBlitFast(target, 2, 3, sprite, nullptr, kBlitSourceKey), kSurfaceOk);
  EXPECT_EQ(at(target, 2, 3), 200);
  EXPECT_EQ(at(target, 3, 3), 200);
  EXPECT_EQ(at(target, 4, 3), 2);
  EXPECT_EQ(at(target, 5, 3), 3);
  // Without the flag the key is ignored.
  ASSERT_EQ(surfaceBlitFast(target, 2, 4, sprite, nullptr, 0), kSurfaceOk);
  EXPECT_EQ(at(target, 2, 4), 0);
}

TEST_F(Surfaces, RectanglesOutsideAreClippedOrRefused) {
  Surface* target = surfaceCreate(8, 8, false);
  Surface* source = pattern(8, 8);
  SurfaceRect above{2, -5, 6, 15};  // a copy starting above the top
  SurfaceRect from{0, 0, 4, 20};
  EXPECT_EQ(surfaceBlit(target, &above, source, &from, 0), kSurfaceInvalid);  // source too tall
  SurfaceRect from8{0, 0, 4, 8};
  SurfaceRect tall{2, -4, 6, 12};  // 4 x 16 from 4 x 8: two rows a source row
  // Without a clipper, a target reaching outside the surface is refused, not cut.
  EXPECT_EQ(surfaceBlit(target, &tall, source, &from8, 0), kSurfaceInvalid);
  surfaceSetClipper(target, true);
  ASSERT_EQ(surfaceBlit(target, &tall, source, &from8, 0), kSurfaceOk);
  EXPECT_EQ(at(target, 2, 0), uint8_t(0 + 16 * 2));  // row 0 is stretched row 4 -> source row 2
  // Row 7 is stretched row 11, and 11 * 8 / 16 gives source row 5; column 5 is source column 3.
  EXPECT_EQ(at(target, 5, 7), uint8_t(3 + 16 * 5));
  SurfaceRect gone{20, 20, 30, 30};
  EXPECT_EQ(surfaceBlit(target, &gone, source, &from8, 0), kSurfaceOk);  // clipped to nothing
  // Columns 6 to 9 do not fit in 8, and the fast blit refuses them even though the target has a
  // clipper.
  EXPECT_EQ(surfaceBlitFast(target, 6, 0, source, &from8, 0), kSurfaceInvalid);
  SurfaceRect wide{-3, 1, 3, 2};
  ASSERT_EQ(surfaceFill(target, &wide, 77), kSurfaceOk);
  EXPECT_EQ(at(target, 0, 1), 77);
  EXPECT_EQ(at(target, 2, 1), 77);
  // Column 3 is just past the fill and still holds the stretched blit: row 1 is stretched row 5,
  // source row 2, and column 3 is source column 1.
  EXPECT_EQ(at(target, 3, 1), uint8_t(1 + 16 * 2));
}

TEST_F(Surfaces, OverlappingBlitsReadTheOldPicture) {
  Surface* s = pattern(8, 1);
  SurfaceRect from{0, 0, 6, 1};
  // Columns 0 to 5 move to 2 to 7. Copying forward in place would read columns already overwritten
  // and give 0 1 0 1 0 1.
  ASSERT_EQ(surfaceBlitFast(s, 2, 0, s, &from, 0), kSurfaceOk);
  for (int x = 2; x < 8; x++) EXPECT_EQ(at(s, x, 0), x - 2);
}

TEST_F(Surfaces, ModeChangesLoseSurfacesUntilRestored) {
  ASSERT_TRUE(surfacesSetDisplayMode(1));
  Surface* primary = surfaceCreatePrimary(1);
  Surface* video = surfaceCreate(16, 16, true);
  Surface* memory = surfaceCreate(16, 16, false);
  surfaceFill(video, nullptr, 3);
  surfaceFill(memory, nullptr, 4);
  ASSERT_TRUE(surfacesSetDisplayMode(2));  // 320 x 240
  EXPECT_TRUE(surfaceIsLost(primary));
  EXPECT_TRUE(surfaceIsLost(video));
  EXPECT_FALSE(surfaceIsLost(memory));
  // One lost surface is enough to stop a blit, whether it is the target or the source.
  EXPECT_EQ(surfaceBlit(video, nullptr, memory, nullptr, 0), kSurfaceLost);
  EXPECT_EQ(surfaceBlit(memory, nullptr, video, nullptr, 0), kSurfaceLost);
  EXPECT_EQ(surfaceFlip(primary), kSurfaceLost);
  uint8_t* p;
  int32_t pitch;
  EXPECT_EQ(surfaceLock(video, p, pitch), kSurfaceLost);
  ASSERT_EQ(surfaceRestore(video), kSurfaceOk);
  EXPECT_EQ(at(video, 0, 0), 0);                                      // restored black
  ASSERT_EQ(surfaceRestore(surfaceBackBuffer(primary)), kSurfaceOk);  // restores its primary
  EXPECT_FALSE(surfaceIsLost(primary));
  SurfaceInfo info;
  surfaceGetInfo(surfaceBackBuffer(primary), info);
  // The restored primary takes the size of the current mode, not the 320 x 200 it was created
  // with.
  EXPECT_EQ(info.width, 320);
  EXPECT_EQ(info.height, 240);
  EXPECT_EQ(surfaceFlip(primary), kSurfaceOk);
  // Another program taking the display loses them the same way.
  surfacesLoseAll();
  EXPECT_TRUE(surfaceIsLost(primary));
  EXPECT_FALSE(surfaceIsLost(memory));
}

TEST_F(Surfaces, AWindowResizeLosesThePrimary) {
  Surface* primary = surfaceCreatePrimary(0);
  headlessResizeWindow(500, 300);
  EXPECT_TRUE(surfaceIsLost(primary));
  // Restoring makes the primary again at the window's new client size.
  ASSERT_EQ(surfaceRestore(primary), kSurfaceOk);
  SurfaceInfo info;
  surfaceGetInfo(primary, info);
  EXPECT_EQ(info.width, 500);
  EXPECT_EQ(info.height, 300);
}

TEST_F(Surfaces, LockedSurfacesAreBusy) {
  Surface* s = surfaceCreate(4, 4, false);
  uint8_t* p;
  int32_t pitch;
  ASSERT_EQ(surfaceLock(s, p, pitch), kSurfaceOk);
  EXPECT_EQ(pitch, 4);
  // Locks do not nest. The refused second lock leaves the first in force, so a single unlock ends
  // it and another is invalid.
  EXPECT_EQ(surfaceLock(s, p, pitch), kSurfaceBusy);
  EXPECT_EQ(surfaceFill(s, nullptr, 1), kSurfaceBusy);
  ASSERT_EQ(surfaceUnlock(s), kSurfaceOk);
  EXPECT_EQ(surfaceUnlock(s), kSurfaceInvalid);
}

TEST_F(Surfaces, PalettesAndTheirRanges) {
  SurfaceColour entries[256] = {};
  SurfacePalette* p = paletteCreate(entries);
  ASSERT_NE(p, nullptr);
  SurfaceColour c[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
  // The start plus the count may reach 256 but not pass it: 254 + 2 fits, 255 + 2 does not.
  EXPECT_EQ(paletteSetEntries(p, 254, 2, c), kSurfaceOk);
  EXPECT_EQ(paletteSetEntries(p, 255, 2, c), kSurfaceInvalid);
  EXPECT_EQ(paletteSetEntries(p, -1, 1, c), kSurfaceInvalid);
  SurfaceColour back[2];
  ASSERT_EQ(paletteGetEntries(p, 254, 2, back), kSurfaceOk);
  EXPECT_EQ(back[1].blue, 6);
  // Not attached: the window's palette stays.
  EXPECT_EQ(screenGet().palette[255].red, 255);
  Surface* primary = surfaceCreatePrimary(0);
  ASSERT_EQ(surfaceSetPalette(primary, p), kSurfaceOk);
  // Attaching the palette to the primary brings its entries to the window; entry 255 is c[1],
  // whose red is 4.
  EXPECT_EQ(screenGet().palette[255].red, 4);
  paletteRelease(p);
  EXPECT_EQ(surfaceSetPalette(primary, p), kSurfaceInvalid);
}

TEST_F(Surfaces, FailureSwitches) {
  // The switch covers one call and is then used up, so the second create succeeds.
  platformFailCalls(kCallSurfaceCreate, 1);
  EXPECT_EQ(surfaceCreate(4, 4, false), nullptr);
  Surface* s = surfaceCreate(4, 4, false);
  ASSERT_NE(s, nullptr);
  platformFailCalls(kCallSurfaceLock, 1);
  uint8_t* p;
  int32_t pitch;
  EXPECT_EQ(surfaceLock(s, p, pitch), kSurfaceFailed);
  // Fills answer to the blit switch too. The result is not busy, because the failed lock above
  // left the surface unlocked.
  platformFailCalls(kCallSurfaceBlit, 1);
  EXPECT_EQ(surfaceFill(s, nullptr, 1), kSurfaceFailed);
  platformFailCalls(kCallPaletteCreate, 1);
  SurfaceColour entries[256] = {};
  EXPECT_EQ(paletteCreate(entries), nullptr);
  surfacesClose();
  platformFailCalls(kCallSurfacesOpen, 1);
  EXPECT_FALSE(surfacesOpen());
  screenClose();
  EXPECT_FALSE(surfacesOpen());  // no window
}

TEST_F(Surfaces, CloseGivesEverythingBack) {
  ASSERT_TRUE(surfacesSetDisplayMode(2));
  surfaceCreatePrimary(1);
  surfaceCreate(4, 4, true);
  SurfaceColour entries[256] = {};
  paletteCreate(entries);
  // The four are the primary, its back buffer, the surface and the palette.
  EXPECT_EQ(surfacesLiveObjects(), 4);
  surfacesClose();
  EXPECT_EQ(surfacesLiveObjects(), 0);
  EXPECT_FALSE(headlessFullScreen());
  int32_t w, h;
  screenClientSize(w, h);
  EXPECT_EQ(w, 640);
}

}  // namespace
