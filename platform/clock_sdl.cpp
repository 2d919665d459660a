// The SDL2 back-end of the clock: SDL's performance counter and its timer
// thread. Timer records live in a fixed table guarded by one lock, which the
// timer thread holds while it runs a callback, so that a stopped timer's
// callback can never run after clockStopTimer returns.
#include "platform/clock.h"

#ifdef LF_HAVE_SDL2

#include <SDL.h>

#include <mutex>

namespace {

struct SdlTimerSlot {
  ClockTimer id = 0;  // 0: free
  SDL_TimerID sdl = 0;
  ClockTimerCallback callback = nullptr;
  void* user = nullptr;
};

constexpr int kSlots = 32;
std::mutex lock;
SdlTimerSlot slots[kSlots];
ClockTimer nextId = 1;
int running = 0;

// The timer thread's call: param carries the id, which names the slot
// (id % kSlots) and tells a live timer from one since stopped.
Uint32 onSdlTimer(Uint32 interval, void* param) {
  auto id = ClockTimer(reinterpret_cast<uintptr_t>(param));
  std::lock_guard<std::mutex> hold(lock);
  SdlTimerSlot& s = slots[id % kSlots];
  if (s.id != id) return 0;
  s.callback(s.user);
  return interval;
}

bool sdlQueryFrequency(int64_t& frequency) {
  frequency = int64_t(SDL_GetPerformanceFrequency());
  return frequency > 0;
}

int64_t sdlReadCounter() { return int64_t(SDL_GetPerformanceCounter()); }

// SDL's timers run at millisecond resolution without a period to ask for.
bool sdlTimerCaps(uint32_t& smallest, uint32_t& largest) {
  smallest = 1;
  largest = 1000000;
  return true;
}

void sdlPeriod(uint32_t) {}

ClockTimer sdlStartTimer(uint32_t periodMs, ClockTimerCallback callback, void* user) {
  if (running == 0 && SDL_InitSubSystem(SDL_INIT_TIMER) != 0) return 0;
  std::unique_lock<std::mutex> hold(lock);
  SdlTimerSlot* free = nullptr;
  ClockTimer id = 0;
  // Ids whose slot is busy are skipped; 0 is never an id.
  for (int tries = 0; tries < 2 * kSlots && !free; tries++) {
    id = nextId++;
    if (id == 0) id = nextId++;
    if (slots[id % kSlots].id == 0) free = &slots[id % kSlots];
  }
  if (!free) {
    hold.unlock();
    if (running == 0) SDL_QuitSubSystem(SDL_INIT_TIMER);
    return 0;
  }
  free->id = id;
  free->callback = callback;
  free->user = user;
  free->sdl = SDL_AddTimer(periodMs, onSdlTimer, reinterpret_cast<void*>(uintptr_t(id)));
  if (!free->sdl) {
    *free = SdlTimerSlot{};
    hold.unlock();
    if (running == 0) SDL_QuitSubSystem(SDL_INIT_TIMER);
    return 0;
  }
  running++;
  return id;
}

void sdlStopTimer(ClockTimer timer) {
  SDL_TimerID sdl = 0;
  {
    std::lock_guard<std::mutex> hold(lock);
    SdlTimerSlot& s = slots[timer % kSlots];
    if (s.id != timer) return;
    sdl = s.sdl;
    s = SdlTimerSlot{};
    running--;
  }
  SDL_RemoveTimer(sdl);
  if (running == 0) SDL_QuitSubSystem(SDL_INIT_TIMER);
}

int32_t sdlRunningTimers() { return running; }

void sdlSleep(uint32_t ms) { SDL_Delay(ms ? ms : 1); }

const ClockBackend sdlClock = {
    "sdl",     sdlQueryFrequency, sdlReadCounter, sdlTimerCaps,     sdlPeriod,
    sdlPeriod, sdlStartTimer,     sdlStopTimer,   sdlRunningTimers, sdlSleep};

}  // namespace

const ClockBackend* const kSdlClock = &sdlClock;

#else

const ClockBackend* const kSdlClock = nullptr;

#endif
