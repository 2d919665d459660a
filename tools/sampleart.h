// The sample world's pictures, drawn in code: the palette, the textures of
// the terrain, the backdrop and the models, the bitmap fonts, the loading
// screens and the heads-up display's pictures. Everything is made from
// integer hashes and plain arithmetic, so the same bytes come out every run.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/modelwriter.h"

using PaletteRgb = std::array<uint8_t, 3>;

// Colour ramps of the palette, 16 shades each from dark to light.
enum SampleRamp : int32_t {
  kRampGrey,
  kRampGrass,
  kRampRock,
  kRampSnow,
  kRampWater,
  kRampSand,
  kRampFire,
  kRampWood,
  kRampSkin,
  kRampMetal,
  kRampAlien,
  kRampPaint,
  kRampPine,
  kRampSky,
  kRampCount,
};
constexpr int32_t kRampShades = 16;

// The palette: the fixed system colours in entries 0..9 and 246..255, the
// ramps between.
const std::array<PaletteRgb, 256>& samplePalette();
// The palette entry of a ramp's shade (0 darkest .. 15 lightest).
uint8_t rampColour(SampleRamp ramp, int32_t shade);
// Fixed entries the pictures use by name.
enum : uint8_t {
  kColourBlack = 0,
  kColourWhite = 255,
  kColourRed = 249,
  kColourGreen = 250,
  kColourYellow = 251,
  kColourBlue = 252,
  kColourMagenta = 253,
  kColourCyan = 254,
};

// Accents among the entries the game sets (10..245): the display's own
// colours, shown the same on every desktop (the fixed entries 0..9 and
// 246..255 are the desktop's).
enum : uint8_t {
  kAccentOrange = 234,
  kAccentAmber = 235,
  kAccentCyan = 236,
  kAccentYellow = 238,
  kAccentGreen = 240,
  kAccentRed = 241,
};

// An 8-bit picture of the screen layer: rows of palette indices and the
// colour key that stays transparent when it is blitted keyed.
struct ScreenPicture {
  int32_t width = 0;
  int32_t height = 0;
  uint32_t key = 0;
  std::vector<uint8_t> pixels;
  uint8_t& at(int32_t x, int32_t y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Integer hash of a lattice point and a seed.
uint32_t sampleHash(int32_t x, int32_t y, uint32_t seed);
// Value noise in [0, 1): lattice points every cell pixels, repeating every
// period pixels in both directions (period a multiple of cell).
double sampleNoise(double x, double y, int32_t cell, int32_t period, uint32_t seed);

// Textures: 128 texels wide, 128 texels tall per frame.
constexpr int32_t kTextureSide = 128;
enum SampleTerrainTexture : int32_t {
  kTerrainGrass,
  kTerrainMeadow,
  kTerrainRock,
  kTerrainSnow,
  kTerrainWater,  // four frames
  kTerrainSand,
  kTerrainConcrete,
  kTerrainScree,
  kTerrainTextureCount,
};
RasterModel terrainTexture(SampleTerrainTexture which);
// The eight backdrop textures: 0..3 the mountains at the horizon (the
// panorama's lowest bands), 4..7 the sky above them.
RasterModel backdropTexture(int32_t index);
// The named textures of the texture file and the models' own textures, by
// name ("hoop", "FLAME", "traks", "MANMAP3", "hangar", "REDSTRIP",
// "pterskin", "pterarmour"); frames follow one another downwards.
RasterModel namedTexture(const std::string& name);

// Bitmap fonts: one row of square glyph cells (8 or 16 pixels) in the game's
// glyph order, keyed on entry 0.
ScreenPicture fontPicture(int32_t cell);
// Text drawn with the font's shapes at a scale, into a picture.
void drawSampleText(ScreenPicture& picture, const char* text, int32_t x, int32_t y, int32_t scale,
                    uint8_t colour);
// Width in pixels of a text drawn at a scale.
int32_t sampleTextWidth(const char* text, int32_t scale);

// The loading screen (320 by 200 or 640 by 400), the full loading bar and
// the bar's rectangle on the screen.
ScreenPicture loadingScreen(int32_t scale);
ScreenPicture loadingBar(int32_t scale);
std::array<int32_t, 4> loadingBarRect(int32_t scale);
// The stage results' background (320 by 200 or 640 by 400).
ScreenPicture resultsScreen(int32_t scale);

// The heads-up display's 19 pictures in the order the overlay file holds
// them, at scale 1 (200-line screens) or 2.
std::vector<ScreenPicture> hudPictures(int32_t scale);

// The map screen's title (320 by 200 or 640 by 400): a frame round the map
// rectangle and, beside it, what the markers' colours mean. Then its four
// legends, the corners laid over the map's corners, keyed: top left, top
// right, bottom left, bottom right, at the map screen's sizes.
ScreenPicture mapTitle(int32_t scale);
std::vector<ScreenPicture> mapLegends(int32_t scale);
