// The flight-log viewer's plot: plotToScreen over 1,000,000 points of a
// turned and zoomed box, one call a point and in one batch (goal: 8 ms),
// and evaluateExpressionTree of a 15-node expression of three fields, per
// sample.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "FlightLog/PlotExpression.h"
#include "FlightLog/PlotView.h"

namespace {

static const char widgetSourceFile[] = "bench/PlotBench";

}  // namespace

// An iteration converts a million points, so milliseconds an iteration read directly as
// nanoseconds a point: the 8 ms goal is 8 ns each.
void BM_PlotToScreen1M_Ours(benchmark::State& state) {
  PlotView view = makePlotView(WIDGET_ID(0));
  const f32 rect[4] = {960, 1920, 0, 1080};
  // The three lowest values come first, then the three highest. They enclose the points made
  // below: t runs from 0 to 999.999, sine and cosine from -1 to 1.
  const f64 bounds[6] = {0, -1, -1, 1000, 1, 1};
  zoomPlot(&view, rect, rect, bounds, 2, 1);
  // Set after zoomPlot so that the turn is what the conversions see. The squares add up to 0.9993,
  // so it is close to unit length.
  view.orientation = Quaternion{0.2, 0.3, 0.1, 0.927};
  std::vector<PlotPoint> points(1000000);
  for (size_t i = 0; i < points.size(); ++i) {
    f64 t = 0.001 * (f64)i;
    points[i] = PlotPoint{t, std::sin(t), std::cos(t)};
  }
  std::vector<PlotScreenPoint> out(points.size());
  for (auto _ : state) {
    for (size_t i = 0; i < points.size(); ++i) plotToScreen(&out[i], &points[i], &view);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PlotToScreen1M_Ours)->Unit(benchmark::kMillisecond);

// The same points through the batch form the viewer draws with.
void BM_PlotToScreen1M_OursBatch(benchmark::State& state) {
  // Same view and points as the call-by-call benchmark; keep the two setups alike or their times
  // no longer compare.
  PlotView view = makePlotView(WIDGET_ID(0));
  const f32 rect[4] = {960, 1920, 0, 1080};
  const f64 bounds[6] = {0, -1, -1, 1000, 1, 1};
  zoomPlot(&view, rect, rect, bounds, 2, 1);
  view.orientation = Quaternion{0.2, 0.3, 0.1, 0.927};
  std::vector<PlotPoint> points(1000000);
  for (size_t i = 0; i < points.size(); ++i) {
    f64 t = 0.001 * (f64)i;
    points[i] = PlotPoint{t, std::sin(t), std::cos(t)};
  }
  std::vector<PlotScreenPoint> out(points.size());
  for (auto _ : state) {
    plotPointsToScreen(out.data(), points.data(), (i64)points.size(), &view);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PlotToScreen1M_OursBatch)->Unit(benchmark::kMillisecond);

// Parsing happens once, before the loop, so only the evaluation of the finished tree is timed.
void BM_EvaluateExpression15Nodes_Ours(benchmark::State& state) {
  auto expression = std::make_unique<PlotExpression>();
  const char* text = "(ATTITUDE.roll*2-ATTITUDE.pitch)/3+ATTITUDE.yaw^2*0.5-1";
  parseExpression(expression.get(), (const u8*)text, (i64)strlen(text));
  // Eight operands (three fields and five numbers) and seven operators make the 15 nodes. A parser
  // change that folds or adds nodes stops the benchmark here instead of quietly changing what its
  // figure means.
  if (expression->error.length || expression->nodeCount != 15 || expression->variableCount != 3) {
    return state.SkipWithError("the expression did not parse to 15 nodes of 3 variables");
  }
  f64 values[3] = {0.1, 0.2, 0.3};
  f64 sum = 0;
  for (auto _ : state) {
    // Changing an input every time, and using the sum after the loop, keeps the compiler from
    // reusing one result or dropping the calls.
    values[0] += 1e-9;
    sum += evaluateExpressionTree(expression.get(), values);
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_EvaluateExpression15Nodes_Ours)->Unit(benchmark::kNanosecond);
