// Decodes any bytes as a video held in memory, through the platform's video
// decoder: opening must fail cleanly or give a video whose every frame
// decodes into its buffer (or fails) without touching anything past it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/movie.h"
#include "platform/system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!kFfmpegMovies) return 0;
  movieUseBackend(kFfmpegMovies);
  Movie* m = movieOpenMemory(data, size);
  if (!m) return 0;
  MovieInfo info;
  movieGetInfo(m, info);
  // One byte past the last row: a write beyond the frame lands in it.
  std::vector<uint8_t> pixels(size_t(info.width) * size_t(info.height) + 1, 0xA5);
  for (int32_t f = 0; f < info.frames && f < 64; f++) {
    movieDecode(m, pixels.data(), info.width);
    int32_t x, y, w, h;
    if (movieChangedRect(m, x, y, w, h) &&
        (x < 0 || y < 0 || x + w > info.width || y + h > info.height))
      __builtin_trap();
    if (!movieAdvance(m)) break;
  }
  if (pixels.back() != 0xA5) __builtin_trap();
  movieClose(m);
  return 0;
}
