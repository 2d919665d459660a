// The screen layer over the display wrapper.
#include "shell/screen.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "shell/language.h"
#include "shell/settings.h"

Screen* mainWindow = nullptr;
// Full screen is a request that can be withdrawn: showRow clears the flag when it falls back to
// the window, and setVideoMode puts the old value back if the change fails.
uint8_t fullScreen = 1;
uint8_t windowedAllowed = 0;
// Set to 1 by showRow and setVideoMode around their display mode calls, and cleared on each way
// out, failures included.
uint8_t modeSwitching = 0;
int32_t lastKeyDown = 0;
uint8_t quitFlag = 0;
WindowEventHandler windowEventHandler = nullptr;

// The row number encodes the mode: rows from 4 up are 640 wide, bits 1 and 2 pick the height, and
// an odd row means 16 bits per pixel. Row 6 is 640 by 480 at 8 bits.
VideoModeRow videoModeRows[kVideoModeRows];
int32_t currentVideoModeRow = 0;
int32_t viewX = 0, viewY = 0, viewWidth = 320, viewHeight = 200;
int32_t renderDepth = 8;
// The camera and the raster over its surface form a pair, sized from viewWidth and viewHeight.
// They are made and destroyed together, so a change of view size needs a new pair.
KvCamera* viewportCamera = nullptr;
KvRaster* viewportRaster = nullptr;
// State shared by the copy and fill calls between beginBlit and endBlit. There is one pass at a
// time; a second beginBlit replaces the first.
BlitPass blitPass;

namespace {

int32_t rowWidth(int32_t row) { return row < 4 ? 320 : 640; }
int32_t rowHeight(int32_t row) {
  static const int32_t heights[4] = {200, 240, 400, 480};
  return heights[(row >> 1) & 3];
}

// Shows the row's view: full screen when asked and possible, else in the
// window. False when nothing could be shown.
bool showRow(int32_t row) {
  // The view globals change before success is known, so a caller that gets false must restore
  // them, as setVideoMode does.
  currentVideoModeRow = row;
  viewWidth = rowWidth(row);
  modeSwitching = 1;
  // The view takes the height used, not the display mode's height: a 200-line view may stand in a
  // 240-line mode.
  viewHeight = int32_t(videoModeRows[row].heightUsed);
  if (fullScreen) {
    // A row without a display mode of its own cannot go full screen.
    const uint32_t mode = videoModeRows[row].displayMode;
    if (mode == 0 || !controlDisplay(kDisplaySetMode, mode, mainWindow, 4)) {
      if (!windowedAllowed) {
        modeSwitching = 0;
        return false;
      }
      fullScreen = 0;
    }
  }
  if (!fullScreen) {
    // Display mode 0 stands for the window here, which is why 0 in a row can mean that it has no
    // mode.
    if (!controlDisplay(kDisplaySetMode, 0, mainWindow, 4)) {
      modeSwitching = 0;
      return false;
    }
    int32_t w = 0, h = 0;
    screenClientSize(w, h);
    // The window grows when the view does not fit and otherwise keeps its size; a larger window is
    // served by the scaling of the blit pass.
    if (w < viewWidth || h < viewHeight) screenResize(viewWidth, viewHeight);
  }
  modeSwitching = 0;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Video modes
// ---------------------------------------------------------------------------

void fillVideoModeRows() {
  // Each row starts without a display mode but with its own height, so it can still be shown in a
  // window.
  for (int32_t r = 0; r < kVideoModeRows; r++) videoModeRows[r] = {0, uint32_t(rowHeight(r)), 0};
  const int32_t count = displayModeCount();
  for (int32_t n = 1; n < count; n++) {
    DisplayMode m;
    if (!getDisplayMode(n, &m) || m.bitsPerPixel != 8) continue;
    // Even rows are the 8-bit ones. Odd rows keep display mode 0 here, so findVideoModeRow turns
    // down 16-bit requests. If two modes match a row, the later one stays.
    for (int32_t r = 0; r < kVideoModeRows; r += 2)
      if (int32_t(m.width) == rowWidth(r) && int32_t(m.height) == rowHeight(r))
        videoModeRows[r] = {uint32_t(n), uint32_t(rowHeight(r)), 0};
  }
  // Missing low modes borrow a taller one and use part of its height. Row 4 must be settled before
  // row 0, which may borrow from it. With 640 by 480 as the sole mode, row 4 takes it with 400
  // lines, and row 0 then takes the same mode with 200.
  if (videoModeRows[4].displayMode == 0) videoModeRows[4] = {videoModeRows[6].displayMode, 400, 1};
  if (videoModeRows[0].displayMode == 0) {
    const uint32_t stand =
        videoModeRows[2].displayMode ? videoModeRows[2].displayMode : videoModeRows[4].displayMode;
    videoModeRows[0] = {stand, 200, 1};
  }
}

int32_t findVideoModeRow(int32_t width, int32_t height, int32_t depth, int32_t, int32_t* row) {
  // Widths and depths outside the table are refused, but a height other than 200 or 400 counts as
  // the taller row of its width. For example, 640 by 480 at 8 bits gives 4 + 2 + 0 = row 6.
  if ((width != 320 && width != 640) || (depth != 8 && depth != 16)) return 0;
  const int32_t r =
      (width == 640 ? 4 : 0) + (height == 200 || height == 400 ? 0 : 2) + (depth == 16 ? 1 : 0);
  if (videoModeRows[r].displayMode == 0) return 0;
  if (row) *row = r;
  return 1;
}

// Tries the new row and, if the mode or its viewport fails, rebuilds the old state. A return of 0
// therefore means that the request failed, not that the screen is lost; quitFlag tells that case.
int32_t setVideoMode(int32_t row, int32_t) {
  if (row < 0 || row >= kVideoModeRows) return 0;
  const int32_t previousRow = currentVideoModeRow;
  const int32_t previousWidth = viewWidth, previousHeight = viewHeight;
  const uint8_t previousFullScreen = fullScreen;
  // Read before showRow, which may switch the mode and then still fail. A negative value means
  // there is no mode to return to.
  const int32_t previousMode = currentDisplayMode();
  // The old viewport has the old view's size and must go first. It also leaves viewportCamera
  // null, which the test at the end of the failure path relies on.
  destroyViewport();
  if (showRow(row)) {
    viewportCamera = createViewport();
    if (viewportCamera) {
      // The window may not be made smaller than the new view.
      screenSetMinimumSize(viewWidth, viewHeight);
      return 1;
    }
  }
  // The row cannot be shown: back to the mode and view that were.
  currentVideoModeRow = previousRow;
  viewWidth = previousWidth;
  viewHeight = previousHeight;
  fullScreen = previousFullScreen;
  modeSwitching = 1;
  const bool restored =
      previousMode >= 0 && controlDisplay(kDisplaySetMode, previousMode, mainWindow, 4);
  modeSwitching = 0;
  // The view size was restored above because createViewport reads it.
  if (restored) viewportCamera = createViewport();
  // Without a viewport nothing can be drawn, so the main loop is told to end.
  if (!viewportCamera) quitFlag = 1;
  return 0;
}

// Brings the view in line with renderWidth: 320 asks for 320 by 200, another value for 640 by 400.
// Only widths are compared, so a view of the right width keeps its height.
int32_t applyRenderResolution() {
  if (renderWidth == viewWidth) return 1;
  const bool wide = renderWidth != 320;
  int32_t row = 0;
  if (!findVideoModeRow(wide ? 640 : 320, wide ? 400 : 200, renderDepth, 0, &row) ||
      !setVideoMode(row, 0)) {
    // The setting falls back to the width really in use, so the next call finds them equal and
    // does not retry.
    renderWidth = viewWidth;
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// The viewport
// ---------------------------------------------------------------------------

KvCamera* createViewport() {
  // The raster wraps the camera's own surface, so the camera comes first and is released again if
  // the wrap fails. The raster is stored here, but the caller must store the returned camera in
  // viewportCamera.
  KvCamera* camera = createSurfaceCamera(viewWidth, viewHeight, nullptr);
  if (!camera) return nullptr;
  KvRaster* raster = wrapSurfaceAsRaster(viewWidth, viewHeight, getCameraSurface(camera));
  if (!raster) {
    destroySurfaceCamera(camera);
    return nullptr;
  }
  viewportRaster = raster;
  return camera;
}

void destroyViewport() {
  if (viewportCamera) destroySurfaceCamera(viewportCamera);
  if (viewportRaster) destroySurfaceRaster(viewportRaster);
  viewportCamera = nullptr;
  viewportRaster = nullptr;
}

void setViewportRect(KvCamera* camera, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (camera) setCameraSurfaceRect(camera, x, y, width, height);
}

int32_t beginViewportUpdate() {
  return viewportCamera ? beginCameraUpdate(viewportCamera, mainWindow) : 0;
}

void endViewportUpdate() {
  if (viewportCamera) endCameraUpdate(viewportCamera);
}

void presentViewport() {
  if (viewportCamera) showCamera(viewportCamera, mainWindow);
}

// ---------------------------------------------------------------------------
// Rasters, pictures and colours
// ---------------------------------------------------------------------------

KvRaster* createRaster(int32_t width, int32_t height) { return createSurfaceRaster(width, height); }
void destroyRaster(KvRaster* raster) { destroySurfaceRaster(raster); }
uint8_t* lockRaster(KvRaster* raster) { return lockSurfaceRaster(raster); }
void unlockRaster(KvRaster* raster, uint8_t* pixels) { unlockSurfaceRaster(raster, pixels); }

namespace {

uint32_t littleEndian(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Leaves the stream after the rest of a chunk (as far as the file goes).
void skipRest(KvStream* stream, uint64_t count) {
  // Both callers pass at most the chunk's 32-bit length, so the narrowing loses nothing.
  if (count > 0) KvSkipStream(stream, uint32_t(count));
}

}  // namespace

// Returns a new raster owned by the caller, or null. A chunk that is refused for its length, its
// size or lack of a raster is skipped to its end, so the next chunk can still be found; after a
// failed read the stream is left where it stopped.
KvRaster* readImageChunk(KvStream* stream) {
  if (!stream || !KvFindChunk(stream, kPictureChunkTag)) return nullptr;
  const uint32_t length = KvReadBigEndianInt(stream);
  constexpr uint32_t kHeaderBytes = 12;
  if (length < kHeaderBytes) {
    skipRest(stream, length);
    return nullptr;
  }
  uint8_t header[kHeaderBytes];
  if (!KvReadStream(stream, header, kHeaderBytes)) return nullptr;
  // The chunk length is big-endian, but the fields inside the chunk are little-endian.
  const uint32_t width = littleEndian(header), height = littleEndian(header + 4);
  const uint32_t key = littleEndian(header + 8);
  const uint64_t body = length - kHeaderBytes;
  // Stored rows are padded to a multiple of 4 bytes: at 8 bits, a width of 321 gives 324. The
  // arithmetic is in 64 bits so that large header values cannot wrap round and pass the size test.
  const uint64_t rowBytes = ((uint64_t(width) * uint64_t(renderDepth) / 8) + 3) & ~uint64_t(3);
  const uint64_t needed = rowBytes * uint64_t(height);
  KvRaster* raster = nullptr;
  // The body must hold all the rows before anything is allocated. This also keeps body - needed
  // from going below zero at the end.
  if (needed <= body && width > 0 && height > 0 && width <= 0x7FFFFFFFu && height <= 0x7FFFFFFFu)
    raster = createRaster(int32_t(width), int32_t(height));
  uint8_t* pixels = raster ? lockRaster(raster) : nullptr;
  if (!pixels) {
    if (raster) destroyRaster(raster);
    skipRest(stream, body);
    return nullptr;
  }
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
  // The raster's stride can differ from the stored row length, so rows are read into a buffer and
  // copied one by one.
  const int32_t stride = KvGetRasterStride(raster);
  for (uint32_t y = 0; y < height; y++) {
    if (!KvReadStream(stream, row.data(), uint32_t(rowBytes))) {
      unlockRaster(raster, pixels);
      destroyRaster(raster);
      return nullptr;
    }
    std::memcpy(pixels + int64_t(y) * stride, row.data(), size_t(width));
  }
  unlockRaster(raster, pixels);
  skipRest(stream, body - needed);
  setRasterColourKey(raster, key);
  return raster;
}

int32_t nearestDeviceColour(const float* rgb) {
  // The 12 bytes are three floats. The cast drops const because controlDisplay takes one pointer
  // for both input and results; beginBlit receives the back buffer through it.
  return controlDisplay(kDisplayNearestColour, 0, const_cast<float*>(rgb), 12);
}

int32_t setPaletteEntry(int32_t index, const uint8_t* entry) {
  return controlDisplay(kDisplaySetPaletteEntry, index, const_cast<uint8_t*>(entry), 4);
}

void setRasterColourKey(KvRaster* raster, uint32_t key) {
  DisplaySurface* s = getRasterSurface(raster, nullptr, nullptr);
  // The low byte of the key is used, as both ends of the range: 0x1FF becomes 0xFF.
  if (s && s->surface) surfaceSetColourKey(s->surface, uint8_t(key), uint8_t(key));
}

// ---------------------------------------------------------------------------
// Blit passes
// ---------------------------------------------------------------------------

namespace {

// Rounds to the nearest pixel by adding half the divisor: 5 scaled from 320 to 800 is (4000 + 160)
// / 320 = 13. The product is 64-bit to avoid overflow, and a source size of zero leaves the
// coordinate as it is.
int32_t scale(int32_t coordinate, int32_t target, int32_t source) {
  if (source <= 0) return coordinate;
  return int32_t((int64_t(coordinate) * target + source / 2) / source);
}

// A clip moved by the raster's origin and cut to its surface.
BlitRect clipToSurface(BlitRect clip, int32_t x, int32_t y, const SurfaceInfo& info) {
  // Cutting the left or top edge must shrink the size too: x = -5 with width 20 becomes x = 0 with
  // width 15. A clip wholly outside ends with a size of zero or less, which makes later copies and
  // fills draw nothing.
  clip.x += x;
  clip.y += y;
  if (clip.x < 0) {
    clip.width += clip.x;
    clip.x = 0;
  }
  if (clip.y < 0) {
    clip.height += clip.y;
    clip.y = 0;
  }
  clip.width = std::min(clip.width, info.width - clip.x);
  clip.height = std::min(clip.height, info.height - clip.y);
  return clip;
}

// The surface of a raster with the pass's clip for it; false without one.
bool passEnd(KvRaster* raster, const BlitRect* clip, DisplaySurface*& surface, int32_t& x,
             int32_t& y, BlitRect& out) {
  surface = getRasterSurface(raster, &x, &y);
  SurfaceInfo info;
  if (!surface || surfaceGetInfo(surface->surface, info) != kSurfaceOk) return false;
  const BlitRect whole = {0, 0, KvGetRasterWidth(raster), KvGetRasterHeight(raster)};
  out = clipToSurface(clip ? *clip : whole, x, y, info);
  return true;
}

// The destination rectangle of a copy or fill, scaled when the pass is.
SurfaceRect passTarget(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!blitPass.scaled) return {x, y, x + w, y + h};
  // Both edges are scaled, not the width, so neighbouring rectangles still meet. From 320 to 800,
  // pixels 0 and 1 become 0..3 and 3..5; scaling each width of 1 would give 3 twice and an
  // overlap.
  return {scaleBlitX(x), scaleBlitY(y), scaleBlitX(x + w), scaleBlitY(y + h)};
}

void copyRect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h, bool keyed) {
  const BlitPass& p = blitPass;
  // Callers give positions relative to their rasters, while the clips are in surface coordinates,
  // so the origins are added before clipping.
  sx += p.sourceX;
  sy += p.sourceY;
  dx += p.destinationX;
  dy += p.destinationY;
  // Each clip moves both corners by the same amount, so the remaining pixels keep their places.
  // Clipping comes before scaling because the destination clip is in unscaled units.
  if (p.source) clipBlitRect(p.sourceClip, sx, sy, dx, dy, w, h, true);
  clipBlitRect(p.destinationClip, sx, sy, dx, dy, w, h, false);
  if (w <= 0 || h <= 0 || !p.source || !p.destination) return;
  const uint32_t flags = keyed ? uint32_t(kBlitSourceKey) : 0u;
  const SurfaceRect from = {sx, sy, sx + w, sy + h};
  // The fast path takes a destination point without a size, so it cannot stretch; beginBlit allows
  // it for unscaled passes alone.
  if (p.noClipper) {
    bltFastSurface(p.destination, dx, dy, p.source, &from, flags);
    return;
  }
  const SurfaceRect to = passTarget(dx, dy, w, h);
  bltSurface(p.destination, &to, p.source, &from, flags);
}

}  // namespace

int32_t scaleBlitX(int32_t c) { return scale(c, blitPass.targetWidth, blitPass.sourceWidth); }
int32_t scaleBlitY(int32_t c) { return scale(c, blitPass.targetHeight, blitPass.sourceHeight); }

void clipBlitRect(const BlitRect& clip, int32_t& sx, int32_t& sy, int32_t& dx, int32_t& dy,
                  int32_t& width, int32_t& height, bool againstSource) {
  // x and y are references to the pair being tested, so they move with it and the limits below use
  // the moved corner. With a clip of x 10 and width 20, dx 5, sx 0 and width 30 become dx 10, sx 5
  // and width 25, then 20.
  int32_t& x = againstSource ? sx : dx;
  int32_t& y = againstSource ? sy : dy;
  if (x < clip.x) {
    const int32_t d = clip.x - x;
    sx += d;
    dx += d;
    width -= d;
  }
  if (y < clip.y) {
    const int32_t d = clip.y - y;
    sy += d;
    dy += d;
    height -= d;
  }
  width = int32_t(std::min<int64_t>(width, int64_t(clip.x) + clip.width - x));
  height = int32_t(std::min<int64_t>(height, int64_t(clip.y) + clip.height - y));
}

int32_t beginBlit(int32_t, KvRaster* source, KvRaster* destination, const BlitRect* sourceClip,
                  const BlitRect* destinationClip, int32_t target) {
  // The pass is built in a local and published at the end. Since blitPass is cleared first, a
  // failed call leaves an empty pass rather than the previous one.
  BlitPass p{};
  blitPass = BlitPass{};
  if (source && !passEnd(source, sourceClip, p.source, p.sourceX, p.sourceY, p.sourceClip))
    return 0;
  if (destination) {
    if (!passEnd(destination, destinationClip, p.destination, p.destinationX, p.destinationY,
                 p.destinationClip))
      return 0;
  } else if (target == kBlitToBackBuffer) {
    DisplaySurface* back = nullptr;
    DisplaySurface* view = viewportCamera ? getCameraSurface(viewportCamera) : nullptr;
    SurfaceInfo viewInfo;
    if (!controlDisplay(kDisplayBackBuffer, 0, &back, sizeof back) || !view ||
        surfaceGetInfo(view->surface, viewInfo) != kSurfaceOk)
      return 0;
    p.destination = back;
    const BlitRect whole = {0, 0, viewInfo.width, viewInfo.height};
    // The clip is in view coordinates, and scaling to the window follows later. A 320 by 200 view
    // in a 640 by 400 client area sends x = 10 to 20.
    p.destinationClip = clipToSurface(destinationClip ? *destinationClip : whole, 0, 0, viewInfo);
    // The primary is the window's client area: windowed drawing needs no
    // move to screen coordinates.
    SurfaceRect present;
    getPresentRect(mainWindow, &present);
    p.targetWidth = present.right - present.left;
    p.targetHeight = present.bottom - present.top;
    p.sourceWidth = viewInfo.width;
    p.sourceHeight = viewInfo.height;
    p.scaled = p.targetWidth != p.sourceWidth || p.targetHeight != p.sourceHeight;
  }
  if (p.destination && (p.destination->caps & kSurfaceVideoMemory) && !p.scaled &&
      !p.destination->clipper)
    p.noClipper = true;
  blitPass = p;
  return 1;
}

void endBlit() {
  // Null ends stop further drawing. The sizes stay, so scaleBlitX and scaleBlitY still answer for
  // the last pass.
  blitPass.source = nullptr;
  blitPass.destination = nullptr;
}

void blitRectKeyed(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t width, int32_t height) {
  copyRect(sx, sy, dx, dy, width, height, true);
}

void blitRect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t width, int32_t height) {
  copyRect(sx, sy, dx, dy, width, height, false);
}

// Uses the origin, clips and scaling of the current pass, as copyRect does, so fills line up with
// copies.
void fillRect(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t colour) {
  const BlitPass& p = blitPass;
  x += p.destinationX;
  y += p.destinationY;
  int32_t sx = 0, sy = 0;
  if (p.source) clipBlitRect(p.sourceClip, sx, sy, x, y, width, height, true);
  clipBlitRect(p.destinationClip, sx, sy, x, y, width, height, false);
  if (width <= 0 || height <= 0 || !p.destination) return;
  const SurfaceRect to = passTarget(x, y, width, height);
  fillSurface(p.destination, &to, colour);
}

void playFrameEndHook() {}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

int32_t pollKeyDown() {
  lastKeyDown = 0;
  InputEvent e;
  // Keyboard events ahead of the first key down are taken and lost, while those after it stay
  // queued. Mouse and window events are not touched. The result is 0 when no key down waits.
  while (inputTake(e, kInputKeyboard))
    if (e.kind == kEventKeyDown) return virtualKeyFromScanCode(e.scanCode);
  return 0;
}

void pumpMessagesExceptInput() {
  lastKeyDown = 0;
  InputEvent e;
  // A quit event is left in the queue for the main loop to take. Keyboard and mouse events are
  // removed without being delivered, so old input does not reach the next screen.
  while (inputTake(e, kInputAll & ~inputMask(kEventQuit))) {
    if (inputMask(e.kind) & (kInputKeyboard | kInputMouse)) continue;
    if (windowEventHandler) windowEventHandler(e);
  }
}
