/*
 * Checks the numeric helpers behind tone curves: the logarithmic frequency grid, flattening a
 * curve outside a range, designing an FIR from a decibel curve, and interpolating between curves
 * by position. The FIR test evaluates the designed taps itself through firGainDb and compares the
 * result with the curve that went in. The tests share no state.
 */
#include "rigplayer/ResponseCurves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace corvanel::rigplayer;

namespace
{
double firGainDb(const std::vector<float>& taps, double hz, double rate)
{
    // Sums taps[i] * e^(-jwi), the transfer function at exactly this frequency, so no FFT bin
    // spacing limits where the gain can be read.
    std::complex<double> h;
    for (size_t i = 0; i < taps.size(); ++i)
        h += static_cast<double>(taps[i]) * std::polar(1.0, -2.0 * 3.14159265358979323846 * hz * static_cast<double>(i) / rate);
    return 20.0 * std::log10(std::abs(h));
}
} // namespace

TEST(ResponseCurves, GridsAndFlatteningFollowTheirRules)
{
    const auto grid = makeLogGrid(20.0, 20000.0, 121);
    ASSERT_EQ(grid.size(), 121u);
    EXPECT_DOUBLE_EQ(grid.front(), 20.0);
    EXPECT_NEAR(grid.back(), 20000.0, 1e-9);
    // 121 points make 120 steps over three decades, so neighbours differ by a factor of 10^(3/120)
    // = 10^(1/40).
    EXPECT_NEAR(grid[1] / grid[0], std::pow(10.0, 1.0 / 40.0), 1e-12);
    for (int count : { 0, 1, 2 })
        EXPECT_EQ(makeLogGrid(20.0, 20000.0, count).size(), 2u);

    const std::vector<double> g = { 10, 100, 1000, 10000 }, r = { 1, 2, 3, 4 };
    // Points outside 100 to 1000 take the value of the nearest point inside: 1 becomes 2 and 4
    // becomes 3.
    EXPECT_EQ(flattenOutside(r, g, 100.0, 1000.0), (std::vector<double> { 2, 2, 3, 3 }));
    // Crossed limits give a flat zero curve, while two zero limits leave the curve as it was.
    EXPECT_EQ(flattenOutside(r, g, 1000.0, 100.0), (std::vector<double> { 0, 0, 0, 0 }));
    EXPECT_EQ(flattenOutside(r, g, 0.0, 0.0), r);
    EXPECT_EQ(flattenOutside({ 1, 2 }, g, 100.0, 1000.0), (std::vector<double> { 1, 2 })) << "length mismatch: unchanged";
}

TEST(ResponseCurves, FirFollowsTheResponseWithMinimumPhase)
{
    const auto grid = makeLogGrid(20.0, 20000.0, 121);
    EXPECT_TRUE(responseToFir(std::vector<double>(121, 0.04), grid, 48000.0, 0.0, 0.0).empty()) << "too small to need a filter";
    EXPECT_EQ(responseToFir(std::vector<double>(121, 0.05), grid, 48000.0, 0.0, 0.0).size(), 1024u);
    EXPECT_TRUE(responseToFir(std::vector<double>(121, 3.0), grid, 0.0, 0.0, 0.0).empty());

    // A 6 dB step from 1 kHz to 2 kHz.
    std::vector<double> shelf;
    for (double f : grid)
        shelf.push_back(f <= 1000.0 ? 0.0 : f >= 2000.0 ? 6.0 : 6.0 * std::log2(f / 1000.0));
    const auto taps = responseToFir(shelf, grid, 48000.0, 0.0, 0.0);
    ASSERT_EQ(taps.size(), 1024u);
    // 1414 Hz is half an octave above 1 kHz, where the slope has reached 6 * log2(1.414) = 3 dB.
    for (auto [hz, db] : { std::pair { 100.0, 0.0 }, std::pair { 1414.0, 3.0 }, std::pair { 8000.0, 6.0 } })
        EXPECT_NEAR(firGainDb(taps, hz, 48000.0), db, 0.25) << hz;
    // Minimum phase: the energy sits at the start.
    double early = 0.0, total = 0.0;
    for (size_t i = 0; i < taps.size(); ++i)
    {
        total += taps[i] * taps[i];
        if (i < 64)
            early += taps[i] * taps[i];
    }
    // A linear-phase filter would have its energy around the middle of the 1024 taps and fail
    // here.
    EXPECT_GT(early / total, 0.99);
}

TEST(ResponseCurves, InterpolationByPosition)
{
    const std::vector<std::vector<double>> family = { { 0, 0 }, { 2, 4 }, { 4, 8, 1 } };
    struct Case
    {
        std::vector<double> positions;
        double x;
        std::vector<double> expected;
    };
    // In the last case two positions lie 1e-13 apart and count as one, so the earlier member comes
    // back; plain interpolation halfway between them would give 3 and 6.
    const Case cases[] = {
        { { 0.0, 0.5, 1.0 }, 0.5, { 2, 4 } },    // on an inner position
        { { 0.0, 0.5, 1.0 }, 0.75, { 3, 6 } },   // shorter member's length
        { { 0.0, 0.5, 1.0 }, 2.0, { 4, 8, 1 } }, // beyond the last
        { { 0.0, 0.5, 1.0 }, -1.0, { 0, 0 } },   // before the first
        { { 0.0, 0.5 }, 0.3, { 0, 0 } },         // lengths differ: the first member
        { { 0.0, 0.5, 0.5 + 1e-13 }, 0.5 + 5e-14, { 2, 4 } },
    };
    for (const auto& c : cases)
    {
        const auto got = interpolateResponse(family, c.positions, c.x);
        ASSERT_EQ(got.size(), c.expected.size()) << c.x;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.expected[i], 1e-9) << c.x;
    }
    EXPECT_TRUE(interpolateResponse({}, {}, 0.5).empty());
}
