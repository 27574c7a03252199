#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>

namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double rate, int block)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, QV_VST3_BUNDLE);
    if (found.isEmpty())
        return nullptr;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], rate, block, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

// The VST3 wrapper stands in parameters for MIDI controllers; they are not the plug-in's own
// and not part of its state.
bool isMidiControllerProxy (const juce::AudioProcessorParameter& p)
{
    return p.getName (64).startsWith ("MIDI CC ");
}

bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;
    return true;
}
} // namespace

TEST (Vst3Host, DescribesItself)
{
    auto plugin = loadPlugin (48000.0, 512);
    ASSERT_NE (plugin, nullptr) << "no plug-in at " << QV_VST3_BUNDLE;
    EXPECT_EQ (plugin->getName(), "Quorvela Amp");
    EXPECT_EQ (plugin->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);
    EXPECT_GE (plugin->getLatencySamples(), 0);
}

TEST (Vst3Host, ProcessesEveryRateAndBlockSizeWithFiniteOutput)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        // A VST3 host never passes more than the prepared block (JUCE's own host cannot);
        // larger blocks are covered by the in-process processor tests.
        constexpr int prepared = 2048;
        auto plugin = loadPlugin (rate, prepared);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (rate, prepared);
        juce::MidiBuffer midi;
        juce::Random random (42);
        for (int block : { 1, 2, 3, 16, 64, 100, 256, 512, 1024, 2048 })
        {
            juce::AudioBuffer<float> buffer (2, block);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
            plugin->processBlock (buffer, midi);
            EXPECT_TRUE (allFinite (buffer)) << "rate " << rate << " block " << block;
        }
        plugin->releaseResources();
    }
}

TEST (Vst3Host, StateRoundTripsToSecondInstance)
{
    auto first = loadPlugin (48000.0, 512);
    auto second = loadPlugin (48000.0, 512);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    juce::Random random (7);
    for (auto* p : first->getParameters())
        if (! isMidiControllerProxy (*p))
            p->setValueNotifyingHost (random.nextFloat());

    juce::MemoryBlock state;
    first->getStateInformation (state);
    second->setStateInformation (state.getData(), (int) state.getSize());

    const auto& a = first->getParameters();
    const auto& b = second->getParameters();
    ASSERT_EQ (a.size(), b.size());
    for (int i = 0; i < a.size(); ++i)
        if (! isMidiControllerProxy (*a[i]))
            EXPECT_EQ (a[i]->getText (a[i]->getValue(), 64), b[i]->getText (b[i]->getValue(), 64)) << a[i]->getName (64);
}
