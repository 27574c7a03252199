/*
 * Holds the oversampler to results worked out by hand: the sizes it plans, the response of its
 * prototype filter, constant input, an impulse and its state after a reset. The signal tests
 * prepare first, upsample n base samples into n * factor raised ones, then feed that buffer to
 * downsample, so the round trip is judged as one filter pair. The last test covers the ms
 * conversion and the delay lines.
 */
#include "dsp/Oversampler.h"

#include "AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace
{
using dsp::Oversampler;
constexpr double pi = 3.141592653589793;

TEST (Oversampler, PrepareRangesAndSizes)
{
    struct Case { int factor, channels, taps; bool ok; int preparedChannels; };
    // Channel counts are clamped to 1 to 16 (0 gives 1, 40 gives 16), while a factor or tap count
    // out of range is refused.
    const Case cases[] = {
        { 3, 2, 16, true, 2 }, { 1, 2, 16, false, 0 }, { 65, 2, 16, false, 0 }, { 4, 0, 16, true, 1 },
        { 4, 40, 16, true, 16 }, { 4, 2, 1025, false, 0 }, { 4, 2, 3, false, 0 }, { 64, 1, 1024, true, 1 }, { 2, 1, 4, true, 1 },
    };
    for (const auto& c : cases)
    {
        Oversampler os;
        Oversampler::Sizes sz;
        EXPECT_EQ (Oversampler::sizes (c.factor, c.channels, c.taps, sz), c.ok) << c.factor << "/" << c.taps;
        ASSERT_EQ (os.prepare (c.factor, c.channels, c.taps), c.ok) << c.factor << "/" << c.taps;
        if (! c.ok)
            continue;
        EXPECT_EQ (os.channels(), c.preparedChannels);
        EXPECT_EQ (static_cast<std::int64_t> (os.prototype().size()), sz.prototype);
        EXPECT_EQ (sz.prototype % 4, 0);
        EXPECT_EQ (sz.phaseRows, c.factor * ((c.taps + 3) / 4 * 4));
        EXPECT_EQ (sz.indexArrays, c.preparedChannels);
    }
    // A refused prepare leaves a prepared oversampler as it was.
    Oversampler os;
    ASSERT_TRUE (os.prepare (4, 2, 16));
    EXPECT_FALSE (os.prepare (1, 2, 16));
    EXPECT_EQ (os.factor(), 4);
    EXPECT_EQ (os.latency(), 15);
}

TEST (Oversampler, PrototypeHasUnityDcAndItsPassAndStopBands)
{
    // Cut-off at 0.9 of the base Nyquist frequency, Kaiser beta 9: flat to 0.7, 80 dB down
    // from 1.1 (the first image) for the drive's 64 taps per phase.
    for (int factor : { 2, 4, 8 })
    {
        Oversampler os;
        ASSERT_TRUE (os.prepare (factor, 1, 64));
        const auto& h = os.prototype();
        double sum = 0.0;
        for (float t : h)
            sum += t;
        EXPECT_NEAR (sum, 1.0, 1e-5);
        // Evaluates the filter's transform at one frequency, where 1 is the base Nyquist frequency
        // and `factor` the raised one; taking the magnitude drops the phase of the filter's delay.
        const auto responseDb = [&] (double relNyquist) {
            const double w = pi * relNyquist / factor; // radians per raised-rate sample
            std::complex<double> acc = 0.0;
            for (int i = 0; i < os.totalTaps(); ++i)
                acc += static_cast<double> (h[static_cast<size_t> (i)]) * std::polar (1.0, -w * i);
            return 20.0 * std::log10 (std::abs (acc));
        };
        for (double rel : { 0.1, 0.4, 0.7 })
            EXPECT_NEAR (responseDb (rel), 0.0, 0.01) << factor << "x at " << rel;
        // A windowed-sinc low-pass is at half amplitude at its cut-off, which is 20 * log10 (0.5)
        // = -6.02 dB.
        EXPECT_NEAR (responseDb (0.9), -6.02, 0.2) << factor << "x";
        for (double rel = 1.1; rel < factor; rel += 0.173)
            EXPECT_LT (responseDb (rel), -80.0) << factor << "x at " << rel;
    }
}

TEST (Oversampler, DcPassesEveryPhaseAndTheRoundTrip)
{
    for (int factor : { 2, 3, 4, 8 })
    {
        Oversampler os;
        ASSERT_TRUE (os.prepare (factor, 2, 16));
        const int n = 64;
        const auto sz = static_cast<size_t> (n * factor);
        std::vector<float> ones (n, 1.0f), up0 (sz), up1 (sz), down0 (n), down1 (n);
        const float* in[] = { ones.data(), ones.data() };
        float* up[] = { up0.data(), up1.data() };
        float* down[] = { down0.data(), down1.data() };
        QV_EXPECT_REALTIME_SAFE (os.upsample (in, 2, n, up));
        const float* upIn[] = { up0.data(), up1.data() };
        QV_EXPECT_REALTIME_SAFE (os.downsample (upIn, 2, n, down));
        // Skips the first 20 base samples, as the 16-tap history must hold only ones before the
        // output settles. The prototype sums to 1 over all phases together, so a phase with its
        // own gain error would show here as ripple at the raised rate.
        for (int i = 20 * factor; i < n * factor; ++i)
            ASSERT_NEAR (up1[size_t (i)], 1.0f, 2e-3f) << factor << "x phase " << i % factor;
        // Two 16-tap filters in a row need about 32 base samples to fill, so the check starts at
        // 40.
        for (int i = 40; i < n; ++i)
            ASSERT_NEAR (down0[size_t (i)], 1.0f, 2e-3f) << factor << "x";
    }
}

TEST (Oversampler, ImpulsePeaksAfterTheReportedLatencyAndResetSilences)
{
    for (int taps : { 4, 16, 64 })
    {
        Oversampler os;
        ASSERT_TRUE (os.prepare (4, 1, taps));
        const int n = 3 * taps;
        std::vector<float> x (static_cast<size_t> (n), 0.0f), up (static_cast<size_t> (n * 4)), y (static_cast<size_t> (n));
        x[0] = 1.0f;
        const float* in[] = { x.data() };
        float* upOut[] = { up.data() };
        os.upsample (in, 1, n, upOut);
        const float* upIn[] = { up.data() };
        float* out[] = { y.data() };
        os.downsample (upIn, 1, n, out);
        // Raised-rate peak at N - 1, i.e. base output K - 1 (the newest raised sample of output k is kL + L - 1).
        const auto peak = std::max_element (y.begin(), y.end()) - y.begin();
        // With 16 taps and factor 4, N is 64: the peak at raised sample 63 = 15 * 4 + 3 lands in
        // output 15.
        EXPECT_EQ (peak, os.latency()) << taps;

        os.reset();
        // Both output buffers still hold the impulse response, so exact zeros below also show that
        // they were written again.
        std::fill (x.begin(), x.end(), 0.0f);
        os.upsample (in, 1, n, upOut);
        os.downsample (upIn, 1, n, out);
        for (float v : y)
            ASSERT_EQ (v, 0.0f);
        for (float v : up)
            ASSERT_EQ (v, 0.0f);
    }
}

TEST (Oversampler, CompanionsDelayBankAndSamplesForMs)
{
    EXPECT_EQ (dsp::samplesForMs (70.0, 48000.0, 4), 13440);
    // 0.001 ms is only 0.192 raised samples, yet the result is 4, one whole base sample.
    EXPECT_EQ (dsp::samplesForMs (0.001, 48000.0, 4), 4);
    EXPECT_EQ (dsp::samplesForMs (20.0, 44100.0, 2), 1764);

    dsp::DelayLineBank bank;
    bank.resize (2, 3);
    ASSERT_EQ (bank.lines.size(), 2u);
    // Capacity 3 takes four slots, as the line has to hold the newest sample beside the three
    // before it.
    EXPECT_EQ (bank.lines[1].samples.size(), 4u);
    auto& line = bank.lines[0];
    line.delay = 3;
    float out[6];
    QV_EXPECT_REALTIME_SAFE (for (int i = 0; i < 6; ++i) out[i] = line.process (float (i + 1)));
    const float want[6] = { 0, 0, 0, 1, 2, 3 };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (out[i], want[i]);
    bank.resize (3, -5); // negative capacity: a line of one sample, delay 0 passes through
    EXPECT_EQ (bank.lines[2].capacity, 0);
    EXPECT_EQ (bank.lines[2].process (7.0f), 7.0f);
}
} // namespace
