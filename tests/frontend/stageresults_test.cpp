// The stage results: the figures, the tally, the phases, the high-score
// entry, the replay question, the exits and the network ranking.
#include <cmath>
#include <limits>

#include "tests/frontend/results_fixture.h"
#include "tools/highscorewriter.h"

namespace {

namespace fs = std::filesystem;

// "play" lines of the sound record: the voices started.
int32_t voicesStarted() {
  // The sound record is read from its start at every call, so the callers take a count before and
  // after a step and compare the difference.
  int32_t n = 0;
  for (const std::string& line : headlessAudioLog()) n += line.compare(0, 5, "play ") == 0;
  return n;
}

// ---------------------------------------------------------------------------
// The figures
// ---------------------------------------------------------------------------

TEST(StageResultsFigures, TheNextLevelFollowsInTheCampaign) {
  // Level 1 leads to 3, and the other levels tried, 3 and 18 themselves, 0, 2 and a negative
  // number, give 18. The exits test below shows levels 3 and 0 going on to the closing video.
  const int32_t cases[][2] = {{1, 3}, {3, 18}, {0, 18}, {18, 18}, {2, 18}, {-4, 18}};
  for (const auto& c : cases) EXPECT_EQ(nextLevelAfter(c[0]), c[1]) << c[0];
}

// The rows fit 1000 + 1000 * r, where r = 1 - elapsed / bonusTime is the share of the time left:
// 300 of 1200 gives r = 0.75 and 1750. At r = 0 the bonus is 0, not 1000, so it drops at once when
// the time is up. A bonus time that is zero, negative, endless or not a number gives 0 as well.
TEST(StageResultsFigures, TheTimeBonusShrinksOverTheBonusTime) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    double elapsed;
    float bonusTime;
    // The rounding row guards the width of r: 1 - 500.0000001 / 1000 is just under 0.5, which as a
    // double would truncate to 1499, but as a float is 0.5 and gives 1500.
    int32_t bonus;
  } cases[] = {
      {"a quarter of the bonus time", 300.0, 1200.0f, 1750},
      {"none of it", 0.0, 1200.0f, 2000},
      {"at the bonus time", 1200.0, 1200.0f, 0},
      {"after it", 1500.0, 1200.0f, 0},
      {"r kept as a float: 0.4999999999 is 0.5", 500.0000001, 1000.0f, 1500},
      {"a clock before the start holds r at 1", -5000.0, 1200.0f, 2000},
      {"a bonus time of 0", 10.0, 0.0f, 0},
      {"a negative bonus time", 10.0, -100.0f, 0},
      {"a bonus time that is not a number", 10.0, kNaN, 0},
      {"an endless bonus time", 10.0, kInf, 0},
      {"an elapsed time that is not a number", std::nan(""), 1200.0f, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(timeBonusFor(c.elapsed, c.bonusTime), c.bonus) << c.what;
}

// The fraction is dropped before the multiplication, so 57.9 gives 57 * 10 = 570 and 0.99 gives
// nothing. A huge health is held so that the product still fits: 2147483640 is the largest
// multiple of ten in an int32_t.
TEST(StageResultsFigures, TheHealthBonusIsTenAWholePoint) {
  struct Case {
    float health;
    int32_t bonus;
  } cases[] = {
      {57.9f, 570},       {100.0f, 1000}, {0.99f, 0},
      {0.0f, 0},          {-3.5f, 0},     {std::numeric_limits<float>::quiet_NaN(), 0},
      {3e9f, 2147483640},
  };
  for (const Case& c : cases) EXPECT_EQ(healthBonusFor(c.health), c.bonus) << c.health;
}

class StageResultsTest : public ResultsTest {};

TEST_F(StageResultsTest, TheFiguresOfAStage) {
  struct Case {
    const char* what;
    uint32_t state;
    uint32_t score;
    float health;
    double elapsed;
    int32_t saved, minimum, surplus;
    // In the order of the figures: stage score, time bonus, quota bonus, health bonus, surplus.
    // The quota bonus is 1000 once saved reaches minimum (5 of 5) and 0 below it (4 of 5); a
    // surplus of -2 counts as 0.
    int32_t expected[kFigureCount];
  } cases[] = {
      {"in play", kPlayerAir, 1234, 57.9f, 300.0, 5, 5, 3, {1234, 1750, 1000, 570, 3}},
      {"too few saved, at the bonus time",
       kPlayerGround,
       10,
       100.0f,
       1200.0,
       4,
       5,
       0,
       {10, 0, 0, 1000, 0}},
      {"out of play: only the stage score",
       kPlayerOut,
       777,
       57.9f,
       300.0,
       5,
       5,
       3,
       {777, 0, 0, 0, 0}},
      {"a score beyond the integer range is held to it",
       kPlayerAir,
       0xFFFFFFFFu,
       0.0f,
       1200.0,
       0,
       5,
       -2,
       {2147483647, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlayerObject& f = playerPart(0);
    f.object.state = c.state;
    f.score = c.score;
    f.health = c.health;
    bonusTime = 1200.0f;
    gameClock = 5000.0;
    // The start is set back from the fixed clock, so an elapsed 300 starts at 4700 and 1200 at
    // 3800. Both are exact as floats, which keeps rounding out of the time bonus.
    levelStartTime = float(gameClock - c.elapsed);
    humansSaved = c.saved;
    minSave = c.minimum;
    surplusHumans = c.surplus;
    // Called directly, without setScreenMode, so the figures can be read before a frame has
    // counted any of them.
    EXPECT_EQ(enterStageResults(1), kModeStageResults);
    for (int32_t i = 0; i < kFigureCount; i++) {
      EXPECT_EQ(stageResults.figures[i].toCount, c.expected[i]) << "figure " << i;
      EXPECT_EQ(stageResults.figures[i].shown, 0);
    }
    EXPECT_EQ(stageResults.phase, kPhaseStart);
    // For a player out of play, entering also clears the health and the saved count and moves the
    // level's start to the clock. The stage score is then the one figure left to count.
    if (c.state == kPlayerOut) {
      EXPECT_EQ(f.health, 0.0f);
      EXPECT_EQ(humansSaved, 0);
      EXPECT_EQ(levelStartTime, 5000.0f);
    }
    // Pairs with the direct call of enterStageResults above, so that each row enters afresh.
    stageResultsLeave();
  }
}

// ---------------------------------------------------------------------------
// The tally
// ---------------------------------------------------------------------------

TEST_F(StageResultsTest, ATallyStepIs100Then10Then1WithAClick) {
  // The step size follows from what remains: 100 from 500 up, 10 from 10 up, else 1. So 1234 takes
  // 8 hundreds down to 434, then 43 tens and 4 ones, while 499 begins with tens at once.
  enterResults(1);
  struct Case {
    int32_t amount;
    int32_t hundreds, tens, ones;
  } cases[] = {
      {1234, 8, 43, 4}, {500, 1, 40, 0}, {600, 2, 40, 0}, {499, 0, 49, 9},
      {10, 0, 1, 0},    {9, 0, 0, 9},    {0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    int32_t toCount = c.amount, shown = 0;
    // A total that does not start at 0 shows that the steps add to it instead of setting it.
    uint32_t total = 1000;
    int32_t steps[3] = {0, 0, 0};  // of 100, 10, 1
    const int32_t clicksBefore = voicesStarted();
    // The limit keeps the test from hanging if a step should ever leave toCount unchanged.
    for (int32_t i = 0; i < 10000 && toCount > 0; i++) {
      const int32_t before = shown;
      tallyScoreStep(&toCount, &shown, &total);
      const int32_t step = shown - before;
      // Whatever is neither 100 nor 10 is counted as a one. A step of an odd size would still be
      // caught, because the counts and the final sum must both agree: 8 * 100 + 43 * 10 + 4 =
      // 1234.
      steps[step == 100 ? 0 : step == 10 ? 1 : 2]++;
    }
    EXPECT_EQ(steps[0], c.hundreds);
    EXPECT_EQ(steps[1], c.tens);
    EXPECT_EQ(steps[2], c.ones);
    EXPECT_EQ(shown, c.amount);
    EXPECT_EQ(total, 1000u + uint32_t(c.amount));
    EXPECT_EQ(voicesStarted() - clicksBefore, c.hundreds + c.tens + c.ones) << "a click a step";
  }
}

TEST_F(StageResultsTest, WithSoundOffTheTallyIsSilent) {
  // Must come before the screen is entered, since entering is when the click would be loaded.
  soundEnabled = 0;
  enterResults(1);
  EXPECT_EQ(isSampleLoaded(kClickSlot), 0) << "no click is loaded";
  int32_t toCount = 30, shown = 0;
  uint32_t total = 0;
  const int32_t before = voicesStarted();
  while (toCount > 0) tallyScoreStep(&toCount, &shown, &total);
  EXPECT_EQ(voicesStarted(), before);
  // The screen is left while sound is still off, and only then is the setting put back for the
  // tests that follow.
  leaveScreenMode();
  soundEnabled = 1;
}

TEST_F(StageResultsTest, TheStageScoreCountsOneStepInEachFrameThatBeginsATimeUnit) {
  playerPart(0).score = 1234;
  playerPart(0).scoreBonus = 50;
  enterResults(1);
  clockAt(1000.0);
  std::vector<int32_t> steps;
  int32_t shown = 0, framesOfANewUnit = 0;
  // The phases are compared by number: the loop runs through the start and the stage score and
  // stops at the first phase beyond them.
  for (int32_t i = 0; i < 400 && stageResults.phase <= kPhaseStageScore; i++) {
    // Worked out before the frame moves the clock. With half-unit frames from 1000.0 the first
    // frame ends at 1000.5 and stays in its unit, the second reaches 1001.0 and begins a new one,
    // so at most every second frame may count.
    const bool newUnit = std::trunc(gameClock) != std::trunc(gameClock + 0.5);
    frame(0.5f);
    const int32_t now = stageResults.figures[kFigureStageScore].shown;
    if (now != shown) {
      EXPECT_TRUE(newUnit) << "a step at clock " << gameClock;
      steps.push_back(now - shown);
      shown = now;
    }
    framesOfANewUnit += newUnit;
  }
  // The steps of the stage score 1234 in their order: eight of 100, forty-three of 10, four of 1.
  std::vector<int32_t> expected(8, 100);
  expected.insert(expected.end(), 43, 10);
  expected.insert(expected.end(), 4, 1);
  EXPECT_EQ(steps, expected);
  // The 50 the player already had plus the 1234 of this stage.
  EXPECT_EQ(playerPart(0).scoreBonus, 1284u);
  // The quota bonus (none to count) and the rest follow; then the prompt.
  framesUntil(kPhasePrompt);
  EXPECT_EQ(stageResults.phase, kPhasePrompt);
  EXPECT_EQ(playerPart(0).scoreBonus, 1284u);
}

TEST_F(StageResultsTest, TheSurplusIsCountedButNotAdded) {
  surplusHumans = 3;
  enterResults(1);
  framesUntil(kPhaseSurplus);
  std::vector<int32_t> shown;
  for (int32_t i = 0; i < 10 && stageResults.phase == kPhaseSurplus; i++) {
    frame();
    shown.push_back(stageResults.figures[kFigureSurplus].shown);
  }
  // Three frames count one each. The fourth finds nothing left, shows 3 again and moves on to the
  // prompt.
  EXPECT_EQ(shown, (std::vector<int32_t>{1, 2, 3, 3}));
  EXPECT_EQ(stageResults.phase, kPhasePrompt);
  EXPECT_EQ(playerPart(0).scoreBonus, 0u);
}

TEST_F(StageResultsTest, AKeyOrButtonDuringTheTallyAddsWhatRemainsAtOnce) {
  struct Case {
    const char* what;
    // Chosen to land in different parts of the tally. At one step a frame the stage score 1234
    // takes 55 frames, so 3 falls among its hundreds, 20 among its tens, and 70 in the time bonus
    // that follows.
    int32_t framesBefore;
    void (*press)();
  } cases[] = {
      {"a key at the start", 0, [] { key(65); }},
      {"the left button during the stage score", 3, [] { click(); }},
      {"the right button", 20, [] { routeRightButtonDown(0, 0, 0, localPlayerIndex); }},
      {"a key during the time bonus", 70, [] { key(32); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    endAStageInPlay(100, 4);
    enterResults(1);
    for (int32_t i = 0; i < c.framesBefore; i++) frame();
    // The tally's phases are numbered below kPhaseSkip, so this shows that the count was still
    // running when the press came.
    ASSERT_LT(stageResults.phase, kPhaseSkip);
    c.press();
    // The press only changes the phase. The next frame adds the remaining figures and goes on to
    // the prompt.
    EXPECT_EQ(stageResults.phase, kPhaseSkip);
    frame();
    EXPECT_EQ(stageResults.phase, kPhasePrompt);
    // The 100 from before the stage plus the first four figures, 4654 in all. The surplus of 4 is
    // shown in full below but is not part of the sum.
    EXPECT_EQ(playerPart(0).scoreBonus, 100u + 1234 + 1750 + 1000 + 570);
    const int32_t shown[] = {1234, 1750, 1000, 570, 4};
    for (int32_t i = 0; i < kFigureCount; i++) {
      EXPECT_EQ(stageResults.figures[i].shown, shown[i]);
      EXPECT_EQ(stageResults.figures[i].toCount, 0);
    }
    leaveScreenMode();
  }
}

// ---------------------------------------------------------------------------
// The prompt, the high-score table and the name
// ---------------------------------------------------------------------------

TEST_F(StageResultsTest, ThePromptBlinksFourUnitsOnAndFourOff) {
  // The prompt shows while the whole clock modulo 8 is 4 to 7: 12.25 gives 4 and shows, 1003 gives
  // 3 and does not.
  enterResults(1);
  framesUntil(kPhasePrompt);
  ASSERT_EQ(stageResults.phase, kPhasePrompt);
  const struct {
    double clock;
    bool shown;
  } cases[] = {{3.5, false}, {4.0, true},   {7.9, true},
               {8.0, false}, {12.25, true}, {1003.0, false}};
  for (const auto& c : cases) {
    // The clock is set a quarter unit early because the frame advances it before drawing, so the
    // picture belongs to the clock of the case.
    clockAt(c.clock - 0.25);
    frame(0.25f);
    EXPECT_EQ(whitePixels(0, 190, 320, 8) > 0, c.shown) << c.clock;
  }
}

TEST_F(StageResultsTest, APlayerStillInPlayGetsNoTableAndGoesOn) {
  fillTestTable();
  ASSERT_EQ(saveHighScores(kHighScoreFileName), 1);
  const std::string before = sampleWorldDirectory().read(kHighScoreFileName);
  // Enough to beat the top score of 1000, so the missing entry is due to the player being in play
  // and not to a low total.
  playerPart(0).scoreBonus = 5000;
  enterResults(1);
  framesUntil(kPhasePrompt);
  key(32);
  // The key only leaves the prompt. The frame after it decides whether the total goes into the
  // table, and here goes straight to the finish.
  EXPECT_EQ(stageResults.phase, kPhaseInsert);
  frame();
  EXPECT_EQ(stageResults.phase, kPhaseFinish);
  EXPECT_EQ(stageResults.replayAnswer, 0);
  EXPECT_EQ(highScoreTable[0].score, 1000) << "no entry is made";
  frame();
  EXPECT_EQ(exitsTaken, std::vector<std::string>{"initPlay 3 13"});
  EXPECT_EQ(sampleWorldDirectory().read(kHighScoreFileName), before);
}

class HighScoreEntryTest : public ResultsTest {
 protected:
  // The player's game over with a total of total, the table of the test's
  // scores in the file, and the screen at the prompt's end.
  static void reachTheTable(int32_t total) {
    // The table has to be in the file before the screen is entered, because entering reads it from
    // there and would replace one set only in memory.
    fillTestTable();
    ASSERT_EQ(saveHighScores(kHighScoreFileName), 1);
    playerPart(0).object.state = kPlayerOut;
    playerPart(0).scoreBonus = uint32_t(total);
    enterResults(1);
    framesUntil(kPhasePrompt);
    // Enter ends the prompt, and the frame then tries the total against the table. The screen is
    // left at the name entry if it went in, or at the finished table if it did not.
    key(13);
    frame();
  }
  // The white pixels of a table line's rank cells.
  static int32_t rankPixels(int32_t k) { return whitePixels(20, 30 + 16 * k, 16, 8); }
};

// On a tie the older entry keeps its place: 600 goes below E4, also 600, to index 5. The entries
// after it move down one and E9 falls off the end.
TEST_F(HighScoreEntryTest, ATotalEqualToTheFifthGoesInAsTheSixthAndTheTenthIsGone) {
  reachTheTable(600);
  EXPECT_EQ(stageResults.phase, kPhaseNameEntry);
  EXPECT_EQ(stageResults.editedEntry, 5);
  const char* names[] = {"E0", "E1", "E2", "E3", "E4", "", "E5", "E6", "E7", "E8"};
  const int32_t scores[] = {1000, 900, 800, 700, 600, 600, 500, 400, 300, 200};
  for (int32_t k = 0; k < kHighScoreEntries; k++) {
    EXPECT_STREQ(highScoreTable[k].name, names[k]);
    EXPECT_EQ(highScoreTable[k].score, scores[k]);
  }
  // The edited entry's rank blinks; the others stay.
  clockAt(3.0);
  // The frame adds 1.0, so these two draw at 4.0 and 8.0, the shown and the hidden half of the
  // same eight-unit blink as the prompt's. Rank 4 is drawn both times to show that only the edited
  // line blinks.
  frame();
  EXPECT_GT(rankPixels(5), 0);
  EXPECT_GT(rankPixels(4), 0);
  clockAt(7.0);
  frame();
  EXPECT_EQ(rankPixels(5), 0);
  EXPECT_GT(rankPixels(4), 0);
}

TEST_F(HighScoreEntryTest, ATotalBelowAllTenMakesNoEntryAndShowsTheTableAtOnce) {
  reachTheTable(50);
  EXPECT_EQ(stageResults.phase, kPhaseTable);
  // With no edited entry no rank may blink, so all ten are checked in both halves of the blink
  // below.
  EXPECT_EQ(stageResults.editedEntry, -1);
  EXPECT_STREQ(highScoreTable[9].name, "E9");
  for (double t : {3.0, 7.0}) {
    clockAt(t);
    frame();
    for (int32_t k = 0; k < kHighScoreEntries; k++) EXPECT_GT(rankPixels(k), 0) << k << " at " << t;
  }
}

TEST_F(HighScoreEntryTest, TheNameIsTyped) {
  struct Case {
    const char* what;
    // Key codes, not characters: the capital letters and digits equal their codes, 189 and 190 are
    // the minus and full-stop keys, and 97, the character code of a small a, types nothing.
    std::vector<int32_t> keys;
    const char* name;
  } cases[] = {
      {"letters, digits and the space", {'A', 'Z', '0', '9', ' ', 'Q'}, "AZ09 Q"},
      {"the minus and full-stop keys", {'A', 189, 190}, "A-."},
      {"17 letters keep 16",
       {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q'},
       "ABCDEFGHIJKLMNOP"},
      {"backspace takes the last off", {'A', 'B', 8, 'C'}, "AC"},
      {"backspace on an empty name", {8, 8, 'X'}, "X"},
      {"other keys do nothing", {97, 27, 0, 300, -1, 186, 'K'}, "K"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 650 falls between E3 with 700 and E4 with 600, so the edited entry is index 4.
    reachTheTable(650);
    ASSERT_EQ(stageResults.phase, kPhaseNameEntry);
    for (int32_t k : c.keys) key(k);
    click();  // a button does nothing here
    // Typing writes into the table's entry itself, so the name can be read there before Enter has
    // confirmed it.
    EXPECT_STREQ(highScoreTable[4].name, c.name);
    EXPECT_EQ(stageResults.phase, kPhaseNameEntry);
    key(13);
    EXPECT_EQ(stageResults.phase, kPhaseTable);
    EXPECT_STREQ(highScoreTable[4].name, c.name);
    leaveScreenMode();
  }
}

TEST_F(HighScoreEntryTest, EnterOnAnEmptyNameStoresText81CutTo16) {
  reachTheTable(650);
  key(13);
  EXPECT_STREQ(highScoreTable[4].name, "Anonymous");
  leaveScreenMode();
  // The strings are shared by all the tests, so the old pointer is kept and put back at the end.
  const char* kept = LanguageStrings[81];
  LanguageStrings[81] = "AN ANONYMOUS PLAYER OF OLD";
  reachTheTable(650);
  key(13);
  EXPECT_STREQ(highScoreTable[4].name, "AN ANONYMOUS PLA");
  LanguageStrings[81] = kept;
}

TEST_F(HighScoreEntryTest, TheNamedEntryIsWrittenWhenTheScreenIsLeft) {
  reachTheTable(650);
  key('J');
  key('O');
  key(13);
  leaveScreenMode();
  // JO takes the fifth place with 650, E4 to E8 each move down one, and E9 is no longer in the
  // file.
  const std::vector<uint8_t> bytes = highScoreBytes({{"E0", 1000},
                                                     {"E1", 900},
                                                     {"E2", 800},
                                                     {"E3", 700},
                                                     {"JO", 650},
                                                     {"E4", 600},
                                                     {"E5", 500},
                                                     {"E6", 400},
                                                     {"E7", 300},
                                                     {"E8", 200}});
  EXPECT_EQ(sampleWorldDirectory().read(kHighScoreFileName),
            std::string(bytes.begin(), bytes.end()));
}

TEST_F(StageResultsTest, TheTableIsReadAtEveryEntryAndWrittenAtEveryLeave) {
  const std::vector<uint8_t> bytes = highScoreBytes({{"FIRST", 42}});
  sampleWorldDirectory().write(kHighScoreFileName, std::string(bytes.begin(), bytes.end()));
  enterResults(1);
  EXPECT_STREQ(highScoreTable[0].name, "FIRST");
  EXPECT_EQ(highScoreTable[0].score, 42);
  // With the file gone after the reading, one found after the leave can only have been written by
  // the leave.
  fs::remove(kHighScoreFileName);
  leaveScreenMode();
  const std::string written = sampleWorldDirectory().read(kHighScoreFileName);
  // Ten entries of 21 bytes, written in full although the file that was read named only one.
  ASSERT_EQ(written.size(), 210u) << "written though nothing changed";
  EXPECT_EQ(written.substr(0, 6), std::string("FIRST") + '\0');
}

TEST_F(StageResultsTest, WithoutAFileTheTableIsTenEntriesOfText75) {
  enterResults(1);
  for (const HighScoreEntry& e : highScoreTable) {
    EXPECT_STREQ(e.name, "Nobody");
    EXPECT_EQ(e.score, 0);
  }
  leaveScreenMode();
  // The leave has just written the table, and the next entry would read that file instead of
  // filling the table from the text.
  removeTableFiles();
  const char* kept = LanguageStrings[75];
  LanguageStrings[75] = "NOBODY AT ALL, NOT ONE";
  enterResults(1);
  EXPECT_STREQ(highScoreTable[3].name, "NOBODY AT ALL, N") << "cut at 16 characters";
  LanguageStrings[75] = kept;
}

// ---------------------------------------------------------------------------
// The replay question and the exits
// ---------------------------------------------------------------------------

class ReplayTest : public HighScoreEntryTest {};

// A total of 50 makes no entry, so the screen stands at the finished table and one key or button
// takes it further.
TEST_F(ReplayTest, TheTableLeadsToTheQuestionUnlessTheStageEndedInTheExitFlight) {
  reachTheTable(50);
  key(32);
  EXPECT_EQ(stageResults.phase, kPhaseReplayQuestion);
  leaveScreenMode();
  playerPart(0).endSequence = 1;
  // A yes left over from before must not bring a replay when the question is skipped.
  stageResults.replayAnswer = 1;
  reachTheTable(50);
  click();
  EXPECT_EQ(stageResults.phase, kPhaseFinish);
  EXPECT_EQ(stageResults.replayAnswer, 0);
  frame();
  EXPECT_EQ(exitsTaken, std::vector<std::string>{"closing video"});
}

// The player is out of play in these cases, so every answer but yes ends in the closing video and
// not in the next level.
TEST_F(ReplayTest, OnlyTheFirstLetterOfText160AnswersYes) {
  struct Case {
    const char* what;
    void (*answer)();
    uint8_t replay;
    const char* exit;
  } cases[] = {
      {"Y", [] { key('Y'); }, 1, "initPlay 1 12"},
      {"N", [] { key('N'); }, 0, "closing video"},
      {"Enter", [] { key(13); }, 0, "closing video"},
      {"the left button", [] { click(); }, 0, "closing video"},
      {"the right button", [] { routeRightButtonDown(0, 0, 0, localPlayerIndex); }, 0,
       "closing video"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    exitsTaken.clear();
    // Set so that the replay can be seen to clear it.
    surplusHumans = 5;
    reachTheTable(50);
    key(32);
    ASSERT_EQ(stageResults.phase, kPhaseReplayQuestion);
    c.answer();
    EXPECT_EQ(stageResults.phase, kPhaseFinish);
    EXPECT_EQ(stageResults.replayAnswer, c.replay);
    frame();
    EXPECT_EQ(exitsTaken, std::vector<std::string>{c.exit});
    EXPECT_EQ(ScreenMode, c.replay ? kModeLevelReady : kModeNone);
    if (c.replay) {
      EXPECT_EQ(surplusHumans, 0);
    }
  }
}

TEST_F(StageResultsTest, TheScreenGoesOnToTheNextLevelTheSameLevelOrTheClosingVideo) {
  struct Case {
    int32_t level;
    uint32_t state;
    uint8_t replay;
    // A replay takes the same level whatever would follow it, and otherwise a player out of play
    // gets the closing video. A player in play goes on from level 1 to 3, and to the closing video
    // from 3 and 0.
    const char* exit;
  } cases[] = {
      {1, kPlayerAir, 0, "initPlay 3 13"}, {3, kPlayerAir, 0, "closing video"},
      {0, kPlayerAir, 0, "closing video"}, {1, kPlayerOut, 0, "closing video"},
      {1, kPlayerOut, 1, "initPlay 1 12"}, {0, kPlayerOut, 1, "initPlay 0 12"},
      {3, kPlayerOut, 1, "initPlay 3 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.level) + " " + std::to_string(c.state) + " " +
                 std::to_string(c.replay));
    exitsTaken.clear();
    playerPart(0).object.state = c.state;
    enterResults(c.level);
    // Set after entering and with the phase put straight to the finish, so a single frame takes
    // the exit without the tally, the table or the question.
    stageResults.replayAnswer = c.replay;
    stageResults.phase = kPhaseFinish;
    frame();
    EXPECT_EQ(exitsTaken, std::vector<std::string>{c.exit});
    EXPECT_EQ(screenModeHandlers[kModeStageResults].frame, stageResultsFrame);
  }
}

TEST_F(StageResultsTest, TheClosingVideosEndEndsTheProgram) {
  // The real exits in place of those that only note their call in exitsTaken, so the mode that
  // really follows can be checked.
  stageResultsExits = StageResultsExits{initPlay, playClosingVideo};
  headlessAddVideo("TEXT.SMK", 640, 480, 3, 50);
  playerPart(0).object.state = kPlayerOut;
  enterResults(1);
  stageResults.phase = kPhaseFinish;
  frame();
  ASSERT_EQ(ScreenMode, kModeVideo);
  EXPECT_EQ(viewHeight, 480);
  runVideoToItsEnd();
  EXPECT_EQ(ScreenMode, kModeNone) << "no mode follows";
  EXPECT_EQ(quitFlag, 1);
}

TEST_F(StageResultsTest, AReplayLoadsTheLevelAgainWithItsBriefing) {
  stageResultsExits = StageResultsExits{initPlay, playClosingVideo};
  playerPart(0).object.state = kPlayerOut;
  surplusHumans = 4;
  // Level 0 tells a replay from going on: the level after 0 would be 18, so a loaded level of 0
  // can only be the same one again.
  enterResults(0);
  stageResults.replayAnswer = 1;
  stageResults.phase = kPhaseFinish;
  frame();
  EXPECT_EQ(ScreenMode, kModeLevelReady);
  EXPECT_EQ(loadedLevel, 0) << "level 0 replays level 0";
  EXPECT_EQ(surplusHumans, 0);
}

TEST_F(StageResultsTest, TheFadesEndOnTheHeadlessClock) {
  enterResults(1);
  ASSERT_EQ(paletteFader.remaining, 0.0f) << "the fixture ran the fade-in through";
  leaveScreenMode();
  // Entered without the fixture's enterResults, which would run the fade-in to its end before the
  // test could count its frames.
  setScreenMode(enterStageResults(1));
  EXPECT_EQ(paletteFader.remaining, 3.0f) << "the fade-in runs with the first frames";
  int32_t fadingFrames = 0;
  for (int32_t i = 0; i < 10 && stageResults.phase == kPhaseStart; i++) {
    frame();
    // The 3.0 run down by 1.0 a frame while the phase stays at the start. The fourth frame leaves
    // that phase and is not counted.
    fadingFrames += stageResults.phase == kPhaseStart;
  }
  EXPECT_EQ(fadingFrames, 3) << "three frames of 1.0 fade in, the next one draws";
  stageResults.phase = kPhaseFinish;
  // The whole fade-out runs inside this one frame, down to a palette of zeros.
  frame();
  EXPECT_EQ(paletteFader.remaining, 0.0f) << "the fade-out ran to its end";
  for (int32_t i = 0; i < kFaderEntries; i++)
    for (int32_t c = 0; c < 3; c++) ASSERT_EQ(paletteFader.current[i][c], 0.0f);
}

TEST_F(StageResultsTest, AMissingFileOrChunkLeavesTheScreenWithoutItsPictures) {
  // Serves both as the source of the shortened files and for putting the full file back at the
  // end.
  const std::string saved = sampleWorldDirectory().read(kStageResultsFile);
  struct Case {
    const char* what;
    std::string bytes;  // empty: no file
    const char* report;
  } cases[] = {
      {"no file", "", "ISTAGE8.KVB"},
      {"the palette only", saved.substr(0, 8 + 1024), "no background"},
      {"cut in the pictures", saved.substr(0, 4000), "no font"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(kStageResultsFile);
    if (!c.bytes.empty()) sampleWorldDirectory().write(kStageResultsFile, c.bytes);
    exitsTaken.clear();
    playerPart(0).object.state = kPlayerOut;
    // Out of play the stage score is the only figure, and 20 takes just two steps of ten. It still
    // beats a table of zeros, so the way leads through the name entry.
    playerPart(0).score = 20;
    // The capture has to enclose the entering, because the pictures are loaded and their absence
    // reported there.
    testing::internal::CaptureStderr();
    enterResults(1);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find(c.report), std::string::npos) << errors;
    EXPECT_EQ(stageResults.font, nullptr);
    // The screen runs all the way through without them.
    framesUntil(kPhasePrompt, 50);
    key(32);
    frame();
    ASSERT_EQ(stageResults.phase, kPhaseNameEntry);
    key('A');
    key(13);
    frame();
    // From the table to the replay question, which the N then declines.
    key(32);
    key('N');
    frame();
    EXPECT_EQ(exitsTaken, std::vector<std::string>{"closing video"});
  }
  sampleWorldDirectory().write(kStageResultsFile, saved);
}

// ---------------------------------------------------------------------------
// The network game
// ---------------------------------------------------------------------------

class NetworkResultsTest : public ResultsTest {
 protected:
  void SetUp() override {
    // The base is set up first and torn down last, so the network values are set on a ready
    // fixture and put back before it is taken down.
    ResultsTest::SetUp();
    networkGame = 1;
    playerCount = 4;
  }
  void TearDown() override {
    networkGame = 0;
    playerCount = 1;
    ResultsTest::TearDown();
  }
};

TEST_F(NetworkResultsTest, PlayersRankByTheirTeamsDeliveriesAndTiesKeepPlayerOrder) {
  struct Case {
    int32_t count;
    uint8_t delivered[4];
    // Player indices, best first. In the first row player 1 leads with 5, players 0 and 2 tie at 3
    // and stay in that order, and player 3 comes last with 0.
    std::vector<int32_t> order;
  } cases[] = {
      {4, {3, 5, 3, 0}, {1, 0, 2, 3}},
      {4, {200, 1, 0, 1}, {1, 3, 2, 0}},  // 200 is -56 as a signed byte
      {4, {2, 2, 2, 2}, {0, 1, 2, 3}},
      {3, {0, 9, 1, 99}, {1, 2, 0}},  // only the players of the game
      {1, {7, 9, 9, 9}, {0}},
  };
  for (const Case& c : cases) {
    playerCount = c.count;
    // All four are set even when fewer play, so a count such as the 99 of player 3 would show at
    // the top if the ranking went past playerCount.
    for (int32_t i = 0; i < 4; i++) playerPart(uint32_t(i)).teamDelivered = c.delivered[i];
    int32_t order[8] = {};
    const int32_t n = rankPlayers(order);
    EXPECT_EQ(std::vector<int32_t>(order, order + n), c.order);
  }
}

TEST_F(NetworkResultsTest, TheFirstKeyOrButtonEndsTheNetworkGame) {
  struct Case {
    const char* what;
    void (*press)();
  } cases[] = {
      {"a key", [] { key(65); }},
      {"a button", [] { click(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set anew in each round, because the round before ended the network game and put the player
    // count back to 1.
    networkGame = 1;
    playerCount = 4;
    exitsTaken.clear();
    playerPart(0).object.state = kPlayerAir;
    stageResults.replayAnswer = 1;  // as an earlier visit left it
    enterResults(1);
    frame();
    frame();
    // The phase stays at the start for as long as nobody presses anything, and no figure is
    // counted.
    EXPECT_EQ(stageResults.phase, kPhaseStart) << "no tally in a network game";
    c.press();
    EXPECT_EQ(networkGame, 1) << "until the next frame";
    frame();
    EXPECT_EQ(networkGame, 0);
    EXPECT_EQ(playerCount, 1);
    // The exit is the one of a player in play after level 1, the next level 3. The yes set above
    // would have given level 1 again.
    EXPECT_EQ(exitsTaken, std::vector<std::string>{"initPlay 3 13"}) << "the replay is not kept";
  }
}

}  // namespace
