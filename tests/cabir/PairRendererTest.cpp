/*
 * Drives the two-microphone renderer with small states and checks levels, cancellation, alignment,
 * equaliser, cache keys and enclosure overrides. In the render tests a State and the pair settings
 * that buildPair derives from it go into renderPair together, so a changed state needs a new
 * buildPair call. The result lands in a PairParts: the mix, the two weighted parts and the gains.
 * renderCount reports how many single-microphone renders a renderer has made, and it adds up over
 * a test, so the order of the calls decides the expected counts.
 */
#include "SynthFixture.h"
#include "cabir/CabRenderer.h"
#include "cabir/PairRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace cabir;
using namespace cabir::synth;

namespace
{
// Both microphones are on and differ in model, position and distance, so one pair costs two
// renders. Tests change single fields of the returned copy.
State twoMics (const std::string& cabinet = "1x12-open")
{
    State s;
    s.cabinet = cabinet;
    // The fifth value is the distance in metres. The alignment test counts on 0.03 here when it
    // expects a path difference of 0.47 m.
    s.micA = { true, "sm57", -0.2, 0, 0.03, 0 };
    s.micB = { true, "u87", 0.5, 0.1, 0.2, 15 };
    s.blend = 0.4;
    return s;
}

double peakOf (const std::vector<float>& v)
{
    double p = 0;
    for (float x : v)
        p = std::max (p, double (std::abs (x)));
    return p;
}

constexpr size_t shortLength = 8192;
} // namespace

TEST (PairRenderer, OneMicrophoneWhenTheOtherIsOff)
{
    const auto& doc = cabir::testing::fixtureSections();
    PairRenderer renderer;
    PairParts parts;

    // In a pair a blend of 1.0 means B alone, so a blend weight applied by mistake would silence A
    // in the last round. The level must stay at a peak of 0.5 for all three values.
    for (double blend : { 0.0, 0.5, 1.0 })
    {
        auto s = twoMics();
        s.micB.enabled = false;
        s.blend = blend;
        ASSERT_TRUE (renderer.renderPair (parts, doc, s, buildPair (s), shortLength, 48000));
        EXPECT_FLOAT_EQ (float (peakOf (parts.mixed)), 0.5f) << blend;
        // With one microphone there is nothing to weigh, so both parts stay empty and the response
        // is found in mixed alone.
        EXPECT_TRUE (parts.partA.empty() && parts.partB.empty());
        EXPECT_EQ (parts.gainMixed, 1.0f);
    }
    EXPECT_EQ (renderer.renderCount(), 1u); // the blend does not matter to one microphone

    // Microphone A off: B alone, the same as asking for B as the only microphone.
    auto s = twoMics();
    s.micA.enabled = false;
    PairParts onlyB;
    ASSERT_TRUE (renderer.renderPair (onlyB, doc, s, buildPair (s), shortLength, 48000));
    auto single = twoMics();
    single.micA = single.micB;
    single.micB.enabled = false;
    // A second renderer holds no cached render of B, so the equality shows that the slot a
    // microphone sits in has no influence on its samples.
    PairRenderer fresh;
    ASSERT_TRUE (fresh.renderPair (parts, doc, single, buildPair (single), shortLength, 48000));
    EXPECT_EQ (onlyB.mixed, parts.mixed);
}

TEST (PairRenderer, InvertedIdenticalPairCancels)
{
    auto s = twoMics();
    s.micB = s.micA;
    s.blend = 0.5;
    s.invertB = true;
    PairRenderer renderer;
    PairParts parts;
    ASSERT_TRUE (renderer.renderPair (parts, cabir::testing::fixtureSections(), s, buildPair (s), shortLength, 48000));
    // An empty response has a peak of 0 and would pass the next check without any cancellation.
    ASSERT_FALSE (parts.mixed.empty());
    // The usual peak of 0.5 must not be forced on a cancelled pair: scaling the rounding residue
    // up to it would break this limit.
    EXPECT_LT (peakOf (parts.mixed), 1e-6);
    ASSERT_EQ (parts.partA.size(), parts.partB.size());
    // The comparison is exact. It holds because a blend of 0.5 weighs both sides equally and both
    // renders come from the same placement.
    for (size_t i = 0; i < parts.partA.size(); ++i)
        ASSERT_EQ (parts.partA[i], -parts.partB[i]) << i;
}

// One renderer serves the whole test and its count runs 2, 2, 3, 5, 7. Inserting or moving a
// render shifts all later numbers.
TEST (PairRenderer, MixingChangesReuseCachedRenders)
{
    const auto& doc = cabir::testing::fixtureSections();
    PairRenderer renderer;
    PairParts first, parts;
    auto s = twoMics();
    ASSERT_TRUE (renderer.renderPair (first, doc, s, buildPair (s), shortLength, 48000));
    EXPECT_EQ (renderer.renderCount(), 2u);
    EXPECT_FLOAT_EQ (float (peakOf (first.mixed)), 0.5f);
    // The parts already carry their blend weights and the common level, so the plain sum gives the
    // mix. A step of 97 samples checks a sparse selection of the response.
    for (size_t i = 0; i < first.mixed.size(); i += 97)
        ASSERT_NEAR (first.mixed[i], first.partA[i] + first.partB[i], 1e-6);

    // Blend, polarity, time offset and equaliser are applied after the cached renders, so changing
    // them together must leave the count at 2. The offset is tried with both signs.
    s.blend = 0.8;
    s.invertB = true;
    s.timeOffsetMs = 0.3;
    s.eq.enabled = true;
    s.eq.bands[1].gain = 4;
    ASSERT_TRUE (renderer.renderPair (parts, doc, s, buildPair (s), shortLength, 48000));
    s.timeOffsetMs = -0.25;
    ASSERT_TRUE (renderer.renderPair (parts, doc, s, buildPair (s), shortLength, 48000));
    EXPECT_EQ (renderer.renderCount(), 2u);
    // The count alone would also pass if the new settings were ignored, so the mix has to differ
    // too.
    EXPECT_NE (parts.mixed, first.mixed);
    // The 4 dB band is an active section, and with one the mix gain moves away from 1.
    EXPECT_NE (parts.gainMixed, 1.0f);

    s.micB.distance = 0.3; // only B moved
    ASSERT_TRUE (renderer.renderPair (parts, doc, s, buildPair (s), shortLength, 48000));
    EXPECT_EQ (renderer.renderCount(), 3u);

    s.room = "small"; // both
    ASSERT_TRUE (renderer.renderPair (parts, doc, s, buildPair (s), shortLength, 48000));
    EXPECT_EQ (renderer.renderCount(), 5u);

    // The copy has equal content and still costs two renders: the caches belong to the document
    // object that was passed, not to its text.
    auto other = doc; // another document drops the caches
    ASSERT_TRUE (renderer.renderPair (parts, other, s, buildPair (s), shortLength, 48000));
    EXPECT_EQ (renderer.renderCount(), 7u);
}

TEST (PairRenderer, AlignmentMovesTheFartherMicrophoneToTheStart)
{
    const auto& doc = cabir::testing::fixtureSections();
    auto s = twoMics();
    s.micB.distance = 0.5; // about 1.4 ms later than A
    s.blend = 1.0;         // hear B alone, through the pair path
    PairRenderer renderer;
    PairParts aligned, late;
    s.alignEach = true;
    ASSERT_TRUE (renderer.renderPair (aligned, doc, s, buildPair (s), shortLength, 48000));
    s.alignEach = false;
    ASSERT_TRUE (renderer.renderPair (late, doc, s, buildPair (s), shortLength, 48000));
    // Index of the first sample above 0.05, a tenth of the usual peak of 0.5. A response that
    // stays below gives its size, so silence fails the check for an onset within 10 samples. Both
    // returns must have the same type for the lambda to compile.
    auto onset = [] (const std::vector<float>& v)
    {
        for (size_t i = 0; i < v.size(); ++i)
            if (std::abs (v[i]) > 0.05)
                return i;
        return v.size();
    };
    EXPECT_LT (onset (aligned.mixed), 10u);
    // B stands at 0.5 m and A at 0.03 m, so 0.47 / 343 * 48000 gives about 65.8 samples of delay.
    // The margin of 12 covers the threshold being crossed at a different point of the rise.
    EXPECT_NEAR (double (onset (late.mixed)) - double (onset (aligned.mixed)), 0.47 / 343 * 48000, 12);
}

TEST (PairRenderer, EqSections)
{
    const double fs = 48000;
    PairEq eq;
    EXPECT_TRUE (pairEqSections (eq, fs).empty()); // off
    eq.enabled = true;
    // A band of 0.04 dB is too small to count as active and yields no section; the next test shows
    // the same for -0.049 dB.
    for (auto& b : eq.bands)
        b.gain = 0.04;
    EXPECT_TRUE (pairEqSections (eq, fs).empty()); // nothing active

    // The ceiling is 0.45 * 48000 = 21600 Hz. The two filters treat it differently: a low-pass
    // there is dropped, while a high-pass beyond it is kept and moved down to it.
    eq.lowpassHz = 0.45 * fs; // at the ceiling: ignored
    EXPECT_TRUE (pairEqSections (eq, fs).empty());
    eq.highpassHz = 30000; // above it: placed at the ceiling
    eq.highpassSlope = 12;
    const auto s = pairEqSections (eq, fs);
    ASSERT_EQ (s.size(), 1u);
    // The fourth-root angle pi / 4 gives 1 / (2 cos) = 0.7071, the Q of a second-order Butterworth
    // filter.
    EXPECT_EQ (s[0], designBiquad ("hp", 0.45 * fs, 1 / (2 * std::cos (M_PI / 4)), 0, fs));

    // Slopes: whole Butterworth orders; odd orders get a first-order section.
    const struct { int slope; size_t sections; double dbAtOctaveBelow; } slopes[] = {
        { 6, 1, -6.99 }, { 12, 1, -12.30 }, { 18, 2, -18.13 }, { 24, 2, -24.10 }, { 9, 1, -12.30 }, { 48, 4, -48.16 },
    };
    // The order is the slope divided by 6 and rounded: 9 gives 1.5 and becomes 2, hence the same
    // figures as for 12. Order 3 needs a first-order and a second-order section, order 8 needs
    // four second-order ones. One octave below the corner the level is -10 log10(1 + 4^order), for
    // order 2 that is -12.30 dB.
    for (const auto& c : slopes)
    {
        std::vector<Biquad> list;
        // The second argument selects the high-pass, which is why the level is measured below the
        // corner.
        addSlope (list, true, 1000, c.slope, fs);
        ASSERT_EQ (list.size(), c.sections) << c.slope;
        // Sections run in series, so their magnitudes multiply, starting from 1.
        double at = 1, below = 1;
        for (const auto& b : list)
        {
            at *= std::abs (biquadResponse (b, 1000, fs));
            below *= std::abs (biquadResponse (b, 500, fs));
        }
        // A Butterworth filter of any order is 3.01 dB down at its corner. Sections with wrong Q
        // values would miss this even if the far slope were right.
        EXPECT_NEAR (20 * std::log10 (at), -3.01, 0.05) << c.slope;
        EXPECT_NEAR (20 * std::log10 (below), c.dbAtOctaveBelow, 0.3) << c.slope;
    }
}

// An equaliser that is switched on but has no active section must take the same path as one that
// is off: the samples are equal bit for bit and no level correction is made.
TEST (PairRenderer, EqWithoutActiveSectionsKeepsGainsAndLevel)
{
    const auto& doc = cabir::testing::fixtureSections();
    PairRenderer renderer;
    auto s = twoMics();
    PairParts plain, quiet;
    ASSERT_TRUE (renderer.renderPair (plain, doc, s, buildPair (s), shortLength, 48000));
    s.eq.enabled = true;
    for (auto& b : s.eq.bands)
        b.gain = -0.049;
    ASSERT_TRUE (renderer.renderPair (quiet, doc, s, buildPair (s), shortLength, 48000));
    EXPECT_EQ (quiet.mixed, plain.mixed);
    EXPECT_EQ (quiet.partA, plain.partA);
    EXPECT_TRUE (quiet.gainMixed == 1 && quiet.gainA == 1 && quiet.gainB == 1);
}

// Two placements that differ in one late field must not share a key, or one would be served the
// other's render. With six decimals 1e300 prints as 308 characters, so a key cut to a short buffer
// would end before the distance and come out the same for both.
TEST (PairRenderer, CacheKeysNeverTruncate)
{
    MicPlacement a, b;
    a.offsetX = b.offsetX = 1e300;
    b.room = "x";
    a.room = "x";
    b.distance = 0.06;
    const auto ka = cabCacheKey ("cab", a, -1, 16384, 48000), kb = cabCacheKey ("cab", b, -1, 16384, 48000);
    EXPECT_NE (ka, kb);
    EXPECT_GT (ka.size(), 300u);
    // The tail is 16 characters long. Finding it whole shows that nothing behind the huge offset
    // was lost.
    EXPECT_EQ (ka.substr (ka.size() - 16), "|-1|16384|48000|");

    MicPlacement plain;
    plain.micId = "sm57";
    plain.wall = true;
    // Empty text fields keep their separators, so neighbouring fields cannot run together. The
    // fourth argument prints with six decimals here, but as a plain -1 in the keys above.
    EXPECT_EQ (cabCacheKey ("4x12", plain, 0.000123, 8192, 48000),
               "4x12|sm57||wall|||0.000000|0.000000|0.050000|1|0.0000|0.0000|-1|0.000123|8192|48000|");
}

TEST (PairRenderer, RefusedDefinitionReportsWhy)
{
    State s;
    s.cabinet = "loop";
    s.micA = { true, "sm57", 0, 0, 0.05, 0 };
    PairRenderer renderer;
    PairParts parts;
    // An old sample is left in the result, so that the later check for emptiness proves that a
    // refusal clears it.
    parts.mixed = { 1.0f };
    std::string why;
    EXPECT_FALSE (renderer.renderPair (parts, cabir::testing::fixtureSections(), s, buildPair (s), shortLength, 48000, &why));
    EXPECT_TRUE (parts.mixed.empty());
    EXPECT_NE (why.find ("loop"), std::string::npos) << why;
}

TEST (PairRenderer, ConcurrentJobsGetTheirOwnResults)
{
    const auto& doc = cabir::testing::fixtureSections();
    auto s1 = twoMics ("4x12-test"), s2 = twoMics ("1x15-ported");
    s2.blend = 0.7;
    PairParts expected1, expected2;
    {
        // The reference comes from one thread, with both jobs done one after the other.
        PairRenderer serial;
        ASSERT_TRUE (serial.renderPair (expected1, doc, s1, buildPair (s1), shortLength, 48000));
        ASSERT_TRUE (serial.renderPair (expected2, doc, s2, buildPair (s2), shortLength, 48000));
    }

    // Both threads use this one renderer with different cabinets and blends, so a result handed to
    // the wrong caller shows up as a different mix.
    PairRenderer shared;
    PairParts got1[3], got2[3];
    // The thread writes got1 and the main thread got2, so the results share no element. The return
    // values are not looked at; the comparison after the join judges the outcome.
    std::thread t ([&] { for (auto& g : got1) shared.renderPair (g, doc, s1, buildPair (s1), shortLength, 48000); });
    for (auto& g : got2)
        shared.renderPair (g, doc, s2, buildPair (s2), shortLength, 48000);
    // got1 may be read only after the join, and a std::thread destroyed while still joinable would
    // end the program.
    t.join();
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (got1[i].mixed, expected1.mixed) << i;
        EXPECT_EQ (got2[i].mixed, expected2.mixed) << i;
    }
}

TEST (PairRenderer, FractionalDelayAndLevels)
{
    std::vector<double> impulse (64, 0.0);
    impulse[3] = 1;
    // A delay of 0 must hand back the input exactly, without a filter's rounding.
    EXPECT_EQ (fractionalDelay (impulse, 0, 48000), impulse);
    // A delay of five whole samples moves the impulse from index 3 to 8 and leaves no ripple
    // around it.
    const auto moved = fractionalDelay (impulse, 5.0 / 48000, 48000);
    for (size_t i = 0; i < moved.size(); ++i)
        EXPECT_NEAR (moved[i], i == 8 ? 1.0 : 0.0, 1e-12) << i;
    const auto half = fractionalDelay (impulse, 0.5 / 48000, 48000);
    EXPECT_NEAR (half[3], half[4], 1e-9); // symmetric about 3.5

    // A unit impulse is flat: its weighted power is 1 and its mid-band level sqrt(bin count).
    const std::vector<float> unit { 1.0f };
    EXPECT_NEAR (weightedPower (unit, 48000), 1.0, 1e-12);
    // The band from 500 to 2000 Hz covers bins 85 to 341 with integer division. Both ends count,
    // which makes 257 bins and a level of about 16.03. The level is the root of a sum, not of a
    // mean, so it depends on the transform length.
    const size_t bins = size_t (8192 * 2000 / 48000) - size_t (8192 * 500 / 48000) + 1;
    EXPECT_NEAR (midBandLevel (8192, 48000, { 1.0 }), std::sqrt (double (bins)), 1e-9);
}

TEST (PairRenderer, EnclosureOverrideAndWall)
{
    const auto& doc = cabir::testing::fixtureSections();
    MicPlacement p;
    // The same object is filled again and again, so resolveCab must also reset what an earlier
    // call set: ported is true after the first call and must be false after the second.
    ResolvedCab cab;
    p.enclosure = 1; // ported, on a closed box without port keys
    ASSERT_TRUE (resolveCab (doc, "4x12-test", p, 44100, cab));
    EXPECT_TRUE (cab.ported && ! cab.open_back);
    EXPECT_DOUBLE_EQ (cab.equivalent_port_xy[1], 0.045 - 0.38);
    EXPECT_DOUBLE_EQ (cab.fb_hz, 55); // 0.85 x 75 clamped
    EXPECT_EQ (cab.sample_rate, 44100);
    EXPECT_EQ (cab.back_wall_m, 0); // no wall

    // The value 3 selects a half-open back and here overrides a cabinet that is defined as ported.
    p.enclosure = 3;
    p.wall = true;
    p.room = "small";
    ASSERT_TRUE (resolveCab (doc, "1x15-ported", p, 48000, cab));
    EXPECT_TRUE (! cab.ported && cab.open_back && cab.half_back);

    p.enclosure = 7; // out of range: as defined
    p.room.clear();
    ASSERT_TRUE (resolveCab (doc, "4x12-test", p, 48000, cab));
    EXPECT_TRUE (! cab.ported && ! cab.open_back);
    EXPECT_EQ (cab.back_wall_m, 0.3);

    // With a room the 0.3 m to the wall move into room_back_m and back_wall_m falls to 0, so one
    // wall is not described twice.
    p.room = "small";
    ASSERT_TRUE (resolveCab (doc, "4x12-test", p, 48000, cab));
    EXPECT_EQ (cab.room_back_m, 0.3);
    EXPECT_EQ (cab.back_wall_m, 0);
    EXPECT_EQ (cab.reference_mic_distance_m, 0.03); // the definition's own placement
}
