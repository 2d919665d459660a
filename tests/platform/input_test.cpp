/*
 * Exercises the input queue and the window state kept beside it on the headless platform. Most
 * tests push scripted events, then take, peek or discard them by kind mask and compare what comes
 * out. Held keys follow the events taken, not those still queued, so the order of pushes and takes
 * matters. The fixture opens a 320 x 200 screen first, since the pump and resize tests need a
 * window.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/input.h"
#include "tests/platform/headless_fixture.h"

namespace {

class Events : public Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    ASSERT_TRUE(screenOpen(320, 200, 8, "test", "headless"));
  }
  // Takes matching events until none is left and returns their kinds in order; events outside the
  // mask stay queued.
  std::vector<InputEventKind> drain(uint32_t mask = kInputAll) {
    std::vector<InputEventKind> kinds;
    InputEvent e;
    while (inputTake(e, mask)) kinds.push_back(e.kind);
    return kinds;
  }
};

TEST_F(Events, ScriptedEventsComeInOrder) {
  headlessPushKey(0x1E, true);
  headlessPushPointer(10, 20);
  headlessPushButton(kButtonLeft, true, 11, 21);
  headlessPushButton(kButtonLeft, false, 12, 22);
  headlessPushKey(0x1E, false);
  EXPECT_EQ(drain(), (std::vector<InputEventKind>{kEventKeyDown, kEventPointerMove,
                                                  kEventButtonDown, kEventButtonUp, kEventKeyUp}));
  int32_t x, y;
  // The pointer's place comes from the button release at (12, 22), the last event with
  // coordinates, not from the earlier move to (10, 20).
  inputPointer(x, y);
  EXPECT_EQ(x, 12);
  EXPECT_EQ(y, 22);
  InputEvent e;
  EXPECT_FALSE(inputTake(e));
}

TEST_F(Events, TakingOneKindLeavesTheOthersWaiting) {
  // What the shell's key poll does: take keyboard events until a key-down,
  // leaving the window's events queued.
  headlessPushEvent({.kind = kEventPaint});
  headlessPushKey(0x10, false);
  headlessPushButton(kButtonRight, true, 1, 1);
  headlessPushKey(0x11, true);
  InputEvent e;
  // The first take steps over the paint event to the key-up; the next steps over the button press
  // to the key-down.
  ASSERT_TRUE(inputTake(e, kInputKeyboard));
  EXPECT_EQ(e.kind, kEventKeyUp);
  ASSERT_TRUE(inputTake(e, kInputKeyboard));
  EXPECT_EQ(e.kind, kEventKeyDown);
  EXPECT_EQ(e.scanCode, 0x11);
  EXPECT_FALSE(inputTake(e, kInputKeyboard));
  EXPECT_EQ(inputWaiting(), 2);
  // A peek leaves the event in the queue, so the drain below still finds the paint event.
  ASSERT_TRUE(inputPeek(e));
  EXPECT_EQ(e.kind, kEventPaint);
  // Dropping input keeps the rest.
  inputDiscard(kInputKeyboard | kInputMouse);
  EXPECT_EQ(drain(), std::vector<InputEventKind>{kEventPaint});
}

TEST_F(Events, KeyStateIsThatOfTheLastEventTaken) {
  headlessPushKey(kScanLeftShift, true);
  headlessPushKey(0x1E, true);
  headlessPushKey(kScanLeftShift, false);
  headlessPushKey(kScanRightCtrl, true);
  InputEvent e;
  ASSERT_TRUE(inputTake(e));
  EXPECT_TRUE(inputShiftDown());
  // Later events in the queue do not count yet.
  EXPECT_FALSE(inputCtrlDown());
  ASSERT_TRUE(inputTake(e));
  EXPECT_TRUE(inputKeyDown(0x1E));
  // 0x1E is held as well, but the state word shows the shift bit alone.
  EXPECT_EQ(inputKeyState(), kKeyStateShift);
  ASSERT_TRUE(inputTake(e));
  EXPECT_FALSE(inputShiftDown());
  ASSERT_TRUE(inputTake(e));
  EXPECT_TRUE(inputCtrlDown());
  EXPECT_EQ(inputKeyState(), kKeyStateCtrl);
  // Losing the focus forgets the keys held.
  headlessPushEvent({.kind = kEventActivate, .active = false});
  ASSERT_TRUE(inputTake(e));
  EXPECT_FALSE(inputCtrlDown());
  // 0x1E never had a release event, so this shows that losing the focus clears ordinary keys as
  // well as modifiers.
  EXPECT_FALSE(inputKeyDown(0x1E));
}

TEST_F(Events, ButtonsCarryTheKeyStateWord) {
  headlessPushKey(kScanLeftCtrl, true);
  InputEvent e;
  ASSERT_TRUE(inputTake(e));
  headlessPushButton(kButtonLeft, true, 5, 6);
  ASSERT_TRUE(inputTake(e));
  // The word joins the held buttons and modifiers, and includes the change the event itself
  // reports: a press already shows its own button, and the left release below no longer does.
  EXPECT_EQ(e.keyState, kButtonLeft | kKeyStateCtrl);
  headlessPushButton(kButtonRight, true, 5, 6);
  ASSERT_TRUE(inputTake(e));
  EXPECT_EQ(e.keyState, kButtonLeft | kButtonRight | kKeyStateCtrl);
  headlessPushButton(kButtonLeft, false, 5, 6);
  ASSERT_TRUE(inputTake(e));
  EXPECT_EQ(e.keyState, kButtonRight | kKeyStateCtrl);
}

TEST_F(Events, SystemKeysAreThoseWithAlt) {
  struct Case {
    int32_t scan;
    bool altHeld;
    bool system;
  };
  const Case cases[] = {
      {kScanEnter, true, true},     {kScanEnter, false, false}, {kScanLeftAlt, false, true},
      {kScanRightAlt, false, true}, {kScanF10, false, true},    {0x1E, false, false},
  };
  for (const auto& c : cases) {
    // Forgets the Alt held by the row before; otherwise the row for Enter without Alt would still
    // count as a system key.
    inputReset();
    InputEvent e;
    if (c.altHeld) {
      headlessPushKey(kScanLeftAlt, true);
      ASSERT_TRUE(inputTake(e));
    }
    headlessPushKey(c.scan, true);
    ASSERT_TRUE(inputTake(e));
    EXPECT_EQ(e.system, c.system) << c.scan;
  }
}

TEST_F(Events, CloseAndQuitRequestsEndThePump) {
  EXPECT_TRUE(screenPump());
  headlessPushEvent({.kind = kEventClose});
  EXPECT_FALSE(screenPump());
  // Drops the close request, so that the next false from the pump can come from the posted quit
  // alone.
  inputReset();
  inputPostQuit(7);
  EXPECT_FALSE(screenPump());
  InputEvent e;
  // The pump leaves the quit event in the queue, where its exit code can still be read.
  ASSERT_TRUE(inputTake(e));
  EXPECT_EQ(e.kind, kEventQuit);
  EXPECT_EQ(e.code, 7);
}

TEST_F(Events, TheQueueIsBounded) {
  for (int i = 0; i < kInputQueueLimit + 50; i++) headlessPushPointer(i, i);
  EXPECT_EQ(inputWaiting(), kInputQueueLimit);
}

TEST_F(Events, AResizedWindowGivesAFramebufferOfItsSize) {
  // Kept to show that a resize changes the generation number as well as the buffer's size.
  uint32_t generation = screenGet().generation;
  headlessResizeWindow(400, 300);
  int32_t w, h;
  screenClientSize(w, h);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 300);
  EXPECT_EQ(screenGet().index.size(), 400u * 300u);
  EXPECT_NE(screenGet().generation, generation);
  InputEvent e;
  ASSERT_TRUE(inputTake(e));
  EXPECT_EQ(e.kind, kEventResize);
  EXPECT_EQ(e.width, 400);
  EXPECT_EQ(e.height, 300);
}

TEST_F(Events, CursorClipAndVisibility) {
  EXPECT_TRUE(headlessCursorShown());
  EXPECT_FALSE(headlessCursorClipped());
  screenClipCursor(true);
  screenShowCursor(false);
  EXPECT_TRUE(headlessCursorClipped());
  EXPECT_FALSE(headlessCursorShown());
}

}  // namespace
