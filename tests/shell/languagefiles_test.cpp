// The game's own language files: every text the game uses is there in every
// language, fits where it is shown, can be drawn with the game's font, and a
// format text has exactly the conversions its callers pass.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "shell/language.h"
#include "tests/support/tempdir.h"
#include "tools/languagewriter.h"

namespace {

struct UsedText {
  int first, last;          // a range of text numbers used alike
  const char* conversions;  // the conversions the callers pass, in order
  size_t longest;           // characters, conversions left out
};

// Where each text is shown and so how long it may be: status lines and
// centred lines hold 38 characters, the front-end panel's fields and status
// row what their positions leave, names 16.
const UsedText kUsedTexts[] = {
    {1, 29, "", 38},     // pick-ups and the boomerang's catch
    {31, 42, "", 38},    // waves, humans aboard, timed warnings, item hoops
    {43, 44, "ds", 30},  // a count of humans and the word for them
    {45, 46, "", 10},    // that word, for one and for more
    {47, 54, "", 10},    // colour names
    {56, 63, "", 12},    // team names, put after a player's name
    {64, 64, "ss", 22},  // attacker and victim
    {65, 66, "s", 30},   // the victim
    {74, 74, "", 12},    // session status on the panel
    {75, 75, "", 16},    // names in a fresh high-score table
    {76, 80, "", 22},    // score panel labels
    {81, 81, "", 16},    // a high-score entry left unnamed
    {83, 84, "", 25},    // table headings
    {85, 85, "s", 30},   // a player's name
    {86, 87, "", 38},   {90, 95, "", 38},   {98, 107, "", 38},   // play-screen lines
    {111, 114, "", 12},                                          // session status on the panel
    {116, 116, "", 12},                                          // an empty save slot
    {117, 118, "", 12}, {119, 119, "", 6},  {120, 120, "", 8},   // network panel labels
    {121, 124, "", 12},                                          // options labels
    {125, 125, "", 15},                                          // volume labels
    {127, 127, "", 16},                                          // quit question
    {128, 131, "", 12},                                          // lobby status on the panel
    {132, 132, "", 14}, {133, 133, "", 15}, {134, 134, "", 13},  // difficulties
    {135, 139, "", 11},                                          // languages
    {140, 140, "", 13},                      // followed by " %d", the score limit
    {141, 141, "", 16}, {143, 143, "", 32},  // the window's title and the caption of messages
    {144, 145, "", 60},                      // joined by a blank into one message
    {146, 146, "", 38},                      // a message, and the front end's blinking status line
    {147, 152, "", 80},                      // start-up messages
    {155, 158, "", 38},  // replay question, its answer keys, surplus label, fail line
    {160, 160, "", 38},  // yes
    {162, 163, "", 38},  // briefing and results prompts
    {164, 167, "", 7},   // cursor keys: key names and key-list labels
    {168, 183, "", 5},   // other key names
    {184, 184, "", 16},  // the default player name
    {185, 185, "", 7},  {186, 186, "", 5},                      // key-list headings
    {187, 189, "", 7},  {190, 190, "", 8},  {191, 198, "", 7},  // key-list rows, "more"
    {199, 199, "", 6},  {200, 200, "", 5},  {201, 201, "", 6},  // controls buttons
    {202, 203, "", 38},                                         // level 18 lines
    {204, 212, "", 11},                                         // lobby team names, then none
    {213, 214, "", 38},                                         // level 17 lines
    {215, 217, "", 16},                                         // input devices
    {218, 218, "", 38},                                         // front end opened over play
    {219, 219, "", 21},                                         // after a player's name
    {222, 227, "", 38},  // death, network waits, network briefing lines
    {230, 230, "", 38},  // single-player briefing prompt
};

// The conversion letters of a format text, in order ("%5.2lf" gives 'f').
std::string conversionsOf(const std::string& text, std::string& literal) {
  std::string found;
  literal.clear();
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '%') {
      literal += text[i];
      continue;
    }
    size_t j = i + 1;
    while (j < text.size() && std::strchr("-+ #0", text[j])) j++;
    while (j < text.size() && (std::isdigit(uint8_t(text[j])) || std::strchr("*.", text[j]))) j++;
    while (j < text.size() && std::strchr("hlLqjzt", text[j])) j++;
    found += j < text.size() ? text[j] : '?';
    i = j;
  }
  return found;
}

// Whether the game's font has a glyph for a character: digits, letters of
// either case, this punctuation, and the accented letters of code page 850
// that fold to a base letter.
bool drawable(uint8_t c) {
  if (c == ' ') return true;
  if (c < 0x80) return std::isalnum(c) || std::strchr("-.,?!\"'`\\/;#[]=*+_()^{}<>:|@$", c);
  const uint8_t folded[] = {0x83, 0x84, 0x85, 0x86, 0x8E, 0x8F, 0x92, 0xA0, 0xA6, 0xB5,
                            0x80, 0x87, 0x82, 0x88, 0x89, 0x8A, 0x90, 0x8B, 0x8C, 0x8D,
                            0xA1, 0xD6, 0xA4, 0xA5, 0x93, 0x94, 0x95, 0x99, 0xA2, 0xA7,
                            0xE0, 0x81, 0x96, 0x97, 0x9A, 0xA3, 0xE9, 0x98, 0xA8, 0xAD};
  for (uint8_t f : folded)
    if (c == f) return true;
  return false;
}

class LanguageFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(writeLanguageFiles(dir.path, error)) << error;
  }
  void TearDown() override { unloadLanguage(); }
  TempDir dir;
  ScopedChdir here{dir.path};
};

TEST_F(LanguageFilesTest, EveryUsedTextIsInEveryLanguageAndFitsItsUse) {
  for (int language = 1; language <= 5; language++) {
    ASSERT_EQ(loadLanguage(language), language);
    for (const auto& used : kUsedTexts)
      for (int id = used.first; id <= used.last; id++) {
        std::string text = LanguageStrings[id], literal;
        SCOPED_TRACE("language " + std::to_string(language) + " text " + std::to_string(id) +
                     " \"" + text + "\"");
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(conversionsOf(text, literal), used.conversions);
        EXPECT_LE(literal.size(), used.longest);
        for (char c : literal) EXPECT_TRUE(drawable(uint8_t(c))) << int(uint8_t(c));
      }
  }
}

TEST_F(LanguageFilesTest, TheAnswerYesStartsWithALowerCaseLetter) {
  // The replay question compares its first character with the key pressed,
  // lowered from A..Z to a..z.
  for (int language = 1; language <= 5; language++) {
    ASSERT_EQ(loadLanguage(language), language);
    char first = LanguageStrings[160][0];
    EXPECT_TRUE(first >= 'a' && first <= 'z') << language;
  }
}

// The counts of humans go through the checked formatter: in every language
// it takes the file's texts 43 and 44 as formats for a number and the word
// for one human (a human saved at the last hoop, a delivery of one, an
// infected rider refused).
TEST_F(LanguageFilesTest, TheHumansCountsTakeTheNumberAndTheWordForOne) {
  for (int language = 1; language <= 5; language++) {
    ASSERT_EQ(loadLanguage(language), language);
    const LanguageArgument args[2] = {languageNumber(1), languageText(LanguageStrings[45])};
    for (int id : {43, 44}) {
      SCOPED_TRACE("language " + std::to_string(language) + " text " + std::to_string(id));
      char line[64];
      int32_t formatted = 0;
      formatLanguageText(line, sizeof line, LanguageStrings[id], args, 2, &formatted);
      EXPECT_EQ(formatted, 1);
      const std::string shown = line;
      EXPECT_NE(shown.find('1'), std::string::npos) << shown;
      EXPECT_NE(shown.find(LanguageStrings[45]), std::string::npos) << shown;
      EXPECT_EQ(shown.find('%'), std::string::npos) << shown;
    }
  }
  ASSERT_EQ(loadLanguage(1), 1);
  const LanguageArgument args[2] = {languageNumber(1), languageText(LanguageStrings[45])};
  char line[64];
  EXPECT_STREQ(formatLanguageText(line, sizeof line, LanguageStrings[44], args, 2),
               "1 human saved");
}

TEST_F(LanguageFilesTest, FilesHoldTheTableTextForTextAndEndLinesWithCrLf) {
  std::set<int> ids;
  for (const auto& entry : kLanguageTexts) {
    EXPECT_LT(entry.id, kLanguageStringCount);
    EXPECT_TRUE(ids.insert(entry.id).second) << "text " << entry.id << " twice";
  }
  for (int language = 1; language <= 5; language++) {
    ASSERT_EQ(loadLanguage(language), language);
    for (const auto& entry : kLanguageTexts) {
      std::string expected, error;
      ASSERT_TRUE(encodeCp850(entry.text[language - 1], expected, error)) << error;
      EXPECT_EQ(LanguageStrings[entry.id], expected) << "text " << entry.id;
    }
    for (int id = 0; id < kLanguageStringCount; id++) {
      if (!ids.count(id)) {
        EXPECT_STREQ(LanguageStrings[id], "") << id;
      }
    }
    std::string bytes = dir.read(languageFileName(language));
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    for (size_t i = 0; i < bytes.size(); i++) {
      if (bytes[i] == '\n') {
        EXPECT_EQ(bytes[i - 1], '\r') << i;
      }
    }
  }
}

TEST(LanguageWriter, TextsAreStoredInCodePage850AndEscaped) {
  std::string out, error;
  ASSERT_TRUE(encodeCp850("Éé ç ñ ¿¡ ü", out, error));
  EXPECT_EQ(out, "\x90\x82 \x87 \xA4 \xA8\xAD \x81");
  EXPECT_FALSE(encodeCp850("Straße", out, error));  // the font has no sharp s
  EXPECT_FALSE(encodeCp850("\xC3", out, error));    // a cut UTF-8 sequence
  EXPECT_FALSE(encodeCp850("\xF0\x9F\x98\x80", out, error));

  std::string line;
  ASSERT_TRUE(languageFileLine(7, "a\\b\nc", line, error));
  EXPECT_EQ(line, "7 \"a\\\\b\\nc\"");
  std::string refused;
  EXPECT_FALSE(languageFileLine(7, "say \"hi\"", refused, error));

  // What the writer escapes, the reader gives back.
  TempDir dir;
  dir.write("english.rez", line + "\r\n");
  ScopedChdir here(dir.path);
  ASSERT_EQ(loadLanguage(1), 1);
  EXPECT_STREQ(LanguageStrings[7], "a\\b\nc");
  unloadLanguage();
}

}  // namespace
