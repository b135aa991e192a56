#include "unit/DudEngine.h"

#include "unit/DudKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

// Vectors of four lanes pass between the inline kernels; none crosses a real call.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace dud
{
namespace
{
/** True when no value is infinite or not a number. x * 0 is a signed zero for every finite x and not a number
    otherwise, so one OR over the products' bits finds any of them; the OR is exact, so it runs in vectors. */
[[gnu::always_inline]] inline bool allFinite (const double* x, int n) noexcept
{
    uint64_t bits = 0;
    for (int i = 0; i < n; ++i)
    {
        const double zero = x[i] * 0.0;
        uint64_t b;
        std::memcpy (&b, &zero, sizeof (b));
        bits |= b;
    }
    constexpr uint64_t exponent = 0x7ff0000000000000ull;
    return (bits & exponent) != exponent;
}

[[gnu::always_inline]] inline bool allFinite (std::initializer_list<double> values) noexcept
{
    return allFinite (values.begin(), (int) values.size());
}
} // namespace

void Biquad::setHighPass (double hz, double rate, double quality) noexcept
{
    kind = highPass;
    frequency = hz / rate;
    q = quality;
    const double k = std::tan (M_PI * hz / rate);
    const double norm = 1.0 / (1.0 + k / quality + k * k);
    b0 = norm;
    b1 = -2.0 * norm;
    b2 = norm;
    a1 = 2.0 * (k * k - 1.0) * norm;
    a2 = (1.0 - k / quality + k * k) * norm;
}

void Biquad::setBandPass (double hz, double rate, double quality) noexcept
{
    kind = bandPass;
    frequency = hz / rate;
    q = quality;
    const double k = std::tan (M_PI * hz / rate);
    const double norm = 1.0 / (1.0 + k / quality + k * k);
    b0 = k / quality * norm;
    b1 = 0.0;
    b2 = -b0;
    a1 = 2.0 * (k * k - 1.0) * norm;
    a2 = (1.0 - k / quality + k * k) * norm;
}

void HalfBand::rebuild() noexcept
{
    for (auto& tap : h)
        tap = 0.0;
    h[kHalfbandCentre] = 0.5;
    for (int m = 0; m < 32; ++m)
    {
        h[kHalfbandCentre - (2 * m + 1)] = kHalfbandEdge[31 - m];
        h[kHalfbandCentre + (2 * m + 1)] = kHalfbandEdge[31 - m];
    }
    clearHistory();
    dither = kFirDither;
}

inline bool HalfBand::isFinite() const noexcept
{
    // Each line holds its values twice over: the first copy is the whole history.
    return allFinite (lines[0], kLine) && allFinite (lines[1], kLine) && allFinite ({output});
}

void HalfBand::clearHistory() noexcept
{
    std::memset (lines, 0, sizeof (lines));
    position = 0;
    output = 0.0;
}

double Engine::timeCoefficient (double milliseconds) const noexcept
{
    return std::exp (msToCoefficient / milliseconds);
}

double Engine::attackCoefficient() const noexcept
{
    return state.timesFollowGr ? timeCoefficient (15.0 - 12.0 * state.timeGr) : state.attack;
}

double Engine::releaseCoefficient() const noexcept
{
    return state.timesFollowGr ? timeCoefficient (40.0 - 32.0 * state.timeGr) : state.release;
}

void Engine::resetGainComputer() noexcept
{
    msToCoefficient = std::log (0.01) / (sampleRate * 0.001);
    state.attack = timeCoefficient (10.0);
    state.release = timeCoefficient (100.0);
    state.timesFollowGr = false;
    state.timeGr = 0.0;
    state.envelope = 0.0;
    state.ratio = 10.0;
    state.threshold = 0.0;
    state.kneeFactor = 10.0;
    state.kneeWidth = -0.0;
    state.kneeLow = 0.0;
    state.kneeHigh = 0.0;
    state.slope = 0.9;
    state.slopeThreshold = 0.0;
    state.levelSlope = -0.9 * k20OverLn10;
    state.kneeScale = 0.0;
    state.kneeCurve = 0.0;
}

void Engine::reset() noexcept
{
    state.sidechainHighPass.clear();
    state.colourLeft.clear();
    state.colourRight.clear();
    resetGainComputer();
    for (auto* filter : {&interpolatorL, &interpolatorR, &decimatorL, &decimatorR})
        filter->rebuild();
    std::memset (dryDelayL, 0, sizeof (dryDelayL));
    std::memset (dryDelayR, 0, sizeof (dryDelayR));
    dryPositionL = dryPositionR = 0;
    state.dither = kDither;
    state.linearGain = 1.0;
    state.lastGrDb = 0.0;
    glide.settled = false;
}

void Engine::resetDynamics() noexcept
{
    resetGainComputer();
    for (auto* filter : {&interpolatorL, &interpolatorR, &decimatorL, &decimatorR})
        filter->clearHistory();
    // The dry lines are cleared too: after a stop they would otherwise replay audio from before it.
    std::memset (dryDelayL, 0, sizeof (dryDelayL));
    std::memset (dryDelayR, 0, sizeof (dryDelayR));
    dryPositionL = dryPositionR = 0;
    state.lastGrDb = 0.0;
    glide.settled = false;
}

void Engine::Glide::setTarget (double newGain, double newMix, int length) noexcept
{
    if (!settled)
    {
        gain = targetGain = newGain;
        mix = targetMix = newMix;
        remaining = 0;
        settled = true;
        return;
    }
    if (newGain == targetGain && newMix == targetMix)
        return;
    targetGain = newGain;
    targetMix = newMix;
    remaining = std::max (length, 1);
    gainStep = (newGain - gain) / remaining;
    mixStep = (newMix - mix) / remaining;
}

inline void Engine::clearNonFiniteState (bool oversampled) noexcept
{
    for (auto* filter : {&state.sidechainHighPass, &state.colourLeft, &state.colourRight})
        if (!allFinite ({filter->z1, filter->z2}))
            filter->clear();

    if (!allFinite ({state.envelope, state.attack, state.release, state.timeGr, state.ratio, state.threshold,
                     state.kneeWidth, state.kneeLow, state.kneeHigh, state.slope, state.dither, state.linearGain,
                     state.lastGrDb}))
    {
        resetGainComputer();
        state.dither = kDither;
        state.linearGain = 1.0;
        state.lastGrDb = 0.0;
    }

    if (!allFinite ({glide.gain, glide.mix, glide.gainStep, glide.mixStep}))
        glide.settled = false;

    // The oversampler's history only changes at 2x.
    if (oversampled &&
        !(interpolatorL.isFinite() && interpolatorR.isFinite() && decimatorL.isFinite() && decimatorR.isFinite() &&
          allFinite (dryDelayL, kOversampledDelay) && allFinite (dryDelayR, kOversampledDelay)))
    {
        for (auto* filter : {&interpolatorL, &interpolatorR, &decimatorL, &decimatorR})
            filter->clearHistory();
        std::memset (dryDelayL, 0, sizeof (dryDelayL));
        std::memset (dryDelayR, 0, sizeof (dryDelayR));
    }
}

void Engine::updateDerived() noexcept
{
    if (sampleRate != derived.sampleRate)
    {
        derived.colour.setBandPass (500.0, sampleRate, kColorQ);
        derived.glideLength = (int) std::lround (kGlideSeconds * sampleRate);
        msToCoefficient = std::log (0.01) / (sampleRate * 0.001);
        derived.restingAttack = timeCoefficient (15.0);
        derived.restingRelease = timeCoefficient (40.0);
    }
    if (sampleRate != derived.sampleRate || sidechainFilter != derived.sidechainFilter)
        derived.sidechainHighPass.setHighPass (480.0 * sidechainFilter + 20.0, sampleRate, kHpfQ);
    if (outputGain != derived.outputGain)
        derived.makeUp = std::pow (10.0, (40.0 * outputGain - 20.0) / 20.0);
    derived.sampleRate = sampleRate;
    derived.sidechainFilter = sidechainFilter;
    derived.outputGain = outputGain;
}

void Engine::process (const double* inL, const double* inR, double* outL, double* outR, int n, const double* sidechainL,
                      const double* sidechainR) noexcept
{
    if (n <= 0)
        return;
    processChosen (*this, inL, inR, outL, outR, n, sidechainL, sidechainR);
}

void Engine::processPlain (Engine& engine, const double* inL, const double* inR, double* outL, double* outR, int n,
                           const double* sidechainL, const double* sidechainR) noexcept
{
    if (outR != nullptr)
        engine.processWith<true> (inL, inR, outL, outR, n, sidechainL, sidechainR);
    else
        engine.processWith<false> (inL, inR, outL, nullptr, n, sidechainL, sidechainR);
}

// The same engine built for processors with fused multiply-add and four-lane vectors. Products that feed a sum are
// then rounded once instead of twice: the results move by a unit in the last place.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__ ((target ("avx2,fma"))) void Engine::processWide (Engine& engine, const double* inL, const double* inR,
                                                                double* outL, double* outR, int n,
                                                                const double* sidechainL,
                                                                const double* sidechainR) noexcept
{
    if (outR != nullptr)
        engine.processWith<true> (inL, inR, outL, outR, n, sidechainL, sidechainR);
    else
        engine.processWith<false> (inL, inR, outL, nullptr, n, sidechainL, sidechainR);
}

bool Engine::canRunWide() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
}
#else
void Engine::processWide (Engine& engine, const double* inL, const double* inR, double* outL, double* outR, int n,
                          const double* sidechainL, const double* sidechainR) noexcept
{
    processPlain (engine, inL, inR, outL, outR, n, sidechainL, sidechainR);
}

bool Engine::canRunWide() noexcept
{
    return false;
}
#endif

// Correct from the start, widened while the library's constructors run (not by a load-time resolver: those run
// before a sanitizer's runtime is up and crash it).
Engine::Processing Engine::processChosen = Engine::processPlain;
namespace
{
[[maybe_unused]] const bool engineWidened = Engine::chooseBuild (Engine::Build::wide);
} // namespace

bool Engine::chooseBuild (Build build) noexcept
{
    if (build == Build::wide && !canRunWide())
        return false;
    processChosen = build == Build::wide ? processWide : processPlain;
    return true;
}

Engine::Build Engine::chosenBuild() noexcept
{
    return processChosen == processWide ? Build::wide : Build::plain;
}

template <bool withRight>
[[gnu::always_inline]] inline void Engine::processWith (const double* inL, const double* inR, double* outL,
                                                        double* outR, int n, const double* sidechainL,
                                                        const double* sidechainR) noexcept
{
    updateDerived();
    State s = state;
    s.sidechainHighPass.withCoefficientsOf (derived.sidechainHighPass);
    s.colourLeft.withCoefficientsOf (derived.colour);
    s.colourRight.withCoefficientsOf (derived.colour);

    const Targets targets{(4.0 * threshold - 1.0 + 1.0) * 0.25 * 96.0 - 96.0,
                          1.0 + 99.0 * ((ratio * ratio) * (ratio * ratio))};
    Glide gliding = glide;
    gliding.setTarget (derived.makeUp, mix, derived.glideLength);
    const bool twice = oversample;

    for (int start = 0; start < n; start += kRun)
    {
        const int count = std::min (n - start, kRun);

        // Guard the input once per run, in vectors; the sample loop reads the guarded copy.
        for (int i = 0; i < count; ++i)
        {
            run.inputLeft[i] = finiteOrZero (inL[start + i]);
            run.inputRight[i] = finiteOrZero (inR[start + i]);
        }
        if (externalSidechain)
            for (int i = 0; i < count; ++i)
                run.key[i] = (float) ((finiteOrZero (sidechainL != nullptr ? sidechainL[start + i] : 0.0) +
                                       finiteOrZero (sidechainR != nullptr ? sidechainR[start + i] : 0.0)) *
                                      0.5);

        envelopePass (s, targets, count);

        // The audio passes: every sample's gain at once, then the audio in vectors or through the oversampler.
        for (int i = 0; i < count; i += kernels::kLanes)
            kernels::store (run.gain + i, kernels::exp (kernels::load (run.gainChange + i) * kLn10Over20));
        s.linearGain = run.gain[count - 1];

        audioPass<withRight> (gliding, twice, outL + start, withRight ? outR + start : nullptr, count);
    }

    state = s;
    glide = gliding;
    // A second line behind the input guard: whatever its source, a state that is not finite does not outlive
    // the block.
    clearNonFiniteState (twice);
}

[[gnu::always_inline]] inline void Engine::envelopePass (State& s, const Targets& targets, int count) noexcept
{
    const kernels::TimeConstant timeConstant (msToCoefficient);
    // Without gain reduction the time constants never change.
    const double restingAttack = derived.restingAttack;
    const double restingRelease = derived.restingRelease;
    const bool externalKey = externalSidechain;

    // The colour stage and the saturation do not wait on the envelope: they run ahead over the whole run, the
    // saturation on both channels at once, and leave the detector's input behind.
    // Both channels share the colour filter's design, so their two filters step as one pair, each lane rounded
    // exactly as the filter's own steps round.
    {
        using kernels::Pair;
        using kernels::separately;
        const Biquad& design = s.colourLeft;
        Pair z1{s.colourLeft.z1, s.colourRight.z1}, z2{s.colourLeft.z2, s.colourRight.z2};
        double d = s.dither;
        for (int i = 0; i < count; ++i)
        {
            const Pair x = kernels::roundToFloat (Pair{run.inputLeft[i], run.inputRight[i]} - d);
            d = -d;
            const Pair y = separately (design.b0 * x) + z1;
            z1 = separately (design.b1 * x) + z2 - separately (design.a1 * y);
            z2 = separately (design.b2 * x) - separately (design.a2 * y);
            const Pair saturated = kernels::saturate (kernels::roundToFloat (y), kSatCoef, kSatRail);
            run.left[i] = saturated[0];
            run.right[i] = saturated[1];
            run.offset[i] = d;
            if (!externalKey)
                run.key[i] = (float) ((saturated[0] + saturated[1]) * 0.5);
        }
        s.dither = d;
        s.colourLeft.z1 = z1[0];
        s.colourLeft.z2 = z2[0];
        s.colourRight.z1 = z1[1];
        s.colourRight.z2 = z2[1];
    }

    const auto step = [&] (int i) __attribute__ ((always_inline))
    {
        const double hs = (float) s.sidechainHighPass.process (run.key[i]);
        const double det = detect (hs);

        const bool rising = det > s.envelope;
        double coefficient;
        if (!s.timesFollowGr)
            coefficient = rising ? s.attack : s.release;
        else if (s.timeGr == 0.0)
            coefficient = rising ? restingAttack : restingRelease;
        else
            coefficient = timeConstant (rising ? kernels::mulAdd (-12.0, s.timeGr, 15.0)
                                               : kernels::mulAdd (-32.0, s.timeGr, 40.0));
        s.envelope = kernels::mulAdd (s.envelope - det, coefficient, det);

        const double lnEnvelope = kernels::ln (std::abs (s.envelope));
        const double level = k20OverLn10 * lnEnvelope;

        // Both curves, then a choice: a level that wanders in and out of the knee would defeat a branch. The knee's
        // parabola -slope (level - low)^2 / (2 width) forms in three steps after the logarithm.
        const double fromLow = kernels::mulAdd (k20OverLn10, lnEnvelope, -s.kneeLow);
        const double kneeGr = s.kneeCurve * (fromLow * fromLow);
        // slope (threshold - level), regrouped so that one step follows the logarithm
        const double lineGr = kernels::mulAdd (s.levelSlope, lnEnvelope, s.slopeThreshold);
        const bool inKnee = (s.kneeWidth > 0.0) & (s.kneeLow < level) & (level < s.kneeHigh);
        const double gr = inKnee ? kneeGr : (lineGr < 0.0 ? lineGr : 0.0);
        s.timeGr = gr;
        run.gainChange[i] = gr;
    };

    // New settings reach the gain computer from the call's second sample on; after that they are the state's.
    step (0);
    s.timesFollowGr = true;
    if (targets.ratio != s.ratio)
    {
        s.ratio = targets.ratio;
        s.slope = 1.0 - 1.0 / s.ratio;
        s.recomputeKnee();
    }
    if (targets.threshold != s.threshold)
    {
        s.threshold = targets.threshold;
        s.recomputeKnee();
    }
    if (s.kneeFactor != 0.25)
    {
        s.kneeFactor = 0.25;
        s.recomputeKnee();
    }
    for (int i = 1; i < count; ++i)
        step (i);
    s.lastGrDb = s.timeGr;
}

template <bool withRight>
[[gnu::always_inline]] inline void Engine::audioPass (Glide& gliding, bool twice, double* outL, double* outR,
                                                      int count) noexcept
{
    if (!engaged)
    {
        std::copy_n (run.inputLeft, count, outL);
        if constexpr (withRight)
            std::copy_n (run.inputRight, count, outR);
        gliding.skip (count);
    }
    else if (twice)
        oversampledPass<withRight> (gliding, outL, outR, count);
    else if (gliding.remaining > 0)
        glidingPass<withRight> (gliding, outL, outR, count);
    else
        steadyPass<withRight> (gliding.gain * gliding.mix, 1.0 - gliding.mix, outL, outR, count);
}

template <bool withRight>
[[gnu::always_inline]] inline void Engine::steadyPass (double wetShare, double dryShare, double* outL, double* outR,
                                                       int count) noexcept
{
    using namespace kernels;
    // Whole groups of lanes over the run (its arrays have room); the offset added back is the one stored after each
    // sample's flip.
    for (int i = 0; i < count; i += kLanes)
    {
        const Lanes offset = load (run.offset + i), gain = load (run.gain + i);
        store (run.outputLeft + i, load (run.inputLeft + i) * dryShare +
                                       wetShare * (gain * kernels::saturate (load (run.left + i), kSatCoef, kSatRail)) -
                                       offset);
        if constexpr (withRight)
            store (run.outputRight + i,
                   load (run.inputRight + i) * dryShare +
                       wetShare * (gain * kernels::saturate (load (run.right + i), kSatCoef, kSatRail)) - offset);
    }
    std::copy_n (run.outputLeft, count, outL);
    if constexpr (withRight)
        std::copy_n (run.outputRight, count, outR);
}

template <bool withRight>
[[gnu::always_inline]] inline void Engine::glidingPass (Glide& gliding, double* outL, double* outR, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        gliding.advance();
        const double wetShare = gliding.gain * gliding.mix, dryShare = 1.0 - gliding.mix;
        outL[i] = run.inputLeft[i] * dryShare + wetShare * (run.gain[i] * saturate (run.left[i])) - run.offset[i];
        if constexpr (withRight)
            outR[i] =
                run.inputRight[i] * dryShare + wetShare * (run.gain[i] * saturate (run.right[i])) - run.offset[i];
    }
}

template <bool withRight>
[[gnu::always_inline]] inline void Engine::oversampledPass (Glide& gliding, double* outL, double* outR,
                                                            int count) noexcept
{
    double wetShare = gliding.gain * gliding.mix, dryShare = 1.0 - gliding.mix;
    for (int i = 0; i < count; ++i)
    {
        const double g = run.gain[i];
        // Sub-step 0: its decimator result is the wet output; the convolution it would start is never read.
        const double u0L = interpolatorL.step (run.left[i]);
        const double wetL = decimatorL.stepSkippingConvolution (2.0 * g * saturate (u0L));
        // Sub-step 1: the zero-stuffed sample; its own result is discarded.
        const double u1L = interpolatorL.stepZeroStuffed();
        decimatorL.stepDiscardingResult (2.0 * g * saturate (u1L));
        const double dryL = dryDelayL[dryPositionL];
        dryDelayL[dryPositionL] = run.inputLeft[i];
        dryPositionL = (dryPositionL + 1) & (kOversampledDelay - 1);

        double wetR = 0.0, dryR = 0.0;
        if constexpr (withRight)
        {
            const double u0R = interpolatorR.step (run.right[i]);
            wetR = decimatorR.stepSkippingConvolution (2.0 * g * saturate (u0R));
            const double u1R = interpolatorR.stepZeroStuffed();
            decimatorR.stepDiscardingResult (2.0 * g * saturate (u1R));
            dryR = dryDelayR[dryPositionR];
            dryDelayR[dryPositionR] = run.inputRight[i];
            dryPositionR = (dryPositionR + 1) & (kOversampledDelay - 1);
        }

        if (gliding.remaining > 0)
        {
            gliding.advance();
            wetShare = gliding.gain * gliding.mix;
            dryShare = 1.0 - gliding.mix;
        }
        outL[i] = dryL * dryShare + wetShare * wetL - run.offset[i];
        if constexpr (withRight)
            outR[i] = dryR * dryShare + wetShare * wetR - run.offset[i];
    }
}

} // namespace dud
