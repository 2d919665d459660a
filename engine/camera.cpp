// Cameras: a viewing frame, a viewport inside the camera's raster, the view
// window and projection with the world-to-clip matrix, near and far
// clipping with the depth scale the vertex transform uses, a background colour and an optional
// tiled backdrop, and two 32 x 32 masks of damaged tiles.
//
// A frame is: clear the background under last frame's damage, begin the
// update (the camera becomes current), render (every drawn rectangle marks
// damage), end the update, show the damaged tiles. Single-buffered cameras
// keep in shownMask what has been cleared or drawn but not yet shown.
#include "engine/camera.h"

#include <algorithm>
#include <cmath>

#include "engine/arguments.h"
#include "engine/matrix.h"
#include "engine/userdraw.h"

namespace {

KvFreeList* cameraList = nullptr;
// The engine-wide view version; it only grows (and wraps after 2^32 changes).
uint32_t cameraVersion = 0;
bool nodeDepthRange = false;

constexpr float kDefaultNear = 0.05f;
constexpr float kDefaultFar = 2147483648.0f;
// Clipping distances below this are refused.
constexpr float kNearestClip = 0.015f;
// 31 x 2^26 - 1024: the depth span from the far end (2^26) to the near end.
constexpr double kDepthSpan = 2080373760.0;
constexpr double kSmallestDepthRange = 6.103515625e-5;  // 2^-14
constexpr int32_t kMaskRows = 32;
constexpr int32_t kTile = 32;                // tile side in pixels at shift 0
constexpr int32_t kLargestTiledSide = 1024;  // 32 tiles of 32

bool doubleBuffered(const KvCamera* camera) {
  return (camera->flags & kKvCameraDoubleBuffered) != 0;
}

KvCamera* changed(KvCamera* camera) {
  kvMarkCameraChanged(camera);
  return camera;
}

// Scale and range in force for near and far; the scale maps the range onto
// the depths 2^26 (far) to 0x7FFFFC00 (near).
void putDepthRange(KvCamera* camera, float nearZ, float farZ) {
  double d = double(farZ) - double(nearZ);
  if (d <= kSmallestDepthRange) d = 1.0;
  double scale = kDepthSpan / d;
  if (camera->projection == kKvPerspective) scale *= nearZ;
  camera->nearInForce = nearZ;
  camera->farInForce = farZ;
  camera->depthScaleInForce = float(scale);
}

// After a change of near, far or projection.
void refreshDepthScale(KvCamera* camera) {
  const float range[2] = {camera->nearClip, camera->farClip};
  KvSetCameraDepthRange(camera, range);
  camera->depthScale = camera->depthScaleInForce;
}

void setDefaultView(KvCamera* camera) {
  KvMatrixScale(&camera->frame, -1.0f, 1.0f, -1.0f, kKvCombineReplace);
  camera->viewOffset[0] = camera->viewOffset[1] = camera->viewOffset[2] = 0.0f;
  camera->viewWindowInvWidth = camera->viewWindowInvHeight = 1.0f;
}

uint32_t tileShiftFor(int32_t width, int32_t height) {
  int32_t m = std::max(width, height);
  uint32_t shift = 0;
  while (m > kLargestTiledSide) {
    m >>= 1;
    shift++;
  }
  return shift;
}

// ---------------------------------------------------------------------------
// Damage masks
// ---------------------------------------------------------------------------

// Sets the tiles that the viewport rectangle touches. The span is scaled
// by its edges, so that with a tile shift every pixel of it stays covered.
// Sizes are 64-bit so that no sum overflows; after the cut every span lies
// inside the viewport, which is at most 32 tiles each way.
void markTiles(KvCamera* camera, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return;
  const uint32_t s = camera->tileShift;
  int64_t X = x >> s, Y = y >> s;
  int64_t W = ((int64_t(x) + width - 1) >> s) + 1 - X;
  int64_t H = ((int64_t(y) + height - 1) >> s) + 1 - Y;
  // The viewport in the same units, its last part-tile included.
  const int64_t columns = ((int64_t(camera->viewportWidth) - 1) >> s) + 1;
  const int64_t rows = ((int64_t(camera->viewportHeight) - 1) >> s) + 1;
  if (X < 0) {
    W += X;
    X = 0;
  }
  if (X + W > columns) W = columns - X;
  if (Y < 0) {
    H += Y;
    Y = 0;
  }
  if (Y + H > rows) H = rows - Y;
  if (W <= 0 || H <= 0) return;
  // Tiles spanned: one more when the span starts inside a tile and runs on
  // into the next. Up to 33 ones, so the run is built in 64 bits.
  int64_t n = (W + kTile - 1) / kTile;
  if (kTile * n - W < X % kTile) n++;
  const int64_t firstColumn = X / kTile;
  if (firstColumn >= kMaskRows) return;
  const uint32_t bits = uint32_t(((uint64_t(1) << n) - 1) << firstColumn);
  int64_t m = (H + kTile - 1) / kTile;
  if (kTile * m - H < Y % kTile) m++;
  const int64_t firstRow = Y / kTile;
  for (int64_t r = firstRow; r < firstRow + m && r < kMaskRows; r++) {
    camera->damageMask[r] |= bits;
    if (doubleBuffered(camera)) camera->shownMask[r] |= bits;
  }
}

// Turns the set tiles of mask into viewport rectangles: each run of tiles in
// a row is one rectangle, and a row that is one run takes the following rows
// with the same word into it. Rectangles are cut to the viewport; one that
// reaches past its bottom ends the walk after its row. Nothing is emitted
// for a run that lies wholly outside the viewport.
template <typename Emit>
void walkMask(const KvCamera* camera, const uint32_t* mask, Emit emit) {
  const uint32_t s = camera->tileShift;
  const int64_t right = camera->viewportWidth;
  const int64_t bottom = camera->viewportHeight;
  for (int32_t r = 0; r < kMaskRows; r++) {
    const uint32_t word = mask[r];
    const int64_t y = int64_t(kTile) * r;
    int64_t x = 0;
    int64_t h = kTile;
    bool first = true;
    bool last = false;
    uint32_t b = word;
    while (b != 0) {
      if ((b & 1) == 0) {
        b >>= 1;
        x += kTile;
        continue;
      }
      int64_t w = 0;
      while (b & 1) {
        w += kTile;
        b >>= 1;
      }
      if (first && b == 0) {
        while (r + 1 < kMaskRows && mask[r + 1] == word) {
          h += kTile;
          r++;
        }
      } else {
        first = false;
      }
      const int64_t rx = x << s, ry = y << s;
      int64_t rw = w << s, rh = h << s;
      if (rx + rw > right) rw = right - rx;
      if (ry + rh > bottom) {
        rh = bottom - ry;
        last = true;
      }
      if (rw > 0 && rh > 0) {
        const KvRect rect = {int32_t(rx), int32_t(ry), int32_t(rw), int32_t(rh)};
        emit(rect);
      }
      x += w;
    }
    if (last) break;
  }
}

// ---------------------------------------------------------------------------
// Background and backdrop
// ---------------------------------------------------------------------------

void clearDeviceRect(KvCamera* camera, const KvRect& rect) {
  if (kvEngine->device.clearCameraRect) kvEngine->device.clearCameraRect(camera, &rect);
}

// A backdrop with no pixels to repeat, or a backdrop rectangle that covers
// nothing, counts as none.
bool hasBackdrop(const KvCamera* camera) {
  const KvRaster* b = camera->backdrop;
  return b && b->width > 0 && b->height > 0 && camera->backdropWidth > 0 &&
         camera->backdropHeight > 0;
}

// A coordinate of the backdrop reduced into 0..size-1.
int64_t wrap(int64_t value, int64_t size) {
  const int64_t r = value % size;
  return r < 0 ? r + size : r;
}

// The pieces of rect outside the backdrop rectangle get the background,
// the last piece first.
void clearAround(KvCamera* camera, const KvRect& backdropRect, const KvRect& rect) {
  KvRect pieces[4];
  const int32_t n = KvSplitRect(&backdropRect, &rect, pieces);
  for (int32_t i = n - 1; i >= 0; i--) clearDeviceRect(camera, pieces[i]);
}

// Copies the viewport area target, which lies inside the backdrop
// rectangle, from the backdrop.
void copyFromBackdrop(KvCamera* camera, const KvRect& backdropRect, const KvRect& target) {
  const int64_t bw = camera->backdrop->width, bh = camera->backdrop->height;
  // A negative offset counts from the backdrop's far edge.
  int64_t ox = camera->backdropOffsetX, oy = camera->backdropOffsetY;
  if (ox < 0) ox = bw - (-ox) % bw;
  if (oy < 0) oy = bh - (-oy) % bh;
  const KvRect source = {
      int32_t(wrap(int64_t(target.x) - backdropRect.x + ox, bw)),
      int32_t(wrap(int64_t(target.y) - backdropRect.y + oy, bh)),
      target.width,
      target.height,
  };
  KvCopyBackdropRect(camera, &source, target.x, target.y);
}

void restoreRect(KvCamera* camera, const KvRect& rect) {
  if (!hasBackdrop(camera)) {
    clearDeviceRect(camera, rect);
    return;
  }
  const KvRect b = {camera->backdropX, camera->backdropY, camera->backdropWidth,
                    camera->backdropHeight};
  switch (KvClassifyRects(&b, &rect)) {
    case kKvRectsDisjoint:
      clearDeviceRect(camera, rect);
      break;
    case kKvRectInside:  // the damage lies on the backdrop
      copyFromBackdrop(camera, b, rect);
      break;
    case kKvRectCovers:  // the backdrop lies inside the damage
      clearAround(camera, b, rect);
      copyFromBackdrop(camera, b, b);
      break;
    default: {
      clearAround(camera, b, rect);
      const int32_t x0 = std::max(b.x, rect.x), y0 = std::max(b.y, rect.y);
      const int32_t x1 = std::min(b.x + b.width, rect.x + rect.width);
      const int32_t y1 = std::min(b.y + b.height, rect.y + rect.height);
      copyFromBackdrop(camera, b, KvRect{x0, y0, x1 - x0, y1 - y0});
      break;
    }
  }
}

void markBackdropRect(KvCamera* camera) {
  markTiles(camera, camera->backdropX, camera->backdropY, camera->backdropWidth,
            camera->backdropHeight);
}

}  // namespace

// ---------------------------------------------------------------------------
// Versions
// ---------------------------------------------------------------------------

int32_t kvNextCameraVersion() { return int32_t(++cameraVersion); }

void kvMarkCameraChanged(KvCamera* camera) {
  camera->changeCounter = kvNextCameraVersion();
  camera->clipMatrix.changed = 1;
}

// ---------------------------------------------------------------------------
// Life
// ---------------------------------------------------------------------------

int32_t KvOpenCameras() {
  kvEngine->cameras = nullptr;
  kvEngine->currentCamera = nullptr;
  nodeDepthRange = false;
  cameraList = KvCreateFreeList("cameralist", int32_t(sizeof(KvCamera)));
  return cameraList ? 1 : 0;
}

int32_t KvCloseCameras() {
  while (KvCamera* camera = kvEngine->cameras) {
    if (kvEngine->device.destroyCameraRaster) kvEngine->device.destroyCameraRaster(camera);
    KvFreeCameraRecord(camera);
  }
  KvDestroyFreeList(cameraList);
  cameraList = nullptr;
  return 1;
}

// The device's storage of an owned raster is gone (or never came); the
// record itself goes back to the raster pool.
static void dropOwnedRaster(KvRaster* raster) {
  raster->pixels = nullptr;
  raster->width = 0;
  raster->height = 0;
  raster->stride = 0;
  KvDestroyRaster(raster);
}

KvCamera* KvCreateCamera(int32_t width, int32_t height, KvRaster* raster) {
  auto* camera = static_cast<KvCamera*>(cameraList ? KvAllocRecord(cameraList) : nullptr);
  if (!camera) {
    KvSetError(kKvErrorNoMemory);
    return nullptr;
  }
  *camera = KvCamera{};
  setDefaultView(camera);
  camera->nearClip = kDefaultNear;
  camera->farClip = kDefaultFar;
  camera->projection = kKvPerspective;
  putDepthRange(camera, kDefaultNear, kDefaultFar);
  camera->depthScale = camera->depthScaleInForce;
  KvMatrixSetIdentity(&camera->clipMatrix);  // changed: built at the first render
  camera->flags = kvEngine->device.flags & kKvCameraDoubleBuffered;
  camera->changeCounter = kvNextCameraVersion();
  if (!raster) {
    raster = KvCreateDeviceRaster(0, 0);
    if (!raster) {
      KvFreeRecord(cameraList, camera);
      return nullptr;
    }
    camera->ownsRaster = 1;
  }
  camera->raster = raster;
  camera->displayHandle = raster;
  if (kvEngine->device.createCameraRaster &&
      !kvEngine->device.createCameraRaster(camera, width, height)) {
    if (camera->ownsRaster) dropOwnedRaster(raster);
    KvFreeRecord(cameraList, camera);
    return nullptr;
  }
  camera->next = kvEngine->cameras;
  kvEngine->cameras = camera;
  return camera;
}

void KvFreeCameraRecord(KvCamera* camera) {
  if (kvEngine->currentCamera == camera) kvEngine->currentCamera = nullptr;
  kvUnqueueCameraUserDraws(camera);
  if (camera->ownsRaster && camera->raster) dropOwnedRaster(camera->raster);
  for (KvCamera** link = &kvEngine->cameras; *link; link = &(*link)->next) {
    if (*link == camera) {
      *link = camera->next;
      break;
    }
  }
  KvFreeRecord(cameraList, camera);
}

int32_t KvDestroyCamera(KvCamera* camera) {
  if (!kvPresent(camera)) return 0;
  if (kvEngine->device.destroyCameraRaster) kvEngine->device.destroyCameraRaster(camera);
  KvFreeCameraRecord(camera);
  return 1;
}

void KvDestroyAllCameras() {
  while (kvEngine->cameras) KvDestroyCamera(kvEngine->cameras);
}

// ---------------------------------------------------------------------------
// Viewing frame
// ---------------------------------------------------------------------------

KvCamera* KvResetCameraView(KvCamera* camera) {
  if (!kvPresent(camera)) return nullptr;
  setDefaultView(camera);
  return changed(camera);
}

KvCamera* KvTransformCamera(KvCamera* camera, const KvMatrix* matrix, int32_t combine) {
  if (!kvPresent(camera, matrix)) return nullptr;
  if (!KvMatrixTransformFrame(&camera->frame, matrix, combine)) return nullptr;
  return changed(camera);
}

KvCamera* KvSetCameraPosition(KvCamera* camera, float x, float y, float z) {
  if (!kvPresent(camera)) return nullptr;
  KvMatrixSetPosition(&camera->frame, x, y, z);
  return changed(camera);
}

KvV3d* KvGetCameraPosition(const KvCamera* camera, KvV3d* out) {
  if (!kvPresent(camera, out)) return nullptr;
  return KvMatrixGetPosition(&camera->frame, out);
}

KvCamera* KvPointCamera(KvCamera* camera, float x, float y, float z) {
  if (!kvPresent(camera)) return nullptr;
  if (!KvMatrixLookAlong(&camera->frame, x, y, z)) return nullptr;
  return changed(camera);
}

KvV3d* KvGetCameraLookAt(const KvCamera* camera, KvV3d* out) {
  if (!kvPresent(camera, out)) return nullptr;
  return KvMatrixGetAt(&camera->frame, out);
}

KvV3d* KvGetCameraLookUp(const KvCamera* camera, KvV3d* out) {
  if (!kvPresent(camera, out)) return nullptr;
  return KvMatrixGetUp(&camera->frame, out);
}

KvV3d* KvGetCameraLookRight(const KvCamera* camera, KvV3d* out) {
  if (!kvPresent(camera, out)) return nullptr;
  const float* r = camera->frame.m[0];
  *out = KvV3d{-r[0], -r[1], -r[2]};
  return out;
}

KvMatrix* KvGetCameraFrame(KvCamera* camera) {
  if (!kvPresent(camera)) return nullptr;
  return &camera->frame;
}

KvCamera* KvPanCamera(KvCamera* camera, float degrees) {
  if (!kvPresent(camera)) return nullptr;
  KvMatrixRotateLocalY(&camera->frame, degrees);
  return changed(camera);
}

KvCamera* KvTiltCamera(KvCamera* camera, float degrees) {
  if (!kvPresent(camera)) return nullptr;
  KvMatrixRotateLocalX(&camera->frame, degrees);
  return changed(camera);
}

KvCamera* KvMoveCamera(KvCamera* camera, float right, float up, float forward) {
  if (!kvPresent(camera)) return nullptr;
  // Row 0 of the frame is the negated right vector.
  KvMatrixTranslateLocal(&camera->frame, -right, up, forward);
  return changed(camera);
}

KvCamera* KvTranslateCamera(KvCamera* camera, float x, float y, float z) {
  if (!kvPresent(camera)) return nullptr;
  KvMatrixTranslateWorld(&camera->frame, x, y, z);
  return changed(camera);
}

// ---------------------------------------------------------------------------
// Projection and clipping
// ---------------------------------------------------------------------------

KvCamera* KvSetCameraViewwindow(KvCamera* camera, float width, float height) {
  if (!kvPresent(camera)) return nullptr;
  if (!(width > 0.0f && height > 0.0f)) {
    KvSetError(kKvErrorOutOfRange);
    return nullptr;
  }
  camera->viewWindowInvWidth = float(1.0 / double(width));
  camera->viewWindowInvHeight = float(1.0 / double(height));
  return changed(camera);
}

KvCamera* KvGetCameraViewwindow(const KvCamera* camera, float* width, float* height) {
  if (!kvPresent(camera)) return nullptr;
  if (width) *width = float(1.0 / double(camera->viewWindowInvWidth));
  if (height) *height = float(1.0 / double(camera->viewWindowInvHeight));
  return const_cast<KvCamera*>(camera);
}

KvCamera* KvSetCameraViewOffset(KvCamera* camera, float x, float y) {
  if (!kvPresent(camera)) return nullptr;
  camera->viewOffset[0] = x;
  camera->viewOffset[1] = y;
  camera->viewOffset[2] = 0.0f;
  return changed(camera);
}

KvCamera* KvSetCameraProjection(KvCamera* camera, uint32_t projection) {
  if (!kvPresent(camera)) return nullptr;
  if (projection != kKvPerspective && projection != kKvParallel) {
    KvSetError(kKvErrorProjection);
    return nullptr;
  }
  camera->projection = projection;
  refreshDepthScale(camera);
  return changed(camera);
}

// A clipping distance that is not finite would give every depth the value
// of no number; it is refused like one that is too near.
static bool usableClip(float z) { return std::isfinite(z) && z >= kNearestClip; }

KvCamera* KvSetCameraNearClipping(KvCamera* camera, float z) {
  if (!kvPresent(camera)) return nullptr;
  if (!usableClip(z) || !(z <= camera->farClip)) return camera;
  camera->nearClip = z;
  refreshDepthScale(camera);
  return changed(camera);
}

KvCamera* KvSetCameraFarClipping(KvCamera* camera, float z) {
  if (!kvPresent(camera)) return nullptr;
  if (!usableClip(z) || !(z >= camera->nearClip)) return camera;
  camera->farClip = z;
  refreshDepthScale(camera);
  return changed(camera);
}

KvCamera* KvSetCameraViewport(KvCamera* camera, int32_t x, int32_t y, int32_t width,
                              int32_t height) {
  if (!kvPresent(camera)) return nullptr;
  // The viewport stays inside the raster, whatever a device does with its
  // corner: the corner is clamped into the raster and the size cut to what
  // remains of it.
  const int32_t rasterWidth = camera->raster ? std::max(camera->raster->width, 0) : 0;
  const int32_t rasterHeight = camera->raster ? std::max(camera->raster->height, 0) : 0;
  x = std::clamp(x, 0, std::max(rasterWidth - 1, 0));
  y = std::clamp(y, 0, std::max(rasterHeight - 1, 0));
  width = std::clamp(width, 0, rasterWidth - x);
  height = std::clamp(height, 0, rasterHeight - y);
  camera->viewportX = x;
  camera->viewportY = y;
  camera->viewportWidth = width;
  camera->viewportHeight = height;
  camera->viewportWidth16 = float(double(width) * 65536.0);
  camera->viewportHeight16 = float(double(height) * 65536.0);
  camera->tileShift = tileShiftFor(width, height);
  changed(camera);
  return KvInvalidateCamera(camera);
}

KvCamera* KvGetCameraViewport(const KvCamera* camera, int32_t* x, int32_t* y, int32_t* width,
                              int32_t* height) {
  if (!kvPresent(camera)) return nullptr;
  if (x) *x = camera->viewportX;
  if (y) *y = camera->viewportY;
  if (width) *width = camera->viewportWidth;
  if (height) *height = camera->viewportHeight;
  return const_cast<KvCamera*>(camera);
}

// The world-to-clip matrix, rebuilt when it is marked changed. In clip space
// a perspective camera sees 0 <= x <= z and 0 <= y <= z, a parallel one
// 0 <= x <= 1 and 0 <= y <= 1.
void KvUpdateCameraClipMatrix(KvCamera* camera) {
  KvMatrix& clip = camera->clipMatrix;
  if (!clip.changed) return;
  camera->changeCounter = kvNextCameraVersion();
  const auto& f = camera->frame.m;
  double r0[3], r1[3], r2[3], p[3];
  for (int i = 0; i < 3; i++) {
    r0[i] = f[0][i];
    r1[i] = f[1][i];
    r2[i] = f[2][i];
    p[i] = f[3][i];
  }
  const double ox = camera->viewOffset[0], oy = camera->viewOffset[1];
  const double sx = -0.5 * double(camera->viewWindowInvWidth);
  const double sy = -0.5 * double(camera->viewWindowInvHeight);
  const bool perspective = camera->projection == kKvPerspective;
  // Columns 0 and 1 are combinations of the right (r0) and up (r1) rows
  // with the look row r2.
  const double ka = perspective ? 0.5 - ox * sx : -(ox * sx);
  const double kb = perspective ? 0.5 + oy * sy : oy * sy;
  double a[3], b[3];
  for (int i = 0; i < 3; i++) {
    a[i] = sx * r0[i] + ka * r2[i];
    b[i] = sy * r1[i] + kb * r2[i];
  }
  const double pa = p[0] * a[0] + p[1] * a[1] + p[2] * a[2];
  const double pb = p[0] * b[0] + p[1] * b[1] + p[2] * b[2];
  const double pz = p[0] * r2[0] + p[1] * r2[1] + p[2] * r2[2];
  const double ta = perspective ? ox * sx - pa : 0.5 - pa + ox * sx;
  const double tb = perspective ? -pb - oy * sy : 0.5 - (pb + oy * sy);
  for (int i = 0; i < 3; i++) {
    clip.m[i][0] = float(a[i]);
    clip.m[i][1] = float(b[i]);
    clip.m[i][2] = float(r2[i]);
    clip.m[i][3] = 0.0f;
  }
  clip.m[3][0] = float(ta);
  clip.m[3][1] = float(tb);
  clip.m[3][2] = float(-pz);
  clip.m[3][3] = 1.0f;
  clip.identity = 0;
  clip.changed = 0;
}

KvClipStage KvGetProjectionFinalStage(const KvCamera* camera) {
  return camera && camera->projection == kKvPerspective ? KvProjectAndDrawPerspective
                                                        : KvProjectAndDrawParallel;
}

// ---------------------------------------------------------------------------
// Background and backdrop
// ---------------------------------------------------------------------------

KvCamera* KvSetCameraBackColor(KvCamera* camera, float red, float green, float blue) {
  if (!kvPresent(camera)) return nullptr;
  const float rgb[3] = {red, green, blue};
  for (float c : rgb) {
    if (!(c >= 0.0f && c <= 1.0f)) {
      KvSetError(kKvErrorOutOfRange);
      return nullptr;
    }
  }
  if (kvEngine->device.nearestColour) {
    const int32_t index =
        kvEngine->device.nearestColour(int32_t(double(red) * 255.0), int32_t(double(green) * 255.0),
                                       int32_t(double(blue) * 255.0));
    camera->backgroundIndex = uint32_t(index);
  }
  // The device colour is what a material gets for the colour: a pushed copy
  // of the current material is coloured and popped again.
  KvMaterial* material = KvPushMaterial();
  if (!material) return nullptr;
  KvSetMaterialColor(material, red, green, blue);
  camera->backgroundColour = material->deviceColour;
  KvPopMaterial();
  return KvInvalidateCamera(camera);
}

KvCamera* KvSetCameraBackColorV(KvCamera* camera, const float* rgb) {
  if (!kvPresent(camera, rgb)) return nullptr;
  return KvSetCameraBackColor(camera, rgb[0], rgb[1], rgb[2]);
}

KvCamera* KvSetCameraBackdrop(KvCamera* camera, KvRaster* backdrop) {
  if (!kvPresent(camera)) return nullptr;
  camera->backdrop = backdrop;
  markBackdropRect(camera);
  return camera;
}

KvCamera* KvSetCameraBackdropViewportRect(KvCamera* camera, int32_t x, int32_t y, int32_t width,
                                          int32_t height) {
  if (!kvPresent(camera)) return nullptr;
  if (camera->backdrop) markBackdropRect(camera);
  camera->backdropX = x;
  camera->backdropY = y;
  camera->backdropWidth = width;
  camera->backdropHeight = height;
  if (camera->backdrop) markBackdropRect(camera);
  return camera;
}

KvCamera* KvSetCameraBackdropOffset(KvCamera* camera, int32_t x, int32_t y) {
  if (!kvPresent(camera)) return nullptr;
  camera->backdropOffsetX = x;
  camera->backdropOffsetY = y;
  if (camera->backdrop) markBackdropRect(camera);
  return camera;
}

void KvCopyBackdropRect(KvCamera* camera, const KvRect* source, int32_t x, int32_t y) {
  const KvRaster* backdrop = camera->backdrop;
  auto copy = kvEngine->device.copyBackdropRect;
  if (!backdrop || backdrop->width <= 0 || backdrop->height <= 0 || !copy) return;
  const int64_t bw = backdrop->width, bh = backdrop->height;
  // The backdrop repeats: each piece of the source that runs past an edge
  // of the backdrop continues from the opposite edge.
  for (int64_t j = 0; j < source->height;) {
    const int64_t sy = wrap(int64_t(source->y) + j, bh);
    const int64_t rows = std::min(bh - sy, source->height - j);
    for (int64_t i = 0; i < source->width;) {
      const int64_t sx = wrap(int64_t(source->x) + i, bw);
      const int64_t columns = std::min(bw - sx, source->width - i);
      const KvRect piece = {int32_t(sx), int32_t(sy), int32_t(columns), int32_t(rows)};
      copy(camera, &piece, int32_t(x + i), int32_t(y + j));
      i += columns;
    }
    j += rows;
  }
}

// ---------------------------------------------------------------------------
// Damage, update and show
// ---------------------------------------------------------------------------

KvCamera* KvInvalidateCameraRect(KvCamera* camera, int32_t x, int32_t y, int32_t width,
                                 int32_t height) {
  if (!kvPresent(camera)) return nullptr;
  markTiles(camera, x, y, width, height);
  return camera;
}

KvCamera* KvInvalidateCamera(KvCamera* camera) {
  if (!kvPresent(camera)) return nullptr;
  for (int32_t r = 0; r < kMaskRows; r++) {
    camera->damageMask[r] = 0;
    if (doubleBuffered(camera)) camera->shownMask[r] = 0;
  }
  markTiles(camera, 0, 0, camera->viewportWidth, camera->viewportHeight);
  return camera;
}

KvCamera* KvClearCameraViewport(KvCamera* camera) {
  if (!kvPresent(camera)) return nullptr;
  walkMask(camera, camera->damageMask, [camera](const KvRect& rect) { restoreRect(camera, rect); });
  for (int32_t r = 0; r < kMaskRows; r++) {
    // What was cleared goes out with the next show.
    if (!doubleBuffered(camera)) camera->shownMask[r] |= camera->damageMask[r];
    camera->damageMask[r] = 0;
  }
  return camera;
}

KvCamera* KvBeginCameraUpdate(KvCamera* camera, uintptr_t deviceArgument) {
  if (!kvPresent(camera)) return nullptr;
  kvEngine->currentCamera = camera;
  if (kvEngine->device.beginUpdate) kvEngine->device.beginUpdate(camera, deviceArgument);
  return camera;
}

KvCamera* KvEndCameraUpdate(KvCamera* camera) {
  const bool current = camera && kvEngine->currentCamera == camera;
  kvEngine->currentCamera = nullptr;
  if (!kvPresent(camera)) return nullptr;
  if (current) {
    KvDrawQueuedUserDraws(camera);
    if (kvEngine->device.endUpdate) kvEngine->device.endUpdate(camera);
  }
  return camera;
}

KvCamera* KvShowCameraRaster(KvCamera* camera, void* window) {
  if (!kvPresent(camera)) return nullptr;
  // The owner of caller memory shows it itself.
  if (!camera->raster || (camera->raster->flags & kKvRasterCallerMemory)) return nullptr;
  if (kvEngine->currentCamera != camera) {
    uint32_t mask[kMaskRows] = {};
    if (!doubleBuffered(camera)) {
      for (int32_t r = 0; r < kMaskRows; r++) {
        mask[r] = camera->damageMask[r] | camera->shownMask[r];
        camera->shownMask[r] = 0;
      }
    }
    auto show = kvEngine->device.showCameraRect;
    if (show) {
      walkMask(camera, mask,
               [camera, show, window](const KvRect& rect) { show(camera, &rect, window); });
      const KvRect none = {0, 0, 0, 0};
      show(camera, &none, window);
    }
  }
  if (doubleBuffered(camera)) std::swap(camera->damageMask, camera->shownMask);
  return camera;
}

// ---------------------------------------------------------------------------
// Accessors
// ---------------------------------------------------------------------------

KvRaster* KvGetCameraRaster(const KvCamera* camera) {
  if (!kvPresent(camera)) return nullptr;
  return camera->raster;
}

void* KvGetCameraDisplayBuffer(const KvCamera* camera) {
  if (!kvPresent(camera)) return nullptr;
  return camera->displayHandle;
}

KvCamera* KvSetCameraUserData(KvCamera* camera, void* data) {
  if (!kvPresent(camera)) return nullptr;
  camera->userData = data;
  return camera;
}

void* KvGetCameraUserData(const KvCamera* camera) {
  if (!kvPresent(camera)) return nullptr;
  return camera->userData;
}

// ---------------------------------------------------------------------------
// Depth range
// ---------------------------------------------------------------------------

KvCamera* KvSetCameraDepthRange(KvCamera* camera, const float* range) {
  if (!kvPresent(camera, range)) return nullptr;
  putDepthRange(camera, range[0], range[1]);
  kvEngine->pickDepth = 0;
  return camera;
}

void KvSetNodeDepthRangeFlag() { nodeDepthRange = true; }
void KvClearNodeDepthRangeFlag() { nodeDepthRange = false; }
int32_t KvGetNodeDepthRangeFlag() { return nodeDepthRange ? 1 : 0; }

void KvClearDepthRects(const KvMetaRect* list) {
  auto clear = kvEngine->device.clearDepthRect;
  if (!clear) return;
  for (const KvMetaRect* node = list; node; node = node->next) clear(&node->rect);
}

uint8_t* KvGetPaletteEntries(int32_t first, int32_t count, uint8_t* out) {
  if (!kvPresent(out)) return nullptr;
  auto get = kvEngine->device.getPalette;
  if (!get || !get(first, count, out)) return nullptr;
  return out;
}
