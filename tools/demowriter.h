// Records demo input streams: the records and clock steps that the main loop
// reads while a demo plays (after the snapshot a demo file begins with).
// Everything is little-endian:
//
//   start:  u32 start tick (200 Hz ticks), f32 delta of the clock step that
//           starts playback
//   frame:  f32 pointer x, f32 pointer y, the frame's events, "BEGN", u32 tick
//           to wait for, f32 delta of the frame's clock step
//   events: "KEYP"/"KEYR" u32 key, u32 modifiers; "MOVE" f32 x, f32 y;
//           "LBDN"/"RBDN" f32 x, f32 y, u32 modifiers; "LBUP"/"RBUP"
//
// A clock step that other code makes during a frame (a level load, a fade
// applied at once) takes one more delta, written with step().
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

struct DemoWriter {
  std::vector<uint8_t> bytes;

  void word(uint32_t v) {
    for (int i = 0; i < 4; i++) bytes.push_back(uint8_t(v >> (8 * i)));
  }
  void real(float v) { word(std::bit_cast<uint32_t>(v)); }
  // Any four characters, the tags of the stream or others.
  void tag(const char (&t)[5]) {
    for (int i = 0; i < 4; i++) bytes.push_back(uint8_t(t[i]));
  }

  void start(uint32_t tick, float delta) {
    word(tick);
    real(delta);
  }
  void beginFrame(float pointerX, float pointerY) {
    real(pointerX);
    real(pointerY);
  }
  void keyPress(uint32_t key, uint32_t modifiers = 0) {
    tag("KEYP");
    word(key);
    word(modifiers);
  }
  void keyRelease(uint32_t key, uint32_t modifiers = 0) {
    tag("KEYR");
    word(key);
    word(modifiers);
  }
  void move(float x, float y) {
    tag("MOVE");
    real(x);
    real(y);
  }
  void leftDown(float x, float y, uint32_t modifiers = 0) {
    tag("LBDN");
    real(x);
    real(y);
    word(modifiers);
  }
  void rightDown(float x, float y, uint32_t modifiers = 0) {
    tag("RBDN");
    real(x);
    real(y);
    word(modifiers);
  }
  void leftUp() { tag("LBUP"); }
  void rightUp() { tag("RBUP"); }
  void endFrame(uint32_t tick, float delta) {
    tag("BEGN");
    word(tick);
    real(delta);
  }
  void step(float delta) { real(delta); }

  std::string text() const { return std::string(bytes.begin(), bytes.end()); }
};
