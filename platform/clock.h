// Time: the high-resolution counter, periodic timers and sleeping.
//
// The counter counts at a fixed frequency from an arbitrary start. A
// periodic timer calls its callback on a thread of its own; the callback
// must do no more than bump an atomic counter. The timer service offers
// resolution periods between a smallest and a largest one, which a user
// begins before starting timers and ends after stopping them.
#pragma once

#include <cstdint>

// False when the machine has no counter.
bool clockQueryFrequency(int64_t& frequency);
int64_t clockReadCounter();

// The resolution periods offered, in milliseconds; false when the service
// cannot say (no timers can run then).
bool clockTimerCaps(uint32_t& smallest, uint32_t& largest);
void clockBeginPeriod(uint32_t milliseconds);
void clockEndPeriod(uint32_t milliseconds);

using ClockTimer = uint32_t;  // 0: none
using ClockTimerCallback = void (*)(void* user);
// A timer that calls callback(user) every period milliseconds; 0 when it
// cannot start. Once clockStopTimer returns, the callback runs no more.
ClockTimer clockStartTimer(uint32_t periodMs, uint32_t resolutionMs, ClockTimerCallback callback,
                           void* user);
void clockStopTimer(ClockTimer timer);
int32_t clockRunningTimers();

// Gives up the processor for about this long (at least 1 ms of real time on
// the real back-end; the headless clock moves on by as much instead).
void clockSleep(uint32_t milliseconds);

struct ClockBackend {
  const char* name;
  bool (*queryFrequency)(int64_t& frequency);
  int64_t (*readCounter)();
  bool (*timerCaps)(uint32_t& smallest, uint32_t& largest);
  void (*beginPeriod)(uint32_t milliseconds);
  void (*endPeriod)(uint32_t milliseconds);
  ClockTimer (*startTimer)(uint32_t periodMs, ClockTimerCallback callback, void* user);
  void (*stopTimer)(ClockTimer timer);
  int32_t (*runningTimers)();
  void (*sleep)(uint32_t milliseconds);
};
extern const ClockBackend kHeadlessClock;
extern const ClockBackend* const kSdlClock;  // null when built without SDL2
// Serves the clock from this back-end; null returns to the family's.
void clockUseBackend(const ClockBackend* backend);
