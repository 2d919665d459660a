// The play screen's frame, view step, resize and pointer handlers, with the
// stub families standing in for the world's objects.
#include <cmath>

#include "shell/language.h"
#include "shell/sound.h"
#include "tests/world/play_fixture.h"
#include "world/hud.h"
#include "world/terrain.h"
#include "world/textlines.h"

namespace {

class PlayFrameTest : public PlayTest {
 protected:
  void SetUp() override {
    PlayTest::SetUp();
    registerStubFamilies();
    playLevelZero();
    // The local player flies (state 4): in play and controllable.
    player(0)->state = 4;
    for (uint32_t row = 0; row < kObjectPoolCount; row++)
      for (StubRecord& r : stubRows[row]) r.object.think = nullptr;
    for (StubRecord& r : stubPlayers) r.object.think = nullptr;
    clearTextLines();
  }

  static void everyoneLogsTheirThink() {
    for (uint32_t row = 0; row < kObjectPoolCount; row++)
      for (StubRecord& r : stubRows[row]) r.object.think = loggedThink;
    for (StubRecord& r : stubPlayers) r.object.think = loggedThink;
  }

  static int32_t emitterOf(int32_t sample) {
    for (int32_t i = 0; i < kSoundEmitterCount; i++)
      if (soundEmitters[i].active && soundEmitters[i].sample == uint32_t(sample)) return i;
    return -1;
  }
};

// The families' names in the order their records thought, each once.
std::vector<std::string> familiesInOrder() {
  std::vector<std::string> out;
  for (const std::string& name : thinkLog) {
    const std::string family = name.substr(0, name.find(' '));
    if (out.empty() || out.back() != family) out.push_back(family);
  }
  return out;
}

TEST_F(PlayFrameTest, EveryRecordThinksInTheFixedFamilyOrder) {
  everyoneLogsTheirThink();
  playerCount = 2;
  nearestHuman = object(kPoolHuman, 3);
  GameObject* seenByHumans = object(kPoolHuman, 3);
  static GameObject** seen;
  seen = &seenByHumans;
  object(kPoolHuman, 0)->think = [](GameObject* o) {
    *seen = nearestHuman;
    loggedThink(o);
  };
  playFrame(1);
  const std::vector<std::string> expected = {
      "player",      "bolt", "human",    "birds",       "soldier",   "spider",    "buildings",
      "collectable", "raft", "lizard",   "factoryship", "waterfall", "lightning", "vehicle",
      "mammoth",     "yeti", "scorpion", "triceratops", "boss"};
  EXPECT_EQ(familiesInOrder(), expected);
  EXPECT_EQ(thinkLog.front(), "player 0");
  EXPECT_EQ(thinkLog[1], "player 1");
  EXPECT_EQ(thinkLog[2], "bolt 0");
  // Every record, live or not, in index order.
  EXPECT_EQ(thinkLog.size(), size_t(2 + 124 + 45 + 24 + 12 + 18 + 110 + 40 + 2 + 15 + 4 + 10 + 1 +
                                    5 + 5 + 6 + 10 + 5 + 1));
  EXPECT_EQ(seenByHumans, nullptr) << "the humans choose the nearest human afresh";
}

TEST_F(PlayFrameTest, APausedFrameChangesNothingAndGivesTheTimeBack) {
  everyoneLogsTheirThink();
  paused = 1;
  const size_t shown = headlessCaptures().size();
  gameClock = 500.0;
  frameDelta = 1.5f;
  playFrame(1);
  EXPECT_EQ(gameClock, 498.5) << "paused time does not count";
  EXPECT_TRUE(thinkLog.empty());
  EXPECT_EQ(headlessCaptures().size(), shown);
  // During a fade the paused frame draws, and the fade's time counts.
  uint8_t palette[kPaletteBytes];
  ASSERT_NE(KvGetPaletteEntries(0, 256, palette), nullptr);
  fadePaletteTo(3.0f, palette, 0);
  playFrame(1);
  EXPECT_EQ(gameClock, 498.5);
  EXPECT_TRUE(thinkLog.empty());
  EXPECT_EQ(headlessCaptures().size(), shown + 1);
  paused = 0;
}

TEST_F(PlayFrameTest, TheResizeCentresTheViewItsSizeTakes) {
  ASSERT_EQ(setVideoMode(6, 0), 1);
  ASSERT_EQ(viewWidth, 640);
  ASSERT_EQ(viewHeight, 480);
  struct Case {
    float size;
    int32_t rect[4];
  };
  const Case cases[] = {
      {1.0f, {0, 0, 640, 480}}, {0.5f, {160, 120, 320, 240}}, {0.25f, {240, 180, 160, 120}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    viewSize = c.size;
    const int32_t redraws = fullRedrawFrames;
    playResize(0, 0, 640, 480);
    for (int32_t i = 0; i < 4; i++) EXPECT_EQ(viewRect[i], c.rect[i]) << i;
    EXPECT_EQ(fullRedrawFrames, redraws + 1);
    int32_t x, y, w, h;
    KvGetCameraViewport(viewportCamera, &x, &y, &w, &h);
    EXPECT_EQ(w, c.rect[2]);
    EXPECT_EQ(h, c.rect[3]);
    float ww = 0, wh = 0;
    KvGetCameraViewwindow(viewportCamera, &ww, &wh);
    EXPECT_EQ(ww, 1.0f);
    EXPECT_EQ(wh, 0.75f);
  }
  // A smaller view repaints the border around it once per resize (the
  // display's panels, which lie over it, left out).
  viewSize = 0.5f;
  playResize(0, 0, 640, 480);
  fullRedrawFrames = 1;
  freeHud();
  renderView();
  EXPECT_EQ(fullRedrawFrames, 0);
  EXPECT_EQ(viewPixel(10, 10), gameColours[kGameGrey25]);
  EXPECT_EQ(viewPixel(630, 470), gameColours[kGameGrey25]);
  viewSize = 1.0f;
}

TEST_F(PlayFrameTest, TheStagesGoal) {
  minSave = 5;
  humansTotal = 10;
  struct Case {
    bool network;
    bool shipActive;
    int32_t saved, lost, failState, creatures;
    bool complete;
  };
  const Case cases[] = {
      {false, true, 4, 0, 0, 1, false}, {false, true, 5, 0, 0, 1, true},
      {false, false, 0, 0, 0, 1, true}, {false, false, 0, 0, 2, 1, true},
      {false, true, 0, 0, 3, 0, true},  {false, true, 0, 0, 3, 1, false},
      {true, false, 5, 0, 0, 1, false}, {true, true, 6, 4, 0, 1, true},
      {true, true, 6, 4, 1, 1, false},  {true, true, 0, 0, 3, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    networkGame = c.network ? 1 : 0;
    // The level's other ships are out of play: only the first one counts.
    for (StubRecord& ship : stubRows[kPoolFactoryship]) ship.object.activity = 0;
    object(kPoolFactoryship, 0)->activity = c.shipActive ? 1 : 0;
    humansSaved = c.saved;
    humansLost = c.lost;
    stageFailState = c.failState;
    liveCreatureCount = c.creatures;
    stageComplete = 0;
    playFrame(0);
    EXPECT_EQ(stageComplete, c.complete ? 1 : 0);
    if (c.complete) {
      EXPECT_EQ(stageFailState, 0);
    }
  }
  networkGame = 0;
}

TEST_F(PlayFrameTest, TooFewHumansLeftFailsTheStage) {
  object(kPoolFactoryship, 0)->activity = 1;
  minSave = 6;
  humansTotal = 10;
  humansLost = 4;
  playFrame(0);
  EXPECT_EQ(stageFailState, 0) << "6 can still be saved";
  humansLost = 5;
  playFrame(0);
  EXPECT_EQ(stageFailState, 1);
  EXPECT_STREQ(statusLineText, LanguageStrings[158]);
  EXPECT_EQ(statusLineEnd, float(gameClock + 24.0));
  EXPECT_GE(emitterOf(100), 0) << "the line's sample";
}

TEST_F(PlayFrameTest, TheStageEndLineRepeatsEvery24Units) {
  for (StubRecord& ship : stubRows[kPoolFactoryship]) ship.object.activity = 0;
  bossType = -1;
  stageEndTimer = 0.0f;
  gameClock = 1000.0;
  std::vector<double> shownAt;
  float lineEnd = statusLineEnd;
  for (int32_t i = 0; i < 60; i++) {
    gameClock += 1.0;
    frameDelta = 1.0f;
    playFrame(0);
    if (statusLineEnd != lineEnd) {
      lineEnd = statusLineEnd;
      shownAt.push_back(gameClock);
      EXPECT_STREQ(statusLineText, "Stage complete: fly through the hoops");
      EXPECT_EQ(statusLineEnd, float(gameClock + 12.0));
    }
  }
  ASSERT_EQ(shownAt.size(), 3u);
  EXPECT_EQ(shownAt[1] - shownAt[0], 25.0) << "the first frame past the timer";
  EXPECT_EQ(shownAt[2] - shownAt[1], 25.0);
}

// The front end's results screen, as the hook reaches it: the levels it
// was entered for, and the mode it gives.
inline std::vector<int32_t> resultsEnteredFor;
inline int32_t enterResultsRecorder(int32_t level) {
  resultsEnteredFor.push_back(level);
  return kModeStageResults;
}

TEST_F(PlayFrameTest, TheLocalPlayersDeathEndsTheStageInTheResults) {
  resultsEnteredFor.clear();
  frontEndHooks.enterStageResults = enterResultsRecorder;
  player(0)->state = 0;
  playFrame(1);
  EXPECT_EQ(loadedLevel, -1) << "the level is left";
  EXPECT_EQ(resultsEnteredFor, std::vector<int32_t>{0});
  EXPECT_EQ(ScreenMode, kModeStageResults);
}

TEST_F(PlayFrameTest, WithoutAFrontEndTheStagesEndPlaysTheClosingVideoAndTheProgramEnds) {
  headlessAddVideo("TEXT.SMK", 640, 480, 3, 50);
  player(0)->state = 0;
  playFrame(1);
  EXPECT_EQ(loadedLevel, -1);
  ASSERT_EQ(ScreenMode, kModeVideo);
  EXPECT_EQ(viewHeight, 480) << "the closing video's 480 lines";
  runVideoToItsEnd();
  EXPECT_EQ(ScreenMode, kModeNone) << "no mode follows the closing video";
  EXPECT_EQ(quitFlag, 1);
}

TEST_F(PlayFrameTest, InANetworkGameTheDeathWaits24Units) {
  networkGame = 1;
  isHost = 1;
  versusGame = 1;
  player(0)->state = 0;
  gameClock = 300.0;
  playFrame(0);
  EXPECT_EQ(playerPart(0).endSequence, 1u);
  EXPECT_STREQ(statusLineText, LanguageStrings[222]);
  EXPECT_EQ(stageEndTimer, 324.0f);
  gameClock = 324.0;
  playFrame(0);
  EXPECT_EQ(loadedLevel, 0) << "not past the timer yet";
  gameClock = 324.5;
  playFrame(0);
  EXPECT_EQ(loadedLevel, -1);
  networkGame = 0;
  isHost = 0;
  versusGame = 0;
}

TEST_F(PlayFrameTest, TheFinaleStandsBetweenTheLastTwoHoopsAndNeedsTwo) {
  PlayerObject& f = playerPart(0);
  f.endSequence = 1;
  setObjectPosition(player(0), KvV3d{20, 1, 30});
  // One hoop: no pair to stand between, the view stays.
  hoopCount = 0;
  appendHoop(object(kPoolBuildings, 50), nullptr);
  setObjectPosition(object(kPoolBuildings, 50), KvV3d{10, 2, 10});
  gameClock = 100.0;
  stageEndTimer = 124.0f;  // as the stage-end line left it
  playFrame(0);
  EXPECT_EQ(viewMode, 0);
  EXPECT_EQ(stageEndTimer, 100.0f);
  // Three hoops; the player is nearer the last than the first.
  appendHoop(object(kPoolBuildings, 51), nullptr);
  appendHoop(object(kPoolBuildings, 52), nullptr);
  setObjectPosition(object(kPoolBuildings, 51), KvV3d{14, 2, 20});
  setObjectPosition(object(kPoolBuildings, 52), KvV3d{18, 4, 28});
  object(kPoolBuildings, 50)->centre.y = 0.35f;
  gameClock = 101.0;
  playFrame(0);
  EXPECT_EQ(viewMode, 11);
  EXPECT_EQ(finaleCameraPoint.x, 16.0f);
  EXPECT_EQ(finaleCameraPoint.y, 3.35f);
  EXPECT_EQ(finaleCameraPoint.z, 24.0f);
  // 60 units after its start the stage ends: the surplus is kept.
  minSave = 3;
  humansSaved = 5;
  surplusHumans = 1;
  gameClock = 160.0;
  playFrame(0);
  EXPECT_EQ(loadedLevel, 0);
  resultsEnteredFor.clear();
  frontEndHooks.enterStageResults = enterResultsRecorder;
  gameClock = 160.5;
  playFrame(0);
  EXPECT_EQ(surplusHumans, 3);
  EXPECT_EQ(resultsEnteredFor, std::vector<int32_t>{0});
  EXPECT_EQ(ScreenMode, kModeStageResults);
  EXPECT_EQ(loadedLevel, 0) << "the results follow the finale with the level still loaded";
}

// The strike draws in this order: u for the chance, the player, then x's
// and z's jitter, each (draw AND 1023) / 1024 - 0.5 times 64.0. Seeded with
// 1 the draws are 2078917053, 143302914, 1027100827 and 1953210302, whose
// low ten bits are 445, 258, 155 and 958: u = 0.4346, player 143302914 % 4
// = 2, x moved by (155 / 1024 - 0.5) x 64 = -22.3125 and z by
// (958 / 1024 - 0.5) x 64 = +27.875, the point wrapped into the world.
TEST_F(PlayFrameTest, LightningStrikesNearARandomPlayerWithTheChanceRaisedToTheDelta) {
  lightningChance = 0.5f;
  GameObject* lightning = object(kPoolLightning, 0);
  static float strike[2];
  playHooks.setStrikePoint = [](GameObject*, float x, float z) {
    strike[0] = x;
    strike[1] = z;
  };
  playerCount = 4;
  for (uint32_t i = 0; i < 4; i++) {
    setObjectPosition(player(i), KvV3d{float(40 + i), 0.0f, float(50 + i)});
    player(i)->state = 4;
  }
  setObjectPosition(player(2), KvV3d{10.0f, 0.0f, 20.0f});
  struct Case {
    float delta;  // 0.5^8 = 0.0039 is below u, 0.5^1 above it
    bool strikes;
  };
  for (const Case& c : {Case{8.0f, false}, Case{1.0f, true}}) {
    SCOPED_TRACE(c.delta);
    lightning->state = 0;
    strike[0] = strike[1] = -1.0f;
    bsdSrandom(1);
    frameDelta = c.delta;
    playFrame(0);
    EXPECT_EQ(lightning->state, c.strikes ? 1u : 0u);
  }
  EXPECT_EQ(strike[0], 51.6875f);  // 10 - 22.3125 + 64
  EXPECT_EQ(strike[1], 47.875f);   // 20 + 27.875
  lightningChance = 0.0f;
}

TEST_F(PlayFrameTest, TheMusicGivesWayToTheAttackLoop) {
  ASSERT_GE(musicEmitter, 0);
  ASSERT_GE(attackLoopEmitter, 0);
  musicVolume = 90;
  gameClock = 50.0;
  attackMusicUntil = 60.0f;
  playFrame(0);
  EXPECT_EQ(soundEmitters[musicEmitter].baseVolume, 0);
  EXPECT_EQ(soundEmitters[attackLoopEmitter].baseVolume, 90);
  gameClock = 60.5;
  playFrame(0);
  EXPECT_EQ(soundEmitters[musicEmitter].baseVolume, 90);
  EXPECT_EQ(soundEmitters[attackLoopEmitter].baseVolume, 0);
}

TEST_F(PlayFrameTest, WarningSoundsOfLowHitPointsAndEnergy) {
  PlayerObject& f = playerPart(0);
  gameClock = 10.0;
  warningSoundTime = 0.0f;
  f.health = 20.0f;
  playFrame(0);
  EXPECT_GE(emitterOf(69), 0);
  EXPECT_EQ(warningSoundTime, 250.0f);
  f.health = 4.0f;
  warningSoundTime = 0.0f;
  playFrame(0);
  EXPECT_EQ(warningSoundTime, 70.0f);
  f.health = 60.0f;
  f.status->energy = 0.05f;
  warningSoundTime = 0.0f;
  playFrame(0);
  EXPECT_GE(emitterOf(68), 0);
  EXPECT_EQ(warningSoundTime, 190.0f);
}

TEST_F(PlayFrameTest, HeldInputsLocksAndTheForcedChangeBack) {
  PlayerObject& f = playerPart(0);
  player(0)->state = 1;
  heldVerticalRate = 0.1f;
  f.verticalInput = 0.95f;
  frameDelta = 1.0f;
  playFrame(0);
  EXPECT_EQ(f.verticalInput, 1.0f) << "clamped";
  heldVerticalRate = 0.0f;
  // Weapon slot 4 locks on the aim target for 720 units.
  aimTarget = object(kPoolBirds, 2);
  f.weapon = 4;
  gameClock = 40.0;
  playFrame(0);
  EXPECT_EQ(f.lockTarget, object(kPoolBirds, 2));
  EXPECT_EQ(f.lockUntil, 760.0f);
  // Out of energy in the air form: back to the ground.
  player(0)->state = 3;
  f.status->energy = 0.001f;
  playFrame(0);
  EXPECT_EQ(player(0)->state, uint32_t(kPlayerMorphToGround));
}

// The key handler of the play row, as the key commands will fill it.
std::vector<std::string> keys;
void recordKeyDown(int32_t key, uint32_t modifiers, int32_t player) {
  keys.push_back("down " + std::to_string(key) + " " + std::to_string(modifiers) + " " +
                 std::to_string(player));
}
void recordKeyUp(int32_t key, uint32_t, int32_t) { keys.push_back("up " + std::to_string(key)); }

TEST_F(PlayFrameTest, ThePointerHandlers) {
  keys.clear();
  screenModeHandlers[kModePlay].keyDown = recordKeyDown;
  screenModeHandlers[kModePlay].keyUp = recordKeyUp;
  static int32_t fired;
  fired = 0;
  playerHooks.fireWeapon = [](GameObject*) { fired++; };
  PlayerObject& f = playerPart(0);
  f.pointerButtons = 2;
  playLeftButtonDown(0.25f, -0.5f, 0, 0);
  EXPECT_EQ(keys.back(), "down 1 0 0");
  EXPECT_EQ(lastPointerX, 0.25f);
  playRightButtonDown(0, 0, kModifierShift, 0);
  EXPECT_EQ(f.pointerButtons, 3u) << "Shift turns the pointer's steering off";
  EXPECT_EQ(keys.size(), 1u);
  // The pointer steers while the buttons are 1 or 2, and with 1 fires.
  f.pointerButtons = 2;
  lastPointerX = lastPointerY = 0;
  playPointerMove(0.3f, -0.2f, 0);
  EXPECT_EQ(f.turnInput, 0.3f);
  EXPECT_EQ(f.verticalInput, -0.2f);
  EXPECT_EQ(fired, 0);
  f.pointerButtons = 1;
  playPointerMove(0.3f, -0.2f, 0);
  EXPECT_EQ(fired, 1) << "fire held fires again";
  f.pointerButtons = 3;
  playPointerMove(0.9f, 0.9f, 0);
  EXPECT_EQ(f.turnInput, 0.3f) << "steering off";
  // Button ups, paused or not; the right button's makes the pointer steer.
  paused = 1;
  playRightButtonUp(0);
  EXPECT_EQ(f.pointerButtons, 2u);
  EXPECT_EQ(keys.back(), "up 2");
  playLeftButtonUp(0);
  EXPECT_EQ(keys.back(), "up 1");
  const size_t before = keys.size();
  playLeftButtonDown(0, 0, 0, 0);
  EXPECT_EQ(keys.size(), before) << "no button down while paused";
  paused = 0;
  // The joystick's buttons are keys 256 and 257.
  inputDevice = 1;
  playRightButtonDown(0, 0, 0, 0);
  EXPECT_EQ(keys.back(), "down 257 0 0");
  inputDevice = 0;
  // A player out of play or at the end of its stage is not steered.
  f.endSequence = 1;
  playPointerMove(-0.7f, 0.7f, 0);
  EXPECT_EQ(f.turnInput, 0.3f);
  screenModeHandlers[kModePlay].keyDown = nullptr;
  screenModeHandlers[kModePlay].keyUp = nullptr;
}

// ---------------------------------------------------------------------------
// The program's frames
// ---------------------------------------------------------------------------

class PlayProgramTest : public PlayTest {
 public:
  using PlayTest::capturedPicture;
  using PlayTest::registerStubFamilies;
};

// Frames of the loop with the clock stepping 40 ms a frame and a fixed
// stream of pointer and button input routed between them; the checksum of
// the last picture shown. The same in every build. The camera follows a
// stub player standing at the level's first start, seen from its cockpit
// with the display over it.
Picture playScripted(int32_t width) {
  renderWidth = width;
  applyRenderResolution();
  PlayProgramTest::registerStubFamilies();
  if (initPlay(0, 12) != kModeLevelReady) return Picture{};
  enterScreenMode(startPlay());
  if (startPositionCount < 1) return Picture{};
  GameObject* local = playerRecord(0);
  const StartPosition& start = startPositions[0];
  KvV3d at{start.x, 0.0f, start.z};
  snapToTerrain(&at);
  KvRotateMatrix(local->frame, 0.0f, 1.0f, 0.0f, start.angle, kKvCombineReplace);
  KvTranslateMatrix(local->frame, at.x, at.y, at.z, kKvCombinePost);
  local->think = nullptr;
  local->state = kPlayerGround;
  // The run starts from the same clock and view state every time.
  stepClock(1);
  gameClock = 1000.0;
  frameDelta = 1.0f;
  lastTextureStep = 0.0f;
  fullRedrawFrames = 0;
  for (int32_t frame = 0; frame < 40; frame++) {
    const float x = float(std::sin(frame * 0.3)) * 0.5f, y = float(std::cos(frame * 0.2)) * 0.25f;
    routePointerMove(x, y, localPlayerIndex);
    if (frame % 9 == 3) routeLeftButtonDown(x, y, 0, localPlayerIndex);
    if (frame % 9 == 5) routeLeftButtonUp(localPlayerIndex);
    headlessAdvanceMilliseconds(40);
    runFrame();
  }
  return PlayProgramTest::capturedPicture();
}

TEST_F(PlayProgramTest, TheViewAfterAFixedInputStreamIsTheSameEveryRun) {
  const Picture first = playScripted(320);
  EXPECT_TRUE(matchesGolden(first, 0x7933b17c17e10be1ull, "320"));
  leaveScreenMode();
  EXPECT_EQ(goldenChecksum(playScripted(320)), goldenChecksum(first)) << "the same again";
  leaveScreenMode();
  EXPECT_TRUE(matchesGolden(playScripted(640), 0x6ad544d244697bd7ull, "640"));
}

}  // namespace
