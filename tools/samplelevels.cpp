// The sample world's level descriptions, laid out on each level's land.
#include "tools/samplelevels.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "tools/sampleart.h"
#include "tools/sampleterrain.h"
#include "world/leveltable.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

bool wants(int32_t level, int32_t word, int32_t bit) {
  const LevelInfo* info = levelInfo(level);
  return info && ((info->content[word] >> bit) & 1u) != 0;
}

SamplePoint at(const SamplePoint& c, double dx, double dz) {
  return {wrapCoordinate(c[0] + dx), wrapCoordinate(c[1] + dz)};
}

// Distance from a point to the segment a..b, the shorter way round.
double segmentDistance(const SamplePoint& p, const SamplePoint& a, const SamplePoint& b) {
  const double bx = shorterDifference(b[0] - a[0]), bz = shorterDifference(b[1] - a[1]);
  const double px = shorterDifference(p[0] - a[0]), pz = shorterDifference(p[1] - a[1]);
  const double length = bx * bx + bz * bz;
  const double t = length > 0 ? std::clamp((px * bx + pz * bz) / length, 0.0, 1.0) : 0.0;
  const double dx = px - t * bx, dz = pz - t * bz;
  return std::sqrt(dx * dx + dz * dz);
}

// Where things go: free land of the level, found by a fixed search so that
// the same description comes out every run.
struct Layout {
  const SampleLand& land;
  int32_t level;
  struct Taken {
    SamplePoint p;
    double r;
  };
  std::vector<Taken> taken;
  // Road segments of the villages, kept clear of buildings.
  std::vector<std::pair<SamplePoint, SamplePoint>> roads;
  std::string fault;

  struct Want {
    double radius = 0.7;      // room it takes
    double clearance = 0.45;  // land all round it
    double spread = 0.6;      // steepest cell it may stand on
    bool inVillage = false;   // may it stand on a village's ground
    bool onRoad = false;      // may it stand on a road
    uint8_t kind = 0;         // the surface kind it stands on
  };

  // The last level's ground is all of the deadly kind: there it is the
  // ground everything stands on.
  uint8_t groundKind(uint8_t kind) const { return kind == 0 && level >= kLastLevel ? 3 : kind; }

  bool fits(const SamplePoint& p, const Want& w) const {
    const double offsets[5][2] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& o : offsets)
      if (landKind(land, p[0] + o[0] * w.clearance, p[1] + o[1] * w.clearance) !=
          groundKind(w.kind))
        return false;
    if (w.kind == 0 && landSpread(land, p[0], p[1]) > w.spread) return false;
    for (const Taken& t : taken)
      if (wrappedDistance(t.p, p) < t.r + w.radius) return false;
    if (!w.inVillage)
      for (const SamplePoint& v : land.villages)
        if (wrappedDistance(v, p) < kVillageRadius + w.radius) return false;
    if (!w.onRoad)
      for (const auto& [a, b] : roads)
        if (segmentDistance(p, a, b) < 0.35 + w.radius * 0.5) return false;
    return true;
  }

  // The first fitting point on rings about a centre, from rMin out to rMax.
  std::optional<SamplePoint> find(const SamplePoint& centre, double rMin, double rMax,
                                  const Want& w, uint32_t seed) const {
    for (double r = rMin; r <= rMax + 1e-9; r += 0.5) {
      const int32_t steps = std::max(8, int32_t(2 * kPi * r / 0.6));
      const double start = double(sampleHash(int32_t(r * 2), int32_t(seed), 77) & 0xFFF) / 4096.0;
      for (int32_t k = 0; k < steps; k++) {
        const double a = 2 * kPi * (start + double(k) / steps);
        const SamplePoint p = at(centre, r * std::cos(a), r * std::sin(a));
        if (fits(p, w)) return p;
      }
    }
    return std::nullopt;
  }

  // find, the point taken; a fault when there is none.
  std::optional<SamplePoint> place(const char* what, const SamplePoint& centre, double rMin,
                                   double rMax, const Want& w, uint32_t seed) {
    const std::optional<SamplePoint> p = find(centre, rMin, rMax, w, seed);
    if (p)
      taken.push_back({*p, w.radius});
    else if (fault.empty())
      fault = std::string("no room for ") + what + " on level " + std::to_string(level);
    return p;
  }
};

PathPointText pathPoint(const SamplePoint& p, double speed = 1.0, int32_t mark = 0) {
  PathPointText point;
  point.x = p[0];
  point.z = p[1];
  point.speed = speed;
  point.mark = mark;
  return point;
}

// ---------------------------------------------------------------------------
// Worlds
// ---------------------------------------------------------------------------

struct WorldStyle {
  const char* flyer;    // workertype
  const char* soldier;  // soldiertype
  std::vector<const char*> villageBuildings;
  std::vector<const char*> wildBuildings;
  std::vector<const char*> items;      // placed collectables, by the villages
  std::vector<std::string> generated;  // gencollects
};

const WorldStyle& worldStyle(int32_t level) {
  static const WorldStyle styles[7] = {
      {"pter",
       "pter",
       {"m1bighut", "m1hut", "m1shed", "m1tower", "m1flat", "m1town"},
       {"m1rock12", "m1rock13", "m1rock7", "m1rock2"},
       {"health", "shield", "plasma", "fuel"},
       {"health", "shield", "plasma", "fuel"}},
      {"wasp",
       "wasp",
       {"m2build", "m2edge", "m2tower", "m2town", "m2win"},
       {"m2rock11", "m2rock9", "m2tree", "m2tree", "m2rock11", "m2tree"},
       {"health", "shield", "sonic", "fuel", "rtron", "glider"},
       {"health", "shield", "sonic", "fuel"}},
      {"bat",
       "bat",
       {"m3bighut", "m3hut", "m3tower", "m3town", "m3twin", "pump"},
       {},
       {"health", "shield", "multim", "fuel", "bridge", "atron"},
       {"health", "shield", "multim", "fuel", "atron"}},
      {"mosq",
       "mosq",
       {"m4pyra", "m4arm", "m4pyica", "m4tow", "m4pyra2"},
       {},
       {"health", "shield", "scatter", "fuel", "turret", "mine", "allmap"},
       {"health", "shield", "scatter", "mine", "fuel"}},
      {"eagle",
       "eagle",
       {"m5rock1", "m5rock7", "m5rock14", "m5rock15"},
       {"m5rock14", "m5rock1", "m5rock15", "m5rock7", "m5rock1", "m5rock14"},
       {"health", "shield", "cannon", "fuel", "freeze", "gate"},
       {"health", "shield", "cannon", "freeze", "fuel"}},
      {"dragon",
       "dragon",
       {"m6bunk", "m6gen", "m6smatow", "m6tow", "m6bunk"},
       {},
       {"health", "shield", "special", "fuel", "serum", "save"},
       {"health", "shield", "special", "fuel", "rtron"}},
      {"dragon",
       "fighter",
       {},
       {},
       {"health", "shield", "special", "homingm"},
       {"health", "shield", "special", "homingm"}},
  };
  return styles[std::clamp(level / 3, 0, 6)];
}

// ---------------------------------------------------------------------------
// Villages: road graphs, tribes and buildings
// ---------------------------------------------------------------------------

NodeText node(const SamplePoint& p, double radius, std::initializer_list<int32_t> links) {
  NodeText n;
  n.x = p[0];
  n.z = p[1];
  n.radius = radius;
  int32_t k = 0;
  for (int32_t l : links) n.links[k++] = l;
  return n;
}

// A village's road graph in one of three shapes: a square about a centre,
// a street with a lane, or a grid of three by three.
CityText villageRoads(const SamplePoint& c, int32_t shape) {
  CityText city;
  if (shape == 0) {
    city.nodes.push_back(node(c, 0.8, {1, 2, 3, 4}));
    for (int32_t k = 0; k < 4; k++) {
      const double a = kPi / 2 * k;
      city.nodes.push_back(node(at(c, 2.2 * std::cos(a), 2.2 * std::sin(a)), 0.6,
                                {0, 1 + (k + 3) % 4, 1 + (k + 1) % 4}));
    }
  } else if (shape == 1) {
    const double street[5][2] = {{-2.4, 0}, {-0.8, 0}, {0.8, 0}, {2.4, 0}, {-0.8, 2.0}};
    const int32_t links[5][3] = {{1, -1, -1}, {0, 2, 4}, {1, 3, -1}, {2, -1, -1}, {1, -1, -1}};
    for (int32_t k = 0; k < 5; k++)
      city.nodes.push_back(
          node(at(c, street[k][1], street[k][0]), 0.6, {links[k][0], links[k][1], links[k][2]}));
  } else {
    for (int32_t j = 0; j < 3; j++)
      for (int32_t i = 0; i < 3; i++) {
        const int32_t k = j * 3 + i;
        city.nodes.push_back(
            node(at(c, (i - 1) * 1.5, (j - 1) * 1.5), i == 1 && j == 1 ? 0.8 : 0.6,
                 {i > 0 ? k - 1 : -1, i < 2 ? k + 1 : -1, j > 0 ? k - 3 : -1, j < 2 ? k + 3 : -1}));
      }
  }
  return city;
}

void addRoads(Layout& layout, const CityText& city) {
  for (size_t n = 0; n < city.nodes.size(); n++)
    for (int32_t link : city.nodes[n].links)
      if (link > int32_t(n))
        layout.roads.push_back({{city.nodes[n].x, city.nodes[n].z},
                                {city.nodes[size_t(link)].x, city.nodes[size_t(link)].z}});
}

// Humans of the tribes by difficulty: workers and fighters.
void addTribes(LevelText& l, const std::vector<SamplePoint>& villages, int32_t difficulty) {
  static const int32_t kRatios[3][3][2] = {
      {{4, 2}, {3, 1}, {3, 1}}, {{5, 2}, {4, 2}, {4, 1}}, {{6, 3}, {5, 3}, {5, 2}}};
  int32_t total = 0;
  for (size_t v = 0; v < villages.size(); v++) {
    TribeText tribe;
    tribe.homeCity = int32_t(v) + 1;
    const SamplePoint beacon = at(villages[v], 0.8, v == 1 ? -0.8 : 0.8);
    tribe.beaconX = beacon[0];
    tribe.beaconZ = beacon[1];
    tribe.ratioA = kRatios[difficulty][std::min<size_t>(v, 2)][0];
    tribe.ratioB = kRatios[difficulty][std::min<size_t>(v, 2)][1];
    total += tribe.ratioA + tribe.ratioB;
    l.tribes.push_back(tribe);
  }
  // The share of the humans to bring home grows with the difficulty.
  l.minSave = int32_t(total * (0.4 + 0.1 * difficulty) + 0.5);
}

void addBuilding(LevelText& l, const char* type, const SamplePoint& p, double heading) {
  l.buildings.emplace_back(type, p[0], p[1], heading);
}

// Houses about a village, between its roads.
void addVillageBuildings(LevelText& l, Layout& layout, const SamplePoint& centre, int32_t village,
                         int32_t count) {
  const std::vector<const char*>& types = worldStyle(layout.level).villageBuildings;
  if (types.empty()) return;
  Layout::Want w;
  w.inVillage = true;
  w.radius = 0.55;
  w.spread = 0.5;
  for (int32_t k = 0; k < count; k++) {
    const char* type = types[size_t(village + k) % types.size()];
    const std::optional<SamplePoint> p =
        layout.place(type, centre, 1.0, 4.0, w, uint32_t(k * 7 + village));
    if (p) addBuilding(l, type, *p, double((k * 35 + village * 20) % 360));
  }
}

// ---------------------------------------------------------------------------
// Special buildings
// ---------------------------------------------------------------------------

// A row of rope pieces over a gap of water or lava next to a point: the
// shortest straight run of cells along x or z with land at both ends.
void addRopeBridge(LevelText& l, Layout& layout, const SamplePoint& near) {
  const int32_t cx = int32_t(std::floor(near[0])), cz = int32_t(std::floor(near[1]));
  struct Run {
    int32_t from, to;  // the two end cells along the axis
    bool alongX;
  };
  std::optional<Run> best;
  for (int32_t axis = 0; axis < 2; axis++) {
    const bool alongX = axis == 0;
    auto kindAt = [&](int32_t s) {
      const int32_t x = alongX ? cx + s : cx, z = alongX ? cz : cz + s;
      return layout.land.terrain.kinds[z & 63][x & 63];
    };
    if (kindAt(0) == 0) continue;
    int32_t lo = 0, hi = 0;
    while (lo > -8 && kindAt(lo) != 0) lo--;
    while (hi < 8 && kindAt(hi) != 0) hi++;
    if (kindAt(lo) != 0 || kindAt(hi) != 0) continue;
    if (!best || hi - lo < best->to - best->from) best = Run{lo, hi, alongX};
  }
  if (!best) {
    if (layout.fault.empty())
      layout.fault = "no gap for a rope bridge on level " + std::to_string(layout.level);
    return;
  }
  for (int32_t s = best->from; s <= best->to; s++) {
    const SamplePoint p = {wrapCoordinate((best->alongX ? cx + s : cx) + 0.5),
                           wrapCoordinate((best->alongX ? cz : cz + s) + 0.5)};
    const bool end = s == best->from || s == best->to;
    // An end's deck rises towards its local -x: turned to face the span.
    const double heading =
        best->alongX ? (s == best->from ? 180 : 0) : (s == best->from ? 90 : 270);
    addBuilding(l, end ? "ropeend" : "rope", p, end ? heading : best->alongX ? 90 : 0);
    layout.taken.push_back({p, 0.5});
  }
}

// The alien base: its gun, then the four buildings the gun depends on, the
// centre in the middle with what it hides.
void addAlienBase(LevelText& l, Layout& layout, int32_t difficulty) {
  const SampleRect& r = layout.land.base;
  const SamplePoint centre = {(r.x0 + r.x1) / 2.0, (r.z0 + r.z1) / 2.0};
  const double ground = landHeight(layout.land, centre[0], centre[1]);
  const SamplePoint corners[4] = {at(centre, -1.6, -1.6), at(centre, 1.6, -1.6),
                                  at(centre, 1.6, 1.6), at(centre, -1.6, 1.6)};
  addBuilding(l, "basgun", corners[0], 45);
  addBuilding(l, "basarial", corners[1], 0);
  addBuilding(l, "basalion", corners[2], 90);
  BuildingText core = alienBaseCentre(centre[0], centre[1], {r.x0, r.z0, r.x1, r.z1},
                                      2 + difficulty, (ground + 0.3) / 4.0);
  // What the base hides: the parts of the bomb on the levels that need them.
  const char* hidden = layout.level == 15 ? "nukedet" : layout.level == 16 ? "nukepower" : "shield";
  core.concealed.push_back({hidden, 0, centre[0] + 0.5, centre[1]});
  core.concealed.push_back({"health", 60, centre[0] - 0.5, centre[1]});
  l.buildings.push_back(core);
  addBuilding(l, "bascor", corners[3], 180);
  for (const SamplePoint& p : corners) layout.taken.push_back({p, 1.0});
  layout.taken.push_back({centre, 1.2});
  for (const SamplePoint& p : corners)
    if (landKind(layout.land, p[0], p[1]) != 0 && layout.fault.empty())
      layout.fault = "the alien base of level " + std::to_string(layout.level) + " off the land";
}

// The last world: the mothership, its hoops and the drifting pieces.
void addLastWorld(LevelText& l, Layout& layout, int32_t difficulty) {
  const SamplePoint c = {32, 32};
  addBuilding(l, "m7back", c, 90);
  addBuilding(l, "m7end", at(c, -3.0, 0), 90);
  addBuilding(l, "m7wingl", at(c, 0.5, -2.5), 90);
  addBuilding(l, "m7wingr", at(c, 0.5, 2.5), 90);
  layout.taken.push_back({c, 4.0});
  for (int32_t k = 0; k < 5; k++) {
    const SamplePoint p = at(c, 8.0 + 3.0 * k, 2.0 * std::sin(k * 1.3));
    addBuilding(l, "m7hoop", p, 90);
    layout.taken.push_back({p, 0.8});
  }
  static const char* const pieces[5] = {"m7met1", "m7met2", "m7met3", "m7met4", "m7met5"};
  for (int32_t k = 0; k < 8 + 3 * difficulty; k++) {
    const double a = 2 * kPi * k / (8 + 3 * difficulty) + 0.4;
    const double r = 11 + 6 * double(sampleHash(k, difficulty, 701) & 0xFF) / 255.0;
    addBuilding(l, pieces[k % 5], at(c, r * std::cos(a), r * std::sin(a)), k * 47 % 360);
  }
}

// ---------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------

// A factory ship's round over the villages and the landmark, its points kept
// off the world's seams.
PathText shipPath(const SampleLand& land, int32_t ship) {
  PathText path;
  std::vector<SamplePoint> stops = land.villages;
  stops.push_back(land.landmark);
  if (stops.size() < 3) stops = {{14, 14}, {50, 18}, {46, 50}, {16, 46}};
  // Round the world's middle, so the round does not cross itself.
  std::sort(stops.begin(), stops.end(), [](const SamplePoint& a, const SamplePoint& b) {
    return std::atan2(a[1] - 32, a[0] - 32) < std::atan2(b[1] - 32, b[0] - 32);
  });
  std::rotate(stops.begin(), stops.begin() + (ship % int32_t(stops.size())), stops.end());
  for (const SamplePoint& s : stops) {
    const SamplePoint p = {std::clamp(s[0] + 1.5 * ship, 3.0, 61.0),
                           std::clamp(s[1] - 1.5 * ship, 3.0, 61.0)};
    path.points.push_back(pathPoint(p));
  }
  return path;
}

// A pack's walk round a village, its points on land.
PathText packPath(Layout& layout, const SamplePoint& village, uint32_t seed) {
  PathText path;
  path.loop = true;
  Layout::Want w;
  w.radius = 0;
  w.clearance = 0.3;
  w.spread = 1.0;
  w.inVillage = true;
  w.onRoad = true;
  for (int32_t k = 0; k < 4; k++) {
    const double a = kPi / 2 * k + 0.3;
    const SamplePoint aim = at(village, 6.5 * std::cos(a), 6.5 * std::sin(a));
    if (const std::optional<SamplePoint> p = layout.find(aim, 0, 4, w, seed + uint32_t(k)))
      path.points.push_back(pathPoint(*p));
  }
  if (path.points.empty()) path.points.push_back(pathPoint(village));
  return path;
}

// ---------------------------------------------------------------------------
// The description
// ---------------------------------------------------------------------------

StartText startAt(const SamplePoint& p, double angle) {
  StartText s;
  s.x = p[0];
  s.z = p[1];
  s.angle = angle;
  return s;
}

void addStarts(LevelText& l, Layout& layout) {
  const SampleLand& land = layout.land;
  Layout::Want w;
  w.radius = 0.5;
  w.clearance = 0.5;
  w.spread = 0.5;
  w.inVillage = true;
  w.onRoad = true;
  auto add = [&](const SamplePoint& p, const SamplePoint& facing) {
    l.starts.push_back(startAt(p, headingTowards(p[0], p[1], facing[0], facing[1])));
    layout.taken.push_back({p, 0.5});
  };
  if (land.level < 3) {
    // The fjord's: north of the first village, turned a little each.
    for (int32_t k = 0; k < 3; k++) {
      const SamplePoint p = at(land.villages[0], -1.0 + k, 3.6);
      l.starts.push_back(startAt(p, 180 - 15 * (k - 1)));
      layout.taken.push_back({p, 0.5});
    }
  } else if (land.level == kLastLevel) {
    for (int32_t k = 0; k < 10; k++) {
      const double a = 2 * kPi * k / 10 + kPi;
      const SamplePoint p = at({32, 32}, 21 * std::cos(a), 21 * std::sin(a));
      add(p, {32, 32});
    }
    return;
  } else {
    // Where the land says, looking at its sight.
    Layout::Want first = w;
    first.inVillage = false;
    first.spread = 0.8;
    if (const std::optional<SamplePoint> p =
            layout.place("the first start", land.stand, 0, 4, first, 3))
      add(*p, land.sight);
  }
  // The rest about the villages, then in the open, facing the villages.
  for (int32_t k = 0; int32_t(l.starts.size()) < 10 && k < 12; k++) {
    const SamplePoint& v = land.villages[size_t(k) % land.villages.size()];
    const double a = 2 * kPi * (k * 0.37 + 0.1);
    const double r = k < int32_t(land.villages.size()) * 2 ? 3.3 : 7.5;
    const SamplePoint aim = at(v, r * std::cos(a), r * std::sin(a));
    Layout::Want open = w;
    open.inVillage = r < 5;
    if (const std::optional<SamplePoint> p = layout.find(aim, 0, 3, open, uint32_t(40 + k))) {
      l.starts.push_back(startAt(*p, headingTowards((*p)[0], (*p)[1], v[0], v[1])));
      layout.taken.push_back({*p, 0.5});
    }
  }
}

// What the humans use by their villages. On level 1: a turret beside the
// village whose tribe has the most fighters (the first of equals), for a
// fighter to arm itself with; a serum by each village; and two more items
// for the workers on dry land inside each beacon's area, where a worker at
// home looks for work. On the levels that load the human under a glider: a
// glider by each village, out from its beacon, for a human on its way home.
void addHumansItems(LevelText& l, Layout& layout) {
  const std::vector<SamplePoint>& villages = layout.land.villages;
  if (l.tribes.size() != villages.size()) return;
  Layout::Want w;
  w.radius = 0.3;
  w.spread = 0.8;
  w.inVillage = true;
  auto lay = [&](const char* type, const SamplePoint& centre, double rMin, double rMax,
                 uint32_t seed) {
    if (const std::optional<SamplePoint> p = layout.place(type, centre, rMin, rMax, w, seed))
      l.collectables.push_back({type, -1.0, (*p)[0], (*p)[1]});
  };
  auto beacon = [&](size_t t) { return SamplePoint{l.tribes[t].beaconX, l.tribes[t].beaconZ}; };
  if (layout.level == 1) {
    size_t fighters = 0;
    for (size_t t = 1; t < l.tribes.size(); t++)
      if (l.tribes[t].ratioB > l.tribes[fighters].ratioB) fighters = t;
    lay("turret", beacon(fighters), 1.5, 3.0, 400);
    static const char* const gathered[4] = {"health", "plasma", "fuel", "shield"};
    for (size_t v = 0; v < villages.size(); v++) {
      lay("serum", villages[v], 1.5, 3.5, uint32_t(410 + v));
      for (size_t k = 0; k < 2; k++)
        lay(gathered[(2 * v + k) % 4], beacon(v), 3.0, 4.5, uint32_t(420 + 2 * v + k));
    }
  }
  if (wants(layout.level, 0, 16))
    for (size_t v = 0; v < villages.size(); v++)
      lay("glider", villages[v], 3.5, 6.0, uint32_t(440 + v));
}

LevelText describe(int32_t level, int32_t difficulty, std::string& fault) {
  const SampleLand& land = sampleLand(level);
  const WorldStyle& style = worldStyle(level);
  const int32_t world = level / 3;
  const int32_t d = difficulty;
  Layout layout{land, level, {}, {}, {}};
  LevelText l;

  // Villages and tribes.
  for (size_t v = 0; v < land.villages.size(); v++) {
    l.cities.push_back(villageRoads(land.villages[v], int32_t(v + size_t(world)) % 3));
    addRoads(layout, l.cities.back());
    for (const NodeText& n : l.cities.back().nodes)
      if (landKind(land, n.x, n.z) != 0 && fault.empty())
        fault = "a road of level " + std::to_string(level) + " off the land";
  }
  addTribes(l, land.villages, d);
  for (const SamplePoint& v : land.villages) layout.taken.push_back({at(v, 0.8, 0.8), 0.4});

  // The level's settings.
  l.bonusTime = 300 - 60 * d + 30 * world;
  l.initialWaveTime = std::max(10.0, 30 - 7.5 * d - world);
  l.waveTime = 90 - 22.5 * d - 3 * world;
  l.waveSize[0] = 2 + d + world / 3;
  l.waveSize[1] = 1 + d / 2 + world / 4;
  l.pickup = 0.3 + 0.2 * d + 0.02 * world;
  l.idleShoot = 0.05 + 0.05 * d + 0.01 * world;
  l.birdShootRate = std::max(1.0, 4 - d - 0.25 * world);
  l.workerType = style.flyer;
  l.soldierShoot = 0.2 + 0.1 * d + 0.02 * world;
  l.soldierShootRate = std::max(0.75, 3 - 0.75 * d - 0.125 * world);
  l.soldierType = style.soldier;
  l.bossType = "none";
  for (int32_t b = 0; b < 6; b++)
    if (wants(level, 1, 25 + b)) l.bossType = "boss" + std::to_string(b + 1);
  l.generated = style.generated;
  l.turnRates[0] = 0.05 + 0.01 * world;
  l.turnRates[1] = 0.03 + 0.005 * world;
  l.turretShootRates[0] = 3 - (d == 2 ? 1 : 0);
  l.turretShootRates[1] = 2 - (d == 2 ? 1 : 0);
  l.gateExhausted = d == 2 ? 300 : -1;
  l.humanShoot = 60 + 15 * d;
  l.shootGate = d == 2 && world >= 3;
  l.lightning = wants(level, 1, 1) ? 0.02 + 0.01 * d : 0;

  // Rafts sail the river between the villages, stopping by each.
  if (wants(level, 0, 21) && !land.waterway.empty()) {
    PathText path;
    const size_t n = land.waterway.size();
    for (size_t k = 1; k + 1 < n; k++)
      path.points.push_back(pathPoint(at(land.waterway[k], 0, 0.55)));
    for (size_t k = n - 2; k >= 1; k--)
      path.points.push_back(pathPoint(at(land.waterway[k], 0, -0.55)));
    for (const SamplePoint& v : land.villages) {
      size_t nearest = 0;
      for (size_t k = 0; k < path.points.size(); k++)
        if (wrappedDistance({path.points[k].x, path.points[k].z}, v) <
            wrappedDistance({path.points[nearest].x, path.points[nearest].z}, v))
          nearest = k;
      path.points[nearest].mark = 1;
    }
    l.rafts.push_back(path);
    if (d == 2) {
      std::rotate(path.points.begin(), path.points.begin() + long(path.points.size() / 2),
                  path.points.end());
      l.rafts.push_back(path);
    }
  }

  // Factory ships: the first conquers, the others patrol.
  const int32_t ships = level == kLastLevel ? 2 : 1 + d;
  for (int32_t s = 0; s < ships; s++) {
    FactoryShipText ship;
    ship.behaviour = s == 0 && level != kLastLevel ? "conquer" : "patrol";
    if (s == 0 && level < 3) {
      // Down the fjord.
      for (size_t k = 1; k < land.waterway.size(); k += 2)
        ship.path.points.push_back(pathPoint(land.waterway[k]));
    } else {
      ship.path = shipPath(land, s);
    }
    l.factoryShips.push_back(ship);
  }

  // Buildings.
  Layout::Want open;
  open.radius = 0.8;
  if (level == kLastLevel) {
    addLastWorld(l, layout, d);
  } else {
    // The hoops: one by the first village, one out by the landmark.
    if (const std::optional<SamplePoint> p =
            layout.place("a hoop", land.villages[0], 5, 9, open, 11))
      addBuilding(l, "hoop", *p, 45);
    if (const std::optional<SamplePoint> p = layout.place("a hoop", land.landmark, 3, 14, open, 13))
      addBuilding(l, "hoop", *p, 0);
  }
  for (size_t v = 0; v < land.villages.size(); v++)
    addVillageBuildings(l, layout, land.villages[v], int32_t(v), v == 0 ? 5 : 4);
  {
    Layout::Want wild;
    wild.radius = 0.9;
    wild.spread = 1.2;
    for (size_t k = 0; k < style.wildBuildings.size(); k++) {
      const char* type = style.wildBuildings[k];
      if (const std::optional<SamplePoint> p =
              layout.place(type, land.landmark, 1 + 2.0 * double(k), 16, wild, uint32_t(20 + k)))
        addBuilding(l, type, *p, double(k * 40 % 360));
    }
  }
  if (wants(level, 1, 18)) {
    // Oil rigs stand in the water.
    Layout::Want rig;
    rig.kind = 1;
    rig.clearance = 1.0;
    rig.radius = 1.2;
    rig.inVillage = false;
    for (size_t k : {size_t(6), size_t(11)})
      if (const std::optional<SamplePoint> p = layout.place(
              "an oil rig", land.waterway[k % land.waterway.size()], 0, 4, rig, uint32_t(k)))
        addBuilding(l, k == 6 ? "rig1" : "rig4", *p, k == 6 ? 0 : 45);
  }
  if (wants(level, 0, 3)) {
    Layout::Want cone = open;
    cone.radius = 1.5;
    cone.spread = 2.0;
    if (const std::optional<SamplePoint> p =
            layout.place("the volcano", at(land.landmark, -1, 5), 0, 8, cone, 5))
      addBuilding(l, "volcano", *p, 0);
  }
  if (wants(level, 0, 2)) {
    // The bridge over the marsh's channel.
    addBuilding(l, "bridge", land.landmark, 90);
    layout.taken.push_back({land.landmark, 1.5});
  }
  if (world == 1 && wants(level, 1, 4)) addRopeBridge(l, layout, {38.5, land.waterway[9][1]});
  if (world == 4 && wants(level, 1, 7)) {
    // Over a lava river on the volcano's slope.
    for (double r = 7; r < 13; r += 0.5) {
      bool found = false;
      for (int32_t k = 0; k < 64 && !found; k++) {
        const double a = 2 * kPi * k / 64;
        const SamplePoint p = at(land.landmark, r * std::cos(a), r * std::sin(a));
        if (landKind(land, p[0], p[1]) == 3) {
          addRopeBridge(l, layout, p);
          found = true;
        }
      }
      if (found) break;
    }
  }
  if (wants(level, 1, 9) && land.hasBase) addAlienBase(l, layout, d);
  if (world == 5) {
    if (const std::optional<SamplePoint> p =
            layout.place("the lab", land.villages[0], 5, 10, open, 17))
      addBuilding(l, "m6lab", *p, 0);
  }
  if (wants(level, 0, 26)) {
    const SamplePoint around = land.hasBase ? SamplePoint{(land.base.x0 + land.base.x1) / 2.0,
                                                          (land.base.z0 + land.base.z1) / 2.0}
                               : level == kLastLevel ? SamplePoint{32, 32}
                                                     : land.villages.back();
    for (int32_t k = 0; k < 2 + d; k++)
      if (const std::optional<SamplePoint> p =
              layout.place("a turret", around, 5, 12, open, uint32_t(30 + k)))
        addBuilding(l, "turret", *p, k * 90);
  }

  // Spider packs round the villages.
  if (wants(level, 0, 24)) {
    for (int32_t k = 0; k < 1 + d; k++) {
      SpiderPackText pack;
      pack.type = k == 2 ? "speed" : "normal";
      pack.regroupTime = 12 - 2 * d;
      pack.path =
          packPath(layout, land.villages[size_t(k) % land.villages.size()], uint32_t(50 + k));
      const SamplePoint first = {pack.path.points[0].x, pack.path.points[0].z};
      Layout::Want spot;
      spot.radius = 0.15;
      spot.clearance = 0.2;
      spot.spread = 1.0;
      spot.inVillage = true;
      spot.onRoad = true;
      for (int32_t s = 0; s < 3 + d; s++)
        if (const std::optional<SamplePoint> p =
                layout.place("a spider", first, 0.3, 3, spot, uint32_t(60 + 7 * k + s)))
          pack.spiders.push_back({(*p)[0], (*p)[1]});
      l.spiderPacks.push_back(pack);
    }
  }

  // Creatures out in the open, each on land away from the villages.
  auto creatures = [&](std::vector<CreatureText>& list, const char* type, int32_t count,
                       double third, uint32_t seed) {
    Layout::Want w;
    w.radius = 1.0;
    w.spread = 0.9;
    for (int32_t k = 0; k < count; k++) {
      const SamplePoint& v = land.villages[size_t(k) % land.villages.size()];
      if (const std::optional<SamplePoint> p = layout.place(type, v, 8, 22, w, seed + uint32_t(k)))
        list.push_back({type, (*p)[0], (*p)[1], third});
    }
  };
  if (wants(level, 0, 19)) creatures(l.lizards, "lizard", 3 + 2 * d, 1.5, 100);
  if (wants(level, 1, 10)) creatures(l.mammoths, "mammoth", 2 + d, 2.0, 110);
  if (wants(level, 1, 11)) creatures(l.yetis, "yeti", 2 + d, 4.0, 120);
  if (wants(level, 1, 12)) creatures(l.scorpions, "scorpion", 3 + 2 * d, 4.0, 130);
  if (wants(level, 1, 24)) creatures(l.triceratops, "triceratops", 2 + d, 2.0, 140);
  if (wants(level, 1, 2)) {
    Layout::Want w;
    w.radius = 0.5;
    w.spread = 0.35;
    for (int32_t k = 0; k < 2 + d; k++) {
      const SamplePoint& v = land.villages[size_t(k) % land.villages.size()];
      if (const std::optional<SamplePoint> p =
              layout.place("a vehicle", v, 5, 9, w, uint32_t(150 + k)))
        l.vehicles.push_back({(*p)[0], (*p)[1]});
    }
  }

  // Collectables by the villages (one health fewer when it is hard).
  {
    Layout::Want w;
    w.radius = 0.3;
    w.spread = 0.8;
    w.inVillage = true;
    std::vector<const char*> items = style.items;
    if (level == 17) items.push_back("nuke");
    if (level == 5) items.push_back("fueltank");
    if (level == 2) items.push_back("homingm");
    if (d == 2) items.erase(items.begin());
    // The first level of the sequence lays out one of every other kind the
    // description names, every second one coming back 20 seconds after it is
    // taken (the turret and the serums are the humans' below). A glider on a
    // level without the model of a human under a glider lies far out: a
    // human going home takes a glider near its way.
    const size_t placed = items.size();
    if (level == 1)
      for (const char* kind :
           {"sonic", "multim",  "homingm", "scatter",  "cannon",  "mine",     "special",
            "nuke",  "invince", "allmap",  "fueltank", "freeze",  "atron",    "rtron",
            "save",  "gate",    "glider",  "bridge",   "bombdet", "bombpower"})
        items.push_back(kind);
    const SamplePoint centre = land.villages.empty() ? SamplePoint{32, 32} : land.villages[0];
    for (size_t k = 0; k < items.size(); k++) {
      const SamplePoint& v =
          land.villages.empty() ? centre : land.villages[k % land.villages.size()];
      // Out of every village's reach when no human can be shown under it.
      const bool farGlider = std::string(items[k]) == "glider" && !wants(level, 0, 16);
      const double r = level == kLastLevel ? 14 : farGlider ? 10 : 2.6;
      Layout::Want here = w;
      if (farGlider) {
        here.inVillage = false;
        here.radius = 4.5;
      }
      if (const std::optional<SamplePoint> p =
              layout.place(items[k], v, r, r + 5, here, uint32_t(200 + k)))
        l.collectables.push_back({items[k],
                                  k < placed ? 30.0 + 15.0 * double(k % 3) : (k % 2 ? 20.0 : -1.0),
                                  (*p)[0], (*p)[1]});
    }
  }

  addHumansItems(l, layout);

  // Secret areas: flat blocks of three by three cells out in the open, each
  // hiding an item.
  if (level != kLastLevel) {
    int32_t areas = 1 + (d == 2 ? 1 : 0);
    for (int32_t ring = 6; ring < 30 && areas > 0; ring++)
      for (int32_t k = 0; k < 4 * ring && areas > 0; k++) {
        const double a = 2 * kPi * k / (4 * ring);
        const SamplePoint c = at(land.landmark, ring * std::cos(a), ring * std::sin(a));
        const int32_t x0 = int32_t(c[0]), z0 = int32_t(c[1]);
        if (x0 < 1 || z0 < 1 || x0 + 3 > 63 || z0 + 3 > 63) continue;
        bool flat = true;
        for (int32_t z = z0; z < z0 + 3 && flat; z++)
          for (int32_t x = x0; x < x0 + 3 && flat; x++)
            flat =
                landKind(land, x + 0.5, z + 0.5) == 0 && landSpread(land, x + 0.5, z + 0.5) < 0.2;
        const SamplePoint middle = {x0 + 1.5, z0 + 1.5};
        Layout::Want w;
        w.radius = 2.2;
        if (!flat || !layout.fits(middle, w)) continue;
        l.secretAreas.push_back({x0, z0, x0 + 3, z0 + 3});
        layout.taken.push_back({middle, 2.2});
        l.collectables.push_back({d == 2 ? "shield" : "health", 60, middle[0], middle[1]});
        areas--;
      }
  }

  addStarts(l, layout);

  // The waterfall pours down the canyon's wall into the river, two cells
  // wide.
  if (wants(level, 0, 31)) {
    for (int32_t column = 0; column < 2; column++) {
      WaterfallText fall;
      const int32_t x = int32_t(land.landmark[0]) + column;
      int32_t z = int32_t(std::floor(land.landmark[1]));
      while (landKind(land, x + 0.5, z + 0.5) != 0 && z < int32_t(land.landmark[1]) + 8) z++;
      for (int32_t k = 0; k < 4; k++) fall.cells.push_back({x & 63, (z + k) & 63});
      l.waterfalls.push_back(fall);
    }
  }

  if (fault.empty()) fault = layout.fault;
  return l;
}

}  // namespace

double headingTowards(double fromX, double fromZ, double toX, double toZ) {
  const double dx = shorterDifference(toX - fromX), dz = shorterDifference(toZ - fromZ);
  double a = std::atan2(dx, dz) * 180.0 / kPi;
  if (a < 0) a += 360;
  return a;
}

LevelText sampleLevelText(int32_t level, int32_t difficulty) {
  std::string fault;
  return describe(level, difficulty, fault);
}

std::string sampleLevelFault(int32_t level, int32_t difficulty) {
  std::string fault;
  const LevelText l = describe(level, difficulty, fault);
  if (!fault.empty()) return fault;
  return levelTextFault(l);
}
