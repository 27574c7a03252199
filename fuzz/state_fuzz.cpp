// Any bytes as the plug-in state a host hands back: the processor keeps running, and a state
// it refuses leaves what it had.
#include "processor/AmpProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <cstdlib>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<juce::AudioProcessor> processor { createPluginFilter() };
    juce::MemoryBlock initial;
    juce::AudioBuffer<float> buffer { 2, 64 };
    juce::MidiBuffer midi;

    Fixture()
    {
        processor->prepareToPlay (48000.0, 64);
        processor->getStateInformation (initial);
    }
};

Fixture* fixture = nullptr;
} // namespace

// Made once before the inputs: building the processor renders its first cabinet, which takes
// longer than one input may under the sanitizers.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fixture = new Fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& f = *fixture;
    if (size > (1u << 20))
        return 0;
    // Back to the known state first, so that each input starts alike.
    f.processor->setStateInformation (f.initial.getData(), (int) f.initial.getSize());
    f.processor->setStateInformation (data, (int) size);
    juce::MemoryBlock saved;
    f.processor->getStateInformation (saved);
    if (saved.isEmpty())
        std::abort();
    f.buffer.clear();
    f.buffer.setSample (0, 0, 0.5f);
    f.processor->processBlock (f.buffer, f.midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < f.buffer.getNumSamples(); ++i)
            if (! std::isfinite (f.buffer.getSample (c, i)))
                std::abort();
    return 0;
}
