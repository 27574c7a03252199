/*
 * Checks a windowed-sinc resampler from its arguments up to its single output samples. An empty
 * result stands for a refusal, so the tests look at emptiness or size before they trust a
 * comparison. Frequency response is measured by resampling sines and taking the RMS of the middle
 * part, and the last test rebuilds the kernel tap by tap and compares the outputs with it.
 */
#include "dsp/Resampler.h"

#include <gtest/gtest.h>

#include <utility>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using dsp::resampleWindowedSinc;
constexpr double pi = 3.141592653589793;

std::vector<float> sine (int n, double freq, double rate, double amp = 1.0)
{
    std::vector<float> v (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t> (i)] = static_cast<float> (amp * std::sin (2.0 * pi * freq * i / rate));
    return v;
}

// Covers from up to but not including to. The caller must keep to above from: equal bounds divide
// by zero, and a smaller to wraps the unsigned difference.
double rms (const std::vector<float>& v, size_t from, size_t to)
{
    double s = 0;
    for (size_t i = from; i < to; ++i)
        s += double (v[i]) * v[i];
    return std::sqrt (s / double (to - from));
}

TEST (Resampler, BesselI0)
{
    EXPECT_EQ (dsp::besselI0 (0.0), 1.0);
    // Dividing by the library value makes the tolerance relative, which is needed because the
    // function grows to more than 1e21 at 53.
    for (double x : { 0.5, 1.0, 8.0, 9.0, 20.0, 53.0 })
        EXPECT_NEAR (dsp::besselI0 (x) / std::cyl_bessel_i (0.0, x), 1.0, 1e-14) << x;
    EXPECT_EQ (dsp::besselI0 (-3.0), dsp::besselI0 (3.0));
}

TEST (Resampler, RefusalTable)
{
    const std::vector<float> in (100, 1.0f);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case { const char* what; const float* data; int count; double from, to; dsp::ResampleParams p; };
    // A half width or beta above its limit is refused, unlike the settings in the next test, which
    // are replaced by defaults. The too long output would be 100 * 200000 = 20 million samples.
    const Case cases[] = {
        { "null input", nullptr, 100, 48000, 44100, {} },
        { "no samples", in.data(), 0, 48000, 44100, {} },
        { "negative count", in.data(), -5, 48000, 44100, {} },
        { "zero input rate", in.data(), 100, 0, 44100, {} },
        { "negative output rate", in.data(), 100, 48000, -1, {} },
        { "NaN rate", in.data(), 100, nan, 44100, {} },
        { "infinite rate", in.data(), 100, 48000, inf, {} },
        { "output too long", in.data(), 100, 1.0, 200000.0, {} },
        { "half width 4097", in.data(), 100, 48000, 44100, { 4097, 8.0, 0.95 } },
        { "beta 53.5", in.data(), 100, 48000, 44100, { 32, 53.5, 0.95 } },
    };
    for (const auto& c : cases)
        EXPECT_TRUE (resampleWindowedSinc (c.data, c.count, c.from, c.to, c.p).empty()) << c.what;

    // 1 * 24000 / 48000 is half a sample, which gives one output and not an empty result.
    EXPECT_EQ (resampleWindowedSinc (in.data(), 1, 48000, 24000).size(), 1u);
    EXPECT_TRUE (resampleWindowedSinc (in.data(), 100, 1.0, 167772.17).empty()); // one sample past the longest output
}

TEST (Resampler, OutOfRangeSettingsFallBackToDefaults)
{
    const auto in = sine (500, 3000.0, 48000.0);
    const auto reference = resampleWindowedSinc (in.data(), 500, 48000, 44100, { 32, 8.0, 0.95 });
    // Without this check, a refusal of both calls would compare two empty vectors and pass.
    ASSERT_FALSE (reference.empty());
    for (const dsp::ResampleParams p : { dsp::ResampleParams { 32, -1.0, 0.95 }, dsp::ResampleParams { 32, std::nan (""), 0.95 },
                                         dsp::ResampleParams { 32, 8.0, 1.5 }, dsp::ResampleParams { 32, 8.0, 0.0 } })
        EXPECT_EQ (resampleWindowedSinc (in.data(), 500, 48000, 44100, p), reference);
}

TEST (Resampler, LengthsAndDcGain)
{
    struct Case { int count; double from, to; };
    for (const Case c : { Case { 4410, 44100, 48000 }, Case { 4800, 48000, 44100 }, Case { 1000, 48000, 48000 }, Case { 1001, 96000, 44100 } })
    {
        const std::vector<float> ones (static_cast<size_t> (c.count), 1.0f);
        const auto out = resampleWindowedSinc (ones.data(), c.count, c.from, c.to);
        // The length is rounded to nearest: 1001 * 44100 / 96000 = 459.83 gives 460.
        ASSERT_EQ (static_cast<long long> (out.size()), std::llround (c.count * c.to / c.from));
        // Constant away from the ends; the ends lose the taps that fall outside the input.
        for (size_t i = 80; i + 80 < out.size(); ++i)
            ASSERT_NEAR (out[i], 1.0f, 2e-6f) << i;
        EXPECT_LT (out.front(), 0.99f);
        EXPECT_LT (out.back(), 0.99f);
    }
}

// Kaiser beta 8 over 64 taps, cut-off at 0.95 of the lower Nyquist frequency: flat within
// 0.01 dB up to 0.8 of it, half amplitude at the cut-off, and 80 dB down from 1.15 times it
// (for ratios down to 1/2; the kernel spans a fixed number of input samples).
TEST (Resampler, PassbandRippleAndStopbandAttenuation)
{
    struct Case { double from, to; };
    for (const Case c : { Case { 96000, 48000 }, Case { 88200, 96000 }, Case { 48000, 44100 }, Case { 44100, 48000 }, Case { 48000, 48000 } })
    {
        const double lowerNyquist = 0.5 * std::min (c.from, c.to);
        const int n = static_cast<int> (c.from / 4);
        const auto levelDb = [&] (double f) {
            // The temporary sine lives until the end of the full expression, so its data pointer
            // stays valid during the call.
            const auto out = resampleWindowedSinc (sine (n, f, c.from).data(), n, c.from, c.to);
            // A unit sine has an RMS of 1 / sqrt(2), so the factor sqrt(2) puts it at 0 dB.
            // Leaving out 200 outputs at each end keeps the weakened edges out of the level.
            return 20.0 * std::log10 (rms (out, 200, out.size() - 200) * std::sqrt (2.0));
        };
        for (double rel : { 0.05, 0.3, 0.6, 0.8 })
            EXPECT_NEAR (levelDb (rel * lowerNyquist), 0.0, 0.01) << rel << " of Nyquist, " << c.from << " -> " << c.to;
        EXPECT_NEAR (levelDb (0.95 * lowerNyquist), -6.02, 0.1) << c.from << " -> " << c.to;
        for (double rel : { 1.15, 1.4, 1.9 })
        {
            // Of these rate pairs only 96000 -> 48000 leaves room for the stop band: 1.9 * 24000 =
            // 45600 Hz is still below the input limit of 48000 Hz.
            if (rel * lowerNyquist >= 0.5 * c.from)
                continue; // the input cannot carry it
            EXPECT_LT (levelDb (rel * lowerNyquist), -80.0) << rel << " of Nyquist, " << c.from << " -> " << c.to;
        }
    }
}

// The kernel cache must not change a single output: compare with the direct formula.
// Cached, repeating and non-repeating ratios (whole and fractional rates) against the kernel
// computed tap by tap from its formula.
TEST (Resampler, KernelsMatchDirectComputation)
{
    const int n = 3000;
    const int hw = 32;
    const double i0b = dsp::besselI0 (8.0);
    // 48000 / 44100 is 160 / 147, so its kernels repeat every 160 outputs. 47999 / 44100 reduces
    // to 6857 / 6300, which does not repeat within the 3265 outputs made here.
    for (const auto& [from, to] : { std::pair { 44100.0, 48000.0 }, std::pair { 44100.0, 47999.0 },
                                    std::pair { 48000.0, 44100.5 }, std::pair { 96000.0, 44100.0 } })
    {
        const auto in = sine (n, 5000.0, from);
        const double r = to / from;
        // The cut-off is in cycles per input sample and follows the lower rate: for 96000 -> 44100
        // it is 0.459375 * 0.475, about 0.218.
        const double fc = std::min (r, 1.0) * 0.5 * 0.95;
        const auto out = resampleWindowedSinc (in.data(), n, from, to);
        for (size_t i = 0; i < out.size(); i += 7)
        {
            // Sample centres are aligned, not first samples. For 44100 -> 48000 output 0 sits at
            // 0.459 - 0.5 = -0.041, so p is -1 and the taps run from -32 to 31.
            const double x = (double (i) + 0.5) / r - 0.5;
            const long long p = static_cast<long long> (std::floor (x));
            double acc = 0, sum = 0;
            for (long long j = p - hw + 1; j <= p + hw; ++j)
            {
                const double d = x - double (j);
                // At d = 0 the quotient would be 0 / 0; 2 * fc is its limit.
                const double w = (std::abs (d) < 1e-12 ? 2 * fc : std::sin (2 * pi * fc * d) / (pi * d)) * dsp::kaiserWindow (d, hw, 8.0, i0b);
                // The sum takes in taps outside the input too, which is why outputs near the ends
                // lose level instead of being scaled up.
                sum += w;
                if (j >= 0 && j < n)
                    acc += w * in[static_cast<size_t> (j)];
            }
            ASSERT_NEAR (out[i], acc / sum, 1e-6) << from << " -> " << to << ", output " << i;
        }
    }
}
} // namespace
