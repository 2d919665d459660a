// A fixture for the clump-rendering, draw-order, picking and user-draw
// tests: the engine open on the recording device with a 100 x 100 camera in
// an update, and helpers to build clumps of faces.
//
// The camera has its default frame (at the origin, looking along -z, up +y),
// a view window of 1 x 1 and clipping from 1 to 100. A point (x, y) at depth
// d (z = -d) lands on pixel (50 + 50 x / d, 50 - 50 y / d).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "engine/clump.h"
#include "engine/kv.h"
#include "tests/engine/recorddevice.h"
#include "tests/engine/view_fixture.h"

class RenderTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    camera = cameraOf(100, 100);
    KvSetCameraNearClipping(camera, 1.0f);
    KvSetCameraFarClipping(camera, 100.0f);
    KvBeginCameraUpdate(camera, 0);
    recordDevice.clearRecords();
  }

  void TearDown() override {
    if (kvEngine->currentCamera) KvEndCameraUpdate(kvEngine->currentCamera);
    for (KvClump* c : clumps) KvDestroyClump(c);
    ViewTest::TearDown();
  }

  // A clump with the render flags, destroyed with the fixture.
  KvClump* newClump(uint32_t flags = 0) {
    KvClump* c = KvCreateClump(0, 0);
    KvSetClumpFlags(c, flags);
    clumps.push_back(c);
    return c;
  }

  // A face on its own vertices, corners in order.
  static KvPolygon* addFace(KvClump* clump, std::initializer_list<KvV3d> corners) {
    std::vector<int32_t> indices;
    for (const KvV3d& p : corners) indices.push_back(KvAddClumpVertex(clump, p.x, p.y, p.z));
    return KvAddClumpPolygon(clump, int32_t(indices.size()), indices.data());
  }

  // A rectangle at z, facing +z: counter-clockwise as the default camera
  // sees it (top left, bottom left, bottom right, top right).
  static KvPolygon* addQuad(KvClump* clump, float x0, float y0, float x1, float y1, float z) {
    return addFace(clump, {{x0, y1, z}, {x0, y0, z}, {x1, y0, z}, {x1, y1, z}});
  }

  // The same rectangle facing -z.
  static KvPolygon* addBackQuad(KvClump* clump, float x0, float y0, float x1, float y1, float z) {
    return addFace(clump, {{x1, y1, z}, {x1, y0, z}, {x0, y0, z}, {x0, y1, z}});
  }

  // The polygons the device was given, in order, with their slots.
  static std::vector<std::pair<const KvPolygon*, int32_t>> drawn() {
    std::vector<std::pair<const KvPolygon*, int32_t>> out;
    for (const RecordedDraw& d : recordDevice.draws) out.push_back({d.head, d.slot});
    return out;
  }

  KvCamera* camera = nullptr;
  std::vector<KvClump*> clumps;
};

// The pending error as recorded (codes above 95 read back as 95), taken.
inline int32_t takeRawError() {
  const int32_t code = KvTakeError();
  return code == 95 ? kvRawError : code;
}

// Slots of the default material's render index (solid, facet-lit).
constexpr int32_t kPainterSlot = 16 + 12;
constexpr int32_t kDepthTestedSlot = 80 + 12;
