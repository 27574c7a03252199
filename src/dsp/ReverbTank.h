#pragma once

#include "dsp/LinearSmoother.h"

#include <array>
#include <cstdint>
#include <vector>

namespace dsp
{
// Comb-and-allpass reverberator core: per channel eight damped feedback combs in parallel
// followed by four diffusion allpasses in series. Both channels are fed the same mono sum;
// the right channel's lines are 23 samples (at 44.1 kHz) longer than the left's.
class ReverbTank
{
public:
    struct Settings
    {
        float roomSize = 0.5f;
        float damping = 0.5f;
        float wetLevel = 0.33f;
        float dryLevel = 0.4f;
        float width = 1.0f;
        float freezeMode = 0.0f;
    };

    struct DampedComb
    {
        std::vector<float> buffer;
        std::int64_t index = 0;
        float last = 0.0f;

        float tick (float x, float damp, float feedback) noexcept;
    };

    struct DiffusionAllpass
    {
        std::vector<float> buffer;
        std::int64_t index = 0;

        float tick (float x) noexcept;
    };

    static constexpr int numCombs = 8;
    static constexpr int numAllpasses = 4;
    static constexpr std::array<int, numCombs> combTunings { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
    static constexpr std::array<int, numAllpasses> allpassTunings { 556, 441, 341, 225 };
    static constexpr int stereoSpread = 23;

    // Length in samples of a line of the given tuning (samples at 44.1 kHz) at a rate.
    static int lineLength (double sampleRate, int tuning) noexcept;

    ReverbTank();

    bool setSampleRate (double sampleRate);
    void resetSmoothing (double sampleRate) noexcept;
    void clearChannel (int channel) noexcept;
    void setSettings (const Settings& settings) noexcept;

    void processMono (float* samples, int numSamples) noexcept;
    void processStereo (float* left, float* right, int numSamples) noexcept;

    bool isReady() const noexcept { return ready; }
    double getSampleRate() const noexcept { return sampleRate; }

    std::array<std::array<DampedComb, numCombs>, 2> combs;
    std::array<std::array<DiffusionAllpass, numAllpasses>, 2> allpasses;
    LinearSmoother damping, feedback, dryGain, wetGain1, wetGain2;
    float inputGain = 0.015f;

private:
    double sampleRate = 44100.0;
    bool ready = false;

    template <typename Fn>
    void forEachSmoother (Fn&& fn)
    {
        fn (damping);
        fn (feedback);
        fn (dryGain);
        fn (wetGain1);
        fn (wetGain2);
    }
};
} // namespace dsp
