// The heads-up display: the panels and their elements, the instruments
// composed into them when their values change, the slides, the shake and
// the radar.
#include "world/hud.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "shell/clock.h"
#include "shell/screen.h"
#include "world/camerarig.h"
#include "world/datafile.h"
#include "world/leveldesc.h"
#include "world/mapscreen.h"
#include "world/objects.h"
#include "world/play.h"
#include "world/players.h"
#include "world/standins.h"
#include "world/vectors.h"
#include "world/view.h"

// Each drawHud call advances the form step and measures the game into a Shown snapshot. Instrument
// groups that differ from the last snapshot are then redrawn into the panel pictures themselves,
// and a full draw copies those pictures to the view at their slide and shake offsets. The radar
// dots are plotted straight onto the view after their panel. The snapshot, the form step and the
// panel table are shared state: loadHud must fill the table before anything can show, and freeHud
// clears it along with the pictures it points into.
HudPanel hudPanels[kHudPanels];
KvRaster* hudPictureRasters[kHudPictureCount];
HudForm hudForm = {0, 0, 0.0f, 0.0f};
int32_t hudShakes[kHudShakes];
int32_t hudShakeIndex = 0;
// When set, called with the panel's index each time a panel picture is recomposed, and for the
// gauges also when the score alone is redrawn.
void (*hudComposeTrace)(int32_t panel) = nullptr;

namespace {

// Steps run from 0 to 3, so the strip, radar and gauge pictures each stack four forms, one below
// the other.
constexpr int32_t kFormSteps = 3;
constexpr int32_t kStripVariant = 49;  // lines of each form of the top strip
constexpr int32_t kGaugeVariant = 81;  // and of the radar and gauge images
constexpr int32_t kRadarCentreX = 54, kRadarCentreY = 37;
constexpr int32_t kRadarRadius = 28;
constexpr int32_t kBoxRows[3] = {1, 12, 23};  // empty, filled, selected
constexpr int32_t kEmptyItemIcon = 440;
constexpr int32_t kBarWidth = 54;
constexpr int32_t kHitBarWidth = 35;
constexpr int32_t kGaugeWidth = 63;
constexpr int32_t kScoreDigits = 6;
constexpr int32_t kScoreStep = 11;
constexpr int32_t kStripCell = 17;
constexpr int32_t kDash = 10;  // the digit images' cell after 0..9
constexpr double kBossMarkerSpeed = 4.0;
constexpr uint32_t kNoTeam = 8;
constexpr uint32_t kShakeSeed = 0x5EED;

// 2 on screens of 400 lines and more, whose pictures and layout are doubled.
int32_t scale() { return viewHeight >= 400 ? 2 : 1; }
// Screens of 200 and 400 lines put the bottom panels higher than 240 and 480.
bool shortLayout() { return viewHeight == 200 || viewHeight == 400; }

// A panel's background as the table gives it: -1 is the picture's own
// width; a height of 0 takes the picture's.
struct BackgroundRow {
  int32_t mode;
  HudPicture picture;
  int32_t sourceX, sourceY, x, yTall, yShort, width, height;
};
// The row number is the panel index, so rows must stay in panel order. On short layouts yShort
// lifts the bottom panels 40 lines, for instance 176 to 136.
constexpr BackgroundRow kBackgrounds[kHudPanels] = {
    {kHudKeyed, kHudTopStrip, 0, 0, 0, 0, 0, 68, 49},
    {kHudOpaque, kHudTopStrip, 68, 0, 68, 0, 0, 56, 30},
    {kHudKeyed, kHudTopStrip, 124, 0, 124, 0, 0, 73, 36},
    {kHudOpaque, kHudTopStrip, 197, 0, 197, 0, 0, 56, 30},
    {kHudKeyed, kHudTopStrip, 252, 0, 252, 0, 0, 68, 49},
    {kHudKeyed, kHudCockpitImage, 0, 0, 43, 176, 136, 32, 32},
    {kHudKeyed, kHudCockpitImage, 0, 32, 43, 208, 168, 32, 32},
    {kHudKeyed, kHudCockpitImage, 32, 0, 75, 176, 136, 130, 64},
    {kHudKeyed, kHudCockpitImage, 162, 0, 205, 176, 136, 72, 32},
    {kHudKeyed, kHudCockpitImage, 162, 32, 205, 208, 168, 72, 32},
    // The radar and gauge images hold four stacked forms of 81 lines: a
    // panel is the picture's width and one form.
    {kHudKeyed, kHudRadarImage, 0, 0, 0, 160, 120, -1, kGaugeVariant},
    {kHudKeyed, kHudGaugeImage, 0, 0, 195, 160, 120, -1, kGaugeVariant},
    {kHudHidden, kHudScoreStrip, 0, 0, 91, 190, 190, -1, 9},
};

// Elements of the panels (panel-relative destinations), in 200-line units.
struct ElementRow {
  int32_t panel;
  int32_t mode;
  HudPicture picture;
  int32_t sourceX, sourceY, x, y, width, height;
};
// Indices into a panel's element list. They follow from the order of that panel's rows in
// kSingleElements, because setUpPanels appends the rows as it meets them; moving a row means
// changing the index here.
enum : int32_t {
  kWeaponIcon = 0,  // panel 0
  kEnergyBar = 0,   // panel 2
  kSecondBar = 1,
  kHitBack = 2,
  kHitBar = 3,
  kItemIcon = 0,  // panel 4
  kLamp = 0,      // panel 11
  kGaugeFrame = 1,
  kSavedBar = 2,
  kLostBar = 3,
  kFirstSegment = 4,
  kMinimumMarker = 10,
  kTeamMarker = 0,  // panel 12
};
constexpr int32_t kSegments = 6;
// Row order within a panel is also drawing order: on the gauges the saved and lost bars go over
// the frame, and the minimum marker goes over both.
constexpr ElementRow kSingleElements[] = {
    {0, kHudKeyed, kHudIconSheet, 0, 0, 28, 3, 40, 26},
    {2, kHudOpaque, kHudEnergyBar, 0, 0, 9, 2, 54, 6},
    {2, kHudHidden, kHudEnergyBar, 0, 6, 9, 2, 54, 6},
    {2, kHudKeyed, kHudDigitsBack, 0, 0, 21, 12, 35, 16},
    {2, kHudHidden, kHudDigitsBack, 0, 16, 21, 12, 35, 16},
    {4, kHudKeyed, kHudIconSheet, 0, 26, 0, 3, 40, 26},
    {11, kHudOpaque, kHudLamp, 0, 0, 23, 19, 22, 7},
    {11, kHudOpaque, kHudFrame, 0, 0, 16, 46, 63, 7},
    {11, kHudHidden, kHudSavedBar, 0, 0, 16, 46, 63, 7},
    {11, kHudHidden, kHudLostBar, 0, 0, 16, 46, 63, 7},
    {11, kHudKeyed, kHudSegments, 0, 0, 93, 7, 5, 32},
    {11, kHudKeyed, kHudSegments, 5, 0, 98, 7, 5, 32},
    {11, kHudKeyed, kHudSegments, 10, 0, 103, 7, 5, 32},
    {11, kHudKeyed, kHudSegments, 15, 0, 108, 7, 5, 32},
    {11, kHudKeyed, kHudSegments, 20, 0, 113, 7, 6, 32},
    {11, kHudKeyed, kHudSegments, 26, 0, 119, 7, 6, 32},
    {11, kHudKeyed, kHudMarker, 0, 0, 16, 46, 5, 6},
    {12, kHudKeyed, kHudTeamSheet, 0, 0, 0, 0, 18, 9},
};

// The untouched pictures the composed panels are restored from (a bar that
// shrinks leaves nothing behind), and the score's background.
KvRaster* pristineStrip = nullptr;
KvRaster* pristineGauge = nullptr;
KvRaster* pristineScores = nullptr;
KvRaster* scoreBackground = nullptr;

// The radar's heading, kept while the look is straight up or down.
KvV3d radarAt = {0, 0, 1};

// What the instruments showed last, by group; a group is redrawn when its
// values differ.
struct WeaponShown {
  // rounds of -1 stands for a weapon without a count and is drawn as two dashes; boxes holds row
  // indices into kBoxRows.
  int32_t step, weapon, rounds;
  int32_t boxes[kWeaponSlots];
  bool operator==(const WeaponShown&) const = default;
};
struct EnergyShown {
  int32_t step, energyWidth, hitPoints, hitWidth;
  bool operator==(const EnergyShown&) const = default;
};
struct ItemShown {
  int32_t step, item, iconX, count;
  int32_t boxes[kCarriedGroups];
  bool operator==(const ItemShown&) const = default;
};
struct GaugeShown {
  // With a boss active the human counts and savedWidth stay 0, so a change in them then causes no
  // redraw.
  int32_t step, lampY, boss, saved, lost, left, minimum, savedWidth, lostWidth, markerX, lit;
  bool operator==(const GaugeShown&) const = default;
};
struct ScoreShown {
  int32_t step;
  int64_t score;
  bool operator==(const ScoreShown&) const = default;
};
struct NetworkShown {
  // Part of the comparison, so switching the score panel on counts as a change and gets it
  // composed.
  int32_t shown;
  int32_t tally[kTeamColours];
  int32_t present;  // colour bits of the players shown
  int32_t team;
  bool operator==(const NetworkShown&) const = default;
};
struct Shown {
  // False until the first measurement after a load; while false, every group counts as changed.
  bool valid;
  WeaponShown weapon;
  EnergyShown energy;
  ItemShown item;
  GaugeShown gauge;
  ScoreShown score;
  NetworkShown network;
};
Shown shown = {};

KvRaster* picture(HudPicture p) { return hudPictureRasters[p]; }

void destroy(KvRaster*& raster) {
  if (raster) destroyRaster(raster);
  raster = nullptr;
}

// A copy of a rectangle of a picture (the whole picture by default).
KvRaster* copyOf(KvRaster* from, int32_t x = 0, int32_t y = 0, int32_t w = -1, int32_t h = -1) {
  // The caller owns the copy. Null comes back for a missing source, an empty size or a failed
  // allocation, and the users of the copies accept null.
  if (!from) return nullptr;
  if (w < 0) w = KvGetRasterWidth(from);
  if (h < 0) h = KvGetRasterHeight(from);
  if (w <= 0 || h <= 0) return nullptr;
  KvRaster* copy = createRaster(w, h);
  if (!copy) return nullptr;
  if (beginBlit(8, from, copy, nullptr, nullptr, 0)) {
    blitRect(x, y, 0, 0, w, h);
    endBlit();
  }
  return copy;
}

void copyRect(KvRaster* from, int32_t sx, int32_t sy, KvRaster* to, int32_t dx, int32_t dy,
              int32_t w, int32_t h, bool keyed) {
  // Missing pictures and empty sizes draw nothing, so callers may pass a zero width or a picture
  // that failed to load.
  if (!from || !to || w <= 0 || h <= 0) return;
  if (!beginBlit(8, from, to, nullptr, nullptr, 0)) return;
  if (keyed)
    blitRectKeyed(sx, sy, dx, dy, w, h);
  else
    blitRect(sx, sy, dx, dy, w, h);
  endBlit();
}

HudOverlayElement elementOf(int32_t mode, HudPicture p, int32_t sx, int32_t sy, int32_t x,
                            int32_t y, int32_t w, int32_t h) {
  // Table units become pixels here, once. With s = 2 an x of 43 becomes 86, whereas a size of -1
  // is read from the picture, which is already doubled.
  const int32_t s = scale();
  KvRaster* raster = picture(p);
  HudOverlayElement e{mode, raster, sx * s, sy * s, x * s, y * s, w * s, h * s};
  // A size the picture gives is not doubled.
  if (w < 0) e.width = raster ? KvGetRasterWidth(raster) : 0;
  if (h < 0) e.height = raster ? KvGetRasterHeight(raster) : 0;
  return e;
}

void setUpPanels() {
  for (int32_t i = 0; i < kHudPanels; i++) {
    const BackgroundRow& b = kBackgrounds[i];
    HudPanel& panel = hudPanels[i];
    // Clearing the record also puts elementCount back to 0, which the appending below relies on.
    panel = HudPanel{};
    panel.background = elementOf(b.mode, b.picture, b.sourceX, b.sourceY, b.x,
                                 shortLayout() ? b.yShort : b.yTall, b.width, b.height);
    panel.modeAfterMotion = -1;
  }
  for (const ElementRow& e : kSingleElements) {
    HudPanel& panel = hudPanels[e.panel];
    panel.elements[panel.elementCount++] =
        elementOf(e.mode, e.picture, e.sourceX, e.sourceY, e.x, e.y, e.width, e.height);
  }
  // The slot boxes of the weapons (panel 1) and of the items (panel 3):
  // two rows of five.
  for (int32_t k = 0; k < kWeaponSlots; k++) {
    // Box 7 is column 2 of row 1: it is read from x 1 + 22 + 55 = 78 of the sheet and placed at
    // 23, 13. The source x also varies by slot because each slot has its own drawing.
    const int32_t column = k % 5, row = k / 5;
    hudPanels[kPanelWeaponSlots].elements[k] =
        elementOf(kHudOpaque, kHudBoxSheet, 1 + 11 * column + 55 * row, kBoxRows[1],
                  1 + 11 * column, 2 + 11 * row, 10, 10);
    hudPanels[kPanelItemSlots].elements[k] =
        elementOf(kHudOpaque, kHudBoxSheet, 111 + 11 * column + 55 * row, kBoxRows[1],
                  1 + 11 * column, 2 + 11 * row, 10, 10);
  }
  hudPanels[kPanelWeaponSlots].elementCount = kWeaponSlots;
  // The loop above fills both panels by weapon slot, so this count must not exceed kWeaponSlots.
  hudPanels[kPanelItemSlots].elementCount = kCarriedGroups;
}

// Source y of a panel's background for the form step.
int32_t formSourceY(int32_t panel, int32_t step) {
  if (panel <= kPanelItem) return step * kStripVariant * scale();
  if (panel == kPanelRadar || panel == kPanelGauges) return step * kGaugeVariant * scale();
  return hudPanels[panel].background.sourceY;
}

// The untouched copy a composed panel is restored from.
KvRaster* pristineOf(int32_t panel) {
  // The radar has no copy because nothing is composed into its picture: its dots go onto the view,
  // which leaves the picture as loaded.
  if (panel <= kPanelItem) return pristineStrip;
  if (panel == kPanelGauges) return pristineGauge;
  if (panel == kPanelNetworkScores) return pristineScores;
  return nullptr;
}

// Cells of equal width across a picture.
void drawCell(KvRaster* font, int32_t cells, int32_t cell, KvRaster* target, int32_t x, int32_t y,
              bool keyed) {
  if (!font || cells <= 0) return;
  const int32_t w = KvGetRasterWidth(font) / cells, h = KvGetRasterHeight(font);
  copyRect(font, cell * w, 0, target, x, y, w, h, keyed);
}

int32_t digitWidth(KvRaster* font, int32_t cells) {
  return font ? KvGetRasterWidth(font) / cells : 0;
}

// Draws into the panel's own picture, not onto the view. The background's source must already
// point at the current form, and the values must already be in shown, since the numbers are read
// from there.
void composePanel(int32_t index) {
  HudPanel& panel = hudPanels[index];
  HudOverlayElement& b = panel.background;
  if (!b.raster) return;
  if (hudComposeTrace) hudComposeTrace(index);
  const int32_t s = scale();
  // Only the rectangle of the current form is restored; the other forms may hold old values until
  // their step comes and all their groups are redrawn.
  if (KvRaster* pristine = pristineOf(index))
    copyRect(pristine, b.sourceX, b.sourceY, b.raster, b.sourceX, b.sourceY, b.width, b.height,
             false);
  for (int32_t i = 0; i < panel.elementCount; i++) {
    const HudOverlayElement& e = panel.elements[i];
    if (e.mode == kHudHidden || !e.raster) continue;
    copyRect(e.raster, e.sourceX, e.sourceY, b.raster, b.sourceX + e.x, b.sourceY + e.y, e.width,
             e.height, e.mode == kHudKeyed);
  }
  // Numbers come after the elements because the digits' back plate would otherwise cover them.
  switch (index) {
    case kPanelEnergy:
      drawHudNumber(shown.energy.hitPoints, &b, 22, 13);
      break;
    case kPanelGauges:
      // During a boss fight the bar shows its strength, so the three human counts are left out.
      if (!shown.gauge.boss) {
        drawHudNumber(shown.gauge.saved, &b, 24, 54);
        drawHudNumber(shown.gauge.left, &b, 49, 54);
        drawHudNumber(shown.gauge.minimum, &b, 36, 54);
      }
      break;
    case kPanelNetworkScores: {
      KvRaster* digits = picture(kHudScoreDigits);
      const int32_t w = digitWidth(digits, 11);
      for (int32_t c = 0; c < kTeamColours; c++) {
        if (!(shown.network.present & (1 << c))) continue;
        const int32_t tally = shown.network.tally[c];
        const int32_t value = tally < 0 ? -tally : tally;
        // For colour 2 the digits start at (2 * 17 + 7) = 41, doubled on tall screens. A tally of
        // -7 gives a dash one digit to the left, then 0 and 7. measure keeps tallies within 99
        // either way, so both cells exist.
        const int32_t x = b.sourceX + (c * kStripCell + 7) * s, y = b.sourceY;
        if (tally < 0) drawCell(digits, 11, kDash, b.raster, x - w, y, true);
        drawCell(digits, 11, value / 10, b.raster, x, y, true);
        drawCell(digits, 11, value % 10, b.raster, x + w, y, true);
      }
      break;
    }
    default:
      break;
  }
}

// The score from the score font, 11 pixels apart, over its restored area.
void drawScore() {
  HudOverlayElement& b = hudPanels[kPanelGauges].background;
  if (!b.raster) return;
  if (hudComposeTrace) hudComposeTrace(kPanelGauges);
  const int32_t s = scale();
  // The digits are keyed, so without this restore the previous score would show through between
  // their strokes.
  if (scoreBackground)
    copyRect(scoreBackground, 0, 0, b.raster, b.sourceX + 14 * s, b.sourceY + 30 * s,
             KvGetRasterWidth(scoreBackground), KvGetRasterHeight(scoreBackground), false);
  // The score font has no dash: a negative tally shows its digits only.
  const int64_t score = shown.score.score < 0 ? -shown.score.score : shown.score.score;
  char text[24];
  // The precision pads with zeros: 1234 becomes 001234, and the six cells start at x 14, 25, 36,
  // 47, 58 and 69.
  std::snprintf(text, sizeof text, "%.6lld", static_cast<long long>(score));
  KvRaster* font = picture(kHudScoreFont);
  for (int32_t cell = 0; cell < kScoreDigits && text[cell]; cell++)
    drawCell(font, 10, text[cell] - '0', b.raster, b.sourceX + (14 + kScoreStep * cell) * s,
             b.sourceY + 31 * s, true);
}

// ---------------------------------------------------------------------------
// The instruments' values
// ---------------------------------------------------------------------------

int32_t clampInt(double v, int32_t low, int32_t high) {
  // The limits are applied to the double, before the conversion, so a value outside the int32
  // range never reaches the cast.
  if (!(v >= low)) return low;  // NaN too
  if (v > high) return high;
  return int32_t(v);
}

const GameObject* activeBoss() {
  // The first record in use wins if several bosses are active; null means there is none and
  // selects the human counts in measure.
  const ObjectPool& pool = objectPools[kPoolBoss];
  for (uint32_t i = 0; pool.records && i < pool.count; i++)
    if (poolRecord(pool, i)->activity != 0) return poolRecord(pool, i);
  return nullptr;
}

int32_t clockWhole() {
  const double c = gameClock;
  // A clock that is not finite or does not fit an int32 reads as 0, which freezes the blinking but
  // keeps the cast defined.
  return std::isfinite(c) && std::fabs(c) < 2e9 ? int32_t(c) : 0;
}

// Reads the game without touching the panels, so the result can be compared with the last one.
// Every value is reduced to what is visible, in whole units or pixels, so changes too small to see
// cause no redraw. Without a local player the fields keep their zeros or empty states.
Shown measure() {
  Shown v{};
  v.valid = true;
  const int32_t step = hudForm.step;
  const int32_t s = scale();
  const PlayerObject* p = localPlayerWithStatus();
  const PlayerStatus* status = p ? p->status : nullptr;

  v.weapon.step = step;
  v.weapon.weapon = p ? clampInt(p->weapon, 0, kWeaponSlots - 1) : 0;
  const int32_t weapon = v.weapon.weapon;
  // Weapons 0 and 5 show dashes instead of a count; the others show their ammo, or 0 when the
  // player has no status.
  v.weapon.rounds = weapon == 0 || weapon == 5 ? -1 : status ? int32_t(status->ammo[weapon]) : 0;
  for (int32_t k = 0; k < kWeaponSlots; k++)
    v.weapon.boxes[k] = k == weapon ? 2 : (k == 0 || (status && status->ammo[k] > 0)) ? 1 : 0;

  v.energy.step = step;
  // Energy is a fraction of 1: 0.5 gives 27 of the 54 units. These widths are unscaled;
  // applyEnergy doubles them where needed.
  v.energy.energyWidth =
      status ? clampInt(std::floor(double(status->energy) * kBarWidth), 0, kBarWidth) : 0;
  const double health = p ? double(p->health) : 0.0;
  // Health 50.9 shows as 50 with a bar of floor(17.8) = 17. Above 99 the number stays at 99, and
  // the bar stops at 35.
  v.energy.hitPoints = clampInt(std::floor(health), 0, 99);
  v.energy.hitWidth = clampInt(std::floor(health * 0.35), 0, kHitBarWidth);

  v.item.step = step;
  v.item.item = p ? clampInt(p->itemSlot, 0, kCarriedGroups - 1) : 0;
  const int32_t item = v.item.item;
  v.item.count = status ? status->carriedCount[item] : 0;
  // Icons are 40 apart in the sheet; an item the player has none of shows the empty picture at 440
  // instead.
  v.item.iconX = v.item.count > 0 ? item * 40 : kEmptyItemIcon;
  for (int32_t k = 0; k < kCarriedGroups; k++)
    v.item.boxes[k] = k == item ? 2 : (status && status->carriedCount[k] > 0) ? 1 : 0;

  GaugeShown& g = v.gauge;
  g.step = step;
  // While humans can be picked up, the lamp takes its second row for clock values 0 and 1, its
  // first for 2 and 3, and so on. The value is already in pixels, unlike most of the snapshot.
  g.lampY = p && p->pickUpHumans && !(clockWhole() & 2) ? 7 * s : 0;
  if (const GameObject* boss = activeBoss()) {
    g.boss = 1;
    const MarkerFields f = markerFieldsOf(boss);
    // The lost bar doubles as the boss's strength: 50 of 200 gives 15.75, cut to 15. A full
    // strength of 0 gives an empty bar rather than a division by zero.
    g.lostWidth = f.fullStrength > 0
                      ? clampInt(double(f.strength) * kGaugeWidth / f.fullStrength, 0, kGaugeWidth)
                      : 0;
    // The marker sweeps from 16 to 74 and starts over: at clock 20, 80 mod 59 = 21 puts it at 37.
    // Taking the floor first limits the redraws this causes to four per clock unit.
    const double sweep = std::floor(gameClock * kBossMarkerSpeed);
    g.markerX = std::isfinite(sweep) ? int32_t(std::fmod(std::fabs(sweep), 59.0)) + 16 : 16;
  } else {
    const int32_t total = humansTotal;
    g.saved = clampInt(humansSaved, 0, 99);
    g.lost = clampInt(humansLost, 0, 99);
    // The subtraction is done in doubles, so extreme counts cannot overflow before the clamp.
    g.left = clampInt(double(total) - humansSaved - humansLost, 0, 99);
    g.minimum = clampInt(minSave, 0, 99);
    // Half the total is added before dividing to round to nearest: 10 saved of 40 gives (630 + 20)
    // / 40 = 16. The marker is truncated instead: a minimum of 20 of 40 gives 31 + 13 = 44.
    if (total > 0) {
      g.savedWidth =
          clampInt((int64_t(humansSaved) * kGaugeWidth + total / 2) / total, 0, kGaugeWidth);
      g.lostWidth =
          clampInt((int64_t(humansLost) * kGaugeWidth + total / 2) / total, 0, kGaugeWidth);
      g.markerX = clampInt(int64_t(minSave) * kGaugeWidth / total + 13, 13, 13 + kGaugeWidth);
    } else {
      g.markerX = 13;
    }
  }
  if (p) {
    // At top speed a fast player lights all six segments, any other player three. Half of top
    // speed without the hook gives 1.5, cut to one segment.
    const double n = playerHooks.isFast && playerHooks.isFast(&p->object) ? 6.0 : 3.0;
    // A top speed of 0 (after a reset) lights nothing.
    if (p->topSpeed > 0.0f)
      g.lit = clampInt(std::trunc(n * p->object.speed / p->topSpeed), 0, kSegments);
  }

  v.score.step = step;
  if (p) {
    // The delivered count is read as a signed byte, so 0xFE counts as -2. The score stops at
    // 999999 because drawScore has six cells.
    const int64_t score = inNetworkGame() ? int64_t(int8_t(p->ownDelivered)) : int64_t(p->score);
    v.score.score = score > 999999 ? 999999 : score;
  }

  NetworkShown& n = v.network;
  // While the panel is hidden the remaining fields stay 0, and instruments skips the group.
  n.shown = hudPanels[kPanelNetworkScores].background.mode != kHudHidden;
  if (n.shown) {
    for (int32_t i = 0; i < playerCount && i < int32_t(kPlayerRecords); i++) {
      const PlayerObject* q = playerObject(i);
      // Colour indexes tally and the bits of present, so a colour beyond the table must be dropped
      // before either is written.
      if (!q || q->object.state == kPlayerOut || q->colour >= kTeamColours) continue;
      n.present |= 1 << q->colour;
      n.tally[q->colour] = clampInt(int8_t(q->ownDelivered), -99, 99);
    }
    n.team = p && p->team < kNoTeam ? p->team : -1;
  }
  return v;
}

// The elements of the groups that changed, set from the values.
void applyWeapon(const WeaponShown& w) {
  // The number is painted into the icon sheet itself, at the icon just selected, so it travels
  // with the icon into the strip and onto the outside display. Setting sourceX must therefore come
  // first, and composing the panel afterwards.
  HudOverlayElement& icon = hudPanels[kPanelWeapon].elements[kWeaponIcon];
  icon.sourceX = w.weapon * 40 * scale();
  drawHudNumber(w.rounds, &icon, 30, 13);
  for (int32_t k = 0; k < kWeaponSlots; k++)
    hudPanels[kPanelWeaponSlots].elements[k].sourceY = kBoxRows[w.boxes[k]] * scale();
}

void applyEnergy(const EnergyShown& e) {
  HudPanel& panel = hudPanels[kPanelEnergy];
  const int32_t s = scale();
  // The table starts these bars hidden; a width of 0 hides them again, and their back plates then
  // show alone.
  panel.elements[kEnergyBar].width = e.energyWidth * s;
  panel.elements[kEnergyBar].mode = e.energyWidth > 0 ? kHudOpaque : kHudHidden;
  panel.elements[kHitBar].width = e.hitWidth * s;
  panel.elements[kHitBar].mode = e.hitWidth > 0 ? kHudOpaque : kHudHidden;
}

void applyItem(const ItemShown& i) {
  HudOverlayElement& icon = hudPanels[kPanelItem].elements[kItemIcon];
  icon.sourceX = i.iconX * scale();
  // With nothing carried the icon is the shared empty picture, which must not get a number painted
  // on it.
  if (i.count > 0) drawHudNumber(i.count, &icon, 1, 13);
  for (int32_t k = 0; k < kCarriedGroups; k++)
    hudPanels[kPanelItemSlots].elements[k].sourceY = kBoxRows[i.boxes[k]] * scale();
}

void applyGauge(const GaugeShown& g) {
  HudPanel& panel = hudPanels[kPanelGauges];
  const int32_t s = scale();
  // lampY is taken as it is because measure has already scaled it.
  panel.elements[kLamp].sourceY = g.lampY;
  HudOverlayElement& saved = panel.elements[kSavedBar];
  saved.width = g.boss ? 0 : g.savedWidth * s;
  saved.mode = saved.width > 0 ? kHudOpaque : kHudHidden;
  HudOverlayElement& lost = panel.elements[kLostBar];
  lost.width = g.lostWidth * s;
  // Keeps the right edge fixed while the bar grows leftwards: a width of 20 starts at 58 and one
  // of 30 at 48, both ending at 78.
  lost.x = (kGaugeWidth - g.lostWidth + 15) * s;
  lost.mode = lost.width > 0 ? kHudOpaque : kHudHidden;
  panel.elements[kMinimumMarker].x = g.markerX * s;
  for (int32_t k = 0; k < kSegments; k++)
    panel.elements[kFirstSegment + k].sourceY = k < g.lit ? 32 * s : 0;
}

void applyNetwork(const NetworkShown& n) {
  HudOverlayElement& marker = hudPanels[kPanelNetworkScores].elements[kTeamMarker];
  // A team of -1 hides the marker; its x is then set as for team 0, so it stays inside the panel.
  marker.mode = n.team >= 0 ? kHudKeyed : kHudHidden;
  marker.x = (n.team >= 0 ? n.team : 0) * kStripCell * scale();
}

void setFormSources(int32_t step) {
  for (int32_t i = 0; i < kHudPanels; i++)
    if (i <= kPanelItem || i == kPanelRadar || i == kPanelGauges)
      hudPanels[i].background.sourceY = formSourceY(i, step);
}

// Only showPlayerForm and loadHud set the goal; this walks the step towards it, at rate steps per
// clock unit. At rate 1 and a frame delta of 0.25, the fourth frame moves one step.
void stepForm() {
  HudForm& f = hudForm;
  if (f.step == f.goal) return;
  f.fraction = float(double(f.fraction) + double(f.rate) * currentFrameDelta());
  if (!std::isfinite(f.fraction)) f.fraction = 0.0f;
  const double whole = std::trunc(double(f.fraction));
  if (whole == 0.0) return;
  f.fraction = float(double(f.fraction) - whole);
  const int32_t toward = f.goal > f.step ? 1 : -1;
  // Limited to the full range of steps while still a double, so a very long frame cannot overflow
  // the conversion.
  const double moved = std::fabs(whole) > kFormSteps ? kFormSteps : std::fabs(whole);
  // Only a step toward the goal moves, and not past it.
  if ((whole > 0) != (toward > 0)) return;
  f.step += toward * int32_t(moved);
  if ((toward > 0 && f.step >= f.goal) || (toward < 0 && f.step <= f.goal)) {
    // Clearing the remainder on arrival lets the next change start from nothing, whichever way it
    // goes.
    f.step = f.goal;
    f.fraction = 0.0f;
  }
}

void instruments(int32_t full) {
  const Shown now = measure();
  // A full draw recomposes every group even when no value changed.
  const bool all = full || !shown.valid;
  const bool weapon = all || !(now.weapon == shown.weapon);
  const bool energy = all || !(now.energy == shown.energy);
  const bool item = all || !(now.item == shown.item);
  const bool gauge = all || !(now.gauge == shown.gauge);
  // Composing the gauges restores the whole panel and wipes the score, so any gauge change must
  // redraw it. A changed score alone needs just its own small area.
  const bool score = gauge || !(now.score == shown.score);
  const bool network = now.network.shown && (all || !(now.network == shown.network));
  // Stored before composing because composePanel and drawScore read their numbers from shown. The
  // form sources come next, since they decide which part of each picture is drawn into.
  shown = now;
  setFormSources(hudForm.step);
  if (weapon) {
    applyWeapon(now.weapon);
    composePanel(kPanelWeapon);
    composePanel(kPanelWeaponSlots);
  }
  if (energy) {
    applyEnergy(now.energy);
    composePanel(kPanelEnergy);
  }
  if (item) {
    applyItem(now.item);
    // The slots go first because both panels cover column 252 of the strip (197 + 56 = 253).
    // Restoring the slots after the item would erase the first column of the item's icon.
    composePanel(kPanelItemSlots);
    composePanel(kPanelItem);
  }
  if (gauge) {
    applyGauge(now.gauge);
    composePanel(kPanelGauges);
  }
  if (score) drawScore();
  if (network) {
    applyNetwork(now.network);
    composePanel(kPanelNetworkScores);
  }
}

// ---------------------------------------------------------------------------
// Motion and drawing
// ---------------------------------------------------------------------------

int32_t wholeStep(float& fraction, int32_t speed) {
  // The remainder is carried so that slow motion is not lost: speed 6 at delta 0.25 gives 1.5, a
  // step of 1, then 0.5 + 1.5 = 2.0, a step of 2. A sum that is not finite or is beyond a million
  // is dropped before the cast.
  fraction = float(double(fraction) + double(speed) * currentFrameDelta());
  if (!std::isfinite(fraction) || std::fabs(fraction) > 1e6f) fraction = 0.0f;
  const int32_t step = int32_t(fraction);
  fraction = float(double(fraction) - step);
  return step;
}

void movePanel(HudPanel& panel) {
  if (!panel.moving) return;
  const int32_t stepX = wholeStep(panel.fractionX, panel.speedX);
  const int32_t stepY = wholeStep(panel.fractionY, panel.speedY);
  const int32_t dx = panel.targetX - panel.offsetX, dy = panel.targetY - panel.offsetY;
  // Ends only when both axes can arrive within this frame's step, then snaps to the target, so a
  // panel already there stops at once. The speeds must point towards the target, since nothing
  // here turns them round.
  if (std::abs(dx) <= std::abs(stepX) && std::abs(dy) <= std::abs(stepY)) {
    panel.offsetX = panel.targetX;
    panel.offsetY = panel.targetY;
    panel.moving = 0;
    // This is where a panel sliding out becomes hidden; until then it must stay visible to be seen
    // moving.
    if (panel.modeAfterMotion != -1) panel.background.mode = panel.modeAfterMotion;
  } else {
    panel.offsetX += stepX;
    panel.offsetY += stepY;
  }
}

void blitPanel(int32_t index) {
  HudPanel& panel = hudPanels[index];
  const HudOverlayElement& b = panel.background;
  if (b.mode == kHudHidden || !b.raster) return;
  const int32_t x = b.x + panel.offsetX + panel.shakeX, y = b.y + panel.offsetY + panel.shakeY;
  copyRect(b.raster, b.sourceX, b.sourceY, viewportRaster, x, y, b.width, b.height,
           b.mode == kHudKeyed);
  // Drawn right after its background, at the same displaced position, so the dots follow the panel
  // as it slides and shakes.
  if (index == kPanelRadar)
    drawRadar(viewportRaster, x + kRadarCentreX * scale(), y + kRadarCentreY * scale());
}

// The outside display: with the top strip slid away, the weapon, energy and
// item elements (and the hit points' number) straight onto the view.
void drawOutsideElements() {
  // Positions ignore the slide offsets, so the elements appear at their usual places although the
  // strip itself has moved away.
  for (int32_t index : {kPanelWeapon, kPanelEnergy, kPanelItem}) {
    const HudPanel& panel = hudPanels[index];
    const HudOverlayElement& b = panel.background;
    for (int32_t i = 0; i < panel.elementCount; i++) {
      const HudOverlayElement& e = panel.elements[i];
      if (e.mode == kHudHidden) continue;
      copyRect(e.raster, e.sourceX, e.sourceY, viewportRaster, b.x + e.x, b.y + e.y, e.width,
               e.height, e.mode == kHudKeyed);
    }
    // The hit points are the one number painted into the strip rather than into an element's
    // picture, so its two digits are copied from where composePanel put them. A missing digit
    // picture gives a width of 0 and copies nothing.
    if (index == kPanelEnergy) {
      const int32_t s = scale();
      const int32_t w = 2 * digitWidth(picture(kHudDigits), 11);
      const int32_t h = picture(kHudDigits) ? KvGetRasterHeight(picture(kHudDigits)) : 0;
      copyRect(b.raster, b.sourceX + 22 * s, b.sourceY + 13 * s, viewportRaster, b.x + 22 * s,
               b.y + 13 * s, w, h, false);
    }
  }
}

// ---------------------------------------------------------------------------
// The radar
// ---------------------------------------------------------------------------

struct RadarPass {
  KvRaster* raster;
  uint8_t* pixels;
  int32_t stride, width, height;
  int32_t cx, cy, radius;
  // at is the level heading and right its perpendicular; markers are projected on both.
  KvV3d centre, right, at;
  // Pixels per world unit, already doubled on tall screens.
  double range;
  int32_t blink;  // the players' squares swap their colours every 4 units
  BlitRect clip;  // the radar panel where it is drawn
};

void plotPixel(const RadarPass& r, int32_t x, int32_t y, int32_t colour) {
  // A pixel must lie in the dial's circle, in the panel's rectangle and in the raster. The last
  // test is what keeps the direct write below inside the locked memory while the panel is partly
  // off the screen.
  const int32_t dx = x - r.cx, dy = y - r.cy;
  if (dx * dx + dy * dy > r.radius * r.radius) return;
  if (x < r.clip.x || y < r.clip.y || x >= r.clip.x + r.clip.width || y >= r.clip.y + r.clip.height)
    return;
  if (x < 0 || y < 0 || x >= r.width || y >= r.height) return;
  r.pixels[int64_t(y) * r.stride + x] = uint8_t(colour);
}

// Rounded as the radar rounds: + 0.5, truncated; false when the offset is
// no number or too far to matter.
bool radarWhole(double v, int32_t* out) {
  // 1.6 gives 2, but -1.6 gives -1, because the cast truncates towards zero.
  const double w = v + 0.5;
  if (!(std::fabs(w) < 1e6)) return false;
  *out = int32_t(w);
  return true;
}

void plotRadarMarker(const GameObject* object, float x, float z, int32_t colour, void* context) {
  const RadarPass& r = *static_cast<const RadarPass*>(context);
  // The world repeats every 64 units, so the shorter way round is taken: with the player at 2 and
  // the object at 62, 60 becomes -4 and the marker appears close by on the other side.
  double dx = double(x) - r.centre.x, dz = double(z) - r.centre.z;
  if (dx > 32.0)
    dx -= 64.0;
  else if (dx < -32.0)
    dx += 64.0;
  if (dz > 32.0)
    dz -= 64.0;
  else if (dz < -32.0)
    dz += 64.0;
  // Screen right is the vehicle's right as the view shows it (the negated
  // right row), and ahead is up.
  const double across = -(dx * r.right.x + dz * r.right.z) * r.range;
  // Negated because raster rows grow downwards.
  const double ahead = -(dx * r.at.x + dz * r.at.z) * r.range;
  int32_t ox = 0, oy = 0;
  if (!radarWhole(across, &ox) || !radarWhole(ahead, &oy)) return;
  const int32_t px = r.cx + ox, py = r.cy + oy;
  if (!object) {
    // The exit point: a ring of eight pixels and its centre.
    static const int32_t kRing[9][2] = {{0, 0}, {2, 0},  {-2, 0}, {0, 2},  {0, -2},
                                        {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    for (const auto& d : kRing) plotPixel(r, px + d[0], py + d[1], colour);
    return;
  }
  switch (object->typeCode) {
    case kTypeFactoryship:
      for (int32_t k = 0; k < 4; k++) plotPixel(r, px + (k & 1), py + (k >> 1), colour);
      break;
    case kTypeBoss: {
      static const int32_t kCross[5][2] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}};
      for (const auto& d : kCross) plotPixel(r, px + d[0], py + d[1], colour);
      break;
    }
    case kTypePlayer:
      for (int32_t k = 0; k < 4; k++) {
        // A chequered square: with blink 0 the pixels at k = 1 and 2 take the blink colour and 0
        // and 3 the player's own; blink 1 exchanges them.
        const bool swapped = (((k & 1) + (k >> 1) + r.blink) & 1) != 0;
        plotPixel(r, px + (k & 1), py + (k >> 1), swapped ? markerColours.blink : colour);
      }
      break;
    default:
      plotPixel(r, px, py, colour);
      break;
  }
}

}  // namespace

void loadHud() {
  freeHud();
  // The pictures are read in HudPicture order from the stream's current position, so that order
  // must match the data.
  for (KvRaster*& p : hudPictureRasters) p = readImageChunk(dataStream);
  const int32_t s = scale();
  // The copies must be taken before the first compose draws into the originals. The panels are set
  // up after the reading because their elements keep raster pointers and picture sizes.
  pristineStrip = copyOf(picture(kHudTopStrip));
  pristineGauge = copyOf(picture(kHudGaugeImage));
  pristineScores = copyOf(picture(kHudScoreStrip));
  // Six cells of 11 make the width of 66. The area comes from the first form, and drawScore uses
  // it for every form.
  scoreBackground = copyOf(picture(kHudGaugeImage), 14 * s, 30 * s, 66 * s, 10 * s);
  setUpPanels();
  shown = Shown{};
  // The display's own numbers: drawn from the game's sequence, a load that
  // reads the overlays (the first level, a new screen height) would shift
  // the world's random numbers, and a demo or a saved game would play on
  // differently by what was loaded before it.
  uint32_t seed = kShakeSeed;
  for (int32_t& v : hudShakes) {
    seed = seed * 1103515245u + 12345u;
    // The upper bits of the generator give shakes of 0 to 2 pixels, or 0 to 5 on doubled screens.
    v = int32_t((seed >> 16) % uint32_t(s == 2 ? 6 : 3));
  }
  hudShakeIndex = 0;
  const GameObject* local = localPlayer();
  const uint32_t state = local ? local->state : kPlayerOut;
  if (state == kPlayerGround || state == kPlayerMorphToGround) {
    // A player on the ground starts with the last form in place, without stepping through the
    // others; in the air, the step walks to 0 from wherever it stands.
    hudForm = HudForm{kFormSteps, kFormSteps, 0.0f, 0.0f};
  } else if (state == kPlayerMorphToAir || state == kPlayerAir) {
    showPlayerForm(0);
  }
  setFormSources(hudForm.step);
  if (viewMode != kViewCockpit) hideHudPanels(0);
}

void freeHud() {
  // Each pointer is nulled as it is destroyed, so this may run before the first load and more than
  // once. The panels are cleared too because their elements point at the destroyed pictures.
  for (KvRaster*& p : hudPictureRasters) destroy(p);
  destroy(pristineStrip);
  destroy(pristineGauge);
  destroy(pristineScores);
  destroy(scoreBackground);
  for (HudPanel& panel : hudPanels) panel = HudPanel{};
  shown = Shown{};
}

void drawHud(int32_t full) {
  // The form moves first so that the snapshot, and with it every comparison, sees this frame's
  // step. Instruments and motion advance on every call, while the view is drawn on only when full
  // is set.
  stepForm();
  instruments(full);
  bool marked = false;
  for (int32_t i = 0; i < kHudPanels; i++) {
    HudPanel& panel = hudPanels[i];
    movePanel(panel);
    if (full) blitPanel(i);
    if (panel.offsetX || panel.offsetY || panel.shakeX || panel.shakeY) marked = true;
    // A shake lasts for a single drawHud call; another needs a new shakeHud.
    panel.shakeX = panel.shakeY = 0;
  }
  // A displaced panel uncovers part of the view, so at least one full redraw is asked for; a
  // larger count already pending is kept.
  if (marked && fullRedrawFrames < 1) fullRedrawFrames = 1;
  // Waits until the weapon panel is hidden, that is until its slide has ended, so the strip and
  // its stand-alone elements are not drawn together.
  if (full && hudPanelsOn && hudPanels[kPanelWeapon].background.mode == kHudHidden)
    drawOutsideElements();
}

void setHudPanelMotion(int32_t panel, int32_t targetX, int32_t targetY, int32_t speedX,
                       int32_t speedY, int32_t modeNow, int32_t modeAfter) {
  if (panel < 0 || panel >= kHudPanels) return;
  const int32_t s = scale();
  HudPanel& p = hudPanels[panel];
  // Targets are offsets from the panel's home position in 200-line units. The current offset is
  // left alone, so a slide begun during another continues from where the panel is.
  p.targetX = targetX * s;
  p.targetY = targetY * s;
  p.speedX = speedX * s;
  p.speedY = speedY * s;
  p.fractionX = p.fractionY = 0.0f;
  if (modeNow != -1) p.background.mode = modeNow;
  p.modeAfterMotion = modeAfter;
  p.moving = 1;
}

namespace {

void hideCockpit() {
  // The panels stay keyed during the slide and are hidden once they are 64 lines down.
  for (int32_t i = kPanelCockpitFirst; i <= kPanelCockpitLast; i++)
    setHudPanelMotion(i, 0, 64, 0, 6, kHudKeyed, kHudHidden);
}

void showCockpit() {
  // The first cockpit panel and panel 8 take part in the slide but are hidden on arrival; the
  // others keep the keyed mode.
  for (int32_t i = kPanelCockpitFirst; i <= kPanelCockpitLast; i++)
    setHudPanelMotion(i, 0, 0, 0, -6, kHudKeyed,
                      i == kPanelCockpitFirst || i == 8 ? kHudHidden : -1);
}

}  // namespace

void hideHudPanels(int32_t mode) {
  // Each group leaves by its nearest edge: the strip upwards, the cockpit downwards, the radar to
  // the lower left and the gauges to the lower right. A mode of 2 or more leaves the radar in
  // place.
  for (int32_t i = kPanelWeapon; i <= kPanelItem; i++)
    setHudPanelMotion(i, 0, -60, 0, -6, -1, kHudHidden);
  hideCockpit();
  if (mode < 2) setHudPanelMotion(kPanelRadar, -60, 60, -6, 6, -1, kHudHidden);
  setHudPanelMotion(kPanelGauges, 60, 60, 6, 6, -1, kHudHidden);
}

void showHudPanels(int32_t mode) {
  // Mode 0 brings back the strip, radar and gauges, mode 1 the cockpit as well, and 2 or more the
  // radar alone. The modes must be set again because hiding ended in kHudHidden.
  if (mode < 2)
    for (int32_t i = kPanelWeapon; i <= kPanelItem; i++)
      setHudPanelMotion(i, 0, 0, 0, 6,
                        i == kPanelWeaponSlots || i == kPanelItemSlots ? kHudOpaque : kHudKeyed,
                        -1);
  if (mode == 1) showCockpit();
  setHudPanelMotion(kPanelRadar, 0, 0, 6, -6, kHudKeyed, -1);
  if (mode < 2) setHudPanelMotion(kPanelGauges, 0, 0, -6, -6, kHudKeyed, -1);
}

void showPlayerForm(int32_t form) {
  // Both encodings of the cockpit view count; in other views only the form changes and the cockpit
  // panels are left as they are.
  const bool cockpit = viewMode == kViewCockpit || viewMode == -1 - kViewCockpit;
  if (form == 0) {
    hudForm.goal = 0;
    // The sign of the rate must agree with the direction of the goal, or stepForm discards the
    // movement.
    hudForm.rate = -1.0f;
    if (cockpit) hideCockpit();
  } else {
    hudForm.goal = kFormSteps;
    hudForm.rate = 1.0f;
    if (cockpit) showCockpit();
  }
}

void shakeHud() {
  const int32_t v = hudShakes[hudShakeIndex];
  hudShakeIndex = (hudShakeIndex + 1) % kHudShakes;
  // The strip moves up, the cockpit down, and the radar and gauges towards their lower corners, so
  // each group jolts outwards. The values are already in pixels.
  for (int32_t i = kPanelWeapon; i <= kPanelItem; i++) hudPanels[i].shakeY = -v;
  for (int32_t i = kPanelCockpitFirst; i <= kPanelCockpitLast; i++) hudPanels[i].shakeY = v;
  hudPanels[kPanelRadar].shakeX = -v;
  hudPanels[kPanelRadar].shakeY = v;
  hudPanels[kPanelGauges].shakeX = v;
  hudPanels[kPanelGauges].shakeY = v;
}

void showNetworkScores(int32_t on) {
  // Changes the mode only; the next drawHud notices the panel is shown and composes it with fresh
  // tallies.
  hudPanels[kPanelNetworkScores].background.mode = on ? kHudOpaque : kHudHidden;
}

void drawHudNumber(int32_t value, const HudOverlayElement* element, int32_t x, int32_t y) {
  if (!element || !element->raster) return;
  KvRaster* digits = picture(kHudDigits);
  const int32_t w = digitWidth(digits, 11), s = scale();
  // The target is the element's source rectangle, so the digits go into its picture and show once
  // that picture is next copied.
  const int32_t tx = element->sourceX + x * s, ty = element->sourceY + y * s;
  // Opaque: the cells cover what the last number left.
  if (value == -1) {
    drawCell(digits, 11, kDash, element->raster, tx, ty, false);
    drawCell(digits, 11, kDash, element->raster, tx + w, ty, false);
    return;
  }
  // Two digits with a leading zero: 7 gives 07, 120 gives 99 and -5 gives 00. Only -1 means
  // dashes.
  const int32_t v = value < 0 ? 0 : value > 99 ? 99 : value;
  drawCell(digits, 11, v / 10, element->raster, tx, ty, false);
  drawCell(digits, 11, v % 10, element->raster, tx + w, ty, false);
}

void drawRadar(KvRaster* raster, int32_t x, int32_t y) {
  const GameObject* local = localPlayer();
  if (!raster || !local || !local->frame) return;
  RadarPass r{};
  const KvV3d look = frameRow(local->frame, 2);
  // The look is flattened onto the ground and brought to length 1, so pitching the vehicle neither
  // tilts the radar nor shrinks its distances.
  const double flat = std::sqrt(double(look.x) * look.x + double(look.z) * look.z);
  if (flat > 0.0 && std::isfinite(flat))
    radarAt = KvV3d{float(look.x / flat), 0.0f, float(look.z / flat)};
  r.at = radarAt;
  r.right = crossOf(KvV3d{0, 1, 0}, r.at);
  r.centre = objectPosition(local);
  const int32_t s = scale();
  r.range = double(radarRange) * s;
  r.cx = x;
  r.cy = y;
  r.radius = kRadarRadius * s;
  // Changes every four clock units, because the division is done in integers.
  r.blink = (clockWhole() / 4) & 1;
  r.raster = raster;
  r.width = KvGetRasterWidth(raster);
  r.height = KvGetRasterHeight(raster);
  r.stride = KvGetRasterStride(raster);
  // Without a radar picture the whole raster is the limit; otherwise it is the panel's rectangle
  // with its current slide and shake, which must match what blitPanel has just drawn.
  r.clip = BlitRect{0, 0, r.width, r.height};
  const HudPanel& panel = hudPanels[kPanelRadar];
  if (panel.background.raster)
    r.clip = BlitRect{panel.background.x + panel.offsetX + panel.shakeX,
                      panel.background.y + panel.offsetY + panel.shakeY, panel.background.width,
                      panel.background.height};
  r.pixels = lockRaster(raster);
  if (!r.pixels) return;
  // The raster stays locked for the whole pass and r goes along as the context, so plotRadarMarker
  // can write pixels directly; the unlock must follow on every path from here.
  markerPass(plotRadarMarker, kMarkedTypes, &r);
  unlockRaster(raster, r.pixels);
}
