// The gamma table and the palette fader.
//
// Every screen colour comes from one 256-entry palette. A fade moves each
// entry from its current colour towards a target over a duration in game
// time units; what is shown passes through the gamma table built from the
// player's gamma setting. The fader writes the display palette
// (shell/display.h); the engine's own palette, which colour matching and
// shading use, is set only when a fade is started to apply at once.
#pragma once

#include <cstdint>

constexpr int32_t kFaderEntries = 256;

// Entry i = trunc((i / 255)^(1 / gamma) x 255 + 0.5), entry 0 = 0; the
// identity until setGamma runs.
extern uint8_t gammaTable[256];

struct PaletteFader {
  float current[kFaderEntries][3];  // 0..255
  float rate[kFaderEntries][3];     // per time unit
  float target[kFaderEntries][3];   // where the fade ends, exactly
  float remaining;                  // time units
};
extern PaletteFader paletteFader;

// Ignored unless gamma > 0; the new table is used from the next fade step.
void setGamma(float gamma);
float getGamma();

// Every colour black at once.
void resetPaletteFader();
// Towards one colour (components 0..1).
void fadePaletteToColour(float duration, float red, float green, float blue);
// Towards a palette of 256 x 4 bytes r, g, b, flags. With applyNow the
// palette also becomes the engine's at once (its settable entries), the
// engine rebuilds its colour tables, and the clock takes one step. Returns
// the duration. A duration that is not above 0 jumps: the next step shows
// the target.
float fadePaletteTo(float duration, const uint8_t* palette, int32_t applyNow);
// 1 still fading, -1 finished (the colours are then exactly the targets),
// 0 nothing to do. A delta below 0.0001 changes nothing and only reports.
int32_t stepPaletteFade(float delta);
