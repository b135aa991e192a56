#pragma once

#include "unit/DudKernels.h"

#include <algorithm>
#include <cmath>

// Four-lane vectors pass between inline functions here; none crosses a real call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace dud
{

inline constexpr double kHpfQ = 0.707;
inline constexpr double kColorQ = 0.007;
inline constexpr double kSatCoef = 0.01778279410038923; // 10^(-35/20)
inline constexpr double kDither = 1e-15;
inline constexpr double kFirDither = 1e-15;
inline constexpr double k20OverLn10 = 8.685889638065037;
inline constexpr double kLn10Over20 = 0.1151292546497;
inline constexpr double kDetIndexScale = 142.14300537109375;

inline constexpr int kHalfbandTaps = 127;
inline constexpr int kHalfbandCentre = 63;
inline constexpr int kOversampledDelay = 64;
inline constexpr int kDetectorSize = 200;

/** Where the saturation polynomial v + c (v^5 + v^6) stops rising for negative v: the root of its slope,
    1 + c (5 v^4 + 6 v^5) = 0, found by Newton's method from above (the slope's magnitude grows convexly there). */
constexpr double saturationRailOf (double coefficient)
{
    double u = 4.0; // |v|
    for (int i = 0; i < 64; ++i)
    {
        const double u3 = u * u * u, u4 = u3 * u;
        const double f = 6.0 * u4 * u - 5.0 * u4 - 1.0 / coefficient;
        const double slope = 30.0 * u4 - 20.0 * u3;
        u -= f / slope;
    }
    return u;
}

/** The saturation's argument stays within +-kSatRail, as an analogue stage stays within its rails. */
inline constexpr double kSatRail = saturationRailOf (kSatCoef);
static_assert (kSatRail > 1.7758 && kSatRail < 1.7759);

/** The glide of output gain and mix towards a new setting. */
inline constexpr double kGlideSeconds = 0.02;

/** Non-zero half-band taps, outermost first; the centre tap is 0.5. */
extern const double kHalfbandEdge[32];
/** Detector curves, indexed by trunc(|v| * kDetIndexScale). */
extern const float kDetPosBits[kDetectorSize];
extern const float kDetNegBits[kDetectorSize];

/** Transposed direct form II biquad. */
struct Biquad
{
    enum Kind
    {
        highPass = 1,
        bandPass = 2
    };

    int kind = highPass;
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double frequency = 0.0; // normalised, f / sample rate
    double q = 0.707;
    double gain = 0.0;
    double z1 = 0.0, z2 = 0.0;

    void setHighPass (double hz, double sampleRate, double quality) noexcept;
    void setBandPass (double hz, double sampleRate, double quality) noexcept;

    double process (double x) noexcept
    {
        using kernels::separately;
        const double y = separately (b0 * x) + z1;
        z1 = separately (b1 * x) + z2 - separately (a1 * y);
        z2 = separately (b2 * x) - separately (a2 * y);
        return y;
    }

    void clear() noexcept { z1 = z2 = 0.0; }

    /** Takes another filter's design and keeps this one's state. */
    void withCoefficientsOf (const Biquad& other) noexcept
    {
        const double keep1 = z1, keep2 = z2;
        *this = other;
        z1 = keep1;
        z2 = keep2;
    }
};

/** Sum of every non-zero tap but the centre. */
extern const double kEdgeSumTwice;
/** The taps at even distances from the newest sample, oldest first (symmetric, so either way round). */
extern const double kHalfbandEven[64];

/** 127-tap half-band FIR with a one-step output register and its own alternating offset.

    Apart from the centre, every non-zero tap sits at an even distance from the newest sample, so the history is
    kept as two lines by step parity: a convolution then reads 64 neighbouring values of its own parity, plus the
    centre from the other line. Each line holds its 64 values twice over, so a window never wraps. */
struct HalfBand
{
    static constexpr int kLine = 64;

    double h[kHalfbandTaps]{};
    double lines[2][2 * kLine]{};
    int position = 0; // steps taken, modulo 2 * kLine
    double output = 0.0;
    double dither = kFirDither;

    void rebuild() noexcept;
    void clearHistory() noexcept;
    [[gnu::always_inline]] bool isFinite() const noexcept;

    /** One step: stores the input, returns the previous step's output (plus the offset). */
    double step (double x) noexcept
    {
        const double q = push (x);
        const double previous = output;
        output = convolve (x - q);
        advance();
        return previous + q;
    }

    /** A step on a zero-stuffed sample of an interpolator. Every tap but the centre then lands on a stuffed
        slot, and those all hold the same offset, so the sum collapses to two terms. */
    double stepZeroStuffed() noexcept
    {
        const double q = push (0.0);
        const double previous = output;
        output = 0.5 * centre() - q * kEdgeSumTwice;
        advance();
        return previous + q;
    }

    /** A step whose own convolution is never read: returns the previous output and leaves the register stale. */
    double stepSkippingConvolution (double x) noexcept
    {
        const double q = push (x);
        const double previous = output;
        advance();
        return previous + q;
    }

    /** A step whose returned value is never read: only the convolution for the next step is formed. */
    void stepDiscardingResult (double x) noexcept
    {
        const double q = push (x);
        output = convolve (x - q);
        advance();
    }

private:
    double push (double x) noexcept
    {
        const double q = dither;
        dither = -q;
        double* line = lines[position & 1];
        const int slot = position >> 1;
        line[slot] = line[slot + kLine] = x - q;
        return q;
    }

    /** The sample 63 steps before the newest: it lies on the other line. */
    double centre() const noexcept
    {
        const int step = (position + 2 * kLine - kHalfbandCentre) & (2 * kLine - 1);
        return lines[step & 1][step >> 1];
    }

    void advance() noexcept { position = (position + 1) & (2 * kLine - 1); }

    /** The even taps against the newest window, plus the centre. The newest sample comes in a register: read back
        from the line just after it was stored, it would hold up the vector load that spans it. Inline, so it is
        built for the widest vectors of the code that calls it. */
    double convolve (double newestSample) const noexcept
    {
        using namespace kernels;
        // The newest sample closes the window of its line.
        const double* window = lines[position & 1] + (position >> 1) + 1;
        Lanes low{}, high{};
        for (int i = 0; i < kLine - 2 * kLanes; i += 2 * kLanes)
        {
            low += load (kHalfbandEven + i) * load (window + i);
            high += load (kHalfbandEven + i + kLanes) * load (window + i + kLanes);
        }
        constexpr int last = kLine - 2 * kLanes; // the last eight: four in lanes, three alone, then the newest
        low += load (kHalfbandEven + last) * load (window + last);
        const Lanes sum = low + high;
        const double tail = (kHalfbandEven[last + 4] * window[last + 4] + kHalfbandEven[last + 5] * window[last + 5]) +
                            (kHalfbandEven[last + 6] * window[last + 6] + kHalfbandEven[kLine - 1] * newestSample);
        return (((sum[0] + sum[2]) + (sum[1] + sum[3])) + tail) + 0.5 * centre();
    }
};

/** The VCA compressor's signal engine: double precision, stereo linked, sample by sample. */
class Engine
{
public:
    Engine() = default;

    // Settings, written by the port between calls (positions are normalised 0..1).
    double sampleRate = 48000.0;
    double threshold = 1.0;
    double ratio = 0.31702;
    double outputGain = 0.5;
    double sidechainFilter = 0.0;
    double mix = 1.0;
    bool externalSidechain = false;
    bool engaged = true;
    bool oversample = false;

    /** Full reset at the current sample rate. */
    void reset() noexcept;

    /** Clears the dynamics (envelope, gain computer, oversampler history and dry lines) and keeps the filters. */
    void resetDynamics() noexcept;

    /** One call: outR may be null when the right channel's output is not heard (a mono signal paired with
        silence); the right input still reaches the detector. */
    void process (const double* inL, const double* inR, double* outL, double* outR, int n,
                  const double* sidechainL = nullptr, const double* sidechainR = nullptr) noexcept;

    /** The engine is built twice: plainly, and for processors with AVX2 and fused multiply-add (wide). The widest
        build the processor runs is chosen at load; another can be chosen for comparisons (not while any engine
        is processing). Returns false, choosing nothing, when the processor cannot run that build. */
    enum class Build
    {
        plain,
        wide
    };
    static bool chooseBuild (Build build) noexcept;
    static Build chosenBuild() noexcept;

    double lastGainChangeDb() const noexcept { return state.lastGrDb; }
    double envelopeValue() const noexcept { return state.envelope; }
    double kneeLowDb() const noexcept { return state.kneeLow; }
    double kneeHighDb() const noexcept { return state.kneeHigh; }
    double kneeWidthDb() const noexcept { return state.kneeWidth; }
    double ratioState() const noexcept { return state.ratio; }
    double thresholdStateDb() const noexcept { return state.threshold; }
    double attackCoefficient() const noexcept;
    double releaseCoefficient() const noexcept;

    /** The saturation, held to the range where its curve still rises. */
    static double saturate (double v) noexcept { return kernels::saturate (v, kSatCoef, kSatRail); }

    static double detect (double v) noexcept
    {
        const double scaled = std::abs (v) * kDetIndexScale;
        if (!(scaled >= 0.0)) // not a number: no index can be formed
            return kDetPosBits[0];

        const float* table = v < 0.0 ? kDetNegBits : kDetPosBits;
        if (scaled >= (double) (kDetectorSize - 1))
            return table[kDetectorSize - 1];

        const int i = (int) scaled;
        const double f = scaled - i;
        return (1.0 - f) * table[i] + f * table[i + 1];
    }

    /** Input that is not a number or infinite reads as silence. */
    static double finiteOrZero (double x) noexcept { return std::isfinite (x) ? x : 0.0; }

private:
    /** Everything the per-sample loop carries from one sample to the next. The loop works on a local copy,
        so the library calls inside it cannot force the state out to memory on every sample. */
    struct State
    {
        Biquad sidechainHighPass, colourLeft{Biquad::bandPass}, colourRight{Biquad::bandPass};
        double envelope = 0.0;
        double attack = 0.0, release = 0.0;
        // The time constants follow the previous sample's gain change; they are formed only when read.
        double timeGr = 0.0;
        bool timesFollowGr = false;
        double ratio = 10.0, threshold = 0.0, kneeFactor = 10.0, kneeWidth = -0.0, kneeLow = 0.0, kneeHigh = 0.0;
        double slope = 0.9;
        double dither = kDither;
        double linearGain = 1.0;
        double lastGrDb = 0.0;

        double slopeThreshold = 0.0, levelSlope = -0.9 * k20OverLn10; // slope T and -slope 20 / ln 10
        double kneeScale = 0.0;                                       // 0.5 / knee width, 0 without a knee
        double kneeCurve = 0.0;                                       // -slope / (2 knee width)

        void recomputeKnee() noexcept
        {
            kneeWidth = kneeFactor * -threshold;
            kneeLow = threshold - kneeWidth / 2.0;
            kneeHigh = threshold + kneeWidth / 2.0;
            slopeThreshold = slope * threshold;
            levelSlope = -slope * k20OverLn10;
            kneeScale = kneeWidth > 0.0 ? 0.5 / kneeWidth : 0.0;
            kneeCurve = -slope * kneeScale;
        }
    };

    void resetGainComputer() noexcept;
    // Inline, so that its checks are built for the widest vectors of the code that calls it.
    [[gnu::always_inline]] void clearNonFiniteState (bool oversampled) noexcept;
    double timeCoefficient (double milliseconds) const noexcept;

    /** What the envelope pass hands the audio passes for each sample of a run. */
    static constexpr int kRun = 64;
    struct Run
    {
        double inputLeft[kRun], inputRight[kRun]; // the input with every non-finite sample read as 0
        double key[kRun];                         // the external side chain, when it is used
        double left[kRun], right[kRun], gainChange[kRun], offset[kRun], gain[kRun];
        double outputLeft[kRun], outputRight[kRun];
    };

    /** The gain computer's settings as this call brings them; they reach the state from its second sample. */
    struct Targets
    {
        double threshold, ratio;
    };

    /** What follows from the settings alone, formed again only when one of them changes. */
    struct Derived
    {
        double sampleRate = 0.0, sidechainFilter = -1.0, outputGain = -1.0; // what the values below were formed for
        Biquad sidechainHighPass, colour{Biquad::bandPass};
        double makeUp = 1.0;
        int glideLength = 1;
        double restingAttack = 0.0, restingRelease = 0.0;
    };

    void updateDerived() noexcept;

    State state;
    Derived derived;
    Run run{};
    double msToCoefficient = 0.0; // ln(0.01) * 1000 / sample rate

    /** Output gain (linear) and mix as heard: they glide to a new setting instead of jumping. */
    struct Glide
    {
        double gain = 1.0, mix = 1.0;             // current values
        double targetGain = 1.0, targetMix = 1.0; // where they are heading
        double gainStep = 0.0, mixStep = 0.0;
        int remaining = 0;
        bool settled = false; // false after a reset: the next call's settings apply from its first sample

        void setTarget (double newGain, double newMix, int length) noexcept;
        void skip (int steps) noexcept
        {
            for (int i = 0; i < steps && remaining > 0; ++i)
                advance();
        }
        void advance() noexcept
        {
            if (--remaining > 0)
            {
                gain += gainStep;
                mix += mixStep;
            }
            else
            {
                gain = targetGain;
                mix = targetMix;
            }
        }
    };

    Glide glide;

    using Processing = void (*) (Engine&, const double* inL, const double* inR, double* outL, double* outR, int n,
                                 const double* sidechainL, const double* sidechainR) noexcept;
    static void processPlain (Engine&, const double* inL, const double* inR, double* outL, double* outR, int n,
                              const double* sidechainL, const double* sidechainR) noexcept;
    static void processWide (Engine&, const double* inL, const double* inR, double* outL, double* outR, int n,
                             const double* sidechainL, const double* sidechainR) noexcept;
    static bool canRunWide() noexcept;
    static Processing processChosen;

    template <bool withRight>
    [[gnu::always_inline]] void processWith (const double* inL, const double* inR, double* outL, double* outR, int n, const double* sidechainL,
                      const double* sidechainR) noexcept;
    void envelopePass (State& s, const Targets& targets, int count) noexcept;
    template <bool withRight>
    [[gnu::always_inline]] void audioPass (Glide& gliding, bool twice, double* outL, double* outR, int count) noexcept;
    template <bool withRight>
    [[gnu::always_inline]] void steadyPass (double wetShare, double dryShare, double* outL, double* outR, int count) noexcept;
    template <bool withRight>
    [[gnu::always_inline]] void glidingPass (Glide& gliding, double* outL, double* outR, int count) noexcept;
    template <bool withRight>
    [[gnu::always_inline]] void oversampledPass (Glide& gliding, double* outL, double* outR, int count) noexcept;

    HalfBand interpolatorL, interpolatorR, decimatorL, decimatorR;
    double dryDelayL[kOversampledDelay]{}, dryDelayR[kOversampledDelay]{};
    int dryPositionL = 0, dryPositionR = 0;
};

} // namespace dud

#pragma GCC diagnostic pop
