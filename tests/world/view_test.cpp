// The 3D view: the terrain in its levels of detail, the objects in draw
// order at their nearest image, the aim target, the fog, the backdrop and
// the horizon strip, the shading presets.
#include <algorithm>
#include <cmath>
#include <map>

#include "tests/world/play_fixture.h"
#include "world/grid.h"
#include "world/terrain.h"

namespace {

// What the walk of the terrain reached, in order.
struct WalkedCell {
  int32_t x, z, templ;
};
std::vector<WalkedCell> walked;
void recordCell(int32_t x, int32_t z, int32_t templ) { walked.push_back({x, z, templ}); }

// Objects drawn, in order (their preRender runs just before the clump).
std::vector<GameObject*> drawnObjects;
int32_t recordDraw(GameObject* object, int32_t) {
  drawnObjects.push_back(object);
  return 1;
}

// A box model in the level scene, its base at the origin.
KvClump* boxModel(float r, float g, float b, float width, float height, float depth) {
  KvBeginModel();
  KvBeginClump();
  KvSetHints(0);
  KvSetColor(r, g, b);
  KvSetSurface(0.4f, 0.6f, 0.0f);
  KvSetLightSampling(kKvFacetLit);
  KvBeginTransform();
  KvTranslate(0.0f, height / 2, 0.0f);
  KvAddModelBlock(width, height, depth);
  KvEndTransform();
  KvClump* clump = KvEndClump(nullptr);
  KvEndModel();
  if (clump && levelScene) KvAddClumpToScene(levelScene, clump);
  return clump;
}

class ViewTest : public PlayTest {
 protected:
  void SetUp() override {
    PlayTest::SetUp();
    walked.clear();
    drawnObjects.clear();
  }
  void TearDown() override {
    viewCellTrace = nullptr;
    PlayTest::TearDown();
  }

  // Level 0 loaded and in play, the fade over.
  void playLevelZero() {
    ASSERT_EQ(initPlay(0, 12), kModeLevelReady);
    enterScreenMode(startPlay());
    stepPaletteFade(10.0f);
  }

  static void placeCamera(float x, float y, float z, float ax, float ay, float az) {
    KvSetCameraPosition(viewportCamera, x, y, z);
    KvPointCamera(viewportCamera, ax, ay, az);
    setCameraPositionCache(x, y, z);
  }

  // An object of the buildings row with three levels of detail, standing on
  // the terrain at (x, z), in use.
  GameObject* standing(uint32_t index, float x, float z, KvClump* near, KvClump* middle,
                       KvClump* far) {
    GameObject* o = object(kPoolBuildings, index);
    lods[index][0] = near;
    lods[index][1] = middle;
    lods[index][2] = far;
    o->clumps = lods[index];
    o->lod = 0;
    o->lodScale = 256;
    KvV3d p{x, 0, z};
    snapToTerrain(&p);
    KvTranslateMatrix(o->frame, p.x, p.y, p.z, kKvCombineReplace);
    // The level's own buildings took the first records: out of use first,
    // the record comes into use again at its new place.
    o->setState(o, 0);
    o->setState(o, 1);
    return o;
  }

  KvClump* lods[110][3] = {};
};

// ---------------------------------------------------------------------------
// Golden pictures
// ---------------------------------------------------------------------------

// The camera stands near the world's seam, above the hills west of the
// fjord, and looks along +z and a little down: the near square, the middle
// and the far (fogged, lit) terrain all show, the terrain and the objects
// across the seam at x = 0 are drawn at their images nearest the camera,
// and the boxes stand in front of and behind each other. Each box has a
// model per detail level (red near, orange middle, yellow far) so that the
// picture shows the detail its screen area chose.
TEST_F(ViewTest, TheTerrainsLevelsOfDetailAndTheObjectsInDrawOrder) {
  registerStubFamilies();
  playLevelZero();
  struct Case {
    int32_t width;
    uint64_t checksum;
  };
  const Case cases[] = {{320, 5653071641664111909ull}, {640, 10301115873897897605ull}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    playAt(c.width);
    routeResize(viewX, viewY, viewWidth, viewHeight);
    // Each size of box has a model per detail level: red, green, blue.
    KvClump* big[3] = {boxModel(1, 0.1f, 0.1f, 0.3f, 0.8f, 0.3f), boxModel(0.1f, 1, 0.1f, 0.3f, 0.8f, 0.3f),
                       boxModel(0.1f, 0.1f, 1, 0.3f, 0.8f, 0.3f)};
    KvClump* small[3] = {boxModel(1, 0.1f, 0.1f, 0.08f, 0.2f, 0.08f),
                         boxModel(0.1f, 1, 0.1f, 0.08f, 0.2f, 0.08f),
                         boxModel(0.1f, 0.1f, 1, 0.08f, 0.2f, 0.08f)};
    KvClump* large[3] = {boxModel(1, 0.1f, 0.1f, 0.6f, 1.2f, 0.6f), boxModel(0.1f, 1, 0.1f, 0.6f, 1.2f, 0.6f),
                         boxModel(0.1f, 0.1f, 1, 0.6f, 1.2f, 0.6f)};
    // Near; across the seam; two in one row behind one another; small and
    // far; beyond the terrain range.
    standing(0, 1.7f, 10.9f, large[0], large[1], large[2]);
    standing(1, 63.3f, 12.0f, big[0], big[1], big[2]);
    standing(2, 0.5f, 12.8f, big[0], big[1], big[2]);
    standing(3, 0.7f, 14.3f, big[0], big[1], big[2]);
    standing(4, 61.8f, 14.8f, small[0], small[1], small[2]);
    standing(5, 2.5f, 17.0f, big[0], big[1], big[2]);
    KvV3d eye{0.6f, 0, 9.0f};
    snapToTerrain(&eye);
    placeCamera(eye.x, eye.y + 1.6f, eye.z, 0.1f, -0.3f, 1.0f);
    viewCellTrace = recordCell;
    renderView();
    viewCellTrace = nullptr;
    keepPicture(c.width == 320 ? "levels-of-detail-320" : "levels-of-detail-640");
    std::map<int32_t, int32_t> templates;
    for (const WalkedCell& w : walked) templates[w.templ]++;
    EXPECT_GT(templates[kTemplateFar], 0);
    EXPECT_GT(templates[kTemplateMiddle], 0);
    EXPECT_GT(templates[kTemplateNear], 0);
    EXPECT_EQ(lastCapture().checksum, c.checksum) << lastCapture().checksum;
    EXPECT_EQ(object(kPoolBuildings, 0)->lod, 0u) << "near";
    EXPECT_EQ(object(kPoolBuildings, 2)->lod, 1u) << "middle";
    EXPECT_EQ(object(kPoolBuildings, 4)->lod, 2u) << "small and far";
    for (uint32_t i = 0; i < 6; i++) object(kPoolBuildings, i)->setState(object(kPoolBuildings, i), 0);
    for (KvClump* c : big) KvDestroyClump(c);
    for (KvClump* c : small) KvDestroyClump(c);
    for (KvClump* c : large) KvDestroyClump(c);
  }
}

}  // namespace
