// Lantern Fjord engine: the public interface.
//
// The engine is a plain procedural library: records, functions named Kv...,
// tables of operation pointers and one global engine state. Every public
// operation returns the object (or 1) on success and 0 on failure (-1 where it
// returns a count), after recording an error code with KvSetError. The first
// error recorded stands until it is taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>

struct KvCamera;
struct KvClump;
struct KvDevice;
struct KvLight;
struct KvMaterial;
struct KvPolygon;
struct KvRaster;
struct KvRect;
struct KvScene;
struct KvTexture;
struct KvVertex;
struct KvMatrix;

// ---------------------------------------------------------------------------
// Error state
// ---------------------------------------------------------------------------

// Error codes. A code is fixed once given: callers and tests compare the
// numbers.
enum : int32_t {
  kKvErrorNullArgument = 1,       // a required pointer argument is null
  kKvErrorBadMode = 2,            // search-path or matrix-combine mode out of range
  kKvErrorNoMemory = 3,           // the heap or a record pool is exhausted
  kKvErrorScriptUnknownWord = 4,  // model script: neither a keyword nor an accepted word
  kKvErrorScriptBadValues = 5,    // model script: a statement's values cannot be read
  kKvErrorZeroFrameVector = 7,    // a frame rebuilt from a vector of no length
  kKvErrorLightType = 8,
  kKvErrorShapePathTooLong = 9,
  kKvErrorReadFailed = 10,      // a file read failed
  kKvErrorOutOfRange = 11,      // a numeric argument outside its range
  kKvErrorScriptNotFound = 13,  // no model script of the name along the search path
  kKvErrorCannotOpen = 14,      // a file cannot be opened
  kKvErrorClumpHasParent = 15,  // a child clump added to or removed from a scene
  kKvErrorUnknownDevice = 18,
  kKvErrorTextureFrame = 20,      // frame outside 0..frames-1
  kKvErrorTextureFrameStep = 21,  // step not strictly between -frames and frames
  kKvErrorTextureWidth = 22,      // not the device texture width, or a stride change
  kKvErrorTextureHeight = 23,     // shorter than one texture frame
  kKvErrorRasterDepth = 24,       // not the device depth
  kKvErrorVertexIndex = 25,       // outside 1..vertex count
  kKvErrorDefaultScene = 26,      // the default scene cannot be destroyed
  kKvErrorGeometrySampling = 27,
  kKvErrorScriptGeometrySampling = 28,
  kKvErrorLightSampling = 29,
  kKvErrorScriptLightSampling = 30,
  kKvErrorNoPrototype = 31,    // model script: no prototype of the name
  kKvErrorZeroVector = 32,     // a direction or axis of no length
  kKvErrorModelOpen = 33,      // a model begun while one is built
  kKvErrorNothingOpen = 34,    // a building step with no model or clump open
  kKvErrorModelPartOpen = 35,  // a model ended while a clump or prototype is open
  kKvErrorPrototypeInClump = 36,
  kKvErrorPrototypeOutsideModel = 37,
  kKvErrorPrototypeUnfinished = 38,
  kKvErrorNoClumpBuilt = 39,     // a statement that needs a clump being built
  kKvErrorScriptNoClump = 40,    // a model script that produced no clump
  kKvErrorTooFewVertices = 41,   // a polygon of fewer than 3 vertices
  kKvErrorTooManyVertices = 42,  // a polygon of more than 256 vertices
  kKvErrorImageNotFound = 43,
  kKvErrorBaseName = 44,  // a name that has no base name
  kKvErrorProjection = 45,
  kKvErrorSwitch = 46,  // a two-valued setting (1 off, 2 on) given another value
  kKvErrorTextureSearchMode = 47,
  kKvErrorClumpFlags = 48,
  kKvErrorAxisAlignment = 50,
  kKvErrorScriptTrace = 53,  // model script: unknown words of these statements
  kKvErrorScriptHint = 54,
  kKvErrorScriptAxisAlignment = 55,
  kKvErrorTextureModes = 57,
  kKvErrorScriptTextureMode = 58,
  kKvErrorScriptNoHints = 59,  // model script: these statements without a word
  kKvErrorScriptNoTextureModes = 60,
  kKvErrorImageOptions = 61,  // contradictory image-reading options
  kKvErrorTextureLoadMode = 62,
  kKvErrorColourMask = 63,
  kKvErrorNullDeviceControl = 65,
  kKvErrorOptionRefused = 66,  // the device refused an option pair
  kKvErrorRasterOwned = 67,    // a texture's raster destroyed or given away
  kKvErrorScriptDithering = 68,
  kKvErrorScriptGammaCorrection = 69,
  kKvErrorImageLayout = 70,  // an image file of a layout not read
  kKvErrorQueryBuffer = 71,  // a query buffer under 4 bytes
  kKvErrorMaterialModes = 72,
  kKvErrorScriptMaterialMode = 73,
  kKvErrorScriptNoMaterialModes = 74,
  kKvErrorPolygonIndex = 75,
  kKvErrorPolygonsSplit = 76,  // a polygon looked up by index in a split clump
  kKvErrorNoDeviceOpen = 78,   // the device has no open operation
  kKvErrorDeviceOpenFailed = 79,
  kKvErrorNoDeviceQualifies = 83,
  kKvErrorDeviceList = 84,  // the list of device names cannot be built
  kKvErrorNotOpen = 85,     // the engine is not open
  kKvErrorStreamAccess = 86,
  kKvErrorStreamKind = 87,
  kKvErrorEndOfData = 88,
  kKvErrorUnknownChunk = 89,  // a chunk that cannot be stepped over
  kKvErrorMissingChunk = 90,  // a required sub-chunk is missing
  kKvErrorNotCallerMemory = 91,
  kKvErrorNoTexture = 94,       // a texture entry of a chunk file gives no texture
  kKvErrorUserDrawQueued = 95,  // a user draw queued twice on one camera
  kKvErrorPolygonSnapshot = 96,
  kKvErrorVertexPolygons = 97,  // a vertex's polygon list is inconsistent
  kKvErrorSceneNode = 98,       // a scene-tree node in a state not expected
  kKvErrorRenderIndex = 100,    // a render index outside 0..63, a user-draw kind outside 1..4
  kKvErrorInDictionary = 102,   // a texture or name a dictionary holds already
  kKvErrorScanFormat = 104,     // model script: a format character not handled
  kKvErrorPixelSize = 105,      // an image row of a pixel size not converted
  kKvErrorImageDepth = 106,     // an image that converts to another depth than the device's
  kKvErrorNoRaster = 107,       // a texture without a raster asked to change frame
};
// The largest code KvGetError and KvRestoreError give back; larger ones read
// as this.
constexpr int32_t kKvErrorReadBackLimit = 95;

// The code as it was recorded, unclamped (tests and diagnostics read it).
extern int32_t kvRawError;

// Records code when no error is pending (the first error wins); returns code.
// Extra arguments (a refused size, an offending name) are accepted and ignored.
int32_t KvSetError(int32_t code, ...);
// Same store rule as KvSetError; returns the code clamped to
// kKvErrorReadBackLimit.
int32_t KvRestoreError(int32_t code);
// The pending code, clamped to at most kKvErrorReadBackLimit; 0 when none is
// pending.
int32_t KvGetError();
// The pending code, which is then cleared.
int32_t KvTakeError();

// ---------------------------------------------------------------------------
// Record pools
// ---------------------------------------------------------------------------

// Every kind of engine record comes from its own pool. Records are carved from
// 4088-byte heap blocks and never go back to the heap before engine close.
constexpr uint32_t kKvPoolBlockBytes = 4088;
// Bytes of a block that hold records; the rest links the next block.
constexpr uint32_t kKvPoolBlockPayload = kKvPoolBlockBytes - sizeof(void*);

struct KvFreeList {
  KvFreeList* next;     // registry of pools
  const char* name;     // "clumplist", "cameralist", ...
  uint32_t recordSize;  // bytes per record (at least one pointer, pointer-aligned)
  uint32_t perBlock;    // records carved from one block
  void* freeHead;       // chain of free records, linked through their first word
  uint32_t inUse;       // records handed out
  void* blockHead;      // chain of blocks, linked through their last word
  uint32_t blockCount;
};

// size 1..4084; 0 (with no error code) for any other size or no memory.
KvFreeList* KvCreateFreeList(const char* name, int32_t recordSize);
// A record whose contents are NOT cleared; 0 with error 3 when the heap refuses.
void* KvAllocRecord(KvFreeList* list);
void KvFreeRecord(KvFreeList* list, void* record);
// Pools live until engine close; destroying one does nothing.
void KvDestroyFreeList(KvFreeList* list);
// Engine close: frees every block and every pool header.
void KvFreeAllRecordBlocks();
// Records in use over every pool (tests and diagnostics read it).
uint32_t KvCountPoolRecords();

// ---------------------------------------------------------------------------
// Pointer arrays and lists
// ---------------------------------------------------------------------------

struct KvPointerArray {
  int32_t count;
  int32_t capacity;
  void* items[1];  // capacity entries (and one spare)
};

// Operations that can grow an array return the array to keep: it may move.
KvPointerArray* KvCreatePointerArray(int32_t capacity);
KvPointerArray* KvAppendPointer(KvPointerArray* array, void* item);
// Moves the last item into the removed slot (order is not kept).
void KvRemovePointer(KvPointerArray* array, void* item);
// Shifts the following items down (order is kept).
void KvRemovePointerOrdered(KvPointerArray* array, void* item);
int32_t KvDestroyPointerArray(KvPointerArray* array);

// A singly linked list of nodes linked through their first word.
struct KvList {
  void* first;
  void* last;
  int32_t count;
};

void KvClearList(KvList* list);
void KvAppendListNode(KvList* list, void* node);
void* KvTakeListHead(KvList* list);

// ---------------------------------------------------------------------------
// Arithmetic
// ---------------------------------------------------------------------------

// Table-driven square root of a non-negative float (the tables are built when
// the engine opens).
float KvSqrt(const float* value);
double KvSinDegrees(float degrees);
double KvCosDegrees(float degrees);

int32_t KvOpenSqrtTables();
int32_t KvCloseSqrtTables();
int32_t KvOpenListPool();
int32_t KvCloseListPool();

// ---------------------------------------------------------------------------
// Devices and the engine state
// ---------------------------------------------------------------------------

struct KvOptionPair {
  uint32_t id;  // bit 31 set by a device that accepts the pair
  uint32_t value;
};

constexpr uint32_t kKvPairAccepted = 0x80000000u;

// Option ids of KvOptionPair.
enum : uint32_t {
  kKvOptionNone = 1,               // accepted by every device, no effect
  kKvOptionGamma = 2,              // display gamma 2.2 when non-zero, else 1.0
  kKvOptionForceDib = 1000,        // Windows device: the DIB back-end only
  kKvOptionPreferWinG = 1001,      // Windows device: WinG before DIB sections
  kKvOptionSkipDepthProbe = 1002,  // Windows device: no 15/16-bit desktop probe
  kKvOptionWinGRowOrder = 1003,    // Windows device: -1, 0 or 1
  kKvOptionRenderDepth = 1004,     // 8 or 16 bits per pixel
};

// Query codes of KvQueryDevice. The answer is one 32-bit word in a buffer of
// at least 4 bytes, or an address in a pointer-sized one; a code the device
// does not answer returns 0 and leaves the buffer alone. The Windows device
// answers its own codes and passes the rest to the software core.
enum : int32_t {
  kKvQueryRenderDepth = 1,     // bits per pixel
  kKvQueryPaletteBased = 2,    // 1 when the pixels are palette indices
  kKvQueryPaletteDisplay = 3,  // 1 when the screen shows its pixels through a palette
  kKvQueryGdiPalette = 4,      // the device's palette on the screen (an address)
  kKvQueryPaletteSize = 5,
  kKvQueryFirstSettableEntry = 6,
  kKvQueryLastSettableEntry = 7,
  kKvQueryHighestLight = 8,  // a float
  kKvQueryDepthRange = 9,
  kKvQueryHighestOpacity = 10,
  kKvQueryLightLevels = 11,
  kKvQueryCapabilities = 12,  // the device's KvDeviceCapabilities (an address)
  kKvQueryDisplayModes = 13,
  kKvQueryDepthBuffer = 16,  // 1 on, 0 off
  kKvQueryRampSine = 17,
  kKvQueryRampKnee = 18,      // a float
  kKvQueryDibBackEnd = 1000,  // 1 when the Windows device shows through that back-end
  kKvQueryDibSectionBackEnd = 1001,
  kKvQueryWinGBackEnd = 1002,
  kKvQueryPaletteMode = 1003,
};

// Control codes of KvControlDevice (code, a, b, c). The software core's take
// (value, buffer, size in bytes); the Windows device handles its own codes
// and passes the rest to the core.
enum : int32_t {
  kKvControlRampOffset = 1,        // level, 3 floats -> ramp offset of that colour
  kKvControlRampByte = 2,          // offset 1..4639, one byte -> writes the ramp byte
  kKvControlDepthBuffer = 7,       // a: 0 off, else on
  kKvControlRampSine = 8,          // flag -> rebuilds
  kKvControlRampKnee = 9,          // float -> rebuilds
  kKvControlSetPaletteEntry = 10,  // entry, r, g, b bytes
  kKvControlGetPaletteEntry = 11,  // entry, out r, g, b bytes
  kKvControlRebuildTables = 12,    // the shade and colour-ramp tables from the palette
  kKvControlGetMatchable = 13,     // entry, out 32-bit 1/0
  kKvControlSetMatchable = 14,     // entry, 32-bit flag
  kKvControlOutputSize = 1000,     // b: {width, height, camera}, c: 12
  kKvControlPaletteMode = 1001,    // a: the palette mode
  kKvControlRequestDepth = 1002,   // a: 8 or 16, for the next open
};

// What a device answers to kKvQueryCapabilities. Words are numbered 20..40 as in the
// device tables.
struct KvDeviceCapabilities {
  char name[80];
  uint32_t word[21];  // word[i] is capability word 20 + i
  uint32_t& at(int w) { return word[w - 20]; }
  const uint32_t& at(int w) const { return word[w - 20]; }
};

// A device draw operation: (polygon, back face 0 or 0x10000).
using KvDrawFn = int32_t (*)(KvPolygon* polygon, int32_t backFace);

struct KvDevice {
  uint32_t depth;               // bits per pixel of device rasters
  uint32_t spareWord;           // read by nothing
  uint32_t maxPolygonVertices;  // larger polygons are split before drawing
  uint32_t textureWidth;
  uint32_t textureHeight;
  uint32_t flags;  // bit 0: cameras are double-buffered

  int32_t (*createCameraRaster)(KvCamera* camera, int32_t width, int32_t height);
  void (*destroyCameraRaster)(KvCamera* camera);
  void (*beginUpdate)(KvCamera* camera, uintptr_t word);
  void (*clearCameraRect)(KvCamera* camera, const KvRect* rect);
  void (*copyBackdropRect)(KvCamera* camera, const KvRect* rect, int32_t x, int32_t y);
  void (*clearDepthRect)(const KvRect* rect);
  void (*clumpHook)(KvClump* clump);
  KvRaster* (*convertImage)(KvRaster* image, KvRaster* target, int32_t mode);
  uint32_t (*readWindowImage)(void* contextAndBitmap, int32_t mode, KvRaster* raster);
  KvRaster* (*readCameraImage)(KvCamera* camera, KvRaster* raster);
  KvDrawFn draw[64];
  KvDrawFn drawDepthTested[64];
  void (*endUpdate)(KvCamera* camera);
  // 1 when the rectangle reached the target, 0 when the blit failed.
  int32_t (*showCameraRect)(KvCamera* camera, const KvRect* rect, void* target);
  void (*shutdown)();
  uint32_t (*colourFromRgb)(const int32_t* rgb);
  void (*rgbFromColour)(uint32_t colour, int32_t* rgb);
  uint32_t (*shadeColour)(uint32_t colour, int32_t level);
  int32_t (*query)(int32_t code, void* buffer, int32_t size);
  int32_t (*control)(int32_t code, intptr_t a, intptr_t b, intptr_t c);
  void (*freeRasterPixels)(KvRaster* raster);
  int32_t (*setPalette)(int32_t first, int32_t count, const uint8_t* entries);
  int32_t (*getPalette)(int32_t first, int32_t count, uint8_t* entries);
  void (*refreshCameraColours)(KvCamera* camera);
  int32_t (*nearestColour)(int32_t red, int32_t green, int32_t blue);
  int32_t (*open)(KvDevice* device, intptr_t argument, int32_t count, KvOptionPair* pairs);
  int32_t (*probe)(KvDevice* device, intptr_t argument, int32_t count, KvOptionPair* pairs);
  int32_t (*close)(KvDevice* device);
  void (*transformVertices)(KvVertex* first, int32_t count, const KvMatrix* modelToClip,
                            KvCamera* camera, int32_t mode);
};

// The render indices a material can produce. A device fills the draw slots of
// these; the other slots keep KvResetDevice's, which draw nothing.
constexpr int32_t kKvDrawnRenderIndexCount = 14;
inline constexpr int32_t kKvDrawnRenderIndices[kKvDrawnRenderIndexCount] = {
    0, 1, 4, 5, 8, 9, 12, 13, 14, 15, 20, 21, 22, 23};

// A device entry fills the slots of its device; 1 on success.
using KvDeviceEntry = int32_t (*)(KvDevice* device);

struct KvEngine {
  int32_t colour[3];  // engine colour, 16.16
  KvCamera* cameras;
  KvCamera* currentCamera;
  KvDevice device;
  int32_t building;  // a model is being built
  int32_t trace;
  int32_t pickDepth;  // depth of the nearest pick hit accepted, larger nearer
};

extern KvEngine* kvEngine;

int32_t KvOpenEngine(const char* deviceName, intptr_t deviceArgument, int32_t pairCount,
                     KvOptionPair* pairs);
int32_t KvCloseEngine();
int32_t KvIsEngineOpen();
int32_t KvQueryDevice(int32_t code, void* buffer, int32_t size);
int32_t KvControlDevice(int32_t code, intptr_t a, intptr_t b, intptr_t c);

// Device choice and installation.
const char* KvGetDeviceNames();
int32_t KvGetListItem(const char* list, int32_t n, char* buffer, int32_t size);
int32_t KvChooseDevice(const char* list, const KvDeviceCapabilities* requirements, const char* name,
                       intptr_t deviceArgument, int32_t pairCount, KvOptionPair* pairs);
int32_t KvCountBits(uint32_t word);
KvDevice* KvInstallDevice(const char* candidate, const char* name);
// With a name: the entry of that name or 0. With no name and a list buffer of
// listSize bytes: writes the names there and returns 0. With neither: the
// "MSWindows" entry.
KvDeviceEntry KvFindPlatformDevice(const char* name, char* listBuffer, int32_t listSize,
                                   KvEngine* engine);
int32_t KvResetDevice(KvDeviceEntry entry);
int32_t KvOpenDevice(KvDevice* device, intptr_t deviceArgument, int32_t pairCount,
                     KvOptionPair* pairs);
int32_t KvCloseDevice(KvDevice* device);
int32_t KvReleaseDevice(KvDevice* device);
int32_t KvOpenSubsystems();
int32_t KvCloseSubsystems();

// The platform device table holds the names "MSWindows" and "MSWindowsWinG",
// both the Windows display device. A test may install another entry under a
// name; a null entry puts the display device back. 0 for an unknown name.
int32_t KvSetPlatformDeviceEntry(const char* name, KvDeviceEntry entry);
int32_t KvWindowsDeviceEntry(KvDevice* device);

// The engine's own device that draws nothing. Other devices (the tests') may
// start from its entry and replace the slots they implement.
int32_t KvNullDeviceEntry(KvDevice* device);

// ---------------------------------------------------------------------------
// Search path and file names
// ---------------------------------------------------------------------------

constexpr int32_t kKvShapePathMax = 1024;  // including the terminating zero
constexpr int32_t kKvFoundNameMax = 512;

int32_t KvSetShapePath(const char* path, int32_t mode);
const char* KvGetShapePath();
const char* KvFindShapeFile(const char* name);
KvClump* KvLoadScriptFile(const char* name);
int32_t KvCheckFile(const char* path);
int32_t KvIsAbsolutePath(const char* name);
// The bounded helpers write at most outSize bytes including the zero; a result
// that does not fit gives 0 and leaves out empty.
char* KvJoinPath(char* out, int32_t outSize, const char* directory, const char* name);
char* KvAddExtension(const char* name, const char* extension, char* out, int32_t outSize);
// Returns a pointer to the end of the copied text, or 0 when it does not fit.
char* KvBaseName(const char* name, char* out, int32_t outSize);
int32_t KvNamesEqual(const char* a, const char* b);

// ---------------------------------------------------------------------------
// Streams and chunks
// ---------------------------------------------------------------------------

enum : int32_t { kKvStreamFile = 1, kKvStreamNamedFile = 2, kKvStreamMemory = 3 };
enum : int32_t { kKvStreamRead = 1, kKvStreamWrite = 2, kKvStreamAppend = 3 };

struct KvStream {
  int32_t kind;
  int32_t access;
  FILE* file;           // kinds 1 and 2
  uint32_t position;    // kind 3
  uint32_t length;      // kind 3
  const uint8_t* data;  // kind 3
};

// Kind 3's data argument.
struct KvMemoryBlock {
  const void* address;
  uint32_t length;
};

KvStream* KvOpenStream(int32_t kind, int32_t access, const void* data);
int32_t KvCloseStream(KvStream* stream, KvMemoryBlock* out);
int32_t KvReadStream(KvStream* stream, void* buffer, uint32_t count);
int32_t KvSkipStream(KvStream* stream, uint32_t count);
int32_t KvFindChunk(KvStream* stream, uint32_t tag);
int32_t KvSkipChunkBody(KvStream* stream);
uint32_t KvReadBigEndianInt(KvStream* stream);
int32_t KvReadBigEndianInts(KvStream* stream, void* buffer, uint32_t byteCount);
int32_t KvReadBigEndianReals(KvStream* stream, void* buffer, uint32_t byteCount);

// A four-character tag as the big-endian word a chunk file holds.
constexpr uint32_t KvTag(const char (&t)[5]) {
  return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) |
         (uint32_t(uint8_t(t[2])) << 8) | uint32_t(uint8_t(t[3]));
}

// ---------------------------------------------------------------------------
// The rest of the interface, by area
// ---------------------------------------------------------------------------

#include "engine/kv_chunks.h"    // the object chunks of ".KVB" files
#include "engine/kv_geometry.h"  // vectors, matrices, vertices, polygons, clumps
#include "engine/kv_image.h"     // rasters, image files, textures, materials
#include "engine/kv_model.h"     // the modelling interface, primitives and model scripts
#include "engine/kv_view.h"      // cameras, rectangles, transform, clipping, rendering
