// What the fronts of the platform layer and their back-ends share inside
// the layer. Nothing outside platform/ includes this.
#pragma once

#include <cstdint>

// Each headless twin's return to its start state (headlessReset calls them).
void headlessResetClock();
void headlessResetScreen();
void headlessResetSound();
void headlessResetJoystick();
void headlessResetMovies();
void headlessResetSystem();

// The headless clock's calendar, which moves with its counter, and the time
// it has run in microseconds (for the datagram hub's delays).
int64_t headlessCalendarSeconds();
int64_t headlessElapsedMicroseconds();

// What the sound front tells its headless twin: the back-end in use and the
// output rate of the open device; a voice event for the twin's log; and the
// return of the mixer to its start state (the device closed).
struct SoundBackend;
const SoundBackend* soundActiveBackend();
uint32_t soundOutputRate();
void headlessNoteSound(const char* line);
void soundResetMixer();

// A checksum step over bytes (64-bit FNV-1a), for captures.
uint64_t platformChecksum(uint64_t hash, const void* bytes, uint64_t count);
constexpr uint64_t kChecksumStart = 0xcbf29ce484222325ull;

#ifdef LF_HAVE_SDL2
// Message boxes through SDL (false when none can be shown).
bool sdlMessageBox(const char* text, const char* caption, uint32_t flags);
#endif
