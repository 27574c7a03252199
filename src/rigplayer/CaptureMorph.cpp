#include "rigplayer/CaptureMorph.h"

#include <algorithm>
#include <cmath>

namespace corvanel::rigplayer
{
namespace
{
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
        if (const auto* exact = captures.findCapture (picks))
            table.lowerCapture = table.upperCapture = static_cast<int> (exact - captures.captures.data());
        return table;
    }

    const auto& e = table.entries;
    const int last = static_cast<int> (e.size()) - 1;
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
} // namespace corvanel::rigplayer
