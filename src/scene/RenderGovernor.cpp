/*
 * Turns a stream of frame times into one quality level, where 0 is the richest and higher numbers
 * cost less. Each update puts a sample in a two-second ring and derives a frame budget from the
 * fastest frames. It then judges a pending step down, starts a new one, or counts time toward a
 * step up. A step down opens a trial that compares times before and after it; a step up has none,
 * but undoing it within six seconds lengthens its hold.
 */
#include "scene/RenderGovernor.h"

#include "scene/SceneMath.h"

#include <algorithm>

namespace scene
{
namespace
{
// Rows run from richest to cheapest, which the governor's step directions rely on. In the last row
// mask 14 = 2 + 4 + 8 turns off phenomena 1, 2 and 3.
constexpr QualityLevel levels[qualityLevelCount] = {
    { 1.0, 36, 1.0, 4, 8, 9, 0.1, 0, 4 },
    { 0.75, 30, 1.1, 4, 8, 9, 0.1, 0, 4 },
    { 0.5, 24, 1.2, 2, 6, 5, 0.08, 4, 2 },
    { 0.35, 18, 1.3, 0, 6, 5, 0.06, 14, 2 },
};

// Two seconds at far more frames a second than any display gives.
constexpr std::size_t windowCapacity = 4096;
} // namespace

const QualityLevel& qualityLevel (int level)
{
    return levels[std::clamp (level, 0, qualityLevelCount - 1)];
}

RenderGovernor::RenderGovernor (bool usesGpuTime, bool singleGpuSamples)
    : usesGpu (usesGpuTime), singleSamples (singleGpuSamples), ring (windowCapacity), scratch (windowCapacity)
{
}

double RenderGovernor::median (double* values, std::size_t n)
{
    if (n == 0)
        return 0;
    std::nth_element (values, values + n / 2, values + n);
    return values[n / 2];
}

double RenderGovernor::fastFrame (double* values, std::size_t n)
{
    if (n == 0)
        return 0;
    std::nth_element (values, values + n / 20, values + n);
    return values[n / 20];
}

void RenderGovernor::setLevel (int level)
{
    level = std::clamp (level, 0, levelCount - 1);
    if (level == current)
        return;
    // current changes before the callback runs, so the callback may read level().
    current = level;
    if (levelCallback)
        levelCallback (level);
}

std::size_t RenderGovernor::gather (double after, bool gpu, double* out) const
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        const Sample& s = sample (i);
        if (! (s.time > after))
            continue;
        if (! gpu)
            out[n++] = s.frameMs;
        else if (s.gpuMs > 0)
            out[n++] = s.gpuMs;
    }
    return n;
}

void RenderGovernor::update (double dt, double g, bool pinned)
{
    const double f = 1000 * dt;
    clock += dt;
    smoothedFrame += 0.15 * (f - smoothedFrame);

    bool fresh = false;
    if (g > 0 && (singleSamples || g != lastGpu))
    {
        lastGpu = g;
        // Zero marks an average to restart, so the first reading after a governed level change
        // seeds it.
        smoothedGpu = smoothedGpu == 0 ? g : smoothedGpu + 0.05 * (g - smoothedGpu);
        fresh = true;
    }
    const bool gpu = usesGpu && lastGpu > 0;
    const bool gpuSmall = gpu ? lastGpu < 0.5 * f : true;
    // In single-sample mode a frame without a new reading stores 0, which gather leaves out of the
    // GPU medians.
    const double recorded = singleSamples ? (fresh ? g : 0) : (gpu ? lastGpu : 0);

    if (count == ring.size())
    {
        first = (first + 1) % ring.size();
        --count;
    }
    ring[(first + count) % ring.size()] = { clock, f, gpuSmall, recorded };
    ++count;
    while (count > 0 && sample (0).time < clock - 2)
    {
        first = (first + 1) % ring.size();
        --count;
    }

    double* values = scratch.data();
    if (gpu)
    {
        std::size_t n = 0;
        for (std::size_t i = 0; i < count; ++i)
            if (sample (i).gpuSmall)
                values[n++] = sample (i).frameMs;
        // Frames where the GPU took under half the time show the display's pace: at a steady 33.3
        // ms the budget becomes 33.3, while at 8.3 ms it stays 16.7.
        if (n >= 8)
            budgetMs = std::max (fastFrame (values, n), displayBudget);
    }
    else
    {
        for (std::size_t i = 0; i < count; ++i)
            values[i] = sample (i).frameMs;
        const double v = fastFrame (values, count);
        // Without GPU times slow frames may be the scene's own doing, so here the budget can only
        // fall.
        if (v < 0.9 * budgetMs)
            budgetMs = std::max (v, displayBudget);
    }
    budgetMs = std::max (budgetMs, displayBudget);

    if (pinned || clock < 1)
        return;
    coolDown = std::max (coolDown - dt, 0.0);

    if (trial.pending && coolDown == 0 && clock - trial.time >= 1)
    {
        // The first 0.6 s after the step are left out, so frames from the changeover don't count.
        const double after = median (values, gather (trial.time + 0.6, false, values));
        const double gpuAfter = median (values, gather (trial.time + 0.6, true, values));
        // A trial must save more than a tenth: from 30 ms, 28 fails and 26 passes.
        const bool failed = (singleSamples && gpuAfter > 0 && trial.gpuBefore > 0) ? gpuAfter >= 0.9 * trial.gpuBefore
                                                                                    : after >= 0.9 * trial.frameBefore;
        if (failed)
        {
            if (current < levelCount - 1)
            {
                // origin and the before times stay, so the deeper level is still judged against
                // the first one.
                trial.time = clock;
                setLevel (current + 1); // the trial goes on a level lower
            }
            else
            {
                // No level helped, so the pace reached here becomes the budget and quality returns
                // to where the trial began.
                budgetMs = std::max (after, displayBudget);
                lowestGainedTooLittle = true;
                setLevel (trial.origin);
                trial.pending = false;
            }
            coolDown = 0.6;
            slowFrames = slowTime = headroom = 0;
            smoothedFrame = budgetMs;
            smoothedGpu = 0;
            return;
        }
        const auto o = static_cast<std::size_t> (trial.origin);
        if (current == trial.origin + 1 && gpuAfter > 0 && trial.gpuBefore > 0)
        {
            // From level 1 to 2 the nominal ratio is 0.9 / 0.56 = 1.61. Going from 20 ms to 16 ms
            // gives 1.25 and is kept; a larger gain is stored as 0 unless the step was a relapse.
            double gain = trial.gpuBefore / gpuAfter;
            // Only a step that gained less than its nominal cost counts.
            if (! trial.relapse && gain >= costs[o] / costs[o + 1])
                gain = 0;
            gains[o] = gain;
            relapses[o + 1] = trial.relapse;
        }
        trial.pending = false;
    }

    if (lastStepUpLevel >= 0 && clock - lastStepUpTime >= 20)
    {
        auto& hold = holds[static_cast<std::size_t> (lastStepUpLevel)];
        hold = std::max (0.5 * hold, 18.0);
        lastStepUpLevel = -1;
    }

    slowFrames = f > 1.2 * budgetMs ? slowFrames + 1 : 0;
    slowTime = smoothedFrame > 1.15 * budgetMs ? slowTime + dt : 0;

    if (coolDown == 0 && ! trial.pending && current < levelCount - 1 && (! gpu || lastGpu > 0.75 * budgetMs)
        && (slowFrames >= 8 || slowTime >= 0.3))
    {
        // Far over budget it drops two levels; from level 2 setLevel clamps that to one.
        bool skip = smoothedFrame > 1.9 * budgetMs || (gpu && lastGpu > 1.9 * budgetMs);
        bool relapse = false;
        if (lastStepUpLevel >= 0 && clock - lastStepUpTime < 6)
        {
            auto& hold = holds[static_cast<std::size_t> (lastStepUpLevel)];
            // A step up undone this soon doubles its hold, 18 s to 36 s and so on up to 600 s.
            hold = std::min (2 * hold, 600.0);
            relapse = true;
            skip = false;
        }
        lastStepUpLevel = -1;
        trial.origin = current;
        trial.frameBefore = median (values, gather (clock - 0.3, false, values));
        trial.gpuBefore = median (values, gather (clock - 0.3, true, values));
        trial.time = clock;
        trial.relapse = relapse;
        trial.pending = true;
        setLevel (current + (skip ? 2 : 1));
        coolDown = 0.6;
        slowFrames = slowTime = headroom = 0;
        smoothedFrame = budgetMs;
        smoothedGpu = 0;
        return;
    }

    if (current == 0)
    {
        headroom = 0;
        return;
    }
    if (coolDown > 0 || trial.pending)
    {
        headroom = 0;
        return;
    }
    const auto up = static_cast<std::size_t> (current - 1);
    bool room;
    if (gpu && smoothedGpu > 0)
    {
        // With a measured gain of 1.25 and a 16.7 ms budget, the GPU time must be under 0.7 * 16.7
        // / 1.25 = 9.3 ms.
        if (gains[up] > 0 && 0.7 * budgetMs > gains[up] * smoothedGpu)
            room = true;
        else if (relapses[static_cast<std::size_t> (current)])
            room = false;
        else
            room = budgetMs > smoothedGpu * costs[up] / costs[static_cast<std::size_t> (current)];
    }
    else
    {
        room = f < 1.08 * budgetMs;
    }
    headroom = room && smoothedFrame < 1.05 * budgetMs ? headroom + dt : 0;
    if (headroom > holds[up])
    {
        lastStepUpTime = clock;
        lastStepUpLevel = current - 1;
        setLevel (current - 1);
        coolDown = 0.6;
        smoothedGpu = 0;
        headroom = 0;
    }
}
} // namespace scene
