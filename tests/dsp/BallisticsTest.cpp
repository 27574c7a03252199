/*
 * Tests the level follower's shared state: the coefficients derived from times and sample rate,
 * and the level with its mode. The follower step itself is written out in the tests, as the owning
 * stages run it, and timed by counting samples. The remaining cases cover what happens to levels
 * that are tiny, negative, overflowing or not finite.
 */
#include "dsp/Ballistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using dsp::Ballistics;

TEST (Ballistics, CoefficientTable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { double ms, rate; float want; };
    // A coefficient of 0 makes the follower jump to its input at once, and it is the answer to
    // unusable times and rates. 10 ms at 48 kHz is 480 samples, hence exp (-1/480). A coefficient
    // of exactly 1 would freeze the level, so the largest float below 1 is the ceiling.
    const Case cases[] = {
        { 0.0, 48000.0, 0.0f },
        { -5.0, 48000.0, 0.0f },
        { nan, 48000.0, 0.0f },
        { inf, 48000.0, 0.0f },
        { 10.0, 0.0, 0.0f },           // not yet prepared
        { 10.0, nan, 0.0f },
        { 10.0, 48000.0, static_cast<float> (std::exp (-1.0 / 480.0)) },
        { 1e9, 48000.0, 0.99999994f },  // exp rounds to 1.0f: held just below 1
        { 1e-9, 48000.0, 0.0f },        // exp underflows below 1e-15
    };
    for (const auto& c : cases)
        EXPECT_EQ (Ballistics::coefficient (c.ms, c.rate), c.want) << c.ms << " ms at " << c.rate;
    EXPECT_NEAR (Ballistics::coefficient (10.0, 48000.0), 0.997919f, 1e-6f);
}

TEST (Ballistics, PrepareAndSetTimesKeepOrClearTheLevel)
{
    Ballistics b;
    b.setTimes (10.0, 100.0);
    EXPECT_EQ (b.attackCoef, 0.0f); // rate 0 before prepare
    b.level = 0.5f;
    // The times set earlier are kept and take effect now: 100 ms is 4800 samples. prepare() clears
    // the level, while setTimes() below leaves it alone so that a running follower does not jump.
    b.prepare (48000.0);
    EXPECT_EQ (b.level, 0.0f);
    EXPECT_NEAR (b.releaseCoef, std::exp (-1.0 / 4800.0), 1e-7);
    b.level = 0.25f;
    b.setTimes (1.0, 50.0);
    EXPECT_EQ (b.level, 0.25f);
    EXPECT_EQ (b.attackCoef, Ballistics::coefficient (1.0, 48000.0));
}

// The follower step of the owning stages, y = c y + (1 - c) x, reaches 1 - 1/e of a step
// after the attack time and falls to 1/e of its level after the release time.
TEST (Ballistics, MeasuredTimeConstantsMatchTheSettings)
{
    struct Case { double rate, attackMs, releaseMs; };
    for (const Case c : { Case { 48000.0, 10.0, 100.0 }, Case { 44100.0, 1.0, 250.0 }, Case { 96000.0, 30.0, 40.0 } })
    {
        Ballistics b;
        b.setTimes (c.attackMs, c.releaseMs);
        b.prepare (c.rate);
        int n = 0;
        // From 0 towards 1 the level after n samples is 1 - c^n, which reaches 1 - 1/e when n
        // equals the attack in samples, such as 480 for 10 ms at 48 kHz.
        while (b.level < 1.0f - std::exp (-1.0f))
        {
            b.level = b.attackCoef * b.level + (1.0f - b.attackCoef) * 1.0f;
            ++n;
        }
        // Tolerance: one sample, or the float rounding of a coefficient close to 1.
        const auto tol = [] (double samples) { return std::max (1.5, samples * 1e-3); };
        // The tolerance is 1.5 samples for 480 expected ones and 4.8 for 4800.
        EXPECT_NEAR (n, c.attackMs * 0.001 * c.rate, tol (c.attackMs * 0.001 * c.rate)) << "attack at " << c.rate;
        const float start = b.level;
        n = 0;
        while (b.level > start * std::exp (-1.0f))
        {
            b.level = b.releaseCoef * b.level;
            ++n;
        }
        EXPECT_NEAR (n, c.releaseMs * 0.001 * c.rate, tol (c.releaseMs * 0.001 * c.rate)) << "release at " << c.rate;
    }
}

TEST (Ballistics, ModeSwitchConvertsTheLevel)
{
    Ballistics b;
    b.level = 0.5f;
    b.setMode (1);
    // Mode 1 holds the square of the level, so 0.5 becomes 0.25 and the way back takes the root.
    EXPECT_EQ (b.level, 0.25f);
    b.setMode (1); // same mode: untouched
    EXPECT_EQ (b.level, 0.25f);
    b.setMode (0);
    EXPECT_EQ (b.level, 0.5f);

    b.level = -0.3f;
    b.setMode (1);
    // The switch squared the first -0.3, so a negative value is put in again to show that its root
    // gives 0 and not NaN.
    b.level = -0.3f;
    b.setMode (0);
    EXPECT_EQ (b.level, 0.0f);

    b.level = 1e30f; // square overflows
    b.setMode (1);
    EXPECT_EQ (b.level, 0.0f);
    EXPECT_EQ (b.mode, 1);
}

TEST (Ballistics, SnapTable)
{
    struct Case { int mode; float in, want; };
    // The cut-off depends on the mode: 1e-20 survives as a square in mode 1, while the larger
    // 1e-16 is flushed in mode 0.
    const Case cases[] = {
        { 1, 1e-31f, 0.0f }, { 1, 1e-20f, 1e-20f }, { 0, 1e-16f, 0.0f }, { 0, -1e-16f, 0.0f }, { 0, 1e-14f, 1e-14f },
        { 0, std::numeric_limits<float>::infinity(), 0.0f }, { 1, std::numeric_limits<float>::quiet_NaN(), 0.0f },
    };
    for (const auto& c : cases)
    {
        Ballistics b;
        b.mode = c.mode;
        b.level = c.in;
        b.snap();
        EXPECT_EQ (b.level, c.want) << "mode " << c.mode << " level " << c.in;
    }
}

TEST (Ballistics, FlushStatePairsClearsPartnersTogether)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Partners lie four apart: the NaN at 1 also clears 5, and the infinity at 7 also clears 3.
    // The good pair 0 and 4 is kept.
    float s[8] = { 0.5f, nan, 1e-16f, 0.25f, 0.75f, 0.125f, -1e-16f, std::numeric_limits<float>::infinity() };
    dsp::flushStatePairs (s);
    const float want[8] = { 0.5f, 0.0f, 0.0f, 0.0f, 0.75f, 0.0f, 0.0f, 0.0f };
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (s[k], want[k]) << k;
}
} // namespace
