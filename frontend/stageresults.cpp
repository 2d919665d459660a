// The stage-results screen: entry, figures, phases, layout and exit.
#include "frontend/stageresults.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frontend/highscores.h"
#include "world/playstandins.h"
#include "shell/clock.h"
#include "shell/entry.h"
#include "shell/gamma.h"
#include "shell/language.h"
#include "shell/modes.h"
#include "shell/screen.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "shell/transport.h"
#include "shell/video.h"
#include "world/bitmaptext.h"
#include "world/cities.h"
#include "world/datafile.h"
#include "world/leveldesc.h"
#include "world/levels.h"
#include "world/levelsounds.h"
#include "world/lighting.h"
#include "world/play.h"
#include "world/players.h"

// Drives the results screen as a phase machine whose state lives in stageResults.
// enterStageResults loads the pictures, works out the figures and sets the first phase; from then
// on stageResultsFrame redraws the screen and lets stepPhase advance it, while keys and buttons
// mostly just set another phase for a later frame to act on. The tally adds straight into the
// local player's scoreBonus, which insertTotal then offers to the high-score table. That table is
// read on entry and written back in stageResultsLeave. finishStageResults ends the visit and picks
// the mode that follows from the replay answer, the player's state and the next level.
StageResults stageResults = {0, kNoNextLevel, {}, kPhaseStart, -1, 0, nullptr, nullptr};
StageResultsExits stageResultsExits = {initPlay, playClosingVideo};

namespace {

// Language texts of the screen.
enum : int32_t {
  kTextNobody = 75,
  kTextTotalScore = 76,
  kTextStageScore = 77,
  kTextTimeBonus = 78,
  kTextQuotaBonus = 79,
  kTextHealthBonus = 80,
  kTextAnonymous = 81,
  kTextHighScores = 83,
  kTextResults = 84,
  kTextPlayAgain = 155,
  kTextYesNo = 156,
  kTextSurplusHumans = 157,
  kTextYes = 160,
  kTextContinue = 163,
};
// Game key codes of the name entry.
enum : int32_t {
  kKeyBackspace = 8,
  kKeyEnter = 13,
  kKeySpace = 32,
  kKeyMinus = 189,
  kKeyFullStop = 190,
};
constexpr float kFadeIn = 3.0f;
constexpr float kFadeOut = 6.0f;
constexpr int32_t kClickImportance = 32;
constexpr int32_t kClickVolumePan = 64;
constexpr int32_t kScoreDigits = 8;
constexpr int32_t kQuotaBonus = 1000;

// Only a height of exactly 200 keeps the layout's own numbers; on 480 lines at(30) gives 60.
bool shortScreen() { return viewHeight == 200; }
// A layout number of the 200-line screen on this one.
int32_t at(int32_t value) { return shortScreen() ? value : value * 2; }

struct Origin {
  int32_t x, y;
};
Origin origin() {
  Origin o = {0, 0};
  getVirtualScreenRect(&o.x, &o.y, nullptr, nullptr);
  return o;
}

// trunc(gameClock) AND 4: four units on, four off.
bool blinkOn() {
  const double t = std::trunc(gameClock);
  if (!std::isfinite(t)) return false;
  // fmod keeps the sign of the clock, so a negative remainder is moved up by 8: -3 becomes 5,
  // which is on, just as -3 AND 4 is 4. Staying in double avoids converting a clock too large for
  // an integer.
  double m = std::fmod(t, 8.0);
  if (m < 0.0) m += 8.0;
  return m >= 4.0;
}

// Compares the clock before this frame with the clock now: at 10.2 with a delta of 0.5 it goes
// from 9 to 10, a new unit. A frame that spans several units still reports one, so it makes one
// tally step.
bool newTimeUnit() { return std::trunc(gameClock - double(frameDelta)) != std::trunc(gameClock); }

PlayerObject* localPart() {
  GameObject* p = localPlayer();
  return p ? asPlayer(p) : nullptr;
}

// The total the tally adds to: the local player's, or a scratch one when
// there is no player record.
uint32_t* scoreTotal() {
  // Static, so the returned pointer stays valid and the steps of a tally add up from frame to
  // frame.
  static uint32_t none = 0;
  PlayerObject* f = localPart();
  return f ? &f->scoreBonus : &none;
}

void drawText(const char* text, int32_t x, int32_t y) {
  drawBitmapText(text, x, y, stageResults.font, viewportRaster, kTextKeyed);
}

void drawNumber(const char* format, int32_t value, int32_t x, int32_t y) {
  char text[24];
  std::snprintf(text, sizeof text, format, int(value));
  drawText(text, x, y);
}

void drawScore(int32_t value, int32_t x, int32_t y) {
  char text[24];
  // The precision pads with zeros, so 1250 appears as 00001250; a longer value is not cut.
  std::snprintf(text, sizeof text, "%.*d", int(kScoreDigits), int(value));
  drawText(text, x, y);
}

void showWholeView() {
  if (viewportCamera) KvInvalidateCamera(viewportCamera);
  presentViewport();
}

// Comes before the text in each frame past the fade, so a phase has to redraw whatever it wants to
// keep on show.
void drawBackground() {
  if (!beginViewportUpdate()) return;
  if (viewportCamera) KvClearCameraViewport(viewportCamera);
  endViewportUpdate();
}

// Covers cells character cells of the line at (x, y) of the layout with the
// background's own: the blink's off half.
void coverCells(int32_t x, int32_t y, int32_t cells) {
  // Source and destination get the same layout position because the picture is as large as the
  // virtual screen; drawIcon adds the origin to the destination alone. Two cells from x = 20 cover
  // 20 to 35, which leaves the names at 40 untouched.
  for (int32_t c = 0; c < cells; c++)
    drawIcon(stageResults.background, viewportRaster, at(x + 8 * c), at(y), at(x + 8 * c), at(y),
             at(8), at(8));
}

void drawScorePanel() {
  const Origin o = origin();
  struct Line {
    int32_t y, text, value;
    bool digits;
  };
  const TallyFigure* f = stageResults.figures;
  // Built anew for each frame, after stepPhase has run, so the total and the figure being counted
  // change together.
  const Line lines[] = {
      {20, kTextTotalScore, int32_t(*scoreTotal()), true},
      {60, kTextStageScore, f[kFigureStageScore].shown, true},
      {80, kTextTimeBonus, f[kFigureTimeBonus].shown, true},
      {100, kTextQuotaBonus, f[kFigureQuotaBonus].shown, true},
      {120, kTextHealthBonus, f[kFigureHealthBonus].shown, true},
      {160, kTextSurplusHumans, f[kFigureSurplus].shown, false},
  };
  for (const Line& l : lines) {
    drawText(LanguageStrings[l.text], o.x + at(20), o.y + at(l.y));
    if (l.digits)
      drawScore(l.value, o.x + at(200), o.y + at(l.y));
    else
      drawNumber("%d", l.value, o.x + at(200), o.y + at(l.y));
  }
}

// The tenth line falls at 30 + 16 x 9 = 174, which keeps the prompt's line at 190 free.
int32_t tableLine(int32_t k) { return 30 + 16 * k; }

void drawTable() {
  const Origin o = origin();
  drawText(LanguageStrings[kTextHighScores], o.x + at(120), o.y + at(10));
  for (int32_t k = 0; k < kHighScoreEntries; k++) {
    const int32_t y = o.y + at(tableLine(k));
    drawNumber("%2d", k + 1, o.x + at(20), y);
    drawText(highScoreTable[k].name, o.x + at(40), y);
    drawScore(highScoreTable[k].score, o.x + at(200), y);
    // The rank is drawn first and then hidden in the off half of the blink. editedEntry keeps its
    // value after the name is finished, so the new entry goes on blinking in the table phase.
    if (k == stageResults.editedEntry && !blinkOn()) coverCells(20, tableLine(k), 2);
  }
}

void drawNameCursor() {
  const int32_t k = stageResults.editedEntry;
  if (k < 0 || k >= kHighScoreEntries || !blinkOn()) return;
  const Origin o = origin();
  // The width is measured in screen pixels, so it is added below without going through at().
  const int32_t w =
      drawBitmapText(highScoreTable[k].name, 0, 0, stageResults.font, viewportRaster, kTextMeasure);
  drawText("_", o.x + at(40) + w, o.y + at(tableLine(k)));
}

void drawRanking() {
  const Origin o = origin();
  drawText(LanguageStrings[kTextResults], o.x + at(120), o.y + at(10));
  int32_t order[8];
  const int32_t count = rankPlayers(order);
  for (int32_t n = 0; n < count; n++) {
    const int32_t line = tableLine(n);
    const int32_t y = o.y + at(line);
    PlayerObject* f = playerObject(order[n]);
    char name[kPlayerNameSize];
    standInGetPlayerDisplayName(f ? &f->object : nullptr, name, sizeof name);
    drawNumber("%d", n + 1, o.x + at(20), y);
    drawText(name, o.x + at(40), y);
    drawNumber("%d", f ? int8_t(f->teamDelivered) : 0, o.x + at(240), y);
    // One cell is enough here: rankPlayers returns at most 8 players, so the rank is a single
    // digit.
    if (order[n] == localPlayerIndex && !blinkOn()) coverCells(20, line, 1);
  }
}

// One tally phase of the first four figures: a step in each new time unit
// until nothing is left, then the next phase.
void tallyPhase(int32_t figure) {
  TallyFigure& f = stageResults.figures[figure];
  if (f.toCount <= 0) {
    // Relies on the phase numbers being consecutive: after the health bonus, 4, comes the surplus,
    // 5. A figure with nothing to count costs one frame.
    stageResults.phase++;
    return;
  }
  if (newTimeUnit()) tallyScoreStep(&f.toCount, &f.shown, scoreTotal());
}

// Counts a single human per time unit however many are left, without a click and without touching
// the total.
void countSurplus() {
  TallyFigure& f = stageResults.figures[kFigureSurplus];
  if (f.toCount <= 0) {
    stageResults.phase = kPhasePrompt;
    return;
  }
  if (newTimeUnit()) {
    f.toCount--;
    f.shown++;
  }
}

// Works from any point of the tally, because toCount and shown together make up the whole figure.
// With 300 of 1250 already shown, the remaining 950 goes to the total and shown becomes 1250.
// Zeroing toCount keeps the rest from being added twice.
void skipTally() {
  uint32_t* total = scoreTotal();
  for (int32_t i = 0; i < kFigureCount; i++) {
    TallyFigure& f = stageResults.figures[i];
    if (i != kFigureSurplus) *total += uint32_t(f.toCount);
    f.shown += f.toCount;
    f.toCount = 0;
  }
  stageResults.phase = kPhasePrompt;
}

void insertTotal() {
  PlayerObject* f = localPart();
  // A player still in the game keeps the total for later levels, so it does not enter the table
  // yet; with the answer at 0, finishStageResults goes on to the next level or the closing video.
  // With no player record, the scratch total is offered to the table instead.
  if (f && f->object.state != kPlayerOut) {
    stageResults.replayAnswer = 0;
    stageResults.phase = kPhaseFinish;
    return;
  }
  const int32_t k = insertHighScore(int32_t(*scoreTotal()));
  stageResults.editedEntry = k;
  // An index of -1 means the total did not make the table, which is then shown without asking for
  // a name.
  stageResults.phase = k < 0 ? kPhaseTable : kPhaseNameEntry;
}

// One frame of the single-player screen's phase.
void stepPhase() {
  const Origin o = origin();
  switch (stageResults.phase) {
    case kPhaseStart:
      // Gives the panel one frame with its figures still at zero before the counting begins.
      stageResults.phase = kPhaseStageScore;
      break;
    case kPhaseStageScore:
    case kPhaseTimeBonus:
    case kPhaseQuotaBonus:
    case kPhaseHealthBonus:
      // The subtraction needs phases 1 to 4 and the first four figures in the same order: phase 3
      // gives figure 2, the quota bonus.
      tallyPhase(stageResults.phase - kPhaseStageScore);
      break;
    case kPhaseSurplus:
      countSurplus();
      break;
    case kPhaseSkip:
      skipTally();
      break;
    case kPhasePrompt:
      if (blinkOn()) drawCentredText(LanguageStrings[kTextContinue], o.y + at(190));
      break;
    case kPhaseInsert:
      insertTotal();
      break;
    case kPhaseNameEntry:
      drawNameCursor();
      drawTable();
      break;
    case kPhaseTable:
      drawTable();
      if (blinkOn()) drawCentredText(LanguageStrings[kTextContinue], o.y + at(190));
      break;
    case kPhaseReplayQuestion:
      drawCentredText(LanguageStrings[kTextPlayAgain], o.y + at(80));
      if (blinkOn()) drawCentredText(LanguageStrings[kTextYesNo], o.y + at(100));
      break;
    default:
      break;
  }
}

// The table has been seen: an exit flight goes straight on, anything else
// is asked whether to play again.
void leaveTable() {
  PlayerObject* f = localPart();
  if (f && f->endSequence) {
    stageResults.replayAnswer = 0;
    stageResults.phase = kPhaseFinish;
  } else {
    stageResults.phase = kPhaseReplayQuestion;
  }
}

void editName(int32_t key) {
  const int32_t k = stageResults.editedEntry;
  if (k < 0 || k >= kHighScoreEntries) return;
  HighScoreEntry& entry = highScoreTable[k];
  const size_t length = std::strlen(entry.name);
  // Zero stands for a key that types nothing, which leaves it to the backspace and Enter tests
  // below.
  char c = 0;
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9') || key == kKeySpace)
    c = char(key);
  else if (key == kKeyMinus)
    c = '-';
  else if (key == kKeyFullStop)
    c = '.';
  if (c != 0) {
    // No terminator is written, since the bytes after the name are already zero: setHighScoreName
    // clears the whole buffer and backspace puts a zero back. The last index used is 15, well
    // inside the 20 bytes.
    if (length < size_t(kHighScoreNameLength)) entry.name[length] = c;
  } else if (key == kKeyBackspace) {
    if (length > 0) entry.name[length - 1] = 0;
  } else if (key == kKeyEnter) {
    if (length == 0) setHighScoreName(entry, LanguageStrings[kTextAnonymous]);
    stageResults.phase = kPhaseTable;
  }
}

void buttonDown() {
  switch (stageResults.phase) {
    case kPhaseStart:
    case kPhaseStageScore:
    case kPhaseTimeBonus:
    case kPhaseQuotaBonus:
    case kPhaseHealthBonus:
    case kPhaseSurplus:
      // The work is left to the next frame, where stepPhase calls skipTally. In a network game
      // stepPhase does not run, so the phase stays at kPhaseStart until this value tells
      // stageResultsFrame to end the ranking.
      stageResults.phase = kPhaseSkip;
      break;
    case kPhasePrompt:
      stageResults.phase = kPhaseInsert;
      break;
    case kPhaseTable:
      leaveTable();
      break;
    case kPhaseReplayQuestion:
      // A button counts as no; a replay takes the right key. Name entry has no case here, so
      // buttons do nothing there and Enter is needed to finish.
      stageResults.replayAnswer = 0;
      stageResults.phase = kPhaseFinish;
      break;
    default:
      break;
  }
}

// The screen's pictures and click from its file; each that is missing is
// reported and the screen goes on without it.
void loadScreenData() {
  uint8_t palette[kPaletteBytes];
  if (readPaletteChunk(dataStream, palette))
    fadePaletteTo(kFadeIn, palette, 1);
  else
    std::fprintf(stderr, "%s: no palette\n", kStageResultsFile);
  if (enterDataSection(viewHeight < 400 ? kPicturesLowSection : kPicturesHighSection)) {
    const ErrorGuard guard;
    // Read one after the other from the stream, so the background has to precede the font in both
    // sections.
    stageResults.background = readImageChunk(dataStream);
    stageResults.font = readImageChunk(dataStream);
    if (!stageResults.background || !stageResults.font) guard.settle();
  }
  if (!stageResults.background) std::fprintf(stderr, "%s: no background\n", kStageResultsFile);
  if (!stageResults.font) std::fprintf(stderr, "%s: no font\n", kStageResultsFile);
  if (soundOn()) {
    const ErrorGuard guard;
    if (!loadSoundSample(kClickSampleName, kClickSlot, effectsVolume, kSampleRate,
                         kSampleTypeEffect, kClickVolumePan, 1)) {
      guard.settle();
      std::fprintf(stderr, "%s: no click sample\n", kStageResultsFile);
    }
  }
}

void destroyScreenRasters() {
  if (stageResults.background) destroyRaster(stageResults.background);
  if (stageResults.font) destroyRaster(stageResults.font);
  // Clearing the pointers lets this run on entry as well as on leaving without destroying a raster
  // twice.
  stageResults.background = stageResults.font = nullptr;
}

int32_t clampedScore(uint32_t score) {
  // Without the limit a score above the signed range would turn negative, and tallyPhase would
  // take it as nothing left to count.
  return score > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(score);
}

}  // namespace

void installStageResults() {
  ScreenModeHandlers& row = screenModeHandlers[kModeStageResults];
  // Resets the whole row first, so no handler set earlier remains in a slot that is not filled
  // below.
  row = ScreenModeHandlers{};
  row.resize = stageResultsResize;
  row.leftButtonDown = stageResultsLeftButtonDown;
  row.rightButtonDown = stageResultsRightButtonDown;
  row.keyDown = stageResultsKeyDown;
  row.frame = stageResultsFrame;
  row.leave = stageResultsLeave;
}

void installFrontEnd() { frontEndHooks.enterStageResults = enterStageResults; }

int32_t nextLevelAfter(int32_t level) {
  // Stops at the first match, so a level listed twice is followed by the successor of its first
  // place.
  for (int32_t i = 0; i < levelSequence.count; i++)
    if (levelSequence.levels[i] == level)
      return i + 1 < levelSequence.count ? levelSequence.levels[i + 1] : kNoNextLevel;
  return kNoNextLevel;
}

int32_t timeBonusFor(double elapsed, float bonusTime) {
  // Written as a negated comparison so that a NaN is turned away too.
  if (!(bonusTime > 0.0f) || !std::isfinite(bonusTime)) return 0;
  // 30 units of a bonus time of 120 give r = 0.75 and a bonus of 1750. The bonus does not shrink
  // smoothly to nothing: just inside the time it is still at least 1000, and at exactly the bonus
  // time it is 0.
  float r = float(1.0 - elapsed / double(bonusTime));
  if (r > 1.0f) r = 1.0f;
  // A NaN from the elapsed time passes the upper limit unchanged and ends here as no bonus.
  if (!(r > 0.0f)) return 0;
  return 1000 + int32_t(double(r) * 1000.0);
}

int32_t healthBonusFor(float health) {
  if (!(health > 0.0f) || !std::isfinite(health)) return 0;
  const double whole = std::floor(double(health));
  // The limit is applied before the multiplication: 214748364 x 10 = 2147483640 still fits an
  // int32_t. A health of 87.9 gives 870.
  constexpr double kMost = double(INT32_MAX / 10);
  return int32_t(whole < kMost ? whole : kMost) * 10;
}

void tallyScoreStep(int32_t* toCount, int32_t* shown, uint32_t* total) {
  if (!toCount || !shown || !total || *toCount <= 0) return;
  // The step is never larger than what is left, so the count ends on exactly 0. From 1257 it takes
  // 8 steps of 100 down to 457, 45 of 10 down to 7, then 7 of 1.
  const int32_t step = *toCount >= 500 ? 100 : *toCount < 10 ? 1 : 10;
  *toCount -= step;
  *shown += step;
  *total += uint32_t(step);
  if (soundEnabled) playSample(kClickSlot, -1, kClickImportance);
}

int32_t rankPlayers(int32_t order[8]) {
  // order has room for 8, so a larger player count is cut and a negative one gives an empty
  // ranking.
  const int32_t count = playerCount < 0 ? 0 : playerCount > 8 ? 8 : playerCount;
  auto delivered = [](int32_t player) {
    PlayerObject* f = playerObject(player);
    return f ? int32_t(int8_t(f->teamDelivered)) : 0;
  };
  for (int32_t i = 0; i < count; i++) order[i] = i;
  // Each pass sinks the smallest remaining count to the end. The strict comparison leaves equal
  // counts unswapped, which keeps player order: counts 3, 5, 5 give the order 1, 2, 0.
  for (int32_t pass = 0; pass + 1 < count; pass++)
    for (int32_t j = 0; j + 1 < count - pass; j++)
      if (delivered(order[j]) < delivered(order[j + 1])) {
        const int32_t t = order[j];
        order[j] = order[j + 1];
        order[j + 1] = t;
      }
  return count;
}

void drawCentredText(const char* text, int32_t y) {
  if (!text) return;
  // The language's texts are not ours to change: the blanks are joined in
  // a copy.
  char line[256];
  joinTokens(line, text, sizeof line);
  const int32_t w = drawBitmapText(line, 0, 0, stageResults.font, viewportRaster, kTextMeasure);
  // A text 101 pixels wide on a view of 320 starts at 160 - 50 = 110. y is used as given, so
  // callers add the origin and the scaling themselves.
  drawText(line, viewWidth / 2 - w / 2, y);
}

void drawIcon(KvRaster* source, KvRaster* destination, int32_t sourceX, int32_t sourceY, int32_t x,
              int32_t y, int32_t width, int32_t height) {
  if (!source || !destination) return;
  if (destination == viewportRaster) {
    const Origin o = origin();
    x += o.x;
    y += o.y;
  }
  // endBlit is called just for a blit that began, so a refused one returns here.
  if (!beginBlit(8, source, destination, nullptr, nullptr, 0)) return;
  blitRect(sourceX, sourceY, x, y, width, height);
  endBlit();
}

int32_t enterStageResults(int32_t level) {
  installStageResults();
  stageResults.level = level;
  stageResults.nextLevel = nextLevelAfter(level);
  stageResults.replayAnswer = 0;
  stageResults.editedEntry = -1;
  // Frees what an earlier visit may have left before loadScreenData stores new pointers over it.
  destroyScreenRasters();
  const bool opened = openDataFile(kStageResultsFile) != 0;
  fadePaletteToColour(kFadeIn, 0.0f, 0.0f, 0.0f);
  // The fade to black has to finish before loadScreenData starts the fade up to the screen's own
  // palette.
  runPaletteFadeToEnd();
  if (opened) loadScreenData();

  PlayerObject* f = localPart();
  const bool inPlay = f && f->object.state != kPlayerOut;
  if (f && !inPlay) {
    f->health = 0.0f;
    humansSaved = 0;
    levelStartTime = float(gameClock);
  }
  TallyFigure* figures = stageResults.figures;
  for (int32_t i = 0; i < kFigureCount; i++) figures[i] = TallyFigure{0, 0};
  figures[kFigureStageScore].toCount = f ? clampedScore(f->score) : 0;
  // A player who is out gets none of the bonuses or the surplus; those figures keep the zeros set
  // above, and the stage score alone is counted.
  if (inPlay) {
    figures[kFigureTimeBonus].toCount = timeBonusFor(gameClock - double(levelStartTime), bonusTime);
    figures[kFigureQuotaBonus].toCount = humansSaved >= minSave ? kQuotaBonus : 0;
    figures[kFigureHealthBonus].toCount = healthBonusFor(f->health);
    figures[kFigureSurplus].toCount = surplusHumans > 0 ? surplusHumans : 0;
  }
  stageResults.phase = kPhaseStart;

  // The fill is for a file that cannot be opened. A short file counts as loaded and leaves the
  // entries it lacks as they were.
  if (!loadHighScores(kHighScoreFileName)) fillHighScores(LanguageStrings[kTextNobody]);
  closeDataFile();
  clearScreen(gameColours[kGameBlack]);
  return kModeStageResults;
}

void stageResultsResize(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!viewportCamera) return;
  setViewportRect(viewportCamera, x, y, width, height);
  KvRaster* b = stageResults.background;
  if (b)
    KvSetCameraBackdropViewportRect(viewportCamera, 0, 0, KvGetRasterWidth(b),
                                    KvGetRasterHeight(b));
  // Set even when b is null, which removes any earlier backdrop. The raster must already be
  // loaded, which is why the resize follows enterStageResults.
  KvSetCameraBackdrop(viewportCamera, b);
  drawBackground();
  presentViewport();
}

void stageResultsLeftButtonDown(float, float, uint32_t, int32_t) { buttonDown(); }
void stageResultsRightButtonDown(float, float, uint32_t, int32_t) { buttonDown(); }

void stageResultsKeyDown(int32_t key, uint32_t, int32_t) {
  switch (stageResults.phase) {
    case kPhaseNameEntry:
      editName(key);
      break;
    case kPhaseReplayQuestion: {
      const char* yes = LanguageStrings[kTextYes];
      // Letter keys arrive as capitals, so the language's text must begin with a lower-case letter
      // to match one: 'Y', 89, becomes 121, 'y'. Any key that does not match answers no.
      const int32_t lowered = key >= 'A' && key <= 'Z' ? key + ('a' - 'A') : key;
      stageResults.replayAnswer = yes && yes[0] != 0 && lowered == int32_t(uint8_t(yes[0]));
      stageResults.phase = kPhaseFinish;
      break;
    }
    default:
      buttonDown();  // every other phase takes a key as it takes a button
      break;
  }
}

void stageResultsFrame() {
  if (stepPaletteFade(frameDelta) != 0) {
    showWholeView();
    return;
  }
  drawBackground();
  if (networkGame) {
    drawRanking();
    if (stageResults.phase == kPhaseSkip) {
      // Cleared before finishStageResults, so the level it loads finds a game of one player.
      networkGame = 0;
      playerCount = 1;
      finishStageResults();
      return;
    }
    showWholeView();
    return;
  }
  if (stageResults.phase == kPhaseFinish) {
    // Returns without drawing, because another screen mode has been set by then.
    finishStageResults();
    return;
  }
  stepPhase();
  // Tested after stepPhase has possibly moved the phase on, so the frame that inserts the total
  // draws neither the panel nor the table.
  if (stageResults.phase < kPhaseInsert) drawScorePanel();
  showWholeView();
}

void stageResultsLeave() {
  // Saved on each leave, so a name typed in this visit reaches the file here, and an unchanged
  // table is simply written again.
  saveHighScores(kHighScoreFileName);
  // The camera has to let go of the background before destroyScreenRasters frees it.
  if (viewportCamera) KvSetCameraBackdrop(viewportCamera, nullptr);
  drawBackground();
  presentViewport();
  destroyScreenRasters();
  if (soundOn()) unloadSample(kClickSlot);
}

void finishStageResults() {
  fadePaletteToColour(kFadeOut, 0.0f, 0.0f, 0.0f);
  runPaletteFadeToEnd();
  int32_t mode;
  // The old mode is left before the next one is loaded. The choice below still works, since
  // leaving keeps level, nextLevel and replayAnswer.
  leaveScreenMode();
  if (stageResults.replayAnswer == 1) {
    // A replay drops the surplus humans of this attempt; going on to the next level leaves the
    // number alone.
    surplusHumans = 0;
    mode = stageResultsExits.initPlay(stageResults.level, kReplayFlags);
  } else {
    PlayerObject* f = localPart();
    if (!f || f->object.state == kPlayerOut || stageResults.nextLevel == kNoNextLevel)
      mode = stageResultsExits.playClosingVideo();
    else
      mode = stageResultsExits.initPlay(stageResults.nextLevel, kNextLevelFlags);
  }
  setScreenMode(mode);
  // The resize comes after setScreenMode so that it goes to the new mode, as enterStageResults
  // also expects of its caller.
  routeResize(viewX, viewY, viewWidth, viewHeight);
}
