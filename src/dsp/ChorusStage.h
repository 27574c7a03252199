#pragma once

#include "dsp/StateVariableFilter.h"

#include <array>
#include <atomic>
#include <vector>

namespace dsp
{
// Single-voice chorus that leaves the low band dry: the input's high band (a fourth-order
// high-pass at the crossover) feeds a modulated delay line read with the sine (left) and the
// cosine (right) of one LFO, and the line's output is added to the untouched input. Every
// control glides; the stage idles once its wet level has ramped to zero.
class ChorusStage
{
public:
    ChorusStage();

    bool prepare (double sampleRate, int maxBlock, int channels);
    void reset() noexcept;
    bool process (float* const* channelData, int numChannels, int numSamples) noexcept;

    void setDepthMs (float value) noexcept;
    void setMix (float value) noexcept;
    void setRateHz (float value) noexcept;
    void setCrossoverHz (float value) noexcept;
    void setBaseMs (float value) noexcept;

    // Modulation depth in samples after the smooth minimum that keeps the delay above
    // minDelay: min(room, depth) rounded off over the knee, room = base - minDelay.
    static double effectiveDepth (double depth, double base, double minDelay, double knee) noexcept;

    float getDepthMs() const noexcept { return depthMs; }
    float getMix() const noexcept { return mix; }
    float getRateHz() const noexcept { return rateHz; }
    float getCrossoverHz() const noexcept { return crossoverHz; }
    bool isPrepared() const noexcept { return prepared; }
    bool isIdle() const noexcept { return idle; }
    int getLineSize() const noexcept { return (int) lines[0].size(); }
    double getMaxRead() const noexcept { return maxRead; }
    double getDepthTarget() const noexcept { return depthTarget; }
    double getBaseTarget() const noexcept { return baseTarget; }
    double getMixTarget() const noexcept { return mixTarget; }
    double getMixNow() const noexcept { return mixNow; }
    double getLfoPhase() const noexcept { return lfoPhase; }

private:
    void updateTargets() noexcept;
    // Runs up to n samples; returns how many ran before the wet level came to rest at 0.
    int run (float* const* channelData, int numChannels, int offset, int n) noexcept;

    double sampleRate = 48000.0;
    int maxBlock = 0;
    int channels = 2;
    bool prepared = false;
    float depthMs = 1.5f;
    float mix = 0.5f;
    float rateHz = 0.7f;
    float crossoverHz = 200.0f;
    float baseMs = 8.0f;
    double mixNow = 0.0, mixTarget = 0.0, mixStep = 0.0;
    int mixCountdown = 0, mixRampLength = 1;
    double depthOut = 0.0, depthMid = 0.0, depthTarget = 0.0;
    double depthPole = 0.0, depthSnap = 1.0e-9;
    double baseOut = 384.0, baseMid = 384.0, baseTarget = 384.0;
    double basePole = 0.0, baseSnap = 1.0e-9;
    double rateNow = 0.0, rateTarget = 0.0;
    double ratePole = 0.0, rateSnap = 1.0e-12;
    double crossoverNow = 0.0, crossoverTarget = 0.0;
    double crossoverPole = 0.0, crossoverSnap = 0.001;
    double minDelay = 48.0;
    double knee = 48.0;
    double maxRead = 0.0;
    std::array<std::vector<float>, 2> lines;
    int mask = 0;
    int writePos = 0;
    double lfoPhase = 0.0;
    StateVariableFilter split;
    int flushCounter = 0;
    int fadeLength = 1;
    float fadeStep = 1.0f;
    std::array<int, 2> fadeCount { 0, 0 };
    std::array<bool, 2> channelActive { false, false };
    bool idle = true;
    bool dirty = false;
};

// Follows the chorus rate for the interface's rate indicator: the phase of an LFO whose shown
// rate glides toward the setting, published every 5 ms into a ring the interface reads.
class ChorusRateClock
{
public:
    static constexpr int ringSize = 256;

    void prepare (double sampleRate, float rateSetting) noexcept;
    void advance (const ChorusStage& chorus, bool restart, int samples, bool publish) noexcept;

    // Newest complete entry, as the interface reads it; false when none is readable.
    bool readLatest (float& phaseOut, bool& continuedOut) const noexcept;

    double getPhase() const noexcept { return phase; }
    double getShownRate() const noexcept { return shownRate; }
    int getPublishedCount() const noexcept { return writeCounter.load (std::memory_order_acquire); }

private:
    struct Entry
    {
        std::atomic<int> sequence { 0 };
        std::atomic<float> phase { 0.0f };
        std::atomic<int> continued { 0 };
    };

    double sampleRate = 48000.0;
    double pole = 0.0;
    double shownRate = 0.0;
    double phase = 0.0;
    int frameLength = 240;
    int framePos = 0;
    bool continued = false;
    std::array<Entry, ringSize> ring;
    std::atomic<int> writeCounter { 0 };
};
} // namespace dsp
