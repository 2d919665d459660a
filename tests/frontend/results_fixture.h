// The stage results' tests: the program's own start-up on the headless
// back-ends in our sample world (the play tests' fixture) with the stub
// families, the local player in play, and the screen's exits recorded in
// place of the level loads and the closing video. "hiscore.tbl" is removed
// before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/highscores.h"
#include "frontend/stageresults.h"
#include "tests/world/play_fixture.h"
#include "world/cities.h"

// The exits the screen took: "initPlay LEVEL FLAGS" or "closing video".
inline std::vector<std::string> exitsTaken;
inline int32_t recordInitPlay(int32_t level, int32_t flags) {
  exitsTaken.push_back("initPlay " + std::to_string(level) + " " + std::to_string(flags));
  return kModeLevelReady;
}
inline int32_t recordClosingVideo() {
  exitsTaken.push_back("closing video");
  return kModeNone;
}

class ResultsTest : public PlayTest {
 protected:
  void SetUp() override {
    PlayTest::SetUp();
    registerStubFamilies();
    removeTableFiles();
    exitsTaken.clear();
    stageResultsExits = StageResultsExits{recordInitPlay, recordClosingVideo};
    stageResults = StageResults{0, kNoNextLevel, {}, kPhaseStart, -1, 0, nullptr, nullptr};
    for (HighScoreEntry& e : highScoreTable) e = HighScoreEntry{};
    // A player in play at the end of a stage of level 1, with nothing to
    // count but what a test gives it.
    PlayerObject& f = playerPart(0);
    f.object.state = kPlayerAir;
    f.score = 0;
    f.scoreBonus = 0;
    f.health = 0.0f;
    f.endSequence = 0;
    bonusTime = 0.0f;
    minSave = 1;
    humansSaved = 0;
    surplusHumans = 0;
    levelStartTime = float(gameClock);
  }

  void TearDown() override {
    if (ScreenMode == kModeStageResults) leaveScreenMode();
    ScreenMode = kModeNone;
    stageResultsExits = StageResultsExits{initPlay, playClosingVideo};
    screenModeHandlers[kModeStageResults] = ScreenModeHandlers{};
    removeTableFiles();
    PlayTest::TearDown();
  }

  // A stage the player ends in play with every figure to count: a stage
  // score of 1234, a quarter of the bonus time taken (1750), the quota met
  // (1000), a health of 57.9 (570) and the surplus humans given.
  static void endAStageInPlay(uint32_t scoreBonus, int32_t surplus) {
    PlayerObject& f = playerPart(0);
    f.object.state = kPlayerAir;
    f.score = 1234;
    f.scoreBonus = scoreBonus;
    f.health = 57.9f;
    bonusTime = 1200.0f;
    levelStartTime = float(gameClock - 300.0);
    humansSaved = minSave = 3;
    surplusHumans = surplus;
  }

  static void removeTableFiles() {
    std::error_code code;
    std::filesystem::remove_all(kHighScoreFileName, code);
    std::filesystem::remove_all(std::string(kHighScoreFileName) + ".new", code);
  }

  // As the play screen enters the screen: its mode, then the resize. The
  // fade-in is run through, so that the next frame draws.
  static void enterResults(int32_t level) {
    setScreenMode(enterStageResults(level));
    routeResize(viewX, viewY, viewWidth, viewHeight);
    stepPaletteFade(10.0f);
  }

  // One frame of the screen with the clock moved on by delta.
  static void frame(float delta = 1.0f) {
    gameClock += double(delta);
    frameDelta = delta;
    stageResultsFrame();
  }
  // Frames until the phase is reached (at most limit).
  static void framesUntil(int32_t phase, int32_t limit = 2000) {
    for (int32_t i = 0; i < limit && stageResults.phase != phase; i++) frame();
  }
  static void key(int32_t code) { routeKeyDown(code, 0, localPlayerIndex); }
  static void click() { routeLeftButtonDown(0.0f, 0.0f, 0, localPlayerIndex); }

  // The clock set to a whole unit t (the frame that follows adds delta).
  static void clockAt(double t) { gameClock = t; }

  // Pixels of the font's white (palette entry 255) in a band of rows of the
  // viewport raster, and over a rectangle.
  static int32_t whitePixels(int32_t x, int32_t y, int32_t width, int32_t height) {
    uint8_t* p = lockRaster(viewportRaster);
    if (!p) return -1;
    const int64_t stride = KvGetRasterStride(viewportRaster);
    int32_t n = 0;
    for (int32_t j = y; j < y + height; j++)
      for (int32_t i = x; i < x + width; i++) n += p[j * stride + i] == 255;
    unlockRaster(viewportRaster, p);
    return n;
  }

  // A table of scores 1000, 900, ... 100 under names "E0" ... "E9".
  static void fillTestTable() {
    for (int32_t k = 0; k < kHighScoreEntries; k++) {
      setHighScoreName(highScoreTable[k], std::string{'E', char('0' + k)}.c_str());
      highScoreTable[k].score = 1000 - 100 * k;
    }
  }
};
