// The recorder of our demos: the game itself, started and in the working
// directory of a world, plays a level from scripted input, and the demo file
// receives exactly what playback reads.
//
// Recording and playback start from one state: the level is loaded, played
// until the local player has arrived, saved as the demo's snapshot, released,
// and restored from that snapshot at once, as the start-up restores a demo
// (the generator seeded with 1 by the load). Then the stream after the
// snapshot begins with the start tick and the delta of the clock step that
// starts playback, and each frame is the pointer, its events, "BEGN", the tick
// to wait for and the delta of every clock step the frame makes (its own,
// and any that a level load or a fade makes within it). Every demo ends on a
// recorded Escape.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One input of a step: a key's press or release (by the command it is bound
// to in the default bindings), a pointer move, or a mouse button.
struct DemoInput {
  enum Kind : uint8_t { kPress, kRelease, kMove, kLeftDown, kLeftUp, kRightDown, kRightUp };
  Kind kind;
  int32_t command;  // kPress, kRelease: a key command of the play screen
  float x, y;       // kMove and the button presses
};

// A run of frames with the pointer at one place; the inputs happen in the
// run's first frame.
struct DemoStep {
  float seconds;
  float pointerX, pointerY;
  std::vector<DemoInput> inputs;
};

struct DemoScript {
  int32_t level;
  // Game time units of every clock step (1/12 second each).
  float delta;
  std::vector<DemoStep> steps;
};

// Called after every frame the recorder runs (and may be called by a test
// after every frame it plays back).
using DemoFrameHook = void (*)(void* context);

// Records demo number demo (1..99) from the script into "demo%02d.sav" of the
// working directory. The program must be started (its window, engine,
// display, viewport and clock, with the families plugged in); it is left
// with no level loaded and no mode. False, with the reason, when the level
// does not load or a file cannot be written.
bool recordDemo(int32_t demo, const DemoScript& script, std::string& error,
                DemoFrameHook afterFrame = nullptr, void* context = nullptr);

// The frames a script runs.
int32_t demoScriptFrames(const DemoScript& script);

// The four demos of our sample world, over level 1: driving, the call of the
// humans and their delivery through the hoops, form changes, and the
// pointer's steering.
std::vector<DemoScript> sampleDemoScripts();
