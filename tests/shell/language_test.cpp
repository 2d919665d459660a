#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

#include "shell/language.h"
#include "shell/settings.h"
#include "tests/support/tempdir.h"

namespace {

class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unloadLanguage();
    setDefaultSettings();
  }
  void TearDown() override { unloadLanguage(); }

  // Loads text as the English file of a fresh directory.
  int32_t loadText(const std::string& text) {
    dir.write("english.rez", text);
    ScopedChdir here(dir.path);
    return loadLanguage(kLanguageEnglish);
  }

  TempDir dir;
};

TEST_F(LanguageTest, TextsWithAndWithoutTheirNumbers) {
  ASSERT_EQ(loadText("12 \"two words\" 13 word\r\n"), 1);
  EXPECT_STREQ(LanguageStrings[12], "two words");
  EXPECT_STREQ(LanguageStrings[13], "word");
  EXPECT_STREQ(LanguageStrings[14], "");  // a missing text is empty
  EXPECT_STREQ(LanguageStrings[0], "");
  EXPECT_STREQ(LanguageStrings[299], "");
  EXPECT_EQ(getLanguage(), kLanguageEnglish);
}

TEST_F(LanguageTest, ReadingRules) {
  struct Case {
    const char* file;
    int id;
    const char* text;
  };
  const Case cases[] = {
      // An id outside 0..299 takes no text, so the word after it ends the reading.
      {"400 word 14 other", 14, ""},
      {"-1 word 14 other", 14, ""},
      {"299 last 300 x 0 first", 0, ""},
      {"299 last", 299, "last"},
      {"400 14 other", 14, "other"},
      {"99999999999999999999 15 big", 15, "big"},
      // Escapes: \n is a newline, a backslash and anything else is that character.
      {"20 \"a\\nb\"", 20, "a\nb"},
      {"20 a\\\\b", 20, "a\\b"},
      {"20 \"say \\hi\"", 20, "say hi"},
      // An escaped quote ends a quoted text, and what follows starts a new token.
      {"21 \"ab\\\"22 \"cd\"", 21, "ab"},
      {"21 \"ab\\\"22 \"cd\"", 22, "cd"},
      // A bare token ends at a quote, which starts the next token.
      {"5 ab\"6\" 7 x", 5, "ab"},
      {"5 ab\"6\" 7 x", 7, ""},
      // A later pair for the same number replaces the earlier text.
      {"8 old 8 new", 8, "new"},
      // Minus signs count as digits; the value is that of the leading number.
      {"9-9 text", 9, "text"},
      // An empty quoted text is a text; in id position it ends the reading.
      {"10 \"\" 11 x", 10, ""},
      {"10 \"\" 11 x", 11, "x"},
      {"\"\" 11 x", 11, ""},
      // A quoted text may run over lines and end with the file.
      {"12 \"one\r\ntwo", 12, "one\ntwo"},
      {"13", 13, ""},
      {"", 13, ""},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(loadText(c.file), 1) << c.file;
    EXPECT_STREQ(LanguageStrings[c.id], c.text) << c.file;
  }
}

TEST_F(LanguageTest, ALongTokenKeepsItsFirst1023CharactersAndTheReadingGoesOn) {
  std::string text = "1 " + std::string(1023, 'a') + " 2 \"" + std::string(3000, 'b') + "\" 3 " +
                     std::string(5000, 'c') + "d 4 after";
  ASSERT_EQ(loadText(text), 1);
  EXPECT_EQ(std::string(LanguageStrings[1]), std::string(1023, 'a'));
  EXPECT_EQ(std::string(LanguageStrings[2]), std::string(1023, 'b'));
  EXPECT_EQ(std::string(LanguageStrings[3]), std::string(1023, 'c'));
  EXPECT_STREQ(LanguageStrings[4], "after");
  // A long number in id position is a number all the same.
  ASSERT_EQ(loadText(std::string(2000, '7') + " 5 five"), 1);
  EXPECT_STREQ(LanguageStrings[5], "five");
}

TEST_F(LanguageTest, TokenReaderResults) {
  TempDir here;
  here.write("t", "  12 -3- \"a b\" word\"q\"  ");
  FILE* f = std::fopen((here / "t").c_str(), "r");
  ASSERT_NE(f, nullptr);
  char token[8];
  struct Step {
    int32_t result;
    const char* token;
  };
  const Step steps[] = {{1, "12"}, {1, "-3-"}, {2, "a b"}, {2, "word"}, {2, "q"}, {0, ""}, {0, ""}};
  for (const auto& s : steps) {
    EXPECT_EQ(readLanguageToken(f, token, sizeof token), s.result);
    EXPECT_STREQ(token, s.token);
  }
  std::rewind(f);
  // A buffer of 3 keeps two characters and passes over the rest of the token.
  EXPECT_EQ(readLanguageToken(f, token, 3), 1);
  EXPECT_STREQ(token, "12");
  EXPECT_EQ(readLanguageToken(f, token, 3), 1);
  EXPECT_STREQ(token, "-3");
  EXPECT_EQ(readLanguageToken(f, token, 3), 2);
  EXPECT_STREQ(token, "a ");
  EXPECT_EQ(readLanguageToken(f, token, 3), 2);
  EXPECT_STREQ(token, "wo");
  std::fclose(f);
}

TEST_F(LanguageTest, MissingFilesAndUnloading) {
  ScopedChdir here(dir.path);
  EXPECT_EQ(loadLanguage(kLanguageFrench), 0);
  EXPECT_EQ(getLanguage(), 0);
  for (const char* text : LanguageStrings) EXPECT_STREQ(text, "");
  EXPECT_EQ(loadLanguage(0), 0);
  EXPECT_EQ(loadLanguage(6), 0);

  dir.write("english.rez", "1 one");
  dir.write("FRENCH.REZ", "2 deux");  // names are matched without regard to case
  ASSERT_EQ(loadLanguage(kLanguageEnglish), 1);
  EXPECT_STREQ(LanguageStrings[1], "one");
  ASSERT_EQ(loadLanguage(kLanguageFrench), 2);
  EXPECT_STREQ(LanguageStrings[1], "");  // a new language replaces every text
  EXPECT_STREQ(LanguageStrings[2], "deux");
  // A language whose file is missing leaves no language loaded.
  EXPECT_EQ(loadLanguage(kLanguageGerman), 0);
  EXPECT_STREQ(LanguageStrings[2], "");
  ASSERT_EQ(loadLanguage(kLanguageFrench), 2);
  unloadLanguage();
  EXPECT_EQ(getLanguage(), 0);
  EXPECT_STREQ(LanguageStrings[2], "");
}

TEST_F(LanguageTest, ALanguageFileThatGivesNoTextsIsNamed) {
  const std::string none = "; no language is loaded and every text is empty";
  struct Case {
    const char* what;
    std::function<void(TempDir&)> make;
    int32_t loaded;
    std::string said;
  };
  const Case cases[] = {
      {"missing", [](TempDir&) {}, 0, "english.rez: cannot be opened" + none},
      {"empty", [](TempDir& d) { d.write("english.rez", ""); }, 1,
       "english.rez: holds no texts; every text is empty"},
      {"4 MB exactly",
       [](TempDir& d) { d.write("english.rez", "1 one" + std::string((4 << 20) - 5, ' ')); }, 1,
       ""},
      {"a byte over 4 MB",
       [](TempDir& d) { d.write("english.rez", "1 one" + std::string((4 << 20) - 4, ' ')); }, 0,
       "english.rez: larger than 4 MB, not read" + none},
      {"a FIFO", [](TempDir& d) { ASSERT_EQ(::mkfifo((d / "english.rez").c_str(), 0600), 0); }, 0,
       "english.rez: not a regular file, not read" + none},
      {"a link to /dev/zero",
       [](TempDir& d) { ASSERT_EQ(::symlink("/dev/zero", (d / "english.rez").c_str()), 0); }, 0,
       "english.rez: not a regular file, not read" + none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir fresh;
    c.make(fresh);
    ScopedChdir here(fresh.path);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(loadLanguage(kLanguageEnglish), c.loaded);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, c.said.empty() ? "" : c.said + "\n");
    EXPECT_STREQ(LanguageStrings[1], c.loaded && c.said.empty() ? "one" : "");
  }
}

TEST_F(LanguageTest, FileNames) {
  const char* names[] = {nullptr,       "english.rez", "french.rez", "german.rez",
                         "italian.rez", "spanish.rez", nullptr};
  for (int i = 0; i <= 6; i++) {
    if (names[i])
      EXPECT_STREQ(languageFileName(i), names[i]);
    else
      EXPECT_EQ(languageFileName(i), nullptr);
  }
}

// The layouts as scan code : key code in hexadecimal.
const char kEnglishLayout[] =
    "01:1B 02:31 03:32 04:33 05:34 06:35 07:36 08:37 09:38 0A:39 0B:30 0C:BD 0D:BB 0E:08 0F:09 "
    "10:51 11:57 12:45 13:52 14:54 15:59 16:55 17:49 18:4F 19:50 1A:DB 1B:DD 1C:0D 1D:11 1E:41 "
    "1F:53 20:44 21:46 22:47 23:48 24:4A 25:4B 26:4C 27:BA 28:C0 29:DE 2A:10 2B:DC 2C:5A 2D:58 "
    "2E:43 2F:56 30:42 31:4E 32:4D 33:BC 34:BE 35:BF 36:A1 38:12 39:20 3B:70 3C:71 3D:72 3E:73 "
    "3F:74 40:75 41:76 42:77 43:78 44:79 47:67 48:68 49:69 4A:6D 4B:64 4C:65 4D:66 4E:6B 4F:61 "
    "50:62 51:63 52:60 53:6E 9D:A3 B8:A5 C7:24 C8:26 CB:25 CD:27 CF:23 D0:28";
const char* const kLayoutDifferences[] = {
    "",
    "10:41 11:5A 1E:51 27:4D 28:55 2C:57 32:BC 33:BE 34:BF 35:BA",
    "15:5A 1A:55 27:4F 28:41 29:DB 2C:59",
    "27:40 28:DE 29:55",
    "27:4E",
};

void applyLayout(const char* list, int (&table)[256]) {
  std::istringstream words(list);
  std::string word;
  while (words >> word)
    table[std::strtol(word.substr(0, 2).c_str(), nullptr, 16)] =
        int(std::strtol(word.substr(3).c_str(), nullptr, 16));
}

TEST_F(LanguageTest, KeyboardTablesOfEveryLanguage) {
  for (int language = 1; language <= 5; language++) {
    int expected[256] = {};
    applyLayout(kEnglishLayout, expected);
    applyLayout(kLayoutDifferences[language - 1], expected);
    const int16_t* table = keyboardTable(language);
    ASSERT_NE(table, nullptr);
    for (int scan = 0; scan < 256; scan++)
      EXPECT_EQ(table[scan], expected[scan]) << "language " << language << " scan " << scan;
  }
  EXPECT_EQ(keyboardTable(0), nullptr);
  EXPECT_EQ(keyboardTable(6), nullptr);
}

TEST_F(LanguageTest, ScanCodesGoThroughTheLoadedLanguage) {
  dir.write("english.rez", "1 x");
  dir.write("french.rez", "1 x");
  ScopedChdir here(dir.path);
  // With no language loaded the English layout serves.
  EXPECT_EQ(virtualKeyFromScanCode(0x10), 'Q');
  EXPECT_EQ(virtualKeyFromScanCode(0x2A), 0x10);  // left Shift
  EXPECT_EQ(virtualKeyFromScanCode(0x36), 0xA1);  // right Shift
  EXPECT_EQ(virtualKeyFromScanCode(0x9D), 0xA3);  // right Ctrl, an extended key
  EXPECT_EQ(virtualKeyFromScanCode(0xC8), 0x26);  // cursor up
  EXPECT_EQ(virtualKeyFromScanCode(0x57), 0);     // F11
  EXPECT_EQ(virtualKeyFromScanCode(-1), 0);
  EXPECT_EQ(virtualKeyFromScanCode(256), 0);
  ASSERT_EQ(loadLanguage(kLanguageFrench), 2);
  // The key where the English Q lies is the French A, so the A binding
  // follows the physical key of each layout.
  EXPECT_EQ(virtualKeyFromScanCode(0x10), 'A');
  EXPECT_EQ(virtualKeyFromScanCode(0x1E), 'Q');
  ASSERT_EQ(loadLanguage(kLanguageEnglish), 1);
  EXPECT_EQ(virtualKeyFromScanCode(0x10), 'Q');
}

TEST_F(LanguageTest, PathBuilders) {
  struct Case {
    const char* path;
    const char* name;
    const char* joined;
  };
  const Case cases[] = {
      {"", "x", "x"},         {"a", "x", "a\\x"}, {"a\\", "x", "a\\x"},
      {"a/b", "x", "a/b\\x"}, {"a", "", "a\\"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(appendPath(c.path, c.name), c.joined);
    EXPECT_STREQ(joinPath(c.path, c.name), c.joined);
  }
  // The shared buffer may be handed back in.
  EXPECT_STREQ(appendPath(appendPath("a", "b"), "c"), "a\\b\\c");
  // A path that does not fit gives an empty text.
  std::string longName(kPathBufferSize, 'n');
  EXPECT_STREQ(appendPath("dir", longName.c_str()), "");
  std::string fits(kPathBufferSize - 5, 'n');
  EXPECT_EQ(std::string(appendPath("dir", fits.c_str())), "dir\\" + fits);
  EXPECT_STREQ(appendPath("dir", (fits + "x").c_str()), "");

  char folder[16];
  EXPECT_STREQ(getLanguageFolder(folder, sizeof folder), "");
  EXPECT_STREQ(appendLanguageFolder("sound"), "sound");
  EXPECT_STREQ(buildVideoPath("LOGO.SMK"), "video\\LOGO.SMK");
  EXPECT_STREQ(buildLocalisedPath(nullptr, "BRIEF.KVB"), "BRIEF.KVB");

  const char* folders[] = {"english", "french", "german", "italian", "spanish"};
  for (int language = 1; language <= 5; language++) {
    dir.write(languageFileName(language), "1 x");
    ScopedChdir here(dir.path);
    ASSERT_EQ(loadLanguage(language), language);
    std::string f = folders[language - 1];
    EXPECT_EQ(std::string(getLanguageFolder(folder, sizeof folder)), f);
    EXPECT_EQ(std::string(appendLanguageFolder("sound")), "sound\\" + f);
    EXPECT_EQ(std::string(appendLanguageFolder("")), f);
    EXPECT_EQ(std::string(buildVideoPath("LOGO.SMK")), "video\\" + f + "\\LOGO.SMK");
    EXPECT_EQ(std::string(buildLocalisedPath(nullptr, "BRIEF.KVB")), f + "\\BRIEF.KVB");
    EXPECT_EQ(std::string(buildLocalisedPath("data", "SOUND.KVB")), "data\\" + f + "\\SOUND.KVB");
  }
  char tiny[4];
  EXPECT_STREQ(getLanguageFolder(tiny, sizeof tiny), "spa");
  std::snprintf(videoDirectory, sizeof videoDirectory, "%s", "movies\\");
  EXPECT_STREQ(buildVideoPath("A.SMK"), "movies\\spanish\\A.SMK");
}

TEST_F(LanguageTest, VideosAreAvailableWhenTheLogoVideoHasAByte) {
  ScopedChdir here(dir.path);
  dir.write("english.rez", "1 x");
  // No language loaded: no videos, even when the file is there.
  dir.write("video/english/LOGO.SMK", "v");
  EXPECT_EQ(checkVideosAvailable(), 0);
  EXPECT_EQ(loadLanguage(kLanguageEnglish), 1);
  EXPECT_EQ(videosAvailable, 1);  // loading a language checks them
  dir.write("video/english/LOGO.SMK", "");
  EXPECT_EQ(checkVideosAvailable(), 0);
  EXPECT_EQ(videosAvailable, 0);
  std::remove((dir / "video/english/LOGO.SMK").c_str());
  // A FIFO is no video, and is not waited on.
  ASSERT_EQ(::mkfifo((dir / "video/english/LOGO.SMK").c_str(), 0600), 0);
  EXPECT_EQ(checkVideosAvailable(), 0);
  std::remove((dir / "video/english/LOGO.SMK").c_str());
  dir.write("video/english/logo.smk", "v");  // names match without regard to case
  EXPECT_EQ(checkVideosAvailable(), 1);
  // High-quality videos lie in the video directory itself.
  highQualityVideo = 1;
  EXPECT_EQ(checkVideosAvailable(), 0);
  dir.write("video/LOGO.SMK", "v");
  EXPECT_EQ(checkVideosAvailable(), 1);
  unloadLanguage();
  EXPECT_EQ(checkVideosAvailable(), 0);
}

}  // namespace
