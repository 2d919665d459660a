// Platform version and the registry of optional libraries.
#include "platform/system.h"

#include <strings.h>

#include <string>
#include <vector>

static constexpr uint32_t kWindows95 = 0x80000004u;  // family bit, major 4, minor 0
static uint32_t reportedVersion = 0;

uint32_t platformGetVersion() { return reportedVersion ? reportedVersion : kWindows95; }
void platformSetVersion(uint32_t version) { reportedVersion = version; }

struct Library {
  std::string name;
  std::vector<std::string> exportNames;
  std::vector<void*> addresses;
  int32_t loads = 0;
};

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
  if (handle < 32 || handle - 32 >= all.size()) return nullptr;
  return &all[handle - 32];
}

PlatformLibrary platformLoadLibrary(const char* name) {
  if (!name) return 0;
  Library* l = findLibrary(name);
  if (!l) return 0;
  l->loads++;
  return PlatformLibrary(l - libraries().data()) + 32;
}

void* platformGetProcAddress(PlatformLibrary library, const char* name) {
  Library* l = fromHandle(library);
  if (!l || !name) return nullptr;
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
