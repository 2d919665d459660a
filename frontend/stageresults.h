// The stage-results screen (screen mode 3): what a finished stage earned.
//
// In a single-player game five figures are counted up into the local
// player's total score, a step at most each time unit with a click; when the
// player's game is over the total enters the high-score table under a name
// the player types, and the player is asked whether to play the stage again.
// In a network game the players are ranked by the humans their team
// delivered, and the first key or button ends the network game. The screen
// then goes on to the next level of the campaign, to the same level again,
// or to the closing video, after which the program ends.
//
// "ISTAGE8.KVB" holds the screen: the palette sub-chunk first, then section
// 50 (for views below 400 lines) and section 100 (for the others), each a
// background picture of the virtual screen's size and the font strip, and
// after both section 309 with the click (sample slot 9). Each is searched
// forward, so the order is required; a missing one is reported on standard
// error and the screen runs without it.
//
// Coordinates of the layout are those of a 200-line screen, doubled on every
// other height, from the virtual screen's origin.
#pragma once

#include <cstdint>

#include "engine/kv.h"

inline constexpr const char* kStageResultsFile = "ISTAGE8.KVB";
inline constexpr const char* kClickSampleName = "click4.sb";
constexpr int32_t kClickSlot = 9;
// The next level when the campaign is over.
constexpr int32_t kNoNextLevel = 18;

enum StageResultsPhase : int32_t {
  kPhaseStart = 0,
  kPhaseStageScore = 1,  // 1 to 4: the first four figures in turn
  kPhaseTimeBonus = 2,
  kPhaseQuotaBonus = 3,
  kPhaseHealthBonus = 4,
  kPhaseSurplus = 5,  // the surplus humans, counted but not added
  kPhaseSkip = 6,     // a key or button: the rest of the tally at once
  kPhasePrompt = 7,
  kPhaseInsert = 8,  // the total into the high-score table
  kPhaseNameEntry = 9,
  kPhaseTable = 10,
  kPhaseReplayQuestion = 11,
  kPhaseFinish = 12,
};

// The figures in tally order; the first four go into the player's total.
enum StageFigure : int32_t {
  kFigureStageScore,
  kFigureTimeBonus,
  kFigureQuotaBonus,
  kFigureHealthBonus,
  kFigureSurplus,
  kFigureCount,
};

struct TallyFigure {
  int32_t toCount;  // still to count, never below 0
  int32_t shown;
};

// The screen's state, kept from one visit to the next.
struct StageResults {
  int32_t level;      // the level just played
  int32_t nextLevel;  // kNoNextLevel when the campaign is over
  TallyFigure figures[kFigureCount];
  int32_t phase;
  int32_t editedEntry;   // the high-score entry being named, -1 none
  uint8_t replayAnswer;  // 1: play the stage again
  KvRaster* background;
  KvRaster* font;
};
extern StageResults stageResults;

// The level load and the closing video the screen ends with: the world's
// initPlay and playClosingVideo, unless a test puts others in their place.
struct StageResultsExits {
  int32_t (*initPlay)(int32_t level, int32_t flags);
  int32_t (*playClosingVideo)();
};
extern StageResultsExits stageResultsExits;
// The flags of the level loads: the level again (loading screen, briefing
// and a fresh start), and the next level (the same, carrying the player's
// equipment).
constexpr int32_t kReplayFlags = 12;
constexpr int32_t kNextLevelFlags = 13;

// Fills row 3 of the screen-mode handlers.
void installStageResults();
// The front end's hook into the play screen: the stage's end enters here.
void installFrontEnd();

// Prepares the screen for the level just ended and returns mode 3; the
// caller sets it and sends it a resize.
int32_t enterStageResults(int32_t level);
// The mode-3 handlers (the resize gets the virtual screen's rectangle).
void stageResultsResize(int32_t x, int32_t y, int32_t width, int32_t height);
void stageResultsLeftButtonDown(float x, float y, uint32_t modifiers, int32_t player);
void stageResultsRightButtonDown(float x, float y, uint32_t modifiers, int32_t player);
void stageResultsKeyDown(int32_t key, uint32_t modifiers, int32_t player);
void stageResultsFrame();
void stageResultsLeave();
// Fades out and goes on: the level again, the next level or the closing
// video.
void finishStageResults();

// The level after this one in the campaign; kNoNextLevel when it is the
// last there or not in it.
int32_t nextLevelAfter(int32_t level);
// The time bonus of a stage that took elapsed units of its bonus time: for
// r = 1 - elapsed / bonusTime (in double, kept as a float, at most 1),
// 1000 + trunc(r x 1000) when r is above 0, else 0. A bonus time that is
// not above 0, or not finite, gives none.
int32_t timeBonusFor(double elapsed, float bonusTime);
// trunc(floor(health)) x 10; none for a health that is not above 0 (or not
// finite), and held to the integer range.
int32_t healthBonusFor(float health);
// One step of a figure's count: 100 while at least 500 are left, 10 while
// at least 10, else 1, moved from toCount to shown and added to total; with
// sound on, the click. Nothing when nothing is left to count.
void tallyScoreStep(int32_t* toCount, int32_t* shown, uint32_t* total);
// Players 0 .. playerCount - 1 by the humans their team delivered (a signed
// byte), most first; equal counts keep player order. Returns the count.
int32_t rankPlayers(int32_t order[8]);

// The text with its blanks joined, centred across the view at y, in the
// screen's font.
void drawCentredText(const char* text, int32_t y);
// One opaque copy of a rectangle; a destination in the viewport raster is
// given in virtual-screen coordinates. Nothing when either raster is
// missing.
void drawIcon(KvRaster* source, KvRaster* destination, int32_t sourceX, int32_t sourceY, int32_t x,
              int32_t y, int32_t width, int32_t height);
