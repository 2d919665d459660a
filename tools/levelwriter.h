// Writes level descriptions: the lines of a level in the reader's fixed
// order, scrambled with the game's key, each ended by a byte that
// unscrambles to zero, inside the level file's section and sub-chunk.
// The sample world and the tests build their levels with it; a test that
// wants a broken description writes its own lines and scrambles them.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tools/chunkwriter.h"
#include "world/cities.h"
#include "world/datafile.h"
#include "world/leveldesc.h"
#include "world/objects.h"

// Holds a level as plain values and turns it into stored bytes. A caller fills a LevelText, and
// levelTextFault tells whether it fits. levelLines then flattens it into text lines,
// scrambleLevelLines encodes these, and writeLevelSection wraps the result in chunks. No step
// calls the check for the caller: levelLines writes whatever it is given, so levelTextFault has to
// run first. Counts are taken from the vectors' sizes, so a count line cannot disagree with the
// entries after it.
struct NodeText {
  double x = 0, z = 0, radius = 0.5;
  // Indices from 0 into the same city's nodes; a negative value is an unused slot. A link runs one
  // way only, so a two-way road needs an entry in both nodes.
  int32_t links[4] = {-1, -1, -1, -1};
};
struct CityText {
  std::vector<NodeText> nodes;
};
struct TribeText {
  // Counted from 1, unlike node links: 1 is the first entry of LevelText::cities.
  int32_t homeCity = 1;
  double beaconX = 0, beaconZ = 0;
  // The sum of the two is the number of humans the tribe adds, as levelTextFault counts them;
  // neither may be negative.
  int32_t ratioA = 0, ratioB = 0;
};
struct PathPointText {
  double x = 0, z = 0, speed = 0;
  int32_t mark = 0;
};
// Shared by rafts, factory ships and spider packs. The default has no points, which levelTextFault
// refuses, so each user has to add at least one.
struct PathText {
  bool loop = true;
  std::vector<PathPointText> points;
};
struct FactoryShipText {
  std::string behaviour = "patrol";
  PathText path;
};
// Used both for items lying in the level and for those concealed in a building; both kinds draw on
// the same pool in levelTextFault.
struct CollectableText {
  std::string type;
  double respawn = 0, x = 0, z = 0;
};
struct BuildingText {
  std::string type;
  double x = 0, z = 0, heading = 0;
  BuildingText() = default;
  BuildingText(std::string t, double px, double pz, double h)
      : type(std::move(t)), x(px), z(pz), heading(h) {}
  // "bascent" only: the base rectangle and height, its hidden humans and items.
  int32_t baseRect[4] = {0, 0, 0, 0};
  double baseHeight = 0;
  int32_t concealedHumans = 0;
  // Written only for a "bascent", as are the fields above it, but levelTextFault counts these
  // items and the concealed humans for a building of any type.
  std::vector<CollectableText> concealed;
};
// The alien base's centre at (x, z) over the rectangle of cells x0, z0 to
// x1, z1, hiding humans.
inline BuildingText alienBaseCentre(double x, double z, std::array<int32_t, 4> rect,
                                    int32_t concealedHumans, double height = 0) {
  // The heading stays 0 and the concealed list empty; a caller that wants hidden items adds them
  // to the returned building.
  BuildingText b{"bascent", x, z, 0};
  for (int32_t i = 0; i < 4; i++) b.baseRect[i] = rect[size_t(i)];
  b.baseHeight = height;
  b.concealedHumans = concealedHumans;
  return b;
}

// The pack's size is not a field: it is the number of entries in spiders, written ahead of the
// type as numspiders.
struct SpiderPackText {
  std::string type = "normal";
  double regroupTime = 10;
  PathText path;
  std::vector<std::pair<double, double>> spiders;  // start x, z
};
// One form serves lizards, mammoths, yetis, scorpions and triceratops; the vector that holds the
// entry decides the family.
struct CreatureText {
  std::string type;
  double x = 0, z = 0, spread = 0;  // written x, z, spread
};
struct WaterfallText {
  std::vector<std::pair<int32_t, int32_t>> cells;
};
struct StartText {
  double x = 0, z = 0, angle = 0;  // written x, z, angle
};

// The default values alone do not make a level that fits: with no tribes there are 0 humans, so
// minSave 1 is already too many. At the least a level needs a city with a node, a tribe with a
// human and a start position.
struct LevelText {
  std::vector<CityText> cities;
  std::vector<TribeText> tribes;
  double bonusTime = 300, initialWaveTime = 20, waveTime = 60;
  int32_t waveSize[2] = {2, 1};
  double pickup = 0.5, idleShoot = 0.1, birdShootRate = 2;
  std::string workerType = "pter";
  double soldierShoot = 0.3, soldierShootRate = 1.5;
  std::string soldierType = "pter";
  std::string bossType = "none";
  std::vector<std::string> generated;
  double turnRates[2] = {0.1, 0.05};
  int32_t turretShootRates[2] = {2, 1};
  int32_t minSave = 1;
  int32_t gateExhausted = -1;
  int32_t humanShoot = -1;
  bool shootGate = false;
  double lightning = 0;
  std::vector<PathText> rafts;
  std::vector<FactoryShipText> factoryShips;
  std::vector<BuildingText> buildings;
  std::vector<SpiderPackText> spiderPacks;
  std::vector<CreatureText> lizards, mammoths, yetis, scorpions;
  int32_t newts = 0;
  std::vector<CreatureText> triceratops;
  std::vector<std::pair<double, double>> vehicles;
  std::vector<CollectableText> collectables;
  // Each is a low corner (elements 0 and 1) and a high corner (elements 2 and 3), within 0 to 64,
  // with the high corner strictly greater on both axes.
  std::vector<std::array<int32_t, 4>> secretAreas;
  std::vector<StartText> starts;
  std::vector<WaterfallText> waterfalls;
};

// Numbers as the game's own files write them: shortest form, "C" locale.
inline std::string levelNumber(double v) {
  // Six significant digits are kept, so 12.3456789 becomes "12.3457" and 300 stays "300". From a
  // million up the text turns to exponent form: 1234567 gives "1.23457e+06".
  char text[48];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

inline void addPathLines(std::vector<std::string>& lines, const PathText& path) {
  // The count comes before the loop flag, and the points follow as bare lines with no key, so the
  // count is what tells where the path ends.
  lines.push_back(std::string("path=") + std::to_string(path.points.size()));
  lines.push_back(std::string("loop=") + (path.loop ? "yes" : "no"));
  for (const PathPointText& p : path.points)
    lines.push_back(levelNumber(p.x) + " " + levelNumber(p.z) + " " + levelNumber(p.speed) + " " +
                    std::to_string(p.mark));
}

inline void addCollectableLines(std::vector<std::string>& lines, const char* key,
                                const std::vector<CollectableText>& items) {
  // The key is passed with its equals sign, because the same lines serve "collectables=" and
  // "concealedcollectables=".
  lines.push_back(std::string(key) + std::to_string(items.size()));
  for (const CollectableText& c : items) {
    // The respawn value shares the line of the type: type "a" with respawn 30 gives "type=a 30".
    lines.push_back(std::string("type=") + c.type + " " + levelNumber(c.respawn));
    lines.push_back(std::string("position=") + levelNumber(c.x) + " " + levelNumber(c.z));
  }
}

inline void addCreatureLines(std::vector<std::string>& lines, const char* key,
                             const std::vector<CreatureText>& creatures) {
  // The count line is written for an empty list too, as "lizards=0" for example, which keeps the
  // fixed order of the families intact.
  lines.push_back(std::string(key) + std::to_string(creatures.size()));
  for (const CreatureText& c : creatures) {
    lines.push_back(std::string("type=") + c.type);
    lines.push_back(std::string("position=") + levelNumber(c.x) + " " + levelNumber(c.z) + " " +
                    levelNumber(c.spread));
  }
}

// The lines of a level, in the reader's order, without their ends.
inline std::vector<std::string> levelLines(const LevelText& l) {
  std::vector<std::string> lines;
  lines.push_back(std::string("cities=") + std::to_string(l.cities.size()));
  for (const CityText& c : l.cities) {
    lines.push_back(std::string("nodes=") + std::to_string(c.nodes.size()));
    for (const NodeText& n : c.nodes) {
      // All four links go out, unused ones included, so a node has seven numbers after its key: a
      // default node reads "node=0 0 0.5 -1 -1 -1 -1".
      std::string line = std::string("node=") + levelNumber(n.x) + " " + levelNumber(n.z) + " " +
                         levelNumber(n.radius);
      for (int32_t link : n.links) {
        line += ' ';
        line += std::to_string(link);
      }
      lines.push_back(line);
    }
  }
  lines.push_back(std::string("tribes=") + std::to_string(l.tribes.size()));
  for (const TribeText& t : l.tribes) {
    lines.push_back(std::string("homecity=") + std::to_string(t.homeCity));
    lines.push_back(std::string("beacon=") + levelNumber(t.beaconX) + " " + levelNumber(t.beaconZ));
    lines.push_back(std::string("ratio=") + std::to_string(t.ratioA) + " " +
                    std::to_string(t.ratioB));
  }
  lines.push_back(std::string("bonustime=") + levelNumber(l.bonusTime));
  lines.push_back(std::string("initialwavetime=") + levelNumber(l.initialWaveTime));
  lines.push_back(std::string("wavetime=") + levelNumber(l.waveTime));
  lines.push_back(std::string("wavesize=") + std::to_string(l.waveSize[0]) + " " +
                  std::to_string(l.waveSize[1]));
  lines.push_back(std::string("pickup=") + levelNumber(l.pickup));
  lines.push_back(std::string("idleshoot=") + levelNumber(l.idleShoot));
  // The key "shootrate=" occurs three times, here for the birds, then for the soldiers and then
  // for the turrets. Only the place in the order tells them apart, so these lines must not be
  // moved.
  lines.push_back(std::string("shootrate=") + levelNumber(l.birdShootRate));
  lines.push_back(std::string("workertype=") + l.workerType);
  lines.push_back(std::string("shoot=") + levelNumber(l.soldierShoot));
  lines.push_back(std::string("shootrate=") + levelNumber(l.soldierShootRate));
  lines.push_back(std::string("soldiertype=") + l.soldierType);
  lines.push_back(std::string("bosstype=") + l.bossType);
  // Count and names share one line, so a long list can run into the line limit that levelTextFault
  // checks. Two names a and b give "gencollects=2 a b".
  std::string gen = std::string("gencollects=") + std::to_string(l.generated.size());
  for (const std::string& name : l.generated) gen += " " + name;
  lines.push_back(gen);
  lines.push_back(std::string("turnrate=") + levelNumber(l.turnRates[0]) + " " +
                  levelNumber(l.turnRates[1]));
  lines.push_back(std::string("shootrate=") + std::to_string(l.turretShootRates[0]) + " " +
                  std::to_string(l.turretShootRates[1]));
  lines.push_back(std::string("minsave=") + std::to_string(l.minSave));
  lines.push_back(std::string("gateexhausted=") + std::to_string(l.gateExhausted));
  lines.push_back(std::string("humanshoot=") + std::to_string(l.humanShoot));
  lines.push_back(std::string("shootgate=") + (l.shootGate ? "yes" : "no"));
  lines.push_back(std::string("lightning=") + levelNumber(l.lightning));
  lines.push_back(std::string("rafts=") + std::to_string(l.rafts.size()));
  for (const PathText& p : l.rafts) addPathLines(lines, p);
  lines.push_back(std::string("factoryships=") + std::to_string(l.factoryShips.size()));
  for (const FactoryShipText& s : l.factoryShips) {
    lines.push_back(std::string("behaviour=") + s.behaviour);
    addPathLines(lines, s.path);
  }
  lines.push_back(std::string("buildings=") + std::to_string(l.buildings.size()));
  for (const BuildingText& b : l.buildings) {
    lines.push_back(std::string("type=") + b.type);
    lines.push_back(std::string("position=") + levelNumber(b.x) + " " + levelNumber(b.z) + " " +
                    levelNumber(b.heading));
    // Only this type has the extra lines, and they follow directly on its position: the rectangle
    // with the height, the hidden humans, then the hidden items.
    if (b.type == "bascent") {
      lines.push_back(std::to_string(b.baseRect[0]) + " " + std::to_string(b.baseRect[1]) + " " +
                      std::to_string(b.baseRect[2]) + " " + std::to_string(b.baseRect[3]) + " " +
                      levelNumber(b.baseHeight));
      // Unlike the other keys, this one has a blank after the equals sign.
      lines.push_back("concealedhumans= " + std::to_string(b.concealedHumans));
      addCollectableLines(lines, "concealedcollectables=", b.concealed);
    }
  }
  lines.push_back(std::string("spiderpacks=") + std::to_string(l.spiderPacks.size()));
  for (const SpiderPackText& p : l.spiderPacks) {
    lines.push_back(std::string("numspiders=") + std::to_string(p.spiders.size()));
    lines.push_back(std::string("type=") + p.type);
    lines.push_back(std::string("regrouptime=") + levelNumber(p.regroupTime));
    addPathLines(lines, p.path);
    // No count stands here, since numspiders has already given it; the level's own start positions
    // further down use the same key with a count.
    lines.push_back("startpositions=");
    for (const auto& [x, z] : p.spiders) lines.push_back(levelNumber(x) + " " + levelNumber(z));
  }
  addCreatureLines(lines, "lizards=", l.lizards);
  addCreatureLines(lines, "mammoths=", l.mammoths);
  addCreatureLines(lines, "yetis=", l.yetis);
  addCreatureLines(lines, "scorpions=", l.scorpions);
  lines.push_back(std::string("newts=") + std::to_string(l.newts));
  // Two lines go out for each newt counted: newts=3 is followed by six "newt" lines.
  for (int32_t i = 0; i < 2 * l.newts; i++) lines.push_back("newt");
  addCreatureLines(lines, "triceratops=", l.triceratops);
  lines.push_back(std::string("vehicles=") + std::to_string(l.vehicles.size()));
  for (const auto& [x, z] : l.vehicles)
    lines.push_back(std::string("position=") + levelNumber(x) + " " + levelNumber(z));
  addCollectableLines(lines, "collectables=", l.collectables);
  lines.push_back(std::string("secretareas=") + std::to_string(l.secretAreas.size()));
  for (const auto& a : l.secretAreas)
    lines.push_back(std::to_string(a[0]) + " " + std::to_string(a[1]) + " " + std::to_string(a[2]) +
                    " " + std::to_string(a[3]));
  lines.push_back(std::string("startpositions=") + std::to_string(l.starts.size()));
  for (const StartText& s : l.starts)
    lines.push_back(levelNumber(s.x) + " " + levelNumber(s.z) + " " + levelNumber(s.angle));
  // There is no line with the number of waterfalls. Each one brings its own header, and they come
  // last in the description.
  for (const WaterfallText& w : l.waterfalls) {
    lines.push_back(std::string("waterfall=") + std::to_string(w.cells.size()));
    // All cells of a waterfall go on one line as x z pairs: the cells (3, 4) and (5, 6) give
    // "waterfall=2" and then "3 4 5 6".
    std::string cells;
    for (const auto& [x, z] : w.cells) {
      if (!cells.empty()) cells += ' ';
      cells += std::to_string(x);
      cells += ' ';
      cells += std::to_string(z);
    }
    lines.push_back(cells);
  }
  return lines;
}

// What the level description reader has room for, and what the families
// that make its objects need of the data: a description that does not fit
// is the writer's fault. The first fault found, or "" when the description
// fits.
inline std::string levelTextFault(const LevelText& l) {
  // Room is read from the object pool table, so the limits follow that table when its counts
  // change.
  auto pool = [](uint32_t row) { return size_t(objectPools[row].count); };
  auto over = [](const char* what, size_t count, size_t room) {
    return std::string(what) + ": " + std::to_string(count) + " for room of " +
           std::to_string(room);
  };
  if (l.cities.size() > size_t(kCityCount)) return over("cities", l.cities.size(), kCityCount);
  for (size_t c = 0; c < l.cities.size(); c++) {
    const std::vector<NodeText>& nodes = l.cities[c].nodes;
    const std::string city = "city " + std::to_string(c + 1);
    // Cities are numbered from 1 in the messages, as tribes name them, while nodes are numbered
    // from 0, as links name them.
    if (nodes.empty()) return city + " has no nodes";
    if (nodes.size() > size_t(kCityNodes))
      return over((city + " nodes").c_str(), nodes.size(), kCityNodes);
    // Every node is linked, within its city, and every node's routes reach
    // every other: the reader routes along each node's own links, so each
    // node is walked from along the links it gives.
    std::vector<std::vector<size_t>> links(nodes.size());
    for (size_t n = 0; n < nodes.size(); n++) {
      for (int32_t link : nodes[n].links) {
        if (link < 0) continue;
        // In a city of three nodes only 0 to 2 are valid, and a node may not name itself. This
        // also keeps the indices used by the walk below within bounds.
        if (size_t(link) >= nodes.size() || size_t(link) == n)
          return city + " node " + std::to_string(n) + " names node " + std::to_string(link);
        links[n].push_back(size_t(link));
      }
      // A city of a single node is allowed to have no links, as there is nothing else to reach.
      if (links[n].empty() && nodes.size() > 1)
        return city + " node " + std::to_string(n) + " has no link";
    }
    // One walk per starting node is needed because links run one way. With 0 to 1, 1 to 2 and 2 to
    // 1, the walk from 0 reaches all three, but the walk from 1 finds only 1 and 2, and the fault
    // is that node 1 has no route to node 0.
    for (size_t from = 0; from < nodes.size(); from++) {
      std::vector<bool> reached(nodes.size(), false);
      std::vector<size_t> next = {from};
      reached[from] = true;
      while (!next.empty()) {
        const size_t n = next.back();
        next.pop_back();
        for (size_t m : links[n])
          if (!reached[m]) {
            // Marked when it is pushed, not when it is taken off, so a node enters the list once
            // and the walk ends even where links form a circle.
            reached[m] = true;
            next.push_back(m);
          }
      }
      for (size_t n = 0; n < nodes.size(); n++)
        if (!reached[n])
          return city + " node " + std::to_string(from) + " has no route to node " +
                 std::to_string(n);
    }
  }
  if (l.tribes.size() > size_t(kTribeCount)) return over("tribes", l.tribes.size(), kTribeCount);
  int64_t humans = 0;
  for (const TribeText& t : l.tribes) {
    // With no cities at all, any tribe fails here.
    if (t.homeCity < 1 || size_t(t.homeCity) > l.cities.size())
      return "a tribe's home city " + std::to_string(t.homeCity) + " is not there";
    if (t.ratioA < 0 || t.ratioB < 0) return "a tribe has fewer than no humans";
    humans += t.ratioA + t.ratioB;
  }
  int32_t concealed = 0;
  // Each tribe takes one place in the collectable pool besides the level's own items; the items
  // concealed in buildings are added in the loop below.
  size_t items = l.tribes.size() + l.collectables.size();
  bool lab = false;
  int32_t hoops = 0;
  for (const BuildingText& b : l.buildings) {
    concealed += b.concealedHumans;
    items += b.concealed.size();
    // A flag and not a count: the room for humans shrinks by one however many labs the level has.
    lab = lab || b.type == "m6lab";
    // Both types share the one limit kMaxHoops.
    hoops += b.type == "hoop" || b.type == "m7hoop";
  }
  // The lab's keeper takes a human record of its own.
  const size_t humanRoom = pool(kPoolHuman) - (lab ? 1 : 0);
  if (size_t(humans) > humanRoom) return over("humans", size_t(humans), humanRoom);
  // At least one human must stay in the open once any are concealed: 4 of 5 fits, 5 of 5 does not.
  // With none concealed the rule does not apply.
  if (concealed > 0 && concealed >= humans)
    return std::to_string(concealed) + " concealed humans of " + std::to_string(humans);
  // Asking for every human to be saved is allowed; only more than there are is a fault.
  if (l.minSave > humans)
    return "minsave " + std::to_string(l.minSave) + " of " + std::to_string(humans) + " humans";
  if (items > pool(kPoolCollectable)) return over("collectables", items, pool(kPoolCollectable));
  auto pathFault = [](const char* what, const PathText& p) -> std::string {
    if (p.points.empty() || p.points.size() > size_t(kPathPoints))
      return std::string(what) + " path of " + std::to_string(p.points.size()) + " points";
    return "";
  };
  if (l.rafts.size() > pool(kPoolRaft)) return over("rafts", l.rafts.size(), pool(kPoolRaft));
  for (const PathText& p : l.rafts)
    if (std::string f = pathFault("raft", p); !f.empty()) return f;
  if (l.factoryShips.size() > pool(kPoolFactoryship))
    return over("factory ships", l.factoryShips.size(), pool(kPoolFactoryship));
  for (const FactoryShipText& s : l.factoryShips)
    if (std::string f = pathFault("factory ship", s.path); !f.empty()) return f;
  if (l.buildings.size() > pool(kPoolBuildings))
    return over("buildings", l.buildings.size(), pool(kPoolBuildings));
  if (hoops > kMaxHoops) return over("hoops", size_t(hoops), kMaxHoops);
  if (l.spiderPacks.size() > size_t(kSpiderPackCount))
    return over("spider packs", l.spiderPacks.size(), kSpiderPackCount);
  // The pool holds the spiders of all packs together, so the sum is checked and not the size of
  // each pack.
  size_t spiders = 0;
  for (const SpiderPackText& p : l.spiderPacks) {
    spiders += p.spiders.size();
    if (std::string f = pathFault("spider pack", p.path); !f.empty()) return f;
  }
  if (spiders > pool(kPoolSpider)) return over("spiders", spiders, pool(kPoolSpider));
  // Pairs each list with its pool row, so one loop checks the five families and takes the name in
  // the message from the pool table.
  const std::pair<const std::vector<CreatureText>*, uint32_t> creatures[] = {
      {&l.lizards, kPoolLizard},
      {&l.mammoths, kPoolMammoth},
      {&l.yetis, kPoolYeti},
      {&l.scorpions, kPoolScorpion},
      {&l.triceratops, kPoolTriceratops}};
  for (const auto& [list, row] : creatures)
    if (list->size() > pool(row)) return over(objectPools[row].family, list->size(), pool(row));
  if (l.vehicles.size() > pool(kPoolVehicle))
    return over("vehicles", l.vehicles.size(), pool(kPoolVehicle));
  if (l.secretAreas.size() > size_t(kMaxSecretAreas))
    return over("secret areas", l.secretAreas.size(), kMaxSecretAreas);
  // The far edge may be 64 itself, so 0 0 64 64 fits, while an area of no width such as 5 5 5 9 is
  // refused.
  for (const auto& a : l.secretAreas)
    if (a[0] < 0 || a[1] < 0 || a[0] >= a[2] || a[1] >= a[3] || a[2] > 64 || a[3] > 64)
      return "a secret area outside the world";
  if (l.starts.empty()) return "no start position";
  if (l.starts.size() > size_t(kMaxStartPositions))
    return over("start positions", l.starts.size(), kMaxStartPositions);
  // The pool is used up by cells and not by waterfalls: two waterfalls of three cells take six
  // places.
  size_t falls = 0;
  for (const WaterfallText& w : l.waterfalls) {
    if (w.cells.empty()) return "a waterfall of no cells";
    falls += w.cells.size();
  }
  if (falls > pool(kPoolWaterfall)) return over("waterfall cells", falls, pool(kPoolWaterfall));
  // The real lines are built and measured, so the check stays right when levelLines changes. The
  // length is without the newline and zero that scrambleLevelLines adds, and one byte of
  // kLevelLineBytes is kept free.
  for (const std::string& line : levelLines(l))
    if (line.size() > kLevelLineBytes - 1)
      return "a line of " + std::to_string(line.size()) + " characters";
  return "";
}

// Each line with its newline, scrambled, and ended by a scrambled zero.
inline std::vector<uint8_t> scrambleLevelLines(const std::vector<std::string>& lines) {
  std::vector<uint8_t> bytes;
  for (const std::string& line : lines) {
    // The newline and the zero go through the same scrambling as the text, so "newt" is stored as
    // six bytes and an empty line as two. No line is checked here, which lets a caller scramble a
    // broken description.
    for (char c : line) bytes.push_back(scrambleTextByte(uint8_t(c)));
    bytes.push_back(scrambleTextByte('\n'));
    bytes.push_back(scrambleTextByte(0));
  }
  return bytes;
}

// The level file's section of a level and difficulty around stored bytes.
inline void writeLevelSection(ChunkWriter& w, int32_t level, int32_t difficulty,
                              const std::vector<uint8_t>& stored) {
  // The description chunk sits inside the section, so the first end closes the description and the
  // second the section. The bytes are stored as given: they have to be scrambled already.
  w.begin(sectionTag(levelDescriptionSection(level, difficulty)));
  w.begin(sectionTag(kChunkDescription));
  w.raw(stored.data(), stored.size());
  w.end();
  w.end();
}
