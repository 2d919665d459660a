// Reads any bytes as the settings file's section and writes the settings back:
// no line may write outside a value, and what is written must read again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "shell/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (!f) return 0;
  setDefaultSettings();
  readSettingsStream(f);
  std::fclose(f);
  char* written = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&written, &length);
  if (!out) return 0;
  int ok = writeSettingsStream(out);
  std::fclose(out);
  if (ok && length) {
    FILE* again = fmemopen(written, length, "r");
    if (again) {
      setDefaultSettings();
      readSettingsStream(again);
      std::fclose(again);
    }
  }
  std::free(written);
  return 0;
}
