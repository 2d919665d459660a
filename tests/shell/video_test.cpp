// Video playback in screen mode 4: videos from our Smacker writer, decoded by
// the platform's FFmpeg back-end on the headless display stack, in the
// language folder of a working directory set up by the test. A small
// router stands in for the program's: it keeps the mode, sends mode 4 its
// resizes and runs its leave handler.
#include "shell/video.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/movie.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "tests/shell/display_fixture.h"
#include "tests/support/tempdir.h"
#include "tools/languagewriter.h"
#include "tools/smackerwriter.h"

namespace {

// Pixel (x, y) of frame f: every entry the video may set, in a pattern.
uint8_t patternAt(int32_t x, int32_t y, int32_t f) {
  return uint8_t(10 + (x + 3 * y + 7 * f) % 236);
}

SmackerVideo patternVideo(int32_t width, int32_t height, int32_t frames) {
  SmackerVideo v;
  v.width = width;
  v.height = height;
  v.msPerFrame = 100;
  for (int32_t f = 0; f < frames; f++) {
    SmackerFrame frame;
    frame.pixels.resize(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; y++)
      for (int32_t x = 0; x < width; x++) frame.pixels[size_t(y * width + x)] = patternAt(x, y, f);
    for (int32_t i = 0; i < 256; i++) {
      frame.palette[i][0] = uint8_t(i & 63);
      frame.palette[i][1] = 63;
      frame.palette[i][2] = uint8_t((i * 3) & 63);
    }
    v.frames.push_back(frame);
  }
  return v;
}

struct Router {
  int32_t mode = -1;
  std::vector<std::string> events;
};
Router router;
int32_t continuations = 0;

int32_t toPlay() {
  continuations++;
  return 2;
}

class VideoTest : public DisplayStack {
 protected:
  void SetUp() override {
    DisplayStack::SetUp();
    if (!kFfmpegMovies) GTEST_SKIP() << "built without FFmpeg";
    movieUseBackend(kFfmpegMovies);
    here = std::make_unique<ScopedChdir>(dir.path);
    std::string error;
    ASSERT_TRUE(writeLanguageFiles(dir.path, error)) << error;
    addVideo("LOGO.SMK", patternVideo(16, 8, 1));
    std::snprintf(videoDirectory, sizeof videoDirectory, "video");
    highQualityVideo = 0;
    ASSERT_EQ(loadLanguage(kLanguageEnglish), kLanguageEnglish);
    ASSERT_EQ(videosAvailable, 1);
    router = Router{};
    continuations = 0;
    videoRouter.leaveScreenMode = [] {
      router.events.push_back("leave");
      if (router.mode == kScreenModeVideo) closeVideo();
    };
    videoRouter.setScreenMode = [](int32_t mode) {
      router.events.push_back("mode " + std::to_string(mode));
      router.mode = mode;
    };
    videoRouter.routeResize = [](int32_t x, int32_t y, int32_t w, int32_t h) {
      router.events.push_back("resize");
      if (router.mode == kScreenModeVideo) onVideoResize(x, y, w, h);
    };
  }
  void TearDown() override {
    closeVideo();
    videoRouter = VideoRouter{};
    unloadLanguage();
    here.reset();
    renderDepth = 8;
    DisplayStack::TearDown();
  }

  void addVideo(const std::string& name, const SmackerVideo& v,
                const std::string& folder = "video/english/") {
    const std::vector<uint8_t> bytes = writeSmacker(v);
    ASSERT_FALSE(bytes.empty());
    dir.write(folder + name, std::string(bytes.begin(), bytes.end()));
  }

  // As the program starts a video: the mode it returns, then a resize.
  void start(const char* name, int32_t height, int32_t skippable) {
    router.mode = playVideo(name, toPlay, height, skippable);
    videoRouter.routeResize(viewX, viewY, viewWidth, viewHeight);
  }
  // One frame, after the frame time has passed.
  static void frame() {
    headlessAdvanceMilliseconds(100);
    runVideoFrame();
  }

  TempDir dir;
  std::unique_ptr<ScopedChdir> here;
};

TEST_F(VideoTest, ASmallVideoPlaysCentredInALargeViewWithBlackBorders) {
  openStack(640, 480);
  openView(6);
  addVideo("clip.smk", patternVideo(320, 200, 4));
  start("clip.smk", 480, 1);
  ASSERT_EQ(router.mode, kScreenModeVideo);
  EXPECT_EQ(viewWidth, 640);
  // The borders are cleared by the resize, and only they.
  clearBackBuffer(77);
  videoRouter.routeResize(viewX, viewY, viewWidth, viewHeight);
  EXPECT_EQ(screenAt(0, 0), 0);
  EXPECT_EQ(screenAt(159, 300), 0);
  EXPECT_EQ(screenAt(480, 300), 0);
  EXPECT_EQ(screenAt(300, 139), 0);
  EXPECT_EQ(screenAt(300, 340), 0);
  EXPECT_EQ(screenAt(639, 479), 0);
  EXPECT_EQ(screenAt(160, 140), 77);

  runVideoFrame();
  for (int32_t y : {0, 1, 57, 199})
    for (int32_t x : {0, 1, 133, 319})
      EXPECT_EQ(screenAt(160 + x, 140 + y), patternAt(x, y, 0)) << x << ", " << y;
  EXPECT_EQ(screenAt(159, 140), 0);
  EXPECT_EQ(screenAt(480, 339), 0);
  // The video's palette, its 6-bit components times four.
  const Screen& s = screenGet();
  for (int32_t i : {10, 100, 245}) {
    EXPECT_EQ(s.palette[i].red, (i & 63) * 4) << i;
    EXPECT_EQ(s.palette[i].green, 252) << i;
    EXPECT_EQ(s.palette[i].blue, ((i * 3) & 63) * 4) << i;
  }

  // Frames wait for their time.
  runVideoFrame();
  EXPECT_EQ(video.frameCounter, 2);
  EXPECT_EQ(screenAt(160, 140), patternAt(0, 0, 0));
  frame();
  EXPECT_EQ(screenAt(160 + 5, 140 + 9), patternAt(5, 9, 1));
  EXPECT_EQ(router.mode, kScreenModeVideo);
  frame();
  EXPECT_EQ(screenAt(160 + 5, 140 + 9), patternAt(5, 9, 2));
  frame();
  // After the last frame the continuation's mode follows, with a resize.
  EXPECT_EQ(continuations, 1);
  EXPECT_EQ(router.mode, 2);
  const std::vector<std::string> tail(router.events.end() - 3, router.events.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"leave", "mode 2", "resize"}));
  EXPECT_EQ(video.movie, nullptr);
  int32_t x, y, w, h;
  KvGetCameraViewport(viewportCamera, &x, &y, &w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
}

TEST_F(VideoTest, OnlyASkippableVideoEndsOnAKeyOrAButton) {
  openStack(640, 400);
  openView(0);
  addVideo("clip.smk", patternVideo(320, 200, 4));
  struct Case {
    int32_t skippable;
    bool key;  // else a button
    int32_t keyCode;
    bool ends;
  };
  const Case cases[] = {{1, true, 27, true},
                        {1, false, 0, true},
                        {1, true, 0, false},
                        {0, true, 27, false},
                        {0, false, 0, false}};
  for (const Case& c : cases) {
    continuations = 0;
    start("clip.smk", 200, c.skippable);
    runVideoFrame();
    if (c.key)
      onVideoKey(c.keyCode, 0, 0);
    else
      onVideoButton(0.0f, 0.0f, 0, 0);
    EXPECT_EQ(continuations, c.ends ? 1 : 0) << c.skippable << " " << c.key;
    EXPECT_EQ(router.mode, c.ends ? 2 : kScreenModeVideo);
    if (c.ends) continue;
    // Ignored: the video ends with its last frame.
    for (int32_t f = 1; f < 4; f++) frame();
    EXPECT_EQ(continuations, 1);
    EXPECT_EQ(router.mode, 2);
  }
}

TEST_F(VideoTest, AVideoThatCannotPlayGoesStraightToItsContinuation) {
  openStack(640, 400);
  openView(0);
  addVideo("clip.smk", patternVideo(16, 8, 2));
  dir.write("video/english/junk.smk", "SMK2 and then nothing a decoder could use");
  struct Case {
    const char* what;
    const char* name;
    void (*arrange)();
  };
  const Case cases[] = {
      {"a missing file", "none.smk", [] {}},
      {"no language", "clip.smk",
       [] {
         unloadLanguage();
         checkVideosAvailable();
       }},
      {"a render depth other than 8", "clip.smk", [] { renderDepth = 16; }},
      {"a file that is no video", "junk.smk", [] {}},
  };
  for (const Case& c : cases) {
    c.arrange();
    continuations = 0;
    EXPECT_EQ(playVideo(c.name, toPlay, 200, 1), 2) << c.what;
    EXPECT_EQ(continuations, 1) << c.what;
    EXPECT_EQ(video.movie, nullptr) << c.what;
    renderDepth = 8;
    movieUseBackend(kFfmpegMovies);
    loadLanguage(kLanguageEnglish);
  }
  // A video without frames.
  movieUseBackend(&kSyntheticMovies);
  headlessAddVideo("empty.smk", 16, 16, 0, 100);
  continuations = 0;
  EXPECT_EQ(playVideo("empty.smk", toPlay, 200, 1), 2);
  EXPECT_EQ(continuations, 1);
}

TEST_F(VideoTest, HighQualityVideosComeFromTheVideoDirectoryItself) {
  openStack(640, 400);
  openView(0);
  addVideo("LOGO.SMK", patternVideo(16, 8, 1), "video/");
  addVideo("best.smk", patternVideo(16, 8, 1), "video/");
  highQualityVideo = 1;
  ASSERT_EQ(checkVideosAvailable(), 1);
  EXPECT_EQ(playVideo("best.smk", toPlay, 200, 1), kScreenModeVideo);
  EXPECT_EQ(video.trackFlags, 0x2000u);  // the English track only
  closeVideo();
  highQualityVideo = 0;
  EXPECT_EQ(playVideo("best.smk", toPlay, 200, 1), 2);  // not in the language folder
}

TEST_F(VideoTest, AVideoOfAnotherHeightSwitchesTheModeAndBack) {
  openStack(640, 480);
  openView(0);
  addVideo("TEXT.SMK", patternVideo(640, 480, 2));
  start("TEXT.SMK", 480, 1);
  ASSERT_EQ(router.mode, kScreenModeVideo);
  EXPECT_EQ(viewWidth, 640);
  EXPECT_EQ(viewHeight, 480);
  EXPECT_EQ(video.heightBefore, 200);
  runVideoFrame();
  EXPECT_EQ(screenAt(639, 479), patternAt(639, 479, 0));
  onVideoKey(32, 0, 0);
  EXPECT_EQ(router.mode, 2);
  EXPECT_EQ(viewWidth, 320);
  EXPECT_EQ(viewHeight, 200);
  ASSERT_NE(viewportCamera, nullptr);
  // The same height keeps the mode; the leave after a frame clears the
  // screen.
  addVideo("clip.smk", patternVideo(320, 200, 2));
  start("clip.smk", 200, 1);
  EXPECT_EQ(viewHeight, 200);
  runVideoFrame();
  EXPECT_NE(screenAt(1, 0), 0);
  closeVideo();
  EXPECT_EQ(screenAt(1, 0), 0);
}

TEST_F(VideoTest, AVideoLargerThanTheViewIsCroppedToItsMiddle) {
  openStack(320, 200);
  openView(0);
  addVideo("big.smk", patternVideo(640, 480, 3));
  start("big.smk", 200, 0);  // the height asked for is the view's: no switch
  ASSERT_EQ(router.mode, kScreenModeVideo);
  int32_t x, y, w, h;
  KvGetCameraViewport(viewportCamera, &x, &y, &w, &h);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);
  runVideoFrame();
  for (int32_t py : {0, 99, 199})
    for (int32_t px : {0, 160, 319})
      EXPECT_EQ(screenAt(px, py), patternAt(160 + px, 140 + py, 0)) << px << ", " << py;
  frame();
  EXPECT_EQ(screenAt(10, 10), patternAt(170, 150, 1));
  frame();
  EXPECT_EQ(router.mode, 2);
}

TEST(VideoPlacement, MarginsAreNeverNegative) {
  struct Case {
    int32_t viewW, viewH, videoW, videoH;
    VideoPlacement expected;
  };
  const Case cases[] = {
      {640, 480, 320, 200, {160, 140, 0, 0, 320, 200}},
      {320, 200, 320, 200, {0, 0, 0, 0, 320, 200}},
      {320, 200, 640, 480, {0, 0, 160, 140, 320, 200}},
      {640, 400, 320, 480, {160, 0, 0, 40, 320, 400}},
      {321, 201, 320, 200, {0, 0, 0, 0, 320, 200}},
  };
  for (const Case& c : cases) {
    const VideoPlacement p = placeVideo(c.viewW, c.viewH, c.videoW, c.videoH);
    EXPECT_EQ(p.left, c.expected.left);
    EXPECT_EQ(p.top, c.expected.top);
    EXPECT_EQ(p.cropX, c.expected.cropX);
    EXPECT_EQ(p.cropY, c.expected.cropY);
    EXPECT_EQ(p.shownWidth, c.expected.shownWidth);
    EXPECT_EQ(p.shownHeight, c.expected.shownHeight);
  }
}

TEST(VideoPalette, FixedEntriesAroundTheVideosAndItsColoursMappedOntoThem) {
  uint8_t palette[256][3] = {};
  palette[11][1] = 63;
  palette[200][2] = 17;
  palette[5][0] = 63;  // (252, 0, 0): nearest is the fixed pure red, 249
  palette[0][2] = 0;   // black: entry 0 itself
  palette[250][1] = 40;
  uint8_t entries[256 * 4], remap[256];
  composeVideoPalette(palette, entries, remap);
  EXPECT_EQ(entries[11 * 4 + 1], 252);
  EXPECT_EQ(entries[200 * 4 + 2], 68);
  EXPECT_EQ(entries[1 * 4], 128);  // fixed (128, 0, 0)
  EXPECT_EQ(entries[9 * 4 + 2], 240);
  EXPECT_EQ(entries[246 * 4 + 1], 251);
  EXPECT_EQ(entries[255 * 4], 255);
  EXPECT_EQ(entries[5 * 4 + 1], 0);  // the video's own entry 5 is not used
  for (int32_t i = 10; i <= 245; i++) EXPECT_EQ(remap[i], i);
  EXPECT_EQ(remap[5], 249);
  EXPECT_EQ(remap[0], 0);
  EXPECT_EQ(remap[1], 0);  // the video's black again
}

// Full screen: a mode that only blits, where the back buffer is the
// primary, and a Mode X flip chain, whose back buffer the viewport camera
// draws into itself.
TEST_F(VideoTest, InFullScreenEveryFrameReachesTheScreen) {
  for (const SurfaceModeKind kind : {kModeFlip, kModeX}) {
    closeStack();
    std::vector<SurfaceMode> modes = surfacesDefaultModes();
    modes[3].kind = kind;  // 640 x 480
    surfacesSetOfferedModes(modes);
    openStack(640, 480);
    openView(6, true);
    // Frame 1 changes the top left, frame 2 the bottom right as well.
    SmackerVideo v = patternVideo(320, 200, 4);
    for (int32_t f = 0; f < 4; f++)
      for (int32_t y = 0; y < 200; y++)
        for (int32_t x = 0; x < 320; x++) {
          uint8_t& p = v.frames[size_t(f)].pixels[size_t(y * 320 + x)];
          p = f >= 1 && x < 8 && y < 8 ? 30 : f >= 2 && x >= 312 && y >= 192 ? 40 : 20;
        }
    addVideo("clip.smk", v);
    start("clip.smk", 480, 1);
    EXPECT_EQ(video.direct, kind == kModeX ? 1 : 0);
    runVideoFrame();
    EXPECT_EQ(screenAt(160, 140), 20);
    frame();
    frame();
    EXPECT_EQ(screenAt(160, 140), 30) << kind;
    EXPECT_EQ(screenAt(479, 339), 40) << kind;
    EXPECT_EQ(screenAt(300, 300), 20) << kind;
    EXPECT_EQ(screenAt(0, 0), 0) << kind;
    EXPECT_EQ(screenAt(639, 479), 0) << kind;
    frame();
    EXPECT_EQ(router.mode, 2);
  }
}

}  // namespace
