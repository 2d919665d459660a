// The chunk reader on malformed files: missing and misplaced chunks, values
// out of range, counts and lengths larger than the data, and every prefix of
// valid files. A failing read records its error and leaves nothing behind.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>

#include "tests/engine/chunk_fixture.h"

namespace {

// The pending error as recorded (codes above 95 are read back as 95), taken.
int32_t takeRawError() {
  // kvRawError is read after the take, so taking the error must leave the raw code in place. A
  // read that records 100 gives 95 here, and the raw value then gives 100.
  const int32_t code = KvTakeError();
  return code == 95 ? kvRawError : code;
}

// Expects the read to fail with the error and to leave nothing.
void expectFailure(const std::vector<uint8_t>& bytes, const char* tag, void* out, int32_t error,
                   uint32_t flags = 0) {
  // The snapshot is taken after the caller has built its bytes and any target object, so those
  // belong to the baseline and what is compared is the read itself.
  const Leftovers before;
  EXPECT_EQ(readChunk(bytes, tag, out, flags), 0);
  // Taking the error also stops it from being mistaken for the result of the next case, since
  // callers run this in a loop.
  EXPECT_EQ(takeRawError(), error);
  EXPECT_TRUE(before.same());
}

ClumpModel clumpOf(const AtomModel& root) {
  ClumpModel m;
  m.root = root;
  return m;
}

// ---------------------------------------------------------------------------
// Structure
// ---------------------------------------------------------------------------

TEST_F(ChunkTest, SubChunksAreOnlySearchedForward) {
  // The clumps written elsewhere here put RALT before TELT. With the two swapped, the search for
  // RALT passes over TELT, and the search for TELT then starts behind it and finds none.
  ClumpModel m = clumpOf(squareAtom());
  ChunkWriter w;
  w.begin("CLUM");
  writeTelt(w, {});
  writeRalt(w, {});
  writeMalt(w, {});
  writeAtom(w, m.root);
  w.end();
  KvClump* clump = nullptr;
  expectFailure(w.bytes, "CLUM", &clump, 90);
  EXPECT_EQ(clump, nullptr);
}

TEST_F(ChunkTest, EveryMissingSubChunkIsNinety) {
  // Each kind without one of its sub-chunks, written by hand.
  const AtomModel a = squareAtom();
  // write fills a fresh writer and tag names the outermost chunk, the one the reader is asked for.
  // The chunk is well formed up to the gap, so the expected 90 comes from the missing part and not
  // from a bad value.
  struct Case {
    const char* what;
    const char* tag;
    std::function<void(ChunkWriter&)> write;
  };
  const Case cases[] = {
      {"atom without its record", "ATOM",
       [&](ChunkWriter& w) {
         w.begin("ATOM");
         w.end();
       }},
      {"atom without its joint", "ATOM",
       [&](ChunkWriter& w) {
         w.begin("ATOM");
         writeStrt(w, atomWords(a));
         writeMatx(w, a.modelling);
         w.end();
       }},
      {"atom without polygons", "ATOM",
       [&](ChunkWriter& w) {
         w.begin("ATOM");
         writeStrt(w, atomWords(a));
         writeMatx(w, a.modelling);
         writeMatx(w, a.joint);
         writeVlst(w, a);
         w.end();
       }},
      {"atom without its child", "ATOM",
       [&](ChunkWriter& w) {
         AtomModel parent = a;
         // The child is in the model so that the record written from parent announces one, while
         // no nested ATOM follows the polygon list.
         parent.children = {a};
         w.begin("ATOM");
         writeStrt(w, atomWords(parent));
         writeMatx(w, a.modelling);
         writeMatx(w, a.joint);
         writeVlst(w, a);
         writePlst(w, a);
         w.end();
       }},
      {"clump without materials", "CLUM",
       [&](ChunkWriter& w) {
         w.begin("CLUM");
         writeRalt(w, {});
         writeTelt(w, {});
         writeAtom(w, a);
         w.end();
       }},
      {"raster without data", "RAST",
       [&](ChunkWriter& w) {
         w.begin("RAST");
         // Four wide, four high, 8 bits deep with a stride of 4: a valid record, so the read gets
         // as far as looking for the pixels.
         writeStrt(w, {4, 4, 8, 4});
         w.end();
       }},
      {"raster list one short", "CLUM",
       [&](ChunkWriter& w) {
         w.begin("CLUM");
         w.begin("RALT");
         // The count says two rasters and one follows.
         writeStrt(w, {2, 0, 0});
         writeRast(w, patternRaster(4, 4));
         w.end();
         w.end();
       }},
      {"texture entry without its name", "CLUM",
       [&](ChunkWriter& w) {
         w.begin("CLUM");
         writeRalt(w, {});
         w.begin("TELT");
         // One entry with a record of 16 bytes, which the four zero words below supply in full.
         // What is missing is the name chunk after them.
         writeStrt(w, {1, 16, 0});
         for (int i = 0; i < 4; i++) w.word(0);
         w.end();
         w.end();
       }},
      {"texture without its raster", "TEXU",
       [&](ChunkWriter& w) {
         w.begin("TEXU");
         writeStrt(w, {1, 0, 0, 1});
         writeStng(w, "t");
         w.end();
       }},
      {"material without its texture", "MATR",
       [&](ChunkWriter& w) {
         MaterialModel m;
         // A texture number other than 0 makes the record announce a texture, which is then not
         // written.
         m.texture = 1;
         w.begin("MATR");
         writeStrt(w, materialWords(m));
         w.end();
       }},
      {"camera without its offset", "CAME",
       [&](ChunkWriter& w) {
         CameraModel c;
         w.begin("CAME");
         writeStrt(w, cameraWords(c));
         writeMatx(w, c.frame);
         w.end();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChunkWriter w;
    c.write(w);
    // One void pointer serves for the atom, clump, raster, texture, material and camera cases,
    // because a successful read would store a pointer to the new object there. It has to be null
    // still after a failure.
    void* out = nullptr;
    const Leftovers before;
    EXPECT_EQ(readChunk(w.bytes, c.tag, &out), 0);
    EXPECT_EQ(KvTakeError(), 90);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(before.same());
  }
}

// An unknown tag is no error: the read returns 0, records nothing and leaves the stream at the
// next chunk, so a caller has to look at the error to tell this from a failure.
TEST_F(ChunkTest, UnknownTagsAreSteppedOver) {
  ChunkWriter w;
  w.chunk("WHAT", "abcdef", 6);
  w.chunk("NEXT", "", 0);
  KvMemoryBlock block = {w.bytes.data(), uint32_t(w.bytes.size())};
  KvStream* s = KvOpenStream(kKvStreamMemory, kKvStreamRead, &block);
  void* out = nullptr;
  ASSERT_TRUE(KvFindChunk(s, KvTag("WHAT")));
  // The six payload bytes must be consumed here. If they were not, the word read below would be
  // "abcd" instead of the tag NEXT.
  EXPECT_EQ(KvReadChunk(s, KvTag("WHAT"), &out, 0), 0);
  EXPECT_EQ(KvGetError(), 0);
  EXPECT_EQ(KvReadBigEndianInt(s), KvTag("NEXT"));
  KvCloseStream(s, nullptr);
  // One that runs past the end cannot be stepped over: 89.
  ChunkWriter cut;
  // The header claims 100 bytes and four follow.
  cut.tag("WHAT");
  cut.word(100);
  cut.word(0);
  EXPECT_EQ(readChunk(cut.bytes, "WHAT", &out), 0);
  EXPECT_EQ(KvTakeError(), 89);
  // A null out is error 1.
  EXPECT_EQ(readChunk(modelBytes(clumpOf(squareAtom()), writeClum), "CLUM", nullptr), 0);
  EXPECT_EQ(KvTakeError(), 1);
}

TEST_F(ChunkTest, ListsOutsideAClumpOrSceneHaveNothingToFill) {
  const MaterialModel m;
  // The lists have no object of their own to return. The address is there because a null out would
  // end the read with error 1 before the missing owner is noticed.
  int32_t out = 0;
  expectFailure(
      modelBytes(std::vector<MaterialModel>{m},
                 [](ChunkWriter& w, const std::vector<MaterialModel>& x) { writeMalt(w, x); }),
      "MALT", &out, 90);
  expectFailure(
      modelBytes(std::vector<RasterModel>{patternRaster(4, 4)},
                 [](ChunkWriter& w, const std::vector<RasterModel>& x) { writeRalt(w, x); }),
      "RALT", &out, 90);
  expectFailure(
      modelBytes(std::vector<TextureEntryModel>{{0, "x"}},
                 [](ChunkWriter& w, const std::vector<TextureEntryModel>& x) { writeTelt(w, x); }),
      "TELT", &out, 90);
}

// ---------------------------------------------------------------------------
// Values out of range
// ---------------------------------------------------------------------------

TEST_F(ChunkTest, AtomValuesPassTheSettersChecks) {
  // Each spoil changes one value of an otherwise valid atom, so the code belongs to that value.
  // The numbers differ by setting, which shows which check refused it.
  struct Case {
    const char* what;
    std::function<void(AtomModel&)> spoil;
    int32_t error;
  };
  const Case cases[] = {
      {"state 3", [](AtomModel& a) { a.state = 3; }, 46},
      {"state 0", [](AtomModel& a) { a.state = 0; }, 46},
      {"axis alignment 5", [](AtomModel& a) { a.axisAlignment = 5; }, 50},
      {"axis alignment 0", [](AtomModel& a) { a.axisAlignment = 0; }, 50},
      {"clump flags 8", [](AtomModel& a) { a.flags = 8; }, 48},
      {"light sampling 4", [](AtomModel& a) { a.lightSampling = 4; }, 29},
      {"geometry sampling 5", [](AtomModel& a) { a.geometrySampling = 5; }, 27},
      {"a child's state", [](AtomModel& a) { a.children[0].state = 7; }, 46},
      {"a grandchild's flags",
       [](AtomModel& a) {
         // The grandchild is added first, as the atom built below has one level of children. The
         // bad flags then sit two levels under the root.
         a.children[0].children = {squareAtom()};
         a.children[0].children[0].flags = 16;
       },
       48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AtomModel a = squareAtom();
    // The child has to exist before spoil runs, since two of the cases reach into children[0].
    a.children = {squareAtom()};
    c.spoil(a);
    KvClump* clump = nullptr;
    expectFailure(modelBytes(clumpOf(a), writeClum), "CLUM", &clump, c.error);
  }
  // A lighting rate the setter ignores leaves the default.
  AtomModel a = squareAtom();
  // NaN is not a failure here, unlike the values above: the clump is read and keeps interval 0
  // with relighting forced.
  a.lightingRate = std::numeric_limits<float>::quiet_NaN();
  KvClump* clump = readClump(clumpOf(a));
  ASSERT_NE(clump, nullptr);
  EXPECT_EQ(clump->lightingInterval, 0);
  EXPECT_EQ(clump->forceRelight, 1);
  KvDestroyClump(clump);
}

TEST_F(ChunkTest, TheNestingOfChildClumpsIsCapped) {
  // Builds from the innermost atom outwards, each tagged with its depth. chain(2) makes the leaf
  // 2, wraps it in 1 and that in 0, which gives three atoms and two levels of nesting.
  auto chain = [](int32_t depth) {
    AtomModel leaf = squareAtom(depth);
    for (int32_t d = depth - 1; d >= 0; d--) {
      AtomModel parent = squareAtom(d);
      parent.children = {leaf};
      leaf = parent;
    }
    return leaf;
  };
  KvClump* clump = readClump(clumpOf(chain(kKvMaxClumpNesting)));
  ASSERT_NE(clump, nullptr);
  // Finding the tag of the innermost clump shows that the whole chain was read and not cut off at
  // the limit.
  EXPECT_EQ(KvGetClumpTag(KvFindClumpWithTag(clump, kKvMaxClumpNesting)), kKvMaxClumpNesting);
  KvDestroyClump(clump);
  clump = nullptr;
  // One level more is refused with 11, and the outer clumps already begun must go too, however
  // deep the read was when it stopped.
  expectFailure(modelBytes(clumpOf(chain(kKvMaxClumpNesting + 1)), writeClum), "CLUM", &clump, 11);
}

TEST_F(ChunkTest, VertexListsNeedTheirCornersAndTextureCoordinatesInRange) {
  // Fewer records than the eight corners.
  for (size_t corners : {1u, 7u}) {
    AtomModel a;
    a.corners.assign(corners, VertexModel{});
    KvClump* clump = nullptr;
    expectFailure(modelBytes(clumpOf(a), writeClum), "CLUM", &clump, 11);
  }
  // A count of 0 is written by hand, with the usual record size of 12 bytes for three floats.
  ChunkWriter none;
  none.begin("VLST");
  writeStrt(none, {0, 12, 0});
  none.end();
  // A vertex list is read into an existing clump, not into a pointer. The clump is made before the
  // snapshot in expectFailure, so it does not count as left behind.
  KvClump* target = KvCreateClump(0, 0);
  expectFailure(none.bytes, "VLST", target, 11);
  KvDestroyClump(target);
  // u and v outside 0..32 would later index past the perspective tables.
  for (auto [u, v] :
       {std::pair{-0.5f, 0.0f}, {0.0f, 32.5f}, {std::nanf(""), 1.0f}, {1.0f, INFINITY}}) {
    AtomModel a = squareAtom();
    // The flag puts u and v into the vertex records; without it the bad values would not reach the
    // file.
    a.vertexFlags = 2;
    a.vertices[2].uv[0] = u;
    a.vertices[2].uv[1] = v;
    KvClump* clump = nullptr;
    expectFailure(modelBytes(clumpOf(a), writeClum), "CLUM", &clump, 11);
  }
  AtomModel edge = squareAtom();
  edge.vertexFlags = 2 | 4;
  // Exactly 32 is still accepted, so the upper bound is inclusive.
  edge.vertices[0].uv[0] = 32.0f;
  edge.vertices[1].light[0] = 1e30f;  // saturates
  edge.vertices[2].light[0] = std::nanf("");
  KvClump* clump = readClump(clumpOf(edge));
  ASSERT_NE(clump, nullptr);
  // KvGetVertex counts from 1, so the model's vertices[0] is vertex 1. Its u is kept with 16
  // fraction bits: 32.0 becomes 32 << 16, or 2097152.
  EXPECT_EQ(KvGetVertex(clump->vertices, 1)->u, 32 << 16);
  // Light is converted to an integer instead of being refused: 1e30 stops at INT32_MAX and NaN
  // becomes 0.
  EXPECT_EQ(KvGetVertex(clump->vertices, 2)->light[0], INT32_MAX);
  EXPECT_EQ(KvGetVertex(clump->vertices, 3)->light[0], 0);
  KvDestroyClump(clump);
}

TEST_F(ChunkTest, VertexPositionsMustBeFiniteNumbers) {
  // A vertex's coordinate, or a corner's, that is not a finite number.
  struct Case {
    const char* what;
    int32_t corner;  // -1: the vertex
    int32_t axis;
    float value;
  };
  const Case cases[] = {
      {"a vertex's x NaN", -1, 0, std::nanf("")},
      {"a vertex's y +infinity", -1, 1, INFINITY},
      {"a vertex's z -infinity", -1, 2, -INFINITY},
      {"a corner's x NaN", 3, 0, std::nanf("")},
  };
  for (const Case& c : cases) {
    AtomModel a = squareAtom();
    // The corners are computed before a value is spoiled. Done afterwards, a NaN or infinite
    // vertex could spread into them, and the case would no longer test a single bad value.
    a.corners = boxCorners(a.vertices);
    // Both choices lead to three floats in a row, so the axis can index either. The vertex is the
    // third one, and the corner index counts from 0.
    float* p = c.corner < 0 ? a.vertices[2].position : a.corners[size_t(c.corner)].position;
    p[c.axis] = c.value;
    KvClump* clump = nullptr;
    SCOPED_TRACE(c.what);
    expectFailure(modelBytes(clumpOf(a), writeClum), "CLUM", &clump, 11);
  }
}

TEST_F(ChunkTest, VertexListCornersAreWidenedToHoldEveryVertex) {
  // The corner slots as the engine keeps them: slot s holds the maximum x
  // when bit 0 is set, the minimum y when bit 1 is and the minimum z when
  // bit 2 is, the other bound otherwise.
  auto box = [](float x0, float y0, float z0, float x1, float y1, float z1) {
    // With a box from -2 to 2 on each axis, slot 5 (bits 0 and 2) is (2, 2, -2) and slot 0 is (-2,
    // 2, 2).
    std::vector<VertexModel> corners(8);
    for (int s = 0; s < 8; s++) {
      corners[size_t(s)].position[0] = (s & 1) ? x1 : x0;
      corners[size_t(s)].position[1] = (s & 2) ? y0 : y1;
      corners[size_t(s)].position[2] = (s & 4) ? z0 : z1;
    }
    return corners;
  };
  // Corners in another order: the maxima and minima swapped on every axis.
  std::vector<VertexModel> swapped = box(-2, -2, -2, 2, 2, 2);
  // Reversing sends slot s to 7 - s, which flips all three bits. Slot 0 then holds (2, -2, -2),
  // the opposite corner.
  std::reverse(swapped.begin(), swapped.end());
  struct Case {
    const char* what;
    std::vector<VertexModel> corners;  // as written
    VertexModel extra;                 // a fifth vertex
    std::vector<VertexModel> expected;
  };
  // Corners that already hold the vertices come back as written, even wider or in another order.
  // Once a vertex lies outside, the result is in the engine's slot order: the swapped corners with
  // a vertex at z 9 give the plain box from -2 to 2 with its z maximum raised to 9.
  const Case cases[] = {
      {"corners of the vertices' own box are kept", box(0, 0, 0, 1, 1, 0), vertexAt(0.5f, 0.5f, 0),
       box(0, 0, 0, 1, 1, 0)},
      {"wider corners are kept", box(-2, -2, -2, 2, 2, 2), vertexAt(0.5f, 0.5f, 0),
       box(-2, -2, -2, 2, 2, 2)},
      {"corners in another order that hold every vertex are kept", swapped, vertexAt(0.5f, 0.5f, 0),
       swapped},
      {"a vertex beyond x", box(0, 0, 0, 1, 1, 0), vertexAt(5, 0.5f, 0), box(0, 0, 0, 5, 1, 0)},
      {"a vertex below y and before z", box(0, 0, 0, 1, 1, 0), vertexAt(0.5f, -3, -4),
       box(0, -3, -4, 1, 1, 0)},
      {"a vertex out beyond 10^38 (one flipped bit)", box(0, 0, 0, 1, 1, 0),
       vertexAt(1.7e38f, 0, 0), box(0, 0, 0, 1.7e38f, 1, 0)},
      {"corners in another order widened", swapped, vertexAt(0, 0, 9), box(-2, -2, -2, 2, 2, 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AtomModel a = squareAtom();
    a.corners = c.corners;
    // The extra vertex goes behind the square's four and so becomes vertex 5, which is checked at
    // the end.
    a.vertices.push_back(c.extra);
    KvClump* clump = readClump(clumpOf(a));
    ASSERT_NE(clump, nullptr);
    // The eight corners are the first slots of the vertex array, ahead of vertex 1.
    const KvVertex* slots = KvGetVertexSlots(clump->vertices);
    for (int s = 0; s < 8; s++)
      for (int k = 0; k < 3; k++)
        EXPECT_EQ((&slots[s].position.x)[k], c.expected[size_t(s)].position[k])
            << "corner " << s << ", axis " << k;
    // The vertices themselves are as read.
    EXPECT_EQ(KvGetVertex(clump->vertices, 5)->position.x, c.extra.position[0]);
    KvDestroyClump(clump);
  }
}

TEST_F(ChunkTest, PolygonsMustFitTheGeometryCode) {
  // An error of 0 does not mean success: it stands for a read that returns 0 without recording a
  // code.
  struct Case {
    const char* what;
    std::vector<int32_t> indices;
    int32_t error;
  };
  // Both rings use indices that exist among the 300 vertices below, so they fail by their length
  // and not by an index.
  std::vector<int32_t> ring256, ring300;
  for (int32_t i = 1; i <= 256; i++) ring256.push_back(i);
  for (int32_t i = 1; i <= 300; i++) ring300.push_back(i);
  // Vertices count from 1 and the eight corners lie below them, at -7 to 0. So -8 is the first
  // index in front of the array and 301 the first one behind it.
  const Case cases[] = {
      {"256 vertices", ring256, 42},
      {"300 vertices: past the index buffer", ring300, 42},
      // Polygon creation refuses these without a code, and the read fails.
      {"two vertices", {1, 2}, 0},
      {"three indices, two vertices", {1, 2, 2}, 0},
      {"none", {}, 0},
      {"an index past the vertices", {1, 2, 301}, 25},
      {"an index below the corners", {1, 2, -8}, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AtomModel a;
    for (int32_t i = 0; i < 300; i++)
      a.vertices.push_back(vertexAt(std::cos(float(i)), std::sin(float(i)), 0));
    // A good polygon comes first, so the failure happens with a clump, its vertices and one
    // polygon already built, which the reader has to destroy.
    a.polygons = {polygonOn({1, 2, 3}), polygonOn(c.indices)};
    KvClump* clump = nullptr;
    expectFailure(modelBytes(clumpOf(a), writeClum), "CLUM", &clump, c.error);
  }
  // 255 is the most.
  AtomModel a;
  // Drops the last index of the 256, leaving 1 to 255.
  std::vector<int32_t> ring255(ring256.begin(), ring256.end() - 1);
  // The points go once round the circle in index order, 6.2831853 being 2 pi, so the large polygon
  // is a regular convex one.
  for (int32_t i = 0; i < 255; i++) {
    const float t = float(i) * 6.2831853f / 255.0f;
    a.vertices.push_back(vertexAt(std::cos(t), std::sin(t), 0));
  }
  a.polygons = {polygonOn(ring255)};
  KvClump* clump = readClump(clumpOf(a));
  ASSERT_NE(clump, nullptr) << KvGetError();
  EXPECT_EQ(KvGetClumpNumPolygons(clump), 1);
  KvDestroyClump(clump);
}

TEST_F(ChunkTest, RenderIndicesOutsideTheSlotsAreRefused) {
  // Slots run from 0 to 63, so 64 is the first refused. 0xFFFFFFFF is -1 when taken as signed and
  // would slip through a signed test of the upper bound alone.
  for (uint32_t index : {64u, 200u, 0xFFFFFFFFu}) {
    MaterialModel bad;
    bad.renderIndex = index;
    KvMaterial* material = nullptr;
    // 100 is above 95, so this code can be told from others above 95 only through takeRawError.
    expectFailure(modelBytes(bad, [](ChunkWriter& w, const MaterialModel& m) { writeMatr(w, m); }),
                  "MATR", &material, 100);
    EXPECT_EQ(material, nullptr);
    // In a list, after a good material: both go.
    ClumpModel m = clumpOf(squareAtom());
    // The bad material comes second, which leaves a finished one for the reader to release when
    // the list fails.
    m.lists.materials = {MaterialModel{}, bad};
    KvClump* clump = nullptr;
    expectFailure(modelBytes(m, writeClum), "CLUM", &clump, 100);
  }
  // A textured material that fails takes its texture with it.
  MaterialModel bad;
  bad.texture = 1;
  bad.renderIndex = 64;
  TextureModel t;
  t.name = "lost";
  t.raster = patternRaster(kTexture, kTexture);
  KvMaterial* material = nullptr;
  expectFailure(
      modelBytes(bad, [&](ChunkWriter& w, const MaterialModel& m) { writeMatr(w, m, t); }), "MATR",
      &material, 100);
  // The lookup by name shows that the texture has left the dictionary as well. An entry that
  // stayed would point to a destroyed texture.
  EXPECT_EQ(KvFindNamedTexture("lost"), nullptr);
}

TEST_F(ChunkTest, RasterDataMustHoldEveryRow) {
  struct Case {
    const char* what;
    uint32_t width, height, depth, stride;
    uint32_t dataBytes;
    int32_t error;  // -1: fails without a code
  };
  // Four by three with stride 4 needs 12 bytes, so 11 is one short. With both sides 0x7FFFFFFF,
  // stride times height is 1 in 32 bits and 64 bytes would seem plenty, so the size has to be
  // reckoned without wrapping. The case with depth 16 has a fitting stride and all 24 bytes, which
  // leaves the depth as its one fault.
  const Case cases[] = {
      {"one byte short", 4, 3, 8, 4, 11, 88},
      {"rows but no data", 4, 3, 8, 4, 0, 88},
      {"a stride shorter than the row", 4, 3, 8, 3, 12, 11},
      {"a negative stride", 4, 3, 8, 0xFFFFFFFC, 12, 11},
      {"a negative width", 0xFFFFFFFF, 3, 8, 4, 12, 11},
      {"a negative height", 4, 0x80000000, 8, 4, 12, 11},
      {"huge sides, little data", 0x7FFFFFFF, 0x7FFFFFFF, 8, 0x7FFFFFFF, 64, 88},
      {"huge height, stride 1", 1, 0x7FFFFFFF, 8, 1, 64, 88},
      {"a stride that overflows a row count", 1, 0x40000000, 8, 0x7FFFFFFF, 64, 88},
      {"depth other than the device's", 4, 3, 16, 8, 24, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChunkWriter w;
    w.begin("RAST");
    writeStrt(w, {c.width, c.height, c.depth, c.stride});
    writeData(w, std::vector<uint8_t>(c.dataBytes, 7));
    w.end();
    KvRaster* raster = nullptr;
    const Leftovers before;
    EXPECT_EQ(readChunk(w.bytes, "RAST", &raster), 0);
    // Cases marked -1 expect no recorded code, which reads as 0.
    EXPECT_EQ(takeRawError(), c.error < 0 ? 0 : c.error);
    EXPECT_EQ(raster, nullptr);
    EXPECT_TRUE(before.same());
  }
  // A raster list that fails part of the way destroys the rasters it read.
  ClumpModel m = clumpOf(squareAtom());
  RasterModel bad = patternRaster(4, 4);
  // Like depth 16 above, a depth the device does not have fails without a code, hence the 0
  // expected below.
  bad.depth = 24;
  m.lists.rasters = {patternRaster(4, 4), patternRaster(8, 2), bad};
  KvClump* clump = nullptr;
  expectFailure(modelBytes(m, writeClum), "CLUM", &clump, 0);
}

// Vertex and polygon lists read into a clump that already has vertices and
// a polygon. Replacing its vertices would leave the polygon on freed ones,
// so the vertex list is refused; a polygon list adds its polygons to the
// one there. A record of fewer than three distinct vertices fails the read
// without a code, as polygon creation gives none.
TEST_F(ChunkTest, ListsReadIntoAClumpWithPolygons) {
  AtomModel square = squareAtom();
  AtomModel collapsed = squareAtom();
  // The first record is good and the second names two distinct vertices in four indices, so the
  // failure comes after one polygon has been added.
  collapsed.polygons = {polygonOn({1, 2, 3}), polygonOn({1, 2, 2, 1})};
  struct Case {
    const char* what;
    const char* tag;
    std::vector<uint8_t> bytes;
    // result is what the read returns and is checked apart from error, because the collapsed
    // polygon gives 0 for both.
    int32_t result, error;
    int32_t vertices, polygons;  // the clump's afterwards
  };
  // A failing polygon list does not take back what it added to a clump the caller owns. In the
  // last case the clump has its first polygon and the one from the good record, which makes 2
  // although the read returns 0.
  const Case cases[] = {
      {"a vertex list", "VLST", modelBytes(square, writeVlst), 0, 25, 5, 1},
      {"a polygon list", "PLST", modelBytes(square, writePlst), 1, 0, 5, 2},
      {"a polygon of two distinct vertices", "PLST", modelBytes(collapsed, writePlst), 0, 0, 5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KvClump* clump = KvCreateClump(5, 1);
    // The points (i, i * i) lie on a parabola, so no three are in line and the triangle has an
    // area.
    for (int i = 0; i < 5; i++) KvAddClumpVertex(clump, float(i), float(i * i), 0);
    int32_t indices[] = {1, 2, 3};
    KvPolygon* first = KvAddClumpPolygon(clump, 3, indices);
    ASSERT_NE(first, nullptr);
    // Polygons point straight into this array. Its address is kept to show that the read neither
    // replaced nor moved it.
    KvVertex* const slots = KvGetVertexSlots(clump->vertices);
    EXPECT_EQ(readChunk(c.bytes, c.tag, clump), c.result);
    EXPECT_EQ(KvTakeError(), c.error);
    EXPECT_EQ(KvGetClumpNumVertices(clump), c.vertices);
    EXPECT_EQ(KvGetClumpNumPolygons(clump), c.polygons);
    // The first polygon keeps its vertices.
    EXPECT_EQ(KvGetVertexSlots(clump->vertices), slots);
    EXPECT_EQ(first->vertices[0], KvGetVertex(clump->vertices, 1));
    EXPECT_EQ(KvGetClumpPolygon(clump, 1), first);
    KvDestroyClump(clump);
  }
  // Without polygons a vertex list replaces the vertices.
  KvClump* clump = KvCreateClump(4, 1);
  for (int i = 0; i < 5; i++) KvAddClumpVertex(clump, float(i), 0, 0);
  ASSERT_EQ(readChunk(modelBytes(square, writeVlst), "VLST", clump), 1);
  // 4 and not 9: the five old vertices were replaced and not added to.
  EXPECT_EQ(KvGetClumpNumVertices(clump), 4);
  // The new array must name the clump as its owner, as the one it replaced did.
  EXPECT_EQ(clump->vertices->owner, clump);
  // The square's polygon now resolves its indices against the vertices just read.
  ASSERT_EQ(readChunk(modelBytes(square, writePlst), "PLST", clump), 1);
  EXPECT_EQ(KvGetClumpNumPolygons(clump), 1);
  KvDestroyClump(clump);
}

// ---------------------------------------------------------------------------
// Counts and lengths larger than the data
// ---------------------------------------------------------------------------

TEST_F(ChunkTest, CountsAndLengthsLargerThanTheDataAllocateNothing) {
  struct Case {
    const char* what;
    const char* tag;
    std::function<void(ChunkWriter&)> write;
    int32_t error;
  };
  // In the records of VLST and PLST the first word is the count and the second the size of one
  // record. 0x20000000 polygons of 8 bytes make 2^32, which is 0 in 32 bits, so a wrapped product
  // would pass as fitting the data. The other lengths above 0x7FFFFFFF are negative when taken as
  // signed.
  const Case cases[] = {
      {"vertices", "VLST",
       [](ChunkWriter& w) {
         w.begin("VLST");
         writeStrt(w, {0xFFFFFFFF, 12, 0});
         w.end();
       },
       88},
      {"large vertex records", "VLST",
       [](ChunkWriter& w) {
         w.begin("VLST");
         writeStrt(w, {9, 0xFFFFFFF0, 7});
         w.end();
       },
       88},
      {"polygons", "PLST",
       [](ChunkWriter& w) {
         w.begin("PLST");
         writeStrt(w, {0x20000000, 8, 0});
         w.end();
       },
       88},
      {"large polygon records", "PLST",
       [](ChunkWriter& w) {
         w.begin("PLST");
         writeStrt(w, {2, 0xFFFFFFFF, 21});
         w.end();
       },
       88},
      {"a string", "STNG",
       [](ChunkWriter& w) {
         w.tag("STNG");
         w.word(0xFFFFFFF0);
         w.word(0);
       },
       88},
      {"data", "DATA",
       [](ChunkWriter& w) {
         w.tag("DATA");
         w.word(0x7FFFFFFF);
       },
       88},
      {"a palette", "PALL",
       [](ChunkWriter& w) {
         w.tag("PALL");
         w.word(0xFFFFFF00);
         w.word(0);
       },
       88},
      {"a record", "STRT",
       [](ChunkWriter& w) {
         w.tag("STRT");
         w.word(0xFFFFFFFF);
         w.word(0);
       },
       88},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChunkWriter w;
    c.write(w);
    KvClump* clump = KvCreateClump(0, 0);
    uint8_t out[1024] = {};
    // Vertex and polygon lists need a clump to fill; the other kinds are read into plain memory.
    void* target = std::strcmp(c.tag, "VLST") == 0 || std::strcmp(c.tag, "PLST") == 0
                       ? static_cast<void*>(clump)
                       : static_cast<void*>(out);
    // Taken after the clump is created and compared before it is destroyed, so that the clump
    // cancels out.
    const Leftovers before;
    EXPECT_EQ(readChunk(w.bytes, c.tag, target, 4), 0);
    EXPECT_EQ(KvTakeError(), c.error);
    EXPECT_TRUE(before.same());
    KvDestroyClump(clump);
  }
  // Lists with huge counts fail at the first missing entry.
  ChunkWriter w;
  // Raster entries are chunks of their own, so the count is not weighed against the bytes left:
  // the first search finds no RAST and gives 90.
  w.begin("CLUM");
  w.begin("RALT");
  writeStrt(w, {0xFFFFFFFF, 0, 0});
  w.end();
  w.end();
  KvClump* clump = nullptr;
  expectFailure(w.bytes, "CLUM", &clump, 90);
  ChunkWriter m;
  m.begin("CLUM");
  // Empty raster and texture lists are needed in front, or the read would stop with 90 before it
  // reached the material list.
  writeRalt(m, {});
  writeTelt(m, {});
  m.begin("MALT");
  writeStrt(m, {0xFFFFFFFF, 0xFFFFFFFF, 0});
  m.end();
  m.end();
  expectFailure(m.bytes, "CLUM", &clump, 88);
}

// ---------------------------------------------------------------------------
// Streams that cannot tell their length
// ---------------------------------------------------------------------------

// Reads the first chunk of the tag from the bytes through a pipe, which
// cannot seek: the reader cannot learn how many bytes are left.
int32_t readChunkFromPipe(const std::vector<uint8_t>& bytes, const char* tag, void* out) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  // A pipe holds a limited amount, so writing from the reader's own thread could block for good.
  // The thread closes its end when done, which is how the reader sees the end of the data. It may
  // refer to bytes because it is joined before the function returns.
  std::thread writer([&bytes, fd = fds[1]] {
    size_t done = 0;
    // A write to a pipe may take part of what it is given, so the rest is offered again.
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    ::close(fd);
  });
  FILE* file = ::fdopen(fds[0], "rb");
  KvStream* stream = file ? KvOpenStream(kKvStreamFile, kKvStreamRead, file) : nullptr;
  // -1 means that the stream could not be set up, which a test can tell from the 0 of a failed
  // read.
  int32_t result = -1;
  if (stream) {
    result = KvFindChunk(stream, tagWord(tag)) ? KvReadChunk(stream, tagWord(tag), out, 0) : 0;
    KvCloseStream(stream, nullptr);  // closes the pipe, which ends the writer
  } else if (file) {
    std::fclose(file);
  }
  // Joined after the read end is closed: a writer waiting on a full pipe is released by that, and
  // joining first could wait forever.
  writer.join();
  return result;
}

// Runs what with the address space held to what the process has now plus
// headroom, so that a reservation for a count the data does not hold fails
// (error 3) instead of passing unseen. Sanitizers reserve their own address
// space: under them what runs without the limit.
template <typename What>
void withAddressSpaceHeadroom(size_t headroom, What what) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  (void)headroom;
  what();
#else
  size_t pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    // The first number in statm is the size of the address space in pages. If it cannot be read,
    // pages stays 0 and what runs without a limit.
    if (std::fscanf(f, "%zu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  struct rlimit saved;
  const bool limited = pages > 0 && ::getrlimit(RLIMIT_AS, &saved) == 0;
  if (limited) {
    // Starts from the saved limits so that the hard limit stays as it was. Lowering that could not
    // be undone without privileges.
    struct rlimit held = saved;
    // With 4096-byte pages, a process of 50000 pages is held to 204800000 bytes plus the headroom.
    held.rlim_cur = rlim_t(pages * size_t(::sysconf(_SC_PAGESIZE)) + headroom);
    // An existing lower limit is kept, so this never raises what the process was allowed.
    if (saved.rlim_cur != RLIM_INFINITY && saved.rlim_cur < held.rlim_cur)
      held.rlim_cur = saved.rlim_cur;
    ::setrlimit(RLIMIT_AS, &held);
  }
  what();
  // The limit holds for the whole process, so it is put back before later tests allocate.
  if (limited) ::setrlimit(RLIMIT_AS, &saved);
#endif
}

// From a pipe the reader learns that a count is false only when the data
// ends: the lists it reads grow as their records arrive instead of reserving
// for the whole count first (220 bytes claiming 16M vertices once took
// 1.7 GB), and every such read ends with 88, the end of the data.
TEST_F(ChunkTest, ListsFromAStreamThatCannotSeekGrowAsTheirRecordsArrive) {
  // Vertex records of position only.
  auto vertexList = [](uint32_t claimed, uint32_t held) {
    // claimed goes into the record and held says how many records follow. Record i has x = i,
    // which lets the test below tell which record became which vertex.
    ChunkWriter w;
    w.begin("VLST");
    writeStrt(w, {claimed, 12, 0});
    for (uint32_t i = 0; i < held; i++) {
      w.word(modelFloatWord(float(i)));
      w.word(modelFloatWord(1));
      w.word(modelFloatWord(2));
    }
    w.end();
    return w.bytes;
  };
  struct Case {
    const char* what;
    const char* tag;
    std::vector<uint8_t> bytes;
    int32_t result, error;
    int32_t vertices;  // the clump's afterwards
  };
  std::vector<uint8_t> hugePolygonList;
  {
    ChunkWriter w;
    w.begin("PLST");
    // 2^29 records of 8 bytes claimed, 4 GB in all, and none written.
    writeStrt(w, {0x20000000, 8, 0});
    w.end();
    hugePolygonList = w.bytes;
  }
  std::vector<uint8_t> hugeData;
  {
    ChunkWriter w;
    w.tag("DATA");
    // Claims one byte less than 2 GB; the 50 words below supply 200 bytes.
    w.word(0x7FFFFFFF);
    for (int i = 0; i < 50; i++) w.word(0);
    hugeData = w.bytes;
  }
  // The first eight records are the corners, so 5000 records leave 4992 vertices and 10 leave 2.
  // The claim of 2^24 comes with 16 records, or 192 bytes, behind 28 bytes of headers.
  const Case cases[] = {
      {"16M vertices claimed in 220 bytes", "VLST", vertexList(1u << 24, 16), 0, 88, 0},
      // More than a vertex array can hold is refused before any is read.
      {"2^31 vertices claimed", "VLST", vertexList(0x7FFFFFF0u, 16), 0, 3, 0},
      {"more vertices than the first reservation", "VLST", vertexList(5000, 5000), 1, 0, 4992},
      {"vertices as claimed", "VLST", vertexList(10, 10), 1, 0, 2},
      {"2^29 polygons claimed", "PLST", hugePolygonList, 0, 88, 0},
      {"a data block of 2 GB claimed", "DATA", hugeData, 0, 88, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KvClump* clump = KvCreateClump(0, 0);
    KvChunkData data{};
    void* target = std::strcmp(c.tag, "DATA") == 0 ? static_cast<void*>(&data) : clump;
    int32_t result = -1;
    // The 256 MB of headroom is far below what 16M vertices would take. Reserving for the claimed
    // count would therefore end in error 3, and the expected 88 shows that the reader went on
    // until the data ended.
    withAddressSpaceHeadroom(size_t(256) << 20,
                             [&] { result = readChunkFromPipe(c.bytes, c.tag, target); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(KvTakeError(), c.error);
    if (std::strcmp(c.tag, "VLST") == 0) EXPECT_EQ(KvGetClumpNumVertices(clump), c.vertices);
    if (c.result == 1 && c.vertices > 0) {
      KvV3d last;
      ASSERT_NE(KvGetVertexPosition(clump, c.vertices, &last), nullptr);
      // Vertex n comes from record n + 8 counted from 1, whose x is n + 7: 4999 for vertex 4992
      // and 9 for vertex 2. This also shows that growing the array kept the records in order.
      EXPECT_EQ(last.x, float(c.vertices + 7));  // record count - 1
    }
    // The block of a DATA chunk belongs to the caller. For the vertex and polygon cases data is
    // still zeroed, and freeing null does nothing.
    std::free(data.data);
    KvDestroyClump(clump);
  }
}

// ---------------------------------------------------------------------------
// Every prefix of valid files
// ---------------------------------------------------------------------------

TEST_F(ChunkSmallTextureTest, EveryPrefixOfAClumpFails) {
  // A texture of the dictionary that an entry finds by name.
  Picture p;
  p.width = p.height = 4;
  p.pixels.assign(16, 1);
  p.palette = {{0, 0, 0}, {1, 2, 3}};
  put("known.bmp", writeBitmap(p));
  // Reading the texture once enters it in the dictionary, where the entry without a raster of its
  // own can find it by name.
  ASSERT_NE(KvReadTexture("known"), nullptr);

  ClumpModel m;
  m.lists.rasters = {patternRaster(4, 8, 1), patternRaster(4, 4, 2), patternRaster(3, 3, 3)};
  m.lists.textures = {{1, "strip"}, {2, ""}, {0, "known"}, {2, "known"}};
  MaterialModel textured;
  textured.texture = 1;
  textured.renderIndex = 20;
  MaterialModel plain;
  plain.opacity = 0.5f;
  MaterialModel other;
  other.texture = 3;
  m.lists.materials = {textured, plain, other};
  m.root = squareAtom(1);
  m.root.vertexFlags = 7;
  m.root.polygonFlags = 21;
  // Polygons of different lengths here and children on two levels below make the cuts fall inside
  // lists at several depths.
  m.root.polygons = {polygonOn({1, 2, 3, 4}, 1), polygonOn({4, 3, 1}, 2)};
  AtomModel child = squareAtom(2);
  child.polygons[0].material = 3;
  child.children = {squareAtom(3)};
  m.root.children = {child, squareAtom(4)};
  const std::vector<uint8_t> bytes = modelBytes(m, writeClum);
  // Counted with "known" already entered, so the clean-up below stops before it and the next
  // prefix can still find it.
  const int32_t entries = KvGetTopTextureDictionary()->count;
  // The callback returns 1 for a read that succeeded and must then release what was built. After a
  // failure there is nothing to release, as the reader has done it.
  sweepPrefixes(bytes, [&](const std::vector<uint8_t>& b) {
    KvClump* clump = nullptr;
    const int32_t result = readChunk(b, "CLUM", &clump);
    if (!result) return 0;
    // Destroying the clump leaves its textures, so they are destroyed separately from the last
    // entry down. That loop ends because destroying a texture also removes its entry.
    KvDestroyClump(clump);
    // The textures the read built go with the dictionary entries they have.
    KvTextureDictionary* top = KvGetTopTextureDictionary();
    while (top->count > entries) KvDestroyTexture(top->entries[top->count - 1].texture);
    return 1;
  });
}

TEST_F(ChunkSmallTextureTest, EveryPrefixOfATextureAndAMaterialFails) {
  TextureModel t;
  t.name = "frames";
  t.raster = patternRaster(4, 12);
  t.frame = 1;
  t.step = 2;
  sweepPrefixes(modelBytes(t, writeTexu), [](const std::vector<uint8_t>& b) {
    KvTexture* texture = nullptr;
    const int32_t result = readChunk(b, "TEXU", &texture);
    if (result) KvDestroyTexture(texture);
    return result;
  });
  MaterialModel m;
  m.texture = 1;
  // The material's chunk has the whole texture nested in it, so the cuts also fall where the
  // material's record is complete and its texture is not.
  sweepPrefixes(modelBytes(m, [&](ChunkWriter& w, const MaterialModel& x) { writeMatr(w, x, t); }),
                [](const std::vector<uint8_t>& b) {
                  KvMaterial* material = nullptr;
                  const int32_t result = readChunk(b, "MATR", &material);
                  if (!result) return 0;
                  // The material does not take its texture along when it is destroyed, so the
                  // pointer is fetched while the material still exists.
                  KvTexture* texture = material->texture;
                  KvDestroyMaterial(material);
                  KvDestroyTexture(texture);
                  return 1;
                });
}

TEST_F(ChunkViewTest, EveryPrefixOfACameraFails) {
  CameraModel c;
  // With a backdrop set the camera's chunk carries a raster too, so the prefixes also cut through
  // that.
  c.backdrop = patternRaster(5, 3);
  sweepPrefixes(modelBytes(c, writeCame), [](const std::vector<uint8_t>& b) {
    KvCamera* camera = nullptr;
    const int32_t result = readChunk(b, "CAME", &camera);
    if (!result) return 0;
    // As with a material's texture, the backdrop outlives the camera and has to be fetched first
    // and destroyed separately.
    KvRaster* backdrop = camera->backdrop;
    KvDestroyCamera(camera);
    KvDestroyRaster(backdrop);
    return 1;
  });
}

}  // namespace
