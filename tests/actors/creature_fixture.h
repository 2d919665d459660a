// The ground creatures' tests: the human tests' world (the engine on the
// null device, a flat dry world, the stub rows under the families that are
// here) with the five creature families plugged in, and a small geometry
// file of our own with a section for each of them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "actors/creature.h"
#include "actors/pickups.h"
#include "tests/actors/human_fixture.h"
#include "tools/chunkwriter.h"
#include "tools/modelwriter.h"
#include "tools/samplesounds.h"
#include "world/netframe.h"
#include "world/snapshot.h"

// Polygons of the fixture's models by tag: 31 in the first list's range
// (one too many), two in the second's, one in the third's and two outside.
struct CreatureFixtureTags {
  int32_t tag;
  int32_t count;
};
inline const CreatureFixtureTags kCreatureFixtureTags[] = {
    {150, 31}, {250, 2}, {399, 1}, {99, 1}, {400, 1}};
constexpr int32_t kCreatureFixturePolygons = 36;

// A clump of vertices vertices (vertex i at (i / 100, 0, 0)) and the
// fixture's tagged triangles over its first three.
inline void writeCreatureFixtureClump(ChunkWriter& w, uint32_t vertices) {
  ClumpModel m;
  m.lists.materials.push_back(MaterialModel{});
  m.root.vertices.resize(vertices);
  for (uint32_t i = 0; i < vertices; i++) m.root.vertices[i].position[0] = float(i) / 100.0f;
  m.root.polygonFlags = 16;
  for (const CreatureFixtureTags& t : kCreatureFixtureTags)
    for (int32_t k = 0; k < t.count; k++) {
      PolygonModel p;
      p.material = 1;
      p.indices = {1, 2, 3};
      p.tag = uint32_t(t.tag);
      m.root.polygons.push_back(p);
    }
  writeClum(w, m);
}

// The table: position (frame, vertex / 1000, -frame) of each vertex.
inline void writeCreatureFixtureTable(ChunkWriter& w, uint32_t frames, uint32_t vertices) {
  w.begin(sectionTag(kChunkTable));
  w.word(frames);
  w.word(vertices);
  for (uint32_t f = 0; f < frames; f++)
    for (uint32_t v = 0; v < vertices; v++) {
      w.real(float(f));
      w.real(float(v) / 1000.0f);
      w.real(-float(f));
    }
  w.end();
}

// A geometry file with every family's markers and, after each creature
// family's marker, its model (two vertices more than its table), its table,
// the yeti's second model and the family's samples.
inline std::vector<uint8_t> creatureGeometryFixture() {
  ChunkWriter w;
  for (int32_t f = 0; f < kGeometryFamilyCount; f++)
    for (int32_t m = 0; m < geometryFamilies[f].markers; m++) {
      w.begin(sectionTag(kChunkMarker));
      w.end();
      for (const CreatureType& t : creatureTypes) {
        if (t.geometryFamily != f) continue;
        writeCreatureFixtureClump(w, t.vertices + 2);
        writeCreatureFixtureTable(w, t.frames, t.vertices);
        if (t.secondModel) writeCreatureFixtureClump(w, 3);
        for (int32_t s = 0; s < t.sampleCount; s++)
          appendSampleSection(w, samplesounds::kSampleSections + uint32_t(t.samples[s].slot),
                              std::vector<uint8_t>(64, uint8_t(t.samples[s].slot)));
      }
    }
  return w.bytes;
}

class CreatureTest : public HumanTest {
 protected:
  bool realCreatures() const override { return true; }
  void SetUp() override {
    HumanTest::SetUp();
    // The level's set-up fills it in play.
    for (int32_t i = 0; i < 256; i++) vertexIndexTable[i] = i + 1;
  }
  void TearDown() override {
    if (dataStream) closeDataFile();
    const uint32_t none[2] = {0, 0};
    for (int32_t k = 0; k < kCreatureKinds; k++) loadCreatureAssets(k, none, 1);
    HumanTest::TearDown();
  }

  static GameObject* creature(int32_t kind, uint32_t index) {
    return &creatureTypes[kind].records[index].object;
  }
  static CreatureObject& part(int32_t kind, uint32_t index) {
    return creatureTypes[kind].records[index];
  }
  // Into the world at the goal (x, y, z) in behaviour 0, as the level's line
  // brings it.
  static GameObject* enter(int32_t kind, uint32_t index, float x, float y, float z) {
    GameObject* o = creature(kind, index);
    const KvV3d goal{x, y, z};
    setCreatureGoal(o, &goal);
    o->setBehaviour(o, 0, 1);
    return o;
  }
  // A creature standing at (x, 0, z) facing the heading (degrees about y; 0
  // faces +z), in activity 1 and its cell, without the entry's work.
  static GameObject* stand(int32_t kind, uint32_t index, float x, float z, float heading = 0.0f) {
    GameObject* o = creature(kind, index);
    KvRotateMatrix(o->frame, 0.0f, 1.0f, 0.0f, heading, kKvCombineReplace);
    KvTranslateMatrix(o->frame, x, 0.0f, z, kKvCombinePost);
    o->activity = 1;
    updateObjectCell(o);
    return o;
  }

  // Opens the fixture as the data stream.
  void openFixture() {
    bytes = creatureGeometryFixture();
    block = KvMemoryBlock{bytes.data(), uint32_t(bytes.size())};
    dataStream = KvOpenStream(kKvStreamMemory, kKvStreamRead, &block);
    ASSERT_NE(dataStream, nullptr);
  }

  std::vector<uint8_t> bytes;
  KvMemoryBlock block{};
};
