/*
 * Checks the steps that shape an IR before it is played: trimming with a fade, high-pass and
 * low-pass filtering, inversion and the loudness gain. The filters are measured by sending an
 * impulse through them and evaluating the response at single frequencies. The order of the steps
 * is checked by repeating them one at a time and asking for identical samples. Most inputs are
 * impulses or constant signals, so the expected numbers can be worked out by hand.
 */
#include "IrFiles.h"
#include "cabir/IrConditioning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace cabir;

namespace
{
// Evaluates the Fourier sum directly at one frequency, which therefore need not fall on an FFT
// bin. An all-zero response gives minus infinity.
double magnitudeDb(const std::vector<float>& h, double f, double rate)
{
    std::complex<double> sum;
    for (size_t n = 0; n < h.size(); ++n)
        sum += double(h[n]) * std::polar(1.0, -2.0 * juce::MathConstants<double>::pi * f / rate * double(n));
    return 20.0 * std::log10(std::abs(sum));
}

// Needs n of at least 1, because the first sample is written unconditionally.
std::vector<float> impulse(size_t n, float a = 1.0f)
{
    std::vector<float> v(n, 0.0f);
    v[0] = a;
    return v;
}

std::vector<float> filtered(bool highPass, float hz, int slope, double rate)
{
    auto v = impulse(16384);
    applySlopeFilter(highPass, hz, slope, rate, v);
    return v;
}
} // namespace

TEST(IrConditioning, TrimKeepsTheFractionAndFadesTheEnd)
{
    struct Case
    {
        size_t n;
        float fraction;
        double rate;
        size_t kept, faded;
    };
    // The last row keeps 1000 * 0.5 = 500 samples and fades a quarter of them, 125. In the row
    // above it a quarter of 24000 would be 6000, but 4 ms at 48 kHz is 192 samples.
    const Case cases[] = {
        { 1000, 0.0f, 44100.0, 64, 16 },   // never below 64 samples; a quarter fades
        { 40, 0.0f, 44100.0, 40, 0 },      // shorter than 64: all kept, no fade
        { 1000, 1.0f, 48000.0, 1000, 0 },  // whole IR: untouched
        { 48000, 0.5f, 48000.0, 24000, 192 }, // fade capped at 4 ms
        { 1000, 0.5f, 48000.0, 500, 125 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.n << " samples, fraction " << c.fraction);
        std::vector<float> v(c.n, 1.0f);
        IrSettings s;
        s.trimOn = true;
        s.lengthFraction = c.fraction;
        conditionIr(v, c.rate, s);
        ASSERT_EQ(v.size(), c.kept);
        // The input is all ones, so a sample that differs from 1 must have been touched by the
        // fade.
        const auto changed = size_t(std::count_if(v.begin(), v.end(), [](float x) { return x != 1.0f; }));
        EXPECT_EQ(changed, c.faded);
        if (c.faded > 0)
        {
            EXPECT_EQ(v.back(), 0.0f);
            // The fade already acts on its first sample, but gently. With 16 faded samples a
            // straight ramp would begin near 0.94 and fail the next check, so the curve has to
            // start flat.
            EXPECT_LT(v[c.kept - c.faded], 1.0f);
            EXPECT_GT(v[c.kept - c.faded], 0.99f);
        }
    }
}

TEST(IrConditioning, SlopesFollowTheirButterworthOrder)
{
    // Order n at an octave into the stop band: 10 log10(1 + 4^n) down; 3 dB at the corner.
    struct Case
    {
        int slope, order;
    };
    // The last two slopes are not among the regular ones and are expected to behave as 12
    // dB/octave, order 2.
    const Case cases[] = { { 6, 1 }, { 12, 2 }, { 18, 3 }, { 24, 4 }, { 48, 8 }, { 36, 2 }, { 0, 2 } };
    const double rate = 48000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.slope << " dB/octave");
        // For order 2 this is 10 log10(17), about 12.3 dB down.
        const double stop = -10.0 * std::log10(1.0 + std::pow(4.0, c.order));
        const auto hp = filtered(true, 1000.0f, c.slope, rate);
        EXPECT_NEAR(magnitudeDb(hp, 500.0, rate), stop, 0.6);
        EXPECT_NEAR(magnitudeDb(hp, 1000.0, rate), -3.01, 0.3);
        EXPECT_NEAR(magnitudeDb(hp, 12000.0, rate), 0.0, 0.3);
        const auto lp = filtered(false, 2000.0f, c.slope, rate);
        // A small error in the frequency scale costs more decibels on a steeper slope, so the
        // tolerance grows with the order, to 1.4 dB at order 8.
        EXPECT_NEAR(magnitudeDb(lp, 4000.0, rate), stop, 0.6 + 0.1 * c.order);
        EXPECT_NEAR(magnitudeDb(lp, 2000.0, rate), -3.01, 0.3);
        EXPECT_NEAR(magnitudeDb(lp, 100.0, rate), 0.0, 0.1);
    }
}

TEST(IrConditioning, CornersAreLimitedToTheUsableRange)
{
    // The upper limit is 0.49 of the sample rate: 0.49 * 32000 = 15680. The requested 20000 Hz
    // lies above half the rate, where no digital filter can have its corner.
    EXPECT_EQ(filtered(false, 20000.0f, 24, 32000.0), filtered(false, 15680.0f, 24, 32000.0));
    EXPECT_EQ(filtered(true, 5.0f, 12, 48000.0), filtered(true, 10.0f, 12, 48000.0));
    // Shows that the lower limit is no higher than 10 Hz, since 11 Hz still makes a difference.
    EXPECT_NE(filtered(true, 11.0f, 12, 48000.0), filtered(true, 10.0f, 12, 48000.0));
}

TEST(IrConditioning, StepsRunTrimThenHighPassThenLowPassThenInvert)
{
    const auto ir = irfiles::decay(3000);
    IrSettings s;
    s.trimOn = true;
    s.lengthFraction = 0.3f;
    s.highPassOn = s.lowPassOn = s.invert = true;
    s.highPassHz = 200.0f;
    s.highPassSlope = 18;
    s.lowPassHz = 5000.0f;
    s.lowPassSlope = 48;
    auto all = ir;
    conditionIr(all, 44100.0, s);

    auto expected = ir;
    IrSettings trimOnly;
    trimOnly.trimOn = true;
    trimOnly.lengthFraction = 0.3f;
    // Trimming comes first, so the filters work on the shortened, faded IR. Filtering before the
    // cut would give other samples.
    conditionIr(expected, 44100.0, trimOnly);
    applySlopeFilter(true, 200.0f, 18, 44100.0, expected);
    applySlopeFilter(false, 5000.0f, 48, 44100.0, expected);
    for (float& x : expected)
        x = -x;
    // Exact equality of floats holds only if both routes do the same arithmetic in the same order.
    EXPECT_EQ(all, expected);

    auto untouched = ir;
    // With default settings no step is switched on, and the samples must come back bit for bit.
    conditionIr(untouched, 44100.0, IrSettings {});
    EXPECT_EQ(untouched, ir);
}

TEST(IrConditioning, LoudnessGainIsLimitedToThirtyDecibels)
{
    // A lone impulse of height a has a flat power of a^2 under both weightings.
    struct Case
    {
        float height, gain;
    };
    // Between the limits the gain is one over the square root of the power: height 0.5 has power
    // 0.25 and gain 2. Height 0.0011 has power 1.21e-6, just above the threshold for being left
    // alone, so it still gets the full boost.
    const Case cases[] = {
        { 100.0f, 0.0316227766f }, // power 1e4: held at -30 dB
        { 40.0f, 0.0316227766f },  // power 1600, still above 1000
        { 0.5f, 2.0f },
        { 0.01f, 31.6227766f },    // power 1e-4: held at +30 dB
        { 0.0011f, 31.6227766f },
        { 0.0001f, 1.0f },         // below 1e-6: left alone
        { 0.0f, 1.0f },
    };
    for (const int mode : { 0, bassLoudness })
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", height " << c.height);
            EXPECT_NEAR(loudnessGain(impulse(2000, c.height), 48000.0, mode), c.gain, c.gain * 1e-4f);
        }

    // The bass weighting hardly hears 3 kHz; the guitar weighting does.
    std::vector<float> tone(4800);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.01f * float(std::sin(2.0 * juce::MathConstants<double>::pi * 3000.0 * double(i) / 48000.0));
    // Gain goes with the inverse square root of power, so a tenfold gain means the bass weighting
    // sees less than a hundredth of the power.
    EXPECT_GT(loudnessGain(tone, 48000.0, bassLoudness), 10.0f * loudnessGain(tone, 48000.0, 0));
}
