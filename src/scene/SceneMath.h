#pragma once

#include <cmath>
#include <limits>

// The scene's own elementary functions. The flight, the traffic and every procedural choice
// of the scene use these instead of the platform's, so that a scene runs to the same bits on
// every machine and in every build. They follow the classic fdlibm algorithms (as the common
// JavaScript engines do) and the JavaScript definitions of hypot and round.
//
// Bit-exactness also needs the compiler not to fuse a*b+c into one rounding: the scene
// library and everything that links it are built with -ffp-contract=off.
namespace scene::smath
{
// fdlibm sine and cosine; arguments beyond about 1.65e6 in magnitude go to the platform.
double sin (double x) noexcept;
double cos (double x) noexcept;
// fdlibm arc sine and arc cosine: NaN outside -1..1.
double asin (double x) noexcept;
double acos (double x) noexcept;
// fdlibm arc tangent and two-argument arc tangent, with its signed-zero and infinity cases.
double atan (double x) noexcept;
double atan2 (double y, double x) noexcept;
// fdlibm exponential; exp(1) is e exactly.
double exp (double x) noexcept;

// JavaScript's Math.hypot: scaled by the largest magnitude, compensated sum of squares.
// An infinity wins over NaN, and NaN over everything else.
double hypot (double a, double b) noexcept;
double hypot (double a, double b, double c) noexcept;

// JavaScript's Math.round: the nearest integer, halves toward +infinity, -0 kept for
// arguments in [-0.5, -0].
double round (double x) noexcept;

// Minimum, maximum and clamp that give NaN when any operand is NaN (and, as JavaScript's
// Math.min and Math.max, -0 below +0).
inline double min (double a, double b) noexcept
{
    if (a != a || b != b)
        return std::numeric_limits<double>::quiet_NaN();
    if (a == b)
        return std::signbit (a) ? a : b;
    return a < b ? a : b;
}

inline double max (double a, double b) noexcept
{
    if (a != a || b != b)
        return std::numeric_limits<double>::quiet_NaN();
    if (a == b)
        return std::signbit (a) ? b : a;
    return a > b ? a : b;
}

// max(v, lo), then min with hi.
inline double clamp (double v, double lo, double hi) noexcept { return min (max (v, lo), hi); }

// JavaScript's Math.sign: -1, +1, or the argument itself for zeros and NaN.
inline double sign (double x) noexcept { return x > 0 ? 1.0 : (x < 0 ? -1.0 : x); }
} // namespace scene::smath
