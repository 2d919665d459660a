// Writes the engine's object chunks from in-memory descriptions: clumps
// ("CLUM" with "RALT", "TELT", "MALT" and trees of "ATOM" with "MATX",
// "VLST" and "PLST"), scenes ("SCEN" with "LITE"), cameras ("CAME" with
// "V3D "), materials ("MATR"), textures ("TEXU" with "STNG"), rasters
// ("RAST" with "DATA"), rectangles ("RECT") and palettes ("PALL"). Every
// kind keeps its fixed record in a "STRT" chunk. Tests and fuzz seeds build
// their model files with it.
#pragma once

#include <array>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tools/chunkwriter.h"

// The kinds the reader knows, in the order in which the selector byte of the
// chunk reader's fuzz inputs numbers them.
inline constexpr const char* kModelChunkTags[] = {
    "CLUM", "SCEN", "ATOM", "VLST", "PLST", "CAME", "LITE", "MATR", "MALT", "TEXU",
    "TELT", "RAST", "RALT", "MATX", "V3D ", "RECT", "STRT", "STNG", "DATA", "PALL"};
inline constexpr int32_t kModelChunkKinds =
    int32_t(sizeof kModelChunkTags / sizeof kModelChunkTags[0]);

inline constexpr float kModelIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct RasterModel {
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 8;
  int32_t stride = 0;           // of the rows in the file; 0: the row's bytes
  std::vector<uint8_t> pixels;  // stride x height bytes (short: zeros follow)
};

// width x height 8-bit pixels whose values tell rows and columns apart.
inline RasterModel patternRaster(int32_t width, int32_t height, uint8_t seed = 1) {
  RasterModel r{width, height, 8, width, {}};
  for (int32_t y = 0; y < height; y++)
    for (int32_t x = 0; x < width; x++) r.pixels.push_back(uint8_t(seed + x * 3 + y * 7 + (x ^ y)));
  return r;
}

// "TEXU": a texture with a name (empty: none) and, when given, its own raster.
struct TextureModel {
  std::string name;
  std::optional<RasterModel> raster;
  int32_t frame = 0;
  int32_t step = 1;
};

// One entry of a "TELT": a 1-based index into the raster list (0: none).
struct TextureEntryModel {
  uint32_t raster = 0;
  std::string name;
};

// "MATR" and the records of a "MALT". texture: "MALT" a 1-based index into
// the texture list; "MATR" non-zero when a "TEXU" follows.
struct MaterialModel {
  uint32_t texture = 0;
  uint32_t renderIndex = 12;
  uint32_t modes = 1;
  float colour[3] = {0, 0, 0};
  float opacity = 1;
  float ambient = 0, diffuse = 0, specular = 0;
};

struct VertexModel {
  float position[3] = {0, 0, 0};
  float normal[3] = {0, 0, 0};  // written with vertex flag 1
  float uv[2] = {0, 0};         // flag 2
  float light[3] = {0, 0, 0};   // flag 4
};

struct PolygonModel {
  uint32_t material = 0;  // 1-based into the material list
  std::vector<int32_t> indices;
  float normal[3] = {0, 0, 0};  // written with polygon flag 1
  float colour[3] = {0, 0, 0};  // flag 4
  uint32_t tag = 0;             // flag 16
};

// "ATOM": one clump of a tree.
struct AtomModel {
  uint32_t lightSampling = 1;
  uint32_t geometrySampling = 4;
  uint32_t tag = 0;
  uint32_t flags = 2;
  uint32_t axisAlignment = 1;
  uint32_t state = 2;
  float lightingRate = 1;
  float modelling[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float joint[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  uint32_t vertexFlags = 0;
  uint32_t vertexRecordSize = 0;  // 0: the size the flags give; larger sizes are padded
  // The eight corner slots; empty: the bounds of the vertices (the engine's
  // empty box when there are none).
  std::vector<VertexModel> corners;
  std::vector<VertexModel> vertices;
  uint32_t polygonFlags = 0;
  uint32_t polygonRecordSize = 0;  // not counting the indices; 0: the size the flags give
  std::vector<PolygonModel> polygons;
  std::vector<AtomModel> children;
};

// The lists of a clump or scene read.
struct ModelLists {
  std::vector<RasterModel> rasters;
  std::vector<TextureEntryModel> textures;
  uint32_t textureRecordSize = 16;
  std::vector<MaterialModel> materials;
  uint32_t materialRecordSize = 40;
};

struct ClumpModel {
  ModelLists lists;
  AtomModel root;
};

struct CameraModel {
  uint32_t projection = 1;
  int32_t backdropOffset[2] = {0, 0};
  int32_t backdropRect[4] = {0, 0, 0, 0};
  int32_t viewport[4] = {0, 0, 64, 48};
  int32_t width = 64, height = 48;
  float nearClip = 0.05f, farClip = 1000.0f;
  float viewWindow[2] = {1, 1};
  float background[3] = {0, 0, 0};
  float frame[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
  float viewOffset[3] = {0, 0, 0};
  std::optional<RasterModel> backdrop;
};

// "LITE": the light's fields as the light record holds them.
struct LightModel {
  uint32_t type = 1;
  uint32_t state = 2;
  float radius = 0, modelRadius = 0, modelRadiusSquared = 0, rangeSquared = 0, cone = 0;
  float colour[3] = {31, 31, 31};  // 0..1 times 31
  float direction[3] = {0, 0, 1};
  float frame[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct SceneModel {
  ModelLists lists;
  std::vector<LightModel> lights;
  std::vector<AtomModel> clumps;
};

// ---------------------------------------------------------------------------
// Plain values
// ---------------------------------------------------------------------------

inline void writeStrt(ChunkWriter& w, const std::vector<uint32_t>& words) {
  w.begin("STRT");
  for (uint32_t v : words) w.word(v);
  w.end();
}

inline uint32_t modelFloatWord(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}

// An empty name is written as a "STNG" of length 0 (no name).
inline void writeStng(ChunkWriter& w, const std::string& name) {
  w.chunk("STNG", name.data(), name.size());
}

inline void writeMatx(ChunkWriter& w, const float* elements) {
  w.begin("MATX");
  std::vector<uint32_t> words;
  for (int i = 0; i < 16; i++) words.push_back(modelFloatWord(elements[i]));
  writeStrt(w, words);
  w.end();
}

inline void writeV3d(ChunkWriter& w, const float* v) {
  w.begin("V3D ");
  writeStrt(w, {modelFloatWord(v[0]), modelFloatWord(v[1]), modelFloatWord(v[2])});
  w.end();
}

inline void writeRect(ChunkWriter& w, int32_t x, int32_t y, int32_t width, int32_t height) {
  w.begin("RECT");
  writeStrt(w, {uint32_t(x), uint32_t(y), uint32_t(width), uint32_t(height)});
  w.end();
}

inline void writeData(ChunkWriter& w, const std::vector<uint8_t>& bytes) {
  w.chunk("DATA", bytes.data(), bytes.size());
}

// 256 entries of entrySize bytes: red, green, blue, then filler bytes.
inline void writePall(ChunkWriter& w, const std::vector<std::array<uint8_t, 3>>& rgb,
                      uint32_t entrySize = 4) {
  w.begin("PALL");
  for (size_t i = 0; i < 256; i++) {
    const std::array<uint8_t, 3> c = i < rgb.size() ? rgb[i] : std::array<uint8_t, 3>{0, 0, 0};
    for (uint32_t b = 0; b < entrySize; b++) w.u8(b < 3 ? c[b] : uint8_t(0xA0 + b));
  }
  w.end();
}

// ---------------------------------------------------------------------------
// Rasters, textures and materials
// ---------------------------------------------------------------------------

inline void writeRast(ChunkWriter& w, const RasterModel& r) {
  const int32_t stride = r.stride ? r.stride : (r.width * (r.depth == 15 ? 16 : r.depth) + 7) / 8;
  w.begin("RAST");
  writeStrt(w, {uint32_t(r.width), uint32_t(r.height), uint32_t(r.depth), uint32_t(stride)});
  std::vector<uint8_t> data = r.pixels;
  data.resize(size_t(int64_t(stride) * r.height), 0);
  writeData(w, data);
  w.end();
}

inline void writeTexu(ChunkWriter& w, const TextureModel& t) {
  w.begin("TEXU");
  writeStrt(w, {t.raster ? 1u : 0u, 0, uint32_t(t.frame), uint32_t(t.step)});
  writeStng(w, t.name);
  if (t.raster) writeRast(w, *t.raster);
  w.end();
}

inline std::vector<uint32_t> materialWords(const MaterialModel& m) {
  return {m.texture,
          m.renderIndex,
          m.modes,
          modelFloatWord(m.colour[0]),
          modelFloatWord(m.colour[1]),
          modelFloatWord(m.colour[2]),
          modelFloatWord(m.opacity),
          modelFloatWord(m.ambient),
          modelFloatWord(m.diffuse),
          modelFloatWord(m.specular)};
}

// A "MATR"; its "TEXU" when the material's texture word is non-zero.
inline void writeMatr(ChunkWriter& w, const MaterialModel& m, const TextureModel& texture = {}) {
  w.begin("MATR");
  writeStrt(w, materialWords(m));
  if (m.texture) writeTexu(w, texture);
  w.end();
}

inline void writeRalt(ChunkWriter& w, const std::vector<RasterModel>& rasters) {
  w.begin("RALT");
  writeStrt(w, {uint32_t(rasters.size()), 0, 0});
  for (const RasterModel& r : rasters) writeRast(w, r);
  w.end();
}

inline void writeTelt(ChunkWriter& w, const std::vector<TextureEntryModel>& entries,
                      uint32_t recordSize = 16) {
  w.begin("TELT");
  writeStrt(w, {uint32_t(entries.size()), recordSize, 0});
  for (const TextureEntryModel& e : entries) {
    w.word(e.raster);
    for (uint32_t b = 4; b < (recordSize < 16 ? 16 : recordSize); b++) w.u8(0xEE);
    writeStng(w, e.name);
  }
  w.end();
}

inline void writeMalt(ChunkWriter& w, const std::vector<MaterialModel>& materials,
                      uint32_t recordSize = 40) {
  w.begin("MALT");
  writeStrt(w, {uint32_t(materials.size()), recordSize, 0});
  for (const MaterialModel& m : materials) {
    for (uint32_t v : materialWords(m)) w.word(v);
    for (uint32_t b = 40; b < recordSize; b++) w.u8(0xEE);
  }
  w.end();
}

// ---------------------------------------------------------------------------
// Clumps
// ---------------------------------------------------------------------------

inline uint32_t vertexRecordBytes(uint32_t flags) {
  return 12 + ((flags & 1) ? 12 : 0) + ((flags & 2) ? 8 : 0) + ((flags & 4) ? 12 : 0);
}

inline uint32_t polygonRecordBytes(uint32_t flags) {
  return 8 + ((flags & 1) ? 12 : 0) + ((flags & 4) ? 12 : 0) + ((flags & 16) ? 4 : 0);
}

// The corner slots of a box: slot s holds x max when bit 0 is set, y min
// when bit 1 is set and z min when bit 2 is set, else the other bound.
inline std::vector<VertexModel> boxCorners(const std::vector<VertexModel>& vertices) {
  float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
  for (const VertexModel& v : vertices)
    for (int k = 0; k < 3; k++) {
      if (v.position[k] < lo[k]) lo[k] = v.position[k];
      if (v.position[k] > hi[k]) hi[k] = v.position[k];
    }
  std::vector<VertexModel> corners(8);
  for (int s = 0; s < 8; s++) {
    corners[size_t(s)].position[0] = (s & 1) ? hi[0] : lo[0];
    corners[size_t(s)].position[1] = (s & 2) ? lo[1] : hi[1];
    corners[size_t(s)].position[2] = (s & 4) ? lo[2] : hi[2];
  }
  return corners;
}

inline void writeVertexRecord(ChunkWriter& w, const VertexModel& v, uint32_t flags,
                              uint32_t recordSize) {
  for (float f : v.position) w.real(f);
  if (flags & 1)
    for (float f : v.normal) w.real(f);
  if (flags & 2)
    for (float f : v.uv) w.real(f);
  if (flags & 4)
    for (float f : v.light) w.real(f);
  for (uint32_t b = vertexRecordBytes(flags); b < recordSize; b++) w.u8(0xEE);
}

inline void writeVlst(ChunkWriter& w, const AtomModel& a) {
  const uint32_t size = a.vertexRecordSize ? a.vertexRecordSize : vertexRecordBytes(a.vertexFlags);
  const std::vector<VertexModel> corners = a.corners.empty() ? boxCorners(a.vertices) : a.corners;
  w.begin("VLST");
  writeStrt(w, {uint32_t(corners.size() + a.vertices.size()), size, a.vertexFlags});
  for (const VertexModel& v : corners) writeVertexRecord(w, v, a.vertexFlags, size);
  for (const VertexModel& v : a.vertices) writeVertexRecord(w, v, a.vertexFlags, size);
  w.end();
}

inline void writePlst(ChunkWriter& w, const AtomModel& a) {
  const uint32_t flags = a.polygonFlags;
  const uint32_t size = a.polygonRecordSize ? a.polygonRecordSize : polygonRecordBytes(flags);
  w.begin("PLST");
  writeStrt(w, {uint32_t(a.polygons.size()), size, flags});
  for (const PolygonModel& p : a.polygons) {
    w.word(p.material);
    w.word(uint32_t(p.indices.size()));
    for (int32_t i : p.indices) w.word(uint32_t(i));
    if (flags & 1)
      for (float f : p.normal) w.real(f);
    if (flags & 4)
      for (float f : p.colour) w.real(f);
    if (flags & 16) w.word(p.tag);
    for (uint32_t b = polygonRecordBytes(flags); b < size; b++) w.u8(0xEE);
  }
  w.end();
}

inline std::vector<uint32_t> atomWords(const AtomModel& a) {
  return {a.lightSampling,
          a.geometrySampling,
          a.tag,
          0,
          0,
          0,
          0,
          0,
          a.flags,
          a.axisAlignment,
          a.state,
          uint32_t(a.children.size()),
          modelFloatWord(a.lightingRate)};
}

inline void writeAtom(ChunkWriter& w, const AtomModel& a) {
  w.begin("ATOM");
  writeStrt(w, atomWords(a));
  writeMatx(w, a.modelling);
  writeMatx(w, a.joint);
  writeVlst(w, a);
  writePlst(w, a);
  for (const AtomModel& child : a.children) writeAtom(w, child);
  w.end();
}

inline void writeLists(ChunkWriter& w, const ModelLists& lists) {
  writeRalt(w, lists.rasters);
  writeTelt(w, lists.textures, lists.textureRecordSize);
  writeMalt(w, lists.materials, lists.materialRecordSize);
}

inline void writeClum(ChunkWriter& w, const ClumpModel& c) {
  w.begin("CLUM");
  writeLists(w, c.lists);
  writeAtom(w, c.root);
  w.end();
}

// ---------------------------------------------------------------------------
// Cameras, lights and scenes
// ---------------------------------------------------------------------------

inline std::vector<uint32_t> cameraWords(const CameraModel& c) {
  auto i = [](int32_t v) { return uint32_t(v); };
  return {c.projection,
          i(c.backdropOffset[0]),
          i(c.backdropOffset[1]),
          i(c.backdropRect[0]),
          i(c.backdropRect[1]),
          i(c.backdropRect[2]),
          i(c.backdropRect[3]),
          i(c.viewport[0]),
          i(c.viewport[1]),
          i(c.viewport[2]),
          i(c.viewport[3]),
          i(c.width),
          i(c.height),
          c.backdrop ? 1u : 0u,
          modelFloatWord(c.nearClip),
          modelFloatWord(c.farClip),
          0,
          0,
          modelFloatWord(c.viewWindow[0]),
          modelFloatWord(c.viewWindow[1]),
          modelFloatWord(c.background[0]),
          modelFloatWord(c.background[1]),
          modelFloatWord(c.background[2])};
}

inline void writeCame(ChunkWriter& w, const CameraModel& c) {
  w.begin("CAME");
  writeStrt(w, cameraWords(c));
  writeMatx(w, c.frame);
  writeV3d(w, c.viewOffset);
  if (c.backdrop) writeRast(w, *c.backdrop);
  w.end();
}

inline std::vector<uint32_t> lightWords(const LightModel& l) {
  auto f = modelFloatWord;
  return {l.type,
          l.state,
          f(l.radius),
          f(l.modelRadius),
          f(l.modelRadiusSquared),
          f(l.rangeSquared),
          f(l.cone),
          0,
          f(l.colour[0]),
          f(l.colour[1]),
          f(l.colour[2]),
          f(l.direction[0]),
          f(l.direction[1]),
          f(l.direction[2])};
}

inline void writeLite(ChunkWriter& w, const LightModel& l) {
  w.begin("LITE");
  writeStrt(w, lightWords(l));
  writeMatx(w, l.frame);
  w.end();
}

inline void writeScen(ChunkWriter& w, const SceneModel& s) {
  w.begin("SCEN");
  writeLists(w, s.lists);
  writeStrt(w, {uint32_t(s.lights.size())});
  for (const LightModel& l : s.lights) writeLite(w, l);
  writeStrt(w, {uint32_t(s.clumps.size())});
  for (const AtomModel& a : s.clumps) writeAtom(w, a);
  w.end();
}

// A whole file of one chunk.
template <typename Model, typename Write>
inline std::vector<uint8_t> modelBytes(const Model& model, Write write) {
  ChunkWriter w;
  write(w, model);
  return w.bytes;
}
