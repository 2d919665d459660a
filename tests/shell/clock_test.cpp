#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "platform/clock.h"
#include "platform/headless.h"
#include "shell/clock.h"

namespace {

class FrameClock : public ::testing::Test {
 protected:
  void SetUp() override {
    platformSetFamily(kPlatformHeadless);
    headlessReset();
    resetClock();
  }
  void TearDown() override {
    stopDemoTimer();
    stopClockTimer();
    setDemoDeltaReader(nullptr);
    EXPECT_EQ(multimediaTimerUsers(), 0);
    EXPECT_TRUE(headlessTimerPeriods().empty());
  }
};

TEST_F(FrameClock, StartValues) {
  EXPECT_EQ(gameClock, 0.0);
  EXPECT_EQ(frameDelta, 1.0f);
  EXPECT_EQ(ticksPerClockUnit, 200.0f / 12.0f);
  EXPECT_EQ(getTimerTicks(), 0);
}

TEST_F(FrameClock, CounterFramesInClockUnits) {
  headlessSetCounterFrequency(1200000);  // 100,000 counts a unit
  ASSERT_EQ(initClock(), 1);
  EXPECT_TRUE(clockUsesCounter());
  EXPECT_EQ(clockTimer, 0u);
  EXPECT_EQ(ticksPerClockUnit, 100000.0f);
  struct Case {
    int64_t counts;
    float delta;
  };
  const Case cases[] = {
      {100000, 1.0f},                   // 1/12 s
      {50000, 0.5f},   {600000, 6.0f},  // half a second
      {2400000, 8.0f},                  // 2 seconds: capped, not 24
      {800000, 8.0f},                   // exactly the cap
      {0, 0.0f},
  };
  double clock = 0.0;
  stepClock(1);
  for (const auto& c : cases) {
    headlessAdvanceCounter(c.counts);
    stepClock(0);
    EXPECT_EQ(frameDelta, c.delta) << c.counts;
    clock += double(c.delta);
    EXPECT_EQ(gameClock, clock);
  }
}

TEST_F(FrameClock, TicksPerUnitIsTheFrequencyTimesATwelfthInSinglePrecision) {
  headlessSetCounterFrequency(1193182);
  ASSERT_EQ(initClock(), 1);
  EXPECT_EQ(ticksPerClockUnit, float(1193182.0 * (1.0 / 12.0)));
  EXPECT_EQ(ticksPerClockUnit, 99431.8359375f);
}

TEST_F(FrameClock, FirstMeasurementRunsFromReadingZeroAndIsCapped) {
  headlessAdvanceCounter(1000000);  // the machine has run a second before the program
  ASSERT_EQ(initClock(), 1);
  stepClock(0);
  EXPECT_EQ(frameDelta, 8.0f);
  EXPECT_EQ(gameClock, 8.0);
}

TEST_F(FrameClock, PeekKeepsTheClockAndRestartsTheInterval) {
  headlessSetCounterFrequency(1200);
  ASSERT_EQ(initClock(), 1);
  stepClock(1);
  headlessAdvanceCounter(300);
  stepClock(0);
  ASSERT_EQ(frameDelta, 3.0f);
  ASSERT_EQ(gameClock, 3.0);
  headlessAdvanceCounter(500);  // a pause that must not count
  stepClock(1);
  EXPECT_EQ(frameDelta, 3.0f);
  EXPECT_EQ(gameClock, 3.0);
  headlessAdvanceCounter(200);
  stepClock(0);
  EXPECT_EQ(frameDelta, 2.0f);
  EXPECT_EQ(gameClock, 5.0);
}

TEST_F(FrameClock, FrequencyOfExactly200SelectsTheTimer) {
  struct Case {
    int64_t frequency;
    bool counter;
  };
  const Case cases[] = {{200, false}, {0, false}, {201, true}, {1000000, true}};
  for (const auto& c : cases) {
    headlessReset();
    resetClock();
    headlessSetCounterFrequency(c.frequency);
    ASSERT_EQ(initClock(), 1) << c.frequency;
    EXPECT_EQ(clockUsesCounter(), c.counter) << c.frequency;
    EXPECT_EQ(clockTimer != 0, !c.counter) << c.frequency;
    EXPECT_EQ(headlessRunningTimers(), c.counter ? 0 : 1) << c.frequency;
    if (!c.counter) {
      EXPECT_EQ(ticksPerClockUnit, 200.0f / 12.0f);
    }
    stopClockTimer();
  }
}

TEST_F(FrameClock, SeventeenTimerTicksGiveOnePointOhTwo) {
  headlessSetCounterFrequency(0);
  ASSERT_EQ(initClock(), 1);
  stepClock(1);
  headlessFireTimers(17);
  stepClock(0);
  EXPECT_EQ(frameDelta, 1.02f);
  // The timer runs every 5 ms on the clock: 85 ms are 17 more ticks.
  headlessAdvanceMilliseconds(85);
  EXPECT_EQ(getTimerTicks(), 34);
  stepClock(0);
  EXPECT_EQ(frameDelta, 1.02f);
  EXPECT_DOUBLE_EQ(gameClock, 2.0 * double(1.02f));
}

TEST_F(FrameClock, ANegativeDeltaIsNotCapped) {
  headlessSetCounterFrequency(0);
  ASSERT_EQ(initClock(), 1);
  timerTicks.store(100);
  stepClock(1);
  timerTicks.store(40);  // demo playback sets the counter back
  stepClock(0);
  EXPECT_EQ(frameDelta, float(-60.0 / double(200.0f / 12.0f)));
  EXPECT_LT(frameDelta, 0.0f);
}

TEST_F(FrameClock, TimerPeriodRules) {
  struct Case {
    uint32_t smallest, largest;
    bool available;
    uint32_t period;  // 0: no timer starts
  };
  const Case cases[] = {
      {1, 1000000, true, 5}, {1, 3, true, 3}, {5, 5, true, 5}, {6, 100, true, 0}, {1, 10, false, 0},
  };
  for (const auto& c : cases) {
    headlessReset();
    resetClock();
    headlessSetCounterFrequency(0);
    headlessSetTimerCaps(c.smallest, c.largest, c.available);
    EXPECT_EQ(initClock(), c.period ? 1 : 0) << c.smallest << ".." << c.largest;
    if (c.period) {
      EXPECT_EQ(multimediaTimerPeriod(), c.period);
      EXPECT_EQ(headlessTimerPeriods(), std::vector<uint32_t>{c.period});
    } else {
      EXPECT_EQ(clockTimer, 0u);
      EXPECT_TRUE(headlessTimerPeriods().empty());
    }
    stopClockTimer();
    EXPECT_TRUE(headlessTimerPeriods().empty());
  }
}

TEST_F(FrameClock, TheLastTimerUserEndsThePeriod) {
  ClockTimer a = startMultimediaTimer(onTimerTick, 200);
  ClockTimer b = startMultimediaTimer(onTimerTick, 100);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(multimediaTimerUsers(), 2);
  EXPECT_EQ(headlessTimerPeriods().size(), 1u);  // begun once for both
  headlessAdvanceMilliseconds(10);
  EXPECT_EQ(getTimerTicks(), 3);  // two at 5 ms, one at 10 ms
  stopMultimediaTimer(a);
  EXPECT_EQ(headlessTimerPeriods().size(), 1u);
  stopMultimediaTimer(b);
  EXPECT_TRUE(headlessTimerPeriods().empty());
}

TEST_F(FrameClock, NoCounterAndNoTimerFails) {
  headlessSetCounterFrequency(0);
  platformFailCalls(kCallTimerStart, 1);
  EXPECT_EQ(initClock(), 0);
  EXPECT_EQ(clockTimer, 0u);
  // The timer that did not start holds no period.
  EXPECT_EQ(multimediaTimerUsers(), 0);
  EXPECT_TRUE(headlessTimerPeriods().empty());
}

// The 200 Hz tick counter is a 32-bit word that wraps: a frame across the
// wrap measures the ticks it saw, 17 of them giving 17 x 12 / 200 = 1.02
// units, not a jump of 2^32 ticks capped to 8.0 units.
TEST_F(FrameClock, ATimerFrameAcrossTheCountersWrapIsMeasuredWhole) {
  headlessSetCounterFrequency(0);
  ASSERT_EQ(initClock(), 1);
  ASSERT_TRUE(waitForDemoTick(0xFFFFFFF6u));  // ten ticks short of the wrap
  stepClock(1);
  headlessFireTimers(17);
  EXPECT_EQ(getTimerTicks(), 7);
  stepClock(0);
  EXPECT_EQ(frameDelta, 1.02f);
  EXPECT_DOUBLE_EQ(gameClock, double(1.02f));
}

// ---------------------------------------------------------------------------
// Demo playback
// ---------------------------------------------------------------------------

std::deque<float> recorded;

bool readRecorded(float* delta) {
  if (recorded.empty()) return false;
  *delta = recorded.front();
  recorded.pop_front();
  return true;
}

TEST_F(FrameClock, DemoDeltasReplaceMeasuredOnesOnEveryStep) {
  headlessSetCounterFrequency(1200);
  ASSERT_EQ(initClock(), 1);
  recorded = {0.75f, 20.0f, -1.0f, 2.5f};
  setDemoDeltaReader(readRecorded);
  EXPECT_TRUE(demoClockActive());
  stepClock(1);  // the start of playback takes one delta too
  EXPECT_EQ(frameDelta, 0.75f);
  EXPECT_EQ(gameClock, 0.0);
  headlessAdvanceCounter(12000);  // ten seconds of real time do not count
  stepClock(0);
  EXPECT_EQ(frameDelta, 20.0f);  // no cap on recorded deltas
  stepClock(0);
  EXPECT_EQ(frameDelta, -1.0f);
  stepClock(0);
  EXPECT_EQ(frameDelta, 2.5f);
  // At the end of the stream the last delta stays.
  stepClock(0);
  EXPECT_EQ(frameDelta, 2.5f);
  EXPECT_DOUBLE_EQ(gameClock, 20.0 - 1.0 + 2.5 + 2.5);
}

TEST_F(FrameClock, AStreamAtItsEndKeepsTheDeltaItHad) {
  ASSERT_EQ(initClock(), 1);
  stepClock(1);
  headlessAdvanceCounter(250000);  // 3 units
  stepClock(0);
  recorded = {};
  setDemoDeltaReader(readRecorded);
  headlessAdvanceCounter(1000000);
  stepClock(0);
  EXPECT_EQ(frameDelta, 3.0f);
  // The demo over, the counter measures again.
  setDemoDeltaReader(nullptr);
  stepClock(1);
  headlessAdvanceCounter(125000);
  stepClock(0);
  EXPECT_EQ(frameDelta, 1.5f);
}

TEST_F(FrameClock, DemoTimerIsTheClocksOwnWhenItRunsOnOne) {
  headlessSetCounterFrequency(0);
  ASSERT_EQ(initClock(), 1);
  EXPECT_TRUE(startDemoTimer());
  EXPECT_EQ(demoTimer, 0u);
  EXPECT_EQ(headlessRunningTimers(), 1);
}

TEST_F(FrameClock, DemoDoesNotStartWithoutATimer) {
  ASSERT_EQ(initClock(), 1);  // on the counter
  platformFailCalls(kCallTimerStart, 1);
  EXPECT_FALSE(startDemoTimer());
  EXPECT_EQ(demoTimer, 0u);
  headlessSetTimerCaps(10, 100, true);  // nothing at 5 ms or finer
  EXPECT_FALSE(startDemoTimer());
}

TEST_F(FrameClock, DemoWaitsForItsTickAndSetsTheCounter) {
  ASSERT_EQ(initClock(), 1);
  ASSERT_TRUE(startDemoTimer());
  int64_t before = headlessCounter();
  EXPECT_TRUE(waitForDemoTick(10));
  EXPECT_EQ(getTimerTicks(), 10);
  // Ten ticks of 5 ms were waited for, a millisecond at a time.
  EXPECT_EQ(headlessCounter() - before, 50000);
  // A recorded tick below the counter does not wait; the counter goes back.
  timerTicks.store(40);
  before = headlessCounter();
  EXPECT_TRUE(waitForDemoTick(25));
  EXPECT_EQ(headlessCounter(), before);
  EXPECT_EQ(getTimerTicks(), 25);
}

TEST_F(FrameClock, EveryDemoWaitIsBounded) {
  ASSERT_EQ(initClock(), 1);
  // No timer runs: nothing would ever move the ticks on.
  EXPECT_FALSE(waitForDemoTick(100));
  EXPECT_EQ(getTimerTicks(), 100);
  // A tick recorded far ahead: the wait gives up after its limit.
  ASSERT_TRUE(startDemoTimer());
  int64_t before = headlessCounter();
  EXPECT_FALSE(waitForDemoTick(0x7FFFFFF0u));
  EXPECT_EQ(headlessCounter() - before, int64_t(kDemoWaitLimitMs) * 1000);
  EXPECT_EQ(getTimerTicks(), 0x7FFFFFF0);
}

TEST(FrameClockReal, TheSdlTimerTicksOnItsOwnThread) {
  if (!kSdlClock) GTEST_SKIP() << "built without SDL2";
  clockUseBackend(kSdlClock);
  resetClock();
  int64_t frequency = 0;
  ASSERT_TRUE(clockQueryFrequency(frequency));
  EXPECT_GT(frequency, 200);
  ASSERT_TRUE(startDemoTimer());
  // Bounded: two seconds at most for 5 ticks of 5 ms.
  for (int i = 0; i < 2000 && getTimerTicks() < 5; i++) clockSleep(1);
  EXPECT_GE(getTimerTicks(), 5);
  stopDemoTimer();
  EXPECT_EQ(clockRunningTimers(), 0);
  clockUseBackend(nullptr);
}

}  // namespace

namespace {

bool recordedDelta(float* delta) {
  *delta = 0.05f;
  return true;
}

// A frame waits until the least frame time has passed since the last
// measurement, a millisecond at a time and boundedly; a demo's frames, whose
// deltas are recorded, never wait.
TEST_F(FrameClock, AFrameWaitsOutTheLeastFrameTimeAndADemoFrameDoesNot) {
  struct Case {
    const char* name;
    int64_t frequency;  // 0: the 200 Hz timer
    int64_t beforeMs;   // real time the frame took already
    float least;
    bool demo;
    int64_t waitedMs;
  };
  const Case cases[] = {
      {"counter, a fast frame", 1000000, 2, 0.125f, false, 9},
      {"counter, long enough already", 1000000, 12, 0.125f, false, 0},
      {"timer, a fast frame: three ticks of 5 ms", 0, 0, 0.125f, false, 15},
      {"never longer than the bound", 1000000, 0, 8.0f, false, kLeastFrameWaits},
      {"a demo frame", 1000000, 0, 0.125f, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    headlessReset();
    resetClock();
    headlessSetCounterFrequency(c.frequency);
    ASSERT_EQ(initClock(), 1);
    stepClock(1);
    headlessAdvanceMilliseconds(c.beforeMs);
    if (c.demo) setDemoDeltaReader(recordedDelta);
    const int64_t start = headlessCounter();
    waitForLeastFrame(c.least);
    EXPECT_EQ((headlessCounter() - start) / 1000, c.waitedMs);
    if (!c.demo && c.waitedMs < kLeastFrameWaits) {
      EXPECT_GE(pendingFrameDelta(), c.least);
      stepClock(0);
      EXPECT_GE(frameDelta, c.least);
    }
    setDemoDeltaReader(nullptr);
    stopClockTimer();
  }
}

}  // namespace
