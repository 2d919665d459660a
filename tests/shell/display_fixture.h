// Tests of the display stack on the headless back-ends: a window, the engine
// open on "MSWindows" at 8 bits, and the display wrapper attached, as the
// program starts them. Everything is closed and checked for leaks after.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine/kv.h"
#include "platform/headless.h"
#include "platform/screen.h"
#include "platform/surfaces.h"
#include "platform/system.h"
#include "shell/display.h"
#include "shell/gamma.h"
#include "shell/screen.h"

class DisplayStack : public ::testing::Test {
 protected:
  void SetUp() override {
    platformSetFamily(kPlatformHeadless);
    headlessReset();
    surfacesSetOfferedModes(surfacesDefaultModes());
    KvTakeError();
    resetShellState();
  }
  void TearDown() override { closeStack(); }

  static void resetShellState() {
    fullScreen = 0;
    windowedAllowed = 1;
    modeSwitching = 0;
    quitFlag = 0;
    lastKeyDown = 0;
    viewX = viewY = 0;
    viewWidth = 320;
    viewHeight = 200;
    currentVideoModeRow = 0;
    windowEventHandler = nullptr;
    blitPass = BlitPass{};
  }

  // The window, the engine and the wrapper, with the mode rows filled.
  void openStack(int32_t clientWidth = 640, int32_t clientHeight = 400,
                 const char* backend = "headless") {
    ASSERT_TRUE(screenOpen(clientWidth, clientHeight, 8, "Lantern Fjord", backend));
    mainWindow = &screenGet();
    KvOptionPair pair = {1004, 8};
    ASSERT_EQ(KvOpenEngine("MSWindows", 0, 1, &pair), 1);
    KvControlDevice(7, 0, 0, 0);
    ASSERT_EQ(controlDisplay(kDisplayOpen, 1, mainWindow, 4), 1);
    fillVideoModeRows();
  }

  // Windowed at the row (or full screen), with the viewport.
  void openView(int32_t row = 0, bool full = false) {
    fullScreen = full ? 1 : 0;
    ASSERT_EQ(setVideoMode(row, 0), 1);
    ASSERT_NE(viewportCamera, nullptr);
  }

  void closeStack() {
    destroyViewport();
    controlDisplay(kDisplayOpen, 0, nullptr, 0);
    EXPECT_EQ(surfacesLiveObjects(), 0);
    if (KvIsEngineOpen()) KvCloseEngine();
    screenClose();
    platformClearFailures();
    surfacesSetOfferedModes(surfacesDefaultModes());
    mainWindow = nullptr;
    KvTakeError();
  }

  // A raster on a surface whose pixel (x, y) is f(x, y).
  template <typename F>
  static KvRaster* patternRaster(int32_t w, int32_t h, F f) {
    KvRaster* r = createRaster(w, h);
    EXPECT_NE(r, nullptr);
    if (!r) return nullptr;
    uint8_t* p = lockRaster(r);
    EXPECT_NE(p, nullptr);
    const int32_t stride = KvGetRasterStride(r);
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w; x++) p[y * stride + x] = uint8_t(f(x, y));
    unlockRaster(r, p);
    return r;
  }

  // The pixels of a raster's surface region, row after row.
  static std::vector<uint8_t> pixelsOf(KvRaster* r) {
    std::vector<uint8_t> out;
    uint8_t* p = lockRaster(r);
    if (!p) return out;
    const int32_t w = KvGetRasterWidth(r), h = KvGetRasterHeight(r), stride = KvGetRasterStride(r);
    for (int32_t y = 0; y < h; y++) out.insert(out.end(), p + y * stride, p + y * stride + w);
    unlockRaster(r, p);
    return out;
  }

  static uint8_t pixelAt(KvRaster* r, int32_t x, int32_t y) {
    uint8_t* p = lockRaster(r);
    if (!p) return 0;
    const uint8_t v = p[y * KvGetRasterStride(r) + x];
    unlockRaster(r, p);
    return v;
  }

  // The window's framebuffer pixel (the primary in a window).
  static uint8_t screenAt(int32_t x, int32_t y) {
    const Screen& s = screenGet();
    return s.index[size_t(y) * size_t(s.width) + size_t(x)];
  }
};
