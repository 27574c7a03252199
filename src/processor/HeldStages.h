#pragma once

// Places held for the stages and services of other folders that have not landed yet. Each
// type offers only what the processor calls today; swap in the real one when it lands (the
// processor names them through the aliases in AmpProcessor.h).

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/FixedDelayLine.h"
#include "dsp/IrConvolver.h"
#include "neural/DSP.h"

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

// --- Model stage (swap for neural's NeuralStage) ---

// Plays one model at the session rate. A model made at another rate is resampled by the real
// stage; this one stands for that by the whole-sample delay such a stage reports, so that the
// processor's alignment and latency report can be checked end to end.
class NeuralStage
{
public:
    static constexpr int resamplerTaps = 16;  // per side, at the lower of the two rates

    // Message thread or the preparing thread; allocates.
    void prepare (double rate, int maxBlock, int channelCount)
    {
        sessionRate = rate > 0.0 ? rate : 48000.0;
        block = std::max (1, maxBlock);
        channels = std::clamp (channelCount, 1, 2);
        recompute();
        line.prepare (2, block, 262144 + 1);
        line.clear();
        work.assign ((size_t) block, 0.0f);
        if (model != nullptr)
            model->reset (sessionRate, block);
    }

    // A model (or none, for a pure delay of `ownLatency` native samples) made at `rate` (0 unknown).
    bool load (std::unique_ptr<neural::DSP> newModel, double rate, int ownLatency = 0)
    {
        model = std::move (newModel);
        native = rate;
        intrinsic = std::max (0, ownLatency);
        loaded = true;
        recompute();
        if (model != nullptr)
            model->reset (sessionRate, block);
        return true;
    }

    void unload() noexcept
    {
        loaded = false;
        latency.store (0);
    }

    bool hasModel() const noexcept { return loaded; }
    double nativeRate() const noexcept { return native; }
    int latencySamples() const noexcept { return latency.load (std::memory_order_relaxed); }

    // Audio thread: every processing channel is delayed; a model plays channel 0 and its
    // result goes to the other channels (one model instance is a mono capture).
    void process (float* const* data, int numChannels, int n) noexcept
    {
        if (! loaded || numChannels <= 0 || n <= 0 || n > block)
            return;
        const int delayed = std::min (numChannels, 2);
        line.process (data, delayed, n, latency.load (std::memory_order_relaxed));
        for (int c = 0; c < delayed; ++c)
            std::copy_n (line.output (c), n, data[c]);
        if (model == nullptr)
            return;
        float* input[1] = { data[0] };
        float* output[1] = { work.data() };
        model->process (input, output, n);
        for (int c = 0; c < numChannels; ++c)
            std::copy_n (work.data(), n, data[c]);
    }

private:
    void recompute() noexcept
    {
        const double own = native > 0.0 ? native : 48000.0;
        const double ratio = sessionRate / own;
        long whole = std::lround ((double) intrinsic * ratio);
        if (native > 0.0 && std::abs (native - sessionRate) > 1.0e-6)
            whole += (long) std::ceil (2.0 * resamplerTaps * std::max (1.0, ratio));
        latency.store (loaded ? (int) std::min<long> (whole, 1L << 24) : 0);
    }

    std::unique_ptr<neural::DSP> model;
    dsp::FixedDelayLine line;
    std::vector<float> work;
    double sessionRate = 48000.0, native = 0.0;
    int block = 1, channels = 1, intrinsic = 0;
    bool loaded = false;
    std::atomic<int> latency { 0 };
};

// The capture player's audio side: two slots, each with a model stage (swap for RigPlayer).
class RigPlayer
{
public:
    void prepare (double rate, int maxBlock, int channelCount)
    {
        for (auto& slot : slots)
            slot.prepare (rate, maxBlock, channelCount);
        prepared = true;
    }

    NeuralStage& slot (int index) noexcept { return slots[(size_t) std::clamp (index, 0, 1)]; }
    const NeuralStage& slot (int index) const noexcept { return slots[(size_t) std::clamp (index, 0, 1)]; }
    bool isPrepared() const noexcept { return prepared; }

    // The larger of the two slots' model delays, in samples.
    int modelDelay() const noexcept { return std::max (slots[0].latencySamples(), slots[1].latencySamples()); }

    void process (float* const* data, int numChannels, int n) noexcept { slots[(size_t) active].process (data, numChannels, n); }
    void setActiveSlot (int index) noexcept { active = std::clamp (index, 0, 1); }

private:
    std::array<NeuralStage, 2> slots;
    int active = 0;
    bool prepared = false;
};

// --- Effects and tuner ---

struct GateStage
{
    void prepare (double, int, int) {}
    void setRelease (int) noexcept {}
    void setEnabled (bool) noexcept {}
    // Detector over the block; returns the gain the gate would apply.
    float detect (const float* const*, int, int, bool, float) noexcept { return 1.0f; }
    void apply (float* const*, int, int) noexcept {}
};

struct CompressorStage
{
    void prepare (double, int) {}
    void reset() noexcept {}
    void process (float*, int, float /*amount*/, int, int, int, float, float) noexcept {}
    float gainReduction() const noexcept { return 0.0f; }
};

struct OctaveStage
{
    bool prepare (double, int, int channels) { return channels == 1 || channels == 2; }
    void process (float* const*, int, int) noexcept {}
};

struct DriveStage
{
    static constexpr int delaySamples = 63;
    void prepare (double, int) {}
    void process (float* const*, int, int) noexcept {}
};

struct LimiterSettings
{
    double lookAheadMs = 1.0;
    int oversampling = 4;
    int filterParameter = 16;
    int mode = 0;
};

struct PreampEq
{
    void prepare (double, int) {}
    void update (const std::array<std::atomic<float>*, 21>&) noexcept {}
    void process (float* const*, int, int) noexcept {}
};

struct InputFilters
{
    void prepare (double) {}
    void process (float* const*, int, int) noexcept {}
};

struct InputRouter
{
    void process (juce::AudioBuffer<float>&) noexcept {}
};

struct EnvelopeFilterStage
{
    void prepare (double, int, int) {}
};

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
    EnvelopeFilterStage envelope;
    ChorusStage chorus;
    float hostTempo = 0.0f;
};

struct TunerAnalysis
{
    void run (const float*, int, double, float) {}
    void reset() {}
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
