#pragma once

#include "dsp/NeedlePitch.h"
#include "dsp/PolyTuner.h"
#include "dsp/StrobeState.h"
#include "dsp/TunerFifo.h"

#include <vector>

namespace dunmere
{
// The tuner's engines, all read from the ring that the render chain fills: the single-note
// estimate, the strobe and the polyphonic analysis. Message thread only.
class TunerAnalysis
{
public:
    TunerAnalysis();

    // The polyphonic analysis over the samples queued since the last run, gated at the
    // threshold; true when it published a result.
    bool run (const dsp::TunerFifo& fifo, double sampleRate, double thresholdDb);
    void reset();
    // The tuning row of that id (the first one when unknown) at an A4 reference.
    void configure (const char* tuningId, double reference);
    const dsp::PolyResult& published() const noexcept { return poly.published(); }
    // The tuning row in use: its string count and each string's target note.
    const dsp::Tuning& tuning() const noexcept { return *row; }
    // Mains hum the polyphonic analysis found, in Hz; 0 when none.
    double humHz() const noexcept { return poly.humFundamental(); }
    const dsp::StrobeState& strobeState() const noexcept { return strobe; }

    // One note over the ring's newest samples; no pitch until anything was written.
    dsp::PitchReading estimatePitch (const dsp::TunerFifo& fifo, double sampleRate, double lowestHz,
                                     double thresholdDb);

    // The ring's newest window as the last estimate read it.
    const std::vector<float>& lastWindow() const noexcept { return window; }

    // The strobe, prepared for the rate on a change; the caller retunes and drains it.
    dsp::StrobeState& strobeFor (double sampleRate);

private:
    dsp::PolyTuner poly;
    dsp::NeedlePitch needle;
    dsp::StrobeState strobe;
    std::vector<float> window;
    const dsp::Tuning* row = dsp::tuningTable();
    double needleRate = 0.0, strobeRate = 0.0;
};
} // namespace dunmere
