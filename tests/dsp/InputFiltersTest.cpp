/*
 * Measures the high-pass and low-pass input filters with sines and compares them with the
 * theoretical response. Processing is in place and the settings are passed with every call, so a
 * change of setting is just a different argument on the next block. The tests then follow what the
 * filters do with such a change: on and off crossfade with the dry signal, and a new frequency is
 * approached in ticks of 32 samples. Coefficients, mix and filter memory are read directly where
 * the audio alone would not show them.
 */
#include "dsp/InputFilters.h"

#include "AudioThreadGuard.h"
#include "FilterTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace dsp;
using namespace filtertest;

namespace
{
constexpr double rate = 48000.0;

void runBlocks (InputFilters& f, std::vector<float>& x, const InputFilters::Settings& s, int block = 64)
{
    for (int off = 0; off < (int) x.size(); off += block)
    {
        float* p[1] = { x.data() + off };
        ASSERT_TRUE (f.process (p, 1, std::min (block, (int) x.size() - off), s));
    }
}

// Second-order Butterworth through the bilinear transform: the analogue response at the
// pre-warped frequency.
double expectedDb (bool highPass, double fc, double f)
{
    // High-pass at 50 Hz, tone at 20 Hz: w is about 0.4 and r about 2.5, so the gain is 1 / sqrt
    // (1 + 39), or -16 dB. At f = fc, r is 1 and the result -3.01 dB.
    const double w = std::tan (std::numbers::pi * f / rate) / std::tan (std::numbers::pi * fc / rate);
    const double r = highPass ? 1.0 / w : w;
    return dB (1.0 / std::sqrt (1.0 + r * r * r * r));
}

double gainDb (const InputFilters::Settings& s, double hz)
{
    InputFilters f;
    f.prepare (rate);
    auto x = sine (hz, rate, 48000);
    runBlocks (f, x, s, 100);
    // Skips the first half second so that the filter has settled. The remaining half second holds
    // whole cycles of every tone in the table (10 at 20 Hz), so the RMS of the input is exactly
    // amplitude / sqrt (2).
    return dB (rms (x, 24000) / (0.5 / std::sqrt (2.0)));
}
} // namespace

TEST (InputFilters, GuitarAndBassSettingsShapeTheBand)
{
    const InputFilters::Settings guitar; // high-pass on at 50 Hz, low-pass off
    InputFilters::Settings bass { true, 40.0, true, 2000.0 };
    struct Case
    {
        const InputFilters::Settings* s;
        double hz, expected;
    };
    const Case cases[] = {
        { &guitar, 20.0, expectedDb (true, 50.0, 20.0) }, // about -16 dB
        { &guitar, 50.0, -3.01 },
        { &guitar, 1000.0, 0.0 },
        { &guitar, 15000.0, 0.0 }, // low-pass off does nothing
        { &bass, 20.0, expectedDb (true, 40.0, 20.0) },
        { &bass, 2000.0, -3.01 },
        { &bass, 8000.0, expectedDb (false, 2000.0, 8000.0) },
    };
    EXPECT_NEAR (expectedDb (true, 50.0, 20.0), -16.0, 0.1);
    for (const auto& c : cases)
        EXPECT_NEAR (gainDb (*c.s, c.hz), c.expected, 0.05) << c.hz << " Hz";
}

TEST (InputFilters, SwitchingOffFadesToDryOverFifteenMilliseconds)
{
    InputFilters f;
    f.prepare (rate);
    InputFilters::Settings s;
    // 4800 samples are three whole cycles of 30 Hz, so the next buffer, which starts at phase 0,
    // continues the tone without a step.
    auto warm = sine (30.0, rate, 4800);
    runBlocks (f, warm, s);

    const auto dry = sine (30.0, rate, 2400);
    auto x = dry;
    s.hpOn = false;
    QV_EXPECT_REALTIME_SAFE (runBlocks (f, x, s));
    // Mid-fade the filtered share is still about half; after 720 samples it is gone.
    EXPECT_GT (std::fabs (x[300] - dry[300]), 1e-3f);
    // Exact equality: once the 720-sample fade is over, the dry samples must pass through
    // unchanged.
    for (int i = 721; i < 2400; ++i)
        ASSERT_EQ (x[(std::size_t) i], dry[(std::size_t) i]) << i;
    EXPECT_EQ (f.highPass().mix, 0.0f);
    // The memory must be cleared at the end of the fade, or old signal would return when the
    // filter is switched on again.
    EXPECT_EQ (f.highPass().s1[0], 0.0);
    EXPECT_EQ (f.highPass().s2[0], 0.0);

    // Switching back on fades in again from the cleared state.
    s.hpOn = true;
    x = dry;
    runBlocks (f, x, s);
    EXPECT_EQ (f.highPass().mix, 1.0f);
    EXPECT_NEAR (x[1], dry[1], 1e-4f); // fades in from the dry signal, no jump
}

TEST (InputFilters, FrequencyStepGlidesInLogFrequency)
{
    InputFilters f;
    f.prepare (rate);
    InputFilters::Settings s { true, 100.0, false, 4500.0 };
    std::vector<float> x (480, 0.0f);
    // The first call starts at the requested frequency without a glide, hence exactly 100 Hz
    // afterwards.
    runBlocks (f, x, s);
    EXPECT_EQ (f.highPass().currentHz, 100.0);

    s.hpHz = 200.0;
    std::vector<float> y (32, 0.0f);
    runBlocks (f, y, s);
    EXPECT_GT (f.highPass().currentHz, 100.0);
    EXPECT_LT (f.highPass().currentHz, 120.0); // no jump on the first tick
    std::vector<float> rest (1440 - 32, 0.0f);
    // Blocks of 37 put the 32-sample ticks at changing places inside a block. In total 1440
    // samples (30 ms) have passed since the step.
    runBlocks (f, rest, s, 37);
    EXPECT_LT (std::fabs (std::log (f.highPass().currentHz / 200.0)), 0.01);
    // The approach is asymptotic: within 1 % of 200 Hz by now, but not yet there.
    EXPECT_GT (std::fabs (std::log (f.highPass().currentHz / 200.0)), 0.0);
}

TEST (InputFilters, DesignFrequencyIsHeldInsideTheBand)
{
    struct Case
    {
        double asked, designed;
    };
    const Case cases[] = { { 30000.0, 0.45 * rate }, { 0.5, 1.0 }, { -10.0, 1.0 } };
    for (const auto& c : cases)
    {
        InputFilters f, ref;
        f.prepare (rate);
        ref.prepare (rate);
        std::vector<float> x (64, 0.0f), r (64, 0.0f);
        float* p[1] = { x.data() };
        float* q[1] = { r.data() };
        f.process (p, 1, 64, { true, c.asked, true, c.asked });
        ref.process (q, 1, 64, { true, c.designed, true, c.designed });
        // Equal coefficients prove an equal design frequency, so silence is enough as input. 30000
        // Hz is held at 0.45 * 48000 = 21600 Hz, and 0.5 and -10 Hz at 1 Hz.
        EXPECT_EQ (f.highPass().b0[0], ref.highPass().b0[0]) << c.asked;
        EXPECT_EQ (f.highPass().a2[0], ref.highPass().a2[0]) << c.asked;
        EXPECT_EQ (f.lowPass().b1[0], ref.lowPass().b1[0]) << c.asked;
    }
}

TEST (InputFilters, FiltersTwoChannelsLeavesTheThirdAndRecoversFromNaN)
{
    InputFilters f;
    f.prepare (rate);
    const auto src = sine (20.0, rate, 256);
    std::vector<float> a = src, b = src, c = src;
    // The NaN enters the filter's memory and would stay there for good if a later tick did not
    // reset it.
    b[10] = std::nanf ("");
    float* p[3] = { a.data(), b.data(), c.data() };
    ASSERT_TRUE (f.process (p, 3, 256, {}));
    EXPECT_NE (a[200], src[200]);
    EXPECT_EQ (c, src);
    // The poisoned channel starts clean at the next 32-sample tick.
    for (int i = 32; i < 256; ++i)
        ASSERT_TRUE (std::isfinite (b[(std::size_t) i])) << i;
    float* bad[1] = { nullptr };
    EXPECT_FALSE (f.process (bad, 1, 16, {}));
}
