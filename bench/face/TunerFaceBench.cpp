/*
 * Times one paint of a TunerFace into an off-screen image, with the argument setting
 * strobeRunning.
 */
#include "face/TunerFace.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cmath>

namespace
{
using namespace dunmere::face;

// One paint of the compact readout with a note shown, at scale 1 into a software image.
void BM_TunerFacePaint (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    TunerReading reading;
    // Seven cents above 440 Hz: the factor 2^(7/1200) is about 1.00405, giving 441.78 Hz, which is
    // some 0.85 cents below the 442 Hz reference.
    reading.frequency = 440.0f * std::pow (2.0f, 7.0f / 1200.0f);
    reading.reference = 442.0f;
    StrobeView strobe;
    strobe.bands = { { { 0.1f, 0.5f, 0.9f }, { 0.3f, 1.0f, 0.9f }, { 0.7f, 3.0f, 0.9f } } };
    TunerFace face (reading, strobe);
    face.setSize (360, 90);
    face.tunerOn = true;
    face.strobeRunning = state.range (0) != 0;
    juce::Image image (juce::Image::ARGB, 360, 90, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        // Filled on every pass so that translucent edges do not build up over earlier paints; the
        // fill is part of the timing.
        g.fillAll (juce::Colours::black);
        face.paint (g);
        benchmark::DoNotOptimize (image.getPixelData());
    }
    state.SetLabel (state.range (0) != 0 ? "compact strobe" : "compact cents scale");
}
BENCHMARK (BM_TunerFacePaint)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
} // namespace
