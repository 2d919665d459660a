// The local player in play on the sample world's level 1: the bound keys,
// the pointer and its buttons drive the motion's inputs and the form change
// through the play screen's key commands; the chase camera, put behind the
// player at the level's start, is near enough for the arriving player to
// take its form at once and the view to enter the cockpit; and a recorded
// stream of keys and pointer moves drives the player through the play frame
// the same way in every build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "shell/keys.h"
#include "tests/actors/actorplay_fixture.h"
#include "tests/actors/player_checksum.h"
#include "world/camerarig.h"
#include "world/hud.h"
#include "world/playkeys.h"

namespace {

constexpr int32_t kSampleLevel = 1;
constexpr int32_t kSampleLevelFlags = 13;

// Brings up a whole level and plays it through the real play frame, so keys and pointer moves take
// the route they take in the game. The helpers reach the local player's record afresh on each
// call, so no pointer to it is kept across a level load.
class PlayInputTest : public ActorPlayTest {
 protected:
  // Level 1 loaded and in play, the random sequence from a fixed seed.
  void playLevelOne() {
    // Seed and clock are fixed before the level is loaded, so random draws during the load and the
    // start come out alike in every run.
    bsdSrandom(7);
    gameClock = 100.0;
    // A fatal failure here leaves just this helper, not the test that called it. A caller that
    // cannot go on without a level has to ask HasFatalFailure, as the stream's run does.
    ASSERT_EQ(initPlay(kSampleLevel, kSampleLevelFlags), kModeLevelReady);
    enterScreenMode(startPlay());
    ASSERT_EQ(ScreenMode, kModePlay);
  }
  static PlayerObject& local() { return *playerObject(localPlayerIndex); }
  static GameObject* localRecord() { return &local().object; }
  // One frame of the play screen, drawn or not.
  static void frame(float delta, int32_t render = 0) {
    // The clock moves by the same amount as frameDelta and before the play frame, so code that
    // compares times and code that scales by the delta see the same step.
    gameClock += double(delta);
    frameDelta = delta;
    playFrame(render);
  }
  static float squaredCameraDistance() {
    KvV3d camera;
    // Without a camera position the answer is a huge distance, so a check that the camera is near
    // fails instead of passing on unset numbers.
    if (!KvGetCameraPosition(viewportCamera, &camera)) return 1e30f;
    const KvV3d at = objectPosition(localRecord());
    const double dx = double(at.x) - camera.x, dy = double(at.y) - camera.y,
                 dz = double(at.z) - camera.z;
    return float(dx * dx + dy * dy + dz * dz);
  }
  // The player in a form, at rest, its inputs clear.
  static void putInState(uint32_t state) {
    PlayerObject& p = local();
    // The state comes first and the inputs after it, so the cleared values stand whatever the
    // state change does to them.
    p.object.setState(&p.object, state);
    p.thrustInput = p.altInput = 0;
    p.turnInput = p.verticalInput = 0.0f;
    p.pointerButtons = 2;
    // The held rate is kept outside the player record. Left over from an earlier key, it would go
    // on moving the aim in the next case.
    heldVerticalRate = 0.0f;
    if (state == kPlayerAir) {
      KvV3d at = objectPosition(&p.object);
      // Lifted to 3.0, well clear of the ground, so that a frame of flight does not touch down and
      // the state stays in the air.
      at.y = 3.0f;
      setObjectPosition(&p.object, at);
    }
  }
};

// ---------------------------------------------------------------------------
// The keys
// ---------------------------------------------------------------------------

TEST_F(PlayInputTest, EachBoundKeyHeldSetsItsInputForTheFrameAndLettingGoClearsIt) {
  playLevelOne();
  // What one key can change, gathered so that a whole row can be compared at once. thrust is a
  // byte, so backward, -1, reads as 255.
  struct Input {
    uint8_t thrust, alt;
    float turn, vertical, heldRate;
    uint32_t buttons;
  };
  struct Case {
    const char* name;
    int32_t key;
    uint32_t modifiers;
    uint32_t state;
    Input held;      // after a frame with the key down
    Input released;  // after the key comes up
  };
  // The idle values: buttons is 2 while nothing fires and 1 while fire is held.
  const Input none{0, 0, 0.0f, 0.0f, 0.0f, 2};
  const Case cases[] = {
      {"Shift: forward", kKeyShift, kModifierShift, kPlayerGround, {1, 0, 0, 0, 0, 2}, none},
      {"right Shift: forward",
       kKeyRightShift,
       kModifierShift,
       kPlayerGround,
       {1, 0, 0, 0, 0, 2},
       none},
      {"backslash: backward", 220, 0, kPlayerGround, {255, 0, 0, 0, 0, 2}, none},
      {"Left", kKeyLeft, 0, kPlayerGround, {0, 0, -1.0f, 0, 0, 2}, none},
      {"Right", kKeyRight, 0, kPlayerAir, {0, 0, 1.0f, 0, 0, 2}, none},
      // On the ground Up and Down move the aim at a rate, which the frame
      // adds; in the air they are the pitch input itself.
      {"Up on the ground",
       kKeyUp,
       0,
       kPlayerGround,
       {0, 0, 0, -0.1f, -0.1f, 2},
       {0, 0, 0, -0.1f, 0, 2}},
      {"Down on the ground",
       kKeyDown,
       0,
       kPlayerGround,
       {0, 0, 0, 0.1f, 0.1f, 2},
       {0, 0, 0, 0.1f, 0, 2}},
      {"Up in the air", kKeyUp, 0, kPlayerAir, {0, 0, 0, -1.0f, 0, 2}, none},
      {"Down in the air", kKeyDown, 0, kPlayerAir, {0, 0, 0, 1.0f, 0, 2}, none},
      {"Alt", kKeyAlt, 0, kPlayerGround, {0, 1, 0, 0, 0, 2}, none},
      {"Ctrl: fire", kKeyControl, kModifierCtrl, kPlayerGround, {0, 0, 0, 0, 0, 1}, none},
      {"left button: fire", kKeyMouseLeft, 0, kPlayerGround, {0, 0, 0, 0, 0, 1}, none},
      {"right button: forward", kKeyMouseRight, 0, kPlayerGround, {1, 0, 0, 0, 0, 2}, none},
      {"unbound Z", 'Z', 0, kPlayerGround, none, none},
      {"not a key", kKeyBindingCount, 0, kPlayerGround, none, none},
      {"negative", -3, 0, kPlayerGround, none, none},
  };
  // Compares the local player with one expected set. It runs under the caller's traces, so a
  // mismatch is reported with the key's name and with whether the key was held or released.
  auto expect = [](const Input& want) {
    const PlayerObject& p = local();
    EXPECT_EQ(p.thrustInput, want.thrust);
    EXPECT_EQ(p.altInput, want.alt);
    EXPECT_FLOAT_EQ(p.turnInput, want.turn);
    EXPECT_FLOAT_EQ(p.verticalInput, want.vertical);
    EXPECT_FLOAT_EQ(heldVerticalRate, want.heldRate);
    EXPECT_EQ(p.pointerButtons, want.buttons);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts clean, which matters most on the ground, where the aim keeps its value
    // after the key comes up.
    putInState(c.state);
    routeKeyDown(c.key, c.modifiers, localPlayerIndex);
    // One unit long, so the held rate of -0.1 moves the aim by exactly -0.1 on the ground. In the
    // air the same key sets the pitch input to -1 directly and leaves the rate at 0.
    frame(1.0f);
    // The meaning of Up and Down depends on the form, so the values below are worth comparing only
    // if the frame did not change it.
    ASSERT_EQ(local().object.state, c.state);
    {
      SCOPED_TRACE("held");
      expect(c.held);
    }
    // No frame follows, so the release itself must clear the input. On the ground Up leaves the
    // aim at -0.1 and stops just the rate.
    routeKeyUp(c.key, c.modifiers, localPlayerIndex);
    SCOPED_TRACE("released");
    expect(c.released);
  }
}

TEST_F(PlayInputTest, AKeyBoundAnewDrivesAndItsOldKeyNoLonger) {
  playLevelOne();
  putInState(kPlayerGround);
  ASSERT_EQ(bindKey(kCommandForward, 'W', kDeviceKeyboard), 1);
  routeKeyDown(kKeyShift, kModifierShift, localPlayerIndex);
  // Checked without a frame in between, because a key event writes the input at once.
  EXPECT_EQ(local().thrustInput, 0) << "Shift no longer thrusts";
  routeKeyDown('W', 0, localPlayerIndex);
  EXPECT_EQ(local().thrustInput, 1);
  routeKeyUp('W', 0, localPlayerIndex);
  EXPECT_EQ(local().thrustInput, 0);
  // The bindings are global, so the defaults go back in for the tests that follow.
  setDefaultKeyBindings();
}

TEST_F(PlayInputTest, TheFormKeyChangesTheFormWhenThePlayerMay) {
  playLevelOne();
  // Energy is asked for on the way up but not on the way down: 0.0005 keeps a player on the
  // ground, yet lets one in the air begin to land.
  struct Case {
    const char* name;
    uint32_t state;
    float energy;
    float frozenFor;  // from the clock: the form may change once the clock is past it
    uint32_t after;
  };
  const Case cases[] = {
      {"ground to the air", kPlayerGround, 1.0f, -1.0f, kPlayerMorphToAir},
      {"morphing down, back up", kPlayerMorphToGround, 1.0f, -1.0f, kPlayerMorphToAir},
      {"air to the ground", kPlayerAir, 1.0f, -1.0f, kPlayerMorphToGround},
      {"morphing up, back down", kPlayerMorphToAir, 1.0f, -1.0f, kPlayerMorphToGround},
      {"arriving, down", kPlayerArriving, 1.0f, -1.0f, kPlayerMorphToGround},
      {"no energy to fly", kPlayerGround, 0.0005f, -1.0f, kPlayerGround},
      {"low energy may land", kPlayerAir, 0.0005f, -1.0f, kPlayerMorphToGround},
      {"frozen", kPlayerGround, 1.0f, 10.0f, kPlayerGround},
      {"frozen until this moment", kPlayerAir, 1.0f, 0.0f, kPlayerAir},
      {"destroyed", kPlayerDestroyed, 1.0f, -1.0f, kPlayerDestroyed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    putInState(c.state);
    local().status->energy = c.energy;
    // -1 puts the end of the freeze in the past. With 0 the end equals the clock, and the form
    // stays as it is, because the clock must be past that moment.
    local().frozenUntil = float(gameClock + c.frozenFor);
    routeKeyDown(kKeyEnd, 0, localPlayerIndex);
    routeKeyUp(kKeyEnd, 0, localPlayerIndex);
    // Read straight after the key events, before any frame, so this is the morph the key began and
    // not the form it ends in.
    EXPECT_EQ(local().object.state, c.after);
  }
}

TEST_F(PlayInputTest, KeysAreIgnoredOutOfPlayAtTheStagesEndAndWhilePaused) {
  playLevelOne();
  // set brings the blocking condition about and clear undoes it. They are plain function pointers,
  // so the lambdas capture nothing and work on globals and on local().
  struct Case {
    const char* name;
    void (*set)();
    void (*clear)();
  };
  const Case cases[] = {
      {"out of play", [] { local().object.setState(localRecord(), kPlayerOut); },
       [] { local().object.setState(localRecord(), kPlayerGround); }},
      {"flying out of the stage", [] { local().endSequence = 1; }, [] { local().endSequence = 0; }},
      {"paused", [] { paused = 1; }, [] { paused = 0; }},
      {"chatting", [] { chatActive = 1; }, [] { chatActive = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    putInState(kPlayerGround);
    c.set();
    // Calls the play screen's handler directly, without the routing. The four keys would otherwise
    // change thrust, turn, alt and the form.
    for (int32_t key : {int32_t(kKeyShift), int32_t(kKeyLeft), int32_t(kKeyAlt), int32_t(kKeyEnd)})
      playKeyDown(key, 0, localPlayerIndex);
    // Undone before the checks so that a failed one cannot leave the game paused or chatting for
    // the next case. For the player out of play, this also restores the ground state that the last
    // check reads.
    c.clear();
    EXPECT_EQ(local().thrustInput, 0);
    EXPECT_EQ(local().turnInput, 0.0f);
    EXPECT_EQ(local().altInput, 0);
    EXPECT_EQ(local().object.state, uint32_t(kPlayerGround));
  }
}

TEST_F(PlayInputTest, ThePointerSteersAndTheRightButtonThrusts) {
  playLevelOne();
  putInState(kPlayerGround);
  // The pointer's place is taken over as it is: x becomes the turn input and y the vertical input,
  // with no frame needed in between.
  routePointerMove(0.4f, -0.25f, localPlayerIndex);
  EXPECT_FLOAT_EQ(local().turnInput, 0.4f);
  EXPECT_FLOAT_EQ(local().verticalInput, -0.25f);
  routeRightButtonDown(0.4f, -0.25f, 0, localPlayerIndex);
  EXPECT_EQ(local().thrustInput, 1);
  routeRightButtonUp(localPlayerIndex);
  EXPECT_EQ(local().thrustInput, 0);
  // The right button thrusts without firing, so the fire state is still idle at 2.
  EXPECT_EQ(local().pointerButtons, 2u);
}

TEST_F(PlayInputTest, EscapePlaysTheClosingVideoAndTheProgramEndsAfterIt) {
  // The closing video has to exist before Escape is pressed, since the test expects the screen to
  // change to the video mode.
  headlessAddVideo("TEXT.SMK", 640, 480, 4, 50);
  playLevelOne();
  routeKeyDown(kKeyEscape, 0, localPlayerIndex);
  ASSERT_EQ(ScreenMode, kModeVideo);
  EXPECT_EQ(quitFlag, 0) << "not before the video";
  // Time passes and one frame runs inside the video before the second Escape, so the skip meets a
  // video that is already playing.
  headlessAdvanceMilliseconds(100);
  runFrame();
  routeKeyDown(kKeyEscape, 0, localPlayerIndex);  // the video is skipped
  // The quit flag was still 0 while the video was on screen. Leaving the video is what sets it,
  // and no screen mode follows.
  EXPECT_EQ(ScreenMode, kModeNone);
  EXPECT_EQ(quitFlag, 1);
}

// ---------------------------------------------------------------------------
// The camera and the arrival
// ---------------------------------------------------------------------------

TEST_F(PlayInputTest, TheCameraComesNearAndTheArrivingPlayerTakesTheGroundForm) {
  playLevelOne();
  ASSERT_EQ(local().object.state, uint32_t(kPlayerArriving));
  // 0.36 is 0.6 squared, so the camera has to be within 0.6 of the player. This is measured before
  // the first frame, to show that the level's start already puts it there.
  EXPECT_LT(squaredDistanceToCamera(localRecord()), 0.36f) << "the chase camera waits behind";
  setViewMode(kViewChase);
  std::vector<uint32_t> states;
  for (int32_t k = 0; k < 4; k++) {
    // These frames are drawn, unlike those further down, so the camera and the display are brought
    // up to date along with the player.
    frame(1.0f, 1);
    states.push_back(local().object.state);
    EXPECT_LT(squaredCameraDistance(), 0.36f) << "frame " << k;
  }
  // The states are noted frame by frame because the morph may already be over by the fourth. The
  // first entry is enough to show that the arrival ended at once.
  EXPECT_NE(states[0], uint32_t(kPlayerArriving)) << "left the arrival in the first frame";
  EXPECT_EQ(viewMode, kViewCockpit) << "into the cockpit";
  EXPECT_EQ(local().object.clumps, nullptr) << "not drawn from its own cockpit";
  EXPECT_EQ(hudForm.goal, 3) << "the display shows the ground form";
  bool landed = false;
  // The morph lasts until the wheels are down, so the loop stops at the first ground frame and
  // gives up after 60 units.
  for (int32_t k = 0; k < 60 && !landed; k++) {
    frame(1.0f);
    landed = local().object.state == kPlayerGround;
  }
  EXPECT_TRUE(landed) << "the morph ends on the wheels";
}

// ---------------------------------------------------------------------------
// A recorded stream
// ---------------------------------------------------------------------------

// What happens at a frame: a key goes down or up, or the pointer moves.
enum Action { kDown, kUp, kMove };
// key has two uses: a key code for kDown and kUp, or the pointer's x in hundredths for kMove, so
// {120, kMove, -60, 20} puts the pointer at (-0.6, 0.2).
struct StreamEvent {
  int32_t frame;
  Action action;
  int32_t key;  // the key, or for a move the pointer x in hundredths
  int32_t y;    // for a move the pointer y in hundredths
};
// The frames must not decrease. run() walks the table with a single index and waits for an exact
// match, so an entry earlier than the one before it would hold up itself and everything after it.
const StreamEvent kStream[] = {
    {6, kDown, kKeyShift, 0},
    {20, kDown, kKeyRight, 0},
    {34, kUp, kKeyRight, 0},
    {50, kDown, kKeyLeft, 0},
    {58, kUp, kKeyLeft, 0},
    {70, kDown, kKeyEnd, 0},
    {71, kUp, kKeyEnd, 0},
    {90, kDown, kKeyUp, 0},
    {110, kUp, kKeyUp, 0},
    {120, kMove, -60, 20},
    {140, kMove, 30, -40},
    {150, kDown, kKeyAlt, 0},
    {165, kUp, kKeyAlt, 0},
    {170, kMove, 0, 0},
    {180, kDown, kKeyDown, 0},
    {190, kUp, kKeyDown, 0},
    {200, kUp, kKeyShift, 0},
    {210, kDown, kKeyEnd, 0},
    {211, kUp, kKeyEnd, 0},
    {260, kDown, kKeyMouseRight, 0},
    {270, kDown, kKeyRight, 0},
    {290, kUp, kKeyRight, 0},
    {300, kDown, kKeyUp, 0},
    {310, kUp, kKeyUp, 0},
    {320, kUp, kKeyMouseRight, 0},
    {330, kDown, 220, 0},
    {350, kUp, 220, 0},
};
// The last event is at frame 350, so about 50 frames follow with no new input. The eight deltas
// add up to 8.4, which makes 400 frames 420 units of play.
constexpr int32_t kStreamFrames = 400;
const float kStreamDeltas[] = {1.0f, 0.8f, 1.3f, 0.1f, 2.0f, 1.0f, 0.5f, 1.7f};

// Replays the table from a fresh level load. The results are the checksums plus a few totals that
// show the stream really drove, flew and covered ground.
class PlayStreamTest : public PlayInputTest {
 protected:
  // One run from the level's load: the checksum after every frame.
  std::vector<uint64_t> run(int32_t* groundFrames, int32_t* airFrames, float* travelled,
                            float* highest) {
    std::vector<uint64_t> sums;
    playLevelOne();
    // With no level there is no player to drive. The empty list then fails the caller's check on
    // the number of frames.
    if (HasFatalFailure()) return sums;
    const KvV3d start = objectPosition(localRecord());
    *travelled = *highest = 0.0f;
    *groundFrames = *airFrames = 0;
    size_t next = 0;
    for (int32_t k = 0; k < kStreamFrames; k++) {
      // A loop and not a single test, so that several events may share a frame. They all take
      // effect before that frame is played.
      for (; next < std::size(kStream) && kStream[next].frame == k; next++) {
        const StreamEvent& e = kStream[next];
        // Shift is sent with its own modifier bit, both going down and coming up, as in the key
        // test's Shift rows.
        const uint32_t modifiers = e.key == kKeyShift ? uint32_t(kModifierShift) : 0u;
        const float x = float(e.key) / 100.0f, y = float(e.y) / 100.0f;
        switch (e.action) {
          case kDown:
            // The right button is sent through the pointer's own entry points rather than as a key
            // code, which makes the stream cover that path too.
            if (e.key == kKeyMouseRight)
              routeRightButtonDown(0, 0, 0, localPlayerIndex);
            else
              routeKeyDown(e.key, modifiers, localPlayerIndex);
            break;
          case kUp:
            if (e.key == kKeyMouseRight)
              routeRightButtonUp(localPlayerIndex);
            else
              routeKeyUp(e.key, modifiers, localPlayerIndex);
            break;
          case kMove:
            routePointerMove(x, y, localPlayerIndex);
            break;
        }
      }
      frame(kStreamDeltas[k % std::size(kStreamDeltas)]);
      // Read after the frame, so a form change asked for by this frame's events counts from here
      // on.
      const uint32_t state = local().object.state;
      if (state == kPlayerGround) ++*groundFrames;
      if (state == kPlayerAir) ++*airFrames;
      sums.push_back(playerStateChecksum(local()));
      const KvV3d at = objectPosition(localRecord());
      // Distance is taken from the start in x and z, without height. travelled keeps the largest
      // value so far, so a vehicle that comes back near its start still counts as having gone
      // somewhere.
      const double dx = shorterWay(float(double(at.x) - start.x)),
                   dz = shorterWay(float(double(at.z) - start.z));
      *travelled = std::max(*travelled, float(std::sqrt(dx * dx + dz * dz)));
      *highest = std::max(*highest, float(double(at.y) - start.y));
    }
    // Play is left before returning, so the second run enters it anew instead of from inside a
    // level still in progress.
    leaveScreenMode();
    return sums;
  }
};

TEST_F(PlayStreamTest, TheSameKeysDriveThePlayerTheSameWayInEveryBuild) {
  int32_t ground = 0, air = 0;
  float travelled = 0, highest = 0;
  const std::vector<uint64_t> first = run(&ground, &air, &travelled, &highest);
  ASSERT_EQ(first.size(), size_t(kStreamFrames));
  // These lower bounds keep the comparison meaningful: two runs in which the player stood still
  // would agree as well.
  EXPECT_GT(ground, 100);
  EXPECT_GT(air, 50);
  EXPECT_GT(travelled, 10.0f) << "the vehicle went somewhere";
  EXPECT_GT(highest, 2.0f) << "and flew";
  int32_t ground2 = 0, air2 = 0;
  float travelled2 = 0, highest2 = 0;
  const std::vector<uint64_t> second = run(&ground2, &air2, &travelled2, &highest2);
  ASSERT_EQ(second.size(), first.size());
  // Stops at the first frame that differs and names it. Later frames build on that one, so their
  // differences would add nothing.
  for (size_t k = 0; k < first.size(); k++) ASSERT_EQ(first[k], second[k]) << "frame " << k;
  EXPECT_EQ(ground2, ground);
  EXPECT_EQ(air2, air);
  // Stored from a run of the release build; every build must agree.
  EXPECT_EQ(first.back(), 0xfefe4f3f8e077688ull) << std::hex << first.back();
}

}  // namespace
