#pragma once

// Places held for the stages and services of other folders that have not landed yet. Each
// type offers only what the processor calls today; swap in the real one when it lands (the
// processor names them through the aliases in AmpProcessor.h).

#include <juce_audio_processors/juce_audio_processors.h>

#include "appkit/LevelHistory.h"
#include "dsp/EnvelopeStage.h"
#include "dsp/IrConvolver.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace dunmere::held
{
// --- Device defaults of the parameter layout (swap for the device library's defaults) ---

struct DefaultDevice
{
    int index = 0;
    std::array<float, 6> measures { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
    std::array<int, 2> selects { 0, 0 };
};

// The layout is built before the device library is read: every knob starts at its middle.
inline DefaultDevice defaultDevice (const juce::String& /*productName*/, const char* /*defaultCapture*/,
                                    const char* /*fallbackDevice*/, bool /*takeNamedMeasures*/)
{
    return {};
}

// --- Bass engine workers ---

struct ChorusStage
{
    void prepare (double, int, int) {}
};

struct BassWorker
{
    bool prepare (double, int, int) { return true; }
    float tailSeconds = 0.0f;
    corvanel::appkit::LevelHistory wetLevels;  // one peak record per 10 ms of the wet signal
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

} // namespace dunmere::held
