// Writes seed inputs for the fuzz targets into a directory:
//   kvseeds chunks DIR
//   kvseeds images DIR
//   kvseeds models DIR
//   kvseeds languages DIR
//   kvseeds settings DIR
//   kvseeds movies DIR
//   kvseeds datagrams DIR
//   kvseeds pictures DIR
//   kvseeds demos DIR
//   kvseeds scripts DIR
//   kvseeds levels DIR
//   kvseeds datafiles DIR
//   kvseeds samples DIR
//   kvseeds actors DIR
//   kvseeds highscores DIR
//   kvseeds bolts DIR
//   kvseeds maps DIR
//   kvseeds netmessages DIR
//   kvseeds snapshots DIR
//   kvseeds drawings DIR
//   kvseeds trackers DIR
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "actors/bolt.h"
#include "actors/buildings.h"
#include "actors/collectable.h"
#include "actors/creature.h"
#include "actors/gunmount.h"
#include "actors/human.h"
#include "actors/humanmessages.h"
#include "actors/player.h"
#include "actors/playerstate.h"
#include "actors/registration.h"
#include "actors/tracker.h"
#include "engine/kv.h"
#include "tools/chunkwriter.h"
#include "tools/demowriter.h"
#include "tools/filewriter.h"
#include "tools/highscorewriter.h"
#include "tools/imagewriter.h"
#include "tools/languagewriter.h"
#include "tools/levelwriter.h"
#include "tools/modelwriter.h"
#include "tools/picturewriter.h"
#include "tools/sampleclumps.h"
#include "tools/samplemodels.h"
#include "tools/samplesounds.h"
#include "tools/sampleworld.h"
#include "tools/scriptwriter.h"
#include "tools/smackerwriter.h"
#include "tools/snapshotwriter.h"
#include "world/datafile.h"
#include "world/leveltable.h"
#include "world/netmessages.h"
#include "world/objectmessages.h"

static bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string error;
  return writeWholeFile(path, bytes, error);
}

// The seeds as dir/<stem>0, dir/<stem>1, ...; 1 when one cannot be written.
static int writeSeeds(const std::string& dir, const char* stem,
                      const std::vector<std::vector<uint8_t>>& seeds) {
  for (size_t i = 0; i < seeds.size(); i++)
    if (!writeFile(dir + "/" + stem + std::to_string(i), seeds[i])) return 1;
  return 0;
}

static int chunkSeeds(const std::string& dir) {
  std::vector<std::vector<uint8_t>> seeds;
  {
    ChunkWriter w;  // a wanted chunk after two others, one of length 0
    w.chunk("ABCD", "\1\2\3\4\5\6", 6);
    w.chunk("NULL", "", 0);
    w.begin("CLUM");
    w.word(7);
    w.real(1.5f);
    w.end();
    seeds.push_back(w.bytes);
  }
  {
    ChunkWriter w;  // nested chunks
    w.begin("SCEN");
    w.begin("CLUM");
    w.begin("VLST");
    for (int i = 0; i < 8; i++) w.real(float(i));
    w.end();
    w.end();
    w.end();
    seeds.push_back(w.bytes);
  }
  {
    ChunkWriter w;  // a length that runs past the end
    w.tag("DATA");
    w.word(0xFFFFFFF0u);
    w.word(1);
    seeds.push_back(w.bytes);
  }
  return writeSeeds(dir, "chunk", seeds);
}

static Picture seedPicture(int32_t width, int32_t height, int32_t bits) {
  Picture p;
  p.width = width;
  p.height = height;
  p.bits = bits;
  const int32_t channels = bits > 8 ? 3 : 1;
  const int32_t values = bits > 8 ? 256 : 1 << bits;
  for (int32_t i = 0; i < width * height * channels; i++)
    p.pixels.push_back(uint8_t((i * 7 + i / 5) % values));
  if (bits <= 8)
    for (int32_t i = 0; i < values; i++)
      p.palette.push_back({uint8_t(i), uint8_t(i * 3), uint8_t(255 - i)});
  return p;
}

// Each seed is an options byte (bit 0: resample; bits 1 to 3: conversion
// flags dither, gamma, copy indices) and then the file.
static int imageSeeds(const std::string& dir) {
  std::vector<std::vector<uint8_t>> files;
  for (int bits : {1, 4, 8, 24}) {
    Picture p = seedPicture(9, 5, bits);
    files.push_back(writeBitmap(p));
    files.push_back(writeBitmap(p, {.coreHeader = true}));
    files.push_back(writeSunRaster(p));
    files.push_back(writeSunRaster(p, {.type = 2}));
  }
  Picture indexed = seedPicture(16, 8, 8);
  for (auto& v : indexed.pixels) v = uint8_t(v / 40);  // runs to encode
  files.push_back(writeBitmap(indexed, {.runLength = true}));
  // Rows of 9 encoded over their padded width of 12.
  Picture nine = seedPicture(9, 5, 8);
  for (auto& v : nine.pixels) v = uint8_t(v / 80);
  files.push_back(writeBitmap(nine, {.runLength = true, .runLengthPadded = true}));
  files.push_back(writeBitmap(indexed, {.colourCount = 7, .infoSize = 124}));
  files.push_back(writeSunRaster(indexed, {.mapType = 2}));
  files.push_back(writeSunRaster(indexed, {.colourMap = false}));
  Picture colour = seedPicture(6, 4, 24);
  files.push_back(writeSunRaster(colour, {.type = 3, .depth = 32}));
  files.push_back(writeSunRaster(colour, {.depth = 32}));
  files.push_back(writeSunRaster(seedPicture(4, 12, 24)));  // a strip of three frames
  for (size_t i = 0; i < files.size(); i++)
    for (uint8_t options : {0, 1, 2, 6, 8}) {
      std::vector<uint8_t> seed(1 + files[i].size());
      seed[0] = options;
      std::copy(files[i].begin(), files[i].end(), seed.begin() + 1);
      std::string name = dir + "/image" + std::to_string(i) + "-" + std::to_string(options);
      if (!writeFile(name, seed)) return 1;
    }
  return 0;
}

// The sample tree, with what else the reader steps through: a texture by
// name only, one from a raster that is not of the texture size, and a child
// whose records are larger than their fields.
static ClumpModel seedClump() {
  ClumpModel m = sampleClumpTree();
  m.lists.rasters.push_back(patternRaster(5, 3, 3));
  m.lists.textures.push_back({0, "byname"});
  m.lists.textures.push_back({uint32_t(m.lists.rasters.size()), "odd"});
  AtomModel wide = squareAtom(11);
  wide.vertexRecordSize = 20;
  wide.polygonRecordSize = 12;
  m.root.children.push_back(wide);
  return m;
}

static int modelSeeds(const std::string& dir) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
  auto add = [&](const char* tag, bool noLookup, const std::vector<uint8_t>& bytes) {
    int32_t kind = 0;
    while (kind < kModelChunkKinds && std::strcmp(kModelChunkTags[kind], tag) != 0) kind++;
    std::vector<uint8_t> seed = {uint8_t(kind | (noLookup ? 0x80 : 0))};
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    seeds.push_back({std::string(tag, 4) + (noLookup ? "-8" : ""), seed});
  };
  const ClumpModel clump = seedClump();
  add("CLUM", false, modelBytes(clump, writeClum));
  add("CLUM", true, modelBytes(clump, writeClum));
  add("ATOM", false, modelBytes(clump.root, writeAtom));
  add("VLST", false, modelBytes(clump.root, writeVlst));
  add("PLST", false, modelBytes(clump.root, writePlst));
  SceneModel scene;
  scene.lists = clump.lists;
  scene.lights = {LightModel{}, LightModel{}};
  scene.lights[1].type = 2;
  scene.clumps = {clump.root, clump.root.children[0]};
  add("SCEN", false, modelBytes(scene, writeScen));
  add("LITE", false, modelBytes(scene.lights[1], writeLite));
  CameraModel camera;
  camera.backdrop = patternRaster(16, 8);
  camera.backdropRect[2] = 16;
  camera.backdropRect[3] = 8;
  add("CAME", false, modelBytes(camera, writeCame));
  TextureModel texture;
  texture.name = "skin";
  texture.raster = patternRaster(128, 384, 4);
  texture.frame = 2;
  texture.step = -1;
  MaterialModel material;
  material.texture = 1;
  material.renderIndex = 20;
  add("MATR", false, modelBytes(material, [&](ChunkWriter& w, const MaterialModel& m) {
        writeMatr(w, m, texture);
      }));
  add("TEXU", false, modelBytes(texture, writeTexu));
  add("TEXU", true, modelBytes(texture, writeTexu));
  add("MALT", false,
      modelBytes(clump.lists.materials, [](ChunkWriter& w, const auto& m) { writeMalt(w, m); }));
  add("TELT", false,
      modelBytes(clump.lists.textures, [](ChunkWriter& w, const auto& t) { writeTelt(w, t); }));
  add("RALT", false,
      modelBytes(clump.lists.rasters, [](ChunkWriter& w, const auto& r) { writeRalt(w, r); }));
  RasterModel padded = patternRaster(7, 5);
  padded.stride = 12;
  add("RAST", false, modelBytes(padded, writeRast));
  add("MATX", false, modelBytes(clump.root.modelling, writeMatx));
  const float offset[3] = {1.5f, -2.0f, 0.0f};
  add("V3D ", false, modelBytes(offset, writeV3d));
  ChunkWriter rect;
  writeRect(rect, 0, 0, 320, 200);
  add("RECT", false, rect.bytes);
  ChunkWriter strt;
  writeStrt(strt, {1, 2, 3, 4, 5});
  add("STRT", false, strt.bytes);
  ChunkWriter stng;
  writeStng(stng, "TEXTURES\\TEX8\\FLAME.ras");
  add("STNG", false, stng.bytes);
  ChunkWriter data;
  writeData(data, {1, 2, 3, 4, 5, 6, 7});
  add("DATA", false, data.bytes);
  std::vector<std::array<uint8_t, 3>> rgb;
  for (int i = 0; i < 256; i++) rgb.push_back({uint8_t(i), uint8_t(i / 2), uint8_t(255 - i)});
  ChunkWriter pall;
  writePall(pall, rgb, 3);
  add("PALL", false, pall.bytes);
  for (const auto& [name, bytes] : seeds) {
    std::string file = name;
    for (char& c : file)
      if (c == ' ') c = '_';
    if (!writeFile(dir + "/model-" + file, bytes)) return 1;
  }
  return 0;
}

static bool writeText(const std::string& path, const std::string& text) {
  return writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// The game's own language files, and texts that take the reader's corners:
// escapes, quotes inside bare words, ids out of range, a text cut by the end.
static int languageSeeds(const std::string& dir) {
  std::string error;
  if (!writeLanguageFiles(dir, error)) {
    std::fprintf(stderr, "kvseeds: %s\n", error.c_str());
    return 1;
  }
  const char* texts[] = {
      "12 \"two words\" 13 word\r\n400 x 14 y\r\n",
      "20 \"a\\nb\\\"21 c\" 22 bare\"q\" -5 9-9 \\\\ 23 \"open",
      "0 \"\" 299 last 300 \"\" 1",
  };
  for (size_t i = 0; i < std::size(texts); i++)
    if (!writeText(dir + "/text" + std::to_string(i), texts[i])) return 1;
  return 0;
}

// A whole settings file and some broken ones.
static int settingsSeeds(const std::string& dir) {
  std::string keymap = "keymap= ";
  for (int i = 0; i < 260; i++) keymap += std::to_string((i * 37) % 256) + " ";
  const std::string whole = "[fjord]\r\nvideo= video\r\nlanguage= 1\r\n" + keymap +
                            "\r\ngamma= 1.300000\r\njoystick= 0 0 0.000000 0 0 0.000000\r\n"
                            "HighQualityVideo= 0\r\nsettings= 1 2 1 0 3 95 127 0 0 5 320\r\n"
                            "name= Big Al\r\n";
  const std::string seeds[] = {
      whole,
      "[fjord]\nkeymap= 1 x 3\nsettings= 1 2 3\nvideo=\nname=\ngamma= 9\n[next]\nname= X\n",
      "junk\n[fjord]\nname= last line without an end",
  };
  for (size_t i = 0; i < std::size(seeds); i++)
    if (!writeText(dir + "/settings" + std::to_string(i), seeds[i])) return 1;
  return 0;
}

// Small Smacker videos: fills, full blocks, skips and a second palette.
static int movieSeeds(const std::string& dir) {
  std::vector<std::vector<uint8_t>> seeds;
  for (int variant = 0; variant < 3; variant++) {
    SmackerVideo v;
    v.width = 8 + 8 * variant;
    v.height = 8;
    for (int f = 0; f < 3; f++) {
      SmackerFrame frame;
      frame.pixels.assign(size_t(v.width) * 8, uint8_t(variant * 50));
      for (size_t i = 0; i < frame.pixels.size(); i++)
        if (variant == 1 || (f == 1 && i % 3 == 0)) frame.pixels[i] = uint8_t(i * 7 + size_t(f));
      frame.newPalette = f == 2;
      for (int i = 0; i < 256; i++) frame.palette[i][0] = uint8_t((i + f) & 63);
      v.frames.push_back(frame);
    }
    seeds.push_back(writeSmacker(v));
  }
  return writeSeeds(dir, "movie", seeds);
}

// Model scripts: a clump tree from the script writer, and scripts that use
// every statement of the language. They name the files that the script
// reader's fuzz target puts along its search path: "part.kvx",
// "model.kvx", "loop.kvx", the texture "skin" and the mask "half".
static int scriptSeeds(const std::string& dir) {
  std::vector<std::string> scripts;
  ClumpModel tree;
  tree.lists.textures = {{0, "skin"}};
  MaterialModel skin;
  skin.texture = 1;
  skin.renderIndex = 21;
  skin.modes = 5;
  skin.colour[0] = 0.5f;
  skin.ambient = 0.25f;
  MaterialModel wire;
  wire.renderIndex = 4;
  wire.modes = 9;
  wire.opacity = 0.5f;
  tree.lists.materials = {skin, wire};
  AtomModel& root = tree.root;
  root.tag = 3;
  root.flags = 5;
  root.axisAlignment = 2;
  root.vertexFlags = 3;
  for (int i = 0; i < 5; i++) {
    VertexModel v;
    v.position[0] = float(i & 1);
    v.position[1] = float(i >> 1);
    v.normal[2] = 1.0f;
    v.uv[0] = 0.25f * float(i);
    root.vertices.push_back(v);
  }
  root.polygonFlags = 16;
  PolygonModel quad;
  quad.indices = {1, 2, 4, 3};
  quad.material = 1;
  quad.tag = 7;
  PolygonModel pentagon;
  pentagon.indices = {1, 2, 5, 4, 3};
  pentagon.material = 2;
  root.polygons = {quad, pentagon};
  AtomModel child = root;
  child.children.clear();
  child.vertexFlags = 0;
  child.modelling[12] = 2.0f;
  child.joint[0] = child.joint[5] = -1.0f;
  root.children = {child};
  scripts.push_back(writeScript(tree));
  tree.root.modelling[13] = 1.0f;
  scripts.push_back(writeScript(tree));

  ScriptWriter tour;
  tour.say("modelbegin")
      .say("trace on")
      .say("texturedithering auto")
      .say("texturegammacorrection off")
      .say("protobegin post")
      .say("cone 2 0.5 6")
      .say("hemisphere 0.5 2")
      .say("protoend")
      .say("clumpbegin # the root")
      .say("tag 1")
      .say("hints container hs")
      .say("addhint editable")
      .say("removehint container")
      .say("axisalignment zorienty")
      .say("vertex 0 0 0 uv 0 0 normal 0 0 1")
      .say("vertexext 1 0 0 normal 0 0 1 uv 1 0")
      .say("vertex 1 1 0")
      .say("vertex 0 1 0")
      .say("triangle 1 2 3 tag 9")
      .say("triangleext 1 3 4")
      .say("quad 1 2 3 4")
      .say("quadext 4 3 2 1 tag -1")
      .say("polygon 4 1 2 3 4")
      .say("polygonext 3 1 2 3")
      .say("polygon 2 1 2")
      .say("materialbegin")
      .say("color 1 0.5 0")
      .say("ambient 0.2")
      .say("diffuse 0.7")
      .say("specular 0.1")
      .say("surface 0.3 0.6 0.2")
      .say("surface Intrinsic")
      .say("opacity 0.5")
      .say("geometrysampling wireframe")
      .say("lightsampling vertex")
      .say("texturemode lit filter")
      .say("texturemodes foreshorten")
      .say("addtexturemode lit")
      .say("removetexturemode filter")
      .say("materialmode double")
      .say("materialmodes null")
      .say("addmaterialmode double")
      .say("removematerialmode double")
      .say("textureext \"skin\"")
      .say("block 1 2 3")
      .say("texture null")
      .say("materialend")
      .say("transformbegin")
      .say("translate 1 2 3")
      .say("scale 2 2 2")
      .say("rotate 0 1 0 45")
      .say("cylinder 1 1 0.5 6")
      .say("disc 1 1 5")
      .say("identity")
      .say("transform 1 0 0 0 0 1 0 0 0 0 1 0 4 5 6 1")
      .say("sphere 1 2")
      .say("sphere 1 0")
      .say("protoinstance post")
      .say("protoinstancegeometry post")
      .say("include part.kvx")
      .say("includegeometry \"part.kvx\"")
      .say("transformend")
      .say("jointtransformbegin")
      .say("rotatejoint 1 0 0 30")
      .say("identityjoint")
      .say("transformjoint 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1")
      .say("clumpbegin")
      .say("vertex 0 0 0")
      .say("clumpend")
      .say("jointtransformend")
      .say("clumpend")
      .say("modelend");
  scripts.push_back(tour.text);
  scripts.push_back(ScriptWriter().say("clumpbegin").say("include model.kvx").say("clumpend").text);
  scripts.push_back(ScriptWriter().say("clumpbegin").say("include loop.kvx").say("clumpend").text);
  scripts.push_back(
      ScriptWriter().say("clumpbegin").say("texture skin mask half").say("clumpend").text);
  scripts.push_back(ScriptWriter()
                        .say("# a bare clump")
                        .say("")
                        .say("ClumpBegin")
                        .say("\"vertex\" 0 0 0")
                        .say("vertex 1e3 -2.5 0x10")
                        .say("polygon 256 1 2 3")
                        .say("CLUMPEND")
                        .text);
  for (size_t i = 0; i < scripts.size(); i++)
    if (!writeFile(dir + "/script" + std::to_string(i) + ".kvx",
                   std::vector<uint8_t>(scripts[i].begin(), scripts[i].end())))
      return 1;
  return 0;
}

// Inputs of the transport's fuzz target: a set-up byte, then records of a
// tag, a u16 length and the bytes (the target's comment has the layout).
struct DatagramScript {
  std::vector<uint8_t> bytes;
  explicit DatagramScript(uint8_t setup) : bytes{setup} {}
  void record(uint8_t tag, const std::vector<uint8_t>& data) {
    bytes.push_back(tag);
    bytes.push_back(uint8_t(data.size()));
    bytes.push_back(uint8_t(data.size() >> 8));
    bytes.insert(bytes.end(), data.begin(), data.end());
  }
};

// sequence (u32 little-endian), kind, body, and two zero bytes below 506.
static std::vector<uint8_t> ipxDatagram(uint32_t sequence, uint8_t kind,
                                        const std::vector<uint8_t>& body) {
  std::vector<uint8_t> d = {uint8_t(sequence), uint8_t(sequence >> 8), uint8_t(sequence >> 16),
                            uint8_t(sequence >> 24), kind};
  d.insert(d.end(), body.begin(), body.end());
  if (body.size() < 506) {
    d.push_back(0);
    d.push_back(0);
  }
  return d;
}

static int datagramSeeds(const std::string& dir) {
  constexpr uint8_t kPump = 0x08, kDeliver = 0x10, kSendOwn = 0x20, kReopen = 0x40, kToggle = 0x80;
  // A message of the message layer: u16 length, mask, type, two arguments.
  const std::vector<uint8_t> message = {8, 0, 255, 6, 1, 0, 0x11, 0x22};
  std::vector<std::vector<uint8_t>> seeds;
  {
    DatagramScript s(0x03);  // host, running, two players
    for (uint32_t seq = 1; seq <= 8; seq++) s.record(0, ipxDatagram(seq, 1, message));
    s.record(kPump | kDeliver, ipxDatagram(8, 1, message));  // a repeat
    s.record(kPump, ipxDatagram(3, 8, message));             // an old one
    s.record(kPump | kDeliver, ipxDatagram(9, 1, {}));
    for (uint32_t seq = 1; seq <= 16; seq++) s.record(kSendOwn, message);
    s.record(kPump, ipxDatagram(0, 2, {15, 0, 0, 0}));
    s.record(kPump, ipxDatagram(0, 2, {23, 0, 0, 0}));
    s.record(kPump, {1, 2, 3});
    seeds.push_back(s.bytes);
  }
  {
    DatagramScript s(0x06);  // client, running, three players
    s.record(0, ipxDatagram(0, 16, {}));
    s.record(kPump, ipxDatagram(0, 32, {}));
    s.record(1, ipxDatagram(4, 1, message));
    s.record(5, ipxDatagram(1, 2, {7, 0, 0, 0}));  // a stranger's acknowledgement
    s.record(6, ipxDatagram(2, 77, message));      // a kind nobody handles
    s.record(kPump | kDeliver, {});
    for (uint32_t seq = 1; seq <= 8; seq++) s.record(kSendOwn | 1, message);
    s.record(kPump, ipxDatagram(1, 2, {7}));  // too short to hold its number
    std::vector<uint8_t> full(507, 0x5A);
    s.record(kPump | kDeliver, ipxDatagram(20, 1, full));
    seeds.push_back(s.bytes);
  }
  {
    DatagramScript s(0x01);  // host, in its lobby
    s.record(7, ipxDatagram(1, 1, {9, 0, 255, 26, 8, 0, 2, 0, 0}));
    s.record(kPump | kDeliver, ipxDatagram(0, 16, {}));
    s.record(kToggle | kPump, ipxDatagram(2, 1, message));
    s.record(kReopen | kPump | kDeliver, ipxDatagram(1, 1, message));
    seeds.push_back(s.bytes);
  }
  return writeSeeds(dir, "datagrams", seeds);
}

// The map files: a choice byte (bits 0-4 the level, bit 5 only the language
// folder's file, bit 6 only the working directory's), then the file: the
// palette, section 50 with the title and four sections 51 with a legend
// each, then the same at 100 and 101; whole, cut short, with a picture
// longer than its chunk, and a level beyond the maps the file holds.
static int mapSeeds(const std::string& dir) {
  const auto pixel = [](uint32_t x, uint32_t y) { return (x * 3 + y * 5) % 11; };
  const auto mapFile = [&](int32_t titleWidth) {
    ChunkWriter w;
    w.begin(sectionTag(kChunkPalette));
    for (int32_t i = 0; i < 256; i++)
      for (uint8_t c : {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), uint8_t(0)}) w.u8(c);
    w.end();
    for (uint32_t base : {kPicturesLowSection, kPicturesHighSection}) {
      w.begin(sectionTag(base));
      writePictureSection(w, makePictureSection(titleWidth, 6, 0, pixel));
      w.end();
      for (int32_t k = 0; k < 4; k++) {
        w.begin(sectionTag(base + 1));
        writePictureSection(w, makePictureSection(3 + k, 4, 0, pixel));
        w.end();
      }
    }
    return w.bytes;
  };
  std::vector<std::vector<uint8_t>> seeds;
  auto with = [&](uint8_t choice, std::vector<uint8_t> file) {
    file.insert(file.begin(), choice);
    seeds.push_back(std::move(file));
  };
  with(0, mapFile(12));
  with(1, mapFile(9));     // level 1: its map is the first legend's section
  with(0x25, mapFile(7));  // the language's file only, level 5: no map
  with(0x40, mapFile(5));  // the working directory's only
  std::vector<uint8_t> cut = mapFile(12);
  cut.resize(cut.size() / 2);
  with(0, cut);
  std::vector<uint8_t> longer = mapFile(8);
  longer[1024 + 8 + 8 + 8 + 1] = 0x40;  // the title's width: rows far past its chunk
  with(0, longer);
  return writeSeeds(dir, "maps", seeds);
}

static int pictureSeeds(const std::string& dir) {
  std::vector<std::vector<uint8_t>> seeds;
  const auto pixel = [](uint32_t x, uint32_t y) { return (x * 5 + y * 3) % 7; };
  {
    ChunkWriter w;  // odd widths one after another, after another chunk
    w.chunk("ABCD", "xyz", 3);
    writePictureSection(w, makePictureSection(3, 2, 0, pixel));
    writePictureSection(w, makePictureSection(5, 4, 7, pixel));
    seeds.push_back(w.bytes);
  }
  {
    ChunkWriter w;  // a length one row short, then one with extra bytes
    writePictureSection(w, makePictureSection(6, 3, 1, pixel), -8);
    w.bytes.resize(w.bytes.size() - 8);
    writePictureSection(w, makePictureSection(4, 4, 2, pixel), 4);
    for (int i = 0; i < 4; i++) w.u8(9);
    seeds.push_back(w.bytes);
  }
  {
    ChunkWriter w;  // rows cut off by the end of the data
    writePictureSection(w, makePictureSection(9, 9, 0, pixel));
    w.bytes.resize(w.bytes.size() - 20);
    seeds.push_back(w.bytes);
  }
  return writeSeeds(dir, "picture", seeds);
}

static int demoSeeds(const std::string& dir) {
  std::vector<std::vector<uint8_t>> seeds;
  {
    DemoWriter w;  // every kind of event, a clock step of its own, then the end
    w.start(100, 1.0f);
    w.beginFrame(0.5f, -0.5f);
    w.keyPress(65, 4);
    w.move(0.25f, 0.25f);
    w.leftDown(0.1f, 0.2f, 1);
    w.leftUp();
    w.rightDown(-0.1f, -0.2f, 2);
    w.rightUp();
    w.keyRelease(65, 0);
    w.endFrame(102, 1.5f);
    w.step(0.5f);
    w.beginFrame(0, 0);
    w.endFrame(101, 2.0f);
    seeds.push_back(w.bytes);
  }
  {
    DemoWriter w;  // a recorded Escape
    w.start(5, 1.0f);
    w.beginFrame(0, 0);
    w.endFrame(6, 1.0f);
    w.beginFrame(0, 0);
    w.keyRelease(27, 0);
    w.endFrame(7, 1.0f);
    seeds.push_back(w.bytes);
  }
  {
    DemoWriter w;  // a damaged tag, and a record cut off
    w.start(5, 1.0f);
    w.beginFrame(1, 1);
    w.keyPress(300);
    w.tag("XXXX");
    seeds.push_back(w.bytes);
    w.bytes.resize(w.bytes.size() - 10);
    seeds.push_back(w.bytes);
  }
  return writeSeeds(dir, "demo", seeds);
}

// Level descriptions as the level file stores them, after the session byte
// of the target: the sample world's three difficulties, and descriptions
// that take the reader to its limits.
static int levelSeeds(const std::string& dir) {
  std::vector<std::vector<uint8_t>> seeds;
  auto add = [&](uint8_t session, const std::vector<std::string>& lines) {
    std::vector<uint8_t> seed = {session};
    const std::vector<uint8_t> stored = scrambleLevelLines(lines);
    seed.insert(seed.end(), stored.begin(), stored.end());
    seeds.push_back(seed);
  };
  for (int32_t d = 0; d < 3; d++)
    add(uint8_t(d == 2 ? 0x33 : 0x10 * d), levelLines(sampleLevelText(0, d)));
  // Levels with every block: rafts and waterfalls, the alien base, the
  // creatures of the ice, the last world.
  for (int32_t level : {5, 14, 16, 18}) add(0x00, levelLines(sampleLevelText(level, 2)));
  LevelText big = sampleLevelText(0, 1);
  BuildingText base = alienBaseCentre(20, 20, {18, 18, 22, 22}, 40);
  base.concealed = {{"health", 5, 19, 19}};
  big.buildings.push_back(base);
  big.buildings.push_back(BuildingText{"m6lab", 30, 30, 0});
  SpiderPackText pack;
  pack.path.points = {{1, 1, 1, 0}, {5, 5, -1, 1}};
  pack.spiders = {{2, 2}, {3, 3}};
  big.spiderPacks = {pack};
  big.lizards = {{"lizard", 4, 4, 1}};
  big.newts = 2;
  big.vehicles = {{6, 6}};
  big.waterfalls = {{{{3, 4}, {3, 5}}}};
  big.rafts = {pack.path};
  add(0x0F, levelLines(big));
  add(0x00, {"cities=25", "nodes=40", "node=1 1 1 5 39 -1 0", "tribes=0"});
  add(0x31, {"cities=0", "tribes=1", "homecity=7", "beacon=1 1", "ratio=-3 2", "startpositions=0"});
  return writeSeeds(dir, "level", seeds);
}

// The sections of the sample world's data files after the reader byte of
// the target (and its second byte).
static int dataFileSeeds(const std::string& dir) {
  if (!KvOpenEngine("NullDevice", 0, 0, nullptr)) return 1;
  std::string error;
  const std::vector<SampleFile> files = sampleWorldFiles(error);
  KvCloseEngine();
  if (files.empty()) {
    std::fprintf(stderr, "kvseeds: %s\n", error.c_str());
    return 1;
  }
  auto file = [&](const char* name) {
    for (const SampleFile& f : files)
      if (f.name == name) return f.bytes;
    return std::vector<uint8_t>();
  };
  std::vector<std::vector<uint8_t>> seeds;
  auto add = [&](uint8_t reader, uint8_t second, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> seed = {reader, second};
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    seeds.push_back(seed);
  };
  const std::vector<uint8_t> palette = file(kPaletteFile);
  add(0, 0, std::vector<uint8_t>(palette.begin() + 8, palette.begin() + 8 + 8 + 1024));
  // The first section of the texture and terrain files: the readers take
  // set 0 and level 0.
  auto firstSection = [](const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 8) return bytes;
    const uint32_t length = uint32_t(bytes[4]) << 24 | uint32_t(bytes[5]) << 16 |
                            uint32_t(bytes[6]) << 8 | uint32_t(bytes[7]);
    return std::vector<uint8_t>(
        bytes.begin(), bytes.begin() + long(std::min<size_t>(bytes.size(), 8 + size_t(length))));
  };
  add(1, 0, firstSection(file(kTextureFile)));
  add(2, 0, firstSection(file(kTerrainFile)));
  ChunkWriter last;
  writeTerrainSection(last, 18);
  add(3, 0, last.bytes);
  ChunkWriter table;
  table.begin(sectionTag(kChunkTable));
  table.word(4);
  table.word(8);
  for (int32_t i = 0; i < 96; i++) table.real(float(i) * 0.25f);
  table.end();
  add(4, 0x48, table.bytes);
  add(4, 0x07, table.bytes);
  // The markers and the first families' models.
  const std::vector<uint8_t> geometry = file(kGeometryFile);
  add(5, 0x81,
      std::vector<uint8_t>(geometry.begin(),
                           geometry.begin() + std::min<size_t>(geometry.size(), 60000)));
  add(6, 0, file("english/BRIEF.KVB"));
  return writeSeeds(dir, "data", seeds);
}

// The sample world's geometry file, built on the null device; empty (and
// said) when it cannot be.
static std::vector<uint8_t> sampleGeometry() {
  if (!KvOpenEngine("NullDevice", 0, 0, nullptr)) return {};
  std::string error;
  std::vector<uint8_t> geometry = sampleGeometryFile(error);
  KvCloseEngine();
  if (geometry.empty()) std::fprintf(stderr, "kvseeds: %s\n", error.c_str());
  return geometry;
}

// The family's part of the sample world's geometry file: from its first
// marker to the end of its last; empty (with a report) when the file
// cannot be made.
static std::vector<uint8_t> familyPart(int32_t family) {
  const std::vector<uint8_t> geometry = sampleGeometry();
  if (geometry.empty()) return {};
  const std::vector<size_t> markers = geometryMarkerOffsets(geometry);
  const size_t first = size_t(geometryMarkersBefore(family));
  const size_t last = first + size_t(geometryFamilies[family].markers);
  size_t begin = 0, end = geometry.size();
  if (first < markers.size()) begin = markers[first];
  if (last < markers.size()) end = markers[last];
  return std::vector<uint8_t>(geometry.begin() + long(begin), geometry.begin() + long(end));
}

// The player's part of the sample geometry file, from its first marker to
// its last (the voice-overs after it are read only with sound on), each
// seed behind a byte that chooses the groups: both, each alone, and the
// part cut short in its middle; then the humans' and the collectables'.
static int actorSeeds(const std::string& dir) {
  const std::vector<uint8_t> part = familyPart(kGeometryPlayer);
  if (part.empty()) return 1;
  std::vector<std::vector<uint8_t>> seeds;
  for (uint8_t groups : {3, 1, 2}) {
    std::vector<uint8_t> seed = {groups};
    seed.insert(seed.end(), part.begin(), part.end());
    seeds.push_back(seed);
  }
  std::vector<uint8_t> cut = {3};
  cut.insert(cut.end(), part.begin(), part.begin() + long(part.size() / 2));
  seeds.push_back(cut);
  if (writeSeeds(dir, "player", seeds)) return 1;
  // The humans' part behind a byte with bit 7 set: all four groups, some,
  // cut short.
  const std::vector<uint8_t> humans = familyPart(kGeometryHuman);
  if (humans.empty()) return 1;
  seeds.clear();
  for (uint8_t groups : {0x8F, 0x81, 0x8C, 0x82}) {
    std::vector<uint8_t> seed = {groups};
    seed.insert(seed.end(), humans.begin(), humans.end());
    seeds.push_back(seed);
  }
  std::vector<uint8_t> cutShort = {0x8F};
  cutShort.insert(cutShort.end(), humans.begin(), humans.begin() + long(humans.size() / 3));
  seeds.push_back(cutShort);
  if (writeSeeds(dir, "human", seeds)) return 1;
  // The buildings' part behind 0x60 and the two bytes of the thirteen
  // groups: all of them, level 1's, the world 2 set alone, cut short.
  const std::vector<uint8_t> buildingPart = familyPart(kGeometryBuildings);
  if (buildingPart.empty()) return 1;
  seeds.clear();
  for (uint32_t groups : {0x1FFFu, 0x001Cu, 0x0040u, 0x1800u}) {
    std::vector<uint8_t> seed = {0x60, uint8_t(groups), uint8_t(groups >> 8)};
    seed.insert(seed.end(), buildingPart.begin(), buildingPart.end());
    seeds.push_back(seed);
  }
  std::vector<uint8_t> cutBuildings = {0x60, 0xFF, 0x1F};
  cutBuildings.insert(cutBuildings.end(), buildingPart.begin(),
                      buildingPart.begin() + long(buildingPart.size() / 2));
  seeds.push_back(cutBuildings);
  if (writeSeeds(dir, "building", seeds)) return 1;
  // The collectables' part behind a byte with bits 7 and 6 set, whole and
  // cut short.
  const std::vector<uint8_t> items = familyPart(kGeometryCollectable);
  if (items.empty()) return 1;
  seeds.clear();
  std::vector<uint8_t> whole = {0xC0};
  whole.insert(whole.end(), items.begin(), items.end());
  seeds.push_back(whole);
  std::vector<uint8_t> cutItems = {0xC0};
  cutItems.insert(cutItems.end(), items.begin(), items.begin() + long(items.size() / 2));
  seeds.push_back(cutItems);
  if (writeSeeds(dir, "collectable", seeds)) return 1;
  // The ground creatures' parts one after the other, in the loaders' order,
  // behind a byte with bit 7 clear and bit 6 set: all five, some, cut short.
  std::vector<uint8_t> creatures;
  for (int32_t family : {kGeometryLizard, kGeometryMammoth, kGeometryYeti, kGeometryScorpion,
                         kGeometryTriceratops}) {
    const std::vector<uint8_t> part = familyPart(family);
    if (part.empty()) return 1;
    creatures.insert(creatures.end(), part.begin(), part.end());
  }
  seeds.clear();
  for (uint8_t groups : {0x5F, 0x41, 0x4A, 0x50}) {
    std::vector<uint8_t> seed = {groups};
    seed.insert(seed.end(), creatures.begin(), creatures.end());
    seeds.push_back(seed);
  }
  std::vector<uint8_t> cutCreatures = {0x5F};
  cutCreatures.insert(cutCreatures.end(), creatures.begin(),
                      creatures.begin() + long(creatures.size() / 2));
  seeds.push_back(cutCreatures);
  return writeSeeds(dir, "creature", seeds);
}

// The bolts' outside bytes behind the byte that chooses what they are read
// as: their part of the geometry file (all groups, some, cut short),
// message 2 bodies of each sub-kind as the family writes them, and
// snapshot parts of a shot, a boomerang and a carried bridge kit.
static int boltSeeds(const std::string& dir) {
  const std::vector<uint8_t> part = familyPart(kGeometryBolt);
  if (part.empty()) return 1;
  std::vector<std::vector<uint8_t>> seeds;
  for (uint8_t groups : {0x7F, 0x11, 0x40}) {
    std::vector<uint8_t> seed = {0, groups};
    seed.insert(seed.end(), part.begin(), part.end());
    seeds.push_back(seed);
  }
  std::vector<uint8_t> cut = {0, 0x7F};
  cut.insert(cut.end(), part.begin(), part.begin() + long(part.size() / 3));
  seeds.push_back(cut);

  if (!KvOpenEngine("NullDevice", 0, 0, nullptr)) return 1;
  registerActorFamilies();
  initialiseObjectPools();
  resetAllObjects();
  BoltObject& b = bolts[70];
  b.kind = 12;
  b.owner = &players[0].object;
  b.hitMask = 0xBD57F7;
  b.timer = 8.0f;
  b.damage = 20;
  b.spinAngle = 90.0f;
  b.motion.velocity = KvV3d{0.1f, 0.0f, 0.2f};
  struct Message {
    uint32_t subKind, mask;
    uint8_t flags;  // bit 0 host, bits 1..3 the sender
  };
  for (const Message& m : {Message{0, 0x1, 0}, Message{1, 0x150, 1 | (1 << 1)},
                           Message{2, 0x804, 1 | (1 << 1)}, Message{0, 0x2000, 0}}) {
    uint8_t body[kBoltBodyMost];
    const size_t n = writeBoltBody(&b.object, m.subKind, m.mask, 1, 0, body, sizeof body);
    std::vector<uint8_t> seed = {1, uint8_t(m.subKind), 70, m.flags};
    seed.insert(seed.end(), body, body + n);
    seeds.push_back(seed);
  }
  for (int32_t kind : {12, 19, 99}) {
    b.kind = kind;
    b.item = kind == 99 ? 0x800000 : 0;
    b.itemIndex = kind == 99 ? 3 : 0;
    uint8_t bytes[kBoltPartMost];
    const size_t n = packBoltPart(&b.object, bytes, sizeof bytes);
    std::vector<uint8_t> seed = {2};
    seed.insert(seed.end(), bytes, bytes + n);
    seeds.push_back(seed);
  }
  releaseAllObjects();
  unregisterActorFamilies();
  KvCloseEngine();
  return writeSeeds(dir, "bolt", seeds);
}

// Snapshot parts of target trackers and gun mounts, behind the byte that
// chooses which (even a tracker, odd a mount) and the byte of the frame
// time and network flag: with and without a target, a filter of each
// index, a client's, and a part cut short.
static int trackerSeeds(const std::string& dir) {
  if (!KvOpenEngine("NullDevice", 0, 0, nullptr)) return 1;
  registerActorFamilies();
  initialiseObjectPools();
  resetAllObjects();
  clearTargetFilters();
  registerAcceptAllTargetFilter();
  std::vector<std::vector<uint8_t>> seeds;
  GameObject owner{};
  owner.frame = KvCreateMatrix();
  const GunMountTemplate limits = {
      nullptr,         nullptr, nullptr, 1.0f, 0.5f,  0.25f, 0,  0,     kTypePlayer,
      acceptAnyTarget, 0.5f,    400.0f,  0.3f, 40.0f, 25,    30, 0x1391};
  GunMount* mount = owner.frame ? createGunMount(&owner, &limits) : nullptr;
  if (mount) {
    TargetTracker& t = mount->tracker;
    const struct {
      GameObject* target;
      int32_t index;  // written over the part's filter index
      uint8_t setting;
    } trackers[] = {{nullptr, 0, 16},
                    {&players[0].object, 0, 16},
                    {&bolts[3].object, 3, 8},
                    {&players[0].object, -1, 16 | 0x80}};
    for (const auto& k : trackers) {
      t.target = k.target;
      t.havePosition = k.target ? 1 : 0;
      t.lastPosition = KvV3d{33.0f, 2.0f, 31.0f};
      t.velocity = KvV3d{0.01f, 0.0f, -0.02f};
      t.searchCountdown = 3;
      t.holdUntil = 150.0f;
      uint8_t bytes[kTrackerPartBytes];
      if (packTargetTracker(&t, bytes, sizeof bytes) != sizeof bytes) break;
      bytes[4] = uint8_t(k.index);
      bytes[5] = bytes[6] = bytes[7] = k.index < 0 ? 0xFF : 0;
      std::vector<uint8_t> seed = {0, k.setting};
      seed.insert(seed.end(), bytes, bytes + sizeof bytes);
      seeds.push_back(seed);
    }
    mount->nextFireTime = 90.0f;
    mount->shotCount = 3;
    mount->yawSine = 0.6f;
    mount->yawCosine = 0.8f;
    mount->pitch = 0.2f;
    for (uint8_t setting : {uint8_t(16), uint8_t(40 | 0x80)}) {
      uint8_t bytes[kGunMountPartBytes];
      if (packGunMount(mount, bytes, sizeof bytes) != sizeof bytes) break;
      std::vector<uint8_t> seed = {1, setting};
      seed.insert(seed.end(), bytes, bytes + sizeof bytes);
      seeds.push_back(seed);
    }
    std::vector<uint8_t> cut = seeds.back();
    cut.resize(cut.size() - 10);
    seeds.push_back(cut);
    destroyGunMount(mount);
  }
  if (owner.frame) KvDestroyMatrix(owner.frame);
  releaseAllObjects();
  unregisterActorFamilies();
  KvCloseEngine();
  if (seeds.empty()) return 1;
  return writeSeeds(dir, "tracker", seeds);
}

// Drawings: a model chunk and then a level's terrain sub-chunks, behind the
// target's four choice bytes. The player's clumps of the sample geometry
// file over level 0's terrain, and the same with damage: a flipped bit that
// throws a vertex far out of its model's corners, heights that are not
// numbers, then the last level's flat terrain.
static int drawingSeeds(const std::string& dir) {
  const std::vector<uint8_t> geometry = sampleGeometry();
  if (geometry.empty()) return 1;
  // A level's section of the terrain file without its own header: the
  // target reads the sub-chunks as from inside it.
  auto terrainOf = [](int32_t level) {
    ChunkWriter w;
    writeTerrainSection(w, level);
    return std::vector<uint8_t>(w.bytes.begin() + 8, w.bytes.end());
  };
  std::vector<std::vector<uint8_t>> seeds;
  auto add = [&](std::vector<uint8_t> choices, const std::vector<uint8_t>& model,
                 const std::vector<uint8_t>& terrain) {
    choices.insert(choices.end(), model.begin(), model.end());
    choices.insert(choices.end(), terrain.begin(), terrain.end());
    seeds.push_back(choices);
  };
  auto clumpHolding = [&](const std::vector<uint8_t>& file, size_t at) {
    const auto [begin, end] = geometryChunkAround(file, at);
    return std::vector<uint8_t>(file.begin() + long(begin), file.begin() + long(end));
  };
  const std::vector<uint8_t> level0 = terrainOf(0);
  for (int32_t list = 0; list < 3; list++) {
    const size_t at = geometryVertexOffset(geometry, kGeometryPlayer, list, 8, 0);
    if (at == 0) continue;
    add({uint8_t(list & 1), uint8_t(0x23 + 0x50 * list), 40, 20}, clumpHolding(geometry, at),
        level0);
  }
  // The flipped bit: the high bit of the exponent of the first vertex's x.
  std::vector<uint8_t> flipped = geometry;
  if (const size_t at = geometryVertexOffset(geometry, kGeometryPlayer, 2, 8, 0)) {
    flipped[at] ^= 0x40;
    add({0, 0x02, 40, 20}, clumpHolding(flipped, at), level0);
    add({1, 0x81, 40, 20}, clumpHolding(flipped, at), level0);
  }
  // A height that is not a number, and infinite ones, on the land by the
  // level's start, seen from the start.
  const LevelText text = sampleLevelText(0, 1);
  const auto sx = uint8_t(int32_t(text.starts[0].x) & 63),
             sz = uint8_t(int32_t(text.starts[0].z) & 63);
  std::vector<uint8_t> damaged = level0;
  const uint32_t bad[3] = {0x7FC00000u, 0x7F800000u, 0xFF800000u};
  for (int32_t i = 0; i < 3; i++) {
    const size_t at = 8 + 4 * size_t(sz * 64 + ((sx + 2 + 3 * i) & 63));
    for (int32_t k = 0; k < 4; k++) damaged[at + size_t(k)] = uint8_t(bad[i] >> (24 - 8 * k));
  }
  add({0, 0, sx, sz}, {}, damaged);
  add({1, 0, uint8_t(0x40 | sx), uint8_t(0x40 | sz)}, {}, damaged);
  add({2, 0, 10, 10}, {}, terrainOf(kLastLevel));
  // The heights and surface kinds alone: a short seed that draws untextured.
  const size_t heightsAndKinds = (8 + 64 * 64 * 4) + (8 + 64 * 64);
  add({0, 0x11, 30, 0x80 | 30},
      clumpHolding(geometry, geometryVertexOffset(geometry, kGeometryPlayer, 0, 8, 0)),
      std::vector<uint8_t>(damaged.begin(), damaged.begin() + long(heightsAndKinds)));
  return writeSeeds(dir, "drawing", seeds);
}

// Sound data files: sample sections as the sound files hold them, a level
// music section, and sections whose byte count runs past their sub-chunk or
// past the data.
static int sampleSeeds(const std::string& dir) {
  std::vector<std::vector<uint8_t>> seeds;
  {
    ChunkWriter w;  // three samples in slot order, and slot 135's section of level 2
    w.chunk("ABCD", "xyz", 3);
    appendSampleSection(w, 300 + 5, synthesiseSound("blast1.sb"));
    appendSampleSection(w, 300 + 14, std::vector<uint8_t>(40, 7));
    appendSampleSection(w, 300 + 48, std::vector<uint8_t>(3, 200));
    appendSampleSection(w, 300 + 135 + 2, std::vector<uint8_t>(64, 1));
    seeds.push_back(w.bytes);
  }
  {
    ChunkWriter w;  // a count one past its sub-chunk, then a good one
    const size_t at = w.bytes.size();
    appendSampleSection(w, 300 + 1, std::vector<uint8_t>(16, 9));
    w.bytes[at + 19] = 17;
    appendSampleSection(w, 300 + 2, std::vector<uint8_t>(8, 3));
    seeds.push_back(w.bytes);
  }
  {
    ChunkWriter w;  // bytes cut off by the end of the data
    appendSampleSection(w, 300 + 3, std::vector<uint8_t>(100, 5));
    w.bytes.resize(w.bytes.size() - 30);
    seeds.push_back(w.bytes);
  }
  return writeSeeds(dir, "sample", seeds);
}

// Inputs of the message layer's fuzz target: a set-up byte, then records of
// a tag, a u16 length and a packet body (the target's comment has the
// layout).
struct MessageScript {
  std::vector<uint8_t> bytes;
  explicit MessageScript(uint8_t setup) : bytes{setup} {}
  void packet(uint8_t tag, const std::vector<std::vector<uint8_t>>& messages) {
    std::vector<uint8_t> body;
    for (const std::vector<uint8_t>& m : messages) body.insert(body.end(), m.begin(), m.end());
    bytes.push_back(tag);
    bytes.push_back(uint8_t(body.size()));
    bytes.push_back(uint8_t(body.size() >> 8));
    bytes.insert(bytes.end(), body.begin(), body.end());
  }
};

// A message: u16 length, destination mask, type, two arguments, payload.
static std::vector<uint8_t> netMessage(uint8_t type, uint8_t arg1, uint8_t arg2,
                                       const std::vector<uint8_t>& payload, uint8_t dest = 255) {
  std::vector<uint8_t> m = {0, 0, dest, type, arg1, arg2};
  m.insert(m.end(), payload.begin(), payload.end());
  m[0] = uint8_t(m.size());
  m[1] = uint8_t(m.size() >> 8);
  return m;
}

static void appendWord(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
}
static void appendFloat(std::vector<uint8_t>& out, float v) {
  uint32_t w;
  std::memcpy(&w, &v, 4);
  appendWord(out, w);
}

// The common fields of flags 0x21: speed, turn rate, no attacker, a frame
// facing +z at (x, 1, z), and the position again.
static std::vector<uint8_t> commonFields(float x, float z) {
  std::vector<uint8_t> c;
  appendWord(c, 0x21);
  appendFloat(c, 0.05f);
  appendFloat(c, 0.2f);
  c.push_back(255);
  for (float v : {x, 1.0f, z, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, x, 1.0f, z}) appendFloat(c, v);
  return c;
}

// A family's message: the common fields of the mask, then the body the
// family's writer puts after them.
template <typename WriteBody>
static std::vector<uint8_t> objectMessage(uint8_t type, const GameObject* object, uint8_t index,
                                          uint32_t subKind, uint32_t common, WriteBody writeBody) {
  std::vector<uint8_t> payload(kNetPacketSize);
  int32_t at = 0;
  if (!writeObjectCommon(object, payload.data(), int32_t(payload.size()), &at, common)) return {};
  const size_t n = writeBody(payload.data() + at, payload.size() - size_t(at));
  payload.resize(size_t(at) + n);
  return netMessage(type, index, uint8_t(subKind), payload);
}

// Message 2 as the bolt family writes it: the common fields of the mask, then
// the body, for bolt index of the started shot.
static std::vector<uint8_t> boltMessage(const GameObject* bolt, uint8_t index, uint32_t subKind,
                                        uint32_t common, uint32_t mask) {
  return objectMessage(2, bolt, index, subKind, common, [&](uint8_t* out, size_t room) {
    return writeBoltBody(bolt, subKind, mask, 1, 0, out, room);
  });
}

// A shot started on one machine, as its messages say so: a bird's from the
// host (for a client) and a client's own from player 1's slice (for the
// host).
static std::vector<std::vector<uint8_t>> boltStarts() {
  std::vector<std::vector<uint8_t>> out;
  if (!KvOpenEngine("NullDevice", 0, 0, nullptr)) return out;
  registerActorFamilies();
  initialiseObjectPools();
  resetAllObjects();
  for (int32_t owner : {-1, 1}) {
    int32_t first = 5, last = 6;
    if (owner >= 0) playerBoltSlice(owner, &first, &last);
    BoltObject& b = bolts[first];
    b.kind = 1;
    b.owner = owner >= 0 ? &players[owner].object : nullptr;
    KvTranslateMatrix(b.object.frame, 10.5f, 1.0f, 20.5f, kKvCombineReplace);
    b.object.speed = 0.3f;
    out.push_back(boltMessage(&b.object, uint8_t(first), 2, 0, 0x804));
    out.push_back(boltMessage(&b.object, uint8_t(first), 1, 18, 0x150));
  }
  releaseAllObjects();
  unregisterActorFamilies();
  KvCloseEngine();
  return out;
}

// Message 6 as the player family writes it: the common fields of the mask,
// then the player mask's groups (and a sub-kind 1's new state).
static std::vector<uint8_t> playerMessage(const GameObject* player, uint8_t index, uint32_t subKind,
                                          uint32_t common, uint32_t mask, uint32_t state) {
  return objectMessage(6, player, index, subKind, common, [&](uint8_t* out, size_t room) {
    return writePlayerBody(player, subKind, state, mask, out, room);
  });
}

// Player 1 driving: its whole state with a full frame (as a client sends its
// own), a change into the air form, a hit notice and the kill.
static std::vector<std::vector<uint8_t>> playerStates() {
  std::vector<std::vector<uint8_t>> out;
  if (!KvOpenEngine("NullDevice", 0, 0, nullptr)) return out;
  registerActorFamilies();
  initialiseObjectPools();
  resetAllObjects();
  PlayerObject& p = players[1];
  p.object.state = 1;
  KvTranslateMatrix(p.object.frame, 10.5f, 0.03f, 20.5f, kKvCombineReplace);
  p.velocity = KvV3d{0.02f, 0.0f, 0.05f};
  p.pitch = 0.25f;
  p.health = 80.0f;
  out.push_back(playerMessage(&p.object, 1, 0, 0x10, 0x1, 0));
  out.push_back(playerMessage(&p.object, 1, 1, 0x10, 0x110, 4));
  out.push_back(playerMessage(&p.object, 1, 4, 0, 0x8, 0));
  out.push_back(playerMessage(&p.object, 1, 3, 0, 0, 0));
  releaseAllObjects();
  unregisterActorFamilies();
  KvCloseEngine();
  return out;
}

// Message 3 from the host, as the buildings write it: a hut placed (mask
// 60 with the new state), collapsing (mask 12) and killed.
static std::vector<std::vector<uint8_t>> buildingMessages() {
  std::vector<std::vector<uint8_t>> out;
  if (!KvOpenEngine("NullDevice", 0, 0, nullptr)) return out;
  registerActorFamilies();
  initialiseObjectPools();
  resetAllObjects();
  GameObject* hut = &buildings[4].object;
  fillBuilding(hut, "m1hut", 12.5f, 20.5f, 30.0f);
  auto message = [&](uint32_t subKind, uint32_t common, uint32_t mask, uint32_t state) {
    out.push_back(objectMessage(3, hut, 4, subKind, common, [&](uint8_t* to, size_t room) {
      return writeBuildingBody(hut, subKind, mask, state, to, room);
    }));
  };
  message(kBuildingNewState, 16, 60, kBuildingStanding);
  hut->setState(hut, kBuildingStanding);
  message(kBuildingNewState, 16, 12, kBuildingCollapsing);
  message(kBuildingKilled, 0, 0, 0);
  releaseAllObjects();
  unregisterActorFamilies();
  KvCloseEngine();
  return out;
}

// Message 4 as the collectable family writes it: the common fields of the
// mask, then the collectable mask's fields (and a sub-kind 1's new state).
static std::vector<uint8_t> collectableMessage(const GameObject* item, uint8_t index,
                                               uint32_t subKind, uint32_t common, uint32_t mask,
                                               uint32_t state) {
  std::vector<uint8_t> payload(kNetPacketSize);
  int32_t at = 0;
  if (!writeObjectCommon(item, payload.data(), int32_t(payload.size()), &at, common)) return {};
  const size_t n = writeCollectableBody(item, subKind, state, mask, payload.data() + at,
                                        payload.size() - size_t(at));
  payload.resize(size_t(at) + n);
  return netMessage(4, index, uint8_t(subKind), payload);
}

// A health item placed by the host: landing with every field, lying, a
// tron falling silent, and the kill.
static std::vector<std::vector<uint8_t>> collectableStates() {
  std::vector<std::vector<uint8_t>> out;
  if (!KvOpenEngine("NullDevice", 0, 0, nullptr)) return out;
  registerActorFamilies();
  initialiseObjectPools();
  resetAllObjects();
  GameObject* item = &collectables[3].object;
  item->kind = kKindHealth;
  KvTranslateMatrix(item->frame, 10.5f, 0.0f, 20.5f, kKvCombineReplace);
  out.push_back(collectableMessage(item, 3, 1, 0x20, 0xFFFFFFFC, kCollectableLanding));
  out.push_back(collectableMessage(item, 3, 1, 0x20, 0x1, kCollectableLying));
  out.push_back(collectableMessage(item, 3, 0, 0, kCollectableMaskSilent, 0));
  out.push_back(collectableMessage(item, 3, 3, 0, 0, 0));
  releaseAllObjects();
  unregisterActorFamilies();
  KvCloseEngine();
  return out;
}

// The ground creatures' messages as the families write them: for each
// family record 1 with a goal, a lure and a route, every group (mask 1)
// with a new behaviour, the goal and lure (0x0c) with a new state, the
// route alone and the kill.
static std::vector<std::vector<uint8_t>> creatureStates() {
  std::vector<std::vector<uint8_t>> out;
  if (!KvOpenEngine("NullDevice", 0, 0, nullptr)) return out;
  registerActorFamilies();
  initialiseObjectPools();
  resetAllObjects();
  City& city = cities[0];
  city = City{};
  city.nodeCount = 2;
  city.nodes[0].position = KvV3d{10, 0, 10};
  city.nodes[1].position = KvV3d{20, 0, 10};
  for (const CreatureType& t : creatureTypes) {
    CreatureObject& c = t.records[1];
    GameObject* o = &c.object;
    o->activity = 1;
    KvTranslateMatrix(o->frame, 12.5f, 0.0f, 10.5f, kKvCombineReplace);
    c.goal = KvV3d{30.0f, 0.0f, 12.0f};
    c.lure = &collectables[2].object;
    c.route.city = &city;
    c.route.current = &city.nodes[0];
    c.route.next = &city.nodes[1];
    c.route.points[0] = city.nodes[0].position;
    const auto message = [&](uint32_t subKind, uint32_t common, uint32_t mask, uint32_t state,
                             uint32_t behaviour) {
      std::vector<uint8_t> payload(kNetPacketSize);
      int32_t at = 0;
      if (!writeObjectCommon(o, payload.data(), int32_t(payload.size()), &at, common)) return;
      const size_t n = writeCreatureBody(o, subKind, state, behaviour, mask, payload.data() + at,
                                         payload.size() - size_t(at));
      payload.resize(size_t(at) + n);
      out.push_back(netMessage(t.message, 1, uint8_t(subKind), payload));
    };
    message(2, 0x10, 0x1, 1, t.lured);
    message(1, 0, 0x0c, 1, 0);
    message(0, 0x20, 0x10, 0, 0);
    message(3, 0, 0, 0, 0);
  }
  city = City{};
  releaseAllObjects();
  unregisterActorFamilies();
  KvCloseEngine();
  return out;
}

// Message 8 as the humans write it: the common fields of the mask, then the
// human mask's fields and the sub-kind's tail.
static std::vector<uint8_t> humanMessage(const GameObject* human, uint8_t index, uint32_t subKind,
                                         uint32_t common, uint32_t mask, int32_t first,
                                         int32_t second) {
  std::vector<uint8_t> payload(kNetPacketSize);
  int32_t at = 0;
  if (!writeObjectCommon(human, payload.data(), int32_t(payload.size()), &at, common)) return {};
  const size_t n = writeHumanBody(human, subKind, mask, first, second, payload.data() + at,
                                  payload.size() - size_t(at));
  payload.resize(size_t(at) + n);
  return netMessage(8, index, uint8_t(subKind), payload);
}

// A worker of the host's walking with every field and a full trail, its new
// activity, its new behaviour and its death; and a client's call.
static std::vector<std::vector<uint8_t>> humanStates() {
  std::vector<std::vector<uint8_t>> out;
  if (!KvOpenEngine("NullDevice", 0, 0, nullptr)) return out;
  registerActorFamilies();
  initialiseObjectPools();
  resetAllObjects();
  GameObject* human = &humans[4].object;
  HumanObject* h = asHuman(human);
  KvTranslateMatrix(human->frame, 10.5f, 0.0f, 20.5f, kKvCombineReplace);
  human->activity = kHumanWalk;
  h->trailCount = 5;
  for (int32_t i = 0; i < 5; i++) h->trail[i] = &collectables[10 + i].object;
  h->target = &collectables[2].object;
  out.push_back(humanMessage(human, 4, 0, 0x20, 0x1, 0, 0));
  out.push_back(humanMessage(human, 4, 1, 0x20, 0x100, int32_t(kHumanIdle), 0));
  out.push_back(humanMessage(human, 4, 2, 0, 0, int32_t(kHumanSeek), int32_t(kHumanWalk)));
  out.push_back(humanMessage(human, 4, 3, 16, 0, 0, 0));
  out.push_back(humanMessage(human, 4, 5, 0, 0, 4, 1));
  releaseAllObjects();
  unregisterActorFamilies();
  KvCloseEngine();
  return out;
}

static int netMessageSeeds(const std::string& dir) {
  constexpr uint8_t kFrame = 0x08, kDispatch = 0x10, kChat = 0x20, kLine = 0x40, kUnpadded = 0x04;
  std::vector<uint8_t> line;
  appendFloat(line, 24.0f);
  appendWord(line, 0xFFFFFFFF);
  line.push_back(6);
  for (char ch : std::string("Hoops")) line.push_back(uint8_t(ch));
  line.push_back(0);
  const std::vector<uint8_t> chat = {'S', 'i', 'g', 'r', 'i', 'd', '-', ' ', 'h', 'i', 0};
  std::vector<std::vector<uint8_t>> seeds;
  {
    MessageScript s(0x02);  // client (player 2 of 3), running
    s.packet(kDispatch, {netMessage(24, 255, 0, line), netMessage(40, 0, 0, {130, 255})});
    s.packet(kDispatch | kFrame, {netMessage(46, 1, 0, chat), netMessage(20, 0, 0, {})});
    s.packet(kDispatch, {netMessage(1, 3, 0, commonFields(65.5f, -2.0f)),
                         netMessage(6, 1, 0, commonFields(10.0f, 10.0f)),
                         netMessage(8, 7, 5, commonFields(3.0f, 3.0f))});
    s.packet(kDispatch | 1, {netMessage(2, 100, 0, commonFields(5.0f, 5.0f))});
    s.packet(kDispatch, {netMessage(34, 0, 0, {})});
    seeds.push_back(s.bytes);
  }
  {
    MessageScript s(0x09);  // host of 4, running
    s.packet(kChat | kLine | 1, {netMessage(46, 1, 0, chat), netMessage(46, 2, 0, chat)});
    s.packet(kFrame | 2, {netMessage(6, 2, 0, commonFields(30.0f, 40.0f))});
    s.packet(kFrame | 1, {netMessage(24, 255, 0, line), netMessage(40, 0, 0, {1, 2})});
    s.packet(kFrame | 3, {netMessage(37, 2, 0, commonFields(1.0f, 1.0f))});
    s.packet(kDispatch, {netMessage(44, 0, 0, {1, 2})});
    seeds.push_back(s.bytes);
  }
  {
    MessageScript s(0x01);  // host of 3, running: malformed lengths
    s.packet(kDispatch | 1, {{3, 0, 255, 24, 0, 0}});
    s.packet(kDispatch | 1 | kUnpadded, {netMessage(24, 255, 0, line), {90, 0, 255, 24}});
    s.packet(kDispatch | 1, {{0, 0x80, 255, 24, 0, 0}});
    s.packet(kDispatch | 2, {netMessage(24, 255, 0, {0, 0, 0, 0, 0, 0, 0, 0, 200, 'x'})});
    seeds.push_back(s.bytes);
  }
  {
    MessageScript s(0x30);  // client in the host lobby state: gates
    s.packet(kDispatch, {netMessage(1, 0, 0, commonFields(2.0f, 2.0f)), netMessage(26, 0, 0, {2}),
                         netMessage(48, 0, 0, {}), netMessage(23, 0, 0, {1, 2, 3, 4})});
    seeds.push_back(s.bytes);
  }
  const std::vector<std::vector<uint8_t>> starts = boltStarts();
  if (starts.size() == 4) {
    MessageScript fromHost(0x02);  // client (player 2 of 3), running
    fromHost.packet(kDispatch | kFrame, {starts[0], starts[1]});
    seeds.push_back(fromHost.bytes);
    MessageScript fromClient(0x01);  // host of 3, running
    fromClient.packet(kDispatch | kFrame | 1, {starts[2], starts[3]});
    seeds.push_back(fromClient.bytes);
  }
  const std::vector<std::vector<uint8_t>> states = playerStates();
  if (states.size() == 4) {
    MessageScript fromClient(0x01);  // host of 3, running: player 1's own state
    fromClient.packet(kDispatch | kFrame | 1, {states[0], states[1]});
    seeds.push_back(fromClient.bytes);
    MessageScript fromHost(0x02);  // client (player 2 of 3), running
    fromHost.packet(kDispatch | kFrame, {states[0], states[2], states[3]});
    seeds.push_back(fromHost.bytes);
  }
  const std::vector<std::vector<uint8_t>> building = buildingMessages();
  if (building.size() == 3) {
    MessageScript fromHost(0x02);  // client (player 2 of 3), running
    fromHost.packet(kDispatch | kFrame, {building[0], building[1]});
    fromHost.packet(kDispatch, {building[2]});
    seeds.push_back(fromHost.bytes);
  }
  const std::vector<std::vector<uint8_t>> people = humanStates();
  if (people.size() == 5) {
    MessageScript fromHost(0x02);  // client (player 2 of 3), running
    fromHost.packet(kDispatch | kFrame, {people[0], people[1]});
    fromHost.packet(kDispatch, {people[2], people[3]});
    seeds.push_back(fromHost.bytes);
    MessageScript fromClient(0x01);  // host of 3, running: player 1's call
    fromClient.packet(kDispatch | kFrame | 1, {people[4]});
    seeds.push_back(fromClient.bytes);
  }
  const std::vector<std::vector<uint8_t>> items = collectableStates();
  if (items.size() == 4) {
    MessageScript fromHost(0x02);  // client (player 2 of 3), running
    fromHost.packet(kDispatch | kFrame, {items[0], items[1]});
    fromHost.packet(kDispatch, {items[2], items[3]});
    seeds.push_back(fromHost.bytes);
  }
  const std::vector<std::vector<uint8_t>> creatures = creatureStates();
  if (!creatures.empty()) {
    MessageScript fromHost(0x02);  // client (player 2 of 3), running
    // A family's four messages to a packet.
    for (size_t first = 0; first + 4 <= creatures.size(); first += 4)
      fromHost.packet(kDispatch | kFrame,
                      std::vector<std::vector<uint8_t>>(creatures.begin() + long(first),
                                                        creatures.begin() + long(first + 4)));
    seeds.push_back(fromHost.bytes);
  }
  return writeSeeds(dir, "netmessages", seeds);
}

// High-score files: a whole table, and short, long and damaged ones.
static int highScoreSeeds(const std::string& dir) {
  std::vector<HighScoreRow> ten;
  for (int32_t k = 0; k < 10; k++) ten.push_back({"PLAYER " + std::to_string(k), 10000 - 1000 * k});
  std::vector<std::vector<uint8_t>> seeds;
  seeds.push_back(highScoreBytes(ten));
  std::vector<uint8_t> cut = highScoreBytes(ten);  // ends inside the fourth entry
  cut.resize(3 * 21 + 11);
  seeds.push_back(cut);
  // Names of 17 letters with no zero, and negative and extreme scores.
  seeds.push_back(
      highScoreBytes({{"ABCDEFGHIJKLMNOPQ", -1}, {"NAME\xff\x01", INT32_MIN}, {"", INT32_MAX}}));
  std::vector<uint8_t> longer = highScoreBytes(ten);  // more than ten entries
  longer.resize(longer.size() + 60, 0xEE);
  seeds.push_back(longer);
  seeds.push_back({0x41});
  return writeSeeds(dir, "highscore", seeds);
}

// Snapshot loads: the first byte chooses (bit 0) a preview and (bit 1) a
// demo's file; the rest is the file. A numbered slot with a driving player,
// a demo with two players in one cell and its recorded input, one whose
// level is past the table, and a slot cut inside its records.
static int snapshotSeeds(const std::string& dir) {
  std::vector<std::vector<uint8_t>> seeds;
  const auto seed = [&](uint8_t how, std::vector<uint8_t> file) {
    file.insert(file.begin(), how);
    seeds.push_back(file);
  };
  SnapshotSeed slot;
  slot.pad = true;
  slot.players[0] = {1, 20.5f, 1.0f, 30.5f};
  // A hut with six shapes, a collapsing hoop and a turret with its barrel.
  slot.buildings = {{0x80, 1, 12, 6, false, 10.5f, 0.5f, 12.5f},
                    {0x80, 2, 0, 1, false, 14.5f, 2.0f, 12.5f},
                    {0x10, 1, 0, 1, true, 40.5f, 0.25f, 44.5f}};
  seed(0, snapshotBytes(slot));
  seed(1, snapshotBytes(slot));
  SnapshotSeed demo;
  demo.players[0] = {4, 12.25f, 3.0f, 40.75f};
  demo.players[3] = {1, 12.5f, 0.5f, 40.5f};
  demo.picturePixel = 0xF81F;
  std::vector<uint8_t> demoFile = snapshotBytes(demo);
  DemoWriter input;
  input.start(1000, 0.25f);
  input.beginFrame(0.0f, 0.0f);
  input.keyPress(16);
  input.endFrame(1004, 0.25f);
  demoFile.insert(demoFile.end(), input.bytes.begin(), input.bytes.end());
  seed(2, demoFile);
  SnapshotSeed past = slot;
  past.level = 19;
  seed(0, snapshotBytes(past));
  // Items lying that the load gives their models again: a humming atron,
  // health, a bundle and a beacon.
  SnapshotSeed items = slot;
  const uint32_t kinds[4] = {kKindAtron, kKindHealth, kKindBundle, kKindBeacon};
  std::copy(std::begin(kinds), std::end(kinds), items.lyingKinds);
  seed(0, snapshotBytes(items));
  // Humans at work, with the items of their targets and trails lying.
  SnapshotSeed working = items;
  working.walkingHumans = 6;
  seed(0, snapshotBytes(working));
  std::vector<uint8_t> cut = snapshotBytes(slot);
  cut.resize(28761 + 618 * 3 + 200);
  seed(0, cut);
  return writeSeeds(dir, "snapshot", seeds);
}

int main(int argc, char** argv) {
  const struct {
    const char* kind;
    int (*write)(const std::string& dir);
  } kinds[] = {
      {"chunks", chunkSeeds},
      {"images", imageSeeds},
      {"models", modelSeeds},
      {"languages", languageSeeds},
      {"settings", settingsSeeds},
      {"movies", movieSeeds},
      {"scripts", scriptSeeds},
      {"datagrams", datagramSeeds},
      {"pictures", pictureSeeds},
      {"demos", demoSeeds},
      {"levels", levelSeeds},
      {"datafiles", dataFileSeeds},
      {"samples", sampleSeeds},
      {"actors", actorSeeds},
      {"highscores", highScoreSeeds},
      {"bolts", boltSeeds},
      {"netmessages", netMessageSeeds},
      {"snapshots", snapshotSeeds},
      {"drawings", drawingSeeds},
      {"trackers", trackerSeeds},
      {"maps", mapSeeds},
  };
  if (argc == 3)
    for (const auto& k : kinds)
      if (std::strcmp(argv[1], k.kind) == 0) return k.write(argv[2]);
  std::fprintf(stderr,
               "usage: kvseeds chunks|images|models|languages|settings|movies|scripts|datagrams|\n"
               "               pictures|demos|levels|datafiles|samples|actors|highscores|bolts|\n"
               "               netmessages|snapshots|drawings|trackers|maps DIR\n");
  return 2;
}
