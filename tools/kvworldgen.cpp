// Writes our own sample world, a complete working directory for the game:
//   kvworldgen DIR
#include <cstdio>
#include <string>

#include "tools/sampleworld.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kvworldgen DIR\n");
    return 2;
  }
  std::string error;
  if (!writeSampleWorld(argv[1], error)) {
    std::fprintf(stderr, "kvworldgen: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
