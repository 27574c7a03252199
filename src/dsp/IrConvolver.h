#pragma once

#include "dsp/PartitionedConvolver.h"

#include <vector>

namespace dsp
{
// Convolver that owners embed: sizes the engine from a rate and a maximum IR duration,
// takes an IR at any rate (resampled to its own), keeps it pending until the engine can
// take it, and processes audio in place with zero latency. A stereo convolver convolves
// both channels with the first channel of the IR given.
class IrConvolver
{
public:
    // While audio is stopped. Drops any pending IR; false for a bad channel count, a rate
    // outside (0, 3000000], a negative or undefined duration, or a failed engine set-up.
    bool prepare (double sampleRate, int maxBlock, int channels, double maxIrSeconds);
    // Message thread. Ignores null or empty input; replaces an IR that is still pending.
    void setImpulse (const float* const* irChannels, int channelCount, int length, double irSampleRate);
    // Message thread (timer): true when no IR is left pending.
    bool applyPending();
    // Audio thread: in place on exactly the prepared number of channels.
    bool process (float* const* channels, int numChannels, int numSamples) noexcept;
    // Audio thread: forgets the signal heard so far; the IR stays.
    void clearState() noexcept { engine.clearState(); }

    bool isPrepared() const noexcept { return prepared; }
    bool hasPending() const noexcept { return pending; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getChannels() const noexcept { return channelCount; }
    int getMaxBlock() const noexcept { return maxBlock; }
    float getIrGain() const noexcept { return irGain; }
    float getIrGainDb() const noexcept { return irGainDb; }
    int getPendingLength() const noexcept { return pendingLength; }
    const PartitionedConvolver& getEngine() const noexcept { return engine; }

private:
    bool loadPending();

    double sampleRate = 0.0;
    int channelCount = 1;
    int maxBlock = 1;
    float irGain = 1.0f;
    float irGainDb = 0.0f;
    bool prepared = false;
    PartitionedConvolver engine;
    std::vector<std::vector<float>> pendingIr;
    int pendingCount = 0;
    int pendingLength = 0;
    bool pending = false;
};
} // namespace dsp
