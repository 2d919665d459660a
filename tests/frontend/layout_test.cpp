// The stage results' layout at both heights from the virtual screen's
// origin, as golden pictures: 320 x 200, and 640 x 480 with the 640 x 400
// layout centred in it.
#include "shell/standins.h"
#include "tests/frontend/results_fixture.h"

namespace {

class ResultsLayoutTest : public ResultsTest {
 protected:
  static void viewAt(int32_t row) { ASSERT_EQ(setVideoMode(row, 0), 1); }
  // The frame at a clock where every blinking item is shown.
  static void frameWithBlinkOn() {
    clockAt(1004.0);
    frame(0.5f);
  }
  static std::string size() { return std::to_string(viewWidth) + "x" + std::to_string(viewHeight); }
};

struct LayoutCase {
  int32_t row;  // of the video modes
  uint64_t panel, table, question, ranking;
};

TEST_F(ResultsLayoutTest, TheScreensAtBothHeights) {
  const LayoutCase cases[] = {
      {0, 0x90f6c2cc67571389ull, 0xdee07c41006e10e5ull, 0x190e27d185637075ull,
       0x5c81f94c8d92eee1ull},
      {6, 0x3d63bd8f022a028bull, 0x44f929a59f6966f0ull, 0x64d404e70c618429ull,
       0xf5adbb0932d5dfa2ull},
  };
  for (const LayoutCase& c : cases) {
    viewAt(c.row);
    SCOPED_TRACE(size());
    // The figures counted, and the prompt.
    endAStageInPlay(20000, 2);
    enterResults(1);
    key(13);
    frame();
    frameWithBlinkOn();
    EXPECT_TRUE(matchesGolden(capturedPicture(), c.panel, "panel-" + size()));
    leaveScreenMode();

    // The table with a name being typed in the fifth entry.
    PlayerObject& f = playerPart(0);
    f.object.state = kPlayerOut;
    f.score = 0;
    f.scoreBonus = 650;
    fillTestTable();
    setHighScoreName(highScoreTable[0], "SIXTEEN LETTERS.");
    highScoreTable[0].score = 12345678;
    ASSERT_EQ(saveHighScores(kHighScoreFileName), 1);
    enterResults(1);
    framesUntil(kPhasePrompt);
    key(13);
    frame();
    key('J');
    key('O');
    frameWithBlinkOn();
    EXPECT_TRUE(matchesGolden(capturedPicture(), c.table, "table-" + size()));
    // The question.
    key(13);
    key(13);
    frameWithBlinkOn();
    EXPECT_TRUE(matchesGolden(capturedPicture(), c.question, "question-" + size()));
    leaveScreenMode();

    // A network game's ranking.
    networkGame = 1;
    playerCount = 3;
    const uint8_t delivered[3] = {4, 9, 4};
    for (uint32_t i = 0; i < 3; i++) playerPart(i).teamDelivered = delivered[i];
    standInSetPlayerName(0, "ASTRID");
    standInSetPlayerName(1, "BJORN");
    standInSetPlayerName(2, "CATO");
    enterResults(1);
    frameWithBlinkOn();
    EXPECT_TRUE(matchesGolden(capturedPicture(), c.ranking, "ranking-" + size()));
    leaveScreenMode();
    networkGame = 0;
    playerCount = 1;
  }
}

}  // namespace
