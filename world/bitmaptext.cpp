// The bitmap text drawer and the glyph table.
#include "world/bitmaptext.h"

#include "shell/screen.h"

namespace {

// Maps character codes to glyph cells and draws or measures strings with them. The table is filled
// once from the character lists; drawBitmapText then looks up each byte, blits that cell from the
// font picture's single row and moves x on. Measuring takes the same loop without the blits, so
// both give the same width.
constexpr std::array<int8_t, 256> buildGlyphTable() {
  std::array<int8_t, 256> t{};
  // Zero is the glyph of '0', so unmapped codes need an explicit negative value.
  for (auto& g : t) g = -1;
  for (int c = '0'; c <= '9'; c++) t[size_t(c)] = int8_t(c - '0');
  for (int c = 'A'; c <= 'Z'; c++) {
    // Both cases share a glyph: 'C' and 'c' give 14.
    t[size_t(c)] = int8_t(12 + c - 'A');
    t[size_t(c - 'A' + 'a')] = int8_t(12 + c - 'A');
  }
  const char* punctuation = "-.,?!";
  for (int i = 0; punctuation[i]; i++) t[uint8_t(punctuation[i])] = int8_t(38 + i);
  t[uint8_t('"')] = t[uint8_t('\'')] = t[uint8_t('`')] = 43;
  const char* signs = "\\/;#[]=";
  for (int i = 0; signs[i]; i++) t[uint8_t(signs[i])] = int8_t(44 + i);
  t[uint8_t('*')] = 55;
  const char* more = "+_()^{}<>:|@$";
  for (int i = 0; more[i]; i++) t[uint8_t(more[i])] = int8_t(57 + i);
  t[uint8_t(' ')] = kGlyphSpace;
  // Code page 850's accented letters take their base letter's glyph.
  struct Fold {
    const uint8_t* codes;
    int count;
    char base;
  };
  constexpr uint8_t a[] = {0x83, 0x84, 0x85, 0x86, 0x8E, 0x8F, 0x92, 0xA0, 0xA6, 0xB5};
  constexpr uint8_t c[] = {0x80, 0x87};
  constexpr uint8_t e[] = {0x82, 0x88, 0x89, 0x8A, 0x90};
  constexpr uint8_t i[] = {0x8B, 0x8C, 0x8D, 0xA1, 0xD6};
  constexpr uint8_t n[] = {0xA4, 0xA5};
  constexpr uint8_t o[] = {0x93, 0x94, 0x95, 0x99, 0xA2, 0xA7, 0xE0};
  constexpr uint8_t u[] = {0x81, 0x96, 0x97, 0x9A, 0xA3, 0xE9};
  constexpr uint8_t y[] = {0x98};
  constexpr uint8_t question[] = {0xA8};
  constexpr uint8_t bang[] = {0xAD};
  const Fold folds[] = {{a, 10, 'A'}, {c, 2, 'C'}, {e, 5, 'E'}, {i, 5, 'I'},        {n, 2, 'N'},
                        {o, 7, 'O'},  {u, 6, 'U'}, {y, 1, 'Y'}, {question, 1, '?'}, {bang, 1, '!'}};
  // Runs last because it copies entries set above, '?' and '!' included.
  for (const Fold& f : folds)
    for (int k = 0; k < f.count; k++) t[f.codes[k]] = t[uint8_t(f.base)];
  return t;
}

}  // namespace

const std::array<int8_t, 256> glyphIndexTable = buildGlyphTable();

// The size follows the screen, not the font, so the caller's font picture must have cells of this
// size.
int32_t fontCellSize() { return viewHeight == 200 ? 8 : 16; }

int32_t drawBitmapText(const char* text, int32_t x, int32_t y, KvRaster* font, KvRaster* target,
                       int32_t flags) {
  if (!text) return 0;
  const bool measuring = (flags & kTextMeasure) != 0;
  const int32_t cell = fontCellSize();
  bool drawing = false;
  if (!measuring && font) {
    const BlitRect fontClip = {0, 0, KvGetRasterWidth(font), KvGetRasterHeight(font)};
    KvRaster* to = target ? target : viewportRaster;
    const BlitRect toClip =
        target ? BlitRect{0, 0, KvGetRasterWidth(target), KvGetRasterHeight(target)}
               : BlitRect{0, 0, viewWidth, viewHeight};
    // Without a font or a begun blit the loop still runs and the width is still returned.
    drawing = to && beginBlit(8, font, to, &fontClip, &toClip, 0) != 0;
  }
  const int32_t start = x;
  for (const char* p = text; *p; p++) {
    // The cast keeps codes from 0x80 up from becoming negative indexes where char is signed.
    const int8_t g = glyphIndexTable[uint8_t(*p)];
    if (g >= 0) {
      if (drawing) {
        if (flags & kTextKeyed)
          blitRectKeyed(g * cell, 0, x, y, cell, cell);
        else
          blitRect(g * cell, 0, x, y, cell, cell);
      }
    } else if (g == kGlyphSpace) {
      // With the full step below, a space nets 12 of 16 pixels, so "A 1" is 44 wide.
      x -= cell / 4;
    }
    x += cell;
  }
  if (drawing) endBlit();
  return x - start;
}
