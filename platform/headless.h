// Controls of the headless back-ends, for tests and for runs without a
// display: the manual clock, the scripted event queue, the window's capture
// of each presented picture, the sound record, the scripted joystick, the
// synthetic videos and the record of message boxes. The in-memory datagram
// hub has its own controls in platform/datagram.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/system.h"

// Puts every headless twin back in its start state (clock, events, captures,
// sound record, joystick, videos, message boxes, locks) and clears the
// failure switches.
void headlessReset();

// ---------------------------------------------------------------------------
// Clock
// ---------------------------------------------------------------------------

// The counter's frequency in Hz; 0 means the machine has no counter (its
// query fails). 1,000,000 at the start.
void headlessSetCounterFrequency(int64_t frequency);
// Moves the counter on; the timers whose periods elapse meanwhile tick, in
// order, on the calling thread.
void headlessAdvanceCounter(int64_t counts);
void headlessAdvanceMilliseconds(int64_t milliseconds);
int64_t headlessCounter();
// Every read of the counter moves it on by this many counts first (0, the
// start value: it moves only when told), so that loops that wait on time
// finish without a test stepping them.
void headlessSetCounterDrift(int64_t countsPerRead);
// The periods the timer service offers, in milliseconds (1 and 1,000,000 at
// the start); available false makes the capability query fail.
void headlessSetTimerCaps(uint32_t smallest, uint32_t largest, bool available);
// Calls every running timer's callback count times, as if its period had
// elapsed that often.
void headlessFireTimers(int32_t count);
int32_t headlessRunningTimers();
// The resolution periods begun and not yet ended, in order.
std::vector<uint32_t> headlessTimerPeriods();
// The calendar second that counter 0 falls on (1,000,000,000 at the start).
void headlessSetCalendarBase(int64_t seconds);

// ---------------------------------------------------------------------------
// Window and events
// ---------------------------------------------------------------------------

// Appends an event to the scripted queue that the next pump delivers.
void headlessPushEvent(const InputEvent& event);
// Shorthands for the common scripted events.
void headlessPushKey(int32_t scanCode, bool down, bool repeat = false);
void headlessPushButton(int32_t button, bool down, int32_t x, int32_t y);
void headlessPushPointer(int32_t x, int32_t y);
// The user resizes the window: the client area changes and a resize event
// follows.
void headlessResizeWindow(int32_t width, int32_t height);
// The bits per pixel and size of the desktop (8 and 1024 x 768 at the start).
void headlessSetDesktop(int32_t width, int32_t height, int32_t bitsPerPixel);
// Whether the cursor is clipped to the window and shown, as last set.
bool headlessCursorClipped();
bool headlessCursorShown();
// The pixels by which the clip shrinks the client area on every side (0 when
// the cursor is not clipped).
int32_t headlessCursorClipInset();
// The smallest client area the window may be sized to, as last set (0 x 0
// at the start).
void headlessMinimumSize(int32_t& width, int32_t& height);
bool headlessFullScreen();

// Each present of the window records the picture: its size and a checksum
// of the palette and the pixels; the last one is kept whole.
struct ScreenCapture {
  int32_t width = 0;
  int32_t height = 0;
  uint64_t checksum = 0;
  std::vector<uint8_t> pixels;   // the last capture only
  uint8_t palette[256][3] = {};  // likewise
};
const std::vector<ScreenCapture>& headlessCaptures();
void headlessClearCaptures();
// The checksum a capture of these pixels and palette has.
uint64_t headlessPictureChecksum(int32_t width, int32_t height, const uint8_t* pixels,
                                 const uint8_t (*palette)[3]);

// ---------------------------------------------------------------------------
// Sound
// ---------------------------------------------------------------------------

// The mixer's output format of the headless device (22050 Hz at the start;
// always 16-bit stereo).
void headlessSetAudioRate(uint32_t rate);
// Mixes this many output frames now, appending them to the record and moving
// every playing voice's cursor on.
void headlessRunAudio(uint32_t frames);
// Interleaved left, right samples mixed so far.
const std::vector<int16_t>& headlessAudioOutput();
void headlessClearAudioOutput();
// One line per voice call that changes what is heard ("play 3 loop",
// "stop 3", "volume 3 -600", ...), in order; voices are numbered from 1 in
// the order they were made.
const std::vector<std::string>& headlessAudioLog();

// ---------------------------------------------------------------------------
// Joystick
// ---------------------------------------------------------------------------

struct HeadlessStick {
  bool connected = true;
  uint32_t x = 32767, y = 32767;  // position on the ranges below
  uint32_t buttons = 0;           // bit 0 button 1 ...
  uint32_t xMin = 0, xMax = 65535, yMin = 0, yMax = 65535;
  int32_t buttonCount = 4;
};
// The devices the joystick service reports (none at the start).
void headlessSetSticks(const std::vector<HeadlessStick>& sticks);
void headlessSetStick(int32_t device, const HeadlessStick& stick);

// ---------------------------------------------------------------------------
// Video
// ---------------------------------------------------------------------------

// Makes a synthetic video openable under a name (matched without case,
// against the last component of the name opened): a width x height picture
// whose pixel (x, y) of frame f is (x + y + f) & 255, frames frames at one
// every msPerFrame milliseconds. Its palette, in 6-bit components, comes with
// frame 0 and anew with every paletteEvery-th frame (0: never again); the
// k-th one has entry i = ((i + k) & 63, 63 - ((i + k) & 63), i / 4).
void headlessAddVideo(const char* name, int32_t width, int32_t height, int32_t frames,
                      int32_t msPerFrame, int32_t paletteEvery = 0);

// ---------------------------------------------------------------------------
// Message boxes and locks
// ---------------------------------------------------------------------------

struct MessageBoxRecord {
  std::string text;
  std::string caption;
  uint32_t flags;
};
const std::vector<MessageBoxRecord>& headlessMessageBoxes();
