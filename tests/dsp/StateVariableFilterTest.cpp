/*
 * Measures the filter's gain with sine waves for each response type, then checks the limits on its
 * parameters and the upkeep of its state. init sets the rate and channel count, design computes
 * the coefficients, and tick runs one sample through one channel. The state tests write ic1 and
 * ic2 directly, to plant values that flush, isClear and guardNonFinite have to handle.
 */
#include "dsp/StateVariableFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace dsp;

namespace
{
// Steady-state gain in dB of the filter for a sine of the given frequency.
double gainDbAt (StateVariableFilter& f, double freq)
{
    const double rate = f.sampleRate;
    // One second lets the transient die away, the next half second is measured. The probe
    // frequencies used below fit a whole number of cycles into that half second, so no partial
    // cycle skews the sums.
    const int settle = (int) rate, measure = (int) rate / 2;
    f.clearState();
    double in = 0.0, out = 0.0;
    for (int i = 0; i < settle + measure; ++i)
    {
        const float x = (float) std::sin (2.0 * 3.141592653589793 * freq * i / rate);
        const float y = f.tick (0, x);
        if (i >= settle)
        {
            in += (double) x * x;
            out += (double) y * y;
        }
    }
    // The sums are energies, hence 10 and not 20 times the logarithm. A completely silent output
    // gives minus infinity, which still passes a less-than check.
    return 10.0 * std::log10 (out / in);
}
} // namespace

TEST (StateVariableFilter, EachTypeHasItsAnalogueGain)
{
    struct Case { int type; double fc, q, gainDb, probe, expectDb, tol; const char* what; };
    // At the corner a Q of 0.7071 halves the power, which is -3.01 dB. The high-pass probe at 100
    // Hz is a tenth of its corner, and a second-order slope gives 20 * log10 (0.01) = -40 dB.
    const Case cases[] = {
        { StateVariableFilter::lowPass, 1000, 0.7071, 0, 1000, -3.01, 0.05, "low-pass corner" },
        { StateVariableFilter::lowPass, 1000, 0.7071, 0, 20, 0.0, 0.01, "low-pass band" },
        { StateVariableFilter::highPass, 1000, 0.7071, 0, 1000, -3.01, 0.05, "high-pass corner" },
        { StateVariableFilter::highPass, 1000, 0.7071, 0, 100, -40.0, 0.2, "high-pass two octaves down x2" },
        { StateVariableFilter::bandPass, 2000, 4.0, 0, 2000, 0.0, 0.05, "band-pass centre" },
        { StateVariableFilter::notch, 2000, 1.0, 0, 2000, -60.0, 60.0, "notch centre (deep)" },
        { StateVariableFilter::allPass, 2000, 1.0, 0, 5000, 0.0, 0.01, "all-pass" },
        { StateVariableFilter::bell, 2000, 1.0, 6.0, 2000, 6.0, 0.05, "bell boost" },
        { StateVariableFilter::bell, 2000, 1.0, -9.0, 2000, -9.0, 0.05, "bell cut" },
        { StateVariableFilter::lowShelf, 500, 0.7071, 6.0, 20, 6.0, 0.05, "low shelf" },
        { StateVariableFilter::highShelf, 500, 0.7071, -6.0, 15000, -6.0, 0.05, "high shelf" },
        { StateVariableFilter::passThrough, 500, 0.7071, 12.0, 3000, 0.0, 0.001, "pass-through" },
    };
    for (const auto& c : cases)
    {
        StateVariableFilter f;
        f.init (48000.0, 1);
        f.design (c.type, c.fc, c.q, c.gainDb);
        const double g = gainDbAt (f, c.probe);
        // An expectation of -60 marks a deep null. Its exact depth hangs on rounding, so the gain
        // only has to be below -40 dB.
        if (c.expectDb <= -60.0)
            EXPECT_LT (g, -40.0) << c.what;
        else
            EXPECT_NEAR (g, c.expectDb, c.tol) << c.what;
    }
}

TEST (StateVariableFilter, DesignClampsFrequencyAndQ)
{
    StateVariableFilter a, b;
    a.init (48000.0, 1);
    b.init (48000.0, 1);
    a.design (StateVariableFilter::lowPass, 1.0e9, 0.7, 0.0);
    // 0.49 * 48000 is 23520 Hz, the upper limit; the lower one is 1 Hz. A clamped design must
    // equal the one made at the limit exactly.
    b.design (StateVariableFilter::lowPass, 0.49 * 48000.0, 0.7, 0.0);
    EXPECT_EQ (a.a1, b.a1);
    a.design (StateVariableFilter::lowPass, -5.0, 0.7, 0.0);
    b.design (StateVariableFilter::lowPass, 1.0, 0.7, 0.0);
    EXPECT_EQ (a.a1, b.a1);
    a.design (StateVariableFilter::bandPass, 1000.0, 0.0, 0.0);
    b.design (StateVariableFilter::bandPass, 1000.0, 0.001, 0.0);
    EXPECT_EQ (a.m1, b.m1);
    // m1 is 1 / Q here, so the lowest Q of 0.001 gives 1000 rather than a division by zero.
    EXPECT_DOUBLE_EQ (b.m1, 1000.0);
}

TEST (StateVariableFilter, InitFlushAndClearRules)
{
    StateVariableFilter f;
    f.init (44100.0, 0);
    EXPECT_EQ (f.channels, 1);
    f.init (44100.0, 40);
    EXPECT_EQ (f.channels, 16);
    f.init (44100.0, 3);
    EXPECT_TRUE (f.isClear());

    f.ic1[0] = 5.0e-16f;
    f.ic2[0] = 0.25f;
    // One non-finite value wipes both halves of its channel, so the healthy 0.5 next to it goes as
    // well. Channel 0 only loses its tiny value and keeps 0.25.
    f.ic1[1] = std::numeric_limits<float>::infinity();
    f.ic2[1] = 0.5f;
    f.ic1[5] = 1.0f; // beyond the channel count: left alone
    EXPECT_FALSE (f.isClear());
    f.flush();
    EXPECT_EQ (f.ic1[0], 0.0f);
    EXPECT_EQ (f.ic2[0], 0.25f);
    EXPECT_EQ (f.ic1[1], 0.0f);
    EXPECT_EQ (f.ic2[1], 0.0f);
    EXPECT_EQ (f.ic1[5], 1.0f);
    EXPECT_FALSE (f.isClear());
    // ic1[5] still holds 1.0, yet the filter counts as clear, because only the three channels in
    // use are looked at.
    f.ic2[0] = 0.0f;
    EXPECT_TRUE (f.isClear());
    f.ic1[2] = -0.0f; // only +0.0 counts as clear
    EXPECT_FALSE (f.isClear());
    f.ic1[2] = 0.0f;
    EXPECT_TRUE (f.isClear());

    f.ic2[2] = std::numeric_limits<float>::quiet_NaN();
    f.ic1[2] = 1.0e-20f;
    f.guardNonFinite();
    EXPECT_EQ (f.ic1[2], 0.0f);
    EXPECT_EQ (f.ic2[2], 0.0f);
}
