/*
 * Evaluates sine, cosine, log2 and 2^x by shrinking the argument to a small range, running a fixed
 * polynomial there and undoing the reduction. The trigonometric pair shares reduceHalfPi, whose
 * quadrant picks the kernel and sign. The log and exponential split off the power of two through
 * the bits of the double, so they rely on the IEEE 754 layout.
 */
#pragma once

// Interim series kernels for the reverb, delay and chorus stages, until the shared kernels
// are in this library; the call sites go through this namespace so that the swap is one file.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace stagemath
{
inline double sinKernel (double r) noexcept
{
    const double a = r * r;
    double p = -7.647163731819816e-13;
    p = p * a + 1.6059043836821613e-10;
    p = p * a - 2.505210838544172e-8;
    p = p * a + 2.7557319223985893e-6;
    p = p * a - 0.0001984126984126984;
    p = p * a + 0.008333333333333333;
    p = p * a - 0.16666666666666666;
    // Adding r last keeps the dominant term exact; the polynomial only supplies a small
    // correction.
    return r + (r * a) * p;
}

inline double cosKernel (double r) noexcept
{
    const double a = r * r;
    double p = 4.779477332387385e-14;
    p = p * a - 1.1470745597729725e-11;
    p = p * a + 2.08767569878681e-9;
    p = p * a - 2.7557319223985894e-7;
    p = p * a + 2.48015873015873e-5;
    p = p * a - 0.001388888888888889;
    p = p * a + 0.041666666666666664;
    p = p * a - 0.5;
    p = p * a + 1.0;
    return p;
}

// Subtracts the nearest multiple of pi/2, leaving |r| within about pi/4. For x = 2, kf becomes 1,
// quadrant 1 and r 0.4292, so sin returns cos(0.4292) = 0.909. Callers must bound x first, as the
// cast and the accuracy depend on it.
inline double reduceHalfPi (double x, int& quadrant) noexcept
{
    double kf = x * 0.6366197723675814;
    kf = std::trunc (kf + (kf < 0.0 ? -0.5 : 0.5));
    const auto k = static_cast<std::int64_t> (kf);
    // Masking also works for negative k: -1 & 3 is 3, so sin(-2) becomes -cos(-0.4292).
    quadrant = static_cast<int> (k & 3);
    // pi/2 is subtracted in three parts, largest first, to keep low digits that a single rounded
    // product would lose.
    return ((x - kf * 1.5707963267341256) - kf * 6.077100506303966e-11) - kf * 2.0222662487959506e-21;
}

// Sine of x; NaN from |x| of 2^24 up and for non-finite x.
inline double sin (double x) noexcept
{
    // The negated comparison also catches NaN, which must not reach the integer cast.
    if (! (std::fabs (x) < 16777216.0))
        return std::numeric_limits<double>::quiet_NaN();
    int q = 0;
    const double r = reduceHalfPi (x, q);
    switch (q)
    {
        case 0: return sinKernel (r);
        case 1: return cosKernel (r);
        case 2: return -sinKernel (r);
        default: return -cosKernel (r);
    }
}

// Cosine of x, with the same reduction and range as sin.
inline double cos (double x) noexcept
{
    if (! (std::fabs (x) < 16777216.0))
        return std::numeric_limits<double>::quiet_NaN();
    int q = 0;
    const double r = reduceHalfPi (x, q);
    switch (q)
    {
        case 0: return cosKernel (r);
        case 1: return -sinKernel (r);
        case 2: return -cosKernel (r);
        default: return sinKernel (r);
    }
}

// Computes ln((1 + t) / (1 - t)) from the odd powers of t up to t^21; it converges quickly only
// for small |t|.
inline double logSeries (double t) noexcept
{
    const double t2 = t * t;
    double p = 1.0 / 21.0;
    for (int d = 19; d >= 1; d -= 2)
        p = p * t2 + 1.0 / d;
    return 2.0 * t * p;
}

inline double log2 (double x) noexcept
{
    if (std::isnan (x))
        return x;
    if (x < 0.0)
        return std::numeric_limits<double>::quiet_NaN();
    if (x == 0.0)
        return -std::numeric_limits<double>::infinity();
    if (std::isinf (x))
        return x;
    // Subnormals have no implicit leading bit, so they are scaled by 2^54 into the normal range
    // and 54 is taken off the result. The recursion goes one level deep.
    if (x < 2.2250738585072014e-308)
        return log2 (x * 18014398509481984.0) - 54.0;
    const auto bits = std::bit_cast<std::uint64_t> (x);
    const int e = static_cast<int> ((bits >> 52) & 0x7ff);
    // Forces the exponent so that m lies in [0.5, 1); doubling the low part then centres it around
    // 1 and keeps |t| below 0.172. For x = 10, m = 0.625 becomes 1.25 with n = 3, giving 0.3219 +
    // 3.
    double m = std::bit_cast<double> ((bits & 0x000fffffffffffffull) | 0x3fe0000000000000ull);
    int n = e - 1022;
    if (m < 0.7071067811865476)
    {
        m *= 2.0;
        n = e - 1023;
    }
    const double t = (m - 1.0) / (m + 1.0);
    return logSeries (t) * 1.4426950408889634 + n;
}

inline double exp2 (double x) noexcept
{
    if (std::isnan (x))
        return x;
    if (x >= 1024.0)
        return std::numeric_limits<double>::infinity();
    if (x <= -1075.0)
        return 0.0;
    // Rounding to nearest keeps |y| within ln2 / 2. For x = 2.7, n is 3 and y is -0.2079, giving 8
    // * 0.8123 = 6.498.
    const double nf = std::trunc (x + (x < 0.0 ? -0.5 : 0.5));
    const int n = static_cast<int> (nf);
    // Built from bits: n = 3 gives the biased exponent 1026, which is 8.0. From -1023 down to
    // -1074 the power is subnormal, a single mantissa bit, with bit 0 for -1074.
    double scale;
    if (n >= 1024)
        scale = std::numeric_limits<double>::infinity();
    else if (n >= -1022)
        scale = std::bit_cast<double> (static_cast<std::uint64_t> (n + 1023) << 52);
    else if (n >= -1074)
        scale = std::bit_cast<double> (std::uint64_t { 1 } << (n + 1074));
    else
        scale = 0.0;
    const double y = (x - nf) * 0.6931471805599453;
    // Taylor series of e^y to degree 13, by Horner's rule from the highest term down.
    constexpr double inverseFactorials[] = { 1.0, 1.0, 1.0 / 2, 1.0 / 6, 1.0 / 24, 1.0 / 120, 1.0 / 720,
                                             1.0 / 5040, 1.0 / 40320, 1.0 / 362880, 1.0 / 3628800,
                                             1.0 / 39916800, 1.0 / 479001600, 1.0 / 6227020800.0 };
    double p = inverseFactorials[13];
    for (int d = 12; d >= 0; --d)
        p = p * y + inverseFactorials[d];
    return scale * p;
}
} // namespace stagemath
