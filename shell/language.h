// Localisation: the 300 numbered texts of the selected language, the keyboard
// layout through which scan codes become game keys, and the per-language
// folders of sounds, briefings and videos.
//
// A language file ("english.rez" and so on) is a text file of pairs: a number
// and its text, a bare word or a quoted text. Inside a text a backslash and n
// give a newline and a backslash and any other character give that character.
// Texts are in code page 850, whose accented letters the game's font folds to
// their base letters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum Language : int32_t {
  kLanguageNone = 0,
  kLanguageEnglish = 1,
  kLanguageFrench = 2,
  kLanguageGerman = 3,
  kLanguageItalian = 4,
  kLanguageSpanish = 5,
};
constexpr int32_t kLanguageCount = 5;

constexpr int32_t kLanguageStringCount = 300;
// Language tokens are read into a buffer of this size; a longer token keeps
// its first kLanguageTokenSize - 1 characters.
constexpr size_t kLanguageTokenSize = 1024;
// The shared buffer of the path builders.
constexpr size_t kPathBufferSize = 260;

// Every entry points to a text; entries the loaded file does not give point to
// an empty string. Valid until the next load or unload.
extern const char* LanguageStrings[kLanguageStringCount];

// Set by checkVideosAvailable: video playback refuses every video while 0.
extern int32_t videosAvailable;

// "english.rez" ... "spanish.rez"; null outside 1..5.
const char* languageFileName(int32_t language);

// Loads the texts of language 1..5 from its file in the working directory and
// returns the loaded language, 0 when none (every text is then empty).
int32_t loadLanguage(int32_t language);
// loadLanguage's work on a file that is already open: the texts of file become
// those of language. Returns the loaded language, 0 when none.
int32_t loadLanguageStream(FILE* file, int32_t language);
void unloadLanguage();
void clearLanguageStrings();
int32_t getLanguage();

// The game key code of a keyboard scan code (0x80 added for extended keys)
// through the current language's table; with no language loaded the English
// table is used.
int32_t virtualKeyFromScanCode(int32_t scanCode);
// The table of one language 1..5 (256 entries); null outside 1..5.
const int16_t* keyboardTable(int32_t language);

// The reader's steps. readLanguageEntries reads number-text pairs: with
// sizing it returns the bytes the texts need; otherwise it stores them in the
// block that loadLanguageStream allocated and returns 0.
size_t readLanguageEntries(FILE* file, bool sizing);
// 0: no token (end of file); 1: numeric (digits and minus signs only); 2: other.
int32_t readLanguageToken(FILE* file, char* out, size_t outLength);
// Skips white space; 0 at the end of the file.
int32_t skipLanguageBlanks(FILE* file);
// The next character with escapes applied, EOF at the end.
int32_t readLanguageChar(FILE* file);

// Path builders. Each returns a path in one shared buffer, valid until the
// next call; a path that would not fit gives an empty text.
// path, a backslash unless path is empty or ends in one, then name.
const char* appendPath(const char* path, const char* name);
const char* joinPath(const char* directory, const char* name);
// path followed by the language folder when a language is loaded.
const char* appendLanguageFolder(const char* path);
// The language folder ("english" ...), empty when none is loaded.
char* getLanguageFolder(char* out, size_t size);
// Video directory, language folder (when loaded), file.
const char* buildVideoPath(const char* file);
// Directory (when not null), language folder (when loaded), file.
const char* buildLocalisedPath(const char* directory, const char* file);

// 1 when a language is loaded and its videos are there (the file "LOGO.SMK"
// opens and holds at least one byte); also stored in videosAvailable.
int32_t checkVideosAvailable();

// The checked formatter of the texts that are formats (a number and a name
// put into a sentence). The texts come from a language file, so a text is
// only used as a format when its conversions are exactly those the caller
// gives, in order: %d or %i take a number, %s a text, and %% is a percent
// sign; flags, a width and a precision may stand between them, but never
// '*' and never a length letter. Any other text (a conversion too many or
// too few, another letter, a "%n") is copied as it stands.
struct LanguageArgument {
  enum Kind : uint8_t { kNumber, kText } kind;
  int32_t number;
  const char* text;  // null reads as empty
};
inline LanguageArgument languageNumber(int32_t n) {
  return {LanguageArgument::kNumber, n, nullptr};
}
inline LanguageArgument languageText(const char* t) { return {LanguageArgument::kText, 0, t}; }
// Writes into out (size bytes, always terminated when size is not 0, cut to
// fit) and returns out. 1 in *formatted (when given) when the text was used
// as a format, 0 when it was copied as it stands.
char* formatLanguageText(char* out, size_t size, const char* text, const LanguageArgument* args,
                         size_t argCount, int32_t* formatted = nullptr);
