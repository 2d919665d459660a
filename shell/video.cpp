// Video playback in screen mode 4.
#include "shell/video.h"

#include <algorithm>
#include <cstring>

#include "engine/kv.h"
#include "platform/surfaces.h"
#include "shell/display.h"
#include "shell/language.h"
#include "shell/modes.h"
#include "shell/screen.h"
#include "shell/settings.h"

// Plays one 8-bit video at a time and hands control on when it ends. playVideo opens the movie,
// fills the shared playback state and returns the video mode; after that, each runVideoFrame call
// shows at most one frame, decoded into the viewport raster and, unless the camera already draws
// there, copied to the back buffer. The last frame, or a key or button in a skippable video, leads
// to finishVideo, which closes the playback before asking the continuation for the next mode. The
// palette keeps twenty fixed entries, so pixels that use those numbers are remapped.
VideoRouter videoRouter = {leaveScreenMode, setScreenMode, routeResize};
// A non-null movie marks a playback as active; the handlers and closeVideo test it first, so they
// can be called when nothing plays.
VideoPlayback video = {};

// Palette entries 0 to 9; kVideoFixedHigh holds 246 to 255. Both are full 8-bit components, unlike
// a video's own palette, which composeVideoPalette scales up from 6 bits.
const uint8_t kVideoFixedLow[10][3] = {
    {0, 0, 0},     {128, 0, 0},   {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128}, {0, 128, 128}, {192, 192, 192}, {192, 240, 192}, {166, 202, 240}};
const uint8_t kVideoFixedHigh[10][3] = {
    {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},   {0, 255, 0},
    {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255}, {255, 255, 255}};

namespace {

constexpr int32_t kFirstVideoColour = 10, kLastVideoColour = 245;
// Tracks 1 to 7 of a video: the languages' voices.
constexpr uint32_t kAllLanguageTracks = 0xFE000;
// Entry n from 1 to 7 is the single bit 12 + n, and together these seven bits make
// kAllLanguageTracks. Entry 0 has every bit set.
constexpr uint32_t kLanguageTracks[8] = {0xFFFFFFFFu, 0x2000,  0x4000,  0x8000,
                                         0x10000,     0x20000, 0x40000, 0x80000};

std::vector<uint8_t> scratch;  // a whole frame, when only part of it is shown

BlitRect viewRect() { return {viewX, viewY, viewWidth, viewHeight}; }

// Decodes the current frame into the viewport raster at (atX, atY) of it,
// the shown part only and never past its surface, and maps its colours
// onto the palette. False when nothing was written.
bool decodeFrame(const VideoPlacement& p, int32_t atX, int32_t atY) {
  // Zeroed before any early return, so after a failed decode copyChanges has no stale size to
  // trust.
  video.writtenWidth = video.writtenHeight = 0;
  if (!viewportRaster) return false;
  int32_t originX = 0, originY = 0;
  DisplaySurface* surface = getRasterSurface(viewportRaster, &originX, &originY);
  SurfaceInfo info;
  if (!surface || surfaceGetInfo(surface->surface, info) != kSurfaceOk) return false;
  // The raster may start inside a larger surface, so the room left is counted from its origin.
  // With a surface 640 wide, origin 0 and atX 160, 480 columns remain and a 320 wide video fits
  // whole.
  const int32_t width = std::min(p.shownWidth, info.width - originX - atX);
  const int32_t height = std::min(p.shownHeight, info.height - originY - atY);
  if (width <= 0 || height <= 0) return false;
  uint8_t* raster = lockRaster(viewportRaster);
  if (!raster) return false;
  const int32_t stride = KvGetRasterStride(viewportRaster);
  uint8_t* pixels = raster + ptrdiff_t(atY) * stride + atX;
  const int32_t vw = video.info.width, vh = video.info.height;
  bool ok;
  // movieDecode writes whole frames, so it may go straight to the raster only when nothing is
  // cropped or cut. Otherwise it would write past the shown part, and the frame takes the detour
  // through scratch.
  if (p.cropX == 0 && p.cropY == 0 && width == vw && height == vh) {
    ok = movieDecode(video.movie, pixels, stride);
  } else {
    scratch.resize(size_t(vw) * size_t(vh));
    ok = movieDecode(video.movie, scratch.data(), vw);
    if (ok)
      for (int32_t y = 0; y < height; y++)
        std::memcpy(pixels + ptrdiff_t(y) * stride,
                    scratch.data() + size_t(p.cropY + y) * size_t(vw) + size_t(p.cropX),
                    size_t(width));
  }
  // Done in place, so it must run exactly once per decode: a second pass over the same pixels
  // would map numbers that are already mapped.
  if (ok && video.remapped)
    for (int32_t y = 0; y < height; y++) {
      uint8_t* row = pixels + ptrdiff_t(y) * stride;
      for (int32_t x = 0; x < width; x++) row[x] = video.remap[row[x]];
    }
  // Reached after a failed decode too, so that the lock is always released.
  unlockRaster(viewportRaster, raster);
  if (ok) {
    video.writtenWidth = width;
    video.writtenHeight = height;
  }
  return ok;
}

// Where in the viewport raster a frame goes: its top left, to be copied
// centred onto the back buffer; or, when the camera draws into the back
// buffer itself, straight at its centred place.
void decodeAt(const VideoPlacement& p, int32_t& x, int32_t& y) {
  x = video.direct ? p.left : 0;
  y = video.direct ? p.top : 0;
}

// Copies the frame's changed rectangle, as far as it was written, from the
// viewport raster to its centred place on the back buffer.
void copyChanges(const VideoPlacement& p) {
  int32_t x, y, w, h;
  if (!movieChangedRect(video.movie, x, y, w, h)) return;
  // Into raster coordinates, cut to what the raster holds.
  const int32_t left = std::max(x - p.cropX, 0), top = std::max(y - p.cropY, 0);
  // With a video 800 wide in a 640 view, cropX is 80: a change at x 60, 100 wide, becomes columns
  // 0 to 80 of the raster.
  const int32_t right = std::min(x + w - p.cropX, video.writtenWidth);
  const int32_t bottom = std::min(y + h - p.cropY, video.writtenHeight);
  if (right <= left || bottom <= top) return;
  const BlitRect view = viewRect();
  if (!beginBlit(8, viewportRaster, nullptr, nullptr, &view, kBlitToBackBuffer)) return;
  blitRect(left, top, p.left + left, p.top + top, right - left, bottom - top);
  endBlit();
}

// Squared RGB distance over all 256 entries; on a tie the lowest number wins. An exact match at
// prefer is returned first, so that a colour present twice in the palette does not cause a
// needless remapping.
int32_t nearestEntry(const uint8_t* entries, int32_t r, int32_t g, int32_t b, int32_t prefer) {
  auto distance = [&](int32_t i) {
    const int32_t dr = entries[i * 4] - r, dg = entries[i * 4 + 1] - g, db = entries[i * 4 + 2] - b;
    return dr * dr + dg * dg + db * db;
  };
  if (distance(prefer) == 0) return prefer;
  int32_t best = 0;
  for (int32_t i = 1; i < 256; i++)
    if (distance(i) < distance(best)) best = i;
  return best;
}

}  // namespace

// The palette must be complete before the remap is built, because nearestEntry searches all of it.
// remap is the identity for 10 to 245.
void composeVideoPalette(const uint8_t (*videoPalette)[3], uint8_t* entries, uint8_t* remap) {
  for (int32_t i = 0; i < 256; i++) {
    uint8_t* e = entries + i * 4;
    const uint8_t* rgb = i < kFirstVideoColour  ? kVideoFixedLow[i]
                         : i > kLastVideoColour ? kVideoFixedHigh[i - kLastVideoColour - 1]
                                                : nullptr;
    // Six-bit components times 4 reach 252 at most. A video's white (63, 63, 63) therefore becomes
    // 252 in each component and does not equal the fixed white of entry 255, so the nearest entry
    // is searched for.
    for (int32_t c = 0; c < 3; c++) e[c] = rgb ? rgb[c] : uint8_t((videoPalette[i][c] & 63) * 4);
    e[3] = 0;
  }
  // The video's own colours 10..245 are in place; a pixel of a fixed entry's
  // number shows the nearest colour of the palette to the video's colour.
  for (int32_t i = 0; i < 256; i++)
    remap[i] = i >= kFirstVideoColour && i <= kLastVideoColour
                   ? uint8_t(i)
                   : uint8_t(nearestEntry(entries, (videoPalette[i][0] & 63) * 4,
                                          (videoPalette[i][1] & 63) * 4,
                                          (videoPalette[i][2] & 63) * 4, i));
}

// A 320 x 200 video in a 640 x 480 view gets left 160 and top 140, with no crop. An 800 x 600 one
// gets no margins, cropX 80, cropY 60 and a shown size of 640 x 480. Each axis has a margin or a
// crop, never both.
VideoPlacement placeVideo(int32_t viewW, int32_t viewH, int32_t videoW, int32_t videoH) {
  VideoPlacement p;
  // Margins are never negative: a video larger than the view is cropped to
  // its middle instead.
  p.left = viewW > videoW ? (viewW - videoW) / 2 : 0;
  p.top = viewH > videoH ? (viewH - videoH) / 2 : 0;
  p.cropX = videoW > viewW ? (videoW - viewW) / 2 : 0;
  p.cropY = videoH > viewH ? (videoH - viewH) / 2 : 0;
  p.shownWidth = std::max(0, std::min(videoW, viewW));
  p.shownHeight = std::max(0, std::min(videoH, viewH));
  return p;
}

// Without high quality the language plays no part. A language outside 0 to 7 falls back to entry 0
// of the table.
uint32_t videoTrackFlags(int32_t language, int32_t highQuality) {
  if (!highQuality) return kAllLanguageTracks;
  return language >= 0 && language < 8 ? kLanguageTracks[language] : kLanguageTracks[0];
}

// When no mode row matches, the current mode stays as it is.
void setVideoHeight(int32_t height) {
  int32_t row = 0;
  if (findVideoModeRow(height == 200 ? 320 : 640, height, renderDepth, 0, &row))
    setVideoMode(row, 0);
}

// Returns the screen mode to enter. If the video cannot be played, the continuation runs at once
// and its mode is returned, or -1 without one, so callers need no separate failure path. A
// playback still open is closed first, and its continuation is not called.
int32_t playVideo(const char* name, VideoContinuation continuation, int32_t height,
                  int32_t skippable) {
  if (video.movie) closeVideo();
  if (name && renderDepth == 8 && videosAvailable) {
    const int32_t language = getLanguage();
    const char* path = highQualityVideo ? joinPath(videoDirectory, name) : buildVideoPath(name);
    Movie* movie = path[0] ? movieOpen(path) : nullptr;
    MovieInfo info;
    if (movie && movieGetInfo(movie, info) && info.frames >= 1) {
      video = VideoPlayback{};
      video.movie = movie;
      video.info = info;
      video.continuation = continuation;
      video.skippable = skippable;
      // Saved before setVideoHeight can change viewHeight; closeVideo compares against it to
      // restore the mode.
      video.heightBefore = viewHeight;
      video.frameCounter = 1;
      video.trackFlags = videoTrackFlags(language, highQualityVideo);
      for (int32_t i = 0; i < 256; i++) video.remap[i] = uint8_t(i);
      if (height != viewHeight) setVideoHeight(height);
      DisplaySurface* back = backBufferSurface();
      // Determined after the mode switch, so that it describes the surfaces the frames will really
      // be drawn to.
      video.direct = viewportCamera && back && getCameraSurface(viewportCamera) == back;
      clearBackBuffer(0);
      return kScreenModeVideo;
    }
    movieClose(movie);
  }
  return continuation ? continuation() : -1;
}

// During playback the camera covers only the shown part of the video and the margins around it are
// filled; otherwise it takes the whole rectangle.
void onVideoResize(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (video.movie) {
    const VideoPlacement p = placeVideo(width, height, video.info.width, video.info.height);
    setViewportRect(viewportCamera, p.left, p.top, p.shownWidth, p.shownHeight);
    fillVideoBorders(0, video.info.width, video.info.height);
  } else {
    setViewportRect(viewportCamera, x, y, width, height);
  }
  if (viewportCamera) KvSetCameraBackColor(viewportCamera, 0.0f, 0.0f, 0.0f);
}

void onVideoButton(float, float, uint32_t, int32_t) {
  if (video.movie && video.skippable) finishVideo();
}

void ignoreVideoEvent(float, float, int32_t) {}
void ignoreVideoEvent(int32_t) {}

void onVideoKey(int32_t key, uint32_t, int32_t) {
  if (video.movie && video.skippable && key != 0) finishVideo();
}

void runVideoFrame() {
  if (!video.movie) return;
  // The first frame is shown without waiting; later calls return until the movie's next frame is
  // due.
  if (video.frameCounter > 1 && movieWaiting(video.movie)) return;
  const VideoPlacement p = placeVideo(viewWidth, viewHeight, video.info.width, video.info.height);
  int32_t atX, atY;
  decodeAt(p, atX, atY);
  bool decoded = decodeFrame(p, atX, atY);
  if (decoded && moviePaletteChanged(video.movie)) {
    uint8_t palette[256][3];
    movieGetPalette(video.movie, palette);
    uint8_t entries[256 * 4];
    composeVideoPalette(palette, entries, video.remap);
    // Worked out anew for each palette: if every number maps to itself, decodeFrame skips the
    // pixel loop.
    video.remapped = 0;
    for (int32_t i = 0; i < 256; i++)
      if (video.remap[i] != i) video.remapped = 1;
    clearBackBuffer(0);
    setPaletteRange(0, 256, entries);
    // Again: the frame is mapped anew, and a camera on the back buffer has
    // just had its pixels cleared.
    decoded = decodeFrame(p, atX, atY);
  }
  if (decoded && !video.direct) copyChanges(p);
  flipScreen();
  // Counts from 1 and rises after the flip, so with 3 frames it reaches 4 once the third is on
  // screen. finishVideo may reset the playback or let a new one begin, so nothing here touches
  // video after it.
  video.frameCounter++;
  if (video.frameCounter > video.info.frames)
    finishVideo();
  else
    movieAdvance(video.movie);
}

void closeVideo() {
  if (!video.movie) return;
  // Without a mode change the last frame would stay on the back buffer, so it is cleared if any
  // frame was shown. The viewport is set afterwards, from the view size of the restored mode.
  if (video.heightBefore != viewHeight)
    setVideoHeight(video.heightBefore);
  else if (video.frameCounter > 1)
    clearBackBuffer(0);
  setViewportRect(viewportCamera, viewX, viewY, viewWidth, viewHeight);
  movieClose(video.movie);
  // Only after movieClose, since this drops the movie pointer.
  video = VideoPlayback{};
  scratch.clear();
  scratch.shrink_to_fit();
}

// The continuation is copied first because closeVideo wipes the playback state. It runs after the
// close, so it can itself start another video through playVideo; the mode it returns is set before
// the resize is routed.
void finishVideo() {
  const VideoContinuation next = video.continuation;
  if (videoRouter.leaveScreenMode)
    videoRouter.leaveScreenMode();
  else
    closeVideo();
  const int32_t mode = next ? next() : -1;
  if (videoRouter.setScreenMode) videoRouter.setScreenMode(mode);
  if (videoRouter.routeResize) videoRouter.routeResize(viewX, viewY, viewWidth, viewHeight);
}

// Fills the view on the back buffer, or else in the viewport raster, which is then presented. If
// the blit cannot begin, nothing is drawn or presented.
void clearScreenRegion(int32_t colour, int32_t toBackBuffer) {
  const BlitRect view = viewRect();
  if (!beginBlit(8, nullptr, toBackBuffer ? nullptr : viewportRaster, nullptr, &view,
                 toBackBuffer ? kBlitToBackBuffer : 0))
    return;
  fillRect(viewX, viewY, viewWidth, viewHeight, uint8_t(colour));
  // The other buffer of a flip chain.
  if (flipScreen()) fillRect(viewX, viewY, viewWidth, viewHeight, uint8_t(colour));
  endBlit();
  if (!toBackBuffer) presentViewport();
}

void clearScreen(int32_t colour) { clearScreenRegion(colour, 0); }
void clearBackBuffer(int32_t colour) { clearScreenRegion(colour, 1); }

void fillVideoBorders(int32_t colour, int32_t videoWidth, int32_t videoHeight) {
  const VideoPlacement p = placeVideo(viewWidth, viewHeight, videoWidth, videoHeight);
  // The right and bottom margins take what is left, including an odd pixel: a 321 wide video in a
  // 640 view has 159 on the left and 160 on the right.
  const int32_t l = p.left, r = viewWidth - l - p.shownWidth;
  const int32_t t = p.top, b = viewHeight - t - p.shownHeight;
  if (l == 0 && r == 0 && t == 0 && b == 0) return;
  const BlitRect view = viewRect();
  if (!beginBlit(8, nullptr, nullptr, nullptr, &view, kBlitToBackBuffer)) return;
  const auto c = uint8_t(colour);
  // The top and bottom bands span the whole width and the side bands only the video's rows, so no
  // corner is filled twice.
  if (t > 0) fillRect(viewX, viewY, viewWidth, t, c);
  if (b > 0) fillRect(viewX, viewY + t + p.shownHeight, viewWidth, b, c);
  if (l > 0 && p.shownHeight > 0) fillRect(viewX, viewY + t, l, p.shownHeight, c);
  if (r > 0 && p.shownHeight > 0)
    fillRect(viewX + l + p.shownWidth, viewY + t, r, p.shownHeight, c);
  endBlit();
}
