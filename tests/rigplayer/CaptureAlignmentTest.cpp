/*
 * The tests build alignment tables from small capture lists and check the delays derived from
 * them. buildAlignment decides where lags come from, drops clean matches that break its rules and
 * notes inverted captures; lagSamplesOf then turns an entry into samples at a playing rate. A
 * clean match takes precedence over the table's lag, which in turn takes precedence over a lone
 * input lag. The last test covers alignmentDelayOf, which works from model latencies instead of
 * the table.
 */
#include "rigplayer/CaptureAlignment.h"

#include <gtest/gtest.h>

#include <limits>

using namespace corvanel::rigplayer;

namespace
{
// An empty optional means that the rig did not state the value, which differs from a stated lag of
// 0.
CaptureFile capture (const char* file, std::optional<int> lag, std::optional<int> inputLag, std::optional<int> polarity = {})
{
    CaptureFile c;
    c.file = file;
    c.lagSamples = lag;
    c.inputLagSamples = inputLag;
    c.polarity = polarity;
    return c;
}

// Takes the capture by value, so a test can wrap a temporary and get back a copy with the match
// added.
CaptureFile withMatch (CaptureFile c, int lag, int polarity, std::vector<double> corners)
{
    c.cleanMatch = StoredCleanMatch { lag, polarity, std::move (corners) };
    return c;
}
} // namespace

TEST (CaptureAlignment, LagsComeFromLagSamplesElseFromInputLags)
{
    // Every capture has a lag, so those are used as they stand even though c has no input lag.
    // Only a polarity of -1 enters the inverted map.
    const auto direct = buildAlignment ({ capture ("a", 10, 100, -1), capture ("b", -5, 130), capture ("c", 0, {}) });
    EXPECT_TRUE (direct.valid);
    EXPECT_EQ (direct.reference, "a");
    EXPECT_FALSE (direct.lagsFromInputLags);
    EXPECT_EQ (direct.lags, (std::map<std::string, int32_t> { { "a", 10 }, { "b", -5 }, { "c", 0 } }));
    EXPECT_EQ (direct.inputLags, (std::map<std::string, int32_t> { { "a", 100 }, { "b", 130 } }));
    EXPECT_EQ (direct.inverted, (std::map<std::string, bool> { { "a", true } }));
    // The 15 is the distance from b's lag of -5 to the reference's 10; an unknown name gives 0.
    EXPECT_EQ (direct.extraAlignmentOf ("b"), 15);
    EXPECT_EQ (direct.extraAlignmentOf ("a"), 0);
    EXPECT_EQ (direct.extraAlignmentOf ("missing"), 0);

    // Only some have lag_samples, all have input lags: relative to the first capture.
    const auto relative = buildAlignment ({ capture ("b", 3, 200), capture ("a", {}, 150), capture ("c", {}, 260) });
    EXPECT_TRUE (relative.lagsFromInputLags);
    EXPECT_EQ (relative.reference, "b");
    // Each value is the input lag minus the reference's 200, so a gives 150 - 200 = -50. The lone
    // lag of 3 on b is not mixed in, and the reference is first in the list, not first by name.
    EXPECT_EQ (relative.lags, (std::map<std::string, int32_t> { { "a", -50 }, { "b", 0 }, { "c", 60 } }));

    // Neither complete: no lags, but polarity still counts.
    const auto partial = buildAlignment ({ capture ("a", 3, {}), capture ("b", {}, 4, -1) });
    EXPECT_TRUE (partial.valid);
    EXPECT_TRUE (partial.lags.empty());
    EXPECT_FALSE (partial.lagsFromInputLags);
}

TEST (CaptureAlignment, StoredCleanMatchesOutsideTheirRulesAreIgnored)
{
    // Each entry after the first breaks one rule: lag too large, polarity neither 1 nor -1, more
    // than two corners, a corner too low, or a corner that is not a number. A bad match is dropped
    // whole.
    const auto table = buildAlignment ({
        withMatch (capture ("ok", {}, {}), 24, -1, { 90, 40 }),
        withMatch (capture ("lag", {}, {}), 48001, 1, {}),
        withMatch (capture ("pol", {}, {}), 5, 0, {}),
        withMatch (capture ("three", {}, {}), 5, 1, { 50, 60, 70 }),
        withMatch (capture ("half", {}, {}), 5, 1, { 0.5 }),
        withMatch (capture ("nan", {}, {}), 5, 1, { std::numeric_limits<double>::quiet_NaN() }),
    });
    ASSERT_EQ (table.cleanMatches.size(), 1u);
    const auto& m = table.cleanMatches.at ("ok");
    EXPECT_EQ (m.lagSamples, 24);
    EXPECT_TRUE (m.invert);
    // The corners keep their stored order and are not sorted.
    EXPECT_EQ (m.allpassHz1, 90.0);
    EXPECT_EQ (m.allpassHz2, 40.0);
    EXPECT_EQ (m.sampleRate, 0.0);
}

TEST (CaptureAlignment, LagSamplesAtARate)
{
    // Capture m has both a lag of 30 and a match of 12, so its results show which one is used.
    auto table = buildAlignment ({ capture ("a", 10, {}), capture ("b", 20, 7), withMatch (capture ("m", 30, {}), 12, 1, {}) });
    const struct
    {
        const char* name;
        // A lagRate of 0 defers to the fallback, and when both are 0 the lag is not scaled.
        double lagRate, rate, fallback;
        // The extra lag corrects a table lag only, so b and m ignore the 5. The extra samples
        // still count beside a match.
        int32_t extraLag, extraSamples, expected;
    } cases[] = {
        { "a", 0, 48000, 48000, 0, 0, 10 },
        { "a", 0, 96000, 48000, 0, 0, 20 },     // fallback rate is the lags' rate
        { "a", 48000, 44100, 0, 0, 0, 9 },      // 9.1875 to the nearest
        { "a", 0, 96000, 48000, 5, 1, 32 },     // (1 + 10 + 5) * 2
        { "b", 0, 48000, 48000, 5, 0, 7 },      // an input lag stands alone
        { "m", 0, 96000, 48000, 5, 3, 30 },     // clean match: 12 * 2 + 3 * 2
        { "m", 0, 0, 48000, 0, 0, 12 },         // no rate: unscaled
        { "missing", 0, 48000, 48000, 4, 2, 6 }, // unknown capture: only the extras
        { "a", 0, 48000, 0, 0, 0, 10 },         // no lag rate known: unscaled
    };
    for (const auto& c : cases)
    {
        table.lagRate = c.lagRate;
        EXPECT_EQ (table.lagSamplesOf (c.name, c.rate, c.fallback, c.extraLag, c.extraSamples), c.expected)
            << c.name << " at " << c.rate;
    }

    // A match measured at 48 kHz asked for at 96 kHz doubles, whatever the table's rate.
    table.lagRate = 44100;
    table.cleanMatches["m"].sampleRate = 48000;
    // Had the table's 44100 been used, 12 samples would have become 26.
    EXPECT_EQ (table.lagSamplesOf ("m", 96000, 48000, 0, 0), 24);

    // Scaling from rate 1 to 4 takes both extremes outside 32 bits, so the result must stop at the
    // limit instead of wrapping.
    table.lags["a"] = std::numeric_limits<int32_t>::max();
    table.lagRate = 1;
    EXPECT_EQ (table.lagSamplesOf ("a", 4, 0, 0, 0), std::numeric_limits<int32_t>::max());
    table.lags["a"] = std::numeric_limits<int32_t>::min();
    EXPECT_EQ (table.lagSamplesOf ("a", 4, 0, 0, 0), std::numeric_limits<int32_t>::min());
}

TEST (CaptureAlignment, RigWithoutLagInformationGivesAnEmptyTable)
{
    auto table = buildAlignment ({ capture ("a", {}, {}), capture ("b", {}, {}) });
    EXPECT_FALSE (table.valid);
    EXPECT_EQ (table.reference, "");
    // With no lag stored the extras still count, scaled to the playing rate: (3 + 2) * 2 = 10.
    EXPECT_EQ (table.lagSamplesOf ("a", 96000, 48000, 3, 2), 10);
    EXPECT_EQ (table.extraAlignmentOf ("a"), 0);
    EXPECT_FALSE (buildAlignment ({}).valid);

    auto full = buildAlignment ({ capture ("a", 1, 2, -1), withMatch (capture ("b", 1, 2), 3, 1, {}) });
    const auto moved = std::move (full);
    EXPECT_EQ (moved.lags.size(), 2u);
    // Moving must leave all four tables of the source empty, so it no longer reports any lag.
    EXPECT_TRUE (full.lags.empty() && full.inputLags.empty() && full.inverted.empty() && full.cleanMatches.empty());
}

TEST (CaptureAlignment, DelayToTheLatestModel)
{
    const ModelLatencies latencies { { "a", 100 }, { "b", 160 }, { "c", 96 } };
    // A rate of 0 means unknown, so a and b are taken at the 48000 passed in. On that scale c's
    // 192 is the latest, and a waits 192 - 100 = 92.
    const ModelRateOf rates = [] (const std::string& name) { return name == "c" ? 24000.0 : 0.0; };
    // In seconds: a 100/48k, b 160/48k, c 96/24k = 192/48k, the latest.
    EXPECT_DOUBLE_EQ (alignmentDelayOf (latencies, "a", 48000, rates), 92.0);
    EXPECT_DOUBLE_EQ (alignmentDelayOf (latencies, "b", 48000, rates), 32.0);
    EXPECT_DOUBLE_EQ (alignmentDelayOf (latencies, "c", 48000, rates), 0.0);
    // Without a rate lookup c counts as 96 samples at 48 kHz, so b becomes the latest and a waits
    // 160 - 100 = 60.
    EXPECT_DOUBLE_EQ (alignmentDelayOf (latencies, "a", 48000, nullptr), 60.0);
    // An unknown name, a zero rate or an empty list gives no delay.
    EXPECT_EQ (alignmentDelayOf (latencies, "missing", 48000, rates), 0.0);
    EXPECT_EQ (alignmentDelayOf (latencies, "a", 0, rates), 0.0);
    EXPECT_EQ (alignmentDelayOf ({}, "a", 48000, rates), 0.0);
}
