/*
 * Measures an equaliser made of numbered filter sections, partly from outside by signal level and
 * partly by reading back its switches, coefficients and state. The gain tests hand their settings
 * to one helper, which prepares a one-channel equaliser, applies them, runs a sine through it and
 * returns the level in dB. The tests on noise drive the equaliser themselves and compare samples
 * exactly.
 */
#include "dsp/PreampEq.h"

#include "AudioThreadGuard.h"
#include "FilterTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace dsp;
using namespace filtertest;

namespace
{
constexpr double rate = 48000.0;

// The fixed seed makes two calls with the same n return the same samples, so l and r start out
// alike in the NaN test.
std::vector<float> noise (int n)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);
    std::vector<float> v ((std::size_t) n);
    for (auto& x : v)
        x = d (rng);
    return v;
}

double gainDb (const PreampEqSettings& s, double hz)
{
    PreampEq eq;
    eq.prepare (rate, 1);
    eq.update (s, true);
    auto x = sine (hz, rate, 24000);
    float* p[1] = { x.data() };
    eq.process (p, 1, 24000);
    // The divisor is the RMS of a sine of amplitude 0.5, about 0.354, so a sine of that size reads
    // 0 dB. The frequencies used here make whole cycles in 12000 samples (20 Hz makes 5), so no
    // partial cycle biases the level.
    return dB (rms (x, 12000) / (0.5 / std::sqrt (2.0)));
}
} // namespace

TEST (PreampEq, InitialSettingsPassTheSignalUnchanged)
{
    PreampEq eq;
    eq.prepare (rate, 2);
    for (int k = 0; k < PreampEq::numSections; ++k)
        EXPECT_FALSE (eq.isSectionOn (k)) << k;
    const auto src = noise (512);
    auto l = src, r = src;
    float* p[2] = { l.data(), r.data() };
    QV_EXPECT_REALTIME_SAFE (eq.process (p, 2, 512));
    // The comparison is exact, so even the rounding of a filter with unity gain would fail here.
    EXPECT_EQ (l, src);
    EXPECT_EQ (r, src);
}

TEST (PreampEq, SettingsSwitchTheRightSections)
{
    struct Case
    {
        const char* name;
        void (*change) (PreampEqSettings&);
        std::vector<int> on;
    };
    // The expected lists fix the section numbers: 0 to 3 high-pass, 4 to 7 low-pass, 8 low shelf,
    // 9 to 11 the bands, 12 high shelf. A cut of order n takes n / 2 sections rounded up, so 18 dB
    // (order 3) needs two, as 24 dB does.
    const Case cases[] = {
        { "hp 48", [] (PreampEqSettings& s) { s.hpfOn = true; s.hpfSlope = 48; }, { 0, 1, 2, 3 } },
        { "hp 24", [] (PreampEqSettings& s) { s.hpfOn = true; s.hpfSlope = 24; }, { 0, 1 } },
        { "hp 18", [] (PreampEqSettings& s) { s.hpfOn = true; s.hpfSlope = 18; }, { 0, 1 } },
        { "hp 6", [] (PreampEqSettings& s) { s.hpfOn = true; s.hpfSlope = 6; }, { 0 } },
        { "hp slope off", [] (PreampEqSettings& s) { s.hpfSlope = 48; }, {} },
        { "lp 48", [] (PreampEqSettings& s) { s.lpfOn = true; s.lpfSlope = 48; }, { 4, 5, 6, 7 } },
        { "lp odd value acts as 12", [] (PreampEqSettings& s) { s.lpfOn = true; s.lpfSlope = 30; }, { 4 } },
        { "shelves and bands", [] (PreampEqSettings& s) { s.lowShelfDb = 3; s.peak1Db = -2; s.peak2Db = 1; s.highShelfDb = -6; }, { 8, 9, 10, 12 } },
        { "0 dB band off", [] (PreampEqSettings& s) { s.peak1Hz = 900; s.peak1Q = 4; }, {} },
        { "band 3 needs its switch", [] (PreampEqSettings& s) { s.peak3Db = 9; }, {} },
        { "band 3 on", [] (PreampEqSettings& s) { s.peak3Db = 9; s.peak3On = true; }, { 11 } },
        { "band 3 on at 0 dB", [] (PreampEqSettings& s) { s.peak3On = true; }, {} },
    };
    for (const auto& c : cases)
    {
        PreampEqSettings s;
        c.change (s);
        PreampEq eq;
        eq.prepare (rate, 2);
        eq.update (s, false);
        std::vector<int> on;
        for (int k = 0; k < PreampEq::numSections; ++k)
            if (eq.isSectionOn (k))
                on.push_back (k);
        EXPECT_EQ (on, c.on) << c.name;
        // The settings come back as given, even the slope of 30 that is run as 12.
        EXPECT_EQ (eq.applied(), s) << c.name;
    }
}

// Each slope is a Butterworth of its order: 1 / sqrt(1 + (f/fc)^(2n)) an octave into the stop band.
TEST (PreampEq, CutSlopesAreButterworthOfTheirOrder)
{
    for (int slope : { 6, 12, 18, 24, 48 })
    {
        const int order = slope / 6;
        // For a slope of 24 the order is 4, and 1 / sqrt(1 + 2^8) is about 1 / 16.03, or -24.1 dB.
        const double stopDb = dB (1.0 / std::sqrt (1.0 + std::pow (2.0, 2.0 * order)));
        PreampEqSettings hp;
        hp.hpfOn = true;
        hp.hpfHz = 1000.0;
        hp.hpfSlope = slope;
        EXPECT_NEAR (gainDb (hp, 1000.0), -3.01, 0.1) << "high-pass " << slope;
        EXPECT_NEAR (gainDb (hp, 500.0), stopDb, 0.25) << "high-pass " << slope;
        PreampEqSettings lp;
        lp.lpfOn = true;
        lp.lpfHz = 2000.0;
        lp.lpfSlope = slope;
        EXPECT_NEAR (gainDb (lp, 2000.0), -3.01, 0.1) << "low-pass " << slope;
        EXPECT_NEAR (gainDb (lp, 4000.0), stopDb, 0.25) << "low-pass " << slope;
    }
}

TEST (PreampEq, BandsAndShelvesGiveTheirGain)
{
    PreampEqSettings s;
    s.peak2Db = 6.0;
    s.peak2Hz = 2500.0;
    EXPECT_NEAR (gainDb (s, 2500.0), 6.0, 0.05);
    PreampEqSettings shelf;
    shelf.lowShelfDb = -9.0;
    shelf.highShelfDb = 4.0;
    // Each shelf is measured near its own end of the spectrum, where the other one should add next
    // to nothing.
    EXPECT_NEAR (gainDb (shelf, 20.0), -9.0, 0.3);
    EXPECT_NEAR (gainDb (shelf, 20000.0), 4.0, 0.3);
}

TEST (PreampEq, FrequenciesAreClampedIntoTheBand)
{
    struct Case
    {
        double asked, designed;
    };
    // The limits are 10 Hz and 0.49 of the rate, 23520 Hz at 48 kHz. A negative frequency lands on
    // the lower limit too.
    for (const Case c : { Case { 5.0, 10.0 }, Case { 40000.0, 0.49 * rate }, Case { -3.0, 10.0 } })
    {
        PreampEqSettings a, b;
        a.hpfOn = b.hpfOn = true;
        a.hpfHz = c.asked;
        b.hpfHz = c.designed;
        a.peak1Db = b.peak1Db = 3.0;
        a.peak1Hz = c.asked;
        b.peak1Hz = c.designed;
        PreampEq x, y;
        x.update (a, true);
        y.update (b, true);
        // Sections 0 and 9 are the high-pass and the first band, the two that were given the asked
        // frequency.
        for (int k : { 0, 9 })
        {
            EXPECT_EQ (x.sectionDesign (k).b0, y.sectionDesign (k).b0) << c.asked;
            EXPECT_EQ (x.sectionDesign (k).a1, y.sectionDesign (k).a1) << c.asked;
        }
    }
}

TEST (PreampEq, NaNClearsTheSectionAndTheNextBlockStartsClean)
{
    PreampEqSettings s;
    s.peak1Db = 6.0;
    s.hpfOn = true;
    PreampEq eq, fresh;
    eq.prepare (rate, 2);
    eq.update (s, true);
    fresh.prepare (rate, 2);
    fresh.update (s, true);

    auto l = noise (256), r = noise (256);
    // A NaN fed back through a recursive filter never dies away, so the state has to be cleared
    // for the channel to recover.
    l[100] = std::nanf ("");
    float* p[2] = { l.data(), r.data() };
    eq.process (p, 2, 256);
    for (int k : { 0, 9 })
    {
        EXPECT_EQ (eq.state (k, 0, 0), 0.0f);
        EXPECT_EQ (eq.state (k, 0, 1), 0.0f);
    }
    EXPECT_NE (eq.state (9, 1, 0), 0.0f); // the clean channel keeps its state

    // Only the first channel runs in the second block: the right channel of eq still carries
    // history from the first block, which fresh has never seen.
    auto a = noise (256), b = a;
    float* pa[1] = { a.data() };
    float* pb[1] = { b.data() };
    eq.process (pa, 1, 256);
    fresh.process (pb, 1, 256);
    EXPECT_EQ (a, b);
}

TEST (PreampEq, OnePreparedChannelLeavesTheSecondUntouched)
{
    PreampEqSettings s;
    s.lowShelfDb = 6.0;
    PreampEq eq;
    eq.prepare (rate, 1);
    eq.update (s, false);
    const auto src = noise (128);
    auto l = src, r = src;
    float* p[2] = { l.data(), r.data() };
    eq.process (p, 2, 128);
    // The first channel must change, otherwise an equaliser that did nothing at all would pass.
    EXPECT_NE (l, src);
    EXPECT_EQ (r, src);
}
