/*
 * Checks the phaser, the analyser's snapshot buffer, the crossover and two small render helpers by
 * feeding them made-up signals. The phaser is tried with refused calls and out-of-range settings,
 * and then against PlainPhaser, a model of the same formulas. That model keeps its own filter
 * states, phase and eased settings, so it has to be given the same blocks in the same order as the
 * stage under test. The other tests use ramps, sines and single values whose results can be worked
 * out by hand.
 */
#include "processor/FilterHelpers.h"
#include "processor/RenderKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace dunmere;

// A refused call must change neither samples nor phase. A length of zero is a valid call that has
// nothing to do.
TEST (Phaser, RefusesBadCallsAndLeavesBuffersAlone)
{
    PhaserStage phaser;
    phaser.prepare (48000.0);
    PhaserParameters raw;
    phaser.reset (raw);
    float a[4] = { 1, 2, 3, 4 }, b[4] = { 1, 2, 3, 4 }, c[4] = { 1, 2, 3, 4 };
    float* three[3] = { a, b, c };
    EXPECT_FALSE (phaser.process (three, 3, 4, raw));
    EXPECT_FALSE (phaser.process (three, 2, -1, raw));
    float* holes[2] = { a, nullptr };
    EXPECT_FALSE (phaser.process (holes, 2, 4, raw));
    EXPECT_TRUE (phaser.process (three, 2, 0, raw));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (a[i], (float) (i + 1));
    EXPECT_EQ (phaser.getPhase(), 0.0);
}

TEST (Phaser, SettingsAreClampedAndFeedbackEasesAtHighMix)
{
    PhaserParameters raw;
    // Non-finite values fall to the low end: a NaN mix becomes 0 and an infinite rate 0.05 Hz, not
    // the fastest rate. Finite ones are clamped, so depth 3 gives 1 and feedback 0.9 gives 0.5.
    raw.mix = std::numeric_limits<float>::quiet_NaN();
    raw.rate = std::numeric_limits<float>::infinity();
    raw.depth = 3.0f;
    raw.feedback = 0.9f;
    raw.stages = 5;
    const auto s = PhaserSettings::fromParameters (raw);
    EXPECT_EQ (s.mix, 0.0);
    EXPECT_DOUBLE_EQ (s.rateHz, 0.05);
    EXPECT_EQ (s.depth, 1.0);
    EXPECT_EQ (s.feedback, 0.5);
    EXPECT_EQ (s.sixStages, 0.0);

    PhaserStage phaser;
    phaser.prepare (48000.0);
    raw = {};
    raw.mix = 1.0f;
    raw.feedback = 0.5f;
    phaser.reset (raw);
    // At full mix the cap is 1 / (2 * 1 + 1) = 1/3, which is below the 0.5 asked for.
    EXPECT_NEAR (phaser.feedbackInUse(), 1.0 / 3.0, 1e-12);
}

TEST (Phaser, DryAtNoMixAndBoundedWhenWet)
{
    for (float mix : { 0.0f, 1.0f })
    {
        PhaserStage phaser;
        phaser.prepare (44100.0);
        PhaserParameters raw;
        raw.mix = mix;
        raw.feedback = 0.5f;
        raw.stages = 6;
        raw.rate = 8.0f;
        phaser.reset (raw);
        std::vector<float> left (4096), right (4096);
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = (float) std::sin (0.05 * (double) i);
        const auto input = left;
        float* ch[2] = { left.data(), right.data() };
        ASSERT_TRUE (phaser.process (ch, 2, 4096, raw));
        float peak = 0.0f;
        for (size_t i = 0; i < left.size(); ++i)
        {
            if (mix == 0.0f)
                ASSERT_FLOAT_EQ (left[i], input[i]);
            peak = std::max (peak, std::fabs (left[i]));
        }
        EXPECT_LT (peak, 4.0f);
        // The sweep advances at zero mix too. 8 Hz over 4096 samples is 8 * 4096 / 44100, about
        // 0.74 of a turn.
        EXPECT_GT (phaser.getPhase(), 0.0);
    }
}

namespace
{
// The phaser's formulas sample by sample with the C library's sin, exp2 and tan.
struct PlainPhaser
{
    // Phase is counted in turns, from 0 up to 1. A smoothing factor is the share of the distance
    // to the target left after one sample, so 0 jumps straight there.
    double rate = 48000.0, smoothing = 0.0, rateSmoothing = 0.0, phase = 0.0;
    // One state per channel and allpass stage. States, phase and cur live on between calls, so a
    // signal can be split into blocks.
    double s[2][6] {};
    PhaserSettings cur;

    void run (float* const* ch, int channels, int n, const PhaserParameters& raw)
    {
        const auto t = PhaserSettings::fromParameters (raw);
        // Snaps within 1e-9, so a setting lands exactly on its target and stops creeping towards
        // it.
        const auto ease = [] (double& c, double target, double f) {
            c = target + (c - target) * f;
            if (std::fabs (c - target) <= 1.0e-9)
                c = target;
        };
        for (int i = 0; i < n; ++i)
        {
            ease (cur.mix, t.mix, smoothing);
            ease (cur.depth, t.depth, smoothing);
            ease (cur.feedback, t.feedback, smoothing);
            ease (cur.sixStages, t.sixStages, smoothing);
            ease (cur.rateHz, t.rateHz, rateSmoothing);
            // Above half mix the feedback is capped at 1 / (2 * mix + 1). At mix 0.5 that is 0.5,
            // the highest feedback the settings allow, so the cap comes in without a jump. At mix
            // 0.8 it is about 0.385 and overrides a feedback of 0.45.
            const double fb = cur.mix > 0.5 ? std::min (1.0 / (2.0 * cur.mix + 1.0), cur.feedback) : cur.feedback;
            const double b = cur.sixStages;
            for (int j = 0; j < channels; ++j)
            {
                // The second channel sweeps a quarter turn ahead of the first.
                double p = phase + (j == 1 ? 0.25 : 0.0);
                p -= std::floor (p);
                const double lfo = std::sin (6.283185307179586 * p);
                // Full depth sweeps 200 to 2500 Hz around 707.1 Hz: 707.1 * sqrt (12.5) = 2500.
                // The 0.45 limit keeps tan away from its pole at half the sample rate.
                const double cutoff = std::min (707.1067811865476 * std::exp2 (lfo * cur.depth * std::log2 (12.5) / 2.0),
                                                0.45 * rate);
                const double G = std::tan (3.141592653589793 * cutoff / rate), H = G / (1.0 + G);
                // An allpass stage gives 2 * lp - in, which works out as P * in + Q * s.
                const double P = 2.0 * H - 1.0, Q = 2.0 * (1.0 - H);
                // Runs the chain with zero input, leaving what the stored states alone add after
                // six stages and after four.
                double S = 0.0, S4 = 0.0;
                for (int k = 0; k < 6; ++k)
                {
                    S = P * S + Q * s[j][k];
                    if (k == 3)
                        S4 = S;
                }
                const double x = ch[j][i];
                // The feedback has no sample of delay, so u = x + fb * output is solved for u
                // directly. |P| is below 1 and fb at most 0.5, which keeps the divisor at 0.5 or
                // more.
                const double u = ((b * S + (1 - b) * S4) * fb + x) / (1 - (b * std::pow (P, 6) + (1 - b) * std::pow (P, 4)) * fb);
                double in = u, y4 = 0.0;
                for (int k = 0; k < 6; ++k)
                {
                    const double v = (in - s[j][k]) * H, lp = s[j][k] + v;
                    s[j][k] = lp + v;
                    in = 2.0 * lp - in;
                    if (k == 3)
                        y4 = in;
                }
                ch[j][i] = (float) (x + cur.mix * ((1 + fb) * ((1 - b) * y4 + b * in) - x));
            }
            // Advances once the channels are done, so they share one phase within a sample.
            phase += cur.rateHz / rate;
            phase -= std::floor (phase);
        }
    }
};
} // namespace

// Sweeps, stage blends and odd block lengths against the formulas computed the plain way.
TEST (Phaser, FollowsThePlainFormulasSampleBySample)
{
    for (double rate : { 44100.0, 8000.0 })
        for (int channels : { 1, 2 })
        {
            PhaserStage phaser;
            phaser.prepare (rate);
            PlainPhaser plain;
            plain.rate = rate;
            // A time constant of 20 ms, and 50 ms for the rate. At 44100 Hz the first is 882
            // samples, a factor of about 0.99887.
            plain.smoothing = std::exp (-1.0 / (rate * 0.02));
            plain.rateSmoothing = std::exp (-1.0 / (rate * 0.05));
            PhaserParameters raw;
            raw.mix = 0.8f;
            raw.depth = 1.0f;
            raw.feedback = 0.45f;
            raw.rate = 7.5f;
            phaser.reset (raw);
            plain.cur = PhaserSettings::fromParameters (raw);
            std::vector<float> a[2], b[2];
            int done = 0;
            for (int block : { 1, 7, 64, 333, 1000, 65, 3000 })
            {
                raw.stages = done > 1500 ? 6 : 4;
                raw.mix = done > 3000 ? 0.3f : 0.8f;
                for (int c = 0; c < 2; ++c)
                {
                    a[c].resize ((size_t) block);
                    for (int i = 0; i < block; ++i)
                        a[c][(size_t) i] = (float) std::sin (0.031 * (done + i) * (c + 1)) * 0.7f;
                    b[c] = a[c];
                }
                float* pa[2] = { a[0].data(), a[1].data() };
                float* pb[2] = { b[0].data(), b[1].data() };
                ASSERT_TRUE (phaser.process (pa, channels, block, raw));
                plain.run (pb, channels, block, raw);
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < block; ++i)
                        ASSERT_NEAR (a[c][(size_t) i], b[c][(size_t) i], 2e-6)
                            << rate << " Hz, " << channels << " channels, sample " << done + i;
                done += block;
            }
        }
}

TEST (AnalyserStream, SnapshotsTheNewestSamplesOldestFirstOncePerHop)
{
    auto stream = std::make_unique<AnalyserStream>();
    std::vector<float> ramp (20000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) i;
    // Each value in the ramp equals its position, which shows where a sample came from. Order 11
    // asks for 2^11 = 2048 samples and only 1000 are there.
    stream->push (ramp.data(), 1000);
    stream->takeSnapshot (11, 100);
    EXPECT_EQ (stream->snapshotReady.load(), 0) << "fewer samples than the length were written";

    stream->push (ramp.data() + 1000, 19000);
    stream->takeSnapshot (20, 100);  // clamped to 14
    ASSERT_EQ (stream->snapshotReady.load(), 1);
    EXPECT_EQ (stream->snapshotLength, 16384);
    // Of 20000 samples pushed, the newest 2^14 = 16384 start at 3616 and end at 19999.
    EXPECT_EQ (stream->snapshot[0], 20000.0f - 16384.0f);
    EXPECT_EQ (stream->snapshot[16383], 19999.0f);

    stream->snapshotReady.store (0);
    stream->push (ramp.data(), 50);
    stream->takeSnapshot (14, 100);
    EXPECT_EQ (stream->snapshotReady.load(), 0) << "within one hop";
    // The call that came too early doesn't restart the count: these 50 samples complete the hop of
    // 100.
    stream->push (ramp.data(), 50);
    stream->takeSnapshot (14, 100);
    EXPECT_EQ (stream->snapshotReady.load(), 1);
    EXPECT_EQ (stream->snapshotNewSamples, 100);
}

// The low band is filters 0 and 1 in series, the high band 2 and 3. Their sum must keep its level
// below, at and above the crossover frequency.
TEST (Crossover, BandsSumToUnitMagnitude)
{
    CrossoverFilter crossover;
    crossover.init (48000.0, 1);
    crossover.setFrequency (800.0f);
    for (double hz : { 100.0, 800.0, 5000.0 })
    {
        for (auto& f : crossover.filters)
            f.clearState();
        double peak = 0.0;
        for (int i = 0; i < 48000; ++i)
        {
            const float x = (float) std::sin (2.0 * 3.141592653589793 * hz * i / 48000.0);
            const float low = crossover.filters[1].tick (0, crossover.filters[0].tick (0, x));
            const float high = crossover.filters[3].tick (0, crossover.filters[2].tick (0, x));
            // Leaves out the first half second, while the filters settle.
            if (i > 24000)
                peak = std::max (peak, std::fabs ((double) low + high));
        }
        EXPECT_NEAR (peak, 1.0, 0.01) << hz;
    }
    EXPECT_TRUE (statesFinite (crossover.filters[0]));
    crossover.filters[0].ic1[0] = std::numeric_limits<float>::infinity();
    EXPECT_FALSE (statesFinite (crossover.filters[0]));
}

TEST (RenderKit, ScrubZeroesOnlyNonFiniteSamples)
{
    float data[5] = { 1.0f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::denorm_min(), -2.0f };
    // A denormal is finite, so it has to come through unchanged.
    render::scrub (data, 5);
    EXPECT_EQ (data[0], 1.0f);
    EXPECT_EQ (data[1], 0.0f);
    EXPECT_EQ (data[2], 0.0f);
    EXPECT_EQ (data[3], std::numeric_limits<float>::denorm_min());
    EXPECT_EQ (data[4], -2.0f);
    EXPECT_EQ (render::levelDb (0.0f), -90.0f);
    // 1e-9 is -180 dB and is raised to the floor of -90.
    EXPECT_EQ (render::levelDb (1.0e-9f), -90.0f);
    EXPECT_NEAR (render::levelDb (0.5f), -6.0206f, 1e-3f);
}
