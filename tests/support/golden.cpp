/*
 * Turns a picture into a 64-bit checksum and compares it with the one a test expects. Screens and
 * true-colour buffers are first converted to a Picture, whose bytes are then hashed in a fixed
 * order. A mismatch saves the frame under a name built from the running test and reports both
 * checksums with the file's path.
 */
#include "tests/support/golden.h"

#include <cstdlib>
#include <iomanip>
#include <sstream>

#include "tools/filewriter.h"

namespace {

// The xor comes before the multiplication, as FNV-1a requires; the product wraps modulo 2^64.
// Swapping the two would change every stored checksum.
uint64_t mix(uint64_t hash, uint8_t byte) { return (hash ^ byte) * 0x100000001b3ull; }

// "Suite.Test", with what a parameterised name adds made safe for a file
// name.
std::string testName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test info is null and the name is "golden". "Sizes/Blit.Draws/0" becomes
  // "Sizes_Blit.Draws_0", so a slash cannot start a subfolder.
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "golden";
  for (char& c : name)
    if (c == '/' || c == '\\' || c == ' ') c = '_';
  return name;
}

// Writes the frame as a top-down bitmap into the folder (made when
// missing); its path, or "" when it could not be written.
std::string keep(const Picture& frame, const std::string& folder, const std::string& name) {
  const std::string path = folder + "/" + name + ".bmp";
  BitmapOptions options;
  options.topDown = true;
  std::string error;
  return writeWholeFile(path, writeBitmap(frame, options), error) ? path : "";
}

std::string hex(uint64_t value) {
  std::ostringstream s;
  // setw holds only for the next value, so it follows the "0x": 0x1f prints as 0x000000000000001f.
  s << "0x" << std::hex << std::setw(16) << std::setfill('0') << value;
  return s.str();
}

}  // namespace

uint64_t goldenChecksum(const Picture& frame) {
  uint64_t hash = 0xcbf29ce484222325ull;
  // Up to 8 bits the pixels are palette indices, so a changed colour alone must alter the hash
  // too.
  if (frame.bits <= 8)
    for (const Rgb& c : frame.palette)
      for (uint8_t b : c) hash = mix(hash, b);
  for (uint8_t b : frame.pixels) hash = mix(hash, b);
  return hash;
}

Picture goldenScreenFrame(const Screen& screen) {
  Picture p;
  p.width = screen.width;
  p.height = screen.height;
  p.bits = 8;
  p.pixels = screen.index;
  for (const ScreenRgb& c : screen.palette) p.palette.push_back({c.red, c.green, c.blue});
  return p;
}

Picture goldenRgbFrame(int32_t width, int32_t height, const std::vector<uint32_t>& rgb) {
  Picture p;
  p.width = width;
  p.height = height;
  p.bits = 24;
  for (uint32_t v : rgb)
    p.pixels.insert(p.pixels.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
  // 0x00123456 is stored as the bytes 0x12, 0x34, 0x56; the top byte is dropped.
  return p;
}

::testing::AssertionResult matchesGolden(const Picture& frame, uint64_t expected,
                                         const std::string& name, const Picture* expectedFrame) {
  const std::string base = testName() + (name.empty() ? "" : "-" + name);
  const char* dir = std::getenv("KV_GOLDEN_DIR");
  if (dir) keep(frame, dir, base);
  const uint64_t actual = goldenChecksum(frame);
  if (actual == expected) return ::testing::AssertionSuccess();
  const std::string folder = dir ? dir : KV_GOLDEN_FAILURE_DIR;
  // With KV_GOLDEN_DIR set this writes the same file again, to get the path or the failure for the
  // message.
  const std::string path = keep(frame, folder, base);
  auto result = ::testing::AssertionFailure();
  result << base << ": checksum " << hex(actual) << ", expected " << hex(expected) << "; ";
  if (path.empty())
    result << "the frame could not be written to " << folder;
  else
    result << "the frame is " << path;
  if (expectedFrame) {
    const std::string expectedPath = keep(*expectedFrame, folder, base + "-expected");
    if (!expectedPath.empty()) result << ", the expected one " << expectedPath;
  }
  return result;
}
