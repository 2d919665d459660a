// Writes seed inputs for the fuzz targets into a directory:
//   kvseeds chunks DIR
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/chunkwriter.h"

static bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

static int chunkSeeds(const std::string& dir) {
  std::vector<std::vector<uint8_t>> seeds;
  {
    ChunkWriter w;  // a wanted chunk after two others, one of length 0
    w.chunk("ABCD", "\1\2\3\4\5\6", 6);
    w.chunk("NULL", "", 0);
    w.begin("CLUM");
    w.word(7);
    w.real(1.5f);
    w.end();
    seeds.push_back(w.bytes);
  }
  {
    ChunkWriter w;  // nested chunks
    w.begin("SCEN");
    w.begin("CLUM");
    w.begin("VLST");
    for (int i = 0; i < 8; i++) w.real(float(i));
    w.end();
    w.end();
    w.end();
    seeds.push_back(w.bytes);
  }
  {
    ChunkWriter w;  // a length that runs past the end
    w.tag("DATA");
    w.word(0xFFFFFFF0u);
    w.word(1);
    seeds.push_back(w.bytes);
  }
  for (size_t i = 0; i < seeds.size(); i++)
    if (!writeFile(dir + "/chunk" + std::to_string(i), seeds[i])) return 1;
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "chunks") == 0) return chunkSeeds(argv[2]);
  std::fprintf(stderr, "usage: kvseeds chunks DIR\n");
  return 2;
}
