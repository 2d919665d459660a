// Video decoding: the front, which paces frames on the platform clock and
// works out palette changes and changed rectangles.
#include "platform/movie.h"

#include <cstring>
#include <vector>

#include "platform/backends.h"
#include "platform/clock.h"
#include "platform/system.h"

// Plays a video frame by frame over a decoding source. A movie owns its source from opening to
// close, and holds the latest picture and the one before it to compare them. The usual loop asks
// whether the frame is waiting, decodes it, reads the palette and changed rectangle, then
// advances. Decoding the same frame again only copies the stored picture, leaving timing and
// change results as they were.
struct Movie {
  MovieSource* source;
  int32_t frame = 0;
  int32_t decoded = -1;  // the frame in picture, -1 none
  std::vector<uint8_t> picture, previous;
  uint8_t palette[256][3] = {};
  bool paletteChanged = false;
  int32_t changedX = 0, changedY = 0, changedWidth = 0, changedHeight = 0;
  int64_t start = 0;  // counter reading at which frame 0 fell due
};

static const MovieBackend* chosen = nullptr;

void movieUseBackend(const MovieBackend* backend) { chosen = backend; }

static const MovieBackend& ops() {
  // Consulted only on opening; an open movie calls through its own source, so switching back-ends
  // leaves it alone.
  if (chosen) return *chosen;
  return platformFamily() == kPlatformReal && kFfmpegMovies ? *kFfmpegMovies : kSyntheticMovies;
}

static bool infoValid(const MovieInfo& i) {
  // The limits keep a picture within 4096 x 4096, or 16777216 bytes. A count of 0 frames passes,
  // and decoding then fails at once.
  return i.width > 0 && i.height > 0 && i.width <= 4096 && i.height <= 4096 && i.frames >= 0 &&
         i.frames <= 1000000 && i.microsecondsPerFrame >= 0;
}

static Movie* wrap(MovieSource* source) {
  if (!source) return nullptr;
  if (!infoValid(source->info)) {
    // The source belongs to this call even on refusal, so it is closed here.
    source->close(source);
    return nullptr;
  }
  auto* m = new Movie;
  m->source = source;
  size_t n = size_t(source->info.width) * size_t(source->info.height);
  m->picture.assign(n, 0);
  m->previous.assign(n, 0);
  return m;
}

Movie* movieOpen(const char* name) {
  if (!name || platformCallFails(kCallMovieOpen)) return nullptr;
  return wrap(ops().open(name));
}

Movie* movieOpenMemory(const uint8_t* bytes, size_t size) {
  if (!bytes || !size || platformCallFails(kCallMovieOpen)) return nullptr;
  return wrap(ops().openMemory(bytes, size));
}

void movieClose(Movie* m) {
  if (!m) return;
  m->source->close(m->source);
  delete m;
}

bool movieGetInfo(const Movie* m, MovieInfo& out) {
  if (!m) return false;
  out = m->source->info;
  return true;
}

// Counter counts in one frame time; 0 when the clock cannot say.
static int64_t frameCounts(const Movie* m) {
  int64_t frequency = 0;
  if (!clockQueryFrequency(frequency)) return 0;
  return int64_t(double(frequency) * m->source->info.microsecondsPerFrame / 1e6);
}

bool movieWaiting(Movie* m) {
  // The first frame and a repeat of the decoded one never wait.
  if (!m || m->decoded < 0 || m->frame == m->decoded) return false;
  int64_t counts = frameCounts(m);
  if (counts <= 0) return false;
  int64_t due = m->start + counts * m->frame;
  return clockReadCounter() < due;
}

static void findChanges(Movie* m, bool first) {
  const MovieInfo& i = m->source->info;
  // An empty box: right stays -1 unless some pixel differs.
  int32_t left = i.width, top = i.height, right = -1, bottom = -1;
  if (first || m->paletteChanged) {
    left = top = 0;
    right = i.width - 1;
    bottom = i.height - 1;
  } else {
    for (int32_t y = 0; y < i.height; y++) {
      const uint8_t* a = m->picture.data() + size_t(y) * size_t(i.width);
      const uint8_t* b = m->previous.data() + size_t(y) * size_t(i.width);
      if (std::memcmp(a, b, size_t(i.width)) == 0) continue;
      if (y < top) top = y;
      bottom = y;
      for (int32_t x = 0; x < i.width; x++)
        if (a[x] != b[x]) {
          if (x < left) left = x;
          if (x > right) right = x;
        }
    }
  }
  if (right < 0) {
    m->changedX = m->changedY = m->changedWidth = m->changedHeight = 0;
    return;
  }
  m->changedX = left;
  m->changedY = top;
  // Both edges are inclusive: columns 3 to 7 make a width of 5.
  m->changedWidth = right - left + 1;
  m->changedHeight = bottom - top + 1;
}

bool movieDecode(Movie* m, uint8_t* pixels, int32_t pitch) {
  if (!m || !pixels) return false;
  const MovieInfo& i = m->source->info;
  if (pitch < i.width || m->frame >= i.frames) return false;
  if (m->decoded != m->frame) {
    if (platformCallFails(kCallMovieDecode)) return false;
    // The source writes to a copy, so a failed frame cannot disturb the palette in effect.
    uint8_t palette[256][3];
    std::memcpy(palette, m->palette, sizeof palette);
    // The old picture moves to previous and is copied back, so the source starts from the last
    // picture and a failure can restore it.
    m->previous.swap(m->picture);
    m->picture = m->previous;
    if (!m->source->decode(m->source, m->frame, m->picture.data(), palette)) {
      m->picture.swap(m->previous);
      return false;
    }
    bool first = m->decoded < 0;
    m->paletteChanged = first || std::memcmp(palette, m->palette, sizeof palette) != 0;
    std::memcpy(m->palette, palette, sizeof palette);
    findChanges(m, first);
    // Frame n falls due n frame times after frame 0; a frame decoded more
    // than one frame time late starts the count afresh rather than rushing.
    int64_t now = clockReadCounter(), counts = frameCounts(m);
    // With 100 counts a frame and start at 0, frame 3 is due at 300. Decoded at 380, it keeps
    // start and frame 4 is due at 400; decoded at 450, it moves start to 150 and frame 4 to 550.
    if (first || now - (m->start + counts * m->frame) > counts) m->start = now - counts * m->frame;
    m->decoded = m->frame;
  }
  for (int32_t y = 0; y < i.height; y++)
    std::memcpy(pixels + ptrdiff_t(y) * pitch, m->picture.data() + size_t(y) * size_t(i.width),
                size_t(i.width));
  return true;
}

bool moviePaletteChanged(const Movie* m) { return m && m->decoded >= 0 && m->paletteChanged; }

void movieGetPalette(const Movie* m, uint8_t palette[256][3]) {
  if (m) std::memcpy(palette, m->palette, sizeof m->palette);
}

bool movieChangedRect(const Movie* m, int32_t& x, int32_t& y, int32_t& width, int32_t& height) {
  if (!m || m->decoded < 0 || m->changedWidth == 0) return false;
  x = m->changedX;
  y = m->changedY;
  width = m->changedWidth;
  height = m->changedHeight;
  return true;
}

bool movieAdvance(Movie* m) {
  if (!m || m->frame >= m->source->info.frames) return false;
  // The frame number may end one past the last: with 3 frames, the step from 2 to 3 returns false,
  // and decoding then refuses.
  m->frame++;
  return m->frame < m->source->info.frames;
}

int32_t movieFrame(const Movie* m) { return m ? m->frame : 0; }
