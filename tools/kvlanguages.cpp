// Writes the game's language files ("english.rez" ... "spanish.rez") into a
// directory, which is where the program looks for them when it runs there:
//   kvlanguages DIR
#include <cstdio>
#include <string>

#include "tools/languagewriter.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kvlanguages DIR\n");
    return 2;
  }
  std::string error;
  if (!writeLanguageFiles(argv[1], error)) {
    std::fprintf(stderr, "kvlanguages: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
