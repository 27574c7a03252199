/*
 * Computes sine, cosine, their inverses, exp, hypot and rounding from basic double arithmetic and
 * the bits of the numbers. The trigonometric functions and exp pick a range by the high word,
 * bring the argument to a small interval, evaluate a polynomial or ratio there, and put the pieces
 * back together. What rounding would lose is often carried in a second, small term, so brackets
 * and order matter: regrouping a sum that looks equal can change the last bits. The code needs
 * 64-bit IEEE doubles.
 */
#include "scene/SceneMath.h"

#include <cstdint>
#include <cstring>

namespace scene::smath
{
namespace
{
std::uint64_t bitsOf (double x) noexcept
{
    std::uint64_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

double fromBits (std::uint64_t b) noexcept
{
    double x;
    std::memcpy (&x, &b, sizeof x);
    return x;
}

// Words of the IEEE representation, high one signed as in the classic sources.
std::int32_t highWord (double x) noexcept { return static_cast<std::int32_t> (bitsOf (x) >> 32); }
std::uint32_t lowWord (double x) noexcept { return static_cast<std::uint32_t> (bitsOf (x)); }

double withWords (std::uint32_t hi, std::uint32_t lo) noexcept
{
    return fromBits ((static_cast<std::uint64_t> (hi) << 32) | lo);
}

// Leaves at most 21 significant bits, so the square of the result is exact.
double withLowZero (double x) noexcept { return fromBits (bitsOf (x) & 0xffffffff00000000ull); }

double constant (std::uint32_t hi, std::uint32_t lo) noexcept { return withWords (hi, lo); }

// Sine on [-pi/4, pi/4] of x + y (y the tail of the reduced argument); tailed says y is used.
double kernelSin (double x, double y, bool tailed) noexcept
{
    static const double S1 = constant (0xBFC55555, 0x55555549);
    static const double S2 = constant (0x3F811111, 0x1110F8A6);
    static const double S3 = constant (0xBF2A01A0, 0x19C161D5);
    static const double S4 = constant (0x3EC71DE3, 0x57B1FE7D);
    static const double S5 = constant (0xBE5AE5E6, 0x8A2B9CEB);
    static const double S6 = constant (0x3DE5D93A, 0x5ACFD57C);

    // Without the sign bit, high words order as integers just as the magnitudes do, so ranges are
    // tested on them throughout. 0x3e400000 has the exponent field 0x3e4 = 996, and 996 - 1023 =
    // -27.
    const std::int32_t ix = highWord (x) & 0x7fffffff;
    if (ix < 0x3e400000) // |x| < 2^-27
        if (static_cast<int> (x) == 0)
            return x;
    const double z = x * x;
    const double v = z * x;
    const double r = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
    if (! tailed)
        return x + v * (S1 + z * r);
    // Adding the tail y to the argument adds about y * (1 - z / 2) to the sine; that is where the
    // terms in y come from.
    return x - ((z * (0.5 * y - v * r) - y) - v * S1);
}

// Cosine on [-pi/4, pi/4] of x + y.
double kernelCos (double x, double y) noexcept
{
    static const double C1 = constant (0x3FA55555, 0x5555554C);
    static const double C2 = constant (0xBF56C16C, 0x16C15177);
    static const double C3 = constant (0x3EFA01A0, 0x19CB1590);
    static const double C4 = constant (0xBE927E4F, 0x809C52AD);
    static const double C5 = constant (0x3E21EE9E, 0xBDB4B1C4);
    static const double C6 = constant (0xBDA8FAE9, 0xBE8838D4);

    const std::int32_t ix = highWord (x) & 0x7fffffff;
    if (ix < 0x3e400000)
        if (static_cast<int> (x) == 0)
            return 1.0;
    const double z = x * x;
    const double r = z * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));
    if (ix < 0x3FD33333) // |x| < 0.3
        return 1.0 - (0.5 * z - (z * r - x * y));
    // Split 1 - z/2 so the large part is exact.
    const double qx = ix > 0x3fe90000 ? 0.28125 : withWords (static_cast<std::uint32_t> (ix - 0x00200000), 0);
    // qx is about |x| / 4 with an empty low word, so 1 - qx is exact. For x = 0.5 it is 0.125: hz
    // is 0, a is 0.875, and the small terms make up the rest of 0.8776.
    const double hz = 0.5 * z - qx;
    const double a = 1.0 - qx;
    return a - (hz - (z * r - x * y));
}

// High words of n * pi/2 for n = 1..32: arguments near them need the longer reduction.
constexpr std::int32_t npio2HighWords[32] = {
    0x3FF921FB, 0x400921FB, 0x4012D97C, 0x401921FB, 0x401F6A7A, 0x4022D97C, 0x4025FDBB, 0x402921FB,
    0x402C463A, 0x402F6A7A, 0x4031475C, 0x4032D97C, 0x40346B9C, 0x4035FDBB, 0x40378FDB, 0x403921FB,
    0x403AB41B, 0x403C463A, 0x403DD85A, 0x403F6A7A, 0x40407E4C, 0x4041475C, 0x4042106C, 0x4042D97C,
    0x4043A28C, 0x40446B9C, 0x404534AC, 0x4045FDBB, 0x4046C6CB, 0x40478FDB, 0x404858EB, 0x404921FB,
};

// x = n * pi/2 + (y0 + y1) for |x| up to 2^20 * pi/2; returns n. Callers hand larger
// arguments elsewhere.
int reduceHalfPi (double x, double& y0, double& y1) noexcept
{
    // pi / 2 is held in pieces whose low 21 or more bits are zero, so a piece times n, up to 2^20,
    // is exact. Each name ending in t holds what the pieces before it leave over.
    static const double invpio2 = constant (0x3FE45F30, 0x6DC9C883);
    static const double pio2_1 = constant (0x3FF921FB, 0x54400000);
    static const double pio2_1t = constant (0x3DD0B461, 0x1A626331);
    static const double pio2_2 = constant (0x3DD0B461, 0x1A600000);
    static const double pio2_2t = constant (0x3BA3198A, 0x2E037073);
    static const double pio2_3 = constant (0x3BA3198A, 0x2E000000);
    static const double pio2_3t = constant (0x397B839A, 0x252049C1);

    const std::int32_t hx = highWord (x);
    const std::int32_t ix = hx & 0x7fffffff;
    if (ix <= 0x3fe921fb) // |x| <= pi/4
    {
        y0 = x;
        y1 = 0;
        return 0;
    }
    if (ix < 0x4002d97c) // |x| < 3pi/4: n is +-1
    {
        if (hx > 0)
        {
            double z = x - pio2_1;
            // When the high word matches that of pi / 2, the subtraction cancels many leading
            // bits, and the first tail alone would be too coarse.
            if (ix != 0x3ff921fb)
            {
                y0 = z - pio2_1t;
                // y1 takes up what rounding dropped from y0, so the pair is more exact than one
                // double.
                y1 = (z - y0) - pio2_1t;
            }
            else // near pi/2: 33 more bits of pi/2
            {
                z -= pio2_2;
                y0 = z - pio2_2t;
                y1 = (z - y0) - pio2_2t;
            }
            return 1;
        }
        double z = x + pio2_1;
        if (ix != 0x3ff921fb)
        {
            y0 = z + pio2_1t;
            y1 = (z - y0) + pio2_1t;
        }
        else
        {
            z += pio2_2;
            y0 = z + pio2_2t;
            y1 = (z - y0) + pio2_2t;
        }
        return -1;
    }

    const double t0 = std::fabs (x);
    // Adding 0.5 before the cut picks the nearest multiple: 10 gives 6.37, so n = 6 and the
    // remainder is 10 - 6 * pi / 2 = 0.575.
    const int n = static_cast<int> (t0 * invpio2 + 0.5);
    const double fn = n;
    double r = t0 - fn * pio2_1;
    double w = fn * pio2_1t; // good to 85 bits
    // n is at least 1 here, which keeps the table index in range. From 32 on the table isn't asked
    // and the cancellation is measured instead.
    if (n < 32 && ix != npio2HighWords[n - 1])
    {
        y0 = r - w;
    }
    else
    {
        const std::int32_t j = ix >> 20;
        y0 = r - w;
        // The drop in exponent from x to y0 counts the leading bits lost to cancellation.
        std::int32_t i = j - ((highWord (y0) >> 20) & 0x7ff);
        if (i > 16) // cancellation: a second round, good to 118 bits
        {
            double t = r;
            w = fn * pio2_2;
            r = t - w;
            // (t - r) - w recovers the rounding error of r = t - w and folds it into the tail.
            w = fn * pio2_2t - ((t - r) - w);
            y0 = r - w;
            i = j - ((highWord (y0) >> 20) & 0x7ff);
            if (i > 49) // a third, good to 151 bits
            {
                t = r;
                w = fn * pio2_3;
                r = t - w;
                w = fn * pio2_3t - ((t - r) - w);
                y0 = r - w;
            }
        }
    }
    y1 = (r - y0) - w;
    // The work was done on |x|; the reduction is odd, so flipping n and both parts gives the
    // negative case.
    if (hx < 0)
    {
        y0 = -y0;
        y1 = -y1;
        return -n;
    }
    return n;
}

constexpr std::int32_t reducibleLimit = 0x413921fb; // high word of 2^20 * pi/2

// Rational approximation of (asin(sqrt z) - sqrt z) / (z sqrt z), shared by asin and acos.
double asinRatio (double z) noexcept
{
    static const double pS0 = constant (0x3FC55555, 0x55555555);
    static const double pS1 = constant (0xBFD4D612, 0x03EB6F7D);
    static const double pS2 = constant (0x3FC9C155, 0x0E884455);
    static const double pS3 = constant (0xBFA48228, 0xB5688F3B);
    static const double pS4 = constant (0x3F49EFE0, 0x7501B288);
    static const double pS5 = constant (0x3F023DE1, 0x0DFDF709);
    static const double qS1 = constant (0xC0033A27, 0x1C8A2D4B);
    static const double qS2 = constant (0x40002AE5, 0x9C598AC8);
    static const double qS3 = constant (0xBFE6066C, 0x1B8D0159);
    static const double qS4 = constant (0x3FB3B8C5, 0xB12E9282);
    // The callers keep z at 0.25 or below, the range this ratio is used on.
    const double p = z * (pS0 + z * (pS1 + z * (pS2 + z * (pS3 + z * (pS4 + z * pS5)))));
    const double q = 1.0 + z * (qS1 + z * (qS2 + z * (qS3 + z * qS4)));
    return p / q;
}

// Each Lo value continues its Hi value: adding it to the small terms restores bits of pi that one
// double can't hold.
const double pio2Hi = constant (0x3FF921FB, 0x54442D18);
const double pio2Lo = constant (0x3C91A626, 0x33145C07);
const double piHi = constant (0x400921FB, 0x54442D18);
const double pio4Hi = constant (0x3FE921FB, 0x54442D18);
} // namespace

double sin (double x) noexcept
{
    const std::int32_t ix = highWord (x) & 0x7fffffff;
    if (ix <= 0x3fe921fb)
        return kernelSin (x, 0.0, false);
    if (ix >= 0x7ff00000)
        return x - x; // NaN for infinities and NaN
    // Beyond the limit the reduction no longer holds, so the standard library takes over, and the
    // last bits may differ between platforms.
    if (ix > reducibleLimit)
        return std::sin (x);
    double y0, y1;
    const int n = reduceHalfPi (x, y0, y1);
    // n & 3 is the quarter turn, also for negative n (-1 & 3 = 3). For x = 10, n = 6 gives case 2:
    // -sin(0.575) = -0.544.
    switch (n & 3)
    {
        case 0: return kernelSin (y0, y1, true);
        case 1: return kernelCos (y0, y1);
        case 2: return -kernelSin (y0, y1, true);
        default: return -kernelCos (y0, y1);
    }
}

double cos (double x) noexcept
{
    const std::int32_t ix = highWord (x) & 0x7fffffff;
    if (ix <= 0x3fe921fb)
        return kernelCos (x, 0.0);
    if (ix >= 0x7ff00000)
        return x - x;
    if (ix > reducibleLimit)
        return std::cos (x);
    double y0, y1;
    const int n = reduceHalfPi (x, y0, y1);
    // A quarter turn ahead of sine: for x = 3, n = 2 and the remainder is -0.142, so case 2 gives
    // -cos(-0.142) = -0.990.
    switch (n & 3)
    {
        case 0: return kernelCos (y0, y1);
        case 1: return -kernelSin (y0, y1, true);
        case 2: return -kernelCos (y0, y1);
        default: return kernelSin (y0, y1, true);
    }
}

double asin (double x) noexcept
{
    const std::int32_t hx = highWord (x);
    const std::int32_t ix = hx & 0x7fffffff;
    if (ix >= 0x3ff00000) // |x| >= 1
    {
        // Exactly 1 or -1 gives plus or minus pi / 2; anything beyond gives NaN.
        if (((static_cast<std::uint32_t> (ix) - 0x3ff00000u) | lowWord (x)) == 0)
            return x * pio2Hi + x * pio2Lo;
        return (x - x) / (x - x);
    }
    if (ix < 0x3fe00000) // |x| < 0.5
    {
        if (ix < 0x3e400000) // |x| < 2^-27
            return x;
        return x + x * asinRatio (x * x);
    }
    // From 0.5 up it uses asin(x) = pi/2 - 2 asin(sqrt((1 - x) / 2)), which keeps the ratio's
    // argument small. For 0.8: t = 0.1, s = 0.316, and 1.571 - 2 * 0.322 = 0.927.
    const double w = 1.0 - std::fabs (x);
    const double t = w * 0.5;
    const double r = asinRatio (t);
    const double s = std::sqrt (t);
    double result;
    if (ix >= 0x3FEF3333) // |x| > 0.975
    {
        result = pio2Hi - (2.0 * (s + s * r) - pio2Lo);
    }
    else
    {
        const double sh = withLowZero (s);
        // sh * sh is exact, so c is the part of the true root that sh leaves out, including what
        // sqrt rounded off.
        const double c = (t - sh * sh) / (s + sh);
        const double p = 2.0 * s * r - (pio2Lo - 2.0 * c);
        const double q = pio4Hi - 2.0 * sh;
        result = pio4Hi - (p - q);
    }
    return hx > 0 ? result : -result;
}

double acos (double x) noexcept
{
    const std::int32_t hx = highWord (x);
    const std::int32_t ix = hx & 0x7fffffff;
    if (ix >= 0x3ff00000) // |x| >= 1
    {
        if (((static_cast<std::uint32_t> (ix) - 0x3ff00000u) | lowWord (x)) == 0)
            return hx > 0 ? 0.0 : piHi + 2.0 * pio2Lo;
        return (x - x) / (x - x);
    }
    if (ix < 0x3fe00000) // |x| < 0.5
    {
        if (ix <= 0x3c600000) // |x| < 2^-57
            return pio2Hi + pio2Lo;
        const double r = asinRatio (x * x);
        // acos(x) = pi/2 - asin(x), with the low part of pi joined to the small terms first.
        return pio2Hi - (x - (pio2Lo - x * r));
    }
    if (hx < 0) // x < -0.5
    {
        // acos(x) = pi - 2 asin(sqrt((1 + x) / 2)): for -0.8, z = 0.1 and 3.142 - 0.644 = 2.498.
        const double z = (1.0 + x) * 0.5;
        const double s = std::sqrt (z);
        const double w = asinRatio (z) * s - pio2Lo;
        return piHi - 2.0 * (s + w);
    }
    // x > 0.5
    const double z = (1.0 - x) * 0.5;
    const double s = std::sqrt (z);
    // Here the result can be near 0 and no pi is involved, so the root is split as in asin to keep
    // its full accuracy.
    const double df = withLowZero (s);
    const double c = (z - df * df) / (s + df);
    const double w = asinRatio (z) * s + c;
    return 2.0 * (df + w);
}

double atan (double x) noexcept
{
    static const double atanHi[4] = { constant (0x3FDDAC67, 0x0561BB4F), constant (0x3FE921FB, 0x54442D18),
                                      constant (0x3FEF730B, 0xD281F69B), constant (0x3FF921FB, 0x54442D18) };
    static const double atanLo[4] = { constant (0x3C7A2B7F, 0x222F65E2), constant (0x3C81A626, 0x33145C07),
                                      constant (0x3C700788, 0x7AF0CBBD), constant (0x3C91A626, 0x33145C07) };
    static const double aT[11] = {
        constant (0x3FD55555, 0x5555550D), constant (0xBFC99999, 0x9998EBC4), constant (0x3FC24924, 0x920083FF),
        constant (0xBFBC71C6, 0xFE231671), constant (0x3FB745CD, 0xC54C206E), constant (0xBFB3B0F2, 0xAF749A6D),
        constant (0x3FB10D66, 0xA0D03D51), constant (0xBFADDE2D, 0x52DEFD9A), constant (0x3FA97B4B, 0x24760DEB),
        constant (0xBFA2B444, 0x2C6A6C2F), constant (0x3F90AD3A, 0xE322DA11),
    };

    const std::int32_t hx = highWord (x);
    const std::int32_t ix = hx & 0x7fffffff;
    int id;
    if (ix >= 0x44100000) // |x| >= 2^66
    {
        if (ix > 0x7ff00000 || (ix == 0x7ff00000 && lowWord (x) != 0))
            return x + x; // NaN
        return hx > 0 ? atanHi[3] + atanLo[3] : -atanHi[3] - atanLo[3];
    }
    if (ix < 0x3fdc0000) // |x| < 0.4375
    {
        if (ix < 0x3e400000) // |x| < 2^-27
            return x;
        id = -1;
    }
    else
    {
        // Brings |x| nearer 0 with atan(x) = atan(c) + atan((x - c) / (1 + c x)), where c is 0.5,
        // 1, 1.5 or infinity. For 2, c = 1.5 gives 0.5 / 4 = 0.125, and 0.983 + 0.124 = 1.107. The
        // sign is put back at the end.
        x = std::fabs (x);
        if (ix < 0x3ff30000) // |x| < 1.1875
        {
            if (ix < 0x3fe60000) // 7/16 <= |x| < 11/16
            {
                id = 0;
                x = (2.0 * x - 1.0) / (2.0 + x);
            }
            else // 11/16 <= |x| < 19/16
            {
                id = 1;
                x = (x - 1.0) / (x + 1.0);
            }
        }
        else if (ix < 0x40038000) // |x| < 2.4375
        {
            id = 2;
            x = (x - 1.5) / (1.0 + 1.5 * x);
        }
        else // 2.4375 <= |x| < 2^66
        {
            id = 3;
            x = -1.0 / x;
        }
    }
    const double z = x * x;
    const double w = z * z;
    // Odd and even terms summed apart.
    const double s1 = z * (aT[0] + w * (aT[2] + w * (aT[4] + w * (aT[6] + w * (aT[8] + w * aT[10])))));
    const double s2 = w * (aT[1] + w * (aT[3] + w * (aT[5] + w * (aT[7] + w * aT[9]))));
    if (id < 0)
        return x - x * (s1 + s2);
    // The small terms are summed before the large angle, to lose the least in rounding.
    const double r = atanHi[id] - ((x * (s1 + s2) - atanLo[id]) - x);
    return hx < 0 ? -r : r;
}

double atan2 (double y, double x) noexcept
{
    static const double piLo = constant (0x3CA1A626, 0x33145C07);
    constexpr double tiny = 1.0e-300;

    const std::int32_t hx = highWord (x);
    const std::int32_t ix = hx & 0x7fffffff;
    const std::uint32_t lx = lowWord (x);
    const std::int32_t hy = highWord (y);
    const std::int32_t iy = hy & 0x7fffffff;
    const std::uint32_t ly = lowWord (y);

    if (std::isnan (x) || std::isnan (y))
        return x + y;
    if (((static_cast<std::uint32_t> (hx) - 0x3ff00000u) | lx) == 0) // x = 1
        return atan (y);
    // The sign bits are read rather than compared with 0, so -0.0 counts as negative: y = -0.0 and
    // x = -1 give m = 3 and the result -pi.
    const int m = ((hy >> 31) & 1) | ((hx >> 30) & 2); // 2 * sign(x) + sign(y)

    // Zeros and infinities go first, as 0 / 0 and infinity / infinity further down would give NaN.
    if ((static_cast<std::uint32_t> (iy) | ly) == 0) // y = 0
    {
        switch (m)
        {
            case 0:
            case 1: return y;
            // tiny vanishes in the rounding and only marks the result as inexact.
            case 2: return piHi + tiny;
            default: return -piHi - tiny;
        }
    }
    if ((static_cast<std::uint32_t> (ix) | lx) == 0) // x = 0
        return hy < 0 ? -pio2Hi - tiny : pio2Hi + tiny;
    if (ix == 0x7ff00000) // x infinite
    {
        if (iy == 0x7ff00000)
        {
            switch (m)
            {
                case 0: return pio4Hi + tiny;
                case 1: return -pio4Hi - tiny;
                case 2: return 3.0 * pio4Hi + tiny;
                default: return -3.0 * pio4Hi - tiny;
            }
        }
        switch (m)
        {
            case 0: return 0.0;
            case 1: return -0.0;
            case 2: return piHi + tiny;
            default: return -piHi - tiny;
        }
    }
    if (iy == 0x7ff00000) // y infinite
        return hy < 0 ? -pio2Hi - tiny : pio2Hi + tiny;

    const std::int32_t k = (iy - ix) >> 20;
    double z;
    int quadrant = m;
    if (k > 60) // |y / x| > 2^60
    {
        // At this steepness the sign of x no longer matters, so only y's sign bit is kept.
        z = pio2Hi + 0.5 * piLo;
        quadrant &= 1;
    }
    else if (hx < 0 && k < -60) // |y| / x < -2^60
        z = 0.0;
    else
        z = atan (std::fabs (y / x));
    switch (quadrant)
    {
        case 0: return z;
        case 1: return -z;
        // The left half plane mirrors the angle: y = 1 and x = -1 give pi - pi/4 = 3 pi/4, and y =
        // -1 gives the negative.
        case 2: return piHi - (z - piLo);
        default: return (z - piLo) - piHi;
    }
}

// Writes x as k ln2 + r with |r| at most about ln2 / 2, computes e^r by a ratio and scales it by
// 2^k. For x = 2, k = 3 and r = -0.0794: 0.9236 * 8 = 7.389.
double exp (double x) noexcept
{
    static const double ln2Hi[2] = { constant (0x3fe62e42, 0xfee00000), constant (0xbfe62e42, 0xfee00000) };
    static const double ln2Lo[2] = { constant (0x3dea39ef, 0x35793c76), constant (0xbdea39ef, 0x35793c76) };
    static const double invln2 = constant (0x3ff71547, 0x652b82fe);
    static const double P1 = constant (0x3FC55555, 0x5555553E);
    static const double P2 = constant (0xBF66C16C, 0x16BEBD93);
    static const double P3 = constant (0x3F11566A, 0xAF25DE2C);
    static const double P4 = constant (0xBEBBBD41, 0xC5D26BF1);
    static const double P5 = constant (0x3E663769, 0x72BEA4D0);
    static const double overflowAbove = constant (0x40862E42, 0xFEFA39EF);
    static const double underflowBelow = constant (0xc0874910, 0xD52D3051);
    static const double twoM1000 = constant (0x01700000, 0);
    constexpr double huge = 1.0e300;
    constexpr double e = 2.718281828459045; // the nearest double to e

    const std::int32_t hxSigned = highWord (x);
    const int xsb = (hxSigned >> 31) & 1;
    const std::int32_t hx = hxSigned & 0x7fffffff;

    if (hx >= 0x40862E42) // |x| >= 709.78
    {
        if (hx >= 0x7ff00000)
        {
            if (((hx & 0xfffff) | static_cast<std::int32_t> (lowWord (x))) != 0)
                return x + x; // NaN
            return xsb == 0 ? x : 0.0;
        }
        // The high word test above is coarse, so the exact limits are checked here; huge * huge
        // overflows to infinity.
        if (x > overflowAbove)
            return huge * huge;
        if (x < underflowBelow)
            return twoM1000 * twoM1000;
    }

    double hi = 0, lo = 0;
    int k = 0;
    if (hx > 0x3fd62e42) // |x| > ln2 / 2
    {
        if (hx < 0x3FF0A2B2) // |x| < 1.5 ln2
        {
            // The reduction below gets the last bit of e wrong.
            if (x == 1.0)
                return e;
            hi = x - ln2Hi[xsb];
            lo = ln2Lo[xsb];
            k = 1 - xsb - xsb;
        }
        else
        {
            // The cast cuts toward zero, so half is added with the sign of x to reach the nearest
            // integer.
            k = static_cast<int> (invln2 * x + (xsb != 0 ? -0.5 : 0.5));
            const double t = k;
            hi = x - t * ln2Hi[0]; // exact
            lo = t * ln2Lo[0];
        }
        x = hi - lo;
    }
    else if (hx < 0x3e300000) // |x| < 2^-28
    {
        return 1.0 + x;
    }

    const double t = x * x;
    const double c = x - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
    if (k == 0)
        return 1.0 - ((x * c) / (c - 2.0) - x);
    const double y = 1.0 - ((lo - (x * c) / (2.0 - c)) - hi);
    const std::uint64_t yb = bitsOf (y);
    // Adding k to the exponent field multiplies by 2^k; a negative k works through unsigned
    // wraparound.
    if (k >= -1021)
        return fromBits (yb + (static_cast<std::uint64_t> (static_cast<std::int64_t> (k)) << 52));
    // The result may be subnormal, which the exponent field can't express by adding k. It is built
    // 2^1000 too large, and the final product brings it down with proper rounding.
    return fromBits (yb + (static_cast<std::uint64_t> (static_cast<std::int64_t> (k + 1000)) << 52)) * twoM1000;
}

namespace
{
// Divides by the largest magnitude so squares can't overflow: 3e200 and 4e200 give sqrt(0.5625 +
// 1) * 4e200 = 5e200, though 9e400 doesn't fit a double.
template <int N>
double hypotOf (const double (&values)[N]) noexcept
{
    double largest = 0;
    bool anyNaN = false;
    double magnitudes[N];
    for (int i = 0; i < N; ++i)
    {
        magnitudes[i] = std::fabs (values[i]);
        if (magnitudes[i] != magnitudes[i])
            anyNaN = true;
        else if (magnitudes[i] > largest)
            largest = magnitudes[i];
    }
    // Infinity wins over NaN, so it is tested first.
    if (largest == std::numeric_limits<double>::infinity())
        return largest;
    if (anyNaN)
        return std::numeric_limits<double>::quiet_NaN();
    // Avoids 0 / 0 in the scaling.
    if (largest == 0)
        return 0.0;
    double sum = 0, compensation = 0;
    for (int i = 0; i < N; ++i)
    {
        const double n = magnitudes[i] / largest;
        const double summand = n * n - compensation;
        const double preliminary = sum + summand;
        // Kahan summation: in exact arithmetic this is 0, in practice it is the error rounding put
        // into sum, taken off the next summand. Simplifying it as algebra would remove the
        // correction.
        compensation = (preliminary - sum) - summand;
        sum = preliminary;
    }
    return std::sqrt (sum) * largest;
}
} // namespace

double hypot (double a, double b) noexcept
{
    const double v[2] = { a, b };
    return hypotOf (v);
}

double hypot (double a, double b, double c) noexcept
{
    const double v[3] = { a, b, c };
    return hypotOf (v);
}

double round (double x) noexcept
{
    if (! std::isfinite (x))
        return x;
    double r = std::ceil (x);
    // Halves go up, toward positive infinity: 2.5 gives 3 and -2.5 gives -2. For 2.4, ceil gives 3
    // and 3 - 0.5 > 2.4, so it drops to 2.
    if (r - 0.5 > x)
        r -= 1.0;
    // ceil keeps -0 for (-1, -0]; a result of 0 from below stays -0.
    if (r == 0 && std::signbit (x))
        return -0.0;
    return r;
}
} // namespace scene::smath
