// Image files: Windows bitmaps and Sun raster files found along the search
// path, decoded row by row into 8-bit (palette indices) or 24-bit (red, green,
// blue) rasters, and handed to the device's image conversion.
//
// Every field of a file is read at its stated size and byte order, and every
// size and count is checked before anything is allocated or read with it.
#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/kv.h"
#include "engine/shapepath.h"
#include "platform/hostfile.h"

// ---------------------------------------------------------------------------
// Finding the file
// ---------------------------------------------------------------------------

const char* KvFindImageFile(const char* name) {
  if (!name) {
    KvSetError(kKvErrorNullArgument);
    return nullptr;
  }
  // Image names come from data: they stay inside the search path.
  if (!*name || hostNameEscapes(name)) return nullptr;
  if (const char* found = KvFindShapeFile(name)) return found;
  static const char* const extensions[] = {".ras", ".tex", ".env", ".bmp", ".rle"};
  char candidate[kKvFoundNameMax];
  for (const char* extension : extensions) {
    // A name that has an extension is only tried as it is.
    if (!KvAddExtension(name, extension, candidate, int32_t(sizeof candidate))) return nullptr;
    if (const char* found = KvFindShapeFile(candidate)) return found;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Reading fields
// ---------------------------------------------------------------------------

static bool readExact(FILE* file, void* buffer, size_t count) {
  return count == 0 || std::fread(buffer, 1, count, file) == count;
}

static uint32_t littleEndian32(const uint8_t* b) {
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

static uint32_t littleEndian16(const uint8_t* b) { return uint32_t(b[0]) | (uint32_t(b[1]) << 8); }

static uint32_t bigEndian32(const uint8_t* b) {
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

int32_t KvReadSwappedWords(FILE* file, void* buffer, int32_t count, int32_t unit) {
  if (!file || !buffer) {
    KvSetError(kKvErrorNullArgument);
    return 0;
  }
  if (unit != 1 && unit != 2 && unit != 4) {
    KvSetError(kKvErrorPixelSize, unit);
    return 0;
  }
  if (count <= 0) return 0;
  auto* bytes = static_cast<uint8_t*>(buffer);
  size_t got = std::fread(bytes, 1, size_t(count), file);
  for (size_t i = 0; unit > 1 && i + size_t(unit) <= got; i += size_t(unit))
    for (int32_t a = 0, b = unit - 1; a < b; a++, b--) {
      uint8_t t = bytes[i + size_t(a)];
      bytes[i + size_t(a)] = bytes[i + size_t(b)];
      bytes[i + size_t(b)] = t;
    }
  return int32_t(got);
}

// ---------------------------------------------------------------------------
// Shared decoding steps
// ---------------------------------------------------------------------------

// The checks on an image's size before anything is allocated for it: an
// image with no pixels is an unsupported layout (70), one too large to be
// real is refused as memory that cannot be had (3).
static bool checkImageSize(int64_t width, int64_t height) {
  if (width < 1 || height < 1) {
    KvSetError(kKvErrorImageLayout, width, height);
    return false;
  }
  if (width > kKvImageMaxSide || height > kKvImageMaxSide) {
    KvSetError(kKvErrorNoMemory, width, height);
    return false;
  }
  return true;
}

// An 8-bit image that is exactly one texture frame wide and a whole number
// of frames tall is already texture-shaped: it is stored, not resampled.
static int32_t textureShapedMode(int32_t readMode, int32_t bits, int64_t width, int64_t height) {
  const int64_t textureWidth = kvEngine->device.textureWidth;
  const int64_t textureHeight = kvEngine->device.textureHeight;
  if (bits == 8 && textureHeight > 0 && width == textureWidth && height % textureHeight == 0)
    return readMode & ~kKvReadResample;
  return readMode;
}

// A row buffer that holds a file row and the row expanded to 24 bits.
struct RowBuffer {
  uint8_t* bytes = nullptr;
  ~RowBuffer() { std::free(bytes); }
  bool allocate(int64_t fileRowBytes, int64_t width) {
    int64_t size = fileRowBytes > 3 * width ? fileRowBytes : 3 * width;
    bytes = static_cast<uint8_t*>(std::calloc(size_t(size) + 1, 1));
    if (!bytes) KvSetError(kKvErrorNoMemory, size);
    return bytes != nullptr;
  }
};

static bool expandAndStore(uint8_t* row, int32_t width, int32_t height, int32_t bits,
                           int32_t rowIndex, KvRaster* raster, int32_t readMode) {
  return KvExpandImageRow(row, width, bits, raster, readMode) &&
         KvStoreImageRow(row, width, height, rowIndex, raster, readMode);
}

// ---------------------------------------------------------------------------
// Windows bitmaps
// ---------------------------------------------------------------------------

constexpr uint32_t kBitmapCoreHeader = 12;
constexpr uint32_t kBitmapInfoHeader = 40;

// Reads one run-length encoded 8-bit row into row (width bytes, cleared).
// Encoders commonly encode the row over its padded width, (width + 3) & ~3,
// as it would be stored plain: runs may reach into the padding, whose pixels
// are dropped, but not past it. row has room for the padded width.
// 1 at the end of the row, 2 at the end of the image, 0 on a broken file.
static int32_t readRunLengthRow(FILE* file, uint8_t* row, int32_t width) {
  const int32_t padded = (width + 3) & ~3;
  int32_t x = 0;
  for (;;) {
    uint8_t pair[2];
    if (!readExact(file, pair, 2)) break;
    if (pair[0] > 0) {  // a run of one value
      if (pair[0] > padded - x) break;
      if (x < width) std::memset(row + x, pair[1], size_t(std::min<int32_t>(pair[0], width - x)));
      x += pair[0];
      continue;
    }
    if (pair[1] == 0 || pair[1] == 1) {
      if (x > width) std::memset(row + width, 0, size_t(x - width));  // the padding goes
      return pair[1] == 0 ? 1 : 2;
    }
    if (pair[1] == 2) break;  // deltas are not supported
    // A literal run, padded to an even length.
    const int32_t count = pair[1];
    if (count > padded - x || !readExact(file, row + x, size_t(count))) break;
    x += count;
    uint8_t pad;
    if ((count & 1) && !readExact(file, &pad, 1)) break;
  }
  KvSetError(kKvErrorReadFailed);
  return 0;
}

static bool readBitmap(FILE* file, off_t start, KvRaster* raster, int32_t readMode) {
  // The rest of the file header (size, reserved, pixel offset) and the size
  // of the info header.
  uint8_t header[16];
  if (!readExact(file, header, sizeof header)) {
    KvSetError(kKvErrorReadFailed);
    return false;
  }
  const uint32_t pixelOffset = littleEndian32(header + 8);
  const uint32_t infoSize = littleEndian32(header + 12);
  int64_t width, height;
  uint32_t bits, compression = 0, colourCount = 0;
  if (infoSize == kBitmapCoreHeader) {
    uint8_t core[8];
    if (!readExact(file, core, sizeof core)) {
      KvSetError(kKvErrorReadFailed);
      return false;
    }
    width = littleEndian16(core);
    height = littleEndian16(core + 2);
    bits = littleEndian16(core + 6);
  } else if (infoSize >= kBitmapInfoHeader) {
    uint8_t info[kBitmapInfoHeader - 4];
    if (!readExact(file, info, sizeof info)) {
      KvSetError(kKvErrorReadFailed);
      return false;
    }
    width = int32_t(littleEndian32(info));
    height = int32_t(littleEndian32(info + 4));
    bits = littleEndian16(info + 10);
    compression = littleEndian32(info + 12);
    colourCount = littleEndian32(info + 28);
    // Later, larger headers begin with the same fields; the rest is skipped.
    if (infoSize > kBitmapInfoHeader &&
        ::fseeko(file, off_t(infoSize - kBitmapInfoHeader), SEEK_CUR) != 0) {
      KvSetError(kKvErrorReadFailed);
      return false;
    }
  } else {
    KvSetError(kKvErrorImageLayout, infoSize);
    return false;
  }
  if (compression == 2) {  // 4-bit run-length
    KvSetError(kKvErrorReadFailed);
    return false;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) {
    KvSetError(kKvErrorImageLayout, bits);
    return false;
  }
  // 24-bit rows are always read plain; 8-bit ones may be run-length encoded.
  const bool runLength = bits != 24 && compression == 1;
  if (bits != 24 && compression != 0 && !(bits == 8 && compression == 1)) {
    KvSetError(kKvErrorImageLayout, compression);
    return false;
  }
  // A negative height stores the rows top-down; run-length images are
  // always bottom-up.
  if (height < 0 && !runLength) {
    height = -height;
    readMode &= ~kKvReadBottomUp;
  }
  if (!checkImageSize(width, height)) return false;

  if (bits <= 8) {
    const uint32_t entries = 1u << bits;
    const uint32_t colours = colourCount > 0 && colourCount <= entries ? colourCount : entries;
    const size_t entryBytes = infoSize == kBitmapCoreHeader ? 3 : 4;
    uint8_t table[256 * 4];
    if (!readExact(file, table, colours * entryBytes)) {
      KvSetError(kKvErrorReadFailed);
      return false;
    }
    for (uint32_t i = 0; i < colours; i++) {  // blue, green, red (, reserved)
      raster->palette[3 * i] = table[i * entryBytes + 2];
      raster->palette[3 * i + 1] = table[i * entryBytes + 1];
      raster->palette[3 * i + 2] = table[i * entryBytes];
    }
  }
  // The pixel offset counts from the "BM"; a file that cannot seek fails.
  if (start < 0 || ::fseeko(file, start + off_t(pixelOffset), SEEK_SET) != 0) {
    KvSetError(kKvErrorReadFailed);
    return false;
  }
  readMode = textureShapedMode(readMode, int32_t(bits), width, height);
  const int64_t rowBytes = ((width * bits + 7) / 8 + 3) & ~int64_t(3);
  RowBuffer row;
  if (!row.allocate(rowBytes, width)) return false;
  const int32_t w = int32_t(width), h = int32_t(height);
  for (int32_t y = 0; y < h; y++) {
    int32_t rowEnd = 1;
    if (runLength) {
      std::memset(row.bytes, 0, size_t(w));
      rowEnd = readRunLengthRow(file, row.bytes, w);
      if (!rowEnd) return false;
    } else if (!readExact(file, row.bytes, size_t(rowBytes))) {
      KvSetError(kKvErrorReadFailed);
      return false;
    }
    if (!expandAndStore(row.bytes, w, h, int32_t(bits), y, raster, readMode)) return false;
    if (rowEnd == 2) break;  // the end of the image: the rows left stay zero
  }
  return true;
}

// ---------------------------------------------------------------------------
// Sun raster files
// ---------------------------------------------------------------------------

enum : uint32_t { kSunOld = 0, kSunStandard = 1, kSunByteEncoded = 2, kSunRgb = 3 };
enum : uint32_t { kSunMapRgb = 1, kSunMapRaw = 2 };

// The byte-encoded stream: 0x80 0 is one 0x80, 0x80 n v is n + 1 copies of
// v, any other byte is itself. Runs carry over from one row to the next.
struct SunRunDecoder {
  FILE* file;
  uint32_t repeat = 0;  // copies of value still owed
  uint8_t value = 0;

  bool next(uint8_t& out) {
    if (repeat > 0) {
      repeat--;
      out = value;
      return true;
    }
    uint8_t b[2];
    if (!readExact(file, b, 1)) return false;
    if (b[0] != 0x80) {
      out = b[0];
      return true;
    }
    if (!readExact(file, b + 1, 1)) return false;
    if (b[1] == 0) {
      out = 0x80;
      return true;
    }
    if (!readExact(file, &value, 1)) return false;
    repeat = b[1];  // this copy and n more
    out = value;
    return true;
  }
};

static bool readSunMap(FILE* file, uint32_t mapType, uint32_t mapLength, uint32_t depth,
                       uint8_t* palette) {
  if (mapLength == 0) {
    if (depth == 1) {  // black and white
      std::memset(palette + 3, 255, 3);
    } else if (depth == 8) {  // a grey ramp
      for (int i = 0; i < 256; i++) std::memset(palette + 3 * i, i, 3);
    }
    return true;
  }
  uint8_t map[kKvImagePaletteBytes];
  if (mapType == kSunMapRgb) {
    // Three planes (red, green, blue) of at most 256 entries each.
    if (mapLength % 3 != 0 || mapLength > sizeof map) {
      KvSetError(kKvErrorImageLayout, mapLength);
      return false;
    }
    if (!readExact(file, map, mapLength)) {
      KvSetError(kKvErrorReadFailed);
      return false;
    }
    const uint32_t entries = mapLength / 3;
    for (uint32_t i = 0; i < entries; i++)
      for (uint32_t c = 0; c < 3; c++) palette[3 * i + c] = map[c * entries + i];
    return true;
  }
  if (mapType == kSunMapRaw) {  // one grey entry per byte
    if (mapLength > 256) {
      KvSetError(kKvErrorImageLayout, mapLength);
      return false;
    }
    if (!readExact(file, map, mapLength)) {
      KvSetError(kKvErrorReadFailed);
      return false;
    }
    for (uint32_t i = 0; i < mapLength; i++) std::memset(palette + 3 * i, map[i], 3);
    return true;
  }
  KvSetError(kKvErrorImageLayout, mapType);
  return false;
}

static bool readSunRaster(FILE* file, KvRaster* raster, int32_t readMode) {
  // Width, height, depth, data length, type, map type, map length.
  uint8_t header[28];
  if (!readExact(file, header, sizeof header)) {
    KvSetError(kKvErrorReadFailed);
    return false;
  }
  const int64_t width = int32_t(bigEndian32(header));
  const int64_t height = int32_t(bigEndian32(header + 4));
  const uint32_t depth = bigEndian32(header + 8);
  const uint32_t type = bigEndian32(header + 16);
  const uint32_t mapType = bigEndian32(header + 20);
  const uint32_t mapLength = bigEndian32(header + 24);
  if (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32) {
    KvSetError(kKvErrorPixelSize, depth);
    return false;
  }
  if (type > kSunRgb) {
    KvSetError(kKvErrorImageLayout, type);
    return false;
  }
  if (!checkImageSize(width, height)) return false;
  if (!readSunMap(file, mapType, mapLength, depth, raster->palette)) return false;

  readMode = textureShapedMode(readMode, int32_t(depth), width, height);
  if (type == kSunRgb) readMode &= ~kKvReadSwapRedBlue;
  const int64_t rowBytes = ((width * depth + 7) / 8 + 1) & ~int64_t(1);
  RowBuffer row;
  if (!row.allocate(rowBytes, width)) return false;
  SunRunDecoder runs{file};
  const int32_t w = int32_t(width), h = int32_t(height);
  for (int32_t y = 0; y < h; y++) {
    if (type == kSunByteEncoded) {
      for (int64_t i = 0; i < rowBytes; i++)
        if (!runs.next(row.bytes[i])) {
          KvSetError(kKvErrorReadFailed);
          return false;
        }
    } else if (!readExact(file, row.bytes, size_t(rowBytes))) {
      KvSetError(kKvErrorReadFailed);
      return false;
    }
    if (!expandAndStore(row.bytes, w, h, int32_t(depth), y, raster, readMode)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Reading and converting images
// ---------------------------------------------------------------------------

static bool validOptions(int32_t options) {
  const bool bothDithers = (options & kKvImageDitherTrueColour) && (options & kKvImageDitherAll);
  return !bothDithers && (options & ~63) == 0;
}

KvRaster* KvDecodeImageFile(FILE* file, int32_t options) {
  if (!file) {
    KvSetError(kKvErrorNullArgument);
    return nullptr;
  }
  if (!validOptions(options)) {
    KvSetError(kKvErrorImageOptions, options);
    return nullptr;
  }
  const off_t start = ::ftello(file);
  uint8_t magic[4];
  if (!readExact(file, magic, 2)) return nullptr;
  const bool bitmap = magic[0] == 'B' && magic[1] == 'M';
  if (!bitmap) {
    static const uint8_t sunMagic[4] = {0x59, 0xA6, 0x6A, 0x95};
    if (!readExact(file, magic + 2, 2) || std::memcmp(magic, sunMagic, 4) != 0) return nullptr;
  }
  KvRaster* raster = KvCreateRaster(0, 0, 0);  // depth and pixels come with the first row
  if (!raster) return nullptr;
  raster->palette = static_cast<uint8_t*>(std::calloc(kKvImagePaletteBytes, 1));
  if (!raster->palette) {
    KvSetError(kKvErrorNoMemory, kKvImagePaletteBytes);
    KvDestroyRaster(raster);
    return nullptr;
  }
  raster->paletteSize = kKvImagePaletteBytes;
  const int32_t resample = (options & kKvImageResample) ? kKvReadResample : 0;
  bool ok = bitmap
                ? readBitmap(file, start, raster, resample | kKvReadBottomUp | kKvReadSwapRedBlue)
                : readSunRaster(file, raster, resample | kKvReadSwapRedBlue);
  if (ok && !raster->pixels) {
    KvSetError(kKvErrorImageLayout);
    ok = false;
  }
  if (!ok) {
    KvDestroyRaster(raster);
    return nullptr;
  }
  return raster;
}

KvRaster* KvReadImageFile(const char* name, int32_t options) {
  if (!name) {
    KvSetError(kKvErrorNullArgument);
    return nullptr;
  }
  if (!validOptions(options)) {
    KvSetError(kKvErrorImageOptions, options);
    return nullptr;
  }
  const char* found = KvFindImageFile(name);
  if (!found) {
    KvSetError(kKvErrorImageNotFound, name);
    return nullptr;
  }
  FILE* file = kvOpenRegularFile(found, "rb");
  if (!file) {
    KvSetError(kKvErrorCannotOpen, found);
    return nullptr;
  }
  KvRaster* raster = KvDecodeImageFile(file, options);
  std::fclose(file);
  return raster;
}

// Options 8 + 32: every index below 255 moves up past the last settable
// palette entry (modulo 256), and 255 becomes the first settable entry.
static void offsetIndices(KvRaster* raster) {
  int32_t first = 0, last = 0;
  if (!KvQueryDevice(kKvQueryFirstSettableEntry, &first, 4) ||
      !KvQueryDevice(kKvQueryLastSettableEntry, &last, 4))
    return;
  for (int32_t y = 0; y < raster->height; y++) {
    uint8_t* p = raster->pixels + int64_t(y) * raster->stride;
    for (int32_t x = 0; x < raster->width; x++)
      p[x] = p[x] == 255 ? uint8_t(first) : uint8_t(uint32_t(p[x]) + uint32_t(last) + 1u);
  }
}

KvRaster* KvConvertImage(const char* name, int32_t options, int32_t maskFlag) {
  KvRaster* image = KvReadImageFile(name, options);
  if (!image) return nullptr;
  int32_t mode;
  if (maskFlag) {
    mode = 4;  // the values are copied unchanged
  } else if ((options & kKvImageKeepIndices) && !(options & kKvImageGamma)) {
    std::free(image->palette);
    image->palette = nullptr;
    image->paletteSize = 0;
    if ((options & kKvImageIndexOffset) && image->depth == 8) offsetIndices(image);
    return image;
  } else {
    const bool dither = (options & kKvImageDitherAll) ||
                        ((options & kKvImageDitherTrueColour) && image->depth == 24);
    mode = ((options & kKvImageGamma) ? 2 : 0) | (dither ? 1 : 0);
  }
  KvRaster* result = nullptr;
  if (KvRaster* target = KvCreateDeviceRaster(0, 0)) {
    if (kvEngine->device.convertImage) result = kvEngine->device.convertImage(image, target, mode);
    if (!result) KvDestroyRaster(target);
  }
  KvDestroyRaster(image);
  return result;
}

// The converted image must have the device depth.
static KvRaster* requireDeviceDepth(KvRaster* raster) {
  if (raster && uint32_t(raster->depth) != kvEngine->device.depth) {
    KvDestroyRaster(raster);
    KvSetError(kKvErrorImageDepth);
    return nullptr;
  }
  return raster;
}

KvRaster* KvReadDeviceImage(const char* name, int32_t options) {
  if (options & kKvImageIndexOffset) options |= kKvImageKeepIndices;
  if ((options & kKvImageKeepIndices) && (options & (kKvImageDitherTrueColour | kKvImageDitherAll |
                                                     kKvImageResample | kKvImageGamma))) {
    KvSetError(kKvErrorImageOptions, options);
    return nullptr;
  }
  if (kvEngine->device.depth != 8) options &= ~(kKvImageKeepIndices | kKvImageIndexOffset);
  return requireDeviceDepth(KvConvertImage(name, options, 0));
}

KvRaster* KvReadMaskImage(const char* name) {
  return requireDeviceDepth(KvConvertImage(name, kKvImageResample | kKvImageKeepIndices, 1));
}
