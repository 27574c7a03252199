/*
 * Holds the fastmath functions to three kinds of reference: exact results at special inputs,
 * distances in representable doubles at known values, and random sweeps against the C library. The
 * ulp distance suits results whose size varies widely, as with exp2 and pow10; absolute bounds
 * serve where results pass through zero, as with sin and the logarithms. The remaining tests aim
 * at places where range reduction or exponent handling changes case.
 */
#include "dsp/FastMath.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace
{
constexpr double inf = std::numeric_limits<double>::infinity();

// Distance in representable doubles (same-sign values).
std::int64_t ulps (double a, double b)
{
    // The bit patterns of same-sign doubles, read as integers, are in order of magnitude and
    // neighbours differ by 1, so the difference counts steps. Across signs the result would be
    // meaningless.
    const auto ia = std::bit_cast<std::int64_t> (a);
    const auto ib = std::bit_cast<std::int64_t> (b);
    return ia > ib ? ia - ib : ib - ia;
}

TEST (FastMath, ExactValuesAndSpecialCases)
{
    // The smallest positive double, 2^-1074.
    const double minSub = std::numeric_limits<double>::denorm_min();
    struct Case { const char* what; double got, want; };
    // The borders are tight. 2^-1075 is half the smallest subnormal, a tie that rounds to the even
    // value 0. 10^308.26 is about 1.82e308, just over the largest double at 1.798e308.
    const Case cases[] = {
        { "sin 0", fastmath::sin (0.0), 0.0 },
        { "log2 8", fastmath::log2 (8.0), 3.0 },
        { "log2 1", fastmath::log2 (1.0), 0.0 },
        { "log2 0", fastmath::log2 (0.0), -inf },
        { "log2 -0", fastmath::log2 (-0.0), -inf },
        { "log2 inf", fastmath::log2 (inf), inf },
        { "log2 smallest subnormal", fastmath::log2 (minSub), -1074.0 },
        { "log10 0", fastmath::log10 (0.0), -inf },
        { "exp2 1024", fastmath::exp2 (1024.0), inf },
        { "exp2 -1074", fastmath::exp2 (-1074.0), minSub },
        { "exp2 -1075", fastmath::exp2 (-1075.0), 0.0 },
        { "exp2 0", fastmath::exp2 (0.0), 1.0 },
        { "exp2 10", fastmath::exp2 (10.0), 1024.0 },
        { "pow10 308.26", fastmath::pow10 (308.26), inf },
        { "pow10 -324", fastmath::pow10 (-324.0), 0.0 },
        { "toneHz 0", fastmath::toneHz (0.0f), 16000.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.got, c.want) << c.what;

    // 16777216 is 2^24, where sin stops reducing its argument and returns NaN for either sign.
    const double nanCases[] = { fastmath::sin (16777216.0), fastmath::sin (-16777216.0), fastmath::sin (inf),
                                fastmath::sin (std::nan ("")), fastmath::cos (inf), fastmath::log2 (-1.0),
                                fastmath::log10 (-1e-300), fastmath::exp2 (std::nan ("")), fastmath::pow10 (std::nan ("")) };
    for (double v : nanCases)
        EXPECT_TRUE (std::isnan (v));
    EXPECT_TRUE (std::isnan (fastmath::toneHz (std::numeric_limits<float>::quiet_NaN())));
    // EXPECT_EQ treats -0 and 0 as equal, so the sign of an underflowed result needs its own
    // check.
    EXPECT_FALSE (std::signbit (fastmath::exp2 (-2000.0)));
}

TEST (FastMath, ReferenceValuesWithinOneUlp)
{
    struct Case { const char* what; double got, want; };
    const Case cases[] = {
        { "sin pi/2", fastmath::sin (1.5707963267948966), 1.0 },
        { "log10 1000", fastmath::log10 (1000.0), 3.0 },
        { "exp2 0.5", fastmath::exp2 (0.5), 1.4142135623730951 },
        { "pow10 2", fastmath::pow10 (2.0), 100.0 },
    };
    for (const auto& c : cases)
        EXPECT_LE (ulps (c.got, c.want), 1) << c.what << " = " << c.got;

    EXPECT_NEAR (fastmath::toneHz (100.0f), 800.0f, 800.0f * 4e-7f);
    // The tone curve is geometric: halfway between 16000 and 800 Hz lies sqrt(16000 * 800) =
    // 3577.7 Hz.
    EXPECT_NEAR (fastmath::toneHz (50.0f), 3577.7f, 0.05f);
    int q = -1;
    // The quadrant is counted modulo 4: -pi/2 is k = -1, reported as 3.
    fastmath::reduceHalfPi (-1.5707963267948966, q);
    EXPECT_EQ (q, 3);
}

TEST (FastMath, QuadrantReductionNearMultiplesOfHalfPi)
{
    // k rounds half away from zero, so x = (k + 0.5) pi/2 lands in the outer quadrant.
    int q = 0;
    // 2.5 rounds to k = 3, leaving r = -0.5 * pi/2 = -0.785. Rounding half to even would give k =
    // 2 and r = +0.785.
    const double r = fastmath::reduceHalfPi (2.5 * 1.5707963267948966, q);
    EXPECT_EQ (q, 3);
    EXPECT_NEAR (r, -0.7853981633974483, 1e-15);
    // Callers that reduce themselves get NaN from 2^24 up, as from sin.
    for (double x : { 16777216.0, -1e300, std::numeric_limits<double>::infinity(), std::nan ("") })
    {
        // A refused argument also sets q to 0, so a caller that picks its kernel by q still has a
        // valid index, and the NaN in r carries through.
        EXPECT_TRUE (std::isnan (fastmath::cosKernel (fastmath::reduceHalfPi (x, q)))) << x;
        EXPECT_EQ (q, 0);
    }
}

TEST (FastMath, SweepsAgainstTheCLibrary)
{
    // The fixed seed makes a failure repeatable.
    std::mt19937_64 rng (7);
    std::uniform_real_distribution<double> wide (-3000.0, 3000.0), small (-4.0, 4.0), expo (-1020.0, 1020.0),
        decades (-300.0, 300.0), logMant (-1000.0, 1000.0);
    for (int i = 0; i < 20000; ++i)
    {
        const double x = i % 2 ? wide (rng) : small (rng);
        // The bound grows with the argument, since the reduction error does: 4e-16 up to |x| = 1,
        // about 1.2e-12 at 3000.
        ASSERT_NEAR (fastmath::sin (x), std::sin (x), 4e-16 * std::max (1.0, std::abs (x))) << x;
        ASSERT_NEAR (fastmath::cos (x), std::cos (x), 4e-16 * std::max (1.0, std::abs (x))) << x;

        const double e = expo (rng);
        // Exponents within 1020 of zero keep the results normal, clear of overflow and subnormals.
        ASSERT_LE (ulps (fastmath::exp2 (e), std::exp2 (e)), 4) << e;
        const double d = decades (rng);
        ASSERT_LE (ulps (fastmath::pow10 (d), std::pow (10.0, d)), 8) << d;

        // The factor between 0.6 and 1.4 moves v around its power of two. Near v = 1 the logarithm
        // is close to 0, where the bound falls back to an absolute 4e-16.
        const double v = std::exp2 (logMant (rng)) * (1.0 + small (rng) * 0.1);
        ASSERT_NEAR (fastmath::log2 (v), std::log2 (v), 4e-16 * std::max (1.0, std::abs (std::log2 (v)))) << v;
        ASSERT_NEAR (fastmath::log10 (v), std::log10 (v), 4e-16 * std::max (1.0, std::abs (std::log10 (v)))) << v;
    }
}

TEST (FastMath, EdgesOfTheExponentRanges)
{
    // Just below 2^1024 the result is finite (rounding to n = 1024 must not give infinity).
    for (double x : { 1023.5, 1023.75, 1023.999 })
    {
        EXPECT_TRUE (std::isfinite (fastmath::exp2 (x))) << x;
        EXPECT_LE (ulps (fastmath::exp2 (x), std::exp2 (x)), 4) << x;
    }
    EXPECT_TRUE (std::isfinite (fastmath::pow10 (308.2)));
    EXPECT_NEAR (fastmath::pow10 (308.2) / std::pow (10.0, 308.2), 1.0, 1e-14);

    // log10 keeps decreasing from the smallest normal into the subnormals.
    const double minNormal = std::numeric_limits<double>::min();
    const double largestSub = std::nextafter (minNormal, 0.0);
    // Neighbouring doubles can have logarithms that round to the same value, so equality is
    // allowed here; a step of 0.1 percent, as below, must show.
    EXPECT_LE (fastmath::log10 (largestSub), fastmath::log10 (minNormal));
    EXPECT_LE (fastmath::log2 (largestSub), fastmath::log2 (minNormal));
    EXPECT_LT (fastmath::log10 (minNormal * 0.999), fastmath::log10 (minNormal));
    EXPECT_NEAR (fastmath::log10 (largestSub), std::log10 (largestSub), 1e-13);
}
} // namespace
