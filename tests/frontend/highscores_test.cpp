// The high-score table and its file "hiscore.tbl".
#include "frontend/highscores.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/tempdir.h"
#include "tools/highscorewriter.h"

// Both helpers stay outside the unnamed namespace so that argument-dependent lookup finds them
// from std::vector's comparison and from GoogleTest's printer.
inline bool operator==(const HighScoreRow& a, const HighScoreRow& b) {
  return a.name == b.name && a.score == b.score;
}
inline void PrintTo(const HighScoreRow& r, std::ostream* os) {
  *os << "(" << r.name << ", " << r.score << ")";
}

namespace {

namespace fs = std::filesystem;

std::string bytesOf(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Runs each test inside a temporary directory, because the tests pass the bare file name, and
// refills the global table, which would otherwise carry over from the test before.
class HighScoreFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    here = std::make_unique<ScopedChdir>(dir.path);
    keepEveryEntry("KEPT", 7);
  }
  // Every entry (name, score): what a read that does not reach an entry
  // leaves in it.
  static void keepEveryEntry(const char* name, int32_t score) {
    for (HighScoreEntry& e : highScoreTable) {
      setHighScoreName(e, name);
      e.score = score;
    }
  }
  static std::vector<HighScoreRow> table() {
    std::vector<HighScoreRow> out;
    for (const HighScoreEntry& e : highScoreTable) out.push_back({e.name, e.score});
    return out;
  }

  TempDir dir;
  std::unique_ptr<ScopedChdir> here;
};

TEST_F(HighScoreFileTest, TheFileIsTenEntriesOfANameIn17BytesAndALittleEndianScore) {
  keepEveryEntry("", 0);
  setHighScoreName(highScoreTable[0], "ABC");
  highScoreTable[0].score = 0x01020304;
  setHighScoreName(highScoreTable[9], "SIXTEEN LETTERS.");
  highScoreTable[9].score = -2;
  ASSERT_EQ(saveHighScores(kHighScoreFileName), 1);
  const std::string bytes = dir.read(kHighScoreFileName);
  // An entry takes 17 + 4 = 21 bytes, so ten take 210; entry 9 starts at 9 * 21 = 189 and its
  // score at 189 + 17 = 206.
  ASSERT_EQ(bytes.size(), 210u);
  EXPECT_EQ(bytes.substr(0, 17), std::string("ABC") + std::string(14, '\0'));
  EXPECT_EQ(bytes.substr(17, 4), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(bytes.substr(21, 21), std::string(21, '\0')) << "an empty name, a score of 0";
  EXPECT_EQ(bytes.substr(189, 17), std::string("SIXTEEN LETTERS.") + '\0');
  EXPECT_EQ(bytes.substr(206, 4), std::string("\xFE\xFF\xFF\xFF", 4));
  EXPECT_FALSE(fs::exists(std::string(kHighScoreFileName) + ".new")) << "no temporary file is left";

  const std::vector<HighScoreRow> written = table();
  // Overwrites the table, so that a match after the load has to come from the file.
  keepEveryEntry("OTHER", 1);
  ASSERT_EQ(loadHighScores(kHighScoreFileName), 1);
  EXPECT_EQ(table(), written) << "read back equal";
}

TEST_F(HighScoreFileTest, EntriesAreReadWholeAndNamesCutAt16Characters) {
  const std::vector<HighScoreRow> ten = {
      {"ONE", 10}, {"TWO", 9},   {"THREE", 8}, {"FOUR", 7}, {"FIVE", 6},
      {"SIX", 5},  {"SEVEN", 4}, {"EIGHT", 3}, {"NINE", 2}, {"TEN", 1},
  };
  std::vector<uint8_t> full = highScoreBytes(ten);
  std::vector<uint8_t> partial = highScoreBytes({{"ONE", 10}, {"TWO", 9}, {"THREE", 8}});
  // Two whole entries and 10 of the third's 21 bytes, 52 in all. The third must not reach the
  // table, not even its name.
  partial.resize(2 * 21 + 10);
  std::vector<uint8_t> longer = full;
  longer.resize(full.size() + 40, 0x41);
  std::vector<uint8_t> junkAfterZero = highScoreBytes({{"ABC", 5}});
  // ABC ends at the zero in byte 3, so bytes 4 and 16 lie behind it, still inside the 17-byte name
  // field.
  junkAfterZero[4] = 'X';
  junkAfterZero[16] = 'Y';
  // The case of 17 letters fills the name field and leaves no zero, so the load gives up the last
  // letter for the terminator. An empty file still counts as read and changes no entry.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<HighScoreRow> expected;  // the first entries; the rest are kept
  } cases[] = {
      {"a whole file", full, ten},
      {"a partial last entry is ignored", partial, {{"ONE", 10}, {"TWO", 9}}},
      {"bytes after the tenth entry are ignored", longer, ten},
      {"an empty file", {}, {}},
      {"17 letters with no zero keep 16",
       highScoreBytes({{"ABCDEFGHIJKLMNOPQ", 3}}),
       {{"ABCDEFGHIJKLMNOP", 3}}},
      {"the name ends at its first zero", junkAfterZero, {{"ABC", 5}}},
      {"a score of its four bytes", highScoreBytes({{"", -123456789}}), {{"", -123456789}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    keepEveryEntry("KEPT", 7);
    dir.write(kHighScoreFileName, bytesOf(c.bytes));
    EXPECT_EQ(loadHighScores(kHighScoreFileName), 1);
    std::vector<HighScoreRow> expected = c.expected;
    while (expected.size() < 10) expected.push_back({"KEPT", 7});
    EXPECT_EQ(table(), expected);
  }
}

TEST_F(HighScoreFileTest, AMissingFileIsNotReadAndChangesNothing) {
  EXPECT_EQ(loadHighScores(kHighScoreFileName), 0);
  EXPECT_EQ(table(), std::vector<HighScoreRow>(10, {"KEPT", 7}));
}

TEST_F(HighScoreFileTest, ATableThatCannotBeWrittenKeepsTheOldFileAndSaysNothing) {
  const std::string old = bytesOf(highScoreBytes({{"OLD", 99}}));
  // Each block function puts an obstacle in the way of the save: the first a folder under the
  // temporary name, the second a folder under the final name, once the old file there is removed.
  struct Case {
    const char* what;
    void (*block)(const TempDir& dir);
    bool oldFileStays;
  } cases[] = {
      {"the temporary file cannot be made",
       [](const TempDir& d) { fs::create_directory(d / "hiscore.tbl.new"); }, true},
      {"a folder stands in the file's place",
       [](const TempDir& d) {
         fs::remove(d / "hiscore.tbl");
         fs::create_directory(d / "hiscore.tbl");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "hiscore.tbl");
    fs::remove_all(dir / "hiscore.tbl.new");
    dir.write(kHighScoreFileName, old);
    c.block(dir);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(saveHighScores(kHighScoreFileName), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a failure stays silent";
    if (c.oldFileStays)
      EXPECT_EQ(dir.read(kHighScoreFileName), old);
    else
      EXPECT_TRUE(fs::is_directory(dir / "hiscore.tbl"));
    // Asks for a regular file, since the first case's own folder still stands under this name.
    EXPECT_FALSE(fs::is_regular_file(dir / "hiscore.tbl.new"));
  }
}

TEST_F(HighScoreFileTest, AReadOnlyTableIsLeftAsItIs) {
  if (geteuid() == 0) GTEST_SKIP() << "run as root, which may write a read-only file";
  const std::string old = bytesOf(highScoreBytes({{"OLD", 99}}));
  dir.write(kHighScoreFileName, old);
  // Replacing a file by rename needs write permission on its folder, not on the file, so a save
  // through a temporary file has to look at the file's own mode to refuse here.
  fs::permissions(dir / "hiscore.tbl", fs::perms::owner_read);
  EXPECT_EQ(saveHighScores(kHighScoreFileName), 0);
  EXPECT_EQ(dir.read(kHighScoreFileName), old);
  fs::permissions(dir / "hiscore.tbl", fs::perms::owner_all);
}

TEST_F(HighScoreFileTest, ATotalGoesInBeforeTheFirstLowerScore) {
  // The scores run from 1000 down to 100 in steps of 100, and a tie goes below the older score:
  // 600 equals entry 4 and lands in 5, while 100 equals the last entry and gets -1, no place.
  struct Case {
    int32_t total;
    int32_t entry;
  } cases[] = {
      {1001, 0}, {1000, 1}, {600, 5}, {150, 9}, {101, 9}, {100, -1}, {-5, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    for (int32_t k = 0; k < kHighScoreEntries; k++) {
      setHighScoreName(highScoreTable[k], std::string{'E', char('0' + k)}.c_str());
      highScoreTable[k].score = 1000 - 100 * k;
    }
    EXPECT_EQ(insertHighScore(c.total), c.entry);
    if (c.entry < 0) {
      EXPECT_STREQ(highScoreTable[9].name, "E9");
      continue;
    }
    // The new entry's name is left empty. Entries from its place on move down by one and the last
    // falls out: after an insert at 5, entries 6 to 9 hold E5 to E8.
    EXPECT_STREQ(highScoreTable[c.entry].name, "");
    EXPECT_EQ(highScoreTable[c.entry].score, c.total);
    for (int32_t k = c.entry + 1; k < kHighScoreEntries; k++)
      EXPECT_EQ(highScoreTable[k].name, (std::string{'E', char('0' + k - 1)}));
  }
}

TEST_F(HighScoreFileTest, ANameKeepsAtMost16Characters) {
  HighScoreEntry e{};
  setHighScoreName(e, "A NAME OF TWENTY CHA");
  EXPECT_STREQ(e.name, "A NAME OF TWENTY");
  setHighScoreName(e, "AB");
  EXPECT_STREQ(e.name, "AB");
  // Byte 2 is already the terminator and byte 3 held an A of the longer name. The clearing matters
  // because the file stores all 17 bytes of the name.
  EXPECT_EQ(e.name[3], 0) << "the rest of the buffer is cleared";
  setHighScoreName(e, nullptr);
  EXPECT_STREQ(e.name, "");
}

}  // namespace
