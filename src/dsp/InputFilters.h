#pragma once

#include <array>

namespace dsp
{
// Conditions the instrument signal before the gate: a second-order Butterworth high-pass and
// low-pass, each switched with a 15 ms crossfade and gliding in log-frequency (99 % of a step
// in 30 ms, updated every 32 samples). At most two channels are filtered.
class InputFilters
{
public:
    struct Settings
    {
        bool hpOn = true;
        double hpHz = 50.0;
        bool lpOn = false;
        double lpHz = 4500.0;
    };

    static constexpr int maxChannels = 2;
    static constexpr int tickLength = 32;

    struct SmoothedBiquad
    {
        bool isHighPass = true;
        float mix = 0.0f;
        double currentHz = 1000.0;
        std::array<double, maxChannels> b0 {}, b1 {}, b2 {}, a1 {}, a2 {};
        std::array<double, maxChannels> s1 {}, s2 {};
        int tick = 0;

        void design (double hz, double sampleRate) noexcept;
        void clearStates() noexcept;
    };

    InputFilters() noexcept;

    // A rate not above 0 (or not finite) is taken as 48000 Hz.
    void prepare (double sampleRate) noexcept;
    // Clears the filter states; the next block designs afresh.
    void reset() noexcept;
    // Filters min(numChannels, 2) channels in place; false (untouched) for bad arguments.
    bool process (float* const* channels, int numChannels, int numSamples, const Settings& settings) noexcept;

    const SmoothedBiquad& highPass() const noexcept { return filters[0]; }
    const SmoothedBiquad& lowPass() const noexcept { return filters[1]; }
    double getSampleRate() const noexcept { return sampleRate; }

private:
    void run (SmoothedBiquad& f, bool on, double targetHz, float* const* channels, int numChannels,
              int numSamples) noexcept;

    std::array<SmoothedBiquad, 2> filters;
    double sampleRate = 48000.0;
    float fadeStep = 0.0f;
    double glideCoef = 0.0;
    bool designed = false;
};
} // namespace dsp
