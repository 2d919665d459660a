// The panorama and the horizon strip.
#include "world/backdrop.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "shell/clock.h"
#include "shell/screen.h"
#include "shell/settings.h"
#include "world/camerarig.h"
#include "world/datafile.h"
#include "world/levels.h"
#include "world/leveltable.h"
#include "world/lighting.h"
#include "world/play.h"
#include "world/players.h"
#include "world/terrain.h"
#include "world/vectors.h"
#include "world/view.h"

namespace {

// A texture coordinate of the panorama's grid: 0.5 at odd n, else 1 when
// bit 1 of n is clear and 0 when it is set.
float gridCoordinate(int32_t n) {
  // The values run 1, 0.5, 0, 0.5, 1 for n = 0 to 4 and repeat every 4, so neighbouring textures
  // meet mirrored. Testing bits keeps this true below zero: -2 gives 0 and -4 gives 1.
  if (n & 1) return 0.5f;
  return (n & 2) == 0 ? 1.0f : 0.0f;
}

// Far clipping for drawing the backdrop pieces, which lie beyond the view
// range.
constexpr float kBackdropFar = 64.0f;
// tan 50 degrees: the backdrop is never seen from steeper than this.
constexpr double kSteepestLook = 1.1917536;
// 4 / pi: the panorama slides 4 units for half a turn of the heading.
constexpr double kSlidePerRadian = 1.2732395;

// Both models are built with a material of their own: the stack's current
// one is put back after. False, with nothing begun, when no model can be.
bool beginOwnModel() {
  KvPushMaterial();
  if (!KvBeginModel()) {
    KvPopMaterial();
    return false;
  }
  KvBeginClump();
  KvSetHints(0);
  return true;
}

// Closes what beginOwnModel opened, in reverse order, so call it only after that returned true.
// The clump may be null, which both builders check for.
KvClump* endOwnModel() {
  KvClump* clump = KvEndClump(nullptr);
  KvEndModel();
  KvPopMaterial();
  return clump;
}

}  // namespace

// Builds a flat sheet of x -6..6, with 13 x 9 vertices, or 7 x 5 at 200 lines. Halving y makes it
// 4 units high, or -4..4 on the last level. drawBackdrop places it before the camera for each
// drawing.
KvClump* buildBackdrop(int32_t level, int32_t screenHeight) {
  const bool coarse = screenHeight == 200;
  const bool last = level >= kLastLevel;
  const int32_t columns = coarse ? 7 : 13;
  const int32_t rows = 9 - (coarse ? 4 : 0);
  const int32_t xStep = coarse ? 2 : 1;
  // Rows of y: 0..8 (every second at 200 lines); on the last level -8..8 in
  // steps of 2 (4 at 200 lines), v taken from the row halved.
  if (!beginOwnModel()) return nullptr;
  KvBeginTransform();
  KvScale(1.0f, 0.5f, 1.0f);
  KvSetColor(1.0f, 1.0f, 1.0f);
  KvSetSurface(1.0f, 0.0f, 0.0f);
  KvSetLightSampling(kKvFacetLit);
  KvSetGeometrySampling(kKvSolid);
  KvSetTextureModes(0);
  for (int32_t row = 0; row < rows; row++) {
    int32_t y;
    float v;
    if (last) {
      y = -8 + row * (coarse ? 4 : 2);
      // y is even here, so the division is exact: -8, -6, -4 become -4, -3, -2 and give v 1, 0.5,
      // 0, the same sequence as the other levels, stretched over twice the height.
      v = gridCoordinate(y / 2);
    } else {
      y = row * (coarse ? 2 : 1);
      v = gridCoordinate(y);
    }
    for (int32_t c = 0; c < columns; c++) {
      const int32_t x = -6 + c * xStep;
      const float uv[2] = {gridCoordinate(x), v};
      KvAddModelVertexExt(float(x), float(y), 0.0f, uv, nullptr);
    }
  }
  const int32_t bands = rows - 1, quads = columns - 1;
  for (int32_t band = 0; band < bands; band++) {
    for (int32_t column = 0; column < quads; column++) {
      int32_t texture, s;
      if (coarse) {
        s = band < 2 ? band : 3 - band;
        texture = (column & 3) + 4 * s;
      } else {
        // The texture row mirrors about the middle: bands 0 to 7 take rows 0, 0, 1, 1, 1, 1, 0, 0.
        // A texture covers two bands and two columns here, but a single quad in the coarse grid,
        // where the bands take 0, 1, 1, 0.
        s = band < 4 ? band / 2 : 3 - band / 2;
        texture = ((column & 6) / 2) + 4 * s;
      }
      KvSetMaterialTexture(KvUnshareCurrentMaterial(), extraTextures[texture]);
      KvSetTextureModes(0);
      const int32_t k = band * columns + column;
      // Vertex numbers start at 1, hence the added ones. With 13 columns the first quad is 14, 15,
      // 2, 1.
      KvAddModelQuad(k + columns + 1, k + columns + 2, k + 2, k + 1);
    }
  }
  KvSetMaterialTexture(KvUnshareCurrentMaterial(), nullptr);
  KvEndTransform();
  KvClump* clump = endOwnModel();
  if (clump) KvSetClumpLightingRate(clump, 0.0f);
  return clump;
}

// Makes a strip of n quads whose positions are only placeholders: drawHorizonStrip replaces them
// before it renders. Testing n first means that nothing has been begun when a count below 1
// returns null.
KvClump* buildGridClump(int32_t n) {
  if (n < 1 || !beginOwnModel()) return nullptr;
  KvSetColor(0.0f, 0.0f, 0.0f);
  KvSetSurface(0.0f, 0.0f, 0.0f);
  KvSetLightSampling(kKvFacetLit);
  KvSetGeometrySampling(kKvSolid);
  KvSetMaterialTexture(KvUnshareCurrentMaterial(), nullptr);
  KvSetTextureModes(0);
  for (int32_t i = 0; i <= n; i++) KvAddModelVertex(float(i), 0.0f, 0.0f);
  for (int32_t i = 0; i <= n; i++) KvAddModelVertex(float(i), 1.0f, 0.0f);
  // Two far corners keep the strip's box around all it can be bent to.
  KvAddModelVertex(-32.0f, -32.0f, -32.0f);
  // The corners are vertices 2n + 3 and 2n + 4, after both rows. No quad uses them, and
  // drawHorizonStrip leaves them where they are.
  KvAddModelVertex(96.0f, 96.0f, 96.0f);
  // The lower row is numbered 1 to n + 1 and the upper n + 2 to 2n + 2. For n = 4 the first quad
  // is 1, 2, 7, 6.
  for (int32_t i = 0; i < n; i++) KvAddModelQuad(i + 1, i + 2, n + i + 3, n + i + 2);
  KvClump* clump = endOwnModel();
  if (!clump) return nullptr;
  if (levelScene) KvAddClumpToScene(levelScene, clump);
  KvSetClumpLightingRate(clump, 0.0f);
  return clump;
}

int32_t gridClumpQuads() {
  float width = 1.0f, height = 1.0f;
  if (viewportCamera) KvGetCameraViewwindow(viewportCamera, &width, &height);
  // The window's width is half the view's extent at distance 1, so this gives about one quad per
  // world unit across the view at the view range. A half width of 0.5 and a range of 16 give 16.
  // The height is fetched only because the call fills both.
  return int32_t(2.0 * double(width) * double(viewDetail.viewRange));
}

void drawBackdrop() {
  if (!viewportCamera) return;
  if (!show3dMarkers || stageFailState != 0 || !backdropClump) {
    // The viewport is cleared only when the panorama is not drawn; otherwise the panorama serves
    // as the background.
    KvClearCameraViewport(viewportCamera);
    return;
  }
  KvSetCameraFarClipping(viewportCamera, kBackdropFar);
  KvV3d a{0, 0, 1}, p{0, 0, 0};
  KvGetCameraLookAt(viewportCamera, &a);
  KvGetCameraPosition(viewportCamera, &p);
  // The frame is copied by value because KvPointCamera below changes the camera, and line-of-sight
  // changes must not outlast this drawing.
  KvMatrix saved = *KvGetCameraFrame(viewportCamera);
  // Compares a.y with the horizontal length times the tangent, so no angle is needed. Only looking
  // up is limited: for a = (0, 0.9, 0.436) the limit is 0.52, and the look becomes (0, 0.77,
  // 0.64), which is 50 degrees.
  const double limit = kSteepestLook * std::sqrt(double(a.x) * a.x + double(a.z) * a.z);
  const bool steep = double(a.y) > limit;
  if (steep) {
    a = unitOf(a.x, limit, a.z);
    KvPointCamera(viewportCamera, a.x, a.y, a.z);
  }
  // Taken after the limit, so the sheet faces the direction really rendered. r is horizontal,
  // which keeps the panorama free of roll.
  const KvV3d r = unitOf(crossOf(KvV3d{0, 1, 0}, a));
  const KvV3d u = crossOf(a, r);
  const float range = viewDetail.viewRange;
  KvMatrix* m = KvGetTopMatrix();
  const float rows[16] = {r.x, r.y, r.z, 0, u.x, u.y, u.z, 0, a.x, a.y, a.z, 0, p.x, p.y, p.z, 1};
  KvSetMatrixElements(m, rows);
  KvScaleMatrix(m, range, range, range, kKvCombinePre);
  // Puts the sheet's y = 0 line at world height 0 whatever the camera's height and pitch. With p.y
  // = 2, range 16 and a level look, t is -0.125, which the scale turns into 2 units below the
  // camera.
  const double t = u.y != 0.0f ? -(double(p.y) / range + a.y) / u.y : 0.0;
  const KvV3d flat = unitOf(a.x, 0.0, a.z);
  const double heading = std::atan2(double(flat.z), double(flat.x));
  // Combined in front, so the shift is in sheet units and the 1 along the look becomes one view
  // range. The slide stays within -4..4, and the textures repeat every 8 units, so the jump from
  // pi to -pi does not show. At least x -2..2 of the sheet remains around the centre.
  KvTranslateMatrix(m, float(heading * kSlidePerRadian), float(t), 1.0f, kKvCombinePre);
  KvTransformClump(backdropClump, m, kKvCombineReplace);
  KvRenderClump(backdropClump);
  if (steep) KvTransformCamera(viewportCamera, &saved, kKvCombineReplace);
  setViewRange();
}

// For each vertex across the view, walks the ground from far to near, keeps the point that stands
// highest on the screen, and moves it out to the view range. The strip then hangs from these
// points.
void drawHorizonStrip(float nearDistance, float farDistance) {
  if (!viewportCamera || !gridClump) return;
  // The count comes from the clump itself, so the arrays below match the vertices that
  // buildGridClump made.
  const int32_t n = KvGetClumpNumPolygons(gridClump);
  if (n < 1) return;
  float windowWidth = 1.0f, windowHeight = 1.0f;
  KvGetCameraViewwindow(viewportCamera, &windowWidth, &windowHeight);
  const double w = 1.35 * windowWidth;
  KvV3d p{0, 0, 0}, a{0, 0, 1}, up{0, 1, 0};
  KvGetCameraPosition(viewportCamera, &p);
  KvGetCameraLookAt(viewportCamera, &a);
  KvGetCameraLookUp(viewportCamera, &up);
  const KvV3d h = unitOf(a.x, 0.0, a.z);
  const KvV3d r = crossOf(KvV3d{0, 1, 0}, h);
  // h and r are horizontal, so both starting points lie at the camera's height, on one edge of the
  // fan. The n steps, 2w times the distance in all, lead to the other edge: with w = 1, distance 8
  // and n = 4 the offsets are 8, 4, 0, -4, -8.
  const KvV3d across = alongOf(h, r, w);
  KvV3d nearPoint = alongOf(p, across, nearDistance);
  KvV3d farPoint = alongOf(p, across, farDistance);
  // The step across the view from one strip vertex to the next, at a distance.
  const auto stepAcross = [&](float distance) {
    return KvV3d{float(-2.0 * w * r.x * distance / n), float(-2.0 * w * r.y * distance / n),
                 float(-2.0 * w * r.z * distance / n)};
  };
  const KvV3d nearStep = stepAcross(nearDistance), farStep = stepAcross(farDistance);
  // About one sample per unit of distance. From 20 down to 4 there are 16, at 20 to 5; the near
  // point itself is not sampled.
  const int32_t samples = int32_t(double(farDistance) - nearDistance);
  const double range = viewDetail.viewRange;
  std::vector<KvV3d> tops(size_t(n) + 1);
  for (int32_t i = 0; i <= n; i++) {
    const double span = double(farDistance) - nearDistance;
    const KvV3d step = span != 0.0 ? KvV3d{float((double(nearPoint.x) - farPoint.x) / span),
                                           float((double(nearPoint.y) - farPoint.y) / span),
                                           float((double(nearPoint.z) - farPoint.z) / span)}
                                   : KvV3d{0, 0, 0};
    KvV3d best = farPoint;
    // Starts far below any ground so that the first sample in front of the camera replaces it.
    best.y = -1000000.0f;
    double bestDepth = 1.0;
    KvV3d sample = farPoint;
    for (int32_t s = 0; s < samples; s++) {
      // Only the copy is moved to the terrain; sample itself keeps stepping along its straight
      // line.
      KvV3d onGround = sample;
      snapToTerrain(&onGround);
      const double depth = dotOf(differenceOf(onGround, p), a);
      // Compares height over depth by cross-multiplying, which holds while both depths are
      // positive. With the camera at height 2, ground 3 at depth 4 beats ground 4 at depth 10, as
      // 1 x 10 > 2 x 4. On a tie the farther point stays.
      if ((double(onGround.y) - p.y) * bestDepth > (double(best.y) - p.y) * depth) {
        best = onGround;
        bestDepth = depth;
      }
      sample = KvV3d{float(double(sample.x) + step.x), float(double(sample.y) + step.y),
                     float(double(sample.z) + step.z)};
    }
    // Scaling the offset from the camera keeps the point at the same place on the screen but gives
    // it a depth of one view range.
    tops[size_t(i)] = alongOf(p, differenceOf(best, p), range / bestDepth);
    nearPoint = alongOf(nearPoint, nearStep, 1.0);
    farPoint = alongOf(farPoint, farStep, 1.0);
  }
  if (n >= 4) {
    // Smoothing reads this copy, so heights already smoothed do not feed into the next ones. The
    // two vertices at each end keep their heights, as they lack neighbours.
    std::vector<float> y(size_t(n) + 1);
    for (int32_t i = 0; i <= n; i++) y[size_t(i)] = tops[size_t(i)].y;
    // Despite its name this is one over 13, the sum of the weights 1, 3, 5, 3, 1. A lone peak of
    // 13 spreads out to 1, 3, 5, 3, 1.
    const float third = 1.0f / 13.0f;
    for (int32_t i = 2; i <= n - 2; i++)
      tops[size_t(i)].y = (y[size_t(i - 2)] + 3.0f * y[size_t(i - 1)] + 5.0f * y[size_t(i)] +
                           3.0f * y[size_t(i + 1)] + y[size_t(i + 2)]) *
                          third;
  }
  std::vector<float> positions(size_t(2 * n + 2) * 3);
  std::vector<int32_t> indices(size_t(2 * n + 2));
  for (int32_t i = 0; i <= n; i++) {
    const KvV3d& top = tops[size_t(i)];
    // The lower edge ends at world height -0.5: a top at 3.5 with up.y 0.8 drops 5 along the up
    // vector, which is 4 in height. Moving along the camera's up vector keeps the depth unchanged.
    const double drop = up.y != 0.0f ? (double(top.y) + 0.5) / up.y : 0.0;
    const KvV3d bottom = alongOf(top, up, -drop);
    const KvV3d both[2] = {bottom, top};
    for (int32_t k = 0; k < 2; k++) {
      // Lower row first, then upper, the order in which buildGridClump added them.
      const size_t at = size_t(i + k * (n + 1));
      indices[at] = int32_t(at) + 1;
      positions[at * 3] = both[k].x;
      positions[at * 3 + 1] = both[k].y;
      positions[at * 3 + 2] = both[k].z;
    }
  }
  KvSetCameraFarClipping(viewportCamera, kBackdropFar);
  KvSetVertexPositions(gridClump, indices.data(), positions.data(), 2 * n + 2);
  KvRenderClump(gridClump);
  setViewRange();
}

// ---------------------------------------------------------------------------
// Screen tints and aim markers
// ---------------------------------------------------------------------------

namespace {

constexpr double kProtectionBlink = 60.0;

// The whole part of a clock value, 0 for one that is not a finite number
// of reasonable size.
int64_t wholeUnits(double v) { return std::isfinite(v) && std::fabs(v) < 9.0e15 ? int64_t(v) : 0; }

// The viewport raster, locked while the pixels are drawn.
struct LockedView {
  // Null when nothing is locked; the other fields are then 0.
  uint8_t* pixels;
  int32_t width, height;
  int64_t stride;
};

// A caller that gets null pixels returns at once; any other must end with unlockView.
LockedView lockView() {
  LockedView v{nullptr, 0, 0, 0};
  if (!viewportRaster) return v;
  v.pixels = lockRaster(viewportRaster);
  if (!v.pixels) return v;
  v.width = KvGetRasterWidth(viewportRaster);
  v.height = KvGetRasterHeight(viewportRaster);
  v.stride = KvGetRasterStride(viewportRaster);
  return v;
}

void unlockView(const LockedView& v) {
  if (v.pixels) unlockRaster(viewportRaster, v.pixels);
}

// Pixels outside the raster are dropped, so the markers need no clipping of their own.
void putPixel(const LockedView& v, int32_t x, int32_t y, uint8_t colour) {
  if (x >= 0 && y >= 0 && x < v.width && y < v.height) v.pixels[y * v.stride + x] = colour;
}

}  // namespace

int32_t flashMapNumber(double until, double clock) {
  // Adding a half makes the cast below round to the nearest: 2.2 left gives map 2, 0.4 gives 0.
  const double n = until - clock + 0.5;
  // A restored or received end time can lie far ahead: the number stays
  // one of the four maps.
  if (!(n >= 0.0)) return 0;
  if (n >= 3.0) return 3;
  return int32_t(n);
}

// The order is the priority: hit flash, protection, failed stage.
int32_t chooseViewTint() {
  if (gameClock < double(localHitUntil)) return localHitFlag;
  GameObject* local = localPlayer();
  if (local) {
    const double left = double(asPlayer(local)->protectedUntil) - gameClock;
    // Up to 60 before the end the tint is steady, then it blinks, four clock units on and four
    // off: on for 100 to 103, off for 104 to 107. In the off phase a failed stage can still give
    // the cold tint.
    if (left > 0.0 && (left > kProtectionBlink || (wholeUnits(gameClock) & 4) != 0))
      return kTintWarm;
  }
  if (stageFailState != 0) return kTintCold;
  return kTintNone;
}

void tintView(int32_t kind) {
  // Every kind but hit and warm gets the cold map, kTintNone too, so do not call this for no tint.
  const uint8_t* map = remapTables.cold;
  if (kind == kTintHit)
    map = remapTables.flash[flashMapNumber(localHitUntil, gameClock)];
  else if (kind == kTintWarm)
    map = remapTables.warm;
  const LockedView v = lockView();
  if (!v.pixels) return;
  // Only whole groups of four pixels are remapped: a width of 322 leaves the last two columns as
  // they were.
  const int32_t groups = v.width / 4;
  for (int32_t y = 0; y < v.height; y++) {
    uint8_t* p = v.pixels + y * v.stride;
    for (int32_t i = 0; i < groups * 4; i++) p[i] = map[p[i]];
  }
  unlockView(v);
}

void drawCrossHair() {
  if (viewMode != 0 && viewMode != 7) return;
  const LockedView v = lockView();
  if (!v.pixels) return;
  const bool shortScreen = v.height == 200;
  const int32_t lift = shortScreen ? 15 : 30, a = shortScreen ? 7 : 14;
  const int32_t viewLines = viewRect[3] > 0 ? viewRect[3] : v.height;
  int32_t x = v.width / 2;
  // The lift above the centre shrinks with the view: 30 lines on a 480-line raster become 15 when
  // the view has 240.
  int32_t y = v.height / 2 - int32_t(int64_t(lift) * viewLines / (v.height > 0 ? v.height : 1));
  // The inner max keeps the upper bound from falling below the lower one on a tiny raster, which
  // std::clamp does not allow.
  x = std::clamp(x, a, std::max(a, v.width - a - 1));
  y = std::clamp(y, a, std::max(a, v.height - a - 1));
  const auto yellow = uint8_t(gameColours[kGameYellow]);
  for (int32_t i = 0; i < 4; i++) {
    putPixel(v, x - a + i, y, yellow);
    putPixel(v, x + a - i, y, yellow);
  }
  for (int32_t row = y - 1; row <= y + 1; row++) {
    putPixel(v, x - 3, row, yellow);
    putPixel(v, x + 3, row, yellow);
  }
  unlockView(v);
}

void drawLockBracket() {
  if (!lockRect.stored) return;
  const LockedView v = lockView();
  if (!v.pixels) return;
  const int32_t s = std::max(lockRect.width, lockRect.height);
  // The bracket has two sizes, chosen by the longer side of the target's rectangle; the threshold
  // and both sizes are about halved at 200 lines.
  const int32_t a = v.height == 200 ? (s >= 16 ? 7 : 4) : (s >= 32 ? 14 : 8);
  // The rectangle is the view's own: inside a smaller view it is moved by
  // the view's corner on the screen, and the bracket kept inside the view.
  int32_t vx = 0, vy = 0, vw = v.width, vh = v.height;
  if (viewportCamera) KvGetCameraViewport(viewportCamera, &vx, &vy, &vw, &vh);
  if (vw <= 0 || vh <= 0) {
    vx = vy = 0;
    vw = v.width;
    vh = v.height;
  }
  int32_t x = lockRect.x + lockRect.width / 2, y = lockRect.y + lockRect.height / 2;
  // Clamped in the view's own coordinates first, then moved by its corner; the other order would
  // clamp against the wrong edges.
  x = vx + std::clamp(x, a, std::max(a, vw - a - 1));
  y = vy + std::clamp(y, a, std::max(a, vh - a - 1));
  GameObject* local = localPlayer();
  // A negative lockUntil marks a lock that is held; the bracket then alternates red and white
  // every four clock units.
  const bool held = local && asPlayer(local)->lockUntil < 0.0f;
  const bool red = held && (wholeUnits(gameClock) & 4) != 0;
  const auto colour = uint8_t(gameColours[red ? kGameRed : kGameWhite]);
  // Each corner: the corner pixel, two more along its row and one along
  // its column, toward the centre.
  for (int32_t sx = -1; sx <= 1; sx += 2)
    for (int32_t sy = -1; sy <= 1; sy += 2) {
      const int32_t cx = x + sx * a, cy = y + sy * a;
      putPixel(v, cx, cy, colour);
      putPixel(v, cx - sx, cy, colour);
      putPixel(v, cx - 2 * sx, cy, colour);
      putPixel(v, cx, cy - sy, colour);
    }
  unlockView(v);
}
