/*
 * Times the engine alone on stereo pink noise, once per pairing of block size (64, 512) and
 * quality. Each iteration processes one block read from a pre-made stretch of 256 blocks, then
 * reports time per frame and the engine's last gain change.
 */
#include "support/BenchSignals.h"
#include "unit/DudEngine.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// The engine alone on stereo blocks of pink noise under sustained gain reduction. Arguments: block size, quality.
void engineBlock (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const bool twice = state.range (1) != 0;
    dud::Engine engine;
    engine.sampleRate = 48000.0;
    engine.reset();
    engine.threshold = 0.427; // -55 dB
    engine.ratio = 0.53;      // about 8:1
    engine.oversample = twice;

    const auto left = zqbench::pinkNoise ((size_t) block * 256, 0.5, 7u);
    const auto right = zqbench::pinkNoise ((size_t) block * 256, 0.5, 11u);
    std::vector<double> outL ((size_t) block), outR ((size_t) block);
    size_t offset = 0;
    for (auto _ : state)
    {
        engine.process (left.data() + offset, right.data() + offset, outL.data(), outR.data(), block);
        // The noise holds block × 256 samples, a multiple of the block, so the wrapped offset
        // never reads past the end; with block 64 it cycles 0 to 16320.
        offset = (offset + (size_t) block) % left.size();
        benchmark::DoNotOptimize (outL.data());
    }
    // kIsRate divides the frames processed by elapsed time, and kInvert turns that rate into time
    // per frame.
    state.counters["ns_per_frame"] = benchmark::Counter ((double) state.iterations() * block,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["gr_db"] = engine.lastGainChangeDb();
    state.SetLabel (twice ? "2x" : "1x");
}
} // namespace

BENCHMARK (engineBlock)->ArgNames ({"block", "2x"})->ArgsProduct ({{64, 512}, {0, 1}})->Unit (benchmark::kMicrosecond);
