#pragma once

// The "CAB IR" chain stage: holds one cabinet IR, turns it into what the convolver plays
// (conditioned, loudness-normalised, resampled to the session rate, near-silence stripped)
// and convolves the chain with it in place.

#include "cabir/IrConditioning.h"
#include "dsp/IrConvolver.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace cabir
{

// The IR resampled to the session rate at the same level: llround(n x sessionRate / irRate)
// samples, the first sample of the input landing on the first of the output.
std::vector<float> resampleIr(const std::vector<float>& ir, double irRate, double sessionRate);

class CabIrStage
{
public:
    static constexpr double maxIrSeconds = 5.0;

    // While audio is stopped, with loadMutex held. Leaves the stage idle and without an IR:
    // the owner loads the current IR again afterwards. False when the convolver refused.
    bool prepare(double sampleRate, int maxBlock, int channels);

    // Audio thread, in place. Nothing happens when `enabled` is false; false for bad arguments.
    bool process(float* const* channelData, int numChannels, int numSamples, bool enabled) noexcept;
    // Audio thread, every block in which the stage is off: lets the convolver ring out and
    // finish a crossfade to an IR taken meanwhile, then goes idle.
    void drainWhileOff(int numSamples) noexcept;
    // Audio thread: forgets the signal heard so far (the IR stays loaded).
    void clearState() noexcept;
    // While audio is stopped, with loadMutex held: an IR waiting for the convolver plays from
    // the next block at once, without the crossfade from the silence before it.
    void takeWaitingIrNow() noexcept;

    // Message thread; take loadMutex themselves. Bad bytes change nothing and say why.
    juce::Result loadFromMemory(const void* data, size_t size);
    void loadSilence();

    // With loadMutex held. Stores the settings and rebuilds when they differ from the
    // current ones and an IR is loaded; true when they differed.
    bool applySettings(const IrSettings& settings);
    // With loadMutex held, before prepare: bassLoudness on bass products, 0 otherwise.
    void setLoudnessMode(int mode) noexcept { loudnessMode = mode; }
    // With loadMutex held (timer): hands a pending IR to the convolver once it can take it.
    // True when nothing is left pending.
    bool retryPendingSwap();
    // With loadMutex held: turns the loaded IR into the convolver's IR again.
    void rebuild();

    std::mutex& getLoadMutex() noexcept { return loadMutex; }

    // Length of the conditioned IR at its own rate; readable from any thread.
    float getIrSeconds() const noexcept { return irSeconds.load(std::memory_order_relaxed); }
    bool isIdle() const noexcept { return idle; }
    bool isPrepared() const noexcept { return prepared; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getChannels() const noexcept { return channels; }
    // Samples a drain needs to finish a crossfade to a new IR.
    int32_t tailLength() const noexcept;
    // The IR as handed to the convolver (after the last rebuild); for tests and meters.
    const std::vector<float>& getPlayedIr() const noexcept { return playedIr; }
    const IrSettings& getSettings() const noexcept { return settings; }

private:
    void feedSilence(int numSamples) noexcept;
    void clear(float* const* channelData, int count, int numSamples) noexcept;

    bool idle = true;
    int32_t drainCountdown = 0;
    int32_t muteCountdown = 0;
    double sampleRate = 48000.0;
    std::vector<float> scratchB;
    std::atomic<bool> irChanged { false };
    std::atomic<float> irSeconds { 0.0f };
    dsp::IrConvolver convolver;
    bool prepared = false;
    int channels = 1;
    std::vector<float> scratchA;

    // Loading side only (under loadMutex).
    std::vector<float> rawIr;
    double irRate = 48000.0;
    std::vector<float> resampledIr;
    std::vector<float> playedIr;
    IrSettings settings;
    int loudnessMode = 0;
    std::mutex loadMutex;
};

} // namespace cabir
