/*
 * Checks the real and complex FFTs by round trips, by transforms with known answers and by sums
 * written out directly in double precision. Spectra of real signals are packed into as many floats
 * as there are samples, and the inverses undo the forward scaling. RealFft has to be initialised
 * with a supported size before use, whereas ComplexFft takes its size on construction.
 */
#include "dsp/ComplexFft.h"
#include "dsp/RealFft.h"

#include "AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
std::vector<float> noise (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> v (static_cast<size_t> (n));
    for (auto& x : v)
        x = d (rng);
    return v;
}

TEST (RealFft, SizeRule)
{
    struct Case { int n; bool ok; };
    // Accepted sizes are powers of two from 32 to 67108864, which is 2^26: 48 is no power of two,
    // 16 is too small and 2^27 too large.
    for (const Case c : { Case { 16, false }, Case { 48, false }, Case { 0, false }, Case { -32, false }, Case { 32, true },
                          Case { 4096, true }, Case { 67108864, true }, Case { 134217728, false } })
        EXPECT_EQ (dsp::RealFft::isSupportedSize (c.n), c.ok) << c.n;
    dsp::RealFft fft;
    EXPECT_FALSE (fft.init (48));
    EXPECT_EQ (fft.size(), 0);
    ASSERT_TRUE (fft.init (32));
    EXPECT_EQ (fft.size(), 32);
    EXPECT_FALSE (fft.init (16)); // a failed init leaves the object unusable
    EXPECT_EQ (fft.size(), 0);
    // Only out[0] is set to 7, the rest to 0; it is the marker that shows whether forward wrote
    // anything.
    float in[32] = {}, out[32] = { 7.0f };
    fft.forward (in, out); // size 0: nothing happens
    EXPECT_EQ (out[0], 7.0f);
}

TEST (RealFft, RoundTripAndImpulse)
{
    for (int n : { 32, 64, 256, 2048, 8192 })
    {
        dsp::RealFft fft;
        ASSERT_TRUE (fft.init (n));
        std::vector<float> impulse (static_cast<size_t> (n), 0.0f), spec (static_cast<size_t> (n)), back (static_cast<size_t> (n));
        impulse[0] = 1.0f;
        fft.forward (impulse.data(), spec.data());
        fft.inverse (spec.data(), back.data());
        // Equality without a factor of n shows that the inverse already includes the scaling.
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (back[size_t (i)], impulse[size_t (i)], 1e-6f) << n << " " << i;

        const auto x = noise (n, 3);
        QV_EXPECT_REALTIME_SAFE (fft.forward (x.data(), spec.data()));
        QV_EXPECT_REALTIME_SAFE (fft.inverse (spec.data(), back.data()));
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (back[size_t (i)], x[size_t (i)], 2e-6f) << n << " " << i;
    }
}

TEST (RealFft, MultiplyAccumulateIsCircularConvolution)
{
    for (int n : { 32, 128, 1024 })
    {
        dsp::RealFft fft;
        ASSERT_TRUE (fft.init (n));
        const auto x = noise (n, 1), h = noise (n, 2), g = noise (n, 4);
        const auto sn = static_cast<size_t> (n);
        std::vector<float> X (sn), H (sn), G (sn), acc (sn, 0.0f), y (sn);
        fft.forward (x.data(), X.data());
        fft.forward (h.data(), H.data());
        fft.forward (g.data(), G.data());
        // acc has to start at zero because the products are added to it. Adding a second product
        // before one inverse gives the sum of both convolutions.
        QV_EXPECT_REALTIME_SAFE (fft.multiplyAccumulate (X.data(), H.data(), acc.data()));
        fft.multiplyAccumulate (X.data(), G.data(), acc.data()); // accumulates: x*(h + g)
        fft.inverse (acc.data(), y.data());
        for (int i = 0; i < n; ++i)
        {
            double want = 0.0;
            for (int j = 0; j < n; ++j)
                want += double (x[size_t (j)]) * (double (h[size_t ((i - j + n) % n)]) + g[size_t ((i - j + n) % n)]);
            // The tolerance follows the typical size of a sum of n random products, which grows
            // with sqrt(n): 3.2e-3 at n = 1024.
            ASSERT_NEAR (y[size_t (i)], want, 1e-4 * std::sqrt (double (n))) << n << " " << i;
        }
    }
}

TEST (ComplexFft, KnownTransformsAndRoundTrip)
{
    // n = 2 packing.
    dsp::ComplexFft two (2);
    const float x2[2] = { 3.0f, 5.0f };
    float p2[2];
    two.forwardReal (x2, p2);
    // Slot 0 holds the sum 3 + 5 and slot 1 the Nyquist bin 3 - 5; both are real, so they share
    // the place of one complex bin.
    EXPECT_EQ (p2[0], 8.0f);
    EXPECT_EQ (p2[1], -2.0f);

    for (int n : { 4, 16, 1024 })
    {
        std::vector<std::complex<float>> d (static_cast<size_t> (n));
        d[0] = 1.0f;
        // An impulse at index 0 has the value 1 in every bin.
        dsp::fftRadix2 (d.data(), n, false);
        for (const auto& v : d)
        {
            ASSERT_NEAR (v.real(), 1.0f, 1e-6f);
            ASSERT_NEAR (v.imag(), 0.0f, 1e-6f);
        }
        std::fill (d.begin(), d.end(), std::complex<float> (1.0f, 0.0f));
        dsp::fftRadix2 (d.data(), n, false);
        // A constant signal gathers in bin 0 with value n, so the forward transform is unscaled.
        EXPECT_NEAR (d[0].real(), float (n), 1e-4f);
        for (int k = 1; k < n; ++k)
            ASSERT_NEAR (std::abs (d[size_t (k)]), 0.0f, 1e-3f) << k;

        // Sign convention: a cosine at bin 1 with a forward exponent e^(-i...) lands in bin 1 and n-1.
        dsp::ComplexFft fft (n);
        const auto x = noise (n, 9);
        std::vector<float> packed (static_cast<size_t> (n)), back (static_cast<size_t> (n));
        fft.forwardReal (x.data(), packed.data());
        std::complex<double> bin1 = 0.0;
        // Bin 1 summed directly with a negative exponent. With the opposite sign convention the
        // imaginary part would come out negated, which the check on packed[3] catches.
        for (int t = 0; t < n; ++t)
            bin1 += double (x[size_t (t)]) * std::polar (1.0, -2.0 * 3.141592653589793 * t / n);
        // Bin 1 follows the shared first pair, so its real and imaginary parts sit in slots 2 and
        // 3.
        EXPECT_NEAR (packed[2], bin1.real(), 1e-3);
        EXPECT_NEAR (packed[3], bin1.imag(), 1e-3);
        fft.inverseReal (packed.data(), back.data());
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (back[size_t (i)], x[size_t (i)], 1e-5f) << n << " " << i;
    }
}
} // namespace
