// The screen modes, their router and the main loop, with demo input from
// our own recorder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "shell/keys.h"
#include "tests/shell/program_fixture.h"

namespace {

using Router = ProgramTest;

// Every router once, with values that say which router it was.
void routeEachEvent() {
  routeResize(1, 2, 3, 4);
  routeLeftButtonDown(0.5f, -0.5f, 4, 0);
  routeRightButtonDown(-0.25f, 0.75f, 8, 0);
  routePointerMove(0.125f, 1.0f, 0);
  routeLeftButtonUp(0);
  routeRightButtonUp(0);
  routeKeyDown(65, 4, 0);
  routeKeyUp(66, 8, 0);
  runFrame();
  leaveScreenMode();
}

TEST_F(Router, EachEventReachesTheCurrentModesHandler) {
  ASSERT_TRUE(screenOpen(640, 400, 8));
  resetClock();  // no clock source: every frame measures 0
  viewWidth = 320;
  viewHeight = 200;
  for (int m : {kModeFrontEnd, kModePlay, kModeStageResults, kModeVideo}) {
    programLog.clear();
    setScreenMode(m);
    routeEachEvent();
    const std::string n = modeName(m);
    // The front end and the results screen are laid out on the virtual
    // screen whatever rectangle comes.
    const bool virtualScreen = m == kModeFrontEnd || m == kModeStageResults;
    const std::vector<std::string> expected = {
        n + (virtualScreen ? " resize 0 0 320 200" : " resize 1 2 3 4"),
        n + " leftDown 0.5 -0.5 4 0",
        n + " rightDown -0.25 0.75 8 0",
        n + " move 0.125 1 0",
        n + " leftUp 0",
        n + " rightUp 0",
        n + " keyDown 65 4 0",
        n + " keyUp 66 8 0",
        n + " frame 0",
        n + " leave",
    };
    EXPECT_EQ(programLog, expected) << n;
  }
  // No mode: nothing is delivered.
  programLog.clear();
  setScreenMode(kModeNone);
  routeEachEvent();
  EXPECT_TRUE(programLog.empty());
  // A mode without handlers drops every event.
  screenModeHandlers[kModeStageResults] = {};
  setScreenMode(kModeStageResults);
  routeEachEvent();
  EXPECT_TRUE(programLog.empty());
  screenClose();
}

TEST_F(Router, EveryNewModeIsFirstLaidOut) {
  ASSERT_TRUE(screenOpen(640, 480, 8));
  struct Case {
    int32_t viewWidth, viewHeight;
    const char* playRect;
    const char* virtualRect;
  } cases[] = {
      {640, 480, "0 0 640 480", "0 40 640 400"},
      {640, 400, "0 0 640 400", "0 0 640 400"},
      {320, 240, "0 0 320 240", "0 20 320 200"},
      {320, 200, "0 0 320 200", "0 0 320 200"},
  };
  for (const Case& c : cases) {
    viewWidth = c.viewWidth;
    viewHeight = c.viewHeight;
    programLog.clear();
    for (int m : {kModeFrontEnd, kModePlay, kModeStageResults, kModeVideo, kModeLevelReady})
      enterScreenMode(m);
    const std::vector<std::string> expected = {
        std::string("front resize ") + c.virtualRect, std::string("play resize ") + c.playRect,
        std::string("results resize ") + c.virtualRect, std::string("video resize ") + c.playRect};
    EXPECT_EQ(programLog, expected) << c.viewWidth << "x" << c.viewHeight;
    int32_t x, y, w, h;
    getVirtualScreenRect(&x, &y, &w, &h);
    EXPECT_EQ(formatLine("%d %d %d %d", x, y, w, h), c.virtualRect);
    getVirtualScreenRect(nullptr, nullptr, &w, nullptr);
  }
  screenClose();
}

TEST_F(Router, AnyButtonOrKeyOnTheBriefingStartsPlay) {
  ASSERT_TRUE(screenOpen(640, 400, 8));
  viewWidth = 320;
  viewHeight = 200;
  struct Case {
    const char* name;
    void (*event)();
    bool starts;
  } cases[] = {
      {"left down", [] { routeLeftButtonDown(0, 0, 0, 0); }, true},
      {"right down", [] { routeRightButtonDown(0, 0, 0, 0); }, true},
      {"key down", [] { routeKeyDown(32, 0, 0); }, true},
      {"key up", [] { routeKeyUp(32, 0, 0); }, false},
      {"left up", [] { routeLeftButtonUp(0); }, false},
      {"move", [] { routePointerMove(0, 0, 0); }, false},
  };
  for (const Case& c : cases) {
    setScreenMode(kModeLevelReady);
    programLog.clear();
    c.event();
    // The event itself goes nowhere; Play is laid out before its first frame.
    if (c.starts) {
      EXPECT_EQ(programLog, (std::vector<std::string>{"startPlay", "play resize 0 0 320 200"}))
          << c.name;
      EXPECT_EQ(ScreenMode, kModePlay) << c.name;
    } else {
      EXPECT_TRUE(programLog.empty()) << c.name;
      EXPECT_EQ(ScreenMode, kModeLevelReady) << c.name;
    }
  }
  // Its frames only step the clock.
  setScreenMode(kModeLevelReady);
  programLog.clear();
  frameDelta = 0.5f;
  runFrame();
  EXPECT_TRUE(programLog.empty());
  screenClose();
}

TEST_F(Router, TheCursorPolicyOfEachMode) {
  ASSERT_TRUE(screenOpen(640, 400, 8));
  // In full screen the clip keeps the cursor 4 pixels inside every edge; in
  // the window it is the whole client area.
  struct Case {
    int32_t mode;
    uint8_t paused, full, active;
    bool clipped, shown;
    int32_t inset;
  } cases[] = {
      {kModePlay, 0, 0, 1, true, false, 0},       {kModePlay, 0, 1, 0, true, false, 4},
      {kModePlay, 1, 0, 1, false, true, 0},       {kModePlay, 1, 1, 1, true, true, 4},
      {kModePlay, 1, 1, 0, false, true, 0},       {kModeVideo, 0, 0, 1, false, false, 0},
      {kModeVideo, 0, 1, 1, true, false, 4},      {kModeFrontEnd, 0, 0, 1, false, true, 0},
      {kModeFrontEnd, 0, 1, 1, true, false, 4},   {kModeFrontEnd, 1, 1, 0, false, false, 0},
      {kModeLevelReady, 0, 0, 1, false, true, 0}, {kModeStageResults, 0, 1, 1, true, false, 4},
      {kModeNone, 0, 0, 1, false, true, 0},       {kModePlay, 0, 0, 0, true, false, 0},
  };
  for (const Case& c : cases) {
    paused = c.paused;
    fullScreen = c.full;
    appActive = c.active;
    setScreenMode(c.mode);
    EXPECT_EQ(headlessCursorClipped(), c.clipped)
        << c.mode << " paused " << int(c.paused) << " full " << int(c.full);
    EXPECT_EQ(headlessCursorClipInset(), c.inset)
        << c.mode << " paused " << int(c.paused) << " full " << int(c.full);
    EXPECT_EQ(headlessCursorShown(), c.shown)
        << c.mode << " paused " << int(c.paused) << " full " << int(c.full);
    EXPECT_EQ(cursorShown(), c.shown);
  }
  // Pausing re-applies the policy of the mode.
  fullScreen = 0;
  appActive = 1;
  paused = 0;
  setScreenMode(kModePlay);
  setGamePaused(1);
  EXPECT_FALSE(headlessCursorClipped());
  EXPECT_TRUE(headlessCursorShown());
  setGamePaused(0);
  EXPECT_TRUE(headlessCursorClipped());
  EXPECT_FALSE(headlessCursorShown());
  // The platform is told only of a change from the state remembered.
  screenShowCursor(true);
  showCursorFlag(0);
  EXPECT_TRUE(headlessCursorShown());
  screenClose();
}

// ---------------------------------------------------------------------------
// The main loop
// ---------------------------------------------------------------------------

using MainLoop = ProgramTest;

// The program runs with the first level load returning Play.
void playFirstLevel() {
  initPlayResult = kModePlay;
  initPlayQuits = false;
}

TEST_F(MainLoop, TheQuitFlagEndsItWithTheCodeOfTheLastMessage) {
  playFirstLevel();
  headlessPushKey(0x10, true);  // Q
  onFrame = [](int mode, int n) {
    if (mode == kModePlay && n == 2) quitFlag = 1;
  };
  EXPECT_EQ(run(""), 81);
  EXPECT_EQ(framesRun[kModePlay], 3);
  EXPECT_EQ(logLinesWith("play keyDown").size(), 1u);
  EXPECT_EQ(steps().back(), "language");
  EXPECT_TRUE(std::filesystem::exists(dir / "lantern.ini"));
}

TEST_F(MainLoop, TheWindowsCloseEndsItWithCodeZero) {
  playFirstLevel();
  headlessPushKey(0x10, true);
  onFrame = [](int mode, int n) {
    if (mode != kModePlay || n != 1) return;
    InputEvent close;
    close.kind = kEventClose;
    headlessPushEvent(close);
  };
  EXPECT_EQ(run(""), 0);
  EXPECT_EQ(framesRun[kModePlay], 2);
  // The mode is left and the program shut down although the window went.
  EXPECT_EQ(logLinesWith("play leave").size(), 1u);
  EXPECT_EQ(steps().back(), "language");
  EXPECT_FALSE(screenIsOpen());
  EXPECT_FALSE(KvIsEngineOpen());
  EXPECT_TRUE(std::filesystem::exists(dir / "lantern.ini"));
}

TEST_F(MainLoop, AQuitRequestEndsItWithItsOwnCode) {
  playFirstLevel();
  onFrame = [](int mode, int n) {
    if (mode == kModePlay && n == 0) inputPostQuit(3);
  };
  EXPECT_EQ(run(""), 3);
  EXPECT_EQ(framesRun[kModePlay], 1);
}

TEST_F(MainLoop, WithoutAWorldTheProgramEndsCleanlyWhereALevelWouldLoad) {
  // The shell's own services: no world linked in, so it ends where it
  // would load a level, with one line.
  worldServices = savedServices;
  testing::internal::CaptureStdout();
  EXPECT_EQ(run(""), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("there is no world in this program"), std::string::npos);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
  EXPECT_EQ(steps().back(), "language");
  EXPECT_EQ(framesRun[kModePlay], 0);
}

// The scripted joystick's buttons for each frame.
const uint32_t stickButtons[] = {0, 1, 3, 2, 14, 0};

TEST_F(MainLoop, JoystickButtonsBecomeButtonAndKeyEvents) {
  playFirstLevel();
  HeadlessStick stick;
  stick.x = 65535;
  stick.y = 0;
  headlessSetSticks({stick});
  dir.write("lantern.ini", "[fjord]\r\nsettings= 1 1 1 0 3 95 127 0 0 5 320\r\n");
  onFrame = [](int mode, int n) {
    if (mode != kModePlay) return;
    if (n + 1 < int(std::size(stickButtons))) {
      HeadlessStick s;
      s.x = 65535;
      s.y = 0;
      s.buttons = stickButtons[n + 1];
      headlessSetStick(0, s);
    } else {
      quitFlag = 1;
    }
  };
  run("");
  ASSERT_EQ(inputDevice, kDeviceJoystick);
  std::vector<std::string> events;
  for (const auto& l : programLog)
    if (l.rfind("play ", 0) == 0 && l.find(" frame") == std::string::npos &&
        l.find(" move") == std::string::npos && l.find(" resize") == std::string::npos &&
        l.find(" leave") == std::string::npos)
      events.push_back(l);
  const std::vector<std::string> expected = {"play leftDown 1 -1 0 0", "play rightDown 1 -1 0 0",
                                             "play leftUp 0",          "play keyDown 258 0 0",
                                             "play keyDown 259 0 0",   "play rightUp 0",
                                             "play keyUp 258 0 0",     "play keyUp 259 0 0"};
  EXPECT_EQ(events, expected);
  // The stick is the pointer, delivered every turn.
  EXPECT_FALSE(logLinesWith("play move 1 -1 0").empty());
}

// ---------------------------------------------------------------------------
// Demos
// ---------------------------------------------------------------------------

using Demo = ProgramTest;

// Frames in play as the log shows them.
std::vector<std::string> playFrames() { return logLinesWith("play frame"); }

TEST_F(Demo, ARecordedEscapeFirstEndsItBeforeAnyFrame) {
  DemoWriter w;
  w.start(100, 0.5f);
  w.beginFrame(0.1f, 0.2f);
  w.keyPress(kKeyEscape);
  w.endFrame(101, 0.75f);
  demoStreams.push_back(w.text());
  // The second demo chosen after the videos cannot be opened.
  EXPECT_EQ(run("-demo"), 0);
  EXPECT_TRUE(playFrames().empty());
  EXPECT_TRUE(logLinesWith("play keyDown").empty());
  const auto restores = logLinesWith("restoreSnapshot");
  ASSERT_EQ(restores.size(), 2u);
  for (const auto& r : restores) {
    const int slot = std::stoi(r.substr(16));
    EXPECT_GE(slot, -4);
    EXPECT_LE(slot, -1);
  }
  // Play was left, the start-up videos ran again and led to the level.
  EXPECT_EQ(logLinesWith("play leave").size(), 1u);
  EXPECT_EQ(logLinesWith("initPlay 1 12").size(), 1u);
  EXPECT_EQ(demoStream, nullptr);
  EXPECT_EQ(demoPlaying, 0);
  EXPECT_FALSE(demoClockActive());
}

int32_t eventFrames = 0;

TEST_F(Demo, TheStreamDrivesTheLoopAndItsEndKeepsTheLastDelta) {
  DemoWriter w;
  w.start(50, 0.25f);
  w.beginFrame(0.5f, -0.5f);
  w.keyPress(65, 4);
  w.move(0.25f, 0.75f);
  w.leftDown(-0.5f, 0.5f, 1);
  w.leftUp();
  w.endFrame(53, 1.5f);
  w.step(3.0f);  // the play frame's own clock step
  w.beginFrame(0.0f, 0.125f);
  w.rightDown(1.0f, -1.0f, 2);
  w.rightUp();
  w.keyRelease(65, 0);
  w.keyPress(300, 0);    // no game key: passed over
  w.endFrame(52, 2.5f);  // already passed: no wait
  demoStreams.push_back(w.text());
  playFirstLevel();
  eventFrames = 0;
  onFrame = [](int mode, int n) {
    if (mode != kModePlay) return;
    if (n == 0) {
      // The ticks reached and the counter set to the recorded tick.
      EXPECT_EQ(timerTicks.load(), 53u);
      stepClock(1);
      EXPECT_FLOAT_EQ(frameDelta, 3.0f);
    }
    if (n == 1) {
      EXPECT_EQ(timerTicks.load(), 52u);
    }
    if (n == 4) quitFlag = 1;
  };
  const int64_t before = headlessCounter();
  EXPECT_EQ(run("-demo"), 0);
  std::vector<std::string> play;
  for (const auto& l : programLog)
    if (l.rfind("play ", 0) == 0) play.push_back(l);
  const std::vector<std::string> expected = {
      "play resize 0 0 320 200",
      // The first frame: its events, the pointer, then the frame itself.
      "play keyDown 65 4 0", "play leftDown -0.5 0.5 1 0", "play leftUp 0", "play move -0.5 0.5 0",
      "play frame 1.5", "play rightDown 1 -1 2 0", "play rightUp 0", "play keyUp 65 0 0",
      "play move 1 -1 0", "play frame 2.5",
      // Past the end of the stream: the last values, without waiting.
      "play move 1 -1 0", "play frame 2.5", "play move 1 -1 0", "play frame 2.5",
      "play move 1 -1 0", "play frame 2.5", "play leave"};
  EXPECT_EQ(play, expected);
  // The wait for tick 53 from 50 took three 200 Hz ticks of the clock.
  const int64_t waited = headlessCounter() - before;
  EXPECT_GE(waited, 15000);
  EXPECT_LT(waited, 40000);
  EXPECT_EQ(logLinesWith("initPlay").size(), 0u);
}

// A demo whose frames each press B, wait for tick and take delta.
std::string framesPressingB(int frames, float startDelta, uint32_t tick, float delta) {
  DemoWriter w;
  w.start(10, startDelta);
  for (int i = 0; i < frames; i++) {
    w.beginFrame(0, 0);
    w.keyPress(66);
    w.endFrame(tick, delta);
  }
  return w.text();
}

TEST_F(Demo, ARealKeyEndsItAsEscape) {
  demoStreams.push_back(framesPressingB(8, 1.0f, 10, 7.0f));
  onFrame = [](int mode, int n) {
    if (mode != kModePlay) return;
    if (n == 0) headlessPushKey(0x1E, true);  // A, which reaches play as Escape
    if (n == 0) headlessPushKey(0x1E, false);
    if (n == 3) quitFlag = 1;
  };
  // The exit code is the last key message's own key.
  EXPECT_EQ(run("-demo"), 65);
  const std::vector<std::string> keys = logLinesWith("play key");
  // Its release comes after the demo ended: the key itself.
  const std::vector<std::string> expected = {"play keyDown 66 0 0", "play keyDown 27 0 0",
                                             "play keyUp 65 0 0"};
  EXPECT_EQ(keys, expected);
  // The stream closed and the measured deltas came back.
  EXPECT_EQ(demoStream, nullptr);
  const auto frames = playFrames();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0], "play frame 7");
  EXPECT_NE(frames[1], "play frame 7");
  EXPECT_EQ(logLinesWith("initPlay").size(), 0u);
}

TEST_F(Demo, ADamagedStreamEndsTheProgramThroughItsShutDown) {
  DemoWriter w;
  w.start(10, 1.0f);
  w.beginFrame(0, 0);
  w.endFrame(10, 1.0f);
  w.beginFrame(0, 0);
  w.keyPress(66);
  w.tag("XXXX");
  w.keyPress(67);
  w.endFrame(10, 1.0f);
  demoStreams.push_back(w.text());
  headlessPushKey(0x10, true);  // the last message before the demo started
  EXPECT_EQ(run("-demo"), 0);
  // The frame that held the damage did not run.
  EXPECT_EQ(playFrames().size(), 1u);
  EXPECT_EQ(logLinesWith("play keyDown 66").size(), 1u);
  EXPECT_TRUE(logLinesWith("play keyDown 67").empty());
  EXPECT_EQ(logLinesWith("play leave").size(), 1u);
  EXPECT_EQ(steps().back(), "language");
  EXPECT_TRUE(std::filesystem::exists(dir / "lantern.ini"));
  EXPECT_FALSE(KvIsEngineOpen());
  EXPECT_EQ(headlessRunningTimers(), 0);
}

TEST_F(Demo, ATruncatedStreamStopsReadingAndRunsOn) {
  DemoWriter w;
  w.start(10, 1.0f);
  w.beginFrame(0.5f, 0.5f);
  w.endFrame(10, 2.0f);
  w.beginFrame(0.25f, 0.25f);
  w.tag("KEYP");
  w.word(66);  // the modifiers are missing
  demoStreams.push_back(w.text());
  onFrame = [](int mode, int n) {
    if (mode == kModePlay && n == 2) quitFlag = 1;
  };
  run("-demo");
  EXPECT_TRUE(logLinesWith("play keyDown").empty());
  const std::vector<std::string> expected = {"play frame 2", "play frame 2", "play frame 2"};
  EXPECT_EQ(playFrames(), expected);
  EXPECT_EQ(logLinesWith("play move 0.25 0.25").size(), 2u);
}

TEST_F(Demo, WithoutATimerPlaybackDoesNotStart) {
  demoStreams.push_back(framesPressingB(4, 5.0f, 1000000, 5.0f));
  onStep = [](const std::string& step) {
    if (step == "main loop") platformFailCalls(kCallTimerStart, 1);
  };
  onFrame = [](int mode, int n) {
    if (mode == kModePlay && n == 2) quitFlag = 1;
  };
  const int64_t before = headlessCounter();
  EXPECT_EQ(run("-demo"), 0);
  EXPECT_TRUE(logLinesWith("play keyDown").empty());
  EXPECT_EQ(playFrames().size(), 3u);
  EXPECT_TRUE(logLinesWith("play frame 5").empty());
  EXPECT_EQ(demoStream, nullptr);
  // Nothing waited for the recorded ticks: only each play frame for its
  // least length.
  const int64_t pacing = int64_t(playFrames().size()) * kLeastFrameWaits * 1000;
  EXPECT_LT(headlessCounter() - before, pacing + 1000);
}

TEST_F(Demo, AWaitForATickFarAheadIsBounded) {
  DemoWriter w;
  w.start(10, 1.0f);
  w.beginFrame(0, 0);
  w.endFrame(10 + 200 * 3600, 1.0f);  // an hour ahead
  demoStreams.push_back(w.text());
  onFrame = [](int mode, int) {
    if (mode == kModePlay) quitFlag = 1;
  };
  const int64_t before = headlessCounter();
  run("-demo");
  EXPECT_EQ(playFrames().size(), 1u);
  EXPECT_LE(headlessCounter() - before, int64_t(kDemoWaitLimitMs + 50) * 1000);
}

}  // namespace
