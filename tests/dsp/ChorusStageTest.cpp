/*
 * Tests a stereo chorus with a modulated delay line and the clock that tells a display where its
 * modulation stands. Most tests prepare a stage through one helper, run noise or sines through it
 * in place, block by block, and subtract the input to isolate the wet part. Others read targets,
 * phase and counters directly. The stage has states that depend on call order: a refused
 * preparation leaves it unprepared, and turning it off leads through a ramp to idling, from which
 * it wakes with cleared lines.
 */
#include "dsp/ChorusStage.h"

#include "AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace dsp;

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = 3.141592653589793;

// The same seed gives the same samples, so two runs can be compared bit by bit.
std::vector<float> noise (int n, float level, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-level, level);
    std::vector<float> v ((std::size_t) n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

std::vector<float> sine (int n, double freq, float level)
{
    std::vector<float> v ((std::size_t) n);
    for (int i = 0; i < n; ++i)
        v[(std::size_t) i] = level * (float) std::sin (2.0 * pi * freq * i / rate);
    return v;
}

// The chorus as the processor sets it from its amount control.
ChorusStage chorusAt (float amount, float rateHz, float crossoverHz, int channels)
{
    // An amount of 0.5 means 1.5 ms of depth and a wet level of 0.5. The check below is
    // EXPECT_TRUE because the ASSERT macros need a function that returns void.
    ChorusStage c;
    c.setDepthMs (3.0f * amount);
    c.setMix (amount);
    c.setRateHz (rateHz);
    c.setCrossoverHz (crossoverHz);
    c.setBaseMs (8.0f);
    EXPECT_TRUE (c.prepare (rate, 512, channels));
    return c;
}

// Processes in place and cuts the last block short. Both vectors must have the same length even
// for mono, since the pointer to r is formed either way. A failed assertion returns from this
// helper and not from the calling test.
void run (ChorusStage& c, std::vector<float>& l, std::vector<float>& r, int channels, int block)
{
    for (int off = 0; off < (int) l.size(); off += block)
    {
        float* p[2] = { l.data() + off, r.data() + off };
        ASSERT_TRUE (c.process (p, channels, std::min (block, (int) l.size() - off)));
    }
}

// Covers the half-open range from..to, which must not be empty because its length is the divisor.
double rms (const std::vector<float>& v, std::size_t from, std::size_t to)
{
    double e = 0.0;
    for (std::size_t i = from; i < to; ++i)
        e += (double) v[i] * v[i];
    return std::sqrt (e / (double) (to - from));
}
} // namespace

TEST (ChorusStage, LineSizeFollowsTheRate)
{
    struct Case { double rate; int size; };
    // The sizes are powers of two and grow with the rate, four times from 48 to 192 kHz. The
    // longest allowed read stays four samples short of the line.
    const Case cases[] = { { 48000, 2048 }, { 44100, 2048 }, { 192000, 8192 }, { 8000, 512 }, { 768000, 32768 } };
    for (const auto& c : cases)
    {
        ChorusStage s;
        ASSERT_TRUE (s.prepare (c.rate, 256, 2)) << c.rate;
        EXPECT_EQ (s.getLineSize(), c.size) << c.rate;
        EXPECT_EQ (s.getMaxRead(), c.size - 4);
    }
    // Two rates just outside the accepted 8 to 768 kHz, and a NaN, which must be refused as well.
    for (double bad : { 7999.0, 768001.0, std::numeric_limits<double>::quiet_NaN() })
    {
        ChorusStage s;
        EXPECT_FALSE (s.prepare (bad, 256, 2));
        EXPECT_FALSE (s.isPrepared());
    }
    ChorusStage s;
    ASSERT_TRUE (s.prepare (48000, 256, 2));
    EXPECT_FALSE (s.prepare (48000, 0, 2));
    EXPECT_FALSE (s.isPrepared()); // a refused preparation leaves the stage unprepared
    EXPECT_FALSE (s.prepare (48000, 256, 3));
}

TEST (ChorusStage, AmountSetsDepthAndWetLevel)
{
    auto c = chorusAt (0.5f, 0.7f, 200.0f, 2);
    EXPECT_FLOAT_EQ (c.getDepthMs(), 1.5f);
    // Targets are in samples, 48 per millisecond: 1.5 ms is 72 and the 8 ms base is 384.
    EXPECT_DOUBLE_EQ (c.getDepthTarget(), 72.0);
    EXPECT_DOUBLE_EQ (c.getBaseTarget(), 384.0);
    EXPECT_DOUBLE_EQ (c.getMixTarget(), 0.5);

    // Out-of-range settings land on the nearest limit: 10 ms, 0.05 Hz and 1000 Hz. NaN has no
    // nearest limit, so the previous mix of 0.5 stays.
    c.setDepthMs (25.0f);
    EXPECT_EQ (c.getDepthMs(), 10.0f);
    c.setRateHz (0.0f);
    EXPECT_EQ (c.getRateHz(), 0.05f);
    c.setCrossoverHz (5000.0f);
    EXPECT_EQ (c.getCrossoverHz(), 1000.0f);
    c.setMix (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (c.getMix(), 0.5f);
}

TEST (ChorusStage, SmoothMinimumKeepsTheDelayAboveOneMillisecond)
{
    const double ms = 48.0;
    struct Case { double depth, base, expect; };
    // With a base of 8 ms the depth has 7 ms of room before the delay would drop under 1 ms. When
    // depth and room are equal, the rounding takes off a quarter of the 1 ms knee, leaving 6.75
    // ms.
    const Case cases[] = {
        { 10 * ms, 8 * ms, 7 * ms },          // limited to the room above 1 ms
        { 1.5 * ms, 8 * ms, 1.5 * ms },       // far from the limit: untouched
        { 7 * ms, 8 * ms, 7 * ms - 0.25 * ms }, // right at the knee: rounded off
    };
    for (const auto& c : cases)
    {
        const double d = ChorusStage::effectiveDepth (c.depth, c.base, ms, ms);
        EXPECT_NEAR (d, c.expect, 1e-9) << c.depth;
        EXPECT_GE (c.base - d, ms);
    }
    // The rounded minimum is continuous and never rises above either input.
    double prev = ChorusStage::effectiveDepth (0.0, 8 * ms, ms, ms);
    for (double depth = 1.0; depth <= 10 * ms; depth += 1.0)
    {
        const double d = ChorusStage::effectiveDepth (depth, 8 * ms, ms, ms);
        EXPECT_LE (d, std::min (depth, 7 * ms) + 1e-12);
        // The depth grows by one sample per step, so the result may not move by more than one; a
        // larger move would be a jump in the delay.
        EXPECT_LT (std::fabs (d - prev), 1.0 + 1e-9);
        prev = d;
    }
}

TEST (ChorusStage, LeftReadsTheSineAndRightTheCosineOfOneLfo)
{
    // Full amount: 3 ms around 8 ms at 0.5 Hz; high band only above 100 Hz.
    auto c = chorusAt (1.0f, 0.5f, 100.0f, 2);
    const int n = (int) (1.2 * rate);
    const auto srcL = noise (n, 0.5f, 1);
    auto l = srcL, r = srcL;
    run (c, l, r, 2, 480);

    // Finds the delay by correlation: the input is subtracted to leave the wet part, which is
    // compared with the input shifted by 100 to 700 samples over a window of 480. Noise matches
    // itself at one lag only, so the peak is clear. Both channels got the same source, so srcL
    // serves for the right one too.
    auto lagAt = [&] (const std::vector<float>& out, double seconds) {
        const int centre = (int) (seconds * rate), half = 240;
        int best = 0;
        double bestScore = -1.0;
        for (int lag = 100; lag <= 700; ++lag)
        {
            double score = 0.0;
            for (int i = centre - half; i < centre + half; ++i)
                score += (double) (out[(std::size_t) i] - srcL[(std::size_t) i]) * srcL[(std::size_t) (i - lag)];
            if (score > bestScore)
            {
                bestScore = score;
                best = lag;
            }
        }
        return best;
    };
    // A quarter cycle in: sine 1, cosine 0; half a cycle: sine 0, cosine -1.
    EXPECT_NEAR (lagAt (l, 0.5), 384 + 144, 2);
    // One cycle lasts 2 s and the 3 ms depth is 144 samples. At 0.5 s the left delay is 384 + 144
    // = 528 and the right 384; at 1 s the left is back at 384 and the right at 240.
    EXPECT_NEAR (lagAt (r, 0.5), 384, 2);
    EXPECT_NEAR (lagAt (l, 1.0), 384, 2);
    EXPECT_NEAR (lagAt (r, 1.0), 384 - 144, 2);
}

TEST (ChorusStage, MonoIsTheLeftOfStereo)
{
    auto mono = chorusAt (0.7f, 1.3f, 300.0f, 1);
    auto stereo = chorusAt (0.7f, 1.3f, 300.0f, 2);
    const auto src = noise (24000, 0.5f, 2);
    // The right input is different noise, so equal left outputs also prove that nothing leaks over
    // from the right. The unused second buffer of the mono run must come back untouched.
    auto m = src, dummy = src, l = src, r = noise (24000, 0.5f, 3);
    run (mono, m, dummy, 1, 256);
    run (stereo, l, r, 2, 256);
    EXPECT_EQ (m, l);
    EXPECT_EQ (dummy, src);
}

TEST (ChorusStage, LowBandStaysDryAndHighBandGetsTheFullWet)
{
    // Below the crossover the output is the input.
    {
        // 30 Hz is about five octaves below the crossover, so practically nothing of it reaches
        // the delayed band.
        auto c = chorusAt (1.0f, 2.0f, 1000.0f, 1);
        const auto src = sine (48000, 30.0, 0.5f);
        auto l = src, r = src;
        run (c, l, r, 1, 512);
        for (std::size_t i = 4800; i < l.size(); ++i) // past the onset's transient
            ASSERT_NEAR (l[i], src[i], 2e-6f) << i;
    }
    // Far above it the wet is the whole signal at the wet level.
    {
        auto c = chorusAt (0.6f, 2.0f, 100.0f, 1);
        const auto src = sine (48000, 4000.0, 0.5f);
        auto l = src, r = src;
        run (c, l, r, 1, 512);
        std::vector<float> wet (l.size());
        for (std::size_t i = 0; i < l.size(); ++i)
            wet[i] = l[i] - src[i];
        // The dry signal is not turned down, so output minus input is the wet part alone, and its
        // level relative to the input is the mix of 0.6. The first 100 ms are left out while the
        // stage settles.
        EXPECT_NEAR (rms (wet, 4800, wet.size()) / rms (src, 4800, src.size()), 0.6, 0.03);
    }
}

TEST (ChorusStage, TurnedOffItRampsOutThenOnlyCounts)
{
    auto c = chorusAt (0.8f, 1.0f, 200.0f, 2);
    auto l = noise (4800, 0.5f, 4), r = noise (4800, 0.5f, 5);
    run (c, l, r, 2, 480);
    EXPECT_FALSE (c.isIdle());

    c.setDepthMs (0.0f);
    c.setMix (0.0f);
    const auto src = noise (4800, 0.5f, 6);
    auto ol = src, orr = src;
    float* p[2] = { ol.data(), orr.data() };
    // 20 ms is 960 samples at 48 kHz. After 959 the mix is still above 0, so the stage may not
    // idle yet; the next call crosses the end of the ramp.
    ASSERT_TRUE (c.process (p, 2, 959)); // one sample short of the 20 ms ramp
    EXPECT_FALSE (c.isIdle());
    EXPECT_GT (c.getMixNow(), 0.0);
    float* q[2] = { ol.data() + 959, orr.data() + 959 };
    ASSERT_TRUE (c.process (q, 2, 4800 - 959));
    EXPECT_TRUE (c.isIdle());
    for (std::size_t i = 960; i < src.size(); ++i)
        ASSERT_EQ (ol[i], src[i]) << i;
    // Sample 500 lies inside the ramp and must still carry some wet signal, otherwise the stage
    // would have cut off at once.
    EXPECT_NE (ol[500], src[500]);

    // Idle: the audio is left alone.
    auto idleL = src, idleR = src;
    // Idling is put under the realtime check as well, and its output must equal the input bit for
    // bit.
    QV_EXPECT_REALTIME_SAFE (run (c, idleL, idleR, 2, 480));
    EXPECT_EQ (idleL, src);

    // Waking: cleared lines, the input faded in over 10 ms, so the wet starts from silence.
    c.setDepthMs (2.4f);
    c.setMix (0.8f);
    auto wl = src, wr = src;
    run (c, wl, wr, 2, 480);
    EXPECT_FALSE (c.isIdle());
    for (std::size_t i = 0; i < 384; ++i)
        ASSERT_EQ (wl[i], src[i]) << i; // nothing in the 8 ms line yet
    double early = 0.0, later = 0.0;
    // Both sums cover 96 samples and can be compared directly: one just after the first delayed
    // sound arrives, the other at 50 ms, when the fade and the ramp are over.
    for (std::size_t i = 384; i < 480; ++i)
        early += std::fabs (wl[i] - src[i]);
    for (std::size_t i = 2400; i < 2496; ++i)
        later += std::fabs (wl[i] - src[i]);
    EXPECT_LT (early, 0.2 * later);
}

TEST (ChorusStage, NonFiniteInputPassesDryAndEntersAsSilence)
{
    auto a = chorusAt (0.8f, 1.0f, 200.0f, 1), b = chorusAt (0.8f, 1.0f, 200.0f, 1);
    auto clean = noise (4800, 0.5f, 7);
    // The reference gets a 0 where the other run gets infinity, because that is what the delay
    // line should receive there.
    clean[100] = 0.0f;
    auto dirty = clean, unused = clean;
    dirty[100] = std::numeric_limits<float>::infinity();
    run (a, clean, unused, 1, 480);
    run (b, dirty, unused, 1, 480);
    EXPECT_TRUE (std::isinf (dirty[100]));
    // The infinity passes through in the dry path. It is swapped for the reference value so that
    // the comparison covers the remaining samples, which would differ if anything had entered the
    // line.
    dirty[100] = clean[100];
    EXPECT_EQ (dirty, clean);
}

TEST (ChorusStage, ArgumentsAndRealtimeSafety)
{
    auto c = chorusAt (0.5f, 0.7f, 200.0f, 2);
    std::vector<float> l (512, 0.25f), r (512, 0.25f);
    float* p[2] = { l.data(), r.data() };
    ChorusStage unprepared;
    EXPECT_FALSE (unprepared.process (p, 2, 512));
    EXPECT_FALSE (c.process (p, 3, 512));
    EXPECT_FALSE (c.process (p, -1, 512));
    EXPECT_FALSE (c.process (p, 2, -5));
    // Null pointers are refused as long as channels are asked for; with 0 channels, as in the last
    // call of this test, they are accepted.
    EXPECT_FALSE (c.process (nullptr, 2, 512));
    EXPECT_TRUE (c.process (p, 2, 0));
    EXPECT_EQ (l, std::vector<float> (512, 0.25f));

    auto src = noise (512 * 30, 0.5f, 8);
    for (int b = 0; b < 30; ++b)
    {
        // Both channels point at the same block. The crossover climbs from 100 to 970 Hz, and each
        // seventh block is mono, so the channel count changes while the stage runs.
        float* q[2] = { src.data() + b * 512, src.data() + b * 512 };
        c.setCrossoverHz (100.0f + 30.0f * b); // redesigns the split while it glides
        c.setRateHz (0.5f + 0.3f * b);
        QV_EXPECT_REALTIME_SAFE (c.process (q, b % 7 == 6 ? 1 : 2, 512));
    }
    QV_EXPECT_REALTIME_SAFE (c.process (nullptr, 0, 512));
    for (float v : src)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (ChorusStage, RateOfOneCycleInTwentySeconds)
{
    auto c = chorusAt (0.5f, 0.05f, 200.0f, 2);
    // 20 x 48 blocks of 1000 samples are 20 s, one full cycle at 0.05 Hz. With no channels the
    // call just moves the modulation on.
    for (int i = 0; i < 20 * 48; ++i)
        ASSERT_TRUE (c.process (nullptr, 0, 1000));
    const double phase = c.getLfoPhase();
    // Rounding can leave the phase just above 0 or just below 1, so the distance to the nearer end
    // is measured.
    EXPECT_LT (std::min (phase, 1.0 - phase), 1e-6);
    for (int i = 0; i < 5 * 48; ++i)
        ASSERT_TRUE (c.process (nullptr, 0, 1000));
    EXPECT_NEAR (c.getLfoPhase(), 0.25, 1e-6);
}

TEST (ChorusRateClock, PhaseIsTheSumOfTheGlidingRate)
{
    auto chorus = chorusAt (0.5f, 1.0f, 200.0f, 2);
    ChorusRateClock clock;
    clock.prepare (rate, 1.0f);
    chorus.setRateHz (3.0f);

    // Sample-by-sample reference of the shown rate gliding toward the setting.
    const double pole = std::exp (-1.0 / (0.05 * rate));
    double shown = 1.0, phase = 0.0;
    // Uneven block lengths, from 1 to 4096 samples, show that the phase does not depend on how the
    // audio is cut into blocks.
    const int steps[] = { 1, 37, 240, 500, 1000, 4096, 17 };
    for (int k : steps)
    {
        clock.advance (chorus, false, k, false);
        for (int i = 0; i < k; ++i)
        {
            // The rate moves first and the phase then adds the new rate; the other order would
            // drift away from the clock.
            shown = 3.0 + (shown - 3.0) * pole;
            phase += shown / rate;
        }
        phase -= std::floor (phase);
        EXPECT_NEAR (clock.getPhase(), phase, 1e-9) << k;
        EXPECT_NEAR (clock.getShownRate(), shown, 1e-9);
    }
}

TEST (ChorusRateClock, PublishesEveryFiveMillisecondsAndRestartsOnlyWhenAudible)
{
    auto chorus = chorusAt (0.5f, 2.0f, 200.0f, 2);
    ChorusRateClock clock;
    clock.prepare (rate, 2.0f);
    float phase = -1.0f;
    bool continued = true;
    EXPECT_FALSE (clock.readLatest (phase, continued));

    // A frame is 240 samples, or 5 ms. The first one follows a restart, so it is not marked as a
    // continuation, and 2 Hz for 5 ms gives a phase of 0.01.
    clock.advance (chorus, true, 240, true);
    ASSERT_TRUE (clock.readLatest (phase, continued));
    EXPECT_FALSE (continued);
    EXPECT_NEAR (phase, 2.0 * 0.005, 1e-6);
    clock.advance (chorus, false, 700, true); // frames end at 480 and 720
    // The clock stands at 940 samples and has published frames at 240, 480 and 720. The newest
    // phase belongs to sample 720, 15 ms, and not to the end of the block.
    EXPECT_EQ (clock.getPublishedCount(), 3);
    ASSERT_TRUE (clock.readLatest (phase, continued));
    EXPECT_TRUE (continued);
    EXPECT_NEAR (phase, 2.0 * 0.015, 1e-6);

    // The frame at 960 goes by without being published. The one at 1200 must therefore tell the
    // reader that it does not join on to the last one it saw.
    clock.advance (chorus, false, 240, false);
    EXPECT_EQ (clock.getPublishedCount(), 3);
    clock.advance (chorus, false, 240, true);
    ASSERT_TRUE (clock.readLatest (phase, continued));
    EXPECT_FALSE (continued); // a frame went unpublished in between

    // Restart with the chorus silent does nothing at all.
    chorus.setMix (0.0f);
    const double before = clock.getPhase();
    clock.advance (chorus, true, 960, true);
    EXPECT_EQ (clock.getPhase(), before);
    EXPECT_EQ (clock.getPublishedCount(), 4);

    // The ring wraps without losing the newest entry.
    chorus.setMix (0.5f);
    clock.advance (chorus, true, 240 * 300, true);
    // 300 more frames on top of 4. The count keeps rising past the wrap, and the newest entry
    // still reads as a continuation of the frame before it.
    EXPECT_EQ (clock.getPublishedCount(), 304);
    ASSERT_TRUE (clock.readLatest (phase, continued));
    EXPECT_TRUE (continued);
}
