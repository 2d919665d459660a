// Colour tables of the 8-bit rasteriser: HSV conversion, the engine palette,
// the gamma tables and the matchable set, the colour ramps and the shade
// table, and the engine's own shade and ramp blocks.
#include "engine/rasteriser/tables.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "engine/kv.h"
#include "engine/rasteriser/octree.h"

KvShadeTable* kvShadeTable = nullptr;
KvColourRampTable* kvColourRampTable = nullptr;
KvGammaEncodeTable kvGammaEncodeTable;
KvGammaDecodeTable kvGammaDecodeTable;
// Entries 0..9 and 246..255 are the platform's reserved colours.
KvMatchableSet kvMatchableSet = {{0xFFFFFC00u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                  0xFFFFFFFFu, 0xFFFFFFFFu, 0x003FFFFFu}};
KvDevicePalette kvDevicePalette;
float kvDeviceGamma = 20.0f / 9.0f;
int32_t kvRampSine = 0;
float kvRampKnee = 0.75f;

// The engine's own blocks behind the public pointers; a caller's pair is
// never freed here.
static void* ownShadeBlock = nullptr;
static void* ownRampBlock = nullptr;

// trunc(255 x c) as a component byte. Components computed from a sane knee
// lie in 0..1; anything else (a knee of 0 or 1 gives infinities) is clamped
// rather than converted out of range.
static uint8_t componentByte(double c) {
  double x = 255.0 * c;
  if (!(x > 0.0)) return 0;
  if (x >= 255.0) return 255;
  return uint8_t(x);
}

// trunc(x) clamped to lo..hi; NaN gives lo.
static int32_t truncClamped(double x, int32_t lo, int32_t hi) {
  if (!(x > double(lo))) return lo;
  if (x >= double(hi)) return hi;
  return int32_t(x);
}

// A double narrowed to single precision, clamped to the float range (a
// conversion from beyond it is undefined).
static float narrow(double x) {
  if (x > double(FLT_MAX)) return FLT_MAX;
  if (x < -double(FLT_MAX)) return -FLT_MAX;
  return float(x);
}

// ---------------------------------------------------------------------------
// HSV, gamma and the engine palette
// ---------------------------------------------------------------------------

void KvHsvToRgb(float hue, float saturation, float value, uint8_t* red, uint8_t* green,
                uint8_t* blue) {
  double h = hue;
  if (!(h > 0.0)) h = 0.0;
  if (h > 1.0) h = 1.0;
  const double sixths = 6.0 * h;
  const int32_t sector = int32_t(sixths);
  const double f = sixths - sector;
  const double v = value, s = saturation;
  const double p = v * (1.0 - s);
  const double q = v * (1.0 - s * f);
  const double t = v * (1.0 - s * (1.0 - f));
  double r, g, b;
  switch (sector) {
    case 0:
      r = v, g = t, b = p;
      break;
    case 1:
      r = q, g = v, b = p;
      break;
    case 2:
      r = p, g = v, b = t;
      break;
    case 3:
      r = p, g = q, b = v;
      break;
    case 4:
      r = t, g = p, b = v;
      break;
    case 5:
      r = v, g = p, b = q;
      break;
    default:
      return;  // hue exactly 1.0
  }
  *red = componentByte(r);
  *green = componentByte(g);
  *blue = componentByte(b);
}

void KvSetDeviceGamma(float gamma) {
  if (gamma > 0.0f) kvDeviceGamma = gamma;
}

static uint8_t gammaEntry(int32_t i, double exponent) {
  if (i == 0) return 0;
  return uint8_t(truncClamped(255.0 * std::pow(double(i) / 255.0, exponent) + 0.5, 0, 255));
}

void KvBuildGammaTables() {
  const double g = kvDeviceGamma;
  for (int32_t i = 0; i < 256; i++) {
    kvGammaEncodeTable.value[i] = gammaEntry(i, 1.0 / g);
    kvGammaDecodeTable.value[i] = gammaEntry(i, g);
  }
  // The distinct matchable colours, in entry order: an entry whose decoded
  // colour equals one already listed is left out, so the lower entry wins.
  uint8_t decoded[256][3];
  uint8_t list[256];
  int32_t count = 0;
  for (int32_t c = 0; c < 256; c++) {
    if (KvIsColorMatchable(c) != 2) continue;
    const uint8_t rgb[3] = {kvDevicePalette.red[c], kvDevicePalette.green[c],
                            kvDevicePalette.blue[c]};
    KvGammaDecodeRgb(rgb, decoded[c]);
    bool repeated = false;
    for (int32_t k = 0; k < count && !repeated; k++) {
      const uint8_t* other = decoded[list[k]];
      repeated =
          other[0] == decoded[c][0] && other[1] == decoded[c][1] && other[2] == decoded[c][2];
    }
    if (!repeated) list[count++] = uint8_t(c);
  }
  KvBuildColorOctree(count, list);
}

void KvGammaEncodeRgb(const uint8_t* in, uint8_t* out) {
  for (int32_t i = 0; i < 3; i++) out[i] = kvGammaEncodeTable.value[in[i]];
}

void KvGammaDecodeRgb(const uint8_t* in, uint8_t* out) {
  for (int32_t i = 0; i < 3; i++) out[i] = kvGammaDecodeTable.value[in[i]];
}

void KvBuildPaletteRamp(uint8_t* out, float hue, float saturation) {
  // Black up to value 0.8 in 17 steps, accumulated in single precision.
  float value = 0.0f;
  for (int32_t k = 0; k < 17; k++, out += 3) {
    KvHsvToRgb(hue, saturation, value, &out[0], &out[1], &out[2]);
    KvGammaEncodeRgb(out, out);
    value += 0.047058824f;
  }
  // Then on towards 0.97 while the colour pales.
  value = 0.8f;
  float s = saturation;
  const float sStep = saturation / 6.0f;
  for (int32_t k = 0; k < 6; k++, out += 3) {
    KvHsvToRgb(hue, s, value, &out[0], &out[1], &out[2]);
    KvGammaEncodeRgb(out, out);
    value += 0.033333335f;
    s -= sStep;
  }
}

int32_t KvBuildEnginePalette(uint8_t* out) {
  struct RampColour {
    float hue;
    float saturation;
  };
  static const RampColour ramps[10] = {
      {-1.0f, 0.0f},    {0.0f, 1.0f},     {0.0f, 0.5f}, {0.08333f, 1.0f}, {0.16666f, 1.0f},
      {0.33333f, 1.0f}, {0.33333f, 0.5f}, {0.5f, 1.0f}, {0.66666f, 1.0f}, {0.83333f, 1.0f},
  };
  KvBuildGammaTables();
  // Ramps of 23 entries, 22 apart, written from the top down: each ramp's
  // first (black) entry is overwritten by the last entry of the ramp below.
  for (int32_t j = 9; j >= 0; j--)
    KvBuildPaletteRamp(out + 3 * 22 * j, ramps[j].hue, ramps[j].saturation);
  return kKvEnginePaletteColours;
}

// ---------------------------------------------------------------------------
// Matchable set
// ---------------------------------------------------------------------------

int32_t KvSetColorMatchable(int32_t entry, int32_t mode) {
  if (mode != 1 && mode != 2) {
    KvSetError(kKvErrorSwitch);
    return -1;
  }
  if (entry < 0 || entry > 255) return -1;
  const uint32_t bit = 1u << (entry & 31);
  if (mode == 1)
    kvMatchableSet.word[entry >> 5] &= ~bit;
  else
    kvMatchableSet.word[entry >> 5] |= bit;
  return entry;
}

int32_t KvIsColorMatchable(int32_t entry) {
  if (entry < 0 || entry > 255) return 1;
  return (kvMatchableSet.word[entry >> 5] >> (entry & 31)) & 1u ? 2 : 1;
}

// ---------------------------------------------------------------------------
// Light levels, colour ramps and the shade table
// ---------------------------------------------------------------------------

// The position t (0..1) of light level i on the ramp; 1.0 at level 31.
static float levelPosition(int32_t i) {
  if (kvRampSine) return float(std::sin(double(i) * (1.0 / 31.0) * 3.1415926 * 0.5));
  return float(i) * (1.0f / 31.0f);
}

// How a light level mixes a colour with the fade colour below the knee
// (16.16 weight a of the colour) or with white above it.
struct LevelBlend {
  bool belowKnee;
  int32_t colourWeight;  // wC (below) or wP (above), in 1/256
  int32_t fadeWeight;    // wE (below): weight of the engine colour
  int32_t white;         // W (above): the white added, in 1/65536
};

static LevelBlend levelBlend(float t) {
  const double knee = kvRampKnee;
  LevelBlend blend{};
  if (t < kvRampKnee) {
    const int32_t a = truncClamped((1.0 / knee) * t * 65536.0, 0, 65536);
    blend.belowKnee = true;
    blend.colourWeight = (a + 128) >> 8;
    blend.fadeWeight = (65664 - a) >> 8;
  } else {
    const int32_t a = truncClamped((t - knee) * (1.0 / (1.0 - knee)) * 65536.0, 0, 65536);
    blend.colourWeight = (65664 - a) >> 8;
    blend.white = (a + 128) & ~255;
  }
  return blend;
}

// A channel of the engine colour (16.16, 65536 for full) in 1/256.
static int64_t fadeChannel(int32_t channel) {
  return (int64_t(kvEngine->colour[channel]) + 128) >> 8;
}

// Mixes one linear colour with the fade colour or white; X is clamped to
// 0..65535 and the result is X >> 8 per channel.
static void blendColour(const LevelBlend& blend, const uint8_t* colour, uint8_t* out) {
  for (int32_t ch = 0; ch < 3; ch++) {
    int64_t x = int64_t(colour[ch]) * blend.colourWeight;
    x += blend.belowKnee ? fadeChannel(ch) * blend.fadeWeight : blend.white;
    if (x < 0) x = 0;
    if (x > 65535) x = 65535;
    out[ch] = uint8_t(x >> 8);
  }
}

void KvBuildIntensityRamp(uint8_t* out, float hue, float saturation) {
  const double knee = kvRampKnee;
  for (int32_t i = 0; i < kKvRampLength; i++, out += 3) {
    const float t = levelPosition(i);
    if (t < kvRampKnee) {
      uint8_t c[3] = {0, 0, 0};
      KvHsvToRgb(hue, saturation, narrow((0.8 / knee) * t), &c[0], &c[1], &c[2]);
      blendColour(levelBlend(t), c, out);
    } else {
      // Above the knee the colour pales to white; the engine colour plays no
      // part.
      const double above = t - knee;
      out[0] = out[1] = out[2] = 0;
      KvHsvToRgb(hue, narrow(saturation - (saturation / (1.0 - knee)) * above),
                 narrow((0.2 / (1.0 - knee)) * above + 0.8), &out[0], &out[1], &out[2]);
    }
  }
}

// The palette entry nearest to a linear colour, through the device's slot;
// no match (no octree) is stored as 255.
static uint8_t nearestEntry(const uint8_t* rgb) {
  int32_t (*nearest)(int32_t, int32_t, int32_t) = kvEngine->device.nearestColour;
  if (!nearest) nearest = KvSoftNearestColor;
  const int32_t entry = nearest(rgb[0], rgb[1], rgb[2]);
  return entry < 0 || entry > 255 ? 255 : uint8_t(entry);
}

void KvBuildShadeTables() {
  if (kvEngine->device.depth != 8 || !kvShadeTable || !kvColourRampTable) return;
  KvBuildGammaTables();

  uint8_t ramp[kKvRampLength][3];
  uint8_t* rampBytes = kvColourRampTable->bytes;
  for (int32_t h = 0; h < 36; h++) {
    const float hue = float(h) * 0.027777778f;
    for (int32_t k = 0; k < 4; k++) {
      KvBuildIntensityRamp(&ramp[0][0], hue, float(k + 1) * 0.25f);
      uint8_t* start = rampBytes + (h * 4 + k) * kKvRampLength;
      for (int32_t i = 0; i < kKvRampLength; i++) {
        const int32_t position = (k & 1) ? kKvRampLength - 1 - i : i;
        start[position] = nearestEntry(ramp[i]);
      }
    }
  }
  KvBuildIntensityRamp(&ramp[0][0], -1.0f, 0.0f);
  for (int32_t i = 0; i < kKvRampLength; i++)
    rampBytes[kKvGreyRampOffset + i] = nearestEntry(ramp[i]);

  LevelBlend blends[kKvLightLevels];
  for (int32_t l = 0; l < kKvLightLevels; l++) blends[l] = levelBlend(levelPosition(l));
  for (int32_t c = 0; c < 256; c++) {
    const uint8_t display[3] = {kvDevicePalette.red[c], kvDevicePalette.green[c],
                                kvDevicePalette.blue[c]};
    uint8_t linear[3];
    KvGammaDecodeRgb(display, linear);
    for (int32_t l = 0; l < kKvLightLevels; l++) {
      uint8_t shaded[3];
      blendColour(blends[l], linear, shaded);
      kvShadeTable->bytes[l * 256 + c] = nearestEntry(shaded);
    }
  }

  // A fresh octree: the lookups above divided it along their paths.
  KvBuildGammaTables();
}

// ---------------------------------------------------------------------------
// The engine's own shade and ramp blocks
// ---------------------------------------------------------------------------

int32_t KvAllocShadeTables() {
  KvFreeShadeTables();
  // Zeroed, so that a table read before its first build is defined.
  ownShadeBlock = std::calloc(1, kKvShadeBlockBytes);
  if (!ownShadeBlock) return 0;
  kvShadeTable = reinterpret_cast<KvShadeTable*>(KvAlignTableBlock(ownShadeBlock));
  ownRampBlock = std::calloc(1, kKvColourRampBlockBytes);
  if (!ownRampBlock) return 0;
  kvColourRampTable = reinterpret_cast<KvColourRampTable*>(KvAlignTableBlock(ownRampBlock));
  return 1;
}

void KvFreeShadeTables() {
  std::free(ownShadeBlock);
  std::free(ownRampBlock);
  ownShadeBlock = nullptr;
  ownRampBlock = nullptr;
  kvShadeTable = nullptr;
  kvColourRampTable = nullptr;
}
