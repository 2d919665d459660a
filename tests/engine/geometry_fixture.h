// A fixture for the geometry tests: the engine open on the null device, with
// helpers to build clumps. Tests destroy the clumps they make.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "engine/clump.h"
#include "engine/kv.h"
#include "engine/polygon.h"

class GeometryTest : public ::testing::Test {
 public:
  void SetUp() override {
    KvTakeError();
    ASSERT_EQ(KvOpenEngine("NullDevice", 0, 0, nullptr), 1);
    KvTakeError();
  }
  void TearDown() override {
    kvEngine->building = 0;
    KvCloseEngine();
    KvTakeError();
  }

  static void setDeviceVertices(uint32_t n) { kvEngine->device.maxPolygonVertices = n; }

  // A clump holding the given vertices.
  static KvClump* clumpWith(std::initializer_list<KvV3d> points) {
    KvClump* clump = KvCreateClump(int32_t(points.size()), 0);
    for (const KvV3d& p : points) KvAddClumpVertex(clump, p.x, p.y, p.z);
    return clump;
  }

  static KvPolygon* addPolygon(KvClump* clump, std::vector<int32_t> indices) {
    return KvAddClumpPolygon(clump, int32_t(indices.size()), indices.data());
  }

  static std::vector<int32_t> indicesOf(const KvPolygon* polygon) {
    std::vector<int32_t> out(polygon->vertexCount);
    KvGetPolygonVertexIndices(polygon, out.data());
    return out;
  }

  // The vertex indices of each drawable polygon, in drawable order.
  static std::vector<std::vector<int32_t>> drawableIndices(const KvClump* clump) {
    std::vector<std::vector<int32_t>> out;
    for (int32_t i = 0; i < clump->drawable->count; i++) {
      const auto* p = static_cast<const KvPolygon*>(clump->drawable->items[i]);
      std::vector<int32_t> v;
      for (uint32_t k = 0; k < p->vertexCount; k++)
        v.push_back(KvGetVertexIndex(clump->vertices, p->vertices[k]));
      out.push_back(v);
    }
    return out;
  }
};
