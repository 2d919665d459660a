// The display wrapper: modes, the palette across mode changes, colour
// matching, surface rasters and cameras, Mode X, lost surfaces and failed
// locks.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "tests/shell/display_fixture.h"

namespace {

class Display : public DisplayStack {
 protected:
  void SetUp() override {
    DisplayStack::SetUp();
    openStack();
  }

  // A palette whose entry i is (i, 255 - i, i / 2).
  static std::vector<uint8_t> rampPalette() {
    std::vector<uint8_t> p(1024);
    for (int i = 0; i < 256; i++) {
      p[i * 4] = uint8_t(i);
      p[i * 4 + 1] = uint8_t(255 - i);
      p[i * 4 + 2] = uint8_t(i / 2);
    }
    return p;
  }

  // The window's mode, and a camera on a surface of its own.
  static KvCamera* windowedCamera(int32_t w, int32_t h) {
    EXPECT_EQ(setDisplayMode(0, mainWindow), 1);
    KvCamera* camera = createSurfaceCamera(w, h, nullptr);
    EXPECT_NE(camera, nullptr);
    return camera;
  }

  static std::vector<uint8_t> shownPalette() {
    std::vector<uint8_t> p(1024);
    EXPECT_TRUE(getDisplayPalette(p.data()));
    return p;
  }

  static void expectScreenPalette(const std::vector<uint8_t>& p, int first, int last) {
    const Screen& s = screenGet();
    for (int i = first; i <= last; i++) {
      ASSERT_EQ(s.palette[i].red, p[i * 4]) << i;
      ASSERT_EQ(s.palette[i].green, p[i * 4 + 1]) << i;
      ASSERT_EQ(s.palette[i].blue, p[i * 4 + 2]) << i;
    }
  }
};

TEST_F(Display, ModeListStartsWithTheDesktop) {
  int32_t count = 0;
  EXPECT_EQ(queryDisplay(13, &count, 4), 6);
  EXPECT_EQ(count, 6);
  DisplayMode m{};
  ASSERT_EQ(controlDisplay(4, 0, &m, sizeof m), 1);
  EXPECT_EQ(m.width, 1024u);
  EXPECT_EQ(m.height, 768u);
  EXPECT_EQ(m.bitsPerPixel, 8u);
  EXPECT_EQ(m.kind, 0u);
  ASSERT_EQ(controlDisplay(4, 1, &m, sizeof m), 1);
  EXPECT_EQ(m.width, 320u);
  EXPECT_EQ(m.height, 200u);
  EXPECT_EQ(m.usable, 1u);
  EXPECT_EQ(m.kind, 1u);  // page flipping possible
  EXPECT_EQ(controlDisplay(4, 6, &m, sizeof m), 0);
  EXPECT_EQ(controlDisplay(4, 1, &m, 8), 0);  // too small a buffer
  EXPECT_EQ(currentDisplayMode(), -1);
}

TEST_F(Display, BeforeOpeningOnlyTheOpenIsHandled) {
  controlDisplay(kDisplayOpen, 0, nullptr, 0);
  EXPECT_FALSE(displayIsOpen());
  // Mode codes mean nothing to the engine's device.
  EXPECT_EQ(controlDisplay(kDisplaySetMode, 0, mainWindow, 4), 0);
  // Every other code reaches the engine: 13 asks whether an entry is
  // matchable.
  int32_t matchable = -1;
  EXPECT_EQ(controlDisplay(13, 100, &matchable, 4), 1);
  EXPECT_EQ(matchable, 1);
  ASSERT_EQ(controlDisplay(kDisplayOpen, 1, mainWindow, 4), 1);
  EXPECT_TRUE(displayIsOpen());
}

TEST_F(Display, TheWindowedModeHasItsPrimaryClipperAndPalette) {
  ASSERT_EQ(controlDisplay(kDisplaySetMode, 0, mainWindow, 4), 1);
  EXPECT_EQ(currentDisplayMode(), 0);
  DisplaySurface* front = nullptr;
  DisplaySurface* back = nullptr;
  ASSERT_EQ(controlDisplay(kDisplayFrontSurface, 0, &front, sizeof front), 1);
  ASSERT_EQ(controlDisplay(kDisplayBackBuffer, 0, &back, sizeof back), 1);
  EXPECT_EQ(front, back);
  EXPECT_TRUE(front->clipper);
  EXPECT_TRUE(front->caps & kSurfacePrimary);
  // The palette starts as the engine's, with the animation flags on the
  // settable entries only.
  uint8_t engine[1024];
  ASSERT_NE(KvGetPaletteEntries(0, 256, engine), nullptr);
  const std::vector<uint8_t> shown = shownPalette();
  for (int i = 0; i < 256; i++) {
    EXPECT_EQ(std::memcmp(&shown[i * 4], &engine[i * 4], 3), 0) << i;
    EXPECT_EQ(shown[i * 4 + 3], (i >= 10 && i <= 245) ? 5 : 0) << i;
  }
  // Setting the same mode again changes nothing.
  EXPECT_EQ(controlDisplay(kDisplaySetMode, 0, mainWindow, 4), 1);
  EXPECT_EQ(frontSurface(), front);
}

TEST_F(Display, APaletteRangeChangesOnlyTheSettableEntries) {
  ASSERT_EQ(setDisplayMode(0, mainWindow), 1);
  const std::vector<uint8_t> before = shownPalette();
  const std::vector<uint8_t> ramp = rampPalette();
  ASSERT_EQ(controlDisplay(kDisplaySetPaletteRange, 256, const_cast<uint8_t*>(ramp.data()), 1024),
            1);
  const std::vector<uint8_t> after = shownPalette();
  for (int i = 0; i < 256; i++) {
    const auto& expected = (i >= 10 && i <= 245) ? ramp : before;
    EXPECT_EQ(std::memcmp(&after[i * 4], &expected[i * 4], 3), 0) << i;
  }
  expectScreenPalette(after, 0, 255);
  // A range past the palette is refused whole.
  EXPECT_EQ(controlDisplay(kDisplaySetPaletteRange, 257, const_cast<uint8_t*>(ramp.data()), 1028),
            0);
}

TEST_F(Display, ThePaletteSurvivesFullScreenAndTheWindowAgain) {
  ASSERT_EQ(setDisplayMode(0, mainWindow), 1);
  const std::vector<uint8_t> ramp = rampPalette();
  setPaletteRange(0, 256, ramp.data());
  const std::vector<uint8_t> set = shownPalette();
  ASSERT_EQ(setDisplayMode(3, mainWindow), 1);  // 640 x 400
  EXPECT_TRUE(headlessFullScreen());
  EXPECT_EQ(shownPalette(), set);
  expectScreenPalette(set, 0, 255);
  ASSERT_EQ(setDisplayMode(0, mainWindow), 1);
  EXPECT_FALSE(headlessFullScreen());
  EXPECT_EQ(shownPalette(), set);
  expectScreenPalette(set, 0, 255);
  int32_t w, h;
  screenClientSize(w, h);
  EXPECT_EQ(w, 640);  // the window's own client size again
  EXPECT_EQ(h, 400);
  // Another program changed the system palette: it is set again.
  screenGet().palette[20] = {1, 2, 3};
  reapplyPalette();
  expectScreenPalette(set, 0, 255);
}

// A full-screen switch that fails leaves no mode current, so that the
// windowed fallback is entered whole: primary, clipper and the palette that
// was kept.
TEST_F(Display, AFailedSwitchFallsBackToAWholeWindowedMode) {
  ASSERT_EQ(setDisplayMode(0, mainWindow), 1);
  const std::vector<uint8_t> ramp = rampPalette();
  setPaletteRange(0, 256, ramp.data());
  const std::vector<uint8_t> set = shownPalette();
  struct Case {
    const char* name;
    PlatformCall call;
  };
  for (const Case& c : {Case{"mode", kCallDisplayMode}, Case{"primary", kCallSurfaceCreate},
                        Case{"palette", kCallPaletteCreate}}) {
    platformFailCalls(c.call, 1);
    EXPECT_EQ(setDisplayMode(4, mainWindow), 0) << c.name;
    EXPECT_EQ(currentDisplayMode(), -1) << c.name;
    EXPECT_EQ(frontSurface(), nullptr) << c.name;
    ASSERT_EQ(setDisplayMode(0, mainWindow), 1) << c.name;
    ASSERT_NE(frontSurface(), nullptr) << c.name;
    EXPECT_TRUE(frontSurface()->clipper) << c.name;
    EXPECT_EQ(shownPalette(), set) << c.name;
    expectScreenPalette(set, 0, 255);
    EXPECT_FALSE(headlessFullScreen()) << c.name;
  }
}

TEST_F(Display, ModesOutOfTheListAreRefused) {
  EXPECT_EQ(setDisplayMode(6, mainWindow), 0);
  EXPECT_EQ(setDisplayMode(-1, mainWindow), 0);
  EXPECT_EQ(currentDisplayMode(), -1);
}

TEST_F(Display, NearestColours) {
  ASSERT_EQ(setDisplayMode(0, mainWindow), 1);
  // Entries 10..245: a grey ramp; entries 100 and 101 the same red.
  for (int i = 10; i <= 245; i++) {
    uint8_t e[4] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
    if (i == 100 || i == 101) e[0] = 250, e[1] = 0, e[2] = 0;
    ASSERT_EQ(setPaletteEntryInRange(i, e, 4), 1);
  }
  uint8_t e[4] = {1, 2, 3, 0};
  EXPECT_EQ(setPaletteEntryInRange(5, e, 4), 0);  // outside the settable range
  EXPECT_EQ(setPaletteEntryInRange(250, e, 4), 0);
  struct Case {
    float r, g, b;
    int32_t index;
  };
  const Case cases[] = {
      {1.0f, 0.0f, 0.0f, 100},  // the first of two equals
      {0.5f, 0.5f, 0.5f, 127},  // trunc(127.5)
      {0.0f, 0.0f, 0.0f, 10},   // the darkest settable grey
      {1.0f, 1.0f, 1.0f, 245},  // the brightest
      {40.0f / 255, 41.0f / 255, 40.0f / 255, 40},
  };
  for (const Case& c : cases) {
    const float rgb[3] = {c.r, c.g, c.b};
    EXPECT_EQ(nearestDeviceColour(rgb), c.index) << c.r << " " << c.g << " " << c.b;
  }
  // Entries the engine does not match are passed over; with none, -1.
  int32_t off = 0;
  ASSERT_EQ(KvControlDevice(14, 100, reinterpret_cast<intptr_t>(&off), 4), 1);
  EXPECT_EQ(findNearestColour(1.0f, 0.0f, 0.0f), 101);
  for (int i = 10; i <= 245; i++) KvControlDevice(14, i, reinterpret_cast<intptr_t>(&off), 4);
  EXPECT_EQ(findNearestColour(1.0f, 1.0f, 1.0f), -1);
  EXPECT_EQ(findNearestColour(0.0f, 0.0f, 0.0f), -1);
  // The engine keeps its matchable set from one opening to the next.
  int32_t on = 1;
  for (int i = 10; i <= 245; i++) KvControlDevice(14, i, reinterpret_cast<intptr_t>(&on), 4);
}

TEST_F(Display, WithoutAPaletteTheColourIsPacked) {
  EXPECT_EQ(findNearestColour(1.0f, 0.5f, 0.0f), 0x00007FFF);
  EXPECT_EQ(findNearestColour(0.0f, 0.0f, 1.0f), 0x00FF0000);
  // Kept to a byte each.
  EXPECT_EQ(findNearestColour(2.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()), 0x000000FF);
}

TEST_F(Display, RastersOverASurfaceLockNestedAtTheirOffset) {
  KvCamera* camera = windowedCamera(320, 200);
  ASSERT_NE(camera, nullptr);
  KvRaster* cameraRaster = KvGetCameraRaster(camera);
  DisplaySurface* surface = getCameraSurface(camera);
  ASSERT_NE(surface, nullptr);
  KvRaster* whole = wrapSurfaceAsRaster(320, 200, surface);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(surface->references, 2);
  EXPECT_EQ(KvGetRasterStride(whole), 320);

  setCameraSurfaceRect(camera, 10, 20, 100, 50);
  SurfaceRecord* record = getSurfaceRecord(cameraRaster);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->x, 10);
  EXPECT_EQ(record->y, 20);
  EXPECT_EQ(record->byteOffset, 10 + 20 * 320);
  int32_t vx, vy, vw, vh;
  KvGetCameraViewport(camera, &vx, &vy, &vw, &vh);
  EXPECT_EQ(vx, 10);
  EXPECT_EQ(vy, 20);
  EXPECT_EQ(vw, 100);
  EXPECT_EQ(vh, 50);
  int32_t ox = -1, oy = -1;
  EXPECT_EQ(getRasterSurface(cameraRaster, &ox, &oy), surface);
  EXPECT_EQ(ox, 10);
  EXPECT_EQ(oy, 20);

  uint8_t* base = lockSurfaceRaster(whole);
  ASSERT_NE(base, nullptr);
  uint8_t* at = lockSurfaceRaster(cameraRaster);  // the surface is already locked
  ASSERT_EQ(at, base + 10 + 20 * 320);
  EXPECT_EQ(KvLockRasterPixels(cameraRaster), at);
  EXPECT_EQ(lockSurfaceRaster(cameraRaster), at);  // nested: only counted
  EXPECT_EQ(record->lockCount, 2);
  at[0] = 77;
  EXPECT_EQ(unlockSurfaceRaster(cameraRaster, at), cameraRaster);
  EXPECT_EQ(record->lockCount, 1);
  EXPECT_EQ(unlockSurfaceRaster(cameraRaster, at), cameraRaster);
  EXPECT_EQ(unlockSurfaceRaster(cameraRaster, at), nullptr);  // not locked any more
  EXPECT_EQ(surface->locks, 1);
  unlockSurfaceRaster(whole, base);
  EXPECT_EQ(surface->locks, 0);
  EXPECT_EQ(pixelAt(whole, 10, 20), 77);

  destroySurfaceRaster(whole);
  EXPECT_EQ(surface->references, 1);
  destroySurfaceCamera(camera);
  EXPECT_EQ(surfacesLiveObjects(), 2);  // the primary and the palette
}

TEST_F(Display, AFailedLockLeavesNothingToDrawThrough) {
  KvCamera* camera = windowedCamera(64, 32);
  ASSERT_NE(camera, nullptr);
  KvRaster* raster = KvGetCameraRaster(camera);
  ASSERT_EQ(beginCameraUpdate(camera, mainWindow), 1);
  EXPECT_NE(KvLockRasterPixels(raster), nullptr);
  EXPECT_EQ(beginCameraUpdate(camera, mainWindow), 0);  // already updating
  ASSERT_EQ(endCameraUpdate(camera), 1);
  platformFailCalls(kCallSurfaceLock, 1);
  EXPECT_EQ(beginCameraUpdate(camera, mainWindow), 0);
  EXPECT_EQ(KvLockRasterPixels(raster), nullptr);
  EXPECT_EQ(endCameraUpdate(camera), 0);
  EXPECT_EQ(beginCameraUpdate(camera, mainWindow), 1);  // the next frame draws again
  EXPECT_EQ(endCameraUpdate(camera), 1);
  destroySurfaceCamera(camera);
}

TEST_F(Display, ACameraIsShownStretchedOverTheClientArea) {
  KvCamera* camera = windowedCamera(320, 200);
  ASSERT_NE(camera, nullptr);
  KvRaster* raster = KvGetCameraRaster(camera);
  uint8_t* p = lockSurfaceRaster(raster);
  ASSERT_NE(p, nullptr);
  for (int32_t y = 0; y < 200; y++)
    for (int32_t x = 0; x < 320; x++) p[y * 320 + x] = uint8_t(x < 160 ? 20 : 30);
  unlockSurfaceRaster(raster, p);
  headlessClearCaptures();
  ASSERT_EQ(showCamera(camera, mainWindow), camera);
  ASSERT_EQ(headlessCaptures().size(), 1u);
  EXPECT_EQ(headlessCaptures()[0].width, 640);
  EXPECT_EQ(headlessCaptures()[0].height, 400);
  EXPECT_EQ(screenAt(319, 399), 20);
  EXPECT_EQ(screenAt(320, 0), 30);
  EXPECT_EQ(flipScreen(), 0);  // no flip chain in a window

  // A lost primary is restored at the next blit, which is tried once more.
  surfacesLoseAll();
  EXPECT_EQ(showCamera(camera, mainWindow), camera);
  EXPECT_EQ(screenAt(639, 399), 30);
  // After the user resizes the window the primary comes back at its new size.
  headlessResizeWindow(800, 500);
  EXPECT_EQ(showCamera(camera, mainWindow), camera);
  EXPECT_EQ(screenAt(399, 499), 20);
  EXPECT_EQ(screenAt(400, 0), 30);
  // A blit that fails shows nothing.
  headlessClearCaptures();
  platformFailCalls(kCallSurfaceBlit, 1);
  EXPECT_EQ(showCamera(camera, mainWindow), nullptr);
  EXPECT_TRUE(headlessCaptures().empty());
  destroySurfaceCamera(camera);
}

TEST_F(Display, SurfacesInVideoMemoryAreRestoredWithTheRest) {
  ASSERT_EQ(setDisplayMode(0, mainWindow), 1);
  DisplaySurface* video = createOffscreenSurface(16, 16, true);
  ASSERT_NE(video, nullptr);
  EXPECT_TRUE(video->caps & kSurfaceVideoMemory);
  ASSERT_EQ(fillSurface(video, nullptr, 8), 1);
  surfacesLoseAll();
  EXPECT_TRUE(surfaceIsLost(video->surface));
  EXPECT_TRUE(surfaceIsLost(frontSurface()->surface));
  // One fill finds the primary lost: every surface comes back, black.
  const SurfaceRect corner = {0, 0, 4, 4};
  ASSERT_EQ(fillSurface(frontSurface(), &corner, 6), 1);
  EXPECT_FALSE(surfaceIsLost(video->surface));
  const SurfaceRect whole = {0, 0, 16, 16};
  ASSERT_EQ(bltSurface(frontSurface(), &whole, video, nullptr, 0), 1);
  EXPECT_EQ(screenAt(0, 0), 0);
  KvRaster* r = wrapSurfaceAsRaster(16, 16, video);
  destroySurfaceRaster(r);  // the last reference goes: so does the surface
  EXPECT_EQ(surfacesLiveObjects(), 2);
}

TEST_F(Display, InModeXTheCameraDrawsIntoTheBackBufferAndShowingFlips) {
  closeStack();
  std::vector<SurfaceMode> modes = surfacesDefaultModes();
  modes[1].kind = kModeX;  // 320 x 240
  surfacesSetOfferedModes(modes);
  openStack();
  DisplayMode m{};
  ASSERT_EQ(getDisplayMode(2, &m), 1);
  EXPECT_EQ(m.kind, 2u);
  ASSERT_EQ(setDisplayMode(2, mainWindow), 1);
  ASSERT_NE(backBufferSurface(), frontSurface());
  EXPECT_TRUE(frontSurface()->caps & kSurfaceFlip);

  KvCamera* camera = createSurfaceCamera(320, 240, nullptr);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(getCameraSurface(camera), backBufferSurface());
  EXPECT_EQ(backBufferOwner(), nullptr);                     // Mode X alone does not claim it
  KvCamera* other = createSurfaceCamera(320, 200, nullptr);  // another size: its own surface
  ASSERT_NE(other, nullptr);
  EXPECT_NE(getCameraSurface(other), backBufferSurface());

  KvRaster* raster = KvGetCameraRaster(camera);
  uint8_t* p = lockSurfaceRaster(raster);
  ASSERT_NE(p, nullptr);
  std::memset(p, 44, 320 * 240);
  unlockSurfaceRaster(raster, p);
  // The back buffer's memory changes places when it flips: unlocked, the
  // raster has no pixels.
  EXPECT_EQ(KvLockRasterPixels(raster), nullptr);
  headlessClearCaptures();
  EXPECT_EQ(showCamera(camera, mainWindow), camera);
  ASSERT_EQ(headlessCaptures().size(), 1u);
  EXPECT_EQ(screenAt(0, 0), 44);
  EXPECT_EQ(screenAt(319, 239), 44);
  EXPECT_EQ(flipScreen(), 0);  // a Mode X flip reports 0
  destroySurfaceCamera(other);
  destroySurfaceCamera(camera);
}

TEST_F(Display, CamerasInVideoMemoryOwnTheBackBuffer) {
  closeStack();
  std::vector<SurfaceMode> modes = surfacesDefaultModes();
  modes[1].kind = kModeX;
  surfacesSetOfferedModes(modes);
  openStack();
  controlDisplay(kDisplayVideoMemoryCameras, 1, nullptr, 0);
  ASSERT_EQ(setDisplayMode(2, mainWindow), 1);
  KvCamera* first = createSurfaceCamera(320, 240, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(backBufferOwner(), first);
  KvCamera* second = createSurfaceCamera(320, 240, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(getCameraSurface(second), backBufferSurface());
  destroySurfaceCamera(first);
  EXPECT_EQ(backBufferOwner(), nullptr);
  destroySurfaceCamera(second);
}

TEST_F(Display, DuplicatesCopyThePixelsIntoASurfaceOfTheirOwn) {
  ASSERT_EQ(setDisplayMode(0, mainWindow), 1);
  KvRaster* source = patternRaster(13, 7, [](int32_t x, int32_t y) { return x + 16 * y; });
  ASSERT_NE(source, nullptr);
  KvRaster* copy = duplicateRaster(source);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(getRasterSurface(copy, nullptr, nullptr), getRasterSurface(source, nullptr, nullptr));
  EXPECT_EQ(pixelsOf(copy), pixelsOf(source));
  // A raster with pixels of its own (a texture's) copies the same way.
  KvRaster* plain = KvCreateRaster(5, 3, 8);
  ASSERT_NE(plain, nullptr);
  for (int32_t y = 0; y < 3; y++)
    for (int32_t x = 0; x < 5; x++) plain->pixels[y * plain->stride + x] = uint8_t(1 + x + 5 * y);
  KvRaster* fromPlain = duplicateRaster(plain);
  ASSERT_NE(fromPlain, nullptr);
  EXPECT_EQ(pixelAt(fromPlain, 4, 2), 15);
  EXPECT_EQ(duplicateRaster(nullptr), nullptr);
  destroySurfaceRaster(fromPlain);
  KvDestroyRaster(plain);
  destroySurfaceRaster(copy);
  destroySurfaceRaster(source);
}

TEST_F(Display, SurfacesOfFailedRastersAndCamerasAreGivenBack) {
  ASSERT_EQ(setDisplayMode(0, mainWindow), 1);
  const int32_t live = surfacesLiveObjects();
  EXPECT_EQ(createSurfaceRaster(0, 10), nullptr);
  EXPECT_EQ(createSurfaceRaster(9000, 10), nullptr);
  platformFailCalls(kCallSurfaceCreate, 1);
  EXPECT_EQ(createSurfaceCamera(320, 200, nullptr), nullptr);
  EXPECT_EQ(surfacesLiveObjects(), live);
  DisplaySurface* s = createOffscreenSurface(32, 32, false);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(wrapSurfaceAsRaster(64, 32, s), nullptr);  // larger than the surface
  KvRaster* r = wrapSurfaceAsRaster(32, 32, s);
  ASSERT_NE(r, nullptr);
  uint8_t low = 1, high = 1;
  EXPECT_TRUE(surfaceColourKey(s->surface, low, high));  // black is the key
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 0);
  destroySurfaceRaster(r);
  EXPECT_EQ(surfacesLiveObjects(), live);
}

}  // namespace
