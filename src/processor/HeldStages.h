#pragma once

// The bass engine's workers, held: this build has no bass product (every product record is a
// guitar amplifier), so nothing plays them. Each type offers only what the processor names for
// a bass product (through the alias in AmpProcessor.h); the guitar path uses none of them.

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

} // namespace dunmere::held
