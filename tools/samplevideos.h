// Writes the sample world's videos with our Smacker writer: the start-up
// videos ("OSPREY.SMK", "LOGO.SMK", "LANTERN.SMK"), the new game's cut
// scene and mission briefing ("cut1.smk", "m1st1.smk"), the outro
// ("outro.smk") and the closing video ("TEXT.SMK", 640 x 480), drawn in
// code: skies, hills and water in bands, a bird, a boat, a sunrise and
// lines of text in a 5 x 7 block font, with palette fades at both ends.
//
// They go where the game looks for them: video/<language>/ for each of the
// five languages, and video/ itself for the HighQualityVideo setting. Every
// picture uses only palette entries 10..245, the ones a video may set; the
// same bytes come out on every run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tools/filewriter.h"
#include "tools/smackerwriter.h"

namespace samplevideos {

// Palette ramps, each of 32 entries from index base: a colour at one end to
// another at the other, in 6-bit components.
enum Ramp : int32_t {
  kSky = 10,    // night blue to dawn pink
  kWater = 42,  // deep to light teal
  kLand = 74,   // dark green to snow
  kGlow = 106,  // black through orange to pale yellow
  kGrey = 138,  // black to white
  kSun = 170,   // dark red to gold
  kMap = 202,   // dark to bright cyan
};
constexpr int32_t kRampSize = 32;
constexpr uint8_t kWhite = 245;

inline void basePalette(uint8_t (*palette)[3]) {
  struct RampColours {
    int32_t base;
    uint8_t from[3], to[3];
  };
  static const RampColours ramps[] = {
      {kSky, {2, 3, 12}, {50, 36, 48}},  {kWater, {1, 8, 14}, {24, 50, 54}},
      {kLand, {4, 12, 6}, {60, 62, 63}}, {kGlow, {0, 0, 0}, {63, 58, 36}},
      {kGrey, {0, 0, 0}, {63, 63, 63}},  {kSun, {16, 2, 4}, {63, 50, 10}},
      {kMap, {0, 6, 8}, {20, 63, 60}},
  };
  std::memset(palette, 0, 256 * 3);
  for (const RampColours& r : ramps)
    for (int32_t i = 0; i < kRampSize; i++)
      for (int32_t c = 0; c < 3; c++)
        palette[r.base + i][c] =
            uint8_t(r.from[c] + (int32_t(r.to[c]) - r.from[c]) * i / (kRampSize - 1));
  for (int32_t i = 234; i <= 245; i++)
    for (int32_t c = 0; c < 3; c++) palette[i][c] = 63;
}

// 5 x 7 glyphs, one row a byte, the leftmost pixel in bit 4.
inline const uint8_t* glyph(char c) {
  static const uint8_t letters[26][7] = {
      {14, 17, 17, 31, 17, 17, 17}, {30, 17, 17, 30, 17, 17, 30}, {14, 17, 16, 16, 16, 17, 14},
      {30, 17, 17, 17, 17, 17, 30}, {31, 16, 16, 30, 16, 16, 31}, {31, 16, 16, 30, 16, 16, 16},
      {14, 17, 16, 23, 17, 17, 15}, {17, 17, 17, 31, 17, 17, 17}, {14, 4, 4, 4, 4, 4, 14},
      {7, 2, 2, 2, 2, 18, 12},      {17, 18, 20, 24, 20, 18, 17}, {16, 16, 16, 16, 16, 16, 31},
      {17, 27, 21, 21, 17, 17, 17}, {17, 17, 25, 21, 19, 17, 17}, {14, 17, 17, 17, 17, 17, 14},
      {30, 17, 17, 30, 16, 16, 16}, {14, 17, 17, 17, 21, 18, 13}, {30, 17, 17, 30, 20, 18, 17},
      {15, 16, 16, 14, 1, 1, 30},   {31, 4, 4, 4, 4, 4, 4},       {17, 17, 17, 17, 17, 17, 14},
      {17, 17, 17, 17, 17, 10, 4},  {17, 17, 17, 21, 21, 21, 10}, {17, 17, 10, 4, 10, 17, 17},
      {17, 17, 17, 10, 4, 4, 4},    {31, 1, 2, 4, 8, 16, 31}};
  static const uint8_t digits[10][7] = {{14, 17, 19, 21, 25, 17, 14}, {4, 12, 4, 4, 4, 4, 14},
                                        {14, 17, 1, 2, 4, 8, 31},     {31, 2, 4, 2, 1, 17, 14},
                                        {2, 6, 10, 18, 31, 2, 2},     {31, 16, 30, 1, 1, 17, 14},
                                        {6, 8, 16, 30, 17, 17, 14},   {31, 1, 2, 4, 8, 8, 8},
                                        {14, 17, 17, 14, 17, 17, 14}, {14, 17, 17, 15, 1, 2, 12}};
  static const uint8_t dot[7] = {0, 0, 0, 0, 0, 12, 12}, comma[7] = {0, 0, 0, 0, 12, 4, 8};
  static const uint8_t bang[7] = {4, 4, 4, 4, 4, 0, 4}, dash[7] = {0, 0, 0, 31, 0, 0, 0};
  static const uint8_t blank[7] = {};
  if (c >= 'a' && c <= 'z') c = char(c - 32);
  if (c >= 'A' && c <= 'Z') return letters[c - 'A'];
  if (c >= '0' && c <= '9') return digits[c - '0'];
  return c == '.' ? dot : c == ',' ? comma : c == '!' ? bang : c == '-' ? dash : blank;
}

struct Canvas {
  int32_t width, height;
  std::vector<uint8_t> pixels;
  Canvas(int32_t w, int32_t h, uint8_t colour)
      : width(w), height(h), pixels(size_t(w) * size_t(h), colour) {}
  void put(int32_t x, int32_t y, uint8_t c) {
    if (x >= 0 && y >= 0 && x < width && y < height)
      pixels[size_t(y) * size_t(width) + size_t(x)] = c;
  }
  void rect(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t c) {
    for (int32_t j = y; j < y + h; j++)
      for (int32_t i = x; i < x + w; i++) put(i, j, c);
  }
  void disc(int32_t cx, int32_t cy, int32_t r, uint8_t c) {
    for (int32_t j = -r; j <= r; j++)
      for (int32_t i = -r; i <= r; i++)
        if (i * i + j * j <= r * r) put(cx + i, cy + j, c);
  }
  // Text centred on cx, each font pixel a square of scale pixels.
  void text(const char* s, int32_t cx, int32_t y, int32_t scale, uint8_t c) {
    const int32_t n = int32_t(std::strlen(s));
    int32_t x = cx - (n * 6 - 1) * scale / 2;
    for (int32_t k = 0; k < n; k++, x += 6 * scale) {
      const uint8_t* g = glyph(s[k]);
      for (int32_t row = 0; row < 7; row++)
        for (int32_t col = 0; col < 5; col++)
          if (g[row] & (16 >> col)) rect(x + col * scale, y + row * scale, scale, scale, c);
    }
  }
  // Bands four rows high from colour first, one ramp step a band.
  void bands(int32_t y0, int32_t y1, int32_t first, int32_t step) {
    for (int32_t y = y0; y < y1; y += 4) {
      const int32_t k = std::min(kRampSize - 1, std::max(0, ((y - y0) / 4) * step / 4));
      rect(0, y, width, std::min(4, y1 - y), uint8_t(first + k));
    }
  }
  // A ridge of hills whose height at x is a sum of two slopes.
  void hills(int32_t baseY, int32_t amplitude, int32_t period, uint8_t c) {
    for (int32_t x = 0; x < width; x++) {
      const int32_t a = x % period, b = (x * 3 + period / 3) % (period * 2);
      const int32_t up = std::min(a, period - a) * amplitude / period;
      const int32_t up2 = std::min(b, period * 2 - b) * amplitude / (period * 2);
      for (int32_t y = baseY - up - up2; y < baseY; y++) put(x, y, c);
    }
  }
};

// The palette of frame f of n: faded in over the first fadeFrames frames
// and out over the last.
inline void fadedPalette(int32_t f, int32_t n, int32_t fadeFrames, uint8_t (*out)[3]) {
  uint8_t base[256][3];
  basePalette(base);
  int32_t level = fadeFrames;
  if (f < fadeFrames) level = f + 1;
  if (n - 1 - f < fadeFrames) level = std::min(level, n - f);
  for (int32_t i = 0; i < 256; i++)
    for (int32_t c = 0; c < 3; c++) out[i][c] = uint8_t(base[i][c] * level / fadeFrames);
}

// A video of n frames at msPerFrame drawn frame by frame; frames whose
// faded palette differs from the one before bring it.
template <typename Draw>
SmackerVideo makeVideo(int32_t width, int32_t height, int32_t n, int32_t msPerFrame, Draw draw) {
  SmackerVideo v;
  v.width = width;
  v.height = height;
  v.msPerFrame = msPerFrame;
  constexpr int32_t kFade = 5;
  for (int32_t f = 0; f < n; f++) {
    SmackerFrame frame;
    Canvas canvas(width, height, kGrey);
    draw(canvas, f);
    frame.pixels = std::move(canvas.pixels);
    fadedPalette(f, n, kFade, frame.palette);
    frame.newPalette =
        f == 0 || std::memcmp(frame.palette, v.frames.back().palette, sizeof frame.palette) != 0;
    v.frames.push_back(std::move(frame));
  }
  return v;
}

inline void fjord(Canvas& c, int32_t skyFirst, int32_t horizon) {
  c.bands(0, horizon, skyFirst, 3);
  c.hills(horizon, 70, 90, uint8_t(kLand + 6));
  c.hills(horizon, 36, 60, uint8_t(kLand + 12));
  c.bands(horizon, c.height, kWater + 4, 4);
}

inline SmackerVideo osprey() {
  return makeVideo(320, 200, 24, 100, [](Canvas& c, int32_t f) {
    fjord(c, kSky + 8, 150);
    // A bird crosses, wings up and down.
    const int32_t x = 20 + f * 12, y = 60 - f, wing = (f % 4 < 2) ? -6 : 4;
    for (int32_t i = 0; i < 14; i++) {
      c.rect(x - i, y + wing * i / 14, 2, 2, uint8_t(kGrey + 2));
      c.rect(x + i, y + wing * i / 14, 2, 2, uint8_t(kGrey + 2));
    }
    c.text("OSPREY", 160, 90, 4, kWhite);
  });
}

inline SmackerVideo logo() {
  return makeVideo(320, 200, 20, 100, [](Canvas& c, int32_t f) {
    c.rect(0, 0, 320, 200, uint8_t(kGlow));
    for (int32_t r = 8 + f * 4; r > 0; r -= 12)
      c.disc(160, 80, r, uint8_t(kGlow + 31 - r / 4 % 24));
    c.text("A FJORD GAME", 160, 150, 2, kWhite);
  });
}

inline SmackerVideo lanternTitle() {
  return makeVideo(320, 200, 28, 100, [](Canvas& c, int32_t f) {
    fjord(c, kSky, 140);
    // The lantern on the shore, its glow breathing.
    const int32_t glow = 10 + (f % 8 < 4 ? f % 4 : 4 - f % 4) * 2;
    c.disc(240, 130, glow, uint8_t(kGlow + 20));
    c.disc(240, 130, glow / 2, uint8_t(kGlow + 31));
    c.rect(238, 132, 4, 16, uint8_t(kLand));
    c.text("LANTERN FJORD", 160, 40, 3, kWhite);
  });
}

inline SmackerVideo cutScene() {
  return makeVideo(320, 200, 30, 100, [](Canvas& c, int32_t f) {
    fjord(c, kSky + 16, 120);
    // A boat sails across the water.
    const int32_t x = 10 + f * 9;
    c.rect(x, 150, 40, 8, uint8_t(kSun + 4));
    c.rect(x + 16, 126, 4, 24, uint8_t(kGrey + 8));
    c.rect(x + 20, 128, 14, 16, uint8_t(kGrey + 28));
    c.text("THE FJORD NEEDS YOU", 160, 20, 2, kWhite);
  });
}

inline SmackerVideo missionBriefing() {
  return makeVideo(320, 200, 30, 100, [](Canvas& c, int32_t f) {
    c.rect(0, 0, 320, 200, uint8_t(kMap));
    for (int32_t x = 0; x < 320; x += 32) c.rect(x, 0, 1, 200, uint8_t(kMap + 10));
    for (int32_t y = 0; y < 200; y += 32) c.rect(0, y, 320, 1, uint8_t(kMap + 10));
    c.hills(200, 90, 80, uint8_t(kMap + 6));
    if (f % 6 < 3) c.disc(200, 100, 6, uint8_t(kSun + 28));
    c.text("MISSION 1", 160, 24, 3, kWhite);
    c.text("SAVE THE VILLAGERS", 160, 170, 2, kWhite);
  });
}

inline SmackerVideo outro() {
  return makeVideo(320, 200, 30, 100, [](Canvas& c, int32_t f) {
    c.bands(0, 140, kSun, 4);
    c.disc(160, 150 - f * 2, 24, uint8_t(kSun + 31));
    c.hills(140, 50, 100, uint8_t(kLand + 4));
    c.bands(140, 200, kWater + 8, 4);
    c.text("THE FJORD IS SAFE", 160, 24, 2, kWhite);
  });
}

inline SmackerVideo closingText() {
  static const char* const lines[] = {
      "LANTERN FJORD", "", "WRITTEN WITH OUR OWN", "3D ENGINE AND SOFTWARE",
      "RASTERISER",    "", "THANK YOU FOR PLAYING"};
  return makeVideo(640, 480, 40, 100, [](Canvas& c, int32_t f) {
    c.rect(0, 0, 640, 480, uint8_t(kSky));
    int32_t y = 480 - f * 16;
    for (const char* line : lines) {
      c.text(line, 320, y, 4, kWhite);
      y += 48;
    }
  });
}

struct NamedVideo {
  const char* name;
  SmackerVideo (*make)();
};

inline const NamedVideo kSampleVideos[] = {
    {"OSPREY.SMK", osprey},         {"LOGO.SMK", logo},
    {"LANTERN.SMK", lanternTitle},  {"cut1.smk", cutScene},
    {"m1st1.smk", missionBriefing}, {"outro.smk", outro},
    {"TEXT.SMK", closingText},
};

}  // namespace samplevideos

// Writes every sample video into directory/video/<language>/ and
// directory/video/.
inline bool writeSampleVideos(const std::string& directory, std::string& error) {
  using namespace samplevideos;
  for (const NamedVideo& v : kSampleVideos) {
    const std::vector<uint8_t> bytes = writeSmacker(v.make());
    if (bytes.empty()) {
      error = std::string("cannot code ") + v.name;
      return false;
    }
    if (!writeWholeFile(directory + "/video/" + v.name, bytes, error)) return false;
    for (const char* folder : kLanguageFolderNames)
      if (!writeWholeFile(directory + "/video/" + folder + "/" + v.name, bytes, error))
        return false;
  }
  return true;
}
