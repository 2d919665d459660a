// Platform version, the registry of optional libraries, the back-end family,
// the failure switches and the host services.
#include "platform/system.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/backends.h"
#include "platform/headless.h"

// Keeps host-side state for the process in file-level variables and answers platform calls from
// it. Message boxes, priority, named locks and calendar time branch on platformFamily, which
// settles on the real or the headless back-end at its first use. The headless branches work on
// records in memory, which headlessResetSystem clears. Libraries are entries of a table rather
// than files, and a library handle is a position in that table. The state has no mutex, so callers
// on several threads must do their own ordering.
static constexpr uint32_t kWindows95 = 0x80000004u;  // family bit, major 4, minor 0
// Zero means no override, so zero itself cannot be reported as a version.
static uint32_t reportedVersion = 0;

uint32_t platformGetVersion() { return reportedVersion ? reportedVersion : kWindows95; }
void platformSetVersion(uint32_t version) { reportedVersion = version; }

struct Library {
  std::string name;
  std::vector<std::string> exportNames;
  std::vector<void*> addresses;
  int32_t loads = 0;
};

// The table is built at its first use, so a static initialiser elsewhere can register a library
// whatever the order of initialisation.
static std::vector<Library>& libraries() {
  static std::vector<Library> all;
  return all;
}

static Library* findLibrary(const char* name) {
  for (auto& l : libraries())
    if (::strcasecmp(l.name.c_str(), name) == 0) return &l;
  return nullptr;
}

void platformRegisterLibrary(const char* name, const PlatformExport* exports, int32_t count) {
  // Removing the old entry first keeps names unique without regard to case. The new entry starts
  // with a load count of 0, whatever the old one had.
  platformUnregisterLibrary(name);
  Library l;
  l.name = name;
  for (int32_t i = 0; i < count; i++) {
    l.exportNames.push_back(exports[i].name);
    l.addresses.push_back(exports[i].address);
  }
  libraries().push_back(std::move(l));
}

void platformUnregisterLibrary(const char* name) {
  auto& all = libraries();
  for (size_t i = 0; i < all.size(); i++)
    if (::strcasecmp(all[i].name.c_str(), name) == 0) {
      all.erase(all.begin() + long(i));
      return;
    }
}

// Handles are the registry index plus 32, so that no present library has a
// handle below 32.
static Library* fromHandle(PlatformLibrary handle) {
  auto& all = libraries();
  // The test against 32 must come first, since the subtraction is unsigned and would wrap for
  // smaller handles. With two libraries, handle 33 gives index 1 and handle 34 is refused.
  if (handle < 32 || handle - 32 >= all.size()) return nullptr;
  return &all[handle - 32];
}

PlatformLibrary platformLoadLibrary(const char* name) {
  if (!name) return 0;
  Library* l = findLibrary(name);
  if (!l) return 0;
  // A load only raises this count; platformFreeLibrary lowers it again, and the entry stays
  // registered at 0.
  l->loads++;
  return PlatformLibrary(l - libraries().data()) + 32;
}

void* platformGetProcAddress(PlatformLibrary library, const char* name) {
  Library* l = fromHandle(library);
  if (!l || !name) return nullptr;
  // The two vectors run in parallel, so the index of a name is also that of its address. Unlike
  // library names, export names must match in case.
  for (size_t i = 0; i < l->exportNames.size(); i++)
    if (l->exportNames[i] == name) return l->addresses[i];
  return nullptr;
}

int32_t platformFreeLibrary(PlatformLibrary library) {
  Library* l = fromHandle(library);
  if (!l || l->loads == 0) return 0;
  l->loads--;
  return 1;
}

int32_t platformLoadedLibraries() {
  int32_t n = 0;
  for (auto& l : libraries()) n += l.loads;
  return n;
}

// ---------------------------------------------------------------------------
// Back-ends
// ---------------------------------------------------------------------------

#ifndef LF_DEFAULT_BACKEND
#define LF_DEFAULT_BACKEND "headless"
#endif

static bool familyChosen = false;
static PlatformFamily family = kPlatformHeadless;

bool platformHasReal() {
#ifdef LF_HAVE_SDL2
  return true;
#else
  return false;
#endif
}

PlatformFamily platformFamily() {
  if (!familyChosen) {
    // The environment is read once. An unset or empty value takes the build default, and a name
    // other than "sdl", or "sdl" without SDL2 built in, ends up headless.
    const char* name = std::getenv("LF_PLATFORM");
    if (!name || !*name) name = LF_DEFAULT_BACKEND;
    family = std::strcmp(name, "sdl") == 0 && platformHasReal() ? kPlatformReal : kPlatformHeadless;
    familyChosen = true;
  }
  return family;
}

void platformSetFamily(PlatformFamily f) {
  // Asking for the real family without SDL2 gives the headless one, so the code guarded by
  // LF_HAVE_SDL2 is not relied on.
  family = f == kPlatformReal && platformHasReal() ? kPlatformReal : kPlatformHeadless;
  familyChosen = true;
}

static bool headlessFamily() { return platformFamily() == kPlatformHeadless; }

// ---------------------------------------------------------------------------
// Failure switches
// ---------------------------------------------------------------------------

static int32_t failuresLeft[kPlatformCallCount];

void platformFailCalls(PlatformCall call, int32_t count) {
  if (call >= 0 && call < kPlatformCallCount) failuresLeft[call] = count;
}

void platformClearFailures() {
  for (auto& f : failuresLeft) f = 0;
}

bool platformCallFails(PlatformCall call) {
  // A count of zero or less means the call works normally. With a count of 2, the first two calls
  // return true and the third returns false.
  if (call < 0 || call >= kPlatformCallCount || failuresLeft[call] <= 0) return false;
  failuresLeft[call]--;
  return true;
}

// ---------------------------------------------------------------------------
// Message boxes
// ---------------------------------------------------------------------------

static std::vector<MessageBoxRecord> messageBoxes;

const std::vector<MessageBoxRecord>& headlessMessageBoxes() { return messageBoxes; }

void platformMessageBox(const char* text, const char* caption, uint32_t flags) {
  // Null must become an empty string before the std::string members of the record are built from
  // it, and before "%s" prints it.
  if (!text) text = "";
  if (!caption) caption = "";
  if (headlessFamily()) {
    // Kept for the tests, and said: a run without a window has no other way
    // to tell what stopped it.
    messageBoxes.push_back({text, caption, flags});
    std::fprintf(stderr, "%s: %s\n", caption, text);
    return;
  }
#ifdef LF_HAVE_SDL2
  // A box that could not be shown falls through to standard error, so the text is still reported.
  if (sdlMessageBox(text, caption, flags)) return;
#endif
  std::fprintf(stderr, "%s: %s\n", caption, text);
}

// ---------------------------------------------------------------------------
// Priority
// ---------------------------------------------------------------------------

static PlatformPriority priority = kPriorityNormal;

void platformSetPriority(PlatformPriority wanted) {
  if (wanted == priority) return;
  // The wish is stored whether or not the system grants it. platformPriority therefore reports
  // what was asked for, and repeating the same request costs no system call.
  priority = wanted;
  if (headlessFamily()) return;
  // Raising needs a privilege most users lack; the attempt is enough.
  errno = 0;
  (void)::setpriority(PRIO_PROCESS, 0, wanted == kPriorityHigh ? -5 : 0);
}

PlatformPriority platformPriority() { return priority; }

// ---------------------------------------------------------------------------
// Named locks
// ---------------------------------------------------------------------------

// The real lock is an advisory lock on a file in the user's runtime folder
// (or a per-user name in /tmp); the headless one lives in this process.
struct PlatformLock {
  std::string name;
  // Stays -1 for a headless lock, which is how the release and close code knows there is no file
  // to unlock or close.
  int fd = -1;
  bool owned = false;
};

static std::vector<PlatformLock*> headlessLocks;

static bool lockNameValid(const char* name) {
  if (!name || !*name) return false;
  size_t n = 0;
  for (const char* p = name; *p; p++, n++) {
    char c = *p;
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-';
    // The count is tested before it rises, so 64 characters pass and the 65th fails. The name
    // becomes part of a file path, and with no slash in the permitted set it cannot lead into
    // another folder.
    if (!ok || n >= 64) return false;
  }
  return name[0] != '.';
}

static bool headlessLockHeld(const std::string& name) {
  for (auto* l : headlessLocks)
    if (l->owned && ::strcasecmp(l->name.c_str(), name.c_str()) == 0) return true;
  return false;
}

static bool takeLock(PlatformLock* l) {
  if (headlessFamily()) {
    if (headlessLockHeld(l->name)) return false;
    // Ownership is by name, not by record: a second record with the same name is refused until the
    // first gives the lock up.
    return l->owned = true;
  }
  // LOCK_NB makes the attempt return at once instead of waiting for the holder. The lock belongs
  // to the open file, so a second open of the same path, even in this process, competes for it.
  return l->owned = l->fd >= 0 && ::flock(l->fd, LOCK_EX | LOCK_NB) == 0;
}

PlatformLock* platformCreateNamedLock(const char* name, bool takeOwnership) {
  // The name is checked first, so a bad name does not use up a switched failure.
  if (!lockNameValid(name) || platformCallFails(kCallNamedLock)) return nullptr;
  auto* l = new PlatformLock;
  l->name = name;
  if (headlessFamily()) {
    headlessLocks.push_back(l);
  } else {
    // Only an absolute runtime folder is accepted. The fallback puts the user id in the file name,
    // because /tmp is shared: "game" for user 1000 becomes /tmp/game-1000.lock.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string path =
        runtime && *runtime && runtime[0] == '/'
            ? std::string(runtime) + "/" + name + ".lock"
            : "/tmp/" + std::string(name) + "-" + std::to_string(::getuid()) + ".lock";
    // O_NOFOLLOW refuses a symbolic link in place of the file, and O_CLOEXEC keeps a started
    // program from inheriting the descriptor and with it the lock.
    l->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (l->fd < 0) {
      delete l;
      return nullptr;
    }
  }
  // The result is dropped on purpose: a lock held elsewhere still yields a record, and
  // platformNamedLockOwned tells the caller which case it is.
  if (takeOwnership) takeLock(l);
  return l;
}

bool platformNamedLockOwned(const PlatformLock* lock) { return lock && lock->owned; }

void platformReleaseNamedLock(PlatformLock* lock) {
  if (!lock || !lock->owned) return;
  if (lock->fd >= 0) ::flock(lock->fd, LOCK_UN);
  lock->owned = false;
}

void platformCloseNamedLock(PlatformLock* lock) {
  if (!lock) return;
  // Releasing comes before closing, while the descriptor is still valid. The lock file itself
  // stays on disk.
  platformReleaseNamedLock(lock);
  if (lock->fd >= 0) ::close(lock->fd);
  for (size_t i = 0; i < headlessLocks.size(); i++)
    if (headlessLocks[i] == lock) headlessLocks.erase(headlessLocks.begin() + long(i));
  delete lock;
}

// ---------------------------------------------------------------------------
// Calendar
// ---------------------------------------------------------------------------

int64_t platformCalendarSeconds() {
  if (headlessFamily()) return headlessCalendarSeconds();
  return int64_t(std::time(nullptr));
}

// Registered libraries, the reported version and the chosen family are left as they are.
void headlessResetSystem() {
  messageBoxes.clear();
  priority = kPriorityNormal;
  // Locks still open stay valid records; they only lose what they held.
  for (auto* l : headlessLocks) l->owned = false;
  platformClearFailures();
}
