#pragma once

// Numeric helpers of the render chain and its preparation: the state-variable filter (the
// one in dsp serves here too), a four-filter crossover, the phaser and the analyser streams.

#include "dsp/StateVariableFilter.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace dunmere
{
using SvfFilter = dsp::StateVariableFilter;
using SvfType = dsp::StateVariableFilter::Type;

// True when every active channel's two states are finite.
bool statesFinite (const SvfFilter&) noexcept;

// Low and high bands of a fourth-order Linkwitz-Riley split: two low-passes, two high-passes.
struct CrossoverFilter
{
    float frequency = 1000.0f;
    std::array<SvfFilter, 4> filters {};

    void init (double sampleRate, int channels) noexcept;
    void setFrequency (float f) noexcept;
};

// Raw phaser controls as the chain hands them over.
struct PhaserParameters
{
    float mix = 0.5f;    // 0..1
    float rate = 0.5f;   // Hz
    float depth = 0.7f;  // 0..1
    float feedback = 0.3f;
    std::int32_t stages = 4;
};

struct PhaserSettings
{
    double mix = 0.0, depth = 0.0, feedback = 0.0, sixStages = 0.0, rateHz = 0.0;

    static PhaserSettings fromParameters (const PhaserParameters&) noexcept;
};

// Four or six first-order all-passes around a feedback loop solved without delay, swept by a
// sine LFO (the second channel a quarter turn ahead).
class PhaserStage
{
public:
    void prepare (double sampleRate) noexcept;
    void reset (const PhaserParameters&) noexcept;
    bool process (float* const* channels, int channelCount, int sampleCount, const PhaserParameters&) noexcept;

    double getPhase() const noexcept { return phase; }
    const PhaserSettings& current() const noexcept { return settings; }
    double feedbackInUse() const noexcept;

private:
    double sampleRate = 48000.0;
    double smoothing = 0.0, rateSmoothing = 0.0;
    std::array<std::array<double, 6>, 2> state {};
    std::int32_t activeChannels = 0;
    double phase = 0.0;
    PhaserSettings settings;
};

// Single-producer ring of the newest samples with a snapshot step for the spectrum view.
struct AnalyserStream
{
    static constexpr int ringSize = 16384;

    std::array<float, ringSize> ring {};
    std::uint64_t written = 0;
    std::uint64_t lastSnapshotAt = 0;
    std::int32_t lastOrder = -1;
    std::atomic<std::uint8_t> snapshotReady { 0 };
    std::array<float, ringSize> snapshot {};
    std::int32_t snapshotLength = 0, snapshotOrder = 0, snapshotNewSamples = 0;

    void reset() noexcept;
    void push (const float* data, int n) noexcept;
    void pushSilence (int n) noexcept;
    void takeSnapshot (int order, int hop) noexcept;
};

// Sets every word of a 63-word table.
void fill63 (std::array<std::uint32_t, 63>& table, std::uint32_t value) noexcept;
} // namespace dunmere
