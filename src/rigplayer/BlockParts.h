#pragma once

#include "rigplayer/ToneSections.h"

#include <cstdint>

namespace corvanel::rigplayer
{
// A gain that follows its target with a 10 ms one-pole step per chunk and a linear ramp inside it.
struct SmoothedGain
{
    float current = 1.0f;
    float target = 1.0f;

    // The gain at the end of a chunk of m samples.
    float nextFor(int m, double sampleRate) const noexcept;
    void jump() noexcept { current = target; }
    void apply(float* const* channels, int numChannels, int m, double sampleRate) noexcept;
};

// A whole-sample delay of 0 to 128 samples for up to two channels, crossfading between delays.
class LaneDelay
{
public:
    static constexpr int maxDelay = 128;

    void setTarget(int delay, int crossfadeSamples) noexcept;
    // In place; scratch holds at least n samples. The caller advances the crossfade.
    void process(int channel, float* samples, int n, float* scratch) noexcept;
    void advance(int n) noexcept;
    void clear() noexcept;
    void clearChannel(int channel) noexcept;

    int current = 0;
    int previous = 0;
    int target = 0;
    int position = 0;
    int length = 0;

private:
    float history[2][maxDelay] = {};
};

// High-pass (index 0) or low-pass (index 1) Butterworth cascade of up to four sections, two channels.
struct ButterworthCut
{
    using Section = Biquad;
    Section sections[4];
    int count = 0;
    double state[4][2][2] = {};

    // Order 1..8; nothing is designed outside the usable range.
    void design(bool highPass, int order, double hz, double sampleRate) noexcept;
    void clearState() noexcept;
    void process(float* const* channels, int numChannels, int n) noexcept;
};

// How the two lanes of a chunk are combined (the slot blend controller's answer, decided).
struct LaneMix
{
    bool runA = true, runB = false, mute = false, onlyA = false, onlyB = false;
    double blendStart = 0.0, blendEnd = 0.0; // share of lane B
    double gainStart = 1.0, gainEnd = 1.0;
    int rampSamples = 0; // 0 or less: the gain moves over the whole chunk
};

// out = lane A and lane B mixed as the chunk's LaneMix says; out may be a.
void combineLanes(float* out, const float* a, const float* b, int m, const LaneMix& mix) noexcept;

// True when the value is NaN or infinite.
inline bool notFinite(double v) noexcept { return ! (v - v == 0.0); }
} // namespace corvanel::rigplayer
