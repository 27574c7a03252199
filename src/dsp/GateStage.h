#pragma once

#include "dsp/Ballistics.h"

#include <array>
#include <vector>

namespace dsp
{
// Noise gate in two halves: computeGains reads the detector input and fills one gain per
// sample; applyGains multiplies any set of channels by those gains (so the processor can
// detect on the input and apply after the amplifier).
class GateStage
{
public:
    struct Parameters
    {
        float hysteresisDb = 6.0f;
        float detectAttackMs = 0.5f;
        float detectReleaseMs = 20.0f;
        float holdMs = 40.0f;
        float attackMs = 0.3f;
        float releaseMs = 100.0f;
        float rangeDb = -90.0f;
        float rampMs = 25.0f;
        float sidechainHighPassHz = 75.0f;
        float sidechainClip = 16.0f;
        int combineMode = 0; // 0 louder channel, otherwise RMS of the two
    };

    GateStage();

    // Allocates; message thread.
    bool prepare (double sampleRate, int maxBlockSize, int numChannels);
    void setParameters (const Parameters& p) noexcept;
    void setEnabledNow (bool on) noexcept;
    // Audio thread: back to the closed state of a fresh preparation, settings kept.
    void reset() noexcept;

    // Audio thread.
    bool computeGains (const float* const* channels, int numChannels, int numSamples, bool on,
                       float thresholdDb) noexcept;
    bool applyGains (float* const* channels, int numChannels, int numSamples) const noexcept;

    float lastOutputGain() const noexcept { return outputGain; }
    const Parameters& parameters() const noexcept { return params; }
    const float* gains() const noexcept { return gainBuffer.data(); }

private:
    void derive() noexcept;
    float step (float level, float target, float openLevel, float closeLevel) noexcept;

    Parameters params;
    double fs = 48000.0;
    double hpR = 0.0;
    float floorGain = 0.0f;
    float attackStep = 1.0f;
    float releaseFactor = 0.0f;
    float rampStep = 1.0f;
    int holdSamples = 0;

    Ballistics follower;
    int detectChannels = 0;
    std::array<float, 2> prevX {};
    std::array<float, 2> prevY {};
    float gain = 0.0f;
    float lastGain = 0.0f;
    float outputGain = 1.0f;
    float mix = 0.0f;
    bool open = false;
    int hold = 0;
    std::vector<float> gainBuffer;
    int maxChannels = 1;
    int gainCount = 0;
    bool prepared = false;
    // The open and close levels of the last threshold, kept while it and the hysteresis stay.
    float levelsThresholdDb = 0.0f, levelsHysteresisDb = 0.0f;
    float openLevelKept = 0.0f, closeLevelKept = 0.0f;
    bool levelsKnown = false;
};
} // namespace dsp
