// Writes the bytes of a high-score file ("hiscore.tbl") from code, for the
// tests and the fuzz seeds: entries of a 17-byte name (its characters, then
// zeros; a name of 17 characters or more fills the field with no zero) and
// an i32 score, little-endian. Any number of entries, so that short and
// long files can be made too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HighScoreRow {
  std::string name;
  int32_t score;
};

inline std::vector<uint8_t> highScoreBytes(const std::vector<HighScoreRow>& rows) {
  constexpr size_t kNameBytes = 17;
  std::vector<uint8_t> out;
  for (const HighScoreRow& row : rows) {
    for (size_t i = 0; i < kNameBytes; i++)
      out.push_back(i < row.name.size() ? uint8_t(row.name[i]) : uint8_t(0));
    const uint32_t s = uint32_t(row.score);
    for (int32_t b = 0; b < 4; b++) out.push_back(uint8_t(s >> (8 * b)));
  }
  return out;
}
