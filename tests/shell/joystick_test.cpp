/*
 * Checks how raw joystick positions become values from -1 to 1, and how sticks are opened and read
 * on the headless platform. The axis arithmetic is tested alone with plain numbers. The other
 * tests script a stick, call openJoystick to fill the global table, and then read by device index.
 * A stick can be scripted again between reads without reopening. Outputs are preset to
 * recognisable values, because a failed read leaves them as they were.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/headless.h"
#include "platform/system.h"

#include "shell/joystick.h"

namespace {

TEST(JoystickAxis, MapsTheRangeOntoMinusOneToOne) {
  struct Case {
    uint32_t position, minimum, maximum;
    double expected;
  };
  // Expected values follow 2 x (position - minimum) / (maximum - minimum) - 1. The range 0..65535
  // has no middle position, so 32767 and 32768 fall 1 / 65535 either side of 0; 10 on 20..30 gives
  // 2 x -10 / 10 - 1 = -3.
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

// The formula would divide by zero here, so the centre is returned whatever the position.
TEST(JoystickAxis, AnEmptyRangeGivesTheCentre) {
  EXPECT_EQ(joystickAxis(0, 0, 0), 0.0);
  EXPECT_EQ(joystickAxis(500, 7, 7), 0.0);
  EXPECT_EQ(joystickAxis(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu), 0.0);
}

// ---------------------------------------------------------------------------
// Reading the joystick through the platform's scripted sticks
// ---------------------------------------------------------------------------

class Joystick : public ::testing::Test {
 protected:
  void SetUp() override {
    platformSetFamily(kPlatformHeadless);
    headlessReset();
  }
  void TearDown() override {
    // The joystick table is global, so it is emptied before the scripted sticks are reset.
    closeJoystick();
    headlessReset();
  }
};

TEST_F(Joystick, PositionsOnThePointersScale) {
  struct Case {
    uint32_t x, y;
    float expectedX, expectedY;
  };
  const Case cases[] = {
      {0, 0, -1.0f, -1.0f},        // left, up
      {65535, 65535, 1.0f, 1.0f},  // right, down: y grows downwards
      {0, 65535, -1.0f, 1.0f},
  };
  headlessSetStick(0, HeadlessStick{});
  ASSERT_EQ(openJoystick(), 1);
  ASSERT_EQ(joystickTable.count, 1);
  for (const auto& c : cases) {
    HeadlessStick s;
    s.x = c.x;
    s.y = c.y;
    headlessSetStick(0, s);
    float x = 5, y = 5;
    uint32_t buttons = 99;
    readJoystick(0, &x, &y, &buttons);
    EXPECT_EQ(x, c.expectedX) << c.x;
    EXPECT_EQ(y, c.expectedY) << c.y;
    EXPECT_EQ(buttons, 0u);
  }
  // The centre of the range is within one step of 0.
  HeadlessStick centre;
  headlessSetStick(0, centre);
  float x = 5, y = 5;
  uint32_t buttons = 0;
  readJoystick(0, &x, &y, &buttons);
  EXPECT_LE(std::fabs(x), 2.0f / 65535.0f);
  EXPECT_LE(std::fabs(y), 2.0f / 65535.0f);
}

TEST_F(Joystick, ButtonsAreTheFirstFour) {
  HeadlessStick s;
  s.buttons = 0x3A;  // buttons 2, 4, 5 and 6
  s.buttonCount = 6;
  headlessSetStick(0, s);
  ASSERT_EQ(openJoystick(), 1);
  float x = 0, y = 0;
  uint32_t buttons = 0;
  readJoystick(0, &x, &y, &buttons);
  // 0x3A is 111010 in binary; keeping the low four bits leaves 1010, buttons 2 and 4.
  EXPECT_EQ(buttons, 0xAu);
}

TEST_F(Joystick, AFailedReadKeepsThePreviousValues) {
  HeadlessStick s;
  s.x = 65535;
  s.buttons = 1;
  headlessSetStick(0, s);
  ASSERT_EQ(openJoystick(), 1);
  float x = 0, y = 0;
  uint32_t buttons = 0;
  readJoystick(0, &x, &y, &buttons);
  ASSERT_EQ(x, 1.0f);
  s.connected = false;  // pulled out
  // A read that went through would now give -1, so an x still at 1 proves that the outputs were
  // not touched.
  s.x = 0;
  headlessSetStick(0, s);
  readJoystick(0, &x, &y, &buttons);
  EXPECT_EQ(x, 1.0f);
  EXPECT_EQ(buttons, 1u);
  s.connected = true;
  headlessSetStick(0, s);
  platformFailCalls(kCallJoystickRead, 1);
  readJoystick(0, &x, &y, &buttons);
  EXPECT_EQ(x, 1.0f);
  readJoystick(1, &x, &y, &buttons);  // no such device
  readJoystick(-1, &x, &y, &buttons);
  EXPECT_EQ(x, 1.0f);
  // The one forced failure is used up and the stick is connected, so the new position finally
  // arrives.
  readJoystick(0, &x, &y, &buttons);
  EXPECT_EQ(x, -1.0f);
}

TEST_F(Joystick, AnEmptyRangeReadsTheCentre) {
  HeadlessStick s;
  // Only the x range is empty; y must still be scaled as usual.
  s.xMin = s.xMax = 300;
  s.x = 17;
  s.y = 65535;
  headlessSetStick(0, s);
  ASSERT_EQ(openJoystick(), 1);
  float x = 5, y = 5;
  uint32_t buttons = 0;
  readJoystick(0, &x, &y, &buttons);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 1.0f);
}

TEST_F(Joystick, TheTableHoldsEveryDevice) {
  // Opening succeeds even with no stick attached; reads then find no device and leave their
  // outputs alone.
  ASSERT_EQ(openJoystick(), 1);  // none attached
  EXPECT_EQ(joystickTable.count, 0);
  float x = 3, y = 4;
  uint32_t buttons = 5;
  readJoystick(0, &x, &y, &buttons);
  EXPECT_EQ(x, 3.0f);
  HeadlessStick second;
  second.xMin = 100;
  second.xMax = 200;
  headlessSetSticks({HeadlessStick{}, second});
  // Opening again without closing rebuilds the table for the sticks now attached.
  ASSERT_EQ(openJoystick(), 1);
  ASSERT_EQ(joystickTable.count, 2);
  EXPECT_EQ(joystickTable.caps[1].xMin, 100u);
  EXPECT_EQ(joystickTable.caps[1].xMax, 200u);
  EXPECT_EQ(closeJoystick(), 1);
  EXPECT_EQ(joystickTable.count, 0);
  EXPECT_EQ(joystickTable.caps, nullptr);
}

}  // namespace
