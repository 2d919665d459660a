// Reading and writing "lantern.ini".
#include "shell/settings.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/hostfile.h"
#include "shell/gamma.h"
#include "shell/keys.h"
#include "shell/language.h"
#include "shell/standins.h"

char videoDirectory[kVideoDirectorySize];
JoystickSettings joystickSettings;
int32_t highQualityVideo;
int32_t difficulty;
int32_t inputDevice;
uint8_t show3dMarkers;
uint8_t shadowsOn;
uint8_t detailLevel;
int32_t musicVolume;
int32_t effectsVolume;
uint8_t noCreatures;
int32_t versusGame;
int32_t scoreLimit;
int32_t renderWidth;
float viewSize;

SettingsHandlers settingsHandlers = {
    standInSetPlayerName,
    standInGetLocalPlayerName,
    standInApplySettings,
};

namespace {

constexpr const char kSectionHeader[] = "[fjord]\n";
// Written beside the settings file and renamed over it once complete.
constexpr const char* kSettingsTemporarySuffix = ".new";
constexpr float kDefaultGamma = 1.3f;
constexpr int32_t kTextDefaultName = 184;

int32_t languageRead;

// Far more than any settings file holds; a larger file is no settings file.
constexpr uint64_t kSettingsFileLimit = 1 << 20;

void reportUnreadSettings(int error) {
  const char* why = error == EFBIG              ? "larger than 1 MB"
                    : hostNotRegularFile(error) ? "not a regular file"
                                                : std::strerror(error);
  std::fprintf(stderr, "%s: %s, not read; the settings are the defaults\n", kSettingsFileName, why);
}

// ---------------------------------------------------------------------------
// A scanner with the rules of the formatted input the file was designed for:
// white space in a form matches any run of white space (none included), a
// number or word first skips white space. Numbers that do not fit their type
// do not match.
// ---------------------------------------------------------------------------

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

void skipBlanks(const char*& p) {
  while (isBlank(*p)) p++;
}

bool scanLiteral(const char*& p, const char* literal) {
  for (; *literal; literal++) {
    if (isBlank(*literal)) {
      skipBlanks(p);
      continue;
    }
    if (*p != *literal) return false;
    p++;
  }
  return true;
}

bool scanInt(const char*& p, int32_t& value) {
  skipBlanks(p);
  const char* start = p;
  if (*p == '+' || *p == '-') p++;
  if (*p < '0' || *p > '9') return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(start, &end, 10);
  if (errno == ERANGE || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max())
    return false;
  value = int32_t(v);
  p = end;
  return true;
}

bool scanReal(const char*& p, double& value) {
  skipBlanks(p);
  char* end = nullptr;
  double v = std::strtod(p, &end);
  if (end == p) return false;
  value = v;
  p = end;
  return true;
}

// One word, at most size - 1 characters; a longer word does not match.
bool scanWord(const char*& p, char* out, size_t size) {
  skipBlanks(p);
  size_t length = 0;
  while (p[length] && !isBlank(p[length])) length++;
  if (length == 0 || length >= size) return false;
  std::memcpy(out, p, length);
  out[length] = 0;
  p += length;
  return true;
}

// A value kept as f32: values beyond its range become infinities instead of
// an undefined conversion.
float toFloat(double v) {
  if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return float(v);
}

// A keymap word is a decimal number: an optional sign and digits, nothing else.
bool keymapNumber(const char* word, size_t length, int64_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < length && (word[i] == '-' || word[i] == '+')) negative = word[i++] == '-';
  if (i == length || length - i > 18) return false;
  int64_t v = 0;
  for (; i < length; i++) {
    if (word[i] < '0' || word[i] > '9') return false;
    v = v * 10 + (word[i] - '0');
  }
  value = negative ? -v : v;
  return true;
}

// "keymap= " and then the bindings 0, 1, 2, ...: each number's low byte, the
// fixed flag included. Reading stops at the 260th entry, at the end of the
// line or at a word that is not a number; the entries after it keep theirs.
void readKeymap(const char* line) {
  const char* p = line;
  bool first = true;
  int32_t entry = 0;
  while (entry < kKeyBindingCount) {
    skipBlanks(p);
    if (!*p) break;
    size_t length = 0;
    while (p[length] && !isBlank(p[length])) length++;
    if (first) {
      first = false;
    } else {
      int64_t value;
      if (!keymapNumber(p, length, value)) break;
      KeyBindings[entry++] = uint8_t(uint64_t(value) & 0xFF);
    }
    p += length;
  }
}

struct SettingRange {
  int32_t low;
  int32_t high;
};

// The ranges of the first ten values of "settings= ", in file order; the
// eleventh, the render width, is 320 or 640 and nothing between.
constexpr SettingRange kSettingRanges[10] = {
    {0, 2}, {0, 2}, {0, 1}, {0, 1}, {0, 5}, {0, 127}, {0, 127}, {0, 1}, {0, 1}, {5, 30},
};

// A name line holds at least one word; the name is the rest of the line after
// "name=" and its blank, without the line end (which a last line may lack),
// so that it may hold blanks.
bool readNameLine(const char* line) {
  const char* p = line;
  if (!scanLiteral(p, "name=")) return false;
  const char* rest = p;
  skipBlanks(p);
  if (!*p) return false;
  if (*rest == ' ') rest++;
  char name[kSettingsLineLength + 1];
  std::snprintf(name, sizeof name, "%s", rest);
  size_t length = std::strlen(name);
  if (length > 0 && name[length - 1] == '\n') name[--length] = 0;
  settingsHandlers.setPlayerName(kLocalNameSlot, name);
  return true;
}

// Tries the line against each form in turn; lines of no form are ignored.
// True when the line set the player's name.
bool readSettingsLine(const char* line) {
  if (std::strncmp(line, "keymap= ", 8) == 0) {
    readKeymap(line);
    return false;
  }
  const char* p = line;
  char word[kVideoDirectorySize];
  // A word too long for the video directory does not match and changes nothing.
  if (scanLiteral(p, "video= ") && scanWord(p, word, sizeof word)) {
    joinTokens(videoDirectory, word, sizeof videoDirectory);
    return false;
  }
  int32_t language;
  if ((p = line, scanLiteral(p, "language= ")) && scanInt(p, language)) {
    if (language >= 1 && language <= kLanguageCount) languageRead = language;
    return false;
  }
  double gamma;
  if ((p = line, scanLiteral(p, "gamma= ")) && scanReal(p, gamma)) {
    if (gamma >= 0.25 && gamma <= 3.0) setGamma(float(gamma));
    return false;
  }
  JoystickSettings j;
  double real0, real1;
  if ((p = line, scanLiteral(p, "joystick= ")) && scanInt(p, j.word0) && scanInt(p, j.word1) &&
      scanReal(p, real0) && scanInt(p, j.word2) && scanInt(p, j.word3) && scanReal(p, real1)) {
    j.real0 = toFloat(real0);
    j.real1 = toFloat(real1);
    // A value that is not a finite number is refused with its line.
    if (std::isfinite(j.real0) && std::isfinite(j.real1))
      joystickSettings = j;
    else
      std::fprintf(stderr, "%s: joystick values that are not finite numbers are refused\n",
                   kSettingsFileName);
    return false;
  }
  int32_t value;
  if ((p = line, scanLiteral(p, "HighQualityVideo= ")) && scanInt(p, value)) {
    if (value == 0 || value == 1) highQualityVideo = value;
    return false;
  }
  int32_t values[11];
  bool allEleven = (p = line, scanLiteral(p, "settings= "));
  for (size_t i = 0; allEleven && i < 11; i++) allEleven = scanInt(p, values[i]);
  if (allEleven) {
    // Each value is taken only inside its range.
    auto inRange = [&](int32_t i) {
      return values[i] >= kSettingRanges[i].low && values[i] <= kSettingRanges[i].high;
    };
    if (inRange(0)) difficulty = values[0];
    if (inRange(1)) inputDevice = values[1];
    if (inRange(2)) show3dMarkers = uint8_t(values[2]);
    if (inRange(3)) shadowsOn = uint8_t(values[3]);
    if (inRange(4)) detailLevel = uint8_t(values[4]);
    if (inRange(5)) musicVolume = values[5];
    if (inRange(6)) effectsVolume = values[6];
    if (inRange(7)) noCreatures = uint8_t(values[7]);
    if (inRange(8)) versusGame = values[8];
    if (inRange(9)) scoreLimit = values[9];
    if (values[10] == 320 || values[10] == 640) renderWidth = values[10];
    return false;
  }
  return readNameLine(line);
}

// Reads one line of at most kSettingsLineLength characters (its line end
// included when it fits); the rest of a longer line is passed over. False at
// the end of the file.
bool readLine(FILE* file, char* line, size_t size) {
  if (!std::fgets(line, int(size), file)) return false;
  size_t length = std::strlen(line);
  if (length > 0 && line[length - 1] != '\n') {
    int c;
    do c = std::fgetc(file);
    while (c != EOF && c != '\n');
  }
  return true;
}

}  // namespace

char* joinTokens(char* destination, const char* source, size_t size) {
  if (!destination || size == 0) return destination;
  size_t length = 0;
  const char* p = source;
  // Writing never overtakes reading, so destination may be source.
  while (*p) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
    if (!*p) break;
    if (length > 0 && length + 1 < size) destination[length++] = ' ';
    while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') {
      if (length + 1 < size) destination[length++] = *p;
      p++;
    }
  }
  destination[length] = 0;
  return destination;
}

void setDefaultSettings() {
  std::snprintf(videoDirectory, sizeof videoDirectory, "%s", "video");
  languageRead = kLanguageEnglish;
  setDefaultKeyBindings();
  setGamma(kDefaultGamma);
  joystickSettings = {};
  highQualityVideo = 0;
  difficulty = 1;
  inputDevice = kDeviceMouse;
  show3dMarkers = 1;
  shadowsOn = 0;
  detailLevel = 3;
  musicVolume = 95;
  effectsVolume = 127;
  noCreatures = 0;
  versusGame = 0;
  scoreLimit = 5;
  renderWidth = 320;
  viewSize = 1.0f;
}

int32_t readSettingsStream(FILE* file) {
  char line[kSettingsLineLength + 1];
  bool inSection = false;
  while (readLine(file, line, sizeof line))
    if (std::strcmp(line, kSectionHeader) == 0) {
      inSection = true;
      break;
    }
  if (!inSection) return 0;
  int32_t nameRead = 0;
  while (readLine(file, line, sizeof line) && line[0] != '[')
    if (readSettingsLine(line)) nameRead = 1;
  return nameRead;
}

int32_t readSettings() {
  setDefaultSettings();
  int32_t nameRead = 0;
  if (FILE* file = hostOpenLimited(kSettingsFileName, "r", kSettingsFileLimit)) {
    nameRead = readSettingsStream(file);
    std::fclose(file);
  } else if (errno != ENOENT) {
    reportUnreadSettings(errno);
  }
  loadLanguage(languageRead);
  if (!nameRead) settingsHandlers.setPlayerName(kLocalNameSlot, LanguageStrings[kTextDefaultName]);
  settingsHandlers.applySettings();
  return 1;
}

int32_t writeSettingsStream(FILE* file) {
  char keymap[8 + kKeyBindingCount * 4 + 2];
  size_t length = std::snprintf(keymap, sizeof keymap, "keymap= ");
  for (uint8_t entry : KeyBindings)
    length += std::snprintf(keymap + length, sizeof keymap - length, "%u ", unsigned(entry));
  char name[kPlayerNameSize];
  settingsHandlers.getLocalPlayerName(name, sizeof name);
  const JoystickSettings& j = joystickSettings;
  // Each line is written only when every line before it was.
  return std::fprintf(file, "%s", kSectionHeader) >= 0 &&
         std::fprintf(file, "video= %s\n", videoDirectory) >= 0 &&
         std::fprintf(file, "language= %d\n", int(getLanguage())) >= 0 &&
         std::fprintf(file, "%s\n", keymap) >= 0 &&
         std::fprintf(file, "gamma= %lf\n", double(getGamma())) >= 0 &&
         std::fprintf(file, "joystick= %d %d %lf %d %d %lf\n", int(j.word0), int(j.word1),
                      double(j.real0), int(j.word2), int(j.word3), double(j.real1)) >= 0 &&
         std::fprintf(file, "HighQualityVideo= %d\n", int(highQualityVideo)) >= 0 &&
         std::fprintf(file, "settings= %d %d %d %d %d %d %d %d %d %d %d\n", int(difficulty),
                      int(inputDevice), int(show3dMarkers), int(shadowsOn), int(detailLevel),
                      int(musicVolume), int(effectsVolume), int(noCreatures), int(versusGame),
                      int(scoreLimit), int(renderWidth)) >= 0 &&
         std::fprintf(file, "name= %s\n", name) >= 0 && std::fflush(file) == 0 &&
         !std::ferror(file);
}

int32_t writeSettings() {
  // A settings file the program may not write is left as it is; a link is
  // written through, the new file made beside the one it leads to.
  auto write = [](FILE* file, void*) { return writeSettingsStream(file) != 0; };
  return hostWriteReplacing(kSettingsFileName, kSettingsTemporarySuffix, "w", write, nullptr) ? 1
                                                                                              : 0;
}
