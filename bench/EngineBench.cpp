#include "support/BenchSignals.h"
#include "unit/DudEngine.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// The engine alone on 512-sample stereo blocks of a loud tone under sustained gain reduction.
void engineBlock (benchmark::State& state)
{
    const bool twice = state.range (0) != 0;
    constexpr int block = 512;
    dud::Engine engine;
    engine.sampleRate = 48000.0;
    engine.reset();
    engine.threshold = 0.4; // -57.6 dB
    engine.ratio = 0.6;
    engine.oversample = twice;

    const auto tone = zqbench::tone (block * 64, 0.7);
    std::vector<double> outL (block), outR (block);
    size_t offset = 0;
    for (auto _ : state)
    {
        engine.process (tone.data() + offset, tone.data() + offset, outL.data(), outR.data(), block);
        offset = (offset + block) % tone.size();
        benchmark::DoNotOptimize (outL.data());
    }
    state.counters["ns_per_frame"] = benchmark::Counter ((double) state.iterations() * block,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["gr_db"] = engine.lastGainChangeDb();
    state.SetLabel (twice ? "2x" : "1x");
}
} // namespace

BENCHMARK (engineBlock)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
