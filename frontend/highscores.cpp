// The high-score table and its file.
#include "frontend/highscores.h"

#include <cstring>

#include "platform/hostfile.h"
#include "world/littleendian.h"

// Holds ten scores in one global table and moves it to and from a stream of fixed 21-byte records.
// Reading and inserting both set names through setHighScoreName, so a name in memory stays
// terminated wherever it came from. insertHighScore relies on the table being in descending order
// and does not sort it; a loaded file is taken in the order it has.
HighScoreEntry highScoreTable[kHighScoreEntries];

void setHighScoreName(HighScoreEntry& entry, const char* text) {
  // Clearing first supplies the terminator, as the loop copies at most 16 characters into 20
  // bytes. It also means text must not point into this same entry.
  std::memset(entry.name, 0, sizeof entry.name);
  if (!text) return;
  for (int32_t i = 0; i < kHighScoreNameLength && text[i]; i++) entry.name[i] = text[i];
}

void fillHighScores(const char* text) {
  for (HighScoreEntry& entry : highScoreTable) {
    setHighScoreName(entry, text);
    entry.score = 0;
  }
}

int32_t readHighScores(FILE* file) {
  if (!file) return 0;
  int32_t count = 0;
  for (HighScoreEntry& entry : highScoreTable) {
    uint8_t bytes[kHighScoreEntryBytes];
    if (std::fread(bytes, 1, sizeof bytes, file) != sizeof bytes) break;
    // The name's bytes have no terminator of their own: it is the first
    // zero byte, or the 16-character limit.
    char name[kHighScoreNameBytes + 1] = {};
    std::memcpy(name, bytes, kHighScoreNameBytes);
    setHighScoreName(entry, name);
    entry.score = int32_t(getLittle32(bytes + kHighScoreNameBytes));
    count++;
  }
  return count;
}

int32_t writeHighScores(FILE* file) {
  if (!file) return 0;
  for (const HighScoreEntry& entry : highScoreTable) {
    uint8_t bytes[kHighScoreEntryBytes] = {};
    for (int32_t i = 0; i < kHighScoreNameLength && entry.name[i]; i++)
      bytes[i] = uint8_t(entry.name[i]);
    putLittle32(bytes + kHighScoreNameBytes, uint32_t(entry.score));
    if (std::fwrite(bytes, 1, sizeof bytes, file) != sizeof bytes) return 0;
  }
  // Flushing here makes a late error on buffered bytes count as a failed write.
  return std::fflush(file) == 0 && !std::ferror(file);
}

int32_t loadHighScores(const char* name) {
  FILE* file = name ? hostOpen(name, "rb") : nullptr;
  if (!file) return 0;
  readHighScores(file);
  std::fclose(file);
  return 1;
}

int32_t saveHighScores(const char* name) {
  // Through a temporary file, so a failed write keeps the old table whole.
  auto write = [](FILE* file, void*) { return writeHighScores(file) != 0; };
  return name && hostWriteReplacing(name, ".new", "wb", write, nullptr) ? 1 : 0;
}

int32_t insertHighScore(int32_t total) {
  // With scores 500, 300, 300, 100 a total of 300 stops at k = 3.
  int32_t k = 0;
  while (k < kHighScoreEntries && highScoreTable[k].score >= total) k++;
  if (k == kHighScoreEntries) return -1;
  // From the bottom up, so an entry is copied down before it is overwritten.
  for (int32_t i = kHighScoreEntries - 1; i > k; i--) highScoreTable[i] = highScoreTable[i - 1];
  setHighScoreName(highScoreTable[k], "");
  highScoreTable[k].score = total;
  return k;
}
