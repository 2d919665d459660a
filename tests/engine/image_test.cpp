/*
 * Tests image reading from file bytes to device raster. The decoding tests build a picture in
 * memory, write it out as a bitmap or Sun raster, decode those bytes and compare the raster with
 * the same picture, so one picture serves as both input and expected result. Other tests break or
 * cut the bytes, or put files in a temporary directory and look them up by name through the shape
 * path. The conversion tests read what the fake device recorded in testDevice, which they also set
 * up to give other depths or to fail. Rasters that come back are destroyed by the test, and the
 * error code is checked after the call that should set it.
 */
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/engine/imagetest.h"

namespace {

// Checks a decoded raster against the picture it was written from: depth 8
// with the picture's indices and palette, or depth 24 with its colours.
void expectPicture(const KvRaster* r, const Picture& p, const std::vector<Rgb>& palette,
                   const std::string& what) {
  // A failed ASSERT in this helper returns from the helper alone, and the caller carries on. That
  // is why callers that have not checked the raster themselves test it for null before destroying
  // it.
  ASSERT_NE(r, nullptr) << what;
  ASSERT_EQ(r->width, p.width) << what;
  ASSERT_EQ(r->height, p.height) << what;
  // The palette size is the same for both depths, so a 24-bit raster has to report it too.
  ASSERT_EQ(r->paletteSize, kKvImagePaletteBytes) << what;
  if (p.bits <= 8) {
    ASSERT_EQ(r->depth, 8) << what;
    for (int32_t y = 0; y < p.height; y++)
      for (int32_t x = 0; x < p.width; x++)
        ASSERT_EQ(rasterRow(r, y)[x], p.index(x, y)) << what << " at " << x << "," << y;
    // Checks only as many entries as the caller lists. For a shortened colour table, what the
    // raster holds after the last listed entry is left open.
    for (size_t i = 0; i < palette.size(); i++)
      for (int c = 0; c < 3; c++)
        ASSERT_EQ(r->palette[3 * i + size_t(c)], palette[i][size_t(c)]) << what << " entry " << i;
  } else {
    ASSERT_EQ(r->depth, 24) << what;
    for (int32_t y = 0; y < p.height; y++)
      for (int32_t x = 0; x < p.width; x++) {
        Rgb c = p.rgb(x, y);
        const uint8_t* q = rasterRow(r, y) + 3 * x;
        // The outer parentheses are needed: without them the preprocessor would split the braced
        // list at its commas into extra macro arguments.
        ASSERT_EQ((Rgb{q[0], q[1], q[2]}), c) << what << " at " << x << "," << y;
      }
  }
}

// One encoded file and what it must decode to. The palette is held apart from the picture's own
// because a layout can shorten it, turn it grey or replace it with a default.
struct LayoutCase {
  std::string what;
  Picture picture;
  std::vector<uint8_t> bytes;
  std::vector<Rgb> palette;  // the entries the raster must carry
};

std::vector<LayoutCase> layoutCases() {
  std::vector<LayoutCase> cases;
  // Takes the expected palette from the picture itself, cut to the colour count when one above 0
  // is given. With a count of 3, a 4-bit picture is checked against 3 entries; a count of 0 stands
  // for the full table, so nothing is cut.
  auto bitmap = [&](std::string what, Picture p, BitmapOptions o) {
    std::vector<Rgb> palette = p.palette;
    if (o.colourCount > 0) palette.resize(size_t(o.colourCount));
    cases.push_back({"bitmap " + what, p, writeBitmap(p, o), palette});
  };
  // The expected palette is passed in, since it depends on the map options and not just on the
  // picture.
  auto sun = [&](std::string what, Picture p, SunOptions o, std::vector<Rgb> palette) {
    cases.push_back({"sun " + what, p, writeSunRaster(p, o), palette});
  };
  for (int bits : {1, 4, 8}) {
    // The widths leave the last byte or the row padding partly used: 19 one-bit pixels fill 2
    // bytes and 3 bits, 7 four-bit pixels fill 3 and a half bytes, and 7 eight-bit pixels need 1
    // byte of padding to reach a multiple of 4.
    Picture p = indexedPicture(bits == 1 ? 19 : 7, 5, bits);
    const std::string b = std::to_string(bits) + "-bit";
    bitmap(b, p, {});
    bitmap(b + " core header", p, {.coreHeader = true});
    bitmap(b + " version 5 header", p, {.infoSize = 124});
    // A table shorter than 2^bits, as its colour count says.
    Picture few = p;
    const uint8_t used = uint8_t(bits == 1 ? 2 : 3);
    // Keeps each index below the shortened table's length, so no pixel refers to an entry that is
    // not written.
    for (auto& v : few.pixels) v = uint8_t(v % used);
    bitmap(b + " short colour table", few, {.colourCount = used});
    bitmap(b + " colour count 0", p, {.colourCount = 0});
  }
  // Bitmap rows are padded to 4 bytes, and these widths differ in how much they need: 5 pixels
  // take 15 bytes and 1 of padding, 3 take 9 and 3, 6 take 18 and 2, 2 take 6 and 2.
  bitmap("24-bit", truePicture(5, 4), {});
  bitmap("24-bit odd width", truePicture(3, 3), {});
  bitmap("24-bit core header", truePicture(6, 2), {.coreHeader = true});
  bitmap("24-bit version 4 header", truePicture(2, 2), {.infoSize = 108});
  {
    Picture p = indexedPicture(40, 6, 8);
    // Sets 20 equal pixels in the middle of row 2, at offsets 90 to 109, so that the row has other
    // pixels on both sides of the run.
    for (int32_t x = 10; x < 30; x++) p.pixels[size_t(2 * 40 + x)] = 9;  // a long run
    bitmap("8-bit run-length", p, {.runLength = true});
    Picture odd = indexedPicture(9, 3, 8);  // literal runs of odd length need padding
    bitmap("8-bit run-length odd literals", odd, {.runLength = true});
    // Rows encoded over their padded width, as other encoders write them.
    for (int32_t width : {1, 5, 6, 7, 9, 40}) {
      // Rows of these widths are padded to 4, 8, 8, 8, 12 and 40 bytes, so the padding runs from 3
      // bytes down to none at all.
      Picture padded = indexedPicture(width, 3, 8);
      for (auto& v : padded.pixels) v = uint8_t(v % 3);  // runs that reach the padding
      bitmap("8-bit run-length over padded rows " + std::to_string(width), padded,
             {.runLength = true, .runLengthPadded = true});
    }
  }

  Picture mono = indexedPicture(21, 4, 1);
  sun("1-bit with map", mono, {}, mono.palette);
  // With no map in the file the decoder has to supply the palette itself: black for index 0 and
  // white for 1 here, and further down a ramp where entry i is the grey (i, i, i).
  sun("1-bit without map", mono, {.colourMap = false}, {{0, 0, 0}, {255, 255, 255}});
  Picture nibbles = indexedPicture(5, 3, 4);
  sun("4-bit with map", nibbles, {}, nibbles.palette);
  Picture indexed = indexedPicture(7, 5, 8);
  sun("8-bit with map", indexed, {}, indexed.palette);
  sun("8-bit old type", indexed, {.type = 0}, indexed.palette);
  std::vector<Rgb> greys;
  // A grey map gives one value per entry, which the raster must repeat in all three components.
  // The first component is the one expected, so (10, 20, 30) becomes (10, 10, 10).
  for (const Rgb& c : indexed.palette) greys.push_back({c[0], c[0], c[0]});
  sun("8-bit grey map", indexed, {.mapType = 2}, greys);
  std::vector<Rgb> ramp;
  for (int i = 0; i < 256; i++) ramp.push_back({uint8_t(i), uint8_t(i), uint8_t(i)});
  sun("8-bit without map", indexed, {.colourMap = false}, ramp);
  {
    // Runs that cross rows and bytes of value 0x80 in the encoded stream.
    // Rows are 9 pixels and a padding byte of 0, so the run of zeros from the
    // end of row 1 into row 2 takes in the padding between them.
    Picture runs = indexedPicture(9, 4, 8);
    // 0x80 introduces a run in this encoding, so as a pixel value it needs special treatment. It
    // appears here as a run of five at the end of row 0 and, through offset 35, alone as the very
    // last pixel.
    for (size_t i = 4; i < 9; i++) runs.pixels[i] = 0x80;
    // Offsets 14 to 17 are the last four pixels of row 1 and 18 to 21 the first four of row 2.
    // With the padding byte between them that makes nine zeros in a row in the data.
    for (size_t i = 14; i < 22; i++) runs.pixels[i] = 0;
    runs.pixels[35] = 0x80;
    sun("8-bit byte-encoded", runs, {.type = 2}, runs.palette);
  }
  Picture colour = truePicture(5, 3);
  // The empty palettes are fine for true colour, because expectPicture compares palette entries
  // only for pictures of 8 bits or fewer. The expected colours are the same for both component
  // orders, so the decoder must undo whichever one the file type uses.
  sun("24-bit", colour, {}, {});
  sun("24-bit red-green-blue", colour, {.type = 3}, {});
  sun("24-bit byte-encoded", colour, {.type = 2}, {});
  sun("32-bit", colour, {.depth = 32}, {});
  sun("32-bit red-green-blue", colour, {.type = 3, .depth = 32}, {});
  return cases;
}

TEST_F(ImageTest, EveryLayoutDecodesToItsPixelsAndPalette) {
  for (const auto& c : layoutCases()) {
    KvRaster* r = read(c.bytes);
    expectPicture(r, c.picture, c.palette, c.what);
    EXPECT_EQ(takeError(), 0) << c.what;
    if (r) KvDestroyRaster(r);
  }
}

TEST_F(ImageTest, TrueColourBitmapIsStoredTopRowFirstInRedGreenBlueOrder) {
  Picture p;
  p.width = 1;
  p.height = 2;
  p.bits = 24;
  p.pixels = {10, 20, 30, 40, 50, 60};  // top (10, 20, 30), bottom (40, 50, 60)
  std::vector<uint8_t> bytes = writeBitmap(p);
  // The file holds the bottom row first, blue first.
  const size_t data = 54;
  // Offset 54 is the 14-byte file header plus the 40-byte info header, with no colour table at 24
  // bits. A row is 3 bytes and 1 of padding, so the top row starts 4 bytes later with its blue,
  // 30.
  EXPECT_EQ(bytes[data], 60);
  EXPECT_EQ(bytes[data + 4], 30);
  KvRaster* r = read(bytes);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->pixels[0], 10);
  EXPECT_EQ(r->pixels[2], 30);
  EXPECT_EQ(rasterRow(r, 1)[0], 40);
  KvDestroyRaster(r);
}

TEST_F(ImageTest, DecodesFromTheFilesCurrentPosition) {
  // A bitmap inside a larger file: its pixel offset counts from its "BM".
  Picture p = indexedPicture(6, 3, 8);
  // The filler makes offsets from the start of the file differ by 37 from offsets from the "BM". A
  // reader that mixed them up would land on the wrong bytes.
  std::vector<uint8_t> bytes(37, 0xEE);
  std::vector<uint8_t> image = writeBitmap(p);
  bytes.insert(bytes.end(), image.begin(), image.end());
  FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
  ASSERT_NE(f, nullptr);
  std::fseek(f, 37, SEEK_SET);
  KvRaster* r = KvDecodeImageFile(f, 0);
  // Decoding leaves the file open, so closing it is up to the caller.
  std::fclose(f);
  expectPicture(r, p, p.palette, "embedded bitmap");
  if (r) KvDestroyRaster(r);
}

TEST_F(ImageTest, ExtensionSearchOrder) {
  struct Case {
    std::vector<std::string> files;
    const char* name;
    const char* found;  // 0: not found
  };
  // The first six cases each remove the file that the case before had to find, so the next
  // extension in the order must win. The later ones cover letter case, names that already have an
  // extension, and a "\" in the name that has to match a subdirectory on the host.
  const Case cases[] = {
      {{"rock", "rock.ras", "rock.tex", "rock.env", "rock.bmp", "rock.rle"}, "rock", "rock"},
      {{"rock.ras", "rock.tex", "rock.env", "rock.bmp", "rock.rle"}, "rock", "rock.ras"},
      {{"rock.tex", "rock.env", "rock.bmp", "rock.rle"}, "rock", "rock.tex"},
      {{"rock.env", "rock.bmp", "rock.rle"}, "rock", "rock.env"},
      {{"rock.bmp", "rock.rle"}, "rock", "rock.bmp"},
      {{"rock.rle"}, "rock", "rock.rle"},
      {{"ROCK.BMP"}, "rock", "ROCK.BMP"},
      // A name with an extension is only tried as it is.
      {{"rock.x.ras", "rock.x.bmp"}, "rock.x", nullptr},
      {{"rock.bmp.ras"}, "rock.bmp", nullptr},
      {{"sub/rock.tex"}, "sub\\rock", "sub\\rock.tex"},
  };
  for (const auto& c : cases) {
    // A fresh directory for each case, so files of an earlier case cannot satisfy a later search.
    // Only the names matter here; the content "x" is never decoded.
    TempDir d;
    for (const auto& f : c.files) d.write(f, "x");
    KvSetShapePath(d.path.c_str(), 1);
    const char* found = KvFindImageFile(c.name);
    if (!c.found) {
      EXPECT_EQ(found, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(found, nullptr) << c.name;
    // The found name is the directory, "\" and the candidate in the name's
    // own spelling (the host matches letter case).
    std::string want = d.path + "\\" + c.found;
    EXPECT_TRUE(KvNamesEqual(found, want.c_str())) << c.name << " found " << found;
  }
  EXPECT_EQ(takeError(), 0);
}

TEST_F(ImageTest, NamesThatLeaveTheSearchPathAreNotOpened) {
  Picture p = indexedPicture(4, 4, 8);
  std::vector<uint8_t> bytes = writeBitmap(p);
  put("inner/rock.bmp", bytes);
  // This file exists and holds a valid bitmap, so the failures below can only come from how it is
  // named.
  put("outside.bmp", bytes);
  KvSetShapePath((dir / "inner").c_str(), 1);
  const std::string absolute = dir / "outside.bmp";
  for (const char* name :
       {"..\\outside.bmp", "../outside", "x\\..\\..\\outside.bmp", absolute.c_str()}) {
    EXPECT_EQ(KvReadImageFile(name, 0), nullptr) << name;
    EXPECT_EQ(takeError(), 43) << name;
  }
  // Counterpart to the refused names: a plain name still reads, which shows that the search path
  // itself was set correctly.
  KvRaster* r = KvReadImageFile("rock", 0);
  EXPECT_NE(r, nullptr);
  KvDestroyRaster(r);
}

TEST_F(ImageTest, ArgumentAndLookUpErrors) {
  // The file has to exist so that the calls naming it with bad options fail for the options and
  // not for a missing file. Option 3 sets bits 1 and 2 together, which is refused as well.
  put("rock.bmp", writeBitmap(indexedPicture(4, 4, 8)));
  struct Case {
    const char* name;
    int32_t options, error;
  };
  const Case cases[] = {
      {nullptr, 0, 1},       {"rock", 3, 61},    {"rock", 64, 61},
      {"rock", 0x10000, 61}, {"missing", 0, 43}, {"", 0, 43},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KvReadImageFile(c.name, c.options), nullptr) << (c.name ? c.name : "null");
    EXPECT_EQ(takeError(), c.error) << (c.name ? c.name : "null") << " " << c.options;
  }
  // Content that is neither format fails without a code.
  for (const char* content : {"", "B", "BX", "\x59\xA6\x6A", "GIF89a"}) {
    // Taking the length with strlen works because none of these contents has a zero byte. They
    // stop short of a full magic number, differ from it in one byte, or belong to another format.
    EXPECT_EQ(read(std::vector<uint8_t>(content, content + std::strlen(content))), nullptr);
    EXPECT_EQ(takeError(), 0) << content;
  }
}

// Cuts each file at every length from its magic number up to one byte less than the reader needs,
// and expects read error 10 each time. Lengths below the magic are left out because unrecognised
// content fails without a code.
TEST_F(ImageTest, EveryTruncationIsAReadError) {
  Picture indexed = indexedPicture(9, 4, 8);
  Picture colour = truePicture(5, 3);
  struct Case {
    std::string what;
    std::vector<uint8_t> bytes;
    size_t magic;     // shorter files are not recognised at all
    size_t complete;  // the bytes the reader needs
  };
  std::vector<uint8_t> rle = writeBitmap(indexed, {.runLength = true});
  const Case cases[] = {
      {"bitmap 8-bit", writeBitmap(indexed), 2, writeBitmap(indexed).size()},
      {"bitmap core", writeBitmap(indexed, {.coreHeader = true}), 2,
       writeBitmap(indexed, {.coreHeader = true}).size()},
      {"bitmap 24-bit", writeBitmap(colour), 2, writeBitmap(colour).size()},
      // The end-of-image mark after the last row is never read.
      {"bitmap run-length", rle, 2, rle.size() - 2},
      {"sun 8-bit", writeSunRaster(indexed), 4, writeSunRaster(indexed).size()},
      {"sun byte-encoded", writeSunRaster(indexed, {.type = 2}), 4,
       writeSunRaster(indexed, {.type = 2}).size()},
      {"sun 32-bit", writeSunRaster(colour, {.depth = 32}), 4,
       writeSunRaster(colour, {.depth = 32}).size()},
  };
  for (const auto& c : cases) {
    for (size_t n = c.magic; n < c.complete; n++) {
      std::vector<uint8_t> cut(c.bytes.begin(), c.bytes.begin() + ptrdiff_t(n));
      KvRaster* r = decodeImage(cut);
      EXPECT_EQ(r, nullptr) << c.what << " cut at " << n;
      EXPECT_EQ(takeError(), 10) << c.what << " cut at " << n;
      if (r) KvDestroyRaster(r);
    }
    // Reading exactly the needed length must succeed. Together with the loop this pins the limit:
    // one byte fewer is an error, this many is enough.
    KvRaster* whole =
        read(std::vector<uint8_t>(c.bytes.begin(), c.bytes.begin() + ptrdiff_t(c.complete)));
    EXPECT_NE(whole, nullptr) << c.what;
    EXPECT_EQ(takeError(), 0) << c.what;
    if (whole) KvDestroyRaster(whole);
  }
}

// A file broken on purpose: the edit and the error it must give (0: it reads).
struct EditCase {
  std::string what;
  std::function<void(std::vector<uint8_t>&)> edit;
  int32_t error;
};

// Applies each edit to its own copy of the good file, so edits do not add up and a failure points
// to a single change.
void expectEdits(const std::vector<uint8_t>& good, const std::vector<EditCase>& cases) {
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.edit(bytes);
    KvRaster* r = decodeImage(bytes);
    EXPECT_EQ(r != nullptr, c.error == 0) << c.what;
    EXPECT_EQ(takeError(), c.error) << c.what;
    if (r) KvDestroyRaster(r);
  }
}

TEST_F(ImageTest, MalformedBitmaps) {
  const Picture indexed = indexedPicture(8, 4, 8);
  const std::vector<uint8_t> good = writeBitmap(indexed);
  // The codes separate three outcomes: 70 for header values that are refused, 3 for dimensions
  // that are too large, and 10 when reading the pixel data fails. 0xFFFFFFF8 is -8 as a signed
  // width.
  const std::vector<EditCase> cases = {
      {"info header of 20 bytes", [](auto& b) { putLittle32(b, kBmpInfoSizeAt, 20); }, 70},
      {"info header of 0 bytes", [](auto& b) { putLittle32(b, kBmpInfoSizeAt, 0); }, 70},
      {"16 bits", [](auto& b) { putLittle16(b, kBmpBitsAt, 16); }, 70},
      {"32 bits", [](auto& b) { putLittle16(b, kBmpBitsAt, 32); }, 70},
      {"2 bits", [](auto& b) { putLittle16(b, kBmpBitsAt, 2); }, 70},
      {"4-bit run-length", [](auto& b) { putLittle32(b, kBmpCompressionAt, 2); }, 10},
      {"bit fields", [](auto& b) { putLittle32(b, kBmpCompressionAt, 3); }, 70},
      {"width 0", [](auto& b) { putLittle32(b, kBmpWidthAt, 0); }, 70},
      {"height 0", [](auto& b) { putLittle32(b, kBmpHeightAt, 0); }, 70},
      {"negative width", [](auto& b) { putLittle32(b, kBmpWidthAt, 0xFFFFFFF8u); }, 70},
      {"width 40000", [](auto& b) { putLittle32(b, kBmpWidthAt, 40000); }, 3},
      {"height 2^31 - 1", [](auto& b) { putLittle32(b, kBmpHeightAt, 0x7FFFFFFF); }, 3},
      {"pixel offset past the end", [](auto& b) { putLittle32(b, kBmpPixelOffsetAt, 100000); }, 10},
      // A colour count above 2^bits reads the whole table of 2^bits.
      {"colour count 1000", [](auto& b) { putLittle32(b, kBmpColourCountAt, 1000); }, 0},
  };
  expectEdits(good, cases);
}

TEST_F(ImageTest, TopDownBitmapsDecodeLikeBottomUpOnes) {
  for (int32_t bits : {1, 4, 8}) {
    Picture p = indexedPicture(5, 3, bits);
    // The expected picture is the same as for a bottom-up file: the raster has its top row first
    // whichever way the file stores its rows.
    KvRaster* r = read(writeBitmap(p, {.topDown = true}));
    // Used in the test body itself, ASSERT leaves the whole test on null, so the raster can be
    // destroyed below without another check.
    ASSERT_NE(r, nullptr) << bits;
    expectPicture(r, p, p.palette, "top-down bitmap");
    KvDestroyRaster(r);
  }
  Picture t = truePicture(4, 3);
  KvRaster* r = read(writeBitmap(t, {.topDown = true}));
  ASSERT_NE(r, nullptr);
  expectPicture(r, t, t.palette, "top-down 24-bit bitmap");
  KvDestroyRaster(r);
}

TEST_F(ImageTest, RunLengthStreams) {
  // A 6 x 3 8-bit bitmap whose pixel data is given by each case.
  Picture p = indexedPicture(6, 3, 8);
  auto withData = [&](std::vector<uint8_t> data) {
    std::vector<uint8_t> b = writeBitmap(p, {.runLength = true});
    // Cuts the valid file where its pixel data begins, as its own header says. Headers and colour
    // table stay intact and only the stream varies between cases.
    b.resize(getLittle32(b, kBmpPixelOffsetAt));
    b.insert(b.end(), data.begin(), data.end());
    return b;
  };
  struct Case {
    std::string what;
    std::vector<uint8_t> data;
    int32_t error;
    std::vector<uint8_t> rows;  // expected pixels, top row first, when it reads
  };
  // Streams give the bottom row first while the expected pixels start at the top. In the first
  // case 6, 1 fills the bottom row with ones and 0, 0 ends it. Then 2, 2 gives two twos, 0, 3
  // copies 7, 8, 9 and skips a padding byte, and 1, 4 adds a four, making the middle row 2 2 7 8 9
  // 4. In the failing cases the limit is 8 pixels to a row: 6 + 2 fits, and one more pixel is an
  // error.
  const Case cases[] = {
      {"runs and a literal",
       {6, 1, 0, 0, 2, 2, 0, 3, 7, 8, 9, 0, 1, 4, 0, 0, 0, 6, 1, 2, 3, 4, 5, 6, 0, 0},
       0,
       {1, 2, 3, 4, 5, 6, 2, 2, 7, 8, 9, 4, 1, 1, 1, 1, 1, 1}},
      {"short rows stay zero",
       {2, 5, 0, 0, 0, 0, 1, 9, 0, 0},
       0,
       {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 5, 0, 0, 0, 0}},
      {"end of image keeps the rest zero",
       {3, 4, 0, 1},
       0,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 0, 0, 0}},
      // Rows 6 wide are padded to 8: runs may reach into the padding, whose
      // pixels are dropped, but not past it.
      {"a run into the padding",
       {8, 1, 0, 0, 6, 2, 1, 7, 0, 0, 0, 3, 3, 4, 5, 0, 3, 6, 0, 0},
       0,
       {3, 4, 5, 6, 6, 6, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1}},
      {"a literal into the padding",
       {0, 7, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 6, 1, 0, 0, 2, 0, 4, 1, 0, 0},
       0,
       {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 3, 4, 5, 6}},
      {"run past the padding", {9, 1, 0, 0}, 10, {}},
      {"run after a full padded row", {6, 1, 2, 2, 1, 3, 0, 0}, 10, {}},
      {"literal past the padding", {2, 1, 0, 7, 1, 2, 3, 4, 5, 6, 7, 0}, 10, {}},
      {"delta", {0, 2, 1, 1}, 10, {}},
      {"missing padding", {0, 3, 1, 2, 3}, 10, {}},
  };
  for (const auto& c : cases) {
    KvRaster* r = read(withData(c.data));
    EXPECT_EQ(takeError(), c.error) << c.what;
    // Failing cases list no expected pixels, so they have to stop before the comparison indexes
    // into rows.
    if (c.error) {
      EXPECT_EQ(r, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(r, nullptr) << c.what;
    for (int32_t y = 0; y < 3; y++)
      for (int32_t x = 0; x < 6; x++)
        EXPECT_EQ(rasterRow(r, y)[x], c.rows[size_t(y * 6 + x)]) << c.what << " " << x << "," << y;
    KvDestroyRaster(r);
  }
}

TEST_F(ImageTest, MalformedSunRasters) {
  const Picture indexed = indexedPicture(8, 4, 8);
  const std::vector<uint8_t> good = writeSunRaster(indexed);
  // A colour map holds three bytes per entry: 771 is 3 x 257, one entry too many, and 767 does not
  // divide by 3. A grey map holds one byte per entry, so there 257 bytes are already too many.
  // Unsupported depths have their own code, 105, apart from the 70 for other bad header values.
  const std::vector<EditCase> cases = {
      {"map of 257 entries", [](auto& b) { putBig32(b, kSunMapLengthAt, 771); }, 70},
      {"map not in thirds", [](auto& b) { putBig32(b, kSunMapLengthAt, 767); }, 70},
      {"grey map of 257 entries",
       [](auto& b) {
         putBig32(b, kSunMapTypeAt, 2);
         putBig32(b, kSunMapLengthAt, 257);
       },
       70},
      {"map type 3", [](auto& b) { putBig32(b, kSunMapTypeAt, 3); }, 70},
      {"map length 2^32 - 1", [](auto& b) { putBig32(b, kSunMapLengthAt, 0xFFFFFFFFu); }, 70},
      {"depth 16", [](auto& b) { putBig32(b, kSunDepthAt, 16); }, 105},
      {"depth 2", [](auto& b) { putBig32(b, kSunDepthAt, 2); }, 105},
      {"type 4", [](auto& b) { putBig32(b, kSunTypeAt, 4); }, 70},
      {"width 0", [](auto& b) { putBig32(b, kSunWidthAt, 0); }, 70},
      {"negative height", [](auto& b) { putBig32(b, kSunHeightAt, 0x80000000u); }, 70},
      {"height 40000", [](auto& b) { putBig32(b, kSunHeightAt, 40000); }, 3},
      // The data length is not needed to read the rows.
      {"data length 0", [](auto& b) { putBig32(b, kSunLengthAt, 0); }, 0},
  };
  expectEdits(good, cases);
}

// ---------------------------------------------------------------------------
// Conversion to the device
// ---------------------------------------------------------------------------

TEST_F(ImageTest, ConversionModeFollowsTheOptions) {
  put("indexed.bmp", writeBitmap(indexedPicture(6, 5, 8)));
  put("colour.bmp", writeBitmap(truePicture(6, 5)));
  struct Case {
    int32_t options, indexedMode, colourMode;
  };
  // The expected modes add up: option 16 contributes 2, option 2 contributes 1 for both kinds of
  // image, and option 1 contributes 1 for true-colour images only. Option 17 thus gives 2 for the
  // indexed image and 3 for the colour one.
  const Case cases[] = {
      {0, 0, 0},
      {1, 0, 1},
      {2, 1, 1},
      {16, 2, 2},
      {17, 2, 3},
      {18, 3, 3},
      // Resampling makes every image true-colour.
      {kKvImageDefaultOptions, 3, 3},
  };
  for (const auto& c : cases) {
    for (const char* name : {"indexed", "colour"}) {
      const bool colour = name[0] == 'c';
      // The count builds up over conversions, so it is reset to show that each read converts
      // exactly once.
      testDevice.converts = 0;
      KvRaster* r = KvReadDeviceImage(name, c.options);
      ASSERT_NE(r, nullptr) << name << " " << c.options;
      EXPECT_EQ(testDevice.converts, 1);
      EXPECT_EQ(testDevice.lastMode, colour ? c.colourMode : c.indexedMode)
          << name << " " << c.options;
      EXPECT_EQ(r->depth, 8);
      // A resampled image is always 128 x 128; otherwise the file's own 6 x 5 is kept.
      const int32_t side = (c.options & kKvImageResample) ? 128 : 0;
      EXPECT_EQ(r->width, side ? side : 6);
      EXPECT_EQ(r->height, side ? side : 5);
      KvDestroyRaster(r);
    }
  }
  EXPECT_EQ(takeError(), 0);
}

TEST_F(ImageTest, ConvertedPixelsComeFromTheDevice) {
  Picture p = indexedPicture(5, 3, 8);
  put("rock.bmp", writeBitmap(p));
  KvRaster* r = KvReadDeviceImage("rock", 0);
  ASSERT_NE(r, nullptr);
  // The test device writes the blue of each pixel's palette entry.
  for (int32_t y = 0; y < 3; y++)
    for (int32_t x = 0; x < 5; x++) EXPECT_EQ(rasterRow(r, y)[x], p.palette[p.index(x, y)][2]);
  // The device was handed the 8-bit indexed image, not one expanded to true colour first.
  EXPECT_EQ(testDevice.lastImageDepth, 8);
  KvDestroyRaster(r);
}

TEST_F(ImageTest, KeptIndicesSkipTheDevice) {
  Picture p = indexedPicture(4, 2, 8);
  // Picks values around the limits that the index offset treats differently: both ends of the
  // range, 9, 245 and 254, with a few ordinary ones between.
  p.pixels = {0, 9, 200, 254, 255, 1, 100, 245};
  put("rock.bmp", writeBitmap(p));
  KvRaster* r = KvReadDeviceImage("rock", kKvImageKeepIndices);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(testDevice.converts, 0);
  // Kept indices come back without a palette, so the raster alone does not say which colours they
  // stand for.
  EXPECT_EQ(r->palette, nullptr);
  EXPECT_EQ(r->paletteSize, 0);
  for (int32_t i = 0; i < 8; i++) EXPECT_EQ(rasterRow(r, i / 4)[i % 4], p.pixels[size_t(i)]);
  KvDestroyRaster(r);

  // Option 32 moves the indices past the last settable entry (245) and 255
  // to the first (10).
  r = KvReadDeviceImage("rock", kKvImageIndexOffset);
  ASSERT_NE(r, nullptr);
  // Each index has 246 added and wraps at 256: 0 becomes 246, 9 becomes 255, and 200 becomes 446 -
  // 256 = 190. By that rule 255 would give 245, but it is the exception and goes to 10.
  const uint8_t moved[8] = {246, 255, 190, 244, 10, 247, 90, 235};
  for (int32_t i = 0; i < 8; i++) EXPECT_EQ(rasterRow(r, i / 4)[i % 4], moved[i]) << i;
  KvDestroyRaster(r);
  EXPECT_EQ(takeError(), 0);
}

TEST_F(ImageTest, DeviceImageOptionsAndDepth) {
  put("rock.bmp", writeBitmap(indexedPicture(4, 4, 8)));
  // Option 8 cannot be joined with 1, 2, 4 or 16, nor 32 with 4. The file is there and readable,
  // so the null result comes from the options.
  for (int32_t options : {8 | 1, 8 | 2, 8 | 4, 8 | 16, 32 | 4}) {
    EXPECT_EQ(KvReadDeviceImage("rock", options), nullptr) << options;
    EXPECT_EQ(takeError(), 61) << options;
  }
  // A conversion that returns a raster of the wrong depth is an error of its own, 106.
  testDevice.convertDepth = 16;
  EXPECT_EQ(KvReadDeviceImage("rock", 0), nullptr);
  EXPECT_EQ(takeError(), 106);
  // The depth is put right again first, so that the next failure is due to failConvert alone. When
  // the device itself fails, the caller gets null and no error code.
  testDevice.convertDepth = 8;
  testDevice.failConvert = true;
  EXPECT_EQ(KvReadDeviceImage("rock", 0), nullptr);
  EXPECT_EQ(takeError(), 0);
}

TEST_F(ImageTest, KeptIndicesAreDroppedOnADeviceOfAnotherDepth) {
  // The engine is closed before the device's depth changes and opened again after it, so that it
  // starts up on a 16-bit device.
  closeTestEngine();
  testDevice.depth = 16;
  testDevice.convertDepth = 16;
  ASSERT_EQ(openTestEngine(), 1);
  // Sets the search path for the reopened engine, since the image is looked up by name below.
  KvSetShapePath(dir.path.c_str(), 1);
  put("rock.bmp", writeBitmap(indexedPicture(4, 4, 8)));
  KvRaster* r = KvReadDeviceImage("rock", kKvImageKeepIndices | kKvImageIndexOffset);
  ASSERT_NE(r, nullptr);
  // Both index options are ignored here without an error: the image goes through one ordinary
  // conversion in mode 0 and comes back 16 bits deep.
  EXPECT_EQ(testDevice.converts, 1);
  EXPECT_EQ(testDevice.lastMode, 0);
  EXPECT_EQ(r->depth, 16);
  KvDestroyRaster(r);
}

TEST_F(ImageTest, MaskImagesAreResampledAndCopied) {
  Picture p = truePicture(64, 64);
  put("mask.ras", writeSunRaster(p));
  KvRaster* r = KvReadMaskImage("mask");
  ASSERT_NE(r, nullptr);
  // Masks have a conversion mode of their own, 4, and reach the device as 24-bit images, enlarged
  // here from 64 x 64 to 128 x 128.
  EXPECT_EQ(testDevice.lastMode, 4);
  EXPECT_EQ(testDevice.lastImageDepth, 24);
  EXPECT_EQ(r->width, 128);
  EXPECT_EQ(r->height, 128);
  KvDestroyRaster(r);
  testDevice.convertDepth = 24;
  EXPECT_EQ(KvReadMaskImage("mask"), nullptr);
  EXPECT_EQ(takeError(), 106);
}

// Reverses the bytes within each unit of 1, 2 or 4 and returns the number of bytes read, so a unit
// of 1 is a plain read.
TEST_F(ImageTest, SwappedWords) {
  uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    int32_t unit;
    uint8_t expect[8];
  };
  const Case cases[] = {
      {1, {1, 2, 3, 4, 5, 6, 7, 8}}, {2, {2, 1, 4, 3, 6, 5, 8, 7}}, {4, {4, 3, 2, 1, 8, 7, 6, 5}}};
  for (const auto& c : cases) {
    FILE* f = fmemopen(bytes, sizeof bytes, "rb");
    uint8_t out[8];
    EXPECT_EQ(KvReadSwappedWords(f, out, 8, c.unit), 8);
    EXPECT_EQ(std::memcmp(out, c.expect, 8), 0) << c.unit;
    std::fclose(f);
  }
  FILE* f = fmemopen(bytes, sizeof bytes, "rb");
  uint8_t out[8];
  // A unit of 3 is refused before anything is read. The next call on the same file shows this,
  // because it still gets the bytes from 1 on.
  EXPECT_EQ(KvReadSwappedWords(f, out, 8, 3), 0);
  EXPECT_EQ(takeError(), 105);
  // Six bytes hold one whole unit of 4, turned into 4, 3, 2, 1, and two bytes over that keep their
  // order, so out[4] is 5.
  EXPECT_EQ(KvReadSwappedWords(f, out, 6, 4), 6);  // the unit that is cut short stays
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[4], 5);
  std::fclose(f);
}

// A name that resolves to a directory is not a file: the searches pass it
// over and every reader by name fails with the code of a file not there (or
// not opened). The directories here stand where the files would be found
// first.
TEST_F(ImageTest, NamesOfDirectoriesAreNotFiles) {
  // Writing a file inside "rock" is what makes "rock" a directory.
  dir.write("rock/x", "");     // "rock" itself is tried before "rock.bmp"
  dir.write("sky.bmp/x", "");  // the only "sky" there is
  dir.write("box.kvx/x", "");
  put("rock.bmp", writeBitmap(indexedPicture(4, 4, 8)));
  struct Case {
    const char* what;
    std::function<bool()> read;  // true when it gave a result
    bool found;
    int32_t error;
  };
  // The error column differs by reader: 43 for images and textures, 13 for scripts and 14 for
  // streams. Searches and checks report a miss through their result alone and leave no code.
  const Case cases[] = {
      {"an image beside a directory of its plain name", [] { return KvFindImageFile("rock"); },
       true, 0},
      {"an image", [] { return KvReadImageFile("sky", 0) != nullptr; }, false, 43},
      {"a device image", [] { return KvReadDeviceImage("sky", 0) != nullptr; }, false, 43},
      {"a mask", [] { return KvReadMaskImage("sky") != nullptr; }, false, 43},
      {"a texture", [] { return KvReadTexture("sky") != nullptr; }, false, 43},
      {"a model script", [] { return KvLoadScriptFile("box.kvx") != nullptr; }, false, 13},
      {"a search", [] { return KvFindShapeFile("box.kvx") != nullptr; }, false, 0},
      {"a check", [this] { return KvCheckFile((dir / "box.kvx").c_str()) == 0; }, false, 0},
      {"a stream by name",
       [this] {
         KvStream* s = KvOpenStream(kKvStreamNamedFile, kKvStreamRead, (dir / "box.kvx").c_str());
         if (s) KvCloseStream(s, nullptr);
         return s != nullptr;
       },
       false, 14},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.read(), c.found) << c.what;
    EXPECT_EQ(takeError(), c.error) << c.what;
  }
  // The table only shows that some name was found, so this looks again to see which one. The last
  // nine characters have to be "\" and "rock.bmp", which rules out the directory "rock".
  const char* found = KvFindImageFile("rock");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::string(found).substr(std::string(found).size() - 9), "\\rock.bmp");
}

}  // namespace
