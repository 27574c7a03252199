#pragma once

// Places held for the stages and services of other folders that have not landed yet. Each
// type offers only what the processor calls today; swap in the real one when it lands (the
// processor names them through the aliases in AmpProcessor.h).

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/EnvelopeStage.h"
#include "dsp/IrConvolver.h"
#include "modelfiles/NeuralStage.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace dunmere::held
{
// --- Capture player (swap for dunmere::core::CapturedBlock and the device library) ---

struct PreampMeasurement
{
    juce::String name;
    std::int32_t steps = 0;
    std::vector<float> options;
    int defaultOption = 0;
    int defaultStep = 0;
};

struct PreampDevice
{
    juce::String name;
    struct Group
    {
        bool skipped = false;
        std::vector<PreampMeasurement> measurements;
    };
    std::vector<Group> groups;
};

struct DefaultDevice
{
    int index = 0;
    std::array<float, 6> measures { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
    std::array<int, 2> selects { 0, 0 };
};

// No device library yet: every product has an empty device list.
inline std::vector<PreampDevice> deviceListOf (const juce::String& /*productName*/) { return {}; }

inline DefaultDevice defaultDevice (const juce::String& productName, const char* /*defaultCapture*/,
                                    const char* /*fallbackDevice*/, bool /*takeNamedMeasures*/)
{
    (void) deviceListOf (productName);
    return {};
}

class CapturedBlock
{
public:
    void select (int /*device*/) {}
    void commitSelections() {}
    void serveFit (juce::ThreadPool*) {}
    std::function<void()> onModelLanded;
};

// --- Capture player (swap for corvanel::rigplayer::RigPlayer) ---

// The capture player's audio side: two slots, each a real model stage, so that resampling and
// the latency report are the real ones. Slot 0 plays; the other only keeps its clock running.
class RigPlayer
{
public:
    // Message thread or the preparing thread; allocates.
    void prepare (double rate, int maxBlock, int channelCount)
    {
        for (auto& slot : slots)
            slot.prepare (rate, std::max (1, maxBlock), std::clamp (channelCount, 1, 2));
        prepared = true;
    }

    corvanel::neural::NeuralStage& slot (int index) noexcept { return slots[(size_t) std::clamp (index, 0, 1)]; }
    const corvanel::neural::NeuralStage& slot (int index) const noexcept
    {
        return slots[(size_t) std::clamp (index, 0, 1)];
    }
    bool isPrepared() const noexcept { return prepared; }

    // The larger of the two slots' model-stage latencies, in samples.
    int modelDelay() const noexcept { return std::max (slots[0].latencySamples(), slots[1].latencySamples()); }

    // Audio thread. A slot with no model leaves the buffer as it is. The idle slot sees an empty
    // block, so that its retired models can be freed.
    void process (float* const* data, int numChannels, int n, bool applyLevel) noexcept
    {
        slots[(size_t) active].process (data, std::min (numChannels, 2), n, applyLevel);
        slots[(size_t) (1 - active)].process (nullptr, 0, 0, applyLevel);
    }
    void setActiveSlot (int index) noexcept { active = std::clamp (index, 0, 1); }

private:
    std::array<corvanel::neural::NeuralStage, 2> slots;
    int active = 0;
    bool prepared = false;
};

// --- Bass engine workers ---

struct ChorusStage
{
    void prepare (double, int, int) {}
};

struct BassWorker
{
    bool prepare (double, int, int) { return true; }
    float tailSeconds = 0.0f;
};

struct BassChain
{
    BassWorker delay;
    BassWorker reverb;
    dsp::EnvelopeStage envelope;
    ChorusStage chorus;
    float hostTempo = 0.0f;
};

// --- Output limiter settings, fixed by preparation ---

struct LimiterSettings
{
    double lookAheadMs = 1.0;
    int oversampling = 4;
    int filterParameter = 16;
    int mode = 0;
};

// --- DSP building blocks ---

struct FirOversampler
{
    bool configure (int factor, int channels, int /*filterParameter*/)
    {
        return factor >= 2 && factor <= 16 && channels > 0;
    }
};

// --- Cabinet impulse responses ---

struct CabFilter
{
    double hz;
    int slope;
};

// The cabinet IR stage's convolution, on the convolver front end; with no IR loaded the
// signal passes unchanged.
struct CabConvolver
{
    static constexpr double maxIrSeconds = 5.0;

    void prepare (double rate, int maxBlock, int channels)
    {
        sampleRate = rate;
        width = std::clamp (channels, 1, 2);
        convolver.prepare (rate, std::max (1, maxBlock), width, maxIrSeconds);
        spare.assign ((size_t) std::max (1, maxBlock), 0.0f);
        convolver.applyPending();
    }
    void recondition() {}
    void loadIr (const void*, size_t) {}
    void clearToSynthesised() {}
    bool stepResampling() { return convolver.applyPending(); }

    // Message thread: mono IR at its own rate.
    void setImpulse (const float* ir, int length, double rate)
    {
        const float* channels[1] = { ir };
        convolver.setImpulse (channels, 1, length, rate);
        convolver.applyPending();
        irSeconds = rate > 0.0 ? (float) (length / rate) : 0.0f;
        hasIr = length > 0;
    }

    // Audio thread: fewer channels than prepared borrow a spare one.
    void process (float* const* data, int numChannels, int n, bool run) noexcept
    {
        if (! run || ! hasIr || n <= 0 || numChannels <= 0)
            return;
        if (numChannels >= width)
        {
            convolver.process (data, width, n);
            return;
        }
        if ((size_t) n > spare.size())
            return;
        std::copy_n (data[0], n, spare.data());
        float* pair[2] = { data[0], spare.data() };
        convolver.process (pair, width, n);
    }
    void idle (int) noexcept {}

    bool enabled = true;
    bool bassProduct = false;
    double sampleRate = 48000.0;
    float irSeconds = 0.0f;  // length of the loaded impulse response
    CabFilter highPass { 80.0, 12 };
    CabFilter lowPass { 7000.0, 12 };

private:
    dsp::IrConvolver convolver;
    std::vector<float> spare;
    int width = 2;
    bool hasIr = false;
};
} // namespace dunmere::held
