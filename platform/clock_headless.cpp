// The clock's headless back-end: a manual counter whose timers tick, in
// order and on the calling thread, as a test moves it on.
#include <vector>

#include "platform/backends.h"
#include "platform/clock.h"
#include "platform/headless.h"

namespace {

// Simulates time with one shared record whose counter moves on when a test advances it, a sleep is
// asked for or a read drifts. These all pass through headlessAdvanceCounter, which runs the due
// callbacks before it returns. Calendar and elapsed time are worked out from the same counter, so
// they move with it. No lock guards the record, so its users must stay on one thread.
struct ManualTimer {
  ClockTimer id;
  int64_t period;   // counts
  int64_t nextDue;  // counter value of the next tick
  ClockTimerCallback callback;
  void* user;
};

struct ManualClock {
  int64_t frequency = 1000000;  // 0: no counter
  int64_t counter = 0;
  int64_t drift = 0;
  uint32_t smallest = 1, largest = 1000000;
  bool capsAvailable = true;
  int64_t calendarBase = 1000000000;
  std::vector<ManualTimer> timers;
  std::vector<uint32_t> periods;
  ClockTimer nextId = 1;
};

ManualClock manual;

// Time goes on at a million counts a second when the machine has no counter.
int64_t countsPerSecond() { return manual.frequency > 0 ? manual.frequency : 1000000; }

// Rounds down, but never below one count: tickDue adds the period to the due time, and a zero
// period would leave a timer due forever. At 100 counts a second, 5 ms comes to 0 and is raised to
// 1.
int64_t periodCounts(uint32_t ms) {
  int64_t counts = int64_t(ms) * countsPerSecond() / 1000;
  return counts > 0 ? counts : 1;
}

// Ticks every timer whose time has come, earliest first; a callback that
// stops a timer is allowed.
void tickDue() {
  // The list is searched again for each tick because a callback may add or erase timers and so
  // move the elements. A late timer catches up one period at a time: due at 10 with period 10 and
  // the counter at 35, it ticks three times and is next due at 40.
  for (;;) {
    ManualTimer* due = nullptr;
    for (auto& t : manual.timers)
      if (t.nextDue <= manual.counter && (!due || t.nextDue < due->nextDue)) due = &t;
    if (!due) return;
    // Must come before the call: the callback may stop this timer, leaving the pointer dangling,
    // or advance the counter, which would run the same tick again.
    due->nextDue += due->period;
    due->callback(due->user);
  }
}

bool manualQueryFrequency(int64_t& frequency) {
  if (manual.frequency <= 0) return false;
  frequency = manual.frequency;
  return true;
}

int64_t manualReadCounter() {
  // With a drift set, a mere read can run timer callbacks before it returns.
  if (manual.drift) headlessAdvanceCounter(manual.drift);
  return manual.frequency > 0 ? manual.counter : 0;
}

bool manualTimerCaps(uint32_t& smallest, uint32_t& largest) {
  if (!manual.capsAvailable) return false;
  smallest = manual.smallest;
  largest = manual.largest;
  return true;
}

void manualBeginPeriod(uint32_t ms) { manual.periods.push_back(ms); }

void manualEndPeriod(uint32_t ms) {
  // Searches from the newest and removes a single entry, so repeated begins of one length need as
  // many ends.
  for (size_t i = manual.periods.size(); i-- > 0;)
    if (manual.periods[i] == ms) {
      manual.periods.erase(manual.periods.begin() + long(i));
      return;
    }
}

ClockTimer manualStartTimer(uint32_t periodMs, ClockTimerCallback callback, void* user) {
  int64_t p = periodCounts(periodMs);
  ClockTimer id = manual.nextId++;
  manual.timers.push_back({id, p, manual.counter + p, callback, user});
  return id;
}

void manualStopTimer(ClockTimer timer) {
  for (size_t i = 0; i < manual.timers.size(); i++)
    if (manual.timers[i].id == timer) {
      manual.timers.erase(manual.timers.begin() + long(i));
      return;
    }
}

int32_t manualRunningTimers() { return int32_t(manual.timers.size()); }

void manualSleep(uint32_t ms) { headlessAdvanceMilliseconds(ms); }

}  // namespace

const ClockBackend kHeadlessClock = {"headless",       manualQueryFrequency, manualReadCounter,
                                     manualTimerCaps,  manualBeginPeriod,    manualEndPeriod,
                                     manualStartTimer, manualStopTimer,      manualRunningTimers,
                                     manualSleep};

void headlessSetCounterFrequency(int64_t frequency) {
  // Timers already running keep their period in counts, so a new frequency changes how many
  // milliseconds they last.
  manual.frequency = frequency < 0 ? 0 : frequency;
}

void headlessAdvanceCounter(int64_t counts) {
  if (counts <= 0) return;
  manual.counter += counts;
  tickDue();
}

void headlessAdvanceMilliseconds(int64_t milliseconds) {
  if (milliseconds > 0) headlessAdvanceCounter(milliseconds * countsPerSecond() / 1000);
}

int64_t headlessCounter() { return manual.counter; }
void headlessSetCounterDrift(int64_t countsPerRead) {
  manual.drift = countsPerRead < 0 ? 0 : countsPerRead;
}

void headlessSetTimerCaps(uint32_t smallest, uint32_t largest, bool available) {
  manual.smallest = smallest;
  manual.largest = largest;
  manual.capsAvailable = available;
}

void headlessFireTimers(int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    // A copy: a callback may stop its own timer.
    std::vector<ManualTimer> now = manual.timers;
    // Calls each timer whatever its due time, moving neither the counter nor the due times. A
    // timer started by a callback joins in the next round.
    for (auto& t : now) t.callback(t.user);
  }
}

int32_t headlessRunningTimers() { return manualRunningTimers(); }
std::vector<uint32_t> headlessTimerPeriods() { return manual.periods; }
void headlessSetCalendarBase(int64_t seconds) { manual.calendarBase = seconds; }
int64_t headlessCalendarSeconds() {
  return manual.calendarBase + manual.counter / countsPerSecond();
}

int64_t headlessElapsedMicroseconds() {
  // As a 64-bit integer the product would overflow once the counter passed about 9.2 million
  // million.
  return int64_t(double(manual.counter) * 1e6 / double(countsPerSecond()));
}

void headlessResetClock() {
  // Running timers vanish without a last tick and ids start again at 1, so an id kept from before
  // may come to name a new timer.
  manual = ManualClock{};
  clockUseBackend(nullptr);
}
