// The fire effect: its records and list, the heat source, the colour
// tables of fire and water, the spreading rule and the blit.
#include "world/fire.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "shell/random.h"
#include "shell/screen.h"

// Each effect owns a heat buffer and a 256-entry colour table, both made in createFireEffect,
// which also writes the source into the last column. updateFireEffect spreads the heat one step
// and blitFireEffect turns heat bytes into palette indices in the raster. The list and its request
// flags are parallel arrays, so a change to one must be made to the other. A request only sets a
// flag; updateRequestedFireEffects does the work later and clears it. The effects share one table
// of random words, so their update order decides which words each gets.
FireEffect* fireEffects[kMaxFireEffects];
uint8_t fireEffectRequests[kMaxFireEffects];
int32_t fireEffectCount = 0;

namespace {

// The angle between the channels of the colour wheel, as the flames have
// always used it (a little short of 2 pi / 3).
constexpr double kWheelStep = 2.094393333333333;
// A channel is raised in steps of 1/64 only while below 63/64.
constexpr float kChannelStep = 0.015625f;
constexpr float kChannelTop = 0.984375f;

// The random words shared by every effect, refilled when one is created.
uint32_t randomWords[256];
uint32_t randomIndex = 0;

// Bits must be 1 to 31: with 0 the second shift would be by 32, which is undefined. The callers
// pass 2 and 3.
uint32_t rotateRight(uint32_t w, int32_t bits) { return (w >> bits) | (w << (32 - bits)); }

void wheelColour(int32_t i, float out[3]) {
  const double a = 4.6 - 1.5 * i / 110.0, s = i / 110.0, l = i / 110.0;
  out[0] = float(l / 2.0 * (1.0 + s * std::sin(a - kWheelStep)));
  out[1] = float(l / 2.0 * (1.0 + s * std::sin(a)));
  out[2] = float(l / 2.0 * (1.0 + s * std::sin(a + kWheelStep)));
}

void raiseChannel(float& channel) {
  for (int32_t k = 0; k < 2; k++)
    if (channel < kChannelTop) channel = float(double(channel) + kChannelStep);
}

void fireColours(float c[256][3]) {
  for (int32_t j = 0; j <= 108; j++) wheelColour(j + 1, c[j]);
  // The wheel ends at entry 108, about 0.91, 0.51, 0.06. From there red climbs at each entry and
  // green and blue at odd ones only, so red tops out first, then green, then blue, and the ramp
  // runs through yellow to near white.
  for (int32_t j = 109; j <= 254; j++) {
    std::memcpy(c[j], c[j - 1], sizeof c[j]);
    raiseChannel(c[j][0]);
    if ((j + 1) % 2 == 0) {
      raiseChannel(c[j][1]);
      raiseChannel(c[j][2]);
    }
  }
  c[255][0] = c[255][1] = c[255][2] = 0.0f;
}

void waterColours(float c[256][3]) {
  struct Key {
    int32_t index;
    float rgb[3];
  };
  static constexpr Key kKeys[3] = {{0, {kChannelTop, kChannelTop, kChannelTop}},
                                   {64, {0.0f, kChannelTop, kChannelTop}},
                                   {255, {0.0f, 0.0f, kChannelTop}}};
  for (int32_t k = 0; k + 1 < 3; k++) {
    const Key& a = kKeys[k];
    const Key& b = kKeys[k + 1];
    const double reciprocal = double(float(1.0 / double(b.index - a.index)));
    for (int32_t i = a.index; i <= b.index; i++)
      for (int32_t ch = 0; ch < 3; ch++)
        c[i][ch] = float((double(b.rgb[ch]) * (i - a.index) + double(a.rgb[ch]) * (b.index - i)) *
                         reciprocal);
  }
}

// The heat source in the last column, rows 0 to height - 2.
void setHeatSource(FireEffect* e, int32_t scheme) {
  const int32_t w = e->width, h = e->height;
  if (scheme == kWaterScheme) {
    for (int32_t k = 0; k <= h - 2; k++) {
      // A parabola, 0 at rows 0 and h - 2 and highest halfway. With h = 64 row 31 gets (31 x 31 +
      // 4) >> 3 = 120; with h = 128 row 63 would get 496 and is held at 220.
      const int32_t v = ((h - k - 2) * k + 4) >> 3;
      e->heat[int64_t(k) * w + w - 1] = uint8_t(v < 220 ? v : 220);
    }
    return;
  }
  // A triangle profile: up from 128 to the middle row, then down again.
  int32_t v = 128, d = 256 / h;
  for (int32_t k = 0; k <= h - 2; k++) {
    e->heat[int64_t(k) * w + w - 1] = uint8_t(v & 0xFF);
    // The sign turns after the middle row is written. With h = 64 the step is 4, row 31 holds the
    // peak of 252 and row 62 is back at 128.
    if (k == h / 2 - 1) d = -d;
    v += d;
  }
}

}  // namespace

void fireWorkingColours(int32_t scheme, float colours[256][3]) {
  for (int32_t i = 0; i < 256; i++) colours[i][0] = colours[i][1] = colours[i][2] = 0.0f;
  if (scheme == kWaterScheme)
    waterColours(colours);
  else
    fireColours(colours);
}

FireEffect* createFireEffect(KvRaster* raster, int32_t x, int32_t y, int32_t width, int32_t height,
                             int32_t scheme) {
  // Done before any check, so a refused effect also takes 256 draws from the generator and changes
  // the words for the effects already live.
  for (uint32_t& w : randomWords) w = uint32_t(bsdRandom());
  randomIndex = 0;
  if (!raster) return nullptr;
  // The rectangle comes from data: it is cut to the raster, and one too
  // small to spread heat in makes no effect.
  const int64_t rw = KvGetRasterWidth(raster), rh = KvGetRasterHeight(raster);
  const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  const int64_t x1 = std::min<int64_t>(int64_t(x) + width, rw);
  const int64_t y1 = std::min<int64_t>(int64_t(y) + height, rh);
  if (x1 - x0 < 2 || y1 - y0 < 2) return nullptr;

  auto* e = static_cast<FireEffect*>(std::calloc(1, sizeof(FireEffect)));
  if (!e) return nullptr;
  e->raster = raster;
  e->x = int32_t(x0);
  e->y = int32_t(y0);
  e->width = int32_t(x1 - x0);
  e->height = int32_t(y1 - y0);
  e->colours = static_cast<uint8_t*>(std::malloc(256));
  if (!e->colours) {
    std::free(e);
    return nullptr;
  }
  float c[256][3];
  fireWorkingColours(scheme, c);
  e->colours[0] = 0;
  for (int32_t i = 1; i < 256; i++) {
    const int32_t colour = nearestDeviceColour(c[i]);
    e->colours[i] = uint8_t(colour > 0 ? colour : 0);
  }
  e->heat = static_cast<uint8_t*>(std::calloc(size_t(e->width) * size_t(e->height), 1));
  if (!e->heat) {
    std::free(e->colours);
    std::free(e);
    return nullptr;
  }
  e->lastRow = e->heat + int64_t(e->height - 1) * e->width;
  setHeatSource(e, scheme);
  return e;
}

// Does not touch the list: an effect that was added must go through removeFireEffect, or the list
// keeps a dead pointer. lastRow points into heat and is not freed itself.
void destroyFireEffect(FireEffect* effect) {
  if (!effect) return;
  std::free(effect->colours);
  std::free(effect->heat);
  std::free(effect);
}

// Once added the effect belongs to the list, whose removal destroys it; on 0 it stays with the
// caller.
int32_t addFireEffect(FireEffect* effect) {
  if (!effect || fireEffectCount >= kMaxFireEffects) return 0;
  fireEffects[fireEffectCount] = effect;
  fireEffectRequests[fireEffectCount] = 0;
  fireEffectCount++;
  return 1;
}

int32_t removeFireEffect(KvRaster* raster) {
  for (int32_t i = fireEffectCount - 1; i >= 0; i--) {
    if (fireEffects[i]->raster != raster) continue;
    destroyFireEffect(fireEffects[i]);
    for (int32_t j = i; j + 1 < fireEffectCount; j++) {
      fireEffects[j] = fireEffects[j + 1];
      fireEffectRequests[j] = fireEffectRequests[j + 1];
    }
    fireEffectCount--;
    fireEffects[fireEffectCount] = nullptr;
    fireEffectRequests[fireEffectCount] = 0;
    return i;
  }
  return -1;
}

void removeAllFireEffects() {
  while (fireEffectCount > 0) removeFireEffect(fireEffects[fireEffectCount - 1]->raster);
}

void requestFireEffectUpdate(KvRaster* raster) {
  for (int32_t i = fireEffectCount - 1; i >= 0; i--)
    if (fireEffects[i]->raster == raster) {
      fireEffectRequests[i] = 1;
      return;
    }
}

void updateFireEffect(uint8_t* buffer, int32_t width, int32_t height, int32_t stride) {
  if (!buffer || width < 2 || height < 2 || stride < width) return;
  std::memset(buffer, 0, size_t(width));
  std::memset(buffer + int64_t(height - 1) * stride, 0, size_t(width));
  // Rows 1 to height - 2 spread into their own row and the rows beside
  // them only; the last column, the source, is never written.
  for (int32_t r = 1; r <= height - 2; r++) {
    // One word serves a whole row, rotated further for each hot cell. The index runs on across
    // rows and effects and wraps by the mask.
    uint32_t w = randomWords[randomIndex++ & 0xFF];
    uint8_t* row = buffer + int64_t(r) * stride;
    if (stride == 128) {
      for (int32_t x = 0; x < width - 1; x++) {
        const uint8_t h = row[x + 1];
        if (h > 7) {
          const int32_t b1 = int32_t(w & 128);
          w = rotateRight(w, 3);
          const int32_t b2 = int32_t(w & 128);
          // Bit 7 before and after the rotation, one less the other, gives -128, 0 or 128: a row
          // up, none or a row down, which holds only for this stride. Heat is at least 8 here and
          // loses 0 to 7, so it cannot wrap below 0.
          row[x + b1 - b2] = uint8_t(h - (w & 7));
        } else {
          row[x] = 0;
        }
      }
      continue;
    }
    for (int32_t x = 0; x < width - 1; x++) {
      const uint8_t h = row[x + 1];
      if (h >= 8) {
        w = rotateRight(w, 2);
        const uint8_t value = uint8_t(h - (w & 7));
        // The same low bits choose the way and the loss: down loses 1 or 5, up 2 or 6, staying 0,
        // 3, 4 or 7. When heat leaves the row, row[x] keeps its old value.
        const uint32_t way = w & 3;
        if (way == 1)
          row[x + stride] = value;
        else if (way == 2)
          row[x - stride] = value;
        else
          row[x] = value;
      } else {
        row[x] = 0;
      }
    }
  }
}

void blitFireEffect(FireEffect* effect) {
  if (!effect || !effect->raster || KvGetRasterDepth(effect->raster) != 8) return;
  KvRaster* raster = effect->raster;
  if (int64_t(effect->x) + effect->width > KvGetRasterWidth(raster) ||
      int64_t(effect->y) + effect->height > KvGetRasterHeight(raster))
    return;
  uint8_t* pixels = KvLockRasterPixels(raster);
  if (!pixels) return;
  const int64_t stride = KvGetRasterStride(raster);
  for (int32_t r = 0; r < effect->height; r++) {
    const uint8_t* from = effect->heat + int64_t(r) * effect->width;
    uint8_t* to = pixels + (int64_t(effect->y) + r) * stride + effect->x;
    for (int32_t x = 0; x < effect->width; x++) to[x] = effect->colours[from[x]];
  }
  KvUnlockRasterPixels(raster, pixels);
}

void updateRequestedFireEffects() {
  for (int32_t i = fireEffectCount - 1; i >= 0; i--) {
    if (!fireEffectRequests[i]) continue;
    FireEffect* e = fireEffects[i];
    updateFireEffect(e->heat, e->width, e->height, e->width);
    blitFireEffect(e);
    fireEffectRequests[i] = 0;
  }
}

void warmUpFireEffects() {
  for (int32_t i = fireEffectCount - 1; i >= 0; i--) {
    FireEffect* e = fireEffects[i];
    // Nothing is blitted here, so the raster shows the warmed heat only after a requested update.
    for (int32_t s = 0; s < kFireWarmUpSteps; s++)
      updateFireEffect(e->heat, e->width, e->height, e->width);
  }
}
