// The buildings' placement on the terrain, their collision shapes and top
// plane, and what their drawing hooks add to the model: the foundation
// skirt, the turret arms, the flames, the hoop's glow, the swaying trees
// and the objects that stand on a building.
#include "actors/buildings.h"

#include <cmath>
#include <cstdlib>

#include "shell/clock.h"
#include "shell/screen.h"
#include "world/fire.h"
#include "world/grid.h"
#include "world/leveldesc.h"
#include "world/levels.h"
#include "world/motion.h"
#include "world/players.h"
#include "world/standins.h"
#include "world/terrain.h"
#include "world/vectors.h"
#include "world/view.h"

namespace {

// Lifts a skirted building slightly above the terrain height found for it, in both skirted
// placement modes.
constexpr double kSkirtLift = 0.01;
// How far along each axis alongTerrain samples the ground. A longer probe follows the broad slope,
// a shorter one the bumps next to the building.
constexpr double kTiltProbe = 0.1;
// Start value of the search for the highest corner, so it also acts as a floor: ground lower than
// this at all four corners places the building at -100.
constexpr double kLowestCorner = -100.0;
// Most ground boxes reach this far under the model's base, and placeBuilding lowers the world box
// by the same amount so that it still covers them.
constexpr double kBelowModel = 1.0;
constexpr float kSkirtGrey = 0.5f;
// With less fire time than this left, the flame shrinks in proportion: 18 left draws it at half
// size.
constexpr double kFullFireTime = 36.0;
constexpr int32_t kRecoilFrames = 5;
constexpr uint32_t kRecordBytes = 352;  // the phase offset of a record's index
// Indexed by kind - kKindMetFirst, so a kind added to the range up to kKindMetLast needs its own
// entry here.
constexpr float kMetSpeeds[5] = {0.01f, 0.02f, 0.03f, 0.04f, 0.05f};

BuildingObject* of(GameObject* o) { return asBuilding(o); }

// The model's local box: zero without a model.
struct LocalBox {
  double x0, y0, z0, x1, y1, z1;
};
LocalBox localBox(const GameObject* building) {
  KvV3d lo{0, 0, 0}, hi{0, 0, 0};
  if (building->clumps && building->clumps[0]) KvGetClumpBoundingBox(building->clumps[0], &lo, &hi);
  return LocalBox{lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
}

KvV3d point(double x, double y, double z) { return KvV3d{float(x), float(y), float(z)}; }

// Only the height that snapToTerrain writes into y is used; the point goes in at height 0.
double terrainAt(double x, double z) {
  KvV3d p = point(x, 0.0, z);
  snapToTerrain(&p);
  return p.y;
}

// ---------------------------------------------------------------------------
// Shapes: each maker also sets the top plane
// ---------------------------------------------------------------------------

struct ShapeMaker {
  // Each maker overwrites the record's top plane, so the plane that remains belongs to the shape
  // made last. Changing the order of the calls in makeShapes therefore changes the plane that
  // cameraUnderTop tests.
  BuildingObject* b;
  uint32_t next;  // the shape made next
  // Hands out the shapes in turn and gives null once shapeCount is used up, so the array is not
  // overrun if makeShapes asks for more than shapeCountFor allowed.
  CollisionShape* take() { return next < b->shapeCount ? &b->shapes[next++] : nullptr; }
  const KvMatrix* frame() const { return b->object.frame; }

  void box(const KvV3d& lo, const KvV3d& hi) { makeBuildingBoxShape(&b->object, take(), lo, hi); }
  // The plane of the sloped top through the low edge of the slope.
  void rampTop(const KvV3d& localNormal, const KvV3d& lowCorner) {
    // Both inputs are local. The normal is only turned by the frame while the corner is also
    // moved, and their dot product is then the plane's distance in world space.
    KvV3d normal = localNormal, at = lowCorner;
    KvTransformVector(&normal, frame());
    KvTransformPoint(&at, frame());
    b->topNormal = normal;
    b->topDistance = float(dotOf(at, normal));
  }
  // Direction 0 slopes down towards high x, direction 1 towards low x. With a height of 1.3 and a
  // length of 0.5, direction 0 has the normal (1.3, 0.5, 0) before scaling, square to the slope
  // (0.5, -1.3, 0), and its low edge is at hi.x.
  void rampX(const KvV3d& lo, const KvV3d& hi, int32_t direction) {
    makeRampShapeX(take(), &lo, &hi, direction);
    const double h = double(hi.y) - lo.y, l = double(hi.x) - lo.x;
    if (direction == 0)
      rampTop(unitOf(h, l, 0.0), point(hi.x, lo.y, lo.z));
    else
      rampTop(unitOf(-h, l, 0.0), lo);
  }
  // The same as rampX along z: direction 0 has its low edge at hi.z, direction 1 at lo.z.
  void rampZ(const KvV3d& lo, const KvV3d& hi, int32_t direction) {
    makeRampShapeZ(take(), &lo, &hi, direction);
    const double h = double(hi.y) - lo.y, l = double(hi.z) - lo.z;
    if (direction == 0)
      rampTop(unitOf(0.0, l, h), point(lo.x, lo.y, hi.z));
    else
      rampTop(unitOf(0.0, l, -h), lo);
  }
  void cylinder(const KvV3d& centre, float first, float second, float diameter) {
    makeCylinderShape(take(), &centre, first, second, diameter);
    b->topNormal = KvV3d{0.0f, 1.0f, 0.0f};
    b->topDistance = float(double(centre.y) + first);
  }
};

// Must agree with the number of shapes makeShapes takes for the same type and kind: a bridge takes
// two ramps and two boxes, a rig four ramps and two boxes. Change the two functions together.
uint32_t shapeCountFor(const GameObject* o) {
  switch (o->typeCode) {
    case kTypeBridge:
      return 4;
    case kTypeVolcano:
      return 1;
    case kTypeBuilding:
      switch (int32_t(o->kind)) {
        case kKindHoop:
        case kKindShipHoop:
        case kKindPump:
          return 2;
        case kKindRig1:
        case kKindRig4:
          return 6;
        case kKindShipBack:
        case kKindShipEnd:
          return 0;
        default:
          return 1;
      }
    default:
      return 1;
  }
}

// Fills the array that buildBuildingShapes has just allocated, and sets the draw flags that depend
// on the kind. The sizes are in model space; only the top plane goes through the building's frame.
void makeShapes(BuildingObject* b) {
  GameObject* o = &b->object;
  ShapeMaker m{b, 0};
  // The box is read again before every shape.
  auto box = [o] { return localBox(o); };
  LocalBox l = box();
  const double xm = (l.x0 + l.x1) / 2, zm = (l.z0 + l.z1) / 2;
  switch (o->typeCode) {
    case kTypeBridge:
      // A ramp 0.07 long rises inwards at each z end. The deck between them starts 0.04 above the
      // base, which leaves a gap beneath it, and the last box fills the ground from the base
      // downwards.
      m.rampZ(point(l.x0, l.y0, l.z0), point(l.x1, l.y1 - 0.01, l.z0 + 0.07), 1);
      l = box();
      m.rampZ(point(l.x0, l.y0, l.z1 - 0.07), point(l.x1, l.y1 - 0.01, l.z1), 0);
      l = box();
      m.box(point(l.x0, l.y0 + 0.04, l.z0 + 0.07), point(l.x1, l.y1 - 0.01, l.z1 - 0.07));
      l = box();
      m.box(point(l.x0, l.y0 - kBelowModel, l.z0), point(l.x1, l.y0, l.z1));
      return;
    case kTypeVolcano:
      // The box's far z is its near x plus 0.05, as the data expects.
      m.box(point(l.x0, l.y0, l.z0), point(l.x1, l.y1, l.x0 + 0.05));
      b->drawFlags |= kDrawFlameTexture;
      return;
    case kTypeBuilding:
      break;
    default:
      m.box(point(l.x0, l.y0 - kBelowModel, l.z0), point(l.x1, l.y1, l.z1));
      return;
  }
  switch (int32_t(o->kind)) {
    case kKindHoop:
    case kKindShipHoop: {
      const double h = (l.y1 - l.y0) / 2;
      // Centred on the model's own x and z origin rather than on the middle of its box; only the
      // height comes from the box.
      const KvV3d c = point(0.0, l.y0 + h, 0.0);
      // The ring is shape 1 and is made first; the opening, shape 0, last.
      m.next = 1;
      m.cylinder(c, float(h), 0.02f, 0.2f);
      m.next = 0;
      m.cylinder(c, float(h - 0.02), float(h - 0.02), 0.5f);
      b->drawFlags |= kDrawHoopTexture;
      return;
    }
    case kKindRig1:
    case kKindRig4:
      // Four ramps, each 0.4 wide and 0.5 long, climb 1.3 from the middle of each side towards the
      // centre. A thin post carries the deck, which is inset by 0.5 and made last, so the top
      // plane is the deck's at 1.37 above the base.
      m.rampX(point(l.x0, l.y0, zm - 0.2), point(l.x0 + 0.5, l.y0 + 1.3, zm + 0.2), 1);
      l = box();
      m.rampX(point(l.x1 - 0.5, l.y0, zm - 0.2), point(l.x1, l.y0 + 1.3, zm + 0.2), 0);
      l = box();
      m.rampZ(point(xm - 0.2, l.y0, l.z0), point(xm + 0.2, l.y0 + 1.3, l.z0 + 0.5), 1);
      l = box();
      m.rampZ(point(xm - 0.2, l.y0, l.z1 - 0.5), point(xm + 0.2, l.y0 + 1.3, l.z1), 0);
      l = box();
      m.box(point(xm - 0.02, l.y0, zm - 0.02), point(xm + 0.02, l.y0 + 0.7, zm + 0.02));
      l = box();
      m.box(point(l.x0 + 0.5, l.y0 + 0.7, l.z0 + 0.5), point(l.x1 - 0.5, l.y0 + 1.37, l.z1 - 0.5));
      if (o->kind == uint32_t(kKindRig4)) b->drawFlags |= kDrawFlameTexture;
      return;
    case kKindRopeEndWest:
    case kKindRopeEndEast:
      // The high edge of this ramp is at local height 0.44, the same as the top of the rope slabs
      // below, so a walker meets no step between them.
      m.rampX(point(l.x0 - 0.01, l.y0, l.z0), point(l.x1 + 0.01, 0.44, l.z1), 0);
      return;
    case kKindRopeWest:
    case kKindRopeEast:
      m.box(point(l.x0 - 0.01, 0.39, l.z0 - 0.01), point(l.x1 + 0.01, 0.44, l.z1 + 0.01));
      return;
    case kKindPump:
      // A narrow upright at the high x side, then a flat base 0.05 high. The base comes last, so
      // it supplies the top plane.
      m.box(point(l.x1 - 0.1, l.y0 - kBelowModel, zm - 0.05), point(l.x1, l.y1, zm + 0.05));
      l = box();
      m.box(point(l.x0, l.y0 - kBelowModel, l.z0), point(l.x1, l.y0 + 0.05, l.z1));
      return;
    case kKindShipBack:
    case kKindShipEnd:
      return;
    default:
      m.box(point(l.x0, l.y0 - kBelowModel, l.z0), point(l.x1, l.y1, l.z1));
      return;
  }
}

// ---------------------------------------------------------------------------
// Placement
// ---------------------------------------------------------------------------

void uprightAt(KvMatrix* frame, double x, double y, double z, float heading) {
  // The turn is combined in front of the translation, so it acts first and the building turns on
  // its own origin. The other way round it would swing about the world's origin.
  KvTranslateMatrix(frame, float(x), float(y), float(z), kKvCombineReplace);
  KvRotateMatrix(frame, 0.0f, 1.0f, 0.0f, heading, kKvCombinePre);
}

// The direction along row r, put on the terrain at kTiltProbe, as a unit.
KvV3d alongTerrain(const KvMatrix* frame, int32_t r) {
  // The frame's position must already be at terrain height, because the slope is measured from it.
  // If the ground rises 0.1 over the 0.1 probe, a level row comes back pointing up at 45 degrees.
  const KvV3d position = frameRow(frame, 3);
  KvV3d p = alongOf(position, frameRow(frame, r), kTiltProbe);
  snapToTerrain(&p);
  return unitOf(differenceOf(p, position));
}

// Entries 4 to 7 are the model's base corners in world space, and 0 to 3 the ground points at the
// same corners. They run in order around the base, which the side table in drawSkirt relies on.
// The frame must be final before this is called.
void buildSkirt(BuildingObject* b, const LocalBox& l) {
  const KvV3d corners[4] = {point(l.x0, l.y0, l.z0), point(l.x0, l.y0, l.z1),
                            point(l.x1, l.y0, l.z1), point(l.x1, l.y0, l.z0)};
  for (int32_t i = 0; i < 4; i++) {
    KvV3d c = corners[i];
    KvTransformPoint(&c, b->object.frame);
    b->skirt[4 + i] = c;
    snapToTerrain(&c);
    b->skirt[i] = c;
  }
  b->drawFlags |= kDrawSkirt;
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

// Set in preRender when the camera is under the top: the objects standing
// on the building were drawn before it.
bool attachedDrawnFirst = false;

// Prefers the camera being rendered with, then the viewport's; with neither, the world's origin is
// returned.
KvV3d cameraPosition() {
  KvV3d c{0, 0, 0};
  KvCamera* camera = kvEngine ? kvEngine->currentCamera : nullptr;
  if (!camera) camera = viewportCamera;
  if (camera) KvGetCameraPosition(camera, &c);
  return c;
}

// A facet light for a grey face by its normal: half light from the side,
// full from above. A face whose normal cannot be worked out (corners so far
// apart that the cross product overflows) takes the side's light.
int32_t faceLight(const KvV3d& a, const KvV3d& b, const KvV3d& c) {
  const KvV3d n = unitOf(crossOf(differenceOf(b, a), differenceOf(c, a)));
  double facing = std::fabs(double(n.y));
  // The test is negated so that a NaN fails it too and the conversion below gets a finite number.
  // The result is 16.16 fixed point: 12 (786432) for an upright face, 22 (1441792) for a level
  // one.
  if (!(facing <= 1.0)) facing = 0.0;
  return int32_t((12.0 + 10.0 * facing) * 65536.0);
}

void skirtTriangle(KvImmediatePolygon& t, const KvV3d& a, const KvV3d& b, const KvV3d& c) {
  t.vertices[0].position = a;
  t.vertices[1].position = b;
  t.vertices[2].position = c;
  // All three corners get the same light, so the triangle is shaded flat.
  const int32_t light = faceLight(a, b, c);
  t.polygon.colour[0] = t.polygon.colour[1] = t.polygon.colour[2] = light;
  KvDrawImmediatePolygon(&t);
}

// The skirt's top (sides false) or its four sides.
void drawSkirt(const BuildingObject* b, bool sides) {
  KvBeginImmediateDraw(nullptr);
  // The material is pushed here and popped at the end so that the grey, untextured settings do not
  // carry over to what is drawn next.
  KvPushMaterial();
  KvMaterial* m = KvUnshareCurrentMaterial();
  KvSetMaterialColor(m, kSkirtGrey, kSkirtGrey, kSkirtGrey);
  KvSetMaterialLightSampling(m, kKvFacetLit);
  KvSetMaterialTexture(m, nullptr);
  KvSetMaterialTextureModes(m, 0);
  KvImmediatePolygon t;
  KvInitImmediateTriangle(&t);
  t.mode = kKvImmediateModelSpace;
  t.polygon.material = m;
  const KvV3d* s = b->skirt;
  if (!sides) {
    skirtTriangle(t, s[4], s[5], s[6]);
    skirtTriangle(t, s[4], s[6], s[7]);
  } else {
    // Each side lists two neighbouring ground corners, then the base corners above them in
    // reverse, which makes a closed quad that is split into two triangles.
    static const int32_t kSides[4][4] = {{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    for (const auto& q : kSides) {
      skirtTriangle(t, s[q[0]], s[q[1]], s[q[2]]);
      skirtTriangle(t, s[q[0]], s[q[2]], s[q[3]]);
    }
  }
  KvPopMaterial();
  KvEndImmediateDraw();
}

// The arm of the side (0 or 1) at rest or recoiling, on the barrel frame.
void drawTurretArm(const BuildingObject* b, int32_t side) {
  const GameObject* o = &b->object;
  if (o->state != kBuildingStanding || !b->barrelFrame) return;
  const int32_t kind = o->kind < uint32_t(kTurretKinds) ? int32_t(o->kind) : 0;
  // The recoil pose shows while the countdown is within kRecoilFrames of the kind's full shot
  // interval. With an interval of 30 that means 25 and above.
  const int32_t recoil = b->countdown >= turretShotIntervals[kind] - kRecoilFrames ? 1 : 0;
  // Four clumps per kind: the two sides at rest, then the two recoiling. Kind 1, recoiling, side 0
  // is (1 + 2) * 2 + 0 = 6.
  KvClump* arm = buildingShared.turretArms[(recoil + kind * 2) * 2 + side];
  if (!arm) return;
  KvTransformClump(arm, b->barrelFrame, kKvCombineReplace);
  KvRenderClump(arm);
}

// Tells by a flat cross product, ignoring height, on which side of the building's facing line the
// camera is. For a building facing +z it gives 1 when the camera's x is at or above the
// building's. That arm is drawn before the model and the other after it.
int32_t nearSide(const GameObject* o) {
  const KvV3d c = cameraPosition(), p = objectPosition(o), f = frameRow(o->frame, 2);
  return (double(c.z) - p.z) * f.x <= (double(c.x) - p.x) * f.z ? 1 : 0;
}

void drawFire(BuildingObject* b) {
  GameObject* o = &b->object;
  const double time = b->fireTime;
  // A NaN or infinite time cannot be converted to an integer, and a negative one would give a
  // negative index, so neither draws a flame. As the time runs down, the clumps are shown in
  // descending order.
  KvClump* flame = std::isfinite(time) && time >= 0.0
                       ? buildingShared.flames[int64_t(time) % kFlameClumps]
                       : nullptr;
  if (flame) {
    // The frame is borrowed: its position is moved to the building's centre so that the flame
    // takes the building's orientation there, and it is put back after rendering. Leaving early in
    // between would leave the building displaced.
    const KvV3d position = objectPosition(o);
    KvV3d centre = o->centre;
    KvTransformPoint(&centre, o->frame);
    setObjectPosition(o, centre);
    KvTransformClump(flame, o->frame, kKvCombineReplace);
    if (time < kFullFireTime) {
      const float s = float(time / kFullFireTime);
      KvMatrix* scratch = KvGetTopMatrix();
      KvScaleMatrix(scratch, s, s, s, kKvCombineReplace);
      KvTransformClump(flame, scratch, kKvCombinePre);
    }
    KvRenderClump(flame);
    setObjectPosition(o, position);
  }
  // The fire burns down here, once per call, so drawing a building twice in a frame would use up
  // its time twice as fast. At zero, or on a NaN, the flag is cleared and buildingPostRender stops
  // calling this.
  b->fireTime = float(time - double(currentFrameDelta()));
  if (!(b->fireTime > 0.0f)) b->drawFlags &= uint8_t(~kDrawBurning);
}

void animateVertices(const BuildingObject* b) {
  const GameObject* o = &b->object;
  // Only the two nearest levels of detail are animated, and only while the building stands.
  if (o->state != kBuildingStanding || o->lod > 1 || !o->clumps || !o->clumps[o->lod]) return;
  const BuildingShared& s = buildingShared;
  const bool windmill = o->kind == uint32_t(kKindWindmill);
  if (!windmill && o->kind != uint32_t(kKindTree)) return;
  const float* table = windmill ? s.windmillTable : s.treeTable;
  const VertexAnimationShape& shape = windmill ? s.windmillShape : s.treeShape;
  const uint32_t frames = uint32_t(windmill ? kWindmillFrames : kTreeFrames);
  // The record has to be an element of the buildings array for this index to mean anything.
  const uint32_t index = uint32_t(b - buildings);
  // The index shifts the phase so that neighbouring records do not move in step: record 1 is 1
  // frame ahead of record 0, record 3 is 4 ahead (1056 / 256).
  const uint32_t phase = uint32_t(int64_t(gameClock)) + index * kRecordBytes / 256u;
  const uint32_t frame = phase % frames;
  // Only a frame the table was read with, at its own vertex count.
  if (frame >= shape.frames || shape.vertices == 0) return;
  // At most 256 vertices are written, but the offset into the table still uses the full count,
  // because its frames are stored at that spacing, three floats per vertex.
  const uint32_t count = shape.vertices < 256 ? shape.vertices : 256;
  KvSetVertexPositions(o->clumps[o->lod], vertexIndexTable,
                       table + size_t(frame) * shape.vertices * 3, int32_t(count));
}

bool cameraUnderTop(const BuildingObject* b) {
  return dotOf(cameraPosition(), b->topNormal) < b->topDistance;
}

}  // namespace

// Codes from just above -4.5 up to -0.5 select modes 1 to 4 by truncation: -1 gives 1.5 and so 1,
// -4 gives 4.5 and so 4. Anything else, NaN included, gives 0, so a height inside that range
// cannot be used as a plain height.
int32_t placementMode(float heightCode) {
  const double m = 0.5 - double(heightCode);
  if (!std::isfinite(m) || m <= -1.0 || m >= 5.0) return 0;
  return int32_t(m);
}

// On entry boxMin holds x, the height code and z, and boxMax.y the heading. All are read first
// because the same fields are later overwritten with the world box, so a second call without
// refilling them would take the box for a placement.
void placeBuilding(GameObject* building) {
  if (!isBuildingRecord(building) || !building->frame) return;
  BuildingObject* b = of(building);
  const double x = b->boxMin.x, code = b->boxMin.y, z = b->boxMin.z;
  const float heading = b->boxMax.y;
  computeObjectCentre(building);
  const int32_t mode = placementMode(b->boxMin.y);
  const LocalBox l = localBox(building);
  KvMatrix* frame = building->frame;
  switch (mode) {
    case kPlaceHighestCornerSkirted:
    case kPlaceHighestCorner: {
      double y = kLowestCorner;
      const double corners[4][2] = {{l.x0, l.z0}, {l.x1, l.z0}, {l.x1, l.z1}, {l.x0, l.z1}};
      // With ground heights of 1.0, 1.2, 0.9 and 1.1 the building stands at 1.2, or at 1.21 when
      // it has a skirt.
      for (const auto& c : corners) y = std::fmax(y, terrainAt(x + c[0], z + c[1]));
      if (mode == kPlaceHighestCornerSkirted) y += kSkirtLift;
      uprightAt(frame, x, y, z, heading);
      break;
    }
    case kPlaceTiltedSkirted:
    case kPlaceTilted: {
      // The building is first set upright on the ground, because alongTerrain reads both its
      // position and its level axes from the frame.
      uprightAt(frame, x, terrainAt(x, z), z, heading);
      const KvV3d facing = alongTerrain(frame, 2);
      const KvV3d right = alongTerrain(frame, 0);
      setFrameRow(frame, 0, right);
      // Up is facing crossed with right, in that order; swapped, it would point down.
      setFrameRow(frame, 1, unitOf(crossOf(facing, right)));
      setFrameRow(frame, 2, facing);
      // This lift goes along the building's own tilted up axis, not straight up, since it is
      // combined in front of the frame.
      if (mode == kPlaceTiltedSkirted)
        KvTranslateMatrix(frame, 0.0f, float(kSkirtLift), 0.0f, kKvCombinePre);
      break;
    }
    default:
      // Here the code is no mode but the height itself.
      uprightAt(frame, x, code, z, heading);
      break;
  }
  if (mode == kPlaceHighestCornerSkirted || mode == kPlaceTiltedSkirted) buildSkirt(b, l);

  // From here on everything depends on the finished frame: the cell, the inverse, the world box
  // and the top plane set with the shapes.
  updateObjectCell(building);
  if (b->inverseFrame) KvInvertMatrix(frame, b->inverseFrame);
  KvClump* clump = building->clumps ? building->clumps[0] : nullptr;
  if (clump) {
    // The clump must take the new frame before its world box is read, or the box would be the one
    // of its former place.
    KvTransformClump(clump, frame, kKvCombineReplace);
    KvGetClumpWorldBoundingBox(clump, &b->boxMin, &b->boxMax);
  } else {
    b->boxMin = b->boxMax = objectPosition(building);
  }
  b->boxMin.y = float(double(b->boxMin.y) - kBelowModel);
  buildBuildingShapes(building);

  const bool plain = building->typeCode == kTypeBuilding;
  const int32_t kind = int32_t(building->kind);
  if (plain && (kind == kKindWindmill || kind == kKindTree)) b->drawFlags |= kDrawVertexAnimation;
  if (plain || building->typeCode == kTypeM7met) building->parts = buildingPartList(kind);
  if (building->typeCode == kTypeM7met && kind >= kKindMetFirst && kind <= kKindMetLast) {
    building->speed = kMetSpeeds[kind - kKindMetFirst];
    // Replaces the centre computed above, so spinAboutCentre turns these about their own origin.
    // The radius is half the model's x extent.
    building->centre = KvV3d{0.0f, 0.0f, 0.0f};
    building->radius = float((l.x1 - l.x0) / 2);
  }
}

void makeBuildingBoxShape(GameObject* building, CollisionShape* shape, const KvV3d& minimum,
                          const KvV3d& maximum) {
  if (!isBuildingRecord(building) || !building->frame) return;
  BuildingObject* b = of(building);
  makeBoxShape(shape, &minimum, &maximum);
  KvV3d normal{0.0f, 1.0f, 0.0f};
  KvTransformVector(&normal, building->frame);
  b->topNormal = normal;
  // The top lies maximum.y along the unit normal from the building's origin. An upright building
  // at height 2 with a top at 1.5 gets 3.5. This relies on a frame without scale.
  b->topDistance = float(dotOf(objectPosition(building), normal) + maximum.y);
}

// The record owns the array, and the old one is freed here, so pointers into it do not survive the
// call. The top plane is in world space, so a building that is moved needs this call again.
void buildBuildingShapes(GameObject* building) {
  if (!isBuildingRecord(building)) return;
  BuildingObject* b = of(building);
  std::free(b->shapes);
  b->shapes = nullptr;
  // Cleared before the allocation, so that a failure leaves a building with no shapes rather than
  // a count without an array.
  b->shapeCount = 0;
  const uint32_t count = shapeCountFor(building);
  if (count > 0) {
    b->shapes = static_cast<CollisionShape*>(std::calloc(count, sizeof(CollisionShape)));
    if (!b->shapes) return;
  }
  // Has to be set before makeShapes, because take() checks it.
  b->shapeCount = count;
  makeShapes(b);
}

void spinAboutCentre(GameObject* building, float degrees) {
  if (!building || !building->frame) return;
  const KvV3d c = building->centre;
  // The steps apply to a point in reverse order: centre to origin, turn about z, back again, then
  // the old frame. The turn adds to the present frame, so repeated calls accumulate.
  KvTranslateMatrix(building->frame, c.x, c.y, c.z, kKvCombinePre);
  KvRotateMatrix(building->frame, 0.0f, 0.0f, 1.0f, degrees, kKvCombinePre);
  KvTranslateMatrix(building->frame, -c.x, -c.y, -c.z, kKvCombinePre);
}

int32_t hoopTextureFrame(const GameObject* hoop) {
  const uint32_t whole = uint32_t(int64_t(gameClock));
  // Flips every 4 units of the clock, and the hoop's order shifts the moment. With order 3, clock
  // 10 gives 7 >> 2 = 1 and so 1, clock 11 gives 8 >> 2 = 2 and so 0. Unsigned arithmetic keeps
  // this defined when the order exceeds the clock.
  const uint32_t b = ((whole - asBuilding(hoop)->order) >> 2) & 1u;
  const int32_t open = b == 0 ? 1 : 0;
  switch (hoop->state) {
    case kBuildingGivenOut:
      return 1;
    case kBuildingStanding:
      return open;
    case kBuildingOpen: {
      const PlayerObject* local = playerObject(currentLocalPlayerIndex());
      const bool carrying = local && local->status && local->status->carriedCount[3] != 0;
      // An open hoop alternates between 1 and 2 in a network game or when the local player carries
      // none of item 3; otherwise it blinks 1 and 0 like a standing one.
      if (inNetworkGame() || !carrying) return b == 0 ? 1 : 2;
      return open;
    }
    default:
      // Tells buildingPreRender to leave the texture's frame alone.
      return -1;
  }
}

int32_t buildingPreRender(GameObject* building, int32_t) {
  BuildingObject* b = of(building);
  // From below, the building should cover what stands on it, so those objects are drawn before the
  // model; otherwise buildingPostRender draws them after it.
  if (b->drawList && cameraUnderTop(b)) {
    attachedDrawnFirst = true;
    const KvV3d c = cameraPosition();
    renderObjectsByDistance(b->drawList, &c);
  } else {
    attachedDrawnFirst = false;
  }
  const uint8_t flags = b->drawFlags;
  if (flags & kDrawSkirt) drawSkirt(b, false);
  if (flags & kDrawTurretArms) drawTurretArm(b, nearSide(building));
  if ((flags & kDrawFlameTexture) && buildingShared.fireRaster)
    requestFireEffectUpdate(buildingShared.fireRaster);
  if ((flags & kDrawHoopTexture) && buildingShared.hoopTexture) {
    // The texture is shared by the hoops, so its frame is chosen anew just before each one is
    // drawn.
    const int32_t frame = hoopTextureFrame(building);
    if (frame >= 0) KvSetTextureFrame(buildingShared.hoopTexture, frame);
  }
  if (flags & kDrawVertexAnimation) animateVertices(b);
  return 1;
}

void buildingPostRender(GameObject* building) {
  BuildingObject* b = of(building);
  const uint8_t flags = b->drawFlags;
  if (flags & kDrawSkirt) drawSkirt(b, true);
  if (flags & kDrawBurning) drawFire(b);
  if (flags & kDrawTurretArms) drawTurretArm(b, 1 - nearSide(building));
  // Draws the standing objects last, over the finished building, unless buildingPreRender has
  // already drawn them.
  if (b->drawList && !attachedDrawnFirst) {
    const KvV3d c = cameraPosition();
    renderObjectsByDistance(b->drawList, &c);
  }
}
