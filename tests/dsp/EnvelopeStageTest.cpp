/*
 * Drives the envelope filter stage with synthetic signals and checks it through its getters and
 * its output. The two run helpers cut a buffer into blocks of at most 256 samples, so a stage is
 * prepared for a block size that covers what they will send. One of them also hands the stage a
 * separate detector signal of constant level, which makes the sweep position predictable whatever
 * the audio does. Parameters are set before prepare to test a settled start, and after it to test
 * the transitions. Counter checks rely on exact sample counts at 48 kHz.
 */
#include "dsp/EnvelopeStage.h"

#include "AudioThreadGuard.h"
#include "TunerSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using dsp::EnvelopeBassSettings;
using dsp::EnvelopeParameters;
using dsp::EnvelopeStage;

namespace
{
constexpr double fs = 48000.0;

// Runs n samples of x through the stage with a constant detector level.
void runWithLevel (EnvelopeStage& stage, std::vector<float>& x, float level)
{
    // One detector block serves for the whole run because the level never changes; its 256 samples
    // are the longest block sent below.
    std::vector<float> det (256, level);
    for (size_t pos = 0; pos < x.size(); pos += 256)
    {
        const int n = (int) std::min<size_t> (256, x.size() - pos);
        float* ch[] = { x.data() + pos };
        const float* d[] = { det.data() };
        // A failed ASSERT returns from this helper only; the calling test goes on with the rest of
        // the buffer unprocessed.
        ASSERT_TRUE (stage.process (ch, 1, n, d, 1));
    }
}

void run (EnvelopeStage& stage, std::vector<float>& x)
{
    for (size_t pos = 0; pos < x.size(); pos += 256)
    {
        float* ch[] = { x.data() + pos };
        ASSERT_TRUE (stage.process (ch, 1, (int) std::min<size_t> (256, x.size() - pos)));
    }
}

// RMS of a - b relative to the RMS of b, from index from onwards. The sample count cancels in the
// ratio, so it is not divided out. b must carry signal in that range, or the division is by zero.
double rmsDifference (const std::vector<float>& a, const std::vector<float>& b, size_t from)
{
    double s = 0.0, r = 0.0;
    for (size_t i = from; i < a.size(); ++i)
    {
        s += ((double) a[i] - b[i]) * ((double) a[i] - b[i]);
        r += (double) b[i] * b[i];
    }
    return std::sqrt (s / r);
}
} // namespace

// Steps of detector level, up and back down: after each step settles the cutoff sits where
// the level mapping puts it, for both sweep directions.
TEST (EnvelopeStage, CutoffFollowsLevelSteps)
{
    for (const int direction : { 0, 1 })
    {
        // One stage lives through the whole level list, so each step starts from the cutoff the
        // previous level left behind; that is what tests both rise and fall.
        EnvelopeStage stage;
        EnvelopeParameters p; // 6 dB sensitivity, 150..3000 Hz
        p.direction = direction;
        stage.setParameters (p);
        ASSERT_TRUE (stage.prepare (fs, 256));
        const double lo = std::log2 (150.0), hi = std::log2 (3000.0);
        for (const float level : { 0.0f, 0.01f, 0.05f, 0.2f, 1.0f, 0.5f, 0.1f, 0.0f })
        {
            SCOPED_TRACE (::testing::Message() << "direction " << direction << " level " << level);
            // 1.5 s, or 72000 samples, per level gives the cutoff time to settle before it is
            // read.
            std::vector<float> x ((size_t) (1.5 * fs), 0.0f);
            tunertest::addSine (x, fs, 220.0, 0.1);
            runWithLevel (stage, x, level);
            double a = 0.0;
            // The mapping spans 30 dB and reaches its top at -6 dB. Below -36 dB, a level of about
            // 0.0158, the sweep stays at its start, so 0.01 gives a = 0. The test also keeps level
            // 0 away from log10.
            if (level > std::pow (10.0, -(6.0 + 30.0) / 20.0))
                a = std::clamp ((20.0 * std::log10 (level) + 6.0) / 30.0 + 1.0, 0.0, 1.0);
            // The sweep is linear in octaves. Level 0.1 is -20 dB: a = (-20 + 6) / 30 + 1 = 0.533,
            // and with log2(3000 / 150) = 4.32 octaves s is 2.3. The cutoff is then about 741 Hz
            // sweeping up or 607 Hz sweeping down.
            const double s = (hi - lo) * a;
            const double expected = std::exp2 (direction == 1 ? hi - s : lo + s);
            EXPECT_NEAR (stage.getCutoffHz(), expected, 0.002 * expected);
        }
    }
}

TEST (EnvelopeStage, CutoffIsHeldBelowTheCap)
{
    EnvelopeStage stage;
    EnvelopeParameters p;
    p.sweepLowHz = 12000.0f; // also stored reordered
    p.sweepHighHz = 200.0f;
    stage.setParameters (p);
    // Read before prepare: the swap of the two sweep ends happens when the parameters are stored.
    EXPECT_EQ (stage.getParameters().sweepLowHz, 200.0f);
    EXPECT_EQ (stage.getParameters().sweepHighHz, 12000.0f);
    ASSERT_TRUE (stage.prepare (16000.0, 256));
    std::vector<float> x (16000, 0.0f);
    runWithLevel (stage, x, 1.0f);
    // Full level asks for the 12000 Hz end, which lies above half the 16 kHz rate. The cutoff
    // stops at 7200 Hz, 0.45 times the rate.
    EXPECT_FLOAT_EQ (stage.getCutoffHz(), 7200.0f);
}

TEST (EnvelopeStage, KeepLowsPassesTheLowsOfTheLowPassResponse)
{
    for (const float keep : { 1.0f, 0.0f })
    {
        EnvelopeStage stage;
        EnvelopeParameters p;
        p.keepLows = keep;
        stage.setParameters (p);
        ASSERT_TRUE (stage.prepare (fs, 256));
        std::vector<float> in ((size_t) fs, 0.0f);
        // 30 Hz lies well under the default sweep's 150 Hz lower end, so this tone belongs to the
        // lows the parameter is about.
        tunertest::addSine (in, fs, 30.0, 0.3);
        auto out = in;
        run (stage, out);
        // The first half second is left out so the start-up transient does not count. With the
        // lows kept, the output may differ from the input by 5 percent; without them it must
        // differ by more than 30 percent.
        const double diff = rmsDifference (out, in, (size_t) (0.5 * fs));
        if (keep == 1.0f)
            EXPECT_LT (diff, 0.05);
        else
            EXPECT_GT (diff, 0.3);
    }
}

TEST (EnvelopeStage, ZeroMixSleepsAndPassesUnchanged)
{
    EnvelopeStage stage;
    EnvelopeParameters p;
    p.mix = 0.0f;
    stage.setParameters (p);
    ASSERT_TRUE (stage.prepare (fs, 256));
    std::vector<float> x (4800, 0.0f);
    tunertest::addSine (x, fs, 110.0, 0.5);
    const auto x0 = x;
    run (stage, x);
    // Exact equality, not a tolerance: at zero mix the samples must come out bit for bit as they
    // went in.
    EXPECT_EQ (x, x0);
    EXPECT_TRUE (stage.isAsleep());

    // Waking and then turning the mix off again runs down to sleep.
    p.mix = 1.0f;
    stage.setParameters (p);
    run (stage, x);
    EXPECT_FALSE (stage.isAsleep());
    p.mix = 0.0f;
    stage.setParameters (p);
    // Sleep is not immediate after the mix drops, so a full second of non-zero input is run; the
    // stage has to fall asleep although the input is not silent.
    std::vector<float> y ((size_t) fs, 0.1f);
    run (stage, y);
    EXPECT_TRUE (stage.isAsleep());
}

// Low-pass to band-pass: 25 ms all-pass blend, 200 ms glide, 25 ms crossfade; and back.
TEST (EnvelopeStage, ResponseSwitchRunsItsSequence)
{
    EnvelopeStage stage;
    EnvelopeParameters p;
    stage.setParameters (p);
    ASSERT_TRUE (stage.prepare (fs, 480));
    std::vector<float> x ((size_t) (0.1 * fs), 0.0f);
    tunertest::addSine (x, fs, 110.0, 0.3);
    run (stage, x);
    EXPECT_EQ (stage.getPathCount(), 0);
    // 480 samples are 10 ms at 48 kHz: the wet fade of the low-pass response is fully up.
    EXPECT_EQ (stage.getFadeCount(), 480);

    p.mode = 1;
    stage.setParameters (p);
    const auto advance = [&] (double seconds) {
        // Rounding matters here: the counters below are compared exactly, and truncating a product
        // such as 0.225 * 48000 could lose a sample.
        std::vector<float> y ((size_t) std::lround (seconds * fs), 0.0f);
        tunertest::addSine (y, fs, 110.0, 0.3);
        run (stage, y);
        for (float v : y)
            ASSERT_TRUE (std::isfinite (v));
    };
    advance (0.225);
    // 225 ms are 10800 samples: 1200 of all-pass blend and 9600 of glide. The crossfade is only
    // about to begin, so the blend still reads exactly 0.
    EXPECT_EQ (stage.getPathCount(), 1200 + 9600);
    EXPECT_EQ (stage.getPathBlend(), 0.0);
    advance (0.025);
    // The last 1200 samples complete the crossfade; the counter stops at 12000 and does not run on
    // during the next advance.
    EXPECT_EQ (stage.getPathCount(), 12000);
    EXPECT_EQ (stage.getPathBlend(), 1.0);
    advance (0.1);
    EXPECT_EQ (stage.getFadeCount(), 0);

    p.mode = 0;
    stage.setParameters (p);
    // The wet fade of the low-pass response returns first, while the crossfade still hides it.
    advance (0.01);
    // The way back has an order: in these 480 samples the fade count climbs from 0 to 480 while
    // the path counter has not yet moved from 12000.
    EXPECT_EQ (stage.getFadeCount(), 480);
    EXPECT_EQ (stage.getPathCount(), 12000);
    // 250 ms are the 12000 samples the path counter needs to get back to 0.
    advance (0.25);
    EXPECT_EQ (stage.getPathCount(), 0);
}

TEST (EnvelopeStage, ResonanceGain)
{
    // The expected gain is 1 / sqrt(q), held at 1 for q below 1: q = 4 gives 0.5 and q = 9 gives
    // 1/3, while q = 0.5 stays at 1.
    for (const auto& [q, gain] : { std::pair { 0.5f, 1.0 }, { 1.0f, 1.0 }, { 4.0f, 0.5 }, { 9.0f, 1.0 / 3.0 } })
    {
        EnvelopeStage stage;
        EnvelopeParameters p;
        p.resonance = q;
        stage.setParameters (p);
        ASSERT_TRUE (stage.prepare (fs, 64));
        std::vector<float> x (64, 0.0f);
        run (stage, x);
        EXPECT_DOUBLE_EQ (stage.getQGain(), gain) << q;
    }
}

TEST (EnvelopeStage, BassMapping)
{
    struct Case
    {
        float amount, mix, sensitivity, range, low, high;
    };
    // The mix is twice the amount, capped at 1, and the sensitivity is -6 + 24 * amount dB: 0.25
    // gives mix 0.5 and 0 dB. Amount 2 acts as 1. Range 0, 1 and 2 pick three sweep pairs; -3 acts
    // as 0 and 7 as 2.
    for (const auto& c : { Case { 0.25f, 0.5f, 0.0f, 1.0f, 150.0f, 3000.0f }, Case { 1.0f, 1.0f, 18.0f, 0.0f, 100.0f, 1500.0f },
                           Case { 0.0f, 0.0f, -6.0f, 2.0f, 300.0f, 6000.0f }, Case { 0.5f, 1.0f, 6.0f, -3.0f, 100.0f, 1500.0f },
                           Case { 2.0f, 1.0f, 18.0f, 7.0f, 300.0f, 6000.0f } })
    {
        EnvelopeBassSettings s;
        s.amount = c.amount;
        s.range = c.range;
        const auto r = EnvelopeStage::fromBassSettings (s, EnvelopeParameters {});
        EXPECT_FLOAT_EQ (r.mix, c.mix) << c.amount;
        EXPECT_FLOAT_EQ (r.sensitivityDb, c.sensitivity) << c.amount;
        EXPECT_EQ (r.sweepLowHz, c.low) << c.range;
        EXPECT_EQ (r.sweepHighHz, c.high) << c.range;
    }
    EnvelopeParameters previous;
    previous.mix = 0.3f;
    EnvelopeBassSettings s;
    // A NaN amount must leave the mix of the previous parameters in place.
    s.amount = std::numeric_limits<float>::quiet_NaN();
    // The switches arrive as floats and must land on whole states: 0.8 and 1.2 become 1, 0.4
    // becomes 0.
    s.direction = 0.8f;
    s.mode = 1.2f;
    s.keepLows = 0.4f;
    const auto r = EnvelopeStage::fromBassSettings (s, previous);
    EXPECT_EQ (r.mix, 0.3f);
    EXPECT_EQ (r.direction, 1);
    EXPECT_EQ (r.mode, 1);
    EXPECT_EQ (r.keepLows, 0.0f);
}

TEST (EnvelopeStage, RefusesBadArgumentsAndPassesNonFiniteSamples)
{
    EnvelopeStage stage;
    float buf[64] {};
    float* ch[] = { buf, buf };
    EXPECT_FALSE (stage.process (ch, 1, 64));
    EXPECT_FALSE (stage.prepare (7999.0, 256));
    EXPECT_FALSE (stage.prepare (fs, 0));
    // Two refused prepare calls must not have made the stage usable.
    EXPECT_FALSE (stage.process (ch, 1, 64));
    ASSERT_TRUE (stage.prepare (fs, 256));
    // Prepared without a channel count, the stage refuses two channels; the null and negative
    // cases must be refused before any sample is touched.
    EXPECT_FALSE (stage.process (ch, 2, 64));
    EXPECT_FALSE (stage.process (ch, -1, 64));
    EXPECT_FALSE (stage.process (nullptr, 1, 64));
    EXPECT_TRUE (stage.process (ch, 1, 0));

    std::vector<float> x (2048, 0.0f);
    tunertest::addSine (x, fs, 110.0, 0.5);
    // Index 300 falls in the second block and 900 in the fourth. Each bad sample must come out
    // unchanged, and the samples after it must stay finite, which fails if it gets into the
    // filter's memory.
    x[300] = std::numeric_limits<float>::quiet_NaN();
    x[900] = -std::numeric_limits<float>::infinity();
    run (stage, x);
    EXPECT_TRUE (std::isnan (x[300]));
    EXPECT_EQ (x[900], -std::numeric_limits<float>::infinity());
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_TRUE (i == 300 || i == 900 || std::isfinite (x[i])) << i;
}

TEST (EnvelopeStage, ProcessIsRealtimeSafe)
{
    EnvelopeStage stage;
    ASSERT_TRUE (stage.prepare (fs, 512));
    std::vector<float> x (512);
    tunertest::addSine (x, fs, 82.0, 0.3);
    float* ch[] = { x.data() };
    EnvelopeParameters p;
    for (int b = 0; b < 40; ++b)
    {
        // The mode flips every 10 blocks, 5120 samples or about 107 ms. That is shorter than the
        // 250 ms switch sequence, so the guard also sees a switch turned round in the middle of
        // its glide.
        p.mode = (b / 10) % 2;
        stage.setParameters (p);
        QV_EXPECT_REALTIME_SAFE (stage.process (ch, 1, 512));
    }
    // With zero channels the null channel array is never needed, and this call has to pass the
    // guard too.
    QV_EXPECT_REALTIME_SAFE (stage.process (nullptr, 0, 512));
}
