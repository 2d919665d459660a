// The play screen's key commands. The keys bound in the settings (and the
// pointer buttons and the joystick buttons, which reach the play screen as
// keys 1, 2 and 256..259) become commands through the key bindings and act
// on the local player and the play screen: the motion inputs, fire, the
// weapons and items, the form change, the camera views, the map, the
// display, the radar range, the view size and gamma, the shadows, the
// locks, chat, screenshots, pause, respawn, restart and Quit. Also here:
// the chat line's editor and the screenshot writer.
#pragma once

#include <cstddef>
#include <cstdint>

// The chat line: the prompt (the local player's display name and "- ")
// and what is typed after it, 39 characters at most.
constexpr size_t kChatBufferBytes = 40;
extern char chatBuffer[kChatBufferBytes];
extern int32_t chatCursor;        // length so far
extern int32_t chatPromptLength;  // where the typed text begins
extern uint8_t chatFresh;         // the next key measures the prompt first
extern uint8_t chatHasText;       // a letter or digit was typed
// chatActive (world/play.h): while 1 every key goes to the editor.

// Screenshots taken this run; the next is "screen<count>.bmp".
extern int32_t screenshotCounter;

// The vertical rate of the Up and Down keys outside the air form.
constexpr float kHeldVerticalRate = 0.1f;

// Radar ranges: the first at every level start, doubled up to the last.
constexpr float kRadarRangeNearest = 0.84375f;
constexpr float kRadarRangeFarthest = 6.75f;

// modifiers: the ModifierBits (4 Shift, 8 Ctrl); player: the local player's
// index. A key is ignored for a player out of play, destroyed in a
// single-player game (a network game still takes Respawn), or flying out
// of its stage; while chat is active it edits the line; while paused only
// Pause acts, and only in a single-player game.
void playKeyDown(int32_t key, uint32_t modifiers, int32_t player);
// Ends the held commands: fire, the alternative control, up and down, the
// turn and the thrust.
void playKeyUp(int32_t key, uint32_t modifiers, int32_t player);

// One key of the chat line: backspace stops at the prompt; Return sends the
// line (when something was typed) and ends the chat, Escape ends it
// without sending; space, 0..9 and A..Z are appended below 39 characters;
// every other key is ignored. Places the line centred and returns its x.
int32_t editChatLine(int32_t key);

// Writes the viewport raster as a 24-bit Windows bitmap through the
// engine's palette, the bottom row first. A file that cannot be opened is
// skipped. 1 when written.
int32_t saveScreenshot(const char* fileName);

// The screen position of a chat line of length characters, centred as a
// line of 40 cells, into chatX and chatY.
void placeChatLine(int32_t length);
