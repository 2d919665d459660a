// Fixtures for the modelling, primitive and model-script tests: the engine
// open on the test device (8 bits, 128-texel textures) with a temporary
// directory as the search path, scripts read from text, and what a build
// must leave behind: nothing but its clump.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/clump.h"
#include "engine/kv.h"
#include "engine/modelling.h"
#include "engine/vertex.h"
#include "tests/engine/imagetest.h"
#include "tools/scriptwriter.h"

// Reads a script from text, without the search path (includes still use
// it).
inline KvClump* readScriptText(const std::string& text) {
  std::string copy = text;
  copy.push_back(0);  // fmemopen wants a buffer; the extra byte is not read
  FILE* f = fmemopen(copy.data(), text.size(), "r");
  if (!f) return nullptr;
  KvClump* clump = KvReadModelScript(f);
  std::fclose(f);
  return clump;
}

// The stacks keep what a pop leaves for the next push, and a material that
// polygons took when it was popped is not kept: pushes and pops as deep as
// any test's build goes fill the slots again, so that pool counts compare.
inline void warmStacks() {
  const int32_t error = KvTakeError();
  for (int i = 0; i < 160; i++) {
    KvPushModellingMatrix();
    kvPushJointMatrix();
    KvPushMaterial();
  }
  for (int i = 0; i < 160; i++) {
    KvPopModellingMatrix();
    kvPopJointMatrix();
    KvPopMaterial();
  }
  KvRestoreError(error);
}

// The state every build must leave as it found it, its clump apart.
struct BuildState {
  bool warmed = (warmStacks(), true);
  uint32_t records = KvCountPoolRecords();
  int32_t modelling = KvGetModellingStackDepth();
  int32_t joint = kvGetJointStackDepth();
  int32_t material = KvGetMaterialStackDepth();
  int32_t contexts = kvCountParseContexts();
  int32_t trace = KvGetTraceMode();
  int32_t options = KvGetTextureOptions();

  // Empty when the engine is as it was; else what differs.
  std::string differences() const {
    warmStacks();
    std::string d;
    auto note = [&](const char* what, int64_t was, int64_t is) {
      if (was != is)
        d += std::string(what) + " " + std::to_string(was) + " -> " + std::to_string(is) + "; ";
    };
    note("records", records, KvCountPoolRecords());
    note("modelling depth", modelling, KvGetModellingStackDepth());
    note("joint depth", joint, kvGetJointStackDepth());
    note("material depth", material, KvGetMaterialStackDepth());
    note("contexts", contexts, kvCountParseContexts());
    note("trace", trace, KvGetTraceMode());
    note("texture options", options, KvGetTextureOptions());
    note("building", 0, kvEngine->building);
    const KvParseContext* c = kvCurrentParseContext();
    if (c && (c->current || c->modelOpen || c->prototypes || c->result))
      d += "bottom context not idle; ";
    return d;
  }
};

class ModelTest : public ImageTest {
 public:
  // A texture image of the given blue value under the name.
  void putTexture(const std::string& name, uint8_t value = 200) const {
    put(name, writeBitmap(halvesPicture(128, {10, 20, value}, {10, 20, value})));
  }

  void putScript(const std::string& name, const std::string& text) const { dir.write(name, text); }

  static KvVertex* vertexOf(KvClump* clump, int32_t index) {
    return KvGetVertex(clump->vertices, index);
  }

  static KvV3d positionOf(KvClump* clump, int32_t index) {
    return vertexOf(clump, index)->position;
  }

  static std::vector<int32_t> indicesOf(const KvPolygon* polygon) {
    std::vector<int32_t> out(polygon->vertexCount);
    KvGetPolygonVertexIndices(polygon, out.data());
    return out;
  }

  // The user's polygons in order (split groups by their heads).
  static std::vector<KvPolygon*> polygonsOf(KvClump* clump) {
    std::vector<KvPolygon*> out;
    KvPointerArray* snapshot = KvSnapshotClumpPolygons(clump);
    if (!snapshot) return out;
    for (int32_t i = 0; i < snapshot->count; i++)
      out.push_back(static_cast<KvPolygon*>(snapshot->items[i]));
    KvDestroyPointerArray(snapshot);
    return out;
  }

  static std::vector<KvClump*> childrenOf(KvClump* clump) {
    std::vector<KvClump*> out;
    for (KvClump* c = clump->firstChild; c; c = c->nextSibling) out.push_back(c);
    return out;
  }
};

inline bool near(const KvV3d& a, const KvV3d& b, float tolerance = 1e-5f) {
  return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
         std::fabs(a.z - b.z) <= tolerance;
}

inline std::string show(const KvV3d& v) {
  char text[96];
  std::snprintf(text, sizeof text, "(%g, %g, %g)", double(v.x), double(v.y), double(v.z));
  return text;
}
