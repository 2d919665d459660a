// The clock's front: the back-end choice and the checks every back-end
// shares.
#include "platform/clock.h"

#include "platform/backends.h"
#include "platform/system.h"

// Passes clock calls to one back-end, looked up afresh each time. A timer id means something only
// to the back-end that issued it, so switch back-ends only while no timer runs.
static const ClockBackend* chosen = nullptr;

static const ClockBackend& ops() {
  if (chosen) return *chosen;
  // A build without SDL2 has a null kSdlClock, so even the real family then falls back to the
  // headless clock.
  return platformFamily() == kPlatformReal && kSdlClock ? *kSdlClock : kHeadlessClock;
}

void clockUseBackend(const ClockBackend* backend) { chosen = backend; }

bool clockQueryFrequency(int64_t& frequency) {
  if (platformCallFails(kCallCounterFrequency)) return false;
  return ops().queryFrequency(frequency);
}

int64_t clockReadCounter() { return ops().readCounter(); }

bool clockTimerCaps(uint32_t& smallest, uint32_t& largest) {
  if (platformCallFails(kCallTimerCaps)) return false;
  return ops().timerCaps(smallest, largest);
}

void clockBeginPeriod(uint32_t milliseconds) { ops().beginPeriod(milliseconds); }
void clockEndPeriod(uint32_t milliseconds) { ops().endPeriod(milliseconds); }

ClockTimer clockStartTimer(uint32_t periodMs, uint32_t, ClockTimerCallback callback, void* user) {
  // The arguments are tested first, so a call refused for them never reaches platformCallFails.
  // The resolution is ignored.
  if (!callback || periodMs == 0 || platformCallFails(kCallTimerStart)) return 0;
  return ops().startTimer(periodMs, callback, user);
}

void clockStopTimer(ClockTimer timer) {
  if (timer) ops().stopTimer(timer);
}

int32_t clockRunningTimers() { return ops().runningTimers(); }
void clockSleep(uint32_t milliseconds) { ops().sleep(milliseconds); }
