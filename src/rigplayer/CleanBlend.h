#pragma once

#include "rigplayer/BlockParts.h"

#include <atomic>
#include <vector>

namespace corvanel::rigplayer
{
// Mixes the delayed clean input into the played lanes below a crossover, each lane's clean path
// delayed, allpassed and given the polarity of its capture so that it lines up with the capture.
// Audio thread only, except the two settings.
class CleanBlend
{
public:
    static constexpr int maxChannels = 2;

    std::atomic<float> crossoverHz { 150.0f };
    std::atomic<float> amount { 0.0f }; // 0 = off
    float level = 1.0f;

    void prepare(double sampleRate, int maxBlock, int channels);
    void reset() noexcept;
    void resetChannel(int c) noexcept;
    void start() noexcept;
    bool isActive() const noexcept { return active; }
    bool isStarted() const noexcept { return started; }
    void markNotStarted() noexcept { started = false; }
    void setCutoff(float hz) noexcept;

    void writeDry(const float* const* dry, int numChannels, int n) noexcept;
    // Per block before processLanes: slot id s of lane k and its figures from the alignment table.
    void setLane(int k, int slotId, int delay, bool audible) noexcept;
    // Lane delays, as the model lanes get them.
    LaneDelay& laneDelay(int k) noexcept { return laneDelays[k]; }
    void clearAllpass(int k) noexcept;

    void processLanes(int numChannels, int n, const LaneMix& mix, const bool invert[2], const float allpass[2][2]) noexcept;
    // The clean lanes' output, for the wet/dry mix.
    float* output(int c) noexcept { return out[c].data(); }
    void mixInto(float* const* channels, int numChannels, int n) noexcept;

    int getRingLength() const noexcept { return ringLength; }
    float currentCutoff() const noexcept { return cutoff; }
    float currentWetShare() const noexcept { return wetShare; }

private:
    struct Svf
    {
        double a1 = 0, a2 = 0, a3 = 0, m0 = 0, m1 = 0, m2 = 0;
        float ic[maxChannels][2] = {};
    };
    struct RingDelay
    {
        int target = 0, previous = 0, current = 0, position = 0, lastSlot = -1;
    };
    void cleanStates(bool tiny) noexcept;

    bool active = false, started = false, forceParams = true;
    bool laneForce[2] = { true, true };
    double sampleRate = 48000.0;
    int ringLength = 2048;
    int crossfadeLength = 1;
    int maxBlock = 0;

    float wetShare = 0.0f, cleanWeight = 0.0f, mainWeight = 1.0f, cutoff = 150.0f, designedCutoff = 0.0f;
    float laneGain[2] = { 1.0f, 1.0f };
    float laneAllpass[2][2] = { { 1.0f, 1.0f }, { 1.0f, 1.0f } };
    RingDelay ringDelay[2];
    bool fullBand = false;
    int counter = 0;

    std::vector<float> ring[maxChannels];
    int mask = 0;
    int writePos = 0;
    float apState[2][maxChannels][2][2] = {}; // lane, channel, stage, {x1, y1}
    LaneDelay laneDelays[2];
    std::vector<float> lane[2], out[maxChannels], scratch;
    Svf low[2], high[2];
};
} // namespace corvanel::rigplayer
