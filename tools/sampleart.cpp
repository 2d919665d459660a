// The sample world's pictures: palette, textures, fonts, loading screens and
// the heads-up display's pictures.
#include "tools/sampleart.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The two ends of a ramp: buildPalette puts dark at shade 0 and light at shade 15 and blends the
// fourteen shades between them.
struct RampEnds {
  PaletteRgb dark, light;
};
// Ramps 0..7 fill entries 10..137, ramps 8..13 entries 138..233.
constexpr RampEnds kRamps[kRampCount] = {
    {{8, 8, 8}, {250, 250, 250}},        // grey
    {{18, 44, 10}, {150, 210, 90}},      // grass
    {{40, 34, 30}, {190, 180, 168}},     // rock
    {{120, 130, 150}, {252, 252, 255}},  // snow
    {{4, 16, 48}, {110, 170, 220}},      // water
    {{70, 54, 28}, {236, 218, 160}},     // sand
    {{60, 4, 0}, {255, 250, 200}},       // fire
    {{36, 20, 8}, {196, 150, 96}},       // wood
    {{70, 36, 20}, {250, 210, 170}},     // skin
    {{20, 26, 36}, {200, 214, 230}},     // metal
    {{30, 6, 44}, {220, 150, 250}},      // alien
    {{40, 0, 0}, {255, 120, 100}},       // paint
    {{4, 22, 12}, {80, 140, 90}},        // pine
    {{60, 90, 150}, {220, 236, 255}},    // sky
};

uint8_t rampBase(int32_t ramp) {
  // Ramps lie end to end, 16 entries apart: ramp 7 starts at 122 and ends at 137, ramp 8 starts at
  // 138, and ramp 13 starts at 218 and ends at 233, just below the accents. A ramp number outside
  // 0..13 would land on entries that belong to something else.
  return uint8_t(ramp < 8 ? 10 + 16 * ramp : 138 + 16 * (ramp - 8));
}

// Blends channel by channel, t = 0 giving a and t = 1 giving b, and rounds to the nearest value.
// Shade 1 of the grass ramp (t = 1/15) is 18 + 8.8, 44 + 11.07, 10 + 5.33, stored as 27, 55, 15.
PaletteRgb mix(const PaletteRgb& a, const PaletteRgb& b, double t) {
  PaletteRgb out;
  for (int i = 0; i < 3; i++)
    out[size_t(i)] = uint8_t(std::lround(a[size_t(i)] + (b[size_t(i)] - a[size_t(i)]) * t));
  return out;
}

// Four groups fill the table without a gap: 0..9 from low, 10..233 from the ramps, 234..245 from
// the accents and 246..255 from high. Pictures store these entry numbers, so moving a group
// recolours whatever was drawn with it.
std::array<PaletteRgb, 256> buildPalette() {
  std::array<PaletteRgb, 256> p{};
  const PaletteRgb low[10] = {{0, 0, 0},       {128, 0, 0},    {0, 128, 0},   {128, 128, 0},
                              {0, 0, 128},     {128, 0, 128},  {0, 128, 128}, {192, 192, 192},
                              {192, 220, 192}, {166, 202, 240}};
  const PaletteRgb high[10] = {{255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},
                               {0, 255, 0},     {255, 255, 0},   {0, 0, 255},     {255, 0, 255},
                               {0, 255, 255},   {255, 255, 255}};
  for (int i = 0; i < 10; i++) {
    p[size_t(i)] = low[i];
    p[size_t(246 + i)] = high[i];
  }
  // Dividing by 15 rather than 16 makes the last shade exactly the light end.
  for (int32_t r = 0; r < kRampCount; r++)
    for (int32_t s = 0; s < kRampShades; s++)
      p[size_t(rampBase(r) + s)] = mix(kRamps[r].dark, kRamps[r].light, s / 15.0);
  // The grey ramp holds the exact greys the game looks for.
  p[rampBase(kRampGrey) + 4] = {64, 64, 64};
  // These two assignments have to follow the ramp loop, which leaves 73 at shade 4 and 137 at
  // shade 8. The replacements 64 and 128 still lie between their neighbours (56 and 89, 121 and
  // 153), so the ramp keeps rising evenly enough for shading.
  p[rampBase(kRampGrey) + 8] = {128, 128, 128};
  // Entries 234..245: orange, amber and the accents of the display.
  const PaletteRgb accents[12] = {{255, 64, 0},   {255, 128, 0},   {0, 200, 200}, {0, 120, 120},
                                  {200, 200, 0},  {120, 120, 0},   {0, 180, 60},  {180, 40, 40},
                                  {90, 110, 140}, {140, 160, 190}, {40, 50, 70},  {230, 230, 210}};
  for (int i = 0; i < 12; i++) p[size_t(234 + i)] = accents[i];
  return p;
}

// rampColour keeps the shade within the ramp.
uint8_t shadeOf(SampleRamp ramp, double s) { return rampColour(ramp, int32_t(std::floor(s))); }

// Frames are stacked downwards in one tall picture, so the stride stays one texture side whatever
// the frame count. The mid-grey filling is what remains visible where a caller draws nothing, as
// for a name namedTexture does not know.
RasterModel blankTexture(int32_t frames) {
  RasterModel r;
  r.width = kTextureSide;
  r.height = kTextureSide * frames;
  r.depth = 8;
  r.stride = kTextureSide;
  r.pixels.assign(size_t(r.width) * size_t(r.height), rampColour(kRampGrey, 8));
  return r;
}

// Gives a writable reference into r.pixels, so callers assign to it directly. Row y of frame f is
// row f * kTextureSide + y of the whole picture. Nothing is checked here: frame must be below the
// count given to blankTexture, and x and y below kTextureSide.
uint8_t& texel(RasterModel& r, int32_t frame, int32_t x, int32_t y) {
  return r.pixels[size_t(frame * kTextureSide + y) * kTextureSide + size_t(x)];
}

// Two octaves of tileable noise.
double texNoise(int32_t x, int32_t y, uint32_t seed) {
  // The weights add up to 1, so the result stays in 0 up to, but not including, 1, and a shade of
  // a + n * b covers a to just under a + b. The second, finer octave has its own seed so that its
  // lattice does not repeat the first one's values.
  return 0.65 * sampleNoise(x, y, 16, kTextureSide, seed) +
         0.35 * sampleNoise(x, y, 4, kTextureSide, seed + 7);
}

}  // namespace

// The table is built on the first call and the same array is handed out afterwards, so the
// reference stays good for the rest of the run.
const std::array<PaletteRgb, 256>& samplePalette() {
  static const std::array<PaletteRgb, 256> palette = buildPalette();
  return palette;
}

// The clamp lets callers compute shades freely: bevel adds 4 or takes 3, and the flame runs past
// both ends. For a ramp based at 26, shade 20 gives 41 and shade -3 gives 26, instead of a colour
// of the neighbouring ramp.
uint8_t rampColour(SampleRamp ramp, int32_t shade) {
  return uint8_t(rampBase(ramp) + std::clamp(shade, 0, kRampShades - 1));
}

// A fixed mixing function in place of a random generator: the same cell and seed give the same
// value, so the pictures come out alike on each run. The casts to unsigned make negative
// coordinates and overflow wrap in a defined way.
uint32_t sampleHash(int32_t x, int32_t y, uint32_t seed) {
  uint32_t h = uint32_t(x) * 0x8DA6B343u ^ uint32_t(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
  // The shifts fold high bits down into the low ones, which matter because callers mask off low
  // bits, such as 0xFF or 0xFFFF.
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  h ^= h >> 15;
  return h;
}

double sampleNoise(double x, double y, int32_t cell, int32_t period, uint32_t seed) {
  // For the noise to tile, period must be a multiple of cell; it must also be no smaller than
  // cell, or cells becomes 0 and the remainders below divide by zero. A period of 128 with cells
  // of 32 gives 4 cells.
  const int32_t cells = period / cell;
  const double fx = x / cell, fy = y / cell;
  // floor, unlike a plain cast, rounds negative positions down, so the fractions below stay in
  // 0..1: a position of -0.25 lies in cell -1 with fraction 0.75.
  const int32_t ix = int32_t(std::floor(fx)), iy = int32_t(std::floor(fy));
  const double tx = fx - ix, ty = fy - iy;
  auto corner = [&](int32_t cx, int32_t cy) {
    // The remainder of a negative number is negative in C++, so cells is added and the remainder
    // taken again: with 4 cells, -1 becomes 3. Corner 4 becomes 0, so the right edge blends
    // towards the same value the left edge starts from.
    const int32_t wx = ((cx % cells) + cells) % cells, wy = ((cy % cells) + cells) % cells;
    return double(sampleHash(wx, wy, seed) & 0xFFFF) / 65536.0;
  };
  // Smoothed fractions have a slope of zero at both ends of a cell, which avoids visible creases
  // along the lattice lines. A fraction of 0.25 becomes 0.0625 * 2.5 = 0.15625.
  const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
  const double c00 = corner(ix, iy), c10 = corner(ix + 1, iy);
  const double c01 = corner(ix, iy + 1), c11 = corner(ix + 1, iy + 1);
  const double top = c00 + (c10 - c00) * sx;
  const double bottom = c01 + (c11 - c01) * sx;
  return top + (bottom - top) * sy;
}

// ---------------------------------------------------------------------------
// Textures
// ---------------------------------------------------------------------------

RasterModel terrainTexture(SampleTerrainTexture which) {
  // Water is the animated kind, with four frames; the others have a single one.
  const int32_t frames = which == kTerrainWater ? 4 : 1;
  RasterModel r = blankTexture(frames);
  for (int32_t f = 0; f < frames; f++)
    for (int32_t y = 0; y < kTextureSide; y++)
      for (int32_t x = 0; x < kTextureSide; x++) {
        // The seed depends on the kind but not on the frame. The four water frames therefore share
        // one grain, and between them just the ripple moves.
        const double n = texNoise(x, y, 11 + uint32_t(which));
        uint8_t c = 0;
        switch (which) {
          case kTerrainGrass:
            // With n below 1 this picks shades 5 to 9; the other kinds are read the same way, as a
            // base shade plus a spread.
            c = shadeOf(kRampGrass, 5 + n * 5);
            break;
          case kTerrainMeadow: {
            c = shadeOf(kRampGrass, 6 + n * 5);
            const uint32_t h = sampleHash(x, y, 91);
            // About 6 texels in 256 become flowers. Bit 8, which the test does not look at, then
            // chooses between yellow and red, so the choice does not depend on the test.
            if ((h & 0xFF) < 6)
              c = (h & 0x100) ? uint8_t(kColourYellow) : rampColour(kRampPaint, 12);
            break;
          }
          case kTerrainRock: {
            // The distance from 0.5 is small along the contour lines of a coarse noise, so the
            // narrow band 0.47..0.53 comes out as thin winding cracks rather than as spots.
            const double crack = std::fabs(sampleNoise(x, y, 32, kTextureSide, 5) - 0.5);
            c = shadeOf(kRampRock, crack < 0.03 ? 2 : 6 + n * 6);
            break;
          }
          case kTerrainSnow:
            c = shadeOf(kRampSnow, 10 + n * 6);
            break;
          case kTerrainWater: {
            // Ripples that move along x frame by frame, whole periods across
            // the texture so that it still tiles.
            const double ripple = std::sin(2 * kPi * (x * 2 + f * 32) / kTextureSide +
                                           3 * std::sin(2 * kPi * y / kTextureSide));
            // There are two waves across the texture, and a frame shifts them by as much as 16
            // texels of x. The four frames loop smoothly if their 4 * 32 steps are a whole
            // multiple of kTextureSide. The shades stay between 4 and 9.
            c = shadeOf(kRampWater, 6 + ripple * 1.5 + n * 2);
            break;
          }
          case kTerrainSand:
            c = shadeOf(kRampSand, 7 + n * 6);
            break;
          case kTerrainConcrete: {
            // One joint line at the low edge of each 32-texel slab is enough: the next slab, or
            // the next copy of the texture, supplies the line on the other side.
            const bool joint = x % 32 == 0 || y % 32 == 0;
            c = shadeOf(kRampGrey, joint ? 5 : 9 + n * 3);
            break;
          }
          case kTerrainScree:
            // The jump from rock shades 4..8 to snow shades 13..14 at n = 0.55 is meant to be
            // hard, giving separate patches instead of a blend.
            c = n > 0.55 ? shadeOf(kRampSnow, 11 + n * 4) : shadeOf(kRampRock, 4 + n * 8);
            break;
          default:
            break;
        }
        texel(r, f, x, y) = c;
      }
  return r;
}

// Indices 0..3 are mountain pieces and 4 upwards are sky pieces. The low two bits pick the variant
// within either group, so 5 is sky with variant 1.
RasterModel backdropTexture(int32_t index) {
  RasterModel r = blankTexture(1);
  const int32_t piece = index & 3;
  for (int32_t y = 0; y < kTextureSide; y++)
    for (int32_t x = 0; x < kTextureSide; x++) {
      // Dividing by the side less one puts the last column at exactly u = 1. sin(pi * u) then
      // vanishes at both edges, and the joins between pieces depend on that.
      const double u = x / double(kTextureSide - 1), v = y / double(kTextureSide - 1);
      uint8_t c;
      if (index >= 4) {
        // The sky from just above the mountains (v = 0) to high up (v = 1),
        // with drifting cloud. Every piece has the same edges, so that the
        // panorama joins whichever way a piece is turned.
        const double cloud =
            sampleNoise(x, y * 2, 32, 128, 3) +
            0.15 * std::sin(kPi * u) * (sampleNoise(x, y, 16, 128, uint32_t(5 + piece)) - 0.5);
        // The cloud noise common to the pieces uses one seed, and the part that differs is
        // multiplied by sin(pi * u), which removes it at the edges. Cloud is held back below v =
        // 0.2, so the strip next to the mountains stays plain sky.
        c = cloud > 0.68 && v > 0.2 ? shadeOf(kRampSnow, 12 + (cloud - 0.68) * 10)
                                    : shadeOf(kRampSky, 11.5 - v * 7);
      } else {
        // The horizon is at v = 1, the ridge rising towards v = 0. Every
        // piece's ridge comes down to the same height at both its edges, so
        // that pieces side by side, mirrored or not, join.
        const double envelope = std::sin(kPi * u);
        double jag = 0;
        for (int32_t k = 1; k <= 3; k++) {
          // The hash byte divided by 40 gives a phase from 0 to 6.375, about one full turn, so the
          // pieces get differently shaped peaks.
          const double phase = double(sampleHash(piece, k, 17) & 0xFF) / 40.0;
          // Three waves with 3, 5 and 7 half-periods across the piece are added with weights 1,
          // 1/2 and 1/3. The absolute value folds them into sharp creases, and jag stays at or
          // below about 1.83.
          jag += std::fabs(std::sin(kPi * (2 * k + 1) * u + phase)) / k;
        }
        // At both edges envelope is 0 and the ridge is 0.15 whatever the piece. In the middle it
        // can reach about 0.15 + 0.12 + 0.15 * 1.83 = 0.54 of the picture's height.
        const double ridge = 0.15 + envelope * (0.12 + 0.15 * jag);
        const double height = 1.0 - v;  // 0 at the horizon
        if (height < ridge) {
          const double below = ridge - height;
          const double n = texNoise(x, y, 23);
          // The order of the tests matters: snow follows the crest wherever it runs, even where
          // the ridge is low, and what lies deeper is divided by height into rock above and pines
          // below. The noise in both limits roughens the boundaries.
          if (below < 0.06 + 0.04 * n)
            c = shadeOf(kRampSnow, 11 + n * 4);
          else if (height > 0.12 + 0.1 * n)
            c = shadeOf(kRampRock, 4 + n * 5 + height * 4);
          else
            c = shadeOf(kRampPine, 2 + n * 4 + height * 10);
        } else {
          // At the top edge height is 1 and the value is 11.5, the same as the sky pieces have at
          // v = 0, so the two rows of the panorama meet without a step in colour. Changing one of
          // the two formulas calls for changing the other.
          c = shadeOf(kRampSky, 13 - height * 1.5);
        }
      }
      texel(r, 0, x, y) = c;
    }
  return r;
}

// Names are compared exactly, including case. The number of frames differs from name to name and
// shows in the height of the result; a name not listed yields one plain grey frame instead of an
// error.
RasterModel namedTexture(const std::string& name) {
  if (name == "hoop") {
    // The hoop's glow: dim, lit, and the warning colour.
    RasterModel r = blankTexture(3);
    const SampleRamp ramps[3] = {kRampWater, kRampFire, kRampPaint};
    for (int32_t f = 0; f < 3; f++)
      for (int32_t y = 0; y < kTextureSide; y++)
        for (int32_t x = 0; x < kTextureSide; x++) {
          const double band = 0.5 + 0.5 * std::cos(2 * kPi * y / 32.0);
          // band runs from 0 to 1 once in 32 rows, so the dim frame uses shades 5..11 and the
          // other two 9..15.
          texel(r, f, x, y) = shadeOf(ramps[f], (f == 0 ? 5 : 9) + band * 6);
        }
    return r;
  }
  if (name == "FLAME") {
    RasterModel r = blankTexture(1);
    // The flame cools down the picture by one shade in 8 rows, from the brightest at y = 0. At y =
    // 64 it is 7 plus up to 3 of noise. Values above 15 near the top are clamped by rampColour.
    for (int32_t y = 0; y < kTextureSide; y++)
      for (int32_t x = 0; x < kTextureSide; x++)
        texel(r, 0, x, y) = shadeOf(kRampFire, 15 - y / 8.0 + texNoise(x, y, 41) * 3);
    return r;
  }
  if (name == "traks") {
    // Tread plates a quarter of a plate further on in every frame.
    RasterModel r = blankTexture(4);
    for (int32_t f = 0; f < 4; f++)
      for (int32_t y = 0; y < kTextureSide; y++)
        for (int32_t x = 0; x < kTextureSide; x++) {
          // The pattern repeats after 16 rows and a frame moves it 4 rows towards y = 0: the rib
          // at rows 0..3 in frame 0 is at rows 12..15 in frame 1. Four frames make up one whole
          // plate, so the animation loops without a jump.
          const int32_t phase = (y + f * 4) % 16;
          const bool rib = phase < 4;
          const bool edge = x < 8 || x >= kTextureSide - 8;
          texel(r, f, x, y) = shadeOf(kRampMetal, edge ? 3 : rib ? 9 : 5);
        }
    return r;
  }
  if (name == "MANMAP3") {
    // Head at the top, then the body and the legs; one frame per kind of
    // human: worker, fighter, infected.
    RasterModel r = blankTexture(3);
    for (int32_t f = 0; f < 3; f++)
      for (int32_t y = 0; y < kTextureSide; y++)
        for (int32_t x = 0; x < kTextureSide; x++) {
          const double n = texNoise(x, y, 61);
          uint8_t c;
          if (y < 32) {
            c = f == 2 ? shadeOf(kRampGrass, 9 + n * 3) : shadeOf(kRampSkin, 9 + n * 3);
            // The eyes are two dark marks four rows high, repeated every 32 columns, so a face
            // appears several times round the texture.
            if (y >= 12 && y < 16 && (x % 32 == 10 || x % 32 == 20)) c = rampColour(kRampGrey, 0);
          } else if (y < 80) {
            const SampleRamp cloth = f == 0 ? kRampWater : f == 1 ? kRampPaint : kRampAlien;
            c = shadeOf(cloth, 7 + n * 4);
            // The fighter's cloth gets pine-coloured patches wherever a second, blockier noise is
            // high, over the red set just before.
            if (f == 1 && sampleNoise(x, y, 8, kTextureSide, 63) > 0.6) c = shadeOf(kRampPine, 6);
          } else {
            c = shadeOf(f == 1 ? kRampPine : kRampWood, 4 + n * 4);
          }
          texel(r, f, x, y) = c;
        }
    return r;
  }
  if (name == "hangar") {
    RasterModel r = blankTexture(1);
    for (int32_t y = 0; y < kTextureSide; y++)
      for (int32_t x = 0; x < kTextureSide; x++) {
        const bool seam = x % 32 == 0 || y % 64 == 0;
        // The hazard band covers rows 101..115. Adding x and y before dividing by 8 makes the bars
        // lean, and the band is chosen before the seams, so no seam crosses it.
        const bool stripe = y > 100 && y < 116 && ((x + y) / 8) % 2 == 0;
        texel(r, 0, x, y) = stripe ? uint8_t(kColourYellow)
                                   : shadeOf(kRampMetal, seam ? 3 : 8 + texNoise(x, y, 71) * 3);
      }
    return r;
  }
  if (name == "REDSTRIP") {
    RasterModel r = blankTexture(2);
    for (int32_t f = 0; f < 2; f++)
      for (int32_t y = 0; y < kTextureSide; y++)
        for (int32_t x = 0; x < kTextureSide; x++) {
          // Bands of 16 rows alternate between strip and dark ground. The ground is identical in
          // both frames, so switching frames changes just the strips: grey when off, red when on.
          const bool strip = (y / 16) % 2 == 0;
          texel(r, f, x, y) = strip ? (f ? shadeOf(kRampPaint, 10) : shadeOf(kRampGrey, 4))
                                    : shadeOf(kRampGrey, 2 + texNoise(x, y, 81) * 3);
        }
    return r;
  }
  if (name == "pterskin" || name == "pterarmour") {
    const bool armour = name == "pterarmour";
    RasterModel r = blankTexture(1);
    for (int32_t y = 0; y < kTextureSide; y++)
      for (int32_t x = 0; x < kTextureSide; x++) {
        const double n = texNoise(x, y, armour ? 97 : 93);
        // The sine passes through zero twice in 32 columns, and the small limit keeps a line of
        // roughly one texel at each crossing. The y term slants the lines. The armour variant
        // ignores them and patches metal and paint by noise instead.
        const bool vein = std::fabs(std::sin(2 * kPi * (x + y * 0.3) / 32.0)) < 0.08;
        texel(r, 0, x, y) = armour ? shadeOf(n > 0.5 ? kRampMetal : kRampPaint, 5 + n * 6)
                                   : shadeOf(kRampWood, (vein ? 3 : 6) + n * 5);
      }
    return r;
  }
  return blankTexture(1);
}

// ---------------------------------------------------------------------------
// Fonts and text
// ---------------------------------------------------------------------------

namespace {

// 5 by 7 glyph shapes: the character, then 35 cells row by row.
struct GlyphShape {
  char c;
  const char* rows;
};
// Cell k of row r is rows[r * 5 + k], and drawShape reads 35 cells without checking the length, so
// a shorter string would be read past its end. The order of entries is free, since glyphOf decides
// where a glyph goes in the font.
constexpr GlyphShape kGlyphShapes[] = {
    {'0', "01110100011001110101110011000101110"},  {'1', "00100011000010000100001000010001110"},
    {'2', "01110100010000100010001000100011111"},  {'3', "11111000100010000010000011000101110"},
    {'4', "00010001100101010010111110001000010"},  {'5', "11111100001111000001000011000101110"},
    {'6', "00110010001000011110100011000101110"},  {'7', "11111000010001000100010000100001000"},
    {'8', "01110100011000101110100011000101110"},  {'9', "01110100011000101111000010001001100"},
    {'A', "01110100011000111111100011000110001"},  {'B', "11110100011000111110100011000111110"},
    {'C', "01110100011000010000100001000101110"},  {'D', "11100100101000110001100011001011100"},
    {'E', "11111100001000011110100001000011111"},  {'F', "11111100001000011110100001000010000"},
    {'G', "01110100011000010111100011000101111"},  {'H', "10001100011000111111100011000110001"},
    {'I', "01110001000010000100001000010001110"},  {'J', "00111000100001000010000101001001100"},
    {'K', "10001100101010011000101001001010001"},  {'L', "10000100001000010000100001000011111"},
    {'M', "10001110111010110101100011000110001"},  {'N', "10001100011100110101100111000110001"},
    {'O', "01110100011000110001100011000101110"},  {'P', "11110100011000111110100001000010000"},
    {'Q', "01110100011000110001101011001001101"},  {'R', "11110100011000111110101001001010001"},
    {'S', "01111100001000001110000010000111110"},  {'T', "11111001000010000100001000010000100"},
    {'U', "10001100011000110001100011000101110"},  {'V', "10001100011000110001100010101000100"},
    {'W', "10001100011000110101101011010101010"},  {'X', "10001100010101000100010101000110001"},
    {'Y', "10001100011000101010001000010000100"},  {'Z', "11111000010001000100010001000011111"},
    {'-', "00000000000000011111000000000000000"},  {'.', "00000000000000000000000000110001100"},
    {',', "00000000000000000000011000010001000"},  {'?', "01110100010000100010001000000000100"},
    {'!', "00100001000010000100001000000000100"},  {'"', "01010010100101000000000000000000000"},
    {'\\', "00000100000100000100000100000100000"}, {'/', "00000000010001000100010001000000000"},
    {';', "00000011000110000000011000010001000"},  {'#', "01010010101111101010111110101001010"},
    {'[', "01110010000100001000010000100001110"},  {']', "01110000100001000010000100001001110"},
    {'=', "00000000001111100000111110000000000"},  {'*', "00000001001010101110101010010000000"},
    {'+', "00000001000010011111001000010000000"},  {'_', "00000000000000000000000000000011111"},
    {'(', "00010001000100001000010000010000010"},  {')', "01000001000001000010000100010001000"},
    {'^', "00100010101000100000000000000000000"},  {'{', "00010001000010001000001000010000010"},
    {'}', "01000001000010000010001000010001000"},  {'<', "00010001000100010000010000010000010"},
    {'>', "01000001000001000001000100010001000"},  {':', "00000011000110000000011000110000000"},
    {'|', "00100001000010000100001000010000100"},  {'@', "01110100011011110101101111000001110"},
    {'$', "00100011111010001110001011111000100"},
};

// The glyph number of a character in the game's font, -1 for none.
int32_t glyphOf(char c) {
  // The numbering is the layout of the font picture: digits at 0..9, letters at 12..37 with both
  // cases sharing a glyph, then 38..42, 43 for the quotes, 44..50, 55 and 57..69. The numbers
  // between these have no character here and their cells stay blank.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return 12 + (c - 'A');
  if (c >= 'a' && c <= 'z') return 12 + (c - 'a');
  static const char* const punctuation = "-.,?!";
  // strchr also finds the terminating zero, so without the test of c a zero character would be
  // taken for the glyph after the last one of the string.
  if (const char* p = std::strchr(punctuation, c); p && c) return int32_t(38 + (p - punctuation));
  if (c == '"' || c == '\'' || c == '`') return 43;
  static const char* const more = "\\/;#[]=";
  if (const char* p = std::strchr(more, c); p && c) return int32_t(44 + (p - more));
  if (c == '*') return 55;
  static const char* const rest = "+_()^{}<>:|@$";
  if (const char* p = std::strchr(rest, c); p && c) return int32_t(57 + (p - rest));
  return -1;
}

const char* shapeOf(char c) {
  // Lower case and the two single quote marks are folded as in glyphOf, so the table needs one
  // shape for them. A character without a shape, the space among them, gives nullptr, which
  // callers must check.
  if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  if (c == '\'' || c == '`') c = '"';
  for (const GlyphShape& g : kGlyphShapes)
    if (g.c == c) return g.rows;
  return nullptr;
}

// Clips the rectangle to the picture before writing, so drawing partly or wholly outside is
// harmless. drawShape and bevel do no checking of their own and rely on this.
void fill(ScreenPicture& p, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t c) {
  for (int32_t j = std::max(0, y); j < std::min(p.height, y + h); j++)
    for (int32_t i = std::max(0, x); i < std::min(p.width, x + w); i++) p.at(i, j) = c;
}

// Each set cell becomes a square of scale by scale pixels, making a shape 5 * scale wide and 7 *
// scale high. Clear cells are left alone, so what was drawn before shows through.
void drawShape(ScreenPicture& p, const char* rows, int32_t x, int32_t y, int32_t scale, uint8_t c) {
  for (int32_t r = 0; r < 7; r++)
    for (int32_t k = 0; k < 5; k++)
      if (rows[r * 5 + k] == '1') fill(p, x + k * scale, y + r * scale, scale, scale, c);
}

// Colour 0 is also the default key, so in a picture started with 0 the pixels left undrawn hold
// the key colour.
ScreenPicture blankPicture(int32_t width, int32_t height, uint8_t colour, uint32_t key = 0) {
  ScreenPicture p;
  p.width = width;
  p.height = height;
  p.key = key;
  p.pixels.assign(size_t(width) * size_t(height), colour);
  return p;
}

// A panel with a lit upper-left edge and a shaded lower-right edge.
void bevel(ScreenPicture& p, int32_t x, int32_t y, int32_t w, int32_t h, int32_t scale,
           SampleRamp ramp, int32_t shade) {
  // The order of the fills decides the corners: the dark edges come last and take the upper-right
  // and lower-left corners from the light ones. Shade 6 gives edges of 10 and 3; sums outside the
  // ramp are clamped by rampColour.
  fill(p, x, y, w, h, rampColour(ramp, shade));
  fill(p, x, y, w, scale, rampColour(ramp, shade + 4));
  fill(p, x, y, scale, h, rampColour(ramp, shade + 4));
  fill(p, x, y + h - scale, w, scale, rampColour(ramp, shade - 3));
  fill(p, x + w - scale, y, scale, h, rampColour(ramp, shade - 3));
}

}  // namespace

ScreenPicture fontPicture(int32_t cell) {
  // One more than the highest number glyphOf returns, 69. A character added beyond that needs a
  // larger count, or the loop below skips it.
  constexpr int32_t kGlyphs = 70;
  ScreenPicture p = blankPicture(kGlyphs * cell, cell, 0, 0);
  const int32_t scale = cell / 8;
  for (const GlyphShape& g : kGlyphShapes) {
    const int32_t n = glyphOf(g.c);
    if (n < 0 || n >= kGlyphs) continue;
    // A dark shadow one step down and right keeps the letters readable on
    // any picture.
    drawShape(p, g.rows, n * cell + 2 * scale, scale, scale, rampColour(kRampGrey, 2));
    // In units of scale the letter fills columns 1..5 and rows 0..6 of its cell of 8, and the
    // shadow columns 2..6 and rows 1..7, so neither touches the next glyph. The white goes on
    // after the shadow, which would otherwise cover parts of it.
    drawShape(p, g.rows, n * cell + scale, 0, scale, kColourWhite);
  }
  return p;
}

int32_t sampleTextWidth(const char* text, int32_t scale) {
  // A character takes five columns and one blank, the blank after the last one included: the 13
  // characters of "LANTERN FJORD" are 78 wide at scale 1. The step must match the one in
  // drawSampleText, or centred text shifts.
  return int32_t(std::strlen(text)) * 6 * scale;
}

void drawSampleText(ScreenPicture& picture, const char* text, int32_t x, int32_t y, int32_t scale,
                    uint8_t colour) {
  // Characters without a shape still move x on, which is how spaces work and why the width can be
  // taken from the length alone.
  for (; *text; text++, x += 6 * scale)
    if (const char* rows = shapeOf(*text)) drawShape(picture, rows, x, y, scale, colour);
}

// ---------------------------------------------------------------------------
// Loading screens
// ---------------------------------------------------------------------------

ScreenPicture loadingScreen(int32_t scale) {
  const int32_t w = 320 * scale, h = 200 * scale;
  ScreenPicture p = blankPicture(w, h, 0);
  const int32_t horizon = 124 * scale;
  // Mountains on both sides of the fjord, reflected in its water.
  auto ridgeAt = [scale](int32_t x) {
    // Working in unscaled columns gives the same mountains at each scale, merely drawn finer.
    const double u = double(x) / scale;
    // A dip centred on column 160: sides is 0.25 in the middle and close to 1 at the picture's
    // edges, which opens the fjord between the two slopes.
    const double sides = 1.0 - 0.75 * std::exp(-std::pow((u - 160) / 70.0, 2));
    double jag = 0;
    for (int32_t k = 1; k <= 4; k++) jag += std::fabs(std::sin(u * 0.011 * (2 * k + 1) + k)) / k;
    return scale * (20 + 55 * sides * (0.4 + 0.45 * jag));
  };
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) {
      const double ridge = ridgeAt(x);
      const double up = horizon - y;  // height above the water line
      const double n = sampleNoise(x, y, 8 * scale, 256 * scale, 5);
      uint8_t c;
      if (up > ridge) {
        // The sky brightens downwards, from shade 5 at the top towards 14 at the water line.
        c = shadeOf(kRampSky, 5 + 9.0 * y / horizon);
      } else if (up >= 0) {
        const double below = ridge - up;
        c = below < 6 * scale + 5 * scale * n ? shadeOf(kRampSnow, 11 + n * 4)
            : up > 14 * scale                 ? shadeOf(kRampRock, 5 + n * 5)
                                              : shadeOf(kRampPine, 3 + n * 4);
      } else {
        // The water mirrors the mountains, darker and rippled.
        const double depth = -up;
        // The ripple shifts the column whose ridge is mirrored by up to 2 * scale pixels,
        // differently from row to row. The clamp keeps that column inside the picture at the left
        // and right edges.
        const int32_t rx = std::clamp(x + int32_t(2 * scale * std::sin(y * 1.3 / scale)), 0, w - 1);
        // The mirrored ridge is cut to 70 percent of its height, and below it the water takes over
        // the reflected sky, growing darker with depth.
        c = depth < ridgeAt(rx) * 0.7
                ? shadeOf(kRampWater, 3 + n * 2 + depth / (20.0 * scale))
                : shadeOf(kRampWater, 8 - 4.0 * depth / (h - horizon) + n * 2);
      }
      p.at(x, y) = c;
    }
  // The title keeps to the top edge: the briefing is drawn below it, from
  // 16 lines down (32 on the larger screen).
  const char* title = "LANTERN FJORD";
  const int32_t big = scale;
  const int32_t tx = (w - sampleTextWidth(title, big)) / 2;
  drawSampleText(p, title, tx + scale, 4 * scale + scale, big, rampColour(kRampGrey, 2));
  drawSampleText(p, title, tx, 4 * scale, big, rampColour(kRampFire, 13));
  return p;
}

ScreenPicture loadingBar(int32_t scale) {
  // The size comes from loadingBarRect, so the picture cannot disagree with the place reserved for
  // it.
  const std::array<int32_t, 4> rect = loadingBarRect(scale);
  ScreenPicture p = blankPicture(rect[2], rect[3], 0);
  for (int32_t y = 0; y < p.height; y++)
    for (int32_t x = 0; x < p.width; x++) {
      const bool rim = y < scale || y >= p.height - scale || x < scale || x >= p.width - scale;
      p.at(x, y) = rim ? rampColour(kRampGrey, 13) : shadeOf(kRampFire, 6 + 8.0 * x / p.width);
    }
  return p;
}

std::array<int32_t, 4> loadingBarRect(int32_t scale) {
  return {40 * scale, 184 * scale, 240 * scale, 8 * scale};
}

ScreenPicture resultsScreen(int32_t scale) {
  const int32_t w = 320 * scale, h = 200 * scale;
  ScreenPicture p = blankPicture(w, h, 0);
  // A night sky over the fjord's far shore, darkest at the top, with the
  // northern lights hanging in rays across it and a few stars; the shore is
  // a low dark ridge along the bottom edge. Everything stays dark enough for
  // the font's white letters.
  auto shoreAt = [scale](int32_t x) {
    const double u = double(x) / scale;
    double jag = 0;
    for (int32_t k = 1; k <= 3; k++)
      jag += std::fabs(std::sin(u * 0.017 * (2 * k + 1) + 2 * k)) / k;
    // Unlike ridgeAt in loadingScreen this is a row counted from the top, not a height: a larger
    // jag gives a smaller row and so a higher shore, between about 173 and 186 before scaling.
    return scale * (186 - 7 * jag);
  };
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) {
      const double u = double(x) / scale, v = double(y) / scale;
      const double n = sampleNoise(x, y, 8 * scale, 256 * scale, 11);
      uint8_t c = shadeOf(kRampWater, 4.0 * v / 200 + 0.8 * n);
      // The curtain: rays along a band that sways across the sky, brightest
      // at its lower edge and fading upwards.
      const double edge = 64 + 12 * std::sin(u * 0.027) + 5 * std::sin(u * 0.091 + 1.0);
      const double above = edge - v;
      if (above >= 0 && above < 48) {
        const double ray = 0.5 + 0.5 * std::sin(u * 0.37 + 3 * std::sin(u * 0.043));
        const double glow = (1 - above / 48) * (1 - above / 48) * (0.35 + 0.65 * ray);
        // glow falls with the square of the distance above the edge and is weakened between the
        // rays. Below the threshold the night sky stays, which breaks the curtain into separate
        // rays with ragged tops.
        if (glow + 0.2 * n > 0.3) c = shadeOf(kRampGrass, 1 + 6 * glow + n);
      }
      // Hashing the unscaled position makes a star a whole block of scale by scale pixels, at the
      // same place on both sizes of screen.
      const uint32_t star = sampleHash(x / scale, y / scale, 23);
      // About 3 blocks in 1024 are stars. Bits 12 and 13, apart from the ten bits tested, choose
      // among shades 9..12.
      if (v < 120 && (star & 0x3FF) < 3) c = rampColour(kRampGrey, 9 + int32_t(star >> 12 & 3));
      // The shore comes last in the loop body so that it covers sky, curtain and stars alike.
      if (y >= shoreAt(x)) c = shadeOf(kRampRock, 1 + n * 2);
      p.at(x, y) = c;
    }
  // A thin frame around the figures and the table.
  const uint8_t rim = rampColour(kRampMetal, 6);
  fill(p, 6 * scale, 4 * scale, 308 * scale, scale, rim);
  fill(p, 6 * scale, 183 * scale, 308 * scale, scale, rim);
  fill(p, 6 * scale, 4 * scale, scale, 180 * scale, rim);
  fill(p, 313 * scale, 4 * scale, scale, 180 * scale, rim);
  return p;
}

// ---------------------------------------------------------------------------
// The heads-up display
// ---------------------------------------------------------------------------

namespace {

// "0" .. "9" and a dash, a glyph to each cell of 5 pixels (at scale s), on
// a dark ground: the display draws the cells opaque, and a ground of the
// key colour would leave holes in a keyed panel.
void digitCells(ScreenPicture& p, int32_t s, uint8_t colour) {
  fill(p, 0, 0, p.width, p.height, rampColour(kRampGrey, 1));
  const char* digits = "0123456789-";
  for (int32_t k = 0; k < 11; k++) {
    const char text[2] = {digits[k], 0};
    // The cells are 5 wide but drawSampleText steps by 6, so the characters are drawn one at a
    // time, each at its own position.
    drawSampleText(p, text, k * 5 * s, 0, s, colour);
  }
}

}  // namespace

// The position in the vector is the contract: picture number n of the comments below is element n
// - 1, nineteen in total. Adding one in the middle renumbers those after it.
std::vector<ScreenPicture> hudPictures(int32_t s) {
  std::vector<ScreenPicture> pictures;
  // The reference points into the vector, and the next add may move the pictures. Each block
  // therefore finishes drawing before another picture is added, and no reference is kept across
  // calls.
  auto add = [&](int32_t w, int32_t h) -> ScreenPicture& {
    pictures.push_back(blankPicture(w * s, h * s, 0));
    return pictures.back();
  };
  // 1 top strip: four stacked form variants of 49 lines.
  {
    ScreenPicture& p = add(320, 4 * 49);
    const int32_t panels[5][2] = {{0, 68}, {68, 56}, {124, 73}, {197, 56}, {252, 68}};
    for (int32_t v = 0; v < 4; v++)
      for (const auto& panel : panels) {
        // The slot panels are drawn opaque: their forms keep their height.
        const bool slots = panel[1] == 56;
        const int32_t height = slots ? 30 : panel[1] == 73 ? 36 : 49;
        // The panels other than the slots lose 2 lines per variant: the outer ones are 49, 47, 45
        // and 43 lines high. The lines below a panel stay 0, the key colour.
        bevel(p, panel[0] * s, v * 49 * s, panel[1] * s, (height - (slots ? 0 : v * 2)) * s, s,
              kRampMetal, 6 + v);
      }
  }
  // 2 radar and 3 gauges: four stacked variants of 81 lines.
  for (int32_t which = 0; which < 2; which++) {
    ScreenPicture& p = add(which == 0 ? 110 : 125, 4 * 81);
    for (int32_t v = 0; v < 4; v++) {
      bevel(p, 0, v * 81 * s, p.width, 81 * s, s, kRampMetal, 5 + v);
      if (which == 0) {
        const int32_t cx = 54 * s, cy = (v * 81 + 37) * s, r = 28 * s;
        for (int32_t y = -r; y <= r; y++)
          for (int32_t x = -r; x <= r; x++)
            if (x * x + y * y <= r * r)
              p.at(cx + x, cy + y) =
                  rampColour(kRampPine, x * x + y * y > (r - s) * (r - s) ? 12 : 2);
      } else {
        fill(p, 14 * s, (v * 81 + 30) * s, 66 * s, 10 * s, rampColour(kRampGrey, 1));
      }
    }
  }
  // 4 cockpit image.
  {
    ScreenPicture& p = add(234, 64);
    bevel(p, 0, 0, 32 * s, 64 * s, s, kRampMetal, 5);
    bevel(p, 32 * s, 0, 130 * s, 64 * s, s, kRampMetal, 6);
    bevel(p, 162 * s, 0, 72 * s, 64 * s, s, kRampMetal, 5);
  }
  // 5 box sheet: rows of empty, filled and selected boxes.
  {
    // 20 boxes at a spacing of 11 plus a border of 1 make the 221 columns, and 3 rows of them the
    // 34 lines.
    ScreenPicture& p = add(221, 34);
    const uint8_t shades[3] = {rampColour(kRampGrey, 4), rampColour(kRampWater, 10),
                               rampColour(kRampFire, 12)};
    for (int32_t row = 0; row < 3; row++)
      for (int32_t k = 0; k < 20; k++)
        fill(p, (1 + 11 * k) * s, (1 + 11 * row) * s, 10 * s, 10 * s, shades[row]);
  }
  // 6 icon sheet: weapon icons, then item icons, 40 by 26 each.
  {
    ScreenPicture& p = add(480, 52);
    for (int32_t row = 0; row < 2; row++)
      for (int32_t k = 0; k < 12; k++) {
        bevel(p, k * 40 * s, row * 26 * s, 40 * s, 26 * s, s, row ? kRampAlien : kRampPaint,
              6 + (k % 4));
        // A label of one digit tells the icons apart; the last two columns share the dash.
        const char label[2] = {char(k < 10 ? '0' + k : '-'), 0};
        drawSampleText(p, label, (k * 40 + 17) * s, (row * 26 + 9) * s, s,
                       rampColour(kRampGrey, 15));
      }
  }
  // 7 digit image: "0" .. "9" and a dash in cells of 5 pixels, so that two
  // digits fill the ten pixels the display leaves them.
  digitCells(add(55, 8), s, kAccentYellow);
  // 8 lamp (off, then lit), 9 frame, 10 saved bar, 11 lost bar.
  {
    ScreenPicture& p = add(22, 14);
    fill(p, 0, 0, 22 * s, 7 * s, rampColour(kRampGrey, 3));
    fill(p, 0, 7 * s, 22 * s, 7 * s, kAccentGreen);
  }
  bevel(add(63, 7), 0, 0, 63 * s, 7 * s, s, kRampGrey, 6);
  fill(add(63, 7), 0, 0, 63 * s, 7 * s, kAccentGreen);
  fill(add(63, 7), 0, 0, 63 * s, 7 * s, kAccentRed);
  // 12 speed segments: dark above, lit below.
  {
    ScreenPicture& p = add(32, 64);
    fill(p, 0, 0, 32 * s, 32 * s, rampColour(kRampGrey, 3));
    fill(p, 0, 32 * s, 32 * s, 32 * s, kAccentCyan);
  }
  // 13 energy bar (two bars), 14 hit points back (two layers).
  fill(add(54, 12), 0, 0, 54 * s, 12 * s, rampColour(kRampFire, 12));
  {
    ScreenPicture& p = add(35, 32);
    bevel(p, 0, 0, 35 * s, 16 * s, s, kRampGrey, 4);
    fill(p, 0, 16 * s, 35 * s, 16 * s, kAccentRed);
  }
  // 15 score font: ten digits 11 pixels apart.
  {
    ScreenPicture& p = add(110, 10);
    for (int32_t k = 0; k < 10; k++) {
      const char text[2] = {char('0' + k), 0};
      // The glyph starts 2 columns into its 11 and one line down, which leaves a margin on both
      // sides of its 5 columns.
      drawSampleText(p, text, (k * 11 + 2) * s, s, s, rampColour(kRampGrey, 15));
    }
  }
  // 16 minimum marker, 17 score strip, 18 score digits, 19 team sheet.
  fill(add(5, 6), 0, 0, 5 * s, 6 * s, kAccentYellow);
  bevel(add(136, 9), 0, 0, 136 * s, 9 * s, s, kRampMetal, 5);
  digitCells(add(55, 8), s, kAccentCyan);
  bevel(add(18, 9), 0, 0, 18 * s, 9 * s, s, kRampPaint, 8);
  return pictures;
}

// ---------------------------------------------------------------------------
// The map screen
// ---------------------------------------------------------------------------

ScreenPicture mapTitle(int32_t s) {
  ScreenPicture p = blankPicture(320 * s, 200 * s, 0);
  for (int32_t y = 0; y < p.height; y++)
    for (int32_t x = 0; x < p.width; x++)
      p.at(x, y) = shadeOf(kRampMetal, 2 + 2.0 * sampleNoise(x, y, 8 * s, 256 * s, 29));
  // The frame round the map rectangle (15, 12, 212 by 175).
  bevel(p, 11 * s, 8 * s, 220 * s, 183 * s, s, kRampMetal, 7);
  // bevel has filled the whole panel, so the map rectangle must be cleared after it. What is left
  // of the panel is a frame 4 units wide on each side.
  fill(p, 15 * s, 12 * s, 212 * s, 175 * s, 0);
  // The key of the markers beside it.
  bevel(p, 236 * s, 8 * s, 78 * s, 183 * s, s, kRampMetal, 5);
  drawSampleText(p, "MAP", 257 * s + s, 15 * s + s, 2 * s, rampColour(kRampGrey, 2));
  drawSampleText(p, "MAP", 257 * s, 15 * s, 2 * s, rampColour(kRampFire, 13));
  struct Key {
    const char* label;
    uint8_t colour;
  };
  const Key keys[] = {
      {"YOU", rampColour(kRampAlien, 12)},
      {"HUMANS", rampColour(kRampGrey, 15)},
      {"CREATURES", kAccentRed},
      {"FLYERS", rampColour(kRampPaint, 13)},
      {"SHIPS", kAccentAmber},
      {"ITEMS", kAccentYellow},
      {"EXIT", kAccentGreen},
  };
  // y counts unscaled lines and is multiplied when used. Seven entries 16 lines apart start at 42
  // and end with the one at 138, inside the panel.
  int32_t y = 42;
  for (const Key& k : keys) {
    // The swatch is 5 lines high and starts one line lower than its label, which centres it on the
    // 7 lines of the letters.
    fill(p, 242 * s, (y + 1) * s, 5 * s, 5 * s, k.colour);
    drawSampleText(p, k.label, 251 * s, y * s, s, rampColour(kRampGrey, 13));
    y += 16;
  }
  return p;
}

std::vector<ScreenPicture> mapLegends(int32_t s) {
  // Sizes as the map screen places them; each an L of the frame's metal
  // round its corner, keyed on 0 inside.
  const int32_t sizes[2][4][2] = {{{7, 11}, {6, 11}, {7, 10}, {6, 10}},
                                  {{14, 22}, {13, 22}, {14, 21}, {13, 21}}};
  std::vector<ScreenPicture> legends;
  for (int32_t corner = 0; corner < 4; corner++) {
    // These sizes are final pixels, not multiplied by s: the larger set is not simply twice the
    // smaller (6 goes with 13, 10 with 21). s must be 1 or 2, since it indexes the table directly.
    const int32_t w = sizes[s - 1][corner][0], h = sizes[s - 1][corner][1];
    ScreenPicture p = blankPicture(w, h, 0);
    // Bit 0 of the number means right and bit 1 bottom, so the legends come in the order upper
    // left, upper right, lower left, lower right.
    const bool right = corner & 1, bottom = corner & 2;
    const uint8_t light = rampColour(kRampFire, 12), dark = rampColour(kRampFire, 6);
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w; x++) {
        // Measuring from the corner's own outer edges lets one test draw all four: at the lower
        // right of a 6 by 10 legend, pixel (5, 9) has distances 0 and 0.
        const int32_t across = right ? w - 1 - x : x, down = bottom ? h - 1 - y : y;
        // The arms are 2 * s thick, light in the outer half and dark in the inner one; the
        // remaining pixels stay 0.
        if (across < 2 * s || down < 2 * s) p.at(x, y) = across < s || down < s ? light : dark;
      }
    legends.push_back(p);
  }
  return legends;
}
