// The play screen's key commands on the sample world's level 1 with the
// player family plugged in: what ignores a key, the commands of the table,
// the chat line's editor, the screenshot writer and the form change.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/gamma.h"
#include "shell/keys.h"
#include "shell/settings.h"
#include "shell/standins.h"
#include "tests/actors/actorplay_fixture.h"
#include "world/camerarig.h"
#include "world/hud.h"
#include "world/leveldesc.h"
#include "world/leveltable.h"
#include "world/netframe.h"
#include "world/playkeys.h"
#include "world/playstandins.h"
#include "world/textlines.h"

namespace {

// Finds the key through the command's keyboard binding, so the tests press whatever key the
// command table gives and do not depend on fixed key codes.
int32_t keyOf(int32_t command) { return findKeyForCommand(command, kDeviceKeyboard); }

// The player states the network messages of the keys carry, by mask.
struct SentState {
  uint32_t commonMask, playerMask;
};
// Kept at namespace scope because the replacement sender is a plain function with no fixture to
// write to. It outlives a single test, so SetUp empties it.
std::vector<SentState> sentStates;
// Stands in for the network sender: it sends nothing and keeps the last two arguments, the common
// mask and then the player mask.
void keepSentState(GameObject*, int32_t, uint32_t, uint32_t, uint32_t common, uint32_t mask) {
  sentStates.push_back(SentState{common, mask});
}

class PlayKeysTest : public ActorPlayTest {
 protected:
  // The order matters: the base fixture comes first, then the seed and the clock, then the level.
  // startPlay follows only if initPlay reports the level ready, and the ASSERTs stop a test whose
  // level did not come up. The player is put on the ground last, so that every test begins from
  // the same state.
  void SetUp() override {
    ActorPlayTest::SetUp();
    bsdSrandom(7);
    // A start other than 0 makes times derived from the clock easy to tell from cleared ones: a
    // text line lasting 36 ends at 136.
    gameClock = 100.0;
    ASSERT_EQ(initPlay(1, 13), kModeLevelReady);
    enterScreenMode(startPlay());
    ASSERT_EQ(ScreenMode, kModePlay);
    local().object.setState(&local().object, kPlayerGround);
    chatActive = 0;
    chatFresh = 1;
    chatHasText = 0;
    chatBuffer[0] = '\0';
    sentStates.clear();
  }
  // These are globals that outlive the fixture, so whatever a test changed here is put back before
  // the base class takes the play down. The sender is restored even if the test did not replace
  // it.
  void TearDown() override {
    networkGame = 0;
    isHost = 0;
    playerCount = 1;
    paused = 0;
    chatActive = 0;
    chatFresh = 1;
    netSenders.playerState = savedSender;
    ActorPlayTest::TearDown();
  }
  // Looks the player up on each call, so the result follows localPlayerIndex.
  static PlayerObject& local() { return *playerObject(localPlayerIndex); }
  static void press(int32_t command, uint32_t modifiers = 0) {
    playKeyDown(keyOf(command), modifiers, localPlayerIndex);
  }
  void keepSends() { netSenders.playerState = keepSentState; }
  // Initialised when the fixture is constructed, before SetUp and before any keepSends, so it
  // holds the sender that was in place beforehand.
  ObjectStateSender savedSender = netSenders.playerState;
};

// ---------------------------------------------------------------------------
// What ignores a key
// ---------------------------------------------------------------------------

TEST_F(PlayKeysTest, Gating) {
  // One key press and the conditions it meets. A network of 1 also makes this machine the host, a
  // nonzero endSequence stands for the exit flight, and acts tells whether the command's effect
  // must appear.
  struct Case {
    const char* name;
    uint32_t state;
    int32_t network;
    uint32_t endSequence;
    uint8_t pausedBefore;
    int32_t command;
    uint32_t modifiers;
    bool acts;
  };
  const Case cases[] = {
      {"state 0 ignores Forward", kPlayerOut, 0, 0, 0, kCommandForward, 0, false},
      {"state 5 alone ignores Forward", kPlayerDestroyed, 0, 0, 0, kCommandForward, 0, false},
      {"state 5 alone ignores Respawn", kPlayerDestroyed, 0, 0, 0, kCommandRespawn, 0, false},
      {"state 5 in a network game respawns", kPlayerDestroyed, 1, 0, 0, kCommandRespawn, 0, true},
      {"the exit flight ignores Forward", kPlayerAir, 0, 1, 0, kCommandForward, 0, false},
      {"paused: Forward ignored", kPlayerGround, 0, 0, 1, kCommandForward, 0, false},
      {"paused: Pause resumes", kPlayerGround, 0, 0, 1, kCommandPause, 0, true},
      {"paused in a network game: Pause ignored", kPlayerGround, 1, 0, 1, kCommandPause, 0, false},
      {"Shift-only without Shift: screenshot", kPlayerGround, 0, 0, 0, kCommandScreenshot, 0,
       false},
      {"Shift-only without Shift: missile camera", kPlayerGround, 0, 0, 0,
       kCommandToggleMissileCamera, 0, false},
      {"Shift-only without Shift: chat", kPlayerGround, 1, 0, 0, kCommandStartChat, 0, false},
      {"Shift-only without Shift: end of game", kPlayerGround, 1, 0, 0, kCommandEndNetworkGame, 0,
       false},
      {"Shift: missile camera", kPlayerGround, 0, 0, 0, kCommandToggleMissileCamera, kModifierShift,
       true},
      {"Shift: chat, only in a network game", kPlayerGround, 0, 0, 0, kCommandStartChat,
       kModifierShift, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerObject& p = local();
    p.object.setState(&p.object, c.state == kPlayerOut ? kPlayerGround : c.state);
    // State 0 is written straight into the field after a normal change to the ground, so nothing
    // that setState does on entering that state runs here.
    if (c.state == kPlayerOut) p.object.state = kPlayerOut;
    networkGame = c.network;
    // Being host as well means that the end-of-game row can fail for one reason alone, the absent
    // Shift.
    isHost = c.network;
    p.endSequence = c.endSequence;
    paused = c.pausedBefore;
    // The effects looked at below are cleared first, because an earlier row may have left one set,
    // as the Shift row does with the missile camera.
    missileCamera = 0;
    chatActive = 0;
    screenshotCounter = 0;
    p.thrustInput = 0;
    press(c.command, c.modifiers);
    bool acted = false;
    // Each command is judged by one visible effect of its own. A command without a case here would
    // count as not acting.
    switch (c.command) {
      case kCommandForward:
        acted = p.thrustInput == 1;
        break;
      case kCommandRespawn:
        acted = p.object.state == kPlayerArriving;
        break;
      case kCommandPause:
        acted = paused == 0;
        break;
      case kCommandScreenshot:
        acted = screenshotCounter != 0;
        break;
      case kCommandToggleMissileCamera:
        acted = missileCamera != 0;
        break;
      case kCommandStartChat:
        acted = chatActive != 0;
        break;
      case kCommandEndNetworkGame:
        acted = p.object.state == kPlayerOut;
        break;
      default:
        break;
    }
    EXPECT_EQ(acted, c.acts);
    p.endSequence = 0;
    paused = 0;
  }
  // With the counter at 0 a screenshot would be written under this name. Removing it keeps a
  // failing row from leaving a file behind; if there is none, the call just reports failure.
  std::remove("screen0.bmp");
}

TEST_F(PlayKeysTest, TheLastLevelRefusesTheTopViewAndTheMap) {
  const int32_t level = currentLevel;
  // Only the level number changes; the loaded world stays that of level 1. The same F3 press is
  // repeated once the number is back, which shows that the number was the cause of the refusal.
  currentLevel = kLastLevel;
  setViewMode(kViewChase);
  playKeyDown(kKeyF1 + 2, 0, localPlayerIndex);
  EXPECT_EQ(viewMode, kViewChase) << "F3, the top view";
  press(kCommandToggleMap);
  EXPECT_EQ(viewMode, kViewChase) << "no map";
  currentLevel = level;
  playKeyDown(kKeyF1 + 2, 0, localPlayerIndex);
  EXPECT_EQ(viewMode, kViewTop);
}

TEST_F(PlayKeysTest, QuitWithTheMapOpenOnlyClosesIt) {
  setViewMode(kViewChase);
  press(kCommandToggleMap);
  // An open map shows as a negative viewMode. Without this check the quit below would prove
  // nothing.
  ASSERT_LT(viewMode, 0);
  press(kCommandQuit);
  // Closing the map brings back the view it was opened from, and play goes on.
  EXPECT_EQ(viewMode, kViewChase);
  EXPECT_EQ(ScreenMode, kModePlay);
}

// ---------------------------------------------------------------------------
// The commands
// ---------------------------------------------------------------------------

TEST_F(PlayKeysTest, TheRadarRangeSteps) {
  struct Case {
    int32_t command;
    float before, after;
    bool line;
  };
  // The range doubles or halves between 0.84375 and 6.75, three doublings apart. All these values
  // are exact in binary, so the floats can be compared with EXPECT_EQ.
  const Case cases[] = {
      {kCommandRadarWider, 0.84375f, 1.6875f, true},
      {kCommandRadarWider, 1.6875f, 3.375f, true},
      {kCommandRadarWider, 3.375f, 6.75f, true},
      {kCommandRadarWider, 6.75f, 6.75f, false},
      {kCommandRadarNarrower, 6.75f, 3.375f, true},
      {kCommandRadarNarrower, 1.6875f, 0.84375f, true},
      {kCommandRadarNarrower, 0.84375f, 0.84375f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.command << " from " << c.before);
    radarRange = c.before;
    // Cleared before the press, so a statusLineEnd above 0 must come from this key. At either
    // limit the range stays and no line appears.
    clearTextLines();
    press(c.command);
    EXPECT_EQ(radarRange, c.after);
    EXPECT_EQ(statusLineEnd > 0.0f, c.line);
  }
}

TEST_F(PlayKeysTest, TheViewSizeShrinksByAStepAndGrowsByTheFrameDelta) {
  struct Case {
    int32_t command;
    float delta, before, after;
  };
  // Shrinking takes 0.025 whatever the delta, while growing adds 0.025 times the delta: 0.5 with a
  // delta of 4 gives 0.6. Both are clipped to the range 0.25 to 1: 0.26 - 0.025 = 0.235 becomes
  // 0.25, and 0.95 + 0.1 = 1.05 becomes 1.
  const Case cases[] = {
      {kCommandViewSmaller, 1.0f, 1.0f, 0.975f}, {kCommandViewSmaller, 4.0f, 1.0f, 0.975f},
      {kCommandViewSmaller, 1.0f, 0.26f, 0.25f}, {kCommandViewSmaller, 1.0f, 0.25f, 0.25f},
      {kCommandViewLarger, 1.0f, 0.5f, 0.525f},  {kCommandViewLarger, 4.0f, 0.5f, 0.6f},
      {kCommandViewLarger, 4.0f, 0.95f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.command << " " << c.delta << " from " << c.before);
    viewSize = c.before;
    frameDelta = c.delta;
    // Taken before the press, because a resize is recognised by this count going up by one. A
    // press at the limit must leave it alone.
    const int32_t redraws = fullRedrawFrames;
    press(c.command);
    EXPECT_NEAR(viewSize, c.after, 1e-6f);
    EXPECT_EQ(fullRedrawFrames, redraws + (c.after != c.before ? 1 : 0)) << "a resize followed";
  }
  viewSize = 1.0f;
  frameDelta = 1.0f;
}

TEST_F(PlayKeysTest, GammaStepsWithShiftWithinItsLimits) {
  struct Case {
    int32_t command;
    float before, after;
  };
  // The step is 0.1. Unlike the view size, a step that would pass a limit is refused whole and not
  // clipped: from 0.55 the value stays 0.55 and does not move to 0.5.
  const Case cases[] = {
      {kCommandViewSmaller, 1.0f, 0.9f},   {kCommandViewLarger, 1.0f, 1.1f},
      {kCommandViewSmaller, 0.55f, 0.55f},  // 0.45 is not above 0.5
      {kCommandViewLarger, 2.45f, 2.45f},   // 2.55 is not below 2.5
      {kCommandViewSmaller, 0.65f, 0.55f}, {kCommandViewLarger, 2.3f, 2.4f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.command << " from " << c.before);
    setGamma(c.before);
    viewSize = 1.0f;
    press(c.command, kModifierShift);
    EXPECT_NEAR(getGamma(), c.after, 1e-6f);
    EXPECT_FLOAT_EQ(viewSize, 1.0f) << "the view keeps its size";
  }
  setGamma(1.0f);
}

TEST_F(PlayKeysTest, AnEmptyWeaponSlotChangesNothing) {
  PlayerObject& p = local();
  GameObject* target = playerRecord(1);
  p.weapon = 0;
  // Slot 2 is empty, while 3 and 5 both have ammunition, so the different treatment of the lock
  // below comes from the slot and not from its supply.
  p.status->ammo[2] = 0;
  p.status->ammo[3] = 5;
  p.status->ammo[5] = 5;
  p.lockTarget = target;
  press(kCommandSelectWeapon0 + 2);
  EXPECT_EQ(p.weapon, 0u);
  EXPECT_EQ(p.lockTarget, target);
  press(kCommandSelectWeapon0 + 3);
  EXPECT_EQ(p.weapon, 3u);
  EXPECT_EQ(p.lockTarget, target) << "a guided slot keeps the lock";
  press(kCommandSelectWeapon0 + 5);
  EXPECT_EQ(p.weapon, 5u);
  EXPECT_EQ(p.lockTarget, nullptr);
  press(kCommandSelectWeapon0);
  EXPECT_EQ(p.weapon, 0u) << "slot 0 always";
}

TEST_F(PlayKeysTest, TheLockToggleAndTheAimTarget) {
  PlayerObject& p = local();
  GameObject* target = playerRecord(1);
  // Each string gets its own text, so the status line tells which of the two branches of the
  // toggle ran.
  LanguageStrings[99] = "LOCK HELD";
  LanguageStrings[100] = "LOCK TIMED";
  p.lockTarget = nullptr;
  p.lockUntil = 5.0f;
  press(kCommandToggleTargetLock);
  EXPECT_FLOAT_EQ(p.lockUntil, 5.0f) << "nothing without a target";
  p.lockTarget = target;
  press(kCommandToggleTargetLock);
  // A lockUntil of -1 marks a lock held without a time limit. The next toggle swaps it for a time
  // 36 after the clock, here 136.
  EXPECT_FLOAT_EQ(p.lockUntil, -1.0f);
  EXPECT_STREQ(statusLineText, "LOCK HELD");
  EXPECT_FLOAT_EQ(statusLineEnd, float(gameClock + 36.0));
  press(kCommandToggleTargetLock);
  EXPECT_FLOAT_EQ(p.lockUntil, float(gameClock + 36.0));
  EXPECT_STREQ(statusLineText, "LOCK TIMED");
  // Nothing under the aim in this view: the lock goes and its time stays.
  p.lockUntil = 7.0f;
  press(kCommandSelectAimTarget);
  EXPECT_EQ(p.lockTarget, getAimTarget());
  // The time is checked only if no target was found, as the line above accepts whatever
  // getAimTarget returns.
  if (!p.lockTarget) EXPECT_FLOAT_EQ(p.lockUntil, 7.0f);
}

TEST_F(PlayKeysTest, RespawnResetsThePlayerAtAStart) {
  // A destroyed player can respawn by key in a network game but not outside one, as the gating
  // table shows.
  networkGame = isHost = 1;
  playerCount = 1;
  PlayerObject& p = local();
  p.object.setState(&p.object, kPlayerDestroyed);
  p.health = -3.0f;
  // Every field that the respawn must reset first gets a value other than its reset value, so that
  // a field left out would show.
  p.pitch = p.turn = p.throttle = p.throttleMax = p.topSpeed = 0.5f;
  p.thrustInput = p.pickUpHumans = p.onWater = 1;
  p.shakeCount = 4;
  p.velocity = KvV3d{1, 2, 3};
  p.frozenUntil = p.protectedUntil = 900.0f;
  p.lockTarget = playerRecord(1);
  p.attackers = 2;
  p.pointerButtons = 1;
  // With no start positions the search at the end could not succeed, so the test stops here
  // instead.
  ASSERT_GT(startPositionCount, 0);
  press(kCommandRespawn);
  EXPECT_EQ(p.object.state, uint32_t(kPlayerArriving));
  EXPECT_FLOAT_EQ(p.health, 100.0f);
  EXPECT_EQ(p.pointerButtons, 2u);
  EXPECT_EQ(p.pitch + p.turn + p.throttle + p.throttleMax + p.topSpeed, 0.0f);
  EXPECT_EQ(p.thrustInput + p.pickUpHumans + p.onWater, 0);
  EXPECT_EQ(p.shakeCount, 0);
  EXPECT_EQ(p.velocity.x + p.velocity.y + p.velocity.z, 0.0f);
  EXPECT_EQ(p.frozenUntil + p.protectedUntil, 0.0f);
  EXPECT_EQ(p.lockTarget, nullptr);
  EXPECT_EQ(p.attackers, 0);
  // Any start of the level will do. Only x and z are compared; the height is left open.
  const KvV3d at = objectPosition(&p.object);
  bool atAStart = false;
  for (int32_t i = 0; i < startPositionCount; i++)
    atAStart |= at.x == startPositions[i].x && at.z == startPositions[i].z;
  EXPECT_TRUE(atAStart);
}

TEST_F(PlayKeysTest, TurnAroundAndItsMessage) {
  keepSends();
  // Runs once alone and once as host, and the loop value doubles as the number of messages
  // expected.
  for (int32_t network : {0, 1}) {
    SCOPED_TRACE(network);
    networkGame = isHost = network;
    sentStates.clear();
    GameObject* o = &local().object;
    // Row 2 of the frame serves as the facing direction; half a turn negates its x and z. It is
    // read again in each round, because the first one leaves the player facing the other way.
    const KvV3d before = frameRow(o->frame, 2);
    press(kCommandTurnAround);
    const KvV3d after = frameRow(o->frame, 2);
    EXPECT_NEAR(after.x, -before.x, 1e-5f);
    EXPECT_NEAR(after.z, -before.z, 1e-5f);
    ASSERT_EQ(sentStates.size(), size_t(network));
    if (network) {
      EXPECT_EQ(sentStates[0].commonMask, 0x10u);
      EXPECT_EQ(sentStates[0].playerMask, 0x200u);
    }
  }
}

TEST_F(PlayKeysTest, PickUpTogglesOnTheGroundAndAClientTellsTheHost) {
  keepSends();
  PlayerObject& p = local();
  p.pickUpHumans = 0;
  press(kCommandTogglePickUp);
  EXPECT_EQ(p.pickUpHumans, 1);
  EXPECT_TRUE(sentStates.empty());
  // A client from here on. The same key that sent nothing outside a network game must now send
  // exactly one message.
  networkGame = 1;
  isHost = 0;
  press(kCommandTogglePickUp);
  EXPECT_EQ(p.pickUpHumans, 0);
  ASSERT_EQ(sentStates.size(), 1u);
  EXPECT_EQ(sentStates[0].playerMask, 0x20u);
}

TEST_F(PlayKeysTest, PauseDarkensThePaletteAndHoldsTheClock) {
  uint8_t palette[1024] = {};
  // Four bytes per entry, of which the first three are the colour. This copy of the palette is
  // what the fade targets are measured against, both for the pause and for the return.
  ASSERT_NE(KvGetPaletteEntries(0, 256, palette), nullptr);
  LanguageStrings[98] = "PAUSED";
  press(kCommandPause);
  EXPECT_EQ(paused, 1);
  EXPECT_STREQ(statusLineText, "PAUSED");
  EXPECT_FLOAT_EQ(paletteFader.remaining, 3.0f);
  for (int32_t i : {10, 100, 200}) {
    SCOPED_TRACE(i);
    for (int32_t c = 0; c < 3; c++)
      EXPECT_EQ(paletteFader.target[i][c], float(int32_t(palette[i * 4 + c] * 0.75)));
  }
  // Held: once the fade is over a frame takes its time back.
  for (int32_t k = 0; k < 4; k++) {
    // The test moves the clock itself and sets a matching frameDelta. Four frames of 1.0 outlast
    // the fade of 3.0, so the frame after the loop is one in which the pause holds the clock.
    gameClock += 1.0;
    frameDelta = 1.0f;
    playFrame(0);
  }
  const double held = gameClock;
  // frameDelta is still 1.0, so the frame takes back exactly what is added here and the clock can
  // be compared without a tolerance.
  gameClock += 1.0;
  playFrame(0);
  EXPECT_EQ(gameClock, held);
  // The second press fades back to the full palette and replaces the text with a single space.
  press(kCommandPause);
  EXPECT_EQ(paused, 0);
  EXPECT_STREQ(statusLineText, " ");
  for (int32_t c = 0; c < 3; c++)
    EXPECT_EQ(paletteFader.target[100][c], float(palette[100 * 4 + c]));
}

TEST_F(PlayKeysTest, EndOfANetworkGameOnlyOnTheHost) {
  networkGame = 1;
  isHost = 0;
  // Shift is held in both presses, so isHost is the only difference between the refusal and the
  // end of the game.
  press(kCommandEndNetworkGame, kModifierShift);
  EXPECT_EQ(local().object.state, uint32_t(kPlayerGround)) << "a client cannot";
  isHost = 1;
  press(kCommandEndNetworkGame, kModifierShift);
  EXPECT_EQ(local().object.state, uint32_t(kPlayerOut));
}

TEST_F(PlayKeysTest, RestartLoadsTheLevelAgainWithItsBriefing) {
  press(kCommandRestart);
  EXPECT_EQ(ScreenMode, kModePlay) << "not without Shift";
  const KvV3d start = objectPosition(&local().object);
  // Moved by 5 in x and z, so that a restart that left the player where it was would be noticed.
  setObjectPosition(&local().object, KvV3d{start.x + 5.0f, start.y, start.z + 5.0f});
  humansSaved = 3;
  press(kCommandRestart, kModifierShift);
  // The same mode that initPlay returns in SetUp: the level is loaded and waits to be started.
  EXPECT_EQ(ScreenMode, kModeLevelReady);
  // The level starts again: the player back at its start, nobody saved.
  const KvV3d again = objectPosition(&local().object);
  EXPECT_FLOAT_EQ(again.x, start.x);
  EXPECT_FLOAT_EQ(again.z, start.z);
  EXPECT_EQ(humansSaved, 0);
}

// ---------------------------------------------------------------------------
// The chat line
// ---------------------------------------------------------------------------

TEST_F(PlayKeysTest, TheChatPromptIsTheDisplayNameAndACutNameStillFits) {
  networkGame = isHost = 1;
  struct Case {
    const char* name;
    uint8_t team;
    std::string prompt;
  };
  // A name with its team's name can run past the 37 characters the prompt
  // has room for: it is cut to 36, so that one typed character fits.
  const std::string teamName(30, 'T');
  LanguageStrings[58] = teamName.c_str();
  // Team 8 adds no team name, team 2 adds string 58. In the last row 16 + 30 = 46 characters are
  // cut to 36, which leaves 20 of the team's name. With the dash and space the prompt is 38 long,
  // one short of the line's limit of 39.
  const Case cases[] = {
      {"SIGRID", 8, "SIGRID- "},
      {"SIGRID", 2, "SIGRID" + teamName + "- "},
      {"SIGRIDSIGRIDSIGR", 2, "SIGRIDSIGRIDSIGR" + teamName.substr(0, 20) + "- "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    local().colour = 0;
    local().team = c.team;
    standInSetPlayerName(localPlayerIndex, c.name);
    chatActive = 0;
    chatFresh = 1;
    press(kCommandStartChat, kModifierShift);
    ASSERT_EQ(chatActive, 1);
    EXPECT_EQ(std::string(chatBuffer), c.prompt);
    // The line starts further left by 4 or 8 for each character, which keeps it centred. The 8
    // characters of "SIGRID- " give 32 * 4 = 128 in a view 200 high and 32 * 8 = 256 otherwise.
    EXPECT_EQ(chatX, (40 - int32_t(c.prompt.size())) * (viewHeight == 200 ? 4 : 8));
    EXPECT_EQ(chatY, viewHeight - (viewHeight == 200 ? 136 : 272));
    playKeyDown('A', 0, localPlayerIndex);
    EXPECT_EQ(std::string(chatBuffer), c.prompt + "A") << "a typed character fits";
    // Escape closes the line, so the next row opens it again and gets a new prompt.
    playKeyDown(kKeyEscape, 0, localPlayerIndex);
  }
  local().team = 8;
}

TEST_F(PlayKeysTest, TheChatEditor) {
  std::snprintf(chatBuffer, sizeof chatBuffer, "ODIN- ");
  chatActive = 1;
  // While this is set, the editor's next call takes the text already in the buffer as the prompt.
  // Its length, 6 here, is the point that backspace cannot pass.
  chatFresh = 1;
  editChatLine(kKeyBackspace);
  EXPECT_STREQ(chatBuffer, "ODIN- ") << "backspace stops at the prompt";
  EXPECT_EQ(chatPromptLength, 6);
  editChatLine('a');
  editChatLine('!');
  EXPECT_STREQ(chatBuffer, "ODIN- ") << "lower case and signs are not taken";
  editChatLine(' ');
  EXPECT_EQ(chatHasText, 0) << "a space is not text";
  editChatLine('H');
  editChatLine('9');
  // Two spaces: the prompt's own and the typed one, which is kept in the line although it did not
  // count as text.
  EXPECT_STREQ(chatBuffer, "ODIN-  H9");
  EXPECT_EQ(chatHasText, 1);
  for (int32_t k = 0; k < 50; k++) editChatLine('Z');
  EXPECT_EQ(std::strlen(chatBuffer), 39u) << "39 characters at most";
  // The editor returns the line's new x. One character is gone from the 39, so 38 remain and the
  // result is 2 * 4 = 8 or 2 * 8 = 16.
  EXPECT_EQ(editChatLine(kKeyBackspace), (40 - 38) * (viewHeight == 200 ? 4 : 8));
  // More presses than there are typed characters, so the line ends at the prompt again and no
  // longer counts as having text.
  for (int32_t k = 0; k < 50; k++) editChatLine(kKeyBackspace);
  EXPECT_STREQ(chatBuffer, "ODIN- ");
  EXPECT_EQ(chatHasText, 0);
  editChatLine('X');
  // Escape empties the prompt too and sets chatFresh again, so that the next line takes its own
  // prompt length.
  editChatLine(kKeyEscape);
  EXPECT_EQ(chatActive, 0);
  EXPECT_STREQ(chatBuffer, "");
  EXPECT_EQ(chatFresh, 1);
  EXPECT_EQ(chatHasText, 0);
}

TEST_F(PlayKeysTest, WhileChatIsActiveEveryKeyGoesToTheLine) {
  networkGame = isHost = 1;
  local().colour = 8;
  standInSetPlayerName(kLocalNameSlot, "ODIN");
  press(kCommandStartChat, kModifierShift);
  local().thrustInput = 0;
  // The key bound to Forward neither moves the player nor adds to the line, as the text checked
  // after the P shows.
  playKeyDown(keyOf(kCommandForward), 0, localPlayerIndex);
  EXPECT_EQ(local().thrustInput, 0);
  playKeyDown('P', 0, localPlayerIndex);
  EXPECT_EQ(paused, 0) << "P is a letter here";
  EXPECT_STREQ(chatBuffer, "ODIN- P");
  // Neither closed (0) nor being edited (1): the key reaches neither the line nor the commands.
  chatActive = 2;
  playKeyDown('Q', 0, localPlayerIndex);
  EXPECT_STREQ(chatBuffer, "ODIN- P") << "any other value ignores the key";
}

// ---------------------------------------------------------------------------
// Screenshots
// ---------------------------------------------------------------------------

std::vector<uint8_t> fileBytes(const char* name) {
  // A file that cannot be opened gives an empty vector, so the caller's size check fails before
  // any byte is read.
  std::ifstream f(name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

TEST_F(PlayKeysTest, AScreenshotIsTheRasterAsABitmapBottomRowFirst) {
  uint8_t palette[1024] = {};
  ASSERT_NE(KvGetPaletteEntries(0, 256, palette), nullptr);
  // A raster of the test's own, with 8-bit pixels of known value x + y, takes the place of the
  // viewport while the key is pressed.
  KvRaster* raster = KvCreateRaster(320, 200, 8);
  ASSERT_NE(raster, nullptr);
  uint8_t* pixels = KvLockRasterPixels(raster);
  // Rows are addressed by the stride, which can be larger than the width of 320.
  const int32_t stride = KvGetRasterStride(raster);
  for (int32_t y = 0; y < 200; y++)
    for (int32_t x = 0; x < 320; x++) pixels[y * stride + x] = uint8_t(x + y);
  KvUnlockRasterPixels(raster, pixels);
  KvRaster* shown = viewportRaster;
  viewportRaster = raster;
  screenshotCounter = 0;
  std::remove("screen0.bmp");
  {
    std::FILE* old = std::fopen("screen0.bmp", "wb");
    std::fputs("an older file, longer than nothing", old);
    std::fclose(old);
  }
  press(kCommandScreenshot, kModifierShift);
  // Put back before the test's raster is destroyed, so viewportRaster does not point at a freed
  // one.
  viewportRaster = shown;
  KvDestroyRaster(raster);
  EXPECT_EQ(screenshotCounter, 1);
  const std::vector<uint8_t> b = fileBytes("screen0.bmp");
  // 320 * 200 * 3 = 192000 bytes of pixels after a header of 54. A row has 960 bytes, already a
  // multiple of 4, so the format asks for no padding.
  ASSERT_EQ(b.size(), 320u * 200u * 3u + 54u) << "the older file overwritten";
  // Numbers are stored low byte first: 36 EE 02 is 0x2EE36 = 192054, the file size, and 40 01 is
  // 0x140 = 320, the width. The elements not listed are zero and are compared as well.
  const uint8_t header[54] = {'B', 'M', 0x36, 0xEE, 0x02, 0, 0, 0,   0, 0, 54, 0, 0, 0,  40,
                              0,   0,   0,    0x40, 1,    0, 0, 200, 0, 0, 0,  1, 0, 24, 0};
  EXPECT_EQ(std::memcmp(b.data(), header, 54), 0);
  // The first row of the file is the bottom row (y 199): pixel x has index
  // x + 199 (mod 256), written blue, green, red.
  for (int32_t x : {0, 1, 56, 57, 319}) {
    SCOPED_TRACE(x);
    // The columns chosen include the wrap: x 56 gives 255 and x 57 gives 0.
    const int32_t index = (x + 199) & 255;
    EXPECT_EQ(b[54 + x * 3 + 0], palette[index * 4 + 2]);
    EXPECT_EQ(b[54 + x * 3 + 1], palette[index * 4 + 1]);
    EXPECT_EQ(b[54 + x * 3 + 2], palette[index * 4 + 0]);
  }
  // The last row is the top (y 0).
  const size_t top = 54 + size_t(199) * 320 * 3;
  // Pixel x 5 of row y 0 has index 5, and offset 2 within the pixel is its red.
  EXPECT_EQ(b[top + 5 * 3 + 2], palette[5 * 4 + 0]);
  std::remove("screen0.bmp");
  // An unopenable name is skipped; the count still moves on.
  EXPECT_EQ(saveScreenshot("no-such-directory/screen1.bmp"), 0);
}

// ---------------------------------------------------------------------------
// The form change
// ---------------------------------------------------------------------------

TEST_F(PlayKeysTest, TheFormChange) {
  struct Case {
    const char* name;
    uint32_t state;
    int32_t level;
    float energy;
    uint32_t after;
  };
  const Case cases[] = {
      {"into the air", kPlayerGround, 1, 0.5f, kPlayerMorphToAir},
      {"refused below 0.001 energy", kPlayerGround, 1, 0.0009f, kPlayerGround},
      {"to the ground", kPlayerAir, 1, 0.5f, kPlayerMorphToGround},
      {"refused to the ground on the last level", kPlayerAir, kLastLevel, 0.5f, kPlayerAir},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t level = currentLevel;
    // Only the number is changed, to reach the last level's rule without loading that level; it is
    // put back at the end of each row.
    currentLevel = c.level;
    PlayerObject& p = local();
    p.object.setState(&p.object, c.state);
    p.status->energy = c.energy;
    // Cleared because a freeze refuses the change too and would hide the reason a row is about.
    p.frozenUntil = 0.0f;
    // Reset so that a rate left by the previous row cannot pass for this one's.
    hudForm = HudForm{};
    press(kCommandChangeForm);
    EXPECT_EQ(p.object.state, c.after);
    // A refused change leaves the rate at 0. Towards the ground form it is 1 and towards the air
    // form -1.
    const float rate = c.after == c.state ? 0.0f : c.after == kPlayerMorphToGround ? 1.0f : -1.0f;
    EXPECT_EQ(hudForm.rate, rate) << "the HUD shows the new form";
    currentLevel = level;
  }
  // Frozen: no change.
  PlayerObject& p = local();
  p.object.setState(&p.object, kPlayerGround);
  // Frozen until 10 after the present clock. The energy is still the 0.5 of the last row and the
  // level number is back, so the freeze alone accounts for the refusal.
  p.frozenUntil = float(gameClock + 10.0);
  press(kCommandChangeForm);
  EXPECT_EQ(p.object.state, uint32_t(kPlayerGround));
}

}  // namespace
