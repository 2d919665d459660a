// The program's entry: the command line, start-up and shut-down with their
// failure paths, and the window procedure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "shell/keys.h"
#include "tests/shell/program_fixture.h"

namespace {

// ---------------------------------------------------------------------------
// The command line
// ---------------------------------------------------------------------------

TEST(CommandLine, WordsAndOptions) {
  // Exactly as long as the longest word that is kept. The last row puts "-demo" right behind it,
  // 255 + 5 + 40 = 300 characters without a blank, so a parser that took the cut-off tail for a
  // new word would set the demo flag; the row expects 0 there and still expects "-nosound" after
  // the blank to work.
  const std::string longWord(255, 'a');
  struct Case {
    const char* name;
    // Options match on a prefix that counts the dash: "-nosou" is six characters and already
    // enough, and "-demo\t-nosound" is one word that begins with "-demo", so it sets the demo and
    // leaves the sound alone.
    std::string line;
    // 0x8567 is what selectSession(0) leaves, as the rows without a session option show. A session
    // option with no number behind it, or with 9, ends on that same socket, while 1 and 2 give
    // sockets of their own.
    uint16_t socket;
    uint8_t sound, demo;
    const char* playerName;
  } cases[] = {
      {"session 2", "-session 2", 0x4509, 1, 0, "Before"},
      {"session as the last word", "-session", 0x8567, 1, 0, "Before"},
      {"session 9", "-session 9", 0x8567, 1, 0, "Before"},
      {"session by its first seven characters", "-sessionX 1", 0xB784, 1, 0, "Before"},
      {"session takes the next word whatever it is", "-session -demo", 0x8567, 1, 0, "Before"},
      {"name and demo", "-name Ann -demo", 0x8567, 1, 1, "Ann"},
      {"name as the last word stops parsing", "-demo -name", 0x8567, 1, 1, "Before"},
      {"a name keeps 16 characters", "-name Abcdefghijklmnopqrstuv", 0x8567, 1, 0,
       "Abcdefghijklmnop"},
      {"nosound by its first six characters", "-nosoundx", 0x8567, 0, 0, "Before"},
      {"nosou", "-nosou", 0x8567, 0, 0, "Before"},
      {"other words are ignored", "play -x 3 -demo", 0x8567, 1, 1, "Before"},
      {"runs of blanks", "   -nosound    -demo  ", 0x8567, 0, 1, "Before"},
      {"only the blank separates", "-demo\t-nosound", 0x8567, 1, 1, "Before"},
      // The first 255 characters of a word are the word; the rest of it is
      // not a word of its own.
      {"a 300-character word", longWord + "-demo" + std::string(40, 'b') + " -nosound", 0x8567, 0,
       0, "Before"},
  };
  for (const Case& c : cases) {
    // The parser writes its results into globals, so each row starts from the same session, flags
    // and name. "Before" still standing afterwards means that no name was stored.
    selectSession(0);
    soundEnabled = 1;
    demoRequested = 0;
    standInSetPlayerName(kLocalNameSlot, "Before");
    parseCommandLine(c.line.c_str());
    EXPECT_EQ(ipx.socketNumber, c.socket) << c.name;
    EXPECT_EQ(soundEnabled, c.sound) << c.name;
    EXPECT_EQ(demoRequested, c.demo) << c.name;
    EXPECT_STREQ(standInPlayerName(kLocalNameSlot), c.playerName) << c.name;
  }
  // The last row leaves the sound off; the globals go back to their starting values so that tests
  // run later in this process don't inherit them.
  selectSession(0);
  soundEnabled = 1;
  demoRequested = 0;
}

TEST(CommandLine, AWordIsCopiedUpTo255Characters) {
  // 300 letters, of which 255 are copied and 45 skipped. The returned pointer is also past the
  // three blanks, so it stands on the first letter of the next word.
  const std::string line = std::string(300, 'w') + "   next";
  char word[kCommandWordSize];
  // Filled with a letter rather than zeros, so that a missing terminator shows up as extra
  // characters instead of being hidden by a buffer that was already zero.
  std::memset(word, 'z', sizeof word);
  const char* rest = nextCommandLineWord(word, line.c_str());
  EXPECT_EQ(std::string(word), std::string(255, 'w'));
  EXPECT_STREQ(rest, "next");
  // The returned pointer is what the next call takes. After the last word it points to the
  // terminator of the line, an empty string and not null, which is how a caller can tell the end.
  rest = nextCommandLineWord(word, rest);
  EXPECT_STREQ(word, "next");
  EXPECT_STREQ(rest, "");
}

// ---------------------------------------------------------------------------
// Start-up and shut-down
// ---------------------------------------------------------------------------

using Entry = ProgramTest;

// What the program looked like as its main loop began.
struct RunningState {
  // Set once the hook has run at the main loop. Tests check it before the other fields, whose
  // starting values would otherwise be taken for a recorded state.
  bool seen = false;
  bool engine = false, window = false, display = false, viewport = false, sound = false;
  bool lockOwned = false, counter = false, screenFull = false;
  std::string shapePath;
  // These start at values the tests don't expect: 99 is not the mode looked for, and -2 differs
  // even from the -1 that currentDisplayMode gives when no mode is set. The 9s below do the same
  // for flags that are 0 or 1.
  int32_t mode = 99, displayMode = -2, viewW = 0, viewH = 0;
  uint8_t full = 9, windowed = 9;
};
RunningState running;

// Installed as the step hook, which is called with the name of the step being reached. The state
// is copied out while the program runs, because by the time run() returns shut-down has closed all
// of it.
void noteRunningState(const std::string& step) {
  if (step != "main loop") return;
  running.seen = true;
  running.engine = KvIsEngineOpen();
  running.window = screenIsOpen();
  running.display = displayIsOpen();
  running.viewport = viewportCamera && viewportRaster;
  running.sound = soundIsOpen();
  // The pointer is tested first, so ownership is not asked of a lock that was never created.
  running.lockOwned = instanceMutex && platformNamedLockOwned(instanceMutex);
  running.counter = clockUsesCounter();
  running.screenFull = headlessFullScreen();
  // Copied into a string because the engine is closed before the test looks at it. The null test
  // is needed since a std::string must not be assigned a null pointer.
  running.shapePath = KvGetShapePath() ? KvGetShapePath() : "";
  running.mode = ScreenMode;
  running.displayMode = currentDisplayMode();
  running.viewW = viewWidth;
  running.viewH = viewHeight;
  running.full = fullScreen;
  running.windowed = windowedAllowed;
}

// Shared end check for normal runs, failed start-ups and refused ones. It asks each subsystem
// whether it is still open rather than relying on the log, so it also holds for runs that stopped
// before opening anything.
void expectEverythingGivenBack() {
  EXPECT_FALSE(KvIsEngineOpen());
  EXPECT_FALSE(displayIsOpen());
  EXPECT_FALSE(screenIsOpen());
  EXPECT_FALSE(soundIsOpen());
  EXPECT_EQ(surfacesLiveObjects(), 0);
  EXPECT_EQ(headlessRunningTimers(), 0);
  EXPECT_EQ(mainWindow, nullptr);
  EXPECT_EQ(viewportCamera, nullptr);
  EXPECT_EQ(instanceMutex, nullptr);
  // The lock is free again.
  PlatformLock* lock = platformCreateNamedLock("LanternFjord", true);
  // A fatal assertion in a void helper ends the helper, not the calling test; here it keeps a null
  // lock from the two calls below.
  ASSERT_NE(lock, nullptr);
  EXPECT_TRUE(platformNamedLockOwned(lock));
  // Must be closed again: tests that run the program several times call this between runs, and a
  // lock still held here would look to the next run like another running copy.
  platformCloseNamedLock(lock);
}

TEST_F(Entry, StartUpAndShutDownInTheirOrder) {
  // The record is a global, so one left by an earlier test would satisfy the checks even if this
  // run never reached its main loop.
  running = RunningState{};
  onStep = noteRunningState;
  EXPECT_EQ(run(""), 0);
  // Viewport, joystick, sound, lock and window appear twice, first opened and then closed, with
  // "leave" between the halves. The closing half is not a plain mirror of the opening one: the
  // viewport goes before the sound and joystick, and the window before the display and engine that
  // were set up after it.
  const std::vector<std::string> expected = {"settings read",
                                             "network probed",
                                             "window class",
                                             "window",
                                             "engine",
                                             "search path",
                                             "display",
                                             "video mode",
                                             "viewport",
                                             "joystick",
                                             "sound",
                                             "lock",
                                             "clock",
                                             "start-up videos",
                                             "main loop",
                                             "leave",
                                             "clock timer",
                                             "demo",
                                             "lock",
                                             "cursor clip",
                                             "viewport",
                                             "sound",
                                             "joystick",
                                             "window",
                                             "display and engine",
                                             "settings written",
                                             "language"};
  EXPECT_EQ(steps(), expected);

  // The world's services in between: the names and the level state before
  // start-up, and the first level of the sequence where the videos end.
  auto at = [](const std::string& line) {
    // The log holds steps, marked "step ", and calls to the world's services in one sequence, so
    // an index in it is a position in time. The first match counts; -1 means the line is absent.
    for (size_t i = 0; i < programLog.size(); i++)
      if (programLog[i] == line) return int(i);
    return -1;
  };
  // An absent line has position -1, which fails when it stands on the right of a comparison. Each
  // service line does so once in this chain, and the steps themselves are already covered by the
  // comparison of the whole list above.
  EXPECT_LT(at("step network probed"), at("resetPlayerNames"));
  EXPECT_LT(at("resetPlayerNames"), at("resetLevelState"));
  EXPECT_LT(at("resetLevelState"), at("step window class"));
  EXPECT_LT(at("step start-up videos"), at("initPlay 1 12"));
  EXPECT_LT(at("initPlay 1 12"), at("step main loop"));
  EXPECT_EQ(logLinesWith("restoreSnapshot").size(), 0u);

  // Fatal, since without a recorded state the checks below would report starting values and hide
  // the real cause.
  ASSERT_TRUE(running.seen);
  EXPECT_TRUE(running.engine);
  EXPECT_TRUE(running.window);
  EXPECT_TRUE(running.display);
  EXPECT_TRUE(running.viewport);
  EXPECT_TRUE(running.sound);
  EXPECT_TRUE(running.lockOwned);
  EXPECT_TRUE(running.counter);
  EXPECT_EQ(running.shapePath, ".\\SCRIPTS;.\\TEXTURES\\TEX8;.");
  // Full screen in the 320 x 200 mode, the desktop allowing a window.
  EXPECT_EQ(running.full, 1);
  EXPECT_TRUE(running.screenFull);
  EXPECT_EQ(running.windowed, 1);
  EXPECT_EQ(running.displayMode, int32_t(videoModeRows[0].displayMode));
  EXPECT_EQ(running.viewW, 320);
  EXPECT_EQ(running.viewH, 200);
  // The stand-in level load leaves no mode.
  EXPECT_EQ(running.mode, kModeNone);

  expectEverythingGivenBack();
  // A run that ends normally writes the settings; a start-up that fails does not, as the failure
  // test below checks.
  EXPECT_TRUE(std::filesystem::exists(dir / "lantern.ini"));
  EXPECT_EQ(getLanguage(), 0);
  EXPECT_TRUE(headlessMessageBoxes().empty());
}

// Failures are switched on as start-up reaches the step named.
struct FailureCase {
  // Where the failure is switched on matters as much as which call fails. Setting a video mode
  // creates surfaces too, so a surface failure armed before the run would hit the mode and not the
  // viewport that the row is about.
  const char* step;
  PlatformCall call;
  // How many calls of that kind fail in a row. One display mode failure stops full screen and lets
  // the window through; the row for no windowed mode needs 2 to stop both.
  int32_t count;
  // Used by the clock row, which refuses the counter's frequency and the timer's capabilities in
  // the same step.
  PlatformCall secondCall;  // kPlatformCallCount: none
};
FailureCase failure;

// The hook for the failure rows. It compares names as text and does nothing at other steps, so
// everything before the chosen step runs undisturbed.
void failAtStep(const std::string& step) {
  if (step != failure.step) return;
  platformFailCalls(failure.call, failure.count);
  if (failure.secondCall != kPlatformCallCount) platformFailCalls(failure.secondCall, 1);
}

TEST_F(Entry, EachStartUpFailureEndsAsItShould) {
  struct Case {
    const char* name;
    FailureCase failure;
    const char* box;  // null: no message box
  } cases[] = {
      {"no window", {"window", kCallScreenOpen, 1, kPlatformCallCount}, nullptr},
      {"no display wrapper",
       {"display", kCallSurfacesOpen, 1, kPlatformCallCount},
       "The display could not be set up."},
      // Full screen fails, and then the window too: the display and the
      // engine are closed.
      {"no windowed mode",
       {"video mode", kCallDisplayMode, 2, kPlatformCallCount},
       "The display could not be set up."},
      {"no viewport",
       {"viewport", kCallSurfaceCreate, 1, kPlatformCallCount},
       "The view could not be created."},
      {"no clock",
       {"clock", kCallCounterFrequency, 1, kCallTimerCaps},
       "The timer could not be started."},
  };
  // Each row is a complete run of the program in this one process, so the log and the headless
  // platform are cleared first; otherwise message boxes and steps of the row before would be
  // counted again.
  for (const Case& c : cases) {
    programLog.clear();
    headlessReset();
    failure = c.failure;
    onStep = failAtStep;
    testing::internal::CaptureStderr();
    // A failed start-up still returns 0; the message box, or the line on the error output, is what
    // tells the user.
    EXPECT_EQ(run(""), 0) << c.name;
    const std::string stderrText = testing::internal::GetCapturedStderr();
    const auto& boxes = headlessMessageBoxes();
    if (c.box) {
      // Fatal because the lines below index the first box.
      ASSERT_EQ(boxes.size(), 1u) << c.name;
      EXPECT_EQ(boxes[0].text, c.box) << c.name;
      EXPECT_EQ(boxes[0].caption, "Lantern Fjord") << c.name;
      EXPECT_EQ(boxes[0].flags, 0x10u) << c.name;
    } else {
      EXPECT_TRUE(boxes.empty()) << c.name;
      // Where no window opens, one line says how to run without one.
      EXPECT_NE(stderrText.find("LF_PLATFORM=headless"), std::string::npos) << c.name;
      // One newline in the whole captured text means that the hint is the only line written there.
      EXPECT_EQ(std::count(stderrText.begin(), stderrText.end(), '\n'), 1) << c.name;
    }
    // The log ends with the step that failed: no later start-up step is reached, and the named
    // shut-down steps don't appear either, although what was open has been closed, as the check
    // below shows.
    EXPECT_EQ(steps().back(), c.failure.step) << c.name;
    EXPECT_TRUE(logLinesWith("initPlay").empty()) << c.name;
    expectEverythingGivenBack();
    // A failure armed but not used up would carry over and hit an earlier step of the next row.
    platformClearFailures();
  }
  onStep = nullptr;
  // Start-up failures leave the settings file alone.
  EXPECT_FALSE(std::filesystem::exists(dir / "lantern.ini"));
}

TEST_F(Entry, ASettingsFileThatCannotBeWrittenIsSaid) {
  // A directory where the settings file goes can be neither read nor
  // replaced: the program runs on the defaults and ends normally, saying
  // both.
  std::filesystem::create_directory(dir / "lantern.ini");
  // The capture has to span the whole run, since one message belongs to reading the settings at
  // the start and the other to writing them at the very end.
  testing::internal::CaptureStderr();
  EXPECT_EQ(run(""), 0);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("lantern.ini: not a regular file, not read; the settings are the defaults"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("lantern.ini: the settings cannot be written; the file is left as it was"),
            std::string::npos)
      << said;
  EXPECT_TRUE(std::filesystem::is_directory(dir / "lantern.ini"));
  std::filesystem::remove_all(dir / "lantern.ini");
}

TEST_F(Entry, PlatformChecksComeBeforeTheWindow) {
  // A platform outside the Windows 95 family.
  platformSetVersion(0x00000004u);
  // The version has its top bit clear, which marks it as outside the accepted family whatever its
  // number.
  EXPECT_EQ(run(""), 0);
  ASSERT_EQ(headlessMessageBoxes().size(), 1u);
  EXPECT_EQ(headlessMessageBoxes()[0].text, "This system is not supported.");
  EXPECT_EQ(headlessMessageBoxes()[0].caption, "Lantern Fjord");
  // The check comes after the settings are read and before the network is probed, so nothing has
  // been opened that would need closing.
  EXPECT_EQ(steps(), std::vector<std::string>{"settings read"});
  // Zero takes the override away and lets the platform report its own version again, which the
  // second half needs in order to get as far as the instance check.
  platformSetVersion(0);

  // A previous instance.
  headlessReset();
  programLog.clear();
  // Called directly because run() takes just a command line, while this case needs the second
  // argument, the previous instance, to be other than zero.
  EXPECT_EQ(WinMain(1, 7, "", 5), 0);
  ASSERT_EQ(headlessMessageBoxes().size(), 1u);
  EXPECT_EQ(headlessMessageBoxes()[0].text,
            "Lantern Fjord is already running. Only one copy can run at a time.");
  EXPECT_EQ(headlessMessageBoxes()[0].flags, 0x10u);
  EXPECT_EQ(steps(), std::vector<std::string>{"settings read"});
  expectEverythingGivenBack();
}

TEST_F(Entry, TheWindows95FamilyIsTheOneAccepted) {
  struct Case {
    // The low byte is the major version and the next one the minor: 0x80005F03 is 3 and 0x5F = 95,
    // and 0x80000A03 is 3 and 0x0A = 10. Both have the family's top bit, so the bit alone is not
    // enough; 3.95 passes and 3.10 does not.
    uint32_t version;
    bool accepted;
  } cases[] = {
      {0x80000004u, true},   // 4.0 of the family: what the platform reports
      {0x80005F03u, true},   // 3.95
      {0x80000A03u, false},  // Win32s 3.10
      {0x00000004u, false},  // the NT family
  };
  for (const Case& c : cases) {
    platformSetVersion(c.version);
    EXPECT_EQ(platformIsWindows95Family(), c.accepted) << std::hex << c.version;
  }
  platformSetVersion(0);
  EXPECT_TRUE(platformIsWindows95Family());
}

TEST_F(Entry, SoundThatCannotOpenLeavesTheGameSilent) {
  running = RunningState{};
  struct Case {
    // Two ways to a silent game: the device refuses to open, or the command line asks for none.
    // Both must end with the same flag cleared, no message box and the first level started.
    const char* line;
    bool failOpen;
  } cases[] = {{"", true}, {"-nosound", false}};
  for (const Case& c : cases) {
    // There is a single hook, so this one arms the failure and then passes the step on for the
    // state to be recorded as well.
    onStep = [](const std::string& step) {
      if (step == "sound") platformFailCalls(kCallSoundOpen, 1);
      noteRunningState(step);
    };
    if (!c.failOpen) onStep = noteRunningState;
    EXPECT_EQ(run(c.line), 0) << c.line;
    EXPECT_TRUE(running.seen) << c.line;
    EXPECT_FALSE(running.sound) << c.line;
    EXPECT_EQ(soundEnabled, 0) << c.line;
    EXPECT_TRUE(headlessMessageBoxes().empty()) << c.line;
    EXPECT_EQ(logLinesWith("initPlay").size(), 1u) << c.line;
    // The shut-down has a step named "sound" too, so a failure can still be armed when the run is
    // over; it must not reach the next case.
    platformClearFailures();
    programLog.clear();
  }
  onStep = nullptr;
}

// The picture that the program shows once full screen has failed.
struct WindowedPicture {
  bool seen = false;
  // The starting values contradict what the test expects, full screen true among them, so a
  // picture that was never recorded cannot pass.
  int32_t displayMode = -2;
  uint8_t full = 9;
  bool screenFull = true;
  ScreenCapture capture;
};
WindowedPicture windowed;

// Does two jobs in one run: it makes the switch to full screen fail, then draws and shows a test
// picture once the main loop is reached.
void drawWhenRunning(const std::string& step) {
  // Just one failure, so the second attempt, the windowed mode, succeeds. Two would end the
  // program, as the row for no windowed mode shows.
  if (step == "video mode") platformFailCalls(kCallDisplayMode, 1);
  if (step != "main loop") return;
  windowed.seen = true;
  windowed.displayMode = currentDisplayMode();
  windowed.full = fullScreen;
  windowed.screenFull = headlessFullScreen();
  uint8_t* p = lockRaster(viewportRaster);
  // Leaves the capture empty, which the test notices by its size.
  if (!p) return;
  // Rows are addressed by the stride, which need not equal the width of the view.
  const int32_t stride = KvGetRasterStride(viewportRaster);
  for (int32_t y = 0; y < viewHeight; y++)
    for (int32_t x = 0; x < viewWidth; x++) p[y * stride + x] = uint8_t(x < 160 ? 100 : 101);
  unlockRaster(viewportRaster, p);
  // Four bytes an entry, so colour 100 starts at byte 400. Both colours used lie within 10 to 245,
  // the entries that a palette range can change in the window.
  uint8_t palette[256 * 4] = {};
  palette[100 * 4 + 0] = 10, palette[100 * 4 + 1] = 200, palette[100 * 4 + 2] = 30;
  palette[101 * 4 + 0] = 250, palette[101 * 4 + 1] = 5, palette[101 * 4 + 2] = 60;
  setPaletteRange(0, 256, palette);
  presentViewport();
  if (!headlessCaptures().empty()) windowed.capture = headlessCaptures().back();
}

TEST_F(Entry, FullScreenThatFailsGoesOnInTheWindowWithItsPalette) {
  windowed = WindowedPicture{};
  onStep = drawWhenRunning;
  EXPECT_EQ(run(""), 0);
  ASSERT_TRUE(windowed.seen);
  EXPECT_EQ(windowed.full, 0);
  EXPECT_FALSE(windowed.screenFull);
  EXPECT_EQ(windowed.displayMode, 0);
  EXPECT_TRUE(headlessMessageBoxes().empty());
  // The 320 x 200 view stretched over the 640 x 400 client area.
  const ScreenCapture& c = windowed.capture;
  // The size checks are fatal because the pixel checks below index into the buffer.
  ASSERT_EQ(c.width, 640);
  ASSERT_EQ(c.height, 400);
  ASSERT_EQ(c.pixels.size(), 640u * 400u);
  // Each view pixel covers 2 x 2 client pixels, so the edge at view column 160 falls at client
  // column 320: 319 is the last of the left colour and 320 the first of the right. The last index,
  // 640 * 399 + 639, is the bottom right corner.
  EXPECT_EQ(c.pixels[0], 100);
  EXPECT_EQ(c.pixels[319], 100);
  EXPECT_EQ(c.pixels[320], 101);
  EXPECT_EQ(c.pixels[640 * 399 + 639], 101);
  EXPECT_EQ(c.palette[100][0], 10);
  EXPECT_EQ(c.palette[100][1], 200);
  EXPECT_EQ(c.palette[100][2], 30);
  EXPECT_EQ(c.palette[101][0], 250);
  onStep = nullptr;
}

TEST_F(Entry, ADesktopOfOtherDepthsForcesFullScreen) {
  // Set before the run, because start-up decides from the desktop's depth whether a window is
  // allowed. At 16 bits it is not, and full screen is taken instead.
  headlessSetDesktop(1024, 768, 16);
  running = RunningState{};
  onStep = noteRunningState;
  EXPECT_EQ(run(""), 0);
  EXPECT_EQ(running.windowed, 0);
  EXPECT_EQ(running.full, 1);
  EXPECT_TRUE(running.screenFull);
  onStep = nullptr;
}

// ---------------------------------------------------------------------------
// The window procedure
// ---------------------------------------------------------------------------

using WindowProcedure = ProgramTest;

// Hands an event to the window procedure as the main loop does: taken from
// the queue, so that the key state follows it.
void dispatch(const InputEvent& event) {
  // Modifier values seen by the handlers come from the key state, which is updated as events are
  // taken from the queue; calling the procedure straight away would leave a held Shift or Ctrl
  // unnoticed.
  inputQueueEvent(event);
  InputEvent taken;
  ASSERT_TRUE(inputTake(taken));
  windowProc(taken);
}

// Takes a scan code, not a character; the procedure turns it into the key code that the tests
// expect in the log. The system flag marks a key that arrives as a system key, as with Alt held.
InputEvent key(int32_t scanCode, bool down, bool system = false, bool repeat = false) {
  InputEvent e;
  e.kind = down ? kEventKeyDown : kEventKeyUp;
  e.scanCode = scanCode;
  e.system = system;
  e.repeat = repeat;
  return e;
}

// The state is passed separately from the button because it describes what is held at that moment,
// modifiers included; the tests give 0 for a release.
InputEvent button(InputEventKind kind, uint32_t which, int32_t x, int32_t y, uint32_t state) {
  InputEvent e;
  e.kind = kind;
  e.button = which;
  e.x = x;
  e.y = y;
  e.keyState = state;
  return e;
}

TEST_F(WindowProcedure, KeysReachTheModeAsGameKeysAndAutoRepeatOnce) {
  startWindowed(kModePlay);
  dispatch(key(0x1E, true));               // A
  dispatch(key(0x1E, true, false, true));  // auto-repeat
  dispatch(key(0x1E, true, false, true));
  dispatch(key(0x1E, false));
  dispatch(key(0x1E, true));  // pressed again after its release
  dispatch(key(0x2A, true));  // left Shift: a key of its own
  dispatch(key(0x10, true));  // Q with Shift held
  dispatch(key(0x1D, true));  // left Ctrl
  dispatch(key(0x10, false));
  // Extended keys have 0x80 added to the scan code: 0xC8 is 0x48 + 0x80. The same rule makes the
  // keypad's Enter 0x9C against 0x1C for the main one.
  dispatch(key(0xC8, true));  // cursor up, an extended key
  // The number after the key code is the modifiers held: Shift is 4 and Ctrl 8, so both give 12. A
  // modifier's own press already includes itself, hence "16 4" for Shift. The three presses of A
  // before its release leave one keyDown, because the two repeats are dropped.
  const std::vector<std::string> expected = {
      "play keyDown 65 0 0", "play keyUp 65 0 0",    "play keyDown 65 0 0", "play keyDown 16 4 0",
      "play keyDown 81 4 0", "play keyDown 17 12 0", "play keyUp 81 12 0",  "play keyDown 38 12 0"};
  EXPECT_EQ(programLog, expected);
}

TEST_F(WindowProcedure, SystemKeysReachTheGameOnlyInPlayNotPaused) {
  startWindowed(kModePlay);
  struct Case {
    const char* name;
    int32_t mode;
    uint8_t paused;
    bool routed;
  } cases[] = {
      {"play", kModePlay, 0, true},
      {"paused", kModePlay, 1, false},
      {"front end", kModeFrontEnd, 0, false},
      {"results", kModeStageResults, 0, false},
  };
  for (const Case& c : cases) {
    setScreenMode(c.mode);
    paused = c.paused;
    // Cleared after the mode is set, so that whatever the change of mode logs is not mistaken for
    // a key.
    programLog.clear();
    lastKeyDown = 0;
    dispatch(key(0x38, true, true));  // Alt
    dispatch(key(0x1E, true, true));  // Alt+A
    dispatch(key(0x1E, false, true));
    dispatch(key(0x44, true, true));  // F10
    dispatch(key(0x44, false, true));
    dispatch(key(0x38, false, true));
    const std::string m = modeName(c.mode);
    // 18 is Alt, 65 is A and 121 is F10. Alt is passed on as a key but does not show in the
    // modifiers, which stay 0 throughout.
    const std::vector<std::string> all = {m + " keyDown 18 0 0", m + " keyDown 65 0 0",
                                          m + " keyUp 65 0 0",   m + " keyDown 121 0 0",
                                          m + " keyUp 121 0 0",  m + " keyUp 18 0 0"};
    EXPECT_EQ(programLog, c.routed ? all : std::vector<std::string>{}) << c.name;
  }
  paused = 0;
}

TEST_F(WindowProcedure, ThePointerFromClientPixels) {
  startWindowed(kModePlay);  // a 640 x 400 client area
  struct Case {
    // Each axis is (pixel - half) / half, with halves of 320 and 200: 480 gives 160 / 320 = 0.5.
    // The last pixel, 639, stays just short of 1. Positions outside are held to the range: 900
    // would be 1.81 and becomes 1, and -50 would be -1.25 and becomes -1.
    int32_t x, y;
    float px, py;
  } cases[] = {
      {320, 200, 0.0f, 0.0f},  {480, 100, 0.5f, -0.5f},
      {0, 0, -1.0f, -1.0f},    {639, 399, 319.0f / 320.0f, 199.0f / 200.0f},
      {900, -50, 1.0f, -1.0f},
  };
  for (const Case& c : cases) {
    float x = 9, y = 9;
    pointerFromClient(c.x, c.y, &x, &y);
    EXPECT_FLOAT_EQ(x, c.px) << c.x << "," << c.y;
    EXPECT_FLOAT_EQ(y, c.py) << c.x << "," << c.y;
  }
  // A client area too small to have a half gives the centre.
  struct Small {
    // Half of a one-pixel side is 0 in whole numbers and must not be divided by, so that axis
    // gives 0. Each axis is judged alone: in 1 x 2 the height has a half of 1, and row 0 gives -1.
    int32_t width, height, x, y;
    float px, py;
  } small[] = {{1, 1, 0, 0, 0.0f, 0.0f}, {1, 2, 5, 0, 0.0f, -1.0f}, {2, 2, 0, 1, -1.0f, 0.0f}};
  for (const Small& s : small) {
    ASSERT_TRUE(screenResize(s.width, s.height));
    float x = 9, y = 9;
    pointerFromClient(s.x, s.y, &x, &y);
    EXPECT_FLOAT_EQ(x, s.px) << s.width << "x" << s.height;
    EXPECT_FLOAT_EQ(y, s.py) << s.width << "x" << s.height;
  }
}

TEST_F(WindowProcedure, TheMouseReachesTheModesWhenItIsTheInputDevice) {
  startWindowed(kModePlay);
  inputDevice = kDeviceMouse;
  // A move updates the shared pointer position without calling the mode, so it has no line in the
  // expected log.
  dispatch(button(kEventPointerMove, 0, 480, 100, 0));
  EXPECT_FLOAT_EQ(pointerX, 0.5f);
  EXPECT_FLOAT_EQ(pointerY, -0.5f);
  dispatch(button(kEventButtonDown, kButtonLeft, 160, 300, kButtonLeft | kKeyStateShift));
  dispatch(button(kEventButtonUp, kButtonLeft, 160, 300, 0));
  dispatch(button(kEventButtonDown, kButtonRight, 320, 200, kButtonRight | kKeyStateCtrl));
  dispatch(button(kEventButtonUp, kButtonRight, 320, 200, 0));
  // The middle button is ignored: neither its press nor its release appears in the expected log.
  dispatch(button(kEventButtonDown, kButtonMiddle, 320, 200, kButtonMiddle));
  dispatch(button(kEventButtonUp, kButtonMiddle, 320, 200, 0));
  // A press carries the position and the held state: (160 - 320) / 320 = -0.5 and (300 - 200) /
  // 200 = 0.5, with left 1 + Shift 4 = 5. The right press has right 2 + Ctrl 8 = 10.
  const std::vector<std::string> expected = {"play leftDown -0.5 0.5 5 0", "play leftUp 0",
                                             "play rightDown 0 0 10 0", "play rightUp 0"};
  EXPECT_EQ(programLog, expected);

  // With the keyboard or the joystick, or while a demo plays or waits, the
  // mouse does nothing.
  struct Case {
    int32_t device;
    int32_t playing;
    uint8_t pending;
  } cases[] = {
      {kDeviceKeyboard, 0, 0}, {kDeviceJoystick, 0, 0}, {kDeviceMouse, 1, 0}, {kDeviceMouse, 0, 1}};
  for (const Case& c : cases) {
    inputDevice = c.device;
    demoPlaying = c.playing;
    demoStartPending = c.pending;
    programLog.clear();
    // Client pixel 0, 0 would give -1, so 0.25 still standing proves that the move was ignored.
    pointerX = pointerY = 0.25f;
    dispatch(button(kEventPointerMove, 0, 0, 0, 0));
    dispatch(button(kEventButtonDown, kButtonLeft, 0, 0, kButtonLeft));
    dispatch(button(kEventButtonUp, kButtonLeft, 0, 0, 0));
    EXPECT_TRUE(programLog.empty()) << c.device << c.playing << int(c.pending);
    EXPECT_FLOAT_EQ(pointerX, 0.25f);
  }
  demoPlaying = 0;
  demoStartPending = 0;
  inputDevice = kDeviceMouse;
}

TEST_F(WindowProcedure, AltEnterSwitchesBetweenWindowAndFullScreen) {
  startWindowed(kModePlay);
  ASSERT_EQ(currentDisplayMode(), 0);
  // Enter marked as a system key is what the toggle looks for; Alt itself need not have been
  // pressed first.
  dispatch(key(0x1C, true, true));
  EXPECT_EQ(fullScreen, 1);
  EXPECT_TRUE(headlessFullScreen());
  EXPECT_EQ(currentDisplayMode(), int32_t(videoModeRows[currentVideoModeRow].displayMode));
  // The mode keeps its cursor policy; the view is the same, and no size
  // report came, so nothing is laid out again.
  EXPECT_TRUE(programLog.empty());
  EXPECT_TRUE(headlessCursorClipped());
  EXPECT_FALSE(headlessCursorShown());
  dispatch(key(0x1C, true, true, true));  // held: no second switch
  EXPECT_EQ(fullScreen, 1);
  dispatch(key(0x1C, false, true));  // its release is Play's
  programLog.clear();
  dispatch(key(0x9C, true, true));  // the keypad's Enter
  EXPECT_EQ(fullScreen, 0);
  EXPECT_FALSE(headlessFullScreen());
  EXPECT_EQ(currentDisplayMode(), 0);
  EXPECT_TRUE(headlessCursorClipped());  // forced in play

  // Without windowed play the toggle does nothing.
  windowedAllowed = 0;
  programLog.clear();
  dispatch(key(0x1C, true, true));
  EXPECT_EQ(fullScreen, 0);
  EXPECT_TRUE(programLog.empty());
  windowedAllowed = 1;
}

TEST_F(WindowProcedure, FullScreenRefusedStaysInAWorkingWindow) {
  startWindowed(kModeFrontEnd);
  // The full-screen attempt uses up this failure, so going back to the windowed mode succeeds.
  platformFailCalls(kCallDisplayMode, 1);
  dispatch(key(0x1C, true, true));
  ASSERT_EQ(headlessMessageBoxes().size(), 1u);
  EXPECT_EQ(headlessMessageBoxes()[0].text, "Full screen is not available.");
  EXPECT_EQ(headlessMessageBoxes()[0].caption, "Lantern Fjord");
  EXPECT_EQ(fullScreen, 0);
  EXPECT_EQ(currentDisplayMode(), 0);
  // A failed switch leaves the display without a front surface, so finding one here, and one
  // picture captured below, shows that the windowed mode was entered again and can be drawn to.
  ASSERT_NE(frontSurface(), nullptr);
  headlessClearCaptures();
  presentViewport();
  EXPECT_EQ(headlessCaptures().size(), 1u);
}

TEST_F(WindowProcedure, ADesktopDepthChangeTakesTheWindowAway) {
  startWindowed(kModePlay);
  InputEvent change;
  change.kind = kEventDisplayChange;
  change.bitsPerPixel = 8;
  dispatch(change);
  EXPECT_EQ(windowedAllowed, 1);
  EXPECT_EQ(fullScreen, 0);
  // Ignored while a mode change is under way.
  change.bitsPerPixel = 16;
  // Set by hand to stand for a switch in progress. A depth report arriving then may stem from the
  // program's own change of mode and must not be taken as a change of the desktop.
  modeSwitching = 1;
  dispatch(change);
  modeSwitching = 0;
  EXPECT_EQ(windowedAllowed, 1);
  // Otherwise the window goes full screen, although Alt+Enter is now off.
  dispatch(change);
  EXPECT_EQ(windowedAllowed, 0);
  EXPECT_EQ(fullScreen, 1);
  EXPECT_TRUE(headlessFullScreen());
  EXPECT_EQ(currentDisplayMode(), int32_t(videoModeRows[currentVideoModeRow].displayMode));
  dispatch(key(0x1C, true, true));
  EXPECT_EQ(fullScreen, 1);
}

// The resize handler's view of the switch.
uint8_t switchingWhenResized = 9;
uint8_t fullWhenResized = 9;
// Ignores the size and notes the flags at the moment of the call. Once the procedure has returned,
// they could no longer show whether the layout ran during the switch or after it.
void noteResize(int32_t, int32_t, int32_t, int32_t) {
  logLine("resized");
  switchingWhenResized = modeSwitching;
  fullWhenResized = fullScreen;
}

TEST_F(WindowProcedure, SizesDuringAModeSwitchAreAppliedOnceAfterIt) {
  startWindowed(kModePlay);
  // Put into Play's entry of the handler table, so size reports that reach the mode land in this
  // test.
  screenModeHandlers[kModePlay].resize = noteResize;
  // Two size reports wait when Alt+Enter is handled: they belong to the
  // switch.
  InputEvent size;
  size.kind = kEventResize;
  size.width = 800;
  size.height = 500;
  headlessPushEvent(size);
  size.width = 1024;
  headlessPushEvent(size);
  // Handed over directly and not through the queue, so that both sizes are still waiting when the
  // switch begins.
  windowProc(key(0x1C, true, true));
  EXPECT_EQ(programLog, std::vector<std::string>{"resized"});
  // The switch is over and full screen is already marked when the mode is laid out, so the handler
  // sees the final state. The two waiting sizes have been taken out and end in a single call.
  EXPECT_EQ(switchingWhenResized, 0);
  EXPECT_EQ(fullWhenResized, 1);
  EXPECT_EQ(inputWaiting(), 0);
  // Outside a switch every size report lays the mode out.
  programLog.clear();
  dispatch(size);
  dispatch(size);
  EXPECT_EQ(programLog, (std::vector<std::string>{"resized", "resized"}));
  // Held back while a switch is marked, applied by its end.
  programLog.clear();
  modeSwitching = 1;
  dispatch(size);
  EXPECT_TRUE(programLog.empty());
  // Clearing the mark by hand is not the end of a real switch, so the held size is not applied
  // here.
  modeSwitching = 0;
}

TEST_F(WindowProcedure, ActivationPriorityAndCursor) {
  startWindowed(kModePlay);
  InputEvent a;
  a.kind = kEventActivate;
  // Losing the focus in Play frees and shows the cursor and lowers the priority, so that other
  // programs can be used; getting it back restores all three.
  a.active = false;
  dispatch(a);
  EXPECT_EQ(appActive, 0);
  EXPECT_EQ(platformPriority(), kPriorityNormal);
  EXPECT_FALSE(headlessCursorClipped());
  EXPECT_TRUE(headlessCursorShown());
  a.active = true;
  dispatch(a);
  EXPECT_EQ(appActive, 1);
  EXPECT_EQ(platformPriority(), kPriorityHigh);
  EXPECT_TRUE(headlessCursorClipped());
  EXPECT_FALSE(headlessCursorShown());
}

TEST_F(WindowProcedure, PaintShowsTheViewportAndCloseEndsTheProgram) {
  startWindowed(kModePlay);
  headlessClearCaptures();
  InputEvent e;
  e.kind = kEventPaint;
  dispatch(e);
  EXPECT_EQ(headlessCaptures().size(), 1u);
  e.kind = kEventClose;
  // Closing destroys the window and queues a quit event with code 0 instead of ending the program
  // on the spot. The main loop leaves when it takes that event, and shut-down follows.
  dispatch(e);
  EXPECT_FALSE(screenIsOpen());
  EXPECT_EQ(mainWindow, nullptr);
  InputEvent quit;
  ASSERT_TRUE(inputTake(quit));
  EXPECT_EQ(quit.kind, kEventQuit);
  EXPECT_EQ(quit.code, 0);
  // The rest of shut-down goes on without the window.
  shutDown();
  expectEverythingGivenBack();
}

}  // namespace
