// Dither words, the division table and the log and exponent tables.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/rasteriser/tables.h"

namespace {

// ---------------------------------------------------------------------------
// Dither
// ---------------------------------------------------------------------------

TEST(DitherTables, Words) {
  struct Case {
    uint32_t leftToRight, rightToLeft, row;
  } cases[8] = {
      {0x08022002, 0x080220A8, 0x0C033003}, {0x08222882, 0x0822AA02, 0x0C333CC3},
      {0x0802A020, 0x0802A082, 0x0C03F030}, {0x0822AAA0, 0x08222820, 0x0C33FFF0},
      {0x0802200A, 0x080220A0, 0x0C03300F}, {0x0822288A, 0x0822AA0A, 0x0C333CCF},
      {0x0802A028, 0x0802A08A, 0x0C03F03C}, {0x0822AAA8, 0x08222828, 0x0C33FFFC},
  };
  for (int i = 0; i < 16; i++) {
    const Case& c = cases[i & 7];
    EXPECT_EQ(kvDitherTables.columnLeftToRight[i], c.leftToRight) << i;
    EXPECT_EQ(kvDitherTables.columnRightToLeft[i], c.rightToLeft) << i;
    EXPECT_EQ(kvDitherTables.rowLeftToRight[i], c.row) << i;
    EXPECT_EQ(kvDitherTables.rowRightToLeft[i], c.row) << i;
  }
}

TEST(DitherTables, FirstPixelByte) {
  KvSetDitherOrigin(0, 0);
  // x = 0, row word 0x0C033003: 0x02 XOR 0x03.
  EXPECT_EQ(KvStartSpanDither(kvDitherTables.column, 0, 0x0C033003) & 0xFF, 0x01u);
  struct Case {
    int32_t x;
    uint32_t row, expected;
  } cases[] = {
      {1, 0x0C333CC3, 0x08222882u ^ 0xC3},
      {9, 0x0C03F030, 0x08222882u ^ 0x30},  // x mod 8
      {7, 0x0C33FFFC, 0x0822AAA8u ^ 0xFC},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KvStartSpanDither(kvDitherTables.column, c.x, c.row), c.expected);
}

TEST(DitherTables, OriginOffsetsThePointers) {
  KvSetDitherOrigin(13, 6);
  EXPECT_EQ(kvDitherTables.column, kvDitherTables.columnLeftToRight + 5);
  EXPECT_EQ(kvDitherTables.columnReversed, kvDitherTables.columnRightToLeft + 5);
  EXPECT_EQ(kvDitherTables.row, kvDitherTables.rowLeftToRight + 6);
  EXPECT_EQ(kvDitherTables.rowReversed, kvDitherTables.rowRightToLeft + 6);
  // A span at x = 7 under that origin takes the word of column (5 + 7) mod 8.
  EXPECT_EQ(KvStartSpanDither(kvDitherTables.column, 7, 0), kvDitherTables.columnLeftToRight[4]);
  KvSetDitherOrigin(0, 0);
}

// Stepping a column word walks the pattern one column to the right, and a
// row word one row down: pixel k of a span shows column x + k's byte.
TEST(DitherTables, SteppingWalksThePattern) {
  for (int x = 0; x < 8; x++) {
    uint32_t column = kvDitherTables.columnLeftToRight[x];
    uint32_t row = kvDitherTables.rowLeftToRight[x];
    for (int k = 0; k < 8; k++) {
      EXPECT_EQ(column & 0xFF, kvDitherTables.columnLeftToRight[x + k] & 0xFF) << x << " " << k;
      EXPECT_EQ(row & 0xFF, kvDitherTables.rowLeftToRight[x + k] & 0xFF) << x << " " << k;
      column = KvStepDither(column);
      row = KvStepDither(row);
    }
  }
  // The mirrored table, indexed by a span's exclusive right end, starts with
  // the byte of the column just left of it.
  for (int x = 0; x < 8; x++)
    EXPECT_EQ(kvDitherTables.columnRightToLeft[x] & 0xFF,
              kvDitherTables.columnLeftToRight[(x + 7) & 7] & 0xFF)
        << x;
  EXPECT_EQ(KvStepDither(0x80000000u), 0x82000000u);  // a logical shift
}

// ---------------------------------------------------------------------------
// Division
// ---------------------------------------------------------------------------

class DivisionTableTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(KvInitDivisionTable(), 1); }
  void TearDown() override { KvFreeDivisionTable(); }
};

TEST_F(DivisionTableTest, Entries) {
  struct Case {
    int32_t n, d, expected;
  } cases[] = {
      {32, 1, 2097152},  {-32, 1, -2097152}, {1, 3, 21845},    {-1, 3, -21845},  // toward zero
      {-32, 3, -699050}, {32, 31, 67650},    {-5, 2, -163840}, {31, 7, 290230}, {-17, 31, -35939},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KvDivisionEntry(kvDivisionTable, c.n, c.d), c.expected) << c.n << " / " << c.d;
    EXPECT_EQ(kvDivisionTable->entry[(c.n + 32) * 32 + c.d], c.expected);
  }
  for (int32_t d = 1; d < 32; d++) EXPECT_EQ(KvDivisionEntry(kvDivisionTable, 0, d), 0) << d;
  for (int32_t n = -32; n <= 32; n++) EXPECT_EQ(kvDivisionTable->entry[(n + 32) * 32], 0) << n;
}

TEST_F(DivisionTableTest, FreeClearsThePointerAndInitReplaces) {
  KvDivisionTable* first = kvDivisionTable;
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(KvInitDivisionTable(), 1);  // frees the previous table
  ASSERT_NE(kvDivisionTable, nullptr);
  KvFreeDivisionTable();
  EXPECT_EQ(kvDivisionTable, nullptr);
  KvFreeDivisionTable();
}

// ---------------------------------------------------------------------------
// Log and exponent tables
// ---------------------------------------------------------------------------

class LogTablesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(KvBuildLogTables(), 1); }
  void TearDown() override { KvFreeLogTables(); }
};

TEST_F(LogTablesTest, LogTable) {
  for (int i = 0; i < 256; i++) EXPECT_EQ(kvLogTables.log[i], 0) << i;
  struct Case {
    int m, expected;
  } cases[] = {{0, 0}, {1, 2}, {64, 82}, {128, 150}, {255, 255}};
  for (const Case& c : cases) EXPECT_EQ(kvLogTables.log[256 + c.m], c.expected) << c.m;
  for (int m = 1; m < 256; m++) EXPECT_GE(kvLogTables.log[256 + m], kvLogTables.log[255 + m]) << m;
  // The span groups' reading: a mantissa without its leading one is an
  // octave down.
  for (int i = 0; i < 256; i++) EXPECT_EQ(kvLogTables.groupLog[i], -256) << i;
  for (int m = 0; m < 256; m++) EXPECT_EQ(kvLogTables.groupLog[256 + m], kvLogTables.log[256 + m]);
}

TEST_F(LogTablesTest, ExponentTable) {
  ASSERT_EQ(kvLogTables.exponent, kvLogTables.exponentBlock + 8192);
  struct Case {
    int32_t x;
    uint32_t expected;
  } cases[] = {
      {0, 16754533},                                             // just below 2^24
      {1, 16709230},       {255, 8399979},      {256, 8377266},  // just below 2^23
      {-256, 33509067},                                          // just below 2^25
      {3000, 4970},        {6143, 1},           {6144, 0},       // from here on the entries are 0
      {-2048, 0xFFA76580},  // the last entry that keeps all its bits
      {-2049, 0x0058D700},  // further left the high bits are lost
      {-2304, 0xFF4ECB00}, {-4000, 0x22D78000}, {-8191, 0},     {-8192, 0x80000000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kvLogTables.exponent[c.x], c.expected) << c.x;
    EXPECT_EQ(KvExponentEntry(&kvLogTables, c.x), c.expected) << c.x;
  }
  // One row of 256 entries halves the value.
  for (int32_t x = -2048; x < 2048; x += 97) {
    const double ratio = double(kvLogTables.exponent[x]) / double(kvLogTables.exponent[x + 256]);
    EXPECT_NEAR(ratio, 2.0, 1e-4) << x;  // shifts truncate
  }
}

TEST_F(LogTablesTest, EntriesPastTheTableReadZero) {
  // The block's last 256 words are not part of the table and read as 0.
  for (int32_t x = 7936; x < 8192; x++) EXPECT_EQ(kvLogTables.exponent[x], 0u) << x;
  for (int32_t x : {7935, 7936, 8191, 8192, 100000, 2147483647})
    EXPECT_EQ(KvExponentEntry(&kvLogTables, x), 0u) << x;
  // Below the table the first entry is read.
  EXPECT_EQ(KvExponentEntry(&kvLogTables, -8193), kvLogTables.exponent[-8192]);
  EXPECT_EQ(KvExponentEntry(&kvLogTables, -2147483647 - 1), kvLogTables.exponent[-8192]);
}

TEST_F(LogTablesTest, RebuildKeepsTheBlockAndFreeClearsIt) {
  uint32_t* block = kvLogTables.exponentBlock;
  ASSERT_EQ(KvBuildLogTables(), 1);
  EXPECT_EQ(kvLogTables.exponentBlock, block);
  EXPECT_EQ(KvFreeLogTables(), 1);
  EXPECT_EQ(kvLogTables.exponentBlock, nullptr);
  EXPECT_EQ(kvLogTables.exponent, nullptr);
}

}  // namespace
