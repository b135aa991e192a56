#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Four lanes travel in vector registers inside inline code; no function of ours passes them across a call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

/** The engine's logarithm and exponentials, inline and free of branches on the signal. Each is held in the tests
    to the library function it replaces, within a few units in the last place. */
namespace dud::kernels
{

/** Two doubles side by side (a stereo pair), two floats, and four doubles. */
using Pair = double __attribute__ ((vector_size (16)));
using FloatPair = float __attribute__ ((vector_size (8)));
using Lanes = double __attribute__ ((vector_size (32)));
using LaneBits = uint64_t __attribute__ ((vector_size (32)));
inline constexpr int kLanes = 4;

/** Both lanes rounded to single precision and back, as a cast of each would. */
[[gnu::always_inline]] inline Pair roundToFloat (Pair x) noexcept
{
    return __builtin_convertvector(__builtin_convertvector(x, FloatPair), Pair);
}

[[gnu::always_inline]] inline Lanes load (const double* x) noexcept
{
    Lanes v;
    std::memcpy (&v, x, sizeof (v));
    return v;
}

[[gnu::always_inline]] inline void store (double* x, Lanes v) noexcept
{
    std::memcpy (x, &v, sizeof (v));
}

using PairBits = uint64_t __attribute__ ((vector_size (16)));
template <typename T> struct BitsFor
{
    using type = uint64_t;
};
template <> struct BitsFor<Lanes>
{
    using type = LaneBits;
};
template <> struct BitsFor<Pair>
{
    using type = PairBits;
};
template <typename T> using BitsOf = typename BitsFor<T>::type;

/** v held within lo .. hi, in bit operations on masks: the plain two-way choice on vectors is not kept in vector
    registers where they are only two lanes wide. */
template <typename T> [[gnu::always_inline]] inline T clamp (T v, double lo, double hi) noexcept
{
    if constexpr (std::is_same_v<T, double>)
        return std::min (std::max (v, lo), hi);
    else
    {
        using Mask = BitsOf<T>;
        const Mask below = (Mask) (v < lo), above = (Mask) (v > hi);
        const Mask bits = std::bit_cast<Mask> (v);
        const Mask low = std::bit_cast<uint64_t> (lo) + Mask{}, high = std::bit_cast<uint64_t> (hi) + Mask{};
        return std::bit_cast<T> ((bits & ~(below | above)) | (low & below) | (high & above));
    }
}

/** A value held back from the next operation: a product passed through it is rounded on its own, even where the
    compiler would fuse it into the sum that follows. The signal path upstream of its single-precision rounding
    points goes through this, so that it rounds the same in every build. */
[[gnu::always_inline]] inline double separately (double x) noexcept
{
    asm("" : "+x"(x));
    return x;
}

/** Both lanes of a pair held back from the next operation, as separately does for one value. */
[[gnu::always_inline]] inline Pair separately (Pair x) noexcept
{
    asm("" : "+x"(x));
    return x;
}

/** a * b + c: built for processors with fused multiply-add, the compiler forms it in one rounding. */
template <typename T, typename B, typename C> [[gnu::always_inline]] inline T mulAdd (T a, B b, C c) noexcept
{
    return a * b + c;
}

/** ln 2 in two parts: the high part has zeros in its low bits, so n times it is exact for |n| < 2^11. */
inline constexpr double kLn2High = 0x1.62e42fefa3800p-1;
inline constexpr double kLn2Low = 0x1.ef35793c76730p-45;

/** e^x for |x| < 700 (the engine's gain exponents lie within -9 .. 0); e^0 is exactly 1. The reduction to
    2^n e^r with |r| <= ln 2 / 2 leaves a series whose terms past r^13 / 13! lie below double rounding. */
template <typename T> [[gnu::always_inline]] inline T exp (T x) noexcept
{
    x = clamp (x, -700.0, 700.0);
    constexpr double shifter = 0x1.8p52; // adding it rounds to an integer held in the low bits
    const T shifted = mulAdd (x, 1.4426950408889634, shifter);
    const T n = shifted - shifter;
    const T r = mulAdd (-n, kLn2Low, mulAdd (-n, kLn2High, x));

    T p = r * 0.0 + 1.0 / 6227020800.0; // 1 / 13!
    p = mulAdd (p, r, 1.0 / 479001600.0);
    p = mulAdd (p, r, 1.0 / 39916800.0);
    p = mulAdd (p, r, 1.0 / 3628800.0);
    p = mulAdd (p, r, 1.0 / 362880.0);
    p = mulAdd (p, r, 1.0 / 40320.0);
    p = mulAdd (p, r, 1.0 / 5040.0);
    p = mulAdd (p, r, 1.0 / 720.0);
    p = mulAdd (p, r, 1.0 / 120.0);
    p = mulAdd (p, r, 1.0 / 24.0);
    p = mulAdd (p, r, 1.0 / 6.0);
    p = mulAdd (p, r, 0.5);
    p = mulAdd (p, r * r, r); // r + r^2 (1/2 + ...): the leading 1 is added last, keeping the tail's bits
    const T scale = std::bit_cast<T> ((std::bit_cast<BitsOf<T>> (shifted) + 1023u) << 52);
    return (1.0 + p) * scale;
}

/** The time constant 0.01^(1 / (time * rate * 0.001)) = e^(c / t), with c = ln 0.01 * 1000 / rate, as a Padé form
    of e^q in q = c / t multiplied through by a power of t, so that one division comes last. For |q| < 0.0075 (every
    time the gain computer asks for at 44.1 kHz and up) the [2/2] form needs two steps before the division; its
    error, q^5 / 720, stays under 3.3e-14 of the value, where a coefficient's effect on the envelope lies some
    seven orders below anything audible. Up to |q| < 0.02 (any time at rates from 16 kHz up) the [3/3] form needs
    three and is exact to a few units in the last place; elsewhere the library answers. */
struct TimeConstant
{
    double c = 0.0, reach = 0.0, c6 = 0.0, cc = 0.0, c60 = 0.0, c2x12 = 0.0, c3 = 0.0;

    explicit TimeConstant (double msToExponent = 0.0) noexcept
        : c (msToExponent)
        , reach (std::abs (msToExponent))
        , c6 (6.0 * msToExponent)
        , cc (msToExponent * msToExponent)
        , c60 (60.0 * msToExponent)
        , c2x12 (12.0 * msToExponent * msToExponent)
        , c3 (msToExponent * msToExponent * msToExponent)
    {
    }

    [[gnu::always_inline]] double operator() (double t) const noexcept
    {
        if (reach < 0.0075 * t) [[likely]]
        {
            const double upper = mulAdd (mulAdd (t, 12.0, c6), t, cc);
            const double lower = mulAdd (mulAdd (t, 12.0, -c6), t, cc);
            return upper / lower;
        }
        if (!(reach < 0.02 * t)) [[unlikely]]
            return std::exp (c / t);
        const double upper = mulAdd (mulAdd (mulAdd (t, 120.0, c60), t, c2x12), t, c3);
        const double lower = mulAdd (mulAdd (mulAdd (t, 120.0, -c60), t, c2x12), t, -c3);
        return upper / lower;
    }
};

/** The logarithm's table: for each of 2048 slices of the mantissa's range [1, 2), 1 / c and ln c with c the
    slice's centre. */
struct LnTable
{
    static constexpr int kBits = 11;
    double reciprocal[1 << kBits];
    double lnCentre[1 << kBits];
};
extern const LnTable kLnTable;

/** ln x for x > 0; 0 gives minus infinity, as the library does. With x = 2^e m and c the centre of m's slice,
    ln x = e ln 2 + ln c + ln (1 + r) where r = (m - c) / c, |r| < 2^-12: the series stops at r^4 (the next term
    is below 2^-62). */
[[gnu::always_inline]] inline double ln (double x) noexcept
{
    const uint64_t bits = std::bit_cast<uint64_t> (x);
    // Zero, subnormal, negative, infinite or not a number: rare here, so the library answers.
    if (bits - 0x0010000000000000u >= 0x7fe0000000000000u) [[unlikely]]
        return std::log (x);

    constexpr int shift = 52 - LnTable::kBits;
    const int slice = (int) ((bits >> shift) & ((1u << LnTable::kBits) - 1));
    const double e = (double) ((int) (bits >> 52) - 1023);
    const double m = std::bit_cast<double> ((bits & 0x000fffffffffffffu) | 0x3ff0000000000000u);
    // The centre shares the slice's leading bits and has a one after them: m - c is exact.
    const double c = std::bit_cast<double> ((bits & ~((uint64_t (1) << shift) - 1) & 0x000fffffffffffffu) |
                                            0x3ff0000000000000u | (uint64_t (1) << (shift - 1)));
    const double r = (m - c) * kLnTable.reciprocal[slice];

    // ln (1 + r) = r + r^2 (-1/2 + r/3 - r^2/4); the whole part e ln 2 + ln c forms meanwhile, so that a single
    // sum follows the series (within two units in the last place, one more than a sum in two parts).
    const double r2 = r * r;
    const double series = mulAdd (r2, mulAdd (r2, -0.25, mulAdd (r, 1.0 / 3.0, -0.5)), r);
    const double whole = mulAdd (e, kLn2Low, mulAdd (e, kLn2High, kLnTable.lnCentre[slice]));
    return whole + series;
}

/** The saturation polynomial v + c (v^5 + v^6) with v held within +-rail. */
template <typename T> [[gnu::always_inline]] inline T saturate (T v, double coefficient, double rail) noexcept
{
    v = clamp (v, -rail, rail);
    const T v2 = v * v;
    const T v5 = v2 * v2 * v;
    if constexpr (std::is_same_v<T, double> || std::is_same_v<T, Pair>)
        return v + separately (coefficient * (v5 + separately (v5 * v)));
    else
        return v + coefficient * (v5 + v5 * v);
}

} // namespace dud::kernels

#pragma GCC diagnostic pop
