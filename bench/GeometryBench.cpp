// Ear-clipping triangulation and point-in-polygon, each at n, 2n and 4n so
// the growth with size shows beside the absolute times.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "Foundation/PlanarGeometry.h"
#include "Foundation/Triangulation.h"
#include "Foundation/MathConstants.h"

namespace {

// A concave star: alternate points pulled in, so ears need the tree test.
std::vector<Double2> starPolygon(int n) {
  std::vector<Double2> p(n);
  for (int i = 0; i < n; i++) {
    f64 angle = 2 * Pi * i / n;
    f64 r = (i % 2) ? 0.8 : 1.0;
    p[i] = Double2{r * std::cos(angle), r * std::sin(angle)};
  }
  return p;
}

void triangulate(benchmark::State& state) {
  int n = (int)state.range(0);
  std::vector<Double2> points = starPolygon(n);
  auto tree = std::make_unique<KdTree>();
  std::vector<u16> triangles(3 * n);
  i32 count = 0;
  for (auto _ : state) {
    buildKdTree(points.data(), n, tree.get(), 0);
    count = triangulatePolygon(points.data(), n, 0, triangles.data(), 0, n - 2, 0, tree.get());
    benchmark::DoNotOptimize(count);
  }
  if (count != n - 2) state.SkipWithError("triangulation did not finish");
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(triangulate)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// A million query points against polygons of 250, 500 and 1000 edges.
void pointInPolygon(benchmark::State& state) {
  int n = (int)state.range(0);
  std::vector<Double2> polygon = starPolygon(n);
  std::mt19937_64 random(1);
  std::uniform_real_distribution<f64> coordinate(-1.1, 1.1);
  std::vector<Double2> queries(1000000);
  for (Double2& q : queries) q = Double2{coordinate(random), coordinate(random)};
  i64 inside = 0;
  for (auto _ : state) {
    inside = 0;
    for (const Double2& q : queries) inside += isPointInPolygon(q, polygon.data(), n);
    benchmark::DoNotOptimize(inside);
  }
  state.counters["inside"] = (f64)inside;
  state.SetItemsProcessed(state.iterations() * (i64)queries.size());
}
BENCHMARK(pointInPolygon)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
