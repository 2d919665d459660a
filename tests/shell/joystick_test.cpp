#include <gtest/gtest.h>

#include "shell/joystick.h"

namespace {

TEST(JoystickAxis, MapsTheRangeOntoMinusOneToOne) {
  struct Case {
    uint32_t position, minimum, maximum;
    double expected;
  };
  const Case cases[] = {
      {0, 0, 65535, -1.0},
      {65535, 0, 65535, 1.0},
      {32767, 0, 65535, -1.0 / 65535.0},
      {32768, 0, 65535, 1.0 / 65535.0},
      {150, 100, 200, 0.0},
      {100, 200, 100, 1.0},  // a range given high to low turns the axis round
      // Differences that would wrap in unsigned arithmetic stay exact.
      {0, 0, 0xFFFFFFFFu, -1.0},
      {0xFFFFFFFFu, 0, 0xFFFFFFFFu, 1.0},
      {10, 20, 30, -3.0},  // outside the range reaches beyond -1
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(joystickAxis(c.position, c.minimum, c.maximum), c.expected)
        << c.position << " on " << c.minimum << ".." << c.maximum;
}

TEST(JoystickAxis, AnEmptyRangeGivesTheCentre) {
  EXPECT_EQ(joystickAxis(0, 0, 0), 0.0);
  EXPECT_EQ(joystickAxis(500, 7, 7), 0.0);
  EXPECT_EQ(joystickAxis(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu), 0.0);
}

}  // namespace
