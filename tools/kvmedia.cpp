// Writes the sample world's sounds and videos into a directory, which is
// where the program looks for them when it runs there:
//   kvmedia DIR
#include <cstdio>
#include <string>

#include "tools/samplesounds.h"
#include "tools/samplevideos.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kvmedia DIR\n");
    return 2;
  }
  std::string error;
  if (!writeSampleSounds(argv[1], error) || !writeSampleVideos(argv[1], error)) {
    std::fprintf(stderr, "kvmedia: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
