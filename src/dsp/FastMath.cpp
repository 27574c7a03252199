/*
 * Computes sines, cosines, logarithms and powers in double precision by folding each argument into
 * a small interval, evaluating a series there and putting the quadrant or exponent back. The two
 * trigonometric functions share one reduction, and the two logarithms share one significand split
 * and one series. pow10 and toneHz turn their power into a base-2 exponent held as a rounded sum
 * plus its residue, then finish through exp2 and a small correction. Special values are returned
 * before any bit work, which assumes finite input. The grouping of the sums is part of the result,
 * so terms must not be rearranged.
 */
#include "dsp/FastMath.h"

#include "dsp/SeriesKernels.h"

#include <bit>
#include <cstdint>
#include <limits>

// The double-double steps below rely on every product and sum being rounded on its own;
// the library is built with floating-point contraction off.
namespace fastmath
{
namespace
{
constexpr double quietNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double smallestNormal = 2.2250738585072014e-308;
constexpr double twoPow54 = 18014398509481984.0;
constexpr double ln2 = 0.6931471805599453;
constexpr double splitter = 134217729.0; // 2^27 + 1

inline bool isNaN (double x) noexcept { return x != x; }
inline double absolute (double x) noexcept { return std::bit_cast<double> (std::bit_cast<std::uint64_t> (x) & 0x7fffffffffffffffull); }
inline double negate (double x) noexcept { return std::bit_cast<double> (std::bit_cast<std::uint64_t> (x) ^ 0x8000000000000000ull); }

// Adds half towards the sign, then lets the integer conversion truncate: -2.5 becomes -3.0 and
// then -3. The argument must fit a 64-bit integer, which the callers' range checks ensure.
inline double roundHalfAway (double x) noexcept
{
    const double shifted = x + (x < 0.0 ? -0.5 : 0.5);
    return static_cast<double> (static_cast<std::int64_t> (shifted));
}

// Splits m into its significand in [0.5, 1) and the integer part of log2 (0.7071 pivot),
// for normal positive finite m.
inline double splitSignificand (double x, int& integerPart) noexcept
{
    const auto bits = std::bit_cast<std::uint64_t> (x);
    const int biased = static_cast<int> ((bits >> 52) & 0x7ff);
    double m = std::bit_cast<double> ((bits & 0x800fffffffffffffull) | (0x3feull << 52));
    // The pivot keeps the returned (m - 1) / (m + 1) within about 0.172 of zero, where logSeries
    // converges fast. For x = 8, m is 0.5 and is doubled to 1, giving n = 3 and t = 0; for x = 3,
    // m stays 0.75, giving n = 2 and t = -1/7.
    if (m < 0.7071067811865476)
    {
        m = m * 2.0;
        integerPart = biased - 1023;
    }
    else
    {
        integerPart = biased - 1022;
    }
    return (m - 1.0) / (m + 1.0);
}

// 2^n built from bits: n = 1024 and below -1074 are the caller's concern.
inline double scaleFromBits (std::int64_t n) noexcept
{
    if (n >= -1022)
        return std::bit_cast<double> (static_cast<std::uint64_t> (n + 1023) << 52);
    // Below the normal range the exponent field is zero, so the power is a single significand bit:
    // n = -1074 sets bit 0, the smallest subnormal.
    if (n >= -1074)
        return std::bit_cast<double> (std::uint64_t { 1 } << (n + 1074));
    return 0.0;
}

inline double expTaylor (double y) noexcept { return series::expSeries (y); }

inline double residueCorrection (double e) noexcept
{
    // 2^e for a tiny e as 1 + z + z*z/2 with z = e * ln2; the first constant is ln2 / 2.
    return ((e * 0.34657359027997264 + 1.0) * (e * ln2)) + 1.0;
}
} // namespace

double sinKernel (double r) noexcept { return series::sinSeries (r); }

double cosKernel (double r) noexcept { return series::cosSeries (r); }

double reduceHalfPi (double x, int& quadrant) noexcept
{
    // Out of the reduction's range (and for infinities and NaN, whose conversion to an
    // integer would be undefined): a NaN remainder, which every kernel passes on.
    if (! (absolute (x) < 16777216.0))
    {
        quadrant = 0;
        return quietNaN;
    }
    const double k = roundHalfAway (x * 0.6366197723675814);
    // The mask also works for negative k: x near -pi/2 gives k = -1 and quadrant 3, where sin
    // returns -cos(0) = -1.
    quadrant = static_cast<int> (static_cast<std::int64_t> (k) & 3);
    // pi/2 is subtracted in three parts, largest first, because one rounded constant times a large
    // k would spoil the low bits of the remainder.
    return ((x - k * 1.5707963267341256) - k * 6.077100506303966e-11) - k * 2.0222662487959506e-21;
}

double sin (double x) noexcept
{
    if (! (absolute (x) < 16777216.0))
        return quietNaN;
    int q = 0;
    const double r = reduceHalfPi (x, q);
    switch (q)
    {
        case 0: return sinKernel (r);
        case 1: return cosKernel (r);
        case 2: return negate (sinKernel (r));
        default: return negate (cosKernel (r));
    }
}

double cos (double x) noexcept
{
    if (! (absolute (x) < 16777216.0))
        return quietNaN;
    int q = 0;
    const double r = reduceHalfPi (x, q);
    switch (q)
    {
        case 0: return cosKernel (r);
        case 1: return negate (sinKernel (r));
        case 2: return negate (cosKernel (r));
        default: return sinKernel (r);
    }
}

// Horner form of 2 * (t + t^3/3 + ... + t^21/21), evaluated from the smallest term up.
double logSeries (double t) noexcept
{
    const double s = t * t;
    double p = 1.0 / 21.0;
    p = p * s + 1.0 / 19.0;
    p = p * s + 1.0 / 17.0;
    p = p * s + 1.0 / 15.0;
    p = p * s + 1.0 / 13.0;
    p = p * s + 1.0 / 11.0;
    p = p * s + 1.0 / 9.0;
    p = p * s + 1.0 / 7.0;
    p = p * s + 1.0 / 5.0;
    p = p * s + 1.0 / 3.0;
    p = p * s + 1.0;
    return (2.0 * t) * p;
}

double log2 (double x) noexcept
{
    if (isNaN (x))
        return x;
    if (x < 0.0)
        return quietNaN;
    if (x == 0.0)
        return -infinity;
    if (x == infinity)
        return x;
    // A subnormal has no usable exponent field. Scaling by 2^54 lifts even 2^-1074 to 2^-1020, so
    // the recursion goes one level deep, and the 54 is taken off again.
    if (x < smallestNormal)
        return log2 (x * twoPow54) - 54.0;
    int n = 0;
    const double t = splitSignificand (x, n);
    return logSeries (t) * 1.4426950408889634 + static_cast<double> (n);
}

double log10 (double x) noexcept
{
    if (isNaN (x))
        return x;
    if (x < 0.0)
        return quietNaN;
    if (x == 0.0)
        return -infinity;
    if (x == infinity)
        return x;
    if (x < smallestNormal)
        return log10 (x * twoPow54) - 54.0 * 0.30102999566398120;
    int n = 0;
    const double t = splitSignificand (x, n);
    const double dn = static_cast<double> (n);
    // log10(2) is split into a small and a large part, and the large product is added last so the
    // small terms are summed before the final rounding.
    return (logSeries (t) * 0.4342944819032518 + dn * 7.508597826552624e-8) + dn * 0.30102992057800293;
}

double exp2 (double x) noexcept
{
    if (isNaN (x))
        return x;
    if (x >= 1024.0)
        return infinity;
    if (x <= -1075.0)
        return 0.0;
    // Taking the nearest integer leaves y within ln2 / 2 of zero for the series. The range checks
    // above must come first, since they keep the integer conversion defined.
    const double n = roundHalfAway (x);
    const double y = (x - n) * ln2;
    const auto ni = static_cast<std::int64_t> (n);
    // 2^1024 is not a double although 2^x still is for x just below 1024: build half the
    // scale and double the result instead of returning infinity.
    if (ni == 1024)
        return (scaleFromBits (1023) * expTaylor (y)) * 2.0;
    return scaleFromBits (ni) * expTaylor (y);
}

double pow10 (double x) noexcept
{
    if (isNaN (x))
        return x;
    if (x >= 308.26)
        return infinity;
    if (x <= -324.0)
        return 0.0;
    constexpr double L1 = 3.321928083896637;
    constexpr double L2 = 1.0990725384979695e-8;
    // Splits x into a high half of at most 26 bits and an exact rest. L1 is also that short, so xh
    // * L1 below is exact; L1 + L2 together are log2(10).
    const double xs = x * splitter;
    const double xh = xs - (xs - x);
    const double xl = x - xh;
    const double lo = (xl * L2 + xl * L1) + xh * L2;
    const double hi = xh * L1;
    const double s = lo + hi;
    // Recovers what rounding lost in s. A tiny error in the exponent grows into a visible relative
    // error for large results, so it is applied as the factor 2^e.
    const double e = (hi - s) + lo;
    return exp2 (s) * residueCorrection (e);
}

float toneHz (float percent) noexcept
{
    const float a = percent * 0.01f;
    if (a != a)
        return a;
    // 0.05^0 is exactly 1, so 0 % skips the logarithm path. For comparison, 50 % gives about
    // 0.2236 * 16000 = 3578 Hz and 100 % gives 800 Hz. The percentage is not clamped here.
    if (a == 0.0f)
        return 16000.0f;
    const double L = log2 (static_cast<double> (0.05f));
    const double ad = static_cast<double> (a);
    const double as = ad * splitter;
    const double ah = as - (as - ad);
    const double al = ad - ah;
    // Unlike L1 in pow10, this logarithm has a full-length significand, so both factors must be
    // split for the high product to be exact.
    const double ls = L * splitter;
    const double lh = ls - (ls - L);
    const double ll = L - lh;
    const double lo = (al * ll + al * lh) + ah * ll;
    const double hi = ah * lh;
    const double s = lo + hi;
    const double e = (hi - s) + lo;
    const float power = static_cast<float> (exp2 (s) * residueCorrection (e));
    return power * 16000.0f;
}
} // namespace fastmath
