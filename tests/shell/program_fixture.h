// Tests of the program's entry and main loop on the headless back-ends: the
// screen modes' handlers and the world's services are recorders that log
// what reaches them, and the entry's steps are logged as they are taken. The
// program runs in a directory of its own with the language files written
// there.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "engine/kv.h"
#include "platform/headless.h"
#include "platform/input.h"
#include "platform/screen.h"
#include "platform/sound.h"
#include "platform/surfaces.h"
#include "platform/system.h"
#include "shell/clock.h"
#include "shell/display.h"
#include "shell/entry.h"
#include "shell/language.h"
#include "shell/modes.h"
#include "shell/random.h"
#include "shell/screen.h"
#include "shell/settings.h"
#include "shell/standins.h"
#include "shell/transport.h"
#include "tests/support/tempdir.h"
#include "tools/demowriter.h"
#include "tools/languagewriter.h"

// What reached the handlers and services, and the entry's steps, in order.
inline std::vector<std::string> programLog;

inline std::string formatLine(const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}
inline void logLine(const std::string& line) { programLog.push_back(line); }

// The lines of the log that begin with prefix.
inline std::vector<std::string> logLinesWith(const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& l : programLog)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

inline const char* modeName(int mode) {
  static const char* names[] = {"front", "ready", "play", "results", "video"};
  return mode >= 0 && mode < kScreenModeCount ? names[mode] : "none";
}

// Called at the end of every recorded frame (null: nothing), and at every
// step the entry names (null: nothing).
inline void (*onFrame)(int mode, int frame) = nullptr;
inline void (*onStep)(const std::string& step) = nullptr;
inline int framesRun[kScreenModeCount] = {};

template <int M>
struct Recorder {
  static void resize(int32_t x, int32_t y, int32_t w, int32_t h) {
    logLine(formatLine("%s resize %d %d %d %d", modeName(M), x, y, w, h));
  }
  static void leftDown(float x, float y, uint32_t m, int32_t p) {
    logLine(formatLine("%s leftDown %g %g %u %d", modeName(M), x, y, m, p));
  }
  static void rightDown(float x, float y, uint32_t m, int32_t p) {
    logLine(formatLine("%s rightDown %g %g %u %d", modeName(M), x, y, m, p));
  }
  static void move(float x, float y, int32_t p) {
    logLine(formatLine("%s move %g %g %d", modeName(M), x, y, p));
  }
  static void leftUp(int32_t p) { logLine(formatLine("%s leftUp %d", modeName(M), p)); }
  static void rightUp(int32_t p) { logLine(formatLine("%s rightUp %d", modeName(M), p)); }
  static void keyDown(int32_t k, uint32_t m, int32_t p) {
    logLine(formatLine("%s keyDown %d %u %d", modeName(M), k, m, p));
  }
  static void keyUp(int32_t k, uint32_t m, int32_t p) {
    logLine(formatLine("%s keyUp %d %u %d", modeName(M), k, m, p));
  }
  static void frame() {
    const int n = framesRun[M]++;
    logLine(formatLine("%s frame %g", modeName(M), double(frameDelta)));
    if (onFrame) onFrame(M, n);
  }
  static void leave() { logLine(formatLine("%s leave", modeName(M))); }

  static ScreenModeHandlers handlers() {
    return {resize, leftDown, rightDown, move, leftUp, rightUp, keyDown, keyUp, frame, leave};
  }
};

// The world's services as recorders. A snapshot restore opens the next of
// the queued demo streams (none: it fails); the level load returns
// initPlayResult and, when initPlayQuits, asks the program to quit.
inline std::deque<std::string> demoStreams;
inline int32_t initPlayResult = kModeNone;
inline bool initPlayQuits = true;
inline std::string demoDirectory;

inline void recordResetPlayerNames() {
  logLine("resetPlayerNames");
  standInResetPlayerNames();
}
inline void recordResetLevelState() { logLine("resetLevelState"); }
inline int32_t recordRestoreSnapshot(int32_t slot) {
  logLine(formatLine("restoreSnapshot %d", slot));
  if (demoStreams.empty()) return 0;
  const std::string path = demoDirectory + "/demo.sav";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(demoStreams.front().data(), 1, demoStreams.front().size(), f);
  std::fclose(f);
  demoStreams.pop_front();
  demoStream = std::fopen(path.c_str(), "rb");
  return demoStream != nullptr;
}
inline int32_t recordInitPlay(int32_t level, int32_t flags) {
  logLine(formatLine("initPlay %d %d", level, flags));
  if (initPlayQuits) inputPostQuit(0);
  return initPlayResult;
}
inline int32_t recordStartPlay() {
  logLine("startPlay");
  return kModePlay;
}

inline void recordStep(const char* step) {
  logLine(std::string("step ") + step);
  if (onStep) onStep(step);
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platformSetFamily(kPlatformHeadless);
    headlessReset();
    surfacesSetOfferedModes(surfacesDefaultModes());
    inputReset();
    KvTakeError();
    std::string error;
    ASSERT_TRUE(writeLanguageFiles(dir.path, error)) << error;
    demoDirectory = dir.path;
    programLog.clear();
    demoStreams.clear();
    initPlayResult = kModeNone;
    initPlayQuits = true;
    onFrame = nullptr;
    onStep = nullptr;
    for (int& n : framesRun) n = 0;
    savedServices = worldServices;
    savedRandom = bsdRandomState;
    worldServices = {recordResetPlayerNames, recordResetLevelState, recordRestoreSnapshot,
                     recordInitPlay,         recordStartPlay,       1};
    for (int m = 0; m < kScreenModeCount; m++) savedHandlers[m] = screenModeHandlers[m];
    screenModeHandlers[kModeFrontEnd] = Recorder<kModeFrontEnd>::handlers();
    screenModeHandlers[kModePlay] = Recorder<kModePlay>::handlers();
    screenModeHandlers[kModeStageResults] = Recorder<kModeStageResults>::handlers();
    screenModeHandlers[kModeVideo] = Recorder<kModeVideo>::handlers();
    entryTrace = recordStep;
  }

  void TearDown() override {
    entryTrace = nullptr;
    onStep = nullptr;
    onFrame = nullptr;
    if (screenIsOpen() || KvIsEngineOpen() || displayIsOpen()) shutDown();
    if (ipx.opened) closeNetwork();
    resetDemoState();
    unloadLanguage();
    worldServices = savedServices;
    bsdRandomState = savedRandom;
    for (int m = 0; m < kScreenModeCount; m++) screenModeHandlers[m] = savedHandlers[m];
    ScreenMode = kModeNone;
    paused = 0;
    quitFlag = 0;
    EXPECT_EQ(surfacesLiveObjects(), 0);
    EXPECT_EQ(soundLiveVoices(), 0);
    platformClearFailures();
    platformSetVersion(0);
    headlessReset();
    inputReset();
    KvTakeError();
  }

  // Reads the settings and starts the program windowed, as WinMain would
  // before its first mode.
  void startWindowed(int32_t mode = kModePlay) {
    readSettings();
    fullScreen = 0;
    appActive = 1;
    soundEnabled = 1;
    resetCursorState();
    ASSERT_EQ(startUp(1, 5), 1);
    enterScreenMode(mode);
    programLog.clear();
  }

  int32_t run(const char* commandLine) { return WinMain(1, 0, commandLine, 5); }

  // The entry's steps in the log, without their prefix.
  static std::vector<std::string> steps() {
    std::vector<std::string> out;
    for (const auto& l : logLinesWith("step ")) out.push_back(l.substr(5));
    return out;
  }

  TempDir dir;
  ScopedChdir here{dir.path};
  WorldServices savedServices{};
  BsdRandomState savedRandom{};
  ScreenModeHandlers savedHandlers[kScreenModeCount]{};
};
