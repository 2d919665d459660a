// The heads-up display: 13 rectangular panels blitted over the 3D view (the
// weapon, weapon slots, energy and hit points, item slots and item along the
// top, five cockpit panels along the bottom, the radar, the gauges with the
// humans, the score and the speed, and a strip of network scores). Each
// panel's image is its part of a background picture, into which its overlay
// elements and numbers are composed when the values they show change.
// Panels slide in and out with the view, the HUD toggle and the player's
// form, and shake when the player is hit. The pictures come from the level's
// overlay file; every layout number is for 200-line screens and is doubled
// on screens of 400 lines and more.
#pragma once

#include <cstdint>

#include "engine/kv.h"

// One blit of a panel: mode 0 hidden, 1 opaque, 2 colour-keyed.
struct HudOverlayElement {
  int32_t mode;
  KvRaster* raster;
  int32_t sourceX, sourceY;
  int32_t x, y;  // destination: on the screen for a background, in the panel otherwise
  int32_t width, height;
};
enum : int32_t { kHudHidden = 0, kHudOpaque = 1, kHudKeyed = 2 };

constexpr int32_t kHudPanelElements = 12;
struct HudPanel {
  HudOverlayElement background;  // its mode is the panel's draw mode
  HudOverlayElement elements[kHudPanelElements];
  int32_t elementCount;
  int32_t moving;
  int32_t modeAfterMotion;  // -1 keeps the mode
  int32_t targetX, targetY;
  int32_t speedX, speedY;  // pixels per game unit
  float fractionX, fractionY;
  int32_t offsetX, offsetY;
  int32_t shakeX, shakeY;  // added for one frame
};
constexpr int32_t kHudPanels = 13;
extern HudPanel hudPanels[kHudPanels];
enum : int32_t {
  kPanelWeapon = 0,
  kPanelWeaponSlots = 1,
  kPanelEnergy = 2,
  kPanelItemSlots = 3,
  kPanelItem = 4,
  kPanelCockpitFirst = 5,
  kPanelCockpitLast = 9,
  kPanelRadar = 10,
  kPanelGauges = 11,
  kPanelNetworkScores = 12,
};

// The 19 pictures of the overlay file, in their order there.
enum HudPicture : int32_t {
  kHudTopStrip,
  kHudRadarImage,
  kHudGaugeImage,
  kHudCockpitImage,
  kHudBoxSheet,
  kHudIconSheet,
  kHudDigits,
  kHudLamp,
  kHudFrame,
  kHudSavedBar,
  kHudLostBar,
  kHudSegments,
  kHudEnergyBar,
  kHudDigitsBack,
  kHudScoreFont,
  kHudMarker,
  kHudScoreStrip,
  kHudScoreDigits,
  kHudTeamSheet,
  kHudPictureCount,
};
extern KvRaster* hudPictureRasters[kHudPictureCount];

// The form: the current and goal step 0..3 (the pictures hold four stacked
// variants) and the rate of change per unit.
struct HudForm {
  int32_t step;
  int32_t goal;
  float rate;
  float fraction;
};
extern HudForm hudForm;

// Reads the 19 pictures from the open overlay file (the data stream), makes
// the copies the panels are restored from, sets up every panel and element,
// forgets the values shown and sets the form for the local player's state;
// outside the cockpit view the panels then slide out.
void loadHud();
void freeHud();
// One frame: the form, the instruments (only those whose values changed,
// or all when full is set), each panel's motion, and with full set the
// panels blitted onto the viewport raster with the radar.
void drawHud(int32_t full);

// Starts a slide (target and speed are doubled on larger screens); draw
// mode now and the mode when the motion ends, -1 each to keep.
void setHudPanelMotion(int32_t panel, int32_t targetX, int32_t targetY, int32_t speedX,
                       int32_t speedY, int32_t modeNow, int32_t modeAfter);
// mode 0 everything, 1 the ground form's cockpit as well, 2 (the HUD
// toggled in an outside view) only the radar.
void hideHudPanels(int32_t mode);
void showHudPanels(int32_t mode);
// 0 the air form (the cockpit slides out), 1 the ground form (back in).
void showPlayerForm(int32_t form);
// The next of the 16 shake offsets, for one frame.
void shakeHud();
void showNetworkScores(int32_t on);

// Two digits (0..99, -1 two dashes) from the digit image into the
// element's raster at its source position plus (x, y).
void drawHudNumber(int32_t value, const HudOverlayElement* element, int32_t x, int32_t y);
// The markers of the radar around (x, y) of the raster.
void drawRadar(KvRaster* raster, int32_t x, int32_t y);

// The shake offsets drawn when the HUD is loaded, and the next one.
constexpr int32_t kHudShakes = 16;
extern int32_t hudShakes[kHudShakes];
extern int32_t hudShakeIndex;

// Called once for every instrument composed into its panel (tests and
// diagnostics; null: nothing): the panel's number.
extern void (*hudComposeTrace)(int32_t panel);
