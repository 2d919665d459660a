// The sample world's files: palette, named textures, the fjord's terrain,
// level descriptions, loading screens, overlays, briefings, geometry and
// languages.
#include "tools/sampleworld.h"

#include <cmath>
#include <filesystem>

#include "engine/kv.h"
#include "tools/filewriter.h"
#include "tools/languagewriter.h"
#include "tools/modelwriter.h"
#include "tools/sampleart.h"
#include "tools/samplemodels.h"
#include "tools/samplesounds.h"
#include "tools/samplevideos.h"
#include "world/datafile.h"
#include "world/leveltable.h"

const std::vector<int32_t> kSampleLevels = {0, 1};

namespace {

constexpr double kPi = 3.14159265358979323846;

// The fjord winds along z; x of its middle at a given z.
double channelX(int32_t level, double z) {
  const double phase = level * 0.7;
  return 32 + 9 * std::sin(2 * kPi * z / 64 + phase) + 3 * std::sin(4 * kPi * z / 64 + 1 + phase);
}

// The distance across from the fjord's middle, the shorter way round.
double fjordDistance(int32_t level, double x, double z) {
  double d = x - channelX(level, z);
  while (d < -32) d += 64;
  while (d >= 32) d -= 64;
  return std::fabs(d);
}

double wrap64(double v) {
  while (v < 0) v += 64;
  while (v >= 64) v -= 64;
  return v;
}

double shorter(double d) {
  while (d < -32) d += 64;
  while (d >= 32) d -= 64;
  return d;
}

constexpr double kWaterEdge = 4.5;
constexpr double kShallowEdge = 5.1;
constexpr double kCityRadius = 4.5;
constexpr double kCityHeight = 0.6;

double vertexHeight(int32_t level, int32_t x, int32_t z) {
  const double d = fjordDistance(level, x, z);
  double h;
  if (d < kWaterEdge + 0.3) {
    h = 0.0;
  } else if (d < 6.0) {
    h = (d - kWaterEdge - 0.3) / 1.2 * 0.25;
  } else {
    // Hills rise from the shore; beyond them peaks and passes by turns.
    const double peaks = 0.3 + 1.4 * sampleNoise(x, z, 16, 64, uint32_t(311 + level));
    h = 0.25 + (d - 6.0) * 0.09 + (d > 13.0 ? (d - 13.0) * 0.13 * peaks : 0.0);
    const double n = sampleNoise(x, z, 8, 64, uint32_t(301 + level)) - 0.5;
    const double fine = sampleNoise(x, z, 2, 64, uint32_t(307 + level)) - 0.5;
    h += (n * 0.8 + fine * 0.3) * std::fmin(1.0, (d - 6.0) / 4.0);
  }
  // The cities stand on flat ground.
  for (int32_t c = 0; c < 2; c++) {
    const auto centre = sampleCityCentre(level, c);
    const double dx = shorter(x - centre[0]), dz = shorter(z - centre[1]);
    const double r = std::sqrt(dx * dx + dz * dz);
    if (r < kCityRadius) {
      double w = 1.0 - r / kCityRadius;
      w = std::fmin(1.0, w * 2.0);
      h = h * (1 - w) + kCityHeight * w;
    }
  }
  return h < 0 ? 0 : h;
}

void writePicture(ChunkWriter& w, const ScreenPicture& p) {
  w.begin(sectionTag(kChunkPicture));
  for (uint32_t v : {uint32_t(p.width), uint32_t(p.height), p.key})
    for (int32_t i = 0; i < 4; i++) w.u8(uint8_t(v >> (8 * i)));
  const int32_t padded = (p.width + 3) & ~3;
  for (int32_t y = 0; y < p.height; y++) {
    w.raw(&p.pixels[size_t(y) * size_t(p.width)], size_t(p.width));
    for (int32_t x = p.width; x < padded; x++) w.u8(0);
  }
  w.end();
}

void writePaletteChunk(ChunkWriter& w) {
  w.begin(sectionTag(kChunkPalette));
  for (const PaletteRgb& c : samplePalette()) {
    w.raw(c.data(), 3);
    w.u8(0);
  }
  w.end();
}

void writeTexture(ChunkWriter& w, const RasterModel& raster, const std::string& name = "") {
  TextureModel t;
  t.name = name;
  t.raster = raster;
  writeTexu(w, t);
}

}  // namespace

// ---------------------------------------------------------------------------
// Terrain
// ---------------------------------------------------------------------------

std::array<double, 2> sampleCityCentre(int32_t level, int32_t city) {
  const double z = city == 0 ? 16.0 : 46.0;
  const double x = channelX(level, z) + (city == 0 ? 11.0 : -11.0);
  return {wrap64(x), z};
}

SampleTerrain sampleTerrain(int32_t level) {
  SampleTerrain t{};
  for (int32_t z = 0; z < 64; z++)
    for (int32_t x = 0; x < 64; x++) t.heights[z][x] = float(vertexHeight(level, x, z));
  for (int32_t z = 0; z < 64; z++)
    for (int32_t x = 0; x < 64; x++) {
      const double d = fjordDistance(level, x + 0.5, z + 0.5);
      const uint8_t kind = d < kWaterEdge ? 1 : d < kShallowEdge ? 2 : 0;
      t.kinds[z][x] = kind;
      const float c[4] = {t.heights[z][x], t.heights[z][(x + 1) & 63], t.heights[(z + 1) & 63][x],
                          t.heights[(z + 1) & 63][(x + 1) & 63]};
      float low = c[0], high = c[0], sum = 0;
      for (float h : c) {
        low = std::fmin(low, h);
        high = std::fmax(high, h);
        sum += h;
      }
      const double mean = sum / 4.0;
      bool inCity = false;
      for (int32_t k = 0; k < 2; k++) {
        const auto centre = sampleCityCentre(level, k);
        const double dx = shorter(x + 0.5 - centre[0]), dz = shorter(z + 0.5 - centre[1]);
        if (dx * dx + dz * dz < 2.0 * 2.0) inCity = true;
      }
      uint8_t texture;
      if (kind == 1)
        texture = kTerrainWater;
      else if (kind == 2 || mean < 0.3)
        texture = kTerrainSand;
      else if (inCity)
        texture = kTerrainConcrete;
      else if (mean > 3.6)
        texture = kTerrainSnow;
      else if (mean > 3.1)
        texture = kTerrainScree;
      else if (high - low > 0.5 || mean > 2.2)
        texture = kTerrainRock;
      else
        texture = (sampleHash(x, z, uint32_t(level)) & 3) == 0 ? kTerrainMeadow : kTerrainGrass;
      t.textures[z][x] = texture;
    }
  return t;
}

void writeTerrainSection(ChunkWriter& w, int32_t level) {
  w.begin(sectionTag(uint32_t(level)));
  const SampleTerrain t = sampleTerrain(level);
  if (level < kLastLevel) {
    w.begin(sectionTag(kChunkTable));
    for (int32_t z = 0; z < 64; z++)
      for (int32_t x = 0; x < 64; x++) w.real(t.heights[z][x]);
    w.end();
    w.begin(sectionTag(kChunkSurface));
    for (int32_t z = 0; z < 64; z++) w.raw(t.kinds[z], 64);
    w.end();
  }
  w.begin(sectionTag(kChunkTable));
  w.end();
  for (int32_t i = 0; i < kBackdropTextures; i++) writeTexture(w, backdropTexture(i));
  if (level < kLastLevel) {
    w.word(kTerrainTextureCount);
    for (int32_t i = 0; i < kTerrainTextureCount; i++)
      writeTexture(w, terrainTexture(SampleTerrainTexture(i)));
    for (int32_t z = 0; z < 64; z++) w.raw(t.textures[z], 64);
  }
  w.end();
}

size_t terrainHeightOffset(const std::vector<uint8_t>& file, int32_t level, int32_t x, int32_t z) {
  auto word = [&](size_t i) { return bigEndianWordAt(file, i); };
  if (level < 0 || level >= kLastLevel || x < 0 || x > 63 || z < 0 || z > 63) return 0;
  for (size_t at = 0; at + 16 <= file.size(); at += 8 + size_t(word(at + 4))) {
    if (word(at) != sectionTag(uint32_t(level))) continue;
    // The section's first sub-chunk holds the heights, rows of z.
    if (word(at + 8) != sectionTag(kChunkTable) || word(at + 12) < 64 * 64 * 4) return 0;
    const size_t offset = at + 16 + 4 * size_t(z * 64 + x);
    return offset + 4 <= file.size() ? offset : 0;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Level descriptions and briefings
// ---------------------------------------------------------------------------

LevelText sampleLevelText(int32_t level, int32_t difficulty) {
  LevelText l;
  const auto a = sampleCityCentre(level, 0), b = sampleCityCentre(level, 1);
  auto at = [](const std::array<double, 2>& c, double dx, double dz) {
    return std::array<double, 2>{wrap64(c[0] + dx), wrap64(c[1] + dz)};
  };
  // City 1: a centre and a ring of four; city 2: a street with a lane.
  {
    CityText city;
    NodeText centre;
    centre.x = a[0];
    centre.z = a[1];
    centre.radius = 0.8;
    centre.links[0] = 1;
    centre.links[1] = 2;
    centre.links[2] = 3;
    centre.links[3] = 4;
    city.nodes.push_back(centre);
    for (int32_t k = 0; k < 4; k++) {
      const double angle = kPi / 2 * k;
      const auto p = at(a, 2.2 * std::cos(angle), 2.2 * std::sin(angle));
      NodeText n;
      n.x = p[0];
      n.z = p[1];
      n.radius = 0.6;
      n.links[0] = 0;
      n.links[1] = 1 + (k + 3) % 4;
      n.links[2] = 1 + (k + 1) % 4;
      city.nodes.push_back(n);
    }
    l.cities.push_back(city);
  }
  {
    CityText city;
    const double street[5][2] = {{-2.4, 0}, {-0.8, 0}, {0.8, 0}, {2.4, 0}, {-0.8, 2.0}};
    const int32_t links[5][2] = {{1, -1}, {0, 2}, {1, 3}, {2, -1}, {1, -1}};
    for (int32_t k = 0; k < 5; k++) {
      const auto p = at(b, street[k][1], street[k][0]);
      NodeText n;
      n.x = p[0];
      n.z = p[1];
      n.radius = 0.6;
      n.links[0] = links[k][0];
      n.links[1] = links[k][1];
      if (k == 1) n.links[2] = 4;
      city.nodes.push_back(n);
    }
    l.cities.push_back(city);
  }
  static const int32_t kRatios[3][2][2] = {{{4, 2}, {3, 1}}, {{5, 2}, {4, 2}}, {{6, 3}, {5, 3}}};
  for (int32_t t = 0; t < 2; t++) {
    TribeText tribe;
    tribe.homeCity = t + 1;
    const auto beacon = at(t == 0 ? a : b, 0.8, t == 0 ? 0.8 : -0.8);
    tribe.beaconX = beacon[0];
    tribe.beaconZ = beacon[1];
    tribe.ratioA = kRatios[difficulty][t][0];
    tribe.ratioB = kRatios[difficulty][t][1];
    l.tribes.push_back(tribe);
  }

  l.bonusTime = 300 - 60 * difficulty;
  l.initialWaveTime = 30 - 7.5 * difficulty;
  l.waveTime = 90 - 22.5 * difficulty;
  l.waveSize[0] = 2 + difficulty;
  l.waveSize[1] = 1 + difficulty / 2;
  l.pickup = 0.3 + 0.2 * difficulty;
  l.idleShoot = 0.05 + 0.05 * difficulty;
  l.birdShootRate = 4 - difficulty;
  l.workerType = "pter";
  l.soldierShoot = 0.2 + 0.1 * difficulty;
  l.soldierShootRate = 3 - 0.75 * difficulty;
  l.soldierType = "pter";
  l.bossType = "none";
  l.generated = {"health", "shield", "plasma", "fuel"};
  l.turnRates[0] = 0.05;
  l.turnRates[1] = 0.03;
  l.turretShootRates[0] = 3;
  l.turretShootRates[1] = 2;
  l.minSave = 4 + 3 * difficulty;
  l.gateExhausted = -1;
  l.humanShoot = 60;
  l.shootGate = false;
  l.lightning = 0;

  FactoryShipText ship;
  ship.behaviour = "conquer";
  for (int32_t k = 0; k < 6; k++) {
    const double z = 5 + 10.6 * k;
    PathPointText p;
    p.x = wrap64(channelX(level, z));
    p.z = z;
    p.speed = 1.0;
    ship.path.points.push_back(p);
  }
  l.factoryShips.push_back(ship);

  auto building = [&](const char* type, const std::array<double, 2>& c, double dx, double dz,
                      double heading) {
    const auto p = at(c, dx, dz);
    l.buildings.emplace_back(type, p[0], p[1], heading);
  };
  building("hoop", a, 4.0, 3.0, 45);
  building("m1bighut", a, 1.5, 0.9, 0);
  building("m1hut", a, -1.2, 1.4, 30);
  building("m1hut", a, 0.9, -1.4, 75);
  building("m1shed", a, -1.5, -1.0, 90);
  building("m1tower", a, 3.0, -2.4, 0);
  building("m1flat", b, 1.4, 0.6, 0);
  building("m1town", b, -1.2, 1.7, 20);
  building("m1hut", b, 0.6, -1.8, 60);
  building("m1bighut", b, -1.8, -0.9, 0);
  const std::array<double, 2> far = {wrap64(channelX(level, 30) + 26), 30};
  building("m1rock12", far, 0, 0, 0);
  building("m1rock13", far, 3, 5, 40);
  building("m1rock7", far, -2, -6, 80);
  building("m1rock2", far, 1, 11, 10);
  const LevelInfo* info = levelInfo(level);
  // The oil rigs stand in the water of the levels that load them; the
  // volcano on the high ground of those that load it.
  if (info && (info->content[1] & (1u << 18))) {
    building("rig1", {wrap64(channelX(level, 30)), 30}, 0, 0, 0);
    building("rig4", {wrap64(channelX(level, 58)), 58}, 0, 0, 45);
  }
  if (info && (info->content[0] & (1u << 3))) building("volcano", far, -1, 5, 0);
  // A pack of spiders walks between the two villages.
  if (info && (info->content[0] & (1u << 24))) {
    SpiderPackText pack;
    pack.type = "normal";
    pack.regroupTime = 12 - 2 * difficulty;
    for (const auto& c : {at(a, 2.5, -2.5), at(a, 6.0, -8.0), at(b, 2.5, 3.0), at(b, -2.5, 2.5)}) {
      PathPointText point;
      point.x = c[0];
      point.z = c[1];
      point.speed = 1.0;
      pack.path.points.push_back(point);
    }
    pack.path.loop = true;
    for (int32_t k = 0; k < 3 + difficulty; k++) {
      const auto s = at(a, 2.2 + 0.3 * k, -2.2 - 0.2 * k);
      pack.spiders.push_back({s[0], s[1]});
    }
    l.spiderPacks.push_back(pack);
  }

  auto item = [&](const char* type, const std::array<double, 2>& c, double dx, double dz,
                  double respawn) {
    const auto p = at(c, dx, dz);
    l.collectables.push_back({type, respawn, p[0], p[1]});
  };
  item("health", a, 0.3, 2.9, 60);
  item("shield", a, -2.9, 0.3, 60);
  item("plasma", b, 2.6, 0.4, 45);
  item("fuel", b, 0.4, -2.8, 30);

  const int32_t x0 = int32_t(far[0]) & 63;
  l.secretAreas.push_back({x0, 26, (x0 + 3) & 63, 29});
  for (int32_t k = 0; k < 3; k++) {
    StartText s;
    const auto p = at(a, -1.0 + k, 3.6);
    s.x = p[0];
    s.z = p[1];
    s.angle = 180 - 15 * (k - 1);
    l.starts.push_back(s);
  }
  return l;
}

std::vector<std::string> sampleBriefing(int32_t level) {
  if (level == 1)
    return {"THE FIRE MOUNTAIN",
            "",
            "THE SHIPS ARE BACK, AND A PACK",
            "OF SPIDERS HAS COME DOWN FROM",
            "THE SLOPES OF THE VOLCANO.",
            "",
            "THE SPIDERS HUNT THE PEOPLE OF",
            "THE VILLAGES. SHOOT THEM BEFORE",
            "THEY BITE, AND KEEP CLEAR OF THE",
            "LAVA THE MOUNTAIN THROWS.",
            "",
            "SAVE ENOUGH OF THE PEOPLE, THEN",
            "FLY THROUGH THE HOOP.",
            "",
            "GOOD LUCK, PILOT."};
  return {"WELCOME TO THE FJORD",
          "",
          "ALIEN FACTORY SHIPS HAVE COME",
          "DOWN THE VALLEY. THEIR FLYERS",
          "CARRY OFF THE PEOPLE OF THE",
          "TWO VILLAGES BY THE WATER.",
          "",
          "FIND THE HUMANS, TAKE THEM ON",
          "BOARD AND BRING THEM HOME TO",
          "THEIR BEACONS.",
          "",
          "SAVE ENOUGH OF THEM, THEN FLY",
          "THROUGH THE HOOP TO LEAVE.",
          "",
          "GOOD LUCK, PILOT."};
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

std::vector<uint8_t> samplePaletteFile() {
  ChunkWriter w;
  for (int32_t set = 0; set < kLevelCount; set += 3) {
    w.begin(sectionTag(uint32_t(set)));
    writePaletteChunk(w);
    w.end();
  }
  return w.bytes;
}

std::vector<uint8_t> sampleTextureFile() {
  ChunkWriter w;
  w.begin(sectionTag(0));
  w.word(uint32_t(kSampleSharedTextures.size()));
  for (const std::string& name : kSampleSharedTextures) {
    w.begin(sectionTag(kChunkTextureName));
    w.word(uint32_t(name.size() + 1));
    w.raw(name.c_str(), name.size() + 1);
    w.end();
    writeTexture(w, namedTexture(name), name);
  }
  w.end();
  return w.bytes;
}

std::vector<uint8_t> sampleTerrainFile() {
  ChunkWriter w;
  for (int32_t level : kSampleLevels) writeTerrainSection(w, level);
  return w.bytes;
}

std::vector<uint8_t> sampleLevelFile() {
  ChunkWriter w;
  for (int32_t level : kSampleLevels)
    for (int32_t difficulty = 0; difficulty < kDifficultyCount; difficulty++)
      writeLevelSection(w, level, difficulty,
                        scrambleLevelLines(levelLines(sampleLevelText(level, difficulty))));
  return w.bytes;
}

std::vector<uint8_t> sampleStaticFile() {
  ChunkWriter w;
  writePaletteChunk(w);
  for (int32_t scale = 1; scale <= 2; scale++) {
    const uint32_t section = scale == 1 ? kPicturesLowSection : kPicturesHighSection;
    w.begin(sectionTag(section));
    writePicture(w, loadingScreen(scale));
    writePicture(w, loadingBar(scale));
    const auto rect = loadingBarRect(scale);
    writeRect(w, rect[0], rect[1], rect[2], rect[3]);
    w.end();
    w.begin(sectionTag(section + kFontSectionOffset));
    writePicture(w, fontPicture(8 * scale));
    w.end();
  }
  return w.bytes;
}

std::vector<uint8_t> sampleOverlayFile() {
  ChunkWriter w;
  for (int32_t scale = 1; scale <= 2; scale++) {
    w.begin(sectionTag(scale == 1 ? kPicturesLowSection : kPicturesHighSection));
    for (const ScreenPicture& p : hudPictures(scale)) writePicture(w, p);
    writePicture(w, fontPicture(8 * scale));
    w.end();
  }
  return w.bytes;
}

std::vector<uint8_t> sampleBriefingFile() {
  ChunkWriter w;
  for (int32_t level : kSampleLevels) {
    w.begin(sectionTag(uint32_t(level)));
    const std::vector<std::string> lines = sampleBriefing(level);
    for (int32_t i = 0; i < kBriefingLines; i++) {
      const std::string text = size_t(i) < lines.size() ? lines[size_t(i)] : "";
      for (int32_t k = 0; k < kBriefingLineBytes; k++)
        w.u8(scrambleTextByte(k < int32_t(text.size()) ? uint8_t(text[size_t(k)]) : 0));
    }
    w.end();
  }
  return w.bytes;
}

std::vector<SampleFile> sampleWorldFiles(std::string& error) {
  std::vector<SampleFile> files = {
      {kPaletteFile, samplePaletteFile()},
      {kTextureFile, sampleTextureFile()},
      {kTerrainFile, sampleTerrainFile()},
      {kLevelFile, sampleLevelFile()},
      {kStaticFile, sampleStaticFile()},
      {kOverlayFile, sampleOverlayFile()},
      {std::string("english/") + kBriefingFile, sampleBriefingFile()},
  };
  std::vector<uint8_t> geometry = sampleGeometryFile(error);
  if (geometry.empty()) return {};
  files.push_back({kGeometryFile, std::move(geometry)});
  return files;
}

bool writeSampleWorld(const std::string& directory, std::string& error) {
  const bool opened = !KvIsEngineOpen();
  if (opened && KvOpenEngine("NullDevice", 0, 0, nullptr) != 1) {
    error = "the engine does not open";
    return false;
  }
  const std::vector<SampleFile> files = sampleWorldFiles(error);
  if (opened) KvCloseEngine();
  if (files.empty()) return false;
  const std::filesystem::path root(directory);
  for (const SampleFile& f : files)
    if (!writeWholeFile((root / f.name).string(), f.bytes, error)) return false;
  return writeLanguageFiles(directory, error) && writeSampleSounds(directory, error) &&
         writeSampleVideos(directory, error);
}
