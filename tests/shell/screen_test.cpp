// The screen layer: the video-mode rows, mode switches and their fallbacks,
// the viewport, blit passes, pictures from data files and the message pumps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/input.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "tests/shell/display_fixture.h"
#include "tools/picturewriter.h"

namespace {

class ScreenLayer : public DisplayStack {
 protected:
  void SetUp() override { DisplayStack::SetUp(); }

  // Reopens the stack with the full-screen modes given.
  void openWithModes(const std::vector<SurfaceMode>& modes, int32_t w = 640, int32_t h = 400) {
    // The modes are offered before the stack opens, because the rows are filled from the list in
    // force at that moment. Tests that call this in a loop close the stack after each case.
    surfacesSetOfferedModes(modes);
    openStack(w, h);
  }
};

SurfaceMode mode(int32_t w, int32_t h, int32_t bits = 8) { return {w, h, bits, kModeFlip}; }

// ---------------------------------------------------------------------------
// Video-mode rows
// ---------------------------------------------------------------------------

TEST_F(ScreenLayer, VideoModeRowsAndTheirFallbacks) {
  // What a row should hold. The mode is the 1-based place in the offered list, with 0 for none;
  // the height stays the row's own even when a mode of another height stands in for it.
  struct Row {
    uint32_t mode, height, substituted;
  };
  struct Case {
    const char* name;
    std::vector<SurfaceMode> modes;
    Row rows[4];  // rows 0, 2, 4, 6
  };
  // Rows 0 and 4 accept a substitute, rows 2 and 6 do not. With 320x200 and 640x480 offered, row 4
  // (640x400) takes mode 2, the 640x480 one, and is marked substituted, while row 2 (320x240)
  // stays at 0 unmarked. Row 0 takes 320x240 if it is offered, otherwise 640x480. When no
  // substitute is found either, rows 0 and 4 keep mode 0 and are still marked.
  const Case cases[] = {
      {"all four",
       {mode(320, 200), mode(320, 240), mode(640, 400), mode(640, 480), mode(800, 600)},
       {{1, 200, 0}, {2, 240, 0}, {3, 400, 0}, {4, 480, 0}}},
      {"640x480 only", {mode(640, 480)}, {{1, 200, 1}, {0, 240, 0}, {1, 400, 1}, {1, 480, 0}}},
      {"no 320x200",
       {mode(640, 480), mode(320, 240)},
       {{2, 200, 1}, {2, 240, 0}, {1, 400, 1}, {1, 480, 0}}},
      {"no 640x400",
       {mode(320, 200), mode(640, 480)},
       {{1, 200, 0}, {0, 240, 0}, {2, 400, 1}, {2, 480, 0}}},
      {"a later match replaces an earlier",
       {mode(320, 200), mode(640, 400), mode(320, 200)},
       {{3, 200, 0}, {0, 240, 0}, {2, 400, 0}, {0, 480, 0}}},
      {"16 bits only",
       {mode(320, 200, 16), mode(640, 480, 16)},
       {{0, 200, 1}, {0, 240, 0}, {0, 400, 1}, {0, 480, 0}}},
      {"nothing", {}, {{0, 200, 1}, {0, 240, 0}, {0, 400, 1}, {0, 480, 0}}},
  };
  for (const Case& c : cases) {
    openWithModes(c.modes);
    for (int r = 0; r < 4; r++) {
      // The tables list the even rows, so index r stands for row 2r.
      const VideoModeRow& row = videoModeRows[r * 2];
      EXPECT_EQ(row.displayMode, c.rows[r].mode) << c.name << " row " << r * 2;
      EXPECT_EQ(row.heightUsed, c.rows[r].height) << c.name << " row " << r * 2;
      EXPECT_EQ(row.substituted, c.rows[r].substituted) << c.name << " row " << r * 2;
    }
    closeStack();
  }
}

TEST_F(ScreenLayer, FindingTheRowOfARenderSize) {
  openWithModes({mode(320, 200), mode(320, 240), mode(640, 480)});
  struct Case {
    int32_t width, height, depth, result, row;
  };
  // The width must match a row exactly but the height need not: 320x300 finds row 2 (240 high) and
  // 640x200 finds row 4 (400 high), the closest of their width. Row 4 is found although its mode
  // is a substitute.
  const Case cases[] = {
      {320, 200, 8, 1, 0},   {320, 240, 8, 1, 2}, {320, 300, 8, 1, 2},  {640, 400, 8, 1, 4},
      {640, 480, 8, 1, 6},   {640, 200, 8, 1, 4}, {800, 600, 8, 0, -1}, {320, 200, 24, 0, -1},
      {320, 200, 16, 0, -1},  // a 16-bit row without a mode
  };
  for (const Case& c : cases) {
    // Starts at -1, which is also what the failing cases expect, so a search that finds nothing
    // must not leave a row number behind.
    int32_t row = -1;
    EXPECT_EQ(findVideoModeRow(c.width, c.height, c.depth, 0, &row), c.result)
        << c.width << "x" << c.height << "x" << c.depth;
    EXPECT_EQ(row, c.row) << c.width << "x" << c.height << "x" << c.depth;
  }
}

// ---------------------------------------------------------------------------
// Mode switches
// ---------------------------------------------------------------------------

TEST_F(ScreenLayer, AWindowGrowsToHoldTheView) {
  openStack(320, 200);
  openView(6);
  EXPECT_EQ(viewWidth, 640);
  EXPECT_EQ(viewHeight, 480);
  EXPECT_EQ(currentVideoModeRow, 6);
  int32_t w, h;
  screenClientSize(w, h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(KvGetRasterWidth(KvGetCameraRaster(viewportCamera)), 640);
  EXPECT_EQ(KvGetRasterHeight(viewportRaster), 480);
  // The camera's raster and the viewport raster are two views of one surface, so what the camera
  // draws can be read back through viewportRaster.
  EXPECT_EQ(getCameraSurface(viewportCamera), getRasterSurface(viewportRaster, nullptr, nullptr));
  // A larger window keeps its size.
  ASSERT_EQ(setVideoMode(0, 0), 1);
  screenClientSize(w, h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(viewWidth, 320);
  EXPECT_EQ(viewHeight, 200);
}

// The window may never be sized below the view: every switch that succeeds
// sets the smallest client area to the new view, in the window and in full
// screen alike; a switch that fails leaves it.
TEST_F(ScreenLayer, EverySwitchSetsTheWindowsSmallestSizeToTheView) {
  openStack(320, 200);
  openView(0);
  int32_t w = 0, h = 0;
  headlessMinimumSize(w, h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);
  ASSERT_EQ(setVideoMode(4, 0), 1);  // 320 to 640 in the window
  headlessMinimumSize(w, h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 400);
  ASSERT_EQ(setVideoMode(6, 0), 1);
  headlessMinimumSize(w, h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  // The next surface creation fails, so the switch to row 0 returns 0. The limit must stay at
  // 640x480, because the view does too.
  platformFailCalls(kCallSurfaceCreate, 1);
  EXPECT_EQ(setVideoMode(0, 0), 0);
  headlessMinimumSize(w, h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  // Back to the small view: the window may shrink again.
  ASSERT_EQ(setVideoMode(0, 0), 1);
  headlessMinimumSize(w, h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);
  fullScreen = 1;
  ASSERT_EQ(setVideoMode(4, 0), 1);
  // A full-screen switch that fell back to the window would clear the flag and still return 1.
  // Without this check the sizes below could pass without full screen being tested.
  ASSERT_EQ(fullScreen, 1);
  headlessMinimumSize(w, h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 400);
}

// Row 2 is 320x240, the second of the default modes, hence display mode 2. The failed switch still
// returns 1 because the view is shown, now in the window with fullScreen cleared and display mode
// 0.
TEST_F(ScreenLayer, FullScreenAndItsFallbackToTheWindow) {
  openStack();
  openView(2, true);
  EXPECT_TRUE(headlessFullScreen());
  EXPECT_EQ(currentDisplayMode(), 2);
  EXPECT_EQ(fullScreen, 1);
  // The next switch fails: the window takes over, whole.
  platformFailCalls(kCallDisplayMode, 1);
  ASSERT_EQ(setVideoMode(4, 0), 1);
  EXPECT_EQ(fullScreen, 0);
  EXPECT_EQ(currentDisplayMode(), 0);
  EXPECT_FALSE(headlessFullScreen());
  ASSERT_NE(frontSurface(), nullptr);
  EXPECT_EQ(viewWidth, 640);
  EXPECT_EQ(viewHeight, 400);
}

TEST_F(ScreenLayer, ARowWithoutAModeDoesNotGoFullScreen) {
  openWithModes({mode(320, 200)});
  fullScreen = 1;
  // Success here means that the view is shown, not that it fills the screen: the caller has to
  // look at fullScreen afterwards.
  ASSERT_EQ(setVideoMode(6, 0), 1);  // no 640-wide mode: shown in the window
  EXPECT_EQ(fullScreen, 0);
  EXPECT_EQ(currentDisplayMode(), 0);
}

TEST_F(ScreenLayer, AModeThatCannotBeShownGivesThePreviousOneBack) {
  openStack();
  // With the window forbidden, a failed display mode cannot fall back to it, so the switch has to
  // restore the earlier mode instead.
  windowedAllowed = 0;
  openView(0, true);
  const int32_t mode = currentDisplayMode();
  // One failure hits the switch itself and leaves the way back working. The later test that uses
  // two failures blocks both.
  platformFailCalls(kCallDisplayMode, 1);
  EXPECT_EQ(setVideoMode(6, 0), 0);
  ASSERT_NE(viewportCamera, nullptr);
  ASSERT_NE(viewportRaster, nullptr);
  EXPECT_EQ(currentVideoModeRow, 0);
  EXPECT_EQ(viewWidth, 320);
  EXPECT_EQ(viewHeight, 200);
  EXPECT_EQ(currentDisplayMode(), mode);
  EXPECT_EQ(fullScreen, 1);
  EXPECT_EQ(quitFlag, 0);
  // A successful begin shows that the restored viewport can really be drawn to, not just that its
  // pointers are set. It needs the matching end below.
  EXPECT_EQ(beginViewportUpdate(), 1);
  endViewportUpdate();
}

TEST_F(ScreenLayer, AViewportThatCannotBeMadeGivesThePreviousOneBack) {
  openStack();
  openView(0);
  // Here the surface fails, not the display mode, and it does so in the window. The old view must
  // come back just the same, without a request to quit.
  platformFailCalls(kCallSurfaceCreate, 1);
  EXPECT_EQ(setVideoMode(6, 0), 0);
  ASSERT_NE(viewportCamera, nullptr);
  EXPECT_EQ(viewWidth, 320);
  EXPECT_EQ(KvGetRasterWidth(viewportRaster), 320);
  EXPECT_EQ(quitFlag, 0);
}

TEST_F(ScreenLayer, WhenNothingCanBeShownTheProgramQuitsAndTheViewportIsSkipped) {
  openStack();
  windowedAllowed = 0;
  openView(0, true);
  platformFailCalls(kCallDisplayMode, 2);  // the switch and the way back
  EXPECT_EQ(setVideoMode(6, 0), 0);
  EXPECT_EQ(quitFlag, 1);
  EXPECT_EQ(viewportCamera, nullptr);
  EXPECT_EQ(viewportRaster, nullptr);
  // Every user of the missing viewport does nothing.
  EXPECT_EQ(beginViewportUpdate(), 0);
  endViewportUpdate();
  presentViewport();
  setViewportRect(viewportCamera, 0, 0, 320, 200);
  // The pass is refused although it names no raster at all, as the back buffer cannot be used
  // without a viewport. The blitRect after it runs with no pass open and must do nothing.
  EXPECT_EQ(beginBlit(8, nullptr, nullptr, nullptr, nullptr, kBlitToBackBuffer), 0);
  blitRect(0, 0, 0, 0, 10, 10);
  EXPECT_EQ(setVideoMode(8, 0), 0);  // no such row
}

TEST_F(ScreenLayer, TheRenderResolutionFollowsTheSetting) {
  struct Case {
    const char* name;
    std::vector<SurfaceMode> modes;
    int32_t setting, result, width, height, settingAfter;
  };
  // A width other than 320 is treated as 640 but not rewritten: 500 gives a 640x400 view and the
  // setting stays 500. When no 640-wide mode is offered the call returns 0, the view stays as it
  // was and the setting goes back to 320.
  const Case cases[] = {
      {"640 across", surfacesDefaultModes(), 640, 1, 640, 400, 640},
      {"the same width", surfacesDefaultModes(), 320, 1, 320, 200, 320},
      {"no 640-wide row", {mode(320, 200), mode(320, 240)}, 640, 0, 320, 200, 320},
      {"any other width means 640", surfacesDefaultModes(), 500, 1, 640, 400, 500},
  };
  for (const Case& c : cases) {
    openWithModes(c.modes);
    openView(0);
    renderWidth = c.setting;
    EXPECT_EQ(applyRenderResolution(), c.result) << c.name;
    EXPECT_EQ(viewWidth, c.width) << c.name;
    EXPECT_EQ(viewHeight, c.height) << c.name;
    EXPECT_EQ(renderWidth, c.settingAfter) << c.name;
    closeStack();
    resetShellState();
  }
  // The setting is global, so it is put back to 320 for the tests that come after.
  renderWidth = 320;
}

TEST_F(ScreenLayer, TheSettingGoesBackWhenTheSwitchFails) {
  openStack();
  windowedAllowed = 0;
  openView(0, true);
  renderWidth = 640;
  // The window is not allowed as a way out, so this one failure makes the whole switch fail. The
  // setting must then agree again with the 320-wide view still on show.
  platformFailCalls(kCallDisplayMode, 1);
  EXPECT_EQ(applyRenderResolution(), 0);
  EXPECT_EQ(renderWidth, 320);
  EXPECT_EQ(viewWidth, 320);
}

// ---------------------------------------------------------------------------
// The viewport
// ---------------------------------------------------------------------------

TEST_F(ScreenLayer, TheViewportCameraDrawsAtItsRectangleOfTheSurface) {
  openStack();
  openView(0);
  // Covers x 40 to 139 and y 30 to 89. The probes below take two opposite corners and the pixels
  // just outside them.
  setViewportRect(viewportCamera, 40, 30, 100, 60);
  KvSetCameraBackColor(viewportCamera, 1.0f, 1.0f, 1.0f);
  const uint8_t background = uint8_t(viewportCamera->backgroundIndex);
  // Untouched pixels read 0, so a background index of 0 could not be told from nothing drawn.
  ASSERT_NE(background, 0);
  ASSERT_EQ(beginViewportUpdate(), 1);
  KvInvalidateCamera(viewportCamera);
  KvClearCameraViewport(viewportCamera);
  endViewportUpdate();
  EXPECT_EQ(pixelAt(viewportRaster, 40, 30), background);
  EXPECT_EQ(pixelAt(viewportRaster, 139, 89), background);
  EXPECT_EQ(pixelAt(viewportRaster, 39, 30), 0);
  EXPECT_EQ(pixelAt(viewportRaster, 140, 89), 0);
  EXPECT_EQ(pixelAt(viewportRaster, 40, 90), 0);
  // A lock that fails draws nothing that frame.
  platformFailCalls(kCallSurfaceLock, 1);
  KvSetCameraBackColor(viewportCamera, 0.0f, 0.0f, 1.0f);
  // The colour has changed to blue, so any drawing that got through would alter the pixel. The
  // clear and the end call still run after the failed begin and have to cope with that.
  EXPECT_EQ(beginViewportUpdate(), 0);
  KvInvalidateCamera(viewportCamera);
  KvClearCameraViewport(viewportCamera);
  endViewportUpdate();
  EXPECT_EQ(pixelAt(viewportRaster, 40, 30), background);
}

// ---------------------------------------------------------------------------
// Blits
// ---------------------------------------------------------------------------

TEST_F(ScreenLayer, CopiesWithAndWithoutTheColourKeyClipped) {
  openStack();
  openView(0);
  // Source 8 x 8: pixel x + 8 y, with 0 (the key) on the diagonal.
  KvRaster* source =
      patternRaster(8, 8, [](int32_t x, int32_t y) { return x == y ? 0 : x + 8 * y; });
  // The source clip is the whole 8 x 8 picture, so the 20-row copy below can supply rows 5 to 7 at
  // most once its first five are cut off.
  const BlitRect sourceClip = {0, 0, 8, 8}, targetClip = {0, 0, 16, 16};
  struct Case {
    const char* name;
    bool keyed;
    int32_t sx, sy, dx, dy, w, h;
    int32_t probeX, probeY, expected;  // a destination pixel afterwards
  };
  // A probe minus the destination corner gives the source pixel. For "keyed colour", (4, 4) - (2,
  // 3) is (2, 1), so 2 + 8 = 10. For "above the target", five rows are cut and row 0 shows source
  // row 5: 1 + 40 = 41. For "left of the source", a start at -3 moves the copy three to the right,
  // so source column 0 lands at x = 8.
  const Case cases[] = {
      {"opaque", false, 0, 0, 2, 3, 8, 8, 3, 4, 0},  // the key is copied
      {"keyed", true, 0, 0, 2, 3, 8, 8, 3, 4, 55},   // the key leaves what was there
      {"keyed colour", true, 0, 0, 2, 3, 8, 8, 4, 4, 8 * 1 + 2},
      {"above the target", false, 0, 0, 0, -5, 4, 20, 1, 0, 1 + 8 * 5},
      {"left of the source", false, -3, 0, 5, 0, 6, 2, 8, 0, 0 + 0 * 8},
      {"past the right edge", false, 0, 0, 13, 0, 8, 1, 15, 0, 2},
      {"outside", false, 0, 0, 20, 20, 8, 8, 0, 0, 55},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh target of 55, a value different from the expected copies, so an
    // untouched pixel is recognised and no case sees another's drawing.
    KvRaster* target = patternRaster(16, 16, [](int32_t, int32_t) { return 55; });
    ASSERT_EQ(beginBlit(8, source, target, &sourceClip, &targetClip, 0), 1) << c.name;
    if (c.keyed)
      blitRectKeyed(c.sx, c.sy, c.dx, c.dy, c.w, c.h);
    else
      blitRect(c.sx, c.sy, c.dx, c.dy, c.w, c.h);
    endBlit();
    EXPECT_EQ(pixelAt(target, c.probeX, c.probeY), c.expected) << c.name;
    destroyRaster(target);
  }
  // A destination rectangle starting at y = -5 with height 20 draws from 0
  // with height 15.
  KvRaster* tall = patternRaster(4, 32, [](int32_t, int32_t) { return 9; });
  KvRaster* column = patternRaster(1, 20, [](int32_t, int32_t y) { return 100 + y; });
  // Null clips leave the cutting to the bounds of the rasters. Row 0 shows source row 5 (105), row
  // 14 shows row 19 (119), and row 15 keeps its 9.
  ASSERT_EQ(beginBlit(8, column, tall, nullptr, nullptr, 0), 1);
  blitRect(0, 0, 0, -5, 1, 20);
  endBlit();
  EXPECT_EQ(pixelAt(tall, 0, 0), 105);
  EXPECT_EQ(pixelAt(tall, 0, 14), 119);
  EXPECT_EQ(pixelAt(tall, 0, 15), 9);
  destroyRaster(column);
  destroyRaster(tall);
  destroyRaster(source);
}

TEST_F(ScreenLayer, PassesStartAtTheRastersOffsetInTheirSurface) {
  openStack();
  openView(0);
  setViewportRect(viewportCamera, 100, 50, 64, 64);
  // Values run from 1 to 16, so both corners of the copy are told apart and neither is the 0 of an
  // untouched pixel.
  KvRaster* source = patternRaster(4, 4, [](int32_t x, int32_t y) { return 1 + x + 4 * y; });
  // Into the camera's raster, whose origin is (100, 50) of the surface.
  ASSERT_EQ(beginBlit(8, source, KvGetCameraRaster(viewportCamera), nullptr, nullptr, 0), 1);
  EXPECT_EQ(blitPass.destinationX, 100);
  EXPECT_EQ(blitPass.destinationY, 50);
  // Coordinates count from the raster's origin: (2, 3) lands at (102, 53) of the surface, and the
  // last of the 4 x 4 pixels at (105, 56).
  blitRect(0, 0, 2, 3, 4, 4);
  fillRect(10, 10, 2, 2, 200);
  endBlit();
  EXPECT_EQ(pixelAt(viewportRaster, 102, 53), 1);
  EXPECT_EQ(pixelAt(viewportRaster, 105, 56), 16);
  EXPECT_EQ(pixelAt(viewportRaster, 110, 60), 200);
  EXPECT_EQ(pixelAt(viewportRaster, 111, 61), 200);
  EXPECT_EQ(pixelAt(viewportRaster, 112, 62), 0);
  // Fills are clipped too, against the source clip as though the source
  // rectangle began at 0, 0.
  const BlitRect small = {0, 0, 2, 2};
  ASSERT_EQ(beginBlit(8, source, viewportRaster, &small, nullptr, 0), 1);
  // The 40 x 40 fill is cut to the clip's 2 x 2, so it reaches (301, 191) and leaves x = 302
  // alone.
  fillRect(300, 190, 40, 40, 201);
  endBlit();
  EXPECT_EQ(pixelAt(viewportRaster, 301, 191), 201);
  EXPECT_EQ(pixelAt(viewportRaster, 302, 190), 0);
  // A raster without a surface cannot take part.
  KvRaster* plain = KvCreateRaster(4, 4, 8);
  EXPECT_EQ(beginBlit(8, plain, viewportRaster, nullptr, nullptr, 0), 0);
  blitRect(0, 0, 0, 0, 4, 4);
  EXPECT_EQ(pixelAt(viewportRaster, 0, 0), 0);
  EXPECT_EQ(beginBlit(8, source, plain, nullptr, nullptr, 0), 0);
  EXPECT_EQ(beginBlit(8, source, nullptr, nullptr, nullptr, 0), 1);  // no destination
  blitRect(0, 0, 0, 0, 4, 4);
  endBlit();
  KvDestroyRaster(plain);
  destroyRaster(source);
}

TEST_F(ScreenLayer, CopiesToTheBackBufferAreScaledToTheWindow) {
  openStack(640, 480);
  openView(0);                    // a 320 x 200 view in a 640 x 480 window
  EXPECT_EQ(scaleBlitX(10), 10);  // no pass yet: no scaling
  KvRaster* source = patternRaster(20, 20, [](int32_t, int32_t) { return 7; });
  ASSERT_EQ(beginBlit(8, source, nullptr, nullptr, nullptr, kBlitToBackBuffer), 1);
  EXPECT_TRUE(blitPass.scaled);
  EXPECT_FALSE(blitPass.noClipper);  // the window's primary has a clipper
  // Each axis has its own factor: 640 / 320 = 2 across and 480 / 200 = 2.4 down, so 10 becomes 20
  // and 24.
  EXPECT_EQ(scaleBlitX(10), 20);
  EXPECT_EQ(scaleBlitY(10), 24);
  blitRect(0, 0, 10, 10, 20, 20);
  endBlit();
  // (10, 10, 20, 20) lands on (20, 24, 40, 48).
  EXPECT_EQ(screenAt(20, 24), 7);
  EXPECT_EQ(screenAt(59, 71), 7);
  EXPECT_EQ(screenAt(19, 24), 0);
  EXPECT_EQ(screenAt(20, 23), 0);
  EXPECT_EQ(screenAt(60, 71), 0);
  EXPECT_EQ(screenAt(59, 72), 0);
  // Fills scale the same way, cut at the view's edge.
  ASSERT_EQ(beginBlit(8, nullptr, nullptr, nullptr, nullptr, kBlitToBackBuffer), 1);
  // Cut in view coordinates first, to 10 x 10 at (310, 190), and then scaled to 20 x 24 at (620,
  // 456). That ends exactly at the window's last pixel, (639, 479).
  fillRect(310, 190, 20, 20, 9);
  endBlit();
  EXPECT_EQ(screenAt(620, 456), 9);
  EXPECT_EQ(screenAt(639, 479), 9);
  EXPECT_EQ(screenAt(619, 456), 0);
  destroyRaster(source);
}

TEST_F(ScreenLayer, UnscaledFullScreenCopiesGoStraightToTheBackBuffer) {
  openStack();
  openView(2, true);  // 320 x 240 in its own mode
  KvRaster* source = patternRaster(4, 4, [](int32_t, int32_t) { return 12; });
  // The view and the display mode have the same size, so there is nothing to scale and the copy
  // needs no clipper; the cut at the edge is made on the rectangle itself.
  ASSERT_EQ(beginBlit(8, source, nullptr, nullptr, nullptr, kBlitToBackBuffer), 1);
  EXPECT_FALSE(blitPass.scaled);
  EXPECT_TRUE(blitPass.noClipper);
  blitRect(0, 0, 318, 238, 4, 4);  // cut at the view's edge
  endBlit();
  EXPECT_EQ(screenAt(318, 238), 12);
  EXPECT_EQ(screenAt(319, 239), 12);
  destroyRaster(source);
}

// ---------------------------------------------------------------------------
// Pictures
// ---------------------------------------------------------------------------

class Pictures : public ScreenLayer {
 protected:
  // A picture is read into a raster with a surface, so the stack and a view are opened first.
  void SetUp() override {
    ScreenLayer::SetUp();
    openStack();
    openView(0);
  }
  void TearDown() override {
    // Closes whatever a test left open. A test that closes the stream itself must set it to null,
    // or it would be closed twice.
    if (stream) KvCloseStream(stream, nullptr);
    ScreenLayer::TearDown();
  }
  void open(const std::vector<uint8_t>& bytes) {
    // The bytes are copied into a member because the memory block points into them, and they have
    // to last as long as the stream reads. Opening again without closing first would lose the
    // earlier stream.
    data = bytes;
    block = {data.data(), uint32_t(data.size())};
    stream = KvOpenStream(kKvStreamMemory, kKvStreamRead, &block);
    ASSERT_NE(stream, nullptr);
  }
  void expectPicture(KvRaster* r, const PictureSection& p) {
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(uint32_t(KvGetRasterWidth(r)), p.width);
    EXPECT_EQ(uint32_t(KvGetRasterHeight(r)), p.height);
    EXPECT_EQ(pixelsOf(r), p.pixels);
    uint8_t low = 0, high = 0;
    ASSERT_TRUE(surfaceColourKey(getRasterSurface(r, nullptr, nullptr)->surface, low, high));
    // The key is 32 bits wide in the section, but an 8-bit surface takes its low byte: 0x1234
    // becomes 0x34. Low and high are equal, so the key is a single colour and not a range.
    EXPECT_EQ(low, uint8_t(p.key));
    EXPECT_EQ(high, uint8_t(p.key));
  }
  std::vector<uint8_t> data;
  KvMemoryBlock block{};
  KvStream* stream = nullptr;
};

PictureSection pattern(uint32_t w, uint32_t h, uint32_t key) {
  // Neighbours differ by 3 across and 7 down, so a row read from the wrong offset shows up. The
  // widest use, 33 x 3, peaks at 1 + 96 + 14 = 111 and still fits a byte.
  return makePictureSection(w, h, key, [](uint32_t x, uint32_t y) { return 1 + x * 3 + y * 7; });
}

TEST_F(Pictures, OddWidthsReadRowByRowPastTheirPadding) {
  // Rows are padded to a multiple of four bytes, and these widths need 3, 2, 1, 0, 3, 1 and 3
  // bytes of padding. The foreign chunk in front has to be skipped before the picture is found.
  for (uint32_t width : {1u, 2u, 3u, 4u, 5u, 7u, 33u}) {
    const PictureSection p = pattern(width, 3, width);
    ChunkWriter w;
    w.chunk("OTHR", "abc", 3);
    writePictureSection(w, p);
    open(w.bytes);
    KvRaster* r = readImageChunk(stream);
    expectPicture(r, p);
    destroyRaster(r);
    KvCloseStream(stream, nullptr);
    stream = nullptr;
  }
}

TEST_F(Pictures, PicturesFollowOneAnother) {
  const PictureSection a = pattern(5, 4, 9), b = pattern(3, 2, 0x1234);
  ChunkWriter w;
  // The 8 is added to the stated length, and the loop below writes the bytes to match, so the next
  // section starts where the length says.
  writePictureSection(w, a, 8);  // a longer chunk: its extra bytes are passed over
  for (int i = 0; i < 8; i++) w.u8(0xEE);
  writePictureSection(w, b);
  open(w.bytes);
  KvRaster* first = readImageChunk(stream);
  expectPicture(first, a);
  KvRaster* second = readImageChunk(stream);
  expectPicture(second, b);                    // the key's low byte
  EXPECT_EQ(readImageChunk(stream), nullptr);  // no more
  destroyRaster(first);
  destroyRaster(second);
}

TEST_F(Pictures, DamagedSectionsAreRefused) {
  const PictureSection p = pattern(5, 4, 0);
  const PictureSection next = pattern(2, 2, 0);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool nextReads;  // a picture after the damaged one still reads
  };
  std::vector<Case> cases;
  {
    ChunkWriter w;  // a length one row short of the rows
    writePictureSection(w, p, -8);
    // Rows of 5 pixels take 8 bytes, so one whole row goes from both the length and the data. The
    // chunk then ends where it claims to, and the next picture can still be found.
    w.bytes.resize(w.bytes.size() - 8);
    writePictureSection(w, next);
    cases.push_back({"length short of the rows", w.bytes, true});
  }
  {
    ChunkWriter w;  // a length shorter than the header
    w.word(kPictureSectionTag);
    // Shorter than the 12 bytes of width, height and key. The eight bytes are really there, so the
    // reader can step over them to the next section.
    w.word(8);
    for (int i = 0; i < 8; i++) w.u8(1);
    writePictureSection(w, next);
    cases.push_back({"length under 12", w.bytes, true});
  }
  {
    ChunkWriter w;  // the file ends inside the rows
    writePictureSection(w, p);
    // Leaves 27 of the 32 row bytes. The stated length now runs past the end of the data, so no
    // later picture can follow.
    w.bytes.resize(w.bytes.size() - 5);
    cases.push_back({"truncated rows", w.bytes, false});
  }
  {
    ChunkWriter w;  // the file ends inside the header
    writePictureSection(w, p);
    // Keeps the 8 bytes of tag and length and the first 6 of the 12 header bytes.
    w.bytes.resize(8 + 6);
    cases.push_back({"truncated header", w.bytes, false});
  }
  {
    ChunkWriter w;  // a size that would need far more than the chunk holds
    PictureSection huge = p;
    // Both sides are 2^30 and their product is 2^60, which is 0 in 32 bits. A size check done in
    // 32-bit arithmetic would therefore accept these 20 bytes as enough.
    huge.width = 0x40000000u;
    huge.height = 0x40000000u;
    w.word(kPictureSectionTag);
    w.word(12 + 20);
    for (uint32_t v : {huge.width, huge.height, 0u})
      for (int i = 0; i < 4; i++) w.u8(uint8_t(v >> (8 * i)));
    for (int i = 0; i < 20; i++) w.u8(0);
    writePictureSection(w, next);
    cases.push_back({"huge size", w.bytes, true});
  }
  {
    ChunkWriter w;  // no pixels at all
    PictureSection empty = p;
    empty.width = 0;
    empty.pixels.clear();
    writePictureSection(w, empty);
    writePictureSection(w, next);
    cases.push_back({"zero width", w.bytes, true});
  }
  {
    ChunkWriter w;  // too large a surface, with every row there
    // The row data is complete, so the length check has nothing to object to; the refusal has to
    // come from making the surface.
    writePictureSection(w, makePictureSection(9000, 1, 0, [](uint32_t, uint32_t) { return 1; }));
    writePictureSection(w, next);
    cases.push_back({"wider than a surface", w.bytes, true});
  }
  for (const Case& c : cases) {
    // The count before and after must agree: a refused picture may not leave a surface behind.
    const int32_t live = surfacesLiveObjects();
    open(c.bytes);
    EXPECT_EQ(readImageChunk(stream), nullptr) << c.name;
    EXPECT_EQ(surfacesLiveObjects(), live) << c.name;
    // A second read shows where the refusal left the stream. After a chunk whose length is honest
    // it must stand at the next section; after a cut-off one there is nothing more to read.
    KvRaster* after = readImageChunk(stream);
    EXPECT_EQ(after != nullptr, c.nextReads) << c.name;
    if (after) {
      expectPicture(after, next);
      destroyRaster(after);
    }
    KvCloseStream(stream, nullptr);
    stream = nullptr;
  }
}

TEST_F(Pictures, TheHeaderIsLittleEndian) {
  ChunkWriter w;
  w.word(kPictureSectionTag);
  w.word(12 + 4 * 2);
  // Width 2, height 2 and key 7, low byte first; read the other way round the width would be
  // 0x02000000. Each row of two pixels is followed by two bytes of padding, which must not appear
  // in the result.
  for (uint8_t b : {2, 0, 0, 0, 2, 0, 0, 0, 7, 0, 0, 0}) w.u8(b);
  for (uint8_t b : {1, 2, 0, 0, 3, 4, 0, 0}) w.u8(b);
  open(w.bytes);
  KvRaster* r = readImageChunk(stream);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(pixelsOf(r), (std::vector<uint8_t>{1, 2, 3, 4}));
  destroyRaster(r);
}

// ---------------------------------------------------------------------------
// Message pumps
// ---------------------------------------------------------------------------

TEST_F(ScreenLayer, PollingForAKeyDown) {
  openStack();
  // A value other than 0, so that the poll can be seen to clear it.
  lastKeyDown = 65;
  headlessPushKey(0x1E, false);  // a key-up first: taken and dropped
  headlessPushPointer(5, 5);
  headlessPushKey(0x1E, true);  // A
  headlessPushKey(0x30, true);  // B waits
  // Returns one key-down for each call, in order, and 0 when none is left. The first call takes
  // the key-up and the A key, passing over the pointer move between them.
  EXPECT_EQ(pollKeyDown(), virtualKeyFromScanCode(0x1E));
  EXPECT_EQ(lastKeyDown, 0);
  EXPECT_EQ(pollKeyDown(), virtualKeyFromScanCode(0x30));
  EXPECT_EQ(pollKeyDown(), 0);
  InputEvent e;
  ASSERT_TRUE(inputTake(e));
  EXPECT_EQ(e.kind, kEventPointerMove);  // not a keyboard message: left alone
}

// Global, as the window's event handler is a plain function with nowhere else to keep a record.
std::vector<InputEventKind> dispatched;
void recordEvent(const InputEvent& e) { dispatched.push_back(e.kind); }

TEST_F(ScreenLayer, PumpingEverythingButInput) {
  openStack();
  dispatched.clear();
  windowEventHandler = recordEvent;
  lastKeyDown = 65;
  headlessPushKey(0x1E, true);
  InputEvent paint;
  paint.kind = kEventPaint;
  headlessPushEvent(paint);
  headlessPushButton(kButtonLeft, true, 1, 1);
  headlessPushPointer(2, 2);
  // The quit goes into the middle of the queue on purpose: the activate and the resize behind it
  // must still be delivered in the same call.
  inputPostQuit(3);
  InputEvent activate;
  activate.kind = kEventActivate;
  activate.active = true;
  headlessPushEvent(activate);
  headlessPushKey(0x1E, false);
  headlessResizeWindow(700, 500);
  pumpMessagesExceptInput();
  EXPECT_EQ(lastKeyDown, 0);
  // Paint, activate and resize reach the handler in the order they were queued. The key, button
  // and pointer events are taken without reaching it, since the quit alone is left waiting.
  EXPECT_EQ(dispatched, (std::vector<InputEventKind>{kEventPaint, kEventActivate, kEventResize}));
  // The quit request waits for the main loop.
  EXPECT_EQ(inputWaiting(), 1);
  InputEvent e;
  ASSERT_TRUE(inputTake(e));
  EXPECT_EQ(e.kind, kEventQuit);
  EXPECT_EQ(e.code, 3);
}

}  // namespace
