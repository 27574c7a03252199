#pragma once

// Places held for the stages and services of other folders that have not landed yet. Each
// type offers only what the processor calls today; swap in the real one when it lands (the
// processor names them through the aliases in AmpProcessor.h).

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <functional>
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

// --- Effects and tuner ---

struct GateStage
{
    void prepare (double, int, int) {}
};

struct CompressorStage
{
    void prepare (double, int) {}
};

struct DelayStage
{
    bool prepare (double, int, int) { return true; }
    float tailSeconds = 0.0f;
};

struct ReverbStage
{
    bool prepare (double, int, int) { return true; }
    float tailSeconds = 0.0f;
};

struct OctaveStage
{
    bool prepare (double, int, int channels) { return channels == 1 || channels == 2; }
};

struct LimiterSettings
{
    double lookAheadMs = 1.0;
    int oversampling = 4;
    int filterParameter = 16;
    int mode = 0;
};

struct LimiterStage
{
    int prepare (const LimiterSettings&) { return 0; }
};

struct PreampEq
{
    void prepare (double, int) {}
};

struct InputFilters
{
    void prepare (double) {}
};

struct InputRouter
{
};

struct EnvelopeFilterStage
{
    void prepare (double, int, int) {}
};

struct ChorusStage
{
    void prepare (double, int, int) {}
};

struct BassChain
{
    DelayStage delay;
    ReverbStage reverb;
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

struct CabConvolver
{
    void prepare (double, int, int) {}
    void recondition() {}
    void loadIr (const void*, size_t) {}
    void clearToSynthesised() {}
    bool stepResampling() { return true; }

    bool enabled = true;
    double sampleRate = 48000.0;
    float irSeconds = 0.0f;  // length of the loaded impulse response
    CabFilter highPass { 80.0, 12 };
    CabFilter lowPass { 7000.0, 12 };
};
} // namespace dunmere::held
