// Moving, colliding, turning and standing objects.
#include "world/motion.h"

#include <cmath>

#include "world/grid.h"
#include "world/objects.h"
#include "world/shapes.h"
#include "world/standins.h"
#include "world/terrain.h"
#include "world/vectors.h"

namespace {

// Families tested by their spheres, and those tested by their shapes;
// collectables, rafts, waterfalls and lightning are never hit.
constexpr uint32_t kSphereFamilies = kTypePlayer | kTypeBirds | kTypeHuman | kTypeBolt |
                                     kTypeSoldier | kTypeSpider | kTypeBoss | kTypeM7met |
                                     kTypeLizard | kTypeFactoryship | kTypeVehicle | kTypeMammoth |
                                     kTypeYeti | kTypeScorpion | kTypeTriceratops;
constexpr uint32_t kShapeFamilies = kTypeTurret | kTypeBuilding | kTypeVolcano | kTypeBridge;

// The mine: a kind-20 projectile lying in activity 5 can be hit by its owner.
constexpr int32_t kMineKind = 20;
constexpr uint32_t kLyingActivity = 5;

// Plain buildings of these kinds (the hoops) stop only players at their
// first shape.
bool passesFirstShape(const GameObject* mover, const GameObject* building) {
  // True for a mover that may fly through the opening: touchesShapes then starts at shape 1
  // instead of 0. A bolt meeting a kind-70 building skips shape 0, while a player is stopped by
  // it.
  return building->typeCode == kTypeBuilding && (building->kind == 0 || building->kind == 70) &&
         mover->typeCode != kTypePlayer;
}

// The difference b - a in x and z the shorter way round.
KvV3d shorterDifference(const KvV3d& b, const KvV3d& a) {
  // The x and z differences wrap because the world is 64 wide: from a.x = 63 to b.x = 1 the plain
  // difference is -62, the shorter way +2. Height has no wrap, so y is subtracted as it is.
  return KvV3d{shorterWay(float(double(b.x) - a.x)), float(double(b.y) - a.y),
               shorterWay(float(double(b.z) - a.z))};
}

// A snapshot of the moving object, taken once per call so that the tests against many neighbours
// needn't rebuild it. The sphere test measures from position, the shape test from centre.
struct Mover {
  GameObject* object;
  KvV3d position;
  KvV3d facing;
  KvV3d centre;  // in the world
  float sweep;   // distance travelled this frame
};

// Measures from the mover's position to the other's centre carried into the world, with both radii
// added as the reach.
bool touchesSphere(const Mover& m, const GameObject* other) {
  if (!other->frame) return false;
  KvV3d c = other->centre;
  KvTransformPoint(&c, other->frame);
  const KvV3d d = shorterDifference(c, m.position);
  const float r = float(double(m.object->radius) + other->radius);
  const double reach2 = double(r) * r;
  const double d2 = dotOf(d, d);
  if (d2 < reach2) return true;
  // The other's centre lay within reach of the stretch of the facing line
  // covered this frame, behind the new position.
  const float p = float(dotOf(d, m.facing));
  // p is how far along the facing the other's centre lies, negative when behind, and d2 - p * p is
  // the squared distance from the facing line. With reach 1, sweep 3 and a centre 2 straight
  // behind, d2 = 4 fails the plain test, but p = -2 and 4 - 4 = 0 make it a hit. Without this a
  // fast object could jump past a small one between frames.
  return -m.sweep < p && p < 0.0f && d2 - double(p) * p < reach2;
}

// Tests in two stages: the world box grown by the mover's radius rejects most candidates cheaply,
// then the point is carried into the building's own frame and tried against its shapes.
bool touchesShapes(const Mover& m, GameObject* other) {
  BuildingSolid solid;
  if (!familyQueries.buildingSolid || !familyQueries.buildingSolid(other, &solid)) return false;
  const double grow = m.object->radius;
  const KvV3d& p = m.centre;
  if (p.x < solid.boxMin.x - grow || p.x > solid.boxMax.x + grow || p.y < solid.boxMin.y - grow ||
      p.y > solid.boxMax.y + grow || p.z < solid.boxMin.z - grow || p.z > solid.boxMax.z + grow)
    return false;
  // A solid without shapes is its box, so passing the box test is already the hit.
  if (solid.shapeCount == 0 || !solid.shapes) return true;
  if (!solid.inverseFrame) return false;
  KvV3d local = p;
  KvTransformPoint(&local, solid.inverseFrame);
  for (uint32_t i = passesFirstShape(m.object, other) ? 1 : 0; i < solid.shapeCount; i++) {
    if (pointInShape(&solid.shapes[i], &local, m.object->radius)) {
      // Leaves the index of the shape that was hit with the building, where the query offers a
      // place for it. A miss leaves the earlier value standing.
      if (solid.touchedShape) *solid.touchedShape = i;
      return true;
    }
  }
  return false;
}

void setFacingRows(KvMatrix* frame, const KvV3d& right, const KvV3d& up, const KvV3d& facing) {
  setFrameRow(frame, 0, right);
  setFrameRow(frame, 1, up);
  setFrameRow(frame, 2, facing);
}

}  // namespace

// Changes no position: it tests the object where it stands now, so a caller moves it first, as
// advanceObject does.
GameObject* moveObjectWithCollision(GameObject* object, uint32_t typeMask, GameObject** hitList,
                                    size_t hitCapacity) {
  size_t hits = 0;
  const auto endList = [&]() -> GameObject* {
    // The index is in range because hits stays below hitCapacity; a capacity of 0 writes nothing,
    // not even the null.
    if (hitList && hitCapacity) hitList[hits] = nullptr;
    return nullptr;
  };
  if (!object || !object->cell || !object->frame) return endList();

  Mover m;
  m.object = object;
  m.position = objectPosition(object);
  m.facing = frameRow(object->frame, 2);
  m.centre = object->centre;
  KvTransformPoint(&m.centre, object->frame);
  m.sweep = float(double(object->speed) * currentFrameDelta());

  const GameObject* passOwner = nullptr;
  const GameObject* passLink = nullptr;
  ProjectileLinks links{};
  // For other families both pass pointers stay null, which matches no neighbour, so nothing is
  // skipped on their account.
  if (object->typeCode == kTypeBolt && familyQueries.projectileLinks &&
      familyQueries.projectileLinks(object, &links)) {
    if (!(links.kind == kMineKind && object->activity == kLyingActivity)) passOwner = links.owner;
    passLink = links.linkRef;
  }

  WorldCell* cells[4];
  // The fractions within the cell choose the neighbours: at x = 10.7, z = 5.2 they are 0.7 and
  // 0.2, so the nearer corner lies towards higher x and lower z.
  nearCornerCells(object->cell, float(m.position.x - std::floor(double(m.position.x))),
                  float(m.position.z - std::floor(double(m.position.z))), cells);
  for (WorldCell* cell : cells) {
    for (GameObject* other = cell->objects; other; other = other->cellNext) {
      if (other == object || other == passOwner || other == passLink) continue;
      const uint32_t code = other->typeCode & typeMask;
      // The mask is applied before the test is chosen, so a family outside both sets goes
      // untouched even when typeMask names it.
      const bool touched = (code & kSphereFamilies)  ? touchesSphere(m, other)
                           : (code & kShapeFamilies) ? touchesShapes(m, other)
                                                     : false;
      if (!touched) continue;
      // The first in cell and list order, which need not be the nearest.
      if (!hitList) return other;
      // The list keeps room for its closing null.
      if (hits + 1 >= hitCapacity) return endList();
      hitList[hits++] = other;
    }
  }
  return endList();
}

GameObject* moveObject(GameObject* object, uint32_t typeMask) {
  return moveObjectWithCollision(object, typeMask, nullptr, 0);
}

GameObject* advanceObject(GameObject* object, int32_t move, uint32_t typeMask) {
  if (!object || !object->frame) return nullptr;
  if (move) {
    // The step comes before the collision test, because the sweep looks back from the new
    // position. Wrapping before the position is stored keeps x and z in [0, 64).
    KvV3d p = alongOf(objectPosition(object), frameRow(object->frame, 2),
                      double(object->speed) * currentFrameDelta());
    wrapPosition(&p);
    setObjectPosition(object, p);
  }
  if (!typeMask) return nullptr;
  GameObject* hit = moveObject(object, typeMask);
  if (hit && hit->typeCode == kTypePlayer && hit->frame) {
    const KvV3d player = objectPosition(hit);
    KvV3d d = shorterDifference(objectPosition(object), player);
    // Taken before d is made a unit vector, since the overlap test below needs the real distance.
    const float length = float(lengthOf(d));
    d = unitOf(d);
    const float radii = float(double(object->radius) + hit->radius);
    // Sets the object on the line from the player through it, exactly the two radii away: with
    // radii 1.5 and a distance of 1.0 it moves out by 0.5. A hit found by the sweep with the
    // object already farther off leaves it in place.
    if (radii > length) {
      KvV3d p = alongOf(player, d, radii);
      wrapPosition(&p);
      setObjectPosition(object, p);
    }
  }
  return hit;
}

// Blends the three direction rows towards a frame that faces the point, leaving the position row
// alone. The distance returned is the one before the turn, which the turn doesn't alter.
float turnObjectTowards(KvMatrix* frame, const KvV3d* point, float rate, int32_t keepLevel) {
  if (!frame || !point) return 0.0f;
  KvV3d d = shorterDifference(*point, frameRow(frame, 3));
  if (keepLevel) d.y = 0.0f;
  const KvV3d rightTarget = crossOf(KvV3d{0.0f, 1.0f, 0.0f}, KvV3d{d.x, 0.0f, d.z});
  const KvV3d upTarget = keepLevel ? KvV3d{0.0f, 1.0f, 0.0f} : crossOf(d, rightTarget);
  const float length = float(lengthOf(d));
  const KvV3d facingTarget = unitOf(d);

  float f = float(double(currentFrameDelta()) * rate);
  // A long frame would otherwise carry the rows beyond their targets. With a delta of 0.1 and a
  // rate of 4, f is 0.4 and the rows go 40% of the way.
  if (f > 1.0f) f = 1.0f;
  const auto toward = [f](const KvV3d& row, const KvV3d& target) {
    return KvV3d{float(row.x + f * (double(target.x) - row.x)),
                 float(row.y + f * (double(target.y) - row.y)),
                 float(row.z + f * (double(target.z) - row.z))};
  };
  setFacingRows(frame, toward(frameRow(frame, 0), rightTarget),
                toward(frameRow(frame, 1), upTarget), toward(frameRow(frame, 2), facingTarget));
  // Rows blended separately are in general neither of unit length nor at right angles, so the
  // frame must be squared up before it is used again.
  KvOrthoNormalizeMatrix(frame, frame);
  return length;
}

GameObject* alignObjectToGround(GameObject* object) {
  if (!object || !object->frame) return nullptr;
  KvV3d probe = objectPosition(object);
  // The probe starts slightly above the object so that a surface level with its position still
  // lies below it. It is a copy; the object stays where it is.
  probe.y = float(probe.y + 0.05);
  GroundPlane contact;
  GameObject* building = collideWithGround(&probe, float(probe.y - 1.0), &contact);
  const KvV3d up = contact.normal;
  // On a slope the old facing isn't at right angles to the normal, so the product has to be made
  // unit length. Facing is then rebuilt from right and up, which keeps the heading as far as the
  // slope allows.
  const KvV3d right = unitOf(crossOf(up, frameRow(object->frame, 2)));
  setFacingRows(object->frame, right, up, crossOf(right, up));
  return building;
}

void setObjectUpright(GameObject* object) {
  if (!object || !object->frame) return;
  const KvV3d up = {0.0f, 1.0f, 0.0f};
  KvV3d facing = frameRow(object->frame, 2);
  facing.y = 0.0f;
  facing = unitOf(facing);
  setFacingRows(object->frame, crossOf(up, facing), up, facing);
}

// The centre is in the object's own space, so users carry it through the frame, as touchesSphere
// does. A box from -1 to 3 on an axis gives 1.
int32_t computeObjectCentre(GameObject* object) {
  if (!object) return 0;
  if (!object->clumps || !object->clumps[0]) {
    object->centre = KvV3d{0.0f, 0.0f, 0.0f};
    return 0;
  }
  KvV3d minimum, maximum;
  KvGetClumpBoundingBox(object->clumps[0], &minimum, &maximum);
  object->centre = KvV3d{float((double(minimum.x) + maximum.x) * 0.5),
                         float((double(minimum.y) + maximum.y) * 0.5),
                         float((double(minimum.z) + maximum.z) * 0.5)};
  return 1;
}

// Tries the shapes in index order and stops at the first crossing, which need not be the one
// nearest to from. Unlike touchesShapes it begins at shape 0 for hoops too.
int32_t segmentCrossesBuilding(GameObject* building, const KvV3d& from, const KvV3d& to) {
  BuildingSolid solid{};
  if (!building || !familyQueries.buildingSolid || !familyQueries.buildingSolid(building, &solid) ||
      !solid.shapes || !solid.inverseFrame)
    return 0;
  KvV3d a = from, b = to;
  KvTransformPoint(&a, solid.inverseFrame);
  KvTransformPoint(&b, solid.inverseFrame);
  for (uint32_t i = 0; i < solid.shapeCount; i++) {
    KvV3d hit;
    float t = -1.0f;
    if (!intersectShape(&solid.shapes[i], &a, &b, &hit, nullptr, &t, nullptr)) continue;
    // A crossing at t = 1.2 lies beyond the end of the segment and doesn't count. The starting
    // value of -1 rejects a t that was not filled in.
    if (t < 0.0f || t > 1.0f) continue;
    if (solid.touchedShape) *solid.touchedShape = i;
    return 1;
  }
  return 0;
}
