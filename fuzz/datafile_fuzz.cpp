// Reads any bytes as the data stream of a level data file. The first byte
// chooses the reader: 0 a palette sub-chunk, 1 the named textures of
// section 0, 2 the terrain of level 0 (heights, surface kinds, textures),
// 3 the terrain of the last level, 4 a vertex-animation table (the second
// byte gives the room and the clump's vertices), 5 the geometry file's
// markers, family by family, 6 the briefing of level 0. The engine runs on
// the null device with the game's 128-texel textures; every texture a read
// makes is destroyed again, so the record pools hold what they held.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/kv.h"
#include "fuzz/gameengine.h"
#include "world/datafile.h"
#include "world/grid.h"

namespace {

uint32_t baseline = 0;

bool openEngine() {
  if (!openGameEngine()) return false;
  baseline = KvCountPoolRecords();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = openEngine();
  if (!ready || size < 2) return 0;
  KvMemoryBlock block{data + 2, uint32_t(size - 2)};
  dataStream = KvOpenStream(kKvStreamMemory, kKvStreamRead, &block);
  if (!dataStream) return 0;
  KvPushTextureDictionary();
  switch (data[0] % 7) {
    case 0: {
      uint8_t palette[kPaletteBytes];
      readPaletteChunk(dataStream, palette);
      break;
    }
    case 1:
      readNamedTextures(0);
      break;
    case 2:
    case 3: {
      const int32_t level = data[0] % 7 == 2 ? 0 : 18;
      if (enterDataSection(uint32_t(level))) {
        readTerrainHeights(level);
        readSurfaceKinds(level);
        readTerrainTextures(level);
      }
      break;
    }
    case 4: {
      std::vector<float> buffer(size_t(data[1]) * 12);
      VertexAnimationShape shape;
      readVertexAnimation(dataStream, buffer.data(), uint32_t(buffer.size()), data[1] & 0x3F,
                          &shape);
      break;
    }
    case 5: {
      const uint32_t wanted[2] = {data[1], 0};
      runGeometryLoaders(wanted, 1);
      break;
    }
    default: {
      char lines[kBriefingLines][kBriefingLineBytes + 1];
      readBriefingSection(0, lines);
      break;
    }
  }
  destroyTerrainTextures();
  KvPopTextureDictionary();
  closeDataFile();
  KvTakeError();
  if (KvCountPoolRecords() != baseline) __builtin_trap();
  return 0;
}
