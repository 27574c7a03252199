/*
 * Checks the compressor at three levels: the bare gain core, the whole stage with its five
 * characters, and the history ring for metering. Stage tests mostly build a stage with prepared,
 * feed it a generated tone through run, and judge it by the altered samples and the gain reduction
 * it reports. Audio is processed in place, so tests that compare against the input keep a copy.
 * Envelopes, fades and glides carry over from one process call to the next, so the order of calls
 * within a test matters.
 */
#include "dsp/CompMeterHistory.h"
#include "dsp/CompStage.h"

#include "AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace dsp;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;
// The order matters: these values go to process as plain integers. Calls below that pass the
// literals 1, 0 mean medAttack and autoRelease.
enum { smooth, punchy, opto, fet, squash };
enum { slowAttack, medAttack, fastAttack };
enum { autoRelease, fastRelease, slowRelease };

// The level is the peak, not the RMS: -20 dB gives a peak of 0.1. At the default 1000 Hz a period
// is exactly 48 samples, so a signal whose length is a multiple of 48 can be followed by a fresh
// one without a phase jump.
std::vector<float> sine (int n, double dB, double hz = 1000.0)
{
    std::vector<float> v ((size_t) n);
    const double a = std::pow (10.0, dB / 20.0);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = (float) (a * std::sin (2.0 * std::numbers::pi * hz * i / rate));
    return v;
}

struct Settings
{
    int character = smooth, attack = medAttack, release = fastRelease;
    double thresholdDb = -30.0, ratio = 4.0, mix = 1.0;
};

// Runs the stage over x in blocks; returns the gain reduction after each block.
std::vector<float> run (CompStage& c, std::vector<float>& x, const Settings& s)
{
    std::vector<float> reduction;
    const BypassRamp on {};
    for (size_t at = 0; at < x.size(); at += block)
    {
        // The last block may be shorter; the stage refuses blocks longer than the size it was
        // prepared for.
        const int n = (int) std::min ((size_t) block, x.size() - at);
        c.process (x.data() + at, n, s.mix, on, s.attack, s.release, s.character, s.thresholdDb, s.ratio);
        reduction.push_back (c.lastGainReductionDb());
    }
    return reduction;
}

// Uses EXPECT_TRUE because the fatal ASSERT macros only compile in functions returning void. An
// amount of 1 starts the stage fully open; 0 makes it go through its start fade first.
CompStage prepared (double amount = 1.0)
{
    CompStage c;
    EXPECT_TRUE (c.prepare (rate, block));
    c.setAmount (amount);
    return c;
}
} // namespace

TEST (CompCore, GainComputerKneeTable)
{
    CompCore core;
    ASSERT_TRUE (core.prepare (rate, 0));
    CompCoreSettings s;
    s.thresholdDb = -20.0;
    s.ratio = 4.0;
    s.kneeDb = 6.0;
    core.apply (s);
    const double slope = 1.0 - 1.0 / 4.0;
    struct Case { double in, out; };
    // The knee is 6 dB wide, so it spans -23 to -17 dB. At the threshold the quadratic knee gives
    // 3 * 3 / (2 * 6) = 0.75 dB before the slope, or 0.5625 dB of reduction. From -17 dB up the
    // straight line holds: 3 * 0.75 = 2.25 dB there and 20 * 0.75 = 15 dB at 0 dB.
    for (const Case c : { Case { -23.0, 0.0 }, Case { -30.0, 0.0 }, Case { -20.0, -0.75 * slope },
                          Case { -17.0, -3.0 * slope }, Case { 0.0, -20.0 * slope } })
        EXPECT_NEAR (core.gainComputer (c.in), c.out, 1e-12) << c.in;

    s.kneeDb = 0.0;
    s.rangeDb = 10.0;
    core.apply (s);
    // Without the range this input would give 15 dB of reduction.
    EXPECT_DOUBLE_EQ (core.gainComputer (0.0), -10.0); // range limits the reduction
    s.gainMode = 2;
    core.apply (s);
    // The input is 2 dB under the threshold and expansion multiplies that by ratio - 1 = 3. The
    // resulting 6 dB stays inside the 10 dB range, so the limit does not hide the result.
    EXPECT_DOUBLE_EQ (core.gainComputer (-22.0), -6.0); // expansion below threshold
}

TEST (CompCore, GainSmoothingFollowsAttackAndReleaseTimes)
{
    // Instant peak detector and a step in the side chain: the gain moves by one pole of
    // the attack time, then of the release time.
    CompCore core;
    ASSERT_TRUE (core.prepare (rate, 0));
    CompCoreSettings s;
    s.thresholdDb = -40.0;
    s.ratio = 2.0;
    s.attackMs = 5.0;
    s.releaseMs = 80.0;
    core.apply (s);
    const double target = -40.0 * 0.5; // 0 dB side chain, 40 dB over, ratio 2
    float g = 0.0f;
    // 240 samples are 5 ms, one attack time constant, so the gain covers 63 % of the way to -20
    // dB: about -12.64 dB.
    for (int i = 0; i < 240; ++i)
        core.process (1.0f, 1.0f, g);
    EXPECT_NEAR (g, target * (1.0 - std::exp (-1.0)), 0.01);
    for (int i = 0; i < 48000; ++i)
        core.process (1.0f, 1.0f, g);
    EXPECT_NEAR (g, target, 1e-3);
    float out = 0.0f;
    // 3840 samples are 80 ms, one release time constant, which leaves 37 % of the reduction: about
    // -7.36 dB. The attack must have settled first, or the starting point would not be the target.
    for (int i = 0; i < 3840; ++i)
        out = core.process (0.0f, 1.0f, g);
    EXPECT_NEAR (g, target * std::exp (-1.0), 0.01);
    // The caller holds g in dB and hands it back on each call; with 1 as the second argument the
    // return value is that same gain as a linear factor.
    EXPECT_NEAR (out, std::pow (10.0, g / 20.0), 1e-5);
}

TEST (CompStage, SteadyToneReductionMatchesTheRatio)
{
    // RMS detection of a -9.03 dB RMS tone, threshold -30, ratio 4: 15.73 dB on the core
    // and on the feedback optical path alike.
    const double expected = -(-20.0 * std::log10 (std::sqrt (2.0)) + 30.0) * 0.75;
    for (const int character : { smooth, opto })
    {
        SCOPED_TRACE (character);
        CompStage c = prepared();
        // The added logarithm is zero, so the tone peaks at 0 dB and its RMS is -3.01 dB. That is
        // 26.99 dB over the threshold; times 0.75 it makes the expected 20.24 dB.
        auto x = sine (48000, 0.0 + 20.0 * std::log10 (1.0));
        Settings s;
        s.character = character;
        const auto gr = run (c, x, s);
        EXPECT_NEAR (gr.back(), expected, 0.3);
    }
}

TEST (CompStage, NoReductionBelowThreshold)
{
    // Ratio 1.5, threshold 0 dB, a -6 dB tone: neither path reduces.
    for (const int character : { smooth, punchy, opto, fet, squash })
    {
        SCOPED_TRACE (character);
        CompStage c = prepared();
        auto x = sine (24000, -6.0);
        const auto in = x;
        Settings s;
        s.character = character;
        s.thresholdDb = 0.0;
        s.ratio = 1.5;
        const auto gr = run (c, x, s);
        EXPECT_NEAR (gr.back(), 0.0, 1e-3);
        // Sample 20000 lies two thirds into a period, where the tone is at 0.866 of its peak, so a
        // wrong gain would show here.
        EXPECT_NEAR (x[20000], in[20000], 1e-3);
    }
}

TEST (CompStage, AutoReleaseFollowsTheSlowTimeUnderHeavyReduction)
{
    // Two seconds of about 16 dB reduction, then silence: the auto release has moved to
    // the row's maximum (as "Slow"), well behind "Fast".
    std::vector<float> recovered;
    // The order fixes the indexes used below: 0 is auto, 1 is slow and 2 is fast.
    for (const int release : { autoRelease, slowRelease, fastRelease })
    {
        CompStage c = prepared();
        auto x = sine (96000, 0.0);
        // The added zeros are 400 ms of silence, so the last value run returns is what remains of
        // the reduction after that time.
        x.resize (96000 + 19200, 0.0f);
        Settings s;
        s.release = release;
        recovered.push_back (run (c, x, s).back());
    }
    EXPECT_NEAR (recovered[0], recovered[1], 0.2);
    EXPECT_LT (recovered[0], -2.0);
    EXPECT_GT (recovered[2], recovered[0] + 1.5);
}

TEST (CompStage, IdleMixLeavesAudioBitExact)
{
    CompStage c = prepared (0.0);
    auto x = sine (4096, 0.0);
    const auto in = x;
    Settings s;
    s.mix = 0.0;
    run (c, x, s);
    // Compares exactly: a multiplication by a gain of almost one would already fail.
    EXPECT_EQ (x, in);
    EXPECT_EQ (c.lastGainReductionDb(), 0.0f);
}

TEST (CompStage, StartFadeHoldsTheDrySignalThenOpens)
{
    // After a reset with "Smooth" and "Med": dry for 30 + 3 * 15 = 75 ms, wet after 15 ms more.
    CompStage c = prepared (0.0);
    auto x = sine (9600, 0.0);
    const auto in = x;
    run (c, x, Settings {});
    for (int i = 0; i < 3600; ++i)
        ASSERT_EQ (x[(size_t) i], in[(size_t) i]) << i;
    // 3700 is 100 samples into the fade and 4 into a period, where the tone is at half its peak.
    // At a zero crossing wet and dry could be equal whatever the gain.
    EXPECT_NE (x[3700], in[3700]);
    double dryPeak = 0.0, wetPeak = 0.0;
    // By sample 9000 the 90 ms of hold and fade (4320 samples) are long over, and 600 samples hold
    // more than twelve periods, so both peaks are found.
    for (int i = 9000; i < 9600; ++i)
    {
        dryPeak = std::max (dryPeak, (double) std::abs (in[(size_t) i]));
        wetPeak = std::max (wetPeak, (double) std::abs (x[(size_t) i]));
    }
    EXPECT_LT (wetPeak, dryPeak * 0.9);
}

TEST (CompStage, ThresholdGlidesAcrossTwentyTicks)
{
    CompStage c = prepared();
    // One run of 48 samples is 1 ms and must advance the threshold by exactly one tick.
    std::vector<float> x (48, 0.0f);
    Settings s;
    s.thresholdDb = 0.0;
    run (c, x, s);
    EXPECT_DOUBLE_EQ (c.currentThresholdDb(), 0.0); // the first tick jumps
    s.thresholdDb = -48.0;
    for (int tick = 1; tick <= 20; ++tick)
    {
        run (c, x, s);
        // The 48 dB move is split into twenty equal steps of 2.4 dB.
        EXPECT_NEAR (c.currentThresholdDb(), -2.4 * tick, 1e-9) << tick;
    }
    run (c, x, s);
    // A further tick must neither overshoot nor leave a rounding remainder, hence the exact
    // comparison.
    EXPECT_DOUBLE_EQ (c.currentThresholdDb(), -48.0);
}

TEST (CompStage, RefusalsLeaveAudioUntouched)
{
    CompStage c = prepared();
    std::vector<float> x (block + 1, 0.5f);
    // One sample more than the prepared size: the whole block is refused, not just the excess.
    c.process (x.data(), block + 1, 1.0, BypassRamp {}, 1, 0, 0, -30.0, 4.0);
    c.process (nullptr, 16, 1.0, BypassRamp {}, 1, 0, 0, -30.0, 4.0);
    for (float v : x)
        EXPECT_EQ (v, 0.5f);
    CompStage bad;
    EXPECT_FALSE (bad.prepare (std::numeric_limits<double>::infinity(), block));
    // After a failed prepare the stage must still accept calls and do nothing.
    bad.process (x.data(), 16, 1.0, BypassRamp {}, 1, 0, 0, -30.0, 4.0);
    EXPECT_EQ (x[0], 0.5f);
}

TEST (CompStage, ProcessingIsRealtimeSafe)
{
    for (const int character : { smooth, punchy, opto, fet, squash })
    {
        CompStage c = prepared();
        auto x = sine (block, 0.0);
        QV_EXPECT_REALTIME_SAFE (c.process (x.data(), block, 1.0, BypassRamp {}, 2, 0, character, -30.0, 4.0));
        // Going idle resets on the audio thread; so does the processor's reset and re-arm.
        QV_EXPECT_REALTIME_SAFE (c.process (x.data(), block, 0.0, BypassRamp {}, 2, 0, character, -30.0, 4.0));
        // The call before made the stage go idle; this one covers a stage that is already idle.
        QV_EXPECT_REALTIME_SAFE (c.process (x.data(), block, 0.0, BypassRamp {}, 2, 0, character, -30.0, 4.0));
        // The extra parentheses make the comma expression a single macro argument.
        QV_EXPECT_REALTIME_SAFE ((c.reset(), c.setAmount (1.0)));
    }
}

TEST (CompMeterHistory, SilenceStopsTheRingAndSoundRestartsIt)
{
    CompMeterHistory meter;
    meter.prepare (rate); // 240-sample intervals
    const auto tone = sine (2400, -20.0);
    const std::vector<float> silence (240000, 0.0f); // five seconds
    meter.push (tone.data(), tone.data(), tone.data(), nullptr, 2400, false);
    ASSERT_EQ (meter.written(), 10);
    // Continuity is 0 on the first entry after a start and 1 on entries that directly follow
    // another.
    EXPECT_EQ (meter.entry (0, CompMeterHistory::continuity), 0.0f);
    EXPECT_EQ (meter.entry (9, CompMeterHistory::continuity), 1.0f);
    // The input entry holds the peak, 0.1 for -20 dB; the RMS would be about 0.071. Each interval
    // holds five whole periods and so meets the true peak.
    EXPECT_NEAR (meter.entry (9, CompMeterHistory::input), 0.1f, 1e-3);

    meter.push (silence.data(), silence.data(), silence.data(), nullptr, 240000, false);
    const auto stopped = meter.written();
    EXPECT_EQ (stopped, 10 + 39); // the fortieth silent interval is dropped, and all after it
    meter.push (tone.data(), tone.data(), tone.data(), nullptr, 240, false);
    EXPECT_EQ (meter.written(), stopped + 1);
    // The 0 marks the gap, so the new entry is not taken as following the last silent one.
    EXPECT_EQ (meter.entry (stopped, CompMeterHistory::continuity), 0.0f);
}

TEST (CompStage, PublishesItsBuffersWhileAudible)
{
    CompStage c = prepared();
    c.meterEnabled = true;
    auto x = sine (block, -10.0);
    c.process (x.data(), block, 1.0, BypassRamp {}, 1, 0, smooth, -30.0, 4.0);
    ASSERT_TRUE (c.publishedNow());
    EXPECT_TRUE (c.publication().restart);
    EXPECT_TRUE (c.publication().rmsMeter);
    EXPECT_EQ (c.publication().numSamples, block);
    // Changing the character must not count as a restart; only the first publication did.
    c.process (x.data(), block, 1.0, BypassRamp {}, 1, 0, punchy, -30.0, 4.0);
    EXPECT_FALSE (c.publication().restart);
    const BypassRamp off { 0.0f, 0.0f, false, 1 };
    c.process (x.data(), block, 1.0, off, 1, 0, punchy, -30.0, 4.0);
    EXPECT_FALSE (c.publishedNow());
    EXPECT_EQ (c.lastGainReductionDb(), 0.0f);
}

TEST (CompStage, CharacterChangeCrossfadesFromTheCoreReduction)
{
    CompStage c = prepared();
    auto x = sine (48000, 0.0);
    Settings s;
    s.character = punchy;
    const float before = run (c, x, s).back();
    ASSERT_LT (before, -6.0f);
    // Punchy runs on the core path, which is mix 0; fet runs on the character path, which is mix
    // 1.
    EXPECT_EQ (c.pathMixValue(), 0.0);

    // 15 ms at 48 kHz is 720 samples: half way after 360, complete after 720.
    s.character = fet;
    const auto fresh = sine (720, 0.0); // continues the tone's phase
    std::vector<float> y (180);
    auto feed = [&] (int from, int to) {
        for (int b = from; b < to; ++b)
        {
            // The stage overwrites y, so each block is copied anew from the untouched tone. Four
            // blocks of 180 make up the 720 samples.
            std::copy_n (fresh.begin() + 180 * b, 180, y.begin());
            c.process (y.data(), 180, 1.0, BypassRamp {}, s.attack, s.release, s.character, s.thresholdDb, s.ratio);
        }
    };
    feed (0, 2);
    EXPECT_NEAR (c.pathMixValue(), 0.5, 1e-3);
    EXPECT_NEAR (c.lastGainReductionDb(), before, 3.0); // the character path starts where the core was
    feed (2, 4);
    EXPECT_NEAR (c.pathMixValue(), 1.0, 1e-9);
}
