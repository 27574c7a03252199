#include "processor/WeightedFit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using dunmere::FitItem;

std::vector<FitItem> curveOf (double c, double a, double s)
{
    std::vector<FitItem> items;
    for (double x = 0.0; x <= 2000.0; x += 100.0)
        items.push_back ({ true, c + 0.5 * std::log1p (a * x), x, s });
    return items;
}
} // namespace

TEST (WeightedFit, RecoversACurveOrClampsItsCurvature)
{
    const struct
    {
        double a, fittedA;
        bool covariance;
    } cases[] = {
        { 1.0e-3, 1.0e-3, true },  // inside the range: found, with its covariance
        { 0.02, 0.003, false },    // too curved: held at the top, only the offset's variance
    };
    for (const auto& k : cases)
    {
        const auto items = curveOf (-2.0, k.a, 1.0e-4);
        const auto fit = dunmere::weightedFit (items);
        ASSERT_TRUE (fit.valid) << k.a;
        // Four steps and the prior leave a small remainder.
        EXPECT_NEAR (fit.a, k.fittedA, 2.0e-5) << k.a;
        EXPECT_EQ (fit.hasCovariance, k.covariance) << k.a;
        if (k.covariance)
        {
            EXPECT_NEAR (fit.c, -2.0, 5.0e-3);
            EXPECT_GT (fit.covAA, 0.0);
            EXPECT_GT (fit.covCC, 0.0);
        }
        else
        {
            EXPECT_NEAR (fit.varianceC, 1.0 / (items.size() * 1.0e4), 1.0e-12);
        }
    }
}

TEST (WeightedFit, ThePriorHoldsTheCurvatureWhenTheDataSayLittle)
{
    // Two noisy points: the curvature stays near its prior mean.
    std::vector<FitItem> items { { true, 0.0, 0.0, 10.0 }, { true, 0.4, 1000.0, 10.0 } };
    const auto fit = dunmere::weightedFit (items);
    ASSERT_TRUE (fit.valid);
    EXPECT_NEAR (fit.a, 1.0e-4, 2.0e-5);
}

TEST (WeightedFit, WithoutWeightThereIsNoFit)
{
    EXPECT_FALSE (dunmere::weightedFit ({}).valid);
    EXPECT_FALSE (dunmere::weightedFit ({ { false, 1.0, 10.0, 1.0 }, { false, 2.0, 20.0, 1.0 } }).valid);
}
