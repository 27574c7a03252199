#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

// Elementary functions for the landscape's pixel-deciding arithmetic. They use only IEEE
// additions, multiplications, divisions and square roots (the classic fdlibm reductions and
// polynomials), so a frame comes out bit for bit the same whatever libm, inlining or constant
// folding a build happens to use. The file that includes them is compiled without
// floating-point contraction.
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
inline double withLowWordZero (double x) { return fromWords (highWord (x), 0); }

inline double kernelSin (double x, double y, bool tail)
{
    constexpr double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
                     S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
                     S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
    if ((highWord (x) & 0x7fffffffu) < 0x3e400000u)
        return x;
    const double z = x * x;
    const double v = z * x;
    const double r = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
    if (! tail)
        return x + v * (S1 + z * r);
    return x - ((z * (0.5 * y - v * r) - y) - v * S1);
}

inline double kernelCos (double x, double y)
{
    constexpr double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03,
                     C3 = 2.48015872894767294178e-05, C4 = -2.75573143513906633035e-07,
                     C5 = 2.08757232129817482790e-09, C6 = -1.13596475577881948265e-11;
    const std::uint32_t ix = highWord (x) & 0x7fffffffu;
    if (ix < 0x3e400000u)
        return 1.0;
    const double z = x * x;
    const double r = z * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));
    if (ix < 0x3FD33333u)
        return 1.0 - (0.5 * z - (z * r - x * y));
    const double qx = ix > 0x3fe90000u ? 0.28125 : fromWords (ix - 0x00200000u, 0);
    const double hz = 0.5 * z - qx;
    const double a = 1.0 - qx;
    return a - (hz - (z * r - x * y));
}

// x = n pi/2 + (y0 + y1) for |x| up to about 1.6e6; answers n.
inline int reduceHalfPi (double x, double& y0, double& y1)
{
    constexpr double invpio2 = 6.36619772367581382433e-01;
    constexpr double pio2_1 = 1.57079632673412561417e+00, pio2_1t = 6.07710050650619224932e-11;
    constexpr double pio2_2 = 6.07710050630396597660e-11, pio2_2t = 2.02226624879595063154e-21;
    constexpr double pio2_3 = 2.02226624871116645580e-21, pio2_3t = 8.47842766036889956997e-32;
    const double t = std::fabs (x);
    const int n = static_cast<int> (t * invpio2 + 0.5);
    const double fn = n;
    double r = t - fn * pio2_1;
    double w = fn * pio2_1t;
    const int j = static_cast<int> ((highWord (t) >> 20) & 0x7ff);
    y0 = r - w;
    int i = j - static_cast<int> ((highWord (y0) >> 20) & 0x7ff);
    if (i > 16)
    {
        double tt = r;
        w = fn * pio2_2;
        r = tt - w;
        w = fn * pio2_2t - ((tt - r) - w);
        y0 = r - w;
        i = j - static_cast<int> ((highWord (y0) >> 20) & 0x7ff);
        if (i > 49)
        {
            tt = r;
            w = fn * pio2_3;
            r = tt - w;
            w = fn * pio2_3t - ((tt - r) - w);
            y0 = r - w;
        }
    }
    y1 = (r - y0) - w;
    if (x < 0)
    {
        y0 = -y0;
        y1 = -y1;
        return -n;
    }
    return n;
}

inline double polyAsin (double t)
{
    constexpr double pS0 = 1.66666666666666657415e-01, pS1 = -3.25565818622400915405e-01,
                     pS2 = 2.01212532134862925881e-01, pS3 = -4.00555345006794114027e-02,
                     pS4 = 7.91534994289814532176e-04, pS5 = 3.47933107596021167570e-05;
    constexpr double qS1 = -2.40339491173441421878e+00, qS2 = 2.02094576023350569471e+00,
                     qS3 = -6.88283971605453293030e-01, qS4 = 7.70381505559019352791e-02;
    const double p = t * (pS0 + t * (pS1 + t * (pS2 + t * (pS3 + t * (pS4 + t * pS5)))));
    const double q = 1.0 + t * (qS1 + t * (qS2 + t * (qS3 + t * qS4)));
    return p / q;
}
} // namespace detail

inline double sin (double x)
{
    const double ax = std::fabs (x);
    if (! (ax <= 1647099.0))
        return std::sin (x); // never reached by the landscape; also carries NaN and infinity
    if (ax <= 0.785398163397448279)
        return detail::kernelSin (x, 0.0, false);
    double y0, y1;
    switch (detail::reduceHalfPi (x, y0, y1) & 3)
    {
        case 0: return detail::kernelSin (y0, y1, true);
        case 1: return detail::kernelCos (y0, y1);
        case 2: return -detail::kernelSin (y0, y1, true);
        default: return -detail::kernelCos (y0, y1);
    }
}

inline double cos (double x)
{
    const double ax = std::fabs (x);
    if (! (ax <= 1647099.0))
        return std::cos (x);
    if (ax <= 0.785398163397448279)
        return detail::kernelCos (x, 0.0);
    double y0, y1;
    switch (detail::reduceHalfPi (x, y0, y1) & 3)
    {
        case 0: return detail::kernelCos (y0, y1);
        case 1: return -detail::kernelSin (y0, y1, true);
        case 2: return -detail::kernelCos (y0, y1);
        default: return detail::kernelSin (y0, y1, true);
    }
}

inline double asin (double x)
{
    constexpr double pio2_hi = 1.57079632679489655800e+00, pio2_lo = 6.12323399573676603587e-17,
                     pio4_hi = 7.85398163397448278999e-01;
    const std::uint32_t ix = detail::highWord (x) & 0x7fffffffu;
    if (ix >= 0x3ff00000u)
    {
        if (((ix - 0x3ff00000u) | detail::lowWord (x)) == 0)
            return x * pio2_hi + x * pio2_lo;
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (ix < 0x3fe00000u)
    {
        if (ix < 0x3e400000u)
            return x;
        return x + x * detail::polyAsin (x * x);
    }
    const double w = 1.0 - std::fabs (x);
    const double t = w * 0.5;
    const double pq = detail::polyAsin (t);
    const double s = std::sqrt (t);
    double result;
    if (ix >= 0x3FEF3333u)
    {
        result = pio2_hi - (2.0 * (s + s * pq) - pio2_lo);
    }
    else
    {
        const double ws = detail::withLowWordZero (s);
        const double c = (t - ws * ws) / (s + ws);
        const double p = 2.0 * s * pq - (pio2_lo - 2.0 * c);
        const double q = pio4_hi - 2.0 * ws;
        result = pio4_hi - (p - q);
    }
    return x > 0 ? result : -result;
}

inline double exp (double x)
{
    constexpr double ln2HI = 6.93147180369123816490e-01, ln2LO = 1.90821492927058770002e-10,
                     invln2 = 1.44269504088896338700e+00;
    constexpr double P1 = 1.66666666666666019037e-01, P2 = -2.77777777770155933842e-03,
                     P3 = 6.61375632143793436117e-05, P4 = -1.65339022054652515390e-06,
                     P5 = 4.13813679705723846039e-08;
    if (x != x)
        return x;
    if (x > 7.09782712893383973096e+02)
        return std::numeric_limits<double>::infinity();
    if (x < -7.45133219101941108420e+02)
        return 0.0;
    const std::uint32_t hx = detail::highWord (x) & 0x7fffffffu;
    const bool negative = x < 0;
    double hi = 0, lo = 0;
    int k = 0;
    if (hx > 0x3fd62e42u)
    {
        if (hx < 0x3FF0A2B2u)
        {
            if (x == 1.0)
                return 2.718281828459045; // the reduction below would miss e by its last bit
            hi = negative ? x + ln2HI : x - ln2HI;
            lo = negative ? -ln2LO : ln2LO;
            k = negative ? -1 : 1;
        }
        else
        {
            k = static_cast<int> (invln2 * x + (negative ? -0.5 : 0.5));
            const double t = k;
            hi = x - t * ln2HI;
            lo = t * ln2LO;
        }
        x = hi - lo;
    }
    else if (hx < 0x3e300000u)
    {
        return 1.0 + x;
    }
    const double t = x * x;
    const double c = x - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
    if (k == 0)
        return 1.0 - ((x * c) / (c - 2.0) - x);
    double y = 1.0 - ((lo - (x * c) / (2.0 - c)) - hi);
    if (k >= -1021)
        return detail::fromWords (detail::highWord (y) + (static_cast<std::uint32_t> (k) << 20), detail::lowWord (y));
    y = detail::fromWords (detail::highWord (y) + (static_cast<std::uint32_t> (k + 1000) << 20), detail::lowWord (y));
    return y * 9.33263618503218878990e-302; // 2^-1000
}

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
    return exp (y * log (x));
}

// The larger magnitude scales the sum of squares, so large values cannot overflow it.
inline double hypot (double a, double b)
{
    a = std::fabs (a);
    b = std::fabs (b);
    if (a == std::numeric_limits<double>::infinity() || b == std::numeric_limits<double>::infinity())
        return std::numeric_limits<double>::infinity();
    if (a != a || b != b)
        return std::numeric_limits<double>::quiet_NaN();
    const double m = a > b ? a : b;
    if (m == 0.0)
        return 0.0;
    const double ra = a / m, rb = b / m;
    return m * std::sqrt (ra * ra + rb * rb);
}
} // namespace dunmere::brisel::landmath
