// Tables the span code steps through: the ordered-dither words, the division
// table of short edges and the log and exponent tables of the perspective
// spans.
#include <cmath>
#include <cstdlib>

#include "engine/rasteriser/tables.h"

// ---------------------------------------------------------------------------
// Dither
// ---------------------------------------------------------------------------

// Column words for x mod 8, walked left to right: stepping a word with
// KvStepDither yields the next column's low byte. The right-to-left words
// serve spans walked from their exclusive right end: the word at x holds the
// byte of column x - 1 first. Row words for y mod 8; both row tables hold
// the same words. Each table repeats its eight words so that a pointer
// offset by the viewport origin can be indexed by x mod 8.
// A row of eight words is one cycle of the dither.
// clang-format off
KvDitherTables kvDitherTables = {
    {0x08022002, 0x08222882, 0x0802A020, 0x0822AAA0, 0x0802200A, 0x0822288A, 0x0802A028, 0x0822AAA8,
     0x08022002, 0x08222882, 0x0802A020, 0x0822AAA0, 0x0802200A, 0x0822288A, 0x0802A028, 0x0822AAA8},
    {0x0C033003, 0x0C333CC3, 0x0C03F030, 0x0C33FFF0, 0x0C03300F, 0x0C333CCF, 0x0C03F03C, 0x0C33FFFC,
     0x0C033003, 0x0C333CC3, 0x0C03F030, 0x0C33FFF0, 0x0C03300F, 0x0C333CCF, 0x0C03F03C, 0x0C33FFFC},
    {0x080220A8, 0x0822AA02, 0x0802A082, 0x08222820, 0x080220A0, 0x0822AA0A, 0x0802A08A, 0x08222828,
     0x080220A8, 0x0822AA02, 0x0802A082, 0x08222820, 0x080220A0, 0x0822AA0A, 0x0802A08A, 0x08222828},
    {0x0C033003, 0x0C333CC3, 0x0C03F030, 0x0C33FFF0, 0x0C03300F, 0x0C333CCF, 0x0C03F03C, 0x0C33FFFC,
     0x0C033003, 0x0C333CC3, 0x0C03F030, 0x0C33FFF0, 0x0C03300F, 0x0C333CCF, 0x0C03F03C, 0x0C33FFFC},
    kvDitherTables.columnLeftToRight,
    kvDitherTables.rowLeftToRight,
    kvDitherTables.columnRightToLeft,
    kvDitherTables.rowRightToLeft,
};
// clang-format on

void KvSetDitherOrigin(int32_t viewportX, int32_t viewportY) {
  kvDitherTables.column = kvDitherTables.columnLeftToRight + (viewportX & 7);
  kvDitherTables.columnReversed = kvDitherTables.columnRightToLeft + (viewportX & 7);
  kvDitherTables.row = kvDitherTables.rowLeftToRight + (viewportY & 7);
  kvDitherTables.rowReversed = kvDitherTables.rowRightToLeft + (viewportY & 7);
}

// ---------------------------------------------------------------------------
// Division
// ---------------------------------------------------------------------------

KvDivisionTable* kvDivisionTable = nullptr;

int32_t KvInitDivisionTable() {
  KvFreeDivisionTable();
  auto* table = static_cast<KvDivisionTable*>(std::calloc(1, sizeof(KvDivisionTable)));
  if (!table) return 0;
  for (int32_t n = -32; n <= 32; n++)
    for (int32_t d = 1; d < kKvDivisionColumns; d++)
      table->entry[(n + 32) * kKvDivisionColumns + d] = (n * 65536) / d;  // truncates toward zero
  kvDivisionTable = table;
  return 1;
}

void KvFreeDivisionTable() {
  std::free(kvDivisionTable);
  kvDivisionTable = nullptr;
}

// ---------------------------------------------------------------------------
// Log and exponent tables
// ---------------------------------------------------------------------------

KvLogTables kvLogTables;

int32_t KvBuildLogTables() {
  // The mean base-2 logarithm of the mantissa 1.m over one step, in 1/256.
  for (int32_t m = 0; m < 256; m++) {
    kvLogTables.log[256 + m] =
        uint8_t(int32_t(128.0 * (std::log2((256.0 + m) / 256.0) + std::log2((257.0 + m) / 256.0))));
    kvLogTables.groupLog[m] = -256;
    kvLogTables.groupLog[256 + m] = kvLogTables.log[256 + m];
  }

  if (!kvLogTables.exponentBlock) {
    // Zeroed: the last 256 words are never filled and must read as 0.
    kvLogTables.exponentBlock =
        static_cast<uint32_t*>(std::calloc(kKvExponentBlockWords, sizeof(uint32_t)));
    if (!kvLogTables.exponentBlock) {
      kvLogTables.exponent = nullptr;
      return 0;
    }
  }
  kvLogTables.exponent = kvLogTables.exponentBlock + kKvExponentBlockWords / 2;

  // Entry e x 256 + f - 256 holds about 2^(24 - (x + 0.5)/256): the mean of
  // 2^24 x 2^(j/256) over one step, shifted by the octave e. Shifts left lose
  // their high bits, as in 32-bit arithmetic.
  for (int32_t f = 0; f < 256; f++) {
    const int32_t j = 256 - f;
    const double mean = 16777216.0 * (std::exp2((j - 1) / 256.0) + std::exp2(j / 256.0)) / 2.0;
    const uint32_t v = uint32_t(mean);  // below 2^25
    for (int32_t e = -31; e <= 31; e++) {
      const uint32_t entry = e > 0 ? v >> e : v << -e;
      kvLogTables.exponent[e * 256 + f - 256] = entry;
    }
  }
  return 1;
}

int32_t KvFreeLogTables() {
  std::free(kvLogTables.exponentBlock);
  kvLogTables.exponentBlock = nullptr;
  kvLogTables.exponent = nullptr;
  return 1;
}
