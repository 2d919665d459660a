/*
 * Checks movie playback against Smacker files made on the spot: a video is described frame by
 * frame, encoded by writeSmacker(), opened from memory or a host file, then decoded and compared
 * with its source. Playback is a loop of decode, inspect and advance, and advancing returns false
 * at the last frame. Frames fall due on the headless clock, so timing can be checked to the
 * millisecond. The fixture selects the FFmpeg back-end and skips where it is not built in; the
 * last test switches to the synthetic one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/movie.h"
#include "tests/platform/headless_fixture.h"
#include "tests/support/tempdir.h"
#include "tools/smackerwriter.h"

namespace {

// A 16 x 8 video of four frames: frame 0 a solid block, a pattern and a
// second colour; frame 1 changes one block; frame 2 changes nothing; frame
// 3 brings a new palette.
SmackerVideo sampleVideo() {
  SmackerVideo v;
  v.width = 16;
  v.height = 8;
  v.msPerFrame = 40;
  for (int f = 0; f < 4; f++) {
    SmackerFrame frame;
    frame.pixels.assign(16 * 8, 0);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 16; x++) {
        uint8_t& p = frame.pixels[size_t(y * 16 + x)];
        if (x < 4)
          p = 7;
        else if (x < 8)
          p = uint8_t(x * 16 + y);
        else
          p = 200;
        // The block stays at 33 from frame 1 on. Frame 1 therefore differs from frame 0 in the 4 x
        // 4 block at (12, 4) alone, and frames 2 and 3 have the same pixels as frame 1.
        if (f >= 1 && x >= 12 && y >= 4) p = 33;
      }
    frame.newPalette = f == 3;
    for (int i = 0; i < 256; i++) {
      frame.palette[i][0] = uint8_t(i & 63);
      // This component differs in each frame, though only frame 3 is marked as bringing a palette:
      // entry 8 is 2 in frame 0, 3 in frame 1 and 5 in frame 3. A decoder that took up an unmarked
      // palette would be caught.
      frame.palette[i][1] = uint8_t((i / 4 + f) & 63);
      frame.palette[i][2] = uint8_t(f == 3 ? 63 : 1);
    }
    v.frames.push_back(frame);
  }
  return v;
}

class Movies : public Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    // The skip returns from SetUp, so a back-end that is not built in is never selected.
    if (!kFfmpegMovies) GTEST_SKIP() << "built without FFmpeg";
    movieUseBackend(kFfmpegMovies);
  }
};

TEST_F(Movies, OurSmackerFilesDecodeFrameByFrameWithTheirPalette) {
  SmackerVideo v = sampleVideo();
  std::vector<uint8_t> file = writeSmacker(v);
  ASSERT_FALSE(file.empty());
  Movie* m = movieOpenMemory(file.data(), file.size());
  ASSERT_NE(m, nullptr);
  MovieInfo info;
  ASSERT_TRUE(movieGetInfo(m, info));
  EXPECT_EQ(info.width, 16);
  EXPECT_EQ(info.height, 8);
  EXPECT_EQ(info.frames, 4);
  EXPECT_EQ(info.microsecondsPerFrame, 40000);
  struct Expect {
    bool paletteChanged;
    bool changed;
    int32_t x, y, w, h;
    int paletteFrom;  // the frame whose palette is in effect
  };
  // Frame 3 has the pixels of frame 2, yet its changed area is the whole picture, because a new
  // palette recolours all of it. Frames 1 and 2 still show the palette of frame 0.
  const Expect expect[] = {
      {true, true, 0, 0, 16, 8, 0},
      {false, true, 12, 4, 4, 4, 0},
      {false, false, 0, 0, 0, 0, 0},
      {true, true, 0, 0, 16, 8, 3},
  };
  for (int f = 0; f < 4; f++) {
    SCOPED_TRACE("frame " + std::to_string(f));
    EXPECT_EQ(movieFrame(m), f);
    // Decoded at a pitch wider than the frame: the margin is left alone.
    std::vector<uint8_t> pixels(24 * 8, 0xEE);
    ASSERT_TRUE(movieDecode(m, pixels.data(), 24));
    for (int y = 0; y < 8; y++) {
      // Rows lie 24 bytes apart in the output and 16 in the source, so they are compared one at a
      // time.
      EXPECT_EQ(
          0, std::memcmp(&pixels[size_t(y * 24)], &v.frames[size_t(f)].pixels[size_t(y * 16)], 16))
          << "row " << y;
      EXPECT_EQ(pixels[size_t(y * 24 + 16)], 0xEE);
    }
    EXPECT_EQ(moviePaletteChanged(m), expect[f].paletteChanged);
    uint8_t palette[256][3];
    movieGetPalette(m, palette);
    EXPECT_EQ(
        0, std::memcmp(palette, v.frames[size_t(expect[f].paletteFrom)].palette, sizeof palette));
    // Set to values no rectangle has, so a call that returns true without filling them in fails
    // below.
    int32_t x = -1, y = -1, w = -1, h = -1;
    EXPECT_EQ(movieChangedRect(m, x, y, w, h), expect[f].changed);
    if (expect[f].changed) {
      EXPECT_EQ(x, expect[f].x);
      EXPECT_EQ(y, expect[f].y);
      EXPECT_EQ(w, expect[f].w);
      EXPECT_EQ(h, expect[f].h);
    }
    // True while another frame follows, so false at frame 3; decoding after that is refused.
    EXPECT_EQ(movieAdvance(m), f < 3);
  }
  std::vector<uint8_t> pixels(16 * 8);
  EXPECT_FALSE(movieDecode(m, pixels.data(), 16));  // past the last frame
  movieClose(m);
}

TEST_F(Movies, LongRunsAndFullFramesDecode) {
  // 64 x 48: 192 blocks, runs longer than the short run lengths; random
  // pixels make every block a full one.
  SmackerVideo v;
  v.width = 64;
  v.height = 48;
  uint32_t seed = 5;
  for (int f = 0; f < 3; f++) {
    SmackerFrame frame;
    // Frames 0 and 2 are flat, filled with 0 and 80, which gives the long runs; frame 1 is
    // overwritten with noise.
    frame.pixels.assign(64 * 48, uint8_t(f * 40));
    // The fixed seed makes the noise the same on each run. The top byte is used because the low
    // bits of such a generator repeat after short periods.
    if (f == 1)
      for (auto& p : frame.pixels) p = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    for (int i = 0; i < 256; i++) frame.palette[i][0] = uint8_t(i >> 2);
    v.frames.push_back(frame);
  }
  std::vector<uint8_t> file = writeSmacker(v);
  Movie* m = movieOpenMemory(file.data(), file.size());
  ASSERT_NE(m, nullptr);
  std::vector<uint8_t> pixels(64 * 48);
  for (int f = 0; f < 3; f++) {
    ASSERT_TRUE(movieDecode(m, pixels.data(), 64));
    EXPECT_EQ(pixels, v.frames[size_t(f)].pixels) << "frame " << f;
    movieAdvance(m);
  }
  movieClose(m);
}

TEST_F(Movies, FramesFallDueOnTheClock) {
  std::vector<uint8_t> file = writeSmacker(sampleVideo());
  Movie* m = movieOpenMemory(file.data(), file.size());
  ASSERT_NE(m, nullptr);
  std::vector<uint8_t> pixels(16 * 8);
  EXPECT_FALSE(movieWaiting(m));  // the first frame at once
  ASSERT_TRUE(movieDecode(m, pixels.data(), 16));
  movieAdvance(m);
  EXPECT_TRUE(movieWaiting(m));
  // Stops 1 ms short of the 40 ms frame time.
  headlessAdvanceMilliseconds(39);
  EXPECT_TRUE(movieWaiting(m));
  headlessAdvanceMilliseconds(1);
  EXPECT_FALSE(movieWaiting(m));
  // Frame 1 decoded 20 ms late: frame 2 still falls due 80 ms after frame 0.
  headlessAdvanceMilliseconds(20);
  ASSERT_TRUE(movieDecode(m, pixels.data(), 16));
  movieAdvance(m);
  // The clock stood at 60 ms, so this makes 79, 1 ms early. Due times count from the start of
  // playback; counted from the late decode, frame 2 would wait until 100 ms.
  headlessAdvanceMilliseconds(19);
  EXPECT_TRUE(movieWaiting(m));
  headlessAdvanceMilliseconds(1);
  EXPECT_FALSE(movieWaiting(m));
  movieClose(m);
}

TEST_F(Movies, OpensHostFilesByTheirDataNames) {
  TempDir dir;
  std::vector<uint8_t> file = writeSmacker(sampleVideo());
  // Stored with mixed case and forward slashes but opened in capitals with backslashes, so the
  // lookup has to ignore case and translate the separators.
  dir.write("Video/English/Osprey.smk", std::string(file.begin(), file.end()));
  ScopedChdir here(dir.path);
  Movie* m = movieOpen("VIDEO\\ENGLISH\\OSPREY.SMK");
  ASSERT_NE(m, nullptr);
  MovieInfo info;
  movieGetInfo(m, info);
  EXPECT_EQ(info.frames, 4);
  movieClose(m);
  EXPECT_EQ(movieOpen("VIDEO\\ENGLISH\\LOGO.SMK"), nullptr);
  // Makes one open call fail, so even the file that opened a moment ago gives null.
  platformFailCalls(kCallMovieOpen, 1);
  EXPECT_EQ(movieOpen("VIDEO\\ENGLISH\\OSPREY.SMK"), nullptr);
}

TEST_F(Movies, BrokenFilesAreRefusedOrStopCleanly) {
  std::vector<uint8_t> file = writeSmacker(sampleVideo());
  // Every cut of the file, and the header with nonsense after it.
  std::vector<std::vector<uint8_t>> broken;
  // The header takes 104 bytes: 103 cuts it one byte short and 104 leaves nothing after it. The
  // four frames' tables take 20 more, so 130 ends 6 bytes past them.
  for (size_t cut : {size_t(0), size_t(4), size_t(50), size_t(103), size_t(104), size_t(130),
                     file.size() / 2, file.size() - 1})
    broken.emplace_back(file.begin(), file.begin() + long(cut));
  // 120 bytes keep the header and the four 4-byte frame sizes; all that follows them is nonsense.
  std::vector<uint8_t> noise(file.begin(), file.begin() + 120);
  for (int i = 0; i < 2000; i++) noise.push_back(uint8_t(i * 37));
  broken.push_back(noise);
  std::vector<uint8_t> giant = file;
  giant[4] = 0xFF;  // width 255 + 16 bits more
  giant[5] = 0xFF;
  broken.push_back(giant);
  for (const auto& b : broken) {
    if (b.empty()) {
      EXPECT_EQ(movieOpenMemory(b.data(), 0), nullptr);
      continue;
    }
    Movie* m = movieOpenMemory(b.data(), b.size());
    // Refusing the file and opening it are both accepted. Decode results are ignored too: what
    // counts is that playback ends without a crash.
    if (!m) continue;
    MovieInfo info;
    movieGetInfo(m, info);
    // The extra byte keeps the buffer from being empty even where a damaged header gives a zero
    // width or height.
    std::vector<uint8_t> pixels(size_t(info.width) * size_t(info.height) + 1);
    // The cap of 8 keeps the test short when a damaged header claims a huge number of frames.
    for (int f = 0; f < info.frames && f < 8; f++) {
      movieDecode(m, pixels.data(), info.width);
      movieAdvance(m);
    }
    movieClose(m);
  }
}

// A header that claims more than the file holds is refused before the
// decoder sizes anything by it: one claiming 16 million frames in a few
// hundred bytes would otherwise take hundreds of megabytes to open.
TEST_F(Movies, HeadersThatClaimMoreThanTheFileHoldsAreRefused) {
  const std::vector<uint8_t> file = writeSmacker(sampleVideo());
  // Reads a little-endian 32-bit field at a byte offset.
  auto word = [&](size_t at) {
    return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
           uint32_t(file[at + 3]) << 24;
  };
  // Returns a copy of the file with one such field replaced, so each case differs from a good file
  // in one place.
  auto with = [&](size_t at, uint32_t value) {
    std::vector<uint8_t> b = file;
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(value >> (8 * i));
    return b;
  };
  const uint32_t length = uint32_t(file.size());
  ASSERT_EQ(word(12), 4u) << "four frames";
  // The trees and the frames take what the header and the four frames'
  // table entries leave.
  const uint32_t trees = word(52), frameBytes = length - 104 - 4 * 5 - trees;
  uint32_t framesAsTabled = 0;
  // The low two bits of a frame size are flags and are masked off. The sizes must add up to
  // exactly what is left, so that one more byte of trees or one more word of a frame goes past the
  // end.
  for (size_t f = 0; f < 4; f++) framesAsTabled += word(104 + 4 * f) & ~3u;
  ASSERT_EQ(framesAsTabled, frameBytes);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool opens;
  };
  std::vector<uint8_t> wrongSignature = file;
  wrongSignature[3] = '3';
  // (length - 104) / 5 is the most frames whose table entries fit after the header: with 604 bytes
  // it would be 100, so claiming 101 must be refused. The size changed at 104 + 4 is that of frame
  // 1.
  const Case cases[] = {
      {"as written", file, true},
      {"16 million frames", with(12, 1u << 24), false},
      {"one frame more than the tables hold", with(12, (length - 104) / 5 + 1), false},
      {"the trees one byte larger than the file leaves", with(52, trees + 1), false},
      {"a frame one word larger than the file leaves", with(104 + 4, word(108) + 4), false},
      {"a frame size's flag bits do not count", with(104 + 4, word(108) | 2), true},
      {"a ring frame more than the tables hold", with(20, 1), false},
      {"not a Smacker file", wrongSignature, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Movie* m = movieOpenMemory(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(m != nullptr, c.opens);
    // Refused cases come here with null, so movieClose has to accept it.
    movieClose(m);
  }
  // The same from a host file.
  TempDir dir;
  const std::vector<uint8_t> many = with(12, 1u << 24);
  dir.write("many.smk", std::string(many.begin(), many.end()));
  ScopedChdir here(dir.path);
  EXPECT_EQ(movieOpen("many.smk"), nullptr);
}

TEST_F(Movies, TheWriterRefusesWhatItCannotWrite) {
  SmackerVideo v = sampleVideo();
  // 14 is not a multiple of the 4-pixel block width, nor does it match the 128 pixels each frame
  // holds.
  v.width = 14;
  EXPECT_TRUE(writeSmacker(v).empty());
  v = sampleVideo();
  v.frames[1].pixels.pop_back();
  EXPECT_TRUE(writeSmacker(v).empty());
  // Also removes the frame cut short above, so having no frames is the one fault left.
  v.frames.clear();
  EXPECT_TRUE(writeSmacker(v).empty());
}

TEST_F(Movies, SyntheticVideosForHeadlessRuns) {
  movieUseBackend(&kSyntheticMovies);
  // An 8 x 4 video of three frames, 50 ms each, with a second palette from frame 2. It is
  // registered by bare file name, and the open below finds it through a lower-case path.
  headlessAddVideo("LOGO.SMK", 8, 4, 3, 50, 2);
  Movie* m = movieOpen("video\\english\\logo.smk");
  ASSERT_NE(m, nullptr);
  std::vector<uint8_t> pixels(8 * 4);
  bool changed[3];
  for (int f = 0; f < 3; f++) {
    ASSERT_TRUE(movieDecode(m, pixels.data(), 8));
    // The pixel at x = 2, y = 1 holds x + y + frame number: 3, 4, then 5.
    EXPECT_EQ(pixels[size_t(1 * 8 + 2)], uint8_t(1 + 2 + f));
    changed[f] = moviePaletteChanged(m);
    movieAdvance(m);
    headlessAdvanceMilliseconds(50);
  }
  EXPECT_TRUE(changed[0]);
  EXPECT_FALSE(changed[1]);
  EXPECT_TRUE(changed[2]);
  uint8_t palette[256][3];
  movieGetPalette(m, palette);
  EXPECT_EQ(palette[10][0], 11);  // the second palette: entry i is ((i + 1) & 63, ...)
  movieClose(m);
  EXPECT_EQ(movieOpen("OUTRO.SMK"), nullptr);
}

}  // namespace
