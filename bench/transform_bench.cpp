// The vertex transform against the matrix product alone, over the same
// vertices: what outcodes and projection add to the innermost loop.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/kv.h"

namespace {

// A grid of vertices in front of a camera, about a quarter of them outside.
std::vector<KvVertex> vertices() {
  std::vector<KvVertex> v(4096);
  for (size_t i = 0; i < v.size(); i++) {
    const float x = float(i % 64) / 50.0f - 0.1f;
    const float y = float(i / 64) / 50.0f - 0.1f;
    v[i] = KvVertex{};
    v[i].position = KvV3d{x * 4.0f, y * 4.0f, 4.0f + float(i % 7)};
  }
  return v;
}

KvCamera camera(uint32_t projection) {
  KvCamera c{};
  c.projection = projection;
  c.viewportWidth16 = 320.0f * 65536.0f;
  c.viewportHeight16 = 200.0f * 65536.0f;
  c.nearClip = c.nearInForce = 0.015f;
  c.farClip = c.farInForce = 1000.0f;
  c.depthScaleInForce = 2080373760.0f / 1000.0f * 0.015f;
  return c;
}

KvMatrix matrix() {
  KvMatrix m{};
  const float rows[4][3] = {
      {0.9f, 0.1f, 0.05f}, {0.1f, 0.9f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.2f, 0.1f, 0.5f}};
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 3; c++) m.m[r][c] = rows[r][c];
  m.m[3][3] = 1.0f;
  return m;
}

void BM_TransformVertices(benchmark::State& state) {
  std::vector<KvVertex> v = vertices();
  KvCamera c = camera(uint32_t(state.range(0)));
  const KvMatrix m = matrix();
  const int32_t mode = int32_t(state.range(1));
  for (auto _ : state) {
    KvTransformVertices(v.data(), int32_t(v.size()), &m, &c, mode);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(v.size()));
}
// (projection, mode): perspective and parallel, outcodes and project-all.
BENCHMARK(BM_TransformVertices)->Args({1, 2})->Args({1, 1})->Args({2, 2})->Args({2, 1});

// Baseline: the same matrix product into the camera-space fields, in float.
void BM_MatrixProductBaseline(benchmark::State& state) {
  std::vector<KvVertex> v = vertices();
  const KvMatrix m = matrix();
  for (auto _ : state) {
    for (KvVertex& p : v) {
      const float X = p.position.x, Y = p.position.y, Z = p.position.z;
      p.cameraPosition.x = (X * m.m[0][0] + Z * m.m[2][0]) + (Y * m.m[1][0] + m.m[3][0]);
      p.cameraPosition.y = (X * m.m[0][1] + Z * m.m[2][1]) + (Y * m.m[1][1] + m.m[3][1]);
      p.cameraPosition.z = (X * m.m[0][2] + Z * m.m[2][2]) + (Y * m.m[1][2] + m.m[3][2]);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(v.size()));
}
BENCHMARK(BM_MatrixProductBaseline);

}  // namespace

BENCHMARK_MAIN();
