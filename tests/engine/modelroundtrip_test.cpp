// One model three ways: written as a script by tools/scriptwriter.h and
// read, built in code with the modelling interface, and written as a chunk
// file by tools/modelwriter.h and read. All three give the same clump tree:
// vertices, polygons, materials and hierarchy.
#include "tests/engine/chunk_fixture.h"
#include "tests/engine/model_fixture.h"

namespace {

class RoundTripTest : public ModelTest {};

VertexModel vertexWith(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
  VertexModel m = vertexAt(x, y, z);
  m.normal[0] = nx;
  m.normal[1] = ny;
  m.normal[2] = nz;
  m.uv[0] = u;
  m.uv[1] = v;
  return m;
}

// A root of explicit normals and texture coordinates with polygons of three
// materials (one textured by name, one a double-sided wireframe, one
// translucent), a moved and jointed child of plain vertices whose normals
// are averaged, and a grandchild that shares the root's textured material.
ClumpModel treeModel() {
  ClumpModel m;
  m.lists.textures = {{0, "bark"}};
  MaterialModel bark;
  bark.texture = 1;
  bark.renderIndex = 21;  // vertex-lit, textured
  bark.modes = kKvMaterialLit | kKvMaterialFilter;
  bark.colour[0] = 0.5f;
  bark.colour[1] = 0.25f;
  bark.colour[2] = 1.0f;
  bark.ambient = 0.25f;
  bark.diffuse = 0.5f;
  bark.specular = 0.75f;
  MaterialModel wire;
  wire.renderIndex = 4;
  wire.modes = kKvMaterialLit | kKvMaterialDoubleSided;
  wire.colour[1] = 1.0f;
  wire.opacity = 0.5f;
  MaterialModel glass;
  glass.renderIndex = 14;  // a translucent solid
  glass.modes = 0;
  glass.opacity = 0.5f;
  glass.diffuse = 1.0f;
  m.lists.materials = {bark, wire, glass};

  AtomModel& root = m.root;
  root.tag = 7;
  root.flags = kKvClumpBackdrop | kKvClumpDepthBuffered;
  root.axisAlignment = 3;
  root.vertexFlags = 1 | 2;
  root.vertices = {
      vertexWith(0, 0, 0, 0, 0, 1, 0.25f, 0.5f),    vertexWith(2, 0, 0, 0, 0, 1, 1.5f, 0.5f),
      vertexWith(2, 3, 0, 0, 0, 1, 1.5f, 2.0f),     vertexWith(0, 3, 0, 0, 0, 1, 0.25f, 2.0f),
      vertexWith(1, 1, -1, -1, 0, 0, 31.0f, 0.75f), vertexWith(3, 1, -1, 0, -1, 0, 0, 32)};
  root.polygonFlags = 16;
  PolygonModel quad = polygonOn({1, 2, 3, 4}, 1);
  quad.tag = 5;
  PolygonModel front = polygonOn({4, 2, 1}, 1);
  front.tag = 0xFFFD;  // -3
  PolygonModel wired = polygonOn({1, 5, 2}, 2);
  PolygonModel pentagon = polygonOn({1, 2, 6, 3, 4}, 3);
  pentagon.tag = 11;
  root.polygons = {quad, front, wired, pentagon};

  AtomModel child = squareAtom(8);
  child.vertices.push_back(vertexAt(0.5f, 0.5f, 1));
  child.polygons.push_back(polygonOn({1, 2, 5}));
  child.axisAlignment = 4;
  child.modelling[12] = 1;
  child.modelling[13] = 4;
  child.modelling[0] = child.modelling[5] = child.modelling[10] = 2;
  child.joint[0] = 0;
  child.joint[2] = -1;
  child.joint[8] = 1;
  child.joint[10] = 0;
  AtomModel grandchild = squareAtom(9);
  grandchild.flags = 0;
  grandchild.polygons[0].material = 1;
  grandchild.modelling[14] = -6;
  child.children = {grandchild};
  AtomModel sibling;
  sibling.tag = 10;
  root.children = {child, sibling};
  return m;
}

// The same model as a chunk file must hold it: texture coordinates read
// from a script move 1/256 of a texture towards the texel interior, which a
// chunk file's values carry already.
ClumpModel chunkForm(ClumpModel m) {
  auto moveInward = [](float value) {
    const int32_t fixed = int32_t(double(value) * 65536.0);
    return float(double(value >= 1.0f ? fixed - 256 : fixed + 256) / 65536.0);
  };
  std::function<void(AtomModel&)> visit = [&](AtomModel& a) {
    for (VertexModel& v : a.vertices)
      for (float& c : v.uv) c = moveInward(c);
    for (AtomModel& child : a.children) visit(child);
  };
  visit(m.root);
  return m;
}

// The model built with the modelling interface, as the game builds its own.
void buildBody(const AtomModel& a, const ModelLists& lists);

void buildMaterial(const MaterialModel& m, const ModelLists& lists) {
  KvSetGeometrySampling(m.renderIndex < 4   ? kKvPointCloud
                        : m.renderIndex < 8 ? kKvWireframe
                                            : kKvSolid);
  KvSetLightSampling((m.renderIndex & 1) ? kKvVertexLit : kKvFacetLit);
  KvSetColor(m.colour[0], m.colour[1], m.colour[2]);
  KvSetSurface(m.ambient, m.diffuse, m.specular);
  KvSetMaterialOpacity(KvUnshareCurrentMaterial(), m.opacity);
  KvSetMaterialTexture(
      KvUnshareCurrentMaterial(),
      m.texture ? KvReadTexture(lists.textures[m.texture - 1].name.c_str()) : nullptr);
  KvSetTextureModes(int32_t(m.modes & 7));
  KvSetMaterialModes(KvUnshareCurrentMaterial(), int32_t(m.modes & 8));
}

void buildBody(const AtomModel& a, const ModelLists& lists) {
  KvClump* open = kvCurrentModelClump();
  KvSetClumpTag(open, int32_t(a.tag));
  KvSetHints(a.flags);
  KvSetClumpAxisAlignment(open, a.axisAlignment);
  for (const VertexModel& v : a.vertices)
    KvAddModelVertexExt(v.position[0], v.position[1], v.position[2],
                        (a.vertexFlags & 2) ? v.uv : nullptr,
                        (a.vertexFlags & 1) ? v.normal : nullptr);
  uint32_t bracket = 0;
  for (const PolygonModel& p : a.polygons) {
    if (p.material != bracket) {
      if (bracket) KvPopMaterial();
      bracket = p.material;
      if (bracket) {
        KvPushMaterial();
        buildMaterial(lists.materials[bracket - 1], lists);
      }
    }
    const std::vector<int32_t>& i = p.indices;
    if (i.size() == 3)
      KvAddModelTriangle(i[0], i[1], i[2]);
    else if (i.size() == 4)
      KvAddModelQuad(i[0], i[1], i[2], i[3]);
    else
      KvAddClumpPolygon(open, int32_t(i.size()), std::vector<int32_t>(i).data());
    auto* made = static_cast<KvPolygon*>(open->drawable->items[open->drawable->count - 1]);
    if (a.polygonFlags & 16) KvSetPolygonTag(made, int32_t(p.tag));
  }
  if (bracket) KvPopMaterial();
  for (const AtomModel& child : a.children) {
    KvBeginTransform();
    KvSetMatrixElements(KvGetModellingMatrix(), child.modelling);
    kvPushJointMatrix();
    KvSetMatrixElements(kvGetJointMatrix(), child.joint);
    KvBeginClump();
    buildBody(child, lists);
    KvEndClump(nullptr);
    kvPopJointMatrix();
    KvEndTransform();
  }
}

KvClump* buildInCode(const ClumpModel& m) {
  KvBeginModel();
  KvSetMatrixElements(KvGetModellingMatrix(), m.root.modelling);
  KvSetMatrixElements(kvGetJointMatrix(), m.root.joint);
  KvBeginClump();
  buildBody(m.root, m.lists);
  KvClump* clump = KvEndClump(nullptr);
  return KvEndModel() ? clump : nullptr;
}

void expectSameMatrix(const KvMatrix& a, const KvMatrix& b, const std::string& where) {
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++)
      EXPECT_EQ(a.m[r][c], b.m[r][c]) << where << " [" << r << "][" << c << "]";
}

void expectSameVector(const KvV3d& a, const KvV3d& b, const std::string& where) {
  EXPECT_EQ(a.x, b.x) << where;
  EXPECT_EQ(a.y, b.y) << where;
  EXPECT_EQ(a.z, b.z) << where;
}

// Field by field, the whole tree: exactly, since every path computes the
// same values from the same numbers. flagBits: the vertex flags compared (a
// chunk file's coordinates come without the texture-coordinate flag, which
// only the texture-coordinate operation sets).
void expectSameClumps(KvClump* a, KvClump* b, const std::string& where, uint8_t flagBits = 0xC0) {
  EXPECT_EQ(KvGetClumpTag(a), KvGetClumpTag(b)) << where;
  EXPECT_EQ(KvGetClumpFlags(a), KvGetClumpFlags(b)) << where;
  EXPECT_EQ(a->axisAlignment, b->axisAlignment) << where;
  expectSameMatrix(a->modelling, b->modelling, where + " modelling");
  expectSameMatrix(a->joint, b->joint, where + " joint");
  ASSERT_EQ(KvGetClumpNumVertices(a), KvGetClumpNumVertices(b)) << where;
  for (int32_t i = -7; i <= KvGetClumpNumVertices(a); i++) {
    const std::string at = where + " vertex " + std::to_string(i);
    const KvVertex* va = KvGetVertex(a->vertices, i);
    const KvVertex* vb = KvGetVertex(b->vertices, i);
    expectSameVector(va->position, vb->position, at);
    if (i < 1) continue;  // the corners hold the bounds only
    expectSameVector(va->normal, vb->normal, at + " normal");
    EXPECT_EQ(va->flags & flagBits, vb->flags & flagBits) << at;
    EXPECT_EQ(va->u, vb->u) << at;
    EXPECT_EQ(va->v, vb->v) << at;
    EXPECT_EQ(va->ambient, vb->ambient) << at;
    EXPECT_EQ(va->diffuse, vb->diffuse) << at;
    EXPECT_EQ(va->specular, vb->specular) << at;
    EXPECT_EQ(va->polygonCount, vb->polygonCount) << at;
    EXPECT_EQ(va->underConstruction, vb->underConstruction) << at;
  }
  const std::vector<KvPolygon*> pa = ModelTest::polygonsOf(a), pb = ModelTest::polygonsOf(b);
  ASSERT_EQ(pa.size(), pb.size()) << where;
  EXPECT_EQ(a->drawable->count, b->drawable->count) << where;
  for (size_t i = 0; i < pa.size(); i++) {
    const std::string at = where + " polygon " + std::to_string(i);
    EXPECT_EQ(ModelTest::indicesOf(pa[i]), ModelTest::indicesOf(pb[i])) << at;
    EXPECT_EQ(KvGetPolygonTag(pa[i]), KvGetPolygonTag(pb[i])) << at;
    expectSameVector(pa[i]->normal, pb[i]->normal, at + " normal");
    const KvMaterial* ma = pa[i]->material;
    const KvMaterial* mb = pb[i]->material;
    EXPECT_EQ(ma->renderIndex, mb->renderIndex) << at;
    EXPECT_EQ(ma->opacity, mb->opacity) << at;
    EXPECT_EQ(ma->deviceColour, mb->deviceColour) << at;
    EXPECT_EQ(ma->ambient, mb->ambient) << at;
    EXPECT_EQ(ma->diffuse, mb->diffuse) << at;
    EXPECT_EQ(ma->specular, mb->specular) << at;
    EXPECT_EQ(ma->modes, mb->modes) << at;
    EXPECT_EQ(ma->texture, mb->texture) << at;
  }
  const std::vector<KvClump*> ca = ModelTest::childrenOf(a), cb = ModelTest::childrenOf(b);
  ASSERT_EQ(ca.size(), cb.size()) << where;
  for (size_t i = 0; i < ca.size(); i++)
    expectSameClumps(ca[i], cb[i], where + "/" + std::to_string(i), flagBits);
}

TEST_F(RoundTripTest, AScriptTheCodeAndAChunkFileGiveTheSameClump) {
  putTexture("bark.bmp", 120);
  ASSERT_NE(KvReadTexture("bark"), nullptr);  // in the dictionary before the counts are taken
  for (bool movedRoot : {false, true}) {
    ClumpModel model = treeModel();
    if (movedRoot) {
      model.root.modelling[13] = -2.5f;
      model.root.joint[5] = -1;
    }
    const BuildState before;
    const std::string text = writeScript(model);
    EXPECT_EQ(text.find("modelbegin") != std::string::npos, movedRoot);
    putScript("tree.kvx", text);
    KvClump* fromScript = KvLoadScriptFile("tree.kvx");
    ASSERT_NE(fromScript, nullptr) << KvGetError() << "\n" << text;
    KvClump* fromCode = buildInCode(model);
    ASSERT_NE(fromCode, nullptr) << KvGetError();
    KvClump* fromChunk = nullptr;
    ASSERT_EQ(readChunk(modelBytes(chunkForm(model), writeClum), "CLUM", &fromChunk), 1)
        << KvGetError();
    EXPECT_EQ(KvTakeError(), 0);

    ASSERT_NE(KvGetPolygonTexture(polygonsOf(fromScript)[0]), nullptr);
    EXPECT_EQ(KvGetPolygonTexture(polygonsOf(fromScript)[0])->texels[0], 120);
    expectSameClumps(fromScript, fromCode, movedRoot ? "moved, code" : "code");
    expectSameClumps(fromScript, fromChunk, movedRoot ? "moved, chunk" : "chunk",
                     kKvVertexExplicitNormal);
    KvDestroyClump(fromScript);
    KvDestroyClump(fromCode);
    KvDestroyClump(fromChunk);
    EXPECT_EQ(before.differences(), "");
  }
}

// A script in a model, written in capitals, with blank lines and comments
// between its statements, reads as the plain one does.
TEST_F(RoundTripTest, TheWritersScriptInAnyLetterCaseWithComments) {
  putTexture("bark.bmp");
  const ClumpModel model = treeModel();
  KvClump* plain = readScriptText(writeScript(model));
  ASSERT_NE(plain, nullptr) << KvGetError();
  std::string loud;
  for (char c : writeScript(model, {.model = true})) {
    loud += c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    if (c == '\n') loud += "# a comment\r\n\r\n";
  }
  // Names of files keep their letters; the search for them ignores case.
  KvClump* shouted = readScriptText(loud);
  ASSERT_NE(shouted, nullptr) << KvGetError();
  expectSameClumps(plain, shouted, "capitals");
  KvDestroyClump(plain);
  KvDestroyClump(shouted);
}

}  // namespace
