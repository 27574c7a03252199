/*
 * Renders each listed cabinet of two product kinds and checks that the result could be a real
 * cabinet response. A record is first translated into the synthesiser's state, then rendered as a
 * microphone pair. The mixed response is checked in time for level and early arrival, and in
 * frequency by comparing three bands.
 */
#include "cabir/CabDocuments.h"
#include "cabir/FactoryCabinets.h"
#include "cabir/PairRenderer.h"
#include "cabir/SynthTools.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace cabir;

namespace
{

MicChoice choiceOf(const Mic& m)
{
    return { m.on, m.model, m.x, m.y, m.distance, m.angle };
}

// The synthesiser's view of a cabinet record.
State stateOf(const Cab& c)
{
    // A setting missing from this list would stay at its default, and the test would then render
    // something other than the listed cabinet.
    State s;
    s.cabinet = c.box;
    s.enclosure = c.back;
    s.speaker = c.speaker;
    s.wall = c.wall;
    s.speakerVariant = c.cone;
    s.room = c.room;
    s.horn = c.horn;
    s.hornTrim = c.horn_db;
    s.micA = choiceOf(c.micA);
    s.micB = choiceOf(c.micB);
    s.blend = c.blend;
    s.alignEach = c.align;
    s.invertB = c.invert;
    s.timeOffsetMs = c.shift;
    return s;
}

// Energy of the response in a frequency band.
double bandEnergy(const synth::Spectrum& x, double fs, double lo, double hi)
{
    double e = 0;
    const size_t n = x.size();
    // Bin 0 (DC) is left out, and so is the upper half, which only mirrors the lower one for a
    // real signal.
    for (size_t k = 1; k < n / 2; ++k)
    {
        const double f = double(k) * fs / double(n);
        if (f >= lo && f < hi)
            e += std::norm(x[k]);
    }
    return e;
}

} // namespace

TEST(FactoryCabinets, EveryListedCabinetSynthesisesAPlausibleResponse)
{
    constexpr double fs = 48000;
    constexpr size_t length = 8192;
    for (const int kind : { guitarKind, 1 })
        for (const auto& entry : factoryCabinets(kind))
        {
            const State state = stateOf(entry.cab);
            synth::PairRenderer renderer;
            synth::PairParts parts;
            std::string why;
            // A failed render ends the whole test here, so cabinets after it are not tried.
            ASSERT_TRUE(renderer.renderPair(parts, cabDocument(kind), state, synth::buildPair(state), length, fs, &why))
                << entry.title << ": " << why;
            ASSERT_GT(parts.mixed.size(), 1000u) << entry.title;

            double peak = 0;
            size_t peakAt = 0;
            for (size_t i = 0; i < parts.mixed.size(); ++i)
            {
                ASSERT_TRUE(std::isfinite(parts.mixed[i])) << entry.title;
                if (std::abs(parts.mixed[i]) > peak)
                {
                    peak = std::abs(parts.mixed[i]);
                    peakAt = i;
                }
            }
            EXPECT_NEAR(peak, 0.5, 1e-4) << entry.title;
            // At 48 kHz this puts the peak within the first 480 samples.
            EXPECT_LT(double(peakAt) / fs, 0.01) << entry.title; // the direct sound comes first

            synth::Spectrum x(length);
            for (size_t i = 0; i < parts.mixed.size() && i < length; ++i)
                x[i] = parts.mixed[i];
            synth::fft(x, false);
            // Dividing by the band's width in hertz (4000 - 200 = 3800) gives an average per
            // hertz, so bands of unequal width can be compared.
            const double mid = bandEnergy(x, fs, 200, 4000) / 3800;
            const double top = bandEnergy(x, fs, 12000, 20000) / 8000;
            // Bins are 48000 / 8192 = 5.86 Hz apart, so this band holds just three of them, 4 to
            // 6.
            const double sub = bandEnergy(x, fs, 20, 40) / 20;
            // A speaker cabinet: strong mids, a steep fall above the speaker's range, and deep bass
            // below the mids (far below them for a guitar cabinet).
            EXPECT_GT(mid, 0.0) << entry.title;
            EXPECT_LT(top, mid * 0.1) << entry.title;
            EXPECT_LT(sub, kind == guitarKind ? mid * 0.1 : mid) << entry.title;
        }
}
