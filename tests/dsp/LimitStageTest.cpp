/*
 * Exercises a look-ahead peak limiter that works at a raised sample rate, a sliding-maximum window
 * and a multichannel delay line. The limiter tests prepare a stage, hand it settings, run
 * generated signals through it in place and read back audio, raised-rate samples, gain, ceilings
 * or clip counters. A stage carries its gain and delayed samples from block to block, so the order
 * of calls within a test is part of what it checks. The window and resting tests instead feed two
 * objects the same input, one by the plain route and one by the shortcut, and demand equal
 * results.
 */
#include "dsp/LimitStage.h"

#include "AudioThreadGuard.h"
#include "FilterTestUtil.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

using namespace dsp;
using namespace filtertest;

namespace
{
constexpr double rate = 48000.0;

// Amplitude ratio, 20 dB per factor of ten: -6 dB gives about 0.501. The power is taken in double
// and rounded to float once, at the end.
float lin (double dB)
{
    return (float) std::pow (10.0, dB / 20.0);
}

// Changes the ceiling alone; the remaining settings keep their defaults, which several
// expectations below rely on.
LimitSettings withCeiling (double dB)
{
    LimitSettings s;
    s.ceilingDb = dB;
    return s;
}

// Runs a stereo signal through in blocks of changing size (1..maxLen), calling check after
// each block.
template <typename Check>
void runVaried (LimitStage& lim, std::vector<float>& l, std::vector<float>& r, int maxLen, unsigned seed, Check&& check)
{
    // The seed is fixed, so a failing sequence of block lengths comes back on the next run.
    std::mt19937 rng (seed);
    std::uniform_int_distribution<int> len (1, maxLen);
    for (int pos = 0; pos < (int) l.size();)
    {
        // Cuts the last block to what is left, so the run ends exactly at the end of the vectors.
        const int n = std::min (len (rng), (int) l.size() - pos);
        float* p[2] = { l.data() + pos, r.data() + pos };
        // A failed ASSERT here leaves only this helper; the calling test goes on to its own
        // checks.
        ASSERT_TRUE (lim.process (p, 2, n));
        // Runs before the next process call, because the raised-rate samples a check reads belong
        // to the block just processed.
        check (n);
        pos += n;
    }
}
} // namespace

// In each row the latency is the look-ahead plus the third config value minus one: 96 + 32 - 1 =
// 127 at 96 kHz, and 48 + 16 - 1 = 63 at 48 kHz. The impulse then measures the same figure in the
// audio, so the reported number and the real delay cannot drift apart.
TEST (LimitStage, LatencyAndLookAheadFollowTheConfig)
{
    struct Case
    {
        double fs;
        LimitConfig config;
        int lookAhead, latency;
    };
    const Case cases[] = {
        { 48000.0, {}, 48, 63 },
        { 44100.0, {}, 44, 59 },
        { 48000.0, { 0.0, 4, 16 }, 2, 17 },    // at least two samples of look-ahead
        { 48000.0, { 50.0, 4, 16 }, 960, 975 }, // at most 20 ms
        { 96000.0, { 1.0, 8, 32 }, 96, 127 },
        { 48000.0, { 1.0, 1, 16 }, 48, 63 },   // factor below 2 becomes 2
    };
    for (const auto& c : cases)
    {
        LimitStage lim;
        ASSERT_TRUE (lim.prepare (c.fs, 512, 2, c.config)) << c.fs;
        EXPECT_EQ (lim.getLookAheadSamples(), c.lookAhead) << c.fs << " " << c.config.lookAheadMs;
        EXPECT_EQ (lim.latency(), c.latency) << c.fs << " " << c.config.lookAheadMs;
        EXPECT_GE (lim.getFactor(), 2);

        // A quiet impulse comes out, unlimited, exactly latency() samples later.
        std::vector<float> l ((std::size_t) c.latency + 200, 0.0f), r = l;
        // The impulse sits at index 3 rather than 0, and with opposite signs in the two channels,
        // so that an offset or a channel mix-up shows. At 0.25 it stays well under the default -1
        // dB ceiling.
        l[3] = 0.25f;
        r[3] = -0.25f;
        runVaried (lim, l, r, 37, 1, [] (int) {});
        // Finds the first index of greatest magnitude; the strict comparison keeps the earlier one
        // on a tie.
        int peak = 0;
        for (int i = 0; i < (int) l.size(); ++i)
            if (std::fabs (l[(std::size_t) i]) > std::fabs (l[(std::size_t) peak]))
                peak = i;
        EXPECT_EQ (peak - 3, c.latency) << c.fs << " " << c.config.lookAheadMs;
        EXPECT_GT (l[(std::size_t) peak], 0.2f); // band-limited by the oversampler's filters only
        // Exact equality holds because both channels get the same gain and the same filtering, and
        // a change of sign does not alter the rounding.
        EXPECT_EQ (r[(std::size_t) peak], -l[(std::size_t) peak]);
    }
}

// A refused prepare has to leave a stage that reports no latency and refuses audio. The last row
// fails by arithmetic: the 20 ms maximum at 40 Hz is 0.8 of a sample, while two samples are the
// minimum.
TEST (LimitStage, UnsupportedPreparationLeavesItUnprepared)
{
    struct Case
    {
        double fs;
        int block, channels;
        LimitConfig config;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        { 0.0, 512, 2, {} },       { nan, 512, 2, {} },         { 3100000.0, 512, 2, {} },
        { 48000.0, 512, 0, {} },   { 48000.0, 512, 17, {} },    { 48000.0, 0, 2, {} },
        { 48000.0, 512, 2, { 1.0, 17, 16 } }, { 48000.0, 512, 2, { 1.0, 4, 3 } },
        { 48000.0, 512, 2, { 1.0, 4, 1025 } }, { 48000.0, 512, 2, { -1.0, 4, 16 } },
        { 48000.0, 512, 2, { nan, 4, 16 } },   { 40.0, 512, 2, {} }, // under 2 samples of look-ahead room
    };
    for (const auto& c : cases)
    {
        // A new stage for each row, so no earlier preparation can influence the result.
        LimitStage lim;
        EXPECT_FALSE (lim.prepare (c.fs, c.block, c.channels, c.config)) << c.fs << " " << c.channels;
        EXPECT_EQ (lim.latency(), 0);
        float x[4] = {};
        float* p[1] = { x };
        EXPECT_FALSE (lim.process (p, 1, 4));
    }
    LimitStage lim;
    ASSERT_TRUE (lim.prepare (rate, 64, 1));
    float x[4] = { 0.5f, 0.5f, 0.5f, 0.5f };
    // Both pointers name the same four samples. That does no harm, as the calls below are refused
    // and must leave the buffer as it was.
    float* p[2] = { x, x };
    EXPECT_FALSE (lim.process (p, 2, 4)); // more channels than prepared
    EXPECT_FALSE (lim.process (p, 1, -1));
    EXPECT_EQ (x[0], 0.5f);
}

// No raised-rate sample leaves the gain above the ceiling, whatever the signal and however the
// blocks are cut; with the ceiling 1 dB under the chosen level (as the processor drives it)
// no base-rate sample exceeds the chosen level either.
TEST (LimitStage, NothingPassesAboveTheCeiling)
{
    const int n = 48000;
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> u (-4.0f, 4.0f);
    struct Signal
    {
        const char* name;
        std::vector<float> l, r;
    };
    std::vector<Signal> signals;
    {
        Signal s { "noise overs", std::vector<float> ((std::size_t) n), std::vector<float> ((std::size_t) n) };
        for (int i = 0; i < n; ++i)
        {
            // The left channel alternates between 4500 samples reaching 4.0, about +12 dB, and
            // 4500 samples within 0.2, about -14 dB. The gain therefore has to clamp down and
            // recover again and again, instead of settling once.
            s.l[(std::size_t) i] = u (rng) * (i % 9000 < 4500 ? 1.0f : 0.05f);
            s.r[(std::size_t) i] = u (rng) * 0.3f;
        }
        signals.push_back (std::move (s));
    }
    {
        // Samples at +-0.707 of a quarter-rate sine whose true peak is 1.0: every base-rate
        // sample lies under the ceiling, the waveform between them does not.
        Signal s { "intersample", std::vector<float> ((std::size_t) n), std::vector<float> ((std::size_t) n) };
        // The phase advances a quarter cycle per sample from an eighth: 0.707, 0.707, -0.707,
        // -0.707 and so on. In the first round the stage's ceiling is -2 dB, or 0.794, so a
        // detector looking at base-rate samples alone would find nothing to limit.
        for (int i = 0; i < n; ++i)
            s.l[(std::size_t) i] = s.r[(std::size_t) i] = (float) std::sin (std::numbers::pi * (0.5 * i + 0.25));
        signals.push_back (std::move (s));
    }
    {
        Signal s { "full-scale square", std::vector<float> ((std::size_t) n), std::vector<float> ((std::size_t) n) };
        // Flips sign every 40 samples, a 600 Hz square whose steep edges make the filters ring
        // past full scale.
        for (int i = 0; i < n; ++i)
            s.l[(std::size_t) i] = s.r[(std::size_t) i] = (i / 40) % 2 ? 1.0f : -1.0f;
        signals.push_back (std::move (s));
    }
    // The inner loop takes each signal by value, since the run overwrites it. The originals have
    // to survive for the second ceiling and for the long-block check at the end.
    for (const double ceiling : { -1.0, -6.0 })
        for (auto sig : signals)
        {
            SCOPED_TRACE (testing::Message() << sig.name << " ceiling " << ceiling);
            LimitStage lim;
            ASSERT_TRUE (lim.prepare (rate, 256, 2));
            // Set before the first block, where a lowered ceiling takes effect at once. After that
            // it would glide, and the opening samples could pass above the new limit.
            lim.setSettings (withCeiling (ceiling - 1.0));
            // The factor of one millionth allows for float rounding in the gain multiplication,
            // nothing more.
            const float raisedCeiling = lin (ceiling - 1.0) * (1.0f + 1e-6f);
            float worstRaised = 0.0f;
            // Block lengths stay within the prepared 256, so each check can read the whole block
            // at the raised rate: len times getFactor() samples per channel.
            runVaried (lim, sig.l, sig.r, 256, 11, [&] (int len) {
                for (int c = 0; c < 2; ++c)
                    for (int j = 0; j < len * lim.getFactor(); ++j)
                        worstRaised = std::max (worstRaised, std::fabs (lim.raisedSamples (c)[j]));
            });
            EXPECT_LE (worstRaised, raisedCeiling);
            EXPECT_GT (worstRaised, lin (ceiling - 1.0) * 0.9f); // it limits, it does not mute
            float worst = 0.0f;
            for (int i = 0; i < n; ++i)
                worst = std::max ({ worst, std::fabs (sig.l[(std::size_t) i]), std::fabs (sig.r[(std::size_t) i]) });
            // The base-rate output may lie above the stage's own ceiling, because filtering back
            // down can overshoot. The 1 dB set aside above is the room for that.
            EXPECT_LE (worst, lin (ceiling));
        }

    // Blocks longer than the prepared maximum are cut into chunks with the same guarantee.
    LimitStage lim;
    // Blocks of up to 1000 samples against a prepared 100 need as many as ten chunks in one call.
    ASSERT_TRUE (lim.prepare (rate, 100, 2));
    lim.setSettings (withCeiling (-2.0));
    auto l = signals[0].l, r = signals[0].r;
    runVaried (lim, l, r, 1000, 5, [] (int) {});
    // ASSERT stops at the first sample over the limit instead of reporting thousands of them.
    for (int i = 0; i < n; ++i)
        ASSERT_LE (std::fabs (l[(std::size_t) i]), lin (-1.0)) << i;
}

// Covers both halves of the gain's movement: a steady reduction equal to the overshoot, then a
// release that can be predicted from the reported coefficient.
TEST (LimitStage, SineOverTheCeilingIsHeldAtItThenReleases)
{
    LimitStage lim;
    ASSERT_TRUE (lim.prepare (rate, 480, 2));
    lim.setSettings (withCeiling (-6.0));
    auto l = sine (997.0, rate, 9600, 1.0f), r = l; // +6 dB over the ceiling
    float top = 0.0f;
    runVaried (lim, l, r, 480, 2, [&] (int len) {
        // The default factor is 4, so a block of len samples has 4 * len raised ones.
        for (int j = 0; j < len * 4; ++j)
            top = std::max (top, std::fabs (lim.raisedSamples (0)[j]));
    });
    EXPECT_NEAR (dB (top), -6.0, 0.01);
    // A 0 dB peak held at -6 dB needs a gain of -6 dB.
    EXPECT_NEAR (lim.getFastGainDb(), -6.0f, 0.1f);
    // For a sine, the RMS times the square root of two is the peak, which makes the figure
    // comparable with the ceiling.
    EXPECT_NEAR (dB (rms (l, 4800) * std::sqrt (2.0)), -6.0, 0.1);

    // Once the window holds only silence the gain returns to 0 dB by the release coefficient.
    std::vector<float> zl (480, 0.0f), zr (480, 0.0f);
    float* p[2] = { zl.data(), zr.data() };
    // These 480 zeros outlast the 63 samples of latency, so the sine has left the window before
    // the gain is read. Reading it earlier would catch the gain still held down.
    lim.process (p, 2, 480);
    const float g0 = lim.getFastGainDb();
    lim.process (p, 2, 100);
    // The release multiplies the gain in dB by the coefficient once per raised sample, and 100
    // samples at factor 4 make 400 steps.
    const double expected = g0 * std::pow ((double) lim.getReleaseCoef(), 400.0);
    // The tolerance is relative, a thousandth of the expected gain, since the gain is already
    // shrinking towards zero.
    EXPECT_NEAR (lim.getFastGainDb(), expected, 1e-3 * std::fabs (expected));
    EXPECT_NEAR (lim.getReleaseMsEffective(), 100.0, 0.5);
}

// Without a glide, lowering the ceiling in mid-signal would make the gain step down; raising it
// needs no such care. The getters for target and current ceiling show the two apart.
TEST (LimitStage, LoweredCeilingGlidesRaisedOneJumps)
{
    LimitStage lim;
    ASSERT_TRUE (lim.prepare (rate, 256, 2));
    float x[64] = {};
    float* p[1] = { x };
    lim.process (p, 1, 64); // after the first block a lowered ceiling glides
    lim.setSettings (withCeiling (-7.0));
    EXPECT_EQ (lim.getTargetCeilingDb(), -7.0);
    // Setting the target moves nothing yet: the current ceiling waits at the default -1 dB until
    // process advances time.
    EXPECT_EQ (lim.getCurrentCeilingDb(), -1.0);
    EXPECT_TRUE (lim.process (nullptr, 0, 48)); // no channels: only the glide runs
    EXPECT_LT (lim.getCurrentCeilingDb(), -1.0);
    // After 48 samples, one millisecond, the glide must be under way but not finished.
    EXPECT_GT (lim.getCurrentCeilingDb(), -7.0 + 1e-3);
    // Another 100 ms is ample for the glide to arrive.
    lim.process (nullptr, 0, 4800);
    EXPECT_NEAR (lim.getCurrentCeilingDb(), -7.0, 1e-9);
    lim.setSettings (withCeiling (-3.0));
    // No process call comes in between, so the jump from -7 to -3 dB happens in setSettings
    // itself.
    EXPECT_EQ (lim.getCurrentCeilingDb(), -3.0);

    // Settings out of range or not finite.
    LimitSettings s;
    s.ceilingDb = std::numeric_limits<double>::quiet_NaN();
    s.clipOffsetDb = 40.0;
    s.kneeDb = -1.0;
    lim.setSettings (s);
    // The ceiling was -3 dB before, so a ceiling that is not a number gives the default of -1 dB,
    // not the last value in use.
    EXPECT_EQ (lim.getTargetCeilingDb(), -1.0);
    // Finite values out of range are moved to the nearest limit: 40 becomes 12, and below -1
    // becomes 0 for the knee and -500 becomes -200 for the ceiling.
    EXPECT_EQ (lim.getSettings().clipOffsetDb, 12.0);
    EXPECT_EQ (lim.getSettings().kneeDb, 0.0);
    lim.setSettings (withCeiling (-500.0));
    EXPECT_EQ (lim.getTargetCeilingDb(), -200.0);
}

// A single NaN in the filter or gain state would otherwise spread to all later output.
TEST (LimitStage, NonFiniteInputBecomesSilence)
{
    LimitStage lim;
    ASSERT_TRUE (lim.prepare (rate, 256, 2));
    std::vector<float> l (2048, std::numeric_limits<float>::quiet_NaN()), r (2048, std::numeric_limits<float>::infinity());
    float* p[2] = { l.data(), r.data() };
    // 2048 samples are eight times the prepared block, so the chunking runs under the real-time
    // guard as well. They also outlast the latency, so the tail of the output derives from the bad
    // input and not from the initial silence.
    QV_EXPECT_REALTIME_SAFE (lim.process (p, 2, 2048));
    for (int i = 0; i < 2048; ++i)
    {
        ASSERT_EQ (l[(std::size_t) i], 0.0f);
        ASSERT_EQ (r[(std::size_t) i], 0.0f);
    }
    // An infinite sample counted as a peak would have driven the gain down.
    EXPECT_EQ (lim.getFastGainDb(), 0.0f);
}

// The clip ceiling is the limiter's ceiling plus the offset: -6 + 1 = -5 dB. It is read before any
// audio has run, which works because the first settings apply at once.
TEST (LimitStage, SoftClipperCountsWhatItCatches)
{
    LimitStage lim;
    ASSERT_TRUE (lim.prepare (rate, 512, 1));
    LimitSettings s = withCeiling (-6.0);
    s.clipEnabled = true;
    s.clipOffsetDb = 1.0;
    s.kneeDb = 0.5;
    lim.setSettings (s);
    EXPECT_NEAR (lim.getClipCeilingDb(), -5.0, 1e-12);
    EXPECT_NEAR (lim.getClipCeilingLin(), lin (-5.0), 1e-6f);

    auto x = sine (440.0, rate, 4800, 1.0f);
    float* p[1] = { x.data() };
    ASSERT_TRUE (lim.process (p, 1, 4800));
    const auto& st = lim.statistics();
    // The clipper counts at the raised rate, four samples for each input sample.
    EXPECT_EQ (st.examinedSamples, 4800 * 4);
    EXPECT_GT (st.clippedSamples, 0);
    EXPECT_EQ (st.clippedSamples, st.clippedSamples2);
    // One event per half cycle of the sine, runs no longer than a half cycle.
    EXPECT_NEAR ((double) st.clipEvents, 4800.0 / 48000.0 * 440.0 * 2.0, 2.0);
    // A half cycle of 440 Hz lasts 192000 / 880, about 218 raised samples.
    EXPECT_LT (st.longestRun, 48000 * 4 / 880);
    std::int64_t total = 0;
    for (auto b : st.histogram)
        total += b;
    // Each clipped sample falls into exactly one bin, so the bins must add up to the count.
    EXPECT_EQ (total, st.clippedSamples);
    EXPECT_NEAR (st.maxReductionDb, 5.0f, 0.05f); // 0 dB peaks against a -5 dB clip ceiling

    // Quiet signal: examined, never clipped; the run ends.
    auto q = sine (440.0, rate, 480, 0.1f);
    float* pq[1] = { q.data() };
    lim.process (pq, 1, 480);
    EXPECT_EQ (lim.statistics().clippedSamples, st.clippedSamples);
    // The run in progress is carried across process calls; it takes unclipped samples to bring it
    // back to zero.
    EXPECT_EQ (lim.statistics().currentRun, 0);
}

// The same burst and silence run through both release modes, differing in one flag, so any
// difference in gain comes from the second release state.
TEST (LimitStage, DualReleaseHoldsTheReduction)
{
    auto gainAfterBurst = [] (bool dual) {
        LimitStage lim;
        // EXPECT is needed here: ASSERT returns without a value, which a lambda that returns a
        // pair cannot do.
        EXPECT_TRUE (lim.prepare (rate, 480, 1));
        LimitSettings s = withCeiling (-12.0);
        s.releaseMs = 10.0;
        s.dualRelease = dual;
        lim.setSettings (s);
        auto x = sine (500.0, rate, 9600, 1.0f);
        float* p[1] = { x.data() };
        lim.process (p, 1, 9600);
        std::vector<float> z (1440, 0.0f); // 30 ms of silence
        float* pz[1] = { z.data() };
        lim.process (pz, 1, 1440);
        return std::make_pair (lim.getFastGainDb(), lim.getSlowGainDb());
    };
    const auto single = gainAfterBurst (false);
    const auto dual = gainAfterBurst (true);
    EXPECT_GT (single.first, -1.0f);     // 10 ms release: mostly recovered
    // With the dual release off the slow state stays at exactly zero and does not follow along
    // unused.
    EXPECT_EQ (single.second, 0.0f);
    EXPECT_LT (dual.second, -10.0f);     // the slow state is still held near the burst's reduction
}

// An input of 4.0, about +12 dB, forces a deep reduction. One mono sample then has to find the
// gain at exactly 0 dB, which a release could not reach in a single sample, so the state must have
// been cleared.
TEST (LimitStage, ChannelCountChangeClearsTheState)
{
    LimitStage lim;
    ASSERT_TRUE (lim.prepare (rate, 256, 2));
    auto l = sine (300.0, rate, 256, 4.0f), r = l;
    float* p[2] = { l.data(), r.data() };
    lim.process (p, 2, 256);
    EXPECT_LT (lim.getFastGainDb(), -6.0f);
    std::vector<float> m (256, 0.0f);
    float* pm[1] = { m.data() };
    lim.process (pm, 1, 1);
    EXPECT_EQ (lim.getFastGainDb(), 0.0f);
    EXPECT_EQ (lim.statistics().examinedSamples, 0);
}

TEST (PeakWindow, RunsOfPushesGiveTheMaximaOfSinglePushes)
{
    // Runs of pushes against one push at a time: runs longer and shorter than the window,
    // single pushes between them (the queue rebuilt), a negative value (the queue used
    // throughout), and a clear.
    struct Case { int capacity, length; };
    // The lengths include a window that fills its capacity, 16 of 16, and one of a single element,
    // whose maximum is simply the last value pushed.
    for (const Case c : { Case { 200, 193 }, Case { 16, 16 }, Case { 9, 1 }, Case { 64, 5 } })
    {
        PeakWindow runs, single;
        runs.size (c.capacity);
        single.size (c.capacity);
        runs.setLength (c.length);
        single.setLength (c.length);
        // Sized for the longest run, 300 values, on top of the capacity, three times over; pushAll
        // works in this memory.
        std::vector<float> scratch (3 * (size_t) (c.capacity + 300)), v (300), got (300);
        std::mt19937 rng ((unsigned) c.capacity);
        std::uniform_real_distribution<float> dist (0.0f, 1.0f);
        for (int round = 0; round < 300; ++round)
        {
            if (round == 150)
            {
                runs.clear();
                single.clear();
            }
            const int n = 1 + (int) (rng() % 300);
            // Every fifth value is zero, which gives repeated values as well as distinct ones.
            // Round 100 gets its one negative value here, and as 100 % 4 is 0 that round goes
            // through pushAll.
            for (int i = 0; i < n; ++i)
                v[(size_t) i] = round == 100 && i == n / 2 ? -0.5f : (i % 5 == 0 ? 0.0f : dist (rng));
            if (round % 4 == 1)
            {
                runs.push (v[0]);
                single.push (v[0]);
                ASSERT_EQ (runs.max(), single.max()) << c.capacity << " round " << round;
                continue;
            }
            runs.pushAll (v.data(), n, got.data(), scratch.data());
            for (int i = 0; i < n; ++i)
            {
                single.push (v[(size_t) i]);
                ASSERT_EQ (got[(size_t) i], single.max()) << c.capacity << " round " << round << " at " << i;
            }
            // Compares the state left behind as well as the results, because the next round
            // continues from it, perhaps with a single push.
            ASSERT_EQ (runs.max(), single.max()) << c.capacity << " round " << round;
        }
    }
}

// Resting is a shortcut for silence and must not be audible or measurable. Two stages get
// identical input, one with resting switched off, and audio, gains, ceiling and counters have to
// agree after each block.
TEST (LimitStage, RestingWhenSilentIsBitIdenticalToRunning)
{
    LimitStage resting, running;
    ASSERT_TRUE (resting.prepare (rate, 256, 2));
    ASSERT_TRUE (running.prepare (rate, 256, 2));
    running.setRestWhenSilent (false);
    struct Step { int blocks, block, channels; float level; double ceilingDb; bool dual, restsByTheEnd; };
    const Step steps[] = {
        { 100, 64, 2, 2.0f, -6.0, false, false },   // limited hard, the clipper catching peaks
        { 200, 64, 2, 0.0f, -6.0, false, true },    // silence: the gain releases, then it rests
        { 60, 64, 2, 0.0f, -12.0, false, true },    // a lowered ceiling glides before it rests again
        { 30, 37, 1, 0.0f, -12.0, false, true },    // one channel: cleared, resting at once
        { 1, 64, 1, -1.0f, -12.0, false, false },   // not a number, negative zeros
        { 50, 100, 2, 0.5f, -3.0, false, false },
        { 300, 64, 2, 0.0f, -3.0, false, true },
        { 40, 64, 2, 0.0f, -3.0, true, false },     // the held release counts on in silence
        { 20, 64, 2, 0.3f, -3.0, false, false },
    };
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    int stepIndex = 0;
    // Both stages keep their state from step to step, so each row starts from what the previous
    // one left; reordering the rows changes what they test.
    for (const auto& s : steps)
    {
        LimitSettings settings = withCeiling (s.ceilingDb);
        // A release of 1 ms lets the gain recover within the silent steps, so that resting can
        // begin before they end.
        settings.releaseMs = 1.0;
        settings.clipEnabled = true;
        settings.dualRelease = s.dual;
        resting.setSettings (settings);
        running.setSettings (settings);
        for (int b = 0; b < s.blocks; ++b)
        {
            std::vector<float> l ((size_t) s.block, 0.0f), r ((size_t) s.block, 0.0f);
            // A positive level gives noise with a negative zero in every ninth left sample, zero
            // gives plain silence, and a negative level selects the special values below.
            if (s.level > 0.0f)
                for (int i = 0; i < s.block; ++i)
                {
                    l[(size_t) i] = i % 9 == 0 ? -0.0f : s.level * dist (rng);
                    r[(size_t) i] = s.level * dist (rng);
                }
            else if (s.level < 0.0f)
            {
                l[3] = std::numeric_limits<float>::quiet_NaN();
                r[5] = -0.0f;
            }
            // Copied before either stage runs, as both write in place.
            auto l2 = l, r2 = r;
            float* a[2] = { l.data(), r.data() };
            float* c[2] = { l2.data(), r2.data() };
            QV_EXPECT_REALTIME_SAFE (resting.process (a, s.channels, s.block));
            ASSERT_TRUE (running.process (c, s.channels, s.block));
            // Builds the text only when an assertion fails, since the streamed message is not
            // evaluated otherwise.
            const auto at = [&] { return "step " + std::to_string (stepIndex) + " block " + std::to_string (b); };
            // Comparing bytes tells -0.0 from 0.0, which a float comparison would treat as equal.
            ASSERT_EQ (std::memcmp (l.data(), l2.data(), l.size() * sizeof (float)), 0) << at();
            ASSERT_EQ (std::memcmp (r.data(), r2.data(), r.size() * sizeof (float)), 0) << at();
            ASSERT_EQ (std::memcmp (resting.raisedSamples (0), running.raisedSamples (0), sizeof (float) * (size_t) s.block * 4), 0) << at();
            ASSERT_EQ (std::bit_cast<std::uint32_t> (resting.getFastGainDb()), std::bit_cast<std::uint32_t> (running.getFastGainDb())) << at();
            ASSERT_EQ (resting.getSlowGainDb(), running.getSlowGainDb()) << at();
            ASSERT_EQ (resting.getCurrentCeilingDb(), running.getCurrentCeilingDb()) << at();
            ASSERT_EQ (resting.getBlockPeak(), running.getBlockPeak()) << at();
            const auto &x = resting.statistics(), &y = running.statistics();
            ASSERT_EQ (x.examinedSamples, y.examinedSamples) << at();
            ASSERT_EQ (x.clippedSamples, y.clippedSamples) << at();
            ASSERT_EQ (x.currentRun, y.currentRun) << at();
            ASSERT_EQ (x.clipEvents, y.clipEvents) << at();
            EXPECT_FALSE (running.isResting());
        }
        // Proves that the shortcut was really taken where expected; two stages that both kept
        // running would agree trivially.
        EXPECT_EQ (resting.isResting(), s.restsByTheEnd) << "step " << stepIndex;
        ++stepIndex;
    }
}

// Input and output share the same memory, so the delay must read each sample before it overwrites
// it. Calls of 7 and 5 samples make a ring of 5 wrap in the middle of a block.
TEST (LimitAlignDelay, DelaysInPlaceAndKeepsItsRingsCurrentWithoutOutput)
{
    LimitAlignDelay d;
    d.prepare (5, 2);
    std::vector<float> a (12), b (12), c (12);
    for (int i = 0; i < 12; ++i)
    {
        a[(std::size_t) i] = (float) (i + 1);
        b[(std::size_t) i] = (float) -(i + 1);
        c[(std::size_t) i] = (float) (100 + i);
    }
    // The expected values need the input as it was before the in-place run.
    const auto a0 = a, c0 = c;
    const float* in[3] = { a.data(), b.data(), c.data() };
    float* out[3] = { a.data(), b.data(), c.data() };
    d.process (in, out, 3, 7);       // in place, blocks not a multiple of the length
    // A call with no channels and no samples between the two blocks must not move the ring
    // position.
    d.process (in + 0, nullptr, 0, 0);
    const float* in2[3] = { a.data() + 7, b.data() + 7, c.data() + 7 };
    float* out2[3] = { a.data() + 7, b.data() + 7, c.data() + 7 };
    d.process (in2, out2, 3, 5);
    for (int i = 0; i < 12; ++i)
    {
        // The first five outputs are the empty ring; after that index 5 gives 1 and index 11 gives
        // 7. Index 7 gives 3, a sample fed in during the previous call.
        const float expected = i < 5 ? 0.0f : a0[(std::size_t) (i - 5)];
        ASSERT_EQ (a[(std::size_t) i], expected) << i;
        ASSERT_EQ (b[(std::size_t) i], -expected) << i;
    }
    EXPECT_EQ (c, c0); // no ring for a third channel: copied through

    LimitAlignDelay feed;
    feed.prepare (3, 1);
    float x[4] = { 1, 2, 3, 4 }, y[4] = {};
    const float* px[1] = { x };
    float* py[1] = { y };
    // With no output the ring is still written. Feeding 1 to 4 into a ring of three leaves 2, 3,
    // 4, which the next call returns before its own first sample, 1.
    feed.process (px, nullptr, 1, 4);
    feed.process (px, py, 1, 4);
    EXPECT_EQ (y[0], 2.0f);
    EXPECT_EQ (y[1], 3.0f);
    EXPECT_EQ (y[2], 4.0f);
    EXPECT_EQ (y[3], 1.0f);

    LimitAlignDelay none;
    none.prepare (0, 1);
    EXPECT_EQ (none.getLength(), 0);
    // A length of zero copies straight through; y[3] was 1 before, so reading 4 shows that the
    // call wrote it.
    none.process (px, py, 1, 4);
    EXPECT_EQ (y[3], 4.0f);
}
