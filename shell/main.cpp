// The program: the words after its name become the command line of the
// entry, which returns the exit code.
//   lanternfjord [-session N] [-nosound] [-demo] [-name NAME]
#include <string>

#include "shell/entry.h"

namespace {

// The window is shown as it opens (a normal window).
constexpr int32_t kShowNormal = 5;

}  // namespace

int main(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; i++) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  return WinMain(1, 0, commandLine.c_str(), kShowNormal);
}
