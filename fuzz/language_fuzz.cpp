// Reads any bytes as a language file, both passes: every text must land inside
// the block sized for it and every entry must end up pointing at a text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "shell/language.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (!f) return 0;
  loadLanguageStream(f, kLanguageEnglish);
  std::fclose(f);
  static volatile size_t total;
  for (const char* text : LanguageStrings) total = total + std::strlen(text);
  unloadLanguage();
  return 0;
}
