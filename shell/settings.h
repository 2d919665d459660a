// The settings file "lantern.ini": the player's choices, read first thing at
// start-up and written back last, in a section "[fjord]".
//
//   [fjord]
//   video= video
//   language= 1
//   keymap= 0 29 37 ... (the 260 key bindings, fixed ones as 128 + command)
//   gamma= 1.300000
//   joystick= 0 0 0.000000 0 0 0.000000
//   HighQualityVideo= 0
//   settings= 1 2 1 0 3 95 127 0 0 5 320
//   name= Player
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr const char* kSettingsFileName = "lantern.ini";
// Longest line the reader takes; the rest of a longer line is passed over.
constexpr size_t kSettingsLineLength = 2047;
// The video directory holds one word of at most kVideoDirectorySize - 1
// characters; a longer "video=" value is refused.
constexpr size_t kVideoDirectorySize = 128;
constexpr size_t kPlayerNameSize = 32;

// Kept and written back; nothing else reads them.
struct JoystickSettings {
  int32_t word0;
  int32_t word1;
  float real0;
  int32_t word2;
  int32_t word3;
  float real1;
};

extern char videoDirectory[kVideoDirectorySize];
extern JoystickSettings joystickSettings;
extern int32_t highQualityVideo;  // 0..1: videos from the video directory itself
extern int32_t difficulty;        // 0..2
extern int32_t inputDevice;       // InputDevice: 0 keyboard, 1 joystick, 2 mouse
extern uint8_t show3dMarkers;     // 0..1
extern uint8_t shadowsOn;         // 0..1
extern uint8_t detailLevel;       // 0..5
extern int32_t musicVolume;       // 0..127
extern int32_t effectsVolume;     // 0..127
extern uint8_t noCreatures;       // 0..1: no creatures in network games
extern int32_t versusGame;        // 0..1: network games played to a score limit
extern int32_t scoreLimit;        // 5..30
extern int32_t renderWidth;       // 320 or 640
// Reset by readSettings, never stored in the file; the play screen changes it.
extern float viewSize;

// What the settings need of the layers above the shell (the player names and
// the front end's application of the settings). Those layers install their
// operations at start-up; until then the stand-ins of shell/standins.h keep
// the values.
struct SettingsHandlers {
  void (*setPlayerName)(int32_t slot, const char* name);
  // The local player's display name (the name of no player), cut to size.
  void (*getLocalPlayerName)(char* out, size_t size);
  void (*applySettings)();
};
extern SettingsHandlers settingsHandlers;

// Every default, then what "lantern.ini" holds; loads the language, sets the
// local player's name and applies the settings. Returns 1.
int32_t readSettings();
// Writes the whole section to "lantern.ini": 1 when every line was written.
// The new file ("lantern.ini.new" beside it) replaces the old one only when
// it is complete, so a failed write leaves the old settings as they were. A
// file the program may not write is left alone (0); a symbolic link is
// written through to its target; the old file's permissions are kept.
int32_t writeSettings();

// readSettings' steps: the defaults, and the reading of an open file, which
// returns 1 when it read a name.
void setDefaultSettings();
int32_t readSettingsStream(FILE* file);
// writeSettings' lines into an open text file: 1 when all were written.
int32_t writeSettingsStream(FILE* file);

// Splits source at blanks, tabs, CR and LF and writes the words into
// destination (size bytes) joined by single blanks, with no blank at either
// end; no words give an empty text. Destination may be source. A result that
// would not fit is cut to size - 1 characters.
char* joinTokens(char* destination, const char* source, size_t size);
