// The software device core: open and close, queries and controls, colour
// conversion, begin-update, background fills and backdrop copies into memory
// rasters, the depth buffer and the fill routines.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/rasteriser/convert.h"
#include "tests/engine/rasteriser/softcore_fixture.h"

namespace {

// ---------------------------------------------------------------------------
// Opening the core
// ---------------------------------------------------------------------------

class SoftInitTest : public ColourTableTest {
 protected:
  // The core is closed before the base class puts the tables' inputs back. A test may have closed
  // it already, as DepthsAndTables does, so a second close has to be harmless. SetUp does not open
  // the core: each test does that itself.
  void TearDown() override {
    KvCloseSoftDevice();
    ColourTableTest::TearDown();
  }
};

TEST_F(SoftInitTest, DepthsAndTables) {
  struct Case {
    int32_t depth;
    int32_t result;
    bool shadeTables;
  };
  // 1, 2, 8, 15 and 16 are accepted, but only 8 gets the shade and ramp tables.
  const Case cases[] = {{8, 1, true},   {1, 1, false}, {2, 1, false}, {15, 1, false},
                        {16, 1, false}, {0, 0, false}, {4, 0, false}, {24, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    KvDevice& d = kvEngine->device;
    // A value other than 32, so that the 32 expected below must have been written by the open.
    d.maxPolygonVertices = 4;
    EXPECT_EQ(KvInitSoftDevice(&d, 640, 480, c.depth, 0), c.result);
    EXPECT_EQ(kvShadeTable != nullptr, c.shadeTables);
    EXPECT_EQ(kvColourRampTable != nullptr, c.shadeTables);
    // Holds for refused depths too: a failed open still builds this table and records the depth
    // and the vertex limit.
    EXPECT_NE(kvDivisionTable, nullptr);
    EXPECT_EQ(d.depth, uint32_t(c.depth));
    EXPECT_EQ(kvRasteriserState.renderDepth, c.depth);
    EXPECT_EQ(d.maxPolygonVertices, 32u);
    EXPECT_EQ(kvRasteriserState.zBuffer.cells, nullptr);
    // Without the condition a null table would pass as aligned, since 0 % 256 is 0.
    if (c.shadeTables) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(kvShadeTable) % 256, 0u);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(kvColourRampTable) % 256, 0u);
    }
    // Closing inside the loop gives the next case a start without tables, so a table found there
    // is its own.
    KvCloseSoftDevice();
    EXPECT_EQ(kvShadeTable, nullptr);
    EXPECT_EQ(kvColourRampTable, nullptr);
    EXPECT_EQ(kvDivisionTable, nullptr);
  }
}

TEST_F(SoftInitTest, InstallsTheCoreOperations) {
  KvDevice& d = kvEngine->device;
  // Slot 2 is not among the slots the open fills, so what it held before must still be there
  // afterwards.
  KvDrawFn untouched = d.draw[2];
  ASSERT_EQ(KvInitSoftDevice(&d, 0, 0, 8, 0), 1);
  EXPECT_EQ(d.beginUpdate, KvSoftBeginUpdate);
  EXPECT_EQ(d.clearCameraRect, KvSoftFillBackground);
  EXPECT_EQ(d.copyBackdropRect, KvSoftCopyBackdrop);
  EXPECT_EQ(d.clearDepthRect, KvSoftClearDepthRect);
  EXPECT_EQ(d.convertImage, KvSoftConvertImage);
  EXPECT_EQ(d.readWindowImage, KvSoftWindowToImage);
  EXPECT_EQ(d.readCameraImage, KvSoftRasterToImage);
  EXPECT_EQ(d.shutdown, KvCloseSoftDevice);
  EXPECT_EQ(d.colourFromRgb, KvSoftColorFromRgb);
  EXPECT_EQ(d.rgbFromColour, KvSoftColorToRgb);
  EXPECT_EQ(d.shadeColour, KvSoftShadeValue);
  EXPECT_EQ(d.query, KvSoftQuery);
  EXPECT_EQ(d.control, KvSoftControl);
  EXPECT_EQ(d.freeRasterPixels, KvSoftFreeRasterPixels);
  EXPECT_EQ(d.refreshCameraColours, KvSoftRefreshCameraBackColor);
  EXPECT_EQ(d.nearestColour, KvSoftNearestColor);
  // Both tables get the no-draw routine in the same slots. The slots left out of this list are not
  // set to it by the core, and slot 2 is shown below to keep its value.
  for (int i : {0, 1, 4, 5, 8, 9, 12, 13, 14, 15, 20, 21, 22, 23}) {
    EXPECT_EQ(d.draw[i], KvSoftNoDraw) << i;
    EXPECT_EQ(d.drawDepthTested[i], KvSoftNoDraw) << i;
  }
  EXPECT_EQ(d.draw[2], untouched);
  EXPECT_EQ(KvSoftWindowToImage(nullptr, 0, nullptr), 0u);
}

TEST_F(SoftInitTest, ASecondOpenFreesTheFirstDepthBuffer) {
  ASSERT_EQ(KvInitSoftDevice(&kvEngine->device, 0, 0, 8, 0), 1);
  ASSERT_NE(KvAllocZBuffer(16, 16), nullptr);
  ASSERT_EQ(KvInitSoftDevice(&kvEngine->device, 0, 0, 8, 0), 1);  // no leak under ASan
  // The pitch returns to 0 as well, unlike after KvFreeZBuffer, which drops the cells but keeps
  // the recorded size.
  EXPECT_EQ(kvRasteriserState.zBuffer.cells, nullptr);
  EXPECT_EQ(kvRasteriserState.zBuffer.pitch, 0);
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

using SoftQueryTest = SoftCoreTest;

// Copies the bits rather than converting the value, so that a float answer can stand in the same
// table of 32-bit words as the integer ones.
uint32_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

TEST_F(SoftQueryTest, AnswersAtEightBits) {
  // Code 17 reports this value and code 18 the one below, so both are set here to give the table
  // known answers.
  kvRampSine = 1;
  kvRampKnee = 0.625f;
  struct Case {
    int32_t code;
    uint32_t value;
  };
  const Case cases[] = {
      {1, 8},    {2, 1},   {3, 1},  {5, 256}, {8, bitsOf(31.0f)},   {9, 0x7FFFFF00u},
      {10, 255}, {11, 32}, {13, 0}, {17, 1},  {18, bitsOf(0.625f)},
  };
  for (const Case& c : cases) {
    // A fill pattern that is none of the expected values, so an answer that was never written
    // cannot pass.
    uint32_t out = 0xABABABABu;
    EXPECT_EQ(KvSoftQuery(c.code, &out, 4), 1) << c.code;
    EXPECT_EQ(out, c.value) << c.code;
  }
  float light = 0;
  // Code 8 delivers a float through the same 4-byte buffer; a caller has to know the type from the
  // code.
  ASSERT_EQ(KvSoftQuery(8, &light, 4), 1);
  EXPECT_EQ(light, 31.0f);
}

TEST_F(SoftQueryTest, RefusalsLeaveTheBufferAlone) {
  for (int32_t code : {0, 4, 6, 7, 12, 14, 15, 16, 19, -1, 1000}) {
    // The size of 64 passed here is larger than the buffer, which rules out size as the reason for
    // refusal; the code alone is refused, and nothing may be written.
    uint32_t out = 0xABABABABu;
    EXPECT_EQ(KvSoftQuery(code, &out, 64), 0) << code;
    EXPECT_EQ(out, 0xABABABABu) << code;
  }
  uint32_t out = 0xABABABABu;
  // Three bytes are one too few for an answer, and the call writes none of them.
  EXPECT_EQ(KvSoftQuery(1, &out, 3), 0);
  EXPECT_EQ(out, 0xABABABABu);
  EXPECT_EQ(KvSoftQuery(1, nullptr, 4), 0);
}

TEST_F(SoftQueryTest, OtherDepths) {
  // Changes only the recorded depth; the tables built for 8 bits are still there. TearDown
  // restores the whole state.
  kvRasteriserState.renderDepth = 16;
  struct Case {
    int32_t code;
    int32_t result;
    uint32_t value;
  };
  // Codes 2 and 3 answer with 0 while 5, 11, 17 and 18 refuse. Both leave 0 in the buffer, so only
  // the result tells them apart.
  const Case cases[] = {{1, 1, 16}, {2, 1, 0},  {3, 1, 0}, {5, 0, 0}, {8, 1, bitsOf(31.0f)},
                        {11, 0, 0}, {17, 0, 0}, {18, 0, 0}};
  for (const Case& c : cases) {
    uint32_t out = 0;
    EXPECT_EQ(KvSoftQuery(c.code, &out, 4), c.result) << c.code;
    EXPECT_EQ(out, c.value) << c.code;
  }
}

// ---------------------------------------------------------------------------
// Colours
// ---------------------------------------------------------------------------

using SoftColourTest = SoftCoreTest;

TEST_F(SoftColourTest, ColourFromRgb) {
  struct Case {
    int32_t r, g, b;
    uint32_t colour;
  };
  // The high half is the colour in 5-6-5 bits, the low half a ramp offset. Ramps are 32 bytes long
  // and a hue class has four of them, one per saturation class: green, hue 12 and class 3, is ramp
  // 12 * 4 + 3 = 51. Odd ramps are stored backwards, so level 23 is at 31 - 23. The grey ramp
  // starts at 4608, after 144 coloured ones, and runs forwards.
  const Case cases[] = {
      {65535, 65535, 65535, 0xFFFF0000u | (4608 + 30)},      // white: the grey ramp, level 30
      {0, 0, 0, 4608},                                       // black
      {32768, 32768, 32768, 0x84100000u | (4608 + 15)},      // mid grey
      {65535, 0, 0, 0xF8000000u | 104},                      // red: reversed ramp 3, level 23
      {0, 65535, 0, 0x07E00000u | (51 * 32 + 31 - 23)},      // green: hue class 12
      {0, 0, 65535, 0x001F0000u | (99 * 32 + 31 - 23)},      // blue: hue class 24
      {65535, 65535, 0, 0xFFE00000u | (23 * 32 + 31 - 23)},  // red tested before green: hue 5
      // Saturation 0.75 rounds to class 2 (even ramp, stored forwards).
      {65535, 16384, 16384, 0xFA080000u | (2 * 32 + 23)},
      // A saturation below 1/8 has a hue but maps to the grey ramp.
      {65535, 58982, 58982, 0xFF3C0000u | (4608 + 30)},
      // Components beyond full count as full.
      {70000, -5, 0, 0xF8000000u | 104},
  };
  for (const Case& c : cases) {
    // Components run from 0 to 65535. Red keeps its top 5 bits, green 6 and blue 5: 16384 gives 16
    // as green and 8 as blue, hence 0xFA08 for the saturation 0.75 case.
    const int32_t rgb[3] = {c.r, c.g, c.b};
    const uint32_t got = KvSoftColorFromRgb(rgb);
    EXPECT_EQ(got, c.colour) << std::hex << c.r << " " << c.g << " " << c.b;
  }
}

TEST_F(SoftColourTest, HueSaturationValue) {
  struct Case {
    int32_t r, g, b;
    int32_t h, s, v;
  };
  // Hue is in sixths of the circle, 16.16, and -65536 stands for no hue. With blue largest it is 4
  // + (r - g) / (max - min): for {0, 32768, 65535} that is 4 - 0.5. Below a spread of 0.05 the
  // colour counts as grey, with saturation 0 but its value kept: 3275 / 65535 is 0.04997.
  const Case cases[] = {
      {65535, 0, 0, 0, 65535, 65535},
      {65535, 65535, 65535, -65536, 0, 65535},     // no hue
      {1000, 1000 + 3275, 1000, -65536, 0, 4275},  // max - min just below 0.05
      {0, 32768, 65535, 4 * 65536 - 32768, 65535, 65535},
      // Max red, g < b: the negative hue wraps to the top sector.
      {65535, 0, 32768, 6 * 65536 - 32768, 65535, 65535},
  };
  for (const Case& c : cases) {
    const int32_t rgb[3] = {c.r, c.g, c.b};
    int32_t hsv[3];
    KvRgbToHsv(rgb, hsv);
    EXPECT_EQ(hsv[0], c.h) << c.r << " " << c.g << " " << c.b;
    EXPECT_EQ(hsv[1], c.s);
    EXPECT_EQ(hsv[2], c.v);
  }
}

TEST_F(SoftColourTest, RgbFromColourAndShade) {
  int32_t rgb[3];
  KvSoftColorToRgb(0xF8000000u | 104, rgb);
  // The field is only shifted up, not stretched to full scale: 31 becomes 63488, not 65535. The
  // low half of the colour word plays no part.
  EXPECT_EQ(rgb[0], 31 << 11);
  EXPECT_EQ(rgb[1], 0);
  EXPECT_EQ(rgb[2], 0);
  KvSoftColorToRgb(0x07FF1234u, rgb);
  EXPECT_EQ(rgb[0], 0);
  EXPECT_EQ(rgb[1], 63 << 10);
  EXPECT_EQ(rgb[2], 31 << 11);
  // The colour moves up a byte, losing its top one, and the level takes the free low byte.
  EXPECT_EQ(KvSoftShadeValue(0x12345678u, 5), 0x34567805u);
}

TEST_F(SoftColourTest, CameraBackgroundIndex) {
  // Static, because the replacement below has to be a plain function pointer and so its lambda can
  // capture nothing.
  static int32_t seen[3];
  kvEngine->device.rgbFromColour = KvSoftColorToRgb;
  kvEngine->device.nearestColour = [](int32_t r, int32_t g, int32_t b) {
    seen[0] = r, seen[1] = g, seen[2] = b;
    return 77;
  };
  KvCamera camera{};
  // Red sits in the top five bits, green in the six from bit 21 and blue in the five from bit 16.
  // The low half is left 0, since the match is made on the colour alone.
  camera.backgroundColour = 0xF8000000u | (33u << 21) | (2u << 16);
  KvSoftRefreshCameraBackColor(&camera);
  EXPECT_EQ(camera.backgroundIndex, 77u);
  // Red 31 -> 0xF8 | 0x07, green 33 (0x84) -> 0x84 | 0x02, blue 2 (0x10) -> 0x10.
  EXPECT_EQ(seen[0], 0xFF);
  // The field's top bits are repeated below it, so a full field reaches 255: 33 * 4 = 0x84, and 33
  // >> 4 adds 2.
  EXPECT_EQ(seen[1], 0x86);
  EXPECT_EQ(seen[2], 0x10);

  // No colour to match: the index is 255, not a wrapped -1.
  kvEngine->device.nearestColour = [](int32_t, int32_t, int32_t) { return -1; };
  KvSoftRefreshCameraBackColor(&camera);
  EXPECT_EQ(camera.backgroundIndex, 255u);
}

// ---------------------------------------------------------------------------
// Controls
// ---------------------------------------------------------------------------

using SoftControlTest = SoftCoreTest;

// KvSoftControl takes its third argument as an integer wide enough for a pointer, so buffers are
// passed through here.
intptr_t address(void* p) { return reinterpret_cast<intptr_t>(p); }

TEST_F(SoftControlTest, RampOffsetOfAColourAtALevel) {
  struct Case {
    float r, g, b;
    int32_t level;
    int32_t offset;
  };
  const Case cases[] = {
      {1.0f, 0.0f, 0.0f, 23, 104},  // reversed ramp 3
      {1.0f, 0.0f, 0.0f, 5, 3 * 32 + 31 - 5},
      {2.0f, 0.0f, 0.0f, 0, 3 * 32 + 31},        // 1.0 and above count 65535
      {1.0f, 0.5f, 0.5f, 10, 1 * 32 + 31 - 10},  // saturation class 1
      {1.0f, 0.25f, 0.25f, 7, 2 * 32 + 7},       // class 2, stored forwards
      {0.0f, 0.0f, 1.0f, 31, 99 * 32},
      {0.5f, 0.5f, 0.5f, 12, 4608 + 12},          // grey
      {-1.0f, -0.5f, 1.0f, 3, 99 * 32 + 31 - 3},  // negatives count 0
  };
  for (const Case& c : cases) {
    float rgb[3] = {c.r, c.g, c.b};
    // The result is ramp * 32 plus the place of the level. Red is ramp 3, an odd one stored
    // backwards, so level 5 gives 96 + 26 = 122; half-saturated red is in the even ramp 2, where
    // level 7 gives 64 + 7.
    EXPECT_EQ(KvSoftControl(1, c.level, address(rgb), 12), c.offset)
        << c.r << " " << c.g << " " << c.b << " at " << c.level;
    // The array belongs to the caller, and the control changes it in place.
    for (float component : rgb) EXPECT_GE(component, 0.0f);
  }
  // The caller's negative components are overwritten with 0; a component
  // that is not a number counts 0 as well.
  float rgb[3] = {-0.25f, std::numeric_limits<float>::quiet_NaN(), 1.0f};
  // Only blue is left once the other two count 0, so the offset is that of ramp 99 at level 0.
  EXPECT_EQ(KvSoftControl(1, 0, address(rgb), 12), 99 * 32 + 31);
  EXPECT_EQ(rgb[0], 0.0f);
  EXPECT_EQ(rgb[1], 0.0f);
}

TEST_F(SoftControlTest, RampOffsetRefusals) {
  float rgb[3] = {-1.0f, 0.0f, 0.0f};
  // Three floats need 12 bytes, so 11 is refused. The calls below add a null buffer and levels on
  // either side of 0 to 31.
  EXPECT_EQ(KvSoftControl(1, 0, address(rgb), 11), 0);
  EXPECT_EQ(KvSoftControl(1, 0, 0, 12), 0);
  EXPECT_EQ(KvSoftControl(1, 32, address(rgb), 12), 0);
  EXPECT_EQ(KvSoftControl(1, -1, address(rgb), 12), 0);
  EXPECT_EQ(rgb[0], -1.0f);  // refused calls write nothing
}

TEST_F(SoftControlTest, RampByte) {
  uint8_t byte[4] = {0x5A, 0, 0, 0};
  struct Case {
    intptr_t offset;
    int32_t size;
    int32_t result;
  };
  // Offsets 1 to 4639 are accepted: the table is 145 ramps of 32 bytes, and its first byte cannot
  // be set. One byte is stored, yet the size must be at least 4.
  const Case cases[] = {{0, 4, 0}, {4640, 4, 0}, {-1, 4, 0}, {4639, 3, 0}, {4639, 4, 1}, {1, 4, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(KvSoftControl(2, c.offset, address(byte), c.size), c.result) << c.offset;
    // Refused offsets may lie outside the table, so only accepted ones are read back.
    if (c.result) {
      EXPECT_EQ(kvColourRampTable->bytes[c.offset], 0x5A);
    }
  }
  EXPECT_NE(kvColourRampTable->bytes[0], 0x5A);
  KvColourRampTable* table = kvColourRampTable;
  // With no table the control must refuse an offset that is otherwise valid. The pointer is put
  // back afterwards because closing the core in TearDown needs it.
  kvColourRampTable = nullptr;
  EXPECT_EQ(KvSoftControl(2, 5, address(byte), 4), 0);
  kvColourRampTable = table;
}

TEST_F(SoftControlTest, RampShapeRebuildsTheTables) {
  useGreyPalette();
  // The ramps were built when the core opened, before the grey palette was set. Without this
  // rebuild grey20 would come from the old palette.
  ASSERT_EQ(KvSoftControl(12, 0, 0, 0), 1);
  const uint8_t grey20 = kvColourRampTable->bytes[4608 + 20];
  // A byte written by hand is rebuilt away by every rebuild.
  uint8_t byte[4] = {uint8_t(grey20 ^ 0xFF), 0, 0, 0};
  // All bits are flipped, so the planted byte differs from grey20 whatever that is, and its return
  // to grey20 must be the rebuild's work.
  ASSERT_EQ(KvSoftControl(2, 4608 + 20, address(byte), 4), 1);
  ASSERT_EQ(KvSoftControl(12, 0, 0, 0), 1);
  EXPECT_EQ(kvColourRampTable->bytes[4608 + 20], grey20);

  // Any value but 0 counts as on: 5 is stored as 1. The control rebuilds the ramps itself, with no
  // call of code 12.
  EXPECT_EQ(KvSoftControl(8, 5, 0, 0), 1);
  EXPECT_EQ(kvRampSine, 1);
  EXPECT_NE(kvColourRampTable->bytes[4608 + 20], grey20);  // the sine ramp is brighter
  EXPECT_EQ(KvSoftControl(8, 0, 0, 0), 1);
  EXPECT_EQ(kvRampSine, 0);
  EXPECT_EQ(kvColourRampTable->bytes[4608 + 20], grey20);

  float knee = 0.5f;
  // A float needs 4 bytes. The refusal leaves the knee at 0.75, so the ramps still match grey20
  // until the next call.
  EXPECT_EQ(KvSoftControl(9, 0, address(&knee), 3), 0);
  EXPECT_EQ(kvRampKnee, 0.75f);
  EXPECT_EQ(KvSoftControl(9, 0, address(&knee), 4), 1);
  EXPECT_EQ(kvRampKnee, 0.5f);
  EXPECT_NE(kvColourRampTable->bytes[4608 + 20], grey20);
  uint32_t answer = 0;
  // Query 18 reads the value that control 9 has just set.
  ASSERT_EQ(KvSoftQuery(18, &answer, 4), 1);
  EXPECT_EQ(answer, bitsOf(0.5f));
}

TEST_F(SoftControlTest, PaletteEntries) {
  // The size must be 4 although three components are used; the fourth byte is there to be ignored.
  uint8_t in[4] = {1, 2, 3, 0xEE};
  EXPECT_EQ(KvSoftControl(10, 37, address(in), 4), 1);
  EXPECT_EQ(kvDevicePalette.red[37], 1);
  EXPECT_EQ(kvDevicePalette.green[37], 2);
  EXPECT_EQ(kvDevicePalette.blue[37], 3);
  uint8_t out[4] = {0, 0, 0, 0x99};
  EXPECT_EQ(KvSoftControl(11, 37, address(out), 4), 1);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(out[2], 3);
  EXPECT_EQ(out[3], 0x99);  // three bytes only

  const KvDevicePalette before = kvDevicePalette;
  struct Case {
    int32_t code;
    intptr_t entry;
    int32_t size;
  };
  // Entries must be 0 to 255 and the buffer at least 4 bytes, for reading and for setting alike.
  const Case refused[] = {{10, -1, 4},  {10, 256, 4}, {10, 5, 3}, {11, 256, 4}, {11, 5, 3},
                          {13, 256, 4}, {13, -1, 4},  {13, 5, 3}, {14, 256, 4}, {14, 5, 3}};
  for (const Case& c : refused) {
    uint8_t buffer[4] = {9, 9, 9, 9};
    EXPECT_EQ(KvSoftControl(c.code, c.entry, address(buffer), c.size), 0)
        << c.code << " " << c.entry << " " << c.size;
    // Refused reads must leave the caller's buffer as it was.
    EXPECT_EQ(buffer[0], 9);
  }
  EXPECT_EQ(KvSoftControl(10, 5, 0, 4), 0);
  // Compares the whole palette, so a refused call that wrote to any entry would show.
  EXPECT_EQ(std::memcmp(&before, &kvDevicePalette, sizeof before), 0);
  // Setting an entry rebuilds nothing.
  EXPECT_EQ(kvColorOctree.root, nullptr);
}

TEST_F(SoftControlTest, MatchableEntries) {
  // Neither 0 nor 1, so both answers below must have been written by the call.
  int32_t flag = -1;
  ASSERT_EQ(KvSoftControl(13, 100, address(&flag), 4), 1);
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(KvSoftControl(13, 5, address(&flag), 4), 1);
  EXPECT_EQ(flag, 0);  // reserved entries start unmatchable

  // Any value but 0 switches an entry on; 7 is read back as 1.
  int32_t off = 0, on = 7;
  ASSERT_EQ(KvSoftControl(14, 100, address(&off), 4), 1);
  ASSERT_EQ(KvSoftControl(13, 100, address(&flag), 4), 1);
  EXPECT_EQ(flag, 0);
  ASSERT_EQ(KvSoftControl(14, 5, address(&on), 4), 1);
  ASSERT_EQ(KvSoftControl(13, 5, address(&flag), 4), 1);
  EXPECT_EQ(flag, 1);
  // The answer is 2 for a matchable entry and 1 for an unmatchable one, so it cannot be used as a
  // plain truth value.
  EXPECT_EQ(KvIsColorMatchable(5), 2);
  EXPECT_EQ(KvIsColorMatchable(100), 1);
  EXPECT_EQ(KvGetError(), 0);
}

TEST_F(SoftControlTest, RefusedCodesAndDepths) {
  uint8_t buffer[16] = {};
  for (int32_t code : {0, 3, 4, 5, 6, 7, 15, 16, -1})
    EXPECT_EQ(KvSoftControl(code, 1, address(buffer), 16), 0) << code;
  // Entry 10 and a 16-byte buffer are acceptable at 8 bits, so the depth alone is what refuses
  // these codes.
  kvRasteriserState.renderDepth = 16;
  for (int32_t code : {2, 10, 11, 12, 13, 14}) {
    EXPECT_EQ(KvSoftControl(code, 10, address(buffer), 16), 0) << code;
  }
  float rgb[3] = {1, 0, 0};
  // At 8 bits this would be 3 * 32 + 31 = 127.
  EXPECT_EQ(KvSoftControl(1, 0, address(rgb), 12), 0);
}

// ---------------------------------------------------------------------------
// Begin update
// ---------------------------------------------------------------------------

using SoftBeginTest = SoftCoreTest;

TEST_F(SoftBeginTest, PointsTheRasteriserAtTheCamera) {
  // A negative pitch, wider than the raster, and below a viewport smaller than it, so that each
  // expected value can come from one source only.
  MemoryCamera view(40, 20, -44, 0);
  view.camera.viewportX = 13;
  view.camera.viewportY = 6;
  view.camera.viewportWidth = 21;
  view.camera.viewportHeight = 9;
  KvSoftBeginUpdate(&view.camera, 0);
  const KvRasteriserState& s = kvRasteriserState;
  EXPECT_EQ(s.rowPitch, -44);
  EXPECT_EQ(s.rowTable, view.rows.data());
  // The viewport's width in 16.16, not the raster's 40.
  EXPECT_EQ(s.clipWidth, 21 << 16);
  EXPECT_EQ(s.clipHeight, 9 << 16);
  EXPECT_EQ(s.textureModeMask, 7u);
  // The dither tables start at the viewport's corner taken modulo 8: 13 gives 5 and 6 gives 6.
  // They have to be set again whenever the viewport moves.
  EXPECT_EQ(kvDitherTables.column, kvDitherTables.columnLeftToRight + 5);
  EXPECT_EQ(kvDitherTables.columnReversed, kvDitherTables.columnRightToLeft + 5);
  EXPECT_EQ(kvDitherTables.row, kvDitherTables.rowLeftToRight + 6);
  EXPECT_EQ(kvDitherTables.rowReversed, kvDitherTables.rowRightToLeft + 6);

  view.camera.projection = 2;
  KvSoftBeginUpdate(&view.camera, 0);
  // Projection 2 takes bit 1 out of the mask. s refers to the live state, so it shows the second
  // call's result.
  EXPECT_EQ(s.textureModeMask, 5u);
}

// ---------------------------------------------------------------------------
// Background fills and backdrop copies
// ---------------------------------------------------------------------------

class SoftClearTest : public SoftCoreTest {
 protected:
  // Every pixel of the camera: fill inside the rectangle, old outside.
  static void expectRect(const MemoryCamera& view, const KvRect& r, uint8_t fill, uint8_t old) {
    // The right and bottom bounds are exclusive, so an empty rectangle asks for old everywhere. A
    // failed assertion leaves only this helper; the calling test goes on.
    for (int32_t y = 0; y < view.raster.height; y++)
      for (int32_t x = 0; x < view.raster.width; x++) {
        const bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
        ASSERT_EQ(view.at(x, y), inside ? fill : old) << x << "," << y;
      }
  }
};

TEST_F(SoftClearTest, FillsTheCamerasOwnRaster) {
  struct Case {
    KvRect rect;
    KvRect filled;  // the part inside the raster
  };
  // Cutting keeps the part that overlaps and does not shift it: {-2, -1, 4, 3} covers columns -2
  // to 1 and rows -1 to 1, of which {0, 0, 2, 2} is left.
  const Case cases[] = {
      {{3, 1, 6, 2}, {3, 1, 6, 2}},  {{0, 0, 12, 5}, {0, 0, 12, 5}}, {{1, 2, 17, 1}, {1, 2, 11, 1}},
      {{5, 4, 0, 1}, {0, 0, 0, 0}},  {{-2, -1, 4, 3}, {0, 0, 2, 2}}, {{10, 3, 5, 9}, {10, 3, 2, 2}},
      {{12, 0, 3, 3}, {0, 0, 0, 0}},
  };
  for (int32_t stride : {16, -16}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << stride << ": " << c.rect.x << "," << c.rect.y << " "
                                      << c.rect.width << "x" << c.rect.height);
      // Rows of 12 pixels lie 16 bytes apart, which leaves 4 bytes of padding. Stored bottom-up,
      // the padding is still at bytes 12 to 15 of each row.
      MemoryCamera view(12, 5, stride, 0xEE);
      view.camera.backgroundIndex = 0x42;
      // Another camera is the target of the last begin-update: the fill must
      // not go there.
      MemoryCamera other(12, 5, 12, 0x11);
      KvSoftBeginUpdate(&other.camera, 0);
      KvSoftFillBackground(&view.camera, &c.rect);
      expectRect(view, c.filled, 0x42, 0xEE);
      // An empty rectangle, so every pixel must still be 0x11.
      expectRect(other, {0, 0, 0, 0}, 0, 0x11);
      // The padding at the end of each row is never written.
      for (int32_t y = 0; y < 5; y++)
        for (int32_t x = 12; x < 16; x++) ASSERT_EQ(view.memory[size_t(y) * 16 + size_t(x)], 0xEE);
    }
  }
}

TEST_F(SoftClearTest, CopiesFromTheBackdropIntoTheCamerasOwnRaster) {
  // Stored bottom-up while the destination is top-down, so a copy that used one pitch for both
  // would take the wrong rows. The values x + 16 * y are all different and stay below the 0xEE
  // background.
  MemoryCamera backdrop(8, 6, -8, 0);
  for (int32_t y = 0; y < 6; y++)
    for (int32_t x = 0; x < 8; x++) backdrop.set(x, y, uint8_t(x + 16 * y));
  struct Case {
    KvRect source;
    int32_t x, y;
    KvRect copied;         // the destination pixels written
    int32_t fromX, fromY;  // the backdrop pixel at copied's corner
  };
  // Cutting the destination moves the source corner along with it. A 3 x 3 copy from (1, 1) to
  // (-2, -1) loses two columns and one row, so (0, 0) receives the backdrop's (3, 2) and 1 x 2
  // pixels remain.
  const Case cases[] = {
      {{2, 1, 3, 2}, 5, 3, {5, 3, 3, 2}, 2, 1},
      {{0, 0, 8, 6}, 0, 0, {0, 0, 8, 5}, 0, 0},    // cut to the raster's height
      {{6, 4, 4, 4}, 1, 1, {1, 1, 2, 2}, 6, 4},    // cut to the backdrop
      {{1, 1, 3, 3}, -2, -1, {0, 0, 1, 2}, 3, 2},  // cut at the raster's corner
      {{0, 0, 2, 0}, 4, 4, {0, 0, 0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.source.x << "," << c.source.y << " to " << c.x << "," << c.y);
    MemoryCamera view(10, 5, 12, 0xEE);
    view.camera.backdrop = &backdrop.raster;
    MemoryCamera other(10, 5, 12, 0x11);
    KvSoftBeginUpdate(&other.camera, 0);
    KvSoftCopyBackdrop(&view.camera, &c.source, c.x, c.y);
    for (int32_t y = 0; y < 5; y++)
      for (int32_t x = 0; x < 10; x++) {
        const KvRect& r = c.copied;
        const bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
        // The backdrop is read only for pixels inside the copy; outside it the computed position
        // could lie beyond its rows.
        const uint8_t want = inside ? backdrop.at(c.fromX + x - r.x, c.fromY + y - r.y) : 0xEE;
        ASSERT_EQ(view.at(x, y), want) << x << "," << y;
        ASSERT_EQ(other.at(x, y), 0x11);
      }
  }
  // No backdrop, or one without pixels: nothing.
  MemoryCamera view(10, 5, 12, 0xEE);
  const KvRect all = {0, 0, 8, 5};
  KvSoftCopyBackdrop(&view.camera, &all, 0, 0);
  KvRaster empty{};
  // A backdrop raster whose pixels pointer is null, which must be treated like no backdrop at all.
  view.camera.backdrop = &empty;
  KvSoftCopyBackdrop(&view.camera, &all, 0, 0);
  expectRect(view, {0, 0, 0, 0}, 0, 0xEE);
}

TEST_F(SoftClearTest, ReadsTheViewportBackIntoAnImage) {
  MemoryCamera view(10, 6, -12, 0);
  for (int32_t y = 0; y < 6; y++)
    for (int32_t x = 0; x < 10; x++) view.set(x, y, uint8_t(x + 10 * y));
  view.camera.viewportX = 3;  // read from the raster's corner regardless
  view.camera.viewportY = 2;
  view.camera.viewportWidth = 5;
  view.camera.viewportHeight = 3;
  // Larger than the 5 x 3 viewport, so the rest must keep its 0xEE.
  MemoryCamera image(8, 4, 8, 0xEE);
  EXPECT_EQ(KvSoftRasterToImage(&view.camera, &image.raster), &image.raster);
  for (int32_t y = 0; y < 4; y++)
    for (int32_t x = 0; x < 8; x++)
      ASSERT_EQ(image.at(x, y), x < 5 && y < 3 ? uint8_t(x + 10 * y) : 0xEE) << x << "," << y;

  // An image smaller than the viewport takes what fits.
  MemoryCamera small(3, 2, 4, 0xEE);
  EXPECT_EQ(KvSoftRasterToImage(&view.camera, &small.raster), &small.raster);
  // Column 2 of row 1 holds 2 + 10 * 1. The byte tested next is the padding after the first row's
  // three pixels.
  EXPECT_EQ(small.at(2, 1), 12);
  EXPECT_EQ(small.memory[3], 0xEE);

  // Null is the answer for a missing camera or image, and for either raster when it has no pixels.
  EXPECT_EQ(KvSoftRasterToImage(nullptr, &image.raster), nullptr);
  EXPECT_EQ(KvSoftRasterToImage(&view.camera, nullptr), nullptr);
  KvRaster noPixels{};
  EXPECT_EQ(KvSoftRasterToImage(&view.camera, &noPixels), nullptr);
  view.camera.raster = &noPixels;
  EXPECT_EQ(KvSoftRasterToImage(&view.camera, &image.raster), nullptr);
}

// ---------------------------------------------------------------------------
// The depth buffer
// ---------------------------------------------------------------------------

using SoftDepthTest = SoftCoreTest;

TEST_F(SoftDepthTest, AllocationRecordsItsSize) {
  const KvZBuffer& z = kvRasteriserState.zBuffer;
  uint16_t* first = KvAllocZBuffer(7, 3);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(z.cells, first);
  // The pitch counts bytes: 7 cells of 2 bytes.
  EXPECT_EQ(z.pitch, 14);
  EXPECT_EQ(z.height, 3);
  // Allocating again replaces the buffer and its recorded size with no call of KvFreeZBuffer
  // between, so first must not be used from here on.
  uint16_t* second = KvAllocZBuffer(320, 200);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(z.cells, second);
  EXPECT_EQ(z.pitch, 640);
  EXPECT_EQ(z.height, 200);
  KvFreeZBuffer();
  EXPECT_EQ(z.cells, nullptr);
  EXPECT_EQ(z.pitch, 640);  // the size stays for the next allocation to compare with
}

TEST_F(SoftDepthTest, AFailedAllocationKeepsTheOldBuffer) {
  const KvZBuffer& z = kvRasteriserState.zBuffer;
  uint16_t* old = KvAllocZBuffer(16, 8);
  ASSERT_NE(old, nullptr);
  // A marker by which the old contents can be recognised after the failures below.
  old[5] = 0x1234;
  struct Case {
    int32_t width, height;
  };
  // 2^20 by 2^20 cells need 2^41 bytes, a size that would come out as 0 in 32-bit arithmetic. A
  // negative size in either direction must fail as well.
  const Case cases[] = {{0x7FFFFFFF, 0x7FFFFFFF}, {1 << 20, 1 << 20}, {-1, 4}, {4, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(KvAllocZBuffer(c.width, c.height), nullptr) << c.width << "x" << c.height;
    // Each failure reports error 3, and the old buffer stays in use with its size and contents.
    EXPECT_EQ(KvTakeError(), 3);
    EXPECT_EQ(z.cells, old);
    EXPECT_EQ(z.pitch, 32);
    EXPECT_EQ(z.height, 8);
    EXPECT_EQ(old[5], 0x1234);
  }
}

TEST_F(SoftDepthTest, ClearsFromTheEvenColumnToTheRectanglesEnd) {
  constexpr int32_t kWidth = 9, kHeight = 4;
  struct Case {
    KvRect rect;
    int32_t fromX, toX;  // cells cleared: fromX <= x < toX
    int32_t fromY, toY;
  };
  // The start goes down to an even column, but the end stays where the rectangle puts it: x = 3,
  // width 4 clears columns 2 to 6. Callers may therefore lose the depth of one column to the left
  // of an odd start.
  const Case cases[] = {
      {{2, 1, 4, 2}, 2, 6, 1, 3},  // even start, even width
      {{3, 0, 4, 1}, 2, 7, 0, 1},  // odd x: the cell on its left too
      {{3, 0, 3, 1}, 2, 6, 0, 1},  // odd x, ends on a pair
      {{0, 0, 9, 4}, 0, 9, 0, 4},  // an unpaired cell at the right edge
      {{8, 2, 1, 1}, 8, 9, 2, 3},   {{7, 3, 1, 1}, 6, 8, 3, 4},
      {{5, 1, 0, 2}, 0, 0, 0, 0},    // empty
      {{-3, -2, 5, 3}, 0, 2, 0, 1},  // cut to the buffer
      {{6, 2, 10, 10}, 6, 9, 2, 4},
  };
  // Nine columns, an odd number, leave the last cell of a row without a partner, which the {0, 0,
  // 9, 4} and {8, 2, 1, 1} cases reach.
  ASSERT_NE(KvAllocZBuffer(kWidth, kHeight), nullptr);
  uint16_t* cells = kvRasteriserState.zBuffer.cells;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.rect.x << "," << c.rect.y << " " << c.rect.width << "x" << c.rect.height);
    // Refilled for every case, so that zeros left by an earlier clear are not taken for this
    // one's.
    for (int32_t i = 0; i < kWidth * kHeight; i++) cells[i] = 0xFFFF;
    KvSoftClearDepthRect(&c.rect);
    for (int32_t y = 0; y < kHeight; y++)
      for (int32_t x = 0; x < kWidth; x++) {
        const bool cleared = x >= c.fromX && x < c.toX && y >= c.fromY && y < c.toY;
        ASSERT_EQ(cells[y * kWidth + x], cleared ? 0 : 0xFFFF) << x << "," << y;
      }
  }
}

TEST_F(SoftDepthTest, NoBufferNoClear) {
  const KvRect r = {0, 0, 100, 100};
  KvSoftClearDepthRect(&r);  // must not crash
  // The core is open but has no depth buffer; the clear must neither write nor raise an error.
  EXPECT_EQ(KvGetError(), 0);
}

TEST_F(SoftDepthTest, ClearRect16ZeroesWholeRows) {
  std::vector<uint16_t> cells(6 * 5, 0xFFFF);
  // The width and the pitch are in bytes: 8 is 4 cells and 12 is a whole row of 6. The start is
  // row 1, column 2.
  KvClearRect16(cells.data() + 6 + 2, 8, 3, 12);  // 4 cells of 3 rows
  for (int32_t y = 0; y < 5; y++)
    for (int32_t x = 0; x < 6; x++) {
      const bool cleared = y >= 1 && y < 4 && x >= 2 && x < 6;
      ASSERT_EQ(cells[size_t(y * 6 + x)], cleared ? 0 : 0xFFFF) << x << "," << y;
    }
  // A width of 0 writes nothing. Cell 0 lies outside the first clear, so it still holds 0xFFFF.
  KvClearRect16(cells.data(), 0, 5, 12);
  EXPECT_EQ(cells[0], 0xFFFF);
}

// ---------------------------------------------------------------------------
// The fill routine
// ---------------------------------------------------------------------------

TEST(FillRect8, WritesExactlyTheRectangle) {
  constexpr int32_t kPitch = 48, kRows = 4;
  for (int32_t offset = 0; offset < 4; offset++) {
    // The widths crowd around multiples of 4 and around 16 to 21, because narrow rows (16 below)
    // and wide ones (21) are filled in different ways. The largest offset and width end at byte
    // 43, inside the 48-byte row.
    for (int32_t width : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 18, 19, 20, 21, 31, 32, 33, 40}) {
      SCOPED_TRACE(testing::Message() << "offset " << offset << " width " << width);
      // A word-aligned block, so that offset says where the fill starts
      // within a word.
      alignas(4) uint8_t memory[kPitch * kRows];
      std::memset(memory, 0xEE, sizeof memory);
      // Fills rows 1 and 2, leaving a row above and below to show an overrun. All four bytes of
      // the word are equal, so both ways of filling give the same picture.
      KvFillRect8(memory + kPitch + offset, width, 2, 0x42424242u, kPitch);
      for (int32_t y = 0; y < kRows; y++)
        for (int32_t x = 0; x < kPitch; x++) {
          const bool inside = y >= 1 && y < 3 && x >= offset && x < offset + width;
          ASSERT_EQ(memory[y * kPitch + x], inside ? 0x42 : 0xEE) << x << "," << y;
        }
    }
  }
}

TEST(FillRect8, WideRowsStoreTheWholeWordNarrowRowsItsLowByte) {
  uint8_t row[32];
  std::memset(row, 0, sizeof row);
  // The word starts at the first pixel, low byte first, and not at the next aligned address. 21
  // pixels are five words and one more byte, 0x11. With a single row the pitch of 0 does not
  // matter.
  KvFillRect8(row + 1, 21, 1, 0x44332211u, 0);
  const uint8_t wide[] = {0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x33,
                          0x44, 0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x33, 0x44, 0x11};
  EXPECT_EQ(row[0], 0);
  EXPECT_EQ(std::memcmp(row + 1, wide, sizeof wide), 0);
  EXPECT_EQ(row[22], 0);
  std::memset(row, 0, sizeof row);
  KvFillRect8(row, 16, 1, 0x44332211u, 0);
  // At 16 pixels only the low byte is used, so callers that want one colour at every width must
  // repeat it in all four bytes.
  for (int32_t x = 0; x < 16; x++) EXPECT_EQ(row[x], 0x11);
  EXPECT_EQ(row[16], 0);
}

TEST(FillRect8, RowsFollowThePitchEitherWay) {
  uint8_t memory[5 * 20];
  std::memset(memory, 0, sizeof memory);
  // The start is row 4, column 2, and each further row lies 20 bytes earlier. The 18 pixels end
  // exactly at the row's end.
  KvFillRect8(memory + 4 * 20 + 2, 18, 3, 0x07070707u, -20);  // rows 4, 3, 2
  for (int32_t y = 0; y < 5; y++)
    for (int32_t x = 0; x < 20; x++)
      ASSERT_EQ(memory[y * 20 + x], y >= 2 && x >= 2 ? 7 : 0) << x << "," << y;
  std::memset(memory, 0, sizeof memory);
  // A height of 0 must write nothing, not even a first row.
  KvFillRect8(memory, 20, 0, 0x07070707u, 20);
  for (uint8_t b : memory) ASSERT_EQ(b, 0);
}

}  // namespace
