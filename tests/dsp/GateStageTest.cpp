/*
 * Checks a noise gate through the gain it computes for each sample. A stage takes its parameters,
 * is prepared with rate, largest block and channel count, and then works in two steps:
 * computeGains runs the detector and fills gains(), and applyGains multiplies the audio by them.
 * State carries over between blocks, so the helpers feed long signals in pieces and join the gains
 * into one curve. Most timing checks make the detector instant, because its follower would
 * otherwise shift the edges being measured.
 */
#include "dsp/GateStage.h"

#include "AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using namespace dsp;

namespace
{
// At this rate 1 ms is 48 samples, the factor used in the sample counts below.
constexpr double rate = 48000.0;

float lin (double dB)
{
    return (float) std::pow (10.0, dB / 20.0);
}

// A fully closed, fully enabled gate: 1 + (floor - 1) in float.
const float closed = 1.0f + (lin (-90.0) - 1.0f);

// Detector made instant (no follower, no high-pass) so the gate's own timing shows alone.
GateStage::Parameters instantDetector()
{
    GateStage::Parameters p;
    p.detectAttackMs = 0.0f;
    p.detectReleaseMs = 0.0f;
    p.sidechainHighPassHz = 0.0f;
    return p;
}


// Feeds a mono signal block by block and collects the gains.
std::vector<float> run (GateStage& g, const std::vector<float>& x, bool on = true, float thresholdDb = -50.0f,
                        int block = 256)
{
    std::vector<float> out;
    for (size_t at = 0; at < x.size(); at += (size_t) block)
    {
        // The last block may be short: 20000 samples make 78 blocks of 256 and one of 32. A block
        // above 256 would exceed what prepared() allows.
        const int n = (int) std::min ((size_t) block, x.size() - at);
        const float* ch[1] = { x.data() + at };
        EXPECT_TRUE (g.computeGains (ch, 1, n, on, thresholdDb));
        // The gains are copied out after each call, as the stage offers those of the latest block.
        out.insert (out.end(), g.gains(), g.gains() + n);
    }
    return out;
}

GateStage prepared (const GateStage::Parameters& p, int channels = 1)
{
    GateStage g;
    g.setParameters (p);
    EXPECT_TRUE (g.prepare (rate, 256, channels));
    // Skips the enable ramp, so the gate applies its full closed gain from sample 0. Without this
    // the 25 ms ramp would mix into the timing under test.
    g.setEnabledNow (true);
    return g;
}
} // namespace

TEST (GateStage, BurstTimingFollowsAttackHoldAndRelease)
{
    struct Case { float holdMs, releaseMs; };
    for (const Case c : { Case { 40.0f, 100.0f }, Case { 40.0f, 35.0f }, Case { 0.0f, 35.0f }, Case { 10.0f, 100.0f } })
    {
        SCOPED_TRACE (testing::Message() << "hold " << c.holdMs << " release " << c.releaseMs);
        auto p = instantDetector();
        p.holdMs = c.holdMs;
        p.releaseMs = c.releaseMs;
        GateStage g = prepared (p);

        const int start = 1000, end = 5000;
        std::vector<float> x (20000, 0.0f);
        std::fill (x.begin() + start, x.begin() + end, lin (-20.0));
        const auto gains = run (g, x);

        EXPECT_NEAR (gains[start - 1], lin (-90.0), 1e-6);
        // Linear opening ramp of 0.3 ms (14.4 samples).
        EXPECT_LT (gains[start + 13], 1.0f);
        EXPECT_FLOAT_EQ (gains[start + 14], 1.0f);
        // Sample start is already the first step of the ramp, so start + 7 is step 8 of 14.4,
        // about 0.556. Step 14 is still below 1 and step 15 reaches it. The floor of about 0.00003
        // is lost in the tolerance.
        EXPECT_NEAR (gains[start + 7], 8.0f / 14.4f, 1e-3);

        // Held open for holdMs after the level falls, then an exponential fall over releaseMs.
        const int holdSamples = (int) std::lround (c.holdMs * 48.0f);
        // The first quiet sample counts as the first of the hold. Hold 40 ms: 1920 samples, so
        // closing starts at 5000 + 1920 - 1 = 6919. Hold 0 starts it at 5000, hence the minimum of
        // 1.
        const int closeAt = end + std::max (holdSamples, 1) - 1;
        EXPECT_FLOAT_EQ (gains[closeAt - 1], 1.0f);
        EXPECT_LT (gains[closeAt], 1.0f);
        const int releaseSamples = (int) std::lround (c.releaseMs * 48.0f);
        // The fall is a straight line in decibels, so halfway through the release the gain is half
        // of -90 dB. For 100 ms that is 2400 samples after closeAt.
        EXPECT_NEAR (20.0 * std::log10 (gains[closeAt + releaseSamples / 2]), -45.0, 0.1);
        // The end is bracketed by a few samples to allow for rounding. After it the gain must
        // equal the floor exactly, not just approach it.
        EXPECT_GT (gains[closeAt + releaseSamples - 2], closed);
        EXPECT_EQ (gains[closeAt + releaseSamples + 1], closed);
    }
}

TEST (GateStage, DefaultDetectorOpensFastOnAToneBurst)
{
    GateStage g = prepared (GateStage::Parameters {});
    std::vector<float> x (48000, 0.0f);
    // A 1 kHz tone at -20 dB for 100 ms, with silence before and after it.
    for (int i = 4800; i < 9600; ++i)
        x[(size_t) i] = 0.1f * (float) std::sin (2.0 * std::numbers::pi * 1000.0 * i / rate);
    const auto gains = run (g, x);
    EXPECT_FLOAT_EQ (gains[4800 + 48], 1.0f);            // open within 1 ms
    EXPECT_FLOAT_EQ (gains[9600 + 40 * 48], 1.0f);      // hold keeps it open 40 ms on
    EXPECT_EQ (gains[9600 + 400 * 48], closed); // closed after follower, hold and release
    EXPECT_EQ (g.lastOutputGain(), closed);
}

TEST (GateStage, HysteresisBandKeepsTheCurrentState)
{
    // -50 dB threshold, 6 dB hysteresis: -53 dB neither opens nor closes.
    for (const bool startOpen : { true, false })
    {
        SCOPED_TRACE (startOpen);
        auto p = instantDetector();
        // With no hold, a gate that stays open does so because of the hysteresis band alone.
        p.holdMs = 0.0f;
        GateStage g = prepared (p);
        std::vector<float> x (4000, lin (-53.0));
        // The lead-in sets the state: 100 samples at -40 dB outlast the opening ramp of about 15,
        // while zeros leave the gate closed. The rest sits at -53 dB, between opening at -50 and
        // closing at -56.
        std::fill (x.begin(), x.begin() + 100, startOpen ? lin (-40.0) : 0.0f);
        const auto gains = run (g, x);
        EXPECT_EQ (gains.back(), startOpen ? 1.0f : closed);
    }
}

TEST (GateStage, NanThresholdActsAsMinusFifty)
{
    std::vector<float> x (6000);
    // The level climbs from -70 to -30 dB and so crosses the threshold on the way. A different
    // substitute for NaN would move the opening point and break the exact comparison.
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = lin (-70.0 + 40.0 * (double) i / 6000.0) * (float) std::sin (0.05 * (double) i);
    GateStage a = prepared (GateStage::Parameters {});
    GateStage b = prepared (GateStage::Parameters {});
    EXPECT_EQ (run (a, x, true, -50.0f), run (b, x, true, std::numeric_limits<float>::quiet_NaN()));
}

TEST (GateStage, FourChannelsDetectOnTheFirstTwoAndApplyToAll)
{
    GateStage g = prepared (instantDetector(), 4);
    std::vector<std::vector<float>> data (4, std::vector<float> (128, 0.5f));
    std::fill (data[0].begin(), data[0].end(), 0.0f);
    std::fill (data[1].begin(), data[1].end(), 0.0f);
    float* ch[4] = { data[0].data(), data[1].data(), data[2].data(), data[3].data() };
    ASSERT_TRUE (g.computeGains (ch, 4, 128, true, -50.0f));
    ASSERT_TRUE (g.applyGains (ch, 4, 128));
    EXPECT_EQ (data[2][127], 0.5f * closed); // loud channels 3 and 4 do not open it
    EXPECT_EQ (data[3][0], 0.5f * closed);
}

TEST (GateStage, RefusalsLeaveAudioUntouched)
{
    GateStage g = prepared (instantDetector(), 2);
    std::vector<float> a (256, 0.25f), b (256, 0.25f);
    float* ch[2] = { a.data(), b.data() };
    // Writes gains for 64 samples, which sets the limit for the applyGains calls that follow.
    ASSERT_TRUE (g.computeGains (ch, 2, 64, true, -50.0f));
    EXPECT_FALSE (g.applyGains (ch, 2, 65));  // more than the detector wrote
    EXPECT_FALSE (g.applyGains (ch, 3, 64));  // more channels than prepared
    EXPECT_FALSE (g.applyGains (ch, 1, -1));
    EXPECT_FALSE (g.computeGains (ch, 3, 64, true, -50.0f));
    EXPECT_FALSE (g.computeGains (ch, 2, 257, true, -50.0f));
    // Zero channels is a valid request with nothing to do, so the buffers must still hold 0.25
    // afterwards.
    EXPECT_TRUE (g.applyGains (ch, 0, 64));
    for (float v : a)
        EXPECT_EQ (v, 0.25f);

    GateStage unprepared;
    EXPECT_FALSE (unprepared.computeGains (ch, 1, 16, true, -50.0f));
    EXPECT_FALSE (unprepared.prepare (rate, 0, 1));
    EXPECT_FALSE (unprepared.prepare (rate, 64, 17));
}

TEST (GateStage, SwitchingOffReachesUnityAfterTheRamp)
{
    GateStage g = prepared (GateStage::Parameters {});
    const std::vector<float> silence (2400, 0.0f);
    const auto gains = run (g, silence, false);
    EXPECT_LT (gains[1190], 0.999f);
    EXPECT_NEAR (gains[1199], 1.0f, 1e-5); // 25 ms
    EXPECT_EQ (gains[1201], 1.0f);
    // Sample 600 is step 601 of 1200, so about 0.499 of the closed offset remains and the gain is
    // about 0.501.
    EXPECT_NEAR (gains[600], 1.0f + (lin (-90.0) - 1.0f) * (1.0f - 601.0f / 1200.0f), 1e-4);
}

TEST (GateStage, NoDetectionChannelRunsIdleWithoutWritingGains)
{
    GateStage g = prepared (GateStage::Parameters {});
    // Ten blocks are 2560 samples, more than the 1200 of the off ramp. Time therefore advances
    // even without a channel to detect on.
    for (int b = 0; b < 10; ++b)
        ASSERT_TRUE (g.computeGains (nullptr, 0, 256, false, -50.0f));
    EXPECT_FLOAT_EQ (g.lastOutputGain(), 1.0f); // the off ramp ran through
    std::vector<float> a (16, 1.0f);
    float* ch[1] = { a.data() };
    // The idle calls wrote no gains, so there is nothing to apply for 16 samples.
    EXPECT_FALSE (g.applyGains (ch, 1, 16));
}

TEST (GateStage, ProcessingIsRealtimeSafe)
{
    GateStage g = prepared (GateStage::Parameters {}, 2);
    std::vector<float> a (256, 0.1f), b (256, -0.1f);
    float* ch[2] = { a.data(), b.data() };
    QV_EXPECT_REALTIME_SAFE (g.computeGains (ch, 2, 256, true, -50.0f));
    QV_EXPECT_REALTIME_SAFE (g.applyGains (ch, 2, 256));
}
