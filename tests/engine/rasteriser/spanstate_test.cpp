// The span state's fixed-point helpers: wrapping, arithmetic shifts and
// 16-bit sign extension as the span code relies on them.
#include <gtest/gtest.h>

#include "engine/rasteriser/spanstate.h"

namespace {

TEST(SpanStateHelpers, IntegerPartRoundsTowardMinusInfinity) {
  struct Case {
    // The upper 16 bits hold the signed integer and the lower 16 a fraction that is always added,
    // so -1.5 is stored as -2 + 0.5, or 0xFFFE8000.
    uint32_t fixed;
    int32_t integer;
  } cases[] = {
      {0x00018000u, 1},      // 1.5
      {0xFFFE8000u, -2},     // -1.5
      {0xFFFFFFFFu, -1},     // just below 0
      {0x7FFFFFFFu, 32767},  //
      {0x80000000u, -32768},
  };
  for (const Case& c : cases) EXPECT_EQ(KvFixedInteger(c.fixed), c.integer) << std::hex << c.fixed;
  // The shift rounds down, -1.5 to -2, where the division -3 / 2 would give -1.
  EXPECT_EQ(KvShiftRightArithmetic(KvToPattern(-3), 1), -2);
  EXPECT_EQ(KvIntegerToFixed(-2), 0xFFFE0000u);
  EXPECT_EQ(KvFixedInteger(KvIntegerToFixed(-300)), -300);
}

TEST(SpanStateHelpers, StepsWrapInThirtyTwoBits) {
  KvSpanState s{};
  s.leftX = 0x7FFF0000u;  // 32767.0
  s.leftStep = KvIntegerToFixed(1);
  // 0x7FFF0000 + 0x00010000 is 0x80000000, whose upper half reads as -32768.
  s.leftX += s.leftStep;
  EXPECT_EQ(KvFixedInteger(s.leftX), -32768);
  s.depth = 0xFFFFFC00u;
  s.depthLineStep = 0x800u;
  // The full sum is 0x100000400; the carry out of bit 31 is dropped.
  s.depth += s.depthLineStep;
  EXPECT_EQ(s.depth, 0x400u);
}

TEST(SpanStateHelpers, SixteenBitValuesSignExtend) {
  struct Case {
    uint32_t in, out;
  } cases[] = {
      {0x00007FFFu, 0x00007FFFu}, {0x00008000u, 0xFFFF8000u},
      {0x0000FFFFu, 0xFFFFFFFFu}, {0x00017FFFu, 0x00007FFFu},  // only the low 16 bits count
      {0xFFFF0001u, 0x00000001u},
  };
  // Bit 15 alone decides the upper half: it is clear in 0x00017FFF, so the 1 above it is cleared.
  for (const Case& c : cases) EXPECT_EQ(KvSignExtend16(c.in), c.out) << std::hex << c.in;
}

}  // namespace
