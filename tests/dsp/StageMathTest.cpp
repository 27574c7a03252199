/*
 * Compares the stagemath kernels with exact values and with the standard library, including the
 * ends of their ranges.
 */
#include "dsp/StageMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (StageMath, SeriesKernelsHitTheirReferencePoints)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ (stagemath::sin (0.0), 0.0);
    // The tolerance is just above 2.22e-16, the spacing of doubles from 1 upwards.
    EXPECT_NEAR (stagemath::sin (1.5707963267948966), 1.0, 2.3e-16);
    EXPECT_NEAR (stagemath::cos (3.141592653589793), -1.0, 2.3e-16);
    // 16777216 is 2 to the power 24; an argument that large gives NaN instead of an imprecise
    // result.
    EXPECT_TRUE (std::isnan (stagemath::sin (16777216.0)));
    EXPECT_TRUE (std::isnan (stagemath::sin (inf)));
    for (double x = -20.0; x < 20.0; x += 0.37)
    {
        EXPECT_NEAR (stagemath::sin (x), std::sin (x), 1e-15) << x;
        EXPECT_NEAR (stagemath::cos (x), std::cos (x), 1e-15) << x;
    }

    EXPECT_EQ (stagemath::log2 (8.0), 3.0);
    EXPECT_EQ (stagemath::log2 (1.0), 0.0);
    EXPECT_TRUE (std::isnan (stagemath::log2 (-1.0)));
    EXPECT_EQ (stagemath::log2 (0.0), -inf);
    EXPECT_EQ (stagemath::log2 (std::numeric_limits<double>::denorm_min()), -1074.0);
    EXPECT_NEAR (stagemath::log2 (0.001), std::log2 (0.001), 1e-14);

    EXPECT_EQ (stagemath::exp2 (1024.0), inf);
    EXPECT_EQ (stagemath::exp2 (-1074.0), std::numeric_limits<double>::denorm_min());
    // Half the smallest subnormal has no double of its own and must become zero.
    EXPECT_EQ (stagemath::exp2 (-1075.0), 0.0);
    EXPECT_NEAR (stagemath::exp2 (0.5), std::sqrt (2.0), 2.3e-16);
    EXPECT_NEAR (stagemath::exp2 (-7.25), std::exp2 (-7.25), 1e-18);
}
