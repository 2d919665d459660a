// The sample world's models and the geometry file.
//
// A model is built with the modelling interface as the game builds its own
// (begin a model and a clump, set the current material, add vertices and
// polygons, end). Its clump is then read back through the engine's
// accessors into a chunk description for tools/modelwriter.h. Polygon tags
// are given after the build, in the order the polygons were made; the
// colour of each material is remembered as it is set, since a device keeps
// only its own form of it. Textures stand in as small placeholder textures
// of the device's size, named, while the models are built.
#include "tools/samplemodels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "actors/buildings.h"
#include "engine/kv.h"
#include "tools/chunkwriter.h"
#include "tools/modelwriter.h"
#include "tools/sampleart.h"
#include "tools/samplesounds.h"
#include "world/datafile.h"

const std::vector<std::string> kSampleSharedTextures = {"hoop",    "FLAME",  "traks",
                                                        "MANMAP3", "hangar", "REDSTRIP"};

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Look {
  float colour[3] = {0.6f, 0.6f, 0.6f};
  float ambient = 0.3f, diffuse = 0.7f, specular = 0.0f;
  float opacity = 1.0f;
  const char* texture = nullptr;
  int32_t geometry = kKvSolid;
  int32_t light = kKvFacetLit;
  int32_t textureModes = kKvMaterialLit;
  bool doubleSided = false;
};

Look plain(float r, float g, float b) {
  Look l;
  l.colour[0] = r;
  l.colour[1] = g;
  l.colour[2] = b;
  return l;
}
Look textured(const char* name) {
  Look l = plain(1, 1, 1);
  l.texture = name;
  return l;
}
Look glowing(float r, float g, float b, float opacity = 1.0f) {
  Look l = plain(r, g, b);
  l.ambient = 1.0f;
  l.diffuse = 0.0f;
  l.opacity = opacity;
  return l;
}

// One build session: the placeholder textures, the looks given to
// materials and the tags of the model being built.
struct Session {
  std::map<std::string, KvTexture*> placeholders;
  std::map<const KvMaterial*, Look> looks;
  std::vector<int32_t> tags;
  int32_t tag = 0;       // the tag of the polygons added next
  int32_t vertices = 0;  // vertices of the model being built
  std::string error;
};
Session* session = nullptr;

void fail(const std::string& message) {
  if (session->error.empty()) session->error = message;
}

KvTexture* placeholder(const char* name) {
  auto found = session->placeholders.find(name);
  if (found != session->placeholders.end()) return found->second;
  const int32_t frames = (namedTexture(name).height + kTextureSide - 1) / kTextureSide;
  const KvDevice& device = kvEngine->device;
  KvRaster* raster = KvCreateDeviceRaster(
      int32_t(device.textureWidth), int32_t(device.textureHeight) * (frames > 0 ? frames : 1));
  KvTexture* texture = raster ? KvCreateTexture(raster) : nullptr;
  if (!texture) {
    if (raster) KvDestroyRaster(raster);
    fail(std::string("no placeholder texture for ") + name);
    return nullptr;
  }
  KvNameTexture(name, texture);
  session->placeholders[name] = texture;
  return texture;
}

// The look of the polygons added next.
void look(const Look& l) {
  KvSetColor(l.colour[0], l.colour[1], l.colour[2]);
  KvSetSurface(l.ambient, l.diffuse, l.specular);
  KvSetGeometrySampling(l.geometry);
  KvSetLightSampling(l.light);
  KvSetMaterialOpacity(KvUnshareCurrentMaterial(), l.opacity);
  KvSetMaterialTexture(KvUnshareCurrentMaterial(), l.texture ? placeholder(l.texture) : nullptr);
  KvSetTextureModes(l.texture ? l.textureModes : 0);
  KvSetMaterialModes(KvUnshareCurrentMaterial(), l.doubleSided ? kKvMaterialDoubleSided : 0);
  session->looks[KvGetCurrentMaterial()] = l;
}

void tag(int32_t t) { session->tag = t; }

int32_t vertex(double x, double y, double z) {
  const int32_t v = KvAddModelVertex(float(x), float(y), float(z));
  if (v) session->vertices = v;
  return v;
}
int32_t vertex(double x, double y, double z, double u, double v) {
  const float uv[2] = {float(u), float(v)};
  const int32_t i = KvAddModelVertexExt(float(x), float(y), float(z), uv, nullptr);
  if (i) session->vertices = i;
  return i;
}
void triangle(int32_t a, int32_t b, int32_t c) {
  if (KvAddModelTriangle(a, b, c)) session->tags.push_back(session->tag);
}
void quad(int32_t a, int32_t b, int32_t c, int32_t d) {
  if (KvAddModelQuad(a, b, c, d)) session->tags.push_back(session->tag);
}

void beginModel() {
  session->tags.clear();
  session->tag = 0;
  session->vertices = 0;
  KvBeginModel();
  KvBeginClump();
  KvSetHints(0);
}

// Ends the model and gives its polygons their tags. vertices: the count the
// model must have (0: any).
KvClump* endModel(const char* what, int32_t vertices = 0) {
  KvClump* clump = KvEndClump(nullptr);
  KvEndModel();
  if (!clump) {
    fail(std::string("the model ") + what + " could not be built");
    return nullptr;
  }
  KvPointerArray* polygons = KvSnapshotClumpPolygons(clump);
  if (!polygons || polygons->count != int32_t(session->tags.size()))
    fail(std::string("the polygons of ") + what + " are not the ones made");
  else
    for (int32_t i = 0; i < polygons->count; i++)
      KvSetPolygonTag(static_cast<KvPolygon*>(polygons->items[i]), session->tags[size_t(i)]);
  if (polygons) KvDestroyPointerArray(polygons);
  if (vertices && KvGetClumpNumVertices(clump) != vertices)
    fail(std::string(what) + " has " + std::to_string(KvGetClumpNumVertices(clump)) +
         " vertices, not " + std::to_string(vertices));
  return clump;
}

// Vertices that no polygon uses, at the model's origin, bring a model to
// the count its loader's animation table asks for.
void padVertices(int32_t count) {
  while (session->vertices < count)
    if (!vertex(0, 0, 0)) break;
}

// ---------------------------------------------------------------------------
// Shapes
// ---------------------------------------------------------------------------

// A box of 8 shared corners, numbered as the far boxes of the game number
// them: 1 (x0 y0 z0), 2 (x0 y0 z1), 3 (x0 y1 z0), 4 (x0 y1 z1), 5..8 the same
// at x1. Texture coordinates, when given, map x across and y down.
struct Box {
  double x0, y0, z0, x1, y1, z1;
};
int32_t box(const Box& b, const double* uv = nullptr, bool oneTag = false) {
  int32_t first = 0;
  for (int32_t i = 0; i < 8; i++) {
    const double x = (i & 4) ? b.x1 : b.x0, y = (i & 2) ? b.y1 : b.y0, z = (i & 1) ? b.z1 : b.z0;
    int32_t v;
    if (uv) {
      const double u = (i & 4) ? uv[1] : uv[0], t = (i & 2) ? uv[2] : uv[3];
      v = vertex(x, y, z, u, t);
    } else {
      v = vertex(x, y, z);
    }
    if (i == 0) first = v;
  }
  // The faces -z, +z, -x, +x, +y, -y, each turning right-handed outwards,
  // tagged one after the other from the current tag (or all with it).
  static const int32_t kFaces[6][4] = {{1, 3, 7, 5}, {4, 2, 6, 8}, {3, 1, 2, 4},
                                       {8, 6, 5, 7}, {3, 4, 8, 7}, {1, 5, 6, 2}};
  const int32_t o = first - 1, t = session->tag;
  for (int32_t f = 0; f < 6; f++) {
    tag(oneTag ? t : t + f);
    quad(o + kFaces[f][0], o + kFaces[f][1], o + kFaces[f][2], o + kFaces[f][3]);
  }
  tag(t);
  return first;
}
Box around(double cx, double cy, double cz, double sx, double sy, double sz) {
  return Box{cx - sx / 2, cy - sy / 2, cz - sz / 2, cx + sx / 2, cy + sy / 2, cz + sz / 2};
}

// A surface of revolution about y: profile points (radius, height) from the
// bottom up, each a ring of segments vertices; a point of radius 0 is one
// vertex. Rings are joined by quads (triangles at a single vertex). With
// textured set, u runs round and v up the profile.
void lathe(const std::vector<std::pair<double, double>>& profile, int32_t segments,
           bool textured = false, double cx = 0, double cz = 0,
           const std::function<double(int32_t, int32_t)>& wobble = nullptr) {
  std::vector<std::vector<int32_t>> rings;
  for (size_t p = 0; p < profile.size(); p++) {
    const auto [radius, height] = profile[p];
    std::vector<int32_t> ring;
    const int32_t count = radius == 0.0 ? 1 : segments;
    for (int32_t s = 0; s < count; s++) {
      const double a = 2 * kPi * s / segments;
      const double r = radius * (wobble ? wobble(int32_t(p), s) : 1.0);
      const double x = cx + r * std::cos(a), z = cz + r * std::sin(a);
      ring.push_back(textured ? vertex(x, height, z, double(s) / segments,
                                       1.0 - double(p) / double(profile.size() - 1))
                              : vertex(x, height, z));
    }
    rings.push_back(ring);
  }
  for (size_t p = 0; p + 1 < rings.size(); p++) {
    const auto& a = rings[p];
    const auto& b = rings[p + 1];
    for (int32_t s = 0; s < segments; s++) {
      const int32_t n = (s + 1) % segments;
      // Faces turn right-handed outwards for a profile that runs from the
      // bottom up.
      if (a.size() == 1 && b.size() == 1) break;
      if (a.size() == 1)
        triangle(a[0], b[size_t(s)], b[size_t(n)]);
      else if (b.size() == 1)
        triangle(a[size_t(s)], b[0], a[size_t(n)]);
      else
        quad(a[size_t(s)], b[size_t(s)], b[size_t(n)], a[size_t(n)]);
    }
  }
}

// A thin flat plate of two rows of points (a wing): front row and back row,
// joined into quads; double-sided by its look.
void plate(const std::vector<std::array<double, 3>>& front,
           const std::vector<std::array<double, 3>>& back) {
  std::vector<int32_t> f, b;
  for (const auto& p : front) f.push_back(vertex(p[0], p[1], p[2]));
  for (const auto& p : back) b.push_back(vertex(p[0], p[1], p[2]));
  for (size_t i = 0; i + 1 < f.size(); i++) quad(f[i], f[i + 1], b[i + 1], b[i]);
}

// ---------------------------------------------------------------------------
// Clumps to chunk descriptions
// ---------------------------------------------------------------------------

// The last world's own named textures, in its set's dictionary.
const char* const kLastWorldTextures[] = {"fact", "badhoop"};

bool isShared(const std::string& name) {
  for (const std::string& n : kSampleSharedTextures)
    if (n == name) return true;
  for (const char* n : kLastWorldTextures)
    if (name == n) return true;
  return false;
}

std::string textureName(const KvTexture* texture) {
  for (const auto& [name, t] : session->placeholders)
    if (t == texture) return name;
  return "";
}

ClumpModel describe(KvClump* clump) {
  ClumpModel m;
  AtomModel& a = m.root;
  a.tag = uint32_t(KvGetClumpTag(clump));
  a.flags = 0;
  a.polygonFlags = 16;
  const int32_t count = KvGetClumpNumVertices(clump);
  bool anyUv = false;
  for (int32_t i = 1; i <= count; i++) {
    // A vertex record begins with its position.
    const auto* v = reinterpret_cast<const KvVertex*>(KvGetVertexPositionPointer(clump, i));
    VertexModel out;
    out.position[0] = v->position.x;
    out.position[1] = v->position.y;
    out.position[2] = v->position.z;
    if (v->flags & kKvVertexHasUv) {
      anyUv = true;
      out.uv[0] = float(double(v->u) / 65536.0);
      out.uv[1] = float(double(v->v) / 65536.0);
    }
    a.vertices.push_back(out);
  }
  a.vertexFlags = anyUv ? 2 : 0;

  std::map<const KvMaterial*, uint32_t> materials;
  std::map<std::string, uint32_t> textures;
  KvPointerArray* polygons = KvSnapshotClumpPolygons(clump);
  for (int32_t i = 0; polygons && i < polygons->count; i++) {
    const auto* polygon = static_cast<const KvPolygon*>(polygons->items[i]);
    PolygonModel p;
    int32_t indices[kKvMaxPolygonVertices];
    const int32_t n = KvGetPolygonVertexIndices(polygon, indices);
    p.indices.assign(indices, indices + (n > 0 ? n : 0));
    p.tag = uint32_t(uint16_t(KvGetPolygonTag(polygon)));
    const KvMaterial* material = KvGetPolygonMaterial(polygon);
    auto known = materials.find(material);
    if (known == materials.end()) {
      MaterialModel mm;
      mm.renderIndex = material->renderIndex;
      mm.modes = material->modes;
      mm.opacity = material->opacity == 255 ? 1.0f : float(material->opacity / 256.0);
      mm.ambient = material->ambient;
      mm.diffuse = material->diffuse;
      mm.specular = material->specular;
      auto lookOf = session->looks.find(material);
      const Look l = lookOf != session->looks.end() ? lookOf->second : Look{};
      for (int k = 0; k < 3; k++) mm.colour[k] = l.colour[k];
      if (material->texture) {
        const std::string name = textureName(material->texture);
        auto t = textures.find(name);
        if (t == textures.end()) {
          TextureEntryModel entry;
          entry.name = name;
          if (!isShared(name)) {
            m.lists.rasters.push_back(namedTexture(name));
            entry.raster = uint32_t(m.lists.rasters.size());
          }
          m.lists.textures.push_back(entry);
          t = textures.emplace(name, uint32_t(m.lists.textures.size())).first;
        }
        mm.texture = t->second;
      }
      m.lists.materials.push_back(mm);
      known = materials.emplace(material, uint32_t(m.lists.materials.size())).first;
    }
    p.material = known->second;
    a.polygons.push_back(p);
  }
  if (polygons) KvDestroyPointerArray(polygons);
  return m;
}

// The clump's rest positions, three floats a vertex.
std::vector<float> restPositions(KvClump* clump) {
  std::vector<float> out;
  for (int32_t i = 1; i <= KvGetClumpNumVertices(clump); i++) {
    KvV3d p;
    KvGetVertexPosition(clump, i, &p);
    out.insert(out.end(), {p.x, p.y, p.z});
  }
  return out;
}

// A vertex-animation table of frames made from the rest positions by pose
// (frame, vertex index from 0, position in and out), of the first vertices
// of the clump (0: all of them).
using Pose = std::function<void(int32_t frame, int32_t vertex, float* p)>;
void writeAnimation(ChunkWriter& w, KvClump* clump, int32_t frames, const Pose& pose,
                    int32_t count = 0) {
  const std::vector<float> rest = restPositions(clump);
  const int32_t all = int32_t(rest.size() / 3);
  const int32_t vertices = count > 0 && count < all ? count : all;
  w.begin(sectionTag(kChunkTable));
  w.word(uint32_t(frames));
  w.word(uint32_t(vertices));
  for (int32_t f = 0; f < frames; f++)
    for (int32_t v = 0; v < vertices; v++) {
      float p[3] = {rest[size_t(3 * v)], rest[size_t(3 * v + 1)], rest[size_t(3 * v + 2)]};
      pose(f, v, p);
      for (float c : p) w.real(c);
    }
  w.end();
}

void writeModel(ChunkWriter& w, KvClump* clump) {
  if (!clump) return;
  writeClum(w, describe(clump));
}

void writeAndFree(ChunkWriter& w, KvClump* clump) {
  writeModel(w, clump);
  if (clump) KvDestroyClump(clump);
}

// Turns a point about the x axis through a pivot (y, z) by degrees.
void turnX(float* p, double pivotY, double pivotZ, double degrees) {
  const double a = degrees * kPi / 180, y = p[1] - pivotY, z = p[2] - pivotZ;
  p[1] = float(pivotY + y * std::cos(a) - z * std::sin(a));
  p[2] = float(pivotZ + y * std::sin(a) + z * std::cos(a));
}
// The same about the z axis through a pivot (x, y).
void turnZ(float* p, double pivotX, double pivotY, double degrees) {
  const double a = degrees * kPi / 180, x = p[0] - pivotX, y = p[1] - pivotY;
  p[0] = float(pivotX + x * std::cos(a) - y * std::sin(a));
  p[1] = float(pivotY + x * std::sin(a) + y * std::cos(a));
}

// A tube of segments round the z axis through (cx, cy): a ring of radius
// ring drawn with a tube of radius tube, the hoop's shape. u runs round the
// ring, v round the tube.
void torusZ(double cx, double cy, double ring, double tube, int32_t around, int32_t across) {
  std::vector<std::vector<int32_t>> v(size_t(around), std::vector<int32_t>(size_t(across), 0));
  for (int32_t i = 0; i < around; i++)
    for (int32_t j = 0; j < across; j++) {
      const double a = 2 * kPi * i / around, b = 2 * kPi * j / across;
      const double r = ring + tube * std::cos(b);
      v[size_t(i)][size_t(j)] =
          vertex(cx + r * std::cos(a), cy + r * std::sin(a), tube * std::sin(b),
                 double(i) / around * 4.0, double(j) / across);
    }
  for (int32_t i = 0; i < around; i++)
    for (int32_t j = 0; j < across; j++) {
      const int32_t ni = (i + 1) % around, nj = (j + 1) % across;
      quad(v[size_t(i)][size_t(j)], v[size_t(ni)][size_t(j)], v[size_t(ni)][size_t(nj)],
           v[size_t(i)][size_t(nj)]);
    }
}

// A sphere as a surface of revolution of rings + 1 profile points.
void ball(double cx, double cy, double cz, double radius, int32_t segments, int32_t rings) {
  std::vector<std::pair<double, double>> profile;
  for (int32_t k = 0; k <= rings; k++) {
    const double a = -kPi / 2 + kPi * k / rings;
    profile.push_back(
        {k == 0 || k == rings ? 0.0 : radius * std::cos(a), cy + radius * std::sin(a)});
  }
  lathe(profile, segments, false, cx, cz);
}

// ---------------------------------------------------------------------------
// Flying creatures: birds and soldiers
// ---------------------------------------------------------------------------

struct FlyerSpec {
  const char* what;
  int32_t vertices;
  int32_t frames;
  const char* skin;
  int32_t skinTag;  // the textured polygon that the far model takes its texture from
  Look wings;
  bool gun;
};

// The first vertex of the wings (0-based): the body's parts come before
// them, so that the flap moves the wings' vertices only.
constexpr int32_t kFlyerWingFirst = 27;
constexpr int32_t kFlyerWingVertices = 16;

KvClump* buildFlyer(const FlyerSpec& s) {
  beginModel();
  look(textured(s.skin));
  tag(s.skinTag);
  quad(vertex(-0.02, 0.0125, -0.06, 0, 0), vertex(-0.02, 0.0125, 0.05, 0, 1),
       vertex(0.02, 0.0125, 0.05, 1, 1), vertex(0.02, 0.0125, -0.06, 1, 0));
  const double skinUv[4] = {0, 1, 0, 1};
  tag(210);
  box(Box{-0.02, -0.012, -0.06, 0.02, 0.012, 0.05}, skinUv);
  tag(220);
  box(around(0, 0.01, 0.07, 0.024, 0.022, 0.03), skinUv);
  Look beak = plain(0.9f, 0.7f, 0.2f);
  beak.doubleSided = true;
  look(beak);
  tag(230);
  const int32_t b1 = vertex(-0.006, 0.008, 0.085), b2 = vertex(0.006, 0.008, 0.085);
  const int32_t b3 = vertex(0, 0.002, 0.085), b4 = vertex(0, 0.006, 0.12);
  triangle(b2, b1, b4);
  triangle(b3, b2, b4);
  triangle(b1, b3, b4);
  tag(240);
  triangle(vertex(-0.015, 0.01, -0.06), vertex(0.015, 0.01, -0.06), vertex(0, 0.012, -0.11));
  Look wings = s.wings;
  wings.doubleSided = true;
  look(wings);
  for (int32_t side = -1; side <= 1; side += 2) {
    tag(side < 0 ? 100 : 110);
    std::vector<std::array<double, 3>> front, back;
    for (int32_t k = 0; k < 4; k++) {
      const double x = side * (0.02 + 0.035 * k);
      front.push_back({x, 0.01, 0.03 - 0.008 * k});
      back.push_back({x, 0.01, -0.03 - 0.004 * k * k});
    }
    if (side < 0) std::swap(front, back);  // both wings face up
    plate(front, back);
  }
  if (s.gun) {
    look(plain(0.3f, 0.3f, 0.35f));
    tag(250);
    box(around(0, -0.018, 0.04, 0.008, 0.008, 0.05));
  }
  padVertices(s.vertices);
  return endModel(s.what, s.vertices);
}

void writeFlyer(ChunkWriter& w, const FlyerSpec& s) {
  KvClump* clump = buildFlyer(s);
  if (!clump) return;
  writeModel(w, clump);
  writeAnimation(w, clump, s.frames, [&s](int32_t f, int32_t v, float* p) {
    if (v < kFlyerWingFirst || v >= kFlyerWingFirst + kFlyerWingVertices) return;
    const double side = p[0] < 0 ? -1.0 : 1.0;
    const double flap = 35.0 * std::sin(2 * kPi * f / s.frames);
    turnZ(p, side * 0.02, 0.01, side * flap);
  });
  KvDestroyClump(clump);
}

void writeBirdPter(ChunkWriter& w) {
  writeFlyer(w, {"the bird pter", 61, 17, "pterskin", 0, plain(0.55f, 0.35f, 0.2f), false});
}
void writeSoldierPter(ChunkWriter& w) {
  writeFlyer(w, {"the soldier pter", 51, 16, "pterarmour", 200, plain(0.6f, 0.15f, 0.1f), true});
}

// ---------------------------------------------------------------------------
// Humans
// ---------------------------------------------------------------------------

enum HumanPart : int32_t {
  kHead,
  kNeck,
  kTorsoUpper,
  kTorsoLower,
  kHips,
  kUpperArmL,
  kForeArmL,
  kUpperArmR,
  kForeArmR,
  kThighL,
  kShinL,
  kFootL,
  kThighR,
  kShinR,
  kFootR,
  kHumanParts,
};
constexpr int32_t kHumanVertices = 120;
constexpr int32_t kHumanFrames = 168;

KvClump* buildHuman() {
  struct Part {
    Box box;
    int32_t tag;
    double v0, v1;  // texture rows: head, body or legs
  };
  constexpr double kHeadV[2] = {0.02, 0.23}, kBodyV[2] = {0.27, 0.6}, kLegV[2] = {0.65, 0.98};
  const Part parts[kHumanParts] = {
      {around(0, 0.096, 0, 0.016, 0.016, 0.016), 100, kHeadV[0], kHeadV[1]},
      {around(0, 0.086, 0, 0.008, 0.004, 0.008), 110, kHeadV[0], kHeadV[1]},
      {around(0, 0.077, 0, 0.03, 0.014, 0.014), 200, kBodyV[0], kBodyV[1]},
      {around(0, 0.064, 0, 0.024, 0.012, 0.012), 210, kBodyV[0], kBodyV[1]},
      {around(0, 0.054, 0, 0.026, 0.008, 0.012), 220, kBodyV[0], kBodyV[1]},
      {around(-0.02, 0.074, 0, 0.007, 0.016, 0.007), 300, kBodyV[0], kBodyV[1]},
      {around(-0.02, 0.058, 0, 0.006, 0.016, 0.006), 310, kHeadV[0], kHeadV[1]},
      {around(0.02, 0.074, 0, 0.007, 0.016, 0.007), 320, kBodyV[0], kBodyV[1]},
      {around(0.02, 0.058, 0, 0.006, 0.016, 0.006), 330, kHeadV[0], kHeadV[1]},
      {around(-0.008, 0.041, 0, 0.01, 0.022, 0.01), 400, kLegV[0], kLegV[1]},
      {around(-0.008, 0.018, 0, 0.008, 0.024, 0.008), 410, kLegV[0], kLegV[1]},
      {around(-0.008, 0.003, 0.003, 0.008, 0.006, 0.014), 120, kLegV[0], kLegV[1]},
      {around(0.008, 0.041, 0, 0.01, 0.022, 0.01), 420, kLegV[0], kLegV[1]},
      {around(0.008, 0.018, 0, 0.008, 0.024, 0.008), 430, kLegV[0], kLegV[1]},
      {around(0.008, 0.003, 0.003, 0.008, 0.006, 0.014), 130, kLegV[0], kLegV[1]},
  };
  beginModel();
  look(textured("MANMAP3"));
  for (const Part& part : parts) {
    const double uv[4] = {0.1, 0.9, part.v0, part.v1};
    tag(part.tag);
    box(part.box, uv);
  }
  return endModel("the human", kHumanVertices);
}

// The angles (degrees) of a human's pose in a frame of its animation.
struct HumanPose {
  double legL = 0, legR = 0, kneeL = 0, kneeR = 0, armL = 0, armR = 0, elbowL = 0, elbowR = 0;
  double lean = 0;  // the whole body about its feet, backwards
};

HumanPose humanPose(int32_t f) {
  HumanPose p;
  const double walk = std::sin(2 * kPi * (f % 8) / 8.0);
  if (f >= 61 && f <= 84) {  // idle
    const double sway = 5 * std::sin(2 * kPi * (f - 61) / 24.0);
    p.armL = sway;
    p.armR = -sway;
  } else if (f >= 86 && f <= 90) {  // arrived: a wave
    p.armR = -150 + 20 * std::sin(2 * kPi * (f - 86) / 5.0);
    p.elbowR = -20;
  } else if (f >= 113 && f <= 115) {  // armed
    p.armL = p.armR = -80;
  } else if (f >= 135 && f <= 148) {  // dying: falling over backwards
    p.lean = -90.0 * (f - 135) / 13.0;
    p.armL = p.armR = -60;
  } else if (f >= 151 && f <= 154) {  // no target: a shrug
    p.armL = p.armR = -30;
    p.elbowL = p.elbowR = -60;
  } else if (f >= 162) {  // seized: arms up, legs kicking
    p.armL = p.armR = -165;
    p.legL = 15 * walk;
    p.legR = -p.legL;
  } else {  // walking
    p.legL = 25 * walk;
    p.legR = -p.legL;
    p.kneeL = walk < 0 ? -30 * walk : 0;
    p.kneeR = walk > 0 ? 30 * walk : 0;
    p.armL = -20 * walk;
    p.armR = 20 * walk;
    p.elbowL = p.elbowR = -15;
  }
  return p;
}

void poseHuman(int32_t f, int32_t v, float* pos) {
  const HumanPose p = humanPose(f);
  const int32_t part = v / 8;
  switch (part) {
    case kForeArmL:
      turnX(pos, 0.066, 0, p.elbowL);
      [[fallthrough]];
    case kUpperArmL:
      turnX(pos, 0.082, 0, p.armL);
      break;
    case kForeArmR:
      turnX(pos, 0.066, 0, p.elbowR);
      [[fallthrough]];
    case kUpperArmR:
      turnX(pos, 0.082, 0, p.armR);
      break;
    case kShinL:
    case kFootL:
      turnX(pos, 0.03, 0, p.kneeL);
      [[fallthrough]];
    case kThighL:
      turnX(pos, 0.052, 0, p.legL);
      break;
    case kShinR:
    case kFootR:
      turnX(pos, 0.03, 0, p.kneeR);
      [[fallthrough]];
    case kThighR:
      turnX(pos, 0.052, 0, p.legR);
      break;
    default:
      break;
  }
  if (p.lean != 0) turnX(pos, 0, 0, p.lean);
}

void writeHumans(ChunkWriter& w) {
  KvClump* clump = buildHuman();
  if (!clump) return;
  writeModel(w, clump);
  writeAnimation(w, clump, kHumanFrames, poseHuman);
  KvDestroyClump(clump);
}

// Moves every vertex of a finished model.
void shiftVertices(KvClump* clump, double dx, double dy, double dz) {
  if (!clump) return;
  for (int32_t i = 1; i <= KvGetClumpNumVertices(clump); i++) {
    KvV3d p;
    KvGetVertexPosition(clump, i, &p);
    const KvV3d moved{float(p.x + dx), float(p.y + dy), float(p.z + dz)};
    KvSetVertexPosition(clump, i, &moved);
  }
}

// ---------------------------------------------------------------------------
// The player's vehicle
// ---------------------------------------------------------------------------

constexpr int32_t kMorphVertices = 134;
constexpr int32_t kMorphFrames = 6;

// The vehicle between its ground form (t 0: wings folded up, tracks down)
// and its air form (t 1). Every form has the same vertices in the same
// order, so that the morph's key frames are the forms at t = k / 5.
KvClump* buildVehicle(double t, bool tracksTextured, const char* what, int32_t vertices) {
  beginModel();
  Look body = plain(0.75f, 0.75f, 0.8f);
  body.specular = 0.3f;
  look(body);
  tag(100);
  box(Box{-0.04, 0.03, -0.09, 0.04, 0.07, 0.08});
  tag(110);
  box(Box{-0.025, 0.035, 0.08, 0.025, 0.06, 0.12});
  Look canopy = plain(0.1f, 0.2f, 0.3f);
  canopy.specular = 0.8f;
  look(canopy);
  tag(700);
  box(Box{-0.02, 0.07, -0.01, 0.02, 0.09, 0.05});
  look(plain(0.85f, 0.2f, 0.15f));
  tag(199);  // the team's colour in network games
  box(Box{-0.004, 0.07, -0.09, 0.004, 0.12, -0.05}, nullptr, true);
  // Track pods: down on the ground, drawn up in the air.
  look(tracksTextured ? textured("traks") : plain(0.25f, 0.25f, 0.25f));
  const double podY = 0.02 * t, podX = 0.065 - 0.015 * t;
  for (int32_t side = -1; side <= 1; side += 2) {
    const double uv[4] = {0, 1, 0, 1};
    tag(side < 0 ? 310 : 316);
    box(around(side * podX, 0.02 + podY, 0, 0.03, 0.04, 0.19), tracksTextured ? uv : nullptr);
  }
  look(plain(0.4f, 0.4f, 0.45f));
  tag(320);
  box(around(-0.02, 0.05, -0.1, 0.015, 0.015, 0.02));
  tag(326);
  box(around(0.02, 0.05, -0.1, 0.015, 0.015, 0.02));
  tag(400);  // the guns
  box(around(-0.015, 0.025, 0.1, 0.006, 0.006, 0.05));
  tag(406);
  box(around(0.015, 0.025, 0.1, 0.006, 0.006, 0.05));
  // Wings, folded up against the body on the ground.
  Look wing = plain(0.7f, 0.72f, 0.78f);
  wing.doubleSided = true;
  const double fold = 80.0 * (1.0 - t);
  for (int32_t side = -1; side <= 1; side += 2) {
    look(wing);
    tag(side < 0 ? 200 : 210);
    auto at = [&](double x, double z) {
      float p[3] = {float(side * x), 0.06f, float(z)};
      turnZ(p, side * 0.04, 0.06, side * fold);
      return std::array<double, 3>{p[0], p[1], p[2]};
    };
    std::vector<std::array<double, 3>> front, back;
    for (int32_t k = 0; k < 4; k++) {
      const double x = 0.04 + 0.04 * k;
      front.push_back(at(x, 0.05 - 0.02 * k));
      back.push_back(at(x, -0.06 + 0.005 * k));
    }
    if (side < 0) std::swap(front, back);
    plate(front, back);
    look(plain(0.2f, 0.6f, 0.9f));
    tag(298);  // the player's own colour in network games
    float tip[3] = {float(side * 0.17), 0.06f, -0.01f};
    turnZ(tip, side * 0.04, 0.06, side * fold);
    box(around(tip[0], tip[1], tip[2], 0.012, 0.012, 0.06), nullptr, true);
  }
  padVertices(vertices);
  return endModel(what, vertices);
}

void writePlayerAir(ChunkWriter& w) {
  writeAndFree(w, buildVehicle(1.0, false, "the vehicle's air form", 0));
  KvClump* morph = buildVehicle(0.5, true, "the vehicle's morph", kMorphVertices);
  if (!morph) return;
  writeModel(w, morph);
  std::vector<std::vector<float>> keys;
  for (int32_t k = 0; k < kMorphFrames; k++) {
    KvClump* form = buildVehicle(k / 5.0, true, "a key frame of the morph", kMorphVertices);
    if (!form) break;
    keys.push_back(restPositions(form));
    KvDestroyClump(form);
  }
  if (int32_t(keys.size()) == kMorphFrames)
    writeAnimation(w, morph, kMorphFrames, [&keys](int32_t f, int32_t v, float* p) {
      for (int32_t c = 0; c < 3; c++) p[c] = keys[size_t(f)][size_t(3 * v + c)];
    });
  KvDestroyClump(morph);
}

void writePlayerGround(ChunkWriter& w) {
  // The loader moves the ground form down by 0.03 and forward by 0.04; it is
  // stored the other way, so that it then stands where the morph starts.
  KvClump* ground = buildVehicle(0.0, true, "the vehicle's ground form", 0);
  shiftVertices(ground, 0.0, 0.03, -0.04);
  writeAndFree(w, ground);
}

// The voice-overs of every language.
void writePlayerVoices(ChunkWriter& w) { appendPlayerVoices(w); }

// ---------------------------------------------------------------------------
// Projectiles
// ---------------------------------------------------------------------------

KvClump* boltShape(const char* what, const Look& l, double width, double length) {
  beginModel();
  look(l);
  box(around(0, 0, 0, width, width, length));
  return endModel(what);
}

KvClump* orbShape(const char* what, const Look& l, double radius) {
  beginModel();
  look(l);
  ball(0, 0, 0, radius, 8, 4);
  return endModel(what);
}

void writeBoltLasers(ChunkWriter& w) {
  writeAndFree(w, boltShape("laser 0", glowing(1, 0.2f, 0.1f), 0.006, 0.06));
  writeAndFree(w, boltShape("laser 1", glowing(0.2f, 1, 0.2f), 0.006, 0.06));
  writeAndFree(w, boltShape("laser 2", glowing(0.3f, 0.5f, 1), 0.006, 0.06));
  writeAndFree(w, boltShape("laser 3", glowing(1, 1, 0.2f), 0.006, 0.06));
  writeAndFree(w, boltShape("laser 4", glowing(1, 0.5f, 0), 0.012, 0.08));
}

// A bolt of n corners whose table pulses it frame by frame.
void writePulsingBolt(ChunkWriter& w, const char* what, int32_t corners, const Look& l) {
  beginModel();
  look(l);
  if (corners == 8) {
    box(around(0, 0, 0, 0.02, 0.02, 0.03));
  } else {
    const int32_t a = vertex(0, 0.012, 0), b = vertex(-0.01, -0.006, 0.008);
    const int32_t c = vertex(0.01, -0.006, 0.008), d = vertex(0, -0.006, -0.012);
    triangle(a, b, c);
    triangle(a, c, d);
    triangle(a, d, b);
    triangle(b, d, c);
  }
  KvClump* clump = endModel(what, corners);
  if (!clump) return;
  writeModel(w, clump);
  writeAnimation(w, clump, 4, [](int32_t f, int32_t, float* p) {
    for (int32_t c = 0; c < 3; c++) p[c] = float(p[c] * (1.0 + 0.3 * f));
  });
  KvDestroyClump(clump);
}

void writeBoltPulse(ChunkWriter& w) {
  writePulsingBolt(w, "bolt kind 10", 8, glowing(0.8f, 0.3f, 1));
}
void writeBoltPlasma(ChunkWriter& w) {
  writeAndFree(w, orbShape("plasma", glowing(0.3f, 1, 1, 0.5f), 0.02));
}
void writeBoltShot(ChunkWriter& w) { writeAndFree(w, orbShape("shot", glowing(1, 1, 0.4f), 0.01)); }

KvClump* missileShape(const char* what, const Look& l) {
  beginModel();
  look(l);
  lathe({{0, -0.03}, {0.006, -0.03}, {0.006, 0.02}, {0, 0.035}}, 6);
  Look fin = plain(0.8f, 0.1f, 0.1f);
  fin.doubleSided = true;
  look(fin);
  tag(1);
  for (int32_t k = 0; k < 4; k++) {
    const double a = kPi / 2 * k;
    triangle(vertex(0.006 * std::cos(a), -0.03, 0.006 * std::sin(a)),
             vertex(0.016 * std::cos(a), -0.035, 0.016 * std::sin(a)),
             vertex(0.006 * std::cos(a), -0.015, 0.006 * std::sin(a)));
  }
  KvClump* clump = endModel(what);
  // Lathes stand up; a missile flies along z.
  if (clump) {
    for (int32_t i = 1; i <= KvGetClumpNumVertices(clump); i++) {
      KvV3d p;
      KvGetVertexPosition(clump, i, &p);
      const KvV3d turned{p.x, -p.z, p.y};
      KvSetVertexPosition(clump, i, &turned);
    }
  }
  return clump;
}

void writeBoltWeapons(ChunkWriter& w) {
  for (int32_t k = 0; k < 4; k++) {  // kind 13: a spinning blade, four frames
    beginModel();
    look(glowing(1, 0.6f, 0.2f));
    const double a = kPi / 8 * k;
    for (int32_t arm = 0; arm < 2; arm++) {
      const double b = a + kPi / 2 * arm, c = std::cos(b) * 0.02, s = std::sin(b) * 0.02;
      Look l = glowing(1, 0.6f, 0.2f);
      l.doubleSided = true;
      look(l);
      quad(vertex(-c, -s, -0.003), vertex(c, s, -0.003), vertex(c, s, 0.003),
           vertex(-c, -s, 0.003));
    }
    writeAndFree(w, endModel("blade"));
  }
  writeAndFree(w, orbShape("scatter", glowing(0.4f, 1, 0.4f), 0.008));
  writeAndFree(w, missileShape("missile", plain(0.8f, 0.8f, 0.85f)));
  writePulsingBolt(w, "bolt kind 16", 4, glowing(1, 0.3f, 1));
  writeAndFree(w, orbShape("special", glowing(1, 0.85f, 0.2f), 0.015));
  writeAndFree(w, boltShape("cannon shell", plain(0.5f, 0.5f, 0.5f), 0.012, 0.025));
  {
    beginModel();
    Look l = plain(0.6f, 0.4f, 0.2f);
    l.doubleSided = true;
    look(l);
    plate({{-0.03, 0, -0.02}, {0, 0, 0.02}, {0.03, 0, -0.02}},
          {{-0.025, 0, -0.028}, {0, 0, 0.01}, {0.025, 0, -0.028}});
    writeAndFree(w, endModel("boomerang"));
  }
  {
    beginModel();
    look(plain(0.15f, 0.15f, 0.15f));
    lathe({{0, 0}, {0.02, 0.002}, {0.02, 0.008}, {0, 0.012}}, 8);
    look(glowing(1, 0, 0));
    tag(1);
    ball(0, 0.014, 0, 0.004, 4, 2);
    writeAndFree(w, endModel("mine"));
  }
  writeAndFree(w, orbShape("nuke", glowing(1, 1, 1, 0.75f), 0.03));
}

void writeBoltTurretShots(ChunkWriter& w) {
  writeAndFree(w, orbShape("turret shot", glowing(1, 0.2f, 0.2f), 0.01));
  writeAndFree(w, orbShape("base gun shot", glowing(1, 0.4f, 0.1f), 0.016));
}

void writeBoltExplosions(ChunkWriter& w) {
  for (int32_t f = 0; f < 8; f++)
    writeAndFree(
        w, orbShape("explosion", glowing(1, float(0.9 - 0.08 * f), 0.2f, float(1.0 - 0.1 * f)),
                    0.02 + 0.025 * f));
  for (int32_t f = 0; f < 4; f++)
    writeAndFree(
        w, orbShape("smoke", glowing(0.4f, 0.4f, 0.4f, float(0.75 - 0.15 * f)), 0.03 + 0.03 * f));
  for (int32_t f = 0; f < 4; f++)
    writeAndFree(w, orbShape("plasma burst", glowing(0.4f, 0.6f, 1, float(0.75 - 0.15 * f)),
                             0.03 + 0.04 * f));
  {
    // Kind 50: a shard of panels that carries a texture while it flies.
    beginModel();
    look(plain(0.6f, 0.6f, 0.6f));
    for (int32_t k = 0; k < 6; k++) {
      const double x = 0.01 * (k % 3), y = 0.01 * (k / 3);
      tag(100 + k);
      quad(vertex(x, y, 0), vertex(x + 0.01, y, 0), vertex(x + 0.01, y + 0.01, 0),
           vertex(x, y + 0.01, 0));
    }
    writeAndFree(w, endModel("debris 50"));
  }
  for (int32_t k = 51; k <= 54; k++) {
    beginModel();
    Look l = plain(0.5f, 0.45f, 0.4f);
    l.doubleSided = true;
    look(l);
    const double s = 0.006 + 0.002 * (k - 51);
    triangle(vertex(-s, 0, 0), vertex(s, 0, 0), vertex(0, s * 1.5, 0));
    writeAndFree(w, endModel("debris"));
  }
  writeAndFree(w, orbShape("spark 33", glowing(1, 1, 0.6f), 0.004));
  writeAndFree(w, orbShape("spark 32", glowing(0.6f, 1, 1), 0.005));
}

// ---------------------------------------------------------------------------
// Collectables
// ---------------------------------------------------------------------------

KvClump* crate(const char* what, const Look& body, const Look& band) {
  beginModel();
  look(body);
  box(around(0, 0.03, 0, 0.05, 0.04, 0.05));
  look(band);
  tag(10);
  box(around(0, 0.03, 0, 0.054, 0.012, 0.054));
  return endModel(what);
}

KvClump* canister(const char* what, const Look& body, double radius, double height) {
  beginModel();
  look(body);
  lathe({{0, 0}, {radius, 0}, {radius, height}, {radius * 0.5, height * 1.1}, {0, height * 1.1}},
        8);
  return endModel(what);
}

KvClump* lantern(const char* what, const Look& glow, double pole) {
  beginModel();
  look(plain(0.3f, 0.25f, 0.2f));
  if (pole > 0) box(around(0, pole / 2, 0, 0.008, pole, 0.008));
  look(plain(0.2f, 0.2f, 0.22f));
  tag(1);
  box(around(0, pole + 0.005, 0, 0.03, 0.01, 0.03));
  look(glow);
  tag(2);
  lathe({{0, pole + 0.01}, {0.012, pole + 0.012}, {0.012, pole + 0.04}, {0, pole + 0.045}}, 6);
  return endModel(what);
}

void writeCollectables(ChunkWriter& w) {
  const Look white = plain(0.9f, 0.9f, 0.9f);
  for (int32_t model = 1; model <= 29; model++) {
    KvClump* c = nullptr;
    switch (model) {
      case 1:
        c = crate("plasma", plain(0.2f, 0.5f, 0.6f), glowing(0.3f, 1, 1));
        break;
      case 2:
        c = crate("sonic", plain(0.4f, 0.2f, 0.5f), glowing(0.8f, 0.4f, 1));
        break;
      case 3:
        c = canister("shield", plain(0.2f, 0.3f, 0.9f), 0.03, 0.015);
        break;
      case 4:
        c = orbShape("freeze", glowing(0.8f, 0.95f, 1, 0.75f), 0.025);
        break;
      case 5:
        c = canister("fuel", plain(0.9f, 0.8f, 0.1f), 0.02, 0.05);
        break;
      case 6:
        c = crate("multim", plain(0.6f, 0.2f, 0.2f), white);
        break;
      case 7:
        c = missileShape("homingm", plain(1, 0.5f, 0.1f));
        break;
      case 8:
        c = crate("scatter", plain(0.2f, 0.5f, 0.2f), glowing(0.4f, 1, 0.4f));
        break;
      case 9:
        c = canister("cannon", plain(0.4f, 0.4f, 0.4f), 0.012, 0.06);
        break;
      case 10:
        c = canister("mine", plain(0.15f, 0.15f, 0.15f), 0.025, 0.01);
        break;
      case 11:
        c = orbShape("special", glowing(1, 0.85f, 0.2f), 0.025);
        break;
      case 12:
        c = crate("health", white, plain(0.9f, 0.1f, 0.1f));
        break;
      case 13:
        c = orbShape("invincibility", glowing(1, 0.75f, 0.1f), 0.03);
        break;
      case 14:
        c = canister("map", plain(0.9f, 0.85f, 0.7f), 0.01, 0.06);
        break;
      case 15:
        c = crate("ammunition", plain(0.35f, 0.4f, 0.25f), plain(0.8f, 0.7f, 0.2f));
        break;
      case 16:
        c = canister("fuel tank", plain(0.9f, 0.7f, 0.1f), 0.03, 0.07);
        break;
      case 17:
        c = crate("save", plain(0.2f, 0.2f, 0.7f), white);
        break;
      case 18:
        c = lantern("atron", glowing(0.3f, 1, 0.3f), 0.0);
        break;
      case 19:
        c = lantern("rtron", glowing(1, 0.3f, 0.3f), 0.0);
        break;
      case 20:
        c = lantern("beacon", glowing(1, 0.85f, 0.4f), 0.12);
        break;
      case 21:
        c = canister("serum", glowing(0.5f, 1, 0.6f, 0.75f), 0.008, 0.04);
        break;
      case 22:
        c = crate("turret", plain(0.5f, 0.5f, 0.55f), plain(0.8f, 0.2f, 0.2f));
        break;
      case 23: {
        beginModel();
        look(glowing(0.4f, 0.8f, 1));
        torusZ(0, 0.04, 0.03, 0.005, 12, 4);
        c = endModel("gate");
        break;
      }
      case 24: {
        beginModel();
        Look l = plain(0.9f, 0.9f, 0.95f);
        l.doubleSided = true;
        look(l);
        plate({{-0.05, 0.03, 0.0}, {0, 0.03, 0.03}, {0.05, 0.03, 0.0}},
              {{-0.05, 0.03, -0.01}, {0, 0.03, -0.02}, {0.05, 0.03, -0.01}});
        c = endModel("glider");
        break;
      }
      case 25:
        c = crate("bridge", plain(0.5f, 0.35f, 0.2f), plain(0.3f, 0.2f, 0.1f));
        break;
      case 26:
        c = crate("detonator", plain(0.3f, 0.3f, 0.3f), glowing(1, 0.1f, 0.1f));
        break;
      case 27:
        c = canister("power cell", plain(0.3f, 0.8f, 0.3f), 0.015, 0.05);
        break;
      case 28:
        c = orbShape("nuke", plain(0.2f, 0.2f, 0.2f), 0.03);
        break;
      default: {
        // The respawn marker: a ring drawn in lines.
        beginModel();
        Look l = glowing(1, 1, 1);
        l.geometry = kKvWireframe;
        look(l);
        torusZ(0, 0.04, 0.03, 0.004, 10, 3);
        c = endModel("respawn marker");
        break;
      }
    }
    writeAndFree(w, c);
  }
}

// ---------------------------------------------------------------------------
// Buildings
// ---------------------------------------------------------------------------

// The building family's models stand on their local y = 0 and face +z; +x
// is their left. Each part of a model has a tag of its own (tens).

Look fiery() {
  Look l = textured("FLAME");
  l.ambient = 1.0f;
  l.diffuse = 0.0f;
  l.doubleSided = true;
  return l;
}

// A round hut: a wall and a cone of a roof.
KvClump* roundHut(const char* what, const Look& wall, const Look& roof, double r, double height,
                  double peak, int32_t sides = 10) {
  beginModel();
  look(wall);
  lathe({{r, 0}, {r, height}}, sides);
  look(roof);
  tag(10);
  lathe({{r * 1.2, height}, {0, height + peak}}, sides);
  return endModel(what);
}

// A rock: a lumpy cone of the seed's lumps.
KvClump* rock(const char* what, const Look& stone, double r, double h, int32_t seed) {
  beginModel();
  look(stone);
  lathe({{r, 0}, {r * 0.9, h * 0.4}, {r * 0.6, h * 0.8}, {0, h}}, 8, false, 0, 0,
        [seed](int32_t p, int32_t s) {
          return 0.8 + 0.4 * double(sampleHash(p, s, uint32_t(seed)) & 0xFF) / 255.0;
        });
  return endModel(what);
}

// A pitched roof over the box (x0..x1, z0..z1) from height y up to the
// ridge along x.
void pitchedRoof(double x0, double z0, double x1, double z1, double y, double ridge) {
  const double zm = (z0 + z1) / 2;
  const int32_t a = vertex(x0, y, z0), b = vertex(x1, y, z0);
  const int32_t c = vertex(x1, y, z1), d = vertex(x0, y, z1);
  const int32_t e = vertex(x0, ridge, zm), f = vertex(x1, ridge, zm);
  quad(a, e, f, b);
  quad(c, f, e, d);
  triangle(a, d, e);
  triangle(b, f, c);
}

// A square pyramid (a four-sided cone turned to face the axes).
void pyramid(double half, double y0, double y1) {
  const int32_t a = vertex(-half, y0, -half), b = vertex(half, y0, -half);
  const int32_t c = vertex(half, y0, half), d = vertex(-half, y0, half);
  const int32_t top = vertex(0, y1, 0);
  triangle(a, top, b);
  triangle(b, top, c);
  triangle(c, top, d);
  triangle(d, top, a);
}

// A wedge along x: the floor at y0 from x0 to x1, the top falling from
// high at x0 to y0 at x1.
void wedgeX(double x0, double x1, double y0, double high, double z0, double z1) {
  const int32_t a = vertex(x0, y0, z0), b = vertex(x1, y0, z0), c = vertex(x1, y0, z1);
  const int32_t d = vertex(x0, y0, z1), e = vertex(x0, high, z0), f = vertex(x0, high, z1);
  quad(e, f, c, b);  // the slope
  triangle(a, e, b);
  triangle(d, c, f);
  quad(a, d, f, e);  // the high end
  quad(a, b, c, d);  // the floor
}

void writeBridge(ChunkWriter& w) {
  // A timber deck along z with sloped ends; nothing stands above the deck,
  // which is the bridge's top.
  beginModel();
  look(plain(0.5f, 0.35f, 0.2f));
  const double half = 1.6, end = 0.07, top = 0.1, side = 0.3;
  const int32_t a = vertex(-side, 0, -half), b = vertex(side, 0, -half);
  const int32_t c = vertex(side, top, -half + end), d = vertex(-side, top, -half + end);
  const int32_t e = vertex(-side, top, half - end), f = vertex(side, top, half - end);
  const int32_t g = vertex(side, 0, half), h = vertex(-side, 0, half);
  quad(a, d, c, b);  // the near slope
  quad(d, e, f, c);  // the deck
  quad(e, h, g, f);  // the far slope
  quad(b, c, f, g);  // the sides
  quad(a, h, e, d);
  quad(a, b, g, h);  // underneath
  look(plain(0.35f, 0.25f, 0.15f));
  for (int32_t k = 0; k < 4; k++) {
    tag(10 + 10 * k);
    const double z = -1.2 + 0.8 * k;
    box(Box{-side, top - 0.02, z - 0.04, side, top, z + 0.04});
  }
  writeAndFree(w, endModel("the bridge"));
}

// A turret's gun arm on one side (+x the left), at the muzzle height,
// pulled back by recoil.
KvClump* gunArm(const char* what, const Look& metal, double side, double muzzle, double length,
                double thick, double recoil) {
  beginModel();
  look(metal);
  tag(10);
  box(Box{side - thick, muzzle - thick, -0.02 - recoil, side + thick, muzzle + thick,
          length - recoil});
  look(plain(0.15f, 0.15f, 0.15f));
  tag(20);
  box(around(side, muzzle, length - recoil, thick * 0.8, thick * 0.8, 0.02));
  return endModel(what);
}

void writeAlienTurret(ChunkWriter& w) {
  beginModel();
  look(plain(0.35f, 0.45f, 0.3f));
  lathe({{0.13, 0}, {0.12, 0.05}, {0.08, 0.1}, {0, 0.12}}, 8);
  look(glowing(0.3f, 1.0f, 0.4f));
  tag(10);
  box(around(0, 0.1, 0.07, 0.04, 0.02, 0.02));
  writeAndFree(w, endModel("the alien turret"));
  const Look arm = plain(0.25f, 0.35f, 0.25f);
  writeAndFree(w, gunArm("ali1l", arm, 0.09, 0.1, 0.18, 0.015, 0));
  writeAndFree(w, gunArm("ali1r", arm, -0.09, 0.1, 0.18, 0.015, 0));
  writeAndFree(w, gunArm("ali2l", arm, 0.09, 0.1, 0.18, 0.015, 0.04));
  writeAndFree(w, gunArm("ali2r", arm, -0.09, 0.1, 0.18, 0.015, 0.04));
}

// The hoop: a glowing ring on a short post, a little taller than wide, so
// that its shapes, from its height, meet the ring.
KvClump* hoopRing(const char* what, const Look& ring, double radius, double tube) {
  beginModel();
  look(ring);
  tag(100);
  torusZ(0, radius + tube + 0.02, radius, tube, 16, 6);
  look(plain(0.4f, 0.4f, 0.45f));
  tag(110);
  box(Box{-0.02, 0, -0.02, 0.02, 0.05, 0.02});
  return endModel(what);
}

void writeHoopGroup(ChunkWriter& w) {
  writeAndFree(w, hoopRing("the hoop", textured("hoop"), 0.3, 0.03));
  beginModel();
  look(plain(0.35f, 0.3f, 0.28f));
  for (int32_t k = 0; k < 6; k++) {
    const double a = 2 * kPi * k / 6, r = 0.06 + 0.03 * (k % 2);
    tag(k * 10);
    box(around(r * std::cos(a), 0.015 + 0.01 * (k % 3), r * std::sin(a), 0.06,
               0.03 + 0.02 * (k % 3), 0.05));
  }
  writeAndFree(w, endModel("rubble"));
  for (int32_t f = 0; f < 8; f++) {
    beginModel();
    look(fiery());
    const double h = 0.15 + 0.03 * ((f * 3) % 8), r = 0.05 + 0.01 * (f % 3);
    lathe({{r, 0}, {r * 0.7, h * 0.5}, {0, h}}, 6, true, 0, 0,
          [f](int32_t p, int32_t s) { return 1.0 + 0.25 * std::sin(f + p * 2.0 + s * 1.3); });
    writeAndFree(w, endModel("flame"));
  }
}

// The world's first set: huts, a flat, a shed, a tower, a town and rocks.
void writeWorldOneSet(ChunkWriter& w) {
  const Look thatch = plain(0.75f, 0.6f, 0.3f), wood = plain(0.5f, 0.33f, 0.18f);
  const Look stone = plain(0.6f, 0.58f, 0.55f);
  writeAndFree(w, roundHut("m1bighut", wood, thatch, 0.25, 0.2, 0.25));
  {
    beginModel();
    look(stone);
    box(Box{-0.3, 0, -0.2, 0.3, 0.2, 0.2});
    look(plain(0.3f, 0.3f, 0.3f));
    tag(10);
    box(Box{-0.32, 0.2, -0.22, 0.32, 0.22, 0.22});
    writeAndFree(w, endModel("m1flat"));
  }
  writeAndFree(w, roundHut("m1hut", wood, thatch, 0.15, 0.12, 0.15));
  {
    beginModel();
    look(wood);
    box(Box{-0.2, 0, -0.15, 0.2, 0.15, 0.15});
    look(thatch);
    tag(10);
    pitchedRoof(-0.22, -0.17, 0.22, 0.17, 0.15, 0.27);
    writeAndFree(w, endModel("m1shed"));
  }
  {
    beginModel();
    look(wood);
    for (int32_t k = 0; k < 4; k++) {
      tag(k * 10);
      box(around((k & 1) ? 0.1 : -0.1, 0.25, (k & 2) ? 0.1 : -0.1, 0.03, 0.5, 0.03));
    }
    tag(50);
    box(Box{-0.14, 0.5, -0.14, 0.14, 0.54, 0.14});
    look(thatch);
    tag(60);
    lathe({{0.2, 0.54}, {0, 0.72}}, 4);
    writeAndFree(w, endModel("m1tower"));
  }
  {
    beginModel();
    for (int32_t k = 0; k < 5; k++) {
      look(k % 2 ? stone : wood);
      const double x = -0.3 + 0.15 * k, h = 0.12 + 0.06 * ((k * 7) % 3);
      tag(k * 10);
      box(Box{x, 0, -0.1 + 0.05 * (k % 2), x + 0.12, h, 0.1});
    }
    writeAndFree(w, endModel("m1town"));
  }
  const Look grey = plain(0.5f, 0.48f, 0.45f);
  writeAndFree(w, rock("m1rock12", grey, 0.3, 0.35, 12));
  writeAndFree(w, rock("m1rock13", grey, 0.4, 0.5, 13));
  writeAndFree(w, rock("m1rock7", grey, 0.2, 0.25, 7));
  writeAndFree(w, rock("m1rock2", grey, 0.5, 0.3, 2));
}

// An oil rig two units across: four steep ramps up from the water at the
// middle of each side, a deck 1.37 up on legs and a column, a derrick on
// it; rig4 burns off its gas at a flare stack.
void writeRigs(ChunkWriter& w) {
  for (int32_t rig = 0; rig < 2; rig++) {
    beginModel();
    const Look steel = plain(0.45f, 0.42f, 0.4f), deck = plain(0.6f, 0.55f, 0.3f);
    look(steel);
    for (int32_t k = 0; k < 4; k++) {
      tag(k * 10);
      box(around((k & 1) ? 0.42 : -0.42, 0.35, (k & 2) ? 0.42 : -0.42, 0.06, 0.7, 0.06));
    }
    tag(40);
    box(Box{-0.02, 0, -0.02, 0.02, 0.7, 0.02});
    look(deck);
    tag(50);
    box(Box{-0.5, 0.7, -0.5, 0.5, 1.37, 0.5});
    // The ramps, each rising 1.3 over half a unit towards the deck.
    look(plain(0.4f, 0.4f, 0.38f));
    for (int32_t k = 0; k < 4; k++) {
      tag(60 + k);
      const double a = kPi / 2 * k, c = std::cos(a), sn = std::sin(a);
      auto at = [&](double along, double across, double y) {
        return vertex(along * c - across * sn, y, along * sn + across * c);
      };
      const int32_t p = at(1.0, -0.2, 0), q = at(1.0, 0.2, 0);
      const int32_t r = at(0.5, 0.2, 1.3), t = at(0.5, -0.2, 1.3);
      quad(p, t, r, q);
      quad(q, r, t, p);
    }
    look(plain(0.7f, 0.2f, 0.1f));
    tag(70);
    lathe({{0.15, 1.37}, {0.03, 2.0}}, 4);
    if (rig == 1) {
      look(steel);
      tag(80);
      box(Box{0.35, 1.37, 0.35, 0.4, 1.75, 0.4});
      look(fiery());
      tag(90);
      lathe({{0.05, 1.75}, {0, 1.95}}, 5, true, 0.375, 0.375);
    }
    writeAndFree(w, endModel(rig == 0 ? "rig1" : "rig4"));
  }
}

// The rope bridge's pieces: an end, whose deck rises from the bank at +x
// to the rope's height at -x, and a span along z, its deck 0.39 to 0.44 up.
void writeRopePieces(ChunkWriter& w, const Look& plank, const Look& rope) {
  beginModel();
  look(plank);
  wedgeX(-0.5, 0.5, 0, 0.44, -0.12, 0.12);
  look(rope);
  for (int32_t k = 0; k < 2; k++) {
    tag(10 + 10 * k);
    const double z = k ? 0.14 : -0.14;
    box(Box{-0.52, 0, z - 0.015, -0.48, 0.62, z + 0.015});
  }
  writeAndFree(w, endModel("ropeend"));
  beginModel();
  look(plank);
  for (int32_t k = 0; k < 5; k++) {
    tag(10 * k);
    box(Box{-0.12, 0.39, -0.5 + 0.2 * k + 0.01, 0.12, 0.44, -0.3 + 0.2 * k - 0.01});
  }
  look(rope);
  for (int32_t k = 0; k < 2; k++) {
    tag(50 + 10 * k);
    const double x = k ? 0.14 : -0.14;
    box(Box{x - 0.01, 0.53, -0.5, x + 0.01, 0.55, 0.5});
  }
  writeAndFree(w, endModel("rope"));
}

// The windmill of the canyon: four sails about the hub at the tower's
// front, first in the model so that its table turns them alone.
constexpr int32_t kWindmillSailVertices = 16;
constexpr double kWindmillHub = 0.45;
void writeWindmill(ChunkWriter& w) {
  beginModel();
  Look sail = plain(0.85f, 0.8f, 0.7f);
  sail.doubleSided = true;
  look(sail);
  for (int32_t k = 0; k < 4; k++) {
    tag(100 + 10 * k);
    const double a = kPi / 2 * k, c = std::cos(a), sn = std::sin(a);
    auto at = [&](double r, double across) {
      return vertex(r * c - across * sn, kWindmillHub + r * sn + across * c, 0.13);
    };
    quad(at(0.03, -0.02), at(0.28, -0.05), at(0.28, 0.05), at(0.03, 0.02));
  }
  look(plain(0.6f, 0.35f, 0.25f));
  tag(200);
  box(Box{-0.1, 0, -0.1, 0.1, 0.45, 0.1});
  look(plain(0.45f, 0.25f, 0.2f));
  tag(210);
  pitchedRoof(-0.12, -0.12, 0.12, 0.12, 0.45, 0.55);
  padVertices(kWindmillVertices);
  KvClump* clump = endModel("m2win");
  if (!clump) return;
  writeModel(w, clump);
  // The table names the first 28 vertices: the sails and the tower.
  writeAnimation(
      w, clump, kWindmillFrames,
      [](int32_t f, int32_t v, float* p) {
        if (v < kWindmillSailVertices) turnZ(p, 0, kWindmillHub, 15.0 * f);
      },
      kWindmillVertices);
  KvDestroyClump(clump);
}

// A tree whose crown sways over its eight frames, more the higher up.
constexpr double kTreeHeight = 0.7;
void writeSwayingTree(ChunkWriter& w) {
  beginModel();
  look(plain(0.4f, 0.26f, 0.14f));
  tag(100);
  lathe({{0.03, 0}, {0.02, 0.3}}, 6);
  look(plain(0.3f, 0.5f, 0.2f));
  tag(110);
  ball(0, 0.45, 0, 0.22, 10, 15);
  padVertices(kTreeVertices);
  KvClump* clump = endModel("m2tree", kTreeVertices);
  if (!clump) return;
  writeModel(w, clump);
  writeAnimation(w, clump, kTreeFrames, [](int32_t f, int32_t, float* p) {
    const double lean = 6.0 * std::sin(2 * kPi * f / kTreeFrames) * p[1] / kTreeHeight;
    turnZ(p, 0, 0, lean);
  });
  KvDestroyClump(clump);
}

// The canyon's set: adobe houses, an edge dwelling, a tower, a town, the
// windmill, rocks, the swaying tree and the rope bridge.
void writeWorldTwoSet(ChunkWriter& w) {
  const Look adobe = plain(0.75f, 0.5f, 0.35f), dark = plain(0.45f, 0.28f, 0.2f);
  {
    beginModel();
    look(adobe);
    box(Box{-0.25, 0, -0.2, 0.25, 0.2, 0.2});
    tag(10);
    box(Box{-0.12, 0.2, -0.1, 0.15, 0.33, 0.12});
    look(dark);
    tag(20);
    box(around(0, 0.08, 0.205, 0.08, 0.12, 0.01));
    writeAndFree(w, endModel("m2build"));
  }
  {
    beginModel();
    look(adobe);
    wedgeX(-0.3, 0.3, 0, 0.35, -0.2, 0.2);
    look(dark);
    tag(10);
    box(Box{-0.3, 0.35, -0.22, -0.2, 0.4, 0.22});
    writeAndFree(w, endModel("m2edge"));
  }
  {
    beginModel();
    look(adobe);
    box(Box{-0.1, 0, -0.1, 0.1, 0.7, 0.1});
    look(dark);
    for (int32_t k = 0; k < 4; k++) {
      tag(10 + 10 * k);
      box(around((k & 1) ? 0.08 : -0.08, 0.74, (k & 2) ? 0.08 : -0.08, 0.05, 0.08, 0.05));
    }
    writeAndFree(w, endModel("m2tower"));
  }
  {
    beginModel();
    for (int32_t k = 0; k < 4; k++) {
      look(k % 2 ? dark : adobe);
      tag(10 * k);
      const double x = -0.35 + 0.18 * k;
      box(Box{x, 0, -0.12, x + 0.16, 0.14 + 0.05 * (k % 3), 0.12});
    }
    writeAndFree(w, endModel("m2town"));
  }
  const Look red = plain(0.6f, 0.35f, 0.25f);
  writeAndFree(w, rock("m2rock11", red, 0.35, 0.6, 11));
  writeAndFree(w, rock("m2rock9", red, 0.25, 0.4, 9));
  writeRopePieces(w, plain(0.55f, 0.4f, 0.22f), plain(0.7f, 0.6f, 0.4f));
  writeWindmill(w);
  writeSwayingTree(w);
}

// The marsh's set: huts on stilts, a tower, a town, twin huts and a pump
// whose pipe stands at its +x edge over a base plate.
void writeWorldThreeSet(ChunkWriter& w) {
  const Look reed = plain(0.6f, 0.6f, 0.35f), wood = plain(0.4f, 0.3f, 0.2f);
  auto stiltHut = [&](const char* what, double r, double twin) {
    beginModel();
    look(wood);
    for (int32_t k = 0; k < 4; k++) {
      tag(k * 10);
      box(around((k & 1) ? r * 0.7 : -r * 0.7, 0.06, (k & 2) ? r * 0.7 : -r * 0.7, 0.03, 0.12,
                 0.03));
    }
    for (int32_t t = 0; t < (twin > 0 ? 2 : 1); t++) {
      const double cx = twin > 0 ? (t ? twin : -twin) : 0;
      look(wood);
      tag(40 + 20 * t);
      lathe({{r, 0.12}, {r, 0.25}}, 8, false, cx, 0);
      look(reed);
      tag(50 + 20 * t);
      lathe({{r * 1.25, 0.25}, {0, 0.25 + r * 1.4}}, 8, false, cx, 0);
    }
    return endModel(what);
  };
  writeAndFree(w, stiltHut("m3bighut", 0.25, 0));
  writeAndFree(w, stiltHut("m3hut", 0.15, 0));
  {
    beginModel();
    look(wood);
    lathe({{0.12, 0}, {0.1, 0.6}}, 6);
    look(reed);
    tag(10);
    lathe({{0.18, 0.6}, {0, 0.85}}, 6);
    writeAndFree(w, endModel("m3tower"));
  }
  {
    beginModel();
    for (int32_t k = 0; k < 4; k++) {
      look(k % 2 ? reed : wood);
      tag(10 * k);
      const double x = -0.3 + 0.2 * k;
      box(Box{x, 0, -0.1, x + 0.15, 0.12 + 0.04 * (k % 2), 0.1});
    }
    writeAndFree(w, endModel("m3town"));
  }
  writeAndFree(w, stiltHut("m3twin", 0.13, 0.16));
  {
    beginModel();
    look(plain(0.35f, 0.35f, 0.38f));
    box(Box{-0.25, 0, -0.2, 0.25, 0.05, 0.2});
    look(plain(0.55f, 0.3f, 0.2f));
    tag(10);
    box(Box{0.15, 0.05, -0.05, 0.25, 0.6, 0.05});
    tag(20);
    box(Box{-0.2, 0.55, -0.02, 0.25, 0.6, 0.02});
    look(plain(0.2f, 0.2f, 0.2f));
    tag(30);
    box(Box{-0.2, 0.05, -0.1, 0.05, 0.2, 0.1});
    writeAndFree(w, endModel("pump"));
  }
}

// The forest's set: an arch, a stepped pyramid, two pyramids and a tower.
void writeWorldFourSet(ChunkWriter& w) {
  const Look stone = plain(0.55f, 0.5f, 0.4f), moss = plain(0.35f, 0.45f, 0.25f);
  {
    beginModel();
    look(stone);
    box(Box{-0.3, 0, -0.08, -0.18, 0.45, 0.08});
    tag(10);
    box(Box{0.18, 0, -0.08, 0.3, 0.45, 0.08});
    look(moss);
    tag(20);
    box(Box{-0.34, 0.45, -0.1, 0.34, 0.55, 0.1});
    writeAndFree(w, endModel("m4arm"));
  }
  {
    beginModel();
    for (int32_t k = 0; k < 4; k++) {
      look(k % 2 ? moss : stone);
      tag(10 * k);
      const double h = 0.4 - 0.08 * k;
      box(Box{-h, 0.1 * k, -h, h, 0.1 * (k + 1), h});
    }
    look(stone);
    tag(40);
    box(around(0, 0.45, 0, 0.12, 0.1, 0.12));
    writeAndFree(w, endModel("m4pyica"));
  }
  {
    beginModel();
    look(stone);
    pyramid(0.35, 0, 0.45);
    writeAndFree(w, endModel("m4pyra"));
  }
  {
    beginModel();
    look(stone);
    pyramid(0.55, 0, 0.7);
    look(moss);
    tag(10);
    box(around(0, 0.02, 0.56, 0.16, 0.04, 0.04));
    writeAndFree(w, endModel("m4pyra2"));
  }
  {
    beginModel();
    look(stone);
    lathe({{0.14, 0}, {0.12, 0.65}}, 8);
    look(moss);
    tag(10);
    lathe({{0.17, 0.65}, {0.17, 0.72}, {0, 0.8}}, 8);
    writeAndFree(w, endModel("m4tow"));
  }
}

// The volcanic land's set: dark rocks and the rope bridge over the lava.
void writeWorldFiveSet(ChunkWriter& w) {
  const Look basalt = plain(0.3f, 0.27f, 0.27f);
  writeAndFree(w, rock("m5rock1", basalt, 0.3, 0.45, 1));
  writeAndFree(w, rock("m5rock7", basalt, 0.22, 0.3, 7));
  writeAndFree(w, rock("m5rock14", basalt, 0.45, 0.7, 14));
  writeAndFree(w, rock("m5rock15", basalt, 0.35, 0.9, 15));
  writeRopePieces(w, plain(0.35f, 0.3f, 0.3f), plain(0.6f, 0.55f, 0.5f));
}

// The ice world's set: a bunker, a generator, the lab, two towers.
void writeWorldSixSet(ChunkWriter& w) {
  const Look concrete = plain(0.7f, 0.72f, 0.75f), metal = plain(0.45f, 0.5f, 0.55f);
  {
    beginModel();
    look(concrete);
    wedgeX(-0.3, 0.3, 0, 0.2, -0.25, 0.25);
    look(plain(0.1f, 0.1f, 0.12f));
    tag(10);
    box(Box{-0.3, 0.1, -0.15, -0.29, 0.16, 0.15});
    writeAndFree(w, endModel("m6bunk"));
  }
  {
    beginModel();
    look(metal);
    box(Box{-0.2, 0, -0.15, 0.2, 0.25, 0.15});
    look(glowing(0.4f, 0.8f, 1.0f));
    tag(10);
    lathe({{0.06, 0.25}, {0.06, 0.4}}, 6, false, -0.08, 0);
    tag(20);
    lathe({{0.06, 0.25}, {0.06, 0.4}}, 6, false, 0.08, 0);
    writeAndFree(w, endModel("m6gen"));
  }
  {
    beginModel();
    look(concrete);
    lathe({{0.4, 0}, {0.4, 0.1}, {0.3, 0.28}, {0.15, 0.37}, {0, 0.4}}, 12);
    look(plain(0.2f, 0.3f, 0.5f));
    tag(10);
    box(Box{-0.1, 0, 0.36, 0.1, 0.14, 0.42});
    writeAndFree(w, endModel("m6lab"));
  }
  {
    beginModel();
    look(metal);
    box(Box{-0.06, 0, -0.06, 0.06, 0.4, 0.06});
    look(concrete);
    tag(10);
    box(Box{-0.12, 0.4, -0.12, 0.12, 0.48, 0.12});
    writeAndFree(w, endModel("m6smatow"));
  }
  {
    beginModel();
    look(metal);
    lathe({{0.15, 0}, {0.08, 0.9}}, 6);
    look(concrete);
    tag(10);
    lathe({{0.2, 0.9}, {0.2, 0.98}, {0, 1.05}}, 6);
    writeAndFree(w, endModel("m6tow"));
  }
}

// The alien base: its gun with two arms, an aerial, a hall, the centre
// that hides what the base keeps, and a corner block.
void writeAlienBase(ChunkWriter& w) {
  const Look hull = plain(0.4f, 0.35f, 0.5f), glow = glowing(0.7f, 0.3f, 1.0f);
  {
    beginModel();
    look(hull);
    lathe({{0.3, 0}, {0.28, 0.2}, {0.18, 0.38}, {0, 0.42}}, 10);
    look(glow);
    tag(10);
    box(around(0, 0.44, 0, 0.08, 0.04, 0.08));
    writeAndFree(w, endModel("basgun"));
  }
  const Look arm = plain(0.3f, 0.25f, 0.4f);
  writeAndFree(w, gunArm("basgunl", arm, 0.12, 0.46, 0.45, 0.03, 0));
  writeAndFree(w, gunArm("basgunr", arm, -0.12, 0.46, 0.45, 0.03, 0));
  {
    beginModel();
    look(hull);
    box(Box{-0.15, 0, -0.15, 0.15, 0.15, 0.15});
    look(plain(0.6f, 0.6f, 0.7f));
    tag(10);
    box(Box{-0.015, 0.15, -0.015, 0.015, 0.9, 0.015});
    look(glow);
    tag(20);
    box(around(0, 0.9, 0, 0.05, 0.05, 0.05));
    writeAndFree(w, endModel("basarial"));
  }
  {
    beginModel();
    look(hull);
    box(Box{-0.35, 0, -0.25, 0.35, 0.25, 0.25});
    look(glow);
    tag(10);
    box(Box{-0.3, 0.1, 0.25, 0.3, 0.15, 0.26});
    writeAndFree(w, endModel("basalion"));
  }
  {
    beginModel();
    look(hull);
    lathe({{0.7, 0}, {0.7, 0.2}, {0.55, 0.45}, {0.3, 0.6}, {0, 0.65}}, 12);
    look(glow);
    tag(10);
    lathe({{0.72, 0.08}, {0.72, 0.12}}, 12);
    writeAndFree(w, endModel("bascent"));
  }
  {
    beginModel();
    look(hull);
    box(Box{-0.25, 0, -0.25, 0.25, 0.35, 0.25});
    look(glow);
    tag(10);
    pyramid(0.2, 0.35, 0.5);
    writeAndFree(w, endModel("bascor"));
  }
}

// The last world: its hoop, the ship's body, tail and wings, and five
// drifting pieces from the largest to the smallest.
void writeWorldSevenSet(ChunkWriter& w) {
  writeAndFree(w, hoopRing("m7hoop", textured("badhoop"), 0.6, 0.05));
  const Look plate = textured("fact"), dark = plain(0.25f, 0.25f, 0.3f);
  {
    beginModel();
    look(plate);
    box(Box{-0.8, -0.5, -1.5, 0.8, 0.5, 1.5});
    look(dark);
    tag(10);
    box(Box{-0.5, 0.5, -1.0, 0.5, 0.8, 0.8});
    writeAndFree(w, endModel("m7back"));
  }
  {
    beginModel();
    look(plate);
    box(Box{-0.6, -0.4, -1.5, 0.6, 0.4, 1.5});
    look(glowing(1.0f, 0.5f, 0.2f));
    tag(10);
    box(Box{-0.4, -0.25, -1.6, 0.4, 0.25, -1.5});
    writeAndFree(w, endModel("m7end"));
  }
  for (int32_t side = 0; side < 2; side++) {
    beginModel();
    const double s = side == 0 ? 1.0 : -1.0;
    look(plate);
    box(Box{side == 0 ? 0 : -1.2, -0.1, -0.8, side == 0 ? 1.2 : 0, 0.1, 0.8});
    look(dark);
    tag(10);
    box(around(s * 1.1, 0, 0.8, 0.2, 0.2, 0.4));
    writeAndFree(w, endModel(side == 0 ? "m7wingl" : "m7wingr"));
  }
  for (int32_t k = 0; k < 5; k++) {
    const double r = 0.5 - 0.08 * k;
    beginModel();
    look(plain(0.4f - 0.03f * float(k), 0.38f, 0.42f));
    tag(100 + 10 * k);
    ball(0, 0, 0, r, 6, 4);
    look(dark);
    tag(150 + 10 * k);
    box(around(r * 0.6, r * 0.3, 0, r * 0.5, r * 0.4, r * 0.5));
    writeAndFree(w, endModel(("m7met" + std::to_string(k + 1)).c_str()));
  }
}

// ---------------------------------------------------------------------------
// The factory ship
// ---------------------------------------------------------------------------

void writeFactoryship(ChunkWriter& w) {
  beginModel();
  Look hull = plain(0.45f, 0.4f, 0.5f);
  hull.specular = 0.4f;
  look(hull);
  tag(100);
  lathe({{0, -0.1}, {0.3, -0.12}, {0.55, -0.04}, {0.6, 0}}, 16);
  tag(110);
  lathe({{0.6, 0}, {0.5, 0.05}}, 16);
  look(glowing(0.6f, 0.3f, 0.9f, 0.75f));
  tag(200);
  lathe({{0.5, 0.05}, {0.25, 0.12}, {0, 0.2}}, 16);
  look(plain(0.3f, 0.3f, 0.35f));
  for (int32_t k = 0; k < 4; k++) {
    const double a = kPi / 2 * k + kPi / 4;
    tag(300 + 10 * k);
    box(around(0.35 * std::cos(a), -0.14, 0.35 * std::sin(a), 0.08, 0.06, 0.08));
  }
  writeAndFree(w, endModel("the factory ship"));
}

// ---------------------------------------------------------------------------
// The volcano, the bitten human and the spider
// ---------------------------------------------------------------------------

// A cone of rock with a crater of glowing lava at its top.
void writeVolcano(ChunkWriter& w) {
  beginModel();
  look(plain(0.35f, 0.3f, 0.28f));
  lathe({{1.1, 0}, {0.8, 0.35}, {0.45, 0.8}, {0.22, 1.05}}, 12, false, 0, 0,
        [](int32_t p, int32_t s) { return 1.0 + 0.08 * std::sin(p * 1.7 + s * 2.3); });
  look(glowing(1.0f, 0.45f, 0.1f));
  tag(1);
  lathe({{0.22, 1.05}, {0.14, 0.98}, {0, 0.95}}, 12);
  writeAndFree(w, endModel("the volcano"));
}

// The human in a spider's jaws: a body and a head, 12 vertices, that
// struggle through the 4 frames of their table.
constexpr int32_t kBittenVertices = 12;
constexpr int32_t kBittenFrames = 4;

void writeBittenHuman(ChunkWriter& w) {
  beginModel();
  look(textured("MANMAP3"));
  const double bodyUv[4] = {0.1, 0.9, 0.27, 0.6};
  tag(200);
  box(Box{-0.012, 0.004, -0.035, 0.012, 0.02, 0.02}, bodyUv);
  tag(100);
  const int32_t top = vertex(0, 0.03, 0.035, 0.5, 0.02);
  const int32_t left = vertex(-0.01, 0.012, 0.028, 0.1, 0.23);
  const int32_t right = vertex(0.01, 0.012, 0.028, 0.9, 0.23);
  const int32_t front = vertex(0, 0.014, 0.05, 0.5, 0.23);
  triangle(top, right, left);
  triangle(top, front, right);
  triangle(top, left, front);
  triangle(left, right, front);
  KvClump* clump = endModel("the bitten human", kBittenVertices);
  if (!clump) return;
  writeModel(w, clump);
  writeAnimation(w, clump, kBittenFrames, [](int32_t f, int32_t v, float* p) {
    const double kick = 12.0 * std::sin(2 * kPi * f / kBittenFrames);
    turnX(p, 0.01, 0.0, v < 8 ? kick : -kick);
  });
  KvDestroyClump(clump);
}

// A small human of three boxes in the skin: legs, body and head, standing
// on the origin, for the models that show a human without animation.
void smallFigure(double lift) {
  look(textured("MANMAP3"));
  const double legUv[4] = {0.1, 0.9, 0.65, 0.98}, bodyUv[4] = {0.1, 0.9, 0.27, 0.6},
               headUv[4] = {0.1, 0.9, 0.02, 0.23};
  tag(400);
  box(around(0, lift + 0.025, 0, 0.024, 0.05, 0.012), legUv, true);
  tag(200);
  box(around(0, lift + 0.066, 0, 0.034, 0.032, 0.016), bodyUv, true);
  tag(100);
  box(around(0, lift + 0.094, 0, 0.018, 0.018, 0.018), headUv, true);
}

// A human hanging under a glider: a swept wing of cloth over the figure, its
// struts down to the figure's hands.
void writeGlider(ChunkWriter& w) {
  beginModel();
  smallFigure(0.0);
  Look cloth = plain(0.85f, 0.3f, 0.15f);
  cloth.doubleSided = true;
  look(cloth);
  tag(1);
  plate({{-0.18, 0.15, -0.04}, {0.0, 0.17, 0.08}, {0.18, 0.15, -0.04}},
        {{-0.16, 0.15, -0.07}, {0.0, 0.16, -0.02}, {0.16, 0.15, -0.07}});
  look(plain(0.3f, 0.3f, 0.3f));
  tag(2);
  box(around(-0.02, 0.13, 0.0, 0.004, 0.05, 0.004));
  box(around(0.02, 0.13, 0.0, 0.004, 0.05, 0.004));
  writeAndFree(w, endModel("the glider"));
}

// A human encased in a block of ice: the figure inside a pale translucent
// box.
void writeEncasedHuman(ChunkWriter& w) {
  beginModel();
  smallFigure(0.0);
  Look ice = glowing(0.6f, 0.85f, 1.0f, 0.5f);
  ice.ambient = 0.6f;
  ice.diffuse = 0.4f;
  look(ice);
  tag(1);
  box(around(0, 0.06, 0, 0.07, 0.12, 0.06));
  writeAndFree(w, endModel("the encased human"));
}

// A spider: an abdomen and a head, and eight legs as double-sided strips,
// 132 vertices, with 16 frames of walking (0..7) and biting (8..15). Every
// polygon is tagged in 100..199 for the family's part list.
constexpr int32_t kSpiderVertices = 132;
constexpr int32_t kSpiderFrames = 16;
constexpr int32_t kSpiderLegPoints = 5;
constexpr int32_t kSpiderBodyVertices = 52;

void writeSpider(ChunkWriter& w) {
  beginModel();
  look(plain(0.25f, 0.16f, 0.1f));
  tag(100);
  ball(0, 0.07, -0.06, 0.05, 8, 5);
  look(plain(0.3f, 0.2f, 0.12f));
  tag(110);
  ball(0, 0.06, 0.025, 0.03, 8, 3);
  Look leg = plain(0.2f, 0.13f, 0.08f);
  leg.doubleSided = true;
  look(leg);
  for (int32_t k = 0; k < 8; k++) {
    const double side = k < 4 ? -1.0 : 1.0;
    const double z = 0.03 - 0.025 * (k % 4);
    std::vector<std::array<double, 3>> upper, lower;
    for (int32_t i = 0; i < kSpiderLegPoints; i++) {
      const double t = double(i) / (kSpiderLegPoints - 1);
      const double x = side * (0.02 + 0.11 * t);
      const double y = 0.06 + 0.05 * std::sin(kPi * t) - 0.06 * t;
      upper.push_back({x, y + 0.004, z + 0.01 * t * (k % 4 - 1.5)});
      lower.push_back({x, y - 0.004, z + 0.01 * t * (k % 4 - 1.5)});
    }
    tag(120 + k);
    plate(upper, lower);
  }
  KvClump* clump = endModel("the spider", kSpiderVertices);
  if (!clump) return;
  writeModel(w, clump);
  writeAnimation(w, clump, kSpiderFrames, [](int32_t f, int32_t v, float* p) {
    if (v < kSpiderBodyVertices) {
      // The head dips to bite in the second half of the table.
      if (f >= 8 && v >= 34) turnX(p, 0.06, 0.0, 20.0 * std::sin(kPi * (f - 8) / 8.0));
      return;
    }
    const int32_t legIndex = (v - kSpiderBodyVertices) / (2 * kSpiderLegPoints);
    const double phase = 2 * kPi * (f % 8) / 8.0 + (legIndex % 2) * kPi;
    const double swing = f < 8 ? 18.0 * std::sin(phase) : 4.0 * std::sin(phase);
    const double z0 = 0.03 - 0.025 * (legIndex % 4);
    const double a = swing * kPi / 180.0, x = p[0], z = p[2] - z0;
    p[0] = float(x * std::cos(a) - z * std::sin(a));
    p[2] = float(z0 + x * std::sin(a) + z * std::cos(a));
  });
  KvDestroyClump(clump);
}

// ---------------------------------------------------------------------------
// Ground creatures: yetis, triceratops, mammoths, scorpions and lizards
// ---------------------------------------------------------------------------

// One four-legged shape for the five, each with its own proportions and
// colours: a body (tags 100..105), a head (300..305) and four legs (200),
// with a tail for the lizard and the scorpion (110..115), padded to the
// vertices of the family's table. The table swings the legs in a walk.
struct GroundCreatureSpec {
  const char* what;
  int32_t vertices, frames;
  Look body, head, legs;
  double length, width, height, legLength, headSize;
  bool tail;
  std::vector<samplesounds::Slot> samples;
  bool snowball;
};

constexpr int32_t kCreatureLegVertices = 8;

void writeGroundCreature(ChunkWriter& w, const GroundCreatureSpec& s) {
  beginModel();
  const double hip = s.legLength, top = hip + s.height;
  look(s.body);
  tag(100);
  box(Box{-s.width / 2, hip, -s.length / 2, s.width / 2, top, s.length / 2});
  look(s.head);
  tag(300);
  box(around(0, top, s.length / 2 + s.headSize / 2, s.headSize, s.headSize, s.headSize));
  if (s.tail) {
    look(s.body);
    tag(110);
    box(around(0, hip + s.height / 2, -s.length / 2 - s.length / 4, s.width / 4, s.height / 4,
               s.length / 2));
  }
  // The legs come last, so that the table finds them by vertex number.
  look(s.legs);
  tag(200);
  const int32_t firstLeg = session->vertices;
  const double leg = std::max(s.width / 5, 0.01);
  for (int32_t k = 0; k < 4; k++) {
    const double x = (k & 1 ? 1 : -1) * (s.width / 2 - leg / 2);
    const double z = (k & 2 ? 1 : -1) * (s.length / 2 - leg / 2);
    box(Box{x - leg / 2, 0.0, z - leg / 2, x + leg / 2, hip, z + leg / 2}, nullptr, true);
  }
  padVertices(s.vertices);
  KvClump* clump = endModel(s.what, s.vertices);
  if (!clump) return;
  writeModel(w, clump);
  writeAnimation(w, clump, s.frames, [&s, firstLeg, hip](int32_t f, int32_t v, float* p) {
    if (v < firstLeg || v >= firstLeg + 4 * kCreatureLegVertices) return;
    const int32_t legIndex = (v - firstLeg) / kCreatureLegVertices;
    const double phase = 2 * kPi * f / s.frames + ((legIndex == 0 || legIndex == 3) ? 0 : kPi);
    turnX(p, hip, p[2], 25.0 * std::sin(phase));
  });
  KvDestroyClump(clump);
  if (s.snowball) {
    beginModel();
    look(plain(0.95f, 0.95f, 1.0f));
    tag(100);
    ball(0, 0, 0, 0.03, 8, 4);
    writeAndFree(w, endModel("the snowball"));
  }
  for (const samplesounds::Slot& sample : s.samples)
    appendSampleSection(w, samplesounds::kSampleSections + uint32_t(sample.slot),
                        synthesiseSound(sample.name));
}

const samplesounds::Slot kRoarSample{41, "roar1.sb"};
const samplesounds::Slot kScreamSample{42, "scream3.sb"};
const samplesounds::Slot kMonsterSample{32, "monster1.sb"};

void writeYeti(ChunkWriter& w) {
  writeGroundCreature(w, {"the yeti",
                          93,
                          42,
                          plain(0.9f, 0.9f, 0.95f),
                          plain(0.8f, 0.8f, 0.85f),
                          plain(0.85f, 0.85f, 0.9f),
                          0.18,
                          0.16,
                          0.2,
                          0.12,
                          0.1,
                          false,
                          {kRoarSample, kScreamSample},
                          true});
}
void writeTriceratops(ChunkWriter& w) {
  writeGroundCreature(w, {"the triceratops",
                          106,
                          20,
                          plain(0.45f, 0.55f, 0.35f),
                          plain(0.6f, 0.55f, 0.4f),
                          plain(0.4f, 0.45f, 0.3f),
                          0.36,
                          0.2,
                          0.14,
                          0.08,
                          0.12,
                          true,
                          {kMonsterSample, kRoarSample},
                          false});
}
void writeMammoth(ChunkWriter& w) {
  writeGroundCreature(w, {"the mammoth",
                          199,
                          11,
                          plain(0.45f, 0.3f, 0.2f),
                          plain(0.5f, 0.35f, 0.25f),
                          plain(0.4f, 0.27f, 0.18f),
                          0.34,
                          0.22,
                          0.2,
                          0.12,
                          0.14,
                          false,
                          {kMonsterSample, kRoarSample},
                          false});
}
void writeScorpion(ChunkWriter& w) {
  writeGroundCreature(w, {"the scorpion",
                          103,
                          26,
                          plain(0.2f, 0.1f, 0.08f),
                          plain(0.5f, 0.15f, 0.1f),
                          plain(0.15f, 0.08f, 0.06f),
                          0.24,
                          0.16,
                          0.05,
                          0.04,
                          0.06,
                          true,
                          {kScreamSample},
                          false});
}
void writeLizard(ChunkWriter& w) {
  writeGroundCreature(w, {"the lizard",
                          104,
                          28,
                          plain(0.3f, 0.6f, 0.25f),
                          plain(0.35f, 0.65f, 0.3f),
                          plain(0.25f, 0.5f, 0.2f),
                          0.16,
                          0.07,
                          0.04,
                          0.03,
                          0.05,
                          true,
                          {kMonsterSample, kRoarSample},
                          false});
}

// ---------------------------------------------------------------------------
// The geometry file
// ---------------------------------------------------------------------------

using GroupWriter = void (*)(ChunkWriter&);

struct FamilyGroups {
  int32_t family;
  std::vector<GroupWriter> groups;  // in stream order; null: a group without models yet
};

// Each family's groups, one after each of its markers. Families and groups
// that the levels provided do not load have only their markers.
const std::vector<FamilyGroups>& familyGroups() {
  static const std::vector<FamilyGroups> table = {
      {kGeometryBirds, {writeBirdPter, nullptr, nullptr, nullptr, nullptr, nullptr}},
      {kGeometryBuildings,
       {writeBridge, writeAlienTurret, writeVolcano, writeHoopGroup, writeWorldOneSet, writeRigs,
        writeWorldTwoSet, writeWorldThreeSet, writeWorldFourSet, writeWorldFiveSet,
        writeWorldSixSet, writeAlienBase, writeWorldSevenSet}},
      {kGeometryBolt,
       {writeBoltLasers, writeBoltPulse, writeBoltPlasma, writeBoltShot, writeBoltWeapons,
        writeBoltTurretShots, writeBoltExplosions}},
      {kGeometryCollectable, {writeCollectables}},
      {kGeometryHuman, {writeHumans, writeGlider, writeBittenHuman, writeEncasedHuman}},
      {kGeometryLizard, {writeLizard}},
      {kGeometryPlayer, {writePlayerAir, writePlayerGround, writePlayerVoices}},
      {kGeometryRaft, {nullptr}},
      {kGeometrySoldier, {writeSoldierPter, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
      {kGeometrySpider, {writeSpider}},
      {kGeometryFactoryship, {writeFactoryship}},
      {kGeometryWaterfall, {}},
      {kGeometryLightning, {}},
      {kGeometryVehicle, {nullptr}},
      {kGeometryMammoth, {writeMammoth}},
      {kGeometryYeti, {writeYeti}},
      {kGeometryScorpion, {writeScorpion}},
      {kGeometryTriceratops, {writeTriceratops}},
      {kGeometryBoss, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
  };
  return table;
}

void writeMarker(ChunkWriter& w) {
  w.begin(sectionTag(kChunkMarker));
  w.end();
}

}  // namespace

std::vector<std::vector<bool>> sampleGeometryGroups() {
  std::vector<std::vector<bool>> out;
  for (const FamilyGroups& f : familyGroups()) {
    std::vector<bool> groups;
    for (GroupWriter g : f.groups) groups.push_back(g != nullptr);
    out.push_back(groups);
  }
  return out;
}

std::vector<uint8_t> sampleGeometryFile(std::string& error) {
  if (!KvIsEngineOpen()) {
    error = "the engine is not open";
    return {};
  }
  const bool errorPending = KvGetError() != 0;
  Session s;
  session = &s;
  KvPushMaterial();
  ChunkWriter w;
  for (const FamilyGroups& f : familyGroups()) {
    const int32_t markers = geometryFamilies[f.family].markers;
    if (int32_t(f.groups.size()) > markers)
      fail(std::string("too many groups for ") + geometryFamilies[f.family].label);
    // One marker before each group; markers beyond the groups (the humans'
    // last) close the family's part.
    for (int32_t m = 0; m < markers; m++) {
      writeMarker(w);
      if (m < int32_t(f.groups.size()) && f.groups[size_t(m)]) f.groups[size_t(m)](w);
    }
  }
  // The material stack and the dictionary as they were.
  KvSetMaterialTexture(KvUnshareCurrentMaterial(), nullptr);
  KvPopMaterial();
  for (auto& [name, texture] : s.placeholders) KvDestroyTexture(texture);
  session = nullptr;
  if (!errorPending) KvTakeError();
  if (!s.error.empty()) {
    error = s.error;
    return {};
  }
  return w.bytes;
}

std::vector<size_t> geometryMarkerOffsets(const std::vector<uint8_t>& file) {
  auto word = [&](size_t i) { return bigEndianWordAt(file, i); };
  std::vector<size_t> markers;
  for (size_t at = 0; at + 8 <= file.size(); at += 8 + size_t(word(at + 4)))
    if (word(at) == sectionTag(kChunkMarker)) markers.push_back(at);
  return markers;
}

int32_t geometryMarkersBefore(int32_t family) {
  int32_t markers = 0;
  for (int32_t f = 0; f < family; f++) markers += geometryFamilies[f].markers;
  return markers;
}

size_t geometryVertexOffset(const std::vector<uint8_t>& file, int32_t family, int32_t list,
                            uint32_t record, int32_t axis) {
  const std::vector<size_t> markers = geometryMarkerOffsets(file);
  const size_t first = size_t(geometryMarkersBefore(family));
  const size_t next = first + size_t(geometryFamilies[family].markers);
  if (first >= markers.size()) return 0;
  const size_t end = next < markers.size() ? markers[next] : file.size();
  // A vertex list: its tag and length, then its record of three words (the
  // count, the record size, the flags) as a "STRT" chunk of 12 bytes.
  for (size_t at = markers[first]; at + 28 <= end; at++) {
    if (std::memcmp(&file[at], "VLST", 4) != 0 || std::memcmp(&file[at + 8], "STRT", 4) != 0 ||
        bigEndianWordAt(file, at + 12) != 12)
      continue;
    if (list-- > 0) continue;
    const uint32_t count = bigEndianWordAt(file, at + 16), size = bigEndianWordAt(file, at + 20);
    if (record >= count || axis < 0 || axis > 2) return 0;
    const size_t offset = at + 28 + size_t(record) * size + 4 * size_t(axis);
    return offset + 4 <= end ? offset : 0;
  }
  return 0;
}

std::pair<size_t, size_t> geometryChunkAround(const std::vector<uint8_t>& file, size_t offset) {
  for (size_t at = 0; at + 8 <= file.size();) {
    const size_t next = at + 8 + size_t(bigEndianWordAt(file, at + 4));
    if (offset >= at && offset < next && next <= file.size()) return {at, next};
    at = next;
  }
  return {0, 0};
}
