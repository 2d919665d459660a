// The buildings: the records, the kinds and their type names, the model
// sets and their loader, and the pool operations.
#include "actors/buildings.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "actors/assets.h"
#include "shell/random.h"
#include "world/fire.h"
#include "world/grid.h"
#include "world/leveldesc.h"
#include "world/levels.h"
#include "world/leveltable.h"
#include "world/terrain.h"

// Keeps the fixed pool of building records and the models, textures and vertex tables they share.
// fillBuilding turns a type name from the level description into a type code, kind, strength and
// height code, and buildingModelFor later picks a model set from buildingShared by state, type and
// kind. The loader fills and empties those sets one content group at a time, in the order of
// kGroups. initBuildingObject gives a record its matrices and hooks, resetBuilding returns it to
// the free state, and releaseBuilding gives up its matrices and heap memory. buildingShare counts
// the records that are in, which decides when the shared tables are cleared.
BuildingObject buildings[kBuildingRecords];
BuildingShared buildingShared;
FamilyShare buildingShare;

// The third number of a row is the square of the second (4.0 and 16.0, 15.0 and 225.0), so the two
// must be changed together. Rows are indexed by turret kind: the alien turret, then the base gun.
const TurretKind kTurretKindTable[kTurretKinds] = {
    {0.1f, 4.0f, 16.0f, 20, 0.32f, 30},
    {0.46f, 15.0f, 225.0f, 50, 0.48f, 31},
};

namespace {

constexpr uint32_t kPlain = kTypeBuilding, kTurret = kTypeTurret, kMet = kTypeM7met;
// Height codes -1 to -4 select a placement mode and other values are literal heights, so this
// default means kPlaceTilted, while kShipHeight below is a real height of 4.0.
constexpr float kDefaultHeightCode = -4.0f;
constexpr int32_t kDefaultStrength = 1000;
constexpr uint32_t kDefaultLodScale = 256;
constexpr float kHoopLift = 0.25f;
constexpr float kShipHeight = 4.0f;
constexpr int32_t kBaseGunDependants = 4;
// The kind is left as it was (the bridge and the volcano; rope pieces
// outside worlds 2 and 5).
constexpr int32_t kKeepKind = -1;
// Markers that stand in the table's kind column for the rope pieces. fillBuilding passes them
// through ropeKind first, so neither value is stored in a record.
constexpr int32_t kRopeEndKind = -2, kRopeKind = -3;

// Names compare their own length, in this order; the first match wins.
// Longer names precede their prefixes.
constexpr BuildingTypeName kTypeNames[] = {
    {"bridge", 6, true, kTypeBridge, kKeepKind, 1000, -4.0f},
    {"volcano", 5, true, kTypeVolcano, kKeepKind, 10000, -4.0f},
    {"turret", 6, true, kTurret, kTurretAlien, 30, -1.0f},
    {"hoop", 4, true, kPlain, kKindHoop, 10000, 0.0f},
    {"pump", 4, false, kPlain, kKindPump, 500, -1.0f},
    {"rig1", 4, false, kPlain, kKindRig1, 500, -4.0f},
    {"rig4", 4, false, kPlain, kKindRig4, 500, -4.0f},
    {"ropeend", 7, true, kPlain, kRopeEndKind, 10000, -2.0f},
    {"rope", 4, true, kPlain, kRopeKind, 500, -2.0f},
    {"m1bighut", 8, false, kPlain, 10, 300, -4.0f},
    {"m1flat", 6, false, kPlain, 11, 1000, -4.0f},
    {"m1hut", 5, false, kPlain, 12, 200, -4.0f},
    {"m1shed", 6, false, kPlain, 13, 300, -4.0f},
    {"m1tower", 7, false, kPlain, 14, 500, -4.0f},
    {"m1town", 6, false, kPlain, 15, 500, -4.0f},
    {"m1rock12", 8, false, kPlain, 16, 1000, -4.0f},
    {"m1rock13", 8, false, kPlain, 17, 1000, -4.0f},
    {"m1rock7", 7, false, kPlain, 18, 1000, -4.0f},
    {"m1rock2", 7, false, kPlain, 19, 1000, -4.0f},
    {"m2build", 7, false, kPlain, 20, 300, -4.0f},
    {"m2edge", 6, false, kPlain, 21, 400, -4.0f},
    {"m2tower", 7, false, kPlain, 22, 400, -4.0f},
    {"m2town", 6, false, kPlain, 23, 400, -4.0f},
    {"m2win", 5, false, kPlain, 24, 100, -4.0f},
    {"m2rock11", 8, false, kPlain, 25, 1000, -4.0f},
    {"m2rock9", 7, false, kPlain, 26, 1000, -4.0f},
    {"m2tree", 6, false, kPlain, 27, 100, -4.0f},
    {"m3bighut", 8, false, kPlain, 30, 300, -4.0f},
    {"m3hut", 5, false, kPlain, 31, 200, -4.0f},
    {"m3tower", 7, false, kPlain, 32, 500, -4.0f},
    {"m3town", 6, false, kPlain, 33, 500, -4.0f},
    {"m3twin", 6, false, kPlain, 34, 500, -4.0f},
    {"m4arm", 5, false, kPlain, 40, 500, -4.0f},
    {"m4pyica", 7, false, kPlain, 41, 500, -4.0f},
    {"m4pyra2", 7, false, kPlain, 43, 500, -4.0f},
    {"m4pyra", 6, false, kPlain, 42, 500, -4.0f},
    {"m4tow", 5, false, kPlain, 44, 500, -4.0f},
    {"m5rock14", 8, false, kPlain, 52, 10000, -4.0f},
    {"m5rock15", 8, false, kPlain, 53, 10000, -4.0f},
    {"m5rock1", 7, false, kPlain, 50, 10000, -4.0f},
    {"m5rock7", 7, false, kPlain, 51, 10000, -4.0f},
    {"m6bunk", 6, false, kPlain, 60, 500, -4.0f},
    {"m6gen", 5, false, kPlain, 61, 500, -4.0f},
    {"m6lab", 5, false, kPlain, kKindLab, 10000, -4.0f},
    {"m6smatow", 8, false, kPlain, 63, 500, -4.0f},
    {"m6tow", 5, false, kPlain, 64, 500, -4.0f},
    {"basarial", 8, false, kPlain, 80, 60, -4.0f},
    {"basalion", 8, false, kPlain, 81, 500, -4.0f},
    {"bascent", 7, false, kPlain, kKindBaseCentre, 500, -4.0f},
    {"bascor", 6, false, kPlain, kKindBaseCorner, 500, -4.0f},
    {"basgun", 6, false, kTurret, kTurretBaseGun, 1000, -1.0f},
    {"m7hoop", 6, false, kPlain, kKindShipHoop, 10000, kShipHeight},
    {"m7back", 6, false, kPlain, kKindShipBack, 10000, kShipHeight},
    {"m7end", 5, false, kPlain, kKindShipEnd, 10000, kShipHeight},
    {"m7wingl", 7, false, kPlain, 73, 2000, kShipHeight},
    {"m7wingr", 7, false, kPlain, kKindShipWingRight, 2000, kShipHeight},
    {"m7met1", 7, false, kMet, 75, 100, 0.0f},
    {"m7met2", 7, false, kMet, 76, 80, 0.0f},
    {"m7met3", 7, false, kMet, 77, 60, 0.0f},
    {"m7met4", 7, false, kMet, 78, 40, 0.0f},
    {"m7met5", 7, false, kMet, 79, 20, 0.0f},
};

// Tests the type code and not the kind, so it covers the five m7met rows, the ones that carry
// kMet.
bool isMetName(const BuildingTypeName* row) { return row->typeCode == kMet; }

// The rope pieces' kinds by the level's world; kKeepKind elsewhere.
int32_t ropeKind(int32_t marker) {
  // The same two names serve both rope worlds: "ropeend" becomes kind 28 in world 2 and kind 54 in
  // world 5. Elsewhere the result tells fillBuilding to leave the record's kind alone.
  const int32_t world = getLevelWorld(currentLevel);
  const bool end = marker == kRopeEndKind;
  if (world == 2) return end ? kKindRopeEndWest : kKindRopeWest;
  if (world == 5) return end ? kKindRopeEndEast : kKindRopeEast;
  return kKeepKind;
}

// Compares at most row.compared characters, so text may go on after the match: "hoop2" matches
// "hoop", and "volcano" needs just its first five letters. Rows without exactCase are left to
// namesMatch.
bool matches(const char* text, const BuildingTypeName& row) {
  if (row.exactCase) {
    for (size_t i = 0; i < row.compared; i++) {
      // A text shorter than the name fails here at its terminator, so the loop does not read past
      // the end of the text.
      if (text[i] != row.name[i]) return false;
      if (!text[i]) return true;
    }
    return true;
  }
  return namesMatch(text, row.name, row.compared);
}

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

// The list a kind's polygons go into.
int32_t partListIndex(int32_t kind) {
  // Kinds 0 to 9 keep their number, 80 to 83 become lists 20 to 23, and the rest share lists 10 to
  // 19 by their last digit. Kinds 24 and 74 both give list 14, so whichever is read later owns
  // that list.
  if (kind < 0 || kind >= kBuildingKinds) return -1;
  if (kind < 10) return kind;
  if (kind >= kKindBaseAerial) return 20 + (kind - kKindBaseAerial);
  return 10 + kind % 10;
}

// The list being gathered.
KvPolygon** gathering = nullptr;
// KvForAllPolygons hands its callback nothing but the polygon, so the target list and the fill
// count have to live outside the function. gatherPartList sets both just before the walk and
// clears the pointer after it.
int32_t gathered = 0;
void gatherPolygon(KvPolygon* polygon) {
  // Polygons beyond kPartListLength are dropped, which keeps a large model from writing into the
  // next list.
  if (gathering && gathered < kPartListLength) gathering[gathered++] = polygon;
}

void gatherPartList(int32_t kind) {
  const int32_t list = partListIndex(kind);
  KvClump* clump = buildingShared.models[kind][0];
  if (list < 0) return;
  // The list is zeroed before the clump is tested, so a kind without a model leaves an empty list
  // and not the polygons of the kind that used it before.
  std::memset(buildingShared.partLists[list], 0, sizeof buildingShared.partLists[list]);
  buildingShared.partListSource[list] = clump;
  if (!clump) return;
  gathering = buildingShared.partLists[list];
  gathered = 0;
  KvForAllPolygons(clump, gatherPolygon);
  gathering = nullptr;
}

// A list gathered from a clump that is about to go is emptied: no list
// names a polygon that is no more.
void forgetPartList(KvClump* clump) {
  if (!clump) return;
  // The search goes by source clump and not by kind because lists are shared. If kind 20 was read
  // after kind 10, list 10 names kind 20's clump, and dropping kind 10 leaves it untouched.
  for (int32_t list = 0; list < kBuildingPartLists; list++)
    if (buildingShared.partListSource[list] == clump) {
      std::memset(buildingShared.partLists[list], 0, sizeof buildingShared.partLists[list]);
      buildingShared.partListSource[list] = nullptr;
    }
}

// The model has to be read first, since the part list is gathered from the set's first clump.
void readKind(int32_t kind) {
  readModelSet(buildingShared.models[kind], true);
  gatherPartList(kind);
}
void readKinds(int32_t first, int32_t last) {
  for (int32_t kind = first; kind <= last; kind++) readKind(kind);
}
void dropKind(int32_t kind) {
  KvClump** set = buildingShared.models[kind];
  if (!set[0]) return;
  // Must come before dropModelSet: the list is found by the clump's address, and its polygons go
  // with the clump.
  forgetPartList(set[0]);
  dropModelSet(set);
}
// From the last member to the first.
void dropKinds(int32_t first, int32_t last) {
  for (int32_t kind = last; kind >= first; kind--) dropKind(kind);
}

// A loose clump: a flame or an arm, kept alone and out of the scene.
KvClump* readLooseClump() {
  KvClump* set[3];
  readModelSet(set, false);
  return set[0];
}
// Takes the pointer by reference and nulls it, so a second call does nothing. dropModelSet expects
// three entries, so the one clump fills them all.
void dropLooseClump(KvClump*& clump) {
  if (!clump) return;
  KvClump* set[3] = {clump, clump, clump};
  dropModelSet(set);
  clump = nullptr;
}

void loadBridge() { readModelSet(buildingShared.bridge, true); }
void unloadBridge() { dropModelSet(buildingShared.bridge); }

// Arms 0 to 3 belong to the alien turret and 4 to 7 to the base gun, so the two groups can be
// loaded and dropped independently.
void loadAlienTurret() {
  BuildingShared& s = buildingShared;
  readModelSet(s.turretModels[kTurretAlien], true);
  for (int32_t arm = 0; arm < 4; arm++) s.turretArms[arm] = readLooseClump();
}
void unloadAlienTurret() {
  BuildingShared& s = buildingShared;
  for (int32_t arm = 3; arm >= 0; arm--) dropLooseClump(s.turretArms[arm]);
  dropModelSet(s.turretModels[kTurretAlien]);
}

void loadVolcano() { readModelSet(buildingShared.volcano, true); }
void unloadVolcano() { dropModelSet(buildingShared.volcano); }

// The order of the reads is the order of the data: the hoop, the rubble, the eight flames, then
// the flame texture. The hoop texture is looked up by name after the hoop model has been read.
void loadHoopGroup() {
  BuildingShared& s = buildingShared;
  readKind(kKindHoop);
  s.hoopTexture = KvFindNamedTexture("hoop");
  readModelSet(s.rubble, true);
  for (KvClump*& flame : s.flames) flame = readLooseClump();
  s.flameTexture = KvReadTexture("FLAME");
  s.fireRaster = nullptr;
  KvRaster* raster = s.flameTexture ? KvGetTextureRaster(s.flameTexture) : nullptr;
  // fireRaster is set when the effect has been accepted into the list, and unloadHoopGroup uses it
  // as the sign that there is one to remove. An effect that is refused still belongs to this
  // function and is destroyed here.
  if (FireEffect* effect = createFireEffect(raster, 0, 0, 128, 128, kFireScheme)) {
    if (addFireEffect(effect))
      s.fireRaster = raster;
    else
      destroyFireEffect(effect);
  }
}
void unloadHoopGroup() {
  BuildingShared& s = buildingShared;
  if (s.fireRaster) removeFireEffect(s.fireRaster);
  s.fireRaster = nullptr;
  for (int32_t f = kFlameClumps - 1; f >= 0; f--) dropLooseClump(s.flames[f]);
  dropModelSet(s.rubble);
  dropKind(kKindHoop);
  s.hoopTexture = nullptr;
  s.flameTexture = nullptr;
}

void loadRigs() { readKinds(kKindRig1, kKindRig4); }
void unloadRigs() { dropKinds(kKindRig1, kKindRig4); }

// A table for the animated kind, kept only when it fits both the buffer
// and the model.
void readAnimatedKind(int32_t kind, float* table, uint32_t capacity, VertexAnimationShape* shape) {
  // The model comes first because its vertex count is handed to readVertexAnimation as the count
  // the table has to fit. Without a clump that count is 0. The shape is zeroed up front and
  // overwritten after a good read, so a failed table leaves frames at 0, which means no animation.
  readKind(kind);
  *shape = VertexAnimationShape{0, 0};
  KvClump* clump = buildingShared.models[kind][0];
  const int32_t vertices = clump ? KvGetClumpNumVertices(clump) : 0;
  VertexAnimationShape read{};
  if (readVertexAnimation(dataStream, table, capacity, uint32_t(vertices > 0 ? vertices : 0),
                          &read) &&
      read.frames > 0 && read.vertices > 0)
    *shape = read;
}

void loadWorld2() {
  BuildingShared& s = buildingShared;
  // The two animated kinds are held back and read after the others, so the data is taken in the
  // order 20 to 23, 25, 26, 28, 29, then 24 and 27. Reading 20 to 29 straight through would take
  // the wrong models.
  for (int32_t kind = 20; kind <= 29; kind++)
    if (kind != kKindWindmill && kind != kKindTree) readKind(kind);
  // The capacity is counted in floats: 6 frames of 28 vertices with 3 coordinates make 504. The
  // tree table holds 8 x 162 x 3 = 3888.
  readAnimatedKind(kKindWindmill, s.windmillTable, uint32_t(std::size(s.windmillTable)),
                   &s.windmillShape);
  readAnimatedKind(kKindTree, s.treeTable, uint32_t(std::size(s.treeTable)), &s.treeShape);
}
void unloadWorld2() {
  dropKinds(20, 29);
  buildingShared.windmillShape = VertexAnimationShape{0, 0};
  buildingShared.treeShape = VertexAnimationShape{0, 0};
}

void loadBase() {
  BuildingShared& s = buildingShared;
  readModelSet(s.turretModels[kTurretBaseGun], true);
  s.turretArms[4] = readLooseClump();
  s.turretArms[5] = readLooseClump();
  // The base gun has two arm clumps for four slots: 6 and 7 are second names for 4 and 5 and own
  // nothing.
  s.turretArms[6] = s.turretArms[4];
  s.turretArms[7] = s.turretArms[5];
  readKinds(kKindBaseAerial, kKindBaseCorner);
}
void unloadBase() {
  BuildingShared& s = buildingShared;
  dropKinds(kKindBaseAerial, kKindBaseCorner);
  // The second names are cleared without a drop; dropping them as well would destroy the clumps of
  // slots 4 and 5 twice.
  s.turretArms[6] = s.turretArms[7] = nullptr;
  dropLooseClump(s.turretArms[5]);
  dropLooseClump(s.turretArms[4]);
  dropModelSet(s.turretModels[kTurretBaseGun]);
}

void loadWorld7() {
  BuildingShared& s = buildingShared;
  readKinds(kKindShipHoop, kKindMetLast);
  s.factTexture = KvFindNamedTexture("fact");
  s.badhoopTexture = KvFindNamedTexture("badhoop");
  if (s.factTexture) addAnimatedTexture(s.factTexture);
  if (s.badhoopTexture) addAnimatedTexture(s.badhoopTexture);
}
void unloadWorld7() {
  BuildingShared& s = buildingShared;
  // The textures leave the animation list before the models are dropped, the reverse of the order
  // in loadWorld7.
  if (s.factTexture) removeAnimatedTexture(s.factTexture);
  if (s.badhoopTexture) removeAnimatedTexture(s.badhoopTexture);
  s.factTexture = s.badhoopTexture = nullptr;
  dropKinds(kKindShipHoop, kKindMetLast);
}

// One row of the loader. The word says which of the two wanted words the bit is tested in, which
// matters because bits repeat: 1u << 3 is the volcano in word 0 and world 1 in word 1.
struct BuildingGroup {
  int32_t word;
  uint32_t bit;
  int32_t steps;
  void (*load)();
  void (*unload)();
};

// In stream order, each after its marker.
const BuildingGroup kGroups[kBuildingGroups] = {
    {0, kBuildingContentBridge, 1, loadBridge, unloadBridge},
    {0, kBuildingContentTurret, 1, loadAlienTurret, unloadAlienTurret},
    {0, kBuildingContentVolcano, 1, loadVolcano, unloadVolcano},
    {0, kBuildingContentHoop, 9, loadHoopGroup, unloadHoopGroup},
    {1, kBuildingContentWorld1, 10, [] { readKinds(10, 19); }, [] { dropKinds(10, 19); }},
    {1, kBuildingContentRigs, 2, loadRigs, unloadRigs},
    {1, kBuildingContentWorld2, 10, loadWorld2, unloadWorld2},
    {1, kBuildingContentWorld3, 6, [] { readKinds(30, 35); }, [] { dropKinds(30, 35); }},
    {1, kBuildingContentWorld4, 5, [] { readKinds(40, 44); }, [] { dropKinds(40, 44); }},
    {1, kBuildingContentWorld5, 6, [] { readKinds(50, 55); }, [] { dropKinds(50, 55); }},
    {1, kBuildingContentWorld6, 5, [] { readKinds(60, 64); }, [] { dropKinds(60, 64); }},
    {1, kBuildingContentBase, 7, loadBase, unloadBase},
    {1, kBuildingContentWorld7, 10, loadWorld7, unloadWorld7},
};

// Nulls the pointers and destroys nothing; models are given back by the unload functions. The two
// vertex tables keep their old numbers, which do no harm because a shape with 0 frames marks them
// as absent.
void clearShared() {
  BuildingShared& s = buildingShared;
  std::memset(s.models, 0, sizeof s.models);
  std::memset(s.turretModels, 0, sizeof s.turretModels);
  std::memset(s.turretArms, 0, sizeof s.turretArms);
  std::memset(s.bridge, 0, sizeof s.bridge);
  std::memset(s.volcano, 0, sizeof s.volcano);
  std::memset(s.rubble, 0, sizeof s.rubble);
  std::memset(s.flames, 0, sizeof s.flames);
  std::memset(s.partLists, 0, sizeof s.partLists);
  std::memset(s.partListSource, 0, sizeof s.partListSource);
  s.windmillShape = s.treeShape = VertexAnimationShape{0, 0};
  s.hoopTexture = s.flameTexture = s.factTexture = s.badhoopTexture = nullptr;
  s.fireRaster = nullptr;
}

// The count is zeroed along with the pointer so that no reader walks freed shapes. Freeing null is
// allowed, so a record without shapes may pass through here.
void freeShapes(BuildingObject* b) {
  std::free(b->shapes);
  b->shapes = nullptr;
  b->shapeCount = 0;
}

void destroyBarrel(BuildingObject* b) {
  if (b->barrelFrame) KvDestroyMatrix(b->barrelFrame);
  b->barrelFrame = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Kinds and type names
// ---------------------------------------------------------------------------

const BuildingTypeName* findBuildingTypeName(const char* name) {
  // A null name counts as no match, so fillBuilding then keeps its defaults.
  if (!name) return nullptr;
  for (const BuildingTypeName& row : kTypeNames)
    if (matches(name, row)) return &row;
  return nullptr;
}

void fillBuilding(GameObject* building, const char* typeName, float x, float z, float heading) {
  if (!isBuildingRecord(building)) return;
  BuildingObject* b = asBuilding(building);
  // Until placement the box fields carry the position, height code and heading. They and the plain
  // type code are set before the lookup, so an unknown name still gives a plain building with
  // height code -4, while its kind and strength stay as they were.
  b->boxMin = KvV3d{x, kDefaultHeightCode, z};
  b->boxMax.y = heading;
  building->typeCode = kPlain;
  const BuildingTypeName* row = findBuildingTypeName(typeName);
  if (!row) return;
  building->typeCode = row->typeCode;
  int32_t kind = row->kind;
  if (kind == kRopeEndKind || kind == kRopeKind) kind = ropeKind(kind);
  if (kind != kKeepKind) building->kind = uint32_t(kind);
  b->strength = row->strength;
  b->boxMin.y = row->heightCode;
  if (row->typeCode == kPlain && (row->kind == kKindHoop || row->kind == kKindShipHoop)) {
    const KvV3d at{x, kDefaultHeightCode, z};
    // Both sorts of hoop are entered in the hoop list at the default height code, before the real
    // height is known. The returned number becomes the record's order.
    b->order = uint32_t(appendHoop(building, &at));
    if (row->kind == kKindHoop) {
      // The level hoop's height code of 0.0 is replaced by a literal height, the terrain plus
      // kHoopLift: ground at 1.5 gives 1.75. A ship hoop keeps its 4.0.
      KvV3d ground{x, 0.0f, z};
      snapToTerrain(&ground);
      b->boxMin.y = float(double(ground.y) + kHoopLift);
    }
  }
  // Each drifting piece gets its own literal height in place of the table's 0.0: a random value of
  // 0.5 gives 3.0.
  if (isMetName(row)) b->boxMin.y = float(2.0 + 2.0 * double(randomUnit()));
  if (row->typeCode == kTurret && row->kind == kTurretBaseGun) {
    const int32_t index = int32_t(b - buildings);
    // The gun is tied to the records right after it in the pool: a gun in record 10 names records
    // 11 to 14. The level description therefore has to list those four directly after their gun.
    b->dependants = buildingRecord(index + 1);
    b->dependantCount = kBaseGunDependants;
  }
}

// ---------------------------------------------------------------------------
// The models
// ---------------------------------------------------------------------------

int32_t loadBuildingAssets(const uint32_t wanted[2], int32_t pass) {
  for (const BuildingGroup& g : kGroups) {
    // In pass 1 the marker is stepped over for every group, wanted or not, which keeps the reading
    // position in step with the data.
    if (pass == 1) stepOverGeometryMarker();
    runContentGroup(wanted, pass, g.bit, g.steps, g.load, g.unload, 0, g.word);
  }
  return 1;
}

KvClump** buildingModelFor(const GameObject* building) {
  if (!building) return nullptr;
  BuildingShared& s = buildingShared;
  const uint32_t state = building->state;
  // The state is tested before the type, so a wrecked building of any type shows the same rubble.
  // From kLastLevel on there is no rubble and the record shows nothing.
  if (state == kBuildingCollapsing || state == kBuildingDestroyed)
    return currentLevel >= kLastLevel ? nullptr : s.rubble;
  switch (building->typeCode) {
    case kTypeBuilding:
    case kTypeM7met:
      // The kind is unsigned, so this one comparison also refuses a negative number that was
      // stored in it.
      return building->kind < uint32_t(kBuildingKinds) ? s.models[building->kind] : nullptr;
    case kTypeTurret:
      return building->kind < uint32_t(kTurretKinds) ? s.turretModels[building->kind] : nullptr;
    case kTypeVolcano:
      return s.volcano;
    case kTypeBridge:
      return s.bridge;
    default:
      return nullptr;
  }
}

// Kinds 10 to 79 get a shared list, which holds the polygons of the kind last read into it and not
// necessarily those of the kind asked for.
KvPolygon** buildingPartList(int32_t kind) {
  const int32_t list = partListIndex(kind);
  return list < 0 ? nullptr : buildingShared.partLists[list];
}

// ---------------------------------------------------------------------------
// The pool
// ---------------------------------------------------------------------------

GameObject* buildingRecord(int32_t index) {
  if (index < 0 || index >= int32_t(kBuildingRecords)) return nullptr;
  return &buildings[index].object;
}

void initBuildingObject(GameObject* building) {
  BuildingObject* b = asBuilding(building);
  // A record counts once however often the pools are initialised: its
  // frame says it is in.
  if (!building->frame && enterFamilyShare(&buildingShare)) clearShared();
  if (!building->frame) building->frame = KvCreateMatrix();
  if (!b->inverseFrame) b->inverseFrame = KvCreateMatrix();
  building->setBehaviour = nullptr;
  building->setState = setBuildingState;
  building->think = buildingThink;
  building->reset = resetBuilding;
  building->release = releaseBuilding;
  building->kill = killBuilding;
  building->preRender = buildingPreRender;
  building->postRender = buildingPostRender;
  b->drawFlags = 0;
  std::memset(b->skirt, 0, sizeof b->skirt);
  // Safe to repeat on a record in use: the shapes are freed before their pointer is lost, and
  // existing matrices are kept.
  freeShapes(b);
}

void resetBuilding(GameObject* building) {
  BuildingObject* b = asBuilding(building);
  // Unlinking needs the cell and its neighbour links, so those are cleared afterwards.
  unlinkObjectFromCell(building->cell, building);
  building->cellNext = building->cellPrev = nullptr;
  building->cell = nullptr;
  building->drawNext = nullptr;
  building->speed = 0.0f;
  building->lod = 0;
  building->scoreValue = 0;
  building->lodScale = kDefaultLodScale;
  building->typeCode = kPlain;
  // The free state is what findFreeBuilding looks for. The two matrices made by initBuildingObject
  // stay with the record for its next use.
  building->state = kBuildingFree;
  b->strength = kDefaultStrength;
  b->drawFlags = 0;
  b->collapseCount = 0;
  // A start between 0 and 15 spreads the first shots or eruptions of different records over 16
  // frames.
  b->countdown = bsdRandom() & 15;
  freeShapes(b);
  b->order = 0;
  b->dependantCount = 0;
  destroyBarrel(b);
  b->drawList = nullptr;
  building->preRender = buildingPreRender;
  building->postRender = buildingPostRender;
}

void releaseBuilding(GameObject* building) {
  BuildingObject* b = asBuilding(building);
  unlinkObjectFromCell(building->cell, building);
  // Noted before the frame is destroyed, because the frame is the sign that this record was
  // counted. A second release finds no frame and does not leave the share again.
  const bool counted = building->frame != nullptr;
  if (building->frame) KvDestroyMatrix(building->frame);
  building->frame = nullptr;
  if (b->inverseFrame) KvDestroyMatrix(b->inverseFrame);
  b->inverseFrame = nullptr;
  destroyBarrel(b);
  freeShapes(b);
  if (counted && leaveFamilyShare(&buildingShare)) clearShared();
}

// The record is not claimed by this search: until the caller changes its state, another call
// returns the same one.
GameObject* findFreeBuilding() {
  for (BuildingObject& b : buildings)
    if (b.object.state == kBuildingFree) return &b.object;
  return nullptr;
}

int32_t buildingSolid(GameObject* building, BuildingSolid* out) {
  // The type test comes on top of the pool test, so a record whose type code has none of the
  // building bits is refused.
  if (!isBuildingRecord(building) || !out || !(building->typeCode & kTypeBuildings)) return 0;
  BuildingObject* b = asBuilding(building);
  *out = BuildingSolid{b->boxMin,     b->boxMax,        b->shapes,
                       b->shapeCount, &b->touchedShape, b->inverseFrame};
  return 1;
}

int32_t buildingHitFields(GameObject* object, HitFields* out) {
  if (!isBuildingRecord(object) || !out) return 0;
  BuildingObject* b = asBuilding(object);
  *out = HitFields{};
  // Points at the record's own strength, so what the hit code takes from the counter is taken from
  // the building directly.
  out->counter = &b->strength;
  out->partLists = 1;
  out->targetTime = &b->targetTime;
  return 1;
}

GameObject* buildingCarrierOf(GameObject* object) {
  // A building has no carrier itself, so carriers do not nest.
  if (!object || isBuildingRecord(object)) return nullptr;
  GameObject* under = object->groundObject;
  // groundObject may still name a record that has since been reset, so a free one is refused.
  if (!isBuildingRecord(under) || under->state == kBuildingFree) return nullptr;
  return under;
}

GameObject** buildingAttachmentList(GameObject* carrier) {
  // Returns the address of the list head and not the head itself, so the caller can link an object
  // in at the front.
  return isBuildingRecord(carrier) ? &asBuilding(carrier)->drawList : nullptr;
}
