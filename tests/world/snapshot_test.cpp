// The snapshot's names and colours, and the slot tables of a preview that
// finds no file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/tempdir.h"
#include "world/snapshot.h"

namespace {

// Slots 0 to 7 give lf00.sav to lf07.sav, and -1 to -99 give a demo file numbered by the slot
// without its sign. 8 and -100 lie one step outside those ranges, where the call must report
// failure.
TEST(SnapshotNames, NumberedSlotsAndDemosHaveTheirFileNames) {
  struct Case {
    int32_t slot;
    const char* name;  // null: no file
  };
  const Case cases[] = {
      {0, "lf00.sav"},     {7, "lf07.sav"},     {-1, "demo01.sav"}, {-4, "demo04.sav"},
      {-12, "demo12.sav"}, {-99, "demo99.sav"}, {8, nullptr},       {-100, nullptr},
  };
  for (const Case& c : cases) {
    char name[16] = "unchanged";
    EXPECT_EQ(snapshotFileName(c.slot, name, sizeof name), c.name != nullptr) << c.slot;
    // For a refused slot only the return value is checked; what the buffer then holds is left
    // open.
    if (c.name) {
      EXPECT_STREQ(name, c.name) << c.slot;
    }
  }
}

// Red and blue keep their top 5 bits and green its top 6. For the last row, 0x9C >> 3 = 19, 0x5A
// >> 2 = 22 and 0x3F >> 3 = 7, which pack to 0x9800 + 0x02C0 + 7 = 0x9AC7. Going back, 19 * 8 =
// 0x98, 22 * 4 = 0x58 and 7 * 8 = 0x38: the dropped bits return as zeros, so white comes back as
// 248, 252, 248.
TEST(SnapshotColours, Rgb565TakesTheHighBitsOfEachColourAndGivesThemBack) {
  struct Case {
    uint8_t r, g, b;
    uint16_t pixel;
    int32_t backR, backG, backB;
  };
  const Case cases[] = {
      {255, 255, 255, 0xFFFF, 248, 252, 248},
      {255, 0, 0, 0xF800, 248, 0, 0},
      {0, 255, 0, 0x07E0, 0, 252, 0},
      {0, 0, 255, 0x001F, 0, 0, 248},
      {8, 4, 8, 0x0821, 8, 4, 8},
      {7, 3, 7, 0x0000, 0, 0, 0},
      {0x9C, 0x5A, 0x3F, 0x9AC7, 0x98, 0x58, 0x38},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rgb565FromColour(c.r, c.g, c.b), c.pixel) << int(c.r) << " " << int(c.g);
    // Starting at -1, which is no expected value, shows up an output that was not written.
    int32_t r = -1, g = -1, b = -1;
    colourFromRgb565(c.pixel, &r, &g, &b);
    EXPECT_EQ(r, c.backR) << std::hex << c.pixel;
    EXPECT_EQ(g, c.backG) << std::hex << c.pixel;
    EXPECT_EQ(b, c.backB) << std::hex << c.pixel;
  }
}

// Distances are sums of squared differences, so entry 1 is 13 * 13 = 169 away and entry 5 is 14 *
// 14 = 196. Both ends of the range are searched, and a first index above the last gives -1.
TEST(SnapshotColours, TheNearestPaletteIndexStopsBelow192AndKeepsToItsRange) {
  // Entries as the device gives them: r, g, b and a flags byte.
  const uint8_t palette[] = {
      0,   0,   0,   9,  // 0
      100, 100, 113, 9,  // 1: 169 from (100, 100, 100), below 192
      100, 100, 100, 9,  // 2: the colour itself
      120, 100, 100, 9,  // 3: 400
      100, 120, 100, 9,  // 4: 400, as far as 3
      100, 100, 114, 9,  // 5: 196, the least above 191
      200, 200, 200, 9,  // 6
  };
  struct Case {
    const char* what;
    int32_t r, g, b, first, last, index;
  };
  const Case cases[] = {
      {"the first below 192 ends the search, before the colour itself", 100, 100, 100, 0, 6, 1},
      {"the colour itself once the range starts after the near one", 100, 100, 100, 2, 6, 2},
      {"none below 192: the least distance", 100, 100, 100, 3, 6, 5},
      {"equal distances: the first", 100, 100, 100, 3, 4, 3},
      {"only the range is searched", 100, 100, 100, 6, 6, 6},
      {"the farthest colour still beats the start distance", 255, 255, 255, 0, 0, 0},
      {"no range", 100, 100, 100, 4, 3, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nearestPaletteIndex(c.r, c.g, c.b, palette, c.first, c.last), c.index) << c.what;
}

// The working directory is a fresh temporary one, so neither a slot file nor a demo file can be
// found there.
TEST(SnapshotPreview, AMissingSlotGivesZeroAndLeavesTheSlotTables) {
  TempDir dir;
  ScopedChdir in(dir.path);
  // Marker values in slot 3 would show any write made before the file turned out to be missing.
  std::strcpy(slotNames[3], "KEPT");
  slotLevels[3] = 5;
  slotEmpty[3] = 1;
  EXPECT_EQ(loadSnapshot(3, 1), 0);
  EXPECT_STREQ(slotNames[3], "KEPT");
  EXPECT_EQ(slotLevels[3], 5);
  EXPECT_EQ(slotEmpty[3], 1);
  EXPECT_EQ(loadSnapshot(-2, 1), 0) << "no demo file either";
  EXPECT_EQ(loadSnapshot(9, 1), 0) << "no slot 9";
}

}  // namespace
