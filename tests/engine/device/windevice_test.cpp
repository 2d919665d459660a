#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "engine/device/windevice.h"
#include "engine/kv.h"
#include "engine/rasteriser/softdevice.h"
#include "engine/rasteriser/tables.h"
#include "platform/gdi.h"
#include "platform/screen.h"
#include "platform/system.h"

namespace {

// A stand-in WinG library over the graphics stand-in, registered for the
// tests that want back-end 3.
namespace fakewing {
// Remembers the pixel address of each bitmap made here, because the caller of dibPointer has only
// the bitmap. Looking up an unknown bitmap adds a null entry and returns null.
std::map<GdiBitmap*, void*> bits;
// Written as the recommended height, where the sign carries the row order. It outlives a test and
// install() does not reset it, so a test that changes it must put -1 back.
int32_t recommendedSign = -1;
// Counts plain and stretched copies together. install() sets it to zero, so it covers the time
// since the last registration.
int32_t blits = 0;

GdiContext* createDC() { return gdiCreateCompatibleContext(gdiScreenContext()); }
int32_t recommend(GdiBitmapHeader* h) {
  h->size = 40;
  h->width = 1;
  h->height = recommendedSign;
  h->planes = 1;
  h->bitCount = 8;
  return 1;
}
// b starts as null, so the caller's pointer is null too unless the DIB section call supplies an
// address. A failed bitmap is not entered in the map.
GdiBitmap* createBitmap(GdiContext* c, const GdiBitmapHeader* h, void** out) {
  void* b = nullptr;
  GdiBitmap* bitmap = gdiCreateDIBSection(c, h, kGdiRgbColours, &b);
  if (bitmap) bits[bitmap] = b;
  if (out) *out = b;
  return bitmap;
}
void* dibPointer(GdiBitmap* b, GdiBitmapHeader*) { return bits[b]; }
// Reports zero entries and leaves the caller's buffer unwritten.
int32_t getTable(GdiContext*, int32_t, int32_t, GdiRgbQuad*) { return 0; }
int32_t setTable(GdiContext* c, int32_t first, int32_t count, const GdiRgbQuad* q) {
  return gdiSetDIBColorTable(c, first, count, q);
}
GdiPalette* halftone() { return nullptr; }
void* brush(GdiContext*, uint32_t, int32_t) { return nullptr; }
int32_t bitBlt(GdiContext* t, int32_t x, int32_t y, int32_t w, int32_t h, GdiContext* s, int32_t sx,
               int32_t sy) {
  blits++;
  return gdiBitBlt(t, x, y, w, h, s, sx, sy, kGdiSourceCopy);
}
int32_t stretchBlt(GdiContext* t, int32_t x, int32_t y, int32_t w, int32_t h, GdiContext* s,
                   int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
  blits++;
  return gdiStretchBlt(t, x, y, w, h, s, sx, sy, sw, sh, kGdiSourceCopy);
}

// missing is the index of one entry point to leave out, and -1 exports all ten. The library stays
// registered until it is unregistered, so whoever calls this in a loop must remove it at the end
// of the round.
void install(int missing = -1) {
  // Entries are matched to kWinGEntryNames by position alone. The casts drop the signatures, so a
  // swapped pair would compile and then be called with the wrong arguments.
  void* entries[10] = {
      reinterpret_cast<void*>(&createDC),     reinterpret_cast<void*>(&recommend),
      reinterpret_cast<void*>(&createBitmap), reinterpret_cast<void*>(&dibPointer),
      reinterpret_cast<void*>(&getTable),     reinterpret_cast<void*>(&setTable),
      reinterpret_cast<void*>(&halftone),     reinterpret_cast<void*>(&brush),
      reinterpret_cast<void*>(&bitBlt),       reinterpret_cast<void*>(&stretchBlt),
  };
  std::vector<PlatformExport> exports;
  for (int i = 0; i < 10; i++)
    if (i != missing) exports.push_back({kWinGEntryNames[i], entries[i]});
  platformRegisterLibrary("wing32.dll", exports.data(), int32_t(exports.size()));
  blits = 0;
}
}  // namespace fakewing

// The low byte is the major version and the next byte the minor: 0x0A03 is 3.10 and 0x3303 is
// 3.51, as 0x33 is 51. Windows 95 and Win32s share the top bit, so only the major version, 4
// against 3, tells them apart.
constexpr uint32_t kWin95 = 0x80000004u;
constexpr uint32_t kWin32s = 0x80000A03u;  // 3.10 with the family bit
constexpr uint32_t kNt351 = 0x00003303u;   // 3.51
constexpr uint32_t kNt30 = 0x00000003u;    // 3.0, older than 3.5

class WinDeviceTest : public ::testing::Test {
 protected:
  // Also called directly at the start of each round in the looping tests, after the framework has
  // already run it once. The first round therefore opens a screen while one is open, which has to
  // succeed.
  void SetUp() override {
    KvTakeError();
    platformSetVersion(0);
    ASSERT_TRUE(screenOpen(320, 200, 8, "test", "headless"));
  }
  // The order matters: destroyCamera reads kvEngine, so the cameras go while the engine is open,
  // and the leak counts are read only after everything has been closed. A test that closes the
  // engine itself must first forget() its cameras, or this loop would use them too late.
  void TearDown() override {
    for (KvCamera* c : cameras) destroyCamera(c);
    cameras.clear();
    if (KvIsEngineOpen()) KvCloseEngine();
    platformUnregisterLibrary("wing32.dll");
    platformSetVersion(0);
    gdiClearFailures();
    screenClose();
    EXPECT_EQ(gdiLiveObjects(), 0);
    EXPECT_EQ(platformLoadedLibraries(), 0);
    KvTakeError();
  }

  bool open(std::vector<KvOptionPair> pairs = {{1004, 8}}) {
    return KvOpenEngine("MSWindows", 0, int32_t(pairs.size()), pairs.data()) == 1;
  }
  KvDevice& device() { return kvEngine->device; }
  // Refusal and a stored -1 both come back as -1. The buffer is four bytes, so codes that answer
  // with a pointer cannot be asked through here.
  int32_t query(int32_t code) {
    int32_t value = -1;
    return KvQueryDevice(code, &value, 4) ? value : -1;
  }

  // A camera as camera creation makes one: an owned raster record sized by
  // the device, linked on the engine's camera list.
  KvCamera* makeCamera(int32_t width, int32_t height) {
    auto* c = new KvCamera{};
    c->raster = KvCreateRaster(0, 0, 8);
    c->ownsRaster = 1;
    c->viewportWidth = width;
    c->viewportHeight = height;
    // Nothing is linked yet at this point, so a failure has only the raster and the camera to
    // free, and TearDown does not see them.
    if (!device().createCameraRaster(c, width, height)) {
      KvDestroyRaster(c->raster);
      delete c;
      return nullptr;
    }
    // The camera goes on two lists: the engine's, as for a real camera, and the fixture's, from
    // which TearDown destroys whatever a test leaves behind.
    c->next = kvEngine->cameras;
    kvEngine->cameras = c;
    cameras.push_back(c);
    return c;
  }
  // Leaves the cameras vector alone because TearDown is iterating over it while calling this.
  // Anyone else should use forget().
  void destroyCamera(KvCamera* c) {
    device().destroyCameraRaster(c);
    // Walking the links rather than the cameras lets the head of the list be removed like any
    // other element.
    for (KvCamera** p = &kvEngine->cameras; *p; p = &(*p)->next)
      if (*p == c) {
        *p = c->next;
        break;
      }
    // The pixels lay in the device's bitmap, which was handed back above. The raster is emptied so
    // that KvDestroyRaster does not meet an address it did not allocate.
    c->raster->pixels = nullptr;
    c->raster->width = c->raster->height = c->raster->stride = 0;
    KvDestroyRaster(c->raster);
    delete c;
  }
  // Destroys a camera before the end of the test. Erasing it from the vector keeps TearDown from
  // destroying it a second time. The camera must come from makeCamera, since erasing an element
  // that was not found is undefined.
  void forget(KvCamera* c) {
    destroyCamera(c);
    cameras.erase(std::find(cameras.begin(), cameras.end(), c));
  }
  // Writes index x + y into every pixel of the camera's picture.
  void paint(KvCamera* c) {
    // The values run from 20 to 219, so a painted pixel differs from an untouched screen pixel,
    // which is 0. Pixel (10, 4) becomes 34. The signed 64-bit offset lets rows with a negative
    // stride step backwards from the top row.
    for (int y = 0; y < c->raster->height; y++)
      for (int x = 0; x < c->raster->width; x++)
        c->raster->pixels[int64_t(y) * c->raster->stride + x] = uint8_t(20 + ((x + y) % 200));
  }
  // Relies on the width of 320 that the tests use for every screen. It reads the 8-bit indices, so
  // the true-colour test looks at the rgb values instead.
  uint8_t screenAt(int x, int y) { return screenGet().index[size_t(y) * 320 + size_t(x)]; }

  std::vector<KvCamera*> cameras;
};

TEST_F(WinDeviceTest, OpensAtEightBitsOnTheDibSectionBackEnd) {
  ASSERT_TRUE(open());
  EXPECT_EQ(device().depth, 8u);
  EXPECT_EQ(device().textureWidth, 128u);
  EXPECT_EQ(device().maxPolygonVertices, 32u);
  EXPECT_EQ(device().open, nullptr);  // a device opens once per install
  struct Case {
    int32_t code, value;
  };
  // Codes 6 and 7 give the first and last settable palette entries, the bounds that setPalette
  // enforces. Code 16 is 0 until depth testing is switched on. Codes 1000 to 1002 each stand for
  // one back-end, so only the one in use answers 1.
  const Case cases[] = {
      {3, 1},    {5, 256},  {6, 10},   {7, 245},  {16, 0},
      {1000, 0}, {1001, 1}, {1002, 0}, {1003, 0}, {1, 8},  // passed on to the core
      {10, 255},
  };
  for (const auto& c : cases) EXPECT_EQ(query(c.code), c.value) << c.code;
  GdiPalette* palette = nullptr;
  EXPECT_EQ(KvQueryDevice(4, &palette, sizeof palette), 1);
  EXPECT_EQ(palette, winDevice.palette);
  EXPECT_EQ(KvQueryDevice(4, &palette, 4), 0);  // a handle needs a pointer-sized buffer
  float light = 0;
  // Code 8 fills the four bytes with a float, not an integer, so the variable's type has to suit
  // the code.
  EXPECT_EQ(KvQueryDevice(8, &light, 4), 1);
  EXPECT_EQ(light, 31.0f);
}

TEST_F(WinDeviceTest, CapabilityRecordAndScore) {
  ASSERT_TRUE(open());
  KvDeviceCapabilities* caps = nullptr;
  ASSERT_EQ(KvQueryDevice(12, &caps, sizeof caps), 1);
  EXPECT_STREQ(caps->name, "Windows");
  // The table starts at word 20, so words[4] is word 24, the render depth of 8. Words 26 and 27
  // hold the same 128 and 32 that the open device reports as texture width and polygon vertex
  // limit.
  const uint32_t words[21] = {1,    2,    0,    0,    8, 16, 128, 32, 0x122, 3, 3,
                              0x7B, 0x7B, 0x7B, 0x7B, 0, 0,  0,   0,  0,     0};
  for (int w = 20; w <= 40; w++) EXPECT_EQ(caps->at(w), words[w - 20]) << w;
  // The zeroed requirements score -3 + 3 + 2 + 2 + 4 x 6 = 28: the same
  // device installed by the other name scores no higher, so item 1 stays.
  KvOptionPair pair = {1004, 8};
  // Choosing a device is tested without an open engine, so the subsystems are opened separately
  // here and closed again below.
  KvCloseEngine();
  ASSERT_EQ(KvOpenSubsystems(), 1);
  EXPECT_EQ(KvChooseDevice(KvGetDeviceNames(), nullptr, "MSWindows", 0, 1, &pair), 1);
  KvDeviceCapabilities req{};
  req.at(24) = 16;  // the render depth must equal word 24
  // The device has 8 in word 24, so a requirement of 16 rules it out. Items are numbered from 1
  // and 0 means that none qualified.
  EXPECT_EQ(KvChooseDevice(KvGetDeviceNames(), &req, "MSWindows", 0, 1, &pair), 0);
  KvCloseSubsystems();
}

TEST_F(WinDeviceTest, OptionPairs) {
  struct Case {
    std::vector<KvOptionPair> pairs;
    bool opens;
    int32_t error;
  };
  // A depth of 24 and the unknown code 77 are both refused with error 66, and one bad pair is
  // enough to fail an otherwise valid request.
  const Case cases[] = {
      {{{1004, 8}}, true, 0},
      {{{1004, 24}}, false, 66},
      {{{1004, 8}, {1, 0}, {2, 1}, {1002, 1}, {1003, 7}}, true, 0},
      {{{1004, 8}, {77, 0}}, false, 66},
      // A 16-bit request is taken as the desktop's depth without asking the
      // screen, and the DIB-section back-end still renders at 8 bits.
      {{{1004, 16}}, true, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    EXPECT_EQ(open(c.pairs), c.opens) << c.pairs.size();
    EXPECT_EQ(KvTakeError(), c.error) << c.pairs.size();
    // Runs after refused opens as well, so closing has to tolerate an engine that did not open.
    KvCloseEngine();
    screenClose();
  }
  // The last round closed its screen, and the open below needs one.
  ASSERT_TRUE(screenOpen(320, 200, 8, "test", "headless"));
  // Option values are unsigned words, so a negative one travels as its two's complement. The
  // device does not keep -9 as given but reduces it to -1.
  ASSERT_TRUE(open({{1004, 8}, {1003, uint32_t(-9)}}));
  EXPECT_EQ(winDevice.wingRowOrder, -1);
}

TEST_F(WinDeviceTest, BackEndChoice) {
  struct Case {
    const char* what;
    uint32_t version;
    std::vector<KvOptionPair> pairs;
    int wing;  // 0 none, 1 a full fake, 2 a fake lacking an entry point
    int32_t backEnd;
  };
  // Pair 1000 forces the DIB back-end even with WinG registered. Pair 1001 asks for WinG and falls
  // back to DIB sections if the library is absent or incomplete. Win32s takes WinG without being
  // asked, and without it falls back to the plain DIB.
  const Case cases[] = {
      {"Windows 95", kWin95, {{1004, 8}}, 0, kWinBackEndDibSection},
      {"forced DIB", kWin95, {{1004, 8}, {1000, 0}}, 1, kWinBackEndDib},
      {"prefer WinG, present", kWin95, {{1004, 8}, {1001, 0}}, 1, kWinBackEndWinG},
      {"prefer WinG, absent", kWin95, {{1004, 8}, {1001, 0}}, 0, kWinBackEndDibSection},
      {"prefer WinG, incomplete", kWin95, {{1004, 8}, {1001, 0}}, 2, kWinBackEndDibSection},
      {"Win32s with WinG", kWin32s, {{1004, 8}}, 1, kWinBackEndWinG},
      {"Win32s without WinG", kWin32s, {{1004, 8}}, 0, kWinBackEndDib},
      {"NT 3.51", kNt351, {{1004, 8}}, 0, kWinBackEndDibSection},
  };
  for (const auto& c : cases) {
    SetUp();
    platformSetVersion(c.version);
    // Kind 2 leaves out entry 4, getTable. One missing entry point is enough to turn the library
    // down.
    if (c.wing) fakewing::install(c.wing == 2 ? 4 : -1);
    ASSERT_TRUE(open(c.pairs)) << c.what;
    EXPECT_EQ(winDevice.backEnd, c.backEnd) << c.what;
    EXPECT_EQ(query(1000), c.backEnd == kWinBackEndDib) << c.what;
    EXPECT_EQ(query(1001), c.backEnd == kWinBackEndDibSection) << c.what;
    EXPECT_EQ(query(1002), c.backEnd == kWinBackEndWinG) << c.what;
    // The incomplete fake expects 0 here: a library that was turned down must not stay loaded.
    EXPECT_EQ(platformLoadedLibraries(), c.backEnd == kWinBackEndWinG ? 1 : 0) << c.what;
    KvCloseEngine();
    EXPECT_EQ(platformLoadedLibraries(), 0) << c.what;
    // Without this the next round's "absent" case would find the fake from this one.
    platformUnregisterLibrary("wing32.dll");
    screenClose();
  }
  ASSERT_TRUE(screenOpen(320, 200, 8, "test", "headless"));
  platformSetVersion(kNt30);  // unsupported: no device qualifies
  EXPECT_FALSE(open());
  EXPECT_EQ(KvTakeError(), 83);
}

TEST_F(WinDeviceTest, SixteenBitDesktopWithoutRequestRendersAtSixteenAndFails) {
  screenClose();
  ASSERT_TRUE(screenOpen(320, 200, 16, "test", "headless"));
  // Without a requested depth the DIB-section back-end renders at 16 bits,
  // which the probe does not accept.
  EXPECT_EQ(KvOpenEngine("MSWindows", 0, 0, nullptr), 0);
  EXPECT_EQ(KvTakeError(), 83);
  KvCloseEngine();
  // The game's request for 8 bits opens on any desktop.
  ASSERT_TRUE(open());
  EXPECT_EQ(device().depth, 8u);
  // The recorded desktop depth follows the request for 8 bits, not the 16-bit screen that is open.
  EXPECT_EQ(winDevice.desktopDepth, 8);
}

TEST_F(WinDeviceTest, PaletteWritesStayInTheSettableRange) {
  ASSERT_TRUE(open());
  uint8_t entries[8] = {200, 100, 50, 0, 1, 2, 3, 0};
  struct Case {
    int32_t first, count, result;
  };
  // A write must start at 10 or later and end at 245 or earlier. {244, 2} ends at 245 and passes,
  // while {245, 2} ends at 246 and fails. A count of 0 succeeds even from entry 0, outside the
  // range.
  const Case cases[] = {{246, 1, 0}, {9, 1, 0},   {245, 1, 1}, {10, 2, 1},
                        {244, 2, 1}, {245, 2, 0}, {0, 0, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(device().setPalette(c.first, c.count, entries), c.result)
        << c.first << "+" << c.count;
  uint8_t back[8] = {9, 9, 9, 77, 9, 9, 9, 77};
  EXPECT_EQ(device().getPalette(10, 2, back), 1);
  EXPECT_EQ(back[0], 200);
  EXPECT_EQ(back[3], 77);  // the fourth byte is left as it was
  EXPECT_EQ(back[6], 3);
  // Reading has other limits than writing: two entries from 255 would pass the end of the 256, and
  // a count of 0 is refused instead of accepted.
  EXPECT_EQ(device().getPalette(255, 2, back), 0);
  EXPECT_EQ(device().getPalette(0, 0, back), 0);

  // The entries reach the screen's palette when a camera is shown.
  KvCamera* c = makeCamera(16, 16);
  ASSERT_NE(c, nullptr);
  KvRect r = {0, 0, 4, 4};
  EXPECT_EQ(device().showCameraRect(c, &r, gdiScreenContext()), 1);
  EXPECT_EQ(screenGet().palette[10].red, 200);
  EXPECT_EQ(screenGet().palette[11].blue, 3);
  EXPECT_EQ(screenGet().palette[255].red, 255);  // the fixed entries stay the system's
}

TEST_F(WinDeviceTest, DepthBufferFollowsTheLargestCameraRaster) {
  ASSERT_TRUE(open());
  EXPECT_EQ(query(16), 0);
  KvCamera* small = makeCamera(40, 30);
  KvCamera* large = makeCamera(100, 20);
  ASSERT_TRUE(small && large);
  EXPECT_EQ(KvControlDevice(7, 0, 0, 0), 1);  // already off
  EXPECT_EQ(KvControlDevice(7, 1, 0, 0), 1);
  EXPECT_EQ(query(16), 1);
  // The pitch is in bytes, two for each 16-bit cell. Width and height are each the largest over
  // the cameras, so 100 comes from one and 30 from the other.
  EXPECT_EQ(kvRasteriserState.zBuffer.pitch, 200);  // 100 wide
  EXPECT_EQ(kvRasteriserState.zBuffer.height, 30);
  EXPECT_NE(device().clearDepthRect, nullptr);
  uint16_t* cells = kvRasteriserState.zBuffer.cells;
  EXPECT_EQ(KvControlDevice(7, 1, 0, 0), 1);  // on while on changes nothing
  EXPECT_EQ(kvRasteriserState.zBuffer.cells, cells);

  std::fill(cells, cells + 100 * 30, uint16_t(0xABCD));
  // The clear covers rows 2 and 3 from column 2, as x = 3 is rounded down, and reaches at least
  // column 6. Cells are indexed with 100 to a row, half the byte pitch.
  KvRect r = {3, 2, 4, 2};  // from the even column at or left of x
  device().clearDepthRect(&r);
  EXPECT_EQ(cells[2 * 100 + 1], 0xABCD);
  EXPECT_EQ(cells[2 * 100 + 2], 0);
  EXPECT_EQ(cells[3 * 100 + 6], 0);
  EXPECT_EQ(cells[3 * 100 + 8], 0xABCD);
  EXPECT_EQ(cells[4 * 100 + 3], 0xABCD);

  EXPECT_EQ(KvControlDevice(7, 0, 0, 0), 1);
  EXPECT_EQ(query(16), 0);
  EXPECT_EQ(kvRasteriserState.zBuffer.cells, nullptr);
  device().clearDepthRect(&r);  // a no-op without depth testing
}

TEST_F(WinDeviceTest, CameraRastersAreRoundedAndStoredBottomUp) {
  ASSERT_TRUE(open());
  KvCamera* c = makeCamera(322, 10);
  ASSERT_NE(c, nullptr);
  // Widths round up to a multiple of four, so 322 becomes 324 and a row of 8-bit pixels fills
  // whole 32-bit words.
  EXPECT_EQ(c->raster->width, 324);
  EXPECT_EQ(c->raster->height, 10);
  EXPECT_EQ(c->raster->stride, -324);
  EXPECT_EQ(c->raster->depth, 8);
  auto* record = static_cast<WinCameraRecord*>(c->raster->backEnd);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(c->raster->pixels, record->bits + 9 * 324);  // the last stored row is the top
  EXPECT_EQ(c->displayHandle, record->context);
  uint8_t** rows = KvCameraRowTable(c);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows[3], c->raster->pixels - 3 * 324);
  // A positive height in a bitmap header means that the rows are stored bottom-up, which agrees
  // with the negative stride.
  EXPECT_EQ(record->header->height, 10);
  EXPECT_EQ(record->header->width, 324);
  EXPECT_EQ(record->header->coloursUsed, 256u);
}

TEST_F(WinDeviceTest, ShowCopiesOneToOneOrStretches) {
  struct Case {
    const char* what;
    std::vector<KvOptionPair> pairs;
    int wing;
  };
  const Case backEnds[] = {
      {"DIB section", {{1004, 8}}, 0},
      {"DIB", {{1004, 8}, {1000, 0}}, 0},
      {"WinG", {{1004, 8}, {1001, 0}}, 1},
  };
  for (const auto& b : backEnds) {
    SetUp();
    if (b.wing) fakewing::install();
    ASSERT_TRUE(open(b.pairs)) << b.what;
    KvCamera* c = makeCamera(40, 20);
    ASSERT_NE(c, nullptr) << b.what;
    c->viewportX = 5;
    c->viewportY = 3;
    paint(c);
    GdiContext* screen = gdiScreenContext();
    // Covers columns 10 to 15 and rows 4 to 8, so the checks below look at its first and last
    // pixels and at the neighbours just outside.
    KvRect r = {10, 4, 6, 5};
    EXPECT_EQ(device().showCameraRect(c, &r, screen), 1) << b.what;
    // Pixel (x, y) of the raster lands at the viewport origin plus (x, y).
    EXPECT_EQ(screenAt(5 + 10, 3 + 4), 20 + 14) << b.what;
    EXPECT_EQ(screenAt(5 + 15, 3 + 8), 20 + 23) << b.what;
    EXPECT_EQ(screenAt(5 + 16, 3 + 8), 0) << b.what;
    EXPECT_EQ(screenAt(5 + 9, 3 + 4), 0) << b.what;

    // A 0 x 10 rectangle draws nothing.
    std::vector<uint8_t> before = screenGet().index;
    KvRect empty = {0, 0, 0, 10};
    EXPECT_EQ(device().showCameraRect(c, &empty, screen), 1);
    EXPECT_EQ(screenGet().index, before) << b.what;

    // An output twice the viewport's size stretches {10, 4, 6, 5} to
    // {20, 8, 12, 10} plus the viewport origin.
    WinOutputSize size = {80, 40, c};
    EXPECT_EQ(KvControlDevice(1000, 0, reinterpret_cast<intptr_t>(&size), 12), 1);
    // A length below 12 is refused, and the size set by the call before it stays in force for the
    // next show.
    EXPECT_EQ(KvControlDevice(1000, 0, reinterpret_cast<intptr_t>(&size), 8), 0);
    EXPECT_EQ(device().showCameraRect(c, &r, screen), 1) << b.what;
    // Each source pixel becomes a 2 x 2 block: (10, 4) fills columns 20 and 21 of rows 8 and 9,
    // and the last one, (15, 8), ends at (31, 17).
    EXPECT_EQ(screenAt(5 + 20, 3 + 8), 20 + 14) << b.what;
    EXPECT_EQ(screenAt(5 + 21, 3 + 9), 20 + 14) << b.what;
    EXPECT_EQ(screenAt(5 + 31, 3 + 17), 20 + 23) << b.what;

    // Only a size that differs in both dimensions stretches.
    screenGet().index.assign(screenGet().index.size(), 0);
    WinOutputSize wide = {80, 20, c};
    KvControlDevice(1000, 0, reinterpret_cast<intptr_t>(&wide), 12);
    EXPECT_EQ(device().showCameraRect(c, &r, screen), 1);
    EXPECT_EQ(screenAt(5 + 15, 3 + 8), 20 + 23) << b.what;
    EXPECT_EQ(screenAt(5 + 20, 3 + 8), 0) << b.what;
    if (b.wing) {
      // Three of the four shows drew something. The empty rectangle must not reach the library at
      // all.
      EXPECT_EQ(fakewing::blits, 3);
    }
    forget(c);
    KvCloseEngine();
    platformUnregisterLibrary("wing32.dll");
    screenClose();
  }
  ASSERT_TRUE(screenOpen(320, 200, 8, "test", "headless"));
}

TEST_F(WinDeviceTest, WinGRowOrderAndTopDownRasters) {
  struct Case {
    int32_t recommended, option, stride;
  };
  // Option 0 follows the library's recommendation, where -1 gives top-down rows and a positive
  // stride. A nonzero option overrides it. The width of 41 rounds up to 44.
  const Case cases[] = {{-1, 0, 44}, {1, 0, -44}, {1, -1, 44}, {-1, 1, -44}};
  for (const auto& c : cases) {
    SetUp();
    fakewing::install();
    fakewing::recommendedSign = c.recommended;
    ASSERT_TRUE(open({{1004, 8}, {1001, 0}, {1003, uint32_t(c.option)}}));
    KvCamera* cam = makeCamera(41, 6);
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->raster->stride, c.stride) << c.recommended << " " << c.option;
    auto* record = static_cast<WinCameraRecord*>(cam->raster->backEnd);
    // Top-down rasters start at the first stored row, bottom-up ones at the last, five strides of
    // 44 further on.
    EXPECT_EQ(cam->raster->pixels, c.stride > 0 ? record->bits : record->bits + 5 * 44);
    paint(cam);
    KvRect r = {0, 0, 41, 6};
    device().showCameraRect(cam, &r, gdiScreenContext());
    // The picture lands the same way up whichever way the rows are stored.
    EXPECT_EQ(screenAt(3, 5), 20 + 8);
    forget(cam);
    KvCloseEngine();
    platformUnregisterLibrary("wing32.dll");
    screenClose();
  }
  fakewing::recommendedSign = -1;
  ASSERT_TRUE(screenOpen(320, 200, 8, "test", "headless"));
}

TEST_F(WinDeviceTest, FailingBlitIsReportedAsFailure) {
  ASSERT_TRUE(open());
  KvCamera* c = makeCamera(16, 16);
  KvRect r = {0, 0, 8, 8};
  // Only the next copy fails, so the second show proves that the camera is still usable after a
  // failure.
  gdiFailCalls(kGdiCallBitBlt, 1);
  EXPECT_EQ(device().showCameraRect(c, &r, gdiScreenContext()), 0);
  EXPECT_EQ(device().showCameraRect(c, &r, gdiScreenContext()), 1);
}

TEST_F(WinDeviceTest, FailingBitmapFailsCameraRasterAndFreesIt) {
  ASSERT_TRUE(open());
  gdiFailCalls(kGdiCallCreateDIBSection, 1);
  // The check that nothing leaked is made in TearDown, which expects no live graphics objects.
  EXPECT_EQ(makeCamera(16, 16), nullptr);
  EXPECT_NE(makeCamera(16, 16), nullptr);
}

TEST_F(WinDeviceTest, ClearFillsFromTheWordBoundaryWithTheBackground) {
  ASSERT_TRUE(open());
  KvCamera* c = makeCamera(32, 8);
  c->backgroundIndex = 77;
  for (int y = 0; y < 8; y++)
    std::memset(c->raster->pixels + int64_t(y) * c->raster->stride, 5, 32);
  // Covers columns 6 to 10 and rows 2 to 4. Only the left edge is widened, to column 4; column 11
  // on the right keeps its 5.
  KvRect r = {6, 2, 5, 3};
  device().clearCameraRect(c, &r);
  auto at = [&](int x, int y) { return c->raster->pixels[int64_t(y) * c->raster->stride + x]; };
  EXPECT_EQ(at(3, 2), 5);
  EXPECT_EQ(at(4, 2), 77);  // the word boundary at or left of x = 6
  EXPECT_EQ(at(10, 4), 77);
  EXPECT_EQ(at(11, 4), 5);
  EXPECT_EQ(at(6, 1), 5);
  EXPECT_EQ(at(6, 5), 5);
}

TEST_F(WinDeviceTest, CallerRastersGetTheirRowTableAtBeginUpdate) {
  ASSERT_TRUE(open());
  std::vector<uint8_t> memory(64 * 4);
  // Built by hand, since makeCamera would give it a raster owned by the device. It is on neither
  // camera list, so the test has to destroy it itself.
  auto* c = new KvCamera{};
  c->raster = KvCreateRasterOnMemory(64, 4, 64, memory.data());
  c->viewportWidth = 64;
  c->viewportHeight = 4;
  ASSERT_EQ(device().createCameraRaster(c, 64, 4), 1);
  EXPECT_NE(c->raster->flags & kKvRasterRowsChanged, 0u);
  device().beginUpdate(c, 0);
  EXPECT_EQ(c->raster->flags & kKvRasterRowsChanged, 0u);
  // The caller's rows run top-down with a stride of 64, so row 2 starts 128 bytes in.
  EXPECT_EQ(KvCameraRowTable(c)[2], memory.data() + 128);
  EXPECT_EQ(kvRasteriserState.rowTable, KvCameraRowTable(c));
  device().destroyCameraRaster(c);
  KvDestroyRaster(c->raster);
  delete c;
}

TEST_F(WinDeviceTest, RefreshRewritesColoursOnANonPaletteDisplay) {
  screenClose();
  ASSERT_TRUE(screenOpen(320, 200, 32, "test", "headless"));
  // Without a requested depth a forced DIB back-end renders at 8 bits on a
  // true-colour desktop: palette-managed, without a palette display.
  ASSERT_EQ(KvOpenEngine("MSWindows", 0, 1, std::vector<KvOptionPair>{{1000, 0}}.data()), 1);
  EXPECT_EQ(winDevice.paletteDisplay, 0);
  EXPECT_EQ(query(3), 0);
  EXPECT_EQ(query(6), 10);
  KvCamera* c = makeCamera(8, 8);
  uint8_t entry[4] = {10, 220, 30, 0};
  device().setPalette(200, 1, entry);
  device().setPalette(245, 1, entry);
  auto* record = static_cast<WinCameraRecord*>(c->raster->backEnd);
  device().refreshCameraColours(c);
  // The colour table follows directly after the 40-byte bitmap header.
  auto* table = reinterpret_cast<GdiRgbQuad*>(reinterpret_cast<uint8_t*>(record->header) + 40);
  EXPECT_EQ(table[200].green, 220);
  EXPECT_EQ(table[245].green, 220);  // the last settable entry too
  // The background index is the palette's nearest entry to the background.
  int32_t rgb[3] = {10 << 8, 220 << 8, 30 << 8};
  c->backgroundColour = device().colourFromRgb(rgb);
  device().refreshCameraColours(c);
  // Entries 200 and 245 hold the same colour and either may be chosen, so the colour is compared
  // and not the index.
  EXPECT_EQ(kvDevicePalette.green[c->backgroundIndex], 220);
  // Shown with RGB colours onto the true-colour screen.
  c->raster->pixels[0] = 200;
  KvRect r = {0, 0, 1, 1};
  EXPECT_EQ(device().showCameraRect(c, &r, gdiScreenContext()), 1);
  EXPECT_EQ(screenGet().rgb[0], 0x000ADC1Eu);
}

TEST_F(WinDeviceTest, CloseGivesEverythingBackOnce) {
  ASSERT_TRUE(open());
  EXPECT_GT(gdiLiveObjects(), 0);  // the GDI palette
  KvCamera* c = makeCamera(16, 16);
  // The camera's context and bitmap would otherwise still count as live objects after the device
  // has closed.
  forget(c);
  EXPECT_EQ(device().close(&device()), 1);
  EXPECT_EQ(device().close(&device()), 1);  // a second close does nothing
  EXPECT_EQ(gdiLiveObjects(), 0);
  EXPECT_EQ(kvShadeTable, nullptr);
}

TEST_F(WinDeviceTest, SdlScreenUnderTheDummyDriver) {
  if (!kSdlScreen) GTEST_SKIP() << "built without SDL2";
  screenClose();
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  // The driver variable has to be set before this, because SDL reads it when its video part
  // starts.
  ASSERT_TRUE(screenOpen(320, 200, 8, "Lantern Fjord", "sdl"));
  ASSERT_TRUE(open());
  KvCamera* c = makeCamera(64, 32);
  paint(c);
  KvRect r = {0, 0, 64, 32};
  EXPECT_EQ(device().showCameraRect(c, &r, gdiScreenContext()), 1);
  EXPECT_EQ(screenAt(3, 4), 20 + 7);
  // Drawing only marks the screen as changed; the empty rectangle below is what presents it and
  // clears the mark.
  EXPECT_TRUE(screenGet().changed);
  KvRect flush = {0, 0, 0, 0};
  device().showCameraRect(c, &flush, gdiScreenContext());  // an empty rectangle flushes
  EXPECT_FALSE(screenGet().changed);
}

}  // namespace
