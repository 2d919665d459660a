// The screen layer: the video mode for the render size, the viewport (the
// engine camera that renders into a display surface, and the raster wrapped
// around that surface), and the 2D operations that screens draw with on top
// of the 3D view: off-screen rasters, pictures from data files, rectangle
// copies with and without colour key, fills, and the scaling that maps a 320
// or 640 layout onto what the window or the mode shows. All surface work
// goes through the display wrapper (shell/display.h).
#pragma once

#include <cstdint>

#include "engine/kv.h"
#include "platform/input.h"
#include "platform/screen.h"
#include "shell/display.h"

// ---------------------------------------------------------------------------
// Shell state shared by the entry, the window procedure and the screen layer
// ---------------------------------------------------------------------------

extern Screen* mainWindow;       // the platform's one window
extern uint8_t fullScreen;       // 1 full screen, 0 a window on the desktop
extern uint8_t windowedAllowed;  // the desktop runs at 8 bits per pixel
extern uint8_t modeSwitching;    // a display-mode change is under way
extern int32_t lastKeyDown;      // game key of the last routed key-down, 0 none
extern uint8_t quitFlag;         // the main loop ends
// Where the window procedure's dispatch lands: every event that
// pumpMessagesExceptInput does not drop. Null: they are dropped too.
using WindowEventHandler = void (*)(const InputEvent& event);
extern WindowEventHandler windowEventHandler;

// ---------------------------------------------------------------------------
// Video modes and the view
// ---------------------------------------------------------------------------

struct VideoModeRow {
  uint32_t displayMode;  // the DisplayMode to set in full screen; 0 when none was found
  uint32_t heightUsed;   // 200, 240, 400 or 480
  uint8_t substituted;   // the exact mode is missing and a larger one stands in
};

// Rows are (640 wide ? 4 : 0) + (240 or 480 high ? 2 : 0) + (16 bits ? 1 : 0);
// at 8 bits only 0 = 320x200, 2 = 320x240, 4 = 640x400 and 6 = 640x480.
constexpr int32_t kVideoModeRows = 8;
extern VideoModeRow videoModeRows[kVideoModeRows];
extern int32_t currentVideoModeRow;

extern int32_t viewX, viewY, viewWidth, viewHeight;
extern int32_t renderDepth;  // always 8
extern KvCamera* viewportCamera;
extern KvRaster* viewportRaster;

// Fills the rows from display modes 1 and up: every 8-bit mode of a row's
// size gives that row its number (a later one replaces an earlier one);
// then a missing 640x400 takes the 640x480 mode, and a missing 320x200 the
// 320x240 mode or else the 640x400 row's, both substituted.
void fillVideoModeRows();
// The row for 320 or 640 across at 8 (or 16) bits: heights 200 and 400 give
// a width's first row, any other height its 240/480 row. 0 for other widths
// or depths, and for a row that has no display mode.
int32_t findVideoModeRow(int32_t width, int32_t height, int32_t depth, int32_t ignored,
                         int32_t* row);
// Switches to the row: the viewport is made anew for it, full screen (when
// fullScreen is set; a failure falls back to the window when that is
// allowed) or in the window, which grows to hold the view; the window's
// smallest client size becomes the new view's size. When the row
// cannot be shown, or its viewport cannot be made, the previous mode and its
// viewport come back and the result is 0; when even that fails, quitFlag is
// set and the viewport stays null (every user of it then does nothing).
int32_t setVideoMode(int32_t row, int32_t ignored);
// Switches to the renderWidth setting when it differs from the view's
// width; when that cannot be done the setting goes back to the view's width
// and the result is 0.
int32_t applyRenderResolution();

KvCamera* createViewport();
void destroyViewport();
void setViewportRect(KvCamera* camera, int32_t x, int32_t y, int32_t width, int32_t height);
// 0 when the viewport's surface cannot be locked: nothing is drawn this
// frame, and the end of the update does nothing.
int32_t beginViewportUpdate();
void endViewportUpdate();
void presentViewport();

// ---------------------------------------------------------------------------
// Rasters, pictures and colours
// ---------------------------------------------------------------------------

// Off-screen rasters on surfaces, with black as their source colour key.
KvRaster* createRaster(int32_t width, int32_t height);
void destroyRaster(KvRaster* raster);
uint8_t* lockRaster(KvRaster* raster);
void unlockRaster(KvRaster* raster, uint8_t* pixels);

// A picture section of an open data file: the chunk 0x5A5A5E42, whose body
// is the width, height and colour key (32-bit little-endian words), then
// height rows of width bytes, each padded to a multiple of 4. A chunk whose
// length does not hold them all, or that ends early, gives 0; the stream is
// then left after the chunk where its length allows.
constexpr uint32_t kPictureChunkTag = 0x5A5A5E42u;
KvRaster* readImageChunk(KvStream* stream);

// The nearest palette index of three floats r, g, b in 0..1.
int32_t nearestDeviceColour(const float* rgb);
// Sets the engine's palette entry from 4 bytes r, g, b, flags.
int32_t setPaletteEntry(int32_t index, const uint8_t* entry);
void setRasterColourKey(KvRaster* raster, uint32_t key);

// ---------------------------------------------------------------------------
// Blit passes
// ---------------------------------------------------------------------------

struct BlitRect {
  int32_t x, y, width, height;
};

enum : int32_t { kBlitToBackBuffer = 2 };

// One pass at a time, bracketed by beginBlit and endBlit inside one frame.
struct BlitPass {
  DisplaySurface* source;
  int32_t sourceX, sourceY;  // the source raster's origin in its surface
  DisplaySurface* destination;
  int32_t destinationX, destinationY;
  BlitRect sourceClip, destinationClip;  // in surface pixels
  bool scaled;
  int32_t targetWidth, targetHeight, sourceWidth, sourceHeight;
  bool noClipper;
};
extern BlitPass blitPass;

int32_t scaleBlitX(int32_t coordinate);
int32_t scaleBlitY(int32_t coordinate);
// Starts a pass from the source raster (or none) to the destination raster;
// with no destination raster and target kBlitToBackBuffer, to the back
// buffer, scaled from the viewport's size to what is presented. A clip of
// null is the whole surface. 0 when a raster given has no surface, or the
// back buffer is asked for without a viewport.
int32_t beginBlit(int32_t depth, KvRaster* source, KvRaster* destination,
                  const BlitRect* sourceClip, const BlitRect* destinationClip, int32_t target);
void endBlit();
void blitRectKeyed(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t width, int32_t height);
void blitRect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t width, int32_t height);
void fillRect(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t colour);
// Cuts a copy of (sx, sy, w, h) to (dx, dy) against the clip: a rectangle
// that starts left of or above it moves right or down on both sides by the
// difference and shrinks; one that runs past its right or bottom edge is cut.
void clipBlitRect(const BlitRect& clip, int32_t& sx, int32_t& sy, int32_t& dx, int32_t& dy,
                  int32_t& width, int32_t& height, bool againstSource);

void playFrameEndHook();

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

// lastKeyDown = 0; takes keyboard events until a key-down and returns its
// game key; 0 when no key-down waits.
int32_t pollKeyDown();
// lastKeyDown = 0; hands every waiting event to windowEventHandler except
// the keyboard's and the mouse's, which are taken and dropped. A quit
// request stays queued for the main loop.
void pumpMessagesExceptInput();
