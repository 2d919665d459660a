/*
 * Tests the platform services other than surfaces: message boxes, priority, named locks, timers,
 * the calendar and joysticks. The fixture names are aliases of Headless, so they group the tests
 * without changing the setup. Time on the headless clock is moved by the test through advancing,
 * sleeping or counter drift, which makes exact tick counts possible. The lock rules are a shared
 * function, run on the headless family and, where it is built in, on the real one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/joystick.h"
#include "tests/platform/headless_fixture.h"
#include "tests/support/tempdir.h"

namespace {

using System = Headless;

TEST_F(System, MessageBoxesAreRecordedAndSaid) {
  ::testing::internal::CaptureStderr();
  platformMessageBox("The engine did not open.", "Lantern Fjord", kMessageIconError);
  // Null text and a null caption count as empty, leaving just the separator on the line.
  platformMessageBox(nullptr, nullptr, 0);
  // Without a window the box is a line on standard error.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Lantern Fjord: The engine did not open.\n: \n");
  ASSERT_EQ(headlessMessageBoxes().size(), 2u);
  EXPECT_EQ(headlessMessageBoxes()[0].text, "The engine did not open.");
  EXPECT_EQ(headlessMessageBoxes()[0].caption, "Lantern Fjord");
  EXPECT_EQ(headlessMessageBoxes()[0].flags, kMessageIconError);
  EXPECT_EQ(headlessMessageBoxes()[1].text, "");
}

TEST_F(System, Priority) {
  EXPECT_EQ(platformPriority(), kPriorityNormal);
  platformSetPriority(kPriorityHigh);
  EXPECT_EQ(platformPriority(), kPriorityHigh);
  platformSetPriority(kPriorityNormal);
  EXPECT_EQ(platformPriority(), kPriorityNormal);
}

// A second holder of a name gets a lock that it does not own until the first
// lets go.
void lockRules() {
  PlatformLock* a = platformCreateNamedLock("LanternFjord", true);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(platformNamedLockOwned(a));
  // A name already held still gives a lock object, so callers must ask platformNamedLockOwned()
  // and not just test for nullptr.
  PlatformLock* b = platformCreateNamedLock("LanternFjord", true);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(platformNamedLockOwned(b));
  // Releasing gives up the ownership but not the object, which is still closed further down.
  platformReleaseNamedLock(a);
  EXPECT_FALSE(platformNamedLockOwned(a));
  platformCloseNamedLock(b);
  // The name is taken afresh after the release; the test does not rely on the earlier b becoming
  // the owner.
  b = platformCreateNamedLock("LanternFjord", true);
  EXPECT_TRUE(platformNamedLockOwned(b));
  platformCloseNamedLock(a);
  platformCloseNamedLock(b);
  // Names that are empty, contain a slash or a space, start with a dot or are too long are
  // refused.
  for (const char* bad : {"", "../escape", "a/b", ".hidden", "with space",
                          "0123456789012345678901234567890123456789012345678901234567890123456789"})
    EXPECT_EQ(platformCreateNamedLock(bad, true), nullptr) << bad;
}

TEST_F(System, NamedLocksHeadless) { lockRules(); }

TEST_F(System, NamedLocksOnTheHost) {
  if (!platformHasReal()) GTEST_SKIP() << "built without the real back-ends";
  TempDir dir;
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // The text is copied because setenv may invalidate the pointer that getenv returned.
  std::string keep = saved ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
  platformSetFamily(kPlatformReal);
  // An ASSERT that fails in lockRules() returns from that function only, so the family and the
  // variable are still put back below.
  lockRules();
  platformSetFamily(kPlatformHeadless);
  // The pointer decides, not the copy, since an unset variable and an empty one both leave keep
  // empty.
  if (saved)
    ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(System, FailureSwitchesCountDown) {
  platformFailCalls(kCallNamedLock, 2);
  EXPECT_EQ(platformCreateNamedLock("x", false), nullptr);
  EXPECT_EQ(platformCreateNamedLock("x", false), nullptr);
  PlatformLock* l = platformCreateNamedLock("x", false);
  EXPECT_NE(l, nullptr);
  platformCloseNamedLock(l);
  platformFailCalls(kCallScreenOpen, 1);
  EXPECT_FALSE(screenOpen(8, 8, 8, "t", "headless"));
  EXPECT_TRUE(screenOpen(8, 8, 8, "t", "headless"));
}

// ---------------------------------------------------------------------------
// The headless clock
// ---------------------------------------------------------------------------

using ManualClock = Headless;

// Timer callbacks here are lambdas without captures, so what they change lives at file scope.
// Tests must reset the counts before use.
int ticksA = 0, ticksB = 0;
ClockTimer selfStopping = 0;

TEST_F(ManualClock, CounterFrequencyAndCalendar) {
  int64_t f = 0;
  ASSERT_TRUE(clockQueryFrequency(f));
  EXPECT_EQ(f, 1000000);
  headlessSetCalendarBase(5000);
  EXPECT_EQ(platformCalendarSeconds(), 5000);
  headlessAdvanceMilliseconds(2500);
  // At 1,000,000 counts a second, 2500 ms are 2,500,000 counts. The calendar drops the fraction:
  // 5002.5 reads as 5002, and 5003.1 after the sleep as 5003.
  EXPECT_EQ(clockReadCounter(), 2500000);
  EXPECT_EQ(platformCalendarSeconds(), 5002);
  clockSleep(600);  // sleeping moves the headless clock on
  EXPECT_EQ(platformCalendarSeconds(), 5003);
  headlessSetCounterFrequency(0);
  EXPECT_FALSE(clockQueryFrequency(f));
  // The frequency is no longer 0 below, so the second failure comes from the switch.
  platformFailCalls(kCallCounterFrequency, 1);
  headlessSetCounterFrequency(10);
  EXPECT_FALSE(clockQueryFrequency(f));
}

TEST_F(ManualClock, DriftMovesTheCounterOnEachRead) {
  headlessSetCounterDrift(7);
  // The drift is added before the value is returned, so the first read gives 7 and not 0.
  EXPECT_EQ(clockReadCounter(), 7);
  EXPECT_EQ(clockReadCounter(), 14);
}

TEST_F(ManualClock, TimersTickAsTheCounterMoves) {
  ticksA = ticksB = 0;
  ClockTimer a = clockStartTimer(
      5, 5, [](void*) { ticksA++; }, nullptr);
  ClockTimer b = clockStartTimer(
      20, 5, [](void*) { ticksB++; }, nullptr);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(clockRunningTimers(), 2);
  headlessAdvanceMilliseconds(19);
  // In 19 ms the 5 ms timer ticks at 5, 10 and 15; the next millisecond brings both timers due at
  // 20.
  EXPECT_EQ(ticksA, 3);
  EXPECT_EQ(ticksB, 0);
  headlessAdvanceMilliseconds(1);
  EXPECT_EQ(ticksA, 4);
  EXPECT_EQ(ticksB, 1);
  // Fires each running timer twice whatever its period, so both counts go up by 2.
  headlessFireTimers(2);
  EXPECT_EQ(ticksA, 6);
  EXPECT_EQ(ticksB, 3);
  clockStopTimer(a);
  headlessAdvanceMilliseconds(100);
  EXPECT_EQ(ticksA, 6);
  // Only b still runs, and 100 ms at 20 ms a tick add 5 to its 3.
  EXPECT_EQ(ticksB, 8);
  clockStopTimer(b);
  EXPECT_EQ(clockRunningTimers(), 0);
  platformFailCalls(kCallTimerStart, 1);
  EXPECT_EQ(clockStartTimer(
                5, 5, [](void*) {}, nullptr),
            0u);
  EXPECT_EQ(clockStartTimer(
                0, 5, [](void*) {}, nullptr),
            0u);
}

TEST_F(ManualClock, ATimerMayStopItself) {
  ticksA = 0;
  // The handle is stored before the clock moves, so the callback finds it set when it stops its
  // own timer.
  selfStopping = clockStartTimer(
      1, 1,
      [](void*) {
        if (++ticksA == 3) clockStopTimer(selfStopping);
      },
      nullptr);
  headlessAdvanceMilliseconds(10);
  EXPECT_EQ(ticksA, 3);
  EXPECT_EQ(clockRunningTimers(), 0);
}

// ---------------------------------------------------------------------------
// The scripted joystick
// ---------------------------------------------------------------------------

using ScriptedJoystick = Headless;

TEST_F(ScriptedJoystick, ReadsTheScriptedSticks) {
  HeadlessStick s;
  s.x = 65535;
  s.y = 0;
  // This is the state that joystickRead() reports; the 4 in caps.buttons is a separate value, left
  // at its default.
  s.buttons = 5;
  s.xMin = 100;
  headlessSetSticks({s});
  ASSERT_TRUE(joystickOpen());
  EXPECT_EQ(joystickCount(), 1);
  JoystickCaps caps;
  ASSERT_TRUE(joystickGetCaps(0, caps));
  EXPECT_EQ(caps.xMin, 100u);
  EXPECT_EQ(caps.xMax, 65535u);
  EXPECT_EQ(caps.buttons, 4);
  JoystickPosition p;
  ASSERT_TRUE(joystickRead(0, p));
  EXPECT_EQ(p.x, 65535u);
  EXPECT_EQ(p.buttons, 5u);
  EXPECT_FALSE(joystickRead(1, p));
  EXPECT_FALSE(joystickGetCaps(1, caps));
  // Disconnected, or a failed read: the last position stays.
  s.connected = false;
  // The new x shows that a failed read does not touch p: it must still hold 65535.
  s.x = 1;
  headlessSetStick(0, s);
  EXPECT_FALSE(joystickRead(0, p));
  EXPECT_EQ(p.x, 65535u);
  s.connected = true;
  headlessSetStick(0, s);
  platformFailCalls(kCallJoystickRead, 1);
  EXPECT_FALSE(joystickRead(0, p));
  EXPECT_EQ(p.x, 65535u);
  // The switch is used up, so this read reaches the stick and delivers the x of 1.
  EXPECT_TRUE(joystickRead(0, p));
  EXPECT_EQ(p.x, 1u);
  joystickClose();
  EXPECT_EQ(joystickCount(), 0);
}

}  // namespace
