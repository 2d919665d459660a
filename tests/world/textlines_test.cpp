// The bitmap text drawer and the play screen's timed lines: widths, keyed
// and opaque cells, the status and centred lines, "DEMO" and the waiting
// line, over level 0 of the sample world.
#include <string>

#include "tests/world/play_fixture.h"
#include "world/bitmaptext.h"
#include "world/lighting.h"
#include "world/textlines.h"

namespace {

// Gives each test level 0 in play, no timed lines and no demo, since lines left from an earlier
// test would add ink to the pixel checks. The stub families are registered before the level is
// loaded. TearDown destroys the test's own rasters first and leaves the base fixture's teardown
// for last.
class TextTest : public PlayTest {
 protected:
  void SetUp() override {
    PlayTest::SetUp();
    registerStubFamilies();
    playLevelZero();
    clearTextLines();
    demoPlaying = 0;
  }
  void TearDown() override {
    demoPlaying = 0;
    for (KvRaster* r : rasters) destroyRaster(r);
    PlayTest::TearDown();
  }

  // The fixture owns the raster and destroys it in TearDown, so a test must not destroy it itself.
  KvRaster* raster(int32_t width, int32_t height, uint8_t colour) {
    KvRaster* r = createRaster(width, height);
    rasters.push_back(r);
    fill(r, colour);
    return r;
  }

  // endBlit is called only when beginBlit has succeeded.
  static void fill(KvRaster* r, uint8_t colour) {
    if (beginBlit(8, nullptr, r, nullptr, nullptr, 0)) {
      fillRect(0, 0, KvGetRasterWidth(r), KvGetRasterHeight(r), colour);
      endBlit();
    }
  }

  // Rows are a stride apart, which need not equal the width. If the raster can't be locked the
  // result is 0, the same as a key-coloured pixel.
  static uint8_t pixel(KvRaster* r, int32_t x, int32_t y) {
    uint8_t* p = lockRaster(r);
    const uint8_t v = p ? p[int64_t(y) * KvGetRasterStride(r) + x] : 0;
    unlockRaster(r, p);
    return v;
  }

  // A font of 70 glyph cells in a row: each cell's left half is the colour
  // key (0), its right half colour 10 + the glyph's number.
  KvRaster* testFont() {
    // The cell size follows the current play size, so playAt has to come before this call. With
    // 8-pixel cells, glyph 3 has the key in x = 24 to 27 and colour 13 in 28 to 31. The highest
    // colour is 10 + 69 = 79, so each glyph can be told from the others by its colour.
    const int32_t cell = fontCellSize();
    KvRaster* font = raster(70 * cell, cell, 0);
    uint8_t* p = lockRaster(font);
    for (int32_t y = 0; y < cell; y++)
      for (int32_t x = 0; x < 70 * cell; x++)
        if (x % cell >= cell / 2)
          p[int64_t(y) * KvGetRasterStride(font) + x] = uint8_t(10 + x / cell);
    unlockRaster(font, p);
    return font;
  }

  // Pixels of the viewport that differ from colour in the rectangle.
  static int32_t inkIn(int32_t x0, int32_t y0, int32_t w, int32_t h, uint8_t colour) {
    // Positions outside the viewport are skipped, so a line that starts left of the screen can be
    // measured too.
    int32_t ink = 0;
    for (int32_t y = y0; y < y0 + h; y++)
      for (int32_t x = x0; x < x0 + w; x++)
        if (x >= 0 && y >= 0 && x < viewWidth && y < viewHeight && viewPixel(x, y) != colour) ink++;
    return ink;
  }

  // The viewport filled with one colour.
  static uint8_t plainView() {
    // The colour is returned so that it can be handed to inkIn as the background.
    const auto colour = uint8_t(gameColours[kGameGrey25]);
    if (beginBlit(8, nullptr, viewportRaster, nullptr, nullptr, 0)) {
      fillRect(0, 0, viewWidth, viewHeight, colour);
      endBlit();
    }
    return colour;
  }

  // Level 0 loaded anew at the play size, so that its font is the one for
  // the screen's height.
  static void loadLevelAt(int32_t width) {
    if (ScreenMode == kModePlay) leaveScreenMode();
    releaseplay();
    playAt(width);
    playLevelZero();
  }

  // Holds what raster() made, until TearDown destroys it.
  std::vector<KvRaster*> rasters;
};

// A character takes a full cell, 8 or 16 pixels, and a space three quarters of one. "A B" is 8 + 6
// + 8 = 22 at width 320 and 16 + 12 + 16 = 44 at 640; "Stage 1" is 6 * 8 + 6 = 54.
TEST_F(TextTest, MeasuredWidthsAtBothScreenHeights) {
  struct Case {
    int32_t width;
    const char* text;
    int32_t pixels;
  };
  const Case cases[] = {
      {320, "A B", 22},       {640, "A B", 44}, {320, "", 0},          {320, " ", 6},
      {640, "  ", 24},        {320, "%&", 16},  {640, "\x01\x7f", 32}, {320, "Stage 1", 54},
      {320, "\x85t\xe9", 24},  // accented letters take their base letter's glyph
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " \"" + c.text + "\"");
    playAt(c.width);
    // Measuring needs no target, and a null font measures the same as the overlay font.
    EXPECT_EQ(drawBitmapText(c.text, 5, 5, nullptr, nullptr, kTextMeasure), c.pixels);
    EXPECT_EQ(drawBitmapText(c.text, 5, 5, overlayFont, nullptr, kTextMeasure), c.pixels);
  }
}

TEST_F(TextTest, CharactersWithoutAGlyphTakeAFullCellDrawnAsMeasured) {
  for (int32_t width : {320, 640}) {
    SCOPED_TRACE(width);
    playAt(width);
    const int32_t cell = fontCellSize();
    KvRaster* font = testFont();
    KvRaster* target = raster(12 * cell, cell, 5);
    const char* text = "A%B\x01 C";
    // Drawing must return the width that measuring gave, or text placed by its measured width
    // would be off. Five characters and a space make 46 pixels with 8-pixel cells and 92 with
    // 16-pixel ones.
    const int32_t measured = drawBitmapText(text, 0, 0, font, target, kTextMeasure);
    EXPECT_EQ(drawBitmapText(text, 0, 0, font, target, 0), measured);
    EXPECT_EQ(measured, 5 * cell + cell * 3 / 4);
    // A at cell 0, B at cell 2, C after the space at 4.75 cells.
    const int32_t right = cell / 2;
    EXPECT_EQ(pixel(target, right, 0), 10 + glyphIndexTable['A']);
    EXPECT_EQ(pixel(target, cell + right, 0), 5) << "% draws nothing";
    EXPECT_EQ(pixel(target, 2 * cell + right, 0), 10 + glyphIndexTable['B']);
    EXPECT_EQ(pixel(target, 3 * cell + right, 0), 5) << "a control code draws nothing";
    EXPECT_EQ(pixel(target, 4 * cell + cell * 3 / 4 + right, 0), 10 + glyphIndexTable['C']);
  }
}

// The glyph is drawn at x = 4, so its key half covers 4 to 7 and its coloured half 8 to 11. Keyed
// drawing leaves the target's 5 under the key half, opaque drawing writes the key's 0 over it, and
// measuring wins over keying and writes nothing.
TEST_F(TextTest, KeyedOpaqueAndMeasureOnly) {
  playAt(320);
  KvRaster* font = testFont();
  struct Case {
    const char* name;
    int32_t flags;
    uint8_t left, right;  // the cell's key half and its glyph half after drawing
  };
  const uint8_t glyph = uint8_t(10 + glyphIndexTable['K']);
  const Case cases[] = {
      {"keyed", kTextKeyed, 5, glyph},
      {"opaque", 0, 0, glyph},
      {"measure only", kTextMeasure, 5, 5},
      {"measure only, keyed", kTextMeasure | kTextKeyed, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KvRaster* target = raster(16, 8, 5);
    EXPECT_EQ(drawBitmapText("K", 4, 0, font, target, c.flags), 8);
    EXPECT_EQ(pixel(target, 4 + 1, 3), c.left);
    EXPECT_EQ(pixel(target, 4 + 6, 3), c.right);
    EXPECT_EQ(pixel(target, 2, 3), 5) << "nothing left of the text";
  }
}

// A line ends at the clock plus its duration: 100 + 24 = 124. A new line asks for a repaint only
// while the old one is still showing: at 110 the first has until 124, but at 140 the second, which
// ended at 134, is gone.
TEST_F(TextTest, ASecondStatusLineReplacesTheFirstAndRepaintsOnce) {
  playAt(320);
  gameClock = 100.0;
  fullRedrawFrames = 0;
  addStatusMessage("First line", 24.0f, -1);
  EXPECT_EQ(fullRedrawFrames, 0) << "nothing was showing";
  EXPECT_EQ(statusLineEnd, 124.0f);
  EXPECT_EQ(statusLineX, 8);
  EXPECT_EQ(statusLineY, 200 - 16);
  gameClock = 110.0;
  addStatusMessage("Second line", 24.0f, -1);
  EXPECT_STREQ(statusLineText, "Second line");
  EXPECT_EQ(statusLineEnd, 134.0f) << "its time starts again";
  EXPECT_EQ(fullRedrawFrames, 1);
  gameClock = 140.0;
  addStatusMessage("Third line", 24.0f, -1);
  EXPECT_EQ(fullRedrawFrames, 1) << "the second had ended";
  playAt(640);
  // Ends the line left from before, so that the long text starts with nothing showing.
  statusLineEnd = 0.0f;
  addStatusMessage(std::string(70, 'x').c_str(), 24.0f, -1);
  EXPECT_EQ(std::string(statusLineText), std::string(63, 'x')) << "cut to 63";
  EXPECT_EQ(statusLineX, 16);
  EXPECT_EQ(statusLineY, 400 - 32);
}

// With no duration the line ends at 100, the very moment of the clock. The frame runs from 99 to
// 100, so the line counts as ending in it: no text, but one repaint.
TEST_F(TextTest, ADurationOfZeroPlaysTheSampleAndShowsNothing) {
  playAt(320);
  const uint8_t colour = plainView();
  gameClock = 100.0;
  frameDelta = 1.0f;
  addStatusMessage("Paused", 0.0f, 5);
  bool playing = false;
  // The sample may play on any of the emitters, so all of them are searched.
  for (int32_t i = 0; i < kSoundEmitterCount; i++)
    if (soundEmitters[i].active && soundEmitters[i].sample == 5u) playing = true;
  EXPECT_TRUE(playing) << "the sample plays";
  fullRedrawFrames = 0;
  drawTextLines();
  EXPECT_EQ(inkIn(0, 200 - 16, 320, 8, colour), 0) << "nothing drawn";
  EXPECT_EQ(fullRedrawFrames, 1) << "it ends in this frame: the screen is repainted";
}

// A line ends in this frame when its end is after 100 and no later than 101. So 101.0 still asks
// for a repaint, while 100.0 belonged to the frame before. Two lines ending together share one
// repaint.
TEST_F(TextTest, LinesEndingThisFrameRepaintOnce) {
  playAt(320);
  const uint8_t colour = plainView();
  struct Case {
    const char* name;
    float statusEnd, centredEnd;
    int32_t repaints;
    bool statusDrawn, centredDrawn;
  };
  // The frame runs from 100 to 101.
  const Case cases[] = {
      {"both end in the frame", 100.5f, 101.0f, 1, false, false},
      {"one ends", 100.5f, 110.0f, 1, false, true},
      {"both showing", 101.5f, 110.0f, 0, true, true},
      {"both ended before", 100.0f, 99.0f, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plainView();
    gameClock = 95.0;
    addStatusMessage("Status", 1.0f, -1);
    showCentredMessage("Centred");
    // The end times are written directly, so that each case falls exactly where it should against
    // the frame.
    statusLineEnd = c.statusEnd;
    centredLineEnd = c.centredEnd;
    gameClock = 101.0;
    frameDelta = 1.0f;
    // Adding a line over one still showing also asks for a repaint, so the count is cleared just
    // before the drawing.
    fullRedrawFrames = 0;
    drawTextLines();
    EXPECT_EQ(fullRedrawFrames, c.repaints);
    EXPECT_EQ(inkIn(statusLineX, statusLineY, 60, 8, colour) > 0, c.statusDrawn);
    EXPECT_EQ(inkIn(chatX, chatY, 60, 8, colour) > 0, c.centredDrawn);
  }
}

// The start is half a cell for each character short of 40: "Hello" at width 320 begins at 35 * 4 =
// 140. Longer text goes negative, (40 - 51) * 4 = -44, and is clipped at the left edge. 51
// characters are the most that are kept, so 60 give the same start.
TEST_F(TextTest, TheCentredLineIsCentredAsFortyCellsAndALongOneIsClipped) {
  struct Case {
    int32_t width;
    std::string text;
    int32_t x, y;
  };
  const Case cases[] = {
      {320, "Hello", (40 - 5) * 4, 200 - 136}, {640, "Hello", (40 - 5) * 8, 400 - 272},
      {320, std::string(40, 'w'), 0, 64},      {320, std::string(51, 'w'), -44, 64},
      {320, std::string(60, 'w'), -44, 64},  // cut to 51
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    playAt(c.width);
    const uint8_t colour = plainView();
    gameClock = 100.0;
    showCentredMessage(c.text.c_str());
    EXPECT_EQ(chatX, c.x);
    EXPECT_EQ(chatY, c.y);
    // The centred line has a fixed time of 30 from the clock.
    EXPECT_EQ(centredLineEnd, 130.0f);
    EXPECT_LE(std::strlen(centredLineText), 51u);
    drawTextLines();
    EXPECT_GT(inkIn(0, chatY, viewWidth, fontCellSize(), colour), 0);
    EXPECT_EQ(inkIn(0, chatY - 4, viewWidth, 4, colour), 0) << "drawn in its row only";
  }
}

// The clock is cut to a whole number and its bit of value 2 decides: 3.9 counts as 3 and shows the
// word, 4.0 does not, and 10.2 counts as 10 and shows it again.
TEST_F(TextTest, DemoBlinksOnFramesWhereBitOneOfTheClockIsSet) {
  playAt(320);
  struct Case {
    double clock;
    bool drawn;
  };
  const Case cases[] = {{2.0, true}, {3.9, true},  {1.5, false}, {4.0, false},
                        {6.5, true}, {9.0, false}, {10.2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clock);
    const uint8_t colour = plainView();
    gameClock = c.clock;
    demoPlaying = 1;
    drawTextLines();
    EXPECT_EQ(inkIn(viewRect[0], viewRect[1], 32, 8, colour) > 0, c.drawn);
    // The same clock is drawn again on a fresh background, so the flag alone makes the difference.
    demoPlaying = 0;
    plainView();
    drawTextLines();
    EXPECT_EQ(inkIn(viewRect[0], viewRect[1], 32, 8, colour), 0) << "no demo, no DEMO";
  }
}

// On the map, a view mode of -1, the host's wait stays hidden while a client's still shows.
// Outside play the release wait is not shown either.
TEST_F(TextTest, TheWaitingLineShowsInPlayOnly) {
  playAt(320);
  struct Case {
    const char* name;
    int32_t mode;
    int32_t view;
    int32_t wait;
    bool shown;
  };
  const Case cases[] = {
      {"the host's wait", kModePlay, 0, kIpxWaitHostBarrier, true},
      {"the host's wait on the map", kModePlay, -1, kIpxWaitHostBarrier, false},
      {"a client's wait on the map", kModePlay, -1, kIpxWaitClientBarrier, true},
      {"the release wait", kModePlay, 0, kIpxWaitRelease, true},
      {"the release wait outside play", kModeLevelReady, 0, kIpxWaitRelease, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint8_t colour = plainView();
    // The mode is changed only around the call and put back before the checks, so the teardown
    // finds the mode the level was loaded in.
    const int32_t mode = ScreenMode;
    ScreenMode = c.mode;
    viewMode = c.view;
    // A shown line puts out a picture at once, without waiting for the next frame, so exactly one
    // more capture is expected.
    const size_t shown = headlessCaptures().size();
    showWaitingLine(c.wait, 0);
    ScreenMode = mode;
    viewMode = 0;
    EXPECT_EQ(headlessCaptures().size(), shown + (c.shown ? 1 : 0)) << "shown at once";
    EXPECT_EQ(inkIn(8, 8, 200, 8, colour) > 0, c.shown);
  }
}

// The three lines over a plain view at both heights: the status line at the
// bottom left, the centred line above the middle of the bottom, the waiting
// line at the top left.
TEST_F(TextTest, GoldenPicturesOfTheLines) {
  struct Case {
    int32_t width;
    uint64_t checksum;
  };
  // The 16-pixel font is the 8-pixel one at twice the size, and a 320 by 200
  // view is shown at twice its size: both pictures are the same.
  const Case cases[] = {{320, 0x13834baf854af7d1ull}, {640, 0x13834baf854af7d1ull}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    loadLevelAt(c.width);
    plainView();
    // At this clock the status line lasts until 112 and the centred line until 130, so both are
    // showing when they are drawn.
    gameClock = 100.0;
    addStatusMessage(LanguageStrings[104], 12.0f, -1);
    showCentredMessage("Sigrid- meet me at the hoops!");
    drawTextLines();
    // This comes last because it puts out the picture itself, and the other two lines must already
    // be in the view by then.
    showWaitingLine(kIpxWaitRelease, 0);
    EXPECT_TRUE(matchesGolden(capturedPicture(), c.checksum, std::to_string(c.width)));
  }
}

}  // namespace
