// The sample clump trees: small clump trees described for tools/modelwriter.h,
// from which the chunk reader's tests, the fuzz seeds and, later, the sample
// world are built.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "tools/modelwriter.h"

// The texture size of the sample models' rasters: the display device's.
constexpr int32_t kSampleTextureSize = 128;

inline VertexModel vertexAt(float x, float y, float z) {
  VertexModel v;
  v.position[0] = x;
  v.position[1] = y;
  v.position[2] = z;
  return v;
}

inline PolygonModel polygonOn(std::vector<int32_t> indices, uint32_t material = 0) {
  PolygonModel p;
  p.indices = std::move(indices);
  p.material = material;
  return p;
}

// A square of four vertices with one quad.
inline AtomModel squareAtom(uint32_t tag = 0) {
  AtomModel a;
  a.tag = tag;
  a.vertices = {vertexAt(0, 0, 0), vertexAt(1, 0, 0), vertexAt(1, 1, 0), vertexAt(0, 1, 0)};
  a.polygons = {polygonOn({1, 2, 3, 4})};
  return a;
}

// A tree of three levels: at the root (tag 7) a textured quad and a
// translucent triangle with every vertex and polygon field set; a prelit
// child (tag 8) and a child (tag 9) with a switched-off grandchild (tag 10).
// Two textures ("bark", "leaf") come from the first two of three rasters.
inline ClumpModel sampleClumpTree() {
  constexpr int32_t t = kSampleTextureSize;
  ClumpModel m;
  m.lists.rasters = {patternRaster(t, t, 1), patternRaster(t, t, 50), patternRaster(t, 2 * t, 90)};
  m.lists.textures = {{1, "bark"}, {2, "leaf"}};
  MaterialModel textured;
  textured.texture = 1;
  textured.renderIndex = 20;
  textured.modes = 3;
  textured.colour[0] = 0.5f;
  textured.colour[1] = 0.25f;
  textured.colour[2] = 1.0f;
  textured.ambient = 0.25f;
  textured.diffuse = 0.5f;
  textured.specular = 0.75f;
  MaterialModel glass;
  glass.renderIndex = 13;
  glass.opacity = 0.5f;
  glass.colour[1] = 1.0f;
  m.lists.materials = {textured, glass};

  AtomModel& root = m.root;
  root.tag = 7;
  root.flags = 4;
  root.axisAlignment = 3;
  root.state = 1;
  root.lightingRate = 0.5f;
  root.modelling[12] = 5.0f;
  root.modelling[13] = -2.0f;
  root.joint[0] = 0.0f;
  root.joint[1] = 1.0f;
  root.joint[4] = -1.0f;
  root.joint[5] = 0.0f;
  root.vertexFlags = 7;
  // Planar polygons stay whole; the fifth vertex, off their plane, belongs
  // to none.
  root.vertices = {vertexAt(0, 0, 0), vertexAt(2, 0, 0), vertexAt(2, 3, 0), vertexAt(0, 3, 0),
                   vertexAt(1, 1, -1)};
  for (size_t i = 0; i < root.vertices.size(); i++) {
    VertexModel& v = root.vertices[i];
    v.normal[2] = 1.0f + float(i);
    v.uv[0] = 0.5f * float(i);
    v.uv[1] = 32.0f - float(i);
    v.light[0] = 12.5f + float(i);
    v.light[1] = 1.0f;
    v.light[2] = 31.0f;
  }
  root.polygonFlags = 1 | 4 | 16;
  PolygonModel quad = polygonOn({1, 2, 3, 4}, 1);
  quad.normal[2] = 2.0f;
  quad.colour[0] = 3.5f;
  quad.tag = 0x12345;
  PolygonModel triangle = polygonOn({4, 2, 1}, 2);
  triangle.tag = 0xFFFF;
  root.polygons = {quad, triangle};

  AtomModel prelit = squareAtom(8);
  prelit.lightingRate = 0.0f;
  prelit.polygons[0].material = 2;
  AtomModel parent = squareAtom(9);
  AtomModel off = squareAtom(10);
  off.state = 1;
  off.flags = 1;
  parent.children = {off};
  root.children = {prelit, parent};
  return m;
}
