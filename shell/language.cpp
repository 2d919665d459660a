// The language table, its file reader, the keyboard layouts and the
// per-language path builders.
#include "shell/language.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <span>

#include "platform/hostfile.h"
#include "shell/settings.h"

const char* LanguageStrings[kLanguageStringCount];
int32_t videosAvailable;

namespace {

const char kEmptyText[] = "";

constexpr const char* kLanguageFiles[kLanguageCount] = {
    "english.rez", "french.rez", "german.rez", "italian.rez", "spanish.rez",
};
// Each file's name up to its first '.': the language's folder.
constexpr const char* kLanguageFolders[kLanguageCount] = {
    "english", "french", "german", "italian", "spanish",
};

int32_t currentLanguage;

// The texts of the loaded language, end to end; pass 2 of the reader fills it.
char* textBlock;
size_t textBlockSize;
size_t textBlockUsed;

// Every entry points to a text before the first load.
[[maybe_unused]] const bool stringsCleared = (clearLanguageStrings(), true);

// ---------------------------------------------------------------------------
// Keyboard tables
// ---------------------------------------------------------------------------

struct ScanKey {
  uint8_t scan;
  uint8_t key;
};

// Scan code (0x80 added for extended keys) to virtual-key code. The keypad
// gives its numeric codes whatever the Num Lock state; F11, F12, Insert,
// Delete, Page Up, Page Down and the keypad's Enter and '/' give 0.
constexpr ScanKey kEnglishKeys[] = {
    {0x01, 0x1B}, {0x02, 0x31}, {0x03, 0x32}, {0x04, 0x33}, {0x05, 0x34}, {0x06, 0x35},
    {0x07, 0x36}, {0x08, 0x37}, {0x09, 0x38}, {0x0A, 0x39}, {0x0B, 0x30}, {0x0C, 0xBD},
    {0x0D, 0xBB}, {0x0E, 0x08}, {0x0F, 0x09}, {0x10, 0x51}, {0x11, 0x57}, {0x12, 0x45},
    {0x13, 0x52}, {0x14, 0x54}, {0x15, 0x59}, {0x16, 0x55}, {0x17, 0x49}, {0x18, 0x4F},
    {0x19, 0x50}, {0x1A, 0xDB}, {0x1B, 0xDD}, {0x1C, 0x0D}, {0x1D, 0x11}, {0x1E, 0x41},
    {0x1F, 0x53}, {0x20, 0x44}, {0x21, 0x46}, {0x22, 0x47}, {0x23, 0x48}, {0x24, 0x4A},
    {0x25, 0x4B}, {0x26, 0x4C}, {0x27, 0xBA}, {0x28, 0xC0}, {0x29, 0xDE}, {0x2A, 0x10},
    {0x2B, 0xDC}, {0x2C, 0x5A}, {0x2D, 0x58}, {0x2E, 0x43}, {0x2F, 0x56}, {0x30, 0x42},
    {0x31, 0x4E}, {0x32, 0x4D}, {0x33, 0xBC}, {0x34, 0xBE}, {0x35, 0xBF}, {0x36, 0xA1},
    {0x38, 0x12}, {0x39, 0x20}, {0x3B, 0x70}, {0x3C, 0x71}, {0x3D, 0x72}, {0x3E, 0x73},
    {0x3F, 0x74}, {0x40, 0x75}, {0x41, 0x76}, {0x42, 0x77}, {0x43, 0x78}, {0x44, 0x79},
    {0x47, 0x67}, {0x48, 0x68}, {0x49, 0x69}, {0x4A, 0x6D}, {0x4B, 0x64}, {0x4C, 0x65},
    {0x4D, 0x66}, {0x4E, 0x6B}, {0x4F, 0x61}, {0x50, 0x62}, {0x51, 0x63}, {0x52, 0x60},
    {0x53, 0x6E}, {0x9D, 0xA3}, {0xB8, 0xA5}, {0xC7, 0x24}, {0xC8, 0x26}, {0xCB, 0x25},
    {0xCD, 0x27}, {0xCF, 0x23}, {0xD0, 0x28},
};

// The entries in which the other layouts differ from the English one.
constexpr ScanKey kFrenchKeys[] = {
    {0x10, 0x41}, {0x11, 0x5A}, {0x1E, 0x51}, {0x27, 0x4D}, {0x28, 0x55},
    {0x2C, 0x57}, {0x32, 0xBC}, {0x33, 0xBE}, {0x34, 0xBF}, {0x35, 0xBA},
};
constexpr ScanKey kGermanKeys[] = {
    {0x15, 0x5A}, {0x1A, 0x55}, {0x27, 0x4F}, {0x28, 0x41}, {0x29, 0xDB}, {0x2C, 0x59},
};
constexpr ScanKey kItalianKeys[] = {{0x27, 0x40}, {0x28, 0xDE}, {0x29, 0x55}};
constexpr ScanKey kSpanishKeys[] = {{0x27, 0x4E}};

using KeyboardTable = std::array<int16_t, 256>;

constexpr KeyboardTable layout(std::span<const ScanKey> differences) {
  KeyboardTable table{};
  for (const auto& e : kEnglishKeys) table[e.scan] = e.key;
  for (const auto& e : differences) table[e.scan] = e.key;
  return table;
}

constexpr std::array<KeyboardTable, kLanguageCount> kKeyboardTables = {
    layout({}),           layout(kFrenchKeys),  layout(kGermanKeys),
    layout(kItalianKeys), layout(kSpanishKeys),
};

// ---------------------------------------------------------------------------
// File reader
// ---------------------------------------------------------------------------

bool isBlank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The decimal value of a numeric token as the original reader took it: the
// leading run of a sign and digits, 0 when there is none. Values far outside
// the table saturate instead of overflowing.
int64_t tokenValue(const char* token) {
  const char* p = token;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    p++;
  }
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; p++)
    if (value < 1000000) value = value * 10 + (*p - '0');
  return negative ? -value : value;
}

}  // namespace

const char* languageFileName(int32_t language) {
  if (language < 1 || language > kLanguageCount) return nullptr;
  return kLanguageFiles[language - 1];
}

void clearLanguageStrings() {
  for (auto& entry : LanguageStrings) entry = kEmptyText;
}

int32_t getLanguage() { return currentLanguage; }

void unloadLanguage() {
  std::free(textBlock);
  textBlock = nullptr;
  textBlockSize = 0;
  textBlockUsed = 0;
  currentLanguage = kLanguageNone;
  clearLanguageStrings();
}

int32_t readLanguageChar(FILE* file) {
  int c = std::fgetc(file);
  if (c != '\\') return c;
  int next = std::fgetc(file);
  if (next == 'n') return '\n';
  return next;  // any other character stands for itself; EOF stays EOF
}

int32_t skipLanguageBlanks(FILE* file) {
  int c;
  do c = std::fgetc(file);
  while (c != EOF && isBlank(c));
  if (c == EOF) return 0;
  std::ungetc(c, file);
  return 1;
}

int32_t readLanguageToken(FILE* file, char* out, size_t outLength) {
  size_t length = 0;
  auto put = [&](int c) {
    // A token longer than the buffer keeps its head; the rest is read and
    // dropped so that the next token starts after it.
    if (length + 1 < outLength) out[length++] = char(c);
  };
  if (outLength) out[0] = 0;
  if (!skipLanguageBlanks(file)) return 0;
  int c = readLanguageChar(file);
  if (c == '"') {
    while ((c = readLanguageChar(file)) != EOF && c != '"') put(c);
  } else {
    while (c != EOF) {
      if (isBlank(c) || c == '"') {
        std::ungetc(c, file);
        break;
      }
      put(c);
      c = readLanguageChar(file);
    }
  }
  if (outLength) out[length] = 0;
  if (length == 0) return 2;
  for (size_t i = 0; i < length; i++)
    if (!((out[i] >= '0' && out[i] <= '9') || out[i] == '-')) return 2;
  return 1;
}

size_t readLanguageEntries(FILE* file, bool sizing) {
  char token[kLanguageTokenSize];
  size_t needed = 0;
  while (readLanguageToken(file, token, sizeof token) == 1) {
    int64_t id = tokenValue(token);
    if (id < 0 || id >= kLanguageStringCount) continue;  // takes no text
    readLanguageToken(file, token, sizeof token);
    size_t size = std::strlen(token) + 1;
    if (sizing) {
      needed += size;
      continue;
    }
    // The block was sized by the first pass over the same bytes; a text that
    // would not fit is dropped rather than written past it.
    if (!textBlock || textBlockSize - textBlockUsed < size) continue;
    char* text = textBlock + textBlockUsed;
    std::memcpy(text, token, size);
    textBlockUsed += size;
    LanguageStrings[id] = text;
  }
  return sizing ? needed : 0;
}

int32_t loadLanguageStream(FILE* file, int32_t language) {
  // The table starts out cleared; a loaded language goes first.
  if (currentLanguage != kLanguageNone) unloadLanguage();
  if (!file || language < 1 || language > kLanguageCount) return currentLanguage;
  size_t needed = readLanguageEntries(file, true);
  // One byte at least, so that a file without texts still loads.
  char* block = static_cast<char*>(std::malloc(needed ? needed : 1));
  if (!block) return currentLanguage;
  textBlock = block;
  textBlockSize = needed;
  textBlockUsed = 0;
  std::rewind(file);
  readLanguageEntries(file, false);
  currentLanguage = language;
  return currentLanguage;
}

namespace {

// Far more than the 300 texts of a language take; a larger file is refused.
constexpr uint64_t kLanguageFileLimit = 4 << 20;

bool anyLanguageText() {
  for (const char* text : LanguageStrings)
    if (text && *text) return true;
  return false;
}

// Says why the language file gives no texts: what follows (a missing
// briefing, blank labels) would not say it.
void reportUnreadLanguage(const char* name, int error) {
  const char* why = error == EFBIG              ? "larger than 4 MB, not read"
                    : hostNotRegularFile(error) ? "not a regular file, not read"
                                                : "cannot be opened";
  std::fprintf(stderr, "%s: %s; no language is loaded and every text is empty\n", name, why);
}

}  // namespace

int32_t loadLanguage(int32_t language) {
  FILE* file = nullptr;
  const char* name = languageFileName(language);
  if (name) {
    file = hostOpenLimited(name, "r", kLanguageFileLimit);
    if (!file) reportUnreadLanguage(name, errno);
  }
  loadLanguageStream(file, file ? language : kLanguageNone);
  if (file) {
    std::fclose(file);
    if (!anyLanguageText()) std::fprintf(stderr, "%s: holds no texts; every text is empty\n", name);
  }
  checkVideosAvailable();
  return currentLanguage;
}

const int16_t* keyboardTable(int32_t language) {
  if (language < 1 || language > kLanguageCount) return nullptr;
  return kKeyboardTables[size_t(language - 1)].data();
}

int32_t virtualKeyFromScanCode(int32_t scanCode) {
  if (scanCode < 0 || scanCode > 255) return 0;
  const int16_t* table = keyboardTable(currentLanguage ? currentLanguage : kLanguageEnglish);
  return table[scanCode];
}

// ---------------------------------------------------------------------------
// Path builders
// ---------------------------------------------------------------------------

namespace {

char pathBuffer[kPathBufferSize];

// Joins the parts that are not null, each after a backslash unless the path so
// far is empty or ends in one. The parts may point into pathBuffer itself, so
// the path is built aside and copied in at the end.
const char* buildPath(std::initializer_list<const char*> parts) {
  char built[kPathBufferSize];
  size_t length = 0;
  bool fits = true;
  for (const char* part : parts) {
    if (!part) continue;
    if (length > 0 && built[length - 1] != '\\') {
      if (length + 1 >= sizeof built) {
        fits = false;
        break;
      }
      built[length++] = '\\';
    }
    size_t partLength = std::strlen(part);
    if (length + partLength >= sizeof built) {
      fits = false;
      break;
    }
    std::memcpy(built + length, part, partLength);
    length += partLength;
  }
  if (!fits) length = 0;
  std::memcpy(pathBuffer, built, length);
  pathBuffer[length] = 0;
  return pathBuffer;
}

// The loaded language's folder; null when none is loaded.
const char* languageFolder() {
  if (currentLanguage < 1 || currentLanguage > kLanguageCount) return nullptr;
  return kLanguageFolders[currentLanguage - 1];
}

}  // namespace

const char* appendPath(const char* path, const char* name) { return buildPath({path, name}); }

const char* joinPath(const char* directory, const char* name) {
  return buildPath({directory, name});
}

const char* appendLanguageFolder(const char* path) { return buildPath({path, languageFolder()}); }

char* getLanguageFolder(char* out, size_t size) {
  if (!out || size == 0) return out;
  const char* folder = languageFolder();
  std::snprintf(out, size, "%s", folder ? folder : "");
  return out;
}

const char* buildVideoPath(const char* file) { return buildLocalisedPath(videoDirectory, file); }

const char* buildLocalisedPath(const char* directory, const char* file) {
  return buildPath({directory, languageFolder(), file});
}

int32_t checkVideosAvailable() {
  int32_t available = 0;
  if (currentLanguage != kLanguageNone) {
    const char* path =
        highQualityVideo ? joinPath(videoDirectory, "LOGO.SMK") : buildVideoPath("LOGO.SMK");
    if (FILE* f = hostOpen(path, "rb", kHostRegularFile)) {
      available = std::fgetc(f) != EOF;
      std::fclose(f);
    }
  }
  videosAvailable = available;
  return available;
}

namespace {

// The conversion at text[0] == '%': its length in *length and its letter,
// 0 when it is not one the formatter takes.
char conversionAt(const char* text, size_t* length) {
  size_t i = 1;
  while (text[i] && std::strchr("-+ #0", text[i])) i++;
  if (i > 6) return 0;  // more flags than there are
  // A width and a precision of at most two digits each: a text cannot ask
  // for more room than a line has.
  const auto digits = [&]() {
    size_t n = 0;
    while (text[i] >= '0' && text[i] <= '9') i++, n++;
    return n;
  };
  if (digits() > 2) return 0;
  if (text[i] == '.') {
    i++;
    if (digits() > 2) return 0;
  }
  *length = i + 1;
  const char letter = text[i];
  if (letter == 'd' || letter == 'i' || letter == 's' || (letter == '%' && i == 1)) return letter;
  return 0;
}

// Whether every conversion of text matches the arguments in order.
bool conversionsMatch(const char* text, const LanguageArgument* args, size_t argCount) {
  size_t used = 0;
  for (const char* p = text; *p; p++) {
    if (*p != '%') continue;
    size_t length = 0;
    const char letter = conversionAt(p, &length);
    if (letter == 0) return false;
    p += length - 1;
    if (letter == '%') continue;
    if (used == argCount) return false;
    const LanguageArgument::Kind wanted =
        letter == 's' ? LanguageArgument::kText : LanguageArgument::kNumber;
    if (args[used++].kind != wanted) return false;
  }
  return used == argCount;
}

}  // namespace

char* formatLanguageText(char* out, size_t size, const char* text, const LanguageArgument* args,
                         size_t argCount, int32_t* formatted) {
  if (formatted) *formatted = 0;
  if (!out || size == 0) return out;
  out[0] = '\0';
  if (!text) return out;
  if (!conversionsMatch(text, args, argCount)) {
    std::snprintf(out, size, "%s", text);
    return out;
  }
  if (formatted) *formatted = 1;
  size_t at = 0;
  size_t used = 0;
  for (const char* p = text; *p && at + 1 < size; p++) {
    if (*p != '%') {
      out[at++] = *p;
      continue;
    }
    size_t length = 0;
    const char letter = conversionAt(p, &length);
    if (letter == '%') {
      out[at++] = '%';
      p += length - 1;
      continue;
    }
    // One conversion at a time, through a conversion already checked (at most
    // flags, two digits, a point, two digits and the letter).
    char conversion[32];
    if (length >= sizeof conversion) break;
    std::memcpy(conversion, p, length);
    conversion[length] = '\0';
    const LanguageArgument& a = args[used++];
    const int n = a.kind == LanguageArgument::kText
                      ? std::snprintf(out + at, size - at, conversion, a.text ? a.text : "")
                      : std::snprintf(out + at, size - at, conversion, int(a.number));
    if (n > 0) at = std::min(size - 1, at + size_t(n));
    p += length - 1;
  }
  out[at] = '\0';
  return out;
}
