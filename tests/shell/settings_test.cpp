#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "shell/gamma.h"
#include "shell/keys.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "shell/standins.h"
#include "tests/support/tempdir.h"

namespace {

// Fixture for the tests that touch lantern.ini. The settings themselves are globals that outlast a
// test, so a test calls readSettings, or readFrom, before it relies on their values.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The language, the name and the apply count live outside the fixture. Clearing them here
    // means that a language or "Pilot" seen later comes from this test's own read.
    unloadLanguage();
    standInSetPlayerName(kLocalNameSlot, "");
    standInApplyCount = 0;
    // Text 184 is the name a player gets when the settings give none. With English and French as
    // the sole language files here, any other language number finds nothing to load.
    dir.write("english.rez", "184 Pilot\r\n");
    dir.write("french.rez", "184 Pilote\r\n");
  }
  void TearDown() override { unloadLanguage(); }

  // Reads the settings from a file of these bytes.
  void readFrom(const std::string& bytes) {
    dir.write("lantern.ini", bytes);
    readSettings();
  }

  // Gives the keymap line as writeSettings writes it, with a blank after each entry and so one at
  // the end. It also overwrites the live KeyBindings with the defaults, so call it only where
  // changed bindings are no longer needed.
  static std::string defaultKeymap() {
    setDefaultKeyBindings();
    std::string line = "keymap= ";
    for (uint8_t entry : KeyBindings) line += std::to_string(entry) + " ";
    return line;
  }

  // The order matters: here is built from dir.path, so dir must be declared first. Destruction
  // runs in reverse, so here goes before the folder it points at.
  TempDir dir;
  ScopedChdir here{dir.path};
};

// Covers the globals but neither the language nor the player name; tests that care check those
// themselves.
void expectDefaults() {
  EXPECT_STREQ(videoDirectory, "video");
  EXPECT_FLOAT_EQ(getGamma(), 1.3f);
  EXPECT_EQ(joystickSettings.word0, 0);
  EXPECT_EQ(joystickSettings.word1, 0);
  EXPECT_EQ(joystickSettings.real0, 0.0f);
  EXPECT_EQ(joystickSettings.word2, 0);
  EXPECT_EQ(joystickSettings.word3, 0);
  EXPECT_EQ(joystickSettings.real1, 0.0f);
  EXPECT_EQ(highQualityVideo, 0);
  EXPECT_EQ(difficulty, 1);
  EXPECT_EQ(inputDevice, 2);
  EXPECT_EQ(show3dMarkers, 1);
  EXPECT_EQ(shadowsOn, 0);
  EXPECT_EQ(detailLevel, 3);
  EXPECT_EQ(musicVolume, 95);
  EXPECT_EQ(effectsVolume, 127);
  EXPECT_EQ(noCreatures, 0);
  EXPECT_EQ(versusGame, 0);
  EXPECT_EQ(scoreLimit, 5);
  EXPECT_EQ(renderWidth, 320);
  EXPECT_EQ(viewSize, 1.0f);
  // The sum is 167: the top bit marks a fixed binding and the low bits hold command 39. Entry 17
  // below has no top bit, so it is an ordinary binding of command 29.
  EXPECT_EQ(KeyBindings[27], 0x80 + 39);
  EXPECT_EQ(KeyBindings[17], 29);
}

TEST_F(SettingsTest, AMissingFileGivesTheDefaults) {
  // Moved off their defaults first, so that the check passes only if readSettings puts them back
  // even with no file to read.
  viewSize = 0.5f;
  difficulty = 2;
  KeyBindings[27] = 0;
  EXPECT_EQ(readSettings(), 1);
  expectDefaults();
  EXPECT_EQ(getLanguage(), kLanguageEnglish);
  EXPECT_STREQ(standInPlayerName(kLocalNameSlot), "Pilot");  // text 184
  // SetUp zeroed the count, so 1 means the read applied the settings once, not once for the
  // defaults and again at the end.
  EXPECT_EQ(standInApplyCount, 1);
}

TEST_F(SettingsTest, AFileTooLargeOrNoFileAtAllGivesTheDefaultsAndSaysSo) {
  // A section that would change the difficulty, padded with blank lines to
  // the size asked for.
  auto padded = [](size_t size) {
    // The first number is the difficulty, 2 against a default of 1, which tells a file that was
    // read from one that was refused. The header and line are far shorter than either size, so
    // resize only adds to them.
    std::string text = "[fjord]\r\nsettings= 2 1 1 1 3 95 127 0 0 5 320\r\n";
    text.resize(size, '\n');
    return text;
  };
  struct Case {
    const char* what;
    std::function<void(TempDir&)> make;
    // Text looked for in stderr; null also means that stderr must stay empty.
    const char* said;  // null: read
  };
  // The limit is inclusive: 1 << 20 is 1048576 bytes and is read, 1048577 is not. A FIFO without a
  // writer blocks an ordinary open and /dev/zero never ends, so a reader that did not check the
  // file type first could hang here instead of failing.
  const Case cases[] = {
      {"1 MB exactly", [&](TempDir& d) { d.write("lantern.ini", padded(1 << 20)); }, nullptr},
      {"a byte over 1 MB", [&](TempDir& d) { d.write("lantern.ini", padded((1 << 20) + 1)); },
       "lantern.ini: larger than 1 MB, not read; the settings are the defaults"},
      {"a FIFO", [](TempDir& d) { ASSERT_EQ(::mkfifo((d / "lantern.ini").c_str(), 0600), 0); },
       "lantern.ini: not a regular file, not read; the settings are the defaults"},
      {"a link to /dev/zero",
       [](TempDir& d) { ASSERT_EQ(::symlink("/dev/zero", (d / "lantern.ini").c_str()), 0); },
       "lantern.ini: not a regular file, not read; the settings are the defaults"},
      {"a directory", [](TempDir& d) { std::filesystem::create_directory(d / "lantern.ini"); },
       "lantern.ini: not a regular file, not read; the settings are the defaults"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case may have left a file, a FIFO, a link or a directory under this name, and
    // the next one could not be made over it. For a link, remove_all takes the link and not its
    // target.
    std::filesystem::remove_all(dir / "lantern.ini");
    // A failed ASSERT inside make returns from the lambda alone, so the loop still goes on to the
    // checks below.
    c.make(dir);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(readSettings(), 1);
    const std::string said = ::testing::internal::GetCapturedStderr();
    if (c.said) {
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
      expectDefaults();
    } else {
      EXPECT_EQ(said, "");
      EXPECT_EQ(difficulty, 2);
    }
    EXPECT_EQ(getLanguage(), 1) << "the language is loaded as ever";
  }
  std::filesystem::remove_all(dir / "lantern.ini");
}

TEST_F(SettingsTest, AFileWithoutTheSectionGivesTheDefaults) {
  // The header counts only as a whole line, exact in case and with no blank before or after it. In
  // the rows that have a video line, "elsewhere" would show that the section had been taken by
  // mistake.
  const char* files[] = {
      "",
      "video= elsewhere\r\n",
      "[fjord] \r\nvideo= elsewhere\r\n",
      "[FJORD]\r\nvideo= elsewhere\r\n",
      " [fjord]\r\nvideo= elsewhere\r\n",
      "[fjord]",  // the header needs its line end
      "[other]\r\nvideo= elsewhere\r\n",
  };
  for (const char* file : files) {
    readFrom(file);
    EXPECT_STREQ(videoDirectory, "video") << file;
    EXPECT_STREQ(standInPlayerName(kLocalNameSlot), "Pilot") << file;
  }
}

TEST_F(SettingsTest, TheSectionRunsFromItsHeaderToTheNextSection) {
  // The gamma line comes before the header and HighQualityVideo after the next one, so both keep
  // their defaults. The line that matches no form is skipped without ending the section, since
  // video after it still counts.
  readFrom(
      "gamma= 2.0\r\n"
      "[fjord]\r\n"
      "difficulty line that no form takes\r\n"
      "video= films\r\n"
      "[next]\r\n"
      "HighQualityVideo= 1\r\n");
  EXPECT_FLOAT_EQ(getGamma(), 1.3f);
  EXPECT_STREQ(videoDirectory, "films");
  EXPECT_EQ(highQualityVideo, 0);
  // Lines with LF alone serve as well.
  readFrom("[fjord]\nvideo= films2\n");
  EXPECT_STREQ(videoDirectory, "films2");
}

// Each row is a section of one line, so a refused value shows as the default and not as something
// left by an earlier row.
TEST_F(SettingsTest, EveryKeyWithItsLimits) {
  struct Case {
    const char* line;
    std::function<bool()> holds;
  };
  // Language 3 is within range but has no file here, so no language is loaded and getLanguage
  // gives 0; 0, 6 and the overflowing number are refused, which leaves English, 1. Gamma takes
  // 0.25 to 3.0 with both ends included. For a name, one blank after the sign is dropped and
  // further ones are kept, the text is cut to 16 characters, and a name of blanks alone gives way
  // to "Pilot".
  const Case cases[] = {
      {"video= movies", [] { return std::string(videoDirectory) == "movies"; }},
      {"video=movies", [] { return std::string(videoDirectory) == "movies"; }},
      {"video=  two words", [] { return std::string(videoDirectory) == "two"; }},
      {"video=", [] { return std::string(videoDirectory) == "video"; }},
      {"language= 2", [] { return getLanguage() == 2; }},
      {"language= 3", [] { return getLanguage() == 0; }},  // no german.rez here
      {"language= 0", [] { return getLanguage() == 1; }},
      {"language= 6", [] { return getLanguage() == 1; }},
      {"language= 99999999999", [] { return getLanguage() == 1; }},
      {"gamma= 3.0", [] { return getGamma() == 3.0f; }},
      {"gamma= 0.25", [] { return getGamma() == 0.25f; }},
      {"gamma= 3.01", [] { return getGamma() == 1.3f; }},
      {"gamma= 0.2", [] { return getGamma() == 1.3f; }},
      {"gamma= nan", [] { return getGamma() == 1.3f; }},
      {"gamma= x", [] { return getGamma() == 1.3f; }},
      {"joystick= 1 -2 0.5 3 4 -1.25",
       [] {
         // The order on the line is two whole numbers, a real, two whole numbers, a real. All six
         // are needed: the next row has five and changes nothing.
         const auto& j = joystickSettings;
         return j.word0 == 1 && j.word1 == -2 && j.real0 == 0.5f && j.word2 == 3 && j.word3 == 4 &&
                j.real1 == -1.25f;
       }},
      {"joystick= 1 2 0.5 3 4", [] { return joystickSettings.word0 == 0; }},
      // Values that are not finite numbers (as read, or once kept as f32)
      // are refused with their line.
      {"joystick= 1 2 1e300 3 4 -1e300", [] { return joystickSettings.word0 == 0; }},
      {"joystick= 1 2 nan 3 4 0.5", [] { return joystickSettings.word0 == 0; }},
      {"joystick= 1 2 0.5 3 4 -inf", [] { return joystickSettings.word0 == 0; }},
      {"joystick= 1 2 3e38 3 4 -3e38",
       [] { return joystickSettings.real0 == 3e38f && joystickSettings.real1 == -3e38f; }},
      {"HighQualityVideo= 1", [] { return highQualityVideo == 1; }},
      {"HighQualityVideo= 2", [] { return highQualityVideo == 0; }},
      {"highqualityvideo= 1", [] { return highQualityVideo == 0; }},
      {"settings= 0 0 0 1 5 0 0 1 1 30 640",
       [] {
         // Every number here is accepted, among them 0 for both volumes, 30 for the score limit
         // and 640 for the width.
         return difficulty == 0 && inputDevice == 0 && show3dMarkers == 0 && shadowsOn == 1 &&
                detailLevel == 5 && musicVolume == 0 && effectsVolume == 0 && noCreatures == 1 &&
                versusGame == 1 && scoreLimit == 30 && renderWidth == 640;
       }},
      // Out-of-range values keep theirs one by one.
      {"settings= 5 1 1 1 9 200 100 1 1 40 800",
       [] {
         // 5, 9, 200, 40 and 800 are refused while their neighbours on the same line are taken,
         // such as 100 for the effects volume.
         return difficulty == 1 && inputDevice == 1 && show3dMarkers == 1 && shadowsOn == 1 &&
                detailLevel == 3 && musicVolume == 95 && effectsVolume == 100 && noCreatures == 1 &&
                versusGame == 1 && scoreLimit == 5 && renderWidth == 320;
       }},
      {"settings= -1 3 2 -1 -1 128 -1 2 2 4 480",
       [] {
         // All eleven are refused, so this is the full set of defaults. Some miss narrowly: 128 is
         // one above the highest volume and 4 one below the lowest score limit. The width is a
         // choice and not a range, as 480 lies between 320 and 640.
         return difficulty == 1 && inputDevice == 2 && show3dMarkers == 1 && shadowsOn == 0 &&
                detailLevel == 3 && musicVolume == 95 && effectsVolume == 127 && noCreatures == 0 &&
                versusGame == 0 && scoreLimit == 5 && renderWidth == 320;
       }},
      // Ten numbers are not a settings line at all.
      {"settings= 0 0 0 1 5 0 0 1 1 30", [] { return difficulty == 1 && shadowsOn == 0; }},
      {"name= Big Al", [] { return std::string(standInPlayerName(8)) == "Big Al"; }},
      {"name=Bob", [] { return std::string(standInPlayerName(8)) == "Bob"; }},
      {"name=  two blanks", [] { return std::string(standInPlayerName(8)) == " two blanks"; }},
      {"name= ABCDEFGHIJKLMNOPQRST",
       [] { return std::string(standInPlayerName(8)) == "ABCDEFGHIJKLMNOP"; }},
      {"name=    ", [] { return std::string(standInPlayerName(8)) == "Pilot"; }},
      {"colour= 3", [] { return true; }},
  };
  for (const auto& c : cases) {
    readFrom("[fjord]\r\n" + std::string(c.line) + "\r\n");
    EXPECT_TRUE(c.holds()) << c.line;
    // The same line as the last of the file, without its line end.
    readFrom("[fjord]\r\n" + std::string(c.line));
    EXPECT_TRUE(c.holds()) << c.line << " (no line end)";
  }
}

TEST_F(SettingsTest, BadLinesAreIgnoredWithoutLosingTheRest) {
  // Bad and good lines for the same key are mixed on purpose: gamma, language and name each fail
  // first and succeed later, so the later good line must win. The joystick line has two of its six
  // numbers and is dropped whole.
  readFrom(
      "[fjord]\r\n"
      "video= films\r\n"
      "gamma= lots\r\n"
      "language= 9\r\n"
      "keymap\r\n"
      "settings= 0 0 0 1 5 0 0 1 1 30 640\r\n"
      "joystick= 1 2\r\n"
      "name=\r\n"
      "gamma= 2.5\r\n"
      "HighQualityVideo= yes\r\n"
      "language= 2\r\n"
      "unknown= 1\r\n"
      "name= Ann\r\n");
  EXPECT_STREQ(videoDirectory, "films");
  EXPECT_FLOAT_EQ(getGamma(), 2.5f);
  EXPECT_EQ(getLanguage(), kLanguageFrench);
  EXPECT_EQ(renderWidth, 640);
  EXPECT_EQ(joystickSettings.word0, 0);
  EXPECT_EQ(highQualityVideo, 0);
  EXPECT_STREQ(standInPlayerName(kLocalNameSlot), "Ann");
}

TEST_F(SettingsTest, KeymapLines) {
  // The call also puts the defaults into KeyBindings, which the loop below copies into the file
  // for all entries but 27.
  std::string keymap = defaultKeymap();
  // 131 for the Escape entry reads back as a fixed binding of command 3.
  std::string escape = "keymap= ";
  for (int i = 0; i < kKeyBindingCount; i++)
    escape += std::to_string(i == 27 ? 131 : KeyBindings[i]) + " ";
  readFrom("[fjord]\r\n" + escape + "\r\n");
  EXPECT_EQ(KeyBindings[27], 131);
  // 131 is 0x80 + 3. With the top bit set, bindKey refuses to give entry 27 to command 29 and
  // returns 0, while findKeyForCommand still matches the low bits, 3.
  EXPECT_EQ(bindKey(29, 27, 0), 0);
  EXPECT_EQ(findKeyForCommand(3, 0), 27);

  struct Case {
    const char* words;
    int entry;
    int value;
  };
  // The defaults of entries 1 and 2 are 29 and 37, so those values mean that the entry was not
  // reached. Numbers keep their low byte: 257 is 256 + 1 and gives 1, and -1 gives 255. A word, a
  // number with letters stuck to it, or one too large to hold ends the reading, and the entries
  // already taken stay.
  const Case cases[] = {
      {"5 6", 0, 5},     {"5 6", 1, 6},
      {"5 6", 2, 37},                         // fewer: the rest keep theirs
      {"257 -1", 0, 1},  {"257 -1", 1, 255},  // low bytes
      {"7 x 9", 0, 7},   {"7 x 9", 1, 29},
      {"7 x 9", 2, 37},  // reading stops at a word
      {"7 9x 9", 1, 29}, {"1 99999999999999999999 3", 1, 29},
  };
  for (const auto& c : cases) {
    readFrom("[fjord]\r\nkeymap= " + std::string(c.words) + "\r\n");
    EXPECT_EQ(KeyBindings[c.entry], c.value) << c.words << " entry " << c.entry;
  }

  // More than 260 entries: the first 260 are taken and nothing past them.
  std::string many = "keymap=";
  // The numbers repeat every 100 to stay short: the line comes to 7 + 4 * 290 = 1167 characters,
  // below the line limit of 2047. The cut at 260 is therefore due to the number of entries and not
  // to the line's length.
  for (int i = 0; i < 400; i++) {
    many += ' ';
    many += std::to_string(i % 100);
  }
  readFrom("[fjord]\r\n" + many + "\r\nvideo= after\r\n");
  for (int i = 0; i < kKeyBindingCount; i++) EXPECT_EQ(KeyBindings[i], i % 100) << i;
  EXPECT_STREQ(videoDirectory, "after");
  // "keymap=" needs its blank.
  readFrom("[fjord]\r\nkeymap=5 6\r\n");
  EXPECT_EQ(KeyBindings[0], 0);
}

TEST_F(SettingsTest, LinesOfAtMost2047Characters) {
  // A line of 2047 characters is read whole.
  std::string numbers = " 0 0 0 1 5 0 0 1 1 30 640";
  // The 9 is the length of "settings=". The numbers take 25 characters, so 2013 blanks fill the
  // line to exactly 2047.
  std::string line = "settings=" + std::string(2047 - 9 - numbers.size(), ' ') + numbers;
  ASSERT_EQ(line.size(), 2047u);
  readFrom("[fjord]\r\n" + line + "\r\n");
  EXPECT_EQ(renderWidth, 640);
  // One more character and the last number is cut to 64, no render width.
  line = "settings=" + std::string(2048 - 9 - numbers.size(), ' ') + numbers;
  // With 2014 blanks the final 0 is the character lost. The 64 that remains is no valid width, so
  // the default 320 stays although the other ten numbers are still in place.
  readFrom("[fjord]\r\n" + line + "\r\n");
  EXPECT_EQ(renderWidth, 320);
  // The rest of a longer line is not read as a line of its own.
  readFrom("[fjord]\r\n" + std::string(2047, 'x') + "gamma= 2.0\r\nvideo= next\r\n");
  EXPECT_FLOAT_EQ(getGamma(), 1.3f);
  EXPECT_STREQ(videoDirectory, "next");
}

TEST_F(SettingsTest, TheVideoDirectoryIsOneBoundedWord) {
  // One less than the buffer size, which leaves room for the terminating null.
  std::string longest(kVideoDirectorySize - 1, 'v');
  readFrom("[fjord]\r\nvideo= " + longest + "\r\n");
  EXPECT_EQ(std::string(videoDirectory), longest);
  // A word one character too long is refused, not shortened, so the value from the line before it
  // stays.
  readFrom("[fjord]\r\nvideo= films\r\nvideo= " + longest + "w\r\n");
  EXPECT_STREQ(videoDirectory, "films");
  readFrom("[fjord]\r\nvideo= " + std::string(5000, 'v') + "\r\n");
  EXPECT_STREQ(videoDirectory, "video");
}

TEST_F(SettingsTest, ANameIsReadOnceAndTakesTheWholeLine) {
  readFrom("[fjord]\r\nname= Big Al\r\n");
  EXPECT_STREQ(standInPlayerName(kLocalNameSlot), "Big Al");
  // The last line of a file may lack its line end; no character is lost.
  readFrom("[fjord]\r\nname= Big Al");
  EXPECT_STREQ(standInPlayerName(kLocalNameSlot), "Big Al");
  // The shortest name there is: losing one character at the end of the file would leave it empty
  // and bring back "Pilot".
  readFrom("[fjord]\r\nname= Z");
  EXPECT_STREQ(standInPlayerName(kLocalNameSlot), "Z");
}

// The bytes writeSettings gives for these values, with CR LF line ends.
std::string expectedFile(const std::string& keymap, const std::string& rest) {
  // The language is fixed at 1, so this fits only a write made with English loaded. The caller's
  // keymap comes without a line end, and rest must bring its own.
  return "[fjord]\r\nvideo= video\r\nlanguage= 1\r\n" + keymap + "\r\n" + rest;
}

TEST_F(SettingsTest, WrittenReadBackAndWrittenAgainByteForByte) {
  // There is no file yet, so this loads the defaults and the English texts that the first write is
  // compared with.
  readSettings();
  EXPECT_EQ(writeSettings(), 1);
  EXPECT_EQ(dir.read("lantern.ini"), expectedFile(defaultKeymap(),
                                                  "gamma= 1.300000\r\n"
                                                  "joystick= 0 0 0.000000 0 0 0.000000\r\n"
                                                  "HighQualityVideo= 0\r\n"
                                                  "settings= 1 2 1 0 3 95 127 0 0 5 320\r\n"
                                                  "name= Pilot\r\n"));

  // Other values make the round trip too.
  std::snprintf(videoDirectory, sizeof videoDirectory, "%s", "films");
  setGamma(0.7f);
  // In the order of the line in the file: word0, word1, real0, word2, word3, real1. The first real
  // has more digits than the six decimals written, to show the rounding.
  joystickSettings = {-3, 4, 0.1234567f, 5, -6, 1e30f};
  highQualityVideo = 1;
  difficulty = 0;
  inputDevice = 1;
  show3dMarkers = 0;
  shadowsOn = 1;
  detailLevel = 5;
  musicVolume = 12;
  effectsVolume = 0;
  noCreatures = 1;
  versusGame = 1;
  scoreLimit = 25;
  renderWidth = 640;
  // Moves command 29 from entry 17, its default, to the entry for F.
  KeyBindings['F'] = 29;
  KeyBindings[17] = 0;
  standInSetPlayerName(kLocalNameSlot, "Big Al");
  ASSERT_EQ(writeSettings(), 1);
  uint8_t bindings[kKeyBindingCount];
  // A copy is needed because the reset below overwrites KeyBindings.
  std::copy(std::begin(KeyBindings), std::end(KeyBindings), bindings);

  // Wipes the values in memory, so that whatever the checks below find can only have come from the
  // file.
  setDefaultSettings();
  standInSetPlayerName(kLocalNameSlot, "");
  readSettings();
  EXPECT_STREQ(videoDirectory, "films");
  EXPECT_FLOAT_EQ(getGamma(), 0.7f);
  EXPECT_EQ(joystickSettings.word0, -3);
  EXPECT_EQ(joystickSettings.word3, -6);
  // 0.1234567 was written with six decimals, so it comes back as 0.123457.
  EXPECT_FLOAT_EQ(joystickSettings.real0, 0.123457f);
  EXPECT_EQ(highQualityVideo, 1);
  EXPECT_EQ(difficulty, 0);
  EXPECT_EQ(inputDevice, 1);
  EXPECT_EQ(shadowsOn, 1);
  EXPECT_EQ(detailLevel, 5);
  EXPECT_EQ(musicVolume, 12);
  EXPECT_EQ(effectsVolume, 0);
  EXPECT_EQ(scoreLimit, 25);
  EXPECT_EQ(renderWidth, 640);
  EXPECT_TRUE(std::equal(std::begin(bindings), std::end(bindings), std::begin(KeyBindings)));
  EXPECT_STREQ(standInPlayerName(kLocalNameSlot), "Big Al");

  // The first write rounds the reals to what the file holds; from then on the
  // file stays the same byte for byte.
  ASSERT_EQ(writeSettings(), 1);
  std::string second = dir.read("lantern.ini");
  readSettings();
  ASSERT_EQ(writeSettings(), 1);
  EXPECT_EQ(dir.read("lantern.ini"), second);
  // The match stops before the last real: a float cannot hold 1e30 exactly, so its digits are not
  // simply a 1 and thirty zeros.
  EXPECT_NE(second.find("joystick= -3 4 0.123457 5 -6 "), std::string::npos);
  EXPECT_EQ(second.substr(0, 9), "[fjord]\r\n");
}

TEST_F(SettingsTest, TheLanguageWrittenIsTheOneLoaded) {
  readSettings();
  // The file read just before gave English, so a 2 in the new file must come from the language now
  // loaded and not from the last read.
  ASSERT_EQ(loadLanguage(kLanguageFrench), kLanguageFrench);
  ASSERT_EQ(writeSettings(), 1);
  EXPECT_NE(dir.read("lantern.ini").find("\r\nlanguage= 2\r\n"), std::string::npos);
  readSettings();
  EXPECT_EQ(getLanguage(), kLanguageFrench);
  // With nothing loaded, 0 is written. A later read refuses that 0 and falls back to English.
  unloadLanguage();
  ASSERT_EQ(writeSettings(), 1);
  EXPECT_NE(dir.read("lantern.ini").find("\r\nlanguage= 0\r\n"), std::string::npos);
}

TEST_F(SettingsTest, AFailedWriteLeavesTheOldFile) {
  const std::string old = "[fjord]\r\nvideo= old\r\n";
  dir.write("lantern.ini", old);
  readSettings();

  // The new file cannot be created.
  std::filesystem::create_directory(dir / "lantern.ini.new");
  // writeSettings fills lantern.ini.new first and then puts it in place of the old file. A
  // directory under that name stops it before the old file is touched.
  EXPECT_EQ(writeSettings(), 0);
  EXPECT_EQ(dir.read("lantern.ini"), old);
  std::filesystem::remove(dir / "lantern.ini.new");

  // The disk is full: every write fails.
  std::filesystem::create_symlink("/dev/full", dir / "lantern.ini.new");
  // /dev/full can be opened but fails every write for lack of space, so the failure comes after
  // the temporary file was opened and must still keep the old one from being replaced.
  EXPECT_EQ(writeSettings(), 0);
  EXPECT_EQ(dir.read("lantern.ini"), old);
  // symlink_status looks at the link itself, so a link left behind is noticed whatever it points
  // to.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "lantern.ini.new")));

  // The old file cannot be replaced.
  std::filesystem::remove(dir / "lantern.ini");
  std::filesystem::create_directory(dir / "lantern.ini");
  // A file cannot be renamed over a directory, and with something inside, the directory cannot
  // simply be removed either. This makes the very last step fail, after the new file has been
  // written in full.
  std::filesystem::create_directory(dir / "lantern.ini/inside");
  EXPECT_EQ(writeSettings(), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "lantern.ini"));
  EXPECT_FALSE(std::filesystem::exists(dir / "lantern.ini.new"));

  // A later write that can succeed does.
  std::filesystem::remove_all(dir / "lantern.ini");
  EXPECT_EQ(writeSettings(), 1);
  // The value "old" was read at the start of the test and is still in memory: failed writes leave
  // the settings as they were.
  EXPECT_NE(dir.read("lantern.ini").find("video= old\r\n"), std::string::npos);
}

// The settings file may be a link into another folder: it is written through
// (the temporary file beside the target, so a cwd that cannot hold one does
// not matter) and stays a link; the file's permissions are kept.
TEST_F(SettingsTest, ALinkIsWrittenThroughAndTheFilesModeKept) {
  dir.write("shared/fjord.ini", "[fjord]\r\nvideo= linked\r\n");
  // 0640 differs from the 0644 that a new file usually gets, so a replacement made without copying
  // the mode would be noticed.
  ASSERT_EQ(::chmod((dir / "shared/fjord.ini").c_str(), 0640), 0);
  std::filesystem::create_symlink("shared/fjord.ini", dir / "lantern.ini");
  std::filesystem::create_directory(dir / "lantern.ini.new");  // no room beside the link
  readSettings();
  EXPECT_STREQ(videoDirectory, "linked");
  ASSERT_EQ(writeSettings(), 1);
  // Renaming a new file onto the link's own name would have turned it into a regular file and left
  // the shared one out of date.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "lantern.ini"));
  EXPECT_NE(dir.read("shared/fjord.ini").find("video= linked\r\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "shared/fjord.ini.new"));
  struct stat st;
  ASSERT_EQ(::stat((dir / "shared/fjord.ini").c_str(), &st), 0);
  // The mask drops the file type and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, mode_t(0640));
}

// A settings file the program may not write is left as it is, as when the
// file cannot be opened for writing; no temporary file is left behind.
TEST_F(SettingsTest, AFileThatMayNotBeWrittenIsLeftAlone) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "runs as root, who may write a read-only file; run the tests as another "
                    "user to check that a read-only lantern.ini is left alone";
  const std::string old = "[fjord]\r\nvideo= kept\r\n";
  dir.write("lantern.ini", old);
  ASSERT_EQ(::chmod((dir / "lantern.ini").c_str(), 0444), 0);
  readSettings();
  std::snprintf(videoDirectory, sizeof videoDirectory, "%s", "changed");
  // Replacing a file by a rename needs write permission on the folder alone, so the file's
  // read-only mode would not stop it. The 0 shows that the mode is respected all the same.
  EXPECT_EQ(writeSettings(), 0);
  EXPECT_EQ(dir.read("lantern.ini"), old);
  EXPECT_FALSE(std::filesystem::exists(dir / "lantern.ini.new"));
  struct stat st;
  ASSERT_EQ(::stat((dir / "lantern.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, mode_t(0444));
  ASSERT_EQ(::chmod((dir / "lantern.ini").c_str(), 0644), 0);
}

TEST_F(SettingsTest, ASettingsFileFoundWithoutRegardToCaseIsReplaced) {
  dir.write("LANTERN.INI", "[fjord]\r\nvideo= upper\r\n");
  readSettings();
  EXPECT_STREQ(videoDirectory, "upper");
  ASSERT_EQ(writeSettings(), 1);
  // On a file system that tells case apart, writing to the plain lower-case name would leave two
  // settings files side by side.
  EXPECT_FALSE(std::filesystem::exists(dir / "lantern.ini"));
  EXPECT_NE(dir.read("LANTERN.INI").find("video= upper\r\n"), std::string::npos);
}

// A plain TEST, as joinTokens works on buffers alone and needs no folder or settings.
TEST(JoinTokens, WordsJoinedBySingleBlanks) {
  struct Case {
    const char* source;
    const char* joined;
  };
  // Blanks, tabs, CR and LF all separate words. Runs of them shrink to one blank and those at
  // either end vanish, so a source without words gives an empty string.
  const Case cases[] = {
      {"", ""},     {"   ", ""}, {"one", "one"}, {"  one  ", "one"}, {"a\tb\r\nc  d", "a b c d"},
      {"\r\n", ""},
  };
  char out[32];
  for (const auto& c : cases)
    EXPECT_STREQ(joinTokens(out, c.source, sizeof out), c.joined) << c.source;
  // Source and destination may be the same buffer: the joined text is never longer than the part
  // of the source already read.
  char inPlace[] = "  left   right  ";
  EXPECT_STREQ(joinTokens(inPlace, inPlace, sizeof inPlace), "left right");
  char small[5];
  // The size includes the terminating null, so 5 bytes hold four characters, and the cut may fall
  // inside a word.
  EXPECT_STREQ(joinTokens(small, "ab cd ef", sizeof small), "ab c");
}

}  // namespace
