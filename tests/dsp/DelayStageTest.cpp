/*
 * Checks the delay stage: tempo-synced times, tail estimate, argument checks, echo timing, glides,
 * switching off, stability and resting when silent. Most tests get a stage from timingStage, put
 * an impulse, tone or noise through it in place, and look at the output. The stage adds its
 * repeats to the dry signal, so tests subtract a saved input to isolate the wet part. Two tests
 * run a second stage on matching input as the reference for the first.
 */
#include "dsp/DelayStage.h"

#include "AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace dsp;

namespace
{
constexpr double rate = 48000.0;

std::vector<float> noise (int n, float level, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-level, level);
    std::vector<float> v ((std::size_t) n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

// A stage with clean, bright repeats for timing tests.
DelayStage timingStage (int channels, float timeMs, float feedback, float offsetMs = 0.0f)
{
    DelayStage d;
    d.setTimeMs (timeMs);
    d.setFeedback (feedback);
    // This is the highest value the stage accepts. At 48 kHz it gives a low-pass coefficient of
    // about 0.999998, so the filter hardly changes the repeats.
    d.setDarkHz (100000.0f);
    d.setOffsetMs (offsetMs);
    d.setMix (1.0f);
    // Prepare comes after the setters, so the stage starts at these values; a change made later
    // would glide and shift the first echoes.
    EXPECT_TRUE (d.prepare (rate, 512, channels));
    return d;
}

// Overwrites l and r. Both must be equally long, as the length comes from l alone, and r is needed
// even for one channel because its pointer is formed anyway.
void run (DelayStage& d, std::vector<float>& l, std::vector<float>& r, int channels, int block, bool enabled = true)
{
    for (int off = 0; off < (int) l.size(); off += block)
    {
        float* p[2] = { l.data() + off, r.data() + off };
        ASSERT_TRUE (d.process (p, channels, std::min (block, (int) l.size() - off), enabled));
    }
}

// Compares magnitudes and keeps the first of equal peaks. An all-zero range returns from, so a
// missing echo shows up as a wrong index.
int peakIndex (const std::vector<float>& v, int from, int to)
{
    int best = from;
    for (int i = from; i < to; ++i)
        if (std::fabs (v[(std::size_t) i]) > std::fabs (v[(std::size_t) best]))
            best = i;
    return best;
}
} // namespace

TEST (DelayStage, SyncedTimeFollowsTempoAndNoteValue)
{
    using TS = DelayStage::TimeSettings;
    struct Case { TS s; double host; float ms; const char* what; };
    // Each setting lists sync on, follow the host, own tempo, division index and free time in ms.
    // Index 7 at 120 bpm: a quarter is 60000 / 120 = 500 ms, an eighth 250 ms, and the dot makes
    // it 375 ms. Indexes are rounded and clamped, so -3 acts as entry 0 and 40 as entry 12, the
    // 1/16 triplet.
    const Case cases[] = {
        { { 1, 0, 120, 5, 350 }, 0, 500.0f, "1/4 at 120" },
        { { 1, 0, 240, 12, 350 }, 0, 41.666668f, "1/16T at 240" },
        { { 1, 0, 40, 0, 350 }, 0, 6000.0f, "1/1 at 40" },
        { { 1, 0, 120, 7, 350 }, 0, 375.0f, "1/8. at 120" },
        { { 1, 0, 120, 3, 350 }, 0, 666.6667f, "1/2T at 120" },
        { { 1, 1, 100, 5, 350 }, 0, 600.0f, "host tempo wanted but none: own bpm" },
        { { 1, 1, 100, 5, 350 }, 150, 400.0f, "host tempo" },
        { { 1, 0, 100, 5, 350 }, 150, 600.0f, "host tempo ignored" },
        { { 0, 1, 100, 5, 350 }, 150, 350.0f, "free time" },
        { { 1, 0, 120, -3, 350 }, 0, 2000.0f, "division below the table" },
        { { 1, 0, 120, 40, 350 }, 0, 1000.0f / 12.0f, "division above the table" },
        { { 1, 0, 120, 4.6f, 350 }, 0, 500.0f, "division rounds to nearest" },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (DelayStage::timeMsFor (c.s, c.host), c.ms) << c.what;
    EXPECT_STREQ (DelayStage::divisionNames[9], "1/8T");
}

TEST (DelayStage, TailEstimate)
{
    struct Case { float timeMs, feedback, offsetMs; double tail; };
    // The tail counts passes until the level is down by 60 dB, plus the first echo. For 350 ms and
    // 0.35 that is ln(0.001) / ln(0.35) = 6.58, plus 1, times 0.35 s = 2.653 s. An offset adds its
    // magnitude, 0.02 s for -20 ms. Full feedback never decays and reports a huge finite number.
    const Case cases[] = {
        { 350, 0.35f, 0, 2.653 }, { 350, 0.0f, 0, 0.35 }, { 350, 1.0f, 0, 1000000.0 },
        { 500, 0.5f, -20, 0.5 * (std::log2 (0.001) / -1.0 + 1) + 0.02 },
    };
    for (const auto& c : cases)
    {
        DelayStage d;
        d.setTimeMs (c.timeMs);
        d.setFeedback (c.feedback);
        d.setOffsetMs (c.offsetMs);
        EXPECT_NEAR (d.getTailSeconds(), c.tail, c.tail * 2e-4) << c.timeMs << " " << c.feedback;
    }
    // A tiny feedback that rounds to "no change" still turns off exactly.
    DelayStage d;
    d.setFeedback (1.0e-40f);
    d.setFeedback (0.0f);
    EXPECT_EQ (d.getFeedback(), 0.0f);
    EXPECT_FLOAT_EQ (d.getTailSeconds(), 0.35f);

    d.setTimeMs (1.0e6f);
    EXPECT_EQ (d.getTimeMs(), 6100.0f);
    // NaN must leave the last valid value in place, here the upper limit set just before.
    d.setTimeMs (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (d.getTimeMs(), 6100.0f);
    d.setOffsetMs (-90.0f);
    EXPECT_EQ (d.getOffsetMs(), -31.0f);
}

TEST (DelayStage, PrepareAndProcessArguments)
{
    struct Case { double rate; int block, channels; bool ok; };
    // The rate cases sit at the edges: 1000 is accepted, 999 and 768001 are not. A block size of 0
    // and a third channel are refused as well.
    const Case cases[] = { { 48000, 512, 2, true }, { 1000, 1, 1, true }, { 999, 512, 2, false },
                           { 768001, 512, 1, false }, { 48000, 0, 2, false }, { 48000, 64, 3, false } };
    for (const auto& c : cases)
    {
        DelayStage d;
        EXPECT_EQ (d.prepare (c.rate, c.block, c.channels), c.ok) << c.rate;
    }
    DelayStage d;
    ASSERT_TRUE (d.prepare (48000, 512, 1));
    // The lengths follow from the largest settings: 6100 ms * 48 = 292800 and 31 ms * 48 = 1488
    // samples, each plus 8. The fade is 5 ms.
    EXPECT_EQ (d.getMainLength(), 292808);
    EXPECT_EQ (d.getOffsetLength(), 1496);
    EXPECT_EQ (d.getFadeLength(), 240);

    std::vector<float> l (64, 0.5f), r (64, 0.5f);
    float* p[2] = { l.data(), r.data() };
    DelayStage unprepared;
    EXPECT_FALSE (unprepared.process (p, 1, 64, true));
    // The stage was prepared for one channel, so a second one is refused even though its pointer
    // is valid.
    EXPECT_FALSE (d.process (p, 2, 64, true));
    EXPECT_FALSE (d.process (p, -1, 64, true));
    EXPECT_FALSE (d.process (p, 1, -1, true));
    EXPECT_FALSE (d.process (nullptr, 1, 64, true));
    // Zero samples is a valid empty block, not an error.
    EXPECT_TRUE (d.process (p, 1, 0, true));
    // Covers all the calls above: a refused block must not be partly processed.
    EXPECT_EQ (l, std::vector<float> (64, 0.5f));
}

TEST (DelayStage, RepeatsArriveAtTheDelayTimeAndDecayByTheFeedback)
{
    auto d = timingStage (2, 100.0f, 0.5f);
    std::vector<float> l (20000), r (20000);
    // The impulse is small because the loop bounds loud signals; at this level it is close to
    // linear, which the 0.5 ratio below needs.
    l[0] = r[0] = 0.01f;
    run (d, l, r, 2, 512);
    // The search starts at 1 to skip the dry impulse at 0. 100 ms are 4800 samples.
    EXPECT_EQ (peakIndex (l, 1, 7000), 4800);
    EXPECT_EQ (peakIndex (l, 7000, 12000), 9600);
    EXPECT_EQ (peakIndex (r, 1, 7000), 4800);
    EXPECT_NEAR (l[4800], 0.01f, 2e-4f);
    EXPECT_NEAR (l[9600] / l[4800], 0.5f, 0.01f);
    // Exactly zero: reading the line must not spill into the sample before the echo.
    EXPECT_EQ (l[4799], 0.0f);
}

TEST (DelayStage, StereoOffsetDelaysOneSide)
{
    struct Case { int channels; float offset; int left, right; };
    // 20 ms are 960 samples, so the delayed side arrives at 4800 + 960 = 5760. A positive offset
    // delays the right side, a negative one the left. A right value of -1 means it is not checked.
    const Case cases[] = {
        { 2, 20.0f, 4800, 5760 }, { 2, -20.0f, 5760, 4800 }, { 2, 0.0f, 4800, 4800 },
        { 1, 20.0f, 4800, -1 }, // the only channel takes just negative offsets
        { 1, -20.0f, 5760, -1 },
    };
    for (const auto& c : cases)
    {
        auto d = timingStage (c.channels, 100.0f, 0.0f, c.offset);
        std::vector<float> l (12000), r (12000);
        l[0] = r[0] = 0.01f;
        run (d, l, r, c.channels, 480);
        EXPECT_EQ (peakIndex (l, 1, 12000), c.left) << c.channels << " " << c.offset;
        if (c.right >= 0)
        {
            EXPECT_EQ (peakIndex (r, 1, 12000), c.right) << c.offset;
        }
    }
}

TEST (DelayStage, DarkCornerSetsTheLoopLowPass)
{
    struct Case { float asked, hz; };
    const Case cases[] = { { 16000, 16000 }, { 800, 800 }, { 0, 1 }, { 1.0e6f, 100000 } };
    for (const auto& c : cases)
    {
        DelayStage d;
        d.setDarkHz (c.asked);
        ASSERT_TRUE (d.prepare (rate, 64, 1));
        // The coefficient is that of a one-pole low-pass, computed from the clamped corner: 800 Hz
        // at 48 kHz gives 1 - exp(-0.1047), about 0.099.
        EXPECT_NEAR (d.getDarkCoef(), 1.0 - std::exp (-2.0 * 3.141592653589793 * c.hz / rate), 1e-6) << c.asked;
    }
}

TEST (DelayStage, TimeChangeGlidesWithoutAClick)
{
    auto d = timingStage (1, 100.0f, 0.0f);
    const int n = 3 * 48000;
    std::vector<float> in ((std::size_t) n), dummy ((std::size_t) n);
    for (int i = 0; i < n; ++i)
        in[(std::size_t) i] = 0.5f * (float) std::sin (2.0 * 3.141592653589793 * 201.3 * i / rate);
    auto out = in;
    const int jumpAt = 2 * 48000;
    float* p[1] = { out.data() };
    // One call with two seconds of audio: blocks may be longer than the 512 samples given to
    // prepare.
    ASSERT_TRUE (d.process (p, 1, jumpAt, true));
    d.setTimeMs (1000.0f);

    // 150 ms time constant: 63 % of the way after 7200 samples.
    p[0] = out.data() + jumpAt;
    ASSERT_TRUE (d.process (p, 1, 7200, true));
    EXPECT_NEAR ((d.getDelaySamples() - 4800.0) / (48000.0 - 4800.0), 1.0 - std::exp (-1.0), 0.002);
    p[0] = out.data() + jumpAt + 7200;
    ASSERT_TRUE (d.process (p, 1, n - jumpAt - 7200, true));

    // The wet signal sweeps in pitch but never jumps: no sample step beyond what the sweep
    // speed (at most about 7 times the input's) allows. A hard jump would step by up to 1.
    float largestStep = 0.0f;
    // Starts 100 ms before the change, so the seam between the two process calls is checked too.
    for (int i = jumpAt - 4800; i < n; ++i)
    {
        const float w0 = out[(std::size_t) (i - 1)] - in[(std::size_t) (i - 1)];
        const float w1 = out[(std::size_t) i] - in[(std::size_t) i];
        largestStep = std::max (largestStep, std::fabs (w1 - w0));
    }
    // A 201.3 Hz sine at 0.5 moves by at most 0.0132 per sample. Seven times that is 0.092, just
    // under this limit.
    EXPECT_LT (largestStep, 0.1f);
    // A second after the change, 6.67 time constants have passed and about 55 of the 43200 samples
    // are still to go. The glide approaches its target exponentially, not in a fixed time.
    EXPECT_NEAR (d.getDelaySamples(), 48000.0 - 43200.0 * std::exp (-48000.0 / 7200.0), 1.0);
}

TEST (DelayStage, SwitchingOffFadesTheInputAndTheRepeatsRingOn)
{
    const int n = 24000, fade = 240;
    const auto srcL = noise (2 * n, 0.5f, 1), srcR = noise (2 * n, 0.5f, 2);

    // The reference stays on and gets an input that is faded out by hand. The stage under test
    // gets the full input and is switched off instead; their repeats must agree.
    auto ref = timingStage (2, 100.0f, 0.6f);
    auto rl = srcL, rr = srcR;
    for (int i = n; i < 2 * n; ++i)
    {
        // Repeats the stage's own ramp: 239 / 240 on the first sample after the switch, 1 / 240 at
        // n + 238 and zero from n + 239.
        const int pos = (n + fade - 1) - i;
        rl[(std::size_t) i] = pos > 0 ? (float) pos * (1.0f / fade) * srcL[(std::size_t) i] : 0.0f;
        rr[(std::size_t) i] = pos > 0 ? (float) pos * (1.0f / fade) * srcR[(std::size_t) i] : 0.0f;
    }
    // The run below overwrites rl, so its faded input is saved to be subtracted later.
    const auto rlIn = rl;
    run (ref, rl, rr, 2, 480);

    auto d = timingStage (2, 100.0f, 0.6f);
    auto ol = srcL, orr = srcR;
    float* first[2] = { ol.data(), orr.data() };
    // Half a second in one call, while the reference runs in blocks of 480: the result must not
    // depend on the block division.
    ASSERT_TRUE (d.process (first, 2, n, true));
    float* second[2] = { ol.data() + n, orr.data() + n };
    ASSERT_TRUE (d.process (second, 2, n, false));

    double late = 0.0;
    for (int i = 0; i < 2 * n; ++i)
    {
        const float wetRef = rl[(std::size_t) i] - rlIn[(std::size_t) i];
        // Subtracts the unfaded source: only the feed into the delay fades out, while the dry
        // signal passes at full level.
        const float wet = ol[(std::size_t) i] - srcL[(std::size_t) i];
        ASSERT_NEAR (wet, wetRef, 1e-6f) << i;
        if (i > n + 12000)
            late += (double) wet * wet;
    }
    EXPECT_GT (late, 1e-3); // repeats still sound a quarter second after switching off
}

TEST (DelayStage, FullFeedbackWithLoudInputStaysBounded)
{
    auto d = timingStage (2, 50.0f, 1.0f, 7.0f);
    d.setDarkHz (16000.0f);
    auto l = noise (10 * 48000, 8.0f, 3), r = noise (10 * 48000, 8.0f, 4);
    // The infinity and the NaN must be kept out of the loop; with full feedback they would
    // otherwise circulate for good.
    l[1000] = std::numeric_limits<float>::infinity();
    r[2000] = std::numeric_limits<float>::quiet_NaN();
    const auto inL = l, inR = r;
    run (d, l, r, 2, 512);
    for (std::size_t i = 0; i < l.size(); ++i)
    {
        // At these two samples the difference itself would be NaN or infinite, so it says nothing
        // about the wet part.
        if (i == 1000 || i == 2000)
            continue;
        // A NaN fails this comparison too, so it also shows that the loop stayed finite.
        ASSERT_LE (std::fabs (l[i] - inL[i]), 0.834f) << i;
        ASSERT_LE (std::fabs (r[i] - inR[i]), 0.834f) << i;
    }
    // With the input gone the loop rings on at full level without growing.
    std::vector<float> zl (48000), zr (48000);
    run (d, zl, zr, 2, 512);
    float peak = 0.0f;
    for (float v : zl)
        peak = std::max (peak, std::fabs (v));
    EXPECT_GT (peak, 0.1f);
    EXPECT_LE (peak, 0.834f);
}

TEST (DelayStage, NonFiniteLoopStateClearsTheStage)
{
    // 10 ms are 480 samples, so the loud input already comes back within the one block of 512.
    auto d = timingStage (1, 10.0f, 0.5f);
    std::vector<float> l (512), r (512);
    // Each sample is finite, but the step between neighbours is 6e38, beyond the float maximum of
    // about 3.4e38. A check of the input for infinities would therefore not catch it.
    for (std::size_t i = 0; i < l.size(); ++i)
        l[i] = i % 2 ? 3.0e38f : -3.0e38f;
    run (d, l, r, 1, 512);
    EXPECT_EQ (d.getLowpassState (0), 0.0f);
    std::vector<float> zl (4800), zr (4800);
    run (d, zl, zr, 1, 512);
    // Exact zeros: the delay line must be cleared along with the filter state, or old samples
    // would still come out.
    EXPECT_EQ (zl, std::vector<float> (4800, 0.0f));
}

TEST (DelayStage, ProcessingIsRealtimeSafe)
{
    auto d = timingStage (2, 300.0f, 0.7f, 12.0f);
    auto l = noise (512 * 20, 0.5f, 5), r = noise (512 * 20, 0.5f, 6);
    for (int b = 0; b < 20; ++b)
    {
        float* p[2] = { l.data() + b * 512, r.data() + b * 512 };
        // New targets on each block keep both glides moving, and the channel count changes every
        // fifth block. The last five blocks run switched off.
        d.setTimeMs (100.0f + 50.0f * b);
        d.setOffsetMs (b % 2 ? -20.0f : 20.0f);
        QV_EXPECT_REALTIME_SAFE (d.process (p, b % 5 == 4 ? 1 : 2, 512, b < 15));
    }
    // With zero channels a null pointer array is accepted, whatever the sample count.
    QV_EXPECT_REALTIME_SAFE (d.process (nullptr, 0, 512, true));
    QV_EXPECT_REALTIME_SAFE (d.reset());
}

// Off and rung out, the stage rests; its output and state stay bit-identical to a stage that
// runs every sample, through time and offset glides, channel count changes and switching on.
TEST (DelayStage, RestingWhenRungOutIsBitIdenticalToRunning)
{
    auto resting = timingStage (2, 40.0f, 0.6f, 5.0f);
    auto running = timingStage (2, 40.0f, 0.6f, 5.0f);
    // Turns resting off, so this stage computes each sample and serves as the reference.
    running.setRestWhenSilent (false);
    struct Step { int blocks, block, channels; bool enabled; float timeMs, offsetMs; };
    // The steps continue from each other's state, so their order matters. The first ring-out lasts
    // 8000 * 64 samples, 10.7 s or about 267 passes of 40 ms, and 0.6 to that power is near 1e-59.
    const Step steps[] = {
        { 400, 64, 2, true, 40.0f, 5.0f },    // echoes build up
        { 8000, 64, 2, false, 40.0f, 5.0f },  // off: the tail rings out, then the lines sit at zero
        { 300, 64, 2, false, 900.0f, -8.0f }, // time and offset glide while resting
        { 50, 100, 1, false, 900.0f, -8.0f }, // one channel
        { 5, 64, 0, false, 900.0f, -8.0f },   // none
        { 600, 64, 2, false, 900.0f, -8.0f },
        { 400, 37, 2, true, 120.0f, 3.0f },   // back on while the glides still move
        { 8000, 64, 2, false, 120.0f, 3.0f },
        { 200, 64, 2, true, 120.0f, 3.0f },
    };
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    bool rested = false;
    int stepIndex = 0;
    for (const auto& s : steps)
    {
        resting.setTimeMs (s.timeMs);
        running.setTimeMs (s.timeMs);
        resting.setOffsetMs (s.offsetMs);
        running.setOffsetMs (s.offsetMs);
        for (int b = 0; b < s.blocks; ++b)
        {
            std::vector<float> l ((size_t) s.block), r ((size_t) s.block);
            for (int i = 0; i < s.block; ++i)
            {
                // Now and then a negative zero, which the wet sum turns into +0.
                l[(size_t) i] = i % 9 == 0 ? -0.0f : dist (rng);
                r[(size_t) i] = i % 11 == 0 ? -0.0f : dist (rng);
            }
            auto l2 = l, r2 = r;
            float* a[2] = { l.data(), r.data() };
            float* c[2] = { l2.data(), r2.data() };
            QV_EXPECT_REALTIME_SAFE (resting.process (a, s.channels, s.block, s.enabled));
            ASSERT_TRUE (running.process (c, s.channels, s.block, s.enabled));
            rested = rested || resting.isResting();
            // From its first block on, step 2 demands rest: new time and offset targets alone must
            // not wake the stage.
            if (stepIndex == 2)
                ASSERT_TRUE (resting.isResting()) << "block " << b;
            // Compares bytes because == treats -0 and +0 as equal and would miss a resting stage
            // that passes a negative zero through unchanged.
            ASSERT_EQ (std::memcmp (l.data(), l2.data(), l.size() * sizeof (float)), 0) << "step " << stepIndex << " block " << b;
            ASSERT_EQ (std::memcmp (r.data(), r2.data(), r.size() * sizeof (float)), 0) << "step " << stepIndex << " block " << b;
            // While resting, the glide must still advance exactly as in the running stage, or the
            // echoes would differ after switching on.
            ASSERT_EQ (resting.getDelaySamples(), running.getDelaySamples()) << "step " << stepIndex;
        }
        ++stepIndex;
    }
    // Without this the comparison would also pass if the stage never rested at all.
    EXPECT_TRUE (rested);
    EXPECT_FALSE (running.isResting());
}
