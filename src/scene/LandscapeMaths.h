#pragma once

#include "scene/SceneMath.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

// The two elementary functions the landscape needs beyond the scene's own (SceneMath.h): the
// fdlibm logarithm and a power built on it. Only IEEE additions, multiplications and
// divisions, so a frame comes out bit for bit the same in every build.
namespace dunmere::brisel::landmath
{
namespace detail
{
inline std::uint32_t highWord (double x) { return static_cast<std::uint32_t> (std::bit_cast<std::uint64_t> (x) >> 32); }
inline std::uint32_t lowWord (double x) { return static_cast<std::uint32_t> (std::bit_cast<std::uint64_t> (x)); }
inline double fromWords (std::uint32_t hi, std::uint32_t lo)
{
    return std::bit_cast<double> ((static_cast<std::uint64_t> (hi) << 32) | lo);
}

} // namespace detail

// Natural logarithm of a positive, normal x (the landscape passes nothing else).
inline double log (double x)
{
    constexpr double ln2_hi = 6.93147180369123816490e-01, ln2_lo = 1.90821492927058770002e-10;
    constexpr double Lg1 = 6.666666666666735130e-01, Lg2 = 3.999999999940941908e-01,
                     Lg3 = 2.857142874366239149e-01, Lg4 = 2.222219843214978396e-01,
                     Lg5 = 1.818357216161805012e-01, Lg6 = 1.531383769920937332e-01,
                     Lg7 = 1.479819860511658591e-01;
    if (! (x > 0) || x > 1.0e300 || x < 1.0e-300)
        return std::log (x);
    std::int32_t hx = static_cast<std::int32_t> (detail::highWord (x));
    int k = (hx >> 20) - 1023;
    hx &= 0x000fffff;
    const std::int32_t i0 = (hx + 0x95f64) & 0x100000;
    x = detail::fromWords (static_cast<std::uint32_t> (hx | (i0 ^ 0x3ff00000)), detail::lowWord (x));
    k += (i0 >> 20);
    const double f = x - 1.0;
    const double dk = k;
    if ((0x000fffff & (2 + hx)) < 3)
    {
        if (f == 0.0)
            return k == 0 ? 0.0 : dk * ln2_hi + dk * ln2_lo;
        const double R = f * f * (0.5 - 0.33333333333333333 * f);
        return k == 0 ? f - R : dk * ln2_hi - ((R - dk * ln2_lo) - f);
    }
    const double s = f / (2.0 + f);
    const double z = s * s;
    std::int32_t i = hx - 0x6147a;
    const double w = z * z;
    const std::int32_t j = 0x6b851 - hx;
    const double t1 = w * (Lg2 + w * (Lg4 + w * Lg6));
    const double t2 = z * (Lg1 + w * (Lg3 + w * (Lg5 + w * Lg7)));
    i |= j;
    const double R = t2 + t1;
    if (i > 0)
    {
        const double hfsq = 0.5 * f * f;
        if (k == 0)
            return f - (hfsq - s * (hfsq + R));
        return dk * ln2_hi - ((hfsq - (s * (hfsq + R) + dk * ln2_lo)) - f);
    }
    if (k == 0)
        return f - s * (f - R);
    return dk * ln2_hi - ((s * (f - R) - dk * ln2_lo) - f);
}

// x^y for x >= 0 (0 gives 0 for y > 0); a few units in the last place, the same everywhere.
inline double pow (double x, double y)
{
    if (x == 0.0)
        return y > 0 ? 0.0 : 1.0;
    if (x == 1.0 || y == 0.0)
        return 1.0;
    return scene::smath::exp (y * log (x));
}

} // namespace dunmere::brisel::landmath
