#include "rigplayer/CleanMatchFit.h"

#include "modelfiles/NeuralStage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

using namespace corvanel::rigplayer;

namespace
{
constexpr double pi = 3.14159265358979323846;

std::vector<std::complex<double>> synthetic(double rate, int lag, bool invert, double c1, double c2)
{
    std::vector<std::complex<double>> out;
    for (const double f : cleanMatchProbeFrequencies())
        out.push_back((invert ? -0.7 : 0.7) * std::polar(1.0, -2.0 * pi * f * lag / rate)
                      * CleanMatchObjective::allpass(f, c1, rate) * CleanMatchObjective::allpass(f, c2, rate));
    return out;
}

// A Linear model whose only tap, `gain`, sits `delay` samples back.
std::string delayModel(int delay, float gain, double rate)
{
    std::vector<float> weights((size_t) delay + 1, 0.0f);
    weights[(size_t) delay] = gain;
    nlohmann::json d = { { "version", "0.5.4" }, { "architecture", "Linear" },
                         { "config", { { "receptive_field", delay + 1 }, { "bias", false } } },
                         { "weights", weights }, { "sample_rate", rate } };
    return d.dump();
}
} // namespace

TEST(CleanMatchFit, RecoversLagPolarityAndAllpassCorners)
{
    struct Case
    {
        double rate;
        int lag;
        bool invert;
        double c1, c2;
    };
    // Corners at 0 stand for no allpass; two corners come back in rising order.
    const Case cases[] = { { 48000.0, 37, false, 0.0, 0.0 },   { 48000.0, 120, true, 0.0, 0.0 },
                           { 48000.0, 12, false, 150.0, 0.0 },  { 48000.0, 64, true, 90.0, 600.0 },
                           { 44100.0, 200, false, 0.0, 300.0 }, { 96000.0, 400, true, 120.0, 0.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, lag " << c.lag << ", corners " << c.c1 << "/" << c.c2);
        const auto outcome = fitCleanMatch(cleanMatchProbeFrequencies(), synthetic(c.rate, c.lag, c.invert, c.c1, c.c2),
                                           0, false, c.rate);
        ASSERT_TRUE(outcome.valid);
        const auto& m = outcome.match;
        EXPECT_EQ(m.sampleRate, c.rate);
        EXPECT_EQ(m.invert, c.invert);
        // Over 30..260 Hz an allpass with a high corner is nearly a delay, so lag and corners trade
        // against each other: what must hold is that the fitted alignment lines the responses up.
        const CleanMatchObjective truth(cleanMatchProbeFrequencies(), synthetic(c.rate, c.lag, c.invert, c.c1, c.c2),
                                        c.rate);
        const double score = truth.correlationOf(m.lagSamples, m.allpassHz1, m.allpassHz2);
        EXPECT_GT(std::abs(score), 0.999 * truth.count());
        EXPECT_EQ(score < 0.0, c.invert);
        if (c.c1 == 0.0 && c.c2 == 0.0)
        {
            EXPECT_EQ(m.lagSamples, c.lag);
            EXPECT_EQ(m.allpassHz1, 0.0);
            EXPECT_EQ(m.allpassHz2, 0.0);
        }
        else
            EXPECT_GT(m.allpassHz1, 0.0);
        if (m.allpassHz2 > 0.0)
            EXPECT_LT(m.allpassHz1, m.allpassHz2);
    }
}

TEST(CleanMatchFit, RefusesWhatCannotBeatTheBaseline)
{
    const auto& f = cleanMatchProbeFrequencies();
    EXPECT_FALSE(fitCleanMatch(f, std::vector<std::complex<double>>(f.size()), 0, false, 48000.0).valid);
    EXPECT_FALSE(fitCleanMatch({}, {}, 0, false, 48000.0).valid);
    // Already aligned with the known polarity: nothing to gain.
    EXPECT_FALSE(fitCleanMatch(f, synthetic(48000.0, 20, false, 0.0, 0.0), 20, false, 48000.0).valid);
    // The same responses with an inverted hint beat the signed baseline.
    EXPECT_TRUE(fitCleanMatch(f, synthetic(48000.0, 20, false, 0.0, 0.0), 20, true, 48000.0).valid);
    // A rate of 0 means 48 kHz.
    const auto outcome = fitCleanMatch(f, synthetic(48000.0, 50, false, 0.0, 0.0), 0, false, 0.0);
    EXPECT_TRUE(outcome.valid);
    EXPECT_EQ(outcome.match.sampleRate, 48000.0);
    EXPECT_EQ(outcome.match.lagSamples, 50);
}

TEST(CleanMatchFit, ProbesAModelStageAndFitsItsDelay)
{
    // At 44.1 kHz the stage resamples the 48 kHz model: the lag is the model's delay at the host
    // rate plus the stage's own latency.
    for (const double rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE(rate);
        corvanel::neural::NeuralStage stage;
        stage.prepare(rate, 512, 1);
        const auto model = delayModel(25, -0.5f, 48000.0);
        ASSERT_TRUE(stage.loadNow(model.data(), model.size(), 0.0f));

        std::vector<std::complex<double>> responses;
        probeResponse(responses, stage, cleanMatchProbeFrequencies(), 0.1, rate);
        ASSERT_EQ(responses.size(), cleanMatchProbeFrequencies().size());
        for (size_t k = 0; k < responses.size(); ++k)
            EXPECT_NEAR(std::abs(responses[k]), 0.5, 0.02) << cleanMatchProbeFrequencies()[k];

        const auto outcome = fitCleanMatch(cleanMatchProbeFrequencies(), responses, 0, false, rate);
        ASSERT_TRUE(outcome.valid);
        EXPECT_TRUE(outcome.match.invert);
        const double expected = 25.0 * rate / 48000.0 + stage.latencySamples();
        if (rate == 48000.0)
        {
            EXPECT_EQ(outcome.match.lagSamples, (int) expected);
            EXPECT_EQ(outcome.match.allpassHz1, 0.0);
        }
        else
        {
            // A fractional delay: the fit may trade a few samples for an allpass, but never does
            // worse than the nearest whole-sample lag.
            const CleanMatchObjective objective(cleanMatchProbeFrequencies(), responses, rate);
            const auto& m = outcome.match;
            EXPECT_GE(std::abs(objective.correlationOf(m.lagSamples, m.allpassHz1, m.allpassHz2)),
                      std::abs(objective.correlationOf((int) std::lround(expected), 0.0, 0.0)));
            EXPECT_NEAR(m.lagSamples, expected, 20.0);
        }
    }

    corvanel::neural::NeuralStage stage;
    std::vector<std::complex<double>> responses { { 1.0, 1.0 } };
    probeResponse(responses, stage, {}, 0.1, 48000.0);
    EXPECT_TRUE(responses.empty());
}
