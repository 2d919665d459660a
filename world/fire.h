// The fire effect: a procedural flame (or the water of a waterfall) drawn
// into a rectangle of a texture's raster. A byte buffer of heat values is
// advanced by a random spreading rule, heat flowing from the buffer's last
// column leftwards and wandering up and down, and written to the raster
// through a colour table of 256 palette indices.
//
// The families that draw with such a texture create the effect when their
// models load and add it to the effect list; in frames in which they are
// drawn they ask for an update, and the play frame updates and blits
// exactly those.
#pragma once

#include <cstdint>

#include "engine/kv.h"

struct FireEffect {
  KvRaster* raster;             // the texture's raster it draws into
  uint8_t* heat;                // width x height bytes, row by row
  uint8_t* colours;             // 256 palette indices; entry 0 is 0, the transparent texel
  uint8_t* lastRow;             // the start of the buffer's last row
  int32_t x, y, width, height;  // the rectangle of the raster it covers
};

// Colour schemes.
enum : int32_t { kFireScheme = 0, kWaterScheme = 1 };

// The live effects in creation order, and a request flag per position.
constexpr int32_t kMaxFireEffects = 16;
extern FireEffect* fireEffects[kMaxFireEffects];
extern uint8_t fireEffectRequests[kMaxFireEffects];
extern int32_t fireEffectCount;

// An effect over the rectangle of the raster (cut to the raster) with its
// heat source set up; null for a null raster, a rectangle of less than 2 by
// 2 pixels once cut, or memory refused (then nothing stays allocated). The
// shared random table is refilled from the game's generator first.
FireEffect* createFireEffect(KvRaster* raster, int32_t x, int32_t y, int32_t width, int32_t height,
                             int32_t scheme);
// Frees the colour table, the buffer and the record.
void destroyFireEffect(FireEffect* effect);

// Appends the effect to the list: 1, or 0 for null or a full list.
int32_t addFireEffect(FireEffect* effect);
// Finds, from the end, the effect that draws into the raster, takes it out
// of the list and destroys it; its position, or -1 when none draws there.
int32_t removeFireEffect(KvRaster* raster);
// Destroys every effect of the list.
void removeAllFireEffects();

// Marks the last effect of the list that draws into the raster for an
// update; nothing when none does.
void requestFireEffectUpdate(KvRaster* raster);

// One step of the heat rule on a buffer of height rows of width bytes,
// stride bytes apart; nothing for a buffer smaller than 2 by 2 or a stride
// below the width.
void updateFireEffect(uint8_t* buffer, int32_t width, int32_t height, int32_t stride);
// The buffer through the colour table into the effect's rectangle.
void blitFireEffect(FireEffect* effect);

// The play frame's step: every requested effect, from the last position to
// the first, is updated and blitted and its request cleared.
void updateRequestedFireEffects();
// The level load's warm-up: this many steps on every live effect, the last
// effect first.
constexpr int32_t kFireWarmUpSteps = 128;
void warmUpFireEffects();

// The working colours (r, g, b in 0..1) of a scheme before they are matched
// to the device palette.
void fireWorkingColours(int32_t scheme, float colours[256][3]);
