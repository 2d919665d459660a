// System services of the platform layer: the platform version and the
// run-time library loader.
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
