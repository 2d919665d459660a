// Levels and level loading: the play world's set-up, the loading of a level
// in a counting pass and a loading pass over its steps (palette, textures,
// sounds, overlays, geometry, terrain, backdrop, music) with the loading
// bar and the briefing, the level reset, the start of play and the release
// of it all.
//
// A second load while a level is loaded keeps what the new level shares
// with the old one: the terrain set's textures, the language's voices, the
// overlays of the same screen height and the families already loaded.
#pragma once

#include <cstdint>

#include "engine/kv.h"

// ---------------------------------------------------------------------------
// The campaign
// ---------------------------------------------------------------------------

struct LevelSequence {
  int32_t count;
  int32_t levels[2];
};
extern const LevelSequence levelSequence;

extern const int32_t availableLanguages[1];
bool isLanguageAvailable(int32_t language);

// ---------------------------------------------------------------------------
// State of level life
// ---------------------------------------------------------------------------

extern int32_t loadedLanguageSounds;  // 0 for none
extern int32_t overlayHeight;         // the screen height the overlays are for, -1 none
extern int32_t backdropHeight;        // likewise for the backdrop
extern uint8_t depthCueWorld;         // worlds 1, 4 and 7

struct LoadingBar {
  int32_t count;
  int32_t total;  // 0: no bar
  int32_t x, y, width, height;
  KvRaster* raster;  // the full bar
};
extern LoadingBar loadingProgress;

// The level's scene, its light and shared material, the backdrop and grid
// clumps, the "hangar" texture of secret areas seen from inside.
extern KvScene* levelScene;
extern KvLight* levelLight;
extern KvMaterial* levelMaterial;
extern KvClump* backdropClump;
extern KvClump* gridClump;
extern KvTexture* hangarTexture;
// The play screen's font (the overlay picture).
extern KvRaster* overlayFont;
// Clump vertex indices 1..256 for the families' vertex animation.
extern int32_t vertexIndexTable[256];

// A terrain cell's shadow record: the shadow frame that stamped it, the
// codes of its two triangles and the head of each one's list of shadows;
// one zeroed block holds those of the 64 by 64 real cells while a level is
// set up.
struct ShadowEntry;
struct CellShadow {
  uint32_t frame;
  uint16_t codes[2];
  ShadowEntry* entries[2];
};
extern CellShadow* cellShadows;

// The flags of initPlay.
enum : int32_t {
  kCarryEquipment = 1,
  kRestartLevel = 4,
  kShowBriefing = 8,
};

// A loading job of fewer steps than this shows no loading screen unless
// the briefing is asked for.
constexpr int32_t kLoadingScreenSteps = 20;

// ---------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------

// Loads the level and returns the screen mode to enter: LevelReady after
// the briefing screen (flag 8 in a single-player game), else Play. A level
// outside the table is refused: nothing changes and no mode follows (-1).
int32_t initPlay(int32_t level, int32_t flags);
// Fades in (taking no game time), notes the level's start time and returns
// the Play mode.
int32_t startPlay();
// releaseLevel; the play screen's leave handler. Returns 1.
int32_t releaseplay();
// Releases the loaded level; nothing when none is loaded. Returns 1.
int32_t releaseLevel();
// The entry's reset of level state: no level current or loaded, and no
// slot saved to yet.
void resetLevelState();

// The play world's set-up when no level is loaded: 1, or 0 when the scene
// or its light cannot be made (loading goes on regardless).
int32_t playSetUp();
// The start values of a level: the counters, the view mode, the flash and
// the grid.
void resetLevelPlayState();

// The carry-over of the local player between levels: its weapon, item
// slot, score bonus, hit points and status kept aside while a level is
// loaded, and given back with flag 1 after the reset. The carried
// collectables come back into use as carried objects; the groups that are
// not carried over (the towed beacon, the humans) and, on levels 15 to 17,
// the bridge group are emptied in the kept copy before it is copied back,
// so that no slot points at a record the reset has taken out of use.
void saveLocalPlayer();
void restoreLocalPlayer(int32_t level);

// The names of the loading steps, passed to traceMarkerHook (tests and
// diagnostics read them; null: nothing).
void traceMarker(const char* step);
extern void (*traceMarkerHook)(const char* step);

// Adds steps to the loading count; with draw set and a total set, redraws
// the bar and pumps the window messages other than input.
void advanceLoadingBar(int32_t steps, int32_t draw);

// The loading passes of the overlays and of the terrain, backdrop and
// music (pass 0 counts, 1 loads).
void loadOverlays(int32_t pass);
void releaseOverlays();
void loadTerrainBackdropAndMusic(int32_t level, int32_t pass);
// The terrain of the loaded level: waterfalls out of use, the secret areas,
// the backdrop and the terrain textures.
void releaseTerrain();

// A palette fade started earlier, run to its end at once: the clock is
// peeked between steps, and a step is never shorter than this, so that the
// fade ends however slowly the clock moves (a headless clock stands still).
constexpr float kShortestFadeStep = 0.05f;
void runPaletteFadeToEnd();
