/*
 * Runs polyphonic and single-note analysis over one sample ring, and prepares the needle and
 * strobe again only when the sample rate changes.
 */
#include "processor/TunerAnalysis.h"

namespace dunmere
{
TunerAnalysis::TunerAnalysis() : window ((size_t) dsp::TunerFifo::capacity, 0.0f) {}

bool TunerAnalysis::run (const dsp::TunerFifo& fifo, double sampleRate, double thresholdDb)
{
    poly.update (fifo, sampleRate, thresholdDb);
    return poly.analyse();
}

void TunerAnalysis::configure (const char* tuningId, double reference)
{
    const auto* found = dsp::findTuning (tuningId != nullptr ? tuningId : "");
    // An unknown or null id falls back to the table's first row, so `row` can be dereferenced
    // below.
    row = found != nullptr ? found : dsp::tuningTable();
    poly.configure (*row, reference);
}

void TunerAnalysis::reset()
{
    poly.reset();
}

dsp::PitchReading TunerAnalysis::estimatePitch (const dsp::TunerFifo& fifo, double sampleRate, double lowestHz,
                                                double thresholdDb)
{
    // The negated comparison also turns away a NaN rate, which `sampleRate <= 0.0` would let
    // through.
    if (fifo.activity() == 0 || ! (sampleRate > 0.0))
        return {};
    if (sampleRate != needleRate)
    {
        needle.prepare (sampleRate);
        needleRate = sampleRate;
    }
    needle.setMinFrequency (lowestHz);
    needle.setFloorDb (thresholdDb);
    fifo.latestWindow (window.data());
    return needle.detect (window.data(), (int) window.size());
}

dsp::StrobeState& TunerAnalysis::strobeFor (double sampleRate)
{
    // A zero or negative rate leaves the strobe as it was last prepared.
    if (sampleRate > 0.0 && sampleRate != strobeRate)
    {
        strobe.prepare (sampleRate);
        strobeRate = sampleRate;
    }
    return strobe;
}
} // namespace dunmere
