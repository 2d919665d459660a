// The high-score table and its file "hiscore.tbl" (working directory,
// binary, 210 bytes, no header): the ten entries in table order, 21 bytes
// each, the name in 17 bytes (it ends at its first zero byte; what follows
// that byte carries no meaning, and this program writes zeros there), then
// the score as an i32, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr int32_t kHighScoreEntries = 10;
constexpr int32_t kHighScoreNameLength = 16;  // the characters a name keeps
constexpr size_t kHighScoreNameBuffer = 20;
constexpr size_t kHighScoreNameBytes = 17;  // of an entry in the file
constexpr size_t kHighScoreEntryBytes = kHighScoreNameBytes + 4;
constexpr size_t kHighScoreFileBytes = kHighScoreEntries * kHighScoreEntryBytes;
inline constexpr const char* kHighScoreFileName = "hiscore.tbl";

struct HighScoreEntry {
  char name[kHighScoreNameBuffer];  // terminated, at most 16 characters
  int32_t score;
};
// In descending order of score; empty names and zero scores at program start.
extern HighScoreEntry highScoreTable[kHighScoreEntries];

// The name becomes at most the first 16 characters of text; the rest of the
// buffer is zeroed.
void setHighScoreName(HighScoreEntry& entry, const char* text);
// Every entry (text, 0).
void fillHighScores(const char* text);

// Reads the table from the stream a whole entry at a time: a short stream
// fills the entries it holds whole and leaves the others as they were (a
// partial last entry is ignored, and so is anything after the tenth). A name
// is cut at its first zero byte and at 16 characters. Returns the number of
// entries read.
int32_t readHighScores(FILE* file);
// The ten entries in the file's layout: 1 when all 210 bytes went out.
int32_t writeHighScores(FILE* file);

// Opens the file for binary reading and reads it: 0 when it cannot be
// opened (the table is then as it was), else 1.
int32_t loadHighScores(const char* name);
// Writes the table into a temporary file beside the file and puts it in the
// file's place in one step (hostReplaceFile): 1, or 0 when a step fails,
// the old file then left as it was.
int32_t saveHighScores(const char* name);

// Where a total goes in: before the first entry whose score is below it (an
// equal score stays above). That entry and the ones after it move down one
// place, the last drops out, and the entry becomes (empty name, total); its
// index is returned. -1, the table unchanged, when no score is below it.
int32_t insertHighScore(int32_t total);
