// The heads-up display over the sample world's overlay pictures: the
// slides and the shake, the instruments composed from the local player's
// values (and only when they change), the form steps, the radar's markers,
// the engine's volume by view, and its picture at both heights.
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "tests/world/play_fixture.h"
#include "world/hud.h"
#include "world/mapscreen.h"
#include "world/vectors.h"

namespace {

// The pixels of a rectangle of a raster, row by row.
std::vector<uint8_t> block(KvRaster* raster, int32_t x, int32_t y, int32_t w, int32_t h) {
  // Stays empty if the raster cannot be locked. A successful lock is paired with the unlock below,
  // and rows are a stride apart, which need not equal the width.
  std::vector<uint8_t> out;
  uint8_t* p = lockRaster(raster);
  if (!p) return out;
  const int32_t stride = KvGetRasterStride(raster);
  for (int32_t j = 0; j < h; j++)
    for (int32_t i = 0; i < w; i++) out.push_back(p[int64_t(y + j) * stride + x + i]);
  unlockRaster(raster, p);
  return out;
}

// The cells of a picture of equal cells: cell c's pixels.
std::vector<uint8_t> cellOf(KvRaster* picture, int32_t cells, int32_t c) {
  // The cell width comes from the picture itself, so the same call works for the pictures of
  // either screen size.
  const int32_t w = KvGetRasterWidth(picture) / cells;
  return block(picture, c * w, 0, w, KvGetRasterHeight(picture));
}

// Two cells side by side, as one block.
std::vector<uint8_t> pairOf(KvRaster* picture, int32_t cells, int32_t a, int32_t b) {
  const std::vector<uint8_t> l = cellOf(picture, cells, a), r = cellOf(picture, cells, b);
  const int32_t w = KvGetRasterWidth(picture) / cells, h = KvGetRasterHeight(picture);
  // Joined row by row, left then right, to match the order in which block reads a rectangle two
  // cells wide.
  std::vector<uint8_t> out;
  for (int32_t j = 0; j < h; j++) {
    out.insert(out.end(), l.begin() + j * w, l.begin() + (j + 1) * w);
    out.insert(out.end(), r.begin() + j * w, r.begin() + (j + 1) * w);
  }
  return out;
}

// Which panels were composed, by number.
std::map<int32_t, int32_t> composed;
// Installed as hudComposeTrace. The counts are shared by the whole file, so they are cleared
// before each frame that is measured.
void countComposed(int32_t panel) { composed[panel]++; }

// Each test starts with level 0 running in the cockpit, the objects' think functions removed and
// one unit of time per frame. What the tests then change is the state the HUD reads, and they look
// at the panels' fields or the composed pixels.
class HudTest : public PlayTest {
 protected:
  // The families have to be registered before the level is loaded. hudForm is global and goes back
  // to step 0 so that no test starts from a form left by another.
  void SetUp() override {
    PlayTest::SetUp();
    registerStubFamilies();
    hudForm = HudForm{0, 0, 0.0f, 0.0f};
    loadLevelZero();
  }
  // The trace and the player hooks are global and point into this file's functions, so they are
  // taken out before the fixture below is torn down.
  void TearDown() override {
    hudComposeTrace = nullptr;
    composed.clear();
    playerHooks = PlayerHooks{};
    PlayTest::TearDown();
  }
  // Also called after playAt and releaseplay to bring the level up at another size; it then undoes
  // whatever a test had set on the objects or frameDelta. A failed ASSERT leaves this function
  // only, not the calling test.
  void loadLevelZero() {
    ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
    enterScreenMode(startPlay());
    stepPaletteFade(10.0f);
    // Without think functions nothing acts by itself between frames, so a changed instrument can
    // only come from the test.
    for (uint32_t row = 0; row < kObjectPoolCount; row++)
      for (StubRecord& r : stubRows[row]) r.object.think = nullptr;
    for (StubRecord& r : stubPlayers) r.object.think = nullptr;
    frameDelta = 1.0f;
  }
  // Layout numbers in the tests are in 200-line pixels; this factor turns them into pixels of the
  // current screen.
  static int32_t s() { return viewHeight >= 400 ? 2 : 1; }
  static PlayerObject& local() { return playerPart(0); }
  // The composed image of a panel at its source, a rectangle inside it.
  static std::vector<uint8_t> panelBlock(int32_t panel, int32_t x, int32_t y, int32_t w,
                                         int32_t h) {
    // Reads the panel's source image and not the screen, so slides and shakes do not matter. The
    // source origin moves with the form step and is already in raster pixels; only the inner
    // rectangle is scaled.
    const HudOverlayElement& b = hudPanels[panel].background;
    return block(b.raster, b.sourceX + x * s(), b.sourceY + y * s(), w * s(), h * s());
  }
  static KvRaster* picture(HudPicture p) { return hudPictureRasters[p]; }
  // The level's own objects (the stubs leave them at the origin) out of use.
  static void noOneElse() {
    // Both words are cleared because some rows count as live by activity and others by state. It
    // has to run before a test places its own objects.
    for (uint32_t row = 0; row < kObjectPoolCount; row++)
      for (StubRecord& r : stubRows[row]) r.object.state = r.object.activity = 0;
  }
};

// ---------------------------------------------------------------------------
// Slides and shake
// ---------------------------------------------------------------------------

TEST_F(HudTest, LeavingTheCockpitWithTheHudOffSlidesTheTopAwayAndHidesTheRest) {
  // A slide covers 6 pixels a unit and stops at its end: 60 pixels take 10 frames, while 64 take
  // 11, the last one cut from 66 to 64. The last two panels also move sideways.
  struct Panel {
    int32_t panel;
    int32_t frames;  // units of 1.0 until it arrives
    int32_t x, y;    // where it ends, 200-line pixels
  } panels[] = {{0, 10, 0, -60}, {2, 10, 0, -60},   {4, 10, 0, -60}, {6, 11, 0, 64},
                {9, 11, 0, 64},  {10, 10, -60, 60}, {11, 10, 60, 60}};
  // The level is loaded again for each width, which also returns the view to the cockpit and the
  // panels to their places.
  for (int32_t width : {320, 640}) {
    SCOPED_TRACE(width);
    playAt(width);
    releaseplay();
    loadLevelZero();
    ASSERT_EQ(viewMode, 0);
    hudPanelsOn = 0;
    player(0)->state = kPlayerAir;
    setViewMode(kViewChase);
    for (const Panel& p : panels) {
      SCOPED_TRACE(p.panel);
      EXPECT_EQ(hudPanels[p.panel].moving, 1);
    }
    for (int32_t frame = 1; frame <= 11; frame++) {
      // The time per frame is 1.0, so the frame number is also the number of units slid.
      drawHud(1);
      for (const Panel& p : panels) {
        SCOPED_TRACE(p.panel);
        const HudPanel& h = hudPanels[p.panel];
        if (frame < p.frames) {
          // Six pixels a unit (doubled on the larger screen), still drawn.
          EXPECT_EQ(h.offsetY, (p.y < 0 ? -6 : 6) * frame * s()) << frame;
          EXPECT_NE(h.background.mode, kHudHidden) << frame;
        } else {
          EXPECT_EQ(h.offsetX, p.x * s()) << frame;
          EXPECT_EQ(h.offsetY, p.y * s()) << frame;
          EXPECT_EQ(h.moving, 0) << frame;
          EXPECT_EQ(h.background.mode, kHudHidden) << frame;
        }
      }
    }
  }
}

TEST_F(HudTest, EnteringTheCockpitSlidesThePanelsBackInTheGroundFormsCockpitWithThem) {
  hudPanelsOn = 1;
  player(0)->state = kPlayerGround;
  setViewMode(kViewChase);
  // Twelve frames are one more than the longest slide needs.
  for (int32_t k = 0; k < 12; k++) drawHud(1);
  // The HUD on: the radar stayed, the rest is away.
  EXPECT_EQ(hudPanels[kPanelRadar].background.mode, kHudKeyed);
  EXPECT_EQ(hudPanels[kPanelWeapon].background.mode, kHudHidden);
  setViewMode(kViewCockpit);
  // Checked before another frame is drawn: the panels must be visible from the start of the slide
  // in, not just at its end.
  EXPECT_EQ(hudPanels[kPanelWeaponSlots].background.mode, kHudOpaque) << "drawn at once";
  EXPECT_EQ(hudPanels[kPanelWeapon].background.mode, kHudKeyed);
  for (int32_t k = 0; k < 12; k++) drawHud(1);
  // The last panel is left out of this check.
  for (int32_t i = 0; i < kHudPanels - 1; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(hudPanels[i].offsetX, 0);
    EXPECT_EQ(hudPanels[i].offsetY, 0);
    // The ground form's cockpit keeps its lower panels and the centre.
    const bool hidden = i == 5 || i == 8;
    EXPECT_EQ(hudPanels[i].background.mode == kHudHidden, hidden);
  }
}

TEST_F(HudTest, AHitWhileThePanelsSlideShakesThemForOneFrame) {
  hudPanelsOn = 0;
  setViewMode(kViewChase);
  drawHud(1);
  drawHud(1);
  // Two frames of 6 pixels; the slide is under way when the hit comes.
  ASSERT_EQ(hudPanels[kPanelWeapon].offsetY, -12);
  // Starting at the first entry makes the offset known. The panels take the same amount with
  // different signs, so they move apart and not as one picture.
  hudShakeIndex = 0;
  const int32_t v = hudShakes[0];
  shakeHud();
  EXPECT_EQ(hudShakeIndex, 1);
  EXPECT_EQ(hudPanels[kPanelWeapon].shakeY, -v);
  EXPECT_EQ(hudPanels[7].shakeY, v);
  EXPECT_EQ(hudPanels[kPanelRadar].shakeX, -v);
  EXPECT_EQ(hudPanels[kPanelRadar].shakeY, v);
  EXPECT_EQ(hudPanels[kPanelGauges].shakeX, v);
  // Cleared so that the 1 found below can come only from this frame.
  fullRedrawFrames = 0;
  drawHud(1);
  // Three frames of 6. The shake is kept in its own fields, so clearing it does not disturb the
  // slide.
  EXPECT_EQ(hudPanels[kPanelWeapon].offsetY, -18) << "the slide goes on under the shake";
  EXPECT_EQ(hudPanels[kPanelWeapon].shakeY, 0) << "one frame only";
  EXPECT_EQ(hudPanels[kPanelGauges].shakeX, 0);
  EXPECT_EQ(fullRedrawFrames, 1) << "a panel off its place redraws the frame";
  // The sixteen offsets lie in 0..2 on the small screen.
  for (int32_t k : hudShakes) {
    EXPECT_GE(k, 0);
    EXPECT_LE(k, 2);
  }
  // The index stands at 1, and sixteen more hits bring it back there.
  for (int32_t k = 0; k < 16; k++) shakeHud();
  EXPECT_EQ(hudShakeIndex, 1) << "round the sixteen";
}

// ---------------------------------------------------------------------------
// Instruments
// ---------------------------------------------------------------------------

TEST_F(HudTest, HitPointsShowTwoDigitsAndABarOfAThirdOfThem) {
  // The digits are whole points held within 0 to 99, and the bar is 0.35 pixels a point with the
  // fraction dropped: 37.9 gives 37 and 13.265, so 13. At 2 points the bar would be 0.7 pixels and
  // is hidden, though the digits still show 02.
  struct Case {
    float health;
    int32_t tens, ones;
    int32_t bar;  // width, 0 hidden
  } cases[] = {{100.0f, 9, 9, 35}, {99.9f, 9, 9, 34}, {37.9f, 3, 7, 13},
               {5.0f, 0, 5, 1},    {2.0f, 0, 2, 0},   {-3.0f, 0, 0, 0}};
  KvRaster* digits = picture(kHudDigits);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.health);
    local().health = c.health;
    drawHud(0);
    // Two digits of 5 by 8 pixels. The digit picture has eleven cells, the numbers 0 to 9 and a
    // dash as cell 10.
    EXPECT_EQ(panelBlock(kPanelEnergy, 22, 13, 10, 8), pairOf(digits, 11, c.tens, c.ones));
    const HudOverlayElement& bar = hudPanels[kPanelEnergy].elements[3];
    EXPECT_EQ(bar.mode == kHudHidden, c.bar == 0);
    // A width counts only while the bar is shown, so a hidden one is not compared.
    if (c.bar) {
      EXPECT_EQ(bar.width, c.bar);
    }
  }
}

TEST_F(HudTest, TheEnergyBarIsTheEnergyTimes54) {
  // The fraction is dropped, 0.999 * 54 = 53.9 giving 53, and a result of 0 hides the bar. Energy
  // above 1 must not lengthen it past 54.
  struct Case {
    float energy;
    int32_t width;  // 0 hidden
  } cases[] = {{1.0f, 54}, {0.5f, 27}, {0.999f, 53}, {0.01f, 0}, {0.0f, 0}, {1.5f, 54}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.energy);
    local().status->energy = c.energy;
    drawHud(0);
    const HudOverlayElement& bar = hudPanels[kPanelEnergy].elements[0];
    EXPECT_EQ(bar.mode == kHudHidden, c.width == 0);
    if (c.width) {
      EXPECT_EQ(bar.width, c.width);
    }
  }
}

TEST_F(HudTest, TheSpeedLightsItsSegmentsOfSixFastOrThreeOtherwise) {
  // Static so that the hook, a lambda without captures, can read the value of the current case.
  static bool fast = false;
  playerHooks.isFast = [](const GameObject*) { return fast ? 1 : 0; };
  // The lit count is speed / top speed times 6 or 3, fraction dropped: 0.03 / 0.05 is 0.6, which
  // lights 3 of 6 when fast and 1 of 3 when not. A top speed of 0 lights none instead of dividing,
  // and 0.9 against 0.4 stops at 6.
  struct Case {
    bool fast;
    float speed, top;
    int32_t lit;
  } cases[] = {{true, 0.2f, 0.4f, 3},   {false, 0.05f, 0.05f, 3}, {false, 0.03f, 0.05f, 1},
               {true, 0.03f, 0.05f, 3}, {true, 0.3f, 0.0f, 0},    {true, 0.9f, 0.4f, 6},
               {false, 0.0f, 0.3f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lit);
    fast = c.fast;
    local().object.speed = c.speed;
    local().topSpeed = c.top;
    drawHud(0);
    // The segments are elements 4 to 9; source row 32 holds the lit picture and row 0 the dark
    // one.
    for (int32_t k = 0; k < 6; k++)
      EXPECT_EQ(hudPanels[kPanelGauges].elements[4 + k].sourceY, k < c.lit ? 32 : 0) << k;
  }
}

TEST_F(HudTest, TheHumansGaugeShowsTheSavedTheLostAndTheMinimumWithoutDividingByNone) {
  // The gauge is 63 pixels for the total. Of 10 humans, 3 saved give 18.9 and 2 lost 12.6, rounded
  // to 19 and 13. The marker stands at 13 plus the minimum's share with the fraction dropped: 5 of
  // 10 is 31.5, so 44. With no humans both bars are hidden and the marker rests at 13.
  struct Case {
    int32_t total, saved, lost, minimum;
    int32_t savedWidth, lostWidth, markerX;
  } cases[] = {
      {0, 0, 0, 0, 0, 0, 13},   {10, 3, 2, 5, 19, 13, 44}, {10, 10, 0, 10, 63, 0, 76},
      {3, 1, 1, 2, 21, 21, 55}, {7, 0, 7, 7, 0, 63, 76},
  };
  KvRaster* digits = picture(kHudDigits);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total * 100 + c.saved);
    humansTotal = c.total;
    humansSaved = c.saved;
    humansLost = c.lost;
    minSave = c.minimum;
    drawHud(0);
    const HudPanel& g = hudPanels[kPanelGauges];
    EXPECT_EQ(g.elements[2].mode == kHudHidden, c.savedWidth == 0);
    EXPECT_EQ(g.elements[3].mode == kHudHidden, c.lostWidth == 0);
    if (c.savedWidth) {
      EXPECT_EQ(g.elements[2].width, c.savedWidth);
    }
    if (c.lostWidth) {
      EXPECT_EQ(g.elements[3].width, c.lostWidth);
      EXPECT_EQ(g.elements[3].x, 63 - c.lostWidth + 15) << "from the right end";
    }
    EXPECT_EQ(g.elements[10].x, c.markerX);
    // The middle number is the minimum and the right one the humans neither saved nor lost: 10 - 3
    // - 2 = 5.
    const int32_t left = c.total - c.saved - c.lost;
    EXPECT_EQ(panelBlock(kPanelGauges, 24, 54, 10, 8),
              pairOf(digits, 11, c.saved / 10, c.saved % 10));
    EXPECT_EQ(panelBlock(kPanelGauges, 49, 54, 10, 8), pairOf(digits, 11, left / 10, left % 10));
    EXPECT_EQ(panelBlock(kPanelGauges, 36, 54, 10, 8),
              pairOf(digits, 11, c.minimum / 10, c.minimum % 10));
  }
}

TEST_F(HudTest, TheScoreHasSixDigitsOfTheScoreFont) {
  // Short scores are filled with zeros on the left, and one too long for six digits shows as
  // 999999 and not as its last six digits.
  struct Case {
    uint32_t score;
    const char* digits;
  } cases[] = {{4321, "004321"}, {0, "000000"}, {987654, "987654"}, {12345678, "999999"}};
  KvRaster* font = picture(kHudScoreFont);
  const int32_t cell = KvGetRasterWidth(font) / 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.score);
    local().score = c.score;
    drawHud(0);
    for (int32_t k = 0; k < 6; k++) {
      // Keyed over the score's background: the glyph's set pixels show.
      const std::vector<uint8_t> shown = panelBlock(kPanelGauges, 14 + 11 * k, 31, cell, 10);
      const std::vector<uint8_t> glyph = cellOf(font, 10, c.digits[k] - '0');
      for (size_t i = 0; i < glyph.size(); i++)
        if (glyph[i] != 0) {
          // An ASSERT, so a wrong digit is reported once and not for each of its pixels.
          ASSERT_EQ(shown[i], glyph[i]) << k << " " << i;
        }
    }
  }
}

TEST_F(HudTest, AnActiveBossTakesTheGaugeWithItsStrengthAndASweepingMarker) {
  // Static for the same reason as the speed test's flag: the hook cannot capture.
  static int32_t strength = 0;
  familyMarkerFields[kPoolBoss] = [](const GameObject*, MarkerFields* out) {
    out->strength = strength;
    out->fullStrength = 500;
    return 1;
  };
  GameObject* boss = object(kPoolBoss, 0);
  // The boss takes the gauge over only while it is active.
  boss->activity = 2;
  // The width is strength * 63 / 500 with the fraction dropped and held to 63: 250 gives 31.5, so
  // 31, and 1 gives nothing to show. The marker moves 4 pixels per unit of the clock and starts
  // over after 59: at 1000.0 it is 4000 % 59 + 16 = 63.
  struct Case {
    int32_t strength;
    double clock;
    int32_t width, markerX;
  } cases[] = {{500, 1000.0, 63, 4000 % 59 + 16},
               {250, 1000.25, 31, 4001 % 59 + 16},
               {1, 1003.0, 0, 4012 % 59 + 16},
               {900, 1014.75, 63, 4059 % 59 + 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strength);
    strength = c.strength;
    gameClock = c.clock;
    drawHud(0);
    const HudPanel& g = hudPanels[kPanelGauges];
    EXPECT_EQ(g.elements[2].mode, kHudHidden) << "no saved humans";
    EXPECT_EQ(g.elements[3].mode == kHudHidden, c.width == 0);
    if (c.width) {
      EXPECT_EQ(g.elements[3].width, c.width);
    }
    EXPECT_EQ(g.elements[10].x, c.markerX);
  }
  // The boss and its hook are put back by hand, since the hook table is global.
  boss->activity = 0;
  familyMarkerFields[kPoolBoss] = nullptr;
}

TEST_F(HudTest, ANetworkGameShowsEveryPlayersTallyByItsColourAndTheOwnTeam) {
  networkGame = 1;
  playerCount = 3;
  showNetworkScores(1);
  // Listed by player number, while the place on the panel follows the colour. The three tallies
  // cover a plain value, a negative one and one over two digits.
  struct Who {
    uint8_t colour, team;
    int8_t delivered;
  } who[3] = {{2, 1, 7}, {5, 1, -3}, {0, 4, 120}};
  for (int32_t i = 0; i < 3; i++) {
    PlayerObject& p = playerPart(uint32_t(i));
    p.object.state = kPlayerGround;
    p.colour = who[i].colour;
    p.team = who[i].team;
    // The field is unsigned: -3 is stored as 253 and the display has to read it back as signed.
    p.ownDelivered = uint8_t(who[i].delivered);
  }
  drawHud(0);
  KvRaster* digits = picture(kHudScoreDigits);
  const int32_t w = KvGetRasterWidth(digits) / 11;
  auto at = [&](int32_t x) { return panelBlock(kPanelNetworkScores, x, 0, 2 * w, 8); };
  // The glyphs are laid over a background, so only their nonzero pixels are compared.
  auto keyedOver = [&](const std::vector<uint8_t>& shown, const std::vector<uint8_t>& glyphs) {
    for (size_t i = 0; i < glyphs.size(); i++)
      if (glyphs[i] != 0 && shown[i] != glyphs[i]) return false;
    return true;
  };
  // Each colour has a cell 17 pixels wide with its digits 7 pixels in, so colour 2 starts at 41.
  EXPECT_TRUE(keyedOver(at(2 * 17 + 7), pairOf(digits, 11, 0, 7)));
  EXPECT_TRUE(keyedOver(at(5 * 17 + 7), pairOf(digits, 11, 0, 3)));
  // Begins one digit further left, which brings the minus, cell 10 of the picture, and the leading
  // 0 into the same block.
  EXPECT_TRUE(keyedOver(at(5 * 17 + 7 - w), pairOf(digits, 11, 10, 0))) << "a minus before";
  EXPECT_TRUE(keyedOver(at(0 * 17 + 7), pairOf(digits, 11, 9, 9))) << "clamped to 99";
  // The own team's marker over its cell.
  const HudOverlayElement& marker = hudPanels[kPanelNetworkScores].elements[0];
  EXPECT_EQ(marker.mode, kHudKeyed);
  // Player 0 is in team 1, so the marker stands on cell 1 although that player's colour is 2.
  EXPECT_EQ(marker.x, 1 * 17);
  // The score is the delivered tally.
  EXPECT_TRUE(keyedOver(panelBlock(kPanelGauges, 14 + 11 * 5, 31, 11, 10),
                        cellOf(picture(kHudScoreFont), 10, 7)));
  networkGame = 0;
  playerCount = 1;
}

TEST_F(HudTest, TheWeaponShowsItsIconItsRoundsAndTheSlots) {
  KvRaster* digits = picture(kHudDigits);
  KvRaster* icons = picture(kHudIconSheet);
  // Weapons 0 and 5 show dashes whatever their rounds, as the 40 rounds of weapon 5 prove; 150
  // rounds are shown as 99.
  struct Case {
    uint32_t weapon;
    uint16_t rounds;
    int32_t tens, ones;  // 10: a dash
  } cases[] = {{3, 12, 1, 2}, {0, 0, 10, 10}, {5, 40, 10, 10}, {7, 150, 9, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weapon);
    local().weapon = c.weapon;
    local().status->ammo[c.weapon] = c.rounds;
    // One round in slot 2 gives each case a filled slot that is not the selected one.
    local().status->ammo[2] = 1;
    drawHud(0);
    const HudOverlayElement& icon = hudPanels[kPanelWeapon].elements[0];
    EXPECT_EQ(icon.sourceX, int32_t(c.weapon) * 40);
    // The rounds are drawn into the icon sheet itself, 30 pixels into the weapon's 40 pixel icon,
    // so the sheet is read here and not the panel.
    EXPECT_EQ(block(icons, icon.sourceX + 30, 13, 10, 8), pairOf(digits, 11, c.tens, c.ones));
    // Selected, filled (slot 0 always, slot 2 with a round) and empty.
    const HudPanel& slots = hudPanels[kPanelWeaponSlots];
    for (int32_t k = 0; k < 10; k++) {
      // Selected is tested first, because the selected slot may also hold rounds.
      const int32_t row = k == int32_t(c.weapon)                              ? 23
                          : (k == 0 || k == 2 || local().status->ammo[k] > 0) ? 12
                                                                              : 1;
      EXPECT_EQ(slots.elements[k].sourceY, row) << k;
    }
    // Emptied again so that this slot counts as empty in the next case.
    local().status->ammo[c.weapon] = 0;
  }
}

TEST_F(HudTest, TheFormStepsTowardItsGoalAndTheStripsShowTheStep) {
  hudForm = HudForm{0, 0, 0.0f, 0.0f};
  showPlayerForm(1);
  // Time adds up between frames: two halves make one step, the first alone none. The step stops at
  // 3 even when 2.5 units pass at once.
  struct Step {
    float delta;
    int32_t step;
  } steps[] = {{1.0f, 1}, {0.5f, 1}, {0.5f, 2}, {2.5f, 3}, {1.0f, 3}};
  for (const Step& st : steps) {
    frameDelta = st.delta;
    drawHud(0);
    EXPECT_EQ(hudForm.step, st.step);
    // Each form step is one strip further down the picture, 49 pixels for these panels and 81 for
    // the two below.
    for (int32_t p = 0; p <= 4; p++) EXPECT_EQ(hudPanels[p].background.sourceY, st.step * 49);
    EXPECT_EQ(hudPanels[kPanelRadar].background.sourceY, st.step * 81);
    EXPECT_EQ(hudPanels[kPanelGauges].background.sourceY, st.step * 81);
    EXPECT_EQ(hudPanels[7].background.sourceY, 0) << "the cockpit has one form";
  }
  showPlayerForm(0);
  frameDelta = 1.0f;
  // Going back takes one step a frame and stops at 0.
  for (int32_t expected : {2, 1, 0, 0}) {
    drawHud(0);
    EXPECT_EQ(hudForm.step, expected);
  }
}

TEST_F(HudTest, InstrumentsAreComposedOnlyWhenTheirValuesChange) {
  hudComposeTrace = countComposed;
  // The first frame composes whatever the loading left outdated; after it the stored values match
  // the player's and counting can start.
  drawHud(0);
  composed.clear();
  drawHud(0);
  EXPECT_TRUE(composed.empty()) << "nothing changed";
  // Changing the weapon composes two panels, the weapon's own and the row of slots, and an item
  // does the same for its pair. The changes stay in place from case to case, so each case shows
  // only what its own change adds.
  struct Case {
    const char* what;
    void (*change)();
    std::vector<int32_t> panels;
  } cases[] = {
      {"energy", [] { playerPart(0).status->energy = 0.25f; }, {2}},
      {"hit points", [] { playerPart(0).health = 50.0f; }, {2}},
      {"weapon",
       [] {
         playerPart(0).status->ammo[4] = 3;
         playerPart(0).weapon = 4;
       },
       {0, 1}},
      {"item", [] { playerPart(0).status->carriedCount[1] = 2; }, {3, 4}},
      {"score", [] { playerPart(0).score = 77; }, {11}},
      {"humans", [] { humansSaved = 2; }, {11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    composed.clear();
    drawHud(0);
    // The map is sorted by panel number, so the lists in the table have to be in ascending order.
    std::vector<int32_t> panels;
    for (const auto& [panel, count] : composed) panels.push_back(panel);
    EXPECT_EQ(panels, c.panels);
    composed.clear();
    // A second frame without a change must compose nothing, which shows that the new value was
    // remembered.
    drawHud(0);
    EXPECT_TRUE(composed.empty()) << "once";
  }
  // A full frame composes them all, every frame.
  drawHud(1);
  EXPECT_EQ(composed.size(), 6u);
}

// ---------------------------------------------------------------------------
// The radar
// ---------------------------------------------------------------------------

class RadarTest : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    radarRange = 1.0f;
    GameObject* p = player(0);
    KvTranslateMatrix(p->frame, 10.0f, 0.0f, 10.0f, kKvCombineReplace);
    p->state = kPlayerGround;
    playerCount = 1;
    noOneElse();
    clearView();
  }
  // Colour 7 is the plain ground of these tests: a pixel that still has it was not drawn on.
  static void clearView() {
    if (beginBlit(8, nullptr, viewportRaster, nullptr, nullptr, 0)) {
      fillRect(0, 0, viewWidth, viewHeight, 7);
      endBlit();
    }
  }
  // A live object of the row at (x, z).
  GameObject* at(uint32_t row, uint32_t index, float x, float z, uint32_t typeCode) {
    GameObject* o = object(row, index);
    o->typeCode = typeCode;
    KvTranslateMatrix(o->frame, x, 0.0f, z, kKvCombineReplace);
    o->activity = 2;  // live for the creatures; the state word for the others
    return o;
  }
  // The radar's centre on the screen where the panel stands.
  static int32_t cx() { return hudPanels[kPanelRadar].background.x + 54 * s(); }
  static int32_t cy() { return hudPanels[kPanelRadar].background.y + 37 * s(); }
};

TEST_F(RadarTest, MarkersStandAroundTheCentreAheadUpAndTheFarSideFolded) {
  // The offset rule traced: 5 to the left is -5 + 0.5 = -4.5, cut to -4, while 5 to the right is
  // 5.5, cut to 5. By the same rule (31, 31) becomes 20 pixels left and 20 up, 28.3 from the
  // centre and past the rim at 28.
  struct Case {
    float x, z;      // the human's place; the player is at (10, 10) facing +z
    int32_t dx, dy;  // its pixel from the centre, or none
    bool plotted;
  } cases[] = {
      // +x is the driver's left; a pixel offset is the offset + 0.5,
      // truncated, so that the ones to the left and ahead come a pixel in.
      {15.0f, 10.0f, -4, 0, true},  {5.0f, 10.0f, 5, 0, true},  // to its right
      {10.0f, 20.0f, 0, -9, true},                              // ahead: up
      {10.0f, 0.0f, 0, 10, true},                               // behind
      {60.0f, 10.0f, 14, 0, true},   // 50 across: the nearer way round, 14 to the right
      {10.0f, 39.0f, 0, -28, true},  // 29 ahead: 28 pixels up, on the rim
      {10.0f, 40.0f, 0, 0, false},   // 30 ahead: off the radar
      {31.0f, 31.0f, 0, 0, false},   // 21 by 21: beyond the radius
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.z));
    clearView();
    at(kPoolHuman, 0, c.x, c.z, kTypeHuman);
    drawRadar(viewportRaster, cx(), cy());
    int32_t found = 0, fx = 0, fy = 0;
    // The whole view is searched, so a second marker or one in a wrong place is found as well.
    for (int32_t y = 0; y < viewHeight; y++)
      for (int32_t x = 0; x < viewWidth; x++)
        if (viewPixel(x, y) == markerColours.team[0]) {
          found++;
          fx = x - cx();
          fy = y - cy();
        }
    EXPECT_EQ(found, c.plotted ? 1 : 0);
    if (c.plotted) {
      EXPECT_EQ(fx, c.dx);
      EXPECT_EQ(fy, c.dy);
    }
    // Out of use before the next case, whatever that case places.
    object(kPoolHuman, 0)->activity = 0;
  }
}

TEST_F(RadarTest, BoltsPlainBuildingsAndLightningAreLeftOutAndEachShapeDrawn) {
  // Each type a pixel from the next, left of the centre (at 1, 2 and 3).
  at(kPoolBolt, 0, 12.0f, 10.0f, kTypeBolt);
  // The building and the lightning get a nonzero state too, so they are left out for their type
  // and not because they are out of use.
  GameObject* b = at(kPoolBuildings, 0, 13.0f, 10.0f, kTypeBuilding);
  b->state = 1;
  at(kPoolLightning, 0, 14.0f, 10.0f, kTypeLightning)->state = 1;
  at(kPoolSpider, 0, 10.0f, 5.0f, kTypeSpider);
  at(kPoolFactoryship, 0, 0.0f, 10.0f, kTypeFactoryship);
  at(kPoolBoss, 0, 20.0f, 10.0f, kTypeBoss);
  drawRadar(viewportRaster, cx(), cy());
  const int32_t x0 = cx(), y0 = cy();
  for (int32_t d : {-1, -2, -3}) EXPECT_EQ(viewPixel(x0 + d, y0), 7) << d;
  // The spider has the second team colour, where a human has the first.
  EXPECT_EQ(viewPixel(x0, y0 + 5), markerColours.team[1]) << "the spider behind";
  // The factory ship, 10 to the right: a 2 by 2 square.
  for (int32_t k = 0; k < 4; k++)
    EXPECT_EQ(viewPixel(x0 + 10 + (k & 1), y0 + (k >> 1)), markerColours.factoryship) << k;
  // Still plain, so the square grows right and down from its point.
  EXPECT_EQ(viewPixel(x0 + 9, y0), 7);
  // The boss, 10 to the left (a pixel in): a cross of five.
  for (const auto& d : {std::pair{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}})
    EXPECT_EQ(viewPixel(x0 - 9 + d.first, y0 + d.second), markerColours.factoryship);
  // A corner beside the cross, which a filled square of 3 by 3 would cover.
  EXPECT_EQ(viewPixel(x0 - 10, y0 + 1), 7);
}

TEST_F(RadarTest, TheRadiusDoublesOnTheLargerScreen) {
  // Loading at the new size discards what SetUp prepared, so the range, the player's place and the
  // empty surroundings are set again below.
  playAt(640);
  releaseplay();
  loadLevelZero();
  noOneElse();
  radarRange = 1.0f;
  KvTranslateMatrix(player(0)->frame, 10.0f, 0.0f, 10.0f, kKvCombineReplace);
  clearView();
  // 27.5 ahead: 55 pixels up at twice the range, within 56.
  at(kPoolHuman, 0, 10.0f, 37.5f, kTypeHuman);
  at(kPoolHuman, 1, 10.0f, 0.0f, kTypeHuman);
  drawRadar(viewportRaster, cx(), cy());
  // 27.5 * 2 = 55 up, and -55 + 0.5 is cut to -54; the human 10 behind comes out at 20.5, cut to
  // 20.
  EXPECT_EQ(viewPixel(cx(), cy() - 54), markerColours.team[0]);
  EXPECT_EQ(viewPixel(cx(), cy() + 20), markerColours.team[0]);
}

// ---------------------------------------------------------------------------
// The engine's volume and the picture
// ---------------------------------------------------------------------------

TEST_F(HudTest, TheEngineSoundsAtHalfTheEffectsVolumeInTheCockpitOnly) {
  PlayerObject& p = local();
  p.engineSound = startEmitter(14, 5, objectPositionWords(&p.object));
  // The number is used as an index below, so the test must stop if no emitter was started.
  ASSERT_GE(p.engineSound, 0);
  // An odd volume shows the rounding: half of 101 is 50.5 and becomes 50.
  effectsVolume = 101;
  // View 0 is the cockpit. It comes up twice between other views, so the volume has to go down and
  // also return to full; -1 shows that a number which is no view counts as outside.
  struct Case {
    int32_t mode, volume;
  } cases[] = {{1, 101}, {0, 50}, {7, 101}, {6, 101}, {0, 50}, {-1, 101}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    setViewMode(c.mode);
    EXPECT_EQ(soundEmitters[p.engineSound].baseVolume, c.volume);
  }
  setViewMode(0);
}

// The display with its instruments over a black screen, at both heights,
// the radar with a marker of each kind.
TEST_F(HudTest, ThePictureAtBothHeights) {
  // The checksum covers the finished picture, so everything that reaches the screen is given a
  // fixed value below, the clock and the frame time included.
  struct Case {
    int32_t width;
    uint64_t checksum;
  } cases[] = {{320, 0x6ac4b25f132f8ad1ull}, {640, 0xff55b2b7213b90c9ull}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    playAt(c.width);
    releaseplay();
    loadLevelZero();
    // Taken after the level is loaded, since loading sets the player up afresh.
    PlayerObject& p = local();
    p.status->energy = 0.6f;
    p.health = 73.0f;
    p.weapon = 3;
    p.status->ammo[3] = 12;
    p.itemSlot = 2;
    p.status->carriedCount[2] = 1;
    p.score = 12345;
    p.object.speed = 0.1f;
    p.topSpeed = 0.3f;
    humansTotal = 10;
    humansSaved = 3;
    humansLost = 1;
    minSave = 5;
    KvTranslateMatrix(p.object.frame, 10.0f, 0.0f, 10.0f, kKvCombineReplace);
    p.object.state = kPlayerGround;
    radarRange = 1.6875f;
    // Runs before the four markers are placed, because it would clear them too.
    noOneElse();
    auto live = [](uint32_t row, float x, float z, uint32_t type) {
      GameObject* o = object(row, 0);
      o->typeCode = type;
      o->activity = 2;
      KvTranslateMatrix(o->frame, x, 0.0f, z, kKvCombineReplace);
    };
    live(kPoolHuman, 14.0f, 18.0f, kTypeHuman);
    live(kPoolSpider, 4.0f, 12.0f, kTypeSpider);
    live(kPoolSoldier, 12.0f, 2.0f, kTypeSoldier);
    live(kPoolFactoryship, 20.0f, 6.0f, kTypeFactoryship);
    gameClock = 1000.0;
    frameDelta = 1.0f;
    // The HUD leaves the view visible between its panels, so the ground has to be the same on each
    // run.
    if (beginBlit(8, nullptr, viewportRaster, nullptr, nullptr, 0)) {
      fillRect(0, 0, viewWidth, viewHeight, uint8_t(gameColours[kGameBlack]));
      endBlit();
    }
    // A full frame composes all instruments from the values set above.
    drawHud(1);
    // The capture is made from the presented picture, so presenting has to come first.
    presentViewport();
    EXPECT_TRUE(matchesGolden(capturedPicture(), c.checksum, std::to_string(c.width)));
  }
}

}  // namespace
