/*
 * Fits a fundamental and a stiffness B to made-up string partials and checks that the values that
 * went in come out. Each record holds the squared partial number, the logarithm of its frequency
 * divided by that number, a variance and a use flag.
 */
#include "dsp/StringModelFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using namespace dsp;

std::vector<StringPartialRecord> partials (double f0, double B, int count, double variance, int firstK = 1)
{
    std::vector<StringPartialRecord> r;
    for (int k = firstK; k < firstK + count; ++k)
    {
        // Partials of a stiff string run sharp by sqrt (1 + B * k * k). A negative B needs B * k *
        // k above -1; -5e-4 at k = 10 gives -0.05.
        const double fk = k * f0 * std::sqrt (1.0 + B * k * k);
        r.push_back ({ (double) k * k, std::log (fk / k), variance, true });
    }
    return r;
}

TEST (StringModelFit, RecoversFundamentalAndStiffness)
{
    struct Case { double f0; double B; double expectedB; };
    const Case cases[] = {
        { 41.2, 2e-4, 2e-4 },
        { 329.6, 3e-5, 3e-5 },
        { 30.87, 0.01, stringMaxB }, // beyond the model's range: held at the limit
        { 110.0, -5e-4, 0.0 },       // flatter than harmonic: no negative stiffness
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "f0 " << c.f0 << " B " << c.B);
        const auto r = partials (c.f0, c.B, 10, 1e-10);
        const auto fit = fitStringModelWeighted (r.data(), (int) r.size());
        ASSERT_TRUE (fit.ok);
        EXPECT_NEAR (fit.B, c.expectedB, 1e-7);
        // Where B is held at a limit the fundamental shifts to make up for it, so it is compared
        // only when B is recovered.
        if (c.B == c.expectedB)
        {
            EXPECT_NEAR (fit.logF0, std::log (c.f0), 1e-7);
            // Partial 7 is asked for by its square, 49, and the result is per partial, hence the
            // factor 7.
            EXPECT_NEAR (std::exp (fit.predictLog (49.0)) * 7.0, 7.0 * c.f0 * std::sqrt (1.0 + c.B * 49.0), 1e-4);
        }
        EXPECT_GT (fit.varLogF0, 0.0);
        EXPECT_GE (fit.predictVariance (25.0), 0.0);
    }
}

TEST (StringModelFit, PriorCarriesASingleRecordAndUnusedRecordsAreIgnored)
{
    // A single record, partial 3, cannot tell pitch from stiffness, so B has to come from the
    // prior.
    auto r = partials (82.4, 1e-4, 1, 1e-8, 3);
    auto fit = fitStringModelWeighted (r.data(), 1);
    ASSERT_TRUE (fit.ok);
    EXPECT_NEAR (fit.B, stringPriorB, 1e-9);
    EXPECT_NEAR (fit.logF0, std::log (82.4), 1e-9);

    // A wild record marked unused changes nothing.
    r = partials (82.4, 1e-4, 8, 1e-9);
    const auto clean = fitStringModelWeighted (r.data(), (int) r.size());
    r.push_back ({ 81.0, std::log (3.0 * 82.4), 1e-9, false });
    fit = fitStringModelWeighted (r.data(), (int) r.size());
    EXPECT_DOUBLE_EQ (fit.logF0, clean.logF0);
    EXPECT_DOUBLE_EQ (fit.B, clean.B);

    // Four times the variance, twice the deviation.
    auto wide = partials (82.4, 1e-4, 8, 4e-9);
    const auto wideFit = fitStringModelWeighted (wide.data(), (int) wide.size());
    // The prior does not scale with the records, so the ratio is near 4, not exactly 4.
    EXPECT_NEAR (wideFit.varLogF0 / clean.varLogF0, 4.0, 0.5);

    // Null data, a zero count and a set without usable records must each report failure.
    EXPECT_FALSE (fitStringModelWeighted (nullptr, 3).ok);
    EXPECT_FALSE (fitStringModelWeighted (r.data(), 0).ok);
    for (auto& x : r)
        x.use = false;
    EXPECT_FALSE (fitStringModelWeighted (r.data(), (int) r.size()).ok);
}
} // namespace
