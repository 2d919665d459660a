// The SDL2 back-ends under SDL's dummy video and audio drivers: no display
// and no sound device are needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/input.h"
#include "platform/joystick.h"
#include "tests/platform/headless_fixture.h"

namespace {

// Runs the screen, sound and joystick code on the real platform family instead of the headless
// one, which is put back after each test.
class Sdl : public ::testing::Test {
 protected:
  void SetUp() override {
    // Returns before the family is switched. TearDown still runs after a skip, so its closing
    // calls have to work with nothing open.
    if (!kSdlScreen) GTEST_SKIP() << "built without SDL2";
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The driver variables are set before anything opens, because SDL reads them when it starts
    // its video and audio parts.
    headlessReset();
    platformSetFamily(kPlatformReal);
  }
  void TearDown() override {
    // Devices are closed while the real family is still selected; the headless family comes back
    // last, for the tests that follow in the same process.
    joystickClose();
    closeEverything();
    platformSetFamily(kPlatformHeadless);
  }
};

TEST_F(Sdl, AWindowPresentsAnEightBitPicture) {
  ASSERT_TRUE(screenOpen(64, 40, 8, "Lantern Fjord test"));
  EXPECT_EQ(screenBackend(), kSdlScreen);
  ASSERT_TRUE(surfacesOpen());
  SurfaceMode desktop;
  ASSERT_TRUE(surfacesGetMode(0, desktop));
  EXPECT_EQ(desktop.bitsPerPixel, 8);
  ASSERT_TRUE(surfacesSetDisplayMode(0));
  Surface* primary = surfaceCreatePrimary(0);
  ASSERT_NE(primary, nullptr);
  SurfaceColour colours[256] = {};
  colours[1] = {255, 0, 0, 0};
  colours[2] = {0, 128, 255, 0};
  SurfacePalette* palette = paletteCreate(colours);
  ASSERT_EQ(surfaceSetPalette(primary, palette), kSurfaceOk);
  // Left, top, right, bottom, with the right and bottom edges outside: the first covers columns 0
  // to 31, the second 32 to 63.
  SurfaceRect left{0, 0, 32, 40}, right{32, 0, 64, 40};
  ASSERT_EQ(surfaceFill(primary, &left, 1), kSurfaceOk);
  ASSERT_EQ(surfaceFill(primary, &right, 2), kSurfaceOk);
  EXPECT_EQ(surfaceFlip(primary), kSurfaceNotFlippable);  // presents it
  std::vector<uint32_t> rgb;
  ASSERT_TRUE(screenReadPresented(rgb));
  ASSERT_EQ(rgb.size(), 64u * 40u);
  // Presented pixels read as 0xRRGGBB, so the colour {0, 128, 255} comes back as 0x0080FF. The two
  // pixels in row 20 lie on either side of the boundary.
  EXPECT_EQ(rgb[0], 0xFF0000u);
  EXPECT_EQ(rgb[20 * 64 + 31], 0xFF0000u);
  EXPECT_EQ(rgb[20 * 64 + 32], 0x0080FFu);
  EXPECT_EQ(rgb[39 * 64 + 63], 0x0080FFu);
  EXPECT_TRUE(screenPump());
  InputEvent e;
  while (inputTake(e)) {
  }
}

TEST_F(Sdl, FullScreenModesFlip) {
  ASSERT_TRUE(screenOpen(640, 400, 8, "Lantern Fjord test"));
  ASSERT_TRUE(surfacesOpen());
  ASSERT_TRUE(surfacesSetDisplayMode(1));  // 320 x 200
  Surface* primary = surfaceCreatePrimary(1);
  ASSERT_NE(primary, nullptr);
  SurfaceColour colours[256] = {};
  colours[5] = {10, 20, 30, 0};
  SurfacePalette* palette = paletteCreate(colours);
  surfaceSetPalette(primary, palette);
  // A null rectangle fills the whole surface. The fill goes to the back buffer and shows once the
  // flip succeeds.
  ASSERT_EQ(surfaceFill(surfaceBackBuffer(primary), nullptr, 5), kSurfaceOk);
  ASSERT_EQ(surfaceFlip(primary), kSurfaceOk);
  std::vector<uint32_t> rgb;
  ASSERT_TRUE(screenReadPresented(rgb));
  ASSERT_EQ(rgb.size(), 320u * 200u);
  // 10, 20 and 30 are 0x0A, 0x14 and 0x1E; the pixel is the one at (160, 100).
  EXPECT_EQ(rgb[100 * 320 + 160], 0x0A141Eu);
  // Going back to mode 0 must restore the 640 x 400 window.
  ASSERT_TRUE(surfacesSetDisplayMode(0));
  int32_t w, h;
  screenClientSize(w, h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 400);
  // Nothing is read back here: the cursor calls just have to run under SDL in both directions.
  screenClipCursor(true);
  screenShowCursor(false);
  screenClipCursor(false);
  screenShowCursor(true);
}

// Where no sound device can be opened, the libraries SDL tries print nothing
// of their own: one line says that the game plays without sound. (A machine
// with a sound card opens it, and the case has nothing to show.)
TEST_F(Sdl, WithoutASoundDeviceOneLineSaysSoAndTheLibrariesAreQuiet) {
  ::setenv("SDL_AUDIODRIVER", "alsa", 1);
  ::setenv("AUDIODEV", "hw:31,7", 1);  // no such card
  ::testing::internal::CaptureStderr();
  // The capture redirects the stderr descriptor itself, so text printed by the C libraries is
  // caught too. SetUp puts the dummy driver back for the next test.
  const bool opened = soundOpen({11025, 8, 1});
  const std::string said = ::testing::internal::GetCapturedStderr();
  ::unsetenv("AUDIODEV");
  if (opened) {
    soundClose();
    GTEST_SKIP() << "this machine opened a sound device";
  }
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("the game plays without sound"), std::string::npos) << said;
}

TEST_F(Sdl, SoundIsMixedInTheAudioCallback) {
  ASSERT_TRUE(soundOpen({11025, 8, 1}));
  SoundVoice* v = soundCreateVoice({11025, 8, 1}, 11025, kSoundStatic | kSoundControlVolume);
  ASSERT_NE(v, nullptr);
  void* p;
  uint32_t n;
  ASSERT_EQ(soundLock(v, 0, 11025, &p, &n, nullptr, nullptr), kSoundOk);
  auto* bytes = static_cast<uint8_t*>(p);
  // 25 samples high and 25 low make a period of 50, and 11025 / 50 is about 220 Hz. 96 and 160 lie
  // 32 either side of the 8-bit silence level, 128.
  for (uint32_t i = 0; i < n; i++) bytes[i] = (i / 25) % 2 ? 160 : 96;  // a 220 Hz square
  soundUnlock(v);
  // Looped, so the voice is still playing at the final check however long the polling takes.
  ASSERT_EQ(soundPlay(v, true), kSoundOk);
  // The dummy driver calls back in real time; two seconds at most.
  uint32_t played = 0;
  // Ends as soon as the cursor has moved, which shows that the callback ran.
  for (int i = 0; i < 2000 && played == 0; i++) {
    clockSleep(1);
    soundGetPosition(v, &played, nullptr);
  }
  EXPECT_GT(played, 0u);
  EXPECT_GT(soundMixCalls(), 0u);
  EXPECT_TRUE(soundIsPlaying(v));
}

TEST_F(Sdl, JoysticksOpenWithNoneConnected) {
  ASSERT_TRUE(joystickOpen());
  JoystickPosition p;
  // A marker value: a read that fails must leave the caller's position as it was.
  p.x = 7;
  if (joystickCount() == 0) {
    EXPECT_FALSE(joystickRead(0, p));
    EXPECT_EQ(p.x, 7u);
  }
}

}  // namespace
