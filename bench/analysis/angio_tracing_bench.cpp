// Loading a dense stored tracing into an angiographic view: a catheter and its two lumen
// borders clicked about one every pixel across a 1024 x 1024 angiogram, n points per list.

#include <benchmark/benchmark.h>

#include "analysis/core/angio_tracing.h"
#include "tests/analysis/core/hand_clicks_testutil.h"

namespace {

using namespace kestrova::analysis;
using hand::CatheterClicks;

struct Tracing {
    std::vector<PixelPoint> catheter, lumenA, lumenB;
};

// The lists in the order they were clicked, from one end to the other.
Tracing Clicked(int n) {
    return {CatheterClicks(n, 0.0, 1, 1), CatheterClicks(n, -6.0, 1, 2), CatheterClicks(n, 6.0, 1, 3)};
}

// The lists as the view keeps and stores them: ordered by proximity.
Tracing Stored(int n) {
    const Tracing clicked = Clicked(n);
    Tracing stored;
    AppendByProximity(stored.catheter, clicked.catheter);
    AppendByProximity(stored.lumenA, clicked.lumenA);
    AppendByProximity(stored.lumenB, clicked.lumenB);
    return stored;
}

void Load(benchmark::State& state, const Tracing& t) {
    const std::vector<PixelPoint> width{{500, 500}, {512, 505}};
    for (auto _ : state) {
        AngioTracing tracing(1024, 1024);
        tracing.SetStoredPoints(t.catheter, t.lumenA, t.lumenB, width);
        benchmark::DoNotOptimize(tracing);
    }
    state.counters["points"] = double(t.catheter.size() + t.lumenA.size() + t.lumenB.size());
}

void BM_LoadDenseTracingAsStored(benchmark::State& state) { Load(state, Stored(static_cast<int>(state.range(0)))); }
void BM_LoadDenseTracingAsClicked(benchmark::State& state) { Load(state, Clicked(static_cast<int>(state.range(0)))); }

BENCHMARK(BM_LoadDenseTracingAsStored)->Arg(150)->Arg(600)->Arg(1200)->Arg(2400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDenseTracingAsClicked)->Arg(150)->Arg(600)->Arg(1200)->Arg(2400)->Unit(benchmark::kMillisecond);

}  // namespace
