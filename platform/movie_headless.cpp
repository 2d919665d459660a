// The videos' headless back-end: synthetic videos registered by name, whose
// frames and palettes are computed from the frame number.
#include <strings.h>

#include <string>
#include <vector>

#include "platform/backends.h"
#include "platform/headless.h"
#include "platform/movie.h"

namespace {

// Serves videos whose pictures are plain arithmetic on pixel position and frame number, so each
// expected byte can be worked out. headlessAddVideo fills a shared list; syntheticOpen looks a
// name up there and hands out a heap-allocated source with its own copy of the settings, which
// decode and close reach again from the MovieSource pointer. Emptying the list in
// headlessResetMovies therefore leaves sources already open usable until they are closed.
struct SyntheticVideo {
  std::string name;
  MovieInfo info;
  int32_t paletteEvery;
};

std::vector<SyntheticVideo> videos;

struct SyntheticSource {
  // Must stay the first member, because decode and close cast the MovieSource pointer back to the
  // whole struct.
  MovieSource base;
  int32_t paletteEvery;
};

bool syntheticDecode(MovieSource* s, int32_t frame, uint8_t* picture, uint8_t (*palette)[3]) {
  const MovieInfo& i = s->info;
  for (int32_t y = 0; y < i.height; y++)
    for (int32_t x = 0; x < i.width; x++)
      picture[size_t(y) * size_t(i.width) + size_t(x)] = uint8_t((x + y + frame) & 255);
  int32_t every = reinterpret_cast<SyntheticSource*>(s)->paletteEvery;
  // Other frames leave the caller's palette untouched. With paletteEvery 10, frame 20 gives k = 2,
  // so entry 0 becomes (2, 61, 0); with 0 or less only frame 0 writes one.
  if (frame == 0 || (every > 0 && frame % every == 0)) {
    int32_t k = every > 0 ? frame / every : 0;
    for (int32_t c = 0; c < 256; c++) {
      palette[c][0] = uint8_t((c + k) & 63);
      palette[c][1] = uint8_t(63 - ((c + k) & 63));
      palette[c][2] = uint8_t(c >> 2);
    }
  }
  return true;
}

void syntheticClose(MovieSource* s) { delete reinterpret_cast<SyntheticSource*>(s); }

MovieSource* syntheticOpen(const char* name) {
  // The name's last component is what was registered.
  const char* base = name;
  for (const char* p = name; *p; p++)
    if (*p == '\\' || *p == '/') base = p + 1;
  // Case is ignored and the first registered match wins, so a later duplicate name is never
  // reached.
  for (const auto& v : videos)
    if (::strcasecmp(v.name.c_str(), base) == 0 || ::strcasecmp(v.name.c_str(), name) == 0) {
      auto* s = new SyntheticSource;
      s->base.info = v.info;
      s->base.decode = syntheticDecode;
      s->base.close = syntheticClose;
      s->paletteEvery = v.paletteEvery;
      return &s->base;
    }
  return nullptr;
}

MovieSource* syntheticOpenMemory(const uint8_t*, size_t) { return nullptr; }

}  // namespace

const MovieBackend kSyntheticMovies = {"synthetic", syntheticOpen, syntheticOpenMemory};

void headlessAddVideo(const char* name, int32_t width, int32_t height, int32_t frames,
                      int32_t msPerFrame, int32_t paletteEvery) {
  if (!name) return;
  SyntheticVideo v;
  v.name = name;
  v.info.width = width;
  v.info.height = height;
  v.info.frames = frames;
  v.info.microsecondsPerFrame = msPerFrame * 1000;
  v.paletteEvery = paletteEvery;
  videos.push_back(v);
}

void headlessResetMovies() {
  videos.clear();
  movieUseBackend(nullptr);
}
