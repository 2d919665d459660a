// The chunk reader on well-formed files: models, materials, textures,
// rasters and plain values written by tools/modelwriter.h and read back.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/engine/chunk_fixture.h"

namespace {

// The model is written to bytes and read back in one pass, and each value is compared with the
// model it came from. The record count is taken before the read, so the count after the destroy at
// the end shows what the read left in the pools.
TEST_F(ChunkTest, AClumpTreeComesBackWithItsGeometryMaterialsAndTextures) {
  const ClumpModel model = sampleClumpTree();
  const uint32_t records = KvCountPoolRecords();
  KvClump* root = readClump(model);
  ASSERT_NE(root, nullptr) << KvGetError();
  EXPECT_EQ(KvGetError(), 0);

  EXPECT_EQ(KvGetClumpTag(root), 7);
  EXPECT_EQ(KvGetClumpFlags(root), 4u);
  EXPECT_EQ(root->axisAlignment, 3u);
  EXPECT_EQ(root->state, 1u);
  EXPECT_EQ(root->lightingInterval, 1);  // every second frame
  EXPECT_EQ(root->cacheValid, 0);
  float elements[16];
  KvGetMatrixElements(&root->modelling, elements);
  // The elements are compared byte for byte, so a matrix must survive the trip through the file
  // without any rounding.
  EXPECT_EQ(std::memcmp(elements, model.root.modelling, sizeof elements), 0);
  EXPECT_EQ(root->modelling.identity, 0);
  KvGetMatrixElements(&root->joint, elements);
  EXPECT_EQ(std::memcmp(elements, model.root.joint, sizeof elements), 0);

  // Vertices: the first eight records are the corners of the box.
  ASSERT_EQ(KvGetClumpNumVertices(root), 5);
  // The slots start with the eight box corners, while KvGetVertex counts the model's own vertices
  // from 1. The box here spans x 0 to 2, y 0 to 3 and z -1 to 0, which gives corner 0 as (0, 3, 0)
  // and corner 7 as (2, 0, -1).
  const KvVertex* corners = KvGetVertexSlots(root->vertices);
  EXPECT_EQ(corners[0].position.x, 0.0f);  // min x, max y, max z
  EXPECT_EQ(corners[0].position.y, 3.0f);
  EXPECT_EQ(corners[0].position.z, 0.0f);
  EXPECT_EQ(corners[7].position.x, 2.0f);  // max x, min y, min z
  EXPECT_EQ(corners[7].position.y, 0.0f);
  EXPECT_EQ(corners[7].position.z, -1.0f);
  for (int32_t i = 1; i <= 5; i++) {
    const VertexModel& in = model.root.vertices[size_t(i - 1)];
    const KvVertex* v = KvGetVertex(root->vertices, i);
    EXPECT_EQ(v->position.x, in.position[0]);
    EXPECT_EQ(v->position.z, in.position[2]);
    EXPECT_EQ(v->normal.z, in.normal[2]);
    // Masked with the flag itself, so that other vertex flags may be set without failing the
    // check.
    EXPECT_EQ(v->flags & kKvVertexExplicitNormal, kKvVertexExplicitNormal);
    // Texture coordinates and light are held in 16.16 fixed point: a file value of 1.5 becomes
    // 98304, and a light of 31 becomes 31 << 16.
    EXPECT_EQ(v->u, int32_t(in.uv[0] * 65536.0f));
    EXPECT_EQ(v->v, int32_t(in.uv[1] * 65536.0f));
    EXPECT_EQ(v->light[0], int32_t(in.light[0] * 65536.0f));
    EXPECT_EQ(v->light[2], 31 << 16);
    // The count is the number of polygons that use the vertex. The quad uses 1, 2, 3 and 4 and the
    // triangle 4, 2 and 1, so vertices 1, 2 and 4 count two, vertex 3 counts one and vertex 5
    // none.
    EXPECT_EQ(v->polygonCount, i == 5 ? 0u : i == 3 ? 1u : 2u);
  }

  // Polygons, their fields and materials.
  ASSERT_EQ(KvGetClumpNumPolygons(root), 2);
  KvPolygon* quad = polygonOf(root, 0);
  KvPolygon* triangle = polygonOf(root, 1);
  EXPECT_EQ(indicesOf(quad), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(indicesOf(triangle), (std::vector<int32_t>{4, 2, 1}));
  // A length of 2 shows that the reader neither normalises the normal nor works it out again from
  // the vertices.
  EXPECT_EQ(quad->normal.z, 2.0f);  // as the file has it
  EXPECT_EQ(quad->colour[0], int32_t(3.5 * 65536));
  EXPECT_EQ(quad->tag, 0x2345);
  EXPECT_EQ(triangle->tag, -1);
  const KvMaterial* textured = quad->material;
  ASSERT_NE(textured->texture, nullptr);
  EXPECT_EQ(textured->renderIndex, 20u);
  EXPECT_EQ(textured->modes, 3);
  EXPECT_EQ(textured->deviceColour, testDeviceColour(32768, 16384, 65535));
  EXPECT_EQ(textured->ambient, 0.25f);
  EXPECT_EQ(textured->diffuse, 0.5f);
  EXPECT_EQ(textured->specular, 0.75f);
  EXPECT_EQ(textured->references, 1u);  // the list's reference went with the read
  const KvMaterial* glass = triangle->material;
  EXPECT_EQ(glass->texture, nullptr);
  EXPECT_EQ(glass->opacity, 128);
  EXPECT_EQ(glass->renderIndex, 15u);  // vertex-lit translucent solid
  EXPECT_EQ(glass->references, 2u);    // the triangle and the prelit child's square

  // Textures: built from their rasters and named in the top dictionary.
  const KvTexture* bark = textured->texture;
  EXPECT_EQ(KvFindNamedTexture("bark"), bark);
  ASSERT_NE(KvFindNamedTexture("leaf"), nullptr);
  RasterModel expected = patternRaster(kTexture, kTexture, 1);
  EXPECT_EQ(frameTexels(bark), expected.pixels);
  EXPECT_EQ(frameTexels(KvFindNamedTexture("leaf")), patternRaster(kTexture, kTexture, 50).pixels);

  // The tree.
  KvClump* prelit = KvGetClumpFirstChild(root);
  ASSERT_NE(prelit, nullptr);
  KvClump* parent = KvGetClumpNextSibling(prelit);
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(KvGetClumpNextSibling(parent), nullptr);
  EXPECT_EQ(KvGetClumpTag(prelit), 8);
  EXPECT_EQ(prelit->lightingInterval, kKvLightOnlyWhenForced);
  EXPECT_EQ(prelit->forceRelight, 0);  // keeps the light of the file
  EXPECT_EQ(root->forceRelight, 1);
  // Compared by pointer: clumps of one tree that name the same entry of the material list share
  // one material, which is why its reference count above is 2.
  EXPECT_EQ(polygonOf(prelit, 0)->material, glass);
  EXPECT_EQ(KvGetClumpTag(parent), 9);
  KvClump* off = KvGetClumpFirstChild(parent);
  ASSERT_NE(off, nullptr);
  EXPECT_EQ(KvGetClumpTag(off), 10);
  EXPECT_EQ(off->parent, parent);
  EXPECT_EQ(off->state, 1u);
  EXPECT_EQ(KvGetClumpFlags(off), 1u);
  EXPECT_EQ(KvFindClumpWithTag(root, 10), off);
  // The read context lives only as long as the read. One left behind would hand its lists to a
  // later read.
  EXPECT_EQ(kvChunkContext, nullptr);

  // What stays is the clumps and the two textures with their rasters; the
  // unused third raster, the lists and the read context are gone.
  EXPECT_EQ(KvDestroyClump(root), 1);
  EXPECT_EQ(KvCountPoolRecords(), records + 4);
}

// Each kind of record gets a size of its own in the model, and the checks look at entries after
// the first. A reader that advanced by the size of the fields it knows, and not by the size the
// file gives, would have drifted out of step by then.
TEST_F(ChunkTest, RecordsLargerThanTheirFieldsAreSteppedOver) {
  ClumpModel m;
  m.lists.rasters = {patternRaster(kTexture, kTexture)};
  m.lists.textures = {{1, "t"}};
  m.lists.textureRecordSize = 28;
  MaterialModel red;
  red.colour[0] = 1.0f;
  red.texture = 1;
  // Two materials with equal contents: only their addresses tell them apart, so the check below
  // also shows that equal entries of the list are not merged.
  m.lists.materials = {red, red};
  m.lists.materialRecordSize = 52;
  m.root = squareAtom();
  m.root.vertexFlags = 2;
  m.root.vertexRecordSize = 33;
  for (VertexModel& v : m.root.vertices) v.uv[0] = 1.5f;
  m.root.polygonFlags = 16;
  m.root.polygonRecordSize = 19;
  m.root.polygons[0].tag = 5;
  // Material indices count from 1, so this polygon takes the second material and the one pushed
  // below takes the first.
  m.root.polygons[0].material = 2;
  m.root.polygons.push_back(polygonOn({3, 2, 1}, 1));
  m.root.polygons[1].tag = 6;
  KvClump* clump = readClump(m);
  ASSERT_NE(clump, nullptr) << KvGetError();
  EXPECT_EQ(KvGetClumpNumVertices(clump), 4);
  // The last vertex is checked because an error in the step would add up over the records before
  // it; 1.5 * 65536 is 98304.
  EXPECT_EQ(KvGetVertex(clump->vertices, 4)->u, 98304);
  ASSERT_EQ(KvGetClumpNumPolygons(clump), 2);
  EXPECT_EQ(polygonOf(clump, 0)->tag, 5);
  EXPECT_EQ(polygonOf(clump, 1)->tag, 6);
  EXPECT_NE(polygonOf(clump, 0)->material, polygonOf(clump, 1)->material);
  EXPECT_EQ(polygonOf(clump, 0)->material->texture, KvFindNamedTexture("t"));
  KvDestroyClump(clump);
}

TEST_F(ChunkTest, EdgesOfTheModel) {
  // Eight records are only the corners; a polygon's material index past the
  // list leaves it the current material; corner slots may be vertices.
  ClumpModel m;
  m.root.vertices = {};
  m.root.polygons = {};
  KvClump* empty = readClump(m);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(KvGetClumpNumVertices(empty), 0);
  EXPECT_EQ(KvGetClumpNumPolygons(empty), 0);
  KvDestroyClump(empty);

  ClumpModel past;
  past.lists.materials = {MaterialModel{}};
  past.root = squareAtom();
  // The list holds one material, so index 2 lies past it, and index 0 names none. Vertex indices
  // from -7 to 0 reach the corner slots: index 1 is the slot after the eight corners, so 0 is
  // corner 7, -7 is corner 0 and -6 is corner 1.
  past.root.polygons = {polygonOn({1, 2, 3}, 2), polygonOn({0, -7, -6}, 0)};
  KvClump* clump = readClump(past);
  ASSERT_NE(clump, nullptr);
  EXPECT_EQ(polygonOf(clump, 0)->material, KvGetCurrentMaterial());
  EXPECT_EQ(polygonOf(clump, 1)->material, KvGetCurrentMaterial());
  // Neither the material index past the list nor the corner indices count as an error, so none may
  // be left set.
  EXPECT_EQ(KvGetError(), 0);
  KvDestroyClump(clump);
}

// The child is nested in the ATOM chunk itself, so the reader must build the hierarchy without an
// enclosing CLUM chunk.
TEST_F(ChunkTest, AnAtomAloneIsAClumpTree) {
  AtomModel a = squareAtom(3);
  a.children = {squareAtom(4)};
  KvClump* clump = nullptr;
  ASSERT_EQ(readChunk(modelBytes(a, writeAtom), "ATOM", &clump), 1);
  EXPECT_EQ(KvGetClumpTag(KvGetClumpFirstChild(clump)), 4);
  // Without a read context polygons keep the current material.
  EXPECT_EQ(polygonOf(clump, 0)->material, KvGetCurrentMaterial());
  KvDestroyClump(clump);
}

TEST_F(ChunkTest, AChunkBetweenTheRecordAndTheMatrixIsSteppedOver) {
  AtomModel a = squareAtom(11);
  a.modelling[14] = 9.0f;
  ChunkWriter w;
  w.begin("ATOM");
  writeStrt(w, atomWords(a));
  // Two kinds of stranger: one with a body of three bytes, which is no whole number of words, and
  // one without a body whose tag differs from MATX in its last letter only. The reader must
  // compare the whole tag and skip by the length given.
  w.chunk("JUNK", "\1\2\3", 3);
  w.chunk("MATZ", "", 0);
  // The two matrices carry the same tag and are told apart by their order alone: the modelling
  // matrix first, then the joint.
  writeMatx(w, a.modelling);
  writeMatx(w, a.joint);
  writeVlst(w, a);
  writePlst(w, a);
  w.end();
  KvClump* clump = nullptr;
  ASSERT_EQ(readChunk(w.bytes, "ATOM", &clump), 1);
  // Element 14 of the flat array is row 3, column 2, since 3 * 4 + 2 = 14. The value 9 was set in
  // the modelling matrix only, so it also shows that the joint was not taken for it.
  EXPECT_EQ(clump->modelling.m[3][2], 9.0f);
  EXPECT_EQ(KvGetClumpNumPolygons(clump), 1);
  KvDestroyClump(clump);
}

// ---------------------------------------------------------------------------
// Textures by name
// ---------------------------------------------------------------------------

TEST_F(ChunkTest, TextureEntriesUseTexturesOfTheirNameUnlessFlagEightForbidsIt) {
  put("bark.bmp", plainBitmap(9));
  // Reading the texture first enters it in the top dictionary, so the model's entry of the same
  // name finds it there. The file's plain texels and the model's pattern differ, which tells the
  // two sources apart.
  KvTexture* known = KvReadTexture("bark");
  ASSERT_NE(known, nullptr);
  ClumpModel m;
  m.lists.rasters = {patternRaster(kTexture, kTexture, 3)};
  m.lists.textures = {{1, "bark"}};
  MaterialModel material;
  material.texture = 1;
  m.lists.materials = {material};
  m.root = squareAtom();
  m.root.polygons[0].material = 1;
  // Counted after the known texture went in, so any growth below comes from the model reads.
  const int32_t entries = KvGetTopTextureDictionary()->count;

  // Found in the top dictionary: the entry's raster is not used (and goes).
  KvClump* found = readClump(m);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(polygonOf(found, 0)->material->texture, known);
  EXPECT_EQ(KvGetTopTextureDictionary()->count, entries);
  KvDestroyClump(found);

  // Flag 8: built from its own raster, entered without a name because the
  // dictionary holds the name already.
  KvClump* own = readClump(m, kKvChunkNoTextureLookup);
  ASSERT_NE(own, nullptr);
  const KvTexture* built = polygonOf(own, 0)->material->texture;
  ASSERT_NE(built, known);
  EXPECT_EQ(frameTexels(built), patternRaster(kTexture, kTexture, 3).pixels);
  EXPECT_EQ(KvGetTopTextureDictionary()->count, entries + 1);
  EXPECT_EQ(KvGetTopTextureDictionary()->entries[KvFindTextureEntry(built)].name, nullptr);
  // The name must still lead to the first texture: entering a second one under it would change
  // what later lookups by name return.
  EXPECT_EQ(KvFindNamedTexture("bark"), known);
  KvDestroyClump(own);
}

TEST_F(ChunkTest, TextureEntriesWithoutARasterAreReadAlongTheSearchPath) {
  put("sub/moss.bmp", plainBitmap(5));
  // The search path now points at the subdirectory alone, so a bare name is found only if the
  // reader goes through the path.
  KvSetShapePath((dir.path + "/sub").c_str(), 1);
  ClumpModel m;
  // An index past the raster list counts as none.
  m.lists.textures = {{0, "moss"}, {4, "MOSS.bmp"}};
  MaterialModel a, b;
  a.texture = 1;
  b.texture = 2;
  m.lists.materials = {a, b};
  m.root = squareAtom();
  m.root.polygons = {polygonOn({1, 2, 3}, 1), polygonOn({1, 3, 4}, 2)};
  KvClump* clump = readClump(m);
  ASSERT_NE(clump, nullptr) << KvGetError();
  const KvTexture* moss = polygonOf(clump, 0)->material->texture;
  ASSERT_NE(moss, nullptr);
  EXPECT_EQ(moss, KvFindNamedTexture("moss"));
  EXPECT_EQ(frameTexels(moss), std::vector<uint8_t>(size_t(kTexture) * kTexture, 5));
  // Both entries gave the same texture: the list holds it once, so the
  // second material's index lies past the list.
  EXPECT_EQ(polygonOf(clump, 1)->material->texture, nullptr);
  // One conversion for two entries: the second was served by the texture already read and did not
  // load the bitmap again.
  EXPECT_EQ(testDevice.converts, 1);
  KvDestroyClump(clump);

  // Flag 8 looks nothing up: the entry yields no texture.
  ClumpModel one;
  one.lists.textures = {{0, "fern"}};
  one.root = squareAtom();
  // The file exists on the search path, so the failure below comes from the flag and not from a
  // missing bitmap. No material uses the entry either: an entry without a texture fails the whole
  // read by itself.
  put("sub/fern.bmp", plainBitmap(6));
  EXPECT_EQ(readClump(one, kKvChunkNoTextureLookup), nullptr);
  EXPECT_EQ(KvTakeError(), 94);
  EXPECT_EQ(KvFindNamedTexture("fern"), nullptr);
}

TEST_F(ChunkTest, AnEntryThatYieldsNoTextureFailsWithNinetyFourAndLeavesNothing) {
  ClumpModel m;
  m.lists.rasters = {patternRaster(kTexture, kTexture)};
  // The order matters: the first entry builds a texture from its raster and enters it, and only
  // then does the second fail, so the read has something to take back.
  m.lists.textures = {{1, "made"}, {0, "nowhere"}};
  m.root = squareAtom();
  const int32_t entries = KvGetTopTextureDictionary()->count;
  const uint32_t records = KvCountPoolRecords();
  EXPECT_EQ(readClump(m), nullptr);
  EXPECT_EQ(KvTakeError(), 94);
  // The texture the read built before the failure went again.
  EXPECT_EQ(KvGetTopTextureDictionary()->count, entries);
  EXPECT_EQ(KvFindNamedTexture("made"), nullptr);
  EXPECT_EQ(KvCountPoolRecords(), records);
}

TEST_F(ChunkTest, NamesThatLeaveTheSearchPathAreRefused) {
  put("secret.bmp", plainBitmap(1));
  // The search path is a directory beside the bitmap, so a name with a step upwards would point at
  // an existing file. The refusal must come from the form of the name, not from a failed open.
  KvSetShapePath((dir.path + "/inside").c_str(), 1);
  // The names cover a step upwards with either slash, a path from the root and a drive letter.
  // Each is tried as an entry of a clump's texture list and as a texture chunk of its own.
  for (const char* name : {"..\\secret", "../secret.bmp", "\\secret", "C:\\secret"}) {
    ClumpModel m;
    m.lists.textures = {{0, name}};
    m.root = squareAtom();
    EXPECT_EQ(readClump(m), nullptr) << name;
    EXPECT_EQ(KvTakeError(), 43) << name;
    TextureModel t;
    t.name = name;
    // The chunk carries a raster and could be built without any file, but the name is checked all
    // the same and the read fails with 43.
    t.raster = patternRaster(kTexture, kTexture);
    KvTexture* texture = nullptr;
    EXPECT_EQ(readChunk(modelBytes(t, writeTexu), "TEXU", &texture), 0) << name;
    EXPECT_EQ(KvTakeError(), 43) << name;
  }
  // No conversion on the device means that the bitmap was never loaded, whatever the error codes
  // say.
  EXPECT_EQ(testDevice.converts, 0);
}

TEST_F(ChunkTest, TexturesOfTheirOwn) {
  put("stone.bmp", plainBitmap(4));
  struct Case {
    const char* what;
    std::string name;
    int32_t frames;  // of the chunk's raster; 0: none
    int32_t frame, step;
    uint32_t flags;
    int32_t error;      // 0: the read succeeds
    int32_t wantFrame;  // of the texture read
    int32_t wantStep;
    bool fromFile;
  };
  // The cases share one dictionary and their order counts. "the name wins" leaves "stone" entered,
  // and the flag 8 case after it relies on that: its own texture has to go in without a name
  // because the name is taken.
  const Case cases[] = {
      {"raster, no name", "", 1, 0, 1, 0, 0, 0, 1, false},
      {"a frame and step of a strip", "strip", 4, 2, -3, 0, 0, 2, -3, false},
      {"one frame keeps step 1", "single", 1, 0, 5, 0, 0, 0, 1, false},
      {"one frame takes step 0", "still", 1, 0, 0, 0, 0, 0, 0, false},
      {"a frame past the strip", "short", 2, 2, 1, 0, 20, 0, 0, false},
      {"a step the strip refuses", "steps", 2, 0, 2, 0, 21, 0, 0, false},
      {"the name wins", "stone", 1, 0, 1, 0, 0, 0, 1, true},
      {"flag 8: the raster wins", "stone", 1, 0, 1, kKvChunkNoTextureLookup, 0, 0, 1, false},
      {"no raster, found by name", "stone", 0, 0, 1, 0, 0, 0, 1, true},
      {"no raster, flag 8", "stone", 0, 0, 1, kKvChunkNoTextureLookup, 94, 0, 0, false},
      {"no raster, nothing of the name", "gone", 0, 0, 1, 0, 94, 0, 0, false},
      {"no raster, no name", "", 0, 0, 1, 0, 94, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextureModel t;
    t.name = c.name;
    // A strip stacks its frames downwards, so the raster is as many texture heights tall as it has
    // frames. With 0 frames the raster keeps its default and the chunk carries none.
    if (c.frames) t.raster = patternRaster(kTexture, kTexture * c.frames, 7);
    t.frame = c.frame;
    t.step = c.step;
    // Counted anew for each case, because a texture read from the file stays entered for the cases
    // that follow.
    const int32_t entries = KvGetTopTextureDictionary()->count;
    const uint32_t records = KvCountPoolRecords();
    KvTexture* texture = nullptr;
    const int32_t result = readChunk(modelBytes(t, writeTexu), "TEXU", &texture, c.flags);
    if (c.error) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(KvTakeError(), c.error);
      EXPECT_EQ(KvGetTopTextureDictionary()->count, entries);
      EXPECT_EQ(KvCountPoolRecords(), records);
      continue;
    }
    ASSERT_EQ(result, 1);
    EXPECT_EQ(KvGetError(), 0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->frame, c.wantFrame);
    EXPECT_EQ(texture->frameStep, c.wantStep);
    // The first texel tells the source: 4 is the plain bitmap, anything else the pattern. For the
    // strip with frame 2 the texel expected lies two whole frames into the raster, at 2 * kTexture
    // * kTexture.
    EXPECT_EQ(texture->texels[0], c.fromFile
                                      ? 4
                                      : patternRaster(kTexture, kTexture * c.frames, 7)
                                            .pixels[size_t(c.wantFrame) * kTexture * kTexture]);
    EXPECT_EQ(texture->dictionary, KvGetTopTextureDictionary());
    if (!c.fromFile) {
      const char* entry = texture->dictionary->entries[KvFindTextureEntry(texture)].name;
      if (c.name.empty() || c.flags)
        EXPECT_EQ(entry, nullptr);
      else
        EXPECT_STREQ(entry, c.name.c_str());
      // Textures built from a raster are destroyed to bring the pools back to where the case
      // began. The one read from the file stays, and so the first such case, which finds the
      // dictionary empty, adds two records: the texture and its raster.
      EXPECT_EQ(KvDestroyTexture(texture), 1);
    }
    // The chunk's raster does not stay behind when a texture of the name
    // serves.
    EXPECT_EQ(KvCountPoolRecords(), c.fromFile && entries == 0 ? records + 2 : records);
  }
}

// ---------------------------------------------------------------------------
// Materials and rasters
// ---------------------------------------------------------------------------

TEST_F(ChunkTest, MaterialsWithAndWithoutTheirTexture) {
  MaterialModel m;
  m.texture = 1;
  m.renderIndex = 21;
  m.modes = 8;
  m.colour[2] = 0.5f;
  // The opacity decides the index as well: the file gives 21, but the material comes back with the
  // translucent 23.
  m.opacity = 0.25f;
  m.diffuse = 2.0f;  // clamped by the setter
  TextureModel t;
  t.name = "skin";
  t.raster = patternRaster(kTexture, kTexture, 8);
  KvMaterial* material = nullptr;
  // modelBytes hands a writer only the stream and the model, so the lambda brings in the texture
  // that is to be nested in the material chunk.
  ASSERT_EQ(
      readChunk(modelBytes(m, [&](ChunkWriter& w, const MaterialModel& x) { writeMatr(w, x, t); }),
                "MATR", &material),
      1);
  ASSERT_NE(material->texture, nullptr);
  EXPECT_EQ(material->texture, KvFindNamedTexture("skin"));
  EXPECT_EQ(material->renderIndex, 23u);  // vertex-lit translucent textured
  EXPECT_EQ(material->opacity, 64);
  EXPECT_EQ(material->modes, 8);
  EXPECT_EQ(material->diffuse, 1.0f);
  EXPECT_EQ(material->deviceColour, testDeviceColour(0, 0, 32768));
  EXPECT_EQ(material->references, 1u);
  KvDestroyMaterial(material);

  // Without a texture the index follows the material's look: a wireframe
  // stays a wireframe, a solid index for a textured look loses the texture
  // term.
  for (auto [index, want] : {std::pair{4u, 4u}, {9u, 9u}, {20u, 12u}, {63u, 13u}, {2u, 0u}}) {
    MaterialModel plain;
    plain.renderIndex = index;
    KvMaterial* got = nullptr;
    ASSERT_EQ(readChunk(modelBytes(plain,
                                   [](ChunkWriter& w, const MaterialModel& x) { writeMatr(w, x); }),
                        "MATR", &got),
              1);
    // Only the index varies between these materials. 4 and 9 come back as they were, while 20
    // falls to 12, 63 to 13 and 2 to 0.
    EXPECT_EQ(got->renderIndex, want) << index;
    EXPECT_EQ(got->texture, nullptr);
    KvDestroyMaterial(got);
  }
}

TEST_F(ChunkTest, RastersCopyTheirRowsWhateverTheStrides) {
  struct Case {
    int32_t width, height, stride;
  };
  for (const Case& c :
       {Case{5, 3, 5}, Case{5, 3, 9}, Case{8, 2, 8}, Case{0, 4, 0}, Case{3, 0, 3}}) {
    RasterModel r = patternRaster(c.width, c.height, 11);
    r.stride = c.stride;
    // The pattern is replaced by values that name their place, 10 * y + x, with 0xEE as padding.
    // At width 5 and stride 9 each row ends in four padding bytes, and a reader that ignored the
    // stride would copy them into the next row. The sizes with a zero must still give a raster of
    // that width and height.
    r.pixels.clear();
    for (int32_t y = 0; y < c.height; y++)
      for (int32_t x = 0; x < c.stride; x++)
        r.pixels.push_back(uint8_t(x < c.width ? 10 * y + x : 0xEE));
    KvRaster* raster = nullptr;
    ASSERT_EQ(readChunk(modelBytes(r, writeRast), "RAST", &raster), 1)
        << c.width << "x" << c.height;
    EXPECT_EQ(raster->width, c.width);
    EXPECT_EQ(raster->height, c.height);
    EXPECT_EQ(raster->depth, 8);
    for (int32_t y = 0; y < c.height; y++)
      for (int32_t x = 0; x < c.width; x++)
        EXPECT_EQ(rasterRow(raster, y)[x], 10 * y + x) << x << "," << y;
    KvDestroyRaster(raster);
  }
  // A last row without its padding is still whole.
  ChunkWriter w;
  w.begin("RAST");
  // Width 3, height 2, depth 8 and stride 8. Two full rows would take 16 bytes, but only 8 + 3 =
  // 11 are needed to reach the last pixel, and that is what the data holds.
  writeStrt(w, {3, 2, 8, 8});
  writeData(w, {1, 2, 3, 0, 0, 0, 0, 0, 4, 5, 6});
  w.end();
  KvRaster* raster = nullptr;
  ASSERT_EQ(readChunk(w.bytes, "RAST", &raster), 1);
  EXPECT_EQ(rasterRow(raster, 1)[2], 6);
  KvDestroyRaster(raster);
}

// ---------------------------------------------------------------------------
// Plain values
// ---------------------------------------------------------------------------

TEST_F(ChunkTest, RecordsReadTheExpectedBytes) {
  ChunkWriter w;
  w.chunk("STRT", "ABCDEFGH", 8);
  w.chunk("STRT", "XY", 2);
  w.chunk("NEXT", "", 0);
  KvMemoryBlock block = {w.bytes.data(), uint32_t(w.bytes.size())};
  KvStream* s = KvOpenStream(kKvStreamMemory, kKvStreamRead, &block);
  // Four bytes are asked for; the fifth dash shows a write past them, and the terminator behind it
  // keeps the buffer a string.
  char out[6] = "-----";
  ASSERT_TRUE(KvFindChunk(s, KvTag("STRT")));
  EXPECT_EQ(KvReadChunk(s, KvTag("STRT"), out, 4), 1);  // longer: the rest skipped
  EXPECT_STREQ(out, "ABCD-");
  ASSERT_TRUE(KvFindChunk(s, KvTag("STRT")));
  EXPECT_EQ(KvReadChunk(s, KvTag("STRT"), out, 4), 1);  // shorter: nothing skipped
  // The two bytes of the short chunk replace A and B, while C and D remain from the read before:
  // the reader does not clear what the file does not supply.
  EXPECT_STREQ(out, "XYCD-");
  // The next word in the stream is the following tag, so the short chunk was not filled up to four
  // bytes from its neighbour.
  EXPECT_EQ(KvReadBigEndianInt(s), KvTag("NEXT"));
  KvCloseStream(s, nullptr);
  EXPECT_EQ(KvGetError(), 0);
}

TEST_F(ChunkTest, StringsDataVectorsAndRectangles) {
  ChunkWriter w;
  writeStng(w, "TEXTURES\\TEX8\\FLAME.ras");
  writeStng(w, "");
  writeData(w, {9, 8, 7});
  writeData(w, {});
  const float v[3] = {1.5f, -2.0f, 0.25f};
  writeV3d(w, v);
  writeRect(w, -3, 4, 320, 200);
  KvMemoryBlock block = {w.bytes.data(), uint32_t(w.bytes.size())};
  KvStream* s = KvOpenStream(kKvStreamMemory, kKvStreamRead, &block);
  // A pointer that is neither null nor valid: the reader must overwrite it without looking at what
  // it held.
  char* name = reinterpret_cast<char*>(1);
  ASSERT_TRUE(KvFindChunk(s, KvTag("STNG")));
  ASSERT_EQ(KvReadChunk(s, KvTag("STNG"), &name, 0), 1);
  EXPECT_STREQ(name, "TEXTURES\\TEX8\\FLAME.ras");  // terminated by the reader
  // The string is allocated for the caller, who releases it with free; the same holds for the
  // block of a data chunk.
  std::free(name);
  ASSERT_TRUE(KvFindChunk(s, KvTag("STNG")));
  ASSERT_EQ(KvReadChunk(s, KvTag("STNG"), &name, 0), 1);
  // An empty string comes back as null and not as an allocated empty one. The variable still held
  // the freed address, so the reader must have stored the null itself.
  EXPECT_EQ(name, nullptr);
  KvChunkData data{};
  ASSERT_TRUE(KvFindChunk(s, KvTag("DATA")));
  ASSERT_EQ(KvReadChunk(s, KvTag("DATA"), &data, 0), 1);
  ASSERT_EQ(data.length, 3u);
  EXPECT_EQ(data.data[2], 7);
  std::free(data.data);
  ASSERT_TRUE(KvFindChunk(s, KvTag("DATA")));
  ASSERT_EQ(KvReadChunk(s, KvTag("DATA"), &data, 0), 1);
  EXPECT_EQ(data.length, 0u);
  EXPECT_EQ(data.data, nullptr);
  uint32_t words[4] = {};
  ASSERT_TRUE(KvFindChunk(s, KvTag("V3D ")));
  ASSERT_EQ(KvReadChunk(s, KvTag("V3D "), words, 0), 1);
  // The vector is read into plain words and compared as bit patterns, so its floats must arrive in
  // the machine's own byte order. The same array then takes the rectangle, where -3 must keep its
  // sign.
  EXPECT_EQ(words[0], modelFloatWord(1.5f));
  EXPECT_EQ(words[2], modelFloatWord(0.25f));
  ASSERT_TRUE(KvFindChunk(s, KvTag("RECT")));
  ASSERT_EQ(KvReadChunk(s, KvTag("RECT"), words, 0), 1);
  EXPECT_EQ(int32_t(words[0]), -3);
  EXPECT_EQ(words[3], 200u);
  KvMatrix* matrix = nullptr;
  KvCloseStream(s, nullptr);
  // The reader allocates the matrix and stores its address, so the caller has to destroy it.
  EXPECT_EQ(readChunk(modelBytes(kModelIdentity, writeMatx), "MATX", &matrix), 1);
  ASSERT_NE(matrix, nullptr);
  EXPECT_EQ(matrix->m[2][2], 1.0f);
  KvDestroyMatrix(matrix);
}

TEST_F(ChunkTest, PaletteEntriesOfEverySizeKeepAtMostThreeBytes) {
  std::vector<std::array<uint8_t, 3>> rgb;
  // The three channels run differently, so a swapped or shifted byte shows. The third wraps at
  // 256: entry 100 gives 700, which is kept as 188.
  for (int i = 0; i < 256; i++) rgb.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
  for (uint32_t size : {0u, 1u, 2u, 3u, 4u, 5u, 9u}) {
    ChunkWriter w;
    writePall(w, rgb, size);
    w.chunk("NEXT", "", 0);
    uint8_t out[1024];
    // The fill tells three outcomes apart: colour bytes the file has are copied, those it lacks
    // become 0 and not 0x55, and the fourth byte of each entry is left alone. With entries of 2
    // bytes, only the third colour is zeroed.
    std::memset(out, 0x55, sizeof out);
    KvMemoryBlock block = {w.bytes.data(), uint32_t(w.bytes.size())};
    KvStream* s = KvOpenStream(kKvStreamMemory, kKvStreamRead, &block);
    ASSERT_TRUE(KvFindChunk(s, KvTag("PALL")));
    ASSERT_EQ(KvReadChunk(s, KvTag("PALL"), out, 0), 1) << size;
    for (int i = 0; i < 256; i++) {
      for (uint32_t c = 0; c < 3; c++)
        EXPECT_EQ(out[4 * i + int(c)], c < size ? rgb[size_t(i)][c] : 0) << size << " " << i;
      EXPECT_EQ(out[4 * i + 3], 0x55);
    }
    EXPECT_EQ(KvReadBigEndianInt(s), KvTag("NEXT")) << size;  // the whole body was read
    KvCloseStream(s, nullptr);
  }
  // Bytes after the last whole entry are stepped over too.
  ChunkWriter w;
  w.begin("PALL");
  // 775 bytes over 256 entries give 3 bytes an entry with 7 left over. The last colour byte is
  // number 767, whose low eight bits are 255, and the tag after the chunk must still be found in
  // its place.
  for (int i = 0; i < 256 * 3 + 7; i++) w.u8(uint8_t(i));
  w.end();
  w.chunk("NEXT", "", 0);
  uint8_t out[1024];
  KvMemoryBlock block = {w.bytes.data(), uint32_t(w.bytes.size())};
  KvStream* s = KvOpenStream(kKvStreamMemory, kKvStreamRead, &block);
  ASSERT_TRUE(KvFindChunk(s, KvTag("PALL")));
  ASSERT_EQ(KvReadChunk(s, KvTag("PALL"), out, 0), 1);
  EXPECT_EQ(out[4 * 255 + 2], uint8_t(255 * 3 + 2));
  EXPECT_EQ(KvReadBigEndianInt(s), KvTag("NEXT"));
  KvCloseStream(s, nullptr);
}

TEST_F(ChunkTest, ObjectLists) {
  KvObjectList* list = KvCreateObjectList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->capacity, 10);
  EXPECT_EQ(list->count, 0);
  EXPECT_EQ(KvDestroyObjectList(list), 1);
  EXPECT_EQ(KvDestroyObjectList(nullptr), 0);
  EXPECT_EQ(KvTakeError(), 1);
  EXPECT_EQ(KvEndChunkRead(), 1);  // no context: nothing to end
}

TEST_F(ChunkTest, ModelsReadFromAFile) {
  const ClumpModel model = sampleClumpTree();
  const std::vector<uint8_t> bytes = modelBytes(model, writeClum);
  put("tree.kvb", bytes);
  KvStream* s = KvOpenStream(kKvStreamNamedFile, kKvStreamRead, (dir.path + "/tree.kvb").c_str());
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(KvFindChunk(s, KvTag("CLUM")));
  KvClump* clump = nullptr;
  ASSERT_EQ(KvReadChunk(s, KvTag("CLUM"), &clump, 0), 1) << KvGetError();
  // Tag 10 belongs to a grandchild of the root, so finding it shows that the tree was read to its
  // full depth from the file too.
  EXPECT_EQ(KvGetClumpTag(KvFindClumpWithTag(clump, 10)), 10);
  KvCloseStream(s, nullptr);
  KvDestroyClump(clump);

  // A file cut short fails as memory does.
  put("cut.kvb", std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));
  s = KvOpenStream(kKvStreamNamedFile, kKvStreamRead, (dir.path + "/cut.kvb").c_str());
  ASSERT_TRUE(KvFindChunk(s, KvTag("CLUM")));
  EXPECT_EQ(KvReadChunk(s, KvTag("CLUM"), &clump, 0), 0);
  const int32_t error = KvTakeError();
  // Which of the two errors comes up depends on what the reader was in the middle of at the cut,
  // so either is accepted, as in sweepPrefixes.
  EXPECT_TRUE(error == 88 || error == 90) << error;
  KvCloseStream(s, nullptr);
}

// A stream that cannot tell how much it holds: blocks grow with the bytes
// that arrive, and a length past them fails without allocating it.
TEST_F(ChunkTest, BlocksFromAStreamThatCannotSeek) {
  ChunkWriter w;
  std::string name(3000, 'n');
  writeStng(w, name);
  w.tag("DATA");
  // The length claims nearly 4 GiB while a single word follows. A pipe cannot be asked for its
  // size, so the reader learns of the shortfall only when the bytes run out.
  w.word(0xFFFFFF00u);
  w.word(0);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Everything is written before anything is read, in one thread. That works because the roughly
  // 3000 bytes fit into the pipe's buffer; a much longer name would block here.
  ASSERT_EQ(::write(fds[1], w.bytes.data(), w.bytes.size()), ssize_t(w.bytes.size()));
  ::close(fds[1]);
  // The writing end has to be closed by now: while it is open, a read past the last byte would
  // wait for more and not report the end.
  FILE* file = ::fdopen(fds[0], "rb");
  ASSERT_NE(file, nullptr);
  KvStream* s = KvOpenStream(kKvStreamFile, kKvStreamRead, file);
  char* read = nullptr;
  ASSERT_TRUE(KvFindChunk(s, KvTag("STNG")));
  ASSERT_EQ(KvReadChunk(s, KvTag("STNG"), &read, 0), 1);
  EXPECT_EQ(std::string(read), name);
  std::free(read);
  KvChunkData data{};
  ASSERT_TRUE(KvFindChunk(s, KvTag("DATA")));
  EXPECT_EQ(KvReadChunk(s, KvTag("DATA"), &data, 0), 0);
  EXPECT_EQ(KvTakeError(), 88);
  // The failed read hands over no partial block, so there is nothing for the caller to free.
  EXPECT_EQ(data.data, nullptr);
  KvCloseStream(s, nullptr);
}

// ---------------------------------------------------------------------------
// Cameras
// ---------------------------------------------------------------------------

TEST_F(ChunkViewTest, ACameraComesBackWithItsViewAndBackdrop) {
  CameraModel c;
  // Nearly all the values are distinct and many differ from one field to its neighbour, so that
  // fields read in the wrong order show up in the checks below.
  c.projection = 2;
  c.width = 80;
  c.height = 60;
  c.viewport[0] = 4;
  c.viewport[1] = 2;
  c.viewport[2] = 50;
  c.viewport[3] = 40;
  c.nearClip = 0.5f;
  c.farClip = 500.0f;
  c.viewWindow[0] = 2.0f;
  c.viewWindow[1] = 0.5f;
  c.background[0] = 1.0f;
  c.background[1] = 0.5f;
  c.backdropOffset[0] = 3;
  c.backdropOffset[1] = -2;
  c.backdropRect[0] = 1;
  c.backdropRect[1] = 2;
  c.backdropRect[2] = 30;
  c.backdropRect[3] = 20;
  c.frame[12] = 10.0f;
  c.frame[14] = -4.0f;
  c.viewOffset[0] = 0.25f;
  c.viewOffset[1] = -0.5f;
  c.backdrop = patternRaster(16, 8, 2);
  KvCamera* camera = nullptr;
  ASSERT_EQ(readChunk(modelBytes(c, writeCame), "CAME", &camera), 1) << KvGetError();
  EXPECT_EQ(camera->projection, 2u);
  EXPECT_EQ(camera->raster->width, 80);
  int32_t x, y, width, height;
  KvGetCameraViewport(camera, &x, &y, &width, &height);
  EXPECT_EQ(x, 4);
  EXPECT_EQ(y, 2);
  EXPECT_EQ(width, 50);
  EXPECT_EQ(height, 40);
  EXPECT_EQ(camera->nearClip, 0.5f);
  EXPECT_EQ(camera->farClip, 500.0f);
  float ww, wh;
  KvGetCameraViewwindow(camera, &ww, &wh);
  // The view window is compared within float rounding, while the clip distances above must match
  // exactly.
  EXPECT_FLOAT_EQ(ww, 2.0f);
  EXPECT_FLOAT_EQ(wh, 0.5f);
  // A colour of 1.0 becomes 65535, the largest 16-bit value, and 0.5 becomes 32768.
  EXPECT_EQ(camera->backgroundColour, recordedColour(65535, 32768, 0));
  EXPECT_EQ(camera->backdropOffsetX, 3);
  EXPECT_EQ(camera->backdropOffsetY, -2);
  EXPECT_EQ(camera->backdropWidth, 30);
  EXPECT_EQ(camera->backdropHeight, 20);
  KvV3d position;
  KvGetCameraPosition(camera, &position);
  EXPECT_EQ(position.x, 10.0f);
  EXPECT_EQ(position.z, -4.0f);
  EXPECT_EQ(camera->frame.m[0][0], -1.0f);
  EXPECT_EQ(camera->viewOffset[0], 0.25f);
  EXPECT_EQ(camera->viewOffset[1], -0.5f);
  ASSERT_NE(camera->backdrop, nullptr);
  EXPECT_EQ(camera->backdrop->width, 16);
  EXPECT_EQ(rasterRow(camera->backdrop, 7)[15], patternRaster(16, 8, 2).pixels[7 * 16 + 15]);
  // Destroying a camera leaves its backdrop alone, so the pointer is saved first and the raster
  // destroyed after it. When the read itself fails, as below, the reader has to destroy both.
  KvRaster* backdrop = camera->backdrop;
  KvDestroyCamera(camera);
  KvDestroyRaster(backdrop);

  // A value a setter refuses destroys the camera, backdrop and all.
  const uint32_t records = KvCountPoolRecords();
  c.viewWindow[1] = 0.0f;
  camera = nullptr;
  EXPECT_EQ(readChunk(modelBytes(c, writeCame), "CAME", &camera), 0);
  EXPECT_EQ(KvTakeError(), 11);
  // The engine's list of cameras must be empty again: a destroyed camera still linked there would
  // be reached through it later.
  EXPECT_EQ(kvEngine->cameras, nullptr);
  EXPECT_EQ(KvCountPoolRecords(), records);
  // The view window is made valid again, so that the projection is the only value left to refuse
  // and the error is its own.
  c.viewWindow[1] = 1.0f;
  c.projection = 3;
  EXPECT_EQ(readChunk(modelBytes(c, writeCame), "CAME", &camera), 0);
  EXPECT_EQ(KvTakeError(), 45);
  EXPECT_EQ(KvCountPoolRecords(), records);
}

}  // namespace
