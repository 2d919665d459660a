// The gamma table and the palette fader.
#include "shell/gamma.h"

#include <cmath>

#include "engine/kv.h"
#include "shell/clock.h"
#include "shell/display.h"
#include "shell/screen.h"

namespace {

// Fades the 256 palette colours over time and passes the result through the gamma table on its way
// to the display. Starting a fade stores targets and per-unit rates measured from the colours now
// held in paletteFader; stepPaletteFade then advances them by the elapsed time. Since rates come
// from the current colours, a new fade can replace a running one without a jump in colour.
// setGamma changes only the table, so it shows at the next step that writes the palette.
constexpr float kSmallestDelta = 0.0001f;
constexpr float kFinished = 0.001f;  // remaining time below which a fade has ended

float gammaValue = 1.0f;

struct IdentityTable {
  IdentityTable() {
    for (int32_t i = 0; i < 256; i++) gammaTable[i] = uint8_t(i);
  }
};

// A non-positive or undefined duration: the fade ends at the next step.
bool jumps(float duration) { return !(duration > 0.0f); }

// A fade from 200 to 50 over 60 units gets a rate of -2.5 per unit. With viaFactor the change is
// multiplied by a reciprocal already rounded to float, which can differ from the direct division
// in the last bits.
void setTargets(float duration, const float (*target)[3], bool viaFactor) {
  PaletteFader& f = paletteFader;
  const bool jump = jumps(duration);
  const float factor = jump ? 0.0f : float(1.0 / double(duration));
  for (int32_t i = 0; i < kFaderEntries; i++)
    for (int32_t c = 0; c < 3; c++) {
      f.target[i][c] = target[i][c];
      const double change = double(target[i][c]) - double(f.current[i][c]);
      if (jump) {
        f.rate[i][c] = 0.0f;
        f.current[i][c] = target[i][c];
      } else {
        f.rate[i][c] = float(viaFactor ? change * double(factor) : change / double(duration));
      }
    }
  // A jump leaves just enough time for one more step: any accepted delta takes the remainder below
  // kFinished, so that step writes the targets and reports the end.
  f.remaining = jump ? kFinished : duration;
}

uint8_t shown(float value) {
  // The negated test also catches NaN, which must not reach the integer conversion and the table
  // index.
  if (!(value >= 0.0f)) return gammaTable[0];
  if (value > 255.0f) return gammaTable[255];
  return gammaTable[int32_t(value)];
}

}  // namespace

uint8_t gammaTable[256];
PaletteFader paletteFader;
static IdentityTable identityTable;

void setGamma(float gamma) {
  if (!(gamma > 0.0f)) return;
  gammaValue = gamma;
  const double exponent = 1.0 / double(gamma);
  gammaTable[0] = 0;
  for (int32_t i = 1; i < 256; i++) {
    // With gamma 2, entry 64 is sqrt(64 / 255) x 255 + 0.5 = 128.25, stored as 128.
    const double v = std::pow(double(i) / 255.0, exponent) * 255.0 + 0.5;
    gammaTable[i] = uint8_t(v >= 255.0 ? 255 : int32_t(v));
  }
}

float getGamma() { return gammaValue; }

void resetPaletteFader() {
  for (auto& entry : paletteFader.current)
    for (float& c : entry) c = 0.0f;
  fadePaletteToColour(1.0f, 0.0f, 0.0f, 0.0f);
  stepPaletteFade(1.0f);
}

void fadePaletteToColour(float duration, float red, float green, float blue) {
  const float channels[3] = {float(double(red) * 255.0), float(double(green) * 255.0),
                             float(double(blue) * 255.0)};
  float target[kFaderEntries][3];
  for (auto& entry : target)
    for (int32_t c = 0; c < 3; c++) entry[c] = channels[c];
  setTargets(duration, target, true);
}

float fadePaletteTo(float duration, const uint8_t* palette, int32_t applyNow) {
  if (!palette) return duration;
  float target[kFaderEntries][3];
  for (int32_t i = 0; i < kFaderEntries; i++)
    for (int32_t c = 0; c < 3; c++) target[i][c] = float(palette[i * 4 + c]);
  setTargets(duration, target, false);
  if (applyNow) {
    // The entries are set before the rebuild, so the engine's tables are derived from the new
    // colours.
    for (int32_t i = 0; i < kFaderEntries; i++) setPaletteEntry(i, palette + i * 4);
    KvControlDevice(kKvControlRebuildTables, 0, 0, 0);
    stepClock(0);
  }
  return duration;
}

int32_t stepPaletteFade(float delta) {
  PaletteFader& f = paletteFader;
  // A NaN delta also ends here, before it could spread into the stored colours.
  if (!(delta >= kSmallestDelta)) return f.remaining >= kFinished ? 1 : -1;
  if (!(f.remaining > 0.0f)) return 0;
  const float step = delta < f.remaining ? delta : f.remaining;
  const float remaining = float(double(f.remaining) - double(step));
  // The step that ends the fade lands on the targets, which rounding of the
  // rates could otherwise miss by a little (one below for a falling fade).
  const bool ends = !(remaining >= kFinished);
  uint8_t entries[kFaderEntries * 4];
  for (int32_t i = 0; i < kFaderEntries; i++) {
    for (int32_t c = 0; c < 3; c++) {
      float v = float(double(f.current[i][c]) + double(f.rate[i][c]) * double(step));
      if (v < 0.0f) v = 0.0f;
      if (ends) v = f.target[i][c];
      f.current[i][c] = v;
      entries[i * 4 + c] = shown(v);
    }
    entries[i * 4 + 3] = 0;
  }
  setPaletteRange(0, kFaderEntries, entries);
  // A remainder between 0 and kFinished is kept, so a later step can write the targets and return
  // -1 again before steps return 0.
  f.remaining = remaining;
  return ends ? -1 : 1;
}
