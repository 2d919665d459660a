// Video playback: ".smk" videos (the start-up logos, cut scenes, the outro
// and the closing video) shown full screen in screen mode 4.
//
// playVideo opens a video and returns mode 4; the caller sets that mode and
// sends it a resize, which centres the viewport on the video's frame and
// clears the borders. Each frame then decodes one video frame into the
// viewport's raster (at the raster's own stride), applies a new palette when
// the video brings one (the fixed entries 0..9 and 246..255 kept around the
// video's 10..245), copies the changed rectangle onto the back buffer and
// flips, paced by the video's own frame rate on the platform clock. After
// the last frame, or when a skippable video is clicked or keyed away, the
// router leaves the mode (closeVideo restores the view) and the mode that
// the video's continuation returns follows. A video that cannot play calls
// its continuation at once, so a chain of videos never stops on a missing
// file. A video larger than the view shows its middle, cropped.
//
// The screen-mode router is reached through videoRouter, which holds the
// shell's own (shell/modes.h) unless another is put in its place; the mode-4
// handlers below are plain functions for its table.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/movie.h"

constexpr int32_t kScreenModeVideo = 4;

// A continuation returns the screen mode that follows the video (-1: none).
using VideoContinuation = int32_t (*)();

struct VideoRouter {
  // Runs the current mode's leave handler (closeVideo in mode 4); null
  // calls closeVideo.
  void (*leaveScreenMode)();
  void (*setScreenMode)(int32_t mode);
  void (*routeResize)(int32_t x, int32_t y, int32_t width, int32_t height);
};
extern VideoRouter videoRouter;

// Where a video lies in a view: the part of it shown and its place.
struct VideoPlacement {
  int32_t left, top;                // the frame's margins in the view, at least 0
  int32_t cropX, cropY;             // the first column and row of the video shown
  int32_t shownWidth, shownHeight;  // what of the video the view holds
};

// The one playing video.
struct VideoPlayback {
  Movie* movie;  // null when none plays
  MovieInfo info;
  VideoContinuation continuation;
  int32_t skippable;
  int32_t heightBefore;                 // viewHeight when the video started
  int32_t frameCounter;                 // 1 = the first frame
  int32_t direct;                       // the viewport camera renders into the back buffer
  uint32_t trackFlags;                  // the sound tracks asked for
  uint8_t remap[256];                   // video colour -> palette entry
  int32_t remapped;                     // remap is not the identity
  int32_t writtenWidth, writtenHeight;  // of the last decode, from the raster's origin
};
extern VideoPlayback video;

// The fixed palette entries around every video palette, r, g, b.
extern const uint8_t kVideoFixedLow[10][3];   // entries 0..9
extern const uint8_t kVideoFixedHigh[10][3];  // entries 246..255

// name, continuation, screen height 200 or 480, skippable: 4 when the video
// plays, else the continuation's result. Refused (the continuation runs)
// unless renderDepth is 8 and videos are available, and when the file does
// not open or has no frames.
int32_t playVideo(const char* name, VideoContinuation continuation, int32_t height,
                  int32_t skippable);
// The sound tracks of a language's videos: with HighQualityVideo one track
// per language (all for language 0), otherwise tracks 1 to 7.
uint32_t videoTrackFlags(int32_t language, int32_t highQuality);
// Switches to the video-mode row for 320 x 200 (h 200) or 640 across at h.
void setVideoHeight(int32_t height);
VideoPlacement placeVideo(int32_t viewW, int32_t viewH, int32_t videoW, int32_t videoH);

// Mode-4 handlers.
void onVideoResize(int32_t x, int32_t y, int32_t width, int32_t height);
void onVideoButton(float x, float y, uint32_t modifiers, int32_t player);
void ignoreVideoEvent(float x, float y, int32_t player);  // pointer move
void ignoreVideoEvent(int32_t player);                    // button up
void onVideoKey(int32_t key, uint32_t modifiers, int32_t player);
void runVideoFrame();
void closeVideo();  // leave

// Leaves mode 4 and sets the continuation's mode, with a resize.
void finishVideo();

// Builds the palette of 256 x 4 bytes (r, g, b, 0) for a video palette of
// 6-bit components, and the remap of the video's colours onto it.
void composeVideoPalette(const uint8_t (*videoPalette)[3], uint8_t* entries, uint8_t* remap);

// Fills the view with a colour: into the viewport raster and shown
// (clearScreen) or onto the back buffer (clearBackBuffer), both buffers of
// a flip chain.
void clearScreen(int32_t colour);
void clearBackBuffer(int32_t colour);
void clearScreenRegion(int32_t colour, int32_t toBackBuffer);
// Fills the bands of the view around a centred frame of vw x vh.
void fillVideoBorders(int32_t colour, int32_t videoWidth, int32_t videoHeight);
