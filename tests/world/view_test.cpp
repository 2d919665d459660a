// The 3D view: the terrain in its levels of detail, the objects in draw
// order at their nearest image, the aim target, the fog, the backdrop and
// the horizon strip, the shading presets.
#include <algorithm>
#include <cmath>
#include <map>

#include "tests/world/play_fixture.h"
#include "world/grid.h"
#include "world/hud.h"
#include "world/terrain.h"
#include "world/vectors.h"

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
  return blockModel(r, g, b, KvV3d{width, height, depth}, KvV3d{0.0f, height / 2, 0.0f});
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

  static void placeCamera(float x, float y, float z, float ax, float ay, float az) {
    KvResetCameraView(viewportCamera);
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
// model per detail level (red near, green middle, blue far) so that the
// picture shows the detail its screen area chose.
TEST_F(ViewTest, TheTerrainsLevelsOfDetailAndTheObjectsInDrawOrder) {
  registerStubFamilies();
  playLevelZero();
  struct Case {
    int32_t width;
    uint64_t checksum;
  };
  const Case cases[] = {{320, 0x74a91d0866e627b1ull}, {640, 0x98a722c3d2e66ab7ull}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    playAt(c.width);
    routeResize(viewX, viewY, viewWidth, viewHeight);
    // Each size of box has a model per detail level: red, green, blue.
    KvClump* big[3] = {boxModel(1, 0.1f, 0.1f, 0.3f, 0.8f, 0.3f),
                       boxModel(0.1f, 1, 0.1f, 0.3f, 0.8f, 0.3f),
                       boxModel(0.1f, 0.1f, 1, 0.3f, 0.8f, 0.3f)};
    KvClump* small[3] = {boxModel(1, 0.1f, 0.1f, 0.08f, 0.2f, 0.08f),
                         boxModel(0.1f, 1, 0.1f, 0.08f, 0.2f, 0.08f),
                         boxModel(0.1f, 0.1f, 1, 0.08f, 0.2f, 0.08f)};
    KvClump* large[3] = {boxModel(1, 0.1f, 0.1f, 0.6f, 1.2f, 0.6f),
                         boxModel(0.1f, 1, 0.1f, 0.6f, 1.2f, 0.6f),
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
    placeCamera(eye.x, eye.y + 1.6f, eye.z, 0.1f, -0.45f, 1.0f);
    // The picture is the view's: the display's panels are left out.
    freeHud();
    viewCellTrace = recordCell;
    renderView();
    viewCellTrace = nullptr;
    std::map<int32_t, int32_t> templates;
    for (const WalkedCell& w : walked) templates[w.templ]++;
    EXPECT_GT(templates[kTemplateFar], 0);
    EXPECT_GT(templates[kTemplateMiddle], 0);
    EXPECT_GT(templates[kTemplateNear], 0);
    EXPECT_TRUE(matchesGolden(capturedPicture(), c.checksum, std::to_string(c.width)));
    EXPECT_EQ(object(kPoolBuildings, 0)->lod, 0u) << "near";
    EXPECT_EQ(object(kPoolBuildings, 2)->lod, 1u) << "middle";
    EXPECT_EQ(object(kPoolBuildings, 4)->lod, 2u) << "small and far";
    for (uint32_t i = 0; i < 6; i++)
      object(kPoolBuildings, i)->setState(object(kPoolBuildings, i), 0);
    for (KvClump* c : big) KvDestroyClump(c);
    for (KvClump* c : small) KvDestroyClump(c);
    for (KvClump* c : large) KvDestroyClump(c);
  }
}

// The frame's finish over the same hills: the boxes' shadows follow the
// slopes beneath them from cell to cell (one hangs in the air, its shadow
// thrown down and away along the light), the yellow cross-hair, the red
// bracket of a held lock round the box it is on; then the same frame with a
// hit flash (map 2, red raised by a half).
TEST_F(ViewTest, TheFinishedViewWithShadowsMarkersAndAHitFlash) {
  registerStubFamilies();
  playLevelZero();
  struct Case {
    int32_t width;
    uint64_t plain, flash;
  };
  const Case cases[] = {{320, 0xbbbbb6b38870b409ull, 0xa38677119f2d5c59ull},
                        {640, 0xf989b8104ee69fffull, 0x5ff55e92ee87c9e6ull}};
  shadowsOn = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    playAt(c.width);
    routeResize(viewX, viewY, viewWidth, viewHeight);
    KvClump* tall = boxModel(1, 0.1f, 0.1f, 0.3f, 0.8f, 0.3f);
    KvClump* wide = boxModel(0.9f, 0.8f, 0.2f, 0.7f, 0.25f, 0.5f);
    KvClump* flat = boxModel(0.2f, 0.4f, 1, 0.5f, 0.1f, 0.5f);
    standing(0, 1.5f, 10.1f, tall, tall, tall);
    standing(1, 0.9f, 11.6f, wide, wide, wide);
    GameObject* flying = standing(2, 63.3f, 9.6f, flat, flat, flat);
    KvTranslateMatrix(flying->frame, 0.0f, 0.8f, 0.0f, kKvCombinePost);
    standing(3, 62.9f, 11.2f, tall, tall, tall);
    for (uint32_t i = 0; i < 4; i++) object(kPoolBuildings, i)->kind = 1;
    playerPart(0).lockTarget = object(kPoolBuildings, 1);
    playerPart(0).lockUntil = -1.0f;
    gameClock = 100.0;  // bit 2 set: the held lock's bracket is red
    KvV3d eye{0.4f, 0, 7.6f};
    snapToTerrain(&eye);
    placeCamera(eye.x, eye.y + 1.4f, eye.z, 0.0f, -0.55f, 1.0f);
    freeHud();
    renderView();
    EXPECT_TRUE(lockRect.stored);
    EXPECT_TRUE(matchesGolden(capturedPicture(), c.plain, std::to_string(c.width)));
    localHitFlag = 1;
    localHitUntil = float(gameClock + 2.0);
    renderView();
    EXPECT_TRUE(matchesGolden(capturedPicture(), c.flash, std::to_string(c.width) + "-flash"));
    localHitFlag = 0;
    localHitUntil = 0.0f;
    playerPart(0).lockTarget = nullptr;
    for (uint32_t i = 0; i < 4; i++)
      object(kPoolBuildings, i)->setState(object(kPoolBuildings, i), 0);
    for (KvClump* k : {tall, wide, flat}) KvDestroyClump(k);
  }
  shadowsOn = 0;
}

// ---------------------------------------------------------------------------
// The terrain walk
// ---------------------------------------------------------------------------

TEST_F(ViewTest, TheTerrainIsWalkedFromTheFarSideInRunsOfItsLevelsOfDetail) {
  playLevelZero();
  viewDetail = kViewDetails[3];
  // The camera cell is the cell of the camera moved back 1.5 along its look.
  // Looking ahead from z 30.3 (look z 0.979 once normalised) it is row 28,
  // where the footprint itself begins, so no row lies behind it; looking
  // steeply down from z 30.3 (look z 0.371) it is row 29 and the footprint
  // reaches rows behind it.
  struct Case {
    float lookY, lookZ;
    int32_t cz;
    bool rowsBehind;
  };
  const Case cases[] = {{-0.2f, 1.0f, 28, false}, {-1.0f, 0.4f, 29, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cz);
    walked.clear();
    KvV3d eye{20.5f, 0, 30.3f};
    snapToTerrain(&eye);
    placeCamera(eye.x, eye.y + 1.0f, eye.z, 0.05f, c.lookY, c.lookZ);
    viewCellTrace = recordCell;
    renderView();
    viewCellTrace = nullptr;
    ASSERT_FALSE(walked.empty());
    const int32_t cx = 20, cz = c.cz, r = viewDetail.nearRadius;
    // Rows of constant z: from the farthest one by one down to the camera's,
    // then the rows behind the camera from the nearest edge of the view up.
    std::vector<int32_t> rows;
    for (const WalkedCell& w : walked)
      if (rows.empty() || rows.back() != w.z) rows.push_back(w.z);
    EXPECT_GT(rows.front(), cz + 2);
    size_t k = 0;
    while (k + 1 < rows.size() && rows[k + 1] == rows[k] - 1) k++;
    EXPECT_EQ(rows[k], cz) << "down to the camera's row";
    for (size_t j = k + 1; j + 1 < rows.size(); j++) EXPECT_EQ(rows[j + 1], rows[j] + 1);
    if (c.rowsBehind) {
      EXPECT_EQ(rows.back(), cz - 1);
      EXPECT_LT(walked.back().z, cz) << "the rows behind the camera come last";
    } else {
      EXPECT_EQ(rows.back(), cz) << "no row behind the camera";
    }
    int32_t nearRows = 0;
    for (int32_t row : rows) nearRows += std::abs(row - cz) <= r;
    for (const WalkedCell& w : walked) {
      const bool nearCell = std::abs(w.x - cx) <= r && std::abs(w.z - cz) <= r;
      EXPECT_EQ(w.templ == kTemplateNear, nearCell) << w.x << "," << w.z;
    }
    // Within a row, each side is walked toward the camera's column: the side
    // the camera looks toward (+x) first, from its far end.
    const int32_t pivot = int32_t(std::floor(eye.x - 0.5));
    std::vector<int32_t> row;
    for (const WalkedCell& w : walked)
      if (w.z == cz + 2) row.push_back(w.x);
    ASSERT_GT(row.size(), 4u);
    size_t i = 0;
    while (i + 1 < row.size() && row[i] > pivot && row[i + 1] == row[i] - 1) i++;
    EXPECT_GT(row.front(), pivot);
    EXPECT_EQ(row[i], pivot + 1) << "the high side ends next to the camera's column";
    ASSERT_LT(i + 1, row.size());
    EXPECT_LT(row[i + 1], row[i]);
    for (size_t k = i + 1; k + 1 < row.size(); k++) EXPECT_EQ(row[k + 1], row[k] + 1);
    EXPECT_EQ(row.back(), pivot);
    std::map<int32_t, int32_t> templates;
    for (const WalkedCell& w : walked) templates[w.templ]++;
    EXPECT_EQ(templates[kTemplateNear], (2 * r + 1) * nearRows);
    EXPECT_GT(templates[kTemplateMiddle], 0);
    if (!c.rowsBehind) EXPECT_GT(templates[kTemplateFar], 0) << "far cells lie beyond the middle";
  }
}

TEST_F(ViewTest, LookingAlongXTheRowsRunAlongZ) {
  playLevelZero();
  KvV3d eye{20.5f, 0, 30.5f};
  snapToTerrain(&eye);
  placeCamera(eye.x, eye.y + 1.0f, eye.z, -1.0f, -0.2f, 0.1f);
  viewCellTrace = recordCell;
  renderView();
  viewCellTrace = nullptr;
  ASSERT_FALSE(walked.empty());
  EXPECT_LT(walked.front().x, 20 - 5) << "looking along -x the far rows are low x";
  EXPECT_EQ(walked[1].x, walked[0].x) << "a row is a column of cells";
  EXPECT_GT(walked.back().x, 20);
}

TEST_F(ViewTest, TheFogOfACornerByItsDepth) {
  viewDetail = kViewDetails[3];  // range 8, terrain range 6
  struct Case {
    double depth;
    uint32_t shade;
  };
  const Case cases[] = {
      {0.0, 23u << 16}, {5.9, 23u << 16}, {7.0, uint32_t(int32_t(23.0 * 1 / 2 * 65536.0))},
      {8.0, 0},         {9.5, 0},         {-3.0, 23u << 16}};
  for (const Case& c : cases) EXPECT_EQ(fogShade(c.depth), c.shade) << c.depth;
  viewDetail = kViewDetails[5];  // range 12, terrain range 6
  EXPECT_EQ(fogShade(9.0), uint32_t(int32_t(23.0 * 3 / 6 * 65536.0)));
  viewDetail = kViewDetails[3];
}

TEST_F(ViewTest, TheOrderOfALookDirection) {
  EXPECT_EQ(viewOrder(KvV3d{0.2f, -0.5f, 1.0f}), kOrderPlusZ);
  EXPECT_EQ(viewOrder(KvV3d{0.2f, -0.5f, -1.0f}), kOrderMinusZ);
  EXPECT_EQ(viewOrder(KvV3d{1.0f, 0.9f, -0.5f}), kOrderPlusX);
  EXPECT_EQ(viewOrder(KvV3d{-1.0f, 0.0f, 0.99f}), kOrderMinusX);
  EXPECT_EQ(viewOrder(KvV3d{1.0f, 0.0f, 1.0f}), kOrderPlusZ) << "a tie goes to z";
}

TEST_F(ViewTest, TheFootprintHoldsTheViewAndStopsAtTheSea) {
  // Looking along +z from (10, 2, 10), level, view window 1 by 0.625.
  const KvV3d p{10.5f, 2.0f, 10.5f}, a{0, 0, 1}, r{1, 0, 0}, u{0, 1, 0};
  const CellRect level = viewFootprint(p, a, r, u, 1.0f, 0.625f, 9.0f);
  EXPECT_EQ(level.z0, int32_t(10.5f - 1.5f));
  EXPECT_EQ(level.x0, int32_t(10.5f - 9.0f));
  EXPECT_EQ(level.width, 19);
  // Looking down, the lower corners meet the sea at y = 0 and come nearer.
  const KvV3d down = unitOf(0.0, -0.6, 1.0);
  const KvV3d downUp = crossOf(down, r);
  const CellRect lowered = viewFootprint(p, down, r, downUp, 1.0f, 0.625f, 9.0f);
  EXPECT_LT(lowered.depth, level.depth + 9);
  EXPECT_GE(lowered.z0, level.z0 - 1);
}

// ---------------------------------------------------------------------------
// Objects
// ---------------------------------------------------------------------------

TEST_F(ViewTest, TheDetailOfAScreenArea) {
  struct Case {
    int32_t height;
    uint32_t scale;
    int32_t w, h;
    int32_t detail;
  };
  const Case cases[] = {
      {200, 1, 16385, 1, 1},   {200, 1, 16384, 1, 2}, {200, 1, 1024, 1024, 1},
      {200, 1, 1025, 1024, 0}, {200, 256, 8, 9, 1},   {200, 256, 8, 8, 2},
      {400, 1, 32770, 1, 1},   {400, 1, 32769, 1, 2}, {400, 256, 90, 91, 1},
      {400, 256, 91, 91, 0},   {240, 1, 32770, 1, 1},
  };
  const int32_t saved = viewHeight;
  for (const Case& c : cases) {
    viewHeight = c.height;
    EXPECT_EQ(detailForArea(c.scale, c.w, c.h), c.detail)
        << c.height << " " << c.scale << " " << c.w << "x" << c.h;
  }
  viewHeight = saved;
}

TEST_F(ViewTest, AnObjectIsDrawnAtItsImageNearestTheCamera) {
  registerStubFamilies();
  playLevelZero();
  KvClump* box = boxModel(1, 1, 1, 0.2f, 0.2f, 0.2f);
  struct Case {
    float objectX, cameraX, movedTo;
  };
  const Case cases[] = {{63.9f, 0.2f, 64.2f},
                        {0.1f, 63.8f, -0.2f},
                        {40.0f, 10.0f, 10.0f},
                        {50.0f, 10.0f, 74.0f},
                        {10.0f, 12.0f, 12.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.objectX);
    GameObject* o = standing(0, c.objectX, 20.0f, box, box, box);
    placeCamera(c.cameraX, 5.0f, 15.0f, 0, -0.3f, 1);
    const KvV3d camera{c.cameraX, 5.0f, 15.0f};
    drawObject(o, &camera);
    KvV3d at;
    KvGetCameraPosition(viewportCamera, &at);
    EXPECT_NEAR(at.x, c.movedTo, 1e-5);
    EXPECT_FLOAT_EQ(at.z, 15.0f);
    o->setState(o, 0);
  }
  // Seen from 0.2, the object at 63.9 lies 0.1 before the world's start.
  EXPECT_NEAR(63.9f - 64.2f + 0.2f, -0.1f, 1e-5);
  KvDestroyClump(box);
}

TEST_F(ViewTest, TheObjectsOfABinAreDrawnFarthestFirstAndAVolcanoAboveFirstOfAll) {
  registerStubFamilies();
  playLevelZero();
  KvClump* box = boxModel(1, 1, 1, 0.2f, 0.2f, 0.2f);
  // Looking straight down every object goes into the extra bin, drawn
  // after the terrain as one batch: four objects at different heights
  // below the camera, and a volcano above it.
  const float heights[4] = {4.0f, 6.0f, 5.0f, 10.5f};
  GameObject* objects[4];
  for (uint32_t i = 0; i < 4; i++) {
    objects[i] = standing(i, 20.3f + 0.2f * float(i), 24.5f, box, box, box);
    KvV3d p = objectPosition(objects[i]);
    p.y = heights[i];
    setObjectPosition(objects[i], p);
    objects[i]->preRender = recordDraw;
  }
  GameObject *a = objects[0], *b = objects[1], *c = objects[2], *volcano = objects[3];
  volcano->typeCode = kTypeVolcano;
  // The volcano's model reaches down from its position into the view.
  KvBeginModel();
  KvBeginClump();
  KvSetHints(0);
  KvTranslate(0.0f, -2.0f, 0.0f);
  KvAddModelBlock(0.3f, 2.0f, 0.3f);
  KvClump* hanging = KvEndClump(nullptr);
  KvEndModel();
  KvAddClumpToScene(levelScene, hanging);
  lods[3][0] = lods[3][1] = lods[3][2] = hanging;
  placeCamera(20.7f, 10.0f, 24.2f, 0.0f, -1.0f, 0.05f);
  renderView();
  std::vector<GameObject*> order = drawnObjects;
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[0], volcano) << "a volcano above the camera counts 128 deeper";
  EXPECT_EQ(order[1], a) << "then the deepest";
  EXPECT_EQ(order[2], c);
  EXPECT_EQ(order[3], b);
  KvDestroyClump(box);
  KvDestroyClump(hanging);
}

// Cells walked when each object was drawn.
std::vector<std::pair<GameObject*, size_t>> drawnAfter;
int32_t recordDrawAfterCells(GameObject* object, int32_t) {
  drawnAfter.push_back({object, walked.size()});
  return 1;
}

TEST_F(ViewTest, AnObjectIsDrawnAfterTheCellsOfItsRowThatItStandsOn) {
  registerStubFamilies();
  playLevelZero();
  KvClump* box = boxModel(1, 1, 1, 0.3f, 0.3f, 0.3f);
  // The object stands across two cells of its row, on the side of the
  // camera's column that is walked last; rows run along x when the camera
  // looks along z, along z when it looks along x.
  struct Case {
    const char* name;
    float x, z;  // the object
    float cameraX, cameraZ;
    float lookX, lookZ;
    int32_t cells[2][2];  // the cells it stands on
  };
  const Case cases[] = {
      {"looking along -z", 20.95f, 24.5f, 21.6f, 26.3f, 0.1f, -1.0f, {{20, 24}, {21, 24}}},
      {"looking along -x", 24.5f, 20.95f, 26.3f, 21.6f, -1.0f, 0.1f, {{24, 20}, {24, 21}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject* o = standing(0, c.x, c.z, box, box, box);
    o->preRender = recordDrawAfterCells;
    KvV3d eye{c.cameraX, 0, c.cameraZ};
    snapToTerrain(&eye);
    placeCamera(eye.x, eye.y + 1.0f, eye.z, c.lookX, -0.3f, c.lookZ);
    walked.clear();
    drawnAfter.clear();
    viewCellTrace = recordCell;
    renderView();
    viewCellTrace = nullptr;
    ASSERT_EQ(drawnAfter.size(), 1u);
    const size_t before = drawnAfter[0].second;
    for (const auto& cell : c.cells) {
      const auto at = std::find_if(walked.begin(), walked.end(), [&](const WalkedCell& w) {
        return w.x == cell[0] && w.z == cell[1];
      });
      ASSERT_NE(at, walked.end());
      EXPECT_LT(size_t(at - walked.begin()), before)
          << "cell " << cell[0] << "," << cell[1] << " would paint over the object";
    }
    o->setState(o, 0);
  }
  KvDestroyClump(box);
}

TEST_F(ViewTest, AChainIsDrawnFarthestFirstAndCutAt440) {
  registerStubFamilies();
  playLevelZero();
  KvClump* box = boxModel(1, 1, 1, 0.05f, 0.05f, 0.05f);
  std::vector<GameObject> chain(450);
  std::vector<KvMatrix*> frames;
  KvClump* set[3] = {box, box, box};
  placeCamera(20.5f, 6.0f, 20.5f, 0, -1.0f, 0.01f);
  for (size_t i = 0; i < chain.size(); i++) {
    GameObject& o = chain[i];
    o = GameObject{};
    o.frame = KvCreateMatrix();
    frames.push_back(o.frame);
    // Farther along the chain, farther from the camera.
    KvTranslateMatrix(o.frame, 20.5f + 0.001f * float(i % 7), 5.0f - 0.002f * float(i), 20.5f,
                      kKvCombineReplace);
    o.clumps = set;
    o.lodScale = 256;
    o.preRender = recordDraw;
    o.drawNext = i + 1 < chain.size() ? &chain[i + 1] : nullptr;
  }
  const KvV3d camera{20.5f, 6.0f, 20.5f};
  ASSERT_EQ(beginViewportUpdate(), 1);
  renderObjectsByDistance(&chain[0], &camera);
  endViewportUpdate();
  ASSERT_EQ(drawnObjects.size(), size_t(kDrawListEntries));
  EXPECT_EQ(drawnObjects.front(), &chain[kDrawListEntries - 1]) << "the farthest of those taken";
  EXPECT_EQ(drawnObjects.back(), &chain[0]);
  for (KvMatrix* m : frames) KvDestroyMatrix(m);
  KvDestroyClump(box);
}

TEST_F(ViewTest, TheAimTargetIsTheNearestOrTheNextBeyondTheLock) {
  registerStubFamilies();
  playLevelZero();
  KvClump* box = boxModel(1, 1, 1, 0.3f, 0.3f, 0.3f);
  GameObject* local = player(0);
  local->state = 4;
  setObjectPosition(local, KvV3d{20.5f, 3.0f, 20.5f});
  // Creatures 2, 4 and 6 units ahead of the player; a building nearer.
  GameObject* near = object(kPoolBirds, 0);
  GameObject* locked = object(kPoolBirds, 1);
  GameObject* beyond = object(kPoolBirds, 2);
  GameObject* building = object(kPoolBuildings, 0);
  KvClump* set[3] = {box, box, box};
  const float at[4] = {22.5f, 24.5f, 26.5f, 21.5f};
  GameObject* objects[4] = {near, locked, beyond, building};
  for (int32_t i = 0; i < 4; i++) {
    objects[i]->clumps = set;
    objects[i]->lodScale = 256;
    KvTranslateMatrix(objects[i]->frame, 20.5f, 3.0f, at[i], kKvCombineReplace);
  }
  placeCamera(20.5f, 3.2f, 19.5f, 0, -0.05f, 1);
  const KvV3d camera{20.5f, 3.2f, 19.5f};
  auto drawAll = [&] {
    aimTarget = nullptr;
    aimScore = -100000.0f;
    for (GameObject* o : objects) drawObject(o, &camera);
    drawObject(local, &camera);
    return getAimTarget();
  };
  EXPECT_EQ(drawAll(), near) << "no lock: the nearest creature";
  PlayerObject& f = playerPart(0);
  f.lockTarget = locked;
  f.lockUntil = 500.0f;
  EXPECT_EQ(drawAll(), beyond) << "the next creature beyond the locked one";
  f.lockUntil = -1.0f;
  EXPECT_EQ(drawAll(), nullptr) << "a held lock takes no new target";
  KvDestroyClump(box);
}

TEST_F(ViewTest, SecretAreasHideWhatIsInsideFromOutside) {
  SecretArea area{10, 10, 13, 12, 1.5f};
  SecretArea* saved = secretAreas;
  const int32_t savedCount = secretAreaCount;
  secretAreas = &area;
  secretAreaCount = 1;
  struct Case {
    KvV3d point, viewer;
    int32_t hidden;
  };
  const Case cases[] = {
      {{11, 1, 11}, {20, 5, 20}, 1},    {{11, 1, 11}, {12, 1.55f, 11}, 0},
      {{11, 1, 11}, {12, 1.7f, 11}, 1}, {{11, 2, 11}, {20, 5, 20}, 0},
      {{13, 1, 11}, {20, 5, 20}, 0},    {{10, 1.5f, 10}, {20, 5, 20}, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isHiddenInSecretArea(&c.point, &c.viewer), c.hidden) << &c - cases;
  secretAreas = saved;
  secretAreaCount = savedCount;
}

TEST_F(ViewTest, InViewSixNeitherBackdropNorStripAndTheFarClippingIs64) {
  playLevelZero();
  KvMatrix before;
  KvGetClumpWorldMatrix(backdropClump, &before);
  KvV3d stripBefore;
  KvGetVertexPosition(gridClump, 1, &stripBefore);
  viewMode = 6;
  placeCamera(20.5f, 6.0f, 20.5f, 0, -1.0f, 0.01f);
  renderView();
  EXPECT_EQ(viewportCamera->farClip, 64.0f);
  KvMatrix after;
  KvGetClumpWorldMatrix(backdropClump, &after);
  EXPECT_EQ(std::memcmp(before.m, after.m, sizeof before.m), 0);
  KvV3d stripAfter;
  KvGetVertexPosition(gridClump, 1, &stripAfter);
  EXPECT_EQ(stripAfter.x, stripBefore.x);
  viewMode = 0;
  renderView();
  EXPECT_EQ(viewportCamera->farClip, viewDetail.viewRange);
  KvGetVertexPosition(gridClump, 1, &stripAfter);
  EXPECT_NE(stripAfter.x, stripBefore.x) << "the strip is laid out in the other views";
}

TEST_F(ViewTest, TheBackdropIsNeverSeenFromSteeperThan50Degrees) {
  playLevelZero();
  placeCamera(20.5f, 3.0f, 20.5f, 0, std::tan(60.0f * 3.14159265f / 180.0f), 1);
  KvV3d look;
  KvGetCameraLookAt(viewportCamera, &look);
  drawBackdrop();
  KvMatrix m;
  KvGetClumpWorldMatrix(backdropClump, &m);
  // The at row, scaled by the view range, rises at tan 50 degrees.
  const double horizontal =
      std::sqrt(double(m.m[2][0]) * m.m[2][0] + double(m.m[2][2]) * m.m[2][2]);
  EXPECT_NEAR(m.m[2][1] / horizontal, 1.1917536, 1e-4);
  KvV3d after;
  KvGetCameraLookAt(viewportCamera, &after);
  EXPECT_EQ(after.y, look.y) << "the camera looks where it did";
  EXPECT_EQ(viewportCamera->farClip, viewDetail.viewRange);
}

TEST_F(ViewTest, TheHorizonStripStandsOnTheSeaLineBelowItsTops) {
  playLevelZero();
  placeCamera(20.5f, 2.0f, 20.5f, 0.3f, -0.1f, 1);
  drawHorizonStrip(viewDetail.viewRange, 2 * viewDetail.viewRange);
  const int32_t n = KvGetClumpNumPolygons(gridClump);
  KvV3d up;
  KvGetCameraLookUp(viewportCamera, &up);
  for (int32_t i = 1; i <= n + 1; i++) {
    KvV3d bottom, top;
    KvGetVertexPosition(gridClump, i, &bottom);
    KvGetVertexPosition(gridClump, n + 1 + i, &top);
    EXPECT_NEAR(bottom.y, -0.5f, 1e-4) << i;
    // Straight below its top on the screen: along the camera's up.
    const double t = (double(top.y) - bottom.y) / up.y;
    EXPECT_NEAR(top.x - t * up.x, bottom.x, 1e-4) << i;
    EXPECT_NEAR(top.z - t * up.z, bottom.z, 1e-4) << i;
  }
}

// ---------------------------------------------------------------------------
// Shading presets
// ---------------------------------------------------------------------------

TEST_F(ViewTest, TheShadingPresets) {
  playLevelZero();
  KvTexture* flame = KvFindNamedTexture("FLAME");
  KvTexture* hoop = KvFindNamedTexture("hoop");
  ASSERT_NE(flame, nullptr);
  ASSERT_NE(hoop, nullptr);
  KvPushMaterial();
  KvBeginModel();
  KvBeginClump();
  KvSetHints(0);
  KvSetColor(1, 1, 1);
  KvSetMaterialTexture(KvUnshareCurrentMaterial(), hoop);
  KvAddModelBlock(0.2f, 0.2f, 0.2f);
  KvSetMaterialTexture(KvUnshareCurrentMaterial(), flame);
  KvTranslate(0.3f, 0, 0);
  KvAddModelBlock(0.2f, 0.2f, 0.2f);
  KvSetMaterialTexture(KvUnshareCurrentMaterial(), nullptr);
  KvTranslate(0.3f, 0, 0);
  KvAddModelBlock(0.2f, 0.2f, 0.2f);
  KvClump* clump = KvEndClump(nullptr);
  KvEndModel();
  KvPopMaterial();
  ASSERT_NE(clump, nullptr);
  KvScene* scene = KvCreateScene();
  KvAddClumpToScene(scene, clump);
  KvPointerArray* all = KvSnapshotClumpPolygons(clump);
  ASSERT_EQ(all->count, 18);
  KvMaterial* textured = KvGetPolygonMaterial(static_cast<KvPolygon*>(all->items[0]));
  KvMaterial* flaming = KvGetPolygonMaterial(static_cast<KvPolygon*>(all->items[6]));
  KvMaterial* plain = KvGetPolygonMaterial(static_cast<KvPolygon*>(all->items[12]));
  KvDestroyPointerArray(all);
  struct Case {
    int32_t preset;
    float surface[3];
    int32_t modes;
  };
  const Case cases[] = {{0, {0.8f, 0, 0}, 0}, {1, {0.6f, 0.2f, 0}, 1}, {2, {0.3f, 0.5f, 0}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset);
    applyShadingPreset(scene, c.preset);
    for (KvMaterial* m : {textured, flaming, plain}) {
      EXPECT_FLOAT_EQ(m->ambient, c.surface[0]);
      EXPECT_FLOAT_EQ(m->diffuse, c.surface[1]);
      EXPECT_FLOAT_EQ(m->specular, c.surface[2]);
      EXPECT_EQ(m->renderIndex & 1, 0u) << "facet light sampling";
    }
    EXPECT_EQ(textured->modes & 7, c.modes);
    EXPECT_EQ(flaming->modes & 7, 0) << "the flames stay unlit";
    // The detail's modes reach the clump's textured materials, but for the
    // flames, through its list.
    setClumpTextureModes(clump, 3);
    EXPECT_EQ(textured->modes & 7, c.preset == 0 ? 0 : 3);
    EXPECT_EQ(flaming->modes & 7, 0);
  }
  KvDestroyScene(scene);
}

}  // namespace
