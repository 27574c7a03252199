/*
 * Picks the two captures that bracket a control value and how much of each to play.
 * buildMorphTable gathers the captures that agree with the picks on the other controls and finds
 * the interval around the value; toLanePair then assigns the two ends of that interval to the
 * lanes. The gain axis functions stand apart from this path: they find the steps of the gain
 * control, snap a value to them or carry it a number of steps along. No state is kept between
 * calls.
 */
#include "rigplayer/CaptureMorph.h"

#include <algorithm>
#include <cmath>

namespace corvanel::rigplayer
{
namespace
{
// Returns a reference, so a missing setting refers to the static string, which outlives the call.
// Two settings that are both missing compare equal.
const std::string& settingOf (const Settings& settings, const std::string& name)
{
    static const std::string none;
    const auto it = settings.find (name);
    return it != settings.end() ? it->second : none;
}

double blendWeight (double x, MorphShape shape)
{
    const double p = std::clamp (shape.pivot, 0.01, 0.99);
    const double w = std::clamp (shape.width, 0.0, 1.0);
    const double below = w * p;
    const double above = (1.0 - p) * w;
    if (below == 0.0 && above == 0.0)
        return x < p ? 0.0 : 1.0;
    if (x < p)
        return below == 0.0 ? 0.0 : std::clamp ((x - (p - below)) * 0.5 / below, 0.0, 0.5);
    return above == 0.0 ? 1.0 : std::clamp ((x - p) * 0.5 / above + 0.5, 0.5, 1.0);
}
} // namespace

MorphTable buildMorphTable (const CaptureSet& captures, const Settings& picks, const std::string& sweptControl,
                            double value, MorphShape shape, double overshootScale)
{
    MorphTable table;
    table.value = value;

    if (! sweptControl.empty())
    {
        for (size_t i = 0; i < captures.captures.size(); ++i)
        {
            const auto& capture = captures.captures[i];
            const int k = smallIntOf (settingOf (capture.settings, sweptControl));
            if (k < 0)
                continue;
            const bool matches = std::all_of (captures.controls.begin(), captures.controls.end(), [&] (const RigControl& c) {
                return c.name == sweptControl || settingOf (capture.settings, c.name) == settingOf (picks, c.name);
            });
            // The first capture in set order wins a step, so the steps in the table are distinct.
            const bool stepTaken = std::any_of (table.entries.begin(), table.entries.end(),
                                                [&] (const MorphEntry& e) { return static_cast<int> (e.step) == k; });
            if (matches && ! stepTaken)
                table.entries.push_back ({ static_cast<int> (i), static_cast<double> (k) });
        }
        std::stable_sort (table.entries.begin(), table.entries.end(),
                          [] (const MorphEntry& a, const MorphEntry& b) { return a.step < b.step; });
    }

    if (table.entries.empty())
    {
        // The table positions stay at -1 here, which toLanePair reads as one capture without a
        // blend. The subtraction needs findCapture to return a pointer into captures.captures.
        if (const auto* exact = captures.findCapture (picks))
            table.lowerCapture = table.upperCapture = static_cast<int> (exact - captures.captures.data());
        return table;
    }

    const auto& e = table.entries;
    const int last = static_cast<int> (e.size()) - 1;
    // On or outside the ends both positions name the same entry, and overshoot is signed: negative
    // below the first step, positive above the last. With last step 10, value 12 and scale 0.5 it
    // is 1.
    if (value <= e.front().step)
    {
        table.lower = table.upper = 0;
        table.overshoot = (value - e.front().step) * overshootScale;
    }
    else if (value >= e.back().step)
    {
        table.lower = table.upper = last;
        table.overshoot = (value - e.back().step) * overshootScale;
    }
    else
    {
        // Steps 0, 5, 10 and value 7 stop at i = 1 with x = 0.4. A value exactly on an inner step
        // belongs to the interval above it.
        int i = 0;
        while (i + 1 < last && value >= e[(size_t) i + 1].step)
            ++i;
        const double span = e[(size_t) i + 1].step - e[(size_t) i].step;
        const double x = span > 0.0 ? (value - e[(size_t) i].step) / span : 0.0;
        table.lower = i;
        table.upper = i + 1;
        table.weight = blendWeight (x, shape);
    }
    table.lowerCapture = e[(size_t) table.lower].captureIndex;
    table.upperCapture = e[(size_t) table.upper].captureIndex;
    return table;
}

LanePair toLanePair (const MorphTable& table, const CaptureSet& captures)
{
    LanePair pair;
    const auto idOf = [&] (int capture) {
        return capture >= 0 && static_cast<size_t> (capture) < captures.captures.size() ? static_cast<uint64_t> (capture) + 1 : 0;
    };
    if (table.lower < 0 || table.upper < 0)
    {
        pair.captureA = table.lowerCapture;
        pair.idA = idOf (pair.captureA);
        return pair;
    }
    const auto& lower = table.entries[(size_t) table.lower];
    const auto& upper = table.entries[(size_t) table.upper];
    // Odd table positions belong to lane B. Between entries 1 and 2 with weight 0.4, entry 1 sits
    // in B and the blend is 0.6; it was in B for the interval from 0 to 1 as well, so crossing
    // over changes lane A alone.
    const bool lowerInB = (table.lower % 2) != 0;
    const auto& a = lowerInB ? upper : lower;
    const auto& b = lowerInB ? lower : upper;
    pair.captureA = a.captureIndex;
    pair.captureB = b.captureIndex;
    pair.stepA = a.step;
    pair.stepB = b.step;
    pair.blend = lowerInB ? 1.0 - table.weight : table.weight;
    pair.idA = idOf (pair.captureA);
    pair.idB = idOf (pair.captureB);
    return pair;
}

std::string closestValue (const RigControl& control, double x)
{
    const std::string* best = nullptr;
    double bestDistance = 0.0;
    for (const auto& v : control.values)
    {
        const int n = smallIntOf (v);
        if (n < 0)
            continue;
        const double distance = std::abs (n - x);
        if (best == nullptr || distance < bestDistance)
        {
            best = &v;
            bestDistance = distance;
        }
    }
    return best != nullptr ? *best : std::string {};
}

std::optional<GainAxis> gainAxisOf (const CaptureSet& captures)
{
    for (const auto& control : captures.controls)
    {
        if (control.role != ControlRole::Gain)
            continue;
        std::vector<double> steps;
        for (const auto& v : control.values)
            if (const int n = smallIntOf (v); n >= 0)
                steps.push_back (n);
        std::sort (steps.begin(), steps.end());
        // Duplicates have to go before the count, otherwise a control that repeats a single number
        // would pass as an axis.
        steps.erase (std::unique (steps.begin(), steps.end()), steps.end());
        if (steps.size() < 2)
            continue;
        GainAxis axis;
        axis.control = control.name;
        // steps.back() has to be read before the vector is moved out on the next line.
        axis.maximum = control.sweep > 0 ? static_cast<double> (control.sweep) : steps.back();
        axis.steps = std::move (steps);
        return axis;
    }
    return std::nullopt;
}

double nearestAxisStep (const std::vector<double>& steps, double x)
{
    if (steps.empty() || ! std::isfinite (x))
        return steps.empty() ? x : steps.front();
    double best = steps.front();
    for (const double s : steps)
        if (std::abs (s - x) < std::abs (best - x))
            best = s;
    return best;
}

CarriedGain carryAlongBreakpoints (const std::vector<double>& b, double x, double positions)
{
    if (b.empty())
        return { x, 0.0 };
    const auto last = static_cast<double> (b.size() - 1);
    if (b.size() == 1)
        return { b.front(), std::max (0.0, positions) };

    // The fractional position of x among the breakpoints, extrapolated beyond both ends.
    double t = 0.0;
    // With breakpoints 0, 5, 10, x = 7.5 sits at t = 1.5 and x = 15 at t = 3.
    if (x <= b.front())
        t = b[1] > b[0] ? (x - b[0]) / (b[1] - b[0]) : 0.0;
    else if (x >= b.back())
    {
        const double span = b.back() - b[b.size() - 2];
        t = last + (span > 0.0 ? (x - b.back()) / span : 0.0);
    }
    else
        for (size_t i = 0; i + 1 < b.size(); ++i)
            if (x < b[i + 1])
            {
                const double span = b[i + 1] - b[i];
                t = static_cast<double> (i) + (span > 0.0 ? (x - b[i]) / span : 0.0);
                break;
            }

    // From t = 1.5 in that example, 0.25 positions lead to t = 1.75 and the value 8.75, while 1
    // position leads to t = 2.5, which is the value 10 with an excess of 0.5.
    t += positions;
    if (t >= last)
        return { b.back(), t - last };
    if (t < 0.0)
        return { b[0] + t * (b[1] - b[0]), 0.0 };
    // Here 0 <= t < last, so i + 1 is a valid index.
    const auto i = static_cast<size_t> (t);
    return { b[i] + (t - static_cast<double> (i)) * (b[i + 1] - b[i]), 0.0 };
}
} // namespace corvanel::rigplayer
