// The frame clock.
#include "shell/clock.h"

#include <bit>

// Turns readings of a counter, or ticks counted by a 200 Hz timer, into frame deltas and sums them
// into game time. initClock picks the source, and stepClock then measures once a frame against the
// previous reading. While a demo reader is installed, measuring switches to the ticks and the
// recorded delta replaces the result. Timers share one service period, begun by the first user and
// ended by the last.
double gameClock = 0.0;
float frameDelta = 1.0f;
// 200 ticks a second over 12 units a second gives about 16.67 ticks a unit.
float ticksPerClockUnit = 200.0f / 12.0f;
std::atomic<uint32_t> timerTicks{0};
ClockTimer clockTimer = 0;
ClockTimer demoTimer = 0;

namespace {

bool counterInUse = false;
int64_t lastCounter = 0;  // the reading at the previous measurement, 0 before the first
uint32_t lastTicks = 0;   // timerTicks at the previous measurement
int32_t timerUsers = 0;
uint32_t timerPeriod = 0;
DemoDeltaReader demoReader = nullptr;
float lastRecorded = 1.0f;  // the demo's last delta, kept when its stream runs out

// The multimedia timer calls the shell's callback, carried in user.
void callThrough(void* user) { reinterpret_cast<TimerCallback>(user)(); }

}  // namespace

void resetClock() {
  gameClock = 0.0;
  frameDelta = 1.0f;
  ticksPerClockUnit = 200.0f / 12.0f;
  timerTicks.store(0);
  counterInUse = false;
  lastCounter = 0;
  lastTicks = 0;
  demoReader = nullptr;
}

int32_t initClock() {
  int64_t frequency = 0;
  if (clockQueryFrequency(frequency) && frequency > 200) {
    counterInUse = true;
    // At 1,000,000 counts a second a unit is about 83,333 counts, so a frame of 1/60 second
    // measures 0.2 units.
    ticksPerClockUnit = float(double(frequency) * (1.0 / 12.0));
    return 1;
  }
  counterInUse = false;
  clockTimer = startMultimediaTimer(onTimerTick, 200);
  return clockTimer != 0;
}

void measureFrameDelta(int32_t peek) {
  if (counterInUse && !demoReader) {
    int64_t reading = clockReadCounter();
    if (!peek) frameDelta = float(double(reading - lastCounter) / double(ticksPerClockUnit));
    lastCounter = reading;
  } else {
    uint32_t now = timerTicks.load();
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFFE to 3 is 5 ticks.
    // The signed cast allows for waitForDemoTick setting the count back.
    auto d = int32_t(now - lastTicks);
    lastTicks = now;
    if (!peek) frameDelta = float(double(d) / double(ticksPerClockUnit));
  }
  // Compared as signed integers of the same bits: a negative delta is left
  // alone, and anything above 8.0 (a NaN or infinity too) becomes 8.0.
  if (std::bit_cast<int32_t>(frameDelta) > std::bit_cast<int32_t>(8.0f)) frameDelta = 8.0f;
  // This comes after the cap, so a recorded delta is used exactly as stored.
  if (demoReader) {
    float recorded;
    if (demoReader(&recorded)) lastRecorded = recorded;
    frameDelta = lastRecorded;
  }
}

float pendingFrameDelta() {
  if (counterInUse && !demoReader)
    return float(double(clockReadCounter() - lastCounter) / double(ticksPerClockUnit));
  return float(double(int32_t(timerTicks.load() - lastTicks)) / double(ticksPerClockUnit));
}

void waitForLeastFrame(float least) {
  if (demoReader) return;
  for (int32_t i = 0; i < kLeastFrameWaits && pendingFrameDelta() < least; i++) clockSleep(1);
}

void stepClock(int32_t peek) {
  measureFrameDelta(peek);
  if (!peek) gameClock += double(frameDelta);
}

int32_t getTimerTicks() { return int32_t(timerTicks.load()); }

void onTimerTick() { timerTicks.fetch_add(1); }

ClockTimer startMultimediaTimer(TimerCallback callback, int32_t rate) {
  // A rate above 1000 would make the whole-number interval 1000 / rate zero.
  if (!callback || rate <= 0 || rate > 1000) return 0;
  bool first = timerUsers == 0;
  if (first) {
    uint32_t smallest = 0, largest = 0;
    if (!clockTimerCaps(smallest, largest) || smallest > 5) return 0;
    timerPeriod = largest < 5 ? largest : 5;
    clockBeginPeriod(timerPeriod);
  }
  // The interval is in whole milliseconds: 200 Hz gives 5, and 300 Hz gives 3.
  ClockTimer t = clockStartTimer(uint32_t(1000 / rate), timerPeriod, callThrough,
                                 reinterpret_cast<void*>(callback));
  if (!t) {
    // A timer that did not start is no user: the period ends with the last.
    if (first) clockEndPeriod(timerPeriod);
    return 0;
  }
  timerUsers++;
  return t;
}

void stopMultimediaTimer(ClockTimer timer) {
  if (!timer) return;
  // The timer stops first, as the period must outlast the timers that run on it.
  clockStopTimer(timer);
  if (timerUsers > 0 && --timerUsers == 0) clockEndPeriod(timerPeriod);
}

void stopClockTimer() {
  if (!clockTimer) return;
  stopMultimediaTimer(clockTimer);
  clockTimer = 0;
}

int32_t multimediaTimerUsers() { return timerUsers; }
uint32_t multimediaTimerPeriod() { return timerPeriod; }
bool clockUsesCounter() { return counterInUse; }

void setDemoDeltaReader(DemoDeltaReader reader) {
  demoReader = reader;
  // Seeds the fallback, so a stream that is empty from the start leaves the present delta in
  // force.
  lastRecorded = frameDelta;
}
bool demoClockActive() { return demoReader != nullptr; }

bool startDemoTimer() {
  // A second timer on the same callback would count ticks at twice the rate.
  if (clockTimer) return true;
  if (!demoTimer) demoTimer = startMultimediaTimer(onTimerTick, 200);
  return demoTimer != 0;
}

void stopDemoTimer() {
  if (!demoTimer) return;
  stopMultimediaTimer(demoTimer);
  demoTimer = 0;
}

bool waitForDemoTick(uint32_t tick) {
  bool reached = true;
  // The signed difference keeps the comparison right across a wrap of the tick count.
  for (uint32_t waited = 0; int32_t(timerTicks.load() - tick) < 0; waited++) {
    if (waited >= kDemoWaitLimitMs || (!clockTimer && !demoTimer)) {
      reached = false;
      break;
    }
    clockSleep(1);
  }
  // Runs after a failed wait too, and sets the count back when it had passed the tick, so playback
  // goes on from the recorded position.
  timerTicks.store(tick);
  return reached;
}
