#pragma once

#include "processor/AmpProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace juce
{
// The framework's own one-message step of its Linux loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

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

// Runs the message loop until the processor's pool jobs (cabinet synthesis) have finished and
// their results have been delivered.
inline void settle (dunmere::AmpProcessor& processor)
{
    // Settled once several rounds in a row found no job queued or running and no message to
    // deliver: a completion may queue further work, and sanitizer builds run slowly.
    int quietRounds = 0;
    for (int round = 0; round < 20000 && quietRounds < 5; ++round)
    {
        bool delivered = false;
        while (juce::dispatchNextMessageOnSystemQueue (true))
            delivered = true;
        const auto pool = processor.getThreadPool().lock();
        const bool idle = (pool == nullptr || pool->getNumJobs() == 0) && ! delivered;
        quietRounds = idle ? quietRounds + 1 : 0;
        juce::Thread::sleep (1);
    }
}

// A mono 24-bit WAV file of the samples, as a user IR file or a factory IR holds it.
inline juce::MemoryBlock wavBytes (const std::vector<float>& samples, double rate = 48000.0)
{
    juce::MemoryBlock block;
    {
        auto stream = std::make_unique<juce::MemoryOutputStream> (block, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 24, {}, 0));
        if (writer == nullptr)
            return {};
        stream.release();
        const float* channels[1] = { samples.data() };
        writer->writeFromFloatArrays (channels, 1, (int) samples.size());
    }
    return block;
}

// A decaying impulse response of `seconds` at `rate`.
inline std::vector<float> decayingIr (double seconds, double rate = 48000.0)
{
    std::vector<float> ir ((size_t) std::lround (seconds * rate));
    for (size_t i = 0; i < ir.size(); ++i)
        ir[i] = std::exp (-(float) i / (0.25f * (float) ir.size())) * (i % 7 == 0 ? 0.5f : -0.25f);
    return ir;
}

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
