#include "rigplayer/CaptureMorph.h"

#include <gtest/gtest.h>

using namespace corvanel::rigplayer;

namespace
{
// Gain steps 0, 4, 8, 12 on channel A (with a second capture at step 4), and one on channel B.
CaptureSet gainSet()
{
    CaptureSet set;
    set.controls = { { "channel", ControlRole::Channel, { "A", "B" }, {}, 0 },
                     { "gain", ControlRole::Gain, { "0", "4", "8", "12", "x" }, {}, 12 } };
    const auto add = [&] (const char* file, const char* channel, const char* gain) {
        CaptureFile capture;
        capture.file = file;
        capture.settings = { { "channel", channel }, { "gain", gain } };
        set.captures.push_back (capture);
    };
    add ("a8", "A", "8");   // 0
    add ("a0", "A", "0");   // 1
    add ("a4", "A", "4");   // 2
    add ("a4b", "A", "4");  // 3: same step, never enters
    add ("b4", "B", "4");   // 4: other channel
    add ("a12", "A", "12"); // 5
    add ("ax", "A", "x");   // 6: not a whole number
    return set;
}

const Settings picksA { { "channel", "A" }, { "gain", "4" } };
} // namespace

TEST (CaptureMorph, TableHoldsOneCaptureAStepMatchingTheOtherPicks)
{
    const auto set = gainSet();
    const auto table = buildMorphTable (set, picksA, "gain", 6.0, {}, 1.0);
    ASSERT_EQ (table.entries.size(), 4u);
    const int captures[] = { 1, 2, 0, 5 };
    const double steps[] = { 0, 4, 8, 12 };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (table.entries[i].captureIndex, captures[i]);
        EXPECT_EQ (table.entries[i].step, steps[i]);
    }
    EXPECT_EQ (table.value, 6.0);

    const auto onB = buildMorphTable (set, { { "channel", "B" } }, "gain", 4.0, {}, 1.0);
    ASSERT_EQ (onB.entries.size(), 1u);
    EXPECT_EQ (onB.lowerCapture, 4);
    EXPECT_EQ (onB.upperCapture, 4);
}

TEST (CaptureMorph, WeightAcrossAnInterval)
{
    const auto set = gainSet();
    const struct
    {
        double value, pivot, width;
        int lower, upper;
        double weight, overshoot;
    } cases[] = {
        { 6.0, 0.5, 1.0, 1, 2, 0.5, 0 },   // linear across the interval
        { 5.0, 0.5, 1.0, 1, 2, 0.25, 0 },
        { 7.0, 0.5, 1.0, 1, 2, 0.75, 0 },
        { 5.9, 0.5, 0.0, 1, 2, 0.0, 0 },   // hard switch at the pivot
        { 6.0, 0.5, 0.0, 1, 2, 1.0, 0 },
        { 4.4, 0.25, 0.4, 1, 2, 0.0, 0 },  // x 0.1: below the blend zone (0.15 .. 0.55)
        { 4.8, 0.25, 0.4, 1, 2, 0.25, 0 },
        { 6.0, 0.25, 0.4, 1, 2, 0.9166666666666666, 0 },
        { 7.0, 0.25, 0.4, 1, 2, 1.0, 0 },
        { 4.0, 0.5, 1.0, 1, 2, 0.0, 0 },   // on a step: the interval that starts there
        { -2.0, 0.5, 1.0, 0, 0, 0.0, -4 }, // below the first step
        { 15.0, 0.5, 1.0, 3, 3, 0.0, 6 },  // above the last: the last capture alone
    };
    for (const auto& c : cases)
    {
        const auto t = buildMorphTable (set, picksA, "gain", c.value, { c.pivot, c.width }, 2.0);
        EXPECT_EQ (t.lower, c.lower) << c.value;
        EXPECT_EQ (t.upper, c.upper) << c.value;
        EXPECT_NEAR (t.weight, c.weight, 1e-12) << c.value << " pivot " << c.pivot << " width " << c.width;
        EXPECT_EQ (t.overshoot, c.overshoot) << c.value;
        EXPECT_EQ (t.lowerCapture, t.entries[(size_t) t.lower].captureIndex);
        EXPECT_EQ (t.upperCapture, t.entries[(size_t) t.upper].captureIndex);
    }
}

TEST (CaptureMorph, NeighbouringIntervalsKeepTheSharedCaptureInItsLane)
{
    const auto set = gainSet();
    const auto below = toLanePair (buildMorphTable (set, picksA, "gain", 7.0, {}, 1.0), set); // [4, 8)
    const auto above = toLanePair (buildMorphTable (set, picksA, "gain", 9.0, {}, 1.0), set); // [8, 12)

    // Step 4 sits at an odd position, so the interval [4, 8) plays step 8 in lane A.
    EXPECT_EQ (below.captureA, 0);
    EXPECT_EQ (below.captureB, 2);
    EXPECT_DOUBLE_EQ (below.blend, 0.25);
    EXPECT_EQ (below.stepA, 8.0);
    EXPECT_EQ (below.stepB, 4.0);
    EXPECT_EQ (below.idA, 1u);
    EXPECT_EQ (below.idB, 3u);

    EXPECT_EQ (above.captureA, 0);
    EXPECT_EQ (above.captureB, 5);
    EXPECT_DOUBLE_EQ (above.blend, 0.25);

    // Without a swept control the exact match plays in lane A alone.
    const auto exact = toLanePair (buildMorphTable (set, { { "channel", "B" }, { "gain", "4" } }, "", 0.0, {}, 1.0), set);
    EXPECT_EQ (exact.captureA, 4);
    EXPECT_EQ (exact.idA, 5u);
    EXPECT_EQ (exact.captureB, -1);
    EXPECT_EQ (exact.idB, 0u);
    EXPECT_EQ (exact.blend, 0.0);

    const auto none = toLanePair (buildMorphTable (set, { { "channel", "C" } }, "", 0.0, {}, 1.0), set);
    EXPECT_EQ (none.captureA, -1);
    EXPECT_EQ (none.idA, 0u);
}

TEST (CaptureMorph, ClosestValue)
{
    const RigControl gain { "gain", ControlRole::Gain, { "x", "2", "6", " 10 ", "-4" }, {}, 0 };
    const struct { double x; const char* expected; } cases[] = {
        { 0.0, "2" }, { 4.0, "2" }, { 4.1, "6" }, { 9.0, " 10 " }, { 100.0, " 10 " }, { -4.0, "2" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (closestValue (gain, c.x), c.expected) << c.x;
    EXPECT_EQ (closestValue ({ "mode", ControlRole::Generic, { "a", "b" }, {}, 0 }, 1.0), "");
}

TEST (CaptureMorph, GainAxisIsTheGainControlsWholeNumberSteps)
{
    auto set = gainSet();
    const auto axis = gainAxisOf (set);
    ASSERT_TRUE (axis.has_value());
    EXPECT_EQ (axis->control, "gain");
    EXPECT_EQ (axis->maximum, 12.0) << "the sweep";
    EXPECT_EQ (axis->steps, (std::vector<double> { 0, 4, 8, 12 })) << "the value that is no number is left out";

    // Without a sweep the largest step is the top of the knob; values in any order, repeats once.
    set.controls[1] = { "gain", ControlRole::Gain, { "9", "3", "3", "6" }, {}, 0 };
    EXPECT_EQ (gainAxisOf (set)->maximum, 9.0);
    EXPECT_EQ (gainAxisOf (set)->steps, (std::vector<double> { 3, 6, 9 }));

    // One step is no axis, nor is a stepped control of another role.
    set.controls[1] = { "gain", ControlRole::Gain, { "5", "x" }, {}, 10 };
    EXPECT_FALSE (gainAxisOf (set).has_value());
    set.controls[1] = { "drive", ControlRole::Generic, { "0", "5", "10" }, {}, 10 };
    EXPECT_FALSE (gainAxisOf (set).has_value());
}

TEST (CaptureMorph, GainSnapsToStepsAndABoostCarriesItAlongTheBreakpoints)
{
    const std::vector<double> steps { 0, 4, 8, 12 };
    EXPECT_EQ (nearestAxisStep (steps, 5.9), 4.0);
    EXPECT_EQ (nearestAxisStep (steps, 6.0), 4.0) << "a tie keeps the lower step";
    EXPECT_EQ (nearestAxisStep (steps, 6.1), 8.0);
    EXPECT_EQ (nearestAxisStep (steps, -3.0), 0.0);
    EXPECT_EQ (nearestAxisStep ({}, 2.5), 2.5);

    const struct
    {
        double x, positions, value, excess;
    } cases[] = {
        { 0.0, 2.0, 8.0, 0.0 },   // two breakpoints on
        { 2.0, 2.0, 10.0, 0.0 },  // between breakpoints: interpolated
        { 4.0, 2.0, 12.0, 0.0 },  // lands on the last
        { 8.0, 2.0, 12.0, 1.0 },  // past the end: the last, with the rest as excess
        { 12.0, 2.0, 12.0, 2.0 },
        { 8.0, -3.0, -4.0, 0.0 }, // before the start: extrapolated from the first two
        { 6.0, 0.0, 6.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        const auto carried = carryAlongBreakpoints (steps, c.x, c.positions);
        EXPECT_NEAR (carried.value, c.value, 1e-12) << c.x << " + " << c.positions;
        EXPECT_NEAR (carried.excess, c.excess, 1e-12) << c.x << " + " << c.positions;
    }
    EXPECT_EQ (carryAlongBreakpoints ({ 5.0 }, 5.0, 2.0).excess, 2.0);
}
