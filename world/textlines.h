// The play screen's timed text lines, drawn with the bitmap font over the
// view each frame: the status line at the bottom left (game messages,
// pick-ups, warnings, lines from the host) and the centred line above the
// bottom centre (a chat line from another player); the blinking "DEMO"
// while a demo plays; and the network waiting line.
#pragma once

#include <cstdint>

// The status line: up to 63 characters.
constexpr int32_t kStatusLineBytes = 64;
extern char statusLineText[kStatusLineBytes];
extern float statusLineEnd;  // game time
extern int32_t statusLineX, statusLineY;
// The centred line: up to 51 characters, shown for 30 units at chatX,
// chatY, where the chat line being typed is drawn too.
constexpr int32_t kCentredLineBytes = 52;
constexpr float kCentredLineTime = 30.0f;
extern char centredLineText[kCentredLineBytes];
extern float centredLineEnd;
extern int32_t chatX, chatY;

// Shows the text (cut to 63 characters) on the status line for duration
// game units; a sample of 0 or more is played (with sound on). A line that
// was still showing is replaced and the screen around the view repainted
// once.
void addStatusMessage(const char* text, float duration, int32_t sample);
// Shows the text (cut to 51 characters) on the centred line for 30 units,
// centred as a line of 40 cells.
void showCentredMessage(const char* text);
// Both lines cleared (a new level).
void clearTextLines();

// The view's text step, into the viewport raster with the play screen's
// font, keyed: the lines while the clock is before their end times, and
// "DEMO" at the view's top-left corner while a demo plays in frames where
// trunc(clock) has bit 1 set. A line that ended during this frame adds one
// repaint of the screen around the view.
void drawTextLines();

// The transport's waiting line (text 223 at (8, 8), or (16, 16) on screens
// other than 200 lines) drawn and shown in Play mode, for the host's wait
// only outside the map screen.
void showWaitingLine(int32_t wait, int32_t turn);
