/*
 * Renders resolved cabinet records to impulse responses and checks length, fade, spectrum, silence
 * and repeatability, plus bin sharing and arrival time. Several tests take a record from
 * fixtureCab, change a few fields and call render with a transform length and a task count; bandDb
 * then turns samples into band levels. Sample counts assume 48000 Hz, the rate fixtureCab resolves
 * at.
 */
#include "SynthFixture.h"
#include "cabir/AcousticModels.h"
#include "cabir/CabRenderer.h"
#include "cabir/PairRenderer.h"
#include "cabir/SynthTools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

using namespace cabir;
using namespace cabir::synth;

namespace
{
ResolvedCab fixtureCab (const std::string& name, const std::string& room = "", const std::string& mic = "sm57")
{
    MicPlacement p;
    p.micId = mic;
    p.room = room;
    p.distance = 0.04;
    p.offsetX = 0.3;
    p.wall = true;
    ResolvedCab cab;
    // Not ASSERT_TRUE: gtest's fatal assertions need a function that returns void.
    EXPECT_TRUE (resolveCab (cabir::testing::fixtureSections(), name, p, 48000, cab));
    return cab;
}

double bandDb (const std::vector<double>& r, double lo, double hi)
{
    Spectrum x (16384);
    for (size_t i = 0; i < r.size() && i < x.size(); ++i)
        x[i] = r[i];
    fft (x, false);
    double sum = 0;
    int count = 0;
    for (size_t k = size_t (lo * 16384 / 48000); k <= size_t (hi * 16384 / 48000); ++k, ++count)
        sum += std::norm (x[k]);
    return 10 * std::log10 (sum / count);
}
} // namespace

TEST (CabRenderer, NoDriversGiveLengthZeros)
{
    const auto r = render (ResolvedCab {}, 8192, 1);
    EXPECT_EQ (r, std::vector<double> (8192, 0.0));
}

TEST (CabRenderer, OutputLengthAndTailFade)
{
    auto cab = fixtureCab ("1x12-open");
    cab.tail_fade_ms = 0;
    const auto plain = render (cab, 16384, 2);
    cab.tail_fade_ms = 30;
    const auto faded = render (cab, 16384, 2);
    ASSERT_EQ (plain.size(), 9600u);
    ASSERT_EQ (faded.size(), 9600u);
    // 30 ms at 48000 Hz. The half cosine starts at factor 1 for i = 8160 and ends near 1.2e-6 for
    // i = 9599; samples before it must match exactly.
    const size_t m = 1440;
    for (size_t i = 0; i < 9600 - m; ++i)
        ASSERT_EQ (faded[i], plain[i]) << i;
    for (size_t i = 9600 - m; i < 9600; ++i)
        ASSERT_NEAR (faded[i], plain[i] * (0.5 + 0.5 * std::cos (double (i + m - 9600) * M_PI / double (m))), 1e-18) << i;
}

TEST (CabRenderer, RoomExtendsTheTransformOnlyWhenNeeded)
{
    // 500 ms is 24000 samples, more than 16384, so one doubling is needed; 200 ms is 9600 and
    // fits.
    const struct { const char* room; double lengthMs; size_t length; size_t samples; } cases[] = {
        { "small", 500, 16384, 24000 }, // grows to 32768
        { "", 500, 16384, 16384 },      // no room: never extended
        { "small", 500, 8192, 8192 },   // short form is never extended
        { "small", 200, 16384, 9600 },
    };
    for (const auto& c : cases)
    {
        auto cab = fixtureCab ("1x12-open", c.room);
        cab.length_ms = c.lengthMs;
        EXPECT_EQ (render (cab, c.length, 0).size(), c.samples) << c.room << " " << c.lengthMs;
    }
}

TEST (CabRenderer, SameRecordGivesIdenticalSamplesForAnyTaskCount)
{
    // Every path of the model at once: room, floor, back wall, tails, port, horn, cone floor, coil.
    for (const char* name : { "4x12-test", "1x15-ported", "2x12-half" })
    {
        const auto cab = fixtureCab (name, "small");
        // Compared exactly, without a tolerance: floating-point sums can change with their order,
        // so the split into tasks must not affect it.
        const auto one = render (cab, 8192, 1);
        EXPECT_EQ (render (cab, 8192, 4), one) << name;
        EXPECT_EQ (render (cab, 8192, 3), one) << name;
    }
}

TEST (CabRenderer, ResponsesLookLikeCabinets)
{
    for (const char* name : { "4x12-test", "1x12-open", "2x12-half", "1x15-ported" })
    {
        const auto r = render (fixtureCab (name), 16384, 0);
        double energy = 0, early = 0;
        for (size_t i = 0; i < r.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (r[i]));
            energy += r[i] * r[i];
            early += i < 480 ? r[i] * r[i] : 0;
        }
        EXPECT_GT (early, 0.9 * energy) << name; // a cabinet rings out within 10 ms
        const double mid = bandDb (r, 300, 3000);
        EXPECT_LT (bandDb (r, 20, 35), mid - 10) << name;      // below the driver's resonance
        EXPECT_LT (bandDb (r, 14000, 20000), mid - 12) << name; // above the cone's break-up
    }

    // Across the cone: moving the microphone to the edge darkens the top, not the mids.
    auto cab = fixtureCab ("4x12-test");
    cab.mic_radial_offset_fraction = 0;
    const auto centre = render (cab, 16384, 0);
    cab.mic_radial_offset_fraction = 1.0;
    cab.mic_axis_tilt_deg = 0;
    const auto edge = render (cab, 16384, 0);
    // Each side is top minus mids of one render, so an overall level change between the positions
    // cancels out.
    EXPECT_LT (bandDb (edge, 5000, 9000) - bandDb (edge, 300, 1000), bandDb (centre, 5000, 9000) - bandDb (centre, 300, 1000));
}

TEST (CabRenderer, NonFiniteRecordRendersSilence)
{
    auto cab = fixtureCab ("1x12-open");
    cab.ts[0] = 0; // no resonance frequency: the closed-form models divide by zero
    const auto r = render (cab, 8192, 1);
    // An empty result would let the loop pass without checking a sample.
    ASSERT_FALSE (r.empty());
    for (double v : r)
        ASSERT_EQ (v, 0.0);
}

TEST (CabRenderer, ForEachBinVisitsEveryBinOnce)
{
    for (size_t tasks : { 1u, 3u, 4u, 7u })
    {
        // 101 slots for bins 1 to 100, so slot 0 shows a stray visit to bin 0. 100 does not divide
        // evenly by 3 or 7, which tests uneven shares.
        std::vector<std::atomic<int>> hits (101);
        forEachBin (100, [&] (size_t k) { hits[k]++; }, tasks);
        EXPECT_EQ (hits[0], 0);
        for (size_t k = 1; k <= 100; ++k)
            ASSERT_EQ (hits[k], 1) << tasks << " " << k;
    }
    EXPECT_THROW (forEachBin (64, [] (size_t k) { if (k == 60) throw std::runtime_error ("bin"); }, 4), std::runtime_error);
}

TEST (CabRenderer, ArrivalTime)
{
    EXPECT_EQ (arrivalTime (ResolvedCab {}), 0.0);
    auto cab = fixtureCab ("1x12-open");
    cab.mic_distance_m = 1.0;
    cab.mic_radial_offset_fraction = cab.mic_vertical_offset_fraction = 0;
    // Straight in front of the centre every point of a ring is equally far; the nearest ring wins.
    const double R = cab.effective_radius_m;
    double best = 1e9;
    for (int i = 0; i < 7; ++i)
    {
        // Middle of the i-th of seven rings, from 1/14 to 13/14 of the radius. The cone is deepest
        // at the centre. With R = 0.1 and a depth fraction of 0.5 the outermost ring is nearest,
        // 1.0079 m against 1.0465 m for the innermost.
        const double t = (2 * i + 1) / 14.0;
        best = std::min (best, std::hypot (R * t, 1.0 + cab.cone_depth_fraction_of_radius * R * (1 - t)));
    }
    EXPECT_NEAR (arrivalTime (cab), best / speedOfSound, 1e-15);
}
