// The software device core: the device-independent half of every display
// device that draws with the engine's own 8-bit rasteriser.
//
// A display device calls KvInitSoftDevice while it opens. That installs the
// core's generic operations into the device's operation table, allocates the
// division table and the engine's own shade and ramp tables, and records the
// render depth; the device then installs its own overrides and, last, its
// draw slots. The device's close calls KvCloseSoftDevice (and frees the log
// tables itself).
//
// The core owns the rasteriser's global state below: one record for the
// process. A begin-update points it at a camera's raster, row table, clip
// size and dither origin, and every following draw goes there until the next
// begin-update. The shade, ramp and division tables are NOT copied here: the
// span code reads them through their live pointers (tables.h) for every
// triangle, because the game swaps shade tables between draws.
//
// The clears and backdrop copies take their rows and stride from the camera
// they are given, never from the last begin-update: the engine restores a
// camera's background before it begins the camera's update.
#pragma once

#include <cstdint>

#include "engine/kv.h"

// ---------------------------------------------------------------------------
// Device colours and the depth buffer
// ---------------------------------------------------------------------------

// A colour as materials and cameras keep it at 8 bits per pixel: RGB565 in
// the high half (red bits 27-31, green 21-26, blue 16-20), and in the low
// half the byte offset into the colour-ramp table of this colour's ramp entry
// at its own brightness.
using KvDeviceColor = uint32_t;

constexpr uint32_t KvDeviceColorRgb565(KvDeviceColor colour) { return colour >> 16; }
constexpr uint32_t KvDeviceColorRampOffset(KvDeviceColor colour) { return colour & 0xFFFFu; }

// The depth buffer: one 16-bit cell per pixel of the largest camera raster,
// rows pitch bytes apart (width x 2), not cleared on allocation. A cell holds
// the high 16 bits of a biased screen depth; larger is nearer, and 0 (what a
// clear writes) means nothing drawn.
struct KvZBuffer {
  uint16_t* cells;  // null when there is none
  int32_t pitch;    // bytes per row
  int32_t height;   // rows
};

// ---------------------------------------------------------------------------
// The rasteriser's state
// ---------------------------------------------------------------------------

struct KvRasteriserState {
  int32_t renderDepth;  // bits per pixel given to KvInitSoftDevice
  KvZBuffer zBuffer;
  // The current target, from the last begin-update.
  int32_t rowPitch;    // bytes per row of the camera raster (its stride)
  uint8_t** rowTable;  // the camera's row start addresses, one per raster row
  int32_t clipWidth;   // viewport width and height, 16.16
  int32_t clipHeight;
  // Masks a material's texture modes: 7 under a perspective camera, 5 under
  // a parallel one (no foreshortening).
  uint32_t textureModeMask;
};

extern KvRasteriserState kvRasteriserState;

// Cell 0 of row y of the depth buffer.
inline uint16_t* KvDepthRow(int32_t y) {
  const KvZBuffer& z = kvRasteriserState.zBuffer;
  return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(z.cells) + int64_t(y) * z.pitch);
}

// The display device keeps a camera's row table (heap, one address per
// raster row) in the camera's device word.
inline uint8_t** KvCameraRowTable(const KvCamera* camera) {
  return reinterpret_cast<uint8_t**>(camera->deviceWord);
}
// Row i of the raster at pixels + i x stride, for every row.
void KvFillRowTable(uint8_t** table, const KvRaster* raster);

// ---------------------------------------------------------------------------
// Opening and closing the core
// ---------------------------------------------------------------------------

// Installs the core's operations into the device, allocates the division
// table and (at depth 8) the shade and ramp tables, and records the depth.
// Depths 1 and 2 get no shade tables; depths 15 and 16 are accepted; any
// other depth, or a failed allocation, returns 0 (what was allocated stays
// until KvCloseSoftDevice). Width, height and the reserved word are unused.
int32_t KvInitSoftDevice(KvDevice* device, int32_t width, int32_t height, int32_t depth,
                         uintptr_t reserved);
// Destroys the colour octree and frees the engine's shade and ramp blocks,
// the depth buffer and the division table. The log tables are the display
// device's to free (KvFreeLogTables).
void KvCloseSoftDevice();

// Cuts [start, start + length) to [0, limit); the amount cut at the start is
// added to along as well (the matching coordinate of a copy). False when
// nothing is left. The clears use it so that no rectangle writes outside.
bool KvClipRange(int32_t* start, int32_t* length, int32_t limit, int32_t* along);

// A depth buffer of width x height cells (contents undefined); the previous
// one is freed once the new one exists. Null, with error 3, when the size is
// out of range or the heap refuses: the previous buffer and size then stay.
uint16_t* KvAllocZBuffer(int32_t width, int32_t height);
// Frees the depth buffer; its recorded size stays.
void KvFreeZBuffer();

// What a display device's open does to the palette: builds the engine
// palette (with the gamma tables) and writes its colours into the device
// palette from entry first on; the number of colours (221).
int32_t KvPutEnginePalette(int32_t first);

// ---------------------------------------------------------------------------
// The operations installed into the device
// ---------------------------------------------------------------------------

// Makes the camera's raster the target of the following draws: row pitch,
// row table, clip size, texture-mode mask and dither origin.
void KvSoftBeginUpdate(KvCamera* camera, uintptr_t reserved);
// Fills the rectangle of the camera's raster with its background index.
void KvSoftFillBackground(KvCamera* camera, const KvRect* rect);
// Copies the rectangle of the camera's backdrop to (x, y) of its raster.
void KvSoftCopyBackdrop(KvCamera* camera, const KvRect* rect, int32_t x, int32_t y);
// Zeroes the depth cells under the rectangle, from the even column at or
// left of its x; nothing without a depth buffer.
void KvSoftClearDepthRect(const KvRect* rect);
// Marks the texture's pixels as the device's (freed by
// KvSoftFreeRasterPixels) and, at depth 8, converts the image into it
// (kKvConvert... flags, convert.h).
KvRaster* KvSoftConvertImage(KvRaster* image, KvRaster* texture, int32_t flags);
// Reading the window back is the display device's: 0.
uint32_t KvSoftWindowToImage(void* contextAndBitmap, int32_t mode, KvRaster* raster);
// Copies the viewport-sized area at the raster's top-left corner into the
// image; null for a missing camera, image or pixels.
KvRaster* KvSoftRasterToImage(KvCamera* camera, KvRaster* image);
void KvSoftFreeRasterPixels(KvRaster* raster);
// Components in 16.16, 65535 for full.
KvDeviceColor KvSoftColorFromRgb(const int32_t* rgb);
void KvSoftColorToRgb(KvDeviceColor colour, int32_t* rgb);
uint32_t KvSoftShadeValue(uint32_t colour, int32_t level);
// The camera's background index from its background colour, through the
// current device's rgbFromColour and nearestColour.
void KvSoftRefreshCameraBackColor(KvCamera* camera);
// The draw slots' placeholder until the device fills them.
int32_t KvSoftNoDraw(KvPolygon* polygon, int32_t backFace);

// The software core's queries (kKvQuery... in engine/kv.h) write one 32-bit
// value and return 1; a null buffer, a size below 4 or a code that is not
// answered returns 0 and leaves the buffer alone.
int32_t KvSoftQuery(int32_t code, void* buffer, int32_t size);

// The software core's controls (kKvControl... in engine/kv.h): value,
// buffer, size in bytes; every code is refused (0) at depths other than 8,
// and refused calls change nothing.
int32_t KvSoftControl(int32_t code, intptr_t value, intptr_t buffer, intptr_t size);

// ---------------------------------------------------------------------------
// Colour conversion
// ---------------------------------------------------------------------------

// 16.16 RGB to hue (sector units 0..6, or -1.0 for a grey), saturation and
// value, all 16.16: out[0] hue, out[1] saturation, out[2] value.
void KvRgbToHsv(const int32_t* rgb, int32_t* hsv);

// ---------------------------------------------------------------------------
// Fill routines for the display device
// ---------------------------------------------------------------------------

// Fills height rows of width bytes, rows pitch bytes apart. Rows wider than 16
// bytes take 32-bit stores of the fill word (little-endian byte order) and
// the last 0..3 bytes from its low byte; narrower rows take the low byte
// only. The fill word normally holds the colour in all four bytes. A width or
// height of 0 fills nothing.
void KvFillRect8(uint8_t* first, int32_t width, int32_t height, uint32_t fillWord, int32_t pitch);
// Zeroes height rows of widthBytes bytes, rows pitch bytes apart.
void KvClearRect16(uint16_t* first, int32_t widthBytes, int32_t height, int32_t pitch);
