#include "client/hw/processor/HwUnitLayer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace orvane::hw
{
namespace
{
// A sample that is not finite reads as silence.
double finiteOrZero (float x) noexcept
{
    return std::isfinite (x) ? (double) x : 0.0;
}

// The coupling filter can overshoot a step; near the top of the float range that must not become infinite.
float toFloat (double y) noexcept
{
    constexpr double largest = std::numeric_limits<float>::max();
    return (float) std::min (std::max (y, -largest), largest);
}

// The same two steps on the bits alone, so that a loop of them runs in vectors: a float whose exponent is all ones
// (infinite or not a number) reads as 0; a magnitude beyond the float range is held at its largest value.
double finiteOrZeroBits (float x) noexcept
{
    const uint32_t bits = std::bit_cast<uint32_t> (x);
    const uint32_t keep = (bits & 0x7f800000u) == 0x7f800000u ? 0u : ~0u;
    return (double) std::bit_cast<float> (bits & keep);
}

float toFloatBits (double y) noexcept
{
    constexpr uint64_t largest = std::bit_cast<uint64_t> ((double) std::numeric_limits<float>::max());
    const uint64_t bits = std::bit_cast<uint64_t> (y), magnitude = bits & 0x7fffffffffffffffu;
    return (float) std::bit_cast<double> ((bits ^ magnitude) | (magnitude > largest ? largest : magnitude));
}

int findRole (const unit::Table& table, const char* role)
{
    for (int i = 0; i < table.count; ++i)
        if (std::strcmp (table.entries[i].role, role) == 0)
            return i;
    return -1;
}

} // namespace

void UnitLayer::Filter::setHighPass (double sampleRate, double corner) noexcept
{
    const double n = std::tan (M_PI * corner / sampleRate);
    b0 = 1.0 / (1.0 + n);
    b1 = -b0;
    a1 = (n - 1.0) / (n + 1.0);
}

UnitLayer::UnitLayer (const unit::Table& t)
    : table (t)
    , gainEntry (findRole (t, "static.gain"))
    , couplingEntry (findRole (t, "static.lf"))
{
}

double UnitLayer::entryValue (int entryIndex, int channel) const noexcept
{
    const auto& entry = table.entries[entryIndex];
    if (variant < 1 || variant > 3)
        return unit::identityOf (entry);
    if (channel < 0 || sameForBoth)
        return entry.common[variant];
    return channel == 0 ? entry.left[variant] : entry.right[variant];
}

void UnitLayer::prepare (double sampleRate)
{
    gainLeft = std::pow (10.0, (gainEntry >= 0 ? entryValue (gainEntry, 0) : 0.0) / 20.0);
    gainRight = std::pow (10.0, (gainEntry >= 0 ? entryValue (gainEntry, 1) : 0.0) / 20.0);

    cornerLeft = couplingEntry >= 0 ? entryValue (couplingEntry, 0) : 0.0;
    cornerRight = couplingEntry >= 0 ? entryValue (couplingEntry, 1) : 0.0;

    if (sampleRate > 0.0 && cornerLeft > 0.0)
        filterLeft.setHighPass (sampleRate, cornerLeft);
    if (sampleRate > 0.0 && cornerRight > 0.0)
        filterRight.setHighPass (sampleRate, cornerRight);

    couplingOn = couplingEntry >= 0 && cornerLeft > 0.0 && cornerRight > 0.0 && sampleRate > 0.0;
    reset();
}

void UnitLayer::reset()
{
    filterLeft.state = 0.0;
    filterRight.state = 0.0;
}

void UnitLayer::processChannel (float* samples, int count, Filter& filter, double gain) noexcept
{
    if (couplingOn)
    {
        for (int i = 0; i < count; ++i)
            samples[i] = toFloat (gain * filter.process (finiteOrZero (samples[i])));
        filter.snapToZero(); // keeps the state out of denormal range in silence
    }
    else
    {
        for (int i = 0; i < count; ++i)
            samples[i] = toFloat (gain * finiteOrZero (samples[i]));
    }
}

// Both channels in one pass: the two recurrences overlap. Around them, in runs of a few dozen samples, the guard,
// the products that do not wait on the previous sample, the gain and the conversion back run in vectors. Without a
// right channel (a mono signal) the left one runs alone, rounded exactly as it is beside a right one.
template <bool withRight>
[[gnu::always_inline]] inline void UnitLayer::coupleBoth (float* left, float* right, int count) noexcept
{
    constexpr int run = 64;
    double xl[run], xr[run], yl[run], yr[run];
    const double kl = filterLeft.b1 - filterLeft.a1 * filterLeft.b0,
                 kr = filterRight.b1 - filterRight.a1 * filterRight.b0;
    for (int start = 0; start < count; start += run)
    {
        const int n = std::min (run, count - start);
        for (int i = 0; i < n; ++i)
        {
            xl[i] = finiteOrZeroBits (left[start + i]);
            if constexpr (withRight)
                xr[i] = finiteOrZeroBits (right[start + i]);
        }
        double sl = filterLeft.state, sr = filterRight.state;
        for (int i = 0; i < n; ++i)
        {
            yl[i] = filterLeft.b0 * xl[i] + sl;
            sl = kl * xl[i] - filterLeft.a1 * sl;
            if constexpr (withRight)
            {
                yr[i] = filterRight.b0 * xr[i] + sr;
                sr = kr * xr[i] - filterRight.a1 * sr;
            }
        }
        filterLeft.state = sl;
        filterRight.state = sr;
        for (int i = 0; i < n; ++i)
        {
            left[start + i] = toFloatBits (gainLeft * yl[i]);
            if constexpr (withRight)
                right[start + i] = toFloatBits (gainRight * yr[i]);
        }
    }
}

void UnitLayer::coupleBothPlain (UnitLayer& layer, float* left, float* right, int count) noexcept
{
    if (right != nullptr)
        layer.coupleBoth<true> (left, right, count);
    else
        layer.coupleBoth<false> (left, nullptr, count);
}

// Built for processors with fused multiply-add as well: each recurrence then waits on one rounding per sample,
// not two. Chosen while the library's constructors run, as a load-time resolver would crash a sanitizer's runtime.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__ ((target ("avx2,fma"))) void UnitLayer::coupleBothWide (UnitLayer& layer, float* left, float* right,
                                                                      int count) noexcept
{
    if (right != nullptr)
        layer.coupleBoth<true> (left, right, count);
    else
        layer.coupleBoth<false> (left, nullptr, count);
}

UnitLayer::CoupleBoth UnitLayer::coupleBothChosen = UnitLayer::coupleBothPlain; // correct from the start

bool UnitLayer::widenCoupling() noexcept
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
        coupleBothChosen = coupleBothWide;
    return true;
}

namespace
{
[[maybe_unused]] const bool couplingWidened = UnitLayer::widenCoupling();
} // namespace
#else
UnitLayer::CoupleBoth UnitLayer::coupleBothChosen = UnitLayer::coupleBothPlain;

bool UnitLayer::widenCoupling() noexcept
{
    return true;
}
#endif

void UnitLayer::process (float* left, float* right, int count) noexcept
{
    if (reference || count <= 0)
        return;

    if (left != nullptr && couplingOn)
    {
        coupleBothChosen (*this, left, right, count);
        filterLeft.snapToZero();
        filterRight.snapToZero();
        return;
    }

    if (left != nullptr)
        processChannel (left, count, filterLeft, gainLeft);
    if (right != nullptr)
        processChannel (right, count, filterRight, gainRight);
}

} // namespace orvane::hw
