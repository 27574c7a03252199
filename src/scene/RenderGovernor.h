#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// Chooses the scene's quality level from the measured frame and GPU times: steps down quickly
// when frames run late, checks that the step helped, and steps back up only after frames have
// stayed comfortably fast for a hold time that grows when a step up had to be undone soon.
namespace scene
{
struct QualityLevel
{
    double renderScale;
    std::int32_t marchSteps;
    double nearStep;
    std::int32_t virgaSamples, reliefSteps, resolveTaps;
    double historyBlend;
    std::int32_t effectMask; // bit i turns phenomenon i off
    std::int32_t craftSamples;
};

inline constexpr int qualityLevelCount = 4;
const QualityLevel& qualityLevel (int level); // clamped to 0..3

class RenderGovernor
{
public:
    static constexpr double displayBudget = 16.666666666666668; // ms

    RenderGovernor (bool usesGpuTime = true, bool singleGpuSamples = false);

    // One frame of dt seconds (dt > 0) with the GPU time in ms (0: none); pinned: measure only.
    void update (double dt, double gpuMs, bool pinned);
    void setLevel (int level);

    int level() const { return current; }
    // Whether the scene is at its lowest level, or has been there and gained too little from it.
    bool lowestTried() const { return current == levelCount - 1 || lowestGainedTooLittle; }
    double budget() const { return budgetMs; }
    double holdTime (int level) const { return holds[static_cast<std::size_t> (level)]; }

    // The element at n/2 of the sorted values (0 for none) and the one at floor(n/20).
    static double median (double* values, std::size_t n);
    static double fastFrame (double* values, std::size_t n);

    std::function<void (int)> levelCallback;

private:
    struct Sample
    {
        double time, frameMs;
        bool gpuSmall;
        double gpuMs;
    };

    // Frame times (or positive GPU times) of the window's samples newer than a time.
    std::size_t gather (double after, bool gpu, double* out) const;
    const Sample& sample (std::size_t i) const { return ring[(first + i) % ring.size()]; }

    bool usesGpu, singleSamples;
    int levelCount = qualityLevelCount;
    std::array<double, qualityLevelCount> costs { 1.0, 0.9, 0.56, 0.3 };
    int current = 0;
    double budgetMs = displayBudget;
    double clock = 0;
    double lastGpu = 0;
    double smoothedFrame = displayBudget;
    double smoothedGpu = 0;
    double slowFrames = 0, slowTime = 0, headroom = 0, coolDown = 0;
    std::array<double, qualityLevelCount> holds { 18, 18, 18, 18 };
    double lastStepUpTime = -1e9;
    int lastStepUpLevel = -1;
    std::array<double, qualityLevelCount> gains {};
    std::array<bool, qualityLevelCount> relapses {};
    bool lowestGainedTooLittle = false;

    struct Trial
    {
        int origin = 0;
        double frameBefore = 0, time = 0, gpuBefore = 0;
        bool relapse = false, pending = false;
    } trial;

    // The last two seconds of samples, oldest first, in a ring that never grows.
    std::vector<Sample> ring;
    std::size_t first = 0, count = 0;
    std::vector<double> scratch;
};
} // namespace scene
