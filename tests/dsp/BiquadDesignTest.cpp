/*
 * Checks filter designs by evaluating their transfer function at chosen frequencies, with no audio
 * run through them. Each design is compared with the gain it must have at its own frequency, at DC
 * and at Nyquist, over a range of sample rates and settings. Cut filters made of several sections
 * are judged by the product of their section gains.
 */
#include "dsp/BiquadDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
using namespace dsp;
constexpr double pi = 3.141592653589793;
const double rates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };

// Evaluates the transfer function on the unit circle, with the leading denominator coefficient
// taken as 1. With fs = 2 the frequency reads as a fraction of Nyquist, which the shelf tests use.
double magnitude (const BiquadCoefs& c, double f, double fs)
{
    const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * f / fs);
    return std::abs ((c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 + c.a1 * z1 + c.a2 * z1 * z1));
}

double db (double m) { return 20.0 * std::log10 (m); }

// Multiplies the sections in use and converts once at the end. A gain of 0 would give minus
// infinity, so callers ask for points where the filter passes something.
double cascadeDb (const CutSections& s, double f, double fs)
{
    double m = 1.0;
    for (int i = 0; i < s.count; ++i)
        m *= magnitude (s.sections[i], f, fs);
    return db (m);
}

// Both poles lie inside the unit circle exactly when these two conditions hold. For a first-order
// section a2 is 0 and the test becomes |a1| < 1.
bool stable (const BiquadCoefs& c) { return std::abs (c.a2) < 1.0 && std::abs (c.a1) < 1.0 + c.a2; }

TEST (MatchedDesign, PeakHitsItsGainAtEveryRateAndBandEdge)
{
    // 360 combinations, up to 0.49 of the sample rate, where a design has least room below
    // Nyquist. They are allowed 0.02 dB, while the ordinary 1 kHz case after the loops must hit
    // within 1e-9 dB.
    for (double fs : rates)
        for (double f : { 10.0, 100.0, 1000.0, 0.25 * fs, 0.49 * fs })
            for (double q : { 0.3, 1.0, 6.0 })
                for (double g : { -12.0, -3.0, 6.0, 18.0 })
                {
                    const BiquadCoefs c = matchedPeakDb (f, fs, q, g);
                    ASSERT_TRUE (stable (c)) << f << " at " << fs;
                    EXPECT_NEAR (db (magnitude (c, f, fs)), g, 0.02) << f << " Hz at " << fs << " q " << q << " " << g << " dB";
                    EXPECT_NEAR (db (magnitude (c, 0.0, fs)), 0.0, 0.02) << f << " Hz at " << fs << " q " << q;
                }
    const BiquadCoefs c = matchedPeakDb (1000.0, 48000.0, 1.0, 6.0);
    EXPECT_NEAR (db (magnitude (c, 1000.0, 48000.0)), 6.0, 1e-9);
    EXPECT_NEAR (db (magnitude (c, 0.0, 48000.0)), 0.0, 1e-9);
}

TEST (MatchedDesign, UnityPeakIsFlatAndCutInvertsBoost)
{
    const BiquadCoefs unity = matchedPeak (2000.0, 48000.0, 0.7, 1.0);
    EXPECT_DOUBLE_EQ (unity.b0, 1.0);
    // At unity gain the numerator equals the denominator, so the two cancel and the filter is flat
    // although its poles are still there.
    EXPECT_NEAR (unity.b1, unity.a1, 1e-12);
    EXPECT_NEAR (unity.b2, unity.a2, 1e-12);
    const BiquadCoefs boost = matchedPeakDb (3000.0, 44100.0, 2.0, 6.0);
    const BiquadCoefs cut = matchedPeakDb (3000.0, 44100.0, 2.0, -6.0);
    for (double f = 0.0; f < 22050.0; f += 137.0)
    {
        EXPECT_NEAR (db (magnitude (unity, f, 48000.0)), 0.0, 1e-9) << f;
        // Equal boost and cut must multiply to 1, or 0 dB, at each frequency, so one undoes the
        // other.
        EXPECT_NEAR (db (magnitude (boost, f, 44100.0) * magnitude (cut, f, 44100.0)), 0.0, 1e-9) << f;
    }
}

TEST (MatchedDesign, ShelvesMatchDcNyquistAndFlatness)
{
    for (double x : { 0.01, 0.1, 0.5, 0.9 })
        for (double g : { 0.25, 0.5, 2.0, 4.0 })
        {
            const BiquadCoefs hs = matchedHighShelf (x, g);
            const BiquadCoefs ls = matchedLowShelf (x, g);
            ASSERT_TRUE (stable (hs));
            const double x4 = std::pow (x, 4.0);
            EXPECT_NEAR (magnitude (hs, 0.0, 2.0), 1.0, 1e-6) << x << " " << g;
            // The gain of the analogue shelf at Nyquist. For a low corner it is nearly g: x = 0.1
            // and g = 2 give 1.9998. For x = 0.9 it is about 1.52, because the shelf has not
            // finished rising there.
            EXPECT_NEAR (magnitude (hs, 1.0, 2.0), std::sqrt ((x4 + g) / (x4 + 1.0 / g)), 1e-6) << x << " " << g;
            EXPECT_NEAR (magnitude (ls, 0.0, 2.0), g, 1e-6 * g) << x << " " << g;
        }
    const BiquadCoefs flatHigh = matchedHighShelf (0.2, 1.0);
    const BiquadCoefs flatLow = matchedLowShelf (0.2, 1.0);
    for (double v = 0.0; v <= 1.0; v += 0.01)
    {
        EXPECT_NEAR (db (magnitude (flatHigh, v, 2.0)), 0.0, 1e-4) << v;
        EXPECT_NEAR (db (magnitude (flatLow, v, 2.0)), 0.0, 1e-4) << v;
    }
}

TEST (MatchedDesign, FirstOrderSections)
{
    for (double fs : rates)
    {
        const BiquadCoefs lp = matchedLowPass1 (1000.0, fs);
        EXPECT_NEAR (magnitude (lp, 0.0, fs), 1.0, 1e-14);
        // Nyquist divided by the 1 kHz corner, 24 at 48 kHz. The low-pass must keep the analogue
        // gain there, 1 / sqrt (577) or about 0.042, where a bilinear one would fall to 0.
        const double ratio = fs / 2000.0;
        EXPECT_NEAR (magnitude (lp, fs / 2.0, fs), 1.0 / std::sqrt (1.0 + ratio * ratio), 1e-9);
        // The low-pass is matched at DC and Nyquist and may miss its corner by up to 0.1 dB; the
        // bilinear high-pass below has to meet the corner exactly.
        EXPECT_NEAR (db (magnitude (lp, 1000.0, fs)), -3.0103, 0.1) << fs;
        const BiquadCoefs hp = bilinearHighPass1 (1000.0, fs);
        EXPECT_NEAR (magnitude (hp, 0.0, fs), 0.0, 1e-14);
        EXPECT_NEAR (magnitude (hp, fs / 2.0, fs), 1.0, 1e-12);
        EXPECT_NEAR (db (magnitude (hp, 1000.0, fs)), -3.0103, 1e-6);
    }
    // Above 0.495 fs the low-pass designs at 0.495 fs.
    const BiquadCoefs capped = matchedLowPass1 (40000.0, 48000.0);
    const BiquadCoefs edge = matchedLowPass1 (0.495 * 48000.0, 48000.0);
    EXPECT_EQ (capped.b0, edge.b0);
    EXPECT_EQ (capped.a1, edge.a1);
    EXPECT_NEAR (magnitude (capped, 0.0, 48000.0), 1.0, 1e-15);
}

TEST (MatchedDesign, SecondOrderPassHasGainQAtItsFrequency)
{
    for (double fs : rates)
        for (double f : { 10.0, 200.0, 0.3 * fs, 0.49 * fs })
            for (double q : { 0.5, 0.70710678, 2.5 })
            {
                // Q is the gain at the design frequency: 0.7071 gives -3 dB and 2.5 a resonant
                // peak. The tolerance therefore scales with q.
                const BiquadCoefs hp = matchedPass2 (true, f, fs, q);
                const BiquadCoefs lp = matchedPass2 (false, f, fs, q);
                EXPECT_NEAR (magnitude (hp, f, fs), q, 1e-6 * q) << "hp " << f << " at " << fs;
                EXPECT_NEAR (magnitude (hp, 0.0, fs), 0.0, 1e-12);
                EXPECT_NEAR (magnitude (lp, f, fs), q, 1e-6 * q) << "lp " << f << " at " << fs;
                EXPECT_NEAR (magnitude (lp, 0.0, fs), 1.0, 1e-9) << "lp " << f << " at " << fs;
            }
}

TEST (MatchedDesign, CutSectionsSlopeTable)
{
    struct Case { int slope, sections, order; };
    // Each 6 dB per octave is one order, and two orders share a section, so 18 dB needs order 3 in
    // two sections. Slopes outside the set, here 30 and 0, fall back to 12 dB.
    const Case cases[] = { { 6, 1, 1 }, { 12, 1, 2 }, { 18, 2, 3 }, { 24, 2, 4 }, { 48, 4, 8 }, { 30, 1, 2 }, { 0, 1, 2 } };
    const double fs = 48000.0;
    for (const auto& c : cases)
        for (bool highPass : { true, false })
        {
            const CutSections s = designCutSections (highPass, 1000.0, fs, c.slope);
            // Asserted, because the count bounds the loops over the sections below. Sections past
            // the count must be left as pass-through.
            ASSERT_EQ (s.count, c.sections) << c.slope;
            for (int i = s.count; i < 4; ++i)
                EXPECT_EQ (s.sections[i].b0, 1.0);
            // Butterworth: -3 dB at the corner, the analogue figure an octave into the stop band.
            EXPECT_NEAR (cascadeDb (s, 1000.0, fs), -3.0103, 0.05) << c.slope << (highPass ? " hp" : " lp");
            const double stop = highPass ? 500.0 : 2000.0;
            // The Butterworth loss at twice the corner ratio: order 2 gives 1 + 16 = 17, or -12.3
            // dB, and order 1 gives 5, or -7 dB.
            const double analogue = -10.0 * std::log10 (1.0 + std::pow (2.0, 2.0 * c.order));
            EXPECT_NEAR (cascadeDb (s, stop, fs), analogue, 0.15) << c.slope << (highPass ? " hp" : " lp");
            EXPECT_NEAR (cascadeDb (s, highPass ? fs / 2.0 : 0.0, fs), 0.0, 0.02) << c.slope;
        }
}

TEST (MatchedDesign, CutFrequencyIsClamped)
{
    struct Case { double asked, used, fs; };
    // The limits are 10 Hz and 0.49 of the sample rate: 0.49 x 48000 = 23520. A clamped request
    // must give the same coefficients as asking for the limit itself.
    for (const Case c : { Case { 5.0, 10.0, 48000.0 }, Case { 30000.0, 23520.0, 48000.0 }, Case { -1.0, 10.0, 44100.0 } })
        for (int slope : { 6, 12, 24, 48 })
        {
            const CutSections a = designCutSections (true, c.asked, c.fs, slope);
            const CutSections b = designCutSections (true, c.used, c.fs, slope);
            for (int i = 0; i < a.count; ++i)
            {
                EXPECT_EQ (a.sections[i].b0, b.sections[i].b0) << c.asked;
                EXPECT_EQ (a.sections[i].a1, b.sections[i].a1) << c.asked;
            }
            EXPECT_NEAR (cascadeDb (a, c.used, c.fs), -3.0103, 0.1) << c.asked << " slope " << slope;
        }
}
} // namespace
