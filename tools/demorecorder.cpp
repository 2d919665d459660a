// The demo recorder and the sample world's demos.
#include "tools/demorecorder.h"

#include <cmath>
#include <cstdio>

#include "platform/hostfile.h"
#include "shell/clock.h"
#include "shell/entry.h"
#include "shell/keys.h"
#include "shell/modes.h"
#include "shell/random.h"
#include "tools/demowriter.h"
#include "world/levels.h"
#include "world/players.h"
#include "world/snapshot.h"
#include "world/weapons.h"

namespace {

// The tick counter's value as playback starts; frames follow at 200 ticks a
// second of game time.
constexpr uint32_t kStartTick = 1000;
constexpr double kTicksPerUnit = 200.0 / 12.0;
// Frames the arrival may take before the snapshot is saved.
constexpr int32_t kArrivalFrames = 200;
// The clock and the generator every recording loads its level with, so that
// a demo's snapshot (and with it all it shows) is the same whichever demos
// were recorded or played before it in the same run.
constexpr double kRecordingClock = 100.0;
constexpr uint32_t kRecordingSeed = 1;

// The clock while the recorder drives it: every step takes the script's
// delta and, while recording, writes it into the stream where playback
// reads it.
struct ClockScript {
  DemoWriter* writer;
  float delta;
};
ClockScript clockScript;

bool scriptedDelta(float* delta) {
  *delta = clockScript.delta;
  if (clockScript.writer) clockScript.writer->step(*delta);
  return true;
}

int32_t framesOf(const DemoStep& step, float delta) {
  return std::max(1, int32_t(std::lround(double(step.seconds) * 12.0 / double(delta))));
}

// The key bound to a command in the default bindings.
uint32_t keyOf(int32_t command) {
  const int32_t key = findKeyForCommand(command, kDeviceKeyboard);
  return key < 0 ? 0u : uint32_t(key);
}

// Writes one input into the stream and routes it as playback will.
void recordInput(DemoWriter& w, const DemoInput& input, float* pointerX, float* pointerY) {
  const int32_t player = localPlayerIndex;
  switch (input.kind) {
    case DemoInput::kPress:
      w.keyPress(keyOf(input.command));
      routeKeyDown(int32_t(keyOf(input.command)), 0, player);
      break;
    case DemoInput::kRelease:
      w.keyRelease(keyOf(input.command));
      routeKeyUp(int32_t(keyOf(input.command)), 0, player);
      break;
    case DemoInput::kMove:
      w.move(input.x, input.y);
      *pointerX = input.x;
      *pointerY = input.y;
      break;
    case DemoInput::kLeftDown:
    case DemoInput::kRightDown:
      if (input.kind == DemoInput::kLeftDown)
        w.leftDown(input.x, input.y);
      else
        w.rightDown(input.x, input.y);
      *pointerX = input.x;
      *pointerY = input.y;
      if (input.kind == DemoInput::kLeftDown)
        routeLeftButtonDown(input.x, input.y, 0, player);
      else
        routeRightButtonDown(input.x, input.y, 0, player);
      break;
    case DemoInput::kLeftUp:
      w.leftUp();
      routeLeftButtonUp(player);
      break;
    case DemoInput::kRightUp:
      w.rightUp();
      routeRightButtonUp(player);
      break;
  }
}

// The level loaded and played until the local player has arrived: the state
// the snapshot keeps.
bool playUntilArrived(const DemoScript& script, std::string& error) {
  // The load's own clock steps take the script's delta too, not the time
  // the host's clock shows.
  gameClock = kRecordingClock;
  bsdSrandom(kRecordingSeed);
  // The shot that an earlier recording timed on its own clock holds back
  // none of this one's.
  nextFireTime = 0.0f;
  clockScript = ClockScript{nullptr, script.delta};
  setDemoDeltaReader(scriptedDelta);
  enterScreenMode(initPlay(script.level, kInitPlayBriefing));
  if (ScreenMode == kModeNone) {
    setDemoDeltaReader(nullptr);
    error = "level " + std::to_string(script.level) + " does not load";
    return false;
  }
  enterScreenMode(startPlay());
  for (int32_t i = 0; i < kArrivalFrames; i++) {
    const GameObject* local = localPlayer();
    if (!local || local->state != kPlayerArriving) break;
    runFrame();
  }
  setDemoDeltaReader(nullptr);
  return true;
}

}  // namespace

int32_t demoScriptFrames(const DemoScript& script) {
  int32_t frames = 0;
  for (const DemoStep& step : script.steps) frames += framesOf(step, script.delta);
  return frames;
}

bool recordDemo(int32_t demo, const DemoScript& script, std::string& error,
                DemoFrameHook afterFrame, void* context) {
  char name[16];
  if (demo < 1 || !snapshotFileName(-demo, name, sizeof name) || !(script.delta > 0.0f)) {
    error = "no demo " + std::to_string(demo);
    return false;
  }
  if (ScreenMode != kModeNone) leaveScreenMode();
  if (!playUntilArrived(script, error)) return false;
  const bool saved = saveSnapshot(-demo) == 1;
  leaveScreenMode();
  if (!saved) {
    error = std::string("cannot write ") + name;
    return false;
  }
  // As the start-up restores a demo: the level loads afresh from the file.
  if (restoreSnapshot(-demo) != 1) {
    error = std::string("cannot read ") + name + " back";
    return false;
  }
  closeDemoStream();
  enterScreenMode(startPlay());

  DemoWriter w;
  demoPlaying = 1;
  w.word(kStartTick);
  clockScript = ClockScript{&w, script.delta};
  setDemoDeltaReader(scriptedDelta);
  stepClock(1);
  float pointerX = 0.0f, pointerY = 0.0f;
  double elapsed = 0.0;
  for (const DemoStep& step : script.steps) {
    const int32_t frames = framesOf(step, script.delta);
    for (int32_t f = 0; f < frames; f++) {
      pointerX = step.pointerX;
      pointerY = step.pointerY;
      w.beginFrame(pointerX, pointerY);
      if (f == 0)
        for (const DemoInput& input : step.inputs) recordInput(w, input, &pointerX, &pointerY);
      routePointerMove(pointerX, pointerY, localPlayerIndex);
      elapsed += double(script.delta);
      w.tag("BEGN");
      w.word(kStartTick + uint32_t(std::lround(elapsed * kTicksPerUnit)));
      runFrame();
      if (afterFrame) afterFrame(context);
    }
  }
  // The end: a recorded Escape before the next frame runs.
  w.beginFrame(pointerX, pointerY);
  w.keyPress(uint32_t(kKeyEscape));
  setDemoDeltaReader(nullptr);
  clockScript = ClockScript{};
  demoPlaying = 0;
  leaveScreenMode();
  ScreenMode = kModeNone;

  FILE* file = hostOpen(name, "ab");
  bool written = file && std::fwrite(w.bytes.data(), 1, w.bytes.size(), file) == w.bytes.size();
  if (file) written = std::fclose(file) == 0 && written;
  if (!written) error = std::string("cannot write the input of ") + name;
  return written;
}

// ---------------------------------------------------------------------------
// The sample world's demos
// ---------------------------------------------------------------------------

namespace {

DemoInput press(int32_t command) { return DemoInput{DemoInput::kPress, command, 0, 0}; }
DemoInput release(int32_t command) { return DemoInput{DemoInput::kRelease, command, 0, 0}; }

// Each demo starts and ends with the pointer in the middle, where the play
// screen's last pointer stands after any demo.
constexpr float kSampleDelta = 0.25f;

}  // namespace

std::vector<DemoScript> sampleDemoScripts() {
  const int32_t kLevel = 1;
  std::vector<DemoScript> demos;
  // 1: a drive along the shore and back, firing on the way.
  demos.push_back(DemoScript{kLevel,
                             kSampleDelta,
                             {
                                 {1.0f, 0, 0, {}},
                                 {5.0f, 0, 0, {press(kCommandForward)}},
                                 {1.5f, 0, 0, {press(kCommandLeft), press(kCommandFire)}},
                                 {4.0f, 0, 0, {release(kCommandLeft), release(kCommandFire)}},
                                 {2.5f, 0, 0, {press(kCommandRight)}},
                                 {4.0f, 0, 0, {release(kCommandRight)}},
                                 {2.0f, 0, 0, {press(kCommandLeft)}},
                                 {3.0f, 0, 0, {release(kCommandLeft)}},
                                 {2.0f, 0, 0, {release(kCommandForward)}},
                             }});
  // 2: the call and the delivery: on the ground by the first village the
  // player calls (the pick-up key) and waits while the humans near it walk
  // up and the first boards, stops calling, takes the air form and flies
  // through the two hoops in their order, which delivers the human aboard,
  // and fires on the way out.
  demos.push_back(DemoScript{kLevel,
                             kSampleDelta,
                             {
                                 {0.5f, 0, 0, {}},
                                 {0.5f, 0, 0, {press(kCommandTogglePickUp)}},
                                 {16.5f, 0, 0, {release(kCommandTogglePickUp)}},
                                 {0.25f, 0, 0, {press(kCommandTogglePickUp)}},
                                 {0.25f, 0, 0, {release(kCommandTogglePickUp)}},
                                 {0.5f, 0, 0, {press(kCommandChangeForm)}},
                                 {1.0f, 0, 0, {release(kCommandChangeForm)}},
                                 // South along the shore, a wide right turn
                                 // and a climb into the first hoop.
                                 {0.1f, 0, 0, {press(kCommandForward), press(kCommandRight)}},
                                 {3.0f, 0, 0, {release(kCommandRight)}},
                                 {0.69f, 0, 0, {press(kCommandRight)}},
                                 {0.15f, 0, 0, {release(kCommandRight), press(kCommandDown)}},
                                 // On to the second, straight ahead to the
                                 // north and up the hill.
                                 {2.8f, 0, 0, {release(kCommandDown)}},
                                 {0.25f, 0, 0, {press(kCommandRight)}},
                                 {1.5f, 0, 0, {release(kCommandRight)}},
                                 {0.12f, 0, 0, {press(kCommandDown)}},
                                 {3.0f, 0, 0, {release(kCommandDown)}},
                                 {0.5f, 0, 0, {press(kCommandFire)}},
                                 {1.5f, 0, 0, {release(kCommandFire)}},
                                 {1.5f, 0, 0, {release(kCommandForward)}},
                             }});
  // 3: form changes: drive, take off, fly, land and drive on; a shot in
  // each form.
  demos.push_back(DemoScript{kLevel,
                             kSampleDelta,
                             {
                                 {1.0f, 0, 0, {}},
                                 {3.0f, 0, 0, {press(kCommandForward), press(kCommandFire)}},
                                 {2.0f, 0, 0, {release(kCommandFire), press(kCommandChangeForm)}},
                                 {1.0f, 0, 0, {release(kCommandChangeForm), press(kCommandUp)}},
                                 {3.0f, 0, 0, {release(kCommandUp), press(kCommandLeft)}},
                                 {2.0f, 0, 0, {release(kCommandLeft), press(kCommandFireRight)}},
                                 {0.5f, 0, 0, {release(kCommandFireRight)}},
                                 {3.0f, 0, 0, {press(kCommandChangeForm)}},
                                 {1.0f, 0, 0, {release(kCommandChangeForm)}},
                                 {3.0f, 0, 0, {press(kCommandRight)}},
                                 {2.0f, 0, 0, {release(kCommandRight)}},
                                 {2.0f, 0, 0, {press(kCommandChangeForm)}},
                                 {3.0f, 0, 0, {release(kCommandChangeForm)}},
                                 {2.0f, 0, 0, {release(kCommandForward)}},
                             }});
  // 4: the pointer steers while the right button thrusts; the left button
  // fires as it steers.
  demos.push_back(
      DemoScript{kLevel,
                 kSampleDelta,
                 {
                     {1.0f, 0, 0, {}},
                     {2.0f, 0.0f, 0.0f, {DemoInput{DemoInput::kRightDown, 0, 0.0f, 0.0f}}},
                     {3.0f, -0.4f, 0.0f, {}},
                     {2.0f, 0.0f, 0.0f, {}},
                     {3.0f, 0.5f, 0.0f, {DemoInput{DemoInput::kLeftDown, 0, 0.5f, 0.0f}}},
                     {2.0f, 0.1f, 0.0f, {DemoInput{DemoInput::kLeftUp, 0, 0, 0}}},
                     {2.0f, 0.0f, 0.0f, {press(kCommandChangeForm)}},
                     {1.0f, 0.0f, 0.0f, {release(kCommandChangeForm)}},
                     {3.0f, 0.3f, -0.5f, {}},
                     {3.0f, -0.3f, 0.2f, {}},
                     {2.0f, 0.0f, 0.0f, {DemoInput{DemoInput::kRightUp, 0, 0, 0}}},
                 }});
  return demos;
}
