// Reads any bytes as the high-score file "hiscore.tbl": every name must come
// out terminated within 16 characters, and the table written back must be
// 210 bytes that read again to the same table.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/highscores.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fillHighScores("");
  if (size > 0) {
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) return 0;
    readHighScores(f);
    std::fclose(f);
  }
  for (const HighScoreEntry& e : highScoreTable)
    if (strnlen(e.name, sizeof e.name) > size_t(kHighScoreNameLength)) std::abort();
  HighScoreEntry read[kHighScoreEntries];
  std::memcpy(read, highScoreTable, sizeof read);
  char* written = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&written, &length);
  if (!out) return 0;
  const int32_t ok = writeHighScores(out);
  std::fclose(out);
  if (!ok || length != kHighScoreFileBytes) std::abort();
  fillHighScores("X");
  FILE* again = fmemopen(written, length, "rb");
  if (again) {
    if (readHighScores(again) != kHighScoreEntries) std::abort();
    std::fclose(again);
    for (int32_t k = 0; k < kHighScoreEntries; k++)
      if (std::strcmp(read[k].name, highScoreTable[k].name) != 0 ||
          read[k].score != highScoreTable[k].score)
        std::abort();
  }
  std::free(written);
  return 0;
}
