// The frame clock and game time. Game time is counted in clock units of
// 1/12 second: once a frame the clock measures the real time since its
// previous measurement, turns it into units, caps it, and adds it to the
// game clock. It reads the platform's counter when there is one faster
// than 200 Hz, else a 200 Hz timer whose callback counts ticks. While a demo
// plays, the recorded deltas replace the measured ones, and the same tick
// counter paces the demo's frames.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/clock.h"

extern double gameClock;         // sum of the frame deltas, in clock units
extern float frameDelta;         // the current frame's delta, in clock units
extern float ticksPerClockUnit;  // counter counts (or timer ticks) per unit
// 200 Hz ticks, counted by the timer's callback on the timer's thread and
// read (and, during demo playback, set) by the main thread.
extern std::atomic<uint32_t> timerTicks;
extern ClockTimer clockTimer;  // the clock's own timer, 0 when the counter is used

// The values at entry: the clock at 0, a delta of 1.0, 200/12 ticks a unit,
// no counter reading, no timer.
void resetClock();
// Chooses the source: the counter when its frequency is above 200 Hz, else a
// 200 Hz timer. Non-zero on success; 0 when neither is available.
int32_t initClock();
// The clock units since the last measurement, the measurement not taken.
float pendingFrameDelta();
// Waits a millisecond at a time, kLeastFrameWaits times at most, until least
// clock units have passed since the last measurement; at once during a demo
// playback, whose deltas are recorded.
constexpr int32_t kLeastFrameWaits = 20;
void waitForLeastFrame(float least);
// Measures the frame's delta; unless peek, adds it to the game clock.
void stepClock(int32_t peek);
// Takes a measurement. With peek non-zero it only restarts the measuring
// interval (frameDelta keeps its value), except during demo playback, where
// every call takes the next recorded delta.
void measureFrameDelta(int32_t peek);
int32_t getTimerTicks();
// The timer callback: one more tick.
void onTimerTick();
// Starts a periodic timer at rate Hz whose callback is callback(); 0 on
// failure. The first user asks the timer service for its periods: when it
// offers none at 5 ms or finer, no timer starts; otherwise the period is
// the largest offered, at most 5 ms, begun for all users until the last
// stops.
using TimerCallback = void (*)();
ClockTimer startMultimediaTimer(TimerCallback callback, int32_t rate);
void stopMultimediaTimer(ClockTimer timer);
void stopClockTimer();
// Multimedia timers running, and the period begun for them.
int32_t multimediaTimerUsers();
uint32_t multimediaTimerPeriod();
// Whether the counter measures the frames.
bool clockUsesCounter();

// ---------------------------------------------------------------------------
// Demo playback
// ---------------------------------------------------------------------------

// While a demo plays, its player installs the reader of the demo stream's
// next f32 (false when the stream has none left: the last recorded delta
// then stays); null when no demo plays.
using DemoDeltaReader = bool (*)(float* delta);
void setDemoDeltaReader(DemoDeltaReader reader);
bool demoClockActive();
// The demo's pacing timer: the clock's own when it runs on one, else a
// 200 Hz timer of its own. False when no timer can run: the demo must then
// not start, for nothing would move its ticks on.
bool startDemoTimer();
void stopDemoTimer();
extern ClockTimer demoTimer;  // the demo's own timer, 0 when none (or the clock's is used)
// Waits until timerTicks has reached tick, then sets it to tick. The wait
// is bounded: it gives up after kDemoWaitLimitMs of sleeping (a dead timer,
// or a tick recorded far ahead), and returns false then.
constexpr uint32_t kDemoWaitLimitMs = 1000;
bool waitForDemoTick(uint32_t tick);
