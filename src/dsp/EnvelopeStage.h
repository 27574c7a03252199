#pragma once

#include "dsp/Ballistics.h"
#include "dsp/StateVariableFilter.h"

#include <cstdint>

namespace dsp
{
struct EnvelopeParameters
{
    float sensitivityDb = 6.0f;
    float attackMs = 3.0f;
    float releaseMs = 120.0f;
    float sweepLowHz = 150.0f;
    float sweepHighHz = 3000.0f;
    std::int32_t direction = 0; // 1 sweeps down, anything else up
    std::int32_t mode = 0;      // 1 band-pass response, anything else low-pass
    float resonance = 4.0f;
    float keepLows = 1.0f;
    float crossoverHz = 150.0f;
    float mix = 1.0f;

    bool operator== (const EnvelopeParameters&) const = default;
};

// The bass engine's envelope settings as it reads them from its parameters.
struct EnvelopeBassSettings
{
    float amount = 0.0f; // 0 when the stage is switched off
    float releaseMs = 120.0f;
    float range = 1.0f;
    float direction = 0.0f;
    float mode = 0.0f;
    float resonance = 4.0f;
    float keepLows = 1.0f;
    float keepHz = 150.0f;
};

// Auto-wah: an envelope follower sweeps a resonant state-variable filter between two
// frequencies, either as a low-pass (lows split off by a gentle high-pass) or as a
// band-pass (lows split off by a fourth-order crossover). Switching between the two runs
// an all-pass blend, an all-pass glide and a crossfade so nothing clicks.
class EnvelopeStage
{
public:
    static constexpr int maxChannels = 2;

    EnvelopeStage();

    bool prepare (double sampleRate, int maxBlockSize);
    void setParameters (const EnvelopeParameters& record) noexcept;
    bool process (float* const* channels, int numChannels, int numSamples, const float* const* detector = nullptr,
                  int numDetector = 0) noexcept;

    // Record from the bass settings; a non-finite amount keeps previous's mix and sensitivity.
    static EnvelopeParameters fromBassSettings (const EnvelopeBassSettings& s, const EnvelopeParameters& previous) noexcept;

    bool isPrepared() const noexcept { return prepared; }
    bool isAsleep() const noexcept { return asleep; }
    float getCutoffHz() const noexcept { return publishedCutoff; }
    const EnvelopeParameters& getParameters() const noexcept { return params; }
    double getQGain() const noexcept { return qGain; }
    double getPathBlend() const noexcept { return pathBlend; }
    int getPathCount() const noexcept { return pathCount; }
    int getFadeCount() const noexcept { return fadeCount; }

private:
    struct Smoothed
    {
        double value = 0.0, target = 0.0;
        bool step (double coef) noexcept;
    };

    void start() noexcept;
    void clearStates() noexcept;
    void clearChannel (int c) noexcept;
    void updateBlends() noexcept;
    void designSplit() noexcept;
    void designAllPass() noexcept;
    void designResonant() noexcept;
    void recomputeQ() noexcept;
    void recomputeFloor() noexcept;
    double restingLog2() const noexcept;
    void housekeeping() noexcept;

    EnvelopeParameters params;
    bool bandPass = false;

    Smoothed mix, sensitivity, keepLows, resonance, direction, lowLog2, highLog2, crossLog2, cutoffLog2;
    double invQ = 0.25, qGain = 0.5, levelFloor = 0.0;
    double cutoffHz = 150.0;
    float publishedCutoff = 150.0f;

    double sampleRate = 48000.0, cutoffCap = 21600.0, topLog2 = 14.4;
    double paramCoef = 0.0, cutoffCoef = 0.0;
    int fadeCount = 0, fadeLength = 1, pathCount = 0, blendLength = 1, glideLength = 1, pathEnd = 3;
    double wetFade = 0.0, allPassBlend = 0.0, pathBlend = 0.0;

    Ballistics follower;

    // Resonant sections of the two responses, sharing one coefficient set.
    double ra1 = 0.0, ra2 = 0.0, ra3 = 0.0;
    float lowIc1[maxChannels] {}, lowIc2[maxChannels] {}, bandIc1[maxChannels] {}, bandIc2[maxChannels] {};
    StateVariableFilter splitHighPass, lowA, lowB, highA, highB, matchAllPass;

    bool prepared = false, primed = false, asleep = true;
    bool active[maxChannels] {};
    int housePosition = 0;
    int numChannels = 1;
};
} // namespace dsp
