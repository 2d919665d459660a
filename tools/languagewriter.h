// Writes the game's language files from the table of tools/languagetexts.h.
//
// Each file holds one line per text: its number, a blank and the text in
// double quotes, in code page 850, with CR LF line ends. In a text a newline
// is written as a backslash and n and a backslash as two backslashes; a text
// cannot hold a double quote (the reader ends a text at any double quote).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/filewriter.h"
#include "tools/languagetexts.h"

inline constexpr const char* kLanguageFileNames[5] = {
    "english.rez", "french.rez", "german.rez", "italian.rez", "spanish.rez",
};

// The code page 850 byte of each character outside ASCII that the texts use:
// the accented letters that the game's font folds to their base letters, and
// the Spanish opening marks.
struct Cp850Letter {
  char32_t codePoint;
  uint8_t byte;
};

inline constexpr Cp850Letter kCp850Letters[] = {
    {U'Ç', 0x80}, {U'ü', 0x81}, {U'é', 0x82}, {U'â', 0x83}, {U'ä', 0x84}, {U'à', 0x85},
    {U'å', 0x86}, {U'ç', 0x87}, {U'ê', 0x88}, {U'ë', 0x89}, {U'è', 0x8A}, {U'ï', 0x8B},
    {U'î', 0x8C}, {U'ì', 0x8D}, {U'Ä', 0x8E}, {U'Å', 0x8F}, {U'É', 0x90}, {U'Æ', 0x92},
    {U'ô', 0x93}, {U'ö', 0x94}, {U'ò', 0x95}, {U'û', 0x96}, {U'ù', 0x97}, {U'ÿ', 0x98},
    {U'Ö', 0x99}, {U'Ü', 0x9A}, {U'á', 0xA0}, {U'í', 0xA1}, {U'ó', 0xA2}, {U'ú', 0xA3},
    {U'ñ', 0xA4}, {U'Ñ', 0xA5}, {U'ª', 0xA6}, {U'º', 0xA7}, {U'¿', 0xA8}, {U'¡', 0xAD},
    {U'Á', 0xB5}, {U'Í', 0xD6}, {U'Ó', 0xE0}, {U'Ú', 0xE9},
};

// Converts a UTF-8 text into code page 850. False (with a message in error)
// for malformed UTF-8 or a character with no place in the table above.
inline bool encodeCp850(const char* utf8, std::string& out, std::string& error) {
  out.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(utf8);
  while (*p) {
    char32_t c = *p;
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : -1;
    if (extra < 0) {
      error = std::string("not UTF-8 or not a letter the font has: ") + utf8;
      return false;
    }
    if (extra) c &= extra == 1 ? 0x1F : 0x0F;
    for (int i = 1; i <= extra; i++) {
      if ((p[i] & 0xC0) != 0x80) {
        error = std::string("malformed UTF-8: ") + utf8;
        return false;
      }
      c = (c << 6) | (p[i] & 0x3F);
    }
    p += extra + 1;
    if (c < 0x80) {
      out += char(c);
      continue;
    }
    bool found = false;
    for (const auto& letter : kCp850Letters)
      if (letter.codePoint == c) {
        out += char(letter.byte);
        found = true;
        break;
      }
    if (!found) {
      error = std::string("a character the font cannot show: ") + utf8;
      return false;
    }
  }
  return true;
}

// The line of one text as the file holds it, without its line end.
inline bool languageFileLine(uint16_t id, const char* utf8, std::string& line, std::string& error) {
  std::string text;
  if (!encodeCp850(utf8, text, error)) return false;
  line = std::to_string(id) + " \"";
  for (char c : text) {
    if (c == '"') {
      error = std::string("a text cannot hold a double quote: ") + utf8;
      return false;
    }
    if (c == '\n')
      line += "\\n";
    else if (c == '\\')
      line += "\\\\";
    else
      line += c;
  }
  line += '"';
  return true;
}

// The whole file of language 1..5.
inline bool languageFileBytes(int language, std::string& bytes, std::string& error) {
  bytes.clear();
  if (language < 1 || language > 5) {
    error = "no such language";
    return false;
  }
  std::string line;
  for (const auto& entry : kLanguageTexts) {
    if (!languageFileLine(entry.id, entry.text[language - 1], line, error)) return false;
    bytes += line;
    bytes += "\r\n";
  }
  return true;
}

// Writes the five files into directory. False, with a message in error, when
// a text cannot be stored or a file cannot be written.
inline bool writeLanguageFiles(const std::string& directory, std::string& error) {
  for (int language = 1; language <= 5; language++) {
    std::string bytes;
    if (!languageFileBytes(language, bytes, error)) return false;
    if (!writeWholeFile(directory + "/" + kLanguageFileNames[language - 1],
                        std::vector<uint8_t>(bytes.begin(), bytes.end()), error))
      return false;
  }
  return true;
}
