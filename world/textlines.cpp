// The timed text lines and the waiting line.
#include "world/textlines.h"

#include <cstdio>
#include <cstring>

#include "shell/clock.h"
#include "shell/entry.h"
#include "shell/language.h"
#include "shell/modes.h"
#include "shell/screen.h"
#include "shell/sound.h"
#include "shell/transport.h"
#include "world/bitmaptext.h"
#include "world/camerarig.h"
#include "world/levels.h"
#include "world/play.h"
#include "world/standins.h"

char statusLineText[kStatusLineBytes];
float statusLineEnd = 0.0f;
int32_t statusLineX = 0, statusLineY = 0;
char centredLineText[kCentredLineBytes];
float centredLineEnd = 0.0f;
int32_t chatX = 0, chatY = 0;

namespace {

constexpr int32_t kStatusImportance = 8;
constexpr int32_t kTextWaiting = 223;
constexpr int32_t kLineCells = 40;

bool shortScreen() { return viewHeight == 200; }

// Copies at most size - 1 characters of text and terminates.
void copyLine(char* to, size_t size, const char* text) {
  std::snprintf(to, size, "%s", text ? text : "");
}

// The end time lies in the frame that has just run: the line is drawn no
// more from this frame on.
bool endedThisFrame(float end) {
  const double clock = gameClock;
  return clock - double(frameDelta) < double(end) && double(end) <= clock;
}

// "DEMO" blinks with a period of 4 units: bit 1 of trunc(clock).
constexpr int64_t kDemoBlinkBit = 2;

}  // namespace

void addStatusMessage(const char* text, float duration, int32_t sample) {
  if (soundEnabled && sample >= 0) startEmitter(sample, kStatusImportance, nullptr);
  if (double(statusLineEnd) > gameClock) fullRedrawFrames++;
  copyLine(statusLineText, sizeof statusLineText, text);
  statusLineEnd = float(gameClock + double(duration));
  statusLineX = shortScreen() ? 8 : 16;
  statusLineY = viewHeight - (shortScreen() ? 16 : 32);
}

void showCentredMessage(const char* text) {
  copyLine(centredLineText, sizeof centredLineText, text);
  // A line longer than 40 cells starts left of the screen and is clipped.
  const int32_t n = int32_t(std::strlen(centredLineText));
  const int32_t halfCell = shortScreen() ? 4 : 8;
  chatX = (kLineCells - n) * halfCell;
  chatY = viewHeight - (shortScreen() ? 136 : 272);
  centredLineEnd = float(gameClock + double(kCentredLineTime));
}

void clearTextLines() {
  statusLineText[0] = 0;
  centredLineText[0] = 0;
  statusLineEnd = 0.0f;
  centredLineEnd = 0.0f;
}

void drawTextLines() {
  const double clock = gameClock;
  if (clock < double(statusLineEnd))
    drawBitmapText(statusLineText, statusLineX, statusLineY, overlayFont, nullptr, kTextKeyed);
  if (clock < double(centredLineEnd))
    drawBitmapText(centredLineText, chatX, chatY, overlayFont, nullptr, kTextKeyed);
  if (demoPlaying && gameClockHasBits(kDemoBlinkBit))
    drawBitmapText("DEMO", viewRect[0], viewRect[1], overlayFont, nullptr, kTextKeyed);
  if (endedThisFrame(statusLineEnd) || endedThisFrame(centredLineEnd)) fullRedrawFrames++;
}

void showWaitingLine(int32_t wait, int32_t) {
  if (ScreenMode != kModePlay) return;
  if (wait == kIpxWaitHostBarrier && viewMode < 0) return;
  const int32_t at = shortScreen() ? 8 : 16;
  drawBitmapText(LanguageStrings[kTextWaiting], at, at, overlayFont, nullptr, kTextKeyed);
  presentViewport();
}
