#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "shell/keys.h"
#include "shell/language.h"
#include "tests/support/tempdir.h"

namespace {

// The default bindings as key code : command, F marking a fixed one; every
// other entry is 0.
const char kDefaultList[] =
    "1:29 2:37 9:23F 13:24 16:37 17:29 18:31 27:39F 32:22 35:19 36:18 37:35 38:33 39:36 40:34 "
    "48:59F 49..57:50..58F 66:1 67:2 68:3F 69:61 70:4 72:5F 75:16 76:6 77:7F 78:11F 80:9F 81:10 "
    "82:12F 83:13F 84:14 87:17 88:15 89:8 112..121:40..49F 161:37 163:30 165:32 187:28F 188:20F "
    "189:27F 190:21F 191:60F 219:25 220:38 221:26 256:29 257:37";

// Parses the list above, ranges "a..b:c..d" included.
void expectedDefaults(uint8_t (&table)[kKeyBindingCount]) {
  for (auto& e : table) e = 0;
  std::istringstream words(kDefaultList);
  std::string word;
  while (words >> word) {
    bool fixed = word.back() == 'F';
    if (fixed) word.pop_back();
    size_t colon = word.find(':');
    std::string keys = word.substr(0, colon), commands = word.substr(colon + 1);
    int firstKey = std::atoi(keys.c_str()), firstCommand = std::atoi(commands.c_str());
    int lastKey = keys.find("..") == std::string::npos
                      ? firstKey
                      : std::atoi(keys.substr(keys.find("..") + 2).c_str());
    for (int k = firstKey; k <= lastKey; k++)
      table[k] = uint8_t((firstCommand + (k - firstKey)) | (fixed ? 0x80 : 0));
  }
}

class KeyBindingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unloadLanguage();
    setDefaultKeyBindings();
  }
  void TearDown() override { unloadLanguage(); }
};

TEST_F(KeyBindingsTest, DefaultsAreTheListEntryByEntry) {
  uint8_t expected[kKeyBindingCount];
  expectedDefaults(expected);
  KeyBindings[100] = 99;  // stale entries are cleared
  setDefaultKeyBindings();
  for (int key = 0; key < kKeyBindingCount; key++)
    EXPECT_EQ(KeyBindings[key], expected[key]) << "key " << key;
}

TEST_F(KeyBindingsTest, FindingLooksAtTheDevicesButtonsFirst) {
  struct Case {
    int command, kind, key;
  };
  const Case cases[] = {
      {29, 0, 17},   // Fire on the keyboard: Ctrl, not the mouse or joystick
      {29, 1, 256},  // joystick button 1
      {29, 2, 1},    // left mouse button
      {37, 0, 16},   // Forward: Shift
      {37, 1, 257},      {37, 2, 2}, {39, 1, 27},  // no joystick button: the keyboard's Escape
      {3 | 0x80, 0, -1},                           // the fixed flag is not part of a command
      {3, 0, 68},                                  // a fixed binding is found like any other
      {120, 2, -1},                                // nothing bound
  };
  for (const auto& c : cases)
    EXPECT_EQ(findKeyForCommand(c.command, c.kind), c.key) << c.command << " kind " << c.kind;
}

TEST_F(KeyBindingsTest, RebindingMovesACommandToAnotherKey) {
  // Fire to F for the keyboard: Ctrl loses it, the buttons keep theirs.
  EXPECT_EQ(bindKey(29, 'F', 0), 1);
  EXPECT_EQ(KeyBindings['F'], 29);
  EXPECT_EQ(KeyBindings[17], 0);
  EXPECT_EQ(KeyBindings[1], 29);
  EXPECT_EQ(KeyBindings[256], 29);
  EXPECT_EQ(KeyBindings[163], 30);

  // Forward for the mouse: the right button loses it.
  EXPECT_EQ(bindKey(37, 'G', 2), 1);
  EXPECT_EQ(KeyBindings['G'], 37);
  EXPECT_EQ(KeyBindings[2], 0);
  EXPECT_EQ(KeyBindings[16], 37);

  // A fixed binding found as the previous key goes like any other.
  EXPECT_EQ(bindKey(3, 'J', 0), 1);
  EXPECT_EQ(KeyBindings['D'], 0);
  EXPECT_EQ(KeyBindings['J'], 3);
}

TEST_F(KeyBindingsTest, FixedKeysAndKeysOutsideTheTableAreRefused) {
  uint8_t before[kKeyBindingCount];
  std::copy(std::begin(KeyBindings), std::end(KeyBindings), before);
  EXPECT_EQ(bindKey(29, 'D', 0), 0);  // Screenshot is fixed
  EXPECT_EQ(bindKey(29, 27, 1), 0);   // so is Escape
  EXPECT_EQ(bindKey(29, 260, 0), 0);
  EXPECT_EQ(bindKey(29, -1, 0), 0);
  EXPECT_TRUE(std::equal(std::begin(before), std::end(before), std::begin(KeyBindings)));
}

TEST_F(KeyBindingsTest, KeyZeroNeverClearsThePreviousKey) {
  // The previous key is cleared only when both keys are game keys 1..259.
  EXPECT_EQ(bindKey(29, 0, 0), 1);
  EXPECT_EQ(KeyBindings[0], 29);
  EXPECT_EQ(KeyBindings[17], 29);
}

TEST_F(KeyBindingsTest, KeyNamesWithAndWithoutALanguage) {
  TempDir dir;
  dir.write("english.rez", "177 LeftButton 169 Enter 180 \"Joy 1\" 173 Shift\r\n");
  dir.write("french.rez", "177 Gauche\r\n");
  ScopedChdir here(dir.path);
  char name[32];
  struct Case {
    int key;
    const char* name;
  };
  const Case noLanguage[] = {
      {5, "\n"},  {113, "F2"}, {112, "F1"}, {123, "F12"}, {124, "\n"}, {65, "A"},
      {90, "Z"},  {'5', "\n"}, {8, "<-"},   {186, ";"},   {187, "="},  {188, ","},
      {189, "-"}, {190, "."},  {191, "/"},  {192, "'"},   {219, "["},  {220, "\\"},
      {221, "]"}, {222, "#"},  {1, ""},  // a language text, empty while none is loaded
  };
  for (const auto& c : noLanguage)
    EXPECT_STREQ(formatKeyName(c.key, name, sizeof name), c.name) << c.key;

  ASSERT_EQ(loadLanguage(1), 1);
  const Case english[] = {{1, "LeftButton"}, {13, "Enter"}, {256, "Joy 1"}, {16, "Shift"},
                          {161, "Shift"},    {2, ""},       {219, "["},     {221, "]"}};
  for (const auto& c : english)
    EXPECT_STREQ(formatKeyName(c.key, name, sizeof name), c.name) << c.key;

  ASSERT_EQ(loadLanguage(2), 2);
  EXPECT_STREQ(formatKeyName(219, name, sizeof name), "^");
  EXPECT_STREQ(formatKeyName(221, name, sizeof name), "$");
  EXPECT_STREQ(formatKeyName(1, name, sizeof name), "Gauche");

  // A name longer than the buffer is cut to fit.
  char small[4];
  ASSERT_EQ(loadLanguage(1), 1);
  EXPECT_STREQ(formatKeyName(1, small, sizeof small), "Lef");
}

}  // namespace
