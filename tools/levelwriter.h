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
#include "world/datafile.h"

struct NodeText {
  double x = 0, z = 0, radius = 0.5;
  int32_t links[4] = {-1, -1, -1, -1};
};
struct CityText {
  std::vector<NodeText> nodes;
};
struct TribeText {
  int32_t homeCity = 1;
  double beaconX = 0, beaconZ = 0;
  int32_t ratioA = 0, ratioB = 0;
};
struct PathPointText {
  double x = 0, z = 0, speed = 0;
  int32_t mark = 0;
};
struct PathText {
  bool loop = true;
  std::vector<PathPointText> points;
};
struct FactoryShipText {
  std::string behaviour = "patrol";
  PathText path;
};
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
  std::vector<CollectableText> concealed;
};
// The alien base's centre at (x, z) over the rectangle of cells x0, z0 to
// x1, z1, hiding humans.
inline BuildingText alienBaseCentre(double x, double z, std::array<int32_t, 4> rect,
                                    int32_t concealedHumans, double height = 0) {
  BuildingText b{"bascent", x, z, 0};
  for (int32_t i = 0; i < 4; i++) b.baseRect[i] = rect[size_t(i)];
  b.baseHeight = height;
  b.concealedHumans = concealedHumans;
  return b;
}

struct SpiderPackText {
  std::string type = "normal";
  double regroupTime = 10;
  PathText path;
  std::vector<std::pair<double, double>> spiders;  // start x, z
};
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
  std::vector<std::array<int32_t, 4>> secretAreas;
  std::vector<StartText> starts;
  std::vector<WaterfallText> waterfalls;
};

// Numbers as the game's own files write them: shortest form, "C" locale.
inline std::string levelNumber(double v) {
  char text[48];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

inline void addPathLines(std::vector<std::string>& lines, const PathText& path) {
  lines.push_back(std::string("path=") + std::to_string(path.points.size()));
  lines.push_back(std::string("loop=") + (path.loop ? "yes" : "no"));
  for (const PathPointText& p : path.points)
    lines.push_back(levelNumber(p.x) + " " + levelNumber(p.z) + " " + levelNumber(p.speed) + " " +
                    std::to_string(p.mark));
}

inline void addCollectableLines(std::vector<std::string>& lines, const char* key,
                                const std::vector<CollectableText>& items) {
  lines.push_back(std::string(key) + std::to_string(items.size()));
  for (const CollectableText& c : items) {
    lines.push_back(std::string("type=") + c.type + " " + levelNumber(c.respawn));
    lines.push_back(std::string("position=") + levelNumber(c.x) + " " + levelNumber(c.z));
  }
}

inline void addCreatureLines(std::vector<std::string>& lines, const char* key,
                             const std::vector<CreatureText>& creatures) {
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
  lines.push_back(std::string("shootrate=") + levelNumber(l.birdShootRate));
  lines.push_back(std::string("workertype=") + l.workerType);
  lines.push_back(std::string("shoot=") + levelNumber(l.soldierShoot));
  lines.push_back(std::string("shootrate=") + levelNumber(l.soldierShootRate));
  lines.push_back(std::string("soldiertype=") + l.soldierType);
  lines.push_back(std::string("bosstype=") + l.bossType);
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
    if (b.type == "bascent") {
      lines.push_back(std::to_string(b.baseRect[0]) + " " + std::to_string(b.baseRect[1]) + " " +
                      std::to_string(b.baseRect[2]) + " " + std::to_string(b.baseRect[3]) + " " +
                      levelNumber(b.baseHeight));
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
    lines.push_back("startpositions=");
    for (const auto& [x, z] : p.spiders) lines.push_back(levelNumber(x) + " " + levelNumber(z));
  }
  addCreatureLines(lines, "lizards=", l.lizards);
  addCreatureLines(lines, "mammoths=", l.mammoths);
  addCreatureLines(lines, "yetis=", l.yetis);
  addCreatureLines(lines, "scorpions=", l.scorpions);
  lines.push_back(std::string("newts=") + std::to_string(l.newts));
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
  for (const WaterfallText& w : l.waterfalls) {
    lines.push_back(std::string("waterfall=") + std::to_string(w.cells.size()));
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

// Each line with its newline, scrambled, and ended by a scrambled zero.
inline std::vector<uint8_t> scrambleLevelLines(const std::vector<std::string>& lines) {
  std::vector<uint8_t> bytes;
  for (const std::string& line : lines) {
    for (char c : line) bytes.push_back(scrambleTextByte(uint8_t(c)));
    bytes.push_back(scrambleTextByte('\n'));
    bytes.push_back(scrambleTextByte(0));
  }
  return bytes;
}

// The level file's section of a level and difficulty around stored bytes.
inline void writeLevelSection(ChunkWriter& w, int32_t level, int32_t difficulty,
                              const std::vector<uint8_t>& stored) {
  w.begin(sectionTag(levelDescriptionSection(level, difficulty)));
  w.begin(sectionTag(kChunkDescription));
  w.raw(stored.data(), stored.size());
  w.end();
  w.end();
}
