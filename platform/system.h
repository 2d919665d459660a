// System services of the platform layer: the platform version, the
// run-time library loader, the choice of back-ends, the failure switches,
// message boxes, priority, named locks and calendar time.
#pragma once

#include <cstdint>

// The platform version word: major version in bits 0-7, minor in 8-15, bit
// 31 set for the Windows 95 family. This platform reports that family, 4.0.
uint32_t platformGetVersion();
// Tests may report another version; 0 restores the platform's own.
void platformSetVersion(uint32_t version);

// Optional libraries are never loaded from files: a library exists only when
// the program (or a test) registers it under its name, with its entry points.
struct PlatformExport {
  const char* name;
  void* address;
};
using PlatformLibrary = uintptr_t;  // 0 when absent; a present handle is 32 or more

void platformRegisterLibrary(const char* name, const PlatformExport* exports, int32_t count);
void platformUnregisterLibrary(const char* name);
// Names match without regard to case. The open-file error box is never shown.
PlatformLibrary platformLoadLibrary(const char* name);
void* platformGetProcAddress(PlatformLibrary library, const char* name);
int32_t platformFreeLibrary(PlatformLibrary library);
// Libraries loaded and not yet freed.
int32_t platformLoadedLibraries();

// ---------------------------------------------------------------------------
// Back-ends
// ---------------------------------------------------------------------------

// Every concern of the layer (screen and events, surfaces, clock, sound,
// joystick, datagrams, video) has a real back-end (SDL2, UDP, FFmpeg) and a
// headless twin. The family is chosen once: LF_PLATFORM ("sdl" or
// "headless") when it is set at the first use, else the build default; tests
// set it outright. A concern may also be pointed at one back-end of its own
// (datagramUseBackend and the like), as tests of the real sockets do.
enum PlatformFamily : int32_t { kPlatformHeadless = 0, kPlatformReal = 1 };
PlatformFamily platformFamily();
void platformSetFamily(PlatformFamily family);
// True when the real back-ends were built in (SDL2 found).
bool platformHasReal();

// ---------------------------------------------------------------------------
// Failure switches
// ---------------------------------------------------------------------------

// Calls that tests can make fail, whichever back-end serves them: the next
// count calls of the kind report failure as the back-end itself would.
enum PlatformCall : int32_t {
  kCallScreenOpen,
  kCallNamedLock,
  kCallCounterFrequency,
  kCallTimerCaps,
  kCallTimerStart,
  kCallSurfacesOpen,
  kCallDisplayMode,
  kCallSurfaceCreate,
  kCallSurfaceLock,
  kCallSurfaceBlit,
  kCallPaletteCreate,
  kCallSoundOpen,
  kCallSoundCreate,
  kCallSoundDuplicate,
  kCallSoundLock,
  kCallSoundPlay,
  kCallJoystickRead,
  kCallDatagramOpen,
  kCallDatagramSend,
  kCallDatagramReceive,
  kCallMovieOpen,
  kCallMovieDecode,
  kPlatformCallCount,
};
void platformFailCalls(PlatformCall call, int32_t count);
void platformClearFailures();
// True (and one failure used up) when the call is switched to fail.
bool platformCallFails(PlatformCall call);

// ---------------------------------------------------------------------------
// Host services
// ---------------------------------------------------------------------------

// Message box flags: the icon (only the error icon is used) and the answer.
constexpr uint32_t kMessageIconError = 0x10;
// Shows a modal message to the user; when no box can be shown the text goes
// to standard error. Returns once the user has closed it.
void platformMessageBox(const char* text, const char* caption, uint32_t flags);

// Process and main-thread priority: raised while the program is active,
// normal while it is not. Failing to raise it (no privilege) is not an error.
enum PlatformPriority : int32_t { kPriorityNormal = 0, kPriorityHigh = 1 };
void platformSetPriority(PlatformPriority priority);
PlatformPriority platformPriority();

// A named lock shared between processes of one user. Creating one that
// another process holds succeeds without owning it. Names are letters,
// digits, '.', '_' and '-' (at most 64); null for any other name.
struct PlatformLock;
PlatformLock* platformCreateNamedLock(const char* name, bool takeOwnership);
bool platformNamedLockOwned(const PlatformLock* lock);
void platformReleaseNamedLock(PlatformLock* lock);
void platformCloseNamedLock(PlatformLock* lock);

// Calendar time in whole seconds since 1970 (the headless clock's own
// calendar, which moves with its counter).
int64_t platformCalendarSeconds();
