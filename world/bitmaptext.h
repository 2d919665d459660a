// Bitmap text: one font picture of square glyph cells in a row, and the
// table from character codes to glyphs that every screen's text shares.
#pragma once

#include <array>
#include <cstdint>

#include "engine/kv.h"

// Character code to glyph number; -2 is the space (three quarters of a
// cell), any other negative value draws nothing and takes a whole cell.
// Accented letters of code page 850 fold to their base letters.
extern const std::array<int8_t, 256> glyphIndexTable;
constexpr int8_t kGlyphSpace = -2;

// Glyph cells are 8 pixels on a 200-line screen and 16 on every other.
int32_t fontCellSize();

enum : int32_t {
  kTextKeyed = 1,    // the font's colour key stays transparent
  kTextMeasure = 2,  // nothing is drawn and no blit is begun
};

// Draws the text with its top-left corner at (x, y) into target (null: the
// viewport raster, which is what the screen shows) and returns the width it
// advanced.
int32_t drawBitmapText(const char* text, int32_t x, int32_t y, KvRaster* font, KvRaster* target,
                       int32_t flags);
