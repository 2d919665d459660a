/*
 * Tests the engine's materials against a test device, with a fresh engine opened and closed around
 * each test. Two records on a material carry most of the checks: the reference count decides when
 * it is freed, and the user list names the polygon heads through which an edit reaches their
 * clumps. A setter stores an encoded value, works out the render index, and marks those clumps for
 * a new summary or new lighting; KvUpdateClumpRenderIndex then rebuilds the summary. The later
 * tests cover the copy a polygon gets when its material is shared, and the stack that supplies the
 * current material to new polygons.
 */
#include <cmath>
#include <functional>
#include <vector>

#include "tests/engine/geometry_fixture.h"
#include "tests/engine/testdevice.h"

namespace {

// The geometry fixture on the test device, whose colourFromRgb shows what it
// was given.
class MaterialTest : public GeometryTest {
 public:
  void SetUp() override {
    // The pending error and the test device are global state, so both are reset before the engine
    // opens. The second KvTakeError drops whatever opening left behind; without it a test that
    // ends by expecting KvGetError to be 0 could fail for a reason of its own setup.
    KvTakeError();
    testDevice = TestDevice{};
    ASSERT_EQ(openTestEngine(), 1);
    KvTakeError();
  }
  void TearDown() override {
    // googletest runs TearDown even when an ASSERT has cut the test body short, so the building
    // flag is cleared here before the engine closes, whatever state the test ended in.
    kvEngine->building = 0;
    closeTestEngine();
    KvTakeError();
  }

  // The raster matters: KvSetMaterialTexture refuses a texture that has none. The caller holds the
  // texture and has to destroy it.
  static KvTexture* newTexture() { return KvCreateTexture(KvCreateDeviceRaster(128, 128)); }

  // A clump of two triangles on four vertices, both using the material.
  static KvClump* twoTriangles(KvMaterial* material) {
    // Vertex numbers start at 1. The triangles {1, 2, 3} and {1, 3, 4} share vertices 1 and 3,
    // while 2 and 4 belong to one triangle each. A polygon starts out with the current material of
    // the stack, so the given one has to be set explicitly afterwards. With a new material this
    // leaves three references: the creator's and one per triangle.
    KvClump* clump = clumpWith({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    KvSetPolygonMaterial(addPolygon(clump, {1, 2, 3}), material);
    KvSetPolygonMaterial(addPolygon(clump, {1, 3, 4}), material);
    return clump;
  }

  // A concave pentagon, split into three triangles.
  static KvClump* pentagon(KvPolygon** polygon) {
    // The fourth vertex, (2, 1), dips into the outline and makes it concave. The result is four
    // polygon records: the head, handed back through the pointer, and three pieces chained behind
    // it.
    KvClump* clump = clumpWith({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {2, 1, 0}, {0, 4, 0}});
    *polygon = addPolygon(clump, {1, 2, 3, 4, 5});
    return clump;
  }

  static int32_t pieces(const KvPolygon* polygon) {
    // Counts only what hangs behind the head, so an unsplit polygon gives 0 and the pentagon gives
    // 3.
    int32_t n = 0;
    for (const KvPolygon* p = polygon->nextPiece; p; p = p->nextPiece) n++;
    return n;
  }

  // Clears what a material edit marks.
  static void settle(KvClump* clump) {
    // A mark sets lightStamp to 0, so any other value works as the settled one; 7 also lets a test
    // check that the stamp was not touched. Call this after building the clump and assigning
    // materials, since those steps leave marks too.
    clump->renderIndexStale = 0;
    clump->lightStamp = 7;
    clump->forceRelight = 0;
  }
  // Both signs are required: a zero stamp alone or the force flag alone does not count as a mark
  // for new lighting.
  static bool relit(const KvClump* clump) { return clump->lightStamp == 0 && clump->forceRelight; }
};

// ---------------------------------------------------------------------------
// Records and references
// ---------------------------------------------------------------------------

TEST_F(MaterialTest, NewMaterialsAreSolidFacetLitOpaqueAndBlack) {
  // The -1 can't come from a colour component, so finding 0 here later proves that creating the
  // material asked the device for black, rather than reading a field that was 0 all along.
  testDevice.lastRgb[0] = -1;
  KvMaterial* m = KvCreateMaterial();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->renderIndex, 12u);
  EXPECT_EQ(m->opacity, 255);
  EXPECT_EQ(m->modes, kKvMaterialLit);
  EXPECT_EQ(m->ambient + m->diffuse + m->specular, 0.0f);
  EXPECT_EQ(m->texture, nullptr);
  EXPECT_EQ(m->references, 1u);
  EXPECT_EQ(m->users->count, 0);
  EXPECT_EQ(testDevice.lastRgb[0], 0);  // the device colour of black
  EXPECT_EQ(m->deviceColour, testDeviceColour(0, 0, 0));

  // Every setting is moved off its default, so that a field the clone forgot would show. The index
  // of the copy adds up as 12 for a solid, 1 for light sampling 2, 2 for translucency and 8 for
  // the texture: 23.
  KvTexture* t = newTexture();
  KvSetMaterialColor(m, 1.0f, 0.5f, 0.25f);
  KvSetMaterialSurface(m, 0.1f, 0.2f, 0.3f);
  KvSetMaterialTexture(m, t);
  KvSetMaterialOpacity(m, 0.5f);
  KvSetMaterialLightSampling(m, 2);
  KvSetMaterialModes(m, kKvMaterialDoubleSided);
  // Gives the original two users and two more references. The clone must take neither over: it
  // starts with one reference, for its creator, and an empty user list.
  KvClump* clump = twoTriangles(m);
  KvMaterial* copy = KvCloneMaterial(m);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->renderIndex, 23u);
  EXPECT_EQ(copy->opacity, 128);
  EXPECT_EQ(copy->deviceColour, m->deviceColour);
  EXPECT_EQ(copy->ambient, 0.1f);
  EXPECT_EQ(copy->diffuse, 0.2f);
  EXPECT_EQ(copy->specular, 0.3f);
  EXPECT_EQ(copy->modes, kKvMaterialLit | kKvMaterialDoubleSided);
  EXPECT_EQ(copy->texture, t);
  EXPECT_EQ(copy->references, 1u);
  EXPECT_EQ(copy->users->count, 0);

  // A reset works in place and returns the same record, so the polygons still point at it. That is
  // why the user list has to survive: later edits need it to find the clump.
  EXPECT_EQ(KvResetMaterial(m), m);
  EXPECT_EQ(m->renderIndex, 12u);
  EXPECT_EQ(m->opacity, 255);
  EXPECT_EQ(m->texture, nullptr);
  EXPECT_EQ(m->modes, kKvMaterialLit);
  EXPECT_EQ(m->deviceColour, 0u);
  EXPECT_EQ(m->users->count, 2);  // a reset keeps the users
  KvDestroyClump(clump);
  EXPECT_EQ(KvDestroyMaterial(copy), 1);
  EXPECT_EQ(KvDestroyMaterial(m), 1);
  EXPECT_EQ(KvDestroyTexture(t), 1);
}

// References and users are counted separately. Here the creator and two triangles make three
// references but only two users, because the creator is not a polygon.
TEST_F(MaterialTest, PolygonsHoldReferencesAndHeadsAreUsers) {
  KvMaterial* m = KvCreateMaterial();
  KvClump* clump = twoTriangles(m);
  EXPECT_EQ(m->references, 3u);
  EXPECT_EQ(m->users->count, 2);

  KvPolygon* head;
  KvClump* split = pentagon(&head);
  ASSERT_EQ(pieces(head), 3);
  ASSERT_EQ(KvSetPolygonMaterial(head, m), head);
  // The head and each piece hold a reference; only the head is a user.
  EXPECT_EQ(m->references, 3u + 4u);
  EXPECT_EQ(m->users->count, 3);
  for (const KvPolygon* p = head; p; p = p->nextPiece) EXPECT_EQ(p->material, m);

  // Gives back all four references of the split polygon, the head's and those of its three pieces:
  // 7 - 4 = 3.
  KvDestroyClump(split);
  EXPECT_EQ(m->references, 3u);
  // Polygon numbers close up after a removal: the triangle that was number 2 is number 1 from here
  // on, which is how it is looked up below.
  EXPECT_EQ(KvDestroyPolygon(KvGetClumpPolygon(clump, 1)), 1);
  EXPECT_EQ(m->references, 2u);
  EXPECT_EQ(m->users->count, 1);
  // Destroying a material only drops one reference. It returns 1 although the record lives on, so
  // m may still be read here, but not after the clump that holds the last reference is gone.
  EXPECT_EQ(KvDestroyMaterial(m), 1);  // the creator's reference
  EXPECT_EQ(m->references, 1u);
  EXPECT_EQ(KvGetPolygonMaterial(KvGetClumpPolygon(clump, 1)), m);
  KvDestroyClump(clump);  // the last reference: freed

  EXPECT_EQ(KvDestroyMaterial(nullptr), 0);
  EXPECT_EQ(KvTakeError(), 1);
}

// A clump destroyed takes its heads (split ones too) out of the user lists
// of every material they use, and only its own.
TEST_F(MaterialTest, ADestroyedClumpLeavesTheUserListsOfItsMaterials) {
  // Builds the counts so that each material has users both inside and outside the doomed clump.
  // Material a gets two heads in kept, one in gone and one in the child clump split, making 4; b
  // gets the other head in gone and two in other, making 3.
  KvMaterial* a = KvCreateMaterial();
  KvMaterial* b = KvCreateMaterial();
  KvClump* kept = twoTriangles(a);
  KvClump* gone = twoTriangles(b);
  KvSetPolygonMaterial(KvGetClumpPolygon(gone, 1), a);
  KvPolygon* head;
  KvClump* split = pentagon(&head);
  KvSetPolygonMaterial(head, a);
  KvAddChildClump(gone, split);
  KvClump* other = twoTriangles(b);
  ASSERT_EQ(a->users->count, 4);
  ASSERT_EQ(b->users->count, 3);
  // Takes the child clump along, so split must not be destroyed again. Each material is left with
  // two users, and with three references counting the creator's.
  KvDestroyClump(gone);
  ASSERT_EQ(a->users->count, 2);
  for (int32_t i = 0; i < 2; i++)
    EXPECT_EQ(static_cast<KvPolygon*>(a->users->items[i])->clump, kept);
  ASSERT_EQ(b->users->count, 2);
  for (int32_t i = 0; i < 2; i++)
    EXPECT_EQ(static_cast<KvPolygon*>(b->users->items[i])->clump, other);
  EXPECT_EQ(a->references, 3u);
  EXPECT_EQ(b->references, 3u);
  KvDestroyClump(kept);
  KvDestroyClump(other);
  EXPECT_EQ(a->users->count, 0);
  KvDestroyMaterial(a);
  KvDestroyMaterial(b);
}

// ---------------------------------------------------------------------------
// Encodings
// ---------------------------------------------------------------------------

TEST_F(MaterialTest, OpacityIsAByteInStepsOfFour) {
  const float nan = std::nanf("");
  // Below 1.0 the expected bytes equal the value times 256, cut down to a multiple of four: 0.999
  // gives 255.7 and so 252, and 0.02 gives 5.12 and so 4. From 1.0 up the byte is 255, the only
  // value that counts as opaque. Negative values and NaN give 0.
  const struct {
    float value;
    uint8_t opacity;
  } cases[] = {
      {1.0f, 255}, {1.5f, 255}, {INFINITY, 255}, {0.999f, 252}, {0.5f, 128},    {0.75f, 192},
      {0.02f, 4},  {0.01f, 0},  {0.0f, 0},       {-0.5f, 0},    {-INFINITY, 0}, {nan, 0},
  };
  for (const auto& c : cases) {
    KvMaterial* m = KvCreateMaterial();
    ASSERT_EQ(KvSetMaterialOpacity(m, c.value), m);
    EXPECT_EQ(m->opacity, c.opacity) << c.value;
    // Any opacity below 255 makes a solid translucent, which adds 2 to the index: 12 becomes 14.
    // Even 0.999 does, since it is stored as 252.
    EXPECT_EQ(m->renderIndex, c.opacity < 255 ? 14u : 12u) << c.value;
    KvDestroyMaterial(m);
  }
  EXPECT_EQ(KvSetMaterialOpacity(nullptr, 1.0f), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
}

// A component of 1.0 becomes 65535, not 65536, so it stays within 16 bits. Below that it is the
// value times 65536, cut to an integer: 0.999 gives 65470. Negative values and NaN become 0.
TEST_F(MaterialTest, ColourComponentsBecome16Dot16ForTheDevice) {
  const float nan = std::nanf("");
  const struct {
    float value;
    int32_t fixed;
  } cases[] = {
      {1.0f, 65535}, {2.0f, 65535}, {0.5f, 32768}, {0.999f, 65470},
      {0.0f, 0},     {-1.0f, 0},    {nan, 0},      {0.25f, 16384},
  };
  KvMaterial* m = KvCreateMaterial();
  KvClump* clump = twoTriangles(m);
  // Settled before the loop and checked after it, so that none of the sixteen colour edits may
  // have marked the clump.
  settle(clump);
  for (const auto& c : cases) {
    ASSERT_EQ(KvSetMaterialColor(m, c.value, 0.5f, 0.0f), m);
    EXPECT_EQ(testDevice.lastRgb[0], c.fixed) << c.value;
    EXPECT_EQ(testDevice.lastRgb[1], 32768);
    EXPECT_EQ(m->deviceColour, testDeviceColour(c.fixed, 32768, 0)) << c.value;
    // The tested value moves from red to green for the array form, which also catches a setter
    // that mixes up the order of the components.
    const float rgb[3] = {0.0f, c.value, 1.0f};
    ASSERT_EQ(KvSetMaterialColorV(m, rgb), m);
    EXPECT_EQ(testDevice.lastRgb[1], c.fixed) << c.value;
    EXPECT_EQ(testDevice.lastRgb[2], 65535);
  }
  // The colour marks nobody: it is read when polygons are drawn.
  EXPECT_EQ(clump->renderIndexStale, 0);
  EXPECT_EQ(clump->lightStamp, 7u);
  EXPECT_EQ(KvSetMaterialColorV(m, nullptr), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  KvDestroyClump(clump);
  KvDestroyMaterial(m);
}

// The setter for all three coefficients and the single ones must clamp alike. NaN is the case to
// watch when changing the clamp: each ordered comparison with it is false, so the order of the
// tests decides whether it ends up as 0, as required here, or slips through.
TEST_F(MaterialTest, SurfaceCoefficientsAreClampedToOne) {
  const float nan = std::nanf("");
  const struct {
    float value, stored;
  } cases[] = {{0.3f, 0.3f}, {1.0f, 1.0f}, {1.5f, 1.0f}, {-0.5f, 0.0f}, {nan, 0.0f}, {1.1f, 1.0f}};
  KvMaterial* m = KvCreateMaterial();
  for (const auto& c : cases) {
    KvSetMaterialSurface(m, c.value, 0.5f, c.value);
    EXPECT_EQ(m->ambient, c.stored) << c.value;
    EXPECT_EQ(m->diffuse, 0.5f);
    EXPECT_EQ(m->specular, c.stored) << c.value;
    KvSetMaterialAmbient(m, 0.0f);
    KvSetMaterialDiffuse(m, c.value);
    EXPECT_EQ(m->diffuse, c.stored) << c.value;
    KvSetMaterialSpecular(m, c.value);
    EXPECT_EQ(m->specular, c.stored) << c.value;
  }
  KvSetMaterialAmbient(m, -0.0f);
  EXPECT_TRUE(std::signbit(m->ambient));  // -0 is kept as it is
  // A hovered object is brightened by 0.2 and relies on the clamp.
  KvSetMaterialAmbient(m, 0.9f);
  KvSetMaterialAmbient(m, KvGetMaterialAmbient(m) + 0.2f);
  EXPECT_EQ(KvGetMaterialAmbient(m), 1.0f);
  EXPECT_EQ(KvGetMaterialAmbient(nullptr), 0.0f);
  EXPECT_EQ(KvTakeError(), 1);
  KvDestroyMaterial(m);
}

// ---------------------------------------------------------------------------
// Render index
// ---------------------------------------------------------------------------

TEST_F(MaterialTest, RenderIndexFromSamplingTranslucencyAndTexture) {
  // The index is four times the geometry sampling less one, plus 1 for light sampling 2.
  // Translucency adds 2 and a texture adds 8, but for geometry 4 only: {4, 2, true, true} gives 12
  // + 1 + 2 + 8 = 23, whereas {1, 2, true, true} gives just 0 + 1 = 1.
  struct Case {
    int32_t geometry, light;
    bool translucent, textured;
    uint32_t index;
  };
  const Case cases[] = {
      {1, 1, false, false, 0},  {1, 2, true, true, 1},    {2, 1, true, false, 4},
      {2, 2, false, true, 5},   {3, 1, true, true, 8},    {3, 2, false, false, 9},
      {4, 1, false, false, 12}, {4, 2, false, false, 13}, {4, 1, true, false, 14},
      {4, 2, true, false, 15},  {4, 1, false, true, 20},  {4, 2, false, true, 21},
      {4, 1, true, true, 22},   {4, 2, true, true, 23},
  };
  KvTexture* t = newTexture();
  for (const Case& c : cases) {
    // Settings first, then the geometry sampling ...
    KvMaterial* m = KvCreateMaterial();
    ASSERT_EQ(KvSetMaterialLightSampling(m, c.light), m);
    if (c.textured) {
      ASSERT_EQ(KvSetMaterialTexture(m, t), m);
    }
    if (c.translucent) {
      ASSERT_EQ(KvSetMaterialOpacity(m, 0.5f), m);
    }
    // With the geometry set last, the earlier settings must be folded into the new index. The step
    // to geometry 1, 2 or 3 drops the parts for opacity and texture and keeps the light bit.
    ASSERT_EQ(KvSetMaterialGeometrySampling(m, c.geometry), m);
    EXPECT_EQ(m->renderIndex, c.index) << "index " << c.index;
    EXPECT_EQ(KvGetMaterialGeometrySampling(m), c.geometry);
    // ... or the geometry sampling first: the same index.
    KvMaterial* n = KvCreateMaterial();
    ASSERT_EQ(KvSetMaterialGeometrySampling(n, c.geometry), n);
    // The light setter refuses a material whose geometry sampling is already 3, so it is skipped
    // here. The row that needs light sampling 2 gets its bit by hand further down.
    if (c.geometry != 3) {
      ASSERT_EQ(KvSetMaterialLightSampling(n, c.light), n);
    }
    if (c.textured) {
      ASSERT_EQ(KvSetMaterialTexture(n, t), n);
    }
    if (c.translucent) {
      ASSERT_EQ(KvSetMaterialOpacity(n, 0.5f), n);
    }
    if (c.geometry == 3 && c.light == 2) n->renderIndex |= 1;  // no setter reaches it
    EXPECT_EQ(n->renderIndex, c.index) << "index " << c.index << ", geometry first";
    KvDestroyMaterial(m);
    KvDestroyMaterial(n);
  }
  // One check for the whole table: none of the calls in either order may have raised an error.
  EXPECT_EQ(KvGetError(), 0);
  EXPECT_EQ(KvDestroyTexture(t), 1);
}

// The texture is remembered even while the index can't show it. At geometry 2 the index stays 4,
// and 5 with light sampling 2; going back to geometry 4 brings the texture in again, 12 + 1 + 8 =
// 21.
TEST_F(MaterialTest, TexturesChangeTheIndexOfSolidsOnly) {
  KvTexture* a = newTexture();
  KvTexture* b = newTexture();
  KvMaterial* m = KvCreateMaterial();
  KvSetMaterialGeometrySampling(m, 2);
  KvSetMaterialTexture(m, a);
  EXPECT_EQ(m->renderIndex, 4u);
  KvSetMaterialLightSampling(m, 2);
  EXPECT_EQ(m->renderIndex, 5u);
  KvSetMaterialGeometrySampling(m, 4);
  EXPECT_EQ(m->renderIndex, 21u);

  // One texture for another: the index stays and nobody is marked.
  KvClump* clump = twoTriangles(m);
  settle(clump);
  // An opacity of 0 is just another translucent value: 21 + 2 = 23. The edit marks the clump, so
  // it is settled once more before the change of texture that must leave no mark.
  KvSetMaterialOpacity(m, 0.0f);
  EXPECT_EQ(m->renderIndex, 23u);
  settle(clump);
  ASSERT_EQ(KvSetMaterialTexture(m, b), m);
  EXPECT_EQ(KvGetMaterialTexture(m), b);
  EXPECT_EQ(m->renderIndex, 23u);
  EXPECT_EQ(clump->renderIndexStale, 0);
  // Removing it turns 20..23 back into 12..15.
  ASSERT_EQ(KvSetMaterialTexture(m, nullptr), m);
  EXPECT_EQ(m->renderIndex, 15u);
  EXPECT_EQ(clump->renderIndexStale, 1);
  KvSetMaterialOpacity(m, 1.0f);
  EXPECT_EQ(m->renderIndex, 13u);

  // A texture without a raster is refused and changes nothing.
  KvTexture* bare = KvCreateTextureRecord();
  EXPECT_EQ(KvSetMaterialTexture(m, bare), nullptr);
  EXPECT_EQ(KvTakeError(), 95);  // codes above 95 read back as 95
  // The raw code keeps the full number even after the error was taken, so it can tell apart errors
  // that all read back as 95.
  EXPECT_EQ(kvRawError, 107);
  EXPECT_EQ(m->texture, nullptr);
  EXPECT_EQ(m->renderIndex, 13u);
  KvDestroyClump(clump);
  KvDestroyMaterial(m);
  KvDestroyTexture(a);
  KvDestroyTexture(b);
  KvDestroyTexture(bare);
}

// Each row forces a starting index, makes one bad call and expects null, an error code, and an
// index and modes that did not move. The calls capture m by reference and run only after the loop
// has set those fields.
TEST_F(MaterialTest, SamplingAndModeErrorsLeaveTheMaterialAsItWas) {
  KvMaterial* m = KvCreateMaterial();
  struct Case {
    const char* what;
    uint32_t index;  // the index before
    std::function<KvMaterial*()> call;
    int32_t error;
  };
  const Case cases[] = {
      {"light sampling of a polyline", 8, [&] { return KvSetMaterialLightSampling(m, 2); }, 27},
      {"light sampling 0", 12, [&] { return KvSetMaterialLightSampling(m, 0); }, 29},
      {"light sampling 3", 12, [&] { return KvSetMaterialLightSampling(m, 3); }, 29},
      {"geometry sampling 0", 13, [&] { return KvSetMaterialGeometrySampling(m, 0); }, 27},
      {"geometry sampling 5", 13, [&] { return KvSetMaterialGeometrySampling(m, 5); }, 27},
      {"index 64", 64, [&] { return KvSetMaterialLightSampling(m, 1); }, 27},
      {"texture modes 8", 12, [&] { return KvSetMaterialTextureModes(m, 8); }, 57},
      {"texture modes -1", 12, [&] { return KvAddMaterialTextureModes(m, -1); }, 57},
      {"texture modes 9", 12, [&] { return KvRemoveMaterialTextureModes(m, 9); }, 57},
      {"material modes 4", 12, [&] { return KvSetMaterialModes(m, 4); }, 72},
      {"material modes 9", 12, [&] { return KvAddMaterialModes(m, 9); }, 72},
      {"material modes 1", 12, [&] { return KvRemoveMaterialModes(m, 1); }, 72},
      {"null", 12, [&] { return KvSetMaterialGeometrySampling(nullptr, 1); }, 1},
  };
  for (const Case& c : cases) {
    // Written directly, since no setter would produce an index such as 64. Index 8 stands for
    // geometry sampling 3, the one that refuses a change of light sampling.
    m->renderIndex = c.index;
    m->modes = kKvMaterialLit | kKvMaterialFilter;
    EXPECT_EQ(c.call(), nullptr) << c.what;
    EXPECT_EQ(KvTakeError(), c.error) << c.what;
    EXPECT_EQ(m->renderIndex, c.index) << c.what;
    EXPECT_EQ(m->modes, kKvMaterialLit | kKvMaterialFilter) << c.what;
  }
  // The getter has no null to return, so it reports an index out of range as sampling 0 together
  // with an error.
  m->renderIndex = 64;
  EXPECT_EQ(KvGetMaterialGeometrySampling(m), 0);
  EXPECT_EQ(KvTakeError(), 95);
  EXPECT_EQ(kvRawError, 100);
  m->renderIndex = 12;
  KvDestroyMaterial(m);
}

// The rows build on each other, so their order matters. Texture modes cover the values up to 7 and
// material modes only the 8, and neither kind of setter touches the bits of the other: setting
// texture modes 1 on 14 leaves 8 + 1 = 9, and removing 5 from 13 leaves 8.
TEST_F(MaterialTest, ModeBits) {
  KvMaterial* m = KvCreateMaterial();
  struct Case {
    std::function<KvMaterial*()> call;
    uint8_t modes;
  };
  const Case cases[] = {
      {[&] { return KvSetMaterialTextureModes(m, 6); }, 6},
      {[&] { return KvAddMaterialModes(m, 8); }, 14},
      {[&] { return KvSetMaterialTextureModes(m, 1); }, 9},
      {[&] { return KvAddMaterialTextureModes(m, 4); }, 13},
      {[&] { return KvRemoveMaterialTextureModes(m, 5); }, 8},
      {[&] { return KvSetMaterialModes(m, 0); }, 0},
      {[&] { return KvSetMaterialModes(m, 8); }, 8},
      {[&] { return KvRemoveMaterialModes(m, 8); }, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.call(), m);
    EXPECT_EQ(m->modes, c.modes);
  }
  EXPECT_EQ(m->renderIndex, 12u);  // modes are read at draw time only
  KvDestroyMaterial(m);
}

// ---------------------------------------------------------------------------
// Marking the users
// ---------------------------------------------------------------------------

TEST_F(MaterialTest, EditsMarkTheClumpsOfTheirUsers) {
  // Edits fall into three groups. Those that change the render index mark both the summary and the
  // lighting, those that change only surface coefficients mark the lighting, and those that change
  // colour, modes or one texture for another mark nothing.
  KvTexture* t = newTexture();
  KvTexture* other = newTexture();
  struct Case {
    const char* what;
    std::function<void(KvMaterial*)> edit;
    bool stale, relit;
  };
  const Case cases[] = {
      {"opacity", [](KvMaterial* m) { KvSetMaterialOpacity(m, 0.5f); }, true, true},
      {"geometry", [](KvMaterial* m) { KvSetMaterialGeometrySampling(m, 2); }, true, true},
      {"light", [](KvMaterial* m) { KvSetMaterialLightSampling(m, 2); }, true, true},
      {"texture removed", [](KvMaterial* m) { KvSetMaterialTexture(m, nullptr); }, true, true},
      {"surface", [](KvMaterial* m) { KvSetMaterialSurface(m, 0.5f, 0.5f, 0.5f); }, false, true},
      {"ambient", [](KvMaterial* m) { KvSetMaterialAmbient(m, 0.5f); }, false, true},
      {"reset", [](KvMaterial* m) { KvResetMaterial(m); }, true, true},
      {"colour", [](KvMaterial* m) { KvSetMaterialColor(m, 1, 1, 1); }, false, false},
      {"texture modes", [](KvMaterial* m) { KvSetMaterialTextureModes(m, 7); }, false, false},
      {"modes", [](KvMaterial* m) { KvSetMaterialModes(m, 8); }, false, false},
      {"another texture", [&](KvMaterial* m) { KvSetMaterialTexture(m, other); }, false, false},
  };
  for (const Case& c : cases) {
    KvMaterial* m = KvCreateMaterial();
    // It also gives each row the starting index 20, so removing the texture or resetting the
    // material really changes the index, to 12.
    KvSetMaterialTexture(m, t);  // so that "another texture" replaces one
    KvMaterial* unrelated = KvCreateMaterial();
    KvClump* user = twoTriangles(m);
    KvClump* bystander = twoTriangles(unrelated);
    // Brings the summary up to date before the marks are cleared, so the edit meets a clump in the
    // state it would have between frames and a mark seen afterwards is the edit's own.
    KvUpdateClumpRenderIndex(user);
    settle(user);
    settle(bystander);
    c.edit(m);
    EXPECT_EQ(user->renderIndexStale, c.stale ? 1 : 0) << c.what;
    EXPECT_EQ(relit(user), c.relit) << c.what;
    EXPECT_EQ(bystander->renderIndexStale, 0) << c.what;
    EXPECT_FALSE(relit(bystander)) << c.what;
    KvDestroyClump(user);
    KvDestroyClump(bystander);
    KvDestroyMaterial(m);
    KvDestroyMaterial(unrelated);
  }
  EXPECT_EQ(KvGetError(), 0);
  KvDestroyTexture(t);
  KvDestroyTexture(other);
}

// A vertex holds the mean of the materials of the polygons that meet there. Vertex 1 lies in both
// triangles, so its ambient is (1.0 + 0.0) / 2 = 0.5, while vertex 2 lies only in the bright one
// and takes 1.0 whole.
TEST_F(MaterialTest, SurfaceEditsReaverageTheVerticesOfTheirUsers) {
  KvMaterial* bright = KvCreateMaterial();
  KvMaterial* dark = KvCreateMaterial();
  KvClump* clump = clumpWith({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  KvSetPolygonMaterial(addPolygon(clump, {1, 2, 3}), bright);
  KvSetPolygonMaterial(addPolygon(clump, {1, 3, 4}), dark);
  KvSetMaterialSurface(bright, 1.0f, 0.5f, 0.25f);
  // The vertices are fetched once and read again after each edit, so the new averages have to be
  // written in place. Raising the dark material to 0.5 makes the shared ambient (1.0 + 0.5) / 2 =
  // 0.75.
  const KvVertex* shared = KvGetVertex(clump->vertices, 1);
  const KvVertex* own = KvGetVertex(clump->vertices, 2);
  EXPECT_FLOAT_EQ(shared->ambient, 0.5f);
  EXPECT_FLOAT_EQ(shared->diffuse, 0.25f);
  EXPECT_FLOAT_EQ(own->ambient, 1.0f);
  EXPECT_FLOAT_EQ(own->specular, 0.25f);
  KvSetMaterialAmbient(dark, 0.5f);
  EXPECT_FLOAT_EQ(shared->ambient, 0.75f);
  EXPECT_FLOAT_EQ(KvGetVertex(clump->vertices, 4)->ambient, 0.5f);
  KvResetMaterial(bright);
  EXPECT_FLOAT_EQ(own->ambient, 0.0f);
  KvDestroyClump(clump);
  KvDestroyMaterial(bright);
  KvDestroyMaterial(dark);
}

// The light bits are gathered over all polygons: 1 for an even index, 2 for an odd one, so {12,
// 13} gives 3 and {12, 14} gives 1. The geometry is a value of its own only when all indices
// agree, as in 5 / 4 + 1 = 2. A clump without polygons counts as common, with zeros throughout.
TEST_F(MaterialTest, ClumpSummaryOfItsPolygonsRenderIndices) {
  struct Case {
    std::vector<uint32_t> indices;
    bool common;
    uint32_t index, lightBits, geometry;
  };
  const Case cases[] = {
      {{}, true, 0, 0, 0},
      {{12, 12}, true, 12, 1, 4},
      {{13, 13, 13}, true, 13, 2, 4},
      {{5}, true, 5, 2, 2},
      {{0, 0}, true, 0, 1, 1},
      {{8, 8}, true, 8, 1, 3},
      {{12, 13}, false, 99, 3, 99},
      {{12, 14}, false, 99, 1, 99},
      {{21, 20, 21}, false, 99, 3, 99},
      {{22, 22, 15}, false, 99, 3, 99},
  };
  for (const Case& c : cases) {
    KvClump* clump = clumpWith({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    std::vector<KvMaterial*> materials;
    for (uint32_t index : c.indices) {
      materials.push_back(KvCreateMaterial());
      // Set directly and before the polygon takes the material, so the clump sees the wanted index
      // from the start without going through the setters.
      materials.back()->renderIndex = index;
      KvSetPolygonMaterial(addPolygon(clump, {1, 2, 3}), materials.back());
    }
    // The 99 shows which fields the update writes. When the indices differ it leaves the common
    // index and the geometry alone, so their old values mean nothing unless renderIndexCommon is
    // set.
    clump->commonRenderIndex = 99;
    clump->geometrySummary = 99;
    clump->renderIndexStale = 1;
    KvUpdateClumpRenderIndex(clump);
    const std::string what = ::testing::PrintToString(c.indices);
    EXPECT_EQ(clump->renderIndexStale, 0) << what;
    EXPECT_EQ(clump->renderIndexCommon, c.common ? 1 : 0) << what;
    EXPECT_EQ(clump->commonRenderIndex, c.index) << what;
    EXPECT_EQ(clump->lightSamplingSummary, c.lightBits) << what;
    EXPECT_EQ(clump->geometrySummary, c.geometry) << what;
    KvDestroyClump(clump);
    for (KvMaterial* m : materials) KvDestroyMaterial(m);
  }
}

// Assigning a different material always calls for new lighting here, but the summary goes stale
// only if the index differs from the common one. Both materials start at 12, so it stays valid.
TEST_F(MaterialTest, ANewMaterialOfAnotherIndexMarksTheSummary) {
  KvMaterial* m = KvCreateMaterial();
  KvClump* clump = twoTriangles(m);
  KvUpdateClumpRenderIndex(clump);
  settle(clump);
  KvMaterial* same = KvCreateMaterial();
  KvSetPolygonMaterial(KvGetClumpPolygon(clump, 1), same);
  EXPECT_EQ(clump->renderIndexStale, 0);  // the common index is unchanged
  EXPECT_TRUE(relit(clump));
  // One polygon is now at 12 and the other at 13, so the light bits combine to 1 + 2 = 3.
  KvSetMaterialLightSampling(same, 2);
  KvUpdateClumpRenderIndex(clump);
  EXPECT_EQ(clump->lightSamplingSummary, 3u);
  KvDestroyClump(clump);
  KvDestroyMaterial(m);
  KvDestroyMaterial(same);
}

// ---------------------------------------------------------------------------
// Copy-on-write of a polygon's material
// ---------------------------------------------------------------------------

TEST_F(MaterialTest, ChangingASharedMaterialThroughAPolygonGivesItACopy) {
  // The shared material starts with three references: the creator's and one for each triangle.
  // Changing it through the first polygon moves that polygon to a copy, leaving 2 references and
  // one user on the original, whose look the second polygon still shows.
  KvTexture* t = newTexture();
  KvMaterial* shared = KvCreateMaterial();
  KvSetMaterialColor(shared, 0.5f, 0.5f, 0.5f);
  KvClump* clump = twoTriangles(shared);
  KvPolygon* first = KvGetClumpPolygon(clump, 1);
  KvPolygon* second = KvGetClumpPolygon(clump, 2);
  KvUpdateClumpRenderIndex(clump);
  settle(clump);

  ASSERT_EQ(KvSetPolygonTexture(first, t), first);
  KvMaterial* copy = first->material;
  ASSERT_NE(copy, shared);
  // The polygon's reference keeps the copy alive; the creation one is gone.
  EXPECT_EQ(copy->references, 1u);
  ASSERT_EQ(copy->users->count, 1);
  EXPECT_EQ(copy->users->items[0], first);
  EXPECT_EQ(copy->texture, t);
  EXPECT_EQ(copy->renderIndex, 20u);
  EXPECT_EQ(copy->deviceColour, shared->deviceColour);
  EXPECT_EQ(shared->references, 2u);
  ASSERT_EQ(shared->users->count, 1);
  EXPECT_EQ(shared->users->items[0], second);
  EXPECT_EQ(shared->texture, nullptr);
  EXPECT_EQ(shared->renderIndex, 12u);
  EXPECT_EQ(clump->renderIndexStale, 1);
  EXPECT_TRUE(relit(clump));

  // The copy is the polygon's alone now: later changes go to it in place.
  ASSERT_EQ(KvSetPolygonLightSampling(first, 2), first);
  EXPECT_EQ(first->material, copy);
  EXPECT_EQ(copy->renderIndex, 21u);
  // Once the creator lets go, the other polygon's material is its own too.
  KvDestroyMaterial(shared);
  ASSERT_EQ(KvSetPolygonGeometrySampling(second, 2), second);
  EXPECT_EQ(second->material, shared);
  EXPECT_EQ(shared->renderIndex, 4u);
  KvDestroyClump(clump);
  KvDestroyTexture(t);
}

// The head and its three pieces must end up on the same material, so all four references move at
// once: the shared material goes from 6 to 2, and the copy ends with 4 once its creation reference
// is dropped. The copy still has a single user, the head.
TEST_F(MaterialTest, ASplitPolygonAndItsPiecesMoveToTheCopyTogether) {
  KvMaterial* shared = KvCreateMaterial();
  KvPolygon* head;
  KvClump* clump = pentagon(&head);
  KvSetPolygonMaterial(head, shared);
  KvPolygon* other = addPolygon(clump, {1, 2, 3});
  KvSetPolygonMaterial(other, shared);
  ASSERT_EQ(shared->references, 1u + 4u + 1u);

  ASSERT_EQ(KvSetPolygonGeometrySampling(head, 2), head);
  KvMaterial* copy = head->material;
  ASSERT_NE(copy, shared);
  for (const KvPolygon* p = head; p; p = p->nextPiece) EXPECT_EQ(p->material, copy);
  EXPECT_EQ(copy->references, 4u);
  EXPECT_EQ(copy->users->count, 1);
  EXPECT_EQ(copy->renderIndex, 4u);
  EXPECT_EQ(shared->references, 2u);
  EXPECT_EQ(shared->renderIndex, 12u);
  KvDestroyClump(clump);
  EXPECT_EQ(shared->references, 1u);
  KvDestroyMaterial(shared);
}

// A refused change is not free of effects: the polygon keeps the copy that was made for it. What
// holds is the look, so callers must not expect the material pointer to be the same after an
// error.
TEST_F(MaterialTest, ASetterRefusedThroughAPolygonLeavesTheLookAsItWas) {
  KvMaterial* shared = KvCreateMaterial();
  KvClump* clump = twoTriangles(shared);
  KvPolygon* first = KvGetClumpPolygon(clump, 1);
  EXPECT_EQ(KvSetPolygonLightSampling(first, 3), nullptr);
  EXPECT_EQ(KvTakeError(), 29);
  EXPECT_NE(first->material, shared);  // the copy is made before the setter runs
  EXPECT_EQ(first->material->renderIndex, 12u);
  EXPECT_EQ(KvSetPolygonTexture(nullptr, nullptr), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
  KvDestroyClump(clump);
  KvDestroyMaterial(shared);
}

// ---------------------------------------------------------------------------
// The material stack
// ---------------------------------------------------------------------------

TEST_F(MaterialTest, PushCopiesTheLookBelowAndPopReturnsToIt) {
  // The stack always has a bottom entry, and the depth counts only what was pushed above it.
  KvMaterial* bottom = KvGetCurrentMaterial();
  ASSERT_NE(bottom, nullptr);
  EXPECT_EQ(KvGetMaterialStackDepth(), 0);
  // Popping the bottom entry changes nothing.
  EXPECT_EQ(KvPopMaterial(), bottom);
  EXPECT_EQ(KvGetMaterialStackDepth(), 0);

  KvSetMaterialOpacity(bottom, 0.5f);
  KvSetMaterialSurface(bottom, 0.25f, 0.5f, 0.75f);
  KvSetMaterialColor(bottom, 1, 0, 0);
  KvMaterial* top = KvPushMaterial();
  ASSERT_NE(top, nullptr);
  EXPECT_NE(top, bottom);
  EXPECT_EQ(KvGetCurrentMaterial(), top);
  EXPECT_EQ(KvGetMaterialStackDepth(), 1);
  EXPECT_EQ(top->renderIndex, 14u);
  EXPECT_EQ(top->opacity, 128);
  EXPECT_EQ(top->specular, 0.75f);
  EXPECT_EQ(top->deviceColour, bottom->deviceColour);
  EXPECT_EQ(top->references, 1u);

  // New polygons take the current material.
  KvClump* clump = clumpWith({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  // Gives the top an index of its own, 4, so that the check after the pop can tell the polygon's
  // material from the one below.
  KvSetMaterialGeometrySampling(top, 2);
  KvPolygon* p = addPolygon(clump, {1, 2, 3});
  EXPECT_EQ(p->material, top);
  // The polygon's reference outlives the stack entry, so its material can still be read after the
  // pop.
  EXPECT_EQ(KvPopMaterial(), bottom);
  EXPECT_EQ(p->material->renderIndex, 4u);
  KvDestroyClump(clump);
}

// A pop may leave the record in its slot for the next push to use again. That is allowed only
// while the stack's reference is the only one, since a push overwrites the whole look.
TEST_F(MaterialTest, PushReusesAPoppedMaterialOnlyWhileNothingElseHoldsIt) {
  KvMaterial* kept = KvPushMaterial();
  KvPopMaterial();
  KvSetMaterialOpacity(KvGetCurrentMaterial(), 0.5f);
  // Nothing else used it: the same record, with the look below.
  EXPECT_EQ(KvPushMaterial(), kept);
  EXPECT_EQ(kept->opacity, 128);

  // Polygons took it before the pop: it is theirs, and the push makes a new one.
  KvClump* clump = clumpWith({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  KvPolygon* before = addPolygon(clump, {1, 2, 3});
  EXPECT_EQ(before->material, kept);
  KvPopMaterial();
  // The stack has let go and only the polygon's reference is left. As the record is still alive,
  // the new material below can't get the same address, which makes comparing the pointers a sound
  // test.
  EXPECT_EQ(kept->references, 1u);
  KvMaterial* fresh = KvPushMaterial();
  EXPECT_NE(fresh, kept);
  KvPopMaterial();

  // Kept by the pop, then taken up by a polygon: the next push must not
  // overwrite it under that polygon.
  KvSetMaterialOpacity(KvGetCurrentMaterial(), 1.0f);
  KvSetMaterialOpacity(fresh, 0.25f);
  KvPolygon* after = addPolygon(clump, {3, 2, 1});
  ASSERT_EQ(KvSetPolygonMaterial(after, fresh), after);
  // One reference is the stack's, for the popped slot, and the other is the polygon's. The next
  // push sees the second holder, gives up its own reference and makes a new material.
  EXPECT_EQ(fresh->references, 2u);
  KvMaterial* third = KvPushMaterial();
  EXPECT_NE(third, fresh);
  EXPECT_EQ(third->opacity, 255);
  EXPECT_EQ(fresh->opacity, 64);
  EXPECT_EQ(fresh->references, 1u);  // the polygon's
  EXPECT_EQ(after->material, fresh);
  KvPopMaterial();
  KvDestroyClump(clump);
}

// Call it before editing the current material when polygons already drawn with it must not change.
// The copy takes the place of the top entry, so the depth stays 1, and the old top is left to the
// polygon with one reference.
TEST_F(MaterialTest, UnshareGivesTheTopACopyWhenPolygonsUseIt) {
  KvMaterial* top = KvPushMaterial();
  EXPECT_EQ(KvUnshareCurrentMaterial(), top);  // only the stack holds it
  KvClump* clump = clumpWith({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  KvPolygon* p = addPolygon(clump, {1, 2, 3});
  EXPECT_EQ(top->references, 2u);
  KvMaterial* copy = KvUnshareCurrentMaterial();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, top);
  EXPECT_EQ(KvGetCurrentMaterial(), copy);
  EXPECT_EQ(top->references, 1u);
  EXPECT_EQ(p->material, top);
  KvSetMaterialGeometrySampling(copy, 1);
  EXPECT_EQ(top->renderIndex, 12u);  // earlier polygons keep their look
  EXPECT_EQ(KvGetMaterialStackDepth(), 1);
  KvPopMaterial();
  KvDestroyClump(clump);
}

TEST_F(MaterialTest, TheStackGrowsAndResets) {
  KvMaterial* bottom = KvGetCurrentMaterial();
  std::vector<KvMaterial*> pushed;
  // Fifty entries are held at once, to force the stack to grow. Popping them in reverse and
  // comparing each result with the entry below shows that growing kept every pointer and its
  // order.
  for (int i = 0; i < 50; i++) {
    pushed.push_back(KvPushMaterial());
    ASSERT_NE(pushed.back(), nullptr) << i;
  }
  EXPECT_EQ(KvGetMaterialStackDepth(), 50);
  for (int i = 49; i >= 0; i--) {
    KvMaterial* below = i ? pushed[size_t(i - 1)] : bottom;
    EXPECT_EQ(KvPopMaterial(), below) << i;
  }
  EXPECT_EQ(KvGetMaterialStackDepth(), 0);

  KvClump* clump = clumpWith({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  // Added before the push, so it takes the bottom material and not the one above it. Its reference
  // keeps the old bottom alive through the reset, and the new bottom therefore can't turn up at
  // the same address.
  KvPolygon* p = addPolygon(clump, {1, 2, 3});
  KvPushMaterial();
  ASSERT_EQ(KvResetMaterialStack(), 1);
  EXPECT_EQ(KvGetMaterialStackDepth(), 0);
  EXPECT_NE(KvGetCurrentMaterial(), bottom);
  EXPECT_EQ(KvGetCurrentMaterial()->renderIndex, 12u);
  EXPECT_EQ(p->material, bottom);  // the polygon's reference keeps it
  EXPECT_EQ(bottom->references, 1u);
  KvDestroyClump(clump);
}

// Two pushed materials and a named texture are left in place when the device closes. Afterwards
// the stack must still offer a usable bottom material with the default index 12, and the name must
// be gone along with the dictionary that held it, all without raising an error.
TEST_F(MaterialTest, ClosingTheDeviceEmptiesTheMaterialStackAndPopsATextureDictionary) {
  KvPushMaterial();
  KvPushMaterial();
  ASSERT_EQ(KvPushTextureDictionary(), 1);
  KvTexture* t = KvCreateTexture(KvCreateDeviceRaster(128, 128));
  KvNameTexture("level", t);
  ASSERT_EQ(KvCloseDevice(&kvEngine->device), 1);
  EXPECT_EQ(KvGetMaterialStackDepth(), 0);
  EXPECT_EQ(KvGetCurrentMaterial()->renderIndex, 12u);
  EXPECT_EQ(KvGetTextureDictionaryDepth(), 2);
  EXPECT_EQ(KvFindNamedTexture("level"), nullptr);
  EXPECT_EQ(KvGetError(), 0);
}

}  // namespace
