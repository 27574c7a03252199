#pragma once

#include "processor/AmpProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace qvtest
{
inline std::unique_ptr<dunmere::AmpProcessor> makeAmpProcessor()
{
    return std::unique_ptr<dunmere::AmpProcessor> (dynamic_cast<dunmere::AmpProcessor*> (createPluginFilter()));
}

// A bare processor that holds a parameter layout, to look at layouts outside the product.
class LayoutHolder final : public juce::AudioProcessor
{
public:
    explicit LayoutHolder (juce::AudioProcessorValueTreeState::ParameterLayout layout)
        : tree (*this, nullptr, "state", std::move (layout))
    {
    }

    juce::String textOf (const juce::String& id) const
    {
        auto* p = tree.getParameter (id);
        return p == nullptr ? juce::String ("<missing>") : p->getText (p->getDefaultValue(), 64);
    }

    const juce::String getName() const override { return "holder"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState tree;
};

// A product record derived from this build's, for the cases the stage table and stores decide by.
inline dunmere::Product variantOf (const char* id, int kind, bool comp, bool octave, bool drive, bool phaser,
                                   int tunerSwitch = 1)
{
    auto p = dunmere::quorvelaProduct();
    p.id = id;
    p.kind = kind;
    p.hasComp = comp;
    p.hasOctave = octave;
    p.hasDrive = drive;
    p.hasPhaser = phaser;
    p.tunerSwitch = tunerSwitch;
    return p;
}
} // namespace qvtest
